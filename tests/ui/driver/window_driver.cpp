// Finding, reading and operating windows of a program under test.
#include "window_driver.h"

namespace driver {

namespace {

constexpr DWORD kPollMs = 50;
constexpr UINT kMessageTimeoutMs = 2000;

// Search carries the query into MatchWindow through EnumWindows' LPARAM and carries the match back
// out in found, which stays null if nothing matches.
struct Search {
    const WindowQuery* query;
    HWND found;
};

// Returning TRUE moves on past a window that fails any filter. Returning FALSE at the first match
// stops EnumWindows with found set. The filters run in order: visibility, process, class, caption,
// control.
BOOL CALLBACK MatchWindow(HWND window, LPARAM parameter)
{
    Search* const search = reinterpret_cast<Search*>(parameter);
    const WindowQuery& query = *search->query;
    if (!IsWindowVisible(window)) return TRUE;
    if (query.processId) {
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        if (process != query.processId) return TRUE;
    }
    if (!query.className.empty() && ClassOf(window) != query.className) return TRUE;
    if (!query.caption.empty() && WindowText(window) != query.caption) return TRUE;
    // A controlId of 0 skips this test. 65535 picks out message boxes by their text control.
    if (query.controlId && !GetDlgItem(window, query.controlId)) return TRUE;
    search->found = window;
    return FALSE;
}

BOOL CALLBACK CollectChild(HWND child, LPARAM parameter)
{
    // Every child handed over by EnumChildWindows is kept. ChildrenOf filters the list afterwards.
    auto* const children = reinterpret_cast<std::vector<HWND>*>(parameter);
    children->push_back(child);
    return TRUE;
}

// Direct children only: EnumChildWindows also walks grandchildren.
std::vector<HWND> ChildrenOf(HWND parent)
{
    std::vector<HWND> all;
    EnumChildWindows(parent, CollectChild, reinterpret_cast<LPARAM>(&all));
    std::vector<HWND> direct;
    for (HWND child : all)
        if (GetParent(child) == parent) direct.push_back(child);
    return direct;
}

} // namespace

HWND FindWindowMatching(const WindowQuery& query)
{
    Search search = {&query, nullptr};
    // Enumeration stops at the first match, so when several windows match, the one earliest in
    // EnumWindows' order is returned.
    EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND WaitForWindow(const WindowQuery& query, DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    for (;;) {
        if (HWND window = FindWindowMatching(query)) return window;
        // Elapsed time is a DWORD difference, so it stays correct when GetTickCount wraps past
        // 2^32 milliseconds.
        if (GetTickCount() - start >= timeoutMs) return nullptr;
        Sleep(kPollMs);
    }
}

bool WaitUntilGone(HWND window, DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    // A window that is merely hidden also counts as gone, not only a destroyed one.
    while (IsWindow(window) && IsWindowVisible(window)) {
        if (GetTickCount() - start >= timeoutMs) return false;
        Sleep(kPollMs);
    }
    return true;
}

std::string WindowText(HWND window)
{
    DWORD_PTR length = 0;
    // SMTO_ABORTIFHUNG with a 2000 ms limit keeps a hung target from blocking the driver. A failed
    // or timed-out call gives "".
    if (!SendMessageTimeoutA(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, kMessageTimeoutMs,
                             &length))
        return std::string();
    // The extra byte holds the NUL that WM_GETTEXT writes. copied excludes it, so the resize drops
    // it and also trims text that shrank between the two messages.
    std::string text(length + 1, '\0');
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutA(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(&text[0]),
                             SMTO_ABORTIFHUNG, kMessageTimeoutMs, &copied))
        return std::string();
    text.resize(copied);
    return text;
}

std::string ClassOf(HWND window)
{
    char name[256] = {};
    // Longer names are cut at 255 characters. A failed call leaves the zeroed buffer, giving "".
    GetClassNameA(window, name, sizeof name);
    return name;
}

std::string MessageBoxText(HWND box) { return ControlText(box, 0xFFFF); }

std::string ControlText(HWND dialog, int id)
{
    const HWND control = GetDlgItem(dialog, id);
    return control ? WindowText(control) : std::string();
}

std::vector<ControlInfo> ListControls(HWND dialog)
{
    std::vector<ControlInfo> controls;
    for (HWND child : ChildrenOf(dialog)) {
        controls.push_back({GetDlgCtrlID(child), ClassOf(child), WindowText(child),
                            IsWindowVisible(child) != FALSE, IsWindowEnabled(child) != FALSE});
    }
    return controls;
}

int FindButtonId(HWND dialog, const std::string& caption)
{
    for (const ControlInfo& control : ListControls(dialog)) {
        if (control.className == "Button" && control.text == caption) return control.id;
    }
    return -1;
}

bool PressButton(HWND dialog, int id)
{
    const HWND button = GetDlgItem(dialog, id);
    // The message is posted, so this returns before the dialog handles the click. true only means
    // the message was queued. button is null when the dialog has no control id.
    return PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                        reinterpret_cast<LPARAM>(button)) != FALSE;
}

bool PressKey(HWND window, UINT virtualKey)
{
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    HWND target = window;
    // The focused control is used only when it is window or one of its descendants. Otherwise the
    // keys go to window itself.
    if (GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info) && info.hwndFocus &&
        (info.hwndFocus == window || IsChild(window, info.hwndFocus)))
        target = info.hwndFocus;
    const UINT scan = MapVirtualKeyA(virtualKey, 0);
    // The lParam carries a repeat count of 1 in bits 0–15 and the scan code from bit 16. The
    // key-up form adds bit 30 (key was down) and bit 31 (being released).
    const LPARAM down = 1 | (static_cast<LPARAM>(scan) << 16);
    const LPARAM up = down | (1u << 30) | (1u << 31);
    return PostMessageA(target, WM_KEYDOWN, virtualKey, down) &&
           PostMessageA(target, WM_KEYUP, virtualKey, up);
}

std::string Quote(const std::string& text)
{
    std::string quoted = "\"";
    for (const char c : text) {
        switch (c) {
        case '\\': quoted += "\\\\"; break;
        case '"': quoted += "\\\""; break;
        case '\n': quoted += "\\n"; break;
        case '\r': quoted += "\\r"; break;
        case '\t': quoted += "\\t"; break;
        // Every other byte, including non-ASCII ones, is copied unchanged.
        default: quoted += c;
        }
    }
    return quoted + "\"";
}

} // namespace driver
