// Fuzz target: the walk over a file-data area as the file step does it
// (folder stack, entry names, every file's data written into a sink). The
// input is the package: a 12-byte header region, then the area to its end.
// Nothing may be read outside the input, no path may be built for a name
// that could leave its folder, and no file may come out at any size but its
// declared one.
#include "fuzz_common.h"

#include "engine/file_data.h"
#include "support/runtime.h"

namespace {

struct Walk {
    const FileDataArea* area;
    StringList stack;
};

unsigned CountBytes(void* context, const unsigned char*, unsigned length)
{
    *static_cast<unsigned long long*>(context) += length;
    return 0;
}

bool OnGroup(void* context, const FileGroupRecord& group)
{
    Walk* const walk = static_cast<Walk*>(context);
    return StartFolderStack(&walk->stack, group.baseFolder);
}

bool OnEntry(void* context, const FileGroupRecord&, const FileEntryRecord& entry)
{
    Walk* const walk = static_cast<Walk*>(context);
    char* const path = IsPlainEntryName(entry.name)
                           ? FolderStackPath(walk->stack, entry.level, entry.name) : nullptr;
    if (!path) {
        if (!entry.IsFile()) RefuseFolder(&walk->stack, entry.level);
        return true;
    }
    // What the entry adds to its folder's path is its name alone.
    const int length = TextLength(path);
    const int nameLength = TextLength(entry.name);
    if (length < nameLength + 1 || path[length - nameLength - 1] != '\\') __builtin_trap();
    FreeMemory(path);
    if (!entry.IsFile()) {
        PushFolder(&walk->stack, entry.level, entry.name);
        return true;
    }
    unsigned long long written = 0;
    const OutputSink sink = {&written, CountBytes};
    const unsigned result = WriteEntryData(*walk->area, entry, sink, nullptr);
    const unsigned long long expected = entry.IsCompressed() ? entry.size : entry.dataLength;
    if (result == 0 && written != expected) __builtin_trap();
    if (written > expected) __builtin_trap();
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < kPackageHeaderSize + kDosHeaderSize || size > 0x100000) return 0;
    // A DOS header's worth of nothing, then the package.
    fuzz::Bytes file(kDosHeaderSize, 0);
    file.insert(file.end(), data, data + size);
    PackageHeader header = {kPackageHeaderSize, static_cast<unsigned>(size), 0};
    fuzz::MemoryFile memory = {file.data(), file.size(), 0};
    PackageReader reader;
    const unsigned window = 128 + static_cast<unsigned>(size * 37 % 8192);
    if (!OpenPackageReader(&reader, memory.Source(), file.size(), kDosHeaderSize, window)) return 0;
    FileDataArea area;
    if (!OpenFileDataArea(&reader, header, &area)) __builtin_trap();
    Walk walk = {&area, {}};
    const FileDataVisitor visitor = {&walk, OnGroup, OnEntry};
    // The input is all there: a read can never fail.
    if (WalkFileData(area, visitor) == WALK_READ_FAILED || reader.readFailed) __builtin_trap();
    walk.stack.Destroy();
    ClosePackageReader(&reader);
    return 0;
}
