// The list of leftover folders (see leftover_tree.h).
#include "ui/leftover_tree.h"

#include "support/runtime.h"
#include "support/strings.h"

void PrepareLeftoverFolders(StringList* folders)
{
    // Shorter first: a folder comes before every folder it can hold.
    folders->Sort(SORT_BY_LENGTH);
    for (int i = 0; i < folders->Count(); ++i) {
        char* const inside = Concat(folders->Get(i), "\\");
        if (!inside) continue;
        for (int j = i + 1; j < folders->Count();) {
            if (FindText(folders->Get(j), inside, -1)) folders->Remove(j);
            else ++j;
        }
        FreeMemory(inside);
    }
    folders->Sort(SORT_BY_TEXT);
}
