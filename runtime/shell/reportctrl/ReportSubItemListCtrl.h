// CReportSubItemListCtrl: the list of a report control's fields that are
// defined but not shown as columns, in definition order; a header column
// dropped on it is taken out of the header.
#pragma once

#include "platform/ui/Wnd.h"

class CReportCtrl;

class CReportSubItemListCtrl : public CListBox {
public:
    CReportSubItemListCtrl() = default;

    // Rebuilds the entries: each hidden field's caption with the field's
    // number as its item data.
    BOOL FillSubItemList();
    // A derived list may leave fields out.
    virtual BOOL IncludeSubItem(int subItem);

    CReportCtrl* m_pReport = nullptr;

protected:
    void PreSubclassWindow() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};
