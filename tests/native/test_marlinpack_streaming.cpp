// Files larger than what marlinpack keeps in memory: packed piece by piece,
// they give the same zlib stream as the whole file at once, a file that
// compression does not make smaller is copied as it is, and a file that
// changes under the build is refused. Also the progress the build reports.
#include "test_marlinpack_fixture.h"

#include "compressor.h"
#include "dump.h"
#include "progress.h"

#include <fcntl.h>
#include <zlib.h>

#include <algorithm>
#include <random>
#include <sstream>

using namespace marlintest;

namespace {

// Words of a small vocabulary: compresses about 3:1 like text does.
std::string TextLike(std::mt19937& random, size_t size)
{
    // Twelve words; the % 12 below must match this count.
    static const char* const kWords[] = {"the", "installer", "file", "folder", "registry", "value",
                                         "program", "setup", "Windows", "return", "const", "int"};
    std::string text;
    // The last word can run past size, so there is room for it before the resize trims the text to
    // exactly size bytes.
    text.reserve(size + 16);
    while (text.size() < size) {
        text += kWords[random() % 12];
        // Roughly one separator in nine is a newline, giving text-like lines.
        text += random() % 9 == 0 ? '\n' : ' ';
    }
    text.resize(size);
    return text;
}

std::string RandomBytes(std::mt19937& random, size_t size)
{
    std::string bytes(size, '\0');
    // Each byte takes the low bits of a full generator output, which deflate cannot shrink.
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

// Reads with pread from offset 0, so the descriptor's own file position is neither used nor moved.
Bytes ReadAll(int descriptor, uint64_t size)
{
    Bytes bytes(size);
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = pread(descriptor, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        // On an error or an early end the result comes back short, so the comparison that follows
        // fails instead of looping forever.
        if (got <= 0)
            break;
        done += static_cast<size_t>(got);
    }
    bytes.resize(done);
    return bytes;
}

// Half again the in-memory limit, plus 17 odd bytes, so the size is well over the limit and not a
// round multiple of it.
const uint64_t kLarge = marlinpack::kInMemoryLimit + marlinpack::kInMemoryLimit / 2 + 17;

} // namespace

TEST(LargeFiles, GiveTheStreamOfTheWholeFileOrAreStored)
{
    ScratchFolder folder;
    // A fixed seed keeps the content, and so the deflate sizes, the same on every run.
    std::mt19937 random(7);
    struct Case {
        const char* name;
        std::string content;
        int level;
    };
    const std::string text = TextLike(random, kLarge);
    const std::string noise = RandomBytes(random, kLarge);
    // The mixed cases put incompressible data after compressible data and the other way round, so
    // the outcome depends on the whole file and not only its start.
    const Case cases[] = {
        {"text, level 6", text, 6},
        {"text, level 1", text, 1},
        {"text, level 9", text, 9},
        {"random", noise, 6},
        {"text, then random", text.substr(0, kLarge / 3) + noise.substr(0, kLarge), 6},
        {"random, then text", noise.substr(0, kLarge / 2) + text.substr(0, kLarge), 6},
        {"text, stored by level 0", text, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case rewrites the same file, so only one source is ever in the folder.
        const std::string path = folder.Write("large.bin", c.content);
        // Counts the bytes PackFile reads from the source.
        std::atomic<uint64_t> read{0};
        const marlinpack::PackedFile packed =
            marlinpack::PackFile({path, c.content.size(), c.level, false, {}}, folder.path(), &read);
        const auto* bytes = reinterpret_cast<const unsigned char*>(c.content.data());
        // The reference is deflate of the whole content in one call; for level 0 there is none.
        const Bytes whole = c.level > 0 ? marlinpack::Deflate(bytes, c.content.size(), c.level) : Bytes();
        EXPECT_TRUE(packed.data.empty()) << "a large file is never held in memory";
        // The expected branch follows the reference: random bytes deflate to more than they were,
        // so they must be stored, as must any level 0 file.
        if (c.level > 0 && whole.size() < c.content.size()) {
            EXPECT_TRUE(packed.compressed);
            ASSERT_TRUE(packed.spill);
            EXPECT_EQ(packed.size, whole.size());
            // The spill descriptor holds the compressed stream, which must equal the one-call
            // stream byte for byte.
            EXPECT_TRUE(ReadAll(packed.spill.get(), packed.size) == whole) << "not the stream of the whole file";
            // Adler-32 with zlib's starting value 1, over the compressed bytes.
            EXPECT_EQ(packed.spillSum, static_cast<uint32_t>(adler32_z(1, whole.data(), whole.size())));
            EXPECT_EQ(read.load(), c.content.size());
        } else {
            EXPECT_FALSE(packed.compressed);
            EXPECT_FALSE(packed.spill);
            EXPECT_EQ(packed.storedPath, path);
            EXPECT_EQ(packed.size, c.content.size());
            // A stored file is copied later, so packing only counts part of its bytes here, and
            // that part is what bytesCounted reports.
            EXPECT_EQ(read.load(), packed.bytesCounted) << "the writer counts the rest as it copies the file";
        }
    }
    // Spill files have no name: nothing is left in the folder but the source.
    size_t entries = 0;
    // Anything besides large.bin would be a spill file left with a name.
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        entries += entry.path().filename() == "large.bin" ? 0 : 1;
    EXPECT_EQ(entries, 0u);
}

TEST(LargeFiles, InstallerHoldsThemWholeAndTheSameForAnyThreads)
{
    ScratchFolder folder;
    std::mt19937 random(11);
    const std::string files[][2] = {
        {"payload/a-small.txt", TextLike(random, 5000)},
        {"payload/b-large.txt", TextLike(random, kLarge)},
        {"payload/c-large.bin", RandomBytes(random, kLarge)},
        {"payload/d-small.bin", RandomBytes(random, 3000)},
        {"payload/e-stored.txt", TextLike(random, kLarge)},
    };
    // Every file gets the same fixed write time, so the recorded file times don't change from run
    // to run.
    for (const auto& file : files)
        SetWriteTime(folder.Write(file[0], file[1]), 1600000000);
    const char project[] = R"(
[product]
name = "Large"
title = "Large 1"
[[files]]
sources = ["payload/a-small.txt", "payload/b-large.txt", "payload/c-large.bin", "payload/d-small.bin"]
[[files]]
compression = 0
sources = ["payload/e-stored.txt"]
)";
    // The one-thread build is the reference that the other thread counts must match byte for byte.
    const Bytes installer = BuildProject(folder, project, {}, 1, "one.exe");
    for (int threads : {2, 3})
        EXPECT_TRUE(BuildProject(folder, project, {}, threads, "more.exe") == installer) << threads;

    const marlinpack::InstallerView view = marlinpack::ReadInstaller(installer);
    EXPECT_TRUE(view.SumMatches());
    EXPECT_TRUE(view.problems.empty());
    size_t found = 0;
    for (const marlinpack::GroupView& group : view.groups)
        for (const marlinpack::EntryView& entry : group.entries) {
            std::string problem;
            const Bytes data = marlinpack::ExtractEntry(installer, entry, &problem);
            // Entries are matched by file name alone; the five names are all different.
            const auto* source = std::find_if(std::begin(files), std::end(files), [&](const auto& file) {
                return entry.name == std::filesystem::path(file[0]).filename().string();
            });
            ASSERT_NE(source, std::end(files)) << entry.name;
            EXPECT_EQ(std::string(data.begin(), data.end()), (*source)[1]) << entry.name << problem;
            found++;
        }
    // Four entries from the first group and one from the stored group.
    EXPECT_EQ(found, 5u);
    std::ostringstream dump;
    // The dump goes to a string stream; only its success is checked.
    EXPECT_TRUE(marlinpack::DumpInstaller(installer, dump));
}

TEST(LargeFiles, AFileThatChangesUnderTheBuildIsRefused)
{
    std::mt19937 random(3);
    const std::string text = TextLike(random, kLarge);
    const std::string noise = RandomBytes(random, kLarge);
    struct Case {
        const char* name;
        // A reference to text or noise, which outlive the table.
        const std::string& content;
        int level;
        int64_t change; // bytes added (or, negative, cut) after the sources were collected
    };
    const Case cases[] = {
        {"text grew", text, 6, 1},   {"text shrank", text, 6, -1},     {"random grew", noise, 6, 4096},
        {"random shrank", noise, 6, -1}, {"stored grew", text, 0, 1}, {"stored shrank", text, 0, -100000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        const std::string path = folder.Write("payload/moving.bin", c.content);
        const std::string project = "[product]\nname = \"Moving\"\ntitle = \"Moving 1\"\n[[files]]\ncompression = " +
                                    std::to_string(c.level) + "\nsources = [\"payload/moving.bin\"]\n";
        // Loading collects the sources, so the change below happens after the sizes were taken.
        const marlinpack::Project loaded = marlinpack::LoadProject(folder.Write("project.toml", project), {});
        // Growth pads the file with zero bytes; a cut of 100000 bytes leaves the stored file well
        // above the in-memory limit.
        std::filesystem::resize_file(path, static_cast<uintmax_t>(static_cast<int64_t>(c.content.size()) + c.change));
        const std::string output = folder / "setup.exe";
        try {
            // Two threads, with a 300-byte fake stub in front of the installer.
            marlinpack::WriteInstaller(loaded, FakeStub(300), output, 2);
            ADD_FAILURE() << "accepted";
        } catch (const marlinpack::Error& e) {
            EXPECT_NE(e.message().find("changed while it was being packed"), std::string::npos) << e.what();
        }
        // A refused build leaves no installer behind.
        EXPECT_FALSE(std::filesystem::exists(output));
    }
}

// ---- progress ----

TEST(Progress, FormatsBytesFilesAndRate)
{
    marlinpack::BuildCounts counts;
    // Sizes are in units of 2^20 bytes, so 100 << 20 prints as 100.0 MB.
    counts.bytesDone = 100u << 20;
    counts.bytesTotal = 210u << 20;
    counts.filesDone = 1000;
    counts.filesTotal = 2000;
    counts.seconds = 2;
    // 100 MB in 2 seconds gives 50.0 MB/s.
    EXPECT_EQ(marlinpack::FormatProgress(counts), "packed 100.0 of 210.0 MB, 1000 of 2000 files, 50.0 MB/s");
    counts.seconds = 0;
    // With no time passed the rate prints as 0.0 instead of dividing by zero.
    EXPECT_EQ(marlinpack::FormatProgress(counts), "packed 100.0 of 210.0 MB, 1000 of 2000 files, 0.0 MB/s");
}

TEST(Progress, TerminalShowsOneLineOnlyAfterTheFirstSecond)
{
    // Builds counts against a 1000 MB, 1000-file total, with one file done per megabyte.
    auto counts = [](uint64_t megabytes, double seconds) {
        marlinpack::BuildCounts c;
        c.bytesDone = megabytes << 20;
        c.bytesTotal = 1000u << 20;
        c.filesDone = megabytes;
        c.filesTotal = 1000;
        c.seconds = seconds;
        return c;
    };
    {
        std::ostringstream out;
        marlinpack::TerminalProgress progress(out);
        progress.Report(counts(10, 0.2), false);
        // Even the final report stays silent when it comes before the first second.
        progress.Report(counts(1000, 0.9), true);
        EXPECT_EQ(out.str(), "") << "a build under a second stays quiet";
    }
    {
        std::ostringstream out;
        marlinpack::TerminalProgress progress(out);
        progress.Report(counts(10, 0.5), false);
        // The 0.5 s report prints nothing; this one at 1.0 s is the first line: 100 MB in 1.0 s is
        // 100.0 MB/s.
        progress.Report(counts(100, 1.0), false);
        progress.Report(counts(1000, 10.0), false);
        // 1000 MB in 20 s is 50.0 MB/s, one character shorter than "100.0", hence the single space
        // of padding before the final newline.
        progress.Report(counts(1000, 20.0), true);
        EXPECT_EQ(out.str(), "\rpacked 100.0 of 1000.0 MB, 100 of 1000 files, 100.0 MB/s"
                             "\rpacked 1000.0 of 1000.0 MB, 1000 of 1000 files, 100.0 MB/s"
                             // the shorter line covers the longer one's last characters
                             "\rpacked 1000.0 of 1000.0 MB, 1000 of 1000 files, 50.0 MB/s \n");
    }
}

// Remembers every report of a build.
class RecordingListener : public marlinpack::ProgressListener {
public:
    void Report(const marlinpack::BuildCounts& counts, bool final) override
    {
        // Both vectors change under the lock, so calls from more than one thread keep reports and
        // finals in step.
        std::lock_guard<std::mutex> lock(mutex);
        reports.push_back(counts);
        finals.push_back(final);
    }
    std::mutex mutex;
    std::vector<marlinpack::BuildCounts> reports;
    std::vector<bool> finals;
};

TEST(Progress, ABuildReportsUntilEveryByteAndFileIsPacked)
{
    ScratchFolder folder;
    std::mt19937 random(5);
    uint64_t total = 0;
    // Thirty files: every third (i % 3 == 0) is random bytes, the rest text, with sizes that
    // differ by i.
    for (int i = 0; i < 30; i++) {
        const std::string content = i % 3 ? TextLike(random, 200000 + i) : RandomBytes(random, 100000 + i);
        folder.Write("payload/f" + std::to_string(i), content);
        total += content.size();
    }
    const std::string large = TextLike(random, kLarge);
    folder.Write("payload/large.txt", large);
    const std::string noise = RandomBytes(random, kLarge); // compressed in vain, then copied
    folder.Write("payload/noise.bin", noise);
    const std::string stored = TextLike(random, kLarge);
    folder.Write("stored/large.txt", stored);
    // The three large files join the total: 30 small files and 3 large ones make the 33 counted
    // below.
    total += large.size() + noise.size() + stored.size();
    const marlinpack::Project project = marlinpack::LoadProject(
        folder.Write("project.toml", "[product]\nname = \"P\"\ntitle = \"P 1\"\n[[files]]\nsources = [\"payload/*\"]\n"
                                     "[[files]]\ncompression = 0\nsources = [\"stored/*\"]\n"),
        {});
    RecordingListener listener;
    // Two threads build the installer while the listener records.
    marlinpack::WriteInstaller(project, FakeStub(300), folder / "setup.exe", 2, &listener);

    ASSERT_FALSE(listener.reports.empty());
    EXPECT_TRUE(listener.finals.back());
    // Exactly one report is final, and it is the last.
    EXPECT_EQ(std::count(listener.finals.begin(), listener.finals.end(), true), 1);
    const marlinpack::BuildCounts& last = listener.reports.back();
    EXPECT_EQ(last.bytesTotal, total);
    EXPECT_EQ(last.bytesDone, total);
    EXPECT_EQ(last.filesTotal, 33u);
    EXPECT_EQ(last.filesDone, 33u);
    // No count or time ever goes backwards from one report to the next.
    for (size_t i = 1; i < listener.reports.size(); i++) {
        EXPECT_GE(listener.reports[i].bytesDone, listener.reports[i - 1].bytesDone);
        EXPECT_GE(listener.reports[i].filesDone, listener.reports[i - 1].filesDone);
        EXPECT_GE(listener.reports[i].seconds, listener.reports[i - 1].seconds);
    }
}

TEST(Progress, ShownOnATerminalOnly)
{
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    // The write end of a pipe is not a terminal.
    EXPECT_FALSE(marlinpack::IsTerminal(pipeEnds[1]));
    close(pipeEnds[0]);
    close(pipeEnds[1]);

    // Opens a pseudo-terminal master; grantpt and unlockpt must succeed before its other side can
    // be opened.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    // The other side, found by ptsname, is the terminal; O_NOCTTY keeps it from becoming the test
    // process's controlling terminal.
    const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    EXPECT_TRUE(marlinpack::IsTerminal(terminal));
    close(terminal);
    close(master);
}
