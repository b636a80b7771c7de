// Anchors and snap ties: anchor positions, the stored forms, snapping a
// connector's ends, ends following a moved object, and ties released when
// either object goes.
#include "platform/platform.h"

#include "platform/mfc/Archive.h"
#include "platform/mfc/Exception.h"
#include "platform/mfc/File.h"
#include "runtime/drawing/DrawKinds.h"
#include "runtime/drawing/controls/DrawButton.h"
#include "runtime/drawing/controls/DrawDisplay.h"
#include "runtime/drawing/controls/DrawGauge.h"
#include "runtime/drawing/controls/DrawIPCameraObj.h"
#include "runtime/drawing/controls/DrawListBox.h"
#include "runtime/drawing/controls/DrawOcxObj.h"
#include "runtime/drawing/controls/DrawTabObj.h"
#include "runtime/drawing/core/Anchors.h"
#include "runtime/drawing/datawnd/DrawDLRwnd.h"
#include "runtime/drawing/shapes/DrawGroup.h"
#include "runtime/drawing/shapes/DrawPoly.h"
#include "runtime/drawing/shapes/DrawRect.h"
#include "runtime/drawing/viewers/DrawAlarmWnd.h"
#include "runtime/drawing/viewers/DrawHisLogWnd.h"
#include "runtime/drawing/viewers/DrawTraceDBWnd.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "tests/runtime/drawing/FakeScreen.h"
#include "tests/common/StoredForms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace {

using testutil::LoadXMLAs;
using testutil::SaveXML;

// A screen that knows its objects, as the screen resource does.
class TieScreen : public FakeScreen {
public:
    void CollectTiedObjects(CPtrList& out) override {
        for (CDrawObj* o : objects)
            if (o->GetSnapTies()) out.AddTail(o);
    }
    void CollectAnchoredObjects(CPtrList& out) override {
        for (CDrawObj* o : objects) CollectAnchored(o, out);
    }
    static void CollectAnchored(CDrawObj* o, CPtrList& out) {
        if (o->GetAnchorAsst()) out.AddTail(o);
        if (auto* group = dynamic_cast<CDrawGroup*>(o))
            for (POSITION pos = group->Children.GetHeadPosition(); pos;)
                CollectAnchored(group->Children.GetNext(pos), out);
    }
    void Add(CDrawObj* o) {
        o->SetScreen(this);
        objects.push_back(o);
    }
    void RemoveRuntimeObject(CDrawObj* o) override {
        objects.erase(std::remove(objects.begin(), objects.end(), o), objects.end());
    }
    void AddDrawObject(CDrawObj*) override { ++added; }
    bool RemoveDrawObject(CDrawObj* o) override {
        auto it = std::find(objects.begin(), objects.end(), o);
        if (it == objects.end()) return false;
        objects.erase(it);
        return true;
    }
    std::vector<CDrawObj*> objects;
    int added = 0;
};

// A connector whose ends are two points, as a polyline's are.
class TestConnector : public CDrawRect, public IConnectorEnds {
public:
    TestConnector(POINT a, POINT b) : CDrawRect(RECT{a.x, a.y, b.x, b.y}), start(a), end(b) {
        SnapTies = 1;
        SnapTiesAsst = new CConnectSnapTiesAsst(this);
    }
    bool GetConnectorEnds(POINT& a, POINT& b) override {
        a = start;
        b = end;
        return true;
    }
    void SetConnectorEnds(const POINT& a, const POINT& b) override {
        start = a;
        end = b;
        ++setCalls;
    }
    POINT start, end;
    int setCalls = 0;
};

CAnchorOb* AddAnchor(CDrawObj& o, BYTE base, LONG x = 0, LONG y = 0, BYTE byPx = 1) {
    if (!o.AnchorAsst) {
        o.Anchors = 1;
        o.AnchorAsst = new CAnchorAsst(&o);
    }
    CAnchorOb* a = o.AnchorAsst->GetAnchorFmt().Add();
    a->Base = base;
    a->x = x;
    a->y = y;
    a->ByPx = byPx;
    return a;
}

std::unique_ptr<CDrawRect> Anchored(RECT r, DWORD id) {
    auto o = std::make_unique<CDrawRect>(r);
    o->ID = id;
    o->RecalcPosition(nullptr, FALSE);
    return o;
}

class AnchorTie : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterDrawObjectKinds();
        GetGlobalData().m_bRunning = true;
    }
};

}  // namespace

TEST_F(AnchorTie, AnchorPositions) {
    struct Case {
        const char* what;
        RECT rect;
        BYTE base;
        LONG x, y;
        BYTE byPx;
        POINT expected;
    };
    const Case cases[] = {
        {"top left", {10, 20, 50, 60}, 0, 0, 0, 1, {10, 20}},
        {"top right", {10, 20, 50, 60}, 1, 0, 0, 1, {49, 20}},
        {"bottom right", {10, 20, 50, 60}, 2, 0, 0, 1, {49, 59}},
        {"bottom left", {10, 20, 50, 60}, 3, 0, 0, 1, {10, 59}},
        {"top centre", {10, 20, 50, 60}, 4, 0, 0, 1, {30, 20}},
        {"right middle", {10, 20, 50, 60}, 5, 0, 0, 1, {49, 40}},
        {"bottom centre", {10, 20, 50, 60}, 6, 0, 0, 1, {30, 59}},
        {"left middle", {10, 20, 50, 60}, 7, 0, 0, 1, {10, 40}},
        {"centre with an offset", {10, 20, 50, 60}, 8, 3, -2, 1, {33, 38}},
        {"unknown base", {10, 20, 50, 60}, 9, 0, 0, 1, {6, 16}},  // (0, 0), clamped to the rectangle
        {"percent", {0, 0, 101, 101}, 0, 50, 50, 0, {50, 50}},
        {"negative percent", {0, 0, 100, 100}, 0, -10, 0, 0, {-4, 0}},  // -9, clamped
        {"far outside", {0, 0, 40, 40}, 2, 20, 0, 1, {44, 39}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto o = Anchored(c.rect, 1);
        AddAnchor(*o, c.base, c.x, c.y, c.byPx);
        POINT p{};
        ASSERT_TRUE(o->AnchorAsst->GetAnchorPoint(o->GetDrawRect(), 0, p, nullptr));
        EXPECT_EQ(p.x, c.expected.x);
        EXPECT_EQ(p.y, c.expected.y);
        EXPECT_FALSE(o->AnchorAsst->GetAnchorPoint(o->GetDrawRect(), 7, p, nullptr));
    }

    // Only the first NumAnchors count, when it lies inside the list.
    auto o = Anchored(RECT{0, 0, 10, 10}, 1);
    for (int i = 0; i < 5; ++i) AddAnchor(*o, 0);
    for (auto [num, count] : {std::pair{-1, 5}, {0, 5}, {9, 5}, {2, 2}}) {
        o->AnchorAsst->GetAnchorFmt().NumAnchors = num;
        EXPECT_EQ(o->AnchorAsst->GetAnchorCount(), count) << num;
    }
    LONG index = 9;
    POINT p{};
    bool threw = false;
    try {
        o->AnchorAsst->GetAnchorPosition(p, index, nullptr, TRUE);
    } catch (CException* e) {
        e->Delete();
        threw = true;
    }
    EXPECT_TRUE(threw);
}

TEST_F(AnchorTie, AnchorsAndTiesSurviveBothForms) {
    auto o = Anchored(RECT{0, 0, 40, 40}, 77);
    CAnchorOb* a = AddAnchor(*o, 5, -3, 4, 0);
    a->name = u"Inlet";
    a->SN = 1;
    a->type = 1;
    a->C0 = 2;
    a->M0 = 3;
    a->Clr = 0x00112233;
    AddAnchor(*o, 8);
    o->AnchorAsst->GetAnchorFmt().NumAnchors = 1;
    o->SnapTies = 1;
    o->SnapTiesAsst = new CConnectSnapTiesAsst(o.get());
    o->SnapTiesAsst->ties[0] = {12, 3};
    o->SnapTiesAsst->align = 6;
    o->SnapTiesAsst->line = 0;

    auto expect = [&](CDrawObj& back, bool storedMaxima) {
        ASSERT_NE(back.GetAnchorAsst(), nullptr);
        CAnchorFmt& fmt = back.GetAnchorAsst()->GetAnchorFmt();
        EXPECT_EQ(fmt.NextAnchorID, 2);
        EXPECT_EQ(fmt.NumAnchors, 1);
        ASSERT_EQ(fmt.GetCount(), 2);
        const CAnchorOb* b = fmt.GetAt(0);
        EXPECT_TRUE(b->IsEqual(*a) || !storedMaxima);
        EXPECT_EQ(b->name, u"Inlet");
        EXPECT_EQ(b->Base, 5);
        EXPECT_EQ(b->x, -3);
        EXPECT_EQ(b->ByPx, 0);
        EXPECT_EQ(b->type, 1);
        EXPECT_EQ(b->C0, 2);
        EXPECT_EQ(b->M0, storedMaxima ? 3 : 255);
        EXPECT_EQ(b->Clr, 0x00112233u);
        ASSERT_NE(back.GetSnapTies(), nullptr);
        EXPECT_EQ(back.GetSnapTies()->ties[0].object, 12u);
        EXPECT_EQ(back.GetSnapTies()->ties[0].anchor, 3);
        EXPECT_EQ(back.GetSnapTies()->ties[1].object, 0u);
        EXPECT_EQ(back.GetSnapTies()->align, 6u);
        EXPECT_EQ(back.GetSnapTies()->line, 0);
    };
    const CString xml = SaveXML(*o);
    auto fromXml = LoadXMLAs<CDrawRect>(xml);
    {
        SCOPED_TRACE(xml.ToUtf8());
        expect(*fromXml, true);
    }

    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        o->Serialize(ar);
    }
    file.SeekToBegin();
    CDrawRect fromBinary;
    {
        CArchive ar(&file, CArchive::load);
        fromBinary.Serialize(ar);
    }
    expect(fromBinary, false);  // the maxima are not in the binary form

    // "nties" with 0 still gives the orientation; more than two entries read as two.
    auto noTies = LoadXMLAs<CDrawRect>(
        u"<obj><Name SnapTies=\"1\">C</Name><nties align=\"8\" line=\"0\" id0=\"4\" anchor0=\"9\">0</nties></obj>");
    ASSERT_NE(noTies->GetSnapTies(), nullptr);
    EXPECT_EQ(noTies->GetSnapTies()->align, 8u);
    EXPECT_EQ(noTies->GetSnapTies()->ties[0].object, 0u);
    auto many = LoadXMLAs<CDrawRect>(
        u"<obj><Name SnapTies=\"1\">C</Name><nties id0=\"1\" anchor0=\"5\" id1=\"2\" anchor1=\"6\">7</nties></obj>");
    EXPECT_EQ(many->GetSnapTies()->ties[1].object, 6u);

    // The flag off drops them.
    auto off = LoadXMLAs<CDrawRect>(u"<obj><Name>C</Name><AnchorFmt NextAnchorID=\"3\"/><nties>0</nties></obj>");
    EXPECT_EQ(off->GetAnchorAsst(), nullptr);
    EXPECT_EQ(off->GetSnapTies(), nullptr);
}

TEST_F(AnchorTie, EndsSnapWithinTheCaptureSquare) {
    struct Case {
        const char* what;
        POINT drop;
        bool tied;
        POINT landed;
    };
    // The anchor stands at (50, 50).
    const Case cases[] = {
        {"8 right and below", {58, 58}, true, {50, 50}},
        {"9 right", {59, 50}, false, {59, 50}},
        {"9 below", {50, 59}, false, {50, 59}},
        {"9 left and above", {41, 41}, true, {50, 50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TieScreen screen;
        auto target = Anchored(RECT{40, 40, 60, 60}, 5);
        AddAnchor(*target, 8, 0, 0);
        TestConnector connector(POINT{0, 0}, c.drop);
        screen.Add(target.get());
        screen.Add(&connector);
        EXPECT_EQ(connector.SnapTiesAsst->Snap(TRUE) != 0, c.tied);
        EXPECT_EQ(connector.end.x, c.landed.x);
        EXPECT_EQ(connector.end.y, c.landed.y);
        CAnchorOb* a = target->AnchorAsst->GetAnchorFmt().GetAt(0);
        EXPECT_EQ(a->C1, c.tied ? 1 : 0);
        EXPECT_EQ(connector.SnapTiesAsst->ties[1].object, c.tied ? 5u : 0u);
        connector.SetScreen(nullptr);
        target->SetScreen(nullptr);
    }

    // A full anchor pushes the end to the nearest corner of its square and leaves it free.
    TieScreen screen;
    auto target = Anchored(RECT{40, 40, 60, 60}, 5);
    CAnchorOb* full = AddAnchor(*target, 8);
    full->M1 = 1;
    full->C1 = 1;
    TestConnector connector(POINT{0, 0}, POINT{53, 46});
    screen.Add(target.get());
    screen.Add(&connector);
    EXPECT_FALSE(connector.SnapTiesAsst->Snap(TRUE));
    EXPECT_EQ(connector.SnapTiesAsst->ties[1].object, 0u);
    EXPECT_EQ(full->C1, 1);
    EXPECT_EQ(connector.setCalls, 0);
    connector.SetScreen(nullptr);
    target->SetScreen(nullptr);
}

TEST_F(AnchorTie, TiedEndsFollowAMovedObject) {
    TieScreen screen;
    auto left = Anchored(RECT{0, 0, 20, 20}, 1);
    auto right = Anchored(RECT{100, 0, 120, 20}, 2);
    AddAnchor(*left, 5);  // right middle (19, 10)
    AddAnchor(*right, 7);  // left middle (100, 10)
    TestConnector connector(POINT{21, 12}, POINT{98, 8});
    for (CDrawObj* o :
         {static_cast<CDrawObj*>(left.get()), static_cast<CDrawObj*>(right.get()), static_cast<CDrawObj*>(&connector)})
        screen.Add(o);
    ASSERT_TRUE(connector.SnapTiesAsst->Snap(TRUE));
    EXPECT_EQ(connector.start.x, 19);
    EXPECT_EQ(connector.end.x, 100);

    right->SetLogicalRect(RECT{150, 40, 170, 60});
    EXPECT_EQ(connector.end.x, 150);
    EXPECT_EQ(connector.end.y, 50);
    EXPECT_EQ(connector.start.x, 19);  // the other end stays

    // Both ends on one object move with one call.
    TestConnector loop(POINT{19, 10}, POINT{19, 10});
    screen.Add(&loop);
    loop.SnapTiesAsst->ties[0] = {1, 0};
    loop.SnapTiesAsst->ties[1] = {1, 0};
    const int before = loop.setCalls;
    left->SetLogicalRect(RECT{0, 100, 20, 120});
    EXPECT_EQ(loop.setCalls, before + 1);
    EXPECT_EQ(loop.start.y, 110);
    EXPECT_EQ(loop.end.y, 110);
    EXPECT_EQ(connector.start.y, 110);

    // A tie whose anchor is gone no longer follows.
    left->AnchorAsst->GetAnchorFmt().RemoveAll();
    left->SetLogicalRect(RECT{0, 200, 20, 220});
    EXPECT_EQ(connector.start.y, 110);
    EXPECT_EQ(connector.SnapTiesAsst->ties[0].anchor, -1);
    EXPECT_EQ(connector.SnapTiesAsst->ties[0].object, 1u);
    for (CDrawObj* o : screen.objects) o->SetScreen(nullptr);
}

TEST_F(AnchorTie, AConnectorPolylinesEndsFollowAndItsMiddlePointsStay) {
    TieScreen screen;
    auto left = Anchored(RECT{0, 0, 20, 20}, 1);
    auto right = Anchored(RECT{100, 0, 120, 20}, 2);
    AddAnchor(*left, 5);
    AddAnchor(*right, 7);
    CDrawPoly pipe;
    pipe.PolyKind = CDrawPoly::connector;
    pipe.Points = {POINT{21, 12}, POINT{60, 12}, POINT{60, 8}, POINT{98, 8}};
    pipe.RecalcBounds(FALSE);
    pipe.SnapTies = 1;
    pipe.SnapTiesAsst = new CConnectSnapTiesAsst(&pipe);
    for (CDrawObj* o :
         {static_cast<CDrawObj*>(left.get()), static_cast<CDrawObj*>(right.get()), static_cast<CDrawObj*>(&pipe)})
        screen.Add(o);
    ASSERT_TRUE(pipe.SnapTiesAsst->Snap(TRUE));
    EXPECT_EQ(pipe.Points.front().x, 19);
    EXPECT_EQ(pipe.Points.back().x, 100);
    right->SetLogicalRect(RECT{150, 40, 170, 60});
    EXPECT_EQ(pipe.Points.back().x, 150);
    EXPECT_EQ(pipe.Points.back().y, 50);
    EXPECT_EQ(pipe.Points[1].x, 60);  // the route between is the router's
    EXPECT_EQ(pipe.LogicalRect.right, 150);
    for (CDrawObj* o : screen.objects) o->SetScreen(nullptr);
}

// Connectors tied to a polyline's anchors, or to a grouped object's, follow
// when the points or the group move.
TEST_F(AnchorTie, TiedEndsFollowPolylinePointsAndGroupedObjects) {
    TieScreen screen;
    CDrawPoly line;
    line.ID = 7;
    line.Points = {POINT{0, 0}, POINT{40, 20}};
    line.RecalcBounds(FALSE);
    line.RecalcPosition(nullptr, FALSE);
    AddAnchor(line, 5);  // right middle
    TestConnector toLine(POINT{0, 100}, POINT{39, 10});
    screen.Add(&line);
    screen.Add(&toLine);
    ASSERT_TRUE(toLine.SnapTiesAsst->Snap(TRUE));
    ASSERT_EQ(toLine.SnapTiesAsst->ties[1].object, 7u);

    line.InsertPoint(2, POINT{80, 40});  // the bounds grow to (0,0)-(80,40)
    EXPECT_EQ(toLine.end.x, 79);
    EXPECT_EQ(toLine.end.y, 20);
    line.DeletePoint(2);
    EXPECT_EQ(toLine.end.x, 39);
    line.SetLogicalRect(RECT{100, 0, 140, 60});
    EXPECT_EQ(toLine.end.x, 139);
    EXPECT_EQ(toLine.end.y, 30);
    line.StartRuntime(TRUE);
    line.SetPosition(RECT{200, 0, 240, 20});  // as a move animation does
    EXPECT_EQ(toLine.end.x, 239);
    EXPECT_EQ(toLine.end.y, 10);
    line.StopRuntime();

    CDrawGroup group(RECT{0, 200, 100, 250});
    group.OriginalRect = RECT{0, 0, 100, 50};  // the member's units
    auto* member = new CDrawRect(RECT{50, 0, 100, 50});
    member->ID = 8;
    AddAnchor(*member, 8);  // centre
    group.AddChild(member);
    screen.Add(&group);
    group.RecalcPosition(nullptr, FALSE);
    TestConnector toMember(POINT{0, 0}, POINT{75, 225});
    screen.Add(&toMember);
    ASSERT_TRUE(toMember.SnapTiesAsst->Snap(TRUE));
    ASSERT_EQ(toMember.SnapTiesAsst->ties[1].object, 8u);
    group.SetLogicalRect(RECT{0, 300, 200, 350});  // twice the width
    EXPECT_EQ(toMember.end.x, 150);
    EXPECT_EQ(toMember.end.y, 325);
    for (CDrawObj* o : screen.objects) o->SetScreen(nullptr);
}

TEST_F(AnchorTie, TiesGoWithTheirObjects) {
    TieScreen screen;
    auto target = Anchored(RECT{40, 40, 60, 60}, 5);
    CAnchorOb* a = AddAnchor(*target, 8);
    screen.Add(target.get());
    auto first = std::make_unique<TestConnector>(POINT{0, 0}, POINT{50, 50});
    auto second = std::make_unique<TestConnector>(POINT{51, 49}, POINT{0, 0});
    screen.Add(first.get());
    screen.Add(second.get());
    ASSERT_TRUE(first->SnapTiesAsst->Snap(TRUE));
    ASSERT_TRUE(second->SnapTiesAsst->Snap(TRUE));
    EXPECT_EQ(a->C1, 1);
    EXPECT_EQ(a->C0, 1);

    // A copy onto the screen counts the ties it holds, so deleting it leaves the original's.
    std::unique_ptr<CDrawObj> copy(first->Clone(&screen));
    EXPECT_EQ(a->C1, 2);
    screen.Add(copy.get());
    copy.reset();
    EXPECT_EQ(a->C1, 1);

    // A deleted connector gives its counts back.
    first.reset();
    EXPECT_EQ(a->C1, 0);
    EXPECT_EQ(a->C0, 1);

    // A deleted anchored object leaves no tie naming it.
    target.reset();
    EXPECT_EQ(second->SnapTiesAsst->ties[0].object, 0u);
    EXPECT_EQ(second->SnapTiesAsst->ties[0].anchor, -1);
    second->SetScreen(nullptr);
}

// Every kind's copy onto a screen keeps its kind and settings, is handed to
// the screen once and counts the tie it holds once: deleting it gives the
// count back.
TEST_F(AnchorTie, EveryKindsCopyCountsItsTieOnce) {
    using Make = std::function<CDrawObj*(const RECT&)>;
    const struct {
        const char* kind;
        Make make;
    } kinds[] = {
        {"base", [](const RECT& r) { return new CDrawObj(r); }},
        {"rect", [](const RECT& r) { return new CDrawRect(r); }},
        {"poly", [](const RECT& r) { return new CDrawPoly(r); }},
        {"group", [](const RECT& r) { return new CDrawGroup(r); }},
        {"button", [](const RECT& r) { return new CDrawButton(r); }},
        {"edit", [](const RECT& r) { return new CDrawEditObj(r); }},
        {"list box", [](const RECT& r) { return new CDrawListBox(r); }},
        {"gauge", [](const RECT& r) { return new CDrawGaugeObj(r); }},
        {"tab", [](const RECT& r) { return new CDrawTabObj(r); }},
        {"camera", [](const RECT& r) { return new CDrawIPCameraObj(r); }},
        {"control", [](const RECT& r) { return new CDrawOcxObj(r); }},
        {"alarm window", [](const RECT& r) { return new CDrawAlarmWnd(r); }},
        {"historical-log window", [](const RECT& r) { return new CDrawHisLogWnd(r); }},
        {"trace window", [](const RECT& r) { return new CDrawTraceDBWnd(r); }},
        {"data-logger window", [](const RECT& r) { return new CDrawDLRWnd(r); }},
    };
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.kind);
        TieScreen screen;
        auto target = Anchored(RECT{40, 40, 60, 60}, 5);
        CAnchorOb* a = AddAnchor(*target, 8);
        screen.Add(target.get());
        std::unique_ptr<CDrawObj> source(k.make(RECT{0, 0, 30, 20}));
        source->Name = u"Tied";
        source->SnapTies = 1;
        source->SnapTiesAsst = new CConnectSnapTiesAsst(source.get());
        source->SnapTiesAsst->ties[1].object = 5;
        source->SnapTiesAsst->ties[1].anchor = a->id;

        std::unique_ptr<CDrawObj> copy(source->Clone(&screen));
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(typeid(*copy), typeid(*source));
        EXPECT_EQ(copy->Name, u"Tied");
        EXPECT_EQ(copy->LogicalRect.right, 30);
        EXPECT_EQ(screen.added, 1);
        EXPECT_EQ(a->C1, 1) << "the copy's tie counted once";
        screen.Add(copy.get());
        copy.reset();
        EXPECT_EQ(a->C1, 0);
        source->SnapTiesAsst->ties[1] = {};
        target->SetScreen(nullptr);
    }
}
