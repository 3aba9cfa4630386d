// The setup script's record parser, script variables and the two expansions.
#pragma once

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

// Parses one record into `setup`. record points at the record's 32-bit length
// field; the body (length bytes) follows it and must lie inside the buffer.
// A body shorter than its layout is never read past its length.
void ParseScriptRecord(int type, const unsigned char* record);

// The value of the first variable named name (exact match), or null. Owned by the model.
const char* LookupVariable(const char* name);
// Replaces the first variable's value or appends name/value. False only when
// the existing item cannot store the new value.
bool SetVariable(const char* name, const char* value);
// New string: each variable name replaced by its value, in list order.
char* ExpandVariables(const char* text);
// New string: each folder name replaced by its resolved path (setup.folderPaths).
char* ExpandFolders(const char* text);

// Texts (Part 1.4): store a type 5 record, read a type 6 record, look up.
void StoreLocalizedString(const unsigned char* body, unsigned length);
void ReadLanguageList(const unsigned char* body, unsigned length);
// Item index of the current language's list of a table, or null. Not to be freed.
const char* GetText(const StringList* table, int index);
