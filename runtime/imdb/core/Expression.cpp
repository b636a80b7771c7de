// The expression operators: arithmetic and text concatenation, logical NOT
// and the comparison shared by the twenty-four comparison codes.
#include "platform/platform.h"

#include "runtime/imdb/core/Interpreter.h"

#include "runtime/imdb/core/ErrorText.h"
#include "runtime/imdb/core/LocalPool.h"
#include "runtime/imdb/core/Table.h"

#include <cstring>
#include <string>

using namespace Imdb;

namespace {

// One operand as the arithmetic sees it.
struct Operand {
    const ImdbCell* cell = nullptr;
    bool column = false;  // a column operand
    bool null = false;  // a null cell or a null column
    bool nullCell = false;
    bool isInt = false;
    bool isDouble = false;
    bool isText = false;
    int32_t kind = 0;  // storage kind of a column
    int64_t i = 0;
    double d = 0;
    const char16_t* text = nullptr;
    int32_t length = 0;
};

Operand Read(CImdbInterpreter* in, const ImdbCell* c) {
    Operand o;
    o.cell = c;
    if (!c) {
        o.null = o.nullCell = true;
        return o;
    }
    switch (c->type) {
    case kCellColumn: {
        o.column = true;
        auto* t = static_cast<const ImdbTable*>(c->table);
        const void* row = (c->slot >= -kImdbSlots && c->slot < kImdbSlots) ? in->m_currentRows[c->slot] : nullptr;
        if (!t || !row || c->column < 0 || uint32_t(c->column) >= t->columnCount) {
            o.null = true;
            return o;
        }
        uint32_t col = uint32_t(c->column);
        o.kind = t->kinds[col];
        if (IsColumnNull(row, col)) {
            o.null = true;
            o.isInt = o.kind == kKindInteger || o.kind == kKindCounter;
            o.isText = o.kind == kKindText;
            return o;
        }
        const char* r = static_cast<const char*>(row) + t->slotOffset[col];
        if (o.kind == kKindInteger || o.kind == kKindCounter) {
            std::memcpy(&o.i, r, 8);
            o.d = double(o.i);
            o.isInt = true;
        } else if (o.kind == kKindDouble) {
            std::memcpy(&o.d, r, 8);
            o.isDouble = true;
        } else if (o.kind == kKindText) {
            o.text = static_cast<const char16_t*>(RowData(t, row, col));
            o.length = int32_t(RowDataLength(t, row, col));
            o.isText = true;
        }
        return o;
    }
    case kCellInteger:
        o.i = c->integer;
        o.d = double(c->integer);
        o.isInt = true;
        return o;
    case kCellDouble:
        o.d = c->real;
        o.isDouble = true;
        return o;
    case kCellText:
    case kCellRawText:
        o.text = c->text;
        o.length = c->text ? c->length : 0;
        o.isText = true;
        return o;
    case kCellNull: o.null = o.nullCell = true; return o;
    default: return o;
    }
}

bool Numeric(const Operand& o) { return o.isInt || o.isDouble; }

// The type of a numeric result of the two operands, null or not: integer
// when both are integers and neither is a null literal, else double; null
// when a side is no number at all. A computed column keeps one type on every
// row, so a null result must carry it too.
int32_t NumericType(const Operand& l, const Operand& r) {
    auto numeric = [](const Operand& o) {
        return o.isInt || o.isDouble || o.nullCell || (o.column && o.kind == kKindDouble);
    };
    if (!numeric(l) || !numeric(r)) return kCellNull;
    return l.isInt && r.isInt && !l.nullCell && !r.nullCell ? kCellInteger : kCellDouble;
}

enum class Arith { kSub, kMul, kDiv, kMod };

}  // namespace

int32_t CImdbInterpreter::PushNumber(bool integer, int64_t i, double d) {
    return integer ? PushInteger(i) : PushDouble(d);
}

int32_t CImdbInterpreter::PushConcat(const char16_t* a, int32_t la, const char16_t* b, int32_t lb) {
    std::u16string s;
    if (a && la > 0) s.append(a, size_t(la));
    if (b && lb > 0) s.append(b, size_t(lb));
    return PushText(s.data(), int32_t(s.size()));
}

// A scalar subselect as an operand of arithmetic gives its one value (null
// without a row), in its own kind; the left one is run first.
int32_t CImdbInterpreter::ResolveArithmeticOperands(ImdbCell** left, ImdbCell** right) {
    if (*left && IsSubselect(*left) && !ResolveScalar(left, 0, true)) return 0;
    if (*right && IsSubselect(*right) && !ResolveScalar(right, 0, true)) return 0;
    return 1;
}

int32_t CImdbInterpreter::OpAdd() {
    ImdbCell* rc = PopCell();
    ImdbCell* lc = PopCell();
    if (!ResolveArithmeticOperands(&lc, &rc)) return 0;
    Operand l = Read(this, lc), r = Read(this, rc);
    if (!l.column && !r.column) {
        if (!l.null && !r.null) {
            if (l.isDouble) return PushDouble(l.d + (r.isInt ? double(r.i) : (r.isDouble ? r.d : 0)));
            if (l.isInt && r.isInt) return PushInteger(int64_t(uint64_t(l.i) + uint64_t(r.i)));
            if (l.isInt) return PushDouble(double(l.i) + (r.isDouble ? r.d : 0));
            if (l.isText) return PushConcat(l.text, l.length, r.isText ? r.text : nullptr, r.length);
            return PushNull(kCellNull);
        }
        // A null absorbs a number, but a text survives it.
        if (l.isText) return PushText(l.text, l.length);
        if (r.isText) return PushText(r.text, r.length);
        int32_t nullType = rc && rc->type != kCellNull   ? rc->type
                           : lc && lc->type != kCellNull ? lc->type
                           : lc                          ? lc->nullType
                                                         : kCellNull;
        return PushNull(nullType);
    }
    // With a column taking part a null side is passed over. The result's
    // type follows the operands' types, not the null.
    bool textColumn = (l.column && l.kind == kKindText) || (r.column && r.kind == kKindText);
    bool numbers =
        !((l.column && !(l.isInt || l.kind == kKindDouble)) || (r.column && !(r.isInt || r.kind == kKindDouble)));
    int32_t type = textColumn ? kCellText : numbers ? NumericType(l, r) : kCellNull;
    if (l.null && r.null) return PushNull(type);
    if (textColumn) {
        return PushConcat(l.null ? nullptr : l.text, l.null ? 0 : l.length, r.null ? nullptr : r.text,
                          r.null ? 0 : r.length);
    }
    if (!numbers) return PushNull(kCellNull);
    if (type == kCellInteger) return PushInteger(int64_t(uint64_t(l.null ? 0 : l.i) + uint64_t(r.null ? 0 : r.i)));
    double sum = (l.null ? 0 : (l.isInt ? double(l.i) : l.d)) + (r.null ? 0 : (r.isInt ? double(r.i) : r.d));
    return PushDouble(sum);
}

int32_t CImdbInterpreter::Arithmetic(int32_t which) {
    ImdbCell* rc = PopCell();
    ImdbCell* lc = PopCell();
    if (!ResolveArithmeticOperands(&lc, &rc)) return 0;
    Operand l = Read(this, lc), r = Read(this, rc);
    if (l.null || r.null) return PushNull(NumericType(l, r));
    if (!Numeric(l) || !Numeric(r)) return PushNull(kCellNull);
    auto op = Arith(which);
    if (l.isInt && r.isInt) {
        uint64_t a = uint64_t(l.i), b = uint64_t(r.i);
        switch (op) {
        case Arith::kSub: return PushInteger(int64_t(a - b));
        case Arith::kMul: return PushInteger(int64_t(a * b));
        case Arith::kDiv:
        case Arith::kMod:
            // Integer division by zero gives null; INT64_MIN / -1 wraps.
            if (r.i == 0) return PushNull(kCellInteger);
            if (r.i == -1) return PushInteger(op == Arith::kDiv ? int64_t(0 - a) : 0);
            return PushInteger(op == Arith::kDiv ? l.i / r.i : l.i % r.i);
        }
    }
    double a = l.isInt ? double(l.i) : l.d, b = r.isInt ? double(r.i) : r.d;
    switch (op) {
    case Arith::kSub: return PushDouble(a - b);
    case Arith::kMul: return PushDouble(a * b);
    case Arith::kDiv: return PushDouble(a / b);
    case Arith::kMod: {
        int64_t x = ImdbTruncate(a), y = ImdbTruncate(b);
        if (y == 0) return PushNull(kCellDouble);
        return PushDouble(y == -1 ? 0.0 : double(x % y));
    }
    }
    return PushNull(kCellNull);
}

int32_t CImdbInterpreter::OpSubtract() { return Arithmetic(int32_t(Arith::kSub)); }
int32_t CImdbInterpreter::OpMultiply() { return Arithmetic(int32_t(Arith::kMul)); }
int32_t CImdbInterpreter::OpDivide() { return Arithmetic(int32_t(Arith::kDiv)); }
int32_t CImdbInterpreter::OpModulo() { return Arithmetic(int32_t(Arith::kMod)); }

int32_t CImdbInterpreter::OpNot() {
    ImdbCell* c = PopCell();
    bool result = false;
    if (c) {
        switch (c->type) {
        case kCellColumn: {
            Operand o = Read(this, c);
            result = o.null;
            break;
        }
        case kCellBoolean:
        case kCellInteger: result = c->integer == 0; break;
        case kCellDouble: result = c->real == 0.0; break;
        case kCellText: result = c->text == nullptr; break;
        default: break;
        }
    }
    return PushBoolean(result);
}

int32_t CImdbInterpreter::Compare(int32_t kind) {
    // A pending quantifier belongs to this comparison alone, whichever way
    // it ends, so a later comparison is never quantified by mistake.
    struct ClearQuantifier {
        int32_t& quantifier;
        ~ClearQuantifier() { quantifier = 0; }
    } clearQuantifier{m_quantifier};
    bool quantified = m_quantifier != 0;
    ImdbCell* right = PopCell();
    ImdbCell* left = PopCell();
    if (!left || !right) return PushBoolean(false);
    bool leftNull = left->type == kCellNull, rightNull = right->type == kCellNull;
    if (kind == kCmpEqual ? (leftNull || (rightNull && left->type != kCellColumn)) : (leftNull || rightNull)) {
        // The subselect is not run, but its cache entry stays its own. A
        // scalar one also keeps its cell: the value it gave an earlier row
        // is kept there, and the result pushed now must not take that cell.
        if (quantified && (IsSubselect(left) || IsSubselect(right))) ++m_rowSetSubselectIndex;
        if (!quantified) {
            if (IsSubselect(left)) ResolveScalar(&left, 0, false);
            if (IsSubselect(right)) ResolveScalar(&right, 0, false);
        }
        return PushBoolean(false);
    }

    bool leftColumn = left->type == kCellColumn, rightColumn = right->type == kCellColumn;
    if (!quantified && kind == kCmpEqual && m_joinProbeState != 0) {
        // The condition join takes the operands of an equality back to probe
        // an index with them.
        bool probe = (leftColumn && !rightColumn && (m_joinProbeState == -1 || m_joinProbeState == -3)) ||
                     (!leftColumn && rightColumn && (m_joinProbeState == -1 || m_joinProbeState == -2));
        if (probe) {
            m_joinProbeState = 1;
            Push(reinterpret_cast<ImdbWord>(leftColumn ? left : right));
            Push(reinterpret_cast<ImdbWord>(leftColumn ? right : left));
            return 1;
        }
    }
    int32_t result = 0;
    auto columnOf = [this](const ImdbCell* c, const void*& row, const ImdbTable*& t, uint32_t& col) {
        t = static_cast<const ImdbTable*>(c->table);
        row = (c->slot >= -kImdbSlots && c->slot < kImdbSlots) ? m_currentRows[c->slot] : nullptr;
        col = uint32_t(c->column);
        return t && row && c->column >= 0 && col < t->columnCount;
    };
    if (leftColumn && rightColumn) {
        const void *ra, *rb;
        const ImdbTable *ta, *tb;
        uint32_t ca, cb;
        if (columnOf(left, ra, ta, ca) && columnOf(right, rb, tb, cb))
            result = TestColumnAgainstColumn(ra, rb, ca, cb, int32_t(ta->slotOffset[ca]), int32_t(tb->slotOffset[cb]),
                                             ta->kinds[ca], kind, tb->kinds[cb]);
    } else if (leftColumn) {
        const void* row;
        const ImdbTable* t;
        uint32_t c;
        if (columnOf(left, row, t, c)) {
            int32_t offset = int32_t(t->slotOffset[c]);
            result = quantified ? CompareColumnWithSubselect(row, right, c, offset, t->kinds[c], kind)
                                : TestColumnAgainstValue(row, right, c, offset, t->kinds[c], kind);
        }
    } else if (rightColumn) {
        const void* row;
        const ImdbTable* t;
        uint32_t c;
        if (columnOf(right, row, t, c)) {
            int32_t offset = int32_t(t->slotOffset[c]);
            result = quantified ? CompareSubselectWithColumn(row, left, c, offset, t->kinds[c], kind)
                                : TestValueAgainstColumn(left, row, c, offset, t->kinds[c], kind);
        }
    } else if (quantified) {
        // The quantified set is the right operand as written; a value on the
        // other side may itself be a scalar subselect, which gives its one
        // value first.
        bool setOnRight = IsSubselect(right) || !IsSubselect(left);
        ImdbCell* value = setOnRight ? left : right;
        ImdbCell* set = setOnRight ? right : left;
        if (!IsSubselect(set))
            result = TestValueAgainstValue(left, right, kind);
        else if (!IsSubselect(value) || ResolveScalar(&value, 0, true))
            result = CompareValueWithSubselect(value, set, setOnRight ? kind : MirrorComparison(kind));
    } else {
        result = TestValueAgainstValue(left, right, kind);
    }
    if (!PushBoolean(result != 0)) return 0;
    return m_error == 0 ? 1 : 0;
}
