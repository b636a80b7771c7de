// The built-in functions and the operators of the Basic engine over Value.
#pragma once

#include "platform/basic/Value.h"

#include <string>
#include <vector>

namespace plat::basic {

using BuiltinFn = Value (*)(std::vector<Value>& args);

struct Builtin {
    const char16_t* name;   // upper case
    int minArgs;
    int maxArgs;
    BuiltinFn fn;           // null for the Err object, which the interpreter serves
    bool takesObjects = false;  // gets objects as they are, not their default values
};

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

// The operators with the Variant rules of the language; op is the upper-case
// operator text ("+", "MOD", "LIKE" ...). Raise 13, 6 or 11 on bad operands.
Value BinaryOp(const std::u16string& op, const Value& a, const Value& b);
Value UnaryOp(const std::u16string& op, const Value& a);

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
