// The entry's hand-over points to the wizard; the uninstaller's is
// uninstall/run_uninstaller_win32.cpp.
#include "startup/handover.h"

#include "resources/resource_ids.h"
#include "startup/run_state.h"
#include "startup/setup_state.h"
#include "ui/background_win32.h"
#include "ui/wizard_frame_win32.h"

HWND CreateBackgroundWindow() { return CreateBackgroundWindow(run.instance); }

HWND CreateWizardFrame(HWND owner)
{
    return CreateDialogParamA(run.instance, MAKEINTRESOURCEA(IDD_FRAME + setup.dialogSetOffset), owner,
                              WizardFrameProc, 0);
}
