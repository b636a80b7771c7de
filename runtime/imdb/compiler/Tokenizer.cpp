// The tokenizer of the engine's SQL and XQuery texts and its keyword table.
// It cuts the statement copy into the parser's token array; token texts stay
// in the copy (string literals are compacted in place there).
#include "platform/platform.h"

#include "runtime/imdb/compiler/ImdbParser.h"
#include "runtime/imdb/core/Text.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Maps one lower-case word to its token kind. The kinds are negative, so they cannot collide with
// punctuation tokens, whose type is the character itself. ReadWord and IsReservedSqlWord reach the
// table through LookupKeyword, which takes a folded and terminated copy of the word.
struct Keyword {
    const char16_t* word;
    int32_t kind;
};

// Sorted by code unit: the binary search depends on it.
const Keyword kKeywords[] = {
    {u"after", -132},    {u"all", -110},       {u"and", -79},       {u"any", -111},      {u"as", -60},
    {u"asc", -116},      {u"attribute", -134}, {u"avg", -322},      {u"before", -133},   {u"between", -109},
    {u"blob", -80},      {u"bool", -81},       {u"boolean", -76},   {u"by", -54},        {u"char", -47},
    {u"character", -82}, {u"charindex", -318}, {u"children", -160}, {u"contains", -129}, {u"count", -321},
    {u"counter", -83},   {u"create", -71},     {u"cross", -169},    {u"currency", -84},  {u"date", -85},
    {u"datetime", -86},  {u"delete", -72},     {u"desc", -117},     {u"distinct", -305}, {u"document", -128},
    {u"double", -87},    {u"drop", -59},       {u"exists", -113},   {u"false", -121},    {u"first", -144},
    {u"float", -88},     {u"for", -122},       {u"from", -62},      {u"full", -166},     {u"grab", -174},
    {u"group", -77},     {u"guid", -163},      {u"having", -115},   {u"in", -74},        {u"index", -104},
    {u"inner", -165},    {u"insert", -46},     {u"int", -89},       {u"integer", -90},   {u"into", -52},
    {u"is", -78},        {u"join", -168},      {u"key", -55},       {u"last", -143},     {u"left", -309},
    {u"let", -126},      {u"like", -108},      {u"load", -124},     {u"long", -91},      {u"longbinary", -92},
    {u"lower", -303},    {u"ltrim", -301},     {u"max", -325},      {u"mid", -311},      {u"min", -324},
    {u"name", -145},     {u"natural", -164},   {u"nchar", -316},    {u"near", -175},     {u"node", -141},
    {u"not", -100},      {u"null", -101},      {u"number", -50},    {u"on", -171},       {u"or", -107},
    {u"order", -114},    {u"outer", -167},     {u"percent", -162},  {u"position", -142}, {u"primary", -102},
    {u"real", -57},      {u"regexp", -312},    {u"regindex", -319}, {u"rename", -137},   {u"replace", -135},
    {u"return", -130},   {u"right", -310},     {u"root", -158},     {u"rtrim", -302},    {u"save", -125},
    {u"select", -61},    {u"set", -56},        {u"shared", -105},   {u"short", -93},     {u"single", -94},
    {u"smallint", -95},  {u"some", -112},      {u"sqlavg", -150},   {u"sqlcount", -151}, {u"sqldistinct", -152},
    {u"sqlmax", -153},   {u"sqlmin", -154},    {u"sqlsum", -155},   {u"sqltable", -157}, {u"substring", -317},
    {u"sum", -323},      {u"table", -103},     {u"text", -96},      {u"time", -97},      {u"to", -138},
    {u"to_date", -306},  {u"to_number", -307}, {u"top", -161},      {u"true", -120},     {u"union", -170},
    {u"unique", -75},    {u"update", -51},     {u"upper", -304},    {u"using", -172},    {u"values", -118},
    {u"varchar", -98},   {u"where", -70},      {u"with", -136},     {u"yesno", -99},
};

// Keywords of XQuery only; in SQL they stay usable as table and column names.
bool IsXqueryOnlyKeyword(int32_t kind) {
    // ReadWord and IsReservedSqlWord both ask here, so a word that SQL reads as a name is also
    // reported as not reserved. For example "name" (-145) is a plain name in SQL, while "rename"
    // (-137) is not in the list and stays a keyword in both languages.
    switch (kind) {
    case -160:
    case -158:
    case -145:
    case -144:
    case -143:
    case -142:
    case -141:
    case -136:
    case -135:
    case -134:
    case -133:
    case -132:
    case -130:
    case -129:
    case -128: return true;
    default: return false;
    }
}

// Besides ASCII this covers the Latin-1 capitals 0xC0 to 0xDE. 0xD7 lies in that range but is the
// multiplication sign. ToLower relies on each accepted unit having its small form exactly 0x20
// above it.
bool IsUpper(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7); }

// From 0xC0 upward nearly every unit counts as a letter, so names may use other scripts. The signs
// 0xD7 and 0xF7, surrogate halves and units from 0xFFF0 do not count, so a surrogate pair ends a
// word.
bool IsLetter(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
           (c >= 0xC0 && c != 0xD7 && c != 0xF7 && !(c >= 0xD800 && c <= 0xDFFF) && c < 0xFFF0);
}

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

char16_t ToLower(char16_t c) { return IsUpper(c) ? char16_t(c + 0x20) : c; }

// Character reading: one unit of lookahead over the copy; NUL or the end of
// the copy reads as 0.
char16_t Read(CImdbParser* p) {
    // The end of the copy reads as 0 without moving the position. Callers therefore test for 0 and
    // need no length check of their own.
    if (p->position >= p->textLength) return 0;
    return p->text[p->position++];
}

char16_t Peek(CImdbParser* p) {
    // A lookahead of 0 means that none is held. While one is held, position is already one unit
    // past it, which LookaheadAddress corrects for.
    if (p->lookahead == 0) p->lookahead = Read(p);
    return p->lookahead;
}

char16_t Get(CImdbParser* p) {
    if (p->lookahead != 0) {
        char16_t c = p->lookahead;
        // After Get no lookahead is held, so position is the index of the next unread unit.
        // ReadString and the document branch of ReadWord depend on this when they take p->position
        // as a start.
        p->lookahead = 0;
        return c;
    }
    return Read(p);
}

char16_t SkipBlanks(CImdbParser* p) {
    char16_t c = Peek(p);
    // Every unit below 33 is a blank, control characters included. The first other character is
    // returned but stays unread; 0 means the end.
    while (c != 0 && c < 33) {
        Get(p);
        c = Peek(p);
    }
    return c;
}

// Address in the copy of the lookahead character (the one Peek returns).
char16_t* LookaheadAddress(CImdbParser* p) { return p->text + (p->lookahead != 0 ? p->position - 1 : p->position); }

// A path starts at its "/" and runs to a blank or a delimiter outside
// brackets; a group opened again inside itself makes it bad.
int ReadPath(CImdbParser* p, ImdbToken& t, int32_t at) {
    // The path is not copied: word 19 points into the statement copy and word 12 counts its units.
    // In "$x/a[b, c]/d, $y" the path is "/a[b, c]/d", 10 units, because the comma and the blank
    // inside the brackets do not end it.
    t.word19 = LookaheadAddress(p);
    int32_t length = 0;
    char16_t group = 0;
    for (;;) {
        char16_t c = Peek(p);
        if (c == 0) break;
        if (group == 0) {
            if (c < 33 || c == u',' || c == u'}' || c == u'<' || c == u'>' || c == u']' || c == u')') break;
            // Only the outermost group is remembered. A different bracket inside it passes
            // unnoticed, so "[f()]" is accepted, while a second "[" before the "]" fails with 216.
            if (c == u'[' || c == u'(') group = c;
        } else {
            char16_t close = group == u'[' ? u']' : u')';
            if (c == group) return p->Fail(216, at);
            if (c == close) group = 0;
        }
        Get(p);
        ++length;
    }
    if (group != 0) return p->Fail(216, at);
    t.word12 = length;
    return 1;
}

int ReadWord(CImdbParser* p, ImdbToken& t, int32_t index) {
    char16_t folded[kImdbMaxNameLength + 1];
    t.text = LookaheadAddress(p);
    // Only a word that starts in upper case is folded for the lookup: "SELECT" and "Select" find
    // the keyword, "sELECT" becomes a name. The token text keeps the spelling of the statement in
    // either case.
    bool fold = IsUpper(Peek(p));
    int32_t n = 0;
    for (;;) {
        char16_t c = Peek(p);
        if (!(IsLetter(c) || IsDigit(c) || c == u'_' || c == u'-')) break;
        // Exactly kImdbMaxNameLength units are allowed; the next one fails with 104. The buffer
        // has one unit more for the terminator.
        if (n == kImdbMaxNameLength) return p->Fail(104, index);
        folded[n++] = fold ? ToLower(c) : c;
        Get(p);
    }
    folded[n] = 0;
    t.length = n;
    int32_t kind = Imdb::LookupKeyword(p, folded);
    if (kind == 0) {
        t.type = ImdbKind::kName;
        p->operandExpected = false;
        if (p->xquery) {
            // A name after "$var in" (or "$var in agg(") is a table.
            auto isIn = [](int32_t k) { return k == ImdbKind::kIn; };
            // The two shapes are "$v in T" and "$v in agg(T". The index tests come first so that
            // the look back never reaches before the first token.
            bool table =
                (index >= 2 && p->tokens[index - 2].type == ImdbKind::kVariable && isIn(p->tokens[index - 1].type)) ||
                (index >= 4 && p->tokens[index - 4].type == ImdbKind::kVariable && isIn(p->tokens[index - 3].type) &&
                 p->tokens[index - 1].type == u'(');
            if (table) {
                // The table is looked up while the statement is still being cut, so an unknown
                // name, or a parser without a catalog, fails here with 79 and not in the analysis.
                void* found = p->catalog ? p->catalog->FindTable(t.text, t.length) : nullptr;
                if (found == nullptr) return p->Fail(79, index);
                t.type = ImdbKind::kTable;
                t.table = found;
                if (Peek(p) == u'/' && !ReadPath(p, t, index)) return 0;
            }
        }
        return 1;
    }
    // In SQL the word becomes a name and no operand is expected after it, so the minus in "name
    // -1" is read as an operator and not as the sign of the number.
    if (!p->xquery && IsXqueryOnlyKeyword(kind)) {
        t.type = ImdbKind::kName;
        p->operandExpected = false;
        return 1;
    }
    t.type = kind;
    // After a keyword a sign belongs to the number that follows, as in "select -1". NextToken uses
    // this flag to choose between ReadNumber and ReadOperator.
    p->operandExpected = true;
    if (kind == -120 || kind == -121) {
        t.type = ImdbKind::kBoolean;
        t.integer = kind == -120 ? 1 : 0;
    } else if (kind == -78) {
        t.type = ImdbKind::kEqual;  // IS reads as "="
    } else if (kind == ImdbKind::kReturn) {
        // Mode 2 makes the next NextToken call collect raw text before it looks for an ordinary
        // token.
        p->mode = 2;
    } else if (kind == ImdbKind::kDocument) {
        // document('name') with an optional path directly after the ")".
        char16_t c;
        do {
            c = Get(p);
        } while (c != 0 && c != u'\'');
        if (c == 0) return p->Fail(208, index);
        // The loop above stopped with Get on the opening quote, so position is the first unit of
        // the file name. The name runs to the next quote; an empty or unclosed one fails with 208.
        t.text = p->text + p->position;
        int32_t len = 0;
        for (c = Get(p); c != 0 && c != u'\''; c = Get(p)) ++len;
        if (len == 0 || c == 0) return p->Fail(208, index);
        t.length = len;
        if (SkipBlanks(p) != u')') return p->Fail(206, index);
        Get(p);
        c = Peek(p);
        if (c == u'/') return ReadPath(p, t, index);
        // After the ")" only a blank, a comma, the end of the text (read as 0) or a path may
        // follow, so text glued to the bracket fails with 207.
        if (!(c < 33 || c == u',')) return p->Fail(207, index);
    }
    return 1;
}

// Digits with at most one point; a signed number also takes its sign.
int ReadNumber(CImdbParser* p, ImdbToken& t, int32_t index, bool isSigned) {
    char ascii[40];
    t.text = LookaheadAddress(p);
    int32_t n = 0;
    bool point = false;
    bool digits = false;
    // The caller has already seen a "+" or "-", so the first character is taken without a test.
    if (isSigned) ascii[n++] = char(Get(p));
    for (;;) {
        char16_t c = Peek(p);
        if (IsDigit(c)) {
            digits = true;
        } else if (c == u'.' || c == u',') {
            if (c == u',' || point) break;
            point = true;
        } else if (isSigned && (c == u'+' || c == u'-')) {
            return p->Fail(101, index);
        } else {
            break;
        }
        // At most 30 characters are kept, the sign and the point included, which leaves room for
        // the terminator in the buffer.
        if (n == 30) return p->Fail(isSigned ? 101 : 102, index);
        if (c == u'.') {
            // The stored text carries the database's separator.
            if (p->decimalSeparator == u',') *LookaheadAddress(p) = u',';
        }
        ascii[n++] = char(c);
        Get(p);
    }
    ascii[n] = 0;
    t.length = n;
    // A sign with neither digits nor a point after it was an operator after all. An operand is
    // still expected, so "select -x" gives a minus and then the name.
    if (isSigned && !digits && !point) {
        t.type = ascii[0] == '+' ? ImdbKind::kPlus : ImdbKind::kMinus;
        p->operandExpected = true;
        return 1;
    }
    p->operandExpected = false;
    // A whole number past the 64-bit integers is read as a floating one, as
    // other SQL readers do; its digits wrapped into some other integer.
    if (!point) {
        // strtoll sets errno only when it fails, so an old value has to be cleared first.
        // 9223372036854775807 stays an integer; 9223372036854775808 gives ERANGE and becomes a
        // floating number.
        errno = 0;
        std::strtoll(ascii, nullptr, 10);
        point = errno == ERANGE;
    }
    if (point) {
        t.type = ImdbKind::kFloat;
        t.real = std::strtod(ascii, nullptr);
        // The range test comes before the cast because converting a double outside the 64-bit
        // range is undefined in C++; such a number gets the integer 0. An unsigned number fills
        // both value members, a signed one only that of its type.
        if (!isSigned) t.integer = static_cast<int64_t>(t.real >= -9.2e18 && t.real <= 9.2e18 ? t.real : 0);
    } else {
        t.type = ImdbKind::kInteger;
        char16_t wide[40];
        // The loop runs to n inclusive so that the terminator is copied too.
        for (int32_t i = 0; i <= n; ++i) wide[i] = char16_t(static_cast<unsigned char>(ascii[i]));
        t.integer = Imdb::TextToInt64(wide);
        if (!isSigned) t.real = static_cast<double>(t.integer);
    }
    return 1;
}

// From after the opening quote to the next single quote; doubled quotes are
// compacted in place and the literal is terminated in the copy.
void ReadString(CImdbParser* p, ImdbToken& t) {
    Get(p);  // the opening quote
    size_t src = p->position;  // Get left no lookahead
    // The write index never passes the read index, so compacting cannot overwrite unread text. The
    // literal 'it''s' ends with length 4, and its terminator lands before the closing quote.
    size_t dst = src;
    char16_t* s = p->text;
    t.text = s + src;
    while (src < p->textLength && s[src] != 0) {
        if (s[src] == u'\'') {
            if (src + 1 < p->textLength && s[src + 1] == u'\'') {
                s[dst++] = u'\'';
                src += 2;
                continue;
            }
            ++src;
            break;
        }
        s[dst++] = s[src++];
    }
    t.length = static_cast<int32_t>(dst - (t.text - s));
    p->position = src;
    // An unclosed literal runs to the end of the text and puts its terminator at text[textLength],
    // so the copy needs one unit beyond its length.
    s[dst] = 0;
    t.type = ImdbKind::kString;
    p->operandExpected = false;
}

// Longest operator match; blanks may stand between its characters.
int ReadOperator(CImdbParser* p, ImdbToken& t, int32_t index) {
    t.text = LookaheadAddress(p);
    char16_t c = Get(p);
    int32_t kind = 0;
    // Blanks are skipped before the comparison, so "< =" reads as "<=". When the character does
    // not match it stays as the lookahead for the next attempt or the next token.
    auto next = [p](char16_t want) {
        if (SkipBlanks(p) == want) {
            Get(p);
            return true;
        }
        return false;
    };
    switch (c) {
    case u'<':
        if (next(u'='))
            kind = next(u'*') ? -9 : -2;
        else if (next(u'>'))
            kind = next(u'*') ? -11 : -4;
        else if (next(u'*'))
            kind = -8;
        else
            kind = -1;
        break;
    case u'=':
        if (next(u'='))
            kind = -6;
        else if (next(u'*'))
            kind = -10;
        else
            kind = -3;
        break;
    case u'>':
        if (next(u'='))
            kind = next(u'*') ? -12 : -5;
        else if (next(u'*'))
            kind = -13;
        else
            kind = -40;
        break;
    case u'!':
        // Both "=" are required here: "!==" gives -7, while "!=" alone fails with 235.
        // TokenizePath has its own rule for paths and reads "!=" there.
        if (!next(u'=') || !next(u'=')) return p->Fail(235, index);
        kind = -7;
        break;
    case u':':
        // A colon without "=" stays punctuation with the character itself as its type.
        if (next(u'=')) {
            kind = ImdbKind::kAssign;
        } else {
            t.type = 58;
            t.length = 1;
            p->operandExpected = false;
            return 1;
        }
        break;
    case u'*':
        // The branches go on as long as a longer operator is possible. For "*<=*" the tests accept
        // "<", refuse ">", then accept "=" and "*", which gives -21.
        if (next(u'=')) {
            kind = next(u'*') ? -22 : -16;
        } else if (next(u'<')) {
            if (next(u'>'))
                kind = next(u'*') ? -23 : -17;
            else if (next(u'='))
                kind = next(u'*') ? -21 : -15;
            else if (next(u'*'))
                kind = -20;
            else
                kind = -14;
        } else if (next(u'>')) {
            if (next(u'='))
                kind = next(u'*') ? -24 : -18;
            else if (next(u'*'))
                kind = -25;
            else
                kind = -19;
        } else {
            kind = ImdbKind::kStar;
        }
        break;
    case u'+': kind = ImdbKind::kPlus; break;
    case u'-': kind = ImdbKind::kMinus; break;
    case u'/': kind = ImdbKind::kSlash; break;
    case u'%': kind = ImdbKind::kPercent; break;
    default: break;
    }
    if (kind != 0) {
        t.type = kind;
        t.length = 1;
        p->operandExpected = true;
        return 1;
    }
    // Punctuation: the character itself; brackets are balanced here.
    t.type = c;
    t.length = 1;
    if (c == u'(' || c == u'[' || c == u'{') {
        if (p->depth == kImdbMaxBrackets) return p->Fail(16, index);
        // Open brackets are kept on a stack, so that the closing branch can check the kind as well
        // as the number. "(a]" fails with 106, just like a bracket that was never opened.
        p->brackets[p->depth++] = c;
        if (c == u'{') p->mode = 1;
        p->operandExpected = true;
    } else if (c == u')' || c == u']' || c == u'}') {
        char16_t opener = c == u')' ? u'(' : c == u']' ? u'[' : u'{';
        if (p->depth == 0 || p->brackets[p->depth - 1] != opener) return p->Fail(106, index);
        --p->depth;
        // Leaving a brace returns to raw text. In "return <b>{$x}</b>" the "{" switches to
        // ordinary tokens for $x and the "}" makes "</b>" raw text again.
        if (c == u'}') p->mode = 2;
        p->operandExpected = false;
    } else {
        // A sign after a comma belongs to a number; after a closing bracket it is an operator, so
        // "(a) -1" subtracts.
        p->operandExpected = c == u',';
    }
    return 1;
}

int ReadVariable(CImdbParser* p, ImdbToken& t, int32_t index) {
    Get(p);  // "$"
    t.text = LookaheadAddress(p);
    int32_t n = 0;
    for (;;) {
        char16_t c = Peek(p);
        if (!(IsLetter(c) || IsDigit(c) || c == u'_')) break;
        if (n == kImdbMaxNameLength) return p->Fail(104, index);
        ++n;
        Get(p);
    }
    if (n == 0) return p->Fail(204, index);
    t.type = ImdbKind::kVariable;
    t.length = n;
    p->operandExpected = false;
    char16_t c = Peek(p);
    if (c == u'/') return ReadPath(p, t, index);
    // The name must be followed by a blank, the end or one of these delimiters. "$x=1" fails with
    // 205, while "$x =1" is accepted.
    if (!(c < 33 || c == u']' || c == u'}' || c == u',' || c == u'>' || c == u'<' || c == u')'))
        return p->Fail(205, index);
    return 1;
}

bool IsOrderBy(const char16_t* s, size_t left) {
    static const char16_t kWord[] = u"order by";
    // The length test keeps the comparison inside the copy. The letters match in any case, but the
    // gap must be a single space.
    if (left < 8) return false;
    for (int i = 0; i < 8; ++i)
        if ((i == 5 ? s[i] : ToLower(s[i])) != kWord[i]) return false;
    return true;
}

// XQuery RETURN content: raw text up to the next expression or delimiter.
void CaptureRawText(CImdbParser* p, int32_t& index) {
    // The text ends before a comma, "{", "$" or the end without a change of mode. A ")" or "order
    // by" also goes back to mode 1, because the RETURN content is over there.
    char16_t* start = LookaheadAddress(p);
    int32_t n = 0;
    for (;;) {
        char16_t c = Peek(p);
        if (c == 0 || c == u',' || c == u'{' || c == u'$') break;
        if (c == u')') {
            p->mode = 1;
            break;
        }
        char16_t* here = LookaheadAddress(p);
        if (IsOrderBy(here, p->textLength - (here - p->text))) {
            p->mode = 1;
            break;
        }
        Get(p);
        ++n;
    }
    while (n > 0 && start[n - 1] < 33) --n;
    if (n > 0) {
        // Only text that is not empty after trimming takes a token and advances the index. That is
        // why the index is a reference: one NextToken call can fill two slots.
        ImdbToken& t = p->tokens[index];
        t.type = ImdbKind::kRawText;
        t.text = start;
        t.length = n;
        ++index;
    }
}

}  // namespace

CImdbParser::CImdbParser(IImdbCatalog* owner) : catalog(owner) {
    // Zeroed tokens have type 0, so a slot that was not written reads as the end of a token run.
    std::memset(static_cast<void*>(tokens), 0, sizeof(tokens));
    if (owner) decimalSeparator = owner->DecimalSeparator();
}

int CImdbParser::Fail(int32_t code, int32_t at) {
    // Only the first error is kept; later failures on the way out do not replace it. The result is
    // always 0, so that callers can fail and return in one statement.
    if (error == 0) {
        error = code;
        errorPosition = at;
    }
    return 0;
}

namespace Imdb {

int32_t LookupKeyword(const CImdbParser*, const char16_t* word) {
    size_t lo = 0;
    size_t hi = sizeof(kKeywords) / sizeof(kKeywords[0]);
    // The search keeps the half-open range from lo to hi and returns 0 when it runs empty, a value
    // no table entry has. The parser argument is not used, so IsReservedSqlWord can pass null.
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        int c = CompareText(word, kKeywords[mid].word);
        if (c == 0) return kKeywords[mid].kind;
        if (c < 0)
            hi = mid;
        else
            lo = mid + 1;
    }
    return 0;
}

bool IsReservedSqlWord(const char16_t* word, size_t length) {
    // Any letter case: the tokenizer folds a word that starts in upper case.
    if (length == 0 || length > size_t(kImdbMaxNameLength)) return false;
    // Each letter is folded here, not only in a word with a capital first letter. "sELECT" is
    // therefore reserved for quoting, although ReadWord would take it as a name.
    char16_t folded[kImdbMaxNameLength + 1];
    for (size_t i = 0; i < length; ++i) folded[i] = ToLower(word[i]);
    folded[length] = 0;
    const int32_t kind = LookupKeyword(nullptr, folded);
    return kind != 0 && !IsXqueryOnlyKeyword(kind);
}

// Returns 1 with a token at index, and 0 both at the end and on an error, which the caller tells
// apart by p->error. In raw text mode the index may come back one higher: with 5 on entry the text
// takes slot 5 and the ordinary token slot 6.
int NextToken(CImdbParser* p, int32_t& index) {
    char16_t c = SkipBlanks(p);
    if (c == 0) {
        if (p->depth > 0) p->Fail(106, index);
        return 0;
    }
    if (p->mode == 2) {
        CaptureRawText(p, index);
        // The raw text may have taken the last slot, so the index is checked again before another
        // token is written.
        if (index >= kImdbMaxTokens) return 0;
        c = SkipBlanks(p);
        if (c == 0) {
            if (p->depth > 0) p->Fail(106, index);
            return 0;
        }
    }
    ImdbToken& t = p->tokens[index];
    if (c == u'$') return ReadVariable(p, t, index);
    // A bracketed SQL name skips the keyword lookup, so "[order]" is a name, and it may contain
    // "." and "-". In XQuery the "[" opens a predicate and is left to ReadOperator.
    if (c == u'[' && !p->xquery) {
        Get(p);
        t.text = LookaheadAddress(p);
        int32_t n = 0;
        for (;;) {
            char16_t d = Peek(p);
            if (!(IsLetter(d) || IsDigit(d) || d == u'_' || d == u'-' || d == u'.')) break;
            if (n == kImdbMaxNameLength) return p->Fail(104, index);
            ++n;
            Get(p);
        }
        Get(p);  // the closing bracket, whatever it is
        t.type = ImdbKind::kName;
        t.length = n;
        p->operandExpected = false;
        return 1;
    }
    if (IsLetter(c)) return ReadWord(p, t, index);
    if (IsDigit(c)) return ReadNumber(p, t, index, false);
    if (c == u'+' || c == u'-') {
        // The previous token decides: in "a -1" the minus is an operator, in "a, -1" it belongs to
        // the number.
        if (p->operandExpected) return ReadNumber(p, t, index, true);
        return ReadOperator(p, t, index);
    }
    if (c == u'.') {
        // A point starts a number only with a digit directly after it, as in ".5"; otherwise it
        // becomes punctuation.
        char16_t* after = LookaheadAddress(p) + 1;
        if (after < p->text + p->textLength && IsDigit(*after)) return ReadNumber(p, t, index, false);
    }
    if (c == u'\'') {
        ReadString(p, t);
        return 1;
    }
    return ReadOperator(p, t, index);
}

}  // namespace Imdb
