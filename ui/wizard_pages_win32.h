// The wizard pages and the uninstaller dialog: one dialog procedure for all
// of them. The frame creates pages 0 to 11 as child dialogs, one at a time;
// the uninstaller shows page 12 (template 141 + dialogSetOffset) as a modal
// top-level dialog with the parameter 12. Everything here runs on the
// user-interface thread.
#pragma once

#include <windows.h>

// Sent by the language page to itself when the language changed: lParam is
// the page index; every text of the page, the frame's title and the button
// captions are applied again.
constexpr UINT PM_RELOADTEXTS = WM_USER + 10;

// The dialog procedure of every page; the creation parameter is the page
// index. A page applies its texts when it is created and writes what the
// user entered back into the setup state when it is destroyed. The
// installing page starts the install thread, the uninstaller dialog the
// uninstall thread.
INT_PTR CALLBACK WizardPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);

// The thread procedure the installing page starts with its window as the
// parameter: InstallThreadProc, unless a test puts its own in place.
extern LPTHREAD_START_ROUTINE installThreadStart;

// The text of a dialog's control as a new string (FreeMemory); null when
// the heap refuses. A missing control gives an empty text.
char* DialogItemText(HWND dialog, int id);
