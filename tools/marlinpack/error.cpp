/*
 * Builds "file:line:column" prefixes and the Error exception. Error keeps the bare message
 * separate from the prefixed text that what() returns.
 */
#include "error.h"

namespace marlinpack {

std::string FormatLocation(const Location& where)
{
    std::string text = where.file;
    // The column is printed only when the line is known: {"a.toml", 0, 5} gives just "a.toml".
    if (where.line != 0) {
        text += ':' + std::to_string(where.line);
        if (where.column != 0)
            text += ':' + std::to_string(where.column);
    }
    return text;
}

std::string FormatLocated(const Location& where, const std::string& message)
{
    if (where.file.empty())
        return message;
    return FormatLocation(where) + ": " + message;
}

Error::Error(const std::string& message)
    : std::runtime_error(message), message_(message)
{
}

Error::Error(const Location& where, const std::string& message)
    : std::runtime_error(FormatLocated(where, message)), where_(where), message_(message)
{
}

} // namespace marlinpack
