// Reading the comma entries of the setup script's lists: expansion and
// splitting, the working folder of shortcuts and launches, the files they
// name, and the shortcut choices of the Start Menu page. Portable.
#pragma once

// Splits entry at its commas into fieldList (support/strings.h), then
// expands each field (folder names first when withFolders, then the script
// variables), so that a value holding commas stays one field. False when the
// heap refuses; fieldList then holds nothing usable.
bool SplitEntry(const char* entry, bool withFolders);
// Item index of fieldList after a split: never null.
const char* EntryField(int index);

// New string: folder, or the value of %INSTALLPATH% when folder is empty,
// without one trailing backslash. Null only when the heap refuses.
char* WorkingFolderOf(const char* folder);

// Whether path names a folder ('\', '/' or ':' in it), rather than a bare
// file name that a search would look up in several places.
bool HasFolderPart(const char* path);

// The Start Menu page's three choices.
struct ShortcutChoices {
    bool group;        // shortcuts naming %SHORTCUTSGROUP%
    bool desktop;      // shortcuts naming <Desktop> or <CommonDesktop>
    bool quickLaunch;  // shortcuts naming <QuickLaunch>
};
// Whether a shortcut entry, tested as written (before any expansion), is
// made: every kind of place it names must be chosen.
bool IsShortcutChosen(const char* entry, const ShortcutChoices& choices);
