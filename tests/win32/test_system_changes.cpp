// The phases after the file step against the test prefix: the setup script
// of an installer written by marlinpack (changes_project/changes.toml) is
// loaded as the stub loads itself, and its registry values, INI entries,
// association, shortcuts and stage-0 launches and calls are applied one
// entry at a time, as the install thread and the entry apply them. Every
// check reads the result back from the registry, the files or the links,
// and compares what was recorded in the log and the rollback journal.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "change_test_support.h"
#include "engine/entry_phases.h"
#include "engine/launch.h"
#include "shell_link_reader.h"
#include "startup/package_win32.h"
#include "startup/script.h"
#include "support/folders.h"
#include "support/shell_binding.h"
#include "support/strings.h"
#include "startup/run_state.h"
#include "uninstall/uninstaller.h"

namespace {

using changetest::Exists;
using changetest::FreshTempFolder;
using changetest::HostPath;
using testfiles::KeyExists;
using changetest::NoWindows;
using changetest::ReadText;
using changetest::RecordedLog;
using changetest::RemoveTree;
using changetest::WriteText;
using Strings = std::vector<std::string>;

// The HKCU key every registry test writes under. RemoveAll deletes it before and after each test,
// so each test starts with the key absent, and the expected "e,1,..." lines for created keys
// depend on that.
const char kTestKey[] = "Software\\MarlinChangesTest";
const char kExtension[] = ".marlinchg";
const char kClass[] = "MarlinChanges.Document";

// A registry value as its type plus its raw bytes, string terminators included, so a comparison
// checks the exact stored data and not just the text.
struct StoredValue {
    DWORD type = REG_NONE;
    std::string bytes;
    bool operator==(const StoredValue& other) const { return type == other.type && bytes == other.bytes; }
};

// Lets gtest print a mismatching StoredValue with its type number and escaped bytes instead of a
// raw byte dump.
void PrintTo(const StoredValue& value, std::ostream* out)
{
    *out << "type " << value.type << " bytes " << ::testing::PrintToString(value.bytes);
}

// Returns REG_NONE with empty bytes when the key cannot be opened. The bytes also stay empty when
// the query fails, for example on a missing value or on data larger than the 1024-byte buffer.
StoredValue ReadValue(HKEY root, const std::string& key, const char* name)
{
    StoredValue value;
    HKEY opened;
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_QUERY_VALUE, &opened) != ERROR_SUCCESS) return value;
    char data[1024];
    DWORD size = sizeof data;
    if (RegQueryValueExA(opened, name, nullptr, &value.type, reinterpret_cast<BYTE*>(data), &size) ==
        ERROR_SUCCESS)
        value.bytes.assign(data, size);
    RegCloseKey(opened);
    return value;
}

std::string IniText(const char* section, const char* key, const std::string& file)
{
    char text[512];
    GetPrivateProfileStringA(section, key, "<none>", text, sizeof text, file.c_str());
    return text;
}

// Opens the installer, reads its header and loads its script into `setup`.
PackageResult LoadInstaller(const std::string& path)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    // A file that cannot be opened is reported as PACKAGE_SIZE_FAILED, which the tests compare
    // against PACKAGE_LOADED.
    if (file == INVALID_HANDLE_VALUE) return PACKAGE_SIZE_FAILED;
    unsigned char header[kDosHeaderSize];
    DWORD done = 0;
    ReadFile(file, header, sizeof header, &done, nullptr);
    // The header bytes just read are handed over with a source wrapping the same handle. The
    // handle is closed only after LoadPackage has returned.
    const PackageResult result = LoadPackage(FilePackageSource(&file), header);
    CloseHandle(file);
    return result;
}

class SystemChangesTest : public ::testing::Test {
protected:
    // Folders must be resolved before RemoveAll, which needs setup.folderPaths to find the group,
    // desktop and INI paths. The log is restarted last, so each test sees only the lines its own
    // entries produce.
    void SetUp() override
    {
        ASSERT_TRUE(InitSetupState());
        ASSERT_TRUE(fieldList.Create(kFieldCount));
        ASSERT_TRUE(BindShell32());
        ASSERT_TRUE(ResolveAllFolders(&setup.folderPaths));
        RemoveAll();
        installPath = FreshTempFolder("marlin-changes-test");
        ASSERT_TRUE(SetVariable("%INSTALLPATH%", installPath.c_str()));
        log.Restart();
    }
    void TearDown() override
    {
        // Cleanup runs before the setup state is released, because RemoveAll still reads
        // setup.folderPaths.
        RemoveAll();
        ReleaseSetupState();
        fieldList.Destroy();
        ReleaseShell32();
    }

    // The installer's script, with the two folders only a test run knows.
    void LoadChangesInstaller()
    {
        // The test fails rather than skips when the variable is missing.
        const char* const installer = std::getenv("MARLIN_CHANGES_INSTALLER");
        ASSERT_NE(installer, nullptr) << "MARLIN_CHANGES_INSTALLER is not set";
        ASSERT_EQ(LoadInstaller(HostPath(installer)), PACKAGE_LOADED);
        // Set again after the load, so the entries expand against this test's own temporary folder
        // whatever the load left in these variables. Probes for the stage test are expected in
        // that same folder.
        ASSERT_TRUE(SetVariable("%INSTALLPATH%", installPath.c_str()));
        ASSERT_TRUE(SetVariable("%PROBEDIR%", installPath.c_str()));
    }

    static std::string GroupFolder() { return Folder(14) + "\\Marlin Changes Test"; }
    static std::string DesktopLink() { return Folder(8) + "\\Marlin Changes.lnk"; }
    static std::string Folder(int entry) { return setup.folderPaths.Get(entry); }
    static std::string BareIniFile() { return Folder(22) + "\\marlin_changes_test.ini"; }

    // Every call's result is ignored, so the cleanup works the same whether or not the keys, links
    // and files exist.
    void RemoveAll()
    {
        RegDeleteTreeA(HKEY_CURRENT_USER, kTestKey);
        RegDeleteKeyA(HKEY_CURRENT_USER, kTestKey);
        RegDeleteTreeA(HKEY_CLASSES_ROOT, kExtension);
        RegDeleteKeyA(HKEY_CLASSES_ROOT, kExtension);
        RegDeleteTreeA(HKEY_CLASSES_ROOT, kClass);
        RegDeleteKeyA(HKEY_CLASSES_ROOT, kClass);
        // The folder-based paths are touched only when every folder was resolved. This matters in
        // SetUp before the first test, and in TearDown after a failed SetUp.
        if (setup.folderPaths.Count() == kFolderCount) {
            RemoveTree(GroupFolder());
            DeleteFileA(DesktopLink().c_str());
            DeleteFileA(BareIniFile().c_str());
            // A null key and value remove the whole MarlinChangesTest section from win.ini, which
            // IniFilesThatExistedAreChangedButNeverRecorded adds.
            WritePrivateProfileStringA("MarlinChangesTest", nullptr, nullptr, "win.ini");
        }
    }

    // Runs each entry in list order with no windows and expects each to succeed, naming the entry
    // on failure. The order matters because the expected log lines follow it.
    template <typename Apply>
    void ApplyAll(const StringList& entries, Apply apply)
    {
        for (int i = 0; i < entries.Count(); ++i)
            EXPECT_TRUE(apply(NoWindows(), entries.Get(i))) << entries.Get(i);
    }

    std::string installPath;
    // Captures what the entries write to the log and to the rollback journal. Tests compare its
    // lines to the expected lists.
    RecordedLog log;
};

StoredValue Value(DWORD type, const std::string& bytes) { return {type, bytes}; }

TEST_F(SystemChangesTest, RegistryValuesOfEveryTypeAreStoredAndRecorded)
{
    LoadChangesInstaller();
    ASSERT_EQ(setup.registryEntries.Count(), 6);
    ApplyAll(setup.registryEntries, RunRegistryEntry);
    EXPECT_TRUE(setup.installSucceeded);

    const std::string types = std::string(kTestKey) + "\\Types";
    using std::string_literals::operator""s;
    // REG_SZ data carries its terminating NUL. %INSTALLPATH% is expanded in REG_SZ, while
    // %SystemRoot% stays literal in the REG_EXPAND_SZ value.
    EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, types, "Text"), Value(REG_SZ, installPath + '\0'));
    EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, types, "Expand"), Value(REG_EXPAND_SZ, "%SystemRoot%\\marlin\0"s));
    EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, types, "Binary"), Value(REG_BINARY, "\x0a\xff\x12"s));
    // The DWORD 0x12345678 is stored little-endian, lowest byte first. REG_MULTI_SZ ends with an
    // empty string, hence the double NUL.
    EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, types, "Dword"), Value(REG_DWORD, "\x78\x56\x34\x12"s));
    EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, types, "Multi"), Value(REG_MULTI_SZ, "one\0two\0\0"s));
    // The key was written "\...\Default\": one backslash less at each end.
    const std::string defaultKey = std::string(kTestKey) + "\\Default";
    EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, defaultKey, ""), Value(REG_SZ, "the default value\0"s));

    // Everything was new: the keys created and the values, in the journal too.
    const std::string key = kTestKey;
    // "e,root,key" records a key created and "c,root,key,name" a value created. Each parent key
    // comes before its child. The default value has an empty name, so its line ends in a comma.
    // The journal equals the log because nothing existed before.
    const Strings expected = {
        "e,1," + key,
        "e,1," + types,
        "c,1," + types + ",Text",
        "c,1," + types + ",Expand",
        "c,1," + types + ",Binary",
        "c,1," + types + ",Dword",
        "c,1," + types + ",Multi",
        "e,1," + defaultKey,
        "c,1," + defaultKey + ",",
    };
    EXPECT_EQ(log.LogLines(), expected);
    EXPECT_EQ(log.JournalLines(), expected);
}

TEST_F(SystemChangesTest, KeyChainRecordsOnlyTheLevelsItCreates)
{
    const std::string first = std::string(kTestKey) + "\\Chain";
    HKEY created;
    // Chain is made beforehand, so the entry must create only Two and Three below it.
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, first.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &created, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(created);

    // The fields are root, key path, value name, type and data. Type 4 stores the number 7 as a
    // four-byte little-endian DWORD.
    const std::string entry = "1," + first + "\\Two\\Three,Count,4,7";
    EXPECT_TRUE(RunRegistryEntry(NoWindows(), entry.c_str()));

    EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, first + "\\Two\\Three", "Count"),
              Value(REG_DWORD, std::string("\x07\0\0\0", 4)));
    const Strings expected = {
        "e,1," + first + "\\Two",
        "e,1," + first + "\\Two\\Three",
        "c,1," + first + "\\Two\\Three,Count",
    };
    EXPECT_EQ(log.LogLines(), expected);
    EXPECT_EQ(log.JournalLines(), expected);
}

// "0x1" is read as the same root as "1". The two key lines carry it as the number 1, while the
// value line keeps the text "0x1" as written.
TEST_F(SystemChangesTest, RootIsRecordedAsWrittenInValuesAndAsANumberInKeys)
{
    const std::string key = std::string(kTestKey) + "\\Hex";
    const std::string entry = "0x1," + key + ",V,1,x";
    EXPECT_TRUE(RunRegistryEntry(NoWindows(), entry.c_str()));
    EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, key, "V"), Value(REG_SZ, std::string("x", 2)));
    EXPECT_EQ(log.LogLines(), (Strings{"e,1," + std::string(kTestKey), "e,1," + key, "c,0x1," + key + ",V"}));
}

TEST_F(SystemChangesTest, AValueOfAnUnknownTypeIsPassedOverSilently)
{
    // With type 5 nothing is written: not even the key path is created, nothing is logged, and the
    // run still counts as succeeded.
    const std::string entry = "1," + std::string(kTestKey) + "\\Skipped,V,5,1";
    EXPECT_TRUE(RunRegistryEntry(NoWindows(), entry.c_str()));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kTestKey));
    EXPECT_TRUE(log.LogLines().empty());
    EXPECT_TRUE(setup.installSucceeded);
}

TEST_F(SystemChangesTest, IniEntriesCreateANewFileInANewFolderAndRecordIt)
{
    LoadChangesInstaller();
    ASSERT_EQ(setup.iniEntries.Count(), 4);
    ApplyAll(setup.iniEntries, RunIniEntry);

    // The entry's folders ini and ini\deep did not exist, so both are created and logged as "a,"
    // lines before the file's "b," line.
    const std::string file = installPath + "\\ini\\deep\\new.ini";
    EXPECT_EQ(IniText("Main", "Folder", file), installPath);
    EXPECT_EQ(IniText("Main", "Second", file), "<none>"); // written, then removed
    // A bare name is the Windows folder's file, and recorded with that folder.
    EXPECT_EQ(IniText("Bare", "Name", BareIniFile()), "in the Windows folder");

    const Strings expected = {
        "a," + installPath + "\\ini",
        "a," + installPath + "\\ini\\deep",
        "b," + file,
        "b," + BareIniFile(),
    };
    EXPECT_EQ(log.JournalLines(), expected);
    EXPECT_EQ(log.LogLines(), expected);
}

TEST_F(SystemChangesTest, IniFilesThatExistedAreChangedButNeverRecorded)
{
    const std::string file = installPath + "\\existing.ini";
    ASSERT_TRUE(WriteText(file, "[Main]\r\nOld=1\r\n"));
    // The fields are file, section, key and value. A file that existed gets new keys beside its
    // old ones and produces no log line.
    EXPECT_TRUE(RunIniEntry(NoWindows(), (file + ",Main,New,2").c_str()));
    // A bare name that exists in the Windows folder, whatever the current folder holds.
    EXPECT_TRUE(RunIniEntry(NoWindows(), "win.ini,MarlinChangesTest,Key,Value"));

    EXPECT_EQ(IniText("Main", "Old", file), "1");
    EXPECT_EQ(IniText("Main", "New", file), "2");
    // Although win.ini was given by bare name, it is read back from Folder(22), the folder bare
    // INI names resolve to.
    EXPECT_EQ(IniText("MarlinChangesTest", "Key", Folder(22) + "\\win.ini"), "Value");
    EXPECT_TRUE(log.LogLines().empty());
    // An empty key removes the whole section.
    EXPECT_TRUE(RunIniEntry(NoWindows(), (file + ",Main,,").c_str()));
    EXPECT_EQ(IniText("Main", "Old", file), "<none>");
}

TEST_F(SystemChangesTest, AssociationWritesEveryValueAndRecordsBothKeys)
{
    LoadChangesInstaller();
    ASSERT_EQ(setup.associationEntries.Count(), 1);
    ApplyAll(setup.associationEntries, RunAssociationEntry);

    using std::string_literals::operator""s;
    // Adding "\0"s to the char pointer gives a std::string that keeps the NUL, matching the stored
    // terminator.
    EXPECT_EQ(ReadValue(HKEY_CLASSES_ROOT, kExtension, ""), Value(REG_SZ, kClass + "\0"s));
    EXPECT_EQ(ReadValue(HKEY_CLASSES_ROOT, kExtension, "Content Type"),
              Value(REG_SZ, "text/x-marlin-changes\0"s));
    EXPECT_EQ(ReadValue(HKEY_CLASSES_ROOT, kClass, ""), Value(REG_SZ, "Marlin changes document\0"s));
    EXPECT_EQ(ReadValue(HKEY_CLASSES_ROOT, kClass, "InfoTip"),
              Value(REG_EXPAND_SZ, "Kept in %SystemRoot%\0"s));
    EXPECT_EQ(ReadValue(HKEY_CLASSES_ROOT, std::string(kClass) + "\\shell\\open\\command", ""),
              Value(REG_SZ, "\"" + installPath + "\\viewer.exe\" \"%1\"" + "\0"s));
    EXPECT_EQ(ReadValue(HKEY_CLASSES_ROOT, std::string(kClass) + "\\DefaultIcon", ""),
              Value(REG_SZ, installPath + "\\viewer.exe,3" + "\0"s));

    // Classes-root keys are recorded with root 0, one "e" line each for the new extension and
    // class keys, both ending in ",1".
    const Strings expected = {"e,0," + std::string(kExtension) + ",1", "e,0," + std::string(kClass) + ",1"};
    EXPECT_EQ(log.JournalLines(), expected);
    EXPECT_TRUE(setup.installSucceeded);
}

TEST_F(SystemChangesTest, AssociationWithoutOptionalFieldsWritesOnlyTheExtension)
{
    // The extension and class, followed by six empty fields.
    const std::string entry = std::string(kExtension) + "," + kClass + ",,,,,,";
    EXPECT_TRUE(RunAssociationEntry(NoWindows(), entry.c_str()));
    // An empty content type is still written, as a REG_SZ holding only its terminator.
    EXPECT_EQ(ReadValue(HKEY_CLASSES_ROOT, kExtension, "Content Type"),
              Value(REG_SZ, std::string(1, '\0')));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kClass));
    // The class key was never made: nothing of it is for a rollback to delete.
    EXPECT_EQ(log.JournalLines(), (Strings{"e,0," + std::string(kExtension) + ",1"}));
}

// reg.exe's export of a key with everything below it, byte for byte.
std::string ExportKey(const std::string& key)
{
    // The file is deleted before the export, so a failed reg.exe run cannot leave an earlier
    // export to be read.
    const std::string file = testfiles::TempPath("marlin changes export.reg");
    DeleteFileA(file.c_str());
    // /y overwrites without asking. CreateProcessA needs a writable command-line buffer, hence
    // &commandLine[0].
    std::string commandLine = "reg.exe export \"" + key + "\" \"" + file + "\" /y";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    if (!CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &startup, &process))
        return "<reg.exe did not start>";
    // Waits at most 30 seconds. A slower export is read as whatever the file holds by then.
    WaitForSingleObject(process.hProcess, 30000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    const std::string text = ReadText(file);
    DeleteFileA(file.c_str());
    return text.empty() ? "<no export of " + key + ">" : text;
}

void SetClassesText(const std::string& key, const char* name, const std::string& text)
{
    // The size counts the terminating NUL. A failing ASSERT here only leaves this helper, not the
    // calling test.
    ASSERT_EQ(RegSetKeyValueA(HKEY_CLASSES_ROOT, key.c_str(), name, REG_SZ, text.c_str(),
                              static_cast<DWORD>(text.size() + 1)),
              ERROR_SUCCESS);
}

// The extension and class keys were there, each with values and subkeys of
// their own. Whether the rollback replays the journal or the uninstaller
// replays the whole log, both keys are afterwards exactly as before.
TEST_F(SystemChangesTest, AnAssociationOverKeysThatExistedIsUndoneByteForByte)
{
    const std::string extension = kExtension;
    const std::string className = kClass;
    SetClassesText(extension, "", "txtfile");
    SetClassesText(extension, "Content Type", "text/plain");
    SetClassesText(extension + "\\ShellNew", "NullFile", "");
    SetClassesText(extension + "\\OpenWithProgids", "Notepad.txt", "");
    SetClassesText(className, "", "Someone else's document");
    SetClassesText(className, "FriendlyTypeName", "theirs");
    SetClassesText(className + "\\shell\\print\\command", "", "print.exe \"%1\"");
    // Both keys are exported before anything is applied, so the comparison covers every value and
    // subkey the installation could touch.
    const std::string before = ExportKey("HKCR\\" + extension) + ExportKey("HKCR\\" + className);
    // reg.exe writes UTF-16.
    ASSERT_NE(before.find(std::string("N\0o\0t\0e\0p\0a\0d\0", 14)), std::string::npos);

    // RollBackJournal needs the run state. It is released by the calls at the end of the test.
    ASSERT_TRUE(InitRunState());
    LoadChangesInstaller();
    // The log-file heading placed before the replayed lines, in the form RollBackJournal reads.
    const std::string header = "=== Marlinsetup log file ===\nT\nN\n0\n";
    // The first pass replays only the journal, as a rollback does. The second replays every log
    // line, as the uninstaller does. Each pass installs again after the previous replay.
    for (const bool wholeLog : {false, true}) {
        log.Restart();
        ApplyAll(setup.associationEntries, RunAssociationEntry);
        // Checks that the installation really replaced the extension's default value before
        // undoing it.
        EXPECT_EQ(ReadValue(HKEY_CLASSES_ROOT, kExtension, ""), (StoredValue{REG_SZ, className + '\0'}));
        const Strings journal = log.JournalLines();
        for (const std::string& line : journal) {
            EXPECT_NE(line, "e,0," + extension + ",1") << "a key that existed is never deleted";
            EXPECT_NE(line, "e,0," + className + ",1") << "a key that existed is never deleted";
        }
        std::string text = header;
        for (const std::string& line : wholeLog ? log.LogLines() : journal) text += line + "\n";
        RollBackJournal(DuplicateText(text.c_str()));
        EXPECT_EQ(ExportKey("HKCR\\" + extension) + ExportKey("HKCR\\" + className), before)
            << (wholeLog ? "uninstall" : "rollback") << " of\n" << text;
    }
    ReleaseUninstaller();
    run.leftoverFolders.Destroy();
    run.restartDeleteList.Destroy();
    run.pendingReplacementFiles.Destroy();
}

// A key of someone else's, whose values the installation overwrites (one of
// them twice, one empty) and adds to. Rollback and uninstall each leave the key as it
// was: old data and types back, the added value gone, nothing else touched.
// The same holds after a second installation over the first one, whose
// lines come first in the log, as a reinstall carries them over.
TEST_F(SystemChangesTest, ValuesThatExistedGetTheirOldDataBackByteForByte)
{
    const std::string key = std::string(kTestKey) + "\\Existing";
    const std::string root = "HKCU\\" + std::string(kTestKey);
    // The sizes count the terminators: "old" is 4 bytes and "theirs" 7. "Empty" is a zero-length
    // REG_BINARY value.
    ASSERT_EQ(RegSetKeyValueA(HKEY_CURRENT_USER, key.c_str(), "Name", REG_EXPAND_SZ, "old", 4), ERROR_SUCCESS);
    const DWORD five = 5;
    ASSERT_EQ(RegSetKeyValueA(HKEY_CURRENT_USER, key.c_str(), "Count", REG_DWORD, &five, 4), ERROR_SUCCESS);
    ASSERT_EQ(RegSetKeyValueA(HKEY_CURRENT_USER, key.c_str(), "", REG_SZ, "theirs", 7), ERROR_SUCCESS);
    ASSERT_EQ(RegSetKeyValueA(HKEY_CURRENT_USER, key.c_str(), "Empty", REG_BINARY, nullptr, 0), ERROR_SUCCESS);
    ASSERT_EQ(RegSetKeyValueA(HKEY_CURRENT_USER, (key + "\\Sub").c_str(), "Kept", REG_SZ, "x", 2),
              ERROR_SUCCESS);
    const std::string before = ExportKey(root);
    ASSERT_NE(before.find(std::string("t\0h\0e\0i\0r\0s\0", 12)), std::string::npos);

    // Name is written twice and changes type from REG_EXPAND_SZ to REG_SZ. Count and the default
    // value are overwritten, Empty is filled, and Added is new. The replay must restore types as
    // well as data.
    const Strings entries = {"1," + key + ",Name,,new", "1," + key + ",Name,,newer", "1," + key + ",Count,4,7",
                             "1," + key + ",,,ours", "1," + key + ",Empty,,filled",
                             "1," + key + ",Added,,fresh"};
    const auto install = [&] {
        log.Restart();
        for (const std::string& entry : entries) EXPECT_TRUE(RunRegistryEntry(NoWindows(), entry.c_str()));
        EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, key, "Name"), Value(REG_SZ, std::string("newer", 6)));
        EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, key, "Count"), Value(REG_DWORD, std::string("\x07\0\0\0", 4)));
        EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, key, ""), Value(REG_SZ, std::string("ours", 5)));
        EXPECT_TRUE(setup.installSucceeded);
    };
    ASSERT_TRUE(InitRunState());
    const std::string header = "=== Marlinsetup log file ===\nT\nN\n0\n";
    for (const bool wholeLog : {false, true}) {
        install();
        // Every line that puts a value back went to the journal as well.
        EXPECT_EQ(log.JournalLines().size(), log.LogLines().size() - 1) << "all but the key that existed";
        std::string text = header;
        for (const std::string& line : wholeLog ? log.LogLines() : log.JournalLines()) text += line + "\n";
        RollBackJournal(DuplicateText(text.c_str()));
        EXPECT_EQ(ExportKey(root), before) << (wholeLog ? "uninstall" : "rollback") << " of\n" << text;
    }

    // Two installations in a row, with both logs joined under one heading. Only the first log's
    // lines were written while the original values were in place; the second found the first
    // installation's values. The export must still match the original.
    install();
    std::string text = header;
    for (const std::string& line : log.LogLines()) text += line + "\n";
    install();
    for (const std::string& line : log.LogLines()) text += line + "\n";
    RollBackJournal(DuplicateText(text.c_str()));
    EXPECT_EQ(ExportKey(root), before) << "uninstall after a reinstall of\n" << text;
    ReleaseUninstaller();
    run.leftoverFolders.Destroy();
    run.restartDeleteList.Destroy();
    run.pendingReplacementFiles.Destroy();
}

TEST_F(SystemChangesTest, ShortcutsAreMadeWithEveryPropertyInTheChosenPlaces)
{
    LoadChangesInstaller();
    // Links are made to viewer.exe, so a two-byte file with that name is put in place first.
    ASSERT_TRUE(WriteText(installPath + "\\viewer.exe", "MZ"));
    ASSERT_EQ(setup.shortcutEntries.Count(), 2);
    ASSERT_TRUE(setup.createGroupShortcuts);
    ASSERT_TRUE(setup.createDesktopShortcuts);
    ApplyAll(setup.shortcutEntries, RunShortcutEntry);
    EXPECT_TRUE(setup.installSucceeded);

    // The group folder is created by the shortcut entry and journaled with "a,", while the desktop
    // folder already existed and has no line. Each new link gets an "h," line.
    const std::string groupLink = GroupFolder() + "\\Marlin Changes.lnk";
    const ShellLinkContents group = ReadShellLink(groupLink);
    ASSERT_TRUE(group.loaded) << groupLink;
    EXPECT_EQ(group.target, installPath + "\\viewer.exe");
    EXPECT_EQ(group.arguments, "/open first");
    EXPECT_EQ(group.folder, installPath); // an empty field: the install path
    EXPECT_EQ(group.icon, installPath + "\\icons.dll");
    EXPECT_EQ(group.iconIndex, 2);
    EXPECT_EQ(group.showCommand, SW_SHOWMAXIMIZED);
    EXPECT_EQ(group.hotkey, 0x064Du); // Ctrl+Alt+M

    const ShellLinkContents desktop = ReadShellLink(DesktopLink());
    ASSERT_TRUE(desktop.loaded) << DesktopLink();
    EXPECT_EQ(desktop.target, installPath + "\\viewer.exe");
    EXPECT_EQ(desktop.arguments, "");
    // The folder was given with a trailing backslash, and the link stores it without one.
    EXPECT_EQ(desktop.folder, installPath + "\\work"); // one trailing backslash less
    EXPECT_EQ(desktop.icon, "");
    EXPECT_EQ(desktop.showCommand, SW_SHOWMINNOACTIVE);
    EXPECT_EQ(desktop.hotkey, 0u);

    const Strings expected = {"a," + GroupFolder(), "h," + groupLink, "h," + DesktopLink()};
    EXPECT_EQ(log.JournalLines(), expected);
}

TEST_F(SystemChangesTest, UnchosenShortcutsAreNeitherMadeNorRecorded)
{
    LoadChangesInstaller();
    ASSERT_TRUE(WriteText(installPath + "\\viewer.exe", "MZ"));
    // With desktop shortcuts off, only the group link is made. No log line may name the desktop.
    setup.createDesktopShortcuts = false;
    ApplyAll(setup.shortcutEntries, RunShortcutEntry);
    EXPECT_FALSE(Exists(DesktopLink()));
    EXPECT_TRUE(Exists(GroupFolder() + "\\Marlin Changes.lnk"));
    for (const std::string& line : log.LogLines()) EXPECT_EQ(line.find("Desktop"), std::string::npos) << line;

    log.Restart();
    setup.createGroupShortcuts = false;
    // The group folder made by the first run is removed, so its absence afterwards shows this run
    // created nothing.
    RemoveTree(GroupFolder());
    ApplyAll(setup.shortcutEntries, RunShortcutEntry);
    EXPECT_FALSE(Exists(GroupFolder()));
    EXPECT_TRUE(log.LogLines().empty());
}

TEST_F(SystemChangesTest, ALinkThatExistedIsOverwrittenAndKeptOutOfTheJournal)
{
    ASSERT_TRUE(WriteText(installPath + "\\viewer.exe", "MZ"));
    const std::string link = installPath + "\\Existing.lnk";
    ASSERT_TRUE(WriteText(link, "not a link"));
    // Link path, target and arguments, followed by five empty fields.
    const std::string entry = link + "," + installPath + "\\viewer.exe,-x,,,,,";
    EXPECT_TRUE(RunShortcutEntry(NoWindows(), entry.c_str()));
    const ShellLinkContents contents = ReadShellLink(link);
    ASSERT_TRUE(contents.loaded);
    EXPECT_EQ(contents.arguments, "-x");
    EXPECT_EQ(contents.showCommand, SW_SHOWNORMAL); // an empty field: 1
    // The link's folder existed: it is recorded as used, not for the rollback either.
    EXPECT_EQ(log.LogLines(), (Strings{"a," + installPath + ",1", "h," + link}));
    EXPECT_TRUE(log.JournalLines().empty());
}

TEST_F(SystemChangesTest, StageBeforeTheWizardRunsItsLaunchesAndCallsOnceFlaggedOnlyOnce)
{
    LoadChangesInstaller();
    ASSERT_EQ(setup.startupRunEntries.Count(), 2);
    ASSERT_EQ(setup.startupCallEntries.Count(), 2);
    const std::string probeDir = installPath;
    // The probes go into %PROBEDIR%, which LoadChangesInstaller sets to the install path. The
    // MARLIN_* macros hold the built probes' paths.
    ASSERT_TRUE(CopyFileA(HostPath(MARLIN_LAUNCH_PROBE).c_str(), (probeDir + "\\launch_probe.exe").c_str(), FALSE));
    ASSERT_TRUE(CopyFileA(HostPath(MARLIN_CALL_PROBE).c_str(), (probeDir + "\\call_probe.dll").c_str(), FALSE));
    ASSERT_TRUE(CopyFileA(HostPath(MARLIN_CALL_PROBE_DEP).c_str(), (probeDir + "\\call_probe_dep.dll").c_str(), FALSE));

    RunStageEntries(&setup.startupRunEntries, &setup.startupCallEntries);
    // Both programs were waited for.
    EXPECT_TRUE(Exists(probeDir + "\\first.marker"));
    EXPECT_TRUE(Exists(probeDir + "\\second.marker"));
    // The call probe appends one line per call, so the log keeps growing across both stage runs.
    const Strings calls = changetest::Lines(ReadText(probeDir + "\\call_probe.dll.log"));
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_NE(calls[0].find("TwoArguments"), std::string::npos);
    // The call's arguments reach the probe as name=value pairs after the function name.
    EXPECT_NE(calls[0].find(" first=alpha second=beta"), std::string::npos) << calls[0];
    EXPECT_EQ(calls[1].find("DllRegisterServer"), 0u) << calls[1];
    // The once-flagged entries left their lists.
    ASSERT_EQ(setup.startupRunEntries.Count(), 1);
    EXPECT_NE(FindText(setup.startupRunEntries.Get(0), "second.marker", -1), nullptr);
    ASSERT_EQ(setup.startupCallEntries.Count(), 1);
    EXPECT_NE(FindText(setup.startupCallEntries.Get(0), "DllRegisterServer", -1), nullptr);

    // The stage again: only what stayed runs.
    DeleteFileA((probeDir + "\\first.marker").c_str());
    DeleteFileA((probeDir + "\\second.marker").c_str());
    RunStageEntries(&setup.startupRunEntries, &setup.startupCallEntries);
    EXPECT_FALSE(Exists(probeDir + "\\first.marker"));
    EXPECT_TRUE(Exists(probeDir + "\\second.marker"));
    const Strings again = changetest::Lines(ReadText(probeDir + "\\call_probe.dll.log"));
    // The second run adds exactly one call, the remaining DllRegisterServer, making three lines in
    // all.
    ASSERT_EQ(again.size(), 3u);
    EXPECT_EQ(again[2].find("DllRegisterServer"), 0u) << again[2];
}

} // namespace
