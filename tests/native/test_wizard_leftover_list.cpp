// The leftover folders offered as the roots of the leftover tree.
#include "ui/leftover_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct PrepareCase {
    const char* name;
    std::vector<std::string> folders;
    std::vector<std::string> roots;
};

// Each case lists the folders added to a StringList in order and the roots expected afterwards,
// read back in list order after PrepareLeftoverFolders has changed the list in place.
TEST(PrepareLeftoverFolders, KeepsTheOutermostFoldersSorted)
{
    // Sharing leading characters does not make a folder nested. "C:\\Apple" and "C:\\App2\\x" stay
    // beside "C:\\App" and come out as "App", "App2\\x", "Apple". Letter case also does not affect
    // the order.
    const PrepareCase cases[] = {
        {"a nested folder goes", {"C:\\App", "C:\\App\\Data"}, {"C:\\App"}},
        {"listed inner first", {"C:\\App\\Data\\Cache", "C:\\App\\Data", "C:\\App"}, {"C:\\App"}},
        {"a sibling with a common prefix stays", {"C:\\App", "C:\\Apple", "C:\\App2\\x"},
         {"C:\\App", "C:\\App2\\x", "C:\\Apple"}},
        {"sorted without regard to case", {"c:\\zeta", "C:\\Beta", "c:\\alpha"}, {"c:\\alpha", "C:\\Beta", "c:\\zeta"}},
        {"several nested under several roots",
         {"D:\\Tools\\X\\Y", "C:\\App\\Logs", "D:\\Tools", "C:\\App", "C:\\App\\Logs\\Old"},
         {"C:\\App", "D:\\Tools"}},
        {"nothing left", {}, {}},
    };
    // Each case gets a fresh list from Create(5) that is destroyed at the end, so no folders carry
    // over between cases. The fifth case adds five folders.
    for (const PrepareCase& c : cases) {
        StringList folders = {};
        ASSERT_TRUE(folders.Create(5));
        for (const std::string& folder : c.folders) folders.Add(folder.c_str());
        PrepareLeftoverFolders(&folders);
        std::vector<std::string> roots;
        for (int i = 0; i < folders.Count(); ++i) roots.push_back(folders.Get(i));
        EXPECT_EQ(roots, c.roots) << c.name;
        folders.Destroy();
    }
}

} // namespace
