// Helpers of the system-change tests: files and folders of the test prefix,
// the probes the build makes, and the log the engine's entries record into.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "engine/install_engine.h"
#include "engine/uninstall_log.h"

namespace changetest {

// A path the build gives in the host's form ("/work/x") as Wine's drive Z:
// shows it ("Z:\work\x").
inline std::string HostPath(std::string path)
{
    for (char& c : path)
        if (c == '/') c = '\\';
    return !path.empty() && path[0] == '\\' ? "Z:" + path : path;
}

inline std::string ReadText(const std::string& path)
{
    std::string text;
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return text;
    text.resize(GetFileSize(file, nullptr));
    DWORD done = 0;
    if (!text.empty()) ReadFile(file, &text[0], static_cast<DWORD>(text.size()), &done, nullptr);
    CloseHandle(file);
    text.resize(done);
    return text;
}

inline bool WriteText(const std::string& path, const std::string& text)
{
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD done = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &done, nullptr);
    CloseHandle(file);
    return done == text.size();
}

inline bool Exists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Removes a file or a folder with everything in it.
inline void RemoveTree(const std::string& path)
{
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        DeleteFileA(path.c_str());
        return;
    }
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA((path + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = found.cFileName;
            if (name != "." && name != "..") RemoveTree(path + "\\" + name);
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    RemoveDirectoryA(path.c_str());
}

// A new empty folder of the given name in the temporary folder.
inline std::string FreshTempFolder(const char* name)
{
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    const std::string folder = std::string(temp) + name;
    RemoveTree(folder);
    CreateDirectoryA(folder.c_str(), nullptr);
    return folder;
}

// Polls until path exists; false after timeoutMs.
inline bool WaitForFile(const std::string& path, DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    while (!Exists(path)) {
        if (GetTickCount() - start >= timeoutMs) return false;
        Sleep(20);
    }
    return true;
}

inline std::string SystemFolder()
{
    char folder[MAX_PATH];
    GetSystemDirectoryA(folder, MAX_PATH);
    return folder;
}

inline std::string WindowsFolder()
{
    char folder[MAX_PATH];
    GetWindowsDirectoryA(folder, MAX_PATH);
    return folder;
}

// The lines of text without their line feeds.
inline std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// installLog, started empty, with its journal kept in a string: what the
// engine's entries record, in memory and in the rollback journal.
class RecordedLog {
public:
    RecordedLog() { Restart(); }
    ~RecordedLog() { DestroyUninstallLog(&installLog); }
    RecordedLog(const RecordedLog&) = delete;
    RecordedLog& operator=(const RecordedLog&) = delete;

    void Restart()
    {
        DestroyUninstallLog(&installLog);
        CreateUninstallLog(&installLog, nullptr);
        journal_.clear();
        installLog.journal.context = &journal_;
        installLog.journal.write = [](void* context, const char* bytes, unsigned length) {
            static_cast<std::string*>(context)->append(bytes, length);
        };
    }
    // Every line recorded, in order, without line feeds.
    std::vector<std::string> LogLines() const
    {
        std::vector<std::string> lines;
        for (int i = 0; i < installLog.lines.Count(); ++i) {
            std::string line = installLog.lines.Get(i);
            if (!line.empty() && line.back() == '\n') line.pop_back();
            lines.push_back(line);
        }
        return lines;
    }
    std::vector<std::string> JournalLines() const { return Lines(journal_); }

private:
    std::string journal_;
};

// The installing page's controls: none; the entries then show nothing but
// their questions, and those without an owner.
inline const InstallWindows& NoWindows()
{
    static const InstallWindows windows = {};
    return windows;
}

} // namespace changetest
