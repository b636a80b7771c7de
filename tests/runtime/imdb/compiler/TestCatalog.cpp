// The plain-table catalog and the rendering of analysed statements for the
// analyser tests.
#include "platform/platform.h"

#include "tests/runtime/imdb/compiler/TestCatalog.h"

#include <cstring>

namespace imdbtest {

namespace {

char16_t Fold(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }

bool EqualNoCase(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Fold(a[i]) != Fold(b[i])) return false;
    return true;
}

}  // namespace

std::u16string U16(const std::string& s)
{
    // Tests only use ASCII and raw bytes; each byte is one unit.
    std::u16string out;
    for (unsigned char c : s) out.push_back(c);
    return out;
}

std::string U8(const char16_t* s, int32_t n)
{
    std::string out;
    for (int32_t i = 0; i < n; ++i) out.push_back(s[i] < 128 ? char(s[i]) : '?');
    return out;
}

void Catalog::Add(std::u16string name, std::vector<std::pair<std::u16string, int32_t>> columns)
{
    auto t = std::make_unique<Table>();
    t->name = std::move(name);
    t->columns = std::move(columns);
    tables.push_back(std::move(t));
}

Table* Catalog::Find(std::u16string_view name)
{
    for (auto& t : tables)
        if (EqualNoCase(t->name, name)) return t.get();
    return nullptr;
}

void* Catalog::FindTable(const char16_t* name, int32_t length)
{
    return Find(std::u16string_view(name, length));
}

int32_t Catalog::FindColumn(void* table, const char16_t* name, int32_t length)
{
    auto* t = static_cast<Table*>(table);
    for (size_t i = 0; i < t->columns.size(); ++i)
        if (EqualNoCase(t->columns[i].first, std::u16string_view(name, length))) return int32_t(i);
    return -1;
}

int32_t Catalog::ColumnCount(void* table) { return int32_t(static_cast<Table*>(table)->columns.size()); }

int32_t Catalog::ColumnType(void* table, int32_t column)
{
    return static_cast<Table*>(table)->columns.at(size_t(column)).second;
}

int32_t Catalog::ColumnIndexKind(void* table, int32_t column)
{
    auto* t = static_cast<Table*>(table);
    return size_t(column) < t->indexKinds.size() ? t->indexKinds[size_t(column)] : 1;
}

bool Catalog::ColumnMandatory(void* table, int32_t column)
{
    auto* t = static_cast<Table*>(table);
    if (size_t(column) < t->mandatory.size()) return t->mandatory[size_t(column)];
    return size_t(column) < t->definitions.size() && t->definitions[size_t(column)].mandatory;
}

uint32_t Catalog::ColumnLength(void* table, int32_t column)
{
    auto* t = static_cast<Table*>(table);
    if (size_t(column) < t->lengths.size()) return t->lengths[size_t(column)];
    if (size_t(column) < t->definitions.size()) return t->definitions[size_t(column)].textSize;
    return 0x80000000u;
}

int32_t Catalog::AddPreparedArgument(ImdbCell* argument)
{
    arguments.push_back(argument);
    return 0;
}

int32_t Catalog::CreateTable(const ImdbTableDefinition& d)
{
    std::u16string name(d.name, size_t(d.nameLength));
    if (Find(name)) return 108;
    auto t = std::make_unique<Table>();
    t->name = name;
    t->shared = d.shared;
    for (int32_t i = 0; i < d.columnCount; ++i) {
        const ImdbColumnDefinition& c = d.columns[i];
        std::u16string cn(c.name, size_t(c.nameLength));
        t->columns.emplace_back(cn, c.columnType);
        t->definitions.push_back(c);
        t->definitionNames.push_back(cn);
    }
    for (int32_t g = 0; g < d.uniqueGroups; ++g) t->composites.emplace_back(d.unique[g], true);
    for (int32_t g = 0; g < d.multiGroups; ++g) t->composites.emplace_back(d.multi[g], false);
    tables.push_back(std::move(t));
    return 0;
}

int32_t Catalog::SetColumnIndex(void* table, int32_t column, bool unique)
{
    static_cast<Table*>(table)->columnIndexes.emplace_back(column, unique);
    return 0;
}

int32_t Catalog::AddCompositeIndex(void* table, const ImdbColumnSet& columns, bool unique)
{
    auto* t = static_cast<Table*>(table);
    int n = 0;
    for (auto& c : t->composites) n += c.second == unique;
    if (n == kImdbCompositeSlots) return 166;
    t->composites.emplace_back(columns, unique);
    return 0;
}

int32_t Catalog::DropTable(const char16_t* name, int32_t length)
{
    std::u16string_view n(name, size_t(length));
    for (auto it = tables.begin(); it != tables.end(); ++it) {
        if (EqualNoCase((*it)->name, n)) {
            tables.erase(it);
            return 0;
        }
    }
    return 127;
}

int32_t Catalog::DropAllLocalTables()
{
    std::erase_if(tables, [](const std::unique_ptr<Table>& t) { return !t->shared; });
    return 0;
}

int32_t Catalog::DropAllSharedTables()
{
    std::erase_if(tables, [](const std::unique_ptr<Table>& t) { return t->shared; });
    return 0;
}

int32_t Catalog::RenameTable(const char16_t* oldName, int32_t oldLength, const char16_t* newName,
                             int32_t newLength)
{
    Table* t = Find(std::u16string_view(oldName, size_t(oldLength)));
    if (!t) return 127;
    if (Find(std::u16string_view(newName, size_t(newLength)))) return 108;
    t->name.assign(newName, size_t(newLength));
    return 0;
}

void AddStandardTables(Catalog& c)
{
    c.Add(u"T", {{u"a", -89}, {u"b", -47}, {u"c", -87}});
    c.Add(u"U", {{u"a", -89}, {u"d", -96}});
    c.Add(u"V", {{u"e", -89}, {u"a", -89}});
}

Analyser::Analyser(Catalog& catalog)
    : parser_(std::make_unique<CImdbParser>(&catalog)),
      statement_(std::make_unique<ImdbAnalysedStatement>())
{
}

Result Analyser::Run(const std::string& sql)
{
    copy_ = U16(sql);
    size_t length = copy_.size();
    copy_.push_back(0);
    std::memset(static_cast<void*>(statement_.get()), 0, sizeof(*statement_));
    Result r;
    r.ok = Imdb::AnalyseSql(parser_.get(), statement_.get(), copy_.data(), length, &r.error, &r.position);
    if (r.ok) r.code = Render(*parser_, *statement_);
    return r;
}

ImdbToken& Analyser::Token(const std::string& text, int nth)
{
    for (int32_t i = 0; i < parser_->tokenCount; ++i) {
        ImdbToken& t = parser_->tokens[i];
        if (t.text && U8(t.text, t.length) == text && nth-- == 0) return t;
    }
    static ImdbToken none{};
    return none;
}

std::string Render(const CImdbParser& p, const ImdbAnalysedStatement& s)
{
    std::string out;
    for (int32_t i = 0; i < p.outCount; ++i) {
        if (!out.empty()) out += ' ';
        intptr_t w = s.words[i];
        if (w == 92 && i + 1 < p.outCount) {
            const auto* t = reinterpret_cast<const ImdbToken*>(s.words[++i]);
            switch (t->type) {
            case ImdbKind::kString: out += "'" + U8(t->text, t->length) + "'"; break;
            case ImdbKind::kInteger: out += std::to_string(t->integer); break;
            case ImdbKind::kFloat: {
                char buf[32];
                std::snprintf(buf, sizeof buf, "%gf", t->real);
                out += buf;
                break;
            }
            case ImdbKind::kNull: out += t->integer ? "NOTNULL" : "NULL"; break;
            case ImdbKind::kBoolean: out += t->integer ? "true" : "false"; break;
            case ImdbKind::kAllColumns: out += "*"; break;
            case ImdbKind::kSubselect: out += "sub" + std::to_string(t->slot); break;
            case ImdbKind::kCorrelatedSubselect: out += "csub" + std::to_string(t->slot); break;
            case 63: out += "?"; break;
            default: out += U8(t->text, t->length); break;
            }
        } else {
            out += std::to_string(w);
        }
    }
    return out;
}

}  // namespace imdbtest
