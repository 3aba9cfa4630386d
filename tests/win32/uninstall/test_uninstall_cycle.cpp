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

bool StubHasUninstaller()
{
    const Bytes stub = ReadBytes(HostPath(Env("MARLIN_STUB")));
    const std::string marker = "delself.bat";
    return std::search(stub.begin(), stub.end(), marker.begin(), marker.end()) != stub.end();
}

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
        if (!StubHasUninstaller()) GTEST_SKIP() << "this stub has no uninstaller";
        target = Parent(target) + "\\Acme Tools";
        RegDeleteTreeA(HKEY_CURRENT_USER, kProductKey);
        LoadInstaller(HostPath(Env("MARLIN_ROLLBACK_INSTALLER")), target);
    }
    void TearDown() override
    {
        RegDeleteTreeA(HKEY_CURRENT_USER, kProductKey);
        RemoveTree(Parent(Parent(target)));
        InstallTest::TearDown();
    }

    std::set<std::string> Files() const { return ListTree(Parent(Parent(target))); }
};

TEST_F(CycleTest, InstalledThenRemovedLeavesEverythingAsBefore)
{
    ASSERT_TRUE(MakeFolders(Parent(target)));
    const std::set<std::string> files = Files();
    const std::set<std::string> temporary = TemporaryItems();
    {
        QuestionAnswerer answerer;
        answerer.Answer("Error creating a registry key", IDYES);
        RunInstallThread();
    }
    ASSERT_EQ(Report().completed, 1);
    ASSERT_TRUE(Exists(target + "\\uninstall.exe"));
    ASSERT_TRUE(KeyExists(HKEY_CURRENT_USER, kProductKey));
    ASSERT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kUninstallKey));

    // As the system starts it: the quoted program path alone.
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
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 20000), WAIT_OBJECT_0) << "the first stage did not end";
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
    EXPECT_EQ(Files(), files);
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kProductKey));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kUninstallKey));
}

} // namespace
} // namespace installtest
