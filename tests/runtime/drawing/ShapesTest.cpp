// Polylines, pipes and groups: loaded from hand-written XML and from their
// binary form, drawn against golden pictures, hit, moved and scaled.
#include "platform/platform.h"

#include "platform/gdi/gdi.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"
#include "platform/mfc/Exception.h"
#include "runtime/drawing/DrawKinds.h"
#include "runtime/drawing/shapes/DrawRect.h"
#include "runtime/drawing/core/Anchors.h"
#include "runtime/drawing/core/AutoRouter.h"
#include "runtime/drawing/core/DrawObjRegistry.h"
#include "runtime/drawing/shapes/DrawGroup.h"
#include "runtime/drawing/shapes/DrawPoly.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "tests/common/Canvas.h"
#include "tests/common/Golden.h"
#include "tests/runtime/drawing/FakeScreen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// FromXML creates objects by kind name, so the kinds have to be registered before a test body
// runs.
class Shapes : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterDrawObjectKinds();
        GetGlobalData().m_bRunning = true;
    }
};

// <obj kind="..."> around the object's own elements.
std::unique_ptr<CDrawObj> FromXML(const char16_t* doc) {
    // The kind attribute is read while the archive still stands on obj; only then does IntoElem
    // step down to the elements that SerializeXML reads.
    markup::CMarkupArchive ar(0);
    EXPECT_TRUE(ar.SetDoc(doc));
    EXPECT_TRUE(ar.FindElem(u"obj"));
    std::unique_ptr<CDrawObj> object(CreateDrawObjectByName(ar.GetAttrib(u"kind"), 0));
    // A kind name that creates nothing ends in a null pointer, which the callers catch with an
    // ASSERT before using the object.
    if (!object) return nullptr;
    ar.IntoElem();
    object->SerializeXML(ar);
    return object;
}

// The object written to the binary form and read back into a new one.
std::unique_ptr<CDrawObj> ThroughBinary(CDrawObj& object) {
    // The storing archive lives in a block of its own because its destructor flushes the buffer
    // into the file; without that, the rewind below could be followed by a read of incomplete
    // data.
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        object.Serialize(ar);
    }
    file.SeekToBegin();
    // The new object is made from the runtime class of the old one, so a poly comes back as a poly
    // and a group as a group without the caller naming the type.
    std::unique_ptr<CDrawObj> copy(static_cast<CDrawObj*>(object.GetRuntimeClass()->CreateObject()));
    CArchive ar(&file, CArchive::load);
    copy->Serialize(ar);
    return copy;
}

// Returns the text from CompareGolden, which is empty when the picture matches. The object keeps
// the positions calculated here.
std::string Paint(CDrawObj& object, const std::string& golden) {
    testgdi::Canvas canvas(120, 80);
    canvas.FillWhite();
    object.RecalcPosition(nullptr, FALSE);
    object.Draw(canvas.dc);
    return testgolden::CompareGolden(canvas.bmp, "drawing/" + golden);
}

// The group was made 50 by 50 and is shown 100 by 50 with its corner at 10,10. The children's
// coordinates belong to the original 50 by 50 space, so x is doubled and y only shifted when they
// are drawn.
const char16_t* const kGroupXML =
    u"<obj kind=\"group\"><g x=\"10\" y=\"10\" width=\"100\" height=\"50\" ox=\"0\" oy=\"0\" owidth=\"50\" "
    u"oheight=\"50\"/><childs>"
    u"<child><type>base</type><type x=\"5\" y=\"5\" width=\"20\" height=\"20\" fill=\"rgb(255,0,0)\" "
    u"stroke=\"rgb(0,0,0)\" stroke-width=\"1\">rect</type></child>"
    u"<child><type>poly</type><type fill=\"none\" stroke=\"rgb(0,128,0)\" stroke-width=\"3\" "
    u"points=\"0,45 25,30 50,45\">polyline</type></child>"
    u"</childs></obj>";

}  // namespace

TEST_F(Shapes, PicturesFromXMLAndBinaryMatchTheirGoldens) {
    // Both forms of an object are held against the same golden, so anything the binary form loses
    // that affects the drawing shows as a difference.
    struct Case {
        const char* golden;
        const char16_t* xml;
    };
    const Case cases[] = {
        {"poly_arrows",
         u"<obj kind=\"poly\"><type fill=\"none\" stroke=\"rgb(0,0,128)\" stroke-width=\"2\" Arrow=\"3\" "
         u"ArrowHeight=\"10\" points=\"10,70 40,20 80,60 110,15\">polyline</type></obj>"},
        {"poly_pipe",
         u"<obj kind=\"poly\"><type fill=\"rgb(230,230,255)\" stroke=\"rgb(40,40,40)\" stroke-width=\"12\" "
         u"points=\"10,20 60,20 60,60 110,60\">pipe</type></obj>"},
        {"poly_level",
         u"<obj kind=\"poly\"><type fill=\"rgb(200,200,200)\" stroke=\"rgb(0,0,0)\" stroke-width=\"1\" "
         u"points=\"10,70 60,10 110,70\">polygon</type><ExtFill value=\"50\" fill=\"rgb(0,0,255)\">3</ExtFill>"
         u"</obj>"},
        {"group_stretched", kGroupXML},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.golden);
        std::unique_ptr<CDrawObj> loaded = FromXML(c.xml);
        ASSERT_TRUE(loaded);
        EXPECT_EQ(Paint(*loaded, c.golden), "");
        // The copy is taken after the first painting, so what painting calculates must not disturb
        // what gets stored.
        std::unique_ptr<CDrawObj> copy = ThroughBinary(*loaded);
        EXPECT_EQ(Paint(*copy, c.golden), "") << "binary form";
    }
}

TEST_F(Shapes, PipeShadesFromLineToFillColour) {
    // Width 6 at scale 1: six passes, widths 6 down to 1; the core is five
    // sixths of the way to the fill colour.
    CDrawPoly pipe;
    pipe.PolyKind = CDrawPoly::pipe;
    pipe.Points = {{0, 10}, {40, 10}};
    pipe.Pen = LOGPEN{PS_SOLID, {6, 6}, 0x000000};
    pipe.Brush = LOGBRUSH{BS_SOLID, 0xFFFFFF, 0};
    // Points was assigned directly, which leaves LogicalRect untouched, so the bounds have to be
    // worked out before the position.
    pipe.RecalcBounds(FALSE);
    testgdi::Canvas canvas(40, 20);
    pipe.RecalcPosition(nullptr, FALSE);
    pipe.Draw(canvas.dc);
    const COLORREF core = GetPixel(canvas.dc, 20, 10);
    // The line colour is black and the fill white, so the sixth pass has gone five steps of six: 5
    // * 255 / 6 is 212 in integer arithmetic.
    EXPECT_EQ(GetRValue(core), 5 * 255 / 6);
    // The line runs along y 10 and is 6 wide, so y 7 lies at its outer edge, where just the widest
    // pass reaches. The mask leaves the three colour bytes.
    EXPECT_EQ(GetPixel(canvas.dc, 20, 7) & 0xFFFFFF, 0u);  // the outside pass in the line colour
}

TEST_F(Shapes, HitTestsByKind) {
    struct Case {
        int kind;
        std::vector<POINT> points;
        POINT at;
        BOOL hit;
    };
    // The first edge runs from 10,50 to 30,10 and passes exactly through 20,30. The point 12,20
    // lies within the bounding box but left of that edge, which at y 20 is at x 25; so the polygon
    // misses there and the pipe hits. The connector is hit 2 pixels beside its line, which shows
    // that lines have some tolerance. One point makes no segment and an empty polygon has no
    // inside, so neither can be hit.
    const std::vector<POINT> triangle{{10, 50}, {30, 10}, {50, 50}};
    const Case cases[] = {
        {CDrawPoly::polyline, triangle, {20, 30}, TRUE},  // on the first segment
        {CDrawPoly::polyline, triangle, {30, 40}, FALSE},  // inside, but a line has no inside
        {CDrawPoly::polyline, {{10, 10}}, {10, 10}, FALSE},
        {CDrawPoly::connector, {{0, 0}, {100, 0}}, {50, 2}, TRUE},
        {CDrawPoly::polygon, triangle, {30, 40}, TRUE},
        {CDrawPoly::polygon, triangle, {12, 20}, FALSE},
        {CDrawPoly::polygon, {}, {0, 0}, FALSE},
        {CDrawPoly::pipe, triangle, {12, 20}, TRUE},  // pipes hit their rectangle
    };
    for (const Case& c : cases) {
        CDrawPoly poly;
        poly.PolyKind = c.kind;
        poly.Points = c.points;
        // Also called for the list without points, so it has to cope with an empty one.
        poly.RecalcBounds(FALSE);
        poly.RecalcPosition(nullptr, FALSE);
        EXPECT_EQ(poly.HitTest(c.at), c.hit) << "kind " << c.kind << " at " << c.at.x << "," << c.at.y;
    }
}

TEST_F(Shapes, RepeatedMovesComeBackToTheStartPoints) {
    CDrawPoly poly;
    poly.Points = {{10, 10}, {33, 17}, {47, 61}, {12, 40}};
    poly.RecalcBounds(FALSE);
    const std::vector<POINT> start = poly.Points;
    // The bounds are 10,10 to 47,61, that is 37 wide and 51 high. Going back to exactly this
    // rectangle must restore exactly the start points.
    const RECT home = poly.LogicalRect;
    poly.StartRuntime(TRUE);
    // The third rectangle is only 2 wide, so whole-number x values squeezed into it would fall
    // together. The points can come back only if each move scales from the kept start points and
    // not from the result of the move before.
    const RECT moves[] = {{13, 11, 50, 62}, {0, 0, 111, 17}, {7, 3, 9, 200}, home};
    for (const RECT& r : moves) poly.SetPosition(r);
    ASSERT_EQ(poly.Points.size(), start.size());
    for (size_t i = 0; i < start.size(); ++i) {
        EXPECT_EQ(poly.Points[i].x, start[i].x) << i;
        EXPECT_EQ(poly.Points[i].y, start[i].y) << i;
    }
    // Twice the size about the centre.
    poly.SetPosition(RECT{-9, -15, 65, 87});
    // The new rectangle is 74 by 102, twice the home size. In x both centres come to 28, so the
    // first point gives (10 - 28) * 2 + 28 = -8. In y the home centre is 35 and the new one 36, so
    // the third point gives (61 - 35) * 2 + 36 = 88.
    EXPECT_EQ(poly.Points[0].x, -8);  // centres halve with truncation
    EXPECT_EQ(poly.Points[2].y, 88);
    poly.StopRuntime();
}

TEST_F(Shapes, InsertAndDeletePointsKeepTheBounds) {
    CDrawPoly poly;
    poly.Points = {{0, 0}, {10, 10}};
    poly.RecalcBounds(FALSE);
    // The new point goes between the two old ones and reaches beyond them to the right and above.
    // InsertPoint and DeletePoint update LogicalRect themselves, so there is no RecalcBounds call
    // after them.
    EXPECT_TRUE(poly.InsertPoint(1, POINT{30, -5}));
    EXPECT_EQ(poly.LogicalRect.right, 30);
    EXPECT_EQ(poly.LogicalRect.top, -5);
    EXPECT_TRUE(poly.DeletePoint(1));
    EXPECT_EQ(poly.LogicalRect.right, 10);
    // Two points are left, so index 5 is out of range and is refused with FALSE.
    EXPECT_FALSE(poly.DeletePoint(5));
}

TEST_F(Shapes, GroupScalesAndMovesItsChildren) {
    std::unique_ptr<CDrawObj> loaded = FromXML(kGroupXML);
    auto* group = dynamic_cast<CDrawGroup*>(loaded.get());
    ASSERT_TRUE(group);
    ASSERT_EQ(group->Children.GetCount(), 2);
    group->RecalcPosition(nullptr, FALSE);
    // Children keep the order of the XML, so the rectangle is the head and the polyline the tail.
    CDrawObj* rect = group->Children.GetHead();
    auto* line = dynamic_cast<CDrawPoly*>(group->Children.GetTail());
    ASSERT_TRUE(line);
    // Made at 50 x 50, shown at 100 x 50: twice the width from the group's corner.
    EXPECT_EQ(rect->DrawRect.left, 20);
    // Horizontally 10 + 2 * 5 = 20 and 10 + 2 * 25 = 60; vertically the scale is 1, so 10 + 5 = 15
    // and 10 + 25 = 35. The polyline's middle point 25,30 lands on 60,40 in the same way.
    EXPECT_EQ(rect->DrawRect.right, 60);
    EXPECT_EQ(rect->DrawRect.top, 15);
    EXPECT_EQ(rect->DrawRect.bottom, 35);
    EXPECT_EQ(line->DrawPoints[1].x, 60);
    EXPECT_EQ(line->DrawPoints[1].y, 40);

    group->SetPosition(RECT{30, 0, 80, 100});  // moved, half the width, twice the height
    // The scale is now 50 / 50 = 1 across and 100 / 50 = 2 down, taken from the original size and
    // not from the last shown one: left is 30 + 5 = 35 and bottom is 0 + 2 * 25 = 50. SetPosition
    // passes this on to the children without a further RecalcPosition.
    EXPECT_EQ(rect->DrawRect.left, 35);
    EXPECT_EQ(rect->DrawRect.right, 55);
    EXPECT_EQ(rect->DrawRect.top, 10);
    EXPECT_EQ(rect->DrawRect.bottom, 50);
    EXPECT_EQ(line->DrawPoints[2].x, 80);
    EXPECT_EQ(line->DrawPoints[2].y, 90);

    int counter = 6;
    // Numbers start one past the counter, and the group takes its own before its children take
    // theirs in list order.
    group->AssignObjectNumber(counter);
    EXPECT_EQ(group->ObjectNumber, 7);
    EXPECT_EQ(rect->ObjectNumber, 8);
    EXPECT_EQ(line->ObjectNumber, 9);
}

TEST_F(Shapes, EmptyGroupKeepsAnEmptyChildList) {
    CDrawGroup empty(RECT{0, 0, 40, 40});
    markup::CMarkupArchive out(markup::CMarkupArchive::ArchiveWrite);
    out.AddElem(u"obj");
    out.SetAttrib(u"kind", u"group");
    out.IntoElem();
    empty.SerializeXML(out);
    out.OutOfElem();
    const CString doc = out.GetDoc();
    // Searching for the opening part alone finds the element whether it is written as a pair of
    // tags or closed in itself.
    EXPECT_NE(doc.Find(u"<childs"), -1) << doc.Str().size();
    std::unique_ptr<CDrawObj> back = FromXML(doc.GetString());
    auto* group = dynamic_cast<CDrawGroup*>(back.get());
    ASSERT_TRUE(group);
    EXPECT_EQ(group->Children.GetCount(), 0);
}

namespace {

// A child that records how it was let go.
struct Journal {
    // One entry per event, in the order they happen; the test compares positions in this list.
    std::vector<std::string> lines;
};

class CTrackedRect : public CDrawRect {
public:
    // The journal is held by reference and written to even in the destructor, so it has to outlive
    // the rectangle.
    explicit CTrackedRect(Journal& journal, const char* name) : CDrawRect(RECT{0, 0, 10, 10}), j(journal), n(name) {}
    ~CTrackedRect() override { j.lines.push_back(n + " deleted"); }
    BOOL DetachConnections() override {
        j.lines.push_back(n + " detached");
        return TRUE;
    }
    // Records the call and then passes it on, so the base class still does its own work.
    void DeleteAnchorsAndTies() override {
        j.lines.push_back(n + " ties dropped");
        CDrawRect::DeleteAnchorsAndTies();
    }
    Journal& j;
    std::string n;
};

class CTrackingScreen : public FakeScreen {
public:
    explicit CTrackingScreen(Journal& journal) : j(journal) {}
    void UpdateAllViews(int hint, CObject* what) override {
        // The downcast is unchecked and relies on the argument being a drawing object. The
        // dynamic_cast then gives null for other kinds, such as the inner group, and these are not
        // recorded.
        auto* tracked = dynamic_cast<CTrackedRect*>(static_cast<CDrawObj*>(what));
        if (hint == DRAW_HINT_FORGET && tracked) j.lines.push_back(tracked->n + " forgotten");
    }
    Journal& j;
};

}  // namespace

// A child that goes with its group leaves no tie and no pointer behind.
TEST_F(Shapes, DeletedChildrenLetGoOfTheirTiesFirst) {
    // Declared before the screen and the groups, and so destroyed after them, because rectangles
    // write to it while they are being deleted.
    Journal journal;
    CTrackingScreen screen(journal);
    {
        CDrawGroup group(RECT{0, 0, 50, 50});
        group.SetScreen(&screen);
        // Child b sits one level deeper than a, so letting go has to reach through nested groups.
        // The groups own what AddChild gives them, hence the plain new.
        auto* inner = new CDrawGroup(RECT{0, 0, 20, 20});
        inner->AddChild(new CTrackedRect(journal, "b"));
        group.AddChild(new CTrackedRect(journal, "a"));
        group.AddChild(inner);
        // A copy from another group replaces the children.
        CDrawGroup other(RECT{0, 0, 50, 50});
        // The other group has no children, so a and b both go during this call while their group
        // lives on.
        group.CopyFrom(other, &screen);
        // Each child let go of its ties and was forgotten before it was deleted.
        for (const std::string name : {"a", "b"}) {
            SCOPED_TRACE(name);
            // Gives the position of the first matching entry, or -1 when there is none.
            auto at = [&](const std::string& what) {
                const auto it = std::find(journal.lines.begin(), journal.lines.end(), name + " " + what);
                return it == journal.lines.end() ? -1 : static_cast<int>(it - journal.lines.begin());
            };
            const int deleted = at("deleted");
            ASSERT_GE(deleted, 0);
            for (const char* before : {"detached", "ties dropped", "forgotten"}) {
                // Checked on its own because a missing entry gives -1, which would pass the
                // comparison with the deletion below. The order among the three earlier steps is
                // left open.
                EXPECT_GE(at(before), 0) << before;
                EXPECT_LT(at(before), deleted) << before;
            }
        }
    }
}

namespace {

// Ties and the view as the anchors and the screen would report them.
class FakeRouteSource : public IConnectorRouteSource {
public:
    // Reports the end before the start, the same order in which the test below hands them to
    // Route.
    bool GetTiedAnchors(CDrawObj&, POINT& endPoint, int& endBase, POINT& startPoint, int& startBase) override {
        if (endGone) return false;
        endPoint = end;
        endBase = 7;
        startPoint = start;
        startBase = 5;
        return true;
    }
    bool GetRoutingArea(CDrawObj&, const void*& view, RECT& client, std::vector<RECT>& obstacles) override {
        // The pointer only has to identify a view; the connector's router and the reference router
        // are given the same one.
        view = this;
        client = RECT{0, 0, 400, 300};
        // The start 60,120 lies on the right edge of the first rectangle and the end 300,120 on
        // the left edge of the third. The second stands across the straight line between them.
        obstacles = {{20, 100, 60, 140}, {150, 80, 200, 160}, {300, 100, 340, 140}};
        return true;
    }
    POINT end{300, 120}, start{60, 120};
    // Set to true, it makes GetTiedAnchors fail as if the object at the end no longer existed.
    bool endGone = false;
};

}  // namespace

TEST_F(Shapes, ConnectorTakesTheRouteBetweenItsAnchors) {
    FakeRouteSource source;
    // The source is registered globally by address, so the registration is taken back at the end
    // of the test, before this local object goes.
    SetConnectorRouteSource(&source);
    FakeScreen screen;
    CDrawPoly connector;
    connector.PolyKind = CDrawPoly::connector;
    connector.SetScreen(&screen);
    connector.Points = {{60, 120}, {300, 120}};
    connector.RecalcBounds(FALSE);
    ASSERT_TRUE(connector.RouteConnector());
    // The expected route comes from a router of the test's own with the same input, so the test
    // checks what the connector passes on and takes over, not fixed coordinates.
    CAutoRouter reference;
    const void* view = nullptr;
    RECT client{};
    std::vector<RECT> obstacles;
    source.GetRoutingArea(connector, view, client, obstacles);
    reference.PrepareObstacles(view, client, obstacles);
    const std::vector<POINT> expected = reference.Route(300, 120, 7, 60, 120, 5);
    ASSERT_EQ(connector.Points.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(connector.Points[i].x, expected[i].x) << i;
        EXPECT_EQ(connector.Points[i].y, expected[i].y) << i;
    }
    // Around the obstacle, not through it.
    EXPECT_TRUE(connector.LogicalRect.top < 80 || connector.LogicalRect.bottom > 160);

    // Once the end's object has gone, moving ties leave the points alone.
    const std::vector<POINT> kept = connector.Points;
    source.endGone = true;
    // The start is moved as well, so a connector that still routed would have something new to
    // follow.
    source.start = POINT{70, 200};
    EXPECT_FALSE(connector.RouteConnector());
    EXPECT_EQ(connector.Points.size(), kept.size());
    // Only connectors are routed.
    CDrawPoly line;
    // A new CDrawPoly is not a connector unless PolyKind says so, so it is refused even though a
    // source is registered.
    line.SetScreen(&screen);
    EXPECT_FALSE(line.RouteConnector());
    SetConnectorRouteSource(nullptr);
}

TEST_F(Shapes, GroupFlipMirrorsChildrenWithinItsOriginalHeight) {
    std::unique_ptr<CDrawObj> loaded = FromXML(kGroupXML);
    auto* group = dynamic_cast<CDrawGroup*>(loaded.get());
    ASSERT_TRUE(group);
    CDrawObj* rect = group->Children.GetHead();
    auto* line = dynamic_cast<CDrawPoly*>(group->Children.GetTail());
    ASSERT_TRUE(line);
    group->FlipVertical();
    // Mirrored within the original height of 50: the edges 5 and 25 become 50 - 25 = 25 and 50 - 5
    // = 45, with top still above bottom. The polyline's y values 45 and 30 become 5 and 20, and
    // its bounds follow.
    EXPECT_EQ(rect->LogicalRect.top, 25);
    EXPECT_EQ(rect->LogicalRect.bottom, 45);
    EXPECT_EQ(line->Points[0].y, 5);
    EXPECT_EQ(line->Points[1].y, 20);
    EXPECT_EQ(line->LogicalRect.top, 5);
    EXPECT_EQ(line->LogicalRect.bottom, 20);
    group->FlipHorizontal();
    // The width used is the original 50, not the shown 100, so 5 and 25 again become 25 and 45,
    // and the polyline's ends at 0 and 50 change places.
    EXPECT_EQ(rect->LogicalRect.left, 25);
    EXPECT_EQ(rect->LogicalRect.right, 45);
    EXPECT_EQ(line->Points[0].x, 50);
    EXPECT_EQ(line->Points[2].x, 0);
    // The group's own rectangle stays where it is.
    EXPECT_EQ(group->LogicalRect.left, 10);
    EXPECT_EQ(group->LogicalRect.bottom, 60);
}

TEST_F(Shapes, KindsNameThemselvesAndCopyOnlyTheirOwnKind) {
    // A maker instead of a ready object, because the rows are copied out of an initializer list
    // and a unique_ptr cannot be copied.
    struct Case {
        std::function<std::unique_ptr<CDrawObj>()> make;
        const char16_t* name;
        const char16_t* type;
        int icon;
    };
    auto poly = [](int kind) {
        // The kind is captured by value, since the returned maker is called long after the outer
        // lambda's parameter has gone.
        return [kind] {
            auto p = std::make_unique<CDrawPoly>();
            p->PolyKind = kind;
            p->ObjectNumber = 4;
            return std::unique_ptr<CDrawObj>(std::move(p));
        };
    };
    const Case cases[] = {
        {poly(CDrawPoly::polygon), u"Polygon4", u"Polygon", 68},
        {poly(CDrawPoly::polyline), u"Polygon4", u"Polygon", 69},
        {poly(CDrawPoly::polybezier), u"Polygon4", u"Polygon", 70},
        {poly(CDrawPoly::pipe), u"Polygon4", u"Polygon", 68},
        {poly(CDrawPoly::connector), u"Polygon4", u"Polygon", 75},
        {[] {
             auto g = std::make_unique<CDrawGroup>(RECT{0, 0, 10, 10});
             g->ObjectNumber = 9;
             return std::unique_ptr<CDrawObj>(std::move(g));
         },
         u"Symbol9", u"Symbol", 79},
        {[] {
             auto g = std::make_unique<CDrawGroup>(RECT{0, 0, 10, 10});
             // A GroupID takes the place of the name built from type text and number, while the
             // type text stays Symbol.
             g->GroupID = u"Pump";
             return std::unique_ptr<CDrawObj>(std::move(g));
         },
         u"Pump", u"Symbol", 79},
    };
    for (const Case& c : cases) {
        std::unique_ptr<CDrawObj> object = c.make();
        CString name, type;
        EXPECT_EQ(object->GetObjectInfo(name, type, FALSE), c.icon);
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(type, c.type);
        CDrawRect other(RECT{0, 0, 5, 5});
        bool refused = false;
        try {
            // A rectangle is neither a poly nor a group, so every row must refuse it.
            object->CopyFrom(static_cast<const CPropertyBaseUpdater&>(other));
        } catch (CException* e) {
            e->Delete();
            refused = true;
        }
        EXPECT_TRUE(refused);
    }
    CDrawPoly source;
    source.Points = {{1, 2}, {3, 4}};
    CDrawPoly copy;
    copy.CopyFrom(static_cast<const CPropertyBaseUpdater&>(source));
    EXPECT_EQ(copy.Points.size(), 2u);
}

TEST_F(Shapes, GroupPassesItsSettingsToItsChildren) {
    std::unique_ptr<CDrawObj> loaded = FromXML(kGroupXML);
    auto* group = dynamic_cast<CDrawGroup*>(loaded.get());
    ASSERT_TRUE(group);
    // The marked part in angle brackets belongs to the text: the collected strings and the
    // replacement below use the whole GroupID as their key.
    group->GroupID = u"Pump <<Unit>>";
    CDrawObj* rect = group->Children.GetHead();
    rect->Text = u"Level";
    group->Pen = LOGPEN{PS_SOLID, {7, 7}, 0x123456};
    group->PropagatePen(TRUE);
    for (POSITION pos = group->Children.GetHeadPosition(); pos;) {
        CDrawObj* child = group->Children.GetNext(pos);
        EXPECT_EQ(child->Pen.lopnColor, 0x123456u);
    }
    // The children were loaded with pens 1 and 3 wide, so 9 also shows that the new width of 7
    // reached them along with the colour.
    EXPECT_EQ(group->GetMaxLineWidth(), 9);  // the widest child's pen and 2
    group->SetShadowOffsets(3, -4);
    EXPECT_EQ(rect->ShadowOY, -4);
    CMapStringToString texts;
    group->GetTextStrings(texts);
    CString unused;
    // Only the presence of the key matters here; the value that Lookup hands back is ignored.
    EXPECT_TRUE(texts.Lookup(u"Pump <<Unit>>", unused));
    EXPECT_TRUE(texts.Lookup(u"Level", unused));
    CMapStringToString renamed;
    renamed.SetAt(u"Level", u"Niveau");
    renamed.SetAt(u"Pump <<Unit>>", u"Pompe");
    // One call covers both the group's own GroupID and the texts of its children.
    group->ReplaceTextStrings(renamed);
    EXPECT_EQ(rect->Text, u"Niveau");
    EXPECT_EQ(group->GroupID, u"Pompe");
}

namespace {

// A screen whose public source holds the given symbols.
class SymbolScreen : public FakeScreen {
public:
    bool IsPublicSymbolName(const CString& name) override { return symbols.count(name.Str()) != 0; }
    CDrawObj* FindPublicSymbol(const CString& name) const override {
        auto it = symbols.find(name.Str());
        return it == symbols.end() ? nullptr : it->second;
    }
    // Holds plain pointers and deletes nothing; the test fills it with local objects that it owns
    // itself.
    std::map<std::u16string, CDrawObj*> symbols;
};

// Returns a new rectangle that the caller hands to a group with AddChild, which then owns it. The
// fill is a COLORREF, so 0x0000FF is red and 0xFF0000 is blue.
CDrawRect* Member(const char16_t* name, RECT r, COLORREF fill, const char16_t* text = u"") {
    auto* rect = new CDrawRect(r);
    rect->Name = name;
    rect->Brush.lbColor = fill;
    rect->Text = text;
    return rect;
}

}  // namespace

// A symbol instance takes the symbol's look again and keeps what its Pres*
// options keep; a group of instances has each replaced; members that are
// instances of their own are refreshed from their own symbols.
TEST_F(Shapes, GroupsRefreshFromTheirPublicSymbols) {
    SymbolScreen screen;
    CDrawGroup pump(RECT{0, 0, 40, 40});
    pump.AddChild(Member(u"Body", RECT{0, 0, 40, 30}, 0x00FF00, u"Pump"));
    pump.AddChild(Member(u"Lamp", RECT{10, 30, 30, 40}, 0x0000FF));
    pump.AddChild(Member(u"Flag", RECT{30, 30, 40, 40}, 0x808080));
    // This member is an instance too: its look is to come from the Lamp symbol and not from the
    // red it carries inside pump.
    pump.Children.GetAt(pump.Children.FindIndex(1))->PubName = u"Lamp";
    CDrawRect lamp(RECT{0, 0, 5, 5});
    lamp.Brush.lbColor = 0x00FFFF;
    screen.symbols = {{u"Pump", &pump}, {u"Lamp", &lamp}};

    CDrawGroup instance(RECT{100, 100, 180, 180});
    // The members' coordinates are in the 40 by 40 space of the symbol, while the instance is
    // shown 80 by 80.
    instance.OriginalRect = RECT{0, 0, 40, 40};
    instance.AddChild(Member(u"Body", RECT{0, 0, 40, 30}, 0xFF0000, u"P-101"));
    instance.AddChild(Member(u"Lamp", RECT{10, 30, 30, 40}, 0xFF0000));
    instance.Children.GetTail()->PubName = u"Lamp";
    instance.PubName = u"Pump";
    instance.PIn = 1;
    instance.ID = 42;
    instance.ObjectNumber = 9;
    // A connector end tied to the instance's anchor stays counted there.
    for (CDrawObj* o : std::initializer_list<CDrawObj*>{&pump, &instance}) {
        // The symbol and the instance get the same single anchor, so the two can be matched when
        // the instance is refreshed.
        o->Anchors = 1;
        o->AnchorAsst = new CAnchorAsst(o);
        o->AnchorAsst->GetAnchorFmt().Add()->Base = 5;
    }
    // Set on the instance alone, so finding the value after the update proves that it was carried
    // over from the old anchor.
    instance.AnchorAsst->GetAnchorFmt().GetAt(0)->C1 = 1;
    instance.SetScreen(&screen);
    int counter = -1;
    ASSERT_TRUE(instance.UpdateFromPublicSymbol(counter));
    ASSERT_TRUE(instance.AnchorAsst);
    EXPECT_EQ(instance.AnchorAsst->GetAnchorFmt().GetAt(0)->C1, 1);
    EXPECT_EQ(instance.ID, 42u);
    EXPECT_EQ(instance.ObjectNumber, 9);
    EXPECT_EQ(instance.PubName, u"Pump");
    EXPECT_EQ(instance.LogicalRect.right, 180);  // PresSize
    // The instance had two members; Flag is new and comes from the symbol.
    ASSERT_EQ(instance.Children.GetCount(), 3);
    CDrawObj* body = instance.Children.GetHead();
    EXPECT_EQ(body->Text, u"P-101");  // the member's PresText
    EXPECT_EQ(body->Brush.lbColor, 0x00FF00u);  // colours are the symbol's
    EXPECT_EQ(instance.Children.GetAt(instance.Children.FindIndex(1))->Brush.lbColor, 0x00FFFFu);  // its own symbol
    EXPECT_EQ(instance.Children.GetTail()->Brush.lbColor, 0x808080u);
    // The refreshed members have to point to the instance and its screen, not to the symbol they
    // were copied from.
    EXPECT_EQ(body->GetParent(), &instance);
    EXPECT_EQ(body->GetScreen(), &screen);

    // Names a symbol that is missing, or one of another kind: nothing changes.
    CDrawRect stray(RECT{0, 0, 10, 10});
    stray.SetScreen(&screen);
    // No symbol is called Valve, and Pump is a group while stray is a rectangle.
    for (const char16_t* name : {u"Valve", u"Pump"}) {
        stray.PubName = name;
        EXPECT_FALSE(stray.UpdateFromPublicSymbol(counter)) << CString(name).Str().size();
        EXPECT_EQ(stray.LogicalRect.right, 10);
    }

    // A group that holds an instance gets a fresh copy in its place, with
    // the instance's ID, number and position; the other member stays.
    CDrawGroup line(RECT{0, 0, 200, 100});
    auto* old = new CDrawGroup(RECT{50, 10, 90, 50});
    old->OriginalRect = RECT{0, 0, 40, 40};
    old->AddChild(Member(u"Body", RECT{0, 0, 40, 30}, 0xFF0000, u"P-102"));
    old->PubName = u"Pump";
    old->ID = 77;
    old->ObjectNumber = 4;
    CDrawRect* other = Member(u"Pipe", RECT{0, 40, 200, 50}, 0x123456);
    line.AddChild(old);
    line.AddChild(other);
    line.SetScreen(&screen);
    // The options are read from the old instance before the call replaces it. Afterwards the test
    // does not use that pointer again but fetches the new member from the list.
    ASSERT_TRUE(line.CopyStyleFrom(&pump, &line, u"Pump", old->GetPresOptions(), counter, TRUE));
    auto* fresh = dynamic_cast<CDrawGroup*>(line.Children.GetHead());
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->ID, 77u);
    EXPECT_EQ(fresh->ObjectNumber, 4);
    EXPECT_EQ(fresh->LogicalRect.left, 50);
    EXPECT_EQ(fresh->LogicalRect.right, 90);
    EXPECT_EQ(fresh->GetParent(), &line);
    EXPECT_EQ(fresh->Children.GetCount(), 3);
    EXPECT_EQ(fresh->Children.GetHead()->Text, u"P-102");
    // The same pointer as before, so the member that is no instance was left in place and not
    // copied.
    EXPECT_EQ(line.Children.GetTail(), other);
    for (CDrawObj* o : std::initializer_list<CDrawObj*>{&instance, &stray, &line}) o->SetScreen(nullptr);
}

// Members take what they keep only when every member has a Name of its own.
TEST_F(Shapes, MembersAreMatchedByUniqueNames) {
    for (bool unique : {true, false}) {
        CDrawGroup target(RECT{0, 0, 40, 40}), old(RECT{0, 0, 40, 40});
        target.AddChild(Member(u"A", RECT{0, 0, 10, 10}, 0, u"new"));
        // In the second round the target holds the name A twice. Even its head then stays new,
        // although the old group has an A to offer; in the first round B stays new because the old
        // group has no B.
        target.AddChild(Member(unique ? u"B" : u"A", RECT{10, 0, 20, 10}, 0, u"new"));
        old.AddChild(Member(u"A", RECT{0, 0, 10, 10}, 0, u"kept"));
        CDrawGroup::UpdateChildrenByName(target, old);
        EXPECT_EQ(target.Children.GetHead()->Text, unique ? u"kept" : u"new");
        EXPECT_EQ(target.Children.GetTail()->Text, u"new");
    }
}

// Point arrays come from the size-class pools that DrawPolyhHeap sizes, and
// from the heap when it is 0, when the array is too large or when a pool
// would map sections of no objects.
TEST_F(Shapes, PointArraysComeFromTheirSizeClassPools) {
    // A POINT takes 8 bytes. 31 of them make 248 and fit the 256 class, but 32 make exactly 256
    // and already go to 512, so a block needs room beyond its points. Likewise 1023 points still
    // fit 8192 and 1024 go to the heap.
    struct Case {
        UINT setting;
        size_t points;
        unsigned pool;  // object size of the pool, 0 for the heap
    } cases[] = {
        {10, 1, 256},     {10, 31, 256}, {10, 32, 512}, {10, 40, 512}, {10, 127, 1024}, {10, 300, 4096},
        {10, 1023, 8192}, {10, 1024, 0}, {10, 1100, 0}, {0, 40, 0},    {5, 300, 0},  // 5 / 8 objects per section
    };
    // A reference to the global setting, so the assignments below change it for the whole process;
    // the old value is put back at the end.
    UINT& setting = GetGlobalData().m_nDrawPolyhHeap;
    const UINT saved = setting;
    for (const Case& c : cases) {
        // Must come before the points are assigned, because the pool is chosen when the array is
        // allocated.
        setting = c.setting;
        CDrawPoly poly;
        // The list is empty before this, so assign allocates once for exactly this count; growing
        // point by point could end in a larger size class.
        poly.Points.assign(c.points, POINT{1, 2});
        EXPECT_EQ(pointpool::PoolSizeOf(poly.Points.data()), c.pool) << c.setting << " " << c.points;
        // Copies and moves keep their points whatever block they sit in.
        std::unique_ptr<CDrawObj> copy(poly.Clone(nullptr));
        auto& points = static_cast<CDrawPoly&>(*copy).Points;
        ASSERT_EQ(points.size(), c.points);
        EXPECT_EQ(points.back().y, 2);
        setting = 0;  // blocks go back to the pool they came from whatever the setting is now
    }
    setting = saved;
}
