// The setup script's record parser, script variables and the two expansions.
#pragma once

#include "support/string_list.h"

// Record types of the setup script.
enum : int {
    RECORD_END = -1,
    RECORD_VARIABLE = 1, RECORD_PAGES = 2, RECORD_LICENCE = 3, RECORD_README = 4,
    RECORD_TEXT = 5, RECORD_LANGUAGES = 6, RECORD_BACKGROUND = 7, RECORD_ACCENT = 8,
    RECORD_PRODUCT = 9, RECORD_SHORTCUT = 10, RECORD_REGISTRY = 11, RECORD_INI = 12,
    RECORD_RUN = 13, RECORD_CALL = 14, RECORD_ASSOCIATION = 15, RECORD_CAPTION = 16,
};

// Product record flag bits.
enum : unsigned {
    PRODUCT_COMPACT_DIALOGS = 0x01, PRODUCT_GROUP_CHOICE = 0x02,
    PRODUCT_DESKTOP_CHOICE = 0x04, PRODUCT_QUICKLAUNCH_CHOICE = 0x08,
    PRODUCT_RESTART = 0x10, PRODUCT_REGISTER_UNINSTALL = 0x20,
};

// What the parser needs of the platform. Null members are treated as
// "nothing there" (no registry value, user language 0).
struct ScriptHost {
    // The text of a registry value as a new string (FreeMemory), or null when
    // it is missing or not a string. root is the record's root text ("HKLM", "2").
    char* (*readRegistryText)(const char* root, const char* key, const char* valueName);
    // GetUserDefaultLangID().
    unsigned (*userLanguageId)();
};
extern ScriptHost scriptHost;

// Bounds-checked reading of one record body. A field that the body does not
// hold (in whole) reads as 0 or as an empty text, and the reader then stands at
// the body's end; a text without a NUL inside the body ends at the body's end.
struct RecordReader {
    const unsigned char* data;
    unsigned length;
    unsigned position;

    unsigned Byte();
    unsigned Le16();
    unsigned Le32();
    void Skip(unsigned count);
    void SkipText(); // past the next NUL, or to the body's end
    // New string (FreeMemory); null only when the heap refuses.
    char* Text();
};

// Parses one record into `setup`. record points at the record's 32-bit length
// field; the body (length bytes) follows it and must lie inside the buffer.
// A body shorter than its layout is never read past its length.
void ParseScriptRecord(int type, const unsigned char* record);

// The value of the first variable named name (exact match), or null. Owned by the model.
const char* LookupVariable(const char* name);

// The names of the two variables the wizard's pages set.
extern const char kInstallPathVariable[];     // "%INSTALLPATH%"
extern const char kShortcutsGroupVariable[];  // "%SHORTCUTSGROUP%"
// Replaces the first variable's value or appends name/value. False when the
// value cannot be stored (the variables are then unchanged).
bool SetVariable(const char* name, const char* value);
// New string: each variable name replaced by its value, in list order.
char* ExpandVariables(const char* text);
// New string: each folder name replaced by its resolved path (setup.folderPaths);
// a name whose path is missing from the list stays as written.
char* ExpandFolders(const char* text);

// Texts: store a type 5 record (language id 98 and above, and groups other
// than 0..12, 0x60, 0x70 and 0x80, are ignored).
void StoreLocalizedString(const unsigned char* body, unsigned length);
// Reads a type 6 record: appends its ids to setup.languageIds and chooses
// setup.languageId; a record without a complete id keeps the current choice.
void ReadLanguageList(const unsigned char* body, unsigned length);
// Item index of the current language's list of a table, or null. Not to be freed.
const char* GetText(const StringList* table, int index);
