// Registry helpers over the ANSI registry calls.
#include "support/registry.h"

#include "support/runtime.h"
#include "support/strings.h"

const RootKeyEntry kRootKeys[kRootKeyCount] = {
    {"HKCR", HKEY_CLASSES_ROOT},     {"HKCU", HKEY_CURRENT_USER},
    {"HKLM", HKEY_LOCAL_MACHINE},    {"HKU", HKEY_USERS},
    {"HKPD", HKEY_PERFORMANCE_DATA}, {"HKCC", HKEY_CURRENT_CONFIG},
    {"HKDD", HKEY_DYN_DATA},
};

namespace {

// Access for deleting values: DELETE | KEY_QUERY_VALUE | KEY_SET_VALUE.
constexpr REGSAM kValueDeleteAccess = 0x10003;
// Access for deleting keys: DELETE | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS.
constexpr REGSAM kKeyDeleteAccess = 0x10009;

// Key paths may start with one backslash; the registry wants none.
const char* KeyPath(const char* path)
{
    if (!path) return "";
    return path[0] == '\\' ? path + 1 : path;
}

} // namespace

HKEY RootKeyFromName(const char* name)
{
    if (!name) return nullptr;
    for (const RootKeyEntry& entry : kRootKeys) {
        if (CompareTextNoCase(name, entry.name) == 0) return entry.key;
    }
    return nullptr;
}

HKEY RootKeyFromIndex(int index)
{
    if (index < 0 || index >= kRootKeyCount) return nullptr;
    return kRootKeys[index].key;
}

const char* RootKeyName(HKEY root)
{
    const ULONG_PTR index = reinterpret_cast<ULONG_PTR>(root) ^ 0x80000000u;
    if (index >= static_cast<ULONG_PTR>(kRootKeyCount)) return "";
    return kRootKeys[index].name;
}

unsigned char* QueryRegistryValue(HKEY key, const char* valueName, DWORD* type, DWORD* size)
{
    if (size) *size = 0;
    DWORD storedSize = 0;
    if (RegQueryValueExA(key, valueName, nullptr, type, nullptr, &storedSize) != ERROR_SUCCESS)
        return nullptr;
    if (storedSize == 0) return nullptr;
    // The value may have grown past any sane size between two processes'
    // writes; such a size cannot get its padding without wrapping.
    if (storedSize > 0x7FFFFFF0u) return nullptr;

    // Zero padding after the data: strings stored without their terminator
    // (and short numbers read as DWORDs) never lead a reader past the block.
    DWORD blockSize = storedSize + 2;
    if (blockSize < 8) blockSize = 8;
    unsigned char* const buffer = static_cast<unsigned char*>(AllocZeroed(blockSize));
    if (!buffer) return nullptr;
    DWORD readSize = storedSize;
    if (RegQueryValueExA(key, valueName, nullptr, type, buffer, &readSize) != ERROR_SUCCESS) {
        FreeMemory(buffer);
        return nullptr;
    }
    if (size) *size = readSize;
    return buffer;
}

unsigned char* ReadRegistryValue(HKEY root, const char* keyPath, const char* valueName,
                                 DWORD* type, DWORD* size)
{
    if (size) *size = 0;
    HKEY key;
    if (RegOpenKeyExA(root, KeyPath(keyPath), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return nullptr;
    unsigned char* const data = QueryRegistryValue(key, valueName, type, size);
    RegCloseKey(key);
    return data;
}

DWORD WriteRegistryValue(HKEY root, const char* keyPath, const char* valueName, DWORD type,
                         const void* data, DWORD size)
{
    HKEY key;
    DWORD disposition;
    char noClass[1] = {0};
    const LONG created = RegCreateKeyExA(root, KeyPath(keyPath), 0, noClass,
                                         REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, &key,
                                         &disposition);
    if (created != ERROR_SUCCESS) return static_cast<DWORD>(created);
    const LONG stored =
        RegSetValueExA(key, valueName, 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
    return static_cast<DWORD>(stored);
}

DWORD DeleteRegistryValue(HKEY root, const char* keyPath, const char* valueName)
{
    HKEY key;
    const LONG opened = RegOpenKeyExA(root, KeyPath(keyPath), 0, kValueDeleteAccess, &key);
    if (opened != ERROR_SUCCESS) return static_cast<DWORD>(opened);
    const LONG deleted = RegDeleteValueA(key, valueName);
    RegCloseKey(key);
    return static_cast<DWORD>(deleted);
}

DWORD DeleteRegistryKey(HKEY root, const char* keyPath, bool recursive)
{
    const char* const path = KeyPath(keyPath);
    // An empty path would open the root itself and, recursively, empty it.
    if (!path[0]) return ERROR_INVALID_PARAMETER;

    HKEY key;
    const LONG opened = RegOpenKeyExA(root, path, 0, kKeyDeleteAccess, &key);
    if (opened != ERROR_SUCCESS) return static_cast<DWORD>(opened);

    DWORD longestName = 0;
    const LONG queried = RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, &longestName,
                                          nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (queried != ERROR_SUCCESS) {
        RegCloseKey(key);
        return static_cast<DWORD>(queried);
    }
    const DWORD nameSize = longestName + 1;
    char* const name = static_cast<char*>(AllocZeroed(nameSize));
    if (!name) {
        RegCloseKey(key);
        return ERROR_NOT_ENOUGH_MEMORY;
    }

    for (;;) {
        // Always index 0: each deleted subkey moves the rest up.
        if (RegEnumKeyA(key, 0, name, nameSize) != ERROR_SUCCESS) {
            FreeMemory(name);
            RegCloseKey(key);
            return static_cast<DWORD>(RegDeleteKeyA(root, path));
        }
        if (!recursive) {
            FreeMemory(name);
            RegCloseKey(key);
            return ERROR_SUCCESS;
        }
        const DWORD result = DeleteRegistryKey(key, name, true);
        if (result != ERROR_SUCCESS) {
            FreeMemory(name);
            RegCloseKey(key);
            return result;
        }
    }
}

char* ReadRegistryText(const char* root, const char* keyPath, const char* valueName)
{
    const HKEY rootKey = RootKeyFromName(root);
    if (!rootKey) return nullptr;
    DWORD type = REG_NONE;
    unsigned char* const data = ReadRegistryValue(rootKey, keyPath, valueName, &type);
    if (!data) return nullptr;
    // Only a non-empty string is a usable folder: an empty one would leave the
    // destination without any path.
    if ((type != REG_SZ && type != REG_EXPAND_SZ) || data[0] == 0) {
        FreeMemory(data);
        return nullptr;
    }
    return reinterpret_cast<char*>(data);
}
