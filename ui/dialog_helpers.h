// Small user-interface services shared by the wizard, the worker threads and
// the start-up code: the three-way question dialog, free disk space, repainting
// transparent statics, message boxes with string arguments, the system's text
// for an error code and the shell's folder-browse dialog.
#pragma once

#include <windows.h>

// Template 200: Yes (1), Yes to all (1011), No (2), the question (1001) and
// the question icon (1002).
// Caption of the confirmation questions before deleting.
extern const char kConfirmCaption[];

enum : int { YES_TO_ALL_YES = 1, YES_TO_ALL_ALL = 2, YES_TO_ALL_NO = 3 };

// Creation parameter of template 200.
struct YesToAllQuestion {
    const char* caption;
    const char* text;
};

// Dialog procedure of template 200, run with DialogBoxParamA and a
// YesToAllQuestion as parameter. Ends with 1 for Yes, 2 for Yes to all and 3
// for No, Esc and the close box.
INT_PTR CALLBACK YesToAllDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Runs template 200 of run.instance owned by owner; the dialog's result, or
// -1 when it cannot be shown.
INT_PTR AskYesToAll(HWND owner, const char* caption, const char* text);

// Free bytes on a drive available to the calling user (root such as "C:" or
// "C:\"); 0 on any failure.
ULONGLONG GetFreeDiskSpace(const char* root);
// Sets control's text to the free space of root: "<n> Kb" below 1,000,000
// KB, else "<n> Mb"; both truncate.
void ShowFreeSpace(const char* root, HWND control);
// ShowFreeSpace for a given byte count.
void ShowFreeSpaceBytes(ULONGLONG freeBytes, HWND control);

// control's rectangle in its parent's client coordinates.
void GetControlRect(HWND control, RECT* rect);
// Invalidates (with erase) the area of control in its parent (inParent) or in
// its grandparent, with the rectangle in the parent's coordinates: a page lies
// at its frame's client origin, so the frame repaints behind a transparent
// static of the page.
void RepaintControl(HWND control, bool inParent);
void RepaintControl(HWND dialog, int controlId, bool inParent);

// How often a worker thread updates its page at most: each update is a round
// trip to the page's thread and a repaint there, so the texts and the bar
// follow the work in time, not per file or block.
constexpr DWORD kPageUpdatePeriodMs = 50;
// How often a worker thread looks at workerGateEvent and its queue at most
// between entries that follow each other quickly: each look is a round trip
// to the system, and a cancel is still seen within this time.
constexpr DWORD kEntryGatePeriodMs = 20;

// MessageBoxA with format's "%s" placeholders filled from the arguments given
// (FormatMessageText: no argument shows the format as written, a null format
// or argument is an empty text, a "%s" beyond the arguments stays as written).
// The text is cut to 1023 characters. Returns MessageBoxA's result.
int ShowFormattedMessage(HWND owner, const char* caption, const char* format, UINT style);
int ShowFormattedMessage(HWND owner, const char* caption, const char* format,
                         const char* argument1, UINT style);
int ShowFormattedMessage(HWND owner, const char* caption, const char* format,
                         const char* argument1, const char* argument2, UINT style);
int ShowFormattedMessage(HWND owner, const char* caption, const char* format,
                         const char* argument1, const char* argument2, const char* argument3,
                         UINT style);

// The system's text for an error code in one process-wide buffer of 1024
// characters that the next call overwrites (not for two threads at once);
// empty when the system has no text for it.
const char* SystemErrorText(DWORD code);

// The shell's folder-browse dialog rooted at My Computer, opened on
// initialFolder (null: the root). outPath (MAX_PATH characters at least)
// receives the chosen folder. True only when a folder with a file-system path
// was chosen.
bool BrowseForFolder(HWND owner, const char* title, const char* initialFolder, char* outPath);
