// The uninstaller dialog's side of the uninstall thread: starting it, and
// closing the dialog while it works.
#include <windows.h>

#include "startup/run_state.h"
#include "startup/script.h"
#include "startup/setup_state.h"
#include "startup/unattended.h"
#include "uninstall/uninstaller.h"

namespace {

const char kQuitQuestion[] =
    "The uninstall procedure is not complete. \nIf you quit now, the program will not be "
    "uninstalled properly. \n\nAre you sure you want to quit?";


} // namespace

void WaitHandlingSentMessages(HANDLE handle)
{
    if (!handle) return;
    while (MsgWaitForMultipleObjects(1, &handle, FALSE, INFINITE, QS_SENDMESSAGE) == WAIT_OBJECT_0 + 1) {
        // Peeking delivers the sent messages and leaves the posted ones queued.
        MSG message;
        PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);
    }
}

void StartUninstallThread(HWND dialog)
{
    uninstaller.thread = CreateThread(nullptr, 0, UninstallThreadProc, dialog, 0, &uninstaller.threadId);
}

void CloseUninstallerDialog(HWND dialog)
{
    // Holds the thread at its next entry while the question is open.
    ResetEvent(run.workerGateEvent);
    if (!IsSignalled(run.uninstallDoneEvent)) {
        if (AskUser(dialog, kQuitQuestion, GetText(setup.pages[PAGE_UNINSTALLER].texts, 0),
                        MB_ICONWARNING | MB_YESNO) != IDYES) {
            SetEvent(run.workerGateEvent);
            return;
        }
        PostThreadMessageA(uninstaller.threadId, WM_QUIT, 0, 0);
        SetEvent(run.workerGateEvent);
        WaitHandlingSentMessages(uninstaller.thread);
        // Nothing is scheduled for a restart after an abandoned uninstall.
        run.restartDeleteList.Clear();
        EndDialog(dialog, 0);
        return;
    }
    SetEvent(run.workerGateEvent);
    WaitHandlingSentMessages(uninstaller.thread);
    EndDialog(dialog, 0);
}
