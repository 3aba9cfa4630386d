// The wizard's navigation and the destination check (see wizard_frame.h).
#include "ui/wizard_frame.h"

#include "support/paths.h"
#include "support/runtime.h"
#include "support/strings.h"

namespace {

constexpr unsigned long kAccessDenied = 5;
constexpr unsigned long kAddFile = 2;         // FILE_ADD_FILE
constexpr unsigned long kAddSubdirectory = 4; // FILE_ADD_SUBDIRECTORY

} // namespace

// Steps at least once, so page itself is never returned, and stops at PAGE_UNINSTALLER before
// setup.pages is read. With pages 1 and 2 hidden, NextShownPage(0) tries 1 and 2, then returns 3.
int NextShownPage(int page)
{
    do ++page;
    while (page < PAGE_UNINSTALLER && !setup.pages[page].shown);
    return page;
}

int PreviousShownPage(int page)
{
    // The bound is tested before setup.pages is read, so index -1 is never touched.
    do --page;
    while (page >= 0 && !setup.pages[page].shown);
    return page;
}

// Subtracting the run's offset gives both dialog sets the same kinds.
int PageKind(int page) { return setup.pages[page].dialogId - setup.dialogSetOffset; }

const signed char kPageButtonTexts[kPageCount][4] = {
    {0, 1, 2, -1},    {0, 1, 2, -1},    {0, 5, 6, -1},    {0, 1, 2, -1},   {-1, -1, -1, -1},
    {-1, -1, -1, -1}, {0, 1, 2, 7},     {-1, -1, -1, -1}, {0, 1, 2, -1},   {0, 3, 2, -1},
    {-1, -1, 2, -1},  {-1, -1, 8, -1},  {-1, -1, 8, -1},
};

char* FolderWithLeaf(const char* chosen, const char* leaf)
{
    const int length = TextLength(chosen);
    const int leafLength = TextLength(leaf);
    // Requiring chosen to be longer than leaf keeps the comparison inside chosen: chosen
    // "D:\Tools\App" with leaf "App" is returned as a copy, while "D:\" becomes "D:\App".
    if (length > leafLength && CompareTextNoCase(chosen + length - leafLength, leaf ? leaf : "") == 0)
        return DuplicateText(chosen);
    return Concat(chosen, length && chosen[length - 1] == '\\' ? "" : "\\", leaf);
}

int JudgeDestination(const char* typed, unsigned installedSize, const DestinationHost& host,
                     char** folder)
{
    *folder = nullptr;
    if (!IsValidPath(typed)) return DestinationRefusal(GROUP_MESSAGES, 2);
    const unsigned long lookup = host.nearestExistingFolder(typed, folder);
    if (!*folder) return DestinationRefusal(GROUP_ERRORS, lookup == kAccessDenied ? 34 : 31);

    // A network path's root reads as "\:", which has no free space.
    const char root[3] = {(*folder)[0], ':', 0};
    // freeBytes gives 0 on failure, so an unreadable drive refuses any installation of nonzero
    // size.
    if (host.freeBytes(root) < installedSize) return DestinationRefusal(GROUP_ERRORS, 39);

    // The typed folder itself exists: files go into it; else folders are
    // created in the deepest existing one.
    const unsigned long right = CompareText(*folder, typed) == 0 ? kAddFile : kAddSubdirectory;
    bool granted = false;
    // A check that could not be made passes, like a granted right.
    if (host.checkAccess(*folder, right, &granted) != 0 || granted) return 0;
    return DestinationRefusal(GROUP_ERRORS, right == kAddFile ? 32 : 33);
}
