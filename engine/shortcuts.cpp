// The user's choices applied to the shortcut entries.
#include "engine/shortcuts.h"

#include "support/strings.h"

bool IsShortcutChosen(const char* entry, const ShortcutChoices& choices)
{
    // Any one unchosen kind of place drops the entry, so one naming both the group and the desktop
    // needs both choices.
    if (!choices.group && FindText(entry, "%SHORTCUTSGROUP%", -1)) return false;
    if (!choices.desktop && (FindText(entry, "<Desktop>", -1) || FindText(entry, "<CommonDesktop>", -1)))
        return false;
    return choices.quickLaunch || !FindText(entry, "<QuickLaunch>", -1);
}
