// The file-data area: groups and entries read through a bounded window with
// every offset checked, the folder stack, refused entry names, and the
// writing of an entry's data in pieces (stored and inflated) with its
// declared size; reads that fail or come short.
#include "engine/file_data.h"

#include "script_builder.h"
#include "support/runtime.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using fixture::Bytes;
using fixture::MemoryFile;

constexpr unsigned kStubSize = 64; // the package starts after a DOS header

std::vector<unsigned char> Deflate(const std::vector<unsigned char>& data)
{
    uLongf length = compressBound(data.size());
    std::vector<unsigned char> out(length);
    EXPECT_EQ(compress2(out.data(), &length, data.data(), data.size(), 9), Z_OK);
    out.resize(length);
    return out;
}

std::vector<unsigned char> Pattern(size_t size, unsigned seed = 1)
{
    std::vector<unsigned char> bytes(size);
    unsigned state = seed;
    for (size_t i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        // Half predictable, half noise: compresses, but not to nothing.
        bytes[i] = (i & 64) ? static_cast<unsigned char>(i / 7) : static_cast<unsigned char>(state >> 16);
    }
    return bytes;
}

// Builds an installer image: a DOS-header-sized stub, the package header,
// groups and entries as the build tool lays them out, and a script block;
// the area is read from it through a window of `window` bytes (0: the
// installer's own size).
class AreaBuilder {
public:
    explicit AreaBuilder(unsigned window = 0) : bytes(kStubSize + 12, 0), window(window) {}
    ~AreaBuilder() { ClosePackageReader(&reader); }
    AreaBuilder(const AreaBuilder&) = delete;
    AreaBuilder& operator=(const AreaBuilder&) = delete;

    void BeginGroup(const std::string& folder, unsigned mode = 0, unsigned basis = 0, bool shared = false)
    {
        groupStart = bytes.size();
        U32(0); // end offset, patched by EndGroup
        U32(mode);
        U32(basis);
        U32(shared ? 1 : 0);
        U32(0xDEADBEEF); // reserved, never read
        Text(folder);
    }
    void Folder(const std::string& name, int level)
    {
        Text(name);
        U32(static_cast<unsigned>(level));
        bytes.push_back(0);
    }
    // data is what the package holds (already compressed when flagged);
    // declaredExtra is added to the data length field only.
    void File(const std::string& name, int level, const std::vector<unsigned char>& data,
              unsigned size, bool compressed, unsigned declaredExtra = 0)
    {
        Text(name);
        U32(static_cast<unsigned>(level));
        bytes.push_back(static_cast<unsigned char>(1 | (compressed ? 2 : 0)));
        U32(0x21);               // attributes
        U64(0x01D0000000000001); // creation
        U64(0x01D0000000000002); // access
        U64(0x01D0000000000003); // write
        U32(0);                  // size high
        U32(size);
        U32(0x00010002);
        U32(0x00030004);
        U32(static_cast<unsigned>(data.size()) + declaredExtra);
        bytes.insert(bytes.end(), data.begin(), data.end());
    }
    void Stored(const std::string& name, int level, const std::vector<unsigned char>& data)
    {
        File(name, level, data, static_cast<unsigned>(data.size()), false);
    }
    void EndGroup(int endAdjust = 0)
    {
        const unsigned end = static_cast<unsigned>(bytes.size() - kStubSize) + endAdjust;
        for (int i = 0; i < 4; ++i) bytes[groupStart + i] = static_cast<unsigned char>(end >> (8 * i));
    }
    // Finishes with a script block and opens the area over the image.
    FileDataArea Open()
    {
        header.fileDataOffset = 12;
        header.scriptOffset = static_cast<unsigned>(bytes.size() - kStubSize);
        header.installedSize = 0;
        for (unsigned char c : {4, 0, 0, 0, 0x78, 0x9C}) bytes.push_back(c);
        file.data = bytes;
        FileDataArea area = {};
        EXPECT_TRUE(OpenPackageReader(&reader, file.Source(), file.data.size(), kStubSize, window));
        EXPECT_TRUE(OpenFileDataArea(&reader, header, &area));
        return area;
    }
    unsigned Offset() const { return static_cast<unsigned>(bytes.size() - kStubSize); }

    std::vector<unsigned char> bytes;
    PackageHeader header = {};
    MemoryFile file;  // the image as the reader sees it
    PackageReader reader = {};

private:
    void U32(unsigned v)
    {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<unsigned char>(v >> (8 * i)));
    }
    void U64(unsigned long long v)
    {
        U32(static_cast<unsigned>(v));
        U32(static_cast<unsigned>(v >> 32));
    }
    void Text(const std::string& text)
    {
        bytes.insert(bytes.end(), text.begin(), text.end());
        bytes.push_back(0);
    }
    size_t groupStart = 0;
    unsigned window;
};

// The walk as the file step does it: a folder stack per group; each entry
// becomes "path" (folders end in '\'), or "refused:name" when its name or
// level cannot be placed.
struct Walk {
    StringList stack{};
    std::vector<std::string> seen;
    std::vector<FileEntryRecord> files;  // their names are gone once the walk reads on
    std::vector<std::string> fileNames;
    ~Walk() { stack.Destroy(); }
};

WalkResult WalkArea(const FileDataArea& area, Walk* walk)
{
    FileDataVisitor visitor = {};
    visitor.context = walk;
    visitor.onGroup = [](void* context, const FileGroupRecord& group) {
        Walk* const w = static_cast<Walk*>(context);
        w->seen.push_back(std::string("group:") + group.baseFolder);
        return StartFolderStack(&w->stack, group.baseFolder);
    };
    visitor.onEntry = [](void* context, const FileGroupRecord&, const FileEntryRecord& entry) {
        Walk* const w = static_cast<Walk*>(context);
        char* const path = IsPlainEntryName(entry.name)
                               ? FolderStackPath(w->stack, entry.level, entry.name) : nullptr;
        if (!path) {
            w->seen.push_back(std::string("refused:") + entry.name);
            if (!entry.IsFile()) RefuseFolder(&w->stack, entry.level);
            return true;
        }
        w->seen.push_back(std::string(path) + (entry.IsFile() ? "" : "\\"));
        FreeMemory(path);
        if (entry.IsFile()) {
            w->files.push_back(entry);
            w->fileNames.push_back(entry.name);
        } else {
            PushFolder(&w->stack, entry.level, entry.name);
        }
        return true;
    };
    return WalkFileData(area, visitor);
}

// An output sink that collects the bytes and the size of each piece.
struct Collector {
    std::vector<unsigned char> bytes;
    size_t largestPiece = 0;
    size_t failAfter = static_cast<size_t>(-1); // fail the write that would pass this many bytes
    unsigned failWith = 112;
};

OutputSink SinkTo(Collector* collector)
{
    return OutputSink{collector, [](void* context, const unsigned char* data, unsigned length) -> unsigned {
                          Collector* const c = static_cast<Collector*>(context);
                          if (c->bytes.size() + length > c->failAfter) return c->failWith;
                          c->bytes.insert(c->bytes.end(), data, data + length);
                          c->largestPiece = std::max<size_t>(c->largestPiece, length);
                          return 0;
                      }};
}

TEST(WalkFileData, FolderLevelsBuildPathsFromTheStack)
{
    AreaBuilder b;
    b.BeginGroup("C:\\Base");
    b.Stored("top.txt", 0, Pattern(10));
    b.Folder("L1", 0);
    b.Folder("L2", 1);
    b.Stored("deep.txt", 2, Pattern(5));
    b.Folder("L2b", 1);   // replaces slot 2, keeps slot 3
    b.Folder("L3", 2);
    b.Stored("deeper.txt", 3, Pattern(5));
    b.Folder("Other", 0); // replaces slot 1; slots 2 and 3 stay as they were
    b.Stored("kept.txt", 3, Pattern(3));
    b.EndGroup();
    b.BeginGroup("D:\\Second\\");  // a trailing separator is not doubled
    b.Stored("x.bin", 0, {});
    b.EndGroup();
    Walk walk;
    ASSERT_EQ(WalkArea(b.Open(), &walk), WALK_FINISHED);
    const std::vector<std::string> expected = {
        "group:C:\\Base",
        "C:\\Base\\top.txt",
        "C:\\Base\\L1\\",
        "C:\\Base\\L1\\L2\\",
        "C:\\Base\\L1\\L2\\deep.txt",
        "C:\\Base\\L1\\L2b\\",
        "C:\\Base\\L1\\L2b\\L3\\",
        "C:\\Base\\L1\\L2b\\L3\\deeper.txt",
        "C:\\Base\\Other\\",
        "C:\\Base\\Other\\L2b\\L3\\kept.txt",
        "group:D:\\Second\\",
        "D:\\Second\\x.bin",
    };
    EXPECT_EQ(walk.seen, expected);
}

TEST(WalkFileData, EntryFieldsAreReadInPlace)
{
    AreaBuilder b;
    b.BeginGroup("C:\\A", 2, 1, true);
    const unsigned entryOffset = b.Offset();
    b.File("f.dll", 0, Pattern(7), 99, false);
    b.EndGroup();
    const FileDataArea area = b.Open();
    FileGroupRecord group;
    ASSERT_TRUE(ReadFileGroup(area, 12, &group));
    EXPECT_EQ(group.overwriteMode, 2u);
    EXPECT_EQ(group.comparisonBasis, 1u);
    EXPECT_TRUE(group.shared);
    EXPECT_STREQ(group.baseFolder, "C:\\A");
    EXPECT_EQ(group.end, area.end);
    FileEntryRecord entry;
    ASSERT_TRUE(ReadFileEntry(area, group, group.firstEntry, &entry));
    EXPECT_EQ(entry.offset, entryOffset);
    EXPECT_STREQ(entry.name, "f.dll");
    EXPECT_TRUE(entry.IsFile());
    EXPECT_FALSE(entry.IsCompressed());
    EXPECT_EQ(entry.attributes, 0x21u);
    EXPECT_EQ(entry.creationTime, 0x01D0000000000001ull);
    EXPECT_EQ(entry.accessTime, 0x01D0000000000002ull);
    EXPECT_EQ(entry.writeTime, 0x01D0000000000003ull);
    EXPECT_EQ(entry.size, 99u);
    EXPECT_EQ(entry.versionHigh, 0x00010002u);
    EXPECT_EQ(entry.versionLow, 0x00030004u);
    EXPECT_EQ(entry.dataLength, 7u);
    EXPECT_EQ(entry.dataPresent, 7u);
    EXPECT_EQ(entry.next, group.end);
}

TEST(IsPlainEntryName, RefusesNamesThatCouldLeaveTheirFolder)
{
    struct Case {
        const char* name;
        bool plain;
    } cases[] = {
        {"readme.txt", true}, {"...", true}, {".hidden", true}, {"a..b", true},
        {"", false}, {".", false}, {"..", false}, {"a\\b", false}, {"\\abs", false},
        {"a/b", false}, {"C:", false}, {"file:stream", false}, {"C:\\Windows", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsPlainEntryName(c.name), c.plain) << "'" << c.name << "'";
    EXPECT_FALSE(IsPlainEntryName(nullptr));
}

TEST(WalkFileData, UnplaceableEntriesAreLeftToTheCaller)
{
    AreaBuilder b;
    b.BeginGroup("C:\\Base");
    b.Stored("..", 0, Pattern(1));
    b.Folder("..\\..\\Windows", 0);
    b.Stored("", 0, Pattern(1));
    b.Stored("neg.txt", -1, Pattern(1));   // would be the bare name, relative to anywhere
    b.Stored("far.txt", 5, Pattern(1));    // below a folder never named
    b.Folder("ok", 0);
    b.Stored("fine.txt", 1, Pattern(1));
    b.Folder("a:b", 0);                     // refused: what lies in it is not put into "ok"
    b.Stored("inside.txt", 1, Pattern(1));
    b.Folder("again", 0);
    b.Stored("placed.txt", 1, Pattern(1));
    b.EndGroup();
    Walk walk;
    ASSERT_EQ(WalkArea(b.Open(), &walk), WALK_FINISHED);
    const std::vector<std::string> expected = {
        "group:C:\\Base", "refused:..", "refused:..\\..\\Windows", "refused:",
        "refused:neg.txt", "refused:far.txt", "C:\\Base\\ok\\", "C:\\Base\\ok\\fine.txt",
        "refused:a:b", "refused:inside.txt", "C:\\Base\\again\\", "C:\\Base\\again\\placed.txt",
    };
    EXPECT_EQ(walk.seen, expected);
}

// Packages written by the build tool can declare 4 bytes more for a group's
// last entry than remain before the group's end.
TEST(WalkFileData, LastEntryDeclaringMoreDataEndsAtTheGroupEnd)
{
    const std::vector<unsigned char> content = Pattern(5000);
    std::vector<unsigned char> stream = Deflate(content);
    stream.resize(stream.size() - 4); // the Adler-32 trailer lies beyond the group
    AreaBuilder b;
    b.BeginGroup("C:\\One");
    b.File("short.bin", 0, stream, static_cast<unsigned>(content.size()), true, 4);
    b.EndGroup();
    b.BeginGroup("C:\\Two");
    b.Stored("next.txt", 0, Pattern(9));
    b.EndGroup();
    const FileDataArea area = b.Open();
    Walk walk;
    ASSERT_EQ(WalkArea(area, &walk), WALK_FINISHED);
    const std::vector<std::string> expected = {"group:C:\\One", "C:\\One\\short.bin", "group:C:\\Two",
                                               "C:\\Two\\next.txt"};
    EXPECT_EQ(walk.seen, expected);
    ASSERT_EQ(walk.files.size(), 2u);
    EXPECT_EQ(walk.files[0].dataLength, stream.size() + 4);
    EXPECT_EQ(walk.files[0].dataPresent, stream.size());

    // The stream stops short of its trailer after all of the file's bytes.
    Collector out;
    EXPECT_EQ(WriteEntryData(area, walk.files[0], SinkTo(&out), nullptr), 0u);
    EXPECT_EQ(out.bytes, content);
}

TEST(WalkFileData, DamagedAreasStopTheWalk)
{
    struct Case {
        const char* what;
        void (*build)(AreaBuilder& b);
    } cases[] = {
        {"group end beyond the area",
         [](AreaBuilder& b) { b.BeginGroup("C:\\A"); b.Stored("a", 0, Pattern(3)); b.EndGroup(1000); }},
        {"group end inside its own record",
         [](AreaBuilder& b) { b.BeginGroup("C:\\A"); b.EndGroup(-10); }},
        {"base folder without its NUL before the group end",
         [](AreaBuilder& b) { b.BeginGroup("C:\\Folder"); b.EndGroup(-3); b.bytes.resize(b.bytes.size() - 3); }},
        {"file fields cut by the group end",
         [](AreaBuilder& b) { b.BeginGroup("C:\\A"); b.Stored("a", 0, {}); b.EndGroup(-10);
                              b.bytes.resize(b.bytes.size() - 10); }},
        {"entry name without a NUL",
         [](AreaBuilder& b) { b.BeginGroup("C:\\A"); b.bytes.push_back('n'); b.EndGroup(); }},
        {"entry name longer than any path (4 KiB)",
         [](AreaBuilder& b) { b.BeginGroup("C:\\A"); b.Stored(std::string(4096, 'n'), 0, Pattern(3)); b.EndGroup(); }},
    };
    for (const Case& c : cases) {
        AreaBuilder b;
        c.build(b);
        Walk walk;
        EXPECT_EQ(WalkArea(b.Open(), &walk), WALK_DAMAGED) << c.what;
    }
}

TEST(OpenFileDataArea, HeaderOffsetsMustFitTheFile)
{
    MemoryFile file;
    file.data.assign(200, 0);
    struct Case {
        const char* what;
        unsigned packageOffset;
        PackageHeader header;
        bool ok;
    } cases[] = {
        {"area inside the file", 64, {12, 100, 0}, true},
        {"area up to the last byte", 64, {12, 136, 0}, true},
        {"script offset past the end", 64, {12, 137, 0}, false},
        {"data offset after the script", 64, {50, 40, 0}, false},
        {"data offset inside the header", 64, {4, 40, 0}, false},
        {"package offset inside the DOS header", 20, {12, 40, 0}, false},
        {"package offset past the end", 300, {12, 40, 0}, false},
        {"huge script offset", 64, {12, 0xFFFFFFF0u, 0}, false},
    };
    for (const Case& c : cases) {
        PackageReader reader;
        ASSERT_TRUE(OpenPackageReader(&reader, file.Source(), file.data.size(), c.packageOffset));
        FileDataArea area = {};
        EXPECT_EQ(OpenFileDataArea(&reader, c.header, &area), c.ok) << c.what;
        ClosePackageReader(&reader);
    }
}

TEST(WriteEntryData, WritesStoredAndCompressedFilesInBoundedPieces)
{
    const std::vector<unsigned char> big = Pattern(5 * 1024 * 1024 + 123, 7);
    const std::vector<unsigned char> small = Pattern(1000, 3);
    AreaBuilder b;
    b.BeginGroup("C:\\A");
    b.File("big.z", 0, Deflate(big), static_cast<unsigned>(big.size()), true);
    b.Stored("big.raw", 0, big);
    b.File("small.z", 0, Deflate(small), static_cast<unsigned>(small.size()), true);
    b.File("empty.z", 0, Deflate({}), 0, true);
    b.Stored("empty.raw", 0, {});
    b.EndGroup();
    const FileDataArea area = b.Open();
    Walk walk;
    ASSERT_EQ(WalkArea(area, &walk), WALK_FINISHED);
    ASSERT_EQ(walk.files.size(), 5u);
    const std::vector<unsigned char>* expected[] = {&big, &big, &small, nullptr, nullptr};
    for (size_t i = 0; i < walk.files.size(); ++i) {
        Collector out;
        const std::string& name = walk.fileNames[i];
        EXPECT_EQ(WriteEntryData(area, walk.files[i], SinkTo(&out), nullptr), 0u) << name;
        EXPECT_EQ(out.bytes, expected[i] ? *expected[i] : std::vector<unsigned char>()) << name;
        EXPECT_LE(out.largestPiece, 256u * 1024u) << name;
    }
}

// A failed write restarts from the file's first byte: writing an entry twice
// gives the same bytes twice.
TEST(WriteEntryData, SinkErrorsStopAtOnceAndARetryWritesTheWholeFile)
{
    const std::vector<unsigned char> content = Pattern(900 * 1024, 5);
    AreaBuilder b;
    b.BeginGroup("C:\\A");
    b.File("f", 0, Deflate(content), static_cast<unsigned>(content.size()), true);
    b.Stored("g", 0, content);
    b.EndGroup();
    const FileDataArea area = b.Open();
    Walk walk;
    ASSERT_EQ(WalkArea(area, &walk), WALK_FINISHED);
    for (size_t i = 0; i < walk.files.size(); ++i) {
        const FileEntryRecord& entry = walk.files[i];
        Collector full;
        full.failAfter = 300 * 1024;
        full.failWith = 112;
        EXPECT_EQ(WriteEntryData(area, entry, SinkTo(&full), nullptr), 112u) << walk.fileNames[i];
        EXPECT_LE(full.bytes.size(), 300u * 1024u);
        Collector retry;
        EXPECT_EQ(WriteEntryData(area, entry, SinkTo(&retry), nullptr), 0u) << walk.fileNames[i];
        EXPECT_EQ(retry.bytes, content) << walk.fileNames[i];
    }
}

TEST(WriteEntryData, CompressedDataMustGiveTheDeclaredSize)
{
    const std::vector<unsigned char> content = Pattern(70000, 9);
    const std::vector<unsigned char> stream = Deflate(content);
    std::vector<unsigned char> badTrailer = stream;
    ASSERT_GT(badTrailer.size(), 4u);
    badTrailer[badTrailer.size() - 1] ^= 0xFF;
    std::vector<unsigned char> badMiddle = stream;
    badMiddle[badMiddle.size() / 2] ^= 0xFF;
    badMiddle[badMiddle.size() / 2 + 1] ^= 0xFF;
    const std::vector<unsigned char> cut(stream.begin(), stream.begin() + stream.size() / 2);
    const std::vector<unsigned char> noTrailer(stream.begin(), stream.end() - 4);
    const std::vector<unsigned char> notZlib = Pattern(500, 11);
    struct Case {
        const char* what;
        const std::vector<unsigned char>* data;
        unsigned size;
        unsigned result;
        size_t written; // bytes that reach the sink on success
    } cases[] = {
        {"intact", &stream, 70000, 0, 70000},
        {"stream without its trailer", &noTrailer, 70000, 0, 70000},
        {"check fails after all bytes", &badTrailer, 70000, kEntryDataInvalid, 0},
        {"stream longer than the declared size", &stream, 50000, kEntryDataInvalid, 0},
        {"stream shorter than the declared size", &stream, 70001, kEntryDataInvalid, 0},
        {"stream cut in the middle", &cut, 70000, kEntryDataInvalid, 0},
        {"damage in the middle", &badMiddle, 70000, kEntryDataInvalid, 0},
        {"not a zlib stream", &notZlib, 100, kEntryDataInvalid, 0},
    };
    for (const Case& c : cases) {
        AreaBuilder b;
        b.BeginGroup("C:\\A");
        b.File("f", 0, *c.data, c.size, true);
        b.EndGroup();
        const FileDataArea area = b.Open();
        Walk walk;
        ASSERT_EQ(WalkArea(area, &walk), WALK_FINISHED) << c.what;
        Collector out;
        EXPECT_EQ(WriteEntryData(area, walk.files[0], SinkTo(&out), nullptr), c.result) << c.what;
        if (c.result == 0) {
            ASSERT_EQ(out.bytes.size(), c.written) << c.what;
            EXPECT_TRUE(std::equal(out.bytes.begin(), out.bytes.end(), content.begin())) << c.what;
        }
    }
}

TEST(WriteEntryData, StoredDataCutByTheGroupEndIsInvalid)
{
    AreaBuilder b;
    b.BeginGroup("C:\\A");
    b.File("f", 0, Pattern(100), 104, false, 4);
    b.EndGroup();
    const FileDataArea area = b.Open();
    Walk walk;
    ASSERT_EQ(WalkArea(area, &walk), WALK_FINISHED);
    Collector out;
    EXPECT_EQ(WriteEntryData(area, walk.files[0], SinkTo(&out), nullptr), kEntryDataInvalid);
}

struct ProgressLog {
    std::vector<unsigned> positions;
};

ProgressSink ProgressTo(ProgressLog* log)
{
    ProgressSink sink = {};
    sink.context = log;
    sink.getPosition = [](void*) -> unsigned { return 0; };
    sink.setPosition = [](void* context, unsigned position) {
        static_cast<ProgressLog*>(context)->positions.push_back(position);
    };
    return sink;
}

// offset × 100 in 32 bits wraps above about 41 MB of file data.
TEST(ShowProgress, PercentOfLargeAreasIsComputedIn64Bits)
{
    ProgressLog log;
    const ProgressSink sink = ProgressTo(&log);
    ProgressMeter meter = {&sink, 3000000000ull, ~0u};
    const unsigned long long positions[] = {0, 50000000, 50000000, 1500000000, 2999999999ull,
                                            3000000000ull, 4000000000ull};
    for (unsigned long long p : positions) ShowProgress(&meter, p);
    const std::vector<unsigned> expected = {0, 1, 50, 99, 100};
    EXPECT_EQ(log.positions, expected);
}

TEST(WriteEntryData, ProgressRisesThroughTheEntryAndEndsAtItsShareOfTheArea)
{
    const std::vector<unsigned char> content = Pattern(3 * 1024 * 1024, 2);
    AreaBuilder b;
    b.BeginGroup("C:\\A");
    b.File("f", 0, Deflate(content), static_cast<unsigned>(content.size()), true);
    b.Stored("g", 0, content);
    b.EndGroup();
    const FileDataArea area = b.Open();
    Walk walk;
    ASSERT_EQ(WalkArea(area, &walk), WALK_FINISHED);
    ProgressLog log;
    const ProgressSink sink = ProgressTo(&log);
    ProgressMeter meter = {&sink, area.end - area.begin, ~0u};
    for (const FileEntryRecord& entry : walk.files) {
        Collector out;
        ASSERT_EQ(WriteEntryData(area, entry, SinkTo(&out), &meter), 0u);
    }
    ASSERT_GE(log.positions.size(), 3u);
    EXPECT_TRUE(std::is_sorted(log.positions.begin(), log.positions.end()));
    EXPECT_EQ(log.positions.back(), 100u);
}

// Walks the area and writes every file as the file step does, while the
// walk goes on: each file's bytes and the writer's result, by name.
struct Written {
    std::vector<std::string> names;
    std::vector<std::vector<unsigned char>> contents;
    std::vector<unsigned> results;
    const FileDataArea* area = nullptr;
};

WalkResult WalkAndWrite(const FileDataArea& area, Written* written)
{
    written->area = &area;
    FileDataVisitor visitor = {};
    visitor.context = written;
    visitor.onGroup = [](void*, const FileGroupRecord&) { return true; };
    visitor.onEntry = [](void* context, const FileGroupRecord&, const FileEntryRecord& entry) {
        Written* const w = static_cast<Written*>(context);
        if (!entry.IsFile()) return true;
        w->names.push_back(entry.name);
        Collector out;
        w->results.push_back(WriteEntryData(*w->area, entry, SinkTo(&out), nullptr));
        w->contents.push_back(out.bytes);
        return true;
    };
    return WalkFileData(area, visitor);
}

// The same package read through windows from a size that barely holds its
// longest record (144 bytes) to more than the whole area: records, names and data cross the
// window's edges everywhere, and every file comes out whole.
TEST(PackageReader, EveryWindowSizeGivesTheSameFiles)
{
    const std::vector<unsigned char> big = Pattern(700 * 1024 + 17, 4);
    const std::vector<unsigned char> small = Pattern(333, 8);
    const std::string longName(90, 'n');
    for (unsigned window : {150u, 151u, 200u, 1000u, 4096u, 65536u, 0u}) {
        AreaBuilder b(window);
        b.BeginGroup("C:\\A Base Folder With A Longer Name");
        b.Stored("one.txt", 0, small);
        b.Folder("sub", 0);
        b.File("big.z", 1, Deflate(big), static_cast<unsigned>(big.size()), true);
        b.Stored(longName, 1, Pattern(7, 2));
        b.Stored("big.raw", 0, big);
        b.EndGroup();
        b.BeginGroup("D:\\Two");
        b.File("small.z", 0, Deflate(small), static_cast<unsigned>(small.size()), true);
        b.Stored("empty", 0, {});
        b.EndGroup();
        Written written;
        ASSERT_EQ(WalkAndWrite(b.Open(), &written), WALK_FINISHED) << "window " << window;
        const std::vector<std::string> names = {"one.txt", "big.z", longName, "big.raw", "small.z", "empty"};
        const std::vector<std::vector<unsigned char>> contents = {small, big, Pattern(7, 2), big, small, {}};
        EXPECT_EQ(written.names, names) << "window " << window;
        EXPECT_EQ(written.results, std::vector<unsigned>(6, 0u)) << "window " << window;
        EXPECT_TRUE(written.contents == contents) << "window " << window;
        EXPECT_FALSE(b.reader.readFailed);
    }
}

// A walk that writes every file reads the installer front to back in
// window-sized reads, each byte once, with one seek: the file is never held
// whole, and reading costs about one call per window. (A record that meets
// the window's end keeps its first bytes, up to 4 KiB, and the window is
// filled behind them.)
TEST(PackageReader, ReadsTheFileOnceInWindowSizedPieces)
{
    const unsigned window = 64 * 1024;
    AreaBuilder b(window);
    b.BeginGroup("C:\\A");
    for (int i = 0; i < 40; ++i) b.Stored("small" + std::to_string(i), 0, Pattern(1000 + i * 37, i));
    b.File("big.z", 0, Deflate(Pattern(900 * 1024, 3)), 900 * 1024, true);
    b.Stored("big.raw", 0, Pattern(900 * 1024, 5));
    b.EndGroup();
    const FileDataArea area = b.Open();
    Written written;
    ASSERT_EQ(WalkAndWrite(area, &written), WALK_FINISHED);
    EXPECT_EQ(written.results, std::vector<unsigned>(42, 0u));
    EXPECT_EQ(b.file.seeks.size(), 1u);
    unsigned long long bytesRead = 0;
    for (size_t i = 0; i < b.file.reads.size(); ++i) {
        const MemoryFile::Read& read = b.file.reads[i];
        bytesRead += read.returned;
        EXPECT_LE(read.requested, window);
        if (i > 0) {
            EXPECT_EQ(read.offset, b.file.reads[i - 1].offset + b.file.reads[i - 1].returned) << "read " << i;
        }
        if (i + 1 < b.file.reads.size()) {
            EXPECT_GE(read.requested, window - 4096) << "read " << i;
        }
    }
    EXPECT_GE(bytesRead, area.end - area.begin);
    EXPECT_LE(bytesRead, b.file.data.size() - kStubSize);
}

// A read that fails, or a file that ends before the size it had when it was
// opened: the walk or the entry's writer stops with a read failure, never
// with damage and never with a file of the wrong bytes.
TEST(PackageReader, FailedOrShortReadsStopTheInstallation)
{
    const std::vector<unsigned char> stored = Pattern(300 * 1024, 6);
    const std::vector<unsigned char> packed = Deflate(Pattern(600 * 1024, 2));
    enum Where { FIRST_BYTE, IN_STORED, IN_COMPRESSED, IN_LAST };
    struct Case {
        const char* what;
        Where where;
        bool cut;          // the file ends there; else one read there fails
        WalkResult walk;
        std::vector<unsigned> results;
    } cases[] = {
        {"the first read fails", FIRST_BYTE, false, WALK_READ_FAILED, {}},
        {"a read inside the stored file fails", IN_STORED, false, WALK_FINISHED, {0, kEntryReadFailed, 0, 0}},
        {"a read inside the compressed file fails", IN_COMPRESSED, false, WALK_FINISHED, {0, 0, kEntryReadFailed, 0}},
        {"the file ends inside the compressed file", IN_COMPRESSED, true, WALK_READ_FAILED, {0, 0, kEntryReadFailed}},
        {"the file ends inside the last file", IN_LAST, true, WALK_FINISHED, {0, 0, 0, kEntryReadFailed}},
    };
    for (const Case& c : cases) {
        AreaBuilder b(16 * 1024);
        b.BeginGroup("C:\\A");
        b.Stored("first", 0, Pattern(100, 1));
        const unsigned storedAt = b.Offset();
        b.Stored("stored", 0, stored);
        const unsigned packedAt = b.Offset();
        b.File("compressed", 0, packed, 600 * 1024, true);
        const unsigned lastAt = b.Offset();
        b.Stored("last", 0, Pattern(100 * 1024, 3));
        b.EndGroup();
        const FileDataArea area = b.Open();
        const unsigned where[] = {12, storedAt + 60 + 150000,
                                  packedAt + 64 + static_cast<unsigned>(packed.size()) / 2, lastAt + 58 + 50000};
        const unsigned long long position = kStubSize + where[c.where];
        if (c.cut) b.file.data.resize(position);
        else b.file.failAt = position;
        Written written;
        EXPECT_EQ(WalkAndWrite(area, &written), c.walk) << c.what;
        EXPECT_EQ(written.results, c.results) << c.what;
        EXPECT_TRUE(b.reader.readFailed) << c.what;
    }
}

// A file that exists only where bytes were put; everything else reads as
// zeros. For installers beyond 4 GiB without the disk they need.
struct SparseFile {
    unsigned long long size = 0;
    std::vector<std::pair<unsigned long long, Bytes>> pieces;
    unsigned long long position = 0;
    std::vector<unsigned long long> seeks;

    void Put(unsigned long long at, const Bytes& bytes) { pieces.push_back({at, bytes}); }
    static bool GetSize(void* context, unsigned long long* size)
    {
        *size = static_cast<SparseFile*>(context)->size;
        return true;
    }
    static bool Seek(void* context, unsigned long long offset)
    {
        SparseFile& self = *static_cast<SparseFile*>(context);
        self.seeks.push_back(offset);
        self.position = offset;
        return true;
    }
    static bool Read(void* context, void* buffer, unsigned count, unsigned* done)
    {
        SparseFile& self = *static_cast<SparseFile*>(context);
        const unsigned long long left = self.position < self.size ? self.size - self.position : 0;
        const unsigned n = count < left ? count : static_cast<unsigned>(left);
        unsigned char* const out = static_cast<unsigned char*>(buffer);
        std::fill(out, out + n, 0);
        for (const auto& piece : self.pieces)
            for (size_t i = 0; i < piece.second.size(); ++i)
                if (piece.first + i >= self.position && piece.first + i < self.position + n)
                    out[piece.first + i - self.position] = piece.second[i];
        self.position += n;
        *done = n;
        return true;
    }
    PackageSource Source() { return PackageSource{this, GetSize, Seek, Read}; }
};

// A package behind a stub of 60,000 bytes whose last entry lies at an
// offset near 4 GiB: its file position is beyond 4 GiB, and it is read from
// there, not from a position cut to 32 bits.
TEST(PackageReader, PositionsBeyondFourGigabytesAreReadWhereTheyAre)
{
    const unsigned long long packageStart = 60000;
    const unsigned after = 0xFFFFFF00u;  // the last entry's offset in the package
    // Group at 12: the fixed fields and the base folder; then "huge.bin"
    // stored, whose data reaches up to the last entry.
    Bytes group;
    auto u32 = [](Bytes& b, unsigned v) { for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i))); };
    auto text = [](Bytes& b, const std::string& t) { b.insert(b.end(), t.begin(), t.end()); b.push_back(0); };
    auto stored = [&](Bytes& b, const std::string& name, unsigned dataLength) {
        text(b, name);
        u32(b, 0);
        b.push_back(1);
        for (int i = 0; i < 8; ++i) u32(b, 0); // attributes, three times, size high
        u32(b, dataLength);                   // size
        u32(b, 0);
        u32(b, 0);
        u32(b, dataLength);                   // data length
    };
    const unsigned groupEnd = after + 10 + 53 + 5;
    u32(group, groupEnd);
    for (int i = 0; i < 4; ++i) u32(group, 0);
    text(group, "C:\\Big");
    const unsigned hugeData = 12 + static_cast<unsigned>(group.size()) + 9 + 53;
    stored(group, "huge.bin", after - hugeData);
    Bytes last;
    stored(last, "after.txt", 5);
    text(last, "after");
    last.pop_back();

    SparseFile file;
    file.size = packageStart + groupEnd + 6;
    file.Put(packageStart + 12, group);
    file.Put(packageStart + after, last);
    PackageReader reader;
    ASSERT_TRUE(OpenPackageReader(&reader, file.Source(), file.size, packageStart, 4096));
    const PackageHeader header = {12, groupEnd, 0};
    FileDataArea area;
    ASSERT_TRUE(OpenFileDataArea(&reader, header, &area));

    struct Seen {
        const FileDataArea* area;
        std::vector<std::string> names;
        std::vector<unsigned char> afterBytes;
    } seen = {&area, {}, {}};
    FileDataVisitor visitor = {};
    visitor.context = &seen;
    visitor.onGroup = [](void*, const FileGroupRecord&) { return true; };
    visitor.onEntry = [](void* context, const FileGroupRecord&, const FileEntryRecord& entry) {
        Seen* const s = static_cast<Seen*>(context);
        s->names.push_back(entry.name);
        // The huge file is passed over, as a kept file is; the last one is written.
        if (s->names.back() == "after.txt") {
            Collector out;
            EXPECT_EQ(WriteEntryData(*s->area, entry, SinkTo(&out), nullptr), 0u);
            s->afterBytes = out.bytes;
        }
        return true;
    };
    EXPECT_EQ(WalkFileData(area, visitor), WALK_FINISHED);
    EXPECT_EQ(seen.names, (std::vector<std::string>{"huge.bin", "after.txt"}));
    EXPECT_EQ(std::string(seen.afterBytes.begin(), seen.afterBytes.end()), "after");
    ASSERT_EQ(file.seeks.size(), 2u);
    EXPECT_EQ(file.seeks[1], packageStart + after);
    EXPECT_GT(file.seeks[1], 0xFFFFFFFFull);
    ClosePackageReader(&reader);
}

} // namespace
