// A real screen answering the drawing core: its anchored objects for
// snapping and untying (also inside groups), and its view's window.
#include "platform/platform.h"

#include "tests/runtime/screens/ScreenTestSupport.h"

#include "platform/ui/WinUser.h"
#include "platform/ui/ui.h"
#include "runtime/drawing/DrawKinds.h"
#include "runtime/drawing/core/Anchors.h"
#include "runtime/drawing/shapes/DrawGroup.h"
#include "runtime/drawing/shapes/DrawPoly.h"
#include "runtime/drawing/shapes/DrawRect.h"
#include "runtime/screens/synopticview.h"

namespace {

CAnchorOb* AddAnchor(CDrawObj& o, BYTE base) {
    if (!o.AnchorAsst) {
        o.Anchors = 1;
        o.AnchorAsst = new CAnchorAsst(&o);
    }
    CAnchorOb* a = o.AnchorAsst->GetAnchorFmt().Add();
    a->Base = base;
    return a;
}

CDrawRect* Block(RECT r, BYTE base) {
    auto* o = new CDrawRect(r);
    o->RecalcPosition(nullptr, FALSE);
    AddAnchor(*o, base);
    return o;
}

CDrawPoly* Connector(std::vector<POINT> points) {
    auto* pipe = new CDrawPoly;
    pipe->PolyKind = CDrawPoly::connector;
    pipe->Points = std::move(points);
    pipe->RecalcBounds(FALSE);
    pipe->SnapTies = 1;
    pipe->SnapTiesAsst = new CConnectSnapTiesAsst(pipe);
    return pipe;
}

struct ViewFrame {
    ViewFrame(CResourceSynoptic& screen, int cx, int cy) {
        CCreateContext ctx;
        ctx.m_pNewViewClass = RUNTIME_CLASS(CSynopticView);
        ctx.m_pCurrentDoc = &screen;
        frame = new CFrameWnd;
        EXPECT_TRUE(frame->Create(nullptr, u"S", WS_POPUP | WS_VISIBLE, CRect(0, 0, cx, cy), nullptr, nullptr, 0, &ctx));
        view = dynamic_cast<CSynopticView*>(frame->GetActiveView());
        frame->InitialUpdateFrame(&screen, TRUE);
    }
    ~ViewFrame() { frame->DestroyWindow(); }
    CFrameWnd* frame = nullptr;
    CSynopticView* view = nullptr;
};

class ScreenSeams : public ::testing::Test {
protected:
    void SetUp() override { RegisterDrawObjectKinds(); }
    screentest::Running running;
};

}  // namespace

TEST_F(ScreenSeams, SnapFindsAnchorsInGroupsAndUntieGivesCountsBack) {
    CResourceSynoptic screen;
    CDrawRect* left = Block(RECT{100, 100, 140, 140}, 7);   // left middle (100, 120)
    CDrawRect* right = Block(RECT{300, 100, 340, 140}, 5);  // right middle (339, 120)
    auto* group = new CDrawGroup(RECT{300, 100, 340, 140});
    group->Children.AddTail(right);
    screen.AddDrawObject(left);
    screen.AddDrawObject(group);
    CDrawPoly* pipe = Connector({POINT{97, 118}, POINT{336, 123}});
    screen.AddDrawObject(pipe);
    ASSERT_NE(left->GetID(), 0u);
    ASSERT_NE(right->GetID(), 0u);
    ASSERT_NE(left->GetID(), right->GetID());

    CPtrList anchored;
    screen.CollectAnchoredObjects(anchored);
    EXPECT_EQ(anchored.GetCount(), 2);
    EXPECT_EQ(screen.FindAnchoredObject(right->GetID()), right);
    EXPECT_EQ(screen.FindAnchoredObject(0xFFFF), nullptr);

    ASSERT_TRUE(pipe->SnapTiesAsst->Snap(TRUE));
    EXPECT_EQ(pipe->SnapTiesAsst->ties[0].object, left->GetID());
    EXPECT_EQ(pipe->SnapTiesAsst->ties[1].object, right->GetID());
    EXPECT_EQ(pipe->Points.front().x, 100);
    EXPECT_EQ(pipe->Points.back().x, 339);
    CAnchorOb* l = left->AnchorAsst->GetAnchorFmt().GetAt(0);
    CAnchorOb* r = right->AnchorAsst->GetAnchorFmt().GetAt(0);
    EXPECT_EQ(l->C0, 1);
    EXPECT_EQ(r->C1, 1);

    EXPECT_TRUE(pipe->SnapTiesAsst->Untie(1));
    EXPECT_EQ(r->C1, 0);
    EXPECT_EQ(l->C0, 1);
}

TEST_F(ScreenSeams, ViewWindowIsTheFirstViewsOnlyWhileShown) {
    CResourceSynoptic screen;
    EXPECT_EQ(screen.GetViewWindow(), nullptr);
    {
        ViewFrame vf(screen, 200, 100);
        ASSERT_NE(vf.view, nullptr);
        EXPECT_EQ(screen.GetViewWindow(), vf.view);
    }
    EXPECT_EQ(screen.GetViewWindow(), nullptr);
}
