// PE resource lookup on the bytes of an image file. The resource tree has
// three fixed levels (type, id, language), so the walk needs no recursion and
// a crafted file cannot make it loop; every read goes through Fits.
#include "support/pe_resources.h"

namespace {

constexpr unsigned kMz = 0x5A4D;
constexpr unsigned kPeSignature = 0x00004550; // "PE\0\0"
constexpr unsigned kPeOffsetField = 0x3C;
constexpr unsigned kFileHeaderSize = 20;
constexpr unsigned kMagicPe32 = 0x10B;
constexpr unsigned kMagicPe32Plus = 0x20B;
constexpr unsigned kResourceDirectoryIndex = 2;
constexpr unsigned kSectionHeaderSize = 40;
constexpr unsigned kDirectoryHeaderSize = 16;
constexpr unsigned kDirectoryEntrySize = 8;
constexpr unsigned kHighBit = 0x80000000u;
constexpr unsigned kIconHeaderSize = 6;     // reserved, type 1, count
constexpr unsigned kGroupEntrySize = 14;    // in RT_GROUP_ICON: ends with the RT_ICON id
constexpr unsigned kIconFileEntrySize = 16; // in an .ico file: ends with the image offset

// True when count bytes from offset lie within length, without overflow.
bool Fits(unsigned length, unsigned offset, unsigned count)
{
    return offset <= length && count <= length - offset;
}

// Little-endian reads that fail outside bytes[0..length).
bool Read16(const unsigned char* bytes, unsigned length, unsigned offset, unsigned* value)
{
    if (!Fits(length, offset, 2)) return false;
    *value = static_cast<unsigned>(bytes[offset]) | static_cast<unsigned>(bytes[offset + 1]) << 8;
    return true;
}

bool Read32(const unsigned char* bytes, unsigned length, unsigned offset, unsigned* value)
{
    unsigned low = 0;
    unsigned high = 0;
    if (!Read16(bytes, length, offset, &low) || !Read16(bytes, length, offset + 2, &high))
        return false;
    *value = low | high << 16;
    return true;
}

// What the walk needs of the PE headers.
struct PeLayout {
    const unsigned char* image;
    unsigned length;
    unsigned sectionTable;
    unsigned sectionCount;
    unsigned resourceRva;
};

bool ReadLayout(const unsigned char* image, unsigned length, PeLayout* pe)
{
    unsigned mz = 0;
    unsigned peOffset = 0;
    unsigned signature = 0;
    if (!Read16(image, length, 0, &mz) || mz != kMz) return false;
    if (!Read32(image, length, kPeOffsetField, &peOffset)) return false;
    if (!Read32(image, length, peOffset, &signature) || signature != kPeSignature) return false;
    if (!Fits(length, peOffset, 4 + kFileHeaderSize)) return false;
    const unsigned fileHeader = peOffset + 4;
    const unsigned optional = fileHeader + kFileHeaderSize;
    unsigned sectionCount = 0;
    unsigned optionalSize = 0;
    unsigned magic = 0;
    if (!Read16(image, length, fileHeader + 2, &sectionCount) ||
        !Read16(image, length, fileHeader + 16, &optionalSize) ||
        !Read16(image, length, optional, &magic))
        return false;
    // The data directories follow the fields whose width differs in PE32+.
    unsigned countField = 0;
    if (magic == kMagicPe32) countField = 92;
    else if (magic == kMagicPe32Plus) countField = 108;
    else return false;
    const unsigned resourceEntry = countField + 4 + kResourceDirectoryIndex * 8;
    unsigned directoryCount = 0;
    if (resourceEntry + 8 > optionalSize) return false;
    if (!Read32(image, length, optional + countField, &directoryCount) ||
        directoryCount <= kResourceDirectoryIndex)
        return false;
    if (!Read32(image, length, optional + resourceEntry, &pe->resourceRva) || pe->resourceRva == 0)
        return false;
    if (!Fits(length, optional, optionalSize)) return false;
    pe->sectionTable = optional + optionalSize;
    if (!Fits(length, pe->sectionTable, sectionCount * kSectionHeaderSize)) return false;
    pe->image = image;
    pe->length = length;
    pe->sectionCount = sectionCount;
    return true;
}

// The file offset of size bytes at rva, and how many bytes of the section's
// file data follow it (at least size). False when they are not all in the file.
bool RvaToOffset(const PeLayout& pe, unsigned rva, unsigned size, unsigned* offset,
                 unsigned* available)
{
    for (unsigned i = 0; i < pe.sectionCount; ++i) {
        const unsigned header = pe.sectionTable + i * kSectionHeaderSize;
        unsigned address = 0;
        unsigned rawSize = 0;
        unsigned rawOffset = 0;
        if (!Read32(pe.image, pe.length, header + 12, &address) ||
            !Read32(pe.image, pe.length, header + 16, &rawSize) ||
            !Read32(pe.image, pe.length, header + 20, &rawOffset))
            return false;
        if (rva < address || rva - address >= rawSize) continue;
        const unsigned delta = rva - address;
        if (!Fits(pe.length, rawOffset, rawSize)) return false; // section cut off
        if (size > rawSize - delta) return false;
        *offset = rawOffset + delta;
        *available = rawSize - delta;
        return true;
    }
    return false;
}

// The resource directory's bytes: offsets inside it are relative to its start.
struct ResourceTree {
    const unsigned char* bytes;
    unsigned length;
};

// Looks in the directory at dir for the entry with the numeric id (or the
// first entry when any is true) and gives the offset it points to. The entry
// must be a subdirectory when wantDirectory is set, a data entry otherwise.
bool FindEntry(const ResourceTree& tree, unsigned dir, unsigned id, bool any, bool wantDirectory,
               unsigned* target)
{
    unsigned named = 0;
    unsigned numbered = 0;
    if (!Read16(tree.bytes, tree.length, dir + 12, &named) ||
        !Read16(tree.bytes, tree.length, dir + 14, &numbered))
        return false;
    const unsigned count = named + numbered;
    if (!Fits(tree.length, dir, kDirectoryHeaderSize + count * kDirectoryEntrySize)) return false;
    for (unsigned i = 0; i < count; ++i) {
        const unsigned entry = dir + kDirectoryHeaderSize + i * kDirectoryEntrySize;
        unsigned name = 0;
        unsigned data = 0;
        Read32(tree.bytes, tree.length, entry, &name);
        Read32(tree.bytes, tree.length, entry + 4, &data);
        // A named entry has the high bit set, so it never equals a numeric id.
        if (!any && name != id) continue;
        if (((data & kHighBit) != 0) != wantDirectory) return false;
        *target = data & ~kHighBit;
        return true;
    }
    return false;
}

struct IconImageFields {
    unsigned width;
    unsigned height;
    unsigned colours;
    unsigned bitCount;
};

// Reads the fields the group entries and the .ico entries share (their first
// eight bytes: width, height, colour count, reserved, planes, bit count).
bool ReadIconFields(const unsigned char* bytes, unsigned length, unsigned entry,
                    IconImageFields* fields)
{
    if (!Fits(length, entry, 8)) return false;
    fields->width = bytes[entry];
    fields->height = bytes[entry + 1];
    fields->colours = bytes[entry + 2];
    return Read16(bytes, length, entry + 6, &fields->bitCount);
}

// The number of images of an icon file or group, after checking its header.
bool ReadIconCount(const unsigned char* bytes, unsigned length, unsigned* count)
{
    unsigned reserved = 0;
    unsigned type = 0;
    return Read16(bytes, length, 0, &reserved) && reserved == 0 &&
           Read16(bytes, length, 2, &type) && type == 1 && Read16(bytes, length, 4, count);
}

// Finds the image of the icon file with the same fields and size; gives its offset.
bool FindTwin(const unsigned char* iconFile, unsigned iconFileLength, const IconImageFields& like,
              unsigned size, unsigned* offset)
{
    unsigned count = 0;
    if (!ReadIconCount(iconFile, iconFileLength, &count)) return false;
    for (unsigned i = 0; i < count; ++i) {
        const unsigned entry = kIconHeaderSize + i * kIconFileEntrySize;
        IconImageFields fields;
        unsigned imageSize = 0;
        unsigned imageOffset = 0;
        if (!ReadIconFields(iconFile, iconFileLength, entry, &fields) ||
            !Read32(iconFile, iconFileLength, entry + 8, &imageSize) ||
            !Read32(iconFile, iconFileLength, entry + 12, &imageOffset))
            return false;
        if (fields.width != like.width || fields.height != like.height ||
            fields.colours != like.colours || fields.bitCount != like.bitCount || imageSize != size)
            continue;
        if (!Fits(iconFileLength, imageOffset, imageSize)) continue;
        *offset = imageOffset;
        return true;
    }
    return false;
}

} // namespace

bool FindResourceSpan(const unsigned char* image, unsigned length, unsigned type, unsigned id,
                      ResourceSpan* span)
{
    PeLayout pe;
    if (!ReadLayout(image, length, &pe)) return false;
    unsigned treeOffset = 0;
    unsigned treeLength = 0;
    if (!RvaToOffset(pe, pe.resourceRva, kDirectoryHeaderSize, &treeOffset, &treeLength))
        return false;
    const ResourceTree tree = {image + treeOffset, treeLength};
    unsigned names = 0;
    unsigned languages = 0;
    unsigned dataEntry = 0;
    if (!FindEntry(tree, 0, type, false, true, &names) ||
        !FindEntry(tree, names, id, false, true, &languages) ||
        !FindEntry(tree, languages, 0, true, false, &dataEntry))
        return false;
    unsigned dataRva = 0;
    unsigned dataSize = 0;
    if (!Read32(tree.bytes, tree.length, dataEntry, &dataRva) ||
        !Read32(tree.bytes, tree.length, dataEntry + 4, &dataSize))
        return false;
    unsigned available = 0;
    if (!RvaToOffset(pe, dataRva, dataSize, &span->offset, &available)) return false;
    span->size = dataSize;
    return true;
}

unsigned PlanIconPatches(const unsigned char* image, unsigned length, unsigned groupId,
                         const unsigned char* iconFile, unsigned iconFileLength, IconPatch* out,
                         unsigned capacity)
{
    ResourceSpan group;
    if (!FindResourceSpan(image, length, kResourceTypeGroupIcon, groupId, &group)) return 0;
    const unsigned char* const groupBytes = image + group.offset;
    unsigned count = 0;
    if (!ReadIconCount(groupBytes, group.size, &count)) return 0;
    unsigned planned = 0;
    for (unsigned i = 0; i < count && planned < capacity; ++i) {
        const unsigned entry = kIconHeaderSize + i * kGroupEntrySize;
        IconImageFields fields;
        unsigned iconId = 0;
        if (!ReadIconFields(groupBytes, group.size, entry, &fields) ||
            !Read16(groupBytes, group.size, entry + 12, &iconId))
            break;
        ResourceSpan icon;
        unsigned source = 0;
        if (!FindResourceSpan(image, length, kResourceTypeIcon, iconId, &icon)) continue;
        if (!FindTwin(iconFile, iconFileLength, fields, icon.size, &source)) continue;
        out[planned].targetOffset = icon.offset;
        out[planned].sourceOffset = source;
        out[planned].size = icon.size;
        ++planned;
    }
    return planned;
}
