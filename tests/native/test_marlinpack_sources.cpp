// How the sources of a file group become entries: files, folders, patterns,
// exclusions, renames, and what each file carries from the file system.
#include "test_marlinpack_fixture.h"

#include "source_files.h"

using namespace marlintest;

namespace {

// "name@level" for folders ("dir/@0") and files ("a.txt@1"), in entry order.
std::vector<std::string> Describe(const marlinpack::FileGroup& group)
{
    std::vector<std::string> entries;
    // Folders get a trailing slash so a folder and a file of the same name stay apart in the
    // expected lists, and the level is the entry's depth inside the group.
    for (const marlinpack::FileItem& item : group.items)
        entries.push_back(item.name + (item.isFolder ? "/" : "") + "@" + std::to_string(item.level));
    return entries;
}

// Each test gets its own scratch folder with the same small tree, so the cases can rely on exactly
// these files.
class Sources : public ::testing::Test {
protected:
    void SetUp() override
    {
        // b.txt is written before a.txt, so the a-before-b order expected below can only come from
        // sorting and not from the order the files were made.
        folder.Write("tree/b.txt", "b");
        folder.Write("tree/a.txt", "a");
        // A leading-dot name, used to show that '*' skips it while a plain folder source and the
        // '.*' exclusion treat it differently.
        folder.Write("tree/.hidden", "h");
        folder.Write("tree/sub/c.txt", "c");
        folder.Write("tree/sub/d.log", "d");
        folder.Write("tree/sub/deep/e.txt", "e");
        folder.Write("other/sub/f.txt", "f");
        // Write only makes the folders a file needs, so the empty folder is created directly; it
        // shows that empty folders still become entries.
        std::filesystem::create_directories(folder / "tree/empty");
    }

    // Builds one SourceSpec per pattern with nothing but the pattern set, and collects them with
    // the scratch folder as the only base folder and code page 1252.
    marlinpack::FileGroup Collect(const std::vector<std::string>& patterns, const std::vector<std::string>& excludes = {})
    {
        std::vector<marlinpack::SourceSpec> sources;
        for (const std::string& pattern : patterns) {
            marlinpack::SourceSpec source;
            source.pattern = pattern;
            sources.push_back(source);
        }
        marlinpack::FileGroup group;
        marlinpack::CollectSources(sources, {folder.path()}, excludes, 1252, group);
        return group;
    }

    ScratchFolder folder;
};

TEST_F(Sources, PatternsAndFoldersGiveEntriesInAFixedOrder)
{
    const struct {
        std::vector<std::string> patterns;
        std::vector<std::string> excludes;
        std::vector<std::string> entries;
    } cases[] = {
        {{"tree/a.txt"}, {}, {"a.txt@0"}},
        // A folder: itself, then everything in it, sorted, hidden files and empty folders included.
        {{"tree"}, {}, {"tree/@0", ".hidden@1", "a.txt@1", "b.txt@1", "empty/@1", "sub/@1", "c.txt@2", "d.log@2",
                        "deep/@2", "e.txt@3"}},
        // A pattern: matches at the base level; '*' skips names with a leading dot.
        {{"tree/*.txt"}, {}, {"a.txt@0", "b.txt@0"}},
        {{"tree/*"}, {}, {"a.txt@0", "b.txt@0", "empty/@0", "sub/@0", "c.txt@1", "d.log@1", "deep/@1", "e.txt@2"}},
        // Folders between the pattern's fixed start and the match become entries.
        {{"*/sub/*.txt"}, {}, {"other/@0", "sub/@1", "f.txt@2", "tree/@0", "sub/@1", "c.txt@2"}},
        {{"tree/**/*.txt"}, {}, {"a.txt@0", "b.txt@0", "sub/@0", "c.txt@1", "deep/@1", "e.txt@2"}},
        // Folders that a match brings along are not matched again.
        {{"tree/**/*"}, {}, {"a.txt@0", "b.txt@0", "empty/@0", "sub/@0", "c.txt@1", "d.log@1", "deep/@1", "e.txt@2"}},
        {{"tree/**"}, {}, {"a.txt@0", "b.txt@0", "empty/@0", "sub/@0", "c.txt@1", "d.log@1", "deep/@1", "e.txt@2"}},
        // Exclusions by name and by path within the group.
        {{"tree"}, {"*.log", "tree/sub/deep", ".*"}, {"tree/@0", "a.txt@1", "b.txt@1", "empty/@1", "sub/@1", "c.txt@2"}},
        // Two sources filling the same folder merge into one folder entry.
        {{"tree/sub", "other/sub"}, {}, {"sub/@0", "c.txt@1", "d.log@1", "deep/@1", "e.txt@2", "f.txt@1"}},
    };
    for (const auto& c : cases) {
        // Each case collects into a fresh group, so entries from one case never leak into the
        // next.
        const marlinpack::FileGroup group = Collect(c.patterns, c.excludes);
        // The patterns are printed with a failure, since several cases expect the same entries.
        EXPECT_EQ(Describe(group), c.entries) << ::testing::PrintToString(c.patterns);
    }
}

TEST_F(Sources, RenamedFileAndFolder)
{
    // Two sources, each with a rename: one for a file and one for a folder.
    std::vector<marlinpack::SourceSpec> sources(2);
    sources[0].pattern = "tree/a.txt";
    sources[0].rename = "alpha.txt";
    sources[1].pattern = "tree/sub/deep";
    sources[1].rename = "Deep Folder";
    marlinpack::FileGroup group;
    marlinpack::CollectSources(sources, {folder.path()}, {}, 1252, group);
    // The rename changes only the name of the entry it is given to: the renamed folder's contents
    // keep their own names, and both sources sit at level 0.
    EXPECT_EQ(Describe(group), (std::vector<std::string>{"alpha.txt@0", "Deep Folder/@0", "e.txt@1"}));
    // The renamed file still points at the file it came from on disk.
    EXPECT_EQ(group.items[0].sourcePath, folder / "tree/a.txt");
}

TEST_F(Sources, LaterBaseFoldersAreSearchedInOrder)
{
    // The fixture's folder comes first in the search but holds neither file, so every lookup falls
    // through to these two.
    ScratchFolder second, third;
    second.Write("only-second.txt", "2");
    // The third folder also has only-second.txt, so the expectation below shows that the earlier
    // base folder wins when more than one has a match.
    third.Write("only-second.txt", "3");
    third.Write("x/only-third.txt", "3");
    std::vector<marlinpack::SourceSpec> sources(2);
    sources[0].pattern = "only-second.txt";
    // This pattern only matches in the third base folder.
    sources[1].pattern = "x/*.txt";
    marlinpack::FileGroup group;
    marlinpack::CollectSources(sources, {folder.path(), second.path(), third.path()}, {}, 1252, group);
    ASSERT_EQ(group.items.size(), 2u);
    EXPECT_EQ(group.items[0].sourcePath, second / "only-second.txt");
    EXPECT_EQ(group.items[1].sourcePath, third / "x/only-third.txt");
}

TEST_F(Sources, FilesCarrySizeTimesAndAttributes)
{
    // Write returns the path of the file it made, which chmod and SetWriteTime need.
    const std::string path = folder.Write("attr/locked.bin", std::string(1234, 'x'));
    folder.Write("attr/open.bin", "o");
    // Removing every write permission is what the expected READONLY attribute rests on; open.bin
    // keeps its permissions.
    chmod(path.c_str(), 0444);
    SetWriteTime(path, 1000000000); // 2001-09-09 01:46:40 UTC
    const marlinpack::FileGroup group = Collect({"attr/*.bin"});
    ASSERT_EQ(group.items.size(), 2u);
    const marlinpack::FileItem& locked = group.items[0];
    EXPECT_EQ(locked.size, 1234u);
    // File times count 100 ns ticks from 1601: 11644473600 seconds lie between 1601 and 1970, so
    // the write time is (1000000000 + 11644473600) × 10000000 ticks.
    EXPECT_EQ(locked.writeTime, (1000000000ull + 11644473600ull) * 10000000ull);
    // The access time is expected to equal the write time that SetWriteTime set.
    EXPECT_EQ(locked.accessTime, locked.writeTime);
    // The test sets no creation time, so it only checks that one was filled in.
    EXPECT_NE(locked.creationTime, 0u);
    // Sorted by name, locked.bin comes first; it carries both ARCHIVE and READONLY.
    EXPECT_EQ(locked.attributes, marlinpack::ATTRIBUTE_ARCHIVE | marlinpack::ATTRIBUTE_READONLY);
    // A writable file gets ARCHIVE alone.
    EXPECT_EQ(group.items[1].attributes, static_cast<uint32_t>(marlinpack::ATTRIBUTE_ARCHIVE));
}

TEST_F(Sources, AttributesGivenInTheProject)
{
    const struct {
        const char* list;
        uint32_t attributes;
    } cases[] = {
        {"[\"hidden\", \"system\"]", marlinpack::ATTRIBUTE_HIDDEN | marlinpack::ATTRIBUTE_SYSTEM},
        {"[\"read-only\", \"archive\"]", marlinpack::ATTRIBUTE_READONLY | marlinpack::ATTRIBUTE_ARCHIVE},
        {"[]", marlinpack::ATTRIBUTE_NORMAL},
    };
    for (const auto& c : cases) {
        // The project's attributes list replaces what the file system would give: even the empty
        // list yields NORMAL, not the ARCHIVE seen in the test above.
        const marlinpack::Project project = marlinpack::LoadProjectText(
            std::string("[product]\nname = \"P\"\ntitle = \"P\"\n[[files]]\nsources = [{ source = \"tree\", attributes = ") +
                c.list + " }]\n",
            "project.toml", folder.path(), {});
        // Only files are checked: the folder entries of the "tree" source are skipped.
        for (const marlinpack::FileItem& item : project.fileGroups[0].items)
            if (!item.isFolder) {
                EXPECT_EQ(item.attributes, c.attributes) << c.list << " " << item.name;
            }
    }
}

TEST(FileTimes, UnixTimesBecomeFileTimes)
{
    const struct {
        int64_t seconds;
        uint32_t nanoseconds;
        uint64_t fileTime;
    } cases[] = {
        {0, 0, 116444736000000000ull},
        {1, 500, 116444736010000005ull},
        {-11644473600, 0, 0},
        {-11644473601, 0, 0}, // before 1601: the earliest time there is
    };
    for (const auto& c : cases)
        EXPECT_EQ(marlinpack::ToFileTime(c.seconds, c.nanoseconds), c.fileTime) << c.seconds;
}

// Device names are refused in any letter case and with an extension ("con.d", "Com1.txt"), but
// only as the whole base name, so "console.txt" passes; trailing dots or spaces, control
// characters, wildcard and quote characters, ".." and the empty name are refused too.
TEST(WindowsNames, AcceptedAndRefused)
{
    const struct {
        const char* name;
        bool accepted;
    } cases[] = {
        {"readme.txt", true}, {"Read Me (2).txt", true}, {".hidden", true}, {"con.d", false},
        {"CON", false},       {"Com1.txt", false},       {"a?b", false},    {"a*b", false},
        {"a|b", false},       {"a\"b", false},           {"name.", false},  {"name ", false},
        {"tab\tname", false}, {"..", false},             {"", false},       {"console.txt", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(marlinpack::CheckWindowsName(c.name).empty(), c.accepted) << c.name;
}

TEST(SourceLoops, AFolderThatContainsItselfIsRefused)
{
    ScratchFolder folder;
    folder.Write("loop/file.txt", "x");
    // again is a symbolic link back to loop, so walking the folder would never end without the
    // loop check.
    ASSERT_EQ(symlink((folder / "loop").c_str(), (folder / "loop/again").c_str()), 0);
    marlinpack::SourceSpec source;
    source.pattern = "loop";
    // The location given here must come back on the error: the test checks its line number.
    source.where = {"project.toml", 7, 3};
    marlinpack::FileGroup group;
    try {
        marlinpack::CollectSources({source}, {folder.path()}, {}, 1252, group);
        // Reached only if collection did not throw.
        ADD_FAILURE() << "accepted";
    } catch (const marlinpack::Error& e) {
        EXPECT_NE(e.message().find("contains itself"), std::string::npos) << e.what();
        EXPECT_EQ(e.where().line, 7u);
    }
}

TEST(SourceNames, ConvertedToTheCodePage)
{
    ScratchFolder folder;
    folder.Write("gr\xC3\xBC\xC3\x9F" "e.txt", "x"); // "grüße.txt" in UTF-8
    folder.Write("other/\xD0\xB6.txt", "x");          // a Cyrillic letter
    marlinpack::SourceSpec source;
    source.pattern = "*.txt";
    marlinpack::FileGroup group;
    // Only the top-level file matches: "*.txt" matches at the base level, and the Cyrillic file
    // sits inside other/.
    marlinpack::CollectSources({source}, {folder.path()}, {}, 1252, group);
    ASSERT_EQ(group.items.size(), 1u);
    // The collected name holds the code page 1252 bytes of the same name, not its UTF-8 bytes.
    EXPECT_EQ(group.items[0].name, "gr\xFC\xDF" "e.txt");
    source.pattern = "other";
    // A fresh group, so the refusal is not mixed with the entry already collected.
    marlinpack::FileGroup refused;
    // The Cyrillic letter has no form in code page 1252, so collecting the folder that holds it
    // throws.
    EXPECT_THROW(marlinpack::CollectSources({source}, {folder.path()}, {}, 1252, refused), marlinpack::Error);
}

} // namespace
