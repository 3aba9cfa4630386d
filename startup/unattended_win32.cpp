// Questions and the /LOG record (see unattended.h).
#include "startup/unattended.h"

#include "support/runtime.h"
#include "support/strings.h"

UnattendedRun unattended;

namespace {

// What each log entry letter 'a'..'h' stands for.
const char* const kChangeNames[] = {"folder", "file", "registry value", "program to run",
                                    "registry key", "DLL call", "shared file", "shortcut"};
// MessageBoxA's results IDOK (1) .. IDNO (7).
const char* const kAnswerNames[] = {"OK", "Cancel", "Abort", "Retry", "Ignore", "Yes", "No"};

} // namespace

bool OpenRecord(bool append)
{
    const char* const name = commandSwitches.logFile;
    if (!name) return true;
    char path[MAX_PATH];
    // GetFullPathNameA returns the size it needs when the path does not fit, so a length of
    // MAX_PATH or more fails just like 0.
    const DWORD length = GetFullPathNameA(name, MAX_PATH, path, nullptr);
    if (length == 0 || length >= MAX_PATH) return false;
    // A failed delete, as for a file not yet there, is ignored: OPEN_ALWAYS creates the file
    // either way.
    if (!append) DeleteFileA(path);
    // Appending only: the writes of two threads, or of the uninstaller's two
    // stages, each land whole at the end.
    const HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    unattended.logFile = file;
    unattended.logPath = DuplicateText(path);
    return true;
}

void Record(const char* a, const char* b, const char* c, const char* d)
{
    if (!unattended.logFile) return;
    char* const line = Concat(a, b, c, d, "\r\n");
    if (!line) return;
    const int length = TextLength(line);
    // Stops two short so the closing "\r\n" survives while breaks inside the texts become blanks:
    // "a\nb" is written as "a b\r\n".
    for (int i = 0; i < length - 2; ++i)
        if (line[i] == '\r' || line[i] == '\n') line[i] = ' ';
    DWORD written;
    // A failed write loses only this line; the result is not checked.
    WriteFile(unattended.logFile, line, static_cast<DWORD>(length), &written, nullptr);
    FreeMemory(line);
}

void RecordChange(const char* verb, char kind, const char* const* fields, int count)
{
    // Kinds outside 'a'..'h' have no entry in kChangeNames and are not recorded.
    if (!unattended.logFile || kind < 'a' || kind > 'h') return;
    // A value's line may carry the data it had before: not a change to report.
    if (kind == 'c' && count > 3) count = 3;
    while (count > 1 && (!fields[count - 1] || !fields[count - 1][0])) --count;
    char* text = DuplicateText(count > 0 ? fields[0] : "");
    // A failed allocation leaves text null and ends the joining.
    for (int i = 1; i < count && text; ++i) {
        char* const longer = Concat(text, ", ", fields[i]);
        FreeMemory(text);
        text = longer;
    }
    Record(verb, kChangeNames[kind - 'a'], ": ", text);
    FreeMemory(text);
}

void RefuseSwitches()
{
    Record("Unknown switch: ", GetCommandLineA());
    unattended.exitCode = EXIT_BAD_SWITCH;
}

void RecordAnswer(const char* question, const char* answer)
{
    Record("Question: ", question);
    Record("Answer: ", answer);
}

int AskUser(HWND owner, const char* text, const char* caption, UINT style)
{
    // Marked even in a silent run, where nothing is shown.
    if ((style & MB_ICONMASK) == MB_ICONERROR) unattended.errorShown = true;
    const UINT buttons = style & MB_TYPEMASK;
    int answer;
    if (!IsSilent()) answer = MessageBoxA(owner, text, caption, style);
    else answer = buttons == MB_OK ? IDOK : buttons == MB_YESNO ? IDNO : IDCANCEL;
    if (buttons == MB_OK) Record("Message: ", text);
    else RecordAnswer(text, answer >= IDOK && answer <= IDNO ? kAnswerNames[answer - IDOK] : "");
    return answer;
}
