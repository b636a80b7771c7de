// The pen settings dialog driven by posted keys, the trend's edit of a pen
// through it, and the pen the operator selects in the legend.
#include "platform/platform.h"

#include "platform/ui/ui.h"
#include "runtime/drawing/DrawKinds.h"
#include "runtime/drawing/trend/DrawTrend.h"
#include "runtime/drawing/trend/TrendPenDialog.h"
#include "runtime/shell/dialogs/DBFilter.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/RuntimeServices.h"
#include "tests/runtime/drawing/FakeScreen.h"
#include "tests/runtime/shell/DialogDriver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace shelltest;

class Boxes : public IMessageBox {
public:
    int Show(const CString& text, UINT, UINT) override {
        shown.push_back(text.ToUtf8());
        return IDOK;
    }
    std::vector<std::string> shown;
};

Step SetText(int id, std::u16string text) {
    return [id, text](HWND dlg) { ::SetDlgItemTextW(dlg, id, text.c_str()); };
}
Step Click(int id) {
    return [id](HWND dlg) { ::SendMessageW(::GetDlgItem(dlg, id), BM_CLICK, 0, 0); };
}

class PenDialog : public ::testing::Test {
protected:
    void SetUp() override {
        InstallMessageBox(&boxes);
        GetGlobalData().m_chDecimalSep = u'.';
    }
    void TearDown() override {
        InstallMessageBox(nullptr);
        CDrawTrendObj::SetPenDialogRunner(nullptr);
    }
    Boxes boxes;
};

TEST_F(PenDialog, RangeRulesKeepTheDialogOpen) {
    const struct {
        const char* what;
        std::u16string min, max;
        bool logarithmic;
        const char* message;  // null: accepted
    } cases[] = {
        {"min = max", u"10", u"10", false, "The Max number must be greater than the lower !"},
        {"logarithmic from 0", u"0", u"10", true, "Minimum value must be great than 0 !"},
        {"negative minimum, linear", u"-5", u"10", false, nullptr},
    };
    for (const auto& c : cases) {
        boxes.shown.clear();
        std::vector<Step> steps = {SetText(CTrendPenSettings::IDC_PEN_MIN, c.min),
                                   SetText(CTrendPenSettings::IDC_PEN_MAX, c.max)};
        if (c.logarithmic) steps.push_back(Click(CTrendPenSettings::IDC_PEN_LOGARITHMIC));
        steps.push_back(Press(IDOK));
        steps.push_back(Press(IDCANCEL));  // reached only while the dialog stays open
        Driven<CTrendPenSettings> dlg(steps);
        const INT_PTR result = dlg.DoModal();
        if (c.message) {
            EXPECT_EQ(result, IDCANCEL) << c.what;
            ASSERT_EQ(boxes.shown.size(), 1u) << c.what;
            EXPECT_EQ(boxes.shown[0], c.message);
        } else {
            EXPECT_EQ(result, IDOK) << c.what;
            EXPECT_TRUE(boxes.shown.empty()) << c.what;
            EXPECT_EQ(dlg.MinValue, -5.0);
        }
    }
}

// Keys posted to the range edits step them through their up-downs within
// 0..32767; a click on the caption's OK box closes the dialog with OK.
TEST_F(PenDialog, UpDownsStepTheRangeAndTheCaptionOkCloses) {
    auto key = [](int id, UINT vk, int times) {
        return Step([id, vk, times](HWND dlg) {
            HWND edit = ::GetDlgItem(dlg, id);
            for (int i = 0; i < times; ++i) {
                ::PostMessageW(edit, WM_KEYDOWN, vk, 0);
                ::PostMessageW(edit, WM_KEYUP, vk, 0);
            }
        });
    };
    Driven<CTrendPenSettings> dlg(
        {[](HWND h) {
             EXPECT_TRUE(::GetWindowLongW(h, GWL_EXSTYLE) & WS_EX_CAPTIONOKBTN);
             EXPECT_EQ(::GetDlgItem(h, IDOK), nullptr);
             for (int id : {CTrendPenSettings::IDC_PEN_MIN_SPIN, CTrendPenSettings::IDC_PEN_MAX_SPIN}) {
                 int lo = -1, hi = -1;
                 ::SendDlgItemMessageW(h, id, UDM_GETRANGE32, reinterpret_cast<WPARAM>(&lo),
                                       reinterpret_cast<LPARAM>(&hi));
                 EXPECT_EQ(lo, 0);
                 EXPECT_EQ(hi, 32767);
             }
             EXPECT_EQ(reinterpret_cast<HWND>(
                           ::SendDlgItemMessageW(h, CTrendPenSettings::IDC_PEN_MIN_SPIN, UDM_GETBUDDY, 0, 0)),
                       ::GetDlgItem(h, CTrendPenSettings::IDC_PEN_MIN));
         },
         // -100 lies below the range: the first step lands on its end.
         key(CTrendPenSettings::IDC_PEN_MIN, VK_DOWN, 2), key(CTrendPenSettings::IDC_PEN_MIN, VK_UP, 3),
         SetText(CTrendPenSettings::IDC_PEN_MAX, u"32765"), key(CTrendPenSettings::IDC_PEN_MAX, VK_UP, 4),
         [](HWND h) {
             EXPECT_EQ(TextOf(::GetDlgItem(h, CTrendPenSettings::IDC_PEN_MIN)), u"3");
             EXPECT_EQ(TextOf(::GetDlgItem(h, CTrendPenSettings::IDC_PEN_MAX)), u"32767");
             // The OK box at the caption's right end, in client coordinates.
             RECT c;
             ::GetClientRect(h, &c);
             const int y = -::GetSystemMetrics(SM_CYCAPTION) / 2;
             ::PostMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON,
                            MAKELPARAM(c.right - 8, static_cast<WORD>(static_cast<SHORT>(y))));
             ::PostMessageW(h, WM_LBUTTONUP, 0, MAKELPARAM(c.right - 8, static_cast<WORD>(static_cast<SHORT>(y))));
         }});
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.MinValue, 3.0);
    EXPECT_EQ(dlg.MaxValue, 32767.0);
}

// The template gives the Variable and Format boxes their dropped heights;
// closed, they cover none of the fields and check boxes under them.
TEST_F(PenDialog, ClosedCombosLeaveTheFieldsUnderThemFree) {
    Driven<CTrendPenSettings> dlg(
        {[](HWND h) {
             for (int id : {CTrendPenSettings::IDC_PEN_VARIABLE, CTrendPenSettings::IDC_PEN_FORMAT}) {
                 RECT box;
                 ::GetWindowRect(::GetDlgItem(h, id), &box);
                 for (HWND c = ::GetWindow(h, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
                     if (::GetDlgCtrlID(c) == id || !::IsWindowVisible(c)) continue;
                     RECT r, both;
                     ::GetWindowRect(c, &r);
                     EXPECT_FALSE(::IntersectRect(&both, &box, &r))
                         << "box " << id << " covers control " << ::GetDlgCtrlID(c);
                 }
             }
             for (int id : {CTrendPenSettings::IDC_PEN_MIN, CTrendPenSettings::IDC_PEN_MAX,
                            CTrendPenSettings::IDC_PEN_SCALE_RIGHT, CTrendPenSettings::IDC_PEN_VISIBLE}) {
                 RECT r;
                 ::GetWindowRect(::GetDlgItem(h, id), &r);
                 const POINT centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
                 EXPECT_EQ(::WindowFromPoint(centre), ::GetDlgItem(h, id)) << "a click reaches control " << id;
             }
         },
         Press(IDCANCEL)});
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

TEST_F(PenDialog, ControlsShowAndReturnTheValues) {
    Driven<CTrendPenSettings> dlg(
        {[](HWND h) {
             EXPECT_EQ(TextOf(h), u"Pen Properties");
             EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(h, CTrendPenSettings::IDC_PEN_NAME)));
             EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(h, CTrendPenSettings::IDC_PEN_VARIABLE)));
             HWND formats = ::GetDlgItem(h, CTrendPenSettings::IDC_PEN_FORMAT);
             EXPECT_EQ(::SendMessageW(formats, CB_GETCOUNT, 0, 0), 17);
             EXPECT_EQ(TextOf(formats), u"x.xxx");
             EXPECT_EQ(TextOf(::GetDlgItem(h, CTrendPenSettings::IDC_PEN_NAME)), u"Tank");
         },
         // A format that is not in the list.
         SetText(CTrendPenSettings::IDC_PEN_FORMAT, u"%s%n"), Click(CTrendPenSettings::IDC_PEN_VISIBLE), Press(IDOK)});
    dlg.Name = u"Tank";
    dlg.Format = u"x.xxx";
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.Format, u"%s%n");
    EXPECT_EQ(dlg.Visible, 0);
    EXPECT_EQ(dlg.Name, u"Tank");
}

// What the runner of the next edit does with the dialog.
std::vector<Step> g_steps;
INT_PTR Drive(CTrendPenSettings& dialog) {
    Driven<CTrendPenSettings> driven(g_steps);
    driven.ShowScale = dialog.ShowScale;
    driven.ScaleRightBottom = dialog.ScaleRightBottom;
    driven.Visible = dialog.Visible;
    driven.Format = dialog.Format;
    driven.Variable = dialog.Variable;
    driven.MinValue = dialog.MinValue;
    driven.Name = dialog.Name;
    driven.MaxValue = dialog.MaxValue;
    driven.Logarithmic = dialog.Logarithmic;
    driven.AutoScale = dialog.AutoScale;
    driven.PlotTimeStamp = dialog.PlotTimeStamp;
    const INT_PTR result = driven.DoModal();
    dialog.ShowScale = driven.ShowScale;
    dialog.ScaleRightBottom = driven.ScaleRightBottom;
    dialog.Visible = driven.Visible;
    dialog.Format = driven.Format;
    dialog.MinValue = driven.MinValue;
    dialog.MaxValue = driven.MaxValue;
    dialog.Logarithmic = driven.Logarithmic;
    dialog.AutoScale = driven.AutoScale;
    dialog.PlotTimeStamp = driven.PlotTimeStamp;
    return result;
}

class PenEdit : public PenDialog {
protected:
    void SetUp() override {
        PenDialog::SetUp();
        RegisterDrawObjectKinds();
        trend = std::make_unique<CDrawTrendObj>(RECT{0, 0, 400, 300});
        trend->SetScreen(&screen);
        CTrendObj pen;
        pen.name = u"Tank";
        pen.var = u"Level";
        pen.fmt = u"x.x";
        pen.min = 0;
        pen.max = 100;
        // Zoomed in.
        pen.ScaleMin = 20;
        pen.ScaleMax = 40;
        trend->AddPen(pen);
        CDrawTrendObj::SetPenDialogRunner(&Drive);
    }
    void TearDown() override {
        trend.reset();
        PenDialog::TearDown();
    }
    CTrendObj& Pen() { return trend->Pens.front(); }
    FakeScreen screen;
    std::unique_ptr<CDrawTrendObj> trend;
};

TEST_F(PenEdit, ConfirmReplacesTheZoomedRangeAndCancelChangesNothing) {
    g_steps = {SetText(CTrendPenSettings::IDC_PEN_MIN, u"-10"), SetText(CTrendPenSettings::IDC_PEN_MAX, u"250.5"),
               SetText(CTrendPenSettings::IDC_PEN_FORMAT, u"x.xxx"), Press(IDCANCEL)};
    EXPECT_FALSE(trend->EditPenProperties(Pen()));
    EXPECT_EQ(Pen().ScaleMin, 20.0);
    EXPECT_EQ(Pen().min, 0.0);
    EXPECT_EQ(Pen().fmt, u"x.x");

    g_steps.back() = Press(IDOK);
    EXPECT_TRUE(trend->EditPenProperties(Pen()));
    EXPECT_EQ(Pen().min, -10.0);
    EXPECT_EQ(Pen().ScaleMin, -10.0);
    EXPECT_EQ(Pen().max, 250.5);
    EXPECT_EQ(Pen().ScaleMax, 250.5);
    EXPECT_EQ(Pen().fmt, u"x.xxx");
    // The value text follows the mask.
    CString text;
    Pen().FormatValue(text, 3.14159);
    EXPECT_EQ(text, u"3.142");

    // A printf text typed as the format is never used as one.
    g_steps = {SetText(CTrendPenSettings::IDC_PEN_FORMAT, u"%s%s%n"), Press(IDOK)};
    EXPECT_TRUE(trend->EditPenProperties(Pen()));
    Pen().FormatValue(text, 1.5);
    EXPECT_EQ(text.Find(u"%n"), -1);
}

TEST_F(PenEdit, AClientCopyOpensNothing) {
    screen.clientCopy = true;
    g_steps = {[](HWND) { ADD_FAILURE() << "the dialog opened"; }, Press(IDOK)};
    EXPECT_FALSE(trend->EditPenProperties(Pen()));
}

TEST_F(PenEdit, SelectedPenShowsItsScale) {
    for (int i = 0; i < 3; ++i) {
        CTrendObj pen;
        pen.name.Format(u"P%d", i + 2);
        pen.scale = 0;
        trend->AddPen(pen);
    }
    auto pens = [&](int index) -> CTrendObj& { return *trend->GetListedPen(index); };
    ASSERT_NE(trend->GetListedPen(3), nullptr);
    trend->SelectPen(pens(2), 2);
    EXPECT_EQ(pens(2).scale, 1);
    EXPECT_EQ(trend->CurrentSelectedPen, 2);
    trend->SelectPen(pens(3), 3);
    EXPECT_EQ(pens(2).scale, 0);
    EXPECT_EQ(pens(3).scale, 1);
    trend->SelectPen(pens(3), 3);
    EXPECT_EQ(pens(3).scale, 0);
    EXPECT_EQ(trend->CurrentSelectedPen, -1);
}

}  // namespace

// The period dialog sets the explicit frame and the compare frame and asks
// for a reload; cancel changes nothing; a client's copy only tells the client.
namespace {
COleDateTime g_from, g_to, g_compareFrom;
INT_PTR g_filterAnswer = IDOK;
INT_PTR AnswerFilter(CDBFilter& dialog) {
    EXPECT_TRUE(dialog.m_bCompareMode);
    dialog.m_fromDate = g_from;
    dialog.m_toDate = g_to;
    dialog.m_fromDateCompare = g_compareFrom;
    return g_filterAnswer;
}
}  // namespace

TEST_F(PenEdit, PeriodDialogSetsTheFramesOnlyOnOk) {
    CDrawTrendObj::SetFilterDialogRunner(&AnswerFilter);
    trend->DataAnalysis = 1;
    trend->FramePage = 3;
    g_from = COleDateTime(2026, 3, 10, 12, 0, 0);
    g_to = COleDateTime(2026, 3, 10, 13, 0, 0);
    g_compareFrom = COleDateTime(2026, 3, 9, 12, 0, 0);
    g_filterAnswer = IDCANCEL;
    EXPECT_FALSE(trend->ShowFilterDialog());
    EXPECT_EQ(trend->FramePage, 3);
    EXPECT_EQ(trend->dateFrom.m_dt, 0.0);

    g_filterAnswer = IDOK;
    EXPECT_TRUE(trend->ShowFilterDialog());
    EXPECT_EQ(trend->FramePage, 0);
    EXPECT_EQ(trend->dateFrom, g_from);
    EXPECT_EQ(trend->dateTo, g_to);
    EXPECT_EQ(trend->dateFromCompare, g_compareFrom);
    COleDateTime from, to;
    trend->GetCurrentTimeFrame(from, to);
    EXPECT_EQ(from, g_from);
    EXPECT_EQ(to, g_to);

    screen.clientCopy = true;
    g_from = COleDateTime(2026, 1, 1, 0, 0, 0);
    EXPECT_FALSE(trend->ShowFilterDialog());
    EXPECT_EQ(trend->dateFrom, COleDateTime(2026, 3, 10, 12, 0, 0));
    CDrawTrendObj::SetFilterDialogRunner(nullptr);
}
