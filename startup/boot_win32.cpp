// The stub's first code. The build stores the rest of the stub's code and
// constant data deflated (scripts/pack-stub.py), which keeps the installer in
// front of the package below 64 KiB. This file, zlib's inflate and the block
// functions come first in .text and stay as they are; they inflate the packed
// parts into the zero-filled memory the loader gives them, move the addresses
// in them to where the system loaded the program, give them their final
// protection and call the entry. Imports, resources and writable data are
// never packed: the loader and the shell read them from the file.
#include <windows.h>

#include "startup/switches.h"
#include "zlib.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;
extern "C" void __stdcall Entry();
// The end of the boot part's bytes and the first byte of the packed code,
// page-aligned (startup/boot_end_win32.cpp).
extern "C" const char bootPartEnd[];
extern "C" const char packedCodeStart[];

namespace {

constexpr DWORD kMaxRegions = 4;
constexpr DWORD kMaxSkips = 0x10000;

struct PackedRegion {
    DWORD targetRva;   // zero-filled memory the bytes inflate into
    DWORD size;        // bytes they inflate to; the rest stays zero
    DWORD streamRva;   // the zlib stream, in the file's bytes
    DWORD streamSize;
    DWORD protection;  // PAGE_EXECUTE_READ for code, PAGE_READONLY for constants
};

struct PackedLayout {
    char signature[8]; // "MARLPACK": how the packer finds this record
    DWORD regionCount;
    PackedRegion regions[kMaxRegions];
    // The first relocatedCount regions hold addresses for an image at
    // linkedBase: every 32-bit value in [linkedBase, linkedBase + linkedSize)
    // is one, except at the skipCount sorted addresses (RVAs) listed at
    // skipRva, which hold other data. The packer checks that this finds
    // exactly the linker's relocations of the packed sections.
    DWORD linkedBase;
    DWORD linkedSize;
    DWORD skipRva;
    DWORD skipCount;
    DWORD relocatedCount;
    DWORD sum;         // Adler-32 of regionCount..relocatedCount and of the skip list
    // Where the linker put these two; the packer reads them and clears them.
    const char* bootEnd;
    const char* codeStart;
};

voidpf BootAlloc(voidpf, uInt items, uInt size)
{
    return HeapAlloc(GetProcessHeap(), 0, static_cast<SIZE_T>(items) * size);
}

void BootFree(voidpf, voidpf address) { HeapFree(GetProcessHeap(), 0, address); }

// True when [rva, rva + size) lies in one section: in the bytes the loader
// read from the file (fileBacked), or in the zeros it put after them.
bool InSection(const BYTE* image, DWORD rva, DWORD size, bool fileBacked)
{
    const IMAGE_NT_HEADERS* const headers =
        reinterpret_cast<const IMAGE_NT_HEADERS*>(image + reinterpret_cast<const IMAGE_DOS_HEADER*>(image)->e_lfanew);
    const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(headers);
    for (WORD i = 0; i < headers->FileHeader.NumberOfSections; ++i, ++section) {
        const DWORD mapped = section->Misc.VirtualSize;
        const DWORD read = section->SizeOfRawData < mapped ? section->SizeOfRawData : mapped;
        const DWORD start = section->VirtualAddress + (fileBacked ? 0 : read);
        const DWORD end = section->VirtualAddress + (fileBacked ? read : mapped);
        if (rva >= start && rva <= end && size <= end - rva) return true;
    }
    return false;
}

// Checked before anything is written: a damaged record must not make the
// boot part write over itself or outside the image.
bool LayoutIsSound(const BYTE* image, const PackedLayout& layout)
{
    if (layout.regionCount == 0 || layout.regionCount > kMaxRegions || layout.skipCount > kMaxSkips ||
        !InSection(image, layout.skipRva, layout.skipCount * 4, true))
        return false;
    for (DWORD i = 0; i < layout.regionCount; i++) {
        const PackedRegion& region = layout.regions[i];
        if (!InSection(image, region.targetRva, region.size, false) ||
            !InSection(image, region.streamRva, region.streamSize, true) ||
            (region.protection != PAGE_EXECUTE_READ && region.protection != PAGE_READONLY))
            return false;
    }
    const BYTE* const fields = reinterpret_cast<const BYTE*>(&layout.regionCount);
    const uLong sum = adler32(adler32(1, fields, reinterpret_cast<const BYTE*>(&layout.sum) - fields),
                              image + layout.skipRva, layout.skipCount * 4);
    return sum == layout.sum;
}

// Adds delta to every address in the region (see PackedLayout); skip moves
// past the listed places it meets.
void Relocate(BYTE* image, const PackedRegion& region, const PackedLayout& layout, DWORD delta,
              const DWORD*& skip, const DWORD* skipEnd)
{
    const DWORD end = region.targetRva + region.size;
    for (DWORD rva = region.targetRva; end - rva >= 4;) {
        DWORD* const value = reinterpret_cast<DWORD*>(image + rva);
        if (skip < skipEnd && *skip == rva) {
            ++skip;
            ++rva;
        } else if (*value - layout.linkedBase < layout.linkedSize) {
            *value += delta;
            rva += 4;
        } else {
            ++rva;
        }
    }
}

bool UnpackRegion(BYTE* image, const PackedRegion& region)
{
    DWORD previous;
    if (!VirtualProtect(image + region.targetRva, region.size, PAGE_READWRITE, &previous)) return false;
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
    return status == Z_STREAM_END && stream.total_out == region.size;
}

__attribute__((noreturn)) void ShowDamaged()
{
    // The file's checksum is checked later by code that is packed, so damage
    // found here is reported with the same words; an unattended run writes
    // them to its record instead of showing them.
    static const char kDamaged[] = "The installer file is damaged!";
    const HANDLE log = commandSwitches.logFile
        ? CreateFileA(commandSwitches.logFile, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr)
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

} // namespace

// Filled in by the packer after the link. Not const: the compiler must read
// what the packer wrote instead of folding these zeros.
extern "C" PackedLayout packedLayout = {
    {'M', 'A', 'R', 'L', 'P', 'A', 'C', 'K'}, 0, {}, 0, 0, 0, 0, 0, 0, bootPartEnd, packedCodeStart};

extern "C" void __stdcall Boot()
{
    // The switches come first: an unattended run of a damaged installer must
    // end without a message box that nobody would answer.
    const char* const line = GetCommandLineA();
    char* const copy = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, lstrlenA(line) + 1));
    if (copy) ReadSwitches(lstrcpyA(copy, line), &commandSwitches);

    BYTE* const image = reinterpret_cast<BYTE*>(&__ImageBase);
    const PackedLayout& layout = packedLayout;
    if (!LayoutIsSound(image, layout)) ShowDamaged();
    const DWORD delta = reinterpret_cast<DWORD>(image) - layout.linkedBase;
    const DWORD* skip = reinterpret_cast<const DWORD*>(image + layout.skipRva);
    const DWORD* const skipEnd = skip + layout.skipCount;
    for (DWORD i = 0; i < layout.regionCount; i++) {
        const PackedRegion& region = layout.regions[i];
        DWORD previous;
        if (!UnpackRegion(image, region)) ShowDamaged();
        if (delta && i < layout.relocatedCount) Relocate(image, region, layout, delta, skip, skipEnd);
        if (!VirtualProtect(image + region.targetRva, region.size, region.protection, &previous))
            ShowDamaged();
    }
    Entry();
}
