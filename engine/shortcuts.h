// The shortcuts of the setup script: which of them the user's choices on the
// Start Menu page let through. Portable; the shortcut phase itself is in
// engine/install_phases.h.
#pragma once

// The Start Menu page's three choices.
struct ShortcutChoices {
    bool group;        // shortcuts naming %SHORTCUTSGROUP%
    bool desktop;      // shortcuts naming <Desktop> or <CommonDesktop>
    bool quickLaunch;  // shortcuts naming <QuickLaunch>
};

// Whether a shortcut entry, tested as written (before any expansion), is
// made: every kind of place it names must be chosen.
bool IsShortcutChosen(const char* entry, const ShortcutChoices& choices);
