// marlinpack: builds an installer from a TOML project, or shows what an
// installer contains.
//
//   marlinpack PROJECT.toml -o SETUP.exe [--stub STUB.exe] [--search DIR]... [--threads N]
//   marlinpack dump SETUP.exe
#include "dump.h"
#include "error.h"
#include "package_reader.h"
#include "package_writer.h"

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <string>

namespace {

const char kUsage[] =
    "usage: marlinpack PROJECT.toml -o SETUP.exe [--stub STUB.exe] [--search DIR]... [--threads N]\n"
    "       marlinpack dump SETUP.exe\n"
    "\n"
    "Builds an installer from a project file, or prints what an installer holds.\n"
    "  -o, --output FILE   the installer to write\n"
    "  --stub FILE         the installer program (default: stub.exe beside marlinpack)\n"
    "  --search DIR        another folder to look up relative source paths in (repeatable)\n"
    "  --threads N         compression threads (default 2)\n";

int Usage(const std::string& problem)
{
    std::cerr << "marlinpack: " << problem << "\n" << kUsage;
    return 2;
}

int Dump(const std::string& path)
{
    const std::vector<unsigned char> file = marlinpack::ReadWholeFile(path);
    return marlinpack::DumpInstaller(file, std::cout) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        if (argc >= 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
            std::cout << kUsage;
            return 0;
        }
        if (argc >= 2 && strcmp(argv[1], "dump") == 0) {
            if (argc != 3)
                return Usage("dump takes one installer file");
            return Dump(argv[2]);
        }

        marlinpack::BuildOptions options;
        for (int i = 1; i < argc; i++) {
            const std::string argument = argv[i];
            const bool hasValue = i + 1 < argc;
            if ((argument == "-o" || argument == "--output") && hasValue) {
                options.outputPath = argv[++i];
            } else if (argument == "--stub" && hasValue) {
                options.stubPath = argv[++i];
            } else if (argument == "--search" && hasValue) {
                options.searchFolders.push_back(argv[++i]);
            } else if (argument == "--threads" && hasValue) {
                const std::string value = argv[++i];
                if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos ||
                    value.size() > 3 || std::stoi(value) < 1)
                    return Usage("--threads takes a number of 1 or more");
                options.threads = std::stoi(value);
            } else if (!argument.empty() && argument[0] == '-') {
                return Usage("unknown or incomplete option '" + argument + "'");
            } else if (options.projectPath.empty()) {
                options.projectPath = argument;
            } else {
                return Usage("only one project file can be built at a time");
            }
        }
        if (options.projectPath.empty())
            return Usage("no project file given");
        if (options.outputPath.empty())
            return Usage("no output file given (-o SETUP.exe)");

        // How far the build has come, on a terminal only.
        marlinpack::TerminalProgress progress(std::cerr);
        if (marlinpack::IsTerminal(STDERR_FILENO))
            options.progress = &progress;
        const auto start = std::chrono::steady_clock::now();
        const marlinpack::BuildSummary summary = marlinpack::BuildInstaller(options);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        for (const std::string& warning : summary.warnings)
            std::cerr << "marlinpack: warning: " << warning << "\n";
        std::cout << options.outputPath << ": " << summary.installerSize << " bytes; " << summary.files
                  << " files (" << summary.fileBytes << " bytes, packed to " << summary.packedBytes << ") in "
                  << summary.folders << " folders and " << summary.groups << " groups; installed size "
                  << summary.installedSize << " bytes; " << std::fixed << std::setprecision(2) << seconds << " s\n";
        return 0;
    } catch (const marlinpack::Error& e) {
        std::cerr << "marlinpack: " << e.what() << "\n";
    } catch (const std::exception& e) {
        std::cerr << "marlinpack: " << e.what() << "\n";
    }
    return 1;
}
