// Packing speed: generates a tree of text-like and random files (about
// 500 MB in a few thousand files by default), packs it with marlinpack's
// parallel compressor and, in the same run, deflates the same data with
// single-thread zlib at the same level, and prints both rates.
//
//   marlinpack_bench [MEGABYTES] [FILES] [LEVEL]
#include "bench_data.h"
#include "compressor.h"
#include "package_writer.h"
#include "project.h"
#include "project_loader.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using benchdata::RandomBytes;
using benchdata::TextLike;

using Clock = std::chrono::steady_clock;

// Three rounds each way; Median relies on this being at least one.
constexpr int kRounds = 3;

// Takes the upper middle value after sorting. It has no empty check, so it needs at least one
// value.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Seconds elapsed since start on the steady clock.
double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    const uint64_t megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 500;
    const int files = argc > 2 ? std::atoi(argv[2]) : 3000;
    const int level = argc > 3 ? std::atoi(argv[3]) : marlinpack::kDefaultCompressionLevel;
    // Levels outside 1 to 9 and zero sizes or counts are turned down before anything is written.
    if (megabytes == 0 || files <= 0 || level < 1 || level > 9) {
        std::fprintf(stderr, "usage: marlinpack_bench [MEGABYTES] [FILES] [LEVEL 1-9]\n");
        return 2;
    }

    // mkdtemp replaces the XXXXXX in place, so pattern becomes the new folder's path.
    char pattern[] = "/tmp/marlinpack-bench-XXXXXX";
    if (!mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string root = pattern;

    // Sizes vary around the mean; two files in three are text-like.
    std::printf("generating %llu MB in %d files under %s ...\n", static_cast<unsigned long long>(megabytes), files,
                root.c_str());
    // A fixed seed, so every run packs the same data.
    std::mt19937 random(20240501);
    const uint64_t total = megabytes << 20;
    const uint64_t mean = total / static_cast<uint64_t>(files);
    std::vector<std::string> paths;
    uint64_t written = 0;
    for (int i = 0; i < files && written < total; i++) {
        // The size is mean/4 plus up to 3·mean/2, so it spans mean/4 to 7·mean/4. With 500 MB and
        // 3000 files the mean is 174,762, giving sizes from 43,690 to 305,833.
        uint64_t size = mean / 4 + random() % (mean * 3 / 2 + 1);
        // The last file, or one that would pass the total, gets exactly what is left. written
        // therefore ends at the total, and the loop may stop with fewer files than asked for.
        if (i == files - 1 || written + size > total)
            size = total - written;
        // The files are spread over 40 folders in turn. Every third file is random and named .bin.
        const std::string folder = root + "/data/dir" + std::to_string(i % 40);
        std::filesystem::create_directories(folder);
        const std::string path = folder + "/file" + std::to_string(i) + (i % 3 == 2 ? ".bin" : ".txt");
        const std::string content = (i % 3 == 2) ? RandomBytes(random, size) : TextLike(random, size);
        std::ofstream(path, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
        paths.push_back(path);
        written += size;
    }

    // The project packs the data folder at the chosen compression level.
    std::ofstream(root + "/bench.toml") << "[product]\nname = \"Bench\"\ntitle = \"Bench\"\n[package]\ncompression = "
                                        << level << "\n[[files]]\nsources = [\"data\"]\n";
    // A 1024-byte zero stub that begins with MZ is the stub given to WriteInstaller.
    const std::vector<unsigned char> stub = [] {
        std::vector<unsigned char> bytes(1024, 0);
        bytes[0] = 'M';
        bytes[1] = 'Z';
        return bytes;
    }();

    // Warm the page cache so both measurements read from memory.
    for (const std::string& path : paths) {
        std::ifstream in(path, std::ios::binary);
        std::vector<char> sink(1 << 16);
        // Reads each file to its end in 64 KiB pieces. The gcount check lets the last, partial
        // piece count before the loop stops.
        while (in.read(sink.data(), static_cast<std::streamsize>(sink.size())) || in.gcount() > 0) {
        }
    }

    // Both sides in turn, several times; the medians are compared, so that
    // other work on the machine weighs on both alike.
    const double megabytesIn = static_cast<double>(written) / (1 << 20);
    // The project is loaded once. Only writing the installer is timed.
    const marlinpack::Project project = marlinpack::LoadProject(root + "/bench.toml", {});
    std::vector<double> packTimes, zlibTimes;
    uint64_t installerSize = 0, deflated = 0;
    for (int round = 0; round < kRounds; round++) {
        auto start = Clock::now();
        // The printout labels this run as two threads. The installer is rewritten at the same path
        // every round.
        installerSize = marlinpack::WriteInstaller(project, stub, root + "/setup.exe", 2).installerSize;
        packTimes.push_back(Seconds(start));

        start = Clock::now();
        deflated = 0;
        for (const std::string& path : paths) {
            // Each file is compressed alone, one after another on this thread, at the same level.
            // Only the compressed sizes are added up.
            const marlinpack::CompressionJob job{path, std::filesystem::file_size(path), level, false, {}};
            deflated += marlinpack::PackFile(job).data.size();
        }
        zlibTimes.push_back(Seconds(start));
        std::printf("round %d: marlinpack %.2f s, zlib %.2f s\n", round + 1, packTimes.back(), zlibTimes.back());
    }
    const double packSeconds = Median(packTimes);
    const double zlibSeconds = Median(zlibTimes);

    // Both rates use the bytes actually written, not the requested megabytes.
    std::printf("data:                    %.1f MB in %zu files, zlib level %d, %u cores\n", megabytesIn, paths.size(),
                level, std::thread::hardware_concurrency());
    std::printf("marlinpack (2 threads):  %7.1f MB/s  (median %.2f s, installer %.1f MB)\n", megabytesIn / packSeconds,
                packSeconds, static_cast<double>(installerSize) / (1 << 20));
    std::printf("zlib deflate (1 thread): %7.1f MB/s  (median %.2f s, %.1f MB)\n", megabytesIn / zlibSeconds, zlibSeconds,
                static_cast<double>(deflated) / (1 << 20));
    // The speed-up is the zlib median over the packer median, so a value above 1 means the packer
    // was faster.
    std::printf("speed-up:                %7.2f x\n", zlibSeconds / packSeconds);

    // The whole temporary tree goes, including the installer written into it.
    std::filesystem::remove_all(root);
    return 0;
}
