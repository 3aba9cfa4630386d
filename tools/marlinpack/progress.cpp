/*
 * Turns build counts into one status line and shows it on a terminal, rewriting it in place.
 * Report holds a mutex, so reports from the build thread and the final report cannot interleave.
 * Nothing shows until the build has run for showAfter_ seconds.
 */
#include "progress.h"

#include <unistd.h>

#include <cstdio>

namespace marlinpack {

std::string FormatProgress(const BuildCounts& counts)
{
    constexpr double kMegabyte = 1024.0 * 1024.0;
    // The rate is 0 before any time has passed, which avoids dividing by zero.
    const double rate = counts.seconds > 0 ? counts.bytesDone / kMegabyte / counts.seconds : 0;
    char line[160];
    std::snprintf(line, sizeof line, "packed %.1f of %.1f MB, %llu of %llu files, %.1f MB/s",
                  counts.bytesDone / kMegabyte, counts.bytesTotal / kMegabyte,
                  static_cast<unsigned long long>(counts.filesDone),
                  static_cast<unsigned long long>(counts.filesTotal), rate);
    return line;
}

void TerminalProgress::Report(const BuildCounts& counts, bool final)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Once a line has been shown, every later report is shown; a build that ends before the
    // threshold shows nothing, even for its final report.
    if (shownLength_ == 0 && counts.seconds < showAfter_)
        return;
    const std::string line = FormatProgress(counts);
    // Blanks over what a longer earlier line leaves.
    const size_t pad = shownLength_ > line.size() ? shownLength_ - line.size() : 0;
    out_ << '\r' << line << std::string(pad, ' ');
    if (final)
        out_ << '\n';
    out_.flush();
    shownLength_ = line.size();
}

bool IsTerminal(int descriptor)
{
    // isatty returns 1 only for a terminal.
    return isatty(descriptor) == 1;
}

} // namespace marlinpack
