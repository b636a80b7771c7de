// The access layer over the two storage forms.
#include "platform/platform.h"

#include "runtime/imdb/core/Access.h"

#include "runtime/imdb/core/Connection.h"
#include "runtime/imdb/core/LocalPool.h"
#include "runtime/imdb/core/SharedHeap.h"
#include "runtime/imdb/core/SharedMemory.h"

#include <cstring>

namespace Imdb {
namespace {

bool Pending(const CImdbConnection* c) { return c && c->m_pendingTransaction; }

}  // namespace

void* FirstRow(CImdbConnection*, Table* table) { return FirstRow(table); }

void* LastRow(Table* table) { return table->shared ? SharedLastRow(table) : LocalLastRow(table); }

void* PrevRow(Table* table, void* row) { return table->shared ? SharedPrevRow(table, row) : LocalPrevRow(table, row); }

void* BuildRow(CImdbConnection* connection, Table* table, const ColumnValue* values, int32_t* error) {
    return BuildRow(table, Pending(connection), values, error);
}

int32_t UpdateRow(CImdbConnection* connection, Table* table, void** row, const ColumnValue* values, int32_t* error) {
    void* updated = UpdateRow(*row, table, Pending(connection), values, error);
    if (!updated) return 0;
    *row = updated;
    return 1;
}

void DeleteRow(CImdbConnection* connection, Table* table, void* row) { DeleteRow(table, row, Pending(connection)); }

void** FindIndexRows(CImdbConnection*, Table* table, uint32_t column, const ImdbCell* key, uint32_t* count) {
    *count = 0;
    if (column >= table->columnCount) return nullptr;
    if (TestBit(table->uniqueMap, column)) {
        void* row = FindUnique(table, column, key);
        if (!row) return nullptr;
        auto** rows = static_cast<void**>(LocalAlloc(ProcessLocalPool(), sizeof(void*)));
        if (!rows) return nullptr;
        rows[0] = row;
        *count = 1;
        return rows;
    }
    uint32_t n = 0;
    void** found = FindMulti(table, column, key, &n);
    if (!found || !table->shared) {
        *count = found ? n : 0;
        return found;
    }
    // The shared array lives in the shared memory; callers get a local copy.
    auto** rows = static_cast<void**>(LocalAlloc(ProcessLocalPool(), size_t(n) * sizeof(void*)));
    if (rows) {
        std::memcpy(rows, found, size_t(n) * sizeof(void*));
        *count = n;
    }
    FreeRowArray(table, found);
    return rows;
}

void LinkRowAfter(CImdbConnection*, Table* table, void* after, void* row) {
    if (table->shared) {
        SharedMemory& shm = ProcessSharedMemory();
        auto* node = reinterpret_cast<ImdbSharedListNode*>(static_cast<char*>(row) - sizeof(ImdbSharedListNode));
        void* afterNode = after ? static_cast<char*>(after) - sizeof(ImdbSharedListNode) : nullptr;
        SharedListInsert(shm, &table->rows, node, afterNode);
    } else {
        ImdbList& list = LocalHead(table)->lists[0];
        auto* node = reinterpret_cast<ImdbListNode*>(static_cast<char*>(row) - sizeof(ImdbListNode));
        auto* afterNode =
            after ? reinterpret_cast<ImdbListNode*>(static_cast<char*>(after) - sizeof(ImdbListNode)) : nullptr;
        ListInsert(list, node, afterNode);
    }
}

int32_t AppendRow(CImdbConnection* connection, Table* table, void* row) {
    int32_t r = table->shared ? SharedIndexRow(row, table) : LocalIndexRow(row, table);
    if (r != 0) return r;
    LinkRowAfter(connection, table, LastRowOfFirstList(table), row);
    return 0;
}

uint32_t InternToken(CImdbConnection*, Table* table, const char16_t* name) { return InternToken(table, name, false); }

void ReindexTable(CImdbConnection*, Table* table) {
    // The entries are made anew: entering a row whose entries are there
    // already would find its own unique keys taken and undo them.
    if (table->shared)
        SharedDropIndexes(table);
    else
        LocalDropIndexes(table);
    bool xml = table->flags & kTableXml;
    for (void* row = FirstRow(table); row; row = NextRow(table, row)) {
        // The token rows of an XML table (LEVEL 0) have no entries; every
        // row of an SQL table has, whatever its first value.
        if (xml) {
            int64_t first;
            std::memcpy(&first, static_cast<char*>(row) + sizeof(ImdbRowHeader), 8);
            if (first == 0) continue;
        }
        if (table->shared)
            SharedIndexRow(row, table);
        else
            LocalIndexRow(row, table);
    }
}

}  // namespace Imdb
