// The one place where questions are asked: an unattended run answers each
// message box by its buttons without showing it, and the /LOG record gets
// every question, answer and change, appended whole.
#include "startup/unattended.h"

#include "startup/run_state.h"
#include "ui/dialog_helpers.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

// Reads the whole file in binary mode, so the "\r\n" line ends are compared as written. A missing
// file yields an empty string.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class UnattendedTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // GetTempPathA returns the folder with a trailing backslash, so the name is appended
        // directly.
        char folder[MAX_PATH];
        GetTempPathA(MAX_PATH, folder);
        logPath_ = std::string(folder) + "marlin-unattended-test.txt";
        // commandSwitches.logFile takes a writable char pointer, so a member copy of the path
        // supplies one that lives as long as the test.
        name_ = logPath_;
        commandSwitches = CommandSwitches();
        commandSwitches.silent = true;
        commandSwitches.logFile = &name_[0];
        unattended = UnattendedRun();
        // An old record is emptied first.
        std::ofstream(logPath_) << "an earlier run\r\n";
        ASSERT_TRUE(OpenRecord(false));
    }
    void TearDown() override
    {
        // The record's handle is closed and both globals are reset, so the next test opens its own
        // record.
        if (unattended.logFile) CloseHandle(unattended.logFile);
        unattended = UnattendedRun();
        commandSwitches = CommandSwitches();
        DeleteFileA(logPath_.c_str());
    }
    std::string Written() const { return ReadFile(logPath_); }

    std::string logPath_;
    std::string name_;
};

TEST_F(UnattendedTest, AnswersByTheButtonsAndRecordsQuestionAndAnswer)
{
    struct Case {
        UINT style;
        int answer;
        const char* lines;
    };
    const Case cases[] = {
        {MB_OK | MB_ICONERROR, IDOK, "Message: Not found.\r\n"},
        {MB_YESNO | MB_ICONHAND, IDNO, "Question: Error creating x.   Continue?\r\nAnswer: No\r\n"},
        {MB_OKCANCEL | MB_ICONHAND, IDCANCEL, "Question: Disk full.\r\nAnswer: Cancel\r\n"},
        {MB_YESNOCANCEL, IDCANCEL, "Question: Save?\r\nAnswer: Cancel\r\n"},
        {MB_RETRYCANCEL, IDCANCEL, "Question: Again?\r\nAnswer: Cancel\r\n"},
    };
    // The second text's newline becomes a space in the record. The two spaces before it stay,
    // giving three spaces before "Continue?".
    const char* const texts[] = {"Not found.", "Error creating x.  \nContinue?", "Disk full.", "Save?", "Again?"};
    std::string expected;
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        // An MB_OK box is recorded as a plain message with no answer. Every other style here is
        // answered No or Cancel and records both lines. The record is checked after each box, so
        // each write must be appended at once.
        EXPECT_EQ(AskUser(nullptr, texts[i], "Caption", cases[i].style), cases[i].answer) << texts[i];
        expected += cases[i].lines;
        EXPECT_EQ(Written(), expected);
    }
    // Set by one of these error-icon boxes. The next test, whose boxes have no icon, leaves it
    // false.
    EXPECT_TRUE(unattended.errorShown);
}

TEST_F(UnattendedTest, TheHelpersAskThroughIt)
{
    // The formatted text is recorded after substitution, commas and all. AskYesToAll is answered
    // No.
    EXPECT_EQ(ShowFormattedMessage(nullptr, "Caption", "Keep %s?", "C:\\a, b.txt", MB_YESNO), IDNO);
    EXPECT_EQ(AskYesToAll(nullptr, "Shared File Detected", "Remove shared.dll?"), YES_TO_ALL_NO);
    EXPECT_EQ(Written(), "Question: Keep C:\\a, b.txt?\r\nAnswer: No\r\nQuestion: Remove shared.dll?\r\nAnswer: No\r\n");
    EXPECT_FALSE(unattended.errorShown);
}

TEST_F(UnattendedTest, ChangesAreRecordedWithTheirKindAndFields)
{
    const char* const file[] = {"C:\\App, Inc\\a.txt"};
    const char* const value[] = {"2", "Software\\App", "Path", "", ""};
    // Kind 'b' is recorded as a file and 'c' as a registry value, with the fields joined by ", ".
    RecordChange("Installed ", 'b', file, 1);
    RecordChange("Undoing ", 'c', value, 5);
    // A value that existed: its old type and data stay out of the record.
    const char* const restored[] = {"0", ".txt", "Content Type", "1", "7400"};
    // Only the first three fields of a 'c' change appear. The fourth and fifth, which the existing
    // comment calls old type and data, do not.
    RecordChange("Installed ", 'c', restored, 5);
    RecordChange("Installed ", 'z', file, 1); // no kind of ours: nothing
    Record("Exit code: ", "0");
    EXPECT_EQ(Written(), "Installed file: C:\\App, Inc\\a.txt\r\n"
                        "Undoing registry value: 2, Software\\App, Path\r\n"
                        "Installed registry value: 0, .txt, Content Type\r\n"
                        "Exit code: 0\r\n");
}

TEST_F(UnattendedTest, ASecondStageAddsToTheRecord)
{
    // OpenRecord(true) must append, so the first stage's line is still at the start after
    // reopening.
    Record("first stage");
    CloseHandle(unattended.logFile);
    unattended = UnattendedRun();
    ASSERT_TRUE(OpenRecord(true));
    Record("second stage");
    EXPECT_EQ(Written(), "first stage\r\nsecond stage\r\n");
    // The full path is kept, for the temporary copy that runs elsewhere.
    ASSERT_NE(unattended.logPath, nullptr);
    EXPECT_EQ(std::string(unattended.logPath), logPath_);
}

TEST_F(UnattendedTest, ARecordThatCannotBeWrittenIsRefused)
{
    CloseHandle(unattended.logFile);
    unattended = UnattendedRun();
    std::string missing = "C:\\no\\such\\folder\\x.txt";
    commandSwitches.logFile = &missing[0];
    // A path whose folder does not exist makes OpenRecord fail.
    EXPECT_FALSE(OpenRecord(false));
    commandSwitches.logFile = nullptr;
    // Without /LOG, OpenRecord succeeds and leaves no record handle open.
    EXPECT_TRUE(OpenRecord(false)); // no /LOG at all
    EXPECT_EQ(unattended.logFile, nullptr);
}

} // namespace
