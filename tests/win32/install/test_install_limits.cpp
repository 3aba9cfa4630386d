// Installers up to the format's limit, and failures that must end neither
// as success nor as a silent close: the installer's own file that cannot be
// read (from the start, or cut short while installing), an installer beyond
// 4 GiB, a rollback journal that cannot be made, and replacements at
// restart that cannot be carried out.
#include "install_fixture.h"

#include <sddl.h>

#include "ui/dialog_helpers.h"

namespace installtest {
namespace {

const char kReadError[] = "Error reading a file";
const char kInUse[] = "currently in use";
const char kTemporaryError[] = "Error creating temporary file";
const char kFileError[] = "Error creating a file";
const char kJournalError[] = "Setup cannot create its temporary files";
const char kSessionManager[] = "System\\CurrentControlSet\\Control\\Session Manager";

std::string LargeInstaller() { return HostPath(Env("MARLIN_LARGE_INSTALLER")); }

// The first line of the system's text for an error.
std::string SystemLine(DWORD error)
{
    const std::string text = SystemErrorText(error);
    return text.substr(0, text.find_first_of("\r\n"));
}

unsigned long long SizeOf(const std::string& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return 0;
    return static_cast<unsigned long long>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
}

// While it lives, the system refuses delayed moves, as it does to a user
// without administrator rights: the key that records them denies every
// access. The handle opened before keeps the right to give the old rights back.
class DelayedMovesRefused {
public:
    DelayedMovesRefused()
    {
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSessionManager, 0, READ_CONTROL | WRITE_DAC, &key_) != 0) return;
        DWORD size = sizeof saved_;
        PSECURITY_DESCRIPTOR deny = nullptr;
        active_ = RegGetKeySecurity(key_, DACL_SECURITY_INFORMATION, saved_, &size) == 0 &&
                  ConvertStringSecurityDescriptorToSecurityDescriptorA("D:(D;;KA;;;WD)(A;;KA;;;WD)",
                                                                       SDDL_REVISION_1, &deny, nullptr) &&
                  RegSetKeySecurity(key_, DACL_SECURITY_INFORMATION, deny) == 0;
        if (deny) LocalFree(deny);
    }
    ~DelayedMovesRefused()
    {
        if (active_) RegSetKeySecurity(key_, DACL_SECURITY_INFORMATION, saved_);
        if (key_) RegCloseKey(key_);
    }
    bool Active() const { return active_; }

private:
    HKEY key_ = nullptr;
    alignas(8) unsigned char saved_[4096];
    bool active_ = false;
};

// The text of "wininit.ini" in the Windows folder, "" when there is none.
std::string RenameList()
{
    char folder[MAX_PATH];
    GetWindowsDirectoryA(folder, MAX_PATH);
    const std::string path = std::string(folder) + "\\wininit.ini";
    return Exists(path) ? ReadText(path) : "";
}

// The names of the values under the run-once key.
std::set<std::string> RunOnceValues()
{
    std::set<std::string> names;
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce", 0,
                      KEY_READ, &key) != 0)
        return names;
    char name[1024];
    for (DWORD i = 0;; ++i) {
        DWORD length = sizeof name;
        if (RegEnumValueA(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != 0) break;
        names.insert(name);
    }
    RegCloseKey(key);
    return names;
}

// After the one expected message: the installation ended without
// completing, its folder (from the target's parent on) was never made, and
// no journal is left.
void ExpectStoppedBeforeAnything(QuestionAnswerer& answerer, const std::string& targetParent)
{
    EXPECT_TRUE(answerer.Unexpected().empty());
    EXPECT_EQ(Report().completed, 0);
    EXPECT_EQ(Report().aborted, 1);
    EXPECT_FALSE(setup.installSucceeded);
    EXPECT_FALSE(Exists(targetParent));
    EXPECT_EQ(RollbackJournalPath(), nullptr);
}

TEST_F(InstallTest, InstallerThatCannotBeReadIsReportedAndNothingIsInstalled)
{
    const std::string installer = LargeInstaller();
    ASSERT_NO_FATAL_FAILURE(LoadInstaller(installer, target));
    // The installer's own handle can no longer read, as when its network drive went away.
    CloseHandle(run.selfFile);
    run.selfFile = CreateFileA(installer.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(run.selfFile, INVALID_HANDLE_VALUE);
    QuestionAnswerer answerer;
    answerer.Answer(kReadError, IDOK, 1);
    RunInstallThread();
    answerer.Stop();
    EXPECT_EQ(answerer.Count(kReadError), 1);
    EXPECT_EQ(answerer.Count(installer), 1) << "the message names the installer";
    ExpectStoppedBeforeAnything(answerer, Parent(target));
}

// The file data is larger than the window the installer reads it through:
// while the question about the file in use is open, the installer loses
// its end, and the next read of big.bin comes short.
TEST_F(InstallTest, InstallerCutShortWhileInstallingIsReportedAndRolledBack)
{
    const std::string copy = std::string(run.tempDir) + "\\marlin-cut-short.exe";
    ASSERT_TRUE(CopyFileA(LargeInstaller().c_str(), copy.c_str(), FALSE));
    FileEntryRecord big;
    ASSERT_TRUE(FindInstallerEntry(ReadBytes(copy), "big.bin", &big));
    ASSERT_GT(big.dataLength, kPackageWindow + 200000);
    const unsigned long long cut = PackageOffsetOf(ReadBytes(copy)) + big.dataOffset + kPackageWindow + 100000;
    ASSERT_NO_FATAL_FAILURE(LoadInstaller(copy, target, FILE_SHARE_READ | FILE_SHARE_WRITE));
    const HANDLE holder = HoldOlderTop();
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    bool cutShort = false;
    QuestionAnswerer answerer;
    answerer.Answer(kInUse, IDNO, 1, [&] {
        const HANDLE file = CreateFileA(copy.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        nullptr, OPEN_EXISTING, 0, nullptr);
        LONG high = static_cast<LONG>(cut >> 32);
        cutShort = file != INVALID_HANDLE_VALUE &&
                   SetFilePointer(file, static_cast<LONG>(cut), &high, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
                   SetEndOfFile(file);
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    });
    answerer.Answer(kReadError, IDOK, 1);
    RunInstallThread();
    answerer.Stop();
    CloseHandle(holder);
    EXPECT_TRUE(cutShort);
    EXPECT_EQ(answerer.Count(kReadError), 1);
    EXPECT_TRUE(answerer.Unexpected().empty());
    EXPECT_EQ(Report().completed, 0);
    EXPECT_EQ(Report().aborted, 1);
    EXPECT_FALSE(setup.installSucceeded);
    // Rolled back: the file in use keeps its bytes; its temporary file and
    // what was written of big.bin are gone.
    EXPECT_EQ(ReadText(target + "\\top.txt"), "old");
    EXPECT_EQ(ListTree(target), std::set<std::string>{"top.txt"});
    EXPECT_EQ(run.pendingReplacementFiles.Count(), 0);
    DeleteFileA(copy.c_str());
}

// An installer of more than 4 GiB (sparse: the zeros cost no disk) whose
// last group and script lie past 4 GiB: the start-up check reads it all,
// and the file after the hole is read from where it lies.
TEST_F(InstallTest, InstallerBeyondFourGigabytesLoadsAndInstallsWhatLiesPastIt)
{
    const std::string installer = HostPath(Env("MARLIN_HUGE_INSTALLER"));
    ASSERT_GT(SizeOf(installer), 0x100000000ull) << installer;
    ASSERT_TRUE(MakeFolders(target));
    // Kept ("never"), so the 4 GiB of its data are never read.
    ASSERT_TRUE(WriteText(target + "\\zeros.bin", "kept"));
    ASSERT_NO_FATAL_FAILURE(LoadInstaller(installer, target));
    EXPECT_EQ(setup.packageHeader.scriptOffset, 0xFFFFFFF0u);
    QuestionAnswerer answerer;
    RunInstallThread();
    answerer.Stop();
    EXPECT_TRUE(answerer.Seen().empty()) << answerer.Seen()[0];
    ASSERT_EQ(Report().completed, 1);
    EXPECT_TRUE(setup.installSucceeded);
    EXPECT_EQ(ReadText(target + "\\zeros.bin"), "kept");
    EXPECT_TRUE(ReadBytes(target + "\\after.txt") == ReadBytes(Payload("after.txt")));
}

TEST_F(InstallTest, JournalThatCannotBeCreatedStopsTheInstallationBeforeItStarts)
{
    LoadEngineInstaller();
    // The temporary folder is gone (the start-up check lets the user go on without it).
    const std::string missing = std::string(run.tempDir) + "\\marlin no such folder";
    FreeMemory(run.tempDir);
    run.tempDir = DuplicateText(missing.c_str());
    QuestionAnswerer answerer;
    answerer.Answer(kJournalError, IDOK, 1);
    RunInstallThread();
    answerer.Stop();
    EXPECT_EQ(answerer.Count(kJournalError), 1);
    EXPECT_EQ(answerer.Count(missing), 1) << "the message names the folder";
    ExpectStoppedBeforeAnything(answerer, Parent(target));
}

TEST_F(InstallTest, ReplacementTheSystemRefusesIsAnErrorAndLeavesNoTemporaryFile)
{
    LoadEngineInstaller();
    const HANDLE holder = HoldOlderTop();
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    const std::string renameList = RenameList();
    const std::set<std::string> runOnce = RunOnceValues();
    QuestionAnswerer answerer;
    answerer.Answer(kInUse, IDNO, 1);
    {
        DelayedMovesRefused refused;
        ASSERT_TRUE(refused.Active());
        RunInstallThread();
    }
    answerer.Stop();
    CloseHandle(holder);
    EXPECT_TRUE(answerer.Unexpected().empty());
    ASSERT_EQ(Report().completed, 1);
    EXPECT_FALSE(setup.installSucceeded);
    EXPECT_EQ(ReadText(target + "\\top.txt"), "old");
    EXPECT_TRUE(TemporaryFiles(target).empty());
    // Nothing waits for a restart that would not replace anything...
    EXPECT_FALSE(run.restartForFiles);
    EXPECT_FALSE(setup.restartRequired);
    // ...nor went to the mechanisms such a system does not carry out.
    EXPECT_EQ(RenameList(), renameList);
    EXPECT_EQ(RunOnceValues(), runOnce);
    // The rest was installed.
    EXPECT_TRUE(ReadBytes(target + "\\a, b.txt") == ReadBytes(Payload("a, b.txt")));
}

// Drive N: of the prefix is a tmpfs with a handful of inodes
// (run_install_tests.sh): once they are used up, no new file can be made on
// it, so the temporary file for a file in use can only go to the temporary
// folder on drive C:, from where no move at restart can reach N:.
class FullFolderTest : public InstallTest {
protected:
    void SetUp() override
    {
        InstallTest::SetUp();
        drive = Env("MARLIN_NO_INODES_DRIVE");
        if (drive.empty()) GTEST_SKIP() << "no such drive: run_install_tests.sh could not mount a tmpfs";
        target = drive + "\\app";
        RemoveTree(target);
    }
    void TearDown() override
    {
        if (!drive.empty()) {
            RemoveTree(target);
            for (const std::string& name : fillers) DeleteFileA(name.c_str());
        }
        InstallTest::TearDown();
    }
    std::string drive;
    std::vector<std::string> fillers;
};

TEST_F(FullFolderTest, TemporaryFileOnAnotherVolumeIsNotHandedToADelayedMove)
{
    ASSERT_TRUE(MakeFolders(target));
    ASSERT_TRUE(WriteText(target + "\\top.txt", "old"));
    for (int i = 0; i < 1000; ++i) {
        const std::string filler = drive + "\\filler" + std::to_string(i);
        if (!WriteText(filler, "")) break;
        fillers.push_back(filler);
    }
    ASSERT_LT(fillers.size(), 1000u) << "the drive does not fill up";
    ASSERT_NO_FATAL_FAILURE(LoadInstaller(LargeInstaller(), target));
    const std::set<std::string> temporaryBefore = TemporaryFiles(run.tempDir);
    const HANDLE holder = HoldOpen(target + "\\top.txt");
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    QuestionAnswerer answerer;
    answerer.Answer(kInUse, IDNO, 1);
    answerer.Answer(kTemporaryError, IDYES, 1);
    answerer.Answer(kFileError, IDYES, 1); // big.bin: no room for a new file either
    RunInstallThread();
    answerer.Stop();
    CloseHandle(holder);
    EXPECT_EQ(answerer.Count(kTemporaryError), 1);
    EXPECT_EQ(answerer.Count(SystemLine(ERROR_NOT_SAME_DEVICE)), 1) << "the reason is the other volume";
    EXPECT_TRUE(answerer.Unexpected().empty());
    ASSERT_EQ(Report().completed, 1);
    EXPECT_FALSE(setup.installSucceeded);
    EXPECT_EQ(run.pendingReplacementFiles.Count(), 0);
    EXPECT_FALSE(run.restartForFiles);
    EXPECT_EQ(TemporaryFiles(run.tempDir), temporaryBefore);
    EXPECT_EQ(ReadText(target + "\\top.txt"), "old");
}

} // namespace
} // namespace installtest
