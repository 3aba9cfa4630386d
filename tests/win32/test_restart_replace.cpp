// Replace-on-restart and shared-file counts against the test prefix. A
// restart is simulated with "wineboot -r", which carries out the delayed
// moves and the rename list as a system start does.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "change_test_support.h"
#include "engine/restart_replace.h"
#include "engine/shared_count.h"

namespace {

using changetest::Exists;
using changetest::FreshTempFolder;
using changetest::ReadText;
using changetest::RemoveTree;
using changetest::WindowsFolder;
using changetest::WriteText;

const char kRunOnceKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
const char kSessionKey[] = "System\\CurrentControlSet\\Control\\Session Manager";

// Runs "wineboot -r" and waits for it.
bool SimulateRestart()
{
    // CreateProcessA takes a writable command-line buffer, so the command is held in a local array
    // rather than passed as a string literal.
    char command[] = "wineboot.exe -r";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    if (!CreateProcessA(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return false;
    // Only the process handle is needed for the wait, so the thread handle is closed at once.
    CloseHandle(process.hThread);
    // Waits at most 60 seconds; on a timeout the result is false, so a caller that asserts on it
    // stops before checking files the restart may not have touched yet.
    const bool ended = WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0;
    CloseHandle(process.hProcess);
    return ended;
}

// Returns the 8.3 short form of a path, for comparing against what the rename list writes. If the
// call fails (length 0) or the buffer is too small (length at least MAX_PATH), the long path is
// returned unchanged.
std::string ShortPath(const std::string& path)
{
    char buffer[MAX_PATH];
    const DWORD length = GetShortPathNameA(path.c_str(), buffer, MAX_PATH);
    return length && length < MAX_PATH ? buffer : path;
}

class RestartReplaceTest : public ::testing::Test {
protected:
    // Any wininit.ini or wininit.bak left in the Windows folder is removed first, so the
    // rename-list test starts from known text and the check that no wininit.ini exists is
    // meaningful.
    void SetUp() override
    {
        folder = FreshTempFolder("marlin-restart");
        wininit = WindowsFolder() + "\\wininit.ini";
        DeleteFileA(wininit.c_str());
        DeleteFileA((WindowsFolder() + "\\wininit.bak").c_str());
    }
    void TearDown() override
    {
        RemoveTree(folder);
        DeleteFileA(wininit.c_str());
        DeleteFileA((WindowsFolder() + "\\wininit.bak").c_str());
    }
    std::string folder, wininit;
};

TEST_F(RestartReplaceTest, DelayedMoveIsCarriedOutAtTheNextStart)
{
    const std::string source = folder + "\\MRL1.tmp";
    const std::string target = folder + "\\library.dll";
    const std::string doomed = folder + "\\old.dll";
    ASSERT_TRUE(WriteText(source, "new contents"));
    ASSERT_TRUE(WriteText(target, "old contents"));
    ASSERT_TRUE(WriteText(doomed, "to delete"));

    EXPECT_TRUE(ScheduleAtRestart(source.c_str(), target.c_str()));
    // A null target schedules a deletion; after the restart the file named by doomed is expected
    // to be gone.
    EXPECT_TRUE(ScheduleAtRestart(doomed.c_str(), nullptr));
    // Nothing happens before the restart, and the fall-backs stay untouched.
    EXPECT_EQ(ReadText(target), "old contents");
    // Scheduling at restart must not also write the rename list or a RunOnce entry;
    // ERROR_FILE_NOT_FOUND below means no value named by the source path exists.
    EXPECT_FALSE(Exists(wininit));
    EXPECT_EQ(RegGetValueA(HKEY_LOCAL_MACHINE, kRunOnceKey, source.c_str(), RRF_RT_ANY, nullptr,
                           nullptr, nullptr),
              ERROR_FILE_NOT_FOUND);

    ASSERT_TRUE(SimulateRestart());
    EXPECT_EQ(ReadText(target), "new contents");
    EXPECT_FALSE(Exists(source));
    EXPECT_FALSE(Exists(doomed));
}

TEST_F(RestartReplaceTest, RenameListLinesUseShortPathsAndNulForDeletions)
{
    // Existing sections must survive: the expected text keeps them, adds a blank line and one
    // [Rename] header, and puts both calls' lines under it with no trailing line break.
    ASSERT_TRUE(WriteText(wininit, "[boot]\r\nshell=explorer.exe\r\n"));
    const std::string source = folder + "\\replacement source.tmp";
    const std::string target = folder + "\\a long target name.dll";
    ASSERT_TRUE(WriteText(source, "new"));
    ASSERT_TRUE(WriteText(target, "old"));

    EXPECT_TRUE(ScheduleByRenameList(source.c_str(), target.c_str()));
    EXPECT_TRUE(ScheduleByRenameList(source.c_str(), nullptr));
    // Each line is target=source with short paths, because the long names contain spaces. A
    // deletion writes NUL as the target.
    EXPECT_EQ(ReadText(wininit), "[boot]\r\nshell=explorer.exe\r\n\r\n[Rename]\r\n" + ShortPath(target) +
                                     "=" + ShortPath(source) + "\r\nNUL=" + ShortPath(source));
}

TEST_F(RestartReplaceTest, RenameListIsCarriedOutAtTheNextStart)
{
    const std::string source = folder + "\\MRL2.tmp";
    const std::string target = folder + "\\TARGET.DLL";
    ASSERT_TRUE(WriteText(source, "new contents"));
    ASSERT_TRUE(WriteText(target, "old contents"));
    ASSERT_TRUE(ScheduleByRenameList(source.c_str(), target.c_str()));

    ASSERT_TRUE(SimulateRestart());
    EXPECT_EQ(ReadText(target), "new contents");
    EXPECT_FALSE(Exists(source));
}

TEST_F(RestartReplaceTest, RunOnceValueIsNamedBySourceAndMovesWithCommandCom)
{
    const std::string source = folder + "\\MRL3.tmp";
    const std::string target = folder + "\\a target with a long name.dll";
    ASSERT_TRUE(ScheduleByRunOnce(source.c_str(), target.c_str()));
    char data[1024] = "";
    DWORD size = sizeof data;
    const LONG read = RegGetValueA(HKEY_LOCAL_MACHINE, kRunOnceKey, source.c_str(), RRF_RT_REG_SZ,
                                   nullptr, data, &size);
    // The value is removed before the assertions, so a failing ASSERT, which returns early, still
    // leaves no stray RunOnce entry behind.
    RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, kRunOnceKey, source.c_str());
    ASSERT_EQ(read, ERROR_SUCCESS);
    // The value holds a move command with both long paths quoted, so spaces in the target name
    // stay within one argument.
    EXPECT_EQ(std::string(data), "command.com /c move \"" + source + "\" \"" + target + "\"");
}

class SharedCountTest : public ::testing::Test {
protected:
    void SetUp() override { DeleteCount(); }
    void TearDown() override { DeleteCount(); }
    static void DeleteCount()
    {
        // The count is a value under SharedDLLs named by the file's full path; deleting it in both
        // SetUp and TearDown isolates each run.
        RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, kSharedKey, kPath);
    }
    // The stored count, or -1 when there is no value.
    static long Stored()
    {
        DWORD count = 0;
        DWORD size = sizeof count;
        // Asking only for REG_DWORD means a missing value or a value of another type both give -1.
        if (RegGetValueA(HKEY_LOCAL_MACHINE, kSharedKey, kPath, RRF_RT_REG_DWORD, nullptr, &count,
                         &size) != ERROR_SUCCESS)
            return -1;
        return static_cast<long>(count);
    }
    static constexpr const char* kSharedKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";
    static constexpr const char* kPath = "C:\\Program Files\\Common Files\\Marlin\\shared test.dll";
};

// Traced sequence: two raises give 1 then 2, and two lowerings give 1 then 0. At 0 the value is
// deleted rather than stored as zero.
TEST_F(SharedCountTest, CountRisesAndFallsAndItsValueGoesAtZero)
{
    EXPECT_EQ(UpdateSharedCount(kPath, false), 1u);
    EXPECT_EQ(Stored(), 1);
    EXPECT_EQ(UpdateSharedCount(kPath, false), 2u);
    EXPECT_EQ(Stored(), 2);
    EXPECT_EQ(UpdateSharedCount(kPath, true), 1u);
    EXPECT_EQ(Stored(), 1);
    EXPECT_EQ(UpdateSharedCount(kPath, true), 0u);
    EXPECT_EQ(Stored(), -1);
    // Lowering a count that is not there stays at 0 and writes nothing.
    EXPECT_EQ(UpdateSharedCount(kPath, true), 0u);
    EXPECT_EQ(Stored(), -1);
}

} // namespace
