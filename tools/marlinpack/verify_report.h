// The report of `marlinpack verify`: what the unattended installation added
// or changed, what the unattended removal left, whether the installer
// passes, and the report as text and as JSON.
#pragma once

#include "prefix_snapshot.h"

#include <ostream>
#include <string>
#include <vector>

namespace marlinpack {

// A run of setup.exe /S or uninstall.exe /S.
struct RunOutcome {
    bool ran = false;
    bool timedOut = false;
    unsigned exitCode = 0;
    std::string commandLine;
};

struct Association {
    std::string extension, documentClass, description, command;
};

struct Registration {
    std::string key;
    std::string displayName, uninstallString;
};

struct VerifyReport {
    std::string installer;
    RunOutcome install;
    SnapshotDiff installed;               // the prefix before and after the installation
    std::vector<Association> associations;
    std::vector<Registration> registrations;
    std::vector<std::string> sharedFiles; // the shared files the installation counts (uninstall.log)
    RunOutcome removal;
    SnapshotDiff left;                    // the prefix before the installation and after the removal
                                          // (after the installation when there was no removal)
    std::vector<std::string> keptShared;  // what of left is a shared file kept, or a folder holding only those
    std::vector<std::string> problems;    // why the installer does not pass; empty when it does
    bool restartSimulated = false;

    bool Passed() const { return problems.empty(); }
};

// The associations and registrations among the keys an installation added.
void FindAssociations(const SnapshotDiff& installed, const PrefixSnapshot& after, VerifyReport* report);

// The exit code of a run: the last "Exit code: N" line of its /LOG record,
// else the known exit code whose low 8 bits the Unix status shows, else the
// status itself.
unsigned ExitCodeOf(const std::string& record, int status);

// Judges the outcome: fills keptShared and problems from the runs and from
// left, where the shared files (and folders holding nothing else) are no
// problem.
void Judge(VerifyReport* report);

void WriteTextReport(const VerifyReport& report, std::ostream& out);
void WriteJsonReport(const VerifyReport& report, std::ostream& out);

// text as a JSON string, quotes included; bytes above 0x7F are taken as Windows-1252.
std::string JsonString(const std::string& text);

} // namespace marlinpack
