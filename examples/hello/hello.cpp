// Hello: the example product that `make demo` packs into an installer.
// A tiny Windows program that greets the user, or names the document it was
// asked to open (the installer associates ".hello" files with it).
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int)
{
    char text[1024];
    if (commandLine && commandLine[0] != '\0')
        wsprintfA(text, "Hello from Marlin!\n\nYou opened %.900s", commandLine);
    else
        lstrcpyA(text, "Hello from Marlin!\n\nThis program was installed by a Marlinsetup installer.");
    MessageBoxA(nullptr, text, "Hello Marlin", MB_OK | MB_ICONINFORMATION);
    return 0;
}
