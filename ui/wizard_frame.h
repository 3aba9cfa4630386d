// The wizard's navigation and the destination check, without the windows:
// which page follows or precedes which, the button captions of each page,
// and which message refuses a destination folder. Portable.
#pragma once

#include "startup/setup_state.h"

// Pages 0..11 are the installer's; "no further page" is PAGE_UNINSTALLER (12).
// The first shown page after page (-1: the first of all), or 12 when none is.
int NextShownPage(int page);
// The nearest shown page before page, or -1 when none is.
int PreviousShownPage(int page);

// The kind of a page: its template id in the large set (129 language .. 141
// the uninstaller dialog), whichever dialog set the run uses.
int PageKind(int page);

// For each page index, the buttonTexts index of the captions of Back (1010),
// Next (1011), Cancel (1012) and Browse (1013); -1 keeps the caption.
extern const signed char kPageButtonTexts[kPageCount][4];

// What the destination check asks of the system.
struct DestinationHost {
    // Cuts components off path until an existing folder remains: 0 and *out
    // (a new string) or the error of the last lookup, *out null.
    unsigned long (*nearestExistingFolder)(const char* path, char** out);
    // Bytes available to the user on a drive root such as "C:"; 0 on failure.
    unsigned long long (*freeBytes)(const char* root);
    // Whether right is granted on folder: 0 and *granted, or the error that
    // kept the check from being made.
    unsigned long (*checkAccess)(const char* folder, unsigned long right, bool* granted);
};

// The folder a Browse choice gives: chosen as it is when it ends with leaf
// (the last folder of the default path, compared without regard to case),
// else chosen, a backslash unless it ends with one, and leaf. A new string.
char* FolderWithLeaf(const char* chosen, const char* leaf);

// A refusal names its text: the table's group (GROUP_MESSAGES or
// GROUP_ERRORS) times 256 plus the index.
constexpr int DestinationRefusal(int group, int index) { return group * 256 + index; }

// Judges a typed destination folder: 0 when it may be used, else the
// refusal. *folder receives the deepest existing folder (a new string, the
// caller frees it; null when there is none), which the access refusals name.
// A check of the rights that cannot be made does not refuse.
int JudgeDestination(const char* typed, unsigned installedSize, const DestinationHost& host,
                     char** folder);
