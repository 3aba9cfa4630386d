/*
 * Builds an installer file from a loaded project. The stub is written first, then the file data
 * group by group, then the deflated setup script. Each group header and the package header have
 * space reserved before their contents and are filled in once their offsets are known. The
 * Adler-32 sum over bytes 40 onward is therefore built from separately summed pieces joined with
 * adler32_combine in file order. File contents come from a Compressor through Take in the same
 * order the jobs were queued. ProgressReporter polls that Compressor from its own thread, and
 * OutputFile keeps everything under a temporary name until Commit renames it.
 */
#include "package_writer.h"

#include "compressor.h"
#include "package_reader.h"
#include "progress.h"
#include "project_loader.h"
#include "script_writer.h"
#include "stub_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

namespace marlinpack {

namespace {

constexpr uint64_t kMaxOffset = 0xFFFFFFFFu; // every offset and size field is 32 bits
// Three 32-bit fields at the package start, in this order: the file-data offset, the script offset
// and the installed size.
constexpr uint32_t kPackageHeaderSize = 12;
constexpr int kScriptCompressionLevel = 9;
// One piece is 1 MiB; it sizes every copy buffer here, so memory stays bounded however large the
// files are.
constexpr size_t kCopyPieceSize = 1u << 20;

// The output file under a temporary name beside its final place; it only
// takes the final name when Commit is reached, so a refusal leaves nothing.
class OutputFile {
public:
    // mkstemp replaces the trailing XXXXXX in temporary_ in place and opens the file. Keeping it
    // beside path keeps the later rename on one filesystem.
    explicit OutputFile(const std::string& path) : path_(path)
    {
        temporary_ = path + ".XXXXXX";
        descriptor_ = mkstemp(&temporary_[0]);
        if (descriptor_ < 0)
            throw Error("cannot create '" + path + "': " + strerror(errno));
    }
    // A descriptor still open means Commit never completed, so the partial temporary file is
    // removed.
    ~OutputFile()
    {
        if (descriptor_ >= 0) {
            close(descriptor_);
            unlink(temporary_.c_str());
        }
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // pwrite at an explicit offset lets header slots written earlier be filled in later without
    // seeking. Short writes are continued, EINTR is retried, and a zero-byte write counts as an
    // error.
    void WriteAt(uint64_t offset, const void* data, size_t size)
    {
        const unsigned char* bytes = static_cast<const unsigned char*>(data);
        while (size > 0) {
            const ssize_t written = pwrite(descriptor_, bytes, size, static_cast<off_t>(offset));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                throw Error("cannot write '" + path_ + "': " + strerror(errno));
            bytes += written;
            offset += static_cast<uint64_t>(written);
            size -= static_cast<size_t>(written);
        }
    }

    // Copies size bytes of source, from its offset 0, to offset in the output.
    void CopyFrom(int source, uint64_t offset, uint64_t size)
    {
        // copy_file_range advances from and to itself. If it stops early, the pread loop below
        // resumes at the same positions with the remaining size.
        off_t from = 0, to = static_cast<off_t>(offset);
        while (size > 0) {
            const ssize_t copied = copy_file_range(source, &from, descriptor_, &to, size, 0);
            if (copied < 0 && errno == EINTR)
                continue;
            if (copied <= 0)
                break; // not supported here, or a short source: copy by hand
            size -= static_cast<uint64_t>(copied);
        }
        // The buffer is no larger than what is left; it is empty when copy_file_range already did
        // everything.
        std::vector<unsigned char> buffer(size < kCopyPieceSize ? size : kCopyPieceSize);
        while (size > 0) {
            const size_t piece = size < buffer.size() ? size : buffer.size();
            const ssize_t got = pread(source, buffer.data(), piece, from);
            if (got < 0 && errno == EINTR)
                continue;
            // A zero read means the source ended before size bytes were copied.
            if (got <= 0)
                throw Error("cannot read a temporary file: " + std::string(got < 0 ? strerror(errno) : "it is short"));
            WriteAt(static_cast<uint64_t>(to), buffer.data(), static_cast<size_t>(got));
            from += got;
            to += got;
            size -= static_cast<uint64_t>(got);
        }
    }

    // umask can only be read by setting it, so it is restored at once. The file then gets the
    // permissions a newly created executable would get, instead of mkstemp's owner-only mode.
    void Commit()
    {
        const mode_t mask = umask(0);
        umask(mask);
        fchmod(descriptor_, 0777 & ~mask);
        // Write errors can first show up at close, so its result is checked before the file takes
        // the final name.
        if (close(descriptor_) != 0) {
            descriptor_ = -1;
            unlink(temporary_.c_str());
            throw Error("cannot write '" + path_ + "': " + strerror(errno));
        }
        descriptor_ = -1;
        if (rename(temporary_.c_str(), path_.c_str()) != 0) {
            const int error = errno;
            unlink(temporary_.c_str());
            throw Error("cannot create '" + path_ + "': " + strerror(error));
        }
    }

private:
    std::string path_;
    std::string temporary_;
    int descriptor_ = -1;
};

uint32_t Adler(uint32_t sum, const std::vector<unsigned char>& bytes)
{
    if (bytes.empty())
        return sum; // zlib reads a null buffer as a request for the initial value
    return static_cast<uint32_t>(adler32_z(sum, bytes.data(), bytes.size()));
}

// Yields the sum of the first part followed by a second part of secondLength bytes, each summed
// from 1. For example, Combine(Adler(1,A), Adler(1,B), B.size()) equals Adler(1, A then B).
uint32_t Combine(uint32_t first, uint32_t second, uint64_t secondLength)
{
    return static_cast<uint32_t>(adler32_combine(first, second, static_cast<z_off_t>(secondLength)));
}

// Copies a stored source file of packed.size bytes into the output at offset
// in pieces; returns the Adler-32 of what was copied. Throws when the file
// cannot be read or no longer has that size.
uint32_t CopyStoredFile(OutputFile& output, uint64_t offset, const PackedFile& packed, const Location& origin,
                        Compressor& compressor)
{
    const std::string& path = packed.storedPath;
    const FileDescriptor source(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!source)
        throw Error(origin, "cannot read '" + path + "': " + strerror(errno));
    std::vector<unsigned char> buffer(kCopyPieceSize);
    // 1 is the Adler-32 starting value.
    uint32_t sum = 1;
    uint64_t done = 0;
    for (;;) {
        const ssize_t got = read(source.get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw Error(origin, "cannot read '" + path + "': " + strerror(errno));
        // Reading past packed.size means the file grew. done then exceeds the size, so the check
        // below throws. For example, size 100 with done 50 and a 60-byte read gives done 110.
        if (got == 0 || done + static_cast<uint64_t>(got) > packed.size) {
            done += static_cast<uint64_t>(got);
            break;
        }
        output.WriteAt(offset + done, buffer.data(), static_cast<size_t>(got));
        sum = static_cast<uint32_t>(adler32_z(sum, buffer.data(), static_cast<size_t>(got)));
        // Bytes up to packed.bytesCounted are not passed to CountBytes again. With bytesCounted at
        // 3 MiB, the first three 1 MiB pieces add nothing and each later piece adds 1 MiB.
        const uint64_t counted = done > packed.bytesCounted ? done : packed.bytesCounted;
        done += static_cast<uint64_t>(got);
        if (done > counted)
            compressor.CountBytes(done - counted);
    }
    // Also catches a file that shrank, since the loop then ends at EOF short of packed.size.
    if (done != packed.size)
        throw Error(origin, "'" + path + "' changed while it was being packed");
    return sum;
}

// Reports the build's counts to a listener from a thread of its own, about
// every kProgressPeriodSeconds, until Finish.
class ProgressReporter {
public:
    ProgressReporter(ProgressListener* listener, const Compressor& compressor, uint64_t bytesTotal,
                     uint64_t filesTotal)
        : listener_(listener), compressor_(compressor), bytesTotal_(bytesTotal), filesTotal_(filesTotal),
          start_(std::chrono::steady_clock::now())
    {
        // Without a listener no thread runs, and Stop only sets the flag.
        if (listener_)
            thread_ = std::thread([this] { Run(); });
    }
    // Stops and joins the thread on every exit, including when WriteInstaller throws, because the
    // thread reads compressor_.
    ~ProgressReporter() { Stop(); }
    ProgressReporter(const ProgressReporter&) = delete;
    ProgressReporter& operator=(const ProgressReporter&) = delete;

    // filesDone_ is atomic because the reporting thread reads it while the writer increments it.
    void FileWritten() { filesDone_++; }
    void Finish()
    {
        // Joins the periodic thread first, so the final report marked true is the last one the
        // listener hears.
        Stop();
        if (listener_)
            listener_->Report(Counts(), true);
    }

private:
    BuildCounts Counts() const
    {
        BuildCounts counts;
        counts.bytesDone = compressor_.BytesRead();
        counts.bytesTotal = bytesTotal_;
        counts.filesDone = filesDone_;
        counts.filesTotal = filesTotal_;
        counts.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        return counts;
    }
    void Run()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        const auto period = std::chrono::duration<double>(kProgressPeriodSeconds);
        while (!stopping_) {
            // The predicate makes a Stop that arrives during the wait end the loop at once; a
            // timeout falls through to a report.
            if (stopped_.wait_for(lock, period, [this] { return stopping_; }))
                break;
            // The mutex is released while the listener runs, so Stop can set the flag without
            // waiting for Report.
            lock.unlock();
            listener_->Report(Counts(), false);
            lock.lock();
        }
    }
    void Stop()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The flag is set under the mutex, so Run cannot check the predicate and then miss the
            // notification. A second Stop, from the destructor after Finish, finds nothing to
            // join.
            stopping_ = true;
        }
        stopped_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }

    ProgressListener* listener_;
    const Compressor& compressor_;
    const uint64_t bytesTotal_, filesTotal_;
    const std::chrono::steady_clock::time_point start_;
    std::atomic<uint64_t> filesDone_{0};
    bool stopping_ = false;
    std::mutex mutex_;
    std::condition_variable stopped_;
    std::thread thread_;
};

void CheckOffset(uint64_t value, const std::string& what)
{
    if (value > kMaxOffset)
        throw Error("the installer is too large: " + what + " would pass 4 GiB, and the installer's offsets are 32 bits");
}

// Entry layout: name, level, flags. A folder ends after flag 0. A file's flags have bit 0 set and
// bit 1 when compressed, followed by find-data fields, size high and low, the version pair, and
// the length of the data that follows.
std::vector<unsigned char> EntryHeader(const FileItem& item, const PackedFile* packed)
{
    std::vector<unsigned char> header;
    AppendText(header, item.name);
    AppendU32(header, static_cast<uint32_t>(item.level));
    if (!packed) {
        AppendU8(header, 0); // a folder
        return header;
    }
    AppendU8(header, 1 | (packed->compressed ? 2 : 0));
    // attributes .. size low: the leading fields of a Win32 find-data record
    AppendU32(header, item.attributes);
    AppendU64(header, item.creationTime);
    AppendU64(header, item.accessTime);
    AppendU64(header, item.writeTime);
    AppendU32(header, static_cast<uint32_t>(item.size >> 32));
    AppendU32(header, static_cast<uint32_t>(item.size));
    AppendU32(header, packed->version.mostSignificant);
    AppendU32(header, packed->version.leastSignificant);
    AppendU32(header, static_cast<uint32_t>(packed->size));
    return header;
}

} // namespace

void CheckStub(const std::vector<unsigned char>& stub, const std::string& name)
{
    if (stub.size() > kMaxStubSize)
        throw Error(name + " is " + std::to_string(stub.size()) +
                    " bytes; it must stay below 65,536 bytes because the package offset is a 16-bit field");
    // At least 64 bytes, so the fields at 0x12, 0x1C and 0x24 and the summed range starting at 40
    // all lie inside the stub.
    if (stub.size() < 64 || stub[0] != 'M' || stub[1] != 'Z')
        throw Error(name + " is not a Windows executable (no 64-byte header starting with MZ)");
}

std::vector<unsigned char> ReadStub(const std::string& path)
{
    std::error_code ignored;
    // Checked first so a directory or missing path gets this message rather than a read failure.
    if (!std::filesystem::is_regular_file(path, ignored))
        throw Error("cannot open the stub '" + path + "'");
    const std::vector<unsigned char> stub = ReadWholeFile(path);
    CheckStub(stub, "the stub '" + path + "'");
    return stub;
}

uint64_t InstalledSize(const Project& project)
{
    uint64_t total = 0;
    for (const FileGroup& group : project.fileGroups)
        for (const FileItem& item : group.items)
            if (!item.isFolder)
                total += (item.size + kClusterSize - 1) / kClusterSize * kClusterSize;
    return total;
}

BuildSummary WriteInstaller(const Project& project, const std::vector<unsigned char>& givenStub,
                            const std::string& outputPath, int threads, ProgressListener* progress)
{
    CheckStub(givenStub, "the stub");
    const std::vector<unsigned char> stub = PrepareStub(givenStub, project.executionLevel);
    BuildSummary summary;
    summary.warnings = project.warnings;
    // Jobs are queued in the same group and item order, skipping folders, as the write loop below
    // consumes them with Take(job++); the two orders must match.
    std::vector<CompressionJob> jobs;
    uint64_t bytesTotal = 0;
    for (const FileGroup& group : project.fileGroups)
        for (const FileItem& item : group.items) {
            if (item.isFolder)
                continue;
            // Rejected before compression starts, because an entry's size fields cannot hold more.
            if (item.size > kMaxOffset)
                throw Error(item.origin, "'" + item.sourcePath + "' is larger than 4 GiB, which the installer cannot hold");
            jobs.push_back({item.sourcePath, item.size, group.compressionLevel, HasVersionedExtension(item.name),
                            item.origin});
            bytesTotal += item.size;
        }
    const uint64_t installedSize = InstalledSize(project);
    if (installedSize > kMaxOffset)
        throw Error("the installed files need " + std::to_string(installedSize) +
                    " bytes; the installer's size field holds at most 4 GiB");
    summary.installedSize = static_cast<uint32_t>(installedSize);

    const uint64_t filesTotal = jobs.size();
    std::error_code ignored;
    const std::filesystem::path outputFolder = std::filesystem::absolute(outputPath, ignored).parent_path();
    Compressor compressor(std::move(jobs), threads, outputFolder.string());
    // Declared after compressor, so it is destroyed first; its thread reads compressor and is
    // joined before compressor goes away.
    ProgressReporter reporter(progress, compressor, bytesTotal, filesTotal);

    OutputFile output(outputPath);
    const uint64_t packageOffset = stub.size();
    output.WriteAt(0, stub.data(), stub.size());
    // The sum covers bytes 40 to the end. Parts written later (group headers,
    // the package header) are summed separately and combined in file order.
    const uint32_t stubSum = static_cast<uint32_t>(adler32_z(1, stub.data() + 40, stub.size() - 40));

    // Leaves room for the package header, which is written after the script.
    uint64_t position = packageOffset + kPackageHeaderSize;
    uint32_t dataSum = 1;
    uint64_t dataLength = 0;
    size_t job = 0;
    for (const FileGroup& group : project.fileGroups) {
        summary.groups++;
        const uint64_t groupStart = position;
        // Reserved space: five 32-bit fields, the folder text and one more byte. The slot is
        // filled after the entries, since its first field is the group's end. For folder "bin" it
        // is 24 bytes.
        const uint64_t headerLength = 20 + group.folder.size() + 1;
        position += headerLength;
        // The entries are summed on their own from 1, because the group header in front of them is
        // not known yet.
        uint32_t entriesSum = 1;
        uint64_t entriesLength = 0;
        for (const FileItem& item : group.items) {
            std::vector<unsigned char> header;
            // A folder keeps this empty PackedFile. It takes the last branch, writes no data and
            // contributes a sum of 1 over length 0.
            PackedFile packed;
            if (item.isFolder) {
                header = EntryHeader(item, nullptr);
                summary.folders++;
            } else {
                packed = compressor.Take(job++);
                header = EntryHeader(item, &packed);
                summary.files++;
                summary.fileBytes += item.size;
                summary.packedBytes += packed.size;
            }
            // Measured from the package start, like all offsets inside the package.
            CheckOffset(position + header.size() + packed.size - packageOffset, "the file data");
            output.WriteAt(position, header.data(), header.size());
            position += header.size();
            uint32_t fileSum;
            // The data comes from one of three places: a stored source file copied directly, a
            // spill file whose sum the Compressor already holds, or bytes in memory.
            if (!packed.storedPath.empty()) {
                fileSum = CopyStoredFile(output, position, packed, item.origin, compressor);
            } else if (packed.spill) {
                output.CopyFrom(packed.spill.get(), position, packed.size);
                fileSum = packed.spillSum;
            } else {
                output.WriteAt(position, packed.data.data(), packed.data.size());
                fileSum = Adler(1, packed.data);
            }
            position += packed.size;
            entriesSum = Combine(Adler(entriesSum, header), fileSum, packed.size);
            entriesLength += header.size() + packed.size;
            if (!item.isFolder)
                reporter.FileWritten();
        }
        std::vector<unsigned char> groupHeader;
        // Relative to the package start, matching the reader's endOffset.
        AppendU32(groupHeader, static_cast<uint32_t>(position - packageOffset)); // where the next group begins
        AppendU32(groupHeader, group.overwriteMode);
        AppendU32(groupHeader, group.comparisonBasis);
        AppendU32(groupHeader, group.shared ? 1 : 0);
        AppendU32(groupHeader, 0); // reserved
        AppendText(groupHeader, group.folder);
        output.WriteAt(groupStart, groupHeader.data(), groupHeader.size());
        // Joins in file order: the earlier groups, this header over its headerLength bytes, then
        // this group's entries.
        dataSum = Combine(Combine(dataSum, Adler(1, groupHeader), headerLength), entriesSum, entriesLength);
        dataLength += headerLength + entriesLength;
    }

    const uint64_t scriptOffset = position - packageOffset;
    const std::vector<unsigned char> script = WriteScript(project);
    const std::vector<unsigned char> compressedScript =
        Deflate(script.data(), script.size(), kScriptCompressionLevel);
    std::vector<unsigned char> scriptBlock;
    // The block holds the script's inflated size followed by the deflated bytes.
    AppendU32(scriptBlock, static_cast<uint32_t>(script.size()));
    scriptBlock.insert(scriptBlock.end(), compressedScript.begin(), compressedScript.end());
    // Zeros up to a multiple of 8 bytes: a signing tool appends its
    // certificate table there without padding of its own, so the signed
    // file's bytes before the table are those summed here.
    scriptBlock.resize(scriptBlock.size() + (8 - (position + scriptBlock.size()) % 8) % 8, 0);
    // An absolute position here, stub included, because it bounds the whole file.
    CheckOffset(position + scriptBlock.size(), "the installer file");
    output.WriteAt(position, scriptBlock.data(), scriptBlock.size());
    position += scriptBlock.size();

    std::vector<unsigned char> packageHeader;
    AppendU32(packageHeader, kPackageHeaderSize); // the file data follows the header directly
    AppendU32(packageHeader, static_cast<uint32_t>(scriptOffset));
    AppendU32(packageHeader, summary.installedSize);
    output.WriteAt(packageOffset, packageHeader.data(), packageHeader.size());

    // File order again: stub bytes from 40 on, the package header, all groups, then the padded
    // script block.
    uint32_t sum = Combine(stubSum, Adler(1, packageHeader), kPackageHeaderSize);
    sum = Combine(sum, dataSum, dataLength);
    sum = Combine(sum, Adler(1, scriptBlock), scriptBlock.size());

    // The three fields lie below offset 40, outside the sum.
    std::vector<unsigned char> field;
    // Fits in 16 bits because CheckStub limits the stub to 65,535 bytes. These three fields are
    // the reader's packageOffset, compressedSize and storedSum.
    AppendU16(field, static_cast<uint32_t>(packageOffset));
    output.WriteAt(0x12, field.data(), field.size());
    field.clear();
    AppendU32(field, static_cast<uint32_t>(compressedScript.size()));
    output.WriteAt(0x1C, field.data(), field.size());
    field.clear();
    AppendU32(field, sum);
    output.WriteAt(0x24, field.data(), field.size());

    // If Commit throws, the reporter's destructor still stops its thread, and no final report is
    // sent.
    output.Commit();
    reporter.Finish();
    // position has reached the end of the padded script block, which is the file's length.
    summary.installerSize = position;
    return summary;
}

std::string DefaultStubPath()
{
    char self[4096];
    // readlink does not terminate the text, so only length bytes are used. On failure a bare
    // stub.exe, relative to the working folder, is returned.
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return "stub.exe";
    std::string path(self, static_cast<size_t>(length));
    const size_t slash = path.rfind('/');
    // Keeps the executable's folder with its trailing slash and appends stub.exe.
    return path.substr(0, slash == std::string::npos ? 0 : slash + 1) + "stub.exe";
}

BuildSummary BuildInstaller(const BuildOptions& options)
{
    const Project project = LoadProject(options.projectPath, options.searchFolders);
    // An empty stubPath falls back to stub.exe beside the running executable.
    const std::vector<unsigned char> stub =
        ReadStub(options.stubPath.empty() ? DefaultStubPath() : options.stubPath);
    return WriteInstaller(project, stub, options.outputPath, options.threads, options.progress);
}

} // namespace marlinpack
