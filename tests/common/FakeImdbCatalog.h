// One catalog of plain tables for the SQL compiler's tests, benchmarks and
// fuzz targets: tables and their columns set up by hand, CREATE and DROP kept
// in memory, names compared ignoring ASCII case.
#pragma once

#include "runtime/imdb/compiler/ImdbParser.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testutil {

namespace fakeimdb {
// Keeps each table as a heap object and hands out its address as the opaque handle that the column
// and index calls take back. A handle stays good while other tables come and go, and ends when its
// own table is dropped. Add fills in just names and types, while CreateTable also copies
// definitions and key groups; the column queries look at a test's overrides first, then in part at
// those definitions, then give a fixed default. Calls that change the catalog answer 0 for success
// or an error number.
inline char16_t Fold(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }

inline bool EqualNoCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Fold(a[i]) != Fold(b[i])) return false;
    return true;
}
}  // namespace fakeimdb

// One table's description, without rows. Vectors kept by column use the index of columns, but
// indexKinds, mandatory and lengths may be shorter or empty, and a column past their end gets the
// fallback answer.
struct FakeImdbTable {
    std::u16string name;
    std::vector<std::pair<std::u16string, int32_t>> columns;  // name, type token
    bool shared = false;
    std::vector<ImdbColumnDefinition> definitions;  // CREATE TABLE only
    // Owned copies of the column names, in the order of definitions.
    std::vector<std::u16string> definitionNames;
    std::vector<std::pair<ImdbColumnSet, bool>> composites;  // CREATE INDEX and key groups
    std::vector<std::pair<int32_t, bool>> columnIndexes;
    std::vector<int32_t> indexKinds;  // by column; missing entries are 1
    std::vector<bool> mandatory;
    std::vector<uint32_t> lengths;
};

// Tables are searched from the front, and the members are public so that a test can set the
// answers and inspect what the compiler recorded.
class FakeImdbCatalog : public IImdbCatalog {
public:
    // "T(a int, b char)" style set-up: name and (column, type token) pairs.
    void Add(std::u16string name, std::vector<std::pair<std::u16string, int32_t>> columns);
    FakeImdbTable* Find(std::u16string_view name);

    void* FindTable(const char16_t* name, int32_t length) override;
    int32_t FindColumn(void* table, const char16_t* name, int32_t length) override;
    int32_t ColumnCount(void* table) override;
    int32_t ColumnType(void* table, int32_t column) override;
    int32_t ColumnIndexKind(void* table, int32_t column) override;
    bool ColumnMandatory(void* table, int32_t column) override;
    uint32_t ColumnLength(void* table, int32_t column) override;
    int32_t AddPreparedArgument(ImdbCell* argument) override;
    bool TransactionOpen() override { return transaction; }
    char16_t DecimalSeparator() override { return separator; }
    int32_t DateOrder() override { return dateOrder; }
    int32_t CreateTable(const ImdbTableDefinition& definition) override;
    int32_t SetColumnIndex(void* table, int32_t column, bool unique) override;
    int32_t AddCompositeIndex(void* table, const ImdbColumnSet& columns, bool unique) override;
    int32_t DropTable(const char16_t* name, int32_t length) override;
    int32_t DropAllLocalTables() override;
    int32_t DropAllSharedTables() override;
    int32_t RenameTable(const char16_t* oldName, int32_t oldLength, const char16_t* newName,
                        int32_t newLength) override;

    std::vector<std::unique_ptr<FakeImdbTable>> tables;
    bool transaction = false;
    // Holds the pointers in the order they were handed over; the cells stay the caller's.
    std::vector<ImdbCell*> arguments;
    char16_t separator = u'.';
    int32_t dateOrder = 1;  // the runtime's own connections read year, month, day (2)
};

// Makes no check for duplicates, unlike CreateTable: a second table of the same name is stored,
// but Find keeps returning the first.
inline void FakeImdbCatalog::Add(std::u16string name, std::vector<std::pair<std::u16string, int32_t>> columns) {
    auto t = std::make_unique<FakeImdbTable>();
    t->name = std::move(name);
    t->columns = std::move(columns);
    tables.push_back(std::move(t));
}

inline FakeImdbTable* FakeImdbCatalog::Find(std::u16string_view name) {
    for (auto& t : tables)
        if (fakeimdb::EqualNoCase(t->name, name)) return t.get();
    return nullptr;
}

inline void* FakeImdbCatalog::FindTable(const char16_t* name, int32_t length) {
    return Find(std::u16string_view(name, length));
}

// Gives the zero-based position of the first column with that name, or -1. The table must be a
// handle from FindTable or Find, as the cast is unchecked.
inline int32_t FakeImdbCatalog::FindColumn(void* table, const char16_t* name, int32_t length) {
    auto* t = static_cast<FakeImdbTable*>(table);
    for (size_t i = 0; i < t->columns.size(); ++i)
        if (fakeimdb::EqualNoCase(t->columns[i].first, std::u16string_view(name, length))) return int32_t(i);
    return -1;
}

inline int32_t FakeImdbCatalog::ColumnCount(void* table) {
    return int32_t(static_cast<FakeImdbTable*>(table)->columns.size());
}

inline int32_t FakeImdbCatalog::ColumnType(void* table, int32_t column) {
    // at() throws for a column out of range, where the index kind, mandatory and length queries
    // answer with a default.
    return static_cast<FakeImdbTable*>(table)->columns.at(size_t(column)).second;
}

inline int32_t FakeImdbCatalog::ColumnIndexKind(void* table, int32_t column) {
    auto* t = static_cast<FakeImdbTable*>(table);
    // Indexes recorded by SetColumnIndex do not show here; the answer stays 1 until the test fills
    // indexKinds. A column of -1 becomes a huge size_t and so gets 1 as well.
    return size_t(column) < t->indexKinds.size() ? t->indexKinds[size_t(column)] : 1;
}

inline bool FakeImdbCatalog::ColumnMandatory(void* table, int32_t column) {
    auto* t = static_cast<FakeImdbTable*>(table);
    // The test's override wins over the definition. With mandatory holding one entry, column 0 is
    // answered from it and column 1 from its definition, or false for a table made by Add.
    if (size_t(column) < t->mandatory.size()) return t->mandatory[size_t(column)];
    return size_t(column) < t->definitions.size() && t->definitions[size_t(column)].mandatory;
}

inline uint32_t FakeImdbCatalog::ColumnLength(void* table, int32_t column) {
    auto* t = static_cast<FakeImdbTable*>(table);
    if (size_t(column) < t->lengths.size()) return t->lengths[size_t(column)];
    if (size_t(column) < t->definitions.size()) return t->definitions[size_t(column)].textSize;
    // Reached for a table made by Add, which has no definitions, when lengths has no entry for the
    // column either.
    return 0x80000000u;
}

inline int32_t FakeImdbCatalog::AddPreparedArgument(ImdbCell* argument) {
    arguments.push_back(argument);
    return 0;
}

inline int32_t FakeImdbCatalog::CreateTable(const ImdbTableDefinition& d) {
    // The compiler never hands over more columns than a table takes.
    if (d.columnCount < 0 || d.columnCount > kImdbTableColumns) std::abort();
    // The name comes as a pointer and a length, so the copy takes exactly that many characters and
    // does not look for a terminator.
    std::u16string name(d.name, size_t(d.nameLength));
    // Checked before anything is built, so a refused CREATE leaves the catalog unchanged. The
    // comparison ignores case: with T present, t is refused too.
    if (Find(name)) return 108;
    auto t = std::make_unique<FakeImdbTable>();
    t->name = name;
    t->shared = d.shared;
    for (int32_t i = 0; i < d.columnCount; ++i) {
        const ImdbColumnDefinition& c = d.columns[i];
        std::u16string cn(c.name, size_t(c.nameLength));
        t->columns.emplace_back(cn, c.columnType);
        t->definitions.push_back(c);
        t->definitionNames.push_back(cn);
    }
    // Unique groups go in first. Two unique groups and one multi group give composites flagged
    // true, true, false; AddCompositeIndex later counts these towards its limit.
    for (int32_t g = 0; g < d.uniqueGroups; ++g) t->composites.emplace_back(d.unique[g], true);
    for (int32_t g = 0; g < d.multiGroups; ++g) t->composites.emplace_back(d.multi[g], false);
    tables.push_back(std::move(t));
    return 0;
}

inline int32_t FakeImdbCatalog::SetColumnIndex(void* table, int32_t column, bool unique) {
    static_cast<FakeImdbTable*>(table)->columnIndexes.emplace_back(column, unique);
    return 0;
}

inline int32_t FakeImdbCatalog::AddCompositeIndex(void* table, const ImdbColumnSet& columns, bool unique) {
    auto* t = static_cast<FakeImdbTable*>(table);
    int n = 0;
    // Each kind has its own limit, so only composites with the same flag are counted. Once
    // kImdbCompositeSlots unique ones exist, another unique one gets 166 while a non-unique one is
    // still accepted.
    for (auto& c : t->composites) n += c.second == unique;
    if (n == kImdbCompositeSlots) return 166;
    t->composites.emplace_back(columns, unique);
    return 0;
}

inline int32_t FakeImdbCatalog::DropTable(const char16_t* name, int32_t length) {
    std::u16string_view n(name, size_t(length));
    for (auto it = tables.begin(); it != tables.end(); ++it) {
        if (fakeimdb::EqualNoCase((*it)->name, n)) {
            // Destroys the table and with it the meaning of its handle. The loop must end here,
            // since the erase invalidates the iterator.
            tables.erase(it);
            return 0;
        }
    }
    return 127;
}

inline int32_t FakeImdbCatalog::DropAllLocalTables() {
    // A table made by Add counts as local unless the test sets its shared flag.
    std::erase_if(tables, [](const std::unique_ptr<FakeImdbTable>& t) { return !t->shared; });
    return 0;
}

inline int32_t FakeImdbCatalog::DropAllSharedTables() {
    std::erase_if(tables, [](const std::unique_ptr<FakeImdbTable>& t) { return t->shared; });
    return 0;
}

inline int32_t FakeImdbCatalog::RenameTable(const char16_t* oldName, int32_t oldLength, const char16_t* newName,
                                            int32_t newLength) {
    FakeImdbTable* t = Find(std::u16string_view(oldName, size_t(oldLength)));
    // A missing old name is reported before a taken new one, so with both wrong the answer is 127.
    if (!t) return 127;
    if (Find(std::u16string_view(newName, size_t(newLength)))) return 108;
    // The object stays in place, so handles taken before the rename still lead to this table.
    t->name.assign(newName, size_t(newLength));
    return 0;
}

}  // namespace testutil
