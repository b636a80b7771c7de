// The XAML numeric field: its digits, its face, following transparency,
// and entries through the numeric pad writing its variable.
#include "platform/platform.h"

#include "platform/ui/WinUser.h"
#include "runtime/drawing/xaml/XAMLDrawNumeric.h"
#include "runtime/drawing/xaml/XAMLHost.h"
#include "runtime/drawing/xaml/XAMLKinds.h"
#include "runtime/foundation/RuntimeServices.h"
#include "tests/common/Canvas.h"
#include "tests/common/Golden.h"
#include "tests/runtime/drawing/ControlTestSupport.h"
#include "tests/common/RuntimeFakes.h"

#include <gtest/gtest.h>

using namespace controltest;

namespace {

// Plays the operator's numeric pad. It installs itself for as long as it lives, so a test scopes
// it around the entry, and the destructor leaves no dangling pointer behind.
class Pad : public testutil::PadEntry {
public:
    Pad() { InstallOperatorEntry(this); }
    ~Pad() override { InstallOperatorEntry(nullptr); }
    BOOL AlphaNumericEntry(CString&, BOOL, BOOL, const char16_t*, UINT) override { return FALSE; }
    BOOL NumericEntry(double& value, BOOL, const char16_t* t, double* maxValue, double* minValue, const char16_t*,
                      BYTE) override {
        // The call and its limits are recorded before the answer is chosen, so a cancelled entry
        // can be checked as well. On cancel the value passed in is left untouched.
        ++opened;
        title = t;
        shownMax = *maxValue;
        shownMin = *minValue;
        if (!confirm) return FALSE;
        value = number;
        return TRUE;
    }
    bool confirm = true;
    double number = 0;
    int opened = 0;
    CString title;
    double shownMax = 0, shownMin = 0;
};

class XamlNumeric : public ControlTest {
protected:
    static void SetUpTestSuite() {
        CXAMLHost::Instance().Resources().SetFolder(SHMI_XAML_TEMPLATE_DIR);
        // The kinds have to be registered before a field can be read back by its type name.
        RegisterXamlKinds();
    }
    void TearDown() override {
        // The field is stopped and freed while the screen it points to still exists, so this comes
        // before the base class teardown. Tests that build their own field leave this pointer
        // null.
        if (field) field->StopRuntime();
        field.reset();
        ControlTest::TearDown();
    }
    // Builds and starts a field bound to a variable, which the test must have added already. The
    // reference is valid until the field is reset or Make is called again. The box spans 10 to 130
    // across and 10 to 46 down, which the touch points below rely on.
    CXAMLDrawNumeric& Make(const char16_t* var, const char16_t* format) {
        field = std::make_unique<CXAMLDrawNumeric>(RECT{10, 10, 130, 46});
        field->SetScreen(&screen);
        field->VariableName = var;
        field->FormatText = format;
        // The format is only the initial text; starting the field replaces it with the value, as
        // the first test checks.
        field->DisplayText = format;
        field->PromptPad = TRUE;
        field->MaxValue = 500;
        field->MinValue = -50;
        field->RecalcPosition(nullptr, FALSE);
        field->RecalcLayout(TRUE);
        field->StartRuntime(TRUE);
        return *field;
    }
    std::unique_ptr<CXAMLDrawNumeric> field;
};

}  // namespace

TEST_F(XamlNumeric, ShowsItsValueInTheGoldenDigits) {
    CDBVariableObj* v = AddVariable(u"Level", enum_VAR_TYPE_DOUBLE);
    // Written before the field starts, so the current value has to show at once, without waiting
    // for a change.
    Write(v, -12.5);
    CXAMLDrawNumeric& f = Make(u"Level", u"xxx.x");
    EXPECT_EQ(f.DisplayText, CString(u"-12.5"));
    testgdi::Canvas canvas(140, 56);
    canvas.Fill(0xFFFFFF);
    f.Draw(canvas.dc);
    EXPECT_EQ(testgolden::CompareGolden(canvas.bmp, "drawing/xaml_numeric"), "");

    // Transparency set at run time reaches the face.
    f.SetAlphaLevel(0);
    testgdi::Canvas clear(140, 56);
    clear.Fill(0xFFFFFF);
    f.Draw(clear.dc);
    EXPECT_EQ(clear.Rgb(70, 28), 0xFFFFFFu);
}

TEST_F(XamlNumeric, EntryThroughThePadWritesTheVariable) {
    // A cancelled entry keeps the old value 3. A name with a bit suffix writes just that bit: 1
    // entered into SP.3 over 0 gives 1 << 3 = 8.
    struct Case {
        const char* name;
        BYTE type;
        const char16_t* var;
        bool confirm, byKey;
        double entered, before, after;
    } cases[] = {
        {"touch", enum_VAR_TYPE_DOUBLE, u"SP", true, false, 42.5, 1, 42.5},
        {"enter key", enum_VAR_TYPE_DOUBLE, u"SP", true, true, 7, 1, 7},
        {"cancelled", enum_VAR_TYPE_DOUBLE, u"SP", false, false, 9, 3, 3},
        {"bit 3", enum_VAR_TYPE_WORD, u"SP.3", true, false, 1, 0, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDBVariableObj* v = AddVariable(u"SP", c.type);
        Write(v, c.before);
        Pad pad;
        pad.confirm = c.confirm;
        pad.number = c.entered;
        CXAMLDrawNumeric& f = Make(c.var, u"xxx.x");
        if (c.byKey) {
            // Only the focused field takes the key.
            f.OnKeyDown(VK_RETURN, 1, 0);
            // Without focus the key must not reach the pad; the same key after the focus call
            // opens it once.
            EXPECT_EQ(pad.opened, 0);
            f.FireSetFocus();
            f.OnKeyDown(VK_RETURN, 1, 0);
        } else
            f.OnLButtonDown(MK_LBUTTON, POINT{60, 20});
        EXPECT_EQ(pad.opened, 1);
        EXPECT_EQ(pad.shownMax, 500);
        EXPECT_EQ(pad.shownMin, -50);
        EXPECT_EQ(Read(v), c.after);
        // A touch outside the field opens nothing.
        f.OnLButtonDown(MK_LBUTTON, POINT{200, 20});
        EXPECT_EQ(pad.opened, 1);
        // The field is bound to the variable, so it is stopped and freed before the variables are
        // deleted. Clearing the map lets the next case add SP afresh, possibly with another type.
        field->StopRuntime();
        field.reset();
        for (auto& [name, var] : screen.variables) delete var;
        screen.variables.clear();
    }
}

TEST_F(XamlNumeric, SettingsSurviveTheScreenFile) {
    CXAMLDrawNumeric f(RECT{20, 30, 140, 66});
    f.Style = 34;
    f.PromptPad = TRUE;
    f.FormatText = u"xxx.xx";
    f.MinValue = -5;
    f.MaxValue = 250;
    f.VariableName = u"LevelSetpoint";
    std::unique_ptr<CDrawObj> back = LoadXML(SaveXML(f, u"XAMLDrawNumeric"));
    // The cast gives null both for a failed load and for an object of another class, so the one
    // check below covers both.
    auto* b = dynamic_cast<CXAMLDrawNumeric*>(back.get());
    ASSERT_TRUE(b);
    EXPECT_EQ(b->LogicalRect.left, 20);
    EXPECT_EQ(b->LogicalRect.bottom, 66);
    EXPECT_EQ(b->Style, 34);
    EXPECT_TRUE(b->PromptPad);
    EXPECT_EQ(b->FormatText, CString(u"xxx.xx"));
    // DisplayText was never set on the saved field, so loading has to take it from the format.
    EXPECT_EQ(b->DisplayText, CString(u"xxx.xx"));
    EXPECT_EQ(b->MinValue, -5);
    EXPECT_EQ(b->MaxValue, 250);
    EXPECT_EQ(b->VariableName, CString(u"LevelSetpoint"));
    // A field left at its defaults reads back as one.
    CXAMLDrawNumeric plain;
    // This assignment frees the first loaded field, leaving b dangling until the next line sets it
    // anew.
    back = LoadXML(SaveXML(plain, u"XAMLDrawNumeric"));
    b = dynamic_cast<CXAMLDrawNumeric*>(back.get());
    ASSERT_TRUE(b);
    EXPECT_FALSE(b->PromptPad);
    EXPECT_EQ(b->FormatText, CString(u"x"));
    EXPECT_EQ(b->MaxValue, 100);
}
