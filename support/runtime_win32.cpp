// Win32 host of the portable code: the process's global heap, as every string
// that crosses a boundary in this program is released with GlobalFree.
#include "support/runtime.h"

#include <windows.h>

void* AllocZeroed(unsigned size) { return GlobalAlloc(GPTR, size ? size : 1); }
void* AllocFixed(unsigned size) { return GlobalAlloc(GMEM_FIXED, size ? size : 1); }
void FreeMemory(void* block) { if (block) GlobalFree(block); }

int CompareText(const char* a, const char* b) { return lstrcmpA(a, b); }
int CompareTextNoCase(const char* a, const char* b) { return lstrcmpiA(a, b); }
