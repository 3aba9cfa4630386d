// Removing the running copy of the uninstaller once its process has ended.
#include <windows.h>

#include "engine/install_engine.h"
#include "engine/launch.h"
#include "startup/run_state.h"
#include "support/paths.h"
#include "support/runtime.h"
#include "support/strings.h"
#include "uninstall/unattended_removal.h"
#include "uninstall/uninstaller.h"

namespace {

constexpr int kBatchNameTries = 100;
// Detached from any console, normal priority.
constexpr DWORD kBatchCreationFlags = DETACHED_PROCESS | NORMAL_PRIORITY_CLASS;

// Claims delself.bat, or delself2.bat and so on while another run's batch
// has the name: a batch overwritten under a running one would cut it short.
// *path receives the claimed file's path (the caller frees it).
HANDLE CreateBatchFile(char** path)
{
    for (int n = 1; n <= kBatchNameTries; ++n) {
        char name[24];
        if (n == 1) lstrcpyA(name, "delself.bat");
        else wsprintfA(name, "delself%d.bat", n);
        *path = JoinFolder(run.tempDir, name);
        if (!*path) return INVALID_HANDLE_VALUE;
        const HANDLE file = CreateFileA(*path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                        CREATE_NEW, FILE_FLAG_WRITE_THROUGH | FILE_FLAG_SEQUENTIAL_SCAN,
                                        nullptr);
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return file;
        FreeMemory(*path);
        *path = nullptr;
    }
    return INVALID_HANDLE_VALUE;
}

// The five lines: keep deleting the program until it is gone, then the batch.
// An unattended removal puts what waited for its first stage in between.
bool WriteBatch(HANDLE file, const char* batchPath)
{
    const char* const program = run.modulePath;
    char* const loop = Concat("@echo off\r\n:try\r\ndel \"", program, "\"\r\nif exist \"", program,
                              "\" goto try\r\n");
    char* const deferred = DeferredRemovalLines();
    char* const text = loop && deferred ? Concat(loop, deferred, "del \"", batchPath, "\"") : nullptr;
    const bool done = text && WriteFileBytes(file, text, static_cast<unsigned>(TextLength(text))) == 0;
    FreeMemory(loop);
    FreeMemory(deferred);
    FreeMemory(text);
    return done;
}

// The system folder's command interpreter, never one found elsewhere on the
// path: the temporary folder is the batch's own.
void StartBatch(const char* batchPath)
{
    char* const interpreter = ResolveEntryFile("cmd.exe");
    // /s keeps the quotes around the path: a folder with blanks still works.
    char* const commandLine = Concat("cmd /d /s /c \"\"", batchPath, "\"\"");
    if (interpreter && commandLine)
        StartProcessIn(interpreter, commandLine, run.tempDir, kBatchCreationFlags, STARTF_USESHOWWINDOW,
                       SW_HIDE, false);
    FreeMemory(commandLine);
    FreeMemory(interpreter);
}

} // namespace

void ScheduleSelfDeletion()
{
    char* batchPath = nullptr;
    const HANDLE file = CreateBatchFile(&batchPath);
    if (file == INVALID_HANDLE_VALUE) {
        FreeMemory(batchPath);
        return;
    }
    const bool written = WriteBatch(file, batchPath);
    CloseHandle(file);
    SetFileAttributesA(batchPath, FILE_ATTRIBUTE_NORMAL);
    if (written) StartBatch(batchPath);
    else DeleteFileA(batchPath);
    FreeMemory(batchPath);
}
