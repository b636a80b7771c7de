// The SQL analysis driver and the expression writer: conditions and value
// expressions are written into the analysed statement in postfix order, and
// subselects are registered for analysis after their enclosing statement.
#include "platform/platform.h"

#include <iterator>

#include "runtime/imdb/compiler/ImdbParser.h"

#include <algorithm>
#include <cstring>

namespace {

using namespace ImdbKind;

using Imdb::KindAt;

bool IsComparison(int32_t kind) { return (kind <= -1 && kind >= -25) || kind == kGreater; }

void Advance(CImdbParser* p) {
    ++p->cursor;
    Imdb::SkipToken(p);
}

// The token before the cursor, passing consumed tokens and at signs.
int32_t PreviousToken(const CImdbParser* p) {
    int32_t i = p->cursor - 1;
    while (i >= 0 && (p->tokens[i].type == kConsumed || p->tokens[i].type == 64)) --i;
    return i;
}

bool StartsSubselect(const CImdbParser* p, int32_t i) {
    int32_t k = KindAt(p, i + 1);
    return KindAt(p, i) == u'(' && (k == kSelect || k == kFor || k == kLet);
}

int32_t FunctionCode(int32_t kind) {
    switch (kind) {
    case -301: return 1;
    case -302: return 2;
    case -304: return 3;
    case -303: return 4;
    case -306: return 5;
    case -307: return 6;
    case -309: return 7;
    case -310: return 8;
    case -311: return 9;
    case -312: return 10;
    case -316: return 11;
    case -317: return 12;
    case -318: return 13;
    case -319: return 14;
    case kCount: return 81;
    case kDistinct: return 82;
    case kAvg: return 83;
    case kSum: return 84;
    case kMin: return 85;
    case kMax: return 86;
    default: return 0;
    }
}

int Condition(CImdbParser* p);
int Factor(CImdbParser* p, bool negated);
bool IsValueGroup(const CImdbParser* p, int32_t open);

// A NULL operand that does not stand in the text, taken from the end of the
// token array; meeting the statement's own tokens is "query too complex".
ImdbToken* SyntheticNull(CImdbParser* p, int64_t value) {
    if (p->syntheticNext < p->tokenCount) {
        p->Fail(16, p->cursor);
        return nullptr;
    }
    ImdbToken* t = &p->tokens[p->syntheticNext--];
    std::memset(static_cast<void*>(t), 0, sizeof(*t));
    t->type = kNull;
    t->integer = value;
    return t;
}

int FunctionCall(CImdbParser* p) {
    int32_t code = FunctionCode(KindAt(p, p->cursor));
    Advance(p);
    if (KindAt(p, p->cursor) != u'(') return p->Fail(150, p->cursor);
    Advance(p);
    for (;;) {
        int32_t k = KindAt(p, p->cursor);
        if (k == u')') {
            Advance(p);
            break;
        }
        if (k == u',') {
            Advance(p);
            continue;
        }
        if (k == 0) return p->Fail(150, p->cursor);
        if (!Imdb::WriteValue(p)) return 0;
    }
    return Imdb::EmitCode(p, code);
}

int Primary(CImdbParser* p, bool negated) {
    int32_t i = p->cursor;
    if (i < 0 || i >= int32_t(std::size(p->tokens))) return p->Fail(150, 0);
    ImdbToken& t = p->tokens[i];
    int32_t k = KindAt(p, i);
    if (k == kName || k == kInteger || k == kFloat) {
        if (k == kName && negated) t.joinHints |= ImdbFlag::kNot;
        if (!Imdb::EmitOperand(p, &t)) return 0;
        // name() and the like: an empty argument list is passed over.
        if (KindAt(p, i + 1) == u'(' && KindAt(p, i + 2) == u')') p->cursor = i + 2;
        Advance(p);
        return 1;
    }
    if (k == kString || k == kRawText || k == 63 || k == kBoolean) {
        if (!Imdb::EmitOperand(p, &t)) return 0;
        Advance(p);
        return 1;
    }
    if (k == kStar || k == kAllColumns) {
        t.type = kAllColumns;
        if (!Imdb::EmitOperand(p, &t)) return 0;
        Advance(p);
        return 1;
    }
    if (k == kNull) {
        t.integer = negated ? 1 : 0;
        if (!Imdb::EmitOperand(p, &t)) return 0;
        Advance(p);
        return 1;
    }
    if (k <= -301 && k >= -325 && FunctionCode(k) != 0) return FunctionCall(p);
    return p->Fail(147, i);
}

int Factor(CImdbParser* p, bool negated) {
    int32_t i = p->cursor;
    int32_t k = KindAt(p, i);
    if (k == u'(') {
        if (StartsSubselect(p, i)) return Imdb::RegisterSubselect(p);
        bool value = IsValueGroup(p, i);
        Advance(p);
        if (value ? !Imdb::WriteValue(p) : !Condition(p)) return 0;
        if (KindAt(p, p->cursor) != u')') return p->Fail(146, p->cursor);
        Advance(p);
        return negated ? Imdb::EmitCode(p, 45) : 1;
    }
    if (k == kNot) {
        Advance(p);
        int32_t n = KindAt(p, p->cursor);
        if (n == kExists) {
            Advance(p);
            if (!Imdb::RegisterSubselect(p)) return 0;
            return Imdb::EmitCode(p, 76);
        }
        if (n == kSome || n == kAny || n == kAll) return p->Fail(191, p->cursor);
        return Factor(p, true);
    }
    if (k == kExists || k == kSome || k == kAny || k == kAll) {
        Advance(p);
        if (!Imdb::RegisterSubselect(p)) return 0;
        return Imdb::EmitCode(p, k == kExists ? 75 : k == kSome ? 33 : k == kAny ? 32 : 31);
    }
    return Primary(p, negated);
}

int Product(CImdbParser* p) {
    if (!Factor(p, false)) return 0;
    for (;;) {
        int32_t k = KindAt(p, p->cursor);
        if (k != kStar && k != kSlash && k != kPercent) return 1;
        Advance(p);
        if (!Factor(p, false)) return 0;
        if (!Imdb::EmitCode(p, k == kStar ? 40 : k == kSlash ? 41 : 42)) return 0;
    }
}

bool IsListValue(int32_t k) { return k == kInteger || k == kFloat || k == kString || k == 63; }

int InClause(CImdbParser* p, bool negated) {
    Advance(p);  // IN
    if (KindAt(p, p->cursor) != u'(') return p->Fail(152, p->cursor);
    if (StartsSubselect(p, p->cursor)) {
        if (!Imdb::RegisterSubselect(p)) return 0;
    } else {
        Advance(p);
        int32_t count = 0;
        for (;;) {
            int32_t k = KindAt(p, p->cursor);
            if (k == u')') {
                Advance(p);
                break;
            }
            if (k == u',') {
                Advance(p);
                continue;
            }
            if (!IsListValue(k)) return p->Fail(148, p->cursor);
            if (count == 255) return p->Fail(168, p->cursor);
            ++count;
            if (!Imdb::EmitOperand(p, &p->tokens[p->cursor])) return 0;
            Advance(p);
        }
    }
    return Imdb::EmitCode(p, negated ? 71 : 70);
}

int Relation(CImdbParser* p, bool negated, bool& presence) {
    presence = false;
    if (!Imdb::WriteValue(p)) return 0;
    bool compared = false;
    while (IsComparison(KindAt(p, p->cursor))) {
        int32_t code = Imdb::ComparisonCode(KindAt(p, p->cursor));
        Advance(p);
        if (!Imdb::WriteValue(p)) return 0;
        if (!Imdb::EmitCode(p, code)) return 0;
        compared = true;
    }
    if (compared) return 1;
    int32_t k = KindAt(p, p->cursor);
    bool notBefore = false;
    if (k == kNot) {
        int32_t n = KindAt(p, p->cursor + 1);
        if (n == kIn || n == kLike || n == kBetween) {
            notBefore = true;
            Advance(p);
            k = KindAt(p, p->cursor);
        }
    }
    if (k == kIn) return InClause(p, notBefore);
    if (k == kLike) {
        Advance(p);
        int32_t v = KindAt(p, p->cursor);
        if (v != kString && v != 63) return p->Fail(192, p->cursor);
        if (!Imdb::EmitOperand(p, &p->tokens[p->cursor])) return 0;
        Advance(p);
        return Imdb::EmitCode(p, notBefore ? 73 : 72);
    }
    if (k == kBetween) {
        Advance(p);
        if (!IsListValue(KindAt(p, p->cursor))) return p->Fail(169, p->cursor);
        if (!Imdb::EmitOperand(p, &p->tokens[p->cursor])) return 0;
        Advance(p);
        if (KindAt(p, p->cursor) != kAnd) return p->Fail(149, p->cursor);
        Advance(p);
        if (!IsListValue(KindAt(p, p->cursor))) return p->Fail(169, p->cursor);
        if (!Imdb::EmitOperand(p, &p->tokens[p->cursor])) return 0;
        Advance(p);
        return Imdb::EmitCode(p, notBefore ? 80 : 77);
    }
    if (k == kNear) {
        Advance(p);
        int32_t v = KindAt(p, p->cursor);
        if (v != kString && v != 63) return p->Fail(313, p->cursor);
        if (!Imdb::EmitOperand(p, &p->tokens[p->cursor])) return 0;
        Advance(p);
        return Imdb::EmitCode(p, 74);
    }
    int32_t before = PreviousToken(p);
    int32_t b = KindAt(p, before);
    if (b == u')') return 1;
    if (b == kName) {
        int32_t s = p->statementKind;
        if (s == kSelect || s == kInsert || s == kUpdate) {
            if (k == u')') return 1;
            return p->Fail(296, p->cursor);
        }
        // A name alone tests for a value: name = NOT NULL (NOT name: = NULL).
        ImdbToken& t = p->tokens[before];
        t.joinHints |= ImdbFlag::kPresenceTest;
        if (negated) t.joinHints |= ImdbFlag::kNot;
        ImdbToken* null = SyntheticNull(p, (t.joinHints & ImdbFlag::kNot) ? 0 : 1);
        if (null == nullptr) return 0;
        presence = true;
        if (!Imdb::EmitOperand(p, null)) return 0;
        return Imdb::EmitCode(p, 48);
    }
    return p->Fail(232, p->cursor);
}

bool IsValueOperator(int32_t k) { return IsComparison(k) || (k <= kPlus && k >= kPercent); }

// True when the brackets at `open` hold a value only: no comparison, logic
// operator, predicate keyword or subselect at their own depth.
bool IsValueGroup(const CImdbParser* p, int32_t open) {
    int32_t depth = 0;
    for (int32_t j = open; j < p->tokenCount; ++j) {
        int32_t k = p->tokens[j].type;
        if (k == u'(') {
            ++depth;
            continue;
        }
        if (k == u')') {
            if (--depth == 0) return true;
            continue;
        }
        if (IsComparison(k) || k == kAnd || k == kOr || k == kNot || k == kIn || k == kLike || k == kBetween ||
            k == kNear || k == kExists || k == kSelect || k == kJoinSeparator)
            return false;
    }
    return false;
}

int Term(CImdbParser* p) {
    int32_t i = p->cursor;
    int32_t k = KindAt(p, i);
    if (k == u'(' && !StartsSubselect(p, i) && IsValueGroup(p, i) &&
        IsValueOperator(KindAt(p, Imdb::FindSubselectEnd(p, i + 1) + 1))) {
        // "(a + 1) * 2 >= c": a bracketed value, not a bracketed condition.
        bool presence = false;
        return Relation(p, false, presence);
    }
    if (k == u'(') {
        if (StartsSubselect(p, i)) {
            if (!Imdb::RegisterSubselect(p)) return 0;
        } else {
            Advance(p);
            if (!Condition(p)) return 0;
            int32_t c = KindAt(p, p->cursor);
            if (c != u')' && c != kJoinSeparator) return p->Fail(146, p->cursor);
            Advance(p);
        }
        if (IsComparison(KindAt(p, p->cursor))) {
            int32_t code = Imdb::ComparisonCode(KindAt(p, p->cursor));
            Advance(p);
            if (!Imdb::WriteValue(p)) return 0;
            return Imdb::EmitCode(p, code);
        }
        return 1;
    }
    // NOT before a relation negates the whole relation: "NOT a = 1" must not
    // read as "a = 1", or a DELETE would remove exactly the rows it should
    // keep. NOT EXISTS, NOT (...) and NOT NULL keep their own forms.
    if (k == kNot) {
        int32_t n = KindAt(p, i + 1);
        if (n != kExists && n != u'(' && n != kNull && n != kSome && n != kAny && n != kAll) {
            Advance(p);
            bool presence = false;
            if (!Relation(p, true, presence)) return 0;
            return presence ? 1 : Imdb::EmitCode(p, 45);
        }
    }
    bool presence = false;
    return Relation(p, false, presence);
}

int Condition(CImdbParser* p) {
    if (!Term(p)) return 0;
    for (;;) {
        int32_t k = KindAt(p, p->cursor);
        if (k != kAnd && k != kOr) return 1;
        Advance(p);
        if (!Term(p)) return 0;
        if (!Imdb::EmitCode(p, k == kAnd ? 43 : 44)) return 0;
    }
}

void ResetParser(CImdbParser* p, char16_t* text, size_t length) {
    // A clear of all 512 tokens per statement is most of a short
    // statement's analysis; an SQL statement only wrote the tokens up to its
    // end (plus a few read ahead) and the made-up ones at the top. XQuery
    // rewrites tokens freely, so after it everything is cleared.
    int32_t low = p->xquery ? kImdbMaxTokens : std::clamp(p->dirtyTokens, 0, kImdbMaxTokens);
    int32_t high = p->xquery ? kImdbMaxTokens : std::clamp(p->syntheticNext + 1, 0, kImdbMaxTokens);
    if (low >= high) {
        std::memset(static_cast<void*>(p->tokens), 0, sizeof(p->tokens));
    } else {
        std::memset(static_cast<void*>(p->tokens), 0, size_t(low) * sizeof(ImdbToken));
        std::memset(static_cast<void*>(p->tokens + high), 0, size_t(kImdbMaxTokens - high) * sizeof(ImdbToken));
    }
    p->dirtyTokens = kImdbMaxTokens;
    p->tokenCount = 0;
    p->text = text;
    p->textLength = length;
    p->position = 0;
    p->lookahead = 0;
    p->operandExpected = false;
    p->mode = 1;
    p->xquery = false;
    p->depth = 0;
    p->error = 0;
    p->errorPosition = 0;
    p->outCount = 0;
    p->cursor = 0;
    p->statementKind = 0;
    p->subselectCount = 0;
    p->syntheticNext = kImdbMaxTokens - 1;
    p->scopeCount = 0;
    p->bindingCounter = -1;
    if (p->catalog) p->decimalSeparator = p->catalog->DecimalSeparator();
}

int Dispatch(CImdbParser* p, int32_t end) {
    int32_t first = KindAt(p, 0);
    int32_t second = KindAt(p, 1);
    p->statementKind = first;
    switch (first) {
    case kSelect: return Imdb::ResolveNames(p, 0, end, 0, nullptr) && Imdb::AnalyseSelect(p, 0, end);
    case kGrab: return Imdb::ResolveNames(p, 0, end, 0, nullptr) && Imdb::AnalyseGrab(p, 0, end);
    case kInsert: return Imdb::ResolveNames(p, 0, end, 0, nullptr) && Imdb::AnalyseInsert(p, end);
    case kUpdate: return Imdb::ResolveNames(p, -1, end, 0, nullptr) && Imdb::AnalyseUpdate(p, end);
    case kDelete: return Imdb::ResolveNames(p, 0, end, 0, nullptr) && Imdb::AnalyseDelete(p, end);
    case kCreate:
        if (second == kTable) return Imdb::CreateTableFromStatement(p, end);
        if (second == kIndex || second == kUnique || second == kPrimary) return Imdb::CreateIndexFromStatement(p, end);
        return p->Fail(125, 1);
    case kDrop:
        if (second == kTable) return Imdb::DropTableFromStatement(p, end);
        return p->Fail(126, 1);
    case kRename:
        if (second == kTable) return Imdb::RenameTableFromStatement(p, end);
        return p->Fail(310, 1);
    case kLoad: return Imdb::AnalyseLoad(p, end);
    case kSave: return Imdb::AnalyseSave(p, end);
    default: return p->Fail(137, 0);
    }
}

}  // namespace

namespace Imdb {

int32_t ComparisonCode(int32_t kind) {
    switch (kind) {
    case -1: return 46;
    case -2: return 47;
    case -3: return 48;
    case -5: return 49;
    case -40: return 50;
    case -4: return 51;
    case -8: return 52;
    case -9: return 53;
    case -10: return 54;
    case -12: return 55;
    case -13: return 56;
    case -11: return 57;
    case -14: return 58;
    case -15: return 59;
    case -16: return 60;
    case -18: return 61;
    case -19: return 62;
    case -17: return 63;
    case -20: return 64;
    case -21: return 65;
    case -22: return 66;
    case -24: return 67;
    case -25: return 68;
    case -23: return 69;
    case -6: return 78;
    case -7: return 79;
    default: return 0;
    }
}

int EmitCode(CImdbParser* p, intptr_t code) {
    if (p->outCount >= kImdbStatementWords - 1) return p->Fail(18, p->cursor);
    p->out->words[p->outCount++] = code;
    return 1;
}

int EmitOperand(CImdbParser* p, ImdbToken* token) {
    if (p->outCount >= kImdbStatementWords - 2) return p->Fail(18, p->cursor);
    p->out->words[p->outCount++] = 92;
    p->out->words[p->outCount++] = reinterpret_cast<intptr_t>(token);
    return 1;
}

void SkipToken(CImdbParser* p) {
    while (p->cursor < p->tokenCount &&
           (p->tokens[p->cursor].type == ImdbKind::kConsumed || p->tokens[p->cursor].type == 64))
        ++p->cursor;
}

int32_t CurrentToken(CImdbParser* p) {
    SkipToken(p);
    return p->cursor;
}

int WriteCondition(CImdbParser* p, int32_t& index) {
    p->cursor = index;
    SkipToken(p);
    if (!Condition(p)) {
        // The end code follows a failed expression (the one use of word 513).
        if (p->outCount < kImdbStatementWords) p->out->words[p->outCount++] = 93;
        if (p->error == 0) p->Fail(146, p->cursor);
        return 0;
    }
    index = p->cursor;
    return 1;
}

int EndCondition(CImdbParser* p, int32_t index, int32_t end, std::initializer_list<int32_t> next) {
    while (index < end && KindAt(p, index) == kConsumed) ++index;
    if (index >= end || index >= p->tokenCount) return 1;
    const int32_t k = KindAt(p, index);
    if (k == 0 || std::find(next.begin(), next.end(), k) != next.end()) return 1;
    return p->Fail(146, index);
}

int WriteValue(CImdbParser* p) {
    SkipToken(p);
    if (!Product(p)) return 0;
    for (;;) {
        int32_t k = KindAt(p, p->cursor);
        if (k != ImdbKind::kPlus && k != ImdbKind::kMinus) return 1;
        Advance(p);
        if (!Product(p)) return 0;
        if (!EmitCode(p, k == ImdbKind::kPlus ? 38 : 39)) return 0;
    }
}

int RegisterSubselect(CImdbParser* p) {
    if (p->subselectCount == kImdbMaxSubselects) return p->Fail(19, p->cursor);
    int32_t open = p->cursor;
    if (KindAt(p, open) != u'(' || !StartsSubselect(p, open)) return p->Fail(151, open);
    int32_t first = open + 1;
    p->subselects[p->subselectCount++] = first;
    if (!EmitOperand(p, &p->tokens[first])) return 0;
    int32_t close = FindSubselectEnd(p, first);
    p->tokens[first].integer = close;
    p->cursor = close + 1;
    SkipToken(p);
    return 1;
}

void HideCallParentheses(CImdbParser* p, int32_t token) {
    int32_t i = token + 1;
    while (i < p->tokenCount && p->tokens[i].type != u'(') ++i;
    if (i >= p->tokenCount) return;
    int32_t depth = 0;
    for (int32_t j = i; j < p->tokenCount; ++j) {
        if (p->tokens[j].type == u'(') {
            ++depth;
        } else if (p->tokens[j].type == u')' && --depth == 0) {
            p->tokens[i].type = ImdbKind::kConsumed;
            p->tokens[j].type = ImdbKind::kConsumed;
            return;
        }
    }
}

void ResetParser(CImdbParser* p, char16_t* text, size_t length) { ::ResetParser(p, text, length); }

int AnalyseSql(CImdbParser* p, ImdbAnalysedStatement* statement, char16_t* text, size_t length, int32_t* errorCode,
               int32_t* errorPosition) {
    ::ResetParser(p, text, length);
    p->out = statement;
    int ok = 1;
    int32_t count = 0, reached = 0;
    while (count < kImdbMaxTokens) {
        int32_t index = count;
        bool more = NextToken(p, index);
        reached = std::max(reached, index + 1);
        if (!more) break;
        count = index + 1;
    }
    p->tokenCount = count;
    // The analysers write at most a few tokens past the end (fixed places of
    // short statements, look-ahead marks).
    p->dirtyTokens = std::min(kImdbMaxTokens, reached + 16);
    if (p->error != 0) {
        ok = 0;
    } else if (count == kImdbMaxTokens) {
        ok = p->Fail(16, kImdbMaxTokens);
    } else if (p->depth > 0) {
        ok = p->Fail(106, count);
    } else if (count == 0) {
        ok = p->Fail(137, 0);
    } else {
        int32_t end = count;
        // "... FOR UPDATE": FOR stays in range and marks an update cursor.
        if (count >= 2 && p->tokens[count - 1].type == ImdbKind::kUpdate && p->tokens[count - 2].type == ImdbKind::kFor)
            end = count - 1;
        ok = Dispatch(p, end);
        for (int32_t k = 0; ok && k < p->subselectCount; ++k) {
            int32_t first = p->subselects[k];
            ImdbToken& t = p->tokens[first];
            t.slot = k + 1;
            if (t.type != ImdbKind::kSelect) {
                ok = p->Fail(151, first);
                break;
            }
            ok = AnalyseSelect(p, first, static_cast<int32_t>(t.integer));
            if (ok)
                t.type = (t.joinHints & ImdbFlag::kCorrelated) ? ImdbKind::kCorrelatedSubselect : ImdbKind::kSubselect;
        }
    }
    if (!ok && p->error == 0) p->Fail(17, 0);
    if (errorCode) *errorCode = ok ? 0 : p->error;
    if (errorPosition) *errorPosition = ok ? 0 : p->errorPosition;
    return ok;
}

}  // namespace Imdb
