// `marlinpack dump`: an installer in readable form.
#pragma once

#include "package_reader.h"

#include <ostream>
#include <string>

namespace marlinpack {

// Prints everything ReadInstaller finds. Returns true when the installer is
// sound: the sum matches and nothing was out of place.
bool DumpInstaller(const std::vector<unsigned char>& file, std::ostream& out);

// One script record as a line of text (without the record number).
std::string DescribeRecord(const RecordView& record);

// "2024-05-01 12:30:00 UTC" for a FILETIME, "0" for 0.
std::string FormatFileTime(uint64_t fileTime);

} // namespace marlinpack
