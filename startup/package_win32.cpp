// Reading the package from the running executable.
#include "startup/package_win32.h"

#include "startup/unattended.h"

static bool GetSizeOfFile(void* context, unsigned long long* size)
{
    DWORD high = 0;
    // The handle is reached through the context pointer; high receives the upper 32 bits, which
    // are joined with the low half below.
    const DWORD low = GetFileSize(*static_cast<HANDLE*>(context), &high);
    // INVALID_FILE_SIZE is also the low half of a valid size above 4 GiB.
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return false;
    *size = static_cast<unsigned long long>(high) << 32 | low;
    return true;
}

static bool SeekFile(void* context, unsigned long long offset)
{
    // SetFilePointer takes the low 32 bits as its distance and the high 32 bits through the
    // pointer, so the whole 64-bit offset is used.
    LONG high = static_cast<LONG>(offset >> 32);
    const DWORD low = SetFilePointer(*static_cast<HANDLE*>(context), static_cast<LONG>(offset), &high,
                                     FILE_BEGIN);
    // As with the size, INVALID_SET_FILE_POINTER is also a valid low half, so only a set error
    // counts as failure.
    return low != INVALID_SET_FILE_POINTER || GetLastError() == NO_ERROR;
}

static bool ReadFromFile(void* context, void* buffer, unsigned count, unsigned* bytesRead)
{
    DWORD done = 0;
    const BOOL ok = ReadFile(*static_cast<HANDLE*>(context), buffer, count, &done, nullptr);
    *bytesRead = done;
    return ok != FALSE;
}

PackageSource FilePackageSource(HANDLE* file)
{
    return PackageSource{file, GetSizeOfFile, SeekFile, ReadFromFile};
}

const char kStartupCaption[] = "Marlinsetup";

void ShowStartupError(const char* text)
{
    AskUser(nullptr, text, kStartupCaption, MB_ICONERROR);
}

bool ReadDosHeader(HANDLE file, unsigned char* header)
{
    DWORD done = 0;
    // A short header counts as failure just like a failed read.
    if (!ReadFile(file, header, kDosHeaderSize, &done, nullptr) || done < kDosHeaderSize) {
        ShowStartupError("Error reading the module file header.");
        return false;
    }
    return true;
}

bool LoadPackageFromFile(HANDLE file, const unsigned char* header)
{
    // The source holds the address of this parameter, which lives until LoadPackage returns.
    const PackageResult result = LoadPackage(FilePackageSource(&file), header);
    if (result == PACKAGE_LOADED) return true;
    ShowStartupError(PackageResultText(result));
    return false;
}
