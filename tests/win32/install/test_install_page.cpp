// What the installing page is told while the install thread works: the
// current item and the bar follow the work in time, at most once per period,
// not once per file or piece; the full bar at the end and the item a
// question is about are shown all the same.
#include "install_fixture.h"

#include "engine/install_engine.h"
#include "tests/win32/message_watch.h"
#include "ui/dialog_helpers.h"

namespace installtest {
namespace {

// When the page's item text (1005) and bar (1023) were set, as this thread
// (the page's) received the messages, sent or posted.
struct PageTraffic {
    HWND item;
    HWND bar;
    std::vector<DWORD> itemTimes;
    std::vector<DWORD> barTimes;

    void Note(HWND window, UINT message)
    {
        if (window == item && message == WM_SETTEXT) itemTimes.push_back(GetTickCount());
        if (window == bar && message == PBM_SETPOS) barTimes.push_back(GetTickCount());
    }
};

TEST_F(InstallTest, PageFollowsTheWorkInTimeNotPerFile)
{
    LoadInstaller(HostPath(Env("MARLIN_MANY_INSTALLER")), target);
    PageTraffic seen = {GetDlgItem(page, 1005), GetDlgItem(page, 1023), {}, {}};
    testfiles::MessageWatch watch([&](HWND window, UINT message) { seen.Note(window, message); });
    ASSERT_TRUE(watch.Active());
    QuestionAnswerer answerer;
    const DWORD start = GetTickCount();
    RunInstallThread();
    const DWORD elapsed = GetTickCount() - start;
    answerer.Stop();

    ASSERT_EQ(Report().completed, 1);
    EXPECT_TRUE(answerer.Unexpected().empty());
    EXPECT_EQ(ListTree(target).size(), 404u) << "four folders of 100 files";
    // One update per period at most, and the one after the last file.
    const size_t allowed = elapsed / kPageUpdatePeriodMs + 2;
    EXPECT_LE(seen.itemTimes.size(), allowed) << "in " << elapsed << " ms";
    EXPECT_LE(seen.barTimes.size(), allowed) << "in " << elapsed << " ms";
    EXPECT_GE(seen.itemTimes.size(), 2u) << "the first item and the cleared text at least";
    EXPECT_EQ(SendMessageA(GetDlgItem(page, 1023), PBM_GETPOS, 0, 0), 100);
    EXPECT_EQ(GetWindowTextLengthA(GetDlgItem(page, 1005)), 0);
}

TEST_F(InstallTest, AQuestionFindsItsFileShownOnThePage)
{
    LoadEngineInstaller();
    const HANDLE holder = HoldOlderTop();
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    QuestionAnswerer answerer;
    std::string shown;
    answerer.Answer("currently in use", IDNO, 1, [&] { shown = driver::ControlText(page, 1005); });
    RunInstallThread();
    answerer.Stop();
    CloseHandle(holder);
    EXPECT_TRUE(answerer.Unexpected().empty());
    EXPECT_EQ(shown, target + "\\top.txt");
    for (int i = 0; i < run.pendingReplacementFiles.Count(); ++i) DeleteFileA(run.pendingReplacementFiles.Get(i));
}

// Between entries the gate and the queue are looked at every period, not
// before every entry: a cancel (WM_QUIT) and a closed gate are seen once the
// period has passed.
TEST_F(InstallTest, TheGateIsLookedAtOncePerPeriodBetweenEntries)
{
    DWORD passed = 0;
    EXPECT_TRUE(PassWorkerGateEvery(&passed)) << "an open gate and no cancel";
    ASSERT_NE(passed, 0u);
    ASSERT_TRUE(PostThreadMessageA(GetCurrentThreadId(), WM_QUIT, 0, 0));
    passed = GetTickCount(); // taken just now
    EXPECT_TRUE(PassWorkerGateEvery(&passed)) << "within the period nothing is looked at";
    // The tick count moves in steps of about 16 ms.
    Sleep(kEntryGatePeriodMs + 40);
    EXPECT_FALSE(PassWorkerGateEvery(&passed)) << "the cancel is seen after the period";

    // A closed gate holds the next look until it opens again.
    ResetEvent(run.workerGateEvent);
    Sleep(kEntryGatePeriodMs + 40);
    std::thread opener([] {
        Sleep(300);
        SetEvent(run.workerGateEvent);
    });
    const DWORD start = GetTickCount();
    EXPECT_TRUE(PassWorkerGateEvery(&passed));
    EXPECT_GE(GetTickCount() - start, 250u);
    opener.join();
}

} // namespace
} // namespace installtest
