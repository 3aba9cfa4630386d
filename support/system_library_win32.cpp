// Loading libraries from the system folder only (see system_library.h).
#include "support/system_library.h"

#include "support/runtime.h"
#include "support/strings.h"

CommonControls commonControls;

namespace {

template <typename Function>
void Bind(Function* target, HMODULE library, const char* name)
{
    *target = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

} // namespace

HMODULE LoadSystemLibrary(const char* name)
{
    char path[MAX_PATH + 32];
    const UINT length = GetSystemDirectoryA(path, MAX_PATH);
    const int nameLength = TextLength(name);
    // A cut or missing system folder must not turn into a relative name,
    // which the loader would look up in the program's folder.
    if (length == 0 || length >= MAX_PATH || nameLength == 0 || nameLength >= 30) return nullptr;
    path[length] = '\\';
    CopyBytes(path + length + 1, name, nameLength + 1);
    return LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

FARPROC KernelFunction(const char* name)
{
    return GetProcAddress(GetModuleHandleA("KERNEL32.DLL"), name);
}

HMODULE TakeSystemLibrary(const char* name, bool* owned)
{
    *owned = false;
    const HMODULE loaded = GetModuleHandleA(name);
    if (loaded) return loaded;
    const HMODULE library = LoadSystemLibrary(name);
    *owned = library != nullptr;
    return library;
}

namespace {

// Common controls 6, which the program's manifest asks for, is a
// side-by-side assembly: only a bare name leads the loader to it, through the
// manifest, before any folder is searched; a full path gives version 5. The
// flag keeps any search to the system folder; where it is unknown (older
// systems without the update), the system folder's copy by its full path.
HMODULE LoadCommonControls(bool* owned)
{
    *owned = false;
    const HMODULE loaded = GetModuleHandleA("COMCTL32.DLL");
    if (loaded) return loaded;
    HMODULE library = LoadLibraryExA("COMCTL32.DLL", nullptr, 0x00000800 /* LOAD_LIBRARY_SEARCH_SYSTEM32 */);
    if (!library) library = LoadSystemLibrary("COMCTL32.DLL");
    *owned = library != nullptr;
    return library;
}

} // namespace

bool BindCommonControls()
{
    if (commonControls.library) return true;
    CommonControls bound;
    ZeroBytes(&bound, sizeof bound);
    bound.library = LoadCommonControls(&bound.ownsLibrary);
    if (!bound.library) return false;
    Bind(&bound.initCommonControls, bound.library, "InitCommonControls");
    if (!bound.initCommonControls) {
        if (bound.ownsLibrary) FreeLibrary(bound.library);
        return false;
    }
    commonControls = bound;
    commonControls.initCommonControls();
    return true;
}

void ReleaseCommonControls()
{
    if (commonControls.library && commonControls.ownsLibrary) FreeLibrary(commonControls.library);
    ZeroBytes(&commonControls, sizeof commonControls);
}

const VersionFunctions& VersionLibrary()
{
    // Two threads binding at once both load the library and store the same
    // values; tried is set last so that neither sees a half-filled table.
    static VersionFunctions functions;
    static bool tried;
    if (tried) return functions;
    const HMODULE library = LoadSystemLibrary("VERSION.DLL");
    if (library) {
        VersionFunctions bound;
        Bind(&bound.getFileVersionInfoSize, library, "GetFileVersionInfoSizeA");
        Bind(&bound.getFileVersionInfo, library, "GetFileVersionInfoA");
        Bind(&bound.verQueryValue, library, "VerQueryValueA");
        if (bound.getFileVersionInfoSize && bound.getFileVersionInfo && bound.verQueryValue)
            functions = bound;
        else
            FreeLibrary(library);
    }
    tried = true;
    return functions;
}
