// The start-up steps that create the process-wide state, the drawing objects
// of step 1, and the clean-up that releases all of it.
#include <windows.h>

#include "startup/languages.h"
#include "startup/life_cycle.h"
#include "startup/package_win32.h"
#include "startup/run_state.h"
#include "startup/script.h"
#include "startup/unattended.h"
#include "support/folders.h"
#include "support/registry.h"
#include "support/runtime.h"
#include "support/shell_binding.h"
#include "support/strings.h"
#include "support/system_library.h"
#include "ui/dialog_helpers.h"
#include "ui/wizard_frame_win32.h"

RunState run;

namespace {

constexpr int kListGrowth = 5;
constexpr int kReservedPaletteEntries = 20;

bool ShowLibraryError(const char* name)
{
    ShowFormattedMessage(nullptr, kStartupCaption, "Error loading %s library.", name, MB_ICONERROR);
    return false;
}

bool Fail(const char* text)
{
    ShowStartupError(text);
    return false;
}

unsigned UserLanguageId() { return GetUserDefaultLangID(); }

// The user-interface thread's own token, for the access checks. Failures leave
// no token; the checks then fail and count as passed.
void OpenThreadTokenOfSelf()
{
    ImpersonateSelf(SecurityImpersonation);
    HANDLE token = nullptr;
    if (OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token)) run.threadToken = token;
}

// Libraries bound at run time, the three events, every list and the special
// folders that the setup script's folder names stand for.
bool StartStep0()
{
    run.instance = GetModuleHandleA(nullptr);
    if (!run.instance) return Fail("Error retrieving the module handle.");
    if (!BindCommonControls()) return ShowLibraryError("commctl32.dll");
    if (!BindShell32()) return ShowLibraryError("shell32.dll");
    run.richEditLibrary = LoadSystemLibrary("RichEd32.Dll");
    if (!run.richEditLibrary) return ShowLibraryError("riched32.dll");

    run.uninstallDoneEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    run.installDoneEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    run.workerGateEvent = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    if (!run.uninstallDoneEvent || !run.installDoneEvent || !run.workerGateEvent)
        return Fail("Error creating an event handle.");

    // The lists are plain growable arrays; the one message the program has for
    // a list that cannot be made is the one for the language list.
    if (!fieldList.Create(kFieldCount) || !InitSetupState() || !InitRunState())
        return Fail("Error creating DPA.");
    OpenThreadTokenOfSelf();
    ResolveAllFolders(&setup.folderPaths);
    scriptHost.readRegistryText = ReadRegistryText;
    scriptHost.userLanguageId = UserLanguageId;
    setup.lastPageReached = -1;
    return true;
}

// The temporary folder, and whether the user may add files to it.
bool StartStep5()
{
    run.tempDir = TempFolder();
    if (!run.tempDir) return Fail("Error getting temporary path.");
    bool granted = false;
    const DWORD checked = CheckAccess(run.threadToken, run.tempDir, FILE_ADD_FILE, &granted);
    return AcceptTempFolder(run.tempDir, checked, granted);
}

bool StartStep3()
{
    run.modulePath = ModulePath();
    if (!run.modulePath) return Fail("Error retrieving the installer module path.");
    return true;
}

// Never fails: without a backslash the whole path stands for the folder.
void StartStep4()
{
    run.moduleDir = DuplicateText(run.modulePath);
    if (!run.moduleDir) return;
    char* const slash = const_cast<char*>(FindLastChar(run.moduleDir, '\\', -1));
    if (slash) *slash = 0;
}

bool StartStep6()
{
    const HANDLE file = CreateFileA(run.modulePath, GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return Fail("Error opening itself.");
    run.selfFile = file;
    return true;
}

// The palette's entries hold red, green and blue in the byte order of a
// COLORREF, so each channel is the same byte of both.
BYTE ColorChannel(COLORREF color, int channel) { return static_cast<BYTE>(color >> (8 * channel)); }

void CreatePaletteOfRun()
{
    const int steps = run.gradientSteps;
    const int entries = steps + kReservedPaletteEntries + 2;
    LOGPALETTE* const description = static_cast<LOGPALETTE*>(
        AllocZeroed(sizeof(LOGPALETTE) + (entries - 1) * sizeof(PALETTEENTRY)));
    if (!description) return;
    description->palVersion = 0x300;
    description->palNumEntries = static_cast<WORD>(entries);
    BYTE* entry = &description->palPalEntry[kReservedPaletteEntries].peRed;
    // Each gradient channel from top to bottom, signed and truncating like the
    // background window expects; then the accent and the button face.
    const int divisor = steps > 1 ? steps - 1 : 1;
    const COLORREF top = setup.backgroundTopColor;
    const COLORREF bottom = setup.backgroundBottomColor;
    for (int i = 0; i < steps; ++i, entry += sizeof(PALETTEENTRY)) {
        for (int channel = 0; channel < 3; ++channel) {
            const int start = ColorChannel(top, channel);
            const int end = ColorChannel(bottom, channel);
            entry[channel] = static_cast<BYTE>(start + (end - start) * i / divisor);
        }
    }
    const COLORREF ends[2] = {setup.accentColor, GetSysColor(COLOR_BTNFACE)};
    for (int k = 0; k < 2; ++k, entry += sizeof(PALETTEENTRY))
        for (int channel = 0; channel < 3; ++channel) entry[channel] = ColorChannel(ends[k], channel);
    run.paletteDescription = description;
    run.palette = CreatePalette(description);
}

HFONT CreateRunFont(int points, int weight, const char* face)
{
    LOGFONTA font;
    ZeroBytes(&font, sizeof font);
    // The screen's own resolution: the manifest declares the program
    // DPI-aware, so the dialogs grow with it and so must their texts.
    font.lfHeight = -MulDiv(points, run.screenDpi, 72);
    font.lfWeight = weight;
    font.lfCharSet = DEFAULT_CHARSET;
    font.lfOutPrecision = OUT_TT_PRECIS;
    font.lfQuality = DRAFT_QUALITY;
    font.lfPitchAndFamily = 0x30;
    lstrcpynA(font.lfFaceName, face, LF_FACESIZE);
    return CreateFontIndirectA(&font);
}

// Palette, fonts, brushes and pen from the settings of the script (or of the
// uninstall log). Never fails: a missing object is drawn without.
void StartStep1()
{
    const bool compact = setup.dialogSetOffset != 0;
    const HDC screen = GetDC(nullptr);
    run.screenDpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
    if (screen) ReleaseDC(nullptr, screen);
    if (run.screenDpi <= 0) run.screenDpi = 96;
    CreatePaletteOfRun();
    run.dialogFont = CreateRunFont(8, FW_NORMAL, run.dialogFontFace);
    run.titleFont = CreateRunFont(compact ? 10 : 12, FW_BOLD, run.titleFontFace);
    const COLORREF accent = PALETTEINDEX(run.gradientSteps + kReservedPaletteEntries);
    run.accentBrush = CreateSolidBrush(accent);
    run.accentPen = CreatePen(PS_SOLID, 0, accent);
    run.wizardBackBrush = CreateSolidBrush(WizardBackColor());
    run.footerHeight = ScreenPixels(compact ? 33 : 48);
}

void CloseRunHandle(HANDLE handle)
{
    if (handle) CloseHandle(handle);
}

} // namespace

bool InitRunState()
{
    run.gradientSteps = 200;
    run.wizardBackColor = 0x01000000;
    static const char kDefaultFace[] = "MS Sans Serif";
    CopyBytes(run.titleFontFace, kDefaultFace, sizeof kDefaultFace);
    CopyBytes(run.dialogFontFace, kDefaultFace, sizeof kDefaultFace);
    return run.pendingReplacementFiles.Create(kListGrowth) &&
           run.restartDeleteList.Create(kListGrowth) && run.leftoverFolders.Create(kListGrowth);
}

bool AcceptTempFolder(const char* folder, DWORD checkResult, bool granted)
{
    if (checkResult != ERROR_SUCCESS || granted) return true;
    if (ShowFormattedMessage(nullptr, kStartupCaption,
                             "Insufficient access rights to create files in the temporary "
                             "directory '%s'.\nContinue?",
                             folder, MB_YESNO | MB_ICONERROR) == IDYES)
        return true;
    // Stopped before anything was changed (unattended: by the safe answer).
    unattended.exitCode = EXIT_CANCELLED;
    return false;
}

bool StartupStep(int step)
{
    switch (step) {
    case 0: return StartStep0();
    case 1: StartStep1(); return true;
    case 2: LoadLanguageNames(); return true;
    case 3: return StartStep3();
    case 4: StartStep4(); return true;
    case 5: return StartStep5();
    case 6: return StartStep6();
    }
    return false;
}

BOOL RestartWindows(bool force)
{
    HANDLE token = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
        TOKEN_PRIVILEGES privileges;
        privileges.PrivilegeCount = 1;
        privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        if (LookupPrivilegeValueA(nullptr, "SeShutdownPrivilege", &privileges.Privileges[0].Luid))
            AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
        CloseHandle(token);
    }
    return ExitWindowsEx(force ? EWX_REBOOT | EWX_FORCE : EWX_REBOOT, 0);
}

void Cleanup()
{
    // Null objects and blocks are refused harmlessly; the record is cleared at the end.
    const HGDIOBJ objects[] = {run.dialogFont, run.wizardBackBrush, run.titleFont,
                               run.accentBrush, run.accentPen, run.palette};
    for (HGDIOBJ object : objects) DeleteObject(object);
    FreeMemory(run.paletteDescription);
    if (run.richEditLibrary) FreeLibrary(run.richEditLibrary);

    // The model's lists and strings, the script buffer among them.
    ReleaseSetupState();
    FreeMemory(run.moduleDir);
    FreeMemory(run.modulePath);
    FreeMemory(run.tempDir);

    CloseRunHandle(run.selfFile);
    fieldList.Destroy();
    CloseRunHandle(run.workerGateEvent);
    CloseRunHandle(run.installDoneEvent);
    CloseRunHandle(run.uninstallDoneEvent);

    run.leftoverFolders.Destroy();
    run.restartDeleteList.Destroy();
    run.pendingReplacementFiles.Destroy();
    CloseRunHandle(run.threadToken);

    ReleaseShell32();
    ReleaseCommonControls();
    ZeroBytes(&run, sizeof run);
}
