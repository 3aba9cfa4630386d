// The whole cycle from a real installer: the install thread installs a
// marlinpack installer completely, then the uninstall.exe it wrote is run as
// a user runs it (no argument), its question answered, its copy in the
// temporary folder left to do the work and its closing message read. The
// folder, the registry and the temporary folder are then as before.
#include "install/install_fixture.h"

namespace installtest {
namespace {

const char kProductKey[] = "Software\\MarlinRollbackTest";
const char kUninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\MarlinRollbackTest";
const char kCaption[] = "MarlinRollbackTest Uninstall";
const char kFakeMachine[] = "Software\\MarlinFakeMachine";

// The uninstaller's copies and batches in the temporary folder.
std::set<std::string> TemporaryItems()
{
    std::set<std::string> items = TemporaryFiles(run.tempDir);
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA((std::string(run.tempDir) + "\\delself*.bat").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do items.insert(found.cFileName);
        while (FindNextFileA(search, &found));
        FindClose(search);
    }
    return items;
}

// The next visible window of this caption that is a message box rather than
// the uninstaller dialog (which has the same caption and a title control).
HWND WaitForMessageBox(DWORD timeoutMs)
{
    driver::WindowQuery query;
    query.caption = kCaption;
    query.className = "#32770";
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < timeoutMs) {
        const HWND window = driver::FindWindowMatching(query);
        if (window && !GetDlgItem(window, 1001)) return window;
        Sleep(50);
    }
    return nullptr;
}

class CycleTest : public InstallTest {
protected:
    void SetUp() override
    {
        InstallTest::SetUp();
        target = Parent(target) + "\\Acme Tools";
        RegDeleteTreeA(HKEY_CURRENT_USER, kProductKey);
        LoadInstaller(HostPath(Env("MARLIN_ROLLBACK_INSTALLER")), target);
    }
    void TearDown() override
    {
        RegDeleteTreeA(HKEY_CURRENT_USER, kProductKey);
        RegDeleteTreeA(HKEY_CURRENT_USER, kUninstallKey);
        RegDeleteKeyA(HKEY_CURRENT_USER, kUninstallKey);
        RegDeleteTreeA(HKEY_CURRENT_USER, kFakeMachine);
        RegDeleteKeyA(HKEY_CURRENT_USER, kFakeMachine);
        RemoveTree(Parent(Parent(target)));
        InstallTest::TearDown();
    }

    std::set<std::string> Files() const { return ListTree(Parent(Parent(target))); }

    // Runs the uninstall.exe the installation wrote, as the system starts
    // it, answers its question and its closing message, and waits until its
    // copy and batch are gone from the temporary folder.
    void Uninstall(const std::set<std::string>& temporary)
    {
        std::string commandLine = "\"" + target + "\\uninstall.exe\"";
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process;
        ASSERT_TRUE(CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                   &startup, &process));
        CloseHandle(process.hThread);
        const HWND question = WaitForMessageBox(20000);
        ASSERT_NE(question, nullptr) << "no question";
        EXPECT_EQ(driver::MessageBoxText(question),
                  "Are you sure you want to completely remove Marlin Rollback Test?");
        driver::PressButton(question, IDYES);
        EXPECT_EQ(WaitForSingleObject(process.hProcess, 20000), WAIT_OBJECT_0)
            << "the first stage did not end";
        CloseHandle(process.hProcess);

        const HWND done = WaitForMessageBox(60000);
        ASSERT_NE(done, nullptr) << "no closing message";
        EXPECT_EQ(driver::MessageBoxText(done),
                  "Marlin Rollback Test has been successfully removed from your computer.");
        driver::PressButton(done, IDOK);

        // The copy ends, and its batch removes it and then itself.
        const DWORD start = GetTickCount();
        while (TemporaryItems() != temporary && GetTickCount() - start < 20000) Sleep(100);
        EXPECT_EQ(TemporaryItems(), temporary);
    }

    void Install()
    {
        QuestionAnswerer answerer;
        answerer.Answer("Error creating a registry key", IDYES);
        RunInstallThread();
    }
};

TEST_F(CycleTest, InstalledThenRemovedLeavesEverythingAsBefore)
{
    ASSERT_TRUE(MakeFolders(Parent(target)));
    const std::set<std::string> files = Files();
    const std::set<std::string> temporary = TemporaryItems();
    Install();
    ASSERT_EQ(Report().completed, 1);
    ASSERT_TRUE(Exists(target + "\\uninstall.exe"));
    ASSERT_TRUE(KeyExists(HKEY_CURRENT_USER, kProductKey));
    ASSERT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kUninstallKey));

    Uninstall(temporary);
    EXPECT_EQ(Files(), files);
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kProductKey));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kUninstallKey));
}

// Installed again over itself, the product finds its folders there; they
// are still the ones its first installation made, and go at its removal.
TEST_F(CycleTest, InstalledTwiceThenRemovedLeavesEverythingAsBefore)
{
    ASSERT_TRUE(MakeFolders(Parent(target)));
    const std::set<std::string> files = Files();
    const std::set<std::string> temporary = TemporaryItems();
    Install();
    Install();
    ASSERT_EQ(Report().completed, 2);

    Uninstall(temporary);
    EXPECT_EQ(Files(), files);
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kUninstallKey));
}

// Where the user may not write to HKEY_LOCAL_MACHINE, the product is
// registered, and its log sealed, in the user's own hive; the uninstaller
// finds the seal there.
TEST_F(CycleTest, RegisteredForTheUserWhenTheMachineKeyCannotBeWritten)
{
    ASSERT_TRUE(MakeFolders(Parent(target)));
    const std::set<std::string> files = Files();
    const std::set<std::string> temporary = TemporaryItems();
    // A key of the user's stands in for the machine's hive in this process.
    // It holds what the cryptographic provider reads there, and a volatile
    // "CurrentVersion", below which no lasting key can be created (Wine does
    // not check registry rights).
    HKEY machine;
    ASSERT_EQ(
        RegCreateKeyExA(HKEY_CURRENT_USER, kFakeMachine, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &machine, nullptr),
        ERROR_SUCCESS);
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(machine, "Software\\Microsoft\\Cryptography", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegCopyTreeA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Cryptography", key), ERROR_SUCCESS);
    RegCloseKey(key);
    ASSERT_EQ(RegCreateKeyExA(machine, "Software\\Microsoft\\Windows\\CurrentVersion", 0, nullptr,
                              REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    ASSERT_EQ(RegOverridePredefKey(HKEY_LOCAL_MACHINE, machine), ERROR_SUCCESS);
    Install();
    RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
    RegCloseKey(machine);
    ASSERT_EQ(Report().completed, 1);
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kUninstallKey));
    ASSERT_TRUE(KeyExists(HKEY_CURRENT_USER, kUninstallKey));
    DWORD size = 0;
    EXPECT_EQ(
        RegGetValueA(HKEY_CURRENT_USER, kUninstallKey, "LogDigest", RRF_RT_REG_BINARY, nullptr, nullptr, &size),
        ERROR_SUCCESS);
    EXPECT_EQ(size, 32u);

    Uninstall(temporary);
    EXPECT_EQ(Files(), files);
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kUninstallKey));
}

} // namespace
} // namespace installtest
