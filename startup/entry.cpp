// The program entry: no C run-time start-up; the process ends here with
// ExitProcess(0) on every path.
#include <windows.h>

#include "startup/life_cycle.h"
#include "startup/package_win32.h"
#include "startup/run_state.h"
#include "support/system_library.h"

namespace {

template <typename Function>
Function KernelFunctionOf(const char* name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void*>(KernelFunction(name)));
}

// Before any other library is touched: DLLs come from the system folder only,
// never from the folder the installer was downloaded to. Both calls are
// looked up, so that systems without them still start.
void RestrictDllSearch()
{
    typedef BOOL(WINAPI * SetDefaultDllDirectoriesFunction)(DWORD);
    typedef BOOL(WINAPI * SetDllDirectoryFunction)(LPCSTR);
    const auto setDefault =
        KernelFunctionOf<SetDefaultDllDirectoriesFunction>("SetDefaultDllDirectories");
    if (setDefault) setDefault(0x00000800 /* LOAD_LIBRARY_SEARCH_SYSTEM32 */);
    // Takes the current folder out of the search where the above is missing.
    const auto setDirectory = KernelFunctionOf<SetDllDirectoryFunction>("SetDllDirectoryA");
    if (setDirectory) setDirectory("");
}

void Run()
{
    if (!StartupStep(0)) return;
    StartupStep(2);
    if (!StartupStep(5) || !StartupStep(3)) return;
    StartupStep(4);
    if (!StartupStep(6)) return;

    const PackageSource self = FilePackageSource(&run.selfFile);
    unsigned char header[kDosHeaderSize];
    const ProgramMode mode = ReadProgramMode(self, header);
    if (mode == MODE_INSTALLER) RunInstallerMode(self, header);
    if (mode == MODE_UNINSTALLER) RunUninstallerMode();
}

} // namespace

extern "C" void __stdcall Entry()
{
    RestrictDllSearch();
    Run();
    Cleanup();
    ExitProcess(0);
}
