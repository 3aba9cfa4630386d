// The install thread: the whole installation while the wizard shows its
// installing page, and its rollback when it does not complete.
#pragma once

#include <windows.h>

#include "engine/install_engine.h"

// Posted to the frame when the installation was aborted and rolled back.
constexpr UINT FM_INSTALLABORTED = WM_USER + 12;
// The frame's Next button, posted (WM_COMMAND) when the installation completed.
constexpr WPARAM kInstallCompletedCommand = 1011;

// Thread entry, started by the wizard with CreateThread; parameter is the
// installing page (items 1004, 1005 and 1023; its parent is the frame).
// Stops at the next step when the thread gets WM_QUIT; waits on
// workerGateEvent before each step. Returns 0.
DWORD WINAPI InstallThreadProc(LPVOID parameter);

// The installation itself on the calling thread, with the given controls:
// what InstallThreadProc runs once it has found them. Ends by posting the
// end notification to windows.frame.
void RunInstallation(const InstallWindows& windows);

// The rollback journal of an installation that did not complete, taken for
// its rollback: its whole text (the caller frees it), read through this
// run's own open file, which is then closed and deleted; or null. A second
// request gets nothing, whatever file may later have taken the same name.
char* TakeRollbackJournal();
// The journal's path while it waits for its rollback, or null. Not to be freed.
const char* RollbackJournalPath();
