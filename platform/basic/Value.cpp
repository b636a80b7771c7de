// The owning VARIANT of the Basic engine, its conversions and the texts of
// the error numbers.
#include "platform/platform.h"

#include "platform/basic/Value.h"
#include "platform/com/Bstr.h"

namespace plat::basic {

std::string ErrorText(LONG number) {
    switch (number) {
    case 3: return "Return without GoSub";
    case 5: return "Invalid procedure call or argument";
    case 6: return "Overflow";
    case 7: return "Out of memory";
    case 9: return "Subscript out of range";
    case 10: return "This array is fixed or temporarily locked";
    case 11: return "Division by zero";
    case 13: return "Type mismatch";
    case 18: return "User interrupt occurred";
    case 20: return "Resume without error";
    case 28: return "Out of stack space";
    case 35: return "Sub or Function not defined";
    case 91: return "Object variable or With block variable not set";
    case 94: return "Invalid use of Null";
    case 424: return "Object required";
    case 429: return "ActiveX component can't create object";
    case 438: return "Object doesn't support this property or method";
    case 449: return "Argument not optional";
    case 450: return "Wrong number of arguments or invalid property assignment";
    default: return "Application-defined or object-defined error";
    }
}

void Raise(LONG number) { throw BasicError(number, ErrorText(number)); }

Value Value::Str(std::u16string_view s) {
    Value r;
    r.m_var.vt = VT_BSTR;
    // AllocBstr copies the text, so the caller's buffer may go away afterwards, and NULs inside it
    // are kept because the length is passed along.
    r.m_var.bstrVal = AllocBstr(s);
    return r;
}

Value Value::Missing() {
    Value r;
    r.m_var.vt = VT_ERROR;
    r.m_var.scode = DISP_E_PARAMNOTFOUND;
    return r;
}

Value Value::Object(IDispatch* p) {
    Value r;
    r.m_var.vt = VT_DISPATCH;
    // No AddRef here: the caller's reference moves into the Value, and clearing the Value releases
    // it. A caller that wants to go on using p needs a reference of its own.
    r.m_var.pdispVal = p;
    return r;
}

bool Value::IsNumeric() const { return plat::IsNumericType(m_var.vt); }

Value Value::To(VARTYPE vt) const {
    if (IsArray() || (vt != VT_DISPATCH && IsObject())) Raise(kErrTypeMismatch);
    Value r;
    // Booleans convert to and from "True"/"False" as the language writes them.
    HRESULT hr = VariantChangeType(&r.m_var, &m_var, VARIANT_ALPHABOOL, vt);
    // DISP_E_OVERFLOW is a failure code as well, so it has to be picked out before the general
    // test turns it into 13. Converting 70000 to VT_I2 ends here with 6.
    if (hr == DISP_E_OVERFLOW) Raise(kErrOverflow);
    // Null has no test of its own in this method, so its failed conversion comes out as 13; Coerce
    // raises 94 for it beforehand.
    if (FAILED(hr)) Raise(kErrTypeMismatch);
    return r;
}

// The common types read directly; the rest (and the rounding of a
// fraction to Long) go through the automation conversion.
double Value::ToDoubleSlow() const {
    switch (m_var.vt) {
    case VT_I2: return m_var.iVal;
    case VT_I4: return m_var.lVal;
    case VT_R8: return m_var.dblVal;
    case VT_R4: return m_var.fltVal;
    case VT_BOOL: return m_var.boolVal ? -1.0 : 0.0;
    case VT_UI1: return m_var.bVal;
    default: return To(VT_R8).m_var.dblVal;
    }
}

LONG Value::ToLongSlow() const {
    switch (m_var.vt) {
    case VT_I2: return m_var.iVal;
    case VT_I4: return m_var.lVal;
    case VT_BOOL: return m_var.boolVal ? -1 : 0;
    case VT_UI1: return m_var.bVal;
    // A Double of 2.5 takes this way and becomes 2, since halves round to the even neighbour; 3E9
    // is outside Long and raises 6.
    default: return To(VT_I4).m_var.lVal;
    }
}

bool Value::ToBool() const {
    switch (m_var.vt) {
    case VT_BOOL: return m_var.boolVal != VARIANT_FALSE;
    case VT_I2: return m_var.iVal != 0;
    case VT_I4: return m_var.lVal != 0;
    // Compared without rounding to a whole number first, so 0.4 is True.
    case VT_R8: return m_var.dblVal != 0;
    default: return To(VT_BOOL).m_var.boolVal != VARIANT_FALSE;
    }
}

std::u16string Value::ToString() const {
    if (m_var.vt == VT_BSTR) return std::u16string(BstrView(m_var.bstrVal));
    // s owns the converted BSTR, so the text has to be copied out before s goes out of scope; a
    // view handed to the caller would dangle.
    Value s = To(VT_BSTR);
    return std::u16string(BstrView(s.m_var.bstrVal));
}

}  // namespace plat::basic
