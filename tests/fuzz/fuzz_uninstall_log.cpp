// Fuzz target: the uninstall log writer and the reader's split. The input is
// a sequence of NUL-separated texts, recorded as one-field entries with and
// without the special-folder check. Every newly recorded line must read back
// as its text in one field (texts holding the separator byte or a line feed
// aside), the duplicate check must agree with a plain search of the list,
// and nothing is ever recorded twice.
#include "fuzz_common.h"

#include "engine/uninstall_log.h"
#include "support/runtime.h"

#include <string>

namespace {

bool FoldEqual(const UninstallLog& log, const char* a, const char* b)
{
    for (;; ++a, ++b) {
        if (log.caseFold[static_cast<unsigned char>(*a)] != log.caseFold[static_cast<unsigned char>(*b)])
            return false;
        if (!*a) return true;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    StringList folders{};
    folders.Create(4);
    folders.Add("C:\\Windows");
    folders.Add("C:\\Program Files");
    UninstallLog log;
    if (!CreateUninstallLog(&log, &folders)) return 0;
    const std::string input(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    int turn = 0;
    while (start <= input.size()) {
        size_t end = input.find('\0', start);
        if (end == std::string::npos) end = input.size();
        const std::string text = input.substr(start, end - start);
        start = end + 1;
        const char kind = "abgh"[turn & 3];
        const bool check = (turn++ & 4) != 0;
        const int before = log.lines.Count();
        const bool recorded = RecordLogEntry(&log, kind, text.c_str(), false, check);
        if (recorded != (log.lines.Count() == before + 1)) __builtin_trap();
        if (!recorded) continue;
        const char* const line = log.lines.Get(log.lines.Count() - 1);
        // The same line was not there before.
        for (int i = 0; i < before; ++i)
            if (FoldEqual(log, log.lines.Get(i), line)) __builtin_trap();
        if (text.find('\x1F') != std::string::npos || text.find('\n') != std::string::npos) continue;
        const std::string body(line + 2, TextLength(line) - 3);
        SplitLogEntry(body.c_str());
        if (text != fieldList.Get(0) || *fieldList.Get(1)) __builtin_trap();
    }
    DestroyUninstallLog(&log);
    folders.Destroy();
    fieldList.Destroy();
    return 0;
}
