// The plain-table catalog and the rendering of analysed statements for the
// analyser tests.
#include "platform/platform.h"

#include "tests/runtime/imdb/compiler/TestCatalog.h"

#include <cstring>

namespace imdbtest {

// Turns SQL text into one line of readable text that a test can compare. Run widens the text and
// has AnalyseSql fill the parser's tokens and the statement's words; on success Render walks those
// words and follows the token pointers among them. The tokens stay in the parser, so Token can
// still look them up until the next Run.
std::u16string U16(const std::string& s) {
    // Tests only use ASCII and raw bytes; each byte is one unit.
    std::u16string out;
    for (unsigned char c : s) out.push_back(c);
    return out;
}

std::string U8(const char16_t* s, int32_t n) {
    std::string out;
    // Units from 128 up become one '?' each, so the result has exactly n characters.
    for (int32_t i = 0; i < n; ++i) out.push_back(s[i] < 128 ? char(s[i]) : '?');
    return out;
}

void AddStandardTables(Catalog& c) {
    c.Add(u"T", {{u"a", -89}, {u"b", -47}, {u"c", -87}});
    c.Add(u"U", {{u"a", -89}, {u"d", -96}});
    c.Add(u"V", {{u"e", -89}, {u"a", -89}});
}

Analyser::Analyser(Catalog& catalog)
    : m_parser(std::make_unique<CImdbParser>(&catalog)), m_statement(std::make_unique<ImdbAnalysedStatement>()) {}

Result Analyser::Run(const std::string& sql) {
    m_copy = U16(sql);
    size_t length = m_copy.size();
    // The zero is added after the length was taken: the analyser gets a terminated buffer but a
    // length without the terminator.
    m_copy.push_back(0);
    // The same statement object serves each run, so words of an earlier statement must not remain.
    std::memset(static_cast<void*>(m_statement.get()), 0, sizeof(*m_statement));
    Result r;
    r.ok = Imdb::AnalyseSql(m_parser.get(), m_statement.get(), m_copy.data(), length, &r.error, &r.position);
    if (r.ok) r.code = Render(*m_parser, *m_statement);
    return r;
}

ImdbToken& Analyser::Token(const std::string& text, int nth) {
    for (int32_t i = 0; i < m_parser->tokenCount; ++i) {
        ImdbToken& t = m_parser->tokens[i];
        // nth counts down on matches only: with nth = 1 the first match lowers it to 0 and the
        // second is returned.
        if (t.text && U8(t.text, t.length) == text && nth-- == 0) return t;
    }
    static ImdbToken none{};
    return none;
}

std::string Render(const CImdbParser& p, const ImdbAnalysedStatement& s) {
    std::string out;
    for (int32_t i = 0; i < p.outCount; ++i) {
        if (!out.empty()) out += ' ';
        intptr_t w = s.words[i];
        // 92 announces a token pointer in the next word, which ++i consumes. A 92 in the last
        // place has no operand and prints as a number.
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
