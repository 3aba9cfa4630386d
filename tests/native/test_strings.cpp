// String and block primitives, and the comma-field splitter.
#include "support/strings.h"

#include "support/runtime.h"
#include "tests/native/owned_text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

using nativetest::Owned;

// Offset of a found pointer inside text, or -1 for null.
long OffsetIn(const char* text, const char* found) { return found ? found - text : -1; }

// FillBytes writes at buffer + 1 into a buffer pre-set to 0xEE, so buffer[0] and the byte just
// past the filled run guard both edges. A count of 16 fills indices 1..16 and leaves index 17 at
// 0xEE. Zero and negative counts must write nothing.
TEST(BlockPrimitives, FillBytesSetsExactlyCountBytes)
{
    struct Case { int count; int expectedFilled; };
    const Case cases[] = {{0, 0}, {-3, 0}, {1, 1}, {7, 7}, {16, 16}};
    for (const Case& c : cases) {
        unsigned char buffer[18];
        std::memset(buffer, 0xEE, sizeof buffer);
        FillBytes(buffer + 1, c.count, 0x5A);
        EXPECT_EQ(buffer[0], 0xEE) << c.count;
        for (int i = 0; i < c.expectedFilled; ++i) EXPECT_EQ(buffer[1 + i], 0x5A) << c.count;
        EXPECT_EQ(buffer[1 + c.expectedFilled], 0xEE) << c.count;
    }
}

TEST(BlockPrimitives, ZeroBytesClearsAndIgnoresNonPositiveCounts)
{
    unsigned char buffer[6] = {1, 2, 3, 4, 5, 6};
    // Starting at buffer + 1 with a count of 3 clears indices 1..3 only, so the bytes 1 and 5, 6
    // around them stay as they were.
    ZeroBytes(buffer + 1, 3);
    EXPECT_EQ(std::vector<int>(buffer, buffer + 6), (std::vector<int>{1, 0, 0, 0, 5, 6}));
    // Negative and zero counts are no-ops; index 0 still reads 1 afterwards.
    ZeroBytes(buffer, -1);
    ZeroBytes(buffer, 0);
    EXPECT_EQ(buffer[0], 1);
}

// The destination is pre-filled with dots and has its terminator at index 6, so the string compare
// shows exactly how many bytes were written. A count of 3 gives "abc...", and a count of 0 or less
// leaves all six dots.
TEST(BlockPrimitives, CopyBytesCopiesCountBytesForward)
{
    const char source[] = "abcdef";
    struct Case { int count; std::string expected; };
    const Case cases[] = {{0, "......"}, {-2, "......"}, {3, "abc..."}, {6, "abcdef"}};
    for (const Case& c : cases) {
        char destination[7] = "......";
        CopyBytes(destination, source, c.count);
        EXPECT_EQ(std::string(destination), c.expected) << c.count;
    }
}

// In the overlap cases the result depends on copy direction. With source 0, destination 2 and
// count 6, "abcdef" lands on indices 2..7 to give "ababcdef". Copying forward byte by byte would
// instead re-read bytes it had already written and give "abababab".
TEST(BlockPrimitives, MoveBytesHandlesOverlapBothWays)
{
    struct Case { int destination; int source; int count; std::string expected; };
    const Case cases[] = {
        {0, 2, 6, "cdefghgh"}, // source above destination
        {2, 0, 6, "ababcdef"}, // source below destination
        {0, 4, 4, "efghefgh"}, // disjoint
        {3, 3, 5, "abcdefgh"}, // same place
        {1, 0, 0, "abcdefgh"},
        {1, 0, -4, "abcdefgh"},
    };
    for (const Case& c : cases) {
        char buffer[9] = "abcdefgh";
        MoveBytes(buffer + c.destination, buffer + c.source, c.count);
        EXPECT_EQ(std::string(buffer), c.expected) << c.destination << "<-" << c.source;
    }
}

TEST(TextCopies, LengthAndDuplicates)
{
    // A null text has length 0 rather than being an error.
    EXPECT_EQ(TextLength(nullptr), 0);
    EXPECT_EQ(TextLength(""), 0);
    EXPECT_EQ(TextLength("abc"), 3);

    const char text[] = "hello";
    Owned copy(DuplicateText(text));
    ASSERT_NE(copy.text, nullptr);
    EXPECT_STREQ(copy.text, "hello");
    // The duplicate must live at a new address, not be the input pointer handed back.
    EXPECT_NE(copy.text, text);

    // DuplicateText of null yields an allocated empty string, not null.
    Owned empty(DuplicateText(nullptr));
    ASSERT_NE(empty.text, nullptr);
    EXPECT_STREQ(empty.text, "");

    // DuplicateBytes copies the first count bytes and terminates them, so 5 bytes of "hello,
    // world" give "hello".
    Owned head(DuplicateBytes("hello, world", 5));
    ASSERT_NE(head.text, nullptr);
    EXPECT_STREQ(head.text, "hello");

    // A negative count still yields an allocated empty string.
    Owned none(DuplicateBytes("hello", -1));
    ASSERT_NE(none.text, nullptr);
    EXPECT_STREQ(none.text, "");
}

// The cases pin down the syntax. A "0x" or "0X" prefix reads hex. A leading 0 followed by an octal
// digit reads octal, so "017" is 15 and "0789" stops at the 8 to give 7, while "08" reads as
// decimal 8. A leading '-' forces decimal, which is why "-0x10" stops at the x with 0. Leading
// blanks or '+' give 0, and reading stops at the first invalid character. Results keep only the
// low 32 bits: 4294967297 is 2^32 + 1 and reads as 1.
TEST(ParseNumber, ReadsEverySyntax)
{
    struct Case { const char* text; int expected; };
    const Case cases[] = {
        {"0x1F", 31}, {"0XfF", 255}, {"017", 15}, {"08", 8}, {"-12", -12}, {"12abc", 12},
        {" 5", 0}, {"+5", 0}, {"0x", 0}, {"-0x10", 0},
        {"0", 0}, {"", 0}, {"-", 0}, {"abc", 0}, {"00", 0}, {"007", 7},
        {"0789", 7},       // octal stops at the first non-octal digit
        {"0x1g", 1}, {"0xABCDEF", 0xABCDEF}, {"0x-1", 0},
        {"-08", -8}, {"-017", -17}, // a '-' makes it decimal
        {"2147483647", INT_MAX}, {"-2147483648", INT_MIN},
        {"0xFFFFFFFF", -1}, {"0x100000001", 1}, // hexadecimal wraps at 32 bits
        {"4294967297", 1}, {"040000000001", 1}, // so do decimal and octal
        {"1,2", 1}, {"42\n", 42}, {"10 20", 10},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseNumber(c.text), c.expected) << '"' << c.text << '"';
    // A null text parses as 0.
    EXPECT_EQ(ParseNumber(nullptr), 0);
}

// A match counts only if it ends within the first limit bytes, and -1 means no limit. For "abc"
// and "bc", a limit of 2 finds nothing because the match would end at byte 3, while a limit of 3
// finds offset 1. An empty pattern never matches. The "aaab"/"aab" case shows that the search
// resumes correctly after a partial match at offset 0.
TEST(FindText, FindsFirstOccurrenceWhollyWithinTheLimit)
{
    struct Case { const char* text; const char* pattern; int limit; long expected; };
    const Case cases[] = {
        {"abc", "c", 2, -1}, {"abc", "c", 3, 2}, {"abc", "c", -1, 2}, {"abc", "c", 100, 2},
        {"abc", "bc", 2, -1}, {"abc", "bc", 3, 1}, {"abc", "a", 0, -1}, {"abc", "a", 1, 0},
        {"abcabc", "bc", -1, 1}, {"abcabc", "ca", -1, 2}, {"abc", "abcd", -1, -1},
        {"abc", "abcd", 10, -1}, {"abc", "", -1, -1}, {"", "", -1, -1}, {"", "a", -1, -1},
        {"aaab", "aab", -1, 1}, {"ABC", "b", -1, -1}, {"x%y%z", "%", -1, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OffsetIn(c.text, FindText(c.text, c.pattern, c.limit)), c.expected)
            << c.text << " / " << c.pattern << " / " << c.limit;
    // A null text or a null pattern gives null rather than a crash.
    EXPECT_EQ(FindText(nullptr, "a", -1), nullptr);
    EXPECT_EQ(FindText("a", nullptr, -1), nullptr);
}

// The limit is the number of bytes examined from the start. In "a\\b\\c" a limit of 1 sees only
// 'a', and a limit of 2 reaches the backslash at index 1.
TEST(FindChar, FindsFirstOccurrenceWithinTheLimit)
{
    struct Case { const char* text; char c; int limit; long expected; };
    const Case cases[] = {
        {"a\\b\\c", '\\', -1, 1}, {"a\\b\\c", '\\', 1, -1}, {"a\\b\\c", '\\', 2, 1},
        {"abc", 'x', -1, -1}, {"abc", 'c', 50, 2}, {"abc", 'a', 0, -1}, {"", 'a', -1, -1},
        {"abc", '\0', -1, -1}, // the terminator ends the search, it is not a match
    };
    for (const Case& c : cases)
        EXPECT_EQ(OffsetIn(c.text, FindChar(c.text, c.c, c.limit)), c.expected)
            << c.text << " / " << c.c << " / " << c.limit;
}

// The backslashes in "C:\\A\\B\\file" sit at indices 2, 4 and 6. With a limit of 6 only indices
// 0..5 are searched, so the last backslash found is at 4. A limit of 7 reaches 6, and a limit of 2
// finds none.
TEST(FindLastChar, FindsLastOccurrenceWithinTheLimit)
{
    struct Case { const char* text; char c; int limit; long expected; };
    const Case cases[] = {
        {"C:\\A\\B\\file", '\\', -1, 6}, {"C:\\A\\B\\file", '\\', 6, 4},
        {"C:\\A\\B\\file", '\\', 7, 6}, {"C:\\A\\B\\file", '\\', 2, -1},
        {"abc", 'a', 3, 0}, {"abc", 'a', 0, -1}, {"abc", 'x', -1, -1}, {"", 'a', -1, -1},
        {"abc", 'c', 40, 2}, // a limit past the end is bounded by the terminator
    };
    for (const Case& c : cases)
        EXPECT_EQ(OffsetIn(c.text, FindLastChar(c.text, c.c, c.limit)), c.expected)
            << c.text << " / " << c.c << " / " << c.limit;
}

// The return value points at the first delimiter in the text. *out receives a newly allocated copy
// running from that delimiter through the end of the next one, and the caller releases it with
// FreeMemory. When there is no complete pair, or the delimiter is empty, *out is set to null. The
// limit only bounds where the first delimiter may start.
TEST(ExtractDelimited, CopiesFromFirstDelimiterThroughTheNext)
{
    struct Case { const char* text; const char* delimiter; int limit; long offset; const char* out; };
    const Case cases[] = {
        {"a%X%b", "%", -1, 1, "%X%"},
        {"%INSTALLPATH%\\bin", "%", -1, 0, "%INSTALLPATH%"},
        {"a%%b", "%", -1, 1, "%%"},
        {"a%X%b%Y%", "%", -1, 1, "%X%"},
        {"a%X%b", "%", 2, 1, "%X%"},  // the second delimiter may lie past the limit
        {"ab%X%", "%", 2, -1, nullptr}, // the first may not
        {"x<<name<<y", "<<", -1, 1, "<<name<<"},
        {"x<<name<", "<<", -1, -1, nullptr},
        {"only % one", "%", -1, -1, nullptr},
        {"none", "%", -1, -1, nullptr},
        {"a%X%b", "", -1, -1, nullptr},
        {"", "%", -1, -1, nullptr},
    };
    for (const Case& c : cases) {
        // out starts pointing at a local char so that the null checks below prove ExtractDelimited
        // actually overwrote it.
        char sentinel = 0;
        char* out = &sentinel;
        const char* found = ExtractDelimited(&out, c.text, c.delimiter, c.limit);
        EXPECT_EQ(OffsetIn(c.text, found), c.offset) << c.text;
        if (c.out) {
            ASSERT_NE(out, nullptr) << c.text;
            EXPECT_STREQ(out, c.out) << c.text;
            FreeMemory(out);
        } else {
            EXPECT_EQ(out, nullptr) << c.text;
        }
    }
}

// The result holds the text, its terminator, and then extra zero bytes. A null text copies as
// empty, and a negative extra gives no room.
TEST(DuplicateWithRoom, CopiesTextAndLeavesZeroedRoom)
{
    struct Case { const char* text; int extra; };
    const Case cases[] = {{"abc", 0}, {"abc", 10}, {"", 4}, {nullptr, 3}, {"abc", -5}};
    for (const Case& c : cases) {
        Owned copy(DuplicateWithRoom(c.text, c.extra));
        ASSERT_NE(copy.text, nullptr);
        const std::string expected = c.text ? c.text : "";
        EXPECT_EQ(std::string(copy.text), expected);
        // Every byte of the room is usable and zero (the sanitizers check the bound).
        const int room = c.extra > 0 ? c.extra : 0;
        // The loop starts at i = 0 to check the terminator itself, then the room bytes after it.
        for (int i = 0; i <= room; ++i) EXPECT_EQ(copy.text[expected.size() + i], '\0') << i;
    }
}

// Null arguments are skipped and the others are joined in order, so all nulls give an allocated
// empty string. The two-argument call shows that trailing arguments may be left out.
TEST(Concat, JoinsTheNonNullArgumentsInOrder)
{
    struct Case { const char* a; const char* b; const char* c; const char* d; const char* e; const char* expected; };
    const Case cases[] = {
        {"a", "b", nullptr, nullptr, nullptr, "ab"},
        {"C:\\App", "\\", "bin", "\\", "x.exe", "C:\\App\\bin\\x.exe"},
        {nullptr, "b", nullptr, "d", nullptr, "bd"},
        {nullptr, nullptr, nullptr, nullptr, nullptr, ""},
        {"", "", "x", "", "", "x"},
    };
    for (const Case& c : cases) {
        Owned joined(Concat(c.a, c.b, c.c, c.d, c.e));
        ASSERT_NE(joined.text, nullptr);
        EXPECT_STREQ(joined.text, c.expected);
    }
    Owned two(Concat("x", "y"));
    EXPECT_STREQ(two.text, "xy");
}

// Matches are found left to right without overlap, and scanning resumes after each replaced match.
// So "aaa" with "aa" removed leaves "a", and "aaaa" becomes "aa" rather than being reduced again.
// An empty pattern copies the text unchanged. A null replacement acts as empty. The result is
// always a new buffer, even when nothing changed.
TEST(ReplaceAll, ReplacesNonOverlappingOccurrencesLeftToRight)
{
    struct Case { const char* text; const char* pattern; const char* replacement; const char* expected; };
    const Case cases[] = {
        {"aaa", "aa", "", "a"},
        {"aaaa", "aa", "a", "aa"}, // the result is not scanned again
        {"abc", "", "x", "abc"},
        {"%INSTALLPATH%\\bin", "%INSTALLPATH%", "C:\\Program Files\\App", "C:\\Program Files\\App\\bin"},
        {"x%V%y%V%z", "%V%", "long value", "xlong valueylong valuez"},
        {"%V%%V%", "%V%", "", ""},
        {"abc", "abc", "", ""},
        {"ABC", "b", "x", "ABC"}, // case-sensitive
        {"abc", "x", "y", "abc"},
        {"", "a", "b", ""},
        {"a.b.c", ".", "\\\\", "a\\\\b\\\\c"},
        {"abc", "b", nullptr, "ac"},
    };
    for (const Case& c : cases) {
        Owned result(ReplaceAll(c.text, c.pattern, c.replacement));
        ASSERT_NE(result.text, nullptr) << c.text;
        EXPECT_STREQ(result.text, c.expected) << c.text << " / " << c.pattern;
        EXPECT_NE(result.text, c.text);
    }
}

// fieldList is process-wide; each test starts from a list that is not created,
// as SplitFields must create it on first use.
class SplitFieldsTest : public ::testing::Test {
protected:
    // Destroying the list both here and in TearDown means each test begins, and leaves, with no
    // list created.
    void SetUp() override { fieldList.Destroy(); }
    void TearDown() override { fieldList.Destroy(); }

    // All 15 fields; fails the test if any is missing.
    static std::vector<std::string> Fields()
    {
        std::vector<std::string> out;
        // The count check fails the test if the split left anything other than kFieldCount items.
        EXPECT_EQ(fieldList.Count(), kFieldCount);
        for (int i = 0; i < fieldList.Count(); ++i) {
            const char* field = fieldList.Get(i);
            EXPECT_NE(field, nullptr) << i;
            // A null field is recorded as "<null>" so that the vector compare reports which field
            // was missing.
            out.push_back(field ? field : "<null>");
        }
        return out;
    }

    // The leading fields given, then empty strings up to 15.
    static std::vector<std::string> Padded(std::vector<std::string> leading)
    {
        // resize appends default-constructed, empty strings up to kFieldCount.
        leading.resize(kFieldCount);
        return leading;
    }
};

// Plain mode cuts at every comma with no quoting, so empty and trailing fields just stay empty.
// Only the first kFieldCount fields are kept. A null line leaves every field empty.
TEST_F(SplitFieldsTest, PlainModeSplitsAtEveryComma)
{
    struct Case { const char* line; std::vector<std::string> leading; };
    const Case cases[] = {
        {"C:\\App\\a.txt", {"C:\\App\\a.txt"}},
        {"2,Software\\Key,1", {"2", "Software\\Key", "1"}},
        {"a,,b", {"a", "", "b"}},
        {"", {}},
        {",", {}},
        {"a,b,", {"a", "b"}},
        {"\"A, B\",1", {"\"A", " B\"", "1"}}, // no quoting in plain mode
        {"0,1,2,3,4,5,6,7,8,9,10,11,12,13,14",
         {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14"}},
        // Field 14 ends at the next comma; the rest is ignored.
        {"0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16",
         {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14"}},
    };
    for (const Case& c : cases) {
        SplitFields(c.line, false);
        EXPECT_EQ(Fields(), Padded(c.leading)) << c.line;
    }
    SplitFields(nullptr, false);
    EXPECT_EQ(Fields(), Padded({}));
}

// In quoted mode, field 0 is the text between the first double quote and the next one, or the end
// of the line. Anything before the opening quote is skipped, and so is anything after the closing
// quote up to the first comma. Later fields split at commas as in plain mode. A line with no quote
// leaves all fields empty.
TEST_F(SplitFieldsTest, QuotedFirstModeTakesFieldZeroBetweenQuotes)
{
    struct Case { const char* line; std::vector<std::string> leading; };
    const Case cases[] = {
        {"\"A, B\" x,10,20", {"A, B", "10", "20"}},
        {"\"C:\\Program Files\\App\\app.exe\",-p,1", {"C:\\Program Files\\App\\app.exe", "-p", "1"}},
        {"a,b,c", {}},                  // no double quote: everything empty
        {"", {}},
        {"\"open, to the end", {"open, to the end"}},
        {"\"closed\" no comma", {"closed"}},
        {"\"closed\"", {"closed"}},
        {"\"\",1", {"", "1"}},
        {"lead \"q\" x,1,,2", {"q", "1", "", "2"}},
        {"\"q\",\"r\",s", {"q", "\"r\"", "s"}}, // only field 0 is quoted
        {"\"q\",1,2,3,4,5,6,7,8,9,10,11,12,13,14,15",
         {"q", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14"}},
    };
    for (const Case& c : cases) {
        SplitFields(c.line, true);
        EXPECT_EQ(Fields(), Padded(c.leading)) << c.line;
    }
    SplitFields(nullptr, true);
    EXPECT_EQ(Fields(), Padded({}));
}

// A shorter split after a longer one must reset the remaining fields to empty rather than keep the
// old values, in both modes.
TEST_F(SplitFieldsTest, EachSplitOverwritesEveryField)
{
    SplitFields("a,b,c,d,e,f,g,h,i,j,k,l,m,n,o", false);
    SplitFields("x,y", false);
    EXPECT_EQ(Fields(), Padded({"x", "y"}));
    SplitFields("\"q\",1,2,3", true);
    SplitFields("no quotes, here", true);
    EXPECT_EQ(Fields(), Padded({}));
}

// The input line is itself a field of the list being rewritten, so the split must read it before
// overwriting that field. "a;b" surviving as field 0 shows that it does.
TEST_F(SplitFieldsTest, LineMayBeAFieldOfThePreviousSplit)
{
    SplitFields("keep,a;b", false);
    SplitFields(fieldList.Get(1), false);
    EXPECT_EQ(Fields(), Padded({"a;b"}));
    SplitFields("x,\"in\",z", false);
    SplitFields(fieldList.Get(1), true);
    EXPECT_EQ(Fields(), Padded({"in"}));
}

// The list is pre-grown to 20 items, and the split must trim it back to exactly kFieldCount.
TEST_F(SplitFieldsTest, KeepsExactlyFifteenItemsWhenTheListWasLonger)
{
    ASSERT_TRUE(fieldList.Create(kFieldCount));
    for (int i = 0; i < 20; ++i) ASSERT_GE(fieldList.Add("old"), 0);
    SplitFields("a,b", false);
    EXPECT_EQ(Fields(), Padded({"a", "b"}));
}

} // namespace
