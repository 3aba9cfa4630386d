// Links every part of the stub, reachable or not yet, so that the size of the
// whole program can be measured while the parts are still being joined up.
#include <windows.h>

DWORD WINAPI InstallThreadProc(LPVOID parameter);
INT_PTR CALLBACK WizardFrameProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK WizardPageProc(HWND, UINT, WPARAM, LPARAM);
DWORD WINAPI UninstallThreadProc(LPVOID window);
HWND CreateBackgroundWindow(HINSTANCE instance);
void FillLeftoverTree(HWND tree);
void RunUninstallerDialog();
extern "C" void __stdcall Entry();

void* volatile everyPart[8];

extern "C" void __stdcall LinkEverything()
{
    everyPart[0] = reinterpret_cast<void*>(InstallThreadProc);
    everyPart[1] = reinterpret_cast<void*>(WizardFrameProc);
    everyPart[2] = reinterpret_cast<void*>(WizardPageProc);
    everyPart[3] = reinterpret_cast<void*>(UninstallThreadProc);
    everyPart[4] = reinterpret_cast<void*>(CreateBackgroundWindow);
    everyPart[5] = reinterpret_cast<void*>(FillLeftoverTree);
    everyPart[6] = reinterpret_cast<void*>(RunUninstallerDialog);
    everyPart[7] = reinterpret_cast<void*>(Entry);
}
