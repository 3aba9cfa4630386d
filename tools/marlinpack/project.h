// The project as marlinpack builds it: every value already checked and
// converted to what the installer reads (ANSI texts, record numbers, comma
// lines). project_loader.cpp fills it from the TOML file; script_writer.cpp
// and package_writer.cpp turn it into bytes.
#pragma once

#include "error.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace marlinpack {

constexpr int kWizardPages = 12;     // page selection covers pages 0..11
constexpr int kPageGroups = 13;      // text groups 0..12 (12: the uninstaller)
constexpr int kMaxLanguageId = 97;   // primary language ids 1..97
// zlib's own default: level 9 makes packages about 1 % smaller at several
// times the packing time.
constexpr int kDefaultCompressionLevel = 6;
constexpr int kMessageGroup = 0x60, kErrorGroup = 0x70, kButtonGroup = 0x80;

// Product record flag bits.
enum : unsigned {
    FLAG_COMPACT_DIALOGS = 0x01, FLAG_GROUP_CHOICE = 0x02, FLAG_DESKTOP_CHOICE = 0x04,
    FLAG_QUICK_LAUNCH_CHOICE = 0x08, FLAG_RESTART = 0x10, FLAG_REGISTER_UNINSTALL = 0x20,
};

struct Variable {
    std::string name;  // with its percent signs, ANSI
    std::string value; // ANSI
};

// One localized string record.
struct TextRecord {
    uint16_t language;
    uint8_t group;   // page 0..12, or kMessageGroup, kErrorGroup, kButtonGroup
    uint8_t index;
    std::string text; // ANSI in the language's code page
};

// One entry of a file group, in the order it is written. Folders come before
// what lies in them.
struct FileItem {
    bool isFolder = false;
    std::string name;        // ANSI, a single path component
    int32_t level = 0;       // depth in the group's folder stack; 0 = the base folder
    std::string sourcePath;  // files only: where the bytes come from
    Location origin;         // the project line that brought the item in
    uint32_t attributes = 0; // Win32 attribute bits
    uint64_t creationTime = 0, accessTime = 0, writeTime = 0; // FILETIME values
    uint64_t size = 0;
    uint32_t versionMs = 0, versionLs = 0;
};

struct FileGroup {
    std::string folder;      // ANSI base folder with variables and folder names
    uint32_t overwriteMode = 0; // 0 always .. 4 never
    uint32_t comparisonBasis = 0; // 0 time, 1 version, 2 version and time
    bool shared = false;
    int compressionLevel = kDefaultCompressionLevel; // 0 stores every file
    std::vector<FileItem> items;
};

struct Project {
    std::string path;      // the project file as given
    std::string directory; // its folder: first place relative paths are looked up

    // Product record.
    std::string productName, productTitle;
    std::string previousFolder; // comma line root,key,value or empty
    std::string launchProgram, readmeFile;
    unsigned flags = 0;
    // The manifest's requestedExecutionLevel: requireAdministrator,
    // highestAvailable or asInvoker.
    std::string executionLevel = "requireAdministrator";

    unsigned codePage = 1252;
    int compressionLevel = kDefaultCompressionLevel;

    std::array<bool, kWizardPages> pages{};
    bool hasLicence = false, hasReadme = false;
    std::string licenceText, readmeText; // ANSI

    std::vector<uint16_t> languages; // in the order offered
    bool autoSelectLanguage = false;
    std::vector<TextRecord> texts;   // in the order written

    bool hasAccent = false;
    uint32_t accentColor = 0;        // COLORREF 0x00BBGGRR
    bool hasBackground = false;
    uint32_t backgroundTop = 0, backgroundBottom = 0; // 0x00RRGGBB as the record holds them
    std::vector<std::string> backgroundCaptions;       // comma lines, text quoted

    std::vector<Variable> variables; // in the order written
    std::vector<std::string> shortcuts, registryValues, iniEntries, associations;
    std::vector<std::string> programRuns, componentCalls; // comma lines with the stage field
    std::vector<FileGroup> fileGroups;

    // Notes that do not stop the build (a language without built-in texts...).
    std::vector<std::string> warnings;
};

} // namespace marlinpack
