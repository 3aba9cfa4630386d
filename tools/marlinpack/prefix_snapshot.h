// What a Wine prefix holds, for `marlinpack verify`: every file and folder of
// its C: drive and every registry key and value of the machine and the user,
// and the differences between two such snapshots.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace marlinpack {

struct FileState {
    bool folder = false;
    uint64_t size = 0;
    int64_t modified = 0; // nanoseconds since the epoch; folders are compared by presence only
    std::string iniText;  // the contents of a .ini file, compared entry by entry
};

// A registry key's values: name ("" for the default value) to the data as
// Wine's registry files write it ("\"text\"", "dword:0000002a", "hex:...").
using RegistryValues = std::map<std::string, std::string>;

struct PrefixSnapshot {
    std::map<std::string, FileState> files;         // by Windows path: "C:\Program Files\..."
    std::map<std::string, RegistryValues> keys;     // by "HKLM\..." or "HKCU\..."
};

// Adds the keys of a Wine registry file (system.reg, user.reg) to keys, each
// path with root and a backslash in front. Key names and value names lose
// Wine's escapes; value data stay as written (continued lines joined).
void ReadWineRegistry(const std::string& text, const std::string& root,
                      std::map<std::string, RegistryValues>* keys);

// The snapshot of the prefix folder (a WINEPREFIX): drive_c, system.reg
// (HKLM) and user.reg (HKCU). Throws Error when the prefix cannot be read.
PrefixSnapshot TakeSnapshot(const std::string& prefix);

// "C:\a\b.txt" for drive_c/a/b.txt under prefix.
std::string WindowsPathOf(const std::string& relativeToDriveC);

// Registry data as a reader wants it: a string without its quotes and
// escapes, a DWORD as a number, anything else as written.
std::string ShowRegistryData(const std::string& data);

struct FileChange {
    std::string path;
    bool folder = false;
    uint64_t sizeBefore = 0, sizeAfter = 0;
};

struct ValueChange {
    std::string key;
    std::string name;          // "" for the default value
    std::string before, after; // empty when absent
};

struct IniChange {
    std::string file, section, key;
    std::string before, after; // empty when absent
    bool existedBefore = false, existsAfter = false;
};

struct SnapshotDiff {
    std::vector<FileChange> added, removed, changed; // files and folders, in path order
    std::vector<std::string> addedKeys, removedKeys;
    std::vector<ValueChange> addedValues, removedValues, changedValues;
    std::vector<IniChange> iniEntries;               // entries of .ini files that differ

    bool Empty() const;
};

// What changed from before to after. Folders count by presence; files by
// size and time, except .ini files, which count by their entries; registry
// keys by presence and values by their data. The keys Wine itself keeps
// changing (hardware, devices, network cards, its own settings) are left out.
SnapshotDiff CompareSnapshots(const PrefixSnapshot& before, const PrefixSnapshot& after);

// Whether Wine changes the key on its own, whatever program runs.
bool IsVolatileKey(const std::string& key);

} // namespace marlinpack
