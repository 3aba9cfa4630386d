// The seal of uninstall.log: a SHA-256 digest of the log as the installation
// wrote it, kept as a value beside the product's uninstall registration.
// That key lies where only a process with the installation's rights can
// write (HKEY_LOCAL_MACHINE for a machine-wide installation, the user's own
// hive when the installation could write nowhere else), while the log lies
// in the installation folder, which others may be able to write. The
// uninstaller acts only on a log whose digest equals its seal.
#pragma once

#include <windows.h>
#include <wincrypt.h>

#include "support/string_list.h"

constexpr int kDigestSize = 32;
// The uninstall registration of a product: this, followed by its name.
extern const char kUninstallKeyPrefix[];

// A SHA-256 digest built piece by piece through the system's cryptographic
// provider. FinishDigest releases it whatever happens.
struct Digest {
    HCRYPTPROV provider;
    HCRYPTHASH hash;
};
// False when the system offers no SHA-256 (nothing to release then).
bool StartDigest(Digest* digest);
void AddToDigest(Digest* digest, const void* bytes, unsigned length);
// The digest of everything added; false when any step failed.
bool FinishDigest(Digest* digest, unsigned char* out);
// The digest of one block of bytes.
bool DigestBytes(const void* bytes, unsigned length, unsigned char* out);

// Stores the digest of lines (the log's lines in order, as written to the
// file) under root\kUninstallKeyPrefix<productName>. False when it could not
// be computed or stored.
bool SealLog(HKEY root, const char* productName, const StringList& lines);
// Whether digest equals the seal of productName's log. The machine-wide
// registration decides alone when it exists; the user's own is asked only
// when there is none. False when no seal is found.
bool MatchesLogSeal(const char* productName, const unsigned char* digest);
