// The list of leftover folders before it becomes the roots of the leftover
// tree. Portable.
#pragma once

#include "support/string_list.h"

// Keeps only the outermost folders (a folder inside another listed folder
// goes, since the tree shows it under that one) and sorts them by text,
// case-insensitively.
void PrepareLeftoverFolders(StringList* folders);
