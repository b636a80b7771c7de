// Reading a client's sort column, select list and condition into the
// table's own columns and literal values, and writing the SQL anew from
// them; anything that does not read that way is refused.
#include "platform/platform.h"

#include "runtime/network/ServerSqlFilter.h"

#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/SQLDatabase.h"

#include <cwctype>
#include <string>

namespace netsql {
namespace {

// Turns a client's text into SQL in two stages: Tokenize splits it into tokens closed by one End
// token, and the readers then look names up in the table's ColumnList and write SQL from the
// columns found and from literals. ReadCondition does this through ConditionReader, a recursive
// descent over the tokens, while the sort column, select list and number check read the token
// vector directly. The End token bounds the look-ahead, so the readers go on only after Tokenize
// has returned true. Failure comes back as false, with a reason where the function has a why, or
// as -1.
enum class Tok { Word, Name, Text, Number, Symbol, End };

// A default Token is the End mark; Tokenize sets kind and text for the others.
struct Token {
    Tok kind = Tok::End;
    std::u16string text;  // brackets and quotes removed, escapes undone
};

// Works one UTF-16 unit at a time, so the length stays the same.
std::u16string Upper(std::u16string s) {
    for (auto& c : s) c = char16_t(std::towupper(wint_t(c)));
    return s;
}

// Digits count as well, but Tokenize tests for a digit first, so a word does not begin with one.
bool IsNameChar(char16_t c) { return c == u'_' || std::iswalnum(wint_t(c)); }

// A delimited part starting at s[i] (the opening character); the closing one
// doubled stands for itself.
bool ReadDelimited(const std::u16string& s, size_t& i, char16_t close, std::u16string& out) {
    // On success i ends just past the closing character. With ']' as close, [a]]b] gives a]b.
    ++i;
    for (;;) {
        if (i >= s.size()) return false;
        if (s[i] == close) {
            if (i + 1 < s.size() && s[i + 1] == close) {
                out += close;
                i += 2;
                continue;
            }
            ++i;
            return true;
        }
        out += s[i++];
    }
}

// Temp<=5 becomes Word, Symbol, Number, End. On false, out may already hold the tokens before the
// bad spot.
bool Tokenize(const CString& input, std::vector<Token>& out, CString& why) {
    const std::u16string s(input.GetString());
    const char16_t open = GetGlobalData().m_chSQLOpenBracket, close = GetGlobalData().m_chSQLCloseBracket;
    for (size_t i = 0; i < s.size();) {
        const char16_t c = s[i];
        Token t;
        if (std::iswspace(wint_t(c))) {
            ++i;
            continue;
        }
        if (c == u'\'') {
            t.kind = Tok::Text;
            if (!ReadDelimited(s, i, u'\'', t.text)) {
                why = u"unterminated text";
                return false;
            }
        } else if (c == open || c == u'[' || c == u'"') {
            t.kind = Tok::Name;
            // A double quote closes itself and the configured bracket closes with its partner; a
            // '[' that is not the configured one closes with ']'. An empty name is refused below,
            // while an empty text is allowed.
            const char16_t end = c == u'"' ? u'"' : (c == open ? close : u']');
            if (!ReadDelimited(s, i, end, t.text) || t.text.empty()) {
                why = u"malformed name";
                return false;
            }
        } else if (std::iswdigit(wint_t(c)) || (c == u'.' && i + 1 < s.size() && std::iswdigit(wint_t(s[i + 1])))) {
            size_t j = i;
            bool point = false;
            // The number takes one point at most, so 1.2.3 stops before its second point and is
            // refused further down.
            while (j < s.size() && (std::iswdigit(wint_t(s[j])) || (s[j] == u'.' && !point))) {
                if (s[j] == u'.') point = true;
                ++j;
            }
            // An exponent needs a digit after its optional sign: 1e5 and 1E-3 pass, 1e and 1e+ do
            // not.
            if (j < s.size() && (s[j] == u'e' || s[j] == u'E')) {
                size_t k = j + 1;
                if (k < s.size() && (s[k] == u'+' || s[k] == u'-')) ++k;
                if (k >= s.size() || !std::iswdigit(wint_t(s[k]))) {
                    why = u"malformed number";
                    return false;
                }
                while (k < s.size() && std::iswdigit(wint_t(s[k]))) ++k;
                j = k;
            }
            // A number that runs into a letter, underscore or point is refused whole; otherwise
            // 12abc would split into a number and a word.
            if (j < s.size() && (IsNameChar(s[j]) || s[j] == u'.')) {
                why = u"malformed number";
                return false;
            }
            t.kind = Tok::Number;
            t.text = s.substr(i, j - i);
            i = j;
        } else if (IsNameChar(c)) {
            size_t j = i;
            while (j < s.size() && IsNameChar(s[j])) ++j;
            t.kind = Tok::Word;
            t.text = s.substr(i, j - i);
            i = j;
        } else {
            // The two-character operators are tried first, or <= would come out as < followed by
            // =.
            static const char16_t* const two[] = {u"<>", u"!=", u"<=", u">="};
            bool matched = false;
            for (const char16_t* op : two)
                if (s.compare(i, 2, op) == 0) {
                    t.text = op;
                    i += 2;
                    matched = true;
                    break;
                }
            if (!matched) {
                // Characters outside this set, such as a semicolon, end the read here unless they
                // stand inside quotes or brackets.
                if (std::u16string(u"=<>(),*-+").find(c) == std::u16string::npos) {
                    why = CString(u"unexpected character '") + CString(c, 1) + u"'";
                    return false;
                }
                t.text = std::u16string(1, c);
                ++i;
            }
            t.kind = Tok::Symbol;
        }
        out.push_back(std::move(t));
    }
    // Because of this mark the vector is not empty after success, and a size of 2 means exactly
    // one real token.
    out.push_back(Token{});
    return true;
}

// A column name of the settings without the brackets it may carry.
std::u16string BareName(const CString& name) {
    std::u16string s(plat::Trim(name.GetString(), plat::kCSpaces));
    const char16_t open = GetGlobalData().m_chSQLOpenBracket, close = GetGlobalData().m_chSQLCloseBracket;
    // Brackets come off only when the closing one is the last character. In [a]b] the name would
    // close after a, so that text is returned as it stands.
    if (s.size() >= 2 && ((s.front() == open && s.back() == close) || (s.front() == u'[' && s.back() == u']'))) {
        const char16_t end = s.back();
        std::u16string inner;
        size_t i = 0;
        if (ReadDelimited(s, i, end, inner) && i == s.size()) return inner;
    }
    return s;
}

// Both sides are compared bare and in upper case; of two names that differ only in case the first
// one wins.
int FindName(const ColumnList& columns, const std::u16string& name) {
    const std::u16string wanted = Upper(name);
    for (size_t i = 0; i < columns.size(); ++i)
        if (Upper(BareName(columns[i])) == wanted) return int(i);
    return -1;
}

// The word must be given in upper case. A name in brackets or double quotes is not a keyword, so
// [OR] can still be a column.
bool IsKeyword(const Token& t, const char16_t* word) { return t.kind == Tok::Word && Upper(t.text) == word; }

// Each grammar method consumes the tokens of its rule and hands back the rewritten SQL in out, or
// returns false. The column list and tokens are held by reference and must outlive the reader; the
// position is not reset, so one object serves one Read.
class ConditionReader {
public:
    ConditionReader(const ColumnList& columns, const std::vector<Token>& tokens) : m_columns(columns), m_t(tokens) {}

    bool Read(CString& sql, CString& why) {
        if (!Condition(sql)) {
            why = m_why;
            return false;
        }
        // The condition must use up the whole text: in a = 1 b the leftover b is refused, not
        // dropped.
        if (Peek().kind != Tok::End) {
            why = CString(u"unexpected '") + Peek().text.c_str() + u"'";
            return false;
        }
        return true;
    }

private:
    const Token& Peek() const { return m_t[m_pos]; }
    // Taking at the End token does not advance, so m_pos stays a valid index and Peek needs no
    // check.
    const Token& Take() { return m_t[m_pos < m_t.size() - 1 ? m_pos++ : m_pos]; }
    bool Symbol(const char16_t* s) const { return Peek().kind == Tok::Symbol && Peek().text == s; }
    // Keeps the first reason given, and returns false so that callers can write return Fail(...).
    bool Fail(const CString& why) {
        if (m_why.IsEmpty()) m_why = why;
        return false;
    }

    bool Condition(CString& out) {
        // Bounds the recursion. The outermost condition counts as 1, so 31 nested parentheses pass
        // and the next is refused. The count is taken back only on success, since a failure ends
        // the whole read.
        if (++m_depth > 32) return Fail(u"condition nested too deep");
        CString term;
        if (!Term(term)) return false;
        out = term;
        while (IsKeyword(Peek(), u"OR")) {
            Take();
            if (!Term(term)) return false;
            out += u" OR " + term;
        }
        --m_depth;
        return true;
    }

    // AND is gathered below OR, so a = 1 OR b = 2 AND c = 3 is read as two terms. SQL groups it
    // the same way, and no extra parentheses are written.
    bool Term(CString& out) {
        CString factor;
        if (!Factor(factor)) return false;
        out = factor;
        while (IsKeyword(Peek(), u"AND")) {
            Take();
            if (!Factor(factor)) return false;
            out += u" AND " + factor;
        }
        return true;
    }

    bool Factor(CString& out) {
        if (IsKeyword(Peek(), u"NOT")) {
            Take();
            // NOT calls Factor directly, without passing Condition, so it has to count its own
            // level against the same limit.
            if (++m_depth > 32) return Fail(u"condition nested too deep");
            CString inner;
            if (!Factor(inner)) return false;
            --m_depth;
            out = u"NOT " + inner;
            return true;
        }
        if (Symbol(u"(")) {
            Take();
            CString inner;
            if (!Condition(inner)) return false;
            if (!Symbol(u")")) return Fail(u"missing ')'");
            Take();
            // The client's parentheses are written back, which keeps its grouping in the new SQL.
            out = u"(" + inner + u")";
            return true;
        }
        CString column;
        if (!Column(column)) return false;
        return Test(column, out);
    }

    bool Column(CString& out) {
        const Token& t = Peek();
        if (t.kind != Tok::Word && t.kind != Tok::Name) return Fail(u"a column name expected");
        // The column list decides here, so a word that is no column, such as a function name,
        // stops the read.
        const int index = FindName(m_columns, t.text);
        if (index < 0) return Fail(CString(u"unknown column '") + t.text.c_str() + u"'");
        Take();
        out = ColumnSql(m_columns, index);
        return true;
    }

    // Accepts literals only, so a column name cannot stand on the right of a comparison.
    bool Value(CString& out) {
        const Token& t = Peek();
        if (t.kind == Tok::Text) {
            out = TextLiteral(CString(t.text.c_str()));
            Take();
            return true;
        }
        CString sign;
        if (Symbol(u"-") || Symbol(u"+")) {
            // One sign at most: after a minus the next token must be a number, so two minus signs
            // in a row are refused. A plus is dropped.
            sign = Take().text.c_str();
            if (sign == u"+") sign.Empty();
        }
        if (Peek().kind == Tok::Number) {
            out = sign + Take().text.c_str();
            return true;
        }
        return Fail(u"a text in quotes or a number expected");
    }

    bool Test(const CString& column, CString& out) {
        static const char16_t* const ops[] = {u"=", u"<>", u"!=", u"<", u"<=", u">", u">="};
        for (const char16_t* op : ops)
            if (Symbol(op)) {
                Take();
                CString value;
                if (!Value(value)) return false;
                // Both spellings of "not equal" leave as <>.
                out = column + u" " + (CString(op) == u"!=" ? CString(u"<>") : CString(op)) + u" " + value;
                return true;
            }
        if (IsKeyword(Peek(), u"IS")) {
            Take();
            bool negated = false;
            if (IsKeyword(Peek(), u"NOT")) {
                Take();
                negated = true;
            }
            if (!IsKeyword(Peek(), u"NULL")) return Fail(u"NULL expected after IS");
            Take();
            out = column + (negated ? u" IS NOT NULL" : u" IS NULL");
            return true;
        }
        CString negation;
        // This NOT belongs to LIKE, BETWEEN or IN; before anything else it ends in the failure at
        // the bottom.
        if (IsKeyword(Peek(), u"NOT")) {
            Take();
            negation = u" NOT";
        }
        if (IsKeyword(Peek(), u"LIKE")) {
            Take();
            if (Peek().kind != Tok::Text) return Fail(u"a text in quotes expected after LIKE");
            out = column + negation + u" LIKE " + TextLiteral(CString(Take().text.c_str()));
            return true;
        }
        if (IsKeyword(Peek(), u"BETWEEN")) {
            Take();
            CString low, high;
            if (!Value(low)) return false;
            // The AND between the bounds is consumed here, before Term can see it: in a BETWEEN 1
            // AND 5 AND b = 2 only the second AND joins two factors.
            if (!IsKeyword(Peek(), u"AND")) return Fail(u"AND expected in BETWEEN");
            Take();
            if (!Value(high)) return false;
            out = column + negation + u" BETWEEN " + low + u" AND " + high;
            return true;
        }
        if (IsKeyword(Peek(), u"IN")) {
            Take();
            if (!Symbol(u"(")) return Fail(u"'(' expected after IN");
            Take();
            CString list, value;
            for (int n = 0;; ++n) {
                // n is the number of values already read, so 256 are accepted and one more is
                // refused. An empty list or a trailing comma fails in Value.
                if (n >= 256) return Fail(u"too many values in IN");
                if (!Value(value)) return false;
                list += (n ? u", " : u"") + value;
                if (Symbol(u",")) {
                    Take();
                    continue;
                }
                if (!Symbol(u")")) return Fail(u"')' expected after the IN values");
                Take();
                break;
            }
            out = column + negation + u" IN (" + list + u")";
            return true;
        }
        return Fail(u"a comparison expected after the column");
    }

    const ColumnList& m_columns;
    const std::vector<Token>& m_t;
    size_t m_pos = 0;
    int m_depth = 0;
    CString m_why;
};

}  // namespace

int FindColumn(const ColumnList& columns, const CString& text) {
    std::vector<Token> tokens;
    CString why;
    // A column name that contains a blank must come in brackets or double quotes, since bare it
    // would be two tokens.
    if (!Tokenize(text, tokens, why) || tokens.size() != 2) return -1;
    if (tokens[0].kind != Tok::Word && tokens[0].kind != Tok::Name) return -1;
    return FindName(columns, tokens[0].text);
}

// The index is not checked: it must lie in 0..size-1, so a caller has to sort out the -1 of a
// failed search first.
CString ColumnSql(const ColumnList& columns, int index) {
    CString name(BareName(columns[size_t(index)]).c_str());
    QuoteSQLName(name);
    return name;
}

CString TextLiteral(const CString& text) {
    CString doubled(text);
    // O'Brien becomes 'O''Brien'.
    doubled.Replace(u"'", u"''");
    return u"'" + doubled + u"'";
}

bool IsNumberText(const CString& text) {
    std::vector<Token> tokens;
    CString why;
    if (!Tokenize(text, tokens, why)) return false;
    size_t i = 0;
    if (tokens[i].kind == Tok::Symbol && (tokens[i].text == u"-" || tokens[i].text == u"+")) ++i;
    // The token at i + 1 exists whenever the one at i is a number, because End follows it.
    return tokens[i].kind == Tok::Number && tokens[i + 1].kind == Tok::End;
}

bool ReadOrderBy(const ColumnList& columns, const CString& text, bool allowPosition, CString& sql, CString& why) {
    std::vector<Token> tokens;
    if (!Tokenize(text, tokens, why)) return false;
    // A direction such as Temp DESC makes two tokens and is refused; the caller adds the direction
    // itself.
    if (tokens.size() != 2) {
        why = u"one column name expected";
        return false;
    }
    const Token& t = tokens[0];
    if (t.kind == Tok::Number && allowPosition) {
        long n = 0;
        // At most six characters keeps n within a long; a point or exponent, as in 1.5, clears
        // digits in the loop.
        bool digits = t.text.size() <= 6;
        for (char16_t c : t.text) {
            if (c < u'0' || c > u'9')
                digits = false;
            else
                n = n * 10 + (c - u'0');
        }
        if (digits && n >= 1 && n <= long(columns.size())) {
            sql.Format(u"%ld", n);
            return true;
        }
        why = u"no such column position";
        return false;
    }
    const int index = (t.kind == Tok::Word || t.kind == Tok::Name) ? FindName(columns, t.text) : -1;
    if (index < 0) {
        why = CString(u"unknown column '") + t.text.c_str() + u"'";
        return false;
    }
    sql = ColumnSql(columns, index);
    return true;
}

bool ReadSelectList(const ColumnList& columns, const CString& text, CString& sql, std::vector<int>& selected,
                    CString& why) {
    std::vector<Token> tokens;
    selected.clear();
    if (!Tokenize(text, tokens, why)) return false;
    // The star counts only when it stands alone, and then selects each column in list order.
    if (tokens.size() == 2 && tokens[0].kind == Tok::Symbol && tokens[0].text == u"*") {
        sql = u"*";
        for (size_t i = 0; i < columns.size(); ++i) selected.push_back(int(i));
        return true;
    }
    sql.Empty();
    // Names stand at even places and commas at odd ones: a, b is read at i = 0 and i = 2. On
    // failure sql and selected may hold the part already read.
    for (size_t i = 0;; i += 2) {
        const Token& t = tokens[i];
        const int index = (t.kind == Tok::Word || t.kind == Tok::Name) ? FindName(columns, t.text) : -1;
        if (index < 0) {
            why = t.kind == Tok::End ? CString(u"a column name expected")
                                     : CString(u"unknown column '") + t.text.c_str() + u"'";
            return false;
        }
        if (!sql.IsEmpty()) sql += u", ";
        sql += ColumnSql(columns, index);
        selected.push_back(index);
        // Token i was a column name and so not End, which means one more token follows.
        const Token& next = tokens[i + 1];
        if (next.kind == Tok::End) return true;
        if (next.kind != Tok::Symbol || next.text != u",") {
            why = CString(u"unexpected '") + next.text.c_str() + u"'";
            return false;
        }
    }
}

bool ReadCondition(const ColumnList& columns, const CString& text, CString& sql, CString& why) {
    std::vector<Token> tokens;
    if (!Tokenize(text, tokens, why)) return false;
    return ConditionReader(columns, tokens).Read(sql, why);
}

}  // namespace netsql
