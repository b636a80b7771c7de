// VarCmp: the comparison of the language's '<', '=' and '>' on VARIANTs.
#include "platform/platform.h"

#include "platform/com/Variant.h"
#include "platform/win32/Locale.h"

#include <algorithm>
#include <cmath>

namespace {

bool IsNumeric(VARTYPE vt) { return vt == VT_EMPTY || plat::IsNumericType(vt); }

template <class T>
HRESULT Order(T a, T b) {
    return a < b ? VARCMP_LT : (b < a ? VARCMP_GT : VARCMP_EQ);
}

// Compares two exact decimal texts "[-]int[.frac]".
HRESULT CompareDecimalText(const std::string& a, const std::string& b) {
    const bool na = !a.empty() && a[0] == '-', nb = !b.empty() && b[0] == '-';
    if (na != nb) return na ? VARCMP_LT : VARCMP_GT;
    auto split = [](std::string s, std::string& i, std::string& f) {
        if (!s.empty() && s[0] == '-') s.erase(0, 1);
        const size_t dot = s.find('.');
        i = s.substr(0, dot);
        f = dot == std::string::npos ? "" : s.substr(dot + 1);
        while (i.size() > 1 && i[0] == '0') i.erase(0, 1);
        while (!f.empty() && f.back() == '0') f.pop_back();
    };
    std::string ia, fa, ib, fb;
    split(a, ia, fa);
    split(b, ib, fb);
    int r = ia.size() != ib.size() ? (ia.size() < ib.size() ? -1 : 1) : ia.compare(ib);
    if (r == 0) r = fa.compare(fb);
    if (na) r = -r;
    return r < 0 ? VARCMP_LT : (r > 0 ? VARCMP_GT : VARCMP_EQ);
}

// Kinds in the order in which a comparison widens to them. A single meets a
// double in single precision: the double is narrowed, not the single widened
// (0.1f equals 0.1).
enum Kind { kInteger, kDouble, kSingle, kCurrency, kDecimal };

Kind KindOf(VARTYPE vt) {
    switch (vt) {
    case VT_R4: return kSingle;
    case VT_R8:
    case VT_DATE: return kDouble;
    case VT_CY: return kCurrency;
    case VT_DECIMAL: return kDecimal;
    default: return kInteger;
    }
}

// +1 / -1 / 0 by the sign of a number.
int SignOf(const VARIANT& v) {
    VARIANT d;
    VariantInit(&d);
    if (FAILED(VariantChangeTypeEx(&d, &v, 0x0409, 0, VT_R8))) return 0;
    return d.dblVal > 0 ? 1 : (d.dblVal < 0 ? -1 : 0);
}

// Converts one side to the comparison type. On overflow the side's sign
// decides the result alone: out is set to VARCMP_GT/LT.
bool Widen(const VARIANT& v, VARTYPE vt, VARIANT& out, bool isLeft, HRESULT& decided) {
    VariantInit(&out);
    const HRESULT hr = VariantChangeTypeEx(&out, &v, 0x0409, 0, vt);
    if (SUCCEEDED(hr)) return true;
    const int sign = SignOf(v);
    decided = (sign > 0) == isLeft ? VARCMP_GT : VARCMP_LT;
    return false;
}

HRESULT CompareNumbers(const VARIANT& l, const VARIANT& r) {
    const Kind kind = std::max(KindOf(l.vt), KindOf(r.vt));
    static const VARTYPE kTarget[] = {VT_DECIMAL, VT_R8, VT_R4, VT_CY, VT_DECIMAL};
    VARIANT a, b;
    HRESULT decided = VARCMP_EQ;
    if (!Widen(l, kTarget[kind], a, true, decided) || !Widen(r, kTarget[kind], b, false, decided)) return decided;
    switch (kind) {
    case kSingle: return std::isnan(a.fltVal) || std::isnan(b.fltVal) ? VARCMP_NULL : Order(a.fltVal, b.fltVal);
    case kDouble: return std::isnan(a.dblVal) || std::isnan(b.dblVal) ? VARCMP_NULL : Order(a.dblVal, b.dblVal);
    case kCurrency: return Order(a.cyVal.int64, b.cyVal.int64);
    default: return CompareDecimalText(plat::DecimalToText(a.decVal), plat::DecimalToText(b.decVal));
    }
}

// Types each side may have; arrays and records are mismatches, other
// types bad types. The right side takes fewer types than the left.
HRESULT CheckTypes(VARTYPE lt, VARTYPE rt) {
    auto reject = [](VARTYPE vt) {
        return (vt & VT_ARRAY) || (vt & VT_TYPEMASK) == VT_RECORD ? DISP_E_TYPEMISMATCH : DISP_E_BADVARTYPE;
    };
    const bool rightOk = rt <= VT_UI1 || rt == VT_I8;
    const bool leftOk = lt <= VT_UINT;
    if (!leftOk) return reject(lt);
    if (!rightOk) return reject(rt);
    return S_OK;
}

// An object stands for its default value.
HRESULT ResolveObject(VARIANT& v) {
    if (v.vt != VT_DISPATCH) return S_OK;
    if (!v.pdispVal) return DISP_E_TYPEMISMATCH;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT value;
    VariantInit(&value);
    HRESULT hr = v.pdispVal->Invoke(DISPID_VALUE, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &value,
                                    nullptr, nullptr);
    if (FAILED(hr) || value.vt == VT_DISPATCH || value.vt == VT_UNKNOWN) {
        VariantClear(&value);
        return DISP_E_TYPEMISMATCH;
    }
    VariantClear(&v);
    v = value;
    return S_OK;
}

}  // namespace

HRESULT VarCmp(LPVARIANT pvarLeft, LPVARIANT pvarRight, LCID lcid, ULONG dwFlags) {
    if (!pvarLeft || !pvarRight) return E_INVALIDARG;
    VARIANT left, right;
    VariantInit(&left);
    VariantInit(&right);
    struct Cleanup {
        VARIANT& a;
        VARIANT& b;
        ~Cleanup() {
            VariantClear(&a);
            VariantClear(&b);
        }
    } cleanup{left, right};
    HRESULT hr = VariantCopyInd(&left, pvarLeft);
    if (SUCCEEDED(hr)) hr = VariantCopyInd(&right, pvarRight);
    if (FAILED(hr)) return hr;
    left.vt &= static_cast<VARTYPE>(~VT_RESERVED);
    right.vt &= static_cast<VARTYPE>(~VT_RESERVED);
    hr = CheckTypes(left.vt, right.vt);
    if (FAILED(hr)) return hr;
    if (left.vt == VT_NULL || right.vt == VT_NULL) return VARCMP_NULL;
    if (FAILED(hr = ResolveObject(left)) || FAILED(hr = ResolveObject(right))) return hr;
    if (left.vt == VT_NULL || right.vt == VT_NULL) return VARCMP_NULL;
    const VARTYPE lt = left.vt, rt = right.vt;
    const bool ls = lt == VT_BSTR, rs = rt == VT_BSTR;
    if (ls || rs) {
        // Text sorts above every number; empty is the empty string.
        if (!(ls && rs) && lt != VT_EMPTY && rt != VT_EMPTY) {
            if (!IsNumeric(ls ? rt : lt)) return DISP_E_TYPEMISMATCH;
            return ls ? VARCMP_GT : VARCMP_LT;
        }
        const std::u16string_view a = plat::BstrView(ls ? left.bstrVal : nullptr);
        const std::u16string_view b = plat::BstrView(rs ? right.bstrVal : nullptr);
        if (lcid == 0) {
            // No locale: code units, then length.
            const int r = a.compare(b);
            return r < 0 ? VARCMP_LT : (r > 0 ? VARCMP_GT : VARCMP_EQ);
        }
        const int r = CompareStringW(lcid == 1 ? LOCALE_USER_DEFAULT : plat::ResolveLocale(lcid), dwFlags,
                                     a.empty() ? u"" : a.data(), static_cast<int>(a.size()), b.empty() ? u"" : b.data(),
                                     static_cast<int>(b.size()));
        if (r == 0) return E_INVALIDARG;
        return r - CSTR_LESS_THAN;  // CSTR_* 1..3 -> VARCMP_LT..GT
    }
    if (!IsNumeric(lt) || !IsNumeric(rt)) return DISP_E_TYPEMISMATCH;
    return CompareNumbers(left, right);
}
