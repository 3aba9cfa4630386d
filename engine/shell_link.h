// Writing a shortcut (.lnk) through the shell's link object. Kept apart from
// the rest of the engine because the shell's interface headers cannot be
// included beside the string list (both define SORT_DESCENDING).
#pragma once

struct ShellLinkFields {
    const char* link;       // the .lnk file to write (converted to UTF-16 for the save only)
    const char* target;
    const char* arguments;
    const char* folder;     // working folder
    const char* icon;       // empty: no icon location is set
    int iconIndex;
    int showCommand;        // SW_ value; 0: not set
    unsigned hotkey;        // as IShellLinkA takes it; low 16 bits 0: not set
};

// Creates (or overwrites) the link inside its own OLE session on the calling
// thread. True when the link object saved it.
bool CreateShellLink(const ShellLinkFields& fields);
