// VARIANT values made in one expression. The plain builders hand the VARIANT
// over as it is (a BSTR in it is the caller's to clear); Owned clears its
// value at the end of its scope.
#pragma once

#include "platform/platform.h"

namespace testutil {

inline VARIANT MakeVariant(VARTYPE vt) {
    VARIANT v;
    VariantInit(&v);
    v.vt = vt;
    return v;
}
inline VARIANT VBool(bool b) {
    VARIANT v = MakeVariant(VT_BOOL);
    v.boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
    return v;
}
inline VARIANT VI2(SHORT x) {
    VARIANT v = MakeVariant(VT_I2);
    v.iVal = x;
    return v;
}
inline VARIANT VI4(LONG x) {
    VARIANT v = MakeVariant(VT_I4);
    v.lVal = x;
    return v;
}
inline VARIANT VUI4(ULONG x) {
    VARIANT v = MakeVariant(VT_UI4);
    v.ulVal = x;
    return v;
}
inline VARIANT VR8(double x) {
    VARIANT v = MakeVariant(VT_R8);
    v.dblVal = x;
    return v;
}
inline VARIANT VDate(DATE x) {
    VARIANT v = MakeVariant(VT_DATE);
    v.date = x;
    return v;
}
inline VARIANT VNull() { return MakeVariant(VT_NULL); }
inline VARIANT VBstr(const char16_t* text) {
    VARIANT v = MakeVariant(VT_BSTR);
    v.bstrVal = SysAllocString(text);
    return v;
}

// A VARIANT cleared when the scope ends.
class OwnedVariant {
public:
    OwnedVariant() { VariantInit(&m_v); }
    explicit OwnedVariant(const VARIANT& v) : m_v(v) {}
    ~OwnedVariant() { VariantClear(&m_v); }
    OwnedVariant(const OwnedVariant&) = delete;
    OwnedVariant& operator=(const OwnedVariant&) = delete;
    VARIANT* operator&() { return &m_v; }
    VARIANT& get() { return m_v; }

private:
    VARIANT m_v;
};

}  // namespace testutil
