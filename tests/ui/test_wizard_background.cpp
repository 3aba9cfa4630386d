// The background window on the screen: its gradient, its caption lines and
// what closing it does.
#include "wizard_test_support.h"

#include "ui/background_win32.h"

#include <vector>

namespace {

using uitest::Answer;
using uitest::WindowAnswerer;
using wizardtest::kBoxCaption;
using wizardtest::WizardTest;

// The two gradient ends the fixture gives the script; the top client row must be exactly kTop and
// the bottom row exactly kBottom.
constexpr COLORREF kTop = RGB(200, 30, 40);
constexpr COLORREF kBottom = RGB(10, 40, 220);
// Caption colours as the screenshot reads them: the captions' 0xFFFFFF and 0xFFFF00 are expected
// as RGB(255,255,255) and RGB(255,255,0).
constexpr COLORREF kFirstCaption = RGB(255, 255, 255);
constexpr COLORREF kSecondCaption = RGB(255, 255, 0);

// Each test gets a background with the two gradient colours on dialog set 0, with %PRODUCTTITLE%
// set for the first caption's text.
class BackgroundTest : public WizardTest {
protected:
    void SetUp() override
    {
        WizardTest::SetUp();
        setup.backgroundEnabled = true;
        setup.backgroundTopColor = kTop;
        setup.backgroundBottomColor = kBottom;
        UseDialogSet(0); // the palette with the gradient
        SetVariable("%PRODUCTTITLE%", "Probe 1.0");
    }
    void TearDown() override
    {
        if (IsWindow(background)) DestroyWindow(background);
        // The window is destroyed first, since a class cannot be unregistered while a window of it
        // exists.
        UnregisterClassA("BGWnd", GetModuleHandleA(nullptr));
        WizardTest::TearDown();
    }

    std::vector<COLORREF> Screenshot(int* width, int* height) const
    {
        return wizardtest::CaptureClient(background, width, height);
    }
    // The rows of the client area that hold a pixel of color.
    std::vector<int> RowsWith(COLORREF color) const
    {
        int width = 0;
        int height = 0;
        const std::vector<COLORREF> pixels = Screenshot(&width, &height);
        std::vector<int> rows;
        // Rows come out in ascending order and each at most once, because of the break, so front()
        // is the topmost matching row and back() the lowest.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (pixels[static_cast<size_t>(y) * width + x] == color) {
                    rows.push_back(y);
                    break;
                }
        return rows;
    }
    COLORREF Pixel(int x, int y) const
    {
        int width = 0;
        int height = 0;
        const std::vector<COLORREF> pixels = Screenshot(&width, &height);
        // Captures the whole client area on each call, so one pixel costs a full screenshot.
        return pixels[static_cast<size_t>(y) * width + x];
    }

    HWND background = nullptr;
};

TEST_F(BackgroundTest, TopAndBottomBandsHaveTheScriptsColours)
{
    background = CreateBackgroundWindow(GetModuleHandleA(nullptr));
    ASSERT_NE(background, nullptr);
    EXPECT_TRUE(IsZoomed(background));
    // Lets the window paint before the client area is captured.
    Pump(300);
    RECT client;
    GetClientRect(background, &client);
    EXPECT_EQ(Pixel(client.right / 2, 0), kTop);
    EXPECT_EQ(Pixel(client.right / 2, client.bottom - 1), kBottom);
    // Half-way down the gradient must blend the two ends, not keep either one.
    const COLORREF middle = Pixel(client.right / 2, client.bottom / 2);
    EXPECT_NE(middle, kTop);
    EXPECT_NE(middle, kBottom);
}

TEST_F(BackgroundTest, TwoBottomCaptionsStackUpwards)
{
    setup.backgroundCaptions.Add("\"%PRODUCTTITLE% first\",left,bottom,10,10,Arial,20,0,9,0,0,0xFFFFFF");
    setup.backgroundCaptions.Add("\"Second line\",left,bottom,10,5,Arial,20,0,9,0,0,0xFFFF00");
    // This caption is white like the first, so were it drawn at the top, first.front() would land
    // in the upper half.
    setup.backgroundCaptions.Add("\"Third is ignored\",left,top,10,5,Arial,20,0,9,0,0,0xFFFFFF");
    background = CreateBackgroundWindow(GetModuleHandleA(nullptr));
    ASSERT_NE(background, nullptr);
    Pump(300);
    RECT client;
    GetClientRect(background, &client);
    const std::vector<int> first = RowsWith(kFirstCaption);
    const std::vector<int> second = RowsWith(kSecondCaption);
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    // The first caption's lowest row stays at least its 10-pixel offset above the client's bottom
    // edge.
    EXPECT_LE(first.back(), client.bottom - 10) << "10 pixels above the bottom";
    EXPECT_LT(second.back(), first.front()) << "the second line sits above the first";
    EXPECT_GT(first.front(), client.bottom / 2) << "no caption at the top";
}

TEST_F(BackgroundTest, ClosingAsksTheWizardsQuitQuestionAndCannotMove)
{
    background = CreateBackgroundWindow(GetModuleHandleA(nullptr));
    // The frame is created owned by the background, which then shows the current page's caption as
    // its own title.
    ShowOnly({1, 10});
    frame = CreateDialogParamA(run.instance, MAKEINTRESOURCEA(142), background, WizardFrameProc, 0);
    run.frameWindow = frame;
    Pump(100);
    EXPECT_EQ(driver::WindowText(background), "Page 1") << "the page caption titles the background";
    {
        // The answerer presses No on the quit question, and the block ends it before the window
        // checks.
        WindowAnswerer answer(Answer::Press(IDNO), kBoxCaption);
        SendMessageA(background, WM_SYSCOMMAND, SC_CLOSE, 0);
        EXPECT_EQ(answer.Seen().boxText, "Quit before installing?");
    }
    EXPECT_TRUE(IsWindow(background));
    EXPECT_TRUE(IsWindow(frame));
    RECT before, after;
    GetWindowRect(background, &before);
    // Neither the move command nor a caption double-click may change the window's rectangle or
    // restore it from maximised.
    SendMessageA(background, WM_SYSCOMMAND, SC_MOVE, 0);
    SendMessageA(background, WM_NCLBUTTONDBLCLK, HTCAPTION, 0);
    GetWindowRect(background, &after);
    EXPECT_TRUE(EqualRect(&before, &after));
    EXPECT_TRUE(IsZoomed(background));
}

} // namespace
