// Test fixture: writes setup-script records and whole installer images in
// memory, and reads them back through a PackageSource over a byte buffer.
#pragma once

#include "startup/package.h"
#include "startup/script.h"
#include "startup/setup_state.h"
#include "support/strings.h"

#include <zlib.h>

#include <string>
#include <vector>

namespace fixture {

using Bytes = std::vector<unsigned char>;

inline void PutLe16(Bytes& out, unsigned value)
{
    out.push_back(static_cast<unsigned char>(value));
    out.push_back(static_cast<unsigned char>(value >> 8));
}

inline void PutLe32(Bytes& out, unsigned value)
{
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<unsigned char>(value >> shift));
}

inline void SetLe16(Bytes& out, size_t at, unsigned value)
{
    out[at] = static_cast<unsigned char>(value);
    out[at + 1] = static_cast<unsigned char>(value >> 8);
}

inline void SetLe32(Bytes& out, size_t at, unsigned value)
{
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<unsigned char>(value >> (8 * i));
}

// The text and its NUL.
inline void PutText(Bytes& out, const std::string& text)
{
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}

inline Bytes TextBody(const std::string& text)
{
    Bytes body;
    PutText(body, text);
    return body;
}

// The fields of a product record (type 9).
struct Product {
    std::string name = "Hello";
    std::string title = "Hello 1.0";
    std::string spare1 = "spare one";
    std::string spare2 = "spare two";
    std::string previousFolder = "2,Software\\Hello,InstallDir";
    std::string launchProgram;
    std::string readmeFile;
    unsigned char flags = 0;
};

inline Bytes ProductBody(const Product& p)
{
    Bytes body;
    PutText(body, p.name);
    PutText(body, p.title);
    PutText(body, p.spare1);
    // Binary fields with NULs and commas: not texts, however they look.
    body.insert(body.end(), {0x01, 0x00, 0x00, 0x00, 0x2C, 0x00, 0x41, 0x00});
    PutText(body, p.spare2);
    body.insert(body.end(), {0x00, 0x2C, 0x00, 0x00, 0x07});
    PutText(body, p.previousFolder);
    PutText(body, p.launchProgram);
    PutText(body, p.readmeFile);
    body.push_back(p.flags);
    return body;
}

inline Bytes LocalizedBody(unsigned language, unsigned group, unsigned index, const std::string& text)
{
    Bytes body;
    PutLe16(body, language);
    body.push_back(static_cast<unsigned char>(group));
    body.push_back(static_cast<unsigned char>(index));
    PutText(body, text);
    return body;
}

inline Bytes LanguagesBody(unsigned char autoSelect, const std::vector<unsigned>& ids)
{
    Bytes body{autoSelect};
    for (const unsigned id : ids) PutLe16(body, id);
    return body;
}

// A setup script: records in the order they are added, then the terminator.
struct ScriptBuilder {
    Bytes bytes;

    ScriptBuilder& Record(int type, const Bytes& body)
    {
        PutLe32(bytes, static_cast<unsigned>(type));
        PutLe32(bytes, static_cast<unsigned>(body.size()));
        bytes.insert(bytes.end(), body.begin(), body.end());
        return *this;
    }
    ScriptBuilder& Text(int type, const std::string& text) { return Record(type, TextBody(text)); }
    ScriptBuilder& Variable(const std::string& name, const std::string& value)
    {
        Bytes body;
        PutText(body, name);
        PutText(body, value);
        return Record(RECORD_VARIABLE, body);
    }
    ScriptBuilder& Pages(const std::vector<unsigned char>& shown) { return Record(RECORD_PAGES, shown); }
    ScriptBuilder& ProductRecord(const Product& product) { return Record(RECORD_PRODUCT, ProductBody(product)); }
    ScriptBuilder& Localized(unsigned language, unsigned group, unsigned index, const std::string& text)
    {
        return Record(RECORD_TEXT, LocalizedBody(language, group, index, text));
    }
    ScriptBuilder& Languages(unsigned char autoSelect, const std::vector<unsigned>& ids)
    {
        return Record(RECORD_LANGUAGES, LanguagesBody(autoSelect, ids));
    }
    // The bytes with the -1 terminator.
    Bytes Build() const
    {
        Bytes out = bytes;
        PutLe32(out, 0xFFFFFFFFu);
        return out;
    }
};

// zlib stream (zlib header, 32 KiB window) of data.
inline Bytes Deflate(const Bytes& data, int level = Z_BEST_COMPRESSION)
{
    uLongf length = compressBound(static_cast<uLong>(data.size()));
    Bytes out(length);
    if (compress2(out.data(), &length, data.data(), static_cast<uLong>(data.size()), level) != Z_OK)
        return {};
    out.resize(length);
    return out;
}

// Reproducible bytes that deflate hardly shrinks.
inline Bytes NoisyBytes(size_t count, unsigned seed = 1)
{
    Bytes out(count);
    for (unsigned char& b : out) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<unsigned char>(seed >> 16);
    }
    return out;
}

// The Adler-32 of bytes 40..end, as the integrity check computes it.
inline unsigned SumFrom40(const Bytes& file)
{
    const uLong start = adler32(0, Z_NULL, 0);
    if (file.size() <= kSumStart) return static_cast<unsigned>(start);
    return static_cast<unsigned>(
        adler32(start, file.data() + kSumStart, static_cast<uInt>(file.size() - kSumStart)));
}

// Writes the sum of bytes 40..end into the DOS header field at 0x24.
inline void PatchSum(Bytes& file) { SetLe32(file, kChecksumField, SumFrom40(file)); }

struct ImageOptions {
    unsigned stubSize = 1000;   // bytes in front of the package (at least 64)
    Bytes fileData = {1, 2, 3, 4, 5};
    unsigned installedSize = 123456;
    bool explicitScriptSize = false;
    unsigned scriptSize = 0;    // used when explicitScriptSize
    bool explicitCompressedSize = false;
    unsigned compressedSize = 0; // used when explicitCompressedSize
};

// Where the parts of a built image lie.
struct Image {
    Bytes file;
    unsigned packageOffset;
    unsigned scriptBlock;      // file offset of the scriptSize field
    unsigned compressedLength; // bytes of the zlib stream
};

// A fake installer: MZ header with the three fields, padding up to the
// package, package header, file data, scriptSize and the zlib stream.
inline Image BuildImage(const Bytes& script, const ImageOptions& options = {})
{
    Image image{};
    Bytes& file = image.file;
    file.assign(options.stubSize, 0);
    for (size_t i = kDosHeaderSize; i < file.size(); ++i) file[i] = static_cast<unsigned char>(i * 7);
    file[0] = 'M';
    file[1] = 'Z';
    image.packageOffset = options.stubSize;

    const unsigned scriptOffset = kPackageHeaderSize + static_cast<unsigned>(options.fileData.size());
    PutLe32(file, kPackageHeaderSize);
    PutLe32(file, scriptOffset);
    PutLe32(file, options.installedSize);
    file.insert(file.end(), options.fileData.begin(), options.fileData.end());

    image.scriptBlock = static_cast<unsigned>(file.size());
    PutLe32(file, options.explicitScriptSize ? options.scriptSize : static_cast<unsigned>(script.size()));
    const Bytes stream = Deflate(script);
    image.compressedLength = static_cast<unsigned>(stream.size());
    file.insert(file.end(), stream.begin(), stream.end());

    SetLe16(file, kPackageOffsetField, image.packageOffset);
    SetLe32(file, kCompressedSizeField,
            options.explicitCompressedSize ? options.compressedSize : image.compressedLength);
    PatchSum(file);
    return image;
}

// A file in memory behind a PackageSource, with a record of the reads made
// and switches for the failures of the platform calls.
struct MemoryFile {
    Bytes data;
    unsigned position = 0;
    bool failSize = false;
    unsigned reportedSizeExtra = 0; // GetFileSize claims this many bytes more
    int failReadNumber = -1;        // this read (0 = first) fails
    unsigned long long failAt = ~0ull; // a read that would cover this position fails
    struct Read { unsigned offset; unsigned requested; unsigned returned; };
    std::vector<Read> reads;
    std::vector<unsigned> seeks;

    static bool GetSize(void* context, unsigned long long* size)
    {
        MemoryFile& self = *static_cast<MemoryFile*>(context);
        if (self.failSize) return false;
        *size = static_cast<unsigned>(self.data.size()) + self.reportedSizeExtra;
        return true;
    }
    static bool Seek(void* context, unsigned long long offset)
    {
        MemoryFile& self = *static_cast<MemoryFile*>(context);
        self.seeks.push_back(offset);
        self.position = offset;
        return true;
    }
    static bool ReadBytes(void* context, void* buffer, unsigned count, unsigned* bytesRead)
    {
        MemoryFile& self = *static_cast<MemoryFile*>(context);
        *bytesRead = 0;
        if (static_cast<int>(self.reads.size()) == self.failReadNumber ||
            (self.failAt >= self.position && self.failAt - self.position < count)) {
            self.reads.push_back({self.position, count, 0});
            return false;
        }
        const size_t size = self.data.size();
        const unsigned left = self.position < size ? static_cast<unsigned>(size - self.position) : 0;
        const unsigned done = count < left ? count : left;
        for (unsigned i = 0; i < done; ++i)
            static_cast<unsigned char*>(buffer)[i] = self.data[self.position + i];
        self.reads.push_back({self.position, count, done});
        self.position += done;
        *bytesRead = done;
        return true;
    }
    PackageSource Source() { return PackageSource{this, GetSize, Seek, ReadBytes}; }
};

// Runs LoadPackage on a file image as the entry does (DOS header read first).
inline PackageResult LoadImage(MemoryFile& file)
{
    unsigned char header[kDosHeaderSize] = {};
    for (unsigned i = 0; i < kDosHeaderSize && i < file.data.size(); ++i) header[i] = file.data[i];
    return LoadPackage(file.Source(), header);
}

// The 23 folder paths the tests resolve folder names to: "<Windows>" is
// "C:\Windows", every other name n is "C:\F<n>" (e.g. "C:\F8" for "<Desktop>").
inline std::string FolderPath(int index)
{
    if (index == kFolderCount - 1) return "C:\\Windows";
    return "C:\\F" + std::to_string(index);
}

// A fresh configuration model with the folder table filled, released at the end.
struct ModelScope {
    ModelScope()
    {
        Reset();
        scriptHost = ScriptHost{};
    }
    // Starts again from the defaults, with the folder table filled.
    void Reset()
    {
        ReleaseSetupState();
        ok = InitSetupState();
        for (int i = 0; i < kFolderCount; ++i) setup.folderPaths.Add(FolderPath(i).c_str());
    }
    ~ModelScope()
    {
        ReleaseSetupState();
        scriptHost = ScriptHost{};
    }
    ModelScope(const ModelScope&) = delete;
    ModelScope& operator=(const ModelScope&) = delete;
    bool ok = false;
};

// Hands one record to the parser, framed as WalkScript would frame it.
inline void ParseRecord(int type, const Bytes& body)
{
    Bytes frame;
    PutLe32(frame, static_cast<unsigned>(body.size()));
    frame.insert(frame.end(), body.begin(), body.end());
    ParseScriptRecord(type, frame.data());
}

// The items of a list; null items read as "(null)".
inline std::vector<std::string> Items(const StringList& list)
{
    std::vector<std::string> out;
    for (int i = 0; i < list.Count(); ++i) {
        const char* const item = list.Get(i);
        out.push_back(item ? item : "(null)");
    }
    return out;
}

inline std::string Text(const char* text) { return text ? text : "(null)"; }

} // namespace fixture
