// The built-in texts: every index of every table in every bundled language,
// format texts that ask for no more arguments than the installer passes, and
// project texts laid over them.
#include "test_marlinpack_fixture.h"

#include "codepage.h"
#include "default_texts.h"

#include <set>

using namespace marlintest;

namespace {

using Key = std::pair<int, int>; // group, index

// Collects a table's (group, index) pairs so that tests can check for keys with set lookups and
// compare whole sets.
std::set<Key> Keys(const marlinpack::TextTable& table)
{
    std::set<Key> keys;
    for (size_t i = 0; i < table.count; i++) {
        const Key key{table.items[i].group, table.items[i].index};
        // insert reports false for a pair already in the set, so a table that gives the same text
        // twice fails here; the set itself would hide the duplicate.
        EXPECT_TRUE(keys.insert(key).second) << "text " << key.first << "/" << key.second << " given twice";
    }
    return keys;
}

// Counts only "%s". Each '%' also takes the character after it, so "%%s" counts 0: the "%%" pair
// is skipped and the 's' is plain. A '%' in the last position is never looked at, because the loop
// stops one short. Example: "%s of %d%%" gives 1.
int CountArguments(const std::string& text)
{
    int count = 0;
    for (size_t i = 0; i + 1 < text.size(); i++)
        if (text[i] == '%') {
            count += text[i + 1] == 's';
            i++;
        }
    return count;
}

// The items each page's controls and roles take (control 1000 + index).
const std::map<int, std::vector<int>> kPageItems = {
    {0, {0, 1, 2, 3}},          {1, {0, 1, 2, 3, 6, 7}},
    {2, {0, 1, 2, 3}},          {3, {0, 1, 2}},
    {6, {0, 1, 2, 3, 4, 5, 6}}, {8, {0, 1, 2, 3, 4, 5}},
    {9, {0, 1, 2, 3}},          {10, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}},
    {11, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
};

// Each language must hold messages 0 to 10, errors 0 to 40, buttons 0 to 10 and every page item
// listed above. The two tables must also hold exactly the same keys, so neither language has a
// text the other lacks.
TEST(BuiltInTexts, EveryTableIsCompleteInEveryLanguage)
{
    // The name only labels failure messages; both tables go through the same checks.
    for (const auto& [name, table] : {std::make_pair("English", marlinpack::kEnglishTexts),
                                      std::make_pair("German", marlinpack::kGermanTexts)}) {
        const std::set<Key> keys = Keys(table);
        for (int index = 0; index <= 10; index++)
            EXPECT_TRUE(keys.count({0x60, index})) << name << " message " << index;
        for (int index = 0; index <= 40; index++)
            EXPECT_TRUE(keys.count({0x70, index})) << name << " error " << index;
        for (int index = 0; index <= 10; index++)
            EXPECT_TRUE(keys.count({0x80, index})) << name << " button " << index;
        for (const auto& [page, items] : kPageItems)
            for (int index : items)
                EXPECT_TRUE(keys.count({page, index})) << name << " page " << page << " item " << index;
    }
    // Comparing the full sets also catches keys that lie outside the ranges checked above.
    EXPECT_EQ(Keys(marlinpack::kEnglishTexts), Keys(marlinpack::kGermanTexts));
}

// Only texts that FormatArgumentCount says the installer formats with arguments are checked. Their
// "%s" count may not exceed what is passed.
TEST(BuiltInTexts, FormatTextsAskForTheArgumentsTheInstallerPasses)
{
    for (const auto& [name, table] : {std::make_pair("English", marlinpack::kEnglishTexts),
                                      std::make_pair("German", marlinpack::kGermanTexts)}) {
        for (size_t i = 0; i < table.count; i++) {
            const marlinpack::DefaultText& text = table.items[i];
            const int passed = marlinpack::FormatArgumentCount(text.group, text.index);
            // A text passed no arguments is not checked at all here.
            if (passed == 0)
                continue;
            // No text may ask for more than is passed, and the English texts
            // use every argument (error 32 is passed the folder it does not need).
            EXPECT_LE(CountArguments(text.text), passed) << name << " " << text.group << "/" << text.index;
            // German may use fewer arguments than are passed. English must use every one, except
            // error 32 (group 0x70).
            if (std::string(name) == "English" && !(text.group == 0x70 && text.index == 32)) {
                EXPECT_EQ(CountArguments(text.text), passed) << text.group << "/" << text.index;
            }
        }
    }
}

// A throw from ToCodePage fails the expectation and prints the text that could not be converted to
// code page 1252.
TEST(BuiltInTexts, TheirCodePageHoldsThem)
{
    for (const auto& [table, codePage] : {std::make_pair(marlinpack::kEnglishTexts, 1252u),
                                          std::make_pair(marlinpack::kGermanTexts, 1252u)})
        for (size_t i = 0; i < table.count; i++)
            EXPECT_NO_THROW(marlinpack::ToCodePage(table.items[i].text, codePage)) << table.items[i].text;
}

// French has no built-in table, so its texts start as copies of the English ones. The project
// overrides only the back button, and the loader gives one warning that names french.
TEST(ProjectTexts, LanguageWithoutBuiltInTextsGetsEnglishAndAWarning)
{
    ScratchFolder folder;
    const marlinpack::Project project = marlinpack::LoadProjectText(
        "[product]\nname = \"P\"\ntitle = \"P\"\n[wizard]\nlanguages = [\"french\", \"english\"]\n"
        "[texts.french.buttons]\nback = \"< &Pr\xC3\xA9" "c\xC3\xA9" "dent\"\n",
        "project.toml", folder.path(), {});
    ASSERT_EQ(project.warnings.size(), 1u);
    EXPECT_NE(project.warnings[0].find("french"), std::string::npos);
    std::map<Key, std::string> french, english;
    for (const marlinpack::TextRecord& text : project.texts)
        (text.language == 12 ? french : english)[{text.group, text.index}] = text.text;
    // Equal sizes show that every English text has a French counterpart.
    EXPECT_EQ(french.size(), english.size());
    // The UTF-8 text from the project comes back with each two-byte sequence as a single byte.
    EXPECT_EQ(french[Key(0x80, 0)], "< &Pr\xE9" "c\xE9" "dent");
    // Button 1 was not overridden, so it must equal the English text.
    EXPECT_EQ(french[Key(0x80, 1)], english[Key(0x80, 1)]);
}

// The Russian button text is stored in a different code page from the Western texts. Button index
// 5 is "yes", as the button order below shows.
TEST(ProjectTexts, CodePageOfALanguage)
{
    ScratchFolder folder;
    const std::string cyrillic = "\xD0\x94\xD0\xB0"; // "Да"
    const marlinpack::Project project = marlinpack::LoadProjectText(
        "[product]\nname = \"P\"\ntitle = \"P\"\n[wizard]\nlanguages = [\"russian\"]\n"
        "[texts.russian.buttons]\nyes = \"" + cyrillic + "\"\n",
        "project.toml", folder.path(), {});
    // found keeps the test from passing when no record for button 5 exists at all.
    bool found = false;
    for (const marlinpack::TextRecord& text : project.texts)
        if (text.group == 0x80 && text.index == 5) {
            EXPECT_EQ(text.text, "\xC4\xE0"); // Windows-1251
            found = true;
        }
    EXPECT_TRUE(found);
}

// Page item names map to per-page indices, and -1 means the page has no such item. "compact-title"
// is item 7 on page 1 but is unknown on page 3. "step-files" is item 4 on page 10 but is unknown
// on page 1.
TEST(ProjectTexts, NamesOfPagesButtonsAndItems)
{
    const struct {
        int page;
        const char* item;
        int index;
    } items[] = {
        {1, "caption", 0},   {1, "title", 1},          {1, "compact-title", 7},        {6, "browse-title", 4},
        {6, "free-space-label", 6}, {10, "step-files", 4}, {10, "step-cleanup", 14}, {11, "restart-reason-system", 10},
        {11, "launch-option", 4},   {8, "quick-launch-option", 5}, {3, "compact-title", -1}, {1, "step-files", -1},
    };
    for (const auto& c : items)
        EXPECT_EQ(marlinpack::PageItemIndex(c.page, c.item), c.index) << c.page << " " << c.item;
    const char* const buttons[] = {"back", "next", "cancel", "install", "exit", "yes", "no", "browse", "finish", "extract", "ok"};
    // A button's index is its position in the list above, from back = 0 to ok = 10.
    for (int i = 0; i < 11; i++)
        EXPECT_EQ(marlinpack::ButtonIndex(buttons[i]), i);
    // Both spellings must name the same page.
    EXPECT_EQ(marlinpack::PageNumber("license"), marlinpack::PageNumber("licence"));
    EXPECT_EQ(marlinpack::PageNumber("start-menu"), 8);
}

} // namespace
