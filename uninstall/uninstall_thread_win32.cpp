// The uninstall thread: every log entry undone from the last to the first,
// the progress and labels of the uninstaller dialog, its questions, and the
// leftover page at the end.
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>
// The shell's SORT_DESCENDING would clash with the string list's option.
#define SORT_DESCENDING SHELL_SORT_DESCENDING
#include <shlobj.h>
#undef SORT_DESCENDING

#include "engine/install_engine.h"
#include "engine/launch.h"
#include "engine/log_seal.h"
#include "engine/registry_data.h"
#include "engine/shared_count.h"
#include "startup/run_state.h"
#include "startup/script.h"
#include "startup/setup_state.h"
#include "startup/unattended.h"
#include "support/folders.h"
#include "support/paths.h"
#include "support/registry.h"
#include "support/runtime.h"
#include "ui/dialog_helpers.h"
#include "ui/leftover_tree_win32.h"
#include "ui/message_text.h"
#include "uninstall/log_reader.h"
#include "uninstall/unattended_removal.h"
#include "uninstall/uninstaller.h"

const char kRemovedMessage[] = "%s has been successfully removed from your computer.";

namespace {

const char kDeletingFiles[] = "Deleting files...";
const char kInUseQuestion[] =
    "The file %s \nis currently in use by another application.\nWould you like to try deleting the "
    "file again, rather than \ninitiating a reboot at the end of the uninstallation process?";
const char kSharedQuestion[] =
    "The system indicates that the following shared file is no longer used by any programs. If "
    "any programs are still using this file and it is removed, those programs may not function. "
    "Are you sure you want to remove the shared file? \n\nFile name: %s\nLocated in: %s\n\n"
    "Leaving this file will not harm your system. If you are not sure what to do, it is "
    "suggested that you choose not to remove this shared component.";
const char kRemoveAllQuestion[] =
    "You have chosen to remove all shared components which the system indicates \nare no longer "
    "being used. This may cause some programs not to function if they \nstill require any of "
    "these files. Are you sure you want to proceed?";
const char kLeftoverExplanation[] =
    "Some folders contain files that were not created by this installation and cannot be "
    "deleted automatically. You can delete them yourself: select the check box next to a file "
    "or a folder and then click 'Delete'.";

constexpr DWORD kDeletionPeriodMs = 2000;
constexpr DWORD kDeletionRetryMs = 50;
constexpr int kProductTextItem = 9;

struct UndoContext {
    HWND window;        // the dialog, or null for a rollback
    HWND progressBar;   // 1023
    HWND itemLabel;     // 1004
    HWND statusLabel;   // 1003
    const char* status; // stays from entry to entry unless an entry sets it
    const char* item;
    // The labels and the bar follow the entries at most once per period:
    // each update is a round trip to the dialog's thread and a repaint there.
    const char* shownStatus;
    DWORD labelsShown;  // tick counts of the last updates
    DWORD barShown;
    DWORD gatePassed;   // and of the last look at the gate and the queue (0: none yet)
    // The product's own uninstall registration ("e" line, kind 0 until one
    // is met), which holds the log's seal: removed only once the whole log
    // is undone, so that an uninstall abandoned halfway can be run again.
    LogEntry registration;
};

// Tries to delete path for a while; true when it is gone. A read-only file
// gets normal attributes and is tried again; only a sharing or lock
// violation can pass with time, so any other failure ends the tries at once.
bool TryDeleteFile(const char* path)
{
    const DWORD start = GetTickCount();
    bool attributesCleared = false;
    for (;;) {
        if (DeleteFileA(path)) return true;
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return true;
        if (error == ERROR_ACCESS_DENIED && !attributesCleared) {
            attributesCleared = true;
            SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
            continue;
        }
        if ((error != ERROR_SHARING_VIOLATION && error != ERROR_LOCK_VIOLATION) ||
            GetTickCount() - start > kDeletionPeriodMs)
            return !PathExists(path);
        Sleep(kDeletionRetryMs);
    }
}

void LeaveForRestart(const char* path)
{
    if (PathExists(path)) run.restartDeleteList.Add(path);
}

void RemoveFolder(const char* path)
{
    SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
    if (IsFolderEmpty(path, true)) RemoveDirectoryA(path);
    else if (!DeferRemoval(path, true) && !IsProtectedFolder(path, &setup.folderPaths))
        run.leftoverFolders.Add(path);
}

void RemoveFile(HWND window, const char* path)
{
    // A file waiting to be replaced at restart belongs to that replacement.
    if (setup.pendingReplacementTargets.Find(path, 0, 0) >= 0) return;
    if (DeferRemoval(path, false)) {
        SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL); // for the batch's del
        return;
    }
    bool gone = TryDeleteFile(path);
    while (!gone && window &&
           ShowFormattedMessage(window, "Deleting File", kInUseQuestion, path,
                                MB_YESNO | MB_ICONEXCLAMATION) == IDYES)
        gone = TryDeleteFile(path);
    if (!gone) LeaveForRestart(path);
}

// "Error deleting ..." with the key shown as its root's name, a backslash
// and the path; results 0 (done) and 2 (already gone) are not errors. A
// value's message names the value first.
void ReportRegistryError(HWND window, DWORD result, const char* caption, const char* format,
                         HKEY root, const LogEntry& entry, bool withValue)
{
    if (result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND) return;
    char* const key = Concat(RootKeyName(root), "\\", entry.fields[1]);
    const char* const error = SystemErrorText(result);
    ShowFormattedMessage(window, caption, format, withValue ? entry.fields[2] : key,
                         withValue ? key : error, error, MB_ICONERROR);
    FreeMemory(key);
}

// A key that was not asked to go with its subtree goes only when nothing is
// left in it: the log also names keys that held values before the
// installation, and those values are not ours.
DWORD DeleteUnusedKey(HKEY root, const char* path)
{
    HKEY key;
    const LONG opened = RegOpenKeyExA(root, path[0] == '\\' ? path + 1 : path, 0, KEY_QUERY_VALUE, &key);
    if (opened != ERROR_SUCCESS) return static_cast<DWORD>(opened);
    DWORD subkeys = 0, values = 0;
    const LONG queried = RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr,
                                          &values, nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(key);
    if (queried != ERROR_SUCCESS) return static_cast<DWORD>(queried);
    if (subkeys || values) return ERROR_SUCCESS;
    return DeleteRegistryKey(root, path, false);
}

// A value that the installation changed in a key that was there before: its
// old type and data (fields 3 and 4) go back; the key itself is never made.
DWORD RestoreRegistryValue(HKEY root, const LogEntry& entry)
{
    const char* const path = entry.fields[1];
    HKEY key;
    const LONG opened = RegOpenKeyExA(root, path[0] == '\\' ? path + 1 : path, 0, KEY_SET_VALUE, &key);
    if (opened != ERROR_SUCCESS) return static_cast<DWORD>(opened);
    unsigned size = 0;
    unsigned char* const data = ConvertRegistryData(REG_BINARY_TYPE, entry.fields[4], &size);
    const DWORD type = static_cast<DWORD>(ParseNumber(entry.fields[3]));
    const LONG stored = data ? RegSetValueExA(key, entry.fields[2], 0, type, data, size) : ERROR_NOT_ENOUGH_MEMORY;
    FreeMemory(data);
    RegCloseKey(key);
    return static_cast<DWORD>(stored);
}

void UndoRegistryEntry(HWND window, const LogEntry& entry)
{
    const int index = RegistryEntryRoot(entry);
    if (index < 0) return;
    const HKEY root = RootKeyFromIndex(index);
    const char* const path = entry.fields[1];
    if (entry.kind == 'c') {
        ReportRegistryError(window, entry.fields[3][0] ? RestoreRegistryValue(root, entry)
                                                       : DeleteRegistryValue(root, path, entry.fields[2]),
                            "Deleting Registry Value",
                            "Error deleting registry value '%s' in the key '%s'.\n%s", root, entry, true);
        return;
    }
    const DWORD result = ParseNumber(entry.fields[2]) != 0 ? DeleteRegistryKey(root, path, true)
                                                            : DeleteUnusedKey(root, path);
    ReportRegistryError(window, result, "Deleting Registry Key", "Error deleting registry key '%s'.\n%s",
                        root, entry, false);
}

// Whether an "e" line names the uninstall registration of the log's product.
bool IsRegistration(const LogEntry& entry)
{
    char* const key = Concat(kUninstallKeyPrefix, uninstaller.product);
    const bool same = key && CompareTextNoCase(entry.fields[1], key) == 0;
    FreeMemory(key);
    return same;
}

// Whether the user lets a shared file that no program uses any more go.
bool MayRemoveShared(HWND window, const char* path)
{
    if (uninstaller.removeAllShared) return true;
    char* const folder = ParentFolder(path);
    const char* const arguments[] = {FileNamePart(path), folder};
    char text[kMessageTextCapacity * 2];
    FormatMessageText(text, sizeof text, kSharedQuestion, arguments, 2);
    FreeMemory(folder);
    const INT_PTR answer = AskYesToAll(window, "Shared File Detected", text);
    if (answer == YES_TO_ALL_ALL &&
        AskUser(window, kRemoveAllQuestion, kConfirmCaption, MB_YESNO | MB_ICONQUESTION) == IDYES)
        uninstaller.removeAllShared = true;
    return answer == YES_TO_ALL_YES || answer == YES_TO_ALL_ALL;
}

void UndoSharedFile(UndoContext* context, const char* path)
{
    if (UpdateSharedCount(path, true) > 0) return;
    context->status = "Deleting shared files...";
    if (!MayRemoveShared(context->window, path)) return;
    context->item = path;
    CallLibraryFunction(path, "DllUnregisterServer", "", "", false, nullptr, nullptr);
    CallLibraryFunction(path, "TLBUnregister", "", "", false, nullptr, nullptr);
    SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
    if (!TryDeleteFile(path)) LeaveForRestart(path);
}

// The two labels, and the strips of the dialog behind them: the labels are
// transparent, so their old text goes only when the background is repainted.
// A new status is shown at once, the item when the period has passed.
void ShowEntryTexts(UndoContext* context)
{
    const DWORD now = GetTickCount();
    if (context->status == context->shownStatus && now - context->labelsShown < kPageUpdatePeriodMs)
        return;
    context->shownStatus = context->status;
    context->labelsShown = now;
    SetWindowTextA(context->statusLabel, context->status);
    SetWindowTextA(context->itemLabel, context->item);
    RECT strip;
    GetControlRect(context->statusLabel, &strip);
    strip.bottom = strip.top + (strip.bottom - strip.top) / 5 + 2;
    InvalidateRect(context->window, &strip, TRUE);
    RepaintControl(context->itemLabel, true);
}

void UndoEntry(void* parameter, const LogEntry& entry)
{
    UndoContext* const context = static_cast<UndoContext*>(parameter);
    const char* const* const fields = entry.fields;
    context->item = "";
    RecordChange("Undoing ", entry.kind, fields, 4);
    switch (entry.kind) {
    case 'a':
        context->status = kDeletingFiles;
        context->item = fields[0];
        // A folder that was there before the installation stays as it is.
        if (ParseNumber(fields[1]) == 0) RemoveFolder(fields[0]);
        break;
    case 'b':
    case 'h':
        context->status = entry.kind == 'b' ? kDeletingFiles : "Deleting Start menu shortcuts...";
        context->item = fields[0];
        RemoveFile(context->window, fields[0]);
        break;
    case 'c':
        context->status = "Deleting registry entries...";
        UndoRegistryEntry(context->window, entry);
        break;
    case 'e':
        context->status = "Deleting registry keys...";
        if (IsRegistration(entry)) context->registration = entry;
        else UndoRegistryEntry(context->window, entry);
        break;
    case 'd':
        context->status = "Launching programs...";
        LaunchProgram(fields[0], fields[1], fields[2], !fields[3][0] || ParseNumber(fields[3]) != 0,
                      false, nullptr, nullptr);
        break;
    case 'f':
        context->status = "Calling dll functions...";
        CallLibraryFunction(fields[0], fields[1], fields[2], fields[3], false, nullptr, nullptr);
        break;
    case 'g':
        UndoSharedFile(context, fields[0]);
        break;
    }
    if (context->window) ShowEntryTexts(context);
}

// With a window: the gate and the cancel request (looked at every
// kEntryGatePeriodMs at most), the bar and the pacing that spreads the whole
// log over about a second.
bool BeforeEntry(void* parameter, int done, int count)
{
    UndoContext* const context = static_cast<UndoContext*>(parameter);
    if (!context->window) return true;
    // A cancel request is WM_QUIT posted to this thread itself.
    if (!PassWorkerGateEvery(&context->gatePassed)) return false;
    const DWORD now = GetTickCount();
    // 32-bit arithmetic: (done + 1) * 100 would wrap only past 42 million entries.
    const unsigned step = static_cast<unsigned>(done) + 1;
    const unsigned total = static_cast<unsigned>(count);
    const unsigned position = total < 0x1000000 ? step * 100 / total : step / (total / 100);
    if (now - context->barShown >= kPageUpdatePeriodMs || step == total) {
        context->barShown = now;
        PostMessageA(context->progressBar, PBM_SETPOS, position, 0);
    }
    // Under 1 ms an entry needs no pacing; a Sleep(0) would only give the
    // processor away.
    if (1000 / count > 0) Sleep(1000 / count);
    return true;
}

void SetTextAndRepaint(HWND dialog, int id, const char* text)
{
    SetDlgItemTextA(dialog, id, text);
    RepaintControl(dialog, id, true);
}

void ShowControl(HWND dialog, int id, int show) { ShowWindow(GetDlgItem(dialog, id), show); }

// The dialog becomes the page that reports the folders left behind.
void ShowLeftoverPage(HWND dialog)
{
    SetDlgItemTextA(dialog, 1012, "Finish");
    SetTextAndRepaint(dialog, 1001, "Uninstall Completed");
    if (setup.dialogSetOffset == 0) {
        const char* const product = GetText(setup.pages[PAGE_UNINSTALLER].texts, kProductTextItem);
        char sentence[kMessageTextCapacity];
        FormatMessageText(sentence, sizeof sentence, kRemovedMessage, &product, 1);
        SetTextAndRepaint(dialog, 1002, sentence);
        SetTextAndRepaint(dialog, 1003, kLeftoverExplanation);
    } else {
        ShowControl(dialog, 1002, SW_HIDE);
        ShowControl(dialog, 1003, SW_HIDE);
        SetTextAndRepaint(dialog, 1007, kLeftoverExplanation);
    }
    ShowControl(dialog, 1004, SW_HIDE);
    ShowControl(dialog, 1023, SW_HIDE);
    ShowControl(dialog, 1010, SW_SHOW);
    ShowControl(dialog, 1011, SW_SHOW);
    const HWND tree = GetDlgItem(dialog, 1026);
    ShowWindow(tree, SW_SHOW);
    // Focus belongs to the dialog's thread: its dialog manager moves it.
    PostMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(tree), TRUE);
    SHFILEINFOA icons;
    const DWORD_PTR images =
        SHGetFileInfoA("C:\\", 0, &icons, sizeof icons, SHGFI_SYSICONINDEX | SHGFI_SMALLICON);
    SendMessageA(tree, TVM_SETIMAGELIST, TVSIL_NORMAL, static_cast<LPARAM>(images));
    FillLeftoverTree(tree);
}

} // namespace

UninstallerState uninstaller;

DWORD WINAPI UninstallThreadProc(LPVOID parameter)
{
    // The queue must exist before the dialog can post the cancel request.
    MSG message;
    PeekMessageA(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    const HWND window = static_cast<HWND>(parameter);
    UndoContext context = {window, GetDlgItem(window, 1023), GetDlgItem(window, 1004),
                           GetDlgItem(window, 1003), "", "", nullptr, 0, 0};
    context.labelsShown = context.barShown = GetTickCount() - kPageUpdatePeriodMs;
    // No folder about to be removed may be this process's current folder.
    SetCurrentDirectoryA(run.tempDir);

    const UndoHost host = {&context, BeforeEntry, UndoEntry};
    const UndoResult result = uninstaller.logBody ? UndoLog(uninstaller.logBody, host) : UNDO_EMPTY;
    if (result == UNDO_EMPTY) return 1;
    if (result == UNDO_STOPPED) return 0;
    if (context.registration.kind) UndoRegistryEntry(window, context.registration);

    SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
    if (!PassWorkerGate()) return 0;
    SetEvent(run.uninstallDoneEvent);
    if (!window) return 0;
    if (run.leftoverFolders.Count() == 0) EndDialog(window, 0);
    else ShowLeftoverPage(window);
    return 0;
}
