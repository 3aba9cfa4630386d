// The installer's walk of the file-data area against packages the build tool
// writes: every entry lands on the path and with the bytes of its source.
#include "test_marlinpack_fixture.h"

#include "engine/file_data.h"

#include <map>

namespace {

using marlintest::Bytes;
using marlintest::ScratchFolder;

// Two file groups with different base folders, the second setting compression = 0, so one walk has
// to cover both groups and give each entry the base folder of its own group.
const char* const kProject = R"(
[product]
name = "Walk"
title = "Walk 1.0"
install_path = "C:\\Walk"

[[files]]
folder = "C:\\Walk"
sources = ["payload/*"]

[[files]]
folder = "C:\\Stored"
compression = 0
sources = ["stored/*"]
)";

// What the visitor gathers: each file's bytes keyed by its full path, each folder path in the
// order the walk meets it, and the folder stack that turns an entry's level and name into a path.
struct Installed {
    std::map<std::string, std::string> files; // path -> content
    std::vector<std::string> folders;
    StringList stack{};
};

TEST(FileDataFromMarlinpack, EveryEntryLandsOnItsPathWithItsBytes)
{
    ScratchFolder folder;
    std::string big;
    // Letter i is 'a' + (i * 7919) % 26, so i = 0 gives 'a' and i = 1 gives 7919 % 26 = 15, 'p';
    // 400000 such bytes make one large file to check against.
    for (unsigned i = 0; i < 400000; ++i) big += static_cast<char>('a' + (i * 7919u) % 26);
    folder.Write("payload/top.txt", "top");
    folder.Write("payload/a/b/c/deep.bin", big);
    folder.Write("payload/a/side.txt", "side");
    // An empty file checks that a zero-size entry still lands with zero bytes.
    folder.Write("payload/z/last.txt", "");
    folder.Write("stored/raw.dat", std::string(70000, 'r'));
    const Bytes installer = marlintest::BuildProject(folder, kProject);

    // The package offset is a 16-bit little-endian field of the installer; the package starts with
    // two 32-bit fields, the file-data offset and then the script offset.
    const unsigned packageOffset = ReadLe16(installer.data() + kPackageOffsetField);
    PackageHeader header;
    header.fileDataOffset = ReadLe32(installer.data() + packageOffset);
    header.scriptOffset = ReadLe32(installer.data() + packageOffset + 4);
    header.installedSize = 0;
    marlintest::MemoryFile file{&installer, 0};
    const PackageSource source{&file, marlintest::MemoryFile::GetSize, marlintest::MemoryFile::Seek,
                               marlintest::MemoryFile::Read};
    PackageReader reader;
    ASSERT_TRUE(OpenPackageReader(&reader, source, installer.size(), packageOffset));
    FileDataArea area;
    ASSERT_TRUE(OpenFileDataArea(&reader, header, &area));

    Installed installed;
    // The callbacks are captureless lambdas, which can use a static local but not `area`, so the
    // area reaches onEntry through this pointer.
    static const FileDataArea* current;
    current = &area;
    FileDataVisitor visitor = {};
    visitor.context = &installed;
    // Each group restarts the folder stack at its base folder, so paths from the first group never
    // carry over into the second.
    visitor.onGroup = [](void* context, const FileGroupRecord& group) {
        return StartFolderStack(&static_cast<Installed*>(context)->stack, group.baseFolder);
    };
    visitor.onEntry = [](void* context, const FileGroupRecord&, const FileEntryRecord& entry) {
        Installed* const in = static_cast<Installed*>(context);
        EXPECT_TRUE(IsPlainEntryName(entry.name)) << entry.name;
        // The path is built from the stack entries up to the entry's level plus its name, and must
        // be released with FreeMemory below.
        char* const path = FolderStackPath(in->stack, entry.level, entry.name);
        EXPECT_NE(path, nullptr) << entry.name;
        if (!path) return false;
        if (entry.IsFile()) {
            std::string content;
            // The sink appends every chunk it gets to `content` and answers 0, which is what lets
            // WriteEntryData itself return 0.
            OutputSink sink = {&content, [](void* c, const unsigned char* bytes, unsigned length) -> unsigned {
                                   static_cast<std::string*>(c)->append(reinterpret_cast<const char*>(bytes), length);
                                   return 0;
                               }};
            EXPECT_EQ(WriteEntryData(*current, entry, sink, nullptr), 0u) << path;
            EXPECT_EQ(content.size(), entry.size) << path;
            in->files[path] = content;
        } else {
            in->folders.push_back(path);
            // A folder entry is pushed at its level, so later entries one level deeper resolve
            // inside it.
            PushFolder(&in->stack, entry.level, entry.name);
        }
        FreeMemory(path);
        return true;
    };
    EXPECT_EQ(WalkFileData(area, visitor), WALK_FINISHED);
    // The stack and the reader are released before the checks, so an ASSERT that fails below
    // cannot skip them.
    installed.stack.Destroy();
    ClosePackageReader(&reader);

    const std::map<std::string, std::string> expected = {
        {"C:\\Walk\\top.txt", "top"},
        {"C:\\Walk\\a\\b\\c\\deep.bin", big},
        {"C:\\Walk\\a\\side.txt", "side"},
        {"C:\\Walk\\z\\last.txt", ""},
        {"C:\\Stored\\raw.dat", std::string(70000, 'r')},
    };
    EXPECT_EQ(installed.files.size(), expected.size());
    for (const auto& [path, content] : expected) {
        // ASSERT stops here, because indexing the map on the next line would otherwise insert an
        // empty entry for a missing path.
        ASSERT_EQ(installed.files.count(path), 1u) << path << " among " << ::testing::PrintToString(installed.folders);
        // EXPECT_TRUE on == is used instead of EXPECT_EQ, so a mismatch does not print the
        // 400000-byte string.
        EXPECT_TRUE(installed.files[path] == content) << path;
    }
    // Every folder comes before what lies in it.
    const std::vector<std::string> folders(installed.folders);
    for (const char* name : {"C:\\Walk\\a", "C:\\Walk\\a\\b", "C:\\Walk\\a\\b\\c", "C:\\Walk\\z"})
        EXPECT_NE(std::find(folders.begin(), folders.end(), name), folders.end()) << name;
}

} // namespace
