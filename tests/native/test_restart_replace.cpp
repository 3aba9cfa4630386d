// Replace-on-restart without the system: which targets fit the rename list,
// the run-once command, and the editing of the wininit.ini rename list.
#include "engine/restart_replace.h"

#include "support/runtime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct NameCase {
    const char* name;
    bool isShort;
};

TEST(RestartReplace, ShortNamesHaveAtMostEightAndThreeCharacters)
{
    const NameCase cases[] = {
        {"HELLO.EXE", true},
        {"12345678.123", true},
        {"123456789.1", false},   // nine before the dot
        {"12345678.1234", false}, // four after it
        {"12345678", true},
        {"123456789", false},     // no dot: nine is too long
        {"helloworld1.dll", false},
        {"a.b.c", true},          // the part after the first dot counts: "b.c"
        {"a.bc.d", false},
        {".ext", true},
        {"x.", true},
        {"", true},
    };
    for (const NameCase& c : cases) EXPECT_EQ(IsShortFileName(c.name), c.isShort) << c.name;
}

TEST(RestartReplace, RunOnceCommandMovesWithQuotedPaths)
{
    char* const command = RunOnceMoveCommand("C:\\Temp\\MRL1.tmp", "C:\\Program Files\\Hello\\library.dll");
    ASSERT_NE(command, nullptr);
    EXPECT_STREQ(command,
                 "command.com /c move \"C:\\Temp\\MRL1.tmp\" \"C:\\Program Files\\Hello\\library.dll\"");
    FreeMemory(command);
}

TEST(RestartReplace, RenameLineNamesTargetThenSourceAndNulForADeletion)
{
    char* const move = RenameListLine("C:\\PROGRA~1\\HELLO.DLL", "C:\\TEMP\\MRL1.TMP");
    char* const deletion = RenameListLine(nullptr, "C:\\TEMP\\OLD.DLL");
    ASSERT_NE(move, nullptr);
    ASSERT_NE(deletion, nullptr);
    EXPECT_STREQ(move, "\r\nC:\\PROGRA~1\\HELLO.DLL=C:\\TEMP\\MRL1.TMP");
    EXPECT_STREQ(deletion, "\r\nNUL=C:\\TEMP\\OLD.DLL");
    FreeMemory(move);
    FreeMemory(deletion);
}

// The edit as the Win32 side runs it: the old contents in a buffer with the
// room the edit may need, zero-filled as a grown mapping is.
std::string Edit(const std::string& old, const std::string& line)
{
    const unsigned room = RenameListRoom(static_cast<unsigned>(line.size()));
    std::vector<char> buffer(old.size() + room, '\0');
    old.copy(buffer.data(), old.size());
    const unsigned size = InsertRenameLine(buffer.data(), static_cast<unsigned>(old.size()),
                                           line.data(), static_cast<unsigned>(line.size()));
    EXPECT_LE(size, buffer.size());
    return std::string(buffer.data(), size);
}

struct EditCase {
    const char* what;
    std::string old;
    std::string expected;
};

const std::string kLine = "\r\nC:\\HELLO.DLL=C:\\TEMP\\MRL1.TMP";

TEST(RestartReplace, RenameListEditCases)
{
    const EditCase cases[] = {
        {"a new, empty file", "", "[Rename]" + kLine},
        {"other sections without [Rename]",
         "[boot]\r\nshell=explorer.exe\r\n",
         "[boot]\r\nshell=explorer.exe\r\n\r\n[Rename]" + kLine},
        {"text without any section", "; note\r\n", "; note\r\n[Rename]" + kLine},
        {"an existing section followed by another and blank lines",
         "[Rename]\r\nNUL=C:\\OLD.DLL\r\n\r\n\r\n[boot]\r\nx=1\r\n",
         "[Rename]\r\nNUL=C:\\OLD.DLL" + kLine + "\r\n\r\n\r\n[boot]\r\nx=1\r\n"},
        {"an existing section at the end of the file",
         "[boot]\r\n[Rename]\r\nNUL=C:\\OLD.DLL\r\n",
         "[boot]\r\n[Rename]\r\nNUL=C:\\OLD.DLL" + kLine + "\r\n"},
        {"an existing section without a line end",
         "[Rename]\r\nNUL=C:\\OLD.DLL",
         "[Rename]\r\nNUL=C:\\OLD.DLL" + kLine},
        {"an empty existing section", "[Rename]\r\n\r\n[boot]",
         "[Rename]" + kLine + "\r\n\r\n[boot]"},
        {"an empty existing section at the very end", "[Rename]", "[Rename]" + kLine},
        {"a lone line feed is not a line end to step over",
         "[Rename]\r\nA=B\n[x]", "[Rename]\r\nA=B\n" + kLine + "[x]"},
        {"the section name is matched with its case",
         "[rename]\r\nA=B\r\n", "[rename]\r\nA=B\r\n\r\n[Rename]" + kLine},
    };
    for (const EditCase& c : cases) EXPECT_EQ(Edit(c.old, kLine), c.expected) << c.what;
}

TEST(RestartReplace, ADeletionLineIsAddedLikeAMove)
{
    const std::string line = "\r\nNUL=C:\\TEMP\\OLD.DLL";
    EXPECT_EQ(Edit("", line), "[Rename]\r\nNUL=C:\\TEMP\\OLD.DLL");
    EXPECT_EQ(Edit("[Rename]" + kLine + "\r\n", line), "[Rename]" + kLine + line + "\r\n");
}

TEST(RestartReplace, SecondEditKeepsTheOrderOfTheLines)
{
    const std::string first = "\r\nA=1";
    const std::string second = "\r\nB=2";
    EXPECT_EQ(Edit(Edit("[boot]\r\n", first), second), "[boot]\r\n\r\n[Rename]\r\nA=1\r\nB=2");
}

TEST(RestartReplace, ANulByteEndsTheSearchWithoutReadingPastTheContents)
{
    // The section after the NUL is not seen: a new one is appended, and the
    // old bytes stay as they were.
    const std::string old("x\0[Rename]\r\nA=B", 15);
    EXPECT_EQ(Edit(old, kLine), old + "[Rename]" + kLine);
}

} // namespace
