// Reading the script's comma entries: expansion and splitting, the working
// folder of shortcuts and launches, bare file names, and the shortcut choices.
#include "engine/entry_fields.h"

#include "startup/script.h"
#include "startup/setup_state.h"
#include "support/runtime.h"
#include "support/strings.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each test starts from fresh setup state in which only folder slot 22 has a path and the two
// variables are set. TearDown releases that state and destroys fieldList.
class EntryFieldsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(InitSetupState());
        // Fills every folder slot with an empty path first, so Set has an index 22 to write to.
        // Slot 22 is the one that <Windows> expands to in the tests below.
        for (int i = 0; i < kFolderCount; ++i) setup.folderPaths.Add("");
        setup.folderPaths.Set(22, "C:\\WINDOWS");
        // The trailing backslash is kept on purpose: WorkingFolderOf is shown below to strip
        // exactly one such backslash.
        ASSERT_TRUE(SetVariable("%INSTALLPATH%", "C:\\Program Files\\Hello\\"));
        ASSERT_TRUE(SetVariable("%NAME%", "Hello"));
    }
    void TearDown() override
    {
        ReleaseSetupState();
        fieldList.Destroy();
    }

    // Copies a returned buffer into a std::string and frees it, so each assertion compares text
    // without leaking. A null result becomes "<null>", so the comparison fails visibly instead of
    // crashing.
    static std::string Owned(char* text)
    {
        std::string copy = text ? text : "<null>";
        FreeMemory(text);
        return copy;
    }
};

TEST_F(EntryFieldsTest, SplitExpandsVariablesAndOptionallyFolderNames)
{
    // With false, %NAME% and %INSTALLPATH% are expanded but <Windows> stays as written. Field 4
    // keeps the install path's trailing backslash.
    ASSERT_TRUE(SplitEntry("2,<Windows>\\%NAME%,Path,1,%INSTALLPATH%", false));
    EXPECT_STREQ(EntryField(1), "<Windows>\\Hello");
    EXPECT_STREQ(EntryField(4), "C:\\Program Files\\Hello\\");
    EXPECT_STREQ(EntryField(5), ""); // missing fields are empty, never null
    EXPECT_STREQ(EntryField(14), "");

    // With true, folder names are replaced as well: <Windows> becomes slot 22's path, giving
    // C:\WINDOWS\Hello.
    ASSERT_TRUE(SplitEntry("2,<Windows>\\%NAME%,Path", true));
    EXPECT_STREQ(EntryField(0), "2");
    EXPECT_STREQ(EntryField(1), "C:\\WINDOWS\\Hello");
}

TEST_F(EntryFieldsTest, CommasInExpandedValuesStayInTheirField)
{
    // As typed by the user on the destination page.
    ASSERT_TRUE(SetVariable("%INSTALLPATH%", "C:\\Acme, Inc\\App"));
    ASSERT_TRUE(SetVariable("%NAME%", "a,b,c"));
    // The comma in "Acme, Inc" and the commas in "a,b,c" come from expanded values, so they do not
    // split fields. The four written fields stay four, and field 4 is empty.
    ASSERT_TRUE(SplitEntry("<Windows>\\x.lnk,%INSTALLPATH%\\x.exe,%NAME%,%INSTALLPATH%", true));
    EXPECT_STREQ(EntryField(0), "C:\\WINDOWS\\x.lnk");
    EXPECT_STREQ(EntryField(1), "C:\\Acme, Inc\\App\\x.exe");
    EXPECT_STREQ(EntryField(2), "a,b,c");
    EXPECT_STREQ(EntryField(3), "C:\\Acme, Inc\\App");
    EXPECT_STREQ(EntryField(4), "");
}

TEST_F(EntryFieldsTest, WorkingFolderIsTheFieldOrTheInstallPathWithoutOneTrailingBackslash)
{
    // An empty or null field falls back to the install path. Only one trailing backslash is
    // removed, so "D:\Work\\" keeps one and "\" becomes empty.
    EXPECT_EQ(Owned(WorkingFolderOf("")), "C:\\Program Files\\Hello");
    EXPECT_EQ(Owned(WorkingFolderOf(nullptr)), "C:\\Program Files\\Hello");
    EXPECT_EQ(Owned(WorkingFolderOf("D:\\Work\\")), "D:\\Work");
    EXPECT_EQ(Owned(WorkingFolderOf("D:\\Work\\\\")), "D:\\Work\\");
    EXPECT_EQ(Owned(WorkingFolderOf("D:\\Work")), "D:\\Work");
    EXPECT_EQ(Owned(WorkingFolderOf("\\")), "");
}

TEST_F(EntryFieldsTest, WorkingFolderWithoutInstallPathIsEmpty)
{
    // Re-initialising without setting variables leaves %INSTALLPATH% unset, so the fallback yields
    // an empty string.
    ReleaseSetupState();
    ASSERT_TRUE(InitSetupState());
    EXPECT_EQ(Owned(WorkingFolderOf("")), "");
}

TEST(EntryFields, BareFileNamesHaveNoFolderPart)
{
    const struct {
        const char* path;
        bool hasFolder;
    } cases[] = {
        {"regsvr32.exe", false}, {"notepad", false}, {"", false},
        {"C:\\Tools\\x.exe", true}, {"sub\\x.dll", true}, {"sub/x.dll", true},
        {"C:x.dll", true}, {"\\\\server\\share\\x.dll", true},
    };
    // A backslash, a slash or a drive colon each count as a folder part, and the empty string has
    // none. The path is printed to name a failing case.
    for (const auto& c : cases) EXPECT_EQ(HasFolderPart(c.path), c.hasFolder) << c.path;
}

struct ChoiceCase {
    const char* entry;
    ShortcutChoices choices;
    bool made;
};

TEST(EntryFields, EachKindOfShortcutPlaceNeedsItsChoice)
{
    // Judging by the cases below, the three flags are group, desktop and quick launch, in that
    // order.
    const ShortcutChoices all = {true, true, true};
    const ShortcutChoices none = {false, false, false};
    const ShortcutChoices noGroup = {false, true, true};
    const ShortcutChoices noDesktop = {true, false, true};
    const ShortcutChoices noQuickLaunch = {true, true, false};
    const char* const group = "<Programs>\\%SHORTCUTSGROUP%\\Hello.lnk,%INSTALLPATH%\\hello.exe";
    const char* const desktop = "<Desktop>\\Hello.lnk,%INSTALLPATH%\\hello.exe";
    const char* const commonDesktop = "<CommonDesktop>\\Hello.lnk,%INSTALLPATH%\\hello.exe";
    const char* const quickLaunch = "<QuickLaunch>\\Hello.lnk,%INSTALLPATH%\\hello.exe";
    const char* const other = "<StartUp>\\Hello.lnk,%INSTALLPATH%\\hello.exe";
    // The text as written counts, the target's fields included.
    const char* const groupTarget = "<StartUp>\\Hello.lnk,<Programs>\\%SHORTCUTSGROUP%\\x.exe";
    const char* const desktopAndGroup = "<Desktop>\\%SHORTCUTSGROUP%.lnk,x.exe";
    // Matching looks at the unexpanded text anywhere in the entry. groupTarget is refused through
    // its target field, and desktopAndGroup needs both the desktop and group choices. A place
    // outside the three, such as <StartUp>, is made even with nothing chosen.
    const ChoiceCase cases[] = {
        {group, all, true},
        {group, noGroup, false},
        {group, noDesktop, true},
        {desktop, noDesktop, false},
        {desktop, noGroup, true},
        {commonDesktop, noDesktop, false},
        {commonDesktop, all, true},
        {quickLaunch, noQuickLaunch, false},
        {quickLaunch, noDesktop, true},
        {other, none, true},
        {groupTarget, noGroup, false},
        {desktopAndGroup, noGroup, false},
        {desktopAndGroup, noDesktop, false},
        {desktopAndGroup, noQuickLaunch, true},
        // Folder names are matched with their case, as they are expanded.
        {"<desktop>\\Hello.lnk,x.exe", none, true},
    };
    for (const ChoiceCase& c : cases)
        EXPECT_EQ(IsShortcutChosen(c.entry, c.choices), c.made) << c.entry;
}

} // namespace
