// The caption lines of the background window (see background.h).
#include "ui/background.h"

#include "support/runtime.h"
#include "support/strings.h"

namespace {

// Fourteen fields: the text and the thirteen comma-separated ones after it. The loop below stops
// cutting at the fourteenth field, so any further commas stay inside that last field.
constexpr int kCaptionFields = 14;

// Casts away const so that the character found can be overwritten with a terminator when the line
// is cut into fields.
char* FindInLine(char* text, char c) { return const_cast<char*>(FindChar(text, c, -1)); }

// 0xRRGGBB as written becomes a COLORREF, which holds blue in the high byte.
unsigned ColorOf(unsigned written)
{
    // Example: 0x336699 gives 0x990000 | 0x6600 | 0x33 = 0x996633.
    return (written & 0xFF) << 16 | (written & 0xFF00) | (written >> 16 & 0xFF);
}

} // namespace

void ReadCaptionLine(char* line, CaptionLine* caption)
{
    // Static because caption->text can point here after the call returns, when the line has no
    // double quote.
    static const char kEmpty[] = "";
    const char* fields[kCaptionFields];
    // Every field starts empty, so a missing field reads as "" and its number parses to the
    // default.
    for (const char*& field : fields) field = kEmpty;

    char* const open = line ? FindInLine(line, '"') : nullptr;
    if (open) {
        fields[0] = open + 1;
        // Without a closing quote, the text runs to the end of the line and no further field is
        // cut.
        char* const close = FindInLine(open + 1, '"');
        char* comma = nullptr;
        if (close) {
            *close = 0;
            comma = FindInLine(close + 1, ',');
        }
        // Each comma found becomes a terminator, and the next field starts just after it.
        for (int i = 1; comma && i < kCaptionFields; ++i) {
            *comma = 0;
            fields[i] = comma + 1;
            comma = FindInLine(comma + 1, ',');
        }
    }
    int numbers[kCaptionFields];
    // Only fields 3 onwards are numbers. Entries 0 to 2 of numbers stay unset and are never read.
    for (int i = 3; i < kCaptionFields; ++i) numbers[i] = ParseNumber(fields[i]);
    caption->text = fields[0];
    caption->right = CompareTextNoCase(fields[1], "right") == 0;
    caption->bottom = CompareTextNoCase(fields[2], "bottom") == 0;
    caption->marginX = numbers[3];
    caption->marginY = numbers[4];
    caption->face = *fields[5] ? fields[5] : "Tahoma";
    caption->points = numbers[6] ? numbers[6] : 12;
    caption->width = numbers[7];
    // The weight is given in hundreds: "7" becomes 700, and an empty field or "0" becomes 400.
    caption->weight = numbers[8] ? numbers[8] * 100 : 400;
    caption->italic = numbers[9] != 0;
    caption->underline = numbers[10] != 0;
    caption->color = ColorOf(static_cast<unsigned>(numbers[11]));
    caption->shadow = numbers[12];
    caption->shadowColor = ColorOf(static_cast<unsigned>(numbers[13]));
}

void PlaceCaptionLine(const CaptionLine& caption, int width, int height, int textWidth,
                      int textHeight, int* usedTop, int* usedBottom, int* left, int* top)
{
    *left = caption.right ? width - textWidth - caption.marginX : caption.marginX;
    if (caption.bottom) {
        *top = height - caption.marginY - *usedBottom - textHeight;
        *usedBottom = height - *top;
    } else {
        *top = caption.marginY + *usedTop;
        *usedTop = *top + textHeight;
    }
}
