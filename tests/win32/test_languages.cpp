// Language names from the system's locale information.
#include "startup/languages.h"

#include "startup/setup_state.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

class LanguageNamesTest : public ::testing::Test {
protected:
    void SetUp() override {
        setup.languageNames.Destroy();
        ASSERT_TRUE(setup.languageNames.Create(5));
    }
    void TearDown() override { setup.languageNames.Destroy(); }
};

// The system's own name of a primary language, cut at its first blank, or
// "" when the system knows no locale for it.
std::string SystemName(int id)
{
    char name[256] = {};
    const LCID locale = MAKELCID(MAKELANGID(id, SUBLANG_NEUTRAL), SORT_DEFAULT);
    if (!GetLocaleInfoA(locale, LOCALE_SENGLANGUAGE, name, sizeof name)) return "";
    const std::string full = name;
    return full.substr(0, full.find(' '));
}

TEST_F(LanguageNamesTest, EachKnownLanguageIdGetsItsFirstWord)
{
    LoadLanguageNames();
    EXPECT_EQ(setup.languageNames.Get(0), nullptr);  // id 0 is no language
    EXPECT_LE(setup.languageNames.Count(), kLanguageCount);
    int known = 0;
    for (int id = 1; id < kLanguageCount; ++id) {
        const std::string expected = SystemName(id);
        const char* const name = setup.languageNames.Get(id);
        if (expected.empty()) {
            EXPECT_EQ(name, nullptr) << "id " << id;
            continue;
        }
        ++known;
        ASSERT_NE(name, nullptr) << "id " << id;
        EXPECT_EQ(std::string(name), expected) << "id " << id;
        EXPECT_EQ(std::string(name).find(' '), std::string::npos) << "id " << id;
    }
    EXPECT_GT(known, 20);
    ASSERT_NE(setup.languageNames.Get(LANG_ENGLISH), nullptr);
    EXPECT_STREQ(setup.languageNames.Get(LANG_ENGLISH), "English");
    ASSERT_NE(setup.languageNames.Get(LANG_GERMAN), nullptr);
    EXPECT_STREQ(setup.languageNames.Get(LANG_GERMAN), "German");
}

TEST_F(LanguageNamesTest, NamesWithBlanksAreCut)
{
    // At least one language of the system has a name of several words
    // ("Scottish Gaelic", "Chinese (Simplified)", ...): it must be cut.
    int cut = 0;
    LoadLanguageNames();
    for (int id = 1; id < kLanguageCount; ++id) {
        char full[256] = {};
        const LCID locale = MAKELCID(MAKELANGID(id, SUBLANG_NEUTRAL), SORT_DEFAULT);
        if (!GetLocaleInfoA(locale, LOCALE_SENGLANGUAGE, full, sizeof full)) continue;
        if (std::string(full).find(' ') == std::string::npos) continue;
        ++cut;
        ASSERT_NE(setup.languageNames.Get(id), nullptr);
        EXPECT_EQ(std::string(full).rfind(setup.languageNames.Get(id), 0), 0u);
        EXPECT_LT(std::string(setup.languageNames.Get(id)).size(), std::string(full).size());
    }
    EXPECT_GT(cut, 0);
}

} // namespace
