// Bits in byte buffers and SAFEARRAY element type conversions.
#include "platform/platform.h"

#include "runtime/foundation/BufferHelpers.h"

#include "platform/com/SafeArray.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Copies the vector's bytes into a new one-dimensional array without converting them, so sizeof(T)
// has to match the element size of vt. The caller owns the array and frees it with VariantClear.
template <class T>
VARIANT MakeArray(VARTYPE vt, const std::vector<T>& items, LONG lower = 0) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VARTYPE(VT_ARRAY | vt);
    v.parray = SafeArrayCreateVector(vt, lower, ULONG(items.size()));
    void* data = nullptr;
    SafeArrayAccessData(v.parray, &data);
    std::memcpy(data, items.data(), items.size() * sizeof(T));
    SafeArrayUnaccessData(v.parray);
    return v;
}

// Reads the elements back as raw T without looking at v.vt, so a test can view the bits of a VT_R4
// array as ULONG. The count comes from both bounds, so a lower bound other than 0 works too.
template <class T>
std::vector<T> Items(const VARIANT& v) {
    LONG lo = 0, hi = -1;
    SafeArrayGetLBound(v.parray, 1, &lo);
    SafeArrayGetUBound(v.parray, 1, &hi);
    std::vector<T> out(size_t(hi - lo + 1));
    void* data = nullptr;
    SafeArrayAccessData(v.parray, &data);
    std::memcpy(out.data(), data, out.size() * sizeof(T));
    SafeArrayUnaccessData(v.parray);
    return out;
}

}  // namespace

TEST(BufferHelpers, BitsCountFromTheLeastSignificant) {
    BYTE buf[4] = {};
    // Bit 11 lies in byte 11 / 8 = 1 at position 11 % 8 = 3, hence 0x08; bit 31 is the top bit of
    // byte 3.
    SetBitInBuffer(buf, 11);
    EXPECT_EQ(buf[1], 0x08);
    SetBitInBuffer(buf, 31);
    EXPECT_EQ(buf[3], 0x80);
    EXPECT_TRUE(IsBitSetInBuffer(buf, 11));
    EXPECT_FALSE(IsBitSetInBuffer(buf, 10));
    ClearBitInBuffer(buf, 11);
    EXPECT_EQ(buf[1], 0);
    EXPECT_EQ(buf[3], 0x80);
}

TEST(BufferHelpers, ChangeTypeReinterpretsTheBytes) {
    const double x = 3.5;
    std::vector<BYTE> raw(8);
    std::memcpy(raw.data(), &x, 8);
    VARIANT v = MakeArray<BYTE>(VT_UI1, raw, 3);
    ChangeSafeArrayType(v, VT_R8);
    ASSERT_EQ(v.vt, VT_ARRAY | VT_R8);
    EXPECT_EQ(Items<double>(v), std::vector<double>{3.5});

    ChangeSafeArrayType(v, VT_BSTR);  // not a plain type: unchanged
    EXPECT_EQ(v.vt, VT_ARRAY | VT_R8);
    // The 8 bytes of the one double become 8 / 2 = 4 SHORT elements.
    ChangeSafeArrayType(v, VT_I2);
    EXPECT_EQ(Items<SHORT>(v).size(), 4u);
    VariantClear(&v);
}

TEST(BufferHelpers, ChangeElementTypeKeepsLowBytesPerElement) {
    VARIANT v = MakeArray<LONG>(VT_I4, {1, 65537, -1});
    // 65537 is 0x00010001, so its low two bytes give 1; -1 keeps 0xFFFF and still reads as -1.
    ChangeSafeArrayElementType(v, VT_I2);
    ASSERT_EQ(v.vt, VT_ARRAY | VT_I2);
    EXPECT_EQ(Items<SHORT>(v), (std::vector<SHORT>{1, 1, -1}));
    // The SHORT -1 becomes 0xFFFF, not 0xFFFFFFFF: the sign is not extended.
    ChangeSafeArrayElementType(v, VT_UI4);  // widening fills with zeros
    EXPECT_EQ(Items<ULONG>(v), (std::vector<ULONG>{1, 1, 0xFFFF}));
    ChangeSafeArrayElementType(v, VT_R4);  // same size: bytes as they are
    EXPECT_EQ(Items<ULONG>(v), (std::vector<ULONG>{1, 1, 0xFFFF}));
    VariantClear(&v);

    // A VARIANT without VT_ARRAY keeps its type.
    VARIANT scalar;
    VariantInit(&scalar);
    scalar.vt = VT_I4;
    scalar.lVal = 5;
    ChangeSafeArrayElementType(scalar, VT_I2);
    EXPECT_EQ(scalar.vt, VT_I4);
}
