// The three-way question on the stub's own template 200: what it shows and
// what each way of answering returns.
#include <gtest/gtest.h>

#include <cstdlib>

#include "startup/run_state.h"
#include "ui/dialog_helpers.h"
#include "ui_test_support.h"

namespace {

using uitest::Answer;
using uitest::WindowAnswerer;

// The built stub as linked (the packed stub's file holds its templates
// deflated), loaded for its resources only.
class YesToAllTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The variable names the built stub; loading it as a data file gives access to its
        // resources without running its code.
        const char* stub = std::getenv("MARLIN_STUB_RESOURCES");
        ASSERT_NE(stub, nullptr) << "MARLIN_STUB_RESOURCES is not set";
        resources = LoadLibraryExA(stub, nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(resources, nullptr) << stub;
        // AskYesToAll finds its dialog template through run.instance, so this must be set before
        // any call; TearDown clears it again.
        run.instance = reinterpret_cast<HINSTANCE>(resources);
    }
    void TearDown() override
    {
        run.instance = nullptr;
        if (resources) FreeLibrary(resources);
    }
    HMODULE resources = nullptr;
};

TEST_F(YesToAllTest, EveryWayOfAnsweringGivesItsResult)
{
    struct Case {
        const char* name;
        Answer answer;
        INT_PTR expected;
    };
    // Buttons 1, 1011 and 2 map to the three results; Esc and the close box both count as No, and
    // Enter counts as Yes because Yes is the default button.
    const Case cases[] = {
        {"Yes", Answer::Press(1), YES_TO_ALL_YES},
        {"Yes To All", Answer::Press(1011), YES_TO_ALL_ALL},
        {"No", Answer::Press(2), YES_TO_ALL_NO},
        {"Esc", Answer::Key(VK_ESCAPE), YES_TO_ALL_NO},
        {"Enter on the default button", Answer::Key(VK_RETURN), YES_TO_ALL_YES},
        {"close box", Answer::Close(), YES_TO_ALL_NO},
    };
    for (const Case& c : cases) {
        // The answerer starts before the call because AskYesToAll blocks until its dialog is
        // answered; it matches the dialog by this caption.
        WindowAnswerer answerer(c.answer, "Shared File Detected");
        EXPECT_EQ(AskYesToAll(nullptr, "Shared File Detected", "Remove the shared file?"), c.expected)
            << c.name;
        // Checking found ensures the result came from the answer given, not from a timed-out wait.
        EXPECT_TRUE(answerer.Seen().found) << c.name;
    }
}

TEST_F(YesToAllTest, ShowsCaptionQuestionButtonsAndTheQuestionIcon)
{
    WindowAnswerer answerer(Answer::Press(2), "A caption");
    AskYesToAll(nullptr, "A caption", "The file 'C:\\x.dll' may be used by other programs.");
    const uitest::SeenWindow& seen = answerer.Seen();
    ASSERT_TRUE(seen.found);
    EXPECT_EQ(seen.caption, "A caption");
    EXPECT_EQ(seen.ControlText(1001), "The file 'C:\\x.dll' may be used by other programs.");
    EXPECT_EQ(seen.ControlText(1), "&Yes");
    EXPECT_EQ(seen.ControlText(1011), "Yes To &All");
    EXPECT_EQ(seen.ControlText(2), "&No");
}

TEST_F(YesToAllTest, PutsTheQuestionIconIntoItsIconControl)
{
    HICON shown = nullptr;
    // A plain thread is used here so it can read the icon control (1002) before pressing No (2) to
    // end the call.
    std::thread reader([&shown] {
        driver::WindowQuery query;
        query.caption = "Icon";
        query.processId = GetCurrentProcessId();
        const HWND dialog = driver::WaitForWindow(query, 15000);
        if (!dialog) return;
        shown = reinterpret_cast<HICON>(
            SendDlgItemMessageA(dialog, 1002, STM_GETIMAGE, IMAGE_ICON, 0));
        driver::PressButton(dialog, 2);
    });
    AskYesToAll(nullptr, "Icon", "?");
    reader.join();
    // With no module, LoadIconA returns the shared system icon, so equal handles mean the dialog
    // shows that same question icon.
    EXPECT_EQ(shown, LoadIconA(nullptr, IDI_QUESTION));
}

TEST(YesToAll, WithoutTheTemplateReportsFailure)
{
    // A module without template 200: the program's caller sees -1, not a hang.
    const HINSTANCE saved = run.instance;
    // This is a plain TEST, so no stub is loaded; the saved instance is restored afterwards even
    // when the expectation fails.
    run.instance = GetModuleHandleA(nullptr);
    EXPECT_EQ(AskYesToAll(nullptr, "x", "y"), -1);
    run.instance = saved;
}

} // namespace
