// A library that call_probe.dll imports, so that call_probe.dll loads only
// where this one is found: beside it, when it is loaded by its full path.
#include <windows.h>

extern "C" __declspec(dllexport) int __cdecl DependencyValue() { return 42; }
