// StringList: a growable array of owned strings over our own heap block.
// Every change that can fail makes its copy and grows the array first, so a
// failure leaves the list exactly as it was.
#include "support/string_list.h"

#include "support/runtime.h"
#include "support/strings.h"

namespace {

// Upper bound on items, so that the size of the pointer block always fits
// the allocator's 32-bit size argument.
constexpr int kMaxItems = static_cast<int>(0x3FFFFFFFu / sizeof(char*));

// Makes room for at least needed items. Capacity grows in whole growth steps,
// and at least by half, so long runs of Add stay cheap.
bool Reserve(StringList& list, int needed)
{
    if (needed <= list.capacity) return true;
    if (needed > kMaxItems) return false;
    int wanted = needed;
    if (list.capacity < kMaxItems - list.capacity / 2 && wanted < list.capacity + list.capacity / 2)
        wanted = list.capacity + list.capacity / 2;
    const int step = list.growthStep > 0 ? list.growthStep : 1;
    const int remainder = wanted % step;
    if (remainder != 0 && wanted <= kMaxItems - (step - remainder)) wanted += step - remainder;

    char** const grown =
        static_cast<char**>(AllocZeroed(static_cast<unsigned>(wanted) * sizeof(char*)));
    if (!grown) return false;
    for (int i = 0; i < list.count; ++i) grown[i] = list.items[i];
    FreeMemory(list.items);
    list.items = grown;
    list.capacity = wanted;
    return true;
}

// Copy that a list may own: null stays null (nothing allocated).
// *failed tells a refused allocation apart from a null text.
char* CopyForList(const char* text, bool* failed)
{
    *failed = false;
    if (!text) return nullptr;
    char* const copy = DuplicateText(text);
    if (!copy) *failed = true;
    return copy;
}

// A null item compares below every string and equal to another null
// (as lstrcmpA does); the option word selects text or length.
int CompareItems(const char* a, const char* b, unsigned options)
{
    int result;
    if ((options & 0xFF) == SORT_BY_TEXT) {
        if (!a || !b)
            result = (a ? 1 : 0) - (b ? 1 : 0);
        else
            result = (options & SORT_CASE_SENSITIVE) ? CompareText(a, b) : CompareTextNoCase(a, b);
    } else {
        result = TextLength(a) - TextLength(b);
    }
    if (options & SORT_DESCENDING) result = result < 0 ? 1 : (result > 0 ? -1 : 0);
    return result;
}

} // namespace

bool StringList::Create(int growth)
{
    if (items) return true;
    const int step = growth > 0 ? growth : 8;
    char** const block = static_cast<char**>(AllocZeroed(static_cast<unsigned>(step) * sizeof(char*)));
    if (!block) return false;
    items = block;
    count = 0;
    capacity = step;
    growthStep = step;
    return true;
}

void StringList::Destroy()
{
    if (!items) return;
    Clear();
    FreeMemory(items);
    items = nullptr;
    count = 0;
    capacity = 0;
    growthStep = 0;
}

int StringList::Add(const char* text)
{
    if (!items) return -1;
    bool failed;
    char* const copy = CopyForList(text, &failed);
    if (failed) return -1;
    if (!Reserve(*this, count + 1)) {
        FreeMemory(copy);
        return -1;
    }
    items[count] = copy;
    return count++;
}

int StringList::Set(int index, const char* text)
{
    if (!items || index < 0 || index >= kMaxItems) return 0;
    // The copy is made before the old string is freed: text may be that string.
    bool failed;
    char* const copy = CopyForList(text, &failed);
    if (failed) return -1;
    if (!Reserve(*this, index + 1)) {
        FreeMemory(copy);
        return 0;
    }
    if (index >= count) {
        for (int i = count; i < index; ++i) items[i] = nullptr;
        count = index + 1;
    } else {
        FreeMemory(items[index]);
    }
    items[index] = copy;
    return 1;
}

const char* StringList::Get(int index) const
{
    if (!items || index < 0 || index >= count) return nullptr;
    return items[index];
}

bool StringList::Remove(int index)
{
    if (!items || index < 0 || index >= count) return false;
    char* const removed = items[index];
    for (int i = index + 1; i < count; ++i) items[i - 1] = items[i];
    --count;
    items[count] = nullptr;
    FreeMemory(removed);
    return removed != nullptr;
}

void StringList::Clear()
{
    if (!items) return;
    for (int i = 0; i < count; ++i) {
        FreeMemory(items[i]);
        items[i] = nullptr;
    }
    count = 0;
}

char* StringList::JoinPath(int lastIndex, const char* tail) const
{
    const int last = lastIndex < Count() ? lastIndex : Count() - 1;
    unsigned size = static_cast<unsigned>(TextLength(tail)) + 1;
    for (int i = 0; i <= last; ++i)
        if (items[i]) size += static_cast<unsigned>(TextLength(items[i])) + 1;

    char* const joined = static_cast<char*>(AllocZeroed(size));
    if (!joined) return nullptr;
    char* out = joined;
    for (int i = 0; i <= last; ++i) {
        if (!items[i]) continue;
        const int length = TextLength(items[i]);
        CopyBytes(out, items[i], length);
        out += length;
        *out++ = '\\';
    }
    CopyBytes(out, tail, TextLength(tail));
    return joined;
}

// Shell sort (Knuth's gaps): in place, no extra memory, quick enough for
// the few thousand items a list holds.
void StringList::Sort(unsigned options)
{
    const int n = Count();
    int gap = 1;
    while (gap < n / 3) gap = gap * 3 + 1;
    for (; gap > 0; gap /= 3) {
        for (int i = gap; i < n; ++i) {
            char* const moving = items[i];
            int j = i;
            while (j >= gap && CompareItems(items[j - gap], moving, options) > 0) {
                items[j] = items[j - gap];
                j -= gap;
            }
            items[j] = moving;
        }
    }
}

int StringList::Find(const char* text, int start, unsigned options) const
{
    const bool caseSensitive = (options & SORT_CASE_SENSITIVE) != 0;
    for (int i = start > 0 ? start : 0; i < Count(); ++i) {
        const char* const item = items[i];
        if (!item || !text) {
            if (item == text) return i;
            continue;
        }
        const int result = caseSensitive ? CompareText(text, item) : CompareTextNoCase(text, item);
        if (result == 0) return i;
    }
    return -1;
}
