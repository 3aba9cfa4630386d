// Files, folders and registry keys as the Win32 test programs (and the
// install benchmark) set them up and look at them: whole files read and
// written, paths in the temporary folder, trees removed, keys looked for.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>
#include <vector>

namespace testfiles {

using Bytes = std::vector<unsigned char>;

// A path the build gives in the host's form ("/work/x") as Wine's drive Z:
// shows it ("Z:\work\x"); the loader takes no forward slashes.
inline std::string HostPath(std::string path)
{
    for (char& c : path)
        if (c == '/') c = '\\';
    return !path.empty() && path[0] == '\\' ? "Z:" + path : path;
}

inline bool Exists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The whole file; empty when it cannot be opened. Shares everything, so a
// file the code under test still has open for writing reads too.
inline Bytes ReadBytes(const std::string& path)
{
    Bytes bytes;
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return bytes;
    bytes.resize(GetFileSize(file, nullptr));
    DWORD done = 0;
    if (!bytes.empty()) ::ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr);
    CloseHandle(file);
    bytes.resize(done);
    return bytes;
}

inline std::string ReadText(const std::string& path)
{
    const Bytes bytes = ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// Replaces the file with size bytes; false unless all of them were written.
inline bool WriteBytes(const std::string& path, const void* data, size_t size)
{
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD done = 0;
    ::WriteFile(file, data, static_cast<DWORD>(size), &done, nullptr);
    CloseHandle(file);
    return done == size;
}

inline bool WriteBytes(const std::string& path, const Bytes& bytes)
{
    return WriteBytes(path, bytes.data(), bytes.size());
}

inline bool WriteText(const std::string& path, const std::string& text)
{
    return WriteBytes(path, text.data(), text.size());
}

// name in the temporary folder.
inline std::string TempPath(const char* name)
{
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    return std::string(folder) + name;
}

// Writes bytes to name in the temporary folder and returns its path; a
// failed write shows when the file is used.
inline std::string WriteTemp(const Bytes& bytes, const char* name)
{
    const std::string path = TempPath(name);
    WriteBytes(path, bytes);
    return path;
}

// Removes a file or a folder with everything in it, whatever its attributes.
inline void RemoveTree(const std::string& path)
{
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        DeleteFileA(path.c_str());
        return;
    }
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA((path + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = found.cFileName;
            if (name != "." && name != "..") RemoveTree(path + "\\" + name);
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    RemoveDirectoryA(path.c_str());
}

// A new empty folder of the given name in the temporary folder.
inline std::string FreshTempFolder(const char* name)
{
    const std::string folder = TempPath(name);
    RemoveTree(folder);
    CreateDirectoryA(folder.c_str(), nullptr);
    return folder;
}

inline bool KeyExists(HKEY root, const std::string& path)
{
    HKEY key;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

} // namespace testfiles
