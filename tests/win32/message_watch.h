// What this thread's windows receive while a test looks: every message sent
// to them and every posted one taken from the queue, seen through two hooks
// of this thread. One watch at a time.
#pragma once

#include <windows.h>

#include <functional>
#include <utility>

namespace testfiles {

class MessageWatch {
public:
    // note gets each window and message, on this thread.
    explicit MessageWatch(std::function<void(HWND, UINT)> note) : note_(std::move(note))
    {
        Current() = this;
        sent_ = SetWindowsHookExA(WH_CALLWNDPROC, Sent, nullptr, GetCurrentThreadId());
        posted_ = SetWindowsHookExA(WH_GETMESSAGE, Posted, nullptr, GetCurrentThreadId());
    }
    ~MessageWatch() { Stop(); }
    MessageWatch(const MessageWatch&) = delete;
    MessageWatch& operator=(const MessageWatch&) = delete;

    bool Active() const { return sent_ && posted_; }
    // Nothing is noted from here on.
    void Stop()
    {
        if (sent_) UnhookWindowsHookEx(sent_);
        if (posted_) UnhookWindowsHookEx(posted_);
        sent_ = posted_ = nullptr;
        if (Current() == this) Current() = nullptr;
    }

private:
    static MessageWatch*& Current()
    {
        static MessageWatch* current = nullptr;
        return current;
    }
    static LRESULT CALLBACK Sent(int code, WPARAM wParam, LPARAM lParam)
    {
        const CWPSTRUCT* const sent = reinterpret_cast<const CWPSTRUCT*>(lParam);
        if (code == HC_ACTION && Current()) Current()->note_(sent->hwnd, sent->message);
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }
    static LRESULT CALLBACK Posted(int code, WPARAM wParam, LPARAM lParam)
    {
        const MSG* const posted = reinterpret_cast<const MSG*>(lParam);
        if (code == HC_ACTION && wParam == PM_REMOVE && Current())
            Current()->note_(posted->hwnd, posted->message);
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }

    std::function<void(HWND, UINT)> note_;
    HHOOK sent_ = nullptr;
    HHOOK posted_ = nullptr;
};

} // namespace testfiles
