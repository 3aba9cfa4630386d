// Special folders, module and temporary folders, path checks, access checks
// and file versions.
#include "support/folders.h"

#include <aclapi.h>

#include "support/paths.h"
#include "support/registry.h"
#include "support/runtime.h"
#include "support/shell_binding.h"
#include "support/strings.h"
#include "support/system_library.h"

namespace {

// Keys under HKEY_LOCAL_MACHINE that the FALLBACK_REGISTRY entries of kSpecialFolders read.
const char kVersionKey[] = "Software\\Microsoft\\Windows\\CurrentVersion";
const char kExplorerKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer";
// ResolveQuickLaunch appends this to the AppData path. It starts with a backslash because folder
// paths here never end in one.
const char kQuickLaunchSuffix[] = "\\Microsoft\\Internet Explorer\\Quick Launch";

// The longest path Windows allows, in characters. It is one less than kFolderBufferSize, so a path
// of this length still has room for its terminator.
constexpr DWORD kLongPathCapacity = 32767;

// Shell folder ids (CSIDL values; <shlobj.h> is kept out of this program).
enum : int {
    FOLDER_PROGRAMS = 0x02, FOLDER_PERSONAL = 0x05, FOLDER_FAVORITES = 0x06,
    FOLDER_STARTUP = 0x07, FOLDER_SENDTO = 0x09, FOLDER_STARTMENU = 0x0B,
    FOLDER_DESKTOPDIRECTORY = 0x10, FOLDER_NETHOOD = 0x13, FOLDER_FONTS = 0x14,
    FOLDER_TEMPLATES = 0x15, FOLDER_COMMON_STARTMENU = 0x16, FOLDER_COMMON_PROGRAMS = 0x17,
    FOLDER_COMMON_STARTUP = 0x18, FOLDER_COMMON_DESKTOPDIRECTORY = 0x19,
    FOLDER_APPDATA = 0x1A, FOLDER_COMMON_FAVORITES = 0x1F, FOLDER_WINDOWS = 0x24,
    FOLDER_SYSTEM = 0x25, FOLDER_PROGRAM_FILES = 0x26, FOLDER_PROGRAM_FILES_COMMON = 0x2B,
    FOLDER_COMMON_TEMPLATES = 0x2D,
};

} // namespace

// Common folders fall back to their per-user counterpart, and per-user ones to the temporary
// folder. Positions 15 and 20 have no shell id and match kFolderQuickLaunch and kFolderTemp.
// Position 0 matches kFolderAppData, which ResolveQuickLaunch depends on.
const SpecialFolder kSpecialFolders[kFolderCount] = {
    {FOLDER_APPDATA, FALLBACK_REGISTRY, 0, kExplorerKey, "AppData"},
    {FOLDER_COMMON_DESKTOPDIRECTORY, FALLBACK_USER_FOLDER, FOLDER_DESKTOPDIRECTORY, nullptr,
     nullptr},
    {FOLDER_COMMON_FAVORITES, FALLBACK_USER_FOLDER, FOLDER_FAVORITES, nullptr, nullptr},
    {FOLDER_PROGRAM_FILES_COMMON, FALLBACK_REGISTRY, 0, kVersionKey, "CommonFilesDir"},
    {FOLDER_COMMON_PROGRAMS, FALLBACK_USER_FOLDER, FOLDER_PROGRAMS, nullptr, nullptr},
    {FOLDER_COMMON_STARTMENU, FALLBACK_USER_FOLDER, FOLDER_STARTMENU, nullptr, nullptr},
    {FOLDER_COMMON_STARTUP, FALLBACK_USER_FOLDER, FOLDER_STARTUP, nullptr, nullptr},
    {FOLDER_COMMON_TEMPLATES, FALLBACK_USER_FOLDER, FOLDER_TEMPLATES, nullptr, nullptr},
    {FOLDER_DESKTOPDIRECTORY, FALLBACK_TEMP, 0, nullptr, nullptr},
    {FOLDER_FAVORITES, FALLBACK_TEMP, 0, nullptr, nullptr},
    {FOLDER_FONTS, FALLBACK_TEMP, 0, nullptr, nullptr},
    {FOLDER_NETHOOD, FALLBACK_TEMP, 0, nullptr, nullptr},
    {FOLDER_PERSONAL, FALLBACK_TEMP, 0, nullptr, nullptr},
    {FOLDER_PROGRAM_FILES, FALLBACK_REGISTRY, 0, kVersionKey, "ProgramFilesDir"},
    {FOLDER_PROGRAMS, FALLBACK_TEMP, 0, nullptr, nullptr},
    {kNoShellFolder, FALLBACK_QUICK_LAUNCH, 0, nullptr, nullptr},
    {FOLDER_SENDTO, FALLBACK_TEMP, 0, nullptr, nullptr},
    {FOLDER_STARTMENU, FALLBACK_TEMP, 0, nullptr, nullptr},
    {FOLDER_STARTUP, FALLBACK_TEMP, 0, nullptr, nullptr},
    {FOLDER_SYSTEM, FALLBACK_SYSTEM, 0, nullptr, nullptr},
    {kNoShellFolder, FALLBACK_TEMP, 0, nullptr, nullptr},
    {FOLDER_TEMPLATES, FALLBACK_TEMP, 0, nullptr, nullptr},
    {FOLDER_WINDOWS, FALLBACK_WINDOWS, 0, nullptr, nullptr},
};

namespace {

// The one folder buffer of ResolveFolder, taken from the heap on first use: a
// zero-filled static array of this size would be stored in the stub's file.
char* folderBuffer;

void ResolveTemp(char* buffer)
{
    // The result is the number of characters written without the terminator, or the size needed
    // when the buffer is too small. Either a failure or too long a path leaves the text empty.
    const DWORD length = GetTempPathA(kFolderBufferSize - 2, buffer);
    if (length == 0 || length >= kFolderBufferSize - 2) buffer[0] = 0;
    StripTrailingSlash(buffer);
}

// Values are copied as stored: no type check and no expansion. The read
// buffer is zero-padded, so a value without terminator still ends.
void ResolveFromRegistry(char* buffer, const SpecialFolder& folder)
{
    // Stays empty unless the value exists, so a missing key or value gives no path at all.
    buffer[0] = 0;
    unsigned char* const value =
        ReadRegistryValue(HKEY_LOCAL_MACHINE, folder.registryKey, folder.registryValue, nullptr);
    if (!value) return;
    // lstrcpynA stops at the buffer's size, so an overlong value is cut rather than overrunning
    // the buffer.
    lstrcpynA(buffer, reinterpret_cast<const char*>(value), kFolderBufferSize);
    FreeMemory(value);
}

void ResolveQuickLaunch(char* buffer)
{
    // Fills this same buffer, the shared folderBuffer, with the AppData path. AppData falls back
    // to the registry, never back here, so this goes only one level deep.
    ResolveFolder(kFolderAppData);
    const int appDataLength = TextLength(buffer);
    const int suffixLength = TextLength(kQuickLaunchSuffix);
    // Without an AppData folder the suffix alone would name a folder at the
    // root of the current drive.
    if (appDataLength == 0 || appDataLength + suffixLength >= kFolderBufferSize) {
        ResolveTemp(buffer);
        return;
    }
    // Copies the suffix with its terminator: "C:\Data" becomes "C:\Data\Microsoft\Internet
    // Explorer\Quick Launch".
    CopyBytes(buffer + appDataLength, kQuickLaunchSuffix, suffixLength + 1);
    // A Quick Launch folder that does not exist is not used; the temporary folder takes its place.
    if (!PathExists(buffer)) ResolveTemp(buffer);
}

} // namespace

const char* ResolveFolder(int entry)
{
    // Allocated on the first call and reused by every later one.
    if (!folderBuffer) folderBuffer = static_cast<char*>(AllocZeroed(kFolderBufferSize));
    // Without a buffer, every folder resolves to an empty text.
    if (!folderBuffer) return "";
    char* const buffer = folderBuffer;

    // Any index outside the table, negative ones included, is treated as the temporary folder's
    // entry.
    if (entry < 0 || entry >= kFolderCount) entry = kFolderTemp;
    const SpecialFolder& folder = kSpecialFolders[entry];
    // The shell's answer wins when it has one, and GetSpecialFolderPath may create the folder.
    if (folder.shellId != kNoShellFolder && GetSpecialFolderPath(buffer, folder.shellId))
        return buffer;

    buffer[0] = 0;
    switch (folder.fallback) {
    case FALLBACK_REGISTRY:
        ResolveFromRegistry(buffer, folder);
        break;
    case FALLBACK_USER_FOLDER:
        // A per-user folder that the shell also lacks leaves the text empty.
        GetSpecialFolderPath(buffer, folder.userShellId);
        break;
    case FALLBACK_SYSTEM:
        // Both calls return the size they need when the path does not fit, so a result at capacity
        // or above is treated as no path.
        if (GetSystemDirectoryA(buffer, kLongPathCapacity) >= kLongPathCapacity) buffer[0] = 0;
        break;
    case FALLBACK_WINDOWS:
        if (GetWindowsDirectoryA(buffer, kLongPathCapacity) >= kLongPathCapacity) buffer[0] = 0;
        break;
    case FALLBACK_QUICK_LAUNCH:
        ResolveQuickLaunch(buffer);
        break;
    case FALLBACK_TEMP:
        ResolveTemp(buffer);
        break;
    }
    return buffer;
}

bool ResolveAllFolders(StringList* paths)
{
    // Cleared first so that the paths start at the first position. Each Add gets the shared
    // buffer, which the next ResolveFolder overwrites. A failed Add stops the loop with the
    // earlier paths left in place.
    paths->Clear();
    for (int entry = 0; entry < kFolderCount; ++entry) {
        if (paths->Add(ResolveFolder(entry)) < 0) return false;
    }
    return true;
}

bool GetSpecialFolderPath(char* buffer, int shellId)
{
    buffer[0] = 0;
    bool found = false;
    // Prefers the direct path call when it is bound. Otherwise it asks for the folder's item list
    // and turns that into a path, freeing the list when a free function is bound.
    if (shellFunctions.getSpecialFolderPath) {
        found = shellFunctions.getSpecialFolderPath(nullptr, buffer, shellId, TRUE) != FALSE;
    } else if (shellFunctions.getSpecialFolderLocation && shellFunctions.getPathFromIDList) {
        LPITEMIDLIST items = nullptr;
        // Only S_OK with a non-null list counts; S_FALSE or a null list leaves the folder unfound.
        if (shellFunctions.getSpecialFolderLocation(nullptr, shellId, &items) == S_OK && items) {
            found = shellFunctions.getPathFromIDList(items, buffer) != FALSE;
            if (shellFunctions.freeIDList) shellFunctions.freeIDList(items);
        }
    }
    // A failed call may have written part of a path; that text is discarded.
    if (!found) buffer[0] = 0;
    // Some shells end a folder's path with a backslash; folder paths here
    // never do, so that joining always puts exactly one between.
    StripTrailingSlash(buffer);
    return found;
}

bool GetSpecialFolderLocation(HWND owner, int shellId, LPITEMIDLIST* items)
{
    *items = nullptr;
    HRESULT result = E_FAIL;
    // The newer location call is tried first, with no token and no flags. When neither call is
    // bound, the result stays E_FAIL.
    if (shellFunctions.getFolderLocation)
        result = shellFunctions.getFolderLocation(owner, shellId, nullptr, 0, items);
    else if (shellFunctions.getSpecialFolderLocation)
        result = shellFunctions.getSpecialFolderLocation(owner, shellId, items);
    if (result == S_OK) return true;
    *items = nullptr;
    return false;
}

char* ModulePath()
{
    char* const buffer = static_cast<char*>(AllocZeroed(kLongPathCapacity));
    if (!buffer) return nullptr;
    // A full buffer means a cut path, which names some other file.
    const DWORD length = GetModuleFileNameA(nullptr, buffer, kLongPathCapacity);
    // Copies only the path's own length so that the large buffer can be released.
    char* const path = length && length < kLongPathCapacity ? DuplicateText(buffer) : nullptr;
    FreeMemory(buffer);
    return path;
}

char* ModuleFolder()
{
    char* const path = ModulePath();
    if (!path) return nullptr;
    // Cuts at the last backslash: "C:\Setup\setup.exe" becomes "C:\Setup". A path without a
    // backslash is returned whole.
    char* const slash = const_cast<char*>(FindLastChar(path, '\\', -1));
    if (slash) *slash = 0;
    return path;
}

char* TempFolder()
{
    // Asked with no buffer, GetTempPathA returns the size needed including the terminator. The
    // second call returns the length without it, so a length at size or above means the path grew
    // between the calls.
    const DWORD size = GetTempPathA(0, nullptr);
    if (size == 0) return nullptr;
    char* const path = static_cast<char*>(AllocZeroed(size));
    if (!path) return nullptr;
    const DWORD length = GetTempPathA(size, path);
    if (length == 0 || length >= size) {
        FreeMemory(path);
        return nullptr;
    }
    StripTrailingSlash(path);
    return path;
}

bool PathExists(const char* path)
{
    // Two spare characters hold the "\*" that turns a bare drive into a listing: "D:" is searched
    // as "D:\*", which exists when the root holds any entry.
    char* const copy = DuplicateWithRoom(path ? path : "", 2);
    if (!copy) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    StripTrailingSlash(copy);
    const int length = TextLength(copy);
    // A drive root has no entry of its own: list it instead.
    const bool bareDrive = (length == 2 && copy[1] == ':') ||
                           (length == 4 && copy[1] == ':' && copy[2] == '\\' && copy[3] == '.');
    if (bareDrive) CopyBytes(copy + length, "\\*", 3);

    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA(copy, &found);
    // Read before FreeMemory, which may change the thread's last error, and restored afterwards so
    // that callers see the lookup's own code.
    const DWORD error = GetLastError();
    FreeMemory(copy);
    if (search == INVALID_HANDLE_VALUE) {
        SetLastError(error);
        return false;
    }
    FindClose(search);
    return true;
}

bool IsFolderEmpty(const char* folder, bool countFiles, const StringList* except)
{
    char* const base = DuplicateText(folder ? folder : "");
    // Null counts as an empty text. A failed allocation reports the folder as empty, the same as a
    // folder that cannot be listed.
    if (!base) return true;
    StripTrailingSlash(base);
    char* const pattern = Concat(base, "\\*");
    if (!pattern) {
        FreeMemory(base);
        return true;
    }

    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA(pattern, &found);
    FreeMemory(pattern);
    bool empty = true;
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const char* const name = found.cFileName;
            if (CompareText(name, ".") == 0 || CompareText(name, "..") == 0) continue;
            // Without countFiles, only subfolders count.
            if (!countFiles && !(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
            char* const path = except ? JoinFolder(base, name) : nullptr;
            // A counted entry keeps the folder empty only when its full path is found in except.
            // With no except list, any counted entry makes the folder non-empty at once.
            empty = path && except->Find(path, 0, 0) >= 0;
            FreeMemory(path);
        } while (empty && FindNextFileA(search, &found));
        FindClose(search);
    }
    FreeMemory(base);
    return empty;
}

DWORD NearestExistingFolder(const char* path, char** out)
{
    *out = nullptr;
    // One spare character holds the backslash added to a bare drive. "D:\a\b" with neither folder
    // present is cut to "D:\a", then to "D:", whose root exists, giving "D:\".
    char* const copy = DuplicateWithRoom(path ? path : "", 1);
    if (!copy) return ERROR_NOT_ENOUGH_MEMORY;
    while (!PathExists(copy)) {
        DWORD error = GetLastError();
        char* const slash = const_cast<char*>(FindLastChar(copy, '\\', -1));
        if (!slash) {
            FreeMemory(copy);
            // A failed lookup that left no code must still read as a failure.
            if (error == ERROR_SUCCESS) error = ERROR_PATH_NOT_FOUND;
            return error;
        }
        *slash = 0;
    }
    const int length = TextLength(copy);
    // A result ending in a colon is a bare drive, so it gains its backslash.
    if (length > 0 && copy[length - 1] == ':') CopyBytes(copy + length, "\\", 2);
    *out = copy;
    return ERROR_SUCCESS;
}

DWORD CheckAccess(HANDLE token, const char* path, DWORD desiredAccess, bool* granted)
{
    *granted = false;
    PSID owner = nullptr;
    PSID group = nullptr;
    PACL accessList = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD read = GetNamedSecurityInfoA(
        const_cast<char*>(path), SE_FILE_OBJECT,
        OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
        &owner, &group, &accessList, nullptr, &descriptor);
    // A path whose security cannot be read returns that error, and *granted stays false.
    if (read != ERROR_SUCCESS) return read;

    GENERIC_MAPPING mapping;
    mapping.GenericRead = FILE_GENERIC_READ;      // 0x120089
    mapping.GenericWrite = FILE_GENERIC_WRITE;    // 0x120116
    mapping.GenericExecute = FILE_GENERIC_EXECUTE; // 0x1200A0
    mapping.GenericAll = FILE_ALL_ACCESS;         // 0x1F01FF
    // Turns the generic bits in desiredAccess into the file rights of mapping; specific rights
    // such as FILE_ADD_FILE pass unchanged.
    MapGenericMask(&desiredAccess, &mapping);

    DWORD grantedAccess = 0;
    BOOL status = FALSE;
    DWORD result = ERROR_SUCCESS;
    // The first call only learns how long the privilege set must be. It gets
    // a real (if zero-length) set: some systems fault on a null one instead
    // of reporting the length.
    PRIVILEGE_SET probe;
    ZeroBytes(&probe, sizeof probe);
    DWORD privilegesLength = 0;
    if (AccessCheck(descriptor, token, desiredAccess, &mapping, &probe, &privilegesLength,
                    &grantedAccess, &status)) {
        result = ERROR_SUCCESS;
    } else {
        result = GetLastError();
        // Only a too-short privilege set is retried, using the length the first call reported. Any
        // other error is returned as it is.
        if (result == ERROR_INSUFFICIENT_BUFFER) {
            PRIVILEGE_SET* const privileges =
                static_cast<PRIVILEGE_SET*>(AllocZeroed(privilegesLength));
            if (!privileges) {
                result = ERROR_NOT_ENOUGH_MEMORY;
            } else {
                result = AccessCheck(descriptor, token, desiredAccess, &mapping, privileges,
                                     &privilegesLength, &grantedAccess, &status)
                             ? ERROR_SUCCESS
                             : GetLastError();
                FreeMemory(privileges);
            }
        }
    }
    // owner, group and accessList point into this descriptor, so freeing it releases them all.
    LocalFree(descriptor);
    *granted = result == ERROR_SUCCESS && status != FALSE;
    return result;
}

bool GetFileVersion(const char* path, FileVersion* version, bool executablesOnly)
{
    version->high = 0;
    version->low = 0;
    if (executablesOnly) {
        DWORD binaryType = 0;
        // GetBinaryTypeA fails for a file that is not an executable. The next check refuses 16-bit
        // and DOS executables.
        if (!GetBinaryTypeA(path, &binaryType)) return false;
        if (binaryType != SCS_32BIT_BINARY && binaryType != SCS_64BIT_BINARY) return false;
    }
    const VersionFunctions& versionLibrary = VersionLibrary();
    // Without a bound version library, no version is read.
    if (!versionLibrary.getFileVersionInfoSize) return false;
    DWORD ignored = 0;
    const DWORD size = versionLibrary.getFileVersionInfoSize(path, &ignored);
    // A size of zero means the file has no version resource or cannot be read.
    if (size == 0) return false;
    // One zeroed byte beyond what GetFileVersionInfoSize asked for.
    void* const block = AllocZeroed(size + 1);
    if (!block) return false;

    bool found = false;
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedLength = 0;
    char root[] = "\\";
    // The root block "\" holds the fixed version. It counts only when it is long enough for
    // VS_FIXEDFILEINFO and carries that structure's signature.
    if (versionLibrary.getFileVersionInfo(path, 0, size, block) &&
        versionLibrary.verQueryValue(block, root, reinterpret_cast<void**>(&fixed), &fixedLength) &&
        fixed &&
        fixedLength >= sizeof(VS_FIXEDFILEINFO) && fixed->dwSignature == 0xFEEF04BD) {
        version->high = fixed->dwFileVersionMS;
        version->low = fixed->dwFileVersionLS;
        found = true;
    }
    FreeMemory(block);
    return found;
}
