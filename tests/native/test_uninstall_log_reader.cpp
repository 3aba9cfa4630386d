// Reading an uninstall log: the command-line argument, the header and its
// settings, entry lines and their registry roots, and the folders that are
// never offered as leftovers.
#include "uninstall/log_reader.h"

#include "engine/uninstall_log.h"
#include "support/runtime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A writable, NUL-terminated copy of text that the reader may cut.
std::vector<char> Buffer(const std::string& text)
{
    // The reader cuts the text in place, so it needs a writable copy that ends in a NUL.
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    return buffer;
}

// Frees a heap string the reader returned and gives back a copy, with null shown as "<null>" so it
// compares like the expected strings.
std::string Owned(char* text)
{
    const std::string copy = text ? text : "<null>";
    FreeMemory(text);
    return copy;
}

struct ArgumentCase {
    const char* commandLine;
    const char* expected; // "<null>": no log argument (first stage)
};

// A line that opens and closes a quote has the quoted program path skipped, then blanks and tabs
// are trimmed. The rest is returned only if it ends in ".log", in any case, and is longer than
// those four characters. An unquoted line is taken whole, not cut at a blank, and a lone opening
// quote stays part of the argument.
TEST(FindLogArgument, TakesOnlyArgumentsEndingInLog)
{
    const ArgumentCase cases[] = {
        // The second stage's own command line: a blank and the log path.
        {" C:\\Program Files\\App\\uninstall.log", "C:\\Program Files\\App\\uninstall.log"},
        {" C:\\App\\UNINSTALL.LOG  ", "C:\\App\\UNINSTALL.LOG"},
        {"\tC:\\App\\x.Log\t", "C:\\App\\x.Log"},
        // A quoted program path is skipped.
        {"\"C:\\Temp\\MRL1.tmp\" C:\\App\\uninstall.log", "C:\\App\\uninstall.log"},
        {"\"C:\\Program Files\\App\\uninstall.exe\"", "<null>"},
        {"\"C:\\Program Files\\App\\uninstall.exe\"   ", "<null>"},
        // Started from a prompt without quotes: the whole line is the argument.
        {"uninstall.exe", "<null>"},
        {"uninstall.exe C:\\App\\a.log", "uninstall.exe C:\\App\\a.log"},
        // Exactly ".log" is not a log path; one more character is.
        {" .log", "<null>"},
        {".log", "<null>"},
        {"a.log", "a.log"},
        {" x.lo", "<null>"},
        {" uninstall.log.txt", "<null>"},
        {"", "<null>"},
        // One quote only: no program path to skip.
        {"\"C:\\App\\b.log", "\"C:\\App\\b.log"},
    };
    for (const ArgumentCase& c : cases)
        EXPECT_EQ(Owned(FindLogArgument(c.commandLine)), c.expected) << "[" << c.commandLine << "]";
    // A null command line gives no argument.
    EXPECT_EQ(Owned(FindLogArgument(nullptr)), "<null>");
}

const std::string kMarker = "=== Marlinsetup log file ===";
const std::string kSettings = "0,0xC88C00,0x0,0x1000000,0x0,MS Sans Serif,0x0,MS Sans Serif,0x0";

// The four header lines are cut in place into title, name and settings, and `body` points just
// past the fourth line feed.
TEST(ReadLogHeader, CutsTheFourLinesAndPointsAtTheBody)
{
    std::vector<char> text = Buffer(kMarker + "\nHello Marlin 1.2\nHelloMarlin\n" + kSettings +
                                    "\nb,C:\\App\\a.exe\na,C:\\App\n");
    LogHeader header{};
    ASSERT_TRUE(ReadLogHeader(text.data(), &header));
    EXPECT_STREQ(header.productTitle, "Hello Marlin 1.2");
    EXPECT_STREQ(header.productName, "HelloMarlin");
    EXPECT_EQ(std::string(header.settings), kSettings);
    EXPECT_STREQ(header.body, "b,C:\\App\\a.exe\na,C:\\App\n");
}

// Four line feeds after the marker are enough, and the title, settings and body may all be empty.
TEST(ReadLogHeader, AcceptsEmptyLinesAndAnEmptyBody)
{
    std::vector<char> text = Buffer(kMarker + "\n\n\n\n");
    LogHeader header{};
    ASSERT_TRUE(ReadLogHeader(text.data(), &header));
    EXPECT_STREQ(header.productTitle, "");
    EXPECT_STREQ(header.settings, "");
    EXPECT_STREQ(header.body, "");
}

// The marker must match exactly, case and blanks included. A carriage return before a line feed
// makes a line differ, and fewer than four line feeds is refused. In the last case the marker line
// is empty.
TEST(ReadLogHeader, RefusesWrongMarkersCarriageReturnsAndShortHeaders)
{
    const std::string refused[] = {
        "=== marlinsetup log file ===\nT\nN\n" + kSettings + "\n",   // case differs
        "=== Marlinsetup log file === \nT\nN\n" + kSettings + "\n",  // trailing blank
        " === Marlinsetup log file ===\nT\nN\n" + kSettings + "\n",
        "=== Marlinsetup log file ===\r\nT\r\nN\r\n" + kSettings + "\r\n", // CR LF
        "=== Marlinsetup log file ===",                                   // no line feed
        kMarker + "\n",
        kMarker + "\nT\n",
        kMarker + "\nT\nN\n" + kSettings,                                 // third feed only
        "",
        "\n\n\n\n",
    };
    for (const std::string& text : refused) {
        std::vector<char> buffer = Buffer(text);
        LogHeader header{};
        EXPECT_FALSE(ReadLogHeader(buffer.data(), &header)) << text;
    }
}

struct AppearanceCase {
    const char* settings;
    int dialogSetOffset;
    unsigned accent, back, text;
    const char* titleFace;
    const char* dialogFace;
};

// Field 0 gives the offset: 0 if it begins with '0', 20 otherwise, an empty field included. Fields
// 1, 3 and 8 are accent, back and text colour, read as C numbers, so "077" is 63 and "-1" wraps to
// 0xFFFFFFFF. Fields 5 and 7 are the faces, with 0x1F decoded. Other fields are not read, and
// missing fields give 0 and "".
TEST(ReadLogAppearance, RestoresTheFieldsTheUninstallerUses)
{
    const AppearanceCase cases[] = {
        {"0,0xC88C00,0x0,0x1000000,0x0,MS Sans Serif,0x0,MS Sans Serif,0x0", 0, 0xC88C00, 0x1000000,
         0, "MS Sans Serif", "MS Sans Serif"},
        {"1,0xFF,0x0,0x2000000,0x0,Tahoma,0x0,Verdana,0x12", 20, 0xFF, 0x2000000, 0x12, "Tahoma",
         "Verdana"},
        // Any field 0 not beginning with '0' selects the compact set.
        {"7,12,x,077,y,A,z,B,-1", 20, 12, 077, 0xFFFFFFFFu, "A", "B"},
        {"01,0x1", 0, 1, 0, 0, "", ""},
        {"", 20, 0, 0, 0, "", ""},
        // A face with a comma, as the writer encodes it.
        {"0,0x0,0x0,0x0,0x0,Face\x1FOne,0x0,Two,0x0", 0, 0, 0, 0, "Face,One", "Two"},
    };
    for (const AppearanceCase& c : cases) {
        std::vector<char> line = Buffer(c.settings);
        LogAppearance appearance{};
        ReadLogAppearance(line.data(), &appearance);
        EXPECT_EQ(appearance.dialogSetOffset, c.dialogSetOffset) << c.settings;
        EXPECT_EQ(appearance.accentColor, c.accent) << c.settings;
        EXPECT_EQ(appearance.wizardBackColor, c.back) << c.settings;
        EXPECT_EQ(appearance.pageTextColor, c.text) << c.settings;
        EXPECT_STREQ(appearance.titleFontFace, c.titleFace) << c.settings;
        EXPECT_STREQ(appearance.dialogFontFace, c.dialogFace) << c.settings;
    }
}

// The writer stores 20 as flag 1, which reads back as offset 20. Field 8 is always written as 0x0,
// so the text colour is 0.
TEST(ReadLogAppearance, ReadsTheLineTheWriterFormats)
{
    const LogSettings written = {20, 0x123456, 0x02000000, "Title, Face", "Dialog Face"};
    char* const formatted = FormatSettingsLine(written);
    ASSERT_NE(formatted, nullptr);
    std::vector<char> line = Buffer(formatted);
    FreeMemory(formatted);
    LogAppearance appearance{};
    ReadLogAppearance(line.data(), &appearance);
    EXPECT_EQ(appearance.dialogSetOffset, 20);
    EXPECT_EQ(appearance.accentColor, 0x123456u);
    EXPECT_EQ(appearance.wizardBackColor, 0x02000000u);
    EXPECT_STREQ(appearance.titleFontFace, "Title, Face");
    EXPECT_STREQ(appearance.dialogFontFace, "Dialog Face");
    EXPECT_EQ(appearance.pageTextColor, 0u);
}

struct EntryCase {
    const char* line;
    char kind;
    std::vector<std::string> fields; // the first ones; every later field must be ""
};

// The kind is the first character and the second is skipped whatever it is. Fields split from the
// third, with real commas separating and 0x1F decoded. Missing fields are empty strings, never
// null. An empty line has kind 0, and the sixteenth value of the last line appears in no field.
TEST(ReadLogEntry, SplitsFromTheThirdCharacterAndDecodesCommas)
{
    const EntryCase cases[] = {
        {"b,C:\\App\\a.exe", 'b', {"C:\\App\\a.exe"}},
        // A real comma still separates fields: only the encoded one is part of the path.
        {"b,C:\\Acme\x1F Inc\\a,b.exe", 'b', {"C:\\Acme, Inc\\a", "b.exe"}},
        {"b,C:\\Acme\x1F Inc\\app.exe", 'b', {"C:\\Acme, Inc\\app.exe"}},
        {"c,1,Software\\Acme\x1F Inc,Value\x1F Name", 'c', {"1", "Software\\Acme, Inc", "Value, Name"}},
        {"e,2,Software\\X,1", 'e', {"2", "Software\\X", "1"}},
        {"d,open,C:\\readme.txt,,", 'd', {"open", "C:\\readme.txt", "", ""}},
        {"a", 'a', {""}},
        {"ax", 'a', {""}},
        {"a;C:\\x", 'a', {"C:\\x"}}, // the second character is skipped whatever it is
        {"", 0, {""}},
        {"z,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16", 'z',
         {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15"}},
    };
    for (const EntryCase& c : cases) {
        std::vector<char> line = Buffer(c.line);
        LogEntry entry{};
        ReadLogEntry(line.data(), &entry);
        EXPECT_EQ(entry.kind, c.kind) << c.line;
        for (int k = 0; k < kFieldCount; ++k) {
            const std::string expected = k < static_cast<int>(c.fields.size()) ? c.fields[k] : "";
            ASSERT_NE(entry.fields[k], nullptr) << c.line << " field " << k;
            EXPECT_EQ(entry.fields[k], expected) << c.line << " field " << k;
        }
    }
}

// Field 0 must be a number from 0 to 6, hex allowed. Empty, non-numeric, negative and overflowing
// values give -1. The key in field 1 must not be empty once a leading backslash is dropped, so "\"
// alone is refused. A value field is not needed.
TEST(RegistryEntryRoot, RefusesRootsOutsideTheTableAndEmptyKeys)
{
    const struct {
        const char* line;
        int root;
    } cases[] = {
        {"c,0,Software\\X,V", 0},  {"c,6,K,V", 6},   {"e,2,K", 2},          {"e,0x1,K,1", 1},
        {"e,2,\\K", 2},           {"c,7,K,V", -1},  {"c,-1,K,V", -1},      {"c,,K,V", -1},
        {"c,x,K,V", -1},           {"c,1,,V", -1},   {"e,2,,1", -1},        {"e,2,\\,1", -1},
        {"e,2147483648,K", -1},    {"c,1", -1},      {"e,9999999999,K", -1},
    };
    for (const auto& c : cases) {
        std::vector<char> line = Buffer(c.line);
        LogEntry entry{};
        ReadLogEntry(line.data(), &entry);
        EXPECT_EQ(RegistryEntryRoot(entry), c.root) << c.line;
    }
}

// Roots of any form are protected: a drive, with or without backslashes, a UNC share or server,
// empty or a lone backslash. So are paths with "." or ".." parts, special folders (ignoring case
// and a trailing backslash) and any folder above one, compared by whole path parts. Folders below
// a special folder, names that only share a prefix, and names that merely start with a dot are not
// protected.
TEST(IsProtectedFolder, NeverOffersRootsSpecialFoldersOrTheirParents)
{
    StringList special{};
    ASSERT_TRUE(special.Create(5));
    special.Add("C:\\Documents and Settings\\Ann\\Desktop");
    special.Add("C:\\Program Files");
    special.Add("C:\\WINDOWS\\system32");
    special.Add("D:\\"); // a folder that resolved to a drive root
    special.Add("");
    const struct {
        const char* path;
        bool protectedFolder;
    } cases[] = {
        {"C:", true},
        {"C:\\", true},
        {"c:\\\\", true},
        {"\\\\server\\share", true},
        {"\\\\server\\share\\", true},
        {"\\\\server", true},
        {"", true},
        {"\\", true},
        {"C:\\Program Files", true},
        {"c:\\program files\\", true},
        {"C:\\Windows", true},          // holds system32
        {"C:\\Documents and Settings", true},
        {"C:\\Documents and Settings\\Ann", true},
        {"C:\\Program Files\\..", true},
        {"C:\\App\\.\\Data", true},
        {"D:", true},
        {"C:\\Program Files\\Acme", false},
        {"C:\\Program Files\\Acme\\.config", false},
        {"C:\\Program", false},         // a prefix of a name, not a folder above it
        {"C:\\WINDOWS\\system", false},
        {"C:\\Documents and Settings\\Ann\\Desktop\\Acme", false},
        {"D:\\Games\\Acme", false},
        {"\\\\server\\share\\Acme", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsProtectedFolder(c.path, &special), c.protectedFolder) << c.path;
    // A null path is protected. A null list drops only the special-folder test, so a plain folder
    // is not protected.
    EXPECT_TRUE(IsProtectedFolder(nullptr, &special));
    EXPECT_FALSE(IsProtectedFolder("C:\\Windows", nullptr));
    special.Destroy();
}

} // namespace
