// The program entry: no C run-time start-up; the process ends here with
// ExitProcess(0) on every path.
#include <windows.h>

#include "startup/languages.h"
#include "startup/package_win32.h"
#include "startup/script.h"
#include "support/folders.h"
#include "support/registry.h"
#include "support/runtime.h"
#include "support/shell_binding.h"
#include "support/strings.h"

namespace {

HANDLE selfFile = INVALID_HANDLE_VALUE;
char* modulePath;

// Before any other library is touched: DLLs come from the system folder only,
// never from the folder the installer was downloaded to.
void RestrictDllSearch()
{
    typedef BOOL(WINAPI * SetDefaultDllDirectoriesFn)(DWORD);
    const HMODULE kernel = GetModuleHandleA("KERNEL32.DLL");
    const SetDefaultDllDirectoriesFn setDefault = reinterpret_cast<SetDefaultDllDirectoriesFn>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
    if (setDefault) setDefault(0x00000800 /* LOAD_LIBRARY_SEARCH_SYSTEM32 */);
    SetDllDirectoryA("");
}

unsigned UserLanguageId() { return GetUserDefaultLangID(); }

bool ShowLibraryError(const char* name)
{
    char text[64];
    wsprintfA(text, "Error loading %s library.", name);
    ShowStartupError(text);
    return false;
}

// Binds the libraries used at run time, creates the lists and resolves the
// special folders that the setup script's folder names stand for.
bool StartupStep0()
{
    if (!BindShell32()) return ShowLibraryError("shell32.dll");
    if (!InitSetupState() || !fieldList.Create(15)) return false;
    ResolveAllFolders(&setup.folderPaths);
    scriptHost.readRegistryText = ReadRegistryText;
    scriptHost.userLanguageId = UserLanguageId;
    return true;
}

bool FindModulePath()
{
    const DWORD capacity = 32767;
    modulePath = static_cast<char*>(AllocZeroed(capacity));
    if (modulePath && GetModuleFileNameA(nullptr, modulePath, capacity)) return true;
    ShowStartupError("Error retrieving the installer module path.");
    return false;
}

bool OpenSelf()
{
    selfFile = CreateFileA(modulePath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (selfFile != INVALID_HANDLE_VALUE) return true;
    ShowStartupError("Error opening itself.");
    return false;
}

// Safe on partial state: every release tests what it releases.
void Cleanup()
{
    if (selfFile != INVALID_HANDLE_VALUE) CloseHandle(selfFile);
    selfFile = INVALID_HANDLE_VALUE;
    FreeMemory(modulePath);
    modulePath = nullptr;
    fieldList.Destroy();
    ReleaseSetupState();
    ReleaseShell32();
}

void Run()
{
    if (!StartupStep0()) return;
    LoadLanguageNames();
    if (!FindModulePath() || !OpenSelf()) return;

    unsigned char header[kDosHeaderSize];
    if (!ReadDosHeader(selfFile, header)) return;
    if (ReadLe16(header + kPackageOffsetField) == 0) return; // uninstaller mode: to come

    if (!LoadPackageFromFile(selfFile, header)) return;
}

} // namespace

extern "C" void __stdcall Entry()
{
    RestrictDllSearch();
    Run();
    Cleanup();
    ExitProcess(0);
}
