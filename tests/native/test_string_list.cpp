// StringList: ownership, growth, removal, joining, sorting and searching.
#include "support/string_list.h"

#include "support/runtime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

namespace {

// A created list that is destroyed after each test. Items given as nullptr
// are stored as null items.
class StringListTest : public ::testing::Test {
protected:
    // Every fixture test starts from a list that Create(5) has made, and a failure here stops the
    // test before its body runs.
    void SetUp() override { ASSERT_TRUE(list.Create(5)); }
    void TearDown() override { list.Destroy(); }

    // A negative index from Add fails the test, but an ASSERT in a helper returns only from Fill,
    // so the calling test goes on.
    void Fill(const std::vector<const char*>& texts)
    {
        for (const char* text : texts) ASSERT_GE(list.Add(text), 0);
    }

    // The items as strings; "<null>" marks a null item.
    std::vector<std::string> Items() const
    {
        std::vector<std::string> out;
        // Items are read through Count and Get, so the result is what the public interface
        // reports, null items included.
        for (int i = 0; i < list.Count(); ++i) {
            const char* item = list.Get(i);
            out.push_back(item ? item : "<null>");
        }
        return out;
    }

    // Value-initialised, this is the zero-filled state that the lifecycle tests treat as not
    // created, until SetUp calls Create.
    StringList list{};
};

// Each call on a never-created list must return its refusal value: -1 from Add and Find, 0 from
// Set, false from Remove and nullptr from Get.
TEST(StringListLifecycle, ZeroFilledListIsNotCreatedAndRefusesChanges)
{
    StringList list{};
    EXPECT_FALSE(list.IsCreated());
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Get(0), nullptr);
    EXPECT_EQ(list.Add("a"), -1);
    EXPECT_EQ(list.Set(0, "a"), 0);
    EXPECT_FALSE(list.Remove(0));
    EXPECT_EQ(list.Find("a", 0, SORT_BY_TEXT), -1);
    list.Sort(SORT_BY_TEXT);
    list.Clear();
    list.Destroy(); // safe on a list that is not created
    EXPECT_FALSE(list.IsCreated());
}

// A second Create on a created list must succeed and keep its items, whatever number it is given;
// after Destroy, Count and Get act as on a zero-filled list.
TEST(StringListLifecycle, CreateTwiceKeepsItemsAndDestroyReturnsToNotCreated)
{
    StringList list{};
    ASSERT_TRUE(list.Create(5));
    ASSERT_EQ(list.Add("kept"), 0);
    ASSERT_TRUE(list.Create(15));
    ASSERT_EQ(list.Count(), 1);
    EXPECT_STREQ(list.Get(0), "kept");

    list.Destroy();
    EXPECT_FALSE(list.IsCreated());
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Get(0), nullptr);

    // A destroyed list can be created again.
    ASSERT_TRUE(list.Create(5));
    EXPECT_EQ(list.Add("again"), 0);
    list.Destroy();
}

// Add must store a copy: changing the caller's buffer afterwards leaves item 0 as "first", at a
// different address.
TEST_F(StringListTest, AddAppendsPrivateCopiesAndReturnsTheirIndex)
{
    char text[] = "first";
    EXPECT_EQ(list.Add(text), 0);
    EXPECT_EQ(list.Add("second"), 1);
    text[0] = 'X';
    EXPECT_STREQ(list.Get(0), "first");
    EXPECT_NE(list.Get(0), text);
    EXPECT_EQ(Items(), (std::vector<std::string>{"first", "second"}));
}

// Each of the 3000 Adds must return the next index, and every item must read back unchanged after
// all the growth.
TEST_F(StringListTest, AddGrowsFarBeyondTheGrowthStep)
{
    for (int i = 0; i < 3000; ++i) ASSERT_EQ(list.Add(std::to_string(i).c_str()), i);
    ASSERT_EQ(list.Count(), 3000);
    // Comparing a const char* with std::string compares the text, not the pointers.
    for (int i = 0; i < 3000; ++i) ASSERT_EQ(list.Get(i), std::to_string(i)) << i;
}

TEST_F(StringListTest, GetOutOfRangeIsNull)
{
    Fill({"a", "b"});
    // Negative indexes, the count itself and both int extremes all count as out of range.
    for (const int index : {-1, 2, 3, INT_MAX, INT_MIN}) EXPECT_EQ(list.Get(index), nullptr) << index;
}

// A null item takes an index and counts toward Count; Remove on it reports false yet still takes
// it out, as the final Items check shows.
TEST_F(StringListTest, AddNullStoresNullItemAndRemovingItReturnsFalse)
{
    Fill({"a"});
    EXPECT_EQ(list.Add(nullptr), 1);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Get(1), nullptr);
    EXPECT_FALSE(list.Remove(1));
    EXPECT_EQ(Items(), (std::vector<std::string>{"a"}));
}

TEST_F(StringListTest, RemoveShiftsLaterItemsDown)
{
    struct Case { int index; bool result; std::vector<std::string> after; };
    // Removing the null item at index 2 returns false but still shifts d down; only the
    // out-of-range indexes 4 and -1 leave all four items in place.
    const Case cases[] = {
        {0, true, {"b", "<null>", "d"}},
        {1, true, {"a", "<null>", "d"}},
        {2, false, {"a", "b", "d"}},
        {3, true, {"a", "b", "<null>"}},
        {4, false, {"a", "b", "<null>", "d"}},
        {-1, false, {"a", "b", "<null>", "d"}},
    };
    for (const Case& c : cases) {
        // Clear resets the list so each case starts again from a, b, null, d.
        list.Clear();
        Fill({"a", "b", nullptr, "d"});
        EXPECT_EQ(list.Remove(c.index), c.result) << c.index;
        EXPECT_EQ(Items(), c.after) << c.index;
    }
}

TEST_F(StringListTest, SetBeyondTheEndGrowsWithNullItems)
{
    // Set returns 1 on success; past the end it pads the gap with null items, so Set(9) on an
    // empty list gives Count 10 with items 0 to 8 null.
    EXPECT_EQ(list.Set(9, "ten"), 1);
    ASSERT_EQ(list.Count(), 10);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(list.Get(i), nullptr) << i;
    EXPECT_STREQ(list.Get(9), "ten");
    // A later Add goes after the grown end.
    EXPECT_EQ(list.Add("eleven"), 10);
}

TEST_F(StringListTest, SetBeyondTheEndAfterRemovalsLeavesNoStaleItems)
{
    Fill({"a", "b", "c"});
    ASSERT_TRUE(list.Remove(2));
    ASSERT_TRUE(list.Remove(1));
    // After the removals leave only a, Set(4) must put null at indexes 1 to 3, not the b and c
    // stored there earlier; the same must hold after Clear.
    EXPECT_EQ(list.Set(4, "e"), 1);
    EXPECT_EQ(Items(), (std::vector<std::string>{"a", "<null>", "<null>", "<null>", "e"}));
    list.Clear();
    EXPECT_EQ(list.Set(2, "c"), 1);
    EXPECT_EQ(Items(), (std::vector<std::string>{"<null>", "<null>", "c"}));
}

TEST_F(StringListTest, SetReplacesExistingItems)
{
    Fill({"a", "b", "c"});
    EXPECT_EQ(list.Set(1, "B"), 1);
    EXPECT_EQ(list.Set(2, nullptr), 1);
    EXPECT_EQ(list.Set(3, "d"), 1);
    EXPECT_EQ(Items(), (std::vector<std::string>{"a", "B", "<null>", "d"}));
}

TEST_F(StringListTest, SetWithTheItemsOwnTextKeepsIt)
{
    Fill({"C:\\Program Files\\App", "x"});
    // Set must accept text that points into the very item it replaces, both the whole item and a
    // tail of it, and end up holding that text.
    EXPECT_EQ(list.Set(0, list.Get(0)), 1);
    EXPECT_STREQ(list.Get(0), "C:\\Program Files\\App");
    EXPECT_EQ(list.Set(0, list.Get(0) + 3), 1); // a tail of the item being replaced
    EXPECT_STREQ(list.Get(0), "Program Files\\App");
}

TEST_F(StringListTest, SetAtAnImpossibleIndexIsRefusedAndChangesNothing)
{
    Fill({"a", "b"});
    // Negative indexes and INT_MAX must return 0 and leave the items as they were; INT_MAX is
    // refused rather than grown to.
    for (const int index : {-1, INT_MIN, INT_MAX}) {
        EXPECT_EQ(list.Set(index, "x"), 0) << index;
        EXPECT_EQ(Items(), (std::vector<std::string>{"a", "b"})) << index;
    }
}

TEST_F(StringListTest, ClearEmptiesButKeepsTheListCreated)
{
    Fill({"a", nullptr, "c"});
    // Clear empties the items but leaves the list created, so Add works at once and starts again
    // at index 0.
    list.Clear();
    EXPECT_TRUE(list.IsCreated());
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Get(0), nullptr);
    EXPECT_EQ(list.Add("new"), 0);
}

TEST_F(StringListTest, JoinPathJoinsNonNullItemsWithOneBackslash)
{
    Fill({"C:", nullptr, "Dir"});
    // JoinPath takes items 0 through last, skips null ones, puts one backslash between parts and
    // before the tail, and returns a new string freed with FreeMemory; for last 2 and tail x.txt,
    // "C:" then the skipped null then "Dir" gives "C:\\Dir\\x.txt".
    struct Case { int last; const char* tail; const char* expected; };
    const Case cases[] = {
        {1, "x.txt", "C:\\x.txt"},
        {2, "x.txt", "C:\\Dir\\x.txt"},
        {0, "x.txt", "C:\\x.txt"},
        {-1, "x.txt", "x.txt"},
        {-5, "x.txt", "x.txt"},
        {50, "x.txt", "C:\\Dir\\x.txt"}, // past the end: the items there are null
        {2, "", "C:\\Dir\\"},
        {2, nullptr, "C:\\Dir\\"},
        {-1, "", ""},
    };
    for (const Case& c : cases) {
        char* joined = list.JoinPath(c.last, c.tail);
        ASSERT_NE(joined, nullptr) << c.last;
        EXPECT_STREQ(joined, c.expected) << c.last;
        FreeMemory(joined);
    }
}

// Even a list that was never created returns a fresh copy of the tail, at a different address,
// which must still be freed.
TEST(StringListJoinPath, EmptyListGivesCopyOfTail)
{
    StringList list{};
    const char tail[] = "file";
    char* joined = list.JoinPath(3, tail);
    ASSERT_NE(joined, nullptr);
    EXPECT_STREQ(joined, "file");
    EXPECT_NE(joined, tail);
    FreeMemory(joined);
}

TEST_F(StringListTest, SortOrdersByTheOptions)
{
    // Case-insensitive text order puts Bravo between alpha and Charlie; case-sensitive order puts
    // every capital before every lower-case letter.
    struct Case { std::vector<const char*> input; unsigned options; std::vector<std::string> expected; };
    const Case cases[] = {
        {{"C:\\A\\B", "C:\\A", "C:\\A\\B\\C"}, SORT_BY_LENGTH,
         {"C:\\A", "C:\\A\\B", "C:\\A\\B\\C"}},
        {{"C:\\A\\B", "C:\\A", "C:\\A\\B\\C"}, SORT_BY_LENGTH | SORT_DESCENDING,
         {"C:\\A\\B\\C", "C:\\A\\B", "C:\\A"}},
        // Any low byte other than 1 sorts by length.
        // (the texts are chosen so that text order and length order differ)
        {{"aaa", "cc", "b"}, 0x03, {"b", "cc", "aaa"}},
        {{"aaa", "cc", "b"}, 0x07, {"b", "cc", "aaa"}},
        {{"aaa", "cc", "b"}, 0, {"b", "cc", "aaa"}},
        {{"aaa", "cc", "b"}, SORT_CASE_SENSITIVE, {"b", "cc", "aaa"}},
        {{"aaa", "cc", "b"}, 0x101, {"aaa", "b", "cc"}},
        {{"delta", "Bravo", "alpha", "Charlie"}, SORT_BY_TEXT,
         {"alpha", "Bravo", "Charlie", "delta"}},
        {{"delta", "Bravo", "alpha", "Charlie"}, SORT_BY_TEXT | SORT_DESCENDING,
         {"delta", "Charlie", "Bravo", "alpha"}},
        {{"b", "B", "a", "A"}, SORT_BY_TEXT | SORT_CASE_SENSITIVE, {"A", "B", "a", "b"}},
        {{"b", "B", "a", "A"}, SORT_BY_TEXT | SORT_CASE_SENSITIVE | SORT_DESCENDING,
         {"b", "a", "B", "A"}},
        // By text, a null item sorts below every string; by length it counts as empty.
        {{"b", nullptr, "a"}, SORT_BY_TEXT, {"<null>", "a", "b"}},
        {{"bb", nullptr, "a"}, SORT_BY_LENGTH, {"<null>", "a", "bb"}},
        {{}, SORT_BY_TEXT, {}},
        {{"only"}, SORT_BY_TEXT, {"only"}},
    };
    // Clear and Fill rebuild the list for each case, and the options are printed on failure
    // because one test covers every case.
    for (const Case& c : cases) {
        list.Clear();
        Fill(c.input);
        list.Sort(c.options);
        EXPECT_EQ(Items(), c.expected) << "options " << c.options;
    }
}

TEST_F(StringListTest, SortOfManyItemsKeepsEveryItemAndOrdersThem)
{
    std::vector<std::string> texts;
    // A fixed seed with wrapping unsigned arithmetic gives the same 2500 texts on every run, so
    // the expected order is reproducible.
    unsigned seed = 12345;
    for (int i = 0; i < 2500; ++i) {
        seed = seed * 1103515245u + 12345u;
        texts.push_back(std::to_string(seed % 100000));
    }
    for (const std::string& text : texts) ASSERT_GE(list.Add(text.c_str()), 0);

    // Case-sensitive text order of these digit-only texts must match std::sort on std::string,
    // which here is plain byte order.
    list.Sort(SORT_BY_TEXT | SORT_CASE_SENSITIVE);
    std::vector<std::string> expected = texts;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Items(), expected);

    // Only lengths are checked here, since the test does not fix the order among texts of equal
    // length.
    list.Sort(SORT_BY_LENGTH | SORT_DESCENDING);
    const std::vector<std::string> byLength = Items();
    ASSERT_EQ(byLength.size(), texts.size());
    for (size_t i = 1; i < byLength.size(); ++i)
        ASSERT_GE(byLength[i - 1].size(), byLength[i].size()) << i;
}

TEST_F(StringListTest, FindSearchesLinearlyFromTheStartIndex)
{
    Fill({"C:\\APP", nullptr, "c:\\app", "Other", "C:\\APP"});
    struct Case { const char* text; int start; unsigned options; int expected; };
    // Find compares whole items from start onward and returns the first match or -1; null items
    // never match, not even "", and a start below 0 searches from 0; for "c:\\app" from 1, the
    // null at 1 is passed and index 2 matches.
    const Case cases[] = {
        {"c:\\app", 0, SORT_BY_TEXT, 0},
        {"c:\\app", 0, SORT_BY_TEXT | SORT_CASE_SENSITIVE, 2},
        {"C:\\APP", 0, SORT_BY_TEXT | SORT_CASE_SENSITIVE, 0},
        {"C:\\APP", 1, SORT_BY_TEXT | SORT_CASE_SENSITIVE, 4},
        {"c:\\app", 1, SORT_BY_TEXT, 2},
        {"c:\\app", 3, SORT_BY_TEXT, 4},
        {"c:\\app", 5, SORT_BY_TEXT, -1},
        {"c:\\app", 100, SORT_BY_TEXT, -1},
        {"c:\\app", -1, SORT_BY_TEXT, 0},
        {"other", 0, SORT_BY_TEXT, 3},
        {"other", 0, SORT_BY_TEXT | SORT_CASE_SENSITIVE, -1},
        {"c:\\ap", 0, SORT_BY_TEXT, -1},
        {"c:\\app\\", 0, SORT_BY_TEXT, -1},
        {"", 0, SORT_BY_TEXT, -1},
        // The options' sort mode does not matter to Find, only the case bit.
        {"c:\\app", 0, SORT_BY_LENGTH, 0},
        {"c:\\app", 0, SORT_BY_LENGTH | SORT_CASE_SENSITIVE, 2},
    };
    // Text, start and options are all printed on failure so the failing row can be found.
    for (const Case& c : cases)
        EXPECT_EQ(list.Find(c.text, c.start, c.options), c.expected)
            << c.text << " from " << c.start << " options " << c.options;
}

TEST_F(StringListTest, FindOnAOneItemList)
{
    Fill({"C:\\APP"});
    // With a single item, a case-insensitive match must be found at index 0, and a case mismatch
    // must give -1.
    EXPECT_EQ(list.Find("c:\\app", 0, SORT_BY_TEXT), 0);
    EXPECT_EQ(list.Find("c:\\app", 0, SORT_BY_TEXT | SORT_CASE_SENSITIVE), -1);
}

} // namespace
