// Helpers of the system-change tests: files and folders of the test prefix,
// the probes the build makes, and the log the engine's entries record into.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "engine/install_engine.h"
#include "engine/uninstall_log.h"
#include "tests/win32/test_files.h"

namespace changetest {

using testfiles::Exists;
using testfiles::FreshTempFolder;
using testfiles::HostPath;
using testfiles::ReadText;
using testfiles::RemoveTree;
using testfiles::WriteText;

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
