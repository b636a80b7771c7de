// The embedded screen object: a live copy of another screen drawn with its
// children placed in the object's rectangle, switched by a screen variable
// (a name, or a number naming a screen by ID), and its persistence.
#include "platform/platform.h"

#include "tests/runtime/screens/ScreenTestSupport.h"

#include "platform/mfc/Archive.h"
#include "platform/ui/DC.h"
#include "platform/ui/ui.h"
#include "runtime/drawing/DrawKinds.h"
#include "tests/common/DispatchCall.h"
#include "tests/common/VariantBuilders.h"
#include "runtime/drawing/shapes/DrawPoly.h"
#include "runtime/drawing/shapes/DrawRect.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/rtdb/DBVarObj.h"
#include "runtime/screens/DrawWholeSynObj.h"
#include "runtime/screens/ScreenProject.h"
#include "runtime/screens/SynopticView.h"
#include "tests/common/Canvas.h"
#include "tests/common/Golden.h"

#include <algorithm>
#include <map>
#include <memory>
#include <thread>

using screentest::ScreenFiles;
using screentest::XmlFile;

namespace {

CWdeDoc* const kProject = reinterpret_cast<CWdeDoc*>(0x1000);

// The project side the object asks: screens by name and by ID.
struct EmbedProject : screentest::StubScreenProject {
    EmbedProject() : StubScreenProject(nullptr, u"\\Proj\\") {}
};

const char* kInner1 = R"X(<General ID="2" SizeX="200" SizeY="100"/><BackGround BkColor="8421631"/>
<ListSynopticDraw><child><object>base</object>
<type x="10" y="10" width="50" height="30" fill="rgb(0,0,255)" stroke="rgb(0,0,0)" stroke-width="1">rect</type>
<Name>Blue</Name></child></ListSynopticDraw>)X";

const char* kInner2 = R"X(<General ID="3" SizeX="100" SizeY="100"/><BackGround BkColor="8454016"/>
<ListSynopticDraw><child><object>base</object>
<type x="50" y="50" width="40" height="40" fill="rgb(255,255,0)" stroke="rgb(0,0,0)" stroke-width="1">ellipse</type>
<Name>Sun</Name></child></ListSynopticDraw>)X";

const char* kOuter = R"X(<General ID="1" SizeX="260" SizeY="200"/><BackGround BkColor="16777215"/>
<Style FitInWindow="0"/>
<ListSynopticDraw><child><object>EmbView</object>
<EmbeddedView x="20" y="20" width="200" height="150" Name="Inner1" SynopticVariable="Sel" stroke="rgb(0,0,0)" stroke-width="1"/>
<Name>Inset</Name></child></ListSynopticDraw>
<VariableList><Variable><Name Type="9">Sel</Name></Variable><Variable><Name Type="6">Num</Name></Variable></VariableList>)X";

HBITMAP Paint(CResourceSynoptic& screen) {
    HDC screenDc = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screenDc);
    HBITMAP bmp = CreateCompatibleBitmap(screenDc, screen.SizeX, screen.SizeY);
    ReleaseDC(nullptr, screenDc);
    HGDIOBJ old = SelectObject(dc, bmp);
    screen.PaintScreen(dc, RECT{0, 0, screen.SizeX, screen.SizeY});
    SelectObject(dc, old);
    DeleteDC(dc);
    return bmp;
}

std::string Str(const RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

struct EmbedFixture {
    EmbedFixture() : files("screenembed") {
        RegisterDrawObjectKinds();
        files.Write("Inner1.hmiscr", XmlFile(kInner1));
        files.Write("Inner2.hmiscr", XmlFile(kInner2));
        files.Write("Outer.hmiscr", XmlFile(kOuter));
        for (const char* name : {"Inner1", "Inner2", "Outer"})
            project.screens[name] = std::make_unique<CResourceSynoptic>(kProject, CString(name),
                                                                        files.Windows(std::string(name) + ".hmiscr"));
        // The project's table of screen IDs knows them without loading.
        project.screens["Inner1"]->ID = 2;
        project.screens["Inner2"]->ID = 3;
        SetScreenProject(&project);
    }
    ~EmbedFixture() { SetScreenProject(nullptr); }
    CResourceSynoptic& Outer() { return *project.screens["Outer"]; }
    CDrawWholeSynObj* Inset() {
        for (CDrawObj* o : Outer().GetObjects())
            if (auto* e = dynamic_cast<CDrawWholeSynObj*>(o)) return e;
        return nullptr;
    }
    screentest::Running running;
    ScreenFiles files;
    EmbedProject project;
};

void SetText(CDBVariableObj* variable, const char16_t* text) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(text);
    variable->SetValue(&v, nullptr, FALSE);
    VariantClear(&v);
}

TEST(EmbeddedScreen, DrawsTheOtherScreenLiveAndSwitchesByItsVariable) {
    EmbedFixture f;
    CResourceSynoptic& outer = f.Outer();
    ASSERT_TRUE(outer.AcquireResource(nullptr, FALSE));
    CDrawWholeSynObj* inset = f.Inset();
    ASSERT_NE(inset, nullptr);
    CSynopticView view;
    outer.AddView(&view);
    view.OnInitialUpdate();

    // 200 x 100 shown in 200 x 150: the child (10, 10, 60, 40) is scaled by 1 and 1.5.
    ASSERT_EQ(inset->GetChildren().size(), 1u);
    EXPECT_EQ(Str(inset->GetChildren()[0]->GetLogicalRect()), "30,35,80,80");
    EXPECT_EQ(inset->GetChildren()[0]->GetScreen(), static_cast<IDrawScreen*>(&outer));
    EXPECT_EQ(inset->CountObjects(), 2);
    EXPECT_EQ(inset->GetEmbeddedScreen()->GetObjectCount(), 0) << "the children are the copy's only objects";
    HBITMAP first = Paint(outer);
    EXPECT_EQ(testgolden::CompareGolden(first, "screens/embedded-inner1"), "");
    DeleteObject(first);

    // The variable changes on another thread; the switch happens at a tick.
    CDBVariableObj* sel = outer.FindLocalVariable(u"Sel");
    ASSERT_NE(sel, nullptr);
    std::thread writer([&] {
        SetText(sel, u"Inner2");
        inset->OnVariableChanged(sel, nullptr);
    });
    writer.join();
    EXPECT_EQ(inset->SynopticName, CString(u"Inner1")) << "not before the screen's own thread looks";
    for (int i = 0; i < 3; ++i) view.OnFastTick();
    EXPECT_EQ(inset->SynopticName, CString(u"Inner2"));
    ASSERT_EQ(inset->GetChildren().size(), 1u);
    EXPECT_EQ(Str(inset->GetChildren()[0]->GetLogicalRect()), "120,95,200,155");
    HBITMAP second = Paint(outer);
    EXPECT_EQ(testgolden::CompareGolden(second, "screens/embedded-inner2"), "");
    DeleteObject(second);

    // Changed away and back before a tick: no switch.
    SetText(sel, u"Inner1");
    inset->OnVariableChanged(sel, nullptr);
    SetText(sel, u"Inner2");
    inset->OnVariableChanged(sel, nullptr);
    view.OnFastTick();
    EXPECT_EQ(inset->SynopticName, CString(u"Inner2"));
    EXPECT_TRUE(inset->GetPendingName().IsEmpty());
    outer.RemoveView(&view);
    outer.ReleaseResource();
}

TEST(EmbeddedScreen, ANumberNamesTheScreenByItsSixteenBitId) {
    EmbedFixture f;
    CResourceSynoptic& outer = f.Outer();
    ASSERT_TRUE(outer.AcquireResource(nullptr, FALSE));
    CDrawWholeSynObj* inset = f.Inset();
    inset->SynopticVariable = u"Num";
    CSynopticView view;
    outer.AddView(&view);
    view.OnInitialUpdate();
    CDBVariableObj* num = outer.FindLocalVariable(u"Num");
    ASSERT_NE(num, nullptr);
    const struct {
        double value;
        const char16_t* shown;
    } rows[] = {{65539, u"Inner2"}, {2, u"Inner1"}, {77, u"Inner1"}};
    for (const auto& r : rows) {
        num->SetValueDouble(r.value, nullptr);
        inset->OnVariableChanged(num, nullptr);
        for (int i = 0; i < 3; ++i) view.OnFastTick();
        EXPECT_EQ(inset->SynopticName, CString(r.shown)) << r.value;
    }
    outer.RemoveView(&view);
    outer.ReleaseResource();
}

TEST(EmbeddedScreen, NoScreenAndTheXmlForm) {
    EmbedFixture f;
    CDrawWholeSynObj object(RECT{0, 0, 120, 60});
    EXPECT_EQ(object.TextFormat, 0x251u);
    object.SynopticName = u"Nowhere";
    object.Border = 3;
    object.EmbedFlags &= static_cast<BYTE>(~CDrawWholeSynObj::DrawBk);
    object.SynopticVariable = u"Sel";
    object.RecalcPosition(nullptr, TRUE);
    EXPECT_FALSE(object.HitTestAt(POINT{5, 5})) << "no title: no caption strip";
    testgdi::Canvas canvas(120, 60);
    canvas.Fill(0x00FFFFFF);
    object.Draw(canvas.dc);
    EXPECT_EQ(object.GetEmbeddedScreen(), nullptr);
    int ink = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 120; ++x) ink += canvas.Rgb(x, y) != 0xFFFFFFu;
    EXPECT_GT(ink, 0) << "the 'Screen not defined' text";

    markup::CMarkupArchive out(markup::CMarkupArchive::ArchiveWrite);
    out.AddElem(u"child");
    out.IntoElem();
    object.SerializeXML(out);
    out.OutOfElem();
    const CString xml = out.GetDoc();
    EXPECT_GE(xml.Find(u"<EmbeddedView x=\"0\" y=\"0\" width=\"120\" height=\"60\" Border=\"3\" Name=\"Nowhere\" "
                       u"DrawBk=\"0\" SynopticVariable=\"Sel\""),
              0)
        << xml.ToUtf8();
    markup::CMarkupArchive in(0);
    ASSERT_TRUE(in.SetDoc(xml.GetString()));
    in.FindElem(u"child");
    in.IntoElem();
    CDrawWholeSynObj back;
    back.SerializeXML(in);
    EXPECT_EQ(back.SynopticName, CString(u"Nowhere"));
    EXPECT_EQ(back.Border, 3);
    EXPECT_FALSE(back.EmbedFlags & CDrawWholeSynObj::DrawBk);
    EXPECT_EQ(back.SynopticVariable, CString(u"Sel"));
    EXPECT_EQ(Str(back.GetLogicalRect()), "0,0,120,60");
}

TEST(EmbeddedScreen, AStaticPictureOpensItsScreenOnAClickOrAKeyWhileFocused) {
    EmbedFixture f;
    CDrawWholeSynObj live(RECT{0, 0, 100, 80});
    EXPECT_FALSE(live.WantsMouseButtons()) << "live: the children take the input";
    CDrawWholeSynObj object(RECT{10, 10, 110, 90});
    object.SetScreen(&f.Outer());
    object.StaticImage = 1;
    object.SynopticName = u"Inner1";
    EXPECT_TRUE(object.WantsMouseButtons());
    EXPECT_TRUE(object.WantsKeyboard());
    object.RecalcPosition(nullptr, TRUE);
    testgdi::Canvas canvas(120, 100);
    object.Draw(canvas.dc);
    EXPECT_EQ(object.GetEmbeddedScreen(), f.project.screens["Inner1"].get()) << "the source itself, not a copy";
    EXPECT_TRUE(object.GetChildren().empty());
    const std::string path = f.project.screens["Inner1"]->GetFilePath().ToUtf8();
    object.OnLButtonDown(MK_LBUTTON, POINT{200, 200});
    EXPECT_TRUE(f.project.opened.empty()) << "outside the object";
    object.OnLButtonDown(MK_LBUTTON, POINT{50, 50});
    ASSERT_EQ(f.project.opened.size(), 1u);
    EXPECT_EQ(f.project.opened[0], path);
    object.OnKeyDown(VK_SPACE, 1, 0);
    EXPECT_EQ(f.project.opened.size(), 1u) << "keys only while focused";
    object.HasFocus = 1;
    object.OnKeyDown(VK_RETURN, 1, 0);
    EXPECT_EQ(f.project.opened.size(), 2u);
    object.SetScreen(nullptr);
}

TEST(EmbeddedScreen, RoundingAndPointsAreScaledFromTheLoadedDesignWithoutDrift) {
    EmbedFixture f;
    auto inner = std::make_unique<CResourceSynoptic>(kProject, CString(u"Inner3"), CString());
    inner->SetBuiltInMemory(true);
    inner->SizeX = 100;
    inner->SizeY = 50;
    auto* round = new CDrawRect(RECT{10, 10, 30, 20});
    round->SetLogicalRect(RECT{10, 10, 30, 20});
    round->Roundness = POINT{10, 10};
    inner->AddDrawObject(round);
    auto* line = new CDrawPoly(RECT{0, 0, 100, 50});
    line->Points = {POINT{0, 0}, POINT{100, 50}};
    line->RecalcBounds(FALSE);
    inner->AddDrawObject(line);
    f.project.screens["Inner3"] = std::move(inner);

    CDrawWholeSynObj object(RECT{20, 20, 220, 170});
    object.SetScreen(&f.Outer());
    object.SynopticName = u"Inner3";
    object.RecalcPosition(nullptr, TRUE);
    object.EnsureLoaded();
    ASSERT_EQ(object.GetChildren().size(), 2u);
    auto* r = dynamic_cast<CDrawRect*>(object.GetChildren()[0]);
    auto* p = dynamic_cast<CDrawPoly*>(object.GetChildren()[1]);
    ASSERT_TRUE(r && p);
    POINT first{};
    for (int pass = 0; pass < 3; ++pass) {
        SCOPED_TRACE(pass);
        // 100 x 50 shown in 200 x 150: x 2 and x 3.
        EXPECT_EQ(Str(r->GetLogicalRect()), "40,50,80,80");
        EXPECT_EQ(r->Roundness.x, 20);
        EXPECT_EQ(r->Roundness.y, 30);
        ASSERT_EQ(p->Points.size(), 2u);
        // The polyline's own bounds convention may take a pixel off its end.
        EXPECT_NEAR(p->Points[1].x, 220, 1);
        EXPECT_NEAR(p->Points[1].y, 170, 1);
        if (pass == 0) first = p->Points[1];
        EXPECT_EQ(p->Points[1].x, first.x) << "no drift";
        EXPECT_EQ(p->Points[1].y, first.y);
        // Away and back again: placed from the design values each time.
        object.SetPosition(RECT{20, 20, 127, 93});
        object.SetPosition(RECT{20, 20, 220, 170});
    }
    object.SetScreen(nullptr);
}

TEST(EmbeddedScreen, TheBackgroundPictureAndTheInnerObjectsByName) {
    EmbedFixture f;
    auto inner = std::make_unique<CResourceSynoptic>(kProject, CString(u"Inner4"), CString());
    inner->SetBuiltInMemory(true);
    inner->SizeX = 100;
    inner->SizeY = 50;
    inner->BackImageFile = u"back.bmp";
    inner->XBackImage = 10;
    inner->YBackImage = 5;
    inner->CXBackImage = 50;
    inner->CYBackImage = 20;
    auto* knob = new CDrawRect(RECT{0, 0, 10, 10});
    knob->SetLogicalRect(RECT{0, 0, 10, 10});
    knob->SetName(u"Knob");
    inner->AddDrawObject(knob);
    f.project.screens["Inner4"] = std::move(inner);

    CDrawWholeSynObj object(RECT{20, 20, 220, 170});
    object.SetScreen(&f.Outer());
    object.SynopticName = u"Inner4";
    object.RecalcPosition(nullptr, TRUE);
    object.EnsureLoaded();
    // The picture's place in the screen's design size, scaled 2 and 3 into
    // the content area; placed again with the object.
    EXPECT_EQ(Str(object.GetBackImageRect()), "40,35,140,95");
    object.SetPosition(RECT{0, 0, 100, 50});
    EXPECT_EQ(Str(object.GetBackImageRect()), "10,5,60,25");

    IDispatch* d = object.GetIDispatch(FALSE);
    testutil::Call found;
    testutil::Invoke(found, d, u"GetSubObject", DISPATCH_METHOD, {testutil::VBstr(u"Knob")});
    ASSERT_EQ(found.result.vt, VT_DISPATCH);
    ASSERT_EQ(object.GetChildren().size(), 1u);
    EXPECT_EQ(found.result.pdispVal, object.GetChildren()[0]->GetIDispatch(FALSE));
    testutil::Call none;
    testutil::Invoke(none, d, u"GetSubObject", DISPATCH_METHOD, {testutil::VBstr(u"knob")});
    EXPECT_TRUE(none.result.vt == VT_EMPTY || (none.result.vt == VT_DISPATCH && !none.result.pdispVal));
    object.SetScreen(nullptr);
}

// The copy's instances take their public symbols before they are cloned; a
// shown screen without a public source of its own uses the owner's.
TEST(EmbeddedScreen, InstancesInTheShownScreenTakeTheOwnersPublicSymbols) {
    EmbedFixture f;
    auto library = std::make_unique<CResourceSynoptic>(kProject, CString(u"Lib"), CString());
    library->SetBuiltInMemory(true);
    library->SetStayLoaded(true);
    auto* symbol = new CDrawRect(RECT{0, 0, 30, 10});
    symbol->SetLogicalRect(RECT{0, 0, 30, 10});
    symbol->SetName(u"Lamp");
    symbol->Text = u"From the library";
    library->AddDrawObject(symbol);
    f.project.screens["Lib"] = std::move(library);
    auto inner = std::make_unique<CResourceSynoptic>(kProject, CString(u"Inner5"), CString());
    inner->SetBuiltInMemory(true);
    inner->SizeX = 100;
    inner->SizeY = 50;
    auto* lamp = new CDrawRect(RECT{0, 0, 10, 10});
    lamp->SetLogicalRect(RECT{0, 0, 10, 10});
    lamp->PubName = u"Lamp";
    lamp->PresText = 0;
    lamp->Text = u"Own";
    inner->AddDrawObject(lamp);
    CResourceSynoptic* source = inner.get();
    f.project.screens["Inner5"] = std::move(inner);
    f.Outer().SynopticPublicSource = u"Lib";

    CDrawWholeSynObj object(RECT{20, 20, 220, 170});
    object.SetScreen(&f.Outer());
    object.SynopticName = u"Inner5";
    object.RecalcPosition(nullptr, TRUE);
    object.EnsureLoaded();
    ASSERT_EQ(object.GetChildren().size(), 1u);
    EXPECT_EQ(object.GetChildren()[0]->Text, CString(u"From the library"));
    EXPECT_EQ(object.GetChildren()[0]->PubName, CString(u"Lamp"));
    // The shown screen keeps its own (empty) public source.
    EXPECT_TRUE(source->SynopticPublicSource.IsEmpty());
    object.SetScreen(nullptr);
}

TEST(EmbeddedScreen, ItsChildrenTakeInputFromTheOwningViewUntilTheyAreSwitchedAway) {
    EmbedFixture f;
    auto inner = std::make_unique<CResourceSynoptic>(kProject, CString(u"Panel"), CString());
    inner->SetBuiltInMemory(true);
    inner->SizeX = 200;
    inner->SizeY = 150;
    auto* key = new CDrawRect(RECT{10, 10, 60, 40});
    key->SetLogicalRect(RECT{10, 10, 60, 40});
    key->EnsureCommands().AddTail(u"noop");  // an object with commands wants the buttons
    inner->AddDrawObject(key);
    f.project.screens["Panel"] = std::move(inner);
    CResourceSynoptic& outer = f.Outer();
    ASSERT_TRUE(outer.AcquireResource(nullptr, FALSE));
    CDrawWholeSynObj* inset = f.Inset();
    inset->SynopticName = u"Panel";
    CSynopticView view;
    outer.AddView(&view);
    view.OnInitialUpdate();
    ASSERT_EQ(inset->GetChildren().size(), 1u);
    auto listed = [&](CDrawObj* o) {
        const auto& l = view.GetObjectList(CSynopticView::LIST_MOUSEDOWN);
        return std::find(l.begin(), l.end(), o) != l.end();
    };
    CDrawObj* child = inset->GetChildren()[0];
    EXPECT_TRUE(listed(child));
    view.SetFocusObject(child);
    view.SetHoverObject(child);

    CDBVariableObj* sel = outer.FindLocalVariable(u"Sel");
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(u"Inner2");
    sel->SetValue(&v, nullptr, FALSE);
    VariantClear(&v);
    inset->OnVariableChanged(sel, nullptr);
    for (int i = 0; i < 3; ++i) view.OnFastTick();
    ASSERT_EQ(inset->SynopticName, CString(u"Inner2"));
    EXPECT_FALSE(listed(child)) << "the deleted child left the lists";
    EXPECT_EQ(view.GetFocusObject(), nullptr);
    EXPECT_EQ(view.GetHoverObject(), nullptr);
    outer.RemoveView(&view);
    outer.ReleaseResource();
}

}  // namespace
