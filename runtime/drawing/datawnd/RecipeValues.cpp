// A recipe's values between the list, the variables and the table. Numbers
// are read with the settings' decimal separator, never the C library's
// locale, which the process may have set otherwise.
#include "platform/platform.h"

#include "runtime/drawing/datawnd/RecipeValues.h"

#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/ValueFormat.h"
#include "runtime/rtdb/DBVarObj.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace recipevalue {

namespace {

bool IsInteger(int type) { return type >= VT_SIGNBYTE_VAR && type <= VT_DWORD_VAR; }

// The whole text read as a number, without the C library's locale.
bool ReadNumber(const CString& text, double& value) {
    std::string s;
    const char16_t decimal = GetGlobalData().m_chDecimalSep.load();
    for (char16_t c : text.Str()) {
        if (c == decimal) c = u'.';
        if (c > 0x7F) return false;
        s += static_cast<char>(c);
    }
    s = std::string(plat::Trim(s));
    if (s.empty()) return false;
    char* end = nullptr;
    value = std::strtod(s.c_str(), &end);
    return end && *end == 0 && end != s.c_str() && std::isfinite(value);
}

}  // namespace

bool IsText(const CDBVariableObj& v) {
    return v.Type == VT_STRING_VAR || v.Type == VT_ARRAY_VAR || v.Type == VT_STRUCT_VAR;
}

CString Shown(const CDBVariableObj& v, const CString& stored) {
    if (IsText(v)) return stored;
    if (v.DefaultFormat.IsEmpty()) {
        double value = 0;
        return ReadNumber(stored, value) ? NumberText(value, v.Type) : stored;
    }
    CString out;
    return ParseFloatString(stored, v.DefaultFormat, v.Type, out, FALSE) ? out : stored;
}

bool Number(const CDBVariableObj& v, const CString& text, double& value) {
    if (!ReadNumber(text, value)) return false;
    const DigitMask mask = ParseDigitMask(v.DefaultFormat);
    if (!v.DefaultFormat.IsEmpty() && mask.isDigitMask && mask.hasPoint && IsInteger(v.Type))
        value = std::trunc(value * std::pow(10.0, mask.decimals));
    return true;
}

CString NumberText(double value, int type) {
    if (IsInteger(type) || type == VT_BIT_VAR) return CString(plat::Format(u"%lld", static_cast<long long>(value)));
    // The shortest text that reads back as the same double.
    char buf[64];
    const auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
    return CString(std::u16string(buf, end));
}

bool Stored(const CDBVariableObj& v, const CString& shown, CString& stored) {
    if (IsText(v)) {
        stored = shown;
        return true;
    }
    double value = 0;
    if (!Number(v, shown, value)) return false;
    stored = NumberText(value, v.Type);
    return true;
}

// A value held to what the operator may type: a text within its length, a
// bit 0 or 1, a number within the variable's range. A text that is no
// number is the variable's to refuse.
bool OutsideLimits(const CDBVariableObj& v, const CString& text, CString& minimum, CString& maximum) {
    if (IsText(v)) {
        minimum = u"0";
        maximum = NumberText(v.EUMax, VT_DWORD_VAR);
        return text.GetLength() > static_cast<int>(v.EUMax);
    }
    double number = 0;
    if (!Number(v, text, number)) return false;
    if (v.Type == VT_BIT_VAR) {
        minimum = u"0";
        maximum = u"1";
        return number != 0 && number != 1;
    }
    minimum = Shown(v, NumberText(v.EUMin, v.Type));
    maximum = Shown(v, NumberText(v.EUMax, v.Type));
    return number < v.EUMin || number > v.EUMax;
}

}  // namespace recipevalue
