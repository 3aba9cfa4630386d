// Replace-on-restart: moving a file onto its target, or deleting it, at the
// next start of the system. The portable half: which mechanism a target
// needs, the run-once command and the editing of the "wininit.ini" rename
// list. The Win32 half is declared at the end.
#pragma once

constexpr char kRenameSection[] = "[Rename]";
constexpr unsigned kRenameSectionLength = sizeof kRenameSection - 1;

// Whether a file name (no folder) fits the 8.3 form the rename list can
// carry: at most 8 characters before the first dot and at most 3 after it;
// without a dot at most 8. An empty name counts as short.
bool IsShortFileName(const char* name);

// New string: the run-once command that moves source onto target,
// command.com /c move "source" "target". Null when the heap refuses.
char* RunOnceMoveCommand(const char* source, const char* target);

// New string: one rename-list line, CR LF then "target=source" ("NUL" as the
// target when target is null: the source is deleted). Null when the heap refuses.
char* RenameListLine(const char* target, const char* source);

// The bytes the rename-list edit may add to the old contents of a file for
// a line of lineLength bytes.
inline unsigned RenameListRoom(unsigned lineLength) { return lineLength + kRenameSectionLength + 2; }

// Adds line (as RenameListLine makes it) to the [Rename] section of a
// wininit.ini whose old contents are the first size bytes of text; text has
// RenameListRoom(lineLength) writable bytes after them. In an existing
// section the line follows the section's last line, before the blank lines
// and the next section; otherwise the section is appended (after a CR LF
// when the file holds other sections). The search for the section and for
// the next one stops at a NUL byte in the old contents. Returns the new size.
unsigned InsertRenameLine(char* text, unsigned size, const char* line, unsigned lineLength);

// --- Win32 (restart_replace_win32.cpp) ---

// Schedules for the next start of the system: the move of source onto
// target, replacing it, or with a null target the deletion of source. Tries
// the system's delayed move; only where the system has none (the 9x line),
// for a target whose name is not short the run-once value, else the rename
// list. True when a mechanism took it.
bool ScheduleAtRestart(const char* source, const char* target);
// The run-once value (HKLM "Software\Microsoft\Windows\CurrentVersion\RunOnce",
// named source) with the move command. True when it was written.
bool ScheduleByRunOnce(const char* source, const char* target);
// The [Rename] section of "wininit.ini" in the Windows folder, with the short
// forms of both paths (as given when the system has no short form for one).
// True when the file could be opened and mapped.
bool ScheduleByRenameList(const char* source, const char* target);
