/*
 * Looks up languages by name, ignoring case, or by primary id, in one constant table. It also
 * names an id for output, falling back to its number. Both lookups scan the table linearly and
 * return a pointer into it, which stays valid for the whole run.
 */
#include "languages.h"

#include <cctype>

namespace marlinpack {

namespace {

// Each id appears at most once, so a lookup by id has only one possible answer. Gaps such as 0x17
// are ids with no entry, for which FindLanguage returns null.
const LanguageInfo kLanguages[] = {
    {"arabic", 0x01, 1256},     {"bulgarian", 0x02, 1251}, {"catalan", 0x03, 1252},
    {"chinese", 0x04, 936},     {"czech", 0x05, 1250},     {"danish", 0x06, 1252},
    {"german", 0x07, 1252},     {"greek", 0x08, 1253},     {"english", 0x09, 1252},
    {"spanish", 0x0A, 1252},    {"finnish", 0x0B, 1252},   {"french", 0x0C, 1252},
    {"hebrew", 0x0D, 1255},     {"hungarian", 0x0E, 1250}, {"icelandic", 0x0F, 1252},
    {"italian", 0x10, 1252},    {"japanese", 0x11, 932},   {"korean", 0x12, 949},
    {"dutch", 0x13, 1252},      {"norwegian", 0x14, 1252}, {"polish", 0x15, 1250},
    {"portuguese", 0x16, 1252}, {"romanian", 0x18, 1250},  {"russian", 0x19, 1251},
    {"croatian", 0x1A, 1250},   {"slovak", 0x1B, 1250},    {"albanian", 0x1C, 1250},
    {"swedish", 0x1D, 1252},    {"thai", 0x1E, 874},       {"turkish", 0x1F, 1254},
    {"urdu", 0x20, 1256},       {"indonesian", 0x21, 1252}, {"ukrainian", 0x22, 1251},
    {"belarusian", 0x23, 1251}, {"slovenian", 0x24, 1250}, {"estonian", 0x25, 1257},
    {"latvian", 0x26, 1257},    {"lithuanian", 0x27, 1257}, {"persian", 0x29, 1256},
    {"vietnamese", 0x2A, 1258}, {"armenian", 0x2B, 1252},  {"azerbaijani", 0x2C, 1254},
    {"basque", 0x2D, 1252},     {"macedonian", 0x2F, 1251}, {"afrikaans", 0x36, 1252},
    {"georgian", 0x37, 1252},   {"faroese", 0x38, 1252},   {"hindi", 0x39, 1252},
    {"malay", 0x3E, 1252},      {"kazakh", 0x3F, 1251},    {"swahili", 0x41, 1252},
    {"uzbek", 0x43, 1254},      {"tatar", 0x44, 1251},     {"galician", 0x56, 1252},
};

} // namespace

const LanguageInfo* FindLanguage(const std::string& name)
{
    std::string lower;
    // The cast to unsigned char keeps tolower defined for bytes above 127. Such bytes stay as they
    // are, and since every table name is ASCII, a name containing them never matches.
    for (char c : name)
        lower += static_cast<char>(tolower(static_cast<unsigned char>(c)));
    for (const LanguageInfo& language : kLanguages)
        if (lower == language.name)
            return &language;
    return nullptr;
}

const LanguageInfo* FindLanguage(uint16_t id)
{
    for (const LanguageInfo& language : kLanguages)
        if (language.id == id)
            return &language;
    return nullptr;
}

std::string LanguageName(uint16_t id)
{
    const LanguageInfo* language = FindLanguage(id);
    // An id without an entry gives a text such as "language 23" for id 23.
    return language ? language->name : "language " + std::to_string(id);
}

} // namespace marlinpack
