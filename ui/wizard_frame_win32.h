// The wizard frame: the installer's main window, a modeless dialog (template
// 142 + dialogSetOffset) holding the navigation buttons, the footer and one
// page at a time. Everything here runs on the user-interface thread.
#pragma once

#include <windows.h>

// What the frame and its pages share.
struct WizardState {
    HWND frame;
    HWND page;             // the page on show
    int currentPage;       // its index
    int previousPage;      // the page Back returns to; -1: none
    HCURSOR handCursor;    // over the link to the maker's web address
    HANDLE installThread;  // started by the installing page, which closes it when it goes
    DWORD installThreadId; // stays set once the thread was started
};
extern WizardState wizard;

// The dialog procedure of the frame; created once per process by the entry
// with CreateDialogParamA(instance, 142 + dialogSetOffset, ownerWindow,
// WizardFrameProc, 0). It shows the first shown page at once (a selection
// without one ends the wizard at once), moves between the pages, runs their
// run-after actions, checks the destination folder, cancels and rolls back
// the installation when asked, and sets lastPageReached when the wizard
// ends. Destroying the frame posts WM_QUIT.
INT_PTR CALLBACK WizardFrameProc(HWND frame, UINT message, WPARAM wParam, LPARAM lParam);

// Checks a destination folder as the destination page's Next does (syntax,
// an existing drive, free space for the installation, the right to create
// files or folders there); a refusal is shown to owner. True when it passes.
bool ValidateDestination(HWND owner, const char* typed);

// The wizard background colour: the window colour or the button face colour
// as wizardBackColor's flags ask, else the colour itself.
COLORREF WizardBackColor();

// The colour of the footer texts: each channel of the wizard background
// colour divided by 4 and multiplied by 3.
COLORREF FooterTextColor();

// Fills and draws the accent stripe through the palette (large dialog set).
void PaintAccentStripe(HDC dc, const POINT* corners);
// The system commands that neither the frame nor a page carries out.
bool IsSwallowedSysCommand(WPARAM command);
