// Reading the uninstall log, the rollback of an installation, and the two
// stages of the uninstaller.
#include <windows.h>

#include "engine/install_engine.h"
#include "engine/log_seal.h"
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

} // namespace

char* ReadWholeFile(const char* path, unsigned* length)
{
    // Sharing writing too: the install thread reads its journal while it
    // still holds it open for writing.
    const HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_WRITE_THROUGH | FILE_FLAG_SEQUENTIAL_SCAN,
                                    nullptr);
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
    if (length) *length = size;
    return text;
}

namespace {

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

bool UseUninstallLog(char* text, unsigned length, bool restoreSettings)
{
    ReleaseUninstaller();
    // The digest of the bytes as read, before the header is cut in place.
    unsigned char digest[kDigestSize];
    const bool digested = text && DigestBytes(text, length, digest);
    LogHeader header;
    if (!text || !ReadLogHeader(text, &header)) {
        FreeMemory(text);
        return false;
    }
    uninstaller.sealed = digested && MatchesLogSeal(header.productName, digest);
    // A rollback runs beside the wizard, whose settings stay as they are.
    if (restoreSettings) RestoreSettings(header);
    uninstaller.logText = text;
    uninstaller.logBody = header.body;
    uninstaller.product = header.productName;
    return true;
}

bool LoadUninstallLog(const char* path, bool restoreSettings)
{
    unsigned length = 0;
    char* const text = ReadWholeFile(path, &length);
    return UseUninstallLog(text, length, restoreSettings);
}

void ReleaseUninstaller()
{
    FreeMemory(uninstaller.logText);
    uninstaller.logText = nullptr;
    uninstaller.logBody = nullptr;
    uninstaller.product = nullptr;
    uninstaller.sealed = false;
}

void RollBackJournal(char* journal)
{
    if (!journal || !UseUninstallLog(journal, static_cast<unsigned>(TextLength(journal)), false)) return;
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
    char* const folder = CreatePrivateFolder();
    char copy[MAX_PATH];
    // The copy gets the switches that concern it (none: a blank and the log's path).
    const char* const record = unattended.logPath;
    char* const logSwitch = record ? Concat(" /LOG=\"", record, "\"") : DuplicateText("");
    char* const commandLine = logSwitch ? Concat(silent ? " /S" : "", logSwitch, " ", logPath) : nullptr;
    DWORD exitCode = EXIT_FAILED;
    if (folder && commandLine && CreateTemporaryName(folder, copy)) {
        bool started = false;
        if (CopyFileA(run.modulePath, copy, FALSE)) {
            // Nobody may write the copy between here and its start; once
            // it runs, the system keeps its file as it is. Unattended, the
            // first stage ends only with the copy, and with its result.
            const HANDLE held = CreateFileA(copy, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                            nullptr);
            started = held != INVALID_HANDLE_VALUE &&
                      StartProcessIn(copy, commandLine, run.tempDir, kCopyCreationFlags,
                                     STARTF_FORCEONFEEDBACK, 0, silent, &exitCode);
            if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
        }
        if (!started) DeleteFileA(copy);
    }
    if (folder) RemoveDirectoryA(folder); // fails, as it should, while the copy is in it
    unattended.exitCode = exitCode;
    FreeMemory(logSwitch);
    FreeMemory(commandLine);
    FreeMemory(folder);
}

void RunUninstallerDialog()
{
    const int templateId = 141 + setup.dialogSetOffset;
    setup.pages[PAGE_UNINSTALLER].dialogId = templateId;
    DialogBoxParamA(run.instance, MAKEINTRESOURCEA(templateId), nullptr, WizardPageProc, PAGE_UNINSTALLER);
    ScheduleSelfDeletion();
}
