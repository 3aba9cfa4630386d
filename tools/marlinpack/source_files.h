// Turns the sources of a file group (files, folders, glob patterns) into the
// group's entries: folders before their contents, in a fixed order, each file
// with its attributes, times and size from the file system.
#pragma once

#include "project.h"

#include <cstdint>
#include <string>
#include <vector>

namespace marlinpack {

// Win32 attribute bits.
enum : uint32_t {
    ATTRIBUTE_READONLY = 0x01, ATTRIBUTE_HIDDEN = 0x02, ATTRIBUTE_SYSTEM = 0x04,
    ATTRIBUTE_ARCHIVE = 0x20, ATTRIBUTE_NORMAL = 0x80,
};

struct SourceSpec {
    std::string pattern;       // a file, a folder or a glob pattern ('*', '?', '[...]', '**')
    std::string rename;        // install name for a single file or folder; empty: its own name
    bool hasAttributes = false;
    uint32_t attributes = 0;   // used for every file of the source when hasAttributes
    Location where;            // the project text that named the source
};

// Looks each source up (absolute, or relative to each base folder in turn,
// the first that has it wins), walks folders recursively and appends the
// entries to group.items. Names are converted to the code page. Exclusion
// patterns are matched against each entry's name and its path within the
// group ('/'-separated). Throws Error at the source's location when a source
// is missing, matches nothing, or gives a name Windows cannot hold or a name
// used twice in one folder.
void CollectSources(const std::vector<SourceSpec>& sources, const std::vector<std::string>& bases,
                    const std::vector<std::string>& excludes, unsigned codePage, FileGroup& group);

// FILETIME (100 ns since 1601-01-01 UTC) of a Unix time; 0 before 1601.
uint64_t ToFileTime(int64_t seconds, uint32_t nanoseconds);

// Why a single path component cannot be a Windows file name, or empty when it can.
std::string CheckWindowsName(const std::string& name);

} // namespace marlinpack
