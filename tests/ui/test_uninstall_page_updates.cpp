// The uninstaller dialog (template 141 with the wizard's page procedure)
// while the uninstall thread works through a log: its labels and bar follow
// the work in time, at most once per period and not once per entry, while a
// short log is still spread over about a second.
#include "wizard_test_support.h"

#include "tests/win32/message_watch.h"
#include "tests/win32/test_files.h"
#include "ui/dialog_helpers.h"
#include "uninstall/uninstaller.h"

namespace {

using wizardtest::WizardTest;

// What the dialog's item label (1004) and bar (1023) received on this thread,
// sent or posted.
struct DialogTraffic {
    size_t itemTexts = 0;
    size_t barPositions = 0;

    void Note(HWND window, UINT message)
    {
        const int id = GetDlgCtrlID(window);
        if (id == 1004 && message == WM_SETTEXT) ++itemTexts;
        if (id == 1023 && message == PBM_SETPOS) ++barPositions;
    }
};

class UninstallPageTest : public WizardTest {
protected:
    void SetUp() override
    {
        WizardTest::SetUp();
        base = testfiles::FreshTempFolder("marlin-uninstall-page");
        setup.pages[PAGE_UNINSTALLER].texts[wizardtest::kEnglish].Set(0, "Probe Uninstall");
    }
    void TearDown() override
    {
        if (IsWindow(dialog)) DestroyWindow(dialog);
        ReleaseUninstaller();
        testfiles::RemoveTree(base);
        WizardTest::TearDown();
    }

    std::string base;
    HWND dialog = nullptr;
};

TEST_F(UninstallPageTest, LabelsAndBarFollowTheWorkInTimeWhileAShortLogTakesASecond)
{
    constexpr int kFiles = 300;
    std::string body = "a," + base + "\n";
    for (int i = 0; i < kFiles; ++i) {
        const std::string path = base + "\\file" + std::to_string(i) + ".txt";
        ASSERT_TRUE(testfiles::WriteText(path, "x"));
        body += "b," + path + "\n";
    }
    uninstaller.logText = DuplicateText(body.c_str());
    uninstaller.logBody = uninstaller.logText;

    DialogTraffic seen;
    testfiles::MessageWatch watch([&](HWND window, UINT message) { seen.Note(window, message); });
    ASSERT_TRUE(watch.Active());
    const DWORD start = GetTickCount();
    dialog = CreateDialogParamA(run.instance, MAKEINTRESOURCEA(141), nullptr, WizardPageProc, PAGE_UNINSTALLER);
    ASSERT_NE(dialog, nullptr);
    ASSERT_NE(uninstaller.thread, nullptr);
    // The thread ends the dialog itself; its messages are handled meanwhile.
    while (MsgWaitForMultipleObjects(1, &uninstaller.thread, FALSE, 60000, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
    }
    const DWORD elapsed = GetTickCount() - start;
    Pump(50);
    watch.Stop();

    EXPECT_FALSE(testfiles::Exists(base)) << "every file and the folder are gone";
    EXPECT_TRUE(WaitForSingleObject(run.uninstallDoneEvent, 0) == WAIT_OBJECT_0);
    EXPECT_GE(elapsed, 900u) << "a log of 301 entries is paced over about a second";
    const size_t allowed = elapsed / kPageUpdatePeriodMs + 2;
    EXPECT_LE(seen.itemTexts, allowed) << "in " << elapsed << " ms";
    EXPECT_LE(seen.barPositions, allowed) << "in " << elapsed << " ms";
    EXPECT_GE(seen.itemTexts, 2u);
    EXPECT_GE(seen.barPositions, 2u);
}

} // namespace
