// CTraceComment: asks the operator why a traced variable is being changed,
// showing the variable, its current and new values and the changing object;
// a comment of blanks cannot be confirmed.
#pragma once

#include "platform/ui/Dialog.h"

#include <vector>

class CTraceComment : public CDialog {
public:
    enum { IDD = 29017 };
    // sizeClass: the project's dialog size class (1 small, 2 large).
    CTraceComment(int sizeClass, CWnd* parent);

    INT_PTR DoModal() override;

    int m_nSizeClass = 0;
    CString m_strName, m_strCurrentValue, m_strChangingValue, m_strChangingObject, m_strComment;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    void UpdateOk();
    void OnPadButton();
    std::vector<WORD> m_template;
};
