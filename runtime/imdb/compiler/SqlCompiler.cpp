// The compiler seam's SQL side: each connection gets a parser, an analysed
// statement and a code builder, and a catalog adapter that reads and
// changes the core's table records.
#include "platform/platform.h"

#include "runtime/imdb/compiler/SqlCompiler.h"

#include "runtime/foundation/SQLDatabase.h"
#include "runtime/imdb/compiler/CodeBuilder.h"
#include "runtime/imdb/compiler/ImdbParser.h"
#include "runtime/imdb/compiler/XqueryState.h"
#include "runtime/imdb/core/Access.h"
#include "runtime/imdb/core/Catalog.h"
#include "runtime/imdb/core/CompilerSeam.h"
#include "runtime/imdb/core/Connection.h"

#include <cstring>
#include <memory>

namespace {

using Imdb::Table;

// Compiles a statement in two stages, analysis of the text and then code building, and both stages
// reach the core's tables only through the catalog adapter. The adapter hands tables out as
// untyped pointers and casts them back to Table when they return, so a caller may pass in only
// pointers that came from this core. CompileSql and CompileXql clear one shared analysed
// statement, fill it through the parser and end in Build, so one instance handles one statement at
// a time. StatementEnded then releases the tables that XQuery work left in the parser and the
// builder. RegisterSqlCompiler hands the factory to the core.
class CoreCatalog : public IImdbCatalog {
public:
    explicit CoreCatalog(CImdbConnection* connection) : m_connection(connection) {}

    void* FindTable(const char16_t* name, int32_t length) override {
        // An empty name is answered here, so the core lookup receives only positive lengths.
        if (length <= 0) return nullptr;
        return Imdb::FindTable(m_connection, name, length);
    }
    int32_t FindColumn(void* table, const char16_t* name, int32_t length) override {
        return Imdb::FindColumn(static_cast<Table*>(table), name, length);
    }
    int32_t ColumnCount(void* table) override { return static_cast<int32_t>(static_cast<Table*>(table)->columnCount); }
    int32_t ColumnType(void* table, int32_t column) override {
        auto* t = static_cast<Table*>(table);
        // The sign test must come before the cast: -1 as unsigned would be a huge number. Type 0
        // stands for a column outside the table.
        return column >= 0 && uint32_t(column) < t->columnCount ? t->declaredType[column] : 0;
    }
    // Answers 1 for no index, 2 for a unique column, 3 for a non-unique one, and 4 or 5 for a
    // column that leads a unique or non-unique composite index. An index on the column itself wins
    // over any composite.
    int32_t ColumnIndexKind(void* table, int32_t column) override {
        auto* t = static_cast<Table*>(table);
        if (column < 0 || column >= kImdbMaxColumns) return 1;
        uint32_t c = uint32_t(column);
        if (Imdb::TestBit(t->uniqueMap, c)) return 2;
        if (Imdb::TestBit(t->multiMap, c)) return 3;
        int32_t kind = 1;
        // A composite index is led by its lowest-numbered column.
        auto leads = [c](uint64_t set) { return c < 64 && (set >> c & 1) && (set & ((uint64_t(1) << c) - 1)) == 0; };
        // Sets fill the slots from the front, so the first zero ends the list. Only the leading
        // column counts: for columns 2 and 3 the set is 12, where column 2 has no lower bits (12 &
        // 3 is 0) but column 3 does (12 & 7 is 4). The c < 64 test also keeps the shift within the
        // width of the word.
        for (int k = 0; k < kImdbColumnSets && t->multiSets[k]; ++k)
            if (leads(t->multiSets[k])) kind = 5;
        // Runs after the non-unique sets so that 4 replaces 5 when the column leads both kinds.
        for (int k = 0; k < kImdbColumnSets && t->uniqueSets[k]; ++k)
            if (leads(t->uniqueSets[k])) kind = 4;
        return kind;
    }
    bool ColumnMandatory(void* table, int32_t column) override {
        return column >= 0 && column < kImdbMaxColumns &&
               Imdb::TestBit(static_cast<Table*>(table)->notNullMap, uint32_t(column));
    }
    uint32_t ColumnLength(void* table, int32_t column) override {
        return column >= 0 && column < kImdbMaxColumns ? static_cast<Table*>(table)->declaredLength[column]
                                                       : 0x80000000u;
    }
    int32_t DateOrder() override { return m_connection->m_dateOrder; }
    // Stores the pointer itself, so the cell must stay alive as long as the connection may read
    // it. When the slots are full, error 42 is both returned and left on the connection.
    int32_t AddPreparedArgument(ImdbCell* argument) override {
        if (m_connection->m_argumentCount >= kImdbPreparedArguments) {
            m_connection->m_lastError = 42;
            return 42;
        }
        m_connection->m_arguments[m_connection->m_argumentCount++] = argument;
        return 0;
    }
    bool TransactionOpen() override { return m_connection->m_transactionOpen != 0; }
    char16_t DecimalSeparator() override { return Imdb::DecimalSeparator(); }

    // Builds the record step by step and returns 0 or an error number. Every failure after the
    // table exists drops it again, so no half-built table stays behind.
    int32_t CreateTable(const ImdbTableDefinition& d) override {
        int32_t error = 0;
        Table* t = Imdb::CreateTable(m_connection, d.shared, d.name, d.nameLength, &error);
        // The core's own error goes first; 7 is used only when it gave none.
        if (!t) return error ? error : 7;
        for (int32_t i = 0; i < d.columnCount; ++i) {
            const ImdbColumnDefinition& c = d.columns[i];
            char16_t name[kImdbNameUnits] = {};
            // Copies at most kImdbNameUnits - 1 units into a zeroed buffer, so the last unit stays
            // 0 and ends the name.
            int32_t n = c.nameLength < kImdbNameUnits - 1 ? c.nameLength : kImdbNameUnits - 1;
            std::memcpy(name, c.name, size_t(n) * sizeof(char16_t));
            if (!Imdb::AddColumn(t, name, c.columnType, c.textSize)) {
                Imdb::DropTable(m_connection, t);
                return 123;
            }
            // The bit maps are indexed by column number, which here is the position in the
            // definition, so columns must be added in that order.
            if (c.mandatory) Imdb::SetBit(t->notNullMap, uint32_t(i));
            if (c.index == 1) Imdb::SetBit(t->uniqueMap, uint32_t(i));
            if (c.index == 2) Imdb::SetBit(t->multiMap, uint32_t(i));
        }
        for (int32_t g = 0; g < d.uniqueGroups; ++g) t->uniqueSets[g] = d.unique[g][0];
        for (int32_t g = 0; g < d.multiGroups; ++g) t->multiSets[g] = d.multi[g][0];
        t->flags |= kTableSql;
        if (!Imdb::AddTableToSystemCatalog(m_connection, t)) {
            // The error is read before the drop, so nothing the drop does to m_lastError can
            // change the answer.
            int32_t e = m_connection->m_lastError ? m_connection->m_lastError : 91;
            Imdb::DropTable(m_connection, t);
            return e;
        }
        return 0;
    }
    int32_t SetColumnIndex(void* table, int32_t column, bool unique) override {
        auto* t = static_cast<Table*>(table);
        // The map is changed before the reindex, so the rebuild works from the new set of indexes.
        Imdb::SetBit(unique ? t->uniqueMap : t->multiMap, uint32_t(column));
        Imdb::ReindexTable(m_connection, t);
        return 0;
    }
    int32_t AddCompositeIndex(void* table, const ImdbColumnSet& columns, bool unique) override {
        auto* t = static_cast<Table*>(table);
        // The stored sets are 64-bit: a composite index covers columns 0-63.
        if (columns[1] || columns[2] || columns[3]) return 124;
        uint64_t* sets = unique ? t->uniqueSets : t->multiSets;
        // Takes the first free slot, which keeps the used ones packed for the scan in
        // ColumnIndexKind. An index on columns 0 and 2 is stored as 5. With all slots taken the
        // answer is 166.
        for (int k = 0; k < kImdbColumnSets; ++k) {
            if (sets[k] == 0) {
                sets[k] = columns[0];
                Imdb::ReindexTable(m_connection, t);
                return 0;
            }
        }
        return 166;
    }
    int32_t DropTable(const char16_t* name, int32_t length) override {
        int32_t error = 0;
        return Imdb::ExecDropTable(m_connection, name, length, &error) ? 0 : (error ? error : 127);
    }
    int32_t DropAllLocalTables() override {
        int32_t error = 0;
        return Imdb::DropAllLocalTables(m_connection, &error) ? 0 : (error ? error : 95);
    }
    int32_t DropAllSharedTables() override {
        int32_t error = 0;
        return Imdb::DropAllSharedTables(m_connection, &error) ? 0 : (error ? error : 95);
    }
    int32_t RenameTable(const char16_t* oldName, int32_t oldLength, const char16_t* newName,
                        int32_t newLength) override {
        int32_t error = 0;
        return Imdb::RenameTable(m_connection, oldName, oldLength, newName, newLength, &error) ? 0
                                                                                               : (error ? error : 127);
    }

    void* CreateXmlTable(const char16_t* name, int32_t length, bool shared, bool temporaryTokens, bool catalogued,
                         int32_t* error) override {
        // Both refusals come before anything is created, so there is nothing to undo. The comma
        // expression sets the error and yields the null result in one statement.
        if (m_connection->m_transactionOpen) return *error = 25, nullptr;
        if (length > 64) return *error = 1000, nullptr;
        *error = 0;
        Table* t = Imdb::CreateTable(m_connection, shared, name, length, error);
        if (!t) {
            if (!*error) *error = 7;
            return nullptr;
        }
        static const struct {
            const char16_t* name;
            int32_t type;
        } kColumns[] = {{u"LEVEL", kTypeInt},    {u"TOKEN", kTypeInt},     {u"POSITION", kTypeInt},
                        {u"PATH", kTypeVarChar}, {u"VALUE", kTypeVarChar}, {u"ATTRIB", kTypeBool},
                        {u"NODEID", kTypeInt}};
        for (const auto& c : kColumns) Imdb::AddColumn(t, c.name, c.type, c.type == kTypeVarChar ? 0x80000000u : 0);
        // Bits 1 and 3 are TOKEN and PATH, by their zero-based places in kColumns. Reordering that
        // list means changing these numbers too.
        Imdb::SetBit(t->multiMap, 1);
        Imdb::SetBit(t->multiMap, 3);
        // The second flag is what TemporaryTokens later reads back.
        t->flags |= kTableXml | (temporaryTokens ? kTableXmlMaintained : 0);
        // A table that is not catalogued skips this step and exists only as a table record.
        if (catalogued && !Imdb::AddTableToSystemCatalog(m_connection, t)) {
            int32_t e = m_connection->m_lastError ? m_connection->m_lastError : 91;
            Imdb::DropTable(m_connection, t);
            *error = e;
            return nullptr;
        }
        return t;
    }
    void* CreateListTable(const char16_t* name, int32_t columnType, int32_t* error) override {
        *error = 0;
        // List tables are always created as local ones.
        Table* t = Imdb::CreateTable(m_connection, false, name, 0, error);
        if (!t) {
            if (!*error) *error = 7;
            return nullptr;
        }
        // A node is kept as its row pointer, so a node list is a column of
        // 64-bit integers.
        Imdb::AddColumn(t, u"VALUE", columnType == kTypeDouble ? kTypeDouble : kTypeInt, 0);
        return t;
    }
    bool IsXmlTable(void* table) override { return table && (static_cast<Table*>(table)->flags & kTableXml); }
    bool TemporaryTokens(void* table) override {
        return table && (static_cast<Table*>(table)->flags & kTableXmlMaintained);
    }
    uint32_t InternToken(void* table, const char16_t* name, int32_t length) override {
        // At most 255 units fit, since the copy needs index 255 for its terminator. A refused name
        // gives 0.
        if (!table || length <= 0 || length > 255) return 0;
        char16_t copy[256];
        std::memcpy(copy, name, size_t(length) * sizeof(char16_t));
        copy[length] = 0;
        return Imdb::InternToken(m_connection, static_cast<Table*>(table), copy);
    }
    const char16_t* TableName(void* table) override { return table ? static_cast<Table*>(table)->name : nullptr; }
    void DropTableRecord(void* table) override {
        if (table) Imdb::DropTable(m_connection, static_cast<Table*>(table));
    }
    void DropTokenRows(void* table) override {
        if (table) Imdb::DropTokenRows(static_cast<Table*>(table));
    }

private:
    // Borrowed, not owned: the connection must outlive this adapter.
    CImdbConnection* m_connection;
};

class SqlCompiler : public IImdbCompiler {
public:
    explicit SqlCompiler(CImdbConnection* connection)
        : m_catalog(connection), m_parser(std::make_unique<CImdbParser>(&m_catalog)),
          m_statement(std::make_unique<ImdbAnalysedStatement>()),
          m_builder(std::make_unique<CImdbCodeBuilder>(&m_catalog)) {}

    int32_t CompileSql(char16_t* text, ImdbWord* program, size_t capacity, ImdbCompileOutcome& outcome) override {
        size_t length = std::char_traits<char16_t>::length(text);
        std::memset(static_cast<void*>(m_statement.get()), 0, sizeof(*m_statement));
        // Only the SQL builder writes the area, word after word; the XQuery
        // sections leave programWords unknown.
        outcome.programWords = 1;
        if (!Imdb::AnalyseSql(m_parser.get(), m_statement.get(), text, length, &outcome.errorCode,
                              &outcome.errorPosition))
            return 0;
        int32_t built = Build(program, capacity, outcome);
        if (m_builder->written > 1) outcome.programWords = m_builder->written;
        return built;
    }

    int32_t CompileXql(char16_t* text, char16_t* patterns, ImdbWord* program, size_t capacity,
                       ImdbCompileOutcome& outcome) override {
        size_t length = std::char_traits<char16_t>::length(text);
        std::memset(static_cast<void*>(m_statement.get()), 0, sizeof(*m_statement));
        // The XQuery state must be attached before the analysis starts. It lives in this object,
        // so the pointers stay valid between calls.
        m_parser->xq = &m_xquery;
        m_builder->xq = &m_xqueryBuild;
        if (!Imdb::AnalyseXql(m_parser.get(), m_statement.get(), text, length, patterns, &outcome.errorCode,
                              &outcome.errorPosition))
            return 0;
        return Build(program, capacity, outcome);
    }

    void StatementEnded(bool) override {
        // The two stages keep separate tables, so each is asked to drop its own, however the
        // statement ended.
        Imdb::DropXqueryTables(m_parser.get());
        Imdb::DropXqueryTempTables(m_builder.get());
    }

private:
    // Index of a token of the statement text; 0 for none or for a token the
    // analysis or the build made up.
    int32_t TokenIndex(const ImdbToken* token) const {
        const ImdbToken* first = m_parser->tokens;
        // Tokens outside the parser's array have no place in the text. The fourth token gives 3,
        // while 0 can mean the first token as well as none.
        if (!token || token < first || token >= first + m_parser->tokenCount) return 0;
        return int32_t(token - first);
    }

    // The program of an analysed statement (nothing for an empty one).
    int32_t Build(ImdbWord* program, size_t capacity, ImdbCompileOutcome& outcome) {
        // Set before the build, so an empty statement or a failed build still counts as analysed.
        outcome.analysed = 1;
        // An empty statement is a success without a program: the result is 1 and the builder is
        // not run.
        if (m_parser->outCount < 2 || m_statement->words[1] == 0) {
            outcome.empty = 1;
            return 1;
        }
        int32_t write = 0;
        void* tables[kImdbTableList] = {};
        if (!Imdb::BuildCode(m_builder.get(), m_statement.get(), m_parser->outCount, program, capacity, &write,
                             tables)) {
            // 17 stands in when the builder failed without giving a number.
            outcome.errorCode = m_builder->error ? m_builder->error : 17;
            outcome.errorPosition = TokenIndex(m_builder->errorToken);
            return 0;
        }
        outcome.writeFlag = write;
        // The limit of 32 applies apart from kImdbTableList, so a longer list would be copied only
        // up to its 32nd entry. Unused entries are null because the array starts zeroed.
        for (int i = 0; i < kImdbTableList && i < 32; ++i) outcome.tables[i] = tables[i];
        return 1;
    }

    // Must stay declared before the parser and the builder: both receive its address while being
    // constructed, and reverse destruction keeps it alive until they are gone.
    CoreCatalog m_catalog;
    std::unique_ptr<CImdbParser> m_parser;
    std::unique_ptr<ImdbAnalysedStatement> m_statement;
    std::unique_ptr<CImdbCodeBuilder> m_builder;
    ImdbXqueryParse m_xquery;
    ImdbXqueryBuild m_xqueryBuild;
};

}  // namespace

namespace Imdb {

// The caller receives ownership of the new object.
IImdbCompiler* NewSqlCompiler(CImdbConnection* connection) { return new SqlCompiler(connection); }

void RegisterSqlCompiler() {
    // Passes the function rather than an instance, so a compiler is made only when the factory is
    // called with a connection.
    RegisterCompiler(&NewSqlCompiler);
    SetSqlReservedWordCheck(&IsReservedSqlWord);
}

}  // namespace Imdb
