// The parts of `marlinpack verify` that need no Wine: reading Wine's
// registry files, comparing snapshots, judging what a removal left, the
// exit codes read from a /LOG record, and the JSON report.
#include "prefix_snapshot.h"
#include "verify_report.h"
#include "wine_process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace fs = std::filesystem;
using namespace marlinpack;

namespace {

// A small Wine system.reg contains keys in brackets with doubled backslashes and a number after
// the name, a default value written as "@", quoted strings with \" escapes, dword, str(2) and hex
// data, and a hex line continued with a trailing backslash. It also has a \x escape in a value
// name and a last key with no values.
const char kSystemReg[] =
    "WINE REGISTRY Version 2\n"
    ";; All keys relative to \\\\Machine\n"
    "#arch=win32\n"
    "\n"
    "[Software\\\\Classes\\\\.hello] 1797138465\n"
    "#time=1dd8abfdf28998a\n"
    "@=\"HelloMarlin.Document\"\n"
    "\"Content Type\"=\"text/plain\"\n"
    "\n"
    "[Software\\\\Acme, Inc\\\\App] 1797138465\n"
    "\"Path\"=\"C:\\\\Program Files\\\\Acme \\\"Best\\\" App\"\n"
    "\"Count\"=dword:0000002a\n"
    "\"Search\"=str(2):\"%SystemRoot%\\\\x\"\n"
    "\"Blob\"=hex:01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,17,\\\n"
    "  18,19,1a\n"
    "\"Caf\\xe9\"=\"\"\n"
    "\n"
    "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\Old] 1797138431\n";

// Key names are prefixed with the given root and lose their doubled backslashes.
TEST(WineRegistry, ReadsKeysValuesAndEscapes)
{
    std::map<std::string, RegistryValues> keys;
    ReadWineRegistry(kSystemReg, "HKLM", &keys);
    ASSERT_TRUE(keys.count("HKLM\\Software\\Classes\\.hello"));
    const RegistryValues& hello = keys["HKLM\\Software\\Classes\\.hello"];
    // The "@" default value is stored under the empty name.
    EXPECT_EQ(ShowRegistryData(hello.at("")), "HelloMarlin.Document");
    EXPECT_EQ(ShowRegistryData(hello.at("Content Type")), "text/plain");

    const RegistryValues& app = keys["HKLM\\Software\\Acme, Inc\\App"];
    EXPECT_EQ(ShowRegistryData(app.at("Path")), "C:\\Program Files\\Acme \"Best\" App");
    // dword data is shown as a decimal number: 0x2a gives 42.
    EXPECT_EQ(ShowRegistryData(app.at("Count")), "42");
    // str(2) data is shown without its type prefix and quotes.
    EXPECT_EQ(ShowRegistryData(app.at("Search")), "%SystemRoot%\\x");
    // Continued lines are joined into one value.
    EXPECT_EQ(app.at("Blob"), "hex:01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,17,18,19,1a");
    // The \xe9 escape in the name becomes the single byte 0xE9.
    EXPECT_TRUE(app.count("Caf\xe9"));
    // The five values are Path, Count, Search, Blob and the one with the escaped name; the
    // timestamp line is not a value.
    EXPECT_EQ(app.size(), 5u);
}

// The parents of every key named in the file are created up to, but not including, the root. A
// named key without values, such as Uninstall\Old, is kept.
TEST(WineRegistry, KeysAboveAWrittenKeyExistToo)
{
    std::map<std::string, RegistryValues> keys;
    ReadWineRegistry(kSystemReg, "HKLM", &keys);
    // Wine leaves out a key without values when a key below it is written.
    for (const char* key : {"HKLM\\Software", "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
                            "HKLM\\Software\\Acme, Inc", "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Old"})
        EXPECT_TRUE(keys.count(key)) << key;
    // The root on its own is never a key.
    EXPECT_FALSE(keys.count("HKLM"));
}

// The helper leaves folder at its default; the INI text is empty unless given.
FileState File(uint64_t size, int64_t modified, const std::string& ini = "")
{
    FileState state;
    state.size = size;
    state.modified = modified;
    state.iniText = ini;
    return state;
}

// Size is left at its default because folders are judged only by whether they exist.
FileState Folder(int64_t modified)
{
    FileState state;
    state.folder = true;
    state.modified = modified;
    return state;
}

// Folders change only by appearing or disappearing, so a new time on C:\windows is ignored. Plain
// files change when their size or time differs. A file with INI text is judged by its entries:
// win.ini has a new size and time, but its entries match once CRLF and the spaces around '=' are
// ignored, so it is unchanged.
TEST(CompareSnapshots, FilesBySizeAndTimeFoldersByPresenceIniFilesByEntries)
{
    PrefixSnapshot before;
    before.files["C:\\windows"] = Folder(1);
    before.files["C:\\windows\\win.ini"] = File(20, 1, "[fonts]\n[Mail]\nMAPI=1\n");
    before.files["C:\\windows\\system.ini"] = File(10, 1, "[drivers]\nwave=mmdrv.dll\n");
    before.files["C:\\kept.txt"] = File(5, 1);
    before.files["C:\\touched.txt"] = File(5, 1);
    before.files["C:\\gone.txt"] = File(5, 1);
    PrefixSnapshot after = before;
    after.files["C:\\windows"] = Folder(99);                                       // time only: no change
    after.files["C:\\windows\\win.ini"] = File(40, 2, "[fonts]\r\n[Mail]\r\nMAPI = 1\r\n"); // same entries
    after.files["C:\\windows\\system.ini"] = File(30, 2, "[drivers]\nwave=mmdrv.dll\n[App]\nFolder=C:\\App\n");
    after.files["C:\\touched.txt"] = File(5, 2);
    after.files.erase("C:\\gone.txt");
    after.files["C:\\App"] = Folder(3);
    after.files["C:\\App\\app.ini"] = File(9, 3, "[Start]\nRuns=1\n");

    const SnapshotDiff diff = CompareSnapshots(before, after);
    // Additions come in path order, the folder before the file inside it. sizeAfter carries the
    // new size.
    ASSERT_EQ(diff.added.size(), 2u);
    EXPECT_EQ(diff.added[0].path, "C:\\App");
    EXPECT_TRUE(diff.added[0].folder);
    EXPECT_EQ(diff.added[1].path, "C:\\App\\app.ini");
    EXPECT_EQ(diff.added[1].sizeAfter, 9u);
    ASSERT_EQ(diff.removed.size(), 1u);
    EXPECT_EQ(diff.removed[0].path, "C:\\gone.txt");
    // Changed files are ordered by path, and kept.txt is absent because nothing about it differs.
    ASSERT_EQ(diff.changed.size(), 2u);
    EXPECT_EQ(diff.changed[0].path, "C:\\touched.txt");
    EXPECT_EQ(diff.changed[1].path, "C:\\windows\\system.ini");
    // The new [App] Folder entry in system.ini is reported with existedBefore false. The entries
    // of the newly added app.ini follow it.
    ASSERT_EQ(diff.iniEntries.size(), 2u);
    EXPECT_EQ(diff.iniEntries[0].file, "C:\\windows\\system.ini");
    EXPECT_EQ(diff.iniEntries[0].section, "App");
    EXPECT_EQ(diff.iniEntries[0].key, "Folder");
    EXPECT_EQ(diff.iniEntries[0].after, "C:\\App");
    EXPECT_FALSE(diff.iniEntries[0].existedBefore);
    EXPECT_EQ(diff.iniEntries[1].file, "C:\\App\\app.ini");
    // Neither snapshot holds registry keys, so no key differences appear.
    EXPECT_TRUE(diff.addedKeys.empty());
}

// In the Foreign key, Keep changes, Old disappears and New appears, and the Product key is new.
// The Class\...\0000 value and the removal of the NetworkCards key must not show in the diff,
// because they fall under what Wine keeps changing.
TEST(CompareSnapshots, RegistryKeysAndValuesButNotWhatWineKeepsChanging)
{
    PrefixSnapshot before;
    before.keys["HKCU\\Software\\Foreign"]["Keep"] = "\"yes\"";
    before.keys["HKCU\\Software\\Foreign"]["Old"] = "dword:00000001";
    before.keys["HKLM\\System\\CurrentControlSet\\Control\\Class\\{4D36E968}\\0000"]["DriverDateData"] = "hex:00";
    before.keys["HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\NetworkCards"];
    PrefixSnapshot after = before;
    after.keys["HKCU\\Software\\Foreign"]["Keep"] = "\"no\"";
    after.keys["HKCU\\Software\\Foreign"].erase("Old");
    after.keys["HKCU\\Software\\Foreign"]["New"] = "\"x\"";
    after.keys["HKCU\\Software\\Product"]["Path"] = "\"C:\\\\App\"";
    after.keys["HKLM\\System\\CurrentControlSet\\Control\\Class\\{4D36E968}\\0000"]["DriverDateData"] = "hex:01";
    after.keys.erase("HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\NetworkCards");

    const SnapshotDiff diff = CompareSnapshots(before, after);
    // Foreign existed before, so only Product counts as an added key; Foreign's changes appear as
    // value differences.
    ASSERT_EQ(diff.addedKeys, std::vector<std::string>{"HKCU\\Software\\Product"});
    EXPECT_TRUE(diff.removedKeys.empty());
    // Added values include both a new value in an existing key and the value of a new key. "New"
    // comes first because HKCU\Software\Foreign sorts before HKCU\Software\Product.
    ASSERT_EQ(diff.addedValues.size(), 2u);
    EXPECT_EQ(diff.addedValues[0].name, "New");
    EXPECT_EQ(diff.addedValues[1].key, "HKCU\\Software\\Product");
    // The stored data keeps Wine's quotes and doubled backslashes, and ShowRegistryData undoes
    // both.
    EXPECT_EQ(ShowRegistryData(diff.addedValues[1].after), "C:\\App");
    ASSERT_EQ(diff.changedValues.size(), 1u);
    EXPECT_EQ(diff.changedValues[0].name, "Keep");
    ASSERT_EQ(diff.removedValues.size(), 1u);
    EXPECT_EQ(diff.removedValues[0].name, "Old");
    EXPECT_FALSE(diff.Empty());
    // A snapshot compared with itself yields an empty diff.
    EXPECT_TRUE(CompareSnapshots(after, after).Empty());
    // Matching ignores case and works on whole path parts, so "enum" matches while "Enumerated"
    // does not.
    EXPECT_TRUE(IsVolatileKey("hklm\\system\\currentcontrolset\\enum\\PCI"));
    EXPECT_FALSE(IsVolatileKey("HKLM\\System\\CurrentControlSet\\Enumerated"));
}

TEST(ExitCodeOf, TakesTheRecordsLastExitCodeElseTheCodeOfTheLowByte)
{
    struct Case {
        const char* record;
        int status;
        unsigned expected;
    };
    // The last "Exit code: N" line of the record wins. Without such a line, the status is used,
    // and in these cases it holds only the exit code's low byte: 3010 & 0xFF is 194, and 1620 &
    // 0xFF is 84. ExitCodeOf maps 84 back to 1620 and 103 back to 1639, passes 0 and 5 through,
    // and returns -1 as all ones.
    const Case cases[] = {
        {"Installing x\r\nExit code: 3010\r\n", 194, 3010},
        {"Removing x\nExit code: 0\nExit code: 1603\n", 67, 1603}, // the first stage's line comes last
        {"The installer file is damaged!\r\n", 1620 & 0xFF, 1620},  // the boot part writes no exit code
        {"", 1639 & 0xFF, 1639},
        {"", 0, 0},
        {"", 5, 5},
        {"", -1, 0xFFFFFFFFu},
    };
    // The record is printed only when an expectation fails.
    for (const Case& c : cases) EXPECT_EQ(ExitCodeOf(c.record, c.status), c.expected) << c.record;
}

// A baseline run that the Judge tests change one field at a time: both runs ran, and one
// uninstaller is registered with an uninstall string.
VerifyReport PassingRun()
{
    VerifyReport report;
    report.install.ran = report.removal.ran = true;
    Registration registration;
    registration.key = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\App";
    registration.uninstallString = "\"C:\\App\\uninstall.exe\"";
    report.registrations.push_back(registration);
    return report;
}

// The removal left only the shared file and its folder. Judge moves both into keptShared instead
// of problems, and exit code 3010 still counts as a finished removal.
TEST(Judge, PassesWhenTheRemovalLeftTheSharedFilesOnly)
{
    VerifyReport report = PassingRun();
    report.sharedFiles = {"C:\\Program Files\\Common Files\\Acme\\shared.dll"};
    report.left.added = {{"C:\\Program Files\\Common Files\\Acme", true, 0, 0},
                         {"C:\\Program Files\\Common Files\\Acme\\shared.dll", false, 0, 12}};
    report.removal.exitCode = 3010; // done, files waited for the restart
    Judge(&report);
    // gtest builds the message only on failure.
    EXPECT_TRUE(report.Passed()) << report.problems.front();
    EXPECT_EQ(report.keptShared.size(), 2u);
}

// C:\Common is reported as left behind because other.dll is still in it; only the shared file is
// kept. Problems come in a fixed order: added files and folders, removed files, keys, changed
// values, then INI entries.
TEST(Judge, NamesWhatTheRemovalLeftOrChanged)
{
    VerifyReport report = PassingRun();
    report.sharedFiles = {"C:\\Common\\shared.dll"};
    report.left.added = {{"C:\\App", true, 0, 0},
                         {"C:\\App\\first-run.txt", false, 0, 11},
                         {"C:\\Common", true, 0, 0},
                         {"C:\\Common\\shared.dll", false, 0, 4},
                         {"C:\\Common\\other.dll", false, 0, 4}};
    report.left.removed = {{"C:\\foreign.txt", false, 3, 0}};
    report.left.addedKeys = {"HKCU\\Software\\App"};
    report.left.changedValues = {{"HKCU\\Software\\Foreign", "Keep", "\"yes\"", "\"no\""}};
    report.left.iniEntries.push_back({"C:\\windows\\win.ini", "App", "Folder", "", "C:\\App", false, true});
    Judge(&report);
    const std::vector<std::string> expected = {
        "left behind: folder C:\\App",
        "left behind: file C:\\App\\first-run.txt (11 bytes)",
        "left behind: folder C:\\Common", // it holds more than the shared file
        "left behind: file C:\\Common\\other.dll (4 bytes)",
        "removed, though it existed before: file C:\\foreign.txt",
        "left behind: registry key HKCU\\Software\\App",
        "changed, though it existed before: registry value HKCU\\Software\\Foreign Keep",
        "left behind: INI entry C:\\windows\\win.ini [App] Folder",
    };
    // The whole list must match, wording and order included.
    EXPECT_EQ(report.problems, expected);
    EXPECT_EQ(report.keptShared, std::vector<std::string>{"C:\\Common\\shared.dll"});
}

// Each case breaks the passing baseline in one way, and the first problem must be the given
// sentence.
TEST(Judge, FailsOnTheRunsThemselves)
{
    struct Case {
        const char* name;
        // Plain function pointer; the lambdas below capture nothing, so they convert to it.
        void (*change)(VerifyReport*);
        const char* problem;
    };
    const Case cases[] = {
        {"install failed", [](VerifyReport* r) { r->install.exitCode = 1603; },
         "the installation ended with exit code 1603"},
        {"install hung", [](VerifyReport* r) { r->install.timedOut = true; },
         "the installation did not end in time (a window waiting for an answer?)"},
        {"not started", [](VerifyReport* r) { r->install.ran = false; }, "the installer could not be started"},
        {"no uninstaller", [](VerifyReport* r) { r->registrations.clear(); },
         "the installation registers no uninstaller, so nothing can remove it"},
        {"removal failed", [](VerifyReport* r) { r->removal.exitCode = 1602; },
         "the removal ended with exit code 1602"},
        {"removal hung", [](VerifyReport* r) { r->removal.timedOut = true; }, "the removal did not end in time"},
    };
    for (const Case& c : cases) {
        VerifyReport report = PassingRun();
        c.change(&report);
        Judge(&report);
        ASSERT_FALSE(report.problems.empty()) << c.name;
        // Only the first problem is compared, so later problems a case may cause do not matter.
        EXPECT_EQ(report.problems.front(), c.problem) << c.name;
    }
}

// Every key of the after snapshot is listed as added, which makes them all the installation's. An
// association is found by following .hello's default value to the class, then reading the class's
// default value for the description and shell\open\command for the command.
TEST(FindAssociations, ReadsExtensionsAndTheRegistration)
{
    PrefixSnapshot after;
    after.keys["HKLM\\Software\\Classes\\.hello"][""] = "\"Hello.Document\"";
    after.keys["HKLM\\Software\\Classes\\Hello.Document"][""] = "\"Hello document\"";
    after.keys["HKLM\\Software\\Classes\\Hello.Document\\shell\\open\\command"][""] = "\"\\\"C:\\\\App\\\\hello.exe\\\" \\\"%1\\\"\"";
    after.keys["HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Hello"]["DisplayName"] = "\"Hello 1.0\"";
    after.keys["HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Hello"]["UninstallString"] =
        "\"\\\"C:\\\\App\\\\uninstall.exe\\\"\"";
    SnapshotDiff installed;
    for (const auto& key : after.keys) installed.addedKeys.push_back(key.first);
    // This key is listed as added but has no entry in the snapshot; the single expected
    // association shows that it adds nothing.
    installed.addedKeys.push_back("HKLM\\Software\\Classes\\.hello\\ShellNew");
    VerifyReport report;
    FindAssociations(installed, after, &report);
    ASSERT_EQ(report.associations.size(), 1u);
    EXPECT_EQ(report.associations[0].extension, ".hello");
    EXPECT_EQ(report.associations[0].documentClass, "Hello.Document");
    EXPECT_EQ(report.associations[0].description, "Hello document");
    // The command comes back unquoted and unescaped, with its inner quotes and %1 intact.
    EXPECT_EQ(report.associations[0].command, "\"C:\\App\\hello.exe\" \"%1\"");
    ASSERT_EQ(report.registrations.size(), 1u);
    EXPECT_EQ(report.registrations[0].displayName, "Hello 1.0");
    // The Uninstall key yields the registration, with DisplayName and UninstallString unescaped
    // the same way.
    EXPECT_EQ(report.registrations[0].uninstallString, "\"C:\\App\\uninstall.exe\"");
}

TEST(JsonString, EscapesQuotesBackslashesControlsAndStrayBytes)
{
    EXPECT_EQ(JsonString("C:\\a \"b\""), "\"C:\\\\a \\\"b\\\"\"");
    EXPECT_EQ(JsonString("line\nnext\t"), "\"line\\u000anext\\u0009\"");
    EXPECT_EQ(JsonString("caf\xc3\xa9"), "\"caf\xc3\xa9\"");   // UTF-8 passes
    EXPECT_EQ(JsonString("caf\xe9"), "\"caf\\u00e9\"");        // a Latin-1 byte does not
    EXPECT_EQ(JsonString("\xc3"), "\"\\u00c3\"");              // nor a cut sequence
}

// Judge sets the pass flag. Installed entries are split into shortcuts (.lnk), other files with
// their sizes, and folders with only their paths.
TEST(JsonReport, IsOneObjectWithTheSections)
{
    VerifyReport report = PassingRun();
    report.installer = "setup \"x\".exe";
    report.installed.added = {{"C:\\App", true, 0, 0}, {"C:\\App\\a.lnk", false, 0, 3}, {"C:\\App\\a.txt", false, 0, 7}};
    Judge(&report);
    std::ostringstream json;
    WriteJsonReport(report, json);
    const std::string text = json.str();
    EXPECT_NE(text.find("\"installer\": \"setup \\\"x\\\".exe\""), std::string::npos);
    EXPECT_NE(text.find("\"passed\": true"), std::string::npos);
    EXPECT_NE(text.find("\"files\": [{\"path\": \"C:\\\\App\\\\a.txt\", \"size\": 7}]"), std::string::npos);
    EXPECT_NE(text.find("\"shortcuts\": [{\"path\": \"C:\\\\App\\\\a.lnk\", \"size\": 3}]"), std::string::npos);
    EXPECT_NE(text.find("\"folders\": [{\"path\": \"C:\\\\App\"}]"), std::string::npos);
    EXPECT_EQ(text.front(), '{');
    // The report is a single object and ends with a newline after the closing brace.
    EXPECT_EQ(text.substr(text.size() - 2), "}\n");
}

// The search goes through the colon-separated folders in order. In a the file lacks execute
// permission, in b "wine" is a folder, and the empty entry between b and c is skipped, so only c's
// file qualifies. The pid makes the temporary root unique to this process.
TEST(FindOnPath, LooksInEachFolderForAnExecutableFile)
{
    const fs::path root = fs::temp_directory_path() / ("marlin-path-" + std::to_string(::getpid()));
    fs::create_directories(root / "a");
    fs::create_directories(root / "b" / "wine"); // a folder of that name is no program
    fs::create_directories(root / "c");
    std::ofstream(root / "a" / "wine") << "not executable";
    std::ofstream(root / "c" / "wine") << "#!/bin/sh\n";
    // owner_all replaces the file's permissions, which gives the owner execute rights.
    fs::permissions(root / "c" / "wine", fs::perms::owner_all);
    const std::string path = (root / "a").string() + ":" + (root / "b").string() + "::" + (root / "c").string();
    EXPECT_EQ(FindOnPath("wine", path), (root / "c" / "wine").string());
    // A name found in none of the folders yields an empty string, as does an empty PATH.
    EXPECT_EQ(FindOnPath("wineserver", path), "");
    EXPECT_EQ(FindOnPath("wine", ""), "");
    fs::remove_all(root);
}

} // namespace
