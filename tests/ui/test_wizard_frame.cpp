// The wizard frame on the stub's templates: page order, button captions and
// states, Enter and Esc, cancelling against a working install thread, and
// where the wizard ends.
#include "wizard_test_support.h"

#include <thread>

namespace {

using uitest::Answer;
using uitest::WindowAnswerer;
using wizardtest::kBoxCaption;
using wizardtest::WizardTest;

// Adds nothing to WizardTest; each test picks its shown pages with ShowOnly and starts the wizard.
class WizardFrameTest : public WizardTest {};

TEST_F(WizardFrameTest, LicenceReadyInstallingFinishJourney)
{
    // Page 2 is the first shown, so it has no Back and its Next and Cancel read Yes and No.
    ShowOnly({2, 9, 10, 11});
    ASSERT_NE(StartWizard(), nullptr);
    EXPECT_EQ(Title(), "Page 2");
    EXPECT_FALSE(FrameShows(1010));
    EXPECT_EQ(FrameText(1011), "&Yes");
    EXPECT_EQ(FrameText(1012), "&No");

    Press(1011);
    EXPECT_EQ(Title(), "Page 9");
    EXPECT_TRUE(FrameShows(1010));
    EXPECT_TRUE(FrameEnables(1010));
    EXPECT_EQ(FrameText(1010), "< &Back");
    EXPECT_EQ(FrameText(1011), "&Install");
    EXPECT_EQ(FrameText(1012), "Cancel");

    // Install starts the installing page, where only Cancel stays shown and Back and Next are both
    // hidden and disabled.
    Press(1011);
    EXPECT_EQ(Title(), "Page 10");
    EXPECT_FALSE(FrameShows(1010));
    EXPECT_FALSE(FrameEnables(1010));
    EXPECT_FALSE(FrameShows(1011));
    EXPECT_FALSE(FrameEnables(1011));
    EXPECT_TRUE(FrameShows(1012));
    // Enter while installing, at the frame or inside the page, does nothing.
    Key(IDOK, false);
    Key(IDOK, true);
    EXPECT_EQ(Title(), "Page 10");

    // Releasing the install thread lets it finish and move the wizard on to page 11 by itself.
    SetEvent(fake.release);
    Pump(300);
    EXPECT_EQ(Title(), "Page 11");
    EXPECT_EQ(FrameText(1012), "Finish");
    EXPECT_FALSE(FrameShows(1011));
    // Enter on the finish page neither finishes nor moves on; only Finish (1012) ends the wizard.
    Key(IDOK, false);
    EXPECT_EQ(Title(), "Page 11");

    // A 1500 ms answerer that must find nothing: Finish ends the wizard without asking the quit
    // question.
    WindowAnswerer noQuestion(Answer::Press(IDNO), kBoxCaption, 1500);
    Press(1012);
    EXPECT_TRUE(PumpUntilGone(2000));
    EXPECT_FALSE(noQuestion.Seen().found) << "Finish asked: " << noQuestion.Seen().boxText;
    EXPECT_TRUE(quitPosted);
    EXPECT_EQ(setup.lastPageReached, 12);
}

TEST_F(WizardFrameTest, BackReturnsToTheNearestShownPageAndHidesWhenNoneIsLeft)
{
    // From page 8, Back skips every page not shown: 6, then 3, then 1.
    ShowOnly({1, 3, 6, 8, 9, 10});
    StartWizard();
    Press(1011);
    Press(1011);
    Press(1011);
    ASSERT_EQ(Title(), "Page 8");
    const char* expected[] = {"Page 6", "Page 3", "Page 1"};
    for (const char* title : expected) {
        EXPECT_TRUE(FrameShows(1010)) << title;
        Press(1010);
        EXPECT_EQ(Title(), title);
    }
    EXPECT_FALSE(FrameShows(1010));
    EXPECT_FALSE(FrameEnables(1010));
    // A hidden Back pressed anyway stays where it is.
    Press(1010);
    EXPECT_EQ(Title(), "Page 1");
    // Next from page 1 also skips the hidden page 2.
    Press(1011);
    EXPECT_EQ(Title(), "Page 3");
    EXPECT_TRUE(FrameShows(1010));
}

TEST_F(WizardFrameTest, EnterIsNextAndEscIsCancelBeforeTheInstallation)
{
    ShowOnly({1, 9, 10});
    StartWizard();
    // Enter inside the page on page 1 acts as Next.
    Key(IDOK, true);
    EXPECT_EQ(Title(), "Page 9");
    Key(IDOK, false);
    EXPECT_EQ(Title(), "Page 10");
    SetEvent(fake.release);
    ASSERT_TRUE(PumpUntilGone(3000));
    // The install thread's Next after the last shown page ends the wizard.
    EXPECT_EQ(setup.lastPageReached, 10);
}

TEST_F(WizardFrameTest, CancelBeforeTheInstallationAsksAndEndsOnlyOnYes)
{
    ShowOnly({1, 9, 10, 11});
    StartWizard();
    {
        WindowAnswerer answer(Answer::Press(IDNO), kBoxCaption);
        // Esc inside the page before the installation asks the quit question; No leaves the wizard
        // on page 1.
        Key(IDCANCEL, true);
        EXPECT_EQ(answer.Seen().boxText, "Quit before installing?");
    }
    EXPECT_TRUE(IsWindow(frame));
    EXPECT_EQ(Title(), "Page 1");
    WindowAnswerer answer(Answer::Press(IDYES), kBoxCaption);
    Press(1012);
    EXPECT_TRUE(answer.Seen().found);
    EXPECT_TRUE(PumpUntilGone(2000));
    // A cancelled wizard records -1 as the last page reached, unlike the 12 after Finish.
    EXPECT_EQ(setup.lastPageReached, -1);
    EXPECT_EQ(fake.steps, 0) << "no installation was started";
}

TEST_F(WizardFrameTest, CancelWhileInstallingHoldsTheThreadAndStopsItOnYes)
{
    ShowOnly({9, 10, 11});
    StartWizard();
    Press(1011);
    ASSERT_EQ(Title(), "Page 10");
    // Gives the install thread time to take some steps before Cancel.
    Pump(100);
    ASSERT_GT(fake.steps, 0) << "the stand-in install thread does not work";
    {
        // Esc at the frame is Cancel; while the question is open the thread
        // makes no step.
        int stepsAtQuestion = -1;
        int stepsLater = -1;
        std::string question;
        // Key blocks in the message box's loop, so a second thread must answer it; it samples the
        // step count 50 ms after the box appears and again 300 ms later. If no box appears within
        // 5 s, stepsAtQuestion stays -1 and the check below fails.
        std::thread answer([&] {
            const HWND box = driver::WaitForWindow({kBoxCaption, "#32770", GetCurrentProcessId()}, 5000);
            if (!box) return;
            Sleep(50);
            stepsAtQuestion = fake.steps;
            Sleep(300);
            stepsLater = fake.steps;
            question = driver::MessageBoxText(box);
            driver::PressButton(box, IDNO);
        });
        Key(IDCANCEL, false);
        answer.join();
        EXPECT_EQ(question, "Quit while installing?");
        ASSERT_GE(stepsAtQuestion, 0) << "no question";
        EXPECT_EQ(stepsLater, stepsAtQuestion) << "the thread went on under the question";
    }
    // After No the thread must resume stepping and must not have been told to quit.
    const int stepsAfterNo = fake.steps;
    Pump(100);
    EXPECT_GT(fake.steps, stepsAfterNo) << "No lets the installation go on";
    EXPECT_FALSE(fake.sawQuit);

    WindowAnswerer answer(Answer::Press(IDYES), kBoxCaption);
    // Yes during the installation stops the thread, and no page is recorded as reached.
    Press(1012);
    EXPECT_TRUE(answer.Seen().found);
    // The thread kept setting its progress bar by sent messages: the wait
    // for it must not block them.
    EXPECT_TRUE(PumpUntilGone(5000));
    EXPECT_TRUE(fake.sawQuit);
    EXPECT_EQ(setup.lastPageReached, -1) << "no page actions may run after a cancelled installation";
}

TEST_F(WizardFrameTest, CancelAfterTheInstallationIsDoneWaitsThenAsksThePlainQuestion)
{
    ShowOnly({9, 10, 11});
    StartWizard();
    Press(1011);
    // With the done event set, Cancel first waits for the thread; the helper releases it 200 ms
    // into that wait, and the question is then asked.
    SetEvent(run.installDoneEvent); // the thread is in its final phase
    {
        WindowAnswerer answer(Answer::Press(IDNO), kBoxCaption);
        std::thread finish([&] {
            Sleep(200);
            SetEvent(fake.release);
        });
        Press(1012);
        finish.join();
        EXPECT_EQ(answer.Seen().boxText, "Quit while installing?");
    }
    // No after a finished installation leaves the thread uncancelled, so its own Next takes the
    // wizard to page 11.
    EXPECT_FALSE(fake.sawQuit) << "a finished installation is not cancelled";
    Pump(200);
    EXPECT_EQ(Title(), "Page 11") << "the thread's Next moves on after No";
}

TEST_F(WizardFrameTest, AnAbortedInstallationEndsTheWizardWithoutAPage)
{
    ShowOnly({9, 10, 11});
    // The install thread aborts instead of finishing, which must end the wizard with -1 and no
    // page shown.
    fake.abort = true;
    StartWizard();
    Press(1011);
    SetEvent(fake.release);
    EXPECT_TRUE(PumpUntilGone(3000));
    EXPECT_EQ(setup.lastPageReached, -1);
}

TEST_F(WizardFrameTest, AWizardStartingOnTheInstallingPageOffersNoNext)
{
    // Starting on the installing page gives no Next and no Back, and Enter changes nothing.
    ShowOnly({10, 11});
    StartWizard();
    EXPECT_EQ(Title(), "Page 10");
    EXPECT_FALSE(FrameShows(1011));
    EXPECT_FALSE(FrameEnables(1011));
    EXPECT_FALSE(FrameShows(1010));
    Key(IDOK, false);
    EXPECT_EQ(Title(), "Page 10");
}

TEST_F(WizardFrameTest, FooterBandCarriesTheLowerEndOfTheAccentStripeInTheLargeSet)
{
    setup.accentColor = RGB(0, 140, 200);
    run.wizardBackColor = RGB(250, 240, 230);
    // Offset 0 is the large set and 20 the compact one; each pass destroys its frame and pumps
    // before the next StartWizard.
    for (int offset : {0, 20}) {
        UseDialogSet(offset);
        ShowOnly({1, 10});
        StartWizard();
        Pump(200);
        int width = 0;
        int height = 0;
        const std::vector<COLORREF> pixels = wizardtest::CaptureClient(frame, &width, &height);
        ASSERT_FALSE(pixels.empty());
        // Both corners are sampled 3 pixels in from the edges of the footer's bottom row.
        const COLORREF bottomRight = pixels[static_cast<size_t>(height - 3) * width + width - 3];
        const COLORREF bottomLeft = pixels[static_cast<size_t>(height - 3) * width + 2];
        EXPECT_EQ(bottomLeft, RGB(250, 240, 230)) << offset;
        // Only the large set carries the accent stripe down into the footer's bottom-right corner;
        // the left corner is the wizard's background colour in both sets.
        EXPECT_EQ(bottomRight, offset ? RGB(250, 240, 230) : RGB(0, 140, 200)) << offset;
        DestroyWindow(frame);
        Pump(20);
        DropQuit();
    }
}

TEST_F(WizardFrameTest, TheLinkAreaShowsTheHandCursor)
{
    ShowOnly({1, 10});
    StartWizard();
    RECT client;
    GetClientRect(frame, &client);
    const HCURSOR hand = LoadCursorA(nullptr, IDC_HAND);
    const HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
    SetCursor(arrow);
    SendMessageA(frame, WM_MOUSEMOVE, 0, MAKELPARAM(150, client.bottom - 10));
    EXPECT_EQ(GetCursor(), arrow) << "right of the link area";
    // y = bottom - footerHeight - 6 is just above the link area and -5 its top row, so the area
    // starts footerHeight + 5 pixels above the client bottom.
    SendMessageA(frame, WM_MOUSEMOVE, 0, MAKELPARAM(10, client.bottom - run.footerHeight - 6));
    EXPECT_EQ(GetCursor(), arrow) << "above the link area";
    SendMessageA(frame, WM_MOUSEMOVE, 0, MAKELPARAM(10, client.bottom - run.footerHeight - 5));
    EXPECT_EQ(GetCursor(), hand);
    // The cursor is reset first, so the hand after the click shows that button-down sets it too,
    // here at x = 99 on the bottom row.
    SetCursor(arrow);
    SendMessageA(frame, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(99, client.bottom - 1));
    EXPECT_EQ(GetCursor(), hand);
}

TEST_F(WizardFrameTest, ASelectionWithoutAPageEndsAtOnce)
{
    // With no page shown the wizard ends at once and records no page.
    ShowOnly({});
    StartWizard();
    EXPECT_TRUE(PumpUntilGone(2000));
    EXPECT_EQ(setup.lastPageReached, -1);
}

TEST_F(WizardFrameTest, FrameTakesTheIconOrLeavesMinimisingToTheBackground)
{
    for (bool background : {false, true}) {
        setup.backgroundEnabled = background;
        ShowOnly({1, 10});
        StartWizard();
        // With a background the frame has no minimise box, since minimising is left to the
        // background; without one the frame has it.
        const bool minimizeBox = (GetWindowLongA(frame, GWL_STYLE) & WS_MINIMIZEBOX) != 0;
        EXPECT_EQ(minimizeBox, !background) << background;
        // Maximising is one of the system commands the frame refuses.
        SendMessageA(frame, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
        EXPECT_FALSE(IsZoomed(frame)) << background;
        DestroyWindow(frame);
        Pump(20);
        DropQuit();
    }
}

} // namespace
