// Libraries taken only from the system folder. An installer is typically run
// from a downloads folder, and the uninstaller's second stage runs from the
// temporary folder; a DLL planted beside the program must never be loaded
// instead of the system's own. So every library that is not statically
// imported is loaded here, by the full path of the system folder.
#pragma once

#include <windows.h>

// LoadLibrary of the system folder's copy of name (a file name such as
// "RichEd32.Dll"); its own dependencies are looked up from the system folder
// first too. Null when it cannot be loaded; the caller frees it with FreeLibrary.
HMODULE LoadSystemLibrary(const char* name);

// The address of the KERNEL32 export name, for functions that older systems
// lack; null when this system has none.
FARPROC KernelFunction(const char* name);

// The handle of name when the process has it loaded already (owned stays
// false), else LoadSystemLibrary(name) (owned true: the caller frees it).
HMODULE TakeSystemLibrary(const char* name, bool* owned);

// COMCTL32, bound in start-up step 0 and released at clean-up.
struct CommonControls {
    HMODULE library;   // null while not bound
    bool ownsLibrary;  // loaded here, so released here
    void(WINAPI* initCommonControls)();
};
extern CommonControls commonControls;

// Binds COMCTL32 and registers the common control classes; true when the
// library and InitCommonControls were found. Binding twice keeps the first.
bool BindCommonControls();
// Clears the table, freeing the library only when BindCommonControls loaded it.
void ReleaseCommonControls();

// The file-version functions of VERSION.DLL, bound on first use and kept for
// the life of the process. Null members when the library or a function is
// missing.
struct VersionFunctions {
    DWORD(WINAPI* getFileVersionInfoSize)(LPCSTR, LPDWORD);
    BOOL(WINAPI* getFileVersionInfo)(LPCSTR, DWORD, DWORD, LPVOID);
    BOOL(WINAPI* verQueryValue)(LPCVOID, LPCSTR, LPVOID*, PUINT);
};
// The bound functions; every member is set, or none is.
const VersionFunctions& VersionLibrary();
