// The expression check of the code builder: every operand range of a
// condition, select item or SET item is typed, its literals converted to the
// types of the columns they meet, and mismatches reported.
#include "platform/platform.h"

#include "runtime/imdb/compiler/CodeBuilder.h"
#include "runtime/imdb/core/Text.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

namespace {

using namespace ImdbKind;
using namespace ImdbBuild;

int Prepared(CImdbCodeBuilder* b, ImdbToken* t) {
    // A full list is the connection's error 42; the check still succeeds.
    b->catalog->AddPreparedArgument(t);
    return 1;
}

bool IsBooleanType(int32_t t) { return t == -76 || t == -81 || t == -99; }
bool IsDateType(int32_t t) { return t == -85 || t == -86 || t == -97; }
bool IsFloatType(int32_t t) { return t == -57 || t == -58 || t == -84 || t == -87 || t == -88 || t == -94; }
bool IsIntegerType(int32_t t) { return t == -83 || t == -89 || t == -90 || t == -91 || t == -93 || t == -95; }

bool IsLiteralValue(const ImdbToken* t) {
    return t->type == kString || t->type == kInteger || t->type == kFloat || t->type == kBoolean;
}

void ToBoolean(ImdbToken* t) {
    bool v = t->type == kFloat ? t->real != 0.0 : t->integer != 0;
    t->type = kBoolean;
    t->integer = v ? 1 : 0;
}

void ToFloat(ImdbToken* t) {
    t->real = static_cast<double>(t->integer);
    t->type = kFloat;
}

constexpr double kTwo63 = 9223372036854775808.0;
constexpr int64_t kMinInteger = std::numeric_limits<int64_t>::min();
constexpr int64_t kMaxInteger = std::numeric_limits<int64_t>::max();

void ToInteger(ImdbToken* t) {
    if (t->type == kFloat) {
        // Saturated: a huge number must not read as 0 or wrap.
        double d = t->real;
        t->integer = d != d ? 0 : d >= kTwo63 ? kMaxInteger : d < -kTwo63 ? kMinInteger : static_cast<int64_t>(d);
    }
    t->type = kInteger;
}

void SetInteger(ImdbToken* t, int64_t v) {
    t->type = kInteger;
    t->integer = v;
}

bool WholeInteger(long double f, int64_t* v) {
    if (!(f >= -kTwo63 && f < kTwo63) || f != std::floor(f)) return false;
    *v = static_cast<int64_t>(f);
    return true;
}

bool IsNumberLiteral(const ImdbToken* t) { return t->type == kInteger || t->type == kFloat; }

long double NumberOf(const ImdbToken* t) {
    return t->type == kFloat ? static_cast<long double>(t->real) : static_cast<long double>(t->integer);
}

// An integer column meets a fraction: the literal becomes the integer (and
// the operator the one) that selects the same rows as the numeric
// comparison, so the test stays an integer one and keeps its index. The code
// is the column's operator (column on the left); the new one is returned.
// No integer is below the least one, which gives "no row" and "every value".
int32_t RoundToColumn(int32_t code, ImdbToken* literal) {
    const double f = literal->real;
    int64_t v = 0;
    if (code == 48 || code == 51 || f != f) {
        const bool whole = WholeInteger(f, &v);
        SetInteger(literal, whole ? v : kMinInteger);
        if (whole) return code;
        return code == 51 ? 49 : 46;
    }
    const bool up = code == 46 || code == 49;  // < and >= round up, <= and > down
    const double g = up ? std::ceil(f) : std::floor(f);
    const bool below = code == 46 || code == 47;
    if (g >= kTwo63) {
        SetInteger(literal, kMaxInteger);
        return below ? 47 : 50;
    }
    if (g < -kTwo63) {
        SetInteger(literal, kMinInteger);
        return below ? 46 : 49;
    }
    SetInteger(literal, static_cast<int64_t>(g));
    return code;
}

// BETWEEN bounds with a fraction: lower rounded up, upper down. Bounds that
// no integer lies between turn the test into its opposite over every value.
// A bound that is no number (a prepared argument) leaves the other alone.
int32_t RoundBounds(int32_t code, ImdbToken* lower, ImdbToken* upper) {
    auto clamp = [](long double v) {
        return v < -kTwo63 ? kMinInteger : v >= kTwo63 ? kMaxInteger : static_cast<int64_t>(v);
    };
    if (!IsNumberLiteral(lower) || !IsNumberLiteral(upper)) {
        if (lower->type == kFloat) SetInteger(lower, clamp(std::ceil(static_cast<long double>(lower->real))));
        if (upper->type == kFloat) SetInteger(upper, clamp(std::floor(static_cast<long double>(upper->real))));
        return code;
    }
    long double lo = NumberOf(lower);
    long double hi = NumberOf(upper);
    if (lo > hi) std::swap(lo, hi);  // reversed bounds are exchanged at run time as well
    lo = std::ceil(lo);
    hi = std::floor(hi);
    if (lo > hi || lo >= kTwo63 || hi < -kTwo63) {
        SetInteger(lower, kMinInteger);
        SetInteger(upper, kMaxInteger);
        return code == 77 ? 80 : 77;
    }
    SetInteger(lower, clamp(lo));
    SetInteger(upper, clamp(hi));
    return code;
}

// IN values with a fraction: a whole one is that integer; one that is not
// stays a double, which equals no integer (the run time passes it over). A
// list of one or two such values alone becomes the test of no row (IN) or
// every value (NOT IN), which keeps an index range.
int32_t RoundInList(int32_t code, ImdbToken** values, int32_t count) {
    int32_t fractions = 0;
    for (int32_t n = 0; n < count; ++n) {
        if (values[n]->type != kFloat) continue;
        int64_t v = 0;
        if (WholeInteger(values[n]->real, &v))
            SetInteger(values[n], v);
        else
            ++fractions;
    }
    if (fractions != count || count > 2) return code;
    if (count == 1) {
        SetInteger(values[0], kMinInteger);
        return code == 70 ? 46 : 49;
    }
    // values[0] is the last of the list, the upper bound.
    SetInteger(values[0], kMaxInteger);
    SetInteger(values[1], kMinInteger);
    return code == 70 ? 80 : 77;
}

int32_t LiteralKindOfType(int32_t type) {
    switch (Imdb::TypeTokenClass(type)) {
    case 1: return kInteger;
    case 4: return kString;
    case 5: return kFloat;
    case 6: return kBoolean;
    default: return 0;
    }
}

int32_t Mirror(int32_t code) {
    switch (code) {
    case 46: return 50;
    case 50: return 46;
    case 47: return 49;
    case 49: return 47;
    default: return code;
    }
}

}  // namespace

namespace Imdb {

int32_t TypeTokenClass(int32_t t) {
    switch (t) {
    case -50:
    case -83:
    case -85:
    case -86:
    case -89:
    case -90:
    case -91:
    case -93:
    case -95:
    case -97: return 1;
    case -80:
    case -92: return 3;
    case -47:
    case -49:
    case -82:
    case -96:
    case -98:
    case -139:
    case -163: return 4;
    case -57:
    case -58:
    case -84:
    case -87:
    case -88:
    case -94: return 5;
    case -76:
    case -81:
    case -99: return 6;
    default: return 0;
    }
}

bool ColumnTypesCompatible(int32_t a, int32_t b) {
    auto family = [](int32_t t) {
        if (t == -50 || t == -57 || (t <= -83 && t >= -91) || (t <= -93 && t >= -95) || t == -97) return 1;
        if (t == -76 || t == -81 || t == -99) return 2;
        if (t == -47 || t == -49 || t == -82 || t == -96 || t == -98 || t == -139 || t == -163) return 3;
        if (t == -80 || t == -92) return 4;
        return 0;
    };
    int fa = family(a);
    int fb = family(b);
    return fa == 0 || fb == 0 || fa == fb;
}

int CheckOperandTypes(CImdbCodeBuilder* b, ImdbToken* l, ImdbToken* r) {
    bool lc = IsColumn(l);
    bool rc = IsColumn(r);
    if (lc && rc) {
        if ((l->joinHints | r->joinHints) & ImdbFlag::kAggregates) return b->FailAt(539, r);
        if (!ColumnTypesCompatible(l->nullType, r->nullType)) return b->FailAt(505, r);
        return 1;
    }
    if (lc) {
        if (l->joinHints & ImdbFlag::kAggregates) return b->FailAt(539, l);
        if (r->type == kNull || IsSubselect(r)) return 1;
        int32_t t = l->nullType;
        int32_t k = r->type;
        if (t == -80 || t == -92) return b->FailAt(506, l);
        if (IsBooleanType(t)) {
            if (k == kBoolean) return 1;
            if (k == kInteger || k == kFloat) {
                ToBoolean(r);
                return 1;
            }
            if (k == 63) {
                r->type = kBoolean;
                return Prepared(b, r);
            }
            return b->FailAt(507, r);
        }
        if (IsDateType(t)) {
            if (k == kInteger) return 1;
            if (k == kString) {
                int64_t value = 0;
                int32_t e = ParseDateLiteral(t, r->text, r->length, b->catalog->DateOrder(), &value);
                if (e != 0) return b->FailAt(e, r);
                r->type = kInteger;
                r->integer = value;
                r->nullType = t;
                return 1;
            }
            if (k == 63) {
                r->type = kInteger;
                r->nullType = t;
                return Prepared(b, r);
            }
            return b->FailAt(507, r);
        }
        if (t == -47 || t == -82 || t == -49 || t == -96 || t == -98 || t == -163) {
            if (k == 63) {
                r->type = kString;
                r->text = nullptr;
                r->length = 0;
                return Prepared(b, r);
            }
            if (k != kString) return b->FailAt(507, r);
            if ((t == -47 || t == -82) && l->table &&
                static_cast<uint32_t>(r->length) > b->catalog->ColumnLength(l->table, l->column))
                return b->FailAt(521, r);
            return 1;
        }
        if (IsFloatType(t)) {
            if (k == kFloat) return 1;
            if (k == kInteger || k == kBoolean) {
                ToFloat(r);
                return 1;
            }
            if (k == 63) {
                r->type = kFloat;
                r->real = 0;
                return Prepared(b, r);
            }
            return b->FailAt(507, r);
        }
        if (IsIntegerType(t)) {
            if (k == kInteger) return 1;
            if (k == kBoolean || k == kFloat) {
                ToInteger(r);
                return 1;
            }
            if (k == 63) {
                r->type = kInteger;
                return Prepared(b, r);
            }
            return b->FailAt(507, r);
        }
        return b->FailAt(511, l);
    }
    if (IsSubselect(l) || IsSubselect(r)) return 1;
    if (IsArgument(l) || IsArgument(r)) return b->FailAt(535, IsArgument(l) ? l : r);
    int32_t k = r->type;
    switch (l->type) {
    case kBoolean:
        if (k == kBoolean) return 1;
        if (k == kInteger || k == kFloat) {
            ToBoolean(r);
            return 1;
        }
        return b->FailAt(507, r);
    case kFloat:
        if (k == kFloat) return 1;
        if (k == kInteger) {
            ToFloat(r);
            return 1;
        }
        if (k == kBoolean) {
            r->type = kInteger;
            return 1;
        }
        return b->FailAt(507, r);
    case kInteger:
        if (k == kInteger) return 1;
        if (k == kFloat || k == kBoolean) {
            ToInteger(r);
            return 1;
        }
        return b->FailAt(507, r);
    case kString: return k == kString ? 1 : b->FailAt(507, r);
    default: return b->FailAt(511, l);
    }
}

int CheckExpression(CImdbCodeBuilder* b, ImdbPredicate& range, bool aggregatesForbidden) {
    b->sp = 0;
    b->tempCount = 0;
    range.resultClass = 0;
    for (int32_t i = range.first; i <= range.last && i < b->inCount; ++i) {
        int32_t code = static_cast<int32_t>(b->in[i]);
        if (code == 92 || code == 499) {
            if (!PushBuildOperand(b, OperandAt(b, i), i)) return b->Fail(504);
            ++i;
            continue;
        }
        if (code >= 38 && code <= 42) {
            int32_t rw = -1, lw = -1;
            ImdbToken* r = PopBuildOperand(b, &rw);
            ImdbToken* l = PopBuildOperand(b, &lw);
            if (!r || !l) return 0;
            bool textForbidden = code != 38;
            ImdbToken* result = nullptr;
            ImdbToken* column = IsColumn(l) ? l : IsColumn(r) ? r : nullptr;
            if (column) {
                ImdbToken* other = column == l ? r : l;
                int32_t cls = TypeTokenClass(column->nullType);
                int32_t ocls = IsColumn(other) ? TypeTokenClass(other->nullType) : 0;
                if (cls == 6 || cls == 3 || ocls == 6 || ocls == 3) return b->Fail(528);
                if (textForbidden && (cls == 4 || ocls == 4 || other->type == kString)) return b->Fail(529);
                // A fraction in arithmetic with an integer column stays a
                // fraction (the result is a double); only a comparison takes
                // the column's kind.
                const bool fraction = other->type == kFloat && IsIntegerType(column->nullType);
                if (!fraction && !CheckOperandTypes(b, column, other)) return 0;
                result = ComputedColumn(b, column);
                // Integer with double gives a double: what it is compared
                // with later must not be cut to an integer.
                if (result && IsIntegerType(column->nullType) &&
                    (fraction || (IsColumn(other) && IsFloatType(other->nullType))))
                    result->nullType = -87;
                range.resultClass = cls == 4 ? 4 : 5;
            } else {
                if (textForbidden && (l->type == kString || r->type == kString)) return b->Fail(529);
                if (l->type == kInteger && r->type == kFloat) ToFloat(l);
                if (!CheckOperandTypes(b, l, r)) return 0;
                result = ComputedColumn(b, l);
                if (result) result->type = l->type;
                range.resultClass = 5;
            }
            if (!result || !PushBuildOperand(b, result)) return 0;
            continue;
        }
        if (code == 70 || code == 71) {
            ImdbToken* values[kImdbBuildStack];
            int32_t count = 0;
            ImdbToken* column = nullptr;
            while (!column) {
                ImdbToken* t = PopBuildOperand(b);
                if (!t) return b->Fail(200);
                if (++count == 256) return b->Fail(527);
                if (IsColumn(t))
                    column = t;
                else
                    values[count - 1] = t;
            }
            if (IsComputed(column)) return b->Fail(200);
            if (column->joinHints & ImdbFlag::kNot) return b->Fail(236);
            const bool integer = IsIntegerType(column->nullType);
            if (integer) b->in[i] = RoundInList(code, values, count - 1);
            for (int32_t n = 0; n < count - 1; ++n)
                if (!(integer && values[n]->type == kFloat) && !CheckOperandTypes(b, column, values[n])) return 0;
            ImdbToken* t = NewTemp(b, column, 0);
            if (!t || !PushBuildOperand(b, t)) return 0;
            continue;
        }
        if (code == 75 || code == 76) {
            if (!PopBuildOperand(b)) return 0;
            ImdbToken* t = NewTemp(b, nullptr, kBoolean);
            if (!t || !PushBuildOperand(b, t)) return 0;
            continue;
        }
        if (code == 77 || code == 80) {
            ImdbToken* upper = PopBuildOperand(b);
            ImdbToken* lower = PopBuildOperand(b);
            ImdbToken* column = PopBuildOperand(b);
            if (!upper || !lower || !column) return 0;
            if (!IsColumn(column) || IsComputed(column)) return b->Fail(200);
            if (column->joinHints & ImdbFlag::kNot) return b->Fail(237);
            if (IsIntegerType(column->nullType) && (lower->type == kFloat || upper->type == kFloat))
                b->in[i] = RoundBounds(code, lower, upper);
            if (!CheckOperandTypes(b, column, lower) || !CheckOperandTypes(b, column, upper)) return 0;
            ImdbToken* t = NewTemp(b, column, 0);
            if (!t || !PushBuildOperand(b, t)) return 0;
            continue;
        }
        if ((code >= 46 && code <= 69) || (code >= 72 && code <= 74) || code == 78 || code == 79) {
            int32_t rw = -1, lw = -1;
            ImdbToken* r = PopBuildOperand(b, &rw);
            ImdbToken* l = PopBuildOperand(b, &lw);
            if (!r || !l) return 0;
            if (code == 78 || code == 79) {
                // The node comparisons run as = and <> on SQL tables.
                b->in[i] = code == 78 ? 48 : 51;
                code = code == 78 ? 48 : 51;
                l->joinHints |= kImdbEqualityMark;
                r->joinHints |= kImdbEqualityMark;
            }
            if ((code == 72 || code == 73) && !IsColumn(l)) return b->Fail(193);
            if (code == 74) {
                if (!IsColumn(l)) return b->Fail(314);
                if (!l->table || b->catalog->ColumnIndexKind(l->table, l->column) == 1) return b->Fail(315);
            }
            if (code >= 72 && code <= 74 && IsComputed(l)) return b->Fail(200);
            if (code >= 46 && code <= 51) {
                ImdbToken* column = IsColumn(r) ? r : IsColumn(l) ? l : nullptr;
                ImdbToken* literal = column == r ? l : r;
                if (column && literal->type == kFloat && IsIntegerType(column->nullType)) {
                    const bool left = column == l;
                    int32_t rounded = RoundToColumn(left ? code : Mirror(code), literal);
                    code = left ? rounded : Mirror(rounded);
                    b->in[i] = code;
                } else if (!column && l->type == kInteger && r->type == kFloat) {
                    ToFloat(l);  // two numbers compare as numbers
                }
            }
            ImdbToken* result = nullptr;
            if (IsColumn(r)) {
                if (!CheckOperandTypes(b, r, l)) return 0;
                result = NewTemp(b, r, 0);
                bool leftIsLocalColumn = IsColumn(l) && l->slot >= 0;
                if (!IsComputed(l) && !IsComputed(r) && !(l->joinFlags & 0x400) && !(r->joinFlags & 0x400) &&
                    !leftIsLocalColumn && lw >= 0 && rw >= 0) {
                    // The column goes to the left, the comparison mirrored.
                    intptr_t* words = b->in;
                    intptr_t tmp = words[lw + 1];
                    words[lw + 1] = words[rw + 1];
                    words[rw + 1] = tmp;
                    words[i] = Mirror(code);
                }
            } else if (IsColumn(l)) {
                if (!CheckOperandTypes(b, l, r)) return 0;
                result = NewTemp(b, l, 0);
            } else {
                // Two literals of kinds that never meet make an invalid
                // constant range, whether the planner folds it or not.
                if (IsLiteralValue(l) && IsLiteralValue(r) && (l->type == kString) != (r->type == kString))
                    return b->FailAt(533, l->type == kString ? r : l);
                if (!CheckOperandTypes(b, l, r)) return 0;
                result = NewTemp(b, nullptr, kBoolean);
            }
            if (!result || !PushBuildOperand(b, result)) return 0;
            continue;
        }
        if (code >= 1 && code <= 14) {
            const ImdbOpcodeEntry& e = ImdbOpcodeTable[code];
            ImdbToken* args[3] = {};
            for (int32_t n = e.argumentCount - 1; n >= 0; --n) {
                if (b->sp == 0) return b->Fail(512);
                args[n] = PopBuildOperand(b);
            }
            for (int32_t n = 1; n < e.argumentCount; ++n)
                if (args[n]->type != e.argumentTypes[n]) return b->Fail(513);
            if (e.argumentCount > 0) {
                if (!IsColumn(args[0])) return b->Fail(514);
                if (LiteralKindOfType(args[0]->nullType) != e.argumentTypes[0]) return b->Fail(515);
            }
            ImdbToken* t = NewTemp(b, nullptr, e.resultType);
            if (!t || !PushBuildOperand(b, t)) return 0;
            continue;
        }
        if (code >= 31 && code <= 33) continue;
        if (code == 43 || code == 44 || code == 191 || code == 45) {
            if (!PopBuildOperand(b)) return 0;
            if (code != 45 && !PopBuildOperand(b)) return 0;
            ImdbToken* t = NewTemp(b, nullptr, kBoolean);
            if (!t || !PushBuildOperand(b, t)) return 0;
            range.resultClass = 4;
            continue;
        }
        if (code >= 81 && code <= 86) {
            if (aggregatesForbidden) return b->Fail(530);
            if (b->sp == 0) continue;
            ImdbToken* a = PopBuildOperand(b);
            bool star = a->type == kAllColumns;
            if (!IsColumn(a) && !star) return b->Fail(531);
            if (code != 81 && !IsColumn(a)) return b->Fail(531);
            if (code >= 83) {
                int32_t cls = TypeTokenClass(a->nullType);
                if (cls == 6 || cls == 3 || cls == 4 || a->nullType == -139) return b->Fail(532);
            }
            ImdbToken* t = code == 82 ? a : NewTemp(b, nullptr, kInteger);
            if (!t || !PushBuildOperand(b, t)) return 0;
            continue;
        }
        if (code == 87 || code == 197) {
            ImdbToken* t = PopBuildOperand(b);
            if (!t) return 0;
            if (range.resultClass == 0 && IsColumn(t)) range.resultClass = TypeTokenClass(t->nullType);
            if (IsArgument(t)) Prepared(b, t);
            continue;
        }
        if (code == 137 || code == 205) {
            if (!PopBuildOperand(b)) return 0;
            continue;
        }
        return b->Fail(503);
    }
    b->sp = 0;
    return 1;
}

}  // namespace Imdb
