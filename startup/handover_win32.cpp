// The hand-over points of the entry that the wizard and the uninstaller fill
// in. Until they do, there is no background window, no frame and no
// uninstaller, so every run ends right after start-up.
#include "startup/handover.h"

HWND CreateBackgroundWindow() { return nullptr; }

HWND CreateWizardFrame(HWND) { return nullptr; }

void RunUninstaller(bool) {}
