// The overwrite decision for every mode and comparison basis, against an
// existing file whose time is earlier, equal or later and whose version is
// smaller, equal, greater or missing.
#include "engine/overwrite.h"

#include <gtest/gtest.h>

#include <string>

namespace {

enum Time { STORED_EARLIER, SAME_TIME, STORED_LATER };
enum Version { STORED_SMALLER, SAME_VERSION, STORED_GREATER, NO_VERSION };

const char* const kTimeNames[] = {"stored earlier", "equal times", "stored later"};
const char* const kVersionNames[] = {"stored smaller", "equal versions", "stored greater",
                                     "existing has no version"};

// The stored file is always 2.5.0.7 at time 1000; the existing file moves.
FileStamp Existing(Time time, Version version)
{
    FileStamp stamp = {};
    stamp.writeTime = time == STORED_EARLIER ? 2000 : time == SAME_TIME ? 1000 : 500;
    switch (version) {
    case STORED_SMALLER: stamp = {stamp.writeTime, 0x00020005, 0x00000008, true}; break;
    case SAME_VERSION: stamp = {stamp.writeTime, 0x00020005, 0x00000007, true}; break;
    case STORED_GREATER: stamp = {stamp.writeTime, 0x00010009, 0xFFFFFFFF, true}; break;
    case NO_VERSION: stamp = {stamp.writeTime, 0, 0, false}; break;
    }
    return stamp;
}

const FileStamp kStored = {1000, 0x00020005, 0x00000007, true};

// One grid per mode and basis: rows are the times (earlier, equal, later),
// columns the versions (smaller, equal, greater, none); R replaces, K keeps.
struct Grid {
    unsigned mode;
    unsigned basis;
    const char* rows[3];
};

const Grid kGrids[] = {
    // Mode 0: always.
    {0, 0, {"RRRR", "RRRR", "RRRR"}},
    {0, 1, {"RRRR", "RRRR", "RRRR"}},
    {0, 2, {"RRRR", "RRRR", "RRRR"}},
    {0, 3, {"RRRR", "RRRR", "RRRR"}},
    // Mode 1: newer.
    {1, 0, {"KKKK", "KKKK", "RRRR"}},
    {1, 1, {"KKRR", "KKRR", "KKRR"}},
    {1, 2, {"KKKK", "KKKK", "KKRR"}},
    {1, 3, {"RRRR", "RRRR", "RRRR"}},
    // Mode 2: newer or the same.
    {2, 0, {"KKKK", "RRRR", "RRRR"}},
    {2, 1, {"KRRR", "KRRR", "KRRR"}},
    {2, 2, {"KKKK", "KRRR", "KRRR"}},
    {2, 3, {"RRRR", "RRRR", "RRRR"}},
    // Mode 3: older.
    {3, 0, {"RRRR", "KKKK", "KKKK"}},
    {3, 1, {"RKKR", "RKKR", "RKKR"}},
    {3, 2, {"RKKR", "KKKK", "KKKK"}},
    {3, 3, {"RRRR", "RRRR", "RRRR"}},
    // Mode 4: never.
    {4, 0, {"KKKK", "KKKK", "KKKK"}},
    {4, 1, {"KKKK", "KKKK", "KKKK"}},
    {4, 2, {"KKKK", "KKKK", "KKKK"}},
    {4, 3, {"KKKK", "KKKK", "KKKK"}},
    // A mode above 4 has no test that passes: only the rules that replace
    // regardless of the tests replace.
    {5, 0, {"KKKK", "KKKK", "KKKK"}},
    {5, 1, {"KKKR", "KKKR", "KKKR"}},
    {5, 2, {"KKKK", "KKKK", "KKKK"}},
    {5, 3, {"RRRR", "RRRR", "RRRR"}},
};

TEST(ShouldReplaceExisting, EveryModeBasisTimeAndVersion)
{
    for (const Grid& grid : kGrids) {
        for (int time = 0; time < 3; ++time) {
            for (int version = 0; version < 4; ++version) {
                const bool expected = grid.rows[time][version] == 'R';
                EXPECT_EQ(ShouldReplaceExisting(grid.mode, grid.basis, kStored,
                                                Existing(Time(time), Version(version))),
                          expected)
                    << "mode " << grid.mode << ", basis " << grid.basis << ", "
                    << kTimeNames[time] << ", " << kVersionNames[version];
            }
        }
    }
}

// Versions compare as two unsigned words, most significant first; times as
// unsigned 64-bit counts.
TEST(ShouldReplaceExisting, ComparesVersionWordsAndTimesUnsigned)
{
    const FileStamp highBit = {0x8000000000000000ull, 0x80000000, 0, true};
    const FileStamp low = {1, 0x7FFFFFFF, 0xFFFFFFFF, true};
    EXPECT_TRUE(ShouldReplaceExisting(OVERWRITE_IF_NEWER, COMPARE_VERSION, highBit, low));
    EXPECT_TRUE(ShouldReplaceExisting(OVERWRITE_IF_NEWER, COMPARE_TIME, highBit, low));
    EXPECT_FALSE(ShouldReplaceExisting(OVERWRITE_IF_NEWER, COMPARE_VERSION, low, highBit));
    EXPECT_FALSE(ShouldReplaceExisting(OVERWRITE_IF_NEWER, COMPARE_TIME, low, highBit));
    // The stored file without a version counts as 0.0 against a versioned one.
    const FileStamp unversioned = {5, 0, 0, false};
    const FileStamp versioned = {5, 0, 1, true};
    EXPECT_FALSE(ShouldReplaceExisting(OVERWRITE_IF_NEWER_OR_SAME, COMPARE_VERSION, unversioned, versioned));
    EXPECT_TRUE(ShouldReplaceExisting(OVERWRITE_IF_OLDER, COMPARE_VERSION, unversioned, versioned));
}

} // namespace
