// The unattended removal (uninstall.exe /S). The installed uninstaller
// hands over to its temporary copy as usual, but waits for the copy and
// ends with its exit code, so that whoever started the removal sees the real
// result only once every change is undone. The waiting program's own file
// cannot be deleted while it runs: the copy leaves it, and the folders that
// hold nothing else, to its self-deletion batch, which removes them as soon
// as the waiting program has ended.
#pragma once

#include "support/string_list.h"

struct UnattendedRemoval {
    char* firstStage;    // the waiting uninstaller's file; null outside an unattended removal
    StringList deferred; // that file, then the folders holding only what is deferred
};
extern UnattendedRemoval removal;

// Second stage: undoes the log on this thread without a window; the first
// stage is taken to be uninstall.exe beside the log.
void RunUnattendedRemoval(const char* logPath);

// Whether the removal of path (a file, or with folder a folder) waits for
// the first stage to end; it is then added to the deferred items.
bool DeferRemoval(const char* path, bool folder);
// The batch lines that remove the deferred items once the first stage has
// ended: a new string, empty when nothing is deferred; null when the heap refuses.
char* DeferredRemovalLines();
