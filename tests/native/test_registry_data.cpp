// The data a registry entry stores for each value type, and the key and root
// fields as the registry phase reads them.
#include "engine/registry_data.h"

#include "support/runtime.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct DataCase {
    unsigned type;
    const char* text;
    std::string bytes; // expected stored bytes, exactly
};

class RegistryDataTest : public ::testing::TestWithParam<DataCase> {};

TEST_P(RegistryDataTest, StoresTheBytesOfItsType)
{
    const DataCase& c = GetParam();
    unsigned size = 12345;
    unsigned char* const data = ConvertRegistryData(c.type, c.text, &size);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), size), c.bytes);
    FreeMemory(data);
}

using std::string_literals::operator""s;

INSTANTIATE_TEST_SUITE_P(ValueTypes, RegistryDataTest, ::testing::Values(
    DataCase{REG_SZ_TYPE, "C:\\Program Files\\Hello", "C:\\Program Files\\Hello\0"s},
    DataCase{REG_SZ_TYPE, "", "\0"s},
    DataCase{REG_EXPAND_SZ_TYPE, "%SystemRoot%\\x", "%SystemRoot%\\x\0"s},
    // Binary: pairs of digits, first digit high, either case.
    DataCase{REG_BINARY_TYPE, "0aFF", "\x0a\xff"s},
    // A lone last digit is the high half of a byte.
    DataCase{REG_BINARY_TYPE, "ABC", "\xab\xc0"s},
    // The first character that is not a digit ends the data.
    DataCase{REG_BINARY_TYPE, "12zz34", "\x12"s},
    DataCase{REG_BINARY_TYPE, "1z", "\x10"s},
    DataCase{REG_BINARY_TYPE, "0a ff", "\x0a"s},
    DataCase{REG_BINARY_TYPE, "", ""s},
    DataCase{REG_BINARY_TYPE, "x0a", ""s},
    // Dword: the number syntax of the script, little-endian, 32 bits.
    DataCase{REG_DWORD_TYPE, "1", "\x01\0\0\0"s},
    DataCase{REG_DWORD_TYPE, "0x12345678", "\x78\x56\x34\x12"s},
    DataCase{REG_DWORD_TYPE, "-1", "\xff\xff\xff\xff"s},
    DataCase{REG_DWORD_TYPE, "010", "\x08\0\0\0"s},
    DataCase{REG_DWORD_TYPE, "", "\0\0\0\0"s},
    // Multi-string: '|' separates, two NULs end; size is length + 2.
    DataCase{REG_MULTI_SZ_TYPE, "one|two", "one\0two\0\0"s},
    DataCase{REG_MULTI_SZ_TYPE, "single", "single\0\0"s},
    DataCase{REG_MULTI_SZ_TYPE, "a||b", "a\0\0b\0\0"s},
    DataCase{REG_MULTI_SZ_TYPE, "", "\0\0"s}));

TEST(RegistryData, OtherTypesAreNotConverted)
{
    for (unsigned type : {0u, 5u, 6u, 8u, 11u, 0xFFFFFFFFu}) {
        unsigned size = 99;
        EXPECT_EQ(ConvertRegistryData(type, "00", &size), nullptr) << type;
        EXPECT_EQ(size, 0u) << type;
    }
}

TEST(RegistryData, LongBinaryTextGivesHalfAsManyBytes)
{
    std::string text;
    for (int i = 0; i < 1000; ++i) text += "c3";
    text += "7";
    unsigned size = 0;
    unsigned char* const data = ConvertRegistryData(REG_BINARY_TYPE, text.c_str(), &size);
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(size, 1001u);
    EXPECT_EQ(data[0], 0xC3);
    EXPECT_EQ(data[999], 0xC3);
    EXPECT_EQ(data[1000], 0x70);
    FreeMemory(data);
}

struct KeyCase {
    const char* written;
    const char* trimmed;
};

TEST(RegistryData, KeyPathLosesOneLeadingAndOneTrailingBackslash)
{
    const KeyCase cases[] = {
        {"Software\\Acme", "Software\\Acme"},
        {"\\Software\\Acme\\", "Software\\Acme"},
        {"\\\\Software\\Acme\\\\", "\\Software\\Acme\\"},
        {"\\", ""},
        {"\\\\", ""},
        {"", ""},
    };
    for (const KeyCase& c : cases) {
        char* const trimmed = TrimKeyPath(c.written);
        ASSERT_NE(trimmed, nullptr);
        EXPECT_STREQ(trimmed, c.trimmed) << c.written;
        FreeMemory(trimmed);
    }
}

struct RootCase {
    const char* field;
    int index;
};

TEST(RegistryData, OnlyTheNumbersOfTheSevenRootsNameARoot)
{
    const RootCase cases[] = {
        {"0", 0}, {"1", 1}, {"2", 2}, {"6", 6}, {"0x2", 2}, {"02", 2},
        {"7", -1}, {"-1", -1}, {"2147483648", -1}, {"0x80000002", -1},
        {"", -1}, {"HKLM", -1}, {" 2", -1},
    };
    for (const RootCase& c : cases) EXPECT_EQ(RootIndexOfField(c.field), c.index) << c.field;
    EXPECT_EQ(RootIndexOfField(nullptr), -1);
}

} // namespace

namespace {

// The old data of a value travels in the log as hexadecimal text and comes
// back byte for byte through the binary conversion.
TEST(HexText, ReadsBackAsTheSameBytesThroughTheBinaryConversion)
{
    using std::string_literals::operator""s;
    const std::string cases[] = {""s, "\0"s, "text/plain\0"s, "\x00\xff\x10\x0a"s, std::string(1000, '\x7f')};
    for (const std::string& bytes : cases) {
        char* const text = HexText(reinterpret_cast<const unsigned char*>(bytes.data()),
                                   static_cast<unsigned>(bytes.size()));
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::string(text).size(), bytes.size() * 2);
        unsigned size = 12345;
        unsigned char* const data = ConvertRegistryData(REG_BINARY_TYPE, text, &size);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), size), bytes) << text;
        FreeMemory(data);
        FreeMemory(text);
    }
    char* const text = HexText(reinterpret_cast<const unsigned char*>("\xab\x01"), 2);
    EXPECT_STREQ(text, "AB01");
    FreeMemory(text);
}

} // namespace
