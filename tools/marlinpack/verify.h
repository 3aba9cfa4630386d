// `marlinpack verify SETUP.exe`: installs an installer unattended in a
// throw-away 32-bit Wine prefix, reports everything the installation added
// or changed, removes it unattended, and compares the prefix with its state
// before the installation.
#pragma once

#include <ostream>
#include <string>

namespace marlinpack {

struct VerifyOptions {
    std::string installer;
    bool keep = false;           // keep the prefix (and the /LOG records) afterwards
    std::string jsonPath;        // also write the report as JSON here; "-": standard output
    unsigned timeoutSeconds = 300;
    std::string searchPath;      // where wine and wineserver are looked for; empty: $PATH
};

// The report goes to out, progress and trouble to progress. Returns 0 when
// the installation succeeded and the removal left nothing behind and changed
// nothing that existed before, 1 when not, 2 when the check could not be made
// (no Wine, no prefix).
int VerifyInstaller(const VerifyOptions& options, std::ostream& out, std::ostream& progress);

} // namespace marlinpack
