// The button's and the display/edit box's own automation objects driven by
// name, as a script does: which writes each kind takes, the range errors,
// the effects on a running object, and the target that outlives its object.
#include "platform/platform.h"

#include "runtime/drawing/controls/ControlCmdTargets.h"
#include "runtime/drawing/controls/DrawButton.h"
#include "runtime/drawing/controls/DrawDisplay.h"
#include "tests/common/DispatchCall.h"
#include "tests/common/VariantBuilders.h"
#include "tests/runtime/drawing/ControlTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace controltest;
using testutil::Call;
using testutil::Invoke;
using testutil::VBool;
using testutil::VBstr;
using testutil::VI2;
using testutil::VI4;
using testutil::VR8;

namespace {

VARIANT VUI1(BYTE x) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_UI1;
    v.bVal = x;
    return v;
}

// The kind target as the object's script gets it, by its named item.
IDispatch* KindInterface(CDrawObj& object, const char16_t* item) {
    // GetAutomationInfo fills the arrays in parallel: the interface at index i belongs to the name
    // at index i. The pointer returned here carries no reference of its own, so a caller that
    // wants it to outlast the object must call AddRef. An unknown name gives null.
    CPtrArray dispatches;
    CStringArray names, events;
    object.GetAutomationInfo(dispatches, names, events);
    for (INT_PTR i = 0; i < names.GetSize(); ++i)
        if (names[i] == item) return static_cast<IDispatch*>(dispatches[i]);
    return nullptr;
}

// Reads a property as a number. A true boolean comes back as -1, the automation value for true,
// which is why tables below expect -1 for it. A failed call is reported but doesn't end the test.
double Get(IDispatch* d, const char16_t* name) {
    Call c;
    Invoke(c, d, name, DISPATCH_PROPERTYGET, {});
    EXPECT_EQ(c.hr, S_OK) << CString(name).ToUtf8();
    return c.Number();
}
CString GetText(IDispatch* d, const char16_t* name) {
    Call c;
    Invoke(c, d, name, DISPATCH_PROPERTYGET, {});
    EXPECT_EQ(c.hr, S_OK) << CString(name).ToUtf8();
    return c.Text();
}
HRESULT Put(IDispatch* d, const char16_t* name, VARIANT v) {
    Call c;
    Invoke(c, d, name, DISPATCH_PROPERTYPUT, {v});
    // A refused value must carry its details as well: 87 is the system's code for an invalid
    // parameter. As this is checked here, callers need compare only the result code.
    if (c.hr == DISP_E_EXCEPTION) {
        EXPECT_EQ(c.error.wCode, 87);
        EXPECT_EQ(CString(c.error.bstrDescription), u"Invalid Parameter");
    }
    return c.hr;
}

// One step of a property table. When written is S_OK but read still shows the earlier value, the
// object took the call and ignored the value, which is a different outcome from DISP_E_EXCEPTION.
struct Case {
    const char16_t* name;
    VARIANT value;  // written first unless empty
    HRESULT written;
    double read;  // then read back
};

// The rows run in order on the same object, so each one starts from what the earlier rows left
// behind; moving a row can change what it should expect.
void RunCases(IDispatch* d, std::initializer_list<Case> cases) {
    for (const Case& t : cases) {
        SCOPED_TRACE(CString(t.name).ToUtf8());
        if (t.value.vt != VT_EMPTY) {
            EXPECT_EQ(Put(d, t.name, t.value), t.written);
        }
        EXPECT_DOUBLE_EQ(Get(d, t.name), t.read);
    }
}

class ControlAutomation : public ControlTest {};

}  // namespace

TEST_F(ControlAutomation, ButtonWritesByKind) {
    CDrawButton push(RECT{0, 0, 80, 30});
    push.SetScreen(&screen);
    push.ButtonKind = CDrawButton::push;
    // Starts below 17 on purpose for the table: the first attempt at three-state must leave
    // CommandType at 0, and it succeeds only after ButtonStyle has become 20.
    push.PushStyle = 10;
    push.MechanicStyle = CDrawButton::mechCommand;
    IDispatch* d = KindInterface(push, u"ButtonInterface");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(KindInterface(push, u"ButtonInterface"), d);  // one target per object
    ASSERT_NE(KindInterface(push, u"SymbolInterface"), nullptr);

    // Names are matched without regard to case, as "border" shows. While CommandType is 3 the
    // style is tied: 12 leaves the 20 in place, and ButtonStyleEx 30 is passed over too. Once
    // CommandType is 1, the same 30 is accepted.
    RunCases(d, {
                    {u"Border", VI2(5), DISP_E_EXCEPTION, 0},
                    {u"border", VI2(3), S_OK, 3},
                    {u"ButtonStyle", VUI1(1), DISP_E_EXCEPTION, 10},
                    {u"ButtonStyle", VUI1(33), DISP_E_EXCEPTION, 10},
                    // Three-state needs a style from 17 up: refused quietly on style 10.
                    {u"CommandType", VI2(3), S_OK, 0},
                    {u"CommandType", VI2(5), DISP_E_EXCEPTION, 0},
                    {u"ButtonStyle", VUI1(20), S_OK, 20},
                    {u"CommandType", VI2(3), S_OK, 3},
                    {u"ButtonStyle", VUI1(12), S_OK, 20},  // ignored while three-state
                    {u"ButtonStyleEx", VUI1(30), S_OK, double(CDrawButton::PushStyleToPushStyleEx(20))},  // below 41
                    {u"CommandType", VI2(1), S_OK, 1},
                    {u"ButtonStyleEx", VUI1(59), DISP_E_EXCEPTION, double(CDrawButton::PushStyleToPushStyleEx(20))},
                    {u"ButtonStyleEx", VUI1(30), S_OK, 30},
                    {u"VirtualKeyShortcut", VUI1(3), DISP_E_EXCEPTION, 0},
                    {u"VirtualKeyShortcut", VUI1(4), S_OK, 4},
                    {u"AsciiKeyShortcut", VUI1('K'), S_OK, 'K'},
                    {u"ButtonStyleEx2", VUI1(50), DISP_E_EXCEPTION, double(CDrawButton::PushStyleExToPushStyleEx2(30))},
                    {u"Round3DStyle", VUI1(1), S_OK, 2},  // only taken on style 1
                    {u"RadioBtnNumOptions", VUI1(3), S_OK, 5},  // a push button has no options
                    {u"ShowShortcut", VBool(true), S_OK, 0},
                    {u"ImpulsiveTime", testutil::VUI4(700), S_OK, 700},
                });
    // The last CommandType accepted above was 1, which stands for the on/off mechanic, so the two
    // older flags have to agree with it.
    EXPECT_TRUE(push.Mechanic);
    EXPECT_FALSE(push.Impulsive);
    // ButtonStyleEx was the last style written with success. The older and the newer number must
    // both have been recomputed from its 30, or the three fields would describe different looks.
    EXPECT_EQ(push.PushStyle, CDrawButton::PushStyleExToPushStyle(30));
    EXPECT_EQ(push.PushStyleEx2, CDrawButton::PushStyleExToPushStyleEx2(30));

    // Text properties are checked one by one, because the table compares numbers.
    EXPECT_EQ(Put(d, u"ImageBtnReleased", VBstr(u"up.png")), S_OK);
    EXPECT_EQ(push.Images[CDrawButton::imageUp], u"up.png");
    EXPECT_EQ(GetText(d, u"ImageBtnReleased"), u"up.png");

    CDrawButton check(RECT{0, 0, 80, 30});
    check.ButtonKind = CDrawButton::check;
    check.PushStyle = 10;
    IDispatch* c = KindInterface(check, u"ButtonInterface");
    // On a check box the style range isn't looked at, so the 1 that raised an error on the push
    // button passes here and changes nothing. CommandType reads -1 whatever was written.
    RunCases(c, {
                    {u"ButtonStyle", VUI1(12), S_OK, 10},  // push buttons only
                    {u"ButtonStyle", VUI1(1), S_OK, 10},  // not even range-checked
                    {u"CommandType", VI2(1), S_OK, -1},
                    {u"RadioCheckBtnSize", VUI1(2), S_OK, 2},
                    {u"RadioCheckCustomSize", VUI1(18), S_OK, 18},
                });
    // Refused without an error: the call succeeds, so the field itself has to be looked at.
    EXPECT_EQ(Put(c, u"ImageBtnPressed", VBstr(u"x.png")), S_OK);
    EXPECT_TRUE(check.Images[CDrawButton::imageDown].IsEmpty());

    CDrawButton group(RECT{0, 0, 80, 30});
    group.ButtonKind = CDrawButton::groupbox;
    IDispatch* g = KindInterface(group, u"ButtonInterface");
    // The group box ignores these writes before it checks them: the shortcut value 3, an error on
    // a push button, gives S_OK here.
    RunCases(g, {
                    {u"Clickable", VBool(false), S_OK, -1},
                    {u"VirtualKeyShortcut", VUI1(3), S_OK, 0},  // ignored before the range check
                    {u"EnableShortcut", VBool(true), S_OK, 0},
                });
    EXPECT_EQ(Put(g, u"CommandStateVariable", VBstr(u"State")), S_OK);
    EXPECT_TRUE(group.CheckVariable.IsEmpty());
}

TEST_F(ControlAutomation, ButtonCommandListsAndStateVariableWhileRunning) {
    CDBVariableObj* state = AddVariable(u"State", 5);
    Write(state, 0);
    CDrawButton push(RECT{0, 0, 80, 30});
    push.SetScreen(&screen);
    push.ButtonKind = CDrawButton::push;
    // The style and the older flag are set together, since writing the fields directly doesn't
    // bring one in line with the other as CommandType does.
    push.MechanicStyle = CDrawButton::mechOnOff;
    push.Mechanic = true;
    push.Commands.AddTail(Command(u"A"));
    push.RecalcPosition(nullptr, FALSE);
    push.StartRuntime(TRUE);
    ASSERT_TRUE(push.Running);
    IDispatch* d = KindInterface(push, u"ButtonInterface");

    // The same collection each time, with a reference for the caller.
    Call first, second;
    Invoke(first, d, u"GetCommandsInterfaceOnPressed", DISPATCH_METHOD, {});
    Invoke(second, d, u"GetCommandsInterfaceOnPressed", DISPATCH_METHOD, {});
    // The type is asserted first because pdispVal shares its storage with the other kinds of value
    // and means something only for VT_DISPATCH.
    ASSERT_EQ(first.result.vt, VT_DISPATCH);
    ASSERT_NE(first.result.pdispVal, nullptr);
    EXPECT_EQ(first.result.pdispVal, second.result.pdispVal);
    Call release;
    Invoke(release, d, u"GetCommandsInterfaceOnRelease", DISPATCH_METHOD, {});
    ASSERT_EQ(release.result.vt, VT_DISPATCH);
    EXPECT_NE(release.result.pdispVal, first.result.pdispVal);
    Call count;
    Invoke(count, release.result.pdispVal, u"GetTotNumCommands", DISPATCH_METHOD, {});
    // Command A was put into the list Commands, so a count of 1 shows that the release collection
    // stands for that list.
    EXPECT_EQ(count.Number(), 1);

    // A changed mechanic discards the built commands while running; back to
    // plain commands they are built again.
    EXPECT_EQ(Put(d, u"CommandType", VI2(2)), S_OK);
    // CommandType 2 moves the button from the on/off flag to the impulse flag; the two exclude
    // each other.
    EXPECT_TRUE(push.Impulsive);
    EXPECT_FALSE(push.Mechanic);
    EXPECT_TRUE(push.BuiltCommands[0].empty());
    EXPECT_EQ(Put(d, u"CommandType", VI2(0)), S_OK);
    // The stored command list was never emptied, so returning to type 0 can build command A from
    // it again without a restart.
    EXPECT_EQ(push.BuiltCommands[0].size(), 1u);

    // A state variable linked while running takes the button's state at once.
    push.Checked = 1;
    EXPECT_EQ(Put(d, u"CommandStateVariable", VBstr(u"State")), S_OK);
    EXPECT_EQ(push.CheckLink.Variable, state);
    // The variable was 0 and gets the button's 1 from the link itself: there was no press and no
    // Tick in between.
    EXPECT_EQ(Read(state), 1);
    // An unknown name is no error for the script. The old link must go all the same, or the button
    // would go on following State.
    EXPECT_EQ(Put(d, u"CommandStateVariable", VBstr(u"Missing")), S_OK);
    EXPECT_EQ(push.CheckLink.Variable, nullptr);
    // The button is a local and refers to the fixture's screen, so it is stopped before either of
    // them goes away.
    push.StopRuntime();
}

TEST_F(ControlAutomation, EditBoxMembers) {
    CDBVariableObj* level = AddVariable(u"Level", 5);
    CDBVariableObj* format = AddVariable(u"Fmt", 5);
    Write(level, 42);
    Write(format, 2);
    CDrawEditObj box(RECT{0, 0, 120, 30});
    box.SetScreen(&screen);
    box.FmtScale = u"x";
    box.RecalcPosition(nullptr, FALSE);
    box.StartRuntime(TRUE);
    IDispatch* d = KindInterface(box, u"EditBoxInterface");
    ASSERT_NE(d, nullptr);

    // The box is already running here. ValueToDisplay 22 is refused with an error, while 21 is
    // accepted further down.
    RunCases(d, {
                    {u"ValMin", VR8(-5), S_OK, -5},
                    {u"ValMax", VR8(500), S_OK, 500},
                    {u"SpinStep", VR8(0.25), S_OK, 0.25},
                    {u"IsEditable", VBool(false), S_OK, 0},
                    {u"ValueToDisplay", VUI1(22), DISP_E_EXCEPTION, 0},
                });
    // Writing a limit on a running box has to reach the effective limit as well as the stored one.
    EXPECT_DOUBLE_EQ(box.EffectiveMin, -5);
    EXPECT_DOUBLE_EQ(box.EffectiveMax, 500);

    // A variable named while running is linked and shown at once.
    EXPECT_EQ(Put(d, u"Variable", VBstr(u"Level")), S_OK);
    EXPECT_EQ(box.ValueLink.Variable, level);
    EXPECT_EQ(box.Text, u"42");
    EXPECT_EQ(Put(d, u"FormatData", VBstr(u"x.xx")), S_OK);
    // The expected text comes from the box's own formatting, so the check doesn't depend on how
    // decimals are written. The next line is needed with it: it shows that the new format changed
    // the text at all.
    EXPECT_EQ(box.Text, box.FormatValue(42));
    EXPECT_NE(box.Text, u"42");
    EXPECT_EQ(box.FmtScale, u"x.xx");

    // The same format variable again does nothing, not even a text update.
    box.FmtVar = u"Fmt";
    // The box wouldn't produce this text itself, so any refresh, even one with the same value,
    // would overwrite it and be noticed.
    box.Text = u"sentinel";
    EXPECT_EQ(Put(d, u"FormatVariable", VBstr(u"Fmt")), S_OK);
    EXPECT_EQ(box.Text, u"sentinel");
    EXPECT_EQ(Put(d, u"FormatVariable", VBstr(u"Nowhere")), S_OK);
    EXPECT_EQ(box.CurrentFormat, u"x.xx");  // back to the configured format
    EXPECT_EQ(box.Text, box.FormatValue(42));
    // The detour over an unknown name makes this a real change. The same name was passed over
    // before, when FmtVar had been set by hand; now it is looked up and linked.
    EXPECT_EQ(Put(d, u"FormatVariable", VBstr(u"Fmt")), S_OK);
    EXPECT_EQ(box.FormatLink.Variable, format);

    // A statistic registers the box for the fast tick once; leaving it releases.
    EXPECT_EQ(box.TimerRequests, 0);
    EXPECT_EQ(Put(d, u"ValueToDisplay", VUI1(3)), S_OK);
    EXPECT_EQ(box.TimerRequests, 1);
    EXPECT_EQ(Put(d, u"ValueToDisplay", VUI1(3)), S_OK);
    EXPECT_EQ(box.TimerRequests, 1);
    // Moving from one statistic to another keeps the single request. A second one would leave the
    // count at 1 after the box goes back to a plain value, and the fast tick would go on.
    EXPECT_EQ(Put(d, u"ValueToDisplay", VUI1(7)), S_OK);
    EXPECT_EQ(box.TimerRequests, 1);
    EXPECT_EQ(Put(d, u"ValueToDisplay", VUI1(21)), S_OK);
    EXPECT_EQ(box.TimerRequests, 0);

    Call combo;
    Invoke(combo, d, u"IsCombo", DISPATCH_METHOD, {});
    EXPECT_EQ(combo.Number(), 0);
    Call list;
    Invoke(list, d, u"GetComboListInterface", DISPATCH_METHOD, {});
    EXPECT_EQ(list.hr, S_OK);
    // Asking a plain box for a combo list is no error; a script gets nothing, either as an empty
    // value or as a null interface.
    EXPECT_TRUE(list.result.vt == VT_EMPTY || (list.result.vt == VT_DISPATCH && !list.result.pdispVal));
    box.StopRuntime();
}

TEST_F(ControlAutomation, TargetsOutliveTheirObjects) {
    for (int kind = 0; kind < 2; ++kind) {
        SCOPED_TRACE(kind);
        std::unique_ptr<CDrawObj> object;
        if (kind == 0)
            object = std::make_unique<CDrawButton>(RECT{0, 0, 10, 10});
        else
            object = std::make_unique<CDrawEditObj>(RECT{0, 0, 10, 10});
        IDispatch* d = KindInterface(*object, kind == 0 ? u"ButtonInterface" : u"EditBoxInterface");
        ASSERT_NE(d, nullptr);
        // KindInterface hands out a borrowed pointer, so without this reference the target could
        // be gone together with its object and the call below would use freed memory.
        d->AddRef();  // a script keeps it
        if (kind == 0) {
            Call held;
            // Asks for a command collection first, so that the button is destroyed after it has
            // handed one out.
            Invoke(held, d, u"GetCommandsInterfaceWhileDown", DISPATCH_METHOD, {});
            EXPECT_EQ(held.result.vt, VT_DISPATCH);
        }
        // From here on the target has no object behind it. It must notice this and answer
        // E_UNEXPECTED to a property read instead of reaching for the destroyed control.
        object.reset();
        Call c;
        Invoke(c, d, kind == 0 ? u"Clickable" : u"IsEditable", DISPATCH_PROPERTYGET, {});
        EXPECT_EQ(c.hr, E_UNEXPECTED);
        d->Release();  // the last reference deletes it
    }
}
