// Fuzz target: the uninstaller's reading of a log file of any bytes (header,
// settings, every entry from the last to the first, registry roots, leftover
// protection) and of its command line. Every entry must come with all its
// fields, none holding a line feed or an undecoded comma, and the walk must
// visit each line once.
#include "fuzz_common.h"

#include "support/runtime.h"
#include "uninstall/log_reader.h"

#include <string>

namespace {

struct Walk {
    StringList folders;
    int entries;
    int expected;
};

bool Before(void* context, int done, int count)
{
    Walk* const walk = static_cast<Walk*>(context);
    if (done != walk->entries || count != walk->expected) __builtin_trap();
    return true;
}

void Undo(void* context, const LogEntry& entry)
{
    Walk* const walk = static_cast<Walk*>(context);
    ++walk->entries;
    for (const char* field : entry.fields) {
        if (!field) __builtin_trap();
        for (const char* c = field; *c; ++c)
            if (*c == '\n' || *c == '\x1F') __builtin_trap();
    }
    const int root = RegistryEntryRoot(entry);
    if (root < -1 || root > 6) __builtin_trap();
    IsProtectedFolder(entry.fields[0], &walk->folders);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The file as the uninstaller holds it: its bytes and a terminator.
    std::string text(reinterpret_cast<const char*>(data), size);
    FreeMemory(FindLogArgument(text.c_str()));

    LogHeader header;
    if (!ReadLogHeader(&text[0], &header)) return 0;
    LogAppearance appearance;
    ReadLogAppearance(header.settings, &appearance);
    if (appearance.dialogSetOffset != 0 && appearance.dialogSetOffset != 20) __builtin_trap();

    Walk walk = {};
    walk.folders.Create(4);
    walk.folders.Add("C:\\Windows");
    walk.folders.Add("C:\\Documents and Settings\\All Users\\Desktop");
    for (const char* c = header.body; *c; ++c)
        if (*c == '\n') ++walk.expected;
    const UndoHost host = {&walk, Before, Undo};
    const UndoResult result = UndoLog(header.body, host);
    if ((result == UNDO_EMPTY) != (walk.expected == 0) || walk.entries != walk.expected) __builtin_trap();
    walk.folders.Destroy();
    return 0;
}
