// The publisher's journey in this process, with the real install and
// uninstall threads: the example product's installer read from its file,
// installed through every page of one dialog set, the installed program
// started, then removed through the uninstaller dialog, leaving the system
// as it was. The stub in front of the package does not matter here: the
// wizard, the engine and the uninstaller are this program's own code.
#include "wizard_test_support.h"

#include <vector>

#include "engine/install_thread.h"
#include "startup/package_win32.h"
#include "support/folders.h"
#include "support/registry.h"
#include "tests/win32/test_files.h"
#include "ui/leftover_tree_win32.h"
#include "uninstall/uninstaller.h"

namespace {

using uitest::Answer;
using uitest::WindowAnswerer;
using testfiles::Exists;
using testfiles::KeyExists;
using wizardtest::WindowsPath;
using wizardtest::WizardTest;

const char kProductKey[] = "Software\\Marlinsetup Examples\\Hello Marlin";
const char kUninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\HelloMarlin";

// What the installation touches, to compare before and after.
struct SystemView {
    bool folder, productKey, uninstallKey, extension, fileClass, groupShortcut, desktopShortcut;
    bool operator==(const SystemView& o) const
    {
        return folder == o.folder && productKey == o.productKey && uninstallKey == o.uninstallKey &&
               extension == o.extension && fileClass == o.fileClass && groupShortcut == o.groupShortcut &&
               desktopShortcut == o.desktopShortcut;
    }
};

class WizardJourneyTest : public WizardTest, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override
    {
        WizardTest::SetUp();
        const char* example = std::getenv("MARLIN_EXAMPLE_INSTALLER");
        ASSERT_NE(example, nullptr) << "MARLIN_EXAMPLE_INSTALLER is not set";
        ReleaseSetupState();
        InitSetupState();
        ResolveAllFolders(&setup.folderPaths);
        StartupStep(2);
        run.tempDir = TempFolder();
        // The install thread reads the files from the installer it runs as.
        run.selfFile = CreateFileA(WindowsPath(example).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(run.selfFile, INVALID_HANDLE_VALUE) << example;
        unsigned char header[kDosHeaderSize];
        DWORD done = 0;
        ReadFile(run.selfFile, header, sizeof header, &done, nullptr);
        ASSERT_EQ(LoadPackage(FilePackageSource(&run.selfFile), header), PACKAGE_LOADED);
        setup.installSucceeded = true;
        installThreadStart = InstallThreadProc;
        folder = LookupVariable("%INSTALLPATH%");
        group = std::string(setup.folderPaths.Get(14 /* <Programs> */)) + "\\" + LookupVariable("%SHORTCUTSGROUP%");
        desktop = std::string(setup.folderPaths.Get(8 /* <Desktop> */)) + "\\Hello Marlin.lnk";
    }

    // A run that failed half-way leaves nothing for the next one to trip on.
    void TearDown() override
    {
        if (HasFailure()) {
            DeleteTree(folder.c_str());
            DeleteTree(group.c_str());
            DeleteFileA(desktop.c_str());
            for (const char* key : {kProductKey, kUninstallKey}) DeleteRegistryKey(HKEY_LOCAL_MACHINE, key, true);
            for (const char* key : {".hello", "HelloMarlin.Document"}) DeleteRegistryKey(HKEY_CLASSES_ROOT, key, true);
        }
        WizardTest::TearDown();
    }

    SystemView View() const
    {
        return {Exists(folder), KeyExists(HKEY_LOCAL_MACHINE, kProductKey), KeyExists(HKEY_LOCAL_MACHINE, kUninstallKey),
                KeyExists(HKEY_CLASSES_ROOT, ".hello"), KeyExists(HKEY_CLASSES_ROOT, "HelloMarlin.Document"),
                Exists(group + "\\Hello Marlin.lnk"), Exists(desktop)};
    }

    // Next through every page, Install on the ready page, then the finish
    // page's options cleared and Finish.
    void InstallThroughEveryPage()
    {
        const int offset = GetParam();
        setup.dialogSetOffset = offset;
        for (int page = 0; page < 12; ++page) setup.pages[page].dialogId = offset + 129 + page;
        StartupStep(1);
        ASSERT_NE(StartWizard(), nullptr);
        std::vector<int> seen;
        for (int step = 0; step < 20 && wizard.currentPage < PAGE_INSTALLING; ++step) {
            seen.push_back(wizard.currentPage);
            Press(1011);
        }
        EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 6, 8, 9}));
        const DWORD start = GetTickCount();
        while (wizard.currentPage == PAGE_INSTALLING && GetTickCount() - start < 60000) Pump(20);
        ASSERT_EQ(wizard.currentPage, PAGE_FINISH) << "the installation did not complete";
        EXPECT_TRUE(setup.installSucceeded);
        EXPECT_FALSE(PageShows(1007)) << "no warning after a clean installation";
        for (int box : {1004, 1005}) SendDlgItemMessageA(wizard.page, box, BM_SETCHECK, BST_UNCHECKED, 0);
        Press(1012);
        ASSERT_TRUE(PumpUntilGone(5000));
        DropQuit();
        EXPECT_EQ(setup.lastPageReached, 12);
        EXPECT_EQ(WaitForSingleObject(run.installDoneEvent, 0), WAIT_OBJECT_0);
    }

    // The installed program greets the user; OK ends it.
    void StartInstalledProgram()
    {
        const std::string program = folder + "\\hello.exe";
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process = {};
        std::string commandLine = "\"" + program + "\"";
        ASSERT_TRUE(CreateProcessA(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                                   nullptr, &startup, &process));
        const HWND greeting = driver::WaitForWindow({"Hello Marlin", "#32770", process.dwProcessId}, 15000);
        EXPECT_NE(greeting, nullptr) << "the installed program showed nothing";
        if (greeting) driver::PressButton(greeting, IDOK);
        EXPECT_EQ(WaitForSingleObject(process.hProcess, 15000), WAIT_OBJECT_0);
        DWORD code = 1;
        GetExitCodeProcess(process.hProcess, &code);
        EXPECT_EQ(code, 0u);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }

    // The uninstaller's second stage on the installed log: its dialog runs
    // the uninstall thread and closes when everything is undone.
    void Uninstall()
    {
        const std::string log = folder + "\\uninstall.log";
        ASSERT_TRUE(LoadUninstallLog(log.c_str(), true));
        StartupStep(1);
        SetUninstallerTexts();
        ResetEvent(run.installDoneEvent);
        const int templateId = 141 + setup.dialogSetOffset;
        setup.pages[PAGE_UNINSTALLER].dialogId = templateId;
        // Should folders stay behind, the dialog becomes the leftover page and waits for Finish.
        std::thread finish([] {
            const DWORD start = GetTickCount();
            while (GetTickCount() - start < 30000) {
                const HWND dialog = driver::FindWindowMatching({"HelloMarlin Uninstall", "#32770", GetCurrentProcessId()});
                if (dialog && driver::ControlText(dialog, 1001) == "Uninstall Completed") {
                    driver::PressButton(dialog, 1012);
                    return;
                }
                if (WaitForSingleObject(run.uninstallDoneEvent, 0) == WAIT_OBJECT_0 && !dialog) return;
                Sleep(50);
            }
        });
        DialogBoxParamA(run.instance, MAKEINTRESOURCEA(templateId), nullptr, WizardPageProc, PAGE_UNINSTALLER);
        finish.join();
        EXPECT_EQ(WaitForSingleObject(run.uninstallDoneEvent, 0), WAIT_OBJECT_0);
        EXPECT_EQ(run.restartDeleteList.Count(), 0);
        ReleaseUninstaller();
    }

    std::string folder, group, desktop;
};

TEST_P(WizardJourneyTest, InstallStartAndUninstallLeaveTheSystemAsItWas)
{
    const SystemView before = View();
    ASSERT_FALSE(before.folder) << "a Hello Marlin installation is already there: " << folder;
    InstallThroughEveryPage();
    const SystemView installed = View();
    EXPECT_TRUE(installed.folder);
    EXPECT_TRUE(installed.productKey);
    EXPECT_TRUE(installed.uninstallKey);
    EXPECT_TRUE(installed.extension);
    EXPECT_TRUE(installed.groupShortcut) << group;
    EXPECT_TRUE(installed.desktopShortcut) << desktop;
    for (const char* name : {"hello.exe", "readme.txt", "licence.txt", "uninstall.exe", "uninstall.log"})
        EXPECT_TRUE(Exists(folder + "\\" + name)) << name;

    StartInstalledProgram();
    Uninstall();
    EXPECT_TRUE(View() == before) << "something of the installation is left";
    EXPECT_FALSE(Exists(group)) << "the program group";
}

INSTANTIATE_TEST_SUITE_P(BothDialogSets, WizardJourneyTest, ::testing::Values(0, 20),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param ? std::string("Compact") : std::string("Large");
                         });

} // namespace
