// Value: the owning VARIANT that the Basic engine computes with, and
// BasicError, a run-time or syntax error with its error number and position.
#pragma once

#include "platform/com/Variant.h"

#include <cstring>
#include <stdexcept>
#include <string>

namespace plat::basic {

// Error numbers of the language that the engine raises itself.
enum ErrNo : LONG {
    kErrReturnWithoutGosub = 3,
    kErrInvalidCall = 5,
    kErrOverflow = 6,
    kErrOutOfMemory = 7,
    kErrSubscript = 9,
    kErrDivByZero = 11,
    kErrTypeMismatch = 13,
    kErrOutOfStack = 28,
    kErrUserBreak = 18,
    kErrResumeWithoutError = 20,
    kErrObjectNotSet = 91,
    kErrInvalidNull = 94,
    kErrNotObject = 424,
    kErrNoSuchMember = 438,
    kErrArgNotOptional = 449,
    kErrWrongArgCount = 450,
    kErrSyntax = 1002,  // the engine's code for a compile error
    kErrUndefinedProc = 35,
    kErrCannotCreateObject = 429,
};

class BasicError : public std::runtime_error {
public:
    BasicError(LONG number, std::string description, int line = 0, int col = 0)
        : std::runtime_error(description), number(number), description(std::move(description)), line(line), col(col) {}
    LONG number;
    std::string description;
    int line;
    int col;
};

// The standard text of an error number ("Type mismatch").
std::string ErrorText(LONG number);

// Throws BasicError(number, ErrorText(number)) at no position; the
// interpreter adds the position of the statement that failed.
[[noreturn]] void Raise(LONG number);

// A VARIANT that owns what it holds; copies are deep (VariantCopy).
class Value {
public:
    Value() { VariantInit(&m_var); }
    Value(const Value& o) { CopyFrom(o.m_var); }
    Value(Value&& o) noexcept {
        Words(m_var, o.m_var);
        o.m_var.vt = VT_EMPTY;
    }
    explicit Value(const VARIANT& v) {
        VariantInit(&m_var);
        VariantCopyInd(&m_var, &v);
    }
    Value& operator=(const Value& o) {
        if (this != &o) {
            if (Plain(o.m_var.vt) && Plain(m_var.vt)) {
                Words(m_var, o.m_var);
                return *this;
            }
            VARIANT t;
            VariantInit(&t);
            VariantCopy(&t, &o.m_var);
            Clear();
            m_var = t;
        }
        return *this;
    }
    Value& operator=(Value&& o) noexcept {
        if (this != &o) {
            Clear();
            Words(m_var, o.m_var);
            o.m_var.vt = VT_EMPTY;
        }
        return *this;
    }
    ~Value() { Clear(); }

    static Value Int(SHORT i) {
        Value r;
        r.m_var.vt = VT_I2;
        r.m_var.iVal = i;
        return r;
    }
    static Value Long(LONG i) {
        Value r;
        r.m_var.vt = VT_I4;
        r.m_var.lVal = i;
        return r;
    }
    static Value Dbl(double d) {
        Value r;
        r.m_var.vt = VT_R8;
        r.m_var.dblVal = d;
        return r;
    }
    static Value Bool(bool b) {
        Value r;
        r.m_var.vt = VT_BOOL;
        r.m_var.boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
        return r;
    }
    static Value Str(std::u16string_view s);
    static Value Null() {
        Value r;
        r.m_var.vt = VT_NULL;
        return r;
    }
    static Value Date(double d) {
        Value r;
        r.m_var.vt = VT_DATE;
        r.m_var.date = d;
        return r;
    }
    // VT_ERROR/DISP_E_PARAMNOTFOUND: an omitted Optional argument.
    static Value Missing();
    // Takes over the reference of p (null gives Nothing).
    static Value Object(IDispatch* p);

    VARTYPE vt() const { return m_var.vt; }
    bool IsEmpty() const { return m_var.vt == VT_EMPTY; }
    bool IsNull() const { return m_var.vt == VT_NULL; }
    bool IsArray() const { return (m_var.vt & VT_ARRAY) != 0; }
    bool IsObject() const { return m_var.vt == VT_DISPATCH || m_var.vt == VT_UNKNOWN; }
    bool IsMissing() const { return m_var.vt == VT_ERROR && m_var.scode == DISP_E_PARAMNOTFOUND; }
    bool IsString() const { return m_var.vt == VT_BSTR; }
    bool IsNumeric() const;  // a number type, Boolean or Date

    VARIANT& raw() { return m_var; }
    const VARIANT& raw() const { return m_var; }

    // Conversions with the automation rules; a failure raises 13 or 6.
    Value To(VARTYPE vt) const;
    double ToDouble() const {
        switch (m_var.vt) {
        case VT_I2: return m_var.iVal;
        case VT_I4: return m_var.lVal;
        case VT_R8: return m_var.dblVal;
        default: return ToDoubleSlow();
        }
    }
    LONG ToLong() const {
        switch (m_var.vt) {
        case VT_I2: return m_var.iVal;
        case VT_I4: return m_var.lVal;
        default: return ToLongSlow();
        }
    }
    bool ToBool() const;
    std::u16string ToString() const;

    // Types that own nothing: copied bit for bit, cleared by forgetting.
    static bool Plain(VARTYPE t) {
        constexpr uint64_t kPlain = (1ull << VT_EMPTY) | (1ull << VT_NULL) | (1ull << VT_I2) | (1ull << VT_I4) |
                                    (1ull << VT_R4) | (1ull << VT_R8) | (1ull << VT_CY) | (1ull << VT_DATE) |
                                    (1ull << VT_ERROR) | (1ull << VT_BOOL) | (1ull << VT_UI1);
        return t < 64 && ((kPlain >> t) & 1);
    }
    // Lets go of what the value holds; it is Empty after.
    void Reset() { Clear(); }

private:
    double ToDoubleSlow() const;
    LONG ToLongSlow() const;
    // Copies a VARIANT as two 8-byte words: the interpreter writes values
    // that way, and a 16-byte load of them would not be forwarded from
    // those stores.
    static void Words(VARIANT& d, const VARIANT& s) {
        static_assert(sizeof(VARIANT) == 16);
        uint64_t w[2];
        std::memcpy(w, &s, 8);
        std::memcpy(w + 1, reinterpret_cast<const char*>(&s) + 8, 8);
        std::memcpy(&d, w, 8);
        std::memcpy(reinterpret_cast<char*>(&d) + 8, w + 1, 8);
    }
    void CopyFrom(const VARIANT& o) {
        if (Plain(o.vt)) {
            Words(m_var, o);
            return;
        }
        VariantInit(&m_var);
        VariantCopy(&m_var, &o);
    }
    // Inlined even where the caller is too large for the compiler's own
    // choice (the interpreter's dispatch loop): the test is two instructions.
#if defined(__OPTIMIZE__)
    [[gnu::always_inline]]
#endif
    void
    Clear() {
        if (Plain(m_var.vt))
            m_var.vt = VT_EMPTY;
        else
            VariantClear(&m_var);
    }

    VARIANT m_var;
};

}  // namespace plat::basic
