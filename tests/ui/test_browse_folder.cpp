// The shell's folder-browse dialog, rooted at My Computer.
#include <gtest/gtest.h>
#include <windows.h>

#include <commctrl.h>

#include <string>
#include <thread>

#include "support/shell_binding.h"
#include "ui/dialog_helpers.h"
#include "ui_test_support.h"

namespace {

using uitest::Answer;
using uitest::WindowAnswerer;

// Each test binds shell32 before it runs and releases it afterwards, so every test starts from the
// same binding state.
class BrowseForFolderTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(BindShell32()); }
    void TearDown() override { ReleaseShell32(); }
};

std::string WindowsFolder()
{
    char folder[MAX_PATH] = {};
    GetWindowsDirectoryA(folder, MAX_PATH);
    return folder;
}

TEST_F(BrowseForFolderTest, OkReturnsTheFolderItOpenedOn)
{
    const std::string initial = WindowsFolder();
    char chosen[MAX_PATH] = "unchanged";
    // WindowAnswerer presses OK on the dialog, and chosen must then equal the starting folder,
    // compared without regard to case.
    WindowAnswerer answerer(Answer::Press(IDOK));
    EXPECT_TRUE(BrowseForFolder(nullptr, "Pick a folder", initial.c_str(), chosen));
    EXPECT_TRUE(answerer.Seen().found);
    EXPECT_EQ(lstrcmpiA(chosen, initial.c_str()), 0) << chosen;
}

TEST_F(BrowseForFolderTest, CancelReturnsFalse)
{
    char chosen[MAX_PATH] = "unchanged";
    WindowAnswerer answerer(Answer::Press(IDCANCEL));
    EXPECT_FALSE(BrowseForFolder(nullptr, "Pick a folder", WindowsFolder().c_str(), chosen));
    EXPECT_TRUE(answerer.Seen().found);
    // Cancelling must empty chosen rather than leave its earlier "unchanged" text.
    EXPECT_STREQ(chosen, "");
}

// Selects the tree's root item (the dialog's root folder) and presses OK.
void ChooseTheRoot()
{
    driver::WindowQuery query;
    query.className = "#32770";
    query.processId = GetCurrentProcessId();
    // This runs on a second thread while BrowseForFolder blocks the test thread. It waits up to 15
    // s for a dialog of class "#32770" in this process and gives up silently if none appears. The
    // 100 ms pause gives the dialog time before its tree is read.
    const HWND dialog = driver::WaitForWindow(query, 15000);
    if (!dialog) return;
    Sleep(100);
    const HWND tree = FindWindowExA(dialog, nullptr, WC_TREEVIEWA, nullptr);
    if (tree) {
        // TVGN_ROOT fetches the tree's first top-level item, and TVGN_CARET makes it the selection
        // before OK is pressed.
        const LPARAM root = SendMessageA(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0);
        SendMessageA(tree, TVM_SELECTITEM, TVGN_CARET, root);
    }
    driver::PressButton(dialog, IDOK);
}

TEST_F(BrowseForFolderTest, MyComputerItselfHasNoPath)
{
    char chosen[MAX_PATH] = "unchanged";
    std::thread chooser(ChooseTheRoot);
    // Choosing the root must make BrowseForFolder return false and leave chosen empty. chosen is
    // streamed to show what came back if it returns true.
    EXPECT_FALSE(BrowseForFolder(nullptr, "Pick a folder", WindowsFolder().c_str(), chosen)) << chosen;
    chooser.join();
    EXPECT_STREQ(chosen, "");
}

TEST_F(BrowseForFolderTest, WorksWhereOleIsUpAlready)
{
    // OLE is initialized by the caller first. BrowseForFolder must still work, and the test
    // balances the call with OleUninitialize.
    ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
    char chosen[MAX_PATH] = "";
    WindowAnswerer answerer(Answer::Press(IDOK));
    EXPECT_TRUE(BrowseForFolder(nullptr, "Pick a folder", WindowsFolder().c_str(), chosen));
    EXPECT_TRUE(answerer.Seen().found);
    OleUninitialize();
}

} // namespace
