// The shell's folder-browse dialog, rooted at My Computer.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "support/shell_binding.h"
#include "ui/dialog_helpers.h"
#include "ui_test_support.h"

namespace {

using uitest::Answer;
using uitest::WindowAnswerer;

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
    EXPECT_STREQ(chosen, "");
}

TEST_F(BrowseForFolderTest, MyComputerItselfHasNoPath)
{
    // Without an initial folder the dialog opens on its root, My Computer.
    char chosen[MAX_PATH] = "unchanged";
    WindowAnswerer answerer(Answer::Press(IDOK));
    EXPECT_FALSE(BrowseForFolder(nullptr, "Pick a folder", nullptr, chosen));
    EXPECT_TRUE(answerer.Seen().found);
}

TEST_F(BrowseForFolderTest, WorksWhereOleIsUpAlready)
{
    ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
    char chosen[MAX_PATH] = "";
    WindowAnswerer answerer(Answer::Press(IDOK));
    EXPECT_TRUE(BrowseForFolder(nullptr, "Pick a folder", WindowsFolder().c_str(), chosen));
    EXPECT_TRUE(answerer.Seen().found);
    OleUninitialize();
}

} // namespace
