// Expansion, splitting and the common fields of the script's entries.
#include "engine/entry_fields.h"

#include "startup/script.h"
#include "support/runtime.h"
#include "support/strings.h"

bool SplitEntry(const char* entry, bool withFolders)
{
    // Split as written, then expand each field: a folder the user typed on
    // the destination page may hold commas and must stay within its field.
    SplitFields(entry, false);
    if (fieldList.Count() != kFieldCount) return false;
    for (int k = 0; k < kFieldCount; ++k) {
        const char* const field = fieldList.Get(k);
        if (!field || !field[0]) continue;
        char* const folders = withFolders ? ExpandFolders(field) : nullptr;
        if (withFolders && !folders) return false;
        char* const expanded = ExpandVariables(withFolders ? folders : field);
        FreeMemory(folders);
        if (!expanded) return false;
        const bool stored = fieldList.Set(k, expanded) == 1;
        FreeMemory(expanded);
        if (!stored) return false;
    }
    return true;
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
