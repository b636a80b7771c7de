// XQuery comparisons: how a node's value is read by its value kind, the
// general comparison of nodes and values (156-161), the tests of the nodes
// below a range variable's current node (138-149, 179-184) and IN and
// BETWEEN on plain numbers (172-175). Comparisons are existential: a step
// that reaches several nodes satisfies a comparison when one of them does.
#include "platform/platform.h"

#include "runtime/imdb/xml/XmlOperations.h"

#include "runtime/imdb/core/Access.h"
#include "runtime/imdb/core/Connection.h"
#include "runtime/imdb/core/ErrorText.h"
#include "runtime/imdb/core/LocalPool.h"
#include "runtime/imdb/core/RowSet.h"
#include "runtime/imdb/core/Text.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>
#include <vector>

namespace ImdbXml {

int32_t KindClass(int32_t kind) {
    switch (kind) {
    case 5: return 5;
    case 1:
    case 6:
    case 7:
    case 10:
    case 11:
    case 12:
    case 13:
    case 14: return 1;
    case 8:
    case 9: return 8;
    default: return 4;
    }
}

bool Decide(int32_t order, int32_t op) { return Imdb::ApplyComparison(order, op); }

namespace {

bool IsStep(const ImdbCell* c) { return c && c->type == kCellColumn; }
bool IsNullCell(const ImdbCell* c) { return c && c->type == kCellNull; }
bool IsText(const ImdbCell* c) { return c && (c->type == kCellText || c->type == kCellRawText); }

ImdbTable* TableOf(const ImdbCell* c) { return static_cast<ImdbTable*>(c->table); }

// A number operand as both integer and double, whichever field its type
// says holds it.
void CellNumber(const ImdbCell* c, int64_t* i, double* d) {
    if (c->type == kCellDouble) {
        *d = c->real;
        *i = std::isnan(c->real)  ? 0
             : c->real >= 9.2e18  ? INT64_MAX
             : c->real <= -9.2e18 ? INT64_MIN
                                  : int64_t(c->real);
    } else if (IsText(c)) {
        std::u16string s(c->text ? c->text : u"", c->text ? size_t(c->length) : 0);
        *i = Imdb::TextToInt64(s.c_str());
        *d = double(*i);
    } else {
        *i = c->integer;
        *d = double(c->integer);
    }
}

int32_t OrderDoubles(double a, double b) { return a < b ? -1 : a > b ? 1 : 0; }

// op applied to two doubles: "<>" is the negation of "=", a NaN makes
// every other operator false.
bool DecideDoubles(double a, double b, int32_t op) {
    if (std::isnan(a) || std::isnan(b)) return op == kCmpNotEqual;
    return Decide(OrderDoubles(a, b), op);
}

bool DecideTexts(const char16_t* a, int32_t la, const char16_t* b, int32_t lb, int32_t op) {
    return Decide(Imdb::CompareUnits(a ? a : u"", a ? la : 0, b ? b : u"", b ? lb : 0), op);
}

// node value op value, in the class of the node's value; i and d are the
// value as a number (CellNumber), read by the caller once for a loop.
bool DecideNodeValue(const NodeValue& v, const ImdbCell* value, int64_t i, double d, int32_t op) {
    switch (v.cls) {
    case 1:
        if (value && value->type == kCellDouble && !Imdb::IsWholeInteger(value->real)) {
            // A fraction is no integer to cut to: the integer passes as it
            // compares with the number.
            int64_t bound = 0;
            const int32_t test = Imdb::IntegerComparisonOfNumber(value->real, &op, &bound);
            return test == 2 || (test == 1 && Decide(v.integer < bound ? -1 : v.integer > bound ? 1 : 0, op));
        }
        return Decide(v.integer < i ? -1 : v.integer > i ? 1 : 0, op);
    case 5: return DecideDoubles(v.real, d, op);
    case 8: return v.integer == 1;
    default:
        if (!IsText(value)) return false;
        return DecideTexts(v.text, v.length, value->text, value->length, op);
    }
}

bool DecideNodeValue(const NodeValue& v, const ImdbCell* value, int32_t op) {
    int64_t i = 0;
    double d = 0;
    if (v.cls == 1 || v.cls == 5) CellNumber(value, &i, &d);
    return DecideNodeValue(v, value, i, d, op);
}

int32_t Mirror(int32_t op) { return Imdb::MirrorComparison(op); }

}  // namespace

bool ReadNodeValue(CImdbInterpreter& in, ImdbTable* t, void* row, int32_t kind, int32_t column, NodeValue* v) {
    v->cls = KindClass(kind);
    switch (kind) {
    case 7: v->integer = Token(row); return true;
    case 10: v->integer = Position(row); return true;
    case 14: v->integer = NodeId(row); return true;
    case 8:
    case 9: {
        bool isNull = column >= 0 && column < 7 && Imdb::IsColumnNull(row, uint32_t(column));
        if (column == 5) isNull = false;
        v->integer = (kind == 8) == isNull ? 1 : 0;
        return true;
    }
    default: break;
    }
    if (ValueNull(row)) return false;
    double kept = 0;
    switch (kind) {
    case 1: {
        if (KeptNumber(row, &kept)) {
            v->integer = int64_t(kept);
            return true;
        }
        int32_t n = 0;
        const char16_t* text = ValueOf(t, row, &n);
        v->integer = Imdb::TextToInt64(text);
        return true;
    }
    case 4: v->text = ValueOf(t, row, &v->length); return true;
    case 5: v->real = XmlValueToDouble(t, row); return true;
    case 6: v->integer = XmlValueToBool(t, row) ? 1 : 0; return true;
    case 11: v->integer = XmlValueToDate(in, t, row); return in.m_error == 0;
    case 12: v->integer = XmlValueToTime(in, t, row); return in.m_error == 0;
    case 13: v->integer = XmlValueToDateTime(in, t, row); return in.m_error == 0;
    default:
        v->cls = 4;
        v->text = ValueOf(t, row, &v->length);
        return true;
    }
}

namespace {

// The value of a node for a node-with-node or a quantified comparison:
// kinds without a reading of their own read the VALUE text.
bool ReadForPair(CImdbInterpreter& in, ImdbTable* t, void* row, int32_t kind, NodeValue* v) {
    switch (kind) {
    case 1:
    case 4:
    case 5:
    case 6:
    case 7:
    case 10:
    case 11:
    case 12:
    case 13:
    case 14: return ReadNodeValue(in, t, row, kind, 4, v);
    default:
        if (ValueNull(row)) return false;
        v->cls = 4;
        v->text = ValueOf(t, row, &v->length);
        return true;
    }
}

bool PairHolds(const NodeValue& l, const NodeValue& r, int32_t op) {
    switch (l.cls) {
    case 5: return DecideDoubles(l.real, r.cls == 5 ? r.real : double(r.integer), op);
    case 1: {
        int64_t ri = r.cls == 5 ? int64_t(r.real) : r.cls == 4 ? 0 : r.integer;
        if (r.cls == 4) {
            std::u16string s(r.text ? r.text : u"", size_t(r.length));
            ri = Imdb::TextToInt64(s.c_str());
        }
        return Decide(l.integer < ri ? -1 : l.integer > ri ? 1 : 0, op);
    }
    default: {
        if (r.cls != 4) {
            char16_t digits[24];
            int32_t n = Decimal(r.integer, digits);
            return DecideTexts(l.text, l.length, digits, n, op);
        }
        return DecideTexts(l.text, l.length, r.text, r.length, op);
    }
    }
}

struct Lists {
    ImdbLevelArray* left;
    ImdbLevelArray* right;
};

void* At(const ImdbLevelArray* a, uint32_t i) { return reinterpret_cast<void*>(a->words[i]); }

// The first node of a list whose value satisfies test; kinds that read
// nothing pass their nodes over. Returns 1 found, 0 none, -1 error.
template <class Test>
int32_t AnyNode(CImdbInterpreter& in, ImdbTable* t, const ImdbLevelArray* list, int32_t kind, int32_t column,
                bool readTexts, Test test) {
    if (!readTexts && (kind == 2 || kind == 3 || kind < 1 || kind > 14)) return 0;
    for (uint32_t i = 0; i < list->count; ++i) {
        NodeValue v;
        bool ok =
            readTexts ? ReadForPair(in, t, At(list, i), kind, &v) : ReadNodeValue(in, t, At(list, i), kind, column, &v);
        if (in.m_error) return -1;
        if (ok && test(v)) return 1;
    }
    return 0;
}

// A quantified comparison of a node list with the rows of a subselect:
// under ALL every row must be met by some node, under ANY one row.
bool QuantifiedNodes(CImdbInterpreter& in, ImdbTable* t, const ImdbLevelArray* list, int32_t kind, ImdbCell* sub,
                     int32_t op, bool valueOnLeft) {
    int index = in.m_rowSetSubselectIndex;
    ImdbRowSet* set = nullptr;
    bool kept = sub->type == kCellSubselectKept;
    if (kept && index < kImdbSubselectCache && in.m_subselectRowSets[index]) {
        set = in.m_subselectRowSets[index];
    } else {
        if (!in.RunSubselect(sub, &set)) return false;
        if (kept && index < kImdbSubselectCache) in.m_subselectRowSets[index] = set;
    }
    ++in.m_rowSetSubselectIndex;
    bool all = in.m_quantifier == 31;
    bool result = false;
    int32_t wanted = KindClass(kind) == 5 ? 5 : KindClass(kind) == 1 ? 1 : 4;
    ImdbCell cell{};
    for (ImdbTuple* tuple = set ? Imdb::FirstTuple(set) : nullptr; tuple; tuple = Imdb::NextTuple(tuple)) {
        if (!in.ConvertSubselectValue(&cell, wanted, set, tuple, false)) {
            result = false;
            break;
        }
        if (cell.type == kCellNull) {
            if (all) {
                result = false;
                break;
            }
            continue;
        }
        int32_t any = AnyNode(in, t, list, kind, 4, true, [&](const NodeValue& v) {
            return DecideNodeValue(v, &cell, valueOnLeft ? Mirror(op) : op);
        });
        if (any < 0) {
            result = false;
            break;
        }
        result = any == 1;
        if (all ? !result : result) break;
    }
    if (!kept || index >= kImdbSubselectCache) Imdb::FreeRowList(&in, set);
    return result;
}

}  // namespace

namespace {

// One operand of a general comparison: a value, or a path step with the
// alternatives it heads.
StepGroup PopOperand(CImdbInterpreter& in, ImdbCell** value) {
    StepGroup g;
    ImdbCell* c = in.PopCell();
    *value = c;
    if (!IsStep(c)) return g;
    g.steps[0] = c;
    g.count = 1;
    if (c->joinHints & 0x800) {
        int64_t n = c->integer;
        g.alternatives = n >= 2 ? int32_t(n) : 1;
        for (int64_t i = 1; i < n && g.count < 16; ++i) g.steps[g.count++] = in.PopCell();
    }
    return g;
}

}  // namespace

int32_t CompareOperands(CImdbInterpreter& in, int32_t op) {
    ImdbCell* right = nullptr;
    ImdbCell* left = nullptr;
    StepGroup r = PopOperand(in, &right);
    StepGroup l = PopOperand(in, &left);
    // A pending quantifier belongs to this comparison alone, whatever it
    // compares, so a later one is never quantified by mistake.
    int32_t quantifier = in.m_quantifier;
    in.m_quantifier = 0;
    auto push = [&](bool v) { return in.PushBoolean(v) && in.m_error == 0 ? 1 : 0; };
    if (!left || !right) return push(false);
    bool lStep = IsStep(left), rStep = IsStep(right);
    if (op == kCmpEqual) {
        if (IsNullCell(left) || (IsNullCell(right) && !lStep)) return push(false);
    } else if (IsNullCell(left) || IsNullCell(right)) {
        return push(false);
    }
    in.ResetLevelArrays();
    int base = in.m_level == 2 ? 2 : 0;
    ImdbLevelArray* ll = &in.m_levelArrays[base];
    ImdbLevelArray* rl = &in.m_levelArrays[base + 1];
    if (lStep) {
        CollectMatchingDescendants(in, base, ContextRow(in, left), l);
        if (ll->count == 0) return push(false);
    }
    if (rStep) {
        CollectMatchingDescendants(in, base + 1, ContextRow(in, right), r);
        if (rl->count == 0) return push(false);
    }
    if (in.m_error) return 0;
    bool result = false;
    if (lStep && rStep) {
        ImdbTable* lt = TableOf(left);
        ImdbTable* rt = TableOf(right);
        for (uint32_t i = 0; i < ll->count && !result; ++i) {
            NodeValue a;
            if (!ReadForPair(in, lt, At(ll, i), left->nullType, &a)) {
                if (in.m_error) return push(false) && 0;
                continue;
            }
            for (uint32_t j = 0; j < rl->count && !result; ++j) {
                NodeValue b;
                if (!ReadForPair(in, rt, At(rl, j), right->nullType, &b)) {
                    if (in.m_error) return push(false) && 0;
                    continue;
                }
                result = PairHolds(a, b, op);
            }
        }
    } else if (lStep) {
        ImdbTable* lt = TableOf(left);
        if (quantifier && CImdbInterpreter::IsSubselect(right)) {
            in.m_quantifier = quantifier;
            result = QuantifiedNodes(in, lt, ll, left->nullType, right, op, false);
            in.m_quantifier = 0;
        } else {
            int32_t kind = left->nullType;
            ImdbCell* value = right;
            if (op == kCmpEqual && IsNullCell(right)) kind = right->integer == 0 ? 8 : 9;
            if (CImdbInterpreter::IsSubselect(value)) {
                int32_t wanted = KindClass(kind) == 5 ? 5 : KindClass(kind) == 1 ? 1 : 4;
                if (!in.ResolveScalar(&value, wanted, true)) return push(false) && 0;
                if (IsNullCell(value)) return push(false);
            }
            int32_t any = AnyNode(in, lt, ll, kind, left->column, false,
                                  [&](const NodeValue& v) { return DecideNodeValue(v, value, op); });
            if (any < 0) return push(false) && 0;
            result = any == 1;
        }
    } else if (rStep) {
        ImdbTable* rt = TableOf(right);
        if (quantifier && CImdbInterpreter::IsSubselect(left)) {
            in.m_quantifier = quantifier;
            result = QuantifiedNodes(in, rt, rl, right->nullType, left, op, true);
            in.m_quantifier = 0;
        } else {
            int32_t any = AnyNode(in, rt, rl, right->nullType, right->column, false,
                                  [&](const NodeValue& v) { return DecideNodeValue(v, left, Mirror(op)); });
            if (any < 0) return push(false) && 0;
            result = any == 1;
        }
    } else if (quantifier) {
        in.m_quantifier = quantifier;
        result = in.CompareValueWithSubselect(left, right, op) != 0;
        in.m_quantifier = 0;
    } else {
        result = in.TestValueAgainstValue(left, right, op) != 0;
    }
    if (in.m_error) return 0;
    return push(result);
}

// --- Tests of the current node ------------------------------------------------

namespace {

// Walks the rows a step reaches from its context and stops at the first
// one that passes; 1 passed, 0 none, -1 error.
template <class Test>
int32_t Walk(CImdbInterpreter& in, const StepGroup& g, Test test) {
    ImdbCell* step = g.Head();
    void* context = ContextRow(in, step);
    if (!context) return 0;
    ImdbTable* t = TableOf(step);
    int32_t pk = 0;
    PathOf(t, context, &pk);
    int32_t word = Level(context) ? Level(context) : 1;
    for (void* r = NextMatchingDescendant(in, context, context, g, &word, pk); r;
         r = NextMatchingDescendant(in, context, r, g, &word, pk)) {
        if (in.m_error) return -1;
        int32_t passed = test(r);
        if (passed != 0) return passed;
    }
    return in.m_error ? -1 : 0;
}

bool Reached(CImdbInterpreter& in, const StepGroup& g) {
    return Walk(in, g, [](void*) { return 1; }) == 1;
}

// Whether a comparison decides a kind (the row test of a comparison).
bool Decides(int32_t kind, int32_t op) {
    if (op == kCmpEqual) return kind == 1 || (kind >= 4 && kind <= 14);
    if (op == kCmpNotEqual) return kind == 1 || (kind >= 4 && kind <= 7) || (kind >= 10 && kind <= 14);
    return kind == 1 || (kind >= 4 && kind <= 7) || (kind >= 10 && kind <= 13);
}

// The token list of name mode: the token numbers of the names that pass.
template <class Pass>
std::vector<int32_t> TokenList(CImdbInterpreter& in, ImdbTable* t, Pass pass) {
    std::vector<int32_t> list;
    for (void* r = Imdb::FirstRow(in.m_connection, t); r && Level(r) == 0; r = Imdb::NextRow(t, r)) {
        int32_t n = 0;
        const char16_t* name = ValueOf(t, r, &n);
        if (name && pass(name, n)) list.push_back(Token(r));
    }
    return list;
}

bool Contains(const std::vector<int32_t>& list, int32_t token) {
    for (int32_t v : list)
        if (v == token) return true;
    return false;
}

// A name's token number in a table (0 for an empty text or an unknown name).
int64_t NameToken(const ImdbTable* t, const ImdbCell* c) {
    if (!IsText(c) || c->length <= 0) return 0;
    std::u16string name(c->text, size_t(c->length));
    auto* table = const_cast<ImdbTable*>(t);
    return table->shared ? Imdb::SharedFindToken(table, name.c_str()) : Imdb::LocalFindToken(table, name.c_str());
}

// The list of an IN: literal cells, or the values of a subselect's rows.
struct ValueList {
    std::vector<ImdbCell> cells;
    bool empty = false;  // a subselect without rows
};

int32_t ListFromSubselect(CImdbInterpreter& in, ImdbCell* sub, int32_t kind, ValueList* list) {
    ImdbRowSet* set = nullptr;
    if (!in.RunSubselect(sub, &set)) return 0;
    if (set && set->tuples.count > 256) {
        Imdb::FreeRowList(&in, set);
        return in.Fail(802);
    }
    if (!set || set->tuples.count == 0) {
        Imdb::FreeRowList(&in, set);
        list->empty = true;
        return 1;
    }
    int32_t wanted = KindClass(kind) == 5 ? 5 : KindClass(kind) == 1 ? 1 : 4;
    for (ImdbTuple* tuple = Imdb::FirstTuple(set); tuple; tuple = Imdb::NextTuple(tuple)) {
        ImdbCell cell{};
        if (!in.ConvertSubselectValue(&cell, wanted, set, tuple, true)) {
            for (ImdbCell& c : list->cells)
                if (c.type == kCellText) Imdb::LocalFree(Imdb::ProcessLocalPool(), c.text);
            Imdb::FreeRowList(&in, set);
            return 0;
        }
        if (cell.type != kCellNull) list->cells.push_back(cell);
    }
    Imdb::FreeRowList(&in, set);
    return 1;
}

void FreeList(ValueList& list) {
    for (ImdbCell& c : list.cells)
        if (c.type == kCellText && c.text) Imdb::LocalFree(Imdb::ProcessLocalPool(), c.text);
    list.cells.clear();
}

// The literals of a list are not owned; a subselect's copies are.
struct ListOwner {
    ValueList& list;
    bool owned;
    ~ListOwner() {
        if (owned) FreeList(list);
    }
};

bool InList(const NodeValue& v, const ValueList& list) {
    for (const ImdbCell& c : list.cells)
        if (DecideNodeValue(v, &c, kCmpEqual)) return true;
    return false;
}

// Bounds of a BETWEEN in order of the kind's class.
void OrderBounds(int32_t kind, ImdbCell*& low, ImdbCell*& high) {
    int32_t cls = (kind == 1 || (kind >= 10 && kind <= 13)) ? 1 : kind == 5 ? 5 : 4;
    bool swap;
    int64_t li, hi;
    double ld, hd;
    CellNumber(low, &li, &ld);
    CellNumber(high, &hi, &hd);
    if (cls == 1 && (low->type == kCellDouble || high->type == kCellDouble))
        swap = ld > hd;  // a fraction is no integer to cut to
    else if (cls == 1)
        swap = li > hi;
    else if (cls == 5)
        swap = ld > hd;
    else
        swap = IsText(low) && IsText(high) && Imdb::CompareUnits(low->text, low->length, high->text, high->length) > 0;
    if (swap) std::swap(low, high);
}

bool InRange(const NodeValue& v, int32_t kind, const ImdbCell* low, const ImdbCell* high) {
    if (!(kind == 1 || kind == 4 || kind == 5 || (kind >= 10 && kind <= 13))) return false;
    return DecideNodeValue(v, low, kCmpGreaterEqual) && DecideNodeValue(v, high, kCmpLessEqual);
}

}  // namespace

int32_t TestNode(CImdbInterpreter& in, int32_t op, bool valueFirst) {
    ImdbCell* literal = nullptr;
    StepGroup g;
    if (valueFirst) {
        ImdbCell* step = in.PopCell();
        literal = in.PopCell();
        g.steps[0] = step;
        g.count = step ? 1 : 0;
        if (step && (step->joinHints & 0x800)) {
            int64_t n = step->integer;
            g.alternatives = n >= 2 ? int32_t(n) : 1;
            for (int64_t i = 1; i < n && g.count < 16; ++i) g.steps[g.count++] = in.PopCell();
        }
    } else {
        literal = in.PopCell();
        g = PopStepGroup(in);
    }
    ImdbCell* step = g.Head();
    if (!step || !literal) return in.PushBoolean(false);
    int32_t kind = step->nullType;
    if (CImdbInterpreter::IsSubselect(literal)) {
        int32_t wanted = KindClass(kind) == 5 ? 5 : KindClass(kind) == 1 ? 1 : 4;
        if (!in.RunScalarSubselect(&literal, wanted)) return 0;
        if (in.m_cellIndex < kImdbTempCells) ++in.m_cellIndex;
        if (IsNullCell(literal)) return in.PushBoolean(false);
    }
    if ((kind == 8 || kind == 9) && op != kCmpEqual) return in.PushBoolean(false);
    // The TOKEN null test: the node has no such child at all.
    if (kind == 8 && step->column == 1) {
        if (valueFirst) return in.PushBoolean(true);
        bool any = Reached(in, g);
        if (in.m_error) return 0;
        return in.PushBoolean(!any);
    }
    if (!Decides(kind, op)) return in.PushBoolean(false);
    ImdbTable* t = TableOf(step);
    int32_t r = Walk(in, g, [&](void* row) {
        NodeValue v;
        if (!ReadNodeValue(in, t, row, kind, step->column, &v)) return in.m_error ? -1 : 0;
        return DecideNodeValue(v, literal, op) ? 1 : 0;
    });
    if (r < 0) return 0;
    return in.PushBoolean(r == 1);
}

int32_t TestNodeInList(CImdbInterpreter& in, bool negate) {
    std::vector<ImdbCell*> popped;
    ImdbCell* step = nullptr;
    while (in.StackDepth() > 0) {
        ImdbCell* c = in.PopCell();
        if (IsStep(c)) {
            step = c;
            break;
        }
        popped.push_back(c);
    }
    if (!step) return in.PushBoolean(false);
    StepGroup g;
    g.steps[0] = step;
    g.count = 1;
    if (step->joinHints & 0x800) {
        int64_t n = step->integer;
        g.alternatives = n >= 2 ? int32_t(n) : 1;
        for (int64_t i = 1; i < n && g.count < 16; ++i) g.steps[g.count++] = in.PopCell();
    }
    int32_t kind = step->nullType;
    ImdbTable* t = TableOf(step);
    ValueList list;
    bool fromSubselect = !popped.empty() && CImdbInterpreter::IsSubselect(popped.front());
    ListOwner owner{list, fromSubselect};
    if (fromSubselect) {
        if (!ListFromSubselect(in, popped.front(), kind, &list)) return 0;
        if (list.empty) return in.PushBoolean(false);
    } else {
        for (auto it = popped.rbegin(); it != popped.rend(); ++it) {
            ImdbCell c = **it;
            if (kind == 7) {
                c.type = kCellInteger;
                c.integer = NameToken(t, *it);
            }
            list.cells.push_back(c);
        }
    }
    bool decides = kind == 1 || kind == 4 || kind == 5 || kind == 7 || (kind >= 10 && kind <= 14);
    int32_t r = Walk(in, g, [&](void* row) {
        if (!decides) return 0;
        NodeValue v;
        if (!ReadNodeValue(in, t, row, kind, step->column, &v)) return in.m_error ? -1 : 0;
        return InList(v, list) ? 1 : 0;
    });
    if (r < 0) return 0;
    return in.PushBoolean(negate ? r != 1 : r == 1);
}

int32_t TestNodeLike(CImdbInterpreter& in, bool negate) {
    ImdbCell* pattern = in.PopCell();
    StepGroup g = PopStepGroup(in);
    ImdbCell* step = g.Head();
    if (!step || !IsText(pattern)) return in.PushBoolean(false);
    std::u16string p(pattern->text, size_t(pattern->length));
    bool caseless = in.m_connection && in.m_connection->m_likeIgnoresCase;
    ImdbTable* t = TableOf(step);
    bool names = step->nullType == 7;
    std::vector<int32_t> tokens;
    if (names)
        tokens =
            TokenList(in, t, [&](const char16_t* name, int32_t) { return Imdb::LikeMatch(name, p.c_str(), caseless); });
    int32_t r = Walk(in, g, [&](void* row) {
        if (names) return Contains(tokens, Token(row)) != negate ? 1 : 0;
        int32_t n = 0;
        const char16_t* v = ValueOf(t, row, &n);
        if (!v) return 0;
        return Imdb::LikeMatch(v, p.c_str(), caseless) != negate ? 1 : 0;
    });
    if (r < 0) return 0;
    return in.PushBoolean(r == 1);
}

int32_t TestNodeBetween(CImdbInterpreter& in, bool negate) {
    ImdbCell* high = in.PopCell();
    ImdbCell* low = in.PopCell();
    StepGroup g = PopStepGroup(in);
    ImdbCell* step = g.Head();
    if (!step || !low || !high) return in.PushBoolean(false);
    int32_t kind = step->nullType;
    OrderBounds(kind, low, high);
    ImdbTable* t = TableOf(step);
    bool names = kind == 7;
    std::vector<int32_t> tokens;
    if (names) {
        tokens = TokenList(in, t, [&](const char16_t* name, int32_t n) {
            return IsText(low) && IsText(high) && Imdb::CompareUnits(name, n, low->text, low->length) >= 0 &&
                   Imdb::CompareUnits(name, n, high->text, high->length) <= 0;
        });
    }
    int32_t r = Walk(in, g, [&](void* row) {
        if (names) return Contains(tokens, Token(row)) != negate ? 1 : 0;
        NodeValue v;
        if (!ReadNodeValue(in, t, row, kind, step->column, &v)) return in.m_error ? -1 : 0;
        if (!(kind == 1 || kind == 4 || kind == 5 || (kind >= 10 && kind <= 13))) return 0;
        return InRange(v, kind, low, high) != negate ? 1 : 0;
    });
    if (r < 0) return 0;
    return in.PushBoolean(r == 1);
}

// --- IN and BETWEEN on plain numbers --------------------------------------

int32_t ValueInList(CImdbInterpreter& in, bool negate) {
    std::vector<ImdbCell*> entries;
    while (in.StackDepth() > 0) {
        ImdbCell* c = in.PopCell();
        entries.push_back(c);
        if (c && c->type == kCellColumn) break;
    }
    ImdbCell* value = in.PopCell();
    if (!value || IsNullCell(value)) return in.PushBoolean(false);
    if (value->type != kCellInteger && value->type != kCellDouble) return in.PushBoolean(false);
    int32_t kind = value->type == kCellDouble ? 5 : 1;
    ValueList list;
    bool fromSubselect = !entries.empty() && CImdbInterpreter::IsSubselect(entries.front());
    ListOwner owner{list, fromSubselect};
    if (fromSubselect) {
        if (!ListFromSubselect(in, entries.front(), kind, &list)) return 0;
        if (list.empty) return in.PushBoolean(false);
    } else {
        for (ImdbCell* c : entries)
            if (c && c->type != kCellColumn) list.cells.push_back(*c);
    }
    NodeValue v;
    v.cls = kind;
    CellNumber(value, &v.integer, &v.real);
    bool found = InList(v, list);
    return in.PushBoolean(negate ? !found : found);
}

int32_t ValueBetween(CImdbInterpreter& in, bool negate) {
    ImdbCell* high = in.PopCell();
    ImdbCell* low = in.PopCell();
    ImdbCell* value = in.PopCell();
    if (!value || !low || !high || (value->type != kCellInteger && value->type != kCellDouble))
        return in.PushBoolean(false);
    int32_t kind = value->type == kCellDouble ? 5 : 1;
    OrderBounds(kind, low, high);
    NodeValue v;
    v.cls = kind;
    CellNumber(value, &v.integer, &v.real);
    bool inside = DecideNodeValue(v, low, kCmpGreaterEqual) && DecideNodeValue(v, high, kCmpLessEqual);
    return in.PushBoolean(negate ? !inside : inside);
}

// --- Node-set filters ---------------------------------------------------------

namespace {

struct FilterSetup {
    int32_t kind;
    int32_t nullColumn = 4;
    bool names = false;
};

FilterSetup SetupOf(const ImdbCell* head) {
    FilterSetup s{head->nullType};
    uint32_t test = head->joinHints & 0xFFF000;
    if (test == 0x8000)
        s.kind = 11;
    else if (test == 0x10000)
        s.kind = 12;
    else if (test == 0x20000)
        s.kind = 13;
    else if (test == 0x40000)
        s.kind = 14;
    else if (test == 0x80000) {
        s.kind = 10;
        s.nullColumn = 2;
    } else if (test == 0x100000) {
        s.kind = 7;
        s.nullColumn = 1;
        s.names = true;
    }
    return s;
}

void EmptyVariable(CImdbInterpreter& in, const ImdbCell* head) {
    ImdbSlotRowList& list = in.m_slotLists[head->slot];
    if (!list.owner) list.owner = TableOf(head);
    list.count = 0;
}

// The text of the variable's own node PATH for an index lookup.
std::u16string NodePath(ImdbCell* head) {
    if (head->text && head->length > 0) return std::u16string(head->text, size_t(head->length));
    char16_t digits[24];
    int32_t n = Decimal(head->integer, digits);
    return std::u16string(digits, size_t(n));
}

// The nodes of one PATH of a local table in the index's order with their
// kept numbers side by side (NaN for a node without one: a kept number is
// a whole number), so that a numeric filter over many nodes reads
// contiguous memory instead of each node's row and index entry. Valid while
// the table's change mark is the one noted.
struct PathColumn {
    const ImdbTable* table = nullptr;
    uint32_t mark = 0;
    std::u16string path;
    std::vector<void*> rows;
    std::vector<double> numbers;
};

// The columns of the last paths filtered, the newest first.
struct PathColumns {
    std::mutex lock;
    std::vector<std::shared_ptr<const PathColumn>> columns;
};

PathColumns& Columns() {
    static PathColumns c;
    return c;
}

constexpr size_t kPathColumns = 8;

// The column of a path, made from the PATH index when the table changed
// since; null for a shared table (another process may change it), an
// unmarked one or without memory for the copy.
std::shared_ptr<const PathColumn> ColumnOf(CImdbInterpreter& in, ImdbTable* t, const ImdbCell& key) {
    if (t->shared || t->changes == 0) return nullptr;
    std::u16string path(key.text, size_t(key.length));
    PathColumns& all = Columns();
    {
        std::lock_guard<std::mutex> hold(all.lock);
        for (auto& c : all.columns)
            if (c->table == t && c->mark == t->changes && c->path == path) return c;
    }
    auto made = std::make_shared<PathColumn>();
    made->table = t;
    made->mark = t->changes;
    made->path = std::move(path);
    uint32_t count = 0;
    void** rows = Imdb::FindIndexRows(in.m_connection, t, 3, &key, &count);
    try {
        made->rows.assign(rows, rows + count);
        made->numbers.resize(count);
    } catch (const std::bad_alloc&) {
        Imdb::LocalFree(Imdb::ProcessLocalPool(), rows);
        return nullptr;
    }
    Imdb::LocalFree(Imdb::ProcessLocalPool(), rows);
    for (uint32_t i = 0; i < count; ++i)
        if (!KeptNumber(made->rows[i], &made->numbers[i])) made->numbers[i] = std::nan("");
    std::lock_guard<std::mutex> hold(all.lock);
    // Columns of the same path made before the change go at once.
    auto& v = all.columns;
    for (size_t i = v.size(); i-- > 0;)
        if (v[i]->table == t && v[i]->path == made->path) v.erase(v.begin() + std::ptrdiff_t(i));
    if (v.size() >= kPathColumns) v.pop_back();
    v.insert(v.begin(), made);
    return made;
}

// A row test that a node's kept number decides: 1 passes, 0 fails, -2 the
// row must be read.
struct ReadEveryRow {
    int32_t operator()(double) const { return -2; }
};

// The unbound filter over a path column: the nodes that pass bind their
// owners (the nodes of the variable's own path) in the order of the index.
template <class Pass, class NumberPass>
int32_t FilterColumn(CImdbInterpreter& in, const StepGroup& g, const PathColumn& column, std::u16string& node,
                     ImdbSlotRowList& list, Pass& pass, NumberPass& byNumber) {
    ImdbCell* head = g.Head();
    ImdbTable* t = TableOf(head);
    ImdbCell ownerStep = *head;
    ownerStep.text = node.data();
    ownerStep.length = int32_t(node.size());
    ImdbCell* predicate = PredicateRecord(g);
    const size_t count = column.rows.size();
    if (count == 0) return 1;
    Imdb::LocalPool& pool = Imdb::ProcessLocalPool();
    uint32_t capacity = count < 64 ? uint32_t(count) : 64;
    auto** owners = static_cast<void**>(Imdb::LocalAlloc(pool, capacity * sizeof(void*)));
    if (!owners) return in.Fail(Imdb::kErrOutOfLocalMemory);
    uint32_t stored = 0;
    void* previous = nullptr;
    for (size_t i = 0; i < count; ++i) {
        void* r = column.rows[i];
        double number = column.numbers[i];
        int32_t p = std::isnan(number) ? -2 : byNumber(number);
        if (p == -2) p = pass(r);
        if (p < 0 || in.m_error) {
            Imdb::LocalFree(pool, owners);
            return 0;
        }
        if (p != 1) continue;
        void* owner = FindPrecedingByPath(in, t, r, &ownerStep);
        if (!owner) continue;
        if (predicate && !TestStepPredicate(in, owner, r, predicate)) continue;
        if (owner == previous) continue;
        if (stored == capacity) {
            uint32_t grown = capacity * 2 < count ? capacity * 2 : uint32_t(count);
            void* more = Imdb::LocalRealloc(pool, owners, grown * sizeof(void*));
            if (!more) {
                Imdb::LocalFree(pool, owners);
                return in.Fail(Imdb::kErrOutOfLocalMemory);
            }
            owners = static_cast<void**>(more);
            capacity = grown;
        }
        owners[stored++] = owner;
        previous = owner;
    }
    Imdb::LocalFree(pool, list.rows);
    list.rows = owners;
    list.count = stored;
    list.capacity = capacity;
    return in.m_error ? 0 : 1;
}

// The filter frame: thins a bound variable below each node, or binds an
// unbound one through the PATH or TOKEN index and keeps the owners of the
// rows that pass. pass(row) gives 1, 0 or -1 (error); negated: a node stays
// only when no reached row passes (NOT IN).
template <class Pass, class NumberPass = ReadEveryRow>
int32_t RunFilter(CImdbInterpreter& in, const StepGroup& g, bool noneMustPass, Pass pass, NumberPass byNumber = {}) {
    ImdbCell* head = g.Head();
    if (head->slot < 0 || head->slot >= kImdbSlots) return in.Fail(18);
    ImdbSlotRowList& list = in.m_slotLists[head->slot];
    ImdbTable* t = TableOf(head);
    if (list.owner) {
        uint32_t kept = 0;
        for (uint32_t i = 0; i < list.count; ++i) {
            void* n = list.rows[i];
            int32_t pk = 0;
            PathOf(list.owner, n, &pk);
            int32_t word = Level(n) ? Level(n) : 1;
            int32_t found = 0;
            for (void* r = NextMatchingDescendant(in, n, n, g, &word, pk); r;
                 r = NextMatchingDescendant(in, n, r, g, &word, pk)) {
                found = pass(r);
                if (found != 0) break;
            }
            if (found < 0 || in.m_error) return 0;
            bool keep = noneMustPass ? found == 0 : found == 1;
            if (keep) list.rows[kept++] = n;
        }
        list.count = kept;
        return 1;
    }
    list.owner = t;
    list.count = 0;
    bool wildcard = (head->joinHints & 0x200) || (head->joinFlags & 0x200);
    std::u16string node = NodePath(head);
    uint32_t count = 0;
    void** rows = nullptr;
    ImdbCell key{};
    if (!wildcard) {
        std::u16string full = node;
        if (head->word12 > 0) full.append(static_cast<const char16_t*>(head->word19), size_t(head->word12));
        key.type = kCellText;
        key.text = full.data();
        key.length = int32_t(full.size());
        if constexpr (!std::is_same_v<NumberPass, ReadEveryRow>)
            if (auto column = ColumnOf(in, t, key)) return FilterColumn(in, g, *column, node, list, pass, byNumber);
        rows = Imdb::FindIndexRows(in.m_connection, t, 3, &key, &count);
    } else {
        head->integer = head->word8;
        key.type = kCellInteger;
        key.integer = head->word8;
        rows = Imdb::FindIndexRows(in.m_connection, t, 1, &key, &count);
    }
    if (!rows) return 1;
    std::u16string pattern = node;
    if (head->word12 > 0) pattern.append(static_cast<const char16_t*>(head->word19), size_t(head->word12));
    ImdbCell ownerStep = *head;
    ownerStep.text = node.data();
    ownerStep.length = int32_t(node.size());
    ImdbCell* predicate = PredicateRecord(g);
    uint32_t stored = 0;
    void* previous = nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        void* r = rows[i];
        if (wildcard) {
            int32_t length = 0;
            const char16_t* path = PathOf(t, r, &length);
            if (!Imdb::WildcardMatch(path, pattern.c_str())) continue;
        }
        int32_t p = pass(r);
        if (p < 0 || in.m_error) {
            Imdb::LocalFree(Imdb::ProcessLocalPool(), rows);
            return 0;
        }
        if (p != 1) continue;
        void* owner = FindPrecedingByPath(in, t, r, &ownerStep);
        if (!owner) continue;
        if (predicate && !TestStepPredicate(in, owner, r, predicate)) continue;
        if (owner == previous) continue;
        rows[stored++] = owner;
        previous = owner;
    }
    Imdb::LocalFree(Imdb::ProcessLocalPool(), list.rows);
    list.rows = rows;
    list.count = stored;
    list.capacity = count;
    return in.m_error ? 0 : 1;
}

// Binds an unbound variable to every node of its own path, for a filter
// that keeps nodes by what their steps do not reach; the thinning that
// follows walks the steps with their wildcards and predicates. A wildcard
// in the variable's own path has no index key: the table is walked. False
// without memory for the list.
bool BindOwnNodes(CImdbInterpreter& in, const StepGroup& g) {
    ImdbCell* head = g.Head();
    ImdbSlotRowList& bound = in.m_slotLists[head->slot];
    ImdbTable* t = TableOf(head);
    std::u16string node = NodePath(head);
    uint32_t count = 0;
    void** rows = nullptr;
    if (head->joinFlags & 0x200) {
        std::vector<void*> found;
        ImdbCell ownerStep = *head;
        ownerStep.text = node.data();
        ownerStep.length = int32_t(node.size());
        try {
            for (void* r = Imdb::FirstRow(in.m_connection, t); r; r = Imdb::NextRow(t, r))
                if (FindPrecedingByPath(in, t, r, &ownerStep) == r) found.push_back(r);
        } catch (const std::bad_alloc&) {
            in.Fail(Imdb::kErrOutOfLocalMemory);
            return false;
        }
        if (!found.empty()) {
            rows = static_cast<void**>(Imdb::LocalAlloc(Imdb::ProcessLocalPool(), found.size() * sizeof(void*)));
            if (!rows) {
                in.Fail(Imdb::kErrOutOfLocalMemory);
                return false;
            }
            std::memcpy(rows, found.data(), found.size() * sizeof(void*));
            count = uint32_t(found.size());
        }
    } else {
        ImdbCell key{};
        key.type = kCellText;
        key.text = node.data();
        key.length = int32_t(node.size());
        rows = Imdb::FindIndexRows(in.m_connection, t, 3, &key, &count);
    }
    bound.owner = t;
    Imdb::LocalFree(Imdb::ProcessLocalPool(), bound.rows);
    bound.rows = rows;
    bound.count = rows ? count : 0;
    bound.capacity = rows ? count : 0;
    return true;
}

}  // namespace

int32_t FilterNodes(CImdbInterpreter& in, int32_t op) {
    ImdbCell* literal = in.PopCell();
    StepGroup g = PopStepGroupToBottom(in);
    ImdbCell* head = g.Head();
    if (!head || !literal) return in.Fail(18);
    FilterSetup s = SetupOf(head);
    if (CImdbInterpreter::IsSubselect(literal)) {
        if (literal->type == kCellSubselectKept) {
            int32_t wanted = KindClass(head->nullType) == 5 ? 5 : KindClass(head->nullType) == 1 ? 1 : 4;
            if (!in.RunScalarSubselect(&literal, wanted)) return 0;
            if (in.m_cellIndex < kImdbTempCells) ++in.m_cellIndex;
            if (IsNullCell(literal)) {
                EmptyVariable(in, head);
                return 1;
            }
        }
    } else if (IsNullCell(literal)) {
        if (op != kCmpEqual) {
            EmptyVariable(in, head);
            return 1;
        }
        s.kind = literal->integer == 0 ? 8 : 9;
    }
    ImdbCell value = *literal;
    if (s.names && s.kind == 7) {
        value.type = kCellInteger;
        value.integer = NameToken(TableOf(head), literal);
    }
    ImdbTable* t = TableOf(head);
    // name() = NULL: the step reaches no node. A bound variable keeps the
    // nodes from which it reaches none; an unbound one takes every node of
    // its path first (the reached rows alone find only the nodes that have
    // the step), also under a wildcard or a predicate of the step.
    if (s.kind == 8 && s.nullColumn == 1 && op == kCmpEqual) {
        ImdbSlotRowList& bound = in.m_slotLists[head->slot];
        if (bound.owner == nullptr && !BindOwnNodes(in, g)) return 0;
        if (!bound.rows) return 1;
        return RunFilter(in, g, true, [](void*) { return 1; });
    }
    // The kind and the literal are the same for every node: decided and
    // read as a number once, not per node.
    bool decides = Decides(s.kind, op);
    int64_t number = 0;
    double real = 0;
    if (decides) CellNumber(&value, &number, &real);
    auto pass = [&](void* row) {
        if (!decides) return 0;
        NodeValue v;
        if (!ReadNodeValue(in, t, row, s.kind, s.nullColumn, &v)) return in.m_error ? -1 : 0;
        return DecideNodeValue(v, &value, number, real, op) ? 1 : 0;
    };
    // A kept number is what ReadNodeValue reads for the numeric kinds; the
    // operator's answer for each order is taken once.
    if (decides && (s.kind == 1 || s.kind == 5)) {
        const int32_t byOrder[3] = {Decide(-1, op), Decide(0, op), Decide(1, op)};
        const bool fraction = value.type == kCellDouble && !Imdb::IsWholeInteger(value.real);
        if (s.kind == 1 && !fraction)
            return RunFilter(in, g, false, pass, [&](double kept) -> int32_t {
                int64_t whole = int64_t(kept);
                return byOrder[whole < number ? 0 : whole > number ? 2 : 1];
            });
        // A double, or an integer reading against a fraction: a kept number
        // is whole, and compares with the fraction as it is.
        if (!std::isnan(real))
            return RunFilter(in, g, false, pass, [&](double kept) -> int32_t {
                return byOrder[kept < real ? 0 : kept > real ? 2 : 1];
            });
    }
    return RunFilter(in, g, false, pass);
}

int32_t FilterNodesInList(CImdbInterpreter& in, bool negate) {
    std::vector<ImdbCell*> entries;
    while (in.StackDepth() > 0) entries.push_back(in.PopCell());
    if (entries.empty()) return in.Fail(18);
    ImdbCell* head = entries.back();
    entries.pop_back();
    if (!head || !IsStep(head)) return in.Fail(18);
    StepGroup g;
    g.steps[0] = head;
    g.count = 1;
    FilterSetup s = SetupOf(head);
    ImdbTable* t = TableOf(head);
    ValueList list;
    bool fromSubselect = !entries.empty() && entries.front() && entries.front()->type == kCellSubselectKept;
    ListOwner owner{list, fromSubselect};
    if (fromSubselect) {
        if (!ListFromSubselect(in, entries.front(), head->nullType, &list)) return 0;
        if (list.empty) {
            EmptyVariable(in, head);
            return 1;
        }
    } else {
        for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
            if (!*it) continue;
            ImdbCell c = **it;
            if (s.names) {
                c.type = kCellInteger;
                c.integer = NameToken(t, *it);
            }
            list.cells.push_back(c);
        }
    }
    bool decides = s.kind == 1 || (s.kind >= 4 && s.kind <= 7) || (s.kind >= 10 && s.kind <= 14);
    auto inList = [&](void* row) {
        if (!decides) return 0;
        NodeValue v;
        if (!ReadNodeValue(in, t, row, s.kind, s.nullColumn, &v)) return in.m_error ? -1 : 0;
        return InList(v, list) ? 1 : 0;
    };
    // NOT IN keeps a node none of whose reached values is in the list, also
    // one from which no value is reached: unbound, the variable takes every
    // node of its own path and is thinned by that rule.
    ImdbSlotRowList& bound = in.m_slotLists[head->slot];
    if (negate && bound.owner == nullptr) {
        if (!BindOwnNodes(in, g)) return 0;
        if (!bound.rows) return 1;
    }
    return RunFilter(in, g, negate, inList);
}

int32_t FilterNodesLike(CImdbInterpreter& in, bool negate) {
    ImdbCell* pattern = in.PopCell();
    StepGroup g = PopStepGroupToBottom(in);
    ImdbCell* head = g.Head();
    if (!head || !IsText(pattern)) return in.Fail(18);
    FilterSetup s = SetupOf(head);
    std::u16string p(pattern->text, size_t(pattern->length));
    bool caseless = in.m_connection && in.m_connection->m_likeIgnoresCase;
    ImdbTable* t = TableOf(head);
    std::vector<int32_t> tokens;
    if (s.names) {
        if (!Imdb::FirstRow(in.m_connection, t)) return 1;
        tokens =
            TokenList(in, t, [&](const char16_t* name, int32_t) { return Imdb::LikeMatch(name, p.c_str(), caseless); });
    }
    return RunFilter(in, g, false, [&](void* row) {
        if (s.names) return Contains(tokens, Token(row)) != negate ? 1 : 0;
        int32_t n = 0;
        const char16_t* v = ValueOf(t, row, &n);
        if (!v) return 0;
        return Imdb::LikeMatch(v, p.c_str(), caseless) != negate ? 1 : 0;
    });
}

int32_t FilterNodesBetween(CImdbInterpreter& in, bool negate) {
    ImdbCell* high = in.PopCell();
    ImdbCell* low = in.PopCell();
    StepGroup g = PopStepGroupToBottom(in);
    ImdbCell* head = g.Head();
    if (!head || !low || !high) return in.Fail(18);
    FilterSetup s = SetupOf(head);
    OrderBounds(s.names ? 4 : s.kind, low, high);
    ImdbTable* t = TableOf(head);
    std::vector<int32_t> tokens;
    if (s.names) {
        if (!Imdb::FirstRow(in.m_connection, t)) return 1;
        tokens = TokenList(in, t, [&](const char16_t* name, int32_t n) {
            return IsText(low) && IsText(high) && Imdb::CompareUnits(name, n, low->text, low->length) >= 0 &&
                   Imdb::CompareUnits(name, n, high->text, high->length) <= 0;
        });
    }
    return RunFilter(in, g, false, [&](void* row) {
        if (s.names) return Contains(tokens, Token(row)) != negate ? 1 : 0;
        NodeValue v;
        if (!ReadNodeValue(in, t, row, s.kind, s.nullColumn, &v)) return in.m_error ? -1 : 0;
        if (!(s.kind == 1 || s.kind == 4 || s.kind == 5 || (s.kind >= 10 && s.kind <= 13))) return 0;
        return InRange(v, s.kind, low, high) != negate ? 1 : 0;
    });
}

}  // namespace ImdbXml
