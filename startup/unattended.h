// Unattended runs (/S) and the /LOG record: the one place where questions
// are asked, so that a run without a person answers each with its safe
// default, and where every question, answer and change is written down.
#pragma once

#include <windows.h>

#include "startup/switches.h"

struct UnattendedRun {
    HANDLE logFile;     // the /LOG file, open for appending, or null
    char* logPath;      // its full path, or null
    unsigned exitCode;  // what a silent run ends with (a wizard always ends with 0)
    bool errorShown;    // an error message came up during the run
};
extern UnattendedRun unattended;

inline bool IsSilent() { return commandSwitches.silent; }

// Opens the file of /LOG= for appending (emptied first unless append) and
// keeps its full path. True when there is none or it is open.
bool OpenRecord(bool append);
// Appends one line to the /LOG file: the texts given (null ones are
// skipped), with line breaks inside them turned into blanks.
void Record(const char* a, const char* b = nullptr, const char* c = nullptr,
            const char* d = nullptr);
// Records that the command line holds something the program does not know
// and sets the exit code for it.
void RefuseSwitches();
// A change of the installation (install) or its undoing, as a line: the
// verb, what kind of thing the log entry letter names, and its fields (a
// registry value's root, key and name only).
void RecordChange(const char* verb, char kind, const char* const* fields, int count);

// MessageBoxA with the same arguments; a silent run shows nothing and takes
// the safe answer: OK for a notice, No for a yes/no question, Cancel for
// the rest (stop). The question and the answer are recorded either way.
int AskUser(HWND owner, const char* text, const char* caption, UINT style);
// Records a question asked elsewhere and the name of its answer.
void RecordAnswer(const char* question, const char* answer);
