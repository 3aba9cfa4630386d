// Registry helpers against the real registry of the test prefix. Every test
// works below a key of its own under HKCU and removes it afterwards.
#include "support/registry.h"

#include "support/runtime.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Base key below HKCU. SetUp creates it for each fixture test and TearDown deletes it, and every
// helper path is built from it.
const char kBase[] = "Software\\MarlinsetupTests\\Registry";

// Owns a returned buffer.
struct Owned {
    // Block returned by a registry helper. It is null when a read finds nothing.
    unsigned char* data;
    explicit Owned(unsigned char* d) : data(d) {}
    // The char* overload lets text results, such as those of ReadRegistryText, use the same owner.
    explicit Owned(char* d) : data(reinterpret_cast<unsigned char*>(d)) {}
    ~Owned() { FreeMemory(data); }
    // Copying is deleted so that no two owners hand the same block to FreeMemory.
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    const char* text() const { return reinterpret_cast<const char*>(data); }
};

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Removes whatever an interrupted earlier run left below the base key, so each test starts
        // from an empty base.
        RegDeleteTreeA(HKEY_CURRENT_USER, kBase);
        // The base handle stays open for the whole test, and the helpers that take an HKEY
        // (QueryRegistryValue, DeleteRegistryKey) use it directly.
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kBase, 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &base, nullptr),
                  ERROR_SUCCESS);
    }
    void TearDown() override {
        // The handle is closed before the tree is removed, so the fixture holds no open handle on
        // it.
        RegCloseKey(base);
        RegDeleteTreeA(HKEY_CURRENT_USER, kBase);
        // Also removes the shared parent. RegDeleteKeyA deletes only a key without subkeys, so the
        // parent stays while other keys lie below it.
        RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\MarlinsetupTests");
    }

    // Full path below HKCU of a key relative to the test's base key.
    static std::string Path(const std::string& relative) {
        // Example: Path("A\\B") gives "Software\\MarlinsetupTests\\Registry\\A\\B", and Path("")
        // gives the base key itself.
        return relative.empty() ? kBase : std::string(kBase) + "\\" + relative;
    }
    // Creates a key with the system's own call, independent of the helpers.
    static void CreateKey(const std::string& relative) {
        HKEY key;
        // A failed ASSERT here returns only from this helper; the calling test goes on.
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, Path(relative).c_str(), 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    static void SetValue(const std::string& relative, const char* name, DWORD type,
                         const void* data, DWORD size) {
        // Tests call this on keys they never created, such as "Values" and "Leaf", so they rely on
        // this call creating the missing key.
        ASSERT_EQ(RegSetKeyValueA(HKEY_CURRENT_USER, Path(relative).c_str(), name, type, data,
                                  size),
                  ERROR_SUCCESS);
    }
    static bool KeyExists(const std::string& relative) {
        HKEY key;
        // KEY_READ is enough: the handle only proves the key opens, and it is closed at once.
        if (RegOpenKeyExA(HKEY_CURRENT_USER, Path(relative).c_str(), 0, KEY_READ, &key) !=
            ERROR_SUCCESS)
            return false;
        RegCloseKey(key);
        return true;
    }
    static bool ValueExists(const std::string& relative, const char* name) {
        // RRF_RT_ANY with null outputs accepts a value of any type, empty ones included, and reads
        // nothing. Only the status counts.
        return RegGetValueA(HKEY_CURRENT_USER, Path(relative).c_str(), name, RRF_RT_ANY,
                            nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    }

    // Set by SetUp and null until then.
    HKEY base = nullptr;
};

// One row of the root-key tables: a name and the root expected for it.
struct NameCase {
    const char* name;
    HKEY root;  // null: not recognised
};

TEST(RootKeys, FromNameAcceptsOnlyTheShortNamesInAnyCase)
{
    // Short names must match in full, in any case. Long names, a trailing space, a prefix, the
    // empty name and a digit all give null.
    const NameCase cases[] = {
        {"HKCR", HKEY_CLASSES_ROOT},     {"HKCU", HKEY_CURRENT_USER},
        {"HKLM", HKEY_LOCAL_MACHINE},    {"HKU", HKEY_USERS},
        {"HKPD", HKEY_PERFORMANCE_DATA}, {"HKCC", HKEY_CURRENT_CONFIG},
        {"HKDD", HKEY_DYN_DATA},         {"hklm", HKEY_LOCAL_MACHINE},
        {"hKcU", HKEY_CURRENT_USER},     {"HKEY_LOCAL_MACHINE", nullptr},
        {"HKEY_CURRENT_USER", nullptr},  {"", nullptr},
        {"HKLM ", nullptr},              {"HK", nullptr},
        {"2", nullptr},
    };
    for (const NameCase& c : cases) {
        EXPECT_EQ(RootKeyFromName(c.name), c.root) << "name: " << c.name;
    }
    // A null name is checked on its own and gives null too.
    EXPECT_EQ(RootKeyFromName(nullptr), nullptr);
}

TEST(RootKeys, NameOfEachRootAndNothingOutsideTheTable)
{
    // Every root in the table maps to its short name. Any other handle, null included, must give
    // an empty string, never a null pointer, as the ASSERT_NE below requires.
    const NameCase cases[] = {
        {"HKCR", HKEY_CLASSES_ROOT},     {"HKCU", HKEY_CURRENT_USER},
        {"HKLM", HKEY_LOCAL_MACHINE},    {"HKU", HKEY_USERS},
        {"HKPD", HKEY_PERFORMANCE_DATA}, {"HKCC", HKEY_CURRENT_CONFIG},
        {"HKDD", HKEY_DYN_DATA},
        {"", reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000007))},
        {"", reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80001000))},
        {"", reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x7FFFFFFF))},
        {"", reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0xFFFFFFFF))},
        {"", reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x00000002))},
        {"", nullptr},
    };
    for (const NameCase& c : cases) {
        const char* const name = RootKeyName(c.root);
        ASSERT_NE(name, nullptr);
        // EXPECT_STREQ compares text, so every unknown root must yield exactly "".
        EXPECT_STREQ(name, c.name) << "root: " << c.root;
    }
}

TEST(RootKeys, IndexIsTheKeyWithoutItsTopBit)
{
    // Index i gives the handle 0x80000000 + i; for example, index 2 gives 0x80000002.
    for (int index = 0; index < kRootKeyCount; ++index) {
        const HKEY root = RootKeyFromIndex(index);
        EXPECT_EQ(reinterpret_cast<ULONG_PTR>(root), 0x80000000u + index);
        // Round trip: each index's root has a name that RootKeyFromName maps back to the same
        // root.
        EXPECT_EQ(RootKeyFromName(RootKeyName(root)), root);
    }
    // The indexes just outside both ends of the range give null.
    EXPECT_EQ(RootKeyFromIndex(-1), nullptr);
    EXPECT_EQ(RootKeyFromIndex(kRootKeyCount), nullptr);
}

TEST_F(RegistryTest, WrittenValuesReadBackExactlyWithOrWithoutLeadingBackslash)
{
    // sizeof includes the trailing NUL, so the stored size is the text's length plus one.
    const char text[] = "C:\\Program Files\\Product";
    const DWORD number = 0x12345678;
    const unsigned char bytes[] = {0, 1, 2, 0xFF, 0};
    struct Case {
        const char* name;
        DWORD type;
        const void* data;
        DWORD size;
    };
    // The last case writes the key's default value under the empty name. Its size of 8 counts the
    // seven characters of "default" and the NUL.
    const Case cases[] = {
        {"Text", REG_SZ, text, sizeof text},
        {"Number", REG_DWORD, &number, sizeof number},
        {"Bytes", REG_BINARY, bytes, sizeof bytes},
        {"", REG_SZ, "default", 8},  // the key's default value
    };
    // Writes use a path with a leading backslash and reads use the plain path, so both forms must
    // name the same key.
    const std::string withSlash = "\\" + Path("Written");
    for (const Case& c : cases) {
        // 0 is success. The key "Written" does not exist before the first write, so that write
        // creates it.
        ASSERT_EQ(WriteRegistryValue(HKEY_CURRENT_USER, withSlash.c_str(), c.name, c.type,
                                     c.data, c.size),
                  0u)
            << c.name;
        // Type and size start at 0 for each case, so the checks show the read filled them in.
        DWORD type = 0;
        DWORD size = 0;
        const Owned read(ReadRegistryValue(HKEY_CURRENT_USER, Path("Written").c_str(), c.name,
                                           &type, &size));
        ASSERT_NE(read.data, nullptr) << c.name;
        EXPECT_EQ(type, c.type) << c.name;
        // The size must be the exact number of bytes stored, not the size of the helper's block.
        EXPECT_EQ(size, c.size) << c.name;
        EXPECT_EQ(std::memcmp(read.data, c.data, c.size), 0) << c.name;
    }
    // The type and size outputs are optional.
    const Owned again(ReadRegistryValue(HKEY_CURRENT_USER, withSlash.c_str(), "Text", nullptr));
    ASSERT_NE(again.data, nullptr);
    // STREQ works because the text was stored with its NUL. This read also went through the
    // leading-backslash path, with no type output.
    EXPECT_STREQ(again.text(), text);
}

TEST_F(RegistryTest, WriteCreatesMissingKeysOnTheWay)
{
    // Precondition: no part of the path exists yet, so the write must create all three levels.
    ASSERT_FALSE(KeyExists("A"));
    EXPECT_EQ(WriteRegistryValue(HKEY_CURRENT_USER, Path("A\\B\\C").c_str(), "V", REG_SZ, "x", 2),
              0u);
    EXPECT_TRUE(KeyExists("A\\B\\C"));
    EXPECT_TRUE(ValueExists("A\\B\\C", "V"));
}

TEST_F(RegistryTest, WriteReportsTheErrorOfAnUnusableRoot)
{
    const HKEY noRoot = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80001000));
    // A root handle outside the known table: the write must return a nonzero status rather than
    // success.
    EXPECT_NE(WriteRegistryValue(noRoot, "Software\\X", "V", REG_SZ, "x", 2), 0u);
}

TEST_F(RegistryTest, DataWithoutTerminatorEndsWithinTheBuffer)
{
    // Text stored without its NUL (as binary data, which no system layer
    // terminates on the way): a reader must still find the text's end.
    SetValue("", "Unterminated", REG_BINARY, "abcdefghijklm", 13);
    // The same as a string value; the system may or may not add the NUL.
    SetValue("", "UnterminatedString", REG_SZ, "abcdef", 6);
    // A single byte, shorter than a DWORD.
    SetValue("", "OneByte", REG_BINARY, "\x7F", 1);

    DWORD size = 0;
    // Reads through the fixture's open handle instead of a root and a path.
    const Owned bytes(QueryRegistryValue(base, "Unterminated", nullptr, &size));
    ASSERT_NE(bytes.data, nullptr);
    EXPECT_EQ(size, 13u);
    // The block reaches at least two bytes past the data. The 15-byte comparison below checks that
    // both are zero, so the text ends inside the block without a stored NUL.
    ASSERT_GE(GlobalSize(bytes.data), size + 2);
    EXPECT_EQ(std::string(bytes.text(), 15), std::string("abcdefghijklm\0\0", 15));

    const Owned text(QueryRegistryValue(base, "UnterminatedString", nullptr, &size));
    ASSERT_NE(text.data, nullptr);
    // Six or seven, depending on whether the system stored a NUL.
    EXPECT_GE(size, 6u);
    EXPECT_STREQ(text.text(), "abcdef");

    // A DWORD read of a shorter value reads zero padding, not past the block.
    const Owned oneByte(QueryRegistryValue(base, "OneByte", nullptr, &size));
    ASSERT_NE(oneByte.data, nullptr);
    EXPECT_EQ(size, 1u);
    DWORD asNumber;
    // Copies four bytes out of a one-byte value. The block's zero padding supplies the upper three
    // bytes, giving 0x7F.
    std::memcpy(&asNumber, oneByte.data, sizeof asNumber);
    EXPECT_EQ(asNumber, 0x7Fu);
    EXPECT_GE(GlobalSize(oneByte.data), 8u);
}

TEST_F(RegistryTest, MissingOrEmptyValuesReadAsNull)
{
    // A zero-length binary value and a zero-length string value exist but hold nothing.
    SetValue("", "EmptyBinary", REG_BINARY, nullptr, 0);
    SetValue("", "EmptyString", REG_SZ, "", 0);
    SetValue("", "Present", REG_SZ, "x", 2);
    struct Case {
        const char* key;
        const char* value;
    };
    const std::string missingKey = Path("NoSuchKey");
    // Both kinds of empty value, a missing value, and a value under a missing key must all read as
    // null.
    const Case cases[] = {
        {kBase, "EmptyBinary"},
        {kBase, "EmptyString"},
        {kBase, "NoSuchValue"},
        {missingKey.c_str(), "Present"},
    };
    for (const Case& c : cases) {
        // The size starts nonzero so the check shows the helper sets it to 0 on every failed read.
        DWORD size = 123;
        unsigned char* const data =
            ReadRegistryValue(HKEY_CURRENT_USER, c.key, c.value, nullptr, &size);
        EXPECT_EQ(data, nullptr) << c.key << " " << c.value;
        EXPECT_EQ(size, 0u);
        FreeMemory(data);
    }
    // The handle-based QueryRegistryValue treats an empty value the same way, while a present
    // value still reads.
    EXPECT_EQ(QueryRegistryValue(base, "EmptyBinary", nullptr), nullptr);
    const Owned present(QueryRegistryValue(base, "Present", nullptr));
    EXPECT_NE(present.data, nullptr);
}

TEST_F(RegistryTest, DeleteValueRemovesItAndReportsMissingOnesAsTwo)
{
    SetValue("Values", "One", REG_SZ, "1", 2);
    SetValue("Values", "Two", REG_SZ, "2", 2);

    EXPECT_EQ(DeleteRegistryValue(HKEY_CURRENT_USER, Path("Values").c_str(), "One"), 0u);
    EXPECT_FALSE(ValueExists("Values", "One"));
    EXPECT_TRUE(ValueExists("Values", "Two"));

    // Deleting through a leading-backslash path must reach the same key.
    const std::string withSlash = "\\" + Path("Values");
    EXPECT_EQ(DeleteRegistryValue(HKEY_CURRENT_USER, withSlash.c_str(), "Two"), 0u);
    EXPECT_FALSE(ValueExists("Values", "Two"));

    // A second delete of a value already gone and a delete under a missing key both give 2.
    EXPECT_EQ(DeleteRegistryValue(HKEY_CURRENT_USER, Path("Values").c_str(), "One"), 2u);
    EXPECT_EQ(DeleteRegistryValue(HKEY_CURRENT_USER, Path("Missing").c_str(), "One"), 2u);
    EXPECT_TRUE(KeyExists("Values"));  // deleting values never removes the key
}

TEST_F(RegistryTest, NonRecursiveDeleteLeavesAKeyWithASubkeyAndReportsSuccess)
{
    CreateKey("Parent\\Child");
    // Reports 0 even though nothing is removed: a non-recursive delete of a key with a subkey
    // leaves both in place.
    EXPECT_EQ(DeleteRegistryKey(HKEY_CURRENT_USER, Path("Parent").c_str(), false), 0u);
    EXPECT_TRUE(KeyExists("Parent"));
    EXPECT_TRUE(KeyExists("Parent\\Child"));
}

TEST_F(RegistryTest, NonRecursiveDeleteRemovesALeafKeyWithItsValues)
{
    SetValue("Leaf", "V", REG_SZ, "x", 2);
    const std::string withSlash = "\\" + Path("Leaf");
    // A leaf key is removed together with its values, here through a leading-backslash path.
    EXPECT_EQ(DeleteRegistryKey(HKEY_CURRENT_USER, withSlash.c_str(), false), 0u);
    EXPECT_FALSE(KeyExists("Leaf"));
}

TEST_F(RegistryTest, RecursiveDeleteRemovesAThreeLevelTree)
{
    // Three levels under Tree, each key with a value. Tree itself also gets one below.
    const char* const keys[] = {"Tree\\A\\A1", "Tree\\A\\A2", "Tree\\B\\B1", "Tree\\C"};
    for (const char* key : keys) {
        CreateKey(key);
        SetValue(key, "V", REG_SZ, "x", 2);
    }
    // Four bytes: the DWORD 1 in little-endian order.
    SetValue("Tree", "Top", REG_DWORD, "\1\0\0\0", 4);
    // A sibling of Tree that the recursive delete must leave alone.
    CreateKey("Sibling");

    EXPECT_EQ(DeleteRegistryKey(HKEY_CURRENT_USER, Path("Tree").c_str(), true), 0u);
    EXPECT_FALSE(KeyExists("Tree"));
    EXPECT_TRUE(KeyExists("Sibling"));
}

TEST_F(RegistryTest, DeletingAMissingKeyGivesTwo)
{
    // Both modes report 2 for a key that does not exist.
    EXPECT_EQ(DeleteRegistryKey(HKEY_CURRENT_USER, Path("Missing").c_str(), false), 2u);
    EXPECT_EQ(DeleteRegistryKey(HKEY_CURRENT_USER, Path("Missing").c_str(), true), 2u);
}

TEST_F(RegistryTest, AnEmptyKeyPathNeverEmptiesTheRoot)
{
    // The open base key stands in for a root: an empty path must not delete
    // what lies below it.
    CreateKey("Keep\\Me");
    // A path that is only a backslash counts as empty as well.
    for (const char* path : {"", "\\"}) {
        // ERROR_INVALID_PARAMETER in both modes, and nothing below base may be deleted.
        EXPECT_EQ(DeleteRegistryKey(base, path, true), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        EXPECT_EQ(DeleteRegistryKey(base, path, false),
                  static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
    // A null path is rejected the same way.
    EXPECT_EQ(DeleteRegistryKey(base, nullptr, true), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_TRUE(KeyExists("Keep\\Me"));
}

TEST_F(RegistryTest, ReadRegistryTextTakesOnlyNonEmptyStrings)
{
    const DWORD number = 5;
    // Sizes include the NUL: "C:\\Old" has six characters and takes seven bytes.
    SetValue("", "Folder", REG_SZ, "C:\\Old", 7);
    SetValue("", "Expandable", REG_EXPAND_SZ, "%TEMP%\\x", 9);
    SetValue("", "Number", REG_DWORD, &number, sizeof number);
    // One byte, the NUL alone: a string value with no characters.
    SetValue("", "Empty", REG_SZ, "", 1);
    // Five bytes: a, NUL, b, NUL, and the literal's own NUL, which ends the list.
    SetValue("", "Multi", REG_MULTI_SZ, "a\0b\0", 5);
    // Binary data that reads like a path but is not of a string type.
    SetValue("", "Binary", REG_BINARY, "C:\\Bin", 7);
    struct Case {
        const char* root;
        const char* value;
        const char* text;  // null: nothing
    };
    // Only REG_SZ and REG_EXPAND_SZ values with at least one character give text. The root name
    // follows RootKeyFromName, so long, empty and null names give null.
    const Case cases[] = {
        {"HKCU", "Folder", "C:\\Old"},
        {"hkcu", "Folder", "C:\\Old"},
        {"HKCU", "Expandable", "%TEMP%\\x"},  // stored as read, not expanded
        {"HKCU", "Number", nullptr},
        {"HKCU", "Empty", nullptr},
        {"HKCU", "Multi", nullptr},
        {"HKCU", "Binary", nullptr},
        {"HKCU", "Missing", nullptr},
        {"HKEY_CURRENT_USER", "Folder", nullptr},
        {"", "Folder", nullptr},
        {nullptr, "Folder", nullptr},
    };
    for (const Case& c : cases) {
        const Owned text(ReadRegistryText(c.root, kBase, c.value));
        // Stands in for a null root in failure messages.
        const char* const root = c.root ? c.root : "(null)";
        if (c.text) {
            ASSERT_NE(text.data, nullptr) << root << " " << c.value;
            EXPECT_STREQ(text.text(), c.text) << root << " " << c.value;
        } else {
            EXPECT_EQ(text.data, nullptr) << root << " " << c.value;
        }
    }
    const std::string missingKey = Path("Missing");
    // A missing key gives null as well.
    EXPECT_EQ(ReadRegistryText("HKCU", missingKey.c_str(), "Folder"), nullptr);
}

} // namespace
