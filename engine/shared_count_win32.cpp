// Shared-component reference counts.
#include "engine/shared_count.h"

#include <windows.h>

#include "support/registry.h"
#include "support/runtime.h"

namespace {

const char kSharedKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";

} // namespace

unsigned UpdateSharedCount(const char* path, bool lower)
{
    DWORD type = 0;
    DWORD size = 0;
    unsigned char* const data = ReadRegistryValue(HKEY_LOCAL_MACHINE, kSharedKey, path, &type, &size);
    DWORD count = 0;
    if (data && size >= sizeof(DWORD))
        count = data[0] | data[1] << 8 | data[2] << 16 | static_cast<DWORD>(data[3]) << 24;
    FreeMemory(data);
    // Lowering a count that is already 0 leaves it at 0, so the value is deleted.
    if (lower) count = count ? count - 1 : 0;
    else ++count;
    // A count of 0 deletes the value instead of storing a zero.
    if (count == 0) DeleteRegistryValue(HKEY_LOCAL_MACHINE, kSharedKey, path);
    else WriteRegistryValue(HKEY_LOCAL_MACHINE, kSharedKey, path, REG_DWORD, &count, sizeof count);
    return count;
}
