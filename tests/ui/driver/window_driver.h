// Finding, reading and operating the windows of a program under test, from
// another thread or another process: top-level windows by caption or class,
// the text of a message box, the controls of a dialog, button presses and
// keys. Used by the ui_driver program and linked into the UI tests.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace driver {

// What a top-level window must match; empty members match anything. Only
// visible windows are found.
struct WindowQuery {
    std::string caption;    // exact window text
    std::string className;  // exact class name ("#32770" for dialogs and message boxes)
    DWORD processId = 0;    // 0: any process
    int controlId = 0;      // 0: any window; else only windows with this control
};

// The first visible top-level window that matches, or null.
HWND FindWindowMatching(const WindowQuery& query);
// Polls until a matching window is visible; null after timeoutMs.
HWND WaitForWindow(const WindowQuery& query, DWORD timeoutMs);
// Polls until window is gone (destroyed or hidden); false after timeoutMs.
bool WaitUntilGone(HWND window, DWORD timeoutMs);

// Texts through WM_GETTEXT, which works across processes.
std::string WindowText(HWND window);
std::string ClassOf(HWND window);
// The text of a message box (its static control 0xFFFF).
std::string MessageBoxText(HWND box);
// The text of dialog's control id ("" when there is none).
std::string ControlText(HWND dialog, int id);

struct ControlInfo {
    int id;
    std::string className;
    std::string text;
    bool visible;
    bool enabled;
};
// The direct child windows of dialog in Z order.
std::vector<ControlInfo> ListControls(HWND dialog);

// The id of dialog's button whose caption is caption (exact, "&" included),
// or -1.
int FindButtonId(HWND dialog, const std::string& caption);
// Presses button id as a click does: WM_COMMAND BN_CLICKED to the dialog.
bool PressButton(HWND dialog, int id);
// A key press (WM_KEYDOWN, WM_KEYUP) sent to the focused control of window's
// thread, or to window itself when the focus lies elsewhere.
bool PressKey(HWND window, UINT virtualKey);

// text in double quotes with \\, \", \n, \r and \t escaped: one output line
// per item whatever the text holds.
std::string Quote(const std::string& text);

} // namespace driver
