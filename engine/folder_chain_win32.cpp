// Folder chain creation: every missing folder of a path, each logged, with
// the folder questions when one cannot be made.
#include "engine/install_engine.h"

#include "startup/run_state.h"
#include "startup/setup_state.h"
#include "support/folders.h"
#include "support/paths.h"
#include "support/runtime.h"
#include "support/strings.h"
#include "ui/dialog_helpers.h"

namespace {

constexpr int kFolderError = 21;            // "Error creating a directory '%s'. \n%sContinue?"
constexpr int kSubfoldersDenied = 35;       // the access check refuses subfolders in the parent
constexpr int kFolderAccessDenied = 36;     // the system refuses access to the parent
constexpr int kRootAccessDenied = 37;       // 36 for a drive root
constexpr int kRootSubfoldersDenied = 38;   // 35 for a drive root
constexpr DWORD kAddSubfolder = 4;          // FILE_ADD_SUBDIRECTORY

// Where the components after the root begin: after "X:", or after
// "\\server\share" for a network path. path has no trailing separator.
int RootLength(const char* path)
{
    if (path[0] && path[1] == ':') return 2;
    if (path[0] != '\\' || path[1] != '\\') return 0;
    const char* const server = FindChar(path + 2, '\\', -1);
    if (!server) return TextLength(path);
    const char* const share = FindChar(server + 1, '\\', -1);
    return share ? static_cast<int>(share - path) : TextLength(path);
}

void RecordFolder(const char* folder, bool created, bool specialFolderCheck)
{
    // A drive or share root is never the installation's to remove.
    if (IsRootPath(folder)) return;
    RecordFolderEntry(&installLog, folder, created, specialFolderCheck);
}

} // namespace

DWORD FolderFailure(const char* folder)
{
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS) return 0;
    if (error == ERROR_ACCESS_DENIED && PathExists(folder)) return 0;
    return error;
}

bool AskFolderFailure(const InstallWindows& windows, const char* path, const char* folder,
                      DWORD error)
{
    if (error == ERROR_ACCESS_DENIED) return AskFolderAccessProblem(windows, path, folder);
    return AskToContinue(windows, kFolderError, path, SystemErrorText(error));
}

bool AskFolderAccessProblem(const InstallWindows& windows, const char* path, const char* folder)
{
    char* parent = ParentFolder(folder);
    if (!parent) parent = DuplicateText(folder);
    const bool root = IsRootPath(parent);
    bool granted = false;
    const DWORD checked = CheckAccess(run.threadToken, parent, kAddSubfolder, &granted);
    // The check ran and refuses: the user lacks the right. Otherwise the
    // system refused access to the parent itself.
    const bool refused = checked == ERROR_SUCCESS && !granted;
    const int index = refused ? (root ? kRootSubfoldersDenied : kSubfoldersDenied)
                              : (root ? kRootAccessDenied : kFolderAccessDenied);
    char* const shown = parent && parent[0] && parent[1] == ':' && parent[2] == '\0'
                            ? Concat(parent, "\\") : DuplicateText(parent);
    const bool yes = AskToContinue(windows, index, path, shown);
    FreeMemory(shown);
    FreeMemory(parent);
    return yes;
}

DWORD CreateFolderChain(const char* path, const InstallWindows& windows)
{
    if (!IsValidPath(path))
        return AskToContinue(windows, kFolderError, path, SystemErrorText(ERROR_BAD_PATHNAME))
                   ? 0 : ERROR_BAD_PATHNAME;
    char* const folder = DuplicateText(path);
    if (!folder) return ERROR_NOT_ENOUGH_MEMORY;
    StripTrailingSlash(folder);

    DWORD error = 0;
    const int length = TextLength(folder);
    for (int at = RootLength(folder) + 1; at < length && error == 0; ++at) {
        if (folder[at] != '\\') continue;
        folder[at] = '\0';
        if (CreateDirectoryA(folder, nullptr)) RecordFolder(folder, true, false);
        else error = FolderFailure(folder);
        if (error != 0 && !AskFolderFailure(windows, path, folder, error)) {
            folder[at] = '\\';
            FreeMemory(folder);
            return error;
        }
        folder[at] = '\\';
        if (error != 0) {
            FreeMemory(folder);
            return 0; // the user goes on without the rest of the chain
        }
    }

    bool created = CreateDirectoryA(folder, nullptr) != FALSE;
    error = created ? 0 : FolderFailure(folder);
    if (error == 0) RecordFolder(folder, created, true);
    const bool goOn = error == 0 || AskFolderFailure(windows, path, folder, error);
    FreeMemory(folder);
    return goOn ? 0 : error;
}
