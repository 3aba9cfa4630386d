// Removing the running copy of the uninstaller once its process has ended,
// and the private folders that the copy and the batch live in.
#include <windows.h>
#include <sddl.h>

#include "engine/install_engine.h"
#include "engine/launch.h"
#include "startup/run_state.h"
#include "support/paths.h"
#include "support/runtime.h"
#include "support/strings.h"
#include "uninstall/unattended_removal.h"
#include "uninstall/uninstaller.h"

namespace {

// Detached from any console, normal priority.
constexpr DWORD kBatchCreationFlags = DETACHED_PROCESS | NORMAL_PRIORITY_CLASS;
constexpr int kFolderNameTries = 10;

// New string: count pieces joined; null when the heap refuses.
char* JoinPieces(const char* const* pieces, int count)
{
    unsigned size = 1;
    for (int i = 0; i < count; ++i) size += static_cast<unsigned>(TextLength(pieces[i]));
    char* const text = static_cast<char*>(AllocFixed(size));
    char* end = text;
    for (int i = 0; text && i < count; ++i) {
        CopyBytes(end, pieces[i], TextLength(pieces[i]));
        end += TextLength(pieces[i]);
    }
    if (end) *end = 0;
    return text;
}

// The batch: deletes the program once its process has ended, then what an
// unattended removal left for after its first stage, then the program's
// private folder if it has one.
bool WriteBatch(HANDLE file)
{
    const bool programFolder = IsPrivateFolder(run.moduleDir);
    char* const loop = DeletionLoopLines(run.modulePath, "try", "gone");
    char* const deferred = DeferredRemovalLines();
    const char* const pieces[] = {
        "@echo off\r\n", loop, deferred, programFolder ? "rd \"" : "",
        programFolder ? run.moduleDir : "", programFolder ? "\"" : "",
    };
    char* const text = loop && deferred ? JoinPieces(pieces, 6) : nullptr;
    const bool done = text && WriteFileBytes(file, text, static_cast<unsigned>(TextLength(text))) == 0;
    FreeMemory(loop);
    FreeMemory(deferred);
    FreeMemory(text);
    return done;
}

// Runs the batch through the system folder's command interpreter (never one
// found elsewhere on the path), which then removes the batch's folder: only
// once the batch has returned is its file closed.
bool StartBatch(const char* batchPath, const char* batchFolder)
{
    char* const interpreter = ResolveEntryFile("cmd.exe");
    // /s keeps the inner quotes: folders with blanks still work.
    char* const commandLine =
        Concat("cmd /d /s /c \"call \"", batchPath, "\" & rd /s /q \"", batchFolder, "\"\"");
    const bool started = interpreter && commandLine &&
                         StartProcessIn(interpreter, commandLine, run.tempDir, kBatchCreationFlags,
                                        STARTF_USESHOWWINDOW, SW_HIDE, false);
    FreeMemory(commandLine);
    FreeMemory(interpreter);
    return started;
}

} // namespace

char* DeletionLoopLines(const char* path, const char* again, const char* gone)
{
    const char* const pieces[] = {
        "set n=0\r\n:", again, "\r\ndel \"", path, "\"\r\nif not exist \"", path, "\" goto ", gone,
        "\r\nset /a n+=1\r\nif %n% lss 300 (ping -n 3 127.0.0.1 >nul & goto ", again, ")\r\n:", gone, "\r\n",
    };
    return JoinPieces(pieces, 13);
}

bool IsPrivateFolder(const char* folder)
{
    char* const parent = ParentFolder(folder);
    char head[4] = "";
    if (parent) lstrcpynA(head, FileNamePart(folder), 4);
    const bool mine = parent && CompareTextNoCase(parent, run.tempDir) == 0 &&
                      CompareTextNoCase(head, "MRL") == 0;
    FreeMemory(parent);
    return mine;
}

PSECURITY_DESCRIPTOR CreatePrivateDescriptor()
{
    HANDLE token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
    union {
        TOKEN_OWNER owner;
        BYTE room[96]; // and its SID (at most 68 bytes)
    } owner;
    DWORD size;
    char* sid = nullptr;
    if (GetTokenInformation(token, TokenOwner, &owner, sizeof owner, &size))
        ConvertSidToStringSidA(owner.owner.Owner, &sid);
    CloseHandle(token);
    if (!sid) return nullptr;
    char text[320];
    wsprintfA(text, "D:P(A;OICI;FA;;;%s)(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)", sid);
    LocalFree(sid);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ConvertStringSecurityDescriptorToSecurityDescriptorA(text, SDDL_REVISION_1, &descriptor, nullptr);
    return descriptor;
}

char* CreatePrivateFolder()
{
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, CreatePrivateDescriptor(), FALSE};
    // Never a folder without its protection.
    if (!attributes.lpSecurityDescriptor) return nullptr;
    char* folder = nullptr;
    char name[MAX_PATH];
    for (int i = 0; !folder && i < kFolderNameTries && CreateTemporaryName(run.tempDir, name); ++i) {
        // The unique name's file makes way for the folder; if another
        // process takes the name meanwhile, the next name is tried.
        DeleteFileA(name);
        if (CreateDirectoryA(name, &attributes)) folder = DuplicateText(name);
    }
    LocalFree(attributes.lpSecurityDescriptor);
    return folder;
}

HANDLE ScheduleSelfDeletion()
{
    char* const folder = CreatePrivateFolder();
    if (!folder) return INVALID_HANDLE_VALUE;
    char* const batchPath = JoinFolder(folder, "delself.bat");
    // Shared for reading only, and left open: until this process has ended,
    // nobody can change what the interpreter reads.
    HANDLE file = batchPath ? CreateFileA(batchPath, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                          FILE_FLAG_WRITE_THROUGH | FILE_FLAG_SEQUENTIAL_SCAN, nullptr)
                            : INVALID_HANDLE_VALUE;
    if (file != INVALID_HANDLE_VALUE && !(WriteBatch(file) && StartBatch(batchPath, folder))) {
        CloseHandle(file);
        DeleteFileA(batchPath);
        file = INVALID_HANDLE_VALUE;
    }
    if (file == INVALID_HANDLE_VALUE) RemoveDirectoryA(folder);
    FreeMemory(batchPath);
    FreeMemory(folder);
    return file;
}
