// Round trips: a project written here is built by marlinpack and loaded back
// through the core's LoadPackage; the configuration model and the file-data
// area must hold what the project described.
#include "test_marlinpack_fixture.h"

#include "default_texts.h"

#include <map>

using namespace marlintest;

namespace {

// A project that uses every kind of record.
const char kFullProject[] = R"(
[product]
name = "RoundTrip"
title = "Round Trip 2.5"
install_path = "<ProgramFiles>\\%VENDOR%\\Round Trip"
start_menu_group = "Round Trip"
previous_install = { root = "HKCU", key = "Software\\Vendor\\RoundTrip", value = "Folder" }
launch = "%INSTALLPATH%\\app.exe"
open_readme = "%INSTALLPATH%\\readme.txt"
compact_dialogs = true
group_choice = true
desktop_choice = false
quick_launch_choice = true
restart = true
register_uninstall = true

[variables]
DATA = "%INSTALLPATH%\\data"
VENDOR = "Acme"

[wizard]
pages = ["language", "welcome", "licence", "destination", "ready", "installing", "finish"]
licence = "docs/licence.txt"
readme = "docs/readme.txt"
languages = ["english", "german"]
auto_select_language = true
accent_color = "#112233"

[background]
top_color = "#000080"
bottom_color = 0x000000
[[background.caption]]
text = "Round Trip, the setup"
horizontal = "right"
vertical = "bottom"
margin_x = 20
margin_y = 10
font = "Arial"
size = 24
weight = "bold"
italic = true
color = "#FFFFFF"
shadow = 2
shadow_color = "#202020"

[texts.english.pages.welcome]
title = "Hello from %PRODUCTTITLE%"
7 = "Compact %PRODUCTTITLE%"
[texts.english.buttons]
next = "Onward >"
[texts.english.messages]
10 = "Restart before using %s, please."
[texts.german.errors]
31 = "Kein Laufwerk."

[[shortcut]]
link = "<Programs>\\%SHORTCUTSGROUP%\\App.lnk"
target = "%INSTALLPATH%\\app.exe"
arguments = "/start"
working_folder = "%DATA%"
icon = "%INSTALLPATH%\\app.exe"
icon_index = 2
show = "maximized"
hotkey = "Ctrl+Alt+R"

[[shortcut]]
link = "<QuickLaunch>\\App.lnk"
target = "%INSTALLPATH%\\app.exe"

[[registry]]
root = "HKLM"
key = "Software\\Acme\\RoundTrip"
name = "Path"
value = "<Windows>\\%INSTALLPATH%"

[[registry]]
root = "HKCU"
key = "Software\\Acme\\RoundTrip"
name = "Count"
value = 4000000000

[[registry]]
root = 1
key = "Software\\Acme\\RoundTrip"
name = "Blob"
type = "binary"
value = "0a ff 12"

[[registry]]
root = "HKEY_CURRENT_USER"
key = "Software\\Acme\\RoundTrip"
name = "List"
value = ["one", "two"]

[[registry]]
root = "HKCU"
key = "Software\\Acme\\RoundTrip"
type = "expand-string"
value = "%SystemRoot%"

[[ini]]
file = "<Windows>\\round.ini"
section = "Round"
key = "Folder"
value = "%INSTALLPATH%"

[[ini]]
file = "round.ini"
section = "Old"
remove = true

[[run]]
program = "%INSTALLPATH%\\setup-helper.exe"
arguments = "/quiet"
stage = "before-wizard"
wait = true

[[run]]
open = "%INSTALLPATH%\\readme.txt"
stage = "after-ready"
once = true

[[run]]
program = "<System>\\cleanup.exe"
stage = "uninstall"

[[run]]
program = "%INSTALLPATH%\\app.exe"

[[call]]
library = "%INSTALLPATH%\\component.dll"
function = "DllRegisterServer"
stage = "after-installing"

[[call]]
library = "%INSTALLPATH%\\component.dll"
function = "Configure"
arguments = ["first", "second"]
stage = 0
once = true

[[call]]
library = "%INSTALLPATH%\\component.dll"
function = "DllUnregisterServer"
stage = "uninstall"

[[association]]
extension = ".rtp"
class = "RoundTrip.Document"
content_type = "application/x-roundtrip"
description = "Round Trip document"
info_tip = "A document of Round Trip"
command = "\"%INSTALLPATH%\\app.exe\" \"%1\""
icon = "%INSTALLPATH%\\app.exe"
icon_index = 1

[[files]]
sources = ["payload/app.exe", "docs/readme.txt", "payload/tree"]

[[files]]
folder = "<CommonFiles>\\Acme"
overwrite = "if-newer"
compare = "version"
shared = true
compression = 0
sources = ["payload/shared/*.dll"]
)";

// Fixture shared by the round-trip tests. SetUp writes every source file the project names into a
// fresh scratch folder, primes the fake host's answers and builds kFullProject into installer
// bytes. Each test therefore starts from its own build; it only has to load those bytes with
// LoadedSetup and read the global setup model.
class RoundTrip : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The licence and readme files feed the wizard texts, and readme.txt is also listed in the
        // first file group. The 5000 repeated bytes in app.exe give the compressor something to
        // shrink, and FileDataAreaWalksToTheProjectFiles expects that entry to come back
        // compressed.
        folder.Write("docs/licence.txt", "Licence line one\nLicence line two\n");
        folder.Write("docs/readme.txt", "Read me first.\n");
        folder.Write("payload/app.exe", std::string(5000, 'A') + "application");
        // The tree under payload/tree nests three folder levels, so the file-data walk can check
        // entry levels 1 to 3 and the order of names. c.txt sits beside the DLLs so that the *.dll
        // pattern of the second group has a file to leave out.
        folder.Write("payload/tree/top.txt", "top");
        folder.Write("payload/tree/sub/inner.txt", std::string(3000, 'i'));
        folder.Write("payload/tree/sub/deeper/leaf.bin", "leaf");
        folder.Write("payload/tree/zz.txt", "last");
        folder.Write("payload/shared/a.dll", "shared a");
        folder.Write("payload/shared/b.dll", std::string(2000, 'b'));
        folder.Write("payload/shared/c.txt", "not a dll");
        // These answer the project's previous_install lookup; the line spells its root, key and
        // value joined by bars. The folder is taken when the package is loaded, not when it is
        // built: InstallPathIsStoredFolderExpandedWithVariablesSubstituted clears it after SetUp
        // and then sees the project's own path.
        FakeHost::previousFolder() = "D:\\Earlier";
        FakeHost::previousLine() = "HKCU|Software\\Vendor\\RoundTrip|Folder";
        // With auto_select_language on, this is why LanguagesAndTexts expects German (7) as the
        // chosen language.
        FakeHost::userLanguage() = 0x0407; // German (Germany): the primary id is 7
        installer = BuildProject(folder, kFullProject);
    }
    // Only the previous folder is reset. Without this, tests run later in this binary, such as
    // RoundTripDefaults.MinimalProject, would get D:\Earlier instead of deriving %INSTALLPATH%
    // from their own project.
    void TearDown() override { FakeHost::previousFolder().clear(); }

    // Holds the sources, the project file and the build output. Each test gets a new fixture, and
    // with it a new folder.
    ScratchFolder folder;
    // The built installer; every test in this fixture loads this byte image.
    Bytes installer;
};

// setupCaption is the title with " Setup" appended. dialogSetOffset 20 comes from compact_dialogs
// = true; MinimalProject, which lacks that setting, gets 0. restart = true sets both
// restartRequired and restartNow.
TEST_F(RoundTrip, ProductRecordReachesTheModel)
{
    LoadedSetup loaded(installer);
    ASSERT_EQ(loaded.result, PACKAGE_LOADED);
    EXPECT_STREQ(setup.productName, "RoundTrip");
    EXPECT_STREQ(setup.productTitle, "Round Trip 2.5");
    EXPECT_STREQ(setup.setupCaption, "Round Trip 2.5 Setup");
    EXPECT_STREQ(setup.launchProgramPath, "%INSTALLPATH%\\app.exe");
    EXPECT_TRUE(setup.launchProgram);
    EXPECT_STREQ(setup.readmePath, "%INSTALLPATH%\\readme.txt");
    EXPECT_TRUE(setup.openReadme);
    EXPECT_EQ(setup.dialogSetOffset, 20);
    EXPECT_TRUE(setup.allowGroupChoice);
    EXPECT_FALSE(setup.allowDesktopChoice);
    EXPECT_TRUE(setup.allowQuickLaunchChoice);
    EXPECT_TRUE(setup.restartRequired);
    EXPECT_TRUE(setup.restartNow);
    EXPECT_TRUE(setup.registerUninstall);
}

TEST_F(RoundTrip, PagesFollowTheListOnTheCompactDialogSet)
{
    LoadedSetup loaded(installer);
    ASSERT_EQ(loaded.result, PACKAGE_LOADED);
    // The map names all twelve pages. The shown ones are exactly the positions of the seven listed
    // pages: language 0, welcome 1, licence 2, destination 6, ready 9, installing 10 and finish
    // 11.
    const std::map<int, bool> shown = {{0, true}, {1, true}, {2, true}, {3, false}, {6, true}, {8, false},
                                       {9, true}, {10, true}, {11, true}, {4, false}, {5, false}, {7, false}};
    for (const auto& [page, expected] : shown) {
        EXPECT_EQ(setup.pages[page].shown, expected) << "page " << page;
        // The compact set shifts every dialog id by dialogSetOffset: the ready page 9 gets 20 +
        // 129 + 9 = 158, against 138 in MinimalProject.
        EXPECT_EQ(setup.pages[page].dialogId, 20 + 129 + page) << "page " << page;
    }
}

TEST_F(RoundTrip, VariablesComeBeforeTheVariablesTheyUse)
{
    LoadedSetup loaded(installer);
    ASSERT_EQ(loaded.result, PACKAGE_LOADED);
    // The list holds six names, each with its % marks; %INSTALLPATH%, %SHORTCUTSGROUP% and
    // %PRODUCTTITLE% are among them.
    const std::vector<std::string> names = Items(setup.variableNames);
    const auto position = [&](const std::string& name) {
        // Returns the name's index, or names.size() when the name is absent, so a missing name
        // compares as last.
        return std::find(names.begin(), names.end(), name) - names.begin();
    };
    ASSERT_EQ(names.size(), 6u);
    // DATA uses %INSTALLPATH% and must be listed first. The expansion below shows the nesting
    // resolving: %DATA%\x becomes %INSTALLPATH%\data\x, which in turn becomes D:\Earlier\data\x.
    EXPECT_LT(position("%DATA%"), position("%INSTALLPATH%"));
    // The previous installation's folder replaced the project's install path.
    EXPECT_STREQ(LookupVariable("%INSTALLPATH%"), "D:\\Earlier");
    EXPECT_STREQ(LookupVariable("%SHORTCUTSGROUP%"), "Round Trip");
    EXPECT_STREQ(LookupVariable("%PRODUCTTITLE%"), "Round Trip 2.5");
    char* expanded = ExpandVariables("%DATA%\\x");
    EXPECT_STREQ(expanded, "D:\\Earlier\\data\\x");
    // ExpandVariables hands back memory that the caller releases with FreeMemory.
    FreeMemory(expanded);
}

TEST_F(RoundTrip, InstallPathIsStoredFolderExpandedWithVariablesSubstituted)
{
    FakeHost::previousFolder().clear(); // no earlier installation
    LoadedSetup loaded(installer);
    ASSERT_EQ(loaded.result, PACKAGE_LOADED);
    // With no earlier folder, %INSTALLPATH% is install_path with <ProgramFiles> resolved by the
    // fake host and %VENDOR% replaced by Acme.
    EXPECT_EQ(TextOr(LookupVariable("%INSTALLPATH%")), ExpandFakeFolders("<ProgramFiles>\\Acme\\Round Trip"));
}

TEST_F(RoundTrip, LanguagesAndTexts)
{
    LoadedSetup loaded(installer);
    ASSERT_EQ(loaded.result, PACKAGE_LOADED);
    // Ids follow the order of the languages list (english 9, german 7). The chosen id comes from
    // the user's 0x0407.
    ASSERT_EQ(setup.languageIdCount, 2);
    EXPECT_EQ(setup.languageIds[0], 9);
    EXPECT_EQ(setup.languageIds[1], 7);
    EXPECT_EQ(setup.languageId, 7); // chosen from the user's language

    // Texts are looked up for setup.languageId, so the test switches it to read each language's
    // table.
    setup.languageId = 9;
    // Page 1 is the welcome page. Its title (index 1) is the project's text and is returned with
    // %PRODUCTTITLE% still in it. Index 0, which the project leaves alone, reads as the setup
    // caption.
    EXPECT_STREQ(GetText(setup.pages[1].texts, 1), "Hello from %PRODUCTTITLE%");
    EXPECT_STREQ(GetText(setup.pages[1].texts, 7), "Compact Round Trip 2.5"); // shown unexpanded
    EXPECT_STREQ(GetText(setup.pages[1].texts, 0), "Round Trip 2.5 Setup");
    // The project's next replaces button 1; button 0 keeps its built-in English text.
    EXPECT_STREQ(GetText(setup.buttonTexts, 1), "Onward >");
    EXPECT_STREQ(GetText(setup.buttonTexts, 0), "< &Back");
    EXPECT_STREQ(GetText(setup.messageTexts, 10), "Restart before using %s, please.");
    // The German override of error 31 leaves English with its built-in text. Switching to German
    // returns the override, while German buttons the project does not touch keep their built-in
    // German wording.
    EXPECT_STREQ(GetText(setup.errorTexts, 31), "The target drive is not exists.");
    setup.languageId = 7;
    EXPECT_STREQ(GetText(setup.errorTexts, 31), "Kein Laufwerk.");
    EXPECT_STREQ(GetText(setup.buttonTexts, 0), "< &Zur\xFC" "ck"); // Windows-1252
}

// Every entry of both built-in tables must resolve in its own language, whether or not the project
// overrides it.
TEST_F(RoundTrip, EveryBuiltInTextIsLoadedForEachLanguage)
{
    LoadedSetup loaded(installer);
    ASSERT_EQ(loaded.result, PACKAGE_LOADED);
    for (const auto& [language, table] : {std::make_pair(9, marlinpack::kEnglishTexts),
                                          std::make_pair(7, marlinpack::kGermanTexts)}) {
        setup.languageId = static_cast<unsigned short>(language);
        for (size_t i = 0; i < table.count; i++) {
            const marlinpack::DefaultText& text = table.items[i];
            // Group codes 0x60, 0x70 and 0x80 select the message, error and button lists. Any
            // other group is used directly as an index into setup.pages, so the tables' page
            // groups must be valid page indices.
            const StringList* list = text.group == 0x60   ? setup.messageTexts
                                     : text.group == 0x70 ? setup.errorTexts
                                     : text.group == 0x80 ? setup.buttonTexts
                                                          : setup.pages[text.group].texts;
            EXPECT_NE(GetText(list, text.index), nullptr)
                << "language " << language << " group " << text.group << " index " << text.index;
        }
    }
}

TEST_F(RoundTrip, LicenceAndReadmeTextsGetWindowsLineEnds)
{
    LoadedSetup loaded(installer);
    ASSERT_EQ(loaded.result, PACKAGE_LOADED);
    // Source files with bare LF come back with CRLF line ends, including the final newline.
    EXPECT_STREQ(setup.licenceText, "Licence line one\r\nLicence line two\r\n");
    EXPECT_STREQ(setup.readmeText, "Read me first.\r\n");
}

TEST_F(RoundTrip, ColoursAndBackgroundCaption)
{
    LoadedSetup loaded(installer);
    ASSERT_EQ(loaded.result, PACKAGE_LOADED);
    // A #RRGGBB string is stored with its byte order reversed, as 0x00BBGGRR. The integer form of
    // bottom_color, 0x000000, gives 0.
    EXPECT_EQ(setup.accentColor, 0x00332211u); // COLORREF of #112233
    EXPECT_TRUE(setup.backgroundEnabled);
    EXPECT_EQ(setup.backgroundTopColor, 0x00800000u); // COLORREF of #000080
    EXPECT_EQ(setup.backgroundBottomColor, 0u);
    ASSERT_EQ(setup.backgroundCaptions.Count(), 1);
    // SplitFields fills the global fieldList from the caption line. The first seven fields echo
    // the text, alignment, margins, font and size as written, and both colours come out as
    // 0x-prefixed hex.
    SplitFields(setup.backgroundCaptions.Get(0), true);
    const std::vector<std::string> expected = {"Round Trip, the setup", "right", "bottom", "20", "10", "Arial", "24",
                                               "0", "7", "1", "0", "0xFFFFFF", "2", "0x202020"};
    for (size_t i = 0; i < expected.size(); i++)
        EXPECT_EQ(TextOr(fieldList.Get(static_cast<int>(i))), expected[i]) << "field " << i;
}

TEST_F(RoundTrip, ShortcutsAreStoredAsWritten)
{
    LoadedSetup loaded(installer);
    ASSERT_EQ(loaded.result, PACKAGE_LOADED);
    // Each shortcut is one comma-joined line: link, target, arguments, working folder, icon, icon
    // index, show code and hotkey. Missing keys leave empty fields or 0. Show defaults to 1 and
    // maximized gives 3. The link's <Programs> token is kept unresolved.
    EXPECT_EQ(Items(setup.shortcutEntries),
              (std::vector<std::string>{
                  "<Programs>\\%SHORTCUTSGROUP%\\App.lnk,%INSTALLPATH%\\app.exe,/start,%DATA%,"
                  "%INSTALLPATH%\\app.exe,2,3,1618", // Ctrl (2) + Alt (4) << 8 | 'R'
                  "<QuickLaunch>\\App.lnk,%INSTALLPATH%\\app.exe,,,,0,1,0"}));
    // The flags follow where the links lie: the first under %SHORTCUTSGROUP%, the second under
    // <QuickLaunch>, neither on the desktop.
    EXPECT_TRUE(setup.hasGroupShortcuts);
    EXPECT_TRUE(setup.hasQuickLaunchShortcuts);
    EXPECT_FALSE(setup.hasDesktopShortcuts);
}

TEST_F(RoundTrip, RegistryValuesOfEveryType)
{
    LoadedSetup loaded(installer);
    ASSERT_EQ(loaded.result, PACKAGE_LOADED);
    // Lines read root, key, name, type and value. HKLM gives root 2; HKCU, HKEY_CURRENT_USER and
    // the number 1 all give 1. The type codes are the Windows registry types: a string gives 1, a
    // number gives 4 written as hex, binary gives 3 with its spaces dropped, an array gives 7
    // joined by |, and expand-string gives 2. A missing name leaves an empty field.
    EXPECT_EQ(Items(setup.registryEntries),
              (std::vector<std::string>{
                  ExpandFakeFolders("2,Software\\Acme\\RoundTrip,Path,1,<Windows>\\%INSTALLPATH%"),
                  "1,Software\\Acme\\RoundTrip,Count,4,0xEE6B2800",
                  "1,Software\\Acme\\RoundTrip,Blob,3,0aff12",
                  "1,Software\\Acme\\RoundTrip,List,7,one|two",
                  "1,Software\\Acme\\RoundTrip,,2,%SystemRoot%"}));
    // The dword is read back by the installer's number parser.
    SplitFields(setup.registryEntries.Get(1), false);
    // 4000000000 is above the signed 32-bit range, so the hex text has to survive ParseNumber and
    // the cast to unsigned.
    EXPECT_EQ(static_cast<unsigned>(ParseNumber(fieldList.Get(4))), 4000000000u);
}

TEST_F(RoundTrip, IniEntriesAndAssociationAreFolderExpanded)
{
    LoadedSetup loaded(installer);
    ASSERT_EQ(loaded.result, PACKAGE_LOADED);
    // An ini line is file, section, key and value; remove = true leaves key and value empty. The
    // <Windows> token of the first file is resolved, while the plain round.ini stays relative.
    EXPECT_EQ(Items(setup.iniEntries),
              (std::vector<std::string>{ExpandFakeFolders("<Windows>\\round.ini,Round,Folder,%INSTALLPATH%"),
                                        "round.ini,Old,,"}));
    // Association fields are extension, class, content type, description, info tip, command, icon
    // and icon index. The command's quotes are kept inside its field.
    EXPECT_EQ(Items(setup.associationEntries),
              (std::vector<std::string>{".rtp,RoundTrip.Document,application/x-roundtrip,Round Trip document,"
                                        "A document of Round Trip,\"%INSTALLPATH%\\app.exe\" \"%1\","
                                        "%INSTALLPATH%\\app.exe,1"}));
}

TEST_F(RoundTrip, RunsAndCallsAreFiledByStage)
{
    LoadedSetup loaded(installer);
    ASSERT_EQ(loaded.result, PACKAGE_LOADED);
    // Runs are filed by stage: before-wizard goes to the startup list, after-ready to page 9,
    // uninstall to the uninstall list, and no stage to page 10. Each line ends in the wait and
    // once flags. The uninstall run has 1 in the wait place although its record sets no wait. An
    // open record puts the word open first and the file second.
    EXPECT_EQ(Items(setup.startupRunEntries),
              (std::vector<std::string>{"%INSTALLPATH%\\setup-helper.exe,/quiet,,1,0"}));
    EXPECT_EQ(Items(setup.pages[9].runEntries), // after the ready page
              (std::vector<std::string>{"open,%INSTALLPATH%\\readme.txt,,0,1"}));
    EXPECT_EQ(Items(setup.uninstallRunEntries),
              (std::vector<std::string>{ExpandFakeFolders("<System>\\cleanup.exe,,,1,0")}));
    EXPECT_EQ(Items(setup.pages[10].runEntries), // no stage: after the installing page
              (std::vector<std::string>{"%INSTALLPATH%\\app.exe,,,0,0"}));
    // Call lines read library, function, two argument fields and the once flag; with no arguments
    // both argument fields are empty. after-installing files a call under page 10, and stage = 0
    // files it in the startup list.
    EXPECT_EQ(Items(setup.pages[10].callEntries),
              (std::vector<std::string>{"%INSTALLPATH%\\component.dll,DllRegisterServer,,,0"}));
    EXPECT_EQ(Items(setup.startupCallEntries),
              (std::vector<std::string>{"%INSTALLPATH%\\component.dll,Configure,first,second,1"}));
    EXPECT_EQ(Items(setup.uninstallCallEntries),
              (std::vector<std::string>{"%INSTALLPATH%\\component.dll,DllUnregisterServer,,,0"}));
}

TEST_F(RoundTrip, FileDataAreaWalksToTheProjectFiles)
{
    LoadedSetup loaded(installer);
    ASSERT_EQ(loaded.result, PACKAGE_LOADED);
    // ReadInstaller parses the built file independently of the core. Its offsets must equal the
    // ones the core put in packageHeader, so the two readers agree on the layout.
    const marlinpack::InstallerView view = marlinpack::ReadInstaller(installer);
    EXPECT_TRUE(view.problems.empty()) << view.problems.front();
    EXPECT_EQ(view.fileDataOffset, setup.packageHeader.fileDataOffset);
    EXPECT_EQ(view.scriptOffset, setup.packageHeader.scriptOffset);
    // There is one group per [[files]] record.
    ASSERT_EQ(view.groups.size(), 2u);

    struct Expected {
        std::string path;
        bool isFile;
        int level;
        std::string source; // files: the bytes they must hold
    };
    // The first group has no folder, so its paths start at %INSTALLPATH%. A listed folder becomes
    // a folder entry followed by its contents, with names in sorted order and each subfolder's
    // contents right after it. level counts the folders between an entry and the group folder, so
    // leaf.bin under tree\sub\deeper has level 3.
    const std::vector<Expected> first = {
        {"%INSTALLPATH%\\app.exe", true, 0, "payload/app.exe"},
        {"%INSTALLPATH%\\readme.txt", true, 0, "docs/readme.txt"},
        {"%INSTALLPATH%\\tree", false, 0, ""},
        {"%INSTALLPATH%\\tree\\sub", false, 1, ""},
        {"%INSTALLPATH%\\tree\\sub\\deeper", false, 2, ""},
        {"%INSTALLPATH%\\tree\\sub\\deeper\\leaf.bin", true, 3, "payload/tree/sub/deeper/leaf.bin"},
        {"%INSTALLPATH%\\tree\\sub\\inner.txt", true, 2, "payload/tree/sub/inner.txt"},
        {"%INSTALLPATH%\\tree\\top.txt", true, 1, "payload/tree/top.txt"},
        {"%INSTALLPATH%\\tree\\zz.txt", true, 1, "payload/tree/zz.txt"},
    };
    // The pattern picks the two DLLs and leaves c.txt out, and folder takes the place of
    // %INSTALLPATH% as the base.
    const std::vector<Expected> second = {
        {"<CommonFiles>\\Acme\\a.dll", true, 0, "payload/shared/a.dll"},
        {"<CommonFiles>\\Acme\\b.dll", true, 0, "payload/shared/b.dll"},
    };
    // The installed size sums each file rounded up to whole 4096-byte blocks; folders add nothing.
    // For example, app.exe (5011 bytes) counts 8192 and readme.txt (15 bytes) counts 4096.
    uint64_t installed = 0;
    for (const auto& [group, expected] : {std::make_pair(&view.groups[0], &first),
                                          std::make_pair(&view.groups[1], &second)}) {
        ASSERT_EQ(group->entries.size(), expected->size()) << group->folder;
        for (size_t i = 0; i < expected->size(); i++) {
            const marlinpack::EntryView& entry = group->entries[i];
            const Expected& want = (*expected)[i];
            EXPECT_EQ(entry.path, want.path);
            EXPECT_EQ(entry.IsFile(), want.isFile) << want.path;
            EXPECT_EQ(entry.level, want.level) << want.path;
            if (!want.isFile)
                continue;
            std::string problem;
            // Reads the entry's bytes back out of the installer; any failure text goes into
            // problem, which the assertion message prints.
            const Bytes data = marlinpack::ExtractEntry(installer, entry, &problem);
            EXPECT_EQ(std::string(data.begin(), data.end()), ReadText(folder / want.source)) << want.path << problem;
            EXPECT_EQ(entry.size, data.size());
            installed += (entry.size + 4095) / 4096 * 4096;
        }
    }
    // overwrite = if-newer gives mode 1, compare = version gives basis 1, and shared = true gives
    // 1. The first group keeps 0 throughout.
    EXPECT_EQ(view.groups[0].overwriteMode, 0u);
    EXPECT_EQ(view.groups[1].overwriteMode, 1u);
    EXPECT_EQ(view.groups[1].comparisonBasis, 1u);
    EXPECT_EQ(view.groups[1].shared, 1u);
    EXPECT_FALSE(view.groups[1].entries[1].IsCompressed()); // compression 0 stores
    EXPECT_TRUE(view.groups[0].entries[0].IsCompressed());
    EXPECT_EQ(setup.packageHeader.installedSize, installed);
}

} // namespace

namespace {

// What a project that only names its product gives the installer.
TEST(RoundTripDefaults, MinimalProject)
{
    ScratchFolder folder;
    // Only name and title are given. Everything else takes its default: the path
    // <ProgramFiles>\name, the title as shortcut group, no compact offset, uninstall registration
    // and all three choices on, no restart, launch, readme or background. The core's accent colour
    // stays, and English (9) is the only language.
    const Bytes installer = BuildProject(folder, "[product]\nname = \"Tiny\"\ntitle = \"Tiny 1\"\n");
    LoadedSetup loaded(installer);
    ASSERT_EQ(loaded.result, PACKAGE_LOADED);
    EXPECT_EQ(TextOr(LookupVariable("%INSTALLPATH%")), ExpandFakeFolders("<ProgramFiles>\\Tiny"));
    EXPECT_STREQ(LookupVariable("%SHORTCUTSGROUP%"), "Tiny 1");
    EXPECT_EQ(setup.dialogSetOffset, 0);
    EXPECT_TRUE(setup.registerUninstall);
    EXPECT_TRUE(setup.allowGroupChoice && setup.allowDesktopChoice && setup.allowQuickLaunchChoice);
    EXPECT_FALSE(setup.restartRequired);
    EXPECT_FALSE(setup.launchProgram);
    EXPECT_FALSE(setup.openReadme);
    EXPECT_FALSE(setup.backgroundEnabled);
    EXPECT_EQ(setup.accentColor, 0x00C88C00u); // the installer's own default stays
    ASSERT_EQ(setup.languageIdCount, 1);
    EXPECT_EQ(setup.languageId, 9);
    // One language, no licence, readme or group shortcut: welcome, destination, ready, installing, finish.
    for (int page = 0; page < 12; page++) {
        const bool expected = page == 1 || page == 6 || page == 9 || page == 10 || page == 11;
        EXPECT_EQ(setup.pages[page].shown, expected) << "page " << page;
        // Without compact dialogs, each id is 129 plus the page index.
        EXPECT_EQ(setup.pages[page].dialogId, 129 + page);
    }
    EXPECT_EQ(setup.licenceText, nullptr);
    EXPECT_EQ(setup.shortcutEntries.Count() + setup.registryEntries.Count() + setup.iniEntries.Count() +
                  setup.associationEntries.Count() + setup.backgroundCaptions.Count(),
              0);
    EXPECT_EQ(setup.packageHeader.scriptOffset, 12u); // no file groups
    EXPECT_EQ(setup.packageHeader.installedSize, 0u);
}

TEST(RoundTripDefaults, OptionsSwitchedOff)
{
    ScratchFolder folder;
    const Bytes installer = BuildProject(folder,
                                         "[product]\nname = \"Tiny\"\ntitle = \"Tiny 1\"\nregister_uninstall = false\n"
                                         "group_choice = false\ndesktop_choice = false\nquick_launch_choice = false\n"
                                         "[wizard]\nauto_select_language = false\nlanguages = [\"german\", \"english\"]\n");
    // This is set after the build and before the load. Because the user's language is English, a
    // German pick can only come from the list order.
    FakeHost::userLanguage() = 9;
    LoadedSetup loaded(installer);
    ASSERT_EQ(loaded.result, PACKAGE_LOADED);
    EXPECT_FALSE(setup.registerUninstall);
    EXPECT_FALSE(setup.allowGroupChoice || setup.allowDesktopChoice || setup.allowQuickLaunchChoice);
    EXPECT_EQ(setup.languageId, 7); // the first offered, whatever the user speaks
    EXPECT_TRUE(setup.pages[0].shown); // two languages bring the language page
}

} // namespace
