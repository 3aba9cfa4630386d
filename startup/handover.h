// What the entry hands over to the other subsystems: the stages of program
// launches and DLL calls, opening a document, the background window, the
// wizard frame, the uninstaller and deletion at restart.
#pragma once

#include <windows.h>

#include "support/string_list.h"

// Runs one stage: its program launches, then its DLL calls. Entries marked
// to run once leave their list.
void RunStage(StringList* runEntries, StringList* callEntries);

// Opens a document or program with the shell's "open" verb in the folder of
// %INSTALLPATH%, without waiting; failures are not reported.
void OpenDocument(const char* path);

// The full-screen background window, or null when it cannot be created.
HWND CreateBackgroundWindow();

// The wizard frame (template 142 + dialogSetOffset) owned by owner, or null
// when it cannot be created. The frame posts WM_QUIT when it is destroyed.
HWND CreateWizardFrame(HWND owner);

// The uninstaller: in normal mode its two stages with their user interface,
// in rollback mode the silent replay of the rollback journal. Returns when
// its work and windows are done.
void RunUninstaller(bool rollback);

// Schedules path for deletion at the next restart.
void ScheduleDeleteAtRestart(const char* path);
