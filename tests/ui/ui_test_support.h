// Answering the windows a test's own code shows: a second thread waits for a
// dialog or message box of this process, notes what it shows and then presses
// a button, a key or the close box, so the call under test can return.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "driver/window_driver.h"

namespace uitest {

struct Answer {
    enum Kind { PRESS, KEY, CLOSE } kind;
    int value;  // button id for PRESS, virtual key for KEY

    static Answer Press(int id) { return {PRESS, id}; }
    static Answer Key(int virtualKey) { return {KEY, virtualKey}; }
    static Answer Close() { return {CLOSE, 0}; }
};

struct SeenWindow {
    bool found = false;
    std::string caption;
    std::string boxText;  // a message box's text (control 0xFFFF)
    bool topmost = false;
    std::vector<driver::ControlInfo> controls;

    std::string ControlText(int id) const
    {
        for (const driver::ControlInfo& control : controls)
            if (control.id == id) return control.text;
        return "<no control " + std::to_string(id) + ">";
    }
};

// Waits (on its own thread) for a visible dialog of this process whose
// caption is caption (any caption when empty), notes it and answers it.
class WindowAnswerer {
public:
    explicit WindowAnswerer(Answer answer, std::string caption = std::string(),
                            DWORD timeoutMs = 15000)
        : thread_([this, answer, caption, timeoutMs] { Run(answer, caption, timeoutMs); })
    {
    }
    ~WindowAnswerer() { Stop(); }

    // Gives up waiting (a window that was found has been answered already).
    void Stop()
    {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    // What was seen; waits for the thread first.
    const SeenWindow& Seen()
    {
        if (thread_.joinable()) thread_.join();
        return seen_;
    }

private:
    void Run(Answer answer, const std::string& caption, DWORD timeoutMs)
    {
        driver::WindowQuery query;
        query.className = "#32770";
        query.caption = caption;
        query.processId = GetCurrentProcessId();
        const DWORD start = GetTickCount();
        HWND window = nullptr;
        while (!stop_ && !(window = driver::FindWindowMatching(query))) {
            if (GetTickCount() - start >= timeoutMs) return;
            Sleep(20);
        }
        if (!window) return;
        // Let the dialog finish its initialisation before reading it.
        Sleep(100);
        seen_.found = true;
        seen_.caption = driver::WindowText(window);
        seen_.boxText = driver::MessageBoxText(window);
        seen_.topmost = (GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
        seen_.controls = driver::ListControls(window);
        switch (answer.kind) {
        case Answer::PRESS: driver::PressButton(window, answer.value); break;
        case Answer::KEY: driver::PressKey(window, static_cast<UINT>(answer.value)); break;
        case Answer::CLOSE: PostMessageA(window, WM_CLOSE, 0, 0); break;
        }
    }

    SeenWindow seen_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace uitest
