// The clipboard's data handles: text handed over in local memory, read back
// in either text format, and the same contents as the edit control sees.
#include "tests/platform/ui/UiTestUtil.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace uitest;

namespace {

HLOCAL Block(const void* bytes, size_t n) {
    HLOCAL h = LocalAlloc(LMEM_MOVEABLE, n);
    std::memcpy(LocalLock(h), bytes, n);
    LocalUnlock(h);
    return h;
}

std::u16string Unicode(HANDLE h) {
    std::u16string s(static_cast<const char16_t*>(LocalLock(h)));
    LocalUnlock(h);
    return s;
}

std::string Ansi(HANDLE h) {
    std::string s(static_cast<const char*>(LocalLock(h)));
    LocalUnlock(h);
    return s;
}

TEST(Clipboard, TextHandedOverInLocalMemoryReadsBackInBothFormats) {
    struct Case {
        UINT format;
        std::string bytes;  // what the block holds
        std::u16string text;
        std::string asAnsi;
    } cases[] = {
        {CF_UNICODETEXT, std::string("H\0i\0\xe9\0\xa9\x03\0\0", 10), u"Hi\u00e9\u03a9", "Hi\xe9?"},
        {CF_TEXT, std::string("Tank 3\0", 7), u"Tank 3", "Tank 3"},
        {CF_TEXT, std::string("no end", 6), u"no end", "no end"},  // no terminator: not read past
        {CF_UNICODETEXT, std::string("A\0B", 3), u"A", "A"},  // an odd last byte is no character
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        ASSERT_TRUE(OpenClipboard(nullptr));
        EmptyClipboard();
        HLOCAL h = Block(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(SetClipboardData(c.format, h), h);
        CloseClipboard();
        EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
        EXPECT_EQ(plat::GetClipboardText(), c.text);
        HANDLE u = GetClipboardData(CF_UNICODETEXT);
        ASSERT_NE(u, nullptr);
        EXPECT_EQ(Unicode(u), c.text);
        EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), u) << "one handle while the contents stay";
        HANDLE a = GetClipboardData(CF_TEXT);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(Ansi(a), c.asAnsi);
    }
    // Failures leave the contents alone.
    EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, nullptr), nullptr);
    EXPECT_EQ(SetClipboardData(2 /* a bitmap */, LocalAlloc(LPTR, 4)), nullptr);
    EXPECT_EQ(GetClipboardData(2), nullptr);
    EXPECT_EQ(plat::GetClipboardText(), u"A");
    EmptyClipboard();
    EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), nullptr);
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
}

TEST(Clipboard, EditControlPastesWhatTheHandleHeldAndCopiesIntoHandles) {
    HWND top = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 200, 100);
    HWND edit = CreateWindowExW(0, u"EDIT", u"", WS_CHILD | WS_VISIBLE, 0, 0, 150, 20, top, nullptr, nullptr, nullptr);
    ASSERT_NE(edit, nullptr);
    const char16_t pasted[] = u"Valve 7";
    OpenClipboard(top);
    EmptyClipboard();
    SetClipboardData(CF_UNICODETEXT, Block(pasted, sizeof pasted));
    CloseClipboard();
    SendMessageW(edit, WM_PASTE, 0, 0);
    EXPECT_EQ(TextOf(edit), u"Valve 7");
    SetWindowTextW(edit, u"Pump");
    SendMessageW(edit, EM_SETSEL, 0, -1);
    SendMessageW(edit, WM_COPY, 0, 0);
    HANDLE h = GetClipboardData(CF_UNICODETEXT);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(Unicode(h), u"Pump");
    DestroyWindow(top);
    EmptyClipboard();
}

}  // namespace
