// The caption lines of the background window, without the window: reading a
// caption record and placing its line. Portable.
#pragma once

// One caption line with the defaults filled in. Texts point into the line
// it was read from.
struct CaptionLine {
    const char* text;
    bool right;              // aligned to the right edge, else the left
    bool bottom;             // aligned to the bottom edge, else the top
    int marginX, marginY;    // pixels
    const char* face;        // "Tahoma" when not given
    int points;              // 12 when not given
    int width;               // character width; 0 = the face's own aspect
    int weight;              // 100..900; 400 when not given
    bool italic, underline;
    unsigned color;          // COLORREF (0x00BBGGRR)
    int shadow;              // shadow offset; 0 = none
    unsigned shadowColor;    // COLORREF
};

// Reads a caption record in place (line is cut into its fields): the text
// between the first two double quotes (or to the end), then, after the next
// comma, the comma-separated fields horizontal, vertical, margin x, margin y,
// face, points, width, weight in hundreds, italic, underline, colour as
// 0xRRGGBB, shadow offset, shadow colour. Missing, empty or 0 fields take
// their defaults; a line without a double quote is all defaults. Uses no
// shared list, so the window may paint while a worker splits its own records.
void ReadCaptionLine(char* line, CaptionLine* caption);

// Where a measured line goes in a client area of width x height: *left and
// *top of the line. Lines aligned to the top stack downwards and those
// aligned to the bottom upwards: *usedTop and *usedBottom (both 0 before the
// first line) carry the space taken so far.
void PlaceCaptionLine(const CaptionLine& caption, int width, int height, int textWidth,
                      int textHeight, int* usedTop, int* usedBottom, int* left, int* top);
