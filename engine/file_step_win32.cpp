// The file step: groups, folders and files of the file-data area.
#include "engine/file_step.h"

#include "engine/overwrite.h"
#include "engine/shared_count.h"
#include "startup/run_state.h"
#include "startup/script.h"
#include "startup/setup_state.h"
#include "support/folders.h"
#include "support/paths.h"
#include "support/runtime.h"
#include "support/strings.h"
#include "support/system_library.h"
#include "ui/dialog_helpers.h"

namespace {

// Questions of the error table (group 0x70) and the in-use question (0x60).
constexpr int kExistingFileDenied = 2;   // the access check refuses writing the file
constexpr int kExistingFileError = 5;
constexpr int kNewFileDenied = 8;        // the access check refuses adding files to the folder
constexpr int kNewFileError = 11;
constexpr int kTemporaryFileError = 13;
constexpr int kDiskFull = 14;
constexpr int kWriteError = 15;
constexpr int kFolderError = 21;
constexpr int kFileInUse = 6;            // messageTexts

constexpr DWORD kAttributesToClear =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

enum EntryOutcome { ENTRY_DONE, ENTRY_ABORT };

struct FileStep {
    const InstallWindows* windows;
    const FileDataArea* area;
    StringList* countAtCompletion;
    StringList stack;       // the folder stack of the current group
    bool skipGroup;         // the base folder is unusable: its entries are passed over
    DWORD gatePassed;       // when the worker gate was last taken between entries
    ProgressMeter progress;
    ProgressSink progressSink;
};

// Where an entry's bytes go: the open target or temporary file.
struct FileTarget {
    HANDLE handle;
    char* temporaryPath;    // set on the pending replacement route
};

unsigned WriteToFile(void* context, const unsigned char* bytes, unsigned length)
{
    return WriteFileBytes(*static_cast<HANDLE*>(context), bytes, length);
}

void SetBarPosition(void* context, unsigned position)
{
    SetProgressPosition(*static_cast<const InstallWindows*>(context), position);
}

unsigned BarPosition(void*) { return 0; }

FILETIME AsFileTime(unsigned long long value)
{
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(value);
    time.dwHighDateTime = static_cast<DWORD>(value >> 32);
    return time;
}

// A shared file that stays as it is or waits for a restart: its "g" line now
// (not in the journal, as nothing is counted yet), its count at completion.
void KeepSharedFile(FileStep* step, const char* path)
{
    if (RecordLogEntry(&installLog, 'g', path, false, false)) step->countAtCompletion->Add(path);
}

// Whether the packaged file replaces the existing one.
bool ReplacesExisting(const FileGroupRecord& group, const FileEntryRecord& entry, const char* path,
                      const WIN32_FILE_ATTRIBUTE_DATA& found)
{
    if (group.overwriteMode == OVERWRITE_ALWAYS) return true;
    FileStamp existing = {};
    existing.writeTime = static_cast<unsigned long long>(found.ftLastWriteTime.dwHighDateTime) << 32 |
                         found.ftLastWriteTime.dwLowDateTime;
    FileVersion version = {};
    existing.hasVersion = GetFileVersion(path, &version, false);
    existing.versionHigh = version.high;
    existing.versionLow = version.low;
    const FileStamp stored = {entry.writeTime, entry.versionHigh, entry.versionLow, true};
    return ShouldReplaceExisting(group.overwriteMode, group.comparisonBasis, stored, existing);
}

// The question after a failed open that is not about a file in use.
bool AskOpenFailure(const FileStep& step, const char* path, bool existed, DWORD error)
{
    if (error == ERROR_ACCESS_DENIED) {
        // Writing the existing file, or adding a file to the folder.
        char* const parent = ParentFolder(path);
        bool granted = false;
        const DWORD checked = CheckAccess(run.threadToken, existed ? path : parent,
                                          existed ? GENERIC_WRITE : FILE_ADD_FILE, &granted);
        if (checked == ERROR_SUCCESS && !granted) {
            const bool yes = existed ? AskToContinue(*step.windows, kExistingFileDenied, path, nullptr)
                                     : AskToContinue(*step.windows, kNewFileDenied, path, parent);
            FreeMemory(parent);
            return yes;
        }
        FreeMemory(parent);
    }
    return AskToContinue(*step.windows, existed ? kExistingFileError : kNewFileError, path,
                         SystemErrorText(error));
}

typedef BOOL(WINAPI* VolumePathFn)(LPCSTR, LPSTR, DWORD);

// Whether two paths lie on one volume, by the system's volume paths (which
// know mounted folders); systems without them are taken at their word.
bool OnOneVolume(const char* first, const char* second)
{
    const VolumePathFn volumePath =
        reinterpret_cast<VolumePathFn>(reinterpret_cast<void*>(KernelFunction("GetVolumePathNameA")));
    char one[MAX_PATH];
    char other[MAX_PATH];
    return !volumePath || !volumePath(first, one, MAX_PATH) || !volumePath(second, other, MAX_PATH) ||
           CompareTextNoCase(one, other) == 0;
}

// A temporary file beside the target, or in the temporary folder when the
// target's folder refuses one. A move at restart cannot leave its volume, so
// one made on another volume is no use: ERROR_NOT_SAME_DEVICE. Returns the
// open handle or INVALID_HANDLE_VALUE (with the error as the last error)
// with *path set or null.
HANDLE CreateTemporaryFile(const char* target, char** path)
{
    char name[MAX_PATH];
    char* const folder = ParentFolder(target);
    bool named = CreateTemporaryName(folder, name);
    FreeMemory(folder);
    if (!named && CreateTemporaryName(run.tempDir, name)) {
        named = OnOneVolume(name, target);
        if (!named) {
            DeleteFileA(name);
            SetLastError(ERROR_NOT_SAME_DEVICE);
        }
    }
    *path = named ? DuplicateText(name) : nullptr;
    if (!*path) return INVALID_HANDLE_VALUE;
    return CreateOutputFile(*path, FILE_SHARE_READ);
}

// Opens the target for writing, or a temporary file for the pending
// replacement route. ENTRY_DONE with an invalid handle: the entry is skipped.
EntryOutcome OpenTarget(const FileStep& step, const FileGroupRecord& group, const char* path,
                        bool existed, DWORD oldAttributes, FileTarget* target)
{
    target->handle = INVALID_HANDLE_VALUE;
    target->temporaryPath = nullptr;
    // CREATE_ALWAYS refuses an existing file that is read-only, hidden or
    // system: those bits go now, the stored attributes come afterwards.
    if (existed && (oldAttributes & kAttributesToClear))
        SetFileAttributesA(path, StoredAttributes(oldAttributes & ~kAttributesToClear));
    const auto restore = [&]() {
        if (existed && (oldAttributes & kAttributesToClear)) SetFileAttributesA(path, oldAttributes);
    };

    for (;;) {
        target->handle = CreateOutputFile(path, FILE_SHARE_READ);
        if (target->handle != INVALID_HANDLE_VALUE) return ENTRY_DONE;
        const DWORD error = GetLastError();
        if (error != ERROR_SHARING_VIOLATION && error != ERROR_LOCK_VIOLATION) {
            restore();
            return AskOpenFailure(step, path, existed, error) ? ENTRY_DONE : ENTRY_ABORT;
        }
        if (group.shared) break;
        if (AskInstallQuestion(*step.windows, setup.messageTexts, kFileInUse, path, nullptr,
                               MB_YESNO | MB_ICONEXCLAMATION) != IDYES)
            break;
    }

    // In use: the target keeps its bytes (and gets its attributes back) until
    // the restart; the data goes to a temporary file.
    restore();
    target->handle = CreateTemporaryFile(path, &target->temporaryPath);
    if (target->handle != INVALID_HANDLE_VALUE) return ENTRY_DONE;
    const DWORD error = GetLastError();
    if (target->temporaryPath) DeleteFileA(target->temporaryPath);
    FreeMemory(target->temporaryPath);
    target->temporaryPath = nullptr;
    return AskToContinue(*step.windows, kTemporaryFileError, path, SystemErrorText(error))
               ? ENTRY_DONE : ENTRY_ABORT;
}

// Writes the entry's bytes from the start of the file; on a full disk the
// user may free space and the whole file is written again. False after a
// failed write (the user's answer in *abort).
bool WriteTarget(FileStep* step, const FileEntryRecord& entry, const char* path, HANDLE file,
                 bool* abort)
{
    for (;;) {
        const OutputSink sink = {&file, WriteToFile};
        const unsigned error = WriteEntryData(*step->area, entry, sink, &step->progress);
        if (error == 0) return true;
        if (error == kEntryReadFailed) {
            ReportReadFailure(*step->windows);
            *abort = true;
            return false;
        }
        setup.installSucceeded = false;
        if (error == ERROR_HANDLE_DISK_FULL || error == ERROR_DISK_FULL) {
            if (AskInstallQuestion(*step->windows, setup.errorTexts, kDiskFull, path, nullptr,
                                   MB_OKCANCEL | MB_ICONHAND) == IDOK &&
                SetFilePointer(file, 0, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
                SetEndOfFile(file))
                continue;
            *abort = true;
            return false;
        }
        *abort = !AskToContinue(*step->windows, kWriteError, path, SystemErrorText(error));
        return false;
    }
}

EntryOutcome InstallFile(FileStep* step, const FileGroupRecord& group, const FileEntryRecord& entry,
                         const char* path)
{
    // The path's own entry, without listing its folder (cheaper than a search).
    WIN32_FILE_ATTRIBUTE_DATA found;
    const bool existed = GetFileAttributesExA(path, GetFileExInfoStandard, &found) != FALSE;
    if (existed && !ReplacesExisting(group, entry, path, found)) {
        if (group.shared) KeepSharedFile(step, path);
        return ENTRY_DONE;
    }

    ShowCurrentItem(*step->windows, path);
    FileTarget target;
    if (OpenTarget(*step, group, path, existed, existed ? found.dwFileAttributes : 0, &target) ==
        ENTRY_ABORT)
        return ENTRY_ABORT;
    if (target.handle == INVALID_HANDLE_VALUE) return ENTRY_DONE;

    bool abort = false;
    if (!WriteTarget(step, entry, path, target.handle, &abort)) {
        CloseHandle(target.handle);
        // Nothing half-written is left behind that was not there before; a
        // file that was there keeps the attributes it had.
        if (target.temporaryPath) DeleteFileA(target.temporaryPath);
        else if (!existed) DeleteFileA(path);
        else SetFileAttributesA(path, found.dwFileAttributes);
        FreeMemory(target.temporaryPath);
        return abort ? ENTRY_ABORT : ENTRY_DONE;
    }
    const FILETIME creation = AsFileTime(entry.creationTime);
    const FILETIME access = AsFileTime(entry.accessTime);
    const FILETIME write = AsFileTime(entry.writeTime);
    SetFileTime(target.handle, &creation, &access, &write);
    CloseHandle(target.handle);
    // A new file already has the archive attribute alone.
    const DWORD attributes = StoredAttributes(entry.attributes);
    if (existed || target.temporaryPath || attributes != FILE_ATTRIBUTE_ARCHIVE)
        SetFileAttributesA(target.temporaryPath ? target.temporaryPath : path, attributes);

    if (target.temporaryPath) {
        run.pendingReplacementFiles.Add(target.temporaryPath);
        setup.pendingReplacementTargets.Add(path);
        setup.pendingReplacementShared.Add(group.shared ? "1" : "0");
        if (group.shared) KeepSharedFile(step, path);
        FreeMemory(target.temporaryPath);
        return ENTRY_DONE;
    }
    if (group.shared) {
        // One raise per "g" line: the uninstall lowers once per line.
        if (RecordLogEntry(&installLog, 'g', path, true, false)) UpdateSharedCount(path, false);
    } else {
        RecordLogEntry(&installLog, 'b', path, !existed, false);
    }
    return ENTRY_DONE;
}

EntryOutcome InstallFolder(FileStep* step, const FileEntryRecord& entry, const char* path)
{
    ShowCurrentItem(*step->windows, path);
    const bool created = CreateDirectoryA(path, nullptr) != FALSE;
    const DWORD error = created ? 0 : FolderFailure(path);
    if (error != 0 && !AskFolderFailure(*step->windows, path, path, error)) return ENTRY_ABORT;
    // Only a folder made now is the installation's to remove.
    RecordFolderEntry(&installLog, path, created, true);
    PushFolder(&step->stack, entry.level, entry.name);
    return ENTRY_DONE;
}

// An entry whose name or level cannot be placed inside the group's folder.
EntryOutcome RefuseEntry(FileStep* step, const FileEntryRecord& entry)
{
    const bool yes = AskToContinue(*step->windows, entry.IsFile() ? kNewFileError : kFolderError,
                                   entry.name, SystemErrorText(ERROR_INVALID_NAME));
    // Whatever lies in a refused folder cannot be placed either.
    if (!entry.IsFile()) RefuseFolder(&step->stack, entry.level);
    return yes ? ENTRY_DONE : ENTRY_ABORT;
}

bool OnGroup(void* context, const FileGroupRecord& group)
{
    FileStep* const step = static_cast<FileStep*>(context);
    if (!PassWorkerGate()) return false;
    char* const folders = ExpandFolders(group.baseFolder);
    char* const base = ExpandVariables(folders);
    FreeMemory(folders);
    const bool started = base && StartFolderStack(&step->stack, base);
    ShowCurrentItem(*step->windows, base);
    const DWORD error = started ? CreateFolderChain(step->stack.Get(0), *step->windows)
                                : ERROR_NOT_ENOUGH_MEMORY;
    FreeMemory(base);
    if (error != 0) {
        setup.installSucceeded = false;
        return false;
    }
    // Going on after an unusable base folder: nothing of the group can be placed.
    step->skipGroup = !IsValidPath(step->stack.Get(0));
    return true;
}

bool OnEntry(void* context, const FileGroupRecord& group, const FileEntryRecord& entry)
{
    FileStep* const step = static_cast<FileStep*>(context);
    if (!PassWorkerGateEvery(&step->gatePassed)) return false;
    ShowProgress(&step->progress, entry.offset - step->area->begin);
    if (step->skipGroup) return true;
    char* const path = IsPlainEntryName(entry.name)
                           ? FolderStackPath(step->stack, entry.level, entry.name) : nullptr;
    EntryOutcome outcome;
    if (!path) outcome = RefuseEntry(step, entry);
    else if (entry.IsFile()) outcome = InstallFile(step, group, entry, path);
    else outcome = InstallFolder(step, entry, path);
    FreeMemory(path);
    return outcome == ENTRY_DONE;
}

} // namespace

bool RunFileStep(const InstallWindows& windows, const FileDataArea& area,
                 StringList* countAtCompletion)
{
    FileStep step = {};
    step.windows = &windows;
    step.area = &area;
    step.countAtCompletion = countAtCompletion;
    step.progressSink = {const_cast<InstallWindows*>(&windows), BarPosition, SetBarPosition};
    step.progress = {&step.progressSink, area.end - area.begin, ~0u};
    const FileDataVisitor visitor = {&step, OnGroup, OnEntry};
    const WalkResult result = WalkFileData(area, visitor);
    step.stack.Destroy();
    if (result == WALK_READ_FAILED) ReportReadFailure(windows);
    if (result == WALK_DAMAGED) {
        setup.installSucceeded = false;
        ShowFormattedMessage(windows.page, setup.setupCaption, PackageResultText(PACKAGE_DAMAGED),
                             MB_ICONERROR);
    }
    return result == WALK_FINISHED;
}
