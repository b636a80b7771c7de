// The operators of the Basic engine with the language's Variant rules:
// Null propagates, Empty acts as 0 or "", "+" of two strings concatenates,
// arithmetic takes the wider operand type and a Variant result that leaves
// Integer grows to Long and one that leaves Long grows to Double.
#include "platform/platform.h"

#include "platform/basic/Runtime.h"
#include "platform/com/Bstr.h"

#include <cmath>
#include <limits>

namespace plat::basic {

namespace {

// Rank of numeric types for the wider-of rule.
int Rank(VARTYPE vt) {
    // Empty and Boolean rank with Integer, and a string ranks with Double, which is what Numeric
    // turns it into. Currency outranks Double and Date outranks both; 0 marks a type that has no
    // rank.
    switch (vt) {
    case VT_UI1: return 1;
    case VT_EMPTY:
    case VT_BOOL:
    case VT_I2: return 2;
    case VT_I4: return 3;
    case VT_R4: return 4;
    case VT_R8:
    case VT_BSTR: return 5;
    case VT_CY: return 6;
    case VT_DATE: return 7;
    default: return 0;
    }
}

// Operand as a number: strings convert (13 when not numeric), Empty is 0.
Value Numeric(const Value& v) {
    if (v.IsEmpty()) return Value::Int(0);
    if (v.IsString()) return v.To(VT_R8);
    if (v.IsNumeric()) return v;
    // Null lands here as well, so an operator that lets Null propagate has to test for it before
    // calling.
    Raise(kErrTypeMismatch);
}

// An integer result in the narrowest of Integer/Long/Double that holds it,
// but at least as wide as the operands' type.
Value FitInteger(long double r, int rank) {
    if (rank <= 1 && r >= 0 && r <= 255) {
        Value v;
        v.raw().vt = VT_UI1;
        v.raw().bVal = static_cast<BYTE>(r);
        return v;
    }
    if (rank <= 2 && r >= -32768 && r <= 32767) return Value::Int(static_cast<SHORT>(r));
    // Integer 200 * 200 = 40000 is past 32767 and becomes a Long, while Long 2147483647 + 1 falls
    // through to Double. A Long operand (rank 3) skips the tests above, so a small result stays a
    // Long.
    if (r >= -2147483648.0L && r <= 2147483647.0L) return Value::Long(static_cast<LONG>(r));
    return Value::Dbl(static_cast<double>(r));
}

// Expects Null, objects and arrays to have been dealt with by BinaryOp; an op other than + and -
// multiplies. The rank picks the path: up to 3 in whole numbers, from 4 in double, with the result
// then shaped to the type of that rank.
Value Arith(char16_t op, const Value& a0, const Value& b0) {
    Value a = Numeric(a0), b = Numeric(b0);
    int rank = std::max(Rank(a.vt()), Rank(b.vt()));
    if (a0.IsString() || b0.IsString()) rank = std::max(rank, 5);
    if (rank == 0) Raise(kErrTypeMismatch);
    double x = a.ToDouble(), y = b.ToDouble();
    if (rank <= 3) {
        long double lx = a.ToLong(), ly = b.ToLong();
        long double r = op == u'+' ? lx + ly : op == u'-' ? lx - ly : lx * ly;
        return FitInteger(r, rank);
    }
    double r = op == u'+' ? x + y : op == u'-' ? x - y : x * y;
    if (!std::isfinite(r)) Raise(kErrOverflow);
    if (rank == 4) {
        if (std::fabs(r) > std::numeric_limits<float>::max()) return Value::Dbl(r);
        Value v;
        v.raw().vt = VT_R4;
        v.raw().fltVal = static_cast<float>(r);
        return v;
    }
    if (rank == 6) return Value::Dbl(r).To(VT_CY);
    if (rank == 7) {
        // Date - Date is a number of days; Date +/- number stays a Date.
        if (op == u'-' && a.vt() == VT_DATE && b.vt() == VT_DATE) return Value::Dbl(r);
        if (op == u'*') return Value::Dbl(r);
        return Value::Date(r);
    }
    return Value::Dbl(r);
}

// Operand of \, Mod and the logical operators: rounded to a whole number
// (banker's rounding of the conversion) as Long.
LONG Whole(const Value& v) { return Numeric(v).To(VT_I4).raw().lVal; }

bool BothBoolean(const Value& a, const Value& b) { return a.vt() == VT_BOOL && b.vt() == VT_BOOL; }

// Works bit by bit on operands rounded to Long, so 6 And 3 is 2 and not True. Two Booleans give a
// Boolean, other operands up to Integer an Integer, and wider ones, strings included, a Long.
Value Logical(BinOp op, const Value& a, const Value& b) {
    // Null rules: Null And False is False, Null Or True is True,
    // False Imp Null and Null Imp True are True; otherwise Null.
    if (a.IsNull() || b.IsNull()) {
        const Value& other = a.IsNull() ? b : a;
        bool otherKnown = !other.IsNull();
        LONG ov = otherKnown ? Whole(other) : 0;
        // A zero operand clears every bit whatever the Null stands for. The result is False when
        // that operand is a Boolean and the Integer 0 otherwise.
        if (op == BinOp::And && otherKnown && ov == 0)
            return BothBoolean(other, other) ? Value::Bool(false) : FitInteger(0, 2);
        if (op == BinOp::Or && otherKnown && ov == -1) return Value::Bool(true);
        // Imp is not symmetric, so the known operand counts by its side: 0 on the left or -1 on
        // the right settles the result, while True Imp Null stays Null.
        if (op == BinOp::Imp) {
            if (!a.IsNull() && Whole(a) == 0) return Value::Bool(true);
            if (!b.IsNull() && Whole(b) == -1) return Value::Bool(true);
        }
        return Value::Null();
    }
    LONG x = Whole(a), y = Whole(b), r = 0;
    if (op == BinOp::And)
        r = x & y;
    else if (op == BinOp::Or)
        r = x | y;
    else if (op == BinOp::Xor)
        r = x ^ y;
    else if (op == BinOp::Eqv)
        r = ~(x ^ y);
    else
        r = ~x | y;  // IMP
    // True is -1, all bits set, and False is 0, so the bit operators on two Booleans leave 0 or -1
    // and the test for non-zero is exact.
    if (BothBoolean(a, b)) return Value::Bool(r != 0);
    int rank = std::max(Rank(a.vt()), Rank(b.vt()));
    return rank <= 2 ? Value::Int(static_cast<SHORT>(r)) : Value::Long(r);
}

bool CompareResult(BinOp op, int c);

// The language compares two strings by their code units (Option Compare
// Binary); everything else goes by VarCmp.
Value Compare(BinOp op, const Value& a0, const Value& b0) {
    if (a0.IsNull() || b0.IsNull()) return Value::Null();
    if (a0.IsObject() || b0.IsObject() || a0.IsArray() || b0.IsArray()) Raise(kErrTypeMismatch);
    int c;
    if (a0.IsString() && b0.IsString()) {
        auto x = BstrView(a0.raw().bstrVal), y = BstrView(b0.raw().bstrVal);
        int k = x.compare(y);
        c = k < 0 ? VARCMP_LT : k > 0 ? VARCMP_GT : VARCMP_EQ;
    } else {
        // A number against a string that reads as a number compares as numbers.
        const auto readAsNumber = [](Value& side, const Value& other) {
            // At most one side is a string here, since two strings took the branch above. "10"
            // against 9 becomes 10 > 9, whereas as text "10" would sort before "9".
            if (!side.IsString() || !(other.IsNumeric() || other.IsEmpty())) return;
            Value t = Value::Str(side.ToString());
            VARIANT d;
            VariantInit(&d);
            if (SUCCEEDED(VariantChangeType(&d, &t.raw(), 0, VT_R8))) side = Value(d);
            VariantClear(&d);
        };
        Value a = a0, b = b0;
        readAsNumber(a, b);
        readAsNumber(b, a);
        // Reached with text that did not read as a number. Empty acts as "" there, so "abc" >
        // Empty is True.
        if (a.IsEmpty() && b.IsString()) a = Value::Str(u"");
        if (b.IsEmpty() && a.IsString()) b = Value::Str(u"");
        HRESULT hr = VarCmp(&a.raw(), &b.raw(), 0, 0);
        if (FAILED(hr)) Raise(kErrTypeMismatch);
        c = static_cast<int>(hr);
    }
    return Value::Bool(CompareResult(op, c));
}

bool CompareResult(BinOp op, int c) {
    switch (op) {
    case BinOp::Eq: return c == VARCMP_EQ;
    case BinOp::Ne: return c != VARCMP_EQ;
    case BinOp::Lt: return c == VARCMP_LT;
    case BinOp::Gt: return c == VARCMP_GT;
    case BinOp::Le: return c != VARCMP_GT;
    default: return c != VARCMP_LT;
    }
}

// Tests one character against the text between [ and ]. A leading ! inverts the answer: "!0-9"
// refuses '5' because the range hits, and accepts 'x'.
bool ClassMatch(std::u16string_view cls, char16_t c) {
    bool neg = !cls.empty() && cls[0] == u'!';
    if (neg) cls.remove_prefix(1);
    bool hit = false;
    for (size_t i = 0; i < cls.size(); ++i) {
        // A '-' is a range sign when a character stands on both sides of it; in "a-" or "-a" it is
        // an ordinary character. For "a-cx" the step of 2 plus the loop's own step lands on 'x'.
        if (i + 2 < cls.size() && cls[i + 1] == u'-') {
            if (c >= cls[i] && c <= cls[i + 2]) hit = true;
            i += 2;
        } else if (cls[i] == c) {
            hit = true;
        }
    }
    return hit != neg;
}

}  // namespace

std::u16string Concat(const std::u16string& a, const std::u16string& b) {
    if (a.size() + b.size() > kMaxStringLength) Raise(kErrOutOfMemory);
    return a + b;
}

bool LikeMatch(std::u16string_view s, std::u16string_view p) {
    // Iterative matching with one backtrack point for the last '*'.
    size_t si = 0, pi = 0, starP = std::u16string_view::npos, starS = 0;
    while (si < s.size()) {
        if (pi < p.size()) {
            char16_t pc = p[pi];
            if (pc == u'*') {
                starP = pi++;
                starS = si;
                continue;
            }
            size_t plen = 1;
            bool ok;
            if (pc == u'?')
                ok = true;
            else if (pc == u'#')
                ok = s[si] >= u'0' && s[si] <= u'9';
            else if (pc == u'[') {
                size_t close = p.find(u']', pi + 1);
                if (close == std::u16string_view::npos) Raise(kErrInvalidCall);
                ok = ClassMatch(p.substr(pi + 1, close - pi - 1), s[si]);
                plen = close - pi + 1;
            } else
                ok = pc == s[si];
            if (ok) {
                ++si;
                pi += plen;
                continue;
            }
        }
        if (starP == std::u16string_view::npos) return false;
        // The last '*' takes one more character and the rest of the pattern is tried again from
        // there. For "abcbd" against "a*bd", 'b' fits but 'c' fails, the star grows to "bc", and
        // then "bd" fits. Earlier stars need no retry, since a longer share for them cannot help
        // the later one.
        pi = starP + 1;
        si = ++starS;
    }
    while (pi < p.size() && p[pi] == u'*') ++pi;
    // The loop ends with the text, so an unclosed '[' at this point has not been looked at yet: ""
    // Like "[a" raises 5 here instead of giving False.
    if (pi < p.size() && p[pi] == u'[' && p.find(u']', pi) == std::u16string_view::npos) Raise(kErrInvalidCall);
    return pi == p.size();
}

// Integer, Long and Double operands: the common case of arithmetic and
// comparison, with the same results as the general rules below but
// without conversions. False when the operands or the operator are others.
static bool PlainType(VARTYPE t) { return t == VT_I2 || t == VT_I4 || t == VT_R8; }

static bool PlainOp(BinOp op, const Value& a, const Value& b, Value& out) {
    if (!PlainType(a.vt()) || !PlainType(b.vt())) return false;
    const bool dbl = a.vt() == VT_R8 || b.vt() == VT_R8;
    const bool arith = op == BinOp::Add || op == BinOp::Sub || op == BinOp::Mul;
    if (arith && !dbl) {
        // Two 32-bit operands: the result always fits 64 bits.
        const int64_t lx = a.ToLong(), ly = b.ToLong();
        const int64_t r = op == BinOp::Add ? lx + ly : op == BinOp::Sub ? lx - ly : lx * ly;
        const bool narrow = a.vt() == VT_I2 && b.vt() == VT_I2;
        if (narrow && r >= -32768 && r <= 32767)
            out = Value::Int(static_cast<SHORT>(r));
        else if (r >= INT32_MIN && r <= INT32_MAX)
            out = Value::Long(static_cast<LONG>(r));
        else
            out = Value::Dbl(static_cast<double>(r));
        return true;
    }
    const double x = a.ToDouble(), y = b.ToDouble();
    if (arith) {
        double r = op == BinOp::Add ? x + y : op == BinOp::Sub ? x - y : x * y;
        if (!std::isfinite(r)) Raise(kErrOverflow);
        out = Value::Dbl(r);
        return true;
    }
    if (!IsComparison(op) || op == BinOp::Like) return false;
    out = Value::Bool(CompareResult(op, x < y ? VARCMP_LT : x > y ? VARCMP_GT : VARCMP_EQ));
    return true;
}

// The match is exact, so a word operator has to arrive in upper case: "mod" is not found. op keeps
// its old value when the result is false.
bool BinOpFromText(std::u16string_view t, BinOp& op) {
    static const struct {
        const char16_t* text;
        BinOp op;
    } ops[] = {
        {u"+", BinOp::Add},   {u"-", BinOp::Sub},   {u"*", BinOp::Mul},    {u"/", BinOp::Div},   {u"\\", BinOp::IntDiv},
        {u"MOD", BinOp::Mod}, {u"^", BinOp::Pow},   {u"&", BinOp::Concat}, {u"=", BinOp::Eq},    {u"<>", BinOp::Ne},
        {u"<", BinOp::Lt},    {u">", BinOp::Gt},    {u"<=", BinOp::Le},    {u">=", BinOp::Ge},   {u"LIKE", BinOp::Like},
        {u"IS", BinOp::Is},   {u"AND", BinOp::And}, {u"OR", BinOp::Or},    {u"XOR", BinOp::Xor}, {u"EQV", BinOp::Eqv},
        {u"IMP", BinOp::Imp},
    };
    for (const auto& o : ops)
        if (t == std::u16string_view(o.text)) {
            op = o.op;
            return true;
        }
    return false;
}

// The order of the tests carries the rules. Operators that treat Null or objects in their own way
// leave in the first switch. What remains, arithmetic and Like, refuses objects and arrays before
// Null is let through, so an object plus Null raises 13 rather than giving Null.
Value BinaryOp(BinOp op, const Value& a, const Value& b) {
    if (Value fast; PlainOp(op, a, b, fast)) return fast;
    switch (op) {
    case BinOp::Concat:
        if (a.IsNull() && b.IsNull()) return Value::Null();
        return Value::Str(Concat(a.IsNull() ? u"" : a.ToString(), b.IsNull() ? u"" : b.ToString()));
    case BinOp::Is:
        if (!a.IsObject() || !b.IsObject()) Raise(kErrNotObject);
        return Value::Bool(a.raw().punkVal == b.raw().punkVal);
    case BinOp::And:
    case BinOp::Or:
    case BinOp::Xor:
    case BinOp::Eqv:
    case BinOp::Imp: return Logical(op, a, b);
    case BinOp::Eq:
    case BinOp::Ne:
    case BinOp::Lt:
    case BinOp::Gt:
    case BinOp::Le:
    case BinOp::Ge: return Compare(op, a, b);
    default: break;
    }
    if (a.IsObject() || b.IsObject() || a.IsArray() || b.IsArray()) Raise(kErrTypeMismatch);
    if (op == BinOp::Like) {
        if (a.IsNull() || b.IsNull()) return Value::Null();
        return Value::Bool(LikeMatch(a.ToString(), b.ToString()));
    }
    if (a.IsNull() || b.IsNull()) return Value::Null();
    switch (op) {
    case BinOp::Add:
        // "1" + "2" is "12", while 1 + "2" goes on to Arith and is the Double 3.
        if (a.IsString() && b.IsString()) return Value::Str(Concat(a.ToString(), b.ToString()));
        if (a.IsString() && b.IsEmpty()) return a;
        if (b.IsString() && a.IsEmpty()) return b;
        return Arith(u'+', a, b);
    case BinOp::Sub: return Arith(u'-', a, b);
    case BinOp::Mul: return Arith(u'*', a, b);
    case BinOp::Div: {
        double x = Numeric(a).ToDouble(), y = Numeric(b).ToDouble();
        if (y == 0) Raise(x == 0 ? kErrOverflow : kErrDivByZero);
        double r = x / y;
        if (!std::isfinite(r)) Raise(kErrOverflow);
        return Value::Dbl(r);
    }
    case BinOp::Pow: {
        double x = Numeric(a).ToDouble(), y = Numeric(b).ToDouble();
        if (x < 0 && y != std::floor(y)) Raise(kErrInvalidCall);
        if (x == 0 && y < 0) Raise(kErrDivByZero);
        double r = std::pow(x, y);
        if (!std::isfinite(r)) Raise(kErrOverflow);
        return Value::Dbl(r);
    }
    case BinOp::IntDiv:
    case BinOp::Mod: {
        LONG x = Whole(a), y = Whole(b);
        if (y == 0) Raise(kErrDivByZero);
        long double r =
            op == BinOp::Mod ? (x % y) : (x == std::numeric_limits<LONG>::min() && y == -1 ? 2147483648.0L : x / y);
        int rank = std::max(Rank(Numeric(a).vt()), Rank(Numeric(b).vt()));
        // Dividing the smallest Long by -1 gives 2147483648; without this test FitInteger would
        // turn it into a Double.
        if (r > 2147483647.0L) Raise(kErrOverflow);
        return FitInteger(r, rank <= 2 ? rank : 3);
    }
    default: Raise(kErrInvalidCall);
    }
}

namespace {

bool WholeType(VARTYPE t) { return t == VT_I2 || t == VT_I4 || t == VT_UI1 || t == VT_BOOL; }

LONG WholeOf(const Value& v) {
    switch (v.vt()) {
    case VT_I2: return v.raw().iVal;
    case VT_I4: return v.raw().lVal;
    case VT_UI1: return v.raw().bVal;
    default: return v.raw().boolVal ? -1 : 0;
    }
}

// Unlike FitInteger this does not widen: 40000 asked for as VT_I2 raises 6. A type other than
// VT_UI1 and VT_I2 yields a Long.
Value OfType(int64_t r, VARTYPE t) {
    switch (t) {
    case VT_UI1:
        if (r < 0 || r > 255) Raise(kErrOverflow);
        {
            Value v;
            v.raw().vt = VT_UI1;
            v.raw().bVal = static_cast<BYTE>(r);
            return v;
        }
    case VT_I2:
        if (r < -32768 || r > 32767) Raise(kErrOverflow);
        return Value::Int(static_cast<SHORT>(r));
    default:
        if (r < INT32_MIN || r > INT32_MAX) Raise(kErrOverflow);
        return Value::Long(static_cast<LONG>(r));
    }
}

}  // namespace

// Arithmetic for a result of fixed type: Integer 200 * 200 with result VT_I2 raises 6, where
// BinaryOp would give the Long 40000. Operands that are not whole types, and other operators, go
// to BinaryOp, and result is then not applied.
Value TypedArith(BinOp op, const Value& a, const Value& b, VARTYPE result) {
    if (!WholeType(a.vt()) || !WholeType(b.vt())) return BinaryOp(op, a, b);
    const int64_t x = WholeOf(a), y = WholeOf(b);
    switch (op) {
    case BinOp::Add: return OfType(x + y, result);
    case BinOp::Sub: return OfType(x - y, result);
    case BinOp::Mul: return OfType(x * y, result);
    case BinOp::IntDiv:
        if (y == 0) Raise(kErrDivByZero);
        return OfType(x / y, result);
    case BinOp::Mod:
        if (y == 0) Raise(kErrDivByZero);
        return OfType(x % y, result);
    default: return BinaryOp(op, a, b);
    }
}

Value TypedNegate(const Value& a, VARTYPE result) {
    if (!WholeType(a.vt())) return Negate(a);
    return OfType(-static_cast<int64_t>(WholeOf(a)), result);
}

Value NotOp(const Value& a) {
    if (a.IsNull()) return Value::Null();
    if (a.IsObject() || a.IsArray()) Raise(kErrTypeMismatch);
    if (a.vt() == VT_BOOL) return Value::Bool(a.raw().boolVal == VARIANT_FALSE);
    LONG x = Whole(a);
    int rank = Rank(Numeric(a).vt());
    return rank <= 2 ? Value::Int(static_cast<SHORT>(~x)) : Value::Long(~x);
}

Value Negate(const Value& a) {
    if (a.IsNull()) return Value::Null();
    if (a.IsObject() || a.IsArray()) Raise(kErrTypeMismatch);
    Value n = Numeric(a);
    switch (n.vt()) {
    case VT_UI1: return Value::Int(static_cast<SHORT>(-n.raw().bVal));
    case VT_BOOL:
    case VT_I2: return FitInteger(-static_cast<long double>(n.ToLong()), 2);
    case VT_I4: return FitInteger(-static_cast<long double>(n.raw().lVal), 3);
    case VT_R4: {
        Value v = n;
        v.raw().fltVal = -v.raw().fltVal;
        return v;
    }
    case VT_DATE: return Value::Date(-n.raw().date);
    case VT_CY: {
        Value v = n;
        // cyVal is a whole count of ten-thousandths, so changing its sign is exact. The smallest
        // count has no positive counterpart and would overflow.
        if (v.raw().cyVal.int64 == std::numeric_limits<LONGLONG>::min()) Raise(kErrOverflow);
        v.raw().cyVal.int64 = -v.raw().cyVal.int64;
        return v;
    }
    default: return Value::Dbl(-n.ToDouble());
    }
}

Value Coerce(const Value& v, VARTYPE type) {
    if (type == VT_EMPTY || v.vt() == type) return v;
    if (type == VT_DISPATCH) {
        if (v.IsObject()) return v;
        Raise(kErrTypeMismatch);
    }
    // Tested ahead of To, which reports a failed conversion as 13 or 6 and not as 94.
    if (v.IsNull() && type != VT_EMPTY) Raise(kErrInvalidNull);
    return v.To(type);
}

Value DefaultOf(VARTYPE type) {
    switch (type) {
    case VT_EMPTY: return Value();
    case VT_BSTR: return Value::Str(u"");
    case VT_DISPATCH: return Value::Object(nullptr);
    case VT_I2:
    case VT_I4:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_BOOL:
    case VT_UI1: {
        // Zero in every one of these types is all bits clear.
        Value v;
        v.raw().vt = type;
        // llVal spans the eight value bytes, so one store clears whichever member the type reads.
        // Setting vt alone would leave those bytes to chance.
        v.raw().llVal = 0;
        return v;
    }
    default: return Value::Int(0).To(type);
    }
}

}  // namespace plat::basic
