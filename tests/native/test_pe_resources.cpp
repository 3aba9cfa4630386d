// Resource lookup in PE image files built here, whole and damaged, and the
// pairing of an image's icon with the images of an .ico file.
#include "support/pe_resources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Writes the low 16 bits of value at b[at], low byte first, and drops any higher bits. There is no
// bounds check, so at + 1 must lie inside b.
void Put16(Bytes& b, size_t at, uint32_t value)
{
    b[at] = static_cast<unsigned char>(value);
    b[at + 1] = static_cast<unsigned char>(value >> 8);
}

// Writes a 32-bit little-endian value as two 16-bit halves, low half first; at + 3 must lie inside
// b.
void Put32(Bytes& b, size_t at, uint32_t value)
{
    Put16(b, at, value);
    Put16(b, at + 2, value >> 16);
}

// One resource to place in a built image: type and id become directory entries, and data is copied
// unchanged into the section.
struct Resource {
    unsigned type;
    unsigned id;
    Bytes data;
};

// Where the parts of the images built below lie, so cases can damage them.
constexpr size_t kPeHeader = 0x40;
// The file header follows the four-byte "PE\0\0" signature, and the optional header follows the
// 20-byte file header, so kOptionalHeader is 0x58.
constexpr size_t kFileHeader = kPeHeader + 4;
constexpr size_t kOptionalHeader = kFileHeader + 20;
// Lies past all headers: for PE32 the section table ends at 0x58 + 224 + 40 = 0x160, for PE32+ at
// 0x170.
constexpr size_t kSectionData = 0x400;   // file offset of the one section
constexpr uint32_t kSectionRva = 0x3000; // its address when loaded

// Optional header sizes with all 16 data directories: 96 or 112 bytes of fixed fields plus 16
// entries of 8 bytes.
size_t OptionalSize(bool pe32Plus) { return pe32Plus ? 240 : 224; }
// The single 40-byte section header follows the optional header directly, so its place moves with
// the header layout.
size_t SectionTable(bool pe32Plus) { return kOptionalHeader + OptionalSize(pe32Plus); }
// Data directories begin 96 (PE32) or 112 (PE32+) bytes into the optional header; the resource
// entry is the third, index 2, hence + 16. For PE32 that is 0x58 + 112 = 0xC8.
size_t ResourceEntryField(bool pe32Plus) { return kOptionalHeader + (pe32Plus ? 112 : 96) + 16; }

// A PE image with one section holding a resource tree of the given
// resources (language 0x409 each), types and ids in the order given, which
// must be ascending as in a real image. Data entries, then the data, follow
// the directories.
Bytes PeImage(const std::vector<Resource>& resources, bool pe32Plus = false)
{
    // Distinct types in order; a type is merged only with the one just before it, which is why the
    // input must be grouped and ascending.
    std::vector<unsigned> types;
    for (const Resource& r : resources)
        if (types.empty() || types.back() != r.type) types.push_back(r.type);

    // Sizes of the directory levels, then the data entries and the data.
    const size_t root = 0;
    // The root directory is a 16-byte header plus an 8-byte entry per type; Sample()'s three types
    // give 40 bytes.
    size_t next = 16 + 8 * types.size();
    std::vector<size_t> typeDirs;
    for (unsigned type : types) {
        typeDirs.push_back(next);
        size_t ids = 0;
        // Counts every resource of this type; with grouped input this equals the run written into
        // this directory below. For Sample(), type 3 has two ids, so its directory at 40 spans 32
        // bytes and the next starts at 72.
        for (const Resource& r : resources) ids += r.type == type;
        next += 16 + 8 * ids;
    }
    std::vector<size_t> languageDirs;
    // Each language directory holds one entry, 16 + 8 = 24 bytes.
    for (size_t i = 0; i < resources.size(); ++i, next += 24) languageDirs.push_back(next);
    std::vector<size_t> dataEntries;
    // Each data entry is 16 bytes: RVA, size, and two fields left zero.
    for (size_t i = 0; i < resources.size(); ++i, next += 16) dataEntries.push_back(next);
    std::vector<size_t> data;
    for (const Resource& r : resources) {
        data.push_back(next);
        // Data is padded to a multiple of 4, so 17 bytes take 20 and 5 take 8; Sample()'s data
        // runs from 328 to 552.
        next += (r.data.size() + 3) / 4 * 4;
    }
    // The raw section size is rounded up to 512; Sample()'s 552 bytes take 1024, so the whole file
    // is 2048 bytes.
    const size_t sectionSize = (next + 511) / 512 * 512;

    // Every field not written below stays zero, including the padding between headers and section.
    Bytes image(kSectionData + sectionSize, 0);
    image[0] = 'M';
    image[1] = 'Z';
    // The field at 0x3C gives the file offset of the PE signature.
    Put32(image, 0x3C, kPeHeader);
    Put32(image, kPeHeader, 0x00004550);
    // Machine, one section, and the optional header size, which places the section table.
    Put16(image, kFileHeader, pe32Plus ? 0x8664 : 0x14C);
    Put16(image, kFileHeader + 2, 1);
    Put16(image, kFileHeader + 16, static_cast<uint32_t>(OptionalSize(pe32Plus)));
    // The magic value selects the PE32 or PE32+ layout of the optional header.
    Put16(image, kOptionalHeader, pe32Plus ? 0x20B : 0x10B);
    // Sets the data directory count to 16, so the resource entry at index 2 counts as present.
    Put32(image, kOptionalHeader + (pe32Plus ? 108 : 92), 16);
    Put32(image, ResourceEntryField(pe32Plus), kSectionRva);
    // The directory size is the unpadded tree length, while the section's raw size below is
    // padded.
    Put32(image, ResourceEntryField(pe32Plus) + 4, static_cast<uint32_t>(next));
    const size_t section = SectionTable(pe32Plus);
    // Five name characters; the remaining three bytes of the 8-byte name stay zero.
    std::copy_n(".rsrc", 5, image.begin() + section);
    // Virtual size, virtual address, raw size and raw file offset of the section, in header order.
    Put32(image, section + 8, static_cast<uint32_t>(next));
    Put32(image, section + 12, kSectionRva);
    Put32(image, section + 16, static_cast<uint32_t>(sectionSize));
    Put32(image, section + 20, kSectionData);

    // All offsets computed above are relative to the start of the section; base turns them into
    // file offsets.
    const size_t base = kSectionData;
    // Only the id-entry count at + 14 is set; the named-entry count at + 12 stays zero.
    Put16(image, base + root + 14, static_cast<uint32_t>(types.size()));
    size_t resource = 0;
    for (size_t t = 0; t < types.size(); ++t) {
        Put32(image, base + root + 16 + 8 * t, types[t]);
        // The high bit marks the entry as leading to a subdirectory, whose offset is relative to
        // the start of the resource tree.
        Put32(image, base + root + 20 + 8 * t, 0x80000000u | static_cast<uint32_t>(typeDirs[t]));
        size_t count = 0;
        // resource is shared across types and only moves forward, so each resource is written
        // once, in input order.
        for (; resource < resources.size() && resources[resource].type == types[t]; ++resource) {
            const size_t entry = base + typeDirs[t] + 16 + 8 * count++;
            Put32(image, entry, resources[resource].id);
            Put32(image, entry + 4, 0x80000000u | static_cast<uint32_t>(languageDirs[resource]));
        }
        Put16(image, base + typeDirs[t] + 14, static_cast<uint32_t>(count));
    }
    for (size_t i = 0; i < resources.size(); ++i) {
        Put16(image, base + languageDirs[i] + 14, 1);
        Put32(image, base + languageDirs[i] + 16, 0x409);
        // Without the high bit the language entry leads to a data entry rather than another
        // directory.
        Put32(image, base + languageDirs[i] + 20, static_cast<uint32_t>(dataEntries[i]));
        // The data entry holds an RVA, not a file offset. Sample()'s resource 2 has data at 328 +
        // 40 + 20 = 388 (0x184), so its RVA is 0x3184 and its file offset 0x584.
        Put32(image, base + dataEntries[i], kSectionRva + static_cast<uint32_t>(data[i]));
        Put32(image, base + dataEntries[i] + 4, static_cast<uint32_t>(resources[i].data.size()));
        std::copy(resources[i].data.begin(), resources[i].data.end(), image.begin() + base + data[i]);
    }
    return image;
}

// Bytes seed, seed + 7, seed + 14, ... wrapping at 256, so different seeds give different contents
// and a wrong resource shows.
Bytes Filled(size_t size, unsigned char seed)
{
    Bytes b(size);
    for (size_t i = 0; i < size; ++i) b[i] = static_cast<unsigned char>(seed + i * 7);
    return b;
}

// The data a span points to, or a marker when the lookup failed.
std::string Found(const Bytes& image, unsigned type, unsigned id)
{
    // span.offset is then used as a file offset into image.
    ResourceSpan span = {0, 0};
    if (!FindResourceSpan(image.data(), static_cast<unsigned>(image.size()), type, id, &span))
        return "<none>";
    // A reported success that reaches past the end is marked "<outside>" rather than read, so it
    // fails the comparison instead of reading out of bounds.
    if (span.offset + static_cast<size_t>(span.size) > image.size()) return "<outside>";
    return std::string(image.begin() + span.offset, image.begin() + span.offset + span.size);
}

std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }

const std::vector<Resource>& Sample()
{
    // Types and ids ascending as PeImage requires; the 17- and 5-byte blocks exercise the padding
    // between data.
    static const std::vector<Resource> resources = {
        {3, 1, Filled(40, 1)}, {3, 2, Filled(17, 2)}, {10, 101, Filled(5, 3)},
        {10, 300, Filled(64, 4)}, {16, 1, Filled(92, 5)},
    };
    return resources;
}

TEST(FindResourceSpan, FindsEveryResourceOfAWellFormedImage)
{
    // Both header layouts, which place the data directories differently.
    for (const bool pe32Plus : {false, true}) {
        const Bytes image = PeImage(Sample(), pe32Plus);
        for (const Resource& r : Sample())
            EXPECT_EQ(Found(image, r.type, r.id), Text(r.data))
                << "type " << r.type << " id " << r.id << (pe32Plus ? " PE32+" : " PE32");
    }
}

TEST(FindResourceSpan, MissingTypeOrIdIsNotFound)
{
    const Bytes image = PeImage(Sample());
    struct Case { unsigned type; unsigned id; };
    // Ids absent from existing types, types absent entirely, and zero for both.
    const Case cases[] = {{3, 3}, {4, 1}, {10, 100}, {14, 100}, {16, 2}, {0, 0}};
    for (const Case& c : cases) EXPECT_EQ(Found(image, c.type, c.id), "<none>") << c.type << "/" << c.id;
}

TEST(FindResourceSpan, RefusesDamagedImages)
{
    const size_t section = SectionTable(false);
    const size_t tree = kSectionData;
    // Layout of Sample(): root with 3 types, type directories at 40, 72 and
    // 104, language directories (24 bytes) from 128, data entries (16 bytes)
    // from 248. Resource 2 is type 10, id 101.
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
        // Selects a 32-bit patch; otherwise the low 16 bits of value are written.
        bool wide;
        unsigned type;
        unsigned id;
    };
    // tree + 16 + 8 + 4 is the offset half of the second root entry (type 10); tree + 128 + 24 * 2
    // + 20 is the data-entry field in resource 2's language directory; tree + 248 + 16 * 2 is
    // resource 2's data RVA and + 4 its size. 0x8000FFFF keeps the subdirectory bit but points
    // outside the section, while 72 without it makes a type directory pass for a data entry.
    const Case cases[] = {
        {"not MZ", 0, 'X', false, 10, 101},
        {"PE header past the end", 0x3C, 0x7FFFFFF0, true, 10, 101},
        {"PE header offset wraps", 0x3C, 0xFFFFFFFE, true, 10, 101},
        {"no PE signature", kPeHeader, 0x00004551, true, 10, 101},
        {"unknown optional header", kOptionalHeader, 0x107, false, 10, 101},
        {"too few data directories", kOptionalHeader + 92, 2, true, 10, 101},
        {"no resource directory", ResourceEntryField(false), 0, true, 10, 101},
        {"optional header too short", kFileHeader + 16, 96, false, 10, 101},
        {"section count past the end", kFileHeader + 2, 0xFFFF, false, 10, 101},
        {"resource RVA outside every section", ResourceEntryField(false), 0x9000, true, 10, 101},
        {"section data past the end", section + 20, 0x10000, true, 10, 101},
        {"section data offset wraps", section + 20, 0xFFFFFF00, true, 10, 101},
        {"section size past the end", section + 16, 0x100000, true, 10, 101},
        {"root entry count past the directory", tree + 14, 0xFFFF, false, 10, 101},
        {"type directory offset outside", tree + 16 + 8 + 4, 0x8000FFFF, true, 10, 101},
        {"type entry points at data", tree + 16 + 8 + 4, 72, true, 10, 101},
        {"language entry points at a directory", tree + 128 + 24 * 2 + 20, 0x80000000u | 128, true,
         10, 101},
        {"data entry outside", tree + 128 + 24 * 2 + 20, 0x7FFFFFF0, true, 10, 101},
        {"data RVA outside the section", tree + 248 + 16 * 2, 0x100, true, 10, 101},
        {"data size past the section", tree + 248 + 16 * 2 + 4, 0x10000, true, 10, 101},
        {"data size wraps", tree + 248 + 16 * 2 + 4, 0xFFFFFFFF, true, 10, 101},
    };
    for (const Case& c : cases) {
        // A fresh image each time so only one field is damaged; the ASSERT confirms the layout in
        // the comment above before the patch.
        Bytes image = PeImage(Sample());
        ASSERT_EQ(Found(image, c.type, c.id), Text(Sample()[2].data)) << "sample layout";
        if (c.wide) Put32(image, c.at, c.value);
        else Put16(image, c.at, c.value);
        EXPECT_EQ(Found(image, c.type, c.id), "<none>") << c.what;
    }
}

TEST(FindResourceSpan, NamedEntriesAreNeverTakenForIds)
{
    Bytes image = PeImage(Sample());
    // Turn the type-10 root entry into a named one that spells 10 in its low bits.
    const size_t rootEntry = kSectionData + 16 + 8;
    // A set high bit turns the name field into a name offset; the low bits still spell 10, which
    // would match if the bit were ignored.
    Put32(image, rootEntry, 0x80000000u | 10);
    // One named plus two id entries keeps the total at three, so the directory still covers the
    // same bytes.
    Put16(image, kSectionData + 12, 1);
    Put16(image, kSectionData + 14, 2);
    EXPECT_EQ(Found(image, 10, 101), "<none>");
    // Type 3 is still found, so the named entry affects only its own lookup.
    EXPECT_EQ(Found(image, 3, 1), Text(Sample()[0].data));
}

TEST(FindResourceSpan, AnyCutOfTheFileFailsOrStaysInside)
{
    const Bytes whole = PeImage(Sample());
    // Every prefix from empty to one byte short: 2048 cuts, each queried for all five resources.
    for (size_t length = 0; length < whole.size(); ++length) {
        const Bytes cut(whole.begin(), whole.begin() + length);
        for (const Resource& r : Sample()) {
            const std::string found = Found(cut, r.type, r.id);
            // A cut may hide a resource, but must never report a span past the cut or different
            // bytes.
            EXPECT_TRUE(found == "<none>" || found == Text(r.data)) << length << ": " << found;
        }
    }
}

// --- icons --------------------------------------------------------------------

struct IconImage {
    // Width, height and colour count are one-byte fields in both the .ico entry and the group
    // entry; the tests below show pairing also needs equal bitCount and data size.
    unsigned char width;
    unsigned char height;
    unsigned char colours;
    unsigned bitCount;
    Bytes data;
};

// An .ico file with the images in the order given.
Bytes IconFile(const std::vector<IconImage>& images)
{
    // A 6-byte header (reserved, type, count) and a 16-byte entry per image; image data is
    // appended after the directory.
    Bytes file(6 + 16 * images.size(), 0);
    // Type 1 marks an icon file; the broken-file test below writes 2 here.
    Put16(file, 2, 1);
    Put16(file, 4, static_cast<uint32_t>(images.size()));
    for (size_t i = 0; i < images.size(); ++i) {
        const size_t entry = 6 + 16 * i;
        file[entry] = images[i].width;
        file[entry + 1] = images[i].height;
        file[entry + 2] = images[i].colours;
        // One colour plane.
        Put16(file, entry + 4, 1);
        Put16(file, entry + 6, images[i].bitCount);
        Put32(file, entry + 8, static_cast<uint32_t>(images[i].data.size()));
        // The offset is the file size before this image's data is appended, so images lie back to
        // back after the directory, in the given order.
        Put32(file, entry + 12, static_cast<uint32_t>(file.size()));
        file.insert(file.end(), images[i].data.begin(), images[i].data.end());
    }
    return file;
}

// RT_GROUP_ICON data naming RT_ICON ids firstId, firstId + 1, ...
Bytes IconGroup(const std::vector<IconImage>& images, unsigned firstId)
{
    // Group entries are 14 bytes: the last field is a 16-bit RT_ICON id in place of the .ico
    // file's 32-bit offset.
    Bytes group(6 + 14 * images.size(), 0);
    Put16(group, 2, 1);
    Put16(group, 4, static_cast<uint32_t>(images.size()));
    for (size_t i = 0; i < images.size(); ++i) {
        const size_t entry = 6 + 14 * i;
        group[entry] = images[i].width;
        group[entry + 1] = images[i].height;
        group[entry + 2] = images[i].colours;
        Put16(group, entry + 4, 1);
        Put16(group, entry + 6, images[i].bitCount);
        Put32(group, entry + 8, static_cast<uint32_t>(images[i].data.size()));
        Put16(group, entry + 12, firstId + static_cast<unsigned>(i));
    }
    return group;
}

// The two images differ in width, height and byte size, and their seeds give different bytes.
const IconImage kLarge = {32, 32, 16, 4, Filled(744, 10)};
const IconImage kSmall = {16, 16, 16, 4, Filled(296, 20)};

// A program image whose icon group 100 holds the given images as RT_ICON 1, 2, ...
Bytes ProgramWithIcon(const std::vector<IconImage>& images)
{
    // RT_ICON (3) before RT_GROUP_ICON (14) keeps types ascending as PeImage requires, and ids 1,
    // 2, ... match IconGroup(images, 1).
    std::vector<Resource> resources;
    for (size_t i = 0; i < images.size(); ++i)
        resources.push_back({3, static_cast<unsigned>(1 + i), images[i].data});
    resources.push_back({14, 100, IconGroup(images, 1)});
    return PeImage(resources);
}

IconImage Recoloured(IconImage image, unsigned char seed)
{
    // Same fields and length, new bytes: pairing still matches it, while the content shows which
    // file the patched bytes came from.
    image.data = Filled(image.data.size(), seed);
    return image;
}

// Applies the patches to a copy of the image.
Bytes Patched(Bytes image, const Bytes& iconFile, const IconPatch* patches, unsigned count)
{
    // Offsets and sizes are used unchecked, so this helper relies on every planned patch fitting
    // both buffers.
    for (unsigned i = 0; i < count; ++i)
        std::copy_n(iconFile.begin() + patches[i].sourceOffset, patches[i].size,
                    image.begin() + patches[i].targetOffset);
    return image;
}

unsigned Plan(const Bytes& image, const Bytes& iconFile, IconPatch* out, unsigned capacity,
              unsigned groupId = 100)
{
    // Forwards both sizes and capacity; groupId defaults to the group that ProgramWithIcon builds.
    return PlanIconPatches(image.data(), static_cast<unsigned>(image.size()), groupId,
                           iconFile.data(), static_cast<unsigned>(iconFile.size()), out, capacity);
}

TEST(PlanIconPatches, PatchedImageCarriesTheIconFilesImages)
{
    const Bytes program = ProgramWithIcon({kLarge, kSmall});
    const IconImage newLarge = Recoloured(kLarge, 99);
    const IconImage newSmall = Recoloured(kSmall, 77);
    // The .ico lists its images in the other order: pairing goes by the fields.
    const Bytes iconFile = IconFile({newSmall, newLarge});
    IconPatch patches[4];
    const unsigned count = Plan(program, iconFile, patches, 4);
    ASSERT_EQ(count, 2u);
    // Patches follow the group's order, large then small, not the .ico order; the undo loop below
    // relies on that.
    EXPECT_EQ(patches[0].size, 744u);
    EXPECT_EQ(patches[1].size, 296u);
    const Bytes copy = Patched(program, iconFile, patches, count);
    EXPECT_EQ(Found(copy, 3, 1), Text(newLarge.data));
    EXPECT_EQ(Found(copy, 3, 2), Text(newSmall.data));
    // Nothing else changed: undoing the two images gives the original back.
    Bytes undone = copy;
    for (unsigned i = 0; i < count; ++i) {
        const Bytes& old = i == 0 ? kLarge.data : kSmall.data;
        // Putting the old bytes back at each target must restore the program exactly, proving the
        // patches touched only the two image blocks.
        std::copy(old.begin(), old.end(), undone.begin() + patches[i].targetOffset);
    }
    EXPECT_EQ(undone, program);
}

TEST(PlanIconPatches, ImagesWithoutAnExactTwinKeepTheirBytes)
{
    const Bytes program = ProgramWithIcon({kLarge, kSmall});
    IconImage otherDepth = Recoloured(kSmall, 5);
    // Each variant differs from kSmall in exactly one paired field, with the large image left
    // matching.
    otherDepth.bitCount = 8;
    IconImage otherSize = Recoloured(kSmall, 6);
    otherSize.data.resize(300);
    IconImage otherColours = Recoloured(kSmall, 7);
    otherColours.colours = 0;
    IconImage otherWidth = Recoloured(kSmall, 8);
    otherWidth.width = 24;
    struct Case { const char* what; IconImage small; };
    const Case cases[] = {{"bit depth", otherDepth}, {"byte size", otherSize},
                          {"colour count", otherColours}, {"width", otherWidth}};
    for (const Case& c : cases) {
        const Bytes iconFile = IconFile({Recoloured(kLarge, 50), c.small});
        IconPatch patches[4];
        const unsigned count = Plan(program, iconFile, patches, 4);
        // Only the large image has a twin, so only it is planned.
        ASSERT_EQ(count, 1u) << c.what;
        EXPECT_EQ(patches[0].size, 744u) << c.what;
        // The small RT_ICON keeps its original bytes.
        EXPECT_EQ(Found(Patched(program, iconFile, patches, count), 3, 2), Text(kSmall.data)) << c.what;
    }
}

TEST(PlanIconPatches, NothingIsPlannedForAMissingGroupOrABrokenIconFile)
{
    const Bytes program = ProgramWithIcon({kLarge, kSmall});
    const Bytes good = IconFile({kLarge, kSmall});
    Bytes badType = good;
    Put16(badType, 2, 2); // a cursor file
    Bytes imagePastEnd = good;
    // Sets the first entry's offset field (entry at 6, offset at + 12) to the file end, so its
    // data lies wholly past the end; the small image is still planned, giving 1.
    Put32(imagePastEnd, 6 + 12, static_cast<uint32_t>(good.size()));
    Bytes countPastEnd = good;
    // A count of 200 still yields the two real images rather than rejecting the file.
    Put16(countPastEnd, 4, 200);
    struct Case { const char* what; Bytes program; Bytes iconFile; unsigned groupId; unsigned expected; };
    const Case cases[] = {
        {"intact", program, good, 100, 2},
        {"other group id", program, good, 101, 0},
        {"no icon group at all", PeImage(Sample()), good, 100, 0},
        {"not an icon file", program, badType, 100, 0},
        {"first image past the end", program, imagePastEnd, 100, 1},
        {"more entries than bytes", program, countPastEnd, 100, 2},
        {"empty icon file", program, Bytes(), 100, 0},
        {"empty program", Bytes(), good, 100, 0},
    };
    for (const Case& c : cases) {
        IconPatch patches[4];
        EXPECT_EQ(Plan(c.program, c.iconFile, patches, 4, c.groupId), c.expected) << c.what;
    }
}

TEST(PlanIconPatches, StopsAtCapacity)
{
    const Bytes program = ProgramWithIcon({kLarge, kSmall});
    const Bytes iconFile = IconFile({kLarge, kSmall});
    // The second slot holds a marker to show that nothing is written beyond capacity.
    IconPatch patches[2] = {{0, 0, 0}, {0xAAAA, 0xAAAA, 0xAAAA}};
    ASSERT_EQ(Plan(program, iconFile, patches, 1), 1u);
    EXPECT_EQ(patches[0].size, 744u);
    EXPECT_EQ(patches[1].targetOffset, 0xAAAAu);
}

TEST(PlanIconPatches, AGroupNamingAMissingImageSkipsOnlyThatImage)
{
    // The group names ids 1 and 2, but only RT_ICON 2 exists, so only the small image is planned.
    std::vector<Resource> resources = {{3, 2, kSmall.data}, {14, 100, IconGroup({kLarge, kSmall}, 1)}};
    const Bytes program = PeImage(resources);
    const Bytes iconFile = IconFile({kLarge, kSmall});
    IconPatch patches[4];
    ASSERT_EQ(Plan(program, iconFile, patches, 4), 1u);
    EXPECT_EQ(patches[0].size, 296u);
}

} // namespace
