// A real screen answering the drawing core: its anchored objects for
// snapping and untying (also inside groups), its view's window, and the
// route of a tied connector around the anchored objects in its view, and
// the synapse order from real anchors and ties.
#include "platform/platform.h"

#include "tests/runtime/screens/ScreenTestSupport.h"

#include "platform/ui/WinUser.h"
#include "platform/ui/ui.h"
#include "runtime/drawing/DrawKinds.h"
#include "runtime/drawing/core/Anchors.h"
#include "runtime/drawing/core/AutoRouter.h"
#include "runtime/drawing/shapes/DrawGroup.h"
#include "runtime/drawing/shapes/DrawPoly.h"
#include "runtime/drawing/shapes/DrawRect.h"
#include "runtime/screens/ScreenSeams.h"
#include "runtime/screens/SynapseLogic.h"
#include "runtime/screens/SynopticView.h"
#include "tests/common/DispatchCall.h"
#include "tests/common/VariantBuilders.h"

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

CAnchorOb* AddPoint(CDrawObj& o, BYTE base, const char16_t* name, BYTE type) {
    CAnchorOb* a = AddAnchor(o, base);
    a->name = name;
    a->type = type;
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

using screentest::ViewFrame;

class ScreenSeams : public ::testing::Test {
protected:
    void SetUp() override { RegisterDrawObjectKinds(); }
    screentest::Running running;
};

}  // namespace

TEST_F(ScreenSeams, SnapFindsAnchorsInGroupsAndUntieGivesCountsBack) {
    CResourceSynoptic screen;
    CDrawRect* left = Block(RECT{100, 100, 140, 140}, 7);  // left middle (100, 120)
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

// The screen's picture as bytes: the bitmap file SaveImageToFile writes;
// nothing without a view.
TEST_F(ScreenSeams, ScreenImageAsBytes) {
    CResourceSynoptic screen;
    screen.SizeX = 200;
    screen.SizeY = 100;
    IDispatch* d = screen.GetIDispatch(FALSE);
    testutil::Call none;
    testutil::Invoke(none, d, u"GetImage", DISPATCH_METHOD, {testutil::VI2(0)});
    EXPECT_EQ(none.hr, S_OK);
    EXPECT_EQ(none.result.vt, VT_EMPTY);
    testutil::Call bad;
    testutil::Invoke(bad, d, u"GetImage", DISPATCH_METHOD, {testutil::VI2(4)});
    EXPECT_EQ(bad.hr, DISP_E_EXCEPTION);
    {
        ViewFrame vf(screen, 200, 100);
        ASSERT_NE(vf.view, nullptr);
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
        testutil::Call image;
        testutil::Invoke(image, d, u"GetImage", DISPATCH_METHOD, {testutil::VI2(0)});
        ASSERT_EQ(image.result.vt, VT_ARRAY | VT_UI1);
        SAFEARRAY* a = image.result.parray;
        ASSERT_GT(a->rgsabound[0].cElements, 54u);
        const auto* bytes = static_cast<const BYTE*>(a->pvData);
        EXPECT_EQ(bytes[0], 'B');
        EXPECT_EQ(bytes[1], 'M');
        const LONG width = bytes[18] | bytes[19] << 8 | bytes[20] << 16 | bytes[21] << 24;
        EXPECT_GT(width, 0);
    }
}

namespace {
// A horizontal or vertical segment that enters the rectangle's inside.
bool CrossesInside(POINT a, POINT b, const RECT& r) {
    const LONG l = std::min(a.x, b.x), rt = std::max(a.x, b.x), t = std::min(a.y, b.y), bt = std::max(a.y, b.y);
    return l < r.right && rt > r.left && t < r.bottom && bt > r.top;
}
}  // namespace

TEST_F(ScreenSeams, TiedConnectorRoutesAroundAnObstacleInTheView) {
    InstallScreenSeams();
    CResourceSynoptic screen;
    CDrawRect* left = Block(RECT{20, 100, 60, 140}, 5);  // right middle (59, 120)
    CDrawRect* middle = Block(RECT{150, 80, 200, 160}, 8);  // in the way
    CDrawRect* right = Block(RECT{300, 100, 340, 140}, 7);  // left middle (300, 120)
    for (CDrawObj* o : {static_cast<CDrawObj*>(left), static_cast<CDrawObj*>(middle), static_cast<CDrawObj*>(right)})
        screen.AddDrawObject(o);
    CDrawPoly* pipe = Connector({POINT{58, 121}, POINT{301, 119}});
    screen.AddDrawObject(pipe);
    ASSERT_TRUE(pipe->SnapTiesAsst->Snap(TRUE));

    // Without a view there is no area to route in.
    EXPECT_FALSE(pipe->RouteConnector());
    {
        ViewFrame vf(screen, 400, 300);
        IConnectorRouteSource& source = GetScreenRouteSource();
        POINT end{}, start{};
        int endBase = -1, startBase = -1;
        ASSERT_TRUE(source.GetTiedAnchors(*pipe, end, endBase, start, startBase));
        EXPECT_EQ(end.x, 300);
        EXPECT_EQ(endBase, 7);
        EXPECT_EQ(start.x, 59);
        EXPECT_EQ(startBase, 5);
        const void* view = nullptr;
        RECT client{};
        std::vector<RECT> obstacles;
        ASSERT_TRUE(source.GetRoutingArea(*pipe, view, client, obstacles));
        EXPECT_EQ(view, vf.view);
        EXPECT_EQ(obstacles.size(), 3u);

        ASSERT_TRUE(pipe->RouteConnector());
        ASSERT_GE(pipe->Points.size(), 3u);
        const RECT& block = middle->GetDrawRect();
        for (size_t i = 1; i < pipe->Points.size(); ++i)
            EXPECT_FALSE(CrossesInside(pipe->Points[i - 1], pipe->Points[i], block)) << i;
        EXPECT_EQ(pipe->Points.front().x, 59);
        EXPECT_EQ(pipe->Points.back().x, 300);

        // A tied object gone: the connector stays as it is.
        screen.RemoveDrawObject(right);
        EXPECT_FALSE(source.GetTiedAnchors(*pipe, end, endBase, start, startBase));
        EXPECT_FALSE(pipe->RouteConnector());
        screen.AddDrawObject(right);
    }
    SetConnectorRouteSource(nullptr);
}

namespace {
bool OnScreen(const CResourceSynoptic& screen, const CDrawObj* object) {
    const auto& list = screen.GetObjects();
    return std::find(list.begin(), list.end(), object) != list.end();
}

// Horizontal and vertical segments only: a route, not ends moved alone.
bool Orthogonal(const std::vector<POINT>& points) {
    for (size_t i = 1; i < points.size(); ++i)
        if (points[i - 1].x != points[i].x && points[i - 1].y != points[i].y) return false;
    return true;
}

std::string Text(const std::vector<POINT>& points) {
    std::string text;
    for (const POINT& p : points) text += "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")";
    return text;
}

// A connector tied between two points of the screen, started as on a
// running screen.
CDrawPoly* Tied(CResourceSynoptic& screen, std::vector<POINT> points, bool start = true) {
    CDrawPoly* pipe = Connector(std::move(points));
    screen.AddDrawObject(pipe);
    EXPECT_TRUE(pipe->SnapTiesAsst->Snap(TRUE));
    EXPECT_TRUE(pipe->SnapTiesAsst->ties[0].object && pipe->SnapTiesAsst->ties[1].object);
    if (start) pipe->StartRuntime(TRUE);
    return pipe;
}
}  // namespace

// A connector left with a free end goes with the object it was tied to, by
// a script's DestroySymbol and by the object's own deletion; one that keeps
// both ties, one that tolerates a free end, one on a screen that does not
// run and the ties of a drawn copy's original all stay.
TEST_F(ScreenSeams, ConnectorWhoseTiedObjectGoesLeavesTheRunningScreen) {
    InstallScreenSeams();
    CResourceSynoptic screen;
    CDrawRect* left = Block(RECT{20, 100, 60, 140}, 5);  // (59, 120)
    CDrawRect* right = Block(RECT{300, 100, 340, 140}, 7);  // (300, 120)
    CDrawRect* below = Block(RECT{20, 200, 60, 240}, 5);  // (59, 220)
    CDrawRect* far = Block(RECT{300, 200, 340, 240}, 7);  // (300, 220)
    right->Name = u"Right";
    for (CDrawObj* o : {static_cast<CDrawObj*>(left), static_cast<CDrawObj*>(right), static_cast<CDrawObj*>(below),
                        static_cast<CDrawObj*>(far)})
        screen.AddDrawObject(o);
    CDrawPoly* pipe = Tied(screen, {POINT{58, 121}, POINT{301, 119}});
    CDrawPoly* kept = Tied(screen, {POINT{58, 119}, POINT{58, 219}});  // left to below
    CDrawPoly* tolerant = Tied(screen, {POINT{58, 120}, POINT{300, 121}});
    tolerant->SetMinTiedEnds(1);
    CDrawPoly* idle = Tied(screen, {POINT{59, 121}, POINT{300, 119}}, false);
    CDrawPoly* second = Tied(screen, {POINT{59, 219}, POINT{301, 221}});  // below to far

    // A copy drawn for printing bears the original's ID: deleting it cuts
    // no tie of the screen's connectors.
    CDrawObj* copy = left->Clone(nullptr);
    copy->SetScreen(&screen);
    copy->DeleteFromScreen(TRUE);
    for (CDrawPoly* c : {pipe, kept, tolerant, idle}) EXPECT_EQ(c->SnapTiesAsst->ties[0].object, left->GetID());

    testutil::Call destroy;
    testutil::Invoke(destroy, screen.GetIDispatch(FALSE), u"DestroySymbol", DISPATCH_METHOD,
                     {testutil::VBstr(u"Right")});
    ASSERT_EQ(destroy.hr, S_OK);
    EXPECT_FALSE(OnScreen(screen, right));
    EXPECT_FALSE(OnScreen(screen, pipe));
    EXPECT_TRUE(OnScreen(screen, kept));
    EXPECT_EQ(kept->SnapTiesAsst->ties[1].object, below->GetID());
    for (CDrawPoly* c : {tolerant, idle}) {
        EXPECT_TRUE(OnScreen(screen, c));
        EXPECT_EQ(c->SnapTiesAsst->ties[1].object, 0u);
        EXPECT_EQ(c->SnapTiesAsst->ties[0].object, left->GetID());
    }

    // The object deleted from the screen by the code that owns it.
    ASSERT_TRUE(screen.RemoveDrawObject(far));
    far->DeleteFromScreen(TRUE);
    EXPECT_FALSE(OnScreen(screen, second));
    EXPECT_TRUE(OnScreen(screen, kept));
    EXPECT_EQ(screen.GetObjects().size(), 5u);  // left, below, kept, tolerant, idle
}

// A route without points: the connector that holds both ties keeps its
// points, one that lost a tie goes.
TEST_F(ScreenSeams, EmptyRouteRemovesOnlyAConnectorThatLostATie) {
    InstallScreenSeams();
    CResourceSynoptic screen;
    CDrawRect* left = Block(RECT{20, 100, 60, 140}, 5);
    CDrawRect* right = Block(RECT{300, 100, 340, 140}, 7);
    screen.AddDrawObject(left);
    screen.AddDrawObject(right);
    CDrawPoly* pipe = Tied(screen, {POINT{58, 121}, POINT{150, 60}, POINT{301, 119}});
    const std::vector<POINT> before = pipe->Points;
    EXPECT_TRUE(pipe->TakeRoute({}));
    ASSERT_TRUE(OnScreen(screen, pipe));
    EXPECT_EQ(Text(pipe->Points), Text(before));

    ASSERT_TRUE(pipe->SnapTiesAsst->Untie(1));
    EXPECT_TRUE(pipe->TakeRoute({}));
    EXPECT_FALSE(OnScreen(screen, pipe));
    EXPECT_EQ(right->AnchorAsst->GetAnchorFmt().GetAt(0)->C1, 0);
    EXPECT_EQ(left->AnchorAsst->GetAnchorFmt().GetAt(0)->C0, 0);  // its start let go as it went
}

// Moving an anchored object, by its rectangle and by a script's Ypos, lays
// its connector out again around the obstacle, and with it the connectors
// that its rectangle touches on the same layer (or on layer 0), not those
// of another layer.
TEST_F(ScreenSeams, ConnectorsTouchingAMovedObjectAreRoutedAgain) {
    InstallScreenSeams();
    CResourceSynoptic screen;
    CDrawRect* left = Block(RECT{20, 100, 60, 140}, 5);  // (59, 120)
    CDrawRect* middle = Block(RECT{150, 80, 200, 160}, 8);  // in the way
    CDrawRect* right = Block(RECT{300, 100, 340, 140}, 7);  // (300, 120)
    CDrawRect* top = Block(RECT{100, 10, 120, 30}, 6);  // (110, 29)
    CDrawRect* bottom = Block(RECT{100, 250, 120, 270}, 4);  // (110, 250)
    for (CDrawObj* o : {static_cast<CDrawObj*>(left), static_cast<CDrawObj*>(middle), static_cast<CDrawObj*>(right),
                        static_cast<CDrawObj*>(top), static_cast<CDrawObj*>(bottom)})
        screen.AddDrawObject(o);
    CDrawPoly* pipe = Tied(screen, {POINT{58, 121}, POINT{301, 119}});
    // Across the pipe's way, drawn by hand rather than routed.
    CDrawPoly* cross = Tied(screen, {POINT{110, 28}, POINT{130, 140}, POINT{110, 251}});
    pipe->Layer = 1;
    cross->Layer = 2;
    ViewFrame vf(screen, 400, 300);
    ASSERT_NE(vf.view, nullptr);
    const std::vector<POINT> drawn = cross->Points;

    auto expectRouted = [&](POINT end) {
        SCOPED_TRACE(Text(pipe->Points));
        ASSERT_GE(pipe->Points.size(), 2u);
        EXPECT_EQ(pipe->Points.front().x, 59);
        EXPECT_EQ(pipe->Points.front().y, 120);
        EXPECT_EQ(pipe->Points.back().x, end.x);
        EXPECT_EQ(pipe->Points.back().y, end.y);
        EXPECT_TRUE(Orthogonal(pipe->Points));
        const RECT& block = middle->GetDrawRect();
        for (size_t i = 1; i < pipe->Points.size(); ++i)
            EXPECT_FALSE(CrossesInside(pipe->Points[i - 1], pipe->Points[i], block)) << i;
    };

    right->SetLogicalRect(RECT{300, 200, 340, 240});
    expectRouted(POINT{300, 220});
    EXPECT_EQ(Text(cross->Points), Text(drawn));  // another layer

    cross->Layer = 0;
    testutil::Call move;
    testutil::Invoke(move, right->GetIDispatch(FALSE), u"Ypos", DISPATCH_PROPERTYPUT, {testutil::VI4(160)});
    ASSERT_EQ(move.hr, S_OK);
    expectRouted(POINT{300, 180});
    EXPECT_NE(Text(cross->Points), Text(drawn));
    EXPECT_TRUE(Orthogonal(cross->Points)) << Text(cross->Points);
    EXPECT_EQ(cross->Points.front().y, 29);
    EXPECT_EQ(cross->Points.back().y, 250);
}

TEST_F(ScreenSeams, SynapseOrderFromRealAnchorsAndTies) {
    InstallScreenSeams();
    CResourceSynoptic screen;
    // A -> B -> C, the points of each on its left (input) and right (output) middles.
    auto block = [&](LONG x, bool in, bool out) {
        auto* o = new CDrawRect(RECT{x, 100, x + 40, 140});
        o->RecalcPosition(nullptr, FALSE);
        if (in) AddPoint(*o, 7, u"in", 0);
        if (out) AddPoint(*o, 5, u"out", 1);
        screen.AddDrawObject(o);
        return o;
    };
    CDrawRect* a = block(0, false, true);
    CDrawRect* b = block(100, true, true);
    CDrawRect* c = block(200, true, false);
    CDrawPoly* ab = Connector({POINT{39, 120}, POINT{100, 120}});
    CDrawPoly* bc = Connector({POINT{139, 120}, POINT{200, 120}});
    CDrawPoly* loose = Connector({POINT{239, 10}, POINT{300, 10}});
    for (CDrawObj* o : {static_cast<CDrawObj*>(bc), static_cast<CDrawObj*>(ab), static_cast<CDrawObj*>(loose)})
        screen.AddDrawObject(o);
    ASSERT_TRUE(ab->SnapTiesAsst->Snap(TRUE));
    ASSERT_TRUE(bc->SnapTiesAsst->Snap(TRUE));

    ISynapseTopology& topology = GetScreenSynapseTopology();
    std::vector<SynapseAnchor> points;
    ASSERT_TRUE(topology.GetAnchors(b, points));
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0].name, u"in");
    EXPECT_EQ(points[0].type, 0);
    EXPECT_TRUE(points[0].c1);  // the end of A's connector
    EXPECT_FALSE(points[0].c0);
    EXPECT_TRUE(points[1].c0);  // the start of B's connector
    EXPECT_FALSE(topology.GetAnchors(ab, points));

    LONG from = -1, to = -1;
    int fromPoint = -1, toPoint = -1;
    ASSERT_TRUE(topology.GetTies(ab, from, fromPoint, to, toPoint));
    EXPECT_EQ(from, static_cast<LONG>(a->GetID()));
    EXPECT_EQ(to, static_cast<LONG>(b->GetID()));
    ASSERT_TRUE(topology.GetTies(loose, from, fromPoint, to, toPoint));
    EXPECT_EQ(from, 0);
    EXPECT_EQ(to, 0);
    EXPECT_FALSE(topology.GetTies(a, from, fromPoint, to, toPoint));

    screen.RebuildSnapTies();
    ASSERT_TRUE(screen.HasSynapseLogic());
    EXPECT_EQ(screen.GetSynapseLogic()->order, (std::vector<CDrawObj*>{a, b, c}));
    SetConnectorRouteSource(nullptr);
    SetSynapseTopology(nullptr);
}

// The objects' synapse members by name, over real anchors and ties: names,
// colours, points, connections found through either end, and values.
TEST_F(ScreenSeams, SynapseMembersOfTheObjectsAutomation) {
    using testutil::Call;
    using testutil::Invoke;
    using testutil::VBstr;
    using testutil::VI2;
    using testutil::VI4;
    InstallScreenSeams();
    {
        CResourceSynoptic screen;
        auto block = [&](LONG x, bool in, bool out) {
            auto* o = new CDrawRect(RECT{x, 100, x + 40, 140});
            o->RecalcPosition(nullptr, FALSE);
            if (in) AddPoint(*o, 7, u"in", 0);
            if (out) AddPoint(*o, 5, u"out", 1);
            screen.AddDrawObject(o);
            return o;
        };
        CDrawRect* a = block(0, false, true);
        CDrawRect* b = block(100, true, true);
        auto* plain = new CDrawRect(RECT{300, 0, 320, 20});
        screen.AddDrawObject(plain);
        CDrawPoly* ab = Connector({POINT{39, 120}, POINT{100, 120}});
        screen.AddDrawObject(ab);
        ASSERT_TRUE(ab->SnapTiesAsst->Snap(TRUE));
        IDispatch* da = a->GetIDispatch(FALSE);
        IDispatch* db = b->GetIDispatch(FALSE);
        IDispatch* dp = plain->GetIDispatch(FALSE);
        const struct {
            IDispatch* object;
            const char16_t* member;
            std::vector<VARIANT> args;
            double result;  // -1000: the call fails
        } cases[] = {
            {da, u"HasSynapsis", {}, -1},
            {dp, u"HasSynapsis", {}, 0},
            {db, u"GetNumSynapsis", {}, 2},
            {dp, u"GetNumSynapsis", {}, 0},
            {da, u"GetNumConnectionsOnSynapse", {VBstr(u"out")}, 1},
            {da, u"IsSynapseConnected", {VBstr(u"out")}, -1},
            {da, u"IsSynapseConnected", {VBstr(u"nothing")}, -1000},
            {dp, u"IsSynapseConnected", {VBstr(u"out")}, -1000},
            {dp, u"SynapsePassExecution", {}, -1000},
            {da, u"SynapsePassExecution", {}, 0},
            {db, u"GetSynapseName", {VI2(99)}, -1000},
        };
        for (const auto& t : cases) {
            SCOPED_TRACE(CString(t.member).ToUtf8());
            Call c;
            if (t.args.empty())
                Invoke(c, t.object, t.member, DISPATCH_METHOD, {});
            else
                Invoke(c, t.object, t.member, DISPATCH_METHOD, {t.args[0]});
            if (t.result == -1000) {
                EXPECT_EQ(c.hr, DISP_E_EXCEPTION);
            } else {
                EXPECT_EQ(c.hr, S_OK);
                EXPECT_EQ(c.Number(), t.result);
            }
        }

        Call name;
        Invoke(name, db, u"GetSynapseName", DISPATCH_METHOD,
               {VI2(static_cast<SHORT>(b->AnchorAsst->Fmt.GetAt(1)->id))});
        EXPECT_EQ(name.Text(), CString(u"out"));

        // An input with nothing downstream: its tie marks go and it answers FALSE.
        ASSERT_TRUE(screen.HasSynapseLogic());
        CAnchorOb* in = b->AnchorAsst->FindAnchorByName(u"in");
        ASSERT_TRUE(in->C1);
        Call lonely;
        Invoke(lonely, db, u"IsSynapseConnected", DISPATCH_METHOD, {VBstr(u"in")});
        EXPECT_EQ(lonely.Number(), 0);
        EXPECT_FALSE(in->C0 || in->C1);

        // The connector and the object at its other end, from either end.
        Call across;
        Invoke(across, da, u"GetObjectConnectedOnSynapse", DISPATCH_METHOD, {VBstr(u"out"), VI2(0)});
        ASSERT_EQ(across.result.vt, VT_DISPATCH);
        EXPECT_EQ(across.result.pdispVal, db);
        Call back;
        Invoke(back, db, u"GetObjectConnectedOnSynapse", DISPATCH_METHOD, {VBstr(u"in"), VI2(0)});
        ASSERT_EQ(back.result.vt, VT_DISPATCH);
        EXPECT_EQ(back.result.pdispVal, da);
        Call line;
        Invoke(line, da, u"GetConnectorObjectConnected", DISPATCH_METHOD, {VBstr(u"out"), VI2(0)});
        ASSERT_EQ(line.result.vt, VT_DISPATCH);
        EXPECT_EQ(line.result.pdispVal, ab->GetIDispatch(FALSE));
        Call none;
        Invoke(none, da, u"GetObjectConnectedOnSynapse", DISPATCH_METHOD, {VBstr(u"out"), VI2(1)});
        EXPECT_EQ(none.hr, S_OK);
        EXPECT_TRUE(none.result.vt == VT_EMPTY || !none.result.pdispVal);

        // The point's colour and position.
        Call colour;
        Invoke(colour, da, u"SynapseBackColor", DISPATCH_PROPERTYPUT, {VBstr(u"out"), VI4(0x0000FF)});
        EXPECT_EQ(colour.hr, S_OK);
        EXPECT_EQ(a->AnchorAsst->FindAnchorByName(u"out")->Clr, 0x0000FFu);
        SHORT x = 0, y = 0;
        VARIANT px = testutil::MakeVariant(VT_BYREF | VT_I2), py = testutil::MakeVariant(VT_BYREF | VT_I2);
        px.piVal = &x;
        py.piVal = &y;
        Call point;
        Invoke(point, da, u"GetSynapsePoint", DISPATCH_METHOD, {VBstr(u"out"), px, py});
        EXPECT_EQ(point.Number(), -1);
        EXPECT_EQ(x, 39);  // the right middle
        EXPECT_EQ(y, 120);

        // Values by ID; an input takes none from a script.
        const SHORT outId = static_cast<SHORT>(a->AnchorAsst->FindAnchorByName(u"out")->id);
        Call write;
        Invoke(write, da, u"SynapseValueFromID", DISPATCH_PROPERTYPUT, {VI2(outId), VI4(42)});
        EXPECT_EQ(write.hr, S_OK);
        Call read;
        Invoke(read, da, u"SynapseValueFromID", DISPATCH_PROPERTYGET, {VI2(outId)});
        EXPECT_EQ(read.Number(), 42);
        Call refused;
        Invoke(refused, db, u"SynapseValue", DISPATCH_PROPERTYPUT, {VBstr(u"in"), VI4(1)});
        EXPECT_EQ(refused.hr, DISP_E_EXCEPTION);
    }
    SetConnectorRouteSource(nullptr);
    SetSynapseTopology(nullptr);
}

// A point written while the screen has no synapse logic keeps its value.
TEST_F(ScreenSeams, SynapseValueWithoutALogicIsKeptOnThePoint) {
    InstallScreenSeams();
    {
        CResourceSynoptic screen;
        auto* o = new CDrawRect(RECT{0, 0, 40, 40});
        AddPoint(*o, 5, u"out", 1);
        AddPoint(*o, 7, u"in", 0);
        screen.AddDrawObject(o);
        IDispatch* d = o->GetIDispatch(FALSE);
        testutil::Call write;
        testutil::Invoke(write, d, u"SynapseValue", DISPATCH_PROPERTYPUT, {testutil::VBstr(u"out"), testutil::VI4(7)});
        EXPECT_EQ(write.hr, S_OK);
        EXPECT_FALSE(screen.HasSynapseLogic());
        testutil::Call read;
        testutil::Invoke(read, d, u"SynapseValue", DISPATCH_PROPERTYGET, {testutil::VBstr(u"out")});
        EXPECT_EQ(read.Number(), 7);
        testutil::Call input;
        testutil::Invoke(input, d, u"SynapseValue", DISPATCH_PROPERTYPUT, {testutil::VBstr(u"in"), testutil::VI4(7)});
        EXPECT_EQ(input.hr, DISP_E_EXCEPTION);
    }
    SetConnectorRouteSource(nullptr);
    SetSynapseTopology(nullptr);
}
