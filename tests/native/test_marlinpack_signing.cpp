// What marlinpack does for installers that are signed and carry a manifest:
// the stub copy's signature fields cleared and its execution level written,
// the file padded for a signing tool, and `dump` reading a signed installer
// the way the installer checks itself.
#include "test_marlinpack_fixture.h"

#include "dump.h"
#include "stub_image.h"

#include <sstream>

#include <zlib.h>

using namespace marlintest;

namespace {

// Layout of the stub PeStub builds: the PE header at 0x80, named by the DOS header's pointer at
// 0x3C, and a single .rsrc section at RVA 0x1000 and file offset 0x200, which is also where the
// headers end.
constexpr unsigned kPeAt = 0x80;
constexpr unsigned kRsrcRva = 0x1000;
constexpr unsigned kRsrcAt = 0x200;

// Little-endian writers into an existing buffer. They index without growing it, so the range must
// already exist.
void Put16(Bytes& bytes, size_t at, unsigned value)
{
    bytes[at] = static_cast<unsigned char>(value);
    bytes[at + 1] = static_cast<unsigned char>(value >> 8);
}

void Put32(Bytes& bytes, size_t at, unsigned value)
{
    for (int i = 0; i < 4; i++)
        bytes[at + i] = static_cast<unsigned char>(value >> (8 * i));
}

// Reads a little-endian 32-bit value; the tests use it to check fields the build must clear.
unsigned Get32(const Bytes& bytes, size_t at)
{
    unsigned value = 0;
    for (int i = 0; i < 4; i++)
        value |= static_cast<unsigned>(bytes[at + i]) << (8 * i);
    return value;
}

// Reads the manifest kept in the source tree, so the tests check the real stub's resource and not
// a copy.
std::string StubManifest()
{
    return ReadText(std::string(MARLIN_SOURCE_DIR) + "/resources/stub.manifest");
}

// A small 32-bit PE file like the stub: headers, and one section .rsrc whose
// resource directory holds the manifest as resource 24/1 (RT_MANIFEST, the
// process's own), language 0x409.
Bytes PeStub(const std::string& manifest = StubManifest())
{
    // The headers fill the first 0x200 bytes, the file alignment set below, so the section starts
    // right after them.
    Bytes file(kRsrcAt, 0);
    file[0] = 'M';
    file[1] = 'Z';
    Put32(file, 0x3C, kPeAt);
    // The "PE\0\0" signature, followed by the COFF file header.
    Put32(file, kPeAt, 0x00004550);
    Put16(file, kPeAt + 4, 0x14C);      // i386
    Put16(file, kPeAt + 6, 1);          // one section
    Put16(file, kPeAt + 20, 224);       // optional header
    Put16(file, kPeAt + 22, 0x0102);    // executable, 32-bit
    // The optional header follows the 4-byte signature and the 20-byte file header. The PE32
    // fields set are: magic 0x10B, image base, section alignment 0x1000, file alignment 0x200,
    // size of headers, subsystem, and 16 data directories.
    const unsigned opt = kPeAt + 24;
    Put16(file, opt, 0x10B);
    Put32(file, opt + 28, 0x400000);
    Put32(file, opt + 32, 0x1000);
    Put32(file, opt + 36, 0x200);
    Put32(file, opt + 60, kRsrcAt);
    Put16(file, opt + 68, 2);           // Windows GUI
    Put32(file, opt + 92, 16);

    // Root, name and language directories, one entry each, then the data entry.
    Bytes rsrc(0x60, 0);
    // Each directory is 16 bytes, with its id-entry count at offset 14 and one 8-byte entry after
    // it. The high bit of an entry's offset marks a subdirectory, so the chain runs root 0, 0x18,
    // 0x30, data entry 0x48, then the manifest at 0x60.
    Put16(rsrc, 14, 1);
    Put32(rsrc, 16, 24);
    Put32(rsrc, 20, 0x80000000u | 0x18);
    Put16(rsrc, 0x18 + 14, 1);
    Put32(rsrc, 0x18 + 16, 1);
    Put32(rsrc, 0x18 + 20, 0x80000000u | 0x30);
    Put16(rsrc, 0x30 + 14, 1);
    Put32(rsrc, 0x30 + 16, 0x409);
    Put32(rsrc, 0x30 + 20, 0x48);
    // The data entry holds an RVA, not a file offset: the manifest sits 0x60 into the section
    // mapped at 0x1000.
    Put32(rsrc, 0x48, kRsrcRva + 0x60);
    Put32(rsrc, 0x48 + 4, static_cast<unsigned>(manifest.size()));
    rsrc.insert(rsrc.end(), manifest.begin(), manifest.end());
    // The raw size rounds up to the file alignment. For example, 0x60 plus a 1000-byte manifest is
    // 1096, which becomes 1536 (0x600).
    const unsigned rawSize = static_cast<unsigned>((rsrc.size() + 0x1FF) / 0x200 * 0x200);
    rsrc.resize(rawSize, 0);

    // The size of image is the section RVA plus its size rounded up to the section alignment. With
    // 1536 raw bytes that is 0x1000 + 0x1000 = 0x2000.
    Put32(file, opt + 56, kRsrcRva + 0x1000 * ((rawSize + 0xFFF) / 0x1000));
    // Data directory 2 is the resource table.
    Put32(file, opt + 96 + 8 * 2, kRsrcRva);
    Put32(file, opt + 96 + 8 * 2 + 4, static_cast<unsigned>(0x60 + manifest.size()));
    const unsigned section = opt + 224;
    memcpy(&file[section], ".rsrc", 5);
    // The section header fields written are virtual size, RVA, raw size and raw offset. 0x40000040
    // marks initialized, readable data.
    Put32(file, section + 8, static_cast<unsigned>(0x60 + manifest.size()));
    Put32(file, section + 12, kRsrcRva);
    Put32(file, section + 16, rawSize);
    Put32(file, section + 20, kRsrcAt);
    Put32(file, section + 36, 0x40000040);
    file.insert(file.end(), rsrc.begin(), rsrc.end());
    return file;
}

// What a signing tool does to a file whose size is a multiple of 8: sets the
// checksum, appends a certificate table of one entry (PKCS #7 data of
// certificateBytes bytes, padded) and names it in the data directory.
Bytes Sign(Bytes file, unsigned certificateBytes = 1489)
{
    // The table starts at the current end, which is why the file must already be 8-aligned.
    const unsigned tableAt = static_cast<unsigned>(file.size());
    // The length field counts the 8-byte header and the certificate, without padding. With the
    // default 1489 bytes it is 1497, padded to 1504, the size the dump test expects.
    const unsigned length = 8 + certificateBytes;
    Bytes entry(8, 0);
    Put32(entry, 0, length);
    // Revision 0x0200 and type 2 (PKCS #7 signed data) form a WIN_CERTIFICATE header; the body
    // that follows is patterned filler, not a real signature.
    Put16(entry, 4, 0x0200);
    Put16(entry, 6, 2);
    for (unsigned i = 0; i < certificateBytes; i++)
        entry.push_back(static_cast<unsigned char>(i * 13 + 5));
    entry.resize((entry.size() + 7) / 8 * 8, 0);
    file.insert(file.end(), entry.begin(), entry.end());
    const unsigned pe = Get32(file, 0x3C);
    // Any nonzero checksum serves here, since the build must clear it. Both offsets are relative
    // to the PE header.
    Put32(file, pe + marlinpack::kPeChecksumAt, 0x0002F1C3);
    Put32(file, pe + marlinpack::kCertificateEntryAt, tableAt);
    // The directory records the padded size, not the length field.
    Put32(file, pe + marlinpack::kCertificateEntryAt + 4, static_cast<unsigned>(entry.size()));
    return file;
}

// Builds the project with the stub (written beside it) and returns the installer.
Bytes BuildWithStub(const ScratchFolder& folder, const Bytes& stub, const std::string& project)
{
    // The same stub, project and output paths are reused on each call, so one folder serves
    // several builds in a loop.
    const std::string stubPath = folder / "pe-stub.exe";
    std::ofstream(stubPath, std::ios::binary).write(reinterpret_cast<const char*>(stub.data()),
                                                    static_cast<std::streamsize>(stub.size()));
    marlinpack::BuildOptions options;
    options.projectPath = folder.Write("project.toml", project);
    options.outputPath = folder / "setup.exe";
    options.stubPath = stubPath;
    marlinpack::BuildInstaller(options);
    return marlinpack::ReadWholeFile(options.outputPath);
}

const char kProject[] = "[product]\nname = \"Signed\"\ntitle = \"Signed 1\"\n";

// Returns the dump text; when clean is given, it receives DumpInstaller's verdict.
std::string Dump(const Bytes& installer, bool* clean = nullptr)
{
    std::ostringstream out;
    const bool ok = marlinpack::DumpInstaller(installer, out);
    if (clean)
        *clean = ok;
    return out.str();
}

TEST(StubManifest, AsksForItsLevelTheSystemsCommonControlsSixAndDpiAwareness)
{
    const Bytes stub = PeStub();
    // ManifestExecutionLevel reads the level straight from the PE's manifest resource.
    EXPECT_EQ(marlinpack::ManifestExecutionLevel(stub), "requireAdministrator");
    const std::string manifest = StubManifest();
    for (const char* part : {
             "<requestedExecutionLevel level=\"requireAdministrator\" uiAccess=\"false\"/>",
             "{e2011457-1546-43c5-a5fe-008deee3d3f0}", // Vista
             "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}", // 7
             "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}", // 8
             "{1f676c76-80e1-4239-95bb-83d0f6d0da78}", // 8.1
             "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}", // 10 and 11
             "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
             "<dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true</dpiAware>"})
        EXPECT_NE(manifest.find(part), std::string::npos) << part;
}

TEST(StubManifest, EveryLevelFitsInPlaceAndReadsBack)
{
    const Bytes stub = PeStub();
    for (const char* level : {marlinpack::kAsInvoker, marlinpack::kHighestAvailable, marlinpack::kRequireAdministrator}) {
        // PrepareStub must rewrite the level in place: the size stays the same, and at most 28
        // bytes may differ for any of the three levels.
        const Bytes prepared = marlinpack::PrepareStub(stub, level);
        ASSERT_EQ(prepared.size(), stub.size()) << level;
        EXPECT_EQ(marlinpack::ManifestExecutionLevel(prepared), level);
        // Only the field changed, and the element still reads as XML.
        size_t changed = 0;
        for (size_t i = 0; i < stub.size(); i++)
            changed += prepared[i] != stub[i];
        EXPECT_LE(changed, 28u) << level;
        const std::string text(prepared.begin(), prepared.end());
        EXPECT_NE(text.find(std::string("<requestedExecutionLevel level=\"") + level + "\""), std::string::npos);
        EXPECT_NE(text.find("uiAccess=\"false\"/>"), std::string::npos);
        // Once written, the level can be written again: the field keeps its width.
        EXPECT_EQ(marlinpack::ManifestExecutionLevel(marlinpack::PrepareStub(prepared, "requireAdministrator")),
                  "requireAdministrator");
    }
}

TEST(StubManifest, StubsWithoutARoomyLevelFieldAreRefused)
{
    // Three manifests each fail in a different way. PrepareStub throws marlinpack::Error, and its
    // message must name the reason.
    const struct {
        const char* name;
        std::string manifest;
        const char* fragment;
    } cases[] = {
        {"no trust information", "<assembly/>", "no application manifest with a requestedExecutionLevel"},
        {"no uiAccess after the level", "<requestedExecutionLevel level=\"asInvoker\"/>",
         "no application manifest with a requestedExecutionLevel"},
        {"a field too narrow", "<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>",
         "no room for the execution level"},
    };
    for (const auto& c : cases) {
        try {
            marlinpack::PrepareStub(PeStub(c.manifest), "requireAdministrator");
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const marlinpack::Error& e) {
            EXPECT_NE(e.message().find(c.fragment), std::string::npos) << c.name << ": " << e.what();
        }
    }
    // A stub that is no PE file (the other tests' stand-in) is taken as it is.
    const Bytes fake = FakeStub(300);
    EXPECT_EQ(marlinpack::PrepareStub(fake, "asInvoker"), fake);
}

TEST(StubManifest, TheProjectChoosesTheLevel)
{
    ScratchFolder folder;
    const struct {
        const char* setting;
        const char* level;
    } cases[] = {{"", "requireAdministrator"},
                 {"execution_level = \"administrator\"\n", "requireAdministrator"},
                 {"execution_level = \"highest\"\n", "highestAvailable"},
                 {"execution_level = \"user\"\nregister_uninstall = false\n", "asInvoker"}};
    // No setting gives requireAdministrator, and administrator, highest and user map to
    // requireAdministrator, highestAvailable and asInvoker. The manifest, ReadInstaller and the
    // dump must all report the same level.
    for (const auto& c : cases) {
        const Bytes installer = BuildWithStub(folder, PeStub(), std::string(kProject) + c.setting);
        EXPECT_EQ(marlinpack::ManifestExecutionLevel(installer), c.level) << c.setting;
        EXPECT_EQ(marlinpack::ReadInstaller(installer).executionLevel, c.level);
        EXPECT_NE(Dump(installer).find(std::string("execution level: ") + c.level), std::string::npos);
    }
}

TEST(StubManifest, AUserLevelInstallerWarnsAboutWhatNeedsAnAdministrator)
{
    ScratchFolder folder;
    const std::string base = std::string(kProject) + "execution_level = \"user\"\n";
    const struct {
        const char* name;
        std::string project;
        const char* warning; // null: no warning
    } cases[] = {
        {"the uninstall registration", base, "the uninstall registration (HKLM)"},
        {"Program Files", base + "register_uninstall = false\n", "files in <ProgramFiles>"},
        {"per-user folder", base + "register_uninstall = false\ninstall_path = \"<AppData>\\\\P\"\n", nullptr},
        {"HKLM value", base + "register_uninstall = false\ninstall_path = \"<AppData>\\\\P\"\n"
                              "[[registry]]\nroot = \"HKLM\"\nkey = \"Software\\\\P\"\nvalue = \"1\"\n",
         "registry values under HKCR or HKLM"},
        {"HKCU value", base + "register_uninstall = false\ninstall_path = \"<AppData>\\\\P\"\n"
                              "[[registry]]\nroot = \"HKCU\"\nkey = \"Software\\\\P\"\nvalue = \"1\"\n",
         nullptr},
    };
    for (const auto& c : cases) {
        // Loading the text directly checks warnings without a build. The user level first warns
        // about the default uninstall registration; with that off, it warns about the default
        // <ProgramFiles> path. A per-user <AppData> path and an HKCU value stay quiet, while an
        // HKLM value warns again.
        const marlinpack::Project project = marlinpack::LoadProjectText(c.project, "project.toml", folder.path(), {});
        std::string warnings;
        for (const std::string& warning : project.warnings)
            warnings += warning + "\n";
        if (c.warning) {
            EXPECT_NE(warnings.find("without administrator rights"), std::string::npos) << c.name << ": " << warnings;
            EXPECT_NE(warnings.find(c.warning), std::string::npos) << c.name << ": " << warnings;
        } else {
            // Absence is checked against any mention of administrator, not just against the one
            // warning expected elsewhere.
            EXPECT_EQ(warnings.find("administrator"), std::string::npos) << c.name << ": " << warnings;
        }
    }
    try {
        marlinpack::LoadProjectText(std::string(kProject) + "execution_level = \"admin\"\n", "project.toml",
                                    folder.path(), {});
        ADD_FAILURE() << "an unknown level was accepted";
    } catch (const marlinpack::Error& e) {
        EXPECT_NE(e.message().find("must be administrator, highest or user"), std::string::npos) << e.what();
        EXPECT_EQ(e.where().line, 4u);
    }
}

TEST(SignedInstaller, TheStubCopyCarriesNoSignatureAndTheFileEndsOnEightBytes)
{
    ScratchFolder folder;
    // A stub that was itself signed: its table goes, its fields are cleared.
    const Bytes stub = PeStub();
    // Signing with a 700-byte certificate gives the stub its own table. The build must drop it, so
    // the package begins right where the unsigned stub's bytes end.
    const Bytes signedStub = Sign(stub, 700);
    const Bytes installer = BuildWithStub(folder, signedStub, kProject);
    const marlinpack::InstallerView view = marlinpack::ReadInstaller(installer);
    ASSERT_TRUE(view.problems.empty()) << view.problems.front();
    EXPECT_EQ(view.packageOffset, stub.size());
    EXPECT_FALSE(view.signedFile);
    EXPECT_EQ(Get32(installer, kPeAt + marlinpack::kPeChecksumAt), 0u);
    EXPECT_EQ(Get32(installer, kPeAt + marlinpack::kCertificateEntryAt), 0u);
    EXPECT_EQ(Get32(installer, kPeAt + marlinpack::kCertificateEntryAt + 4), 0u);
    // The file ends on an 8-byte boundary, the condition Sign needs before it appends a table.
    EXPECT_EQ(installer.size() % 8, 0u);
    LoadedSetup loaded(installer);
    EXPECT_EQ(loaded.result, PACKAGE_LOADED);
}

TEST(SignedInstaller, DumpAndTheInstallerAcceptTheSignatureAndNothingElse)
{
    ScratchFolder folder;
    const Bytes installer = BuildWithStub(folder, PeStub(), kProject);
    // Sign changes the checksum and certificate fields after the build took its sum, yet dump
    // stays clean and the core loads the file. Both checks therefore leave those fields and the
    // table out.
    const Bytes signedInstaller = Sign(installer);
    {
        bool clean = false;
        const std::string text = Dump(signedInstaller, &clean);
        EXPECT_TRUE(clean) << text;
        EXPECT_NE(text.find("(matches)"), std::string::npos) << text;
        // The 1489 certificate bytes plus the 8-byte header, padded, make 1504 bytes, starting
        // where the unsigned installer ended.
        EXPECT_NE(text.find("certificate table: at " + std::to_string(installer.size()) + ", 1504 bytes, 1 entry"),
                  std::string::npos)
            << text;
        EXPECT_NE(Dump(installer).find("certificate table: none"), std::string::npos);
        LoadedSetup loaded(signedInstaller);
        EXPECT_EQ(loaded.result, PACKAGE_LOADED);
    }
    const size_t tableAt = installer.size();
    const struct {
        const char* name;
        size_t offset; // the byte flipped; SIZE_MAX: bytes appended instead
        const char* problem;
    } cases[] = {
        {"a byte of the stub", 0x100, "Adler-32 sum"},
        {"a byte of the package", installer.size() - 20, "Adler-32 sum"},
        {"the entry's length", tableAt, "certificate entry"},
        {"the entry's revision", tableAt + 5, "certificate entry"},
        {"the entry's type", tableAt + 6, "certificate entry"},
        {"bytes after the table", SIZE_MAX, "does not run to the end"},
    };
    // Each case flips the low bit of one byte, or appends eight bytes after the table. Dump must
    // name the problem and the core must report PACKAGE_DAMAGED. The stub and package bytes fall
    // under the Adler-32 sum; the length, revision and type fall under the certificate entry
    // check.
    for (const auto& c : cases) {
        Bytes damaged = signedInstaller;
        if (c.offset == SIZE_MAX)
            damaged.insert(damaged.end(), 8, 0x41);
        else
            damaged[c.offset] ^= 0x01;
        bool clean = true;
        const std::string text = Dump(damaged, &clean);
        EXPECT_FALSE(clean) << c.name;
        EXPECT_NE(text.find(c.problem), std::string::npos) << c.name << "\n" << text;
        LoadedSetup loaded(damaged);
        EXPECT_EQ(loaded.result, PACKAGE_DAMAGED) << c.name;
    }

    // Eight zeros more between the package and the table, summed with it:
    // dump and the installer both see bytes that are no part of the package.
    Bytes gap = installer;
    gap.insert(gap.end(), 8, 0);
    // The Adler-32 sum, seeded with 1 and taken over byte 40 to the end, is stored at 0x24. The
    // sum therefore matches, and the only fault left is bytes that belong to neither the package
    // nor the table.
    const uint32_t sum = static_cast<uint32_t>(adler32_z(1, gap.data() + 40, gap.size() - 40));
    Put32(gap, 0x24, sum);
    gap = Sign(gap);
    bool clean = true;
    const std::string text = Dump(gap, &clean);
    EXPECT_FALSE(clean);
    EXPECT_NE(text.find("bytes follow the script, before the certificate table"), std::string::npos) << text;
    LoadedSetup loaded(gap);
    EXPECT_EQ(loaded.result, PACKAGE_DAMAGED);
}

} // namespace
