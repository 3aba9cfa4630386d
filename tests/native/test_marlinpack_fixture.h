// Shared pieces of the marlinpack tests: a scratch folder, a fake stub, a
// build from project text, and loading an installer through the core's
// LoadPackage into `setup`.
#pragma once

#include "package_reader.h"
#include "package_writer.h"
#include "project_loader.h"

#include "startup/package.h"
#include "startup/script.h"
#include "startup/setup_state.h"
#include "support/runtime.h"
#include "support/strings.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace marlintest {

using Bytes = std::vector<unsigned char>;

// A folder of its own under /tmp, removed with everything in it.
class ScratchFolder {
public:
    ScratchFolder()
    {
        char pattern[] = "/tmp/marlinpack-test-XXXXXX";
        const char* made = mkdtemp(pattern);
        path_ = made ? made : "";
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

    // Writes a file (creating its folders) and returns its full path.
    std::string Write(const std::string& name, const std::string& content) const
    {
        const std::string full = *this / name;
        std::filesystem::create_directories(std::filesystem::path(full).parent_path());
        std::ofstream(full, std::ios::binary) << content;
        return full;
    }

private:
    std::string path_;
};

inline std::string ReadText(const std::string& path)
{
    const Bytes bytes = marlinpack::ReadWholeFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// Sets a file's last-write time (seconds since 1970) so that builds and
// comparisons do not depend on when the test ran.
inline void SetWriteTime(const std::string& path, long seconds)
{
    struct timeval times[2] = {{seconds, 0}, {seconds, 0}};
    utimes(path.c_str(), times);
}

// A stand-in for the real stub: "MZ", then size - 2 bytes of a fixed pattern.
inline Bytes FakeStub(size_t size)
{
    Bytes stub(size);
    for (size_t i = 0; i < size; i++)
        stub[i] = static_cast<unsigned char>(i * 7 + 3);
    stub[0] = 'M';
    stub[1] = 'Z';
    return stub;
}

// Builds project text (written as project.toml into folder) with a fake stub;
// the installer's bytes are returned.
inline Bytes BuildProject(const ScratchFolder& folder, const std::string& projectText,
                          const std::vector<std::string>& searchFolders = {}, int threads = 2,
                          const std::string& outputName = "setup.exe")
{
    const Bytes stub = FakeStub(300);
    const std::string stubPath = folder / "stub.bin";
    std::ofstream(stubPath, std::ios::binary).write(reinterpret_cast<const char*>(stub.data()),
                                                    static_cast<std::streamsize>(stub.size()));
    marlinpack::BuildOptions options;
    options.projectPath = folder.Write("project.toml", projectText);
    options.outputPath = folder / outputName;
    options.stubPath = stubPath;
    options.searchFolders = searchFolders;
    options.threads = threads;
    marlinpack::BuildInstaller(options);
    return marlinpack::ReadWholeFile(options.outputPath);
}

// The fake folder table the tests resolve folder names with: "<ProgramFiles>"
// becomes "C:\ProgramFiles" and so on.
inline std::string FakeFolderPath(int index)
{
    const std::string name = kFolderNames[index];
    return "C:\\" + name.substr(1, name.size() - 2);
}

// What the core's ExpandFolders makes of text with the fake folder table.
inline std::string ExpandFakeFolders(std::string text)
{
    for (int i = 0; i < kFolderCount; i++) {
        const std::string name = kFolderNames[i];
        for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at))
            text.replace(at, name.size(), FakeFolderPath(i)), at += FakeFolderPath(i).size();
    }
    return text;
}

// An installer held in memory, read through the core's PackageSource.
struct MemoryFile {
    const Bytes* bytes;
    unsigned position;

    static bool GetSize(void* context, unsigned long long* size)
    {
        *size = static_cast<unsigned>(static_cast<MemoryFile*>(context)->bytes->size());
        return true;
    }
    static bool Seek(void* context, unsigned long long offset)
    {
        MemoryFile* file = static_cast<MemoryFile*>(context);
        if (offset > file->bytes->size())
            return false;
        file->position = offset;
        return true;
    }
    static bool Read(void* context, void* buffer, unsigned count, unsigned* bytesRead)
    {
        MemoryFile* file = static_cast<MemoryFile*>(context);
        const size_t left = file->bytes->size() - file->position;
        const unsigned got = count < left ? count : static_cast<unsigned>(left);
        memcpy(buffer, file->bytes->data() + file->position, got);
        file->position += got;
        *bytesRead = got;
        return true;
    }
};

// What the fake registry answers and which language the fake user speaks.
struct FakeHost {
    static std::string& previousFolder()
    {
        static std::string value;
        return value;
    }
    static std::string& previousLine()
    {
        static std::string value; // "root|key|value" that finds previousFolder
        return value;
    }
    static unsigned& userLanguage()
    {
        static unsigned value = 9;
        return value;
    }
    static char* ReadRegistryText(const char* root, const char* key, const char* value)
    {
        if (previousFolder().empty() || std::string(root) + "|" + key + "|" + value != previousLine())
            return nullptr;
        char* copy = static_cast<char*>(malloc(previousFolder().size() + 1));
        memcpy(copy, previousFolder().c_str(), previousFolder().size() + 1);
        return copy;
    }
    static unsigned UserLanguageId() { return userLanguage(); }
};

// `setup` filled from an installer by LoadPackage; released at the end of the scope.
class LoadedSetup {
public:
    explicit LoadedSetup(const Bytes& installer)
    {
        ReleaseSetupState();
        InitSetupState();
        for (int i = 0; i < kFolderCount; i++)
            setup.folderPaths.Add(FakeFolderPath(i).c_str());
        scriptHost.readRegistryText = FakeHost::ReadRegistryText;
        scriptHost.userLanguageId = FakeHost::UserLanguageId;
        MemoryFile file{&installer, 0};
        const PackageSource source{&file, MemoryFile::GetSize, MemoryFile::Seek, MemoryFile::Read};
        result = installer.size() >= kDosHeaderSize ? LoadPackage(source, installer.data()) : PACKAGE_DAMAGED;
    }
    ~LoadedSetup()
    {
        ReleaseSetupState();
        scriptHost = ScriptHost{};
    }
    LoadedSetup(const LoadedSetup&) = delete;
    LoadedSetup& operator=(const LoadedSetup&) = delete;

    PackageResult result;
};

inline std::vector<std::string> Items(const StringList& list)
{
    std::vector<std::string> items;
    for (int i = 0; i < list.Count(); i++)
        items.push_back(list.Get(i) ? list.Get(i) : "(null)");
    return items;
}

inline std::string TextOr(const char* text, const char* fallback = "(null)")
{
    return text ? text : fallback;
}

} // namespace marlintest
