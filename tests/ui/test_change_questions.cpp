// The questions of the phases after the file step, answered from a second
// thread: registry and association entries that are refused (an empty key,
// extension or class, a root outside the table), keys and values that cannot
// be written, an association that fails and a shortcut that cannot be saved.
// Yes goes on with the next entry and No stops the installation; what was
// refused is neither written nor recorded.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "engine/entry_phases.h"
#include "engine/uninstall_log.h"
#include "startup/script.h"
#include "startup/setup_state.h"
#include "support/strings.h"
#include "tests/win32/test_files.h"
#include "ui_test_support.h"

namespace {

using testfiles::KeyExists;
using uitest::Answer;
using uitest::WindowAnswerer;

const char kCaption[] = "Changes Probe Setup";
const char kTestKey[] = "Software\\MarlinRefusedTest";

class ChangeQuestionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(InitSetupState());
        ASSERT_TRUE(fieldList.Create(kFieldCount));
        setup.setupCaption = DuplicateText(kCaption);
        StringList& errors = setup.errorTexts[setup.languageId];
        errors.Set(24, "Error creating a registry key '%s'.  \n%sContinue?");
        errors.Set(25, "Error creating a registry value '%s' in the key '%s'.  \n%sContinue?");
        errors.Set(27, "Error creating shortcut '%s'.  \nContinue?");
        errors.Set(30, "Error creating the association for '%s'. Continue?");
        ASSERT_TRUE(CreateUninstallLog(&installLog, nullptr));
        RegDeleteTreeA(HKEY_CURRENT_USER, kTestKey);
        RegDeleteKeyA(HKEY_CURRENT_USER, kTestKey);
    }
    void TearDown() override
    {
        RegDeleteTreeA(HKEY_CURRENT_USER, kTestKey);
        RegDeleteKeyA(HKEY_CURRENT_USER, kTestKey);
        DestroyUninstallLog(&installLog);
        ReleaseSetupState();
        fieldList.Destroy();
    }

    // Runs apply on entry while answer waits for the question; the text asked.
    template <typename Apply>
    std::string Asked(Apply apply, const std::string& entry, int button, bool expectedResult)
    {
        WindowAnswerer answerer(Answer::Press(button), kCaption);
        const InstallWindows windows = {};
        EXPECT_EQ(apply(windows, entry.c_str()), expectedResult) << entry;
        const uitest::SeenWindow& seen = answerer.Seen();
        EXPECT_TRUE(seen.found) << "no question for " << entry;
        return seen.boxText;
    }
};

// The question up to the system's text, which differs between systems.
std::string KeyQuestionStart(const std::string& key)
{
    return "Error creating a registry key '" + key + "'.  \n";
}

TEST_F(ChangeQuestionsTest, RegistryEntriesWithoutAUsableKeyOrRootAreRefused)
{
    const struct {
        std::string entry;
        std::string shown;
    } cases[] = {
        {"1,,Name,1,x", "HKCU\\"},
        {"1,\\,Name,1,x", "HKCU\\"},
        {"1,\\\\,Name,1,x", "HKCU\\"},
        {"7," + std::string(kTestKey) + ",Name,1,x", "7\\" + std::string(kTestKey)},
        {"-1," + std::string(kTestKey) + ",Name,1,x", "-1\\" + std::string(kTestKey)},
        {"0x80000001," + std::string(kTestKey) + ",Name,1,x", "0x80000001\\" + std::string(kTestKey)},
        {"HKCU," + std::string(kTestKey) + ",Name,1,x", "HKCU\\" + std::string(kTestKey)},
    };
    for (const auto& c : cases) {
        setup.installSucceeded = true;
        const std::string text = Asked(RunRegistryEntry, c.entry, IDNO, false);
        EXPECT_EQ(text.rfind(KeyQuestionStart(c.shown), 0), 0u) << text;
        EXPECT_NE(text.find("Continue?"), std::string::npos) << text;
        EXPECT_FALSE(setup.installSucceeded) << c.entry;
    }
    // Yes goes on; nothing was written or recorded either way.
    Asked(RunRegistryEntry, "1,,Name,1,x", IDYES, true);
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kTestKey));
    EXPECT_EQ(installLog.lines.Count(), 0);
}

TEST_F(ChangeQuestionsTest, AKeyTheSystemRefusesIsAskedAboutWithItsReason)
{
    // A key name longer than the registry takes.
    const std::string key = std::string(kTestKey) + "\\" + std::string(300, 'k');
    const std::string text = Asked(RunRegistryEntry, "1," + key + ",Name,1,x", IDYES, true);
    EXPECT_EQ(text.rfind(KeyQuestionStart("HKCU\\" + key), 0), 0u) << text;
    EXPECT_GT(text.size(), KeyQuestionStart("HKCU\\" + key).size() + std::string("Continue?").size())
        << "the system's reason is missing: " << text;
    EXPECT_FALSE(setup.installSucceeded);
    // The parent made on the way is recorded, for the rollback to remove.
    ASSERT_EQ(installLog.lines.Count(), 1);
    EXPECT_EQ(std::string(installLog.lines.Get(0)), "e,1," + std::string(kTestKey) + "\n");
}

TEST_F(ChangeQuestionsTest, AValueTheSystemRefusesIsAskedAboutWithItsNameAndKey)
{
    const std::string name(20000, 'v');
    const std::string text = Asked(RunRegistryEntry, "1," + std::string(kTestKey) + "," + name + ",1,x", IDNO, false);
    const std::string start = "Error creating a registry value '" + name + "' in the key 'HKCU\\" + kTestKey + "'.  \n";
    // The box may shorten a long text; what it shows begins as asked.
    EXPECT_EQ(text.substr(0, 60), start.substr(0, 60));
    EXPECT_FALSE(setup.installSucceeded);
}

TEST_F(ChangeQuestionsTest, AssociationsWithoutExtensionOrClassAreRefused)
{
    const struct {
        const char* entry;
        const char* shown;
    } cases[] = {
        {",Marlin.Refused,text/plain,,,,,", "HKCR\\"},
        {".marlinref,,text/plain,,,,,", "HKCR\\"},
        {",,,,,,,", "HKCR\\"},
    };
    for (const auto& c : cases) {
        const std::string text = Asked(RunAssociationEntry, c.entry, IDNO, false);
        EXPECT_EQ(text.rfind(KeyQuestionStart(c.shown), 0), 0u) << text;
    }
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, ".marlinref"));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, "Marlin.Refused"));
    EXPECT_EQ(installLog.lines.Count(), 0);
}

TEST_F(ChangeQuestionsTest, AFailedAssociationIsAskedAboutButIsNoInstallationError)
{
    const std::string extension = "." + std::string(300, 'x');
    const std::string text = Asked(RunAssociationEntry, extension + ",Marlin.Refused,,,,,,", IDYES, true);
    EXPECT_EQ(text, "Error creating the association for '" + extension + "'. Continue?");
    EXPECT_TRUE(setup.installSucceeded);
    Asked(RunAssociationEntry, extension + ",Marlin.Refused,,,,,,", IDNO, false);
    EXPECT_EQ(installLog.lines.Count(), 0);
}

TEST_F(ChangeQuestionsTest, AShortcutThatCannotBeSavedIsAskedAbout)
{
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    std::string folder = temp;
    if (!folder.empty() && folder.back() == '\\') folder.pop_back();
    // A link name the file system does not take.
    const std::string link = folder + "\\bad|name.lnk";
    const std::string text = Asked(RunShortcutEntry, link + ",C:\\windows\\notepad.exe,,,,,,", IDNO, false);
    EXPECT_EQ(text, "Error creating shortcut '" + link + "'.  \nContinue?");
    EXPECT_FALSE(setup.installSucceeded);
    for (int i = 0; i < installLog.lines.Count(); ++i)
        EXPECT_EQ(std::string(installLog.lines.Get(i)).rfind("h,", 0), std::string::npos);
}

TEST_F(ChangeQuestionsTest, AnEmptyProductNameIsRefusedForTheUninstallKey)
{
    const char key[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
    const std::string text = Asked([&key](const InstallWindows& windows, const char*) {
        return AcceptUninstallKey(windows, key);
    }, key, IDYES, false);
    EXPECT_EQ(text.rfind(KeyQuestionStart("HKLM\\" + std::string(key)), 0), 0u) << text;
    EXPECT_FALSE(setup.installSucceeded);

    setup.installSucceeded = true;
    setup.productName = DuplicateText("Product");
    WindowAnswerer answerer(Answer::Press(IDYES), kCaption, 1000);
    EXPECT_TRUE(AcceptUninstallKey(InstallWindows{}, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Product"));
    EXPECT_FALSE(answerer.Seen().found);
    EXPECT_TRUE(setup.installSucceeded);
}

} // namespace
