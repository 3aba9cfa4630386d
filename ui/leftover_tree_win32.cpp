// The leftover-folders tree (see leftover_tree_win32.h).
#include "ui/leftover_tree_win32.h"

#include <shellapi.h>

#include "resources/resource_ids.h"
#include "startup/run_state.h"
#include "support/folders.h"
#include "support/paths.h"
#include "support/runtime.h"
#include "support/strings.h"
#include "ui/dialog_helpers.h"
#include "ui/leftover_tree.h"

namespace {

// Stored as each item's lParam. ReadItem also returns KIND_PLACEHOLDER when the item cannot be
// read, since it presets that value.
enum : LPARAM { KIND_PLACEHOLDER = 0, KIND_FOLDER = 1, KIND_FILE = 2 };
// State image 1 is the unchecked box and image 2 the checked one.
constexpr UINT kUnchecked = INDEXTOSTATEIMAGEMASK(1);
constexpr UINT kChecked = INDEXTOSTATEIMAGEMASK(2);

// %s is filled with the file's full path.
const char kReadOnlyQuestion[] = "The file %s \nis a read-only file. Delete anyway?";

HTREEITEM Related(HWND tree, HTREEITEM item, WPARAM relation)
{
    // Null when the tree has no such item, which ends the sibling walks below.
    return reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, relation, reinterpret_cast<LPARAM>(item)));
}

// The first child of item; of null, the first root item.
HTREEITEM FirstChild(HWND tree, HTREEITEM item) { return Related(tree, item, item ? TVGN_CHILD : TVGN_ROOT); }

void SetRedraw(HWND tree, BOOL redraw) { SendMessageA(tree, WM_SETREDRAW, redraw, 0); }

UINT ItemState(HWND tree, HTREEITEM item, UINT mask)
{
    return static_cast<UINT>(SendMessageA(tree, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(item), mask));
}

// Any state other than image 2, including no state image at all, counts as unchecked.
bool IsChecked(HWND tree, HTREEITEM item) { return ItemState(tree, item, TVIS_STATEIMAGEMASK) == kChecked; }

void SetCheck(HWND tree, HTREEITEM item, UINT state)
{
    TVITEMA change;
    change.mask = TVIF_STATE;
    change.hItem = item;
    change.state = state;
    // Only the state image bits change; the item's other state bits stay as they are.
    change.stateMask = TVIS_STATEIMAGEMASK;
    SendMessageA(tree, TVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&change));
}

// Fetches the item's kind and, when name is given, its text.
LPARAM ReadItem(HWND tree, HTREEITEM item, char* name)
{
    TVITEMA query;
    query.mask = name ? TVIF_PARAM | TVIF_TEXT : TVIF_PARAM;
    query.hItem = item;
    query.pszText = name;
    query.cchTextMax = name ? MAX_PATH : 0;
    // Preset so that a failed query reads as a placeholder.
    query.lParam = KIND_PLACEHOLDER;
    SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&query));
    return query.lParam;
}

// The item's path: the texts from its root down, joined with "\".
char* ItemPath(HWND tree, HTREEITEM item)
{
    char name[MAX_PATH];
    name[0] = 0;
    ReadItem(tree, item, name);
    // Root items carry a full folder path as their text, so the recursion yields full paths: root
    // "C:\App" with child "data" gives "C:\App\data". Every level's string is allocated and freed
    // along the way.
    const HTREEITEM parent = Related(tree, item, TVGN_PARENT);
    if (!parent) return DuplicateText(name);
    char* const above = ItemPath(tree, parent);
    char* const path = Concat(above, "\\", name);
    FreeMemory(above);
    return path;
}

int ShellIcon(const char* path, UINT flags)
{
    SHFILEINFOA info;
    // Preset so that a failed lookup falls back to icon 0.
    info.iIcon = 0;
    // The index refers to the system's small-icon image list.
    SHGetFileInfoA(path, 0, &info, sizeof info, SHGFI_SYSICONINDEX | SHGFI_SMALLICON | flags);
    return info.iIcon;
}

// A placeholder has no path: no text, image 0.
HTREEITEM InsertItem(HWND tree, HTREEITEM parent, const char* text, const char* path, LPARAM kind,
                     UINT state)
{
    TVINSERTSTRUCTA insert;
    ZeroBytes(&insert, sizeof insert);
    insert.hParent = parent;
    insert.hInsertAfter = TVI_LAST;
    TVITEMA& item = insert.item;
    item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM | TVIF_STATE;
    // The state is passed in by the caller, so new children take their parent's check state.
    item.state = state;
    item.stateMask = TVIS_STATEIMAGEMASK;
    item.pszText = const_cast<char*>(text);
    item.lParam = kind;
    if (path) {
        item.iImage = ShellIcon(path, 0);
        item.iSelectedImage = ShellIcon(path, SHGFI_OPENICON);
    }
    return reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&insert)));
}

// A folder that holds anything gets a placeholder: its expand button.
void InsertFolder(HWND tree, HTREEITEM parent, const char* text, const char* path, UINT state)
{
    const HTREEITEM item = InsertItem(tree, parent, text, path, KIND_FOLDER, state);
    // The placeholder gives the folder an expand button without listing it yet. ExpandFolderItem
    // replaces it on the first expansion.
    if (!IsFolderEmpty(path, true)) InsertItem(tree, item, "", nullptr, KIND_PLACEHOLDER, state);
}

// What a folder's expansion finds: subfolders, then files.
struct FolderContents {
    const char* folder;
    // Index 0 holds subfolder names and index 1 holds file names.
    StringList names[2];
};

void CollectEntry(void* context, const WIN32_FIND_DATAA& entry)
{
    FolderContents& contents = *static_cast<FolderContents*>(context);
    const bool isFolder = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (!isFolder) {
        // A file that waits for its deletion at restart is as good as gone.
        char* const path = JoinFolder(contents.folder, entry.cFileName);
        const bool waiting = run.restartDeleteList.Find(path, 0, 0) >= 0;
        FreeMemory(path);
        if (waiting) return;
    }
    // Folders are never filtered out, even when everything inside them waits for deletion.
    contents.names[isFolder ? 0 : 1].Add(entry.cFileName);
}

void SetSubtree(HWND tree, HTREEITEM first, UINT state)
{
    // Walks first and its siblings, then recurses into each one's children, so the whole subtree
    // is covered.
    for (HTREEITEM item = first; item; item = Related(tree, item, TVGN_NEXT)) {
        SetCheck(tree, item, state);
        SetSubtree(tree, Related(tree, item, TVGN_CHILD), state);
    }
}

bool AnyCheckedBut(HWND tree, HTREEITEM first, HTREEITEM except)
{
    for (HTREEITEM item = first; item; item = Related(tree, item, TVGN_NEXT)) {
        if (item != except && IsChecked(tree, item)) return true;
        // Descendants are searched too, so a checked item anywhere below counts.
        if (AnyCheckedBut(tree, Related(tree, item, TVGN_CHILD), except)) return true;
    }
    return false;
}

void DeleteEntry(void* context, const WIN32_FIND_DATAA& entry)
{
    char* const path = JoinFolder(static_cast<const char*>(context), entry.cFileName);
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        DeleteTree(path);
    } else {
        // The read-only attribute is cleared first, since DeleteFileA fails on read-only files.
        SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(path);
    }
    FreeMemory(path);
}

} // namespace

void ListFolder(const char* folder, void (*visit)(void* context, const WIN32_FIND_DATAA& entry),
                void* context)
{
    char* const pattern = JoinFolder(folder, "*");
    WIN32_FIND_DATAA entry;
    // A failed allocation of the pattern is treated like an empty folder.
    const HANDLE search = pattern ? FindFirstFileA(pattern, &entry) : INVALID_HANDLE_VALUE;
    FreeMemory(pattern);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        const char* const name = entry.cFileName;
        // Only "." and ".." are skipped, so the walk never revisits the folder itself or its
        // parent. Names such as ".x" are still visited.
        const bool dots = name[0] == '.' && (!name[1] || (name[1] == '.' && !name[2]));
        if (!dots) visit(context, entry);
    } while (FindNextFileA(search, &entry));
    FindClose(search);
}

void FillLeftoverTree(HWND tree)
{
    // Sorts and prunes run.leftoverFolders itself, not a copy.
    PrepareLeftoverFolders(&run.leftoverFolders);
    // Redraw is off while inserting, so the tree repaints once at the end.
    SetRedraw(tree, FALSE);
    for (int i = 0; i < run.leftoverFolders.Count(); ++i) {
        const char* const folder = run.leftoverFolders.Get(i);
        // The full path is the root item's text, which is what ItemPath builds on.
        if (folder) InsertFolder(tree, TVI_ROOT, folder, folder, kUnchecked);
    }
    SetRedraw(tree, TRUE);
}

void ExpandFolderItem(HWND tree, HTREEITEM item)
{
    // The folder's current check state is passed on to every item listed under it.
    const UINT state = ItemState(tree, item, TVIS_STATEIMAGEMASK);
    // Removes the placeholder, and any earlier children, before filling the folder.
    while (const HTREEITEM child = Related(tree, item, TVGN_CHILD))
        SendMessageA(tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(child));
    char* const folder = ItemPath(tree, item);
    FolderContents contents = {folder, {}};
    contents.names[0].Create(5);
    contents.names[1].Create(5);
    ListFolder(folder, CollectEntry, &contents);
    for (int list = 0; list < 2; ++list) {
        StringList& names = contents.names[list];
        // Each list is sorted on its own, so subfolders come before files.
        names.Sort(SORT_BY_TEXT);
        for (int i = 0; i < names.Count(); ++i) {
            char* const path = JoinFolder(folder, names.Get(i));
            if (list == 0) InsertFolder(tree, item, names.Get(i), path, state);
            else InsertItem(tree, item, names.Get(i), path, KIND_FILE, state);
            FreeMemory(path);
        }
        names.Destroy();
    }
    FreeMemory(folder);
}

void ToggleCheck(HWND tree, HTREEITEM item, HWND deleteButton)
{
    SetRedraw(tree, FALSE);
    const HTREEITEM first = Related(tree, item, TVGN_CHILD);
    // The clicked item's state is read as it was before this click. This code sets only its
    // children and ancestors, never the item itself.
    if (!IsChecked(tree, item)) {
        SetSubtree(tree, first, kChecked);
        EnableWindow(deleteButton, TRUE);
    } else {
        // A checked folder means deleting all of it, so unchecking anything below it unchecks
        // every folder above.
        for (HTREEITEM above = Related(tree, item, TVGN_PARENT); above; above = Related(tree, above, TVGN_PARENT))
            SetCheck(tree, above, kUnchecked);
        // Nothing hidden in a collapsed folder may stay selected for deletion.
        if (!(ItemState(tree, item, TVIS_EXPANDED) & TVIS_EXPANDED)) SetSubtree(tree, first, kUnchecked);
        // The clicked item is skipped because it is the one being unchecked. The button is
        // disabled only when no other item stays checked.
        if (!AnyCheckedBut(tree, FirstChild(tree, nullptr), item)) EnableWindow(deleteButton, FALSE);
    }
    SetRedraw(tree, TRUE);
}

void CheckAll(HWND tree)
{
    SetRedraw(tree, FALSE);
    SetSubtree(tree, FirstChild(tree, nullptr), kChecked);
    SetRedraw(tree, TRUE);
}

void DeleteChecked(HWND tree, HTREEITEM parent)
{
    HTREEITEM next;
    for (HTREEITEM item = FirstChild(tree, parent); item; item = next) {
        // The next sibling is taken before the item may be deleted from the tree.
        next = Related(tree, item, TVGN_NEXT);
        const LPARAM kind = ReadItem(tree, item, nullptr);
        if (kind == KIND_PLACEHOLDER) continue;
        if (!IsChecked(tree, item)) {
            // An unchecked folder is searched for checked items inside it.
            if (kind == KIND_FOLDER) DeleteChecked(tree, item);
            continue;
        }
        char* const path = ItemPath(tree, item);
        if (kind == KIND_FOLDER) {
            // The folder's children in the tree disappear together with its item at TVM_DELETEITEM
            // below.
            DeleteTree(path);
        } else if (!(GetFileAttributesA(path) & FILE_ATTRIBUTE_READONLY) ||
                   ShowFormattedMessage(nullptr, "Deleting File", kReadOnlyQuestion, path,
                                        MB_YESNO | MB_ICONEXCLAMATION) == IDYES) {
            // Attributes that cannot be read count as read-only above.
            SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
            DeleteFileA(path);
        }
        // The item leaves the tree even when the user answered No or the deletion failed.
        SendMessageA(tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(item));
        FreeMemory(path);
    }
}

void DeleteTree(const char* folder)
{
    // A junction or symbolic link is listed no further: only the link goes.
    if (!(GetFileAttributesA(folder) & FILE_ATTRIBUTE_REPARSE_POINT))
        ListFolder(folder, DeleteEntry, const_cast<char*>(folder));
    // Clears read-only so that RemoveDirectoryA can succeed. It removes only a folder that is
    // empty by now.
    SetFileAttributesA(folder, FILE_ATTRIBUTE_NORMAL);
    RemoveDirectoryA(folder);
}

void HandleLeftoverTreeNotify(HWND dialog, const NMHDR* notice)
{
    const HWND tree = notice->hwndFrom;
    // Only these two: turning the redraw on repaints, and painting itself notifies.
    if (notice->code == TVN_ITEMEXPANDEDA || notice->code == TVN_ITEMEXPANDEDW) {
        // The A and W forms agree on everything read here.
        const TVITEMA& item = reinterpret_cast<const NMTREEVIEWA*>(notice)->itemNew;
        const HTREEITEM child = Related(tree, item.hItem, TVGN_CHILD);
        // Fills the folder only on an expansion whose first child is still the placeholder. Later
        // expansions keep the items already listed.
        if (!(item.state & TVIS_EXPANDED) || !child || ReadItem(tree, child, nullptr) != KIND_PLACEHOLDER) return;
        SetRedraw(tree, FALSE);
        ExpandFolderItem(tree, item.hItem);
        SetRedraw(tree, TRUE);
    } else if (notice->code == static_cast<UINT>(NM_CLICK)) {
        TVHITTESTINFO hit;
        // NM_CLICK carries no position, so the cursor's screen position is mapped into the tree's
        // client coordinates.
        GetCursorPos(&hit.pt);
        MapWindowPoints(nullptr, tree, &hit.pt, 1);
        SendMessageA(tree, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
        // Only a click on an item's check box toggles anything.
        if (hit.flags & TVHT_ONITEMSTATEICON) ToggleCheck(tree, hit.hItem, GetDlgItem(dialog, IDC_DELETE));
    }
}
