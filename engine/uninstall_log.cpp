// The uninstall log writer, its duplicate index and the field encoding.
#include "engine/uninstall_log.h"

#include "support/runtime.h"
#include "support/strings.h"

namespace {

// A power of two, and doubling keeps it one, so hash & (slotCount - 1) always picks a valid slot.
constexpr unsigned kFirstSlotCount = 256;

// Each byte goes through caseFold before mixing, so lines that differ only in case hash alike, as
// SameLine requires.
unsigned HashLine(const UninstallLog& log, const char* line)
{
    unsigned hash = 2166136261u; // FNV-1a over the folded bytes
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(line); *p; ++p) {
        hash ^= log.caseFold[*p];
        hash *= 16777619u;
    }
    return hash;
}

// Compares folded bytes and ends at a's terminator once b's folded byte matched it.
bool SameLine(const UninstallLog& log, const char* a, const char* b)
{
    const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
    for (;; ++x, ++y) {
        if (log.caseFold[*x] != log.caseFold[*y]) return false;
        if (!*x) return true;
    }
}

// Puts line number (index + 1) into a table that has room for it.
void PlaceSlot(LogLineSlot* slots, unsigned slotCount, unsigned hash, unsigned line)
{
    // Linear probing with wraparound; it ends because ReserveSlot keeps the table at most half
    // full.
    unsigned at = hash & (slotCount - 1);
    while (slots[at].line != 0) at = (at + 1) & (slotCount - 1);
    slots[at].hash = hash;
    slots[at].line = line;
}

// Keeps the table at most half full. False when it cannot grow.
bool ReserveSlot(UninstallLog* log)
{
    // Example: at 256 slots with 127 indexed, 128 * 2 = 256 still fits; at 128 indexed, 258 > 256,
    // so the table grows to 512.
    if (log->slotCount != 0 && (log->indexed + 1) * 2 <= log->slotCount) return true;
    const unsigned grown = log->slotCount ? log->slotCount * 2 : kFirstSlotCount;
    // grown == 0 catches a doubled count that overflowed; the cap keeps the byte count in unsigned
    // range.
    if (grown == 0 || grown > 0x0FFFFFFFu) return false;
    LogLineSlot* const slots =
        static_cast<LogLineSlot*>(AllocZeroed(grown * static_cast<unsigned>(sizeof(LogLineSlot))));
    if (!slots) return false;
    // Entries are re-placed by their stored hash, so no line text is hashed again; the new mask
    // moves them.
    for (unsigned i = 0; i < log->slotCount; ++i)
        if (log->slots[i].line != 0) PlaceSlot(slots, grown, log->slots[i].hash, log->slots[i].line);
    FreeMemory(log->slots);
    log->slots = slots;
    log->slotCount = grown;
    return true;
}

bool IsIndexed(const UninstallLog& log, const char* line, unsigned hash)
{
    if (log.slotCount == 0) return false;
    // Probing stops at the first empty slot; a match needs an equal stored hash and then equal
    // folded text.
    for (unsigned at = hash & (log.slotCount - 1); log.slots[at].line != 0;
         at = (at + 1) & (log.slotCount - 1)) {
        const LogLineSlot& slot = log.slots[at];
        // slot.line is index + 1, so subtracting 1 gives the list index; header lines never enter
        // the table, so entries never match them.
        if (slot.hash == hash && SameLine(log, log.lines.Get(static_cast<int>(slot.line - 1)), line))
            return true;
    }
    return false;
}

void Journal(const UninstallLog& log, const char* line)
{
    // With no write function, lines stay in memory only.
    if (log.journal.write)
        log.journal.write(log.journal.context, line, static_cast<unsigned>(TextLength(line)));
}

// Records a built line (with its line feed) unless an equal entry exists.
bool RecordLine(UninstallLog* log, const char* line, bool journalNow)
{
    const unsigned hash = HashLine(*log, line);
    // The duplicate check comes first, so an existing line neither grows the table nor reaches the
    // journal.
    if (IsIndexed(*log, line, hash)) return false;
    // Reserving before Add means a refused growth leaves the list unchanged.
    if (!ReserveSlot(log)) return false;
    const int index = log->lines.Add(line);
    if (index < 0) return false;
    // Stored as index + 1 because 0 marks an empty slot.
    PlaceSlot(log->slots, log->slotCount, hash, static_cast<unsigned>(index) + 1);
    ++log->indexed;
    if (journalNow) Journal(*log, line);
    return true;
}

// Writes text into out with every ',' encoded; returns the end.
char* PutField(char* out, const char* text)
{
    // A null text writes nothing.
    for (const char* p = text; p && *p; ++p) *out++ = *p == ',' ? kLogFieldComma : *p;
    return out;
}

constexpr unsigned kLineRoom = 600; // most lines are built on the stack

// The line: kind, then ",field" for each field (encoded), then "\n"; in
// room when it fits there, else in a new block (the caller frees it when it
// is not room). Null when the heap refuses.
char* BuildLine(char kind, const char* const* fields, int count, char* room)
{
    // 3 covers the kind letter, '\n' and '\0'; each field adds its length and its comma. Example:
    // 'h' with "C:\a.lnk" (8 characters) needs 3 + 9 = 12 bytes.
    unsigned size = 3;
    for (int i = 0; i < count; ++i) size += static_cast<unsigned>(TextLength(fields[i])) + 1;
    // Lines longer than kLineRoom go on the heap; the caller tells them apart by comparing with
    // room.
    char* const line = size <= kLineRoom ? room : static_cast<char*>(AllocFixed(size));
    if (!line) return nullptr;
    char* out = line;
    *out++ = kind;
    for (int i = 0; i < count; ++i) {
        *out++ = ',';
        out = PutField(out, fields[i]);
    }
    *out++ = '\n';
    *out = '\0';
    return line;
}

// Appends text; for the settings line, which has a known upper size.
char* PutText(char* out, const char* text)
{
    // Writes no terminator; the zeroed block in FormatSettingsLine supplies it.
    const int length = TextLength(text);
    CopyBytes(out, text, length);
    return out + length;
}

char* PutHex(char* out, unsigned value)
{
    static const char kDigits[] = "0123456789ABCDEF";
    *out++ = '0';
    *out++ = 'x';
    // Leading zero digits are skipped but shift stops at 0, so 0 gives "0x0" and 0x00FF8000 gives
    // "0xFF8000".
    int shift = 28;
    while (shift > 0 && ((value >> shift) & 0xF) == 0) shift -= 4;
    for (; shift >= 0; shift -= 4) *out++ = kDigits[(value >> shift) & 0xF];
    return out;
}

void AppendHeaderLine(UninstallLog* log, const char* text)
{
    // Header lines bypass the index and the duplicate check.
    char* const line = Concat(text, "\n");
    if (!line) return;
    if (log->lines.Add(line) >= 0) Journal(*log, line);
    FreeMemory(line);
}

} // namespace

bool CreateUninstallLog(UninstallLog* log, const StringList* specialFolders)
{
    // Leaves slots null, slotCount 0, journal.write and recorded null until the caller sets them.
    ZeroBytes(log, static_cast<int>(sizeof(*log)));
    for (int c = 0; c < 256; ++c)
        log->caseFold[c] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    log->specialFolders = specialFolders;
    return log->lines.Create(64);
}

void DestroyUninstallLog(UninstallLog* log)
{
    log->lines.Destroy();
    FreeMemory(log->slots);
    log->slots = nullptr;
    log->slotCount = 0;
    log->indexed = 0;
}

char* FormatSettingsLine(const LogSettings& settings)
{
    char* const title = EncodeLogField(settings.titleFontFace);
    char* const dialog = EncodeLogField(settings.dialogFontFace);
    // Seven fixed fields need at most 10 characters each, plus the commas.
    const unsigned size =
        96 + static_cast<unsigned>(TextLength(title)) + static_cast<unsigned>(TextLength(dialog));
    // If either face failed to encode, the result is null, and both are still freed below.
    char* const line = title && dialog ? static_cast<char*>(AllocZeroed(size)) : nullptr;
    if (line) {
        char* out = line;
        *out++ = settings.dialogSetOffset != 0 ? '1' : '0';
        *out++ = ',';
        out = PutHex(out, settings.accentColor);
        out = PutText(out, ",0x0,");
        out = PutHex(out, settings.wizardBackColor);
        out = PutText(out, ",0x0,");
        out = PutText(out, title);
        out = PutText(out, ",0x0,");
        out = PutText(out, dialog);
        PutText(out, ",0x0");
    }
    FreeMemory(title);
    FreeMemory(dialog);
    return line;
}

void WriteLogHeader(UninstallLog* log, const char* productTitle, const char* productName,
                    const LogSettings& settings)
{
    AppendHeaderLine(log, kLogMarker);
    AppendHeaderLine(log, productTitle ? productTitle : "");
    AppendHeaderLine(log, productName ? productName : "");
    char* const line = FormatSettingsLine(settings);
    // An empty line still stands in for a missing settings line, so the header keeps four lines.
    AppendHeaderLine(log, line ? line : "");
    FreeMemory(line);
}

bool RecordLogEntry(UninstallLog* log, char kind, const char* text, bool journalNow,
                    bool specialFolderCheck)
{
    if (specialFolderCheck && IsSpecialFolder(*log, text)) return false;
    const char* const fields[] = {text};
    // A null text gives count 0, so the line is the kind letter alone, as "h\n".
    return RecordLogFields(log, kind, fields, text ? 1 : 0, journalNow);
}

bool RecordLogFields(UninstallLog* log, char kind, const char* const* fields, int count,
                     bool journalNow)
{
    char room[kLineRoom];
    char* const line = BuildLine(kind, fields, count, room);
    if (!line) return false;
    const bool recorded = RecordLine(log, line, journalNow);
    // Only a heap-built line is freed; room is on this stack.
    if (line != room) FreeMemory(line);
    // The callback hears only of newly recorded lines and gets the fields unencoded.
    if (recorded && log->recorded) log->recorded(kind, fields, count);
    return recorded;
}

bool RecordFolderEntry(UninstallLog* log, const char* folder, bool created, bool specialFolderCheck)
{
    if (specialFolderCheck && IsSpecialFolder(*log, folder)) return false;
    const char* const fields[] = {folder, "1"};
    // count chooses whether "1" is included; the two forms are different lines, so one folder can
    // be recorded both ways.
    return RecordLogFields(log, 'a', fields, created ? 1 : 2, created);
}

bool IsSpecialFolder(const UninstallLog& log, const char* text)
{
    if (!log.specialFolders || !text) return false;
    for (int i = 0; i < log.specialFolders->Count(); ++i) {
        const char* const folder = log.specialFolders->Get(i);
        // Empty entries in the special folder list are ignored.
        if (folder && *folder && SameLine(log, folder, text)) return true;
    }
    return false;
}

char* EncodeLogField(const char* text)
{
    char* const copy = DuplicateText(text);
    // Encoding replaces byte for byte, so the copy's length fits and it is overwritten in place.
    if (copy) *PutField(copy, text) = '\0';
    return copy;
}

void DecodeLogField(char* field)
{
    for (char* p = field; p && *p; ++p)
        if (*p == kLogFieldComma) *p = ',';
}

void SplitLogEntry(const char* text)
{
    SplitFields(text, false);
    // Splitting first at the real commas keeps encoded commas inside their fields until they are
    // decoded.
    for (int i = 0; i < fieldList.Count(); ++i) DecodeLogField(fieldList.items[i]);
}
