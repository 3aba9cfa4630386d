// The overwrite decision for a packaged file whose target already exists.
// Portable: the caller reads the existing file's time and version.
#pragma once

// Overwrite modes of a file group.
enum : unsigned {
    OVERWRITE_ALWAYS = 0,
    OVERWRITE_IF_NEWER = 1,
    OVERWRITE_IF_NEWER_OR_SAME = 2,
    OVERWRITE_IF_OLDER = 3,
    OVERWRITE_NEVER = 4,
};

// Comparison bases of a file group.
enum : unsigned {
    COMPARE_TIME = 0,
    COMPARE_VERSION = 1,
    COMPARE_VERSION_AND_TIME = 2,
};

// A file's last-write time (FILETIME as one 64-bit count) and fixed version.
struct FileStamp {
    unsigned long long writeTime;
    unsigned versionHigh; // major in the high word, minor in the low word
    unsigned versionLow;  // build, revision
    bool hasVersion;      // only the existing file's flag is read
};

// Whether the packaged file (stored) replaces the existing one. Mode 0
// always replaces and mode 4 never does. Modes 1 to 3 pass a time test and
// a version test as their names say; the basis picks the tests: 0 the time,
// 1 the version (an existing file without a version is always replaced),
// 2 both (the time alone without a version), any other basis always
// replaces. A mode above 4 has no test that can pass, so only the basis
// rules that replace regardless of the tests replace.
bool ShouldReplaceExisting(unsigned mode, unsigned basis, const FileStamp& stored,
                           const FileStamp& existing);
