// The file version marlinpack reads from a PE image's version resource: on
// the cross-built example program, and on small images built here, whole and
// damaged.
#include "test_marlinpack_fixture.h"

#include "pe_version.h"

#include <regex>

using namespace marlintest;

namespace {

void Put16(Bytes& image, size_t at, uint32_t value)
{
    image[at] = static_cast<unsigned char>(value);
    image[at + 1] = static_cast<unsigned char>(value >> 8);
}

void Put32(Bytes& image, size_t at, uint32_t value)
{
    Put16(image, at, value);
    Put16(image, at + 2, value >> 16);
}

// Where the parts of the image built below lie, so cases can damage them.
constexpr size_t kPeHeader = 0x40;
constexpr size_t kOptionalHeader = kPeHeader + 24;
constexpr size_t kSectionTable = kOptionalHeader + 224;
constexpr size_t kResources = 0x200;      // file offset of the .rsrc section
constexpr uint32_t kResourceRva = 0x1000; // its address when loaded
constexpr size_t kVersionInfo = kResources + 0x58;
constexpr size_t kFixedInfo = kVersionInfo + 40;

// A PE32 image with one section holding a version resource (type 16, name 1,
// language 0x409) whose fixed part carries the given version.
Bytes PeImage(uint32_t mostSignificant, uint32_t leastSignificant)
{
    Bytes image(kFixedInfo + 52 + 64, 0);
    image[0] = 'M';
    image[1] = 'Z';
    Put32(image, 0x3C, kPeHeader);
    memcpy(&image[kPeHeader], "PE\0\0", 4);
    Put16(image, kPeHeader + 4, 0x14C); // i386
    Put16(image, kPeHeader + 6, 1);     // one section
    Put16(image, kPeHeader + 20, 224);  // optional header size
    Put16(image, kOptionalHeader, 0x10B);
    Put32(image, kOptionalHeader + 92, 16);          // data directories
    Put32(image, kOptionalHeader + 96 + 2 * 8, kResourceRva);
    Put32(image, kOptionalHeader + 96 + 2 * 8 + 4, static_cast<uint32_t>(image.size() - kResources));
    memcpy(&image[kSectionTable], ".rsrc", 5);
    const uint32_t sectionSize = static_cast<uint32_t>(image.size() - kResources);
    Put32(image, kSectionTable + 8, sectionSize);   // virtual size
    Put32(image, kSectionTable + 12, kResourceRva); // virtual address
    Put32(image, kSectionTable + 16, sectionSize);  // raw size
    Put32(image, kSectionTable + 20, kResources);   // raw offset

    // Three directory levels of one id entry each, then the data entry.
    const uint32_t kSubdirectory = 0x80000000u;
    Put16(image, kResources + 14, 1);
    Put32(image, kResources + 16, 16);
    Put32(image, kResources + 20, kSubdirectory | 0x18);
    Put16(image, kResources + 0x18 + 14, 1);
    Put32(image, kResources + 0x18 + 16, 1);
    Put32(image, kResources + 0x18 + 20, kSubdirectory | 0x30);
    Put16(image, kResources + 0x30 + 14, 1);
    Put32(image, kResources + 0x30 + 16, 0x409);
    Put32(image, kResources + 0x30 + 20, 0x48);
    Put32(image, kResources + 0x48, kResourceRva + 0x58);
    Put32(image, kResources + 0x48 + 4, 40 + 52);

    Put16(image, kVersionInfo, 40 + 52);
    Put16(image, kVersionInfo + 2, 52);
    const char key[] = "VS_VERSION_INFO";
    for (size_t i = 0; i < sizeof key; i++)
        Put16(image, kVersionInfo + 6 + i * 2, static_cast<unsigned char>(key[i]));
    Put32(image, kFixedInfo, 0xFEEF04BD);
    Put32(image, kFixedInfo + 4, 0x00010000);
    Put32(image, kFixedInfo + 8, mostSignificant);
    Put32(image, kFixedInfo + 12, leastSignificant);
    return image;
}

TEST(PeVersion, ReadsTheFixedVersionOfAWellFormedImage)
{
    const marlinpack::FileVersion version = marlinpack::ReadPeVersion(PeImage(0x00030002, 0x00010004));
    EXPECT_TRUE(version.present);
    EXPECT_EQ(version.mostSignificant, 0x00030002u);
    EXPECT_EQ(version.leastSignificant, 0x00010004u);
    EXPECT_EQ(marlinpack::FormatVersion(version), "3.2.1.4");
}

TEST(PeVersion, DamagedImagesHaveNoVersion)
{
    const struct {
        const char* name;
        size_t offset;
        uint32_t value; // written as 32 bits at offset
    } cases[] = {
        {"no MZ", 0, 0x5A5A},
        {"PE header far away", 0x3C, 0x7FFFFFF0},
        {"no PE signature", kPeHeader, 0x00004550 ^ 0xFF},
        {"unknown optional header", kOptionalHeader, 0x0107},
        {"no resource directory", kOptionalHeader + 96 + 16, 0},
        {"resources outside every section", kOptionalHeader + 96 + 16, 0x9000},
        {"section beyond the file", kSectionTable + 20, 0x100000},
        {"no version type", kResources + 16, 3},
        {"directory that loops to the root", kResources + 0x18 + 20, 0x80000000u},
        {"data entry outside the file", kResources + 0x48, kResourceRva + 0x10000},
        {"data larger than the file", kResources + 0x48 + 4, 0x7FFFFFFF},
        {"wrong key", kVersionInfo + 6, 'W'},
        {"no fixed record", kVersionInfo + 2, 0},
        {"wrong signature", kFixedInfo, 0xFEEF04BE},
    };
    for (const auto& c : cases) {
        Bytes image = PeImage(0x00010002, 0x00030004);
        Put32(image, c.offset, c.value);
        const marlinpack::FileVersion version = marlinpack::ReadPeVersion(image);
        EXPECT_FALSE(version.present) << c.name;
        EXPECT_EQ(version.mostSignificant, 0u) << c.name;
        EXPECT_EQ(version.leastSignificant, 0u) << c.name;
    }
}

TEST(PeVersion, EveryCutImageIsReadWithinItsBounds)
{
    const Bytes image = PeImage(0x00010002, 0x00030004);
    for (size_t size = 0; size < image.size(); size++) {
        // A copy of exactly size bytes, so a read past it is a read past the heap block.
        const Bytes cut(image.begin(), image.begin() + static_cast<long>(size));
        // The version is there once the whole resource data entry is.
        EXPECT_EQ(marlinpack::ReadPeVersion(cut).present, size >= kFixedInfo + 52) << size;
    }
}

TEST(PeVersion, ExtensionsWhoseVersionIsRead)
{
    const struct {
        const char* name;
        bool versioned;
    } cases[] = {
        {"app.exe", true}, {"LIB.DLL", true}, {"ctl.ocx", true}, {"x.cpl", true}, {"s.scr", true},
        {"d.sys", true},   {"v.drv", true},   {"f.ax", true},    {"readme.txt", false}, {"exe", false},
        {"a.exe.bak", false}, {"a.", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(marlinpack::HasVersionedExtension(c.name), c.versioned) << c.name;
}

// The example program is cross-built with a version resource (hello.rc):
// marlinpack must read the FILEVERSION written there.
TEST(PeVersion, CrossBuiltExampleProgram)
{
    const std::string exe = std::string(MARLIN_SOURCE_DIR) + "/build/win32/examples/hello/hello.exe";
    if (!std::filesystem::exists(exe))
        GTEST_SKIP() << exe << " is not built (make win32)";
    const std::string rc = ReadText(std::string(MARLIN_SOURCE_DIR) + "/examples/hello/hello.rc");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(rc, match, std::regex(R"(FILEVERSION\s+(\d+),(\d+),(\d+),(\d+))")));
    const uint32_t expectedMs = std::stoul(match[1]) << 16 | std::stoul(match[2]);
    const uint32_t expectedLs = std::stoul(match[3]) << 16 | std::stoul(match[4]);

    const marlinpack::FileVersion version = marlinpack::ReadPeVersion(marlinpack::ReadWholeFile(exe));
    EXPECT_TRUE(version.present);
    EXPECT_EQ(version.mostSignificant, expectedMs);
    EXPECT_EQ(version.leastSignificant, expectedLs);

    // And it reaches the file entry of an installer.
    ScratchFolder folder;
    const Bytes installer = BuildProject(folder, "[product]\nname = \"H\"\ntitle = \"H\"\n[[files]]\nsources = [\"hello.exe\"]\n",
                                         {std::filesystem::path(exe).parent_path().string()});
    const marlinpack::InstallerView view = marlinpack::ReadInstaller(installer);
    ASSERT_EQ(view.groups.size(), 1u);
    ASSERT_EQ(view.groups[0].entries.size(), 1u);
    EXPECT_EQ(view.groups[0].entries[0].versionMs, expectedMs);
    EXPECT_EQ(view.groups[0].entries[0].versionLs, expectedLs);
}

} // namespace
