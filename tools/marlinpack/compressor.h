// Reads and compresses the packaged files on worker threads while the
// package is written in file order: results are taken strictly in order, so
// the output does not depend on which thread finished first.
#pragma once

#include "error.h"
#include "pe_version.h"

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace marlinpack {

struct CompressionJob {
    std::string path;       // file to read
    uint64_t expectedSize;  // as seen when the sources were collected
    int level;              // zlib level 0..9; 0 stores the file
    bool readVersion;       // look up the PE version of the file
    Location origin;        // for messages
};

struct PackedFile {
    std::vector<unsigned char> data; // what goes into the package
    bool compressed = false;         // data is a zlib stream
    FileVersion version;
};

// zlib stream of data at level (15-bit window, default memory level).
std::vector<unsigned char> Deflate(const unsigned char* data, size_t size, int level);

// Reads the file and packs it: compressed when that makes it smaller, else
// stored. Throws Error when the file cannot be read or changed its size.
PackedFile PackFile(const CompressionJob& job);

class Compressor {
public:
    // Starts the workers at once. threads below 1 counts as 1.
    Compressor(std::vector<CompressionJob> jobs, int threads);
    ~Compressor();
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;

    // The packed file of job index; indexes must be taken in order 0, 1, 2...
    // Rethrows the job's error.
    PackedFile Take(size_t index);

private:
    void Work();
    bool MayStart() const; // called with the lock held

    std::vector<CompressionJob> jobs_;
    std::vector<PackedFile> results_;
    std::vector<std::exception_ptr> errors_;
    std::vector<char> ready_;
    size_t next_ = 0;        // next job to start
    size_t taken_ = 0;       // jobs handed out so far
    uint64_t bytesInFlight_ = 0; // input bytes of started jobs not yet taken
    bool stopping_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::thread> workers_;
};

} // namespace marlinpack
