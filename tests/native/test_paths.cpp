// Path syntax: validity of typed destinations, joining, parent and leaf parts.
#include "support/paths.h"

#include "support/runtime.h"
#include "tests/native/owned_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using nativetest::Owned;

// Table-driven tests pin down the path helpers: which typed destinations count as valid, how a
// folder and a name are joined, and how the leaf, the parent and one trailing separator are found
// or removed. Each test walks a local array of cases, checks every result and streams the inputs
// into the failure message so a failing row can be found. Null arguments are checked after each
// loop. Joined and parent texts are held in Owned while they are checked. The leaf must point into
// its argument, and the strip runs in place inside a guarded buffer.
struct ValidityCase {
    const char* path;
    bool valid;
};

TEST(IsValidPath, DecidesWhetherATypedDestinationCanBeUsed)
{
    // Valid forms are a drive letter and colon, optionally with a backslash path, or a server and
    // share after two backslashes. Doubled backslashes, forward slashes, wildcards, reserved
    // characters, a colon after the drive and relative names are rejected. A single trailing
    // backslash is accepted, but "C:\\a\\\\" is not.
    const ValidityCase cases[] = {
        {"C:", true},
        {"C:\\Program", true},
        {"c:\\Program Files\\Product", true},
        {"Z:\\", true},
        {"\\\\server\\share", true},
        {"\\\\server\\share\\folder", true},
        {"C:\\a:b", false},
        {"C:\\a\\\\b", false},
        {"C:/x", false},
        {"\\\\server", false},
        {"\\\\server\\", false},
        {"\\\\server\\\\share", false},
        {"\\\\\\server\\share", false},
        {"\\\\server\\\xE9share", false},  // share name must start with plain ASCII
        {"Program", false},
        {"", false},
        {"C", false},
        {"1:\\x", false},
        {"C:x", false},
        {"\\folder", false},
        {"C:\\a?", false},
        {"C:\\a*", false},
        {"C:\\<a>", false},
        {"C:\\a|b", false},
        {"C:\\a\\", true},
        {"C:\\a\\\\", false},
    };
    for (const ValidityCase& c : cases) {
        EXPECT_EQ(IsValidPath(c.path), c.valid) << "path: " << c.path;
    }
    // Null is rejected rather than dereferenced.
    EXPECT_FALSE(IsValidPath(nullptr));
}

struct JoinCase {
    const char* folder;
    const char* name;
    const char* joined;
};

TEST(JoinFolder, JoinsWithExactlyOneBackslash)
{
    // One trailing separator of the folder (backslash or slash) and one leading backslash of the
    // name are dropped, then one backslash joins them. For example, "C:\\A\\" plus "\\b.txt" gives
    // "C:\\A\\b.txt". A name with any colon is returned as is, and an empty name leaves the folder
    // without its trailing separator.
    const JoinCase cases[] = {
        {"C:\\A\\", "\\b.txt", "C:\\A\\b.txt"},
        {"C:\\A", "", "C:\\A"},
        {"C:\\A\\", "", "C:\\A"},
        {"C:\\A", "b.txt", "C:\\A\\b.txt"},
        {"C:\\A/", "b.txt", "C:\\A\\b.txt"},
        {"C:\\A", "\\\\b", "C:\\A\\\\b"},    // only one leading backslash is dropped
        {"C:\\A\\\\", "b", "C:\\A\\\\b"},    // only one trailing separator is dropped
        {"C:\\A", "D:\\B", "D:\\B"},
        {"C:\\A", "sub\\x:y", "sub\\x:y"},   // any ':' makes the name absolute
        {"", "b", "\\b"},
        {"", "", ""},
        {"C:\\A", "\\", "C:\\A"},
    };
    for (const JoinCase& c : cases) {
        const Owned joined(JoinFolder(c.folder, c.name));
        // ASSERT ends the test here so EXPECT_STREQ is never handed a null result.
        ASSERT_NE(joined.text, nullptr);
        EXPECT_STREQ(joined.text, c.joined) << "folder: " << c.folder << " name: " << c.name;
    }
}

TEST(JoinFolder, NullArgumentsCountAsEmpty)
{
    // A null folder acts like "", so the name still gets its leading backslash: "\\b".
    const Owned a(JoinFolder(nullptr, "b"));
    EXPECT_STREQ(a.text, "\\b");
    const Owned b(JoinFolder("C:\\A", nullptr));
    EXPECT_STREQ(b.text, "C:\\A");
}

struct LeafCase {
    const char* path;
    const char* leaf;
};

TEST(FileNamePart, IsTheTextAfterTheLastBackslash)
{
    const LeafCase cases[] = {
        {"C:\\A\\b.txt", "b.txt"},
        {"C:\\A\\", ""},
        {"b.txt", "b.txt"},
        {"", ""},
        {"C:/A/b.txt", "C:/A/b.txt"},  // only backslashes separate
        {"\\\\server\\share", "share"},
    };
    for (const LeafCase& c : cases) {
        const char* const leaf = FileNamePart(c.path);
        EXPECT_STREQ(leaf, c.leaf) << "path: " << c.path;
        // The result points into the argument, never into a copy.
        EXPECT_GE(leaf, c.path);
        EXPECT_LE(leaf, c.path + std::strlen(c.path));
    }
    // A null path yields null.
    EXPECT_EQ(FileNamePart(nullptr), nullptr);
}

struct ParentCase {
    const char* path;
    const char* parent;  // null: no parent
};

TEST(ParentFolder, CutsAtTheLastBackslash)
{
    // Without any backslash, a text with a colon is returned whole ("C:x" stays "C:x"), and a text
    // without one has no parent. "\\b" cuts to the empty text, not to null.
    const ParentCase cases[] = {
        {"C:\\A\\b.txt", "C:\\A"},
        {"C:\\A", "C:"},
        {"C:\\", "C:"},
        {"C:\\A\\", "C:\\A"},
        {"C:", "C:"},
        {"C:x", "C:x"},
        {"Program", nullptr},
        {"", nullptr},
        {"x", nullptr},
        {"\\b", ""},
    };
    for (const ParentCase& c : cases) {
        const Owned parent(ParentFolder(c.path));
        if (!c.parent) {
            EXPECT_EQ(parent.text, nullptr) << "path: " << c.path;
        } else {
            ASSERT_NE(parent.text, nullptr) << "path: " << c.path;
            EXPECT_STREQ(parent.text, c.parent) << "path: " << c.path;
        }
    }
    EXPECT_EQ(ParentFolder(nullptr), nullptr);
}

struct StripCase {
    const char* path;
    const char* stripped;
};

TEST(StripTrailingSlash, RemovesOneTrailingSeparatorInPlace)
{
    // Only one separator goes, so "C:\\A\\\\" keeps one backslash.
    const StripCase cases[] = {
        {"C:\\A\\", "C:\\A"},
        {"C:\\A/", "C:\\A"},
        {"C:\\A\\\\", "C:\\A\\"},
        {"C:\\A", "C:\\A"},
        {"C:\\", "C:"},
        {"\\", ""},
        {"", ""},
    };
    for (const StripCase& c : cases) {
        // A separator in front of the text and a sentinel after its
        // terminator: nothing outside the text may be touched, not even for
        // an empty text.
        std::string buffer = "\\" + std::string(c.path);
        buffer.push_back('\0');
        buffer.push_back('#');
        StripTrailingSlash(&buffer[1]);
        EXPECT_STREQ(buffer.c_str() + 1, c.stripped) << "path: " << c.path;
        // The guard backslash in front is unchanged. For "" the function must not look back and
        // strip it.
        EXPECT_EQ(buffer.front(), '\\') << "path: " << c.path;
        EXPECT_EQ(buffer.back(), '#');
    }
    // Null is accepted and ignored.
    StripTrailingSlash(nullptr);  // must not crash
}

} // namespace
