// The free-space display: kilobytes below 1,000,000 KB, megabytes from there
// on, both truncated, and 0 for a drive that does not exist.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "ui/dialog_helpers.h"

namespace {

// The display writes its text into a hidden static control that starts out as "unset", so a call
// that writes nothing shows up as a failure.
class FreeSpaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        control = CreateWindowA("STATIC", "unset", WS_POPUP, 0, 0, 100, 20, nullptr, nullptr,
                                nullptr, nullptr);
        ASSERT_NE(control, nullptr);
    }
    void TearDown() override { DestroyWindow(control); }
    std::string Text() const
    {
        char text[64] = {};
        GetWindowTextA(control, text, sizeof text);
        return text;
    }
    HWND control = nullptr;
};

TEST_F(FreeSpaceTest, FormatsKilobytesBelowTheThresholdAndMegabytesFromIt)
{
    // The values are truncated, never rounded: 1023 bytes is 0 Kb. 1,000,000 KB is 1,024,000,000
    // bytes, or 976.56 MB, shown as 976. Adding one MB less a byte gives 977.56, shown as 977.
    // 4096 × 1024 MB is 4,294,967,296 KB, which is 2^32.
    const ULONGLONG KB = 1024, MB = 1024 * 1024;
    const struct {
        ULONGLONG bytes;
        const char* expected;
    } cases[] = {
        {0, "0 Kb"},
        {1023, "0 Kb"},
        {1024, "1 Kb"},
        {999999 * KB, "999999 Kb"},
        {999999 * KB + 1023, "999999 Kb"},
        {1000000 * KB, "976 Mb"},
        {1000000 * KB + MB - 1, "977 Mb"},
        {4096ull * 1024 * MB, "4194304 Mb"},  // 4 TB: the kilobytes exceed 32 bits
        {4096ull * 1024 * MB + 5 * KB, "4194304 Mb"},
    };
    for (const auto& c : cases) {
        ShowFreeSpaceBytes(c.bytes, control);
        EXPECT_EQ(Text(), c.expected) << c.bytes << " bytes";
    }
}

// A drive letter that the system does not have.
std::string MissingDrive()
{
    // Bit 0 of the mask stands for A, bit 1 for B, and so on.
    const DWORD drives = GetLogicalDrives();
    // The search runs from Z down to D, so A to C are never picked.
    for (int letter = 'Z'; letter >= 'D'; --letter) {
        if (!(drives & (1u << (letter - 'A')))) return std::string(1, static_cast<char>(letter)) + ":";
    }
    // An empty result means every letter from D to Z is in use, and the test then stops at its
    // ASSERT.
    return "";
}

TEST_F(FreeSpaceTest, AMissingDriveShowsNoSpace)
{
    const std::string drive = MissingDrive();
    ASSERT_FALSE(drive.empty());
    EXPECT_EQ(GetFreeDiskSpace(drive.c_str()), 0u) << drive;
    ShowFreeSpace(drive.c_str(), control);
    EXPECT_EQ(Text(), "0 Kb");
}

TEST_F(FreeSpaceTest, TheSystemDriveHasTheSpaceTheSystemReports)
{
    char windows[MAX_PATH];
    ASSERT_NE(GetWindowsDirectoryA(windows, MAX_PATH), 0u);
    // The first two characters of the Windows folder are its drive letter and colon.
    const std::string root = std::string(windows, 2);  // "C:"
    ULARGE_INTEGER available, total, totalFree;
    // The available figure is the free space open to the calling user, and the program's figure is
    // compared against it.
    ASSERT_TRUE(GetDiskFreeSpaceExA(root.c_str(), &available, &total, &totalFree));
    const ULONGLONG reported = GetFreeDiskSpace(root.c_str());
    EXPECT_GT(reported, 0u);
    // Other programs write to the disk meanwhile: close, not equal.
    const ULONGLONG difference =
        reported > available.QuadPart ? reported - available.QuadPart : available.QuadPart - reported;
    // The two readings are taken at different moments, so up to 64 MB of difference is accepted.
    EXPECT_LT(difference, 64ull * 1024 * 1024);
}

} // namespace
