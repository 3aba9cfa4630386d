// The uninstaller: its log, its two stages (the installed program hands
// over to a copy of itself in the temporary folder, which shows the
// uninstaller dialog), the silent rollback of an installation, the uninstall
// thread that undoes a log, and the removal of the temporary copy. The way
// in, RunUninstaller, is declared with the entry's other hand-over points.
#pragma once

#include <windows.h>

#include "startup/handover.h"

struct UninstallerState {
    char* logText;          // the whole log; the thread cuts it into lines
    char* logBody;          // its first entry line, inside logText
    unsigned pageTextColor; // from the log's settings line
    bool removeAllShared;   // the user chose Yes To All for shared files
    HANDLE thread;          // the uninstall thread the dialog started, or null
    DWORD threadId;
};
extern UninstallerState uninstaller;

// The closing message of a complete uninstallation; %s is the product.
extern const char kRemovedMessage[];

// Reads the log at path and checks its header; logText and logBody then hold
// it. With restoreSettings the product's title and name and the appearance
// settings of the header replace those of setup and run. False, keeping
// nothing, when the file cannot be read or its header is not a log's.
bool LoadUninstallLog(const char* path, bool restoreSettings);
// Frees the log; safe when there is none.
void ReleaseUninstaller();

// Undoes the rollback journal at path (null: nothing) on the uninstall
// thread without a window, and returns when the thread has ended. The
// journal is deleted whether or not it could be read: it is consumed once.
void RollBackJournal(const char* path);

// The texts of the uninstaller's page (12): "<productName> Uninstall",
// "Application Removal", the removal sentence and the product title.
void SetUninstallerTexts();
// First stage: asks whether to remove the product; on Yes copies the running
// program to a new "MRL" name in the temporary folder and starts the copy
// with logPath as its argument. A copy that cannot be made or started is
// deleted again; nothing is reported.
void HandOverToTemporaryCopy(const char* logPath);
// Second stage: the uninstaller dialog (template 141 + dialogSetOffset, the
// wizard's page procedure with page 12), modal, and then the removal of the
// running copy.
void RunUninstallerDialog();

// The uninstall thread: undoes logBody from the last line to the first.
// window is the uninstaller dialog, or null for a silent rollback. Returns 1
// when the log has no entry line, else 0.
DWORD WINAPI UninstallThreadProc(LPVOID window);
// Starts the uninstall thread for the dialog (uninstaller.thread, threadId);
// the page procedure calls it when the uninstaller dialog is initialised.
void StartUninstallThread(HWND dialog);
// The dialog's Cancel/Finish (and Enter, Esc and the close box): after the
// work, waits for the thread and closes; during it, asks whether to quit
// and, on Yes, stops the thread between entries, forgets the files left for
// the restart and closes.
void CloseUninstallerDialog(HWND dialog);
// Waits for handle while handling the messages other threads send to this
// thread's windows (a worker setting a label must not block the wait).
// Posted messages stay queued. Returns at once for a null handle.
void WaitHandlingSentMessages(HANDLE handle);

// Writes delself.bat (or, while another run uses that name, delself2.bat
// and so on) into the temporary folder and starts it hidden and detached
// through the system folder's command interpreter. The batch deletes the
// running program as soon as the process has ended, then itself.
void ScheduleSelfDeletion();
