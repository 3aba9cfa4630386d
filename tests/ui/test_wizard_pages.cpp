// The wizard pages on the stub's templates: language choice, destination
// folder, Start Menu folder and finish options, and what they write back.
#include "wizard_test_support.h"

#include "support/folders.h"

#include <vector>

namespace {

using uitest::Answer;
using uitest::WindowAnswerer;
using wizardtest::kBoxCaption;
using wizardtest::kEnglish;
using wizardtest::kGerman;
using wizardtest::WizardTest;

class WizardPagesTest : public WizardTest {};

// Reads one combo item into a 256-byte zeroed buffer. If the index is out of range, nothing is
// copied and the result is empty.
std::string ComboItem(HWND combo, int index)
{
    char text[256] = {};
    SendMessageA(combo, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(text));
    return text;
}

TEST_F(WizardPagesTest, LanguagePageOffersTheLanguagesAndSwitchingReappliesEveryText)
{
    // The language list is built by hand with German first. The count and capacity both match the
    // two entries written.
    setup.languageIds = static_cast<unsigned short*>(AllocZeroed(2 * sizeof(unsigned short)));
    setup.languageIds[0] = kGerman;
    setup.languageIds[1] = kEnglish;
    setup.languageIdCount = setup.languageIdCapacity = 2;
    setup.languageNames.Set(kEnglish, "English");
    setup.languageNames.Set(kGerman, "German");
    setup.languageId = kGerman;
    // The German button texts are stored in the order Back, Next, Cancel, matching controls 1010,
    // 1011 and 1012 as the English checks below show.
    const char* const german[] = {"< &Zurück", "&Weiter >", "Abbrechen"};
    for (int i = 0; i < 3; ++i) setup.buttonTexts[kGerman].Set(i, german[i]);
    setup.pages[0].texts[kGerman].Set(0, "Sprache");
    setup.pages[0].texts[kGerman].Set(1, "Sprache wählen");
    setup.pages[0].texts[kGerman].Set(2, "Bitte wählen Sie die Sprache.");
    setup.pages[0].texts[kEnglish].Set(0, "Language of %PRODUCTTITLE%");
    setup.pages[0].texts[kEnglish].Set(1, "Select language");
    setup.pages[0].texts[kEnglish].Set(2, "Please select the language.");
    // The English title contains %PRODUCTTITLE%, so switching language must also expand variables,
    // giving "Language of Probe 1.0".
    SetVariable("%PRODUCTTITLE%", "Probe 1.0");
    // Only pages 0, 1 and 10 are shown, so Next leaves the language page for page 1.
    ShowOnly({0, 1, 10});
    StartWizard();

    const HWND list = GetDlgItem(wizard.page, 1021);
    ASSERT_EQ(SendMessageA(list, CB_GETCOUNT, 0, 0), 2);
    EXPECT_EQ(ComboItem(list, 0), "English");
    EXPECT_EQ(ComboItem(list, 1), "German");
    // The combo lists English first even though German comes first in languageIds. The selection
    // follows setup.languageId, not the order of the ids.
    EXPECT_EQ(SendMessageA(list, CB_GETCURSEL, 0, 0), 1) << "the German item is selected";
    EXPECT_EQ(Title(), "Sprache");
    EXPECT_EQ(FrameText(1011), "&Weiter >");
    EXPECT_EQ(PageText(1002), "Bitte wählen Sie die Sprache.");

    SendMessageA(list, CB_SETCURSEL, 0, 0);
    // CB_SETCURSEL sends no CBN_SELCHANGE, so the notification the page acts on is sent by hand.
    SendMessageA(wizard.page, WM_COMMAND, MAKEWPARAM(1021, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
    Pump(50);
    EXPECT_EQ(setup.languageId, kEnglish);
    EXPECT_EQ(Title(), "Language of Probe 1.0");
    EXPECT_EQ(PageText(1001), "Select language");
    EXPECT_EQ(PageText(1002), "Please select the language.");
    // The Back, Next and Cancel texts change too, so switching re-applies the frame's buttons as
    // well as the page's own texts.
    EXPECT_EQ(FrameText(1010), "< &Back");
    EXPECT_EQ(FrameText(1011), "&Next >");
    EXPECT_EQ(FrameText(1012), "Cancel");
    // The next page comes in the chosen language.
    Press(1011);
    EXPECT_EQ(Title(), "Page 1");
}

TEST_F(WizardPagesTest, LanguageNotOfferedLeavesTheListWithoutSelection)
{
    setup.languageIds = static_cast<unsigned short*>(AllocZeroed(sizeof(unsigned short)));
    setup.languageIds[0] = kGerman;
    setup.languageIdCount = setup.languageIdCapacity = 1;
    setup.languageNames.Set(kGerman, "German");
    ShowOnly({0, 10});
    StartWizard();
    // The current language is not in the one-entry list, so no item is selected and CB_GETCURSEL
    // reports CB_ERR.
    EXPECT_EQ(SendDlgItemMessageA(wizard.page, 1021, CB_GETCURSEL, 0, 0), CB_ERR);
}

// One row of the refusal table: a label printed on failure, the text typed into the folder box,
// and the message box text expected when Next is pressed.
struct RefusalCase {
    const char* name;
    const char* typed;
    const char* expectedBox;
};

TEST_F(WizardPagesTest, DestinationRefusalsKeepThePage)
{
    // Pages 6, 9 and 10 are shown, so a Next that was not refused would move from page 6 to page
    // 9.
    ShowOnly({6, 9, 10});
    StartWizard();
    ASSERT_EQ(Title(), "Page 6");
    const RefusalCase cases[] = {
        {"empty path", "", "Not a full path."},
        {"relative path", "Probe", "Not a full path."},
        {"drive that does not exist", "Q:\\Probe", "The target drive is not exists."},
        {"share that does not exist", "\\\\nowhere\\share\\Probe", "The target drive is not exists."},
    };
    for (const RefusalCase& c : cases) {
        // Setting the text while the page is open runs the page's change handling, just as typing
        // would.
        SetDlgItemTextA(wizard.page, 1018, c.typed);
        // Each case gets a new answerer, which presses OK on the error box and records its text.
        // The box carries the wizard's message box caption.
        WindowAnswerer answer(Answer::Press(IDOK), kBoxCaption);
        Press(1011);
        EXPECT_EQ(answer.Seen().boxText, c.expectedBox) << c.name;
        EXPECT_EQ(Title(), "Page 6") << c.name;
    }
    // After all four refusals the variable still holds the path it had before the page opened.
    EXPECT_STREQ(LookupVariable("%INSTALLPATH%"), "C:\\Program Files\\Probe") << "nothing is stored";
}

TEST_F(WizardPagesTest, DestinationShowsSpacesAndStoresTheFolderWhenLeft)
{
    // The size is counted in bytes: 5 * 1024 + 1000 = 6120, which is shown as "5 Kb", so the page
    // rounds down when it divides by 1024.
    setup.packageHeader.installedSize = 5 * 1024 + 1000;
    setup.pages[6].texts[kEnglish].Set(6, "Free on %DISK%:");
    SetVariable("%INSTALLPATH%", "C:\\Program Files\\Probe\\");
    ShowOnly({6, 9, 10});
    StartWizard();
    // The stored value ends in a backslash, which the edit box drops.
    EXPECT_EQ(PageText(1018), "C:\\Program Files\\Probe") << "shown without its backslash";
    EXPECT_EQ(PageText(1007), "5 Kb");
    // %DISK% in the label is replaced by the drive letter of the path in the box.
    EXPECT_EQ(PageText(1006), "Free on C:");
    // Free space depends on the machine, so it is only checked to differ from zero.
    EXPECT_NE(PageText(1008), "0");
    // A drive that exists changes the letter; one that does not changes nothing.
    SetDlgItemTextA(wizard.page, 1018, "z:\\elsewhere");
    EXPECT_EQ(PageText(1006), "Free on Z:");
    SetDlgItemTextA(wizard.page, 1018, "Q:\\nowhere");
    EXPECT_EQ(PageText(1006), "Free on Z:");
    SetDlgItemTextA(wizard.page, 1018, "1:\\nowhere");
    EXPECT_EQ(PageText(1006), "Free on Z:");

    // The trailing backslash typed here is dropped when the path is stored, as the check on
    // %INSTALLPATH% shows.
    SetDlgItemTextA(wizard.page, 1018, "C:\\Probe Target\\");
    Press(1011);
    EXPECT_EQ(Title(), "Page 9");
    EXPECT_STREQ(LookupVariable("%INSTALLPATH%"), "C:\\Probe Target");
    // Back shows the stored folder again.
    Press(1010);
    EXPECT_EQ(PageText(1018), "C:\\Probe Target");
}

// A folder under both Programs folders, made for the test and removed after.
class StartMenuTest : public WizardPagesTest {
protected:
    // A folder with the same name is made under both Programs folders, so the same name appears in
    // two places for the list to merge.
    void SetUp() override
    {
        WizardPagesTest::SetUp();
        for (int entry : {4, 14}) {
            const std::string folder = std::string(setup.folderPaths.Get(entry)) + "\\Marlin Both Menus";
            CreateDirectoryA(folder.c_str(), nullptr);
            made.push_back(folder);
        }
    }
    void TearDown() override
    {
        // RemoveDirectoryA only removes empty folders, so this cleanup relies on nothing being
        // left inside them.
        for (const std::string& folder : made) RemoveDirectoryA(folder.c_str());
        WizardPagesTest::TearDown();
    }
    std::vector<std::string> made;
};

TEST_F(StartMenuTest, GroupChoiceNotAllowedKeepsTheBoxCheckedAndDisabled)
{
    // Group shortcuts are on but may not be chosen. Desktop shortcuts may be chosen but start
    // switched off.
    setup.hasGroupShortcuts = setup.createGroupShortcuts = true;
    setup.allowGroupChoice = false;
    setup.hasDesktopShortcuts = setup.allowDesktopChoice = true;
    setup.createDesktopShortcuts = false;
    ShowOnly({8, 9, 10});
    StartWizard();
    EXPECT_TRUE(PageChecks(1003));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(wizard.page, 1003)));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(wizard.page, 1018))) << "the name can still be edited";
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(wizard.page, 1019)));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(wizard.page, 1004)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(wizard.page, 1005))) << "no Quick Launch shortcuts";
    EXPECT_EQ(PageText(1018), "Probe Group");

    // Picking an existing folder takes its name; the page stores it when left.
    SendDlgItemMessageA(wizard.page, 1004, BM_SETCHECK, BST_CHECKED, 0);
    const HWND list = GetDlgItem(wizard.page, 1019);
    // Passing -1 searches the whole list from its start, and LB_FINDSTRINGEXACT ignores case.
    const LRESULT both = SendMessageA(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                      reinterpret_cast<LPARAM>("Marlin Both Menus"));
    ASSERT_NE(both, LB_ERR);
    SendMessageA(list, LB_SETCURSEL, both, 0);
    // LB_SETCURSEL sends no LBN_SELCHANGE, so the notification is sent by hand, and the page then
    // copies the picked name into the edit box.
    SendMessageA(wizard.page, WM_COMMAND, MAKEWPARAM(1019, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
    EXPECT_EQ(PageText(1018), "Marlin Both Menus");
    Press(1011);
    EXPECT_STREQ(LookupVariable("%SHORTCUTSGROUP%"), "Marlin Both Menus");
    // Quick Launch stays off because the page had no Quick Launch shortcuts to offer.
    EXPECT_TRUE(setup.createDesktopShortcuts);
    EXPECT_FALSE(setup.createQuickLaunchShortcuts);
    EXPECT_TRUE(setup.createGroupShortcuts);
}

TEST_F(StartMenuTest, FoldersOfBothProgramsFoldersAreListedOnceAfterTheGroup)
{
    setup.hasGroupShortcuts = setup.createGroupShortcuts = setup.allowGroupChoice = true;
    SetVariable("%SHORTCUTSGROUP%", "marlin both menus"); // the group matches a folder but for case
    // Offset 0 uses the large dialog set and offset 20 the compact one, whose folder list is the
    // combo box 1021 instead of the list box 1019.
    for (int offset : {0, 20}) {
        UseDialogSet(offset);
        ShowOnly({8, 10});
        StartWizard();
        const bool compact = offset != 0;
        const HWND list = GetDlgItem(wizard.page, compact ? 1021 : 1019);
        const UINT count = compact ? CB_GETCOUNT : LB_GETCOUNT;
        const UINT get = compact ? CB_GETLBTEXT : LB_GETTEXT;
        int matches = 0;
        const int items = static_cast<int>(SendMessageA(list, count, 0, 0));
        for (int i = 0; i < items; ++i) {
            char text[MAX_PATH] = {};
            SendMessageA(list, get, i, reinterpret_cast<LPARAM>(text));
            // lstrcmpiA ignores case, so both copies of the folder and the lower-case group name
            // would all count. A single match means they were merged into one entry.
            if (lstrcmpiA(text, "Marlin Both Menus") == 0) ++matches;
        }
        EXPECT_EQ(matches, 1) << offset;
        // Only the list box is checked for its selection, which must sit on the item that matches
        // the group name without regard to case.
        if (!compact)
            EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0),
                      SendMessageA(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                   reinterpret_cast<LPARAM>("marlin both menus")));
        // The group box switches the group controls.
        SendDlgItemMessageA(wizard.page, 1003, BM_SETCHECK, BST_UNCHECKED, 0);
        // The check is first changed with BM_SETCHECK and then reported through WM_COMMAND,
        // because BM_SETCHECK alone notifies nothing.
        SendMessageA(wizard.page, WM_COMMAND, MAKEWPARAM(1003, BN_CLICKED), 0);
        EXPECT_FALSE(setup.createGroupShortcuts) << offset;
        EXPECT_FALSE(IsWindowEnabled(list)) << offset;
        SendDlgItemMessageA(wizard.page, 1003, BM_SETCHECK, BST_CHECKED, 0);
        SendMessageA(wizard.page, WM_COMMAND, MAKEWPARAM(1003, BN_CLICKED), 0);
        // Each pass destroys its frame, so the next StartWizard builds a new one from the other
        // dialog set.
        DestroyWindow(frame);
        Pump(20);
        DropQuit();
    }
}

// One row per finish state: the inputs written into setup and run, which controls are expected to
// be visible, and the expected text of control 1003.
struct FinishCase {
    const char* name;
    bool succeeded, restartRequired, restartForFiles, openReadme, launchProgram;
    bool warning, restartBox, readmeBox, launchBox;
    const char* line3;
};

TEST_F(WizardPagesTest, FinishPageOffersWhatTheInstallationLeft)
{
    setup.pages[11].texts[kEnglish].Set(3, "Click Finish.");
    setup.pages[11].texts[kEnglish].Set(9, "Files are in use.");
    setup.pages[11].texts[kEnglish].Set(10, "The system changed.");
    const FinishCase cases[] = {
        {"errors: the warning", false, false, false, true, true, true, false, true, true, "Click Finish."},
        {"restart for files: only the restart box", true, true, true, true, true, false, true, false, false,
         "Files are in use."},
        {"restart for the system", true, true, false, false, true, false, true, false, false, "The system changed."},
        {"launch without readme", true, false, false, false, true, false, false, false, true, "Click Finish."},
    };
    for (const FinishCase& c : cases) {
        // Every input is set again for each case, because finishing the previous case wrote some
        // of them back.
        setup.installSucceeded = c.succeeded;
        setup.restartRequired = c.restartRequired;
        run.restartForFiles = c.restartForFiles;
        setup.openReadme = c.openReadme;
        setup.launchProgram = c.launchProgram;
        // restartNow follows restartRequired, which is why a restart box that is shown starts
        // checked.
        setup.restartNow = c.restartRequired;
        ShowOnly({11});
        StartWizard();
        EXPECT_EQ(PageShows(1007), c.warning) << c.name;
        EXPECT_EQ(PageShows(1006), c.restartBox) << c.name;
        EXPECT_EQ(PageShows(1008), c.restartBox) << c.name;
        EXPECT_EQ(PageShows(1005), c.readmeBox) << c.name;
        EXPECT_EQ(PageShows(1004), c.launchBox) << c.name;
        EXPECT_EQ(PageText(1003), c.line3) << c.name;
        if (c.restartBox) EXPECT_TRUE(PageChecks(1006)) << c.name;
        // With no readme box, the launch box moves up into its place, which the equal tops prove.
        if (c.launchBox && !c.readmeBox) {
            RECT launch, readme;
            GetWindowRect(GetDlgItem(wizard.page, 1004), &launch);
            GetWindowRect(GetDlgItem(wizard.page, 1005), &readme);
            EXPECT_EQ(launch.top, readme.top) << c.name << ": the launch box takes the readme box's place";
        }
        // Unchecking the restart box and finishing leaves every option off.
        if (c.restartBox) SendDlgItemMessageA(wizard.page, 1006, BM_SETCHECK, BST_UNCHECKED, 0);
        Press(1012);
        // Pressing 1012 on the finish page ends the wizard, and the frame must be gone within two
        // seconds.
        EXPECT_TRUE(PumpUntilGone(2000)) << c.name;
        DropQuit();
        EXPECT_EQ(setup.lastPageReached, 12) << c.name;
        // The options end as their boxes showed them. In the restart-for-files case launchProgram
        // starts true, but its box is hidden, so it ends false.
        EXPECT_EQ(setup.launchProgram, c.launchBox) << c.name;
        EXPECT_EQ(setup.openReadme, c.readmeBox) << c.name;
        EXPECT_FALSE(setup.restartNow) << c.name;
    }
}

} // namespace
