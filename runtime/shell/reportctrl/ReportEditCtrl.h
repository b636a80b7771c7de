// CReportEditCtrl: the in-place editor of a report cell, optionally with a
// "..." button at its right. Tab, Return and Escape are taken as its ending
// key (Return does not end editing); leaving the field ends it and tells
// the report (RCN_ENDEDIT, control id 0) once.
#pragma once

#include "platform/ui/Wnd.h"

class CReportEditCtrl : public CEdit {
public:
    CReportEditCtrl(int item, int subItem, BOOL wantButton);
    ~CReportEditCtrl() override;
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    int m_nItem;
    int m_nSubItem;
    BOOL m_bWantButton;
    UINT m_nEndKey = VK_RETURN;
    CButton m_button;
    // The report ended the editing itself: no end is reported any more.
    void SetDone() { m_bDone = TRUE; }

protected:
    BOOL PreTranslateMessage(MSG* msg) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void PostNcDestroy() override;

private:
    void Finish();
    BOOL m_bDone = FALSE;
    BOOL m_bAutoDelete = FALSE;
};
