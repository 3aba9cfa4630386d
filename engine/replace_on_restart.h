// Moving files into place: now, and at the next restart for files in use.
#pragma once

// Schedules the move of source onto target (replacing it) for the next
// restart. True when the system accepted it. This is the system's own
// boot-time move only: on systems without it, false with the last error
// ERROR_CALL_NOT_IMPLEMENTED.
bool ScheduleReplaceOnRestart(const char* source, const char* target);

// Puts source in the place of target now, replacing target even when it is
// read-only, hidden or system. Both must lie on one volume. False leaves
// target as it was and source where it was.
bool ReplaceFileNow(const char* source, const char* target);
