// The texts marlinpack writes when a project does not give its own: complete
// English and German tables, and the names under which a project refers to
// pages, buttons and page items.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace marlinpack {

// One default text; group is a page number 0..12 or 0x60 / 0x70 / 0x80.
struct DefaultText {
    int group;
    int index;
    const char* text; // UTF-8
};

struct TextTable {
    const DefaultText* items;
    size_t count;
};

extern const TextTable kEnglishTexts;
extern const TextTable kGermanTexts;

// The built-in table of a language, or an empty table (items null).
TextTable BuiltInTexts(uint16_t language);

// Page numbers by name ("welcome", "start-menu", ...); -1 when unknown.
// Pages 4, 5 and 7 have no name: they have no dialog.
int PageNumber(const std::string& name);
const char* PageName(int page); // null for pages without a name

// Button index by name ("back", "next", ...); -1 when unknown.
int ButtonIndex(const std::string& name);
// Item index of a page text by name ("caption", "title", "step-files", ...); -1 when unknown.
int PageItemIndex(int page, const std::string& name);

// How many string arguments the installer passes when it formats the text
// at (group, index) with wsprintf; 0 when the text is shown as it is written.
int FormatArgumentCount(int group, int index);

// True for the page texts the installer shows without expanding variables
// (the caption doubles as the background window's title, the compact welcome
// title, the browse title and free-space label, the restart explanations).
bool IsShownUnexpanded(int group, int index);

} // namespace marlinpack
