// The run-after actions of the pages the frame passes: proved by launches
// that write markers (the command interpreter appends a line to a file).
#include "wizard_test_support.h"

#include <fstream>
#include <sstream>

namespace {

using wizardtest::WizardTest;

class WizardStagesTest : public WizardTest {
protected:
    void SetUp() override
    {
        WizardTest::SetUp();
        char temp[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, temp);
        folder = temp;
        // The marker file sits in the temp folder and is deleted first, so lines left by an
        // earlier run cannot shift the expected order.
        markers = folder + "marlin-stage-markers.txt";
        DeleteFileA(markers.c_str());
        // Page p writes "p<p>"; each launch is waited for, so the lines keep
        // the order of the launches.
        for (int page = 0; page < 12; ++page) {
            // Each entry is a comma-separated launch of cmd.exe, with the marker path and the
            // working folder; ">>" appends one line per run, and the quotes keep a path with
            // spaces as a single target.
            const std::string entry =
                "cmd.exe,/c echo p" + std::to_string(page) + ">>\"" + markers + "\"," + folder + ",1,0";
            setup.pages[page].runEntries.Add(entry.c_str());
        }
    }
    void TearDown() override
    {
        DeleteFileA(markers.c_str());
        WizardTest::TearDown();
    }
    std::string Markers() const
    {
        std::ifstream file(markers);
        std::stringstream words;
        std::string word;
        while (file >> word) words << word << ' ';
        return words.str();
    }
    std::string folder; // the launches' working folder
    std::string markers;
};

TEST_F(WizardStagesTest, NextRunsThePageLeftAndEverySkippedPageInOrderAndBackRunsNone)
{
    ShowOnly({1, 6, 9, 10, 11});
    StartWizard();
    EXPECT_EQ(Markers(), "");
    // From page 1, Next lands on page 6 and runs the actions of page 1 and the skipped pages 2 to
    // 5, but not those of page 6.
    Press(1011);
    EXPECT_EQ(Title(), "Page 6");
    EXPECT_EQ(Markers(), "p1 p2 p3 p4 p5 ");
    Press(1011);
    EXPECT_EQ(Title(), "Page 9");
    EXPECT_EQ(Markers(), "p1 p2 p3 p4 p5 p6 p7 p8 ");
    // Two Backs go from page 9 past the hidden pages to page 1.
    Press(1010);
    Press(1010);
    EXPECT_EQ(Title(), "Page 1");
    EXPECT_EQ(Markers(), "p1 p2 p3 p4 p5 p6 p7 p8 ") << "Back runs nothing";
    Press(1011);
    EXPECT_EQ(Markers(), "p1 p2 p3 p4 p5 p6 p7 p8 p1 p2 p3 p4 p5 ") << "passing again runs again";
}

TEST_F(WizardStagesTest, ADestinationActionSeesTheFolderTheUserChose)
{
    setup.pages[6].runEntries.Clear();
    setup.pages[6].runEntries.Add(("cmd.exe,/c echo %INSTALLPATH%>>\"" + markers + "\"," + folder + ",1,0").c_str());
    ShowOnly({6, 9, 10});
    StartWizard();
    // The destination edit, control 1018, is filled before Next, so the expanded %INSTALLPATH%
    // written by page 6 must be this text, not the default set up in SetUp.
    SetDlgItemTextA(wizard.page, 1018, "C:\\Chosen");
    Press(1011);
    EXPECT_EQ(Title(), "Page 9");
    EXPECT_EQ(Markers(), "C:\\Chosen p7 p8 ");
}

TEST_F(WizardStagesTest, TheLastShownPageLeavesItsActionsToTheEntry)
{
    ShowOnly({9, 10});
    StartWizard();
    Press(1011);
    EXPECT_EQ(Markers(), "p9 ");
    // Releasing the fake install thread lets it post Next, and the frame then closes with page 10
    // as the last page reached.
    SetEvent(fake.release);
    ASSERT_TRUE(PumpUntilGone(3000));
    EXPECT_EQ(setup.lastPageReached, 10);
    EXPECT_EQ(Markers(), "p9 ") << "pages 10 and 11 run after the wizard, by the entry";
}

} // namespace
