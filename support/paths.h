// Path syntax: the portable half of the path primitives (no file system
// access). Paths are ANSI, backslash-separated; folder paths are kept without
// a trailing backslash and joined with exactly one. New strings are allocated
// by the convention of support/strings.h; the caller frees them.
#pragma once

// Whether a typed destination can be used: a drive path ("C:", "C:\Program")
// or a network path with a server and a share ("\\server\share"); never one
// with '?', '*', '/', '<', '>', '|', a ':' after the drive or a doubled
// backslash. Null and empty paths are invalid.
bool IsValidPath(const char* path);

// New string: name when it contains ':' (already absolute); otherwise folder
// without one trailing separator, then "\" and name without one leading
// backslash, the "\" and name only when that name is not empty.
// Null arguments count as empty; null only when the heap refuses.
char* JoinFolder(const char* folder, const char* name);

// The text after the last backslash (a pointer into path), or path itself
// when it has none. Null gives null.
const char* FileNamePart(const char* path);

// New string: path without its last backslash and what follows. A path
// without backslash gives a copy when it is a bare drive ('C:'), else null.
char* ParentFolder(const char* path);

// Removes one trailing '\' or '/' in place; nothing for null or empty text.
void StripTrailingSlash(char* path);
