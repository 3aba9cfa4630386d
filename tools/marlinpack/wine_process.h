// Running Wine for `marlinpack verify`: finding it, making a throw-away
// 32-bit prefix, and running programs in it with a time limit.
#pragma once

#include <string>
#include <vector>

namespace marlinpack {

struct WinePrefix {
    std::string wine;       // the wine program
    std::string wineserver; // the wineserver program
    std::string prefix;     // the WINEPREFIX folder
    std::string outputLog;  // where the programs' own output goes
};

// The full path of program in the folders of searchPath (a PATH value), or
// "" when it is in none of them.
std::string FindOnPath(const std::string& program, const std::string& searchPath);

struct RunResult {
    bool started = false;
    bool timedOut = false;
    int status = -1; // the exit status as Unix reports it: the low 8 bits of a Windows exit code
};

// Runs arguments (the first is the program) with the prefix's environment
// (WINEPREFIX, a 32-bit prefix, Wine's messages off); display says whether
// the DISPLAY of marlinpack's own environment is kept. Gives up after
// timeoutSeconds: then the program and every process of the prefix are ended.
RunResult RunInPrefix(const WinePrefix& wine, const std::vector<std::string>& arguments,
                      unsigned timeoutSeconds, bool display = true);

// Waits until every process of the prefix has ended and the server has
// written the registry to its files; ends them after timeoutSeconds.
bool WaitForPrefix(const WinePrefix& wine, unsigned timeoutSeconds);
// Ends every process of the prefix at once.
void EndPrefix(const WinePrefix& wine);

// Creates the prefix (wineboot without a display), adds what Windows always
// has and a new prefix lacks (the key of the shared-file counts), and
// replaces the links that Wine makes from the user's Desktop, Documents and
// similar folders to the home folder with plain folders, so that nothing
// installed lands outside it.
bool CreatePrefix(const WinePrefix& wine, unsigned timeoutSeconds);

// "Z:\tmp\x\setup.exe" for an absolute host path (Wine's drive Z: is /).
std::string HostPathOnDriveZ(const std::string& absoluteHostPath);

} // namespace marlinpack
