// The uninstaller copy and the files that are put in place at completion.
#include "engine/uninstaller_copy.h"

#include "engine/replace_on_restart.h"
#include "resources/resource_ids.h"
#include "startup/package.h"
#include "startup/run_state.h"
#include "support/paths.h"
#include "support/runtime.h"
#include "support/strings.h"

namespace {

constexpr unsigned kCopyPiece = 64 * 1024;

bool WriteAll(HANDLE file, const void* bytes, unsigned length)
{
    DWORD written = 0;
    return WriteFile(file, bytes, length, &written, nullptr) && written == length;
}

bool WriteAt(HANDLE file, unsigned offset, const void* bytes, unsigned length)
{
    return SetFilePointer(file, static_cast<LONG>(offset), nullptr, FILE_BEGIN) !=
               INVALID_SET_FILE_POINTER &&
           WriteAll(file, bytes, length);
}

// A resource of the running program: its bytes and size (0 when missing).
unsigned ProgramResource(unsigned id, unsigned type, const unsigned char** bytes)
{
    const HRSRC found = FindResourceA(run.instance, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(type));
    *bytes = found ? static_cast<const unsigned char*>(LockResource(LoadResource(run.instance, found)))
                   : nullptr;
    return *bytes ? SizeofResource(run.instance, found) : 0;
}

// Where the size bytes at image first occur in the stub, or -1.
int FindInStub(const unsigned char* stub, unsigned stubSize, const unsigned char* image, unsigned size)
{
    for (unsigned at = 0; size <= stubSize && at <= stubSize - size; ++at) {
        unsigned same = 0;
        while (same < size && stub[at + same] == image[same]) ++same;
        if (same == size) return static_cast<int>(at);
    }
    return -1;
}

// The uninstall icon's images over the program icon's images in the copy.
// The two icons hold images of the same sizes (resources/stub.rc): each
// image of the program's icon group is found in the stub's bytes and
// overwritten with the icon file's image of the same byte size. An image
// without such a twin keeps its bytes.
bool WriteUninstallIcon(HANDLE file, const unsigned char* stub, unsigned stubSize)
{
    const unsigned char* icon;
    const unsigned char* group;
    const unsigned iconSize = ProgramResource(IDR_UNINSTALL_ICON, 10 /* RT_RCDATA */, &icon);
    const unsigned groupSize = ProgramResource(IDI_MAIN, 14 /* RT_GROUP_ICON */, &group);
    if (iconSize < 6 || groupSize < 6) return true;
    const unsigned images = ReadLe16(group + 4);
    const unsigned twins = ReadLe16(icon + 4);
    for (unsigned i = 0; i < images && 6 + 14 * (i + 1) <= groupSize; ++i) {
        const unsigned char* own;
        const unsigned ownSize = ProgramResource(ReadLe16(group + 6 + 14 * i + 12), 3 /* RT_ICON */, &own);
        for (unsigned j = 0; ownSize && j < twins && 6 + 16 * (j + 1) <= iconSize; ++j) {
            const unsigned size = ReadLe32(icon + 6 + 16 * j + 8);
            const unsigned offset = ReadLe32(icon + 6 + 16 * j + 12);
            if (size != ownSize || offset > iconSize || size > iconSize - offset) continue;
            const int at = FindInStub(stub, stubSize, own, ownSize);
            if (at >= 0 && !WriteAt(file, static_cast<unsigned>(at), icon + offset, size)) return false;
            break;
        }
    }
    return true;
}

// Writes a new file beside target under a temporary name with fill, then
// moves it onto target. The temporary file is gone afterwards either way.
bool WriteIntoPlace(const char* target, bool (*fill)(HANDLE out, const void* context),
                    const void* context)
{
    char* const folder = ParentFolder(target);
    char temporary[MAX_PATH];
    const bool named = folder && GetTempFileNameA(folder, "MRL", 0, temporary);
    FreeMemory(folder);
    if (!named) return false;
    // No sharing while it is written: nobody can change it before it is in place.
    const HANDLE out = CreateFileA(temporary, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    bool written = out != INVALID_HANDLE_VALUE && fill(out, context) && FlushFileBuffers(out);
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    if (written) written = ReplaceFileNow(temporary, target);
    if (!written) DeleteFileA(temporary);
    return written;
}

bool CopyFromStart(HANDLE out, const void* context)
{
    const HANDLE copy = *static_cast<const HANDLE*>(context);
    if (SetFilePointer(copy, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) return false;
    unsigned char* const piece = static_cast<unsigned char*>(AllocFixed(kCopyPiece));
    bool ok = piece != nullptr;
    for (DWORD got = 0; ok; ) {
        ok = ReadFile(copy, piece, kCopyPiece, &got, nullptr) != FALSE;
        if (!ok || got == 0) break;
        ok = WriteAll(out, piece, got);
    }
    FreeMemory(piece);
    return ok;
}

bool WriteLines(HANDLE out, const void* context)
{
    const StringList& lines = *static_cast<const StringList*>(context);
    char* const piece = static_cast<char*>(AllocFixed(kCopyPiece));
    if (!piece) return false;
    bool ok = true;
    unsigned used = 0;
    for (int i = 0; ok && i < lines.Count(); ++i) {
        const char* line = lines.Get(i);
        unsigned length = static_cast<unsigned>(TextLength(line));
        if (used + length > kCopyPiece) {
            ok = WriteAll(out, piece, used);
            used = 0;
        }
        if (length > kCopyPiece) {
            ok = ok && WriteAll(out, line, length);
            length = 0;
        }
        CopyBytes(piece + used, line, static_cast<int>(length));
        used += length;
    }
    ok = ok && WriteAll(out, piece, used);
    FreeMemory(piece);
    return ok;
}

} // namespace

HANDLE WriteUninstallerCopy(const unsigned char* view, unsigned long long fileSize, const char* path)
{
    // The package offset lies outside the integrity sum: it must fit the file.
    if (fileSize < kDosHeaderSize) return INVALID_HANDLE_VALUE;
    const unsigned stubSize = ReadLe16(view + kPackageOffsetField);
    if (stubSize < kDosHeaderSize || stubSize > fileSize) return INVALID_HANDLE_VALUE;
    const HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                    CREATE_ALWAYS, FILE_FLAG_SEQUENTIAL_SCAN | FILE_ATTRIBUTE_TEMPORARY,
                                    nullptr);
    if (file == INVALID_HANDLE_VALUE) return file;
    unsigned char header[kDosHeaderSize];
    CopyBytes(header, view, kDosHeaderSize);
    header[kPackageOffsetField] = 0;
    header[kPackageOffsetField + 1] = 0;
    if (WriteAll(file, view, stubSize) && WriteAt(file, 0, header, kDosHeaderSize) &&
        WriteUninstallIcon(file, view, stubSize))
        return file;
    CloseHandle(file);
    DeleteFileA(path);
    return INVALID_HANDLE_VALUE;
}

bool PlaceUninstallerCopy(HANDLE copy, const char* target)
{
    return copy != INVALID_HANDLE_VALUE && WriteIntoPlace(target, CopyFromStart, &copy);
}

bool PlaceLogFile(const StringList& lines, const char* target)
{
    return WriteIntoPlace(target, WriteLines, &lines);
}
