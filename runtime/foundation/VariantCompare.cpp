// VARIANT ordering with strings read as numbers, and byte-wise equality.
#include "platform/platform.h"

#include "runtime/foundation/VariantCompare.h"

#include <cstring>

namespace {

bool IsNumberType(VARTYPE vt) {
    switch (vt) {
    case VT_I2:
    case VT_I4:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_BOOL:
    case VT_DECIMAL:
    case VT_I1:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_I8:
    case VT_UI8:
    case VT_INT:
    case VT_UINT: return true;
    default: return false;
    }
}

// Owns a VARIANT for the length of one comparison step.
struct Temp {
    VARIANT v;
    Temp() { VariantInit(&v); }
    ~Temp() { VariantClear(&v); }
    Temp(const Temp&) = delete;
    Temp& operator=(const Temp&) = delete;
};

HRESULT PlatformCompare(const VARIANT* left, const VARIANT* right, LCID lcid, ULONG flags) {
    // VarCmp takes non-const pointers but reads only; shallow copies carry
    // the type codes without the reserved bit.
    VARIANT l = *left, r = *right;
    l.vt = static_cast<VARTYPE>(l.vt & ~VT_RESERVED);
    r.vt = static_cast<VARTYPE>(r.vt & ~VT_RESERVED);
    return VarCmp(&l, &r, lcid, flags);
}

HRESULT Flip(HRESULT r) {
    if (r == VARCMP_LT) return VARCMP_GT;
    if (r == VARCMP_GT) return VARCMP_LT;
    return r;
}

// The number's view of a string: the string read as the number's type, else
// as a double (overflowing the type), else both compared as text. The result
// is for (num, str); the caller flips it when the string was on the left.
HRESULT CompareNumberWithString(const VARIANT* num, const VARIANT* str, LCID lcid, ULONG flags) {
    VARTYPE vt = static_cast<VARTYPE>(num->vt & ~VT_RESERVED);
    Temp conv;
    if (SUCCEEDED(VariantChangeTypeEx(&conv.v, str, lcid, 0, vt))) return PlatformCompare(num, &conv.v, lcid, flags);
    DOUBLE d = 0;
    if (SUCCEEDED(VarR8FromStr(str->bstrVal ? str->bstrVal : u"", lcid, 0, &d))) {
        if (vt == VT_DATE && d > -657435.0 && d < 2958466.0) {
            if (num->date < d) return VARCMP_LT;
            return num->date > d ? VARCMP_GT : VARCMP_EQ;
        }
        return d >= 0 ? VARCMP_LT : VARCMP_GT;
    }
    Temp text;
    HRESULT hr = VariantChangeTypeEx(&text.v, num, lcid, 0, VT_BSTR);
    if (FAILED(hr)) return hr;
    return PlatformCompare(&text.v, str, lcid, flags);
}

// An object stands for its default value; one that gives another object
// cannot be compared.
HRESULT DefaultValue(const VARIANT* v, VARIANT* out) {
    IDispatch* disp = v->pdispVal;
    if (!disp) return DISP_E_TYPEMISMATCH;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    HRESULT hr =
        disp->Invoke(DISPID_VALUE, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, out, nullptr, nullptr);
    if (FAILED(hr)) return hr;
    VARTYPE vt = static_cast<VARTYPE>(out->vt & ~VT_RESERVED);
    if (vt == VT_DISPATCH || vt == VT_UNKNOWN) return DISP_E_TYPEMISMATCH;
    return S_OK;
}

HRESULT Refuse(VARTYPE vt) {
    if ((vt & VT_ARRAY) || (vt & VT_TYPEMASK) == VT_RECORD) return DISP_E_TYPEMISMATCH;
    return DISP_E_BADVARTYPE;
}

}  // namespace

HRESULT CompareVariants(const VARIANT* left, const VARIANT* right, LCID lcid, ULONG flags) {
    if (!left || !right) return E_INVALIDARG;
    VARTYPE lt = static_cast<VARTYPE>(left->vt & ~VT_RESERVED);
    VARTYPE rt = static_cast<VARTYPE>(right->vt & ~VT_RESERVED);
    if (lt > VT_UINT) return Refuse(lt);
    if (rt > VT_UI1 && rt != VT_I8) return Refuse(rt);
    if (lt == VT_NULL || rt == VT_NULL) return VARCMP_NULL;
    if (lcid == 1) lcid = LOCALE_USER_DEFAULT;

    if (lt == VT_DISPATCH || rt == VT_DISPATCH) {
        Temp l, r;
        const VARIANT* pl = left;
        const VARIANT* pr = right;
        if (lt == VT_DISPATCH) {
            HRESULT hr = DefaultValue(left, &l.v);
            if (FAILED(hr)) return hr;
            pl = &l.v;
        }
        if (rt == VT_DISPATCH) {
            HRESULT hr = DefaultValue(right, &r.v);
            if (FAILED(hr)) return hr;
            pr = &r.v;
        }
        return CompareVariants(pl, pr, lcid, flags);
    }
    if (lt == VT_BSTR && IsNumberType(rt)) return Flip(CompareNumberWithString(right, left, lcid, flags));
    if (rt == VT_BSTR && IsNumberType(lt)) return CompareNumberWithString(left, right, lcid, flags);
    return PlatformCompare(left, right, lcid, flags);
}

bool AreVariantsEqualValues(const VARIANT* left, const VARIANT* right) {
    return left->vt == right->vt && CompareVariants(left, right, LOCALE_USER_DEFAULT, 0) == VARCMP_EQ;
}

namespace {

bool AreArraysEqual(SAFEARRAY* a, SAFEARRAY* b) {
    if (!a || !b) return a == b;
    UINT dims = SafeArrayGetDim(a);
    if (dims != SafeArrayGetDim(b)) return false;
    if (dims == 0) return true;
    UINT elem = SafeArrayGetElemsize(a);
    if (elem != SafeArrayGetElemsize(b)) return false;
    size_t count = 1;
    for (UINT d = 1; d <= dims; ++d) {
        LONG la = 0, ua = 0, lb = 0, ub = 0;
        if (FAILED(SafeArrayGetLBound(a, d, &la)) || FAILED(SafeArrayGetUBound(a, d, &ua)) ||
            FAILED(SafeArrayGetLBound(b, d, &lb)) || FAILED(SafeArrayGetUBound(b, d, &ub)))
            return false;
        if (static_cast<long long>(ua) - la != static_cast<long long>(ub) - lb) return false;
        count *= static_cast<size_t>(static_cast<long long>(ua) - la + 1);
    }
    if (count == 0 || elem == 0) return true;
    if (!a->pvData || !b->pvData) return a->pvData == b->pvData;
    return std::memcmp(a->pvData, b->pvData, count * elem) == 0;
}

}  // namespace

bool IsVariantEqual(const VARIANT& a, const VARIANT& b) {
    if (&a == &b) return true;
    if (a.vt != b.vt) return false;
    switch (a.vt) {
    case VT_EMPTY:
    case VT_NULL: return true;
    case VT_I2:
    case VT_BOOL: return a.iVal == b.iVal;
    case VT_I4:
    case VT_UI4:
    case VT_ERROR: return a.lVal == b.lVal;
    case VT_DISPATCH:
    case VT_UNKNOWN: return a.punkVal == b.punkVal;
    case VT_R4: return a.fltVal == b.fltVal;
    case VT_R8:
    case VT_DATE: return a.dblVal == b.dblVal;
    case VT_CY: return a.cyVal.int64 == b.cyVal.int64;
    case VT_BSTR: {
        UINT la = SysStringByteLen(a.bstrVal), lb = SysStringByteLen(b.bstrVal);
        return la == lb && (la == 0 || std::memcmp(a.bstrVal, b.bstrVal, la) == 0);
    }
    case VT_I1:
    case VT_UI1: return a.bVal == b.bVal;
    case VT_UI2: return a.uiVal == b.uiVal;
    default: break;
    }
    if ((a.vt & VT_ARRAY) && !(a.vt & VT_BYREF)) return AreArraysEqual(a.parray, b.parray);
    return false;
}
