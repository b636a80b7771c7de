// IImdbCatalog: what the SQL analysers need of the engine's catalog (find a
// table and its columns, make, index, drop and rename tables, the
// connection's transaction state and decimal separator). The core implements
// it over its table descriptions; the compiler never links the core's
// storage, so tests can analyse statements against a catalog of their own.
#pragma once

#include <array>
#include <cstdint>

struct ImdbCell;

// One column written in a CREATE TABLE statement.
struct ImdbColumnDefinition {
    const char16_t* name = nullptr;  // inside the statement copy, not terminated
    int32_t nameLength = 0;
    int32_t columnType = 0;  // the type keyword's kind
    int32_t category = 0;  // 1 integer, 2 counter, 3 binary, 4 text, 5 floating, 6 boolean
    uint32_t textSize = 0;  // text columns: characters, 0x80000000 unlimited
    int32_t valueOffset = 0;  // 0 for boolean columns (their value lives in the row's bit map)
    bool mandatory = false;
    int32_t index = 0;  // 0 none, 1 unique, 2 multi-value
};

// Columns of one composite index, as a bit map over the column numbers.
using ImdbColumnSet = std::array<uint64_t, 4>;

inline constexpr int kImdbTableColumns = 256;
inline constexpr int kImdbCompositeSlots = 6;

// A table as CREATE TABLE describes it, handed to the catalog in one piece.
struct ImdbTableDefinition {
    const char16_t* name = nullptr;
    int32_t nameLength = 0;
    bool shared = false;
    int32_t columnCount = 0;
    ImdbColumnDefinition columns[kImdbTableColumns];
    int32_t uniqueGroups = 0;
    ImdbColumnSet unique[kImdbCompositeSlots] = {};
    int32_t multiGroups = 0;
    ImdbColumnSet multi[kImdbCompositeSlots] = {};
};

class IImdbCatalog {
public:
    virtual ~IImdbCatalog() = default;

    // The table of that name (case ignored; local tables before shared
    // ones), or null. The pointer stays valid for the statement.
    virtual void* FindTable(const char16_t* name, int32_t length) = 0;
    // Column number (from 0, case ignored) or -1.
    virtual int32_t FindColumn(void* table, const char16_t* name, int32_t length) = 0;
    virtual int32_t ColumnCount(void* table) = 0;
    // The column's type token (a type keyword's kind).
    virtual int32_t ColumnType(void* table, int32_t column) = 0;

    // What the code builder reads of a column. Index kinds: 1 none, 2 own
    // unique index, 3 own multi-value index, 4 leads a composite unique
    // index, 5 leads a composite multi-value index.
    virtual int32_t ColumnIndexKind(void* table, int32_t column) { return 1; }
    virtual bool ColumnMandatory(void* table, int32_t column) { return false; }
    // Declared characters of a CHAR column; 0x80000000 for unlimited.
    virtual uint32_t ColumnLength(void* table, int32_t column) { return 0x80000000u; }
    // 1 month-day-year, 2 year-month-day, 3 day-month-year.
    virtual int32_t DateOrder() { return 1; }
    // Records a prepared argument "?" in the connection's list; 0, or 42
    // when the list is full.
    virtual int32_t AddPreparedArgument(ImdbCell* argument) { return 0; }

    virtual bool TransactionOpen() = 0;
    // '.' or ',' as the database detected it when opened.
    virtual char16_t DecimalSeparator() = 0;

    // Each returns 0 or the engine's error code.
    // Makes the table, enters it into the system catalog (kind flag 2 for
    // "made by CREATE TABLE"); 108 when the name is taken.
    virtual int32_t CreateTable(const ImdbTableDefinition& definition) = 0;
    // Gives one column its own index (unique or multi-value).
    virtual int32_t SetColumnIndex(void* table, int32_t column, bool unique) = 0;
    // Adds one composite index over the columns, in the next free slot of
    // its kind; 166 when all six are taken.
    virtual int32_t AddCompositeIndex(void* table, const ImdbColumnSet& columns, bool unique) = 0;
    virtual int32_t DropTable(const char16_t* name, int32_t length) = 0;
    virtual int32_t DropAllLocalTables() = 0;
    virtual int32_t DropAllSharedTables() = 0;
    virtual int32_t RenameTable(const char16_t* oldName, int32_t oldLength, const char16_t* newName,
                                int32_t newLength) = 0;

    // XML tables (XQuery). A new XML table with the seven columns; entered
    // into the system catalog when `catalogued`; null with the error.
    virtual void* CreateXmlTable(const char16_t* name, int32_t length, bool shared, bool temporaryTokens,
                                 bool catalogued, int32_t* error) {
        *error = 17;
        return nullptr;
    }
    // A local list table of one column of the type; null with the error.
    virtual void* CreateListTable(const char16_t* name, int32_t columnType, int32_t* error) {
        *error = 17;
        return nullptr;
    }
    virtual bool IsXmlTable(void* table) { return false; }
    virtual bool TemporaryTokens(void* table) { return false; }
    // The token number of a name in an XML table (made when new); 0 when
    // it cannot be made.
    virtual uint32_t InternToken(void* table, const char16_t* name, int32_t length) { return 0; }
    virtual const char16_t* TableName(void* table) { return nullptr; }
    // Drops a table by its record, and the temporary token rows of one.
    virtual void DropTableRecord(void* table) {}
    virtual void DropTokenRows(void* table) {}
};
