// Display and edit boxes: stored forms, layout, formatting, pictures, spin
// buttons, entry pads and the write path of typed values.
#include "platform/platform.h"

#include "platform/gdi/gdi.h"
#include "platform/ui/WinUser.h"
#include "runtime/drawing/controls/DrawDisplay.h"
#include "runtime/drawing/controls/DrawListBox.h"
#include "runtime/foundation/RuntimeServices.h"
#include "tests/common/Canvas.h"
#include "tests/common/Golden.h"
#include "tests/runtime/drawing/ControlTestSupport.h"
#include "tests/common/RuntimeFakes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

using namespace controltest;

namespace {

// The result is null when the loaded object is of another class, so callers assert on it before
// use. Ownership stays with the unique_ptr passed in.
CDrawEditObj* AsEdit(const std::unique_ptr<CDrawObj>& o) { return dynamic_cast<CDrawEditObj*>(o.get()); }

// The observer lambda captures nothing and reaches the record through this function. The vector
// lives as long as the process, so SetUp empties it for each test.
std::vector<UINT>& Beeps() {
    static std::vector<UINT> beeps;
    return beeps;
}
std::vector<std::u16string>& Boxes() {
    static std::vector<std::u16string> boxes;
    return boxes;
}

// Runs one box on the fixture's screen. A test calls Make, sets further properties, then Start,
// and afterwards drives the box directly or through Write and Tick. Beeps and message boxes are
// caught by hooks, so a refusal is recorded and answered with OK and no dialog waits for a user.
class EditRun : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        Beeps().clear();
        Boxes().clear();
        plat::SetBeepObserver([](UINT type) { Beeps().push_back(type); });
        plat::SetMessageBoxAnswerer([](HWND, const std::u16string& text, const std::u16string&, UINT) {
            Boxes().push_back(text);
            return IDOK;
        });
    }
    void TearDown() override {
        // The box leaves the runtime before it is destroyed, and both happen before the base class
        // takes down what the box runs on. Tests that stop and reset the box themselves leave it
        // null, hence the check.
        if (box) box->StopRuntime();
        box.reset();
        plat::SetBeepObserver(nullptr);
        plat::SetMessageBoxAnswerer(nullptr);
        // Both separators are global and one test swaps them for a decimal comma, so they are put
        // back for whatever test runs next.
        GetGlobalData().m_chDecimalSep = u'.';
        GetGlobalData().m_chThousandSep = u',';
        ControlTest::TearDown();
    }
    // Replaces the fixture's box, which destroys the previous one: stop that one first, and don't
    // use a reference from an earlier Make afterwards. The 120 by 30 rectangle is what the click
    // positions in the tests are based on.
    CDrawEditObj& Make(const char16_t* var, const char16_t* mask) {
        box = std::make_unique<CDrawEditObj>(RECT{0, 0, 120, 30});
        box->SetScreen(&screen);
        box->Var = var;
        box->FmtScale = mask;
        box->HasFocus = 1;
        return *box;
    }
    // The layout comes first because clicks are matched against the rectangles it computes.
    // Properties that affect the layout, such as HorizSpin or HasList, therefore have to be set
    // before this call.
    void Start() {
        box->RecalcPosition(nullptr, FALSE);
        box->StartRuntime(TRUE);
    }
    std::unique_ptr<CDrawEditObj> box;
};

}  // namespace

TEST(EditBoxForm, HandWrittenXmlAndTheBinaryForm) {
    // Switches are written both as "true" and as "1" or "0", since the loader has to accept either
    // form.
    const CString doc =
        u"<obj kind=\"Edit\"><editbox x=\"5\" y=\"6\" width=\"100\" height=\"24\"/>"
        u"<style spin=\"0\" promptpad=\"true\" fmtscale=\"x,xxx.xx\" Units=\"bar\" SpinSize=\"3\" SpinWidth=\"30\""
        u" SpinHeight=\"12\" TimeToWait=\"400\" HorizSpin=\"1\" HasList=\"1\" ListData=\"a|b\" SortItems=\"1\"/>"
        u"<border>2</border>"
        u"<execution var=\"Level\" varmax=\"High\" min=\"-5\" max=\"250.5\" SpinStep=\"0.5\" ErrorString=\"Bad\""
        u" DisplayStatistic=\"21\"/></obj>";
    auto object = LoadXML(doc);
    CDrawEditObj* e = AsEdit(object);
    ASSERT_TRUE(e);
    EXPECT_FALSE(e->Spin);
    EXPECT_TRUE(e->Edit);
    EXPECT_TRUE(e->PromptPad);
    EXPECT_EQ(e->FmtScale, u"x,xxx.xx");
    EXPECT_EQ(e->CurrentFormat, u"x,xxx.xx");
    EXPECT_EQ(e->SpinSize, 3);
    EXPECT_EQ(e->SpinWidth, 30);
    EXPECT_EQ(e->TimeToWait, 400u);
    EXPECT_TRUE(e->HasList);
    EXPECT_EQ(e->ListData, u"a|b");
    EXPECT_EQ(e->Border, 2);
    EXPECT_EQ(e->Var, u"Level");
    EXPECT_EQ(e->VarMax, u"High");
    EXPECT_DOUBLE_EQ(e->Min, -5);
    EXPECT_DOUBLE_EQ(e->Max, 250.5);
    EXPECT_DOUBLE_EQ(e->EffectiveMax, 250.5);
    EXPECT_DOUBLE_EQ(e->SpinStepValue, 0.5);
    EXPECT_EQ(e->DisplayStatistic, 21);
    // The right edge is x plus width, 5 + 100; the bottom checked on the binary copy is likewise 6
    // + 24 = 30.
    EXPECT_EQ(e->LogicalRect.right, 105);
    CString type, name;
    e->GetObjectInfo(name, type, FALSE);
    // The reported type follows the list style: with HasList set, the Edit object calls itself a
    // combo box.
    EXPECT_EQ(type, u"Combo Box");

    // The running flag is global and covers both the save and the load in the next statements. It
    // is dropped again at once so that the rest of the test is not affected.
    GetGlobalData().m_bRunning = true;
    CDrawEditObj copy;
    LoadBinary(copy, SaveBinary(*e));
    GetGlobalData().m_bRunning = false;
    EXPECT_EQ(copy.FmtScale, u"x,xxx.xx");
    EXPECT_EQ(copy.Units, u"bar");
    EXPECT_TRUE(copy.HorizSpin);
    EXPECT_TRUE(copy.SortItems);
    EXPECT_EQ(copy.ErrorString, u"Bad");
    EXPECT_DOUBLE_EQ(copy.Max, 250.5);
    EXPECT_EQ(copy.DisplayStatistic, 21);
    EXPECT_EQ(copy.LogicalRect.bottom, 30);

    // Saving: the format always, the list settings only in list style.
    CDrawEditObj plain(RECT{0, 0, 50, 20});
    plain.FmtScale = u"x";
    const CString saved = SaveXML(plain, u"Edit");
    EXPECT_NE(saved.Find(u"fmtscale=\"x\""), -1);
    EXPECT_EQ(saved.Find(u"HasList"), -1);
    EXPECT_EQ(saved.Find(u"DisplayStatistic"), -1);
    // InvertSelection was not in the loaded document, yet it is written with its zero value: in
    // list style the list settings are saved even when they are off.
    EXPECT_NE(SaveXML(*e, u"Edit").Find(u"InvertSelection=\"0\""), -1);
}

// RectA is the upper or left spin button, RectB the lower or right one, and TextRect is what the
// spin column leaves of the object's width.
TEST(EditBoxLayout, SpinColumnAndListBox) {
    struct Case {
        const char* what;
        BYTE size;
        int custom;
        bool horizontal;
        RECT a, b, text;
    };
    // For a width of 120, a tenth gives a 12 pixel column from 108 to 120, cut at half the height,
    // 15. A quarter gives 30 pixels, shared as 90 to 105 and 105 to 120. A custom width of 500 is
    // limited to 120, which leaves the text a width of zero and not a negative one.
    const Case cases[] = {
        {"a tenth, stacked", 0, 0, false, {108, 0, 120, 15}, {108, 15, 120, 30}, {0, 0, 108, 30}},
        {"a quarter, side by side", 2, 0, true, {90, 0, 105, 30}, {105, 0, 120, 30}, {0, 0, 90, 30}},
        {"custom wider than the object", 3, 500, false, {0, 0, 120, 15}, {0, 15, 120, 30}, {0, 0, 0, 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CDrawEditObj e(RECT{0, 0, 120, 30});
        e.SpinSize = c.size;
        e.SpinWidth = c.custom;
        e.HorizSpin = c.horizontal;
        e.RecalcPosition(nullptr, FALSE);
        EXPECT_TRUE(EqualRect(&e.RectA, &c.a)) << e.RectA.left << "," << e.RectA.right;
        EXPECT_TRUE(EqualRect(&e.RectB, &c.b)) << e.RectB.left << "," << e.RectB.right;
        EXPECT_TRUE(EqualRect(&e.TextRect, &c.text)) << e.TextRect.right;
    }
}

TEST_F(EditRun, ShowsValuesWithTheirFormats) {
    struct Case {
        const char* what;
        BYTE type;
        const char16_t* mask;
        double value;
        const char16_t* shown;
    };
    // In an integer variable the mask's decimals are implied: 1234 with two decimals is shown as
    // 1234 / 100 = 12.34. A real keeps its value and is only rounded to the mask.
    const Case cases[] = {
        {"grouped real", enum_VAR_TYPE_DOUBLE, u"x,xxx.xx", 1234567.891, u"1,234,567.89"},
        {"integer with implied decimals", enum_VAR_TYPE_SIGNDWORD, u"x.xx", 1234, u"12.34"},
        {"zero padded", enum_VAR_TYPE_WORD, u"xxx", 7, u"007"},
        {"printf style", enum_VAR_TYPE_DOUBLE, u"%.1f %%", 12.34, u"12.3 %"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CDBVariableObj* v = AddVariable(u"V", c.type);
        Write(v, c.value);
        Make(u"V", c.mask);
        Start();
        EXPECT_EQ(box->Text, c.shown);
        // The order matters: the box lets go of the variable before the variable is deleted, and
        // the screen's list is cleared last so that the next case's "V" is not looked up among
        // deleted objects.
        box->StopRuntime();
        box.reset();
        delete v;
        screen.variables.clear();
    }
    // A format variable: -2 gives two decimals; a change re-formats at once.
    CDBVariableObj* v = AddVariable(u"V", enum_VAR_TYPE_DOUBLE);
    CDBVariableObj* fmt = AddVariable(u"F", enum_VAR_TYPE_SIGNWORD);
    Write(v, 3.14159);
    Write(fmt, -2);
    CDrawEditObj& e = Make(u"V", u"x");
    e.FmtVar = u"F";
    Start();
    EXPECT_EQ(e.CurrentFormat, u"x.xx");
    EXPECT_EQ(e.Text, u"3.14");
    // Only the format changes here. The value is still 3.14159, so the new text shows that the box
    // formats again without a new value.
    Write(fmt, 0);
    Tick();
    EXPECT_EQ(e.Text, u"3");
    Write(v, 2.5);
    Tick();
    // With no decimals 2.5 is expected as 3, the half going up.
    EXPECT_EQ(e.Text, u"3");
}

TEST_F(EditRun, TypedValuesAreCheckedConvertedAndWritten) {
    struct Case {
        const char* what;
        BYTE type;
        const char16_t* mask;
        char16_t decimal, thousands;
        const char16_t* typed;
        double max;
        bool written;
        double stored;
    };
    // Typed text is read with the case's separators and scaled by the mask for integers: 1234.5
    // with two decimals is stored as 123450. The value 123456789.5 would come back as 123456792 if
    // it passed through a float. 70000 is below the case's maximum but above 65535, the most a
    // WORD holds, so the type alone refuses it.
    const Case cases[] = {
        {"grouped real", enum_VAR_TYPE_DOUBLE, u"x,xxx.xx", u'.', u',', u"1,234.5", 1e6, true, 1234.5},
        {"grouped integer with decimals", enum_VAR_TYPE_SIGNDWORD, u"x,xxx.xx", u'.', u',', u"1,234.5", 1e6, true,
         123450},
        {"decimal comma", enum_VAR_TYPE_DOUBLE, u"x.x", u',', u'.', u"12,5", 100, true, 12.5},
        {"a fraction for an integer is rounded, not cut", enum_VAR_TYPE_SIGNWORD, u"x", u'.', u',', u"3.7", 100, true,
         4},
        {"negative fraction rounds away from zero", enum_VAR_TYPE_SIGNWORD, u"x", u'.', u',', u"-3.5", 100, true, -4},
        {"read as a double, not a float", enum_VAR_TYPE_DOUBLE, u"x.x", u'.', u',', u"123456789.5", 1e10, true,
         123456789.5},
        {"beyond the type's range", enum_VAR_TYPE_WORD, u"x", u'.', u',', u"70000", 1e6, false, 0},
        {"above the maximum", enum_VAR_TYPE_DOUBLE, u"x", u'.', u',', u"150", 100, false, 0},
        {"no number", enum_VAR_TYPE_DOUBLE, u"x", u'.', u',', u"abc", 100, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The separators are set before the box is made and started, so all of its formatting and
        // reading uses the case's pair.
        GetGlobalData().m_chDecimalSep = c.decimal;
        GetGlobalData().m_chThousandSep = c.thousands;
        Beeps().clear();
        CDBVariableObj* v = AddVariable(u"V", c.type);
        CDrawEditObj& e = Make(u"V", c.mask);
        e.Max = c.max;
        e.Min = -1000;
        Start();
        e.WriteText(CString(c.typed));
        EXPECT_DOUBLE_EQ(Read(v), c.stored);
        // A beep stands for a refusal: there must be one when nothing was written, and none when
        // the value was accepted. A refused entry leaves the new variable at 0.
        EXPECT_EQ(Beeps().empty(), c.written);
        box->StopRuntime();
        box.reset();
        delete v;
        screen.variables.clear();
    }
}

// A refused entry reads as the entry pads' refusals do: "Error" with the
// exclamation icon, whichever object refused it.
TEST_F(EditRun, ARefusalReadsAsThePadsRefusals) {
    // Static so that the lambda can use it without a capture; it is cleared because it would
    // otherwise carry entries into a repeated run. This answerer replaces the one from SetUp, and
    // TearDown removes it.
    static std::vector<std::pair<std::u16string, UINT>> shown;
    shown.clear();
    plat::SetMessageBoxAnswerer([](HWND, const std::u16string&, const std::u16string& caption, UINT type) {
        shown.emplace_back(caption, type);
        return IDOK;
    });
    AddVariable(u"V", enum_VAR_TYPE_SIGNDWORD);
    CDrawEditObj& e = Make(u"V", u"x");
    e.ErrorString = u"Between %g and %g";
    e.Min = 0;
    e.Max = 100;
    Start();
    e.WriteText(u"200");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, u"Error");
    // The type also carries the button bits, so the icon is masked out before comparing.
    EXPECT_EQ(shown[0].second & MB_ICONMASK, UINT(MB_ICONEXCLAMATION));
}

TEST_F(EditRun, RefusedTextsReportTheLimits) {
    CDBVariableObj* v = AddVariable(u"V", enum_VAR_TYPE_SIGNDWORD);
    CDrawEditObj& e = Make(u"V", u"x.x");
    e.ErrorString = u"Between %g and %g %n%s";  // a project text: never a printf format
    e.Min = 0;
    // The limits of an integer variable count in stored units. With one decimal in the mask, 1000
    // stands for a displayed 100, so typing 200 means 2000 and is refused.
    e.Max = 1000;
    Start();
    e.WriteText(u"200");
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0], u"Between %g and %g %n%s");  // with "%s" it is shown unchanged
    e.ErrorString = u"Between %g and %g %n";
    e.WriteText(u"200");
    ASSERT_EQ(Boxes().size(), 2u);
    // Each %g is replaced by a limit as the operator sees it, 1000 / 10 = 100, and %n is dropped,
    // which leaves the blank before it at the end.
    EXPECT_EQ(Boxes()[1], u"Between 0 and 100 ");
    EXPECT_EQ(Read(v), 0.0);

    // A text variable refuses a text as long as its maximum.
    CDBVariableObj* s = AddVariable(u"S", enum_VAR_TYPE_STRING);
    box->StopRuntime();
    CDrawEditObj& t = Make(u"S", u"x");
    // For a string variable the maximum bounds the length and is itself excluded: nine characters
    // pass, ten do not. The entry pad is given the same limit, one less than the maximum.
    t.Max = 10;
    Start();
    // The numeric refusals above have beeped too, so the record is emptied before the single
    // refusal below is counted.
    Beeps().clear();
    t.WriteText(u"123456789");
    EXPECT_EQ(ReadText(s), u"123456789");
    t.WriteText(u"1234567890");
    EXPECT_EQ(ReadText(s), u"123456789");
    EXPECT_EQ(Beeps().size(), 1u);
}

// No maximum is set, so the box's own default of 100 is the limit that stops the stepping. The
// tests call SpinStep with made-up later times instead of waiting for a timer.
TEST_F(EditRun, SpinButtonsStepWithinTheLimits) {
    CDBVariableObj* v = AddVariable(u"V", enum_VAR_TYPE_DOUBLE);
    Write(v, 98);
    CDrawEditObj& e = Make(u"V", u"x");
    e.TimeToWait = 0;
    Start();
    const POINT up{115, 5}, down{115, 25};
    e.OnLButtonDown(0, up);  // with no wait the press itself does not step
    EXPECT_EQ(Read(v), 98.0);
    // Each call gets a later tick count, so with a wait of 0 a step is due every time: 98 to 99,
    // then 100, and the third call changes nothing.
    e.SpinStep(GetTickCount() + 1);
    EXPECT_EQ(Read(v), 99.0);
    e.SpinStep(GetTickCount() + 2);
    e.SpinStep(GetTickCount() + 3);
    EXPECT_EQ(Read(v), 100.0);  // at the maximum nothing more is written
    e.OnLButtonUp(0, up);
    e.TimeToWait = 250;
    // The lower button decreases, and with a wait the step comes with the press itself: 100 to 99.
    e.OnLButtonDown(0, down);
    EXPECT_EQ(Read(v), 99.0);  // the press steps at once
    e.OnLButtonUp(0, down);

    box->StopRuntime();
    CDrawEditObj& h = Make(u"V", u"x");
    // Side by side, a 12 pixel column is split at 114, so x 110 hits the left button and x 117 the
    // right one. The value goes from 99 to 98 and back.
    h.HorizSpin = true;
    Start();
    h.OnLButtonDown(0, POINT{110, 15});  // the left button decreases
    h.OnLButtonUp(0, POINT{110, 15});
    EXPECT_EQ(Read(v), 98.0);
    h.OnLButtonDown(0, POINT{117, 15});
    h.OnLButtonUp(0, POINT{117, 15});
    EXPECT_EQ(Read(v), 99.0);
}

namespace {

// A pad that answers with a number; while it is open a second box, as on
// another screen's thread, tries to open its own.
class FakePads : public testutil::PadEntry {
public:
    // The pad installs itself for its own lifetime and removes itself in the destructor, so no
    // pointer to it remains after the test body, before TearDown stops the box.
    FakePads() { InstallOperatorEntry(this); }
    ~FakePads() override { InstallOperatorEntry(nullptr); }
    BOOL AlphaNumericEntry(CString& value, BOOL, BOOL, const char16_t*, UINT maxChars) override {
        lastMaxChars = maxChars;
        value = text;
        return TRUE;
    }
    BOOL NumericEntry(double& value, BOOL, const char16_t*, double* maxValue, double*, const char16_t*, BYTE) override {
        // The limit is optional; -1 records that the box passed none.
        shownMax = maxValue ? *maxValue : -1;
        if (other) {
            // The second box tries while this call, and so the first pad, is still active. It runs
            // on its own thread, and the join makes sure its answer is known before the first pad
            // returns.
            std::thread t([&] { secondOpened = other->OpenEntryPad(); });
            t.join();
        }
        value = number;
        return TRUE;
    }
    double number = 0;
    CString text;
    double shownMax = 0;
    // Starts at a value no test expects, so a check of the limit passes only if the pad was really
    // asked for text.
    UINT lastMaxChars = 99;
    CDrawEditObj* other = nullptr;
    // Starts as TRUE, so the test's check for FALSE fails if the second box never got to try.
    std::atomic<BOOL> secondOpened{TRUE};
};

}  // namespace

TEST_F(EditRun, EntryPadsWriteAndOnlyOneOpensAtATime) {
    CDBVariableObj* v = AddVariable(u"V", enum_VAR_TYPE_DOUBLE);
    CDBVariableObj* s = AddVariable(u"S", enum_VAR_TYPE_STRING);
    FakePads pads;
    pads.number = 42.5;
    CDrawEditObj& e = Make(u"V", u"x.x");
    Start();
    EXPECT_TRUE(e.PromptPad);  // switched on by the ShowPad setting
    CDrawEditObj second(RECT{0, 40, 120, 70});
    second.SetScreen(&screen);
    second.Var = u"S";
    second.RecalcPosition(nullptr, FALSE);
    second.StartRuntime(TRUE);
    pads.other = &second;
    // Starting the box may have left hints, so they are cleared; what is found later comes from
    // the click.
    screen.hints.clear();
    e.OnLButtonDown(0, POINT{20, 15});
    EXPECT_EQ(Read(v), 42.5);
    EXPECT_EQ(e.Text, u"42.5");
    EXPECT_FALSE(screen.hints.empty()) << "the focused box is repainted with the pad's value";
    // No maximum was set on the box, so the pad receives the default of 100.
    EXPECT_DOUBLE_EQ(pads.shownMax, 100);
    EXPECT_FALSE(pads.secondOpened);
    EXPECT_FALSE(CDrawEditObj::IsPadOpen());

    pads.text = u"pump";
    second.Max = 10;
    // The box is restarted after its maximum changed, so the pad is opened by a run that began
    // with the new limit: 10 gives 9 characters.
    second.StopRuntime();
    second.StartRuntime(TRUE);
    EXPECT_TRUE(second.OpenEntryPad());
    EXPECT_EQ(ReadText(s), u"pump");
    EXPECT_EQ(pads.lastMaxChars, 9u);
    second.StopRuntime();

    // A screen served to a network client opens no pad.
    screen.clientCopy = true;
    // A number different from the stored 42.5, so a pad that opened after all would show in the
    // variable.
    pads.number = 1;
    e.StopRuntime();
    e.StartRuntime(TRUE);
    EXPECT_FALSE(e.OpenEntryPad());
    EXPECT_EQ(Read(v), 42.5);
    EXPECT_EQ(screen.inputRequests, 1) << "the remote user is asked instead, with the text offered";
    screen.clientCopy = false;
}

TEST_F(EditRun, ComboBoxTakesTheRowChosenWithEnter) {
    CDBVariableObj* sel = AddVariable(u"Sel", enum_VAR_TYPE_SIGNWORD);
    CDrawEditObj& e = Make(u"Sel", u"x");
    // Made taller before Start, because the layout that Start computes, including the arrow's
    // rectangle, is derived from this one.
    e.LogicalRect = RECT{0, 0, 120, 100};
    e.HasList = true;
    e.ListData = u"Red|Green|Blue";
    Start();
    // RectA is the arrow of a combo box here. The click is placed relative to it, so it holds
    // whatever width the arrow gets.
    e.OnLButtonDown(0, POINT{e.RectA.left + 2, e.RectA.top + 2});
    ASSERT_TRUE(e.DropDown);
    EXPECT_TRUE(e.DropDown->IsVisible());
    e.DropDown->OnKeyDown(VK_DOWN, 1, 0);
    e.DropDown->OnKeyDown(VK_DOWN, 1, 0);
    EXPECT_EQ(Read(sel), 0.0);  // moving in the list writes nothing yet
    // Return goes to the edit box, not to the list: the box takes the list's current row, writes
    // its index, closes the list and notes that the row came from Enter.
    e.OnKeyDown(VK_RETURN, 1, 0);
    EXPECT_EQ(Read(sel), 2.0);  // from Red, the row the variable selected, two rows down
    EXPECT_EQ(e.Text, u"Blue");
    EXPECT_FALSE(e.DropDown->IsVisible());
    EXPECT_TRUE(e.ListRowTakenByEnter);
}

TEST(EditBoxPaint, FacesMatchTheirGoldenPictures) {
    struct Case {
        const char* name;
        std::function<void(CDrawEditObj&)> setup;
    };
    const Case cases[] = {
        {"edit_display_units",
         [](CDrawEditObj& e) {
             e.Text = u"12.5";
             e.Units = u"bar";
         }},
        {"edit_spin_only", [](CDrawEditObj& e) { e.ShowDisplay = false; }},
        {"edit_combo_closed",
         [](CDrawEditObj& e) {
             e.HasList = true;
             e.Text = u"Green";
         }},
        {"edit_masked_horizontal",
         [](CDrawEditObj& e) {
             e.Text = u"secret";
             e.EditingPassword = true;
             e.HorizSpin = true;
             e.SpinSize = 2;
         }},
    };
    for (const Case& c : cases) {
        testgdi::Canvas canvas(120, 50);
        canvas.FillWhite();
        CDrawEditObj e(RECT{10, 10, 110, 40});
        LOGFONTW font{};
        // A negative height asks for the character height rather than the cell height. Size and
        // face are fixed because the pictures are compared with stored ones.
        font.lfHeight = -12;
        const char16_t face[] = u"DejaVu Sans";
        // The range covers the whole array with its terminating zero, so the face name ends
        // properly.
        std::copy(std::begin(face), std::end(face), font.lfFaceName);
        e.SetLogFont(font);
        e.Brush = LOGBRUSH{BS_SOLID, 0xF0F0F0, 0};
        e.Pen.lopnColor = 0x000080;
        // The case's settings come before the layout because some of them, such as HasList and
        // SpinSize, change the rectangles that Draw uses. The runtime is not started, so Text is
        // shown as set.
        c.setup(e);
        e.RecalcPosition(nullptr, FALSE);
        e.Draw(canvas.dc);
        EXPECT_EQ(testgolden::CompareGolden(canvas.bmp, std::string("drawing/") + c.name), "") << c.name;
    }
}

TEST_F(EditRun, TimeStampAndMissingStatistics) {
    CDBVariableObj* v = AddVariable(u"V", enum_VAR_TYPE_DOUBLE);
    v->TimeStamp = COleDateTime(2024, 3, 5, 6, 7, 8);
    CDrawEditObj& e = Make(u"V", u"%Y-%m-%d");
    // This statistic shows the variable's time stamp, and the mask is then read as a date format
    // instead of a number mask.
    e.DisplayStatistic = 21;
    Start();
    EXPECT_EQ(e.Text, u"2024-03-05");
    EXPECT_FALSE(e.Edit);  // a statistic is not edited

    // Statistics asked of a variable without them: the plain value.
    box->StopRuntime();
    Write(v, 7);
    CDrawEditObj& s = Make(u"V", u"x");
    s.DisplayStatistic = 3;
    Start();
    // The box falls back by resetting its own statistic to 0 at the start, after which the value
    // is shown through the mask as usual.
    EXPECT_EQ(s.DisplayStatistic, 0);
    EXPECT_EQ(s.Text, u"7");
}

namespace {
// Gives the box a real view window, so that losing the keyboard focus can be tested.
class FocusScreen : public VariableScreen {
public:
    CWnd* GetViewWindow() override { return &view; }
    CWnd view;
};
}  // namespace

TEST_F(EditRun, SpinStopsWhenTheViewLosesTheFocus) {
    FocusScreen focusScreen;
    ASSERT_TRUE(focusScreen.view.CreateEx(0, AfxRegisterWndClass(0), u"view", WS_POPUP | WS_VISIBLE,
                                          CRect(0, 0, 200, 100), nullptr, 0));
    CDBVariableObj* v = AddVariable(u"V", enum_VAR_TYPE_DOUBLE);
    // The box finds its variable through this screen, so it shares the fixture's pointers. The
    // list is cleared again before this screen goes, which leaves the variable with the fixture's
    // screen.
    focusScreen.variables = screen.variables;
    CDrawEditObj e(RECT{0, 0, 120, 30});
    e.SetScreen(&focusScreen);
    e.Var = u"V";
    e.HasFocus = 1;
    e.RecalcPosition(nullptr, FALSE);
    e.StartRuntime(TRUE);
    ::SetFocus(focusScreen.view.GetSafeHwnd());
    e.OnLButtonDown(0, POINT{115, 5});
    EXPECT_EQ(Read(v), 1.0);
    ::SetFocus(nullptr);
    // The call passes a time one second ahead and no waiting is needed. Finding the focus gone, it
    // releases the button instead of stepping, so the value stays at 1.
    e.SpinStep(GetTickCount() + 1000);
    EXPECT_FALSE(e.APressed);
    EXPECT_EQ(Read(v), 1.0);
    e.StopRuntime();
    focusScreen.variables.clear();
    focusScreen.view.DestroyWindow();
}

// Where Tab went shows: the focused box is framed with the dotted focus
// mark inside its edge (round the text and the arrow of a closed combo
// box), and nothing else of its face changes.
TEST(EditBoxPaint, TheFocusedBoxShowsTheFocusMark) {
    for (const bool combo : {false, true}) {
        SCOPED_TRACE(combo ? "combo box" : "edit box");
        // Paints a new box on a new white canvas each time, so the two pictures differ in nothing
        // but the focus and can be compared pixel by pixel.
        const auto paint = [&](bool focused) {
            auto canvas = std::make_unique<testgdi::Canvas>(120, 50);
            RECT all{0, 0, 120, 50};
            HBRUSH white = CreateSolidBrush(0xFFFFFF);
            FillRect(canvas->dc, &all, white);
            DeleteObject(white);
            CDrawEditObj e(RECT{10, 10, 110, 40});
            e.Brush = LOGBRUSH{BS_SOLID, 0xF0F0F0, 0};
            e.Text = u"12.5";
            e.HasList = combo;
            e.HasFocus = focused ? 1 : 0;
            e.RecalcPosition(nullptr, FALSE);
            e.Draw(canvas->dc);
            return canvas;
        };
        const auto plain = paint(false), focused = paint(true);
        int changed = 0, offFrame = 0;
        for (int y = 0; y < 50; ++y)
            for (int x = 0; x < 120; ++x) {
                if (GetPixel(plain->dc, x, y) == GetPixel(focused->dc, x, y)) continue;
                ++changed;
                // The mark lies 2 pixels inside the object's edge.
                const bool inside = x >= 12 && x <= 108 && y >= 12 && y <= 38;
                // What lies inside but not in the core is a band two pixels wide, x 12 to 13 and
                // 107 to 108, y 12 to 13 and 37 to 38. Changed pixels anywhere else add to
                // offFrame.
                const bool core = x > 13 && x < 107 && y > 13 && y < 37;
                offFrame += inside && !core ? 0 : 1;
            }
        // A one pixel frame of this size has about 240 pixels and a dotted one sets roughly half,
        // so 60 is a loose lower bound.
        EXPECT_GT(changed, 60) << "no focus mark";
        // In a combo box the mark goes round another area, so only its presence is checked there,
        // not its place.
        if (!combo) {
            EXPECT_EQ(offFrame, 0);
        }
    }
}

// Return on the focused box opens its entry as a click on its text does:
// the pad's value is written. Not without the focus, not on a combo box
// whose list is closed, not while editing is off.
TEST_F(EditRun, ReturnOnTheFocusedBoxOpensItsEntry) {
    CDBVariableObj* v = AddVariable(u"V", enum_VAR_TYPE_DOUBLE);
    FakePads pads;
    CDrawEditObj& e = Make(u"V", u"x.x");
    Start();
    ASSERT_TRUE(e.PromptPad);
    pads.number = 12.5;
    EXPECT_TRUE(e.OnKeyDown(VK_RETURN, 1, 0));
    EXPECT_EQ(Read(v), 12.5);
    // A new number, so a pad opened by one of the refused keys below would overwrite 12.5 and fail
    // the last check. Each condition is put back before the next is tried, so only one is wrong at
    // a time.
    pads.number = 7;
    e.HasFocus = 0;
    EXPECT_FALSE(e.OnKeyDown(VK_RETURN, 1, 0));
    e.HasFocus = 1;
    e.Edit = false;
    EXPECT_FALSE(e.OnKeyDown(VK_RETURN, 1, 0));
    e.Edit = true;
    EXPECT_FALSE(e.OnKeyDown(VK_SPACE, 1, 0));
    EXPECT_EQ(Read(v), 12.5) << "only Return on the focused, editable box";
}
