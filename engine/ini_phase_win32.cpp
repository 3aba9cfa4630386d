// INI file entries.
#include "engine/entry_phases.h"

#include "engine/entry_fields.h"
#include "startup/setup_state.h"
#include "support/folders.h"
#include "support/paths.h"
#include "support/runtime.h"
#include "support/strings.h"

namespace {

constexpr int kWindowsFolder = 22; // "<Windows>" in setup.folderPaths

} // namespace

bool RunIniEntry(const InstallWindows& windows, const char* entry)
{
    if (!SplitEntry(entry, false)) return true;
    const char* const written = EntryField(0);
    // The system puts a bare name in the Windows folder: that is the file
    // whose existence decides whether it is new (and later deleted), not a
    // file of that name in the current folder.
    const bool bare = !HasFolderPart(written);
    const char* const windowsFolder = setup.folderPaths.Get(kWindowsFolder);
    char* const path = !bare ? DuplicateText(written)
                       : windowsFolder && windowsFolder[0] ? JoinFolder(windowsFolder, written)
                                                           : nullptr;
    bool goOn = true;
    if (path && !PathExists(path)) {
        char* const folder = bare ? nullptr : ParentFolder(path);
        goOn = !folder || CreateFolderChain(folder, windows) == 0;
        FreeMemory(folder);
        // A file the entry creates is deleted at uninstallation.
        if (goOn) RecordLogEntry(&installLog, 'b', path, true, false);
    }
    FreeMemory(path);
    if (!goOn) return false;
    const char* const key = EntryField(2);
    const char* const value = EntryField(3);
    WritePrivateProfileStringA(EntryField(1), key[0] ? key : nullptr, value[0] ? value : nullptr,
                               written);
    return true;
}
