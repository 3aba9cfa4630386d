// Program launches, DLL calls and the stage runner.
#include "engine/launch.h"

#include <windows.h>
#include <objbase.h>
#include <ole2.h>
#include <shellapi.h>

#include "engine/entry_fields.h"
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

namespace {

const char* const kRegistrationNames[] = {
    "DllRegisterServer", "DllUnregisterServer", "TLBRegister", "TLBUnregister"};

// New string: path, or for a bare file name the file of that name in the
// system folder; a bare name is never looked up in the installer's own or
// the current folder, where anyone may have put a file of that name. Null
// when the system folder is unknown or the heap refuses.
char* ResolveEntryFile(const char* path)
{
    if (HasFolderPart(path)) return DuplicateText(path);
    char folder[MAX_PATH];
    const UINT length = GetSystemDirectoryA(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return nullptr;
    return JoinFolder(folder, path);
}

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

// CreateProcessA of "path" arguments in folder (null: the current one).
// False when the process was not created.
bool StartProcess(const char* program, const char* arguments, const char* folder, bool wait)
{
    char* const path = ResolveEntryFile(program);
    // Writable, as CreateProcessA wants it.
    char* const commandLine = path ? Concat("\"", path, "\" ", arguments) : nullptr;
    FreeMemory(path);
    if (!commandLine) return false;
    STARTUPINFOA startup;
    ZeroBytes(&startup, sizeof startup);
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_FORCEONFEEDBACK;
    PROCESS_INFORMATION process;
    const bool started =
        CreateProcessA(nullptr, commandLine, nullptr, nullptr, FALSE,
                       CREATE_DEFAULT_ERROR_MODE | CREATE_NEW_PROCESS_GROUP | NORMAL_PRIORITY_CLASS,
                       nullptr, folder, &startup, &process) != FALSE;
    FreeMemory(commandLine);
    if (!started) return false;
    CloseHandle(process.hThread);
    if (wait) WaitPainting(process.hProcess);
    CloseHandle(process.hProcess);
    return true;
}

} // namespace

void LaunchProgram(const char* program, const char* arguments, const char* folder, bool wait,
                   bool once, StringList* list, int* index)
{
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
    for (int i = 0; i < launches->Count(); ++i) {
        if (!SplitEntry(launches->Get(i), false)) continue;
        LaunchProgram(EntryField(0), EntryField(1), EntryField(2), ParseNumber(EntryField(3)) != 0,
                      ParseNumber(EntryField(4)) != 0, launches, &i);
    }
    for (int i = 0; i < calls->Count(); ++i) {
        if (!SplitEntry(calls->Get(i), false)) continue;
        CallLibraryFunction(EntryField(0), EntryField(1), EntryField(2), EntryField(3),
                            ParseNumber(EntryField(4)) != 0, calls, &i);
    }
}
