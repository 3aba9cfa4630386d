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
    const char* product;    // its product name (header line 3), inside logText
    bool sealed;            // the log is the one its installation wrote (log_seal.h)
    bool removeAllShared;   // the user chose Yes To All for shared files
    HANDLE thread;          // the uninstall thread the dialog started, or null
    DWORD threadId;
};
extern UninstallerState uninstaller;

// The closing message of a complete uninstallation; %s is the product.
extern const char kRemovedMessage[];

// The whole file as a new buffer with a NUL after its *length bytes (length
// may be null), or null when it cannot be read.
char* ReadWholeFile(const char* path, unsigned* length);

// Takes over text (a whole log of length bytes with a NUL after them; freed
// here when refused) and checks its header; logText and logBody then hold
// it, and sealed says whether it is the log its installation wrote. With
// restoreSettings the product's title and name and the appearance settings
// of the header replace those of setup and run. False, keeping nothing, for
// a null text or a header that is not a log's.
bool UseUninstallLog(char* text, unsigned length, bool restoreSettings);
// UseUninstallLog on the file at path; false also when it cannot be read.
bool LoadUninstallLog(const char* path, bool restoreSettings);
// Frees the log; safe when there is none.
void ReleaseUninstaller();

// Undoes a rollback journal (its whole text, taken over and freed here;
// null: nothing) on the uninstall thread without a window, and returns when
// the thread has ended.
void RollBackJournal(char* journal);

// The texts of the uninstaller's page (12): "<productName> Uninstall",
// "Application Removal", the removal sentence and the product title.
void SetUninstallerTexts();
// First stage: asks whether to remove the product; on Yes copies the running
// program to a new "MRL" name in a new private folder (CreatePrivateFolder)
// and starts the copy with logPath as its argument, holding it unchangeable
// until it runs. A copy that cannot be made or started is deleted again
// with its folder; nothing is reported.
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

// The security descriptor of a private folder: full control for the owner
// this process gives what it creates (the user; for an elevated
// administrator the administrators' group, so that the user's unelevated
// programs cannot change the files either), the administrators and the
// system, inherited by everything in the folder, and nothing inherited from
// the temporary folder, which others may have been granted. Null on
// failure; the caller frees it with LocalFree.
PSECURITY_DESCRIPTOR CreatePrivateDescriptor();
// A new folder in the temporary folder (named like its temporary files,
// "MRL...") that only this process's owner, the administrators and the
// system can change, as can be all it will hold. The path (the caller frees
// it), or null when none could be made with that protection.
char* CreatePrivateFolder();
// Whether folder is one that CreatePrivateFolder made (by its name and
// place): an "MRL" folder right inside the temporary folder.
bool IsPrivateFolder(const char* folder);
// Batch lines that delete path once the program using it has ended: a try
// every two seconds or so (ping waits; it needs no console, unlike the other
// ways of waiting; a try costs one process start), 300 tries at most. again
// and gone are the loop's labels, unique in the batch. A new string, or null
// when the heap refuses.
char* DeletionLoopLines(const char* path, const char* again, const char* gone);
// Writes delself.bat into a private folder of its own and starts it hidden
// and detached through the system folder's command interpreter. The batch
// tries to delete the running program every two seconds or so until the
// process has ended (for ten minutes at most), then removes what an
// unattended removal deferred and the program's own private folder if it
// runs from one; the interpreter then removes the batch with its folder.
// Returns the batch, open so that nobody can change it, which the process
// keeps until it ends (INVALID_HANDLE_VALUE when no batch was started).
HANDLE ScheduleSelfDeletion();
