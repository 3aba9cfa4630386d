// RunUninstaller: the one way into the uninstaller.
#include <windows.h>

#include "engine/install_thread.h"
#include "startup/life_cycle.h"
#include "startup/run_state.h"
#include "startup/unattended.h"
#include "support/paths.h"
#include "support/runtime.h"
#include "ui/dialog_helpers.h"
#include "uninstall/log_reader.h"
#include "uninstall/unattended_removal.h"
#include "uninstall/uninstaller.h"

namespace {

const char kForeignLog[] =
    "The uninstall log %s is not the one the installation wrote: it has been changed, or it "
    "belongs to no installation on this computer.\n\nNothing has been removed.";

} // namespace

void RunUninstaller(bool rollback)
{
    if (rollback) {
        RollBackJournal(TakeRollbackJournal());
        return;
    }
    // The second stage gets the log's path; the first stage reads the log
    // beside the program. With switches, the path follows them.
    const CommandSwitches& switches = commandSwitches;
    char* const argument = FindLogArgument(switches.given ? switches.rest : GetCommandLineA());
    if (IsSilent() && switches.rest && !argument) return RefuseSwitches();
    char* const logPath = argument ? argument : JoinFolder(run.moduleDir, "uninstall.log");
    // Both stages check the log they read: the second acts only on a log
    // that its installation sealed, whoever started it with whichever path.
    const bool loaded = logPath && LoadUninstallLog(logPath, true);
    if (loaded && uninstaller.sealed) {
        StartupStep(1);
        SetUninstallerTexts();
        if (argument && IsSilent()) RunUnattendedRemoval(logPath);
        else if (argument) RunUninstallerDialog();
        else HandOverToTemporaryCopy(logPath);
    } else {
        if (!loaded) Record("No uninstall log to read: ", logPath);
        else ShowFormattedMessage(nullptr, "Marlinsetup", kForeignLog, logPath, MB_ICONERROR);
        // A second stage that acts on nothing still removes itself, but only
        // as the first stage's copy: an installed uninstall.exe stays.
        if (argument && IsPrivateFolder(run.moduleDir)) ScheduleSelfDeletion();
    }
    ReleaseUninstaller();
    FreeMemory(logPath);
}
