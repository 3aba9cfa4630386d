/*
 * Packs an installer's files: each file is read whole, checked against the size recorded for it,
 * optionally scanned for a PE version, and deflated with zlib, and the deflated form is kept only
 * when it is smaller. Files up to kInMemoryLimit are held in memory. Larger ones are deflated in 1
 * MiB pieces into an unlinked spill file, or left at their path when deflating would not shrink
 * them. Compressor's worker threads start jobs in index order, at most 16 files and 32 MiB of
 * in-memory files ahead of the last one taken. Take hands the results to one writer in that same
 * order and rethrows any error a job raised.
 */
#include "compressor.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace marlinpack {

namespace {

// Jobs may run ahead of the writer by this many files and bytes of memory,
// so memory stays bounded whatever the size of the project.
constexpr size_t kMaxFilesAhead = 16;
// 32u << 20 is 32 MiB, 33554432 bytes.
constexpr uint64_t kMaxBytesAhead = 32u << 20;
// The pieces a large file is read and compressed in.
constexpr size_t kPieceSize = 1u << 20;

// What a started job holds in memory until it is taken: the whole file and
// its stream for a small file, a few pieces for a large one.
uint64_t MemoryWeight(const CompressionJob& job)
{
    // A large file counts as 0 here because its output goes to a spill file, so only the file
    // count limits how far large files run ahead.
    return job.expectedSize <= kInMemoryLimit ? job.expectedSize : 0;
}

FileDescriptor OpenSource(const CompressionJob& job)
{
    int descriptor;
    do
        descriptor = open(job.path.c_str(), O_RDONLY | O_CLOEXEC);
    while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0)
        throw Error(job.origin, "cannot read '" + job.path + "': " + strerror(errno));
    return FileDescriptor(descriptor);
}

// Up to size bytes; fewer only at the end of the file.
size_t ReadPiece(const CompressionJob& job, int descriptor, unsigned char* buffer, size_t size)
{
    size_t got = 0;
    // Loops because read may return fewer bytes than asked; a return of 0 means end of file and
    // ends the loop early.
    while (got < size) {
        const ssize_t n = read(descriptor, buffer + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw Error(job.origin, "cannot read '" + job.path + "': " + strerror(errno));
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    return got;
}

[[noreturn]] void ThrowChanged(const CompressionJob& job)
{
    throw Error(job.origin, "'" + job.path + "' changed while it was being packed");
}

// Reads the rest of the file into data and checks that it ends there.
void ReadExactly(const CompressionJob& job, int descriptor, std::vector<unsigned char>& data)
{
    unsigned char probe;
    // The one-byte probe must find nothing: a file that grew since its size was taken fails here,
    // and so does one that shrank and fills less than data.
    if (ReadPiece(job, descriptor, data.data(), data.size()) != data.size() ||
        ReadPiece(job, descriptor, &probe, 1) != 0)
        ThrowChanged(job);
}

// The version of a large file, looked up in a read-only mapping: only the
// pages the lookup touches are read.
FileVersion MappedVersion(const CompressionJob& job, int descriptor)
{
    struct stat status;
    // When no version is wanted, or the file is empty or cannot be examined, an empty FileVersion
    // is returned rather than an error.
    if (!job.readVersion || fstat(descriptor, &status) != 0 || status.st_size <= 0)
        return FileVersion();
    const size_t size = static_cast<size_t>(status.st_size);
    void* const image = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, descriptor, 0);
    if (image == MAP_FAILED)
        return FileVersion();
    const FileVersion version = ReadPeVersion(static_cast<const unsigned char*>(image), size);
    munmap(image, size);
    return version;
}

FileDescriptor CreateSpillFile(const std::string& folder)
{
    std::error_code ignored;
    // An empty folder means the system's temporary directory; mkstemp replaces XXXXXX with a
    // unique name.
    std::string pattern = (folder.empty() ? std::filesystem::temp_directory_path(ignored).string() : folder) +
                          "/.marlinpack-spill-XXXXXX";
    const int descriptor = mkstemp(&pattern[0]);
    if (descriptor < 0)
        throw Error("cannot create a temporary file in '" + folder + "': " + strerror(errno));
    // Unlinked at once, so the file lasts only as long as its descriptor and goes away on close,
    // even if the process dies.
    unlink(pattern.c_str());
    return FileDescriptor(descriptor);
}

void WriteSpill(int descriptor, const unsigned char* bytes, size_t size)
{
    while (size > 0) {
        const ssize_t written = write(descriptor, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        // A write of zero bytes is also treated as a failure, so the loop cannot spin.
        if (written <= 0)
            throw Error(std::string("cannot write a temporary file: ") + strerror(errno));
        bytes += written;
        size -= static_cast<size_t>(written);
    }
}

class DeflateStream {
public:
    explicit DeflateStream(int level)
    {
        // A positive window of 15 bits gives a zlib stream with a header and an adler32 trailer.
        if (deflateInit2(&stream, level, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw Error("zlib cannot start compressing");
    }
    ~DeflateStream() { deflateEnd(&stream); }
    DeflateStream(const DeflateStream&) = delete;
    DeflateStream& operator=(const DeflateStream&) = delete;
    z_stream stream{};
};

// A file above kInMemoryLimit: deflated piece by piece into a spill file.
// Given all its input at once or in pieces, deflate writes the same stream.
// As soon as the stream is no smaller than the file, the file is stored.
PackedFile PackLargeFile(const CompressionJob& job, int source, const std::string& spillFolder,
                         std::atomic<uint64_t>* bytesRead)
{
    PackedFile packed;
    packed.version = MappedVersion(job, source);
    packed.size = job.expectedSize;
    packed.storedPath = job.path;
    // A level of 0 or less means no compression: the result names the source path and keeps the
    // file's size, with no spill file.
    if (job.level <= 0)
        return packed;

    DeflateStream deflater(job.level);
    z_stream& stream = deflater.stream;
    FileDescriptor spill = CreateSpillFile(spillFolder);
    std::vector<unsigned char> in(kPieceSize), out(kPieceSize);
    uint64_t read = 0, produced = 0;
    uint32_t sum = 1;
    bool atEnd = false;
    for (;;) {
        // New input is read only after deflate has used up the last piece; when the output buffer
        // fills first, the same input goes in again.
        if (stream.avail_in == 0 && !atEnd) {
            const size_t got = ReadPiece(job, source, in.data(), in.size());
            read += got;
            if (read > job.expectedSize)
                ThrowChanged(job);
            if (bytesRead)
                *bytesRead += got;
            // A short read marks the end: a file of exactly 3 MiB gives three full reads, then one
            // that returns 0, and only then is Z_FINISH passed.
            atEnd = got < in.size();
            stream.next_in = in.data();
            stream.avail_in = static_cast<uInt>(got);
        }
        stream.next_out = out.data();
        stream.avail_out = static_cast<uInt>(out.size());
        const int result = deflate(&stream, atEnd ? Z_FINISH : Z_NO_FLUSH);
        // Z_BUF_ERROR only means deflate could make no progress in this call.
        if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR)
            throw Error("zlib failed to compress");
        const size_t piece = out.size() - stream.avail_out;
        produced += piece;
        // Once the output reaches the file's size, compressing cannot pay: the spill file goes
        // with its local descriptor, and the result keeps the path and the file's size.
        if (produced >= job.expectedSize) {
            packed.bytesCounted = read; // not smaller: stored
            return packed;
        }
        WriteSpill(spill.get(), out.data(), piece);
        // sum starts at 1, adler32's initial value, and covers the compressed bytes written to the
        // spill file.
        sum = static_cast<uint32_t>(adler32_z(sum, out.data(), piece));
        if (result == Z_STREAM_END)
            break;
    }
    // The file shrank: its end came before the recorded size was read.
    if (read != job.expectedSize)
        ThrowChanged(job);
    packed.storedPath.clear();
    packed.spill = std::move(spill);
    packed.spillSum = sum;
    packed.size = produced;
    packed.compressed = true;
    return packed;
}

} // namespace

FileDescriptor::~FileDescriptor()
{
    if (descriptor_ >= 0)
        close(descriptor_);
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept
{
    if (this != &other) {
        // The old descriptor is closed first; the self-assignment guard keeps it from closing the
        // descriptor it is about to keep.
        if (descriptor_ >= 0)
            close(descriptor_);
        descriptor_ = other.descriptor_;
        other.descriptor_ = -1;
    }
    return *this;
}

std::vector<unsigned char> Deflate(const unsigned char* data, size_t size, int level)
{
    DeflateStream deflater(level);
    z_stream& stream = deflater.stream;
    const uLong bound = deflateBound(&stream, static_cast<uLong>(size));
    // zlib's avail fields are 32 bits, so the input and the bound must both fit; bound < size
    // catches a bound that wrapped.
    if (size > 0xFFFFFFFFu || bound > 0xFFFFFFFFu || bound < size)
        throw Error("cannot compress more than 4 GiB at once");
    std::vector<unsigned char> out(bound);
    stream.next_in = const_cast<unsigned char*>(data);
    stream.avail_in = static_cast<uInt>(size);
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    // The buffer is deflateBound long, so a single Z_FINISH call has to finish the stream.
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END)
        throw Error("zlib failed to compress");
    out.resize(stream.total_out);
    return out;
}

PackedFile PackFile(const CompressionJob& job, const std::string& spillFolder, std::atomic<uint64_t>* bytesRead)
{
    const FileDescriptor source = OpenSource(job);
    if (job.expectedSize > kInMemoryLimit)
        return PackLargeFile(job, source.get(), spillFolder, bytesRead);

    PackedFile packed;
    std::vector<unsigned char> data(job.expectedSize);
    ReadExactly(job, source.get(), data);
    if (bytesRead)
        *bytesRead += data.size();
    if (job.readVersion)
        packed.version = ReadPeVersion(data);
    // Empty files and level 0 keep their data as it is.
    if (job.level > 0 && !data.empty()) {
        std::vector<unsigned char> compressed = Deflate(data.data(), data.size(), job.level);
        // The compressed form is kept only when it is strictly smaller.
        if (compressed.size() < data.size()) {
            packed.data = std::move(compressed);
            packed.compressed = true;
        }
    }
    if (!packed.compressed)
        packed.data = std::move(data);
    packed.size = packed.data.size();
    return packed;
}

// Sizing results_, errors_ and ready_ from jobs_ after the move needs jobs_ declared before them
// in the class.
Compressor::Compressor(std::vector<CompressionJob> jobs, int threads, const std::string& spillFolder)
    : jobs_(std::move(jobs)), spillFolder_(spillFolder), results_(jobs_.size()), errors_(jobs_.size()),
      ready_(jobs_.size(), 0)
{
    // At least one worker runs; with none, Take would wait forever.
    if (threads < 1)
        threads = 1;
    for (int i = 0; i < threads; i++)
        workers_.emplace_back([this] { Work(); });
}

Compressor::~Compressor()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the lock, so no worker misses it between checking and waiting.
        stopping_ = true;
    }
    changed_.notify_all();
    // Each worker finishes the file it is packing before it sees stopping_ and returns.
    for (std::thread& worker : workers_)
        worker.join();
}

bool Compressor::MayStart() const
{
    if (next_ >= jobs_.size())
        return false;
    // The writer is waiting for this job, so it starts even past the byte limit; otherwise a file
    // weighing more than the budget could never start.
    if (next_ == taken_)
        return true; // the writer waits for this one
    // Example: with taken_ at 4, jobs 4 to 19 may run, and job 20 waits until Take(4) returns.
    return next_ < taken_ + kMaxFilesAhead && bytesInFlight_ + MemoryWeight(jobs_[next_]) <= kMaxBytesAhead;
}

void Compressor::Work()
{
    for (;;) {
        size_t index;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // stopping_ is checked first, so the destructor ends waiting workers even when jobs
            // remain.
            changed_.wait(lock, [this] { return stopping_ || MayStart(); });
            if (stopping_)
                return;
            index = next_++;
            // Counted when a job starts and released in Take, which bounds the memory held by
            // started but untaken files.
            bytesInFlight_ += MemoryWeight(jobs_[index]);
        }
        PackedFile packed;
        std::exception_ptr error;
        try {
            // Packing runs without the lock so that workers compress in parallel; all of them add
            // to bytesRead_ through its atomic.
            packed = PackFile(jobs_[index], spillFolder_, &bytesRead_);
        } catch (...) {
            // The exception is kept for this index and rethrown by Take on the writer's thread.
            error = std::current_exception();
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            results_[index] = std::move(packed);
            errors_[index] = error;
            ready_[index] = 1;
        }
        // Wakes Take and any worker waiting for MayStart.
        changed_.notify_all();
    }
}

PackedFile Compressor::Take(size_t index)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // Indices are expected in increasing order, each taken once: taken_ becomes index + 1 and the
    // result is moved out.
    changed_.wait(lock, [this, index] { return ready_[index] != 0; });
    taken_ = index + 1;
    bytesInFlight_ -= MemoryWeight(jobs_[index]);
    PackedFile packed = std::move(results_[index]);
    std::exception_ptr error = errors_[index];
    lock.unlock();
    changed_.notify_all();
    // Rethrown only after the lock is released and the workers have been woken.
    if (error)
        std::rethrow_exception(error);
    return packed;
}

} // namespace marlinpack
