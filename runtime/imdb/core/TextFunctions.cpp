// Predicates inside expressions (IN, BETWEEN, LIKE, NEAR, EXISTS) and the
// text functions.
#include "platform/platform.h"

#include "runtime/imdb/core/Interpreter.h"

#include "runtime/imdb/core/Connection.h"
#include "runtime/imdb/core/Dates.h"
#include "runtime/imdb/core/ErrorText.h"
#include "runtime/imdb/core/LocalPool.h"
#include "runtime/imdb/core/Regex.h"
#include "runtime/imdb/core/RowSet.h"
#include "runtime/imdb/core/Table.h"
#include "runtime/imdb/core/Text.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace Imdb;

namespace {

// A column of the current row, or the value of a text cell.
struct Arg {
    // False when the operand cannot be read at all. A null column is still ok, with null set as
    // well, so callers test both.
    bool ok = false;  // a usable operand
    bool null = false;
    int32_t kind = 0;  // storage kind; 4 for a text cell
    int64_t i = 0;
    double d = 0;
    const char16_t* text = nullptr;
    int32_t length = 0;
};

// Text is not copied: the result points into the cell or the row and lasts only as long as they
// do. Fixed-width column values are copied out.
Arg ReadArg(CImdbInterpreter* in, const ImdbCell* c) {
    Arg a;
    if (!c) return a;
    if (c->type == kCellText || c->type == kCellRawText) {
        a.ok = true;
        a.kind = kKindText;
        a.text = c->text ? c->text : u"";
        a.length = c->text ? c->length : 0;
        return a;
    }
    if (c->type == kCellNull) {
        a.ok = true;
        a.null = true;
        return a;
    }
    // Number constants end here as not ok, since only text cells, null cells and columns are read.
    // A predicate then answers false, while OpTextFunction fails with 513.
    if (c->type != kCellColumn) return a;
    auto* t = static_cast<const ImdbTable*>(c->table);
    // Slots run from -kImdbSlots to kImdbSlots - 1, so a negative index is valid. The range has to
    // be tested before the array is read.
    const void* row = (c->slot >= -kImdbSlots && c->slot < kImdbSlots) ? in->m_currentRows[c->slot] : nullptr;
    if (!t || !row || c->column < 0 || uint32_t(c->column) >= t->columnCount) return a;
    uint32_t col = uint32_t(c->column);
    a.ok = true;
    // Set before the null test, so a null column still reports its kind, whereas a null cell
    // leaves it 0.
    a.kind = t->kinds[col];
    if (IsColumnNull(row, col)) {
        a.null = true;
        return a;
    }
    const char* slot = static_cast<const char*>(row) + t->slotOffset[col];
    if (a.kind == kKindInteger || a.kind == kKindCounter)
        std::memcpy(&a.i, slot, 8);
    else if (a.kind == kKindDouble)
        std::memcpy(&a.d, slot, 8);
    else if (a.kind == kKindText) {
        a.text = static_cast<const char16_t*>(RowData(t, row, col));
        a.length = int32_t(RowDataLength(t, row, col));
    }
    // A column of any other kind comes back ok but without a value, so callers must check kind
    // before they use i, d or text.
    return a;
}

// The column's kind decides which field of the cell is read. For numbers the cell's type is not
// looked at, so the cell must already carry a value of that kind. Text must agree in length and in
// every unit: "ab" and "ab " differ (2 against 3 units), and so do "a" and "A".
bool Equal(const Arg& a, const ImdbCell* v) {
    switch (a.kind) {
    case kKindInteger:
    case kKindCounter: return a.i == v->integer;
    case kKindDouble: return a.d == v->real;
    case kKindText:
        return (v->type == kCellText || v->type == kCellRawText) && v->text && a.length == v->length &&
               std::memcmp(a.text, v->text, size_t(a.length) * 2) == 0;
    default: return false;
    }
}

// Keeps the low 32 bits, so 4294967297 becomes 1. A missing cell gives 0, which LEFT, RIGHT and
// MID answer with null because they need at least 1.
int32_t Low32(const ImdbCell* c) { return c ? int32_t(uint32_t(uint64_t(c->integer))) : 0; }

// The pattern, kept terminated in a holder cell of its own that every row
// evaluation reaches at the same index: copied on the first row only. Null
// when no cell or buffer can be had.
ImdbCell* HeldPattern(CImdbInterpreter* in, const ImdbCell* pattern) {
    ImdbCell* holder = in->TakeCell();
    if (!holder) return nullptr;
    // Once the holder has text, the pattern argument is ignored and the text of the first
    // evaluation stays in use.
    if (!(holder->type == kCellText && holder->text)) {
        const char16_t* p = pattern && pattern->text ? pattern->text : u"";
        int32_t len = pattern && pattern->text ? pattern->length : 0;
        holder->type = kCellNone;
        holder->text = nullptr;
        if (!in->SetCellText(holder, p, len)) return nullptr;
    }
    return holder;
}

}  // namespace

// The row set of a row-set subselect: from its cache entry, or run.
int32_t CImdbInterpreter::RowSetSubselect(ImdbCell* sub, ImdbRowSet** set, bool* cached) {
    // Counted on every call, whether or not the result is cached, because the number is the
    // subselect's place in the cache. Skipping one would shift all later subselects of the
    // condition.
    int index = m_rowSetSubselectIndex++;
    *cached = false;
    // The owner is compared too, so an entry is reused only by the very cell that filled it.
    if (sub->type == kCellSubselectKept && index < kImdbSubselectCache && m_subselectRowSets[index] &&
        m_subselectRowSetOwners[index] == sub) {
        *set = m_subselectRowSets[index];
        *cached = true;
        return 1;
    }
    if (!RunSubselect(sub, set)) return 0;
    // Only an entry without an owner is claimed. With cached set, the set belongs to the cache and
    // the caller must not free it; otherwise the caller has to free it.
    if (sub->type == kCellSubselectKept && index < kImdbSubselectCache && !m_subselectRowSetOwners[index]) {
        m_subselectRowSets[index] = *set;
        m_subselectRowSetOwners[index] = sub;
        *cached = true;
    }
    return 1;
}

// Pops values down to the column cell, turns a subselect into a list of cells of the column's
// kind, then searches the list in order. Every path with a subselect must advance the subselect
// index exactly once and free a set that is not cached.
int32_t CImdbInterpreter::OpIn(int32_t code) {
    std::vector<ImdbCell*> values;
    ImdbCell* column = nullptr;
    while (StackDepth() > 0) {
        ImdbCell* c = PopCell();
        if (!c) break;
        if (c->type == kCellColumn) {
            column = c;
            break;
        }
        values.push_back(c);
    }
    // Values were popped last first.
    std::reverse(values.begin(), values.end());
    bool negate = code == kOpNotIn;
    Arg a = ReadArg(this, column);
    if (!a.ok || a.null) {
        // Against a plain value list a null column gives false for IN and for NOT IN alike.
        if (values.empty() || !IsSubselect(values.front())) return PushBoolean(false);
        // Nothing is in a subselect without rows, a missing value neither:
        // NOT IN is true there, as the table filter keeps such a row (a
        // null row of an outer join among them). Against any row the
        // missing value's place is unknown, which is false. IN is false
        // either way; its cache entry is still taken, so later subselects
        // of the condition keep theirs.
        if (!negate || !a.ok) {
            ++m_rowSetSubselectIndex;
            return PushBoolean(false);
        }
        ImdbRowSet* set = nullptr;
        bool cached = false;
        if (!RowSetSubselect(values.front(), &set, &cached)) return 0;
        const bool empty = !set || set->tuples.count == 0;
        if (set && !cached) FreeRowList(this, set);
        return PushBoolean(empty);
    }
    ImdbRowSet* set = nullptr;
    bool cached = false;
    std::vector<ImdbCell> converted;
    if (!values.empty() && IsSubselect(values.front())) {
        ImdbCell* sub = values.front();
        if (!RowSetSubselect(sub, &set, &cached)) return 0;
        uint32_t n = set ? set->tuples.count : 0;
        // 255 rows pass and 256 fail with 802. Plain value lists are not limited here.
        if (n >= 256) {
            // A kept result that is refused leaves the cache, so it is freed once.
            if (cached) {
                // RowSetSubselect has already moved the index on, hence the - 1. Since cached is
                // set, that index is known to lie within the cache.
                m_subselectRowSets[m_rowSetSubselectIndex - 1] = nullptr;
                m_subselectRowSetOwners[m_rowSetSubselectIndex - 1] = nullptr;
            }
            FreeRowList(this, set);
            return Fail(802);
        }
        // Sized once, before addresses are taken: values will point into this vector, and growing
        // it later would leave those pointers dangling. For the same reason it is declared outside
        // this block.
        converted.resize(n);
        uint32_t k = 0;
        for (ImdbTuple* t = set ? FirstTuple(set) : nullptr; t; t = NextTuple(t), ++k) {
            converted[k] = {};
            if (!ConvertSubselectValue(&converted[k], a.kind, set, t, false)) {
                if (!cached) FreeRowList(this, set);
                return 0;
            }
        }
        values.clear();
        // Null rows are dropped, so they never make the answer unknown: for a column holding 5,
        // NOT IN over the rows 1 and null searches only 1 and gives true.
        for (ImdbCell& c : converted)
            if (c.type != kCellNull) values.push_back(&c);
    }
    // Has to come before the search, in which Equal reads only the integer field for these kinds.
    if (a.kind == kKindInteger || a.kind == kKindCounter) DropFractions(values);
    bool found = false;
    for (ImdbCell* v : values)
        if (v && Equal(a, v)) {
            found = true;
            break;
        }
    // Equal finds nothing for other kinds, which alone would make NOT IN true. This test makes
    // both forms false.
    bool usable = a.kind == kKindInteger || a.kind == kKindCounter || a.kind == kKindDouble || a.kind == kKindText;
    bool result = usable && (negate ? !found : found);
    if (set && !cached) FreeRowList(this, set);
    return PushBoolean(result);
}

// Operands come off the stack in reverse: high, low, then the tested value. Both bounds are
// inclusive, and reversed bounds are swapped, so 5 BETWEEN 10 AND 1 is true for a column holding
// 5.
int32_t CImdbInterpreter::OpBetween(int32_t code) {
    ImdbCell* high = PopCell();
    ImdbCell* low = PopCell();
    Arg a = ReadArg(this, PopCell());
    // Returns before the negation, so a null value is false for NOT BETWEEN as well.
    if (!a.ok || a.null || !low || !high) return PushBoolean(false);
    bool inside;
    switch (a.kind) {
    case kKindInteger:
    case kKindCounter:
        // The swap changes the cells themselves, not copies of them.
        if (low->integer > high->integer) std::swap(low->integer, high->integer);
        inside = low->integer <= a.i && a.i <= high->integer;
        break;
    case kKindDouble:
        if (low->real > high->real) std::swap(low->real, high->real);
        inside = low->real <= a.d && a.d <= high->real;
        break;
    case kKindText: {
        // The bound is the first operand, so a result of 0 or less means the bound is not above
        // the value.
        auto cmp = [](const ImdbCell* c, const Arg& x) {
            return CompareUnits(c->text ? c->text : u"", c->text ? c->length : 0, x.text, x.length);
        };
        if (CompareUnits(low->text ? low->text : u"", low->text ? low->length : 0, high->text ? high->text : u"",
                         high->text ? high->length : 0) > 0) {
            std::swap(low->text, high->text);
            std::swap(low->length, high->length);
        }
        inside = cmp(low, a) <= 0 && cmp(high, a) >= 0;
        break;
    }
    default: return PushBoolean(false);
    }
    return PushBoolean(code == kOpNotBetween ? !inside : inside);
}

int32_t CImdbInterpreter::OpLike(int32_t code) {
    ImdbCell* pattern = PopCell();
    Arg a = ReadArg(this, PopCell());
    // Taken before the operand is checked. If a row with a null value skipped it, later patterns
    // would reach a different holder on that row.
    ImdbCell* holder = HeldPattern(this, pattern);
    if (!holder) return 0;
    if (!a.ok || a.null || a.kind != kKindText) return PushBoolean(false);
    bool ignoreCase = m_connection && m_connection->m_likeIgnoresCase;
    // No length is passed, so both texts are read up to their terminator and a.length plays no
    // part.
    bool m = LikeMatch(a.text, holder->text, ignoreCase);
    return PushBoolean(code == kOpNotLike ? !m : m);
}

// Uses the wildcards of LIKE, but case always matters, whatever the connection's setting.
int32_t CImdbInterpreter::OpNear() {
    ImdbCell* pattern = PopCell();
    Arg a = ReadArg(this, PopCell());
    ImdbCell* holder = HeldPattern(this, pattern);
    if (!holder) return 0;
    if (!a.ok || a.null || a.kind != kKindText) return PushBoolean(false);
    bool all = holder->text[0] == u'%' && holder->text[1] == 0;
    return PushBoolean(all || LikeMatch(a.text, holder->text, false));
}

int32_t CImdbInterpreter::OpExists(int32_t code) {
    ImdbCell* sub = PopCell();
    if (!IsSubselect(sub)) return Fail(17);
    ImdbRowSet* set = nullptr;
    bool cached = false;
    if (!RowSetSubselect(sub, &set, &cached)) return 0;
    bool any = set && set->tuples.count > 0;
    // The row count has been read by now, since the list may be gone after this call.
    if (!cached) FreeRowList(this, set);
    return PushBoolean(code == kOpNotExists ? !any : any);
}

int32_t CImdbInterpreter::OpToNumber() {
    Arg a = ReadArg(this, PopCell());
    if (!a.ok || a.null || a.kind != kKindText) return PushNull(kCellDouble);
    std::string narrow;
    // Units from 128 up become "?", which ends the number for strtod: "12" followed by such a unit
    // gives 12. Text without a leading number gives 0, and only the first 400 units count.
    for (int32_t i = 0; i < a.length && i < 400; ++i) narrow.push_back(a.text[i] < 128 ? char(a.text[i]) : '?');
    return PushDouble(std::strtod(narrow.c_str(), nullptr));
}

int32_t CImdbInterpreter::OpLeftRight(bool right) {
    int32_t n = Low32(PopCell());
    Arg a = ReadArg(this, PopCell());
    if (!a.ok || a.null || a.kind != kKindText || n < 1) return PushNull(kCellText);
    // Asking for more than there is gives the whole text. RIGHT of "abcde" with 2 starts at 5 - 2
    // = 3 and gives "de". An empty text stays an empty text here, while MID returns null for it.
    int32_t k = n < a.length ? n : a.length;
    return PushText(right ? a.text + (a.length - k) : a.text, k);
}

int32_t CImdbInterpreter::OpLeft() { return OpLeftRight(false); }
int32_t CImdbInterpreter::OpRight() { return OpLeftRight(true); }

int32_t CImdbInterpreter::OpMid() {
    int32_t count = Low32(PopCell());
    int32_t start = Low32(PopCell());
    Arg a = ReadArg(this, PopCell());
    if (!a.ok || a.null || a.kind != kKindText || count < 1 || start < 1) return PushNull(kCellText);
    // 64 bits, because offset + count can exceed the 32-bit range. For "abcde" with start 4 and
    // count 5 the offset is 3, and 3 + 5 > 5 cuts k to 2, giving "de".
    int64_t offset = int64_t(start) - 1, k;
    if (offset > a.length)
        k = 0;
    else if (offset + count > a.length)
        k = a.length - offset;
    else
        k = count;
    if (k == 0) return PushNull(kCellText);
    return PushText(a.text + offset, int32_t(k));
}

// The function codes without an operation in the original get operations
// of their own here, so that a program never runs AND in their place.
int32_t CImdbInterpreter::OpTextFunction(int32_t code) {
    ImdbCell* second = nullptr;
    // Only these codes have a second operand. It lies on top of the stack, so it must be popped
    // before the first.
    if (code == kOpRegexp || code == kOpSubstring || code == kOpCharIndex || code == kOpRegIndex) second = PopCell();
    Arg a = ReadArg(this, PopCell());
    if (!a.ok) return Fail(513);
    // Text functions treat a column of another kind like a null, not as an error.
    bool isNull = a.null || a.kind != kKindText;
    switch (code) {
    case kOpLtrim:
    case kOpRtrim: {
        if (isNull) return PushNull(kCellText);
        // The range from b up to but excluding e is kept. Both loops stop when it is empty, so a
        // text of blanks gives an empty text, not null.
        int32_t b = 0, e = a.length;
        if (code == kOpLtrim)
            while (b < e && a.text[b] == u' ') ++b;
        else
            while (e > b && a.text[e - 1] == u' ') --e;
        return PushText(a.text + b, e - b);
    }
    case kOpUpper:
    case kOpLower: {
        if (isNull) return PushNull(kCellText);
        // Works on a copy, as a.text may point into the stored row. Only ASCII letters change, so
        // the length stays the same.
        std::u16string s(a.text, size_t(a.length));
        for (char16_t& c : s) {
            if (code == kOpUpper && c >= u'a' && c <= u'z') c = char16_t(c - 32);
            if (code == kOpLower && c >= u'A' && c <= u'Z') c = char16_t(c + 32);
        }
        return PushText(s.data(), int32_t(s.size()));
    }
    case kOpNChar:
        if (isNull) return PushNull(kCellInteger);
        // Counts UTF-16 units, so a character stored as a surrogate pair counts as 2.
        return PushInteger(a.length);
    case kOpToDate: {
        if (isNull) return PushNull(kCellInteger);
        int32_t error = 0;
        int32_t order = m_connection ? m_connection->m_dateOrder : 1;
        int64_t v = ParseDate(a.text, a.length, order, &error);
        if (error) return Fail(error);
        return PushInteger(v);
    }
    case kOpCharIndex: {
        // The 1-based position of the second text in the first, 0 when it
        // does not occur.
        Arg b = ReadArg(this, second);
        // Unlike the first operand, an unreadable second one gives null instead of an error.
        if (isNull || !b.ok || b.null || b.kind != kKindText) return PushNull(kCellInteger);
        std::u16string hay(a.text, size_t(a.length)), needle(b.text, size_t(b.length));
        // Exact comparison by unit: "ca" in "abcabc" is found at 2 and gives 3. An empty second
        // text is found at 0 and gives 1.
        size_t pos = hay.find(needle);
        return PushInteger(pos == std::u16string::npos ? 0 : int64_t(pos) + 1);
    }
    case kOpSubstring: {
        // The rest of the first text from the first place where the second
        // occurs; null when it does not occur.
        Arg b = ReadArg(this, second);
        if (isNull || !b.ok || b.null || b.kind != kKindText) return PushNull(kCellText);
        std::u16string hay(a.text, size_t(a.length)), needle(b.text, size_t(b.length));
        size_t pos = hay.find(needle);
        // The position equals the size only when both texts are empty.
        if (pos == std::u16string::npos || pos == hay.size()) return PushNull(kCellText);
        return PushText(a.text + pos, int32_t(hay.size() - pos));
    }
    case kOpRegexp:
    case kOpRegIndex: {
        // REGEXP gives the leftmost match of the pattern (null when there is
        // none or it is empty), REGINDEX its 1-based position (0 for none).
        Arg b = ReadArg(this, second);
        int32_t nullType = code == kOpRegexp ? kCellText : kCellInteger;
        if (isNull || !b.ok || b.null || b.kind != kKindText) return PushNull(nullType);
        int32_t start = 0, length = 0;
        RegexResult r = RegexSearch(b.text, b.length, a.text, a.length, &start, &length);
        if (r == kRegexBadPattern) return Fail(570);
        if (r == kRegexTooComplex) return Fail(571);
        // The length is not considered: an empty match at the start gives 1 here, but null for
        // REGEXP.
        if (code == kOpRegIndex) return PushInteger(r == kRegexMatch ? int64_t(start) + 1 : 0);
        if (r != kRegexMatch || length == 0) return PushNull(kCellText);
        return PushText(a.text + start, length);
    }
    default: return Fail(548);
    }
}
