// The Win32 part of the process-wide run state: handles, libraries, events,
// windows and drawing objects that start-up creates and Cleanup releases, and
// the results the worker threads leave for the end of the run. One record,
// `run`; a zero-filled record means "nothing created", so Cleanup is safe on
// whatever part of it exists.
#pragma once

#include <windows.h>

#include "support/string_list.h"

struct RunState {
    HINSTANCE instance;            // for dialogs, icons and resources
    HMODULE richEditLibrary;       // keeps the rich edit class registered
    HANDLE uninstallDoneEvent;     // manual reset, set by the uninstall thread
    HANDLE installDoneEvent;       // manual reset, set by the install thread's final phase
    HANDLE workerGateEvent;        // manual reset, signalled while workers may go on
    HANDLE threadToken;            // the user-interface thread's token, for access checks
    HANDLE selfFile;               // the running executable, read-only; null while closed
    char* modulePath;              // full path of the running executable
    char* moduleDir;               // its folder, without trailing backslash
    char* tempDir;                 // the temporary folder, without trailing backslash
    HWND ownerWindow;              // background window or the desktop window
    HWND frameWindow;              // the wizard frame while it exists

    // Drawing objects of start-up step 1.
    LOGPALETTE* paletteDescription;
    HPALETTE palette;      // 20 unused, gradientSteps gradient, accent, button face
    HFONT dialogFont;
    HFONT titleFont;
    HBRUSH accentBrush;    // palette entry gradientSteps + 20
    HPEN accentPen;
    HBRUSH wizardBackBrush;
    int footerHeight;      // the frame's band below the page: 48, or 33 with the
                           // compact dialogs, at 96 dpi (the frame measures it)
    int screenDpi;         // the screen's dots per inch (the program is DPI-aware)

    // What the drawing objects are made of; the uninstaller replaces these
    // from its log before it runs step 1.
    int gradientSteps;             // 200
    unsigned wizardBackColor;      // 0x02000000 window colour, 0x01000000 button face, else COLORREF
    char titleFontFace[LF_FACESIZE];
    char dialogFontFace[LF_FACESIZE];

    // Left by the worker threads, read after they have ended.
    bool restartForFiles;               // files wait for replacement at restart
    StringList pendingReplacementFiles; // temporary files replacing their targets at restart
    StringList restartDeleteList;       // files the uninstall could not delete
    StringList leftoverFolders;         // folders the uninstall could not remove
};

extern RunState run;

// The defaults of the run state and its lists (zero-filled record first).
// False when a list cannot be created.
bool InitRunState();

// Whether an event is set, without waiting (false for a null handle).
inline bool IsSignalled(HANDLE event) { return event && WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

// A length the wizard's drawing gives in pixels at 96 dpi, on this screen.
inline int ScreenPixels(int pixels) { return MulDiv(pixels, run.screenDpi ? run.screenDpi : 96, 96); }
