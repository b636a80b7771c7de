// SAFEARRAY bounds, index order, locks and the per-type element rules.
#include "platform/platform.h"

#include <gtest/gtest.h>

namespace {

// Counts references so tests can see AddRef/Release pairs.
class Counted final : public IUnknown {
public:
    // Only IUnknown is granted, and a granted pointer carries a new reference.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        *ppv = riid == IID_IUnknown ? this : nullptr;
        if (*ppv) AddRef();
        return *ppv ? S_OK : E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    // Nothing is deleted at zero, because the test keeps the object on the stack and reads refs
    // afterwards.
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    // The 1 stands for the test's own reference.
    ULONG refs = 1;
};

TEST(SafeArray, BoundsAndIndexOrder) {
    // Dimension 1 has 3 elements from 1, dimension 2 has 2 elements from 10.
    SAFEARRAYBOUND b[2] = {{3, 1}, {2, 10}};
    SAFEARRAY* psa = SafeArrayCreate(VT_I4, 2, b);
    ASSERT_NE(psa, nullptr);
    EXPECT_EQ(SafeArrayGetDim(psa), 2u);
    EXPECT_EQ(SafeArrayGetElemsize(psa), 4u);
    LONG lo, hi;
    ASSERT_EQ(SafeArrayGetLBound(psa, 1, &lo), S_OK);
    ASSERT_EQ(SafeArrayGetUBound(psa, 1, &hi), S_OK);
    EXPECT_EQ(lo, 1);
    EXPECT_EQ(hi, 3);
    ASSERT_EQ(SafeArrayGetLBound(psa, 2, &lo), S_OK);
    ASSERT_EQ(SafeArrayGetUBound(psa, 2, &hi), S_OK);
    EXPECT_EQ(lo, 10);
    EXPECT_EQ(hi, 11);
    // Dimensions are numbered from 1, so 0 and 3 fall outside a two-dimensional array.
    EXPECT_EQ(SafeArrayGetLBound(psa, 0, &lo), DISP_E_BADINDEX);
    EXPECT_EQ(SafeArrayGetUBound(psa, 3, &hi), DISP_E_BADINDEX);
    // Stored bounds are reversed.
    EXPECT_EQ(psa->rgsabound[0].lLbound, 10);

    for (LONG j = 10; j <= 11; ++j)
        for (LONG i = 1; i <= 3; ++i) {
            LONG idx[2] = {i, j};
            // The value encodes both indexes, for example 211 for i = 2 and j = 11, so the memory
            // layout can be read back below.
            LONG v = i * 100 + j;
            ASSERT_EQ(SafeArrayPutElement(psa, idx, &v), S_OK);
        }
    // The first dimension varies fastest in memory.
    LONG* data;
    // Access also locks the array; without the matching SafeArrayUnaccessData the destroy at the
    // end would be refused.
    ASSERT_EQ(SafeArrayAccessData(psa, reinterpret_cast<void**>(&data)), S_OK);
    // The position is (i - 1) + (j - 10) * 3: data[1] is i = 2, j = 10, and data[3] is i = 1, j =
    // 11.
    EXPECT_EQ(data[0], 110);
    EXPECT_EQ(data[1], 210);
    EXPECT_EQ(data[3], 111);
    ASSERT_EQ(SafeArrayUnaccessData(psa), S_OK);

    struct Bad {
        LONG i, j;
    };
    // Each pair is one step past one end of one dimension while the other index stays valid; the
    // ranges are 1 to 3 and 10 to 11.
    for (const Bad& bad : {Bad{0, 10}, Bad{4, 10}, Bad{1, 9}, Bad{1, 12}}) {
        LONG idx[2] = {bad.i, bad.j};
        LONG v = 0;
        EXPECT_EQ(SafeArrayGetElement(psa, idx, &v), DISP_E_BADINDEX);
        EXPECT_EQ(SafeArrayPutElement(psa, idx, &v), DISP_E_BADINDEX);
    }
    VARTYPE vt;
    ASSERT_EQ(SafeArrayGetVartype(psa, &vt), S_OK);
    EXPECT_EQ(vt, VT_I4);
    EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

TEST(SafeArray, LockedArraysCannotBeDestroyedOrResized) {
    SAFEARRAY* psa = SafeArrayCreateVector(VT_UI1, 0, 4);
    ASSERT_NE(psa, nullptr);
    ASSERT_EQ(SafeArrayLock(psa), S_OK);
    EXPECT_EQ(SafeArrayDestroy(psa), DISP_E_ARRAYISLOCKED);
    SAFEARRAYBOUND nb{8, 0};
    EXPECT_EQ(SafeArrayRedim(psa, &nb), DISP_E_ARRAYISLOCKED);
    ASSERT_EQ(SafeArrayUnlock(psa), S_OK);
    // The lock count is back at zero, so one more unlock is an error and must not take it below.
    EXPECT_EQ(SafeArrayUnlock(psa), E_UNEXPECTED);
    EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
    // Creation reports failure by a null pointer: first for zero dimensions, then for VT_VOID,
    // which is no element type.
    EXPECT_EQ(SafeArrayCreate(VT_I4, 0, &nb), nullptr);
    EXPECT_EQ(SafeArrayCreateVector(VT_VOID, 0, 1), nullptr);
}

TEST(SafeArray, BstrElementsAreCopiedInAndOut) {
    SAFEARRAY* psa = SafeArrayCreateVector(VT_BSTR, 0, 2);
    LONG i = 1;
    BSTR in = SysAllocString(u"first");
    // A BSTR element is passed as the BSTR itself, not as the address of the variable, unlike the
    // LONG values above.
    ASSERT_EQ(SafeArrayPutElement(psa, &i, in), S_OK);
    SysFreeString(in);  // the array holds its own copy
    BSTR replacement = SysAllocString(u"second");
    ASSERT_EQ(SafeArrayPutElement(psa, &i, replacement), S_OK);  // frees "first"
    SysFreeString(replacement);
    BSTR out = nullptr;
    // Reading does take the variable's address, and the string returned is a fresh copy that the
    // caller frees.
    ASSERT_EQ(SafeArrayGetElement(psa, &i, &out), S_OK);
    EXPECT_EQ(plat::BstrView(out), u"second");
    SysFreeString(out);

    SAFEARRAY* copy = nullptr;
    ASSERT_EQ(SafeArrayCopy(psa, &copy), S_OK);
    // The source is destroyed before the copy is read, which shows that the copy holds its own
    // strings.
    ASSERT_EQ(SafeArrayDestroy(psa), S_OK);
    ASSERT_EQ(SafeArrayGetElement(copy, &i, &out), S_OK);
    EXPECT_EQ(plat::BstrView(out), u"second");
    SysFreeString(out);
    EXPECT_EQ(SafeArrayDestroy(copy), S_OK);
}

TEST(SafeArray, InterfaceAndVariantElementsHoldReferences) {
    Counted obj;
    SAFEARRAY* units = SafeArrayCreateVector(VT_UNKNOWN, 0, 1);
    LONG i = 0;
    // Interface pointers are also passed directly, and storing one adds a reference, 1 to 2.
    ASSERT_EQ(SafeArrayPutElement(units, &i, static_cast<IUnknown*>(&obj)), S_OK);
    EXPECT_EQ(obj.refs, 2u);
    IUnknown* got = nullptr;
    ASSERT_EQ(SafeArrayGetElement(units, &i, &got), S_OK);
    EXPECT_EQ(obj.refs, 3u);
    // The pointer read from the array came with its own reference, so the count returns to 2.
    got->Release();

    SAFEARRAY* vars = SafeArrayCreateVector(VT_VARIANT, 0, 2);
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_ARRAY | VT_UNKNOWN;
    v.parray = units;  // the VARIANT now owns the array
    ASSERT_EQ(SafeArrayPutElement(vars, &i, &v), S_OK);  // deep copy: another reference
    // The three are the test's own, the one in units and the one in the copy inside vars.
    EXPECT_EQ(obj.refs, 3u);
    // Clearing v destroys units and its reference; units must not be used after this.
    VariantClear(&v);
    EXPECT_EQ(obj.refs, 2u);

    VARIANT outer;
    VariantInit(&outer);
    outer.vt = VT_ARRAY | VT_VARIANT;
    outer.parray = vars;
    VARIANT copy;
    VariantInit(&copy);
    // The copy goes two arrays deep: a VARIANT inside vars holds an array of interface pointers,
    // and that inner array gains its own reference.
    ASSERT_EQ(VariantCopy(&copy, &outer), S_OK);
    EXPECT_EQ(obj.refs, 3u);
    VariantClear(&outer);
    VariantClear(&copy);
    // Both outer arrays are gone, so only the test's own reference may remain.
    EXPECT_EQ(obj.refs, 1u);
}

TEST(SafeArray, RedimKeepsLeadingElementsAndFreesDropped) {
    SAFEARRAY* psa = SafeArrayCreateVector(VT_BSTR, 1, 3);
    for (LONG i = 1; i <= 3; ++i) {
        BSTR s = SysAllocString(i == 1 ? u"a" : i == 2 ? u"b" : u"c");
        SafeArrayPutElement(psa, &i, s);
        // The array stored a copy, so s is freed in each round.
        SysFreeString(s);
    }
    SAFEARRAYBOUND smaller{2, 1};
    ASSERT_EQ(SafeArrayRedim(psa, &smaller), S_OK);  // "c" freed (ASan would see a leak)
    SAFEARRAYBOUND larger{4, 1};
    // Growing from 2 to 4 elements adds indexes 3 and 4, which must start as null and not show the
    // old third string.
    ASSERT_EQ(SafeArrayRedim(psa, &larger), S_OK);
    LONG hi;
    SafeArrayGetUBound(psa, 1, &hi);
    EXPECT_EQ(hi, 4);
    BSTR out = nullptr;
    // The lower bound stays 1 through both resizes, so index 2 still names the second element.
    LONG i = 2;
    ASSERT_EQ(SafeArrayGetElement(psa, &i, &out), S_OK);
    EXPECT_EQ(plat::BstrView(out), u"b");
    SysFreeString(out);
    i = 4;
    ASSERT_EQ(SafeArrayGetElement(psa, &i, &out), S_OK);
    EXPECT_EQ(out, nullptr);
    SafeArrayDestroy(psa);
}

}  // namespace
