// Path syntax shared by the wizard, the engine and the uninstaller.
#include "support/paths.h"

#include "support/runtime.h"
#include "support/strings.h"

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool HasDoubledBackslash(const char* text) { return FindText(text, "\\\\", -1) != nullptr; }

// "\\server\share...": a server name ended by a backslash, then the first
// character of a share name (plain ASCII).
bool IsValidNetworkPath(const char* path)
{
    // Starting one past the first backslash still catches a third one: "\\\srv" becomes "\\srv"
    // here, which holds a doubled backslash and is rejected.
    if (HasDoubledBackslash(path + 1)) return false;
    // The search skips the leading pair, so the first backslash found ends the server name;
    // "\\server" alone has none and fails.
    const char* serverEnd = FindChar(path + 2, '\\', -1);
    if (!serverEnd) return false;
    const unsigned char shareStart = static_cast<unsigned char>(serverEnd[1]);
    // A zero here means the path ends right after the server's backslash, as in "\\server\".
    return shareStart != 0 && shareStart < 0x80;
}

} // namespace

bool IsValidPath(const char* path)
{
    if (!path || !path[0]) return false;
    for (const char* c = path; *c; ++c) {
        if (*c == '?' || *c == '*' || *c == '/' || *c == '<' || *c == '>' || *c == '|')
            return false;
    }
    const int length = TextLength(path);
    // A ':' is allowed only as the drive's colon.
    if (length > 2 && FindChar(path + 2, ':', -1)) return false;

    if (path[0] == '\\' && path[1] == '\\') return IsValidNetworkPath(path);

    if (HasDoubledBackslash(path)) return false;
    // "C:" and "C:\x" pass; "C:x" and "CD:" fail.
    return IsAsciiLetter(path[0]) && path[1] == ':' && (path[2] == 0 || path[2] == '\\');
}

char* JoinFolder(const char* folder, const char* name)
{
    if (!folder) folder = "";
    if (!name) name = "";
    // The folder is ignored entirely in this case.
    if (FindChar(name, ':', -1)) return DuplicateText(name);

    int folderLength = TextLength(folder);
    // Only one separator is trimmed on each side, and only a backslash is trimmed from name:
    // "C:\dir\" with "\a" gives "C:\dir\a".
    if (folderLength > 0 && IsSeparator(folder[folderLength - 1])) --folderLength;
    if (name[0] == '\\') ++name;
    const int nameLength = TextLength(name);

    // For "C:\dir" (6) and "a" (1) the total is 8, allocated as 9 so the zeroed last byte
    // terminates the text.
    const int total = folderLength + (nameLength ? 1 + nameLength : 0);
    char* const result = static_cast<char*>(AllocZeroed(static_cast<unsigned>(total) + 1));
    if (!result) return nullptr;
    CopyBytes(result, folder, folderLength);
    if (nameLength) {
        result[folderLength] = '\\';
        CopyBytes(result + folderLength + 1, name, nameLength);
    }
    return result;
}

const char* FileNamePart(const char* path)
{
    if (!path) return nullptr;
    const char* const slash = FindLastChar(path, '\\', -1);
    return slash ? slash + 1 : path;
}

char* ParentFolder(const char* path)
{
    if (!path) return nullptr;
    const char* const slash = FindLastChar(path, '\\', -1);
    // "C:\f" gives "C:", with no trailing backslash.
    if (slash) return DuplicateBytes(path, static_cast<int>(slash - path));
    if (path[0] && path[1] == ':') return DuplicateText(path);
    return nullptr;
}

void StripTrailingSlash(char* path)
{
    if (!path) return;
    const int length = TextLength(path);
    // Only one separator goes: "C:\\" becomes "C:\".
    if (length > 0 && IsSeparator(path[length - 1])) path[length - 1] = 0;
}
