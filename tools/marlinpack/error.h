// How marlinpack refuses: one exception type carrying the place of the
// mistake (project file, line, column) when there is one.
#pragma once

#include <stdexcept>
#include <string>

namespace marlinpack {

struct Location {
    std::string file;   // empty: the message is not about a place in a file
    unsigned line = 0;  // 1-based; 0 when only the file is known
    unsigned column = 0;
};

class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message);
    Error(const Location& where, const std::string& message);

    const Location& where() const { return where_; }
    // The message without the "file:line:column: " prefix.
    const std::string& message() const { return message_; }

private:
    Location where_;
    std::string message_;
};

// "file:line:column" (or less when parts are unknown).
std::string FormatLocation(const Location& where);
// "file:line:column: " (or less when parts are unknown), then the message.
std::string FormatLocated(const Location& where, const std::string& message);

} // namespace marlinpack
