// The stub's first code. The build stores the rest of the stub's code and
// constant data deflated (scripts/pack-stub.py), which keeps the installer in
// front of the package below 64 KiB. This file, zlib's inflate and the block
// functions stay as they are in a section of their own; they inflate the packed
// sections in place, give them their final protection and call the entry.
// Imports, resources and writable data are never packed: the loader and the
// shell read them from the file.
#include <windows.h>

#include "startup/switches.h"
#include "zlib.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;
extern "C" void __stdcall Entry();

namespace {

struct PackedRegion {
    DWORD targetRva;   // the section the bytes inflate into
    DWORD size;        // bytes they inflate to; the rest of the section stays zero
    DWORD streamRva;   // the zlib stream in the packed section
    DWORD streamSize;
    DWORD protection;  // PAGE_EXECUTE_READ for code, PAGE_READONLY for constants
};

struct PackedLayout {
    char signature[8]; // "MARLPACK": how the packer finds this record
    DWORD regionCount;
    PackedRegion regions[4];
};

voidpf BootAlloc(voidpf, uInt items, uInt size)
{
    return HeapAlloc(GetProcessHeap(), 0, static_cast<SIZE_T>(items) * size);
}

void BootFree(voidpf, voidpf address) { HeapFree(GetProcessHeap(), 0, address); }

bool UnpackRegion(BYTE* image, const volatile PackedRegion& region)
{
    z_stream stream = {};
    stream.zalloc = BootAlloc;
    stream.zfree = BootFree;
    stream.next_in = image + region.streamRva;
    stream.avail_in = region.streamSize;
    stream.next_out = image + region.targetRva;
    stream.avail_out = region.size;
    if (inflateInit(&stream) != Z_OK) return false;
    const int status = inflate(&stream, Z_FINISH);
    inflateEnd(&stream);
    DWORD previous;
    return status == Z_STREAM_END && stream.total_out == region.size
        && VirtualProtect(image + region.targetRva, region.size, region.protection, &previous);
}

} // namespace

// Filled in by the packer after the link; volatile so that the compiler reads
// what the packer wrote instead of folding these zeros.
extern "C" const volatile PackedLayout packedLayout = {
    {'M', 'A', 'R', 'L', 'P', 'A', 'C', 'K'}, 0, {}};

extern "C" void __stdcall Boot()
{
    // The switches come first: an unattended run of a damaged installer must
    // end without a message box that nobody would answer.
    const char* const line = GetCommandLineA();
    char* const copy = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, lstrlenA(line) + 1));
    if (copy) ReadSwitches(lstrcpyA(copy, line), &commandSwitches);

    BYTE* const image = reinterpret_cast<BYTE*>(&__ImageBase);
    for (DWORD i = 0; i < packedLayout.regionCount; i++) {
        if (!UnpackRegion(image, packedLayout.regions[i])) {
            // The file's checksum is checked later by code that is packed, so
            // a damaged stream is reported here with the same words.
            static const char kDamaged[] = "The installer file is damaged!";
            const HANDLE log = commandSwitches.logFile
                ? CreateFileA(commandSwitches.logFile, GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              CREATE_ALWAYS, 0, nullptr)
                : INVALID_HANDLE_VALUE;
            DWORD written;
            if (log != INVALID_HANDLE_VALUE) {
                WriteFile(log, kDamaged, sizeof kDamaged - 1, &written, nullptr);
                WriteFile(log, "\r\n", 2, &written, nullptr);
                CloseHandle(log);
            }
            if (!commandSwitches.silent) MessageBoxA(nullptr, kDamaged, "Marlinsetup", MB_ICONERROR);
            ExitProcess(commandSwitches.silent ? EXIT_DAMAGED : 0);
        }
    }
    Entry();
}
