// A string the code under test returns and the caller must free: owned for
// the length of a check, its text read through `text`.
#pragma once

#include "support/runtime.h"

namespace nativetest {

struct Owned {
    char* text;
    explicit Owned(char* t) : text(t) {}
    ~Owned() { FreeMemory(text); }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
};

} // namespace nativetest
