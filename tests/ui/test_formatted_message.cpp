// ShowFormattedMessage shows the box it was asked for: the text filled as
// FormatMessageText fills it, the caption, and the button's answer returned.
#include <gtest/gtest.h>

#include <string>

#include "ui/dialog_helpers.h"
#include "ui_test_support.h"

namespace {

using uitest::Answer;
using uitest::WindowAnswerer;

// Count says how many entries of arguments are passed; the entries past it are never read.
struct MessageCase {
    const char* name;
    const char* format;
    int count;
    const char* arguments[3];
    const char* expected;
};

// ShowFormattedMessage takes its arguments before the style, so each count needs its own call; any
// count above 2 passes all three arguments.
int ShowWith(const MessageCase& c, const char* caption, UINT style)
{
    switch (c.count) {
    case 0: return ShowFormattedMessage(nullptr, caption, c.format, style);
    case 1: return ShowFormattedMessage(nullptr, caption, c.format, c.arguments[0], style);
    case 2:
        return ShowFormattedMessage(nullptr, caption, c.format, c.arguments[0], c.arguments[1], style);
    default:
        return ShowFormattedMessage(nullptr, caption, c.format, c.arguments[0], c.arguments[1],
                                    c.arguments[2], style);
    }
}

TEST(ShowFormattedMessage, ShowsTheFilledTextUnderItsCaption)
{
    // With no argument the format is shown exactly as written, %% included. With arguments only %s
    // is filled and %% turns into %, while %d, %x and %n stay as they are. A %s with no argument
    // left is kept, a null argument shows as nothing, and a null format gives an empty text.
    const MessageCase cases[] = {
        {"no argument keeps a percent sign", "Done: 100% of it", 0, {}, "Done: 100% of it"},
        {"no argument keeps every directive", "%s, %d and %%", 0, {}, "%s, %d and %%"},
        {"stray directives beside an argument", "%d %x '%s' is 100%% ready %n", 1, {"C:\\A"},
         "%d %x 'C:\\A' is 100% ready %n"},
        {"more placeholders than arguments", "%s and %s and %s", 2, {"one", "two"},
         "one and two and %s"},
        {"three arguments in order", "[%s|%s|%s]", 3, {"a", "b", "c"}, "[a|b|c]"},
        {"a missing argument is empty", "file '%s' %s", 2, {nullptr, "gone"}, "file '' gone"},
        {"a missing format is empty", nullptr, 1, {"x"}, ""},
    };
    for (const MessageCase& c : cases) {
        // A caption of its own for each case makes sure the answerer reports this case's box and
        // not one left over from the case before.
        const std::string caption = std::string("Case: ") + c.name;
        WindowAnswerer answerer(Answer::Press(IDOK), caption);
        EXPECT_EQ(ShowWith(c, caption.c_str(), MB_OK), IDOK) << c.name;
        const uitest::SeenWindow& seen = answerer.Seen();
        ASSERT_TRUE(seen.found) << c.name;
        EXPECT_EQ(seen.boxText, c.expected) << c.name;
    }
}

TEST(ShowFormattedMessage, ReturnsTheButtonPressed)
{
    const int answers[] = {IDYES, IDNO};
    // Both Yes and No are pressed, so the returned value must follow the button and cannot be a
    // fixed answer.
    for (int answer : answers) {
        WindowAnswerer answerer(Answer::Press(answer), "Question");
        EXPECT_EQ(ShowFormattedMessage(nullptr, "Question", "Go on with %s?", "it",
                                       MB_YESNO | MB_ICONQUESTION),
                  answer);
        EXPECT_EQ(answerer.Seen().boxText, "Go on with it?");
    }
}

TEST(ShowFormattedMessage, CutsALongTextTo1023Characters)
{
    const std::string longArgument(3000, 'x');
    WindowAnswerer answerer(Answer::Press(IDOK), "Long");
    ShowFormattedMessage(nullptr, "Long", "<%s>", longArgument.c_str(), MB_OK);
    const uitest::SeenWindow& seen = answerer.Seen();
    ASSERT_TRUE(seen.found);
    // 1023 characters are "<" followed by 1022 x's; the closing ">" and the remaining x's are cut
    // off.
    EXPECT_EQ(seen.boxText, "<" + std::string(1022, 'x'));
}

} // namespace
