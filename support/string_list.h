// StringList: the one collection type of the program, a growable array of
// owned ANSI strings. A zero-filled StringList is "not created" and owns
// nothing, so process-wide lists need no constructor.
#pragma once

// Sort and search options (one 32-bit word).
enum : unsigned {
    SORT_BY_TEXT = 1,            // low byte 1: compare texts
    SORT_BY_LENGTH = 2,          // any other low byte: compare lengths, shorter first
    SORT_CASE_SENSITIVE = 0x100, // lstrcmpA instead of lstrcmpiA (Find honours it too)
    SORT_DESCENDING = 0x200,     // negate the comparison
};

struct StringList {
    char** items;    // null while not created
    int count;
    int capacity;
    int growthStep;

    // Creates the (empty) array; true when it exists. Creating a created list keeps it.
    bool Create(int growth);
    // Frees every string and the array; nothing on a list that is not created.
    void Destroy();
    bool IsCreated() const { return items != nullptr; }

    // Appends a copy of text (null stores a null item). Returns the new index,
    // or -1 when it cannot be stored (the list is then unchanged). A list that
    // is not created stores nothing: Add gives -1, Set gives 0.
    int Add(const char* text);
    // Replaces item index with a copy of text (null stores null), freeing the old
    // string; an index at or past the end grows the list with null items.
    // Returns 1 on success, -1 when the copy cannot be allocated, 0 when the
    // array cannot grow or index is negative (the list is then unchanged).
    // text may point into the item being replaced.
    int Set(int index, const char* text);
    // The item, or null for a null item or an index out of range. The list
    // keeps ownership; do not hold it past the next change of that item.
    const char* Get(int index) const;
    int Count() const { return items ? count : 0; }
    // Removes the item, moving later ones down. True when a non-null string was removed.
    bool Remove(int index);
    // Frees every string; the list stays created with count 0.
    void Clear();
    // Items 0..lastIndex that are non-null, each followed by "\", then tail.
    // Returns a new string (FreeMemory); a negative lastIndex gives a copy of tail.
    char* JoinPath(int lastIndex, const char* tail) const;
    // Sorts by the options (SORT_*); the order of equal items is unspecified.
    // By text a null item sorts below every string; by length it counts as "".
    void Sort(unsigned options);
    // Linear search from start (a negative start counts as 0) for an item equal
    // to text (case-insensitive unless SORT_CASE_SENSITIVE); a null text
    // matches only a null item. Returns its index or -1.
    int Find(const char* text, int start, unsigned options) const;
};
