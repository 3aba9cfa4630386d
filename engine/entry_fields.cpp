// Expansion, splitting and the common fields of the script's entries.
#include "engine/entry_fields.h"

#include "startup/script.h"
#include "support/runtime.h"
#include "support/strings.h"

bool SplitEntry(const char* entry, bool withFolders)
{
    char* const folders = withFolders ? ExpandFolders(entry) : nullptr;
    char* const expanded = ExpandVariables(withFolders ? folders : entry);
    FreeMemory(folders);
    if (!expanded) return false;
    SplitFields(expanded, false);
    FreeMemory(expanded);
    return fieldList.Count() == kFieldCount;
}

const char* EntryField(int index)
{
    const char* const field = fieldList.Get(index);
    return field ? field : "";
}

char* WorkingFolderOf(const char* folder)
{
    char* const copy = DuplicateText(folder && folder[0] ? folder : LookupVariable(kInstallPathVariable));
    if (copy && copy[0] && copy[TextLength(copy) - 1] == '\\') copy[TextLength(copy) - 1] = 0;
    return copy;
}

bool HasFolderPart(const char* path)
{
    return FindChar(path, '\\', -1) || FindChar(path, '/', -1) || FindChar(path, ':', -1);
}

bool IsShortcutChosen(const char* entry, const ShortcutChoices& choices)
{
    if (!choices.group && FindText(entry, kShortcutsGroupVariable, -1)) return false;
    if (!choices.desktop &&
        (FindText(entry, "<Desktop>", -1) || FindText(entry, "<CommonDesktop>", -1)))
        return false;
    return choices.quickLaunch || !FindText(entry, "<QuickLaunch>", -1);
}
