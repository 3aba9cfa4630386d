// The background window's caption records: reading them and placing lines.
#include "ui/background.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct ReadCase {
    const char* line;
    std::string text;
    bool right, bottom;
    int marginX, marginY;
    std::string face;
    int points, width, weight;
    bool italic, underline;
    unsigned color;
    int shadow;
    unsigned shadowColor;
};

// The text is what lies between the first pair of quotes, and anything up to the next comma is
// ignored. "right" and "bottom" are matched in any case, and anything else means left or top.
// Margins are C numbers, so 0x10 is 16 and 010 is 8. A weight of 7 becomes 700. Colours have their
// first and third bytes swapped, so 0xFF8000 is stored as 0x0080FF. Empty or missing fields take
// defaults, extra fields are ignored, a line with no quote keeps only defaults, and an unclosed
// quote runs to the end.
TEST(ReadCaptionLine, FillsEveryFieldOrItsDefault)
{
    const ReadCase cases[] = {
        {"\"Setup\",right,bottom,20,10", "Setup", true, true, 20, 10, "Tahoma", 12, 0, 400, false, false, 0, 0, 0},
        {"\"Hello, world\" ignored,RIGHT,Top,0x10,010,Arial,28,7,7,1,1,0xFF8000,2,0x0000FF",
         "Hello, world", true, false, 16, 8, "Arial", 28, 7, 700, true, true, 0x0080FF, 2, 0xFF0000},
        {"\"x\",left,middle,,,,,,,,,,,", "x", false, false, 0, 0, "Tahoma", 12, 0, 400, false, false, 0, 0, 0},
        {"no quote,right,bottom,5,5", "", false, false, 0, 0, "Tahoma", 12, 0, 400, false, false, 0, 0, 0},
        {"\"open to the end,right", "open to the end,right", false, false, 0, 0, "Tahoma", 12, 0, 400, false,
         false, 0, 0, 0},
        {"", "", false, false, 0, 0, "Tahoma", 12, 0, 400, false, false, 0, 0, 0},
        {"\"a\",,,,,,,,,,,,,,extra,fields", "a", false, false, 0, 0, "Tahoma", 12, 0, 400, false, false, 0, 0, 0},
    };
    for (const ReadCase& c : cases) {
        std::string line = c.line;
        CaptionLine caption;
        // The line is passed as a writable buffer that the reader may change.
        ReadCaptionLine(&line[0], &caption);
        EXPECT_EQ(caption.text, c.text) << c.line;
        EXPECT_EQ(caption.right, c.right) << c.line;
        EXPECT_EQ(caption.bottom, c.bottom) << c.line;
        EXPECT_EQ(caption.marginX, c.marginX) << c.line;
        EXPECT_EQ(caption.marginY, c.marginY) << c.line;
        EXPECT_EQ(caption.face, c.face) << c.line;
        EXPECT_EQ(caption.points, c.points) << c.line;
        EXPECT_EQ(caption.width, c.width) << c.line;
        EXPECT_EQ(caption.weight, c.weight) << c.line;
        EXPECT_EQ(caption.italic, c.italic) << c.line;
        EXPECT_EQ(caption.underline, c.underline) << c.line;
        EXPECT_EQ(caption.color, c.color) << c.line;
        EXPECT_EQ(caption.shadow, c.shadow) << c.line;
        EXPECT_EQ(caption.shadowColor, c.shadowColor) << c.line;
    }
}

TEST(ReadCaptionLine, ANullLineIsAllDefaults)
{
    CaptionLine caption;
    ReadCaptionLine(nullptr, &caption);
    EXPECT_STREQ(caption.text, "");
    EXPECT_STREQ(caption.face, "Tahoma");
    EXPECT_EQ(caption.points, 12);
}

// Each record is kept in one of eight static strings so its buffer outlives the returned caption.
// The placement test builds exactly eight lines, so none is overwritten while in use.
CaptionLine Line(bool right, bool bottom, int marginX, int marginY)
{
    std::string record = std::string("\"t\",") + (right ? "right" : "left") + "," + (bottom ? "bottom" : "top") +
                         "," + std::to_string(marginX) + "," + std::to_string(marginY);
    static std::string keep[8];
    static int next = 0;
    std::string& line = keep[next++ % 8];
    line = record;
    CaptionLine caption;
    ReadCaptionLine(&line[0], &caption);
    return caption;
}

struct Placed {
    int left, top;
};

// Right-aligned lines sit at 1000 - 200 - marginX, so margin 20 gives 780. Bottom lines sit above
// what the bottom already holds: 700 - 30 - 10 is 660, leaving 40 used, so a second line with
// margin 5 is at 700 - 40 - 30 - 5, which is 625. Top lines stack downwards the same way, at 40 +
// 5, which is 45. Each edge keeps its own counter.
TEST(PlaceCaptionLine, AlignsAndStacksLines)
{
    struct Case {
        const char* name;
        CaptionLine first, second;
        Placed firstAt, secondAt;
    };
    // A 1000 x 700 client area; every line measures 200 x 30.
    const Case cases[] = {
        {"right and bottom with margins", Line(true, true, 20, 10), Line(false, false, 0, 0), {780, 660}, {0, 0}},
        {"two bottom lines stack upwards", Line(false, true, 0, 10), Line(false, true, 0, 5), {0, 660}, {0, 625}},
        {"two top lines stack downwards", Line(false, false, 4, 10), Line(true, false, 6, 5), {4, 10}, {794, 45}},
        {"top and bottom lines do not meet", Line(false, false, 0, 10), Line(false, true, 0, 10), {0, 10}, {0, 660}},
    };
    for (const Case& c : cases) {
        // The used heights start at zero and build up over the calls within one case.
        int usedTop = 0;
        int usedBottom = 0;
        Placed first{};
        Placed second{};
        PlaceCaptionLine(c.first, 1000, 700, 200, 30, &usedTop, &usedBottom, &first.left, &first.top);
        PlaceCaptionLine(c.second, 1000, 700, 200, 30, &usedTop, &usedBottom, &second.left, &second.top);
        EXPECT_EQ(first.left, c.firstAt.left) << c.name;
        EXPECT_EQ(first.top, c.firstAt.top) << c.name;
        EXPECT_EQ(second.left, c.secondAt.left) << c.name;
        EXPECT_EQ(second.top, c.secondAt.top) << c.name;
    }
}

} // namespace
