// The uninstall log: header and settings line, the writer's duplicate and
// special-folder rules, the journal mirror, and the comma encoding that a
// reader must undo.
#include "engine/uninstall_log.h"

#include "support/runtime.h"
#include "support/strings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// A log with two special folders and a journal kept in a string.
class UninstallLogTest : public ::testing::Test {
protected:
    // Each test starts from a log that points at a three-entry special-folder list and whose
    // journal sink appends every written byte to `journal`, so a test can compare the journal byte
    // for byte.
    void SetUp() override
    {
        ASSERT_TRUE(folders.Create(5));
        folders.Add("C:\\Windows");
        folders.Add("C:\\Program Files");
        folders.Add(""); // a folder that resolved to nothing must not match ""
        // The log keeps a pointer to `folders`, and TearDown destroys the log before the list it
        // points at.
        ASSERT_TRUE(CreateUninstallLog(&log, &folders));
        log.journal.context = &journal;
        // The journal sink is a context pointer plus a function that is given each journaled line
        // as bytes and a length.
        log.journal.write = [](void* context, const char* bytes, unsigned length) {
            static_cast<std::string*>(context)->append(bytes, length);
        };
    }
    void TearDown() override
    {
        // `fieldList` is filled by SplitLogEntry and SplitFields and read by the tests, so it is
        // destroyed here to keep one test's split out of the next.
        DestroyUninstallLog(&log);
        folders.Destroy();
        fieldList.Destroy();
    }

    // Copies each stored line, trailing line feed included, so whole logs compare as one vector.
    std::vector<std::string> Lines() const
    {
        std::vector<std::string> out;
        for (int i = 0; i < log.lines.Count(); ++i) out.push_back(log.lines.Get(i));
        return out;
    }

    StringList folders{};
    UninstallLog log{};
    std::string journal;
};

const LogSettings kDefaultSettings = {0, 0x00C88C00, 0x01000000, "MS Sans Serif", "MS Sans Serif"};

// The header is the marker, the product title, the product name and the settings line, each ended
// by a bare line feed, and the journal gets the same bytes in the same order.
TEST_F(UninstallLogTest, HeaderIsFourLinesEndedByLineFeedsInMemoryAndJournal)
{
    WriteLogHeader(&log, "Hello Marlin 1.2", "HelloMarlin", kDefaultSettings);
    const std::vector<std::string> expected = {
        "=== Marlinsetup log file ===\n",
        "Hello Marlin 1.2\n",
        "HelloMarlin\n",
        "0,0xC88C00,0x0,0x1000000,0x0,MS Sans Serif,0x0,MS Sans Serif,0x0\n",
    };
    EXPECT_EQ(Lines(), expected);
    EXPECT_EQ(journal, expected[0] + expected[1] + expected[2] + expected[3]);
}

// Header lines skip the case-insensitive duplicate check that entries get, so a title and a name
// that differ only in case both stay.
TEST_F(UninstallLogTest, HeaderKeepsFourLinesWhenTitleAndNameAreEqual)
{
    WriteLogHeader(&log, "Acme", "ACME", kDefaultSettings);
    ASSERT_EQ(log.lines.Count(), 4);
    EXPECT_STREQ(log.lines.Get(1), "Acme\n");
    EXPECT_STREQ(log.lines.Get(2), "ACME\n");
}

// The header holds four lines and the entry makes a fifth, which shows the entry was not rejected
// as equal to the title or name line.
TEST_F(UninstallLogTest, EntriesAreNeverComparedWithHeaderLines)
{
    // A product name that happens to look like an entry line.
    WriteLogHeader(&log, "b,C:\\x", "b,C:\\x", kDefaultSettings);
    // The arguments after the kind and text are whether to journal the line now and whether to
    // check it against the special folders.
    EXPECT_TRUE(RecordLogEntry(&log, 'b', "C:\\x", true, false));
    EXPECT_EQ(log.lines.Count(), 5);
}

struct SettingsCase {
    LogSettings settings;
    const char* line;
};

// In each case the first setting comes out as 0 or 1: 20 and 1 both give "1". Hex is upper case
// with no leading zeros, so 0x00C88C00 gives 0xC88C00 and 0 gives 0x0. The third, fifth, seventh
// and ninth fields are always 0x0. A comma inside a face becomes the byte 0x1F, and an empty face
// leaves an empty field.
TEST(FormatSettingsLine, FieldsInFixedOrderWithUpperCaseHexWithoutLeadingZeros)
{
    // "A\x1F" "B" is split because a hex escape takes every hex digit after it, so "\x1FB" would
    // be a single escape.
    const SettingsCase cases[] = {
        {{0, 0x00C88C00, 0x01000000, "MS Sans Serif", "MS Sans Serif"},
         "0,0xC88C00,0x0,0x1000000,0x0,MS Sans Serif,0x0,MS Sans Serif,0x0"},
        {{20, 0, 0x02000000, "Tahoma", "Verdana"},
         "1,0x0,0x0,0x2000000,0x0,Tahoma,0x0,Verdana,0x0"},
        {{1, 0xFFFFFFFF, 0x00ABCDEF, "", ""}, "1,0xFFFFFFFF,0x0,0xABCDEF,0x0,,0x0,,0x0"},
        {{0, 0x0000000F, 0x00000010, "A,B", "C"}, "0,0xF,0x0,0x10,0x0,A\x1F" "B,0x0,C,0x0"},
    };
    for (const SettingsCase& c : cases) {
        // The line comes from the heap, is freed with FreeMemory and has no line feed, unlike the
        // header line that holds it.
        char* const line = FormatSettingsLine(c.settings);
        ASSERT_NE(line, nullptr);
        EXPECT_STREQ(line, c.line);
        FreeMemory(line);
    }
}

// The split turns 0x1F back into a comma, so "Title, Face" returns as a single field 5. Field 0
// reads 1 because 20 was written as the flag value.
TEST_F(UninstallLogTest, SettingsLineReadsBackWithSplitFields)
{
    const LogSettings settings = {20, 0x123456, 0x654321, "Title, Face", "Dialog Face"};
    char* const line = FormatSettingsLine(settings);
    // The line is freed before `fieldList` is read, so the test relies on the split keeping its
    // own copies of the fields.
    SplitLogEntry(line);
    FreeMemory(line);
    // ParseNumber reads the "0x" fields as hex. The empty-of-meaning field 8 reads 0.
    EXPECT_EQ(ParseNumber(fieldList.Get(0)), 1);
    EXPECT_EQ(static_cast<unsigned>(ParseNumber(fieldList.Get(1))), 0x123456u);
    EXPECT_EQ(static_cast<unsigned>(ParseNumber(fieldList.Get(3))), 0x654321u);
    EXPECT_STREQ(fieldList.Get(5), "Title, Face");
    EXPECT_STREQ(fieldList.Get(7), "Dialog Face");
    EXPECT_EQ(ParseNumber(fieldList.Get(8)), 0);
}

// Kind and text are compared without regard to case, so a lower-case path or an upper-case kind
// both count as the line already stored and return false. Only the first spelling is stored. A
// different kind with the same path is a new line.
TEST_F(UninstallLogTest, SameLineInAnotherCaseIsRecordedOnceAndKeepsTheFirstSpelling)
{
    EXPECT_TRUE(RecordLogEntry(&log, 'a', "C:\\Acme\\Bin", true, true));
    EXPECT_FALSE(RecordLogEntry(&log, 'a', "c:\\ACME\\bin", true, true));
    EXPECT_FALSE(RecordLogEntry(&log, 'A', "C:\\Acme\\Bin", true, true));
    EXPECT_TRUE(RecordLogEntry(&log, 'b', "C:\\Acme\\Bin", true, false));
    const std::vector<std::string> expected = {"a,C:\\Acme\\Bin\n", "b,C:\\Acme\\Bin\n"};
    EXPECT_EQ(Lines(), expected);
    EXPECT_EQ(journal, expected[0] + expected[1]);
}

// Whether a line is journaled is decided only for lines that are newly recorded. A duplicate goes
// nowhere even when it asks for the journal, and a null text records the kind alone. Four of the
// five calls record a line.
TEST_F(UninstallLogTest, JournalGetsOnlyNewlyRecordedLinesThatAskForIt)
{
    struct Call {
        char kind;
        const char* text;
        bool journalNow;
        bool recorded;
    } calls[] = {
        {'b', "C:\\App\\existing.dll", false, true}, // existed before: log only
        {'b', "C:\\App\\new.dll", true, true},
        {'b', "C:\\APP\\EXISTING.DLL", true, false},  // already in the log: nowhere
        {'g', "C:\\Common\\shared.dll", true, true},
        {'h', nullptr, true, true},                  // the kind alone
    };
    for (const Call& call : calls)
        EXPECT_EQ(RecordLogEntry(&log, call.kind, call.text, call.journalNow, false), call.recorded)
            << call.kind << " " << (call.text ? call.text : "(none)");
    EXPECT_EQ(log.lines.Count(), 4);
    EXPECT_EQ(journal, "b,C:\\App\\new.dll\ng,C:\\Common\\shared.dll\nh\n");
}

// With the check on, a text equal to a special folder, ignoring case, is refused. A folder below
// it is recorded. The empty special-folder entry never matches an empty text. With the check off,
// even a special folder is recorded.
TEST_F(UninstallLogTest, SpecialFoldersAreNotRecordedWithTheCheck)
{
    struct Case {
        const char* path;
        bool check;
        bool recorded;
    } cases[] = {
        {"C:\\Windows", true, false},
        {"c:\\program files", true, false},
        {"C:\\Program Files\\Acme", true, true},
        {"", true, true}, // an empty special folder does not swallow an empty text
        {"C:\\Windows", false, true},
    };
    for (const Case& c : cases) {
        // A new log for each case, so a line from an earlier case cannot turn this one into a
        // duplicate.
        DestroyUninstallLog(&log);
        ASSERT_TRUE(CreateUninstallLog(&log, &folders));
        EXPECT_EQ(RecordLogEntry(&log, 'a', c.path, true, c.check), c.recorded) << c.path;
        EXPECT_EQ(log.lines.Count(), c.recorded ? 1 : 0) << c.path;
    }
    // A log made with no folder list has no special folders, so the check refuses nothing.
    UninstallLog withoutFolders;
    ASSERT_TRUE(CreateUninstallLog(&withoutFolders, nullptr));
    EXPECT_FALSE(IsSpecialFolder(withoutFolders, "C:\\Windows"));
    EXPECT_TRUE(RecordLogEntry(&withoutFolders, 'a', "C:\\Windows", false, true));
    DestroyUninstallLog(&withoutFolders);
    // The special-folder test itself ignores case as well.
    EXPECT_TRUE(IsSpecialFolder(log, "c:\\WINDOWS"));
}

// Every line the writer makes reads back whole with the reader's split.
TEST_F(UninstallLogTest, PathsWithCommasReadBackWhole)
{
    // The paths have commas at the start, at the end and doubled, plus bytes above 0x7F, and each
    // must come back as one field.
    const char* const paths[] = {
        "C:\\Program Files\\Acme, Inc\\app.exe",
        ",leading",
        "trailing,",
        "C:\\a,,b\\,,,",
        "C:\\plain\\path.txt",
        "C:\\\xE9t\xE9,\xFC\\x",
    };
    for (const char* path : paths) {
        journal.clear();
        ASSERT_TRUE(RecordLogEntry(&log, 'b', path, true, false)) << path;
        // Each journaled line ends in a bare line feed, with no carriage return anywhere.
        ASSERT_EQ(journal.back(), '\n');
        EXPECT_EQ(journal.find('\r'), std::string::npos);
        // The reader: kind from the first character, text after the comma, split.
        const std::string text = journal.substr(2, journal.size() - 3);
        SplitLogEntry(text.c_str());
        EXPECT_STREQ(fieldList.Get(0), path);
        // An empty second field means no unencoded comma was left to cut the path.
        EXPECT_STREQ(fieldList.Get(1), "") << "the path was cut at a comma: " << path;
    }
}

// Fields are joined with real commas and the commas inside a field are encoded. The empty last
// field leaves a comma just before the line feed.
TEST_F(UninstallLogTest, EveryFieldOfASeveralFieldEntryReadsBack)
{
    const char* const fields[] = {"1", "Software\\Acme, Inc", "Value, with comma", ""};
    ASSERT_TRUE(RecordLogFields(&log, 'c', fields, 4, true));
    EXPECT_EQ(journal, "c,1,Software\\Acme\x1F Inc,Value\x1F with comma,\n");
    const std::string text = journal.substr(2, journal.size() - 3);
    SplitLogEntry(text.c_str());
    for (int i = 0; i < 4; ++i) EXPECT_STREQ(fieldList.Get(i), fields[i]) << i;
    // The split always yields kFieldCount fields, padding with empty ones, even when the entry has
    // only four.
    EXPECT_EQ(fieldList.Count(), kFieldCount);
}

// A text with no 0x1F splits the same with SplitLogEntry as with a plain SplitFields, so logs
// written without the encoding read unchanged.
TEST(LogFieldEncoding, OldLogsWithoutTheSeparatorReadAsPlainSplitFields)
{
    const char* const texts[] = {"2,Software\\Acme,1", "open,C:\\readme.txt,,0", "C:\\a\\b", ""};
    for (const char* text : texts) {
        SplitFields(text, false);
        // The plain fields are copied because the next split overwrites `fieldList`.
        std::vector<std::string> plain;
        for (int i = 0; i < fieldList.Count(); ++i) plain.push_back(fieldList.Get(i));
        SplitLogEntry(text);
        for (int i = 0; i < fieldList.Count(); ++i) EXPECT_EQ(plain[i], fieldList.Get(i)) << text;
    }
    // This test has no fixture, so it frees the shared field list itself.
    fieldList.Destroy();
}

// Encoding leaves no comma in the text, and decoding the encoded buffer in place gives back the
// original, empty and all-comma texts included.
TEST(LogFieldEncoding, EncodeAndDecodeAreInverse)
{
    const char* const texts[] = {"", "a", ",", "a,b,c", ",,"};
    for (const char* text : texts) {
        char* const encoded = EncodeLogField(text);
        ASSERT_NE(encoded, nullptr);
        EXPECT_EQ(FindChar(encoded, ',', -1), nullptr) << text;
        DecodeLogField(encoded);
        EXPECT_STREQ(encoded, text);
        FreeMemory(encoded);
    }
}

// Here base is 32,003 characters. Each stored line is "b," plus base, then "\a", 0x1F, a digit and
// a line feed, which is base plus 7 bytes. Two lines are journaled, so the journal holds twice
// that.
TEST_F(UninstallLogTest, LongLinesAreRecordedWholeAndComparedWhole)
{
    // Windows paths may be 32,767 characters long.
    const std::string base = "C:\\" + std::string(32000, 'x');
    EXPECT_TRUE(RecordLogEntry(&log, 'b', (base + "\\a,1").c_str(), true, true));
    EXPECT_TRUE(RecordLogEntry(&log, 'b', (base + "\\a,2").c_str(), true, true));
    // This differs from the first line only in case, and only past 32,000 characters, so the
    // comparison must cover the whole text.
    EXPECT_FALSE(RecordLogEntry(&log, 'b', (base + "\\A,1").c_str(), true, true));
    ASSERT_EQ(log.lines.Count(), 2);
    // The literal is split because 2 is a hex digit and "\x1F2" would be read as one escape.
    EXPECT_EQ(std::string(log.lines.Get(1)), "b," + base + "\\a\x1F" "2\n");
    EXPECT_EQ(journal.size(), 2 * (base.size() + 7));
}

// By default only ASCII letters fold, so texts differing in a byte above 0x7F are distinct.
// `caseFold` is a table indexed by byte value that the comparison applies, and after the one entry
// is set, the third text matches lines already stored.
TEST_F(UninstallLogTest, WiderCaseFoldingMakesAccentedLettersEqual)
{
    EXPECT_TRUE(RecordLogEntry(&log, 'b', "C:\\\xC9t\xE9", false, false));
    EXPECT_TRUE(RecordLogEntry(&log, 'b', "C:\\\xE9t\xE9", false, false)); // ASCII folding only
    log.caseFold[0xC9] = 0xE9; // as the Windows-1252 code page folds it
    EXPECT_FALSE(RecordLogEntry(&log, 'b', "c:\\\xC9T\xC9", false, false));
}

// 100,000 distinct lines and as many repeated ones: a list searched from the
// start for every line would take minutes here.
TEST_F(UninstallLogTest, DuplicateCheckStaysCheapForAHundredThousandLines)
{
    constexpr int kLines = 100000;
    const auto start = std::chrono::steady_clock::now();
    char path[64];
    for (int i = 0; i < kLines; ++i) {
        // The path "C:\Program Files\Acme\data\file", six zero-padded digits and ".bin" is 41
        // characters, well inside the 64-byte buffer, and each i gives a distinct path.
        snprintf(path, sizeof path, "C:\\Program Files\\Acme\\data\\file%06d.bin", i);
        // Nothing is journaled, so the timing covers only recording and the duplicate check.
        ASSERT_TRUE(RecordLogEntry(&log, 'b', path, false, true));
    }
    for (int i = 0; i < kLines; ++i) {
        snprintf(path, sizeof path, "c:\\program files\\acme\\DATA\\FILE%06d.BIN", i);
        ASSERT_FALSE(RecordLogEntry(&log, 'b', path, false, true));
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(log.lines.Count(), kLines);
    // The last line keeps its first, mixed-case spelling, although the second loop offered each
    // path in another case.
    EXPECT_STREQ(log.lines.Get(kLines - 1), "b,C:\\Program Files\\Acme\\data\\file099999.bin\n");
    EXPECT_LT(seconds, 1.0);
}

} // namespace

namespace {

// A folder the installation made is the log's and the journal's; one that
// was there is only noted as used, never in the journal, and the reader
// sees the flag that keeps the uninstaller away from it.
TEST_F(UninstallLogTest, FoldersThatWereThereAreMarkedUsedAndStayOutOfTheJournal)
{
    // The third argument tells whether the installation made the folder. A made folder is logged
    // and journaled as is. One that was there is logged with a real ",1" field and never
    // journaled. The last argument is the special-folder check.
    EXPECT_TRUE(RecordFolderEntry(&log, "C:\\Users\\Public\\Projects", false, true));
    EXPECT_TRUE(RecordFolderEntry(&log, "C:\\Users\\Public\\Projects\\Made, New", true, true));
    EXPECT_FALSE(RecordFolderEntry(&log, "c:\\program files", false, true)) << "a special folder";
    EXPECT_TRUE(RecordFolderEntry(&log, "c:\\program files", false, false));
    const std::vector<std::string> expected = {
        "a,C:\\Users\\Public\\Projects,1\n",
        "a,C:\\Users\\Public\\Projects\\Made\x1F New\n",
        "a,c:\\program files,1\n",
    };
    EXPECT_EQ(Lines(), expected);
    EXPECT_EQ(journal, "a,C:\\Users\\Public\\Projects\\Made\x1F New\n");

    // The ",1" is an unencoded comma, so the reader sees it as field 1 with the value 1, while the
    // made folder's empty field 1 parses as 0.
    SplitLogEntry(expected[0].substr(2, expected[0].size() - 3).c_str());
    EXPECT_STREQ(fieldList.Get(0), "C:\\Users\\Public\\Projects");
    EXPECT_EQ(ParseNumber(fieldList.Get(1)), 1);
    SplitLogEntry(expected[1].substr(2, expected[1].size() - 3).c_str());
    EXPECT_STREQ(fieldList.Get(0), "C:\\Users\\Public\\Projects\\Made, New");
    EXPECT_EQ(ParseNumber(fieldList.Get(1)), 0);
}

} // namespace
