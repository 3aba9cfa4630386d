// The package container: integrity sum, package header, script block and the
// inflate driver. Every offset and length read from the file is checked
// against the file's size before it is used.
#include "startup/package.h"

#include <zlib.h>

#include "startup/script.h"
#include "support/runtime.h"

namespace {

constexpr unsigned kSumPiece = 512;
constexpr unsigned kInflateSlice = 4096;
// Deflate cannot expand one input byte into more than 1032 output bytes
// (258-byte matches at two bits each): a larger scriptSize is a lie.
constexpr unsigned long long kMaxInflateRatio = 1032;
// The inflate driver takes a signed count.
constexpr unsigned kMaxCompressedRead = 0x7FFFFFFF;

voidpf ZlibAlloc(voidpf, uInt items, uInt size)
{
    const unsigned long long bytes = static_cast<unsigned long long>(items) * size;
    if (bytes > 0xFFFFFFFFull) return Z_NULL;
    return AllocZeroed(static_cast<unsigned>(bytes));
}

void ZlibFree(voidpf, voidpf block) { FreeMemory(block); }

// The Adler-32 of bytes 40..size-1, read in 512-byte pieces.
bool SumFile(const PackageSource& file, unsigned long long size, unsigned* sum)
{
    if (size < kSumStart || !file.seek(file.context, kSumStart)) return false;
    unsigned char piece[kSumPiece];
    uLong adler = adler32(0, Z_NULL, 0);
    unsigned long long remaining = size - kSumStart;
    while (remaining != 0) {
        const unsigned chunk = remaining <= kSumPiece ? static_cast<unsigned>(remaining) : kSumPiece;
        unsigned done = 0;
        if (!file.read(file.context, piece, chunk, &done) || done < chunk) return false;
        adler = adler32(adler, piece, chunk);
        remaining -= chunk;
    }
    *sum = static_cast<unsigned>(adler);
    return true;
}

} // namespace

bool ReadAt(const PackageSource& file, unsigned long long offset, void* buffer, unsigned count)
{
    unsigned done = 0;
    if (!file.seek(file.context, offset)) return false;
    return file.read(file.context, buffer, count, &done) && done == count;
}

unsigned ReadLe16(const unsigned char* p)
{
    return static_cast<unsigned>(p[0]) | static_cast<unsigned>(p[1]) << 8;
}

unsigned ReadLe32(const unsigned char* p)
{
    return static_cast<unsigned>(p[0]) | static_cast<unsigned>(p[1]) << 8 |
           static_cast<unsigned>(p[2]) << 16 | static_cast<unsigned>(p[3]) << 24;
}

const char* PackageResultText(PackageResult result)
{
    switch (result) {
    case PACKAGE_LOADED: return "";
    case PACKAGE_SIZE_FAILED: return "Error retrieving the module file size.";
    case PACKAGE_SUM_READ_FAILED: return "Error verifying the file CRC.";
    case PACKAGE_DAMAGED: return "The installer file is damaged!";
    case PACKAGE_NO_MEMORY: return "Not enough memory to load the setup script.";
    }
    return "";
}

PackageResult LoadPackage(const PackageSource& file, const unsigned char* dosHeader)
{
    unsigned long long size = 0;
    if (!file.getSize(file.context, &size)) return PACKAGE_SIZE_FAILED;

    unsigned sum = 0;
    if (!SumFile(file, size, &sum)) return PACKAGE_SUM_READ_FAILED;
    if (sum != ReadLe32(dosHeader + kChecksumField)) return PACKAGE_DAMAGED;

    // The sum proves the bytes are those the build tool wrote, not that its
    // offsets are sane: a header or size field outside the file is damage.
    const unsigned packageOffset = ReadLe16(dosHeader + kPackageOffsetField);
    unsigned char header[kPackageHeaderSize];
    if (packageOffset > size || size - packageOffset < kPackageHeaderSize ||
        !ReadAt(file, packageOffset, header, kPackageHeaderSize))
        return PACKAGE_DAMAGED;
    setup.packageHeader.fileDataOffset = ReadLe32(header);
    setup.packageHeader.scriptOffset = ReadLe32(header + 4);
    setup.packageHeader.installedSize = ReadLe32(header + 8);

    const unsigned scriptOffset = setup.packageHeader.scriptOffset;
    if (scriptOffset > size - packageOffset || size - packageOffset - scriptOffset < 4)
        return PACKAGE_DAMAGED;
    const unsigned long long blockStart = static_cast<unsigned long long>(packageOffset) + scriptOffset;
    unsigned char sizeField[4];
    if (!ReadAt(file, blockStart, sizeField, 4)) return PACKAGE_DAMAGED;
    const unsigned declaredScriptSize = ReadLe32(sizeField);

    // The script block ends the file: a compressed size reaching past the end
    // (the inflated size is sometimes written there) reads what is there.
    const unsigned long long available = size - blockStart - 4;
    unsigned wanted = ReadLe32(dosHeader + kCompressedSizeField);
    if (wanted > available) wanted = static_cast<unsigned>(available);
    if (wanted > kMaxCompressedRead) wanted = kMaxCompressedRead;
    unsigned char* const compressed = static_cast<unsigned char*>(AllocFixed(wanted));
    if (!compressed) return PACKAGE_NO_MEMORY;
    unsigned compressedLength = 0;
    if (wanted != 0 && !file.read(file.context, compressed, wanted, &compressedLength))
        compressedLength = 0;
    if (compressedLength > wanted) compressedLength = wanted;

    unsigned capacity = declaredScriptSize;
    const unsigned long long inflatable = compressedLength * kMaxInflateRatio;
    if (capacity > inflatable) capacity = static_cast<unsigned>(inflatable);
    FreeMemory(setup.scriptBuffer);
    setup.scriptSize = 0;
    setup.scriptBuffer = static_cast<unsigned char*>(AllocZeroed(capacity));
    if (!setup.scriptBuffer) {
        FreeMemory(compressed);
        return PACKAGE_NO_MEMORY;
    }

    // A damaged stream is not an error here: the records inflated before the
    // damage are parsed, as the sum has already vouched for the file.
    const int produced = InflateWithProgress(compressed, static_cast<int>(compressedLength),
                                             setup.scriptBuffer, capacity, nullptr, nullptr, 0);
    FreeMemory(compressed);
    if (produced < 0) return PACKAGE_NO_MEMORY; // zlib could not get its state
    setup.scriptSize = static_cast<unsigned>(produced);
    WalkScript(setup.scriptBuffer, setup.scriptSize);
    return PACKAGE_LOADED;
}

int WalkScript(const unsigned char* script, unsigned size)
{
    int parsed = 0;
    unsigned cursor = 0;
    while (size - cursor >= 4) {
        const int type = static_cast<int>(ReadLe32(script + cursor));
        if (type == RECORD_END || size - cursor < 8) break;
        const unsigned length = ReadLe32(script + cursor + 4);
        if (length > size - cursor - 8) break; // body runs past the end: treat as the end
        ParseScriptRecord(type, script + cursor + 4);
        ++parsed;
        cursor += 8 + length;
    }
    return parsed;
}

void UseProgramHeap(z_stream_s* stream)
{
    stream->zalloc = ZlibAlloc;
    stream->zfree = ZlibFree;
}

int InflateWithProgress(const unsigned char* source, int sourceLength,
                        unsigned char* destination, unsigned destinationCapacity,
                        const void* reserved, const ProgressSink* progress,
                        unsigned progressTotal)
{
    (void)reserved;
    z_stream stream = {};
    UseProgramHeap(&stream);
    stream.next_out = destination;
    stream.avail_out = destinationCapacity;
    if (inflateInit(&stream) != Z_OK) return -1;

    const bool showProgress = progress && progress->getPosition && progress->setPosition;
    const unsigned base = showProgress ? progress->getPosition(progress->context) : 0;
    unsigned lastPosition = base;

    const unsigned char* position = source;
    int remaining = sourceLength;
    while (remaining >= 0) {
        const int chunk = remaining < static_cast<int>(kInflateSlice)
                              ? remaining : static_cast<int>(kInflateSlice);
        // Only this slice is offered; what the previous call left is not re-offered.
        stream.next_in = const_cast<unsigned char*>(position);
        stream.avail_in = static_cast<uInt>(chunk);
        const int status = inflate(&stream, remaining == 0 ? Z_FINISH : Z_NO_FLUSH);
        if (status == Z_STREAM_ERROR || status == Z_DATA_ERROR || status == Z_NEED_DICT) break;
        if (remaining == 0) break; // that was the final call, empty input with Z_FINISH
        position += chunk;
        remaining -= chunk;
        if (showProgress && progressTotal != 0) {
            const unsigned consumed = static_cast<unsigned>(position - source);
            const unsigned percent = consumed * 100u / progressTotal + base;
            if (percent != lastPosition) {
                progress->setPosition(progress->context, percent);
                lastPosition = percent;
            }
        }
    }

    const int written = static_cast<int>(stream.next_out - destination);
    inflateEnd(&stream);
    return written;
}
