// The filter dialog driven as an operator would: which rows each use shows,
// the severity conditions, the date rules that keep the dialog open, dates
// held in UTC, the project's captions and the "..." pads.
#include "platform/platform.h"

#include "platform/ui/ui.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/RuntimeServices.h"
#include "runtime/shell/dialogs/DBFilter.h"
#include "tests/runtime/shell/DialogDriver.h"
#include "tests/common/RuntimeFakes.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace shelltest;

// The beep observer is a plain function pointer and cannot carry state, so the beeps land in this
// global. SetUp empties it, and a test that runs several dialogs must empty it before each one.
std::vector<UINT> g_beeps;
void RecordBeep(UINT type) { g_beeps.push_back(type); }

// Stands in for the project's string table. An id that is not in texts gives FALSE and leaves the
// caller's text untouched; the caption test relies on this to see built-in captions survive.
class ProjectStrings : public IProjectStrings {
public:
    std::map<CString, CString> texts;
    BOOL GetStringFromID(const CString& id, CString& text) override {
        auto it = texts.find(id);
        if (it == texts.end()) return FALSE;
        text = it->second;
        return TRUE;
    }
};

// The operator's text pad: answers with the next text, or cancels.
class PadAnswers : public testutil::PadEntry {
public:
    std::vector<CString> answers;
    int asked = 0;
    // Answers are used up from the front, one per call. The call is counted before the list is
    // checked, so a cancelled pad is counted too: four answers and five presses give asked == 5.
    BOOL AlphaNumericEntry(CString& value, BOOL, BOOL, const char16_t*, UINT) override {
        ++asked;
        EXPECT_TRUE(value.IsEmpty()) << "the pads open empty";
        if (answers.empty()) return FALSE;
        value = answers.front();
        answers.erase(answers.begin());
        return TRUE;
    }
    // The numeric pad acts as if the operator had cancelled it.
    BOOL NumericEntry(double&, BOOL, const char16_t*, double*, double*, const char16_t*, BYTE) override {
        return FALSE;
    }
};

// Lends its two fakes to the runtime by raw pointer for the length of one test. They are members,
// so they outlive the dialog run in the test body, and TearDown must take them out before the
// fixture is destroyed.
class DBFilter : public ::testing::Test {
protected:
    void SetUp() override {
        g_beeps.clear();
        plat::SetBeepObserver(&RecordBeep);
        InstallProjectStrings(&strings);
        InstallOperatorEntry(&pad);
        // With no offset, the dates in a test stay unshifted unless that test sets its own.
        GetGlobalData().m_nUTCOffsetMinutes = 0;
    }
    // The offset is reset here as well, since it is global and the UTC test leaves it at 60.
    void TearDown() override {
        InstallOperatorEntry(nullptr);
        InstallProjectStrings(nullptr);
        plat::SetBeepObserver(nullptr);
        GetGlobalData().m_nUTCOffsetMinutes = 0;
    }
    ProjectStrings strings;
    PadAnswers pad;
};

// The text is captured by value because the step runs later, inside DoModal, when the caller's
// temporary is gone.
Step SetText(int id, std::u16string text) {
    return [id, text](HWND dlg) { ::SetDlgItemTextW(dlg, id, text.c_str()); };
}
// Id 0 stands for the dialog itself, so its title is compared instead of a control's text.
Step Expect(int id, std::u16string text) {
    return [id, text](HWND dlg) { EXPECT_EQ(text, TextOf(id ? ::GetDlgItem(dlg, id) : dlg)) << "control " << id; };
}
// Dates are typed and expected through the same default formatting, so the tests do not spell out
// a date layout of their own.
std::u16string Shown(const COleDateTime& d) { return d.Format().GetString(); }

// The full list of controls whose visibility is checked. A control missing from a case's own set
// must be hidden, so a new row belongs here as well as in the sets that show it.
const std::set<int> kAllRows = {1037, 1042, 3,    1038, 1043, 4,    1039, 1075, 1040, 1076, 1041,
                                1001, 5,    1044, 1002, 6,    1003, 1004, 8,    1005, 1006, 9,
                                1047, 1077, 1048, 1078, 1007, 1008, 10,   1045, 1046, 7,    382};
// The rows shown when there are no event types, no tag names and no compare mode; the historical
// and trace sets add to these.
const std::set<int> kPlain = {1037, 1042, 3, 1038, 1043, 4, 1039, 1075, 1040, 1076};

}  // namespace

TEST_F(DBFilter, EachUseShowsItsRows) {
    // Compare is written out in full because it does not extend the plain set: the sort and user
    // rows disappear, and a second pair of dates (1047, 1077, 1048, 1078) joins the first.
    std::set<int> historical = kPlain, trace = kPlain, compare = {1039, 1075, 1040, 1076, 1047, 1077, 1048, 1078};
    historical.insert({1041, 1001, 5, 1044, 1002, 6, 1045, 1046, 7});
    trace.insert({1003, 1004, 8, 1005, 1006, 9, 1007, 1008, 10, 382});
    const struct {
        const char* use;
        std::vector<CString> eventTypes, tagNames;
        BYTE compare;
        std::set<int> visible;
    } cases[] = {
        {"plain", {}, {}, 0, kPlain},
        {"historical log", {u"Alarm", u"System"}, {}, 0, historical},
        {"trace", {}, {u"Pump1"}, 0, trace},
        {"both lists: historical wins", {u"Alarm"}, {u"Pump1"}, 0, historical},
        {"compare", {u"Alarm"}, {u"Pump1"}, 1, compare},
    };
    // The check runs as a step because IsWindowVisible also answers false for a child of a hidden
    // window, so the dialog has to be up. Comparing both ways catches a row wrongly shown as well
    // as one wrongly hidden.
    for (const auto& c : cases) {
        Driven<CDBFilter> dlg({[&](HWND h) {
                                   for (int id : kAllRows)
                                       EXPECT_EQ(c.visible.count(id) == 1, ::IsWindowVisible(::GetDlgItem(h, id)) != 0)
                                           << c.use << ": control " << id;
                               },
                               Press(IDCANCEL)},
                              0);
        dlg.m_eventTypeChoices = c.eventTypes;
        dlg.m_tagNameChoices = c.tagNames;
        // Groups are filled in for each case, so the plain and historical cases also prove that a
        // group list alone does not bring up the trace rows.
        dlg.m_tagGroupChoices = {u"Group"};
        dlg.m_bCompareMode = c.compare;
        EXPECT_EQ(IDCANCEL, dlg.DoModal()) << c.use;
    }
}

TEST_F(DBFilter, ListsAndValuesReachTheControlsAndComeBack) {
    Driven<CDBFilter> dlg(
        {[](HWND h) {
             EXPECT_EQ(u"Filter", TextOf(h));
             HWND conditions = ::GetDlgItem(h, 1002);
             // A failed ASSERT returns from this lambda alone; the remaining steps still run and
             // close the dialog.
             ASSERT_EQ(4, ::SendMessageW(conditions, CB_GETCOUNT, 0, 0));
             const char16_t* want[] = {u"none", u"=", u">", u"<"};
             for (int i = 0; i < 4; ++i) {
                 char16_t buf[16] = {};
                 ::SendMessageW(conditions, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf));
                 EXPECT_EQ(std::u16string(want[i]), buf);
             }
             // The condition travels as an index into the list above: 2 is ">", and the later
             // CB_SETCURSEL to 3 picks "<".
             EXPECT_EQ(2, ::SendMessageW(conditions, CB_GETCURSEL, 0, 0));
             EXPECT_EQ(2, ::SendDlgItemMessageW(h, 1001, CB_GETCOUNT, 0, 0));
             EXPECT_EQ(3, ::SendDlgItemMessageW(h, 1042, CB_GETCOUNT, 0, 0));
         },
         Expect(1043, u"admin"), Expect(1042, u"Time"), Expect(1046, u"5"), SetText(1043, u"oper"), SetText(1046, u"7"),
         SetText(1001, u"Alarm"), [](HWND h) { ::SendDlgItemMessageW(h, 1002, CB_SETCURSEL, 3, 0); }, Press(IDOK)},
        0);
    // Choices and values must be in place before DoModal, since the dialog fills its controls from
    // them as it opens.
    dlg.m_sortByChoices = {u"Time", u"User", u"Event"};
    dlg.m_eventTypeChoices = {u"Alarm", u"System"};
    dlg.m_strUser = u"admin";
    dlg.m_strSortBy = u"Time";
    dlg.m_nSeverity = 5;
    dlg.m_nSeverityConditionIndex = 2;
    ASSERT_EQ(IDOK, dlg.DoModal());
    EXPECT_EQ(CString(u"oper"), dlg.m_strUser);
    EXPECT_EQ(CString(u"Alarm"), dlg.m_strEventType);
    // The severity goes through the edit box as text: 5 is shown as "5", and the typed "7" comes
    // back as the number 7.
    EXPECT_EQ(7, dlg.m_nSeverity);
    EXPECT_EQ(3, dlg.m_nSeverityConditionIndex);
}

// A start that is not strictly before the end is refused, so equal dates fail too. An open range
// is accepted in normal use, but compare mode needs its end date.
TEST_F(DBFilter, DateRulesKeepTheDialogOpenWithABeep) {
    const COleDateTime early(2026, 3, 1, 8, 0, 0), late(2026, 3, 2, 8, 0, 0);
    const struct {
        const char* what;
        BYTE compare;
        std::u16string from, to;
        bool ends;
    } cases[] = {
        {"ordered range", 0, Shown(early), Shown(late), true},
        {"no dates", 0, u"", u"", true},
        {"only a start", 0, Shown(early), u"", true},
        {"text that is no date is not set", 0, u"yesterday-ish", Shown(late), true},
        {"equal dates", 0, Shown(early), Shown(early), false},
        {"start after end", 0, Shown(late), Shown(early), false},
        {"compare without an end", 1, Shown(early), u"", false},
        {"compare with a range", 1, Shown(early), Shown(late), true},
    };
    for (const auto& c : cases) {
        g_beeps.clear();
        std::vector<Step> steps = {SetText(1075, c.from), SetText(1076, c.to), Press(IDOK)};
        // Reached with the dialog still open after the refused OK. When this last step is done the
        // driver ends the dialog with kOutOfSteps, which is how the result below tells "stayed
        // open" from "closed".
        if (!c.ends)
            steps.push_back([](HWND h) { EXPECT_EQ(::GetDlgItem(h, 1075), ::GetFocus()) << "focus on From Date"; });
        Driven<CDBFilter> dlg(steps, 0);
        dlg.m_bCompareMode = c.compare;
        EXPECT_EQ(c.ends ? IDOK : kOutOfSteps, dlg.DoModal()) << c.what;
        // The whole list is compared, so a refusal must beep exactly once and an accepted range
        // not at all.
        EXPECT_EQ(c.ends ? std::vector<UINT>{} : std::vector<UINT>{MB_ICONQUESTION}, g_beeps) << c.what;
    }
    // Unreadable text counts as no date: the start comes back as 0 while the valid end is still
    // taken, and OK is not refused.
    Driven<CDBFilter> dlg({SetText(1075, u"nonsense"), SetText(1076, Shown(late)), Press(IDOK)}, 0);
    ASSERT_EQ(IDOK, dlg.DoModal());
    EXPECT_EQ(0.0, static_cast<DATE>(dlg.m_fromDate));
    EXPECT_EQ(late, dlg.m_toDate);
}

// With an offset of 60 minutes, 10:00 UTC is shown as 11:00. On OK the untouched start goes back
// to 10:00 and the typed 12:30 is stored as 11:30. The end date was never set, so its box opens
// empty.
TEST_F(DBFilter, UtcDatesAreShownAndReadInLocalTime) {
    GetGlobalData().m_nUTCOffsetMinutes = 60;
    const COleDateTime utc(2026, 3, 1, 10, 0, 0), local(2026, 3, 1, 11, 0, 0);
    Driven<CDBFilter> dlg({Expect(1075, Shown(local)), Expect(1076, u""),
                           SetText(1076, Shown(COleDateTime(2026, 3, 1, 12, 30, 0))), Press(IDOK)},
                          0);
    dlg.m_bDatesInUtc = 1;
    dlg.m_fromDate = utc;
    ASSERT_EQ(IDOK, dlg.DoModal());
    EXPECT_EQ(utc, dlg.m_fromDate);
    EXPECT_EQ(COleDateTime(2026, 3, 1, 11, 30, 0), dlg.m_toDate);
}

// Four captions have a project text and must change. Cancel and "Sort by :" have none, so they
// keep their built-in wording.
TEST_F(DBFilter, ProjectTextsReplaceCaptions) {
    strings.texts = {{u"_TITLE_DBFILTER_", u"Filtro"},
                     {u"_OK_DBFILTER_", u"Va bene"},
                     {u"_SEVCOND_DBFILTER_", u"Condizione"},
                     {u"_FROMDATE_COMP_DBFILTER_", u"Dal (confronto)"}};
    Driven<CDBFilter> dlg({Expect(0, u"Filtro"), Expect(IDOK, u"Va bene"), Expect(IDCANCEL, u"Cancel"),
                           Expect(1044, u"Condizione"), Expect(1047, u"Dal (confronto)"), Expect(1037, u"Sort by :"),
                           Press(IDCANCEL)},
                          0);
    EXPECT_EQ(IDCANCEL, dlg.DoModal());
}

TEST_F(DBFilter, PadsReplaceTheirFieldAndSelectIt) {
    // Taken in the order of the presses: 3 gets "Pump", 4 "oper", 6 "=" and 10 "Level". Nothing is
    // left for button 8, so that pad is cancelled and field 1004 stays empty.
    pad.answers = {u"Pump", u"oper", u"=", u"Level"};
    auto selected = [](int id, bool combo, DWORD end) {
        return [=](HWND h) {
            // Starting at 9 makes a message that was never answered fail the checks, as neither 0
            // nor 4 would be found.
            DWORD a = 9, b = 9;
            ::SendDlgItemMessageW(h, id, combo ? CB_GETEDITSEL : EM_GETSEL, reinterpret_cast<WPARAM>(&a),
                                  reinterpret_cast<LPARAM>(&b));
            EXPECT_EQ(0u, a) << "control " << id;
            EXPECT_EQ(end, b) << "control " << id;
        };
    };
    Driven<CDBFilter> dlg({Press(3), Expect(1042, u"Pump"), selected(1042, true, 4), Press(4), Expect(1043, u"oper"),
                           selected(1043, false, 4), Press(6),
                           [](HWND h) { EXPECT_EQ(1, ::SendDlgItemMessageW(h, 1002, CB_GETCURSEL, 0, 0)); }, Press(10),
                           Expect(1008, u"Level"), Press(8), Expect(1004, u""), Press(IDOK)},
                          0);
    // Event types alone leave buttons 8 and 10 hidden, but Press posts WM_COMMAND straight to the
    // dialog, so their handlers run all the same.
    dlg.m_eventTypeChoices = {u"Alarm"};
    ASSERT_EQ(IDOK, dlg.DoModal());
    EXPECT_EQ(5, pad.asked) << "every button asks, a cancelled pad changes nothing";
    EXPECT_EQ(CString(u"Pump"), dlg.m_strSortBy);
    // The pad's "=" was matched to an entry of the condition list, and the dialog returns that
    // entry's index, 1.
    EXPECT_EQ(1, dlg.m_nSeverityConditionIndex);
}
