// The dialog helpers (see dialog_helpers.h).
#include "ui/dialog_helpers.h"

// The shell's own SORT_DESCENDING enumerator is renamed in this file: the
// string list's option of that name is the one meant here.
#define SORT_DESCENDING SHELL_SORT_DESCENDING
#include <shlobj.h>
#undef SORT_DESCENDING

#include "resources/resource_ids.h"
#include "startup/run_state.h"
#include "startup/unattended.h"
#include "support/folders.h"
#include "support/shell_binding.h"
#include "support/strings.h"
#include "support/system_library.h"
#include "ui/message_text.h"

// Caption used for the confirmation questions before deleting.
const char kConfirmCaption[] = "Confirm Operation";

namespace {

// Used as the browse dialog's root, so the tree starts at the drives.
constexpr int kMyComputer = 0x11; // CSIDL_DRIVES

// The one buffer of SystemErrorText.
char errorText[1024];

} // namespace

INT_PTR CALLBACK YesToAllDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG: {
        // lParam here is the parameter given to DialogBoxParamA. It points to AskYesToAll's local
        // question, which lives until the modal call returns.
        const YesToAllQuestion* const question = reinterpret_cast<const YesToAllQuestion*>(lParam);
        SetWindowTextA(dialog, question->caption);
        SetDlgItemTextA(dialog, IDC_QUESTION_TEXT, question->text);
        const HICON icon = LoadIconA(nullptr, IDI_QUESTION);
        SendDlgItemMessageA(dialog, IDC_QUESTION_ICON, STM_SETIMAGE, IMAGE_ICON,
                            reinterpret_cast<LPARAM>(icon));
        return TRUE; // the default button "&Yes" gets the focus
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK: EndDialog(dialog, YES_TO_ALL_YES); break;
        case IDC_YES_TO_ALL: EndDialog(dialog, YES_TO_ALL_ALL); break;
        case IDCANCEL: EndDialog(dialog, YES_TO_ALL_NO); break;
        }
        // Every command counts as handled. Only the three buttons end the dialog.
        return TRUE;
    case WM_DESTROY: {
        const HICON icon = reinterpret_cast<HICON>(
            SendDlgItemMessageA(dialog, IDC_QUESTION_ICON, STM_GETIMAGE, IMAGE_ICON, 0));
        if (icon) DestroyIcon(icon);
        return FALSE;
    }
    }
    // FALSE lets the dialog manager handle all other messages.
    return FALSE;
}

INT_PTR AskYesToAll(HWND owner, const char* caption, const char* text)
{
    YesToAllQuestion question = {caption, text};
    // Without a person, the answer that changes nothing.
    const INT_PTR answer =
        IsSilent() ? YES_TO_ALL_NO
                   : DialogBoxParamA(run.instance, MAKEINTRESOURCEA(IDD_YES_TO_ALL), owner, YesToAllDialog,
                                     reinterpret_cast<LPARAM>(&question));
    // A failed dialog (-1) is recorded as "No" but still returned as -1.
    RecordAnswer(text, answer == YES_TO_ALL_YES ? "Yes" : answer == YES_TO_ALL_ALL ? "Yes to all" : "No");
    return answer;
}

ULONGLONG GetFreeDiskSpace(const char* root)
{
    typedef BOOL(WINAPI * FreeSpaceExFunction)(LPCSTR, PULARGE_INTEGER, PULARGE_INTEGER,
                                                PULARGE_INTEGER);
    // Looked up at each call: the first systems of the family lack it.
    const FreeSpaceExFunction freeSpaceEx = reinterpret_cast<FreeSpaceExFunction>(
        reinterpret_cast<void*>(KernelFunction("GetDiskFreeSpaceExA")));
    if (freeSpaceEx) {
        ULARGE_INTEGER available, total, totalFree;
        // Bytes available to the caller honour disk quotas.
        if (freeSpaceEx(root, &available, &total, &totalFree)) return available.QuadPart;
        return 0;
    }
    // Fallback for systems without the Ex function: free clusters times cluster size, with no
    // quota applied.
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, totalClusters = 0;
    if (!GetDiskFreeSpaceA(root, &sectorsPerCluster, &bytesPerSector, &freeClusters, &totalClusters))
        return 0;
    const DWORD bytesPerCluster = sectorsPerCluster * bytesPerSector;
    // The multiplication is done in 64 bits. Example: 8 sectors of 512 bytes is 4096 bytes per
    // cluster, and 1,000,000 free clusters is 4,096,000,000 bytes, which would not fit in 32 bits.
    return static_cast<ULONGLONG>(bytesPerCluster) * freeClusters;
}

void ShowFreeSpaceBytes(ULONGLONG freeBytes, HWND control)
{
    char text[16];
    // Compared in 64 bits: cut to 32 first, 4 TB free would read as "0 Kb".
    const ULONGLONG kilobytes = freeBytes >> 10;
    // Example: 2,000,000,000 bytes is 1,953,125 KB, which is not below 1,000,000, so the text
    // becomes 2,000,000,000 >> 20 = "1907 Mb".
    if (kilobytes < 1000000) {
        wsprintfA(text, "%u Kb", static_cast<unsigned>(kilobytes));
    } else {
        const ULONGLONG megabytes = freeBytes >> 20;
        // Clamped to 32 bits for %u. "4294967295 Mb" is 13 characters and fits in text.
        wsprintfA(text, "%u Mb", megabytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<unsigned>(megabytes));
    }
    SetWindowTextA(control, text);
}

void ShowFreeSpace(const char* root, HWND control) { ShowFreeSpaceBytes(GetFreeDiskSpace(root), control); }

void GetControlRect(HWND control, RECT* rect)
{
    GetWindowRect(control, rect);
    // The RECT's two corners are mapped as two POINTs, from screen coordinates to the parent's
    // client coordinates.
    MapWindowPoints(HWND_DESKTOP, GetParent(control), reinterpret_cast<POINT*>(rect), 2);
}

void RepaintControl(HWND control, bool inParent)
{
    RECT rect;
    GetControlRect(control, &rect);
    const HWND parent = GetParent(control);
    // The rectangle stays in the parent's coordinates even when the grandparent is invalidated.
    InvalidateRect(inParent ? parent : GetParent(parent), &rect, TRUE);
}

void RepaintControl(HWND dialog, int controlId, bool inParent)
{
    RepaintControl(GetDlgItem(dialog, controlId), inParent);
}

namespace {

// Common path of the four ShowFormattedMessage overloads. The arguments array holds count entries,
// or is null when count is 0.
int ShowMessageWith(HWND owner, const char* caption, const char* format, UINT style,
                    const char* const* arguments, int count)
{
    char text[kMessageTextCapacity];
    FormatMessageText(text, sizeof text, format, arguments, count);
    return AskUser(owner, text, caption, style);
}

} // namespace

int ShowFormattedMessage(HWND owner, const char* caption, const char* format, UINT style)
{
    return ShowMessageWith(owner, caption, format, style, nullptr, 0);
}

int ShowFormattedMessage(HWND owner, const char* caption, const char* format,
                         const char* argument1, UINT style)
{
    const char* const arguments[] = {argument1};
    return ShowMessageWith(owner, caption, format, style, arguments, 1);
}

int ShowFormattedMessage(HWND owner, const char* caption, const char* format,
                         const char* argument1, const char* argument2, UINT style)
{
    const char* const arguments[] = {argument1, argument2};
    return ShowMessageWith(owner, caption, format, style, arguments, 2);
}

int ShowFormattedMessage(HWND owner, const char* caption, const char* format,
                         const char* argument1, const char* argument2, const char* argument3,
                         UINT style)
{
    const char* const arguments[] = {argument1, argument2, argument3};
    return ShowMessageWith(owner, caption, format, style, arguments, 3);
}

const char* SystemErrorText(DWORD code)
{
    char* systemText = nullptr;
    // Cleared first, so a code with no system text returns "" and never the previous call's text.
    errorText[0] = 0;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER, the system allocates the text and stores its address in
    // systemText, hence the address passed as the buffer. LocalFree below releases it.
    if (FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code, 0,
                       reinterpret_cast<char*>(&systemText), 0, nullptr) &&
        systemText) {
        // Cut to 1023 characters plus the terminator.
        lstrcpynA(errorText, systemText, sizeof errorText);
    }
    if (systemText) LocalFree(systemText);
    return errorText;
}

namespace {

int CALLBACK BrowseCallback(HWND dialog, UINT message, LPARAM, LPARAM initialFolder)
{
    // initialFolder is the browse lParam. TRUE tells the dialog that the value is a path string
    // rather than an item list.
    if (message == BFFM_INITIALIZED && initialFolder)
        SendMessageA(dialog, BFFM_SETSELECTIONA, TRUE, initialFolder);
    return 0;
}

} // namespace

bool BrowseForFolder(HWND owner, const char* title, const char* initialFolder, char* outPath)
{
    LPITEMIDLIST root = nullptr;
    // If no location is found, root stays null and the dialog is rooted at the desktop instead.
    GetSpecialFolderLocation(owner, kMyComputer, &root);
    // S_FALSE: OLE was up on this thread already; the call still counts and is undone below.
    if (FAILED(OleInitialize(nullptr))) {
        if (root && shellFunctions.freeIDList) shellFunctions.freeIDList(root);
        return false;
    }
    char displayName[1024];
    BROWSEINFOA browse;
    ZeroBytes(&browse, sizeof browse);
    browse.hwndOwner = owner;
    browse.pidlRoot = root;
    browse.pszDisplayName = displayName;
    browse.lpszTitle = title;
    // The OK button is enabled only on folders that have a file-system path.
    browse.ulFlags = BIF_RETURNONLYFSDIRS | BIF_STATUSTEXT;
    browse.lpfn = BrowseCallback;
    browse.lParam = reinterpret_cast<LPARAM>(initialFolder);

    bool chosen = false;
    // Cleared first so that every failing path below returns an empty outPath.
    outPath[0] = 0;
    const LPITEMIDLIST items = SHBrowseForFolderA(&browse);
    if (items) {
        // The path conversion may be unavailable. A choice counts only if it produced a non-empty
        // path.
        chosen = shellFunctions.getPathFromIDList && shellFunctions.getPathFromIDList(items, outPath) &&
                 outPath[0] != 0;
        if (shellFunctions.freeIDList) shellFunctions.freeIDList(items);
    }
    // Clears anything a failed conversion may have written.
    if (!chosen) outPath[0] = 0;
    if (root && shellFunctions.freeIDList) shellFunctions.freeIDList(root);
    // Balances the OleInitialize above, including its S_FALSE case.
    OleUninitialize();
    return chosen;
}
