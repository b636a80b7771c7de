// VarCmp: the comparison of the language's '<', '=' and '>' on VARIANTs.
#include "platform/platform.h"

#include "platform/com/Variant.h"
#include "platform/win32/Locale.h"

#include <cmath>

namespace {

bool IsFloating(VARTYPE vt) { return vt == VT_R4 || vt == VT_R8 || vt == VT_DATE; }

bool IsNumeric(VARTYPE vt)
{
    switch (vt) {
    case VT_EMPTY: case VT_I1: case VT_UI1: case VT_I2: case VT_UI2: case VT_I4: case VT_UI4:
    case VT_INT: case VT_UINT: case VT_I8: case VT_UI8: case VT_BOOL: case VT_R4: case VT_R8:
    case VT_DATE: case VT_CY: case VT_DECIMAL:
        return true;
    default:
        return false;
    }
}

template <class T>
HRESULT Order(T a, T b)
{
    return a < b ? VARCMP_LT : (b < a ? VARCMP_GT : VARCMP_EQ);
}

// Compares two exact decimal texts "[-]int[.frac]".
HRESULT CompareDecimalText(const std::string& a, const std::string& b)
{
    const bool na = !a.empty() && a[0] == '-', nb = !b.empty() && b[0] == '-';
    if (na != nb)
        return na ? VARCMP_LT : VARCMP_GT;
    auto split = [](std::string s, std::string& i, std::string& f) {
        if (!s.empty() && s[0] == '-')
            s.erase(0, 1);
        const size_t dot = s.find('.');
        i = s.substr(0, dot);
        f = dot == std::string::npos ? "" : s.substr(dot + 1);
        while (i.size() > 1 && i[0] == '0')
            i.erase(0, 1);
        while (!f.empty() && f.back() == '0')
            f.pop_back();
    };
    std::string ia, fa, ib, fb;
    split(a, ia, fa);
    split(b, ib, fb);
    int r = ia.size() != ib.size() ? (ia.size() < ib.size() ? -1 : 1) : ia.compare(ib);
    if (r == 0)
        r = fa.compare(fb);
    if (na)
        r = -r;
    return r < 0 ? VARCMP_LT : (r > 0 ? VARCMP_GT : VARCMP_EQ);
}

}  // namespace

HRESULT VarCmp(LPVARIANT pvarLeft, LPVARIANT pvarRight, LCID lcid, ULONG dwFlags)
{
    if (!pvarLeft || !pvarRight)
        return E_INVALIDARG;
    VARIANT left, right;
    VariantInit(&left);
    VariantInit(&right);
    HRESULT hr = VariantCopyInd(&left, pvarLeft);
    if (SUCCEEDED(hr))
        hr = VariantCopyInd(&right, pvarRight);
    if (FAILED(hr)) {
        VariantClear(&left);
        return hr;
    }
    struct Cleanup {
        VARIANT& a;
        VARIANT& b;
        ~Cleanup()
        {
            VariantClear(&a);
            VariantClear(&b);
        }
    } cleanup{left, right};
    lcid = plat::ResolveLocale(lcid);
    const VARTYPE lt = left.vt, rt = right.vt;
    if (lt == VT_NULL || rt == VT_NULL)
        return VARCMP_NULL;
    const bool ls = lt == VT_BSTR, rs = rt == VT_BSTR;
    if (ls || rs) {
        // Text sorts above every number; empty is the empty string.
        if (ls && rs) {
        } else if (lt == VT_EMPTY || rt == VT_EMPTY) {
        } else if (IsNumeric(ls ? rt : lt)) {
            return ls ? VARCMP_GT : VARCMP_LT;
        } else {
            return DISP_E_TYPEMISMATCH;
        }
        const BSTR a = ls ? left.bstrVal : nullptr;
        const BSTR b = rs ? right.bstrVal : nullptr;
        const std::u16string_view va = plat::BstrView(a), vb = plat::BstrView(b);
        const int r = CompareStringW(lcid, dwFlags, va.data() ? va.data() : u"",
                                     static_cast<int>(va.size()), vb.data() ? vb.data() : u"",
                                     static_cast<int>(vb.size()));
        if (r == 0)
            return E_INVALIDARG;
        return r - CSTR_LESS_THAN;  // CSTR_* 1..3 -> VARCMP_LT..GT
    }
    if (!IsNumeric(lt) || !IsNumeric(rt))
        return DISP_E_TYPEMISMATCH;
    if (IsFloating(lt) || IsFloating(rt)) {
        VARIANT a, b;
        VariantInit(&a);
        VariantInit(&b);
        if (FAILED(VariantChangeTypeEx(&a, &left, 0x0409, 0, VT_R8)) ||
            FAILED(VariantChangeTypeEx(&b, &right, 0x0409, 0, VT_R8)))
            return DISP_E_OVERFLOW;
        if (std::isnan(a.dblVal) || std::isnan(b.dblVal))
            return VARCMP_NULL;
        return Order(a.dblVal, b.dblVal);
    }
    VARIANT a, b;
    VariantInit(&a);
    VariantInit(&b);
    if (FAILED(VariantChangeTypeEx(&a, &left, 0x0409, 0, VT_DECIMAL)) ||
        FAILED(VariantChangeTypeEx(&b, &right, 0x0409, 0, VT_DECIMAL)))
        return DISP_E_OVERFLOW;
    return CompareDecimalText(plat::DecimalToText(a.decVal), plat::DecimalToText(b.decVal));
}
