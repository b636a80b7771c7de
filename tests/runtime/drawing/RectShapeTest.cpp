// Rectangles of every kind from a hand-written screen file and from the
// compiled form, drawn as golden pictures; their list texts, names, hit
// tests and stored attributes.
#include "platform/platform.h"

#include "platform/gdi/gdi.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"
#include "runtime/drawing/DrawKinds.h"
#include "runtime/drawing/shapes/DrawRect.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "tests/common/Canvas.h"
#include "tests/common/Golden.h"
#include "tests/common/RuntimeFakes.h"
#include "runtime/drawing/core/DynamicDrawObj.h"
#include "tests/common/StoredForms.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <vector>

// GoogleTest uses this to print a CString when a comparison fails. It stands outside the unnamed
// namespace below so that argument-dependent lookup can find it from inside the test library.
inline void PrintTo(const CString& text, std::ostream* out) { *out << '"' << text.ToUtf8() << '"'; }

namespace {

using testutil::LoadBinary;
using testutil::SaveBinary;

// One object of each kind, as a screen file holds them.
const char16_t* const kScreen =
    u"<screen>"
    u"<obj><type x=\"4\" y=\"4\" width=\"50\" height=\"30\" fill=\"rgb(0,160,0)\" stroke=\"rgb(0,0,128)\" "
    u"stroke-width=\"2\" Border=\"4\">rect</type><Name>Plain</Name></obj>"
    u"<obj><type x=\"60\" y=\"4\" width=\"50\" height=\"30\" rx=\"20\" ry=\"12\" fill=\"rgb(255,200,0)\" "
    u"stroke=\"rgb(0,0,0)\" stroke-width=\"1\">rrect</type><Name>Round</Name></obj>"
    u"<obj><type x=\"116\" y=\"4\" width=\"60\" height=\"30\" fill=\"rgb(0,0,255)\" stroke=\"none\" KAR=\"1\">"
    u"ellipse</type><ExtFill grad=\"1\" gcolor=\"rgb(255,255,255)\">0</ExtFill><Name>Circle</Name></obj>"
    u"<obj><type x=\"230\" y=\"40\" width=\"-40\" height=\"-34\" stroke=\"rgb(200,0,0)\" stroke-width=\"2\" "
    u"Arrow=\"2\" ArrowHeight=\"6\">line</type><Name>Back</Name><Shadow Color=\"8421504\" OX=\"3\" "
    u"OY=\"3\">1</Shadow></obj>"
    u"<obj><type x=\"4\" y=\"44\" width=\"40\" height=\"30\" rx=\"1\" ry=\"2\" rxa=\"3\" rya=\"4\" "
    u"fill=\"rgb(255,0,0)\">"
    u"arc</type><Name>Bow</Name></obj>"
    u"<obj><type x=\"50\" y=\"44\" width=\"40\" height=\"30\" fill=\"rgb(255,0,0)\">chord</type></obj>"
    u"<obj><type x=\"96\" y=\"44\" width=\"40\" height=\"30\" fill=\"rgb(255,0,0)\">PIE</type></obj>"
    u"<obj><type x=\"142\" y=\"44\" width=\"60\" height=\"40\" fill=\"rgb(220,220,255)\" stroke=\"rgb(0,0,0)\" "
    u"stroke-width=\"1\">ellipse</type><ExtFill value=\"40\">3</ExtFill><Name>Tank</Name></obj>"
    u"<obj><type x=\"4\" y=\"80\" width=\"110\" height=\"44\" fill=\"none\" stroke=\"none\">rect</type>"
    u"<Name>Label</Name><text font-family=\"DejaVu Sans\" font-size=\"9\">one two three four five six</text></obj>"
    u"<obj><type x=\"120\" y=\"90\" width=\"100\" height=\"30\" fill=\"rgb(250,250,250)\" stroke=\"rgb(0,0,0)\">"
    u"oval</type><Name>Unknown</Name></obj>"
    u"</screen>";

// Walks the obj elements in document order, so an object's index here is its place in kScreen; the
// tests below rely on those indices 0 to 9. Every element becomes a CDrawRect, whatever its type
// text says. IntoElem lets SerializeXML see the object's own elements, and OutOfElem goes back up
// so that the next FindElem moves on to the following obj.
std::vector<std::unique_ptr<CDrawRect>> LoadScreen() {
    std::vector<std::unique_ptr<CDrawRect>> objects;
    markup::CMarkupArchive ar(0);
    EXPECT_TRUE(ar.SetDoc(kScreen));
    EXPECT_TRUE(ar.FindElem(u"screen"));
    ar.IntoElem();
    while (ar.FindElem(u"obj")) {
        auto object = std::make_unique<CDrawRect>();
        ar.IntoElem();
        object->SerializeXML(ar);
        ar.OutOfElem();
        // The ExtFill elements in kScreen give no fill colour for the extra fill, so a fixed one
        // is set after loading and the pictures do not hang on a default. A COLORREF is
        // 0x00BBGGRR, so this is equal red and green without blue.
        object->ExtFillBrush = LOGBRUSH{BS_SOLID, 0x00A0A0, 0};
        objects.push_back(std::move(object));
    }
    return objects;
}

// Paints in vector order, so a later object covers an earlier one where they overlap. Positions
// are recalculated before drawing because the objects come straight from loading.
void PaintAll(const std::vector<std::unique_ptr<CDrawRect>>& objects, testgdi::Canvas& canvas) {
    canvas.FillWhite();
    for (const auto& object : objects) {
        object->RecalcPosition(nullptr, FALSE);
        object->Draw(canvas.dc);
    }
}

class RectShape : public ::testing::Test {
protected:
    void SetUp() override {
        // SetUp runs before each test, so the kinds are registered again and again within one
        // process. The running flag is global and stays set after a test ends.
        RegisterDrawObjectKinds();
        GetGlobalData().m_bRunning = true;
    }
};

}  // namespace

TEST_F(RectShape, EveryKindFromBothFormsMatchesItsPicture) {
    auto objects = LoadScreen();
    ASSERT_EQ(objects.size(), 10u);
    testgdi::Canvas canvas(240, 130);
    PaintAll(objects, canvas);
    // CompareGolden answers with an empty string on a match, and any other text shows up in the
    // failure message.
    EXPECT_EQ(testgolden::CompareGolden(canvas.bmp, "drawing/rect_kinds"), "");

    std::vector<std::unique_ptr<CDrawRect>> compiled;
    for (const auto& object : objects) {
        auto copy = std::make_unique<CDrawRect>();
        LoadBinary(*copy, SaveBinary(*object));
        // LoadScreen set this brush by hand after loading, so the copy gets it by hand too; the
        // second picture then does not depend on the compiled form carrying it.
        copy->ExtFillBrush = object->ExtFillBrush;
        compiled.push_back(std::move(copy));
    }
    testgdi::Canvas again(240, 130);
    PaintAll(compiled, again);
    EXPECT_EQ(testgolden::CompareGolden(again.bmp, "drawing/rect_kinds"), "");
}

TEST_F(RectShape, KindsListNameAndHitThemselves) {
    auto objects = LoadScreen();
    // One row per object to check. The index points into LoadScreen's result, and hits and misses
    // are points in canvas coordinates. Index 7, the partly filled ellipse, has no row.
    struct Case {
        size_t index;
        int kind;
        const char16_t* typeText;
        int icon;
        std::vector<POINT> hits, misses;
    };
    // Right and bottom edges lie outside: the first rectangle starts at 4,4 and is 50 by 30, so
    // 53,33 hits while 54,20 and 20,34 miss. The ellipse misses at 117,5, inside its box but
    // outside its curve. Arc, chord and pie are hit near the corners of their boxes, so their
    // curves do not count.
    const Case cases[] = {
        {0, CDrawRect::rect, u"Rectangle", 64, {{4, 4}, {53, 33}}, {{54, 20}, {20, 34}}},
        {1, CDrawRect::rrect, u"Rounded Rectangle", 66, {{85, 20}}, {{200, 200}}},
        {2, CDrawRect::ellipse, u"Ellipse", 67, {{146, 19}, {146, 5}}, {{117, 5}, {175, 33}}},
        // Drawn from the lower right to the upper left: hit along that diagonal only.
        {3, CDrawRect::line, u"Line", 65, {{230, 40}, {210, 23}, {190, 6}}, {{190, 40}, {230, 6}}},
        {4, CDrawRect::arc, u"Arc", 71, {{5, 45}, {43, 73}}, {{44, 45}}},
        {5, CDrawRect::chord, u"Chord", 72, {{51, 45}}, {}},
        {6, CDrawRect::pie, u"Pie", 73, {{97, 73}}, {}},
        {8, CDrawRect::rect, u"Text", 74, {}, {}},
        {9, CDrawRect::rect, u"Rectangle", 64, {}, {}},  // an unknown kind name loads as a rectangle
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        CDrawRect& o = *objects[c.index];
        o.RecalcPosition(nullptr, FALSE);
        // The loaded kind is a number, while the type text can say more: object 8 is a rect like
        // object 0, but with a text and neither fill nor stroke it reports Text and icon 74.
        // Object 6 is spelled PIE in the XML and still loads as pie.
        EXPECT_EQ(o.ShapeKind, c.kind);
        CString name, typeText;
        EXPECT_EQ(o.GetObjectInfo(name, typeText, FALSE), c.icon);
        EXPECT_EQ(typeText, CString(c.typeText));
        EXPECT_EQ(o.GetStateImage(), c.icon);
        for (POINT p : c.hits) EXPECT_TRUE(o.HitTest(p)) << p.x << "," << p.y;
        for (POINT p : c.misses) EXPECT_FALSE(o.HitTest(p)) << p.x << "," << p.y;
    }

    // Unnamed objects take the type text and their number.
    CDrawRect& chord = *objects[5];
    chord.ObjectNumber = 12;
    CString name;
    chord.GetName(name);
    EXPECT_EQ(name, u"Chord12");
    // No type text belongs to this value, so the name shrinks to the bare number.
    chord.ShapeKind = 9;
    chord.GetName(name);
    EXPECT_EQ(name, u"12");

    // The arc keeps all four parameters; a 3-D edge narrows the inside.
    EXPECT_EQ(objects[4]->ArcPoints.y, 4);
    // The XML gives rx 1, ry 2, rxa 3 and rya 4; the first pair lands in Roundness and the second
    // in ArcPoints.
    EXPECT_EQ(objects[4]->Roundness.x, 1);
    RECT inside = objects[0]->GetInsideRect();
    EXPECT_EQ(inside.left, 4 + 2 + 2);

    // Copying from another kind is refused.
    class Other : public CDrawObj {};
    Other other;
    bool threw = false;
    try {
        // The cast picks the overload that takes the common base, where the kind can only be
        // checked at run time.
        objects[0]->CopyFrom(static_cast<const CPropertyBaseUpdater&>(other));
    } catch (CException* e) {
        // MFC exceptions are thrown as pointers, and whoever catches one has to release it with
        // Delete.
        e->Delete();
        threw = true;
    }
    EXPECT_TRUE(threw);
}

TEST_F(RectShape, StoredAttributes) {
    CDrawRect arc(RECT{0, 0, 10, 10});
    arc.ShapeKind = CDrawRect::arc;
    arc.ArcPoints = POINT{7, 8};
    markup::CMarkupArchive ar(markup::CMarkupArchive::ArchiveWrite);
    ar.AddElem(u"obj");
    ar.IntoElem();
    arc.SerializeXML(ar);
    const CString doc = ar.GetDoc();
    EXPECT_GE(doc.Find(u"rya=\"8\""), 0) << doc.ToUtf8();
    EXPECT_GE(doc.Find(u"BorderColor=\"4294967295\""), 0);  // the default, written as it stands
    // KAR was never set on this arc, and an unset KAR leaves no attribute behind.
    EXPECT_EQ(doc.Find(u"KAR="), -1);
}

TEST_F(RectShape, PoolLimitShowsTheHeapMessageAndFailsTheObject) {
    RegisterFoundationStrings();
    CString shown;
    // Takes the place of the real message box while it is in scope: it keeps the text and answers
    // IDOK, so the test does not wait for a user.
    testutil::ScopedMessageBox box([&](const CString& text, UINT, UINT) {
        shown = text;
        return IDOK;
    });
    // Lets one loop serve two unrelated classes. The objects travel as void pointers, so drop must
    // cast back to the very class that make created.
    struct Pool {
        const char* what;
        UINT* limit;
        std::function<void*()> make;
        std::function<void(void*)> drop;
        const char16_t* tag;
    };
    const Pool pools[] = {
        {"rectangles", &GetGlobalData().m_nDrawRecthHeap, [] { return static_cast<void*>(new CDrawRect); },
         [](void* p) { delete static_cast<CDrawRect*>(p); }, u"DrawRect"},
        {"animations", &GetGlobalData().m_nDrawDynamicHeap, [] { return static_cast<void*>(new CDynamicDrawObj); },
         [](void* p) { delete static_cast<CDynamicDrawObj*>(p); }, u"DrawDynamics"},
    };
    for (const Pool& pool : pools) {
        SCOPED_TRACE(pool.what);
        // Emptied so that the second pool cannot pass on the first one's message.
        shown.Empty();
        *pool.limit = 2;
        // With the limit at 2 these two succeed, and the third request below must throw instead of
        // returning null.
        void* a = pool.make();
        void* b = pool.make();
        bool refused = false;
        try {
            pool.make();
        } catch (CMemoryException* e) {
            e->Delete();
            refused = true;
        }
        EXPECT_TRUE(refused);
        EXPECT_GE(shown.Find(pool.tag), 0) << shown.ToUtf8();
        EXPECT_GE(shown.Find(u"2"), 0);
        // Both objects are given back before the limit returns to 0, which also lets the live
        // count below reach zero.
        pool.drop(a);
        pool.drop(b);
        *pool.limit = 0;
    }
    EXPECT_EQ(CDrawRect::GetLiveCount(), 0u);
}
