#include "compressor.h"

#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace marlinpack {

namespace {

// Jobs may run ahead of the writer by this many files and input bytes, so
// memory stays bounded whatever the size of the project.
constexpr size_t kMaxFilesAhead = 16;
constexpr uint64_t kMaxBytesAhead = 256ull << 20;

std::vector<unsigned char> ReadWholeFile(const CompressionJob& job)
{
    FILE* file = fopen(job.path.c_str(), "rb");
    if (!file)
        throw Error(job.origin, "cannot read '" + job.path + "': " + strerror(errno));
    std::vector<unsigned char> data(job.expectedSize);
    const size_t got = data.empty() ? 0 : fread(data.data(), 1, data.size(), file);
    const bool longer = fgetc(file) != EOF;
    const bool failed = ferror(file) != 0;
    fclose(file);
    if (failed)
        throw Error(job.origin, "cannot read '" + job.path + "'");
    if (got != data.size() || longer)
        throw Error(job.origin, "'" + job.path + "' changed while it was being packed");
    return data;
}

} // namespace

std::vector<unsigned char> Deflate(const unsigned char* data, size_t size, int level)
{
    z_stream stream{};
    if (deflateInit2(&stream, level, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw Error("zlib cannot start compressing");
    const uLong bound = deflateBound(&stream, static_cast<uLong>(size));
    if (size > 0xFFFFFFFFu || bound > 0xFFFFFFFFu || bound < size) {
        deflateEnd(&stream);
        throw Error("cannot compress more than 4 GiB at once");
    }
    std::vector<unsigned char> out(bound);
    stream.next_in = const_cast<unsigned char*>(data);
    stream.avail_in = static_cast<uInt>(size);
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    const size_t produced = stream.total_out;
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
        throw Error("zlib failed to compress");
    out.resize(produced);
    return out;
}

PackedFile PackFile(const CompressionJob& job)
{
    PackedFile packed;
    std::vector<unsigned char> data = ReadWholeFile(job);
    if (job.readVersion)
        packed.version = ReadPeVersion(data);
    if (job.level > 0 && !data.empty()) {
        std::vector<unsigned char> compressed = Deflate(data.data(), data.size(), job.level);
        if (compressed.size() < data.size()) {
            packed.data = std::move(compressed);
            packed.compressed = true;
            return packed;
        }
    }
    packed.data = std::move(data);
    return packed;
}

Compressor::Compressor(std::vector<CompressionJob> jobs, int threads)
    : jobs_(std::move(jobs)), results_(jobs_.size()), errors_(jobs_.size()), ready_(jobs_.size(), 0)
{
    if (threads < 1)
        threads = 1;
    for (int i = 0; i < threads; i++)
        workers_.emplace_back([this] { Work(); });
}

Compressor::~Compressor()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& worker : workers_)
        worker.join();
}

bool Compressor::MayStart() const
{
    if (next_ >= jobs_.size())
        return false;
    if (next_ == taken_)
        return true; // the writer waits for this one
    return next_ < taken_ + kMaxFilesAhead && bytesInFlight_ + jobs_[next_].expectedSize <= kMaxBytesAhead;
}

void Compressor::Work()
{
    for (;;) {
        size_t index;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [this] { return stopping_ || MayStart(); });
            if (stopping_)
                return;
            index = next_++;
            bytesInFlight_ += jobs_[index].expectedSize;
        }
        PackedFile packed;
        std::exception_ptr error;
        try {
            packed = PackFile(jobs_[index]);
        } catch (...) {
            error = std::current_exception();
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            results_[index] = std::move(packed);
            errors_[index] = error;
            ready_[index] = 1;
        }
        changed_.notify_all();
    }
}

PackedFile Compressor::Take(size_t index)
{
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this, index] { return ready_[index] != 0; });
    taken_ = index + 1;
    bytesInFlight_ -= jobs_[index].expectedSize;
    PackedFile packed = std::move(results_[index]);
    std::exception_ptr error = errors_[index];
    lock.unlock();
    changed_.notify_all();
    if (error)
        std::rethrow_exception(error);
    return packed;
}

} // namespace marlinpack
