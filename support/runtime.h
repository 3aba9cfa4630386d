// The few run-time services the portable code needs from its host: a heap for
// strings and buffers, and the two text comparisons of the platform.
// In the stub these are GlobalAlloc/GlobalFree and lstrcmpA/lstrcmpiA
// (runtime_win32.cpp); natively they are calloc/free and bytewise comparisons
// (runtime_native.cpp).
#pragma once

// Zero-initialised block of size bytes; null when the heap refuses.
void* AllocZeroed(unsigned size);
// Uninitialised block of size bytes; null when the heap refuses.
void* AllocFixed(unsigned size);
// Releases a block from AllocZeroed or AllocFixed; null is ignored.
void FreeMemory(void* block);

// Negative, zero or positive like lstrcmpA (case-sensitive).
int CompareText(const char* a, const char* b);
// Negative, zero or positive like lstrcmpiA (case-insensitive).
int CompareTextNoCase(const char* a, const char* b);
