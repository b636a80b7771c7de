// CDBFilter: the filter-and-sort dialog that the table windows open before
// they query their tables.
#include "platform/platform.h"

#include "runtime/shell/dialogs/DBFilter.h"

#include "platform/ui/ui.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/RuntimeServices.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/shell/dialogs/EntryPads.h"

#include <mutex>

namespace {

enum : WORD {
    kSortByLabel = 1037,
    kSortBy = 1042,
    kSortByPad = 3,
    kUserLabel = 1038,
    kUser = 1043,
    kUserPad = 4,
    kFromLabel = 1039,
    kFrom = 1075,
    kToLabel = 1040,
    kTo = 1076,
    kEventTypeLabel = 1041,
    kEventType = 1001,
    kEventTypePad = 5,
    kSevCondLabel = 1044,
    kSevCond = 1002,
    kSevCondPad = 6,
    kTagGroupLabel = 1003,
    kTagGroup = 1004,
    kTagGroupPad = 8,
    kTagNameLabel = 1005,
    kTagName = 1006,
    kTagNamePad = 9,
    kFromCompareLabel = 1047,
    kFromCompare = 1077,
    kToCompareLabel = 1048,
    kToCompare = 1078,
    kTagDescLabel = 1007,
    kTagDesc = 1008,
    kTagDescPad = 10,
    kSeverityLabel = 1045,
    kSeverity = 1046,
    kSeverityPad = 7,
    kUseTimeStamp = 382,
};

// The severity conditions are program strings from this id on, up to the
// first id without text.
constexpr UINT kFirstSeverityCondition = 7789;

void RegisterFilterStrings() {
    static std::once_flag once;
    std::call_once(once, [] {
        static const StringResource strings[] = {{7789, u"none"}, {7790, u"="}, {7791, u">"}, {7792, u"<"}};
        RegisterStringResources(strings);
    });
}

constexpr short kLabelX = 7, kLabelW = 78, kFieldX = 88, kFieldW = 100, kPadX = 192;

plat::DialogItemSpec Combo(WORD id, short y, DWORD type) {
    return {static_cast<DWORD>(WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL) | type,
            kFieldX,
            y,
            kFieldW,
            12,
            id,
            u"ComboBox",
            u""};
}
plat::DialogItemSpec Field(WORD id, short y, DWORD extra = 0) {
    plat::DialogItemSpec f = PadField(id, kFieldX, y, kFieldW, 12);
    f.style |= extra;
    return f;
}
plat::DialogItemSpec Label(WORD id, short y, const char16_t* text, DWORD extra = 0) {
    plat::DialogItemSpec s = PadStatic(id, kLabelX, static_cast<short>(y + 2), kLabelW, 8, text);
    s.style |= extra;
    return s;
}
plat::DialogItemSpec Pad(WORD id, short y) { return PadKey(id, kPadX, y, 16, u"..."); }

// One row each; the rows of the three uses share their places, and the
// comparison range starts hidden.
std::vector<plat::DialogItemSpec> Items() {
    std::vector<plat::DialogItemSpec> items = {
        Label(kSortByLabel, 7, u"Sort by :"),
        Combo(kSortBy, 7, CBS_DROPDOWN | CBS_AUTOHSCROLL),
        Pad(kSortByPad, 7),
        Label(kUserLabel, 23, u"User :"),
        Field(kUser, 23),
        Pad(kUserPad, 23),
        Label(kFromLabel, 39, u"From Date :"),
        Field(kFrom, 39),
        Label(kToLabel, 55, u"To Date :"),
        Field(kTo, 55),
        Label(kEventTypeLabel, 71, u"Event Type :"),
        Combo(kEventType, 71, CBS_DROPDOWN | CBS_AUTOHSCROLL),
        Pad(kEventTypePad, 71),
        Label(kSevCondLabel, 87, u"Severity Condition"),
        Combo(kSevCond, 87, CBS_DROPDOWNLIST),
        Pad(kSevCondPad, 87),
        Label(kTagGroupLabel, 71, u"Tag Group :"),
        Combo(kTagGroup, 71, CBS_DROPDOWN | CBS_AUTOHSCROLL),
        Pad(kTagGroupPad, 71),
        Label(kTagNameLabel, 87, u"Tag Name"),
        Combo(kTagName, 87, CBS_DROPDOWN | CBS_AUTOHSCROLL),
        Pad(kTagNamePad, 87),
        Label(kFromCompareLabel, 71, u"From Date Compare :"),
        Field(kFromCompare, 71),
        Label(kToCompareLabel, 87, u"To Date Compare:"),
        Field(kToCompare, 87),
        Label(kTagDescLabel, 103, u"Tag Description :"),
        Field(kTagDesc, 103),
        Pad(kTagDescPad, 103),
        Label(kSeverityLabel, 103, u"Severity :"),
        Field(kSeverity, 103),
        Pad(kSeverityPad, 103),
        {static_cast<DWORD>(WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX), kFieldX, 119, kFieldW, 10,
         kUseTimeStamp, u"Button", u"Use Time Stamp"},
        PadKey(IDOK, 50, 137, 50, u"OK", BS_DEFPUSHBUTTON),
        PadKey(IDCANCEL, 115, 137, 50, u"Cancel"),
    };
    for (auto& item : items)
        if (item.id == kFromCompareLabel || item.id == kFromCompare || item.id == kToCompareLabel ||
            item.id == kToCompare)
            item.style &= ~static_cast<DWORD>(WS_VISIBLE);
    return items;
}

bool IsSet(const COleDateTime& d) { return static_cast<DATE>(d) != 0; }

// The date moved by the local offset from UTC, in whole seconds as the
// fields give them (the sum of day fractions alone drifts).
COleDateTime Shifted(const COleDateTime& d, int sign) {
    const COleDateTime moved =
        d + COleDateTimeSpan(sign * static_cast<double>(GetGlobalData().m_nUTCOffsetMinutes) / (24 * 60));
    COleDateTime exact;
    if (exact.SetDateTime(moved.GetYear(), moved.GetMonth(), moved.GetDay(), moved.GetHour(), moved.GetMinute(),
                          moved.GetSecond()) != 0)
        return moved;
    return exact;
}

void Show(HWND dlg, std::initializer_list<int> ids, bool show) {
    for (int id : ids) ::ShowWindow(::GetDlgItem(dlg, id), show ? SW_SHOW : SW_HIDE);
}

void AddAll(HWND combo, const std::vector<CString>& items) {
    for (const CString& s : items) ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s.GetString()));
}

}  // namespace

CDBFilter::CDBFilter(int sizeClass, CWnd* parent)
    : CDialog(static_cast<UINT>(IDD), parent), m_fromDate(0.0), m_toDate(0.0), m_fromDateCompare(0.0),
      m_toDateCompare(0.0), m_nSizeClass(sizeClass) {
    RegisterFilterStrings();
}

INT_PTR CDBFilter::DoModal() {
    const PadFont font = ReadPadFont(u"DBFilterFont", u"DBFilterFontSize", m_nSizeClass);
    m_lpDialogTemplate = BuildPadTemplate(m_template, 0, 0, 215, 157, u"Filter", font, Items());
    if (!m_lpDialogTemplate) return -1;
    return CDialog::DoModal();
}

void CDBFilter::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Text(pDX, kSortBy, m_strSortBy);
    DDX_Text(pDX, kUser, m_strUser);
    DDX_Text(pDX, kEventType, m_strEventType);
    DDX_CBIndex(pDX, kSevCond, m_nSeverityConditionIndex);
    DDX_Text(pDX, kSeverity, m_nSeverity);
    DDX_Text(pDX, kTagGroup, m_strTagGroup);
    DDX_Text(pDX, kTagName, m_strTagName);
    DDX_Text(pDX, kTagDesc, m_strTagDescription);
    DDX_Check(pDX, kUseTimeStamp, m_bUseTimeStamp);
}

void CDBFilter::ShowDate(int id, const COleDateTime& date) {
    if (!IsSet(date)) return;
    const COleDateTime shown = m_bDatesInUtc ? Shifted(date, 1) : date;
    ::SetDlgItemTextW(m_hWnd, id, shown.Format().GetString());
}

void CDBFilter::ReadDate(int id, COleDateTime& date) {
    char16_t text[128] = {};
    ::GetDlgItemTextW(m_hWnd, id, text, 128);
    CString s(text);
    s.Trim();
    COleDateTime parsed;
    if (s.IsEmpty() || !parsed.ParseDateTime(s.GetString(), 0, LANG_USER_DEFAULT)) {
        date = COleDateTime(0.0);
        return;
    }
    date = m_bDatesInUtc ? Shifted(parsed, -1) : parsed;
}

void CDBFilter::ChooseMode() {
    HWND dlg = m_hWnd;
    if ((m_eventTypeChoices.empty() && m_tagNameChoices.empty()) || m_bCompareMode) {
        Show(dlg,
             {kEventTypeLabel, kEventType, kSevCondLabel, kSevCond, kSeverityLabel, kSeverity, kUseTimeStamp,
              kTagGroupLabel, kTagGroup, kTagNameLabel, kTagName, kTagDescLabel, kTagDesc, kEventTypePad, kSevCondPad,
              kSeverityPad, kTagGroupPad, kTagNamePad, kTagDescPad},
             false);
        if (m_bCompareMode) {
            Show(dlg, {kSortByLabel, kSortBy, kSortByPad, kUserLabel, kUser, kUserPad}, false);
            Show(dlg, {kFromCompareLabel, kToCompareLabel, kFromCompare, kToCompare}, true);
        }
    } else if (!m_eventTypeChoices.empty()) {
        Show(dlg,
             {kUseTimeStamp, kTagGroupLabel, kTagGroup, kTagNameLabel, kTagName, kTagDescLabel, kTagDesc, kTagGroupPad,
              kTagNamePad, kTagDescPad},
             false);
        AddAll(::GetDlgItem(dlg, kEventType), m_eventTypeChoices);
    } else {
        Show(dlg,
             {kEventTypeLabel, kEventType, kSevCondLabel, kSevCond, kSeverityLabel, kSeverity, kEventTypePad,
              kSevCondPad, kSeverityPad},
             false);
        AddAll(::GetDlgItem(dlg, kTagGroup), m_tagGroupChoices);
        AddAll(::GetDlgItem(dlg, kTagName), m_tagNameChoices);
    }
}

BOOL CDBFilter::OnInitDialog() {
    ShowDate(kTo, m_toDate);
    ShowDate(kFrom, m_fromDate);
    ShowDate(kToCompare, m_toDateCompare);
    ShowDate(kFromCompare, m_fromDateCompare);
    ChooseMode();
    AddAll(::GetDlgItem(m_hWnd, kSortBy), m_sortByChoices);
    HWND conditions = ::GetDlgItem(m_hWnd, kSevCond);
    for (UINT id = kFirstSeverityCondition; HasStringResource(id); ++id) {
        const CString text = LoadStringResource(id);
        if (text.IsEmpty()) break;
        ::SendMessageW(conditions, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.GetString()));
    }
    CDialog::OnInitDialog();  // the members into the controls
    if (IProjectStrings* strings = GetProjectStrings()) {
        const struct {
            int id;
            const char16_t* key;
        } texts[] = {{IDOK, u"_OK_DBFILTER_"},
                     {IDCANCEL, u"_CANCEL_DBFILTER_"},
                     {kUserLabel, u"_USER_DBFILTER_"},
                     {0, u"_TITLE_DBFILTER_"},
                     {kSortByLabel, u"_SORTBY_DBFILTER_"},
                     {kFromLabel, u"_FROMDATE_DBFILTER_"},
                     {kToLabel, u"_TODATE_DBFILTER_"},
                     {kFromCompareLabel, u"_FROMDATE_COMP_DBFILTER_"},
                     {kToCompareLabel, u"_TODATE_COMP_DBFILTER_"},
                     {kEventTypeLabel, u"_EVENTTYPE_DBFILTER_"},
                     {kSevCondLabel, u"_SEVCOND_DBFILTER_"},
                     {kSeverityLabel, u"_SEVERITY_DBFILTER_"}};
        for (const auto& t : texts) {
            CString text;
            if (!strings->GetStringFromID(CString(t.key), text)) continue;
            if (t.id)
                ::SetDlgItemTextW(m_hWnd, t.id, text.GetString());
            else
                ::SetWindowTextW(m_hWnd, text.GetString());
        }
    }
    return TRUE;
}

void CDBFilter::OnOK() {
    if (!UpdateData(TRUE)) return;
    ReadDate(kTo, m_toDate);
    ReadDate(kFrom, m_fromDate);
    ReadDate(kToCompare, m_toDateCompare);
    ReadDate(kFromCompare, m_fromDateCompare);
    const bool refused = (m_bCompareMode && (!IsSet(m_fromDate) || !IsSet(m_toDate))) ||
                         (IsSet(m_fromDate) && IsSet(m_toDate) && m_fromDate >= m_toDate);
    if (refused) {
        ::MessageBeep(MB_ICONQUESTION);
        ::SetFocus(::GetDlgItem(m_hWnd, kFrom));
        return;
    }
    EndDialog(IDOK);
}

void CDBFilter::OnPadButton(int button) {
    static const struct {
        int button, field;
        bool combo;
    } pads[] = {{kSortByPad, kSortBy, true},   {kUserPad, kUser, false},         {kEventTypePad, kEventType, true},
                {kSevCondPad, kSevCond, true}, {kSeverityPad, kSeverity, false}, {kTagGroupPad, kTagGroup, true},
                {kTagNamePad, kTagName, true}, {kTagDescPad, kTagDesc, false}};
    for (const auto& p : pads) {
        if (p.button != button) continue;
        CString text;
        if (!GetGlobalData().AlphaNumericEntry(text, FALSE, FALSE, nullptr, 0)) return;
        HWND field = ::GetDlgItem(m_hWnd, p.field);
        ::SetWindowTextW(field, text.GetString());
        if (p.combo) {
            ::SendMessageW(field, CB_SETEDITSEL, 0, MAKELPARAM(0, -1));
        } else {
            ::SendMessageW(field, EM_SETSEL, 0, -1);
            ::SendMessageW(field, EM_SCROLLCARET, 0, 0);
        }
        return;
    }
}

BOOL CDBFilter::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    if (HIWORD(wParam) == BN_CLICKED && id >= kSortByPad && id <= kTagDescPad) {
        OnPadButton(id);
        return TRUE;
    }
    return CDialog::OnCommand(wParam, lParam);
}
