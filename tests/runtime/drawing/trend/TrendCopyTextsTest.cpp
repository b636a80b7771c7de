// Copies and clones of a trend, and its texts and variable names as the
// project's translation and renaming services see them.
#include "platform/platform.h"

#include "runtime/drawing/trend/DrawTrend.h"
#include "platform/gdi/gdi.h"
#include "runtime/shell/GlobalDrawing.h"
#include "tests/common/ScopedDataRoot.h"
#include "tests/runtime/drawing/FakeScreen.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace {

// Checks what a trend hands over or takes back as a whole: clones, styles taken from another
// trend, replaced texts and variable names, changed and restored colours, and a settings file
// saved and loaded. Every test starts from MakeTrend, which adds the pens Level, Temp and Flow in
// that order, each with a variable of the same name, so front() is Level and back() is Flow. The
// trend gets the screen as a raw pointer, so each test declares its FakeScreen first and the trend
// is destroyed before it.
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
    // Paused data has one slot per sample, so both stores get 8 entries to match t->samples. Only
    // slot 0 gets a recognisable value, and ValidSamples = 1 below counts just that one.
    t->PausedTimeStamps.assign(8, SYSTEMTIME{});
    t->PausedTimeStamps[0].wYear = 2026;
    for (CTrendObj& p : t->Pens) {
        p.ResizePausedValues(8);
        p.PausedValues[0] = 4.5;
    }
    t->ValidSamples = 1;
    // The caller owns the clone through the base class pointer. The cast below proves it is still
    // a trend, and c only borrows it.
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
    // A longer store in the clone is accepted. The assertion stops the test before slot 0 is read
    // from a store that is too short.
    ASSERT_GE(c->PausedTimeStamps.size(), 8u);
    EXPECT_EQ(c->PausedTimeStamps[0].wYear, 2026);
}

// Restyling from another trend: pen data by pen name, the trend's own
// data whatever the pens are called; only what the flags select.
TEST(TrendCopy, StyleFromAnotherTrendPenByPenName) {
    FakeScreen screen;
    auto t = MakeTrend(&screen);
    auto source = MakeTrend(&screen);
    // Level keeps its name in the source and the last pen loses its own, so one pen has a partner
    // by name and one has none, although both still have a partner by position.
    source->Pens.front().var = u"Other";
    source->Pens.front().max = 500.0;
    source->Pens.front().stroke.lopnColor = 0x123456;
    source->Pens.back().name = u"Renamed";
    source->Pens.back().stroke.lopnColor = 0x654321;
    source->CommandVariables[CDrawTrendObj::VarEnable] = u"On";
    source->xcol = 0x111111;
    source->TrendBrush.lbColor = 0x222222;
    source->TimeFont.lfHeight = -30;
    int counter = 0;
    // Read before the copy, because the test never sets Flow's colour itself and needs the old
    // value to show that it stayed.
    const COLORREF flowColour = t->Pens.back().stroke.lopnColor;
    t->PresText = t->PresCol = t->PresVar = 0;
    source->PresText = source->PresCol = source->PresVar = 0;
    // Colours and variables are selected, fonts are not. The pen's max of 500 is expected to come
    // along with this selection, while the font height of -30 must stay behind.
    ASSERT_TRUE(
        t->CopyStyleFrom(nullptr, source.get(), CString(), CDrawObj::kPresCol | CDrawObj::kPresVar, counter, FALSE));
    EXPECT_EQ(t->Pens.front().var, u"Other");
    EXPECT_EQ(t->Pens.front().max, 500.0);
    EXPECT_EQ(t->Pens.front().stroke.lopnColor, 0x123456u);
    EXPECT_EQ(t->Pens.back().stroke.lopnColor, flowColour);  // no pen "Flow" in the source
    EXPECT_EQ(t->Pens.back().var, u"Flow");
    EXPECT_EQ(t->CommandVariables[CDrawTrendObj::VarEnable], u"On");
    EXPECT_EQ(t->xcol, 0x111111u);
    EXPECT_EQ(t->TrendBrush.lbColor, 0x222222u);
    EXPECT_NE(t->TimeFont.lfHeight, -30);  // fonts not selected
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
    // The map goes from old name to new name. The first pen has Level both as its name and as its
    // variable; the check below covers the variable.
    renamed.SetAt(u"Level", u"TankLevel");
    t->ReplaceVariableNames(renamed);
    EXPECT_EQ(t->Pens.front().var, CString(u"TankLevel"));

    CStringList used;
    t->GetUsedVariables(used);
    int temps = 0;
    // GetNext returns the current entry and moves pos on, so it may be called only once per turn.
    // The loop ends when pos becomes null after the last entry.
    for (POSITION pos = used.GetHeadPosition(); pos;)
        if (used.GetNext(pos) == u"Temp") ++temps;
    EXPECT_EQ(temps, 1);  // a command variable that is also a pen variable
    EXPECT_EQ(used.GetHead(), CString(u"Temp"));  // command variables first

    auto bare = std::make_unique<CDrawTrendObj>(RECT{0, 0, 10, 10});
    // The same value is asked of both trends. This one has no pens and no command variables, so it
    // has nothing that could use a link.
    EXPECT_FALSE(bare->UsesLinks(0x1000000));
    EXPECT_TRUE(t->UsesLinks(0x1000000));
}

}  // namespace

namespace {

TEST(TrendColours, GreyLightenAndRestoreReachPensAndAreas) {
    FakeScreen screen;
    auto t = MakeTrend(&screen);
    t->TrendBrush.lbColor = RGB(30, 60, 90);
    t->xcol = RGB(200, 0, 100);
    t->Pens.front().stroke.lopnColor = RGB(255, 0, 0);
    t->Pens.front().MaxLine.lopnColor = RGB(0, 0, 255);
    t->SetGrayColors();
    // If a second call kept the colours again, it would keep the grey ones and the restore below
    // would bring back grey.
    t->SetGrayColors();  // keeps nothing new
    // Grey is the plain average of the three channels: (30 + 60 + 90) / 3 = 60. Pure red and pure
    // blue both give 255 / 3 = 85, which a grey weighted by brightness would not.
    EXPECT_EQ(t->TrendBrush.lbColor, RGB(60, 60, 60));
    EXPECT_EQ(t->Pens.front().stroke.lopnColor, RGB(85, 85, 85));
    EXPECT_EQ(t->Pens.front().MaxLine.lopnColor, RGB(85, 85, 85));
    t->SaveRestoreColors(FALSE);
    EXPECT_EQ(t->TrendBrush.lbColor, RGB(30, 60, 90));
    EXPECT_EQ(t->xcol, RGB(200, 0, 100));
    EXPECT_EQ(t->Pens.front().stroke.lopnColor, RGB(255, 0, 0));
    // Lightened once from the kept colour, not twice.
    COLORREF expected = RGB(30, 60, 90);
    // The expected colour comes from the same helper, applied once to the original colour. The
    // test therefore checks the starting colour and the single step, not the helper's formula.
    AdjustColorLightness(expected, 20);
    t->LightenColors(20);
    EXPECT_EQ(t->TrendBrush.lbColor, expected);
}

TEST(TrendColours, InsideRectIsTheTitleArea) {
    FakeScreen screen;
    auto t = MakeTrend(&screen);
    t->ShowTitle = 0;
    t->CalcLayout(TRUE);
    const RECT none = t->GetInsideRect();
    // Either side may collapse: no width or no height is enough for the rectangle to count as
    // empty.
    EXPECT_TRUE(none.right <= none.left || none.bottom <= none.top);
    t->ShowTitle = 1;
    t->CalcLayout(TRUE);
    const RECT r = t->GetInsideRect();
    EXPECT_GT(r.right, r.left);
    EXPECT_GE(r.top, t->TitleRect.top);
    EXPECT_LE(r.bottom, t->TitleRect.bottom);
}

}  // namespace

namespace {

TEST(TrendSettingsFile, SaveAndLoadGiveBackTheSettings) {
    testutil::ScopedDataRoot root("trend-ext");
    std::filesystem::create_directories(root.Path() + "/data");
    FakeScreen screen;
    screen.dataPath = u"\\data\\";
    auto t = MakeTrend(&screen);
    t->Name = u"Tank";
    t->ExtFile = u"Setup1";
    t->filter = u"Lvl > 2";
    t->Pens.front().max = 250.5;
    ASSERT_TRUE(t->SaveExtSettings());
    ASSERT_TRUE(std::filesystem::exists(root.Path() + "/data/Setup1.tsxml"));

    const RECT place = t->LogicalRect;
    t->filter = u"";
    // Removing a pen after the save makes the load rebuild the pen list; filling values into the
    // pens still present would leave only two.
    t->Pens.pop_back();
    t->Pens.front().max = 1;
    t->Name = u"Tank";
    // Moved after the save, so the place in use differs from the one the trend had when the file
    // was written.
    t->SetLogicalRect(RECT{10, 10, 200, 150});
    // Read back from the trend, so the later comparison uses the rectangle it really holds after
    // the move.
    const RECT moved = t->LogicalRect;
    ASSERT_TRUE(t->LoadExtSettings());
    EXPECT_EQ(t->filter, CString(u"Lvl > 2"));
    ASSERT_EQ(t->Pens.size(), 3u);
    EXPECT_EQ(t->Pens.front().max, 250.5);
    EXPECT_EQ(t->Name, CString(u"Tank"));
    EXPECT_EQ(t->ExtFile, CString(u"Setup1"));
    EXPECT_TRUE(EqualRect(&t->LogicalRect, &moved));  // a load does not move the trend
    (void)place;

    // A name that leaves the data folder is refused.
    t->ExtFile = u"..\\..\\etc\\passwd";
    EXPECT_FALSE(t->SaveExtSettings());
    EXPECT_FALSE(t->LoadExtSettings());
}

}  // namespace
