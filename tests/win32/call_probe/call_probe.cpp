// A library whose exports record how they were called: each appends one line
// to "<its own path>.log" with its name, the stack pointer on entry (so a
// test can count the arguments pushed by comparing two calls from the same
// place) and, where it reads them, its text arguments. The registration
// names also record whether OLE was up on the calling thread.
#include <windows.h>
#include <ole2.h>

extern "C" __declspec(dllimport) int __cdecl DependencyValue();

namespace {

HINSTANCE self;

void Record(const char* line)
{
    char path[MAX_PATH + 8];
    const DWORD length = GetModuleFileNameA(self, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return;
    lstrcpyA(path + length, ".log");
    const HANDLE log = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
    if (log == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(log, line, lstrlenA(line), &written, nullptr);
    WriteFile(log, "\n", 1, &written, nullptr);
    CloseHandle(log);
}

// The stack pointer of the caller just before its call instruction: the
// return address sits at the frame address + 4, the first argument after it.
#define CALLER_STACK() (reinterpret_cast<DWORD>(__builtin_frame_address(0)) + 8)

void RecordCall(const char* name, DWORD stack, const char* first = nullptr, const char* second = nullptr)
{
    char line[600];
    wsprintfA(line, "%s stack=%lu dependency=%d", name, stack, DependencyValue());
    if (first) wsprintfA(line + lstrlenA(line), " first=%.200s", first);
    if (second) wsprintfA(line + lstrlenA(line), " second=%.200s", second);
    Record(line);
}

// OleInitialize answers S_FALSE when OLE is up on this thread already.
void RecordRegistration(const char* name, DWORD stack)
{
    const HRESULT ole = OleInitialize(nullptr);
    if (SUCCEEDED(ole)) OleUninitialize();
    char line[200];
    wsprintfA(line, "%s stack=%lu ole=%d", name, stack, ole == S_FALSE ? 1 : 0);
    Record(line);
}

} // namespace

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) self = instance;
    return TRUE;
}

// C convention: these read exactly the arguments they declare.
extern "C" __declspec(dllexport) void __cdecl StackProbe() { RecordCall("StackProbe", CALLER_STACK()); }
extern "C" __declspec(dllexport) void __cdecl OneArgument(const char* first)
{
    RecordCall("OneArgument", CALLER_STACK(), first);
}
extern "C" __declspec(dllexport) void __cdecl TwoArguments(const char* first, const char* second)
{
    RecordCall("TwoArguments", CALLER_STACK(), first, second);
}

// Standard convention with three arguments: it pops 12 bytes whatever the
// caller pushed. It never reads them.
extern "C" __declspec(dllexport) void __stdcall PopsTwelve(DWORD, DWORD, DWORD)
{
    RecordCall("PopsTwelve", CALLER_STACK());
}

extern "C" __declspec(dllexport) HRESULT __stdcall DllRegisterServer()
{
    RecordRegistration("DllRegisterServer", CALLER_STACK());
    return S_OK;
}
extern "C" __declspec(dllexport) HRESULT __stdcall DllUnregisterServer()
{
    RecordRegistration("DllUnregisterServer", CALLER_STACK());
    return S_OK;
}
extern "C" __declspec(dllexport) HRESULT __stdcall TLBRegister()
{
    RecordRegistration("TLBRegister", CALLER_STACK());
    return S_OK;
}
extern "C" __declspec(dllexport) HRESULT __stdcall TLBUnregister()
{
    RecordRegistration("TLBUnregister", CALLER_STACK());
    return S_OK;
}
// The same name in another case is an ordinary function: it gets the arguments.
extern "C" __declspec(dllexport) void __cdecl dllregisterserver(const char* first)
{
    RecordCall("dllregisterserver", CALLER_STACK(), first);
}
