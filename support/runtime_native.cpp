// Native host of the portable code: the C heap and bytewise comparisons that
// follow lstrcmpA / lstrcmpiA closely enough for ANSI paths and names.
#include "support/runtime.h"

#include <cstdlib>

void* AllocZeroed(unsigned size) { return std::calloc(size ? size : 1, 1); }
void* AllocFixed(unsigned size) { return std::malloc(size ? size : 1); }
void FreeMemory(void* block) { std::free(block); }

static int FoldCase(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

int CompareText(const char* a, const char* b)
{
    const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
    while (*x && *x == *y) { ++x; ++y; }
    return *x - *y;
}

int CompareTextNoCase(const char* a, const char* b)
{
    const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
    while (*x && FoldCase(*x) == FoldCase(*y)) { ++x; ++y; }
    return FoldCase(*x) - FoldCase(*y);
}
