// What unpacking costs the stub at every start: reads a packed stub (or an
// installer made from one), finds the boot code's record of its packed
// streams and inflates them the way the boot code does, many times, with the
// same zlib build. Prints the bytes inflated and the median time per start.
//   boot_bench STUB [ROUNDS]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "zlib.h"

namespace {

// One record per packed stream, read straight from the file by At<Region>, so its layout and its
// 20-byte size must match the record the boot code reads. The stream at streamRva, streamSize
// bytes long, inflates to exactly size bytes.
struct Region {
    DWORD targetRva, size, streamRva, streamSize, protection;
};

// Reads the whole file in 64 KiB pieces. A file that cannot be opened gives an empty vector, which
// main then turns down as "no packed stub".
std::vector<unsigned char> ReadFile(const char* path)
{
    std::vector<unsigned char> bytes;
    FILE* file = std::fopen(path, "rb");
    if (!file) return bytes;
    unsigned char buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
    std::fclose(file);
    return bytes;
}

// Copies sizeof(T) bytes through memcpy, so offsets of any alignment work. The bytes are taken in
// the machine's own order.
template <typename T> T At(const std::vector<unsigned char>& bytes, size_t offset)
{
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

// The file offset of an RVA, through the section table; 0 when no section holds it.
size_t FileOffsetOf(const std::vector<unsigned char>& image, DWORD rva)
{
    // The PE header offset sits at 0x3C. The section count is 6 bytes into the header, and the
    // optional header's size is 20 bytes in. The section table follows the 24 bytes of signature
    // and file header, plus the optional header.
    const DWORD pe = At<DWORD>(image, 0x3C);
    const WORD count = At<WORD>(image, pe + 6);
    const size_t table = pe + 24 + At<WORD>(image, pe + 20);
    for (WORD i = 0; i < count; ++i) {
        const size_t at = table + 40 * i;
        const DWORD virtualAddress = At<DWORD>(image, at + 12), rawSize = At<DWORD>(image, at + 16);
        // Only the raw part of each 40-byte section is matched, since only it exists in the file.
        // For example, RVA 0x3010 in a section at 0x3000 whose raw data starts at file offset
        // 0x1200 gives 0x1210.
        if (rva >= virtualAddress && rva < virtualAddress + rawSize)
            return At<DWORD>(image, at + 20) + (rva - virtualAddress);
    }
    return 0;
}

// zlib's allocator hooks, going straight to malloc and free.
voidpf Alloc(voidpf, uInt items, uInt size) { return std::malloc(static_cast<size_t>(items) * size); }
void Free(voidpf, voidpf address) { std::free(address); }

// Each call sets up a fresh inflate state and finishes the stream in one Z_FINISH call, since all
// input and all output room are there at once. It succeeds only at stream end with exactly size
// bytes out.
bool Inflate(const unsigned char* stream, DWORD streamSize, unsigned char* out, DWORD size)
{
    z_stream z = {};
    z.zalloc = Alloc;
    z.zfree = Free;
    z.next_in = const_cast<unsigned char*>(stream);
    z.avail_in = streamSize;
    z.next_out = out;
    z.avail_out = size;
    if (inflateInit(&z) != Z_OK) return false;
    const int status = inflate(&z, Z_FINISH);
    inflateEnd(&z);
    return status == Z_STREAM_END && z.total_out == size;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs("usage: boot_bench STUB [ROUNDS]\n", stderr);
        return 2;
    }
    // The round count is 200 unless given, and never less than 1, so the times vector is never
    // empty.
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 200;
    const std::vector<unsigned char> image = ReadFile(argv[1]);
    const unsigned char signature[] = {'M', 'A', 'R', 'L', 'P', 'A', 'C', 'K'};
    const auto found = std::search(image.begin(), image.end(), signature, signature + 8);
    // The size check keeps FileOffsetOf's read at 0x3C inside the image. The first match of the
    // signature is taken as the record.
    if (image.size() < 0x40 || found == image.end()) {
        std::fprintf(stderr, "%s: no packed stub\n", argv[1]);
        return 1;
    }
    const size_t record = static_cast<size_t>(found - image.begin()) + 8;
    const DWORD count = At<DWORD>(image, record);
    std::vector<Region> regions;
    // The count follows the 8-byte signature and the regions follow the count. At most four
    // regions are taken.
    for (DWORD i = 0; i < count && i < 4; ++i) regions.push_back(At<Region>(image, record + 4 + i * sizeof(Region)));

    DWORD plain = 0, packed = 0;
    std::vector<std::vector<unsigned char>> outputs;
    for (const Region& region : regions) {
        plain += region.size;
        packed += region.streamSize;
        // The output buffers are made once, outside the timed loop, so only the lookups and the
        // inflating are timed.
        outputs.emplace_back(region.size);
    }
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    std::vector<double> times;
    for (int round = 0; round < rounds; ++round) {
        LARGE_INTEGER start, end;
        QueryPerformanceCounter(&start);
        for (size_t i = 0; i < regions.size(); ++i) {
            const size_t offset = FileOffsetOf(image, regions[i].streamRva);
            if (!offset || offset + regions[i].streamSize > image.size() ||
                !Inflate(image.data() + offset, regions[i].streamSize, outputs[i].data(), regions[i].size)) {
                std::fprintf(stderr, "stream %u does not inflate\n", static_cast<unsigned>(i));
                return 1;
            }
        }
        QueryPerformanceCounter(&end);
        // Ticks are turned into microseconds: ticks × 1,000,000 / frequency.
        times.push_back(static_cast<double>(end.QuadPart - start.QuadPart) * 1e6 / static_cast<double>(frequency.QuadPart));
    }
    std::sort(times.begin(), times.end());
    // The median is the element at size/2 after sorting. That is the upper middle one for an even
    // count, for example index 100 of 200.
    const double median = times[times.size() / 2];
    std::printf("%u streams, %lu bytes packed -> %lu bytes\n", static_cast<unsigned>(regions.size()),
                static_cast<unsigned long>(packed), static_cast<unsigned long>(plain));
    // The plain bytes divided by microseconds give bytes per microsecond, which is decimal MB/s.
    // For example, 2,000,000 bytes in 1,000 us prints 2000 MB/s.
    std::printf("unpacking per start: median %.0f us, fastest %.0f us, slowest %.0f us (%d rounds), %.0f MB/s\n",
                median, times.front(), times.back(), rounds, plain / median);
    return 0;
}
