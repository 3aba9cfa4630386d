// The leftover-folders tree of the uninstaller dialog (control 1026, check
// boxes): folders the uninstall could not remove and, loaded when a folder
// is first expanded, their contents, which the user may select and delete.
// Items carry their kind as item data: 1 folder, 2 file, 0 the placeholder
// child that gives a folder not yet expanded its expand button.
#pragma once

#include <windows.h>
#include <commctrl.h>

// Builds the root items from run.leftoverFolders, which it reduces to the
// outermost folders and sorts. Called by the uninstall thread at its end;
// works on the tree by messages only. Roots start unchecked.
void FillLeftoverTree(HWND tree);
// Replaces item's placeholder by its subfolders, then its files, each sorted
// and in the item's check state. Files waiting in run.restartDeleteList are
// left out.
void ExpandFolderItem(HWND tree, HTREEITEM item);
// Called before the tree view flips item's box. Checking checks every loaded
// descendant and enables deleteButton; unchecking unchecks the ancestors
// and, when item is collapsed, all its loaded descendants, and disables
// deleteButton when nothing else stays checked.
void ToggleCheck(HWND tree, HTREEITEM item, HWND deleteButton);
// Checks every item of the tree.
void CheckAll(HWND tree);
// Deletes the checked files and folders under parent (null: the whole tree)
// and removes their items, also when a deletion failed. A read-only file is
// deleted only when the user confirms.
void DeleteChecked(HWND tree, HTREEITEM parent);
// Deletes folder with everything in it; failures are ignored. A junction or
// symbolic link is removed itself: what it points to is never touched.
void DeleteTree(const char* folder);
// The tree's notifications to the uninstaller dialog: expansion loads a
// folder's contents, a click on a check box goes to ToggleCheck.
void HandleLeftoverTreeNotify(HWND dialog, const NMHDR* notice);

// Calls visit for every entry of folder except "." and "..".
void ListFolder(const char* folder, void (*visit)(void* context, const WIN32_FIND_DATAA& entry),
                void* context);
