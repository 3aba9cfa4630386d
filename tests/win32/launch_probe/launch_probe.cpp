// A program that records how it was started. With arguments MARKER [DELAY]
// it waits DELAY milliseconds, then writes MARKER: its command line, a line
// feed and its current folder. Without arguments (opened as a document) it
// writes "<its own path>.opened" the same way.
#include <windows.h>

#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    std::string marker;
    if (argc > 1) {
        marker = argv[1];
        if (argc > 2) Sleep(static_cast<DWORD>(std::atoi(argv[2])));
    } else {
        char self[MAX_PATH];
        GetModuleFileNameA(nullptr, self, MAX_PATH);
        marker = std::string(self) + ".opened";
    }
    char folder[MAX_PATH] = "";
    GetCurrentDirectoryA(MAX_PATH, folder);
    const std::string text = std::string(GetCommandLineA()) + "\n" + folder;
    // Written under another name and renamed, so a reader never sees half of it.
    const std::string partial = marker + ".part";
    const HANDLE file = CreateFileA(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
    return MoveFileA(partial.c_str(), marker.c_str()) ? 0 : 1;
}
