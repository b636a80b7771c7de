// A paused trend on a real screen view driven by posted input: freezing by
// key, the cursor by click and drag, paging by key, a rubber band, a tap
// that applies the zoom, Escape that undoes it and a right-button pan;
// golden pictures at a few steps. Paging and button states from tables.
#include "platform/platform.h"

#include "platform/gdi/gdi.h"
#include "platform/ui/WinUser.h"
#include "platform/ui/ui.h"
#include "platform/win32/MessageQueue.h"
#include "runtime/drawing/trend/DrawTrend.h"
#include "tests/runtime/drawing/trend/TrendFrameClock.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/screens/ResourceSynoptic.h"
#include "runtime/screens/SynopticView.h"
#include "tests/common/Canvas.h"
#include "tests/common/Golden.h"
#include "tests/common/PumpUntil.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

LOGFONTW TestFont() {
    LOGFONTW font{};
    font.lfHeight = -10;
    font.lfWeight = FW_NORMAL;
    const char16_t face[] = u"DejaVu Sans";
    std::copy(std::begin(face), std::end(face), font.lfFaceName);
    return font;
}

struct Running {
    Running() { GetGlobalData().m_bRunning = true; }
    ~Running() { GetGlobalData().m_bRunning = false; }
};

struct ViewFrame {
    explicit ViewFrame(CResourceSynoptic& screen) {
        CCreateContext ctx;
        ctx.m_pNewViewClass = RUNTIME_CLASS(CSynopticView);
        ctx.m_pCurrentDoc = &screen;
        frame = new CFrameWnd;
        EXPECT_TRUE(
            frame->Create(nullptr, u"T", WS_POPUP | WS_VISIBLE, CRect(0, 0, 420, 280), nullptr, nullptr, 0, &ctx));
        view = dynamic_cast<CSynopticView*>(frame->GetActiveView());
        frame->InitialUpdateFrame(&screen, TRUE);
    }
    ~ViewFrame() { frame->DestroyWindow(); }
    CFrameWnd* frame = nullptr;
    CSynopticView* view = nullptr;
};

class Input {
public:
    explicit Input(HWND view) : view(view) {}
    POINT Screen(POINT p) const {
        ClientToScreen(view, &p);
        return p;
    }
    void Mouse(UINT message, POINT p) {
        const POINT s = Screen(p);
        plat::InjectMouse(message, s.x, s.y);
    }
    void Click(POINT p) {
        Mouse(WM_LBUTTONDOWN, p);
        Mouse(WM_LBUTTONUP, p);
        testutil::PumpPending();
    }
    void Drag(POINT from, POINT to, bool right = false) {
        Mouse(right ? WM_RBUTTONDOWN : WM_LBUTTONDOWN, from);
        Mouse(WM_MOUSEMOVE, POINT{(from.x + to.x) / 2, (from.y + to.y) / 2});
        Mouse(WM_MOUSEMOVE, to);
        Mouse(right ? WM_RBUTTONUP : WM_LBUTTONUP, to);
        testutil::PumpPending();
    }
    void Key(UINT vk) {
        plat::InjectKey(vk, true);
        plat::InjectKey(vk, false);
        testutil::PumpPending();
    }
    HWND view;
};

std::string Golden(CDrawTrendObj& t, const char* name) {
    testgdi::Canvas canvas(420, 280);
    canvas.FillWhite();
    t.ReleasePlotBitmap();
    t.Draw(canvas.dc);
    return testgolden::CompareGolden(canvas.bmp, std::string("drawing/") + name);
}

// Ends the modal loops once one runs (a stop of the program: the main
// window's close); a loop still running after a while is let go by the
// button's release at g_release, and the case fails.
bool g_stopped = false;
int g_ticks = 0;
POINT g_release{};
void CALLBACK StopInTheLoop(HWND, UINT, UINT_PTR id, DWORD) {
    if (plat::ModalLoopDepth() > 0) {
        KillTimer(nullptr, id);
        plat::EndModalLoops();
        g_stopped = true;
    } else if (++g_ticks == 100) {
        KillTimer(nullptr, id);
        plat::InjectMouse(WM_LBUTTONUP, g_release.x, g_release.y);
    }
}

TEST(TrendInput, CursorPagingZoomAndPanFromPostedInput) {
    Running running;
    // The time area is sized by a label of today's date: the pictures are of one day's.
    const trendtest::FixedClock clock(COleDateTime(2026, 12, 30, 18, 0, 0));
    CResourceSynoptic screen;
    // Fitted to the window the screen keeps its own scale.
    screen.SizeX = 420;
    screen.SizeY = 280;
    auto* t = new CDrawTrendObj(RECT{10, 10, 410, 270});
    t->RequestedPeriod = {0, 0, 1, 0, 1, 0, 1, 0};
    t->samples = 150;
    t->borders = 0;
    t->ShowTitle = 0;
    t->ScaleFont = t->LegendFont = t->TimeFont = TestFont();
    t->TrendBrush = LOGBRUSH{BS_SOLID, 0xFFFFFF, 0};
    t->Brush = LOGBRUSH{BS_SOLID, 0xE0E0E0, 0};
    t->ShowPauseRunBtn = t->ShowPagePrevBtn = t->ShowPageNextBtn = 1;
    CTrendObj pen;
    pen.name = u"Level";
    pen.stroke = LOGPEN{PS_SOLID, {1, 1}, 0x0000C0};
    pen.min = pen.ScaleMin = 0;
    pen.max = pen.ScaleMax = 100;
    t->AddPen(pen);
    screen.AddDrawObject(t);
    ViewFrame vf(screen);
    ASSERT_TRUE(vf.view->IsRunning());
    ASSERT_TRUE(t->Running);
    t->StopRecording();
    {
        // Samples the thread took before it stopped would shift the fixed ones.
        std::lock_guard guard(t->SamplesLock);
        t->NewTimeStamps.clear();
        for (CTrendObj& q : t->Pens) q.NewValues.clear();
    }
    t->RecalcPosition(nullptr, FALSE);
    // Fixed samples: a ramp with a wave, one a second back from 12:00:00.
    ASSERT_EQ(t->TimeStamps.size(), t->samples);
    CTrendObj& p = t->Pens.front();
    for (DWORD i = 0; i < t->samples; ++i) {
        p.Values[i] = 50 + 40 * std::sin(i / 9.0);
        SYSTEMTIME st{2026, 5, 5, 1, 12, 0, 0, 0};
        const long seconds = 12 * 3600 - long(i);
        st.wHour = WORD(seconds / 3600), st.wMinute = WORD(seconds / 60 % 60), st.wSecond = WORD(seconds % 60);
        t->TimeStamps[i] = st;
    }
    t->ValidSamples = t->samples;
    t->CalcPoints();
    SetFocus(vf.view->GetSafeHwnd());
    Input in(vf.view->GetSafeHwnd());
    const RECT a = t->TrendAreaRect;
    const double pps = t->PixelsPerSample;
    const DWORD view = t->ViewSamples;
    ASSERT_GT(view, 10u);

    // Keys reach the trend once it has the focus.
    in.Key('S');
    EXPECT_FALSE(t->Freezed);
    in.Click(POINT{a.left + 5, a.top + 5});
    // S pauses: the cursor stands in the middle of the view.
    in.Key('S');
    ASSERT_TRUE(t->Freezed);
    EXPECT_EQ(t->CursorPos, view / 2);
    EXPECT_TRUE(t->ButtonStates[CDrawTrendObj::BtnPauseRun] & CDrawTrendObj::StateSelected);
    EXPECT_EQ(Golden(*t, "trend_frozen"), "");

    // A click and a drag put the cursor under the pointer.
    const int my = (a.top + a.bottom) / 2;
    in.Click(POINT{a.right - 40, my});
    EXPECT_EQ(t->CursorPos, DWORD(40 / pps));
    in.Drag(POINT{a.right - 60, my}, POINT{a.right - 100, my});
    EXPECT_EQ(t->CursorPos, DWORD(100 / pps));

    // Page Down goes one page older and Page Up back; the cursor follows.
    const DWORD cursor = t->CursorPos;
    in.Key(VK_NEXT);
    EXPECT_EQ(t->ScrollPosition, view - 1);
    EXPECT_EQ(t->CursorPos, cursor + view - 1);
    EXPECT_TRUE(t->ButtonStates[CDrawTrendObj::BtnNext] & CDrawTrendObj::StateEnabled);
    in.Key(VK_PRIOR);
    EXPECT_EQ(t->ScrollPosition, 0u);
    EXPECT_EQ(t->CursorPos, cursor);

    // Z, a rubber band, then a tap inside it applies the zoom.
    in.Key('Z');
    ASSERT_TRUE(t->ZoomMode);
    EXPECT_TRUE(EqualRect(&t->ZoomRect, &a));
    // A stop while a band is drawn, its button still down: the band goes.
    g_release = in.Screen(POINT{a.right - 20, a.bottom - 20});
    SetTimer(nullptr, 0, 20, &StopInTheLoop);
    in.Mouse(WM_LBUTTONDOWN, POINT{a.left + 20, a.top + 20});
    in.Mouse(WM_MOUSEMOVE, POINT{a.right - 20, a.bottom - 20});
    EXPECT_TRUE(testutil::PumpUntil([] { return g_stopped || g_ticks >= 100; }, 10000));
    EXPECT_TRUE(g_stopped) << "the band stayed";
    EXPECT_TRUE(EqualRect(&t->ZoomRect, &a));
    EXPECT_TRUE(t->ZoomMode);
    const RECT band{a.left + 120, a.top + 30, a.right - 80, a.bottom - 40};
    in.Drag(POINT{band.left, band.top}, POINT{band.right, band.bottom});
    EXPECT_TRUE(EqualRect(&t->ZoomRect, &band))
        << t->ZoomRect.left << "," << t->ZoomRect.top << "," << t->ZoomRect.right << "," << t->ZoomRect.bottom;
    EXPECT_EQ(Golden(*t, "trend_zoom_band"), "");
    in.Click(POINT{(band.left + band.right) / 2, (band.top + band.bottom) / 2});
    const double h = a.bottom - a.top;
    EXPECT_NEAR(p.ScaleMin, 100 * (a.bottom - band.bottom) / h, 1e-9);
    EXPECT_NEAR(p.ScaleMax, 100 * (a.bottom - band.top) / h, 1e-9);
    EXPECT_EQ(t->ScrollPosition, DWORD(std::lround(80 / pps)));
    EXPECT_LT(t->ViewSamples, view);
    EXPECT_TRUE(EqualRect(&t->ZoomRect, &a));
    EXPECT_EQ(Golden(*t, "trend_zoomed"), "");

    // Escape leaves zoom mode, a second Escape undoes the zoom at once.
    in.Key(VK_ESCAPE);
    EXPECT_FALSE(t->ZoomMode);
    in.Key(VK_ESCAPE);
    EXPECT_EQ(p.ScaleMin, 0.0);
    EXPECT_EQ(p.ScaleMax, 100.0);
    EXPECT_EQ(t->ViewSamples, view);

    // A right-button drag pans: down by a fifth of the plot shifts the range
    // by a fifth; a drag to the left pages to older samples.
    const int fifth = (a.bottom - a.top) / 5;
    in.Drag(POINT{a.right - 50, a.top + 20}, POINT{a.right - 50, a.top + 20 + fifth}, true);
    EXPECT_NEAR(p.ScaleMin, 100.0 * fifth / h, 1e-9);
    EXPECT_NEAR(p.ScaleMax, 100.0 + 100.0 * fifth / h, 1e-9);
    EXPECT_TRUE(t->PanMoved);
    in.Drag(POINT{a.right - 50, my}, POINT{a.right - 80, my}, true);
    EXPECT_EQ(t->ScrollPosition, 30u);

    // Running again drops the pan and returns to the newest samples.
    in.Click(POINT{
        (t->ButtonRects[CDrawTrendObj::BtnPauseRun].left + t->ButtonRects[CDrawTrendObj::BtnPauseRun].right) / 2,
        (t->ButtonRects[CDrawTrendObj::BtnPauseRun].top + t->ButtonRects[CDrawTrendObj::BtnPauseRun].bottom) / 2});
    EXPECT_FALSE(t->Freezed);
    EXPECT_EQ(p.ScaleMin, 0.0);
    EXPECT_EQ(t->ScrollPosition, 0u);
}

TEST(TrendInput, LegendCheckBoxesAndASlidOffButton) {
    Running running;
    CResourceSynoptic screen;
    screen.SizeX = 420;
    screen.SizeY = 280;
    auto* t = new CDrawTrendObj(RECT{10, 10, 410, 270});
    t->ScaleFont = t->LegendFont = t->TimeFont = TestFont();
    t->ShowPauseRunBtn = 1;
    for (const char16_t* name : {u"A", u"B", u"C"}) {
        CTrendObj pen;
        pen.name = name;
        t->AddPen(pen);
    }
    screen.AddDrawObject(t);
    ViewFrame vf(screen);
    t->StopRecording();
    t->RecalcPosition(nullptr, FALSE);
    Input in(vf.view->GetSafeHwnd());
    // The first line's check box: the first pixels of the line below the header.
    HDC dc = CreateCompatibleDC(nullptr);
    HFONT font = CreateFontIndirectW(&t->LegendFont);
    HGDIOBJ old = SelectObject(dc, font);
    SIZE eight{};
    GetTextExtentPoint32W(dc, u"8", 1, &eight);
    SelectObject(dc, old);
    DeleteObject(font);
    DeleteDC(dc);
    const int h = eight.cy;
    auto box = [&](int line) {
        return POINT{t->LegendAreaRect.left + 3, t->LegendAreaRect.top + h * (line + 1) + h / 2};
    };
    auto shown = [&] {
        std::string v;
        for (CTrendObj& p : t->Pens) v += p.visible ? '1' : '0';
        return v;
    };
    ASSERT_EQ(t->LegendCheckBoxFromPoint(box(1)), &*std::next(t->Pens.begin()));
    in.Click(box(1));
    EXPECT_EQ(shown(), "101");
    // Ctrl and a click: only that pen.
    plat::InjectKey(VK_CONTROL, true);
    in.Click(box(2));
    plat::InjectKey(VK_CONTROL, false);
    testutil::PumpPending();
    EXPECT_EQ(shown(), "001");
    // A press on Pause/Run released after sliding off does nothing; sliding
    // back before the release does.
    const RECT& b = t->ButtonRects[CDrawTrendObj::BtnPauseRun];
    const POINT on{(b.left + b.right) / 2, (b.top + b.bottom) / 2};
    const POINT off{on.x, t->TrendAreaRect.top + 5};
    in.Mouse(WM_LBUTTONDOWN, on);
    in.Mouse(WM_MOUSEMOVE, off);
    in.Mouse(WM_LBUTTONUP, off);
    testutil::PumpPending();
    EXPECT_FALSE(t->Freezed);
    in.Mouse(WM_LBUTTONDOWN, POINT{on.x + 8, on.y});
    in.Mouse(WM_MOUSEMOVE, off);
    in.Mouse(WM_MOUSEMOVE, POINT{on.x + 8, on.y});
    in.Mouse(WM_LBUTTONUP, POINT{on.x + 8, on.y});
    testutil::PumpPending();
    EXPECT_TRUE(t->Freezed);
}

TEST(TrendPaging, ModesAndButtonStatesFromATable) {
    Running running;
    CDrawTrendObj t;
    t.ViewSamples = 100;
    const struct {
        const char* what;
        DWORD valid, scroll, page;
        int mode;
        DWORD count;
        DWORD wantScroll, wantPage;
    } cases[] = {
        {"oldest page of 250", 250, 0, 0, 1, 0, 151, 1},
        {"one page older", 250, 0, 0, 4, 0, 99, 1},
        {"two pages older", 250, 99, 1, 4, 0, 198, 2},
        {"no third page", 250, 198, 2, 4, 0, 198, 2},
        {"newer from 30", 250, 30, 0, 3, 0, 0, 0},
        {"page 2", 250, 0, 0, 2, 2, 198, 2},
        {"page 3 refused", 250, 0, 0, 2, 3, 0, 0},
        {"ten samples older", 250, 0, 0, 6, 10, 10, 0},
        {"beyond the samples refused", 250, 245, 2, 6, 10, 245, 2},
        {"newer than the newest refused", 250, 5, 0, 5, 10, 5, 0},
        {"no samples: the oldest page is refused", 0, 0, 0, 1, 0, 0, 0},
    };
    for (const auto& c : cases) {
        t.Freezed = 1;
        t.ValidSamples = c.valid;
        t.ScrollPosition = c.scroll;
        t.page = c.page;
        t.PageScroll(c.mode, c.count);
        EXPECT_EQ(t.ScrollPosition, c.wantScroll) << c.what;
        EXPECT_EQ(t.page, c.wantPage) << c.what;
    }
    const struct {
        const char* what;
        BYTE frozen;
        DWORD view, valid, scroll, page;
        bool next, pageNext, prev, pagePrev;
    } states[] = {
        {"running", 0, 100, 250, 50, 1, false, false, false, false},
        {"frozen at the newest", 1, 100, 250, 0, 0, false, false, true, true},
        {"frozen one page back", 1, 100, 250, 99, 1, true, true, true, true},
        {"one sample view", 1, 1, 2, 1, 0, true, true, true, false},
    };
    for (const auto& s : states) {
        t.Freezed = s.frozen;
        t.ViewSamples = s.view;
        t.ValidSamples = s.valid;
        t.ScrollPosition = s.scroll;
        t.page = s.page;
        t.UpdateNavigationButtons();
        auto on = [&](int i) { return (t.ButtonStates[i] & CDrawTrendObj::StateEnabled) != 0; };
        EXPECT_EQ(on(CDrawTrendObj::BtnNext), s.next) << s.what;
        EXPECT_EQ(on(CDrawTrendObj::BtnPageNext), s.pageNext) << s.what;
        EXPECT_EQ(on(CDrawTrendObj::BtnPrev), s.prev) << s.what;
        EXPECT_EQ(on(CDrawTrendObj::BtnPagePrev), s.pagePrev) << s.what;
    }
    // A trend that only runs cannot be frozen; one that only freezes cannot run.
    t.Freezed = 0;
    t.TrendRunningType = 1;
    t.SetFreezed(TRUE);
    EXPECT_FALSE(t.Freezed);
    t.Freezed = 1;
    t.TrendRunningType = 2;
    t.SetFreezed(FALSE);
    EXPECT_TRUE(t.Freezed);
}

}  // namespace
