// The install thread: start, uninstaller copy, file step, the phases after
// it, the final phase, and the end steps (completion or rollback).
#include "engine/install_thread.h"

#include "engine/file_step.h"
#include "engine/entry_phases.h"
#include "engine/log_seal.h"
#include "engine/restart_replace.h"
#include "engine/shared_count.h"
#include "engine/uninstaller_copy.h"
#include "startup/handover.h"
#include "startup/package_win32.h"
#include "startup/run_state.h"
#include "startup/script.h"
#include "startup/setup_state.h"
#include "startup/unattended.h"
#include "support/folders.h"
#include "support/paths.h"
#include "support/registry.h"
#include "support/runtime.h"
#include "support/strings.h"
#include "ui/dialog_helpers.h"
#include "uninstall/log_reader.h"
#include "uninstall/uninstaller.h"

namespace {

// Texts of the installing page (group 0x0a) shown as phase texts.
constexpr int kFinishingText = 13;
// Error 40: the rollback journal cannot be made in the temporary folder.
constexpr int kJournalError = 40;

// The journal waiting for its rollback; kept process-wide because the
// rollback runs through the uninstaller, which takes it from here. The file
// stays open until then: shared for reading only, no other process can
// change, rename or delete it, so the rollback reads what this run wrote.
char* rollbackJournal;
HANDLE rollbackJournalFile = INVALID_HANDLE_VALUE;

// What one run of the thread holds.
struct Installation {
    const InstallWindows* windows;
    char* uninstallerPath;
    char* logPath;
    HANDLE journal;
    // The stub part of the running installer (its first packageOffset
    // bytes), read before the file step for the uninstaller copy.
    unsigned char* stub;
    unsigned stubSize;
    StringList countAtCompletion;
    // The root (HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER) of the uninstall
    // registration, where the log's seal goes; null without one.
    HKEY registrationRoot;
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

void RecordInstalled(char kind, const char* const* fields, int count)
{
    RecordChange("Installed ", kind, fields, count);
}

// Start steps 3 to 5: the journal's temporary name, the journal and the
// header. Without a journal nothing could be rolled back: the installation
// does not start, and the user is told why. False then.
bool StartLog(Installation* installation)
{
    FreeMemory(rollbackJournal);
    rollbackJournal = NewTemporaryName();
    installation->journal =
        rollbackJournal ? CreateOutputFile(rollbackJournal, FILE_SHARE_READ, FILE_ATTRIBUTE_TEMPORARY)
                        : INVALID_HANDLE_VALUE;
    if (installation->journal == INVALID_HANDLE_VALUE) {
        setup.installSucceeded = false;
        AskInstallQuestion(*installation->windows, setup.errorTexts, kJournalError, run.tempDir,
                           SystemErrorText(GetLastError()), MB_ICONERROR);
        return false;
    }
    DestroyUninstallLog(&installLog);
    CreateUninstallLog(&installLog, &setup.folderPaths);
    FoldAsCodePage(installLog.caseFold);
    installLog.journal.context = &installation->journal;
    installLog.journal.write = WriteToJournal;
    installLog.recorded = RecordInstalled;
    const LogSettings settings = {setup.dialogSetOffset, setup.accentColor, run.wizardBackColor,
                                  run.titleFontFace, run.dialogFontFace};
    WriteLogHeader(&installLog, setup.productTitle, setup.productName, settings);
    return true;
}

// Installing again over the product's own earlier installation: the
// folders and registry keys that one created exist now, yet they are still
// the product's to remove (not the rollback's), and the values it wrote are
// still to be deleted or given their earlier data back: this run records
// the values as it finds them, and its lines are undone before these.
// Taken only from a log that its installation sealed for this very product.
void KeepEarlierCreations(const char* logPath)
{
    // Nothing carried over is a change of this run's: none goes to the record.
    const auto recorded = installLog.recorded;
    installLog.recorded = nullptr;
    if (LoadUninstallLog(logPath, false) && uninstaller.sealed &&
        CompareText(uninstaller.product, setup.productName ? setup.productName : "") == 0) {
        // In the order of the earlier log: a folder before the folders in
        // it, a key before its subkeys; all before this run's own lines.
        for (char* line = uninstaller.logBody; char* const feed = const_cast<char*>(FindChar(line, '\n', -1));
             line = feed + 1) {
            *feed = 0;
            LogEntry entry;
            ReadLogEntry(line, &entry);
            if (entry.kind == 'a' && ParseNumber(entry.fields[1]) == 0)
                RecordLogEntry(&installLog, 'a', entry.fields[0], false, false);
            else if (entry.kind == 'e')
                RecordLogFields(&installLog, 'e', entry.fields, entry.fields[2][0] ? 3 : 2, false);
            else if (entry.kind == 'c')
                RecordLogFields(&installLog, 'c', entry.fields, entry.fields[3][0] ? 5 : 3, false);
        }
    }
    installLog.recorded = recorded;
    ReleaseUninstaller();
}

// Reads the stub part of the running executable and runs the file step
// over its package, both through reads of bounded size. False when the
// installation is to end unfinished.
bool InstallFiles(Installation* installation)
{
    const InstallWindows& windows = *installation->windows;
    const PackageSource self = FilePackageSource(&run.selfFile);
    // The stub part lies in the first 64 KiB (its size is 16 bits).
    unsigned long long fileSize = 0;
    installation->stub = static_cast<unsigned char*>(AllocFixed(0xFFFF));
    if (!installation->stub || !self.getSize(self.context, &fileSize) || fileSize < kDosHeaderSize ||
        !ReadAt(self, 0, installation->stub, fileSize < 0xFFFF ? static_cast<unsigned>(fileSize) : 0xFFFF)) {
        ReportReadFailure(windows);
        return false;
    }
    // The package offset lies outside the integrity sum: a header that does
    // not fit the file is damage, not a reason to read elsewhere.
    const unsigned packageOffset = ReadLe16(installation->stub + kPackageOffsetField);
    installation->stubSize = packageOffset;
    PackageReader reader;
    FileDataArea area;
    const bool readable = OpenPackageReader(&reader, self, fileSize, packageOffset);
    const bool opened = readable && OpenFileDataArea(&reader, setup.packageHeader, &area);
    bool finished = false;
    if (!readable) {
        ReportReadFailure(windows);
    } else if (!opened) {
        setup.installSucceeded = false;
        ShowFormattedMessage(windows.page, setup.setupCaption, PackageResultText(PACKAGE_DAMAGED),
                             MB_ICONERROR);
    } else {
        finished = RunFileStep(windows, area, &installation->countAtCompletion);
    }
    ClosePackageReader(&reader);
    return finished;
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

void RegisterForRemoval(Installation* installation)
{
    char* const key = Concat(kUninstallKeyPrefix, setup.productName);
    // Quoted, so that blanks in the folder cannot make the system run another program.
    char* const command = Concat("\"", installation->uninstallerPath, "\"");
    // An empty product name would name the Uninstall key itself.
    if (key && command && AcceptUninstallKey(*installation->windows, key)) {
        const char* const title = setup.productTitle ? setup.productTitle : "";
        // Machine-wide where the installation may write there; otherwise in
        // the user's own hive, the one place left that only the user controls.
        int root = 2;
        for (; root >= 1; --root) {
            if (WriteRegistryValue(kRootKeys[root].key, key, "DisplayName", REG_SZ, title,
                                   static_cast<DWORD>(TextLength(title)) + 1) == 0)
                break;
        }
        if (root >= 1) {
            installation->registrationRoot = kRootKeys[root].key;
            WriteRegistryValue(kRootKeys[root].key, key, "UninstallString", REG_SZ, command,
                               static_cast<DWORD>(TextLength(command)) + 1);
            const char rootText[2] = {static_cast<char>('0' + root), 0};
            const char* const fields[] = {rootText, key, "1"};
            RecordLogFields(&installLog, 'e', fields, 3, true);
        }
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
    if (setup.registerUninstall) RegisterForRemoval(installation);
    return true;
}

// Each pending replacement scheduled for the next start. One the system
// refuses is an error of the installation, and its temporary file goes: it
// would never take the target's place. Files in use need a restart only if
// one of them will be replaced then.
void ScheduleReplacements()
{
    bool scheduled = false;
    for (int i = 0; i < run.pendingReplacementFiles.Count(); ++i) {
        const char* const temporary = run.pendingReplacementFiles.Get(i);
        if (ScheduleAtRestart(temporary, setup.pendingReplacementTargets.Get(i))) {
            scheduled = true;
        } else {
            setup.installSucceeded = false;
            DeleteFileA(temporary);
        }
    }
    if (scheduled && !setup.restartNow) {
        run.restartForFiles = true;
        setup.restartRequired = true;
        setup.restartNow = true;
        setup.launchProgram = false;
        setup.openReadme = false;
    }
}

void Complete(Installation* installation)
{
    if (setup.registerUninstall) {
        // Each is replaced only by a complete new file; a failure keeps the old one.
        // Sealed only once in place: a log that did not replace the old one
        // keeps the old seal, which still matches it.
        if (!PlaceLogFile(installLog.lines, installation->logPath) ||
            !installation->registrationRoot ||
            !SealLog(installation->registrationRoot, setup.productName, installLog.lines))
            setup.installSucceeded = false;
        if (!PlaceUninstallerCopy(installation->stub, installation->stubSize,
                                  installation->uninstallerPath))
            setup.installSucceeded = false;
    }
    DeleteFileA(rollbackJournal);
    FreeMemory(rollbackJournal);
    rollbackJournal = nullptr;
    ScheduleReplacements();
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
    // Held open for the rollback, which reads it through TakeRollbackJournal.
    if (installation->notFinished) rollbackJournalFile = installation->journal;
    else if (installation->journal != INVALID_HANDLE_VALUE) CloseHandle(installation->journal);
    installation->journal = INVALID_HANDLE_VALUE;
    if (installation->notFinished) RollBack(*installation);
    else Complete(installation);
    FreeMemory(installation->stub);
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
    if (StartLog(&installation)) {
        KeepEarlierCreations(installation.logPath);
        if (InstallFiles(&installation)) {
            AfterFiles(&installation);
            if (RunPhases(windows)) RunFinalPhase(&installation);
        }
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
    // Read while this run still holds the file: it is the file it wrote.
    char* const text = path && rollbackJournalFile != INVALID_HANDLE_VALUE ? ReadWholeFile(path, nullptr)
                                                                           : nullptr;
    if (rollbackJournalFile != INVALID_HANDLE_VALUE) CloseHandle(rollbackJournalFile);
    rollbackJournalFile = INVALID_HANDLE_VALUE;
    if (path) DeleteFileA(path);
    FreeMemory(path);
    return text;
}

const char* RollbackJournalPath() { return rollbackJournal; }
