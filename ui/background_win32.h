// The background window: a maximised window of class "BGWnd" covering the
// screen with a vertical gradient and up to two caption lines, owner of the
// wizard frame and carrier of the task-bar button.
#pragma once

#include <windows.h>

// Registers the class and shows the window maximised; null when the class
// cannot be registered (the wizard then runs without it). Created by the
// entry before the frame when the setup script asks for a background.
HWND CreateBackgroundWindow(HINSTANCE instance);

// Paints the gradient and the captions; refuses to be moved, dragged or
// restored by a double click; closing it sends IDCANCEL to frameWindow,
// which asks the wizard's quit question instead.
LRESULT CALLBACK BackgroundWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
