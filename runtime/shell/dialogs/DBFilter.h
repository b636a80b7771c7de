// CDBFilter: the filter-and-sort dialog that the table windows (historical
// log, trace, data logger, recipes) open before they query their tables.
// The caller fills the choices and initial values, runs it modally and
// builds its query from what is left in the members after OK. The mode
// follows the choices: no event types and no tag names give the plain
// filter (sort, user, dates), event types the historical-log filter, tag
// names the trace filter; the compare mode shows a second date range.
#pragma once

#include "platform/mfc/OleDateTime.h"
#include "platform/ui/Dialog.h"

#include <vector>

class CDBFilter : public CDialog {
public:
    enum { IDD = 29016 };
    // sizeClass: the project's dialog size class (1 small, 2 large).
    explicit CDBFilter(int sizeClass, CWnd* parent = nullptr);

    // IDOK, IDCANCEL, or -1 when the template cannot be made.
    INT_PTR DoModal() override;

    // A zero date is "not set".
    COleDateTime m_fromDate, m_toDate, m_fromDateCompare, m_toDateCompare;
    std::vector<CString> m_sortByChoices, m_eventTypeChoices, m_tagGroupChoices, m_tagNameChoices;
    BYTE m_bCompareMode = 0;
    // The four dates are UTC and shown in local time.
    BYTE m_bDatesInUtc = 0;
    int m_bUseTimeStamp = 0;
    int m_nSizeClass = 0;
    CString m_strUser, m_strSortBy, m_strEventType;
    // 0 none, 1 "=", 2 ">", 3 "<".
    int m_nSeverityConditionIndex = 0;
    int m_nSeverity = 0;
    CString m_strTagGroup, m_strTagName, m_strTagDescription;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    void ChooseMode();
    void ShowDate(int id, const COleDateTime& date);
    void ReadDate(int id, COleDateTime& date);
    void OnPadButton(int button);
    std::vector<WORD> m_template;
};
