// Scope guards: restore on scope end and on exceptions, nested guards,
// replaced savers, resources that stay loaded, and the text predicates.
#include "platform/platform.h"

#include "platform/ui/ui.h"
#include "runtime/foundation/EscapeKeyState.h"
#include "runtime/foundation/Temp.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(CTemp, RestoresAtScopeEndAndOnException) {
    SHORT level = 1;
    double gain = 2.5;
    {
        CTemp t(level);
        CTemp u(gain);
        level = 9;
        gain = -1;
    }
    EXPECT_EQ(level, 1);
    EXPECT_EQ(gain, 2.5);

    CString text(u"old");
    try {
        CTemp t;
        CTemp::CreateStringSaver(t, text);
        text = u"new";
        throw std::runtime_error("leave");
    } catch (const std::runtime_error&) {}
    EXPECT_EQ(text, CString(u"old"));
}

TEST(CTemp, NestedGuardsEndWithOutermostValue) {
    UINT n = 1;
    {
        CTemp outer(n);
        n = 2;
        {
            CTemp inner(n);
            n = 3;
        }
        EXPECT_EQ(n, 2u);
    }
    EXPECT_EQ(n, 1u);
}

TEST(CTemp, ReplacedSaverRestoresFirst) {
    RECT a{1, 2, 3, 4}, b{5, 6, 7, 8};
    {
        CTemp t;
        CTemp::MakeRectSaver(t, a);
        a.left = 100;
        CTemp::MakeRectSaver(t, b);
        EXPECT_EQ(a.left, 1);
        b.top = 200;
    }
    EXPECT_EQ(b.top, 6);
}

struct FakeResource {
    bool stay = false;
    int acquired = 0, released = 0;
    const char16_t* path = u"unset";
    BOOL IsStayLoaded() const { return stay; }
    DWORD Acquire(const char16_t* p, BOOL) {
        path = p;
        ++acquired;
        return 1;
    }
    void Release() { ++released; }
};

TEST(CResourceLoader, AcquiresOnceUnlessStayingLoaded) {
    FakeResource r;
    { CResourceLoaderT<FakeResource> guard(&r); }
    EXPECT_EQ(r.acquired, 1);
    EXPECT_EQ(r.released, 1);
    EXPECT_EQ(r.path, nullptr);  // the resource's own file

    FakeResource stays;
    stays.stay = true;
    { CResourceLoaderT<FakeResource> guard(&stays); }
    EXPECT_EQ(stays.acquired, 0);
    EXPECT_EQ(stays.released, 0);
    { CResourceLoaderT<FakeResource> guard(nullptr); }
}

TEST(TextPredicates, CaseSensitiveAndEmpty) {
    EXPECT_FALSE(IsSameString(u"Main", u"main"));
    EXPECT_TRUE(IsSameString(u"Main", u"Main"));
    EXPECT_FALSE(IsTextNotEmpty(u""));
    EXPECT_TRUE(IsTextNotEmpty(u" "));
}

}  // namespace

TEST(CEscapeKeyState, SeesTheKeyHeldAndATapBetweenPolls) {
    // A tap nobody polled (the Escape that closed a dialog) is past.
    keybd_event(VK_ESCAPE, 0, 0, 0);
    keybd_event(VK_ESCAPE, 0, KEYEVENTF_KEYUP, 0);
    CEscapeKeyState idle;
    EXPECT_EQ(27u, idle.m_nVirtKey);
    EXPECT_FALSE(idle.m_bDown);
    EXPECT_FALSE(idle.IsKeyDown()) << "a tap before the construction";

    keybd_event(VK_ESCAPE, 0, 0, 0);
    EXPECT_TRUE(idle.IsKeyDown()) << "held";
    EXPECT_TRUE(idle.IsKeyDown()) << "still held";
    keybd_event(VK_ESCAPE, 0, KEYEVENTF_KEYUP, 0);
    EXPECT_FALSE(idle.IsKeyDown()) << "released and already seen";

    // A tap between two polls is not lost.
    keybd_event(VK_ESCAPE, 0, 0, 0);
    keybd_event(VK_ESCAPE, 0, KEYEVENTF_KEYUP, 0);
    EXPECT_TRUE(idle.IsKeyDown());
    EXPECT_FALSE(idle.IsKeyDown());
}
