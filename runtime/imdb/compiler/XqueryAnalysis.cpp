// XQuery and XPath analysis: FOR/LET bindings to documents, XML tables, SQL
// tables, other variables and subselects; paths compiled into dotted
// token-number patterns with their predicates; the blocks of FLWOR
// statements and the XQuery forms of CREATE, DROP, LOAD, SAVE, INSERT and
// DELETE. The blocks go into the analysed statement for the code builder.
#include "platform/platform.h"

#include "runtime/imdb/compiler/XqueryState.h"

#include "runtime/imdb/core/Text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace ImdbKind;
using namespace ImdbXqueryFlag;

// The kinds from here to kAscKind, except kVariableSource, have the values the tokenizer's keyword
// table gives to the same words, so the two must change together. They let the analysis compare
// token types directly.
constexpr int32_t kDocumentKind = -128;
constexpr int32_t kTableKind = -103;
// No keyword has this value. Define puts it on a variable that another variable ranges over, so
// that the second pass of ResolveLevel consumes that token and does not resolve it as a use.
constexpr int32_t kVariableSource = -159;
constexpr int32_t kAttributeKind = -134;
constexpr int32_t kWith = -136;
constexpr int32_t kReplace = -135;
constexpr int32_t kBefore = -133;
constexpr int32_t kAfter = -132;
constexpr int32_t kAscKind = -116;

// Flags of a variable or path owner (word 6).
constexpr uint32_t kBound = 0x1;
// Word 7: the builder gives the token its predicate program (word 11).
constexpr uint32_t kProgramFollows = 0x4000;

using Imdb::KindAt;

// The XQuery state must exist: it is dereferenced without a test. DropXqueryTables, which can be
// called without it, checks first.
ImdbXqueryParse& Xq(CImdbParser* p) { return *p->xq; }

bool SameName(const ImdbToken& t, const char16_t* name, int32_t length) {
    // The comparison is by code unit, so $X and $x are different variables.
    return t.length == length && std::memcmp(t.text, name, size_t(length) * sizeof(char16_t)) == 0;
}

uint32_t AggregateFlag(int32_t kind) {
    // The result 0 for other kinds lets callers use this as a test as well, as SourceOf does when
    // it steps over aggregate keywords.
    switch (kind) {
    case kCount: return ImdbFlag::kCount;
    case kSum: return ImdbFlag::kSum;
    case kAvg: return ImdbFlag::kAvg;
    case kMin: return ImdbFlag::kMin;
    case kMax: return ImdbFlag::kMax;
    case kDistinct: return ImdbFlag::kDistinct;
    default: return 0;
    }
}

uint32_t TypeFunctionFlag(const char16_t* name, int32_t length) {
    // Names match only in lower case and 0 means unknown. "children" has the value 0x1 as a
    // special mark: CompilePath turns it into a join flag and does not put it among the hints.
    static const struct {
        const char16_t* name;
        uint32_t flag;
    } kFunctions[] = {{u"text", 0x1000},   {u"bool", 0x2000},      {u"number", 0x4000}, {u"date", 0x8000},
                      {u"time", 0x10000},  {u"datetime", 0x20000}, {u"node", 0x40000},  {u"position", 0x80000},
                      {u"name", 0x100000}, {u"real", 0x200000},    {u"children", 0x1}};
    for (const auto& f : kFunctions)
        if (int32_t(std::char_traits<char16_t>::length(f.name)) == length &&
            std::memcmp(f.name, name, size_t(length) * sizeof(char16_t)) == 0)
            return f.flag;
    return 0;
}

// --- The pattern buffer -------------------------------------------------------

struct PatternWriter {
    // Writers share one buffer and one position and remember only their start. A pattern therefore
    // has to be finished with End before the next writer is created, or the second would write
    // into the first.
    CImdbParser* p;
    size_t start;
    // Goes false at the first character without room and stays so; callers then report 1043.
    bool ok = true;
    explicit PatternWriter(CImdbParser* parser) : p(parser), start(parser->xq->position) {}
    char16_t* Begin() { return Xq(p).buffer + start; }
    int32_t Length() const { return int32_t(Xq(p).position - start); }
    void Put(char16_t c) {
        ImdbXqueryParse& x = Xq(p);
        // Two units must be free, one for the character and one for the terminator that follows it
        // after each step.
        if (x.position + 2 > x.capacity) {
            ok = false;
            return;
        }
        x.buffer[x.position++] = c;
        x.buffer[x.position] = 0;
    }
    void Put(const char16_t* s) {
        for (; *s; ++s) Put(*s);
    }
    void Number(int64_t v) {
        char16_t digits[24];
        Imdb::Int64ToText(v, digits);
        Put(digits);
    }
    void TakeBack() {
        // The test on start keeps a pattern from eating into the one before it.
        if (Xq(p).position > start) Xq(p).buffer[--Xq(p).position] = 0;
    }
    char16_t Last() const { return Xq(p).position > start ? Xq(p).buffer[Xq(p).position - 1] : 0; }
    // Ends the pattern (terminated) and returns its start.
    char16_t* End() {
        // Length has to be read before this call, because End moves the shared position past the
        // terminator. A pattern "5.7" that starts at 10 leaves the position at 14, and Length
        // would then say 4 and not 3.
        Put(char16_t(0));
        if (ok) --Xq(p).position;  // the terminator stays, the next pattern starts after it
        ++Xq(p).position;
        return Begin();
    }
};

// --- Path tokenizing -----------------------------------------------------------

bool IsLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' || c > 127; }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// One path into a run of tokens after the last used one: an empty token,
// the path's tokens, an empty token. Variables met are noted for their own
// runs. Returns the first token of the run, or -1 with the error set.
int32_t TokenizePath(CImdbParser* p, const char16_t* text, int32_t length, int32_t owner,
                     std::vector<int32_t>* variables) {
    auto take = [&]() -> ImdbToken* {
        // Two slots are held back at the end of the array. Tokens are zeroed when taken, so the
        // members a branch does not set read as empty.
        if (p->tokenCount >= kImdbMaxTokens - 2) {
            p->Fail(16, owner);
            return nullptr;
        }
        ImdbToken* t = &p->tokens[p->tokenCount++];
        std::memset(static_cast<void*>(t), 0, sizeof(*t));
        return t;
    };
    // The empty token in front separates the run from whatever was stored before it: a look back
    // from the first path token finds type 0.
    if (!take()) return -1;
    int32_t first = p->tokenCount;
    char16_t brackets[kImdbMaxBrackets];
    int32_t depth = 0;
    int32_t i = 0;
    // As in the statement: a sign where an operand is expected belongs to
    // the number after it ([v > -3]), elsewhere it is an operator.
    bool operandExpected = true;
    while (i < length) {
        char16_t c = text[i];
        if (c <= u' ') {
            ++i;
            continue;
        }
        ImdbToken* t = take();
        if (!t) return -1;
        t->text = const_cast<char16_t*>(text + i);
        const bool expected = operandExpected;
        operandExpected = false;
        bool negative = false;
        // A sign is joined only when a digit follows at once. In "[v > -3]" it comes after ">" and
        // gives the number -3; in "[a -3]" it comes after a name and stays an operator.
        if ((c == u'-' || c == u'+') && expected && i + 1 < length && IsDigit(text[i + 1])) {
            negative = c == u'-';
            ++i;
            c = text[i];
        }
        if (IsLetter(c)) {
            // A colon belongs to the name only when a letter follows it. "a:b" is thus one name,
            // while "a::b" gives the name "a", two colons and the name "b".
            int32_t n = 0;
            while (i + n < length &&
                   (IsLetter(text[i + n]) || IsDigit(text[i + n]) || text[i + n] == u'.' || text[i + n] == u'-' ||
                    (text[i + n] == u':' && i + n + 1 < length && IsLetter(text[i + n + 1]))))
                ++n;
            if (n > kImdbMaxNameLength) return p->Fail(212, owner), -1;
            t->type = ImdbKind::kRawText;  // a name step until the compiler says otherwise
            t->length = n;
            i += n;
        } else if (IsDigit(c)) {
            int32_t n = 0;
            bool point = false;
            // A point is taken only once and only before a digit, so in "1." the point is left to
            // become a token of its own.
            while (i + n < length && (IsDigit(text[i + n]) || (text[i + n] == u'.' && !point && i + n + 1 < length &&
                                                               IsDigit(text[i + n + 1])))) {
                if (text[i + n] == u'.') point = true;
                ++n;
            }
            std::u16string digits(text + i, size_t(n));
            if (negative) digits.insert(digits.begin(), u'-');
            if (point) {
                t->type = kFloat;
                std::string ascii(digits.begin(), digits.end());
                t->real = std::strtod(ascii.c_str(), nullptr);
                t->integer = int64_t(t->real);
            } else {
                t->type = kInteger;
                t->integer = Imdb::TextToInt64(digits.c_str());
                t->real = double(t->integer);
            }
            t->length = int32_t(digits.size());
            i += n;
        } else if (c == u'\'') {
            int32_t n = 1;
            while (i + n < length && text[i + n] != u'\'') ++n;
            if (i + n >= length) return p->Fail(106, owner), -1;
            t->type = kString;
            t->text = const_cast<char16_t*>(text + i + 1);
            t->length = n - 1;
            i += n + 1;
        } else if (c == u'$') {
            int32_t n = 1;
            while (i + n < length && (IsLetter(text[i + n]) || IsDigit(text[i + n]))) ++n;
            if (n == 1) return p->Fail(204, owner), -1;
            t->type = kVariable;
            t->text = const_cast<char16_t*>(text + i + 1);
            t->length = n - 1;
            i += n;
            // Its own path runs to the next delimiter outside brackets.
            if (i < length && text[i] == u'/') {
                int32_t m = 0;
                int32_t inner = 0;
                // Brackets are counted so that delimiters inside a predicate do not end the path.
                // For "$y/a[b=1]=3" the variable keeps "/a[b=1]", and the "=" after it goes back
                // to the surrounding run.
                while (i + m < length) {
                    char16_t d = text[i + m];
                    if (inner == 0 &&
                        (d <= u' ' || d == u']' || d == u')' || d == u',' || d == u'<' || d == u'>' || d == u'='))
                        break;
                    if (d == u'[' || d == u'(') ++inner;
                    if (d == u']' || d == u')') --inner;
                    ++m;
                }
                t->word19 = const_cast<char16_t*>(text + i);
                t->word12 = m;
                i += m;
            }
            // The variable's path cannot be cut here, because the tokens of this run have to stay
            // adjacent. TokenizeRuns takes the index from the list and gives the path a run of its
            // own.
            variables->push_back(int32_t(t - p->tokens));
        } else {
            ++i;
            int32_t kind = c;
            // Unlike the operators of the statement, these must be written without a blank inside.
            auto next = [&](char16_t want) {
                if (i < length && text[i] == want) {
                    ++i;
                    return true;
                }
                return false;
            };
            switch (c) {
            case u'<': kind = next(u'=') ? -2 : next(u'>') ? -4 : -1; break;
            case u'>': kind = next(u'=') ? -5 : -40; break;
            case u'=': kind = -3; break;
            case u'!':
                // In a path "!=" gives the same kind as "<>", namely -4; a lone "!" fails with
                // 217.
                if (!next(u'=')) return p->Fail(217, owner), -1;
                kind = -4;
                break;
            case u'+': kind = kPlus; break;
            case u'-': kind = kMinus; break;
            case u'*': kind = kStar; break;
            case u'/': kind = kSlash; break;
            case u'%': kind = kPercent; break;
            case u'(':
            case u'[':
                if (depth == kImdbMaxBrackets) return p->Fail(16, owner), -1;
                brackets[depth++] = c;
                break;
            case u')':
            case u']':
                if (depth == 0 || brackets[depth - 1] != (c == u')' ? u'(' : u'[')) return p->Fail(106, owner), -1;
                --depth;
                break;
            default: break;
            }
            t->type = kind;
            t->length = 1;
            // After an operator, an opening bracket or a comma a sign belongs to a number; after a
            // closing bracket it is an operator.
            operandExpected = c != u')' && c != u']';
        }
    }
    if (depth > 0) return p->Fail(106, owner), -1;
    // The empty token at the end is what stops the walks over a run, which test for type 0 and
    // know no length.
    if (!take()) return -1;
    return first;
}

// --- Path compilation ---------------------------------------------------------

bool IsStepEnd(int32_t k) { return k == 0; }

// Whether the run token at i is a name step (a raw name not followed by
// "()" nor by "(" of a function call).
bool IsName(const CImdbParser* p, int32_t i) { return KindAt(p, i) == kRawText; }

int32_t CompilePredicates(CImdbParser* p, ImdbToken* owner, std::vector<int32_t>& predicates);

// Compiles the main path of an owner from its run; records the predicates.
int CompilePath(CImdbParser* p, ImdbToken* owner, int32_t run, bool relative, void* table) {
    // Turns a path into token numbers joined by points. If a, b and d have the numbers 5, 7 and 9,
    // "/a/b[c=1]/d" becomes "5.7.9", or ".5.7.9" when it is relative. Predicates are only noted on
    // the way and compiled at the end.
    PatternWriter w(p);
    int32_t steps = 0;
    // PrepareDocuments may have moved leading steps into the selection of a loaded file. The
    // pattern then starts with the number of the last moved step, so that what remains continues
    // from that node.
    if (owner->word8 > 0) {
        w.Number(owner->word8);
        ++steps;
    }
    // Counting a step that is not written makes the first slash produce a point, the mark of a
    // relative pattern.
    if (relative) ++steps;
    // Set between "@" and the step after it. It decides whether a wildcard leaves -2 or -1 as the
    // last step number.
    bool at = false;
    std::vector<int32_t> predicates;
    int32_t i = run;
    for (; !IsStepEnd(KindAt(p, i)); ++i) {
        ImdbToken& t = p->tokens[i];
        int32_t k = t.type;
        if (k == kSlash) {
            if (steps > 0) w.Put(u'.');
            if (KindAt(p, i + 1) == kStar) {
                ++i;
                w.Put(u'*');
                owner->joinHints |= kWildcard;
                owner->word8 = at ? -2 : -1;
                ++steps;
                at = false;
            }
        } else if (IsName(p, i)) {
            if (KindAt(p, i + 1) == u'(' && KindAt(p, i + 2) == u')') {
                uint32_t f = TypeFunctionFlag(t.text, t.length);
                if (!f) return p->Fail(218, i);
                if (f == 0x1)
                    owner->joinFlags |= 64;
                else
                    owner->joinHints |= f;
                // The slash before the function has already written a point. Without taking it
                // back "/a/text()" would end in "5." and be refused below as an unfinished path.
                if (w.Last() == u'.') w.TakeBack();
                i += 2;
            } else {
                // The step is turned into the table's number for that name. A failure is reported
                // as 7 for a path over a table and as 217 without one.
                uint32_t n = p->catalog->InternToken(table, t.text, t.length);
                if (!n) return p->Fail(table ? 7 : 217, i);
                w.Number(n);
                owner->word8 = int32_t(n);
                ++steps;
                at = false;
                // The consumed type is also what the "[" branch accepts as a finished step before
                // a predicate.
                t.type = kConsumed;
            }
        } else if (k == kStar) {
            owner->word8 = at ? -2 : -1;
            w.Put(u'*');
            owner->joinHints |= kWildcard;
            ++steps;
            at = false;
        } else if (k == u'@') {
            w.Put(u'@');
            owner->joinFlags |= 128;
            at = true;
        } else if (k == u':') {
            w.Put(u':');
        } else if (k == u'|') {
            owner->joinHints |= kAlternatives;
            w.Put(u'|');
            if (relative) w.Put(u'.');
        } else if (k == u'.') {
            w.TakeBack();
        } else if (k == u'(' || k == u')') {
            continue;
        } else if (k == u'[') {
            int32_t before = KindAt(p, i - 1);
            // A predicate needs something to apply to: a step, ".", "*" or the end of another
            // bracket. Otherwise it fails with 249.
            if (!(before == kConsumed || before == u'.' || before == kStar || before == u']' || before == u')'))
                return p->Fail(249, i);
            owner->joinHints |= kPredicates;
            // The bracket token keeps the path as it stands at this point, by start and length.
            // The pattern goes on after it in the same buffer, so the length is the only limit:
            // for "/a/b[c]/d" the text is "5.7.9" and the bracket counts 3.
            t.integer = w.Length();
            t.word8 = owner->word8;
            t.table = table;
            t.word19 = w.Begin();
            t.word12 = w.Length();
            t.joinHints = owner->joinHints;
            // The slot is copied, so the owner must have its number before its path is compiled.
            // Define and ResolveUse both set it first.
            t.slot = owner->slot;
            predicates.push_back(i);
            int32_t level = 1;
            // Steps over the contents with nested brackets counted and stops on the matching "]".
            // The names in there belong to the predicate and must not become steps of this path.
            while (level > 0 && !IsStepEnd(KindAt(p, i + 1))) {
                ++i;
                if (KindAt(p, i) == u'[') ++level;
                if (KindAt(p, i) == u']') --level;
            }
        } else if (k == u']') {
            continue;
        } else {
            return p->Fail(217, i);
        }
    }
    // A point at the end means a slash with no step after it.
    if (w.Length() > 0 && w.Last() == u'.') return p->Fail(276, i);
    if (!w.ok) return p->Fail(1043, i);
    owner->word12 = w.Length();
    owner->word19 = w.End();
    // The start of the run is kept so that WriteRunPredicates can find the brackets again when the
    // code is written.
    owner->word11 = &p->tokens[run];
    if (!w.ok) return p->Fail(1043, i);
    // This has to follow End, because the operands of the predicates write their patterns into the
    // same buffer.
    return CompilePredicates(p, owner, predicates);
}

// The path operands inside the predicates of an owner: name tokens that
// read VALUE of the owner's table with its binding, each with a pattern
// relative to the predicate's context node.
int32_t CompilePredicates(CImdbParser* p, ImdbToken* owner, std::vector<int32_t>& predicates) {
    // Rewrites the tokens of each predicate in place. The first token of a path operand becomes
    // the operand and its further tokens are consumed, which leaves an expression that the
    // condition writer can read.
    void* table = owner->table;
    for (int32_t open : predicates) {
        ImdbToken& bracket = p->tokens[open];
        ImdbToken* operand = nullptr;
        PatternWriter* w = nullptr;
        std::vector<PatternWriter> writers;
        // There is one writer per operand, and w refers only to the newest. A new operand is
        // opened only while none is open, so the patterns do not mix.
        writers.reserve(64);
        bool at = false;
        bool stepMayStart = true;
        // Does nothing while no operand is open, so it can be called at every possible end. The
        // operand gets its own pattern in words 12 and 19, and as its text the path of the node
        // the predicate stands on.
        auto close = [&]() {
            if (!operand) return;
            if (!w->ok) {
                p->Fail(1043, open);
                return;
            }
            operand->word12 = w->Length();
            operand->word19 = w->End();
            operand->text = static_cast<char16_t*>(bracket.word19);
            operand->length = bracket.word12;
            operand = nullptr;
            w = nullptr;
        };
        // Makes the token a resolved name over the owner's table and binding; flag 16 is what
        // IsBoundName tests later. The leading point marks the pattern as relative: with c
        // numbered 8, "[c=1]" gives ".8".
        auto openOperand = [&](ImdbToken& t, bool atSign) {
            t.type = kName;
            t.table = table;
            t.column = 4;
            t.slot = owner->slot;
            t.joinFlags |= 16;
            t.word8 = 0;
            writers.emplace_back(p);
            w = &writers.back();
            operand = &t;
            if (!atSign) w->Put(u'.');
        };
        int32_t level = 1;
        for (int32_t i = open + 1; level > 0 && !IsStepEnd(KindAt(p, i)); ++i) {
            ImdbToken& t = p->tokens[i];
            int32_t k = t.type;
            if (k == u'[') {
                // A predicate inside a predicate is refused with 216.
                return p->Fail(216, i);
            }
            if (k == u']') {
                close();
                break;
            }
            if (k == u'.') {
                // ".." is refused with 224, and a point inside an operand that has already begun
                // with 220. A single "." stands for the context node and becomes an operand with
                // an empty pattern.
                if (KindAt(p, i + 1) == u'.') return p->Fail(224, i);
                if (operand) return p->Fail(220, i);
                openOperand(t, true);
                close();
                stepMayStart = false;
                continue;
            }
            if (IsName(p, i) && KindAt(p, i + 1) == u'(') {
                bool empty = KindAt(p, i + 2) == u')';
                if (operand && empty) {
                    // This is a type function at the end of an operand, as in "[b/text() = 'x']".
                    // It becomes a hint, the point of its slash is taken back, and the name with
                    // both brackets disappears from the expression.
                    uint32_t f = TypeFunctionFlag(t.text, t.length);
                    if (!f) return p->Fail(219, i);
                    operand->joinHints |= f;
                    if (w->Last() == u'.') w->TakeBack();
                    t.type = kConsumed;
                    p->tokens[i + 1].type = kConsumed;
                    p->tokens[i + 2].type = kConsumed;
                    i += 2;
                    continue;
                }
                if (empty) {
                    std::u16string name(t.text, size_t(t.length));
                    // "first()" is replaced by the number 1, so WritePredicate handles "[first()]"
                    // in the same way as "[1]".
                    if (name == u"first") {
                        t.type = kInteger;
                        t.integer = 1;
                        t.real = 1;
                    } else if (name == u"last" || name == u"position") {
                        // Both functions become operands with an empty pattern, since they ask
                        // about the context node itself. The extra mark on "last" is what
                        // WritePredicate looks for in "[last()]".
                        openOperand(t, true);
                        t.joinHints |= name == u"last" ? (kLastMark | kPositionFunction) : kPositionFunction;
                        close();
                    } else {
                        return p->Fail(219, i);
                    }
                    p->tokens[i + 1].type = kConsumed;
                    p->tokens[i + 2].type = kConsumed;
                    i += 2;
                    stepMayStart = false;
                    continue;
                }
                // A function with arguments: a keyword of the dialect.
                char16_t lower[kImdbMaxNameLength + 1];
                // Here each ASCII capital is folded, wherever the word's first capital stands. A
                // name with arguments must be a keyword, else it fails with 219.
                for (int32_t c = 0; c < t.length && c < kImdbMaxNameLength; ++c)
                    lower[c] = t.text[c] >= u'A' && t.text[c] <= u'Z' ? char16_t(t.text[c] + 32) : t.text[c];
                lower[std::min(t.length, kImdbMaxNameLength)] = 0;
                int32_t kind = Imdb::LookupKeyword(p, lower);
                if (!kind) return p->Fail(219, i);
                close();
                t.type = kind;
                stepMayStart = true;
                continue;
            }
            if (IsName(p, i)) {
                int32_t kind = 0;
                // A keyword counts only where no step may start. In "[a and b]" the "a" is a step,
                // "and" follows an operand and is the keyword, and "b" may be a step again. In "[a
                // = true]" no step start is marked after "=", so "true" becomes a boolean.
                if (!stepMayStart) {
                    char16_t lower[kImdbMaxNameLength + 1];
                    for (int32_t c = 0; c < t.length && c < kImdbMaxNameLength; ++c)
                        lower[c] = t.text[c] >= u'A' && t.text[c] <= u'Z' ? char16_t(t.text[c] + 32) : t.text[c];
                    lower[std::min(t.length, kImdbMaxNameLength)] = 0;
                    kind = Imdb::LookupKeyword(p, lower);
                }
                if (kind) {
                    close();
                    // These are the same replacements that ReadWord makes for the statement,
                    // because the words of a path do not pass through it.
                    if (kind == -120 || kind == -121) {
                        t.type = kBoolean;
                        t.integer = kind == -120 ? 1 : 0;
                    } else if (kind == -78) {
                        t.type = kEqual;
                    } else {
                        t.type = kind;
                    }
                    // Only these three words can be followed by a name that is spelled like a
                    // keyword; after the others such a word is looked up again.
                    stepMayStart = kind == kAnd || kind == kOr || kind == kNot;
                    continue;
                }
                uint32_t n = p->catalog->InternToken(table, t.text, t.length);
                if (!n) return p->Fail(7, i);
                // The first step turns its own token into the operand. Later steps only extend the
                // pattern, and their tokens are consumed.
                if (!operand) {
                    openOperand(t, at);
                } else {
                    t.type = kConsumed;
                }
                w->Number(n);
                operand->word8 = int32_t(n);
                at = false;
                stepMayStart = false;
                continue;
            }
            if (k == kSlash) {
                t.type = kConsumed;
                if (operand) w->Put(u'.');
                if (KindAt(p, i + 1) == kStar && operand) {
                    w->Put(u'*');
                    operand->joinHints |= kWildcard;
                    operand->word8 = -1;
                    p->tokens[++i].type = kConsumed;
                }
                stepMayStart = true;
                continue;
            }
            if (k == kStar && (operand || at)) {
                if (!operand)
                    openOperand(t, true);
                else
                    t.type = kConsumed;
                w->Put(u'*');
                operand->joinHints |= kWildcard;
                operand->word8 = at ? -2 : -1;
                at = false;
                continue;
            }
            if (k == u'@') {
                if (!operand) {
                    openOperand(t, true);
                    // The point goes before "@", so an attribute pattern is relative like the
                    // others: with id numbered 9, "[@id=1]" gives ".@9".
                    w->Put(u'.');
                } else {
                    t.type = kConsumed;
                }
                w->Put(u'@');
                operand->joinFlags |= 128;
                at = true;
                stepMayStart = true;
                continue;
            }
            if (k == u'|' && operand) {
                t.type = kConsumed;
                w->Put(u'|');
                operand->joinHints |= kAlternatives;
                stepMayStart = true;
                continue;
            }
            if (k == u':' && operand) {
                t.type = kConsumed;
                // A double colon is dropped from the pattern; a single one is kept.
                if (KindAt(p, i + 1) == u':')
                    p->tokens[++i].type = kConsumed;
                else
                    w->Put(u':');
                continue;
            }
            // Whatever reaches this point, such as a comparison, a literal or a comma, ends the
            // operand. A step spelled like a keyword may begin only after "(" or ",".
            close();
            stepMayStart = k == u'(' || k == u',';
        }
        close();
        // The close helper has no result of its own, so a pattern that did not fit is noticed
        // here.
        if (p->error) return 0;
    }
    return 1;
}

// --- Bindings and uses -----------------------------------------------------------

int32_t FindBinding(CImdbParser* p, const ImdbToken& t) {
    ImdbXqueryParse& x = Xq(p);
    // The search runs from the newest binding, so a variable of a nested level hides one of the
    // same name outside.
    for (int32_t b = x.bindingCount - 1; b >= 0; --b)
        if (SameName(t, x.bindings[b].name, x.bindings[b].length)) return b;
    return -1;
}

std::u16string Hex(const void* address, int32_t serial) {
    char buffer[40];
    // The text is the sum of address and serial in upper-case hexadecimal: address 0x5000 with
    // serial 0x10000008 gives "10005008".
    std::snprintf(buffer, sizeof buffer, "%llX",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(address)) +
                      static_cast<unsigned long long>(serial));
    std::u16string s;
    for (char* c = buffer; *c; ++c) s.push_back(char16_t(*c));
    return s;
}

// A temporary XML table (or list table) of the statement.
void* MakeTemporary(CImdbParser* p, bool list, int32_t columnType, int32_t* error) {
    ImdbXqueryParse& x = Xq(p);
    // A full list gives error 16 and no table. The result is null on each failure, with the reason
    // in *error when the catalog or this test sets one.
    if (x.temporaryCount >= kImdbXqueryTables) return *error = 16, nullptr;
    ImdbXqueryTable& entry = x.temporary[x.temporaryCount];
    std::u16string name = Hex(&entry, x.temporaryCount * 8 + 0x10000000);
    void* t = list ? p->catalog->CreateListTable(name.c_str(), columnType, error)
                   : p->catalog->CreateXmlTable(name.c_str(), int32_t(name.size()), false, false, false, error);
    if (!t) return nullptr;
    // The entry is filled and counted only after the table exists, so a failed creation leaves
    // nothing for DropXqueryTables to remove. The name is kept because that function finds the
    // table by it.
    entry.table = t;
    std::memcpy(entry.name, name.c_str(), (name.size() + 1) * sizeof(char16_t));
    ++x.temporaryCount;
    return t;
}

void AddSource(CImdbParser* p, void* table) {
    ImdbXqueryParse& x = Xq(p);
    // A table is noted once however often the statement ranges over it, so its temporary tokens
    // are emitted and dropped once.
    for (int32_t i = 0; i < x.sourceCount; ++i)
        if (x.sources[i] == table) return;
    if (x.sourceCount < kImdbXqueryTables) x.sources[x.sourceCount++] = table;
}

int32_t FindClose(const CImdbParser* p, int32_t open) { return Imdb::FindSubselectEnd(p, open + 1); }

bool StartsNested(const CImdbParser* p, int32_t i) {
    // A bracket counts as a nested query only when one of these words follows at once. "(1)" or
    // "(count" is an ordinary group, through which callers walk token by token.
    int32_t k = KindAt(p, i + 1);
    return KindAt(p, i) == u'(' &&
           (k == kSelect || k == kFor || k == ImdbKind::kLet || k == kUpdate || k == kInsert || k == kDelete);
}

int ResolveLevel(CImdbParser* p, int32_t start, int32_t end, int32_t level);

// Resolves the variables of a run: each becomes a name reading VALUE of
// its binding's table, and its own path is compiled.
int ResolveUse(CImdbParser* p, int32_t index, int32_t level);

int ResolveRunVariables(CImdbParser* p, int32_t run, int32_t level) {
    // This has to happen before the path is compiled. A resolved variable has the name kind, which
    // CompilePredicates passes over as a finished operand, while a step still has the raw text
    // kind.
    for (int32_t i = run; !IsStepEnd(KindAt(p, i)); ++i)
        if (KindAt(p, i) == kVariable && !ResolveUse(p, i, level)) return 0;
    return 1;
}

int ResolveUse(CImdbParser* p, int32_t index, int32_t level) {
    ImdbToken& t = p->tokens[index];
    int32_t b = FindBinding(p, t);
    // A variable with no binding on this or an outer level fails with 211.
    if (b < 0) return p->Fail(211, index);
    ImdbXqueryBinding& binding = Xq(p).bindings[b];
    (void)level;
    // Words 18 and 3 become the node path of the variable (the builder fills
    // them); the name is no longer needed.
    t.text = nullptr;
    t.length = 0;
    t.type = kName;
    t.column = 4;
    // The slot is the number of the binding, which ties the use to its definition without the
    // name.
    t.slot = binding.number;
    t.table = binding.table;
    t.nullType = -139;
    t.joinFlags |= 16;
    t.word10 = binding.token->word10;
    // Uses of a LET variable read its list.
    if (binding.token->joinHints & kLetBinding) t.joinHints |= kLetBinding;
    auto* run = static_cast<ImdbToken*>(t.word11);
    // A use with a path gets a pattern relative to the bound node. Variables in its predicates are
    // resolved first, and those may have paths of their own, so the two functions call each other.
    if (run) {
        int32_t first = int32_t(run - p->tokens);
        if (!ResolveRunVariables(p, first, level)) return 0;
        if (!CompilePath(p, &t, first, true, binding.table)) return 0;
    } else {
        t.word12 = 0;
        t.word19 = nullptr;
    }
    return 1;
}

// Where a definition's source starts: after IN or ":=", past aggregate
// keywords and their opening parenthesis.
int32_t SourceOf(CImdbParser* p, int32_t defined, uint32_t* marks) {
    // The definition is the variable, IN and the source, so the search begins two tokens on. For
    // "$x in count($y/a)" it collects the count flag and returns the index of $y. A bracket that
    // opens a nested query is itself the source and stops the walk.
    int32_t j = defined + 2;
    while (AggregateFlag(KindAt(p, j)) || KindAt(p, j) == u'(') {
        if (KindAt(p, j) == u'(' && StartsNested(p, j)) break;
        *marks |= AggregateFlag(KindAt(p, j));
        ++j;
    }
    return j;
}

int Define(CImdbParser* p, int32_t i, int32_t level, bool let) {
    // Binds a variable in three stages: the source decides table and flags, the binding gets its
    // number, and only then is the variable's own path compiled. The order matters, because
    // compiling copies table and slot into the predicate tokens.
    ImdbXqueryParse& x = Xq(p);
    ImdbToken& v = p->tokens[i];
    uint32_t marks = 0;
    int32_t j = SourceOf(p, i, &marks);
    ImdbToken& s = p->tokens[j];
    int32_t k = KindAt(p, j);
    if (let) v.joinHints |= kLetBinding;
    if (marks & ~ImdbFlag::kDistinct) {
        // An aggregate makes sense only for a LET variable; in a FOR definition only DISTINCT is
        // allowed, and others fail with 222.
        if (!let) return p->Fail(222, i);
        uint32_t aggregates = marks & ImdbFlag::kAggregates & ~ImdbFlag::kDistinct;
        // Clearing the lowest set bit leaves something only if two or more were set. With flags 2
        // and 4 the sum is 6, and 6 & 5 is 4, so two aggregates at once are refused with 234.
        if (aggregates & (aggregates - 1)) return p->Fail(234, i);
    }
    v.joinHints |= marks;
    if (k == kDocumentKind) {
        // PrepareDocuments and TokenizeRuns have already given the document token its table, the
        // number of its selection step and its run, and the variable takes them over.
        v.table = s.table;
        v.word8 = s.word8;
        v.word11 = s.word11;
        v.joinHints |= kTableSource;
        v.joinFlags |= 4;
        s.type = kConsumed;
    } else if (k == kVariable) {
        // The source is looked up before this variable is added, so a definition cannot refer to
        // itself: "$x in $x/a" finds an outer $x or fails with 211.
        int32_t b = FindBinding(p, s);
        if (b < 0) return p->Fail(211, j);
        ImdbXqueryBinding& source = x.bindings[b];
        v.table = source.table;
        v.word11 = s.word11;
        v.integer = source.number;
        // The level tells whether the source belongs to this FLWOR or to one around it. Either
        // flag makes the variable's path relative to the source's node.
        v.joinHints |= source.level == level ? kSameLevelSource : kOuterSource;
        if (source.token->joinHints & kLetBinding) v.word10 = source.token->word10;
        v.word13 = (source.token->joinHints & kLetBinding) ? 1 : 0;
        s.type = kVariableSource;
    } else if (k == u'(' &&
               (KindAt(p, j + 1) == kFor || KindAt(p, j + 1) == ImdbKind::kLet || KindAt(p, j + 1) == kSelect)) {
        int32_t error = 0;
        void* table = MakeTemporary(p, false, 0, &error);
        if (!table) return p->Fail(76, j);
        if (p->subselectCount == kImdbMaxSubselects) return p->Fail(19, j);
        // The subselect is queued by the index of its first word, and that word keeps the index of
        // the closing bracket. AnalyseXql later takes it from the queue and writes its block.
        p->subselects[p->subselectCount++] = j + 1;
        p->tokens[j + 1].integer = FindClose(p, j);
        v.table = table;
        v.joinHints |= kSubselectSource;
        // The link back to the variable lets AnalyseXql give it the subselect's kind and number
        // once the block is written.
        p->tokens[j + 1].word11 = &v;
    } else if (k == kTableKind) {
        // An XML table is read where it is, and its path applies to it directly.
        if (p->catalog->IsXmlTable(s.table)) {
            v.table = s.table;
            v.word11 = s.word11;
            v.joinHints |= kTableSource;
            v.joinFlags |= 4;
            AddSource(p, s.table);
        } else {
            // A path after an SQL table is refused with 247. The variable then ranges over a
            // temporary XML table, which the block fills from the SQL table.
            if (s.word12 > 0) return p->Fail(247, j);
            int32_t error = 0;
            void* table = MakeTemporary(p, false, 0, &error);
            if (!table) return p->Fail(80, j);
            v.table = table;
            v.word10 = nullptr;
            v.joinHints |= kTableSource;
            v.joinFlags |= 8;
            v.word13 = 0;
            // The SQL table, until the block writes its copy.
            v.word11 = nullptr;
            // Word 19 normally holds a pattern. Here it carries the SQL table until
            // AnalyseFlworBlock has written the copy and cleared it; flag 8 marks this state.
            v.word19 = s.table;
        }
        s.type = kConsumed;
    } else {
        return p->Fail(225, j);
    }
    // Only names of the same level are compared, so a nested FLWOR may reuse an outer name, while
    // defining it twice on one level fails with 209.
    for (int32_t b = x.bindingCount - 1; b >= 0 && x.bindings[b].level == level; --b)
        if (SameName(v, x.bindings[b].name, x.bindings[b].length)) return p->Fail(209, i);
    if (x.bindingCount >= kImdbXqueryBindings - 1) return p->Fail(210, i);
    ImdbXqueryBinding& b = x.bindings[x.bindingCount++];
    b.token = &v;
    b.name = v.text;
    b.length = v.length;
    b.table = v.table;
    b.level = level;
    // Numbers run down from -1 and are not given back when a nested level ends. The test below
    // therefore limits the variables of the whole statement, not only those visible at one time.
    b.number = x.counter--;
    if (b.number < -kImdbXqueryBindings) return p->Fail(210, i);
    v.slot = b.number;
    // Marks the token as a definition. The second pass of ResolveLevel skips it, and
    // AnalyseFlworBlock collects its variables by this flag.
    v.joinHints |= kBound;
    // The variable's own path: absolute over a table or document, relative
    // to the node of another variable.
    auto* run = static_cast<ImdbToken*>(v.word11);
    if (run) {
        int32_t first = int32_t(run - p->tokens);
        // Over a table or document the path starts at the top; over another variable it starts at
        // that variable's node.
        bool relative = (v.joinHints & (kSameLevelSource | kOuterSource)) != 0;
        if (!ResolveRunVariables(p, first, level)) return 0;
        if (!CompilePath(p, &v, first, relative, v.table)) return 0;
    } else if (!(v.joinFlags & 8)) {
        v.word12 = 0;
    }
    return 1;
}

bool EndsDefinitions(int32_t k) {
    return k == kWhere || k == kReturn || k == kDelete || k == kInsert || k == kRename || k == kReplace;
}

int ResolveLevel(CImdbParser* p, int32_t start, int32_t end, int32_t level) {
    ImdbXqueryParse& x = Xq(p);
    // Works in two passes. The first goes through definitions and nested queries in order, so a
    // nested one sees only what was defined before it. The second resolves the remaining uses with
    // all bindings of the level known.
    int32_t bindingsAtStart = x.bindingCount;
    bool let = false;
    bool definitions = true;
    for (int32_t i = start; i < end; ++i) {
        int32_t k = KindAt(p, i);
        if (k == u'(' && StartsNested(p, i)) {
            int32_t close = FindClose(p, i);
            // The index of the closing bracket is stored on the first word of the nested query.
            // The later walks, here and in the block writer, use it to jump over the whole query.
            p->tokens[i + 1].integer = close;
            int32_t inner = KindAt(p, i + 1);
            if (inner == kFor || inner == ImdbKind::kLet) {
                // A nested FLWOR sees the variables defined so far.
                if (!ResolveLevel(p, i + 1, close, level + 1)) return 0;
            } else {
                int32_t distance = 0;
                // An SQL subselect is resolved by the name resolver of the SQL side. A distance
                // above 0 marks it as correlated, and AnalyseXql picks its final kind from that
                // mark.
                if (!Imdb::ResolveNames(p, i + 1, close, level + 1, &distance)) return 0;
                if (distance > 0) p->tokens[i + 1].joinHints |= ImdbFlag::kCorrelated;
            }
            i = close;
            continue;
        }
        if (k == kFor) let = false;
        if (k == ImdbKind::kLet) let = true;
        if (definitions && EndsDefinitions(k)) definitions = false;
        // Once a word such as WHERE or RETURN has been met, "$x in" is no longer a definition.
        if (k == kVariable && KindAt(p, i + 1) == kIn && definitions) {
            if (!Define(p, i, level, let)) return 0;
            continue;
        }
        // A bare name has no meaning in a FLWOR and fails with 252. Names that are already
        // resolved carry flag 16, and the word after TO is the new name of a RENAME.
        if (k == kName && !(p->tokens[i].joinFlags & 16) && KindAt(p, i - 1) != kTo) return p->Fail(252, i);
    }
    // Uses: every variable left is looked up from the last binding.
    for (int32_t i = start; i < end; ++i) {
        int32_t k = KindAt(p, i);
        if (k == u'(' && StartsNested(p, i)) {
            i = int32_t(p->tokens[i + 1].integer);
            continue;
        }
        // The pass covers the statement's own tokens. Variables inside paths lie in runs and are
        // reached through ResolveRunVariables.
        if (k == kVariable && !(p->tokens[i].joinHints & kBound)) {
            if (!ResolveUse(p, i, level)) return 0;
        } else if (k == kVariableSource) {
            // Its path is the definition's: nothing is read through it.
            p->tokens[i].type = kConsumed;
        }
    }
    // The bindings of a nested level end with it.
    if (level > 0) x.bindingCount = bindingsAtStart;
    return 1;
}

// --- Writing the blocks ------------------------------------------------------------

int32_t Skip(const CImdbParser* p, int32_t i) {
    while (KindAt(p, i) == kConsumed) ++i;
    return i;
}

int Code(CImdbParser* p, intptr_t code) { return Imdb::EmitCode(p, code); }
// Takes an untyped pointer because tables and lists are emitted through it as well as tokens.
int Operand(CImdbParser* p, void* token) { return Imdb::EmitOperand(p, static_cast<ImdbToken*>(token)); }

// Aggregate keywords before a name become marks on it (keyword and the
// brackets of its argument consumed).
int MarkAggregates(CImdbParser* p, int32_t from, int32_t to) {
    // For "count($x)" the keyword and both brackets are consumed and the name carries the count
    // flag, so the value writer meets only the name. It has to run before the part is written.
    for (int32_t i = from; i < to; ++i) {
        int32_t k = KindAt(p, i);
        if (k == u'(' && StartsNested(p, i)) {
            i = int32_t(p->tokens[i + 1].integer);
            continue;
        }
        // The six SQL aggregates have consecutive kinds, so -150 - k is the index: "sqlmax" is
        // -153 and gives 3, kMax. They turn into the plain keyword and stay functions in the
        // expression; they do not become marks on a name.
        if (k == -150 || k == -151 || k == -152 || k == -153 || k == -154 || k == -155) {
            static const int32_t kSql[] = {kAvg, kCount, kDistinct, kMax, kMin, kSum};
            p->tokens[i].type = kSql[-150 - k];
            continue;
        }
        // name($x), position($x) ...: the type function of the name.
        static const struct {
            int32_t kind;
            uint32_t flag;
        } kFunctions[] = {{-145, 0x100000}, {-142, 0x80000}, {-141, 0x40000}, {-96, 0x1000},  {-85, 0x8000},
                          {-97, 0x10000},   {-86, 0x20000},  {-81, 0x2000},   {-57, 0x200000}};
        uint32_t function = 0;
        for (const auto& f : kFunctions)
            if (f.kind == k) function = f.flag;
        if (function && KindAt(p, i + 1) == u'(') {
            int32_t close = Imdb::FindSubselectEnd(p, i + 2);
            int32_t name = Skip(p, i + 2);
            // The function is folded into the name only if that name is its whole argument;
            // otherwise the call stays for the value writer. A type function from the name's own
            // path is replaced, not added to.
            if (KindAt(p, name) != kName || Skip(p, name + 1) != close) continue;
            p->tokens[name].joinHints = (p->tokens[name].joinHints & ~kTypeFunctions) | function;
            p->tokens[i].type = kConsumed;
            p->tokens[i + 1].type = kConsumed;
            if (close < p->tokenCount) p->tokens[close].type = kConsumed;
            continue;
        }
        uint32_t flag = AggregateFlag(k);
        if (!flag || KindAt(p, i + 1) != u'(') continue;
        int32_t close = Imdb::FindSubselectEnd(p, i + 2);
        int32_t name = i + 2;
        while (name < close && KindAt(p, name) == kConsumed) ++name;
        // With another expression inside the brackets the aggregate is left as it is for the value
        // writer.
        if (KindAt(p, name) != kName) continue;
        ImdbToken& t = p->tokens[name];
        // One name can carry one aggregate, with DISTINCT beside it. A second, different one fails
        // with 234.
        uint32_t had = t.joinHints & ImdbFlag::kAggregates & ~ImdbFlag::kDistinct;
        if (had && (flag & ~ImdbFlag::kDistinct) && had != flag) return p->Fail(234, i);
        t.joinHints |= flag;
        p->tokens[i].type = kConsumed;
        p->tokens[i + 1].type = kConsumed;
        if (close < p->tokenCount) p->tokens[close].type = kConsumed;
    }
    return 1;
}

// The predicates of a path run: "[n]", "[n, m]", "[n to m]", "[name]" or a
// condition, each written after its step marker.
int WritePredicate(CImdbParser* p, int32_t open, intptr_t marker, bool firstPredicate) {
    ImdbToken& bracket = p->tokens[open];
    // Must be called with open on a "[". The matching "]" is found first, because its token is
    // reused below as room for an operand.
    int32_t close = open + 1;
    for (int32_t level = 1; !IsStepEnd(KindAt(p, close)); ++close) {
        if (KindAt(p, close) == u'[') ++level;
        if (KindAt(p, close) == u']' && --level == 0) break;
    }
    // The bracket token goes first as the operand that carries the path up to this predicate,
    // followed by the caller's marker.
    if (!Operand(p, &bracket) || !Code(p, marker)) return 0;
    if (!firstPredicate && !Code(p, 43)) return 0;
    int32_t first = open + 1;
    while (KindAt(p, first) == kConsumed) ++first;
    // Builds the position of the context node in the slot of the closing bracket. Copying the
    // bracket token gives it the right table, slot and node path, while its own pattern and path
    // hints are cleared. After this call the slot is no longer a "]", so the end must be known by
    // index.
    auto positionTerm = [&]() {
        ImdbToken& term = p->tokens[close];
        term = bracket;
        term.type = kName;
        term.column = 2;
        term.joinHints =
            (bracket.joinHints & ~(kPredicates | kTypeFunctions | kAlternatives | kWildcard)) | kPositionFunction;
        term.word12 = 0;
        term.word19 = nullptr;
        term.word11 = nullptr;
        term.joinFlags |= 16;
        term.nullType = 10;
        return &term;
    };
    int32_t k = KindAt(p, first);
    int32_t after = first + 1;
    while (KindAt(p, after) == kConsumed) ++after;
    // For "[3]" the position term and the number 3 are written, followed by codes 48 and 43.
    // Consumed tokens were skipped on both sides, so "[first()]" takes this way too.
    if (k == kInteger && after == close) {
        ImdbToken* term = positionTerm();
        return Operand(p, term) && Operand(p, &p->tokens[first]) && Code(p, 48) && Code(p, 43);
    }
    if (k == kInteger && KindAt(p, after) == kTo) {
        int32_t m = after + 1;
        if (KindAt(p, m) != kInteger || m + 1 != close) return p->Fail(230, m);
        // The range must start at 1 or later and end above its start: "[2 to 5]" is accepted, "[2
        // to 2]" and "[0 to 3]" fail with 231.
        if (p->tokens[first].integer < 1 || p->tokens[m].integer <= p->tokens[first].integer) return p->Fail(231, m);
        ImdbToken* term = positionTerm();
        return Operand(p, term) && Operand(p, &p->tokens[first]) && Operand(p, &p->tokens[m]) && Code(p, 77) &&
               Code(p, 43);
    }
    if (k == kInteger && KindAt(p, after) == u',') {
        std::vector<int32_t> numbers;
        for (int32_t i = first; i < close; ++i) {
            int32_t kk = KindAt(p, i);
            if (kk == kConsumed) continue;
            if (kk == u',') continue;
            if (kk != kInteger) return p->Fail(227, i);
            // After each number a comma or the bracket must follow, so "[1, 3 5]" fails with 228
            // at the 5.
            if (i + 1 < close && KindAt(p, i + 1) != u',') return p->Fail(228, i + 1);
            numbers.push_back(i);
            // The test follows the insertion, so 255 numbers are accepted and the 256th fails with
            // 229.
            if (numbers.size() >= 256) return p->Fail(229, i);
        }
        // The position term is built only after the list has been read and checked. It is written
        // once, before all the numbers.
        ImdbToken* term = positionTerm();
        if (!Operand(p, term)) return 0;
        for (int32_t n : numbers)
            if (!Operand(p, &p->tokens[n])) return 0;
        return Code(p, 70) && Code(p, 43);
    }
    if (k == kName && after == close && (p->tokens[first].joinHints & kLastMark)) {
        // [last()]: the node whose position is the last one.
        ImdbToken& lastOperand = p->tokens[first];
        ImdbToken* term = positionTerm();
        return Operand(p, term) && Operand(p, &lastOperand) && Code(p, 48) && Code(p, 43);
    }
    if (k == kName && after == close) {
        ImdbToken& name = p->tokens[first];
        // A single path such as "[b]" is written as its name compared with a NULL token. That
        // token is built in the slot of the closing bracket, since no other one is free inside the
        // run.
        name.joinHints |= kNameFunction;
        name.column = 1;
        ImdbToken& null = p->tokens[close];
        std::memset(static_cast<void*>(&null), 0, sizeof(null));
        null.type = kNull;
        null.integer = 1;
        return Operand(p, &name) && Operand(p, &null) && Code(p, 48) && Code(p, 43);
    }
    // A condition: the writer runs up to the closing bracket.
    int32_t saved = p->statementKind;
    // The condition writer works on the parser's own state, so kind and token count are changed
    // for the call. The bracket becomes type 0 and the count ends just after it, so that the
    // writer stops there. All three are restored on failure as well, because nothing returns in
    // between.
    p->statementKind = kFor;
    int32_t at = first;
    ImdbToken& end = p->tokens[close];
    int32_t endKind = end.type;
    end.type = 0;
    int32_t savedCount = p->tokenCount;
    p->tokenCount = close + 1;
    int ok = Imdb::WriteCondition(p, at);
    // A token left before the bracket continues nothing ([@id 'b9'], a
    // missing "="): the predicate would be taken for a shorter one.
    if (ok) ok = Imdb::EndCondition(p, at, close, {});
    p->tokenCount = savedCount;
    end.type = endKind;
    p->statementKind = saved;
    return ok && Code(p, 43);
}

// Every predicate of a run (not nested ones), written with the marker. The
// writer may turn a predicate's closing bracket into an operand, so the
// walk goes on after the bracket found before writing.
int WriteRunPredicates(CImdbParser* p, ImdbToken* owner, intptr_t marker) {
    auto* run = static_cast<ImdbToken*>(owner->word11);
    if (!run) return 1;
    bool first = true;
    for (int32_t i = int32_t(run - p->tokens); !IsStepEnd(KindAt(p, i)); ++i) {
        if (KindAt(p, i) != u'[') continue;
        // Brackets inside the predicate are counted, so only the outermost predicates are written
        // here.
        int32_t close = i + 1;
        for (int32_t level = 1; !IsStepEnd(KindAt(p, close)); ++close) {
            if (KindAt(p, close) == u'[') ++level;
            if (KindAt(p, close) == u']' && --level == 0) break;
        }
        if (!WritePredicate(p, i, marker, first)) return 0;
        first = false;
        i = close;
        // The step after a loop round would jump over the empty token that ends the run, so the
        // walk stops when the bracket search ended on it.
        if (IsStepEnd(KindAt(p, i))) break;
    }
    return 1;
}

// The hint alone is not enough: without the run in word 11 the brackets could not be found.
bool HasPredicates(const ImdbToken& t) { return (t.joinHints & kPredicates) && t.word11; }

int WriteReturn(CImdbParser* p, int32_t from, int32_t to) {
    // For "<b>{$x}</b>, $y" this writes the raw text, $x and 191, the second raw text and 191,
    // then 197; after that $y and 197. Code 191 follows each item of a column but the first, and
    // 197 ends a column.
    if (!Code(p, 538)) return 0;
    int32_t i = from;
    while (i < to && (KindAt(p, i) == kConsumed || KindAt(p, i) == u'{')) ++i;
    // DISTINCT in front without a bracket applies to the whole RETURN and gives code 82. Before a
    // bracket it belongs to that value.
    if (KindAt(p, i) == kDistinct && KindAt(p, i + 1) != u'(') {
        if (!Code(p, 82)) return 0;
        ++i;
    }
    int32_t items = 0;
    int32_t columns = 0;
    for (; i < to;) {
        int32_t k = KindAt(p, i);
        if (k == u'(' && StartsNested(p, i)) {
            // RegisterSubselect reads and moves the parser's cursor, so the local index is handed
            // over and taken back.
            p->cursor = i;
            if (!Imdb::RegisterSubselect(p)) return 0;
            i = p->cursor;
            if (items > 0 && !Code(p, 191)) return 0;
            ++items;
            continue;
        }
        if (k == kConsumed || k == u'{' || k == u'}' || k == u'(' || k == u')') {
            ++i;
            continue;
        }
        if (k == u',') {
            if (items > 0 && !Code(p, 197)) return 0;
            if (items > 0) ++columns;
            items = 0;
            ++i;
            continue;
        }
        if (k == kOrder) break;
        // Raw text that opens a column is written as code 499 with the token's address directly
        // after it; later raw text goes out as an ordinary operand. The address is stored by hand,
        // so the room in the statement is checked here.
        if (k == kRawText && items == 0) {
            if (!Code(p, 499)) return 0;
            if (p->outCount >= kImdbStatementWords - 1) return p->Fail(18, i);
            p->out->words[p->outCount++] = reinterpret_cast<intptr_t>(&p->tokens[i]);
            ++i;
        } else if (k == kRawText) {
            if (!Operand(p, &p->tokens[i])) return 0;
            ++i;
        } else if (k == u'(' && StartsNested(p, i)) {
            if (!Imdb::RegisterSubselect(p)) return 0;
            i = p->cursor;
        } else {
            p->cursor = i;
            int32_t saved = p->tokenCount;
            // Lowering the token count keeps the value writer inside the RETURN part, before an
            // ORDER BY or the end of a nested block.
            p->tokenCount = to;
            int ok = Imdb::WriteValue(p);
            p->tokenCount = saved;
            if (!ok) return p->error ? 0 : p->Fail(248, i);
            // A writer that succeeds without moving would make this loop endless, so that case is
            // reported as 248.
            if (p->cursor == i) return p->Fail(248, i);
            i = p->cursor;
        }
        if (items > 0 && !Code(p, 191)) return 0;
        ++items;
        // The column that is still open counts as well, so at most 255 columns are accepted.
        if (columns + (items > 0) > 255) return p->Fail(550, i);
    }
    if (items > 0 && !Code(p, 197)) return 0;
    return Code(p, 539);
}

bool IsBoundName(const CImdbParser* p, int32_t i) { return KindAt(p, i) == kName && (p->tokens[i].joinFlags & 16); }

// ATTRIBUTE('name', value): the value token carries the name as its path
// text; 0 with the error.
int32_t AttributeValue(CImdbParser* p, int32_t at) {
    // Returns the index of the token after the value, where the closing bracket is expected, or -1
    // with the error set. Callers walk back from there to the value token.
    int32_t i = Skip(p, at + 1);
    if (KindAt(p, i) != u'(') return p->Fail(277, i), -1;
    i = Skip(p, i + 1);
    if (KindAt(p, i) != kString) return p->Fail(278, i), -1;
    ImdbToken& name = p->tokens[i];
    i = Skip(p, i + 1);
    if (KindAt(p, i) != u',') return p->Fail(279, i), -1;
    i = Skip(p, i + 1);
    int32_t k = KindAt(p, i);
    if (k != kString && k != kInteger && k != kFloat) return p->Fail(280, i), -1;
    ImdbToken& value = p->tokens[i];
    // The name is terminated inside the statement copy because the value token takes only its
    // address and no length.
    name.text[name.length] = 0;
    value.word19 = name.text;
    int32_t close = Skip(p, i + 1);
    return close;
}

int WriteBody(CImdbParser* p, int32_t at, int32_t end, bool firstBlock, int32_t* next) {
    // Writes the clause after the definitions. *next tells the block where to go on: an ORDER BY
    // may follow there, and other tokens left over are an error. DELETE, RENAME, REPLACE and
    // INSERT are accepted only in the first block of a statement.
    int32_t k = KindAt(p, at);
    *next = end;
    switch (k) {
    case kReturn: {
        int32_t order = at + 1;
        while (order < end && KindAt(p, order) != kOrder) ++order;
        *next = order;
        // The marks must be on the names before the values are written.
        return MarkAggregates(p, at + 1, order) && WriteReturn(p, at + 1, order);
    }
    case kDelete: {
        if (!firstBlock) return p->Fail(264, at);
        if (!Code(p, 554)) return 0;
        for (int32_t i = at + 1; i < end; ++i) {
            if (KindAt(p, i) == kConsumed) continue;
            if (KindAt(p, i) == kOrder) {
                *next = i;
                break;
            }
            // A target must be a resolved variable. One with an aggregate or a type function is
            // refused, with an error code for each case.
            if (!IsBoundName(p, i)) return p->Fail(261, i);
            ImdbToken& t = p->tokens[i];
            if (t.joinHints & ImdbFlag::kAggregates) return p->Fail(263, i);
            if (t.joinHints & kTypeFunctions) return p->Fail(262, i);
            if (!Operand(p, &t)) return 0;
        }
        return Code(p, 555);
    }
    case kRename: {
        if (!firstBlock) return p->Fail(265, at);
        int32_t v = Skip(p, at + 1);
        if (!IsBoundName(p, v)) return p->Fail(266, v);
        ImdbToken& t = p->tokens[v];
        if (t.joinHints & ImdbFlag::kAggregates) return p->Fail(269, v);
        if (t.joinHints & kTypeFunctions) return p->Fail(270, v);
        int32_t to = Skip(p, v + 1);
        if (KindAt(p, to) != kTo) return p->Fail(267, to);
        int32_t n = Skip(p, to + 1);
        int32_t nk = KindAt(p, n);
        // The new name may be quoted or bare. It is turned into a string token and terminated in
        // the copy, so that what follows sees one form.
        if (nk != kString && nk != kRawText && nk != kName) return p->Fail(268, n);
        ImdbToken& name = p->tokens[n];
        name.type = kString;
        name.text[name.length] = 0;
        *next = n + 1;
        return Code(p, 556) && Operand(p, &t) && Operand(p, &name) && Code(p, 557);
    }
    case kReplace: {
        if (!firstBlock) return p->Fail(271, at);
        int32_t v = Skip(p, at + 1);
        if (!IsBoundName(p, v)) return p->Fail(273, v);
        ImdbToken& t = p->tokens[v];
        if (t.joinHints & ImdbFlag::kAggregates) return p->Fail(272, v);
        int32_t with = Skip(p, v + 1);
        if (KindAt(p, with) != kWith) return p->Fail(274, with);
        int32_t r = Skip(p, with + 1);
        // The target decides between two forms. With a type function, as in "$x/text()", a value
        // is written between codes 558 and 559. Without one the replacement is an attribute, a
        // string, a name or a nested query between 560 and 561.
        if (t.joinHints & kTypeFunctions) {
            if (!Code(p, 558) || !Operand(p, &t)) return 0;
            p->cursor = r;
            // NULL is written as an operand directly; other replacements go through the value
            // writer, which moves the cursor.
            if (KindAt(p, r) == kNull) {
                if (!Operand(p, &p->tokens[r])) return 0;
                p->cursor = r + 1;
            } else if (!Imdb::WriteValue(p)) {
                return p->error ? 0 : p->Fail(275, r);
            }
            *next = p->cursor;
            return Code(p, 48) && Code(p, 559);
        }
        if (!Code(p, 560)) return 0;
        int32_t rk = KindAt(p, r);
        if (rk == kAttributeKind) {
            int32_t close = AttributeValue(p, r);
            if (close < 0) return 0;
            // AttributeValue returned only the end of the bracket, so the value is the nearest
            // literal before it. The walk cannot pass the ATTRIBUTE word at r.
            int32_t value = Skip(p, close - 1);
            while (value > r && KindAt(p, value) != kString && KindAt(p, value) != kInteger &&
                   KindAt(p, value) != kFloat)
                --value;
            p->tokens[r].type = kAttributeKind;
            p->tokens[value].slot = 0;
            if (!Operand(p, &p->tokens[value]) || !Operand(p, &p->tokens[r])) return 0;
            *next = close + 1;
        } else if (rk == kString || rk == kName) {
            if (!Operand(p, &p->tokens[r])) return 0;
            *next = r + 1;
        } else if (rk == u'(' && StartsNested(p, r)) {
            int32_t inner = KindAt(p, r + 1);
            if (inner != kFor && inner != ImdbKind::kLet && inner != kSelect) return p->Fail(281, r);
            p->cursor = r;
            if (!Imdb::RegisterSubselect(p)) return 0;
            *next = p->cursor;
        } else if (rk == kNot) {
            return p->Fail(283, r);
        } else {
            return p->Fail(275, r);
        }
        return Operand(p, &t) && Code(p, 561);
    }
    case kInsert: {
        if (!firstBlock) return p->Fail(285, at);
        if (!Code(p, 562)) return 0;
        int32_t s = Skip(p, at + 1);
        // The source is an attribute, a string, a bound variable or a nested query; others fail
        // with 286. It is written before the target.
        int32_t sk = KindAt(p, s);
        int32_t after = s + 1;
        if (sk == kAttributeKind) {
            int32_t close = AttributeValue(p, s);
            if (close < 0) return 0;
            int32_t value = close - 1;
            while (value > s && KindAt(p, value) != kString && KindAt(p, value) != kInteger &&
                   KindAt(p, value) != kFloat)
                --value;
            if (!Operand(p, &p->tokens[value]) || !Operand(p, &p->tokens[s])) return 0;
            after = close + 1;
        } else if (sk == kString || IsBoundName(p, s)) {
            if (!Operand(p, &p->tokens[s])) return 0;
        } else if (sk == u'(' && StartsNested(p, s)) {
            int32_t inner = KindAt(p, s + 1);
            if (inner != kFor && inner != ImdbKind::kLet && inner != kSelect) return p->Fail(287, s);
            p->cursor = s;
            if (!Imdb::RegisterSubselect(p)) return 0;
            after = p->cursor;
        } else {
            return p->Fail(286, s);
        }
        int32_t w = Skip(p, after);
        int32_t wk = KindAt(p, w);
        if (wk != kInto && wk != kBefore && wk != kAfter) return p->Fail(288, w);
        int32_t v = Skip(p, w + 1);
        if (!IsBoundName(p, v)) return p->Fail(290, v);
        ImdbToken& t = p->tokens[v];
        if (t.joinHints & ImdbFlag::kAggregates) return p->Fail(289, v);
        // The target token records which of INTO, BEFORE and AFTER was used, since that word is
        // not written itself.
        t.integer = wk;
        *next = v + 1;
        return Operand(p, &t) && Code(p, 563);
    }
    default: return p->Fail(238, at);
    }
}

// ORDER BY over the items or paths of the statement: 510, per key its
// operand and the direction, 511.
int WriteXqueryOrderBy(CImdbParser* p, int32_t at, int32_t end) {
    if (KindAt(p, at + 1) != kBy) return p->Fail(139, at);
    if (!Code(p, 510)) return 0;
    for (int32_t i = at + 2; i < end; ++i) {
        int32_t k = KindAt(p, i);
        if (k == kConsumed || k == u',') continue;
        if (k == kInteger || k == kName) {
            ImdbToken& t = p->tokens[i];
            int32_t d = Skip(p, i + 1);
            bool descending = KindAt(p, d) == kDesc;
            if (KindAt(p, d) == kDesc || KindAt(p, d) == kAscKind) p->tokens[d].type = kConsumed;
            // Bit 2 set means ascending, which is also the default without a direction word. The
            // word is consumed, so the loop steps over it to the next key.
            t.joinFlags = (t.joinFlags & ~2u) | (descending ? 0u : 2u);
            if (!Operand(p, &t)) return 0;
            continue;
        }
        return p->Fail(142, i);
    }
    return Code(p, 511);
}

int AnalyseFlworBlock(CImdbParser* p, int32_t start, int32_t end, bool firstBlock);

}  // namespace

namespace Imdb {

int AnalyseFlwor(CImdbParser* p, int32_t start, int32_t end) {
    // The first call of a statement is its outer block; for an INSERT from a FLWOR it is that
    // query. Only this block loads documents, lists the statement's temporaries and may contain an
    // update. The flag is set before the call, so later blocks do not count as first.
    bool first = !Xq(p).firstBlockWritten;
    Xq(p).firstBlockWritten = true;
    return AnalyseFlworBlock(p, start, end, first);
}

}  // namespace Imdb

namespace {

int AnalyseFlworBlock(CImdbParser* p, int32_t start, int32_t end, bool firstBlock) {
    ImdbXqueryParse& x = Xq(p);
    // The first word of the block is written as 0 and filled in at the end, when the number of
    // variables is known. The index is kept for that.
    int32_t header = p->outCount;
    if (!Code(p, 0)) return 0;
    // The definition part: the variables in definition order.
    std::vector<ImdbToken*> variables;
    int32_t body = end;
    // Set by FOR or LET and cleared by the next variable. A second keyword or the end of the
    // definitions while it is set means a clause without a variable: 213 for FOR, 214 for LET.
    bool waiting = false;
    int32_t clause = 0;
    for (int32_t i = start; i < end; ++i) {
        int32_t k = KindAt(p, i);
        if (k == u'(' && StartsNested(p, i)) {
            // Nested queries get blocks of their own, so the walk jumps to the closing bracket
            // that ResolveLevel stored.
            i = int32_t(p->tokens[i + 1].integer);
            continue;
        }
        if (EndsDefinitions(k)) {
            body = i;
            break;
        }
        if (k == kFor || k == ImdbKind::kLet) {
            if (waiting) return p->Fail(clause == kFor ? 213 : 214, i);
            waiting = true;
            clause = k;
            continue;
        }
        // A definition without FOR or LET before it fails with 226. The order of this list decides
        // the order of the codes below.
        if (KindAt(p, i) == kVariable && (p->tokens[i].joinHints & kBound)) {
            if (clause == 0) return p->Fail(226, i);
            waiting = false;
            variables.push_back(&p->tokens[i]);
            continue;
        }
        if (k == kIn && !(KindAt(p, i - 1) == kVariable)) return p->Fail(225, i);
        if (k == u',' || k == u'(' || k == u')' || k == kIn || k == kConsumed || AggregateFlag(k) ||
            k == kDocumentKind || k == kTableKind || k == kName)
            continue;
        return p->Fail(233, i);
    }
    if (waiting) return p->Fail(clause == kFor ? 213 : 214, start);
    if (variables.empty()) return p->Fail(226, start);
    // Documents to load (first block only).
    if (firstBlock && x.documentCount > 0) {
        if (!Code(p, 529)) return 0;
        for (int32_t d = 0; d < x.documentCount; ++d) {
            ImdbToken& t = p->tokens[x.documents[d]];
            // Tokens for the same file share one table. Only the first carries flag 1 together
            // with the file and selection text, so two uses of one file load it once.
            if (!(t.joinFlags & 1)) continue;  // the first of its group
            if (!Operand(p, &t) || !Code(p, 119)) return 0;
        }
        if (!Code(p, 530)) return 0;
    }
    // SQL tables that variables range over, copied into their XML tables.
    bool copies = false;
    for (ImdbToken* v : variables)
        if (v->joinFlags & 8) copies = true;
    if (copies) {
        if (!Code(p, 542)) return 0;
        for (ImdbToken* v : variables) {
            // Each pair is the SQL table and then the XML table that the variable ranges over.
            // Word 19 is cleared right after, since from here on it would be taken for a pattern.
            if (!(v->joinFlags & 8)) continue;
            if (!Operand(p, v->word19) || !Operand(p, v->table)) return 0;
            v->word19 = nullptr;
        }
        if (!Code(p, 204) || !Code(p, 543)) return 0;
    }
    // Bindings, the last defined first; LET lists made first.
    if (!Code(p, 531)) return 0;
    for (auto it = variables.rbegin(); it != variables.rend(); ++it) {
        ImdbToken* v = *it;
        v->nullType = -146;
        if (v->joinHints & kLetBinding) {
            // The list of a LET variable needs a column type. A count gives an integer; other
            // aggregates give an integer for number, date, time, datetime, position and name
            // functions and a double otherwise, so "sum($x/real())" makes a double list. An
            // aggregate over text() fails with 251.
            uint32_t aggregate = v->joinHints & ImdbFlag::kAggregates & ~ImdbFlag::kDistinct;
            int32_t type = -139;
            if (aggregate == ImdbFlag::kCount) {
                type = kTypeInt;
                v->nullType = -89;
            } else if (aggregate) {
                uint32_t f = v->joinHints & kTypeFunctions;
                if (f == 0x1000) return p->Fail(251, int32_t(v - p->tokens));
                bool integer = f == 0x4000 || f == 0x8000 || f == 0x10000 || f == 0x20000 || f == kPositionFunction ||
                               f == kNameFunction;
                type = integer ? kTypeInt : kTypeDouble;
                v->nullType = integer ? -89 : -87;
            }
            int32_t error = 0;
            void* list = MakeTemporary(p, true, type, &error);
            if (!list) return p->Fail(error ? error : 7, int32_t(v - p->tokens));
            // The list has to exist before the variable is emitted, because the token carries it
            // in word 10.
            v->word10 = list;
        }
        if (!Operand(p, v)) return 0;
    }
    if (!Code(p, 532)) return 0;
    // WHERE.
    int32_t bodyStart = body;
    if (KindAt(p, body) == kWhere) {
        int32_t stop = body + 1;
        while (stop < end && !(KindAt(p, stop) == kReturn || KindAt(p, stop) == kDelete || KindAt(p, stop) == kInsert ||
                               KindAt(p, stop) == kRename || KindAt(p, stop) == kReplace)) {
            // A nested query is jumped over, so its own RETURN does not end this WHERE.
            if (KindAt(p, stop) == u'(' && StartsNested(p, stop)) stop = int32_t(p->tokens[stop + 1].integer);
            ++stop;
        }
        if (!MarkAggregates(p, body + 1, stop)) return 0;
        if (!Code(p, 535)) return 0;
        int32_t at = body + 1;
        int32_t saved = p->tokenCount;
        int32_t savedKind = p->statementKind;
        // As in WritePredicate, the condition writer gets the kind and token limit of this part,
        // and both are put back before the result is tested.
        p->statementKind = kFor;
        p->tokenCount = stop;
        int ok = Imdb::WriteCondition(p, at);
        if (ok) ok = Imdb::EndCondition(p, at, stop, {kOrder});
        p->tokenCount = saved;
        p->statementKind = savedKind;
        if (!ok || !Code(p, 536)) return 0;
        bodyStart = stop;
    }
    // Conditions on the variables' paths. A path read from another
    // variable's nodes has its predicates written at the end of the block:
    // they run per candidate node, relative to that variable's node.
    auto relative = [](const ImdbToken* v) { return (v->joinHints & (kSameLevelSource | kOuterSource)) != 0; };
    for (ImdbToken* v : variables) {
        if (!Code(p, 533) || !Operand(p, v)) return 0;
        // Marker 137 is used for predicates in the definition part. Variables whose path starts at
        // another variable's node are left to the end of the block, where the marker is 205.
        if (HasPredicates(*v) && !relative(v) && !WriteRunPredicates(p, v, 137)) return 0;
        if (!Code(p, 534)) return 0;
    }
    if (!Code(p, 537)) return 0;
    // Definitions and WHERE alone are no statement: a body must follow.
    if (bodyStart >= end) return p->Fail(238, end);
    int32_t next = end;
    if (!WriteBody(p, bodyStart, end, firstBlock, &next)) return 0;
    next = Skip(p, next);
    // Behind the body only an ORDER BY may stand; another token fails with 238.
    if (next < end && KindAt(p, next) == kOrder) {
        if (!WriteXqueryOrderBy(p, next, end)) return 0;
    } else if (next < end && KindAt(p, next) != 0) {
        return p->Fail(238, next);
    }
    if (firstBlock) {
        // Nested levels were resolved before the first block is written, so their XML tables are
        // already in the list. The lists of LET variables are also temporaries, but they are not
        // XML tables, and each block names its own below.
        bool temporaries = false;
        for (int32_t i = 0; i < x.temporaryCount; ++i)
            if (p->catalog->IsXmlTable(x.temporary[i].table)) temporaries = true;
        if (temporaries) {
            if (!Code(p, 548)) return 0;
            for (int32_t i = 0; i < x.temporaryCount; ++i)
                if (p->catalog->IsXmlTable(x.temporary[i].table) && !Operand(p, x.temporary[i].table)) return 0;
            if (!Code(p, 549)) return 0;
        }
        bool tokens = false;
        // Codes 550 and 551 are written only if at least one source table reports temporary
        // tokens.
        for (int32_t i = 0; i < x.sourceCount; ++i)
            if (p->catalog->TemporaryTokens(x.sources[i])) tokens = true;
        if (tokens) {
            if (!Code(p, 550)) return 0;
            for (int32_t i = 0; i < x.sourceCount; ++i)
                if (p->catalog->TemporaryTokens(x.sources[i]) && !Operand(p, x.sources[i])) return 0;
            if (!Code(p, 551)) return 0;
        }
    }
    bool lists = false;
    for (ImdbToken* v : variables)
        if (v->word10 && (v->joinHints & kLetBinding)) lists = true;
    if (lists) {
        if (!Code(p, 546)) return 0;
        for (ImdbToken* v : variables)
            if (v->word10 && (v->joinHints & kLetBinding) && !Operand(p, v->word10)) return 0;
        if (!Code(p, 547)) return 0;
    }
    // Context conditions of the names after the definition part.
    for (int32_t i = bodyStart > body ? body : bodyStart; i < end; ++i) {
        if (KindAt(p, i) == u'(' && StartsNested(p, i)) {
            i = int32_t(p->tokens[i + 1].integer);
            continue;
        }
        ImdbToken& t = p->tokens[i];
        // Every name from the WHERE on that has predicates gets its own section between 544 and
        // 545. The flag set afterwards keeps word 11 of the token from being cleared at the end of
        // AnalyseXql.
        if (t.type != kName || !HasPredicates(t)) continue;
        if (!Code(p, 544) || !Operand(p, &t) || !WriteRunPredicates(p, &t, 205) || !Code(p, 545)) return 0;
        t.joinFlags |= kProgramFollows;
    }
    for (ImdbToken* v : variables) {
        // These are the variables passed over in the definition part: their predicates are
        // relative to the node of the source variable.
        if (!relative(v) || !HasPredicates(*v)) continue;
        if (!Code(p, 544) || !Operand(p, v) || !WriteRunPredicates(p, v, 205) || !Code(p, 545)) return 0;
        v->joinFlags |= kProgramFollows;
    }
    if (!Code(p, 93)) return 0;
    // Four per variable, so three variables give 12.
    p->out->words[header] = intptr_t(4 * variables.size());
    return 1;
}

// --- Statements ------------------------------------------------------------------

int32_t NameOrString(CImdbParser* p, int32_t i, const char16_t** name, int32_t* length) {
    int32_t k = KindAt(p, i);
    // Reports only whether the token can serve as a name and sets no error, so that each caller
    // can give its own code. The text is returned with a length and is not copied.
    if (k != kName && k != kString && k != kTableKind && k != kRawText) return 0;
    *name = p->tokens[i].text;
    *length = p->tokens[i].length;
    return 1;
}

int CreateXmlTableFromStatement(CImdbParser* p) {
    int32_t i = 2;
    bool shared = false;
    if (KindAt(p, i) == kShared) {
        shared = true;
        ++i;
    }
    const char16_t* name = nullptr;
    int32_t length = 0;
    if (!NameOrString(p, i, &name, &length)) return p->Fail(107, i);
    // This statement acts on the catalog during the analysis and writes no code, so an open
    // transaction is refused here with 25.
    if (p->catalog->TransactionOpen()) return p->Fail(25, i);
    // 64 units are accepted, 65 fail with 1000.
    if (length > 64) return p->Fail(1000, i);
    int32_t error = 0;
    if (!p->catalog->CreateXmlTable(name, length, shared, true, true, &error)) return p->Fail(error, i);
    return 1;
}

int AnalyseXqlLoadSave(CImdbParser* p, bool load, int32_t end) {
    if (load) {
        if (!Code(p, 0) || !Code(p, 526)) return 0;
        // The form is LOAD 'a', 'b' INTO t. The files are collected first and written only after
        // the target has proved to be an XML table.
        int32_t i = 1;
        std::vector<int32_t> files;
        for (; i < end && KindAt(p, i) != kInto; ++i) {
            if (KindAt(p, i) == u',') continue;
            if (KindAt(p, i) != kString) return p->Fail(201, i);
            files.push_back(i);
        }
        if (files.empty()) return p->Fail(201, i);
        if (KindAt(p, i) != kInto) return p->Fail(81, i);
        const char16_t* name = nullptr;
        int32_t length = 0;
        if (!NameOrString(p, i + 1, &name, &length)) return p->Fail(81, i + 1);
        void* table = p->catalog->FindTable(name, length);
        if (!table || !p->catalog->IsXmlTable(table)) return p->Fail(254, i + 1);
        for (int32_t f : files)
            if (!Operand(p, &p->tokens[f])) return 0;
        ImdbToken& target = p->tokens[i + 1];
        target.table = table;
        // The hint marks the operand as a table, as the other statements here do for their
        // targets.
        target.joinHints |= ImdbFlag::kTable;
        return Operand(p, &target) && Code(p, 119) && Code(p, 528) && Code(p, 93);
    }
    const char16_t* name = nullptr;
    int32_t length = 0;
    if (!NameOrString(p, 1, &name, &length)) return p->Fail(81, 1);
    void* table = p->catalog->FindTable(name, length);
    if (!table) return p->Fail(254, 1);
    // SAVE has fixed places: the table at 1, INTO at 2 and the file at 3.
    if (KindAt(p, 2) != kInto) return p->Fail(203, 2);
    if (KindAt(p, 3) != kString) return p->Fail(202, 3);
    ImdbToken& t = p->tokens[1];
    t.table = table;
    t.joinHints |= ImdbFlag::kTable;
    return Code(p, 0) && Code(p, 527) && Operand(p, &t) && Operand(p, &p->tokens[3]) && Code(p, 120) && Code(p, 528) &&
           Code(p, 93);
}

int AnalyseXqlInsert(CImdbParser* p, int32_t end) {
    if (!Code(p, 0) || !Code(p, 552)) return 0;
    int32_t i = 1;
    int32_t k = KindAt(p, i);
    int32_t after;
    if (k == kString) {
        if (!Operand(p, &p->tokens[i])) return 0;
        after = i + 1;
    } else if (k == u'(') {
        int32_t inner = KindAt(p, i + 1);
        if (inner != kFor && inner != ImdbKind::kLet && inner != kSelect) return p->Fail(260, i);
        int32_t close = FindClose(p, i);
        if (inner == kSelect) {
            int32_t distance = 0;
            // Dispatch resolves names only for statements that start with FOR or LET, so the query
            // of an INSERT is resolved here. It has to happen before RegisterSubselect queues it.
            // The distance is not used.
            if (!Imdb::ResolveNames(p, i + 1, close, 1, &distance)) return 0;
        } else if (!ResolveLevel(p, i + 1, close, 1)) {
            return 0;
        }
        p->cursor = i;
        if (!Imdb::RegisterSubselect(p)) return 0;
        after = p->cursor;
    } else {
        return p->Fail(256, i);
    }
    int32_t target = after + 1;  // the INTO word itself is not checked
    const char16_t* name = nullptr;
    int32_t length = 0;
    if (!NameOrString(p, target, &name, &length)) return p->Fail(81, target);
    void* table = p->catalog->FindTable(name, length);
    if (!table) return p->Fail(259, target);
    ImdbToken& t = p->tokens[target];
    t.table = table;
    t.joinHints |= ImdbFlag::kTable;
    // The target is a table and not a bound variable, so its slot is 0, while binding numbers are
    // negative.
    t.slot = 0;
    (void)end;
    return Operand(p, &t) && Code(p, 553) && Code(p, 93);
}

int AnalyseXqlDeleteTable(CImdbParser* p, int32_t end) {
    if (KindAt(p, 1) != kFrom) return p->Fail(138, 1);
    const char16_t* name = nullptr;
    int32_t length = 0;
    if (!NameOrString(p, 2, &name, &length)) return p->Fail(144, 2);
    void* table = p->catalog->FindTable(name, length);
    if (!table) return p->Fail(144, 2);
    // Only the form without a condition exists here: a fourth token fails with 154.
    if (end > 3) return p->Fail(154, 3);
    ImdbToken& t = p->tokens[2];
    t.table = table;
    t.joinHints |= ImdbFlag::kTable;
    return Code(p, 4) && Code(p, 564) && Operand(p, &t) && Code(p, 565) && Code(p, 93);
}

// Documents of the statement: file names that no table has are loaded into
// one temporary XML table per file, with the leading steps that all its
// paths share moved into a selection path.
int PrepareDocuments(CImdbParser* p) {
    ImdbXqueryParse& x = Xq(p);
    std::vector<int32_t> load;
    for (int32_t i = 0; i < x.statementEnd; ++i) {
        ImdbToken& t = p->tokens[i];
        if (t.type != kDocumentKind) continue;
        // A document name is first tried as a table. If one exists it is used as it is and no file
        // is loaded.
        void* table = p->catalog->FindTable(t.text, t.length);
        if (table) {
            t.table = table;
            if (p->catalog->IsXmlTable(table)) AddSource(p, table);
            continue;
        }
        // 63 documents can be loaded; the next one fails with 810.
        if (load.size() >= 63) return p->Fail(810, i);
        load.push_back(i);
    }
    // Sorting puts equal file names side by side for the grouping below. The stable sort keeps the
    // order of the statement within a group, so the first token of a group is also the first in
    // the text.
    std::stable_sort(load.begin(), load.end(), [p](int32_t a, int32_t b) {
        const ImdbToken& ta = p->tokens[a];
        const ImdbToken& tb = p->tokens[b];
        std::u16string_view va(ta.text, size_t(ta.length)), vb(tb.text, size_t(tb.length));
        return va < vb;
    });
    for (size_t g = 0; g < load.size();) {
        size_t e = g + 1;
        const ImdbToken& first = p->tokens[load[g]];
        while (e < load.size() && p->tokens[load[e]].length == first.length &&
               std::memcmp(p->tokens[load[e]].text, first.text, size_t(first.length) * 2) == 0)
            ++e;
        int32_t error = 0;
        void* table = MakeTemporary(p, false, 0, &error);
        if (!table) return p->Fail(error ? error : 76, load[g]);
        std::u16string selection;
        int32_t lastToken = 0;
        bool allHavePaths = true;
        // A use without a path needs the document from its top, so then no step can be moved for
        // the group. The same holds for a path that starts with "//", which has no fixed first
        // step.
        for (size_t k = g; k < e; ++k) allHavePaths = allHavePaths && p->tokens[load[k]].word12 > 0;
        auto pathOf = [p](int32_t i) { return static_cast<char16_t*>(p->tokens[i].word19); };
        if (allHavePaths && !(p->tokens[load[g]].word12 >= 2 && pathOf(load[g])[1] == u'/')) {
            // Moves one step per round. "/shop/item/name" and "/shop/item/price" give the
            // selection "/shop/item" and keep "/name" and "/price"; the third round ends because
            // the steps differ.
            for (;;) {
                const ImdbToken& t0 = p->tokens[load[g]];
                const char16_t* s0 = pathOf(load[g]);
                if (t0.word12 < 2 || s0[0] != u'/') break;
                int32_t n = 1;
                while (n < t0.word12 && (IsLetter(s0[n]) || IsDigit(s0[n]) || s0[n] == u'-' || s0[n] == u':')) ++n;
                // Only a plain step can move. One followed by a bracket or another sign stays,
                // since its condition belongs to the variable's path.
                if (n == 1 || (n < t0.word12 && s0[n] != u'/')) break;
                bool same = true;
                for (size_t k = g; k < e && same; ++k) {
                    const ImdbToken& tk = p->tokens[load[k]];
                    const char16_t* sk = pathOf(load[k]);
                    same =
                        tk.word12 >= n && std::memcmp(sk, s0, size_t(n) * 2) == 0 && (tk.word12 == n || sk[n] == u'/');
                }
                if (!same) break;
                uint32_t token = p->catalog->InternToken(table, s0 + 1, n - 1);
                if (!token) return p->Fail(7, load[g]);
                selection.append(s0, size_t(n));
                // The number of the last moved step goes to every token of the group. CompilePath
                // starts the remaining pattern with it.
                lastToken = int32_t(token);
                for (size_t k = g; k < e; ++k) {
                    ImdbToken& tk = p->tokens[load[k]];
                    // The path is shortened in place by moving its start. This is why the
                    // documents are prepared before TokenizeRuns cuts the paths.
                    tk.word19 = pathOf(load[k]) + n;
                    tk.word12 -= n;
                }
            }
        }
        // The first token of the group carries the file and the selection.
        PatternWriter w(p);
        // File name and selection become one text in the pattern buffer, such as
        // "a.xml/shop/item", which outlives this function.
        for (int32_t c = 0; c < first.length; ++c) w.Put(first.text[c]);
        for (char16_t c : selection) w.Put(c);
        if (!w.ok) return p->Fail(1043, load[g]);
        int32_t length = w.Length();
        char16_t* text = w.End();
        for (size_t k = g; k < e; ++k) {
            ImdbToken& tk = p->tokens[load[k]];
            tk.table = table;
            tk.word8 = lastToken;
            if (k == g) {
                tk.joinFlags |= 1;
                tk.text = text;
                tk.length = length;
            }
            x.documents[x.documentCount++] = load[k];
        }
        g = e;
    }
    return 1;
}

int TokenizeRuns(CImdbParser* p) {
    ImdbXqueryParse& x = Xq(p);
    std::vector<int32_t> variables;
    // Only the statement's own tokens are visited. The runs are appended behind statementEnd and
    // must not be taken for statement text.
    for (int32_t i = 0; i < x.statementEnd; ++i) {
        ImdbToken& t = p->tokens[i];
        if ((t.type == kDocumentKind || t.type == kVariable || t.type == kTableKind) && t.word12 > 0 && t.word19) {
            int32_t run = TokenizePath(p, static_cast<char16_t*>(t.word19), t.word12, i, &variables);
            if (run < 0) return 0;
            t.word11 = &p->tokens[run];
        }
    }
    // The list grows while it is walked, because the path of a variable can contain further
    // variables. The loop therefore goes by index and reads the size each round; iterators would
    // become invalid.
    for (size_t k = 0; k < variables.size(); ++k) {
        ImdbToken& t = p->tokens[variables[k]];
        if (t.word12 > 0 && t.word19) {
            int32_t run = TokenizePath(p, static_cast<char16_t*>(t.word19), t.word12, variables[k], &variables);
            if (run < 0) return 0;
            t.word11 = &p->tokens[run];
        }
    }
    return 1;
}

int Dispatch(CImdbParser* p, int32_t end) {
    // For FOR and LET the names are resolved before the block is written, since the writer expects
    // resolved tokens. A SELECT as the statement itself is refused with 255, although it may stand
    // as a nested query.
    int32_t first = KindAt(p, 0);
    int32_t second = KindAt(p, 1);
    p->statementKind = first;
    switch (first) {
    case kFor:
    case ImdbKind::kLet: return ResolveLevel(p, 0, end, 0) && Imdb::AnalyseFlwor(p, 0, end);
    case kDelete: return AnalyseXqlDeleteTable(p, end);
    case kInsert: return AnalyseXqlInsert(p, end);
    case kCreate:
        if (second == kTableKind) return CreateXmlTableFromStatement(p);
        return p->Fail(125, 1);
    case kDrop:
        if (second == kTableKind) return Imdb::DropTableFromStatement(p, end);
        return p->Fail(126, 1);
    case kLoad: return AnalyseXqlLoadSave(p, true, end);
    case kSave: return AnalyseXqlLoadSave(p, false, end);
    case kSelect: return p->Fail(255, 0);
    default: return p->Fail(137, 0);
    }
}

}  // namespace

namespace Imdb {

int AnalyseXql(CImdbParser* p, ImdbAnalysedStatement* statement, char16_t* text, size_t length, char16_t* patterns,
               int32_t* errorCode, int32_t* errorPosition) {
    // Runs the whole analysis: cut the text, prepare documents, cut the paths, dispatch the
    // statement, then write the queued subselects. Returns 1, or 0 with code and position set.
    ResetParser(p, text, length);
    p->xquery = true;
    p->out = statement;
    ImdbXqueryParse& x = *p->xq;
    // Temporary tables live on after a successful analysis, so those of the parser's previous
    // statement are removed here, before the counters are reset.
    DropXqueryTables(p);
    // The compiled patterns are token numbers, which can be longer than the
    // names they stand for: the buffer is sized for that, and a statement
    // whose patterns still do not fit is refused (1043).
    (void)patterns;
    // A text of 100 units gives 4 * 101 + 1024 = 1428 units. Tokens point into this buffer, so it
    // must not be resized while the statement is in use.
    x.storage.assign(4 * (length + 1) + 1024, 0);
    x.buffer = x.storage.data();
    x.capacity = x.storage.size();
    x.position = 0;
    x.bindingCount = 0;
    x.counter = -1;
    x.documentCount = 0;
    x.sourceCount = 0;
    x.firstBlockWritten = false;
    int ok = 1;
    int32_t count = 0;
    while (count < kImdbMaxTokens) {
        // NextToken gets a copy of the count, because it may move the index by one for raw text.
        // The count follows only after a token has been read.
        int32_t index = count;
        if (!NextToken(p, index)) {
            // Raw text of a RETURN that ends the statement is a token too.
            if (index > count && index <= kImdbMaxTokens && p->tokens[index - 1].type == kRawText) count = index;
            break;
        }
        count = index + 1;
    }
    p->tokenCount = count;
    // The token count grows with the path runs from here on, while statementEnd keeps marking the
    // end of the statement's text.
    x.statementEnd = count;
    if (p->error != 0) {
        ok = 0;
    } else if (count >= kImdbMaxTokens - 2) {
        ok = p->Fail(16, kImdbMaxTokens);
    } else if (p->depth > 0) {
        ok = p->Fail(106, count);
    } else if (count == 0) {
        ok = p->Fail(137, 0);
    } else {
        // The order is fixed: preparing documents shortens paths, cutting needs the final paths,
        // and resolving needs the runs.
        ok = PrepareDocuments(p) && TokenizeRuns(p) && Dispatch(p, count);
        // The count is read in each round because writing one block can queue further subselects,
        // which are then handled by this same loop.
        for (int32_t k = 0; ok && k < p->subselectCount; ++k) {
            int32_t first = p->subselects[k];
            ImdbToken& t = p->tokens[first];
            // Subselects are numbered from 1 in queue order.
            t.slot = k + 1;
            int32_t end = int32_t(t.integer);
            if (t.type == kFor || t.type == ImdbKind::kLet) {
                // Flag 1 marks a FLWOR block and flag 2 an SQL one; the variable bound to the
                // subselect takes over the same bits below.
                t.joinFlags |= 1;
                ok = AnalyseFlwor(p, first, end);
            } else if (t.type == kSelect) {
                t.joinFlags |= 2;
                int32_t savedKind = p->statementKind;
                // The SQL analysis reads the statement kind, which is FOR or another XQuery word
                // here, so it is switched for the call and put back.
                p->statementKind = kSelect;
                ok = AnalyseSelect(p, first, end);
                p->statementKind = savedKind;
            } else {
                ok = p->Fail(151, first);
            }
            if (!ok) break;
            // The type changes only after the block is written, since the writer still needs the
            // first word as FOR, LET or SELECT.
            t.type = (t.joinHints & ImdbFlag::kCorrelated) ? kCorrelatedSubselect : kSubselect;
            // A variable bound to the subselect stands for it from now on:
            // its kind, number and flags, its XML table in word 11.
            if (auto* v = static_cast<ImdbToken*>(t.word11); v && (v->joinHints & kSubselectSource)) {
                v->type = t.type;
                v->integer = k + 1;
                v->joinFlags |= t.joinFlags & 3;
            }
        }
    }
    // Path runs are detached: word 11 is a predicate program (given by the
    // builder) or nothing, except for a variable bound to a subselect, whose
    // word 11 is its XML table.
    for (int32_t i = 0; ok && i < p->tokenCount; ++i) {
        ImdbToken& t = p->tokens[i];
        if (t.type == kSubselect || t.type == kCorrelatedSubselect) {
            if (t.joinHints & kSubselectSource) t.word11 = t.table;
            continue;
        }
        if ((t.type == kName || t.type == kVariable) && (t.joinFlags & kProgramFollows)) continue;
        if (t.type == kName || t.type == kVariable || t.type == kConsumed || t.type == kDocumentKind ||
            t.type == kTableKind)
            t.word11 = nullptr;
    }
    // A step that failed without setting an error is reported as 17, so a failure always has a
    // code.
    if (!ok && p->error == 0) p->Fail(17, 0);
    // After a failure nobody runs the statement, so its tables go at once.
    if (!ok) DropXqueryTables(p);
    if (errorCode) *errorCode = ok ? 0 : p->error;
    if (errorPosition) *errorPosition = ok ? 0 : p->errorPosition;
    return ok;
}

void DropXqueryTables(CImdbParser* p) {
    if (!p->xq) return;
    ImdbXqueryParse& x = *p->xq;
    for (int32_t i = 0; i < x.temporaryCount; ++i) {
        ImdbXqueryTable& t = x.temporary[i];
        // Tables are found again by name and compared with the recorded one, so a table that is
        // already gone, or another one that has taken the name, is left alone.
        int32_t length = int32_t(std::char_traits<char16_t>::length(t.name));
        // Only the table of that name that is still this one.
        if (p->catalog && p->catalog->FindTable(t.name, length) == t.table) p->catalog->DropTableRecord(t.table);
        t.table = nullptr;
    }
    // With both counts at 0 a second call finds nothing to do. AnalyseXql relies on that when it
    // calls this at the start of each statement and again after a failure.
    x.temporaryCount = 0;
    for (int32_t i = 0; i < x.sourceCount; ++i)
        if (p->catalog && p->catalog->TemporaryTokens(x.sources[i])) p->catalog->DropTokenRows(x.sources[i]);
    x.sourceCount = 0;
}

}  // namespace Imdb
