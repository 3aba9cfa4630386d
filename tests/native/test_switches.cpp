// Reading the switches of an unattended run from a command line.
#include "startup/switches.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct SwitchCase {
    const char* line;
    bool given;
    bool silent;
    bool bad;
    const char* logFile;     // null: none
    const char* destination; // null: none
    const char* rest;        // null: none
};

std::string Shown(const char* text) { return text ? "\"" + std::string(text) + "\"" : "<null>"; }

TEST(ReadSwitches, FindsEachSwitchAndWhatFollowsThem)
{
    const SwitchCase cases[] = {
        // No switches: the run is as it always was.
        {"setup.exe", false, false, false, nullptr, nullptr, nullptr},
        {"\"C:\\Downloads\\my setup.exe\"", false, false, false, nullptr, nullptr, nullptr},
        {"", false, false, false, nullptr, nullptr, nullptr},
        // The uninstaller's second stage: a blank and the log, no program path.
        {" C:\\Program Files\\App\\uninstall.log", false, false, false, nullptr, nullptr,
         "C:\\Program Files\\App\\uninstall.log"},
        // The program path itself may hold "/S" or start with '/' (Wine's Unix paths).
        {"/work/build/setup.exe /S", true, true, false, nullptr, nullptr, nullptr},
        {"\"C:\\a /S b\\setup.exe\"", false, false, false, nullptr, nullptr, nullptr},
        {"\"C:\\a /S b\\setup.exe\" /s", true, true, false, nullptr, nullptr, nullptr},
        {"setup.exe\t/S\t", true, true, false, nullptr, nullptr, nullptr},
        // /D= takes the rest of the line: blanks and commas, no quotes.
        {"setup.exe /S /D=C:\\Program Files\\Acme, Inc\\App  ", true, true, false, nullptr,
         "C:\\Program Files\\Acme, Inc\\App", nullptr},
        {"setup.exe /D=C:\\App /S", true, false, false, nullptr, "C:\\App /S", nullptr},
        {"setup.exe /S /d=  ", true, true, true, nullptr, nullptr, nullptr},
        // /LOG= up to the next blank, or between quotes.
        {"setup.exe /S /LOG=C:\\logs\\setup.txt /D=C:\\App", true, true, false, "C:\\logs\\setup.txt",
         "C:\\App", nullptr},
        {"setup.exe /log=\"C:\\my logs\\setup.txt\" /S", true, true, false, "C:\\my logs\\setup.txt",
         nullptr, nullptr},
        {"setup.exe /LOG=\"C:\\unterminated quote", true, false, false, "C:\\unterminated quote", nullptr,
         nullptr},
        // The uninstaller's second stage of an unattended removal.
        {" /S /LOG=\"C:\\my logs\\x.txt\" C:\\Program Files\\App\\uninstall.log", true, true, false,
         "C:\\my logs\\x.txt", nullptr, "C:\\Program Files\\App\\uninstall.log"},
        // Unknown or incomplete switches.
        {"setup.exe /S /Q", true, true, true, nullptr, nullptr, nullptr},
        {"setup.exe /SILENT", true, false, true, nullptr, nullptr, nullptr},
        {"setup.exe /S /LOG=", true, true, true, nullptr, nullptr, nullptr},
        {"setup.exe /S /LOG=\"\"", true, true, true, nullptr, nullptr, nullptr},
        {"setup.exe / /S", true, true, true, nullptr, nullptr, nullptr},
        {"setup.exe /S/D=C:\\App", true, false, true, nullptr, nullptr, nullptr},
        // A text that is no switch ends them.
        {"setup.exe /S extra words ", true, true, false, nullptr, nullptr, "extra words"},
        {"setup.exe extra /S", false, false, false, nullptr, nullptr, "extra /S"},
    };
    for (const SwitchCase& c : cases) {
        std::vector<char> line(c.line, c.line + std::string(c.line).size() + 1);
        CommandSwitches switches;
        switches.silent = !c.silent; // every field is set by the call
        ReadSwitches(line.data(), &switches);
        EXPECT_EQ(switches.given, c.given) << c.line;
        EXPECT_EQ(switches.silent, c.silent) << c.line;
        EXPECT_EQ(switches.bad, c.bad) << c.line;
        EXPECT_EQ(Shown(switches.logFile), Shown(c.logFile)) << c.line;
        EXPECT_EQ(Shown(switches.destination), Shown(c.destination)) << c.line;
        EXPECT_EQ(Shown(switches.rest), Shown(c.rest)) << c.line;
    }
}

TEST(ReadSwitches, TextsPointIntoTheLine)
{
    char line[] = "setup.exe /S /LOG=a.txt /D=C:\\App";
    CommandSwitches switches;
    ReadSwitches(line, &switches);
    ASSERT_NE(switches.logFile, nullptr);
    ASSERT_NE(switches.destination, nullptr);
    EXPECT_GE(switches.logFile, line);
    EXPECT_LT(switches.destination, line + sizeof line);
}

} // namespace
