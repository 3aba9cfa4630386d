/*
 * Maps the names a project uses for pages, buttons and page items to their numbers. It also
 * answers two questions the installer's text handling needs: how many string arguments each
 * message or error takes, and which page texts are shown without expanding variables. Every lookup
 * is a linear scan of a small constant table that returns the first match, or -1 (null for
 * PageName) when nothing matches.
 */
#include "default_texts.h"

#include <cstring>

namespace marlinpack {

namespace {

struct Name {
    int value;
    const char* name;
};

// Page 2 has two spellings, and both give 2. PageName(2) returns "licence" because the reverse
// scan also stops at the first entry it meets.
const Name kPageNames[] = {
    {0, "language"},   {1, "welcome"},    {2, "licence"}, {2, "license"},
    {3, "readme"},     {6, "destination"}, {8, "start-menu"}, {9, "ready"},
    {10, "installing"}, {11, "finish"},    {12, "uninstaller"},
};

// ButtonIndex returns a name's position in this array, so the order is the button index: "back" is
// 0 and "ok" is 10.
const char* const kButtonNames[] = {
    "back", "next", "cancel", "install", "exit", "yes", "no", "browse", "finish", "extract", "ok",
};

struct ItemName {
    int page; // -1: every page
    int index;
    const char* name;
};

// The page -1 entries come first and match on any page, so "caption" gives 0 and "title" gives 1
// wherever they are asked for. Other names depend on the page: "instruction" is 6 on page 1 but 3
// on pages 9, 10 and 11.
const ItemName kItemNames[] = {
    {-1, 0, "caption"}, {-1, 1, "title"},
    {0, 2, "description"}, {0, 3, "language-label"},
    {1, 2, "description"}, {1, 3, "advice"}, {1, 6, "instruction"}, {1, 7, "compact-title"},
    {2, 2, "description"}, {2, 3, "question"},
    {3, 2, "description"},
    {6, 2, "description"}, {6, 3, "folder-label"}, {6, 4, "browse-title"},
    {6, 5, "required-space-label"}, {6, 6, "free-space-label"},
    {8, 2, "description"}, {8, 3, "group-option"}, {8, 4, "desktop-option"},
    {8, 5, "quick-launch-option"},
    {9, 2, "description"}, {9, 3, "instruction"},
    {10, 2, "description"}, {10, 3, "instruction"}, {10, 4, "step-files"},
    {10, 5, "step-shortcuts"}, {10, 6, "step-registry"}, {10, 7, "step-ini"},
    {10, 8, "step-associations"}, {10, 9, "step-shared-counts"}, {10, 10, "step-components"},
    {10, 11, "step-type-libraries"}, {10, 12, "step-component-calls"}, {10, 13, "step-finishing"},
    {10, 14, "step-cleanup"},
    {11, 2, "description"}, {11, 3, "instruction"}, {11, 4, "launch-option"},
    {11, 5, "readme-option"}, {11, 6, "restart-option"}, {11, 7, "error-warning"},
    {11, 8, "restart-instruction"}, {11, 9, "restart-reason-files"},
    {11, 10, "restart-reason-system"},
    {12, 2, "description"}, {12, 9, "product"},
};

// String arguments of the formatted messages and errors, by index.
const int kMessageArguments[] = {0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 1};
// Indexed by error number: FormatArgumentCount(0x70, 25) returns 3.
const int kErrorArguments[] = {
    0, 1, 1, 1, 2, 2, 2, 1, 2, 1, // 0..9
    2, 2, 2, 2, 1, 2, 1, 1, 1, 1, // 10..19
    1, 2, 1, 1, 2, 3, 0, 1, 0, 0, // 20..29
    1, 0, 1, 1, 0, 2, 2, 1, 1, 0, // 30..39
    2,                            // 40
};

} // namespace

// The ids are the primary language ids of the languages table (9 english, 7 german). Any other id
// gets a table with null items and count 0.
TextTable BuiltInTexts(uint16_t language)
{
    switch (language) {
    case 9: return kEnglishTexts;
    case 7: return kGermanTexts;
    default: return TextTable{nullptr, 0};
    }
}

int PageNumber(const std::string& name)
{
    for (const Name& page : kPageNames)
        if (name == page.name)
            return page.value;
    return -1;
}

const char* PageName(int page)
{
    for (const Name& entry : kPageNames)
        if (entry.value == page)
            return entry.name;
    return nullptr;
}

int ButtonIndex(const std::string& name)
{
    for (size_t i = 0; i < sizeof kButtonNames / sizeof kButtonNames[0]; i++)
        if (name == kButtonNames[i])
            return static_cast<int>(i);
    return -1;
}

int PageItemIndex(int page, const std::string& name)
{
    for (const ItemName& item : kItemNames)
        if ((item.page == -1 || item.page == page) && name == item.name)
            return item.index;
    return -1;
}

int FormatArgumentCount(int group, int index)
{
    // An index out of either table's range, and any group other than 0x60 or 0x70, falls through
    // to 0, which means the text is shown as written.
    if (group == 0x60 && index >= 0 && index < static_cast<int>(sizeof kMessageArguments / sizeof(int)))
        return kMessageArguments[index];
    if (group == 0x70 && index >= 0 && index < static_cast<int>(sizeof kErrorArguments / sizeof(int)))
        return kErrorArguments[index];
    return 0;
}

bool IsShownUnexpanded(int group, int index)
{
    if (group >= 0x60)
        return true; // messages, errors and buttons are never expanded
    // Item 0 of every page and every item of group 12 count as unexpanded. The remaining cases are
    // single items: (1, 7), (6, 4), (6, 6), (11, 9) and (11, 10).
    if (index == 0 || group == 12)
        return true;
    return (group == 1 && index == 7) || (group == 6 && (index == 4 || index == 6)) ||
           (group == 11 && (index == 9 || index == 10));
}

} // namespace marlinpack
