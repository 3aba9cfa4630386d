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

unsigned long long ReadLe64(const unsigned char* p)
{
    return static_cast<unsigned long long>(ReadLe32(p)) |
           static_cast<unsigned long long>(ReadLe32(p + 4)) << 32;
}

// Offset of the NUL that ends the text at offset, or limit when none lies before it.
unsigned TextEnd(const unsigned char* bytes, unsigned offset, unsigned limit)
{
    while (offset < limit && bytes[offset] != 0) ++offset;
    return offset;
}

// Area-relative, so it fits 32 bits like every offset of the area.
unsigned DataPosition(const FileDataArea& area, const FileEntryRecord& entry)
{
    return static_cast<unsigned>(entry.data - area.package) - area.begin;
}

unsigned WriteStored(const FileDataArea& area, const FileEntryRecord& entry,
                     const OutputSink& out, ProgressMeter* progress)
{
    const unsigned base = DataPosition(area, entry);
    unsigned done = 0;
    while (done < entry.dataPresent) {
        const unsigned left = entry.dataPresent - done;
        const unsigned piece = left < kPieceSize ? left : kPieceSize;
        const unsigned error = out.write(out.context, entry.data + done, piece);
        if (error != 0) return error;
        done += piece;
        if (progress) ShowProgress(progress, base + done);
    }
    return entry.dataPresent == entry.dataLength ? 0 : kEntryDataInvalid;
}

// After the declared size: whether what follows in the stream vouches for
// the bytes written. A stream that goes on giving bytes is not the file; its
// own check (Adler-32) failing while all of its data lay inside the group
// proves the bytes wrong. A stream that ends there, or whose input runs out
// before its check, is taken.
bool TrailerAgrees(z_stream* stream, int status, bool dataCut)
{
    if (status == Z_OK) {
        unsigned char spare;
        stream->next_out = &spare;
        stream->avail_out = 1;
        status = inflate(stream, Z_NO_FLUSH);
        if (stream->avail_out == 0) return false;
    }
    return status != Z_DATA_ERROR || dataCut;
}

unsigned WriteInflated(const FileDataArea& area, const FileEntryRecord& entry,
                       const OutputSink& out, ProgressMeter* progress)
{
    if (entry.size == 0) return 0;
    const unsigned capacity = entry.size < kPieceSize ? entry.size : kPieceSize;
    unsigned char* const piece = static_cast<unsigned char*>(AllocFixed(capacity));
    if (!piece) return kEntryNoMemory;
    z_stream stream = {};
    UseProgramHeap(&stream);
    if (inflateInit(&stream) != Z_OK) {
        FreeMemory(piece);
        return kEntryNoMemory;
    }
    stream.next_in = const_cast<unsigned char*>(entry.data);
    stream.avail_in = entry.dataPresent;

    const unsigned base = DataPosition(area, entry);
    unsigned produced = 0;
    unsigned result = 0;
    for (;;) {
        // Never more than the declared size: what the stream holds beyond it
        // is not the file's.
        const unsigned wanted = entry.size - produced < capacity ? entry.size - produced : capacity;
        stream.next_out = piece;
        stream.avail_out = wanted;
        const int status = inflate(&stream, Z_NO_FLUSH);
        const unsigned got = wanted - stream.avail_out;
        if (got != 0) {
            result = out.write(out.context, piece, got);
            if (result != 0) break;
            produced += got;
        }
        if (progress) ShowProgress(progress, base + (entry.dataPresent - stream.avail_in));
        if (produced == entry.size) {
            if (!TrailerAgrees(&stream, status, entry.dataPresent < entry.dataLength))
                result = kEntryDataInvalid;
            break;
        }
        // Anything but progress with more to come means the stream gave out
        // (ended, ran out of input, or failed) before the declared size.
        if (status != Z_OK || got == 0) {
            result = status == Z_MEM_ERROR ? kEntryNoMemory : kEntryDataInvalid;
            break;
        }
    }
    inflateEnd(&stream);
    FreeMemory(piece);
    return result;
}

} // namespace

bool OpenFileDataArea(const unsigned char* view, unsigned long long fileSize,
                      unsigned packageOffset, const PackageHeader& header, FileDataArea* area)
{
    if (!view || packageOffset < kDosHeaderSize || packageOffset >= fileSize) return false;
    const unsigned long long packageSize = fileSize - packageOffset;
    if (header.fileDataOffset < kPackageHeaderSize || header.fileDataOffset > header.scriptOffset ||
        header.scriptOffset > packageSize)
        return false;
    area->package = view + packageOffset;
    area->begin = header.fileDataOffset;
    area->end = header.scriptOffset;
    return true;
}

bool ReadFileGroup(const FileDataArea& area, unsigned offset, FileGroupRecord* group)
{
    if (offset < area.begin || offset >= area.end || area.end - offset <= kGroupFixedSize)
        return false;
    const unsigned char* const record = area.package + offset;
    const unsigned end = ReadLe32(record);
    if (end <= offset + kGroupFixedSize || end > area.end) return false;
    const unsigned folderStart = offset + kGroupFixedSize;
    const unsigned folderEnd = TextEnd(area.package, folderStart, end);
    if (folderEnd >= end) return false;
    group->offset = offset;
    group->end = end;
    group->overwriteMode = ReadLe32(record + 4);
    group->comparisonBasis = ReadLe32(record + 8);
    group->shared = ReadLe32(record + 12) != 0;
    group->baseFolder = reinterpret_cast<const char*>(area.package + folderStart);
    group->firstEntry = folderEnd + 1;
    return true;
}

bool ReadFileEntry(const FileDataArea& area, const FileGroupRecord& group, unsigned offset,
                   FileEntryRecord* entry)
{
    if (offset < group.firstEntry || offset >= group.end) return false;
    const unsigned nameEnd = TextEnd(area.package, offset, group.end);
    if (nameEnd >= group.end || group.end - (nameEnd + 1) < kEntryLevelFlags) return false;
    ZeroBytes(entry, static_cast<int>(sizeof(*entry)));
    const unsigned char* p = area.package + nameEnd + 1;
    entry->offset = offset;
    entry->name = reinterpret_cast<const char*>(area.package + offset);
    entry->level = static_cast<int>(ReadLe32(p));
    entry->flags = p[4];
    const unsigned fields = nameEnd + 1 + kEntryLevelFlags;
    entry->next = fields;
    if (!entry->IsFile()) return true;

    if (group.end - fields < kFileFieldsSize) return false;
    p = area.package + fields;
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
    entry->data = area.package + dataStart;
    entry->dataPresent = entry->dataLength < room ? entry->dataLength : room;
    entry->next = dataStart + entry->dataPresent;
    return true;
}

WalkResult WalkFileData(const FileDataArea& area, const FileDataVisitor& visitor)
{
    unsigned position = area.begin;
    while (position < area.end) {
        FileGroupRecord group;
        if (!ReadFileGroup(area, position, &group)) return WALK_DAMAGED;
        if (!visitor.onGroup(visitor.context, group)) return WALK_STOPPED;
        unsigned at = group.firstEntry;
        while (at < group.end) {
            FileEntryRecord entry;
            if (!ReadFileEntry(area, group, at, &entry)) return WALK_DAMAGED;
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
