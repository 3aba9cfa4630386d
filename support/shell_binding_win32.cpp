// SHELL32 functions bound at run time (see shell_binding.h).
#include "support/shell_binding.h"

#include "support/strings.h"
#include "support/system_library.h"

// Zero-filled as a global, so library is null and the table reads as unbound until BindShell32
// succeeds.
ShellFunctions shellFunctions;

namespace {

// GetProcAddress gives null for a missing export, so a function the shell lacks leaves its target
// null.
template <typename Function>
void Bind(Function* target, HMODULE library, const char* nameOrOrdinal)
{
    *target = reinterpret_cast<Function>(
        reinterpret_cast<void*>(GetProcAddress(library, nameOrOrdinal)));
}

// MAKEINTRESOURCEA puts the ordinal in the low word of a pointer, which GetProcAddress reads as an
// ordinal, not a name.
const char* Ordinal(WORD ordinal) { return MAKEINTRESOURCEA(ordinal); }

} // namespace

bool BindShell32()
{
    if (shellFunctions.library) return true;

    // Built in a local copy so a failed bind never leaves the global table half set.
    ShellFunctions bound;
    ZeroBytes(&bound, sizeof bound);
    bound.library = TakeSystemLibrary("SHELL32.DLL", &bound.ownsLibrary);
    if (!bound.library) return false;
    Bind(&bound.getFolderLocation, bound.library, "SHGetFolderLocation");
    Bind(&bound.getSpecialFolderPath, bound.library, "SHGetSpecialFolderPathA");
    Bind(&bound.getSpecialFolderLocation, bound.library, "SHGetSpecialFolderLocation");
    Bind(&bound.getPathFromIDList, bound.library, "SHGetPathFromIDList");
    Bind(&bound.freeIDList, bound.library, Ordinal(155));
    Bind(&bound.getIDListSize, bound.library, Ordinal(152));

    // Only the four required functions decide success; the two optional ones may stay null.
    if (!bound.getSpecialFolderLocation || !bound.getPathFromIDList || !bound.freeIDList ||
        !bound.getIDListSize) {
        if (bound.ownsLibrary) FreeLibrary(bound.library);
        return false;
    }
    shellFunctions = bound;
    return true;
}

void ReleaseShell32()
{
    if (shellFunctions.library && shellFunctions.ownsLibrary) FreeLibrary(shellFunctions.library);
    // Zeroing clears library, so a later BindShell32 binds afresh.
    ZeroBytes(&shellFunctions, sizeof shellFunctions);
}
