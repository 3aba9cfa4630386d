// Which shortcut entries the Start Menu page's choices let through.
#include "engine/shortcuts.h"

#include <gtest/gtest.h>

namespace {

// One row of the table: the entry text, the choices passed with it, and whether IsShortcutChosen
// is expected to let the entry through.
struct ChoiceCase {
    const char* entry;
    ShortcutChoices choices;
    bool made;
};

TEST(ShortcutChoice, EachKindOfPlaceNeedsItsChoice)
{
    // The cases read the three fields in order as group, desktop and quick launch: a group entry
    // fails only under noGroup, a desktop entry only under noDesktop, a quick launch entry only
    // under noQuickLaunch.
    const ShortcutChoices all = {true, true, true};
    const ShortcutChoices none = {false, false, false};
    const ShortcutChoices noGroup = {false, true, true};
    const ShortcutChoices noDesktop = {true, false, true};
    const ShortcutChoices noQuickLaunch = {true, true, false};
    const char* const group = "<Programs>\\%SHORTCUTSGROUP%\\Hello.lnk,%INSTALLPATH%\\hello.exe";
    const char* const desktop = "<Desktop>\\Hello.lnk,%INSTALLPATH%\\hello.exe";
    const char* const commonDesktop = "<CommonDesktop>\\Hello.lnk,%INSTALLPATH%\\hello.exe";
    const char* const quickLaunch = "<QuickLaunch>\\Hello.lnk,%INSTALLPATH%\\hello.exe";
    // A folder outside the three kinds needs no choice, so it is made even with every choice off.
    const char* const other = "<StartUp>\\Hello.lnk,%INSTALLPATH%\\hello.exe";
    // The text as written counts, the target's fields included.
    const char* const groupTarget = "<StartUp>\\Hello.lnk,<Programs>\\%SHORTCUTSGROUP%\\x.exe";
    // An entry that names two kinds of place is refused when either choice is off, and made when
    // only an unrelated choice is off.
    const char* const desktopAndGroup = "<Desktop>\\%SHORTCUTSGROUP%.lnk,x.exe";
    const ChoiceCase cases[] = {
        {group, all, true},          {group, noGroup, false},        {group, noDesktop, true},
        {desktop, noDesktop, false}, {desktop, noGroup, true},       {commonDesktop, noDesktop, false},
        {commonDesktop, all, true},  {quickLaunch, noQuickLaunch, false},
        {quickLaunch, noDesktop, true}, {other, none, true},         {groupTarget, noGroup, false},
        {desktopAndGroup, noGroup, false}, {desktopAndGroup, noDesktop, false},
        {desktopAndGroup, noQuickLaunch, true},
        // Names are matched with their case, as the folder names are.
        {"<desktop>\\Hello.lnk,x.exe", none, true},
    };
    // The entry is streamed into each failure message because every row runs inside this one test.
    for (const ChoiceCase& c : cases) EXPECT_EQ(IsShortcutChosen(c.entry, c.choices), c.made) << c.entry;
}

} // namespace
