// Reading a shortcut back through the shell link object, for the tests of
// shortcut creation. Kept apart from the engine's headers: the shell's
// interface headers cannot be included beside the string list.
#pragma once

#include <string>

struct ShellLinkContents {
    bool loaded = false;
    std::string target;
    std::string arguments;
    std::string folder;
    std::string icon;
    int iconIndex = -1;
    int showCommand = -1;   // as the file's header stores it
    unsigned hotkey = 0;
};

// The fields of the .lnk file at path; loaded is false when it cannot be read.
ShellLinkContents ReadShellLink(const std::string& path);
