// Registry value entries and the key chain that records the keys it creates.
#include "engine/entry_phases.h"

#include "engine/entry_fields.h"
#include "engine/registry_data.h"
#include "startup/script.h"
#include "startup/setup_state.h"
#include "support/registry.h"
#include "support/runtime.h"
#include "support/strings.h"
#include "ui/dialog_helpers.h"

namespace {

constexpr int kKeyError = 24;   // "Error creating a registry key '%s'.  \n%sContinue?"
constexpr int kValueError = 25; // "Error creating a registry value '%s' in the key '%s'.  \n%sContinue?"

// Records root\key as a created key ("e", root as its table index).
void RecordKey(int root, const char* key, bool journalNow)
{
    const char rootText[2] = {static_cast<char>('0' + root), 0};
    const char* const fields[] = {rootText, key};
    RecordLogFields(&installLog, 'e', fields, 2, journalNow);
}

// Writes an entry's converted data. False when the user chose to stop.
bool StoreEntryValue(const InstallWindows& windows, const char* rootField, const char* key,
                     const char* name, unsigned type, const unsigned char* data, unsigned size)
{
    const int root = RootIndexOfField(rootField);
    // The uninstaller deletes the keys recorded here with their subkeys: an
    // empty key would be the whole root, an unknown root no key at all.
    char* const shown = Concat(root >= 0 ? kRootKeys[root].name : rootField, "\\", key);
    HKEY opened = nullptr;
    const LONG created = root < 0 || !key[0] ? ERROR_BADKEY
                                             : CreateKeyChain(root, key, KEY_QUERY_VALUE | KEY_SET_VALUE,
                                                              &opened);
    bool goOn = true;
    if (created != ERROR_SUCCESS) {
        goOn = AskRegistryError(windows, kKeyError, shown, SystemErrorText(created), nullptr);
    } else {
        // A value that was there before gets its old data back at removal
        // and rollback, instead of being deleted with the installation's.
        const LONG stored = RecordPreviousValue(opened, rootField, key, name)
                                ? RegSetValueExA(opened, name, 0, type, data, size)
                                : ERROR_READ_FAULT;
        RegCloseKey(opened);
        if (stored != ERROR_SUCCESS)
            goOn = AskRegistryError(windows, kValueError, name, shown, SystemErrorText(stored));
    }
    FreeMemory(shown);
    return goOn;
}

} // namespace

bool RecordPreviousValue(HKEY key, const char* rootField, const char* path, const char* name)
{
    DWORD type = 0, size = 0;
    const LONG found = RegQueryValueExA(key, name, nullptr, &type, nullptr, &size);
    if (found == ERROR_FILE_NOT_FOUND) {
        const char* const fields[] = {rootField, path, name};
        RecordLogFields(&installLog, 'c', fields, 3, true);
        return true;
    }
    unsigned char* const data = found == ERROR_SUCCESS ? static_cast<unsigned char*>(AllocZeroed(size + 1))
                                                       : nullptr;
    char* hex = nullptr;
    if (data && RegQueryValueExA(key, name, nullptr, &type, data, &size) == ERROR_SUCCESS)
        hex = HexText(data, size);
    char number[12];
    wsprintfA(number, "%u", type);
    const char* const fields[] = {rootField, path, name, number, hex};
    if (hex) RecordLogFields(&installLog, 'c', fields, 5, true);
    FreeMemory(data);
    FreeMemory(hex);
    return hex != nullptr;
}

LONG CreateKeyChain(int root, const char* key, REGSAM access, HKEY* opened, bool recordExisting)
{
    const HKEY rootKey = kRootKeys[root].key;
    // Each prefix in turn, cut at a backslash of the copy, and last the whole
    // key; without a copy only the whole key.
    char* const copy = DuplicateText(key);
    char* const path = copy ? copy : const_cast<char*>(key);
    LONG result;
    for (char* p = path;; ++p) {
        const bool whole = *p == 0;
        if (!whole && (*p != '\\' || !copy)) continue;
        if (!whole) *p = 0;
        HKEY created;
        DWORD disposition = 0;
        result = RegCreateKeyExA(rootKey, path, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                 whole ? access : KEY_QUERY_VALUE, nullptr, whole ? opened : &created,
                                 &disposition);
        // A prefix that fails does not stop the chain: the whole key decides.
        // With recordExisting the whole key is recorded even when it existed
        // (for its values).
        if (result == ERROR_SUCCESS) {
            if (!whole) RegCloseKey(created);
            const bool isNew = disposition == REG_CREATED_NEW_KEY;
            if ((whole && recordExisting) || isNew) RecordKey(root, path, isNew);
        }
        if (whole) break;
        *p = '\\';
    }
    FreeMemory(copy);
    return result;
}

bool AskRegistryError(const InstallWindows& windows, int errorIndex, const char* first,
                      const char* second, const char* third)
{
    setup.installSucceeded = false;
    const char* const text = GetText(setup.errorTexts, errorIndex);
    return ShowFormattedMessage(windows.page, setup.setupCaption, text ? text : "%s\n%s%s", first,
                                second, third, MB_YESNO | MB_ICONHAND) == IDYES;
}

bool AcceptUninstallKey(const InstallWindows& windows, const char* key)
{
    if (setup.productName && setup.productName[0]) return true;
    char* const shown = Concat("HKLM\\", key);
    AskRegistryError(windows, kKeyError, shown, SystemErrorText(ERROR_BADKEY), nullptr);
    FreeMemory(shown);
    return false;
}

bool RunRegistryEntry(const InstallWindows& windows, const char* entry)
{
    if (!SplitEntry(entry, true)) return true;
    const unsigned number = static_cast<unsigned>(ParseNumber(EntryField(3)));
    const unsigned type = number ? number : REG_SZ;
    unsigned size = 0;
    unsigned char* const data = ConvertRegistryData(type, EntryField(4), &size);
    char* const key = TrimKeyPath(EntryField(1));
    // A type without a conversion is passed over without a word.
    const bool goOn =
        !data || !key || StoreEntryValue(windows, EntryField(0), key, EntryField(2), type, data, size);
    FreeMemory(key);
    FreeMemory(data);
    return goOn;
}
