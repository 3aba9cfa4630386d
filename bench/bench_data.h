// Data for the benchmarks' generated payloads: text-like content that
// compresses roughly like source code and documents, and random content
// that does not compress at all. Both follow the generator alone, so a seed
// gives the same payload on every run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

namespace benchdata {

// Words drawn from a small vocabulary with a skewed distribution.
inline std::string TextLike(std::mt19937& random, size_t size)
{
    static const char* const kWords[] = {
        "the", "installer", "file", "folder", "registry", "value", "program", "setup", "Windows", "return",
        "const", "int", "if", "for", "while", "struct", "char", "unsigned", "void", "static", "include",
        "package", "script", "record", "shortcut", "compress", "version", "language", "text", "error",
    };
    std::geometric_distribution<int> pick(0.15);
    std::string text;
    text.reserve(size + 16);
    while (text.size() < size) {
        text += kWords[pick(random) % 30];
        text += (random() % 9 == 0) ? '\n' : ' ';
    }
    text.resize(size);
    return text;
}

inline std::string RandomBytes(std::mt19937& random, size_t size)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i + 4 <= size; i += 4) {
        const uint32_t value = random();
        std::memcpy(&bytes[i], &value, 4);
    }
    return bytes;
}

} // namespace benchdata
