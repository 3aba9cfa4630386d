// Shortcut entries.
#include "engine/entry_phases.h"

#include "engine/entry_fields.h"
#include "engine/shell_link.h"
#include "startup/setup_state.h"
#include "support/folders.h"
#include "support/paths.h"
#include "support/runtime.h"
#include "support/strings.h"

namespace {

constexpr int kShortcutError = 27; // "Error creating shortcut '%s'.  \nContinue?"

} // namespace

// Returns true to skip an entry that is not chosen or cannot be split, false after marking the
// installation failed when the link's folder cannot be made, and otherwise true if the link was
// created or the user chooses to continue.
bool RunShortcutEntry(const InstallWindows& windows, const char* entry)
{
    const ShortcutChoices choices = {setup.createGroupShortcuts, setup.createDesktopShortcuts,
                                     setup.createQuickLaunchShortcuts};
    if (!IsShortcutChosen(entry, choices) || !SplitEntry(entry, true)) return true;
    const char* const link = EntryField(0);
    // Checked before the link is written, since afterwards it would always exist.
    const bool existed = PathExists(link);
    ShowCurrentItem(windows, link);
    char* const linkFolder = ParentFolder(link);
    // A link with no parent folder (null) counts as having its folder in place.
    const bool folderMade = !linkFolder || CreateFolderChain(linkFolder, windows) == 0;
    FreeMemory(linkFolder);
    if (!folderMade) {
        setup.installSucceeded = false;
        return false;
    }
    char* const workingFolder = WorkingFolderOf(EntryField(3));
    const char* const show = EntryField(6);
    // An empty show field falls back to SW_SHOWNORMAL, and a missing working folder is passed as
    // "".
    const ShellLinkFields fields = {
        link, EntryField(1), EntryField(2), workingFolder ? workingFolder : "", EntryField(4),
        ParseNumber(EntryField(5)), show[0] ? ParseNumber(show) : SW_SHOWNORMAL,
        static_cast<unsigned>(ParseNumber(EntryField(7))),
    };
    const bool created = CreateShellLink(fields);
    FreeMemory(workingFolder);
    // A link that was there before is overwritten: it stays out of the journal.
    if (created) RecordLogEntry(&installLog, 'h', link, !existed, false);
    return created || AskToContinue(windows, kShortcutError, link, nullptr);
}
