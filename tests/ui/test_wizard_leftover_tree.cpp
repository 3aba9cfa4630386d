// The leftover-folders tree in the uninstaller dialog (the stub's template
// 141 with the wizard's page procedure): its items, check boxes, loading on
// expansion, and deletion from the disk.
#include "wizard_test_support.h"

#include <vector>

#include "tests/win32/test_files.h"
#include "ui/leftover_tree_win32.h"
#include "uninstall/uninstaller.h"

namespace {

using testfiles::Exists;
using uitest::Answer;
using uitest::WindowAnswerer;
using wizardtest::WizardTest;

// Writes a one-byte file and replaces any file already at the path. The attributes are applied
// when the file is created, which is how a.txt ends up read-only.
void MakeFile(const std::string& path, DWORD attributes = FILE_ATTRIBUTE_NORMAL)
{
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, attributes, nullptr);
    DWORD written = 0;
    ::WriteFile(file, "x", 1, &written, nullptr);
    CloseHandle(file);
}

// Each test gets a fresh folder tree on disk and a live uninstaller dialog whose tree control was
// filled from run.leftoverFolders. The helpers below read and drive that tree only through
// tree-view messages.
class LeftoverTreeTest : public WizardTest {
protected:
    void SetUp() override
    {
        WizardTest::SetUp();
        base = testfiles::TempPath("marlin-leftovers");
        // Removing whatever an earlier run left behind makes the layout on disk the same for every
        // test.
        DeleteTree(base.c_str());
        CreateDirectoryA(base.c_str(), nullptr);
        app = base + "\\App";
        for (const std::string& folder : {app, app + "\\Data", app + "\\Data\\Deep", base + "\\Empty"})
            CreateDirectoryA(folder.c_str(), nullptr);
        MakeFile(app + "\\b.txt");
        MakeFile(app + "\\a.txt", FILE_ATTRIBUTE_READONLY);
        MakeFile(app + "\\pending.txt");
        MakeFile(app + "\\Data\\c.txt");
        MakeFile(app + "\\Data\\Deep\\d.txt");
        // pending.txt is listed for deletion at restart, so the tree is expected to leave it out
        // when App is expanded.
        run.restartDeleteList.Add((app + "\\pending.txt").c_str());
        // Data is listed before App but lies inside it, so only App and Empty are expected as
        // roots. The order given here is not the order the roots appear in.
        for (const std::string& folder : {app + "\\Data", base + "\\Empty", app})
            run.leftoverFolders.Add(folder.c_str());

        setup.pages[PAGE_UNINSTALLER].texts[wizardtest::kEnglish].Set(0, "Probe Uninstall");
        dialog = CreateDialogParamA(run.instance, MAKEINTRESOURCEA(141), nullptr, WizardPageProc, PAGE_UNINSTALLER);
        ASSERT_NE(dialog, nullptr);
        // Creating the page may start the uninstaller's thread. Waiting up to five seconds for it
        // keeps that work from running while the tree is filled.
        if (uninstaller.thread) WaitForSingleObject(uninstaller.thread, 5000);
        ShowWindow(dialog, SW_SHOW);
        tree = GetDlgItem(dialog, 1026);
        ShowWindow(tree, SW_SHOW);
        // The Delete button is shown so that DeleteEnabled reads the enabled state of a visible
        // control.
        ShowWindow(GetDlgItem(dialog, 1011), SW_SHOW);
        FillLeftoverTree(tree);
        Pump(50);
    }

    void TearDown() override
    {
        if (IsWindow(dialog)) DestroyWindow(dialog);
        // The read-only attribute is cleared first, because one test keeps a.txt on disk and the
        // whole tree must still be removed.
        SetFileAttributesA((app + "\\a.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteTree(base.c_str());
        WizardTest::TearDown();
    }

    HTREEITEM Next(HTREEITEM item, UINT relation) const
    {
        // TVM_GETNEXTITEM returns null when no item stands in the given relation, and that null
        // ends the loop in Children.
        return reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, relation, reinterpret_cast<LPARAM>(item)));
    }
    std::vector<HTREEITEM> Children(HTREEITEM parent) const
    {
        std::vector<HTREEITEM> items;
        // A null parent walks the top level, starting at the first root; otherwise the walk starts
        // at the parent's first child. Each pass then moves to the next sibling.
        for (HTREEITEM item = parent ? Next(parent, TVGN_CHILD) : Next(nullptr, TVGN_ROOT); item;
             item = Next(item, TVGN_NEXT))
            items.push_back(item);
        return items;
    }
    std::string Text(HTREEITEM item) const
    {
        char text[MAX_PATH] = {};
        TVITEMA query = {};
        query.mask = TVIF_TEXT;
        query.hItem = item;
        query.pszText = text;
        query.cchTextMax = MAX_PATH;
        // A placeholder item has no text, so the zeroed buffer comes back as an empty string.
        SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&query));
        return text;
    }
    HTREEITEM Find(HTREEITEM parent, const std::string& text) const
    {
        for (HTREEITEM item : Children(parent))
            if (Text(item) == text) return item;
        return nullptr;
    }
    bool Checked(HTREEITEM item) const
    {
        // The state image index sits in bits 12 to 15 of the item state. With check boxes, index 1
        // is the unchecked image and index 2 the checked one.
        return (SendMessageA(tree, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(item), TVIS_STATEIMAGEMASK) >> 12) == 2;
    }
    void Expand(HTREEITEM item, UINT action = TVE_EXPAND)
    {
        SendMessageA(tree, TVM_EXPAND, action, reinterpret_cast<LPARAM>(item));
        // Children are loaded while the expansion notifications are handled, so messages are
        // pumped before the children are read.
        Pump(20);
    }
    // A click on the item's check box, with the mouse where the click is.
    void Click(HTREEITEM item)
    {
        RECT text = {};
        *reinterpret_cast<HTREEITEM*>(&text) = item;
        // TVM_GETITEMRECT takes the item handle in the first bytes of the RECT, which is why the
        // handle was written there. With TRUE only the text's bounds come back, so the check box
        // lies to the left of text.left.
        SendMessageA(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&text));
        const int y = (text.top + text.bottom) / 2;
        // The scan moves left one pixel at a time along the item's middle row and stops at the
        // first point the tree reports as its state icon.
        for (int x = text.left - 1; x >= 0; --x) {
            TVHITTESTINFO hit = {};
            hit.pt = {x, y};
            SendMessageA(tree, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
            if (!(hit.flags & TVHT_ONITEMSTATEICON)) continue;
            POINT screen = {x, y};
            ClientToScreen(tree, &screen);
            SetCursorPos(screen.x, screen.y);
            // The release is queued before the press is sent, so a press handler that waits for
            // the button to come up finds the release already waiting instead of blocking.
            PostMessageA(tree, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
            SendMessageA(tree, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
            Pump(30);
            return;
        }
        // Reaching here means that no pixel to the left of the text hit the item's state icon.
        ADD_FAILURE() << "no check box found for " << Text(item);
    }
    bool DeleteEnabled() const { return IsWindowEnabled(GetDlgItem(dialog, 1011)) != FALSE; }
    void PressDialog(int id)
    {
        // Sending WM_COMMAND with BN_CLICKED runs the dialog's button handling just as a click on
        // that control would.
        SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
        Pump(30);
    }

    std::string base, app;
    HWND dialog = nullptr;
    HWND tree = nullptr;
};

TEST_F(LeftoverTreeTest, RootsAreTheOutermostFoldersWithExpandButtonsWhereTheyHoldSomething)
{
    const std::vector<HTREEITEM> roots = Children(nullptr);
    ASSERT_EQ(roots.size(), 2u);
    EXPECT_EQ(Text(roots[0]), app);
    EXPECT_EQ(Text(roots[1]), base + "\\Empty");
    // An item that holds something gets one child with no text, so its expand button appears
    // before its folder has been read.
    EXPECT_EQ(Children(roots[0]).size(), 1u) << "a placeholder";
    EXPECT_EQ(Text(Children(roots[0])[0]), "");
    EXPECT_TRUE(Children(roots[1]).empty()) << "an empty folder has no expand button";
    EXPECT_FALSE(Checked(roots[0]));
    EXPECT_FALSE(DeleteEnabled());
}

TEST_F(LeftoverTreeTest, ExpandingListsFoldersThenFilesSortedWithoutFilesLeftForRestart)
{
    const HTREEITEM root = Find(nullptr, app);
    Expand(root);
    std::vector<std::string> names;
    for (HTREEITEM item : Children(root)) names.push_back(Text(item));
    // Folders come before files, each group is in name order, and pending.txt, which is left for
    // restart, is missing.
    EXPECT_EQ(names, (std::vector<std::string>{"Data", "a.txt", "b.txt"}));
    // Loaded once: collapsing and expanding again keeps the items.
    const HTREEITEM data = Find(root, "Data");
    Expand(root, TVE_COLLAPSE);
    Expand(root);
    // Getting the same handle after a collapse and a second expand shows the children were not
    // read again.
    EXPECT_EQ(Find(root, "Data"), data);
}

TEST_F(LeftoverTreeTest, CheckingThenExpandingShowsTheChildrenChecked)
{
    const HTREEITEM root = Find(nullptr, app);
    Click(root);
    EXPECT_TRUE(Checked(root));
    EXPECT_TRUE(DeleteEnabled());
    // Children that load after their folder was checked take the folder's check. The same holds
    // one level further down, for what Data holds.
    Expand(root);
    for (HTREEITEM item : Children(root)) EXPECT_TRUE(Checked(item)) << Text(item);
    Expand(Find(root, "Data"));
    for (HTREEITEM item : Children(Find(root, "Data"))) EXPECT_TRUE(Checked(item)) << Text(item);
}

TEST_F(LeftoverTreeTest, UncheckingPropagatesAndDeleteFollowsWhatStaysChecked)
{
    const HTREEITEM root = Find(nullptr, app);
    Expand(root);
    Click(root);
    const HTREEITEM b = Find(root, "b.txt");
    // Unchecking one child also unchecks the folder that holds it, while the child's siblings keep
    // their checks.
    Click(b);
    EXPECT_FALSE(Checked(b));
    EXPECT_FALSE(Checked(root)) << "the folder is no longer wholly selected";
    EXPECT_TRUE(Checked(Find(root, "a.txt")));
    EXPECT_TRUE(DeleteEnabled()) << "other items stay checked";

    Click(Find(root, "a.txt"));
    EXPECT_TRUE(DeleteEnabled()) << "Data and what it holds stay checked";
    // Unchecking the last checked folder disables Delete.
    Click(Find(root, "Data"));
    EXPECT_FALSE(Checked(Find(root, "Data")));
    EXPECT_FALSE(DeleteEnabled());
}

TEST_F(LeftoverTreeTest, UncheckingACollapsedFolderUnchecksEverythingLoadedInside)
{
    const HTREEITEM root = Find(nullptr, app);
    Expand(root);
    const HTREEITEM data = Find(root, "Data");
    Expand(data);
    // Both levels are loaded and then checked through the root before the root is collapsed, so
    // the second click must reach items that are hidden.
    Click(root);
    Expand(root, TVE_COLLAPSE);
    Click(root);
    EXPECT_FALSE(Checked(data));
    for (HTREEITEM item : Children(data)) EXPECT_FALSE(Checked(item)) << Text(item);
    EXPECT_FALSE(DeleteEnabled());
}

TEST_F(LeftoverTreeTest, SelectAllThenDeleteRemovesEveryRootFolderWithItsContent)
{
    // Control 1010 checks every item, and that enables Delete at once.
    PressDialog(1010);
    EXPECT_TRUE(DeleteEnabled());
    // The answerer presses Yes on the confirmation box when it appears and records the box's text
    // for the check below.
    WindowAnswerer confirm(Answer::Press(IDYES), "Confirm Operation");
    PressDialog(1011);
    EXPECT_EQ(confirm.Seen().boxText, "Are you sure you want to delete all selected files and folders?");
    EXPECT_FALSE(Exists(app));
    EXPECT_FALSE(Exists(base + "\\Empty"));
    // After the delete succeeds the roots leave the tree, and with nothing left checked Delete is
    // disabled again.
    EXPECT_TRUE(Children(nullptr).empty());
    EXPECT_FALSE(DeleteEnabled());
}

TEST_F(LeftoverTreeTest, AReadOnlyFileAnsweredNoStaysOnDiskButLeavesTheTree)
{
    const HTREEITEM root = Find(nullptr, app);
    Expand(root);
    // Only the two files are checked. Data and its content stay unchecked and must survive the
    // delete.
    Click(Find(root, "a.txt"));
    Click(Find(root, "b.txt"));
    {
        // The read-only question is answered No, so a.txt is skipped. Both answerers stay alive
        // for the whole delete.
        WindowAnswerer readOnly(Answer::Press(IDNO), "Deleting File");
        WindowAnswerer confirm(Answer::Press(IDYES), "Confirm Operation");
        PressDialog(1011);
        EXPECT_TRUE(confirm.Seen().found);
        EXPECT_EQ(readOnly.Seen().boxText, "The file " + app + "\\a.txt \nis a read-only file. Delete anyway?");
    }
    EXPECT_TRUE(Exists(app + "\\a.txt"));
    EXPECT_FALSE(Exists(app + "\\b.txt"));
    // Both checked items leave the tree, even the one that stayed on disk after the No.
    EXPECT_EQ(Find(root, "a.txt"), nullptr);
    EXPECT_EQ(Find(root, "b.txt"), nullptr);
    EXPECT_NE(Find(root, "Data"), nullptr);
    EXPECT_TRUE(Exists(app + "\\Data\\c.txt"));
}

TEST_F(LeftoverTreeTest, DeletingAFolderNeverFollowsALinkInsideIt)
{
    const std::string outside = base + "\\Outside";
    CreateDirectoryA(outside.c_str(), nullptr);
    MakeFile(outside + "\\keep.txt");
    const std::string link = app + "\\Link";
    // Creating a symbolic link can need a privilege the account lacks, so the error code is
    // printed when it fails.
    ASSERT_TRUE(CreateSymbolicLinkA(link.c_str(), outside.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY))
        << "error " << GetLastError();
    // The link must really be a reparse point, or the test would not cover links.
    ASSERT_NE(GetFileAttributesA(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
    // DeleteTree is called here directly, without going through the dialog.
    DeleteTree(app.c_str());
    EXPECT_FALSE(Exists(app));
    // The link goes away together with App, while the folder it pointed to keeps its file.
    EXPECT_TRUE(Exists(outside + "\\keep.txt"));
}

TEST_F(LeftoverTreeTest, ClosingAfterTheUninstallAsksNothing)
{
    // Setting the done event marks the uninstall as finished, which is the state in which closing
    // must not ask anything.
    SetEvent(run.uninstallDoneEvent);
    ShowWindow(dialog, SW_HIDE);
    // The answerer watches for a box with the dialog's caption for up to 1.5 seconds and presses
    // No if one appears.
    WindowAnswerer question(Answer::Press(IDNO), "Probe Uninstall", 1500);
    // A modeless stand-in for the modal dialog: its close ends the dialog.
    PressDialog(1012);
    EXPECT_FALSE(question.Seen().found);
}

} // namespace
