// Reading an uninstall log: the uninstaller's command-line argument, the
// header with its appearance settings, the entry lines from the last to the
// first, and the folders that are never offered as leftovers. Portable: the
// log is one NUL-terminated buffer that these functions cut in place.
#pragma once

#include "support/string_list.h"
#include "support/strings.h"

// The log path named by the command line, as a new string (FreeMemory), or
// null when there is none. The argument starts after the second double quote
// when the line has two (the quoted program path), else at the line's start;
// blanks around it are dropped. It names a log only when it is longer than 4
// characters and ends in ".log" in any case.
char* FindLogArgument(const char* commandLine);

struct LogHeader {
    const char* productTitle; // line 2
    const char* productName;  // line 3
    char* settings;           // line 4
    char* body;               // the first character after the fourth line feed
};
// Cuts the four header lines of text in place. False, with text unchanged
// in meaning, when line 1 is not exactly the marker or a line feed is missing.
bool ReadLogHeader(char* text, LogHeader* header);

// The appearance settings of header line 4. The faces point into the line.
struct LogAppearance {
    int dialogSetOffset;      // 0 when field 0 begins with '0', else 20
    unsigned accentColor;     // field 1
    unsigned wizardBackColor; // field 3
    const char* titleFontFace;  // field 5
    const char* dialogFontFace; // field 7
    unsigned pageTextColor;   // field 8
};
void ReadLogAppearance(char* settings, LogAppearance* appearance);

// One entry line, split in place at every comma from its third character;
// fields are decoded (see engine/uninstall_log.h) and missing ones are "".
struct LogEntry {
    char kind; // the line's first character; 0 for an empty line
    const char* fields[kFieldCount];
};
void ReadLogEntry(char* line, LogEntry* entry);

// The root index (0 to 6) of a "c" or "e" entry, or -1 when the entry must
// not be acted on: a root outside the table would name no key, and an empty
// key path would name the root itself.
int RegistryEntryRoot(const LogEntry& entry);

// Undoing the entries from the last line to the first. A line counts when it
// ends with a line feed; text after the last one is not an entry.
struct UndoHost {
    void* context;
    // Before each entry (done entries so far, of count); false stops the walk.
    bool (*beforeEntry)(void* context, int done, int count);
    void (*undoEntry)(void* context, const LogEntry& entry);
};
enum UndoResult { UNDO_EMPTY, UNDO_STOPPED, UNDO_FINISHED };
// Walks body (cut in place). UNDO_EMPTY when it holds no line feed, before
// any call of the host.
UndoResult UndoLog(char* body, const UndoHost& host);

// Whether a folder must never be offered for deletion: an empty path, a
// drive or network share root, one of specialFolders, or a folder holding
// one of them (case-insensitive; trailing backslashes ignored).
bool IsProtectedFolder(const char* path, const StringList* specialFolders);
