// The install engine's tests: a real installer written by marlinpack is
// loaded as the stub loads itself, and the install thread runs against a
// hidden frame and installing page (items 1004, 1005, 1023) into a folder of
// the Wine prefix. Its message boxes are answered by a second thread that
// finds them on the screen and presses their buttons.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <zlib.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "driver/window_driver.h"
#include "engine/file_data.h"
#include "engine/install_thread.h"
#include "engine/uninstall_log.h"
#include "startup/package_win32.h"
#include "startup/run_state.h"
#include "startup/script.h"
#include "support/folders.h"
#include "support/registry.h"
#include "support/runtime.h"
#include "support/shell_binding.h"
#include "support/strings.h"
#include "tests/win32/test_files.h"

namespace installtest {

using testfiles::Bytes;
using testfiles::Exists;
using testfiles::HostPath;
using testfiles::KeyExists;
using testfiles::ReadBytes;
using testfiles::ReadText;
using testfiles::RemoveTree;
using testfiles::WriteBytes;
using testfiles::WriteText;

inline std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Creates path and every missing folder above it.
inline bool MakeFolders(const std::string& path)
{
    for (size_t at = path.find('\\', 3); at != std::string::npos; at = path.find('\\', at + 1))
        CreateDirectoryA(path.substr(0, at).c_str(), nullptr);
    CreateDirectoryA(path.c_str(), nullptr);
    return (GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_DIRECTORY) != 0 && Exists(path);
}

// The temporary files this program names ("MRL*.tmp") directly in folder.
inline std::set<std::string> TemporaryFiles(const std::string& folder)
{
    std::set<std::string> names;
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA((folder + "\\MRL*.tmp").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do names.insert(found.cFileName);
    while (FindNextFileA(search, &found));
    FindClose(search);
    return names;
}

// Every file and folder below root, as paths relative to it; folders end in '\'.
inline std::set<std::string> ListTree(const std::string& root, const std::string& prefix = "")
{
    std::set<std::string> out;
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA((root + "\\" + prefix + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return out;
    do {
        const std::string name = found.cFileName;
        if (name == "." || name == "..") continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            out.insert(prefix + name + "\\");
            for (const std::string& inner : ListTree(root, prefix + name + "\\")) out.insert(inner);
        } else {
            out.insert(prefix + name);
        }
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return out;
}

// An installer's bytes in memory behind a PackageSource.
struct BytesSource {
    const Bytes* bytes;
    unsigned long long position;

    static bool GetSize(void* context, unsigned long long* size)
    {
        *size = static_cast<BytesSource*>(context)->bytes->size();
        return true;
    }
    static bool Seek(void* context, unsigned long long offset)
    {
        static_cast<BytesSource*>(context)->position = offset;
        return true;
    }
    static bool Read(void* context, void* buffer, unsigned count, unsigned* done)
    {
        BytesSource& self = *static_cast<BytesSource*>(context);
        const unsigned long long size = self.bytes->size();
        const unsigned long long left = self.position < size ? size - self.position : 0;
        *done = count < left ? count : static_cast<unsigned>(left);
        std::memcpy(buffer, self.bytes->data() + self.position, *done);
        self.position += *done;
        return true;
    }
    PackageSource Source() { return PackageSource{this, GetSize, Seek, Read}; }
};

// The package offset of an installer's bytes.
inline unsigned PackageOffsetOf(const Bytes& bytes) { return ReadLe16(bytes.data() + kPackageOffsetField); }

// A copy of an installer changed by patch (which gets the bytes and the
// file-data area over them; offsets in the area are from the package
// offset), with its integrity sum made right again, so that it loads like
// an intact one. Returns the copy's path.
inline std::string PatchedInstaller(const std::string& installer, const std::string& copyPath,
                                    const std::function<void(Bytes&, const FileDataArea&)>& patch)
{
    Bytes bytes = ReadBytes(installer);
    if (bytes.size() < kDosHeaderSize) return "";
    const unsigned packageOffset = PackageOffsetOf(bytes);
    PackageHeader header = {ReadLe32(bytes.data() + packageOffset), ReadLe32(bytes.data() + packageOffset + 4), 0};
    const Bytes original = bytes;
    BytesSource source = {&original, 0};
    PackageReader reader;
    FileDataArea area;
    const bool opened = OpenPackageReader(&reader, source.Source(), original.size(), packageOffset) &&
                        OpenFileDataArea(&reader, header, &area);
    if (opened) patch(bytes, area);
    ClosePackageReader(&reader);
    if (!opened) return "";
    const unsigned sum = static_cast<unsigned>(adler32(1, bytes.data() + kSumStart,
                                                       static_cast<unsigned>(bytes.size() - kSumStart)));
    for (int i = 0; i < 4; ++i) bytes[kChecksumField + i] = static_cast<unsigned char>(sum >> (8 * i));
    return WriteBytes(copyPath, bytes) ? copyPath : "";
}

// The entry named name (the first one) in an area. Its offsets stay true
// after the walk; its name does not.
inline bool FindEntry(const FileDataArea& area, const char* name, FileEntryRecord* found)
{
    struct Search {
        const char* name;
        FileEntryRecord* found;
        bool hit;
    } search = {name, found, false};
    FileDataVisitor visitor = {&search, [](void*, const FileGroupRecord&) { return true; },
                               [](void* context, const FileGroupRecord&, const FileEntryRecord& entry) {
                                   Search* const s = static_cast<Search*>(context);
                                   if (lstrcmpA(entry.name, s->name) != 0) return true;
                                   *s->found = entry;
                                   s->hit = true;
                                   return false;
                               }};
    WalkFileData(area, visitor);
    return search.hit;
}

// The entry named name (the first one) in an installer's bytes.
inline bool FindInstallerEntry(const Bytes& bytes, const char* name, FileEntryRecord* found)
{
    if (bytes.size() < kDosHeaderSize) return false;
    const unsigned packageOffset = PackageOffsetOf(bytes);
    if (packageOffset + 8 > bytes.size()) return false;
    const PackageHeader header = {ReadLe32(bytes.data() + packageOffset),
                                  ReadLe32(bytes.data() + packageOffset + 4), 0};
    BytesSource source = {&bytes, 0};
    PackageReader reader;
    FileDataArea area;
    const bool hit = OpenPackageReader(&reader, source.Source(), bytes.size(), packageOffset) &&
                     OpenFileDataArea(&reader, header, &area) && FindEntry(area, name, found);
    ClosePackageReader(&reader);
    return hit;
}

// One line of a log: kind and decoded fields, as the uninstaller reads it.
struct LogEntry {
    char kind;
    std::vector<std::string> fields;
};

// Reads a log file: the header's four lines and the entries. Every line must
// end with a line feed alone.
struct LogFile {
    bool found = false;
    bool lineFeedsOnly = false;
    std::vector<std::string> header;
    std::vector<LogEntry> entries;

    // The first field of every entry of kind.
    std::vector<std::string> Paths(char kind) const
    {
        std::vector<std::string> out;
        for (const LogEntry& entry : entries)
            if (entry.kind == kind) out.push_back(entry.fields.empty() ? "" : entry.fields[0]);
        return out;
    }
    bool Has(char kind, const std::string& path) const
    {
        for (const std::string& p : Paths(kind))
            if (lstrcmpiA(p.c_str(), path.c_str()) == 0) return true;
        return false;
    }
};

inline LogFile ReadLog(const std::string& path)
{
    LogFile log;
    if (!Exists(path)) return log;
    log.found = true;
    const std::string text = ReadText(path);
    log.lineFeedsOnly = text.find('\r') == std::string::npos && !text.empty() && text.back() == '\n';
    size_t start = 0;
    int line = 0;
    for (size_t end = text.find('\n'); end != std::string::npos; start = end + 1, end = text.find('\n', start)) {
        const std::string content = text.substr(start, end - start);
        if (line++ < kLogHeaderLines) {
            log.header.push_back(content);
            continue;
        }
        LogEntry entry;
        entry.kind = content.empty() ? '?' : content[0];
        if (content.size() > 2) {
            SplitLogEntry(content.c_str() + 2);
            int last = kFieldCount - 1;
            while (last > 0 && !*fieldList.Get(last)) --last;
            for (int i = 0; i <= last; ++i) entry.fields.push_back(fieldList.Get(i));
        }
        log.entries.push_back(entry);
    }
    return log;
}

// Answers the message boxes of this process, one rule per expected question.
class QuestionAnswerer {
public:
    struct Rule {
        std::string textPart;              // the box's text contains this
        int button;                        // IDYES, IDNO, IDOK, IDCANCEL
        std::function<void()> before;      // runs before the button is pressed
        int times;                         // how many boxes it answers; -1 any number
    };

    QuestionAnswerer() : thread_([this] { Run(); }) {}
    ~QuestionAnswerer() { Stop(); }

    void Answer(const std::string& textPart, int button, int times = -1,
                std::function<void()> before = nullptr)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        rules_.push_back({textPart, button, before, times});
    }
    void Stop()
    {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    // The texts of the boxes shown, in order.
    std::vector<std::string> Seen()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return seen_;
    }
    // Boxes no rule answered (pressed No or Cancel to end the installation).
    std::vector<std::string> Unexpected()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return unexpected_;
    }
    int Count(const std::string& textPart)
    {
        int count = 0;
        for (const std::string& text : Seen())
            if (text.find(textPart) != std::string::npos) ++count;
        return count;
    }

private:
    void Run()
    {
        driver::WindowQuery query;
        query.className = "#32770";
        query.processId = GetCurrentProcessId();
        std::set<HWND> answered;
        while (!stop_) {
            const HWND box = driver::FindWindowMatching(query);
            if (!box || answered.count(box)) {
                Sleep(20);
                if (box && !IsWindow(box)) answered.erase(box);
                continue;
            }
            Sleep(50); // let the box finish its initialisation
            const std::string text = driver::MessageBoxText(box);
            int button = IDNO;
            std::function<void()> before;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                seen_.push_back(text);
                bool matched = false;
                for (Rule& rule : rules_) {
                    if (rule.times == 0 || text.find(rule.textPart) == std::string::npos) continue;
                    button = rule.button;
                    before = rule.before;
                    if (rule.times > 0) --rule.times;
                    matched = true;
                    break;
                }
                if (!matched) {
                    unexpected_.push_back(text);
                    // No on a Yes/No box, Cancel on an OK/Cancel box: stop.
                    button = driver::FindButtonId(box, "&No") >= 0 ? IDNO : IDCANCEL;
                }
            }
            if (before) before();
            driver::PressButton(box, button);
            answered.insert(box);
            driver::WaitUntilGone(box, 5000);
        }
    }

    std::mutex mutex_;
    std::vector<Rule> rules_;
    std::vector<std::string> seen_;
    std::vector<std::string> unexpected_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// What the frame was told.
struct FrameReport {
    int completed = 0; // WM_COMMAND 1011
    int aborted = 0;   // FM_INSTALLABORTED
};

inline FrameReport& Report()
{
    static FrameReport report;
    return report;
}

inline LRESULT CALLBACK TestFrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COMMAND && wParam == kInstallCompletedCommand) ++Report().completed;
    if (message == FM_INSTALLABORTED) ++Report().aborted;
    return DefWindowProcA(window, message, wParam, lParam);
}

// The stub the installers were made with, loaded as data: the resources the
// program takes from its own module (the uninstall icon).
inline HMODULE StubModule()
{
    static const HMODULE stub =
        LoadLibraryExA(HostPath(Env("MARLIN_STUB")).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    return stub;
}

inline unsigned UserLanguage() { return 9; }

class InstallTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fieldList.Create(kFieldCount));
        ASSERT_TRUE(InitSetupState());
        ASSERT_TRUE(InitRunState());
        ASSERT_TRUE(BindShell32());
        ASSERT_TRUE(ResolveAllFolders(&setup.folderPaths));
        scriptHost.readRegistryText = ReadRegistryText;
        scriptHost.userLanguageId = UserLanguage;
        run.instance = StubModule();
        ASSERT_NE(run.instance, nullptr) << "MARLIN_STUB: " << Env("MARLIN_STUB");
        run.workerGateEvent = CreateEventA(nullptr, TRUE, TRUE, nullptr);
        run.installDoneEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        run.tempDir = TempFolder();
        ImpersonateSelf(SecurityImpersonation);
        HANDLE token = nullptr;
        if (OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token)) run.threadToken = token;
        RevertToSelf();
        Report() = FrameReport();
        CreateWindows();
        target = std::string(run.tempDir) + "\\marlin install " +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name() + "\\Acme, Inc";
        RemoveTree(Parent(target));
    }

    void TearDown() override
    {
        if (frame) DestroyWindow(frame);
        FreeMemory(TakeRollbackJournal());
        DestroyUninstallLog(&installLog);
        if (run.selfFile) CloseHandle(run.selfFile);
        CloseHandle(run.workerGateEvent);
        CloseHandle(run.installDoneEvent);
        if (run.threadToken) CloseHandle(run.threadToken);
        FreeMemory(run.tempDir);
        FreeMemory(run.modulePath);
        run.pendingReplacementFiles.Destroy();
        run.restartDeleteList.Destroy();
        run.leftoverFolders.Destroy();
        ZeroBytes(&run, sizeof run);
        ReleaseSetupState();
        fieldList.Destroy();
        ReleaseShell32();
        const std::string key = UninstallKey();
        DeleteRegistryKey(HKEY_LOCAL_MACHINE, key.c_str(), true);
    }

    static std::string Parent(const std::string& path) { return path.substr(0, path.rfind('\\')); }

    // Loads the installer as the stub loads itself and aims %INSTALLPATH% at
    // folder. share: what others may do with the file meanwhile.
    void LoadInstaller(const std::string& installerPath, const std::string& folder,
                       DWORD share = FILE_SHARE_READ)
    {
        HANDLE file = CreateFileA(installerPath.c_str(), GENERIC_READ, share, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE) << installerPath;
        run.selfFile = file;
        run.modulePath = DuplicateText(installerPath.c_str());
        unsigned char header[kDosHeaderSize];
        DWORD done = 0;
        ReadFile(file, header, sizeof header, &done, nullptr);
        ASSERT_EQ(LoadPackage(FilePackageSource(&file), header), PACKAGE_LOADED);
        ASSERT_TRUE(SetVariable("%INSTALLPATH%", folder.c_str()));
    }
    void LoadEngineInstaller() { LoadInstaller(HostPath(Env("MARLIN_ENGINE_INSTALLER")), target); }

    // Runs the install thread to its end, pumping this thread's messages (the
    // frame's reports, and what the message boxes send to their owner).
    // beforeEachItem, when given, sees every new current-item text.
    void RunInstallThread()
    {
        DWORD id = 0;
        const HANDLE thread = CreateThread(nullptr, 0, InstallThreadProc, page, 0, &id);
        ASSERT_NE(thread, nullptr);
        threadId = id;
        const DWORD start = GetTickCount();
        for (;;) {
            const DWORD waited = MsgWaitForMultipleObjects(1, &thread, FALSE, 200, QS_ALLINPUT);
            MSG message;
            while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
            if (waited == WAIT_OBJECT_0) break;
            if (GetTickCount() - start > 120000) {
                ADD_FAILURE() << "the install thread did not end within 120 s";
                TerminateThread(thread, 1);
                break;
            }
        }
        CloseHandle(thread);
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
    }

    std::string UninstallKey() const
    {
        return std::string("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\") +
               (setup.productName ? setup.productName : "MarlinEngineTest");
    }

    std::string Payload(const std::string& relative) const
    {
        return HostPath(Env("MARLIN_INSTALL_PAYLOAD") + "/" + relative);
    }

    bool InstallDone() const { return WaitForSingleObject(run.installDoneEvent, 0) == WAIT_OBJECT_0; }

    // A file held open the way a running program holds its own: no sharing.
    static HANDLE HoldOpen(const std::string& path)
    {
        return CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    }

    // An older top.txt ("old") in the target, held open as by HoldOpen: the
    // file in use of the questions about it. INVALID_HANDLE_VALUE when it
    // could not be made.
    HANDLE HoldOlderTop() const
    {
        if (!MakeFolders(target) || !WriteText(target + "\\top.txt", "old")) return INVALID_HANDLE_VALUE;
        return HoldOpen(target + "\\top.txt");
    }

    std::string target;  // %INSTALLPATH%, below a folder of the test's own
    HWND frame = nullptr;
    HWND page = nullptr;
    DWORD threadId = 0;

private:
    void CreateWindows()
    {
        InitCommonControls();
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = TestFrameProc;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = "MarlinInstallTestFrame";
        RegisterClassA(&windowClass);
        frame = CreateWindowExA(0, "MarlinInstallTestFrame", "frame", WS_OVERLAPPEDWINDOW, 0, 0, 400,
                                300, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(frame, nullptr) << "no display? run under scripts/xvfb-run.sh";
        page = CreateWindowExA(0, "STATIC", "", WS_CHILD, 0, 0, 400, 300, frame, nullptr, nullptr, nullptr);
        CreateWindowExA(0, "STATIC", "", WS_CHILD, 0, 0, 300, 20, page, reinterpret_cast<HMENU>(1004),
                        nullptr, nullptr);
        CreateWindowExA(0, "STATIC", "", WS_CHILD, 0, 30, 300, 20, page, reinterpret_cast<HMENU>(1005),
                        nullptr, nullptr);
        CreateWindowExA(0, PROGRESS_CLASSA, "", WS_CHILD, 0, 60, 300, 20, page,
                        reinterpret_cast<HMENU>(1023), nullptr, nullptr);
    }
};

} // namespace installtest
