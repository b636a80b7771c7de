// The gauge's and the list box's own automation objects by name: the range
// checks and what each write does to its object, the gauge drawn by the XAML
// runtime, variables named while the screen runs, the rows a script adds,
// removes and refills, and targets held longer than their objects.
#include "platform/platform.h"

#include "runtime/drawing/controls/DrawDisplay.h"
#include "runtime/drawing/controls/DrawGauge.h"
#include "runtime/drawing/controls/DrawListBox.h"
#include "runtime/drawing/controls/GaugeCmdTargets.h"
#include "tests/common/ScopedDataRoot.h"
#include "tests/runtime/drawing/ControlTestSupport.h"
#include "tests/runtime/drawing/automation/MemberCases.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace controltest;
using namespace membercases;
using testutil::VBool;
using testutil::VBstr;
using testutil::VI2;
using testutil::VI4;
using testutil::VR8;

namespace {

// A gauge as the XAML runtime draws it.
class CXamlGauge : public CDrawGaugeObj {
public:
    using CDrawGaugeObj::CDrawGaugeObj;
    // This override is the only difference from a plain gauge. The constructors are inherited, so
    // the test builds it the same way and needs no XAML runtime.
    BOOL IsXAMLObject() override { return TRUE; }
};

class GaugeListBoxAutomation : public ControlTest {};

}  // namespace

// The rows of the table run in order on one gauge, so a row can depend on the ones before it. A
// refused write has to read back the value that was there before: GeneralGap refuses 0 and still
// reads 5, then takes 25 and reads 25.
TEST_F(GaugeListBoxAutomation, GaugeMembersCheckTheirRangesAndChangeTheGauge) {
    CDrawGaugeObj gauge(RECT{0, 0, 200, 200});
    gauge.SetScreen(&screen);
    gauge.RecalcPosition(nullptr, FALSE);
    // The test takes no reference of its own on this pointer, so it is used only while the gauge
    // exists.
    IDispatch* d = NamedItem(gauge, u"GaugeInterface");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(NamedItem(gauge, u"GaugeInterface"), d);  // one object per gauge
    ASSERT_NE(NamedItem(gauge, u"SymbolInterface"), nullptr);
    // The generic interface hands out the same object.
    testutil::Call own;
    // Comparing the pointers, not just the type, shows that both routes end at one object, so a
    // setting made through one is seen through the other.
    testutil::Invoke(own, gauge.GetIDispatch(FALSE), u"GetGaugeObject", DISPATCH_METHOD, {});
    ASSERT_EQ(own.result.vt, VT_DISPATCH);
    EXPECT_EQ(own.result.pdispVal, d);

    // The last column is the zone index. Zone 5 and zone -1 expect kRefused, which means the read
    // has to fail as well as the write, while 101 percent on zone 0 fails only the write and reads
    // 0 afterwards. True reads back as -1, the VARIANT_BOOL value. The long face name is cut to 31
    // characters, which with the terminator fills the 32 of a LOGFONT. The closing row has an
    // empty value, so it only reads.
    Members(d, {
                   {u"GaugeType", VI2(5), DISP_E_EXCEPTION, CDrawGaugeObj::dial},
                   {u"GaugeType", VI2(0), S_OK, 0},
                   {u"GeneralGap", VI2(0), DISP_E_EXCEPTION, 5},
                   {u"GeneralGap", VI2(25), S_OK, 25},
                   {u"SliderBorder", VI2(8), DISP_E_EXCEPTION, 7},
                   {u"KnobBorder", VI2(0), S_OK, 0},
                   {u"ScaleMajorDiv", VI2(1), DISP_E_EXCEPTION, 5},
                   {u"ScaleMajorDiv", VI2(2), S_OK, 2},
                   {u"ScaleMajorDiv", VI2(25), S_OK, 25},
                   {u"ScaleMinorDiv", VI2(0), S_OK, 0},
                   {u"LabelEvery", VI2(0), S_OK, 0},
                   {u"LabelEvery", VI2(26), DISP_E_EXCEPTION, 0},
                   {u"StartAngle", VI2(361), DISP_E_EXCEPTION, 225},
                   {u"StartAngle", VI2(-1), DISP_E_EXCEPTION, 225},
                   {u"StartAngle", VI2(180), S_OK, 180},
                   {u"NeedleLength", VI2(3), DISP_E_EXCEPTION, 2},
                   {u"NeedleWidth", VI2(0), S_OK, 0},
                   {u"CenterPos", VI2(9), DISP_E_EXCEPTION, 4},
                   // The range may be turned round; neither end is refused.
                   {u"MinValue", VR8(150), S_OK, 150},
                   {u"MaxValue", VR8(-10), S_OK, -10},
                   {u"BarVisible", VBool(true), S_OK, -1},
                   {u"NeedleShadow", VBool(false), S_OK, 0},
                   {u"InvertScale", VBool(true), S_OK, -1},
                   {u"KnobColor", VI4(0x123456), S_OK, 0x123456},
                   {u"ScaleColor", VI4(0x00FF00), S_OK, 0x00FF00},
                   {u"Title", VBstr(u"Pressure"), S_OK, 0, u"Pressure"},
                   {u"ScaleUnit", VBstr(u"bar"), S_OK, 0, u"bar"},
                   {u"ScaleFormat", VBstr(u"x.x"), S_OK, 0, u"x.x"},
                   {u"FontHeightScale", VI2(12), S_OK, 12},
                   {u"FontNameScale", VBstr(u"A face name longer than thirty-one characters"), S_OK, 0,
                    u"A face name longer than thirty-"},
                   // Zones 0 to 4; start and end in percent.
                   {u"StartWarningZone", VI2(10), DISP_E_EXCEPTION, kRefused, nullptr, 5},
                   {u"ColorWarningZone", VI4(1), DISP_E_EXCEPTION, kRefused, nullptr, -1},
                   {u"StartWarningZone", VI2(101), DISP_E_EXCEPTION, 0, nullptr, 0},
                   {u"StartWarningZone", VI2(20), S_OK, 20, nullptr, 0},
                   {u"EndWarningZone", VI2(100), S_OK, 100, nullptr, 4},
                   {u"EnableWarningZone", VBool(true), S_OK, -1, nullptr, 4},
                   {u"ColorWarningZone", VI4(0x0000FF), S_OK, 0x0000FF, nullptr, 2},
                   {u"GaugeWarningZoneStartVariable", {}, S_OK, 0, u"", 3},
               });
    // Type 5 was refused and type 0 then accepted, so this ties the script's number 0 to the
    // vertical style.
    EXPECT_EQ(gauge.GaugeStyle, CDrawGaugeObj::vertical);
    EXPECT_EQ(gauge.Gap, 25);
    // MaxValue was set to -10 after the minimum became 150. Both fields still hold 150, so the two
    // ends are not swapped into ascending order.
    EXPECT_DOUBLE_EQ(gauge.EffectiveMin, 150);
    EXPECT_DOUBLE_EQ(gauge.MinValue, 150);
    // A plain gauge stores the colour exactly as written. The XAML gauge in the next test adds an
    // opaque alpha byte.
    EXPECT_EQ(gauge.Colors[CDrawGaugeObj::colKnob], 0x123456u);
    EXPECT_EQ(gauge.Zones[0].Start, 20);
    // The object stores 1 where the script reads True as -1, so the two forms must not be compared
    // directly.
    EXPECT_EQ(gauge.Zones[4].Shown, 1);
    EXPECT_EQ(gauge.Text, u"Pressure");
    EXPECT_EQ(gauge.CurrentFormat, u"x.x");
    // The script wrote a positive 12. In a LOGFONT a negative height asks for the character height
    // rather than the cell height.
    EXPECT_LT(gauge.ScaleFont.lfHeight, 0);
}

// Ignored members still answer S_OK, so a script written for a plain gauge runs on without an
// error. Only the value read back shows that nothing changed.
TEST_F(GaugeListBoxAutomation, AXamlGaugeIgnoresWhatItHasNoLookFor) {
    CXamlGauge gauge(RECT{0, 0, 200, 200});
    gauge.SetScreen(&screen);
    IDispatch* d = NamedItem(gauge, u"GaugeInterface");
    // NeedleLength 7 would be out of range on a plain gauge, which already refuses 3. KnobColor
    // 255 is 0x000000FF, red in the low byte; with alpha 0xFF it becomes 0xFF0000FF, which a
    // script reads as the signed number -16776961.
    Members(d, {
                   {u"GeneralGap", VI2(99), S_OK, 5},  // ignored before the range check
                   {u"NeedleLength", VI2(7), S_OK, 2},
                   {u"Title", VBstr(u"x"), S_OK, 0, u""},
                   {u"GaugeType", VI2(9), DISP_E_EXCEPTION, CDrawGaugeObj::dial},  // checked on every gauge
                   {u"KnobColor", VI4(255), S_OK, double(static_cast<LONG>(0xFF0000FFu))},
               });
    // Pure red reaches the XAML gauge opaque.
    EXPECT_EQ(gauge.Colors[CDrawGaugeObj::colKnob], 0xFF0000FFu);
}

TEST_F(GaugeListBoxAutomation, GaugeVariablesAreNamedWhileTheScreenRuns) {
    CDBVariableObj* level = AddVariable(u"Level", 5);
    CDBVariableObj* top = AddVariable(u"Top", 5);
    CDBVariableObj* format = AddVariable(u"Fmt", 5);
    // The values are written before any link exists, so the checks below can tell whether naming a
    // variable also fetches its current value.
    Write(level, 40);
    Write(top, 80);
    Write(format, 2);
    CDrawGaugeObj gauge(RECT{0, 0, 200, 200});
    gauge.SetScreen(&screen);
    gauge.RecalcPosition(nullptr, FALSE);
    IDispatch* d = NamedItem(gauge, u"GaugeInterface");

    // Not running: the name stays as it was.
    Members(d, {{u"GaugeVariable", VBstr(u"Level"), S_OK, 0, u""}});
    // From here on a written name is kept and looked up among the variables. The same write of
    // "Level" just above returned S_OK but left the name empty.
    gauge.StartRuntime(TRUE);
    ASSERT_TRUE(gauge.Running);
    // "Nowhere" matches no variable, yet the write succeeds and the name reads back. A script gets
    // no error for a misspelt name.
    Members(d, {
                   {u"GaugeVariable", VBstr(u"Level"), S_OK, 0, u"Level"},
                   {u"GaugeWarningZoneEndVariable", VBstr(u"Top"), S_OK, 0, u"Top", 1},
                   {u"FormatVariable", VBstr(u"Nowhere"), S_OK, 0, u"Nowhere"},
               });
    EXPECT_EQ(gauge.GetLink(CDrawGaugeObj::linkValue).Variable, level);
    // No Tick has run since the name was written, so the value 40 was taken over by the write
    // itself.
    EXPECT_DOUBLE_EQ(gauge.Value, 40);
    // Offset 3 is the end link of zone 1, which fits a start and end pair for each zone: 1 * 2 + 1
    // = 3.
    EXPECT_EQ(gauge.GetLink(CDrawGaugeObj::linkZones + 3).Variable, top);
    EXPECT_EQ(gauge.Zones[1].End, 80);
    EXPECT_EQ(gauge.CurrentFormat, gauge.ScaleFormat);  // an unknown format variable: the scale's format
    // The gauge follows its new variable.
    Write(level, 55);
    // A later change of the variable is checked after a tick, unlike the first value, which came
    // with the name.
    Tick();
    EXPECT_DOUBLE_EQ(gauge.Value, 55);
    // A name that found nothing can be replaced while running, and the new one is linked at once.
    Members(d, {{u"FormatVariable", VBstr(u"Fmt"), S_OK, 0, u"Fmt"}});
    EXPECT_EQ(gauge.GetLink(CDrawGaugeObj::linkFormat).Variable, format);
    gauge.StopRuntime();
}

TEST_F(GaugeListBoxAutomation, GaugeExternalSettingsRoundTrip) {
    testutil::ScopedDataRoot root("gaugeauto");
    // The folder has to exist before the save, and it matches the screen's data path set on the
    // next line.
    std::filesystem::create_directories(root.Path() + "/data");
    screen.dataPath = u"\\data\\";
    CDrawGaugeObj gauge(RECT{0, 0, 200, 200});
    gauge.SetScreen(&screen);
    IDispatch* d = NamedItem(gauge, u"GaugeInterface");
    Members(d, {{u"ExtSettingsFile", VBstr(u"dial"), S_OK, 0, u"dial"}, {u"StartAngle", VI2(90), S_OK, 90}});
    // Method returns -1000 for a failed call, so -1 here is the method's own True and the 0
    // further down its own False.
    EXPECT_EQ(Method(d, u"SaveExtSettings"), -1);
    // The angle is moved away from 90 after saving, so the 90 found after the load can only come
    // from the file.
    Members(d, {{u"StartAngle", VI2(10), S_OK, 10}});
    EXPECT_EQ(Method(d, u"LoadExtSettings"), -1);
    EXPECT_EQ(gauge.StartAngle, 90);
    // The property takes any text here, even a path leading out of the data folder. It is the load
    // that answers False.
    Members(d, {{u"ExtSettingsFile", VBstr(u"..\\outside"), S_OK, 0, u"..\\outside"}});
    EXPECT_EQ(Method(d, u"LoadExtSettings"), 0);
}

TEST_F(GaugeListBoxAutomation, ListBoxRowsFromAScript) {
    CDBVariableObj* chosen = AddVariable(u"Chosen", 5);
    Write(chosen, 1);
    CDrawListBox list(RECT{0, 0, 120, 100});
    list.SetScreen(&screen);
    list.RecalcPosition(nullptr, FALSE);
    // The text is split at each bar, giving pear, apple and fig as rows 0, 1 and 2.
    list.ListData = u"pear|apple|fig";
    list.Variable = u"Chosen";
    list.StartRuntime(TRUE);
    IDispatch* d = NamedItem(list, u"ListBoxInterface");
    ASSERT_NE(d, nullptr);

    EXPECT_EQ(Method(d, u"GetCount"), 3);
    EXPECT_EQ(Method(d, u"GetSelectedIndex"), 1);  // the variable's row
    testutil::Call text;
    testutil::Invoke(text, d, u"GetText", DISPATCH_METHOD, {VI4(2)});
    EXPECT_EQ(text.Text(), u"fig");
    testutil::Call none;
    // Asking for a row that does not exist is no error: the call succeeds with an empty text.
    testutil::Invoke(none, d, u"GetText", DISPATCH_METHOD, {VI4(7)});
    EXPECT_EQ(none.hr, S_OK);
    EXPECT_EQ(none.Text(), u"");

    // The result is the new row's index, 3 after rows 0 to 2. Removing an absent text returns 0
    // and leaves the count at 4.
    EXPECT_EQ(Method(d, u"AddString", {VBstr(u"kiwi")}), 3);
    EXPECT_EQ(Method(d, u"RemoveString", {VBstr(u"plum")}), 0);
    EXPECT_EQ(Method(d, u"GetCount"), 4);
    EXPECT_EQ(Method(d, u"RemoveString", {VBstr(u"apple")}), -1);
    EXPECT_EQ(Method(d, u"GetSelectedIndex"), -1);  // the selected row went

    // New names and texts change no row until the list is refilled.
    Members(d, {
                   {u"ListData", VBstr(u"b|c|a"), S_OK, 0, u"b|c|a"},
                   {u"ListVariable", VBstr(u"Rows"), S_OK, 0, u"Rows"},
                   {u"Variable", VBstr(u"Other"), S_OK, 0, u"Other"},
               });
    // Pear, fig and kiwi remain. The new ListData would also give three rows, so the text of row 0
    // is what tells the old rows from the new.
    EXPECT_EQ(list.Rows.size(), 3u);
    EXPECT_EQ(list.Rows[0].text, u"pear");
    // Emptied on the object itself so that the refill builds its rows from ListData.
    list.ListVariable.Empty();
    EXPECT_EQ(Method(d, u"RefillList"), -1);
    ASSERT_EQ(list.Rows.size(), 3u);
    EXPECT_EQ(list.Rows[0].text, u"b");
    EXPECT_EQ(Method(d, u"GetSelectedIndex"), 1);  // still the selection variable's row

    // Sorting reads 1, not True, and builds the rows again sorted.
    Members(d, {{u"SortItems", VI2(5), S_OK, 1}});
    // The rows b, c, a carried the data values 0, 1 and 2. Sorted they stand as a, b, c, and a
    // still carries 2.
    EXPECT_EQ(list.Rows[0].text, u"a");
    testutil::Call first;
    // The argument is matched against the data value, not the position; by position, 2 would be c.
    testutil::Invoke(first, d, u"GetText", DISPATCH_METHOD, {VI4(2)});
    EXPECT_EQ(first.Text(), u"a");  // a row keeps its data value
    list.StopRuntime();
}

TEST_F(GaugeListBoxAutomation, TheEditBoxHandsOutItsListsOwnInterface) {
    CDrawEditObj box(RECT{0, 0, 120, 30});
    box.SetScreen(&screen);
    box.HasList = true;
    box.RecalcPosition(nullptr, FALSE);
    box.StartRuntime(TRUE);
    box.ShowDropDownList(TRUE);
    // An assertion that stops the test, because the drop-down list is dereferenced below.
    ASSERT_NE(box.DropDown, nullptr);
    IDispatch* d = NamedItem(box, u"EditBoxInterface");
    testutil::Call list;
    testutil::Invoke(list, d, u"GetComboListInterface", DISPATCH_METHOD, {});
    ASSERT_EQ(list.result.vt, VT_DISPATCH);
    EXPECT_EQ(list.result.pdispVal, NamedItem(*box.DropDown, u"ListBoxInterface"));
    box.StopRuntime();
}

TEST_F(GaugeListBoxAutomation, TargetsOutliveTheirObjects) {
    for (int kind = 0; kind < 2; ++kind) {
        SCOPED_TRACE(kind);
        // The object is destroyed through its base class, so this relies on a virtual destructor
        // in CDrawObj.
        std::unique_ptr<CDrawObj> object;
        IDispatch* d = nullptr;
        if (kind == 0) {
            auto* gauge = new CDrawGaugeObj(RECT{0, 0, 10, 10});
            object.reset(gauge);
            d = NamedItem(*gauge, u"GaugeInterface");
        } else {
            auto* list = new CDrawListBox(RECT{0, 0, 10, 10});
            object.reset(list);
            d = NamedItem(*list, u"ListBoxInterface");
        }
        ASSERT_NE(d, nullptr);
        // The reference must be taken before the object goes, or the pointer could dangle by the
        // time of the call below.
        d->AddRef();  // a script keeps it
        object.reset();
        testutil::Call c;
        testutil::Invoke(c, d, kind == 0 ? u"GaugeType" : u"GetCount",
                         kind == 0 ? DISPATCH_PROPERTYGET : DISPATCH_METHOD, {});
        // The target has lost its object and reports that as an error code instead of reaching
        // into freed memory.
        EXPECT_EQ(c.hr, E_UNEXPECTED);
        d->Release();  // the last reference deletes it
    }
    // The generic interface's getter hands out the gauge's own object.
    CDrawGaugeObj gauge(RECT{0, 0, 10, 10});
    IDispatch* held = gauge.GetGaugeInterface();
    ASSERT_NE(held, nullptr);
    // The getter adds a reference for its caller, so it is given back here. The gauge keeps the
    // object alive, and the pointer is still valid for the comparison.
    held->Release();
    EXPECT_EQ(NamedItem(gauge, u"GaugeInterface"), held);
}
