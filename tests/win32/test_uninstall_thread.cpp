// The uninstall thread without a window (the silent rollback) on logs
// written by the tests: files, folders, registry values and keys, paths with
// commas, lines that must never be acted on, files that will not go, shared
// counts, and reading the log's header. Each test works in a folder and a
// registry key of its own.
#include "uninstall/uninstaller.h"

#include "engine/uninstall_log.h"
#include "startup/run_state.h"
#include "startup/setup_state.h"
#include "support/folders.h"
#include "support/registry.h"
#include "support/runtime.h"
#include "support/strings.h"
#include "tests/win32/test_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Every test keeps its keys below this HKEY_CURRENT_USER key; SetUp and TearDown delete the whole
// tree, so no test sees another's values.
const char kKeyBase[] = "Software\\MarlinsetupTests\\Uninstall";
// The shared-count key lives under HKEY_LOCAL_MACHINE, which TearDown never touches, so the test
// that writes a count here deletes its own value.
const char kSharedKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";

using testfiles::Exists;
using testfiles::KeyExists;
using testfiles::RemoveTree;
using testfiles::WriteText;

// An empty relative gives the base followed by a backslash; SetUp's CreateKey("") uses that to
// make the base key itself.
std::string KeyPath(const std::string& relative) { return std::string(kKeyBase) + "\\" + relative; }

void CreateKey(const std::string& relative)
{
    HKEY key;
    // RegCreateKeyExA opens a key that already exists and makes any missing keys above it. A
    // failed ASSERT leaves only this helper, and the calling test goes on.
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, KeyPath(relative).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

void SetText(const std::string& relative, const char* name, const char* text)
{
    // RegSetKeyValueA creates the subkey when it is missing, which is why the tests never call
    // CreateKey first. The size counts the terminating null, so "x" stores 2 bytes.
    ASSERT_EQ(RegSetKeyValueA(HKEY_CURRENT_USER, KeyPath(relative).c_str(), name, REG_SZ, text,
                              static_cast<DWORD>(lstrlenA(text) + 1)),
              ERROR_SUCCESS);
}

bool ValueExists(const std::string& relative, const char* name)
{
    // With no buffers and RRF_RT_ANY this only asks whether the value is there, whatever its type.
    return RegGetValueA(HKEY_CURRENT_USER, KeyPath(relative).c_str(), name, RRF_RT_ANY, nullptr, nullptr,
                        nullptr) == ERROR_SUCCESS;
}

// The list is copied into a vector so that EXPECT_EQ can compare whole lists and print both sides
// on failure.
std::vector<std::string> Items(const StringList& list)
{
    std::vector<std::string> items;
    for (int i = 0; i < list.Count(); ++i) items.push_back(list.Get(i));
    return items;
}

// One log line for entry text with every comma inside a field encoded as the
// writer does; fields are given separately.
std::string Line(char kind, std::vector<std::string> fields)
{
    // The kind letter starts the line and each field follows a comma. For example, Line('c', {"1",
    // "K", "V"}) gives "c,1,K,V\n" when no field holds a comma.
    std::string line(1, kind);
    for (const std::string& field : fields) {
        char* const encoded = EncodeLogField(field.c_str());
        line += std::string(",") + encoded;
        FreeMemory(encoded);
    }
    return line + "\n";
}

// The lines are the magic line, the product title, the product name and a settings line. The
// loading test expects these to give the title "Acme Tools", the name "AcmeTools", accent 0xFF,
// back color 0x2000000, and the fonts Tahoma and Verdana.
const std::string kHeader =
    "=== Marlinsetup log file ===\nAcme Tools\nAcmeTools\n"
    "1,0xFF,0x0,0x2000000,0x0,Tahoma,0x0,Verdana,0x0\n";

// Each test works in a folder named after itself in the temporary folder, with the journal file
// beside that folder and an empty base key.
class UninstallThreadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The setup state is made before the run state; TearDown releases them in the reverse
        // order.
        ASSERT_TRUE(InitSetupState());
        ASSERT_TRUE(InitRunState());
        // Both events are manual-reset. The gate starts signalled, so a wait on it returns at
        // once, while the done event stays unsignalled until the rollback sets it; Done polls it.
        run.workerGateEvent = CreateEventA(nullptr, TRUE, TRUE, nullptr);
        run.uninstallDoneEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        run.tempDir = TempFolder();
        ASSERT_NE(run.tempDir, nullptr);
        // A folder left behind by an earlier failed run of the same test has the same name, so it
        // is removed before the folder is made again.
        root = std::string(run.tempDir) + "\\marlin uninstall " +
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
        RemoveTree(root);
        ASSERT_TRUE(CreateDirectoryA(root.c_str(), nullptr));
        // The journal sits next to root rather than inside it, so removing root does not take it;
        // TearDown deletes it on its own.
        journal = root + ".log";
        RegDeleteTreeA(HKEY_CURRENT_USER, kKeyBase);
        CreateKey("");
    }

    void TearDown() override
    {
        // A folder that is a process's current directory cannot be removed, so the directory is
        // moved off root in case the rollback changed into it.
        SetCurrentDirectoryA("C:\\");
        RemoveTree(root);
        DeleteFileA(journal.c_str());
        RegDeleteTreeA(HKEY_CURRENT_USER, kKeyBase);
        // RegDeleteKeyA removes only a key without subkeys, so this parent goes only once no other
        // test data remains under it.
        RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\MarlinsetupTests");
        ReleaseUninstaller();
        CloseHandle(run.workerGateEvent);
        CloseHandle(run.uninstallDoneEvent);
        FreeMemory(run.tempDir);
        run.pendingReplacementFiles.Destroy();
        run.restartDeleteList.Destroy();
        run.leftoverFolders.Destroy();
        // The lists are destroyed before the structure is zeroed; zeroing first would lose their
        // memory. The next SetUp then starts from a blank run state.
        ZeroBytes(&run, sizeof run);
        ReleaseSetupState();
    }

    std::string Path(const std::string& relative) const { return root + "\\" + relative; }

    void File(const std::string& relative, const std::string& text = "data")
    {
        ASSERT_TRUE(WriteText(Path(relative), text)) << relative;
    }
    void Folder(const std::string& relative)
    {
        ASSERT_TRUE(CreateDirectoryA(Path(relative).c_str(), nullptr)) << relative;
    }

    // Rolls back a journal of body as an aborted installation does.
    void RollBack(const std::string& body) { RollBackJournal(DuplicateText((kHeader + body).c_str())); }

    // A zero timeout makes this a poll: it reports whether the rollback has already signalled that
    // it finished, without waiting.
    bool Done() const { return WaitForSingleObject(run.uninstallDoneEvent, 0) == WAIT_OBJECT_0; }

    std::string root;
    std::string journal;
};

// Folders are logged before their contents, as an installation creates them, yet App is expected
// gone whole. Keys are likewise logged before the values in them.
TEST_F(UninstallThreadTest, RollbackRemovesFilesFoldersValuesAndKeysItCreated)
{
    Folder("App");
    Folder("App\\Data");
    File("App\\app.exe");
    File("App\\Data\\settings.ini");
    SetText("Created", "Path", "x");
    SetText("Created\\Deeper", "", "y");
    RollBack(Line('a', {Path("App")}) + Line('a', {Path("App\\Data")}) + Line('b', {Path("App\\app.exe")}) +
             Line('b', {Path("App\\Data\\settings.ini")}) + Line('e', {"1", KeyPath("Created")}) +
             Line('e', {"1", KeyPath("Created\\Deeper")}) + Line('c', {"1", KeyPath("Created\\Deeper"), ""}) +
             Line('c', {"1", KeyPath("Created"), "Path"}));

    EXPECT_FALSE(Exists(Path("App")));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, KeyPath("Created")));
    // Only the keys the log names are removed; the base key above them stays.
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, kKeyBase));
    EXPECT_TRUE(Done());
    EXPECT_TRUE(Items(run.leftoverFolders).empty());
    EXPECT_TRUE(Items(run.restartDeleteList).empty());
}

TEST_F(UninstallThreadTest, AKeyThatStillHoldsOthersValuesOrSubkeysStays)
{
    // The per-user Run key is the classic case: it held values before.
    SetText("Run", "Other", "keep");
    SetText("Run", "Ours", "go");
    SetText("Parent\\Child", "Foreign", "keep");
    SetText("Empty", "Ours", "go");
    SetText("Tree\\Inner", "Any", "go");
    // Parent is named, but its child holds a foreign value, so it stays. Empty loses its only
    // value and goes even though its key line comes first. The third field "1" on the Tree line
    // makes the removal take the whole subtree.
    RollBack(Line('e', {"1", KeyPath("Run")}) + Line('c', {"1", KeyPath("Run"), "Ours"}) +
             Line('e', {"1", KeyPath("Parent")}) + Line('e', {"1", KeyPath("Empty")}) +
             Line('c', {"1", KeyPath("Empty"), "Ours"}) + Line('e', {"1", KeyPath("Tree"), "1"}));

    EXPECT_TRUE(ValueExists("Run", "Other"));
    EXPECT_FALSE(ValueExists("Run", "Ours"));
    EXPECT_TRUE(ValueExists("Parent\\Child", "Foreign"));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, KeyPath("Empty")));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, KeyPath("Tree"))) << "a recursive line takes the subtree";
}

TEST_F(UninstallThreadTest, LinesNamingNoKeyOrAnUnknownRootAreNeverActedOn)
{
    SetText("Sentinel", "Value", "keep");
    // Root "x" would read as 0, HKEY_CLASSES_ROOT.
    HKEY classes;
    // The sentinel is also placed under HKEY_CLASSES_ROOT, because a root misread as 0 would act
    // there.
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, KeyPath("Sentinel").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &classes, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(classes);
    // Each of these, acted on, would name a root itself, no key at all, or
    // (-2147483647 or'ed with the root bit) HKEY_CURRENT_USER.
    RollBack(Line('e', {"1", "", "1"}) + Line('e', {"1", "\\", "1"}) + Line('e', {"7", kKeyBase, "1"}) +
             Line('e', {"-2147483647", kKeyBase, "1"}) + Line('e', {"x", kKeyBase, "1"}) +
             Line('c', {"1", "", "Value"}) + "e\n" + "\n" + "q,1," + kKeyBase + ",1\n");
    EXPECT_TRUE(ValueExists("Sentinel", "Value"));
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, KeyPath("Sentinel")));
    EXPECT_TRUE(Done());
    // TearDown cleans only HKEY_CURRENT_USER, so this test removes its own HKEY_CLASSES_ROOT tree.
    RegDeleteTreeA(HKEY_CLASSES_ROOT, "Software\\MarlinsetupTests");
}

TEST_F(UninstallThreadTest, APathWithCommasIsDeletedWholeAndNothingElse)
{
    Folder("Acme, Inc");
    File("Acme, Inc\\app,v2.exe");
    // What the path would be if it were cut at its first comma.
    File("Acme");
    File("Acme, Inc\\app");
    // Value names with commas are checked too: "Name" stays as the decoy for "Name, Full".
    SetText("Acme, Inc", "Name, Full", "go");
    SetText("Acme, Inc", "Name", "keep");
    RollBack(Line('a', {Path("Acme, Inc")}) + Line('b', {Path("Acme, Inc\\app,v2.exe")}) +
             Line('c', {"1", KeyPath("Acme, Inc"), "Name, Full"}));

    EXPECT_FALSE(Exists(Path("Acme, Inc\\app,v2.exe")));
    EXPECT_TRUE(Exists(Path("Acme")));
    EXPECT_TRUE(Exists(Path("Acme, Inc\\app")));
    EXPECT_FALSE(ValueExists("Acme, Inc", "Name, Full"));
    EXPECT_TRUE(ValueExists("Acme, Inc", "Name"));
    // The folder is offered as a leftover because it still holds the decoy file that no line
    // names.
    EXPECT_EQ(Items(run.leftoverFolders), std::vector<std::string>{Path("Acme, Inc")});
}

TEST_F(UninstallThreadTest, FoldersWithForeignFilesAreLeftOverUnlessTheyAreOrHoldSpecialFolders)
{
    Folder("Left");
    File("Left\\foreign.txt");
    Folder("Parent");
    Folder("Parent\\Special");
    File("Parent\\Special\\foreign.txt");
    Folder("Gone");
    // Listing Parent\Special among the setup's folder paths makes it a special folder. Parent,
    // which holds it, is then kept and not offered either, while Missing and the drive root cause
    // no error and no entry.
    setup.folderPaths.Add(Path("Parent\\Special").c_str());
    RollBack(Line('a', {Path("Left")}) + Line('a', {Path("Parent")}) + Line('a', {Path("Parent\\Special")}) +
             Line('a', {Path("Gone")}) + Line('a', {Path("Missing")}) + Line('a', {"C:\\"}));

    EXPECT_EQ(Items(run.leftoverFolders), std::vector<std::string>{Path("Left")});
    EXPECT_TRUE(Exists(Path("Left\\foreign.txt")));
    EXPECT_TRUE(Exists(Path("Parent\\Special\\foreign.txt")));
    EXPECT_FALSE(Exists(Path("Gone")));
}

// A folder the log marks as used was there before the installation: it
// keeps its attributes and everything in it, even when it is empty, and is
// never offered on the leftover page; a folder made inside it still is.
TEST_F(UninstallThreadTest, FoldersThatWereThereBeforeStayAsTheyWere)
{
    Folder("Used");
    File("Used\\notes.txt", "the user's");
    Folder("Used\\Made");
    File("Used\\Made\\foreign.txt");
    Folder("Used\\Gone");
    Folder("Empty");
    // Wine keeps no read-only bit on folders; the hidden one shows the same.
    const DWORD attributes = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN;
    ASSERT_TRUE(SetFileAttributesA(Path("Used").c_str(), attributes));
    // The second field "1" marks a folder as one that was there before. Used\Made has no such
    // mark, so it is still offered because it holds a foreign file.
    RollBack(Line('a', {Path("Used"), "1"}) + Line('a', {Path("Empty"), "1"}) +
             Line('a', {Path("Used\\Made")}) + Line('a', {Path("Used\\Gone")}));

    EXPECT_EQ(GetFileAttributesA(Path("Used").c_str()), attributes);
    EXPECT_TRUE(Exists(Path("Used\\notes.txt")));
    EXPECT_TRUE(Exists(Path("Empty"))) << "an empty folder that was there stays";
    EXPECT_FALSE(Exists(Path("Used\\Gone")));
    EXPECT_EQ(Items(run.leftoverFolders), std::vector<std::string>{Path("Used\\Made")});
    SetFileAttributesA(Path("Used").c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A value the installation changed in a key that was there before gets its
// old type and data back; one it added goes. A line for a key that is gone
// by now makes no key and asks nothing.
TEST_F(UninstallThreadTest, ValuesOfKeysThatWereThereGoBackToWhatTheyWere)
{
    SetText("Kept", "", "ours");
    SetText("Kept", "Content Type", "ours too");
    SetText("Kept", "Added", "ours");
    SetText("Kept\\ShellNew", "NullFile", "");
    // The log data "07000000" is four little-endian bytes, which give 7.
    const DWORD number = 7;
    ASSERT_EQ(RegSetKeyValueA(HKEY_CURRENT_USER, KeyPath("Kept").c_str(), "Number", REG_SZ, "x", 2),
              ERROR_SUCCESS);
    // Each line holds a root, key, value name, type and hex data. Types 1 and 4 are REG_SZ and
    // REG_DWORD. A line with no type or data, such as the one for Added, removes the value.
    RollBack(Line('c', {"1", KeyPath("Kept"), "", "1", "74787466696C6500"}) +     // "txtfile"
             Line('c', {"1", KeyPath("Kept"), "Content Type", "1", ""}) +          // stored empty
             Line('c', {"1", KeyPath("Kept"), "Number", "4", "07000000"}) +        // was a DWORD
             Line('c', {"1", KeyPath("Kept"), "Added"}) +
             Line('c', {"1", KeyPath("Gone"), "", "1", "7800"}));

    char text[32] = "";
    DWORD type = 0, size = sizeof text;
    ASSERT_EQ(RegGetValueA(HKEY_CURRENT_USER, KeyPath("Kept").c_str(), "", RRF_RT_ANY, &type, text, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_STREQ(text, "txtfile");
    HKEY key;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, KeyPath("Kept").c_str(), 0, KEY_QUERY_VALUE, &key),
              ERROR_SUCCESS);
    // With no buffer, RegQueryValueExA writes the data's length into size. Starting at 99 and
    // ending at 0 shows the value was stored with no bytes, not a lone null.
    size = 99;
    EXPECT_EQ(RegQueryValueExA(key, "Content Type", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 0u) << "an empty value stays empty";
    DWORD read = 0;
    size = sizeof read;
    EXPECT_EQ(RegQueryValueExA(key, "Number", nullptr, &type, reinterpret_cast<BYTE*>(&read), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(read, number);
    RegCloseKey(key);
    EXPECT_FALSE(ValueExists("Kept", "Added"));
    // No line names ShellNew, so its empty value must survive the restores made to its parent key.
    EXPECT_TRUE(ValueExists("Kept\\ShellNew", "NullFile"));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, KeyPath("Gone")));
    EXPECT_TRUE(Done());
}

TEST_F(UninstallThreadTest, AFileHeldOpenIsTriedForAboutTwoSecondsThenLeftForTheRestart)
{
    File("busy.dll");
    File("free.txt");
    // Share mode 0 refuses deletion for as long as the handle is open, just as a loaded module
    // holds its file.
    const HANDLE holder =
        CreateFileA(Path("busy.dll").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    const DWORD start = GetTickCount();
    RollBack(Line('b', {Path("busy.dll")}) + Line('b', {Path("free.txt")}));
    // Unsigned subtraction of tick counts stays correct across the counter's wraparound.
    const DWORD elapsed = GetTickCount() - start;
    CloseHandle(holder);

    // The bounds show the retries last about two seconds and do not hang. The free file, logged
    // after the busy one, is still deleted.
    EXPECT_GE(elapsed, 1900u);
    EXPECT_LT(elapsed, 6000u);
    EXPECT_EQ(Items(run.restartDeleteList), std::vector<std::string>{Path("busy.dll")});
    EXPECT_FALSE(Exists(Path("free.txt")));
}

TEST_F(UninstallThreadTest, FilesOfAnyAttributesGoAndFilesAlreadyGoneAreNoError)
{
    File("read-only.txt");
    File("hidden-system.dll");
    File("plain.txt");
    ASSERT_TRUE(SetFileAttributesA(Path("read-only.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(SetFileAttributesA(Path("hidden-system.dll").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
    const DWORD start = GetTickCount();
    // The last two lines name files that are not there, one in a missing folder; a missing file
    // must not start the retries.
    RollBack(Line('b', {Path("read-only.txt")}) + Line('b', {Path("hidden-system.dll")}) +
             Line('b', {Path("plain.txt")}) + Line('b', {Path("never-there.txt")}) +
             Line('h', {Path("No Folder\\gone.lnk")}));
    EXPECT_LT(GetTickCount() - start, 1500u) << "nothing here is worth waiting for";
    for (const char* name : {"read-only.txt", "hidden-system.dll", "plain.txt"}) EXPECT_FALSE(Exists(Path(name))) << name;
    EXPECT_TRUE(Items(run.restartDeleteList).empty());
}

TEST_F(UninstallThreadTest, ErrorsThatWaitingCannotCureEndTheTriesAtOnce)
{
    // A folder named as a file: deleting it is refused at once, every time.
    std::string body;
    for (int i = 0; i < 5; ++i) {
        Folder("folder" + std::to_string(i));
        File("folder" + std::to_string(i) + "\\inside.txt");
        body += Line('b', {Path("folder" + std::to_string(i))});
    }
    const DWORD start = GetTickCount();
    RollBack(body);
    // Had each refusal been retried for about two seconds, the five would take some ten seconds;
    // all five still end up on the restart list.
    EXPECT_LT(GetTickCount() - start, 1500u) << "five refusals must not wait two seconds each";
    EXPECT_EQ(Items(run.restartDeleteList).size(), 5u);
}

TEST_F(UninstallThreadTest, AFileWaitingToBeReplacedAtRestartIsLeftAlone)
{
    File("pending.exe");
    File("other.exe");
    // The target is registered in upper case, yet pending.exe is expected to stay, so the match
    // ignores case.
    setup.pendingReplacementTargets.Add(Path("PENDING.EXE").c_str());
    RollBack(Line('b', {Path("pending.exe")}) + Line('b', {Path("other.exe")}));
    EXPECT_TRUE(Exists(Path("pending.exe")));
    EXPECT_FALSE(Exists(Path("other.exe")));
    EXPECT_TRUE(Items(run.restartDeleteList).empty());
}

TEST_F(UninstallThreadTest, ASharedFileStillCountedElsewhereOnlyLosesOneCount)
{
    File("shared.dll");
    const std::string shared = Path("shared.dll");
    const DWORD two = 2;
    // Count 2 means one other installation still uses the file.
    ASSERT_EQ(WriteRegistryValue(HKEY_LOCAL_MACHINE, kSharedKey, shared.c_str(), REG_DWORD, &two, sizeof two),
              ERROR_SUCCESS);
    RollBack(Line('g', {shared}));
    DWORD count = 0, size = sizeof count;
    EXPECT_EQ(RegGetValueA(HKEY_LOCAL_MACHINE, kSharedKey, shared.c_str(), RRF_RT_REG_DWORD, nullptr, &count,
                           &size),
              ERROR_SUCCESS);
    EXPECT_EQ(count, 1u);
    EXPECT_TRUE(Exists(shared));
    // The value is removed here because TearDown cleans only HKEY_CURRENT_USER.
    DeleteRegistryValue(HKEY_LOCAL_MACHINE, kSharedKey, shared.c_str());
}

TEST_F(UninstallThreadTest, ALogWithoutEntriesReturnsOneAndIsNotDone)
{
    // A last line without a line feed does not count as an entry, so this log has none: the thread
    // returns 1 and never signals done.
    ASSERT_TRUE(WriteText(journal, kHeader + "b,no line feed after this"));
    ASSERT_TRUE(LoadUninstallLog(journal.c_str(), false));
    // The thread procedure runs directly on the test's thread, so it has finished when the call
    // returns.
    EXPECT_EQ(UninstallThreadProc(nullptr), 1u);
    EXPECT_FALSE(Done());
    ASSERT_TRUE(WriteText(journal, kHeader + "b," + Path("none") + "\n"));
    ASSERT_TRUE(LoadUninstallLog(journal.c_str(), false));
    EXPECT_EQ(UninstallThreadProc(nullptr), 0u);
    EXPECT_TRUE(Done());
}

TEST_F(UninstallThreadTest, AJournalThatIsNoLogUndoesNothing)
{
    File("kept.txt");
    const std::string entry = Line('b', {Path("kept.txt")});
    // A lower-case magic line, CRLF line ends, a header without its settings line, and empty text
    // are each refused before any entry is acted on.
    const std::string refused[] = {
        "=== marlinsetup log file ===\nT\nN\n0\n" + entry,
        "=== Marlinsetup log file ===\r\nT\r\nN\r\n0\r\n" + entry,
        "=== Marlinsetup log file ===\nT\nN\n",
        "",
    };
    for (const std::string& text : refused) {
        RollBackJournal(DuplicateText(text.c_str()));
        EXPECT_TRUE(Exists(Path("kept.txt"))) << text;
        EXPECT_FALSE(Done()) << text;
    }
    // A null journal must also be accepted and do nothing.
    RollBackJournal(nullptr); // no journal
    EXPECT_TRUE(Exists(Path("kept.txt")));
}

TEST_F(UninstallThreadTest, LoadingWithSettingsRestoresTheProductAndAppearance)
{
    ASSERT_TRUE(WriteText(journal, kHeader + "b,x\n"));
    // Loading without settings keeps the header for the rollback but leaves the product and
    // appearance fields at zero.
    ASSERT_TRUE(LoadUninstallLog(journal.c_str(), false));
    EXPECT_EQ(setup.productTitle, nullptr) << "a rollback leaves the wizard's settings alone";
    EXPECT_EQ(setup.dialogSetOffset, 0);

    ASSERT_TRUE(LoadUninstallLog(journal.c_str(), true));
    EXPECT_STREQ(setup.productTitle, "Acme Tools");
    EXPECT_STREQ(setup.productName, "AcmeTools");
    // The test expects the settings line's first field "1" to give a dialog set offset of 20. The
    // log body is whatever text follows the four header lines.
    EXPECT_EQ(setup.dialogSetOffset, 20);
    EXPECT_EQ(setup.accentColor, 0xFFu);
    EXPECT_EQ(run.wizardBackColor, 0x2000000u);
    EXPECT_STREQ(run.titleFontFace, "Tahoma");
    EXPECT_STREQ(run.dialogFontFace, "Verdana");
    EXPECT_STREQ(uninstaller.logBody, "b,x\n");

    // The uninstaller page's texts are built from the loaded name and title: the caption uses the
    // name, the wait message uses the title.
    SetUninstallerTexts();
    const StringList& texts = setup.pages[PAGE_UNINSTALLER].texts[setup.languageId];
    EXPECT_STREQ(texts.Get(0), "AcmeTools Uninstall");
    EXPECT_STREQ(texts.Get(1), "Application Removal");
    EXPECT_STREQ(texts.Get(2), "Please wait while Acme Tools is removed from your computer.");
    EXPECT_STREQ(texts.Get(9), "Acme Tools");
}

TEST_F(UninstallThreadTest, AMissingLogIsNotLoaded)
{
    // A log that cannot be read leaves both the log text and the product title unset.
    EXPECT_FALSE(LoadUninstallLog(Path("none.log").c_str(), true));
    EXPECT_EQ(uninstaller.logText, nullptr);
    EXPECT_EQ(setup.productTitle, nullptr);
}

} // namespace
