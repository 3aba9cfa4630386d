// What the end of a completed installation shows and decides: the warning,
// the restart question or reminder, and whether the computer restarts.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "startup/life_cycle.h"
#include "startup/run_state.h"
#include "startup/setup_state.h"
#include "support/strings.h"
#include "ui_test_support.h"

namespace {

using uitest::Answer;
using uitest::WindowAnswerer;

const char kCaption[] = "Probe 1.0 Setup";

class EndOfInstallationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Step 0 creates the setup state that the caption, product name and message texts below
        // are stored in.
        ASSERT_TRUE(StartupStep(0));
        setup.languageId = 9;
        setup.setupCaption = DuplicateText(kCaption);
        setup.productName = DuplicateText("Probe");
        // The messages are stored under language 9, the language set just above, so these are the
        // texts the decisions look up.
        StringList& messages = setup.messageTexts[9];
        messages.Set(1, "Restart to update the configuration?");
        messages.Set(5, "Restart to replace the files in use?");
        messages.Set(9, "Completed with errors.");
        // Message 10 takes the product name in its %s, which gives "Please restart before you use
        // Probe." in the table below.
        messages.Set(10, "Please restart before you use %s.");
    }
    void TearDown() override { Cleanup(); }
};

// Each case sets the finish page, the outcome and the restart settings, then gives the button to
// press and the box and restart decision that must follow.
struct DecisionCase {
    const char* name;
    bool finishShown;
    bool installSucceeded;
    bool restartRequired;
    bool restartNow;
    bool restartForFiles;
    bool filesPending;
    int answer;              // the button pressed if a box shows up
    const char* expectedBox; // null: no box may show up
    bool expectedRestart;
};

TEST_F(EndOfInstallationTest, DecisionsFollowTheFinishPageAndTheRestartSettings)
{
    // The files question needs restartForFiles and at least one pending file; in "files flagged
    // but none pending" the flag is set but the list is empty, so the configuration question is
    // asked instead.
    const DecisionCase cases[] = {
        {"finish page, restart box checked", true, true, true, true, false, false, IDOK, nullptr, true},
        {"finish page, restart box cleared: reminder", true, true, true, false, false, false, IDOK,
         "Please restart before you use Probe.", false},
        {"no finish page, restart wanted, answered Yes", false, true, true, true, false, false, IDYES,
         "Restart to update the configuration?", true},
        {"no finish page, restart wanted, answered No", false, true, true, true, false, false, IDNO,
         "Restart to update the configuration?", false},
        {"no finish page, files wait for the restart", false, true, true, true, true, true, IDYES,
         "Restart to replace the files in use?", true},
        {"files flagged but none pending", false, true, true, true, true, false, IDNO,
         "Restart to update the configuration?", false},
        {"no finish page, restart not wanted", false, true, true, false, false, false, IDOK, nullptr,
         false},
        {"errors without finish page: warning", false, false, false, false, false, false, IDOK,
         "Completed with errors.", false},
        {"errors with finish page: the page reports them", true, false, false, false, false, false, IDOK,
         nullptr, false},
        {"nothing to do", true, true, false, false, false, false, IDOK, nullptr, false},
    };
    for (const DecisionCase& c : cases) {
        setup.pages[PAGE_FINISH].shown = c.finishShown;
        setup.installSucceeded = c.installSucceeded;
        setup.restartRequired = c.restartRequired;
        setup.restartNow = c.restartNow;
        run.restartForFiles = c.restartForFiles;
        // The pending list is shared run state, so it is cleared each time round and a file from
        // an earlier case does not carry over.
        run.pendingReplacementFiles.Clear();
        if (c.filesPending) run.pendingReplacementFiles.Add("C:\\a.tmp");

        // The answerer is started before the call because the box blocks
        // MakeEndOfInstallationDecisions until a button is pressed.
        WindowAnswerer answerer(Answer::Press(c.answer), kCaption);
        EXPECT_EQ(MakeEndOfInstallationDecisions(0), c.expectedRestart) << c.name;
        // The watch is stopped before its findings are read, so a case that expects no box is
        // judged on a finished watch.
        answerer.Stop();
        const uitest::SeenWindow& seen = answerer.Seen();
        EXPECT_EQ(seen.found, c.expectedBox != nullptr) << c.name;
        // The text is compared only when a box was both expected and seen, so a missing box fails
        // just once, on the line above.
        if (c.expectedBox && seen.found) EXPECT_EQ(seen.boxText, c.expectedBox) << c.name;
    }
}

TEST_F(EndOfInstallationTest, BoxesAreSystemModalOnlyWithoutABackgroundWindow)
{
    // With no finish page and a failed installation the warning always shows, which gives each
    // style a box to inspect.
    setup.pages[PAGE_FINISH].shown = false;
    setup.installSucceeded = false;
    const struct {
        UINT boxStyle;
        bool topmost;
    } cases[] = {{MB_SYSTEMMODAL, true}, {0, false}};
    for (const auto& c : cases) {
        WindowAnswerer answerer(Answer::Press(IDOK), kCaption);
        MakeEndOfInstallationDecisions(c.boxStyle);
        const uitest::SeenWindow& seen = answerer.Seen();
        ASSERT_TRUE(seen.found);
        // MB_SYSTEMMODAL must give a topmost box; style 0 must not.
        EXPECT_EQ(seen.topmost, c.topmost) << c.boxStyle;
    }
}

} // namespace
