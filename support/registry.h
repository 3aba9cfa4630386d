// Registry helpers: thin wrappers over the ANSI registry calls.
// Results are Win32 error codes (0 success; 2 means the key or value does not
// exist, which the uninstaller treats as already done) or new buffers that the
// caller releases with FreeMemory. Every key path may be written with or
// without one leading backslash ("\Software\X" and "Software\X" are the same
// key). Stateless: each call opens and closes its own key handle.
#pragma once

#include <windows.h>

// The root keys the setup script and the uninstall log can name. A root's
// index in this table is its key value with the top bit cleared.
struct RootKeyEntry {
    const char* name;  // "HKCR", "HKCU", ...
    HKEY key;
};
constexpr int kRootKeyCount = 7;
extern const RootKeyEntry kRootKeys[kRootKeyCount];

// The root key whose short name equals name (case-insensitive), or null.
// Long forms such as "HKEY_LOCAL_MACHINE" are not recognised.
HKEY RootKeyFromName(const char* name);
// The root key at a table index (the form the uninstall log stores), or null
// for an index outside the table.
HKEY RootKeyFromIndex(int index);
// The short name of one of the seven root keys; "" for any other handle.
const char* RootKeyName(HKEY root);

// The data of a value of an open key as a new buffer, or null when the value
// is missing, unreadable or empty (size 0). The buffer holds exactly the
// stored bytes followed by at least two zero bytes (never fewer than 8 bytes
// in all), so a string stored without its terminator still reads as a
// terminated text. type and size (the stored size) may be null.
unsigned char* QueryRegistryValue(HKEY key, const char* valueName, DWORD* type,
                                  DWORD* size = nullptr);
// QueryRegistryValue on root\keyPath, opened for reading only; null also
// when the key cannot be opened.
unsigned char* ReadRegistryValue(HKEY root, const char* keyPath, const char* valueName,
                                 DWORD* type, DWORD* size = nullptr);
// Stores a value, creating missing keys on the way. Returns the error of the
// key creation or of the store.
DWORD WriteRegistryValue(HKEY root, const char* keyPath, const char* valueName, DWORD type,
                         const void* data, DWORD size);
// Deletes one value. 2 when the key or the value does not exist.
DWORD DeleteRegistryValue(HKEY root, const char* keyPath, const char* valueName);
// Deletes a key. With recursive set, its whole subtree goes first (deepest
// keys first) and the first failure is returned. Without it, a key that has
// subkeys is left in place together with them and the result is 0, so a key
// still used by others survives an uninstall quietly. 2 when the key does not
// exist; 87 (invalid parameter) for an empty key path, which would otherwise
// name the root itself.
DWORD DeleteRegistryKey(HKEY root, const char* keyPath, bool recursive);

// A string value (REG_SZ or REG_EXPAND_SZ, not expanded) as a new string, or
// null when the root name is unknown, the value is missing, not a string or
// empty. root is a short root name ("HKLM"). Fits ScriptHost::readRegistryText.
char* ReadRegistryText(const char* root, const char* keyPath, const char* valueName);
