// The interpreter of the Basic engine.
#include "platform/platform.h"

#include "platform/basic/Engine.h"
#include "platform/basic/Interpreter.h"
#include "platform/basic/Parser.h"
#include "platform/basic/Runtime.h"
#include "platform/com/SafeArray.h"
#include "platform/win32/Unicode.h"

#include <cmath>
#include <ctime>
#include <cstring>
#include <new>

// The dispatch loop's hot helpers are inlined into it in optimised builds;
// unoptimised builds keep them apart, so that a call frame stays small on
// the machine stack (recursion depth within the stack budget).
#if defined(__OPTIMIZE__)
#define BASIC_HOT [[gnu::always_inline]]
#else
#define BASIC_HOT
#endif

// The dispatch loop jumps through a table of its cases' addresses where the
// compiler has labels as values.
#if defined(__GNUC__)
#define BASIC_THREADED 1
#define BASIC_OP(name) op_##name:
// On a label: the code after it seldom runs, so the hot path before it is
// laid out to fall through rather than jump.
#define BASIC_COLD __attribute__((cold))
#else
#define BASIC_COLD
#define BASIC_THREADED 0
#define BASIC_OP(name)
#endif

namespace plat::basic {

namespace {

// Deepest procedure nesting, whatever the stack budget says.
constexpr int kMaxDepth = 10000;
// Largest array a script may declare (elements of 16 or 24 bytes each).
constexpr uint64_t kMaxArrayElements = 16u * 1024 * 1024;
// Deepest GoSub nesting within one procedure.
constexpr size_t kMaxGosubs = 10000;
// Deepest Eval nesting (Eval of a text that calls Eval ...).
constexpr int kMaxEvalDepth = 64;
thread_local int t_evalDepth = 0;
// Compiled Eval texts kept per interpreter.
constexpr size_t kMaxEvalCache = 1024;

enum ErrMode { kNoHandler, kResumeNext, kGoTo };

constexpr VARTYPE kRef = VT_BYREF | VT_VARIANT;

const std::atomic<bool> kNeverStopped{false};

LONG ScodeToErr(HRESULT hr) {
    switch (hr) {
    case DISP_E_TYPEMISMATCH: return kErrTypeMismatch;
    case DISP_E_OVERFLOW: return kErrOverflow;
    case DISP_E_BADINDEX: return kErrSubscript;
    case DISP_E_DIVBYZERO: return kErrDivByZero;
    case DISP_E_MEMBERNOTFOUND:
    case DISP_E_UNKNOWNNAME: return kErrNoSuchMember;
    case DISP_E_BADPARAMCOUNT: return kErrWrongArgCount;
    case DISP_E_PARAMNOTOPTIONAL: return kErrArgNotOptional;
    case E_OUTOFMEMORY: return kErrOutOfMemory;
    default: return kErrInvalidCall;
    }
}

// An exception of an object becomes the code's error: an scode of
// facility 0xA (the language's own errors) gives its low word as the error
// number, with the object's description.
[[noreturn]] void RaiseException(EXCEPINFO& ei) {
    std::u16string desc(ei.bstrDescription ? BstrView(ei.bstrDescription) : std::u16string_view());
    LONG n = ei.scode ? (HRESULT_FACILITY(ei.scode) == 0xA ? static_cast<LONG>(HRESULT_CODE(ei.scode))
                                                           : static_cast<LONG>(ei.scode))
                      : ei.wCode;
    SysFreeString(ei.bstrSource);
    SysFreeString(ei.bstrDescription);
    SysFreeString(ei.bstrHelpFile);
    throw BasicError(n, desc.empty() ? ErrorText(n) : plat::ToUtf8(desc));
}

// The next item of a collection's enumerator.
HRESULT EnumNext(IUnknown* en, VARIANT* item, ULONG* got) { return static_cast<IEnumVARIANT*>(en)->Next(1, item, got); }

// A reference to a variable on the operand stack: the storage and the type
// a store into it converts to (a ByRef parameter takes the caller's type).
Value MakeRef(Value* target, VARTYPE type) {
    Value r;
    r.raw().vt = kRef;
    r.raw().pvarVal = &target->raw();
    r.raw().wReserved1 = type;
    return r;
}
bool IsRef(const Value& v) { return v.vt() == kRef; }
Value* RefTarget(const Value& v) { return reinterpret_cast<Value*>(v.raw().pvarVal); }

inline void Drop(Value& v) {
    // The number types up to Date own nothing: one test for the common case.
    if (v.vt() <= VT_DATE || Value::Plain(v.vt()))
        v.raw().vt = VT_EMPTY;
    else
        v.Reset();
}

inline void DropRange(Value* from, Value* to) {
    for (Value* p = from; p < to; ++p) Drop(*p);
}

// Replaces the operands from `from` up to sp with an instruction's result;
// the new stack top.
inline Value* PutResult(Value* from, Value* sp, Value r) {
    DropRange(from, sp);
    *from = std::move(r);
    return from + 1;
}

// The kinds of plain number the fast paths take.
constexpr uint8_t kNumKinds[6] = {0, 0, 3 /* VT_I2 */, 1 /* VT_I4 */, 0, 2 /* VT_R8 */};
inline int NumKind(VARTYPE t) { return t < 6 ? kNumKinds[t] : 0; }

static_assert(sizeof(Value) == sizeof(VARIANT));

// Arrays keep their elements in the element type's own form (a String()
// array holds BSTRs); Variant arrays and arrays of user types hold VARIANTs.
VARTYPE ElemType(const Value& arr) { return static_cast<VARTYPE>(arr.vt() & ~VT_ARRAY); }

size_t ElemSize(VARTYPE t) {
    switch (t) {
    case VT_UI1: return 1;
    case VT_I2:
    case VT_BOOL: return 2;
    case VT_I4:
    case VT_R4: return 4;
    default: return 8;
    }
}

Value LoadElem(const void* p, VARTYPE t) {
    if (t == VT_VARIANT) return *static_cast<const Value*>(p);
    VARIANT v;
    v.vt = t;
    v.llVal = 0;
    std::memcpy(&v.llVal, p, ElemSize(t));
    return Value(v);  // a copy: the string duplicated, the object referenced
}

// Stores v, already of type t, taking over what it holds.
void StoreElem(void* p, VARTYPE t, Value v) {
    if (t == VT_VARIANT) {
        *static_cast<Value*>(p) = std::move(v);
        return;
    }
    if (t == VT_BSTR) SysFreeString(*static_cast<BSTR*>(p));
    if (t == VT_DISPATCH && *static_cast<IDispatch**>(p)) (*static_cast<IDispatch**>(p))->Release();
    std::memcpy(p, &v.raw().llVal, ElemSize(t));
    v.raw().vt = VT_EMPTY;
}

// Values on the operand stack and in the slots are read and written as two
// 8-byte words (the type word, the data word), so that a store is always
// forwarded to the load after it.
inline uint64_t Word0(const VARIANT& v) {
    uint64_t w;
    std::memcpy(&w, &v, 8);
    return w;
}
inline uint64_t Word1(const VARIANT& v) {
    uint64_t w;
    std::memcpy(&w, reinterpret_cast<const char*>(&v) + 8, 8);
    return w;
}
inline void Put(VARIANT& v, uint64_t w0, uint64_t w1) {
    std::memcpy(&v, &w0, 8);
    std::memcpy(reinterpret_cast<char*>(&v) + 8, &w1, 8);
}
// The 32-bit sum of two Longs as the zero-extended data word; true on an
// overflow. On x86-64 the add itself zero-extends; left to the builtin,
// GCC zero-extends the sum again by a move before the store, and the loop's
// registers are placed differently (ForNext1: one instruction a turn more).
inline bool AddLong(int32_t x, int32_t y, uint64_t& w) {
#if defined(__x86_64__) && defined(__GNUC__)
    bool overflow;
    w = static_cast<uint32_t>(x);
    __asm__("addl %[y], %k[w]" : [w] "+r"(w), "=@cco"(overflow) : [y] "rme"(y));
    return overflow;
#else
    int32_t v;
    const bool overflow = __builtin_add_overflow(x, y, &v);
    w = static_cast<uint32_t>(v);
    return overflow;
#endif
}

inline void PutData(VARIANT& v, uint64_t w1) { std::memcpy(reinterpret_cast<char*>(&v) + 8, &w1, 8); }
inline uint64_t DoubleWord(double d) {
    uint64_t w;
    std::memcpy(&w, &d, 8);
    return w;
}
inline void CopyPlain(VARIANT& d, const VARIANT& s) { Put(d, Word0(s), Word1(s)); }
// Pushes a copy of v onto an empty stack place.
inline void PushCopy(Value* sp, const Value& v) {
    if (Value::Plain(v.vt()))
        CopyPlain(sp->raw(), v.raw());
    else
        *sp = v;
}

struct Words {
    uint64_t w0, w1;
};
inline void SetBool(Words& r, bool b) { r = {VT_BOOL, b ? static_cast<uint16_t>(VARIANT_TRUE) : 0u}; }
inline void SetDouble(Words& r, double d) { r = {VT_R8, DoubleWord(d)}; }
inline void SetLong(Words& r, int64_t v) { r = {VT_I4, static_cast<uint32_t>(static_cast<int32_t>(v))}; }
inline void SetInt(Words& r, int64_t v) { r = {VT_I2, static_cast<uint16_t>(static_cast<int16_t>(v))}; }

// Integer and Long (VT_I2, VT_I4).
inline bool IsWhole(VARTYPE t) { return (t & ~1) == VT_I2; }
// Integer, Long and Double, the operands of the number operators' cases.
inline bool IsNumber(VARTYPE t) { return t <= VT_R8 && ((1u << VT_I2 | 1u << VT_I4 | 1u << VT_R8) >> t & 1); }
// Of a whole number, without a branch: Long locals meet Integer literals.
inline int64_t WholeOf(const VARIANT& v) {
    const int64_t l = v.lVal, i = v.iVal;
    return v.vt == VT_I4 ? l : i;
}
inline double DoubleOf(const VARIANT& v) {
    return v.vt == VT_R8 ? v.dblVal : v.vt == VT_I4 ? static_cast<double>(v.lVal) : static_cast<double>(v.iVal);
}

constexpr bool IsCompareOp(BinOp op) { return op >= BinOp::Eq && op <= BinOp::Ge; }

template <BinOp OP>
BASIC_HOT inline bool CompareResult(int c) {
    switch (OP) {
    case BinOp::Eq: return c == 0;
    case BinOp::Ne: return c != 0;
    case BinOp::Lt: return c < 0;
    case BinOp::Gt: return c > 0;
    case BinOp::Le: return c <= 0;
    default: return c >= 0;
    }
}

// The operands of a number operator as two doubles when either is a
// Double and the other a number; false for anything else. Two whole
// numbers are the caller's to take first.
BASIC_HOT inline bool DoublesOf(const VARIANT& x, const VARIANT& y, double& p, double& q) {
    const VARTYPE tx = x.vt, ty = y.vt;
    if (tx == VT_R8) {
        p = x.dblVal;
        if (ty == VT_R8)
            q = y.dblVal;
        else if (IsWhole(ty))
            q = static_cast<double>(WholeOf(y));
        else
            return false;
        return true;
    }
    if (IsWhole(tx) && ty == VT_R8) [[likely]] {
        p = static_cast<double>(WholeOf(x));
        q = y.dblVal;
        return true;
    }
    return false;
}

// A comparison of two numbers (Integer, Long, Double); false for anything
// else. NaN compares as the general rules have it (neither less nor
// greater: equal).
template <BinOp OP>
BASIC_HOT inline bool NumberCompare(const VARIANT& x, const VARIANT& y, bool& result) {
    if (IsWhole(x.vt) && IsWhole(y.vt)) [[likely]] {
        const int64_t p = WholeOf(x), q = WholeOf(y);
        result = CompareResult<OP>(p < q ? -1 : p > q ? 1 : 0);
        return true;
    }
    double p, q;
    if (!DoublesOf(x, y, p, q)) return false;
    result = CompareResult<OP>(p < q ? -1 : p > q ? 1 : 0);
    return true;
}

// Whole numbers of declared whole-number types: the result's type;
// overflow raises (the general path says so).
template <BinOp OP>
BASIC_HOT inline bool TypedWholeArith(VARTYPE typed, const VARIANT& x, const VARIANT& y, Words& r) {
    const int64_t i = WholeOf(x), k = WholeOf(y);
    const int64_t v = OP == BinOp::Add ? i + k : OP == BinOp::Sub ? i - k : i * k;
    if (typed == VT_I4 && v >= INT32_MIN && v <= INT32_MAX) [[likely]] {
        SetLong(r, v);
        return true;
    }
    if (typed == VT_I2 && v >= -32768 && v <= 32767) {
        SetInt(r, v);
        return true;
    }
    return false;
}

// Add, Sub, Mul and Div of two numbers with the results of the general
// rules; false for anything else and for what raises an error (the general
// path reports it).
template <BinOp OP>
BASIC_HOT inline bool NumberArith(int a, const VARIANT& x, const VARIANT& y, Words& r) {
    if constexpr (OP != BinOp::Div) {
        // Operands of declared whole-number types: two whole numbers, or
        // the general path.
        if (const VARTYPE typed = static_cast<VARTYPE>((a >> kTypedShift) & 0xff)) [[unlikely]]
            return IsWhole(x.vt) && IsWhole(y.vt) && TypedWholeArith<OP>(typed, x, y, r);
    }
    double p, q;
    if (DoublesOf(x, y, p, q)) [[likely]] {
        double v;
        if constexpr (OP == BinOp::Div) {
            if (q == 0) return false;
            v = p / q;
        } else {
            v = OP == BinOp::Add ? p + q : OP == BinOp::Sub ? p - q : p * q;
        }
        if (!std::isfinite(v)) [[unlikely]]
            return false;
        SetDouble(r, v);
        return true;
    }
    if (!IsWhole(x.vt) || !IsWhole(y.vt)) return false;
    const int64_t i = WholeOf(x), k = WholeOf(y);
    if constexpr (OP == BinOp::Div) {
        if (k == 0) return false;
        SetDouble(r, static_cast<double>(i) / static_cast<double>(k));
        return true;
    } else {
        const int64_t v = OP == BinOp::Add ? i + k : OP == BinOp::Sub ? i - k : i * k;
        // Integer and Long: a result that leaves Integer grows to Long, one
        // that leaves Long to Double.
        if (x.vt == VT_I2 && y.vt == VT_I2 && v >= -32768 && v <= 32767)
            SetInt(r, v);
        else if (v >= INT32_MIN && v <= INT32_MAX)
            SetLong(r, v);
        else
            SetDouble(r, static_cast<double>(v));
        return true;
    }
}

}  // namespace

// A binary operator's general path: copies of its operands, the Variant
// rules, the result where the left operand was. Returns the new stack top.
Value* Interpreter::SlowBinary(const Instr& in, Value* base, Value* sp, Slot* slots, const Value* consts) {
    const int mode = OperandMode(in.op);
    const int kl = mode / 3, kr = mode % 3;
    Value a = kl == kOnStack ? std::move(base[0]) : kl == kFromLocal ? Value(*slots[in.b].v) : Value(consts[in.b]);
    Value b = kr == kOnStack ? std::move(sp[-1]) : kr == kFromLocal ? Value(*slots[in.c].v) : Value(consts[in.c]);
    DropRange(base, sp);
    const BinOp op = static_cast<BinOp>(in.a & 0xff);
    const VARTYPE typed = static_cast<VARTYPE>((in.a >> kTypedShift) & 0xff);
    Value r;
    if (typed) {
        if (a.vt() == VT_DISPATCH) a = ValueOf(std::move(a));
        if (b.vt() == VT_DISPATCH) b = ValueOf(std::move(b));
        r = TypedArith(op, a, b, typed);
    } else {
        r = Binary(op, a, b, (in.a & kCompareText) != 0);
    }
    base[0] = std::move(r);
    return base + 1;
}

// The operators without cases of their own (and comparisons as text): the
// concatenation of two strings here, the rest the general way.
template <int KL, int KR>
BASIC_HOT inline Value* Interpreter::BinaryStep(Frame& f, const Instr& in, Value* sp, Slot* slots,
                                                const Value* consts) {
    Value* base = sp - ((KL == kOnStack) + (KR == kOnStack));
    const Value& lv = KL == kOnStack ? base[0] : KL == kFromLocal ? *slots[in.b].v : consts[in.b];
    const Value& rv = KR == kOnStack ? sp[-1] : KR == kFromLocal ? *slots[in.c].v : consts[in.c];
    if ((in.a & 0xff) == static_cast<int>(BinOp::Concat) && lv.IsString() && rv.IsString()) {
        auto x = BstrView(lv.raw().bstrVal), y = BstrView(rv.raw().bstrVal);
        if (x.size() + y.size() > kMaxStringLength) Raise(kErrOutOfMemory);
        BSTR s = SysAllocStringLen(nullptr, static_cast<UINT>(x.size() + y.size()));
        if (!s) Raise(kErrOutOfMemory);
        std::copy(x.begin(), x.end(), s);
        std::copy(y.begin(), y.end(), s + x.size());
        DropRange(base, sp);
        base[0].raw().vt = VT_BSTR;
        base[0].raw().bstrVal = s;
        sp = base + 1;
        if (in.d >= 0) {
            StoreVar(f, in.d, std::move(sp[-1]), false);
            Drop(*--sp);
        }
        return sp;
    }
    return GeneralStep(f, in, base, sp, slots, consts);
}

// A number operator's own case: both operands numbers, the operator known.
// Stack operands that are numbers own nothing, so forgetting them is enough.
template <int KL, int KR, BinOp OP>
BASIC_HOT inline Value* Interpreter::NumberStep(Frame& f, const Instr& in, Value* sp, Slot* slots, const Value* consts,
                                                const Instr*& ip, const Instr* code) {
    constexpr int kStacked = (KL == kOnStack) + (KR == kOnStack);
    Value* base = sp - kStacked;
    const Value& lv = KL == kOnStack ? base[0] : KL == kFromLocal ? *slots[in.b].v : consts[in.b];
    const Value& rv = KR == kOnStack ? sp[-1] : KR == kFromLocal ? *slots[in.c].v : consts[in.c];
    const VARIANT &x = lv.raw(), &y = rv.raw();
    Words r;
    if constexpr (IsCompareOp(OP)) {
        bool c;
        // Two Longs first (the compiler reads an Integer literal against a
        // Long as a Long), then any two numbers.
        if (x.vt == VT_I4 && y.vt == VT_I4) [[likely]]
            c = CompareResult<OP>(x.lVal < y.lVal ? -1 : x.lVal > y.lVal ? 1 : 0);
        else if (!NumberCompare<OP>(x, y, c)) [[unlikely]]
            return GeneralStep(f, in, base, sp, slots, consts);
        if (in.d < -1) {
            // The condition of the jump after it.
            if constexpr (kStacked > 0) base[0].raw().vt = VT_EMPTY;
            if constexpr (kStacked > 1) base[1].raw().vt = VT_EMPTY;
            const Instr& j = *ip++;
            if (c == (in.d == kJumpTrueFollows)) {
                const Instr* to = code + j.a;
                if (to <= &j) Tick();
                ip = to;
            }
            return base;
        }
        SetBool(r, c);
    } else {
        bool done = false;
        if constexpr (OP != BinOp::Div) {
            // Two Longs, untyped or of Long arithmetic: a Long unless it
            // overflows (then the general path: a Double, or error 6).
            int32_t v;
            if (x.vt == VT_I4) [[likely]] {
                if (y.vt == VT_I4 && (in.a & kLongCase)) [[likely]] {
                    if (!(OP == BinOp::Add   ? __builtin_add_overflow(x.lVal, y.lVal, &v)
                          : OP == BinOp::Sub ? __builtin_sub_overflow(x.lVal, y.lVal, &v)
                                             : __builtin_mul_overflow(x.lVal, y.lVal, &v))) [[likely]] {
                        SetLong(r, v);
                        done = true;
                    }
                }
            }
        }
        if (!done && !NumberArith<OP>(in.a, x, y, r)) [[unlikely]]
            return GeneralStep(f, in, base, sp, slots, consts);
    }
    if constexpr (kStacked > 1) base[1].raw().vt = VT_EMPTY;
    if (in.d >= 0) {
        // Into a local that holds a number of the result's type, or anything
        // that owns nothing, and takes that type.
        Slot& s = slots[in.d];
        const VARTYPE rt = static_cast<VARTYPE>(r.w0), cur = s.v->vt();
        if ((cur == rt && s.t == rt) || ((cur == rt || Value::Plain(cur)) && (s.t == rt || s.t == VT_EMPTY)))
            [[likely]] {
            Put(s.v->raw(), r.w0, r.w1);
            if constexpr (kStacked > 0) base[0].raw().vt = VT_EMPTY;
            return base;
        }
        Put(base[0].raw(), r.w0, r.w1);
        StoreVar(f, in.d, std::move(base[0]), false);
        Drop(base[0]);
        return base;
    }
    Put(base[0].raw(), r.w0, r.w1);
    return base + 1;
}

#if !BASIC_THREADED
// The multiply of a fused multiply-add alone: the add runs as its own step.
Value* Interpreter::MulApart(Frame& f, const Instr& in, Value* sp) {
    const Instr* ip = &in + 1;
    const Instr* code = m_run.code;
    switch (OperandMode(in.op)) {
    case 0: return NumberStep<kOnStack, kOnStack, BinOp::Mul>(f, in, sp, m_run.slots, m_run.consts, ip, code);
    case 1: return NumberStep<kOnStack, kFromLocal, BinOp::Mul>(f, in, sp, m_run.slots, m_run.consts, ip, code);
    case 2: return NumberStep<kOnStack, kFromConst, BinOp::Mul>(f, in, sp, m_run.slots, m_run.consts, ip, code);
    case 3: return NumberStep<kFromLocal, kOnStack, BinOp::Mul>(f, in, sp, m_run.slots, m_run.consts, ip, code);
    case 4: return NumberStep<kFromLocal, kFromLocal, BinOp::Mul>(f, in, sp, m_run.slots, m_run.consts, ip, code);
    case 5: return NumberStep<kFromLocal, kFromConst, BinOp::Mul>(f, in, sp, m_run.slots, m_run.consts, ip, code);
    case 6: return NumberStep<kFromConst, kOnStack, BinOp::Mul>(f, in, sp, m_run.slots, m_run.consts, ip, code);
    case 7: return NumberStep<kFromConst, kFromLocal, BinOp::Mul>(f, in, sp, m_run.slots, m_run.consts, ip, code);
    default: return NumberStep<kFromConst, kFromConst, BinOp::Mul>(f, in, sp, m_run.slots, m_run.consts, ip, code);
    }
}
#endif

// The general path of a number operator's case, and its store.
Value* Interpreter::GeneralStep(Frame& f, const Instr& in, Value* base, Value* sp, Slot* slots, const Value* consts) {
    sp = SlowBinary(in, base, sp, slots, consts);
    if (in.d >= 0) {
        StoreVar(f, in.d, std::move(sp[-1]), false);
        Drop(*--sp);
    }
    return sp;
}

// JumpFalse, JumpTrue: pops the condition and jumps on its value. Null
// counts as False in a condition.
template <bool kOnTrue>
BASIC_HOT inline Value* Interpreter::CondJump(const Instr& in, Value* sp, const Instr*& ip, const Instr* code) {
    Value& c = sp[-1];
    bool v;
    if (c.vt() == VT_BOOL) {
        v = c.raw().boolVal != VARIANT_FALSE;
    } else {
        Value x = ValueOf(std::move(c));
        v = !x.IsNull() && x.ToBool();
    }
    Drop(*--sp);
    if (v == kOnTrue) {
        const Instr* to = code + in.a;
        if (to <= &in) Tick();
        ip = to;
    }
    return sp;
}

VARIANT* ArrayElement(SAFEARRAY* sa, const std::vector<LONG>& idx) {
    if (!sa || idx.size() != SafeArrayGetDim(sa)) Raise(kErrSubscript);
    std::vector<LONG> ix(idx);
    void* p = nullptr;
    if (FAILED(SafeArrayPtrOfIndex(sa, ix.data(), &p)) || !p) Raise(kErrSubscript);
    return static_cast<VARIANT*>(p);
}

// The element of a one-dimensional array at a Long or Integer subscript
// within its bounds, or null for the general way (which raises 9 for a
// subscript out of bounds and converts any other subscript).
BASIC_HOT inline char* OneDimElement(const VARIANT& arr, const VARIANT& x) {
    if ((arr.vt & (VT_ARRAY | VT_BYREF)) != VT_ARRAY) return nullptr;
    const SAFEARRAY* sa = arr.parray;
    if (!sa || sa->cDims != 1) return nullptr;
    LONG i;
    if (x.vt == VT_I4) [[likely]]
        i = x.lVal;
    else if (x.vt == VT_I2)
        i = x.iVal;
    else
        return nullptr;
    const uint64_t k = static_cast<uint64_t>(static_cast<int64_t>(i) - sa->rgsabound[0].lLbound);
    if (k >= sa->rgsabound[0].cElements) return nullptr;
    return static_cast<char*>(sa->pvData) + k * sa->cbElements;
}

// An element that owns nothing (a number of a typed array, a plain value of
// a Variant array) as its two words; false for the general way.
BASIC_HOT inline bool PlainElement(VARTYPE et, const char* p, uint64_t& w0, uint64_t& w1) {
    // A Double first: one test for the common case.
    if (et == VT_R8) [[likely]] {
        std::memcpy(&w1, p, 8);
        w0 = VT_R8;
        return true;
    }
    switch (et) {
    case VT_CY:
    case VT_DATE: std::memcpy(&w1, p, 8); break;
    case VT_I4:
    case VT_R4: {
        uint32_t u;
        std::memcpy(&u, p, 4);
        w1 = u;
        break;
    }
    case VT_I2:
    case VT_BOOL: {
        uint16_t u;
        std::memcpy(&u, p, 2);
        w1 = u;
        break;
    }
    case VT_UI1: w1 = static_cast<unsigned char>(*p); break;
    case VT_VARIANT: {
        const VARIANT& e = *reinterpret_cast<const VARIANT*>(p);
        if (!Value::Plain(e.vt)) return false;
        w0 = Word0(e);
        w1 = Word1(e);
        return true;
    }
    default: return false;
    }
    w0 = et;
    return true;
}

// Stores a value that owns nothing into such an element when no conversion
// is due: a number of the typed array's own type, or a plain value over a
// plain value of a Variant array (of a variable declared Variant); false
// for the general way.
BASIC_HOT inline bool StorePlainElement(VARTYPE et, VARTYPE declared, char* p, const VARIANT& v) {
    if (v.vt == et) {
        switch (et) {
        case VT_R8:
        case VT_CY:
        case VT_DATE: std::memcpy(p, &v.llVal, 8); return true;
        case VT_I4:
        case VT_R4: std::memcpy(p, &v.lVal, 4); return true;
        case VT_I2:
        case VT_BOOL: std::memcpy(p, &v.iVal, 2); return true;
        case VT_UI1: *p = static_cast<char>(v.bVal); return true;
        default: return false;
        }
    }
    if (et != VT_VARIANT || declared != VT_EMPTY) return false;
    VARIANT& e = *reinterpret_cast<VARIANT*>(p);
    if (!Value::Plain(e.vt) || !Value::Plain(v.vt)) return false;
    CopyPlain(e, v);
    return true;
}

// A running procedure. A call of the script from the script runs in the
// caller's dispatch loop: the callee's frame keeps where the caller goes on.
struct Interpreter::Frame {
    const CompiledProc* cp;
    Slot* slots;
    Value* own;
    Value* stack;
    Frame* caller;  // null for the frame a dispatch loop started with
    const Instr* retIp;  // the caller's instruction after the call
    Value* retArgs;  // the arguments on the caller's operand stack
    int mode;
    int handler;
    bool inHandler;
    int errPc;
    size_t locksBase;
    std::vector<int>* gosubs;  // return addresses of GoSub, taken at the first GoSub
};

// A frame's header and its slot table are one block of the slot arena.
namespace {
static_assert(std::is_trivially_destructible_v<Interpreter::Frame>);
constexpr size_t kFrameCells = (sizeof(Interpreter::Frame) + sizeof(Interpreter::Slot) - 1) / sizeof(Interpreter::Slot);
}  // namespace

// The running frame's header is the cells just before its slot table.
BASIC_HOT inline Interpreter::Frame* Interpreter::RunFrame() const {
    return reinterpret_cast<Frame*>(m_run.slots - kFrameCells);
}

Interpreter::Interpreter(const Program& prog, const std::vector<IDispatch*>& objects, const std::atomic<bool>* stop,
                         size_t stackBudget, EngineHost* host)
    : m_prog(prog), m_objects(objects), m_stop(stop ? stop : &kNeverStopped), m_host(host), m_stackBudget(stackBudget) {
}

Interpreter::~Interpreter() = default;

void Interpreter::InitModule() {
    // The module starts whatever stop request is left from an earlier run.
    struct NoTicks {
        bool& b;
        explicit NoTicks(bool& b) : b(b) { b = true; }
        ~NoTicks() { b = false; }
    } noTicks(m_initializing);
    m_globals.assign(m_prog.globalNames.size(), Value());
    Run(m_prog.initConsts, nullptr, 0);
    // The bounds of the user types' array members, now that the constants
    // are known.
    auto& layouts = const_cast<Program&>(m_prog).layouts;
    for (auto& l : layouts)
        for (auto& m : l.members)
            for (auto& b : m.bounds) b.first = m_prog.ast->optionBase;
    for (const auto& bc : m_prog.boundCode) {
        Value v = ValueOf(Run(*bc.code, nullptr, 0));
        auto& b = layouts[bc.type].members[bc.member].bounds[bc.dim];
        (bc.upper ? b.second : b.first) = v.ToLong();
    }
    Run(m_prog.initVars, nullptr, 0);
}

namespace {

std::atomic<RunCheck> g_runCheck{nullptr};
std::atomic<unsigned> g_runCheckMs{0};
// When the thread's next check is due (coarse monotonic ms).
thread_local uint64_t t_runCheckDue = 0;

uint64_t CoarseMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
}

[[gnu::noinline, gnu::cold]] void RunCheckIfDue(RunCheck check) {
    const uint64_t now = CoarseMs();
    if (now < t_runCheckDue) return;
    t_runCheckDue = now + g_runCheckMs.load(std::memory_order_relaxed);
    check();
}

}  // namespace

void SetRunCheck(RunCheck check, unsigned intervalMs) {
    g_runCheckMs = intervalMs;
    g_runCheck = check;
}

// A backward jump or a call: one count on the way; the stop request and
// the budget when the count runs out, at the first tick of a run and then
// every kTickChunk ticks (and after every call of a host object).
BASIC_HOT inline void Interpreter::Tick() {
    if (--m_ticksLeft == 0) [[unlikely]]
        TickSlow();
}

void Interpreter::TickSlow() {
    if (m_initializing) {
        // The module's set-up is neither stopped nor counted (each call
        // counts afresh).
        m_ticksLeft = kTickChunk;
        return;
    }
    if (m_stop->load(std::memory_order_relaxed)) {
        m_ticksLeft = 1;
        throw RunStopped{false};
    }
    if (const RunCheck check = g_runCheck.load(std::memory_order_relaxed)) [[unlikely]]
        RunCheckIfDue(check);
    if (m_budgetLeft == 0) {
        // Spent: every later tick of this run stops it again.
        m_ticksLeft = 1;
        throw RunStopped{false};
    }
    m_ticksLeft = std::min<uint64_t>(kTickChunk, m_budgetLeft);
    m_budgetLeft -= m_ticksLeft;
}

BASIC_HOT inline void Interpreter::CheckStack() {
    const char* p = static_cast<const char*>(__builtin_frame_address(0));
    if (!m_stackBase) m_stackBase = p;
    size_t used = m_stackBase > p ? static_cast<size_t>(m_stackBase - p) : static_cast<size_t>(p - m_stackBase);
    if (used > m_stackBudget || m_depth >= kMaxDepth) Raise(kErrOutOfStack);
    // Calls are checked as well as backward jumps, so that a script that
    // recurses without looping can be stopped too.
    Tick();
}

Value Interpreter::Call(int procIndex, std::vector<Value>& args) {
    if (procIndex < 0 || procIndex >= static_cast<int>(m_prog.procs.size())) Raise(kErrUndefinedProc);
    const CompiledProc& cp = m_prog.procs[procIndex];
    if (static_cast<int>(args.size()) > cp.params && !cp.paramArray) Raise(kErrWrongArgCount);
    std::vector<Value> refs;
    refs.reserve(args.size());
    for (auto& a : args) refs.push_back(MakeRef(&a, VT_EMPTY));
    // A host object may call back into the engine during a run; the outer
    // run's stack measure then stays in force.
    if (m_depth == 0) {
        m_stackBase = nullptr;
        RestartBudget();
    }
    return Run(cp, refs.data(), static_cast<int>(refs.size()));
}

Value Interpreter::Run(const CompiledProc& cp, Value* args, int argc) {
    const RawValue w = Enter(cp, args, argc);
    Value r;
    Put(r.raw(), w.w0, w.w1);
    return r;
}

// Runs one procedure from native code (a host's call, Eval, the module's
// set-up): a dispatch loop of its own on the machine stack, which the stack
// budget measures. args are what the caller pushed: values, or references
// to its variables (a ByRef parameter binds to those). The result comes
// back as two words.
Interpreter::RawValue Interpreter::Enter(const CompiledProc& cp, Value* args, int argc) {
    CheckStack();
    Frame* f = Push(cp, args, argc);
    f->caller = nullptr;
    // The whole frame is dropped after the run: what the loop left above
    // its stack top is Empty.
    Value* const end = f->own + cp.values;
    try {
        Dispatch(f);
    } catch (...) {
        Pop(f, f->own, end);
        throw;
    }
    RawValue r{VT_EMPTY, 0};
    Value* from = f->own;
    if (cp.frameSize > 0) {
        VARIANT& v = f->own[0].raw();
        r = {Word0(v), Word1(v)};
        v.vt = VT_EMPTY;
        ++from;
    }
    Pop(f, from, end);
    return r;
}

// A new frame's own fields; its slots are the caller's to fill.
BASIC_HOT inline void Interpreter::Open(Frame* f, const CompiledProc& cp, Value* own, Slot* slots) {
    f->cp = &cp;
    f->own = own;
    f->slots = slots;
    f->stack = own + cp.frameSize;
    f->mode = kNoHandler;
    f->handler = -1;
    f->inHandler = false;
    f->locksBase = m_lockCount;
    f->gosubs = nullptr;
    ++m_depth;
}

// Sets up the frame of a call: its values and slots from the arenas, the
// parameters bound. On an error of the binding nothing is left taken.
BASIC_HOT inline Interpreter::Frame* Interpreter::Push(const CompiledProc& cp, Value* args, int argc) {
    const size_t nvalues = static_cast<size_t>(cp.values);
    Frame* f;
    Value* own;
    Slot* slots;
    const size_t ncells = kFrameCells + static_cast<size_t>(cp.frameSize);
    if (m_values.Fits(nvalues) && m_slots.Fits(ncells)) [[likely]] {
        Slot* const block = m_slots.TakeFitting(ncells);
        f = new (block) Frame;
        slots = block + kFrameCells;
        own = m_values.TakeFitting(nvalues);
    } else {
        TakeFrame(cp, f, own, slots);
    }
    Open(f, cp, own, slots);
    const VARTYPE* types = cp.slotTypes.data();
    // Every argument given, each a value of the parameter's type: the
    // parameter takes it over where the caller pushed it. The rest
    // (references, conversions, omitted arguments) go the long way.
    int i = 0;
    bool bound = false;
    if (cp.plainParams && argc == cp.params) {
        for (; i < argc; ++i) {
            // A typed parameter takes its own type (never a reference
            // or an omitted argument), a Variant anything but those.
            const VARTYPE vt = args[i].vt(), t = types[i + 1];
            if (t != VT_EMPTY ? vt != t : vt == kRef || vt == VT_ERROR) break;
            f->slots[i + 1] = {&args[i], t};
        }
        bound = i == argc;
    }
    if (cp.frameSize > 0) f->slots[0] = {&f->own[0], types[0]};
    for (int k = i + 1; k < cp.frameSize; ++k) f->slots[k] = {&f->own[k], types[k]};
    const bool plainResult = cp.plainResult;
    if (plainResult && cp.frameSize > 0)
        Put(f->own[0].raw(), types[0], 0);  // zero of a number type is all bits clear (Empty: as it is)
    if (!plainResult || (!bound && cp.proc && (i < cp.params || argc > cp.params))) [[unlikely]] {
        try {
            if (!plainResult) f->own[0] = DefaultOf(types[0]);
            if (!bound && cp.proc && (i < cp.params || argc > cp.params)) Bind(*f, args, argc, i);
        } catch (...) {
            Pop(f, f->own, f->own + nvalues);
            throw;
        }
    }
    return f;
}

// The common call (see fastArgs), each argument a value of its parameter's
// type or, for a Variant, anything but a reference or an omitted argument:
// the parameters are the arguments where the caller pushed them. Null (and
// nothing taken) for any other call, which PushSlow makes.
BASIC_HOT inline Interpreter::Frame* Interpreter::PushInPlace(const CompiledProc& cp, Value* args, int argc) {
    const VARTYPE* const types = cp.slotTypes.data();
    const size_t nvalues = static_cast<size_t>(cp.values), nslots = static_cast<size_t>(cp.frameSize);
    if (!m_values.Fits(nvalues) || !m_slots.Fits(kFrameCells + nslots)) [[unlikely]]
        return nullptr;
    Slot* const block = m_slots.TakeFitting(kFrameCells + nslots);
    Slot* const slots = block + kFrameCells;
    for (int i = 0; i < argc; ++i) {
        const VARTYPE vt = args[i].vt(), t = types[i + 1];
        if (t != VT_EMPTY ? vt != t : vt == kRef || vt == VT_ERROR) {
            m_slots.GiveBackInChunk(block);
            return nullptr;
        }
        slots[i + 1] = {&args[i], t};
    }
    Frame* const f = new (block) Frame;
    Value* const own = m_values.TakeFitting(nvalues);
    Open(f, cp, own, slots);
    slots[0] = {own, types[0]};
    Put(own[0].raw(), types[0], 0);  // zero of a number type is all bits clear (Empty: as it is)
    for (size_t k = static_cast<size_t>(argc) + 1; k < nslots; ++k) slots[k] = {&own[k], types[k]};
    return f;
}

Interpreter::Frame* Interpreter::PushSlow(const CompiledProc& cp, Value* args, int argc) {
    return Push(cp, args, argc);
}

// A frame's storage where a chunk of an arena is full: out of the call's
// way, so that the call keeps no arena's address at hand.
void Interpreter::TakeFrame(const CompiledProc& cp, Frame*& f, Value*& own, Slot*& slots) {
    Slot* const block = m_slots.Take(kFrameCells + static_cast<size_t>(cp.frameSize));
    f = new (block) Frame;
    slots = block + kFrameCells;
    try {
        own = m_values.Take(static_cast<size_t>(cp.values));
    } catch (...) {
        m_slots.GiveTo(block);
        throw;
    }
}

// Gives back a frame's storage, its values from `from` up to `to` dropped
// (where its operand stack was left, or all of them).
BASIC_HOT inline void Interpreter::Pop(Frame* f, Value* from, Value* to) {
    DropRange(from, to);
    if (m_lockCount > f->locksBase) ReleaseLocks(f->locksBase);
    m_values.GiveTo(f->own);
    m_slots.GiveTo(reinterpret_cast<Slot*>(f));
    --m_depth;
}

void Interpreter::Bind(Frame& f, Value* args, int argc, int from) {
    const CompiledProc& cp = *f.cp;
    const auto& params = cp.proc->params;
    if (argc > cp.params && !cp.paramArray) Raise(kErrWrongArgCount);
    for (int i = from; i < cp.params; ++i) {
        const int slot = i + 1;
        const Param& prm = params[i];
        if (prm.paramArray) {
            // The rest of the arguments, as copies, in a Variant array from 0
            // (UBound -1 when there are none).
            int n = argc > i ? argc - i : 0;
            SAFEARRAYBOUND b{static_cast<ULONG>(n), 0};
            SAFEARRAY* sa = SafeArrayCreate(VT_VARIANT, 1, &b);
            if (!sa) Raise(kErrOutOfMemory);
            Value arr;
            arr.raw().vt = VT_ARRAY | VT_VARIANT;
            arr.raw().parray = sa;
            VARIANT* data = static_cast<VARIANT*>(sa->pvData);
            for (int k = 0; k < n; ++k) {
                const Value& a = args[i + k];
                VariantCopy(&data[k], &(IsRef(a) ? *RefTarget(a) : a).raw());
            }
            f.own[slot] = std::move(arr);
            break;
        }
        Value* arg = i < argc ? &args[i] : nullptr;
        bool isRef = arg && IsRef(*arg);
        VARTYPE argType = VT_EMPTY;
        if (isRef) {
            argType = arg->raw().wReserved1;
            arg = RefTarget(*arg);
        }
        const VARTYPE t = cp.slotTypes[slot];
        if (!arg || arg->IsMissing()) {
            if (!prm.optional) Raise(kErrArgNotOptional);
            if (prm.defaultValue || t == VT_EMPTY)
                f.own[slot] = Value::Missing();
            else
                f.own[slot] = DefaultOf(t);
            continue;
        }
        const bool sameType = t == VT_EMPTY || arg->vt() == t;
        if (!isRef) {
            // A value the caller computed: the parameter takes it over.
            if (!sameType) *arg = Coerce(*arg, t);
            f.slots[slot].v = arg;
        } else if (!prm.byVal && sameType) {
            f.slots[slot] = {arg, t == VT_EMPTY ? argType : t};
        } else {
            // ByVal, or a ByRef argument of another type than the
            // parameter's: a converted copy.
            f.own[slot] = Coerce(*arg, t);
        }
    }
}

// The GoSub stacks are kept by depth: a frame takes the one of its depth,
// emptied, at its first GoSub.
std::vector<int>* Interpreter::GoSubStack() {
    const size_t d = static_cast<size_t>(m_depth);
    if (m_gosubStacks.size() <= d) m_gosubStacks.resize(d + 1);
    if (!m_gosubStacks[d]) m_gosubStacks[d] = std::make_unique<std::vector<int>>();
    m_gosubStacks[d]->clear();
    return m_gosubStacks[d].get();
}

void Interpreter::ReleaseLocks(size_t downTo) {
    while (m_lockCount > downTo) {
        Lock l = std::move(m_locks.back());
        m_locks.pop_back();
        m_lockCount = m_locks.size();
        if (l.temp) {
            try {
                StoreElem(l.elem, l.type, Coerce(*l.temp, l.type));
            } catch (const BasicError&) {
                // A value the element cannot take leaves it as it was.
            }
        }
        if (l.sa) SafeArrayUnlock(l.sa);
        if (l.rec) l.rec->Release();
    }
}

Value* Interpreter::Var(Frame& f, int var, VARTYPE* type) {
    if (var >= 0) {
        // Module set-up has no frame; the compiler keeps locals out of it.
        if (var >= f.cp->frameSize) Raise(kErrInvalidCall);
        if (type) *type = f.slots[var].t;
        return f.slots[var].v;
    }
    size_t g = static_cast<size_t>(-1 - var);
    if (type) *type = m_prog.globalTypes[g];
    return &m_globals[g];
}

// A call of the script from the script: the callee's frame pushed, its
// first instruction and stack. Inlined into the dispatch loop, where it
// saves no registers of its own; ReturnScript stays out of line: with both
// inlined the loop's registers run short and its loops keep their pointers
// in memory.
BASIC_HOT inline Interpreter::Step Interpreter::CallScript(const Instr& in, const Instr* ip, Value* sp) {
    // The depth stands for the machine stack that these calls do not take.
    if (m_depth >= kMaxDepth) [[unlikely]]
        Raise(kErrOutOfStack);
    Tick();
    Value* args = sp - in.b;
    const CompiledProc& target = *static_cast<const CompiledProc*>(in.p);
    Frame* callee = in.b == target.fastArgs ? PushInPlace(target, args, in.b) : nullptr;
    if (!callee) [[unlikely]]
        callee = PushSlow(target, args, in.b);
    callee->caller = RunFrame();
    callee->retIp = ip;
    callee->retArgs = args;
    const CompiledProc& cp = *callee->cp;
    m_run = {callee->own, callee->slots, cp.consts.data(), cp.code.data()};
    return {cp.code.data(), callee->stack};
}

// The return of a call that CallScript made: the frame popped, the result
// where the caller's arguments were, as its call instruction says. The
// common return (the frame's values and the arguments own nothing, no lock
// taken, the frame's blocks not the first of their chunks) calls nothing,
// so that it saves no registers; the rest goes the general way.
Interpreter::Step Interpreter::ReturnScript(Value* sp) {
    Frame* const done = RunFrame();
    const CompiledProc& cp = *done->cp;
    Value* const own = done->own;
    Value* const args = done->retArgs;
    const Instr* const ip = done->retIp;
    const Instr& call = ip[-1];
    const int c = call.c;
    if (cp.frameSize <= 0 || c > 1 || m_lockCount != done->locksBase || !m_values.GivesBackInChunk(own) ||
        !m_slots.GivesBackInChunk(reinterpret_cast<Slot*>(done))) [[unlikely]]
        return ReturnSlow(sp);
    const uint64_t w0 = Word0(own[0].raw()), w1 = Word1(own[0].raw());
    if (!(c & 1) && static_cast<VARTYPE>(w0) > VT_DATE) [[unlikely]]
        return ReturnSlow(sp);
    // A value that owns nothing is dropped by forgetting it, which leaves
    // the general way (for the first that owns something) right.
    for (Value* p = own + 1; p < sp; ++p) {
        if (p->vt() > VT_DATE) [[unlikely]]
            return ReturnSlow(sp);
        p->raw().vt = VT_EMPTY;
    }
    Value* const argsEnd = args + call.b;
    for (Value* p = args; p < argsEnd; ++p) {
        if (p->vt() > VT_DATE) [[unlikely]]
            return ReturnSlow(sp);
        p->raw().vt = VT_EMPTY;
    }
    own[0].raw().vt = VT_EMPTY;
    Frame* const caller = done->caller;
    m_run = {caller->own, caller->slots, caller->cp->consts.data(), caller->cp->code.data()};
    m_values.GiveBackInChunk(own);
    m_slots.GiveBackInChunk(reinterpret_cast<Slot*>(done));
    --m_depth;
    if (c & 1) {
        Put(args->raw(), w0, w1);
        return {ip, args + 1};
    }
    args->raw().vt = VT_EMPTY;
    return {ip, args};
}

Interpreter::Step Interpreter::ReturnSlow(Value* sp) {
    Frame* done = RunFrame();
    RawValue r{VT_EMPTY, 0};
    Value* from = done->own;
    if (done->cp->frameSize > 0) {
        VARIANT& v = done->own[0].raw();
        r = {Word0(v), Word1(v)};
        v.vt = VT_EMPTY;
        ++from;
    }
    Value* args = done->retArgs;
    const Instr* ip = done->retIp;
    Frame* caller = done->caller;
    m_run = {caller->own, caller->slots, caller->cp->consts.data(), caller->cp->code.data()};
    Pop(done, from, sp);
    const Instr& call = ip[-1];
    DropRange(args, args + call.b);
    sp = args;
    Put(sp->raw(), r.w0, r.w1);
    if (call.c & 1)
        ++sp;
    else
        Drop(*sp);
    if (call.c >> 1) ReleaseLocks(m_lockCount - static_cast<size_t>(call.c >> 1));
    return {ip, sp};
}

// Runs frames until the one it starts with returns. A call of the script
// pushes the callee's frame and goes on in this loop; its return pops it
// and goes on in the caller. An error unwinds the frames without a handler
// down to one that has one, or out of the loop with the first frame.
void Interpreter::Dispatch(Frame* first) {
    // The loop keeps the instruction and the stack top in registers; the
    // running frame and its slots, constants and code are in m_run, which a
    // call and a return change.
#define BASIC_ENTER(to)                                                                                                \
    do {                                                                                                               \
        Frame* const to_ = (to);                                                                                       \
        m_run = {to_->own, to_->slots, to_->cp->consts.data(), to_->cp->code.data()};                                  \
    } while (0)
#if BASIC_THREADED
    // Each instruction jumps to the next one's code itself (the compiler
    // copies the jump into every case), which the processor predicts per
    // instruction rather than at one shared jump.
#define BASIC_NUMBER_LABELS(name)                                                                                      \
    &&op_##name##SS, &&op_##name##SL, &&op_##name##SK, &&op_##name##LS, &&op_##name##LL, &&op_##name##LK,              \
        &&op_##name##KS, &&op_##name##KL, &&op_##name##KK,
    // clang-format off
    static const void* const kOps[] = {
        &&op_PushConst,     &&op_PushLocal,   &&op_PushGlobal,  &&op_PushObject, &&op_Pop,        &&op_StoreLocal,
        &&op_StoreGlobal,   &&op_StoreRaw,    &&op_RefLocal,    &&op_RefGlobal,  &&op_IndexVar,   &&op_Index,
        &&op_StoreIndexVar, &&op_RefIndexVar, &&op_MemberGet,   &&op_MemberPut,  &&op_RefMember,  &&op_GlobalGet,
        &&op_GlobalPut,     &&op_ObjectPut,   &&op_BinSS,       &&op_BinSL,      &&op_BinSK,      &&op_BinLS,
        &&op_BinLL,         &&op_BinLK,       &&op_BinKS,       &&op_BinKL,      &&op_BinKK,      &&op_Neg,
        &&op_TypedNeg,      &&op_Not,         &&op_Jump,        &&op_JumpFalse,  &&op_JumpTrue,   &&op_CallProc,
        &&op_CallBuiltin,   &&op_Return,      &&op_End,         &&op_ForInit,    &&op_ForNext,    &&op_ForEachInit,
        &&op_ForEachNext,   &&op_Dim,         &&op_ReDim,       &&op_Erase,      &&op_OptDefault, &&op_OnError,
        &&op_Resume,        &&op_GoSub,       &&op_GosubReturn, &&op_DebugPrint, &&op_ErrGet,     &&op_ErrPut,
        &&op_ErrCall,       &&op_MidAssign,   &&op_AppendVar,   &&op_ForNext1,    &&op_AddLongLL, BASIC_NUMBER_LABELS(MulAdd)
        BASIC_NUMBER_OPS(BASIC_NUMBER_LABELS)
    };
    // clang-format on
#undef BASIC_NUMBER_LABELS
    static_assert(std::size(kOps) == static_cast<size_t>(Op::GeKK) + 1);
#endif
    // A nested run (a host object calling back, Eval) gives the running
    // frame back as it found it, normally or by an exception.
    struct RunGuard {
        Running& run;
        const Running saved;
        ~RunGuard() { run = saved; }
    } runGuard{m_run, m_run};
    BASIC_ENTER(first);
    const Instr* ip = m_run.code;
    Value* sp = first->stack;
    // The operands of a fused multiply-add, for its shared step.
    const VARIANT *mx = nullptr, *my = nullptr;
    int mStacked = 0;
#if BASIC_THREADED
    const void* mApart = nullptr;
#endif
    for (;;) {
        try {
            for (;;) {
                const Instr& in = *ip++;

#if BASIC_THREADED
                goto* kOps[static_cast<uint8_t>(in.op)];
#endif
                switch (in.op) {
                case Op::PushConst:
                    BASIC_OP(PushConst)
                    PushCopy(sp++, m_run.consts[in.a]);
                    break;
                case Op::PushLocal:
                    BASIC_OP(PushLocal)
                    if (in.d >= 0) {
                        // x = y of two locals.
                        Slot& s = m_run.slots[in.d];
                        const Value& v = *m_run.slots[in.a].v;
                        if (Value::Plain(v.vt()) && Value::Plain(s.v->vt()) && (s.t == VT_EMPTY || s.t == v.vt())) {
                            CopyPlain(s.v->raw(), v.raw());
                        } else {
                            *sp = v;
                            StoreVar(*RunFrame(), in.d, std::move(*sp), false);
                            Drop(*sp);
                        }
                        break;
                    }
                    PushCopy(sp++, *m_run.slots[in.a].v);
                    break;
                case Op::PushGlobal:
                    BASIC_OP(PushGlobal)
                    PushCopy(sp++, m_globals[in.a]);
                    break;
                case Op::PushObject:
                    BASIC_OP(PushObject) {
                        IDispatch* d = m_objects[in.a];
                        if (d) d->AddRef();
                        sp->raw().vt = VT_DISPATCH;
                        sp->raw().pdispVal = d;
                        ++sp;
                        break;
                    }
                case Op::Pop:
                    BASIC_OP(Pop)
                    Drop(*--sp);
                    break;
                case Op::StoreLocal:
                    BASIC_OP(StoreLocal) {
                        Slot& s = m_run.slots[in.a];
                        Value& v = sp[-1];
                        if (!in.c && Value::Plain(v.vt()) && Value::Plain(s.v->vt()) &&
                            (s.t == VT_EMPTY || s.t == v.vt()))
                            CopyPlain(s.v->raw(), v.raw());
                        else if (!in.c && v.vt() != VT_DISPATCH && !(s.v->vt() & VT_ARRAY) &&
                                 (s.t == VT_EMPTY || s.t == v.vt()))
                            *s.v = std::move(v);
                        else
                            StoreVar(*RunFrame(), in.a, std::move(v), in.c != 0);
                        Drop(*--sp);
                        break;
                    }
                case Op::StoreGlobal:
                    BASIC_OP(StoreGlobal) {
                        Value& v = sp[-1];
                        StoreVar(*RunFrame(), -1 - in.a, std::move(v), in.c != 0);
                        Drop(*--sp);
                        break;
                    }
                case Op::StoreRaw:
                    BASIC_OP(StoreRaw)
                    *m_run.slots[in.a].v = std::move(sp[-1]);
                    Drop(*--sp);
                    break;
                case Op::RefLocal:
                    BASIC_OP(RefLocal)
                    *sp++ = MakeRef(m_run.slots[in.a].v, m_run.slots[in.a].t);
                    break;
                case Op::RefGlobal:
                    BASIC_OP(RefGlobal)
                    *sp++ = MakeRef(&m_globals[in.a], m_prog.globalTypes[in.a]);
                    break;
                case Op::IndexVar:
                    BASIC_OP(IndexVar) {
                        // An element of one dimension that owns nothing in
                        // place of its subscript; anything else the general way.
                        if (in.b == 1) [[likely]] {
                            const VARIANT* arr = in.a < 0                           ? &m_globals[-1 - in.a].raw()
                                                 : in.a < RunFrame()->cp->frameSize ? &m_run.slots[in.a].v->raw()
                                                                                    : nullptr;
                            const bool local = in.d >= 0;
                            if (arr) [[likely]] {
                                const VARIANT& x = local ? m_run.own[in.d].raw() : sp[-1].raw();
                                if (const char* p = OneDimElement(*arr, x)) [[likely]] {
                                    uint64_t w0, w1;
                                    if (PlainElement(static_cast<VARTYPE>(arr->vt & ~VT_ARRAY), p, w0, w1)) [[likely]] {
                                        Value* const at = local ? sp : sp - 1;
                                        Put(at->raw(), w0, w1);
                                        sp = at + 1;
                                        break;
                                    }
                                }
                            }
                        }
                        sp = IndexVar(in, sp);
                        break;
                    }
                case Op::Index:
                    BASIC_OP(Index) {
                        Value* idx = sp - in.b;
                        Value r = Index(idx[-1], idx, in.b);
                        sp = PutResult(idx - 1, sp, std::move(r));
                        break;
                    }
                case Op::StoreIndexVar:
                    BASIC_OP(StoreIndexVar) {
                        // A Let of a value that owns nothing into such an
                        // element with no conversion due; the rest the general way.
                        if (in.b == 1 && !in.c) [[likely]] {
                            VARIANT* arr = nullptr;
                            VARTYPE declared = VT_EMPTY;
                            if (in.a < 0) {
                                arr = &m_globals[-1 - in.a].raw();
                                declared = m_prog.globalTypes[-1 - in.a];
                            } else if (in.a < RunFrame()->cp->frameSize) {
                                const Slot& s = m_run.slots[in.a];
                                arr = &s.v->raw();
                                declared = s.t;
                            }
                            const bool local = in.d >= 0;
                            if (arr) [[likely]] {
                                const VARIANT& x = local ? m_run.own[in.d].raw() : sp[-2].raw();
                                if (char* p = OneDimElement(*arr, x)) [[likely]] {
                                    if (StorePlainElement(static_cast<VARTYPE>(arr->vt & ~VT_ARRAY), declared, p,
                                                          sp[-1].raw())) [[likely]] {
                                        // Both the subscript and the value own nothing.
                                        Value* const to = local ? sp - 1 : sp - 2;
                                        sp[-1].raw().vt = VT_EMPTY;
                                        to->raw().vt = VT_EMPTY;
                                        sp = to;
                                        break;
                                    }
                                }
                            }
                        }
                        sp = StoreIndexVar(in, sp);
                        break;
                    }
                case Op::RefIndexVar:
                    BASIC_OP(RefIndexVar) {
                        Value* idx = sp - in.b;
                        VARTYPE t;
                        Value* v = Var(*RunFrame(), in.a, &t);
                        Value r;
                        Lock lock;
                        if (v->IsArray()) {
                            void* elem = Element(*v, idx, in.b);
                            lock.sa = V_ARRAY(&v->raw());
                            if (ElemType(*v) == VT_VARIANT) {
                                r = MakeRef(static_cast<Value*>(elem), t);
                            } else {
                                // An element of a typed array: the parameter works on a
                                // copy that goes back into the element after the call.
                                lock.elem = elem;
                                lock.type = ElemType(*v);
                                lock.temp = std::make_unique<Value>(LoadElem(elem, lock.type));
                                r = MakeRef(lock.temp.get(), lock.type);
                            }
                            SafeArrayLock(lock.sa);
                        } else {
                            r = Index(*v, idx, in.b);
                        }
                        m_locks.push_back(std::move(lock));
                        m_lockCount = m_locks.size();
                        sp = PutResult(idx, sp, std::move(r));
                        break;
                    }
                case Op::MemberGet:
                    BASIC_OP(MemberGet) {
                        Value* args = sp - in.b;
                        Value& obj = args[-1];
                        if (!obj.IsObject()) Raise(kErrNotObject);
                        Value r = InvokeMember(obj.raw().pdispVal, *static_cast<const MemberSite*>(in.p), args, in.b,
                                               nullptr, false);
                        sp = PutResult(args - 1, sp, std::move(r));
                        break;
                    }
                case Op::MemberPut:
                    BASIC_OP(MemberPut) {
                        Value* args = sp - 1 - in.b;
                        Value& obj = args[-1];
                        if (!obj.IsObject()) Raise(kErrNotObject);
                        InvokeMember(obj.raw().pdispVal, *static_cast<const MemberSite*>(in.p), args, in.b, sp - 1,
                                     in.c != 0);
                        DropRange(args - 1, sp);
                        sp = args - 1;
                        break;
                    }
                case Op::RefMember:
                    BASIC_OP(RefMember)
                    RefMember(sp[-1], *static_cast<const MemberSite*>(in.p));
                    break;
                case Op::GlobalGet:
                    BASIC_OP(GlobalGet) {
                        Value* args = sp - in.b;
                        Value r = InvokeMember(m_objects[in.a], *static_cast<const MemberSite*>(in.p), args, in.b,
                                               nullptr, false);
                        sp = PutResult(args, sp, std::move(r));
                        break;
                    }
                case Op::GlobalPut:
                    BASIC_OP(GlobalPut) {
                        Value* args = sp - 1 - in.b;
                        InvokeMember(m_objects[in.a], *static_cast<const MemberSite*>(in.p), args, in.b, sp - 1,
                                     in.c != 0);
                        DropRange(args, sp);
                        sp = args;
                        break;
                    }
                case Op::ObjectPut:
                    BASIC_OP(ObjectPut)
                    ObjectPut(in.a, sp[-1], in.c != 0);
                    Drop(*--sp);
                    break;
                case Op::BinSS:
                    BASIC_OP(BinSS)
                    sp = BinaryStep<kOnStack, kOnStack>(*RunFrame(), in, sp, m_run.slots, m_run.consts);
                    break;
                case Op::BinSL:
                    BASIC_OP(BinSL)
                    sp = BinaryStep<kOnStack, kFromLocal>(*RunFrame(), in, sp, m_run.slots, m_run.consts);
                    break;
                case Op::BinSK:
                    BASIC_OP(BinSK)
                    sp = BinaryStep<kOnStack, kFromConst>(*RunFrame(), in, sp, m_run.slots, m_run.consts);
                    break;
                case Op::BinLS:
                    BASIC_OP(BinLS)
                    sp = BinaryStep<kFromLocal, kOnStack>(*RunFrame(), in, sp, m_run.slots, m_run.consts);
                    break;
                case Op::BinLL:
                    BASIC_OP(BinLL)
                    sp = BinaryStep<kFromLocal, kFromLocal>(*RunFrame(), in, sp, m_run.slots, m_run.consts);
                    break;
                case Op::BinLK:
                    BASIC_OP(BinLK)
                    sp = BinaryStep<kFromLocal, kFromConst>(*RunFrame(), in, sp, m_run.slots, m_run.consts);
                    break;
                case Op::BinKS:
                    BASIC_OP(BinKS)
                    sp = BinaryStep<kFromConst, kOnStack>(*RunFrame(), in, sp, m_run.slots, m_run.consts);
                    break;
                case Op::BinKL:
                    BASIC_OP(BinKL)
                    sp = BinaryStep<kFromConst, kFromLocal>(*RunFrame(), in, sp, m_run.slots, m_run.consts);
                    break;
                case Op::BinKK:
                    BASIC_OP(BinKK)
                    sp = BinaryStep<kFromConst, kFromConst>(*RunFrame(), in, sp, m_run.slots, m_run.consts);
                    break;
                case Op::Neg:
                    BASIC_OP(Neg) {
                        VARIANT& x = sp[-1].raw();
                        if (x.vt == VT_R8)
                            x.dblVal = -x.dblVal;
                        else
                            sp[-1] = Negate(ValueOf(std::move(sp[-1])));
                        break;
                    }
                case Op::TypedNeg:
                    BASIC_OP(TypedNeg)
                    sp[-1] = TypedNegate(ValueOf(std::move(sp[-1])), static_cast<VARTYPE>(in.b));
                    break;
                case Op::Not:
                    BASIC_OP(Not)
                    sp[-1] = NotOp(ValueOf(std::move(sp[-1])));
                    break;
                case Op::Jump:
                    BASIC_OP(Jump) {
                        const Instr* to = m_run.code + in.a;
                        if (to <= ip - 1) Tick();
                        ip = to;
                        break;
                    }
                case Op::JumpFalse:
                    BASIC_OP(JumpFalse)
                    sp = CondJump<false>(in, sp, ip, m_run.code);
                    break;
                case Op::JumpTrue:
                    BASIC_OP(JumpTrue)
                    sp = CondJump<true>(in, sp, ip, m_run.code);
                    break;
                case Op::CallProc:
                    BASIC_OP(CallProc) {
                        const Step n = CallScript(in, ip, sp);
                        ip = n.ip;
                        sp = n.sp;
                        break;
                    }
                case Op::CallBuiltin:
                    BASIC_OP(CallBuiltin) {
                        Value* args = sp - in.b;
                        Value r = CallBuiltin(in.a, args, in.b);
                        sp = PutResult(args, sp, std::move(r));
                        break;
                    }
                case Op::Return:
                    BASIC_OP(Return) {
                        // Leaving a handler clears the error, as Resume does.
                        if (RunFrame()->inHandler) m_err = ErrState();
                        if (!RunFrame()->caller) return;
                        const Step n = ReturnScript(sp);
                        ip = n.ip;
                        sp = n.sp;
                        break;
                    }
                case Op::End: BASIC_OP(End) throw RunStopped{true};
                case Op::ForInit:
                    BASIC_OP(ForInit) {
                        bool run = true;
                        sp -= 3;
                        ForInit(*RunFrame(), in, sp, run);
                        if (!run) ip = m_run.code + in.c;
                        break;
                    }
                case Op::ForNext:
                    BASIC_OP(ForNext)
                    if (ForStep(*RunFrame(), in)) {
                        Tick();
                        ip = m_run.code + in.c;
                    }
                    break;
                case Op::ForNext1:
                    BASIC_OP(ForNext1) {
                        // Step 1 on an own local of the procedure, read where
                        // it is in the frame: a Long counter under a Long limit
                        // (ForInit keeps an Integer limit as a Long). Each
                        // type is its own compare with memory and jump (one
                        // operation to the processor; the types combined by
                        // xor and or took five), the hot path falls through.
                        Value* const own = m_run.own;
                        VARIANT& x = own[in.a].raw();
                        const VARIANT& lim = own[in.b].raw();
                        if (x.vt != VT_I4 || lim.vt != VT_I4) goto forNext1Apart;
                        uint64_t w;
                        if (AddLong(x.lVal, 1, w)) goto forNext1Apart;
                        PutData(x, w);
                        if (static_cast<int32_t>(w) > lim.lVal) [[unlikely]]
                            break;
                        Tick();
                        ip += in.d;
                        break;
                    }
                forNext1Apart:
                    BASIC_COLD;
                    if (ForStep(*RunFrame(), in)) {
                        Tick();
                        ip = m_run.code + in.c;
                    }
                    break;
                case Op::AddLongLL:
                    BASIC_OP(AddLongLL) {
                        // n = n + i of the procedure's own locals declared
                        // Long, read where they are in the frame (the
                        // compiler's test): three Longs, the sum's data word
                        // alone; anything else (an overflow too) is AddLL's.
                        char* const own = reinterpret_cast<char*>(m_run.own);
                        const VARIANT &x = *reinterpret_cast<const VARIANT*>(own + in.places[0]),
                                      &y = *reinterpret_cast<const VARIANT*>(own + in.places[1]);
                        VARIANT& t = *reinterpret_cast<VARIANT*>(own + in.place);
                        int32_t v;
                        if (x.vt != VT_I4 || y.vt != VT_I4 || t.vt != VT_I4 ||
                            __builtin_add_overflow(x.lVal, y.lVal, &v))
                            goto addLongApart;
                        PutData(t, static_cast<uint32_t>(v));
                        break;
                    }
                addLongApart:
                    BASIC_COLD;
#if BASIC_THREADED
                    goto op_AddLL;
#else
                    sp = NumberStep<kFromLocal, kFromLocal, BinOp::Add>(*RunFrame(), in, sp, m_run.slots, m_run.consts,
                                                                        ip, m_run.code);
                    break;
#endif
// A multiply whose product the AddLS or AddSL after it adds to a local
// (the compiler puts the sum's local in the add's b): each place of the
// operands has its own case, which finds them and goes on to one shared
// step (one copy of it keeps the loop's registers for every case).
#if BASIC_THREADED
// Where the multiply alone is (read from the instruction, its opcode would
// be kept in a register across every dispatch).
#define BASIC_MULADD_APART(where) mApart = &&op_Mul##where;
#else
#define BASIC_MULADD_APART(where)
#endif
#define BASIC_MULADD_CASE(where, KL, KR)                                                                               \
    case Op::MulAdd##where:                                                                                            \
        BASIC_OP(MulAdd##where)                                                                                        \
        mStacked = (KL == kOnStack) + (KR == kOnStack);                                                                \
        mx = &(KL == kOnStack ? sp[-mStacked] : KL == kFromLocal ? m_run.own[in.b] : m_run.consts[in.b]).raw();        \
        my = &(KR == kOnStack ? sp[-1] : KR == kFromLocal ? m_run.own[in.c] : m_run.consts[in.c]).raw();               \
        BASIC_MULADD_APART(where)                                                                                      \
        goto mulAdd;
                    BASIC_MULADD_CASE(SS, kOnStack, kOnStack)
                    BASIC_MULADD_CASE(SL, kOnStack, kFromLocal)
                    BASIC_MULADD_CASE(SK, kOnStack, kFromConst)
                    BASIC_MULADD_CASE(LS, kFromLocal, kOnStack)
                    BASIC_MULADD_CASE(LL, kFromLocal, kFromLocal)
                    BASIC_MULADD_CASE(LK, kFromLocal, kFromConst)
                    BASIC_MULADD_CASE(KS, kFromConst, kOnStack)
                    BASIC_MULADD_CASE(KL, kFromConst, kFromLocal)
                    BASIC_MULADD_CASE(KK, kFromConst, kFromConst)
#undef BASIC_MULADD_CASE
#undef BASIC_MULADD_APART
                mulAdd : {
                    // A Double sum, a Double in the target that takes
                    // Doubles, and a product of two numbers (Long or Double;
                    // of two Longs only one that stays a Long, then exact)
                    // in one step, the sum stored as its Double word; numbers
                    // on the stack own nothing. Anything else, and a result
                    // that is no finite number (a finite sum has a finite
                    // product), runs the multiply and the add one by one.
                    const VARIANT &x = *mx, &y = *my;
                    const Instr& add = *ip;
                    const VARIANT& acc = m_run.own[add.b].raw();
                    VARIANT& t = m_run.own[add.d].raw();
                    if (acc.vt == VT_R8 && t.vt == VT_R8 && (x.vt == VT_I4 || x.vt == VT_R8) &&
                        (y.vt == VT_I4 || y.vt == VT_R8)) [[likely]] {
                        const double p = (x.vt == VT_I4 ? static_cast<double>(x.lVal) : x.dblVal) *
                                         (y.vt == VT_I4 ? static_cast<double>(y.lVal) : y.dblVal);
                        const double v = acc.dblVal + p;
                        const bool ok = ((x.vt ^ VT_I4) | (y.vt ^ VT_I4)) == 0 ? p >= -2147483648.0 && p <= 2147483647.0
                                                                               : ((in.a >> kTypedShift) & 0xff) == 0;
                        if (ok && std::isfinite(v)) [[likely]] {
                            std::memcpy(reinterpret_cast<char*>(&t) + 8, &v, 8);
                            ++ip;
                            if (mStacked == 0) [[likely]]
                                break;
                            for (int k = 0; k < mStacked; ++k) (*--sp).raw().vt = VT_EMPTY;
                            break;
                        }
                    }
#if BASIC_THREADED
                    goto* mApart;
#else
                    sp = MulApart(*RunFrame(), in, sp);
                    break;
#endif
                }
                case Op::ForEachInit:
                    BASIC_OP(ForEachInit)
                    ForEachStart(*RunFrame(), in, sp);
                    --sp;
                    if (!ForEachStep(*RunFrame(), in)) ip = m_run.code + in.c;
                    break;
                case Op::ForEachNext:
                    BASIC_OP(ForEachNext)
                    if (ForEachStep(*RunFrame(), in)) {
                        Tick();
                        ip = m_run.code + in.c;
                    }
                    break;
                case Op::Dim:
                    BASIC_OP(Dim) {
                        Value* bounds = sp - 2 * in.b;
                        Dim(*RunFrame(), in, bounds);
                        DropRange(bounds, sp);
                        sp = bounds;
                        break;
                    }
                case Op::ReDim:
                    BASIC_OP(ReDim) {
                        Value* bounds = sp - 2 * in.b;
                        ReDim(*RunFrame(), in, bounds);
                        DropRange(bounds, sp);
                        sp = bounds;
                        break;
                    }
                case Op::Erase:
                    BASIC_OP(Erase)
                    Erase(*RunFrame(), in.a);
                    break;
                case Op::OptDefault:
                    BASIC_OP(OptDefault)
                    if (!m_run.slots[in.a].v->IsMissing()) ip = m_run.code + in.b;
                    break;
                case Op::OnError:
                    BASIC_OP(OnError)
                    m_err = ErrState();
                    RunFrame()->mode = in.c ? kResumeNext : (in.a >= 0 ? kGoTo : kNoHandler);
                    RunFrame()->handler = in.a;
                    break;
                case Op::Resume:
                    BASIC_OP(Resume) {
                        if (!RunFrame()->inHandler) Raise(kErrResumeWithoutError);
                        RunFrame()->inHandler = false;
                        m_err = ErrState();
                        const StmtRange& r = RunFrame()->cp->stmts[RunFrame()->cp->stmtOf[RunFrame()->errPc]];
                        ip = m_run.code + (in.a >= 0 ? in.a : in.c ? r.end : r.start);
                        break;
                    }
                case Op::GoSub:
                    BASIC_OP(GoSub)
                    Tick();
                    if (!RunFrame()->gosubs) RunFrame()->gosubs = GoSubStack();
                    if (RunFrame()->gosubs->size() >= kMaxGosubs) Raise(kErrOutOfStack);
                    RunFrame()->gosubs->push_back(static_cast<int>(ip - m_run.code));
                    ip = m_run.code + in.a;
                    break;
                case Op::GosubReturn:
                    BASIC_OP(GosubReturn)
                    if (!RunFrame()->gosubs || RunFrame()->gosubs->empty()) Raise(kErrReturnWithoutGosub);
                    ip = m_run.code + RunFrame()->gosubs->back();
                    RunFrame()->gosubs->pop_back();
                    break;
                case Op::DebugPrint:
                    BASIC_OP(DebugPrint) {
                        Value* items = sp - in.b;
                        DebugPrint(*static_cast<const Stmt*>(in.p), items);
                        DropRange(items, sp);
                        sp = items;
                        break;
                    }
                case Op::ErrGet:
                    BASIC_OP(ErrGet)
                    *sp++ = Value::Long(m_err.number);
                    break;
                case Op::ErrPut:
                    BASIC_OP(ErrPut)
                    ErrPut(in.a, sp[-1]);
                    Drop(*--sp);
                    break;
                case Op::ErrCall:
                    BASIC_OP(ErrCall) {
                        Value* args = sp - in.b;
                        Value r = ErrCall(in.a, args, in.b);
                        sp = PutResult(args, sp, std::move(r));
                        break;
                    }
                case Op::MidAssign:
                    BASIC_OP(MidAssign)
                    MidAssign(sp - 4);
                    DropRange(sp - 4, sp);
                    sp -= 4;
                    if (in.b) ReleaseLocks(m_lockCount - static_cast<size_t>(in.b));
                    break;
                case Op::AppendVar:
                    BASIC_OP(AppendVar)
                    Append(*RunFrame(), in.a, sp[-1]);
                    Drop(*--sp);
                    break;
#define BASIC_NUMBER_CASE(name, where, KL, KR)                                                                         \
    case Op::name##where:                                                                                              \
        BASIC_OP(name##where)                                                                                          \
        sp = NumberStep<KL, KR, BinOp::name>(*RunFrame(), in, sp, m_run.slots, m_run.consts, ip, m_run.code);          \
        break;
#define BASIC_NUMBER_CASES(name)                                                                                       \
    BASIC_NUMBER_CASE(name, SS, kOnStack, kOnStack)                                                                    \
    BASIC_NUMBER_CASE(name, SL, kOnStack, kFromLocal)                                                                  \
    BASIC_NUMBER_CASE(name, SK, kOnStack, kFromConst)                                                                  \
    BASIC_NUMBER_CASE(name, LS, kFromLocal, kOnStack)                                                                  \
    BASIC_NUMBER_CASE(name, LL, kFromLocal, kFromLocal)                                                                \
    BASIC_NUMBER_CASE(name, LK, kFromLocal, kFromConst)                                                                \
    BASIC_NUMBER_CASE(name, KS, kFromConst, kOnStack)                                                                  \
    BASIC_NUMBER_CASE(name, KL, kFromConst, kFromLocal)                                                                \
    BASIC_NUMBER_CASE(name, KK, kFromConst, kFromConst)
                    BASIC_NUMBER_OPS(BASIC_NUMBER_CASES)
#undef BASIC_NUMBER_CASES
#undef BASIC_NUMBER_CASE
                }
            }
        } catch (BasicError& e) {
            // The failing instruction: the running one in the innermost
            // frame (every step advances ip before it can fail), the call
            // in each caller.
            const Instr* pc = ip;
            for (;;) {
                const int epc = static_cast<int>(pc - 1 - m_run.code);
                const StmtRange& r = RunFrame()->cp->stmts[RunFrame()->cp->stmtOf[epc]];
                if (e.line == 0) {
                    e.line = r.line;
                    e.col = r.col;
                }
                DropRange(RunFrame()->stack, sp);
                sp = RunFrame()->stack;
                ReleaseLocks(RunFrame()->locksBase);
                if (!RunFrame()->inHandler && RunFrame()->mode != kNoHandler) {
                    m_err.number = e.number;
                    m_err.description = plat::FromUtf8(e.description);
                    m_err.line = e.line;
                    if (RunFrame()->mode == kResumeNext) {
                        ip = m_run.code + r.end;
                    } else {
                        RunFrame()->inHandler = true;
                        RunFrame()->errPc = epc;
                        ip = m_run.code + RunFrame()->handler;
                    }
                    break;
                }
                if (!RunFrame()->caller) throw;
                Frame* done = RunFrame();
                pc = done->retIp;
                sp = done->retArgs + pc[-1].b;
                BASIC_ENTER(done->caller);
                Pop(done, done->own, done->stack);
            }
        } catch (...) {
            // Not the script's to handle: the frames this loop pushed are
            // given back, the first is its starter's.
            while (RunFrame()->caller) {
                Frame* done = RunFrame();
                m_run.slots = done->caller->slots;
                Pop(done, done->own, done->own + done->cp->values);
            }
            throw;
        }
    }
#undef BASIC_ENTER
}

// The step of a For loop: the counter moves by the step; true while it is
// within the limit.
BASIC_HOT inline bool Interpreter::ForStep(Frame& f, const Instr& in) {
    Slot* const slots = f.slots;
    Value* c = in.a >= 0 ? slots[in.a].v : &m_globals[static_cast<size_t>(-1 - in.a)];
    const VARIANT& lim = slots[in.b].v->raw();
    const VARIANT& st = slots[in.b + 1].v->raw();
    VARIANT& x = c->raw();
    // A Long counter, a whole-number limit and step: one test of the three
    // types.
    if (((x.vt ^ VT_I4) | (((st.vt ^ VT_I2) | (lim.vt ^ VT_I2)) & ~1)) == 0) [[likely]] {
        const int32_t s = static_cast<int32_t>(WholeOf(st)), l = static_cast<int32_t>(WholeOf(lim));
        int32_t r;
        if (!__builtin_add_overflow(x.lVal, s, &r)) [[likely]] {
            PutData(x, static_cast<uint32_t>(r));
            return s >= 0 ? r <= l : r >= l;
        }
        return ForNextSlow(f, in);
    }
    if (x.vt == VT_R8 && NumKind(st.vt) && NumKind(lim.vt)) {
        double s = st.vt == VT_R8 ? st.dblVal : st.vt == VT_I4 ? st.lVal : st.iVal;
        double l = lim.vt == VT_R8 ? lim.dblVal : lim.vt == VT_I4 ? lim.lVal : lim.iVal;
        double r = x.dblVal + s;
        if (!std::isfinite(r)) Raise(kErrOverflow);
        PutData(x, DoubleWord(r));
        return s >= 0 ? r <= l : r >= l;
    }
    return ForNextSlow(f, in);
}

void Interpreter::ForInit(Frame& f, const Instr& in, Value* sp, bool& run) {
    Value from = ValueOf(std::move(sp[0]));
    Value limit = ValueOf(std::move(sp[1]));
    Value step = ValueOf(std::move(sp[2]));
    DropRange(sp, sp + 3);
    if (!from.IsNumeric() && !from.IsEmpty()) from = from.To(VT_R8);
    if (!limit.IsNumeric() && !limit.IsEmpty()) limit = limit.To(VT_R8);
    if (!step.IsNumeric()) step = step.To(VT_R8);
    // An Integer limit compares as the same Long: the step of a Long counter
    // then tests two types alike.
    if (limit.vt() == VT_I2) limit = Value::Long(limit.raw().iVal);
    StoreVar(f, in.a, std::move(from), false);
    double v = Var(f, in.a, nullptr)->ToDouble(), l = limit.ToDouble(), s = step.ToDouble();
    *f.slots[in.b].v = std::move(limit);
    *f.slots[in.b + 1].v = std::move(step);
    run = !(s >= 0 ? v > l : v < l);
}

bool Interpreter::ForNextSlow(Frame& f, const Instr& in) {
    const Value& step = *f.slots[in.b + 1].v;
    Value* c = Var(f, in.a, nullptr);
    StoreVar(f, in.a, BinaryOp(BinOp::Add, *c, step), false);
    double v = Var(f, in.a, nullptr)->ToDouble(), l = f.slots[in.b].v->ToDouble(), s = step.ToDouble();
    return !(s >= 0 ? v > l : v < l);
}

// The collection of a For Each, from the top of the stack (which it pops):
// an array, or the enumerator of an object (DISPID_NEWENUM).
void Interpreter::ForEachStart(Frame& f, const Instr& in, Value* sp) {
    Value coll = std::move(sp[-1]);
    Drop(sp[-1]);
    Slot* slots = f.slots;
    if (coll.IsObject()) {
        IDispatch* d = coll.raw().pdispVal;
        if (!d) Raise(kErrObjectNotSet);
        DISPPARAMS dp{nullptr, nullptr, 0, 0};
        Value en;
        HRESULT hr = d->Invoke(DISPID_NEWENUM, IID_NULL, 0, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &dp, &en.raw(),
                               nullptr, nullptr);
        IUnknown* unk = SUCCEEDED(hr) && (en.vt() == VT_UNKNOWN || en.vt() == VT_DISPATCH) ? en.raw().punkVal : nullptr;
        void* ev = nullptr;
        if (!unk || FAILED(unk->QueryInterface(IID_IEnumVARIANT, &ev)) || !ev) Raise(kErrNoSuchMember);
        Value holder;
        holder.raw().vt = VT_UNKNOWN;
        holder.raw().punkVal = static_cast<IUnknown*>(ev);  // the reference QueryInterface gave
        *slots[in.a].v = std::move(holder);
    } else {
        if (!coll.IsArray()) Raise(kErrTypeMismatch);
        *slots[in.a].v = std::move(coll);
    }
    *slots[in.a + 1].v = Value::Long(0);
}

// The next item of a For Each: assigned to the loop variable; false at the end.
bool Interpreter::ForEachStep(Frame& f, const Instr& in) {
    Value& coll = *f.slots[in.a].v;
    if (coll.vt() == VT_UNKNOWN) {
        Value item;
        ULONG got = 0;
        HRESULT hr = EnumNext(coll.raw().punkVal, &item.raw(), &got);
        if (FAILED(hr)) Raise(ScodeToErr(hr));
        if (hr != S_OK || got != 1) {
            coll = Value();  // lets go of the enumerator
            return false;
        }
        bool isObject = item.IsObject();
        StoreVar(f, in.b, std::move(item), isObject);
        return true;
    }
    SAFEARRAY* sa = V_ARRAY(&coll.raw());
    LONG pos = f.slots[in.a + 1].v->raw().lVal;
    ULONG count = 1;
    UINT dims = sa ? SafeArrayGetDim(sa) : 0;
    for (UINT d = 1; d <= dims; ++d) {
        LONG lo = 0, hi = -1;
        SafeArrayGetLBound(sa, d, &lo);
        SafeArrayGetUBound(sa, d, &hi);
        count *= static_cast<ULONG>(hi - lo + 1 > 0 ? hi - lo + 1 : 0);
    }
    if (dims == 0 || static_cast<ULONG>(pos) >= count) return false;
    // Elements in memory order: the first dimension varies fastest.
    Value elem = LoadElem(static_cast<char*>(sa->pvData) + static_cast<size_t>(pos) * sa->cbElements, ElemType(coll));
    f.slots[in.a + 1].v->raw().lVal = pos + 1;
    StoreVar(f, in.b, std::move(elem), false);
    return true;
}

// The general ways of IndexVar and StoreIndexVar: any variable, any
// subscripts; the new stack top.
Value* Interpreter::IndexVar(const Instr& in, Value* sp) {
    if (in.d >= 0) PushCopy(sp++, *m_run.slots[in.d].v);
    Value* idx = sp - in.b;
    VARTYPE t;
    Value* v = Var(*RunFrame(), in.a, &t);
    Value r = v->IsArray() ? LoadElem(Element(*v, idx, in.b), ElemType(*v)) : Index(*v, idx, in.b);
    return PutResult(idx, sp, std::move(r));
}

Value* Interpreter::StoreIndexVar(const Instr& in, Value* sp) {
    if (in.d >= 0) {
        // The subscript under the value, where the general way finds it.
        CopyPlain(sp->raw(), sp[-1].raw());
        sp[-1].raw().vt = VT_EMPTY;
        sp[-1] = *m_run.slots[in.d].v;
        ++sp;
    }
    Value* idx = sp - 1 - in.b;
    VARTYPE t;
    Value* v = Var(*RunFrame(), in.a, &t);
    if (!v->IsArray()) Raise(v->IsObject() ? kErrNoSuchMember : kErrTypeMismatch);
    StoreElement(*v, Element(*v, idx, in.b), t, std::move(sp[-1]), in.c != 0);
    DropRange(idx, sp);
    return idx;
}

void* Interpreter::Element(Value& arr, Value* idx, int n) {
    SAFEARRAY* sa = V_ARRAY(&arr.raw());
    if (!sa || sa->cDims != n) Raise(kErrSubscript);
    size_t offset = 0, mult = 1;
    for (int d = 0; d < n; ++d) {
        const SAFEARRAYBOUND& b = sa->rgsabound[sa->cDims - 1 - d];
        const VARIANT& x = idx[d].raw();
        LONG i;
        if (x.vt == VT_I4)
            i = x.lVal;
        else if (x.vt == VT_I2)
            i = x.iVal;
        else if (idx[d].IsNull())
            Raise(kErrInvalidNull);
        else
            i = idx[d].ToLong();
        int64_t k = static_cast<int64_t>(i) - b.lLbound;
        if (k < 0 || k >= static_cast<int64_t>(b.cElements)) Raise(kErrSubscript);
        offset += static_cast<size_t>(k) * mult;
        mult *= b.cElements;
    }
    return static_cast<char*>(sa->pvData) + offset * sa->cbElements;
}

Value Interpreter::Index(const Value& base, Value* idx, int n) {
    if (base.IsArray()) return LoadElem(Element(const_cast<Value&>(base), idx, n), ElemType(base));
    if (base.IsObject()) {
        IDispatch* d = base.raw().pdispVal;
        if (!d) Raise(kErrObjectNotSet);
        std::vector<VARIANT> rev(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) rev[static_cast<size_t>(n - 1 - i)] = idx[i].raw();
        DISPPARAMS dp{rev.empty() ? nullptr : rev.data(), nullptr, static_cast<UINT>(rev.size()), 0};
        Value res;
        HRESULT hr =
            d->Invoke(0, IID_NULL, 0, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &dp, &res.raw(), nullptr, nullptr);
        if (FAILED(hr)) Raise(ScodeToErr(hr));
        return res;
    }
    Raise(kErrTypeMismatch);
}

void Interpreter::RefMember(Value& top, const MemberSite& site) {
    if (!top.IsObject()) Raise(kErrNotObject);
    VARTYPE t = VT_EMPTY;
    Lock lock;
    if (Value* m = RecordMember(top, site.upper, &t)) {
        // The lock keeps the reference the value held.
        lock.rec = top.raw().pdispVal;
        top.raw().vt = VT_EMPTY;
        top = MakeRef(m, t);
    } else {
        top = InvokeMember(top.raw().pdispVal, site, nullptr, 0, nullptr, false);
    }
    m_locks.push_back(std::move(lock));
    m_lockCount = m_locks.size();
}

void Interpreter::Store(Value* target, VARTYPE type, Value v, bool isSet) {
    if (target->IsArray() && V_ARRAY(&target->raw()) && V_ARRAY(&target->raw())->cLocks) Raise(10);
    if (isSet) {
        if (!v.IsObject() && !(v.IsEmpty())) Raise(kErrNotObject);
        if (v.IsEmpty()) v = Value::Object(nullptr);
        *target = std::move(v);
        return;
    }
    if (IsRecord(v)) {
        // Let of a record copies it.
        *target = CloneRecord(v);
        return;
    }
    if (v.IsObject() && type != VT_DISPATCH) {
        // Let of an object assigns its default value.
        IDispatch* d = v.raw().pdispVal;
        if (!d) Raise(kErrObjectNotSet);
        DISPPARAMS dp{nullptr, nullptr, 0, 0};
        Value res;
        HRESULT hr = d->Invoke(0, IID_NULL, 0, DISPATCH_PROPERTYGET, &dp, &res.raw(), nullptr, nullptr);
        if (FAILED(hr)) Raise(kErrNoSuchMember);
        v = std::move(res);
    } else if (type == VT_DISPATCH) {
        Raise(kErrObjectNotSet);
    }
    if (type == VT_EMPTY || v.vt() == type)
        *target = std::move(v);
    else
        *target = Coerce(v, type);
}

void Interpreter::StoreVar(Frame& f, int var, Value v, bool isSet) {
    VARTYPE t;
    Value* target = Var(f, var, &t);
    bool arrayVar = var >= 0 ? f.cp->slotArray[static_cast<size_t>(var)]
                             : m_prog.globalDecls[static_cast<size_t>(-1 - var)] &&
                                   m_prog.globalDecls[static_cast<size_t>(-1 - var)]->isArray;
    if (arrayVar && target->IsArray()) {
        // A dynamic array takes an array of its own element type; a fixed
        // one takes none.
        SAFEARRAY* sa = V_ARRAY(&target->raw());
        if (isSet || !v.IsArray() || ElemType(v) != ElemType(*target) || (sa && (sa->fFeatures & FADF_FIXEDSIZE)))
            Raise(kErrTypeMismatch);
        if (sa && sa->cLocks) Raise(10);
        *target = std::move(v);
        return;
    }
    Store(target, t, std::move(v), isSet);
}

void Interpreter::ObjectPut(int object, Value& v, bool isSet) {
    // Obj = v on a named object: its default member's put.
    IDispatch* d = m_objects[object];
    if (isSet) Raise(kErrInvalidCall);
    if (!d) Raise(kErrObjectNotSet);
    DISPID putId = DISPID_PROPERTYPUT;
    VARIANT arg = v.raw();
    DISPPARAMS dp{&arg, &putId, 1, 1};
    EXCEPINFO ei{};
    HRESULT hr = d->Invoke(DISPID_VALUE, IID_NULL, 0, DISPATCH_PROPERTYPUT, &dp, nullptr, &ei, nullptr);
    CheckRaised();
    if (hr == DISP_E_EXCEPTION) RaiseException(ei);
    if (FAILED(hr)) Raise(ScodeToErr(hr));
}

Value Interpreter::MakeArray(VARTYPE elemType, int record, const std::vector<std::pair<LONG, LONG>>& bounds, bool fixed,
                             bool variantStorage) {
    // Bounds are kept last dimension first.
    std::vector<SAFEARRAYBOUND> b(bounds.size());
    uint64_t total = 1;
    for (size_t i = 0; i < bounds.size(); ++i) {
        auto [l, h] = bounds[i];
        if (h < l) Raise(kErrSubscript);
        uint64_t n = static_cast<uint64_t>(static_cast<int64_t>(h) - l + 1);
        total *= n;
        // A script may not take the process's memory with one declaration.
        if (n > kMaxArrayElements || total > kMaxArrayElements) Raise(kErrOutOfMemory);
        b[i] = {static_cast<ULONG>(n), l};
    }
    const VARTYPE storage = variantStorage ? static_cast<VARTYPE>(VT_VARIANT) : StorageOf(elemType, record);
    SAFEARRAY* sa = SafeArrayCreate(storage, static_cast<UINT>(b.size()), b.data());
    if (!sa) Raise(kErrOutOfMemory);
    if (fixed) sa->fFeatures |= FADF_FIXEDSIZE;
    Value r;
    r.raw().vt = VT_ARRAY | storage;
    r.raw().parray = sa;
    if (storage == VT_VARIANT && (elemType != VT_EMPTY || record >= 0)) {
        VARIANT* data = static_cast<VARIANT*>(sa->pvData);
        for (uint64_t i = 0; i < total; ++i) {
            Value init = Fresh(elemType, record);
            data[i] = init.raw();
            init.raw().vt = VT_EMPTY;
        }
    }
    return r;
}

Value Interpreter::Fresh(VARTYPE t, int record) {
    if (record < 0) return DefaultOf(t);
    // The compiler refuses types that hold themselves; the depth is a guard.
    if (m_recordDepth > 64) Raise(kErrOutOfStack);
    struct Depth {
        int& d;
        explicit Depth(int& d) : d(d) { ++d; }
        ~Depth() { --d; }
    } depth(m_recordDepth);
    const RecordLayout& layout = m_prog.layouts[static_cast<size_t>(record)];
    std::vector<Value> values;
    for (const auto& m : layout.members)
        values.push_back(m.isArray && !m.dynamic ? MakeArray(m.type, m.record, m.bounds, true, true)
                                                 : Fresh(m.type, m.record));
    return NewRecord(m_prog.recordTypes[static_cast<size_t>(record)], std::move(values));
}

namespace {

std::vector<std::pair<LONG, LONG>> BoundsOf(Value* b, int dims) {
    std::vector<std::pair<LONG, LONG>> r;
    for (int i = 0; i < dims; ++i) r.emplace_back(b[2 * i].ToLong(), b[2 * i + 1].ToLong());
    return r;
}

}  // namespace

VARTYPE Interpreter::StorageOf(VARTYPE elemType, int record) {
    if (record >= 0) return VT_VARIANT;
    switch (elemType) {
    case VT_I2:
    case VT_I4:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_BSTR:
    case VT_BOOL:
    case VT_UI1:
    case VT_DISPATCH: return elemType;
    default: return VT_VARIANT;
    }
}

void Interpreter::StoreElement(Value& arr, void* elem, VARTYPE declared, Value v, bool isSet) {
    const VARTYPE t = ElemType(arr);
    if (t == VT_VARIANT) {
        Store(static_cast<Value*>(elem), declared, std::move(v), isSet);
        return;
    }
    if (t == VT_DISPATCH) {
        if (!isSet) Raise(v.IsObject() ? kErrObjectNotSet : kErrNotObject);
        if (!v.IsObject() && !v.IsEmpty()) Raise(kErrNotObject);
        if (v.IsEmpty()) v = Value::Object(nullptr);
        StoreElem(elem, t, std::move(v));
        return;
    }
    if (isSet) Raise(kErrNotObject);
    if (v.vt() == VT_DISPATCH) v = ValueOf(std::move(v));
    StoreElem(elem, t, v.vt() == t ? std::move(v) : Coerce(v, t));
}

void Interpreter::Dim(Frame& f, const Instr& in, Value* bounds) {
    const VarDecl& d = *static_cast<const VarDecl*>(in.p);
    Value* target = Var(f, in.a, nullptr);
    if (d.isArray && d.dynamic) {
        // A dynamic array before its ReDim: an array without elements.
        Value none;
        none.raw().vt = VT_ARRAY | StorageOf(d.elemType, d.record);
        none.raw().parray = nullptr;
        *target = std::move(none);
        return;
    }
    *target = d.isArray ? MakeArray(d.elemType, d.record, BoundsOf(bounds, in.b), true) : Fresh(d.elemType, d.record);
}

void Interpreter::ReDim(Frame& f, const Instr& in, Value* bounds) {
    const VarDecl& d = *static_cast<const VarDecl*>(in.p);
    Value* slot = Var(f, in.a, nullptr);
    if (slot->IsArray() && V_ARRAY(&slot->raw()) && V_ARRAY(&slot->raw())->cLocks) Raise(10);
    if (slot->IsArray() && V_ARRAY(&slot->raw()) && (V_ARRAY(&slot->raw())->fFeatures & FADF_FIXEDSIZE)) Raise(10);
    Value fresh = MakeArray(d.elemType, d.record, BoundsOf(bounds, in.b), false);
    if (in.c && slot->IsArray() && V_ARRAY(&slot->raw())) {
        SAFEARRAY* old = V_ARRAY(&slot->raw());
        SAFEARRAY* nw = V_ARRAY(&fresh.raw());
        UINT dims = SafeArrayGetDim(old);
        if (dims != SafeArrayGetDim(nw)) Raise(kErrSubscript);
        // Only the last dimension may change, as with the language's arrays.
        for (UINT k = 1; k < dims; ++k) {
            LONG a, b, c, e;
            SafeArrayGetLBound(old, k, &a);
            SafeArrayGetUBound(old, k, &b);
            SafeArrayGetLBound(nw, k, &c);
            SafeArrayGetUBound(nw, k, &e);
            if (a != c || b != e) Raise(kErrSubscript);
        }
        LONG olo, ohi, nlo, nhi;
        SafeArrayGetLBound(old, dims, &olo);
        SafeArrayGetUBound(old, dims, &ohi);
        SafeArrayGetLBound(nw, dims, &nlo);
        SafeArrayGetUBound(nw, dims, &nhi);
        ULONG inner = 1;
        for (UINT k = 1; k < dims; ++k) {
            LONG a, b;
            SafeArrayGetLBound(old, k, &a);
            SafeArrayGetUBound(old, k, &b);
            inner *= static_cast<ULONG>(b - a + 1);
        }
        const VARTYPE ot = ElemType(*slot), nt = ElemType(fresh);
        char* od = static_cast<char*>(old->pvData);
        char* nd = static_cast<char*>(nw->pvData);
        for (LONG i = std::max(olo, nlo); i <= std::min(ohi, nhi); ++i)
            for (ULONG j = 0; j < inner; ++j) {
                Value e = LoadElem(od + (static_cast<size_t>(i - olo) * inner + j) * old->cbElements, ot);
                StoreElem(nd + (static_cast<size_t>(i - nlo) * inner + j) * nw->cbElements, nt,
                          nt == VT_VARIANT ? std::move(e) : Coerce(e, nt));
            }
    }
    *slot = std::move(fresh);
}

void Interpreter::Erase(Frame& f, int var) {
    VARTYPE t;
    Value* v = Var(f, var, &t);
    if (!v->IsArray()) Raise(kErrTypeMismatch);
    SAFEARRAY* sa = V_ARRAY(&v->raw());
    if (!sa) return;
    if (sa->cLocks) Raise(10);
    if (!(sa->fFeatures & FADF_FIXEDSIZE)) {
        // Erase frees a dynamic array: it has no elements until its next ReDim.
        Value none;
        none.raw().vt = v->vt();
        none.raw().parray = nullptr;
        *v = std::move(none);
        return;
    }
    const VARTYPE et = ElemType(*v);
    UINT dims = SafeArrayGetDim(sa);
    ULONG count = 1;
    for (UINT d = 1; d <= dims; ++d) {
        LONG lo = 0, hi = -1;
        SafeArrayGetLBound(sa, d, &lo);
        SafeArrayGetUBound(sa, d, &hi);
        count *= static_cast<ULONG>(hi - lo + 1);
    }
    char* data = static_cast<char*>(sa->pvData);
    for (ULONG i = 0; i < count; ++i)
        StoreElem(data + static_cast<size_t>(i) * sa->cbElements, et, et == VT_VARIANT ? DefaultOf(t) : DefaultOf(et));
}

Value Interpreter::CallBuiltin(int index, Value* args, int argc) {
    const Builtin& b = GetBuiltin(index);
    // The type tests look at the object itself; every other built-in takes
    // an object's default value.
    if (!b.takesObjects)
        for (int i = 0; i < argc; ++i)
            if (args[i].vt() == VT_DISPATCH) args[i] = ValueOf(std::move(args[i]));
    if (argc < b.minArgs || argc > b.maxArgs) Raise(kErrWrongArgCount);
    if (b.fn) return b.fn(Args{args, static_cast<size_t>(argc), m_prog.ast->compareText, m_prog.ast->optionBase});
    std::u16string name(b.name);
    if (name == u"DOEVENTS") {
        if (m_host) m_host->DoEvents();
        // The host may have asked the code to stop while it pumped.
        if (m_stop->load(std::memory_order_relaxed)) throw RunStopped{false};
        return Value::Int(0);
    }
    if (name == u"EVAL") return EvalText(args[0]);
    if (name == u"MSGBOX") {
        for (int i = 0; i < argc; ++i)
            if (args[i].IsMissing()) args[i] = Value();
        std::u16string prompt = args[0].IsNull() ? std::u16string() : args[0].ToString();
        LONG buttons = argc > 1 && !args[1].IsEmpty() ? args[1].ToLong() : 0;
        std::u16string title = argc > 2 && !args[2].IsEmpty() ? args[2].ToString() : std::u16string();
        LONG r = m_host ? m_host->MsgBox(prompt, buttons, title) : 1;
        if (m_stop->load(std::memory_order_relaxed)) throw RunStopped{false};
        return Value::Int(static_cast<SHORT>(r));
    }
    Raise(kErrInvalidCall);
}

Value Interpreter::ErrCall(int member, Value* args, int argc) {
    switch (member) {
    case kErrNumber: return Value::Long(m_err.number);
    case kErrDescription: return Value::Str(m_err.description);
    case kErrSource: return Value::Str(m_err.source);
    case kErrClear: m_err = ErrState(); return Value();
    case kErrRaise: {
        if (argc == 0 || args[0].IsMissing()) Raise(kErrArgNotOptional);
        // Any number but 0: the language's own, the user's (513 ...) and
        // an object's (vbObjectError + n, negative).
        LONG n = ValueOf(args[0]).ToLong();
        if (n == 0) Raise(kErrInvalidCall);
        std::string desc = argc > 2 && !args[2].IsMissing() ? plat::ToUtf8(args[2].ToString()) : ErrorText(n);
        if (argc > 1 && !args[1].IsMissing()) m_err.source = args[1].ToString();
        throw BasicError(n, desc);
    }
    case -2: Raise(kErrWrongArgCount);
    default: Raise(kErrNoSuchMember);
    }
}

void Interpreter::ErrPut(int member, const Value& v) {
    switch (member) {
    case kErrNumber: m_err.number = v.ToLong(); return;
    case kErrDescription: m_err.description = v.ToString(); return;
    case kErrSource: m_err.source = v.ToString(); return;
    default: Raise(kErrNoSuchMember);
    }
}

Value Interpreter::InvokeMember(IDispatch* d, const MemberSite& site, Value* args, int argc, Value* putValue,
                                bool isSet) {
    if (!d) Raise(kErrObjectNotSet);
    LPOLESTR member = site.name.raw().bstrVal;
    const size_t named = site.named;
    // Names of the member and of its named arguments, resolved in one call.
    DISPID id = DISPID_UNKNOWN;
    std::vector<DISPID> ids;
    HRESULT hr;
    if (named == 0) {
        hr = d->GetIDsOfNames(IID_NULL, &member, 1, 0, &id);
    } else {
        std::vector<LPOLESTR> names{member};
        for (auto& n : site.argNames)
            if (!n.empty()) names.push_back(const_cast<LPOLESTR>(n.c_str()));
        ids.resize(names.size());
        hr = d->GetIDsOfNames(IID_NULL, names.data(), static_cast<UINT>(names.size()), 0, ids.data());
        id = ids[0];
    }
    if (FAILED(hr)) {
        if (named) Raise(kErrInvalidCall);
        Raise(kErrNoSuchMember);
    }
    // rgvarg holds the named arguments first, in the order of their ids,
    // then the positional ones right to left; a put's value is the named
    // argument DISPID_PROPERTYPUT.
    const size_t n = static_cast<size_t>(argc);
    const size_t positional = n - named;
    const size_t count = n + (putValue ? 1 : 0);
    VARIANT small[8];
    std::vector<VARIANT> big;
    VARIANT* rev = small;
    if (count > std::size(small)) {
        big.resize(count);
        rev = big.data();
    }
    DISPID namedSmall[8];
    std::vector<DISPID> namedBig;
    DISPID* namedIds = namedSmall;
    size_t namedCount = named + (putValue ? 1 : 0);
    if (namedCount > std::size(namedSmall)) {
        namedBig.resize(namedCount);
        namedIds = namedBig.data();
    }
    size_t at = 0, nat = 0;
    if (putValue) {
        rev[at++] = putValue->raw();
        namedIds[nat++] = DISPID_PROPERTYPUT;
    }
    for (size_t i = 0; i < named; ++i) {
        rev[at++] = args[positional + i].raw();
        namedIds[nat++] = ids[1 + i];
    }
    for (size_t i = positional; i-- > 0;) rev[at++] = args[i].raw();
    DISPPARAMS dp{count ? rev : nullptr, namedCount ? namedIds : nullptr, static_cast<UINT>(count),
                  static_cast<UINT>(namedCount)};
    WORD flags =
        putValue ? (isSet ? DISPATCH_PROPERTYPUTREF : DISPATCH_PROPERTYPUT) : (DISPATCH_METHOD | DISPATCH_PROPERTYGET);
    Value res;
    EXCEPINFO ei{};
    UINT argErr = 0;
    hr = d->Invoke(id, IID_NULL, 0, flags, &dp, putValue ? nullptr : &res.raw(), &ei, &argErr);
    CheckRaised();
    if (hr == DISP_E_EXCEPTION) RaiseException(ei);
    if (FAILED(hr)) Raise(ScodeToErr(hr));
    return res;
}

// The operators' general path: an object used as a value stands for its
// default value, and Option Compare Text compares two strings without case.
Value Interpreter::Binary(BinOp op, Value& a, Value& b, bool text) {
    if (op != BinOp::Is) {
        if (a.vt() == VT_DISPATCH) a = ValueOf(std::move(a));
        if (b.vt() == VT_DISPATCH) b = ValueOf(std::move(b));
    }
    if (text && a.IsString() && b.IsString()) {
        auto fold = [](std::u16string s) {
            for (auto& c : s) c = plat::ToUpper(c);
            return Value::Str(s);
        };
        return BinaryOp(op, fold(a.ToString()), fold(b.ToString()));
    }
    return BinaryOp(op, a, b);
}

// x = x & text, appending to x's string in place.
void Interpreter::Append(Frame& f, int var, Value& text) {
    VARTYPE t;
    Value* x = Var(f, var, &t);
    if (text.vt() == VT_DISPATCH) text = ValueOf(std::move(text));
    if (x->IsString() && (t == VT_EMPTY || t == VT_BSTR) && !text.IsNull() && !text.IsObject() && !text.IsArray()) {
        Value s = text.IsString() ? std::move(text) : text.IsEmpty() ? Value::Str(u"") : text.To(VT_BSTR);
        auto add = BstrView(s.raw().bstrVal);
        UINT old = SysStringLen(x->raw().bstrVal);
        if (old + add.size() > kMaxStringLength) Raise(kErrOutOfMemory);
        if (add.empty()) return;
        BSTR r = SysAllocStringLen(nullptr, static_cast<UINT>(old + add.size()));
        if (!r) Raise(kErrOutOfMemory);
        std::copy(x->raw().bstrVal, x->raw().bstrVal + old, r);
        std::copy(add.begin(), add.end(), r + old);
        SysFreeString(x->raw().bstrVal);
        x->raw().bstrVal = r;
        return;
    }
    Value cur = *x;
    Store(x, t, Binary(BinOp::Concat, cur, text, false), false);
}

// Mid(var, start[, length]) = text: replaces characters of var in place,
// as many as the text, the length and var's remaining characters allow.
void Interpreter::MidAssign(Value* sp) {
    Value* target = RefTarget(sp[0]);
    VARTYPE t = sp[0].raw().wReserved1;
    Value start = ValueOf(std::move(sp[1]));
    Value len = ValueOf(std::move(sp[2]));
    Value text = ValueOf(std::move(sp[3]));
    if (target->IsNull() || text.IsNull()) Raise(kErrInvalidNull);
    std::u16string s = target->IsEmpty() ? std::u16string() : target->ToString();
    LONG st = start.ToLong();
    if (st < 1 || static_cast<size_t>(st) > s.size()) Raise(kErrInvalidCall);
    std::u16string r = text.ToString();
    size_t n = std::min(r.size(), s.size() - static_cast<size_t>(st - 1));
    if (!len.IsMissing()) {
        LONG l = len.ToLong();
        if (l < 0) Raise(kErrInvalidCall);
        n = std::min(n, static_cast<size_t>(l));
    }
    s.replace(static_cast<size_t>(st - 1), n, r.substr(0, n));
    Store(target, t, Value::Str(s), false);
}

// Eval: the text is compiled as an expression over the module's names and
// the host objects, then run. A syntax error in it is a run-time error of
// the statement that called Eval.
Value Interpreter::EvalText(const Value& text) {
    if (t_evalDepth >= kMaxEvalDepth) Raise(kErrOutOfStack);
    struct Depth {
        Depth() { ++t_evalDepth; }
        ~Depth() { --t_evalDepth; }
    } depth;
    std::u16string source = text.ToString();
    std::shared_ptr<const CompiledProc> code;
    if (auto hit = m_evalCache.find(source); hit != m_evalCache.end()) {
        code = hit->second;
    } else {
        try {
            code = CompileExpression(m_prog, source, m_objects);
        } catch (BasicError& err) {
            // The position inside the text means nothing to the caller's line.
            err.line = 0;
            err.col = 0;
            throw;
        }
        // Texts built at run time could grow it without end.
        if (m_evalCache.size() >= kMaxEvalCache) m_evalCache.clear();
        m_evalCache.emplace(std::move(source), code);
    }
    try {
        return Run(*code, nullptr, 0);
    } catch (BasicError& err) {
        err.line = 0;
        err.col = 0;
        throw;
    }
}

Value Interpreter::Evaluate(const std::u16string& text) {
    if (m_depth == 0) {
        m_stackBase = nullptr;
        RestartBudget();
    }
    CheckStack();
    return ValueOf(EvalText(Value::Str(text)));
}

void Interpreter::DebugPrint(const Stmt& s, Value* items) {
    std::u16string out;
    size_t item = 0;
    for (char16_t c : s.what) {
        if (c == u',') {
            out += u'\t';
            continue;
        }
        if (c == u';') continue;
        Value v = ValueOf(std::move(items[item++]));
        if (v.IsNull())
            out += u"Null";
        else if (v.IsObject() || v.IsArray())
            Raise(kErrTypeMismatch);
        else
            out = Concat(out, v.ToString());
    }
    if (m_host) m_host->DebugPrint(out);
}

// The value of an object where the code uses it as a value: its default
// member (DISPID_VALUE). Records and values other than objects stay as they
// are; an object whose default value is an object again is a type mismatch.
Value Interpreter::ValueOf(Value v) {
    if (v.vt() != VT_DISPATCH || IsRecord(v)) return v;
    IDispatch* d = v.raw().pdispVal;
    if (!d) Raise(kErrObjectNotSet);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    Value r;
    EXCEPINFO ei{};
    HRESULT hr = d->Invoke(DISPID_VALUE, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &r.raw(), &ei, nullptr);
    CheckRaised();
    if (hr == DISP_E_EXCEPTION) RaiseException(ei);
    if (FAILED(hr)) Raise(kErrNoSuchMember);
    if (r.IsObject()) Raise(kErrTypeMismatch);
    return r;
}

// An error the host raised into the code while its object was called ends
// that call as the code's error.
void Interpreter::CheckRaised() {
    // A stop asked for while the object ran (or by it) ends the run here
    // rather than up to kTickChunk ticks later.
    if (!m_initializing && m_stop->load(std::memory_order_relaxed)) throw RunStopped{false};
    LONG n = 0;
    std::u16string d;
    if (m_host && m_host->TakeRaisedError(n, d)) throw BasicError(n, d.empty() ? ErrorText(n) : plat::ToUtf8(d));
}

}  // namespace plat::basic
