// The command-line switches of an unattended run, and the exit codes such a
// run ends with. Portable and self-contained: the stub's boot part reads the
// switches before the rest of the program is unpacked, so this code may call
// nothing outside this file.
//
//   /S            no window and no message box; every question gets its safe answer
//   /LOG=<file>   a plain-text record of the run; the file may be quoted
//   /D=<folder>   the destination folder: the rest of the line, blanks
//                 included, no quotes, so it comes last
#pragma once

// Exit codes of an unattended run, as deployment tools already read them.
enum : unsigned {
    EXIT_DONE = 0,
    EXIT_CANCELLED = 1602,       // stopped before anything was changed
    EXIT_FAILED = 1603,          // failed; what was done is rolled back
    EXIT_DAMAGED = 1620,         // the installer file is damaged
    EXIT_LOG_FAILED = 1622,      // the /LOG file cannot be written
    EXIT_BAD_SWITCH = 1639,      // a switch the program does not know
    EXIT_RESTART_NEEDED = 3010,  // done; a restart completes it
};

struct CommandSwitches {
    bool given;         // the line holds at least one switch; without any the run is as ever
    bool silent;        // /S
    bool bad;           // an unknown switch, or /LOG= or /D= without its text
    char* logFile;      // /LOG=, or null
    char* destination;  // /D=, or null
    char* rest;         // the text after the switches when it is not a switch, or null
};

// Reads the switches of a command line, cutting line in place; the texts of
// switches point into it. The program's own path comes first (quoted, or up
// to the first blank) unless the line starts with a blank. Switches follow,
// separated by blanks, in any case. The first item that does not start with
// '/' ends them and becomes rest, blanks at its end dropped; so does /D=.
void ReadSwitches(char* line, CommandSwitches* switches);

// The switches of this process, read by the program's first code.
extern CommandSwitches commandSwitches;
