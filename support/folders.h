// Special folders, module and temporary folders, file-system path checks,
// access checks and file versions. New strings follow support/strings.h
// (the caller frees them with FreeMemory). Folder paths never end in a
// backslash, except a bare drive root where the text says so.
#pragma once

#include <windows.h>
#include <shtypes.h>

#include "startup/setup_state.h"
#include "support/string_list.h"

// How a special folder is found when the shell gives no path for it.
enum FolderFallback : unsigned char {
    FALLBACK_TEMP,           // the temporary folder
    FALLBACK_USER_FOLDER,    // the shell's per-user counterpart (userShellId)
    FALLBACK_REGISTRY,       // a string value under HKLM (registryKey, registryValue)
    FALLBACK_SYSTEM,         // GetSystemDirectoryA
    FALLBACK_WINDOWS,        // GetWindowsDirectoryA
    FALLBACK_QUICK_LAUNCH,   // "<AppData>" plus the quick-launch suffix, else "<Temp>"
};

struct SpecialFolder {
    int shellId;             // CSIDL; kNoShellFolder when the shell has none
    FolderFallback fallback;
    int userShellId;         // FALLBACK_USER_FOLDER only
    const char* registryKey; // FALLBACK_REGISTRY only
    const char* registryValue;
};

constexpr int kNoShellFolder = 0xFF;
constexpr int kFolderAppData = 0;
constexpr int kFolderQuickLaunch = 15;
constexpr int kFolderTemp = 20;
constexpr int kFolderBufferSize = 32768;

// One entry per folder name, in kFolderNames order.
extern const SpecialFolder kSpecialFolders[kFolderCount];

// The path of a special folder (an index into kSpecialFolders; 23 or more
// means "<Temp>"), in one shared buffer of kFolderBufferSize characters that
// the next call overwrites: copy it before resolving again. Never fails
// outright: a folder the shell does not know falls back as its entry says;
// the text is empty only when a registry fall-back finds no value (or the
// buffer itself cannot be allocated). Not for two threads at once.
const char* ResolveFolder(int entry);
// Resolves every entry in table order into paths (cleared first; it must be
// created). False when a path cannot be stored.
bool ResolveAllFolders(StringList* paths);

// The shell's path of a folder id into buffer (MAX_PATH characters at least),
// creating the folder when it is missing, without a trailing backslash.
// buffer is empty unless true.
bool GetSpecialFolderPath(char* buffer, int shellId);
// The shell's item list of a folder id; *items (null unless true) is freed by
// the caller with shellFunctions.freeIDList.
bool GetSpecialFolderLocation(HWND owner, int shellId, LPITEMIDLIST* items);

// Full path of the running executable, or null.
char* ModulePath();
// Folder of the running executable (no trailing backslash), or null.
char* ModuleFolder();
// The temporary folder without a trailing backslash, or null.
char* TempFolder();

// Whether a file or folder exists (wildcards match as FindFirstFileA matches
// them; a bare drive "C:" or "C:\" exists when its root lists anything).
// When false, the lookup's error stays the thread's last error (2 or 3 for a
// missing path) for the caller to read.
bool PathExists(const char* path);
// Whether a folder holds no subfolder (and, with countFiles, no file either).
// A folder that cannot be listed counts as empty. Entries whose full path is
// in except (any case) do not count.
bool IsFolderEmpty(const char* folder, bool countFiles, const StringList* except = nullptr);
// Cuts trailing components off path until what remains exists. Returns 0 and
// *out = the existing path (a drive as "D:\"; the caller frees it), or the
// error of the last failed lookup (never 0) with *out = null.
DWORD NearestExistingFolder(const char* path, char** out);

// Whether the token (an impersonation token) gets desiredAccess on a file or
// folder by its owner, group and access list. Returns 0 or the error of the
// first failing call; *granted is meaningful only with 0.
DWORD CheckAccess(HANDLE token, const char* path, DWORD desiredAccess, bool* granted);

struct FileVersion {
    DWORD high;  // dwFileVersionMS
    DWORD low;   // dwFileVersionLS
};
// The fixed version of a file's version resource. With executablesOnly the
// file must be a 32- or 64-bit Windows executable. *version is 0.0 unless true.
bool GetFileVersion(const char* path, FileVersion* version, bool executablesOnly);
