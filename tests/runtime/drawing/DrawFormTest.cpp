// Objects made by name, and their XML and binary forms.
#include "platform/platform.h"

#include "platform/mfc/Archive.h"
#include "platform/mfc/Exception.h"
#include "platform/mfc/File.h"
#include "runtime/drawing/controls/DrawButton.h"
#include "runtime/drawing/shapes/DrawGroup.h"
#include "runtime/drawing/DrawKinds.h"
#include "runtime/drawing/shapes/DrawPoly.h"
#include "runtime/drawing/shapes/DrawRect.h"
#include "runtime/drawing/core/DrawObjRegistry.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "tests/runtime/drawing/FakeScreen.h"
#include "tests/runtime/drawing/ControlTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using controltest::LoadBinary;
using controltest::LoadXML;
using controltest::SaveBinary;
using controltest::SaveXML;
using testutil::TryLoadBinary;

// A report kind paired with the rectangle, as embedded reports register theirs.
class CTestReportRect : public CDrawRect {
    // The class macros give this type its own runtime class, distinct from that of CDrawRect.
    // Without one, the registry could not tell the report kind from its plain partner, and the
    // class comparisons below would prove nothing.
    DECLARE_SERIAL(CTestReportRect)
};
IMPLEMENT_SERIAL(CTestReportRect, CDrawRect, 0)

class DrawForm : public ::testing::Test {
protected:
    // Runs again before each test of the fixture, so both registrations are repeated within one
    // process and must bear that. The running flag is global and outlives a test: the round trip
    // of polygon, group and button leaves it false, and this sets it back to true for whichever
    // test comes next.
    void SetUp() override {
        RegisterDrawObjectKinds();
        // The last argument names the plain class the report class stands in for. This pairing is
        // what lets "base" with kind 1 yield CTestReportRect, and "ERRect" with kind 0 yield
        // CDrawRect.
        RegisterReportObjectType(u"ERRect", RUNTIME_CLASS(CTestReportRect), RUNTIME_CLASS(CDrawRect));
        GetGlobalData().m_bRunning = true;
    }
};

// Sets the fields every kind inherits, to values that ExpectCommon repeats literally, so the two
// functions must be changed together. Negative numbers such as -2 and -7 show that the sign
// survives, and 0x102030 has three different bytes, so swapped colour channels would be noticed.
void FillCommon(CDrawObj& o) {
    o.Name = u"Tank1";
    o.Text = u"Level";
    o.Layer = 3;
    o.ID = 42;
    o.DefStruct = u"Line1";
    o.EnableVariable = u"Enable";
    o.StatusVariable = u"Status";
    o.acr = 0x00010000;
    o.AccessLevel = -2;
    o.Shadow = 1;
    o.ShadowOX = -7;
    o.ShadowColor = 0x102030;
    o.AlphaLevel = 128;
    o.Pen = LOGPEN{PS_DASH, {3, 3}, 0x0000FF};
    o.Brush = LOGBRUSH{BS_SOLID, 0x00FF00, 0};
    o.ExtFill = 3;
    o.ExtFillValue = 40;
    o.ExtFillGrad = 4;
    o.ExtFillGradColor = 0xFF0000;
    o.TextFormat = 0x25;
    // The three containers are held by pointers that may be null, so they are reached through the
    // Ensure calls here, while ExpectCommon tests each pointer before it reads through it.
    o.EnsureAliases().SetAt(u"Tank", u"T1");
    o.EnsureProperties().SetAt(u"colour", u"blue");
    o.EnsureCommands().AddTail(u"<cmd n=\"1\"/>");
    o.LogicalRect = RECT{10, 20, 110, 70};
}

// Checks an object against the values of FillCommon. A failed ASSERT in here leaves only this
// function, and the calling test goes on with its own checks.
void ExpectCommon(CDrawObj& o) {
    EXPECT_EQ(o.Name, u"Tank1");
    EXPECT_EQ(o.Text, u"Level");
    EXPECT_EQ(o.Layer, 3);
    EXPECT_EQ(o.ID, 42u);
    EXPECT_EQ(o.DefStruct, u"Line1");
    EXPECT_EQ(o.EnableVariable, u"Enable");
    EXPECT_EQ(o.StatusVariable, u"Status");
    EXPECT_EQ(o.acr, 0x00010000u);
    EXPECT_EQ(o.AccessLevel, -2);
    EXPECT_EQ(o.Shadow, 1);
    EXPECT_EQ(o.ShadowOX, -7);
    EXPECT_EQ(o.ShadowColor, 0x102030u);
    EXPECT_EQ(o.AlphaLevel, 128);
    EXPECT_EQ(o.Pen.lopnStyle, UINT(PS_DASH));
    // Only x is compared, because GDI takes the width of a LOGPEN from x and ignores y.
    EXPECT_EQ(o.Pen.lopnWidth.x, 3);
    EXPECT_EQ(o.Pen.lopnColor, 0x0000FFu);
    EXPECT_EQ(o.Brush.lbColor, 0x00FF00u);
    EXPECT_EQ(o.ExtFill, 3);
    EXPECT_EQ(o.ExtFillValue, 40);
    EXPECT_EQ(o.ExtFillGrad, 4);
    EXPECT_EQ(o.ExtFillGradColor, 0xFF0000u);
    CString value;
    ASSERT_TRUE(o.AliasesList);
    EXPECT_TRUE(o.AliasesList->Lookup(u"Tank", value));
    EXPECT_EQ(value, u"T1");
    ASSERT_TRUE(o.ListProperties);
    EXPECT_TRUE(o.ListProperties->Lookup(u"colour", value));
    ASSERT_TRUE(o.ListCommands);
    EXPECT_EQ(o.ListCommands->GetHead(), u"<cmd n=\"1\"/>");
    EXPECT_EQ(o.LogicalRect.left, 10);
    EXPECT_EQ(o.LogicalRect.bottom, 70);
}

}  // namespace

// Follows the registry both ways: from a name and a kind number to a class, then from a class and
// a kind number back to a name.
TEST_F(DrawForm, RegistryCreatesByNameAndPairsReportKinds) {
    struct Case {
        const char16_t* name;
        int kind;
        const CRuntimeClass* expected;
    };
    // By the expected results, kind 0 asks for the plain class, 1 for the report class, and -1
    // takes the class registered under the name itself. So "ERRect" gives the rectangle for 0 but
    // the report class for -1. "Group" fails where "group" succeeds, since names are
    // case-sensitive, and "poly" with 1 fails because no report class is paired with it.
    const Case cases[] = {
        {u"base", 0, RUNTIME_CLASS(CDrawRect)},
        {u"poly", 0, RUNTIME_CLASS(CDrawPoly)},
        {u"group", -1, RUNTIME_CLASS(CDrawGroup)},
        {u"Button", 0, RUNTIME_CLASS(CDrawButton)},
        {u"ERRect", 0, RUNTIME_CLASS(CDrawRect)},
        {u"base", 1, RUNTIME_CLASS(CTestReportRect)},
        {u"ERRect", -1, RUNTIME_CLASS(CTestReportRect)},
        {u"Group", 0, nullptr},
        {u"poly", 1, nullptr},
        {u"", 0, nullptr},
    };
    for (const Case& c : cases) {
        std::unique_ptr<CDrawObj> object(CreateDrawObjectByName(c.name, c.kind));
        // A null expectation means that creation must fail with a null pointer; the loop then
        // moves on, as there is no object whose class could be asked.
        if (!c.expected) {
            EXPECT_FALSE(object) << CString(c.name).Str().size();
            continue;
        }
        ASSERT_TRUE(object);
        EXPECT_EQ(object->GetRuntimeClass(), c.expected);
    }
    // On the way back, a plain class answers to its name for 0 and for -1. A class without a
    // partner of the wanted kind gives an empty name, as CDrawPoly does for 1.
    EXPECT_EQ(GetDrawObjectTypeName(RUNTIME_CLASS(CDrawRect), 0), u"base");
    EXPECT_EQ(GetDrawObjectTypeName(RUNTIME_CLASS(CDrawRect), -1), u"base");
    EXPECT_EQ(GetDrawObjectTypeName(RUNTIME_CLASS(CTestReportRect), -1), u"ERRect");
    EXPECT_EQ(GetDrawObjectTypeName(RUNTIME_CLASS(CDrawPoly), 1), u"");
}

TEST_F(DrawForm, DefaultObjectWritesBareElements) {
    CDrawRect rect(RECT{0, 0, 10, 10});
    const CString doc = SaveXML(rect, u"base");
    EXPECT_NE(doc.Find(u"<Name/>"), -1) << doc.Str().size();
    // The search text has no closing bracket, so it would also find a text element that carries
    // attributes.
    EXPECT_EQ(doc.Find(u"<text"), -1);
    EXPECT_NE(doc.Find(u"<Shadow>0</Shadow>"), -1);
}

TEST_F(DrawForm, CommonPropertiesRoundTripThroughXMLAndBinary) {
    CDrawRect rect;
    FillCommon(rect);
    // Fields of the rectangle itself, which FillCommon does not touch as it only knows the base
    // type.
    rect.ShapeKind = CDrawRect::rrect;
    rect.Roundness = POINT{7, 9};
    rect.KAR = 1;
    // A whole colour, not its low 16 bits.
    rect.SetBorderColor(0x00C08040);
    // Cut to 16 bits, the colour would read 0x8040 here, so the setter is checked before either
    // form is written.
    EXPECT_EQ(rect.BorderColor, 0x00C08040u);
    // The XML form names its type, and loading creates the object from that name. The binary form
    // further down is read into an object that the caller has already made.
    std::unique_ptr<CDrawObj> fromXML = LoadXML(SaveXML(rect, u"base"));
    ASSERT_TRUE(fromXML);
    ExpectCommon(*fromXML);
    // The cast relies on "base" creating a CDrawRect, which the registry test establishes.
    auto& r = static_cast<CDrawRect&>(*fromXML);
    EXPECT_EQ(r.ShapeKind, CDrawRect::rrect);
    EXPECT_EQ(r.Roundness.y, 9);
    EXPECT_EQ(r.KAR, 1);
    EXPECT_EQ(r.BorderColor, 0x00C08040u);

    CDrawRect fromBinary;
    LoadBinary(fromBinary, SaveBinary(rect));
    ExpectCommon(fromBinary);
    EXPECT_EQ(fromBinary.ShapeKind, CDrawRect::rrect);
    EXPECT_EQ(fromBinary.Roundness.x, 7);
}

// Both forms whether or not the project runs: a tool that writes compiled
// screens before any start gets the objects' geometry too.
TEST_F(DrawForm, PolygonGroupAndButtonRoundTrip) {
    // Everything is rebuilt for each state of the flag, so saving and loading both happen under
    // the same state.
    for (const bool running : {true, false}) {
        SCOPED_TRACE(running ? "running" : "not running");
        GetGlobalData().m_bRunning = running;
        CDrawGroup group(RECT{0, 0, 200, 100});
        group.GroupID = u"Pump";
        auto* poly = new CDrawPoly;
        poly->PolyKind = CDrawPoly::polygon;
        poly->Points = {{0, 0}, {50, 10}, {20, 60}};
        // The points were assigned directly, so the bounds have to be worked out from them before
        // saving. With x running from 0 to 50, the right edge becomes 50, the value expected after
        // loading.
        poly->RecalcBounds(FALSE);
        group.AddChild(poly);
        auto* button = new CDrawButton(RECT{100, 10, 180, 40});
        button->ButtonKind = CDrawButton::check;
        button->Text = u"Start";
        button->CheckVariable = u"Run";
        button->PushStyle = 7;
        group.AddChild(button);

        // Form 0 is XML, form 1 is binary; the checks after loading are shared, so both forms must
        // give the same tree.
        for (int form = 0; form < 2; ++form) {
            std::unique_ptr<CDrawObj> loaded;
            if (form == 0) {
                loaded = LoadXML(SaveXML(group, u"group"));
            } else {
                loaded = std::make_unique<CDrawGroup>();
                LoadBinary(*loaded, SaveBinary(group));
            }
            ASSERT_TRUE(loaded);
            auto& g = static_cast<CDrawGroup&>(*loaded);
            EXPECT_EQ(g.GroupID, u"Pump");
            // The count is asserted first because the lines below take the head and the tail.
            // Order matters too: the polygon was added first and must come back first.
            ASSERT_EQ(g.Children.GetCount(), 2) << "form " << form;
            auto* p = dynamic_cast<CDrawPoly*>(g.Children.GetHead());
            ASSERT_TRUE(p);
            EXPECT_EQ(p->PolyKind, CDrawPoly::polygon);
            ASSERT_EQ(p->Points.size(), 3u);
            EXPECT_EQ(p->Points[2].y, 60);
            EXPECT_EQ(p->LogicalRect.right, 50);
            auto* b = dynamic_cast<CDrawButton*>(g.Children.GetTail());
            ASSERT_TRUE(b);
            EXPECT_EQ(b->ButtonKind, CDrawButton::check);
            EXPECT_EQ(b->Text, u"Start");
            EXPECT_EQ(b->CheckVariable, u"Run");
            EXPECT_EQ(b->PushStyle, 7);
            // The parent must be the loaded group, not the source group, which still exists at
            // this point and holds the original button.
            EXPECT_EQ(b->Parent, &g);
            EXPECT_EQ(b->RelativeDepth, 1);
        }
    }
}

// A size in points read and written again is the same size, at the usual
// resolutions: the height a size becomes is truncated, so the size written
// back is the smallest that gives that height.
TEST_F(DrawForm, FontSizeKeepsItsPointsThroughXML) {
    CGlobalData& g = GetGlobalData();
    const int saved = g.m_nLogPixelsY;
    // At 72 dpi or more, a step of one point moves the height by at least one pixel, so no two
    // whole sizes share a height and the way back is unique. For example, 10 points at 96 dpi are
    // 13.33 pixels, cut to 13; 13 pixels are 9.75 points, and the smallest whole size that reaches
    // 13 is 10.
    for (const int dpi : {96, 120, 144, 72}) {
        g.m_nLogPixelsY = dpi;
        for (int points = 1; points <= 72; ++points) {
            CString size;
            // The quotation marks belong to the search text, so that size 1 is not found inside 12
            // when the saved document is searched.
            size.Format(u"font-size=\"%d\"", points);
            const CString doc =
                u"<obj kind=\"base\"><Name>L</Name><text font-family=\"DejaVu Sans\" " + size + u">x</text></obj>";
            std::unique_ptr<CDrawObj> once = LoadXML(doc);
            ASSERT_TRUE(once && once->Font);
            // Kept from the first load and compared after the second, so that a size which drifts
            // by a pixel on each save is caught as well.
            const LONG height = once->Font->lfHeight;
            const CString again = SaveXML(*once, u"base");
            EXPECT_NE(again.Find(size), -1) << dpi << " dpi, " << points << " pt: " << again.ToUtf8();
            std::unique_ptr<CDrawObj> twice = LoadXML(again);
            ASSERT_TRUE(twice && twice->Font);
            EXPECT_EQ(twice->Font->lfHeight, height) << dpi << " dpi, " << points << " pt";
        }
    }
    g.m_nLogPixelsY = saved;
}

TEST_F(DrawForm, DamagedBinaryFormIsRefused) {
    CDrawGroup group(RECT{0, 0, 50, 50});
    auto* rect = new CDrawRect(RECT{1, 1, 9, 9});
    FillCommon(*rect);
    group.AddChild(rect);
    // The intact stream, from which each damaged one below is made as a copy.
    const std::vector<BYTE> good = SaveBinary(group);

    // Every cut of the stream is an archive error, never a crash.
    for (size_t cut = 0; cut < good.size(); cut += 7) {
        // A new target for each cut, since a load that fails midway may leave the object partly
        // filled. The cuts run 0, 7, 14 and so on, beginning with an empty stream and staying
        // below the full length.
        CDrawGroup loaded;
        std::vector<BYTE> shortStream(good.begin(), good.begin() + static_cast<long>(cut));
        EXPECT_FALSE(TryLoadBinary(loaded, shortStream)) << "cut " << cut;
    }
    // A foreign stream announcing a huge count of children: the count ends
    // the group's own fields, as it ends those of an empty group.
    CDrawGroup probe(RECT{0, 0, 50, 50});
    // The probe has the same rectangle and the same untouched fields as the group, so its own part
    // is equally long. Its stream ends with the four-byte child count, and the same offset in the
    // good stream is where that group's count begins.
    const size_t countAt = SaveBinary(probe).size() - 4;
    std::vector<BYTE> foreign = good;
    // Confirms the offset before anything is overwritten: the low byte of the count comes first
    // and is 1, for the single child.
    ASSERT_EQ(foreign[countAt], 1);
    // With the low byte first, FF FF FF 7F reads as 0x7FFFFFFF, or 2147483647, the largest
    // positive 32-bit count. The stream holds one child only, so loading must end in an error.
    foreign[countAt] = 0xFF;
    foreign[countAt + 1] = 0xFF;
    foreign[countAt + 2] = 0xFF;
    foreign[countAt + 3] = 0x7F;
    CDrawGroup loaded;
    EXPECT_FALSE(TryLoadBinary(loaded, foreign));

    // An unknown child type.
    CDrawGroup other;
    std::vector<BYTE> unknown = good;
    // Looks for "ba" in UTF-16 with the low byte first, the start of the child's type name "base".
    // The bound leaves room for all four characters, eight bytes, and so keeps the reads up to i +
    // 3 inside the stream.
    for (size_t i = 0; i + 8 <= unknown.size(); ++i)
        if (unknown[i] == 'b' && unknown[i + 1] == 0 && unknown[i + 2] == 'a' && unknown[i + 3] == 0) {
            // The name now reads "xase", which is not registered, while the length of the stream
            // and all other bytes stay as they were.
            unknown[i] = 'x';
            break;
        }
    EXPECT_FALSE(TryLoadBinary(other, unknown));
}
