// Writes the installer: the stub, the package header, the file-data area,
// the compressed setup script, and finally the integrity sum and the three
// DOS-header fields that locate the package.
#pragma once

#include "progress.h"
#include "project.h"

#include <cstdint>
#include <string>
#include <vector>

namespace marlinpack {

constexpr size_t kMaxStubSize = 65535;  // the package offset field is 16 bits
constexpr unsigned kClusterSize = 4096; // installed sizes are counted in clusters of this size

struct BuildOptions {
    std::string projectPath;
    std::string outputPath;
    std::string stubPath;                 // empty: stub.exe beside the marlinpack executable
    std::vector<std::string> searchFolders;
    int threads = 2;
    ProgressListener* progress = nullptr; // told how far the build has come; may be null
};

struct BuildSummary {
    size_t files = 0, folders = 0, groups = 0;
    uint64_t fileBytes = 0;     // the files as they are
    uint64_t packedBytes = 0;   // their data in the package
    uint32_t installedSize = 0;
    uint64_t installerSize = 0;
    std::vector<std::string> warnings;
};

// A stub must be at least 64 bytes, start with "MZ" and be shorter than
// 65,536 bytes; throws Error otherwise, calling it name ("the stub 'x.exe'").
void CheckStub(const std::vector<unsigned char>& stub, const std::string& name);
// Reads and checks a stub.
std::vector<unsigned char> ReadStub(const std::string& path);

// The bytes the installed files need: each file rounded up to whole clusters.
uint64_t InstalledSize(const Project& project);

// Writes the installer for an already loaded project and a checked stub.
// Nothing is left at outputPath unless the whole file was written. Memory
// stays bounded whatever the file sizes (files are streamed). progress, when
// given, hears how far the build has come.
BuildSummary WriteInstaller(const Project& project, const std::vector<unsigned char>& stub,
                            const std::string& outputPath, int threads, ProgressListener* progress = nullptr);

// Loads the project, reads the stub and writes the installer.
BuildSummary BuildInstaller(const BuildOptions& options);

// stub.exe in the folder of the running marlinpack executable.
std::string DefaultStubPath();

} // namespace marlinpack
