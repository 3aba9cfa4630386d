// Rolling back real installations: the install thread runs a marlinpack
// installer and is stopped at several points (among the files, after the
// registry values, among the shortcuts); the rollback of its journal then
// leaves the folder and the registry as they were before, and what existed
// before the installation survives it.
#include "install/install_fixture.h"
#include "uninstall/uninstaller.h"

#include <map>

namespace installtest {
namespace {

const char kProductKey[] = "Software\\MarlinRollbackTest";

// Every key below the product's key, and every value name in it.
void ListKeys(HKEY parent, const std::string& path, std::set<std::string>* out)
{
    HKEY key;
    if (RegOpenKeyExA(parent, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
    out->insert(path + "\\");
    char name[256];
    for (DWORD i = 0;; ++i) {
        DWORD size = sizeof name;
        if (RegEnumValueA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        out->insert(path + "|" + name);
    }
    std::vector<std::string> subkeys;
    for (DWORD i = 0;; ++i) {
        DWORD size = sizeof name;
        if (RegEnumKeyExA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        subkeys.push_back(name);
    }
    RegCloseKey(key);
    for (const std::string& subkey : subkeys) ListKeys(parent, path + "\\" + subkey, out);
}

class RollbackTest : public InstallTest {
protected:
    void SetUp() override
    {
        InstallTest::SetUp();
        // No comma here: shortcut entries are split after their variables are
        // expanded, so a link below a folder with a comma is cut short.
        target = Parent(target) + "\\Acme Tools";
        run.uninstallDoneEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        RegDeleteTreeA(HKEY_CURRENT_USER, kProductKey);
        // A key of the product's that existed before, with a value of someone else's.
        ASSERT_EQ(RegSetKeyValueA(HKEY_CURRENT_USER, (std::string(kProductKey) + "\\Existing").c_str(),
                                  "Foreign", REG_SZ, "theirs", 7),
                  ERROR_SUCCESS);
        LoadInstaller(HostPath(Env("MARLIN_ROLLBACK_INSTALLER")), target);
        ASSERT_TRUE(MakeFolders(target));
        ASSERT_TRUE(WriteText(target + "\\one.txt", "was here before"));
    }
    void TearDown() override
    {
        ReleaseUninstaller();
        CloseHandle(run.uninstallDoneEvent);
        run.uninstallDoneEvent = nullptr;
        RegDeleteTreeA(HKEY_CURRENT_USER, kProductKey);
        RemoveTree(Parent(Parent(target)));
        InstallTest::TearDown();
    }

    std::set<std::string> State() const
    {
        std::set<std::string> state = ListTree(Parent(target));
        ListKeys(HKEY_CURRENT_USER, kProductKey, &state);
        return state;
    }

    // Runs the installation with the answers given; it must stop at the
    // question, and its journal is then rolled back.
    void InstallUntil(const char* question)
    {
        QuestionAnswerer answerer;
        answerer.Answer(question, IDNO, 1, [this] { PostThreadMessageA(threadId, WM_QUIT, 0, 0); });
        RunInstallThread();
        answerer.Stop();
        EXPECT_EQ(answerer.Count(question), 1) << question;
        EXPECT_TRUE(answerer.Unexpected().empty()) << answerer.Unexpected()[0];
        EXPECT_EQ(Report().aborted, 1);
        // The install thread rolls back through the uninstaller itself; a
        // journal still waiting is rolled back here the same way.
        const std::string journal = RollbackJournalPath() ? RollbackJournalPath() : "";
        RollBackJournal(TakeRollbackJournal());
        if (!journal.empty()) EXPECT_FALSE(Exists(journal));
    }
};

TEST_F(RollbackTest, StoppedAmongTheFiles)
{
    // A file of the second group that is in use and was there before.
    ASSERT_TRUE(MakeFolders(target + "\\later"));
    ASSERT_TRUE(WriteText(target + "\\later\\three.txt", "in use"));
    const std::set<std::string> before = State();
    const HANDLE holder = HoldOpen(target + "\\later\\three.txt");
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    InstallUntil("currently in use");
    CloseHandle(holder);
    EXPECT_EQ(State(), before);
    EXPECT_EQ(ReadText(target + "\\later\\three.txt"), "in use");
    EXPECT_TRUE(Exists(target + "\\one.txt")) << "a file that existed before stays";
    EXPECT_TRUE(TemporaryFiles(target + "\\later").empty());
}

TEST_F(RollbackTest, StoppedAfterTheRegistryValues)
{
    const std::set<std::string> before = State();
    InstallUntil("Error creating a registry key");
    EXPECT_EQ(State(), before);
    char data[32] = "";
    DWORD size = sizeof data;
    // Overwritten, not created: the value stays (with the installation's data).
    EXPECT_EQ(RegGetValueA(HKEY_CURRENT_USER, (std::string(kProductKey) + "\\Existing").c_str(), "Foreign",
                           RRF_RT_REG_SZ, nullptr, data, &size),
              ERROR_SUCCESS);
}

TEST_F(RollbackTest, StoppedAmongTheShortcuts)
{
    // The second shortcut exists and is in use: it cannot be written.
    ASSERT_TRUE(MakeFolders(target + "\\blocked"));
    ASSERT_TRUE(WriteText(target + "\\blocked\\Two.lnk", "in use"));
    const std::set<std::string> before = State();
    const HANDLE holder = HoldOpen(target + "\\blocked\\Two.lnk");
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    InstallUntil("Error creating shortcut");
    CloseHandle(holder);
    EXPECT_EQ(State(), before);
    EXPECT_EQ(ReadText(target + "\\blocked\\Two.lnk"), "in use");
}

} // namespace
} // namespace installtest
