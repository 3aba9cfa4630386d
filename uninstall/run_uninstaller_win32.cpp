// RunUninstaller: the one way into the uninstaller.
#include <windows.h>

#include "engine/install_thread.h"
#include "startup/life_cycle.h"
#include "startup/run_state.h"
#include "startup/unattended.h"
#include "support/paths.h"
#include "support/runtime.h"
#include "uninstall/log_reader.h"
#include "uninstall/unattended_removal.h"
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
    // beside the program. With switches, the path follows them.
    const CommandSwitches& switches = commandSwitches;
    char* const argument = FindLogArgument(switches.given ? switches.rest : GetCommandLineA());
    if (IsSilent() && switches.rest && !argument) return RefuseSwitches();
    char* const logPath = argument ? argument : JoinFolder(run.moduleDir, "uninstall.log");
    if (logPath && LoadUninstallLog(logPath, true)) {
        StartupStep(1);
        SetUninstallerTexts();
        if (argument && IsSilent()) RunUnattendedRemoval(logPath);
        else if (argument) RunUninstallerDialog();
        else HandOverToTemporaryCopy(logPath);
    } else {
        Record("No uninstall log to read: ", logPath);
    }
    ReleaseUninstaller();
    FreeMemory(logPath);
}
