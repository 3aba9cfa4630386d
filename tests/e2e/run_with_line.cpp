// run_with_line [--temp FOLDER] PROGRAM LINE: starts PROGRAM with exactly
// LINE as its command line (the form the uninstaller's first stage gives its
// copy: a blank and the log path; or switches with blanks that no quoting
// may touch), waits for it and ends with its exit code; 255 when it cannot
// be started. The exit code is also printed whole ("exit code N"), as a
// Unix shell sees only its low 8 bits. --temp creates FOLDER so that everyone may read it but nobody
// may add to it, and gives it to PROGRAM as its temporary folder.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

bool CreateReadOnlyFolder(const char* folder)
{
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    PSID everyone = nullptr;
    if (!AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone))
        return false;
    alignas(DWORD) unsigned char aclBuffer[256] = {};
    PACL acl = reinterpret_cast<PACL>(aclBuffer);
    SECURITY_DESCRIPTOR descriptor;
    const bool made = InitializeAcl(acl, sizeof aclBuffer, ACL_REVISION) &&
                      AddAccessAllowedAce(acl, ACL_REVISION, FILE_GENERIC_READ, everyone) &&
                      InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) &&
                      SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE);
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, &descriptor, FALSE};
    const bool created = made && CreateDirectoryA(folder, &attributes);
    FreeSid(everyone);
    return created;
}

} // namespace

int main(int argc, char** argv)
{
    int first = 1;
    if (argc == 5 && std::string(argv[1]) == "--temp") {
        if (!CreateReadOnlyFolder(argv[2])) return 253;
        SetEnvironmentVariableA("TMP", argv[2]);
        SetEnvironmentVariableA("TEMP", argv[2]);
        first = 3;
    }
    if (argc != first + 2) return 254;
    std::string line = argv[first + 1];
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    if (!CreateProcessA(argv[first], &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return 255;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 255;
    GetExitCodeProcess(process.hProcess, &code);
    printf("exit code %lu\n", code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}
