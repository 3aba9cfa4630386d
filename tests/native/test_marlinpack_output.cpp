// The installer file as a whole: the same input gives the same bytes, the
// integrity sum guards every byte from offset 40, and each file is stored or
// compressed, whichever is smaller.
#include "test_marlinpack_fixture.h"

#include "compressor.h"
#include "dump.h"

#include <algorithm>
#include <random>
#include <sstream>

using namespace marlintest;

namespace {

// Two file groups: the first takes everything under data, which holds repetitive text files,
// random blobs and one empty file; the second puts the same text files into a raw folder with
// compression 0. Group 1 therefore should hold both compressed and stored entries, and group 2
// only stored ones. The readme named here is the readme.txt that WriteData writes at the top of
// the folder.
const char kProject[] = R"(
[product]
name = "Same"
title = "Same 1"
[wizard]
languages = ["english", "german"]
readme = "readme.txt"
[[files]]
sources = ["data"]
[[files]]
folder = "%INSTALLPATH%\\raw"
compression = 0
sources = ["data/text/*.txt"]
)";

// Text-like and random files in a few folders, with fixed times.
void WriteData(const ScratchFolder& folder)
{
    // A fixed seed gives the same noise on every run, and std::mt19937's sequence is fixed by the
    // standard, so builds on any machine start from the same bytes.
    std::mt19937 random(42);
    for (int i = 0; i < 40; i++) {
        std::string text;
        // File i gets 50 + 10·i lines, so file0 has 50 lines and file39 has 440; the lines differ
        // only in their numbers, which deflate shrinks well.
        for (int line = 0; line < 50 + i * 10; line++)
            text += "line " + std::to_string(line) + " of file " + std::to_string(i) + "\n";
        // Each text file gets its own fixed write time, 1500000000 + i, so stored times can be
        // told apart and do not depend on when the test runs.
        SetWriteTime(folder.Write("data/text/file" + std::to_string(i) + ".txt", text), 1500000000 + i);
        // Blob i is 1000 + 333·i bytes, so blob0 is 1000 bytes and blob39 is 13987; random bytes
        // are the case where storing beats deflate.
        std::string noise(1000 + i * 333, '\0');
        for (char& c : noise)
            c = static_cast<char>(random());
        SetWriteTime(folder.Write("data/noise/blob" + std::to_string(i) + ".bin", noise), 1500000000);
    }
    // A zero-byte file must pack and read back like any other entry.
    SetWriteTime(folder.Write("data/empty.txt", ""), 1500000000);
    SetWriteTime(folder.Write("readme.txt", "Read me.\n"), 1500000000);
}

// The first build uses one thread and later builds use 2, 3 and 8, each written to a different
// output name; each one must equal the first byte for byte, so parallel compression may not change
// the order or content of the data.
TEST(Output, SameInputGivesTheSameBytesWhateverTheThreads)
{
    ScratchFolder folder;
    WriteData(folder);
    const Bytes first = BuildProject(folder, kProject, {}, 1, "one.exe");
    for (int threads : {2, 3, 8}) {
        const Bytes again = BuildProject(folder, kProject, {}, threads, "again.exe");
        EXPECT_TRUE(again == first) << threads << " threads";
    }
    // Reading the files for the first builds changed their access times; that must not matter.
    EXPECT_TRUE(BuildProject(folder, kProject, {}, 2, "later.exe") == first);
}

// The package must load intact, and then flipping any single bit from offset 40 to the end must
// make both the setup loader and ReadInstaller report a mismatch.
TEST(Output, TheSumCoversEveryByteFromOffsetForty)
{
    ScratchFolder folder;
    WriteData(folder);
    const Bytes installer = BuildProject(folder, kProject);
    {
        // The block ends this LoadedSetup's life before the damaged copies are loaded.
        LoadedSetup loaded(installer);
        ASSERT_EQ(loaded.result, PACKAGE_LOADED);
    }
    const marlinpack::InstallerView view = marlinpack::ReadInstaller(installer);
    ASSERT_TRUE(view.problems.empty()) << view.problems.front();
    // The package starts right after the 300-byte stub that the fixture supplies.
    EXPECT_EQ(view.packageOffset, 300u); // the stub's size
    // One byte in the stub, the package header, the file data and the script.
    const size_t offsets[] = {40, 63, 299, 300 + 4, 300 + view.fileDataOffset + 30,
                              300 + view.scriptOffset - 1, 300 + view.scriptOffset + 2, installer.size() - 1};
    // Each offset gets a fresh copy with only bit 0 flipped, so each failure comes from one
    // damaged byte. Offsets 40, 63 and 299 lie in the stub, 304 in the package header, and the
    // rest in the file data, around the script size field and at the last byte.
    for (size_t offset : offsets) {
        Bytes damaged = installer;
        damaged[offset] ^= 0x01;
        LoadedSetup loaded(damaged);
        EXPECT_EQ(loaded.result, PACKAGE_DAMAGED) << "offset " << offset;
        EXPECT_FALSE(marlinpack::ReadInstaller(damaged).SumMatches()) << "offset " << offset;
    }
    // The first 40 bytes are outside the sum (the three fields live there).
    Bytes outside = installer;
    // 0x20 is byte 32: it lies below 40 but in none of the three field ranges, and all eight of
    // its bits are flipped without breaking the sum.
    outside[0x20] ^= 0xFF;
    EXPECT_TRUE(marlinpack::ReadInstaller(outside).SumMatches());
}

TEST(Output, DosHeaderFieldsLocateThePackage)
{
    ScratchFolder folder;
    WriteData(folder);
    const Bytes installer = BuildProject(folder, kProject);
    const marlinpack::InstallerView view = marlinpack::ReadInstaller(installer);
    // The compressed script length is exactly what follows the script size
    // field, and zeros end the file on a multiple of 8 bytes (where a
    // signing tool appends its certificate table).
    const size_t scriptEnd = 300u + view.scriptOffset + 4 + view.compressedSize;
    // Rounding up to a multiple of 8: a scriptEnd of 1001 gives (1001 + 7) / 8 · 8 = 1008, so at
    // most 7 padding bytes follow.
    EXPECT_EQ((scriptEnd + 7) / 8 * 8, installer.size());
    // Every padding byte must be zero.
    for (size_t at = scriptEnd; at < installer.size(); at++)
        EXPECT_EQ(installer[at], 0) << at;
    // The file data begins 12 bytes into the package.
    EXPECT_EQ(view.fileDataOffset, 12u);
    EXPECT_TRUE(view.scriptEnded);
    // The stub's bytes are kept apart from the three fields.
    const Bytes stub = FakeStub(300);
    for (size_t i = 0; i < 300; i++) {
        // The fields are 2 bytes at 0x12, 4 bytes at 0x1C and 4 bytes at 0x24; every other stub
        // byte must come through unchanged.
        const bool field = (i >= 0x12 && i < 0x14) || (i >= 0x1C && i < 0x20) || (i >= 0x24 && i < 0x28);
        if (!field) {
            ASSERT_EQ(installer[i], stub[i]) << "offset " << i;
        }
    }
}

// Later records depend on earlier ones: the page selection on the product's
// dialog set, texts on the languages. Variables, product, pages, languages
// and texts come first, in that order, and the script ends with -1.
TEST(Output, RecordsComeInTheOrderTheInstallerDependsOn)
{
    ScratchFolder folder;
    WriteData(folder);
    // The added variable and shortcut make sure records exist at both ends of the order: a
    // variable record for rank 0 and another record type for rank 5.
    const Bytes installer = BuildProject(folder, std::string(kProject) +
                                                     "[variables]\nX = \"1\"\n[[shortcut]]\nlink = \"a.lnk\"\ntarget = \"b\"\n");
    const marlinpack::InstallerView view = marlinpack::ReadInstaller(installer);
    ASSERT_TRUE(view.scriptEnded);
    // The type codes 1, 9, 2, 6 and 5 are ranked 0 to 4 in the order the comment above names them,
    // and every other type gets 5, so those may come in any order after the first five.
    const auto rank = [](int32_t type) {
        switch (type) {
        case 1: return 0;
        case 9: return 1;
        case 2: return 2;
        case 6: return 3;
        case 5: return 4;
        default: return 5;
        }
    };
    std::vector<int> ranks;
    for (const marlinpack::RecordView& record : view.records)
        ranks.push_back(rank(record.type));
    // Sorted ranks mean no record comes before one of a lower rank.
    EXPECT_TRUE(std::is_sorted(ranks.begin(), ranks.end()));
    // Each rank from 0 to 5 must occur at least once, so a missing kind of record fails the test
    // instead of passing an empty order check.
    for (int wanted = 0; wanted <= 5; wanted++)
        EXPECT_NE(std::find(ranks.begin(), ranks.end(), wanted), ranks.end()) << "rank " << wanted;
    // The terminator is four bytes without a length.
    const Bytes& script = view.script;
    ASSERT_GE(script.size(), 4u);
    // The last four bytes are 0xFF each, the 32-bit value -1.
    EXPECT_EQ(std::vector<unsigned char>(script.end() - 4, script.end()), (std::vector<unsigned char>{0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(Output, EachFileIsStoredOrCompressedWhicheverIsSmaller)
{
    ScratchFolder folder;
    WriteData(folder);
    const Bytes installer = BuildProject(folder, kProject);
    const marlinpack::InstallerView view = marlinpack::ReadInstaller(installer);
    // One group for each [[files]] table in kProject.
    ASSERT_EQ(view.groups.size(), 2u);
    int compressed = 0, stored = 0;
    // Only group 1 mixes both kinds; entries that are not files carry no data and are skipped.
    for (const marlinpack::EntryView& entry : view.groups[0].entries) {
        if (!entry.IsFile())
            continue;
        if (entry.IsCompressed()) {
            // A compressed entry must be strictly smaller than the file it holds.
            EXPECT_LT(entry.dataLength, entry.size) << entry.path;
            compressed++;
        } else {
            EXPECT_EQ(entry.dataLength, entry.size) << entry.path;
            // A stored file is one that deflate would not have made smaller.
            std::string problem;
            const Bytes data = marlinpack::ExtractEntry(installer, entry, &problem);
            // The stored file's content is deflated at level 9, and the result must be no smaller
            // than the content, so storing was the right choice.
            EXPECT_GE(marlinpack::Deflate(data.data(), data.size(), 9).size(), data.size()) << entry.path;
            stored++;
        }
    }
    // WriteData provides both text and noise, so group 1 should show both outcomes.
    EXPECT_GT(compressed, 0);
    EXPECT_GT(stored, 0);
    // Group 2 has compression 0, so even its well-compressing text files are stored.
    for (const marlinpack::EntryView& entry : view.groups[1].entries)
        EXPECT_FALSE(entry.IsCompressed()) << "compression 0 stores " << entry.path;
}

TEST(Output, AFileThatChangesWhilePackedIsRefused)
{
    ScratchFolder folder;
    // The file holds 22 bytes, but the job below declares 5, so the size read while packing cannot
    // match the one recorded earlier.
    const std::string path = folder.Write("moving.txt", "now longer than it was");
    // The second field is the expected size (the next test fills it with content.size()), and the
    // last gives a project location whose line, 3, the error must carry.
    const marlinpack::CompressionJob job{path, 5, 9, false, {"project.toml", 3, 12}};
    try {
        marlinpack::PackFile(job);
        ADD_FAILURE() << "accepted";
    } catch (const marlinpack::Error& e) {
        EXPECT_NE(e.message().find("changed while it was being packed"), std::string::npos) << e.what();
        EXPECT_EQ(e.where().line, 3u);
    }
}

TEST(Output, CompressorHandsOutJobsInOrderAndPassesOnErrors)
{
    ScratchFolder folder;
    std::vector<marlinpack::CompressionJob> jobs;
    for (int i = 0; i < 50; i++) {
        // Job i holds i·100 copies of one letter, so job 0 is an empty file.
        const std::string content(static_cast<size_t>(i) * 100, static_cast<char>('a' + i % 26));
        jobs.push_back({folder.Write("f" + std::to_string(i), content), content.size(), 6, false, {}});
    }
    // Only job 30 points to a file that does not exist.
    jobs[30].path = folder / "missing";
    // Three workers serve fifty jobs, so Take must hand results back by index whatever order the
    // workers finish in.
    marlinpack::Compressor compressor(jobs, 3);
    for (size_t i = 0; i < jobs.size(); i++) {
        if (i == 30) {
            // Job 30's error must come out of its own Take call, and the jobs after it must still
            // be delivered.
            EXPECT_THROW(compressor.Take(i), marlinpack::Error);
            continue;
        }
        const marlinpack::PackedFile packed = compressor.Take(i);
        std::string problem;
        marlinpack::EntryView entry;
        // Flags 3 and 1 and the two lengths are set so that ExtractEntry can unpack the packed
        // bytes directly, without building an installer.
        entry.flags = packed.compressed ? 3 : 1;
        entry.size = static_cast<uint32_t>(jobs[i].expectedSize);
        entry.dataLength = static_cast<uint32_t>(packed.data.size());
        const Bytes data = marlinpack::ExtractEntry(packed.data, entry, &problem);
        EXPECT_EQ(std::string(data.begin(), data.end()), ReadText(jobs[i].path)) << i << problem;
    }
}

TEST(Dump, DescribesEveryPartAndFindsDamage)
{
    ScratchFolder folder;
    WriteData(folder);
    const Bytes installer = BuildProject(folder, kProject);
    std::ostringstream out;
    // An intact installer must be dumped and reported as a success.
    EXPECT_TRUE(marlinpack::DumpInstaller(installer, out));
    const std::string text = out.str();
    // The fragments cover the stub offset, the sum, both file groups, product fields, pages,
    // languages, a translated button text, the readme and the end of the script.
    for (const char* part : {"package offset 300", "(matches)", "file group 1", "file group 2", "folder \"%INSTALLPATH%\\\\data\"",
                             "file   \"%INSTALLPATH%\\\\raw\\\\file0.txt\"", "product name \"Same\"", "pages: language welcome readme destination ready installing finish",
                             "languages: english (9), german (7)", "text german buttons [1] \"&Weiter >\"",
                             "readme text", "written 2017-07-14 02:40:00 UTC", "  end"})
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text.substr(0, 2000);

    Bytes damaged = installer;
    // The last byte is covered by the sum, so the dump must report a mismatch and return false.
    damaged.back() ^= 0x40;
    std::ostringstream damagedOut;
    EXPECT_FALSE(marlinpack::DumpInstaller(damaged, damagedOut));
    EXPECT_NE(damagedOut.str().find("DOES NOT MATCH"), std::string::npos);
}

TEST(Dump, CutInstallersAreReadWithoutOverrunning)
{
    ScratchFolder folder;
    WriteData(folder);
    const Bytes installer = BuildProject(folder, kProject);
    // The step gives about 400 cuts whatever the installer's size, starting with an empty one.
    const size_t step = installer.size() / 400 + 1;
    for (size_t size = 0; size < installer.size(); size += step) {
        // Each cut is an exact-size copy, so reading past its end reads past the heap block.
        const Bytes cut(installer.begin(), installer.begin() + static_cast<long>(size));
        std::ostringstream out;
        // Every cut installer must be reported as a failure and never read beyond its end.
        EXPECT_FALSE(marlinpack::DumpInstaller(cut, out)) << size;
    }
}

} // namespace
