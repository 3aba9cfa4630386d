// The file version of a Windows executable or DLL, read from the fixed part
// of its version resource (the record that begins with 0xFEEF04BD).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace marlinpack {

struct FileVersion {
    uint32_t mostSignificant = 0;  // major << 16 | minor
    uint32_t leastSignificant = 0; // build << 16 | revision
    bool present = false;
};

// Reads the version of a PE image held in memory. Anything that is not a
// well-formed PE file with a version resource gives a version that is not
// present (both halves 0); no byte outside image is read.
FileVersion ReadPeVersion(const unsigned char* image, size_t size);
inline FileVersion ReadPeVersion(const std::vector<unsigned char>& image)
{
    return ReadPeVersion(image.data(), image.size());
}

// True for file names whose version marlinpack looks up: .exe, .dll, .ocx,
// .cpl, .scr, .sys, .drv and .ax, in any case.
bool HasVersionedExtension(const std::string& fileName);

// "1.2.3.4", or "none" when the version is not present.
std::string FormatVersion(const FileVersion& version);

} // namespace marlinpack
