// Undoing a log: the entries come back from the last line to the first, each
// split whole as the writer recorded it, and a stop between entries holds.
// The journal written by the log writer replays exactly what it recorded.
#include "engine/uninstall_log.h"
#include "uninstall/log_reader.h"

#include "support/runtime.h"
#include "support/strings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Records every call of the walk; stops before entry stopAt when it is >= 0.
struct Recorder {
    // Each undone entry as its kind, or '-' for kind 0, followed by '|' and each field up to the
    // last non-empty one.
    std::vector<std::string> entries; // kind, then '|' and the non-empty fields
    std::vector<std::pair<int, int>> progress;
    int stopAt = -1;
};

// Before each entry the walk calls beforeEntry with the entries done so far and the total, and a
// false return stops the walk. undoEntry then gets the split entry.
UndoHost HostOf(Recorder* recorder)
{
    UndoHost host;
    host.context = recorder;
    host.beforeEntry = [](void* context, int done, int count) {
        Recorder* const r = static_cast<Recorder*>(context);
        r->progress.push_back({done, count});
        return r->stopAt < 0 || done < r->stopAt;
    };
    host.undoEntry = [](void* context, const LogEntry& entry) {
        std::string text(1, entry.kind ? entry.kind : '-');
        // Trailing empty fields are dropped, so an entry with only a path records as "a|C:\App".
        int used = kFieldCount;
        while (used > 0 && !entry.fields[used - 1][0]) --used;
        for (int k = 0; k < used; ++k) text += std::string("|") + entry.fields[k];
        static_cast<Recorder*>(context)->entries.push_back(text);
    };
    return host;
}

// UndoLog cuts the body in place, so it gets a writable copy.
std::vector<char> Buffer(const std::string& text)
{
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    return buffer;
}

// The empty line between the entries counts as one of six entries, with kind 0, so each progress
// call reports a total of 6.
TEST(UndoLog, WalksFromTheLastLineToTheFirst)
{
    std::vector<char> body = Buffer("a,C:\\App\nb,C:\\App\\one.exe\nc,1,Software\\Acme,Path\n"
                                    "e,1,Software\\Acme\n\nb,C:\\App\\two.dll\n");
    Recorder recorder;
    EXPECT_EQ(UndoLog(body.data(), HostOf(&recorder)), UNDO_FINISHED);
    const std::vector<std::string> expected = {
        "b|C:\\App\\two.dll", "-", "e|1|Software\\Acme", "c|1|Software\\Acme|Path",
        "b|C:\\App\\one.exe", "a|C:\\App",
    };
    EXPECT_EQ(recorder.entries, expected);
    const std::vector<std::pair<int, int>> progress = {{0, 6}, {1, 6}, {2, 6}, {3, 6}, {4, 6}, {5, 6}};
    EXPECT_EQ(recorder.progress, progress);
}

// Text after the last line feed is not an entry, so the unfinished second line is never undone.
TEST(UndoLog, IgnoresTextAfterTheLastLineFeed)
{
    std::vector<char> body = Buffer("b,C:\\kept\\whole.txt\nb,C:\\cut");
    Recorder recorder;
    EXPECT_EQ(UndoLog(body.data(), HostOf(&recorder)), UNDO_FINISHED);
    EXPECT_EQ(recorder.entries, std::vector<std::string>{"b|C:\\kept\\whole.txt"});
}

TEST(UndoLog, ABodyWithoutLineFeedIsEmptyAndCallsNothing)
{
    for (const char* text : {"", "b,C:\\App\\a.exe"}) {
        std::vector<char> body = Buffer(text);
        Recorder recorder;
        EXPECT_EQ(UndoLog(body.data(), HostOf(&recorder)), UNDO_EMPTY) << text;
        EXPECT_TRUE(recorder.entries.empty());
        EXPECT_TRUE(recorder.progress.empty());
    }
}

// With stopAt 2, the calls at 0 and 1 go on and the call at 2 stops, which gives two entries,
// three progress calls and UNDO_STOPPED.
TEST(UndoLog, AStopHoldsBetweenEntries)
{
    for (int stopAt = 0; stopAt < 3; ++stopAt) {
        std::vector<char> body = Buffer("b,1\nb,2\nb,3\n");
        Recorder recorder;
        recorder.stopAt = stopAt;
        EXPECT_EQ(UndoLog(body.data(), HostOf(&recorder)), UNDO_STOPPED);
        EXPECT_EQ(static_cast<int>(recorder.entries.size()), stopAt);
        EXPECT_EQ(static_cast<int>(recorder.progress.size()), stopAt + 1);
    }
}

// A journal as the install thread writes it, replayed by the uninstaller's walk.
class JournalReplay : public ::testing::Test {
protected:
    // The header goes through the journal first, so the journal alone is a log the reader accepts.
    void SetUp() override
    {
        ASSERT_TRUE(folders.Create(5));
        folders.Add("C:\\Program Files");
        ASSERT_TRUE(CreateUninstallLog(&log, &folders));
        log.journal.context = &journal;
        log.journal.write = [](void* context, const char* bytes, unsigned length) {
            static_cast<std::string*>(context)->append(bytes, length);
        };
        const LogSettings settings = {0, 0xC88C00, 0x01000000, "MS Sans Serif", "MS Sans Serif"};
        WriteLogHeader(&log, "Acme, the Product", "Acme", settings);
    }
    void TearDown() override
    {
        DestroyUninstallLog(&log);
        folders.Destroy();
        fieldList.Destroy();
    }

    void Fields(char kind, std::vector<const char*> fields, bool journalNow)
    {
        RecordLogFields(&log, kind, fields.data(), static_cast<int>(fields.size()), journalNow);
    }

    // Reads the journal as the uninstaller does and returns what it undoes.
    std::vector<std::string> Replay()
    {
        std::vector<char> text = Buffer(journal);
        LogHeader header{};
        EXPECT_TRUE(ReadLogHeader(text.data(), &header));
        EXPECT_STREQ(header.productTitle, "Acme, the Product");
        Recorder recorder;
        UndoLog(header.body, HostOf(&recorder));
        return recorder.entries;
    }

    StringList folders{};
    UninstallLog log{};
    std::string journal;
};

// The special folder is never recorded, and the lines not journaled now never reach the journal,
// so five entries replay, last first, with every comma back in its field.
TEST_F(JournalReplay, ReplaysOnlyWhatWasCreatedInReverseAndWhole)
{
    RecordLogEntry(&log, 'a', "C:\\Program Files", true, true);       // special: never recorded
    RecordLogEntry(&log, 'a', "C:\\Program Files\\Acme, Inc", true, true);
    RecordLogEntry(&log, 'b', "C:\\Program Files\\Acme, Inc\\app,v2.exe", true, false);
    RecordLogEntry(&log, 'b', "C:\\Program Files\\Acme, Inc\\existed.txt", false, false);
    Fields('e', {"1", "Software\\Acme, Inc"}, true);
    Fields('c', {"1", "Software\\Acme, Inc", "Install, Dir"}, true);
    Fields('c', {"1", "Software\\Acme, Inc", "Existed"}, false);
    RecordLogEntry(&log, 'h', "C:\\Menu\\Acme, Inc.lnk", true, false);

    const std::vector<std::string> expected = {
        "h|C:\\Menu\\Acme, Inc.lnk",
        "c|1|Software\\Acme, Inc|Install, Dir",
        "e|1|Software\\Acme, Inc",
        "b|C:\\Program Files\\Acme, Inc\\app,v2.exe",
        "a|C:\\Program Files\\Acme, Inc",
    };
    EXPECT_EQ(Replay(), expected);
}

// The second spelling is a duplicate and is never journaled, so the replay undoes the folder once,
// in its first spelling.
TEST_F(JournalReplay, ADuplicateInOtherCaseIsUndoneOnce)
{
    RecordLogEntry(&log, 'a', "C:\\Acme", true, true);
    RecordLogEntry(&log, 'a', "c:\\ACME", true, true);
    EXPECT_EQ(Replay(), std::vector<std::string>{"a|C:\\Acme"});
}

} // namespace
