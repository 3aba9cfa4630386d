// Serialises a project into the inflated setup script: typed records in the
// order the installer depends on (variables, product, page selection,
// languages, localized strings, then the rest), ended by the type -1.
#pragma once

#include "project.h"

#include <cstdint>
#include <vector>

namespace marlinpack {

enum RecordType : int32_t {
    RECORD_END = -1,
    RECORD_VARIABLE = 1, RECORD_PAGES = 2, RECORD_LICENCE = 3, RECORD_README = 4,
    RECORD_TEXT = 5, RECORD_LANGUAGES = 6, RECORD_BACKGROUND = 7, RECORD_ACCENT = 8,
    RECORD_PRODUCT = 9, RECORD_SHORTCUT = 10, RECORD_REGISTRY = 11, RECORD_INI = 12,
    RECORD_RUN = 13, RECORD_CALL = 14, RECORD_ASSOCIATION = 15, RECORD_CAPTION = 16,
};

std::vector<unsigned char> WriteScript(const Project& project);

// Little-endian appenders shared by the writers.
void AppendU8(std::vector<unsigned char>& out, uint32_t value);
void AppendU16(std::vector<unsigned char>& out, uint32_t value);
void AppendU32(std::vector<unsigned char>& out, uint32_t value);
void AppendU64(std::vector<unsigned char>& out, uint64_t value);
// The text and its terminating NUL.
void AppendText(std::vector<unsigned char>& out, const std::string& text);

} // namespace marlinpack
