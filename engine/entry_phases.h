// One entry of each phase after the file step: a shortcut, a registry value,
// an INI entry, a file association. The install thread shows the phase's
// text and passes the worker gate before each entry; each function expands
// and splits its entry, applies it, records it in installLog and asks the
// user about errors. A false result means the user chose to stop (the
// installation is then rolled back); true means go on with the next entry.
// Win32; they run on the install thread (fieldList is theirs meanwhile).
#pragma once

#include <windows.h>

#include "engine/install_engine.h"

// Shortcut entry: link, target, arguments, working folder (empty: the
// install path), icon file, icon index, show command (empty: 1), hot key.
// Passed over when the Start Menu page's choices leave it out. The link's
// folder is created first; a failed link is asked about (error 27).
bool RunShortcutEntry(const InstallWindows& windows, const char* entry);

// Registry entry: root number (0 to 6), key, value name, type, data. A root
// outside the table or an empty key is refused like a key that cannot be
// created (error 24); so are failures of the key chain, and failures to
// store the value get error 25. A type that cannot be converted is passed over.
bool RunRegistryEntry(const InstallWindows& windows, const char* entry);

// INI entry: file (a bare name is in the Windows folder), section, key
// (empty: the whole section is removed), value (empty: the key is removed).
// A file that does not exist yet gets its folder created and a "b" entry.
bool RunIniEntry(const InstallWindows& windows, const char* entry);

// Association entry: extension, class, content type, description, info tip,
// open command, icon file, icon index. An empty extension or class is
// refused like a registry key (error 24); a failed write is asked about
// (error 30) without counting as an installation error.
bool RunAssociationEntry(const InstallWindows& windows, const char* entry);

// Creates root\key and every missing key above it (key without a leading or
// trailing backslash, not empty; root an index of kRootKeys). Every key it
// creates is recorded ("e", journal too); with recordExisting the whole key
// is recorded even when it existed, in the journal only when it is new.
// Returns the error of creating the whole key; on success *opened is open
// with access for the caller to close.
LONG CreateKeyChain(int root, const char* key, REGSAM access, HKEY* opened, bool recordExisting = true);

// Records what puts the value name of key (open for querying, at path under
// the root whose table index is rootField) back as it is now, before the
// installation writes it: a "c" line that deletes it when it is missing, or
// one that carries its old type and data (log and journal). False when the
// old value cannot be read, so it could not be put back.
bool RecordPreviousValue(HKEY key, const char* rootField, const char* path, const char* name);

// The association writer: every value under HKEY_CLASSES_ROOT. An extension
// or class key that did not exist is recorded ("e" with its subkeys) once a
// write has made it.
// One that existed is never recorded: the keys a write creates in it are
// ("e", removed when empty), and before each value is written, what puts it
// back (a "c" line that deletes it, or one with its old type and data).
// Neither a rollback nor the uninstaller then deletes a key that was there
// or changes what was in it. False at the first value that cannot be
// written or whose old value cannot be read. fields holds the eight fields
// of an association entry.
bool WriteAssociation(const char* const* fields);

// Whether the product's uninstall key (key: the Uninstall key's path joined
// with productName) may be written. An empty productName would make it the
// Uninstall key itself, which the uninstaller deletes with its subkeys, that
// is every product's entry: it is refused with question 24 (whose answer
// changes nothing, as the registration comes last) and gives false.
bool AcceptUninstallKey(const InstallWindows& windows, const char* key);

// The registry questions 24 and 25: clears installSucceeded and asks with
// Yes and No; true on Yes. third may be null (question 24 has two "%s").
bool AskRegistryError(const InstallWindows& windows, int errorIndex, const char* first,
                      const char* second, const char* third);
