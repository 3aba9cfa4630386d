// The program entry: no C run-time start-up; the process ends here, with
// exit code 0 on every path of a run with windows, or with the result of an
// unattended run (/S).
#include <windows.h>

#include "startup/life_cycle.h"
#include "startup/package_win32.h"
#include "startup/run_state.h"
#include "startup/unattended.h"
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
    const bool silent = IsSilent();
    if (silent) unattended.exitCode = EXIT_FAILED;
    // The uninstaller's second stage (with its log as the rest of the line)
    // adds to the record that its first stage began.
    if (!OpenRecord(commandSwitches.rest != nullptr) && silent) {
        unattended.exitCode = EXIT_LOG_FAILED;
        return;
    }
    if (silent && commandSwitches.bad) return RefuseSwitches();
    if (!StartupStep(0)) return;
    StartupStep(2);
    if (!StartupStep(5) || !StartupStep(3)) return;
    StartupStep(4);
    if (!StartupStep(6)) return;

    const PackageSource self = FilePackageSource(&run.selfFile);
    unsigned char header[kDosHeaderSize];
    const ProgramMode mode = ReadProgramMode(self, header);
    // Only the uninstaller takes a text after its switches: its log.
    if (mode == MODE_INSTALLER && silent && commandSwitches.rest) return RefuseSwitches();
    if (mode == MODE_INSTALLER) RunInstallerMode(self, header);
    if (mode == MODE_UNINSTALLER) RunUninstallerMode();
}

} // namespace

extern "C" void __stdcall Entry()
{
    RestrictDllSearch();
    Run();
    Cleanup();
    unsigned code = 0;
    if (IsSilent()) {
        code = unattended.exitCode;
        char text[12];
        wsprintfA(text, "%u", code);
        Record("Exit code: ", text);
    }
    ExitProcess(code);
}
