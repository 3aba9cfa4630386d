// run_with_line PROGRAM LINE: starts PROGRAM with exactly LINE as its command
// line (the form the uninstaller's first stage gives its copy: a blank and
// the log path), waits for it and ends with its exit code; 255 when it
// cannot be started.
#include <windows.h>

#include <string>

int main(int argc, char** argv)
{
    if (argc != 3) return 254;
    std::string line = argv[2];
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    if (!CreateProcessA(argv[1], &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return 255;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 255;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}
