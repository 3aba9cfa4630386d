// Installing speed and memory of the install engine, under Wine.
//
//   install_bench generate FOLDER [MEGABYTES] [FILES]
//       writes FOLDER\payload: text-like and random files (two in three
//       text-like) in nested folders, plus one large text-like file of a
//       quarter of the total, and FOLDER\bench.toml to pack them.
//   install_bench run INSTALLER TARGET [ROUNDS]
//       per round, alternating: installs INSTALLER into TARGET with the
//       install thread's own code; inflates the same file data into
//       nothing (the decompressor alone); copies the installed tree with
//       the system's plain file copy. Prints the medians in MB/s of the
//       installed bytes and the process's peak memory.
//
// bench/install/run.sh does both steps and the packing in between.
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_data.h"
#include "engine/file_data.h"
#include "engine/install_thread.h"
#include "engine/uninstall_log.h"
#include "startup/package_win32.h"
#include "startup/run_state.h"
#include "startup/script.h"
#include "support/folders.h"
#include "support/registry.h"
#include "support/runtime.h"
#include "support/shell_binding.h"
#include "support/strings.h"
#include "tests/win32/test_files.h"

namespace {

using benchdata::RandomBytes;
using benchdata::TextLike;
using testfiles::RemoveTree;
using testfiles::WriteText;

// The current time in seconds from the performance counter. Only differences between two calls are
// used.
double Now()
{
    LARGE_INTEGER count, frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(count.QuadPart) / static_cast<double>(frequency.QuadPart);
}

int Generate(const std::string& folder, unsigned megabytes, unsigned files)
{
    // A fixed seed, so every generate writes the same tree.
    std::mt19937 random(20240601);
    const std::string payload = folder + "\\payload";
    CreateDirectoryA(folder.c_str(), nullptr);
    CreateDirectoryA(payload.c_str(), nullptr);
    const unsigned long long total = static_cast<unsigned long long>(megabytes) << 20;
    const unsigned long long large = total / 4;
    if (!WriteText(payload + "\\large.txt", TextLike(random, large))) return 1;
    // The quarter in large.txt is taken off first and the rest is shared among the files. A files
    // count of 0 divides by 1 instead of 0.
    const unsigned long long each = (total - large) / (files ? files : 1);
    for (unsigned i = 0; i < files; ++i) {
        char sub[64];
        // The files are spread over at most 50 folders, d00 to d49, in turn.
        std::snprintf(sub, sizeof sub, "\\d%02u", i % 50);
        const std::string dir = payload + sub;
        CreateDirectoryA(dir.c_str(), nullptr);
        // Sizes spread around the mean: many small files and some larger ones.
        const size_t size = static_cast<size_t>(each / 2 + random() % (each + 1));
        char name[64];
        // Every third file (i % 3 == 2) is random and named .bin; the others are text-like .txt
        // files.
        std::snprintf(name, sizeof name, "\\file%05u.%s", i, i % 3 == 2 ? "bin" : "txt");
        const std::string content = i % 3 == 2 ? RandomBytes(random, size) : TextLike(random, size);
        if (!WriteText(dir + name, content)) return 1;
    }
    // The project to pack the payload has only the installing page and register_uninstall = false.
    const std::string project =
        "[product]\nname = \"MarlinInstallBench\"\ntitle = \"Marlin Install Bench\"\n"
        "register_uninstall = false\n\n[wizard]\npages = [\"installing\"]\n\n"
        "[[files]]\nsources = [\"payload/*\"]\n";
    if (!WriteText(folder + "\\bench.toml", project)) return 1;
    std::printf("generated %u files and one of %llu MB, %u MB in all, in %s\n", files, large >> 20,
                megabytes, payload.c_str());
    return 0;
}

// Copies a tree with CopyFileA; returns the bytes copied.
unsigned long long CopyTree(const std::string& from, const std::string& to)
{
    // Recurses into folders. It adds a file's size from its find data only when CopyFileA
    // succeeded, and FALSE lets it overwrite. A folder whose listing fails adds 0.
    unsigned long long bytes = 0;
    CreateDirectoryA(to.c_str(), nullptr);
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA((from + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return 0;
    do {
        const std::string name = found.cFileName;
        if (name == "." || name == "..") continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            bytes += CopyTree(from + "\\" + name, to + "\\" + name);
        } else if (CopyFileA((from + "\\" + name).c_str(), (to + "\\" + name).c_str(), FALSE)) {
            bytes += static_cast<unsigned long long>(found.nFileSizeHigh) << 32 | found.nFileSizeLow;
        }
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return bytes;
}

struct Discard {
    unsigned long long bytes;
};

// Counts the bytes handed to the sink into the Discard context and keeps none of them.
unsigned DiscardBytes(void* context, const unsigned char*, unsigned length)
{
    static_cast<Discard*>(context)->bytes += length;
    return 0;
}

// The decompressor alone over the file data: every entry written into
// nothing, read as the install thread reads it.
unsigned long long InflateAll(HANDLE self)
{
    // The handle is passed by address, so the caller's handle must outlive this call.
    const PackageSource source = FilePackageSource(&self);
    unsigned long long size = 0;
    unsigned char header[kDosHeaderSize];
    Discard discard = {0};
    PackageReader reader = {};
    FileDataArea area;
    struct Walk {
        FileDataArea* area;
        Discard* discard;
    } walk = {&area, &discard};
    // The steps run in this order: size, the DOS header at offset 0, the reader at the package
    // offset read from that header, then the file data area. The area is found through
    // setup.packageHeader, so LoadPackage must have run first. If any step fails, nothing is
    // inflated and 0 is returned.
    if (source.getSize(source.context, &size) && ReadAt(source, 0, header, kDosHeaderSize) &&
        OpenPackageReader(&reader, source, size, ReadLe16(header + kPackageOffsetField)) &&
        OpenFileDataArea(&reader, setup.packageHeader, &area)) {
        // The group callback accepts every group. The entry callback writes only file entries,
        // into the discarding sink, through the same WriteEntryData the install thread uses.
        FileDataVisitor visitor = {&walk, [](void*, const FileGroupRecord&) { return true; },
                                   [](void* context, const FileGroupRecord&, const FileEntryRecord& entry) {
                                       Walk* const w = static_cast<Walk*>(context);
                                       if (entry.IsFile()) {
                                           const OutputSink sink = {w->discard, DiscardBytes};
                                           WriteEntryData(*w->area, entry, sink, nullptr);
                                       }
                                       return true;
                                   }};
        WalkFileData(area, visitor);
    }
    ClosePackageReader(&reader);
    return discard.bytes;
}

// Gives 0 for no values, and the upper middle one for an even count.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// A fixed answer to the script host's language query, so the runs do not depend on the machine's
// setting.
unsigned UserLanguage() { return 9; }

int Run(const std::string& installer, const std::string& target, int rounds)
{
    // The field list is sized kFieldCount before any entry is split, because SplitEntry turns down
    // any entry whose field count differs.
    fieldList.Create(kFieldCount);
    InitSetupState();
    InitRunState();
    BindShell32();
    ResolveAllFolders(&setup.folderPaths);
    scriptHost.readRegistryText = ReadRegistryText;
    scriptHost.userLanguageId = UserLanguage;
    run.instance = GetModuleHandleA(nullptr);
    // Both events are manual-reset. The worker gate starts signalled and install-done starts
    // unsignalled.
    run.workerGateEvent = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    run.installDoneEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    run.tempDir = TempFolder();
    HANDLE self = CreateFileA(installer.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (self == INVALID_HANDLE_VALUE) {
        std::printf("cannot open %s\n", installer.c_str());
        return 1;
    }
    run.selfFile = self;
    unsigned char header[kDosHeaderSize];
    DWORD done = 0;
    ReadFile(self, header, sizeof header, &done, nullptr);
    // The package must load before the rounds start: InflateAll and RunInstallation both rely on
    // setup.packageHeader.
    if (LoadPackage(FilePackageSource(&self), header) != PACKAGE_LOADED) {
        std::printf("cannot load %s\n", installer.c_str());
        return 1;
    }
    SetVariable("%INSTALLPATH%", target.c_str());
    // The plain copy goes beside the target, into a folder whose name has " copy" added.
    const std::string copy = target + " copy";

    std::vector<double> install, inflate, plainCopy;
    unsigned long long bytes = 0;
    for (int round = 0; round < rounds; ++round) {
        // Both trees are removed at the start of each round, so every install and copy writes into
        // empty folders.
        RemoveTree(target);
        RemoveTree(copy);
        // Empty windows run the installation without any dialogs. installSucceeded is set back to
        // true each round, so a reported failure belongs to that round only.
        const InstallWindows windows = {};
        setup.installSucceeded = true;
        double start = Now();
        RunInstallation(windows);
        install.push_back(Now() - start);
        if (!setup.installSucceeded) std::printf("round %d: the installation reported errors\n", round + 1);

        start = Now();
        // The bytes the decompressor gives out are the base for all three rates. The copy's byte
        // count is checked against them.
        bytes = InflateAll(self);
        inflate.push_back(Now() - start);

        start = Now();
        const unsigned long long copied = CopyTree(target, copy);
        plainCopy.push_back(Now() - start);
        if (copied != bytes) std::printf("round %d: copied %llu bytes of %llu\n", round + 1, copied, bytes);
        std::printf("round %d: install %.2f s, inflate only %.2f s, plain copy %.2f s\n", round + 1,
                    install.back(), inflate.back(), plainCopy.back());
    }
    RemoveTree(target);
    RemoveTree(copy);

    // The log's duplicate check with the program's own heap: 100,000 new
    // lines, then each once more in another case.
    UninstallLog log;
    CreateUninstallLog(&log, &setup.folderPaths);
    double start = Now();
    char line[96];
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < 100000; ++i) {
            // The first pass adds 100,000 distinct paths. The second pass logs the same paths in
            // upper case, so the printed line count shows what the duplicate check kept. The time
            // includes formatting each line.
            std::snprintf(line, sizeof line, pass ? "C:\\PROGRAM FILES\\BENCH\\FILE%06d.DAT"
                                                  : "C:\\Program Files\\Bench\\file%06d.dat", i);
            RecordLogEntry(&log, 'b', line, false, true);
        }
    const double logSeconds = Now() - start;
    const int logLines = log.lines.Count();
    DestroyUninstallLog(&log);

    const double megabytes = static_cast<double>(bytes) / (1 << 20);
    PROCESS_MEMORY_COUNTERS memory = {};
    memory.cb = sizeof memory;
    // PeakWorkingSetSize and PeakPagefileUsage are the highs for the whole process. That covers
    // every round and the log test, not one install alone.
    GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory);
    std::printf("installed data: %.1f MB from a %.1f MB package\n", megabytes,
                static_cast<double>(setup.packageHeader.scriptOffset) / (1 << 20));
    // Each rate is the inflated megabytes divided by the median seconds of that kind of step.
    std::printf("install:      %7.1f MB/s (median of %d)\n", megabytes / Median(install), rounds);
    std::printf("inflate only: %7.1f MB/s\n", megabytes / Median(inflate));
    std::printf("plain copy:   %7.1f MB/s\n", megabytes / Median(plainCopy));
    std::printf("log of %d lines: %.3f s for 200,000 entries (half of them repeated)\n", logLines,
                logSeconds);
    std::printf("peak memory:  working set %.1f MB, private %.1f MB\n",
                static_cast<double>(memory.PeakWorkingSetSize) / (1 << 20),
                static_cast<double>(memory.PeakPagefileUsage) / (1 << 20));
    return 0;
}

} // namespace

// Paths given as Z:/tmp/x: the installer's path rules want backslashes.
std::string Backslashes(std::string path)
{
    // Only '/' is replaced, so drive letters and backslashes already in the path stay as they are.
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    // Only argv[2] and argv[3] are converted: FOLDER, or INSTALLER and TARGET. For generate,
    // argv[3] is a number and is left unchanged. The _strdup copies last for the rest of the
    // process.
    for (int i = 2; i < argc && i < 4; ++i) argv[i] = _strdup(Backslashes(argv[i]).c_str());
    if (mode == "generate" && argc > 2)
        return Generate(argv[2], argc > 3 ? std::atoi(argv[3]) : 300, argc > 4 ? std::atoi(argv[4]) : 3000);
    if (mode == "run" && argc > 3) return Run(argv[2], argv[3], argc > 4 ? std::atoi(argv[4]) : 3);
    std::printf("usage: install_bench generate FOLDER [MEGABYTES] [FILES]\n"
                "       install_bench run INSTALLER TARGET [ROUNDS]\n");
    return 2;
}
