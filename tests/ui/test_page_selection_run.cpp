// Whole runs of the real program on installers built here: a valid package
// whose page selection shows nothing ends by itself with exit code 0 and
// shows no window; one that shows a page ends with the "no dialog" error
// (until a wizard exists), which proves the watch below sees a window.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/window_driver.h"
#include "tests/win32/test_files.h"
#include "zlib.h"

namespace {

using testfiles::ReadBytes;
using testfiles::WriteTemp;

void PutLe16(std::vector<unsigned char>& bytes, size_t at, unsigned value)
{
    bytes[at] = static_cast<unsigned char>(value);
    bytes[at + 1] = static_cast<unsigned char>(value >> 8);
}

void PutLe32(std::vector<unsigned char>& bytes, size_t at, unsigned value)
{
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<unsigned char>(value >> (8 * i));
}

void AppendLe32(std::vector<unsigned char>& bytes, unsigned value)
{
    bytes.resize(bytes.size() + 4);
    PutLe32(bytes, bytes.size() - 4, value);
}

// A zlib stream of one stored (uncompressed) deflate block.
std::vector<unsigned char> StoredZlib(const std::vector<unsigned char>& data)
{
    std::vector<unsigned char> stream = {0x78, 0x01, 0x01};
    const unsigned length = static_cast<unsigned>(data.size());
    stream.push_back(static_cast<unsigned char>(length));
    stream.push_back(static_cast<unsigned char>(length >> 8));
    stream.push_back(static_cast<unsigned char>(~length));
    stream.push_back(static_cast<unsigned char>(~length >> 8));
    stream.insert(stream.end(), data.begin(), data.end());
    const unsigned sum = static_cast<unsigned>(adler32(1, data.data(), length));
    for (int shift = 24; shift >= 0; shift -= 8) stream.push_back(static_cast<unsigned char>(sum >> shift));
    return stream;
}

// The stub followed by a package without files whose script holds only the
// page selection record.
std::vector<unsigned char> InstallerShowing(const std::vector<unsigned char>& stub,
                                            const std::vector<int>& shownPages)
{
    std::vector<unsigned char> script;
    AppendLe32(script, 2);   // page selection
    AppendLe32(script, 12);  // one byte per page 0..11
    for (int page = 0; page < 12; ++page) {
        bool shown = false;
        for (int s : shownPages) shown = shown || s == page;
        script.push_back(shown ? 1 : 0);
    }
    AppendLe32(script, 0xFFFFFFFFu);  // the end

    std::vector<unsigned char> installer = stub;
    const unsigned packageOffset = static_cast<unsigned>(installer.size());
    AppendLe32(installer, 12);  // file data right after the header
    AppendLe32(installer, 12);  // and empty: the script follows
    AppendLe32(installer, 0);   // nothing to install
    AppendLe32(installer, static_cast<unsigned>(script.size()));
    const std::vector<unsigned char> compressed = StoredZlib(script);
    installer.insert(installer.end(), compressed.begin(), compressed.end());

    PutLe16(installer, 0x12, packageOffset);
    PutLe32(installer, 0x1C, static_cast<unsigned>(compressed.size()));
    PutLe32(installer, 0x24,
            static_cast<unsigned>(adler32(1, installer.data() + 40, static_cast<uInt>(installer.size() - 40))));
    return installer;
}

struct RunResult {
    bool ended = false;
    DWORD exitCode = 0xDEAD;
    std::vector<std::string> windows;  // captions of the windows it showed (each answered with OK)
};

// Runs path and answers every window of the process with OK until it ends.
RunResult RunProgram(const std::string& path)
{
    RunResult result;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    std::string commandLine = "\"" + path + "\"";
    if (!CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return result;
    CloseHandle(process.hThread);
    driver::WindowQuery query;
    query.processId = process.dwProcessId;
    const DWORD start = GetTickCount();
    while (WaitForSingleObject(process.hProcess, 50) == WAIT_TIMEOUT) {
        if (GetTickCount() - start > 30000) {
            TerminateProcess(process.hProcess, 99);
            CloseHandle(process.hProcess);
            return result;
        }
        const HWND window = driver::FindWindowMatching(query);
        if (window && driver::ClassOf(window) == "#32770") {
            Sleep(100);
            result.windows.push_back(driver::WindowText(window) + ": " + driver::MessageBoxText(window));
            driver::PressButton(window, IDOK);
            driver::WaitUntilGone(window, 5000);
        }
    }
    result.ended = true;
    GetExitCodeProcess(process.hProcess, &result.exitCode);
    CloseHandle(process.hProcess);
    return result;
}

TEST(PageSelectionRun, NothingToShowEndsCleanly)
{
    const char* stubPath = std::getenv("MARLIN_STUB");
    ASSERT_NE(stubPath, nullptr) << "MARLIN_STUB is not set";
    const std::vector<unsigned char> stub = ReadBytes(stubPath);
    ASSERT_GT(stub.size(), 64u);

    const struct {
        const char* name;
        std::vector<int> shownPages;
        size_t windows;
    } cases[] = {
        {"no page", {}, 0},
        {"only the reserved pages", {4, 5, 7}, 0},
        {"a welcome page", {1}, 1},  // the run cannot show it and says so
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string name = "marlin-pages-" + std::to_string(n++) + ".exe";
        const std::string path = WriteTemp(InstallerShowing(stub, c.shownPages), name.c_str());
        const RunResult result = RunProgram(path);
        EXPECT_TRUE(result.ended) << c.name;
        EXPECT_EQ(result.exitCode, 0u) << c.name;
        EXPECT_EQ(result.windows.size(), c.windows) << c.name;
        for (const std::string& window : result.windows) std::printf("  %s showed %s\n", c.name, window.c_str());
        DeleteFileA(path.c_str());
    }
}

} // namespace
