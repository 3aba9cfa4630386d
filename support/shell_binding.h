// SHELL32 functions bound at run time. The library is taken from the process
// when it is already loaded, otherwise loaded here and freed again by
// ReleaseShell32. Item-list functions come by ordinal because older shells
// export them only that way.
#pragma once

#include <windows.h>
// Only the item-list types: <shlobj.h> would bring a SORT_DESCENDING that
// clashes with the string list's sort options.
#include <shtypes.h>

struct ShellFunctions {
    HMODULE library;   // null while not bound
    bool ownsLibrary;  // loaded here, so released here
    // Optional: null when the shell lacks them.
    HRESULT(WINAPI* getFolderLocation)(HWND, int, HANDLE, DWORD, LPITEMIDLIST*);
    BOOL(WINAPI* getSpecialFolderPath)(HWND, LPSTR, int, BOOL);
    // Required: set whenever library is set.
    HRESULT(WINAPI* getSpecialFolderLocation)(HWND, int, LPITEMIDLIST*);
    BOOL(WINAPI* getPathFromIDList)(LPCITEMIDLIST, LPSTR);
    void(WINAPI* freeIDList)(LPITEMIDLIST);  // ILFree, ordinal 155
    UINT(WINAPI* getIDListSize)(LPCITEMIDLIST);  // ILGetSize, ordinal 152
};
extern ShellFunctions shellFunctions;

// Binds the table; true when every required function was found. On failure
// the library is released again and the table cleared. Binding a bound
// table keeps it and returns true.
bool BindShell32();
// Clears the table, freeing the library only when BindShell32 loaded it.
void ReleaseShell32();
