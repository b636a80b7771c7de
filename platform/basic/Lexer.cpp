// The lexer of the Basic script language.
#include "platform/platform.h"

#include "platform/basic/Lexer.h"
#include "platform/win32/Unicode.h"

#include <cmath>

namespace plat::basic {

namespace {

bool IsIdentStart(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_' || c > 0x7f; }
bool IsIdentChar(char16_t c) { return IsIdentStart(c) || (c >= u'0' && c <= u'9'); }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

std::u16string Upper(std::u16string_view s) {
    std::u16string r(s);
    for (auto& c : r)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    return r;
}

class Lexer {
public:
    explicit Lexer(std::u16string_view t) : t_(t) {}

    std::vector<Token> Run() {
        while (p_ < t_.size()) {
            char16_t c = t_[p_];
            if (c == u' ' || c == u'\t' || c == u'\r') {
                Adv();
                continue;
            }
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
            if (c == u':' && p_ + 1 < t_.size() && t_[p_ + 1] == u'=') {
                Mark();
                Adv();
                Adv();
                Push(Tok::Op, u":=");
                continue;
            }
            if (c == u':') {
                Mark();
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
            if (IsDigit(c) || (c == u'.' && p_ + 1 < t_.size() && IsDigit(t_[p_ + 1]))) {
                Number();
                continue;
            }
            if (c == u'&' && p_ + 1 < t_.size() &&
                (t_[p_ + 1] == u'H' || t_[p_ + 1] == u'h' || t_[p_ + 1] == u'O' || t_[p_ + 1] == u'o')) {
                Radix();
                continue;
            }
            if (c == u'"') {
                String();
                continue;
            }
            if (c == u'#' && DateAhead()) {
                DateLit();
                continue;
            }
            Operator();
        }
        Mark();
        Push(Tok::Eol, u"");
        Push(Tok::End, u"");
        return std::move(out_);
    }

private:
    void Adv() {
        if (t_[p_] == u'\n') {
            ++line_;
            col_ = 1;
        } else {
            ++col_;
        }
        ++p_;
    }

    [[noreturn]] void Fail(const std::string& msg, int line, int col) { throw BasicError(kErrSyntax, msg, line, col); }

    Token& Push(Tok k, std::u16string text) {
        Token tk;
        tk.kind = k;
        tk.text = std::move(text);
        tk.line = sl_;
        tk.col = sc_;
        tk.lineStart = out_.empty() || (out_.back().kind == Tok::Eol && out_.back().text == u"\n");
        out_.push_back(std::move(tk));
        return out_.back();
    }

    void Mark() {
        sl_ = line_;
        sc_ = col_;
    }

    // " _" at the end of a line joins it with the next one.
    bool AtContinuation() const {
        if (p_ > 0 && t_[p_ - 1] != u' ' && t_[p_ - 1] != u'\t') return false;
        size_t q = p_ + 1;
        while (q < t_.size() && (t_[q] == u' ' || t_[q] == u'\t' || t_[q] == u'\r')) ++q;
        return q >= t_.size() || t_[q] == u'\n';
    }

    void SkipToNextLine() {
        while (p_ < t_.size() && t_[p_] != u'\n') Adv();
        if (p_ < t_.size()) Adv();
    }

    void SkipComment() {
        while (p_ < t_.size() && t_[p_] != u'\n') Adv();
    }

    void Ident() {
        Mark();
        size_t s = p_;
        while (p_ < t_.size() && IsIdentChar(t_[p_])) Adv();
        std::u16string text(t_.substr(s, p_ - s));
        std::u16string up = Upper(text);
        if (up == u"REM") {
            SkipComment();
            return;
        }
        char16_t suffix = 0;
        if (p_ < t_.size()) {
            char16_t c = t_[p_];
            // A suffix sits directly after the name; "a&b" is still a concatenation.
            bool amp = c == u'&' && !(p_ + 1 < t_.size() && (IsIdentChar(t_[p_ + 1]) || t_[p_ + 1] == u'"'));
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
        size_t s = p_;
        bool real = false;
        while (p_ < t_.size() && IsDigit(t_[p_])) Adv();
        if (p_ < t_.size() && t_[p_] == u'.') {
            real = true;
            Adv();
            while (p_ < t_.size() && IsDigit(t_[p_])) Adv();
        }
        if (p_ < t_.size() && (t_[p_] == u'E' || t_[p_] == u'e' || t_[p_] == u'D' || t_[p_] == u'd')) {
            size_t q = p_ + 1;
            if (q < t_.size() && (t_[q] == u'+' || t_[q] == u'-')) ++q;
            if (q < t_.size() && IsDigit(t_[q])) {
                real = true;
                while (p_ < q) Adv();
                while (p_ < t_.size() && IsDigit(t_[p_])) Adv();
            }
        }
        std::string digits;
        for (size_t i = s; i < p_; ++i)
            digits.push_back(t_[i] == u'D' || t_[i] == u'd' ? 'e' : static_cast<char>(t_[i]));
        double d = std::strtod(digits.c_str(), nullptr);
        char16_t suffix = 0;
        if (p_ < t_.size() &&
            (t_[p_] == u'%' || t_[p_] == u'&' || t_[p_] == u'!' || t_[p_] == u'#' || t_[p_] == u'@')) {
            suffix = t_[p_];
            Adv();
        }
        Token& tk = Push(Tok::Number, std::u16string(t_.substr(s, p_ - s)));
        tk.value = MakeNumber(d, real, suffix);
    }

    Value MakeNumber(double d, bool real, char16_t suffix) {
        switch (suffix) {
        case u'%':
            if (real || d > 32767) Fail("Overflow", sl_, sc_);
            return Value::Int(static_cast<SHORT>(d));
        case u'&':
            if (real || d > 2147483647.0) Fail("Overflow", sl_, sc_);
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
        if (!real && d <= 32767) return Value::Int(static_cast<SHORT>(d));
        if (!real && d <= 2147483647.0) return Value::Long(static_cast<LONG>(d));
        return Value::Dbl(d);
    }

    // &H and &O literals: the bit pattern of an Integer when it fits 16
    // bits (&HFFFF is -1), else of a Long.
    void Radix() {
        Mark();
        size_t s = p_;
        Adv();
        bool hex = t_[p_] == u'H' || t_[p_] == u'h';
        Adv();
        uint64_t v = 0;
        int n = 0;
        while (p_ < t_.size()) {
            char16_t c = t_[p_];
            int dv;
            if (IsDigit(c))
                dv = c - u'0';
            else if (hex && c >= u'A' && c <= u'F')
                dv = c - u'A' + 10;
            else if (hex && c >= u'a' && c <= u'f')
                dv = c - u'a' + 10;
            else
                break;
            if (!hex && dv > 7) break;
            v = v * (hex ? 16 : 8) + static_cast<uint64_t>(dv);
            if (v > 0xffffffffull) Fail("Overflow", sl_, sc_);
            ++n;
            Adv();
        }
        if (n == 0) Fail("Expected: hexadecimal or octal digits", sl_, sc_);
        bool forceLong = false;
        if (p_ < t_.size() && t_[p_] == u'&') {
            forceLong = true;
            Adv();
        } else if (p_ < t_.size() && t_[p_] == u'%')
            Adv();
        Token& tk = Push(Tok::Number, std::u16string(t_.substr(s, p_ - s)));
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
            if (p_ >= t_.size() || t_[p_] == u'\n') Fail("Expected: end of string", sl_, sc_);
            if (t_[p_] == u'"') {
                if (p_ + 1 < t_.size() && t_[p_ + 1] == u'"') {
                    s.push_back(u'"');
                    Adv();
                    Adv();
                    continue;
                }
                Adv();
                break;
            }
            s.push_back(t_[p_]);
            Adv();
        }
        Token& tk = Push(Tok::String, s);
        tk.value = Value::Str(s);
    }

    // A '#' opens a date literal when a closing '#' follows on the same line
    // and what lies between starts with a digit.
    bool DateAhead() const {
        size_t q = p_ + 1;
        if (q >= t_.size() || !IsDigit(t_[q])) return false;
        while (q < t_.size() && t_[q] != u'\n') {
            if (t_[q] == u'#') return true;
            ++q;
        }
        return false;
    }

    void DateLit() {
        Mark();
        Adv();
        std::u16string s;
        while (t_[p_] != u'#') {
            s.push_back(t_[p_]);
            Adv();
        }
        Adv();
        DATE d = 0;
        // Date literals are written in the US form whatever the locale is.
        if (FAILED(VarDateFromStr(s.c_str(), 0x0409, 0, &d))) Fail("Invalid date literal", sl_, sc_);
        Token& tk = Push(Tok::Date, s);
        tk.value = Value::Date(d);
    }

    void Operator() {
        Mark();
        static const char16_t* two[] = {u"<=", u">=", u"<>", u"=<", u"=>", u"><"};
        if (p_ + 1 < t_.size()) {
            for (auto* op : two) {
                if (t_[p_] == op[0] && t_[p_ + 1] == op[1]) {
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
        char16_t c = t_[p_];
        if (std::u16string_view(u"+-*/\\^&=<>(),.!;").find(c) == std::u16string_view::npos)
            Fail("Invalid character", sl_, sc_);
        Adv();
        Push(Tok::Op, std::u16string(1, c));
    }

    std::u16string_view t_;
    size_t p_ = 0;
    int line_ = 1, col_ = 1, sl_ = 1, sc_ = 1;
    std::vector<Token> out_;
};

}  // namespace

std::vector<Token> Tokenize(std::u16string_view text) { return Lexer(text).Run(); }

}  // namespace plat::basic
