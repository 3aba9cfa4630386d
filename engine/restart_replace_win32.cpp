// Replace-on-restart through the delayed move, the run-once value or the
// "wininit.ini" rename list.
#include "engine/restart_replace.h"

#include <windows.h>

#include "engine/replace_on_restart.h"
#include "support/paths.h"
#include "support/registry.h"
#include "support/runtime.h"
#include "support/strings.h"

namespace {

const char kRunOnceKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";

// New string: the short form of path, or path itself when the system has
// none (a path that does not exist, a name that is short already).
char* ShortPath(const char* path)
{
    char buffer[MAX_PATH];
    const DWORD length = GetShortPathNameA(path, buffer, MAX_PATH);
    return DuplicateText(length && length < MAX_PATH ? buffer : path);
}

// Adds line to the rename list of the open file: the mapping grows the file
// by the room the edit may need, and the file's end is set to the edit's
// size afterwards (the old size when nothing could be mapped).
bool EditRenameList(HANDLE file, const char* line)
{
    const DWORD size = GetFileSize(file, nullptr);
    if (size > 0x7FFF0000u) return false;
    const unsigned lineLength = static_cast<unsigned>(TextLength(line));
    DWORD newSize = size;
    bool edited = false;
    const HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0,
                                              size + RenameListRoom(lineLength), nullptr);
    if (mapping) {
        char* const view = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
        if (view) {
            newSize = InsertRenameLine(view, size, line, lineLength);
            UnmapViewOfFile(view);
            edited = true;
        }
        CloseHandle(mapping);
    }
    SetFilePointer(file, static_cast<LONG>(newSize), nullptr, FILE_BEGIN);
    SetEndOfFile(file);
    return edited;
}

} // namespace

bool ScheduleByRunOnce(const char* source, const char* target)
{
    char* const command = RunOnceMoveCommand(source, target);
    const bool written =
        command && WriteRegistryValue(HKEY_LOCAL_MACHINE, kRunOnceKey, source, REG_SZ, command,
                                      static_cast<DWORD>(TextLength(command)) + 1) == 0;
    FreeMemory(command);
    return written;
}

bool ScheduleByRenameList(const char* source, const char* target)
{
    char* const shortSource = ShortPath(source);
    char* const shortTarget = target ? ShortPath(target) : nullptr;
    char* const line = RenameListLine(shortTarget, shortSource);
    char windowsFolder[MAX_PATH];
    const UINT length = GetWindowsDirectoryA(windowsFolder, MAX_PATH);
    char* const path = length && length < MAX_PATH ? JoinFolder(windowsFolder, "wininit.ini") : nullptr;
    const HANDLE file = path && line ? CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                                   OPEN_ALWAYS, FILE_FLAG_SEQUENTIAL_SCAN, nullptr)
                                     : INVALID_HANDLE_VALUE;
    bool edited = false;
    if (file != INVALID_HANDLE_VALUE) {
        edited = EditRenameList(file, line);
        CloseHandle(file);
    }
    FreeMemory(path);
    FreeMemory(line);
    FreeMemory(shortTarget);
    FreeMemory(shortSource);
    return edited;
}

bool ScheduleAtRestart(const char* source, const char* target)
{
    if (ScheduleReplaceOnRestart(source, target)) return true;
    // A system with the delayed move carries out nothing else at its start
    // (it ignores the rename list, and 64-bit systems have no command.com):
    // its refusal stands.
    if (GetLastError() != ERROR_CALL_NOT_IMPLEMENTED) return false;
    // The rename list carries short names only; a deletion never needs the run-once value.
    if (target && !IsShortFileName(FileNamePart(target))) return ScheduleByRunOnce(source, target);
    return ScheduleByRenameList(source, target);
}
