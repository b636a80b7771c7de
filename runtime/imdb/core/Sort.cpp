// One quicksort for every key kind: the middle entry as pivot, the smaller
// part sorted by recursion, insertion sort at 13 entries or fewer.
#include "platform/platform.h"

#include "runtime/imdb/core/Sort.h"

#include <cstring>

namespace Imdb {
namespace {

// An equal key ends the shift, so entries with equal keys keep their order within this range.
template <class Before>
void Insertion(ImdbSortEntry* e, int32_t first, int32_t last, Before before) {
    for (int32_t k = first + 1; k <= last; ++k) {
        ImdbSortEntry taken = e[k];
        int32_t j = k - 1;
        while (j >= first && before(taken.key, e[j].key)) {
            e[j + 1] = e[j];
            --j;
        }
        e[j + 1] = taken;
    }
}

// Returns the pivot's final index, with no key before it that belongs after the pivot and none
// behind it that belongs before. Both scans stop at equal keys, so a range full of duplicates
// still splits near its middle.
template <class Before>
int32_t Partition(ImdbSortEntry* e, int32_t first, int32_t last, Before before) {
    int32_t m = first + ((last - first) >> 1);
    ImdbSortEntry pivot = e[m];
    // The first entry moves into the middle, which frees the front slot. After the scans the entry
    // at j fills it and the pivot takes index j.
    e[m] = e[first];
    int32_t i = first + 1, j = last;
    for (;;) {
        while (i < j && before(e[i].key, pivot.key)) ++i;
        while (j >= i && before(pivot.key, e[j].key)) --j;
        if (i >= j) break;
        ImdbSortEntry t = e[i];
        e[i] = e[j];
        e[j] = t;
        ++i;
        --j;
    }
    e[first] = e[j];
    e[j] = pivot;
    return j;
}

template <class Before>
void Sort(ImdbSortEntry* e, int32_t first, int32_t last, Before before) {
    while (first < last) {
        // Indexes 0 to 12 are 13 entries and go to insertion; 0 to 13 are still partitioned.
        if (last - first <= 12) {
            Insertion(e, first, last, before);
            return;
        }
        int32_t p = Partition(e, first, last, before);
        // Recursing into the smaller part and looping on the larger keeps the stack depth
        // logarithmic, even for bad pivots.
        if (p - first > last - p) {
            Sort(e, p + 1, last, before);
            last = p - 1;
        } else {
            Sort(e, first, p - 1, before);
            first = p + 1;
        }
    }
}

double AsDouble(int64_t k) {
    double d;
    std::memcpy(&d, &k, 8);
    return d;
}

const char16_t* AsText(int64_t k) {
    auto* p = reinterpret_cast<const char16_t*>(static_cast<intptr_t>(k));
    // A null text pointer sorts as an empty text.
    return p ? p : u"";
}

int CompareTexts(int64_t a, int64_t b) {
    const char16_t *x = AsText(a), *y = AsText(b);
    for (;; ++x, ++y) {
        // The order is by 16-bit unit, without locale. The closing zero counts as the smallest
        // unit, so "ab" comes before "abc".
        if (*x != *y) return *x < *y ? -1 : 1;
        if (!*x) return 0;
    }
}

}  // namespace

void SortInt64Asc(ImdbSortEntry* e, int32_t f, int32_t l) {
    Sort(e, f, l, [](int64_t a, int64_t b) { return a < b; });
}
void SortInt64Desc(ImdbSortEntry* e, int32_t f, int32_t l) {
    Sort(e, f, l, [](int64_t a, int64_t b) { return a > b; });
}
void SortUInt64Asc(ImdbSortEntry* e, int32_t f, int32_t l) {
    // Compared as unsigned, a stored -1 is the greatest key.
    Sort(e, f, l, [](int64_t a, int64_t b) { return uint64_t(a) < uint64_t(b); });
}
void SortUInt64Desc(ImdbSortEntry* e, int32_t f, int32_t l) {
    Sort(e, f, l, [](int64_t a, int64_t b) { return uint64_t(a) > uint64_t(b); });
}
void SortDoubleAsc(ImdbSortEntry* e, int32_t f, int32_t l) {
    Sort(e, f, l, [](int64_t a, int64_t b) { return AsDouble(a) < AsDouble(b); });
}
void SortDoubleDesc(ImdbSortEntry* e, int32_t f, int32_t l) {
    Sort(e, f, l, [](int64_t a, int64_t b) { return AsDouble(a) > AsDouble(b); });
}
void SortTextAsc(ImdbSortEntry* e, int32_t f, int32_t l) {
    Sort(e, f, l, [](int64_t a, int64_t b) { return CompareTexts(a, b) < 0; });
}
void SortTextDesc(ImdbSortEntry* e, int32_t f, int32_t l) {
    Sort(e, f, l, [](int64_t a, int64_t b) { return CompareTexts(a, b) > 0; });
}

}  // namespace Imdb
