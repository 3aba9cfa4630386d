// The install thread: start, uninstaller copy, file step, the phases after
// it, the final phase, and the end steps (completion or rollback).
#include "engine/install_thread.h"

#include "engine/file_step.h"
#include "engine/entry_phases.h"
#include "engine/restart_replace.h"
#include "engine/shared_count.h"
#include "engine/uninstaller_copy.h"
#include "startup/handover.h"
#include "startup/run_state.h"
#include "startup/script.h"
#include "startup/setup_state.h"
#include "support/folders.h"
#include "support/paths.h"
#include "support/registry.h"
#include "support/runtime.h"
#include "support/strings.h"
#include "ui/dialog_helpers.h"

namespace {

// Texts of the installing page (group 0x0a) shown as phase texts.
constexpr int kFinishingText = 13;
const char kUninstallKeyFormat[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// The journal waiting for its rollback; kept process-wide because the
// rollback runs through the uninstaller, which takes it from here.
char* rollbackJournal;

// What one run of the thread holds.
struct Installation {
    const InstallWindows* windows;
    char* uninstallerPath;
    char* logPath;
    HANDLE journal;
    // The running installer, mapped read-only from the file step to the end:
    // the file data and the stub of the uninstaller copy.
    const unsigned char* view;
    unsigned long long fileSize;
    StringList countAtCompletion;
    bool notFinished;
};

void WriteToJournal(void* context, const char* bytes, unsigned length)
{
    WriteFileBytes(*static_cast<HANDLE*>(context), bytes, length);
}

// "Equal without regard to case" as the ANSI code page folds letters, for
// the log's duplicate check. Double-byte code pages fold ASCII only, since a
// trail byte is not a letter of its own.
void FoldAsCodePage(unsigned char* fold)
{
    CPINFO info;
    if (!GetCPInfo(CP_ACP, &info) || info.MaxCharSize != 1) return;
    for (int c = 0x80; c < 0x100; ++c) {
        char letter[2] = {static_cast<char>(c), 0};
        CharLowerBuffA(letter, 1);
        fold[c] = static_cast<unsigned char>(letter[0]);
    }
}

// A new empty file in the temporary folder; the caller frees the path.
char* NewTemporaryName()
{
    char name[MAX_PATH];
    return CreateTemporaryName(run.tempDir, name) ? DuplicateText(name) : nullptr;
}

void ShowPhaseText(const InstallWindows& windows, int index)
{
    if (!windows.phaseText) return;
    const char* const text = GetText(setup.pages[PAGE_INSTALLING].texts, index);
    SetWindowTextA(windows.phaseText, text ? text : "");
    RepaintControl(windows.phaseText, false);
}

// Start steps 3 to 5: the journal's temporary name, the journal and the header.
void StartLog(Installation* installation)
{
    FreeMemory(rollbackJournal);
    rollbackJournal = NewTemporaryName();
    installation->journal =
        rollbackJournal ? CreateOutputFile(rollbackJournal, FILE_SHARE_READ, FILE_ATTRIBUTE_TEMPORARY)
                        : INVALID_HANDLE_VALUE;
    DestroyUninstallLog(&installLog);
    CreateUninstallLog(&installLog, &setup.folderPaths);
    FoldAsCodePage(installLog.caseFold);
    installLog.journal.context = &installation->journal;
    installLog.journal.write = WriteToJournal;
    const LogSettings settings = {setup.dialogSetOffset, setup.accentColor, run.wizardBackColor,
                                  run.titleFontFace, run.dialogFontFace};
    WriteLogHeader(&installLog, setup.productTitle, setup.productName, settings);
}

// Maps the running executable and runs the file step. False when the
// installation is to end unfinished.
bool InstallFiles(Installation* installation)
{
    const HANDLE self = run.selfFile;
    DWORD sizeHigh = 0;
    const DWORD sizeLow = self ? GetFileSize(self, &sizeHigh) : INVALID_FILE_SIZE;
    if (sizeLow == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return false;
    installation->fileSize = static_cast<unsigned long long>(sizeHigh) << 32 | sizeLow;
    const HANDLE mapping = CreateFileMappingA(self, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (!mapping) return false;
    installation->view =
        static_cast<const unsigned char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
    CloseHandle(mapping);
    if (!installation->view) return false;

    FileDataArea area;
    // The package offset lies outside the integrity sum: a header that does
    // not fit the file is damage, not a reason to read elsewhere.
    const bool opened =
        OpenFileDataArea(installation->view, installation->fileSize,
                         ReadLe16(installation->view + kPackageOffsetField), setup.packageHeader, &area);
    if (!opened) {
        setup.installSucceeded = false;
        ShowFormattedMessage(installation->windows->page, setup.setupCaption,
                             PackageResultText(PACKAGE_DAMAGED), MB_ICONERROR);
    }
    return opened && RunFileStep(*installation->windows, area, &installation->countAtCompletion);
}

// Between the file step and the shortcut phase.
void AfterFiles(Installation* installation)
{
    SetProgressPosition(*installation->windows, 100);
    if (setup.registerUninstall) {
        // Earlier copies are overwritten, not created: they stay out of the journal.
        RecordLogEntry(&installLog, 'b', installation->uninstallerPath,
                       !PathExists(installation->uninstallerPath), false);
        RecordLogEntry(&installLog, 'b', installation->logPath, !PathExists(installation->logPath),
                       false);
    }
    if (run.pendingReplacementFiles.Count() > 0 && !setup.restartNow) {
        run.restartForFiles = true;
        setup.restartRequired = true;
        setup.restartNow = true;
        setup.launchProgram = false;
        setup.openReadme = false;
    }
    ShowCurrentItem(*installation->windows, "");
    FlushPageUpdates(*installation->windows);
}

// The phases after the file step, in order. False when one was aborted.
bool RunPhases(const InstallWindows& windows)
{
    struct Phase {
        const StringList* entries;
        int textIndex;
        bool shownForRegistration;
        bool (*apply)(const InstallWindows& windows, const char* entry);
    };
    const Phase phases[] = {
        {&setup.shortcutEntries, 5, false, RunShortcutEntry},
        {&setup.registryEntries, 6, true, RunRegistryEntry},
        {&setup.iniEntries, 7, false, RunIniEntry},
        {&setup.associationEntries, 8, false, RunAssociationEntry},
    };
    for (const Phase& phase : phases) {
        const int count = phase.entries->Count();
        if (count > 0 || (phase.shownForRegistration && setup.registerUninstall))
            ShowPhaseText(windows, phase.textIndex);
        for (int i = 0; i < count; ++i) {
            if (!PassWorkerGate()) return false;
            if (!phase.apply(windows, phase.entries->Get(i))) return false;
        }
    }
    return true;
}

// A "d" or "f" line: the entry's fields, each expanded on its own, so that a
// variable whose value holds a comma does not add a field.
void RecordUninstallEntry(char kind, const char* entry)
{
    const char* fields[kFieldCount];
    char* expanded[kFieldCount];
    int count = 0;
    char* const copy = DuplicateText(entry);
    for (char* field = copy; field && count < kFieldCount; ++count) {
        char* const comma = const_cast<char*>(FindChar(field, ',', -1));
        if (comma) *comma = '\0';
        expanded[count] = ExpandVariables(field);
        fields[count] = expanded[count] ? expanded[count] : "";
        field = comma ? comma + 1 : nullptr;
    }
    RecordLogFields(&installLog, kind, fields, count, true);
    for (int i = 0; i < count; ++i) FreeMemory(expanded[i]);
    FreeMemory(copy);
}

void RegisterForRemoval(const Installation& installation)
{
    char* const key = Concat(kUninstallKeyFormat, setup.productName);
    // Quoted, so that blanks in the folder cannot make the system run another program.
    char* const command = Concat("\"", installation.uninstallerPath, "\"");
    // An empty product name would name the Uninstall key itself.
    if (key && command && AcceptUninstallKey(*installation.windows, key)) {
        const char* const title = setup.productTitle ? setup.productTitle : "";
        WriteRegistryValue(HKEY_LOCAL_MACHINE, key, "DisplayName", REG_SZ, title,
                           static_cast<DWORD>(TextLength(title)) + 1);
        WriteRegistryValue(HKEY_LOCAL_MACHINE, key, "UninstallString", REG_SZ, command,
                           static_cast<DWORD>(TextLength(command)) + 1);
        const char* const fields[] = {"2", key, "1"};
        RecordLogFields(&installLog, 'e', fields, 3, true);
    }
    FreeMemory(command);
    FreeMemory(key);
}

// The final phase; false when the cancel message came first.
bool RunFinalPhase(Installation* installation)
{
    ShowPhaseText(*installation->windows, kFinishingText);
    if (!PassWorkerGate()) return false;
    SetEvent(run.installDoneEvent);
    installation->notFinished = false;
    for (int i = 0; i < setup.uninstallRunEntries.Count(); ++i)
        RecordUninstallEntry('d', setup.uninstallRunEntries.Get(i));
    for (int i = 0; i < setup.uninstallCallEntries.Count(); ++i)
        RecordUninstallEntry('f', setup.uninstallCallEntries.Get(i));
    if (setup.registerUninstall) RegisterForRemoval(*installation);
    return true;
}

void Complete(Installation* installation)
{
    if (setup.registerUninstall) {
        // Each is replaced only by a complete new file; a failure keeps the old one.
        if (!PlaceLogFile(installLog.lines, installation->logPath)) setup.installSucceeded = false;
        if (!PlaceUninstallerCopy(installation->view, installation->fileSize,
                                  installation->uninstallerPath))
            setup.installSucceeded = false;
    }
    DeleteFileA(rollbackJournal);
    FreeMemory(rollbackJournal);
    rollbackJournal = nullptr;
    for (int i = 0; i < run.pendingReplacementFiles.Count(); ++i)
        ScheduleAtRestart(run.pendingReplacementFiles.Get(i), setup.pendingReplacementTargets.Get(i));
    for (int i = 0; i < installation->countAtCompletion.Count(); ++i)
        UpdateSharedCount(installation->countAtCompletion.Get(i), false);
    PostMessageA(installation->windows->frame, WM_COMMAND, kInstallCompletedCommand, 0);
}

void RollBack(const Installation& installation)
{
    for (int i = 0; i < run.pendingReplacementFiles.Count(); ++i)
        DeleteFileA(run.pendingReplacementFiles.Get(i));
    run.pendingReplacementFiles.Clear();
    RunUninstaller(true);
    PostMessageA(installation.windows->frame, FM_INSTALLABORTED, 0, 0);
}

void End(Installation* installation)
{
    if (installation->journal != INVALID_HANDLE_VALUE) CloseHandle(installation->journal);
    installation->journal = INVALID_HANDLE_VALUE;
    if (installation->notFinished) RollBack(*installation);
    else Complete(installation);
    if (installation->view) UnmapViewOfFile(installation->view);
    FreeMemory(installation->uninstallerPath);
    FreeMemory(installation->logPath);
    installation->countAtCompletion.Destroy();
}

} // namespace

void RunInstallation(const InstallWindows& windows)
{
    Installation installation = {};
    installation.windows = &windows;
    installation.journal = INVALID_HANDLE_VALUE;
    installation.notFinished = true;
    installation.countAtCompletion.Create(8);
    const char* const installPath = LookupVariable(kInstallPathVariable);
    installation.uninstallerPath = JoinFolder(installPath, "uninstall.exe");
    installation.logPath = JoinFolder(installPath, "uninstall.log");
    StartLog(&installation);

    if (InstallFiles(&installation)) {
        AfterFiles(&installation);
        if (RunPhases(windows)) RunFinalPhase(&installation);
    }
    End(&installation);
}

DWORD WINAPI InstallThreadProc(LPVOID parameter)
{
    // The queue must exist before the wizard can post the cancel message.
    MSG message;
    PeekMessageA(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    const HWND page = static_cast<HWND>(parameter);
    const InstallWindows windows = {page, GetParent(page), GetDlgItem(page, 1004),
                                    GetDlgItem(page, 1005), GetDlgItem(page, 1023)};
    RunInstallation(windows);
    return 0;
}

char* TakeRollbackJournal()
{
    char* const path = rollbackJournal;
    rollbackJournal = nullptr;
    return path;
}

const char* RollbackJournalPath() { return rollbackJournal; }
