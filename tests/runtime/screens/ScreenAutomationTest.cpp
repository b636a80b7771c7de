// The screen's automation object by name, as scripts use it: settings from a
// table with their range checks, objects found, made and destroyed, aliases;
// and the same interface reached from the screen's own Basic code.
#include "platform/platform.h"

#include "tests/runtime/screens/ScreenTestSupport.h"

#include "platform/basic/EngineObject.h"
#include "platform/com/ClassRegistry.h"
#include "runtime/drawing/DrawKinds.h"
#include "runtime/drawing/core/DrawObj.h"
#include "runtime/drawing/core/DrawObjRegistry.h"
#include "runtime/drawing/core/DrawObjScript.h"
#include "runtime/drawing/shapes/DrawGroup.h"
#include "runtime/drawing/shapes/DrawPoly.h"
#include "runtime/screens/DrawWholeSynObj.h"
#include "runtime/logic/basic/DrawSaxBasicObj.h"
#include "runtime/logic/basic/ScriptCode.h"
#include "runtime/logic/basic/SynopticBasicObj.h"
#include "tests/common/DispatchCall.h"
#include "tests/common/VariantBuilders.h"

namespace {

using testutil::Call;
using testutil::Invoke;
using testutil::VBool;
using testutil::VBstr;
using testutil::VI2;
using testutil::VI4;

// The box is 10 by 10 logical units, and the width checks below count on that. The caller does not
// delete the object after it has been added. The tests that use this register the object kinds
// first, because the object is made from its kind's name.
CDrawObj* AddBox(CResourceSynoptic& screen, const char16_t* name) {
    CDrawObj* object = CreateDrawObjectByName(u"base", 0);
    object->SetName(name);
    object->SetLogicalRect(RECT{0, 0, 10, 10});
    screen.AddDrawObject(object);
    return object;
}

// The rows share one screen, so their order matters: the refused GradientFill write must still
// read 0, which holds only before the next row stores 255 in the same setting.
TEST(ScreenAutomation, SettingsFromATable) {
    RegisterDrawObjectKinds();
    CResourceSynoptic screen;
    // The width is too large for a signed 16-bit number: 40000 - 65536 = -25536, which is what the
    // first row reads.
    screen.SizeX = 40000;
    // With FALSE the call adds no reference, as in MFC, so there is nothing to release and the
    // pointer is good only while the screen lives.
    IDispatch* d = screen.GetIDispatch(FALSE);
    // A row with an empty value is only read, and its expected write result goes unused. Reads are
    // compared as numbers, so a true boolean is -1, and a value of -1 kept as a byte comes back as
    // 0xFF, or 255.
    const struct {
        const char16_t* name;
        VARIANT value;
        HRESULT written;
        double read;
    } cases[] = {
        {u"SynopticWidth", {}, S_OK, -25536},  // cut to 16 bits
        {u"GradientFill", VI2(12), DISP_E_EXCEPTION, 0},
        {u"gradientfill", VI2(-1), S_OK, 255},  // stored as the low byte
        {u"NumColors", VI2(2), DISP_E_EXCEPTION, 0},
        {u"BackColor", VI4(0x00FF00), S_OK, 0x00FF00},
        {u"FastTickCounter", VI4(7), S_OK, 7},
        {u"CyclicExecution", VBool(true), S_OK, -1},
        {u"ScrollPositionX", VI2(30), S_OK, 0},
        {u"ZoomFactorX", testutil::VR8(2.0), S_OK, 1.0},  // no view: the write is lost
        {u"SynapsisExecution", {}, S_OK, 0},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(CString(t.name).ToUtf8());
        if (t.value.vt != VT_EMPTY) {
            Call put;
            // The member is looked up by its name on each call, so the row in small letters also
            // shows that case does not matter for member names.
            Invoke(put, d, t.name, DISPATCH_PROPERTYPUT, {t.value});
            EXPECT_EQ(put.hr, t.written);
        }
        Call get;
        Invoke(get, d, t.name, DISPATCH_PROPERTYGET, {});
        // The read has to succeed even after a refused write; the value then shows that the
        // refusal left the setting as it was.
        EXPECT_EQ(get.hr, S_OK);
        EXPECT_EQ(get.Number(), t.read);
    }
    // The field itself is checked as well, so the write is seen to reach the screen and not only
    // the answer given by name.
    EXPECT_EQ(screen.MaxCounterFast, 7u);
}

// The object count tells the story: 1 box, 2 with the lamp, 3 with the second lamp, still 3 after
// the refused type, and 2 once the box is destroyed.
TEST(ScreenAutomation, ObjectsAndAliases) {
    RegisterDrawObjectKinds();
    CResourceSynoptic screen;
    AddBox(screen, u"Pump");
    IDispatch* d = screen.GetIDispatch(FALSE);

    Call found;
    Invoke(found, d, u"GetSubObject", DISPATCH_METHOD, {VBstr(u"Pump")});
    // This has to stop the test on failure, because the next call goes through the pointer.
    ASSERT_EQ(found.result.vt, VT_DISPATCH);
    Call width;
    Invoke(width, found.result.pdispVal, u"Width", DISPATCH_PROPERTYGET, {});
    EXPECT_EQ(width.Number(), 10);
    Call none;
    Invoke(none, d, u"GetSubObject", DISPATCH_METHOD, {VBstr(u"pump")});  // names compare exactly
    // An empty result and a null object pointer are both taken as "not found".
    EXPECT_TRUE(none.result.vt == VT_EMPTY || (none.result.vt == VT_DISPATCH && !none.result.pdispVal));

    // A new symbol goes on top; the same name again returns the first one.
    Call made;
    Invoke(made, d, u"CreateNewSymbol", DISPATCH_METHOD, {VBstr(u"Lamp"), VBstr(u""), VI2(3)});
    ASSERT_EQ(made.hr, S_OK);
    ASSERT_EQ(screen.GetObjectCount(), 2);
    // The list runs from back to front, so the newest object is the last one.
    CDrawObj* lamp = screen.GetObjects().back();
    EXPECT_EQ(lamp->Name, CString(u"Lamp"));
    Call again;
    Invoke(again, d, u"CreateNewSymbol", DISPATCH_METHOD, {VBstr(u"Lamp"), VBstr(u""), VI2(0)});
    // The repeated name still adds an object, so the count rises from 2 to 3, although the
    // interface handed back is that of the first lamp.
    EXPECT_EQ(screen.GetObjectCount(), 3);
    ASSERT_EQ(again.result.vt, VT_DISPATCH);
    EXPECT_EQ(again.result.pdispVal, lamp->GetIDispatch(FALSE));
    Call bad;
    Invoke(bad, d, u"CreateNewSymbol", DISPATCH_METHOD, {VBstr(u"X"), VBstr(u""), VI2(11)});
    // The type 11 is refused with an exception, and the unchanged count shows that nothing was
    // added before the refusal.
    EXPECT_EQ(bad.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(screen.GetObjectCount(), 3);

    Call destroyed;
    Invoke(destroyed, d, u"DestroySymbol", DISPATCH_METHOD, {VBstr(u"Pump")});
    // -1 is how a true boolean reads as a number. The second call finds no such name and answers
    // 0, without an exception.
    EXPECT_EQ(destroyed.Number(), -1);
    EXPECT_EQ(screen.GetObjectCount(), 2);
    Call missing;
    Invoke(missing, d, u"DestroySymbol", DISPATCH_METHOD, {VBstr(u"Pump")});
    EXPECT_EQ(missing.Number(), 0);

    for (auto [alias, value] : {std::pair{u"A", u"Tank1"}, std::pair{u"B", u"Tank2"}}) {
        Call set;
        Invoke(set, d, u"SetAlias", DISPATCH_METHOD, {VBstr(alias), VBstr(value)});
        EXPECT_EQ(set.Number(), -1);
    }
    Call names;
    Invoke(names, d, u"GetAliasListName", DISPATCH_METHOD, {});
    // The order of the names is not fixed, so either one is accepted.
    EXPECT_TRUE(names.Text() == CString(u"A|B") || names.Text() == CString(u"B|A")) << names.Text().ToUtf8();
    Call value;
    Invoke(value, d, u"GetAlias", DISPATCH_METHOD, {VBstr(u"B")});
    EXPECT_EQ(value.Text(), CString(u"Tank2"));
}

// Each move starts from the order the row before it left, so the rows cannot be rearranged. From
// ABC, moving A forward gives BAC, C to the back gives CBA, B to the front gives CAB, and B back
// by one gives CBA.
TEST(ScreenAutomation, DrawingOrderAndTheScreenFromItsObjects) {
    RegisterDrawObjectKinds();
    CResourceSynoptic screen;
    CDrawObj* a = AddBox(screen, u"A");
    CDrawObj* b = AddBox(screen, u"B");
    CDrawObj* c = AddBox(screen, u"C");
    // The names are joined from back to front, so the last letter is the object on top.
    auto order = [&] {
        CString names;
        for (CDrawObj* o : screen.GetObjects()) names += o->Name;
        return names;
    };
    // The head of the list is the back; a move towards the end already
    // reached answers FALSE and changes nothing.
    const struct {
        CDrawObj* object;
        const char16_t* member;
        // -1 for a move that was made, 0 for one that had nowhere to go.
        double result;
        // The whole order is compared, so a move that also shifted the other objects among
        // themselves would show.
        const char16_t* after;
    } moves[] = {
        {c, u"ZOrderMoveToFront", 0, u"ABC"},  {a, u"ZOrderMoveBack", 0, u"ABC"},
        {a, u"ZOrderMoveForward", -1, u"BAC"}, {c, u"ZOrderMoveToBack", -1, u"CBA"},
        {b, u"ZOrderMoveToFront", -1, u"CAB"}, {b, u"ZOrderMoveBack", -1, u"CBA"},
    };
    for (const auto& m : moves) {
        SCOPED_TRACE(CString(m.member).ToUtf8());
        Call call;
        Invoke(call, m.object->GetIDispatch(FALSE), m.member, DISPATCH_METHOD, {});
        EXPECT_EQ(call.Number(), m.result);
        EXPECT_EQ(order(), CString(m.after));
    }

    // The object reaches its screen's interface.
    Call own;
    Invoke(own, a->GetIDispatch(FALSE), u"GetSynopticObject", DISPATCH_METHOD, {});
    ASSERT_EQ(own.result.vt, VT_DISPATCH);
    // The same pointer is expected, not merely an equal object: the screen has one interface,
    // whichever way it is reached.
    EXPECT_EQ(own.result.pdispVal, screen.GetIDispatch(FALSE));

    // Printing and images: the modes and types are checked; without a view
    // nothing is printed and no image saved.
    IDispatch* d = screen.GetIDispatch(FALSE);
    // Mode 3 is outside the range and raises an exception, while mode 2 is accepted.
    Call badMode;
    Invoke(badMode, d, u"PrintSynoptic", DISPATCH_METHOD, {VI2(3), VBool(true)});
    EXPECT_EQ(badMode.hr, DISP_E_EXCEPTION);
    Call print;
    Invoke(print, d, u"PrintSynoptic", DISPATCH_METHOD, {VI2(2), VBool(true)});
    // The call answers true even though there is no view to print.
    EXPECT_EQ(print.Number(), -1);
    // The second argument of the accepted call is kept in the screen as this setting.
    EXPECT_TRUE(screen.KeepProportionsOnPrint());
    Call badType;
    // The two ways to fail differ: type 4 raises an exception, while type 0 passes the check and
    // the call answers 0 because there is no view.
    Invoke(badType, d, u"SaveImageToFile", DISPATCH_METHOD, {VBstr(u"\\x.bmp"), VI2(4)});
    EXPECT_EQ(badType.hr, DISP_E_EXCEPTION);
    Call noView;
    Invoke(noView, d, u"SaveImageToFile", DISPATCH_METHOD, {VBstr(u"\\x.bmp"), VI2(0)});
    EXPECT_EQ(noView.Number(), 0);
    Call user;
    Invoke(user, d, u"GetActiveUserObject", DISPATCH_METHOD, {});
    EXPECT_EQ(user.hr, S_OK);
    EXPECT_TRUE(user.result.vt == VT_EMPTY || (user.result.vt == VT_DISPATCH && !user.result.pdispVal));
}

// Set-up and taking down mirror each other around the inner block: engine, COM and hosts come
// first, and the screen is gone before the engines are released and the hosts removed.
TEST(ScreenAutomation, TheScreensCodeDrivesItsObjectsByName) {
    RegisterDrawObjectKinds();
    plat::basic::RegisterBasicEngineClass();
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    InstallDrawScriptHost();
    InstallSynopticScriptHost();
    {
        // A static's address is the project key here too; it is not a document and must not be
        // dereferenced.
        static int token;
        CResourceSynoptic screen;
        screen.SetProject(reinterpret_cast<CWdeDoc*>(&token));
        CDrawObj* pump = AddBox(screen, u"Pump");
        auto* code = new CScriptCode(screen.GetRequester());
        // GetSubObject and BackColor stand without an object in front, so the code reaches them as
        // members of its own screen. The pump's members go through the object that was found.
        code->Code = u"Sub Click()\r\n"
                     u"  Dim o\r\n"
                     u"  Set o = GetSubObject(\"Pump\")\r\n"
                     u"  o.Title = \"running\"\r\n"
                     u"  o.Width = o.Width * 3\r\n"
                     u"  BackColor = 255\r\n"
                     u"End Sub\r\n";
        screen.SetScript(code);
        // The checks follow at once, with no waiting or pumping: the code has run by the time this
        // call returns.
        screen.FireEvent(SYNEVENT_CLICK);
        EXPECT_EQ(pump->Text, CString(u"running"));
        // The box began 10 wide, and the code multiplied that by 3.
        EXPECT_EQ(pump->LogicalRect.right - pump->LogicalRect.left, 30);
        EXPECT_EQ(screen.BkColor, 255u);
        screen.StopRuntime();
    }
    // The engines are kept per thread and not per screen, so they are released on their own,
    // before the hosts are removed.
    ReleaseThreadScreenScripts();
    CDrawSaxBasicObj::FreeThreadObjects();
    UninstallSynopticScriptHost();
    UninstallDrawScriptHost();
    CoUninitialize();
}

// The members that serve particular kinds: points of a polyline, members
// of a group, the embedded screen's name, auto-repeat and variable events.
TEST(ScreenAutomation, MembersOfParticularKinds) {
    RegisterDrawObjectKinds();
    CResourceSynoptic screen;
    auto* line = new CDrawPoly;
    // The points are written straight into the field, which does not touch the bounds. They are
    // worked out by hand in the next step, giving 20 wide and 5 high.
    line->Points = {POINT{0, 0}, POINT{10, 5}, POINT{20, 0}};
    line->RecalcBounds(FALSE);
    screen.AddDrawObject(line);
    // The position is worked out once the object belongs to a screen; the on-screen coordinates
    // asked for below depend on it.
    line->RecalcPosition(nullptr, FALSE);
    IDispatch* d = line->GetIDispatch(FALSE);
    // A failed call gives -1000, a number none of the successful calls here returns. For a
    // property write 0 means accepted, as there is no result to read; for the methods 0 means
    // refused and -1 done.
    auto number = [](IDispatch* on, const char16_t* member, WORD how, std::initializer_list<VARIANT> args) {
        Call c;
        Invoke(c, on, member, how, args);
        return c.hr == S_OK ? c.Number() : -1000.0;
    };
    EXPECT_EQ(number(d, u"GetNumPolyPoints", DISPATCH_METHOD, {}), 3);
    // Points are numbered from 0, so index 1 is the middle point, and index 3 in the next check is
    // one past the end.
    EXPECT_EQ(number(d, u"PolyPointY", DISPATCH_PROPERTYGET, {VI2(1)}), 5);
    EXPECT_EQ(number(d, u"PolyPointY", DISPATCH_PROPERTYGET, {VI2(3)}), -1000) << "out of range";
    EXPECT_EQ(number(d, u"PolyPointY", DISPATCH_PROPERTYPUT, {VI2(1), VI2(30)}), 0) << "written";
    EXPECT_EQ(line->Points[1].y, 30);
    EXPECT_EQ(line->LogicalRect.bottom, 30) << "the bounds follow the point";
    EXPECT_EQ(number(d, u"GetPolyPointOnScreenY", DISPATCH_METHOD, {VI2(1)}), 30);
    // With three points, index 3 would put the new one after the last, and that is refused. Index
    // 0 is allowed and moves the others up.
    EXPECT_EQ(number(d, u"AddPolyPoint", DISPATCH_METHOD, {VI2(3), VI2(1), VI2(1)}), 0) << "no appending";
    EXPECT_EQ(number(d, u"AddPolyPoint", DISPATCH_METHOD, {VI2(0), VI2(-5), VI2(2)}), -1);
    EXPECT_EQ(line->Points.size(), 4u);
    EXPECT_EQ(line->Points[0].x, -5);
    // There are now four points, 0 to 3, so index 4 is refused and the count stays until the next
    // call.
    EXPECT_EQ(number(d, u"DeletePolyPoint", DISPATCH_METHOD, {VI2(4)}), 0);
    EXPECT_EQ(number(d, u"DeletePolyPoint", DISPATCH_METHOD, {VI2(0)}), -1);
    EXPECT_EQ(line->Points.size(), 3u);
    CDrawObj* box = AddBox(screen, u"Box");
    IDispatch* b = box->GetIDispatch(FALSE);
    EXPECT_EQ(number(b, u"GetNumPolyPoints", DISPATCH_METHOD, {}), -1000) << "not a poly object";

    // A group's members by exact name; no trend or gauge among them.
    auto* group = new CDrawGroup(RECT{0, 0, 50, 50});
    CDrawObj* valve = CreateDrawObjectByName(u"base", 0);
    valve->SetName(u"Valve");
    // The valve goes into the group's own list and not into the screen's, so it can be found only
    // through the group.
    group->Children.AddTail(valve);
    screen.AddDrawObject(group);
    Call member;
    Invoke(member, group->GetIDispatch(FALSE), u"GetSubObject", DISPATCH_METHOD, {VBstr(u"Valve")});
    ASSERT_EQ(member.result.vt, VT_DISPATCH);
    EXPECT_EQ(member.result.pdispVal, valve->GetIDispatch(FALSE));
    // The first call uses the wrong case of the name. The other two use the right name but ask for
    // a kind that the valve is not.
    for (const char16_t* call : {u"GetSubObject", u"GetSubTrendObject", u"GetSubGaugeObject"}) {
        SCOPED_TRACE(CString(call).ToUtf8());
        Call none;
        Invoke(none, group->GetIDispatch(FALSE), call, DISPATCH_METHOD,
               {VBstr(CString(call) == CString(u"GetSubObject") ? u"valve" : u"Valve")});
        // Finding nothing is a success with an empty result, so a script is not stopped by it.
        EXPECT_EQ(none.hr, S_OK);
        EXPECT_TRUE(none.result.vt == VT_EMPTY || !none.result.pdispVal);
    }
    Call trend;
    Invoke(trend, b, u"GetTrendObject", DISPATCH_METHOD, {});
    EXPECT_TRUE(trend.result.vt == VT_EMPTY || !trend.result.pdispVal);

    // Auto-repeat is a byte; a write restarts the count.
    box->RepeatCounter = 3;
    // 256 is one more than a byte can hold, and the write is refused.
    EXPECT_EQ(number(b, u"AutoRepeatClick", DISPATCH_PROPERTYPUT, {VI2(256)}), -1000);
    EXPECT_EQ(number(b, u"AutoRepeatClick", DISPATCH_PROPERTYPUT, {VI2(4)}), 0);
    EXPECT_EQ(number(b, u"AutoRepeatClick", DISPATCH_PROPERTYGET, {}), 4);
    // The count stood at 3 before the writes; the accepted one set it back to 0.
    EXPECT_EQ(box->RepeatCounter, 0);

    // An embedded screen takes a new screen at its next timer; other kinds
    // have no screen to name.
    auto* embedded = new CDrawWholeSynObj(RECT{0, 0, 100, 100});
    embedded->SynopticName = u"Main";
    screen.AddDrawObject(embedded);
    Call shown;
    Invoke(shown, embedded->GetIDispatch(FALSE), u"EmbeddedSynoptic", DISPATCH_PROPERTYGET, {});
    EXPECT_EQ(shown.Text(), CString(u"Main"));
    EXPECT_EQ(number(embedded->GetIDispatch(FALSE), u"EmbeddedSynoptic", DISPATCH_PROPERTYPUT, {VBstr(u"Pumps")}), 0);
    // The write only leaves the name waiting. It also sets LiveUpdates, which the next line
    // checks.
    EXPECT_EQ(embedded->GetPendingName(), CString(u"Pumps"));
    EXPECT_TRUE(embedded->LiveUpdates);
    Call other;
    // On a plain box the member exists but does nothing: the write succeeds, and the read after it
    // gives an empty text.
    Invoke(other, b, u"EmbeddedSynoptic", DISPATCH_PROPERTYPUT, {VBstr(u"Pumps")});
    EXPECT_EQ(other.hr, S_OK);
    Call empty;
    Invoke(empty, b, u"EmbeddedSynoptic", DISPATCH_PROPERTYGET, {});
    EXPECT_EQ(empty.Text(), CString());
}

// A variable's change handler switched off and on again by name.
TEST(ScreenAutomation, VariableEventsSwitchedByName) {
    RegisterDrawObjectKinds();
    // The host is installed before any code object is made and removed after the block in which
    // the screen ends.
    InstallDrawScriptHost();
    {
        CResourceSynoptic screen;
        CDrawObj* box = AddBox(screen, u"Box");
        IDispatch* d = box->GetIDispatch(FALSE);
        // Returns the answer as a number: -1 if the box's code has a handler for the variable, 0
        // if not.
        auto enable = [&](const char16_t* name, bool on) {
            Call c;
            Invoke(c, d, u"EnableVariableEvent", DISPATCH_METHOD, {VBstr(name), VBool(on)});
            return c.Number();
        };
        EXPECT_EQ(enable(u"Level", false), 0) << "no script";
        auto* code = new CScriptCode(box);
        // The handler is entered by hand, as no Basic code is given here. The name makes the
        // difference between the 0 for Other and the -1 for Level below.
        code->AddEventVariable(u"Level");
        box->Script = code;
        EXPECT_EQ(enable(u"Other", false), 0) << "no handler for it";
        EXPECT_EQ(enable(u"Level", false), -1);
        // Switching off twice is no error and answers true again, but it must not list the name
        // twice: one switch-on has to be enough to undo it.
        EXPECT_EQ(enable(u"Level", false), -1);
        ASSERT_EQ(code->DisabledEventVariables.GetSize(), 1) << "listed once";
        EXPECT_EQ(enable(u"Level", true), -1);
        // Switching on takes the name off the list, so an empty list means that all handlers are
        // on.
        EXPECT_EQ(code->DisabledEventVariables.GetSize(), 0);
    }
    UninstallDrawScriptHost();
}

}  // namespace
