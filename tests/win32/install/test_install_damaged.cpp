// Packages that are not what the build tool writes: data that does not
// inflate to the file's size, and entry names that would leave their folder.
// And the end steps' own failures: an old uninstaller in use is kept whole.
#include "install_fixture.h"

#include <commctrl.h>

namespace installtest {
namespace {

const char kWriteError[] = "Error writing a file";
const char kFileError[] = "Error creating a file";

// Installers damaged in ways the start-up check cannot see (their sums are
// made right again): the installation meets the damage, asks its one
// question, and goes on to its end as a failure.
class DamagedInstallTest : public InstallTest {
protected:
    // Runs the install thread over the damaged copy loaded before, answering
    // Yes to the one question that holds question; the copy is then deleted.
    void RunAnsweringYesOnce(const std::string& damaged, const char* question)
    {
        QuestionAnswerer answerer;
        answerer.Answer(question, IDYES, 1);
        RunInstallThread();
        answerer.Stop();
        DeleteFileA(damaged.c_str());
        EXPECT_EQ(answerer.Count(question), 1);
        EXPECT_TRUE(answerer.Unexpected().empty());
        ASSERT_EQ(Report().completed, 1);
        EXPECT_FALSE(setup.installSucceeded);
    }
};

// The engine installer with damage in the middle of deep.txt's stream.
std::string DamagedDeepInstaller()
{
    return PatchedInstaller(
        HostPath(Env("MARLIN_ENGINE_INSTALLER")), std::string(run.tempDir) + "\\marlin-damaged-data.exe",
        [](Bytes& bytes, const FileDataArea& area) {
            FileEntryRecord entry;
            ASSERT_TRUE(FindEntry(area, "deep.txt", &entry));
            ASSERT_TRUE(entry.IsCompressed());
            const size_t at = PackageOffsetOf(bytes) + entry.dataOffset + entry.dataLength / 2;
            for (size_t i = 0; i < 16; ++i) bytes[at + i] ^= 0x5A;
        });
}

TEST_F(DamagedInstallTest, DataThatDoesNotInflateToTheFileIsAFailedWriteAndNoFile)
{
    const std::string damaged = DamagedDeepInstaller();
    ASSERT_FALSE(damaged.empty());
    LoadInstaller(damaged, target);
    ASSERT_NO_FATAL_FAILURE(RunAnsweringYesOnce(damaged, kWriteError));
    // No file of garbage: the new target is gone and not logged.
    EXPECT_FALSE(Exists(target + "\\nested\\level1\\level2\\deep.txt"));
    const LogFile log = ReadLog(target + "\\uninstall.log");
    EXPECT_FALSE(log.Has('b', target + "\\nested\\level1\\level2\\deep.txt"));
    EXPECT_TRUE(ReadBytes(target + "\\nested\\level1\\one.txt") == ReadBytes(Payload("nested\\level1\\one.txt")));
}

// The existing file is cut by the failed write, but keeps what marked it.
TEST_F(DamagedInstallTest, FailedWriteOverAnExistingFileGivesItsAttributesBack)
{
    const std::string damaged = DamagedDeepInstaller();
    ASSERT_FALSE(damaged.empty());
    LoadInstaller(damaged, target);
    const std::string deep = target + "\\nested\\level1\\level2\\deep.txt";
    ASSERT_TRUE(MakeFolders(Parent(deep)));
    ASSERT_TRUE(WriteText(deep, "an older copy"));
    const DWORD marks = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    ASSERT_TRUE(SetFileAttributesA(deep.c_str(), marks));
    ASSERT_NO_FATAL_FAILURE(RunAnsweringYesOnce(damaged, kWriteError));
    EXPECT_EQ(GetFileAttributesA(deep.c_str()) & marks, marks);
    SetFileAttributesA(deep.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// "top.txt" renamed in the package to a name of the same length that climbs
// out of the installation folder.
TEST_F(DamagedInstallTest, EntryNameThatWouldLeaveItsFolderIsRefused)
{
    const std::string damaged = PatchedInstaller(
        HostPath(Env("MARLIN_ENGINE_INSTALLER")), std::string(run.tempDir) + "\\marlin-escaping-name.exe",
        [](Bytes& bytes, const FileDataArea& area) {
            FileEntryRecord entry;
            ASSERT_TRUE(FindEntry(area, "top.txt", &entry));
            // The entry begins with its name.
            const size_t at = PackageOffsetOf(bytes) + entry.offset;
            const char escaping[] = "..\\e.tx";
            for (size_t i = 0; i < 7; ++i) bytes[at + i] = static_cast<unsigned char>(escaping[i]);
        });
    ASSERT_FALSE(damaged.empty());
    LoadInstaller(damaged, target);
    ASSERT_NO_FATAL_FAILURE(RunAnsweringYesOnce(damaged, kFileError));
    EXPECT_FALSE(Exists(Parent(target) + "\\e.tx"));
    EXPECT_FALSE(Exists(target + "\\e.tx"));
    EXPECT_TRUE(ReadBytes(target + "\\a, b.txt") == ReadBytes(Payload("a, b.txt")));
}

TEST_F(InstallTest, OldUninstallerInUseIsKeptWholeAndTheRunReportsIt)
{
    LoadEngineInstaller();
    ASSERT_TRUE(MakeFolders(target));
    ASSERT_TRUE(WriteText(target + "\\uninstall.exe", "the old uninstaller"));
    const HANDLE holder = HoldOpen(target + "\\uninstall.exe");
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    QuestionAnswerer answerer;
    RunInstallThread();
    answerer.Stop();
    CloseHandle(holder);
    ASSERT_EQ(Report().completed, 1);
    EXPECT_FALSE(setup.installSucceeded);
    EXPECT_EQ(ReadText(target + "\\uninstall.exe"), "the old uninstaller");
    EXPECT_TRUE(TemporaryFiles(target).empty());
    // The log went in place all the same.
    EXPECT_TRUE(ReadLog(target + "\\uninstall.log").found);
}

TEST_F(InstallTest, ProgressEndsAtTheFullBar)
{
    LoadEngineInstaller();
    QuestionAnswerer answerer;
    RunInstallThread();
    answerer.Stop();
    ASSERT_EQ(Report().completed, 1);
    EXPECT_EQ(SendMessageA(GetDlgItem(page, 1023), PBM_GETPOS, 0, 0), 100);
    EXPECT_EQ(GetWindowTextLengthA(GetDlgItem(page, 1005)), 0);
}

} // namespace
} // namespace installtest
