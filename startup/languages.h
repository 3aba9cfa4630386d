// The English names of the system's languages, for the language page.
#pragma once

// Fills setup.languageNames (which must be created): item id is the name of
// primary language id 1..97 as the system reports it, cut at its first blank
// ("Chinese (Simplified)" becomes "Chinese"). Ids the system does not know
// stay null. Never fails.
void LoadLanguageNames();
