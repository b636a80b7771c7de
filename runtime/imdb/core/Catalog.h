// The system catalog and the table definitions: the QSYS_ tables that
// describe every table and column, and create, find, drop and rename of
// tables. Tables are named in the local dictionary of the process or in the
// shared one, looked up by the upper-case name, local first.
#pragma once

#include "runtime/imdb/core/Table.h"

#include <cstdint>

class CImdbConnection;

namespace Imdb {

// Catalog type codes (CTYPE) of declared column types.
int32_t CatalogTypeCode(int32_t declaredType);

// Appends a column of a declared type (a keyword token) and lays the row
// out again. 1, or 0 when the table has all its columns or the name is
// empty or too long. A counter column is stored as kind 2.
int32_t AddColumn(Table* table, const char16_t* name, int32_t declaredType, uint32_t declaredLength);

// The column of a name (compared without regard to case), or -1.
int32_t FindColumn(const Table* table, const char16_t* name, int32_t length);

void CreateSystemCatalog(CImdbConnection* connection);
void CreateViewCatalog(CImdbConnection* connection);
// 1, or 0 with error 91 in the connection.
int32_t AddTableToSystemCatalog(CImdbConnection* connection, Table* table);
void RemoveTableFromSystemCatalog(CImdbConnection* connection, Table* table);
void RemoveLocalCatalogEntries(CImdbConnection* connection);
void RemoveSharedCatalogEntries(CImdbConnection* connection);

// Length 0: the whole zero-terminated name.
Table* FindTable(CImdbConnection* connection, const char16_t* name, int32_t length);
Table* CreateTable(CImdbConnection* connection, bool shared, const char16_t* name, int32_t length, int32_t* error);
int32_t DropTable(CImdbConnection* connection, Table* table);
int32_t ExecDropTable(CImdbConnection* connection, const char16_t* name, int32_t length, int32_t* error);
int32_t RenameTable(CImdbConnection* connection, const char16_t* oldName, int32_t oldLength, const char16_t* newName,
                    int32_t newLength, int32_t* error);
int32_t DropAllSharedTables(CImdbConnection* connection, int32_t* error);
int32_t DropAllLocalTables(CImdbConnection* connection, int32_t* error);

// The TID of a table: the number its identity text writes in hexadecimal.
int64_t TableId(const Table* table);

}  // namespace Imdb
