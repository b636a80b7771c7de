// Copies and clones of a trend, and its texts and variable names as the
// project's translation and renaming services see them.
#include "platform/platform.h"

#include "runtime/drawing/trend/DrawTrend.h"
#include "tests/runtime/drawing/FakeScreen.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

std::unique_ptr<CDrawTrendObj> MakeTrend(IDrawScreen* screen) {
    auto t = std::make_unique<CDrawTrendObj>(RECT{0, 0, 300, 200});
    t->SetScreen(screen);
    t->samples = 8;
    for (const char16_t* name : {u"Level", u"Temp", u"Flow"}) {
        CTrendObj p;
        p.name = name;
        p.var = name;
        t->AddPen(p);
    }
    t->RecalcPosition(nullptr, FALSE);
    return t;
}

TEST(TrendCopy, CloneOfAFrozenTrend) {
    FakeScreen screen;
    auto t = MakeTrend(&screen);
    t->Freezed = 1;
    t->DrawGridAfter = 1;
    t->logger = u"Line";
    t->filter = u"Lvl > 1";
    t->PausedTimeStamps.assign(8, SYSTEMTIME{});
    t->PausedTimeStamps[0].wYear = 2026;
    for (CTrendObj& p : t->Pens) {
        p.ResizePausedValues(8);
        p.PausedValues[0] = 4.5;
    }
    t->ValidSamples = 1;
    std::unique_ptr<CDrawObj> clone(t->Clone(nullptr));
    auto* c = dynamic_cast<CDrawTrendObj*>(clone.get());
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->Freezed);
    EXPECT_EQ(c->DrawGridAfter, 0);  // its own default
    EXPECT_EQ(c->logger, CString(u"Line"));
    EXPECT_EQ(c->filter, CString(u"Lvl > 1"));
    EXPECT_EQ(c->ValidSamples, 1u);
    ASSERT_EQ(c->Pens.size(), 3u);
    EXPECT_EQ(c->Pens.front().name, CString(u"Level"));
    EXPECT_EQ(c->Pens.back().name, CString(u"Flow"));
    EXPECT_EQ(c->Pens.back().PausedValues[0], 4.5);
    ASSERT_GE(c->PausedTimeStamps.size(), 8u);
    EXPECT_EQ(c->PausedTimeStamps[0].wYear, 2026);
}

TEST(TrendTexts, TextsAndVariableNames) {
    FakeScreen screen;
    auto t = MakeTrend(&screen);
    t->Pens.front().fmt = u"x.x";
    t->Pens.front().eng = u"m";
    t->ButtonTexts[CDrawTrendObj::BtnPauseRun] = u"Pause";
    t->ButtonTexts[20] = u"Year";  // time-frame captions are not offered
    t->CommandVariables[CDrawTrendObj::VarEnable] = u"Temp";
    t->CommandVariables[CDrawTrendObj::VarReset] = u"Clear";

    CMapStringToString texts;
    t->GetTextStrings(texts);
    CString value;
    EXPECT_TRUE(texts.Lookup(u"x.x", value));
    EXPECT_TRUE(texts.Lookup(u"Pause", value));
    EXPECT_FALSE(texts.Lookup(u"Year", value));
    EXPECT_FALSE(texts.Lookup(u"", value));

    CMapStringToString translated;
    translated.SetAt(u"Pause", u"Halt");
    translated.SetAt(u"m", u"");
    t->ReplaceTextStrings(translated);
    EXPECT_EQ(t->ButtonTexts[CDrawTrendObj::BtnPauseRun], CString(u"Halt"));
    EXPECT_EQ(t->Pens.front().eng, CString(u"m"));

    CMapStringToString renamed;
    renamed.SetAt(u"Level", u"TankLevel");
    t->ReplaceVariableNames(renamed);
    EXPECT_EQ(t->Pens.front().var, CString(u"TankLevel"));

    CStringList used;
    t->GetUsedVariables(used);
    int temps = 0;
    for (POSITION pos = used.GetHeadPosition(); pos;)
        if (used.GetNext(pos) == u"Temp") ++temps;
    EXPECT_EQ(temps, 1);  // a command variable that is also a pen variable
    EXPECT_EQ(used.GetHead(), CString(u"Temp"));  // command variables first

    auto bare = std::make_unique<CDrawTrendObj>(RECT{0, 0, 10, 10});
    EXPECT_FALSE(bare->UsesLinks(0x1000000));
    EXPECT_TRUE(t->UsesLinks(0x1000000));
}

}  // namespace
