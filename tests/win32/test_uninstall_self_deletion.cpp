// Removing the running copy of the uninstaller: the batch's five lines, the
// command interpreter that runs it in a temporary folder with blanks, and a
// name of its own while another run's batch is still there.
#include "uninstall/uninstaller.h"

#include "startup/run_state.h"
#include "support/folders.h"
#include "support/runtime.h"
#include "support/strings.h"
#include "tests/win32/test_files.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using testfiles::Exists;
using testfiles::ReadText;
using testfiles::WriteText;

// A batch's text, or "<missing>" when there is none.
std::string BatchText(const std::string& path) { return Exists(path) ? ReadText(path) : "<missing>"; }

bool GoneWithin(const std::string& path, DWORD milliseconds)
{
    const DWORD start = GetTickCount();
    while (Exists(path)) {
        if (GetTickCount() - start > milliseconds) return false;
        Sleep(50);
    }
    return true;
}

// A temporary folder with blanks holding a "running copy", which a handle
// without sharing keeps from being deleted until Release.
class SelfDeletionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char* const temp = TempFolder();
        ASSERT_NE(temp, nullptr);
        folder = std::string(temp) + "\\marlin self deletion";
        FreeMemory(temp);
        CreateDirectoryA(folder.c_str(), nullptr);
        program = folder + "\\MRL copy.tmp";
        ASSERT_TRUE(WriteText(program, "the running copy"));
        holder = CreateFileA(program.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(holder, INVALID_HANDLE_VALUE);
        run.tempDir = DuplicateText(folder.c_str());
        run.modulePath = DuplicateText(program.c_str());
    }
    void TearDown() override
    {
        Release();
        FreeMemory(run.tempDir);
        FreeMemory(run.modulePath);
        run.tempDir = run.modulePath = nullptr;
        for (const char* name : {"delself.bat", "delself2.bat", "MRL copy.tmp"}) {
            GoneWithin(folder + "\\" + name, 5000);
            DeleteFileA((folder + "\\" + name).c_str());
        }
        RemoveDirectoryA(folder.c_str());
    }
    void Release()
    {
        if (holder != INVALID_HANDLE_VALUE) CloseHandle(holder);
        holder = INVALID_HANDLE_VALUE;
    }
    std::string Batch(const std::string& name) const
    {
        const std::string batch = folder + "\\" + name;
        return "@echo off\r\n:try\r\ndel \"" + program + "\"\r\nif exist \"" + program +
               "\" goto try\r\ndel \"" + batch + "\"";
    }

    std::string folder;
    std::string program;
    HANDLE holder = INVALID_HANDLE_VALUE;
};

TEST_F(SelfDeletionTest, TheBatchWaitsForTheProgramThenRemovesItAndItself)
{
    ScheduleSelfDeletion();
    // The program is still held: the batch keeps trying.
    Sleep(500);
    EXPECT_TRUE(Exists(program));
    EXPECT_EQ(BatchText(folder + "\\delself.bat"), Batch("delself.bat"));
    Release();
    EXPECT_TRUE(GoneWithin(program, 10000)) << "the program was not deleted";
    EXPECT_TRUE(GoneWithin(folder + "\\delself.bat", 10000)) << "the batch did not delete itself";
}

TEST_F(SelfDeletionTest, ABatchOfAnotherRunKeepsItsNameAndItsText)
{
    ASSERT_TRUE(WriteText(folder + "\\delself.bat", "rem another run"));
    ScheduleSelfDeletion();
    Sleep(500);
    EXPECT_EQ(BatchText(folder + "\\delself2.bat"), Batch("delself2.bat"));
    Release();
    EXPECT_TRUE(GoneWithin(program, 10000));
    EXPECT_TRUE(GoneWithin(folder + "\\delself2.bat", 10000));
    EXPECT_EQ(BatchText(folder + "\\delself.bat"), "rem another run");
    DeleteFileA((folder + "\\delself.bat").c_str());
}

} // namespace
