// The sorts of result rows: eight in-place sorts of an array of sort
// entries by key kind and direction, one quicksort with a middle pivot and
// an insertion sort for short ranges.
#pragma once

#include <cstdint>

struct ImdbTuple;

struct ImdbSortEntry {
    int64_t key;  // integer, double bits, or a text pointer (the entry does not own it)
    ImdbTuple* tuple;
    int32_t isNull;
    int32_t run;
};

namespace Imdb {

// Sort entries first..last (inclusive); a range whose last index is not
// above its first is left alone.
void SortInt64Asc(ImdbSortEntry* e, int32_t first, int32_t last);
void SortInt64Desc(ImdbSortEntry* e, int32_t first, int32_t last);
void SortUInt64Asc(ImdbSortEntry* e, int32_t first, int32_t last);
void SortUInt64Desc(ImdbSortEntry* e, int32_t first, int32_t last);
void SortDoubleAsc(ImdbSortEntry* e, int32_t first, int32_t last);
void SortDoubleDesc(ImdbSortEntry* e, int32_t first, int32_t last);
void SortTextAsc(ImdbSortEntry* e, int32_t first, int32_t last);
void SortTextDesc(ImdbSortEntry* e, int32_t first, int32_t last);

}  // namespace Imdb
