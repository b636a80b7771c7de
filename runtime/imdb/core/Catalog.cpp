// The system catalog tables and the table definition operations.
#include "platform/platform.h"

#include "runtime/imdb/core/Catalog.h"

#include "runtime/imdb/core/Access.h"
#include "runtime/imdb/core/Cell.h"
#include "runtime/imdb/core/Connection.h"
#include "runtime/imdb/core/Dictionary.h"
#include "runtime/imdb/core/LocalPool.h"
#include "runtime/imdb/core/SharedMemory.h"
#include "runtime/imdb/core/ErrorText.h"
#include "runtime/imdb/core/RowSet.h"

#include <cstring>
#include <string>

namespace Imdb {
namespace {

constexpr const char16_t* kTableInfo = u"QSYS_TABLE_INFO";
constexpr const char16_t* kColumnInfo = u"QSYS_COLUMN_INFO";

enum { kTid, kTname, kCcount, kXml, kTshared, kTprocess };
enum { kRefTid, kCid, kCname, kCtype, kCsize, kCindex, kCshared, kCprocess };

char16_t Upper(char16_t c) {
    if (c >= u'a' && c <= u'z') return char16_t(c - 32);
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return char16_t(c - 32);
    return c;
}

// The upper-case copy of a name of at most 64 units; empty when too long.
std::u16string UpperName(const char16_t* name, int32_t length) {
    std::u16string out;
    if (!name) return out;
    for (int32_t i = 0; length > 0 ? i < length : name[i] != 0; ++i) {
        if (name[i] == 0) break;
        out.push_back(Upper(name[i]));
    }
    if (out.size() > kImdbNameUnits - 1) out.clear();
    return out;
}

int64_t ProcessId() { return int64_t(GetCurrentProcessId()); }

struct ColumnDef {
    const char16_t* name;
    int32_t type;
};

Table* MakeCatalogTable(const char16_t* name, std::initializer_list<ColumnDef> columns) {
    int32_t error = 0;
    Table* t = SharedCreateTable(name, &error);
    if (!t) return nullptr;
    for (std::size_t i = 0; name[i] && i < kImdbNameUnits - 1; ++i) t->name[i] = name[i];
    t->flags |= kTableSql;
    for (const ColumnDef& c : columns) AddColumn(t, c.name, c.type, c.type == kTypeVarChar ? 0x80000000u : 0);
    return t;
}

int64_t IntAt(Table* t, void* row, uint32_t c) { return IsColumnNull(row, c) ? 0 : *RowSlot(t, row, c); }

// Rows of a catalog table for which pick is true, walked from the last one
// towards the first, deleted.
template <class Pick>
void DeleteRowsFromEnd(CImdbConnection* connection, Table* catalog, Pick pick) {
    if (!catalog) return;
    for (void* row = LastRow(catalog); row;) {
        void* previous = PrevRow(catalog, row);
        if (pick(row)) DeleteRow(connection, catalog, row);
        row = previous;
    }
}

bool Locked(const Table* t) { return t->readers != 0 || t->writer != 0; }

}  // namespace

int32_t CatalogTypeCode(int32_t t) {
    switch (t) {
    case kTypeBoolean:
    case kTypeBool:
    case kTypeYesNo: return 1;
    case kTypeCounter: return 2;
    case kTypeInt:
    case kTypeInteger:
    case kTypeLong:
    case kTypeShort:
    case kTypeSmallInt: return 3;
    case kTypeDouble:
    case kTypeFloat:
    case kTypeSingle:
    case kTypeReal:
    case kTypeCurrency: return 4;
    case kTypeChar:
    case kTypeCharacter:
    case kTypeVarChar:
    case kTypeText: return 5;
    case kTypeDate: return 6;
    case kTypeTime: return 7;
    case kTypeDateTime: return 8;
    case kTypeBlob:
    case kTypeLongBinary: return 9;
    case kTypeGuid: return 10;
    default: return 0;
    }
}

int32_t AddColumn(Table* table, const char16_t* name, int32_t declaredType, uint32_t declaredLength) {
    uint32_t c = table->columnCount;
    if (c >= kImdbMaxColumns || !name || !*name) return 0;
    size_t n = std::char_traits<char16_t>::length(name);
    if (n > kImdbNameUnits - 1) return 0;
    std::memcpy(table->columnNames[c], name, n * sizeof(char16_t));
    table->columnNames[c][n] = 0;
    table->declaredType[c] = declaredType;
    table->declaredLength[c] = declaredLength;
    table->kinds[c] = declaredType == kTypeCounter ? kKindCounter : StorageKindOfType(declaredType);
    if (table->kinds[c] < 0) table->kinds[c] = kKindNone;
    table->columnCount = c + 1;
    LayoutColumns(table);
    return 1;
}

// Compares as the upper-case copies of UpperName would, without making
// them: this runs for every column name of every statement.
int32_t FindColumn(const Table* table, const char16_t* name, int32_t length) {
    if (!name) return -1;
    int32_t n = 0;
    while ((length > 0 ? n < length : name[n] != 0) && name[n] != 0) ++n;
    if (n == 0 || n > kImdbNameUnits - 1) return -1;
    for (uint32_t c = 0; c < table->columnCount && c < uint32_t(kImdbMaxColumns); ++c) {
        const char16_t* have = table->columnNames[c];
        int32_t i = 0;
        while (i < n && have[i] != 0 && Upper(have[i]) == Upper(name[i])) ++i;
        if (i == n && have[n] == 0) return int32_t(c);
    }
    return -1;
}

int64_t TableId(const Table* table) {
    int64_t v = 0;
    for (const char16_t* p = table->identity; *p; ++p) {
        char16_t c = *p;
        int d = c >= u'0' && c <= u'9' ? c - u'0' : c >= u'A' && c <= u'F' ? c - u'A' + 10 : 0;
        v = v * 16 + d;
    }
    return v;
}

void CreateSystemCatalog(CImdbConnection*) {
    if (SharedFindTableRecord(kTableInfo)) return;
    MakeCatalogTable(kTableInfo, {{u"TID", kTypeInt},
                                  {u"TNAME", kTypeVarChar},
                                  {u"CCOUNT", kTypeInt},
                                  {u"XML", kTypeBool},
                                  {u"TSHARED", kTypeBool},
                                  {u"PROCESSID", kTypeInt}});
    MakeCatalogTable(kColumnInfo, {{u"REFTID", kTypeInt},
                                   {u"CID", kTypeInt},
                                   {u"CNAME", kTypeVarChar},
                                   {u"CTYPE", kTypeInt},
                                   {u"CSIZE", kTypeInt},
                                   {u"CINDEX", kTypeInt},
                                   {u"CSHARED", kTypeBool},
                                   {u"PROCESSID", kTypeInt}});
}

void CreateViewCatalog(CImdbConnection*) {
    if (SharedFindTableRecord(u"QSYS_VIEW_INFO")) return;
    MakeCatalogTable(u"QSYS_VIEW_INFO", {{u"VID", kTypeInt},
                                         {u"VNAME", kTypeVarChar},
                                         {u"VQUERY", kTypeVarChar},
                                         {u"VSHARED", kTypeBool},
                                         {u"VPROCESSID", kTypeInt}});
    MakeCatalogTable(u"QSYS_FILTER_INFO", {{u"VREFID", kTypeInt},
                                           {u"FNAME", kTypeVarChar},
                                           {u"FDESCRIPTOR", kTypeInt},
                                           {u"FFILTER", kTypeVarChar},
                                           {u"FSORT", kTypeVarChar},
                                           {u"FCOLUMN", kTypeVarChar}});
    MakeCatalogTable(u"QSYS_NOTIFY_INFO", {{u"VREFID", kTypeInt}, {u"VHANDLE", kTypeInt}});
    MakeCatalogTable(u"QSYS_TABLEREF_INFO", {{u"VREFID", kTypeInt}, {u"VTABLE", kTypeInt}});
    MakeCatalogTable(u"QSYS_UPDATE_INFO", {{u"UTABLE", kTypeInt}, {u"UTUPLE", kTypeInt}});
}

int32_t AddTableToSystemCatalog(CImdbConnection* connection, Table* table) {
    Table* tables = SharedFindTableRecord(kTableInfo);
    Table* columns = SharedFindTableRecord(kColumnInfo);
    auto fail = [&] {
        if (connection) connection->m_lastError = 91;
        return 0;
    };
    if (!tables || !columns) return fail();
    int64_t tid = TableId(table);
    int64_t count = table->columnCount;
    int64_t pid = table->shared ? 0 : ProcessId();
    uintptr_t isXml = (table->flags & kTableXml) ? 1 : 0, isShared = table->shared ? 1 : 0;
    int32_t nameLength = int32_t(std::char_traits<char16_t>::length(table->name));
    ColumnValue row[6] = {{&tid, 8, 0},
                          {table->name, nameLength, 0},
                          {&count, 8, 0},
                          {reinterpret_cast<const void*>(isXml), 1, 0},
                          {reinterpret_cast<const void*>(isShared), 1, 0},
                          {&pid, 8, 0}};
    int32_t error = 0;
    if (!BuildRow(connection, tables, row, &error)) return fail();
    for (uint32_t c = 0; c < table->columnCount; ++c) {
        int64_t cid = tid + 4508 + 130 * int64_t(c);
        int64_t type = CatalogTypeCode(table->declaredType[c]);
        int64_t size = table->declaredLength[c];
        int64_t index = 0;
        bool multi = TestBit(table->multiMap, c), unique = TestBit(table->uniqueMap, c);
        for (int s = 0; s < kImdbColumnSets; ++s) {
            multi |= c < 64 && ((table->multiSets[s] >> c) & 1);
            unique |= c < 64 && ((table->uniqueSets[s] >> c) & 1);
        }
        index = multi ? 2 : unique ? 1 : 0;
        int32_t len = int32_t(std::char_traits<char16_t>::length(table->columnNames[c]));
        ColumnValue col[8] = {{&tid, 8, 0},
                              {&cid, 8, 0},
                              {table->columnNames[c], len, 0},
                              {&type, 8, 0},
                              {&size, 8, 0},
                              {&index, 8, 0},
                              {reinterpret_cast<const void*>(isShared), 1, 0},
                              {&pid, 8, 0}};
        if (len == 0) col[2] = {nullptr, 1, 1};
        if (!BuildRow(connection, columns, col, &error)) return fail();
    }
    return 1;
}

void RemoveTableFromSystemCatalog(CImdbConnection* connection, Table* table) {
    Table* tables = SharedFindTableRecord(kTableInfo);
    Table* columns = SharedFindTableRecord(kColumnInfo);
    int64_t tid = TableId(table);
    int64_t pid = table->shared ? 0 : ProcessId();
    if (tables) {
        for (void* row = LastRow(tables); row; row = PrevRow(tables, row)) {
            if (IntAt(tables, row, kTid) == tid && IntAt(tables, row, kTprocess) == pid) {
                DeleteRow(connection, tables, row);
                break;
            }
        }
    }
    if (columns) {
        void* row = LastRow(columns);
        while (row && !(IntAt(columns, row, kRefTid) == tid && IntAt(columns, row, kCprocess) == pid))
            row = PrevRow(columns, row);
        while (row && IntAt(columns, row, kRefTid) == tid && IntAt(columns, row, kCprocess) == pid) {
            void* previous = PrevRow(columns, row);
            DeleteRow(connection, columns, row);
            row = previous;
        }
    }
}

void RemoveLocalCatalogEntries(CImdbConnection* connection) {
    int64_t pid = ProcessId();
    Table* tables = SharedFindTableRecord(kTableInfo);
    Table* columns = SharedFindTableRecord(kColumnInfo);
    DeleteRowsFromEnd(connection, tables,
                      [&](void* r) { return !RowBoolean(r, kTshared) && IntAt(tables, r, kTprocess) == pid; });
    DeleteRowsFromEnd(connection, columns,
                      [&](void* r) { return !RowBoolean(r, kCshared) && IntAt(columns, r, kCprocess) == pid; });
}

void RemoveSharedCatalogEntries(CImdbConnection* connection) {
    Table* tables = SharedFindTableRecord(kTableInfo);
    Table* columns = SharedFindTableRecord(kColumnInfo);
    DeleteRowsFromEnd(connection, tables, [&](void* r) { return RowBoolean(r, kTshared); });
    DeleteRowsFromEnd(connection, columns, [&](void* r) { return RowBoolean(r, kCshared); });
}

Table* FindTable(CImdbConnection*, const char16_t* name, int32_t length) {
    std::u16string upper = UpperName(name, length);
    if (upper.empty()) return nullptr;
    if (Table* t = LocalFindTableRecord(upper.c_str())) return t;
    return SharedFindTableRecord(upper.c_str());
}

Table* CreateTable(CImdbConnection* connection, bool shared, const char16_t* name, int32_t length, int32_t* error) {
    std::u16string upper = UpperName(name, length);
    if (upper.empty()) {
        if (error) *error = 108;
        return nullptr;
    }
    if (FindTable(connection, upper.c_str(), 0)) {
        if (error) *error = 108;
        return nullptr;
    }
    int32_t e = 0;
    Table* t = shared ? SharedCreateTable(upper.c_str(), &e) : LocalCreateTable(upper.c_str(), &e);
    if (!t) {
        if (error) *error = e;
        return nullptr;
    }
    // The record keeps the name as written; the dictionary the upper case.
    int32_t n = 0;
    for (; n < kImdbNameUnits - 1 && (length > 0 ? n < length : name[n] != 0) && name[n]; ++n) t->name[n] = name[n];
    t->name[n] = 0;
    return t;
}

int32_t DropTable(CImdbConnection*, Table* table) {
    std::u16string upper = UpperName(table->name, 0);
    if (LocalFindTableRecord(upper.c_str()) == table)
        LocalDropTableStorage(upper.c_str());
    else
        SharedDropTableStorage(upper.c_str());
    return 1;
}

int32_t ExecDropTable(CImdbConnection* connection, const char16_t* name, int32_t length, int32_t* error) {
    std::u16string upper = UpperName(name, length);
    Table* t = upper.empty() ? nullptr : FindTable(connection, upper.c_str(), 0);
    if (!t) {
        if (error) *error = 127;
        return 0;
    }
    if (Locked(t)) {
        if (error) *error = 95;
        return 0;
    }
    if (connection) {
        int out = 0;
        for (int i = 0; i < kImdbLockedTables && connection->m_lockedTables[i]; ++i)
            if (connection->m_lockedTables[i] != t) connection->m_lockedTables[out++] = connection->m_lockedTables[i];
        for (int i = out; i < kImdbLockedTables; ++i) connection->m_lockedTables[i] = nullptr;
    }
    RemoveTableFromSystemCatalog(connection, t);
    if (LocalDropTableStorage(upper.c_str()) || SharedDropTableStorage(upper.c_str())) return 1;
    if (error) *error = 127;
    return 0;
}

int32_t RenameTable(CImdbConnection* connection, const char16_t* oldName, int32_t oldLength, const char16_t* newName,
                    int32_t newLength, int32_t* error) {
    Table* t = FindTable(connection, oldName, oldLength);
    if (!t) {
        if (error) *error = 127;
        return 0;
    }
    std::u16string upperNew = UpperName(newName, newLength);
    if (upperNew.empty() || FindTable(connection, upperNew.c_str(), 0)) {
        if (error) *error = 108;
        return 0;
    }
    RemoveTableFromSystemCatalog(connection, t);
    std::u16string upperOld = UpperName(t->name, 0);
    int32_t r;
    if (t->shared) {
        SharedDictRemove(ProcessSharedMemory(), upperOld.c_str());
        r = SharedDictInsert(ProcessSharedMemory(), upperNew.c_str(), t);
    } else {
        LocalDictRemove(ProcessLocalPool(), upperOld.c_str());
        r = LocalDictInsert(ProcessLocalPool(), upperNew.c_str(), reinterpret_cast<uintptr_t>(t));
    }
    int32_t n = 0;
    for (; n < kImdbNameUnits - 1 && (newLength > 0 ? n < newLength : newName[n] != 0) && newName[n]; ++n)
        t->name[n] = newName[n];
    t->name[n] = 0;
    AddTableToSystemCatalog(connection, t);
    if (r != 0) {
        // Without memory for the new entry the table would be lost to every
        // lookup; report it rather than claim the rename.
        if (error) *error = t->shared ? kErrOutOfSharedMemory : kErrOutOfLocalMemory;
        return 0;
    }
    return 1;
}

namespace {

int32_t DropAll(CImdbConnection* connection, bool shared, int32_t* error) {
    Table* tables = SharedFindTableRecord(kTableInfo);
    int64_t pid = ProcessId();
    if (tables) {
        for (void* row = LastRow(tables); row;) {
            void* previous = PrevRow(tables, row);
            bool mine =
                shared ? RowBoolean(row, kTshared) : !RowBoolean(row, kTshared) && IntAt(tables, row, kTprocess) == pid;
            if (mine) {
                std::u16string name(static_cast<const char16_t*>(RowData(tables, row, kTname)),
                                    RowDataLength(tables, row, kTname));
                std::u16string upper = UpperName(name.c_str(), 0);
                Table* t = shared ? SharedFindTableRecord(upper.c_str()) : LocalFindTableRecord(upper.c_str());
                if (t && Locked(t)) {
                    if (error) *error = 95;
                    return 0;
                }
                // The catalog row goes first: previous stays valid since only
                // rows of this table are deleted.
                if (t) {
                    RemoveTableFromSystemCatalog(connection, t);
                    if (shared)
                        SharedDropTableStorage(upper.c_str());
                    else
                        LocalDropTableStorage(upper.c_str());
                } else {
                    DeleteRow(connection, tables, row);
                }
            }
            row = previous;
        }
    }
    if (shared)
        RemoveSharedCatalogEntries(connection);
    else
        RemoveLocalCatalogEntries(connection);
    return 1;
}

}  // namespace

int32_t DropAllSharedTables(CImdbConnection* connection, int32_t* error) { return DropAll(connection, true, error); }
int32_t DropAllLocalTables(CImdbConnection* connection, int32_t* error) { return DropAll(connection, false, error); }

}  // namespace Imdb
