// Reads an installer back: the DOS-header fields, the integrity sum, the
// package header, every file group and entry, and the setup script records.
// Used by `marlinpack dump` and by the tests. Never reads outside the bytes
// it is given; what does not fit is reported in `problems`.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace marlinpack {

struct EntryView {
    std::string name;
    std::string path;       // joined from the folder stack like the installer does, '\' separated
    int32_t level = 0;
    uint8_t flags = 0;      // bit 0 file, bit 1 compressed
    bool IsFile() const { return (flags & 1) != 0; }
    bool IsCompressed() const { return (flags & 2) != 0; }
    uint64_t offset = 0;    // of the entry, from the package start
    uint32_t attributes = 0;
    uint64_t creationTime = 0, accessTime = 0, writeTime = 0;
    uint32_t sizeHigh = 0, size = 0;
    uint32_t versionMs = 0, versionLs = 0;
    uint64_t dataOffset = 0; // in the file
    uint32_t dataLength = 0;
};

struct GroupView {
    uint64_t offset = 0;     // from the package start
    uint32_t endOffset = 0;
    uint32_t overwriteMode = 0, comparisonBasis = 0, shared = 0;
    std::string folder;
    std::vector<EntryView> entries;
};

struct RecordView {
    int32_t type = 0;
    std::vector<unsigned char> body;
};

struct InstallerView {
    uint64_t fileSize = 0;
    uint32_t packageOffset = 0, compressedSize = 0, storedSum = 0;
    // Over bytes 40 up to packageEnd: the end of the file, or the start of
    // a signed installer's certificate table (then with the PE checksum and
    // the certificate-table entry counted as zero).
    uint32_t computedSum = 0;
    bool SumMatches() const { return storedSum == computedSum; }
    uint64_t packageEnd = 0;
    bool signedFile = false;                  // a certificate table is named
    uint64_t certificateOffset = 0, certificateSize = 0;
    unsigned certificateEntries = 0;
    std::string executionLevel;               // of the stub's manifest, "" without one
    uint32_t fileDataOffset = 0, scriptOffset = 0, installedSize = 0;
    std::vector<GroupView> groups;
    uint32_t scriptSize = 0;
    std::vector<unsigned char> script; // inflated
    std::vector<RecordView> records;   // up to the end record
    bool scriptEnded = false;          // the -1 record was found
    std::vector<std::string> problems; // what could not be read as expected
};

InstallerView ReadInstaller(const std::vector<unsigned char>& file);

// The file bytes of an entry: inflated when compressed. Empty with a
// problem note when the data lies outside the file or does not inflate.
std::vector<unsigned char> ExtractEntry(const std::vector<unsigned char>& file, const EntryView& entry,
                                        std::string* problem);

// The whole file; throws Error when it cannot be read.
std::vector<unsigned char> ReadWholeFile(const std::string& path);

} // namespace marlinpack
