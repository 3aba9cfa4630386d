// The localized text tables and the language choice.
#include "script_builder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace fixture;

namespace {

// The fixture installs FakeUserLanguage as the host hook, so setting userLanguage before a
// languages record is parsed decides which user language the choice sees.
unsigned userLanguage;
unsigned FakeUserLanguage() { return userLanguage; }

class TextsTest : public ::testing::Test {
protected:
    // The hook is reinstalled for every test because WithoutHostTheUserLanguageIsZero clears it.
    TextsTest() { scriptHost.userLanguageId = FakeUserLanguage; }

    static void Store(unsigned language, unsigned group, unsigned index, const std::string& text)
    {
        // LocalizedBody builds a text record body for the language, group and index, and
        // ParseRecord stores it as the script walker would.
        ParseRecord(RECORD_TEXT, LocalizedBody(language, group, index, text));
    }
    static std::vector<unsigned> LanguageIds()
    {
        return std::vector<unsigned>(setup.languageIds, setup.languageIds + setup.languageIdCount);
    }
    // Items stored in every table of every language.
    static int StoredTextCount()
    {
        // Counts every item across the message, error and button tables and each page's table, for
        // all kLanguageCount languages. This lets a test prove that nothing was stored anywhere.
        int total = 0;
        for (int language = 0; language < kLanguageCount; ++language) {
            total += setup.messageTexts[language].Count() + setup.errorTexts[language].Count() +
                     setup.buttonTexts[language].Count();
            for (const PageRecord& page : setup.pages) total += page.texts[language].Count();
        }
        return total;
    }

    ModelScope model;
};

// With the flag non-zero, the low byte of the user id is searched for in the listed ids, and the
// first listed id is the fallback. User 0x0807 matches id 7. A listed 0x0407 is not matched by
// user 0x0407, because 0x07 differs from 0x0407. With the flag clear, the first id is always
// taken.
TEST_F(TextsTest, LanguageChoice)
{
    struct Case {
        const char* name;
        unsigned char autoSelect;
        std::vector<unsigned> ids;
        unsigned user;
        unsigned expected;
    };
    const Case cases[] = {
        {"flag set, user listed second", 1, {9, 7, 12}, 0x07, 7},
        {"flag set, user listed first", 1, {7, 9}, 0x07, 7},
        {"flag set, user listed last", 1, {9, 12, 7}, 0x07, 7},
        {"flag clear, user listed second", 0, {9, 7}, 0x07, 9},
        {"flag set, user not listed", 1, {12, 9}, 0x07, 12},
        {"sublanguage ignored", 1, {9, 7}, 0x0807, 7},
        {"high byte of the user id does not match", 1, {0x0407, 9}, 0x0407, 0x0407},
        {"any non-zero flag", 0x80, {9, 10}, 10, 10},
        {"single id", 0, {12}, 9, 12},
        {"id out of the table range", 0, {200, 9}, 9, 200},
    };
    for (const Case& c : cases) {
        // Each case needs a fresh model because languages records add to the id list instead of
        // replacing it.
        model.Reset();
        userLanguage = c.user;
        ParseRecord(RECORD_LANGUAGES, LanguagesBody(c.autoSelect, c.ids));
        EXPECT_EQ(setup.languageId, c.expected) << c.name;
        EXPECT_EQ(LanguageIds(), c.ids) << c.name;
    }
}

TEST_F(TextsTest, ListWithoutIdKeepsTheLanguage)
{
    struct Case {
        const char* name;
        Bytes body;
    };
    const Case cases[] = {{"empty", {}}, {"flag only", {1}}, {"flag and half an id", {1, 7}}};
    for (const Case& c : cases) {
        model.Reset();
        userLanguage = 7;
        setup.languageId = 12;
        // A body too short to hold one whole id leaves languageId unchanged and records no ids.
        ParseRecord(RECORD_LANGUAGES, c.body);
        EXPECT_EQ(setup.languageId, 12) << c.name;
        EXPECT_EQ(setup.languageIdCount, 0) << c.name;
    }
}

TEST_F(TextsTest, TrailingOddByteIsNotAnId)
{
    userLanguage = 0;
    // Byte 0 is the flag, and each id follows as two bytes, low byte first. So bytes 7,0 and 9,0
    // give ids 7 and 9, and the trailing 0x0C is dropped.
    ParseRecord(RECORD_LANGUAGES, {0, 7, 0, 9, 0, 0x0C});
    EXPECT_EQ(LanguageIds(), (std::vector<unsigned>{7, 9}));
    EXPECT_EQ(setup.languageId, 7);
}

TEST_F(TextsTest, ListsAccumulateAcrossRecordsAndGrow)
{
    userLanguage = 9;
    std::vector<unsigned> many;
    for (unsigned id = 1; id <= 25; ++id) many.push_back(id);
    // Ids from the second record append to the 25 already stored, giving 27 in order.
    ParseRecord(RECORD_LANGUAGES, LanguagesBody(0, many));
    ParseRecord(RECORD_LANGUAGES, LanguagesBody(1, {30, 9}));
    many.push_back(30);
    many.push_back(9);
    EXPECT_EQ(LanguageIds(), many);
    EXPECT_EQ(setup.languageId, 9);
}

TEST_F(TextsTest, WithoutHostTheUserLanguageIsZero)
{
    // With no host hook the user language reads as 0, which matches the listed id 0.
    scriptHost.userLanguageId = nullptr;
    ParseRecord(RECORD_LANGUAGES, LanguagesBody(1, {9, 0}));
    EXPECT_EQ(setup.languageId, 0);
}

TEST_F(TextsTest, GroupsFillTheirTables)
{
    struct Case {
        unsigned group;
        const StringList* table;
    };
    const Case cases[] = {
        {0, setup.pages[0].texts},       {6, setup.pages[6].texts},
        {12, setup.pages[12].texts},     {GROUP_MESSAGES, setup.messageTexts},
        {GROUP_ERRORS, setup.errorTexts}, {GROUP_BUTTONS, setup.buttonTexts},
    };
    for (const Case& c : cases) {
        const std::string text = "text of group " + std::to_string(c.group);
        // Storing index 3 into an empty list makes it 4 items long. Six groups, each stored once
        // for language 7, therefore total 24 items.
        Store(7, c.group, 3, text);
        EXPECT_EQ(Text(c.table[7].Get(3)), text) << c.group;
        EXPECT_EQ(c.table[9].Count(), 0) << c.group;
    }
    EXPECT_EQ(StoredTextCount(), 6 * 4); // each list holds items 0..3
}

TEST_F(TextsTest, LaterRecordWins)
{
    for (const unsigned group : {2u, unsigned(GROUP_MESSAGES), unsigned(GROUP_BUTTONS)}) {
        Store(9, group, 1, "first");
        // The second store at index 1 replaces the first without growing the list. The list holds
        // 2 items because index 1 needs items 0 and 1.
        Store(9, group, 1, "second");
        Store(10, group, 1, "other language");
        setup.languageId = 9;
        const StringList* const table = group == GROUP_MESSAGES  ? setup.messageTexts
                                        : group == GROUP_BUTTONS ? setup.buttonTexts
                                                                 : setup.pages[group].texts;
        EXPECT_EQ(Text(GetText(table, 1)), "second") << group;
        EXPECT_EQ(table[9].Count(), 2) << group;
    }
}

TEST_F(TextsTest, IndexNineOnAnEmptyListLeavesNullsBefore)
{
    // Index 9 on an empty list grows it to 10 items with nulls at 0..8.
    Store(9, 10, 9, "step");
    const StringList& list = setup.pages[10].texts[9];
    ASSERT_EQ(list.Count(), 10);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(list.Get(i), nullptr) << i;
    EXPECT_EQ(Text(list.Get(9)), "step");
    // GetText returns null for an item that exists but holds no text.
    EXPECT_EQ(GetText(setup.pages[10].texts, 4), nullptr);
}

// Only page groups expand the folder name "<Windows>" when stored. %INSTALLPATH% stays as written
// in every group.
TEST_F(TextsTest, FolderNamesExpandOnlyInPageTexts)
{
    const std::string written = "<Windows>\\win.ini %INSTALLPATH%";
    struct Case {
        unsigned group;
        const StringList* table;
        std::string expected;
    };
    const Case cases[] = {
        {GROUP_MESSAGES, setup.messageTexts, written},
        {GROUP_ERRORS, setup.errorTexts, written},
        {GROUP_BUTTONS, setup.buttonTexts, written},
        {1, setup.pages[1].texts, "C:\\Windows\\win.ini %INSTALLPATH%"},
        {12, setup.pages[12].texts, "C:\\Windows\\win.ini %INSTALLPATH%"},
    };
    for (const Case& c : cases) {
        Store(9, c.group, 0, written);
        EXPECT_EQ(Text(GetText(c.table, 0)), c.expected) << c.group;
    }
}

TEST_F(TextsTest, OutOfRangeGroupsAndLanguagesAreIgnored)
{
    struct Case {
        unsigned language;
        unsigned group;
    };
    const Case cases[] = {
        {9, 13}, {9, 0x5F}, {9, 0x61}, {9, 0x7F}, {9, 0x81}, {9, 0xFF},
        {98, 0}, {98, GROUP_MESSAGES}, {0xFFFF, GROUP_BUTTONS}, {200, 5},
    };
    // Group 13 and the other listed groups, together with languages 98 and above, are all dropped
    // without storing.
    for (const Case& c : cases) Store(c.language, c.group, 0, "ignored");
    EXPECT_EQ(StoredTextCount(), 0);

    // The last valid language and group still store.
    Store(97, 12, 0, "kept");
    EXPECT_EQ(Text(setup.pages[12].texts[97].Get(0)), "kept");
    EXPECT_EQ(StoredTextCount(), 1);
}

TEST_F(TextsTest, GetTextUsesTheCurrentLanguage)
{
    Store(9, GROUP_BUTTONS, 2, "Cancel");
    Store(7, GROUP_BUTTONS, 2, "Abbrechen");
    struct Case {
        unsigned languageId;
        int index;
        const char* expected; // null: no text
    };
    // languageId holds unsigned short values. Language 12 has no buttons, and indices past the end
    // or below 0 give null, as do languages 98 and 0xFFFF.
    const Case cases[] = {
        {9, 2, "Cancel"}, {7, 2, "Abbrechen"}, {12, 2, nullptr}, {9, 3, nullptr}, {9, -1, nullptr},
        {98, 2, nullptr}, {0xFFFF, 2, nullptr},
    };
    for (const Case& c : cases) {
        setup.languageId = static_cast<unsigned short>(c.languageId);
        const char* const text = GetText(setup.buttonTexts, c.index);
        if (c.expected)
            EXPECT_EQ(Text(text), c.expected) << c.languageId << "/" << c.index;
        else
            EXPECT_EQ(text, nullptr) << c.languageId << "/" << c.index;
    }
    // A null table gives null.
    EXPECT_EQ(GetText(nullptr, 0), nullptr);
}

TEST_F(TextsTest, ShortTextRecords)
{
    // Missing fields read as zero or empty: a cut record stores an empty text
    // for language 0 at the key it carries.
    ParseRecord(RECORD_TEXT, {9, 0, GROUP_MESSAGES, 4});
    // A body cut after the index stores an empty text for language 9, message group, index 4.
    EXPECT_EQ(Text(setup.messageTexts[9].Get(4)), "");
    ParseRecord(RECORD_TEXT, {9, 0, GROUP_MESSAGES, 5, 'a', 'b'});
    EXPECT_EQ(Text(setup.messageTexts[9].Get(5)), "ab");
    // A single byte is not a whole language id. As the two checks show, the record lands on
    // language 0, group 0, index 0, and nothing is stored for language 9.
    ParseRecord(RECORD_TEXT, {9});
    EXPECT_EQ(Text(setup.pages[0].texts[9].Get(0)), "(null)");
    EXPECT_EQ(Text(setup.pages[0].texts[0].Get(0)), "");
}

TEST_F(TextsTest, WholeScriptInTheUsualOrder)
{
    // The low byte 0x07 of this user id matches id 7 among {9, 7} because the flag is set, so 7
    // becomes the current language.
    userLanguage = 0x0407;
    Product product;
    product.title = "App 3";
    const Bytes script = ScriptBuilder()
                             .Variable("%INSTALLPATH%", "<ProgramFiles>\\App")
                             .ProductRecord(product)
                             .Pages({1, 1, 1, 0, 0, 0, 1, 0, 1, 1, 1, 1})
                             .Languages(1, {9, 7})
                             .Localized(9, 1, 1, "Welcome")
                             .Localized(7, 1, 1, "Willkommen")
                             .Localized(7, GROUP_BUTTONS, 1, "Weiter >")
                             .Build();
    WalkScript(script.data(), static_cast<unsigned>(script.size()));
    EXPECT_EQ(setup.languageId, 7);
    EXPECT_EQ(Text(GetText(setup.pages[1].texts, 1)), "Willkommen");
    EXPECT_EQ(Text(GetText(setup.buttonTexts, 1)), "Weiter >");
    setup.languageId = 9;
    EXPECT_EQ(Text(GetText(setup.pages[1].texts, 1)), "Welcome");
    // The button text was stored only for language 7, so language 9 has none.
    EXPECT_EQ(GetText(setup.buttonTexts, 1), nullptr);
}

} // namespace
