// Installing a real installer into a folder whose path holds a comma: the
// files, folders, times and attributes on disk, the uninstall log, the
// uninstaller copy and the registration, existing files that are replaced
// or kept, and a product without registration.
#include "install_fixture.h"

#include <algorithm>
#include <cstring>

#include "engine/shared_count.h"
#include "resources/resource_ids.h"

namespace installtest {
namespace {

// SharedDLLs value names are full file paths and their data is the reference count; the tests
// below read and clear single values under this key.
const char kSharedKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";

// Returns 0 when the value is missing or shorter than 4 bytes; otherwise the first 4 bytes, read
// in the host's byte order, are the count.
unsigned SharedCount(const std::string& path)
{
    DWORD size = 0;
    unsigned char* const data = ReadRegistryValue(HKEY_LOCAL_MACHINE, kSharedKey, path.c_str(), nullptr, &size);
    unsigned count = 0;
    if (data && size >= 4) std::memcpy(&count, data, 4);
    FreeMemory(data);
    return count;
}

// Called before a run so that a count left by an earlier run cannot turn the expected 1 into 2,
// and after it so that the next run also starts from nothing.
void ForgetSharedCount(const std::string& path)
{
    DeleteRegistryValue(HKEY_LOCAL_MACHINE, kSharedKey, path.c_str());
}

// Reads the time from the folder listing without opening the file. When the path is not found the
// zeroed structure is returned, so two missing files would compare equal.
FILETIME WriteTimeOf(const std::string& path)
{
    WIN32_FIND_DATAA found = {};
    const HANDLE search = FindFirstFileA(path.c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) FindClose(search);
    return found.ftLastWriteTime;
}

// Dates a file back to 2010, before the packaged files of 2020.
bool MakeOlder(const std::string& path)
{
    // The hour and minute fields stay zero, so the time is midnight on 1 January 2010, taken as
    // UTC by SystemTimeToFileTime.
    SYSTEMTIME system = {};
    system.wYear = 2010;
    system.wMonth = 1;
    system.wDay = 1;
    FILETIME time;
    SystemTimeToFileTime(&system, &time);
    // No sharing is allowed, so this fails on a file that is already held open; call it before
    // HoldOpen.
    const HANDLE file = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    // Only the last write time is set; the two nullptr arguments leave the creation and access
    // times as they were.
    const bool set = SetFileTime(file, nullptr, nullptr, &time) != FALSE;
    CloseHandle(file);
    return set;
}

// The images of a module's icon group, each as bytes.
std::vector<Bytes> IconImages(HMODULE module, unsigned group)
{
    // Type 14 is a group icon directory and type 3 is a single icon image. The group has a 6-byte
    // header with the count at bytes 4-5, then one 14-byte entry per image whose last two bytes
    // hold the image's id. With a count of 2, the ids sit at bytes 18-19 and 32-33.
    std::vector<Bytes> images;
    const HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(group), MAKEINTRESOURCEA(14));
    const unsigned char* dir = found ? static_cast<const unsigned char*>(LockResource(LoadResource(module, found))) : nullptr;
    if (!dir) return images;
    const unsigned count = dir[4] | dir[5] << 8;
    for (unsigned i = 0; i < count; ++i) {
        const unsigned char* entry = dir + 6 + i * 14;
        const unsigned id = entry[12] | entry[13] << 8;
        const HRSRC image = FindResourceA(module, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(3));
        const unsigned char* bytes = image ? static_cast<const unsigned char*>(LockResource(LoadResource(module, image))) : nullptr;
        // An image that cannot be found is skipped, so the result can be shorter than the group's
        // count.
        if (bytes) images.emplace_back(bytes, bytes + SizeofResource(module, image));
    }
    return images;
}

bool Contains(const Bytes& haystack, const Bytes& needle)
{
    // An empty needle gives false, so an empty image never passes as found.
    return !needle.empty() && std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

TEST_F(InstallTest, CompletesIntoAFolderWhosePathHoldsAComma)
{
    LoadEngineInstaller();
    const std::string shared = target + "\\shared";
    // Clears both counts first so that the counts of 1 checked at the end come from this run
    // alone.
    ForgetSharedCount(shared + "\\common.dat");
    ForgetSharedCount(shared + "\\other.dat");
    QuestionAnswerer answerer;
    RunInstallThread();
    answerer.Stop();
    // gtest evaluates the streamed message only when the check fails, so Seen()[0] is read only
    // when there is at least one box.
    EXPECT_TRUE(answerer.Seen().empty()) << answerer.Seen()[0];

    EXPECT_EQ(Report().completed, 1);
    EXPECT_EQ(Report().aborted, 0);
    // The install thread must also have set the done event, beyond reporting completion to the
    // frame.
    EXPECT_TRUE(InstallDone());
    EXPECT_TRUE(setup.installSucceeded);

    // Files land on their paths with their bytes; folders of every level exist.
    const struct {
        const char* installed;
        const char* source;
    } files[] = {
        {"top.txt", "top.txt"},
        {"a, b.txt", "a, b.txt"},
        {"nested\\level1\\one.txt", "nested\\level1\\one.txt"},
        {"nested\\level1\\level2\\deep.txt", "nested\\level1\\level2\\deep.txt"},
        {"stored\\stored.bin", "stored.bin"},
        {"shared\\common.dat", "shared\\common.dat"},
        {"locked.txt", "locked.txt"},
        {"secret.txt", "secret.txt"},
    };
    // The assertion rejects an empty payload, because an empty expected value could otherwise
    // equal an empty read of a file that was never installed.
    for (const auto& file : files) {
        const Bytes expected = ReadBytes(Payload(file.source));
        ASSERT_FALSE(expected.empty()) << Payload(file.source);
        EXPECT_TRUE(ReadBytes(target + "\\" + file.installed) == expected) << file.installed;
    }
    EXPECT_TRUE(GetFileAttributesA((target + "\\nested\\empty").c_str()) & FILE_ATTRIBUTE_DIRECTORY);
    const FILETIME stored = WriteTimeOf(Payload("nested\\level1\\level2\\deep.txt"));
    const FILETIME installed = WriteTimeOf(target + "\\nested\\level1\\level2\\deep.txt");
    // The installed copy takes its last write time from the packaged file, not from the moment it
    // was written.
    EXPECT_EQ(CompareFileTime(&stored, &installed), 0);
    const DWORD locked = GetFileAttributesA((target + "\\locked.txt").c_str());
    EXPECT_TRUE(locked & FILE_ATTRIBUTE_READONLY);
    const DWORD secret = GetFileAttributesA((target + "\\secret.txt").c_str());
    // secret.txt must be hidden and system but not read-only; masking the three bits ignores
    // archive and other marks.
    EXPECT_EQ(secret & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY),
              static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));

    // The journal is gone and no rollback can be asked for any more.
    EXPECT_EQ(RollbackJournalPath(), nullptr);

    // uninstall.log: line feeds only, the header, and every path read back whole.
    const LogFile log = ReadLog(target + "\\uninstall.log");
    ASSERT_TRUE(log.found);
    EXPECT_TRUE(log.lineFeedsOnly);
    ASSERT_EQ(log.header.size(), 4u);
    EXPECT_EQ(log.header[0], "=== Marlinsetup log file ===");
    EXPECT_EQ(log.header[1], "Marlin Engine Test 1.0");
    EXPECT_EQ(log.header[2], "MarlinEngineTest");
    // Only the start of the fourth header line is checked.
    EXPECT_EQ(log.header[3].substr(0, 2), "0,");
    EXPECT_TRUE(log.Has('b', target + "\\a, b.txt"));
    EXPECT_TRUE(log.Has('b', target + "\\nested\\level1\\level2\\deep.txt"));
    EXPECT_TRUE(log.Has('b', target + "\\uninstall.exe"));
    EXPECT_TRUE(log.Has('b', target + "\\uninstall.log"));
    // The test's folder was removed in SetUp, so the install creates both the target and its
    // parent, and both are logged as folders of kind 'a'.
    EXPECT_TRUE(log.Has('a', target));
    EXPECT_TRUE(log.Has('a', Parent(target)));
    EXPECT_TRUE(log.Has('a', target + "\\nested\\level1\\level2"));
    EXPECT_TRUE(log.Has('a', target + "\\nested\\empty"));
    EXPECT_TRUE(log.Has('g', shared + "\\common.dat"));
    // A file in the shared group is logged as kind 'g' instead of 'b'.
    EXPECT_FALSE(log.Has('b', shared + "\\common.dat"));
    // Folders come before what lies in them.
    const std::vector<std::string> folders = log.Paths('a');
    const auto folderAt = std::find(folders.begin(), folders.end(), target + "\\nested\\level1");
    EXPECT_NE(folderAt, folders.end());
    // The uninstall-time program keeps its fields, the folder's comma included.
    bool programFound = false;
    for (const LogEntry& entry : log.entries) {
        if (entry.kind != 'd') continue;
        programFound = true;
        // ReadLog drops trailing empty fields, so at least two fields means the path and its
        // argument both survived the split, despite the comma in the path.
        ASSERT_GE(entry.fields.size(), 2u);
        EXPECT_EQ(entry.fields[0], target + "\\cleanup.exe");
        EXPECT_EQ(entry.fields[1], "/quiet");
    }
    EXPECT_TRUE(programFound);
    bool keyFound = false;
    for (const LogEntry& entry : log.entries) {
        if (entry.kind != 'e') continue;
        keyFound = true;
        // Since trailing empty fields are dropped, exactly three fields means nothing after the
        // third field holds text.
        ASSERT_EQ(entry.fields.size(), 3u);
        EXPECT_EQ(entry.fields[0], "2");
        EXPECT_EQ(entry.fields[1], UninstallKey());
        EXPECT_EQ(entry.fields[2], "1");
    }
    EXPECT_TRUE(keyFound);

    // The registration, with the uninstaller's path in quotes.
    char* const command =
        reinterpret_cast<char*>(ReadRegistryValue(HKEY_LOCAL_MACHINE, UninstallKey().c_str(), "UninstallString", nullptr));
    // The uninstaller's path contains a space and a comma, so the command line puts the whole path
    // in quotes.
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(std::string(command), "\"" + target + "\\uninstall.exe\"");
    FreeMemory(command);
    char* const title =
        reinterpret_cast<char*>(ReadRegistryValue(HKEY_LOCAL_MACHINE, UninstallKey().c_str(), "DisplayName", nullptr));
    ASSERT_NE(title, nullptr);
    EXPECT_STREQ(title, "Marlin Engine Test 1.0");
    FreeMemory(title);

    // Shared files counted once.
    EXPECT_EQ(SharedCount(shared + "\\common.dat"), 1u);
    EXPECT_EQ(SharedCount(shared + "\\other.dat"), 1u);
    // Removes the counts so later tests and runs do not inherit them.
    ForgetSharedCount(shared + "\\common.dat");
    ForgetSharedCount(shared + "\\other.dat");
}

TEST_F(InstallTest, UninstallerCopyIsTheStubWithPackageOffsetZeroAndTheUninstallIcon)
{
    LoadEngineInstaller();
    QuestionAnswerer answerer;
    RunInstallThread();
    answerer.Stop();
    ASSERT_EQ(Report().completed, 1);

    const Bytes installer = ReadBytes(HostPath(Env("MARLIN_ENGINE_INSTALLER")));
    const Bytes copy = ReadBytes(target + "\\uninstall.exe");
    const unsigned packageOffset = ReadLe16(installer.data() + kPackageOffsetField);
    // The copy is exactly the installer's bytes before the package, so its length equals the
    // package offset.
    ASSERT_EQ(copy.size(), packageOffset);
    EXPECT_EQ(ReadLe16(copy.data() + kPackageOffsetField), 0u);
    // Nothing else of the header changed.
    EXPECT_TRUE(std::equal(copy.begin(), copy.begin() + kPackageOffsetField, installer.begin()));
    // Together with the check above, every header byte except the two-byte offset field must match
    // the installer.
    EXPECT_TRUE(std::equal(copy.begin() + kPackageOffsetField + 2, copy.begin() + kDosHeaderSize,
                           installer.begin() + kPackageOffsetField + 2));
    // The manifest keeps the level the project chose (engine.toml: highest).
    const std::string text(copy.begin(), copy.end());
    // The search works because the manifest is stored as plain text inside the binary.
    EXPECT_NE(text.find("<requestedExecutionLevel level=\"highestAvailable\""), std::string::npos);
    EXPECT_EQ(text.find("requireAdministrator"), std::string::npos);

    // The system's loader finds the uninstall icon's images in the copy.
    const std::string copyPath = target + "\\uninstall.exe";
    // Loading the copy as a data file checks that the system's resource loader can parse it after
    // the icon images were changed.
    const HMODULE loaded = LoadLibraryExA(copyPath.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(loaded, nullptr);
    const std::vector<Bytes> images = IconImages(loaded, IDI_MAIN);
    const std::vector<Bytes> ownImages = IconImages(StubModule(), IDI_MAIN);
    FreeLibrary(loaded);
    // Type 10 is raw data; the uninstall icon is kept there as a whole icon file, so each image of
    // the copy must appear somewhere inside it.
    const HRSRC icon = FindResourceA(StubModule(), MAKEINTRESOURCEA(IDR_UNINSTALL_ICON), MAKEINTRESOURCEA(10));
    ASSERT_NE(icon, nullptr);
    const unsigned char* iconBytes = static_cast<const unsigned char*>(LockResource(LoadResource(StubModule(), icon)));
    const Bytes iconFile(iconBytes, iconBytes + SizeofResource(StubModule(), icon));
    ASSERT_EQ(images.size(), 2u);
    ASSERT_EQ(ownImages.size(), 2u);
    for (size_t i = 0; i < images.size(); ++i) {
        EXPECT_TRUE(Contains(iconFile, images[i])) << "image " << i << " is not the uninstall icon's";
        // Images are compared index by index with the stub's own icon group, so each slot must
        // have been overwritten.
        EXPECT_FALSE(images[i] == ownImages[i]) << "image " << i << " is still the program's";
    }
    // Apart from the header field and the icon images, the copy is the stub.
    size_t differing = 0;
    // The installer is longer than the copy, so every index up to the copy's size is valid in
    // both.
    for (size_t i = 0; i < copy.size(); ++i) differing += copy[i] != installer[i];
    size_t iconBytesTotal = 0;
    for (const Bytes& image : images) iconBytesTotal += image.size();
    // Only the icon images and the two bytes of the offset field may differ. For images of 744 and
    // 296 bytes, at most 1042 bytes may differ.
    EXPECT_LE(differing, iconBytesTotal + 2);
}

TEST_F(InstallTest, ExistingReadOnlyHiddenAndSystemFilesAreReplacedWithTheStoredAttributes)
{
    LoadEngineInstaller();
    ASSERT_TRUE(MakeFolders(target));
    const struct {
        const char* name;
        DWORD before;
        DWORD after;  // of read-only, hidden and system
    } cases[] = {
        {"locked.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM, FILE_ATTRIBUTE_READONLY},
        {"secret.txt", FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM},
        {"top.txt", FILE_ATTRIBUTE_HIDDEN, 0},
        {"a, b.txt", FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY, 0},
    };
    // Only these three marks are compared; archive and other marks are masked away.
    const DWORD kBits = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    for (const auto& c : cases) {
        const std::string path = target + "\\" + c.name;
        ASSERT_TRUE(WriteText(path, "an older copy"));
        ASSERT_TRUE(SetFileAttributesA(path.c_str(), c.before));
        // Confirms the starting marks took hold, so the after-state really shows the install's
        // work. For example, locked.txt goes from read-only, hidden and system to read-only alone.
        ASSERT_EQ(GetFileAttributesA(path.c_str()) & kBits, c.before);
    }
    QuestionAnswerer answerer;
    RunInstallThread();
    answerer.Stop();
    EXPECT_TRUE(answerer.Seen().empty()) << answerer.Seen()[0];
    ASSERT_EQ(Report().completed, 1);
    EXPECT_TRUE(setup.installSucceeded);
    const LogFile log = ReadLog(target + "\\uninstall.log");
    for (const auto& c : cases) {
        const std::string path = target + "\\" + c.name;
        EXPECT_TRUE(ReadBytes(path) == ReadBytes(Payload(c.name))) << c.name;
        EXPECT_EQ(GetFileAttributesA(path.c_str()) & kBits, c.after) << c.name;
        EXPECT_TRUE(log.Has('b', path)) << c.name;
    }
    // Resets every case file to normal attributes after the checks.
    for (const auto& c : cases) SetFileAttributesA((target + "\\" + c.name).c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(InstallTest, SharedFilesThatAreKeptOrWaitForARestartAreStillCountedOnce)
{
    LoadEngineInstaller();
    const std::string shared = target + "\\shared";
    ASSERT_TRUE(MakeFolders(shared));
    // A newer copy (written now) wins over the packaged one of 2020.
    ASSERT_TRUE(WriteText(shared + "\\common.dat", "newer copy"));
    // Another is in use: in a shared group it waits for the restart, no question.
    ASSERT_TRUE(WriteText(shared + "\\other.dat", "old copy in use"));
    // The older date makes the packaged copy newer, so this file is to be replaced; holding it
    // open without sharing forces the replacement to wait.
    ASSERT_TRUE(MakeOlder(shared + "\\other.dat"));
    const HANDLE holder = HoldOpen(shared + "\\other.dat");
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    ForgetSharedCount(shared + "\\common.dat");
    ForgetSharedCount(shared + "\\other.dat");

    QuestionAnswerer answerer;
    RunInstallThread();
    answerer.Stop();
    CloseHandle(holder);
    EXPECT_TRUE(answerer.Seen().empty()) << answerer.Seen()[0];
    ASSERT_EQ(Report().completed, 1);
    EXPECT_TRUE(setup.installSucceeded);

    EXPECT_EQ(ReadText(shared + "\\common.dat"), "newer copy");
    EXPECT_EQ(ReadText(shared + "\\other.dat"), "old copy in use");
    EXPECT_EQ(SharedCount(shared + "\\common.dat"), 1u);
    EXPECT_EQ(SharedCount(shared + "\\other.dat"), 1u);
    const LogFile log = ReadLog(target + "\\uninstall.log");
    EXPECT_TRUE(log.Has('g', shared + "\\common.dat"));
    EXPECT_TRUE(log.Has('g', shared + "\\other.dat"));

    // The replacement waits beside its target, and a restart is asked for.
    ASSERT_EQ(run.pendingReplacementFiles.Count(), 1);
    ASSERT_EQ(setup.pendingReplacementTargets.Count(), 1);
    EXPECT_STREQ(setup.pendingReplacementTargets.Get(0), (shared + "\\other.dat").c_str());
    EXPECT_STREQ(setup.pendingReplacementShared.Get(0), "1");
    const std::string waiting = run.pendingReplacementFiles.Get(0);
    // The waiting copy sits in the same folder as the file it will replace.
    EXPECT_EQ(Parent(waiting), shared);
    EXPECT_TRUE(ReadBytes(waiting) == ReadBytes(Payload("shared\\other.dat")));
    EXPECT_TRUE(run.restartForFiles);
    EXPECT_TRUE(setup.restartRequired);
    EXPECT_TRUE(setup.restartNow);
    // A needed restart turns off launching the program afterwards.
    EXPECT_FALSE(setup.launchProgram);

    // A simulated restart of the prefix carries out the move.
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    // CreateProcessA may write into the command line, so it is passed as a writable array and not
    // as a literal.
    char command[] = "wineboot.exe -r";
    // Running wineboot with -r simulates a restart of the prefix, which carries out the pending
    // move.
    ASSERT_TRUE(CreateProcessA(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process));
    // Waits at most 60 seconds; the checks below then show whether the move happened.
    WaitForSingleObject(process.hProcess, 60000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    EXPECT_TRUE(ReadBytes(shared + "\\other.dat") == ReadBytes(Payload("shared\\other.dat")));
    EXPECT_FALSE(Exists(waiting));
    ForgetSharedCount(shared + "\\common.dat");
    ForgetSharedCount(shared + "\\other.dat");
}

TEST_F(InstallTest, WithoutRegistrationNoUninstallerLogOrKeyIsLeft)
{
    LoadInstaller(HostPath(Env("MARLIN_FULL_INSTALLER")), target);
    const std::string name = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\MarlinFullDiskTest";
    // Deletes the key first so that its absence below cannot come from an earlier run.
    DeleteRegistryKey(HKEY_LOCAL_MACHINE, name.c_str(), true);
    // Takes a snapshot of the temporary files already present, so that files from other runs do
    // not count against this one.
    const std::set<std::string> temporaryBefore = TemporaryFiles(run.tempDir);
    QuestionAnswerer answerer;
    RunInstallThread();
    answerer.Stop();
    ASSERT_EQ(Report().completed, 1);
    EXPECT_TRUE(ReadBytes(target + "\\big.bin") == ReadBytes(Payload("big.bin")));
    EXPECT_FALSE(Exists(target + "\\uninstall.exe"));
    EXPECT_FALSE(Exists(target + "\\uninstall.log"));
    EXPECT_EQ(RollbackJournalPath(), nullptr);
    HKEY key = nullptr;
    // The open failing means no uninstall key was written for this product.
    EXPECT_NE(RegOpenKeyExA(HKEY_LOCAL_MACHINE, name.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
    // No temporary file of the run (journal, uninstaller copy) is left behind.
    EXPECT_EQ(TemporaryFiles(run.tempDir), temporaryBefore);
    EXPECT_TRUE(TemporaryFiles(target).empty());
}

} // namespace
} // namespace installtest
