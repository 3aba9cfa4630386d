// String and block primitives: bytewise, ANSI, no C run-time.
#include "support/strings.h"

#include "support/runtime.h"

// Zero-filled as a global, so it is not created until SplitFields creates it.
StringList fieldList;

void FillBytes(void* buffer, int count, unsigned char value)
{
    unsigned char* out = static_cast<unsigned char*>(buffer);
    for (int i = 0; i < count; ++i) out[i] = value;
}

void ZeroBytes(void* buffer, int count) { FillBytes(buffer, count, 0); }

void CopyBytes(void* destination, const void* source, int count)
{
    unsigned char* out = static_cast<unsigned char*>(destination);
    const unsigned char* in = static_cast<const unsigned char*>(source);
    for (int i = 0; i < count; ++i) out[i] = in[i];
}

void MoveBytes(void* destination, const void* source, int count)
{
    unsigned char* out = static_cast<unsigned char*>(destination);
    const unsigned char* in = static_cast<const unsigned char*>(source);
    if (count <= 0 || out == in) return;
    // When the source lies after the destination, a forward copy reads each byte before it is
    // overwritten; otherwise the copy runs backward, so moving "abcd" one byte right writes d
    // first.
    if (in > out) {
        for (int i = 0; i < count; ++i) out[i] = in[i];
    } else {
        for (int i = count - 1; i >= 0; --i) out[i] = in[i];
    }
}

int TextLength(const char* text)
{
    if (!text) return 0;
    int length = 0;
    while (text[length]) ++length;
    return length;
}

char* DuplicateBytes(const char* text, int length)
{
    // A null text or a negative length gives an empty string, and CopyBytes with count 0 never
    // touches text.
    if (!text || length < 0) length = 0;
    char* const copy = static_cast<char*>(AllocFixed(static_cast<unsigned>(length) + 1));
    if (!copy) return nullptr;
    CopyBytes(copy, text, length);
    copy[length] = '\0';
    return copy;
}

char* DuplicateText(const char* text) { return DuplicateBytes(text, TextLength(text)); }

// Digits accumulate in unsigned arithmetic: overflow wraps at 32 bits
// instead of being undefined.
int ParseNumber(const char* text)
{
    if (!text) return 0;
    unsigned value = 0;
    // Digits stop at the first non-hex character, so "0x1F" gives 1*16+15 = 31 and a bare "0x"
    // gives 0; no sign is read here.
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        for (const char* p = text + 2;; ++p) {
            unsigned digit;
            if (*p >= '0' && *p <= '9') digit = static_cast<unsigned>(*p - '0');
            else if (*p >= 'a' && *p <= 'f') digit = static_cast<unsigned>(*p - 'a' + 10);
            else if (*p >= 'A' && *p <= 'F') digit = static_cast<unsigned>(*p - 'A' + 10);
            else break;
            value = value * 16 + digit;
        }
        return static_cast<int>(value);
    }
    // Octal needs a second digit 0..7: "012" gives 1*8+2 = 10, while "08" and a lone "0" fall
    // through to decimal.
    if (text[0] == '0' && text[1] >= '0' && text[1] <= '7') {
        for (const char* p = text + 1; *p >= '0' && *p <= '7'; ++p)
            value = value * 8 + static_cast<unsigned>(*p - '0');
        return static_cast<int>(value);
    }
    const bool negative = text[0] == '-';
    for (const char* p = negative ? text + 1 : text; *p >= '0' && *p <= '9'; ++p)
        value = value * 10 + static_cast<unsigned>(*p - '0');
    // Negation is done in unsigned arithmetic, so "-12" wraps to the bit pattern of -12 without
    // overflow; "-0x10" reads '-' then "0" and stops at 'x', giving 0.
    return static_cast<int>(negative ? 0u - value : value);
}

const char* FindText(const char* text, const char* pattern, int limit)
{
    if (!text || !pattern || !pattern[0]) return nullptr;
    const int patternLength = TextLength(pattern);
    for (int start = 0; text[start]; ++start) {
        // The match must end within limit: for "abcdef", "cd" and limit 4, start 2 passes (2 > 2
        // is false), but with limit 3 it returns null.
        if (limit >= 0 && start > limit - patternLength) return nullptr;
        // A mismatch at the text's terminator ends the comparison, so this
        // never reads past the end of text.
        int i = 0;
        while (i < patternLength && text[start + i] == pattern[i]) ++i;
        if (i == patternLength) return text + start;
    }
    return nullptr;
}

const char* FindChar(const char* text, char c, int limit)
{
    if (!text) return nullptr;
    // The terminator ends the scan, so c equal to '\0' is never found.
    for (int i = 0; (limit < 0 || i < limit) && text[i]; ++i)
        if (text[i] == c) return text + i;
    return nullptr;
}

const char* FindLastChar(const char* text, char c, int limit)
{
    if (!text) return nullptr;
    // Bounded by the terminator even when a caller passes a limit past the end.
    int end = 0;
    while ((limit < 0 || end < limit) && text[end]) ++end;
    for (int i = end - 1; i >= 0; --i)
        if (text[i] == c) return text + i;
    return nullptr;
}

const char* ExtractDelimited(char** out, const char* text, const char* delimiter, int limit)
{
    if (out) *out = nullptr;
    const char* const first = FindText(text, delimiter, limit);
    if (!first) return nullptr;
    const int delimiterLength = TextLength(delimiter);
    // The second delimiter is searched without a limit, so only the first must lie within it; for
    // "x%NAME%y" with "%" the copy spans 6 - 1 + 1 = 6 bytes, "%NAME%".
    const char* const second = FindText(first + delimiterLength, delimiter, -1);
    if (!second) return nullptr;
    if (out) *out = DuplicateBytes(first, static_cast<int>(second - first) + delimiterLength);
    return first;
}

char* DuplicateWithRoom(const char* text, int extra)
{
    const int length = TextLength(text);
    // A negative extra counts as 0; the block is zero-filled, so the copy is terminated and the
    // spare room holds NULs.
    const unsigned room = extra > 0 ? static_cast<unsigned>(extra) : 0;
    char* const copy = static_cast<char*>(AllocZeroed(static_cast<unsigned>(length) + room + 1));
    if (!copy) return nullptr;
    CopyBytes(copy, text, length);
    return copy;
}

char* Concat(const char* a, const char* b, const char* c, const char* d, const char* e)
{
    const char* const parts[] = {a, b, c, d, e};
    // Starts at 1 for the terminator, which the zero-filled block supplies; null parts add 0 and
    // copy nothing.
    unsigned size = 1;
    for (const char* part : parts) size += static_cast<unsigned>(TextLength(part));
    char* const joined = static_cast<char*>(AllocZeroed(size));
    if (!joined) return nullptr;
    char* out = joined;
    for (const char* part : parts) {
        const int length = TextLength(part);
        CopyBytes(out, part, length);
        out += length;
    }
    return joined;
}

char* ReplaceAll(const char* text, const char* pattern, const char* replacement)
{
    const int patternLength = TextLength(pattern);
    // A null text gives an empty string through DuplicateText.
    if (!text || patternLength == 0) return DuplicateText(text);
    const int replacementLength = TextLength(replacement);

    // First pass: the exact size of the result.
    unsigned long long size = static_cast<unsigned>(TextLength(text)) + 1;
    // Each search resumes after the previous match, so matches never overlap: "aaa" with "aa"
    // matches once. For "a.b.c", "." and "::" the size goes 6, 7, 8.
    for (const char* p = FindText(text, pattern, -1); p; p = FindText(p + patternLength, pattern, -1))
        size = size - static_cast<unsigned>(patternLength) + static_cast<unsigned>(replacementLength);
    // The size must fit both a positive int for the copy counts and the allocator's 32-bit size.
    if (size > 0x7FFFFFFFull) return nullptr;

    char* const result = static_cast<char*>(AllocZeroed(static_cast<unsigned>(size)));
    if (!result) return nullptr;
    char* out = result;
    const char* rest = text;
    // The second pass finds the same matches as the first, so the writes fill exactly size - 1
    // bytes and the zero fill ends the string.
    for (const char* p = FindText(rest, pattern, -1); p; p = FindText(rest, pattern, -1)) {
        CopyBytes(out, rest, static_cast<int>(p - rest));
        out += p - rest;
        CopyBytes(out, replacement, replacementLength);
        out += replacementLength;
        rest = p + patternLength;
    }
    CopyBytes(out, rest, TextLength(rest));
    return result;
}

namespace {

// Cuts text at every comma into fieldList items first..kFieldCount-1; text
// is a private copy and gets terminators written into it. Null text (no more
// fields) leaves empty strings.
void SplitPlain(char* text, int first)
{
    // The last field is also cut at its comma, so anything past the fifteenth field is dropped;
    // "a,b" from 0 gives "a", "b" and thirteen "".
    for (int k = first; k < kFieldCount; ++k) {
        if (!text) {
            // Stores an empty string, not a null item, so every field reads as text.
            fieldList.Set(k, "");
            continue;
        }
        char* const comma = const_cast<char*>(FindChar(text, ',', -1));
        if (comma) *comma = '\0';
        fieldList.Set(k, text);
        text = comma ? comma + 1 : nullptr;
    }
}

} // namespace

void SplitFields(const char* line, bool quotedFirst)
{
    // The line may be one of fieldList's own items: work on a copy.
    char* const copy = DuplicateText(line);
    if (!fieldList.Create(kFieldCount)) {
        FreeMemory(copy);
        return;
    }
    if (!copy) {
        // Out of memory: empty fields rather than the previous line's.
        SplitPlain(nullptr, 0);
        return;
    }

    if (!quotedFirst) {
        SplitPlain(copy, 0);
    } else {
        char* const open = const_cast<char*>(FindChar(copy, '"', -1));
        if (!open) {
            SplitPlain(nullptr, 0);
        } else {
            char* const field = open + 1;
            // Without a closing quote, field 0 is the rest of the line and comma stays null, so
            // fields 1..14 come out empty; commas inside the quotes stay in field 0.
            char* const close = const_cast<char*>(FindChar(field, '"', -1));
            char* comma = nullptr;
            if (close) {
                *close = '\0';
                comma = const_cast<char*>(FindChar(close + 1, ',', -1));
            }
            fieldList.Set(0, field);
            // The comma fields start after the first comma that follows the closing quote; text
            // between the quote and that comma is dropped.
            SplitPlain(comma ? comma + 1 : nullptr, 1);
        }
    }
    // Exactly kFieldCount items, even if someone stored more.
    while (fieldList.Count() > kFieldCount) fieldList.Remove(fieldList.Count() - 1);
    // Freed last: Set stored its own copies, so no field points into this buffer.
    FreeMemory(copy);
}
