// The report of `marlinpack verify` (see verify_report.h).
#include "verify_report.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>
#include <sstream>

namespace marlinpack {

namespace {

// The exit codes of an unattended run of our installer.
const unsigned kKnownExitCodes[] = {0, 1602, 1603, 1620, 1622, 1639, 3010};
// The restart-needed code counts as success both in Judge and in RunLine; every other code except
// 0 is a failed run.
constexpr unsigned kRestartNeeded = 3010;

// Only direct subkeys of this key count as uninstall registrations in FindAssociations, and the
// match ignores case.
const char kUninstallKeys[] = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
// An extension key such as ".txt" is looked for directly under each of these roots, for the
// machine and for the user.
const char* const kClassRoots[] = {"HKLM\\Software\\Classes\\", "HKCU\\Software\\Classes\\"};

// Lowers byte by byte, so bytes that tolower leaves alone (with the default C locale, anything but
// A to Z) stay as they are.
std::string Lower(std::string text)
{
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool StartsWithNoCase(const std::string& text, const std::string& prefix)
{
    // The prefix is compared case-insensitively; a text shorter than the prefix never matches.
    return text.size() >= prefix.size() && Lower(text.substr(0, prefix.size())) == Lower(prefix);
}

bool EndsWithNoCase(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() && Lower(text.substr(text.size() - suffix.size())) == Lower(suffix);
}

// The value's data as shown, or "" when the key or value is missing.
std::string ValueOf(const PrefixSnapshot& snapshot, const std::string& key, const std::string& name)
{
    const auto found = snapshot.keys.find(key);
    // A missing key and a missing value both give "", the same as a present value whose data shows
    // as empty.
    if (found == snapshot.keys.end()) return "";
    const auto value = found->second.find(name);
    return value == found->second.end() ? "" : ShowRegistryData(value->second);
}

// The empty name is the key's unnamed default value.
std::string ValueName(const std::string& name) { return name.empty() ? "(default)" : name; }

std::string Bytes(uint64_t size) { return std::to_string(size) + (size == 1 ? " byte" : " bytes"); }

// What the removal left, as problems; the kept shared items are no problem.
void AddLeftovers(const VerifyReport& report, const std::set<std::string>& kept, std::vector<std::string>* problems)
{
    // Added and changed files in the kept set are skipped, but removed files and all registry and
    // INI differences are always reported.
    const SnapshotDiff& left = report.left;
    for (const FileChange& file : left.added) {
        if (kept.count(file.path)) continue;
        problems->push_back("left behind: " + std::string(file.folder ? "folder " : "file ") + file.path +
                            (file.folder ? "" : " (" + Bytes(file.sizeAfter) + ")"));
    }
    // A file present before whose content or size changed by the end is a problem unless it is a
    // kept shared file.
    for (const FileChange& file : left.changed) {
        if (kept.count(file.path)) continue;
        problems->push_back("changed, though it existed before: " + file.path);
    }
    for (const FileChange& file : left.removed)
        problems->push_back("removed, though it existed before: " + std::string(file.folder ? "folder " : "file ") + file.path);
    for (const std::string& key : left.addedKeys) problems->push_back("left behind: registry key " + key);
    for (const std::string& key : left.removedKeys)
        problems->push_back("removed, though it existed before: registry key " + key);
    for (const ValueChange& value : left.addedValues)
        problems->push_back("left behind: registry value " + value.key + " " + ValueName(value.name) + " = " +
                            ShowRegistryData(value.after));
    for (const ValueChange& value : left.changedValues)
        problems->push_back("changed, though it existed before: registry value " + value.key + " " +
                            ValueName(value.name));
    for (const ValueChange& value : left.removedValues)
        problems->push_back("removed, though it existed before: registry value " + value.key + " " +
                            ValueName(value.name));
    for (const IniChange& entry : left.iniEntries)
        problems->push_back(std::string(entry.existedBefore ? "changed, though it existed before" : "left behind") +
                            ": INI entry " + entry.file + " [" + entry.section + "] " + entry.key);
}

void Heading(std::ostream& out, const std::string& title, size_t count)
{
    // An empty section prints no heading, and its item loop prints nothing either.
    if (count) out << "  " << title << " (" << count << "):\n";
}

std::string RunLine(const RunOutcome& run)
{
    // The checks run in this order, so a run that never started is never reported as timed out.
    if (!run.ran) return "not run";
    if (run.timedOut) return "did not end in time";
    std::string line = "exit code " + std::to_string(run.exitCode);
    if (run.exitCode == 0) line += " (done)";
    if (run.exitCode == kRestartNeeded) line += " (done; a restart is needed)";
    return line;
}

// A JSON array of strings.
std::string JsonList(const std::vector<std::string>& items)
{
    std::string text = "[";
    // Each item gets JsonString's escaping; an empty vector gives "[]".
    for (size_t i = 0; i < items.size(); ++i) text += (i ? ", " : "") + JsonString(items[i]);
    return text + "]";
}

void JsonRun(std::ostream& out, const RunOutcome& run)
{
    // The fields are written even for a run that never started, where exitCode is its default.
    out << "{\"ran\": " << (run.ran ? "true" : "false") << ", \"timedOut\": " << (run.timedOut ? "true" : "false")
        << ", \"exitCode\": " << run.exitCode << ", \"commandLine\": " << JsonString(run.commandLine) << "}";
}

void JsonFiles(std::ostream& out, const std::vector<FileChange>& files, bool folders)
{
    out << "[";
    bool first = true;
    for (const FileChange& file : files) {
        // The same vector can be written twice, once with folders true and once false, and each
        // call keeps only its kind.
        if (file.folder != folders) continue;
        out << (first ? "" : ", ") << "{\"path\": " << JsonString(file.path);
        // Only files carry a size, and it is the size after the run.
        if (!folders) out << ", \"size\": " << file.sizeAfter;
        out << "}";
        first = false;
    }
    out << "]";
}

void JsonValues(std::ostream& out, const std::vector<ValueChange>& values)
{
    out << "[";
    for (size_t i = 0; i < values.size(); ++i)
        out << (i ? ", " : "") << "{\"key\": " << JsonString(values[i].key) << ", \"name\": "
            << JsonString(values[i].name) << ", \"data\": " << JsonString(ShowRegistryData(values[i].after)) << "}";
    out << "]";
}

void JsonIni(std::ostream& out, const std::vector<IniChange>& entries)
{
    out << "[";
    for (size_t i = 0; i < entries.size(); ++i)
        out << (i ? ", " : "") << "{\"file\": " << JsonString(entries[i].file) << ", \"section\": "
            << JsonString(entries[i].section) << ", \"key\": " << JsonString(entries[i].key) << ", \"value\": "
            << JsonString(entries[i].after) << ", \"existedBefore\": " << (entries[i].existedBefore ? "true" : "false")
            << "}";
    out << "]";
}

std::vector<std::string> Paths(const std::vector<FileChange>& files)
{
    std::vector<std::string> paths;
    for (const FileChange& file : files) paths.push_back(file.path);
    return paths;
}

} // namespace

void FindAssociations(const SnapshotDiff& installed, const PrefixSnapshot& after, VerifyReport* report)
{
    // One added key can yield both an association (under a class root) and a registration (under
    // the uninstall key), and each is checked separately.
    for (const std::string& key : installed.addedKeys) {
        for (const char* root : kClassRoots) {
            if (!StartsWithNoCase(key, root)) continue;
            const std::string name = key.substr(std::string(root).size());
            // Only direct children named like ".x" count: ".txt" passes, while "." (too short),
            // "txtfile" (no dot) and ".txt\\ShellNew" (a subkey) do not.
            if (name.size() < 2 || name[0] != '.' || name.find('\\') != std::string::npos) continue;
            Association association;
            association.extension = name;
            // The document class is the extension key's default value, and its description and
            // open command are read from the class key under the same root, all from the snapshot
            // after installation.
            association.documentClass = ValueOf(after, key, "");
            const std::string classKey = root + association.documentClass;
            association.description = ValueOf(after, classKey, "");
            association.command = ValueOf(after, classKey + "\\shell\\open\\command", "");
            report->associations.push_back(association);
        }
        if (StartsWithNoCase(key, kUninstallKeys) &&
            key.find('\\', std::string(kUninstallKeys).size()) == std::string::npos) {
            Registration registration;
            registration.key = key;
            registration.displayName = ValueOf(after, key, "DisplayName");
            registration.uninstallString = ValueOf(after, key, "UninstallString");
            report->registrations.push_back(registration);
        }
    }
}

unsigned ExitCodeOf(const std::string& record, int status)
{
    std::istringstream lines(record);
    std::string line;
    long found = -1;
    // Every line is scanned, so the last "Exit code: " line in the record wins.
    while (std::getline(lines, line)) {
        // Records with CRLF line ends would otherwise leave a '\r' before the parse.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // The offset 11 is the length of "Exit code: "; strtol stops at the first non-digit.
        if (line.rfind("Exit code: ", 0) == 0) found = std::strtol(line.c_str() + 11, nullptr, 10);
    }
    if (found >= 0) return static_cast<unsigned>(found);
    // A Unix exit status keeps only the low 8 bits, so the known codes are matched that way: 1603
    // is 6 times 256 plus 67, so status 67 gives 1603, and 3010 shows as 194; the first matching
    // code in the table wins.
    for (unsigned code : kKnownExitCodes)
        if (static_cast<int>(code & 0xFF) == status) return code;
    // A negative status means no normal exit and becomes 0xFFFFFFFF; any other unmatched status,
    // such as 5, is returned as it is.
    return status < 0 ? 0xFFFFFFFFu : static_cast<unsigned>(status);
}

void Judge(VerifyReport* report)
{
    std::vector<std::string>& problems = report->problems;
    // Both outputs are rebuilt from scratch, so Judge can be called again on the same report.
    problems.clear();
    report->keptShared.clear();
    const RunOutcome& install = report->install;
    // Only the first failing install check is recorded, so a missing uninstall registration is
    // reported only when the installation itself ended with 0 or 3010.
    if (!install.ran) problems.push_back("the installer could not be started");
    else if (install.timedOut) problems.push_back("the installation did not end in time (a window waiting for an answer?)");
    else if (install.exitCode != 0 && install.exitCode != kRestartNeeded)
        problems.push_back("the installation ended with exit code " + std::to_string(install.exitCode));
    else if (report->registrations.empty())
        problems.push_back("the installation registers no uninstaller, so nothing can remove it");
    const RunOutcome& removal = report->removal;
    // The removal is judged only after a clean installation, and a failed installation gets no
    // removal message.
    if (!problems.empty()) {
        // What a failed installation left, after its rollback, is reported below.
    } else if (!removal.ran) {
        problems.push_back("the uninstaller could not be started");
    } else if (removal.timedOut) {
        problems.push_back("the removal did not end in time");
    } else if (removal.exitCode != 0 && removal.exitCode != kRestartNeeded) {
        problems.push_back("the removal ended with exit code " + std::to_string(removal.exitCode));
    }

    // Shared files may stay (their question's safe answer keeps them), and
    // so may the folders that hold nothing else.
    std::set<std::string> kept;
    std::set<std::string> shared;
    // Shared paths are compared lowercased, so a case difference between the record and the prefix
    // path still matches.
    for (const std::string& path : report->sharedFiles) shared.insert(Lower(path));
    for (const FileChange& file : report->left.added)
        if (!file.folder && shared.count(Lower(file.path))) kept.insert(file.path);
    // Changed entries are kept by path alone, with no folder check.
    for (const FileChange& file : report->left.changed)
        if (shared.count(Lower(file.path))) kept.insert(file.path);
    std::vector<FileChange> folders;
    for (const FileChange& file : report->left.added)
        if (file.folder) folders.push_back(file);
    // Deepest first, so that a folder holding a kept folder is seen after it.
    std::sort(folders.begin(), folders.end(),
              [](const FileChange& a, const FileChange& b) { return a.path.size() > b.path.size(); });
    for (const FileChange& folder : folders) {
        // The trailing backslash stops "C:\\App" from matching the entries of a sibling
        // "C:\\AppData".
        const std::string inside = folder.path + "\\";
        bool onlyKept = false;
        bool other = false;
        // Only added entries are looked at, with a case-sensitive prefix, and the match covers any
        // depth below the folder.
        for (const FileChange& file : report->left.added) {
            if (file.path.compare(0, inside.size(), inside) != 0) continue;
            if (kept.count(file.path)) onlyKept = true;
            else other = true;
        }
        // A folder is kept only when something under it is kept and nothing else is: with
        // "C:\\App\\Shared\\x.dll" kept, "C:\\App\\Shared" is kept first, then "C:\\App" sees only
        // kept entries; an empty added folder is not kept.
        if (onlyKept && !other) kept.insert(folder.path);
    }
    // The set makes keptShared sorted and free of duplicates.
    report->keptShared.assign(kept.begin(), kept.end());
    // Problems from the runs come first and leftovers follow, all in one list.
    AddLeftovers(*report, kept, &problems);
}

void WriteTextReport(const VerifyReport& report, std::ostream& out)
{
    const SnapshotDiff& installed = report.installed;
    out << "Installer: " << report.installer << "\n\n";
    out << "Installation (" << report.install.commandLine << "): " << RunLine(report.install) << "\n";
    size_t files = 0, folders = 0, shortcuts = 0;
    // Shortcuts are the non-folder entries ending in ".lnk" in any case, and they are counted
    // apart from ordinary files.
    for (const FileChange& file : installed.added) {
        if (file.folder) ++folders;
        else if (EndsWithNoCase(file.path, ".lnk")) ++shortcuts;
        else ++files;
    }
    Heading(out, "folders added", folders);
    for (const FileChange& file : installed.added)
        if (file.folder) out << "    " << file.path << "\n";
    Heading(out, "files added", files);
    for (const FileChange& file : installed.added)
        if (!file.folder && !EndsWithNoCase(file.path, ".lnk"))
            out << "    " << file.path << "  " << Bytes(file.sizeAfter) << "\n";
    Heading(out, "shortcuts added", shortcuts);
    for (const FileChange& file : installed.added)
        if (!file.folder && EndsWithNoCase(file.path, ".lnk")) out << "    " << file.path << "\n";
    Heading(out, "files changed that existed before", installed.changed.size());
    for (const FileChange& file : installed.changed)
        out << "    " << file.path << "  " << Bytes(file.sizeBefore) << " -> " << Bytes(file.sizeAfter) << "\n";
    Heading(out, "files removed that existed before", installed.removed.size());
    for (const FileChange& file : installed.removed) out << "    " << file.path << "\n";
    Heading(out, "registry keys added", installed.addedKeys.size());
    for (const std::string& key : installed.addedKeys) out << "    " << key << "\n";
    Heading(out, "registry values added", installed.addedValues.size());
    for (const ValueChange& value : installed.addedValues)
        out << "    " << value.key << "  " << ValueName(value.name) << " = " << ShowRegistryData(value.after) << "\n";
    Heading(out, "registry values changed", installed.changedValues.size());
    for (const ValueChange& value : installed.changedValues)
        out << "    " << value.key << "  " << ValueName(value.name) << " = " << ShowRegistryData(value.after)
            << " (was " << ShowRegistryData(value.before) << ")\n";
    // Removed keys and removed values share one heading, with a count that adds both.
    Heading(out, "registry keys and values removed", installed.removedKeys.size() + installed.removedValues.size());
    for (const std::string& key : installed.removedKeys) out << "    " << key << "\n";
    for (const ValueChange& value : installed.removedValues) out << "    " << value.key << "  " << ValueName(value.name) << "\n";
    Heading(out, "INI entries", installed.iniEntries.size());
    for (const IniChange& entry : installed.iniEntries)
        out << "    " << entry.file << "  [" << entry.section << "] " << entry.key << "=" << entry.after
            << (entry.existedBefore ? " (was " + entry.before + ")" : "") << "\n";
    Heading(out, "associations", report.associations.size());
    for (const Association& association : report.associations)
        out << "    " << association.extension << " -> " << association.documentClass
            << (association.description.empty() ? "" : " (" + association.description + ")")
            << (association.command.empty() ? "" : ", opened with " + association.command) << "\n";
    Heading(out, "uninstall registration", report.registrations.size());
    for (const Registration& registration : report.registrations)
        out << "    " << registration.key << "\n      DisplayName = " << registration.displayName
            << "\n      UninstallString = " << registration.uninstallString << "\n";
    Heading(out, "shared files counted", report.sharedFiles.size());
    for (const std::string& path : report.sharedFiles) out << "    " << path << "\n";
    if (report.restartSimulated) out << "  (a restart of the prefix was simulated)\n";

    // An empty removal command line, meaning no removal was attempted, shows as "none".
    out << "\nRemoval (" << (report.removal.commandLine.empty() ? "none" : report.removal.commandLine)
        << "): " << RunLine(report.removal) << "\n";
    Heading(out, "shared files kept, as their question's safe answer says", report.keptShared.size());
    for (const std::string& path : report.keptShared) out << "    " << path << "\n";
    // This line also needs the installation checks to have passed, since any problem suppresses
    // it.
    if (report.removal.ran && report.problems.empty()) out << "  nothing left behind, nothing changed\n";

    // Passing means that the problems list is empty, so the report's verdict depends on Judge
    // having run first.
    if (report.Passed()) {
        out << "\nPASSED: the installation succeeded and the removal left the prefix as it was.\n";
        return;
    }
    out << "\nFAILED:\n";
    for (const std::string& problem : report.problems) out << "  " << problem << "\n";
}

void WriteJsonReport(const VerifyReport& report, std::ostream& out)
{
    const SnapshotDiff& installed = report.installed;
    out << "{\n  \"installer\": " << JsonString(report.installer) << ",\n  \"passed\": "
        << (report.Passed() ? "true" : "false") << ",\n  \"problems\": " << JsonList(report.problems)
        << ",\n  \"installation\": {\n    \"run\": ";
    JsonRun(out, report.install);
    out << ",\n    \"folders\": ";
    JsonFiles(out, installed.added, true);
    std::vector<FileChange> files, shortcuts;
    for (const FileChange& file : installed.added)
        if (!file.folder) (EndsWithNoCase(file.path, ".lnk") ? shortcuts : files).push_back(file);
    out << ",\n    \"files\": ";
    JsonFiles(out, files, false);
    out << ",\n    \"shortcuts\": ";
    JsonFiles(out, shortcuts, false);
    out << ",\n    \"changedFiles\": ";
    // Passing false drops changed folders, so only changed files are listed with their new sizes.
    JsonFiles(out, installed.changed, false);
    // Removed files are listed only by path.
    out << ",\n    \"removedFiles\": " << JsonList(Paths(installed.removed));
    out << ",\n    \"registryKeys\": " << JsonList(installed.addedKeys);
    out << ",\n    \"registryValues\": ";
    JsonValues(out, installed.addedValues);
    out << ",\n    \"changedRegistryValues\": ";
    JsonValues(out, installed.changedValues);
    out << ",\n    \"iniEntries\": ";
    JsonIni(out, installed.iniEntries);
    out << ",\n    \"associations\": [";
    for (size_t i = 0; i < report.associations.size(); ++i) {
        const Association& a = report.associations[i];
        out << (i ? ", " : "") << "{\"extension\": " << JsonString(a.extension) << ", \"class\": "
            << JsonString(a.documentClass) << ", \"description\": " << JsonString(a.description)
            << ", \"command\": " << JsonString(a.command) << "}";
    }
    out << "],\n    \"uninstallRegistration\": [";
    for (size_t i = 0; i < report.registrations.size(); ++i) {
        const Registration& r = report.registrations[i];
        out << (i ? ", " : "") << "{\"key\": " << JsonString(r.key) << ", \"displayName\": "
            << JsonString(r.displayName) << ", \"uninstallString\": " << JsonString(r.uninstallString) << "}";
    }
    out << "],\n    \"sharedFiles\": " << JsonList(report.sharedFiles) << ",\n    \"restartSimulated\": "
        << (report.restartSimulated ? "true" : "false") << "\n  },\n  \"removal\": {\n    \"run\": ";
    JsonRun(out, report.removal);
    // The removal section carries only the run and the kept shared items; the leftovers appear
    // only as entries in the problems list.
    out << ",\n    \"keptShared\": " << JsonList(report.keptShared) << "\n  }\n}\n";
}

std::string JsonString(const std::string& text)
{
    std::string out = "\"";
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Only the quote and the backslash get a backslash escape; other printable ASCII passes
        // unchanged.
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x80) {
            // Whole UTF-8 sequences pass; any other byte is taken as Latin-1.
            size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
            // Lead bytes from 0xF5 up, and sequences cut short by the end of the text, fall back
            // to escaping.
            if (c >= 0xF5 || i + length > text.size()) length = 0;
            for (size_t k = 1; k < length; ++k)
                if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) length = 0;
            if (length) {
                out.append(text, i, length);
                i += length - 1;
                continue;
            }
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

} // namespace marlinpack
