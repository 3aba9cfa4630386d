// Program launches, DLL calls and the stage runner.
#include "engine/launch.h"

#include <windows.h>
#include <objbase.h>
#include <ole2.h>
#include <shellapi.h>

#include "engine/entry_fields.h"
#include "startup/unattended.h"
#include "support/paths.h"
#include "support/runtime.h"
#include "support/strings.h"

// Calls function with count (0 to 2) of the pointers in arguments pushed
// right to left, and puts the stack pointer back from the frame pointer
// afterwards. A script names any exported function and the arguments it
// gets, so the callee may follow the C convention (the caller pops), the
// standard one (the callee pops what it expects, which need not be what was
// pushed) or expect another count altogether; both conventions keep EBP,
// so restoring ESP from it is right in every case. Written in assembly
// because compiled code would pop after the call as if the callee were a C
// function and then address its locals through a wrong stack pointer.
// naked: no prologue of the compiler's; noipa: the compiler may not call it
// any other way than its declaration says (a local function could
// otherwise get its arguments in registers).
extern "C" __attribute__((naked, noipa)) void GuardedCall(FARPROC, const char* const*, int)
{
    asm("pushl %ebp\n\t"
        "movl %esp, %ebp\n\t"
        "movl 12(%ebp), %edx\n\t" // arguments
        "movl 16(%ebp), %ecx\n"   // count
        "1:\n\t"
        "decl %ecx\n\t"
        "js 2f\n\t"
        "pushl (%edx,%ecx,4)\n\t"
        "jmp 1b\n"
        "2:\n\t"
        "call *8(%ebp)\n\t"
        "movl %ebp, %esp\n\t"
        "popl %ebp\n\t"
        "ret");
}

char* ResolveEntryFile(const char* path)
{
    if (HasFolderPart(path)) return DuplicateText(path);
    char folder[MAX_PATH];
    const UINT length = GetSystemDirectoryA(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return nullptr;
    return JoinFolder(folder, path);
}

namespace {

const char* const kRegistrationNames[] = {
    "DllRegisterServer", "DllUnregisterServer", "TLBRegister", "TLBUnregister"};

// The once flag's removal: the caller's loop index steps back with it.
void RemoveOnce(bool once, StringList* list, int* index)
{
    if (!once || !list || !index) return;
    list->Remove(*index);
    --*index;
}

// Waits for process, dispatching only the calling thread's WM_PAINT messages
// so its windows keep painting; other input stays queued.
void WaitPainting(HANDLE process)
{
    while (WaitForSingleObject(process, 100) == WAIT_TIMEOUT) {
        MSG message;
        while (PeekMessageA(&message, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE))
            DispatchMessageA(&message);
    }
}

// "path" arguments in folder (null: the current one). False when the
// process was not created.
bool StartProcess(const char* program, const char* arguments, const char* folder, bool wait)
{
    char* const path = ResolveEntryFile(program);
    char* const commandLine = path ? Concat("\"", path, "\" ", arguments) : nullptr;
    FreeMemory(path);
    const bool started =
        commandLine &&
        StartProcessIn(nullptr, commandLine, folder,
                       CREATE_DEFAULT_ERROR_MODE | CREATE_NEW_PROCESS_GROUP | NORMAL_PRIORITY_CLASS,
                       STARTF_FORCEONFEEDBACK, 0, wait);
    FreeMemory(commandLine);
    return started;
}

} // namespace

bool StartProcessIn(const char* program, char* commandLine, const char* folder,
                    unsigned creationFlags, unsigned startFlags, unsigned show, bool wait,
                    unsigned long* exitCode)
{
    STARTUPINFOA startup;
    ZeroBytes(&startup, sizeof startup);
    startup.cb = sizeof startup;
    startup.dwFlags = startFlags;
    startup.wShowWindow = static_cast<WORD>(show);
    PROCESS_INFORMATION process;
    if (!CreateProcessA(program, commandLine, nullptr, nullptr, FALSE, creationFlags, nullptr, folder,
                        &startup, &process))
        return false;
    CloseHandle(process.hThread);
    if (wait) WaitPainting(process.hProcess);
    if (wait && exitCode) GetExitCodeProcess(process.hProcess, exitCode);
    CloseHandle(process.hProcess);
    return true;
}

void LaunchProgram(const char* program, const char* arguments, const char* folder, bool wait,
                   bool once, StringList* list, int* index)
{
    Record("Running: ", program, " ", arguments);
    char* const workingFolder = WorkingFolderOf(folder);
    const char* const directory = workingFolder && workingFolder[0] ? workingFolder : nullptr;
    bool started = true;
    if (CompareTextNoCase(program ? program : "", "open") == 0)
        ShellExecuteA(GetDesktopWindow(), "open", arguments, nullptr, directory, SW_SHOW);
    else
        started = StartProcess(program, arguments, directory, wait);
    if (started) RemoveOnce(once, list, index);
    FreeMemory(workingFolder);
}

void CallLibraryFunction(const char* library, const char* function, const char* first,
                         const char* second, bool once, StringList* list, int* index)
{
    Record("Calling: ", function, " in ", library);
    char* const path = ResolveEntryFile(library);
    const HMODULE module = path ? LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH) : nullptr;
    FreeMemory(path);
    if (!module) return;
    const FARPROC entry = GetProcAddress(module, function);
    if (entry) {
        bool registration = false;
        for (const char* name : kRegistrationNames)
            if (CompareText(function, name) == 0) registration = true;
        const char* const arguments[] = {first, second};
        const int count = registration || !first || !first[0] ? 0 : !second || !second[0] ? 1 : 2;
        // S_FALSE: OLE was up on this thread already; the call still counts and is undone below.
        if (SUCCEEDED(registration ? OleInitialize(nullptr) : S_OK)) {
            GuardedCall(entry, arguments, count);
            if (registration) OleUninitialize();
        }
        RemoveOnce(once, list, index);
    }
    FreeLibrary(module);
}

void RunStageEntries(StringList* launches, StringList* calls)
{
    StringList* const lists[] = {launches, calls};
    for (int kind = 0; kind < 2; ++kind) {
        StringList* const list = lists[kind];
        for (int i = 0; i < list->Count(); ++i) {
            if (!SplitEntry(list->Get(i), false)) continue;
            const char* field[5];
            for (int k = 0; k < 5; ++k) field[k] = EntryField(k);
            const bool once = ParseNumber(field[4]) != 0;
            if (kind == 0)
                LaunchProgram(field[0], field[1], field[2], ParseNumber(field[3]) != 0, once, list, &i);
            else
                CallLibraryFunction(field[0], field[1], field[2], field[3], once, list, &i);
        }
    }
}
