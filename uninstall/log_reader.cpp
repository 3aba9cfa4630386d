// Reading an uninstall log (see log_reader.h).
#include "uninstall/log_reader.h"

#include "engine/registry_data.h"
#include "engine/uninstall_log.h"
#include "support/runtime.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Byte for byte: the marker is compared exactly, never by a locale's rules.
bool SameBytes(const char* a, const char* b)
{
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

// Whether the first count characters of a and b are equal without regard to case.
bool SamePrefixNoCase(const char* a, const char* b, int count)
{
    // Each prefix is copied on its own, so the comparison sees only count bytes. A refused
    // allocation counts as different, because same needs both copies.
    char* const x = DuplicateBytes(a, count);
    char* const y = DuplicateBytes(b, count);
    const bool same = x && y && CompareTextNoCase(x, y) == 0;
    FreeMemory(x);
    FreeMemory(y);
    return same;
}

// Cuts text at every comma into kFieldCount fields (missing ones ""), each decoded.
void SplitInPlace(char* text, const char** fields)
{
    // Every one of the kFieldCount slots is filled. For example, "a,b" gives "a" and "b", and each
    // later field points at "".
    for (int k = 0; k < kFieldCount; ++k) {
        fields[k] = text ? text : "";
        if (!text) continue;
        char* const comma = const_cast<char*>(FindChar(text, ',', -1));
        if (comma) *comma = 0;
        // The field is decoded only after its comma is cut, so decoding sees just this field's
        // characters.
        DecodeLogField(text);
        text = comma ? comma + 1 : nullptr;
    }
}

// Trailing backslashes are not counted, so "C:\\" measures like "C:", and "\\" alone gives 0.
int TrimmedLength(const char* path)
{
    int length = TextLength(path);
    while (length > 0 && path[length - 1] == '\\') --length;
    return length;
}

// "C:", "\\server\share" and paths with a "." or ".." component, which may
// stand for anything above them.
bool IsRootOrRelative(const char* path, int length)
{
    // A drive root lands here once it is trimmed, as "C:\\" becomes length 2.
    if (length == 2 && path[1] == ':') return true;
    for (int i = 0; i < length; ++i) {
        // One or two dots count only as a whole component. In "C:\\a\\..\\b", at i=4 dots is 2 and
        // path[7] is a backslash, so the path is relative. "\\.git" does not match.
        if (path[i] != '\\' || path[i + 1] != '.') continue;
        const int dots = path[i + 2] == '.' ? 2 : 1;
        if (i + 1 + dots == length || path[i + 1 + dots] == '\\') return true;
    }
    // A UNC path stays protected until a backslash follows its share name. "\\\\srv\\share" is a
    // root, and "\\\\srv\\share\\x" is not.
    if (path[0] != '\\' || path[1] != '\\') return false;
    const char* const serverEnd = FindChar(path + 2, '\\', length - 2);
    if (!serverEnd) return true;
    const int rest = length - static_cast<int>(serverEnd + 1 - path);
    return !FindChar(serverEnd + 1, '\\', rest);
}

} // namespace

char* FindLogArgument(const char* commandLine)
{
    const char* start = commandLine ? commandLine : "";
    const char* const firstQuote = FindChar(start, '"', -1);
    const char* const secondQuote = firstQuote ? FindChar(firstQuote + 1, '"', -1) : nullptr;
    if (secondQuote) start = secondQuote + 1;
    while (IsBlank(*start)) ++start;
    int length = TextLength(start);
    while (length > 0 && IsBlank(start[length - 1])) --length;
    // At least one character must come before ".log", so ".log" alone names no log.
    if (length <= 4) return nullptr;

    char ending[5];
    // The last four characters are compared without regard to case, so "X.LOG" is accepted.
    CopyBytes(ending, start + length - 4, 4);
    ending[4] = 0;
    if (CompareTextNoCase(ending, ".log") != 0) return nullptr;
    return DuplicateBytes(start, length);
}

bool ReadLogHeader(char* text, LogHeader* header)
{
    char* lines[kLogHeaderLines];
    char* at = text;
    for (int i = 0; i < kLogHeaderLines; ++i) {
        char* const feed = const_cast<char*>(FindChar(at, '\n', -1));
        if (!feed) return false;
        *feed = 0;
        lines[i] = at;
        at = feed + 1;
        if (i == 0 && !SameBytes(lines[0], kLogMarker)) return false;
    }
    header->productTitle = lines[1];
    header->productName = lines[2];
    header->settings = lines[3];
    // All header strings point into text, so text must outlive the header.
    header->body = at;
    return true;
}

void ReadLogAppearance(char* settings, LogAppearance* appearance)
{
    const char* fields[kFieldCount];
    SplitInPlace(settings, fields);
    // Only the first character of field 0 decides; an empty field gives 20.
    appearance->dialogSetOffset = fields[0][0] == '0' ? 0 : 20;
    appearance->accentColor = static_cast<unsigned>(ParseNumber(fields[1]));
    appearance->wizardBackColor = static_cast<unsigned>(ParseNumber(fields[3]));
    appearance->titleFontFace = fields[5];
    appearance->dialogFontFace = fields[7];
    appearance->pageTextColor = static_cast<unsigned>(ParseNumber(fields[8]));
}

void ReadLogEntry(char* line, LogEntry* entry)
{
    entry->kind = line[0];
    // The second character is skipped. A line of one character gets only empty fields.
    SplitInPlace(line[0] && line[1] ? line + 2 : nullptr, entry->fields);
}

int RegistryEntryRoot(const LogEntry& entry)
{
    const char* const key = entry.fields[1];
    // At most one leading backslash is skipped before the key is tested. A key of "" or "\\"
    // therefore gives -1 without looking up the root.
    return key[key[0] == '\\' ? 1 : 0] ? RootIndexOfField(entry.fields[0]) : -1;
}

UndoResult UndoLog(char* body, const UndoHost& host)
{
    int count = 0;
    int last = -1;
    // This first pass counts the entries and finds the line feed that ends the last one.
    for (int i = 0; body[i]; ++i) {
        if (body[i] != '\n') continue;
        ++count;
        last = i;
    }
    if (count == 0) return UNDO_EMPTY;

    int done = 0;
    // For "a\nb\n", count is 2 and last is 3. The first round cuts at 3, scans back to start 2 and
    // reads "b", then sets at to 1. The second round reads "a", and at becomes -1.
    for (int at = last; at >= 0; ++done) {
        if (!host.beforeEntry(host.context, done, count)) return UNDO_STOPPED;
        body[at] = 0;
        int start = at;
        while (start > 0 && body[start - 1] != '\n') --start;
        LogEntry entry;
        ReadLogEntry(body + start, &entry);
        host.undoEntry(host.context, entry);
        at = start - 1;
    }
    return UNDO_FINISHED;
}

bool IsProtectedFolder(const char* path, const StringList* specialFolders)
{
    if (!path) return true;
    const int length = TrimmedLength(path);
    if (length == 0 || IsRootOrRelative(path, length)) return true;
    for (int i = 0; specialFolders && i < specialFolders->Count(); ++i) {
        const char* const special = specialFolders->Get(i);
        const int specialLength = TrimmedLength(special);
        // Only a special folder at least as long as the path can equal the path or lie below it.
        if (specialLength == 0 || specialLength < length) continue;
        // Equal to the special folder, or one of the folders above it.
        if (specialLength > length && special[length] != '\\') continue;
        // For path "C:\\Users" and special "C:\\Users\\Me", special[8] is a backslash and the
        // prefixes match, so the path is protected. "C:\\Use" fails because special[6] is 'r'.
        if (SamePrefixNoCase(path, special, length)) return true;
    }
    return false;
}
