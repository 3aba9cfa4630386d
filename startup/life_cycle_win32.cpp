// Mode selection, Installer mode from the package to the restart, and
// Uninstaller mode's closing messages.
#include <windows.h>

#include "engine/install_thread.h"
#include "engine/launch.h"
#include "engine/restart_replace.h"
#include "resources/resource_ids.h"
#include "startup/handover.h"
#include "startup/life_cycle.h"
#include "startup/package_win32.h"
#include "startup/run_state.h"
#include "startup/script.h"
#include "startup/unattended.h"
#include "support/paths.h"
#include "support/runtime.h"
#include "ui/dialog_helpers.h"
#include "ui/wizard_frame.h"
#include "ui/wizard_frame_win32.h"
#include "uninstall/uninstaller.h"

namespace {

const char kUninstallRestartQuestion[] =
    "To complete the uninstallation your computer must be restarted. \n"
    "Some files are in use and can be deleted during system reboot only. \n\n"
    "Restart the system now?";

// Indices of the localized texts used here.
enum : int {
    ERROR_NO_DIALOG = 0, ERROR_RESTART_FAILED = 29,
    MESSAGE_RESTART_FOR_CONFIGURATION = 1, MESSAGE_RESTART_FOR_FILES = 5,
    MESSAGE_COMPLETED_WITH_ERRORS = 9, MESSAGE_RESTART_REMINDER = 10,
    UNINSTALLER_CAPTION = 0, UNINSTALLER_PRODUCT = 9,
};


bool HasBackgroundWindow() { return run.ownerWindow && run.ownerWindow != GetDesktopWindow(); }

// Pages 4, 5 and 7 are reserved and have no template: marked shown they show nothing.
bool AnyPageShown()
{
    for (int page = PAGE_LANGUAGE; page <= PAGE_FINISH; ++page) {
        const bool reserved = page == 4 || page == 5 || page == 7;
        if (setup.pages[page].shown && !reserved) return true;
    }
    return false;
}

// The wizard: the frame and its message loop until the frame is destroyed.
// A selection without a page to show ends the wizard at once; a frame that
// cannot be created ends it with errorTexts 0.
void RunWizard(UINT boxStyle)
{
    if (!AnyPageShown()) return;
    run.frameWindow = CreateWizardFrame(run.ownerWindow);
    if (!run.frameWindow) {
        ShowFormattedMessage(run.ownerWindow, setup.setupCaption,
                             GetText(setup.errorTexts, ERROR_NO_DIALOG), MB_ICONERROR | boxStyle);
        return;
    }
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        if (!IsDialogMessageA(run.frameWindow, &message)) DispatchMessageA(&message);
    }
    run.frameWindow = nullptr;
}

// The stages of the pages the wizard did not pass, from the last page reached
// (12, the finish page's Finish, counts as 11) through page 11.
void RunRemainingStages()
{
    const int last = setup.lastPageReached == PAGE_UNINSTALLER ? PAGE_FINISH : setup.lastPageReached;
    if (last < 0 || last > PAGE_FINISH) return;
    for (int page = last; page <= PAGE_FINISH; ++page)
        RunStageEntries(&setup.pages[page].runEntries, &setup.pages[page].callEntries);
}

// Opens a path of the script after expanding its variables.
void OpenExpanded(const char* path)
{
    char* const expanded = ExpandVariables(path ? path : "");
    if (!expanded) return;
    LaunchProgram("open", expanded, nullptr, false, false, nullptr, nullptr);
    FreeMemory(expanded);
}

// The wizard's road without its windows: every shown page is passed as if
// Next were pressed, keeping what the script chose; the installation runs
// on this thread. Nothing is launched or opened at the end and the computer
// is never restarted: the exit code says that a restart is needed.
void RunUnattendedInstallation()
{
    const char* const folder = LookupVariable(kInstallPathVariable);
    Record("Installing ", setup.productTitle, " into ", folder);
    // A folder that the wizard would refuse stops the run before anything is done.
    if ((commandSwitches.destination || setup.pages[PAGE_DESTINATION].shown) &&
        !ValidateDestination(nullptr, folder))
        return;
    RunStageEntries(&setup.startupRunEntries, &setup.startupCallEntries);
    for (int page = NextShownPage(-1); page != PAGE_UNINSTALLER;) {
        if (PageKind(page) == IDD_INSTALLING) {
            const InstallWindows none = {};
            RunInstallation(none);
            if (!IsSignalled(run.installDoneEvent)) {
                Record("The installation was stopped and rolled back.");
                return;
            }
        }
        const int next = NextShownPage(page);
        if (next == PAGE_UNINSTALLER) setup.lastPageReached = page;
        else
            for (int passed = page; passed < next; ++passed)
                RunStageEntries(&setup.pages[passed].runEntries, &setup.pages[passed].callEntries);
        page = next;
    }
    RunRemainingStages();
    unattended.exitCode = !setup.installSucceeded || unattended.errorShown ? EXIT_FAILED
                          : setup.restartRequired                          ? EXIT_RESTART_NEEDED
                                                                           : EXIT_DONE;
}

} // namespace

ProgramMode ReadProgramMode(const PackageSource& self, unsigned char* header)
{
    unsigned done = 0;
    if (!self.read(self.context, header, kDosHeaderSize, &done) || done < kDosHeaderSize) {
        ShowStartupError("Error reading the module file header.");
        return MODE_FAILED;
    }
    return ReadLe16(header + kPackageOffsetField) == 0 ? MODE_UNINSTALLER : MODE_INSTALLER;
}

bool MakeEndOfInstallationDecisions(UINT boxStyle)
{
    const HWND owner = run.ownerWindow;
    const char* const caption = setup.setupCaption;
    const bool finishShown = setup.pages[PAGE_FINISH].shown;
    // With the finish page shown, the page itself reports the errors.
    if (!setup.installSucceeded && !finishShown)
        ShowFormattedMessage(owner, caption, GetText(setup.messageTexts, MESSAGE_COMPLETED_WITH_ERRORS),
                             MB_ICONWARNING | boxStyle);

    if (setup.restartRequired) {
        if (finishShown) {
            if (setup.restartNow) return true;
            ShowFormattedMessage(owner, caption, GetText(setup.messageTexts, MESSAGE_RESTART_REMINDER),
                                 setup.productName, boxStyle);
            return false;
        }
        if (!setup.restartNow) return false;
        const bool forFiles = run.restartForFiles && run.pendingReplacementFiles.Count() > 0;
        const int question = forFiles ? MESSAGE_RESTART_FOR_FILES : MESSAGE_RESTART_FOR_CONFIGURATION;
        return ShowFormattedMessage(owner, caption, GetText(setup.messageTexts, question),
                                    MB_ICONQUESTION | MB_YESNO | boxStyle) == IDYES;
    }
    if (setup.openReadme) OpenExpanded(setup.readmePath);
    if (setup.launchProgram) OpenExpanded(setup.launchProgramPath);
    return false;
}

void RunInstallerMode(const PackageSource& self, const unsigned char* header)
{
    const PackageResult loaded = LoadPackage(self, header);
    if (loaded != PACKAGE_LOADED) {
        if (loaded == PACKAGE_DAMAGED) unattended.exitCode = EXIT_DAMAGED;
        ShowStartupError(PackageResultText(loaded));
        return;
    }
    // /D= takes the place of the script's folder, as a folder typed on the destination page would.
    if (char* const folder = commandSwitches.destination) {
        StripTrailingSlash(folder);
        SetVariable(kInstallPathVariable, folder);
    }
    if (IsSilent()) return RunUnattendedInstallation();
    RunStageEntries(&setup.startupRunEntries, &setup.startupCallEntries);
    StartupStep(1);

    run.ownerWindow = setup.backgroundEnabled ? CreateBackgroundWindow() : nullptr;
    if (!run.ownerWindow) run.ownerWindow = GetDesktopWindow();
    // Over a background window the boxes need not hold the whole system.
    const UINT boxStyle = HasBackgroundWindow() ? 0 : MB_SYSTEMMODAL;

    RunWizard(boxStyle);
    RunRemainingStages();
    // Before the install thread's final phase nothing was installed to act on.
    const bool restart = IsSignalled(run.installDoneEvent) && MakeEndOfInstallationDecisions(boxStyle);
    if (HasBackgroundWindow()) DestroyWindow(run.ownerWindow);
    run.ownerWindow = nullptr;
    if (restart && !RestartWindows(false))
        ShowFormattedMessage(nullptr, setup.setupCaption, GetText(setup.errorTexts, ERROR_RESTART_FAILED),
                             MB_ICONERROR | MB_YESNO | boxStyle);
}

void RunUninstallerMode()
{
    // The uninstaller copies and finally deletes this very file.
    if (run.selfFile) CloseHandle(run.selfFile);
    run.selfFile = nullptr;
    RunUninstaller(false);
    if (!IsSignalled(run.uninstallDoneEvent)) return;

    const char* const caption = GetText(setup.pages[PAGE_UNINSTALLER].texts, UNINSTALLER_CAPTION);
    const int restartFiles = run.restartDeleteList.Count();
    for (int i = 0; i < restartFiles; ++i) {
        Record("Deleted at the next restart: ", run.restartDeleteList.Get(i));
        ScheduleAtRestart(run.restartDeleteList.Get(i), nullptr);
    }
    for (int i = 0; i < run.leftoverFolders.Count(); ++i)
        Record("Kept, as it holds other files: ", run.leftoverFolders.Get(i));
    if (IsSilent()) {
        unattended.exitCode = unattended.errorShown ? EXIT_FAILED
                              : restartFiles > 0    ? EXIT_RESTART_NEEDED
                                                    : EXIT_DONE;
        return;
    }
    if (restartFiles > 0) {
        if (AskUser(nullptr, kUninstallRestartQuestion, caption, MB_YESNO | MB_ICONQUESTION) != IDYES)
            return;
        // No setup caption exists in this mode: the system's default one is shown.
        if (!RestartWindows(false))
            ShowFormattedMessage(nullptr, nullptr, GetText(setup.errorTexts, ERROR_RESTART_FAILED),
                                 MB_ICONERROR | MB_YESNO);
        return;
    }
    // Folders left behind were reported by the uninstaller's own page.
    if (run.leftoverFolders.Count() == 0)
        ShowFormattedMessage(nullptr, caption, kRemovedMessage,
                             GetText(setup.pages[PAGE_UNINSTALLER].texts, UNINSTALLER_PRODUCT), 0);
}
