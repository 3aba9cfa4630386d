// Moving files into place now and at restart.
#include "engine/replace_on_restart.h"

#include <windows.h>

#include "support/runtime.h"
#include "support/strings.h"
#include "support/system_library.h"

namespace {

typedef BOOL(WINAPI* MoveFileExFn)(LPCSTR, LPCSTR, DWORD);

// Looked up by name: systems of the 9x line lack it.
MoveFileExFn MoveFileExFunction()
{
    return reinterpret_cast<MoveFileExFn>(reinterpret_cast<void*>(KernelFunction("MoveFileExA")));
}

} // namespace

bool ScheduleReplaceOnRestart(const char* source, const char* target)
{
    const MoveFileExFn moveFileEx = MoveFileExFunction();
    // The 9x line exports the function but answers with this error; some
    // refusals set no error at all.
    SetLastError(moveFileEx ? NO_ERROR : ERROR_CALL_NOT_IMPLEMENTED);
    return moveFileEx &&
           moveFileEx(source, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_DELAY_UNTIL_REBOOT);
}

bool ReplaceFileNow(const char* source, const char* target)
{
    const DWORD attributes = GetFileAttributesA(target);
    const bool existed = attributes != INVALID_FILE_ATTRIBUTES;
    if (existed) SetFileAttributesA(target, FILE_ATTRIBUTE_NORMAL);
    const MoveFileExFn moveFileEx = MoveFileExFunction();
    bool moved = moveFileEx && moveFileEx(source, target, MOVEFILE_REPLACE_EXISTING);
    // The 9x line exports the function but does not implement it.
    const bool byHand = !moved && (!moveFileEx || GetLastError() == ERROR_CALL_NOT_IMPLEMENTED);
    if (byHand && !existed) {
        moved = MoveFileA(source, target) != FALSE;
    } else if (byHand) {
        // Without a replacing move the old file steps aside first and comes
        // back if the new one cannot take its place.
        char* const aside = Concat(target, ".mrl");
        DeleteFileA(aside);
        moved = aside && MoveFileA(target, aside);
        if (moved && !MoveFileA(source, target)) {
            MoveFileA(aside, target);
            moved = false;
        }
        if (moved) DeleteFileA(aside);
        FreeMemory(aside);
    }
    if (!moved && existed) SetFileAttributesA(target, attributes);
    return moved;
}
