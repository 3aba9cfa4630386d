// The handful of symbols a compiler expects from a C run-time, for the stub,
// which links none: GCC emits calls to memcpy/memset/memmove/memcmp for block
// copies and clears even with -fno-builtin.
#include <stddef.h>

extern "C" {

__attribute__((used)) void* memcpy(void* destination, const void* source, size_t count)
{
    unsigned char* d = static_cast<unsigned char*>(destination);
    const unsigned char* s = static_cast<const unsigned char*>(source);
    while (count--) *d++ = *s++;
    return destination;
}

__attribute__((used)) void* memmove(void* destination, const void* source, size_t count)
{
    unsigned char* d = static_cast<unsigned char*>(destination);
    const unsigned char* s = static_cast<const unsigned char*>(source);
    if (d < s) {
        while (count--) *d++ = *s++;
    } else if (d > s) {
        while (count--) d[count] = s[count];
    }
    return destination;
}

__attribute__((used)) void* memset(void* destination, int value, size_t count)
{
    unsigned char* d = static_cast<unsigned char*>(destination);
    while (count--) *d++ = static_cast<unsigned char>(value);
    return destination;
}

__attribute__((used)) int memcmp(const void* a, const void* b, size_t count)
{
    const unsigned char* x = static_cast<const unsigned char*>(a);
    const unsigned char* y = static_cast<const unsigned char*>(b);
    for (; count; --count, ++x, ++y)
        if (*x != *y) return *x - *y;
    return 0;
}

// Called if a pure virtual function is ever reached; there are none by design.
__attribute__((used)) void __cxa_pure_virtual() {}

}
