// `marlinpack verify` (see verify.h): the prefix, the two runs, the snapshots.
#include "verify.h"

#include "prefix_snapshot.h"
#include "verify_report.h"
#include "wine_process.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace marlinpack {

namespace {

// An install or removal that ends with this code gets a simulated restart before the next step
// runs.
constexpr unsigned kRestartNeeded = 3010;

// Reads the file as raw bytes. A file that cannot be opened yields an empty string.
std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A new folder of our own for the prefix and the records.
std::string MakeWorkFolder()
{
    // TMPDIR is used when it is set and not empty, otherwise /tmp.
    const char* const base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/marlinpack-verify-XXXXXX";
    // mkdtemp replaces the XXXXXX in pattern's own buffer, so pattern becomes the new folder's
    // path. A failure gives "".
    return mkdtemp(pattern.data()) ? pattern : "";
}

// The host path of a Windows path on the prefix's drive C:, or "".
std::string HostPathOf(const std::string& prefix, std::string windowsPath)
{
    if (windowsPath.size() < 3 || (windowsPath[0] != 'C' && windowsPath[0] != 'c') || windowsPath[1] != ':')
        return "";
    std::string rest = windowsPath.substr(3);
    for (char& c : rest)
        if (c == '\\') c = '/';
    return (fs::path(prefix) / "drive_c" / rest).string();
}

// The program of an UninstallString: the quoted path, or the text up to the first blank.
std::string ProgramOf(const std::string& command)
{
    if (!command.empty() && command[0] == '"') {
        const size_t end = command.find('"', 1);
        // An unterminated quote yields everything after it. An unquoted command without a blank
        // yields the whole text.
        return command.substr(1, end == std::string::npos ? std::string::npos : end - 1);
    }
    return command.substr(0, command.find(' '));
}

// The shared files of an uninstall log: its "g" lines, commas restored.
std::vector<std::string> SharedFilesOf(const std::string& log)
{
    std::vector<std::string> files;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        // Only lines starting with "g," and holding at least one path character are kept.
        if (line.size() < 3 || line.compare(0, 2, "g,") != 0) continue;
        std::string path = line.substr(2);
        for (char& c : path)
            if (c == '\x1F') c = ',';
        files.push_back(path);
    }
    return files;
}

// Owns the work folder and the prefix. Run fills wine_ and work_, and the destructor shuts the
// prefix down and deletes the folder unless options_.keep is set.
class Verification {
public:
    Verification(const VerifyOptions& options, std::ostream& progress) : options_(options), progress_(progress) {}

    // 2 when the prefix cannot be made, else the report is complete.
    int Run(VerifyReport* report)
    {
        const char* const path = std::getenv("PATH");
        // An explicit search path wins over PATH. A missing PATH gives "", so neither tool is
        // found.
        const std::string searchPath = !options_.searchPath.empty() ? options_.searchPath : path ? path : "";
        wine_.wine = FindOnPath("wine", searchPath);
        wine_.wineserver = FindOnPath("wineserver", searchPath);
        if (wine_.wine.empty() || wine_.wineserver.empty()) {
            progress_ << "marlinpack: verify runs the installer under Wine, but "
                      << (wine_.wine.empty() ? "wine" : "wineserver")
                      << " is not on the PATH.\n"
                         "Install it first; on Debian 12: dpkg --add-architecture i386 && apt-get update &&\n"
                         "apt-get install wine wine32:i386\n";
            return 2;
        }
        work_ = MakeWorkFolder();
        if (work_.empty()) {
            progress_ << "marlinpack: cannot make a work folder for the Wine prefix\n";
            return 2;
        }
        wine_.prefix = work_ + "/prefix";
        wine_.outputLog = work_ + "/wine-output.txt";
        report->installer = options_.installer;

        Step("making a fresh 32-bit Wine prefix in " + wine_.prefix);
        if (!CreatePrefix(wine_, options_.timeoutSeconds)) {
            // The work folder goes away with the prefix: what Wine said is shown here.
            progress_ << "marlinpack: Wine could not make a 32-bit prefix (is wine32 installed?). Wine said:\n"
                      << ReadText(wine_.outputLog);
            return 2;
        }
        Step("taking a snapshot of its files and registry");
        const PrefixSnapshot before = TakeSnapshot(wine_.prefix);

        const std::string installer = HostPathOnDriveZ(fs::absolute(options_.installer).string());
        const std::string installRecord = work_ + "/install.txt";
        report->install = RunUnattended(installer, installRecord, "installing");
        PrefixSnapshot installed = TakeSnapshot(wine_.prefix);
        report->installed = CompareSnapshots(before, installed);
        FindAssociations(report->installed, installed, report);
        if (report->install.ran && report->install.exitCode == kRestartNeeded) Restart(report);

        // Removal runs only when a registration was found and the install started and did not time
        // out. The first registration's uninstall string names the uninstaller.
        if (!report->registrations.empty() && report->install.ran && !report->install.timedOut) {
            const std::string uninstaller = ProgramOf(report->registrations.front().uninstallString);
            // rfind + 1 keeps the trailing backslash. A path without one gives npos + 1 = 0, so
            // just "uninstall.log" remains, which HostPathOf turns into "".
            const std::string log = HostPathOf(wine_.prefix, uninstaller.substr(0, uninstaller.rfind('\\') + 1) +
                                                               "uninstall.log");
            // The log is read before the uninstaller runs, while it is still on disk.
            if (!log.empty()) report->sharedFiles = SharedFilesOf(ReadText(log));
            report->removal = RunUnattended(uninstaller, work_ + "/removal.txt", "removing");
            if (report->removal.ran && report->removal.exitCode == kRestartNeeded) Restart(report);
            Step("comparing the prefix with its snapshot");
            report->left = CompareSnapshots(before, TakeSnapshot(wine_.prefix));
        } else {
            // Nothing removes the installation: what it left is all it did
            // (after a rollback, nothing at all).
            report->left = report->installed;
        }
        Judge(report);
        // 0 means passed and 1 means failed. 2 is returned only above, when the prefix or tools
        // are missing.
        return report->Passed() ? 0 : 1;
    }

    ~Verification()
    {
        // Nothing is set up until the prefix path is assigned in Run, so an early return leaves
        // nothing to clean.
        if (wine_.prefix.empty()) return;
        EndPrefix(wine_);
        if (options_.keep) {
            progress_ << "verify: the prefix is kept in " << wine_.prefix << " (WINEPREFIX), the /LOG records in "
                      << work_ << "\n";
            return;
        }
        std::error_code error;
        // The error_code form keeps a failed deletion from throwing out of the destructor.
        fs::remove_all(work_, error);
    }

private:
    void Step(const std::string& text) { progress_ << "verify: " << text << "\n" << std::flush; }

    RunOutcome RunUnattended(const std::string& program, const std::string& record, const char* what)
    {
        RunOutcome outcome;
        // This text is for the report only. It must match the argument list passed to RunInPrefix
        // below.
        outcome.commandLine = program + " /S /LOG=" + HostPathOnDriveZ(record);
        Step(std::string(what) + " unattended: " + outcome.commandLine);
        const RunResult result =
            RunInPrefix(wine_, {wine_.wine, program, "/S", "/LOG=" + HostPathOnDriveZ(record)}, options_.timeoutSeconds);
        // The uninstaller's self-deletion and the registry on disk: both wait for the prefix to settle.
        const bool settled = result.started && !result.timedOut && WaitForPrefix(wine_, options_.timeoutSeconds);
        outcome.ran = result.started;
        // A run that started but whose prefix never settled is reported as timed out as well.
        outcome.timedOut = result.timedOut || (result.started && !settled);
        outcome.exitCode = ExitCodeOf(ReadText(record), result.status);
        return outcome;
    }

    // Exit code 3010: what waits for a restart happens before the next step.
    void Restart(VerifyReport* report)
    {
        Step("simulating the restart the exit code asks for");
        // The result of the restart run is not checked. Only restartSimulated records that it
        // happened.
        RunInPrefix(wine_, {wine_.wine, "wineboot", "-r"}, options_.timeoutSeconds, false);
        WaitForPrefix(wine_, options_.timeoutSeconds);
        report->restartSimulated = true;
    }

    const VerifyOptions& options_;
    std::ostream& progress_;
    WinePrefix wine_;
    std::string work_;
};

} // namespace

int VerifyInstaller(const VerifyOptions& options, std::ostream& out, std::ostream& progress)
{
    VerifyReport report;
    int result;
    {
        // The inner scope ends the prefix and removes the work folder before any report is
        // written.
        Verification verification(options, progress);
        result = verification.Run(&report);
    }
    if (result == 2) return 2;
    // With --json "-", the JSON goes to out and the text report moves to progress, so the two
    // never share a stream.
    WriteTextReport(report, options.jsonPath == "-" ? progress : out);
    if (!options.jsonPath.empty()) {
        if (options.jsonPath == "-") {
            WriteJsonReport(report, out);
        } else {
            std::ofstream json(options.jsonPath, std::ios::binary | std::ios::trunc);
            WriteJsonReport(report, json);
            // The stream is checked after writing, so a failed open and a failed write both return
            // 2.
            if (!json) {
                progress << "marlinpack: cannot write " << options.jsonPath << "\n";
                return 2;
            }
        }
    }
    return result;
}

} // namespace marlinpack
