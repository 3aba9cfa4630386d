// The helpers the steps of the install thread share.
#include "engine/install_engine.h"

#include <commctrl.h>

#include "engine/entry_phases.h"
#include "startup/run_state.h"
#include "startup/script.h"
#include "startup/setup_state.h"
#include "support/runtime.h"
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

bool PassWorkerGateEvery(DWORD* lastPassed)
{
    const DWORD now = GetTickCount();
    if (*lastPassed && now - *lastPassed < kEntryGatePeriodMs) return true;
    *lastPassed = now ? now : 1; // 0 means never
    return PassWorkerGate();
}

namespace {

// What the page is to show next; sent at most once per period.
struct PageUpdates {
    DWORD lastSent;  // tick count
    char* item;      // the latest item text not yet shown, or null
    unsigned percent;
    bool barPending;
};
PageUpdates pageUpdates;

void ShowWhenDue(const InstallWindows& windows)
{
    if (GetTickCount() - pageUpdates.lastSent >= kPageUpdatePeriodMs) FlushPageUpdates(windows);
}

} // namespace

void FlushPageUpdates(const InstallWindows& windows)
{
    pageUpdates.lastSent = GetTickCount();
    if (pageUpdates.barPending && windows.progressBar)
        PostMessageA(windows.progressBar, PBM_SETPOS, pageUpdates.percent, 0);
    pageUpdates.barPending = false;
    if (pageUpdates.item && windows.itemText) {
        SetWindowTextA(windows.itemText, pageUpdates.item);
        RepaintControl(windows.itemText, false);
    }
    FreeMemory(pageUpdates.item);
    pageUpdates.item = nullptr;
}

void ShowCurrentItem(const InstallWindows& windows, const char* text)
{
    FreeMemory(pageUpdates.item);
    pageUpdates.item = DuplicateText(text ? text : "");
    ShowWhenDue(windows);
}

void SetProgressPosition(const InstallWindows& windows, unsigned percent)
{
    pageUpdates.percent = percent;
    pageUpdates.barPending = true;
    ShowWhenDue(windows);
}

int AskInstallQuestion(const InstallWindows& windows, const StringList* table, int index,
                       const char* first, const char* second, UINT style)
{
    // The page shows the item the question is about.
    FlushPageUpdates(windows);
    // A translation that lacks the text still names what went wrong.
    const char* const text = GetText(table, index);
    return ShowFormattedMessage(windows.page, setup.setupCaption, text ? text : "%s\n%s", first,
                                second ? second : "", style);
}

bool AskToContinue(const InstallWindows& windows, int errorIndex, const char* first,
                   const char* second)
{
    // The same question with no third text.
    return AskRegistryError(windows, errorIndex, first, second, nullptr);
}

void ReportReadFailure(const InstallWindows& windows)
{
    constexpr int kReadError = 16;
    setup.installSucceeded = false;
    AskInstallQuestion(windows, setup.errorTexts, kReadError, run.modulePath, nullptr, MB_ICONERROR);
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

HANDLE CreateOutputFile(const char* path, DWORD share, DWORD flags)
{
    return CreateFileA(path, GENERIC_WRITE, share, nullptr, CREATE_ALWAYS,
                       FILE_FLAG_SEQUENTIAL_SCAN | flags, nullptr);
}

DWORD WriteFileBytes(HANDLE file, const void* bytes, unsigned length)
{
    DWORD written = 0;
    if (!WriteFile(file, bytes, length, &written, nullptr)) return GetLastError();
    return written == length ? 0 : ERROR_HANDLE_DISK_FULL;
}

bool CreateTemporaryName(const char* folder, char* name)
{
    // Some systems report a name that they could not create.
    return folder && GetTempFileNameA(folder, "MRL", 0, name) &&
           GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES;
}
