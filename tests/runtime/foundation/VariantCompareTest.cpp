// CompareVariants against the platform's comparison table, where a string
// against a number is read as the number instead; its type gate and objects;
// IsVariantEqual by type code, bytes and array shape.
#include "platform/platform.h"

#include "tests/common/FakeDispatch.h"
#include "tests/common/VariantBuilders.h"

#include "runtime/foundation/VariantCompare.h"
#include "tests/platform/com/RefTable.h"

#include <gtest/gtest.h>

#include <map>

namespace {

VARIANT Make(VARTYPE vt, const std::string& cell) {
    VARIANT v;
    VariantInit(&v);
    if (vt == VT_EMPTY || vt == VT_NULL) {
        v.vt = vt;
        return v;
    }
    if (vt == VT_BSTR) {
        v.vt = VT_BSTR;
        v.bstrVal = SysAllocString(reftable::JsonString(cell).c_str());
        return v;
    }
    // Numbers, dates as their serial number: read through the platform.
    std::string number = cell.substr(0, cell.find(' '));
    VARIANT text;
    VariantInit(&text);
    text.vt = VT_BSTR;
    text.bstrVal = SysAllocString(plat::FromUtf8(number).c_str());
    VARTYPE via = vt == VT_DATE ? static_cast<VARTYPE>(VT_R8) : vt;
    EXPECT_EQ(VariantChangeTypeEx(&v, &text, 0x0409, 0, via), S_OK) << cell;
    v.vt = vt;
    VariantClear(&text);
    return v;
}

const std::map<std::string, VARTYPE> kTypes = {
    {"VT_EMPTY", VT_EMPTY}, {"VT_NULL", VT_NULL}, {"VT_I4", VT_I4},     {"VT_I8", VT_I8},
    {"VT_R8", VT_R8},       {"VT_CY", VT_CY},     {"VT_DATE", VT_DATE}, {"VT_DECIMAL", VT_DECIMAL},
    {"VT_BSTR", VT_BSTR},   {"VT_BOOL", VT_BOOL},
};

TEST(CompareVariants, FollowsPlatformTableButReadsStringsAsNumbers) {
    // Rows where the platform puts any string above any number; here the
    // string is converted to the number's type first.
    const std::map<std::string, HRESULT> converted = {
        {"c050", VARCMP_EQ},  // "10" vs 10
        {"c052", VARCMP_EQ},  // 10 vs "10"
        {"c056", VARCMP_EQ},  // "1.5" vs 1.5
        {"c084", VARCMP_EQ},  // True vs "True"
    };
    const auto rows = reftable::Load("c_varcmp.tsv");
    ASSERT_FALSE(rows.empty());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.at("id") + " " + row.at("left_value") + " vs " + row.at("right_value"));
        VARIANT l = Make(kTypes.at(row.at("left_vt")), row.at("left_value"));
        VARIANT r = Make(kTypes.at(row.at("right_vt")), row.at("right_value"));
        ULONG flags = row.at("flags") == "NORM_IGNORECASE" ? NORM_IGNORECASE : 0;
        auto over = converted.find(row.at("id"));
        HRESULT expected = over != converted.end() ? over->second : reftable::Hr(row.at("hr"));
        EXPECT_EQ(CompareVariants(&l, &r, reftable::HexOrInt(row.at("lcid")), flags), expected);
        VariantClear(&l);
        VariantClear(&r);
    }
}

VARIANT I2(SHORT v) { return testutil::VI2(v); }
VARIANT I4(LONG v) { return testutil::VI4(v); }
VARIANT UI4(ULONG v) { return testutil::VUI4(v); }
VARIANT R8(double v) { return testutil::VR8(v); }
VARIANT Date(double v) { return testutil::VDate(v); }
VARIANT Str(const char16_t* s) { return testutil::VBstr(s); }
VARIANT Null() { return testutil::VNull(); }

TEST(CompareVariants, TypeGateStringsAndLocales) {
    struct Case {
        const char* what;
        VARIANT l, r;
        LCID lcid;
        HRESULT expected;
    } cases[] = {
        {"I4 5 equals R8 5.0", I4(5), R8(5.0), 0x0400, VARCMP_EQ},
        {"ordinal strings", Str(u"b"), Str(u"a"), 0, VARCMP_GT},
        {"ordinal: upper case first", Str(u"B"), Str(u"a"), 0, VARCMP_LT},
        {"locale 1 is the user's locale", Str(u"B"), Str(u"a"), 1, VARCMP_GT},
        {"empty string below any other", Str(u""), Str(u"a"), 0, VARCMP_LT},
        {"null on the right", I4(1), Null(), 0, VARCMP_NULL},
        {"UI4 on the right refused", I4(1), UI4(1), 0, DISP_E_BADVARTYPE},
        {"UI4 on the right refused before null", Null(), UI4(1), 0, DISP_E_BADVARTYPE},
        {"UI4 on the left taken", UI4(7), I4(7), 0, VARCMP_EQ},
        {"string overflowing the type, positive", I2(5), Str(u"100000"), 0x0409, VARCMP_LT},
        {"string overflowing the type, negative", I2(5), Str(u"-100000"), 0x0409, VARCMP_GT},
        {"string that is no number: compared as text", Str(u"abc"), I4(1), 0x0409, VARCMP_GT},
        {"text comparison the other way", I4(5), Str(u"4x"), 0x0409, VARCMP_GT},
        {"string read as a date", Date(2.0), Str(u"2"), 0x0409, VARCMP_EQ},
    };
    for (Case& c : cases) {
        EXPECT_EQ(CompareVariants(&c.l, &c.r, c.lcid, 0), c.expected) << c.what;
        VariantClear(&c.l);
        VariantClear(&c.r);
    }
    VARIANT arr;
    VariantInit(&arr);
    arr.vt = VT_ARRAY | VT_I4;
    arr.parray = SafeArrayCreateVector(VT_I4, 0, 1);
    VARIANT one = I4(1);
    EXPECT_EQ(CompareVariants(&one, &arr, 0, 0), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(CompareVariants(&arr, &one, 0, 0), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(CompareVariants(nullptr, &one, 0, 0), E_INVALIDARG);
    VariantClear(&arr);

    VARIANT a = I2(1), b = I4(1);
    EXPECT_FALSE(AreVariantsEqualValues(&a, &b));  // type codes differ
    VARIANT c = I4(1);
    EXPECT_TRUE(AreVariantsEqualValues(&b, &c));
}

// Gives a text as its default value, or itself.
class TextObject final : public testutil::FakeDispatch {
public:
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* r, EXCEPINFO*, UINT*) override {
        if (id != DISPID_VALUE) return DISP_E_MEMBERNOTFOUND;
        if (returnSelf) {
            r->vt = VT_DISPATCH;
            r->pdispVal = this;
            AddRef();
        } else {
            r->vt = VT_BSTR;
            r->bstrVal = SysAllocString(u"42");
        }
        return S_OK;
    }
    bool returnSelf = false;
};

TEST(CompareVariants, ObjectsByDefaultValueReadAsNumbers) {
    TextObject obj;
    VARIANT o;
    VariantInit(&o);
    o.vt = VT_DISPATCH;
    o.pdispVal = &obj;
    VARIANT n = I4(42);
    EXPECT_EQ(CompareVariants(&o, &n, 0x0409, 0), VARCMP_EQ);
    obj.returnSelf = true;
    EXPECT_EQ(CompareVariants(&o, &n, 0x0409, 0), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(obj.refs, 1u);
    o.pdispVal = nullptr;
    EXPECT_EQ(CompareVariants(&n, &o, 0x0409, 0), DISP_E_TYPEMISMATCH);
}

SAFEARRAY* Bytes(LONG lower, std::initializer_list<BYTE> data) {
    SAFEARRAY* sa = SafeArrayCreateVector(VT_UI1, lower, static_cast<ULONG>(data.size()));
    std::copy(data.begin(), data.end(), static_cast<BYTE*>(sa->pvData));
    return sa;
}

VARIANT Array(SAFEARRAY* sa) {
    VARIANT x;
    VariantInit(&x);
    x.vt = VT_ARRAY | VT_UI1;
    x.parray = sa;
    return x;
}

TEST(IsVariantEqual, ByTypeCodeBytesAndShape) {
    VARIANT nan = R8(std::numeric_limits<double>::quiet_NaN());
    struct Case {
        const char* what;
        VARIANT a, b;
        bool equal;
    } cases[] = {
        {"same value", I4(3), I4(3), true},
        {"different type codes", I2(1), I4(1), false},
        {"strings by bytes", Str(u"abc"), Str(u"abc"), true},
        {"strings differ in case", Str(u"abc"), Str(u"ABC"), false},
        {"null string equals empty", Str(nullptr), Str(u""), true},
        {"strings of different length", Str(u"ab"), Str(u"abc"), false},
        {"nulls", Null(), Null(), true},
        {"doubles", R8(0.1), R8(0.1), true},
        {"NaN is never equal", nan, nan, false},
        {"dates", Date(1.5), Date(1.25), false},
        {"arrays with other lower bounds", Array(Bytes(0, {1, 2, 3, 4})), Array(Bytes(1, {1, 2, 3, 4})), true},
        {"arrays with other bytes", Array(Bytes(0, {1, 2, 3, 4})), Array(Bytes(0, {1, 2, 3, 5})), false},
        {"arrays with other extents", Array(Bytes(0, {1, 2, 3})), Array(Bytes(0, {1, 2, 3, 4})), false},
        {"null array against one", Array(nullptr), Array(Bytes(0, {1})), false},
        {"two null arrays", Array(nullptr), Array(nullptr), true},
    };
    for (Case& c : cases) {
        EXPECT_EQ(IsVariantEqual(c.a, c.b), c.equal) << c.what;
        VariantClear(&c.a);
        VariantClear(&c.b);
    }
    VARIANT self = Str(u"x");
    EXPECT_TRUE(IsVariantEqual(self, self));
    VariantClear(&self);

    LONG value = 5;
    VARIANT r1, r2;
    VariantInit(&r1);
    r1.vt = VT_BYREF | VT_I4;
    r1.plVal = &value;
    r2 = r1;
    EXPECT_FALSE(IsVariantEqual(r1, r2));  // by-reference values are not compared
}

}  // namespace
