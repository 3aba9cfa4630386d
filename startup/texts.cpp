// The localized text tables: storing type 5 records, the language list of
// type 6 and the lookup with the current language.
#include "startup/script.h"
#include "startup/setup_state.h"
#include "support/runtime.h"
#include "support/strings.h"

namespace {

constexpr unsigned kNoLanguage = 0xFFFF;
constexpr int kLanguageIdGrowth = 10;

// The table a group byte names, or null for a group that has none.
StringList* TableOfGroup(unsigned group)
{
    if (group == GROUP_MESSAGES) return setup.messageTexts;
    if (group == GROUP_ERRORS) return setup.errorTexts;
    if (group == GROUP_BUTTONS) return setup.buttonTexts;
    if (group < static_cast<unsigned>(kPageCount)) return setup.pages[group].texts;
    return nullptr;
}

// Appends id to setup.languageIds; false when the array cannot grow.
bool AppendLanguageId(unsigned short id)
{
    if (setup.languageIdCount == setup.languageIdCapacity) {
        const int capacity = setup.languageIdCapacity + kLanguageIdGrowth;
        unsigned short* const grown = static_cast<unsigned short*>(
            AllocZeroed(static_cast<unsigned>(capacity) * sizeof(unsigned short)));
        if (!grown) return false;
        CopyBytes(grown, setup.languageIds,
                  setup.languageIdCount * static_cast<int>(sizeof(unsigned short)));
        FreeMemory(setup.languageIds);
        setup.languageIds = grown;
        setup.languageIdCapacity = capacity;
    }
    setup.languageIds[setup.languageIdCount++] = id;
    return true;
}

} // namespace

void StoreLocalizedString(const unsigned char* body, unsigned length)
{
    RecordReader reader{body, length, 0};
    const unsigned language = reader.Le16();
    const unsigned group = reader.Byte();
    const unsigned index = reader.Byte();
    if (language >= static_cast<unsigned>(kLanguageCount)) return;
    StringList* const table = TableOfGroup(group);
    if (!table) return;

    char* const text = reader.Text();
    if (!text) return;
    // Page texts name folders the pages show; the other tables are format
    // texts whose "<...>" belongs to the message.
    const bool pageText = group < static_cast<unsigned>(kPageCount);
    char* const stored = pageText ? ExpandFolders(text) : text;
    if (stored) table[language].Set(static_cast<int>(index), stored);
    if (stored != text) FreeMemory(stored);
    FreeMemory(text);
}

void ReadLanguageList(const unsigned char* body, unsigned length)
{
    RecordReader reader{body, length, 0};
    const unsigned autoSelect = reader.Byte();
    const unsigned user = scriptHost.userLanguageId ? scriptHost.userLanguageId() & 0xFF : 0;

    // Only whole ids after the flag byte are read; a trailing odd byte is not an id.
    const unsigned count = length > 0 ? (length - 1) / 2 : 0;
    if (count == 0) return; // nothing to fall back on: keep the current language
    unsigned chosen = kNoLanguage;
    unsigned first = kNoLanguage;
    for (unsigned i = 0; i < count; ++i) {
        const unsigned id = reader.Le16();
        if (i == 0) first = id;
        AppendLanguageId(static_cast<unsigned short>(id));
        if (autoSelect && id == user) chosen = id;
    }
    setup.languageId = static_cast<unsigned short>(chosen != kNoLanguage ? chosen : first);
}

const char* GetText(const StringList* table, int index)
{
    if (!table || setup.languageId >= kLanguageCount) return nullptr;
    return table[setup.languageId].Get(index);
}
