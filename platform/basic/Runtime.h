// The built-in functions and the operators of the Basic engine over Value.
#pragma once

#include "platform/basic/Value.h"

#include <string>
#include <vector>

namespace plat::basic {

// The arguments of a built-in: values on the interpreter's operand stack.
struct Args {
    Value* p;
    size_t n;
    bool textCompare = false;  // the module's Option Compare Text
    int optionBase = 0;  // the module's Option Base
    Value& operator[](size_t i) const { return p[i]; }
    size_t size() const { return n; }
    bool empty() const { return n == 0; }
};

using BuiltinFn = Value (*)(Args args);

struct Builtin {
    const char16_t* name;  // upper case
    int minArgs;
    int maxArgs;
    BuiltinFn fn;  // null for the Err object, which the interpreter serves
    bool takesObjects = false;  // gets objects as they are, not their default values
    VARTYPE result = VT_EMPTY;  // the declared type of the result, VT_EMPTY for Variant
};

// The language's named constants (vbCrLf, vbTextCompare, vbYes ...) by
// upper-case name; false when there is none.
bool FindConstant(const std::u16string& upperName, Value& value);
// The host's constants (SetHostConstants) as Longs; false when there is none.
bool FindHostConstant(const std::u16string& upperName, Value& value);

// Index of a built-in by upper-case name, -1 when there is none.
int FindBuiltin(const std::u16string& upperName);
const Builtin& GetBuiltin(int index);
extern const int kBuiltinErr;
// The date, time and formatting built-ins (RuntimeDates.cpp).
extern const Builtin kDateBuiltins[];
extern const size_t kDateBuiltinCount;

// Format(value, mask): named formats ("Fixed", "Short Date" ...) and masks
// written by example (0 # . , % for numbers; d m y h n s AM/PM for dates).
std::u16string FormatValue(const Value& v, std::u16string_view mask);

// The binary operators, as the compiler codes them.
enum class BinOp : uint8_t {
    Add,
    Sub,
    Mul,
    Div,
    IntDiv,
    Mod,
    Pow,
    Concat,
    Eq,
    Ne,
    Lt,
    Gt,
    Le,
    Ge,
    Like,
    Is,
    And,
    Or,
    Xor,
    Eqv,
    Imp,
};
// The operator of an upper-case operator text ("+", "MOD", "LIKE" ...);
// false when there is none.
bool BinOpFromText(std::u16string_view text, BinOp& op);
inline bool IsComparison(BinOp op) { return op >= BinOp::Eq && op <= BinOp::Like; }

// The operators with the Variant rules of the language. Raise 13, 6 or 11 on
// bad operands.
Value BinaryOp(BinOp op, const Value& a, const Value& b);
Value Negate(const Value& a);
Value NotOp(const Value& a);
// Arithmetic of two operands of declared whole-number types: the result has
// the wider of their types (Byte, Integer, Long) and overflows with 6 where
// a Variant result would grow. Operands of other types take BinaryOp.
Value TypedArith(BinOp op, const Value& a, const Value& b, VARTYPE result);
Value TypedNegate(const Value& a, VARTYPE result);

// Like with the wildcards ? * # [list] [!list], case-sensitive.
bool LikeMatch(std::u16string_view text, std::u16string_view pattern);

// Longest string the engine builds (in UTF-16 units); a longer result
// raises "Out of memory" (7), so that a script cannot exhaust the process.
constexpr size_t kMaxStringLength = 64 * 1024 * 1024;
std::u16string Concat(const std::u16string& a, const std::u16string& b);

// Value coerced to a declared type (VT_EMPTY: unchanged).
Value Coerce(const Value& v, VARTYPE type);
// The initial value of a variable of a declared type.
Value DefaultOf(VARTYPE type);

}  // namespace plat::basic
