// The wizard's page order and the destination check, without windows.
#include "ui/wizard_frame.h"

#include "support/runtime.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>

namespace {

// Marks exactly the given pages as shown.
void ShowOnly(std::initializer_list<int> shown)
{
    // setup is global and shared by every case, so each page's shown flag is cleared before the
    // given pages are marked; otherwise an earlier case's pages would stay shown.
    for (PageRecord& page : setup.pages) page.shown = false;
    for (int page : shown) setup.pages[page].shown = true;
}

// next and previous are the pages expected from NextShownPage and PreviousShownPage when starting
// at from. A previous of -2 means that call is not checked.
struct StepCase {
    std::initializer_list<int> shown;
    int from;
    int next;     // NextShownPage(from)
    int previous; // PreviousShownPage(from)
};

TEST(WizardNavigation, FindsTheNearestShownPageEitherWay)
{
    // The cases fix the ends. With no later shown page, NextShownPage gives 12. With no earlier
    // one, PreviousShownPage gives -1. Starting from -1 finds the first shown page, e.g. 2 for {2,
    // 9, 10, 11}. Marking page 12 as shown still gives 12 from -1, the same as when nothing is
    // shown.
    const StepCase cases[] = {
        {{2, 9, 10, 11}, -1, 2, -2 /* not asked */},
        {{2, 9, 10, 11}, 2, 9, -1},
        {{2, 9, 10, 11}, 9, 10, 2},
        {{2, 9, 10, 11}, 11, 12, 10},
        {{2, 9, 10}, 10, 12, 9},
        {{0, 1, 3, 6, 8, 9, 10, 11}, 3, 6, 1},
        {{0, 1, 3, 6, 8, 9, 10, 11}, 0, 1, -1},
        {{}, -1, 12, -2},
        {{12}, -1, 12, -2}, // the uninstaller's page is never a wizard page
    };
    for (const StepCase& c : cases) {
        ShowOnly(c.shown);
        EXPECT_EQ(NextShownPage(c.from), c.next) << "from " << c.from;
        // -2 is kept for cases where the backward step is not asked.
        if (c.previous != -2) EXPECT_EQ(PreviousShownPage(c.from), c.previous) << "from " << c.from;
    }
}

TEST(WizardNavigation, RecognisesAPageByItsTemplateInEitherSet)
{
    // The same pages are checked under both offsets. With offset 20, page 6's dialogId is 155, yet
    // PageKind(6) must still be 135, so PageKind takes the set's offset away.
    for (int offset : {0, 20}) {
        setup.dialogSetOffset = offset;
        setup.pages[6].dialogId = offset + 135;
        setup.pages[12].dialogId = offset + 141;
        EXPECT_EQ(PageKind(6), 135) << offset;
        EXPECT_EQ(PageKind(12), 141) << offset;
    }
    // The offset is global, so it is put back to 0 for the tests that follow. The dialogIds
    // written above stay as they are.
    setup.dialogSetOffset = 0;
}

TEST(WizardNavigation, ButtonCaptionsFollowThePage)
{
    // The enum names the columns of each kPageButtonTexts row: BACK 0, NEXT 1, CANCEL 2, BROWSE 3.
    enum { BACK, NEXT, CANCEL, BROWSE };
    // The licence page asks Yes or No; the ready page installs; the last
    // pages only finish; only the destination page has Browse.
    EXPECT_EQ(kPageButtonTexts[2][NEXT], 5);
    EXPECT_EQ(kPageButtonTexts[2][CANCEL], 6);
    EXPECT_EQ(kPageButtonTexts[9][NEXT], 3);
    EXPECT_EQ(kPageButtonTexts[11][CANCEL], 8);
    EXPECT_EQ(kPageButtonTexts[12][CANCEL], 8);
    EXPECT_EQ(kPageButtonTexts[10][BACK], -1);
    EXPECT_EQ(kPageButtonTexts[6][BROWSE], 7);
    // Every page but 6 must hold -1 in the BROWSE column, so giving another page a Browse caption
    // fails here.
    for (int page = 0; page < kPageCount; ++page)
        if (page != 6) EXPECT_EQ(kPageButtonTexts[page][BROWSE], -1) << page;
    // Pages 4, 5 and 7 must hold -1 for all four buttons.
    for (int reserved : {4, 5, 7})
        for (int button = BACK; button <= BROWSE; ++button)
            EXPECT_EQ(kPageButtonTexts[reserved][button], -1) << reserved;
}

// These cases show the leaf is appended only when the chosen path does not already end in it,
// compared without regard to case. "D:\\MyApp" ends in "App" without a backslash and is kept as
// is. "App" is no longer than the leaf, so it becomes "App\\App". "D:\\" gets no second backslash.
// An empty leaf leaves the path alone.
TEST(FolderWithLeaf, KeepsTheProductsFolderAtTheEndOfABrowseChoice)
{
    struct Case {
        const char* chosen;
        const char* leaf;
        const char* folder;
    };
    const Case cases[] = {
        {"D:\\Tools", "App", "D:\\Tools\\App"},
        {"D:\\Tools\\App", "App", "D:\\Tools\\App"},
        {"D:\\Tools\\app", "App", "D:\\Tools\\app"},
        {"D:\\", "App", "D:\\App"},
        {"D:\\MyApp", "App", "D:\\MyApp"}, // its last characters are the leaf
        {"App", "App", "App\\App"},          // not longer than the leaf
        {"D:\\Tools", "", "D:\\Tools"},
    };
    for (const Case& c : cases) {
        char* const folder = FolderWithLeaf(c.chosen, c.leaf);
        EXPECT_STREQ(folder, c.folder) << c.chosen << " + " << c.leaf;
        // Each result is released with FreeMemory, so FolderWithLeaf hands back a new allocation
        // on every call.
        FreeMemory(folder);
    }
}

// A pretend system: which folders exist, the free space and the rights.
struct FakeSystem {
    // When existing is null, FakeNearest fails with lookupError and hands back no folder.
    const char* existing;          // the deepest existing folder, or null
    unsigned long lookupError;     // when existing is null
    // FakeFreeBytes gives 0 for the root "\\:". The D: test expects the root to be the existing
    // folder's first character plus a colon, so a network share arrives as "\\:" and reads no free
    // space.
    unsigned long long freeBytes;  // of every drive but "\:"
    // When accessResult is non-zero, granted is ignored and the case "check that cannot be made
    // passes" expects acceptance.
    unsigned long accessResult;    // non-zero: the check cannot be made
    bool granted;
    // What the check was asked.
    std::string askedRoot;
    std::string askedFolder;
    unsigned long askedRight = 0;
};
// The host callbacks take no context argument, so they reach the current FakeSystem through this
// global. Each test points it at its own copy before calling JudgeDestination.
FakeSystem* fake;

unsigned long FakeNearest(const char*, char** out)
{
    *out = nullptr;
    if (!fake->existing) return fake->lookupError;
    *out = static_cast<char*>(AllocZeroed(static_cast<unsigned>(std::strlen(fake->existing)) + 1));
    std::strcpy(*out, fake->existing);
    return 0;
}

unsigned long long FakeFreeBytes(const char* root)
{
    fake->askedRoot = root;
    return std::string(root) == "\\:" ? 0 : fake->freeBytes;
}

unsigned long FakeAccess(const char* folder, unsigned long right, bool* granted)
{
    fake->askedFolder = folder;
    fake->askedRight = right;
    *granted = fake->granted;
    return fake->accessResult;
}

// The callbacks are given in the order the DestinationHost initializer takes them: nearest
// existing folder, free bytes of a root, access check.
const DestinationHost kFakeHost = {FakeNearest, FakeFreeBytes, FakeAccess};

// refusal 0 means the destination is accepted. expectedRight 0 means the access check must never
// be reached, as in every refusal before it.
struct DestinationCase {
    const char* name;
    const char* typed;
    FakeSystem system;
    unsigned installedSize;
    int refusal;                 // 0: accepted
    unsigned long expectedRight; // 0: not asked
};

constexpr int Message(int index) { return DestinationRefusal(GROUP_MESSAGES, index); }
constexpr int Error(int index) { return DestinationRefusal(GROUP_ERRORS, index); }
// 10 << 30 bytes is 10 GiB, more than any installedSize in the cases.
constexpr unsigned long long kPlenty = 10ull << 30;

TEST(JudgeDestination, RefusesWithTheMessageThatNamesTheProblem)
{
    // "Too little space" has 1000 bytes free for 1001 and is refused, while 1000 for 1000 passes,
    // so only a shortfall refuses. The right asked is 2 when the typed folder itself exists and 4
    // when only a parent does. "C:\\app" against an existing "C:\\App" counts as new, so that
    // comparison heeds case.
    const DestinationCase cases[] = {
        {"empty path", "", {"C:\\", 0, kPlenty, 0, true}, 0, Message(2), 0},
        {"not a full path", "Program Files\\App", {"C:\\", 0, kPlenty, 0, true}, 0, Message(2), 0},
        {"drive does not exist", "Q:\\App", {nullptr, 3, kPlenty, 0, true}, 0, Error(31), 0},
        {"drive cannot be read", "Q:\\App", {nullptr, 5, kPlenty, 0, true}, 0, Error(34), 0},
        {"too little space", "C:\\App", {"C:\\", 0, 1000, 0, true}, 1001, Error(39), 0},
        {"just enough space", "C:\\App", {"C:\\", 0, 1000, 0, true}, 1000, 0, 4},
        {"space beyond 32 bits", "C:\\App", {"C:\\", 0, kPlenty, 0, true}, 0xFFFFFFFFu, 0, 4},
        {"network path reads no space", "\\\\server\\share\\App", {"\\\\server\\share", 0, kPlenty, 0, true},
         1, Error(39), 0},
        {"network path, nothing to install", "\\\\server\\share\\App",
         {"\\\\server\\share", 0, kPlenty, 0, true}, 0, 0, 4},
        {"existing folder: files may not be added", "C:\\App", {"C:\\App", 0, kPlenty, 0, false}, 0,
         Error(32), 2},
        {"new folder: folders may not be added", "C:\\A\\B\\C", {"C:\\", 0, kPlenty, 0, false}, 0,
         Error(33), 4},
        {"same folder in other case is a new one", "C:\\app", {"C:\\App", 0, kPlenty, 0, false}, 0,
         Error(33), 4},
        {"check that cannot be made passes", "C:\\A\\B\\C", {"C:\\", 0, kPlenty, 1, false}, 0, 0, 4},
        {"granted", "C:\\App", {"C:\\App", 0, kPlenty, 0, true}, 0, 0, 2},
    };
    for (const DestinationCase& c : cases) {
        FakeSystem system = c.system;
        fake = &system;
        // folder starts at 1, a non-null value, so the test can tell whether JudgeDestination
        // wrote it. A failed lookup must reset it to null.
        char* folder = reinterpret_cast<char*>(1);
        EXPECT_EQ(JudgeDestination(c.typed, c.installedSize, kFakeHost, &folder), c.refusal) << c.name;
        EXPECT_EQ(system.askedRight, c.expectedRight) << c.name;
        if (c.refusal == Error(32) || c.refusal == Error(33)) {
            ASSERT_NE(folder, nullptr) << c.name;
            EXPECT_STREQ(folder, c.system.existing) << c.name;
            EXPECT_EQ(system.askedFolder, c.system.existing) << c.name;
        }
        if (!c.system.existing) EXPECT_EQ(folder, nullptr) << c.name;
        // If folder still holds the marker value 1, nothing was allocated, and null is freed
        // instead.
        FreeMemory(folder == reinterpret_cast<char*>(1) ? nullptr : folder);
    }
}

// Only "D:\\" exists under the typed "D:\\Tools\\New\\App". Space is asked of "D:" and the access
// check of "D:\\", not of the typed path.
TEST(JudgeDestination, MeasuresTheDriveOfTheDeepestExistingFolder)
{
    FakeSystem system = {"D:\\", 0, kPlenty, 0, true};
    fake = &system;
    char* folder = nullptr;
    EXPECT_EQ(JudgeDestination("D:\\Tools\\New\\App", 5, kFakeHost, &folder), 0);
    EXPECT_EQ(system.askedRoot, "D:");
    EXPECT_EQ(system.askedFolder, "D:\\");
    FreeMemory(folder);
}

} // namespace
