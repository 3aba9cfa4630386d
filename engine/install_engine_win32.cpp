// The helpers the steps of the install thread share.
#include "engine/install_engine.h"

#include <commctrl.h>

#include "startup/run_state.h"
#include "startup/script.h"
#include "startup/setup_state.h"
#include "support/strings.h"
#include "ui/dialog_helpers.h"

UninstallLog installLog;

bool PassWorkerGate()
{
    WaitForSingleObject(run.workerGateEvent, INFINITE);
    MSG message;
    // Thread messages only: the window handle -1 leaves window messages alone.
    return !PeekMessageA(&message, reinterpret_cast<HWND>(-1), WM_QUIT, WM_QUIT, PM_REMOVE);
}

void ShowCurrentItem(const InstallWindows& windows, const char* text)
{
    if (!windows.itemText) return;
    SetWindowTextA(windows.itemText, text);
    RepaintControl(windows.itemText, false);
}

void SetProgressPosition(const InstallWindows& windows, unsigned percent)
{
    if (windows.progressBar) SendMessageA(windows.progressBar, PBM_SETPOS, percent, 0);
}

int AskInstallQuestion(const InstallWindows& windows, const StringList* table, int index,
                       const char* first, const char* second, UINT style)
{
    // A translation that lacks the text still names what went wrong.
    const char* const text = GetText(table, index);
    return ShowFormattedMessage(windows.page, setup.setupCaption, text ? text : "%s\n%s", first,
                                second ? second : "", style);
}

bool AskToContinue(const InstallWindows& windows, int errorIndex, const char* first,
                   const char* second)
{
    setup.installSucceeded = false;
    return AskInstallQuestion(windows, setup.errorTexts, errorIndex, first, second,
                              MB_YESNO | MB_ICONHAND) == IDYES;
}

bool IsRootPath(const char* path)
{
    const int length = TextLength(path);
    if (length >= 2 && path[1] == ':') return length == 2 || (length == 3 && path[2] == '\\');
    if (length < 3 || path[0] != '\\' || path[1] != '\\') return false;
    // "\\server\share" with nothing after the share (one trailing backslash allowed).
    const char* const server = FindChar(path + 2, '\\', -1);
    if (!server) return false;
    const char* const share = FindChar(server + 1, '\\', -1);
    return !share || share[1] == '\0';
}

DWORD StoredAttributes(DWORD attributes)
{
    return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}
