/*
 * Reads the file version from a PE image in memory. It follows the headers to the resource data
 * directory and maps that address to a file offset through the section table. It then walks three
 * levels of the resource tree to the first version resource and checks the VS_VERSIONINFO header
 * before reading the fixed record. Every read goes through ImageView, whose ok flag stays false
 * after any out-of-range read, so several fields can be read and ok checked once.
 * HasVersionedExtension and FormatVersion are separate helpers that pick files by extension and
 * show the four 16-bit parts.
 */
#include "pe_version.h"

#include <cctype>
#include <cstring>

namespace marlinpack {

namespace {

// The fixed record's first 32-bit field must equal this value for the version to count.
constexpr uint32_t kFixedInfoSignature = 0xFEEF04BD;
// The type id looked up in the root resource directory.
constexpr uint32_t kVersionResourceType = 16; // RT_VERSION

// A bounded view of the image: every read checks its range and gives 0
// (and clears ok) outside it.
struct ImageView {
    const unsigned char* data;
    size_t size;
    bool ok = true;

    // Written as count <= size - offset after offset <= size, so no sum can wrap around.
    bool Has(uint64_t offset, uint64_t count) const { return offset <= size && count <= size - offset; }
    uint32_t U16(uint64_t offset)
    {
        if (!Has(offset, 2)) { ok = false; return 0; }
        // Little-endian, as PE fields are stored.
        return data[offset] | data[offset + 1] << 8;
    }
    uint32_t U32(uint64_t offset)
    {
        if (!Has(offset, 4)) { ok = false; return 0; }
        // The top byte is widened to uint32_t before the 24-bit shift, so the promoted int never
        // reaches its sign bit.
        return data[offset] | data[offset + 1] << 8 | data[offset + 2] << 16 |
               static_cast<uint32_t>(data[offset + 3]) << 24;
    }
};

struct Section {
    // Filled from section header offsets 12, 8, 16 and 20 in that order.
    uint32_t virtualAddress, virtualSize, rawSize, rawOffset;
};

// File offset of an address in the loaded image, or false when no section holds it.
bool AddressToOffset(const std::vector<Section>& sections, uint32_t address, uint64_t* offset)
{
    for (const Section& s : sections) {
        // The larger of the two sizes, so an address within the raw data still maps when
        // virtualSize is smaller.
        const uint32_t span = s.virtualSize > s.rawSize ? s.virtualSize : s.rawSize;
        // The subtraction happens only after the >= test, so it cannot wrap.
        if (address >= s.virtualAddress && address - s.virtualAddress < span) {
            const uint32_t inside = address - s.virtualAddress;
            if (inside >= s.rawSize)
                return false; // uninitialised data: not in the file
            *offset = static_cast<uint64_t>(s.rawOffset) + inside;
            return true;
        }
    }
    return false;
}

// Offset (within the resource section) of the entry of a resource directory
// whose id is wanted, or of its first entry when wanted is -1. 0 when none.
uint32_t FindResourceEntry(ImageView& view, uint64_t sectionStart, uint32_t directory, long wanted,
                           bool* isDirectory)
{
    // Directory offsets are relative to the start of the resource section.
    const uint64_t at = sectionStart + directory;
    // Named and id entry counts sit at offsets 12 and 14 of the 16-byte directory header; 8-byte
    // entries follow it.
    const uint32_t named = view.U16(at + 12);
    const uint32_t ids = view.U16(at + 14);
    if (!view.ok)
        return 0;
    for (uint32_t i = 0; i < named + ids; i++) {
        const uint64_t entry = at + 16 + static_cast<uint64_t>(i) * 8;
        const uint32_t name = view.U32(entry);
        const uint32_t target = view.U32(entry + 4);
        if (!view.ok)
            return 0;
        // A set high bit marks a name given by string offset; such entries never match an id.
        const bool byId = (name & 0x80000000u) == 0;
        // With wanted -1 the first entry is taken, whether named or not.
        if (wanted < 0 || (byId && name == static_cast<uint32_t>(wanted))) {
            *isDirectory = (target & 0x80000000u) != 0;
            // The target's high bit flags a subdirectory; the remaining 31 bits are its offset.
            return target & 0x7FFFFFFFu;
        }
    }
    return 0;
}

} // namespace

FileVersion ReadPeVersion(const unsigned char* image, size_t size)
{
    FileVersion none;
    ImageView view{image, size};
    // 64 bytes covers the DOS header, including the header offset at 0x3C.
    if (size < 64 || image[0] != 'M' || image[1] != 'Z')
        return none;
    const uint64_t pe = view.U32(0x3C);
    // 24 bytes are the signature plus the COFF file header.
    if (!view.Has(pe, 24) || std::memcmp(image + pe, "PE\0\0", 4) != 0)
        return none;
    const uint32_t sectionCount = view.U16(pe + 6);
    const uint32_t optionalSize = view.U16(pe + 20);
    const uint64_t optional = pe + 24;
    const uint32_t magic = view.U16(optional);
    uint64_t directories;
    uint32_t directoryCount;
    // 0x10B is PE32 and 0x20B is PE32+, whose wider fields put the directory count 16 bytes later.
    if (magic == 0x10B) {
        directoryCount = view.U32(optional + 92);
        directories = optional + 96;
    } else if (magic == 0x20B) {
        directoryCount = view.U32(optional + 108);
        directories = optional + 112;
    } else {
        return none;
    }
    // The resource directory is entry 2, so at least three entries must exist and fit inside the
    // declared optional header size.
    if (!view.ok || directoryCount <= 2 || directories + 3 * 8 > optional + optionalSize)
        return none;
    const uint32_t resourceAddress = view.U32(directories + 2 * 8);
    if (!view.ok || resourceAddress == 0)
        return none;

    std::vector<Section> sections;
    // The section table follows the optional header, at 40 bytes per section.
    const uint64_t table = optional + optionalSize;
    for (uint32_t i = 0; i < sectionCount; i++) {
        const uint64_t s = table + static_cast<uint64_t>(i) * 40;
        sections.push_back({view.U32(s + 12), view.U32(s + 8), view.U32(s + 16), view.U32(s + 20)});
    }
    uint64_t resources;
    // A truncated section table leaves ok false and is caught here.
    if (!view.ok || !AddressToOffset(sections, resourceAddress, &resources))
        return none;

    // Type (RT_VERSION) -> first name -> first language -> data entry.
    bool isDirectory = false;
    // The walk starts at the root directory, offset 0.
    uint32_t node = FindResourceEntry(view, resources, 0, kVersionResourceType, &isDirectory);
    if (node == 0 || !isDirectory)
        return none;
    node = FindResourceEntry(view, resources, node, -1, &isDirectory);
    if (node == 0 || !isDirectory)
        return none;
    node = FindResourceEntry(view, resources, node, -1, &isDirectory);
    // The third level must be a data entry, not another directory.
    if (node == 0 || isDirectory)
        return none;
    // A data entry holds the data's address, then its size.
    const uint32_t dataAddress = view.U32(resources + node);
    const uint32_t dataSize = view.U32(resources + node + 4);
    uint64_t data;
    // The whole resource must lie in the image.
    if (!view.ok || !AddressToOffset(sections, dataAddress, &data) || !view.Has(data, dataSize))
        return none;

    // VS_VERSIONINFO: length, value length, type, the UTF-16 key
    // "VS_VERSION_INFO" with its NUL, padding to 4 bytes, then the fixed record.
    static const char kKey[] = "VS_VERSION_INFO";
    // The key follows three 16-bit fields, so it starts 6 bytes in.
    const uint64_t key = data + 6;
    // 40 is 6 header bytes, plus 32 for 16 UTF-16 units, plus 2 of padding; 52 is the fixed
    // record's size.
    if (dataSize < 40 + 52)
        return none;
    // sizeof kKey is 16, so the terminating NUL is compared too.
    for (size_t i = 0; i < sizeof kKey; i++)
        if (view.U16(key + i * 2) != static_cast<unsigned char>(kKey[i]))
            return none;
    const uint32_t valueLength = view.U16(data + 2);
    const uint64_t fixed = data + 40;
    if (!view.ok || valueLength < 52 || view.U32(fixed) != kFixedInfoSignature)
        return none;
    FileVersion version;
    // The two version halves follow the signature and the structure version.
    version.mostSignificant = view.U32(fixed + 8);
    version.leastSignificant = view.U32(fixed + 12);
    // Present only when every read stayed in range.
    version.present = view.ok;
    return version.present ? version : none;
}

bool HasVersionedExtension(const std::string& fileName)
{
    // The last dot decides: "setup.tar.exe" gives "exe".
    const size_t dot = fileName.rfind('.');
    if (dot == std::string::npos)
        return false;
    std::string extension;
    for (size_t i = dot + 1; i < fileName.size(); i++)
        extension += static_cast<char>(tolower(static_cast<unsigned char>(fileName[i])));
    // The extension was lower-cased above, so "DLL" matches "dll".
    for (const char* known : {"exe", "dll", "ocx", "cpl", "scr", "sys", "drv", "ax"})
        if (extension == known)
            return true;
    return false;
}

std::string FormatVersion(const FileVersion& version)
{
    if (!version.present)
        return "none";
    return std::to_string(version.mostSignificant >> 16) + '.' +
           std::to_string(version.mostSignificant & 0xFFFF) + '.' +
           std::to_string(version.leastSignificant >> 16) + '.' +
           std::to_string(version.leastSignificant & 0xFFFF);
}

} // namespace marlinpack
