// uninstall.exe and uninstall.log, written when an installation completes:
// each as a new file beside its target under a temporary name, moved onto
// the target once it is complete, so the file in place is never a partial
// one and has the permissions of its folder.
#pragma once

#include "support/string_list.h"

// uninstall.exe: the stub part of the running installer (view holds the
// first fileSize bytes of the file, at least the stub part) with its package
// offset cleared and the uninstall icon in place of the program's. False
// leaves an earlier target as it was; so does a package offset that does not
// fit the bytes given.
bool PlaceUninstallerCopy(const unsigned char* view, unsigned long long fileSize, const char* target);

// uninstall.log: every line of lines, in order.
bool PlaceLogFile(const StringList& lines, const char* target);
