// What the steps of the install thread share: the installing page's
// controls, the uninstall log of this run, the worker gate, the questions and
// the small file helpers. Win32; everything here runs on the install thread.
#pragma once

#include <windows.h>

#include "engine/uninstall_log.h"

// The installing page's controls that the thread updates, and the frame it
// reports to. Null members are skipped (the page may lack a control).
struct InstallWindows {
    HWND page;        // owner of the thread's message boxes
    HWND frame;       // receives the end notification
    HWND phaseText;   // dialog item 1004
    HWND itemText;    // dialog item 1005
    HWND progressBar; // dialog item 1023, range 0..100
};

// The log of the running installation: every line in memory, new lines of
// what the installation creates also in the rollback journal.
extern UninstallLog installLog;

// Waits on workerGateEvent, then removes a queued WM_QUIT. False when one was
// there: the installation is to stop.
bool PassWorkerGate();
// PassWorkerGate for the entries of a group: taken when kEntryGatePeriodMs
// have passed since *lastPassed (0 before the first), which it then updates.
bool PassWorkerGateEvery(DWORD* lastPassed);

// The page is updated at most once per kPageUpdatePeriodMs, with the latest
// item and position; what came since waits for the next update.

// Shows text as the current item (dialog item 1005), repainted over the
// page's background: now, or when the period has passed.
void ShowCurrentItem(const InstallWindows& windows, const char* text);
// Sets the bar's position (0..100): now, or when the period has passed.
void SetProgressPosition(const InstallWindows& windows, unsigned percent);
// Shows what waits at once (before a question, at the end of a step).
void FlushPageUpdates(const InstallWindows& windows);

// A question of the file step, with setupCaption, owned by the installing
// page: item index of the current language's table (setup.errorTexts or
// setup.messageTexts) with its "%s" placeholders filled by first and second.
// Returns the button pressed (IDYES, IDNO, IDOK, IDCANCEL).
int AskInstallQuestion(const InstallWindows& windows, const StringList* table, int index,
                       const char* first, const char* second, UINT style);
// The "Continue?" question of an error: clears installSucceeded and asks with
// Yes, No and the stop icon. True when the user answered Yes (go on).
bool AskToContinue(const InstallWindows& windows, int errorIndex, const char* first,
                   const char* second);

// The installer's own file could not be read (or its window could not be
// had): clears installSucceeded and says so (error 16 with the installer's
// path). The installation is to stop and roll back.
void ReportReadFailure(const InstallWindows& windows);

// Whether path names a root: a drive ("C:", "C:\") or a share ("\\server\share").
bool IsRootPath(const char* path);
// The attributes to set for stored attributes: 0 means FILE_ATTRIBUTE_NORMAL.
DWORD StoredAttributes(DWORD attributes);

// A new (or emptied) file opened for sequential writing with the given
// sharing; flags are added to FILE_FLAG_SEQUENTIAL_SCAN. INVALID_HANDLE_VALUE
// on failure, with the system's error as the last error.
HANDLE CreateOutputFile(const char* path, DWORD share, DWORD flags = 0);
// Writes all length bytes at the file pointer: 0, the system's error, or
// ERROR_HANDLE_DISK_FULL when fewer bytes were written.
DWORD WriteFileBytes(HANDLE file, const void* bytes, unsigned length);
// A new empty file with an "MRL" name in folder (null: none is made); name
// holds MAX_PATH characters and receives its path. False when none was made.
bool CreateTemporaryName(const char* folder, char* name);

// Creates every missing folder of path, logging the ones it creates ("a",
// journal too) and the path itself (with the special-folder check; in the
// journal only when it was created now). Returns 0 on success or when the
// user chose to go on after an error, else the error code (the user chose
// to stop). Errors are asked with the folder questions of the file step.
DWORD CreateFolderChain(const char* path, const InstallWindows& windows);

// What CreateDirectoryA's failure (the thread's last error) means for
// folder: 0 when the folder is there after all, else the error to report.
DWORD FolderFailure(const char* folder);
// The question for a folder that could not be made (error from
// FolderFailure; path is the folder the step wanted): the access-problem
// question for ERROR_ACCESS_DENIED, else error 21. True on Yes.
bool AskFolderFailure(const InstallWindows& windows, const char* path, const char* folder,
                      DWORD error);

// The access-problem question for a folder that could not be created under
// parent (messages 35 to 38). True when the user answered Yes.
bool AskFolderAccessProblem(const InstallWindows& windows, const char* path, const char* folder);
