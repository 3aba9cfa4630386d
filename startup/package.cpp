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

// What the sum covers: bytes 40..end-1, with the fields a signing tool
// writes counted as zero (both at 0 when the file is not signed).
struct SummedRange {
    unsigned long long end;
    unsigned checksumAt;
    unsigned certificateEntryAt;
};

// Counts the width bytes at 'at' of the file as zero in a piece read from 'position'.
void CountAsZero(unsigned char* piece, unsigned long long position, unsigned length, unsigned at,
                 unsigned width)
{
    for (unsigned i = 0; i < width; ++i)
        if (at + i - position < length) piece[at + i - position] = 0;
}

// The Adler-32 of the range, read in 512-byte pieces.
bool SumFile(const PackageSource& file, const SummedRange& range, unsigned* sum)
{
    if (range.end < kSumStart || !file.seek(file.context, kSumStart)) return false;
    unsigned char piece[kSumPiece];
    uLong adler = adler32(0, Z_NULL, 0);
    for (unsigned long long position = kSumStart; position != range.end;) {
        const unsigned long long left = range.end - position;
        const unsigned chunk = left <= kSumPiece ? static_cast<unsigned>(left) : kSumPiece;
        unsigned done = 0;
        if (!file.read(file.context, piece, chunk, &done) || done < chunk) return false;
        CountAsZero(piece, position, chunk, range.checksumAt, 4);
        CountAsZero(piece, position, chunk, range.certificateEntryAt, 8);
        adler = adler32(adler, piece, chunk);
        position += chunk;
    }
    *sum = static_cast<unsigned>(adler);
    return true;
}

// The range of a file of size bytes: all of it, unless its PE headers name a
// certificate table. Such a table must start 8-byte aligned, run to the end
// of the file and hold nothing but whole certificate entries (revision 2.0,
// PKCS #7 signed data); false when it does not.
bool FindSummedRange(const PackageSource& file, const unsigned char* dosHeader, unsigned long long size,
                     SummedRange* range)
{
    *range = SummedRange{size, 0, 0};
    const unsigned pe = ReadLe32(dosHeader + kPeOffsetField);
    unsigned char headers[kCertificateEntryAt + 8];
    if (pe < kDosHeaderSize || pe > size || size - pe < sizeof headers ||
        !ReadAt(file, pe, headers, sizeof headers) ||
        ReadLe32(headers) != 0x00004550 /* "PE\0\0" */ || ReadLe16(headers + 24) != 0x10B ||
        ReadLe32(headers + 24 + 92) <= 4 /* no certificate entry */)
        return true;
    const unsigned tableAt = ReadLe32(headers + kCertificateEntryAt);
    const unsigned tableSize = ReadLe32(headers + kCertificateEntryAt + 4);
    if (tableAt == 0 && tableSize == 0) return true;
    if (tableAt % 8 != 0 || tableAt < kSumStart || tableAt > size || tableSize != size - tableAt)
        return false;
    unsigned long long at = tableAt;
    while (at < size) {
        unsigned char entry[8];
        if (!ReadAt(file, at, entry, 8)) return false;
        const unsigned length = ReadLe32(entry);
        if (length < 8 || length > size - at || ReadLe16(entry + 4) != 0x0200 || ReadLe16(entry + 6) != 2)
            return false;
        at += (length + 7ull) & ~7ull; // entries start 8-byte aligned
    }
    if (at != size) return false;
    *range = SummedRange{tableAt, pe + kPeChecksumAt, pe + kCertificateEntryAt};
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

    SummedRange range;
    if (!FindSummedRange(file, dosHeader, size, &range)) return PACKAGE_DAMAGED;
    unsigned sum = 0;
    if (!SumFile(file, range, &sum)) return PACKAGE_SUM_READ_FAILED;
    if (sum != ReadLe32(dosHeader + kChecksumField)) return PACKAGE_DAMAGED;
    size = range.end; // a certificate table is no part of the package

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
    // (the inflated size is sometimes written there) reads what is there. A
    // certificate table follows the script block and its padding directly.
    const unsigned long long available = size - blockStart - 4;
    unsigned wanted = ReadLe32(dosHeader + kCompressedSizeField);
    if (range.checksumAt != 0 && (wanted > available || available - wanted >= 8)) return PACKAGE_DAMAGED;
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
