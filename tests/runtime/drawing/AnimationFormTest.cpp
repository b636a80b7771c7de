// The animation settings and their threshold items through the screen's XML
// and the compiled binary form.
#include "platform/platform.h"

#include "platform/mfc/Archive.h"
#include "platform/mfc/Exception.h"
#include "platform/mfc/File.h"
#include "runtime/drawing/DrawKinds.h"
#include "runtime/drawing/core/DynamicDrawObj.h"
#include "runtime/drawing/shapes/DrawRect.h"
#include "runtime/foundation/GeneralHelpers.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "tests/common/StoredForms.h"

#include <gtest/gtest.h>

#include <ostream>

#include <functional>
#include <memory>
#include <vector>

// Sits in the global namespace beside CString because gtest finds PrintTo by argument-dependent
// lookup; inside the unnamed namespace below it would not be picked up, and a failed comparison
// would not show the readable text.
inline void PrintTo(const CString& text, std::ostream* out) { *out << '"' << text.ToUtf8() << '"'; }

namespace {

using testutil::LoadXMLAs;
using testutil::SaveBinary;
using testutil::SaveXML;
using testutil::TryLoadBinary;

// Registers the object kinds before a test loads or clones a rectangle, and sets the process-wide
// running flag, so a test that clears the flag does not affect the next one of this fixture.
class AnimationForm : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterDrawObjectKinds();
        GetGlobalData().m_bRunning = true;
    }
};

// Builds a plain item (no alpha) for the round trips. BlinkTime is 250 because the default is 500,
// so a lost value would show; BlinkColor keeps its default of 0x00FFFFFF.
CDynColorObj Item(double value, DWORD colour, BYTE type, const char16_t* var, const char16_t* text) {
    CDynColorObj item(false);
    item.Value = value;
    item.Color = colour;
    item.Type = type;
    item.Var = var;
    item.Text = text;
    item.BlinkTime = 250;
    return item;
}

// Every setting of every kind away from its default.
void FillAll(CDynamicDrawObj& d) {
    // The braces fill the members by position, so a reordered struct would silently put these
    // values elsewhere. The fractions here and below, such as 2.5 and 75.25, are exact in binary,
    // which lets ExpectSame compare them without a tolerance.
    d.Visible = {true, u"Vis", 1, 2.5, 0.5, 3};
    d.BG.enabled = d.BG.FG = true;
    d.BG.Var = u"Back";
    // The second item has empty strings and a colour with every bit set, so the forms must carry
    // empty names and the full 32 bits of a colour.
    d.BG.list = {Item(1.5, 0x112233, 2, u"BackItem", u"b1"), Item(9, 0xFFFFFFFF, 0, u"", u"")};
    // BG sets FG and EG sets VisA. ExpectSame checks both flags on both kinds, so a flag stored
    // under the wrong kind is caught as well as a lost one.
    d.EG.enabled = d.EG.VisA = true;
    d.EG.Var = u"Area";
    d.EG.list = {Item(2, 0xC0000005, 1, u"", u"Edge text")};
    // The last value is the inverse flag. It is true for MX alone, and a mix-up between the two
    // move kinds would show. The SX to EY kinds leave it false, as ExpectSame does not compare it
    // there.
    d.MX = {true, u"Mx", -5, 50, 3, 4, true};
    d.MY = {true, u"My", 1, 2, 3, 4, false};
    d.SX = {true, u"Sx", 5, 6, 7, 8, false};
    // The one kind left switched off although it has a name and limits: these must come back
    // together with the false flag.
    d.SY = {false, u"Sy", 9, 10, 11, 12, false};
    d.EX = {true, u"Ex", 13, 14, 15, 16, false};
    d.EY = {true, u"Ey", 17, 18, 19, 20, false};
    d.Scale = {true, u"Sc", 0.5, 75.25, 10, 90, 17};
    d.FC.enabled = d.FC.FG = true;
    d.FC.Var = u"FillColour";
    d.FC.VarL = u"Level";
    d.FC.VarLL = u"LevelMin";
    d.FC.VarLH = u"LevelMax";
    d.FC.Type = 1;
    d.FC.Low = -10;
    d.FC.High = 90;
    d.FC.LowO = 1;
    d.FC.HighO = 2;
    d.FC.list = {Item(50, 0x00FF00, 5, u"FillItem", u"")};
    d.BList.enabled = true;
    d.BList.Var = u"Pictures";
    CDynBitmapObj bmp;
    bmp.BmpList = {u"one.png", u"two.png"};
    bmp.Style = 3;
    bmp.TranClr = 0xFF00FF;
    bmp.Value = 4.5;
    bmp.Cyclic = false;
    bmp.Var = u"BmpItem";
    bmp.VarSlice = u"Slice";
    bmp.Slice = 40;
    // A filled item followed by a default one: an item with nothing to say must still be stored,
    // or the list would come back one shorter.
    d.BList.list = {bmp, CDynBitmapObj()};
    d.LT = {true, true, u"Txt", u"xx.x", u"Fmt"};
    d.CM.enabled = true;
    d.CM.Var = u"Path";
    d.CM.Low = -1;
    d.CM.High = 10;
    // Unequal x and y values and a negative coordinate reveal swapped members or a lost sign.
    d.CM.points = {{0, 0}, {10, 20}, {-5, 7}};
}

void ExpectSame(const CDynColorList& a, const CDynColorList& b) {
    // ASSERT_EQ leaves just this helper, which keeps the loop from indexing past the shorter list;
    // the caller goes on with its other comparisons.
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(a[i].Color, b[i].Color);
        EXPECT_EQ(a[i].BlinkColor, b[i].BlinkColor);
        EXPECT_EQ(a[i].Value, b[i].Value);
        EXPECT_EQ(a[i].UseAlpha, b[i].UseAlpha);
        EXPECT_EQ(a[i].Var, b[i].Var);
        EXPECT_EQ(a[i].Type, b[i].Type);
        EXPECT_EQ(a[i].BlinkTime, b[i].BlinkTime);
        EXPECT_EQ(a[i].Text, b[i].Text);
    }
}

// Compares one geometry kind. The caller passes inverse as true for MX and MY and false for SX,
// SY, EX and EY, where a difference in that flag is not counted.
void ExpectSame(const CDynamicDrawObj::MoveKind& a, const CDynamicDrawObj::MoveKind& b, bool inverse) {
    EXPECT_EQ(a.enabled, b.enabled);
    EXPECT_EQ(a.Var, b.Var);
    EXPECT_EQ(a.Low, b.Low);
    EXPECT_EQ(a.High, b.High);
    EXPECT_EQ(a.LowO, b.LowO);
    EXPECT_EQ(a.HighO, b.HighO);
    if (inverse) {
        EXPECT_EQ(a.inverse, b.inverse);
    }
}

// Walks through the settings kind by kind with a as the expected side. A new setting must be added
// both here and in FillAll; otherwise its loss in a stored form goes unnoticed.
void ExpectSame(const CDynamicDrawObj& a, const CDynamicDrawObj& b) {
    EXPECT_EQ(a.Visible.enabled, b.Visible.enabled);
    EXPECT_EQ(a.Visible.Var, b.Visible.Var);
    EXPECT_EQ(a.Visible.Con, b.Visible.Con);
    EXPECT_EQ(a.Visible.Value, b.Visible.Value);
    EXPECT_EQ(a.Visible.Tol, b.Visible.Tol);
    EXPECT_EQ(a.Visible.Blink, b.Visible.Blink);
    // The loop goes over pointers to members, which compiles because BG and EG have the same type.
    // Giving one of them its own type means splitting this loop.
    for (auto kind : {&CDynamicDrawObj::BG, &CDynamicDrawObj::EG}) {
        EXPECT_EQ((a.*kind).enabled, (b.*kind).enabled);
        EXPECT_EQ((a.*kind).Var, (b.*kind).Var);
        EXPECT_EQ((a.*kind).FG, (b.*kind).FG);
        EXPECT_EQ((a.*kind).VisA, (b.*kind).VisA);
        ExpectSame((a.*kind).list, (b.*kind).list);
    }
    ExpectSame(a.MX, b.MX, true);
    ExpectSame(a.MY, b.MY, true);
    for (auto kind : {&CDynamicDrawObj::SX, &CDynamicDrawObj::SY, &CDynamicDrawObj::EX, &CDynamicDrawObj::EY})
        ExpectSame(a.*kind, b.*kind, false);
    EXPECT_EQ(a.Scale.enabled, b.Scale.enabled);
    EXPECT_EQ(a.Scale.Var, b.Scale.Var);
    EXPECT_EQ(a.Scale.Low, b.Scale.Low);
    EXPECT_EQ(a.Scale.High, b.Scale.High);
    EXPECT_EQ(a.Scale.LowO, b.Scale.LowO);
    EXPECT_EQ(a.Scale.HighO, b.Scale.HighO);
    EXPECT_EQ(a.Scale.Type, b.Scale.Type);
    EXPECT_EQ(a.FC.enabled, b.FC.enabled);
    EXPECT_EQ(a.FC.Var, b.FC.Var);
    EXPECT_EQ(a.FC.FG, b.FC.FG);
    EXPECT_EQ(a.FC.VarL, b.FC.VarL);
    EXPECT_EQ(a.FC.VarLL, b.FC.VarLL);
    EXPECT_EQ(a.FC.VarLH, b.FC.VarLH);
    EXPECT_EQ(a.FC.Type, b.FC.Type);
    EXPECT_EQ(a.FC.Low, b.FC.Low);
    EXPECT_EQ(a.FC.High, b.FC.High);
    EXPECT_EQ(a.FC.LowO, b.FC.LowO);
    EXPECT_EQ(a.FC.HighO, b.FC.HighO);
    ExpectSame(a.FC.list, b.FC.list);
    EXPECT_EQ(a.BList.enabled, b.BList.enabled);
    EXPECT_EQ(a.BList.Var, b.BList.Var);
    // A difference in length ends the whole comparison here, so the LT and CM settings below are
    // not reported until the picture lists match.
    ASSERT_EQ(a.BList.list.size(), b.BList.list.size());
    for (size_t i = 0; i < a.BList.list.size(); ++i) {
        const CDynBitmapObj &x = a.BList.list[i], &y = b.BList.list[i];
        EXPECT_EQ(x.BmpList, y.BmpList);
        EXPECT_EQ(x.Style, y.Style);
        EXPECT_EQ(x.TranClr, y.TranClr);
        EXPECT_EQ(x.Value, y.Value);
        EXPECT_EQ(x.Cyclic, y.Cyclic);
        EXPECT_EQ(x.Var, y.Var);
        EXPECT_EQ(x.VarSlice, y.VarSlice);
        EXPECT_EQ(x.Slice, y.Slice);
    }
    EXPECT_EQ(a.LT.enabled, b.LT.enabled);
    EXPECT_EQ(a.LT.ValST, b.LT.ValST);
    EXPECT_EQ(a.LT.Var, b.LT.Var);
    EXPECT_EQ(a.LT.Format, b.LT.Format);
    EXPECT_EQ(a.LT.fmtvar, b.LT.fmtvar);
    EXPECT_EQ(a.CM.enabled, b.CM.enabled);
    EXPECT_EQ(a.CM.Var, b.CM.Var);
    EXPECT_EQ(a.CM.Low, b.CM.Low);
    EXPECT_EQ(a.CM.High, b.CM.High);
    ASSERT_EQ(a.CM.points.size(), b.CM.points.size());
    for (size_t i = 0; i < a.CM.points.size(); ++i) {
        EXPECT_EQ(a.CM.points[i].x, b.CM.points[i].x);
        EXPECT_EQ(a.CM.points[i].y, b.CM.points[i].y);
    }
}

}  // namespace

// Sends each set of settings through four routes: normal XML, XML with SaveAll, the binary form
// and Clone. After each one it first makes sure that Dynamics exists, since ExpectSame takes
// references.
TEST_F(AnimationForm, EverySettingSurvivesBothForms) {
    struct Case {
        const char* what;
        std::function<void(CDynamicDrawObj&)> fill;
    };
    const Case cases[] = {
        {"every kind", FillAll},
        {"one kind enabled without a list",
         [](CDynamicDrawObj& d) {
             // An enabled kind with an empty list must come back with the list still empty, not
             // filled with default items.
             d.BG.enabled = true;
             d.BG.Var = u"Back";
         }},
        {"only a path",
         [](CDynamicDrawObj& d) {
             // Nothing is enabled and no variable is named, yet the points alone must be enough
             // for the animation to be saved and created again on loading.
             d.CM.points = {{1, 2}};
         }},
        {"an empty format",
         [](CDynamicDrawObj& d) {
             d.LT.Var = u"Txt";
             // The default format is "x", so an empty one is a setting of its own: a reader that
             // treated empty as missing would bring back "x".
             d.LT.Format = u"";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CDrawRect source(RECT{0, 0, 10, 10});
        source.Dynamics = new CDynamicDrawObj(&source);
        c.fill(*source.Dynamics);

        auto fromXml = LoadXMLAs<CDrawRect>(SaveXML(source));
        ASSERT_NE(fromXml->Dynamics, nullptr);
        ExpectSame(*source.Dynamics, *fromXml->Dynamics);

        // SaveAll makes the XML writer include values equal to their defaults. It stays set for
        // the binary and Clone steps below.
        source.SaveAll = 1;
        auto fromAll = LoadXMLAs<CDrawRect>(SaveXML(source));
        ASSERT_NE(fromAll->Dynamics, nullptr);
        ExpectSame(*source.Dynamics, *fromAll->Dynamics);

        CDrawRect fromBinary;
        ASSERT_TRUE(TryLoadBinary(fromBinary, SaveBinary(source)));
        ASSERT_NE(fromBinary.Dynamics, nullptr);
        ExpectSame(*source.Dynamics, *fromBinary.Dynamics);

        // Clone hands over a new object, which the unique_ptr deletes at the end of the round.
        std::unique_ptr<CDrawObj> copy(source.Clone(nullptr));
        ASSERT_NE(copy->Dynamics, nullptr);
        ExpectSame(*source.Dynamics, *copy->Dynamics);
    }
}

TEST_F(AnimationForm, BinaryBlockIsRefusedWhenCutAndKeptWhenNotRunning) {
    CDynamicDrawObj source;
    FillAll(source);
    const std::vector<BYTE> bytes = SaveBinary(source);
    // Tries each length from 0 to one byte short of the whole block. Each must fail, so the reader
    // may not treat a missing tail as optional; a fresh target keeps one attempt from affecting
    // the next.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        CDynamicDrawObj target;
        EXPECT_FALSE(TryLoadBinary(target, std::vector<BYTE>(bytes.begin(), bytes.begin() + cut))) << cut;
    }
    // A list count far beyond what the stream holds is refused before anything is made.
    std::vector<BYTE> huge = SaveBinary(source);
    // A default object has empty names and no items, which gives the block fixed offsets that can
    // be worked out below.
    CDynamicDrawObj plain;
    std::vector<BYTE> empty = SaveBinary(plain);
    CMemFile text;
    {
        // Measures how many bytes an empty string takes in the archive instead of assuming it. The
        // inner block ends the CArchive first, which flushes its buffer; GetLength would otherwise
        // come too early.
        CArchive ar(&text, CArchive::store);
        ar << CString();
    }
    const size_t name = static_cast<size_t>(text.GetLength());
    // Visible: flag, name, Con, two doubles; BG: flag, name, FG; then the count of its items.
    const size_t countAt = 1 + name + 1 + 8 + 8 + 1 + name + 1;
    ASSERT_LT(countAt + 4, empty.size());
    // Four bytes of 0xFF give the largest 32-bit count, 4294967295, whatever the byte order.
    empty[countAt] = empty[countAt + 1] = empty[countAt + 2] = empty[countAt + 3] = 0xFF;
    CDynamicDrawObj target;
    EXPECT_FALSE(TryLoadBinary(target, empty));

    // A project that is not running (a tool writing compiled screens) keeps
    // the whole block too.
    GetGlobalData().m_bRunning = false;
    EXPECT_EQ(SaveBinary(source), bytes);
    CDynamicDrawObj offline;
    EXPECT_TRUE(TryLoadBinary(offline, bytes));
    ExpectSame(source, offline);
    // Put back because the flag outlives the test: SetUp covers this fixture, but tests of other
    // fixtures in the same process would see the value left here.
    GetGlobalData().m_bRunning = true;
}

TEST_F(AnimationForm, ReadingFollowsTheStoredOrder) {
    // All kinds off with no names: no animation at all, and nothing saved.
    auto off = LoadXMLAs<CDrawRect>(
        u"<obj><Name>A</Name><Visible>0</Visible><BG>0</BG><MX>0</MX><LT Format=\"x\">0</LT></obj>");
    EXPECT_EQ(off->Dynamics, nullptr);
    // Find gives -1 when the text is absent: the source document had a Visible element, but
    // without an animation object none is written back.
    EXPECT_EQ(SaveXML(*off).Find(u"Visible"), -1);

    // "Fill" is read as a second "EY"; its values win.
    auto fill = LoadXMLAs<CDrawRect>(u"<obj><Visible>0</Visible><EY Var=\"A\" High=\"5\">0</EY>"
                                     u"<Fill Var=\"B\" Low=\"3\">1</Fill></obj>");
    ASSERT_NE(fill->Dynamics, nullptr);
    // The element's text is the enabled flag, so the 1 in "Fill" replaces the 0 that "EY" had
    // stored.
    EXPECT_TRUE(fill->Dynamics->EY.enabled);
    EXPECT_EQ(fill->Dynamics->EY.Var, u"B");
    EXPECT_EQ(fill->Dynamics->EY.Low, 3);
    EXPECT_EQ(fill->Dynamics->EY.High, 5);  // not in "Fill": as "EY" left it

    // Points: "0,0 10,20" reads two; a text without commas none. An empty list element gives no list.
    auto path = LoadXMLAs<CDrawRect>(u"<obj><Visible>0</Visible><BG Var=\"X\">1</BG><BGList/>"
                                     u"<CM Var=\"P\" points=\"0,0 10,20\">1</CM></obj>");
    ASSERT_NE(path->Dynamics, nullptr);
    ASSERT_EQ(path->Dynamics->CM.points.size(), 2u);
    EXPECT_EQ(path->Dynamics->CM.points[1].y, 20);
    EXPECT_TRUE(path->Dynamics->BG.list.empty());
    auto noPoints = LoadXMLAs<CDrawRect>(u"<obj><Visible>0</Visible><CM Var=\"P\" points=\"5 6\">1</CM></obj>");
    EXPECT_TRUE(noPoints->Dynamics->CM.points.empty());

    // Every saved "LT" carries Format; the save-all flag writes the defaults.
    CDrawRect some;
    some.Dynamics = new CDynamicDrawObj(&some);
    // A name on one kind is enough to have the animation saved; everything else stays at its
    // default, which shows what the normal form leaves out.
    some.Dynamics->Visible.Var = u"V";
    const CString normal = SaveXML(some);
    EXPECT_GE(normal.Find(u"Format=\"x\""), 0) << normal.ToUtf8();
    // Con is at its default of 2 and is left out. With SaveAll set below, the same value must
    // appear.
    EXPECT_EQ(normal.Find(u"Con="), -1);
    some.SaveAll = 1;
    const CString all = SaveXML(some);
    EXPECT_GE(all.Find(u"Con=\"2\""), 0) << all.ToUtf8();
    EXPECT_GE(all.Find(u"HighO=\"1\""), 0);
}

TEST_F(AnimationForm, ThresholdItems) {
    // An alpha item differs from the defaults of a plain one in both colours.
    CDynColorObj alpha(true);
    {
        markup::CMarkupArchive ar(markup::CMarkupArchive::ArchiveWrite);
        ar.AddElem(u"dci");
        // SerializeXML works on the children of the current element, so the archive must be moved
        // inside "dci" first; the reader below does the same.
        ar.IntoElem();
        alpha.SerializeXML(ar);
        const CString doc = ar.GetDoc();
        EXPECT_GE(doc.Find(u"UseAlpha=\"1\""), 0) << doc.ToUtf8();
        // Colours are written as decimal numbers: 4278190080 is 0xFF000000 and 4294967295 is
        // 0xFFFFFFFF. A plain item has 0 and 0x00FFFFFF, hence both attributes are written.
        EXPECT_GE(doc.Find(u"Color=\"4278190080\""), 0);
        EXPECT_GE(doc.Find(u"BlinkColor=\"4294967295\""), 0);
    }
    // Opened without the ArchiveWrite flag, the archive makes the same SerializeXML read. The
    // generic parameter serves both item types, and the lambda must return void because the ASSERT
    // macros return without a value.
    auto read = [](const CString& doc, auto& item) {
        markup::CMarkupArchive ar(0);
        ASSERT_TRUE(ar.SetDoc(doc.GetString()));
        ASSERT_TRUE(ar.FindElem(u"dci"));
        ar.IntoElem();
        item.SerializeXML(ar);
    };
    CDynColorObj onlyValue;
    read(u"<dci><DynColor Value=\"7.5\"/></dci>", onlyValue);
    EXPECT_EQ(onlyValue.Value, 7.5);
    EXPECT_EQ(onlyValue.Color, 0u);
    EXPECT_EQ(onlyValue.BlinkColor, 0x00FFFFFFu);
    EXPECT_EQ(onlyValue.Type, 0);
    EXPECT_EQ(onlyValue.BlinkTime, 500u);

    CDynBitmapObj pictures;
    // The names are read as n0, n1 and so on up to the first empty one, so "d" after the gap is
    // dropped and two remain.
    read(u"<dci><DynBmp Cyclic=\"0\"/><BmpList n0=\"a\" n1=\"b\" n2=\"\" n3=\"d\"/></dci>", pictures);
    EXPECT_EQ(pictures.BmpList, (std::vector<CString>{u"a", u"b"}));
    EXPECT_FALSE(pictures.Cyclic);
    auto write = [](CDynBitmapObj& item) {
        markup::CMarkupArchive ar(markup::CMarkupArchive::ArchiveWrite);
        ar.AddElem(u"dbi");
        ar.IntoElem();
        item.SerializeXML(ar);
        return ar.GetDoc();
    };
    // Cyclic is true by default, so it is written when false and left out when true.
    EXPECT_GE(write(pictures).Find(u"Cyclic=\"0\""), 0);
    pictures.Cyclic = true;
    EXPECT_EQ(write(pictures).Find(u"Cyclic"), -1);

    CDynColorObj red;
    red.Color = 0x000000FF;
    red.MakeOpaqueArgbColors();
    EXPECT_TRUE(red.UseAlpha);
    // Only the top byte changes: 0x000000FF becomes 0xFF0000FF with its low 24 bits in the same
    // order. BlinkColor goes from its default 0x00FFFFFF to 0xFFFFFFFF.
    EXPECT_EQ(red.Color, 0xFF0000FFu);
    EXPECT_EQ(red.BlinkColor, 0xFFFFFFFFu);
    CDynColorObj system;
    system.Color = 0xC0000005;
    system.MakeOpaqueArgbColors();
    // A system colour has to be translated to a real colour before the alpha is set. Setting the
    // top byte alone would give 0xFF000005, an index taken for a colour.
    EXPECT_EQ(system.Color, (TranslateColor(0xC0000005, 0) & 0x00FFFFFF) | 0xFF000000);
}

TEST_F(AnimationForm, NamesMasksAndUsedVariables) {
    CDynamicDrawObj d;
    d.BG.enabled = true;
    EXPECT_FALSE(d.HasAnimationKinds(0x2));  // enabled, but with no variable
    d.BG.Var = u"Shared";
    EXPECT_TRUE(d.HasAnimationKinds(0x2));
    EXPECT_FALSE(d.HasAnimationKinds(0x1 | 0x4 | 0x80000));
    d.LT.enabled = true;
    d.LT.fmtvar = u"Fmt";
    // A format variable is enough for LT to count as an animation, even though its Var is empty.
    EXPECT_TRUE(d.HasAnimationKinds(0x4000000));
    EXPECT_FALSE(d.HasAnimationKinds(0x80000));

    // "Shared" is both the name of BG itself and of its second item, which makes the order and the
    // removal of duplicates visible below.
    d.BG.list = {Item(1, 0, 0, u"Item", u"Hello"), Item(2, 0, 0, u"Shared", u"")};
    d.Visible.Var = u"Vis";
    CStringList used;
    d.GetUsedVariables(used);
    std::vector<CString> order;
    // GetNext returns the current entry and moves pos on; pos becomes null after the last one. The
    // empty name of LT.Var must not turn up in the list.
    for (POSITION pos = used.GetHeadPosition(); pos;) order.push_back(used.GetNext(pos));
    // The items first, a name used twice once, at the item's place.
    EXPECT_EQ(order, (std::vector<CString>{u"Item", u"Shared", u"Vis", u"Fmt"}));

    CMapStringToString renames;
    renames.SetAt(u"Shared", u"Renamed");
    renames.SetAt(u"Hello", u"Bonjour");
    // The same map goes to both calls: variable names are changed in the kind and in its items,
    // while the displayed text is left to the second call.
    d.ReplaceVariableNames(renames);
    d.ReplaceTextStrings(renames);
    EXPECT_EQ(d.BG.Var, u"Renamed");
    EXPECT_EQ(d.BG.list[1].Var, u"Renamed");
    EXPECT_EQ(d.BG.list[0].Text, u"Bonjour");
    CMapStringToString names;
    d.GetVariableNames(names);
    CString dummy;
    EXPECT_TRUE(names.Lookup(u"Item", dummy));
    // After the renaming the old name must be gone from the kind and from its item. Lookup needs
    // somewhere to put the value it finds, hence dummy.
    EXPECT_FALSE(names.Lookup(u"Shared", dummy));
}
