// Removing the running copy of the uninstaller: the batch lives in a new
// folder of its own that only the owner, the administrators and the system
// may change, nobody can change it while the uninstaller runs, and once the
// program is gone the batch removes the program's private folder, itself
// and its own folder; an installation folder the program ran from stays.
#include "uninstall/uninstaller.h"

#include "startup/run_state.h"
#include "support/folders.h"
#include "support/runtime.h"
#include "support/strings.h"
#include "tests/win32/test_files.h"

#include <sddl.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using testfiles::Exists;
using testfiles::ReadText;
using testfiles::RemoveTree;
using testfiles::WriteText;

bool GoneWithin(const std::string& path, DWORD milliseconds)
{
    const DWORD start = GetTickCount();
    while (Exists(path)) {
        if (GetTickCount() - start > milliseconds) return false;
        Sleep(50);
    }
    return true;
}

// The folders directly inside folder.
std::set<std::string> Subfolders(const std::string& folder)
{
    std::set<std::string> names;
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        const std::string name = found.cFileName;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && name != "." && name != "..")
            names.insert(name);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return names;
}

std::string SidText(PSID sid)
{
    char* text = nullptr;
    if (!ConvertSidToStringSidA(sid, &text)) return "<none>";
    const std::string result = text;
    LocalFree(text);
    return result;
}

std::string OwnerOfThisProcess()
{
    HANDLE token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return "<none>";
    union {
        TOKEN_OWNER owner;
        BYTE room[96];
    } owner;
    DWORD size;
    const bool got = GetTokenInformation(token, TokenOwner, &owner, sizeof owner, &size);
    CloseHandle(token);
    return got ? SidText(owner.owner.Owner) : "<none>";
}

// Whether an access list is its own (nothing inherited) and which accounts
// it allows to write, and whether all of it goes to what a folder holds.
struct FolderAccess {
    bool protectedList = false;
    bool inherited = true;
    std::set<std::string> writers;
};

FolderAccess AccessOf(PSECURITY_DESCRIPTOR descriptor)
{
    FolderAccess access;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(descriptor, &control, &revision);
    access.protectedList = (control & SE_DACL_PROTECTED) != 0;
    BOOL present = FALSE, defaulted = FALSE;
    PACL list = nullptr;
    GetSecurityDescriptorDacl(descriptor, &present, &list, &defaulted);
    for (DWORD i = 0; present && list && i < list->AceCount; ++i) {
        ACCESS_ALLOWED_ACE* ace = nullptr;
        if (!GetAce(list, i, reinterpret_cast<void**>(&ace))) continue;
        if (ace->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
        if (ace->Mask & (FILE_WRITE_DATA | FILE_ADD_FILE | GENERIC_WRITE | GENERIC_ALL))
            access.writers.insert(SidText(&ace->SidStart));
        const BYTE both = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
        if ((ace->Header.AceFlags & both) != both) access.inherited = false;
    }
    return access;
}

// A temporary folder with blanks; the "running program" is held open
// without sharing, as a running program holds its file, until Release.
class SelfDeletionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char* const temp = TempFolder();
        ASSERT_NE(temp, nullptr);
        // A folder per test: a batch of the one before may still be ending.
        folder = std::string(temp) + "\\marlin self deletion " +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name();
        FreeMemory(temp);
        RemoveTree(folder);
        ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
        run.tempDir = DuplicateText(folder.c_str());
    }
    void TearDown() override
    {
        Release();
        if (batch != INVALID_HANDLE_VALUE) CloseHandle(batch);
        // A batch still running ends within its pause.
        if (!batchFolder.empty()) GoneWithin(batchFolder, 5000);
        FreeMemory(run.tempDir);
        FreeMemory(run.modulePath);
        FreeMemory(run.moduleDir);
        run.tempDir = run.modulePath = run.moduleDir = nullptr;
        RemoveTree(folder);
    }
    // The program at path (its folder made first), held open.
    void Program(const std::string& programFolder, const std::string& name)
    {
        CreateDirectoryA(programFolder.c_str(), nullptr);
        program = programFolder + "\\" + name;
        ASSERT_TRUE(WriteText(program, "the running copy"));
        holder = CreateFileA(program.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(holder, INVALID_HANDLE_VALUE);
        run.modulePath = DuplicateText(program.c_str());
        run.moduleDir = DuplicateText(programFolder.c_str());
    }
    void Release()
    {
        if (holder != INVALID_HANDLE_VALUE) CloseHandle(holder);
        holder = INVALID_HANDLE_VALUE;
    }
    // Schedules the deletion; the batch's folder is the one new folder.
    void Schedule()
    {
        const std::set<std::string> before = Subfolders(folder);
        batch = ScheduleSelfDeletion();
        ASSERT_NE(batch, INVALID_HANDLE_VALUE);
        for (const std::string& name : Subfolders(folder))
            if (!before.count(name)) batchFolder = folder + "\\" + name;
        ASSERT_FALSE(batchFolder.empty()) << "the batch has no folder of its own";
    }
    // The uninstaller's process ends: its program file and the batch are free.
    void End()
    {
        Release();
        CloseHandle(batch);
        batch = INVALID_HANDLE_VALUE;
    }

    std::string folder;
    std::string program;
    std::string batchFolder;
    HANDLE holder = INVALID_HANDLE_VALUE;
    HANDLE batch = INVALID_HANDLE_VALUE;
};

TEST_F(SelfDeletionTest, TheCopyAndItsBatchLiveInPrivateFoldersAndAreGoneAfterwards)
{
    char* const copyFolder = CreatePrivateFolder();
    ASSERT_NE(copyFolder, nullptr);
    const std::string copy = copyFolder;
    FreeMemory(copyFolder);
    Program(copy, "MRL1.tmp");
    Schedule();

    const std::string batchPath = batchFolder + "\\delself.bat";
    ASSERT_TRUE(Exists(batchPath));
    EXPECT_NE(batchFolder, copy);
    // The folders get this descriptor (Wine keeps no descriptor of a file
    // to read back; Windows does).
    const PSECURITY_DESCRIPTOR descriptor = CreatePrivateDescriptor();
    ASSERT_NE(descriptor, nullptr);
    const FolderAccess access = AccessOf(descriptor);
    LocalFree(descriptor);
    EXPECT_TRUE(access.protectedList) << "the folder would inherit from the temporary folder";
    EXPECT_TRUE(access.inherited) << "what the folder holds would not be protected alike";
    const std::set<std::string> owners = {OwnerOfThisProcess(), "S-1-5-32-544", "S-1-5-18"};
    EXPECT_EQ(access.writers, owners);
    // While the uninstaller runs, nobody can change the batch.
    const HANDLE other = CreateFileA(batchPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(other, INVALID_HANDLE_VALUE) << "the batch could be opened for writing";
    if (other != INVALID_HANDLE_VALUE) CloseHandle(other);
    EXPECT_NE(ReadText(batchPath).find(program), std::string::npos);

    // The program is still held: the batch keeps trying.
    Sleep(1500);
    EXPECT_TRUE(Exists(program));
    End();
    EXPECT_TRUE(GoneWithin(program, 10000)) << "the program was not deleted";
    EXPECT_TRUE(GoneWithin(copy, 10000)) << "the copy's folder stayed";
    EXPECT_TRUE(GoneWithin(batchFolder, 10000)) << "the batch or its folder stayed";
}

TEST_F(SelfDeletionTest, AProgramOutsideAPrivateFolderGoesAndItsFolderStays)
{
    // Run from the installation folder itself, or from an "MRL" folder that
    // is not directly in the temporary folder: only the program goes.
    for (const std::string& programFolder : {folder + "\\Install, Folder", folder + "\\Outer\\MRL5.tmp"}) {
        CreateDirectoryA((folder + "\\Outer").c_str(), nullptr);
        Program(programFolder, "uninstall.exe");
        Schedule();
        End();
        EXPECT_TRUE(GoneWithin(program, 10000)) << programFolder;
        EXPECT_TRUE(GoneWithin(batchFolder, 10000)) << programFolder;
        EXPECT_TRUE(Exists(programFolder)) << programFolder;
        FreeMemory(run.modulePath);
        FreeMemory(run.moduleDir);
        run.modulePath = run.moduleDir = nullptr;
        batchFolder.clear();
    }
}

} // namespace
