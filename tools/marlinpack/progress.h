// How far a build has come: the build reports its counts to a listener a few
// times a second from a thread of its own, and once more at the end. The
// terminal listener shows them on one line that it rewrites in place.
#pragma once

#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>

namespace marlinpack {

struct BuildCounts {
    uint64_t bytesDone = 0, bytesTotal = 0; // file bytes read and packed, of all
    uint64_t filesDone = 0, filesTotal = 0; // files written into the package, of all
    double seconds = 0;                     // since the build began
};

class ProgressListener {
public:
    virtual ~ProgressListener() = default;
    // Called about every kProgressPeriod while files are packed (final false)
    // and once when the package is complete (final true).
    virtual void Report(const BuildCounts& counts, bool final) = 0;
};

constexpr double kProgressPeriodSeconds = 0.2;

// "packed 12.5 of 210.0 MB, 120 of 2000 files, 85.3 MB/s" (MB = 2^20 bytes).
std::string FormatProgress(const BuildCounts& counts);

// Shows the counts on one line of out, rewritten in place with a carriage
// return, once the build has run for showAfterSeconds; a build that ends
// sooner shows nothing. The last line is ended with a line feed.
class TerminalProgress : public ProgressListener {
public:
    explicit TerminalProgress(std::ostream& out, double showAfterSeconds = 1.0)
        : out_(out), showAfter_(showAfterSeconds) {}
    void Report(const BuildCounts& counts, bool final) override;

private:
    std::ostream& out_;
    double showAfter_;
    size_t shownLength_ = 0; // of the line on screen; 0 before the first
    std::mutex mutex_;
};

// Whether the file descriptor is a terminal, where progress is worth showing.
bool IsTerminal(int descriptor);

} // namespace marlinpack
