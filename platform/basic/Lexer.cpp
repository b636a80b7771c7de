// The lexer of the Basic script language.
#include "platform/platform.h"

#include "platform/basic/Lexer.h"
#include "platform/win32/Unicode.h"

#include <cmath>

namespace plat::basic {

namespace {

// Any code unit above 0x7F counts as a letter, so accented letters and both halves of a surrogate
// pair may stand in a name without being classified further.
bool IsIdentStart(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_' || c > 0x7f; }
bool IsIdentChar(char16_t c) { return IsIdentStart(c) || (c >= u'0' && c <= u'9'); }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// One pass over the text: Run looks at the current character, picks the reader for it, and each
// reader marks its start, advances through Adv and pushes at most one token. Blanks, comments and
// joined lines yield no token. The first error throws, so no partial token list gets out. The
// order of the tests in Run matters, since several readers could claim the same character.
class Lexer {
public:
    explicit Lexer(std::u16string_view t) : m_text(t) {}

    std::vector<Token> Run() {
        while (m_pos < m_text.size()) {
            char16_t c = m_text[m_pos];
            if (c == u' ' || c == u'\t' || c == u'\r') {
                Adv();
                continue;
            }
            // Tested before IsIdentStart, which also accepts '_' and would turn the continuation
            // mark into a name.
            if (c == u'_' && AtContinuation()) {
                SkipToNextLine();
                continue;
            }
            if (c == u'\n') {
                Mark();
                Push(Tok::Eol, u"\n");
                Adv();
                continue;
            }
            // Must come before the test for a lone ':', or the name:=value form of an argument
            // would split into a statement end and an '='.
            if (c == u':' && m_pos + 1 < m_text.size() && m_text[m_pos + 1] == u'=') {
                Mark();
                Adv();
                Adv();
                Push(Tok::Op, u":=");
                continue;
            }
            if (c == u':') {
                Mark();
                // Same kind as a new line, but the text differs: Push and the single-line If of
                // the parser tell ":" from "\n" by it.
                Push(Tok::Eol, u":");
                Adv();
                continue;
            }
            if (c == u'\'') {
                SkipComment();
                continue;
            }
            if (IsIdentStart(c)) {
                Ident();
                continue;
            }
            // A '.' opens a number only with a digit right behind it: ".5" is a literal, while the
            // '.' of "obj.Name" goes on to Operator.
            if (IsDigit(c) || (c == u'.' && m_pos + 1 < m_text.size() && IsDigit(m_text[m_pos + 1]))) {
                Number();
                continue;
            }
            if (c == u'&' && m_pos + 1 < m_text.size() &&
                (m_text[m_pos + 1] == u'H' || m_text[m_pos + 1] == u'h' || m_text[m_pos + 1] == u'O' ||
                 m_text[m_pos + 1] == u'o')) {
                Radix();
                continue;
            }
            if (c == u'"') {
                String();
                continue;
            }
            // A '#' that opens no date falls through to Operator, which has no such symbol and
            // reports an invalid character.
            if (c == u'#' && DateAhead()) {
                DateLit();
                continue;
            }
            Operator();
        }
        // The closing Eol ends a last statement that has no new line. Its empty text makes it
        // neither a new line nor a colon. The End token must stay last, because the parser's
        // cursor stops on it.
        Mark();
        Push(Tok::Eol, u"");
        Push(Tok::End, u"");
        // The tokens are moved out, so a Lexer object serves for one Run.
        return std::move(m_out);
    }

private:
    // Needs m_pos inside the text. All movement goes through here, so that line and column stay
    // right even across strings, comments and joined lines.
    void Adv() {
        if (m_text[m_pos] == u'\n') {
            ++m_line;
            m_col = 1;
        } else {
            ++m_col;
        }
        ++m_pos;
    }

    [[noreturn]] void Fail(const std::string& msg, int line, int col) { throw BasicError(kErrSyntax, msg, line, col); }

    // Places the token at the last Mark, not at the cursor, so a reader must call Mark before it
    // advances. The returned reference holds only until the next Push, which may move the vector.
    Token& Push(Tok k, std::u16string text) {
        Token tk;
        tk.kind = k;
        tk.text = std::move(text);
        tk.line = m_sl;
        tk.col = m_sc;
        // A ':' does not start a line: in "a = 1: 10" the 10 is no line number.
        tk.lineStart = m_out.empty() || (m_out.back().kind == Tok::Eol && m_out.back().text == u"\n");
        m_out.push_back(std::move(tk));
        return m_out.back();
    }

    void Mark() {
        m_sl = m_line;
        m_sc = m_col;
    }

    // " _" at the end of a line joins it with the next one.
    bool AtContinuation() const {
        // The '_' needs a blank before it, or the very start of the text; otherwise it is read as
        // part of a name.
        if (m_pos > 0 && m_text[m_pos - 1] != u' ' && m_text[m_pos - 1] != u'\t') return false;
        size_t q = m_pos + 1;
        while (q < m_text.size() && (m_text[q] == u' ' || m_text[q] == u'\t' || m_text[q] == u'\r')) ++q;
        return q >= m_text.size() || m_text[q] == u'\n';
    }

    // Steps over the new line without pushing an Eol; that is what joins the two lines. Adv still
    // counts the line.
    void SkipToNextLine() {
        while (m_pos < m_text.size() && m_text[m_pos] != u'\n') Adv();
        if (m_pos < m_text.size()) Adv();
    }

    // Stops in front of the new line, so that Run still pushes the Eol that ends the statement
    // before the comment.
    void SkipComment() {
        while (m_pos < m_text.size() && m_text[m_pos] != u'\n') Adv();
    }

    void Ident() {
        Mark();
        size_t s = m_pos;
        while (m_pos < m_text.size() && IsIdentChar(m_text[m_pos])) Adv();
        std::u16string text(m_text.substr(s, m_pos - s));
        std::u16string up = UpperName(text);
        // Compared after the whole name is read, so "Remark" stays an ordinary name. No token is
        // pushed.
        if (up == u"REM") {
            SkipComment();
            return;
        }
        char16_t suffix = 0;
        if (m_pos < m_text.size()) {
            char16_t c = m_text[m_pos];
            // A suffix sits directly after the name; "a&b" is still a concatenation.
            bool amp = c == u'&' &&
                       !(m_pos + 1 < m_text.size() && (IsIdentChar(m_text[m_pos + 1]) || m_text[m_pos + 1] == u'"'));
            // For '#', DateAhead decides: with a digit behind it and a closing '#' later on the
            // line, it is left to open a date instead of being taken as the suffix of the name.
            if (c == u'%' || c == u'!' || c == u'$' || c == u'@' || amp || (c == u'#' && !DateAhead())) {
                suffix = c;
                Adv();
            }
        }
        Token& tk = Push(Tok::Ident, std::move(text));
        tk.upper = std::move(up);
        tk.suffix = suffix;
    }

    // Decimal literal: an integer that fits 16 bits is Integer, 32 bits Long,
    // anything else (or with '.', an exponent or '#') Double.
    void Number() {
        Mark();
        size_t s = m_pos;
        bool real = false;
        while (m_pos < m_text.size() && IsDigit(m_text[m_pos])) Adv();
        if (m_pos < m_text.size() && m_text[m_pos] == u'.') {
            real = true;
            Adv();
            while (m_pos < m_text.size() && IsDigit(m_text[m_pos])) Adv();
        }
        if (m_pos < m_text.size() &&
            (m_text[m_pos] == u'E' || m_text[m_pos] == u'e' || m_text[m_pos] == u'D' || m_text[m_pos] == u'd')) {
            // Looks ahead before taking the exponent letter: without a digit after it and its
            // optional sign, "1E" is the number 1 followed by the name E.
            size_t q = m_pos + 1;
            if (q < m_text.size() && (m_text[q] == u'+' || m_text[q] == u'-')) ++q;
            if (q < m_text.size() && IsDigit(m_text[q])) {
                real = true;
                while (m_pos < q) Adv();
                while (m_pos < m_text.size() && IsDigit(m_text[m_pos])) Adv();
            }
        }
        // strtod knows only 'e' as exponent mark, so the Basic 'D' is rewritten: "1D3" is parsed
        // as "1e3" and gives 1000.
        std::string digits;
        for (size_t i = s; i < m_pos; ++i)
            digits.push_back(m_text[i] == u'D' || m_text[i] == u'd' ? 'e' : static_cast<char>(m_text[i]));
        double d = std::strtod(digits.c_str(), nullptr);
        char16_t suffix = 0;
        if (m_pos < m_text.size() && (m_text[m_pos] == u'%' || m_text[m_pos] == u'&' || m_text[m_pos] == u'!' ||
                                      m_text[m_pos] == u'#' || m_text[m_pos] == u'@')) {
            suffix = m_text[m_pos];
            Adv();
        }
        // The text includes the suffix character, by which the parser's LabelName tells "10%" from
        // a plain line number.
        Token& tk = Push(Tok::Number, std::u16string(m_text.substr(s, m_pos - s)));
        tk.value = MakeNumber(d, real, suffix);
    }

    // d is never negative, since a minus sign is an operator of its own. So 32768 in "-32768" is
    // judged alone and becomes a Long. A fraction or an exponent with '%' or '&' is refused as an
    // overflow rather than rounded.
    Value MakeNumber(double d, bool real, char16_t suffix) {
        switch (suffix) {
        case u'%':
            if (real || d > 32767) Fail("Overflow", m_sl, m_sc);
            return Value::Int(static_cast<SHORT>(d));
        case u'&':
            if (real || d > 2147483647.0) Fail("Overflow", m_sl, m_sc);
            return Value::Long(static_cast<LONG>(d));
        case u'!': {
            Value v;
            v.raw().vt = VT_R4;
            v.raw().fltVal = static_cast<float>(d);
            return v;
        }
        case u'#': return Value::Dbl(d);
        case u'@': return Value::Dbl(d).To(VT_CY);
        default: break;
        }
        // Without a suffix the smallest fitting type wins: 32767 is an Integer, 40000 a Long,
        // 3000000000 a Double, and 1.0 a Double because it has a point.
        if (!real && d <= 32767) return Value::Int(static_cast<SHORT>(d));
        if (!real && d <= 2147483647.0) return Value::Long(static_cast<LONG>(d));
        return Value::Dbl(d);
    }

    // &H and &O literals: the bit pattern of an Integer when it fits 16
    // bits (&HFFFF is -1), else of a Long.
    void Radix() {
        Mark();
        size_t s = m_pos;
        Adv();
        bool hex = m_text[m_pos] == u'H' || m_text[m_pos] == u'h';
        Adv();
        uint64_t v = 0;
        int n = 0;
        while (m_pos < m_text.size()) {
            char16_t c = m_text[m_pos];
            int dv;
            if (IsDigit(c))
                dv = c - u'0';
            else if (hex && c >= u'A' && c <= u'F')
                dv = c - u'A' + 10;
            else if (hex && c >= u'a' && c <= u'f')
                dv = c - u'a' + 10;
            else
                break;
            // An 8 or 9 ends an octal literal instead of failing: "&O18" is the literal 1 followed
            // by the number 8.
            if (!hex && dv > 7) break;
            v = v * (hex ? 16 : 8) + static_cast<uint64_t>(dv);
            // Checked at every digit, so v is at most 32 bits wide before the next multiplication
            // and the 64-bit arithmetic cannot wrap, however many digits follow.
            if (v > 0xffffffffull) Fail("Overflow", m_sl, m_sc);
            ++n;
            Adv();
        }
        if (n == 0) Fail("Expected: hexadecimal or octal digits", m_sl, m_sc);
        bool forceLong = false;
        if (m_pos < m_text.size() && m_text[m_pos] == u'&') {
            forceLong = true;
            Adv();
        } else if (m_pos < m_text.size() && m_text[m_pos] == u'%')
            Adv();
        Token& tk = Push(Tok::Number, std::u16string(m_text.substr(s, m_pos - s)));
        // The '&' suffix keeps a 16-bit pattern from being read as negative: &HFFFF is -1, &HFFFF&
        // is 65535. Above 16 bits the Long takes the pattern, so &HFFFFFFFF is -1 as well.
        if (!forceLong && v <= 0xffff)
            tk.value = Value::Int(static_cast<SHORT>(static_cast<uint16_t>(v)));
        else
            tk.value = Value::Long(static_cast<LONG>(static_cast<uint32_t>(v)));
    }

    void String() {
        Mark();
        Adv();
        std::u16string s;
        for (;;) {
            // A string cannot span lines. The error points at the opening quote, which Mark
            // recorded.
            if (m_pos >= m_text.size() || m_text[m_pos] == u'\n') Fail("Expected: end of string", m_sl, m_sc);
            if (m_text[m_pos] == u'"') {
                // A doubled quote stands for one quote and does not close the string: "a""b" holds
                // a"b.
                if (m_pos + 1 < m_text.size() && m_text[m_pos + 1] == u'"') {
                    s.push_back(u'"');
                    Adv();
                    Adv();
                    continue;
                }
                Adv();
                break;
            }
            s.push_back(m_text[m_pos]);
            Adv();
        }
        Token& tk = Push(Tok::String, s);
        tk.value = Value::Str(s);
    }

    // A '#' opens a date literal when a closing '#' follows on the same line
    // and what lies between starts with a digit.
    bool DateAhead() const {
        // Expects the cursor on the '#'. It moves nothing, so Run and Ident can both ask before
        // they decide.
        size_t q = m_pos + 1;
        if (q >= m_text.size() || !IsDigit(m_text[q])) return false;
        while (q < m_text.size() && m_text[q] != u'\n') {
            if (m_text[q] == u'#') return true;
            ++q;
        }
        return false;
    }

    void DateLit() {
        Mark();
        Adv();
        std::u16string s;
        // Has no end-of-text test of its own: it relies on DateAhead having found the closing '#'.
        while (m_text[m_pos] != u'#') {
            s.push_back(m_text[m_pos]);
            Adv();
        }
        Adv();
        DATE d = 0;
        // Date literals are written in the US form whatever the locale is.
        if (FAILED(VarDateFromStr(s.c_str(), 0x0409, 0, &d))) Fail("Invalid date literal", m_sl, m_sc);
        Token& tk = Push(Tok::Date, s);
        tk.value = Value::Date(d);
    }

    void Operator() {
        Mark();
        // Pairs are tried before single characters, or "<=" would become '<' and '='. The reversed
        // spellings are turned into the usual ones, so the parser has to know only "<=", ">=" and
        // "<>".
        static const char16_t* two[] = {u"<=", u">=", u"<>", u"=<", u"=>", u"><"};
        if (m_pos + 1 < m_text.size()) {
            for (auto* op : two) {
                if (m_text[m_pos] == op[0] && m_text[m_pos + 1] == op[1]) {
                    std::u16string o(op);
                    if (o == u"=<") o = u"<=";
                    if (o == u"=>") o = u">=";
                    if (o == u"><") o = u"<>";
                    Adv();
                    Adv();
                    Push(Tok::Op, o);
                    return;
                }
            }
        }
        char16_t c = m_text[m_pos];
        if (std::u16string_view(u"+-*/\\^&=<>(),.!;").find(c) == std::u16string_view::npos)
            Fail("Invalid character", m_sl, m_sc);
        Adv();
        Push(Tok::Op, std::u16string(1, c));
    }

    // A view, not a copy: the text must outlive the Lexer. The tokens own their strings and may
    // outlive both.
    std::u16string_view m_text;
    size_t m_pos = 0;
    // The running position, then the marked start of the token being read. Both count from 1, and
    // columns count UTF-16 units.
    int m_line = 1, m_col = 1, m_sl = 1, m_sc = 1;
    std::vector<Token> m_out;
};

}  // namespace

std::u16string UpperName(std::u16string_view name) {
    std::u16string r(name);
    for (auto& c : r)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    return r;
}

std::vector<Token> Tokenize(std::u16string_view text) { return Lexer(text).Run(); }

}  // namespace plat::basic
