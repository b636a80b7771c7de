// Translation of the SQL that the runtime writes for SQL Server CE into the
// SQL that SQLite runs. Only the forms the runtime sends are rewritten; any
// other text passes unchanged, so SQLite's own error reports a statement it
// cannot run.
#include "platform/platform.h"

#include "platform/adoce/AdoCe.h"
#include "platform/com/OleDate.h"

#include <cstdio>
#include <cwctype>

namespace plat {
namespace {

bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\f' || c == u'\v'; }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsWordChar(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || IsDigit(c) || c == u'_' || c == u'$' || c >= 0x80;
}

char16_t Lower(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }

bool SameNoCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

// Reads up to n unsigned decimal fields of text separated by any one of seps;
// true when the whole text was consumed.
bool ReadFields(std::u16string_view text, int* fields, int n, int* got, std::u16string_view seps) {
    size_t i = 0;
    *got = 0;
    while (*got < n) {
        if (i >= text.size() || !IsDigit(text[i])) return false;
        int v = 0, digits = 0;
        while (i < text.size() && IsDigit(text[i])) {
            if (++digits > 9) return false;
            v = v * 10 + (text[i++] - u'0');
        }
        fields[(*got)++] = v;
        if (i == text.size()) return true;
        if (seps.find(text[i]) == std::u16string_view::npos) return false;
        ++i;
    }
    return i == text.size();
}

// The day number (days since 1900-01-01, the stored form of dates) of an
// escape's content; false for text that is no valid date or time.
bool EscapeDays(std::u16string_view kind, std::u16string_view body, double* days) {
    SYSTEMTIME st{};
    st.wYear = 1900;
    st.wMonth = 1;
    st.wDay = 1;
    int f[7] = {};
    int got = 0;
    std::u16string_view datePart = body, timePart;
    if (kind == std::u16string_view(u"t")) {
        datePart = {};
        timePart = body;
    } else if (kind == std::u16string_view(u"ts")) {
        size_t blank = body.find(u' ');
        if (blank == std::u16string_view::npos) return false;
        datePart = body.substr(0, blank);
        timePart = body.substr(blank + 1);
    }
    if (!datePart.empty()) {
        if (!ReadFields(datePart, f, 3, &got, u"-/") || got != 3) return false;
        st.wYear = WORD(f[0]);
        st.wMonth = WORD(f[1]);
        st.wDay = WORD(f[2]);
    }
    double fraction = 0;
    if (!timePart.empty()) {
        // hh:mm:ss with optional .fff milliseconds
        std::u16string_view whole = timePart, millis;
        size_t dot = timePart.find(u'.');
        if (dot != std::u16string_view::npos) {
            whole = timePart.substr(0, dot);
            millis = timePart.substr(dot + 1);
        }
        if (!ReadFields(whole, f, 3, &got, u":") || got < 2) return false;
        if (f[0] > 23 || f[1] > 59 || (got == 3 && f[2] > 59)) return false;
        st.wHour = WORD(f[0]);
        st.wMinute = WORD(f[1]);
        st.wSecond = WORD(got == 3 ? f[2] : 0);
        if (!millis.empty()) {
            double scale = 0.1;
            for (char16_t c : millis) {
                if (!IsDigit(c)) return false;
                fraction += (c - u'0') * scale;
                scale /= 10;
            }
        }
    }
    DOUBLE ole = 0;
    if (!SystemTimeToVariantTime(&st, &ole)) return false;
    *days = ole - 2.0 + fraction / 86400.0;
    return true;
}

std::u16string NumberText(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.10f", v);
    return std::u16string(buf, buf + std::strlen(buf));
}

// A double-quoted SQLite identifier for a name.
std::u16string QuoteIdentifier(std::u16string_view name) {
    std::u16string out = u"\"";
    for (char16_t c : name) {
        if (c == u'"') out += u'"';
        out += c;
    }
    return out + u"\"";
}

// First pass, on characters: ODBC escapes become day numbers, bracketed names
// ("]]" inside stands for "]") become double-quoted identifiers. Strings and
// double-quoted names are copied untouched.
std::u16string RewriteLexical(std::u16string_view s) {
    std::u16string out;
    out.reserve(s.size() + 16);
    size_t i = 0;
    while (i < s.size()) {
        char16_t c = s[i];
        if (c == u'\'' || c == u'"') {
            size_t j = i + 1;
            while (j < s.size()) {
                if (s[j] == c) {
                    if (j + 1 < s.size() && s[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            size_t end = j < s.size() ? j + 1 : j;
            out.append(s.substr(i, end - i));
            i = end;
        } else if (c == u'[') {
            std::u16string name;
            size_t j = i + 1;
            bool closed = false;
            while (j < s.size()) {
                if (s[j] == u']') {
                    if (j + 1 < s.size() && s[j + 1] == u']') {
                        name += u']';
                        j += 2;
                        continue;
                    }
                    closed = true;
                    break;
                }
                name += s[j++];
            }
            if (!closed) {  // leave the broken text for SQLite to refuse
                out.append(s.substr(i));
                break;
            }
            out += QuoteIdentifier(name);
            i = j + 1;
        } else if (c == u'{') {
            // { kind 'body' }
            size_t j = i + 1;
            while (j < s.size() && IsSpace(s[j])) ++j;
            size_t k = j;
            while (k < s.size() && IsWordChar(s[k])) ++k;
            std::u16string kind(s.substr(j, k - j));
            for (auto& ch : kind) ch = Lower(ch);
            size_t q = k;
            while (q < s.size() && IsSpace(s[q])) ++q;
            double days = 0;
            bool done = false;
            if ((kind == std::u16string_view(u"d") || kind == std::u16string_view(u"t") ||
                 kind == std::u16string_view(u"ts")) &&
                q < s.size() && s[q] == u'\'') {
                size_t e = s.find(u'\'', q + 1);
                if (e != std::u16string_view::npos) {
                    size_t r = e + 1;
                    while (r < s.size() && IsSpace(s[r])) ++r;
                    if (r < s.size() && s[r] == u'}' && EscapeDays(kind, s.substr(q + 1, e - q - 1), &days)) {
                        out += NumberText(days);
                        i = r + 1;
                        done = true;
                    }
                }
            }
            if (!done) out += s[i++];
        } else if (IsWordChar(c)) {
            // isnull is an operator word in SQLite; the call form goes to the
            // connection's function of that meaning.
            size_t j = i;
            while (j < s.size() && IsWordChar(s[j])) ++j;
            std::u16string_view word = s.substr(i, j - i);
            size_t k = j;
            while (k < s.size() && IsSpace(s[k])) ++k;
            if (SameNoCase(word, u"isnull") && k < s.size() && s[k] == u'(')
                out += u"adoce_isnull";
            else
                out.append(word);
            i = j;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

struct Token {
    std::u16string_view text;
    size_t begin, end;
};

// Words, quoted names, strings and single punctuation characters.
std::vector<Token> Tokens(std::u16string_view s) {
    std::vector<Token> tokens;
    size_t i = 0;
    while (i < s.size()) {
        if (IsSpace(s[i])) {
            ++i;
            continue;
        }
        size_t b = i;
        if (s[i] == u'\'' || s[i] == u'"') {
            char16_t q = s[i++];
            while (i < s.size()) {
                if (s[i] == q) {
                    if (i + 1 < s.size() && s[i + 1] == q) {
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                ++i;
            }
        } else if (IsWordChar(s[i])) {
            while (i < s.size() && IsWordChar(s[i])) ++i;
        } else {
            ++i;
        }
        tokens.push_back({s.substr(b, i - b), b, i});
    }
    return tokens;
}

// The bare name of an identifier token (a double-quoted one unquoted).
std::u16string BareName(std::u16string_view t) {
    if (t.size() >= 2 && t.front() == u'"') {
        std::u16string out;
        for (size_t i = 1; i + 1 < t.size(); ++i) {
            out += t[i];
            if (t[i] == u'"') ++i;
        }
        return out;
    }
    return std::u16string(t);
}

}  // namespace

SqlCeTranslation TranslateSqlCe(std::u16string_view statement) {
    SqlCeTranslation result;
    std::u16string text = RewriteLexical(statement);
    std::vector<Token> tk = Tokens(text);
    auto is = [&](size_t n, std::u16string_view word) { return n < tk.size() && SameNoCase(tk[n].text, word); };

    // CREATE [UNIQUE] INDEX name ON table (...): SQL Server CE keeps index
    // names per table, SQLite has one name space for the tables and indexes
    // of a file, so the name is made the table's own: several tables each
    // with an index "LocalCol" get all of them.
    if (is(0, u"CREATE")) {
        size_t n = is(1, u"UNIQUE") ? 2 : 1;
        if (is(n, u"INDEX") && n + 3 < tk.size() && is(n + 2, u"ON")) {
            std::u16string index = BareName(tk[n + 1].text), table = BareName(tk[n + 3].text);
            std::u16string renamed = QuoteIdentifier(SameNoCase(index, table) ? index + u"_ix" : table + u"_" + index);
            text.replace(tk[n + 1].begin, tk[n + 1].end - tk[n + 1].begin, renamed);
        }
    }

    // ALTER TABLE t ADD c1 type1, c2 type2 ... and ALTER TABLE t ALTER COLUMN c type.
    if (is(0, u"ALTER") && is(1, u"TABLE") && tk.size() > 4) {
        std::u16string_view tableText = tk[2].text;
        if (is(3, u"ADD") && !is(4, u"CONSTRAINT") && !is(4, u"PRIMARY") && !is(4, u"UNIQUE")) {
            size_t from = is(4, u"COLUMN") ? tk[4].end : tk[3].end;
            int depth = 0;
            size_t start = from;
            std::vector<std::u16string> columns;
            for (size_t n = 4; n < tk.size(); ++n) {
                if (tk[n].text == std::u16string_view(u"("))
                    ++depth;
                else if (tk[n].text == std::u16string_view(u")"))
                    --depth;
                else if (tk[n].text == std::u16string_view(u",") && depth == 0) {
                    columns.push_back(std::u16string(
                        plat::Trim(std::u16string_view(text).substr(start, tk[n].begin - start), plat::kCSpaces)));
                    start = tk[n].end;
                }
            }
            columns.push_back(std::u16string(plat::Trim(std::u16string_view(text).substr(start), plat::kCSpaces)));
            for (auto& c : columns)
                result.statements.push_back(u"ALTER TABLE " + std::u16string(tableText) + u" ADD COLUMN " + c);
            return result;
        }
        if (is(3, u"ALTER") && is(4, u"COLUMN") && tk.size() > 6) {
            result.alterColumn = true;
            result.table = BareName(tableText);
            result.column = BareName(tk[5].text);
            result.type = std::u16string(plat::Trim(std::u16string_view(text).substr(tk[6].begin), plat::kCSpaces));
            return result;
        }
    }
    // SELECT [DISTINCT|ALL] TOP n ... and TOP (n): SQLite has no TOP, only a
    // LIMIT after the whole statement, which is the same thing for one
    // SELECT. A compound SELECT, TOP n PERCENT or a statement that has its
    // LIMIT already is left for SQLite to refuse.
    if (is(0, u"SELECT")) {
        size_t n = is(1, u"DISTINCT") || is(1, u"ALL") ? 2 : 1;
        const auto number = [&](size_t at) {
            if (at >= tk.size() || tk[at].text.empty() || tk[at].text.size() > 9) return false;
            for (char16_t c : tk[at].text)
                if (!IsDigit(c)) return false;
            return true;
        };
        const bool bare = is(n, u"TOP") && number(n + 1);
        const bool paren = is(n, u"TOP") && n + 3 < tk.size() && tk[n + 1].text == std::u16string_view(u"(") &&
                           number(n + 2) && tk[n + 3].text == std::u16string_view(u")");
        bool single = true;
        int depth = 0;
        for (const Token& t : tk) {
            if (t.text == std::u16string_view(u"("))
                ++depth;
            else if (t.text == std::u16string_view(u")"))
                --depth;
            else if (depth == 0 && (SameNoCase(t.text, u"UNION") || SameNoCase(t.text, u"INTERSECT") ||
                                    SameNoCase(t.text, u"EXCEPT") || SameNoCase(t.text, u"LIMIT")))
                single = false;
        }
        const size_t last = paren ? n + 3 : n + 1;
        if ((bare || paren) && single && !is(last + 1, u"PERCENT")) {
            const std::u16string count(tk[paren ? n + 2 : n + 1].text);
            size_t end = text.size();
            while (end > tk[last].end && (IsSpace(text[end - 1]) || text[end - 1] == u';')) --end;
            text = text.substr(0, tk[n].begin) + text.substr(tk[last].end, end - tk[last].end);
            text += u" LIMIT " + count;
        }
    }
    result.statements.push_back(std::move(text));
    return result;
}

std::u16string ConnectionTextValue(std::u16string_view text, std::u16string_view key) {
    size_t i = 0;
    while (i <= text.size()) {
        size_t semi = text.find(u';', i);
        if (semi == std::u16string_view::npos) semi = text.size();
        std::u16string_view part = text.substr(i, semi - i);
        size_t eq = part.find(u'=');
        if (eq != std::u16string_view::npos && SameNoCase(plat::Trim(part.substr(0, eq), plat::kCSpaces), key))
            return std::u16string(plat::Trim(part.substr(eq + 1), plat::kCSpaces));
        i = semi + 1;
    }
    return {};
}

}  // namespace plat
