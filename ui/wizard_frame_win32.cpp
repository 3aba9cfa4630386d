// The wizard frame (see wizard_frame_win32.h).
#include "ui/wizard_frame_win32.h"

#include <shellapi.h>

#include "engine/install_thread.h"
#include "engine/launch.h"
#include "resources/resource_ids.h"
#include "startup/handover.h"
#include "startup/run_state.h"
#include "startup/script.h"
#include "startup/unattended.h"
#include "support/folders.h"
#include "support/runtime.h"
#include "ui/dialog_helpers.h"
#include "ui/wizard_frame.h"
#include "ui/wizard_pages_win32.h"
#include "uninstall/uninstaller.h"

WizardState wizard;

namespace {

enum : int { MESSAGE_QUIT = 0, MESSAGE_QUIT_INSTALLING = 8 };
constexpr int kLinkWidth = 100;
constexpr int kLinkAbove = 5; // the link area starts this far above the footer band


int CurrentKind() { return PageKind(wizard.currentPage); }

void ShowButton(int id, bool shown)
{
    const HWND button = GetDlgItem(wizard.frame, id);
    ShowWindow(button, shown ? SW_SHOW : SW_HIDE);
    EnableWindow(button, shown);
}

// Destroying a page makes it save what the user entered.
void ClosePage()
{
    DestroyWindow(wizard.page);
    wizard.page = nullptr;
}

// While installing and after it there is no way back and no Next to press,
// also when the wizard starts on such a page.
void ShowCurrentPage()
{
    ClosePage();
    const int page = wizard.currentPage;
    wizard.page = CreateDialogParamA(run.instance, MAKEINTRESOURCEA(setup.pages[page].dialogId),
                                     wizard.frame, WizardPageProc, page);
    // The footer band is what the page leaves of the frame, in whatever
    // pixels the dialog units come to on this screen.
    RECT client, pageArea;
    if (wizard.page && GetClientRect(wizard.frame, &client) && GetWindowRect(wizard.page, &pageArea) &&
        client.bottom - (pageArea.bottom - pageArea.top) != run.footerHeight) {
        run.footerHeight = client.bottom - (pageArea.bottom - pageArea.top);
        InvalidateRect(wizard.frame, nullptr, TRUE);
    }
    if (CurrentKind() < IDD_INSTALLING) return;
    ShowButton(IDC_BACK, false);
    ShowButton(IDC_NEXT, false);
}

void EndWizard()
{
    ClosePage();
    DestroyWindow(wizard.frame);
}

unsigned long CheckAccessOfUser(const char* folder, unsigned long right, bool* granted)
{
    return CheckAccess(run.threadToken, folder, right, granted);
}

const DestinationHost kDestinationHost = {NearestExistingFolder, GetFreeDiskSpace, CheckAccessOfUser};

} // namespace

bool ValidateDestination(HWND owner, const char* typed)
{
    char* folder = nullptr;
    const int refusal =
        JudgeDestination(typed, setup.packageHeader.installedSize, kDestinationHost, &folder);
    if (refusal) {
        const bool messages = refusal >> 8 == GROUP_MESSAGES;
        const char* const text = GetText(messages ? setup.messageTexts : setup.errorTexts, refusal & 0xFF);
        // Only the access refusals name the folder; the others show as written.
        if (refusal == DestinationRefusal(GROUP_ERRORS, 32) || refusal == DestinationRefusal(GROUP_ERRORS, 33))
            ShowFormattedMessage(owner, setup.setupCaption, text, folder, MB_ICONERROR);
        else
            ShowFormattedMessage(owner, setup.setupCaption, text, MB_ICONERROR);
    }
    FreeMemory(folder);
    return refusal == 0;
}

namespace {

void Next()
{
    if (CurrentKind() == IDD_DESTINATION) {
        char* const typed = DialogItemText(wizard.page, IDC_EDIT);
        const bool valid = ValidateDestination(wizard.frame, typed);
        FreeMemory(typed);
        if (!valid) return;
    }
    const int left = wizard.currentPage;
    const int next = NextShownPage(left);
    wizard.previousPage = left;
    if (next == PAGE_UNINSTALLER) {
        EndWizard();
        setup.lastPageReached = left;
        return;
    }
    // The page left saves its values before its actions run: an action of
    // the destination page must see the folder the user chose.
    ClosePage();
    for (int page = left; page < next; ++page)
        RunStageEntries(&setup.pages[page].runEntries, &setup.pages[page].callEntries);
    wizard.currentPage = next;
    ShowCurrentPage();
    if (CurrentKind() < IDD_INSTALLING) ShowButton(IDC_BACK, true);
}

void Back()
{
    if (wizard.previousPage < 0) return;
    wizard.currentPage = wizard.previousPage;
    wizard.previousPage = PreviousShownPage(wizard.currentPage);
    if (wizard.previousPage < 0) ShowButton(IDC_BACK, false);
    ShowCurrentPage();
}

bool AskToQuit()
{
    const char* const question =
        GetText(setup.messageTexts, CurrentKind() == IDD_INSTALLING ? MESSAGE_QUIT_INSTALLING : MESSAGE_QUIT);
    return AskUser(wizard.frame, question, setup.setupCaption, MB_ICONQUESTION | MB_YESNO) == IDYES;
}

void Cancel()
{
    // Holds the install thread at its next step while the question is open.
    ResetEvent(run.workerGateEvent);
    if (wizard.installThreadId && !IsSignalled(run.installDoneEvent)) {
        const bool quit = AskToQuit();
        if (quit) PostThreadMessageA(wizard.installThreadId, WM_QUIT, 0, 0);
        SetEvent(run.workerGateEvent);
        if (!quit) return;
        // The thread rolls back what it did before it ends.
        WaitHandlingSentMessages(wizard.installThread);
        RunUninstaller(true);
        EndWizard();
        return;
    }
    SetEvent(run.workerGateEvent);
    WaitHandlingSentMessages(wizard.installThread);
    const bool finish = wizard.currentPage == PAGE_FINISH;
    if (!finish && !AskToQuit()) return;
    EndWizard();
    // The entry runs the finish page's actions for 12.
    if (finish) setup.lastPageReached = PAGE_UNINSTALLER;
}

void Start(HWND frame)
{
    wizard.frame = frame;
    wizard.handCursor = LoadCursorA(nullptr, IDC_HAND);
    // With a background window, that window is minimised instead.
    if (setup.backgroundEnabled)
        SetWindowLongA(frame, GWL_STYLE, GetWindowLongA(frame, GWL_STYLE) & ~WS_MINIMIZEBOX);
    else
        SetClassLongA(frame, GCL_HICON,
                      reinterpret_cast<LONG>(LoadIconA(run.instance, MAKEINTRESOURCEA(IDI_MAIN))));
    for (int id = IDC_FRAME_PRODUCT; id <= IDC_CANCEL; ++id)
        SendDlgItemMessageA(frame, id, WM_SETFONT, reinterpret_cast<WPARAM>(run.dialogFont), FALSE);
    const HWND line = GetDlgItem(frame, IDC_FRAME_LINE);
    RECT bounds;
    GetControlRect(line, &bounds);
    MoveWindow(line, bounds.left, bounds.top, bounds.right - bounds.left + 3, bounds.bottom - bounds.top,
               FALSE);

    wizard.previousPage = -1;
    wizard.currentPage = NextShownPage(-1);
    // Nothing to show: the wizard ends as an aborted one would, at once.
    if (wizard.currentPage == PAGE_UNINSTALLER) PostMessageA(frame, FM_INSTALLABORTED, 0, 0);
    else ShowCurrentPage();
}

void PaintFooter(HDC dc)
{
    RECT band;
    GetClientRect(wizard.frame, &band);
    const int width = band.right;
    const int height = band.bottom;
    const int footer = run.footerHeight;
    band.top = height - footer;
    FillRect(dc, &band, run.wizardBackBrush);
    if (setup.dialogSetOffset || height <= 0) return;
    const POINT corners[4] = {{width - ScreenPixels(139) + footer * ScreenPixels(50) / height, height - footer},
                              {width - 1, height - footer},
                              {width - 1, height - 1},
                              {width - ScreenPixels(140), height - 1}};
    PaintAccentStripe(dc, corners);
}

// The link to the maker's web address: the left 100 pixels of the footer
// band and the 5 pixels above it. The footer texts let the mouse through.
bool InLinkArea(LPARAM position)
{
    RECT client;
    GetClientRect(wizard.frame, &client);
    const int x = static_cast<short>(LOWORD(position));
    const int y = static_cast<short>(HIWORD(position));
    return x >= 0 && x < ScreenPixels(kLinkWidth) && y >= client.bottom - run.footerHeight - ScreenPixels(kLinkAbove) &&
           y < client.bottom;
}

} // namespace

COLORREF WizardBackColor()
{
    const unsigned color = run.wizardBackColor;
    if (color & 0x02000000) return GetSysColor(COLOR_WINDOW);
    if (color & 0x01000000) return GetSysColor(COLOR_BTNFACE);
    return color;
}

COLORREF FooterTextColor() { return (WizardBackColor() >> 2 & 0x3F3F3F) * 3; }

void PaintAccentStripe(HDC dc, const POINT* corners)
{
    SelectPalette(dc, run.palette, FALSE);
    RealizePalette(dc);
    const HGDIOBJ brush = SelectObject(dc, run.accentBrush);
    const HGDIOBJ pen = SelectObject(dc, run.accentPen);
    Polygon(dc, corners, 4);
    SelectObject(dc, brush);
    SelectObject(dc, pen);
}

bool IsSwallowedSysCommand(WPARAM command)
{
    const WPARAM kind = command & 0xFFF0;
    return kind == SC_SIZE || kind == SC_MAXIMIZE || kind == SC_KEYMENU;
}

INT_PTR CALLBACK WizardFrameProc(HWND frame, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        Start(frame);
        return FALSE;
    case WM_COMMAND: {
        int id = LOWORD(wParam);
        if (id == IDOK) {
            // Enter neither starts nor skips the installation, nor ends the wizard.
            if (CurrentKind() >= IDD_INSTALLING) return TRUE;
            id = IDC_NEXT;
        }
        if (id == IDC_NEXT) Next();
        else if (id == IDC_BACK) Back();
        else if (id == IDC_CANCEL || id == IDCANCEL) Cancel();
        return TRUE;
    }
    case FM_INSTALLABORTED:
        WaitHandlingSentMessages(wizard.installThread);
        EndWizard();
        return FALSE;
    case WM_ERASEBKGND:
        PaintFooter(reinterpret_cast<HDC>(wParam));
        return TRUE;
    case WM_CTLCOLORSTATIC:
        SetTextColor(reinterpret_cast<HDC>(wParam), FooterTextColor());
        SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
        return reinterpret_cast<INT_PTR>(GetStockObject(NULL_BRUSH));
    case WM_SYSCOLORCHANGE:
        SendMessageA(wizard.page, WM_SYSCOLORCHANGE, wParam, lParam);
        return FALSE;
    case WM_SYSCOMMAND:
        return IsSwallowedSysCommand(wParam) ||
               ((wParam & 0xFFF0) == SC_MINIMIZE && setup.backgroundEnabled);
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
        if (InLinkArea(lParam)) {
            if (wizard.handCursor) SetCursor(wizard.handCursor);
            if (message == WM_LBUTTONUP)
                ShellExecuteA(nullptr, "open", MARLIN_MAKER_URL, nullptr, nullptr, SW_SHOW);
        }
        return FALSE;
    case WM_DESTROY:
        PostQuitMessage(0);
        return FALSE;
    }
    return FALSE;
}
