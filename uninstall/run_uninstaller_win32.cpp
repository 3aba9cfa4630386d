// RunUninstaller: the one way into the uninstaller.
#include <windows.h>

#include "engine/install_thread.h"
#include "startup/life_cycle.h"
#include "startup/run_state.h"
#include "support/paths.h"
#include "support/runtime.h"
#include "uninstall/log_reader.h"
#include "uninstall/uninstaller.h"

void RunUninstaller(bool rollback)
{
    if (rollback) {
        char* const journal = TakeRollbackJournal();
        RollBackJournal(journal);
        FreeMemory(journal);
        return;
    }
    // The second stage gets the log's path; the first stage reads the log
    // beside the program.
    char* const argument = FindLogArgument(GetCommandLineA());
    char* const logPath = argument ? argument : JoinFolder(run.moduleDir, "uninstall.log");
    if (logPath && LoadUninstallLog(logPath, true)) {
        StartupStep(1);
        SetUninstallerTexts();
        if (argument) RunUninstallerDialog();
        else HandOverToTemporaryCopy(logPath);
    }
    ReleaseUninstaller();
    FreeMemory(logPath);
}
