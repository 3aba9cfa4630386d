// marlinpack's command line (see cli.h), read with CLI11.
#include "cli.h"

#include "dump.h"
#include "error.h"
#include "package_reader.h"
#include "package_writer.h"
#include "progress.h"
#include "verify.h"

#include <CLI/CLI.hpp>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <string>
#include <vector>

namespace marlinpack {

namespace {

// Shown by CLI11 at the top of the main --help, before the list of subcommands.
const char kDescription[] =
    "marlinpack builds Marlinsetup installers from TOML project files, shows what an installer\n"
    "holds, and checks an installer by installing and removing it unattended under Wine.\n"
    "A project file as the first argument builds: marlinpack PROJECT.toml -o SETUP.exe";

// Names that WithDefaultSubcommand leaves in front as they are; any other first argument gets
// "build" put before it.
const char* const kSubcommands[] = {"build", "dump", "verify"};

// Takes the options by value, so pointing options.progress at the local TerminalProgress neither
// outlives this call nor reaches the caller's options.
int Build(BuildOptions options, std::ostream& out, std::ostream& err)
{
    // How far the build has come, on the terminal only.
    TerminalProgress progress(err);
    // Progress is drawn only on the real standard error, and only when that is a terminal, so
    // output captured in a stream or piped to a file holds no progress lines.
    if (&err == &std::cerr && IsTerminal(STDERR_FILENO)) options.progress = &progress;
    const auto start = std::chrono::steady_clock::now();
    // Failures leave BuildInstaller as exceptions, which RunCommandLine prints and turns into exit
    // code 1; warnings come back in the summary instead.
    const BuildSummary summary = BuildInstaller(options);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (const std::string& warning : summary.warnings) err << "marlinpack: warning: " << warning << "\n";
    out << options.outputPath << ": " << summary.installerSize << " bytes; " << summary.files << " files ("
        << summary.fileBytes << " bytes, packed to " << summary.packedBytes << ") in " << summary.folders
        << " folders and " << summary.groups << " groups; installed size " << summary.installedSize
        << " bytes; " << std::fixed << std::setprecision(2) << seconds << " s\n";
    return 0;
}

int Dump(const std::string& path, std::ostream& out)
{
    const std::vector<unsigned char> file = ReadWholeFile(path);
    // A false result from DumpInstaller becomes exit code 1; a file that cannot be read throws and
    // is reported by RunCommandLine.
    return DumpInstaller(file, out) ? 0 : 1;
}

// The arguments, with "build" put in front when the first one names no
// subcommand and asks for no help or version: a project file builds.
std::vector<std::string> WithDefaultSubcommand(int argc, const char* const* argv)
{
    // argv[0] is the program and is dropped: "marlinpack app.toml -o setup.exe" gives app.toml,
    // -o, setup.exe, which the steps below turn into build, app.toml, -o, setup.exe.
    std::vector<std::string> arguments(argv + 1, argv + argc);
    // With no arguments nothing is added, so the parse fails for want of a subcommand and the exit
    // code is 2.
    if (arguments.empty()) return arguments;
    const std::string& first = arguments.front();
    for (const char* name : kSubcommands)
        if (first == name) return arguments;
    // Without this check "marlinpack --help" would become "build --help" and show the build
    // subcommand's help instead of the main help.
    if (first == "-h" || first == "--help" || first == "--version") return arguments;
    arguments.insert(arguments.begin(), "build");
    return arguments;
}

} // namespace

int RunCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err)
{
    CLI::App app{kDescription, "marlinpack"};
    app.set_version_flag("--version", "marlinpack " MARLINPACK_VERSION);
    // Exactly one subcommand must be given, which the checks after parsing rely on.
    app.require_subcommand(1);
    app.footer("Each subcommand has its own --help.");

    BuildOptions build;
    CLI::App* const buildCommand =
        app.add_subcommand("build", "Build an installer from a project file (the default command)");
    buildCommand->add_option("project", build.projectPath, "The project file (TOML)")->required();
    buildCommand->add_option("-o,--output", build.outputPath, "The installer to write")->required();
    buildCommand->add_option("--stub", build.stubPath,
                             "The installer program (default: stub.exe beside marlinpack)");
    buildCommand
        ->add_option("--search", build.searchFolders,
                     "Another folder to look up relative source paths in (repeatable)")
        ->allow_extra_args(false);
    buildCommand->add_option("--threads", build.threads, "Compression threads (default 2)")
        ->check(CLI::Range(1, 999));
    buildCommand->footer("A refused project prints file:line:column: message and writes nothing.");

    std::string dumpPath;
    CLI::App* const dumpCommand = app.add_subcommand(
        "dump", "Print an installer's header fields, file groups and script records; check its sum");
    dumpCommand->add_option("installer", dumpPath, "The installer (setup.exe)")->required();

    VerifyOptions verify;
    CLI::App* const verifyCommand = app.add_subcommand(
        "verify", "Install and remove an installer unattended in a throw-away Wine prefix and report "
                  "what it changed");
    verifyCommand->add_option("installer", verify.installer, "The installer (setup.exe)")
        ->required()
        ->check(CLI::ExistingFile);
    verifyCommand->add_flag("--keep", verify.keep, "Keep the Wine prefix afterwards and print where it is");
    verifyCommand->add_option("--json", verify.jsonPath,
                              "Write the report as JSON to this file as well ('-': standard output)");
    verifyCommand->add_option("--timeout", verify.timeoutSeconds,
                              "Seconds the installation, and the removal, may take (default 300)")
        ->check(CLI::Range(1, 86400));
    verifyCommand->footer(
        "Exit code 0 when the installation succeeded and the removal left nothing behind and changed\n"
        "nothing that existed before (shared files the installer keeps are reported, not counted);\n"
        "1 when not; 2 when the check could not be made (for instance without Wine).");

    const std::vector<std::string> arguments = WithDefaultSubcommand(argc, argv);
    try {
        // CLI11 takes the arguments last first.
        std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
        app.parse(reversed);
    } catch (const CLI::CallForHelp& e) {
        // app.exit prints the help or version to out and returns CLI11's exit code for it.
        return app.exit(e, out, err);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e, out, err);
    } catch (const CLI::ParseError& e) {
        // Every other parse error gets this message and exit code 2, whatever code CLI11 would
        // give it.
        err << "marlinpack: " << e.what() << "\n"
            << "Run 'marlinpack --help' or 'marlinpack SUBCOMMAND --help' for more information.\n";
        return 2;
    }

    try {
        // A subcommand converts to true only when it was parsed.
        if (*buildCommand) return Build(build, out, err);
        if (*dumpCommand) return Dump(dumpPath, out);
        if (*verifyCommand) return VerifyInstaller(verify, out, err);
    } catch (const Error& e) {
        err << "marlinpack: " << e.what() << "\n";
    } catch (const std::exception& e) {
        err << "marlinpack: " << e.what() << "\n";
    }
    return 1;
}

} // namespace marlinpack
