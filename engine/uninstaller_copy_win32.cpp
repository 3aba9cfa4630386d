// uninstall.exe and uninstall.log, put in place at completion.
#include "engine/uninstaller_copy.h"

#include "engine/install_engine.h"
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
    return WriteFileBytes(file, bytes, length) == 0;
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
// moves it onto target: the file in place is always complete and has the
// folder's own permissions. The temporary file is gone afterwards either way.
bool WriteIntoPlace(const char* target, bool (*fill)(HANDLE out, const void* context),
                    const void* context)
{
    char* const folder = ParentFolder(target);
    char temporary[MAX_PATH];
    const bool named = CreateTemporaryName(folder, temporary);
    FreeMemory(folder);
    if (!named) return false;
    // No sharing while it is written: nobody can change it before it is in place.
    const HANDLE out = CreateOutputFile(temporary, 0);
    bool written = out != INVALID_HANDLE_VALUE && fill(out, context) && FlushFileBuffers(out);
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    if (written) written = ReplaceFileNow(temporary, target);
    if (!written) DeleteFileA(temporary);
    return written;
}

// The stub's part of the installer: the first stubSize bytes of view.
struct StubImage {
    const unsigned char* view;
    unsigned stubSize;
};

// A signed installer's PE headers name its certificate table, which the copy
// does not carry, and a checksum over the whole installer: the copy gets
// neither, as the build tool writes an unsigned stub, and can be signed anew.
bool ClearSignatureFields(HANDLE out, const StubImage& stub)
{
    static const unsigned char zeros[8] = {};
    const unsigned pe = ReadLe32(stub.view + kPeOffsetField);
    if (pe > stub.stubSize || stub.stubSize - pe < kCertificateEntryAt + 8) return true;
    return WriteAt(out, pe + kPeChecksumAt, zeros, 4) && WriteAt(out, pe + kCertificateEntryAt, zeros, 8);
}

bool WriteStub(HANDLE out, const void* context)
{
    const StubImage& stub = *static_cast<const StubImage*>(context);
    unsigned char header[kDosHeaderSize];
    CopyBytes(header, stub.view, kDosHeaderSize);
    // Package offset 0: the copy starts in uninstaller mode.
    header[kPackageOffsetField] = 0;
    header[kPackageOffsetField + 1] = 0;
    return WriteAll(out, stub.view, stub.stubSize) && WriteAt(out, 0, header, kDosHeaderSize) &&
           ClearSignatureFields(out, stub) && WriteUninstallIcon(out, stub.view, stub.stubSize);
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

bool PlaceUninstallerCopy(const unsigned char* view, unsigned long long fileSize, const char* target)
{
    // The package offset lies outside the integrity sum: it must fit the file.
    if (fileSize < kDosHeaderSize) return false;
    const StubImage stub = {view, ReadLe16(view + kPackageOffsetField)};
    if (stub.stubSize < kDosHeaderSize || stub.stubSize > fileSize) return false;
    return WriteIntoPlace(target, WriteStub, &stub);
}

bool PlaceLogFile(const StringList& lines, const char* target)
{
    return WriteIntoPlace(target, WriteLines, &lines);
}
