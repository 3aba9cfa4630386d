// Filling the "%s" placeholders of message texts that come from a package:
// what is written stays as written unless it is a "%s" with an argument for
// it (or a "%%" in a formatted text), and nothing is read past the arguments.
#include <gtest/gtest.h>

#include <string>

#include "ui/message_text.h"

namespace {

// count is how many entries of arguments the formatter may use; expected is unused in the
// truncation cases.
struct FormatCase {
    const char* name;
    const char* format;
    int count;
    const char* arguments[3];
    const char* expected;
};

// The buffer has 8 bytes beyond the capacity, all filled with '#'. The returned length must point
// at a terminator, and the byte at the capacity must still be '#', so nothing (terminator
// included) was written at or past the capacity.
std::string Format(const FormatCase& c, int capacity = kMessageTextCapacity)
{
    std::string buffer(capacity + 8, '#');
    const int length = FormatMessageText(&buffer[0], capacity, c.format, c.arguments, c.count);
    EXPECT_EQ(buffer[length], '\0') << c.name;
    EXPECT_EQ(buffer[capacity], '#') << c.name << ": wrote past the capacity";
    return buffer.substr(0, length);
}

// Only a plain "%s" with an argument left is replaced, in order; every other directive is copied
// as written. "%%" becomes "%" only when there are arguments, as the first two "%%" cases show.
// Replaced text is not scanned again. A null argument inserts nothing, and a null format gives an
// empty result.
TEST(FormatMessageText, FillsOnlyThePlaceholdersItHasArgumentsFor)
{
    const FormatCase cases[] = {
        {"no argument: the format as written", "100% of '%s' %d %%", 0, {}, "100% of '%s' %d %%"},
        {"one argument", "File '%s' is in use.", 1, {"C:\\a.dll"}, "File 'C:\\a.dll' is in use."},
        {"arguments in order", "%s|%s|%s", 3, {"1", "2", "3"}, "1|2|3"},
        {"a placeholder beyond the arguments stays", "%s and %s", 1, {"one"}, "one and %s"},
        {"a lone percent sign", "50% done: %s", 1, {"x"}, "50% done: x"},
        {"a doubled percent sign is one", "100%% of %s", 1, {"it"}, "100% of it"},
        {"other directives stay as written", "%d%u%x%c%n%p%S%ls %s", 1, {"s"}, "%d%u%x%c%n%p%S%ls s"},
        {"width and precision stay as written", "%10s %.2s %s", 1, {"a"}, "%10s %.2s a"},
        {"a percent sign at the end", "%s 100%", 1, {"a"}, "a 100%"},
        {"an argument holding %s is not formatted again", "%s %s", 2, {"%s", "b"}, "%s b"},
        {"a null argument is empty", "[%s][%s]", 2, {nullptr, "b"}, "[][b]"},
        {"a null format is empty", nullptr, 2, {"a", "b"}, ""},
        {"a null format without arguments is empty", nullptr, 0, {}, ""},
        {"an empty format", "", 1, {"a"}, ""},
    };
    for (const FormatCase& c : cases) EXPECT_EQ(Format(c), c.expected) << c.name;
}

// The output is cut to the capacity minus one character plus the terminator. With capacity 6,
// "%s-%s" with "abc" and "def" gives "abc-d"; with capacity 1 only the terminator fits.
TEST(FormatMessageText, CutsTheTextToTheBuffer)
{
    const std::string longText(2000, 'a');
    const FormatCase cases[] = {
        {"long format, no argument", longText.c_str(), 0, {}, nullptr},
        {"long argument", "<%s>", 1, {longText.c_str()}, nullptr},
        {"long format with arguments", longText.c_str(), 1, {"x"}, nullptr},
    };
    for (const FormatCase& c : cases) {
        const std::string text = Format(c);
        EXPECT_EQ(text.size(), static_cast<size_t>(kMessageTextCapacity - 1)) << c.name;
    }
    const FormatCase small = {"small buffer", "%s-%s", 2, {"abc", "def"}, nullptr};
    EXPECT_EQ(Format(small, 6), "abc-d");
    EXPECT_EQ(Format(small, 1), "");
}

} // namespace
