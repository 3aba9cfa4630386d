// The install thread's questions and what each answer does: a file in use
// (Yes retries, No waits for the restart), a folder that cannot be created
// (Yes goes on, No stops), cancelling while a question is open, and a full
// disk for real (OK after freeing space writes the whole file; Cancel stops).
// After every stop the rollback journal holds exactly what the run created.
#include "install_fixture.h"

namespace installtest {
namespace {

const char kInUse[] = "currently in use";
const char kFolderError[] = "Error creating a directory";
const char kFileError[] = "Error creating a file";
const char kDiskFull[] = "not enough disk space";
const char kKeyError[] = "Error creating a registry key";

// Files and folders below root, root itself included as "\".
std::set<std::string> Snapshot(const std::string& root)
{
    std::set<std::string> items;
    if (!Exists(root)) return items;
    items = ListTree(root);
    items.insert("\\");
    return items;
}

// The journal's entries as paths relative to root (folders end in '\').
std::set<std::string> JournalItems(const LogFile& journal, const std::string& root)
{
    std::set<std::string> items;
    for (const LogEntry& entry : journal.entries) {
        EXPECT_TRUE(entry.kind == 'a' || entry.kind == 'b') << "unexpected '" << entry.kind << "' line";
        const std::string path = entry.fields.empty() ? "" : entry.fields[0];
        EXPECT_EQ(path.compare(0, root.size(), root), 0) << path << " lies outside " << root;
        std::string relative = path.size() > root.size() ? path.substr(root.size() + 1) : "";
        items.insert(entry.kind == 'a' ? relative + "\\" : relative);
    }
    return items;
}

// What an aborted run leaves: the journal names exactly what it created, so
// that its rollback takes away exactly that. Where the uninstaller has
// already replayed the journal, the folder is as it was before.
void ExpectJournalHoldsWhatWasCreated(const std::string& root, const std::set<std::string>& before)
{
    if (!RollbackJournalPath()) {
        EXPECT_EQ(Snapshot(root), before) << "the rollback left the folder changed";
        return;
    }
    const LogFile journal = ReadLog(RollbackJournalPath());
    ASSERT_TRUE(journal.found);
    EXPECT_TRUE(journal.lineFeedsOnly);
    ASSERT_EQ(journal.header.size(), 4u);
    EXPECT_EQ(journal.header[0], "=== Marlinsetup log file ===");
    std::set<std::string> created;
    for (const std::string& item : Snapshot(root))
        if (!before.count(item)) created.insert(item == "\\" ? "\\" : item);
    EXPECT_EQ(JournalItems(journal, root), created);
}

// An empty product name would make the product's uninstall key the Uninstall
// key itself, which removing the product would delete with every other
// product's entry: the registration is refused with the key question.
TEST_F(InstallTest, EmptyProductNameIsNotRegisteredForRemoval)
{
    LoadEngineInstaller();
    FreeMemory(setup.productName);
    setup.productName = DuplicateText("");
    const char kUninstallRoot[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
    // Values a faulty run may have left on the Uninstall key itself.
    DeleteRegistryValue(HKEY_LOCAL_MACHINE, kUninstallRoot, "DisplayName");
    DeleteRegistryValue(HKEY_LOCAL_MACHINE, kUninstallRoot, "UninstallString");
    QuestionAnswerer answerer;
    answerer.Answer(kKeyError, IDYES, 1);
    RunInstallThread();
    answerer.Stop();
    EXPECT_EQ(answerer.Count(kKeyError), 1);
    EXPECT_TRUE(answerer.Unexpected().empty());
    EXPECT_FALSE(setup.installSucceeded);
    char* const title = reinterpret_cast<char*>(
        ReadRegistryValue(HKEY_LOCAL_MACHINE, kUninstallRoot, "DisplayName", nullptr));
    EXPECT_EQ(title, nullptr);
    FreeMemory(title);
    const LogFile log = ReadLog(target + "\\uninstall.log");
    for (const LogEntry& entry : log.entries)
        if (entry.kind == 'e') EXPECT_NE(entry.fields[1], kUninstallRoot);
}

TEST_F(InstallTest, FileInUseAnsweredYesIsTriedAgain)
{
    LoadEngineInstaller();
    HANDLE holder = HoldOlderTop();
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    QuestionAnswerer answerer;
    // The program using it ends while the question is open.
    answerer.Answer(kInUse, IDYES, 1, [&] { CloseHandle(holder); holder = INVALID_HANDLE_VALUE; });
    RunInstallThread();
    answerer.Stop();
    if (holder != INVALID_HANDLE_VALUE) CloseHandle(holder);
    EXPECT_EQ(answerer.Count(kInUse), 1);
    EXPECT_TRUE(answerer.Unexpected().empty());
    ASSERT_EQ(Report().completed, 1);
    EXPECT_TRUE(setup.installSucceeded);
    EXPECT_TRUE(ReadBytes(target + "\\top.txt") == ReadBytes(Payload("top.txt")));
    EXPECT_EQ(run.pendingReplacementFiles.Count(), 0);
    EXPECT_FALSE(run.restartForFiles);
}

TEST_F(InstallTest, FileInUseAnsweredNoWaitsForTheRestartWithoutALogLine)
{
    LoadEngineInstaller();
    const HANDLE holder = HoldOlderTop();
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    QuestionAnswerer answerer;
    answerer.Answer(kInUse, IDNO, 1);
    RunInstallThread();
    answerer.Stop();
    CloseHandle(holder);
    EXPECT_TRUE(answerer.Unexpected().empty());
    ASSERT_EQ(Report().completed, 1);
    // Waiting for a restart is not an error.
    EXPECT_TRUE(setup.installSucceeded);
    EXPECT_EQ(ReadText(target + "\\top.txt"), "old");
    ASSERT_EQ(run.pendingReplacementFiles.Count(), 1);
    EXPECT_STREQ(setup.pendingReplacementTargets.Get(0), (target + "\\top.txt").c_str());
    EXPECT_STREQ(setup.pendingReplacementShared.Get(0), "0");
    EXPECT_TRUE(ReadBytes(run.pendingReplacementFiles.Get(0)) == ReadBytes(Payload("top.txt")));
    EXPECT_TRUE(run.restartForFiles);
    const LogFile log = ReadLog(target + "\\uninstall.log");
    EXPECT_FALSE(log.Has('b', target + "\\top.txt"));
    EXPECT_TRUE(log.Has('b', target + "\\a, b.txt"));
    DeleteFileA(run.pendingReplacementFiles.Get(0));
}

TEST_F(InstallTest, CancelWhileAQuestionIsOpenLeavesExactlyTheJournalToRollBack)
{
    LoadEngineInstaller();
    ASSERT_TRUE(MakeFolders(target));
    ASSERT_TRUE(WriteText(target + "\\secret.txt", "in use"));
    ASSERT_TRUE(WriteText(target + "\\top.txt", "was here before"));
    const std::string root = Parent(target);
    const std::set<std::string> before = Snapshot(root);
    const HANDLE holder = HoldOpen(target + "\\secret.txt");
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    QuestionAnswerer answerer;
    // The wizard's cancel: the thread's message queue gets WM_QUIT while the
    // thread waits for the answer; the answer itself would go on.
    answerer.Answer(kInUse, IDNO, 1, [&] { PostThreadMessageA(threadId, WM_QUIT, 0, 0); });
    RunInstallThread();
    answerer.Stop();
    CloseHandle(holder);
    EXPECT_TRUE(answerer.Unexpected().empty());
    EXPECT_EQ(Report().completed, 0);
    EXPECT_EQ(Report().aborted, 1);
    EXPECT_FALSE(InstallDone());
    // The file written for the restart is gone again, and nothing waits.
    EXPECT_EQ(run.pendingReplacementFiles.Count(), 0);
    EXPECT_TRUE(TemporaryFiles(target).empty());
    EXPECT_EQ(ReadText(target + "\\secret.txt"), "in use");
    EXPECT_FALSE(Exists(target + "\\uninstall.exe"));
    EXPECT_FALSE(Exists(target + "\\uninstall.log"));
    ExpectJournalHoldsWhatWasCreated(root, before);
    // The journal is handed out once: a second rollback replays nothing.
    const std::string path = RollbackJournalPath() ? RollbackJournalPath() : "";
    char* const taken = TakeRollbackJournal();
    EXPECT_EQ(TakeRollbackJournal(), nullptr);
    EXPECT_EQ(RollbackJournalPath(), nullptr);
    if (!path.empty()) EXPECT_FALSE(Exists(path)) << "the journal is deleted once taken";
    FreeMemory(taken);
}

// A file named like a folder of the package: the folder below it cannot be made.
TEST_F(InstallTest, FolderThatCannotBeCreatedAnsweredYesGoesOnAndIsLogged)
{
    LoadEngineInstaller();
    ASSERT_TRUE(MakeFolders(target));
    ASSERT_TRUE(WriteText(target + "\\nested", "a file where a folder belongs"));
    QuestionAnswerer answerer;
    answerer.Answer(kFolderError, IDYES);
    answerer.Answer(kFileError, IDYES);
    RunInstallThread();
    answerer.Stop();
    EXPECT_TRUE(answerer.Unexpected().empty()) << answerer.Unexpected()[0];
    EXPECT_GE(answerer.Count(kFolderError), 1);
    ASSERT_EQ(Report().completed, 1);
    EXPECT_FALSE(setup.installSucceeded);
    const LogFile log = ReadLog(target + "\\uninstall.log");
    EXPECT_TRUE(log.Has('a', target + "\\nested\\level1"));
    // Files outside the failing folder were installed.
    EXPECT_TRUE(ReadBytes(target + "\\stored\\stored.bin") == ReadBytes(Payload("stored.bin")));
}

TEST_F(InstallTest, FolderThatCannotBeCreatedAnsweredNoStopsWithOnlyNewThingsInTheJournal)
{
    LoadEngineInstaller();
    ASSERT_TRUE(MakeFolders(target));
    ASSERT_TRUE(WriteText(target + "\\nested", "a file where a folder belongs"));
    ASSERT_TRUE(WriteText(target + "\\top.txt", "was here before"));
    const std::string root = Parent(target);
    const std::set<std::string> before = Snapshot(root);
    QuestionAnswerer answerer;
    answerer.Answer(kFolderError, IDNO, 1);
    RunInstallThread();
    answerer.Stop();
    EXPECT_TRUE(answerer.Unexpected().empty()) << answerer.Unexpected()[0];
    EXPECT_EQ(answerer.Count(kFolderError), 1);
    EXPECT_EQ(Report().aborted, 1);
    EXPECT_FALSE(setup.installSucceeded);
    ExpectJournalHoldsWhatWasCreated(root, before);
}

TEST_F(InstallTest, BaseFolderThatIsNoValidPathAnsweredNoStopsBeforeAnythingIsWritten)
{
    LoadInstaller(HostPath(Env("MARLIN_ENGINE_INSTALLER")), target + "\\bad|name");
    const std::string root = Parent(target);
    QuestionAnswerer answerer;
    answerer.Answer(kFolderError, IDNO, 1);
    RunInstallThread();
    answerer.Stop();
    EXPECT_EQ(answerer.Count(kFolderError), 1);
    EXPECT_EQ(Report().aborted, 1);
    EXPECT_FALSE(Exists(root));
    ExpectJournalHoldsWhatWasCreated(root, {});
}

// Drive M: of the prefix is a 2 MB tmpfs (run_install_tests.sh); the file is 1.5 MB.
class DiskFullTest : public InstallTest {
protected:
    void SetUp() override
    {
        InstallTest::SetUp();
        drive = Env("MARLIN_FULL_DRIVE");
        if (drive.empty()) GTEST_SKIP() << "no small drive: run_install_tests.sh could not mount a tmpfs";
        target = drive + "\\target";
        filler = drive + "\\filler.bin";
        RemoveTree(target);
        ASSERT_TRUE(WriteText(filler, std::string(1024 * 1024, 'f')));
        LoadInstaller(HostPath(Env("MARLIN_FULL_INSTALLER")), target);
    }
    void TearDown() override
    {
        if (!drive.empty()) {
            RemoveTree(target);
            DeleteFileA(filler.c_str());
        }
        InstallTest::TearDown();
    }
    std::string drive, filler;
};

TEST_F(DiskFullTest, OkAfterFreeingSpaceWritesTheWholeFile)
{
    QuestionAnswerer answerer;
    answerer.Answer(kDiskFull, IDOK, 1, [&] { DeleteFileA(filler.c_str()); });
    RunInstallThread();
    answerer.Stop();
    EXPECT_EQ(answerer.Count(kDiskFull), 1);
    EXPECT_TRUE(answerer.Unexpected().empty());
    ASSERT_EQ(Report().completed, 1);
    EXPECT_FALSE(setup.installSucceeded); // a failed write, even one written again, is reported
    EXPECT_TRUE(ReadBytes(target + "\\big.bin") == ReadBytes(Payload("big.bin")));
}

TEST_F(DiskFullTest, CancelStopsAndLeavesNoPartOfTheNewFile)
{
    const std::set<std::string> before = Snapshot(target);
    QuestionAnswerer answerer;
    answerer.Answer(kDiskFull, IDCANCEL, 1);
    RunInstallThread();
    answerer.Stop();
    EXPECT_EQ(answerer.Count(kDiskFull), 1);
    EXPECT_EQ(Report().aborted, 1);
    EXPECT_FALSE(Exists(target + "\\big.bin"));
    ExpectJournalHoldsWhatWasCreated(target, before);
}

} // namespace
} // namespace installtest
