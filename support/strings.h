// String and block primitives used instead of a C run-time library.
// Every function that returns a new string allocates it with AllocZeroed or
// AllocFixed (support/runtime.h); the caller releases it with FreeMemory.
#pragma once

#include "support/string_list.h"

// <commdlg.h> (pulled in by <windows.h> without WIN32_LEAN_AND_MEAN) maps
// FindText to FindTextA; ours is a different function.
#ifdef FindText
#undef FindText
#endif

void FillBytes(void* buffer, int count, unsigned char value); // nothing when count <= 0
void ZeroBytes(void* buffer, int count);
void CopyBytes(void* destination, const void* source, int count); // forward, no overlap handling
void MoveBytes(void* destination, const void* source, int count); // overlap-safe

int TextLength(const char* text);                       // 0 for null
// New copy of text (an empty string for null); null only when the heap refuses.
char* DuplicateText(const char* text);
// New copy of the first length bytes of text, NUL-terminated.
char* DuplicateBytes(const char* text, int length);

// Decimal with optional '-', octal after a leading 0, hexadecimal after 0x/0X;
// 32-bit wrap-around; no blanks skipped, no '+'. Anything else reads as 0.
int ParseNumber(const char* text);

// First occurrence of pattern lying wholly within the first limit characters
// of text (-1: whole text). Case-sensitive; an empty pattern is never found.
const char* FindText(const char* text, const char* pattern, int limit);
// First occurrence of c among the first limit characters (-1: whole text).
const char* FindChar(const char* text, char c, int limit);
// Last occurrence of c among the first limit characters (-1: whole text);
// a limit past the text's end is bounded by its terminator.
const char* FindLastChar(const char* text, char c, int limit);
// *out = new string from the first delimiter (found within limit) through the
// next one, both included; returns the first delimiter inside text. Without
// two delimiters *out = null and the result is null.
const char* ExtractDelimited(char** out, const char* text, const char* delimiter, int limit);
// New zero-filled string of length(text) + extra + 1 bytes holding text.
char* DuplicateWithRoom(const char* text, int extra);
// New string: the non-null arguments concatenated.
char* Concat(const char* a, const char* b, const char* c = nullptr,
             const char* d = nullptr, const char* e = nullptr);
// New string: every non-overlapping occurrence of pattern replaced, left to
// right; an empty pattern gives an unchanged copy.
char* ReplaceAll(const char* text, const char* pattern, const char* replacement);

// The process-wide field list: always 15 items after a split.
constexpr int kFieldCount = 15;
extern StringList fieldList;
// Splits line at every comma into fieldList items 0..14 (missing fields are
// empty). quotedFirst: field 0 is the text between the first two double
// quotes and the comma fields start after the next comma. Creates fieldList
// if needed; line may be one of fieldList's own items.
void SplitFields(const char* line, bool quotedFirst);
