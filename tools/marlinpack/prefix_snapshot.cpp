// Snapshots of a Wine prefix and their differences (see prefix_snapshot.h).
#include "prefix_snapshot.h"

#include "error.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <tuple>

namespace fs = std::filesystem;

namespace marlinpack {

namespace {

// Keys that Wine rewrites on its own whenever a program starts.
const char* const kVolatileKeys[] = {
    "HKLM\\Hardware",
    "HKLM\\System\\CurrentControlSet\\Control\\Class",
    "HKLM\\System\\CurrentControlSet\\Control\\DeviceClasses",
    "HKLM\\System\\CurrentControlSet\\Enum",
    "HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\NetworkCards",
    "HKLM\\Software\\Wine",
    "HKCU\\Software\\Wine",
};

// Lower-cases per byte; the unsigned char cast keeps bytes above 127 valid for tolower.
std::string Lower(std::string text)
{
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Trim(const std::string& text)
{
    // Strips spaces, tabs and carriage returns; an all-blank text gives "".
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return "";
    const size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// Reads a Wine-escaped text from at up to the first unescaped stop character
// (or the end); at is left on the stop character.
std::string Unescape(const std::string& text, size_t* at, char stop)
{
    std::string out;
    size_t i = *at;
    // An escaped stop character is taken by the escape branch, so only an unescaped one ends the
    // read.
    while (i < text.size() && text[i] != stop) {
        char c = text[i++];
        // A lone backslash at the end is kept as written.
        if (c == '\\' && i < text.size()) {
            const char next = text[i++];
            switch (next) {
            case 'n': c = '\n'; break;
            case 'r': c = '\r'; break;
            case 't': c = '\t'; break;
            case '0': c = '\0'; break;
            case 'x': {
                // \xNNNN: a UTF-16 unit; the ones Latin-1 has stay one byte.
                unsigned value = 0;
                // Takes as many hex digits as follow: "\x41" gives 'A', "\x263a" gives '?'.
                while (i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i]))) {
                    const char digit = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i++])));
                    value = value * 16 + static_cast<unsigned>(digit <= '9' ? digit - '0' : digit - 'a' + 10);
                }
                c = value < 0x100 ? static_cast<char>(value) : '?';
                break;
            }
            default: c = next; break;
            }
        }
        out += c;
    }
    *at = i;
    return out;
}

bool StartsWithNoCase(const std::string& text, const std::string& prefix)
{
    // Compares only the first prefix.size() bytes, ignoring case.
    return text.size() >= prefix.size() && Lower(text.substr(0, prefix.size())) == Lower(prefix);
}

using IniEntries = std::map<std::pair<std::string, std::string>, std::tuple<std::string, std::string, std::string>>;

// (section, key) in lower case to (section, key, value) as written.
IniEntries ReadIni(const std::string& text)
{
    IniEntries entries;
    std::istringstream lines(text);
    std::string line, section;
    while (std::getline(lines, line)) {
        line = Trim(line);
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            const size_t end = line.find(']');
            // With no ']' the rest of the line becomes the section name.
            section = Trim(line.substr(1, end == std::string::npos ? std::string::npos : end - 1));
            continue;
        }
        const size_t equals = line.find('=');
        // Lines without '=' are skipped.
        if (equals == std::string::npos) continue;
        const std::string key = Trim(line.substr(0, equals));
        // A later duplicate, compared without case, replaces the earlier one; entries before any
        // section header get section "".
        entries[{Lower(section), Lower(key)}] = {section, key, Trim(line.substr(equals + 1))};
    }
    return entries;
}

// The name must be longer than ".ini" alone.
bool IsIniFile(const std::string& path) { return path.size() > 4 && Lower(path.substr(path.size() - 4)) == ".ini"; }

std::string ReadText(const fs::path& path)
{
    // A file that cannot be opened yields an empty text, not an error.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The entries of an INI file that differ; none when both sides hold the same.
void CompareIni(const std::string& file, const FileState* before, const FileState* after,
                std::vector<IniChange>* changes)
{
    // A missing side counts as having no entries, so every entry of an added or removed file is
    // reported.
    const IniEntries old = before ? ReadIni(before->iniText) : IniEntries();
    const IniEntries now = after ? ReadIni(after->iniText) : IniEntries();
    // The union of names from both sides, in sorted order.
    std::set<std::pair<std::string, std::string>> names;
    for (const auto& entry : old) names.insert(entry.first);
    for (const auto& entry : now) names.insert(entry.first);
    for (const auto& name : names) {
        const auto was = old.find(name);
        const auto is = now.find(name);
        // Only values are compared, so a change in the case of the section or key alone is not
        // reported.
        if (was != old.end() && is != now.end() && std::get<2>(was->second) == std::get<2>(is->second))
            continue;
        // The names are shown as written on the after side when it has the entry.
        const auto& shown = is != now.end() ? is->second : was->second;
        IniChange change;
        change.file = file;
        change.section = std::get<0>(shown);
        change.key = std::get<1>(shown);
        change.existedBefore = was != old.end();
        change.existsAfter = is != now.end();
        if (change.existedBefore) change.before = std::get<2>(was->second);
        if (change.existsAfter) change.after = std::get<2>(is->second);
        changes->push_back(change);
    }
}

} // namespace

void ReadWineRegistry(const std::string& text, const std::string& root,
                      std::map<std::string, RegistryValues>* keys)
{
    std::istringstream lines(text);
    std::string line;
    RegistryValues* current = nullptr;
    while (std::getline(lines, line)) {
        // Drops the carriage return of CRLF files.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line[0] == '[') {
            // "[Software\\Classes\\.hello] 1797138465": the key, then its time.
            const size_t end = line.rfind(']');
            if (end == std::string::npos) {
                // A malformed header drops the following values until the next good header.
                current = nullptr;
                continue;
            }
            // Skips the opening '['.
            size_t at = 1;
            const std::string body = line.substr(0, end);
            const std::string path = root + "\\" + Unescape(body, &at, '\0');
            // Wine writes a key without values only when nothing lies below
            // it: the keys above one that is written exist too.
            for (size_t cut = path.find('\\', root.size() + 1); cut != std::string::npos;
                 cut = path.find('\\', cut + 1))
                keys->emplace(path.substr(0, cut), RegistryValues());
            // Creates the key or reuses it when a parent entry was added earlier.
            current = &(*keys)[path];
            continue;
        }
        // Value lines start with '"' for a named value or '@' for the default one.
        if (!current || (line[0] != '"' && line[0] != '@')) continue;
        // Data longer than a line goes on after a backslash at the end.
        std::string next;
        // The line is known to be non-empty here; leading blanks of each continuation are trimmed
        // away.
        while (line.back() == '\\' && std::getline(lines, next)) {
            line.pop_back();
            line += Trim(next);
        }
        std::string name;
        size_t at = 0;
        if (line[0] == '"') {
            at = 1;
            name = Unescape(line, &at, '"');
            // Steps over the closing quote of the name.
            ++at;
        } else {
            // '@' is the default value, so its name stays "".
            at = 1;
        }
        if (at >= line.size() || line[at] != '=') continue;
        (*current)[name] = line.substr(at + 1);
    }
}

PrefixSnapshot TakeSnapshot(const std::string& prefix)
{
    PrefixSnapshot snapshot;
    const fs::path drive = fs::path(prefix) / "drive_c";
    std::error_code error;
    // The error_code forms are used so that failures become an Error with a message.
    fs::recursive_directory_iterator walk(drive, fs::directory_options::none, error);
    if (error) throw Error("cannot read the Wine prefix's drive " + drive.string() + ": " + error.message());
    for (const fs::recursive_directory_iterator end; walk != end; walk.increment(error)) {
        if (error) throw Error("cannot read the Wine prefix's drive: " + error.message());
        const fs::directory_entry& entry = *walk;
        const std::string relative = fs::relative(entry.path(), drive).generic_string();
        FileState state;
        // symlink_status does not follow links; a link is neither folder nor regular file, so it
        // is recorded with size 0.
        const fs::file_status status = entry.symlink_status();
        state.folder = fs::is_directory(status);
        if (fs::is_regular_file(status)) {
            state.size = entry.file_size(error);
            const auto time = entry.last_write_time(error);
            // Nanoseconds since the file clock's epoch, used only for equality.
            state.modified = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
            if (IsIniFile(relative)) state.iniText = ReadText(entry.path());
        }
        // Keyed by Windows path, which is how every diff reports it.
        snapshot.files[WindowsPathOf(relative)] = state;
    }
    const std::pair<const char*, const char*> hives[] = {{"system.reg", "HKLM"}, {"user.reg", "HKCU"}};
    for (const auto& hive : hives) {
        const fs::path path = fs::path(prefix) / hive.first;
        // A missing hive is an error rather than an empty registry.
        if (!fs::exists(path)) throw Error("the Wine prefix has no " + std::string(hive.first));
        ReadWineRegistry(ReadText(path), hive.second, &snapshot.keys);
    }
    return snapshot;
}

std::string WindowsPathOf(const std::string& relativeToDriveC)
{
    // "a/b.txt" gives "C:\a\b.txt".
    std::string path = "C:\\" + relativeToDriveC;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

// "\"hi\"" gives hi, str(2):"x" gives x, and "dword:0000002a" gives "42".
std::string ShowRegistryData(const std::string& data)
{
    if (!data.empty() && data[0] == '"') {
        size_t at = 1;
        return Unescape(data, &at, '"');
    }
    if (StartsWithNoCase(data, "str(2):\"")) {
        size_t at = 8;
        return Unescape(data, &at, '"');
    }
    // The DWORD digits are read as hexadecimal.
    if (StartsWithNoCase(data, "dword:")) return std::to_string(std::stoul(data.substr(6), nullptr, 16));
    return data;
}

bool SnapshotDiff::Empty() const
{
    return added.empty() && removed.empty() && changed.empty() && addedKeys.empty() && removedKeys.empty() &&
           addedValues.empty() && removedValues.empty() && changedValues.empty() && iniEntries.empty();
}

bool IsVolatileKey(const std::string& key)
{
    for (const char* prefix : kVolatileKeys) {
        const std::string start = prefix;
        // The boundary test matches "HKLM\Software\Wine\X" but not "HKLM\Software\WineHQ".
        if (StartsWithNoCase(key, start) && (key.size() == start.size() || key[start.size()] == '\\'))
            return true;
    }
    return false;
}

SnapshotDiff CompareSnapshots(const PrefixSnapshot& before, const PrefixSnapshot& after)
{
    SnapshotDiff diff;
    // The maps are ordered, so each list comes out in path order.
    for (const auto& [path, was] : before.files) {
        const auto is = after.files.find(path);
        if (is == after.files.end()) {
            diff.removed.push_back({path, was.folder, was.size, 0});
            if (IsIniFile(path)) CompareIni(path, &was, nullptr, &diff.iniEntries);
        } else if (was.folder != is->second.folder) {
            diff.changed.push_back({path, is->second.folder, was.size, is->second.size});
        } else if (!was.folder && IsIniFile(path)) {
            // An .ini file counts as changed only when an entry differs; its size and time are
            // ignored.
            const size_t count = diff.iniEntries.size();
            CompareIni(path, &was, &is->second, &diff.iniEntries);
            if (diff.iniEntries.size() != count) diff.changed.push_back({path, false, was.size, is->second.size});
        } else if (!was.folder && (was.size != is->second.size || was.modified != is->second.modified)) {
            diff.changed.push_back({path, false, was.size, is->second.size});
        }
    }
    // Only paths absent before are added here, since the first loop covered the rest.
    for (const auto& [path, is] : after.files) {
        if (before.files.count(path)) continue;
        diff.added.push_back({path, is.folder, 0, is.size});
        if (IsIniFile(path)) CompareIni(path, nullptr, &is, &diff.iniEntries);
    }

    // Stands in for the absent side, so every value of an added key counts as added and every
    // value of a removed one as removed.
    const RegistryValues none;
    std::set<std::string> keys;
    for (const auto& key : before.keys) keys.insert(key.first);
    for (const auto& key : after.keys) keys.insert(key.first);
    for (const std::string& key : keys) {
        if (IsVolatileKey(key)) continue;
        const auto was = before.keys.find(key);
        const auto is = after.keys.find(key);
        const bool existed = was != before.keys.end();
        const bool exists = is != after.keys.end();
        if (!existed) diff.addedKeys.push_back(key);
        if (!exists) diff.removedKeys.push_back(key);
        const RegistryValues& old = existed ? was->second : none;
        const RegistryValues& now = exists ? is->second : none;
        for (const auto& [name, data] : old) {
            const auto found = now.find(name);
            if (found == now.end()) diff.removedValues.push_back({key, name, data, ""});
            else if (found->second != data) diff.changedValues.push_back({key, name, data, found->second});
        }
        for (const auto& [name, data] : now)
            if (!old.count(name)) diff.addedValues.push_back({key, name, "", data});
    }
    return diff;
}

} // namespace marlinpack
