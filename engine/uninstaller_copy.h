// The uninstaller copy: the stub part of the running installer with its
// package offset cleared and the uninstall icon in place of its own, written
// to a temporary file at the start of the installation and copied into the
// installation folder as uninstall.exe when it completes.
#pragma once

#include <windows.h>

#include "support/string_list.h"

// Writes the copy from view (the whole installer file, fileSize bytes) to
// path (created anew) and returns its handle, still open: no other process
// can change it until it is in place. INVALID_HANDLE_VALUE when the file
// cannot be created or the package offset does not fit the file.
HANDLE WriteUninstallerCopy(const unsigned char* view, unsigned long long fileSize, const char* path);

// Copies the written copy into target's folder under a temporary name and
// moves it onto target, so the file in place is always a complete copy with
// the folder's own permissions. False leaves an earlier target as it was.
bool PlaceUninstallerCopy(HANDLE copy, const char* target);

// Writes every line of lines into target the same way (complete or not at all).
bool PlaceLogFile(const StringList& lines, const char* target);
