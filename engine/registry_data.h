// The portable half of the registry entries of the setup script: the data of
// a value as its type stores it, and the key and root fields as they are
// written. New buffers follow support/strings.h (the caller frees them with
// FreeMemory).
#pragma once

// Value types an entry can name (the platform's numbers). 0 reads as
// REG_SZ_TYPE.
enum : unsigned {
    REG_SZ_TYPE = 1, REG_EXPAND_SZ_TYPE = 2, REG_BINARY_TYPE = 3, REG_DWORD_TYPE = 4,
    REG_MULTI_SZ_TYPE = 7,
};

// The stored bytes of a value of type given as text:
// 1 and 2: the text with its terminator;
// 3: pairs of hexadecimal digits, first digit high, up to the first
//    character that is not a digit; a lone last digit is a high half;
// 4: the text as a number (ParseNumber), 4 bytes little-endian;
// 7: the text with every '|' made a NUL, then two NULs.
// *size receives the byte count. Null for any other type (the entry is
// skipped) and when the heap refuses.
unsigned char* ConvertRegistryData(unsigned type, const char* text, unsigned* size);

// New string: size bytes as pairs of upper-case hexadecimal digits, first
// digit high (what ConvertRegistryData reads back for type 3); "" for none.
// Null when the heap refuses.
char* HexText(const unsigned char* bytes, unsigned size);

// New string: the key path without one leading and one trailing backslash.
char* TrimKeyPath(const char* keyPath);

// The root table index of a root field, or -1 when it does not name one of
// the seven roots (0 to 6): an empty field, another number, or a text that
// is not a number at all.
int RootIndexOfField(const char* field);
