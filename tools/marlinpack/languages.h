// Windows primary language ids by name, and the ANSI code page each
// language's texts are written in unless the project says otherwise.
#pragma once

#include <cstdint>
#include <string>

namespace marlinpack {

struct LanguageInfo {
    const char* name; // lower case, as written in project files
    uint16_t id;      // primary language id (LANG_*)
    unsigned codePage;
};

// By name (case-insensitive) or null.
const LanguageInfo* FindLanguage(const std::string& name);
// By id or null.
const LanguageInfo* FindLanguage(uint16_t id);
// "english", or "language 42" for ids without a name.
std::string LanguageName(uint16_t id);

} // namespace marlinpack
