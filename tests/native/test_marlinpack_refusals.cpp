// Every mistake in a project is refused with a message that points at the
// project file, line and column, and no installer is written.
#include "test_marlinpack_fixture.h"

#include <fcntl.h>

using namespace marlintest;

namespace {

const char kProduct[] = "[product]\nname = \"P\"\ntitle = \"P 1\"\n";

struct Refusal {
    const char* name;
    // Only the first "@@" counts; Unmark takes it out before the text is loaded.
    std::string project; // "@@" marks where the message must point
    // The message only has to contain this text, not match it whole.
    const char* fragment; // part of the message
};

// The project without its marker, and the marker's line and column (1-based).
struct Marked {
    std::string text;
    unsigned line = 0, column = 0;
};

Marked Unmark(const std::string& project)
{
    Marked marked;
    const size_t at = project.find("@@");
    marked.text = project;
    if (at == std::string::npos)
        return marked;
    marked.text.erase(at, 2);
    marked.line = 1;
    size_t lineStart = 0;
    // The column counts bytes, so a multi-byte UTF-8 character before the marker adds more than
    // one.
    for (size_t i = 0; i < at; i++)
        if (project[i] == '\n') {
            marked.line++;
            lineStart = i + 1;
        }
    marked.column = static_cast<unsigned>(at - lineStart + 1);
    return marked;
}

// Each case holds one mistake in an otherwise loadable project, with the marker at the exact token
// the error must name, grouped by the part of the project it checks.
const Refusal kRefusals[] = {
    // The file itself.
    {"syntax error", std::string(kProduct) + "launch = @@}\n", "expected"},
    {"unknown key at the top", std::string(kProduct) + "@@colour = 1\n", "unknown key 'colour'"},
    {"unknown key in a table", "[product]\nname = \"P\"\ntitle = \"P 1\"\n@@nmae = \"x\"\n", "unknown key 'nmae' in [product]"},
    {"wrong type", "[product]\nname = \"P\"\ntitle = @@3\n", "'title' must be a string, not an integer"},
    {"no product", "@@[package]\ncompression = 1\n", "no [product] table"},
    {"missing name", "@@[product]\ntitle = \"P\"\n", "'name' is missing in [product]"},

    // The product.
    {"empty product name", "[product]\nname = @@\"\"\ntitle = \"P\"\n", "product name cannot be empty"},
    {"blank product name", "[product]\nname = @@\"  \"\ntitle = \"P\"\n", "product name cannot be empty"},
    {"comma in the product name", "[product]\nname = @@\"A,B\"\ntitle = \"P\"\n", "cannot hold a comma or backslash"},
    {"backslash in the product name", "[product]\nname = @@\"A\\\\B\"\ntitle = \"P\"\n", "cannot hold a comma or backslash"},
    {"line break in the title", "[product]\nname = \"P\"\ntitle = @@\"P\\n1\"\n", "title cannot hold control characters"},
    {"empty title", "[product]\nname = \"P\"\ntitle = @@\"\"\n", "title cannot be empty"},
    {"empty install path", std::string(kProduct) + "install_path = @@\"\"\n", "'install_path' cannot be empty"},
    {"install path using the group", std::string(kProduct) + "install_path = @@\"C:\\\\%SHORTCUTSGROUP%\"\n",
     "cannot use %SHORTCUTSGROUP%"},
    {"unknown registry root of the previous install",
     std::string(kProduct) + "previous_install = { root = @@\"HKXX\", key = \"K\", value = \"V\" }\n",
     "unknown registry root 'HKXX'"},
    {"variables in the previous install",
     std::string(kProduct) + "previous_install = @@{ root = \"HKLM\", key = \"%VENDOR%\\\\K\", value = \"V\" }\n",
     "cannot use variables"},
    {"flag that is no boolean", std::string(kProduct) + "restart = @@\"yes\"\n", "must be true or false"},

    // Package settings.
    {"unsupported code page", std::string(kProduct) + "[package]\ncodepage = @@65001\n", "'codepage' must be one of"},
    {"compression out of range", std::string(kProduct) + "[package]\ncompression = @@10\n", "between 0 and 9"},

    // Variables.
    {"variable name with percent signs", std::string(kProduct) + "[variables]\n@@\"%X%\" = \"1\"\n",
     "write it without percent signs"},
    {"built-in variable redefined", std::string(kProduct) + "[variables]\n@@INSTALLPATH = \"C:\\\\x\"\n",
     "set by marlinpack itself"},
    {"variable using itself", std::string(kProduct) + "[variables]\nA = @@\"x%A%\"\n", "cannot use itself"},
    {"variables in a circle", std::string(kProduct) + "[variables]\nA = @@\"%B%\"\nB = \"%A%\"\n", "in a circle"},

    // The wizard.
    {"unknown page", std::string(kProduct) + "[wizard]\npages = [@@\"welcom\", \"installing\"]\n", "unknown page 'welcom'"},
    {"page without a dialog", std::string(kProduct) + "[wizard]\npages = [@@\"uninstaller\", \"installing\"]\n",
     "unknown page 'uninstaller'"},
    {"page listed twice", std::string(kProduct) + "[wizard]\npages = [\"installing\", @@\"installing\"]\n", "listed twice"},
    {"no installing page", std::string(kProduct) + "[wizard]\npages = @@[\"welcome\", \"finish\"]\n",
     "the installing page must be shown"},
    {"licence page without a licence", std::string(kProduct) + "[wizard]\npages = @@[\"licence\", \"installing\"]\n",
     "gives no 'licence' file"},
    {"missing licence file", std::string(kProduct) + "[wizard]\nlicence = @@\"nowhere.txt\"\n", "not found"},
    {"unknown language", std::string(kProduct) + "[wizard]\nlanguages = [@@\"klingon\"]\n", "unknown language 'klingon'"},
    {"language id out of range", std::string(kProduct) + "[wizard]\nlanguages = [@@98]\n", "out of range"},
    {"language listed twice", std::string(kProduct) + "[wizard]\nlanguages = [\"german\", @@7]\n", "listed twice"},
    {"no language", std::string(kProduct) + "[wizard]\nlanguages = @@[]\n", "at least one language"},
    {"malformed colour", std::string(kProduct) + "[wizard]\naccent_color = @@\"#12345\"\n", "#RRGGBB"},
    {"colour out of range", std::string(kProduct) + "[wizard]\naccent_color = @@0x1000000\n", "between 0x000000 and 0xFFFFFF"},

    // Texts.
    {"texts of a language not offered", std::string(kProduct) + "[texts.@@german.buttons]\nnext = \"Weiter\"\n",
     "does not offer"},
    {"unknown text name", std::string(kProduct) + "[texts.english.buttons]\n@@nxet = \"N\"\n", "unknown text 'nxet'"},
    {"text index out of range", std::string(kProduct) + "[texts.english.errors]\n@@41 = \"E\"\n", "out of range"},
    {"page text index out of range", std::string(kProduct) + "[texts.english.pages.welcome]\n@@20 = \"E\"\n", "out of range"},
    {"texts of an unknown page", std::string(kProduct) + "[texts.english.pages.@@intro]\ntitle = \"x\"\n",
     "unknown page 'intro'"},
    {"more arguments than passed", std::string(kProduct) + "[texts.english.messages]\n6 = @@\"%s and %s\"\n",
     "only 1"},
    {"argument of another kind", std::string(kProduct) + "[texts.english.errors]\n24 = @@\"%d %s\"\n", "write %s"},
    {"NUL in a text", std::string(kProduct) + "[texts.english.buttons]\nnext = @@\"a\\u0000b\"\n", "NUL character"},
    {"licence with NUL bytes", std::string(kProduct) + "[wizard]\nlicence = @@\"nul.bin\"\n", "holds NUL bytes"},
    {"character the code page lacks", std::string(kProduct) + "[texts.english.pages.welcome]\ntitle = @@\"\xC5\x82\"\n",
     "cannot be written in code page 1252"},

    // Background.
    {"background without a colour", std::string(kProduct) + "@@[background]\ntop_color = \"#000000\"\n",
     "'bottom_color' is missing"},
    {"third caption", std::string(kProduct) +
                          "[background]\ntop_color = 0\nbottom_color = 0\n[[background.caption]]\ntext = \"a\"\n"
                          "[[background.caption]]\ntext = \"b\"\n@@[[background.caption]]\ntext = \"c\"\n",
     "two caption lines"},
    {"quote in a caption", std::string(kProduct) + "[background]\ntop_color = 0\nbottom_color = 0\n"
                                                   "[[background.caption]]\ntext = @@\"say \\\"hi\\\"\"\n",
     "double quote"},

    // Shortcuts.
    {"shortcut as a single table", std::string(kProduct) + "@@[shortcut]\nlink = \"x.lnk\"\n", "[[shortcut]]"},
    {"shortcut without target", std::string(kProduct) + "@@[[shortcut]]\nlink = \"x.lnk\"\n", "'target' is missing"},
    {"shortcut not ending in .lnk", std::string(kProduct) + "[[shortcut]]\nlink = @@\"x.txt\"\ntarget = \"t\"\n", ".lnk"},
    {"comma in a shortcut field", std::string(kProduct) + "[[shortcut]]\nlink = \"x.lnk\"\ntarget = @@\"a,b\"\n",
     "cannot hold a comma"},
    {"unknown show command", std::string(kProduct) + "[[shortcut]]\nlink = \"x.lnk\"\ntarget = \"t\"\nshow = @@\"tiny\"\n",
     "'show' must be"},
    {"malformed hot key", std::string(kProduct) + "[[shortcut]]\nlink = \"x.lnk\"\ntarget = \"t\"\nhotkey = @@\"Ctrl+Meta+X\"\n",
     "'hotkey' must be written"},

    // Registry values.
    {"unknown registry root", std::string(kProduct) + "[[registry]]\nroot = @@\"HKLN\"\nkey = \"K\"\nvalue = \"v\"\n",
     "unknown registry root"},
    {"registry root number out of range", std::string(kProduct) + "[[registry]]\nroot = @@7\nkey = \"K\"\nvalue = \"v\"\n",
     "between 0 and 6"},
    {"empty registry key", std::string(kProduct) + "[[registry]]\nroot = \"HKLM\"\nkey = @@\"\\\\\"\nvalue = \"v\"\n",
     "whole root"},
    {"comma in a registry key", std::string(kProduct) + "[[registry]]\nroot = \"HKLM\"\nkey = @@\"A,B\"\nvalue = \"v\"\n",
     "cannot hold a comma"},
    {"unknown value type", std::string(kProduct) + "[[registry]]\nroot = \"HKLM\"\nkey = \"K\"\ntype = @@\"qword\"\nvalue = 1\n",
     "unknown registry value type"},
    {"dword beyond 32 bits", std::string(kProduct) + "[[registry]]\nroot = \"HKLM\"\nkey = \"K\"\nvalue = @@4294967296\n",
     "fit 32 bits"},
    {"dword given as text", std::string(kProduct) + "[[registry]]\nroot = \"HKLM\"\nkey = \"K\"\ntype = \"dword\"\nvalue = @@\"1\"\n",
     "must be an integer"},
    {"odd binary digits", std::string(kProduct) + "[[registry]]\nroot = \"HKLM\"\nkey = \"K\"\ntype = \"binary\"\nvalue = @@\"abc\"\n",
     "even number"},
    {"binary byte out of range", std::string(kProduct) + "[[registry]]\nroot = \"HKLM\"\nkey = \"K\"\ntype = \"binary\"\nvalue = [1, @@256]\n",
     "0 to 255"},
    {"separator in a multi-string", std::string(kProduct) + "[[registry]]\nroot = \"HKLM\"\nkey = \"K\"\nvalue = [\"a\", @@\"b|c\"]\n",
     "'|'"},
    {"empty multi-string item", std::string(kProduct) + "[[registry]]\nroot = \"HKLM\"\nkey = \"K\"\nvalue = [@@\"\", \"b\"]\n",
     "neither empty"},

    // INI entries.
    {"INI entry without value", std::string(kProduct) + "@@[[ini]]\nfile = \"a.ini\"\nsection = \"S\"\nkey = \"K\"\n",
     "remove = true"},
    {"empty INI key", std::string(kProduct) + "[[ini]]\nfile = \"a.ini\"\nsection = \"S\"\nkey = @@\"\"\nvalue = \"v\"\n",
     "'key' cannot be empty"},

    // Runs and calls.
    {"run with program and document", std::string(kProduct) + "@@[[run]]\nprogram = \"a.exe\"\nopen = \"b.txt\"\n",
     "either 'program'"},
    {"program named open", std::string(kProduct) + "[[run]]\nprogram = @@\"Open\"\n", "taken as the verb"},
    {"stage out of range", std::string(kProduct) + "[[run]]\nprogram = \"a.exe\"\nstage = @@13\n", "between -1 and 12"},
    {"unknown stage", std::string(kProduct) + "[[run]]\nprogram = \"a.exe\"\nstage = @@\"after-lunch\"\n",
     "unknown stage 'after-lunch'"},
    {"arguments for a document", std::string(kProduct) + "[[run]]\nopen = \"a.txt\"\narguments = @@\"/x\"\n",
     "takes no arguments"},
    {"three call arguments", std::string(kProduct) + "[[call]]\nlibrary = \"a.dll\"\nfunction = \"F\"\narguments = [\"1\", \"2\", @@\"3\"]\n",
     "at most two"},
    {"arguments for a registration", std::string(kProduct) +
                                         "[[call]]\nlibrary = \"a.dll\"\nfunction = \"DllRegisterServer\"\narguments = @@[\"1\"]\n",
     "without arguments"},
    {"empty call argument", std::string(kProduct) + "[[call]]\nlibrary = \"a.dll\"\nfunction = \"F\"\narguments = [@@\"\"]\n",
     "cannot be empty"},

    // Associations.
    {"association without extension", std::string(kProduct) + "@@[[association]]\nclass = \"C\"\n", "'extension' is missing"},
    {"empty extension", std::string(kProduct) + "[[association]]\nextension = @@\"\"\nclass = \"C\"\n", "cannot be empty"},
    {"extension without dot", std::string(kProduct) + "[[association]]\nextension = @@\"txt\"\nclass = \"C\"\n",
     "'extension' must be a dot"},
    {"empty class", std::string(kProduct) + "[[association]]\nextension = \".x\"\nclass = @@\"\"\n", "cannot be empty"},
    {"class with a backslash", std::string(kProduct) + "[[association]]\nextension = \".x\"\nclass = @@\"A\\\\B\"\n",
     "single registry key name"},

    // Variables inside comma lists and captions.
    {"variable with a comma in a caption's fields",
     std::string(kProduct) + "[variables]\nFACE = @@\"Arial, bold\"\n[background]\ntop_color = 0\nbottom_color = 0\n"
                             "[[background.caption]]\ntext = \"x\"\nfont = \"%FACE%\"\n",
     "splits that caption"},
    {"variable with a quote in a caption",
     std::string(kProduct) + "[variables]\nQ = @@\"\\\"\"\n[background]\ntop_color = 0\nbottom_color = 0\n[[background.caption]]\ntext = \"%Q%\"\n",
     "between double quotes"},

    // File groups.
    {"missing source file", std::string(kProduct) + "[[files]]\nsources = [@@\"nothing.txt\"]\n", "not found"},
    {"pattern matching nothing", std::string(kProduct) + "[[files]]\nsources = [@@\"*.none\"]\n", "matches no file"},
    {"name given for a pattern", std::string(kProduct) + "[[files]]\nsources = [@@{ source = \"*.txt\", name = \"a\" }]\n",
     "'name' cannot be given"},
    {"name Windows cannot hold", std::string(kProduct) + "[[files]]\nsources = [@@{ source = \"a.txt\", name = \"a:b\" }]\n",
     "character ':'"},
    {"device name", std::string(kProduct) + "[[files]]\nsources = [@@{ source = \"a.txt\", name = \"con.txt\" }]\n",
     "device name"},
    {"name installed twice", std::string(kProduct) + "[[files]]\nsources = [\"a.txt\", @@{ source = \"b.txt\", name = \"A.TXT\" }]\n",
     "installed twice"},
    {"unknown overwrite mode", std::string(kProduct) + "[[files]]\noverwrite = @@\"sometimes\"\nsources = [\"a.txt\"]\n",
     "'overwrite' must be"},
    {"unknown comparison", std::string(kProduct) + "[[files]]\ncompare = @@\"size\"\nsources = [\"a.txt\"]\n", "'compare' must be"},
    {"unknown attribute", std::string(kProduct) + "[[files]]\nsources = [{ source = \"a.txt\", attributes = [@@\"secret\"] }]\n",
     "unknown attribute"},
    {"group without sources", std::string(kProduct) + "@@[[files]]\nfolder = \"x\"\n", "'sources' is missing"},
    {"source that is a number", std::string(kProduct) + "[[files]]\nsources = [@@1]\n", "a source must be"},
};

// Empty fixture that TEST_P needs to take Refusal parameters.
class Refusals : public ::testing::TestWithParam<Refusal> {};

TEST_P(Refusals, PointAtTheMistake)
{
    // The files a.txt, b.txt and nul.bin are written for the cases that need existing sources;
    // only the names missing from the folder must be refused as not found.
    ScratchFolder folder;
    folder.Write("a.txt", "a");
    folder.Write("b.txt", "b");
    // The explicit length 3 keeps the NUL byte, which the string constructor would otherwise stop
    // at.
    folder.Write("nul.bin", std::string("a\0b", 3));
    const Marked project = Unmark(GetParam().project);
    try {
        // Loading alone must refuse the project; no installer is built.
        marlinpack::LoadProjectText(project.text, "project.toml", folder.path(), {});
        ADD_FAILURE() << "the project was accepted";
    } catch (const marlinpack::Error& e) {
        EXPECT_NE(e.message().find(GetParam().fragment), std::string::npos) << e.what();
        // The location must name the file name passed to LoadProjectText, not a path in the
        // folder.
        EXPECT_EQ(e.where().file, "project.toml") << e.what();
        EXPECT_EQ(e.where().line, project.line) << e.what();
        EXPECT_EQ(e.where().column, project.column) << e.what();
    }
}

// Test names may hold only letters, digits and underscores, so each other character becomes '_':
// "no MZ" becomes "no_MZ".
std::string CaseName(const ::testing::TestParamInfo<Refusal>& info)
{
    std::string name;
    for (const char* c = info.param.name; *c; c++)
        name += isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
}

// Runs PointAtTheMistake once for each entry of kRefusals, named by CaseName.
INSTANTIATE_TEST_SUITE_P(Project, Refusals, ::testing::ValuesIn(kRefusals), CaseName);

// A refused build leaves nothing at the output path, not even an old file.
// The installer splits these entries before it expands the variables in each
// field, so a value holding commas stays within its field.
TEST(AcceptedBuild, VariablesWithCommasInCommaLists)
{
    // A vendor with a comma used in a registry key, a title with a comma used in a shortcut link,
    // and an install path with a comma that reaches a registry value through DATA: all three must
    // load.
    const std::string projects[] = {
        std::string(kProduct) + "[variables]\nVENDOR = \"Acme, Inc.\"\n[[registry]]\nroot = \"HKLM\"\n"
                                "key = \"Software\\\\%VENDOR%\"\nvalue = \"1\"\n",
        "[product]\nname = \"P\"\ntitle = \"P, the program\"\n[[shortcut]]\n"
        "link = \"<Desktop>\\\\%PRODUCTTITLE%.lnk\"\ntarget = \"t\"\n",
        std::string(kProduct) + "install_path = \"C:\\\\A,B\"\n[variables]\nDATA = \"%INSTALLPATH%\\\\d\"\n"
                                "[[registry]]\nroot = \"HKLM\"\nkey = \"K\"\nvalue = \"%DATA%\"\n",
    };
    ScratchFolder folder;
    for (const std::string& project : projects)
        EXPECT_NO_THROW(marlinpack::LoadProjectText(project, "project.toml", folder.path(), {})) << project;
}

TEST(RefusedBuild, WritesNoOutput)
{
    ScratchFolder folder;
    // The output name BuildProject must not leave behind.
    const std::string output = folder / "setup.exe";
    // The missing source makes the build throw before any installer exists.
    EXPECT_THROW(BuildProject(folder, std::string(kProduct) + "[[files]]\nsources = [\"missing.txt\"]\n"),
                 marlinpack::Error);
    EXPECT_FALSE(std::filesystem::exists(output));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), std::filesystem::directory_iterator()),
              2); // the stub and the project: no temporary file either
}

struct StubCase {
    const char* name;
    Bytes stub;
    const char* fragment;
};

TEST(RefusedBuild, StubsThatCannotCarryAPackage)
{
    // A stub of the usual test size whose first byte no longer makes MZ.
    Bytes notMz = FakeStub(300);
    notMz[0] = 'Z';
    // 65,536 bytes is the first size refused as too large, and 63 is refused like a stub without
    // MZ.
    const StubCase cases[] = {
        {"65,536 bytes", FakeStub(65536), "below 65,536"},
        {"63 bytes", FakeStub(63), "not a Windows executable"},
        {"no MZ", notMz, "not a Windows executable"},
    };
    ScratchFolder folder;
    for (const StubCase& c : cases) {
        // Every case reuses one path; the temporary ofstream is closed at the end of its
        // statement, so ReadStub sees the whole file.
        const std::string path = folder / "stub.bin";
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(c.stub.data()),
                                                    static_cast<std::streamsize>(c.stub.size()));
        try {
            marlinpack::ReadStub(path);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const marlinpack::Error& e) {
            EXPECT_NE(e.message().find(c.fragment), std::string::npos) << c.name << ": " << e.what();
        }
    }
    // 2 + 65533 = 65535 bytes, the largest stub below the limit, must be accepted.
    EXPECT_NO_THROW(marlinpack::ReadStub((folder.Write("ok.bin", "MZ" + std::string(65533, 'x')))));
}

// Sizes that do not fit the 32-bit fields, with sparse files that are never read.
TEST(RefusedBuild, SizesBeyondThirtyTwoBits)
{
    ScratchFolder folder;
    // ftruncate extends a new file without writing data, so the sizes cost no disk space and the
    // files are never read.
    const auto sparse = [&](const std::string& name, uint64_t size) {
        const int file = open((folder / name).c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(file, 0);
        ASSERT_EQ(ftruncate(file, static_cast<off_t>(size)), 0);
        close(file);
    };
    // 4 GiB plus one byte, just past what 32 bits can count.
    sparse("huge.bin", (4ull << 30) + 1);
    // Each 3 GiB file fits 32 bits on its own, but together they make 6 GiB.
    sparse("big1.bin", 3ull << 30);
    sparse("big2.bin", 3ull << 30);
    // The first case has no marker, so its expected line is 0; the second must point at the huge
    // file's name.
    const struct {
        const char* sources;
        const char* fragment;
    } cases[] = {
        {"[\"big1.bin\", \"big2.bin\"]", "installed files need"},
        {"[@@\"huge.bin\"]", "larger than 4 GiB"},
    };
    for (const auto& c : cases) {
        const Marked project = Unmark(std::string(kProduct) + "[[files]]\nsources = " + c.sources + "\n");
        // Loading accepts both projects; the sizes are refused only when the installer is written.
        const marlinpack::Project loaded = marlinpack::LoadProjectText(project.text, "project.toml", folder.path(), {});
        try {
            marlinpack::WriteInstaller(loaded, FakeStub(300), folder / "setup.exe", 2);
            ADD_FAILURE() << c.sources << ": accepted";
        } catch (const marlinpack::Error& e) {
            EXPECT_NE(e.message().find(c.fragment), std::string::npos) << e.what();
            EXPECT_EQ(e.where().line, project.line) << e.what();
        }
        // After each refusal nothing may exist at the output path.
        EXPECT_FALSE(std::filesystem::exists(folder / "setup.exe"));
    }
}

} // namespace
