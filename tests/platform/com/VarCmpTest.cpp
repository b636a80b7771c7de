// VarCmp rules the reference table does not reach: the type gate, ordinal
// strings without a locale, widening to single, currency and decimal, and
// objects compared by their default value.
#include "platform/platform.h"

#include <gtest/gtest.h>

namespace {

// Builds pairs of VARIANTs with small helpers, passes them to VarCmp and checks the HRESULT, which
// carries either the order (VARCMP_LT, VARCMP_EQ, VARCMP_GT) or an error. Strings and arrays are
// owned by the VARIANT that holds them, so the first test clears its cases after use, while plain
// numbers have nothing to free. The last test compares a local IDispatch object and uses its
// reference count to see that VarCmp gives back what it takes.
VARIANT I4(LONG v) {
    VARIANT x;
    VariantInit(&x);
    x.vt = VT_I4;
    x.lVal = v;
    return x;
}
VARIANT UI4(ULONG v) {
    VARIANT x;
    VariantInit(&x);
    x.vt = VT_UI4;
    x.ulVal = v;
    return x;
}
VARIANT I8(LONGLONG v) {
    VARIANT x;
    VariantInit(&x);
    x.vt = VT_I8;
    x.llVal = v;
    return x;
}
VARIANT R4(float v) {
    VARIANT x;
    VariantInit(&x);
    x.vt = VT_R4;
    x.fltVal = v;
    return x;
}
VARIANT R8(double v) {
    VARIANT x;
    VariantInit(&x);
    x.vt = VT_R8;
    x.dblVal = v;
    return x;
}
// The argument is in raw currency units of 1/10000, so Cy(312) is 0.0312.
VARIANT Cy(LONGLONG units) {
    VARIANT x;
    VariantInit(&x);
    x.vt = VT_CY;
    x.cyVal.int64 = units;
    return x;
}
VARIANT Str(const char16_t* s) {
    VARIANT x;
    VariantInit(&x);
    x.vt = VT_BSTR;
    x.bstrVal = SysAllocString(s);
    return x;
}

TEST(VarCmp, TypesAndWidening) {
    struct Case {
        const char* what;
        VARIANT l, r;
        LCID lcid;
        HRESULT expected;
    };
    // 16777217 is 2^24 + 1, which a float cannot hold: it rounds to 16777216 and equals the R4,
    // but stays greater than the R8. 0.03125 is 312.5 currency units, and half to even makes that
    // 312. Every case passes NORM_IGNORECASE, yet with locale 0 "B" (66) still sorts before "a"
    // (97); only with 0x0409 is it folded and sorted after.
    Case cases[] = {
        {"UI4 on the right is refused", I4(1), UI4(1), 0x0409, DISP_E_BADVARTYPE},
        {"UI4 on the left is taken", UI4(1), I4(1), 0x0409, VARCMP_EQ},
        {"single precision", I8(16777217), R4(16777216.0f), 0x0409, VARCMP_EQ},
        {"double precision", I8(16777217), R8(16777216.0), 0x0409, VARCMP_GT},
        {"double to currency rounds half to even", Cy(312), R8(0.03125), 0x0409, VARCMP_EQ},
        {"so the next unit is greater", Cy(313), R8(0.03125), 0x0409, VARCMP_GT},
        {"currency overflow: the double's sign decides", Cy(1), R8(1e300), 0x0409, VARCMP_LT},
        {"negative overflow", R8(-1e300), Cy(-1), 0x0409, VARCMP_LT},
        {"no locale: code units", Str(u"B"), Str(u"a"), 0, VARCMP_LT},
        {"no locale: length", Str(u"ab"), Str(u"a"), 0, VARCMP_GT},
        {"locale: case folded", Str(u"B"), Str(u"a"), 0x0409, VARCMP_GT},
        {"unknown locale", Str(u"a"), Str(u"b"), 0x0413, E_INVALIDARG},
    };
    for (Case& c : cases) {
        EXPECT_EQ(VarCmp(&c.l, &c.r, c.lcid, NORM_IGNORECASE), c.expected) << c.what;
        VariantClear(&c.l);
        VariantClear(&c.r);
    }
    VARIANT arr;
    VariantInit(&arr);
    arr.vt = VT_ARRAY | VT_I4;
    arr.parray = SafeArrayCreateVector(VT_I4, 0, 1);
    VARIANT one = I4(1);
    // An array on either side is a type mismatch, a different error from the one for an unsigned
    // right side.
    EXPECT_EQ(VarCmp(&one, &arr, 0x0409, 0), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(VarCmp(&arr, &one, 0x0409, 0), DISP_E_TYPEMISMATCH);
    // The VARIANT owns the array, so this destroys it too.
    VariantClear(&arr);
}

TEST(VarCmp, SingleMeetsDoubleInSinglePrecision) {
    VARIANT date;
    VariantInit(&date);
    date.vt = VT_DATE;
    date.date = 0.1;
    // As a double 0.1f is slightly more than 0.1, so a comparison in double precision would not
    // give equality. 1.0000002 rounds to a float two steps above 1 and stays greater. 1e300 is
    // past the float maximum of about 3.4e38 and must still count as the larger value.
    struct Case {
        const char* what;
        VARIANT l, r;
        HRESULT expected;
    } cases[] = {
        {"0.1f and 0.1", R4(0.1f), R8(0.1), VARCMP_EQ},
        {"0.1 and 0.1f", R8(0.1), R4(0.1f), VARCMP_EQ},
        {"a date is a double", R4(0.1f), date, VARCMP_EQ},
        {"the double rounds to the single", R4(16777216.0f), R8(16777217.0), VARCMP_EQ},
        {"a difference a single holds", R4(1.0f), R8(1.0000002), VARCMP_LT},
        {"a double beyond the single's range", R4(3e38f), R8(1e300), VARCMP_LT},
    };
    for (Case& c : cases) EXPECT_EQ(VarCmp(&c.l, &c.r, 0x0409, 0), c.expected) << c.what;
}

TEST(VarCmp, ObjectsCompareByDefaultValue) {
    class Five final : public IDispatch {
    public:
        STDMETHODIMP QueryInterface(REFIID, void** ppv) override {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
        STDMETHODIMP_(ULONG) Release() override { return --refs; }
        STDMETHODIMP GetTypeInfoCount(UINT* n) override {
            *n = 0;
            return S_OK;
        }
        STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
        STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
        STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* r, EXCEPINFO*, UINT*) override {
            // Only the default member answers, so a match shows that VarCmp asked for that one.
            if (id != DISPID_VALUE) return DISP_E_MEMBERNOTFOUND;
            if (returnSelf) {
                r->vt = VT_DISPATCH;
                r->pdispVal = this;
                // The returned pointer carries a reference that the receiver has to release.
                AddRef();
            } else {
                r->vt = VT_I4;
                r->lVal = 5;
            }
            return S_OK;
        }
        ULONG refs = 1;
        bool returnSelf = false;
    } obj;
    VARIANT o;
    VariantInit(&o);
    o.vt = VT_DISPATCH;
    // o borrows obj without adding a reference and is not cleared, so the count of 1 belongs to
    // the test.
    o.pdispVal = &obj;
    VARIANT five = R8(5.0);
    EXPECT_EQ(VarCmp(&o, &five, 0x0409, 0), VARCMP_EQ);
    obj.returnSelf = true;
    // A default value that is itself an object is not followed further, which also keeps this
    // self-reference from looping.
    EXPECT_EQ(VarCmp(&o, &five, 0x0409, 0), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(obj.refs, 1u);
}

}  // namespace
