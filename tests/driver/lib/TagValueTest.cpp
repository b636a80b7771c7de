// Tag values: the byte layout of each host type in both directions, and
// the rule that decides when a value or a quality reaches the host.
#include "tests/driver/common/DriverFixture.h"

#include "driver/lib/TagValue.h"

using namespace shmi_driver_lib;
using testdrv::DriverFixture;

namespace {

VARIANT Number(double d) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_R8;
    v.dblVal = d;
    return v;
}

// The string is allocated here and belongs to the returned VARIANT, so the receiver has to release
// it with VariantClear.
VARIANT Text(const char16_t* s) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(s);
    return v;
}

// Builds a one-dimensional array whose bytes are all 0x5A, so the expected bytes do not depend on
// element type or byte order. The fill length is count times element size: three VT_I2 elements
// give 6 bytes. The receiver frees the array with VariantClear.
VARIANT Array(VARTYPE vt, ULONG count) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_ARRAY | vt;
    v.parray = SafeArrayCreateVector(vt, 0, count);
    void* data = nullptr;
    SafeArrayAccessData(v.parray, &data);
    std::memset(data, 0x5A, count * SafeArrayGetElemsize(v.parray));
    SafeArrayUnaccessData(v.parray);
    return v;
}

TEST(TagValueBytes, FromHostValues) {
    struct Case {
        const char* name;
        int32_t type;
        uint32_t size;
        VARIANT value;
        ByteVector expected;
    };
    Case cases[] = {
        {"word from a double", DRIVER_VAR_WORD, 2, Number(1.0), {1, 0}},
        {"bit from any non-zero", DRIVER_VAR_BIT, 1, Number(7), {1}},
        {"bit from zero", DRIVER_VAR_BIT, 1, Number(0), {0}},
        {"signed dword", DRIVER_VAR_SIGNDWORD, 4, Number(-2), {0xFE, 0xFF, 0xFF, 0xFF}},
        {"float", DRIVER_VAR_FLOAT, 4, Number(1.5), {0, 0, 0xC0, 0x3F}},
        {"long string is cut without terminator", DRIVER_VAR_STRING, 4, Text(u"ABCDEF"), {'A', 'B', 'C', 'D'}},
        {"short string is zero-filled", DRIVER_VAR_STRING, 4, Text(u"AB"), {'A', 'B', 0, 0}},
        {"text that is no number", DRIVER_VAR_WORD, 2, Text(u"abc"), {0, 0}},
        {"structure from 3 words takes 6 bytes",
         DRIVER_VAR_STRUCT,
         8,
         Array(VT_I2, 3),
         {0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0xEE, 0xEE}},
        {"array from 10 bytes takes its size",
         DRIVER_VAR_ARRAY,
         6,
         Array(VT_UI1, 10),
         {0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A}},
        {"array from a number keeps its bytes", DRIVER_VAR_ARRAY, 2, Number(3), {0xEE, 0xEE}},
        {"unknown type", 12, 2, Number(3), {0xEE, 0xEE}},
    };
    // The loop takes each case by non-const reference because VariantClear releases the string or
    // array held in the case itself.
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The buffer starts as 0xEE, so bytes the conversion leaves alone stay visible. The 8-byte
        // structure given 6 bytes of data ends in EE EE, and an unknown type leaves both of its
        // bytes as they were.
        ByteVector out(c.size, 0xEE);
        VariantToBytes(&c.value, out, c.type, c.size);
        EXPECT_EQ(out, c.expected);
        VariantClear(&c.value);
    }
}

TEST(TagValueBytes, ToHostValues) {
    VARIANT v;
    VariantInit(&v);
    TagEntry word{"w", DRIVER_VAR_WORD, 2};
    BytesToVariant(&v, word, {1, 2});
    EXPECT_EQ(v.vt, VT_UI2);
    // The low byte comes first: 1 + 2 * 256 = 513.
    EXPECT_EQ(v.uiVal, 513);
    TagEntry bit{"b", DRIVER_VAR_BIT, 1};
    BytesToVariant(&v, bit, {2});
    EXPECT_EQ(v.vt, VT_BOOL);
    EXPECT_EQ(v.boolVal, VARIANT_TRUE);
    TagEntry text{"s", DRIVER_VAR_STRING, 4};
    BytesToVariant(&v, text, {'A', 'B', 0, 0});
    ASSERT_EQ(v.vt, VT_BSTR);
    EXPECT_EQ(plat::BstrView(v.bstrVal), u"AB");
    TagEntry structure{"t", DRIVER_VAR_STRUCT, 3};
    BytesToVariant(&v, structure, {7, 8, 9});
    ASSERT_EQ(v.vt, VT_ARRAY | VT_UI1);
    EXPECT_EQ(SafeArrayGetElemsize(v.parray), 1u);
    // The array counts from 0, so an upper bound of 2 means three elements of one byte each, one
    // per input byte.
    LONG hi = 0;
    SafeArrayGetUBound(v.parray, 1, &hi);
    EXPECT_EQ(hi, 2);
    // The VARIANT still holds the array from the step before. A type that has no conversion must
    // replace it with VT_EMPTY, not leave the old value in place.
    TagEntry odd{"o", 40, 2};
    BytesToVariant(&v, odd, {1, 2});
    EXPECT_EQ(v.vt, VT_EMPTY);
    VariantClear(&v);
}

class TagValuePublishTest : public DriverFixture {};

TEST_F(TagValuePublishTest, OnlyChangesAndRecoveriesArePublished) {
    host().Add("w", DRIVER_VAR_WORD, 2);
    TagEntry entry{"w", DRIVER_VAR_WORD, 2};
    TagValue value(&entry);
    ByteVector bytes{0, 0};
    value.Update(bytes);  // initial: published even though unchanged
    EXPECT_EQ(host().ValueWrites("w"), 1);
    EXPECT_EQ(host().Quality("w"), DRIVER_QUALITY_GOOD);
    // The bytes are set again before each Update, so the test does not rely on what the call
    // leaves in the vector.
    bytes = {0, 0};
    value.Update(bytes);
    EXPECT_EQ(host().ValueWrites("w"), 1);
    // Going bad changes the quality without counting as a value write: after both calls the next
    // good update brings the count from 1 to 2.
    value.SetBad();
    value.SetBad();
    EXPECT_EQ(host().Quality("w"), DRIVER_QUALITY_BAD);
    bytes = {0, 0};
    value.Update(bytes);  // bad: published again
    EXPECT_EQ(host().ValueWrites("w"), 2);
    bytes = {5, 0};
    value.Update(bytes);
    EXPECT_EQ(host().ValueWrites("w"), 3);
    EXPECT_EQ(host().Number("w"), 5);
    EXPECT_EQ(host().WrongCookies(), 0);
}

}  // namespace
