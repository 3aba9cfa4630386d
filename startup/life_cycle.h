// The program's life cycle: the start-up steps, mode selection, Installer and
// Uninstaller mode, the end-of-installation decisions, restart and clean-up.
// Everything here runs on the user-interface thread.
#pragma once

#include <windows.h>

#include "startup/package.h"

// One start-up step (0 to 6). The entry runs 0, 2, 5, 3, 4, 6; step 1 (the
// drawing objects) follows once the settings are known. Returns true to
// continue; false after the step's message has been shown (no owner, caption
// "Marlinsetup").
bool StartupStep(int step);

// Step 5's decision on the temporary folder, given the result of the access
// check for adding files (0 when the check could be made) and whether it
// granted that right. A check that could not be made, or that granted the
// right, passes; otherwise the user is asked, and Yes passes.
bool AcceptTempFolder(const char* folder, DWORD checkResult, bool granted);

enum ProgramMode { MODE_FAILED, MODE_INSTALLER, MODE_UNINSTALLER };
// Reads the first 64 bytes of the running executable (header receives them)
// and chooses the mode from the package offset at 0x12: 0 is Uninstaller
// mode. MODE_FAILED after "Error reading the module file header." was shown.
ProgramMode ReadProgramMode(const PackageSource& self, unsigned char* header);

// Installer mode, from loading the package to the restart: returns when the
// run is over and only Cleanup is left.
void RunInstallerMode(const PackageSource& self, const unsigned char* header);
// Uninstaller mode: closes selfFile, runs the uninstaller and shows its
// closing question or message.
void RunUninstallerMode();

// What happens once the installation is done (installDoneEvent set): the
// warning, the restart question or reminder, opening the readme and launching
// the program. boxStyle is added to every message box's style. Returns true
// when a restart was decided.
bool MakeEndOfInstallationDecisions(UINT boxStyle);

// Enables the shutdown privilege and asks the system to restart; non-zero
// when the request was accepted.
BOOL RestartWindows(bool force);

// Releases everything start-up created, in a fixed order; safe on partial
// state and when called twice.
void Cleanup();
