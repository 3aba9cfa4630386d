// The package container: integrity sum, header and script block reading,
// the record walk and the inflate driver.
#include "script_builder.h"

#include "support/runtime.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>
#include <vector>

using namespace fixture;

// The inflate driver's calls into zlib are observed by standing in for
// zlib's own inflate and inflateInit_ (the system's zlib is a shared
// library, so these definitions take its place for the core and forward).
namespace {

// Holds what one inflate call was given (input length, flush mode, input pointer) and what it
// returned.
struct InflateCall {
    unsigned availIn;
    int flush;
    const unsigned char* nextIn;
    int status;
};
// Points at the active InflateSpy's vector, or is null when calls are not recorded.
std::vector<InflateCall>* inflateCalls;
// While true, inflateInit_ returns Z_MEM_ERROR without calling zlib. Tests set it and clear it
// around a single call.
bool failInflateInit;

// RTLD_NEXT finds the next definition after this one, the shared zlib's, so the wrappers can
// forward to it.
template <typename Fn>
Fn RealZlib(const char* name)
{
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

// Records zlib's calls for the scope's lifetime.
struct InflateSpy {
    std::vector<InflateCall> calls;
    // The global pointer is cleared in the destructor because the vector it points at lives in the
    // spy.
    InflateSpy() { inflateCalls = &calls; }
    ~InflateSpy() { inflateCalls = nullptr; }
};

} // namespace

// avail_in and next_in are read before the call because inflate advances them.
extern "C" int inflate(z_streamp stream, int flush)
{
    // The real function is looked up once, on the first call.
    static const auto real = RealZlib<int (*)(z_streamp, int)>("inflate");
    const unsigned availIn = stream->avail_in;
    const unsigned char* const nextIn = stream->next_in;
    const int status = real(stream, flush);
    // Calls are recorded only while a spy exists; otherwise the wrapper just forwards.
    if (inflateCalls) inflateCalls->push_back({availIn, flush, nextIn, status});
    return status;
}

// zlib's inflateInit macro expands to a call of inflateInit_, so replacing this symbol covers
// every init.
extern "C" int inflateInit_(z_streamp stream, const char* version, int streamSize)
{
    static const auto real = RealZlib<int (*)(z_streamp, const char*, int)>("inflateInit_");
    if (failInflateInit) return Z_MEM_ERROR;
    return real(stream, version, streamSize);
}

namespace {

// A progress bar in memory.
struct FakeBar {
    // setCalls records every Set in order, so tests can check which positions were sent and that
    // none repeats.
    unsigned position = 0;
    std::vector<unsigned> setCalls;
    static unsigned Get(void* context) { return static_cast<FakeBar*>(context)->position; }
    static void Set(void* context, unsigned value)
    {
        FakeBar& bar = *static_cast<FakeBar*>(context);
        bar.position = value;
        bar.setCalls.push_back(value);
    }
    // The sink carries a pointer to this bar, so the bar must outlive the sink.
    ProgressSink Sink() { return ProgressSink{this, Get, Set}; }
};

// A small script whose effects are easy to check.
Bytes SampleScript()
{
    // The script holds a variable, the product record, twelve page flags (index 6 set) and the
    // licence text, and each effect can be seen in the model.
    Product product;
    product.title = "Sample 2.1";
    return ScriptBuilder()
        .Variable("%INSTALLPATH%", "<ProgramFiles>\\Sample")
        .ProductRecord(product)
        .Pages({1, 1, 0, 0, 0, 0, 1, 0, 1, 1, 1, 1})
        .Text(RECORD_LICENCE, "licence text")
        .Build();
}

// True when the sample script's records all reached the model.
void ExpectSampleLoaded()
{
    // In this fixture <ProgramFiles> expands to C:\F13.
    EXPECT_EQ(Text(LookupVariable("%INSTALLPATH%")), "C:\\F13\\Sample");
    // The caption is the product title followed by " Setup".
    EXPECT_EQ(Text(setup.setupCaption), "Sample 2.1 Setup");
    EXPECT_TRUE(setup.pages[6].shown);
    EXPECT_EQ(Text(setup.licenceText), "licence text");
}

class PackageTest : public ::testing::Test {
protected:
    // Each TEST_F starts with a fresh model; tests with several cases call model.Reset() between
    // them.
    ModelScope model;
};

// ---- ReadLe16 / ReadLe32 ----

TEST(PackageFields, LittleEndianReads)
{
    // Reads work at any offset: from offset 3 the bytes F8 9A give 0x9AF8.
    const unsigned char bytes[] = {0x12, 0x34, 0x56, 0xF8, 0x9A};
    EXPECT_EQ(ReadLe16(bytes), 0x3412u);
    EXPECT_EQ(ReadLe16(bytes + 3), 0x9AF8u);
    EXPECT_EQ(ReadLe32(bytes), 0xF8563412u);
    EXPECT_EQ(ReadLe32(bytes + 1), 0x9AF85634u);
}

TEST(PackageFields, ResultTexts)
{
    EXPECT_STREQ(PackageResultText(PACKAGE_SIZE_FAILED), "Error retrieving the module file size.");
    EXPECT_STREQ(PackageResultText(PACKAGE_SUM_READ_FAILED), "Error verifying the file CRC.");
    EXPECT_STREQ(PackageResultText(PACKAGE_DAMAGED), "The installer file is damaged!");
    EXPECT_GT(std::string(PackageResultText(PACKAGE_NO_MEMORY)).size(), 0u);
}

// ---- LoadPackage ----

TEST_F(PackageTest, LoadsHeaderAndScript)
{
    // File data starts 12 bytes into the package, and the script block follows the 300 bytes of
    // file data, at 312.
    ImageOptions options;
    options.fileData = NoisyBytes(300);
    options.installedSize = 0x00ABCDEF;
    MemoryFile file;
    const Bytes script = SampleScript();
    file.data = BuildImage(script, options).file;
    ASSERT_EQ(LoadImage(file), PACKAGE_LOADED);
    EXPECT_EQ(setup.packageHeader.fileDataOffset, 12u);
    EXPECT_EQ(setup.packageHeader.scriptOffset, 12u + 300u);
    EXPECT_EQ(setup.packageHeader.installedSize, 0x00ABCDEFu);
    // scriptSize is the inflated length, which equals the built script.
    EXPECT_EQ(setup.scriptSize, script.size());
    ASSERT_NE(setup.scriptBuffer, nullptr);
    EXPECT_EQ(Bytes(setup.scriptBuffer, setup.scriptBuffer + setup.scriptSize), script);
    ExpectSampleLoaded();
}

// The integrity sum covers bytes 40 to N-1, read after a seek to 40 in 512-byte pieces, with a
// shorter last piece when the length is not a multiple of 512.
TEST_F(PackageTest, SumPassStartsAt40InPiecesOf512WithAShortLastPiece)
{
    // (N - 40) % 512 takes the values 0, 1 and 511 for these padding sizes.
    for (const int extra : {0, 1, 511}) {
        ImageOptions options;
        MemoryFile probe;
        probe.data = BuildImage(SampleScript(), options).file;
        // base is the summed length with the default padding.
        const unsigned base = static_cast<unsigned>(probe.data.size()) - 40;
        // Growing the stub rounds the summed length up to a multiple of 512, then adds extra. For
        // example, base 1000 leaves a remainder of 488, so 24 bytes are added, and extra 1 then
        // leaves a remainder of 1.
        options.stubSize += (512 - base % 512) % 512 + static_cast<unsigned>(extra);

        model.Reset();
        MemoryFile file;
        file.data = BuildImage(SampleScript(), options).file;
        const unsigned total = static_cast<unsigned>(file.data.size()) - 40;
        ASSERT_EQ(total % 512, static_cast<unsigned>(extra) % 512) << extra;
        ASSERT_EQ(LoadImage(file), PACKAGE_LOADED) << extra;
        ASSERT_FALSE(file.seeks.empty());
        EXPECT_EQ(file.seeks[0], 40u);
        const unsigned pieces = (total + 511) / 512;
        // At least this many reads, because the header and script reads follow the sum pass.
        ASSERT_GE(file.reads.size(), pieces);
        unsigned offset = 40;
        for (unsigned i = 0; i < pieces; ++i) {
            // Each piece is 512 bytes, or whatever remains if that is less.
            const unsigned expected = total - (offset - 40) < 512 ? total - (offset - 40) : 512;
            EXPECT_EQ(file.reads[i].offset, offset) << extra << " piece " << i;
            EXPECT_EQ(file.reads[i].requested, expected) << extra << " piece " << i;
            offset += expected;
        }
        // The pieces end exactly at the end of the file.
        EXPECT_EQ(offset, file.data.size());
    }
}

// Flipping any bit at offset 40 or beyond is detected, whether it falls in the stub, the package
// header, the script block or the last byte.
TEST_F(PackageTest, FlippedByteFromOffset40OnIsDetected)
{
    const Image image = BuildImage(SampleScript());
    const size_t size = image.file.size();
    const size_t offsets[] = {40, 41, 63, 64, image.packageOffset, image.packageOffset + 5,
                              image.scriptBlock, image.scriptBlock + 6, size / 2, size - 1};
    for (const size_t offset : offsets) {
        MemoryFile file;
        file.data = image.file;
        file.data[offset] ^= 0x20;
        EXPECT_EQ(LoadImage(file), PACKAGE_DAMAGED) << offset;
    }
}

// Bytes below 40 lie outside the sum, so changing them, other than the package fields, still
// loads.
TEST_F(PackageTest, FirstFortyBytesAreNotSummed)
{
    const Image image = BuildImage(SampleScript());
    // Changing bytes below 40 that are not package fields leaves the sum valid.
    for (const size_t offset : {0, 2, 0x10, 0x14, 0x20, 0x23}) {
        model.Reset();
        MemoryFile file;
        file.data = image.file;
        file.data[offset] ^= 0xFF;
        EXPECT_EQ(LoadImage(file), PACKAGE_LOADED) << offset;
    }
    // A sum over the whole file (bytes 0..N-1) does not match.
    MemoryFile whole;
    whole.data = image.file;
    // Stores an Adler-32 over the whole file; adler32(0, Z_NULL, 0) gives zlib's starting value.
    // The loader sums only from 40, so this value does not match.
    SetLe32(whole.data, kChecksumField,
            static_cast<unsigned>(adler32(adler32(0, Z_NULL, 0), whole.data.data(),
                                          static_cast<uInt>(whole.data.size()))));
    EXPECT_EQ(LoadImage(whole), PACKAGE_DAMAGED);
}

// failSize makes the size query fail, and sizeExtra makes the reported size larger than the data.
// failRead makes that numbered read fail; -1 means no read fails.
TEST_F(PackageTest, PlatformFailuresGiveTheirResults)
{
    const Image image = BuildImage(SampleScript());
    struct Case {
        const char* name;
        bool failSize;
        unsigned sizeExtra;
        int failRead;
        PackageResult expected;
    };
    const Case cases[] = {
        {"size unknown", true, 0, -1, PACKAGE_SIZE_FAILED},
        {"first sum read fails", false, 0, 0, PACKAGE_SUM_READ_FAILED},
        {"second sum read fails", false, 0, 1, PACKAGE_SUM_READ_FAILED},
        {"file shorter than its size: last piece short", false, 1, -1, PACKAGE_SUM_READ_FAILED},
        {"file much shorter than its size", false, 5000, -1, PACKAGE_SUM_READ_FAILED},
    };
    // Every failure must leave no script buffer behind.
    for (const Case& c : cases) {
        MemoryFile file;
        file.data = image.file;
        file.failSize = c.failSize;
        file.reportedSizeExtra = c.sizeExtra;
        file.failReadNumber = c.failRead;
        EXPECT_EQ(LoadImage(file), c.expected) << c.name;
        EXPECT_EQ(setup.scriptBuffer, nullptr) << c.name;
    }
}

// The stored sum was taken over the whole file, so cutting any tail must be reported as damage.
TEST_F(PackageTest, TruncatedFileIsDamaged)
{
    const Image image = BuildImage(SampleScript());
    for (const size_t cut : {1u, 4u, 100u, 600u}) {
        MemoryFile file;
        file.data.assign(image.file.begin(), image.file.end() - cut);
        EXPECT_EQ(LoadImage(file), PACKAGE_DAMAGED) << cut;
    }
}

// The compressed-size field is never trusted beyond the file. Larger values, all ones included,
// load everything. Zero or half the stream loads only what inflated, so the licence record, which
// comes last, is missing.
TEST_F(PackageTest, CompressedSizeFieldVariants)
{
    const Bytes script = SampleScript();
    const Image exact = BuildImage(script);
    struct Case {
        const char* name;
        unsigned compressedSize;
        bool loadsEverything;
    };
    const Case cases[] = {
        {"exact", exact.compressedLength, true},
        {"one more than the file holds", exact.compressedLength + 1, true},
        {"the inflated size", static_cast<unsigned>(script.size()) + 5000, true},
        {"all ones", 0xFFFFFFFFu, true},
        {"zero", 0, false},
        {"half of the stream", exact.compressedLength / 2, false},
    };
    for (const Case& c : cases) {
        model.Reset();
        ImageOptions options;
        options.explicitCompressedSize = true;
        options.compressedSize = c.compressedSize;
        MemoryFile file;
        file.data = BuildImage(script, options).file;
        // A short stream still loads: what inflated is kept.
        ASSERT_EQ(LoadImage(file), PACKAGE_LOADED) << c.name;
        // The script read never asks for more than the file holds.
        for (const MemoryFile::Read& read : file.reads)
            EXPECT_LE(read.offset + read.requested, file.data.size()) << c.name;
        if (c.loadsEverything) {
            EXPECT_EQ(setup.scriptSize, script.size()) << c.name;
            ExpectSampleLoaded();
        } else {
            EXPECT_LT(setup.scriptSize, script.size()) << c.name;
            EXPECT_EQ(setup.licenceText, nullptr) << c.name;
        }
    }
}

// The script-size field caps the inflated length, and a larger value is cut back to what the
// stream inflates to. Four bytes short drops only the 4-byte terminator, so every record still
// loads. Six short cuts into the licence record, so the walk stops before it.
TEST_F(PackageTest, ScriptSizeFieldVariants)
{
    const Bytes script = SampleScript();
    struct Case {
        const char* name;
        unsigned scriptSize;
        unsigned expectedSize;
        bool licenceLoaded;
    };
    const unsigned full = static_cast<unsigned>(script.size());
    const Case cases[] = {
        {"exact", full, full, true},
        {"larger", full + 100, full, true},
        // Far more than the stream can inflate to: not allocated, still loads.
        {"all ones", 0xFFFFFFFFu, full, true},
        {"without the terminator", full - 4, full - 4, true},
        // The licence record is cut: the walk stops before it.
        {"cut inside the last record", full - 6, full - 6, false},
        {"zero", 0, 0, false},
    };
    for (const Case& c : cases) {
        model.Reset();
        ImageOptions options;
        options.explicitScriptSize = true;
        options.scriptSize = c.scriptSize;
        MemoryFile file;
        file.data = BuildImage(script, options).file;
        ASSERT_EQ(LoadImage(file), PACKAGE_LOADED) << c.name;
        EXPECT_EQ(setup.scriptSize, c.expectedSize) << c.name;
        EXPECT_EQ(setup.licenceText != nullptr, c.licenceLoaded) << c.name;
    }
}

// After the sum is patched, only the loader's bounds checks can reject these images. The package
// offset is a 16-bit field; the script offset sits 4 bytes into the package header. 0xFFFFFFF0
// overflows when added to a file position, so it must not wrap to a valid place.
TEST_F(PackageTest, OffsetsOutsideTheFileAreDamage)
{
    const Image image = BuildImage(SampleScript());
    const unsigned size = static_cast<unsigned>(image.file.size());
    struct Case {
        const char* name;
        unsigned packageOffset;   // 16-bit DOS field
        bool patchScriptOffset;
        unsigned scriptOffset;
    };
    const Case cases[] = {
        {"package header past the end", 0xFFFF, false, 0},
        {"package header cut by the end", size - 8, false, 0},
        {"script block past the end", image.packageOffset, true, 0x7FFFFFF0u},
        {"script block wraps around", image.packageOffset, true, 0xFFFFFFF0u},
        {"scriptSize field cut by the end", image.packageOffset, true, size - image.packageOffset - 2},
    };
    for (const Case& c : cases) {
        MemoryFile file;
        file.data = image.file;
        SetLe16(file.data, kPackageOffsetField, c.packageOffset);
        if (c.patchScriptOffset) SetLe32(file.data, image.packageOffset + 4, c.scriptOffset);
        PatchSum(file.data);
        EXPECT_EQ(LoadImage(file), PACKAGE_DAMAGED) << c.name;
    }
}

// ---- signed installers ----

constexpr unsigned kPeAt = 0x80;

// An installer as marlinpack writes it: PE headers whose checksum and
// certificate-table entry are zero, the file padded with zeros to a multiple
// of 8. And the same installer as a signing tool leaves it: those two fields
// set and a certificate table of whole entries appended.
struct SignedPair {
    // plain is the unsigned installer, signedFile is the same installer with the table appended,
    // and tableAt is where the table starts, the end of the padded unsigned file.
    Image plain;
    Bytes signedFile;
    unsigned tableAt;
};

// Writes the certificate-table entry: the table's file offset, then its length.
void SetDirectory(Bytes& file, unsigned at, unsigned size)
{
    SetLe32(file, kPeAt + kCertificateEntryAt, at);
    SetLe32(file, kPeAt + kCertificateEntryAt + 4, size);
}

// Writes minimal PE headers at kPeAt, pads to a multiple of 8 and patches the sum. It then appends
// the table entries: a 32-bit length that includes the 8-byte entry header, a 16-bit revision, a
// 16-bit type and the body, each entry padded to a multiple of 8.
SignedPair SignInstaller(unsigned certificateBytes = 1489, int entries = 1)
{
    SignedPair pair{BuildImage(SampleScript()), {}, 0};
    Bytes& file = pair.plain.file;
    SetLe32(file, kPeOffsetField, kPeAt);
    // Zeroes the headers up to and including the certificate entry, so the checksum and the table
    // entry start at zero.
    std::fill(file.begin() + kPeAt, file.begin() + kPeAt + kCertificateEntryAt + 8, 0);
    SetLe32(file, kPeAt, 0x00004550); // "PE\0\0"
    SetLe16(file, kPeAt + 4, 0x14C);
    SetLe16(file, kPeAt + 24, 0x10B);
    SetLe32(file, kPeAt + 24 + 92, 16);
    while (file.size() % 8 != 0) file.push_back(0);
    // The sum is taken over the unsigned file, and the signed file must still match it.
    PatchSum(file);
    pair.tableAt = static_cast<unsigned>(file.size());
    Bytes& signedFile = pair.signedFile = file;
    for (int i = 0; i < entries; ++i) {
        PutLe32(signedFile, 8 + certificateBytes);
        PutLe16(signedFile, 0x0200);
        PutLe16(signedFile, 2);
        // Each entry gets a different body.
        const Bytes body = NoisyBytes(certificateBytes, 7 + i);
        signedFile.insert(signedFile.end(), body.begin(), body.end());
        while (signedFile.size() % 8 != 0) signedFile.push_back(0);
    }
    // The checksum and directory are set without patching the sum, so the loader must leave these
    // two fields out of the sum when a table is present.
    SetLe32(signedFile, kPeAt + kPeChecksumAt, 0x0002F1C3);
    SetDirectory(signedFile, pair.tableAt, static_cast<unsigned>(signedFile.size()) - pair.tableAt);
    return pair;
}

// 1489 + 8 needs 7 bytes of padding and 700 + 8 needs 4, while 1496 + 8 needs none. The checksum
// value itself is never compared.
TEST_F(PackageTest, SignedInstallerLoadsWithItsCertificateTable)
{
    struct Case { const char* name; unsigned certificateBytes; int entries; unsigned checksum; };
    const Case cases[] = {
        {"one entry", 1489, 1, 0x0002F1C3},
        {"an entry of whole quadwords", 1496, 1, 0x0002F1C3},
        {"two entries", 700, 2, 0x0002F1C3},
        {"any checksum", 1489, 1, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        model.Reset();
        SignedPair pair = SignInstaller(c.certificateBytes, c.entries);
        SetLe32(pair.signedFile, kPeAt + kPeChecksumAt, c.checksum);
        MemoryFile file;
        file.data = pair.signedFile;
        ASSERT_EQ(LoadImage(file), PACKAGE_LOADED) << c.name;
        ExpectSampleLoaded();
    }
    // The same installer before signing, padded as marlinpack writes it.
    model.Reset();
    MemoryFile plain;
    plain.data = SignInstaller().plain.file;
    ASSERT_EQ(LoadImage(plain), PACKAGE_LOADED);
    ExpectSampleLoaded();
    // The signature's own bytes are the system's to check, not the sum's.
    model.Reset();
    MemoryFile body;
    body.data = SignInstaller().signedFile;
    // 100 bytes from the end lies inside the certificate body, and that change still loads.
    body.data[body.data.size() - 100] ^= 0xFF;
    EXPECT_EQ(LoadImage(body), PACKAGE_LOADED);
}

// Any change outside the certificate bodies must be damage, as must a malformed entry header,
// bytes appended after the table, or a directory that does not cover exactly the padded end of the
// package through the end of the file.
TEST_F(PackageTest, SignedInstallerRefusesEveryOtherChange)
{
    const SignedPair pair = SignInstaller();
    struct Case {
        const char* name;
        void (*change)(Bytes& file, const SignedPair& pair);
    };
    const Case cases[] = {
        {"a byte of the stub", [](Bytes& f, const SignedPair&) { f[500] ^= 1; }},
        {"a byte of the PE headers", [](Bytes& f, const SignedPair&) { f[kPeAt + 24 + 16] ^= 1; }},
        {"a byte of the package", [](Bytes& f, const SignedPair& p) { f[p.plain.packageOffset + 5] ^= 1; }},
        {"the last byte before the table", [](Bytes& f, const SignedPair& p) { f[p.tableAt - 1] ^= 1; }},
        {"the entry's length", [](Bytes& f, const SignedPair& p) { f[p.tableAt] ^= 1; }},
        {"the entry's length below its header", [](Bytes& f, const SignedPair& p) { SetLe32(f, p.tableAt, 4); }},
        {"the entry's length past the table",
         [](Bytes& f, const SignedPair& p) { SetLe32(f, p.tableAt, static_cast<unsigned>(f.size()) - p.tableAt + 8); }},
        {"the entry's revision", [](Bytes& f, const SignedPair& p) { f[p.tableAt + 5] ^= 1; }},
        {"the entry's type", [](Bytes& f, const SignedPair& p) { f[p.tableAt + 6] ^= 1; }},
        {"a byte appended after the table", [](Bytes& f, const SignedPair&) { f.push_back(0); }},
        {"eight bytes appended after the table", [](Bytes& f, const SignedPair&) { f.resize(f.size() + 8, 0x41); }},
        {"the table cut short", [](Bytes& f, const SignedPair&) { f.resize(f.size() - 8); }},
        {"the entry starting off the quadword grid",
         [](Bytes& f, const SignedPair& p) { SetDirectory(f, p.tableAt + 4, static_cast<unsigned>(f.size()) - p.tableAt - 4); }},
        {"the table starting inside the script",
         [](Bytes& f, const SignedPair& p) { SetDirectory(f, p.tableAt - 8, static_cast<unsigned>(f.size()) - p.tableAt + 8); }},
        {"the table ending before the file", [](Bytes& f, const SignedPair& p) {
             SetDirectory(f, p.tableAt, static_cast<unsigned>(f.size()) - p.tableAt - 8); }},
        {"the table past the end of the file",
         [](Bytes& f, const SignedPair&) { SetDirectory(f, static_cast<unsigned>(f.size()) + 8, 0); }},
    };
    for (const Case& c : cases) {
        MemoryFile file;
        file.data = pair.signedFile;
        c.change(file.data, pair);
        EXPECT_EQ(LoadImage(file), PACKAGE_DAMAGED) << c.name;
    }

    // Eight more bytes between the package and the table, summed with it:
    // the table no longer starts right after the package.
    MemoryFile gap;
    // Eight zero bytes are added and included in the sum, then the table is appended after them.
    gap.data = pair.plain.file;
    gap.data.resize(gap.data.size() + 8, 0);
    PatchSum(gap.data);
    const unsigned gapAt = static_cast<unsigned>(gap.data.size());
    gap.data.insert(gap.data.end(), pair.signedFile.begin() + pair.tableAt, pair.signedFile.end());
    SetLe32(gap.data, kPeAt + kPeChecksumAt, 0x0002F1C3);
    SetDirectory(gap.data, gapAt, static_cast<unsigned>(gap.data.size()) - gapAt);
    // The table must start right where the summed package ends.
    EXPECT_EQ(LoadImage(gap), PACKAGE_DAMAGED);

    // Unsigned, the two fields are summed as before: a checksum written into
    // an installer that has no certificate table is damage.
    MemoryFile checksum;
    checksum.data = pair.plain.file;
    SetLe32(checksum.data, kPeAt + kPeChecksumAt, 0x0002F1C3);
    // Without a table the checksum field stays in the sum, so writing it is damage.
    EXPECT_EQ(LoadImage(checksum), PACKAGE_DAMAGED);
}

// The licence record's terminator is removed, so a 9000-byte readme record follows it in one
// script. The stream trailer is damaged and the file sum patched, so the sum passes but inflation
// ends in an error after the data has come out.
TEST_F(PackageTest, CorruptStreamWithValidSumLoadsWhatInflated)
{
    // The records before the damage count; nothing after it is parsed.
    Bytes script = ScriptBuilder().Text(RECORD_LICENCE, "first").Build();
    const Bytes tail = ScriptBuilder().Text(RECORD_README, std::string(9000, 'r')).Build();
    // A built script ends with a 4-byte terminator.
    script.resize(script.size() - 4); // drop the terminator of the first part
    script.insert(script.end(), tail.begin(), tail.end());
    Image image = BuildImage(script);
    Bytes& file = image.file;
    file[file.size() - 3] ^= 0x55; // inside the Adler-32 trailer of the stream
    PatchSum(file);
    MemoryFile memory;
    memory.data = file;
    ASSERT_EQ(LoadImage(memory), PACKAGE_LOADED);
    EXPECT_EQ(Text(setup.licenceText), "first");
    EXPECT_EQ(Text(setup.readmeText), std::string(9000, 'r'));

    // Garbage instead of a zlib stream: nothing inflates, nothing is parsed.
    model.Reset();
    Bytes garbage = image.file;
    // Keeps the script block's first four bytes and overwrites every later byte with 0xFF.
    for (size_t i = image.scriptBlock + 4; i < garbage.size(); ++i) garbage[i] = 0xFF;
    PatchSum(garbage);
    memory = MemoryFile();
    memory.data = garbage;
    ASSERT_EQ(LoadImage(memory), PACKAGE_LOADED);
    // Nothing inflated, so the script is empty and no record is parsed, yet the load still
    // succeeds.
    EXPECT_EQ(setup.scriptSize, 0u);
    EXPECT_EQ(setup.licenceText, nullptr);
}

TEST_F(PackageTest, InflateThatCannotStartIsNoMemory)
{
    MemoryFile file;
    file.data = BuildImage(SampleScript()).file;
    // The flag is cleared right after the call so that later tests inflate normally.
    failInflateInit = true;
    const PackageResult result = LoadImage(file);
    failInflateInit = false;
    EXPECT_EQ(result, PACKAGE_NO_MEMORY);
    // Nothing is parsed when inflation cannot start.
    EXPECT_EQ(setup.productName, nullptr);
}

// Each seed gives random bytes of a different length. Odd seeds get a patched sum and reach the
// header and script parsing; even seeds must fail the sum.
TEST_F(PackageTest, RandomImagesNeverCrash)
{
    for (unsigned seed = 1; seed <= 300; ++seed) {
        model.Reset();
        MemoryFile file;
        // % binds tighter than +, so lengths run from 64 to 3063.
        file.data = NoisyBytes(64 + seed * 7 % 3000, seed);
        if (seed % 2) PatchSum(file.data);
        const PackageResult result = LoadImage(file);
        if (seed % 2 == 0) {
            EXPECT_EQ(result, PACKAGE_DAMAGED) << seed;
        } else if (result == PACKAGE_LOADED) {
            // Deflate's largest ratio is about 1032 to 1, so a script that inflated further would
            // mean output came from somewhere other than the file.
            EXPECT_LE(setup.scriptSize, file.data.size() * 1032) << seed;
        }
    }
}

// ---- WalkScript ----

TEST_F(PackageTest, WalkStopsAtTerminatorEndOrOverrun)
{
    // .bytes has no terminator, unlike Build(), so cases can append their own tails.
    const Bytes two = ScriptBuilder().Text(RECORD_LICENCE, "L").Text(RECORD_README, "R").bytes;
    auto join = [](Bytes head, const Bytes& tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    auto with = [&](const Bytes& tail) { return join(two, tail); };
    struct Case {
        const char* name;
        Bytes script;
        int expected;
    };
    // A record is a 4-byte type, a 4-byte length and the payload. The walk counts whole records
    // and stops at four 0xFF bytes, at the end of the buffer, or at a record whose header or
    // payload would run past the end. Length 2 with 2 payload bytes counts; length 3 with 2 does
    // not.
    const Case cases[] = {
        {"empty buffer", {}, 0},
        {"terminator only", {0xFF, 0xFF, 0xFF, 0xFF}, 0},
        {"terminator first hides the rest", join({0xFF, 0xFF, 0xFF, 0xFF}, two), 0},
        {"two records and terminator", with({0xFF, 0xFF, 0xFF, 0xFF}), 2},
        {"two records, no terminator", with({}), 2},
        {"three stray bytes after", with({1, 2, 3}), 2},
        {"type without length", with({3, 0, 0, 0}), 2},
        {"type and half a length", with({3, 0, 0, 0, 1, 0}), 2},
        {"length one past the end", with({3, 0, 0, 0, 3, 0, 0, 0, 'a', 0}), 2},
        {"length all ones", with({3, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 'a', 0}), 2},
        {"length exactly to the end", with({3, 0, 0, 0, 2, 0, 0, 0, 'x', 0}), 3},
        {"empty record of an unknown type", with({100, 0, 0, 0, 0, 0, 0, 0}), 3},
    };
    for (const Case& c : cases) {
        model.Reset();
        // The return value is the number of records handed on.
        EXPECT_EQ(WalkScript(c.script.data(), static_cast<unsigned>(c.script.size())), c.expected)
            << c.name;
    }
}

TEST_F(PackageTest, WalkHandsRecordsInFileOrder)
{
    // A later record of the same type replaces an earlier one, and unknown types 17 and 0 still
    // count as records.
    const Bytes script = ScriptBuilder()
                             .Text(RECORD_LICENCE, "one")
                             .Text(RECORD_LICENCE, "two")
                             .Record(17, {1, 2, 3})
                             .Record(0, {})
                             .Text(RECORD_README, "three")
                             .Build();
    EXPECT_EQ(WalkScript(script.data(), static_cast<unsigned>(script.size())), 5);
    EXPECT_EQ(Text(setup.licenceText), "two");
    EXPECT_EQ(Text(setup.readmeText), "three");
}

TEST_F(PackageTest, WalkOverRandomBytesStaysInside)
{
    for (unsigned seed = 1; seed <= 500; ++seed) {
        model.Reset();
        Bytes bytes = NoisyBytes(seed % 200, seed);
        // Small lengths now and then, so that several records follow each other.
        for (size_t i = 4; i + 4 <= bytes.size(); i += 11) SetLe32(bytes, i, bytes[i] % 16);
        const int parsed = WalkScript(bytes.data(), static_cast<unsigned>(bytes.size()));
        // Every record takes at least its 8-byte header, so no more than size / 8 can be counted.
        EXPECT_LE(parsed, static_cast<int>(bytes.size() / 8)) << seed;
    }
}

// ---- InflateWithProgress ----

TEST(InflateDriver, FeedsSlicesOfAtMost4096AndFinishesWithAnEmptyCall)
{
    // Without compression the stream is slightly longer than the data, so lengths near 4096 need
    // one or two slices.
    for (const size_t length : {size_t(1), size_t(100), size_t(4096), size_t(4097), size_t(20000)}) {
        const Bytes data = NoisyBytes(length, static_cast<unsigned>(length));
        const Bytes stream = Deflate(data, Z_NO_COMPRESSION);
        Bytes out(data.size() + 10);
        InflateSpy spy;
        const int written = InflateWithProgress(stream.data(), static_cast<int>(stream.size()),
                                                out.data(), static_cast<unsigned>(out.size()),
                                                nullptr, nullptr, 0);
        ASSERT_EQ(written, static_cast<int>(data.size())) << length;
        EXPECT_EQ(Bytes(out.begin(), out.begin() + written), data) << length;

        // The stream is fed in slices of 4096 bytes, with the remainder last, followed by one call
        // with no input and Z_FINISH.
        const size_t slices = (stream.size() + 4095) / 4096;
        ASSERT_EQ(spy.calls.size(), slices + 1) << length;
        for (size_t i = 0; i < slices; ++i) {
            const size_t expected = i + 1 < slices ? 4096 : stream.size() - 4096 * i;
            EXPECT_EQ(spy.calls[i].availIn, expected) << length << " slice " << i;
            EXPECT_EQ(spy.calls[i].nextIn, stream.data() + 4096 * i) << length << " slice " << i;
            EXPECT_EQ(spy.calls[i].flush, Z_NO_FLUSH) << length << " slice " << i;
        }
        EXPECT_EQ(spy.calls.back().availIn, 0u) << length;
        EXPECT_EQ(spy.calls.back().flush, Z_FINISH) << length;
    }
}

// Even with no source, inflate is called once with Z_FINISH.
TEST(InflateDriver, EmptySourceMakesExactlyOneFinishingCall)
{
    unsigned char out[16];
    InflateSpy spy;
    EXPECT_EQ(InflateWithProgress(nullptr, 0, out, sizeof out, nullptr, nullptr, 0), 0);
    ASSERT_EQ(spy.calls.size(), 1u);
    EXPECT_EQ(spy.calls[0].availIn, 0u);
    EXPECT_EQ(spy.calls[0].flush, Z_FINISH);
}

// A negative length returns 0 before any inflate call.
TEST(InflateDriver, NegativeLengthInflatesNothing)
{
    const Bytes stream = Deflate(NoisyBytes(50));
    unsigned char out[64];
    InflateSpy spy;
    EXPECT_EQ(InflateWithProgress(stream.data(), -1, out, sizeof out, nullptr, nullptr, 0), 0);
    EXPECT_TRUE(spy.calls.empty());
}

TEST(InflateDriver, DataErrorMidStreamReturnsBytesProducedBefore)
{
    // The first part ends on a full flush, so its output is complete and the
    // next byte is a block header; an invalid block type there stops inflation.
    const Bytes first = NoisyBytes(10000, 7);
    const Bytes second = NoisyBytes(10000, 8);
    z_stream deflater = {};
    ASSERT_EQ(deflateInit(&deflater, Z_BEST_SPEED), Z_OK);
    Bytes stream(deflateBound(&deflater, 20000) + 64);
    deflater.next_out = stream.data();
    deflater.avail_out = static_cast<uInt>(stream.size());
    deflater.next_in = const_cast<unsigned char*>(first.data());
    deflater.avail_in = static_cast<uInt>(first.size());
    // A full flush ends on a byte boundary and makes the next block independent, so cut marks
    // where the second part's first block header starts.
    ASSERT_EQ(deflate(&deflater, Z_FULL_FLUSH), Z_OK);
    const size_t cut = stream.size() - deflater.avail_out;
    deflater.next_in = const_cast<unsigned char*>(second.data());
    deflater.avail_in = static_cast<uInt>(second.size());
    ASSERT_EQ(deflate(&deflater, Z_FINISH), Z_STREAM_END);
    stream.resize(stream.size() - deflater.avail_out);
    deflateEnd(&deflater);
    ASSERT_GT(cut, 4096u); // the error comes after more than one slice
    stream[cut] = 0x07;    // final block, type 3: invalid

    Bytes out(first.size() + second.size());
    InflateSpy spy;
    const int written = InflateWithProgress(stream.data(), static_cast<int>(stream.size()),
                                            out.data(), static_cast<unsigned>(out.size()),
                                            nullptr, nullptr, 0);
    // All of the first part's output, and only that, is returned.
    EXPECT_EQ(written, static_cast<int>(first.size()));
    EXPECT_EQ(Bytes(out.begin(), out.begin() + first.size()), first);
    ASSERT_FALSE(spy.calls.empty());
    EXPECT_EQ(spy.calls.back().status, Z_DATA_ERROR); // the loop ended at the error
}

TEST(InflateDriver, OutputNeverPassesTheCapacity)
{
    const Bytes data = NoisyBytes(9000, 3);
    const Bytes stream = Deflate(data);
    // Capacity 0 yields nothing, and 8999 is one byte short of the data.
    for (const unsigned capacity : {0u, 1u, 4096u, 8999u}) {
        Bytes out(capacity + 16, 0xEE);
        const int written = InflateWithProgress(stream.data(), static_cast<int>(stream.size()),
                                                out.data(), capacity, nullptr, nullptr, 0);
        EXPECT_EQ(written, static_cast<int>(capacity)) << capacity;
        // Bytes past the capacity keep their 0xEE fill.
        for (size_t i = capacity; i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE) << capacity;
        EXPECT_EQ(Bytes(out.begin(), out.begin() + capacity), Bytes(data.begin(), data.begin() + capacity));
    }
}

// -1 tells a failed start apart from a stream that produced 0 bytes.
TEST(InflateDriver, InitialisationFailureIsMinusOne)
{
    const Bytes stream = Deflate(NoisyBytes(10));
    unsigned char out[32];
    failInflateInit = true;
    const int result = InflateWithProgress(stream.data(), static_cast<int>(stream.size()), out,
                                           sizeof out, nullptr, nullptr, 0);
    failInflateInit = false;
    EXPECT_EQ(result, -1);
}

// After each slice the position is consumed * 100 / total + base, in integer arithmetic. For
// example, with total 40960, consuming 4096 gives 10, and with base 40 the position is 50.
TEST(InflateDriver, ProgressAddsPercentOfTotalToTheBarsPosition)
{
    const Bytes data = NoisyBytes(30000, 11);
    const Bytes stream = Deflate(data, Z_NO_COMPRESSION);
    struct Case {
        const char* name;
        unsigned base;
        unsigned total;
    };
    const unsigned streamSize = static_cast<unsigned>(stream.size());
    const Case cases[] = {
        {"whole stream from 0", 0, streamSize},
        {"whole stream from 40", 40, streamSize},
        {"three times the stream", 7, streamSize * 3},
        {"a tenth of the stream", 0, streamSize / 10},
        // Most slices leave the percentage where it was: nothing is sent for them.
        {"thirty times the stream", 5, streamSize * 30},
    };
    for (const Case& c : cases) {
        FakeBar bar;
        bar.position = c.base;
        const ProgressSink sink = bar.Sink();
        Bytes out(data.size());
        InflateWithProgress(stream.data(), static_cast<int>(streamSize), out.data(),
                            static_cast<unsigned>(out.size()), nullptr, &sink, c.total);
        // One position per slice, sent only when it differs from the last one set.
        std::vector<unsigned> expected;
        unsigned last = c.base;
        for (unsigned consumed = 0; consumed < streamSize;) {
            consumed += streamSize - consumed < 4096 ? streamSize - consumed : 4096;
            const unsigned percent = consumed * 100u / c.total + c.base;
            // The first value is compared with the base, so a first slice that leaves the position
            // where it started sends nothing.
            if (percent != last) expected.push_back(percent);
            last = percent;
        }
        EXPECT_EQ(bar.setCalls, expected) << c.name;
        // The bar ends at the last value sent, or at its starting position if none was sent.
        EXPECT_EQ(bar.position, expected.empty() ? c.base : expected.back()) << c.name;
        for (size_t i = 1; i < bar.setCalls.size(); ++i)
            EXPECT_NE(bar.setCalls[i], bar.setCalls[i - 1]) << c.name;
    }
}

// A total of 0 sends no progress even with a bar, and a missing bar with a total still inflates
// everything.
TEST(InflateDriver, NoProgressWithoutBarOrTotal)
{
    const Bytes data = NoisyBytes(20000, 5);
    const Bytes stream = Deflate(data, Z_NO_COMPRESSION);
    Bytes out(data.size());
    FakeBar bar;
    bar.position = 3;
    const ProgressSink sink = bar.Sink();
    EXPECT_EQ(InflateWithProgress(stream.data(), static_cast<int>(stream.size()), out.data(),
                                  static_cast<unsigned>(out.size()), nullptr, &sink, 0),
              static_cast<int>(data.size()));
    EXPECT_TRUE(bar.setCalls.empty());
    EXPECT_EQ(InflateWithProgress(stream.data(), static_cast<int>(stream.size()), out.data(),
                                  static_cast<unsigned>(out.size()), nullptr, nullptr, 1000),
              static_cast<int>(data.size()));
}

} // namespace
