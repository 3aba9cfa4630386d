// The overwrite decision.
#include "engine/overwrite.h"

namespace {

// -1, 0 or 1 as the stored value is below, equal to or above the existing one.
int Compare(unsigned long long stored, unsigned long long existing)
{
    return stored < existing ? -1 : (stored > existing ? 1 : 0);
}

unsigned long long Version(const FileStamp& stamp)
{
    return static_cast<unsigned long long>(stamp.versionHigh) << 32 | stamp.versionLow;
}

// Whether a comparison result (stored against existing) passes the mode's test.
bool Passes(unsigned mode, int order)
{
    switch (mode) {
    case OVERWRITE_IF_NEWER: return order > 0;
    case OVERWRITE_IF_NEWER_OR_SAME: return order >= 0;
    case OVERWRITE_IF_OLDER: return order < 0;
    default: return false;
    }
}

} // namespace

bool ShouldReplaceExisting(unsigned mode, unsigned basis, const FileStamp& stored,
                           const FileStamp& existing)
{
    if (mode == OVERWRITE_ALWAYS) return true;
    if (mode == OVERWRITE_NEVER) return false;
    const bool timePasses = Passes(mode, Compare(stored.writeTime, existing.writeTime));
    const bool versionPasses = Passes(mode, Compare(Version(stored), Version(existing)));
    switch (basis) {
    case COMPARE_TIME: return timePasses;
    case COMPARE_VERSION: return !existing.hasVersion || versionPasses;
    case COMPARE_VERSION_AND_TIME: return existing.hasVersion ? timePasses && versionPasses : timePasses;
    default: return true;
    }
}
