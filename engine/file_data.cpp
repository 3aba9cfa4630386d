// Walking the file-data area and writing an entry's data in pieces.
#include "engine/file_data.h"

#include <zlib.h>

#include "support/paths.h"
#include "support/runtime.h"
#include "support/strings.h"

namespace {

constexpr unsigned kGroupFixedSize = 20;  // end, mode, basis, shared, reserved
constexpr unsigned kEntryLevelFlags = 5;  // level (4) and flags (1)
constexpr unsigned kFileFieldsSize = 48;  // attributes .. data length
// Output piece: large enough that writing costs few calls, small enough that
// a file of any size installs in bounded memory.
constexpr unsigned kPieceSize = 256 * 1024;
// No name or folder text of a package is longer: Windows paths are far shorter.
constexpr unsigned kLongestText = 4096;

unsigned long long ReadLe64(const unsigned char* p)
{
    return static_cast<unsigned long long>(ReadLe32(p)) |
           static_cast<unsigned long long>(ReadLe32(p + 4)) << 32;
}

unsigned Smaller(unsigned a, unsigned b) { return a < b ? a : b; }

// Up to count bytes at offset, as many as the window holds from there; the
// window is refilled from offset when it holds none. *got is at least 1
// when count is. Null when the read fails.
const unsigned char* PackageSpan(PackageReader* reader, unsigned offset, unsigned count, unsigned* got)
{
    if (offset >= reader->start && offset - reader->start < reader->length) {
        *got = Smaller(count, reader->length - (offset - reader->start));
        return reader->window + (offset - reader->start);
    }
    *got = Smaller(count, reader->capacity);
    return PackageBytes(reader, offset, *got);
}

// Offset of the NUL that ends the text at offset, or limit when none lies
// before it within kLongestText bytes (or the read fails).
unsigned TextEnd(PackageReader* reader, unsigned offset, unsigned limit)
{
    const unsigned most = Smaller(Smaller(limit - offset, reader->capacity), kLongestText);
    const unsigned char* const text = PackageBytes(reader, offset, most);
    for (unsigned i = 0; text && i < most; ++i)
        if (text[i] == 0) return offset + i;
    return limit;
}

// Area-relative, so it fits 32 bits like every offset of the area.
unsigned DataPosition(const FileDataArea& area, const FileEntryRecord& entry)
{
    return entry.dataOffset - area.begin;
}

unsigned WriteStored(const FileDataArea& area, const FileEntryRecord& entry,
                     const OutputSink& out, ProgressMeter* progress)
{
    const unsigned base = DataPosition(area, entry);
    unsigned done = 0;
    while (done < entry.dataPresent) {
        unsigned piece = 0;
        const unsigned char* const bytes =
            PackageSpan(area.reader, entry.dataOffset + done,
                        Smaller(entry.dataPresent - done, kPieceSize), &piece);
        if (!bytes) return kEntryReadFailed;
        const unsigned error = out.write(out.context, bytes, piece);
        if (error != 0) return error;
        done += piece;
        if (progress) ShowProgress(progress, base + done);
    }
    return entry.dataPresent == entry.dataLength ? 0 : kEntryDataInvalid;
}

// The stream's input is read through the window a span at a time. Before
// the declared size every call must make progress until the input is gone;
// after it, what follows in the stream must vouch for the bytes written: a
// stream that goes on giving bytes is not the file, and its own check
// (Adler-32) failing while all of its data lay inside the group proves the
// bytes wrong. A stream that ends there, or whose input runs out before its
// check, is taken.
unsigned WriteInflated(const FileDataArea& area, const FileEntryRecord& entry,
                       const OutputSink& out, ProgressMeter* progress)
{
    if (entry.size == 0) return 0;
    const unsigned capacity = Smaller(entry.size, kPieceSize);
    unsigned char* const piece = static_cast<unsigned char*>(AllocFixed(capacity));
    if (!piece) return kEntryNoMemory;
    z_stream stream = {};
    UseProgramHeap(&stream);
    if (inflateInit(&stream) != Z_OK) {
        FreeMemory(piece);
        return kEntryNoMemory;
    }

    const unsigned base = DataPosition(area, entry);
    const bool dataCut = entry.dataPresent < entry.dataLength;
    unsigned given = 0;    // input bytes handed to the stream
    unsigned produced = 0;
    unsigned result = 0;
    for (;;) {
        if (stream.avail_in == 0 && given < entry.dataPresent) {
            unsigned got = 0;
            const unsigned char* const input =
                PackageSpan(area.reader, entry.dataOffset + given, entry.dataPresent - given, &got);
            if (!input) {
                result = kEntryReadFailed;
                break;
            }
            stream.next_in = const_cast<unsigned char*>(input);
            stream.avail_in = got;
            given += got;
        }
        const bool inputLeft = stream.avail_in != 0 || given < entry.dataPresent;
        // Never more than the declared size; once it is reached, room for one
        // byte shows whether the stream goes on.
        unsigned char spare;
        const bool complete = produced == entry.size;
        const unsigned wanted = complete ? 1 : Smaller(entry.size - produced, capacity);
        stream.next_out = complete ? &spare : piece;
        stream.avail_out = wanted;
        const int status = inflate(&stream, Z_NO_FLUSH);
        const unsigned got = wanted - stream.avail_out;
        if (complete) {
            if (got != 0 || (status == Z_DATA_ERROR && !dataCut)) result = kEntryDataInvalid;
            if (got != 0 || status != Z_OK || !inputLeft) break;
            continue;
        }
        if (got != 0) {
            result = out.write(out.context, piece, got);
            if (result != 0) break;
            produced += got;
        }
        if (progress) ShowProgress(progress, base + (given - stream.avail_in));
        if (produced == entry.size) continue;
        // Anything but progress with more to come means the stream gave out
        // (ended, ran out of input, or failed) before the declared size.
        if ((status != Z_OK && status != Z_BUF_ERROR) || (got == 0 && !inputLeft)) {
            result = status == Z_MEM_ERROR ? kEntryNoMemory : kEntryDataInvalid;
            break;
        }
    }
    inflateEnd(&stream);
    FreeMemory(piece);
    return result;
}

} // namespace

bool OpenPackageReader(PackageReader* reader, const PackageSource& file,
                       unsigned long long fileSize, unsigned long long packageStart,
                       unsigned capacity)
{
    ZeroBytes(reader, static_cast<int>(sizeof(*reader)));
    reader->file = file;
    reader->fileSize = fileSize;
    reader->packageStart = packageStart;
    const unsigned long long size = packageStart < fileSize ? fileSize - packageStart : 0;
    reader->packageSize = size > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<unsigned>(size);
    reader->capacity = capacity ? capacity : kPackageWindow;
    reader->nextRead = ~0ull;
    reader->window = static_cast<unsigned char*>(AllocFixed(reader->capacity));
    return reader->window != nullptr;
}

void ClosePackageReader(PackageReader* reader)
{
    FreeMemory(reader->window);
    reader->window = nullptr;
    reader->length = 0;
}

const unsigned char* PackageBytes(PackageReader* reader, unsigned offset, unsigned count)
{
    if (offset > reader->packageSize || count > reader->packageSize - offset || count > reader->capacity)
        return nullptr;
    const unsigned held = offset >= reader->start && offset - reader->start < reader->length
                              ? reader->length - (offset - reader->start) : 0;
    if (count <= held) return reader->window + (offset - reader->start);
    // What the window holds from offset on moves to its front; the rest of
    // the window is filled from the file behind it.
    if (held) MoveBytes(reader->window, reader->window + (offset - reader->start), static_cast<int>(held));
    reader->start = offset;
    reader->length = held;
    const unsigned from = offset + held;
    const unsigned wanted = Smaller(reader->capacity - held, reader->packageSize - from);
    const unsigned long long position = reader->packageStart + from;
    unsigned done = 0;
    // Reads go on where the last one ended, without a seek.
    const bool read = (position == reader->nextRead || reader->file.seek(reader->file.context, position)) &&
                      reader->file.read(reader->file.context, reader->window + held, wanted, &done);
    if (!read || done != wanted) {
        reader->readFailed = true;
        reader->length = 0;
        reader->nextRead = ~0ull;
        return nullptr;
    }
    reader->length += wanted;
    reader->nextRead = position + wanted;
    return reader->window;
}

bool OpenFileDataArea(PackageReader* reader, const PackageHeader& header, FileDataArea* area)
{
    if (!reader->window || reader->packageStart < kDosHeaderSize ||
        reader->packageStart >= reader->fileSize)
        return false;
    if (header.fileDataOffset < kPackageHeaderSize || header.fileDataOffset > header.scriptOffset ||
        header.scriptOffset > reader->fileSize - reader->packageStart)
        return false;
    area->reader = reader;
    area->begin = header.fileDataOffset;
    area->end = header.scriptOffset;
    return true;
}

bool ReadFileGroup(const FileDataArea& area, unsigned offset, FileGroupRecord* group)
{
    if (offset < area.begin || offset >= area.end || area.end - offset <= kGroupFixedSize)
        return false;
    const unsigned char* const record = PackageBytes(area.reader, offset, kGroupFixedSize);
    if (!record) return false;
    const unsigned end = ReadLe32(record);
    if (end <= offset + kGroupFixedSize || end > area.end) return false;
    group->offset = offset;
    group->end = end;
    group->overwriteMode = ReadLe32(record + 4);
    group->comparisonBasis = ReadLe32(record + 8);
    group->shared = ReadLe32(record + 12) != 0;
    const unsigned folderStart = offset + kGroupFixedSize;
    const unsigned folderEnd = TextEnd(area.reader, folderStart, end);
    if (folderEnd >= end) return false;
    const unsigned char* const folder = PackageBytes(area.reader, folderStart, folderEnd + 1 - folderStart);
    if (!folder) return false;
    group->baseFolder = reinterpret_cast<const char*>(folder);
    group->firstEntry = folderEnd + 1;
    return true;
}

bool ReadFileEntry(const FileDataArea& area, const FileGroupRecord& group, unsigned offset,
                   FileEntryRecord* entry)
{
    if (offset < group.firstEntry || offset >= group.end) return false;
    const unsigned nameEnd = TextEnd(area.reader, offset, group.end);
    if (nameEnd >= group.end || group.end - (nameEnd + 1) < kEntryLevelFlags) return false;
    ZeroBytes(entry, static_cast<int>(sizeof(*entry)));
    const unsigned fields = nameEnd + 1 + kEntryLevelFlags;
    // The name and every field after it in one piece of the window.
    const unsigned wanted = Smaller(group.end - offset, fields + kFileFieldsSize - offset);
    const unsigned char* const record = PackageBytes(area.reader, offset, wanted);
    if (!record) return false;
    const unsigned char* p = record + (nameEnd + 1 - offset);
    entry->offset = offset;
    entry->name = reinterpret_cast<const char*>(record);
    entry->level = static_cast<int>(ReadLe32(p));
    entry->flags = p[4];
    entry->next = fields;
    if (!entry->IsFile()) return true;

    if (group.end - fields < kFileFieldsSize) return false;
    p = record + (fields - offset);
    entry->attributes = ReadLe32(p);
    entry->creationTime = ReadLe64(p + 4);
    entry->accessTime = ReadLe64(p + 12);
    entry->writeTime = ReadLe64(p + 20);
    entry->size = ReadLe32(p + 32);
    entry->versionHigh = ReadLe32(p + 36);
    entry->versionLow = ReadLe32(p + 40);
    entry->dataLength = ReadLe32(p + 44);
    const unsigned dataStart = fields + kFileFieldsSize;
    const unsigned room = group.end - dataStart;
    entry->dataOffset = dataStart;
    entry->dataPresent = entry->dataLength < room ? entry->dataLength : room;
    entry->next = dataStart + entry->dataPresent;
    return true;
}

WalkResult WalkFileData(const FileDataArea& area, const FileDataVisitor& visitor)
{
    unsigned position = area.begin;
    while (position < area.end) {
        FileGroupRecord group;
        if (!ReadFileGroup(area, position, &group))
            return area.reader->readFailed ? WALK_READ_FAILED : WALK_DAMAGED;
        if (!visitor.onGroup(visitor.context, group)) return WALK_STOPPED;
        unsigned at = group.firstEntry;
        while (at < group.end) {
            FileEntryRecord entry;
            if (!ReadFileEntry(area, group, at, &entry))
                return area.reader->readFailed ? WALK_READ_FAILED : WALK_DAMAGED;
            if (!visitor.onEntry(visitor.context, group, entry)) return WALK_STOPPED;
            at = entry.next;
        }
        position = group.end;
    }
    return WALK_FINISHED;
}

bool IsPlainEntryName(const char* name)
{
    if (!name || !*name) return false;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) return false;
    for (const char* p = name; *p; ++p)
        if (*p == '\\' || *p == '/' || *p == ':') return false;
    return true;
}

bool StartFolderStack(StringList* stack, const char* baseFolder)
{
    if (!stack->Create(8)) return false;
    stack->Clear();
    if (stack->Set(0, baseFolder) != 1) return false;
    StripTrailingSlash(stack->items[0]);
    return true;
}

bool IsKnownLevel(const StringList& stack, int level)
{
    return level >= 0 && level < stack.Count();
}

char* FolderStackPath(const StringList& stack, int level, const char* name)
{
    if (!IsKnownLevel(stack, level)) return nullptr;
    for (int slot = 1; slot <= level; ++slot) {
        const char* const folder = stack.Get(slot);
        if (!folder || !*folder) return nullptr;
    }
    return stack.JoinPath(level, name);
}

bool PushFolder(StringList* stack, int level, const char* name)
{
    return IsKnownLevel(*stack, level) && stack->Set(level + 1, name) == 1;
}

void RefuseFolder(StringList* stack, int level)
{
    // An empty slot is never a folder name (folder names are plain components).
    if (IsKnownLevel(*stack, level)) stack->Set(level + 1, "");
}

void ShowProgress(ProgressMeter* meter, unsigned long long position)
{
    if (!meter->sink || !meter->sink->setPosition || meter->total == 0) return;
    unsigned long long total = meter->total;
    if (position > total) position = total;
    // Both scaled down until position * 100 fits 32 bits: a whole percent
    // needs no more precision, and the stub has no 64-bit division.
    while (total >= (1u << 25)) {
        total >>= 1;
        position >>= 1;
    }
    const unsigned percent = static_cast<unsigned>(position) * 100u / static_cast<unsigned>(total);
    if (percent == meter->lastPercent) return;
    meter->lastPercent = percent;
    meter->sink->setPosition(meter->sink->context, percent);
}

unsigned WriteEntryData(const FileDataArea& area, const FileEntryRecord& entry,
                        const OutputSink& out, ProgressMeter* progress)
{
    return entry.IsCompressed() ? WriteInflated(area, entry, out, progress)
                                : WriteStored(area, entry, out, progress);
}
