// The setup script's record parser, variables and expansions.
#include "script_builder.h"

#include "support/runtime.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

using namespace fixture;

namespace {

// A registry for the previous-folder lookup: (root, key, value name) → text.
struct FakeRegistry {
    // Stored texts keyed by (root, key, value name), exactly as the host hook receives them.
    std::map<std::tuple<std::string, std::string, std::string>, std::string> values;
    // Every call in order, found or not, so tests can count lookups and check their arguments.
    std::vector<std::tuple<std::string, std::string, std::string>> lookups;
};
// The hook is a plain function pointer with no context, so the fixture publishes its registry here
// for ReadFakeRegistry.
FakeRegistry* registry;

// Records the lookup first, then returns a fresh copy of the stored text, or null when no value
// exists; an empty stored text still returns a non-null copy.
char* ReadFakeRegistry(const char* root, const char* key, const char* valueName)
{
    const auto name = std::make_tuple(std::string(root), std::string(key), std::string(valueName));
    registry->lookups.push_back(name);
    const auto found = registry->values.find(name);
    if (found == registry->values.end()) return nullptr;
    return DuplicateText(found->second.c_str());
}

class ScriptTest : public ::testing::Test {
protected:
    // Installs the fake before each test, so every lookup reaches this fixture's map.
    ScriptTest()
    {
        registry = &fakeRegistry;
        scriptHost.readRegistryText = ReadFakeRegistry;
    }
    // Leaves the global pointing at no destroyed fixture.
    ~ScriptTest() override { registry = nullptr; }

    // Walks a whole script built by the caller.
    static void Run(const ScriptBuilder& builder)
    {
        // Builds the complete script and walks its records in order, so effects of record order
        // are exercised.
        const Bytes script = builder.Build();
        WalkScript(script.data(), static_cast<unsigned>(script.size()));
    }
    // Copies the allocated text returned by the expansion functions and frees it, so cases can
    // compare plain strings.
    static std::string Own(char* text)
    {
        const std::string out = Text(text);
        FreeMemory(text);
        return out;
    }

    // Cases that loop call model.Reset() on it to start each case from fresh setup state.
    ModelScope model;
    FakeRegistry fakeRegistry;
};

// ---- variables ----

TEST_F(ScriptTest, VariableNameAsWrittenValueFolderExpanded)
{
    // The name is kept as written, while the value is folder-expanded: <Windows> and <AppData>
    // become the fixture paths C:\Windows and C:\F0.
    ParseRecord(RECORD_VARIABLE, [] {
        Bytes body;
        PutText(body, "%DATA%<Windows>");
        PutText(body, "<Windows>\\x;<AppData>");
        return body;
    }());
    EXPECT_EQ(Items(setup.variableNames), std::vector<std::string>{"%DATA%<Windows>"});
    EXPECT_EQ(Items(setup.variableValues), std::vector<std::string>{"C:\\Windows\\x;C:\\F0"});
}

TEST_F(ScriptTest, FirstDefinitionWins)
{
    // Both definitions are stored, but lookup and expansion use the first.
    Run(ScriptBuilder().Variable("%INSTALLPATH%", "first").Variable("%INSTALLPATH%", "second"));
    EXPECT_EQ(Text(LookupVariable("%INSTALLPATH%")), "first");
    EXPECT_EQ(Own(ExpandVariables("[%INSTALLPATH%]")), "[first]");
    // SetVariable changes only the first entry; "second" stays at index 1.
    EXPECT_TRUE(SetVariable("%INSTALLPATH%", "changed"));
    EXPECT_EQ(Items(setup.variableValues), (std::vector<std::string>{"changed", "second"}));
    EXPECT_EQ(Text(LookupVariable("%INSTALLPATH%")), "changed");
}

TEST_F(ScriptTest, LookupIsExactAndCaseSensitive)
{
    Run(ScriptBuilder().Variable("%Name%", "v"));
    EXPECT_EQ(Text(LookupVariable("%Name%")), "v");
    // Other case, missing delimiters, empty text and a trailing space all miss.
    for (const char* other : {"%name%", "%NAME%", "%Name", "Name%", "", "%Name% "})
        EXPECT_EQ(LookupVariable(other), nullptr) << other;
    EXPECT_EQ(LookupVariable(nullptr), nullptr);
    EXPECT_FALSE(SetVariable(nullptr, "x"));
    // A null name is neither found nor added.
    EXPECT_EQ(setup.variableNames.Count(), 1);
}

TEST_F(ScriptTest, SetVariableAppendsAnUnknownName)
{
    // Unknown names are appended in call order.
    EXPECT_TRUE(SetVariable("%SHORTCUTSGROUP%", "Group"));
    EXPECT_TRUE(SetVariable("%X%", "1"));
    EXPECT_EQ(Items(setup.variableNames), (std::vector<std::string>{"%SHORTCUTSGROUP%", "%X%"}));
    EXPECT_EQ(Items(setup.variableValues), (std::vector<std::string>{"Group", "1"}));
}

TEST_F(ScriptTest, ExpansionOrderFollowsDefinitionOrder)
{
    struct Case {
        std::vector<std::pair<std::string, std::string>> variables;
        std::string text;
        std::string expected;
    };
    // Each variable is replaced over the whole text in definition order, one pass per variable.
    // With A = "x%B%y" defined before B = "1", A's pass gives "x%B%y" and B's pass then gives
    // "x1y"; with B first, B's pass finds nothing and A's pass leaves "%B%" behind. Matching is
    // left to right without overlap: "aaa" with aa → b gives "ba".
    const Case cases[] = {
        {{{"%A%", "x%B%y"}, {"%B%", "1"}}, "%A%", "x1y"},
        {{{"%B%", "1"}, {"%A%", "x%B%y"}}, "%A%", "x%B%y"},
        {{{"%A%", "%A%%A%"}}, "%A%", "%A%%A%"},           // own name not expanded again
        {{{"%A%", "a"}, {"%B%", "%A%"}}, "%B%", "%A%"},     // earlier name not expanded
        {{{"%A%", "a"}}, "%A%%A%-%a%", "aa-%a%"},          // every occurrence, case-sensitive
        {{{"aa", "b"}}, "aaa", "ba"},                       // left to right, no overlap
        {{{"%A%", ""}}, "<%A%>", "<>"},
        {{}, "nothing to do", "nothing to do"},
    };
    for (const Case& c : cases) {
        // Each case starts from an empty variable list.
        model.Reset();
        for (const auto& v : c.variables) SetVariable(v.first.c_str(), v.second.c_str());
        EXPECT_EQ(Own(ExpandVariables(c.text.c_str())), c.expected) << c.text;
    }
}

TEST_F(ScriptTest, VariablesAreNotExpandedAtParseTime)
{
    // The registry line is stored with %INSTALLPATH% still in it.
    Run(ScriptBuilder()
            .Variable("%INSTALLPATH%", "<ProgramFiles>\\App")
            .Text(RECORD_REGISTRY, "2,Software\\App,Path,%INSTALLPATH%"));
    EXPECT_EQ(Items(setup.registryEntries), std::vector<std::string>{"2,Software\\App,Path,%INSTALLPATH%"});
    // Expansion at use takes the value current at that time.
    SetVariable("%INSTALLPATH%", "D:\\Chosen");
    EXPECT_EQ(Own(ExpandVariables(setup.registryEntries.Get(0))), "2,Software\\App,Path,D:\\Chosen");
}

// ---- folder expansion ----

TEST_F(ScriptTest, FolderNamesExpandCaseSensitively)
{
    struct Case {
        std::string text;
        std::string expected;
    };
    // Only the exact case expands; an unclosed name and variable names stay as written.
    const Case cases[] = {
        {"<Windows>\\system.ini", "C:\\Windows\\system.ini"},
        {"<windows>\\system.ini", "<windows>\\system.ini"},
        {"<WINDOWS>", "<WINDOWS>"},
        {"<Desktop>;<CommonDesktop>", "C:\\F8;C:\\F1"},
        {"<AppData><Temp><Windows>", "C:\\F0C:\\F20C:\\Windows"},
        {"<Desktop", "<Desktop"},
        {"%INSTALLPATH%\\<StartUp>", "%INSTALLPATH%\\C:\\F18"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Own(ExpandFolders(c.text.c_str())), c.expected) << c.text;
}

TEST_F(ScriptTest, EveryFolderNameMapsToItsOwnPath)
{
    // Each name maps to the path at its own index; the spot checks pin the table order.
    for (int i = 0; i < kFolderCount; ++i)
        EXPECT_EQ(Own(ExpandFolders(kFolderNames[i])), FolderPath(i)) << kFolderNames[i];
    EXPECT_STREQ(kFolderNames[0], "<AppData>");
    EXPECT_STREQ(kFolderNames[12], "<Documents>");
    EXPECT_STREQ(kFolderNames[15], "<QuickLaunch>");
    EXPECT_STREQ(kFolderNames[22], "<Windows>");
}

TEST_F(ScriptTest, FolderWithoutResolvedPathStaysAsWritten)
{
    // folderPaths holds resolved paths by index; with only index 0 present, <Windows> at index 22
    // has none.
    setup.folderPaths.Clear();
    setup.folderPaths.Add("C:\\AppData");
    EXPECT_EQ(Own(ExpandFolders("<AppData>|<Windows>")), "C:\\AppData|<Windows>");
}

// ---- page selection and product ----

TEST_F(ScriptTest, PageSelectionAndDialogSetDependOnRecordOrder)
{
    Product compact;
    compact.flags = PRODUCT_COMPACT_DIALOGS;
    // Any nonzero byte, including 2 and 0xFF, counts as shown.
    const std::vector<unsigned char> shown = {1, 0, 2, 0xFF, 0, 0, 1, 0, 1, 1, 1, 1};
    struct Case {
        const char* name;
        bool productFirst;
        int firstDialog;
    };
    // 149 = 129 + 20: with the product record first, its compact offset of 20 is added to each
    // dialog id; with pages first, ids are fixed at 129 + i and the later product record only sets
    // dialogSetOffset.
    const Case cases[] = {{"product first", true, 149}, {"pages first", false, 129}};
    for (const Case& c : cases) {
        model.Reset();
        ScriptBuilder builder;
        if (c.productFirst) builder.ProductRecord(compact);
        builder.Pages(shown);
        if (!c.productFirst) builder.ProductRecord(compact);
        Run(builder);
        EXPECT_EQ(setup.dialogSetOffset, 20) << c.name;
        for (int i = 0; i < 12; ++i) {
            EXPECT_EQ(setup.pages[i].shown, shown[i] != 0) << c.name << " page " << i;
            EXPECT_EQ(setup.pages[i].dialogId, c.firstDialog + i) << c.name << " page " << i;
        }
        // The thirteenth slot is never set by the pages record.
        EXPECT_FALSE(setup.pages[12].shown);
        EXPECT_EQ(setup.pages[12].dialogId, 0);
    }
}

TEST_F(ScriptTest, PageSelectionReadsTwelveBytesAndNoMore)
{
    struct Case {
        const char* name;
        std::vector<unsigned char> body;
        std::vector<bool> shown;
    };
    const std::vector<bool> none(12, false);
    const Case cases[] = {
        {"longer body", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, std::vector<bool>(12, true)},
        {"five bytes: the rest hidden", {1, 1, 0, 1, 1},
         {true, true, false, true, true, false, false, false, false, false, false, false}},
        {"empty body", {}, none},
    };
    for (const Case& c : cases) {
        model.Reset();
        ParseRecord(RECORD_PAGES, c.body);
        for (int i = 0; i < 12; ++i) {
            EXPECT_EQ(setup.pages[i].shown, c.shown[i]) << c.name << " page " << i;
            // Ids are set for all twelve pages even when the body is empty or short.
            EXPECT_EQ(setup.pages[i].dialogId, 129 + i) << c.name;
        }
        EXPECT_FALSE(setup.pages[12].shown) << c.name;
    }
}

TEST_F(ScriptTest, ProductRecordFields)
{
    Product p;
    p.name = "Hello";
    p.title = "Hello World 1.0";
    p.launchProgram = "<ProgramFiles>\\Hello\\hello.exe";
    p.readmeFile = "<Windows>\\readme.txt";
    ParseRecord(RECORD_PRODUCT, ProductBody(p));
    EXPECT_EQ(Text(setup.productName), "Hello");
    EXPECT_EQ(Text(setup.productTitle), "Hello World 1.0");
    // The caption is the title followed by " Setup".
    EXPECT_EQ(Text(setup.setupCaption), "Hello World 1.0 Setup");
    // The launch path is folder-expanded (<ProgramFiles> is C:\F13 in the fixture), and both flags
    // follow from non-empty texts.
    EXPECT_EQ(Text(setup.launchProgramPath), "C:\\F13\\Hello\\hello.exe");
    EXPECT_TRUE(setup.launchProgram);
    EXPECT_EQ(Text(setup.readmePath), "C:\\Windows\\readme.txt");
    EXPECT_TRUE(setup.openReadme);
}

TEST_F(ScriptTest, ProductSpareTextsAreSkippedWhateverTheyHold)
{
    // The bytes after the spare texts are not texts: a NUL or a comma there
    // must not shift the fields that follow.
    Product p;
    p.spare1 = "";
    // Commas inside the spare text must not be taken as field separators.
    p.spare2 = "x,y,z";
    p.previousFolder = "1,Software\\Old,Dir";
    p.launchProgram = "run.exe";
    p.flags = PRODUCT_RESTART;
    Bytes body = ProductBody(p);
    ParseRecord(RECORD_PRODUCT, body);
    // One lookup with the right arguments proves that previousFolder was read in its place and
    // split at commas into root, key and value name.
    ASSERT_EQ(fakeRegistry.lookups.size(), 1u);
    EXPECT_EQ(fakeRegistry.lookups[0], std::make_tuple(std::string("1"), std::string("Software\\Old"),
                                                        std::string("Dir")));
    // Fields after the spare texts also keep their places.
    EXPECT_EQ(Text(setup.launchProgramPath), "run.exe");
    EXPECT_TRUE(setup.restartRequired);
}

TEST_F(ScriptTest, ProductFlagBits)
{
    struct Case {
        unsigned char flags;
        int dialogSetOffset;
        bool group, desktop, quickLaunch, restart, registerUninstall;
    };
    // 0x01 sets the compact offset 20, 0x02 group choice, 0x04 desktop, 0x08 quick launch, 0x10
    // both restart flags, 0x20 uninstall registration; 0xC0 has no effect.
    const Case cases[] = {
        {0x00, 0, false, false, false, false, false},
        {0x01, 20, false, false, false, false, false},
        {0x02, 0, true, false, false, false, false},
        {0x04, 0, false, true, false, false, false},
        {0x08, 0, false, false, true, false, false},
        {0x10, 0, false, false, false, true, false},
        {0x20, 0, false, false, false, false, true},
        {0xC0, 0, false, false, false, false, false},
        {0xFF, 20, true, true, true, true, true},
    };
    for (const Case& c : cases) {
        model.Reset();
        Product p;
        p.flags = c.flags;
        ParseRecord(RECORD_PRODUCT, ProductBody(p));
        EXPECT_EQ(setup.dialogSetOffset, c.dialogSetOffset) << int(c.flags);
        EXPECT_EQ(setup.allowGroupChoice, c.group) << int(c.flags);
        EXPECT_EQ(setup.allowDesktopChoice, c.desktop) << int(c.flags);
        EXPECT_EQ(setup.allowQuickLaunchChoice, c.quickLaunch) << int(c.flags);
        EXPECT_EQ(setup.restartRequired, c.restart) << int(c.flags);
        EXPECT_EQ(setup.restartNow, c.restart) << int(c.flags);
        EXPECT_EQ(setup.registerUninstall, c.registerUninstall) << int(c.flags);
    }
}

TEST_F(ScriptTest, EmptyLaunchAndReadmeAreOff)
{
    Product p;
    p.launchProgram = "";
    p.readmeFile = "";
    ParseRecord(RECORD_PRODUCT, ProductBody(p));
    EXPECT_FALSE(setup.launchProgram);
    EXPECT_FALSE(setup.openReadme);
    EXPECT_EQ(Text(setup.launchProgramPath), "");
}

TEST_F(ScriptTest, PreviousFolderLookup)
{
    struct Case {
        const char* name;
        bool variableFirst;       // a variable record before the product record
        bool variableAfter;       // a variable record after it
        const char* registryText; // null: no value
        std::vector<std::string> expectedValues;
    };
    // The default product names "2,Software\Hello,InstallDir". A found, non-empty value replaces
    // the first %INSTALLPATH% definition; without one it is appended, and then beats a later
    // script definition because lookup takes the first. A missing or empty value keeps the
    // script's, and the value is stored unexpanded.
    const Case cases[] = {
        {"replaces the earlier definition", true, false, "D:\\Old", {"D:\\Old"}},
        {"appended before a later definition, and wins", false, true, "D:\\Old",
         {"D:\\Old", "C:\\F13\\Def"}},
        {"defined nowhere else", false, false, "D:\\Old", {"D:\\Old"}},
        {"missing value keeps the script's", true, false, nullptr, {"C:\\F13\\Def"}},
        {"empty value keeps the script's", true, false, "", {"C:\\F13\\Def"}},
        {"stored as read, not expanded", true, false, "<Windows>\\%X%", {"<Windows>\\%X%"}},
    };
    for (const Case& c : cases) {
        model.Reset();
        // The registry fake is cleared along with the model, so each case sees only its own value
        // and lookups.
        fakeRegistry.values.clear();
        fakeRegistry.lookups.clear();
        if (c.registryText)
            fakeRegistry.values[std::make_tuple("2", "Software\\Hello", "InstallDir")] = c.registryText;
        ScriptBuilder builder;
        if (c.variableFirst) builder.Variable("%INSTALLPATH%", "<ProgramFiles>\\Def");
        builder.ProductRecord(Product());
        if (c.variableAfter) builder.Variable("%INSTALLPATH%", "<ProgramFiles>\\Def");
        Run(builder);
        // Exactly one lookup per product record, whether or not the variable exists yet.
        EXPECT_EQ(fakeRegistry.lookups.size(), 1u) << c.name;
        EXPECT_EQ(Items(setup.variableValues), c.expectedValues) << c.name;
        // The first stored value is the one lookup returns.
        EXPECT_EQ(Text(LookupVariable("%INSTALLPATH%")), c.expectedValues[0]) << c.name;
    }
}

TEST_F(ScriptTest, PreviousFolderWithoutHostLooksNothingUp)
{
    // Without a hook no lookup happens, and the rest of the product record is still parsed.
    scriptHost.readRegistryText = nullptr;
    Run(ScriptBuilder().Variable("%INSTALLPATH%", "C:\\Def").ProductRecord(Product()));
    EXPECT_EQ(Items(setup.variableValues), std::vector<std::string>{"C:\\Def"});
    EXPECT_EQ(Text(setup.productName), "Hello");
}

TEST_F(ScriptTest, LaterProductRecordReplacesTheFirst)
{
    Product first;
    first.name = "One";
    first.title = "One 1";
    first.launchProgram = "one.exe";
    first.flags = 0xFF;
    Product second;
    second.name = "Two";
    second.title = "Two 2";
    // The second record replaces everything: its empty launch text turns launching off and its
    // zero flags reset the offset.
    Run(ScriptBuilder().ProductRecord(first).ProductRecord(second));
    EXPECT_EQ(Text(setup.productName), "Two");
    EXPECT_EQ(Text(setup.setupCaption), "Two 2 Setup");
    EXPECT_FALSE(setup.launchProgram);
    EXPECT_EQ(setup.dialogSetOffset, 0);
}

// ---- texts, colours ----

TEST_F(ScriptTest, LicenceAndReadmeKeepTheLastRecordAsWritten)
{
    // The last record of each kind wins, and neither folders nor variables are expanded in these
    // texts.
    Run(ScriptBuilder()
            .Text(RECORD_LICENCE, "old licence")
            .Text(RECORD_README, "read <Windows> %INSTALLPATH%")
            .Text(RECORD_LICENCE, "new licence <Windows>"));
    EXPECT_EQ(Text(setup.licenceText), "new licence <Windows>");
    EXPECT_EQ(Text(setup.readmeText), "read <Windows> %INSTALLPATH%");
}

TEST_F(ScriptTest, BackgroundColoursSwapRedAndBlue)
{
    struct Case {
        unsigned top, bottom, expectedTop, expectedBottom;
    };
    // Bytes 0 and 2 swap: 0x00112233 becomes 0x00332211.
    const Case cases[] = {
        {0x00112233, 0x00AABBCC, 0x00332211, 0x00CCBBAA},
        {0x00FF0000, 0x000000FF, 0x000000FF, 0x00FF0000},
        {0x00808080, 0x00808080, 0x00808080, 0x00808080}, // equal colours still turn it on
        {0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        model.Reset();
        Bytes body;
        PutLe32(body, c.top);
        PutLe32(body, c.bottom);
        // Reset leaves the background off until a record arrives.
        EXPECT_FALSE(setup.backgroundEnabled);
        ParseRecord(RECORD_BACKGROUND, body);
        EXPECT_TRUE(setup.backgroundEnabled);
        EXPECT_EQ(setup.backgroundTopColor, c.expectedTop) << std::hex << c.top;
        EXPECT_EQ(setup.backgroundBottomColor, c.expectedBottom) << std::hex << c.bottom;
    }
}

TEST_F(ScriptTest, AccentColourStoredAsWritten)
{
    // The default before any accent record.
    EXPECT_EQ(setup.accentColor, 0x00C88C00u);
    Bytes body;
    PutLe32(body, 0x00123456);
    ParseRecord(RECORD_ACCENT, body);
    EXPECT_EQ(setup.accentColor, 0x00123456u);
}

// ---- shortcut and entry lists ----

TEST_F(ScriptTest, ShortcutKindsComeFromLinkOrTarget)
{
    struct Case {
        std::string line;
        bool group, desktop, quickLaunch;
    };
    // Flags come from names anywhere in the line, link or target, in exact case; <Programs> sets
    // none, and the line is stored unexpanded.
    const Case cases[] = {
        {"%SHORTCUTSGROUP%\\Hello.lnk,%INSTALLPATH%\\hello.exe", true, false, false},
        {"<Desktop>\\Hello.lnk,%INSTALLPATH%\\hello.exe", false, true, false},
        {"<CommonDesktop>\\Hello.lnk,x.exe", false, true, false},
        {"%INSTALLPATH%\\Hello.lnk,<Desktop>\\target.exe", false, true, false}, // target only
        {"<QuickLaunch>\\Hello.lnk,x.exe", false, false, true},
        {"<desktop>\\a.lnk,%shortcutsgroup%,<Quicklaunch>", false, false, false},
        {"<Programs>\\a.lnk,x.exe", false, false, false},
        {"%SHORTCUTSGROUP%\\a.lnk,<Desktop>,<QuickLaunch>", true, true, true},
    };
    for (const Case& c : cases) {
        model.Reset();
        ParseRecord(RECORD_SHORTCUT, TextBody(c.line));
        EXPECT_EQ(setup.hasGroupShortcuts, c.group) << c.line;
        EXPECT_EQ(setup.createGroupShortcuts, c.group) << c.line;
        EXPECT_EQ(setup.hasDesktopShortcuts, c.desktop) << c.line;
        EXPECT_EQ(setup.createDesktopShortcuts, c.desktop) << c.line;
        EXPECT_EQ(setup.hasQuickLaunchShortcuts, c.quickLaunch) << c.line;
        EXPECT_EQ(setup.createQuickLaunchShortcuts, c.quickLaunch) << c.line;
        EXPECT_EQ(Items(setup.shortcutEntries), std::vector<std::string>{c.line}) << c.line;
    }
}

TEST_F(ScriptTest, EntryListsAreFolderExpandedInOrder)
{
    struct Case {
        int type;
        StringList* list;
    };
    // Folder names are expanded (<System> is C:\F19), while quotes and variables stay; entries
    // keep their order.
    const Case cases[] = {
        {RECORD_REGISTRY, &setup.registryEntries},
        {RECORD_INI, &setup.iniEntries},
        {RECORD_ASSOCIATION, &setup.associationEntries},
        {RECORD_CAPTION, &setup.backgroundCaptions},
    };
    // No reset between cases, since each case fills a different list.
    for (const Case& c : cases) {
        ParseRecord(c.type, TextBody("\"<Windows>\",1,%INSTALLPATH%"));
        ParseRecord(c.type, TextBody("second <System>"));
        EXPECT_EQ(Items(*c.list), (std::vector<std::string>{"\"C:\\Windows\",1,%INSTALLPATH%",
                                                             "second C:\\F19"}))
            << c.type;
    }
    // None of these record types reaches the shortcut list.
    EXPECT_EQ(setup.shortcutEntries.Count(), 0);
}

// Which list an entry of a given stage is filed in, and what is stored.
struct StageCase {
    const char* stage;
    int expectedStage; // -1, 0, 1..12; 99: dropped
};

// Stages are read with the script's number syntax: empty gives 11, "0x" is hex, a leading 0 is
// octal ("010" → 8), reading stops at the first non-digit ("5x" → 5), and text starting with a
// non-digit gives 0 (" 5", "+5", "abc"). Values outside -1..12 are dropped.
const StageCase kStageCases[] = {
    {"", 11},   {"0", 0},      {"-1", -1},  {"1", 1},   {"12", 12},
    {"13", 99}, {"-2", 99},    {"abc", 0},  {"0x3", 3}, {"010", 8},
    {"0xC", 12}, {" 5", 0},    {"+5", 0},   {"5x", 5},
};

// Where the entry of expected stage should be, or null when dropped.
StringList* ExpectedList(int stage, bool call)
{
    // -1 files into the uninstall lists, 0 into the startup lists, 1..12 into page stage - 1.
    if (stage == -1) return call ? &setup.uninstallCallEntries : &setup.uninstallRunEntries;
    if (stage == 0) return call ? &setup.startupCallEntries : &setup.startupRunEntries;
    if (stage >= 1 && stage <= 12)
        return call ? &setup.pages[stage - 1].callEntries : &setup.pages[stage - 1].runEntries;
    return nullptr;
}

// Every staged list with its item count, to see that exactly one received the entry.
int StagedEntryCount()
{
    // Summing every staged list lets an entry in the wrong list, or a duplicate, show as a wrong
    // count.
    int total = setup.uninstallRunEntries.Count() + setup.uninstallCallEntries.Count() +
                setup.startupRunEntries.Count() + setup.startupCallEntries.Count();
    for (const PageRecord& page : setup.pages) total += page.runEntries.Count() + page.callEntries.Count();
    return total;
}

TEST_F(ScriptTest, RunEntriesAreFiledByStage)
{
    for (const StageCase& c : kStageCases) {
        model.Reset();
        // Run fields are program, arguments, folder, stage and two more; the stored line drops the
        // stage and expands folders (<Temp> is C:\F20).
        const std::string line = std::string("<Windows>\\notepad.exe,a.txt,<Temp>,") + c.stage + ",1,0";
        ParseRecord(RECORD_RUN, TextBody(line));
        StringList* const list = ExpectedList(c.expectedStage, false);
        if (!list) {
            EXPECT_EQ(StagedEntryCount(), 0) << "stage '" << c.stage << "'";
            continue;
        }
        EXPECT_EQ(StagedEntryCount(), 1) << "stage '" << c.stage << "'";
        EXPECT_EQ(Items(*list), std::vector<std::string>{"C:\\Windows\\notepad.exe,a.txt,C:\\F20,1,0"})
            << "stage '" << c.stage << "'";
    }
}

TEST_F(ScriptTest, CallEntriesAreFiledByStage)
{
    for (const StageCase& c : kStageCases) {
        model.Reset();
        // The stage is the fifth call field; the stored line drops it, keeping
        // "C:\F19\x.dll,DllRegisterServer,p,q,1".
        const std::string line = std::string("<System>\\x.dll,DllRegisterServer,p,q,") + c.stage + ",1";
        ParseRecord(RECORD_CALL, TextBody(line));
        StringList* const list = ExpectedList(c.expectedStage, true);
        if (!list) {
            EXPECT_EQ(StagedEntryCount(), 0) << "stage '" << c.stage << "'";
            continue;
        }
        EXPECT_EQ(StagedEntryCount(), 1) << "stage '" << c.stage << "'";
        EXPECT_EQ(Items(*list), std::vector<std::string>{"C:\\F19\\x.dll,DllRegisterServer,p,q,1"})
            << "stage '" << c.stage << "'";
    }
}

TEST_F(ScriptTest, StagedEntryFieldsMissingOrExtra)
{
    struct Case {
        int type;
        std::string line;
        StringList* list;
        std::string stored;
    };
    // Missing fields are stored empty and a missing stage files to page 11 (pages[10]); fields
    // past the fifth stored one are dropped.
    const Case cases[] = {
        {RECORD_RUN, "open", &setup.pages[10].runEntries, "open,,,,"},
        {RECORD_RUN, "", &setup.pages[10].runEntries, ",,,,"},
        {RECORD_RUN, "a,b,c,0,d,e,f,g", &setup.startupRunEntries, "a,b,c,d,e"},
        {RECORD_CALL, "lib,fn", &setup.pages[10].callEntries, "lib,fn,,,"},
        {RECORD_CALL, "a,b,c,d,-1,f,g", &setup.uninstallCallEntries, "a,b,c,d,f"},
    };
    for (const Case& c : cases) {
        ParseRecord(c.type, TextBody(c.line));
        EXPECT_EQ(Items(*c.list), std::vector<std::string>{c.stored}) << c.line;
        // Cleared by hand, as the cases share the model without a reset.
        c.list->Clear();
    }
}

TEST_F(ScriptTest, OtherRecordTypesHaveNoEffect)
{
    // Unknown types, negatives included, with both a text-like and a binary body.
    for (const int type : {0, 17, 100, -2, 0x7FFFFFFF, static_cast<int>(0x80000000u)}) {
        ParseRecord(type, TextBody("<Windows>,%SHORTCUTSGROUP%,1,2,3,0"));
        ParseRecord(type, Bytes(40, 0x01));
    }
    EXPECT_EQ(StagedEntryCount(), 0);
    EXPECT_EQ(setup.variableNames.Count(), 0);
    EXPECT_EQ(setup.shortcutEntries.Count() + setup.registryEntries.Count() + setup.iniEntries.Count() +
                  setup.associationEntries.Count() + setup.backgroundCaptions.Count(), 0);
    EXPECT_EQ(setup.licenceText, nullptr);
    EXPECT_EQ(setup.productName, nullptr);
    EXPECT_FALSE(setup.backgroundEnabled);
    EXPECT_EQ(setup.accentColor, 0x00C88C00u);
    for (int i = 0; i < 12; ++i) EXPECT_FALSE(setup.pages[i].shown);
}

// ---- bodies that end early ----

TEST_F(ScriptTest, TextWithoutNulEndsAtTheBodyEnd)
{
    // The body is followed by bytes that must not become part of the text.
    Bytes frame;
    // A frame is a 32-bit length followed by the body; length 5 covers only "hello" although no
    // NUL follows it.
    PutLe32(frame, 5);
    for (const char ch : std::string("helloWORLD")) frame.push_back(static_cast<unsigned char>(ch));
    frame.push_back(0);
    ParseScriptRecord(RECORD_LICENCE, frame.data());
    EXPECT_EQ(Text(setup.licenceText), "hello");
    // A zero length gives an empty text.
    frame[0] = 0;
    ParseScriptRecord(RECORD_README, frame.data());
    EXPECT_EQ(Text(setup.readmeText), "");
}

TEST_F(ScriptTest, ShortBodiesReadMissingFieldsAsEmpty)
{
    Product compact;
    compact.flags = PRODUCT_COMPACT_DIALOGS;
    const Bytes product = ProductBody(compact);
    // Cut the product record at every length: nothing past the cut is read,
    // and what was before it is kept.
    for (size_t length = 0; length <= product.size(); ++length) {
        model.Reset();
        ParseRecord(RECORD_PRODUCT, Bytes(product.begin(), product.begin() + length));
        EXPECT_EQ(Text(setup.productName), std::string("Hello").substr(0, length)) << length;
        EXPECT_EQ(Text(setup.setupCaption),
                  (length > 6 ? std::string("Hello 1.0").substr(0, length - 6) : "") + " Setup")
            << length;
        EXPECT_EQ(setup.dialogSetOffset, length == product.size() ? 20 : 0) << length;
    }

    struct Case {
        int type;
        Bytes body;
    };
    const Case cases[] = {
        {RECORD_BACKGROUND, {0x33, 0x22, 0x11, 0x00, 0x66}},
        {RECORD_ACCENT, {0x01, 0x02}},
        {RECORD_VARIABLE, {'%', 'A', '%'}},
    };
    model.Reset();
    for (const Case& c : cases) ParseRecord(c.type, c.body);
    EXPECT_TRUE(setup.backgroundEnabled);
    EXPECT_EQ(setup.backgroundTopColor, 0x00332211u);
    // A 32-bit field with only one byte present reads as 0, not as a partial value.
    EXPECT_EQ(setup.backgroundBottomColor, 0u); // only one byte of it was there
    EXPECT_EQ(setup.accentColor, 0u);
    // The name ends at the body end without a NUL, and the missing value reads as empty.
    EXPECT_EQ(Items(setup.variableNames), std::vector<std::string>{"%A%"});
    EXPECT_EQ(Items(setup.variableValues), std::vector<std::string>{""});
}

TEST_F(ScriptTest, ReaderNeverPassesItsLength)
{
    const unsigned char data[] = {'a', 'b', 0, 1, 2, 3, 4, 5, 6, 7};
    struct Case {
        unsigned length;
        unsigned byte, le16, le32;
    };
    // Reads from position 3 onwards after the text "ab".
    const Case cases[] = {
        {10, 0x01, 0x0302, 0x07060504},
        {9, 0x01, 0x0302, 0},
        {6, 0x01, 0x0302, 0},
        {5, 0x01, 0, 0},
        {4, 0x01, 0, 0},
        {3, 0, 0, 0},
        {2, 0, 0, 0}, // the text itself has no NUL inside the length
    };
    for (const Case& c : cases) {
        // A reader over the first length bytes of data, starting at position 0.
        RecordReader reader{data, c.length, 0};
        char* const text = reader.Text();
        EXPECT_EQ(Text(text), "ab");
        FreeMemory(text);
        // After "ab\0" the position is 3. Length 10: byte 0x01 at 3, 0x0302 from 4–5, 0x07060504
        // from 6–9. Length 9: the 32-bit read needs 6–9 but only 6–8 remain, so it gives 0. Length
        // 5: the 16-bit read needs 4–5 and gives 0.
        EXPECT_EQ(reader.Byte(), c.byte) << c.length;
        EXPECT_EQ(reader.Le16(), c.le16) << c.length;
        EXPECT_EQ(reader.Le32(), c.le32) << c.length;
        EXPECT_LE(reader.position, c.length);
        // Even with length 9, where bytes 6–8 were still unread before the failed 32-bit read, the
        // next byte reads 0: a failed read leaves nothing further to read.
        EXPECT_EQ(reader.Byte(), 0u);
        // A huge skip stops at the length instead of wrapping.
        reader.Skip(0xFFFFFFFFu);
        EXPECT_EQ(reader.position, c.length);
        char* const empty = reader.Text();
        EXPECT_EQ(Text(empty), "");
        FreeMemory(empty);
    }
}

// ---- model life cycle ----

TEST(SetupStateLifeCycle, DefaultsAndRepeatedRelease)
{
    // Released first, so state left by earlier tests cannot affect the defaults.
    ReleaseSetupState();
    ASSERT_TRUE(InitSetupState());
    EXPECT_EQ(setup.accentColor, 0x00C88C00u);
    EXPECT_EQ(setup.languageId, 9);
    EXPECT_EQ(setup.lastPageReached, -1);
    EXPECT_TRUE(setup.installSucceeded);
    EXPECT_EQ(setup.dialogSetOffset, 0);
    EXPECT_TRUE(setup.variableNames.IsCreated());
    EXPECT_TRUE(setup.pages[12].texts[97].IsCreated());
    EXPECT_TRUE(setup.buttonTexts[0].IsCreated());
    EXPECT_TRUE(setup.folderPaths.IsCreated());
    EXPECT_EQ(setup.variableNames.growthStep, 5);

    setup.productName = DuplicateText("x");
    setup.variableNames.Add("v");
    ReleaseSetupState();
    EXPECT_EQ(setup.productName, nullptr);
    EXPECT_FALSE(setup.variableNames.IsCreated());
    EXPECT_EQ(setup.languageId, 0);
    // A second release finds nothing left and must do no harm.
    ReleaseSetupState(); // twice: nothing left to free
    ASSERT_TRUE(InitSetupState());
    // Init after release gives empty lists and the defaults back.
    EXPECT_EQ(setup.variableNames.Count(), 0);
    EXPECT_EQ(setup.languageId, 9);
    ReleaseSetupState();
}

TEST(SetupStateLifeCycle, ReleaseOfPartialState)
{
    // Only one list and one text exist; release must cope with everything else never having been
    // created.
    ReleaseSetupState();
    setup.registryEntries.Create(5);
    setup.registryEntries.Add("only this list");
    setup.licenceText = DuplicateText("and this text");
    ReleaseSetupState();
    EXPECT_FALSE(setup.registryEntries.IsCreated());
    EXPECT_EQ(setup.licenceText, nullptr);
}

} // namespace
