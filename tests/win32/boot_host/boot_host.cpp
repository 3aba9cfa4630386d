// Runs the stub the way the system runs it after loading it at an address of
// its own choosing. The stub is mapped as an image at whatever address is
// free (this program holds the stub's own base); Wine leaves a program loaded
// as a library unrelocated and unbound, so this program applies the stub's
// relocation table and binds its imports as the loader does for a program it
// starts, then calls the entry point. The boot part must then unpack and
// relocate the rest itself. The stub runs as the uninstaller of this
// program's folder (this program's header has no package) and ends the
// process with its own exit code, 0; the codes below are this program's.
//   boot_host STUB
#include <windows.h>

namespace {

// Fills the import address table as the loader does for a program it starts.
bool BindImports(BYTE* image, const IMAGE_NT_HEADERS* headers)
{
    const IMAGE_DATA_DIRECTORY& directory = headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* library = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(image + directory.VirtualAddress);
         directory.Size && library->Name; ++library) {
        const HMODULE module = LoadLibraryA(reinterpret_cast<const char*>(image + library->Name));
        if (!module) return false;
        auto* name = reinterpret_cast<const IMAGE_THUNK_DATA*>(
            image + (library->OriginalFirstThunk ? library->OriginalFirstThunk : library->FirstThunk));
        auto* slot = reinterpret_cast<IMAGE_THUNK_DATA*>(image + library->FirstThunk);
        for (; name->u1.AddressOfData; ++name, ++slot) {
            const FARPROC function = IMAGE_SNAP_BY_ORDINAL(name->u1.Ordinal)
                ? GetProcAddress(module, MAKEINTRESOURCEA(IMAGE_ORDINAL(name->u1.Ordinal)))
                : GetProcAddress(module, reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(
                                             image + name->u1.AddressOfData)->Name);
            DWORD previous;
            if (!function || !VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &previous)) return false;
            slot->u1.Function = reinterpret_cast<DWORD_PTR>(function);
            VirtualProtect(slot, sizeof *slot, previous, &previous);
        }
    }
    return true;
}

// Adds delta to every address the relocation table names.
bool Relocate(BYTE* image, const IMAGE_NT_HEADERS* headers, DWORD delta)
{
    const IMAGE_DATA_DIRECTORY& directory = headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_BASERELOC];
    for (DWORD at = 0; at < directory.Size;) {
        const auto* block = reinterpret_cast<const IMAGE_BASE_RELOCATION*>(image + directory.VirtualAddress + at);
        const WORD* entries = reinterpret_cast<const WORD*>(block + 1);
        for (DWORD i = 0; i < (block->SizeOfBlock - sizeof *block) / 2; ++i) {
            if (entries[i] >> 12 != IMAGE_REL_BASED_HIGHLOW) continue;
            DWORD* const value = reinterpret_cast<DWORD*>(image + block->VirtualAddress + (entries[i] & 0xFFF));
            DWORD previous;
            if (!VirtualProtect(value, 4, PAGE_READWRITE, &previous)) return false;
            *value += delta;
            VirtualProtect(value, 4, previous, &previous);
        }
        if (block->SizeOfBlock < sizeof *block) return false;
        at += block->SizeOfBlock;
    }
    return directory.Size != 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) return 102;
    const HMODULE stub = LoadLibraryExA(argv[1], nullptr, DONT_RESOLVE_DLL_REFERENCES);
    if (!stub) return 103;
    BYTE* const image = reinterpret_cast<BYTE*>(stub);
    const IMAGE_NT_HEADERS* const headers =
        reinterpret_cast<const IMAGE_NT_HEADERS*>(image + reinterpret_cast<const IMAGE_DOS_HEADER*>(image)->e_lfanew);
    // Loaded where it was linked to be, nothing would have been relocated.
    if (reinterpret_cast<DWORD_PTR>(stub) == headers->OptionalHeader.ImageBase) return 104;
    if (!Relocate(image, headers, reinterpret_cast<DWORD_PTR>(stub) - headers->OptionalHeader.ImageBase) ||
        !BindImports(image, headers))
        return 105;
    const auto entry = reinterpret_cast<void(WINAPI*)()>(image + headers->OptionalHeader.AddressOfEntryPoint);
    entry();
    return 106;
}
