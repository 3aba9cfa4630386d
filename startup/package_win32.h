// The package reader over the running executable's file handle.
#pragma once

#include <windows.h>

#include "startup/package.h"

// A PackageSource reading from file (which must stay open while it is used).
PackageSource FilePackageSource(HANDLE* file);

// Reads the 64-byte DOS header; false after "Error reading the module file
// header." has been shown.
bool ReadDosHeader(HANDLE file, unsigned char* header);

// LoadPackage on file; on failure shows the reason (no owner, caption
// "Marlinsetup", stop icon) and returns false.
bool LoadPackageFromFile(HANDLE file, const unsigned char* header);

// The caption of every message shown before the script's own caption is known.
extern const char kStartupCaption[];

// Shows a start-up failure the way every one of them is shown.
void ShowStartupError(const char* text);
