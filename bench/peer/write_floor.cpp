// The floor of any Windows program that writes these files under Wine: copies
// a folder tree with nothing but the system's plain file calls (find, create,
// read and write in 256 KiB pieces, close), and prints the seconds it took.
// Run by bench/peer/run.py in each round's fresh prefix, beside the
// installers, so that the installers can be set against what Wine itself
// costs per file and per byte.
//   write_floor SOURCE TARGET
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr DWORD kPiece = 256 * 1024;

bool CopyTree(const std::string& source, const std::string& target, std::vector<char>& buffer)
{
    CreateDirectoryA(target.c_str(), nullptr);
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA((source + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    bool ok = true;
    do {
        const std::string name = found.cFileName;
        if (name == "." || name == "..") continue;
        const std::string from = source + "\\" + name;
        const std::string to = target + "\\" + name;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            ok = CopyTree(from, to, buffer) && ok;
            continue;
        }
        const HANDLE in = CreateFileA(from.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        const HANDLE out = CreateFileA(to.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD read = 0;
        DWORD written = 0;
        ok = in != INVALID_HANDLE_VALUE && out != INVALID_HANDLE_VALUE && ok;
        while (ok && ReadFile(in, buffer.data(), kPiece, &read, nullptr) && read)
            ok = WriteFile(out, buffer.data(), read, &written, nullptr) && written == read;
        if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
        if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: write_floor SOURCE TARGET\n");
        return 2;
    }
    std::vector<char> buffer(kPiece);
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    const bool ok = CopyTree(argv[1], argv[2], buffer);
    QueryPerformanceCounter(&end);
    std::printf("%.3f\n", static_cast<double>(end.QuadPart - start.QuadPart) / frequency.QuadPart);
    return ok ? 0 : 1;
}
