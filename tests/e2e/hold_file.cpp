// hold_file PATH: keeps PATH open without sharing, the way a running program
// holds its own file, until PATH.release appears or two minutes have passed.
// Writes PATH.held once the file is held. Exit code 1 when it cannot be opened.
#include <windows.h>

#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) return 2;
    const std::string path = argv[1];
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    const HANDLE marker = CreateFileA((path + ".held").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      0, nullptr);
    if (marker != INVALID_HANDLE_VALUE) CloseHandle(marker);
    const std::string release = path + ".release";
    for (int i = 0; i < 1200 && GetFileAttributesA(release.c_str()) == INVALID_FILE_ATTRIBUTES; ++i)
        Sleep(100);
    CloseHandle(file);
    DeleteFileA(release.c_str());
    DeleteFileA((path + ".held").c_str());
    return 0;
}
