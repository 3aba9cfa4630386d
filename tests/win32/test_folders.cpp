// Special folders, path checks, access checks and file versions against the
// real shell, registry and file system of the test prefix.
#include "support/folders.h"

#include "support/paths.h"
#include "support/registry.h"
#include "support/runtime.h"
#include "support/shell_binding.h"
#include "tests/win32/test_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>

namespace {

using testfiles::RemoveTree;

// Copies a string the support code allocated and frees it with FreeMemory, so callers own nothing;
// a null pointer becomes an empty string, which is what a failed NearestExistingFolder leaves.
std::string TakeString(char* text)
{
    std::string result = text ? text : "";
    FreeMemory(text);
    return result;
}

std::string WithoutTrailingSlash(std::string path)
{
    if (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.pop_back();
    return path;
}

// GetTempPathA ends its answer with a backslash; it is cut so the result compares equal to what
// ResolveFolder and TempFolder return.
std::string SystemTempFolder()
{
    char buffer[MAX_PATH + 1] = {};
    GetTempPathA(sizeof buffer, buffer);
    return WithoutTrailingSlash(buffer);
}

bool IsDirectory(const std::string& path)
{
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Named like the Win32 call but found first inside this namespace. A failed ASSERT_NE returns only
// from this helper, so the calling test goes on and fails later where the file is missing.
void WriteFile(const std::string& path, const std::string& content)
{
    FILE* const file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    std::fwrite(content.data(), 1, content.size(), file);
    std::fclose(file);
}

// A drive letter the prefix does not have, as "Q:".
std::string MissingDrive()
{
    // Bit 0 of the mask is A:, so letter minus 'A' picks the bit; with only C: and Z: present the
    // loop returns Y:. D: through Y: are scanned, and an empty answer means all of them are in
    // use, which the callers assert against.
    const DWORD drives = GetLogicalDrives();
    for (char letter = 'Y'; letter > 'C'; --letter) {
        if (!(drives & (1u << (letter - 'A')))) return std::string(1, letter) + ":";
    }
    return "";
}

// The shell as bound, and a stand-in whose folders the tests choose.
ShellFunctions realShell;
std::set<int> failingIds;           // the stand-in has no path for these
std::map<int, std::string> fakePaths;  // paths it gives; others: "C:\fake\<id>"

BOOL WINAPI FakeSpecialFolderPath(HWND, LPSTR buffer, int id, BOOL)
{
    // A refused id wins over a chosen path for the same id.
    if (failingIds.count(id)) return FALSE;
    const auto known = fakePaths.find(id);
    const std::string path =
        known != fakePaths.end() ? known->second : "C:\\fake\\" + std::to_string(id);
    // lstrcpynA copies at most MAX_PATH - 1 characters and always writes a terminator.
    lstrcpynA(buffer, path.c_str(), MAX_PATH);
    return TRUE;
}

class FolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(BindShell32());
        // The bound table is saved in realShell before any test replaces entries of
        // shellFunctions; TearDown copies it back, and ShellPath keeps asking it for reference
        // answers.
        realShell = shellFunctions;
        failingIds.clear();
        fakePaths.clear();
        // The process id in the name keeps concurrent runs apart, and RemoveTree clears what an
        // earlier run with the same id left behind.
        work = SystemTempFolder() + "\\MarlinsetupTests-folders-" +
               std::to_string(GetCurrentProcessId());
        RemoveTree(work);
        ASSERT_TRUE(CreateDirectoryA(work.c_str(), nullptr));
    }
    void TearDown() override {
        // Restored here so that a faked, nulled or zeroed table does not reach the next test.
        shellFunctions = realShell;
        RemoveTree(work);
    }

    // Puts the stand-in in front of the shell's folder-path call.
    static void UseFakeShell() { shellFunctions.getSpecialFolderPath = FakeSpecialFolderPath; }

    // The shell's own answer for a folder id, or "" when it has none.
    static std::string ShellPath(int shellId) {
        char buffer[MAX_PATH + 1] = {};
        if (!realShell.getSpecialFolderPath(nullptr, buffer, shellId, TRUE)) return "";
        return buffer;
    }

    // A string value under HKLM as the registry holds it, or "".
    static std::string MachineValue(const char* key, const char* value) {
        char buffer[MAX_PATH + 1] = {};
        // One byte less than the zeroed buffer is offered, so a value stored without a terminator
        // still reads as a terminated string; RRF_NOEXPAND leaves the %VAR% parts of an expandable
        // value as stored.
        DWORD size = sizeof buffer - 1;
        if (RegGetValueA(HKEY_LOCAL_MACHINE, key, value, RRF_RT_ANY | RRF_NOEXPAND, nullptr,
                         buffer, &size) != ERROR_SUCCESS)
            return "";
        return buffer;
    }

    std::string work;  // a fresh folder of the test's own
};

TEST_F(FolderTest, ShellBindingHasEveryRequiredFunction)
{
    EXPECT_NE(shellFunctions.library, nullptr);
    EXPECT_NE(shellFunctions.getSpecialFolderLocation, nullptr);
    EXPECT_NE(shellFunctions.getPathFromIDList, nullptr);
    EXPECT_NE(shellFunctions.freeIDList, nullptr);
    EXPECT_NE(shellFunctions.getIDListSize, nullptr);
    // This shell also offers both optional functions.
    EXPECT_NE(shellFunctions.getSpecialFolderPath, nullptr);
    EXPECT_NE(shellFunctions.getFolderLocation, nullptr);

    // Binding again keeps the table; a release and a new binding restore it.
    EXPECT_TRUE(BindShell32());
    // A second BindShell32 succeeds and leaves the pointers as the first binding set them.
    EXPECT_EQ(shellFunctions.getPathFromIDList, realShell.getPathFromIDList);
    ReleaseShell32();
    // After the release both the library handle and an optional pointer read null.
    EXPECT_EQ(shellFunctions.library, nullptr);
    EXPECT_EQ(shellFunctions.getSpecialFolderPath, nullptr);
    ASSERT_TRUE(BindShell32());
    EXPECT_EQ(shellFunctions.getPathFromIDList, realShell.getPathFromIDList);
}

TEST_F(FolderTest, EveryEntryResolvesToAnExistingAbsoluteFolder)
{
    for (int entry = 0; entry < kFolderCount; ++entry) {
        const std::string path = ResolveFolder(entry);
        SCOPED_TRACE("entry " + std::to_string(entry) + ": " + path);
        // Three characters is the shortest form these checks could see, a drive root such as C:\,
        // yet a root fails the trailing-backslash check, so only deeper folders pass.
        ASSERT_GE(path.size(), 3u);
        EXPECT_TRUE(isalpha(static_cast<unsigned char>(path[0])));
        EXPECT_EQ(path.substr(1, 2), ":\\");
        EXPECT_NE(path.back(), '\\');
        EXPECT_NE(path.back(), '/');
        EXPECT_TRUE(IsDirectory(path));
        EXPECT_TRUE(PathExists(path.c_str()));
        // Whatever the shell knows, it is asked first.
        const int shellId = kSpecialFolders[entry].shellId;
        // Entries without a shell id, or whose id the shell cannot answer, are checked only for
        // form and existence.
        if (shellId != kNoShellFolder && !ShellPath(shellId).empty()) {
            EXPECT_EQ(path, ShellPath(shellId));
        }
    }
}

TEST_F(FolderTest, EntriesOutsideTheTableResolveTheTempFolder)
{
    const std::string temp = SystemTempFolder();
    EXPECT_EQ(std::string(ResolveFolder(kFolderTemp)), temp);
    // Negative values and values past the table resolve like kFolderTemp.
    for (int entry : {23, 30, 1000, -1}) {
        EXPECT_EQ(std::string(ResolveFolder(entry)), temp) << "entry " << entry;
    }
}

TEST_F(FolderTest, ResolveAllFoldersFillsTheListInTableOrder)
{
    StringList paths = {};
    ASSERT_TRUE(paths.Create(5));
    // This string must not survive: afterwards the count equals kFolderCount and each item equals
    // ResolveFolder of its index, so ResolveAllFolders does not keep earlier contents.
    paths.Add("left over");
    ASSERT_TRUE(ResolveAllFolders(&paths));
    ASSERT_EQ(paths.Count(), kFolderCount);
    for (int entry = 0; entry < kFolderCount; ++entry) {
        EXPECT_EQ(std::string(paths.Get(entry)), std::string(ResolveFolder(entry)))
            << "entry " << entry;
    }
    paths.Destroy();
}

TEST_F(FolderTest, CommonFoldersFallBackToTheUsersFolders)
{
    struct Case {
        int entry;
        int userShellId;
    };
    // Entries 1, 2, 4, 5, 6, 7 and their per-user counterparts.
    const Case cases[] = {{1, 0x10}, {2, 0x06}, {4, 0x02}, {5, 0x0B}, {6, 0x07}, {7, 0x15}};
    UseFakeShell();
    for (const Case& c : cases) failingIds.insert(kSpecialFolders[c.entry].shellId);
    for (const Case& c : cases) {
        EXPECT_EQ(std::string(ResolveFolder(c.entry)), "C:\\fake\\" + std::to_string(c.userShellId))
            << "entry " << c.entry;
    }
    // The shell's own answer wins over every fall-back.
    failingIds.clear();
    for (const Case& c : cases) {
        EXPECT_EQ(std::string(ResolveFolder(c.entry)),
                  "C:\\fake\\" + std::to_string(kSpecialFolders[c.entry].shellId))
            << "entry " << c.entry;
    }
}

TEST_F(FolderTest, WithoutAnyShellFolderEachEntryTakesItsOwnFallBack)
{
    UseFakeShell();
    // Every id below 0x100 is refused, so no shell lookup succeeds and each entry shows its last
    // fall-back.
    for (int id = 0; id < 0x100; ++id) failingIds.insert(id);

    char system[MAX_PATH + 1] = {};
    GetSystemDirectoryA(system, sizeof system);
    char windows[MAX_PATH + 1] = {};
    GetWindowsDirectoryA(windows, sizeof windows);
    const std::string temp = SystemTempFolder();
    const char kVersionKey[] = "Software\\Microsoft\\Windows\\CurrentVersion";
    const std::string appData =
        MachineValue("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer", "AppData");
    // Built from the machine AppData value; it is expected only when that value is set and the
    // folder exists, otherwise the temp folder is.
    const std::string quickLaunch = appData + "\\Microsoft\\Internet Explorer\\Quick Launch";

    // Indexed by entry. An empty string marks common folders whose per-user counterpart is refused
    // too, so they resolve to nothing rather than to the temp folder.
    const std::string expected[kFolderCount] = {
        appData,                                        // <AppData>: registry, maybe empty
        "", "", // <CommonDesktop>, <CommonFavorites>: the user's folder, also missing
        MachineValue(kVersionKey, "CommonFilesDir"),    // <CommonFiles>
        "", "", "", "",                                 // <CommonPrograms> .. <CommonTemplates>
        temp, temp, temp, temp, temp,                   // <Desktop> .. <Documents>
        MachineValue(kVersionKey, "ProgramFilesDir"),   // <ProgramFiles>
        temp,                                           // <Programs>
        !appData.empty() && IsDirectory(quickLaunch) ? quickLaunch : temp,  // <QuickLaunch>
        temp, temp, temp,                               // <SentTo>, <StartMenu>, <StartUp>
        system,                                         // <System>
        temp, temp,                                     // <Temp>, <Template>
        windows,                                        // <Windows>
    };
    for (int entry = 0; entry < kFolderCount; ++entry) {
        EXPECT_EQ(std::string(ResolveFolder(entry)), expected[entry]) << "entry " << entry;
    }
    // The registry values exist in this prefix, so those fall-backs were real.
    EXPECT_FALSE(expected[3].empty());
    // Entries 3 and 13 come from HKLM values; if either were empty the test would pass without
    // proving the registry fall-back.
    EXPECT_FALSE(expected[13].empty());
}

TEST_F(FolderTest, QuickLaunchIsUnderAppDataOnlyWhenThatFolderExists)
{
    UseFakeShell();
    // Only the AppData answer is chosen; QuickLaunch is derived from it below.
    fakePaths[0x1A] = work;  // <AppData>
    const std::string quickLaunch = work + "\\Microsoft\\Internet Explorer\\Quick Launch";

    // The Quick Launch chain does not exist under work yet, so the temp folder is the answer.
    EXPECT_EQ(std::string(ResolveFolder(kFolderQuickLaunch)), SystemTempFolder());

    // CreateDirectoryA makes one level per call, so the three levels are made in order; once the
    // last exists the entry resolves to it.
    ASSERT_TRUE(CreateDirectoryA((work + "\\Microsoft").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA((work + "\\Microsoft\\Internet Explorer").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA(quickLaunch.c_str(), nullptr));
    EXPECT_EQ(std::string(ResolveFolder(kFolderQuickLaunch)), quickLaunch);
}

TEST_F(FolderTest, QuickLaunchWithoutAnyAppDataIsTheTempFolder)
{
    const char kExplorerKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer";
    // The test needs the machine value absent; with it present AppData would not be empty and the
    // check would prove nothing.
    ASSERT_EQ(MachineValue(kExplorerKey, "AppData"), "") << "the prefix has the value itself";
    UseFakeShell();
    failingIds.insert(0x1A);
    EXPECT_EQ(std::string(ResolveFolder(kFolderAppData)), "");
    // Not "\Microsoft\Internet Explorer\Quick Launch" on the current drive.
    const std::string rootQuickLaunch = "C:\\Microsoft\\Internet Explorer\\Quick Launch";
    // An existing C:\Microsoft is accepted; the two inner calls are unchecked since either folder
    // may already exist.
    ASSERT_TRUE(CreateDirectoryA("C:\\Microsoft", nullptr) ||
                GetLastError() == ERROR_ALREADY_EXISTS);
    CreateDirectoryA("C:\\Microsoft\\Internet Explorer", nullptr);
    CreateDirectoryA(rootQuickLaunch.c_str(), nullptr);
    char current[MAX_PATH + 1] = {};
    GetCurrentDirectoryA(sizeof current, current);
    SetCurrentDirectoryA("C:\\");
    EXPECT_EQ(std::string(ResolveFolder(kFolderQuickLaunch)), SystemTempFolder());
    // The previous directory is restored before cleanup; RemoveDirectoryA removes only empty
    // folders, so anything already under C:\Microsoft stays.
    SetCurrentDirectoryA(current);
    RemoveDirectoryA(rootQuickLaunch.c_str());
    RemoveDirectoryA("C:\\Microsoft\\Internet Explorer");
    RemoveDirectoryA("C:\\Microsoft");
}

TEST_F(FolderTest, AppDataFallBackReadsTheMachineValueAsStored)
{
    const char kExplorerKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer";
    ASSERT_EQ(MachineValue(kExplorerKey, "AppData"), "") << "the prefix has the value itself";
    UseFakeShell();
    failingIds.insert(0x1A);
    // Stored without terminator and as an expandable string: copied as is.
    const std::string stored = work + "\\%NOT_EXPANDED%";
    // The size counts no terminator and the type is expandable; WriteRegistryValue answers 0 on
    // success, and if it fails the assert ends the test with no value to delete.
    ASSERT_EQ(WriteRegistryValue(HKEY_LOCAL_MACHINE, kExplorerKey, "AppData", REG_EXPAND_SZ,
                                 stored.data(), static_cast<DWORD>(stored.size())),
              0u);
    EXPECT_EQ(std::string(ResolveFolder(kFolderAppData)), stored);
    // Deleted so the absence that the Quick Launch and AppData tests assert still holds for later
    // tests.
    EXPECT_EQ(DeleteRegistryValue(HKEY_LOCAL_MACHINE, kExplorerKey, "AppData"), 0u);
}

TEST_F(FolderTest, FolderPathWithoutThePathCallUsesTheItemList)
{
    // Without the path call GetSpecialFolderPath must go through the item-list functions and still
    // match the shell's own path for each of these ids.
    shellFunctions.getSpecialFolderPath = nullptr;
    for (int shellId : {0x24, 0x25, 0x1A, 0x05, 0x10}) {
        // Pre-filled with junk so a result that leaves the buffer untouched cannot pass.
        char buffer[MAX_PATH + 1] = "junk";
        ASSERT_TRUE(GetSpecialFolderPath(buffer, shellId)) << shellId;
        EXPECT_EQ(std::string(buffer), ShellPath(shellId)) << shellId;
    }
    char buffer[MAX_PATH + 1] = "junk";
    // A failed lookup also empties the buffer, as the junk check shows.
    EXPECT_FALSE(GetSpecialFolderPath(buffer, kNoShellFolder));
    EXPECT_STREQ(buffer, "");

    // With no shell at all there is no path, and the buffer is empty.
    ZeroMemory(&shellFunctions, sizeof shellFunctions);
    // ZeroMemory has nulled every pointer, the required ones included; TearDown copies realShell
    // back.
    lstrcpyA(buffer, "junk");
    EXPECT_FALSE(GetSpecialFolderPath(buffer, 0x24));
    EXPECT_STREQ(buffer, "");
}

TEST_F(FolderTest, FolderLocationComesFromEitherShellCall)
{
    for (bool withFolderLocation : {true, false}) {
        SCOPED_TRACE(withFolderLocation ? "SHGetFolderLocation" : "SHGetSpecialFolderLocation");
        // Reset each round because the previous round may have nulled getFolderLocation.
        shellFunctions = realShell;
        if (!withFolderLocation) shellFunctions.getFolderLocation = nullptr;

        LPITEMIDLIST items = nullptr;
        // Either route must give an item list the shell can size, turn back into the same path as
        // ShellPath(0x24), and free.
        ASSERT_TRUE(GetSpecialFolderLocation(nullptr, 0x24, &items));  // the Windows folder
        ASSERT_NE(items, nullptr);
        EXPECT_GT(shellFunctions.getIDListSize(items), 0u);
        char path[MAX_PATH + 1] = {};
        EXPECT_TRUE(shellFunctions.getPathFromIDList(items, path));
        EXPECT_EQ(std::string(path), ShellPath(0x24));
        shellFunctions.freeIDList(items);

        // A non-null dummy shows that a failed lookup writes nullptr into the out-parameter.
        items = reinterpret_cast<LPITEMIDLIST>(1);
        EXPECT_FALSE(GetSpecialFolderLocation(nullptr, kNoShellFolder, &items));
        EXPECT_EQ(items, nullptr);
    }
}

TEST_F(FolderTest, ModuleAndTempFolders)
{
    char expected[MAX_PATH + 1] = {};
    GetModuleFileNameA(nullptr, expected, sizeof expected);
    // ModulePath must equal the running program's full name, and ModuleFolder everything before
    // its last backslash.
    const std::string modulePath = TakeString(ModulePath());
    EXPECT_EQ(modulePath, expected);
    const std::string moduleFolder = TakeString(ModuleFolder());
    EXPECT_EQ(moduleFolder, modulePath.substr(0, modulePath.rfind('\\')));
    EXPECT_TRUE(IsDirectory(moduleFolder));

    // Unlike GetTempPathA, TempFolder gives no trailing backslash.
    const std::string temp = TakeString(TempFolder());
    EXPECT_EQ(temp, SystemTempFolder());
    ASSERT_FALSE(temp.empty());
    EXPECT_NE(temp.back(), '\\');
}

TEST_F(FolderTest, PathExistsKeepsTheLookupErrorForMissingPaths)
{
    WriteFile(work + "\\file.txt", "x");
    const std::string missingDrive = MissingDrive();
    ASSERT_FALSE(missingDrive.empty());
    struct Case {
        std::string path;
        bool exists;
        DWORD error;  // the last error when missing
    };
    // Trailing separators, a bare drive, dot components and wildcards all count as present; a
    // wildcard matching nothing counts as missing with ERROR_FILE_NOT_FOUND.
    const Case cases[] = {
        {work, true, 0},
        {work + "\\", true, 0},
        {work + "/", true, 0},
        {work + "\\file.txt", true, 0},
        {work + "\\*.txt", true, 0},  // wildcards match as the system matches them
        {"C:\\", true, 0},
        {"C:", true, 0},
        {"C:\\.", true, 0},
        {"c:\\.\\", true, 0},
        {work + "\\missing.txt", false, ERROR_FILE_NOT_FOUND},
        {"C:\\missing-marlinsetup\\x.txt", false, ERROR_PATH_NOT_FOUND},
        {work + "\\*.none", false, ERROR_FILE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        // A sentinel error makes sure the code checked for a missing path is the one PathExists
        // leaves, not a stale value.
        SetLastError(0xDEAD);
        const bool exists = PathExists(c.path.c_str());
        const DWORD error = GetLastError();
        EXPECT_EQ(exists, c.exists) << c.path;
        if (!c.exists) {
            EXPECT_EQ(error, c.error) << c.path;
        }
    }
    SetLastError(0);
    // For a drive that is not there only a non-zero error is required; the exact code is not
    // fixed.
    EXPECT_FALSE(PathExists((missingDrive + "\\").c_str()));
    EXPECT_NE(GetLastError(), 0u);
}

TEST_F(FolderTest, FolderEmptinessCountsFilesOnlyWhenAsked)
{
    const std::string withFile = work + "\\with-file";
    const std::string withFolder = work + "\\with-folder";
    const std::string empty = work + "\\empty";
    ASSERT_TRUE(CreateDirectoryA(withFile.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA(withFolder.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA((withFolder + "\\sub").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA(empty.c_str(), nullptr));
    WriteFile(withFile + "\\one.txt", "1");

    struct Case {
        std::string folder;
        bool countFiles;
        bool empty;
    };
    // A file makes a folder non-empty only when files are counted; a subfolder always does; a
    // trailing separator changes nothing; a folder that cannot be listed counts as empty.
    const Case cases[] = {
        {withFile, true, false},
        {withFile, false, true},
        {withFile + "\\", true, false},
        {withFolder, true, false},
        {withFolder, false, false},
        {withFolder + "/", false, false},
        {empty, true, true},
        {empty, false, true},
        {work + "\\missing", true, true},  // cannot be listed: counts as empty
        {work + "\\missing", false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsFolderEmpty(c.folder.c_str(), c.countFiles), c.empty)
            << c.folder << (c.countFiles ? " counting files" : " ignoring files");
    }
}

TEST_F(FolderTest, NearestExistingFolderCutsToWhatExists)
{
    WriteFile(work + "\\file.txt", "x");
    struct Case {
        std::string path;
        std::string nearest;
    };
    const Case cases[] = {
        {work + "\\no\\such\\dir", work},
        {work + "\\no\\such\\dir\\", work},
        {work, work},
        {work + "\\file.txt", work + "\\file.txt"},
        {"C:\\no-such-marlinsetup\\a\\b", "C:\\"},
        {"C:\\no-such-marlinsetup", "C:\\"},
        {"C:", "C:\\"},
        {"C:\\", "C:\\"},
    };
    for (const Case& c : cases) {
        // A non-null dummy shows that out is written in every case below, with an allocated string
        // on success and nullptr on failure.
        char* out = reinterpret_cast<char*>(1);
        EXPECT_EQ(NearestExistingFolder(c.path.c_str(), &out), 0u) << c.path;
        EXPECT_EQ(TakeString(out), c.nearest) << c.path;
    }

    const std::string missingDrive = MissingDrive();
    ASSERT_FALSE(missingDrive.empty());
    for (const std::string& path :
         {missingDrive + "\\a\\b", std::string("no-such-relative-marlinsetup"), std::string()}) {
        char* out = reinterpret_cast<char*>(1);
        EXPECT_NE(NearestExistingFolder(path.c_str(), &out), 0u) << path;
        EXPECT_EQ(out, nullptr) << path;
    }
}

class AccessTest : public FolderTest {
protected:
    void SetUp() override {
        FolderTest::SetUp();
        // ImpersonateSelf gives the thread an impersonation token, the kind CheckAccess needs;
        // RevertToSelf runs before the assert, so a failed open does not leave the thread
        // impersonating.
        ASSERT_TRUE(ImpersonateSelf(SecurityImpersonation));
        const BOOL opened = OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token);
        RevertToSelf();
        ASSERT_TRUE(opened);
    }
    void TearDown() override {
        CloseHandle(token);
        FolderTest::TearDown();
    }
    HANDLE token = nullptr;
};

TEST_F(AccessTest, TheUserMayAddFilesAndFoldersToItsOwnFolder)
{
    // Every mask, specific and generic, must be granted on the work folder the test created.
    for (DWORD access : {DWORD(2) /* add a file */, DWORD(4) /* add a subfolder */,
                         DWORD(GENERIC_READ), DWORD(GENERIC_ALL)}) {
        bool granted = false;
        EXPECT_EQ(CheckAccess(token, work.c_str(), access, &granted), 0u) << access;
        EXPECT_TRUE(granted) << access;
    }
}

TEST_F(AccessTest, AReadOnlyAccessListGrantsReadingButNotAdding)
{
    // Everyone may read and list, nobody may change anything.
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    PSID everyone = nullptr;
    ASSERT_TRUE(AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0,
                                         &everyone));
    // 256 bytes aligned for DWORD hold the ACL header and one allow entry for a single-authority
    // SID.
    alignas(DWORD) unsigned char aclBuffer[256] = {};
    PACL acl = reinterpret_cast<PACL>(aclBuffer);
    ASSERT_TRUE(InitializeAcl(acl, sizeof aclBuffer, ACL_REVISION));
    // The only entry allows FILE_GENERIC_READ to Everyone, so adding and writing are granted to no
    // one through the list.
    ASSERT_TRUE(AddAccessAllowedAce(acl, ACL_REVISION, FILE_GENERIC_READ, everyone));
    SECURITY_DESCRIPTOR descriptor;
    ASSERT_TRUE(InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
    ASSERT_TRUE(SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE));
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, &descriptor, FALSE};
    const std::string folder = work + "\\read-only";
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), &attributes));
    // Freed once the folder has been created with the list.
    FreeSid(everyone);

    struct Case {
        DWORD access;
        bool granted;
    };
    const Case cases[] = {
        {GENERIC_READ, true},  // mapped to the file rights before the check
        {1, true},             // list the folder
        {2, false},            // add a file
        {4, false},            // add a subfolder
        {GENERIC_WRITE, false},
    };
    for (const Case& c : cases) {
        // Starts at the opposite of the expected answer so a CheckAccess that leaves granted
        // untouched fails.
        bool granted = !c.granted;
        EXPECT_EQ(CheckAccess(token, folder.c_str(), c.access, &granted), 0u) << c.access;
        EXPECT_EQ(granted, c.granted) << c.access;
    }
}

TEST_F(AccessTest, FailuresReturnTheErrorOfTheFailingCall)
{
    bool granted = true;
    // A path under a missing folder may report either lookup error; granted must end false.
    const DWORD missing =
        CheckAccess(token, (work + "\\missing\\deeper").c_str(), 2, &granted);
    EXPECT_TRUE(missing == ERROR_PATH_NOT_FOUND || missing == ERROR_FILE_NOT_FOUND) << missing;
    EXPECT_FALSE(granted);

    // A primary token cannot be used for an access check.
    HANDLE processToken = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE,
                                 &processToken));
    granted = true;
    // The process token is primary, so the check fails and CheckAccess returns
    // ERROR_NO_IMPERSONATION_TOKEN as its value.
    EXPECT_EQ(CheckAccess(processToken, work.c_str(), 2, &granted),
              static_cast<DWORD>(ERROR_NO_IMPERSONATION_TOKEN));
    EXPECT_FALSE(granted);
    CloseHandle(processToken);
}

class VersionTest : public FolderTest {
protected:
    // version_probe.exe is looked for beside the test program; the first test asserts that it is
    // there.
    static std::string Probe() { return TakeString(ModuleFolder()) + "\\version_probe.exe"; }
};

TEST_F(VersionTest, ReadsTheFileVersionOfAnExecutable)
{
    ASSERT_TRUE(PathExists(Probe().c_str())) << Probe();
    for (bool executablesOnly : {true, false}) {
        // Starts at 7 so the test sees both halves overwritten.
        FileVersion version = {7, 7};
        ASSERT_TRUE(GetFileVersion(Probe().c_str(), &version, executablesOnly));
        EXPECT_EQ(version.high, 0x00010002u);  // 1.2
        EXPECT_EQ(version.low, 0x00030004u);   // 3.4
    }
}

TEST_F(VersionTest, FilesWithoutAVersionGiveZero)
{
    WriteFile(work + "\\plain.txt", "no version here");
    // A DOS program: "MZ" and a header, but no Windows image behind it.
    std::string dos(128, '\0');
    // Only MZ is set and the rest is zero, so the file starts like an executable but carries no
    // Windows image.
    dos[0] = 'M';
    dos[1] = 'Z';
    WriteFile(work + "\\dos.exe", dos);
    char self[MAX_PATH + 1] = {};
    GetModuleFileNameA(nullptr, self, sizeof self);  // built without a version resource

    struct Case {
        std::string path;
        bool executablesOnly;
    };
    const Case cases[] = {
        {work + "\\plain.txt", false}, {work + "\\plain.txt", true},
        {work + "\\dos.exe", true},    {work + "\\dos.exe", false},
        {self, true},                  {self, false},
        {work + "\\missing.exe", true}, {work + "\\missing.exe", false},
    };
    for (const Case& c : cases) {
        // Each failure must also zero both halves, whatever executablesOnly says.
        FileVersion version = {7, 7};
        EXPECT_FALSE(GetFileVersion(c.path.c_str(), &version, c.executablesOnly)) << c.path;
        EXPECT_EQ(version.high, 0u) << c.path;
        EXPECT_EQ(version.low, 0u) << c.path;
    }
}

TEST_F(VersionTest, ExecutablesOnlySkipsALibraryWithAVersion)
{
    // A system library carries a version resource but is no executable.
    char system[MAX_PATH + 1] = {};
    GetSystemDirectoryA(system, sizeof system);
    const std::string library = std::string(system) + "\\kernel32.dll";

    FileVersion version = {7, 7};
    ASSERT_TRUE(GetFileVersion(library.c_str(), &version, false));
    // Any non-zero half shows that a version was read with the check off.
    EXPECT_NE(version.high | version.low, 0u);

    version = {7, 7};
    // With executablesOnly the library is refused and the version is zeroed, though its resource
    // exists.
    EXPECT_FALSE(GetFileVersion(library.c_str(), &version, true));
    EXPECT_EQ(version.high, 0u);
    EXPECT_EQ(version.low, 0u);
}

} // namespace
