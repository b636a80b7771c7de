// The operator's entries through a project's own input screens: what the
// screen is given, how its answers are read back, scaled and checked, and
// that the caller's bounds come back unchanged whatever happens.
#include "platform/platform.h"

#include "platform/ui/ui.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/shell/dialogs/OperatorEntry.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Puts a scripted screen in the operator's place and drives COperatorEntry through it. Each entry
// call lands in RunParameterScreen, which logs the setting name and passes the parameter map to
// the test's lambda; the lambda checks the map and writes its answers back under the keys the
// entry object reads. Message boxes end up in g_boxes, which tells a refused answer from a
// cancelled one. The running flag and the box answerer are process-wide, so SetUp and TearDown
// have to set and reset them in pairs.
class FakeScreens : public IEntryScreens {
public:
    // What the screen does with the parameters; its result is the run's.
    std::function<int(const CString& setting, EntryParameters&, const EntryFormats&)> screen;
    std::vector<CString> runs;
    int KeypadSizeClass() override { return 0; }
    int RunParameterScreen(const char16_t* setting, EntryParameters& p, const EntryFormats& f) override {
        runs.push_back(setting);
        // Without a lambda the run answers -1, and the comment entries then return -1 too. The
        // lambdas below return 1 for an answered screen and 0 for a cancelled one.
        return screen ? screen(setting, p, f) : -1;
    }
};

// Global because RecordBox is a free function without access to the fixture.
std::vector<std::u16string> g_boxes;
int RecordBox(HWND, const std::u16string& text, const std::u16string&, UINT) {
    g_boxes.push_back(text);
    return IDOK;
}

class OperatorEntry : public ::testing::Test {
protected:
    void SetUp() override {
        g_boxes.clear();
        plat::SetMessageBoxAnswerer(&RecordBox);
        GetGlobalData().m_bRunning = true;
    }
    void TearDown() override {
        plat::SetMessageBoxAnswerer(nullptr);
        GetGlobalData().m_bRunning = false;
    }
    // Declared before entry, which takes its address: members are destroyed in reverse order, so
    // the pointer holds for entry's whole life.
    FakeScreens screens;
    COperatorEntry entry{&screens};
};

// Two places after the point: with 2 as the last argument a stored 1234 is shown as 12.34.
const char16_t kHundredths[] = {u'x', u'x', u'.', u'x', u'x', 0};

}  // namespace

TEST_F(OperatorEntry, TextScreenAnswerIsCheckedAgainstTheLength) {
    screens.screen = [this](const CString&, EntryParameters& p, const EntryFormats&) {
        // The run is logged before the lambda is called, so the size is already 1 in the first
        // run. The second call passes another value, no title and no limit, so these checks would
        // fail there.
        if (screens.runs.size() == 1) {
            EXPECT_EQ(CString(u"ab"), CString(p[CString(u"value_")].bstrVal));
            EXPECT_EQ(VT_UI4, p[CString(u"maxChars_")].vt);
            EXPECT_EQ(CString(u"_TITLE_ID_"), CString(p[CString(u"title_")].bstrVal)) << "the title as given";
        }
        p[CString(u"value_")] = CComVariant(u"abcd");
        p[CString(u"OK_")] = CComVariant(true);
        return 1;
    };
    CString value(u"ab");
    // Four characters against a limit of 3: the entry fails and shows the box, yet value already
    // holds the answer. An unchanged value is therefore no sign of a refusal.
    EXPECT_FALSE(entry.AlphaNumericEntry(value, FALSE, FALSE, u"_TITLE_ID_", 3));
    EXPECT_EQ(CString(u"abcd"), value);
    ASSERT_EQ(1u, g_boxes.size());
    EXPECT_EQ(u"Please enter no more than 3 characters.", g_boxes[0]);

    g_boxes.clear();
    EXPECT_TRUE(entry.AlphaNumericEntry(value, FALSE, FALSE, nullptr, 0)) << "no limit";
    EXPECT_TRUE(g_boxes.empty());
    ASSERT_EQ(2u, screens.runs.size());
    EXPECT_EQ(CString(u"AlphaNumericScreen"), screens.runs[0]);
}

TEST_F(OperatorEntry, NumberScreenSeesScaledValuesAndBoundsComeBack) {
    // The limits start at -1 so that a minimum of 0 can only have been read from the parameters.
    double seenValue = 0, seenMin = -1, seenMax = -1;
    // These three are captured by reference; changing them between calls scripts the next run.
    int answer = 1;
    double typed = 12.5;
    bool ok = true;
    screens.screen = [&](const CString& setting, EntryParameters& p, const EntryFormats& f) {
        EXPECT_EQ(CString(u"NumericScreen"), setting);
        EXPECT_EQ(3u, f.size()) << "the mask goes to value_, maxValue_ and minValue_";
        seenValue = p[CString(u"value_")].dblVal;
        seenMin = p[CString(u"minValue_")].dblVal;
        seenMax = p[CString(u"maxValue_")].dblVal;
        p[CString(u"value_")] = CComVariant(typed);
        p[CString(u"OK_")] = CComVariant(ok);
        return answer;
    };
    double value = 1234, low = 0, high = 5000;
    // Scaled both ways: 1234 and 5000 go out as 12.34 and 50, and the typed 12.5 comes back as
    // 1250.
    EXPECT_TRUE(entry.NumericEntry(value, FALSE, nullptr, &high, &low, kHundredths, 2));
    EXPECT_DOUBLE_EQ(12.34, seenValue);
    EXPECT_DOUBLE_EQ(0, seenMin);
    EXPECT_DOUBLE_EQ(50, seenMax);
    EXPECT_DOUBLE_EQ(1250, value);
    EXPECT_EQ(0, low);
    EXPECT_EQ(5000, high);

    // A cancelled frame: nothing read, the bounds back.
    answer = 0;
    value = 1234;
    // The lambda still writes 12.5 and a true OK_; the result 0 alone keeps value at 1234.
    EXPECT_FALSE(entry.NumericEntry(value, FALSE, nullptr, &high, &low, kHundredths, 2));
    EXPECT_EQ(1234, value);
    EXPECT_EQ(0, low);
    EXPECT_EQ(5000, high);

    // Outside the bounds: the range message even when OK_ is false.
    answer = 1;
    ok = false;
    // Becomes 5001 when scaled back, one above the upper bound of 5000.
    typed = 50.01;
    EXPECT_FALSE(entry.NumericEntry(value, FALSE, nullptr, &high, &low, kHundredths, 2));
    ASSERT_EQ(1u, g_boxes.size());
    EXPECT_NE(std::u16string::npos, g_boxes[0].find(u"between")) << std::string(g_boxes[0].begin(), g_boxes[0].end());
    EXPECT_EQ(5000, high);

    // A mask without decimals, or a double, is never scaled.
    ok = true;
    typed = 7;
    value = 1234;
    const char16_t whole[] = {u'x', u'x', u'x', 0};
    EXPECT_TRUE(entry.NumericEntry(value, FALSE, nullptr, &high, &low, whole, 2));
    EXPECT_DOUBLE_EQ(1234, seenValue);
    EXPECT_EQ(7, value);
    value = 1234;
    // The hundredths mask again, but 8 instead of 2 as the last argument: now the type alone stops
    // the scaling.
    EXPECT_TRUE(entry.NumericEntry(value, FALSE, nullptr, &high, &low, kHundredths, 8));
    EXPECT_DOUBLE_EQ(1234, seenValue);
}

TEST_F(OperatorEntry, CommentsUseTheirScreensOrAnswerMinusOne) {
    CString comment;
    BOOL forAll = TRUE;
    EXPECT_EQ(-1, entry.TraceCommentEntry(1, 2, u"t", u"obj", comment, nullptr, 8));
    EXPECT_EQ(-1, entry.AckCommentEntry(u"t", u"s", u"h", u"on", u"off", forAll, comment));
    // With a null screens pointer a comment entry still answers -1.
    COperatorEntry padsOnly(nullptr);
    EXPECT_EQ(-1, padsOnly.TraceCommentEntry(1, 2, u"t", u"obj", comment, nullptr, 8));

    // Comment screens run also while no project runs.
    GetGlobalData().m_bRunning = false;
    screens.screen = [](const CString& setting, EntryParameters& p, const EntryFormats&) {
        if (setting == CString(u"AckCommentScreen")) {
            EXPECT_EQ(VT_BOOL, p[CString(u"UseForAll_")].vt);
            EXPECT_EQ(VARIANT_TRUE, p[CString(u"UseForAll_")].boolVal);
            // The opposite of what went in, so forAll turning FALSE proves that it is read back.
            p[CString(u"UseForAll_")] = CComVariant(false);
        } else {
            EXPECT_EQ(CString(u"obj"), CString(p[CString(u"ChangingObject_")].bstrVal));
        }
        p[CString(u"Comment_")] = CComVariant(u"checked");
        p[CString(u"OK_")] = CComVariant(true);
        return 1;
    };
    EXPECT_EQ(1, entry.AckCommentEntry(u"t", u"s", u"h", u"on", u"off", forAll, comment));
    EXPECT_FALSE(forAll);
    EXPECT_EQ(CString(u"checked"), comment);
    // Emptied so that the second "checked" can only come from the trace screen.
    comment.Empty();
    EXPECT_EQ(1, entry.TraceCommentEntry(1, 2, u"t", u"obj", comment, nullptr, 8));
    EXPECT_EQ(CString(u"checked"), comment);
}
