// Conversion of the project's UTF-8 text into the Windows ANSI code page
// that the installer reads and shows.
#pragma once

#include <string>

namespace marlinpack {

// True for the code pages marlinpack can write: 874, 932, 936, 949, 950
// and 1250 to 1258.
bool IsSupportedCodePage(unsigned codePage);

// Converts UTF-8 text to the code page. Throws std::invalid_argument with a
// readable reason when the text is not UTF-8 or holds a character the code
// page cannot represent.
std::string ToCodePage(const std::string& utf8, unsigned codePage);

// ANSI text of a code page as UTF-8, for display; bytes that do not convert
// are shown as \xNN.
std::string FromCodePage(const std::string& ansi, unsigned codePage);

// True when bytes form valid UTF-8.
bool IsValidUtf8(const std::string& bytes);

} // namespace marlinpack
