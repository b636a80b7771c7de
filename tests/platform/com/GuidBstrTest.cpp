// GUID text forms and BSTR allocation rules.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Checks the text and memory forms that callers of the GUID and BSTR functions depend on. The GUID
// tests go from field layout to a round trip through text and then to malformed input, which must
// leave the output alone. The BSTR tests look at the length prefix and terminator in memory, then
// at null strings and reallocation.
TEST(Guid, LayoutAndWellKnownValues) {
    EXPECT_EQ(offsetof(GUID, Data2), 4u);
    EXPECT_EQ(offsetof(GUID, Data4), 8u);
    EXPECT_EQ(plat::GuidToString(IID_IDispatch), u"{00020400-0000-0000-C000-000000000046}");
    EXPECT_EQ(plat::GuidToString(IID_IUnknown), u"{00000000-0000-0000-C000-000000000046}");
    EXPECT_TRUE(IsEqualGUID(GUID_NULL, IID_NULL));
    EXPECT_FALSE(IsEqualIID(IID_IUnknown, IID_IDispatch));
}

// Small values such as 0x00EF and 0x01 show that leading zeros are kept in the text.
DEFINE_GUID(kSample, 0x1234ABCD, 0x00EF, 0xBA98, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF);

TEST(Guid, TextRoundTrip) {
    // The braced form has 38 characters, and the terminator makes 39.
    OLECHAR buf[39];
    ASSERT_EQ(StringFromGUID2(kSample, buf, 39), 39);
    EXPECT_EQ(std::u16string(buf), u"{1234ABCD-00EF-BA98-0123-456789ABCDEF}");
    // One place too few gives 0. The buffer is parsed right after, so the failed call must not
    // have spoiled it.
    EXPECT_EQ(StringFromGUID2(kSample, buf, 38), 0);
    GUID back{};
    ASSERT_EQ(CLSIDFromString(buf, &back), S_OK);
    EXPECT_TRUE(IsEqualGUID(back, kSample));
    // Lower case reads the same.
    ASSERT_EQ(IIDFromString(u"{1234abcd-00ef-ba98-0123-456789abcdef}", &back), S_OK);
    EXPECT_TRUE(IsEqualGUID(back, kSample));
    // This helper accepts the form without braces, which CLSIDFromString would look up as a
    // ProgID.
    ASSERT_TRUE(plat::GuidFromString(u"1234ABCD-00EF-BA98-0123-456789ABCDEF", back));
    EXPECT_TRUE(IsEqualGUID(back, kSample));
    LPOLESTR text = nullptr;
    ASSERT_EQ(StringFromCLSID(kSample, &text), S_OK);
    EXPECT_EQ(std::u16string(text), std::u16string(buf));
    CoTaskMemFree(text);
}

TEST(Guid, MalformedTextIsRejected) {
    const char16_t* bad[] = {
        u"{1234ABCD-00EF-BA98-0123-456789ABCDE}",  // short
        u"{1234ABCD-00EF-BA98-0123-456789ABCDEF0}",  // long
        u"{1234ABCD-00EF-BA98-0123+456789ABCDEF}",  // wrong dash
        u"{1234ABCG-00EF-BA98-0123-456789ABCDEF}",  // not hex
        u"{1234ABCD-00EF-BA98-0123-456789ABCDEF",  // no closing brace
        u"{}",
    };
    for (const char16_t* text : bad) {
        // Filled with a known value first, so that a write by a failing call is noticed.
        GUID g = IID_IDispatch;
        EXPECT_EQ(CLSIDFromString(text, &g), CO_E_CLASSSTRING) << plat::ToUtf8(text);
        EXPECT_EQ(IIDFromString(text, &g), E_INVALIDARG) << plat::ToUtf8(text);
        EXPECT_TRUE(IsEqualGUID(g, IID_IDispatch)) << "output changed on failure";
        EXPECT_FALSE(plat::GuidFromString(text, g));
    }
    GUID g;
    // Without braces the text is a ProgID, and this one is not registered.
    EXPECT_EQ(CLSIDFromString(u"1234ABCD-00EF-BA98-0123-456789ABCDEF", &g), CO_E_CLASSSTRING);
    EXPECT_EQ(IIDFromString(u"1234ABCD-00EF-BA98-0123-456789ABCDEF", &g), E_INVALIDARG);
    // Null text is not an error here: it yields the all-zero GUID.
    EXPECT_EQ(IIDFromString(nullptr, &g), S_OK);
    EXPECT_TRUE(IsEqualGUID(g, IID_NULL));
}

TEST(Bstr, LengthPrefixAndTerminator) {
    BSTR b = SysAllocString(u"abc");
    ASSERT_NE(b, nullptr);
    uint32_t prefix;
    // The length sits in the four bytes before the first character and counts bytes without the
    // terminator: 3 characters of 2 bytes make 6.
    std::memcpy(&prefix, reinterpret_cast<char*>(b) - 4, 4);
    EXPECT_EQ(prefix, 6u);
    EXPECT_EQ(SysStringLen(b), 3u);
    EXPECT_EQ(SysStringByteLen(b), 6u);
    EXPECT_EQ(b[3], 0);
    SysFreeString(b);

    // Embedded NULs count; a null source leaves the characters but ends in NUL.
    b = SysAllocStringLen(u"a\0b", 3);
    EXPECT_EQ(SysStringLen(b), 3u);
    EXPECT_EQ(plat::BstrView(b), std::u16string_view(u"a\0b", 3));
    SysFreeString(b);
    b = SysAllocStringLen(nullptr, 5);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(SysStringLen(b), 5u);
    // Only the terminator is checked, because the characters before it were not given a value.
    EXPECT_EQ(b[5], 0);
    SysFreeString(b);

    // Odd byte lengths keep their count and still end with a whole NUL.
    b = SysAllocStringByteLen("xyz", 3);
    EXPECT_EQ(SysStringByteLen(b), 3u);
    // The character count is the byte count halved and rounded down, so 3 bytes give 1.
    EXPECT_EQ(SysStringLen(b), 1u);
    EXPECT_EQ(std::memcmp(b, "xyz", 3), 0);
    EXPECT_EQ(reinterpret_cast<char*>(b)[3], 0);
    EXPECT_EQ(reinterpret_cast<char*>(b)[4], 0);
    SysFreeString(b);
}

TEST(Bstr, NullIsEmptyAndReallocCopiesFirst) {
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(SysStringByteLen(nullptr), 0u);
    EXPECT_TRUE(plat::BstrView(nullptr).empty());
    SysFreeString(nullptr);

    // The next call passes b + 6, the "world" inside this very string, so the new copy must be
    // made before the old block is freed.
    BSTR b = SysAllocString(u"hello world");
    // The new text may be part of the old one.
    ASSERT_TRUE(SysReAllocStringLen(&b, b + 6, 5));
    EXPECT_EQ(plat::BstrView(b), u"world");
    ASSERT_TRUE(SysReAllocString(&b, u"x"));
    EXPECT_EQ(plat::BstrView(b), u"x");
    EXPECT_FALSE(SysReAllocString(nullptr, u"x"));
    SysFreeString(b);
}

}  // namespace
