// What the entry hands over to the other subsystems: the background window,
// the wizard frame and the uninstaller.
#pragma once

#include <windows.h>

#include "support/string_list.h"

// The full-screen background window, or null when it cannot be created.
HWND CreateBackgroundWindow();

// The wizard frame (template 142 + dialogSetOffset) owned by owner, or null
// when it cannot be created. The frame posts WM_QUIT when it is destroyed.
HWND CreateWizardFrame(HWND owner);

// The uninstaller: in normal mode its two stages with their user interface,
// in rollback mode the silent replay of the rollback journal. Returns when
// its work and windows are done.
void RunUninstaller(bool rollback);
