// ui_driver: operates the windows of another program for an end-to-end test
// and reports what it saw, one machine-readable line per event on stdout.
//
//   ui_driver STEP [key=value ...] [STEP [key=value ...] ...]
//
// Steps, run in order; the window found by the last "wait" is the current one:
//   wait [caption=TEXT] [class=NAME] [has=ID] [timeout=MS]  wait for a visible top-level
//                             window (has: one with control ID, 65535 for a message box)
//   text [id=N]               the current message box's text (control 0xFFFF) or control N's
//   controls                  every control of the current window
//   press id=N | caption=TEXT press a button of the current window
//   key name=esc|enter|tab|space | vk=N   press a key in the current window
//   close                     send WM_CLOSE to the current window
//   until id=N value=TEXT [timeout=MS]  wait until control N's text is TEXT
//   gone [timeout=MS]         wait until the current window is gone
//   absent [caption=TEXT] [class=NAME] [for=MS]  fail if such a window shows up
//   sleep ms=N
//   file path=PATH [timeout=MS]  wait until the file or folder exists
//
// Output lines (texts quoted with \\ \" \n \r \t escaped):
//   window handle=0x... class="..." caption="..." process=N
//   text id=N value="..."
//   control id=N class="..." text="..." visible=0|1 enabled=0|1
//   pressed id=N | key vk=N | closed | gone | absent | slept
//   error step=N name="..." reason="..."
// Exit code 0 when every step succeeded, 1 after the first failing step, 2
// for a wrong command line. Timeouts default to 20000 ms.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "window_driver.h"

namespace {

using driver::Quote;

constexpr DWORD kDefaultTimeoutMs = 20000;

struct Step {
    std::string name;
    std::map<std::string, std::string> values;

    bool Has(const char* key) const { return values.count(key) != 0; }
    std::string Get(const char* key) const
    {
        const auto found = values.find(key);
        return found == values.end() ? std::string() : found->second;
    }
    DWORD Number(const char* key, DWORD fallback) const
    {
        return Has(key) ? static_cast<DWORD>(std::strtoul(Get(key).c_str(), nullptr, 0)) : fallback;
    }
};

void Print(const std::string& line)
{
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::string Hex(HWND window)
{
    char text[32];
    std::snprintf(text, sizeof text, "0x%08lx",
                  static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(window)));
    return text;
}

driver::WindowQuery QueryOf(const Step& step)
{
    driver::WindowQuery query;
    query.caption = step.Get("caption");
    query.className = step.Get("class");
    query.controlId = static_cast<int>(step.Number("has", 0));
    return query;
}

std::string Describe(const driver::WindowQuery& query)
{
    return "caption=" + Quote(query.caption) + " class=" + Quote(query.className);
}

UINT KeyOf(const Step& step)
{
    if (step.Has("vk")) return step.Number("vk", 0);
    const std::string name = step.Get("name");
    if (name == "esc") return VK_ESCAPE;
    if (name == "enter") return VK_RETURN;
    if (name == "tab") return VK_TAB;
    if (name == "space") return VK_SPACE;
    return 0;
}

class Runner {
public:
    // Runs one step; an empty result means success, anything else is the reason.
    std::string Run(const Step& step)
    {
        if (step.name == "wait") return Wait(step);
        if (step.name == "absent") return Absent(step);
        if (step.name == "sleep") {
            Sleep(step.Number("ms", 0));
            Print("slept");
            return "";
        }
        if (step.name == "file") return WaitForFile(step);
        if (!current_) return "no current window: run \"wait\" first";
        if (step.name == "text") {
            const int id = static_cast<int>(step.Number("id", 0xFFFF));
            if (!GetDlgItem(current_, id)) return "no control " + std::to_string(id);
            Print("text id=" + std::to_string(id) + " value=" + Quote(driver::ControlText(current_, id)));
            return "";
        }
        if (step.name == "controls") {
            for (const driver::ControlInfo& control : driver::ListControls(current_)) {
                Print("control id=" + std::to_string(control.id) + " class=" + Quote(control.className) +
                      " text=" + Quote(control.text) + " visible=" + (control.visible ? "1" : "0") +
                      " enabled=" + (control.enabled ? "1" : "0"));
            }
            return "";
        }
        if (step.name == "press") return Press(step);
        if (step.name == "until") return Until(step);
        if (step.name == "key") {
            const UINT key = KeyOf(step);
            if (!key) return "unknown key";
            if (!driver::PressKey(current_, key)) return "the key could not be posted";
            Print("key vk=" + std::to_string(key));
            return "";
        }
        if (step.name == "close") {
            if (!PostMessageA(current_, WM_CLOSE, 0, 0)) return "WM_CLOSE could not be posted";
            Print("closed");
            return "";
        }
        if (step.name == "gone") {
            const DWORD timeout = step.Number("timeout", kDefaultTimeoutMs);
            if (!driver::WaitUntilGone(current_, timeout))
                return "the window is still there after " + std::to_string(timeout) + " ms";
            Print("gone");
            return "";
        }
        return "unknown step";
    }

private:
    std::string Wait(const Step& step)
    {
        const driver::WindowQuery query = QueryOf(step);
        const DWORD timeout = step.Number("timeout", kDefaultTimeoutMs);
        const HWND window = driver::WaitForWindow(query, timeout);
        if (!window) return "no window " + Describe(query) + " within " + std::to_string(timeout) + " ms";
        current_ = window;
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        Print("window handle=" + Hex(window) + " class=" + Quote(driver::ClassOf(window)) +
              " caption=" + Quote(driver::WindowText(window)) + " process=" + std::to_string(process));
        return "";
    }

    std::string Absent(const Step& step)
    {
        const driver::WindowQuery query = QueryOf(step);
        const DWORD period = step.Number("for", 3000);
        if (const HWND window = driver::WaitForWindow(query, period))
            return "window " + Describe(query) + " appeared: " + Quote(driver::WindowText(window));
        Print("absent");
        return "";
    }

    std::string Press(const Step& step)
    {
        int id = -1;
        if (step.Has("id")) {
            id = static_cast<int>(step.Number("id", 0));
        } else if (step.Has("caption")) {
            id = driver::FindButtonId(current_, step.Get("caption"));
            if (id < 0) return "no button " + Quote(step.Get("caption"));
        } else {
            return "press needs id= or caption=";
        }
        if (!driver::PressButton(current_, id)) return "WM_COMMAND could not be posted";
        Print("pressed id=" + std::to_string(id));
        return "";
    }

    std::string WaitForFile(const Step& step)
    {
        const std::string path = step.Get("path");
        const DWORD timeout = step.Number("timeout", kDefaultTimeoutMs);
        const DWORD start = GetTickCount();
        while (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
            if (GetTickCount() - start >= timeout) return "no " + Quote(path) + " within " + std::to_string(timeout) + " ms";
            Sleep(20);
        }
        Print("file path=" + Quote(path));
        return "";
    }

    std::string Until(const Step& step)
    {
        const int id = static_cast<int>(step.Number("id", 0xFFFF));
        const std::string wanted = step.Get("value");
        const DWORD timeout = step.Number("timeout", kDefaultTimeoutMs);
        const DWORD start = GetTickCount();
        std::string seen;
        for (;;) {
            if (!IsWindow(current_)) return "the window is gone";
            seen = driver::ControlText(current_, id);
            if (seen == wanted) break;
            if (GetTickCount() - start >= timeout)
                return "control " + std::to_string(id) + " still reads " + Quote(seen);
            Sleep(50);
        }
        Print("text id=" + std::to_string(id) + " value=" + Quote(seen));
        return "";
    }

    HWND current_ = nullptr;
};

bool ParseSteps(int argc, char** argv, std::vector<Step>* steps)
{
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        const size_t equals = word.find('=');
        if (equals == std::string::npos) {
            steps->push_back({word, {}});
        } else {
            if (steps->empty()) return false;
            steps->back().values[word.substr(0, equals)] = word.substr(equals + 1);
        }
    }
    return !steps->empty();
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<Step> steps;
    if (!ParseSteps(argc, argv, &steps)) {
        std::fputs("usage: ui_driver STEP [key=value ...] ... (see the source for the steps)\n", stderr);
        return 2;
    }
    Runner runner;
    for (size_t i = 0; i < steps.size(); ++i) {
        const std::string reason = runner.Run(steps[i]);
        if (!reason.empty()) {
            Print("error step=" + std::to_string(i + 1) + " name=" + Quote(steps[i].name) +
                  " reason=" + Quote(reason));
            return 1;
        }
    }
    return 0;
}
