// Registry value data and key fields of the setup script's entries.
#include "engine/registry_data.h"

#include "support/runtime.h"
#include "support/strings.h"

namespace {

// Root fields 0 to 6 index the root table; RootIndexOfField rejects every other number.
constexpr int kRootCount = 7;

// 0..15 for a hexadecimal digit, -1 otherwise.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

unsigned char* ConvertBinary(const char* text, unsigned* size)
{
    const int length = TextLength(text);
    // Each pair of digits yields one byte, and the extra byte holds a lone last digit, so the
    // zeroed buffer can never overflow.
    unsigned char* const data = static_cast<unsigned char*>(AllocZeroed(length / 2 + 1));
    if (!data) return nullptr;
    unsigned count = 0;
    for (const char* p = text; p && HexDigit(*p) >= 0; p += 2) {
        const int low = HexDigit(p[1]);
        data[count++] = static_cast<unsigned char>(HexDigit(*p) << 4 | (low >= 0 ? low : 0));
        // After a lone digit, stepping two characters would pass the terminator. For "A1F" this
        // gives 0xA1 and 0xF0, with a size of 2.
        if (low < 0) break;
    }
    *size = count;
    return data;
}

} // namespace

unsigned char* ConvertRegistryData(unsigned type, const char* text, unsigned* size)
{
    *size = 0;
    const int length = TextLength(text);
    if (type == REG_BINARY_TYPE) return ConvertBinary(text, size);
    if (type == REG_DWORD_TYPE) {
        const unsigned value = static_cast<unsigned>(ParseNumber(text));
        unsigned char* const data = static_cast<unsigned char*>(AllocZeroed(4));
        if (!data) return nullptr;
        // The lowest byte is stored first, so 258 is stored as 02 01 00 00.
        for (int i = 0; i < 4; ++i) data[i] = static_cast<unsigned char>(value >> (8 * i));
        *size = 4;
        return data;
    }
    if (type != REG_SZ_TYPE && type != REG_EXPAND_SZ_TYPE && type != REG_MULTI_SZ_TYPE)
        return nullptr;
    // Zero-filled with one spare byte: the terminator(s) are already there.
    unsigned char* const data = reinterpret_cast<unsigned char*>(DuplicateWithRoom(text, 1));
    if (!data) return nullptr;
    if (type != REG_MULTI_SZ_TYPE) {
        *size = static_cast<unsigned>(length) + 1;
        return data;
    }
    // For "a|b" (length 3) the buffer becomes a, NUL, b, NUL, NUL and the size is 5. The last NUL
    // is the spare zero byte, which ends the list.
    for (int i = 0; i < length; ++i)
        if (data[i] == '|') data[i] = 0;
    *size = static_cast<unsigned>(length) + 2;
    return data;
}

char* HexText(const unsigned char* bytes, unsigned size)
{
    static const char kDigits[] = "0123456789ABCDEF";
    // The limit keeps size * 2 + 1 from wrapping. A size of 0 yields one zeroed byte, which is the
    // empty string.
    char* const text = size < 0x7FFFFFFF ? static_cast<char*>(AllocZeroed(size * 2 + 1)) : nullptr;
    for (unsigned i = 0; text && i < size; ++i) {
        text[2 * i] = kDigits[bytes[i] >> 4];
        text[2 * i + 1] = kDigits[bytes[i] & 15];
    }
    return text;
}

char* TrimKeyPath(const char* keyPath)
{
    // Only one backslash comes off each end, so "\\Software\\X\\" becomes "Software\\X".
    const char* const start = keyPath && keyPath[0] == '\\' ? keyPath + 1 : keyPath;
    int length = TextLength(start);
    if (length > 0 && start[length - 1] == '\\') --length;
    return DuplicateBytes(start, length);
}

int RootIndexOfField(const char* field)
{
    // A name such as "HKLM" would read as 0: only a number names a root.
    if (!field || field[0] < '0' || field[0] > '9') return -1;
    // "7" and "-1" both fall outside the range and return -1.
    const int index = ParseNumber(field);
    return index >= 0 && index < kRootCount ? index : -1;
}
