// The hand-over points of the entry that the install engine, the wizard and
// the uninstaller fill in. Until they do, a stage runs nothing, there is no
// background window, no frame and no uninstaller, so every run ends right
// after start-up.
#include "startup/handover.h"

#include <shellapi.h>

#include "startup/script.h"

void RunStage(StringList*, StringList*) {}

void OpenDocument(const char* path)
{
    char folder[MAX_PATH];
    const char* const installPath = LookupVariable("%INSTALLPATH%");
    lstrcpynA(folder, installPath ? installPath : "", MAX_PATH);
    // The working folder is given without its trailing backslash.
    const int length = lstrlenA(folder);
    if (length > 0 && folder[length - 1] == '\\') folder[length - 1] = 0;
    ShellExecuteA(GetDesktopWindow(), "open", path, nullptr, folder, SW_SHOW);
}

HWND CreateBackgroundWindow() { return nullptr; }

HWND CreateWizardFrame(HWND) { return nullptr; }

void RunUninstaller(bool) {}

void ScheduleDeleteAtRestart(const char*) {}
