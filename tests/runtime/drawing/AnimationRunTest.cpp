// The animation kinds stepped through variable changes of a running
// database: geometry, visibility, threshold colours, filling, linked text,
// bitmap lists, their clocks and their OnChange codes.
#include "platform/platform.h"

#include "platform/com/ComPtr.h"
#include "runtime/drawing/DrawKinds.h"
#include "runtime/drawing/core/DynamicDrawObj.h"
#include "runtime/drawing/shapes/DrawRect.h"
#include "runtime/foundation/GlobalData.h"
#include "tests/common/TestDatabase.h"
#include "tests/runtime/drawing/FakeScreen.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

const char16_t* const kVariables = u"<Variable><Name Type=\"8\" AreaType=\"1\">V</Name></Variable>"
                                   u"<Variable><Name Type=\"8\" AreaType=\"1\">W</Name></Variable>"
                                   u"<Variable><Name Type=\"8\" AreaType=\"1\">Lo</Name></Variable>"
                                   u"<Variable><Name Type=\"8\" AreaType=\"1\">Hi</Name></Variable>"
                                   u"<Variable><Name Type=\"5\" AreaType=\"1\">I</Name></Variable>"
                                   u"<Variable><Name Type=\"9\" AreaType=\"1\">S</Name></Variable>";

// Connects the rectangle to the test database: names in the animation settings are looked up
// there, so a change made with Set reaches the variable the rectangle is linked to.
class RunScreen : public FakeScreen {
public:
    explicit RunScreen(testutil::CTestDatabase& db) : m_db(db) {}
    CDBVariableObj* GetVariableReference(const CString& name, BYTE& bit) override {
        bit = 255;
        return m_db[name.GetString()];
    }
    void RegisterTimedObject(CDrawObj*, bool) override { ++timerRegistrations; }
    int timerRegistrations = 0;

private:
    // Held by reference, so the database has to outlive the screen; the tests declare it first.
    testutil::CTestDatabase& m_db;
};

// A value for a variable: text is used when it is not null, otherwise number. An empty text is
// therefore still a text.
struct Value {
    double number = 0;
    const char16_t* text = nullptr;
};

struct Step {
    const char16_t* variable;  // nullptr: a timer tick
    Value value;
    // Scenarios without blinking or cycling pass 0, as their results do not depend on the clock.
    DWORD clock;  // the animation clock at this step
    // Runs after the step with the rectangle and the OnChange codes reported during that step
    // alone.
    std::function<void(CDrawRect&, const std::vector<int>&)> expect;
};

struct Scenario {
    const char* name;
    RECT position;
    std::function<void(CDynamicDrawObj&)> setup;
    std::vector<Step> steps;
};

// Replaces the two process-wide hooks of the animation: time comes from the clock member, so no
// test has to wait, and the OnChange codes are collected in changes.
class AnimationRun : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterDrawObjectKinds();
        CDynamicDrawObj::TickSource() = [this] { return clock; };
        CDynamicDrawObj::OnChangeSink() = [this](CDrawObj*, int code) { changes.push_back(code); };
    }
    void TearDown() override {
        // The hooks capture this fixture object, which gtest destroys after the test; left in
        // place, they would point to a dead object.
        CDynamicDrawObj::TickSource() = nullptr;
        CDynamicDrawObj::OnChangeSink() = nullptr;
    }

    // Writes the value to the database and nothing more. The caller must then tell the rectangle
    // through OnVariableValueChanged, or nothing on it is updated.
    void Set(testutil::CTestDatabase& db, const char16_t* name, const Value& value) {
        CComVariant v = value.text ? CComVariant(value.text) : CComVariant(value.number);
        ASSERT_TRUE(db[name]->SetValue(&v, nullptr, FALSE)) << CString(name).ToUtf8();
    }

    // Plays one scenario: variables reset, rectangle attached to the screen, settings made,
    // runtime started, then the steps one after another. Attaching and setup come before
    // StartRuntime because the variable names are resolved when it runs.
    void Run(testutil::CTestDatabase& db, const Scenario& s) {
        SCOPED_TRACE(s.name);
        // The database is shared by the scenarios, so the values left by the previous one are
        // cleared first; S gets an empty text instead of a number.
        for (const char16_t* name : {u"V", u"W", u"Lo", u"Hi", u"I"}) Set(db, name, Value{0, nullptr});
        Set(db, u"S", Value{0, u""});
        RunScreen screen(db);
        CDrawRect rect(s.position);
        rect.SetScreen(&screen);
        // A known starting text, which the edge colour scenario expects back after it was hidden.
        rect.Text = u"Tank";
        rect.Dynamics = new CDynamicDrawObj(&rect);
        s.setup(*rect.Dynamics);
        clock = 10000;
        changes.clear();
        rect.StartRuntime(TRUE);
        int n = 0;
        for (const Step& step : s.steps) {
            SCOPED_TRACE("step " + std::to_string(++n));
            clock = step.clock;
            // Also drops the codes from StartRuntime, which already applies the starting values; a
            // step would otherwise be checked against changes it did not cause.
            changes.clear();
            if (step.variable) {
                Set(db, step.variable, step.value);
                // Called for the variable just written, even if its value is the same as before.
                // That is how a step can check that an unchanged value reports no codes.
                rect.OnVariableValueChanged(db[step.variable]);
            } else {
                // The pointer value -1 is a marker for a timer tick and does not point to a
                // variable.
                rect.OnVariableValueChanged(reinterpret_cast<CDBVariableObj*>(-1));
            }
            step.expect(rect, changes);
        }
        rect.StopRuntime();
        rect.SetScreen(nullptr);
    }

    DWORD clock = 10000;
    std::vector<int> changes;
};

// The check factories capture their expected values by copy, because the lambdas run long after
// the factory call has returned.
auto Left(LONG left) {
    return [left](CDrawRect& r, const std::vector<int>&) { EXPECT_EQ(r.GetLogicalRect().left, left); };
}
auto At(RECT expected) {
    return [expected](CDrawRect& r, const std::vector<int>&) {
        const RECT& got = r.GetLogicalRect();
        EXPECT_EQ(got.left, expected.left);
        EXPECT_EQ(got.top, expected.top);
        EXPECT_EQ(got.right, expected.right);
        EXPECT_EQ(got.bottom, expected.bottom);
    };
}
auto Shown(bool shown) {
    return [shown](CDrawRect& r, const std::vector<int>&) { EXPECT_EQ(r.IsVisible() != 0, shown); };
}
auto Back(DWORD colour) {
    return [colour](CDrawRect& r, const std::vector<int>&) { EXPECT_EQ(r.Brush.lbColor, colour); };
}
auto Level(int percent) {
    return [percent](CDrawRect& r, const std::vector<int>&) { EXPECT_EQ(r.ExtFillValue, percent); };
}
auto Shows(const char16_t* text) {
    return [text](CDrawRect& r, const std::vector<int>&) { EXPECT_EQ(r.Text, CString(text)); };
}
auto Picture(const char16_t* name) {
    return [name](CDrawRect& r, const std::vector<int>&) { EXPECT_EQ(r.ImageID, CString(name)); };
}
// Compares the whole list, so the order of the codes counts, a repeated code is a failure, and an
// empty list means that nothing was reported.
auto Changes(std::vector<int> codes) {
    return [codes](CDrawRect&, const std::vector<int>& got) { EXPECT_EQ(got, codes); };
}
// A template because each lambda has a type of its own. Both checks run, even when the first
// reports a failure.
template <class A, class B>
auto Both(A a, B b) {
    return [a, b](CDrawRect& r, const std::vector<int>& c) {
        a(r, c);
        b(r, c);
    };
}

// Unlike a list made from settings alone, this leaves the item without a variable name, so its
// threshold is the fixed Value. The default blink colour is the item's own default.
CDynColorObj Colour(double value, DWORD colour, BYTE type = 0, DWORD blink = 0x00FFFFFF, const char16_t* text = u"") {
    CDynColorObj item(false);
    item.Value = value;
    item.Color = colour;
    item.Type = type;
    item.BlinkColor = blink;
    item.Text = text;
    return item;
}

}  // namespace

// A table of scenarios run through one database. Numbers not set in a setup are the defaults, so
// many rows also pin those down; changing a default breaks them.
TEST_F(AnimationRun, KindsFollowTheirVariables) {
    const RECT box{10, 10, 60, 40};
    const Scenario scenarios[] = {
        {"move X",
         box,
         [](CDynamicDrawObj& d) {
             // By default 0 to 100 maps to an offset of 0 to 100 from the start position. So 50
             // gives 10 + 50 = 60, while -20 is held at the lower end and leaves the object at 10.
             d.MX.enabled = true;
             d.MX.Var = u"V";
         },
         {{u"V", {50}, 0, Both(Left(60), Changes({0}))},
          {u"V", {150}, 0, Left(10 + 101)},  // the overshoot above
          {u"V", {-20}, 0, Left(10)},
          {u"V", {49.5}, 0, Left(10 + 49)}}},  // truncated, not rounded
        {"move X inverse",
         box,
         [](CDynamicDrawObj& d) {
             // Inverse counts from the other end: 30 gives an offset of 100 - 30 = 70, so the left
             // edge is at 10 + 70 = 80.
             d.MX.enabled = d.MX.inverse = true;
             d.MX.Var = u"V";
         },
         {{u"V", {30}, 0, Left(80)}}},
        {"line start X",
         box,
         [](CDynamicDrawObj& d) {
             // Moves the left edge alone; the other three sides stay. 49.5 gives 59.5 and is
             // rounded to 60, where MX would give 59. Beyond the range, 150 is expected at 11, not
             // at 10 + 101.
             d.SX.enabled = true;
             d.SX.Var = u"V";
         },
         {{u"V", {150}, 0, At({11, 10, 60, 40})},
          {u"V", {50}, 0, Both(Left(60), Changes({3}))},
          {u"V", {49.5}, 0, Left(60)}}},  // rounded
        {"two geometry kinds move once",
         box,
         [](CDynamicDrawObj& d) {
             // W changes and V stays at 0, yet both codes are reported once, in the order of the
             // kinds. The offset of 5 moves top and bottom together, so the height is kept.
             d.MX.enabled = d.MY.enabled = true;
             d.MX.Var = u"V";
             d.MY.Var = u"W";
         },
         {{u"W", {5}, 0, Both(At({10, 15, 60, 45}), Changes({0, 1}))}}},
        {"scale around the centre",
         {0, 0, 100, 100},
         [](CDynamicDrawObj& d) {
             // 100 out of 200 is 50 %, so the 100 wide box shrinks to 50 around its centre: 25 to
             // 75 both ways. 300 is held at 100 %.
             d.Scale.enabled = true;
             d.Scale.Var = u"V";
             d.Scale.High = 200;
         },
         {{u"V", {100}, 0, Both(At({25, 25, 75, 75}), Changes({7}))}, {u"V", {300}, 0, At({0, 0, 100, 100})}}},
        {"scale keeping the left edge",
         {0, 0, 100, 100},
         [](CDynamicDrawObj& d) {
             // Type 2 scales the width alone with the left edge fixed: at 40 % the right edge is
             // at 40 and the height is unchanged.
             d.Scale.enabled = true;
             d.Scale.Var = u"V";
             d.Scale.Type = 2;
         },
         {{u"V", {40}, 0, At({0, 0, 40, 100})}}},
        {"reveal from the left",
         {0, 0, 100, 100},
         [](CDynamicDrawObj& d) {
             // Type 17 sets a clip rectangle instead of changing the size, and at 100 % the
             // clipping must be switched off again.
             d.Scale.enabled = true;
             d.Scale.Var = u"V";
             d.Scale.Type = 17;
         },
         {{u"V",
           {50},
           0,
           [](CDrawRect& r, const std::vector<int>&) {
               EXPECT_TRUE(r.ClipActive);
               EXPECT_EQ(r.ClipRect.right, 50);
               EXPECT_EQ(r.GetLogicalRect().right, 100);  // the object itself keeps its size
           }},
          {u"V", {100}, 0, [](CDrawRect& r, const std::vector<int>&) { EXPECT_FALSE(r.ClipActive); }}}},
        {"composed movement",
         box,
         [](CDynamicDrawObj& d) {
             // The points are offsets from the start position. Both legs are 100 long, so 75 % is
             // halfway down the second: offset (100, 50), which puts the box at 110, 60. Values
             // above the range stay at the last point.
             d.CM.enabled = true;
             d.CM.Var = u"V";
             d.CM.points = {{0, 0}, {100, 0}, {100, 100}};
         },
         {{u"V", {75}, 0, Both(At({110, 60, 160, 90}), Changes({17}))}, {u"V", {120}, 0, At({110, 110, 160, 140})}}},
        {"visible within a tolerance",
         box,
         [](CDynamicDrawObj& d) {
             // With Con at its default the object shows when V equals Value within Tol, both ends
             // included: 4 and 6 are in, 6.5 is out.
             d.Visible.enabled = true;
             d.Visible.Var = u"V";
             d.Visible.Value = 5;
             d.Visible.Tol = 1;
         },
         {{u"V", {4}, 0, Both(Shown(true), Changes({10}))},
          {u"V", {6}, 0, Shown(true)},
          {u"V", {6.5}, 0, Shown(false)},
          {u"V", {5}, 0, Shown(true)}}},
        {"visible blinking fast",
         box,
         [](CDynamicDrawObj& d) {
             // After the first tick the state is expected to flip at 10500 and 11000, about half a
             // second apart; the tick at 10200 comes too soon and changes nothing. Leaving the
             // band must also stop the blinking, not just hide the object.
             d.Visible.enabled = true;
             d.Visible.Var = u"V";
             d.Visible.Value = 5;
             d.Visible.Tol = 1;
             d.Visible.Blink = 3;
         },
         {{u"V", {5}, 10000, Shown(false)},  // blinking starts; the first toggle is due at once
          {nullptr, {}, 10001, Shown(true)},
          {nullptr, {}, 10200, Shown(true)},
          {nullptr, {}, 10500, Shown(false)},
          {nullptr, {}, 11000, Shown(true)},
          {u"V", {9}, 11100, Shown(false)},  // out of the band: hidden, no more blinking
          {nullptr, {}, 11500, Shown(false)}}},
        {"a hidden object stays hidden while it moves",
         box,
         [](CDynamicDrawObj& d) {
             // Movement is still worked out while the object is hidden, so it appears in the right
             // place once W shows it, and a move must not make it visible by itself.
             d.Visible.enabled = d.MX.enabled = true;
             d.Visible.Var = u"W";
             d.Visible.Con = 1;  // shown above 1
             d.MX.Var = u"V";
         },
         {{u"V", {30}, 0, Both(Left(40), Shown(false))},
          {u"W", {2}, 0, Shown(true)},
          {u"W", {0}, 0, Shown(false)},
          {u"V", {10}, 0, Both(Left(20), Shown(false))}}},
        {"back colour from the default list",
         box,
         [](CDynamicDrawObj& d) {
             // With no items of its own the kind falls back on a built-in list. 5 and 7 fall into
             // the same band there, so the second change must not report code 12.
             d.BG.enabled = true;
             d.BG.Var = u"V";
         },
         {{u"V", {5}, 0, Both(Back(0x00FF0000), Changes({12}))},
          {u"V", {7}, 0, Changes({})},  // the same band: nothing to do
          {u"V", {150}, 0, Back(0x0000FFFF)}}},
        {"back colour interpolated",
         box,
         [](CDynamicDrawObj& d) {
             // With FG the colour is mixed between neighbouring items: blue is 255 * 4/9 = 113
             // (0x71) and green 255 * 5/9 = 141 (0x8D), both truncated. Within a band each new
             // value thus gives a new colour, and 7 reports a change.
             d.BG.enabled = d.BG.FG = true;
             d.BG.Var = u"V";
         },
         {{u"V", {5}, 0, Back(0x00718D00)},  // 4/9 of the way from green to blue
          {u"V", {7}, 0, Changes({12})}}},
        {"back colour blinking medium",
         box,
         [](CDynamicDrawObj& d) {
             d.BG.enabled = true;
             d.BG.Var = u"V";
             // An item's Value is the upper end of its band: 0 takes the first item and 5 the
             // second. That one alternates between its Color and BlinkColor, with the clock steps
             // showing a change at 21000 but none at 20500.
             d.BG.list = {Colour(1, 0x000000FF), Colour(10, 0x0000FF00, 3, 0x00FF0000)};
         },
         {{u"V", {5}, 20000, Back(0x0000FF00)},
          {nullptr, {}, 20001, Back(0x00FF0000)},
          {nullptr, {}, 20500, Back(0x00FF0000)},
          {nullptr, {}, 21000, Back(0x0000FF00)},
          {u"V", {0}, 21100, Back(0x000000FF)},  // a steady item ends the blinking
          {nullptr, {}, 22000, Back(0x000000FF)}}},
        {"edge colour hides the text",
         box,
         [](CDynamicDrawObj& d) {
             d.EG.enabled = true;
             d.EG.Var = u"V";
             // Type 1 on the first item hides both edge and text. The next item has no text, so
             // the saved one returns, and the third replaces it with its own.
             d.EG.list = {Colour(1, 0x000000FF, 1), Colour(10, 0x0000FF00, 0), Colour(20, 0x00FF0000, 0, 0, u"Hot")};
         },
         {{u"V",
           {0},
           0,
           [](CDrawRect& r, const std::vector<int>&) {
               EXPECT_TRUE(r.Text.IsEmpty());
               EXPECT_EQ(r.Pen.lopnStyle, static_cast<UINT>(PS_NULL));
           }},
          {u"V",
           {5},
           0,
           [](CDrawRect& r, const std::vector<int>&) {
               EXPECT_EQ(r.Text, CString(u"Tank"));  // the saved text comes back
               EXPECT_EQ(r.Pen.lopnStyle, static_cast<UINT>(PS_SOLID));
               EXPECT_EQ(r.Pen.lopnColor, 0x0000FF00u);
           }},
          {u"V", {15}, 0, Shows(u"Hot")}}},
        {"filling level",
         box,
         [](CDynamicDrawObj& d) {
             // 50 out of 200 fills 25 %, and 250 is held at 100 %. The level variable alone drives
             // the kind; its Var stays empty.
             d.FC.enabled = true;
             d.FC.VarL = u"V";
             d.FC.High = 200;
         },
         {{u"V", {50}, 0, Both(Level(25), [](CDrawRect& r, const std::vector<int>&) { EXPECT_EQ(r.ExtFill, 3); })},
          {u"V", {250}, 0, Level(100)}}},
        {"filling range from variables",
         box,
         [](CDynamicDrawObj& d) {
             // The limits are read from Lo and Hi while running. Once both are 10, a value of
             // 10.05 is expected at 50 %, which is what a range 0.1 wide gives: 0.05 / 0.1.
             d.FC.enabled = true;
             d.FC.VarL = u"V";
             d.FC.VarLL = u"Lo";
             d.FC.VarLH = u"Hi";
         },
         {{u"Lo", {10}, 0, Level(0)}, {u"Hi", {10}, 0, Level(0)}, {u"V", {10.05}, 0, Level(50)}}},
        {"linked text with a picture",
         box,
         [](CDynamicDrawObj& d) {
             d.LT.enabled = true;
             d.LT.Var = u"I";
             d.LT.Format = u"xxx.xx";
         },
         {{u"I", {12345}, 0, Both(Shows(u"123.45"), Changes({2}))}}},
        {"linked text of a double",
         box,
         [](CDynamicDrawObj& d) {
             d.LT.enabled = true;
             d.LT.Var = u"V";
             d.LT.Format = u"xxx.xx";
         },
         {{u"V", {12.5}, 0, Shows(u"12.50")}}},
        {"linked text grouped",
         box,
         [](CDynamicDrawObj& d) {
             d.LT.enabled = true;
             d.LT.Var = u"V";
             d.LT.Format = u"x,xxx";
         },
         {{u"V", {1234567}, 0, Shows(u"1,234,567")}}},
        {"linked text format from a variable",
         box,
         [](CDynamicDrawObj& d) {
             // W gives the number of decimals, so changing it alone must redraw the text: V is
             // still 0 and shows as 0.000.
             d.LT.enabled = true;
             d.LT.Var = u"V";
             d.LT.fmtvar = u"W";
         },
         {{u"W", {3}, 0, Shows(u"0.000")}, {u"V", {1.5}, 0, Shows(u"1.500")}}},
        {"linked text printf and text formats",
         box,
         [](CDynamicDrawObj& d) {
             // A format with a percent sign follows printf: width 6 and one decimal pad 3.1 with
             // three spaces on the left.
             d.LT.enabled = true;
             d.LT.Var = u"V";
             d.LT.Format = u"%6.1f bar";
         },
         {{u"V", {3.14159}, 0, Shows(u"   3.1 bar")}}},
        {"linked text of a string",
         box,
         [](CDynamicDrawObj& d) {
             d.LT.enabled = true;
             d.LT.Var = u"S";
             d.LT.Format = u"State: %s";
         },
         {{u"S", {0, u"open"}, 0, Shows(u"State: open")}}},
        {"a project format cannot reach printf",
         box,
         [](CDynamicDrawObj& d) {
             // There is one value to show, and it goes into the %s. The %n before it and the
             // conversions after it come out as plain text, since printf itself would expect an
             // argument for each.
             d.LT.enabled = true;
             d.LT.Var = u"V";
             d.LT.Format = u"%n%s%s%d%*d";
         },
         {{u"V", {7}, 0, Shows(u"%n7%s%d%*d")}}},
        {"bitmap list cycling",
         box,
         [](CDynamicDrawObj& d) {
             d.BList.enabled = true;
             d.BList.Var = u"V";
             CDynBitmapObj low, high;
             // V starts at 0, so the first step already runs on this list. Its pictures change at
             // 10100 and 10200, while the tick at 10050 comes too soon.
             low.Value = 10;
             low.BmpList = {u"a.png", u"b.png", u"c.png"};
             high.Value = 100;
             high.Cyclic = false;
             high.BmpList = {u"x.png", u"y.png"};
             d.BList.list = {low, high};
         },
         {{nullptr, {}, 10000, Picture(u"b.png")},  // shown from the start; the next frame is due at once
          {nullptr, {}, 10050, Picture(u"b.png")},
          {nullptr, {}, 10100, Picture(u"c.png")},
          {nullptr, {}, 10200, Picture(u"a.png")},  // cyclic: from the first again
          // The new item's clock starts due: its second picture follows in the same update.
          {u"V", {50}, 10250, Both(Picture(u"y.png"), Changes({14}))},
          {nullptr, {}, 10300, Picture(u"y.png")},
          {nullptr, {}, 10400, Picture(u"y.png")},  // not cyclic: stays on the last
          {nullptr, {}, 10500, Picture(u"y.png")}}},
        {"bitmap name from a text",
         box,
         [](CDynamicDrawObj& d) {
             // Without a list the text of the variable is itself the picture name. Setting the
             // same name again must not report a change.
             d.BList.enabled = true;
             d.BList.Var = u"S";
         },
         {{u"S", {0, u"pump.png"}, 0, Both(Picture(u"pump.png"), Changes({14}))},
          {u"S", {0, u"pump.png"}, 0, Changes({})}}},
    };
    testutil::CTestDatabase db(kVariables);
    for (const Scenario& s : scenarios) {
        Run(db, s);
        // An ASSERT inside Run or Set returns from that function alone, so the loop has to ask for
        // it; ordinary EXPECT failures let the remaining scenarios run.
        if (HasFatalFailure()) return;
    }
}

TEST_F(AnimationRun, EmptyRangeMovesNothingAndLogsOnce) {
    testutil::CTestDatabase db(kVariables);
    RunScreen screen(db);
    CDrawRect rect(RECT{0, 0, 100, 100});
    rect.SetScreen(&screen);
    rect.Dynamics = new CDynamicDrawObj(&rect);
    rect.Dynamics->Scale.enabled = rect.Dynamics->CM.enabled = true;
    rect.Dynamics->Scale.Var = rect.Dynamics->CM.Var = u"V";
    // Equal ends would mean dividing by High - Low = 0. The values tried below lie on, under and
    // over that single point, and the rectangle has to stay where it is for each.
    rect.Dynamics->Scale.Low = rect.Dynamics->Scale.High = 50;
    rect.Dynamics->CM.Low = rect.Dynamics->CM.High = 50;
    rect.Dynamics->CM.points = {{0, 0}, {10, 10}};
    rect.StartRuntime(TRUE);
    for (double v : {50.0, 20.0, 80.0}) {
        Set(db, u"V", Value{v});
        rect.OnVariableValueChanged(db[u"V"]);
        EXPECT_EQ(rect.GetLogicalRect().right, 100) << v;
        EXPECT_EQ(rect.GetLogicalRect().left, 0) << v;
    }
    // Three changes for two kinds would give six lines if each update logged; the message must
    // come once for a kind.
    EXPECT_EQ(testutil::CTestDatabase::SystemLines(u"has an empty value range"), 2);  // one per kind
    rect.StopRuntime();
    rect.SetScreen(nullptr);
}

TEST_F(AnimationRun, StopReleasesTimersAndUnknownNamesAreReported) {
    testutil::CTestDatabase db(kVariables);
    RunScreen screen(db);
    CDrawRect rect(RECT{0, 0, 10, 10});
    rect.SetScreen(&screen);
    rect.Dynamics = new CDynamicDrawObj(&rect);
    // Used again after StopRuntime, so stopping must leave the animation object in place.
    auto& d = *rect.Dynamics;
    d.MX.enabled = d.BG.enabled = true;
    // A name missing from the database switches off just this kind: one line in the system log
    // names the variable and the action, and BG goes on working.
    d.MX.Var = u"NoSuchVariable";
    d.BG.Var = u"V";
    d.BG.list = {Colour(10, 0x0000FF00, 4, 0x00FF0000)};
    rect.StartRuntime(TRUE);
    EXPECT_EQ(
        testutil::CTestDatabase::SystemLines(u"Cannot find the variable 'NoSuchVariable', action 'Move Horizontal X'"),
        1);
    EXPECT_EQ(rect.Brush.lbColor, 0x0000FF00u);  // the other kind still runs
    // The blinking item is what needs the timer. The request must be given back by StopRuntime,
    // which brings the count to 0.
    EXPECT_EQ(rect.TimerRequests, 1);
    rect.StopRuntime();
    EXPECT_EQ(rect.TimerRequests, 0);
    EXPECT_FALSE(d.IsRunning());
    rect.SetScreen(nullptr);
}
