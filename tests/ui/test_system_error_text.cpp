// The system's text for an error code, in the one shared buffer.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "ui/dialog_helpers.h"

namespace {

// Expected text, taken straight from FormatMessageA into a zeroed buffer, so anything it leaves
// unwritten reads as an empty string.
std::string SystemTextOf(DWORD code)
{
    char text[1024] = {};
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                   sizeof text, nullptr);
    return text;
}

TEST(SystemErrorText, IsTheSystemsTextForTheCode)
{
    const DWORD codes[] = {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_DISK_FULL};
    for (DWORD code : codes) {
        const std::string expected = SystemTextOf(code);
        // Without this guard two empty texts would compare equal and the check would prove
        // nothing.
        ASSERT_FALSE(expected.empty()) << code;
        EXPECT_EQ(SystemErrorText(code), expected) << code;
    }
}

TEST(SystemErrorText, UnknownCodeGivesAnEmptyText)
{
    // Fills the shared buffer with a known text first, so an empty result shows the unknown code
    // cleared it rather than leaving the earlier text.
    SystemErrorText(ERROR_ACCESS_DENIED);
    EXPECT_STREQ(SystemErrorText(0x2000ABCD), "");
}

TEST(SystemErrorText, EveryCallOverwritesTheSameBuffer)
{
    const char* first = SystemErrorText(ERROR_FILE_NOT_FOUND);
    const std::string firstText = first;
    const char* second = SystemErrorText(ERROR_ACCESS_DENIED);
    EXPECT_EQ(first, second);
    EXPECT_NE(firstText, second);
}

} // namespace
