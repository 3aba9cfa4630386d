// The second stage of an unattended removal (see unattended_removal.h).
#include "uninstall/unattended_removal.h"

#include <windows.h>

#include "startup/run_state.h"
#include "startup/setup_state.h"
#include "startup/unattended.h"
#include "support/folders.h"
#include "support/paths.h"
#include "support/runtime.h"
#include "support/strings.h"
#include "uninstall/uninstaller.h"

UnattendedRemoval removal;

void RunUnattendedRemoval(const char* logPath)
{
    Record("Removing ", setup.productTitle);
    char* const folder = ParentFolder(logPath);
    removal.firstStage = JoinFolder(folder, "uninstall.exe");
    FreeMemory(folder);
    removal.deferred.Create(4);
    UninstallThreadProc(nullptr);
    ScheduleSelfDeletion();
}

bool DeferRemoval(const char* path, bool folder)
{
    if (!removal.firstStage) return false;
    if (folder ? !IsFolderEmpty(path, true, &removal.deferred)
               : CompareTextNoCase(path, removal.firstStage) != 0)
        return false;
    Record("Removed once the uninstaller has ended: ", path);
    return removal.deferred.Add(path) >= 0;
}

char* DeferredRemovalLines()
{
    char* lines = DuplicateText("");
    for (int i = 0; i < removal.deferred.Count() && lines; ++i) {
        const char* const path = removal.deferred.Get(i);
        // The file goes once its program has ended, tried as the batch tries
        // its own program; then each folder, innermost first.
        char* const more =
            i == 0 ? DeletionLoopLines(path, "stage", "staged") : Concat("rd \"", path, "\"\r\n");
        char* const longer = Concat(lines, more);
        FreeMemory(more);
        FreeMemory(lines);
        lines = longer;
    }
    return lines;
}
