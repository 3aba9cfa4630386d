// The wizard pages and the uninstaller dialog (see wizard_pages_win32.h).
#include "ui/wizard_pages_win32.h"

#include <commctrl.h>

#include "engine/install_thread.h"
#include "resources/resource_ids.h"
#include "startup/run_state.h"
#include "startup/script.h"
#include "startup/unattended.h"
#include "support/folders.h"
#include "support/paths.h"
#include "support/runtime.h"
#include "support/strings.h"
#include "ui/dialog_helpers.h"
#include "ui/leftover_tree_win32.h"
#include "ui/wizard_frame.h"
#include "ui/wizard_frame_win32.h"
#include "uninstall/uninstaller.h"

LPTHREAD_START_ROUTINE installThreadStart = InstallThreadProc;

namespace {

const char* const kInstallPath = kInstallPathVariable;
const char* const kShortcutsGroup = kShortcutsGroupVariable;
const char kDeleteQuestion[] = "Are you sure you want to delete all selected files and folders?";

// Page texts with a role of their own (used as written, without expansion).
enum : int {
    ITEM_CAPTION = 0, ITEM_BROWSE_TITLE = 4, ITEM_FREE_SPACE_LABEL = 6, ITEM_COMPACT_TITLE = 7,
    ITEM_RESTART_FOR_FILES = 9, ITEM_RESTART_FOR_SYSTEM = 10, ITEM_LAST = 19,
};

// The page on show; there is one at a time.
struct PageState {
    int index;
    int languageSelection; // position of the chosen language in the list
};
PageState current;

int Kind() { return PageKind(current.index); }
bool Compact() { return setup.dialogSetOffset != 0; }
const char* Text(int item) { return GetText(setup.pages[current.index].texts, item); }

LRESULT SendItem(HWND page, int id, UINT message, WPARAM wParam = 0, LPARAM lParam = 0)
{
    return SendDlgItemMessageA(page, id, message, wParam, lParam);
}

bool IsChecked(HWND page, int id) { return SendItem(page, id, BM_GETCHECK) == BST_CHECKED; }

void ShowItem(HWND page, int id, bool checked)
{
    if (checked) SendItem(page, id, BM_SETCHECK, BST_CHECKED);
    ShowWindow(GetDlgItem(page, id), SW_SHOW);
}

void SetExpandedText(HWND window, const char* text)
{
    char* const expanded = ExpandVariables(text);
    SetWindowTextA(window, expanded);
    FreeMemory(expanded);
}

// The page's texts, the frame's title and the button captions in the
// current language; a missing text keeps what is there.
void ApplyTexts(HWND page)
{
    const HWND frame = GetParent(page);
    const char* const caption = Text(ITEM_CAPTION);
    if (setup.backgroundEnabled) SetWindowTextA(GetParent(frame), caption);
    // The uninstaller dialog has no frame: it is its own window, and its
    // buttons are its own.
    if (Kind() == IDD_UNINSTALL) SetWindowTextA(page, caption);
    else SetExpandedText(frame, caption);
    for (int i = 0; i < 4; ++i) {
        HWND button = GetDlgItem(frame, IDC_BACK + i);
        if (!button) button = GetDlgItem(page, IDC_BACK + i);
        const char* const text = GetText(setup.buttonTexts, kPageButtonTexts[current.index][i]);
        if (button && text) SetWindowTextA(button, text);
    }
    for (int i = 1; i <= ITEM_LAST; ++i) {
        const HWND control = GetDlgItem(page, IDC_PAGE_TEXT_BASE + i);
        const char* const text = Text(i);
        if (control && text) SetExpandedText(control, text);
    }
}

// The free space of the drive path begins with, and its letter in the
// label. With onlyExisting, nothing changes unless that is a drive letter
// whose root exists; then both are repainted.
void ShowDisk(HWND page, const char* path, bool onlyExisting)
{
    char letter = path ? path[0] : 0;
    if (letter >= 'a' && letter <= 'z') letter -= 'a' - 'A';
    const char root[3] = {letter, ':', 0};
    if (onlyExisting && (letter < 'A' || letter > 'Z' || !PathExists(root))) return;
    ShowFreeSpace(root, GetDlgItem(page, IDC_AVAILABLE_SPACE));
    const char name[2] = {letter, 0};
    char* const label = ReplaceAll(Text(ITEM_FREE_SPACE_LABEL), "%DISK%", name);
    SetDlgItemTextA(page, IDC_AVAILABLE_LABEL, label);
    FreeMemory(label);
    if (!onlyExisting) return;
    RepaintControl(page, IDC_AVAILABLE_LABEL, false);
    RepaintControl(page, IDC_AVAILABLE_SPACE, false);
}

void InitLanguagePage(HWND page)
{
    const HWND list = GetDlgItem(page, IDC_COMBO);
    SetFocus(list);
    for (int i = 0; i < setup.languageIdCount; ++i) {
        const unsigned id = setup.languageIds[i];
        const char* const name = setup.languageNames.Get(static_cast<int>(id));
        const LRESULT item = SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name ? name : ""));
        SendMessageA(list, CB_SETITEMDATA, item, id);
    }
    int selection = -1;
    const int count = static_cast<int>(SendMessageA(list, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i)
        if (SendMessageA(list, CB_GETITEMDATA, i, 0) == setup.languageId) selection = i;
    current.languageSelection = selection;
    SendMessageA(list, CB_SETCURSEL, selection, 0);
}

void InitDestinationPage(HWND page)
{
    const HWND edit = GetDlgItem(page, IDC_EDIT);
    SetFocus(edit);
    char* const path = DuplicateText(LookupVariable(kInstallPath));
    StripTrailingSlash(path);
    SetWindowTextA(edit, path);
    char required[16];
    wsprintfA(required, "%u Kb", setup.packageHeader.installedSize / 1024);
    SetDlgItemTextA(page, IDC_REQUIRED_SPACE, required);
    ShowDisk(page, path, false);
    FreeMemory(path);
}

// The group name and the existing folders: one drop-down combo box in the
// compact set, an edit and a list box in the large set.
struct FolderList {
    HWND list;
    UINT add;
    UINT findExact; // case-insensitive
};

void AddProgramFolder(void* context, const WIN32_FIND_DATAA& entry)
{
    const FolderList& folders = *static_cast<const FolderList*>(context);
    const LPARAM name = reinterpret_cast<LPARAM>(entry.cFileName);
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
        SendMessageA(folders.list, folders.findExact, static_cast<WPARAM>(-1), name) < 0)
        SendMessageA(folders.list, folders.add, 0, name);
}

// The edit, list and combo box; no template has a control between them.
void EnableGroupControls(HWND page, bool enabled)
{
    for (int id = IDC_EDIT; id <= IDC_COMBO; ++id) EnableWindow(GetDlgItem(page, id), enabled);
}

void InitStartMenuPage(HWND page)
{
    // An option the script does not let the user change keeps its state.
    // The three boxes have consecutive ids: group, desktop, quick launch.
    const bool offered[3] = {setup.allowGroupChoice && setup.hasGroupShortcuts,
                             setup.allowDesktopChoice && setup.hasDesktopShortcuts,
                             setup.allowQuickLaunchChoice && setup.hasQuickLaunchShortcuts};
    for (int i = 0; i < 3; ++i) EnableWindow(GetDlgItem(page, IDC_CREATE_GROUP + i), offered[i]);
    if (setup.createGroupShortcuts) {
        SendItem(page, IDC_CREATE_GROUP, BM_SETCHECK, BST_CHECKED);
        EnableGroupControls(page, true);
    }
    SendItem(page, IDC_DESKTOP_SHORTCUTS, BM_SETCHECK, setup.createDesktopShortcuts);
    SendItem(page, IDC_QUICK_LAUNCH, BM_SETCHECK, setup.createQuickLaunchShortcuts);

    const bool compact = Compact();
    const HWND name = GetDlgItem(page, compact ? IDC_COMBO : IDC_EDIT);
    const FolderList folders = {GetDlgItem(page, compact ? IDC_COMBO : IDC_LIST),
                                compact ? static_cast<UINT>(CB_ADDSTRING) : LB_ADDSTRING,
                                compact ? static_cast<UINT>(CB_FINDSTRINGEXACT) : LB_FINDSTRINGEXACT};
    const char* group = LookupVariable(kShortcutsGroup);
    if (!group) group = "";
    SetFocus(name);
    SetWindowTextA(name, group);
    // The group first, then each folder of either Programs folder once.
    SendMessageA(folders.list, folders.add, 0, reinterpret_cast<LPARAM>(group));
    ListFolder(setup.folderPaths.Get(4 /* <CommonPrograms> */), AddProgramFolder,
               const_cast<FolderList*>(&folders));
    ListFolder(setup.folderPaths.Get(14 /* <Programs> */), AddProgramFolder,
               const_cast<FolderList*>(&folders));
    // The sorted list holds the group, which comes before every longer name
    // it begins: selecting by prefix selects the group itself.
    if (!compact) SendMessageA(folders.list, LB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(group));
}

void InitFinishPage(HWND page)
{
    if (!setup.installSucceeded) ShowItem(page, IDC_ERROR_WARNING, false);
    if (setup.restartRequired) {
        SetDlgItemTextA(page, IDC_TEXT3, Text(run.restartForFiles ? ITEM_RESTART_FOR_FILES : ITEM_RESTART_FOR_SYSTEM));
        ShowItem(page, IDC_RESTART_NOW, true);
        ShowItem(page, IDC_RESTART_TEXT, false);
        return;
    }
    if (setup.openReadme) {
        ShowItem(page, IDC_OPEN_README, true);
    } else {
        // No gap where the readme option would be.
        RECT place;
        GetControlRect(GetDlgItem(page, IDC_OPEN_README), &place);
        MoveWindow(GetDlgItem(page, IDC_LAUNCH_PROGRAM), place.left, place.top, place.right - place.left,
                   place.bottom - place.top, FALSE);
    }
    if (setup.launchProgram) ShowItem(page, IDC_LAUNCH_PROGRAM, true);
}

void Initialize(HWND page, int index)
{
    current.index = index;
    SendItem(page, IDC_TITLE, WM_SETFONT, reinterpret_cast<WPARAM>(run.titleFont));
    for (int id = IDC_TEXT2; id <= IDC_LIST; ++id)
        if (id <= IDC_TEXT9 || id == IDC_BROWSE || id >= IDC_EDIT)
            SendItem(page, id, WM_SETFONT, reinterpret_cast<WPARAM>(run.dialogFont));
    ApplyTexts(page);
    switch (Kind()) {
    case IDD_LANGUAGE: InitLanguagePage(page); break;
    case IDD_WELCOME:
        if (Compact()) SetDlgItemTextA(page, IDC_TITLE, Text(ITEM_COMPACT_TITLE));
        break;
    case IDD_LICENSE:
    case IDD_README: {
        const char* const text = Kind() == IDD_LICENSE ? setup.licenceText : setup.readmeText;
        if (text) SetDlgItemTextA(page, IDC_RICHEDIT, text);
        break;
    }
    case IDD_DESTINATION: InitDestinationPage(page); break;
    case IDD_START_MENU: InitStartMenuPage(page); break;
    case IDD_INSTALLING:
        SetDlgItemTextA(page, IDC_ITEM_TEXT, "");
        wizard.installThread = CreateThread(nullptr, 0, installThreadStart, page, 0, &wizard.installThreadId);
        break;
    case IDD_FINISH: InitFinishPage(page); break;
    case IDD_UNINSTALL: StartUninstallThread(page); break;
    }
}

// Browse keeps the last folder of the default path ("leaf") at the end of
// the chosen folder, unless the chosen one ends with it already.
void Browse(HWND page)
{
    char* const typed = DialogItemText(page, IDC_EDIT);
    const char* const installPath = LookupVariable(kInstallPath);
    const char* const leaf = FileNamePart(installPath ? installPath : "");
    char* initial = nullptr;
    NearestExistingFolder(typed ? typed : "", &initial);
    char chosen[MAX_PATH];
    if (BrowseForFolder(page, Text(ITEM_BROWSE_TITLE), initial, chosen)) {
        char* const folder = FolderWithLeaf(chosen, leaf);
        SetDlgItemTextA(page, IDC_EDIT, folder);
        FreeMemory(folder);
    }
    FreeMemory(initial);
    FreeMemory(typed);
}

INT_PTR UninstallerCommand(HWND page, int id)
{
    const HWND tree = GetDlgItem(page, IDC_TREE);
    const HWND deleteButton = GetDlgItem(page, IDC_DELETE);
    if (id == IDC_SELECT_ALL) {
        CheckAll(tree);
        EnableWindow(deleteButton, TRUE);
    } else if (id == IDC_DELETE) {
        if (AskUser(page, kDeleteQuestion, kConfirmCaption, MB_ICONQUESTION | MB_YESNO) == IDYES) {
            DeleteChecked(tree, nullptr);
            EnableWindow(deleteButton, FALSE);
        }
    } else if (id == IDOK || id == IDCANCEL || id == IDC_CANCEL) {
        CloseUninstallerDialog(page);
    }
    return TRUE;
}

INT_PTR Command(HWND page, int id, int notification, LPARAM lParam)
{
    const int kind = Kind();
    if (kind == IDD_UNINSTALL) return UninstallerCommand(page, id);
    if (id == IDOK || id == IDCANCEL) {
        // Enter and Esc inside a page are the frame's: it takes Enter for Next
        // except where Next must not be pressed (installing, finish).
        SendMessageA(GetParent(page), WM_COMMAND, id, lParam);
        return FALSE;
    }
    if (id == IDC_CREATE_GROUP && kind == IDD_START_MENU) {
        setup.createGroupShortcuts = IsChecked(page, IDC_CREATE_GROUP);
        EnableGroupControls(page, setup.createGroupShortcuts);
    } else if (id == IDC_BROWSE) {
        Browse(page);
        return FALSE;
    } else if (id == IDC_EDIT && notification == EN_CHANGE && kind == IDD_DESTINATION) {
        char* const path = DialogItemText(page, IDC_EDIT);
        ShowDisk(page, path, true);
        FreeMemory(path);
    } else if (id == IDC_LIST && notification == LBN_SELCHANGE) {
        const WPARAM item = static_cast<WPARAM>(SendItem(page, IDC_LIST, LB_GETCURSEL));
        const LRESULT length = SendItem(page, IDC_LIST, LB_GETTEXTLEN, item);
        char* const name = length >= 0 ? static_cast<char*>(AllocZeroed(static_cast<unsigned>(length) + 1)) : nullptr;
        if (name) {
            SendItem(page, IDC_LIST, LB_GETTEXT, item, reinterpret_cast<LPARAM>(name));
            SetDlgItemTextA(page, IDC_EDIT, name);
            FreeMemory(name);
        }
    } else if (id == IDC_COMBO && notification == CBN_SELCHANGE && kind == IDD_LANGUAGE) {
        const int selection = static_cast<int>(SendItem(page, IDC_COMBO, CB_GETCURSEL));
        if (selection != current.languageSelection) {
            current.languageSelection = selection;
            setup.languageId = static_cast<unsigned short>(SendItem(page, IDC_COMBO, CB_GETITEMDATA, selection));
            SendMessageA(page, PM_RELOADTEXTS, 0, current.index);
        }
    }
    return TRUE;
}

// What the user entered goes into the setup state when the page goes,
// whichever way it goes.
void SavePage(HWND page)
{
    const int kind = Kind();
    if (wizard.installThread) CloseHandle(wizard.installThread);
    wizard.installThread = nullptr;
    if (kind == IDD_UNINSTALL && uninstaller.thread) {
        CloseHandle(uninstaller.thread);
        uninstaller.thread = nullptr;
    }
    UnrealizeObject(run.palette);
    if (kind == IDD_DESTINATION || kind == IDD_START_MENU) {
        const bool destination = kind == IDD_DESTINATION;
        char* const value = DialogItemText(page, !destination && Compact() ? IDC_COMBO : IDC_EDIT);
        if (value && value[0]) {
            if (destination) StripTrailingSlash(value);
            SetVariable(destination ? kInstallPath : kShortcutsGroup, value);
        }
        FreeMemory(value);
    }
    if (kind == IDD_START_MENU) {
        setup.createDesktopShortcuts = IsChecked(page, IDC_DESKTOP_SHORTCUTS);
        setup.createQuickLaunchShortcuts = IsChecked(page, IDC_QUICK_LAUNCH);
    }
    // Options not offered are hidden and unchecked, so they end up off.
    if (kind == IDD_FINISH) {
        setup.restartNow = IsChecked(page, IDC_RESTART_NOW);
        setup.openReadme = IsChecked(page, IDC_OPEN_README);
        setup.launchProgram = IsChecked(page, IDC_LAUNCH_PROGRAM);
    }
}

void PaintBackground(HWND page, HDC dc)
{
    RECT client;
    GetClientRect(page, &client);
    const bool dialog = Kind() == IDD_UNINSTALL;
    if (!dialog) client.right -= ScreenPixels(3);
    FillRect(dc, &client, run.wizardBackBrush);
    if (Compact()) return;
    // The upper part of the accent stripe; the frame's footer draws the rest.
    const int right = client.right;
    const int bottom = client.bottom;
    const int reach = bottom + (dialog ? 0 : run.footerHeight);
    const POINT corners[4] = {{right - ScreenPixels(90), -1},
                              {right, -1},
                              {right, bottom},
                              {right - ScreenPixels(139) + (reach > 0 ? run.footerHeight * ScreenPixels(50) / reach : 0),
                               bottom}};
    PaintAccentStripe(dc, corners);
}

INT_PTR ColorStatic(HDC dc, int id)
{
    const int kind = Kind();
    const bool footer = kind == IDD_UNINSTALL && (id == IDC_PRODUCT_LABEL || id == IDC_MAKER_ADDRESS);
    SetTextColor(dc, footer ? FooterTextColor() : uninstaller.pageTextColor);
    // The group box's caption stands on a patch of its own.
    if (kind == IDD_DESTINATION && id == IDC_DESTINATION_GROUP) SetBkColor(dc, WizardBackColor());
    else SetBkMode(dc, TRANSPARENT);
    return reinterpret_cast<INT_PTR>(GetStockObject(NULL_BRUSH));
}

} // namespace

char* DialogItemText(HWND dialog, int id)
{
    const HWND control = GetDlgItem(dialog, id);
    const unsigned length = static_cast<unsigned>(SendMessageA(control, WM_GETTEXTLENGTH, 0, 0));
    char* const text = static_cast<char*>(AllocZeroed(length + 1));
    if (text) SendMessageA(control, WM_GETTEXT, length + 1, reinterpret_cast<LPARAM>(text));
    return text;
}

INT_PTR CALLBACK WizardPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        Initialize(page, static_cast<int>(lParam));
        return FALSE;
    case PM_RELOADTEXTS:
        current.index = static_cast<int>(lParam);
        ApplyTexts(page);
        for (int id = IDC_TITLE; id <= IDC_TEXT3; ++id) RepaintControl(page, id, false);
        return FALSE;
    case WM_COMMAND:
        return Command(page, LOWORD(wParam), HIWORD(wParam), lParam);
    case WM_NOTIFY:
        if (wParam == IDC_TREE) HandleLeftoverTreeNotify(page, reinterpret_cast<const NMHDR*>(lParam));
        return FALSE;
    case WM_ERASEBKGND:
        PaintBackground(page, reinterpret_cast<HDC>(wParam));
        return TRUE;
    case WM_SYSCOLORCHANGE:
        DeleteObject(run.wizardBackBrush);
        run.wizardBackBrush = CreateSolidBrush(WizardBackColor());
        return FALSE;
    case WM_CTLCOLORSTATIC:
        return ColorStatic(reinterpret_cast<HDC>(wParam), GetDlgCtrlID(reinterpret_cast<HWND>(lParam)));
    case WM_SYSCOMMAND:
        return IsSwallowedSysCommand(wParam);
    case WM_DESTROY:
        SavePage(page);
        return FALSE;
    }
    return FALSE;
}
