// The row and table access layer: row operations for a table of either
// kind, handed to the local or shared storage by the table's shared flag,
// with the connection's pending-transaction marker.
#pragma once

#include "runtime/imdb/core/Cell.h"
#include "runtime/imdb/core/Table.h"

#include <cstdint>

class CImdbConnection;

namespace Imdb {

void* FirstRow(CImdbConnection* connection, Table* table);
void* LastRow(Table* table);
void* PrevRow(Table* table, void* row);

void* BuildRow(CImdbConnection* connection, Table* table, const ColumnValue* values, int32_t* error);
// 1, or 0 with the error; *row becomes the row's new pointer when the row
// had to be rebuilt.
int32_t UpdateRow(CImdbConnection* connection, Table* table, void** row, const ColumnValue* values, int32_t* error);
void DeleteRow(CImdbConnection* connection, Table* table, void* row);

// The rows whose column equals the key, looked up in the column's unique or
// multi-value index, as an array of the local pool (free it with LocalFree)
// that stays valid whatever happens in the shared memory; null with count 0
// when there is none.
void** FindIndexRows(CImdbConnection* connection, Table* table, uint32_t column, const ImdbCell* key, uint32_t* count);

void LinkRowAfter(CImdbConnection* connection, Table* table, void* after, void* row);
int32_t AppendRow(CImdbConnection* connection, Table* table, void* row);

// The token number of a name in an XML table (0 for an empty name).
uint32_t InternToken(CImdbConnection* connection, Table* table, const char16_t* name);

// Makes the table's index entries anew from its rows (for an XML table,
// the rows whose LEVEL is not 0), after an index was added or the entries
// were dropped.
void ReindexTable(CImdbConnection* connection, Table* table);

}  // namespace Imdb
