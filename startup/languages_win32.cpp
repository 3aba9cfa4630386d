// Language names from the system's locale information.
#include "startup/languages.h"

#include <windows.h>

#include "startup/setup_state.h"
#include "support/runtime.h"
#include "support/strings.h"

void LoadLanguageNames()
{
    constexpr int kNameCapacity = 32767;
    char* const name = static_cast<char*>(AllocZeroed(kNameCapacity));
    // Without the buffer, every name stays null and nothing is reported.
    if (!name) return;
    for (int id = 1; id < kLanguageCount; ++id) {
        const LCID locale = MAKELCID(MAKELANGID(id, SUBLANG_NEUTRAL), SORT_DEFAULT);
        // An id the system has no locale data for is skipped, so its entry stays null.
        if (!GetLocaleInfoA(locale, LOCALE_SENGLANGUAGE, name, kNameCapacity)) continue;
        char* const blank = const_cast<char*>(FindChar(name, ' ', -1));
        // The one buffer serves every id, and the cut is made before Set is given it.
        if (blank) *blank = 0;
        setup.languageNames.Set(id, name);
    }
    FreeMemory(name);
}
