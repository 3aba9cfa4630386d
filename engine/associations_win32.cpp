// File associations: the extension and class keys under HKEY_CLASSES_ROOT.
#include "engine/entry_phases.h"

#include "engine/entry_fields.h"
#include "engine/registry_data.h"
#include "startup/setup_state.h"
#include "support/registry.h"
#include "support/runtime.h"
#include "support/strings.h"
#include "ui/dialog_helpers.h"

// From <shlobj.h>, which cannot be included beside the string list: its
// SORT_DESCENDING clashes with the list's sort option.
extern "C" __declspec(dllimport) void WINAPI SHChangeNotify(LONG event, UINT flags, LPCVOID first,
                                                            LPCVOID second);
constexpr LONG kAssociationChanged = 0x08000000; // SHCNE_ASSOCCHANGED
constexpr UINT kItemIdLists = 0;                 // SHCNF_IDLIST

namespace {

constexpr int kKeyError = 24;         // "Error creating a registry key '%s'.  \n%sContinue?"
constexpr int kAssociationError = 30; // "Error creating the association for '%s'. Continue?"

enum : int {
    FIELD_EXTENSION, FIELD_CLASS, FIELD_CONTENT_TYPE, FIELD_DESCRIPTION, FIELD_INFO_TIP,
    FIELD_COMMAND, FIELD_ICON, FIELD_ICON_INDEX, kAssociationFields,
};

// RegOpenKeyExA's result for a key under HKEY_CLASSES_ROOT: 0 when it is
// there, ERROR_FILE_NOT_FOUND when it is not.
LONG OpenResult(const char* key)
{
    HKEY opened;
    const LONG result = RegOpenKeyExA(HKEY_CLASSES_ROOT, key, 0, KEY_QUERY_VALUE, &opened);
    if (result == ERROR_SUCCESS) RegCloseKey(opened);
    return result;
}

// A text value under HKEY_CLASSES_ROOT; key is joined from base and sub. A
// base that was not there is the installation's once a write has made it:
// it is recorded for removal with its subkeys. In a base that existed, the
// keys the write creates and the value's old state are recorded first, so
// that neither a rollback nor the uninstaller deletes the base or what was
// in it before.
bool WriteClassesText(bool baseExisted, const char* base, const char* sub, const char* name,
                      const char* text, DWORD type = REG_SZ)
{
    char* const key = Concat(base, sub);
    const DWORD size = static_cast<DWORD>(TextLength(text)) + 1;
    HKEY opened = nullptr;
    bool written =
        key && !baseExisted && WriteRegistryValue(HKEY_CLASSES_ROOT, key, name, type, text, size) == 0;
    if (!baseExisted && OpenResult(base) == ERROR_SUCCESS) {
        const char* const fields[] = {"0", base, "1"};
        RecordLogFields(&installLog, 'e', fields, 3, true);
    }
    if (key && baseExisted && CreateKeyChain(0, key, KEY_QUERY_VALUE | KEY_SET_VALUE, &opened, false) == 0) {
        written = RecordPreviousValue(opened, "0", key, name) &&
                  RegSetValueExA(opened, name, 0, type, reinterpret_cast<const BYTE*>(text), size) == 0;
        RegCloseKey(opened);
    }
    FreeMemory(key);
    return written;
}

} // namespace

bool WriteAssociation(const char* const* fields)
{
    const char* const extension = fields[FIELD_EXTENSION];
    const char* const className = fields[FIELD_CLASS];
    // A key that cannot be opened for another reason than its absence
    // counts as one that existed: it is never recorded for removal.
    const bool extensionExisted = OpenResult(extension) != ERROR_FILE_NOT_FOUND;
    const bool classExisted = OpenResult(className) != ERROR_FILE_NOT_FOUND;
    if (!WriteClassesText(extensionExisted, extension, nullptr, "", className)) return false;
    if (!WriteClassesText(extensionExisted, extension, nullptr, "Content Type", fields[FIELD_CONTENT_TYPE]))
        return false;
    if (fields[FIELD_DESCRIPTION][0] &&
        !WriteClassesText(classExisted, className, nullptr, "", fields[FIELD_DESCRIPTION]))
        return false;
    if (fields[FIELD_INFO_TIP][0] &&
        !WriteClassesText(classExisted, className, nullptr, "InfoTip", fields[FIELD_INFO_TIP], REG_EXPAND_SZ))
        return false;
    if (fields[FIELD_COMMAND][0] &&
        !WriteClassesText(classExisted, className, "\\shell\\open\\command", "", fields[FIELD_COMMAND]))
        return false;
    if (fields[FIELD_ICON][0]) {
        char icon[16];
        wsprintfA(icon, ",%i", ParseNumber(fields[FIELD_ICON_INDEX]));
        char* const location = Concat(fields[FIELD_ICON], icon);
        const bool written =
            location && WriteClassesText(classExisted, className, "\\DefaultIcon", "", location);
        FreeMemory(location);
        if (!written) return false;
    }
    SHChangeNotify(kAssociationChanged, kItemIdLists, nullptr, nullptr);
    return true;
}

bool RunAssociationEntry(const InstallWindows& windows, const char* entry)
{
    if (!SplitEntry(entry, false)) return true;
    const char* fields[kAssociationFields];
    for (int i = 0; i < kAssociationFields; ++i) fields[i] = EntryField(i);
    // An empty name would be HKEY_CLASSES_ROOT itself.
    if (!fields[FIELD_EXTENSION][0] || !fields[FIELD_CLASS][0]) {
        char* const shown = Concat("HKCR\\", fields[FIELD_EXTENSION][0] ? fields[FIELD_CLASS]
                                                                        : fields[FIELD_EXTENSION]);
        const bool goOn = AskRegistryError(windows, kKeyError, shown, SystemErrorText(ERROR_BADKEY),
                                           nullptr);
        FreeMemory(shown);
        return goOn;
    }
    if (WriteAssociation(fields)) return true;
    return AskInstallQuestion(windows, setup.errorTexts, kAssociationError, fields[FIELD_EXTENSION],
                              nullptr, MB_YESNO | MB_ICONHAND) == IDYES;
}
