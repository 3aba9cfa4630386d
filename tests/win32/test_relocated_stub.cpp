// The stub away from the address it was linked for, as Windows loads every
// program marked for address-space randomisation: the loader relocates what
// the stub keeps as linked, the boot part what it unpacks.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "test_files.h"

namespace {

// Runs the command line and returns the process's exit code, or -1 when it
// could not start or did not end within a minute.
long RunAndWait(std::string command)
{
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return -1;
    CloseHandle(process.hThread);
    DWORD code = static_cast<DWORD>(-1);
    if (WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0) GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    return static_cast<long>(code);
}

// boot_host loads the stub beside itself, at another address than 0x400000,
// and starts it: the stub runs as an uninstaller without a log and ends with
// 0. Unpacked code with an address still pointing at 0x400000 ends it with a
// fault instead (a boot part that does not relocate did: 0xC0000005), and a
// stub that boot_host cannot load, relocate or bind with 103 to 105.
TEST(RelocatedStub, RunsAtAnAddressOfTheLoadersChoosing)
{
    const std::string stub = testfiles::HostPath(MARLIN_STUB_FILE);
    ASSERT_TRUE(testfiles::Exists(stub)) << stub;
    EXPECT_EQ(RunAndWait("\"" + testfiles::HostPath(MARLIN_BOOT_HOST) + "\" \"" + stub + "\""), 0);
}

} // namespace
