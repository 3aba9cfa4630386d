// The seal of uninstall.log (see log_seal.h).
#include "engine/log_seal.h"

#include "support/registry.h"
#include "support/runtime.h"
#include "support/strings.h"

const char kUninstallKeyPrefix[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

namespace {

// The value under the uninstall registration that holds the seal (REG_BINARY).
const char kLogSealValue[] = "LogDigest";

} // namespace

// Clears hash before anything can fail; when this returns false nothing is held, and DigestBytes
// and SealLog return at once without calling FinishDigest.
bool StartDigest(Digest* digest)
{
    digest->hash = 0;
    // No key container: only hashing is asked of the provider.
    if (!CryptAcquireContextA(&digest->provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT))
        return false;
    if (CryptCreateHash(digest->provider, CALG_SHA_256, 0, 0, &digest->hash)) return true;
    // The hash could not be made, so the provider is released here; the caller gets false and has
    // nothing to release.
    CryptReleaseContext(digest->provider, 0);
    return false;
}

void AddToDigest(Digest* digest, const void* bytes, unsigned length)
{
    // A failed step leaves the hash unusable, which FinishDigest reports.
    if (digest->hash && !CryptHashData(digest->hash, static_cast<const BYTE*>(bytes), length, 0)) {
        CryptDestroyHash(digest->hash);
        digest->hash = 0;
    }
}

bool FinishDigest(Digest* digest, unsigned char* out)
{
    // Goes in as the buffer's capacity and comes back as the bytes written; any size other than 32
    // counts as failure.
    DWORD size = kDigestSize;
    const bool done = digest->hash && CryptGetHashParam(digest->hash, HP_HASHVAL, out, &size, 0) &&
                      size == kDigestSize;
    if (digest->hash) CryptDestroyHash(digest->hash);
    // Released whether or not the value was read, so one Digest serves one computation only.
    CryptReleaseContext(digest->provider, 0);
    return done;
}

bool DigestBytes(const void* bytes, unsigned length, unsigned char* out)
{
    Digest digest;
    if (!StartDigest(&digest)) return false;
    AddToDigest(&digest, bytes, length);
    return FinishDigest(&digest, out);
}

bool SealLog(HKEY root, const char* productName, const StringList& lines)
{
    Digest digest;
    unsigned char seal[kDigestSize];
    if (!StartDigest(&digest)) return false;
    for (int i = 0; i < lines.Count(); ++i) {
        const char* const line = lines.Get(i);
        // Lines go in back to back without their terminating zeros, so the seal is the digest of
        // their concatenation: "a" then "bc" seals the same as "ab" then "c".
        AddToDigest(&digest, line, static_cast<unsigned>(TextLength(line)));
    }
    char* const key = Concat(kUninstallKeyPrefix, productName);
    // FinishDigest comes first in the chain, so the provider is released even when the key text
    // could not be built.
    const bool sealed = FinishDigest(&digest, seal) && key &&
                        WriteRegistryValue(root, key, kLogSealValue, REG_BINARY, seal, kDigestSize) == 0;
    FreeMemory(key);
    return sealed;
}

bool MatchesLogSeal(const char* productName, const unsigned char* digest)
{
    char* const key = Concat(kUninstallKeyPrefix, productName);
    if (!key) return false;
    HKEY opened;
    LONG result = RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_QUERY_VALUE, &opened);
    // Only a missing machine-wide key falls back to the user's hive; any other failure, such as
    // refused access, ends in false.
    if (result == ERROR_FILE_NOT_FOUND)
        result = RegOpenKeyExA(HKEY_CURRENT_USER, key, 0, KEY_QUERY_VALUE, &opened);
    FreeMemory(key);
    if (result != ERROR_SUCCESS) return false;
    unsigned char seal[kDigestSize];
    DWORD size = kDigestSize;
    // A value of any other size is no seal of ours (a longer one fails to read).
    bool same = RegQueryValueExA(opened, kLogSealValue, nullptr, nullptr, seal, &size) == ERROR_SUCCESS &&
                size == kDigestSize;
    RegCloseKey(opened);
    for (int i = 0; same && i < kDigestSize; ++i) same = seal[i] == digest[i];
    return same;
}
