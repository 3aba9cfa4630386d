// Reading the package from the running executable.
#include "startup/package_win32.h"

#include "startup/unattended.h"

static bool GetSizeOfFile(void* context, unsigned* size)
{
    const DWORD low = GetFileSize(*static_cast<HANDLE*>(context), nullptr);
    if (low == INVALID_FILE_SIZE) return false;
    *size = low;
    return true;
}

static bool SeekFile(void* context, unsigned offset)
{
    return SetFilePointer(*static_cast<HANDLE*>(context), static_cast<LONG>(offset), nullptr,
                          FILE_BEGIN) != INVALID_SET_FILE_POINTER;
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
    if (!ReadFile(file, header, kDosHeaderSize, &done, nullptr) || done < kDosHeaderSize) {
        ShowStartupError("Error reading the module file header.");
        return false;
    }
    return true;
}

bool LoadPackageFromFile(HANDLE file, const unsigned char* header)
{
    const PackageResult result = LoadPackage(FilePackageSource(&file), header);
    if (result == PACKAGE_LOADED) return true;
    ShowStartupError(PackageResultText(result));
    return false;
}
