// Reading the uninstall log, the rollback of an installation, and the two
// stages of the uninstaller.
#include <windows.h>

#include "engine/install_engine.h"
#include "engine/launch.h"
#include "startup/run_state.h"
#include "startup/script.h"
#include "startup/setup_state.h"
#include "startup/unattended.h"
#include "support/runtime.h"
#include "support/strings.h"
#include "ui/dialog_helpers.h"
#include "ui/wizard_pages_win32.h"
#include "uninstall/log_reader.h"
#include "uninstall/uninstaller.h"

namespace {

// Creation flags of the temporary copy: its own process group, the default
// error mode, normal priority.
constexpr DWORD kCopyCreationFlags = CREATE_DEFAULT_ERROR_MODE | CREATE_NEW_PROCESS_GROUP |
                                     NORMAL_PRIORITY_CLASS;

// The whole file as a new zero-terminated buffer, or null.
char* ReadWholeFile(const char* path)
{
    const HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_WRITE_THROUGH | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    DWORD high = 0;
    const DWORD size = GetFileSize(file, &high);
    char* text = nullptr;
    // A log is text; anything near 2 GB is not one of ours.
    if (size < 0x7FFFFFFF && high == 0) text = static_cast<char*>(AllocZeroed(size + 1));
    DWORD done = 0;
    if (text && (!ReadFile(file, text, size, &done, nullptr) || done != size)) {
        FreeMemory(text);
        text = nullptr;
    }
    CloseHandle(file);
    return text;
}

void ReplaceText(char** field, const char* text)
{
    FreeMemory(*field);
    *field = DuplicateText(text);
}

void RestoreSettings(const LogHeader& header)
{
    ReplaceText(&setup.productTitle, header.productTitle);
    ReplaceText(&setup.productName, header.productName);
    LogAppearance appearance;
    ReadLogAppearance(header.settings, &appearance);
    setup.dialogSetOffset = appearance.dialogSetOffset;
    setup.accentColor = appearance.accentColor;
    run.wizardBackColor = appearance.wizardBackColor;
    lstrcpynA(run.titleFontFace, appearance.titleFontFace, LF_FACESIZE);
    lstrcpynA(run.dialogFontFace, appearance.dialogFontFace, LF_FACESIZE);
    uninstaller.pageTextColor = appearance.pageTextColor;
}

StringList* UninstallerTexts()
{
    return &setup.pages[PAGE_UNINSTALLER].texts[setup.languageId < kLanguageCount ? setup.languageId : 0];
}

void SetOwnedText(StringList* texts, int index, char* text)
{
    texts->Set(index, text);
    FreeMemory(text);
}

} // namespace

bool LoadUninstallLog(const char* path, bool restoreSettings)
{
    ReleaseUninstaller();
    char* const text = ReadWholeFile(path);
    LogHeader header;
    if (!text || !ReadLogHeader(text, &header)) {
        FreeMemory(text);
        return false;
    }
    // A rollback runs beside the wizard, whose settings stay as they are.
    if (restoreSettings) RestoreSettings(header);
    uninstaller.logText = text;
    uninstaller.logBody = header.body;
    return true;
}

void ReleaseUninstaller()
{
    FreeMemory(uninstaller.logText);
    uninstaller.logText = nullptr;
    uninstaller.logBody = nullptr;
}

void RollBackJournal(const char* path)
{
    if (!path) return;
    const bool loaded = LoadUninstallLog(path, false);
    DeleteFileA(path);
    if (!loaded) return;
    DWORD id;
    const HANDLE thread = CreateThread(nullptr, 0, UninstallThreadProc, nullptr, 0, &id);
    WaitHandlingSentMessages(thread);
    if (thread) CloseHandle(thread);
    ReleaseUninstaller();
}

void SetUninstallerTexts()
{
    StringList* const texts = UninstallerTexts();
    const char* const title = setup.productTitle;
    SetOwnedText(texts, 0, Concat(setup.productName, " Uninstall"));
    texts->Set(1, "Application Removal");
    SetOwnedText(texts, 2, Concat("Please wait while ", title, " is removed from your computer."));
    texts->Set(9, title);
}

void HandOverToTemporaryCopy(const char* logPath)
{
    const char* const caption = UninstallerTexts()->Get(0);
    // An unattended removal was asked for on the command line.
    const bool silent = IsSilent();
    if (!silent && ShowFormattedMessage(nullptr, caption, "Are you sure you want to completely remove %s?",
                                        setup.productTitle, MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    char* const copy = static_cast<char*>(AllocZeroed(TextLength(run.tempDir) + 262));
    // The copy gets the switches that concern it (none: a blank and the log's path).
    const char* const record = unattended.logPath;
    char* const logSwitch = record ? Concat(" /LOG=\"", record, "\"") : DuplicateText("");
    char* const commandLine = logSwitch ? Concat(silent ? " /S" : "", logSwitch, " ", logPath) : nullptr;
    DWORD exitCode = EXIT_FAILED;
    if (copy && commandLine && CreateTemporaryName(run.tempDir, copy)) {
        // Unattended, the first stage ends only with the copy, and with its result.
        if (!CopyFileA(run.modulePath, copy, FALSE) ||
            !StartProcessIn(copy, commandLine, run.tempDir, kCopyCreationFlags, STARTF_FORCEONFEEDBACK, 0,
                            silent, &exitCode))
            DeleteFileA(copy);
    }
    unattended.exitCode = exitCode;
    FreeMemory(logSwitch);
    FreeMemory(commandLine);
    FreeMemory(copy);
}

void RunUninstallerDialog()
{
    const int templateId = 141 + setup.dialogSetOffset;
    setup.pages[PAGE_UNINSTALLER].dialogId = templateId;
    DialogBoxParamA(run.instance, MAKEINTRESOURCEA(templateId), nullptr, WizardPageProc, PAGE_UNINSTALLER);
    ScheduleSelfDeletion();
}
