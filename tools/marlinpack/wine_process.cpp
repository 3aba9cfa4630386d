// Running Wine (see wine_process.h). POSIX: fork, exec and waitpid.
#include "wine_process.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace marlinpack {

namespace {

// In the child: the prefix's environment, the output to the log, then the program.
[[noreturn]] void ExecInPrefix(const WinePrefix& wine, const std::vector<std::string>& arguments, bool display)
{
    // These are set in the forked child only, so the parent's environment stays unchanged.
    setenv("WINEPREFIX", wine.prefix.c_str(), 1);
    // Together with WINEPREFIX, this makes every run in the prefix use 32-bit Wine.
    setenv("WINEARCH", "win32", 1);
    setenv("WINEDEBUG", "-all", 1);
    // No menu entries on the host, no downloads of Mono or Gecko.
    setenv("WINEDLLOVERRIDES", "winemenubuilder.exe=d;mscoree=d;mshtml=d", 1);
    // Without DISPLAY, Wine programs have no X display to open windows on.
    if (!display) unsetenv("DISPLAY");
    // Output is appended, so the log collects every run in turn; if the open fails, the child
    // keeps the parent's stdout and stderr.
    const int output = open(wine.outputLog.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    // Stdin from /dev/null gives end-of-file to anything that reads it.
    const int input = open("/dev/null", O_RDONLY);
    if (output >= 0) {
        dup2(output, STDOUT_FILENO);
        dup2(output, STDERR_FILENO);
    }
    if (input >= 0) dup2(input, STDIN_FILENO);
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // execv does not search PATH, so arguments[0] must already be a path, such as one found by
    // FindOnPath.
    execv(argv[0], argv.data());
    // 127 marks a failed exec, and RunInPrefix reads it as "not started"; a program that itself
    // exits with 127 is read the same way.
    _exit(127);
}

} // namespace

std::string FindOnPath(const std::string& program, const std::string& searchPath)
{
    size_t start = 0;
    while (start <= searchPath.size()) {
        // Splits on ':': "/usr/bin::/bin" tries "/usr/bin", skips the empty entry, then tries
        // "/bin"; an empty searchPath finds nothing.
        const size_t end = std::min(searchPath.find(':', start), searchPath.size());
        const std::string folder = searchPath.substr(start, end - start);
        if (!folder.empty()) {
            const std::string path = folder + "/" + program;
            // The file must be executable and not a directory, since directories also pass the
            // X_OK check.
            if (access(path.c_str(), X_OK) == 0 && !fs::is_directory(path)) return path;
        }
        start = end + 1;
    }
    return "";
}

RunResult RunInPrefix(const WinePrefix& wine, const std::vector<std::string>& arguments,
                      unsigned timeoutSeconds, bool display)
{
    RunResult result;
    const pid_t child = fork();
    if (child < 0) return result;
    // The child never returns from ExecInPrefix.
    if (child == 0) ExecInPrefix(wine, arguments, display);
    result.started = true;
    // The process is polled every 50 ms; a timeout of 0 times out at the first poll unless the
    // child has already ended.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) {
            // WEXITSTATUS keeps only the low 8 bits, which ExitCodeOf maps back; death by a signal
            // gives -1.
            result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            if (result.status == 127) result.started = false;
            return result;
        }
        // Any other waitpid failure returns with started true and no status set here.
        if (done < 0 && errno != EINTR) return result;
        if (std::chrono::steady_clock::now() >= deadline) {
            result.timedOut = true;
            kill(child, SIGKILL);
            // Reaps the killed child, then ends the whole prefix, since Wine processes the program
            // started would not die with it.
            waitpid(child, &status, 0);
            EndPrefix(wine);
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

bool WaitForPrefix(const WinePrefix& wine, unsigned timeoutSeconds)
{
    // wineserver -w waits until the prefix's processes have exited, with the same timeout applied.
    const RunResult result = RunInPrefix(wine, {wine.wineserver, "-w"}, timeoutSeconds);
    return result.started && !result.timedOut;
}

void EndPrefix(const WinePrefix& wine)
{
    // A failed fork is ignored, and the wait has no timeout.
    const pid_t child = fork();
    if (child == 0) ExecInPrefix(wine, {wine.wineserver, "-k"}, false);
    if (child > 0) {
        int status = 0;
        waitpid(child, &status, 0);
    }
}

bool CreatePrefix(const WinePrefix& wine, unsigned timeoutSeconds)
{
    // Without a display: a desktop process started with one would keep the
    // prefix tied to that display.
    const RunResult boot = RunInPrefix(wine, {wine.wine, "wineboot", "-i"}, timeoutSeconds, false);
    // Each step also waits for the prefix to settle, so that late processes cannot change it
    // afterwards.
    if (!boot.started || boot.timedOut || !WaitForPrefix(wine, timeoutSeconds)) return false;
    // Windows always has the key of the shared-file counts; a new Wine prefix
    // gets it only with the first count, which would leave it behind.
    const RunResult key = RunInPrefix(
        wine, {wine.wine, "reg", "add", "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs", "/f"},
        timeoutSeconds, false);
    if (!key.started || key.timedOut || !WaitForPrefix(wine, timeoutSeconds)) return false;
    std::error_code error;
    std::vector<fs::path> links;
    // Symlinked user folders are replaced by empty real folders, so that an installer's writes
    // there stay inside the prefix; errors are collected into one error code and then ignored.
    for (const fs::directory_entry& user : fs::directory_iterator(fs::path(wine.prefix) / "drive_c" / "users", error))
        for (const fs::directory_entry& folder : fs::directory_iterator(user.path(), error))
            if (folder.is_symlink()) links.push_back(folder.path());
    for (const fs::path& link : links) {
        // fs::remove deletes the link itself, not its target.
        fs::remove(link, error);
        fs::create_directory(link, error);
    }
    // Success is judged by the prefix's system.reg existing.
    return fs::exists(fs::path(wine.prefix) / "system.reg");
}

std::string HostPathOnDriveZ(const std::string& absoluteHostPath)
{
    // The input must be absolute: "/tmp/setup.exe" gives "Z:\\tmp\\setup.exe".
    std::string path = "Z:" + absoluteHostPath;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

} // namespace marlinpack
