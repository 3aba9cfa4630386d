// Shared pieces of the fuzz targets and their seed writer: the folder table,
// a platform stand-in for the parser, and installer images built in memory
// around a script (stored deflate blocks, so no compressor is needed).
#pragma once

#include "startup/package.h"
#include "startup/script.h"
#include "startup/setup_state.h"
#include "support/strings.h"

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace fuzz {

using Bytes = std::vector<uint8_t>;

inline void FillFolders()
{
    static const char* const kPaths[kFolderCount] = {
        "C:\\AppData", "C:\\CD", "C:\\CF", "C:\\CFiles", "C:\\CP", "C:\\CSM", "C:\\CS", "C:\\CT",
        "C:\\Desktop", "C:\\Fav", "C:\\Fonts", "C:\\Net", "C:\\Docs", "C:\\Program Files",
        "C:\\Programs", "C:\\QL", "C:\\SendTo", "C:\\SM", "C:\\SU", "C:\\Windows\\System32",
        "C:\\Temp", "C:\\Tpl", "C:\\Windows",
    };
    for (const char* path : kPaths) setup.folderPaths.Add(path);
}

// The registry answers every lookup with the key text, so the previous-folder
// path is taken whenever the key is not empty.
inline char* EchoRegistry(const char*, const char* key, const char*) { return DuplicateText(key); }
inline unsigned GermanUser() { return 0x0407; }

inline void InstallHost() { scriptHost = ScriptHost{EchoRegistry, GermanUser}; }

inline void PutLe32(Bytes& out, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

inline void SetLe32(Bytes& out, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// A valid zlib stream of data made of stored blocks.
inline Bytes StoredZlib(const uint8_t* data, size_t size)
{
    Bytes out{0x78, 0x01};
    size_t done = 0;
    do {
        const size_t chunk = size - done < 65535 ? size - done : 65535;
        const bool last = done + chunk == size;
        out.push_back(last ? 1 : 0);
        out.push_back(static_cast<uint8_t>(chunk));
        out.push_back(static_cast<uint8_t>(chunk >> 8));
        out.push_back(static_cast<uint8_t>(~chunk));
        out.push_back(static_cast<uint8_t>(~chunk >> 8));
        out.insert(out.end(), data + done, data + done + chunk);
        done += chunk;
    } while (done < size);
    const uint32_t sum = static_cast<uint32_t>(adler32(adler32(0, Z_NULL, 0), data, static_cast<uInt>(size)));
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(sum >> shift));
    return out;
}

// The Adler-32 of bytes 40..end written into the DOS header field.
inline void PatchSum(Bytes& file)
{
    if (file.size() < kDosHeaderSize) return;
    const uLong start = adler32(0, Z_NULL, 0);
    SetLe32(file, kChecksumField,
            static_cast<uint32_t>(adler32(start, file.data() + kSumStart,
                                          static_cast<uInt>(file.size() - kSumStart))));
}

// An installer image around script: 256-byte stub, package header, a little
// file data, scriptSize and the stream; the two size fields as given.
inline Bytes ImageAround(const uint8_t* script, size_t size, uint32_t scriptSize,
                         uint32_t compressedSize, bool exactCompressedSize)
{
    constexpr uint32_t kStub = 256;
    Bytes file(kStub, 0);
    file[0] = 'M';
    file[1] = 'Z';
    PutLe32(file, kPackageHeaderSize);
    PutLe32(file, kPackageHeaderSize + 3);
    PutLe32(file, 4096);
    file.insert(file.end(), {0xAA, 0xBB, 0xCC});
    PutLe32(file, scriptSize);
    const Bytes stream = StoredZlib(script, size);
    file.insert(file.end(), stream.begin(), stream.end());
    file[kPackageOffsetField] = static_cast<uint8_t>(kStub);
    file[kPackageOffsetField + 1] = static_cast<uint8_t>(kStub >> 8);
    SetLe32(file, kCompressedSizeField,
            exactCompressedSize ? static_cast<uint32_t>(stream.size()) : compressedSize);
    PatchSum(file);
    return file;
}

// A PackageSource over a byte buffer.
struct MemoryFile {
    const uint8_t* data;
    size_t size;
    size_t position;

    static bool GetSize(void* context, unsigned long long* size)
    {
        *size = static_cast<unsigned>(static_cast<MemoryFile*>(context)->size);
        return true;
    }
    static bool Seek(void* context, unsigned long long offset)
    {
        static_cast<MemoryFile*>(context)->position = offset;
        return true;
    }
    static bool Read(void* context, void* buffer, unsigned count, unsigned* bytesRead)
    {
        MemoryFile& self = *static_cast<MemoryFile*>(context);
        const size_t left = self.position < self.size ? self.size - self.position : 0;
        const size_t done = count < left ? count : left;
        if (done) std::memcpy(buffer, self.data + self.position, done);
        self.position += done;
        *bytesRead = static_cast<unsigned>(done);
        return true;
    }
    PackageSource Source() { return PackageSource{this, GetSize, Seek, Read}; }
};

} // namespace fuzz
