// Reads and compresses the packaged files on worker threads while the
// package is written in file order: results are taken strictly in order, so
// the output does not depend on which thread finished first.
//
// Memory stays bounded whatever the file sizes: a file of up to
// kInMemoryLimit bytes is read and compressed in memory; a larger one is
// compressed in pieces into an unnamed spill file, or, when compression does
// not make it smaller, left where it is for the writer to copy. The zlib
// stream is the same either way.
#pragma once

#include "error.h"
#include "pe_version.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace marlinpack {

constexpr uint64_t kInMemoryLimit = 4u << 20;

struct CompressionJob {
    std::string path;       // file to read
    uint64_t expectedSize;  // as seen when the sources were collected
    int level;              // zlib level 0..9; 0 stores the file
    bool readVersion;       // look up the PE version of the file
    Location origin;        // for messages
};

// An open file descriptor, closed with its owner.
class FileDescriptor {
public:
    explicit FileDescriptor(int descriptor = -1) : descriptor_(descriptor) {}
    ~FileDescriptor();
    FileDescriptor(FileDescriptor&& other) noexcept : descriptor_(other.descriptor_) { other.descriptor_ = -1; }
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return descriptor_; }
    explicit operator bool() const { return descriptor_ >= 0; }

private:
    int descriptor_;
};

// What goes into the package for one file: size bytes, found in one of three places.
struct PackedFile {
    std::vector<unsigned char> data; // in memory (files up to kInMemoryLimit)
    FileDescriptor spill;            // or in this unnamed file from offset 0, with their
    uint32_t spillSum = 1;           //   Adler-32 (larger files that compress)
    std::string storedPath;          // or the source file itself, stored as it is; the
                                     //   writer copies it and checks that it still has size bytes,
    uint64_t bytesCounted = 0;       //   counting what the compressor has not counted as read
    uint64_t size = 0;
    bool compressed = false;         // the bytes are a zlib stream
    FileVersion version;
};

// zlib stream of data at level (15-bit window, default memory level).
std::vector<unsigned char> Deflate(const unsigned char* data, size_t size, int level);

// Reads the file and packs it: compressed when that makes it smaller, else
// stored. Spill files go into spillFolder (empty: the system's temporary
// folder). Input bytes read are added to *bytesRead when given. Throws
// Error when the file cannot be read or changed its size.
PackedFile PackFile(const CompressionJob& job, const std::string& spillFolder = std::string(),
                    std::atomic<uint64_t>* bytesRead = nullptr);

class Compressor {
public:
    // Starts the workers at once. threads below 1 counts as 1.
    Compressor(std::vector<CompressionJob> jobs, int threads, const std::string& spillFolder = std::string());
    ~Compressor();
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;

    // The packed file of job index; indexes must be taken in order 0, 1, 2...
    // Rethrows the job's error.
    PackedFile Take(size_t index);

    // Input bytes read so far by the workers, and by whoever else counts here
    // (the writer copying a stored file); safe from any thread.
    uint64_t BytesRead() const { return bytesRead_; }
    void CountBytes(uint64_t bytes) { bytesRead_ += bytes; }

private:
    void Work();
    bool MayStart() const; // called with the lock held

    std::vector<CompressionJob> jobs_;
    std::string spillFolder_;
    std::vector<PackedFile> results_;
    std::vector<std::exception_ptr> errors_;
    std::vector<char> ready_;
    size_t next_ = 0;        // next job to start
    size_t taken_ = 0;       // jobs handed out so far
    uint64_t bytesInFlight_ = 0; // memory of started jobs not yet taken
    std::atomic<uint64_t> bytesRead_{0};
    bool stopping_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::thread> workers_;
};

} // namespace marlinpack
