// marlinpack's command line: the subcommands, building by default, help and
// version, wrong command lines, project errors as file:line:column, and
// verify without Wine.
#include "cli.h"

#include "test_marlinpack_fixture.h"

#include <cstdlib>
#include <sstream>

namespace {

using marlintest::ScratchFolder;

// Exit code plus everything written to the output and error streams during one run.
struct Outcome {
    int code;
    std::string out, err;
};

// Puts "marlinpack" in front as argv[0]; the argv pointers point into `arguments`, which lives
// until RunCommandLine returns.
Outcome RunMarlinpack(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), "marlinpack");
    std::vector<const char*> argv;
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    std::ostringstream out, err;
    // Passing string streams lets each test read what was printed without touching the process's
    // own stdout and stderr.
    const int code = marlinpack::RunCommandLine(static_cast<int>(argv.size()), argv.data(), out, err);
    return {code, out.str(), err.str()};
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A project with only a [product] section, so every build of it reports 0 files.
const char kProject[] = "[product]\nname = \"Cli\"\ntitle = \"Cli 1.0\"\n";

TEST(MarlinpackCli, BuildsWithOrWithoutTheSubcommandNameAndDumps)
{
    ScratchFolder folder;
    const std::string project = folder.Write("cli.toml", kProject);
    const std::string stub = folder.Write("stub.exe", std::string(marlintest::FakeStub(300).begin(),
                                                                   marlintest::FakeStub(300).end()));
    // The same build written three ways: project first with no subcommand, options before the
    // project with --threads, and an explicit build with --search given twice and --output spelled
    // out; each must exit 0.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{project, "-o", folder / "a.exe", "--stub", stub},
          std::vector<std::string>{"-o", folder / "b.exe", "--stub", stub, project, "--threads", "1"},
          std::vector<std::string>{"build", "--stub", stub, "--search", folder.path(), "--search", "/tmp", project,
                                   "--output", folder / "c.exe"}}) {
        const Outcome built = RunMarlinpack(arguments);
        EXPECT_EQ(built.code, 0) << built.err;
        EXPECT_TRUE(Has(built.out, " bytes; 0 files")) << built.out;
    }
    // Dumping a.exe, built by the first command line, has to show the product title.
    const Outcome dumped = RunMarlinpack({"dump", folder / "a.exe"});
    EXPECT_EQ(dumped.code, 0) << dumped.err;
    EXPECT_TRUE(Has(dumped.out, "Cli 1.0")) << dumped.out;
}

TEST(MarlinpackCli, HelpForEachSubcommandAndTheVersion)
{
    const Outcome help = RunMarlinpack({"--help"});
    EXPECT_EQ(help.code, 0);
    for (const char* part : {"build", "dump", "verify", "--version"}) EXPECT_TRUE(Has(help.out, part)) << part;
    const struct {
        const char* command;
        const char* option;
    } subcommands[] = {{"build", "--search"}, {"dump", "installer"}, {"verify", "--keep"}};
    for (const auto& subcommand : subcommands) {
        const Outcome shown = RunMarlinpack({subcommand.command, "--help"});
        EXPECT_EQ(shown.code, 0) << subcommand.command;
        EXPECT_TRUE(Has(shown.out, subcommand.option)) << shown.out;
    }
    EXPECT_TRUE(Has(RunMarlinpack({"verify", "--help"}).out, "--json"));
    const Outcome version = RunMarlinpack({"--version"});
    EXPECT_EQ(version.code, 0);
    EXPECT_TRUE(Has(version.out, "marlinpack 0.1.0")) << version.out;
}

TEST(MarlinpackCli, WrongCommandLinesExitWithTwoAndSayWhy)
{
    ScratchFolder folder;
    const std::string project = folder.Write("cli.toml", kProject);
    // No arguments, no output, zero threads, the project given twice (the reason is the project
    // path itself), an unknown option, dump with no installer, verify of a missing file and a zero
    // timeout.
    const struct {
        std::vector<std::string> arguments;
        const char* reason;
    } cases[] = {
        {{}, "A subcommand is required"},
        {{project}, "--output is required"},
        {{project, "-o", folder / "x.exe", "--threads", "0"}, "--threads"},
        {{project, project, "-o", folder / "x.exe"}, project.c_str()},
        {{project, "-o", folder / "x.exe", "--frobnicate"}, "--frobnicate"},
        {{"dump"}, "installer is required"},
        {{"verify", folder / "missing.exe"}, "missing.exe"},
        {{"verify", project, "--timeout", "0"}, "--timeout"},
    };
    for (const auto& c : cases) {
        const Outcome outcome = RunMarlinpack(c.arguments);
        EXPECT_EQ(outcome.code, 2) << c.reason;
        EXPECT_TRUE(Has(outcome.err, "marlinpack: ")) << outcome.err;
        EXPECT_TRUE(Has(outcome.err, c.reason)) << outcome.err;
        EXPECT_TRUE(Has(outcome.err, "--help")) << outcome.err;
        // No refused command line may leave an output file behind.
        EXPECT_FALSE(std::filesystem::exists(folder / "x.exe"));
    }
}

TEST(MarlinpackCli, ProjectErrorsNameTheirPlaceAndWriteNothing)
{
    ScratchFolder folder;
    const std::string project = folder.Write("bad.toml", "[product]\nname = \"Bad\"\ntitle = 7\n");
    const Outcome refused = RunMarlinpack({project, "-o", folder / "bad.exe", "--stub", folder / "none.exe"});
    EXPECT_EQ(refused.code, 1);
    // rfind at position 0 returns 0 only when the message starts with "marlinpack: <project>:3:",
    // so the error must lead with the file and line; a project error exits 1, unlike the usage
    // errors above, which exit 2.
    EXPECT_EQ(refused.err.rfind("marlinpack: " + project + ":3:", 0), 0u) << refused.err;
    EXPECT_FALSE(std::filesystem::exists(folder / "bad.exe"));
    // A two-byte "MZ" file is not an installer, and dump exits 1.
    const Outcome damaged = RunMarlinpack({"dump", folder.Write("not-an-installer.exe", "MZ")});
    EXPECT_EQ(damaged.code, 1);
}

TEST(MarlinpackCli, VerifyWithoutWineSaysSoAndExitsWithTwo)
{
    ScratchFolder folder;
    const std::string installer = folder.Write("setup.exe", "MZ");
    const char* const path = std::getenv("PATH");
    const std::string saved = path ? path : "";
    // PATH is narrowed to a folder holding only setup.exe so that no wine can be found; it is
    // restored before any check so that a failure leaves PATH as it was.
    setenv("PATH", folder.path().c_str(), 1);
    const Outcome outcome = RunMarlinpack({"verify", installer});
    setenv("PATH", saved.c_str(), 1);
    EXPECT_EQ(outcome.code, 2);
    EXPECT_TRUE(Has(outcome.err, "verify runs the installer under Wine, but wine is not on the PATH")) << outcome.err;
    EXPECT_TRUE(Has(outcome.err, "apt-get install wine wine32:i386")) << outcome.err;
    EXPECT_TRUE(outcome.out.empty()) << outcome.out;
}

TEST(MarlinpackCli, VerifyWhenWineCannotMakeAPrefixShowsWhatWineSaid)
{
    ScratchFolder folder;
    const std::string installer = folder.Write("setup.exe", "MZ");
    // A wine that cannot make 32-bit prefixes, as on a system without wine32.
    folder.Write("bin/wine", "#!/bin/sh\necho \"wine: WINEARCH set to win32 but '$WINEPREFIX' is a 64-bit installation.\"\nexit 1\n");
    folder.Write("bin/wineserver", "#!/bin/sh\nexit 0\n");
    for (const char* program : {"bin/wine", "bin/wineserver"})
        std::filesystem::permissions(folder / program, std::filesystem::perms::owner_all);
    const char* const path = std::getenv("PATH");
    const std::string saved = path ? path : "";
    setenv("PATH", (folder / "bin").c_str(), 1);
    const Outcome outcome = RunMarlinpack({"verify", installer});
    setenv("PATH", saved.c_str(), 1);
    EXPECT_EQ(outcome.code, 2);
    EXPECT_TRUE(Has(outcome.err, "Wine could not make a 32-bit prefix")) << outcome.err;
    // A '/' right after the quote shows that $WINEPREFIX was set to a path when wine ran.
    EXPECT_TRUE(Has(outcome.err, "WINEARCH set to win32 but '/")) << outcome.err; // it ran with a WINEPREFIX
    EXPECT_TRUE(outcome.out.empty()) << outcome.out;
}

} // namespace
