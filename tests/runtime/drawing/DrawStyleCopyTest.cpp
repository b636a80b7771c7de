// A public symbol's settings copied onto an object: what the kept object's
// keep flags (or the caller's) preserve, and what always comes from it.
#include "platform/platform.h"

#include "platform/gdi/Region.h"
#include "runtime/drawing/core/DrawObj.h"
#include "runtime/drawing/core/DynamicDrawObj.h"

#include <gtest/gtest.h>

namespace {

struct Pair {
    Pair() : symbol(RECT{0, 0, 30, 10}), kept(RECT{100, 200, 140, 260}), copy(RECT{0, 0, 30, 10}) {
        symbol.Text = u"Symbol";
        symbol.Pen.lopnColor = 0x0000FF;
        symbol.Dynamics = new CDynamicDrawObj(&symbol);
        symbol.Dynamics->MX.Var = u"SymbolMove";
        kept.Name = u"Pump1";
        kept.PubName = u"Pump";
        kept.Text = u"Kept";
        kept.Pen.lopnColor = 0x00FF00;
        kept.EnableVariable = u"Enable1";
        kept.Dynamics = new CDynamicDrawObj(&kept);
        kept.Dynamics->MX.enabled = true;
        kept.Dynamics->MX.Var = u"KeptMove";
        kept.EnsureAliases().SetAt(u"Tank", u"T1");
        // Everything the flags can keep is off on the kept object.
        kept.PresSize = kept.PresDyn = kept.PresCode = kept.PresText = kept.PresCol = kept.PresCom = kept.PresVar = 0;
    }
    CDrawObj symbol, kept, copy;
};

TEST(DrawStyleCopy, KeepFlagsFromATable) {
    const struct {
        const char* name;
        DWORD flags;
        const char16_t* text;
        COLORREF pen;
        const char16_t* enable;
        const char16_t* move;  // the move animation's variable
        RECT rect;
    } cases[] = {
        // Nothing kept: the symbol's size at the kept object's corner, the
        // kept object's animation switches without its variables.
        {"nothing", 0, u"", 0xC0000008, u"", u"", RECT{100, 200, 130, 210}},
        {"size", CDrawObj::kPresSize, u"", 0xC0000008, u"", u"", RECT{100, 200, 130, 210}},
        {"text", CDrawObj::kPresText, u"Kept", 0xC0000008, u"", u"", RECT{100, 200, 130, 210}},
        {"colours", CDrawObj::kPresCol, u"", 0x00FF00, u"", u"", RECT{100, 200, 130, 210}},
        {"variables", CDrawObj::kPresVar, u"", 0xC0000008, u"Enable1", u"KeptMove", RECT{100, 200, 130, 210}},
        {"animations", CDrawObj::kPresDyn, u"", 0xC0000008, u"", u"SymbolMove", RECT{100, 200, 130, 210}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Pair p;
        int counter = -1;
        p.copy.CopyStyleFrom(&p.symbol, &p.kept, p.kept.PubName, c.flags, counter, TRUE);
        EXPECT_EQ(p.copy.Text, CString(c.text));
        EXPECT_EQ(p.copy.Pen.lopnColor, c.pen);
        EXPECT_EQ(p.copy.EnableVariable, CString(c.enable));
        ASSERT_NE(p.copy.Dynamics, nullptr);
        EXPECT_TRUE(p.copy.Dynamics->MX.enabled) << "the kept object's switches";
        EXPECT_EQ(p.copy.Dynamics->MX.Var, CString(c.move));
        const RECT& r = p.copy.GetLogicalRect();
        EXPECT_TRUE(EqualRect(&r, &c.rect)) << r.left << "," << r.top << "," << r.right << "," << r.bottom;
        // Always from the kept object: its names and aliases.
        EXPECT_EQ(p.copy.Name, CString(u"Pump1"));
        EXPECT_EQ(p.copy.PubName, CString(u"Pump"));
        CString tank;
        ASSERT_NE(p.copy.AliasesList, nullptr);
        EXPECT_TRUE(p.copy.AliasesList->Lookup(u"Tank", tank));
        EXPECT_EQ(tank, CString(u"T1"));
    }

    // The size is kept only when both the caller and the kept object ask.
    Pair both;
    both.kept.PresSize = 1;
    int counter = -1;
    both.copy.CopyStyleFrom(&both.symbol, &both.kept, both.kept.PubName, CDrawObj::kPresSize, counter, TRUE);
    const RECT want{100, 200, 140, 260};
    EXPECT_TRUE(EqualRect(&both.copy.GetLogicalRect(), &want));
}

}  // namespace
