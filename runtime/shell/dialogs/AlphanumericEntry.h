// CAlphanumericEntry: the on-screen keyboard with which the operator types a
// text on a touch panel. The character keys post their character to the
// value field, which does the editing (caret, selection, length limit);
// backspace, delete and caps lock act on the field or on the key captions.
#pragma once

#include "platform/ui/Dialog.h"

#include <vector>

class CAlphanumericEntry : public CDialog {
public:
    enum { IDD = 1001 };
    explicit CAlphanumericEntry(CWnd* owner);
    ~CAlphanumericEntry() override;

    INT_PTR DoModal() override;

    CButton m_okButton, m_cancelButton, m_deleteButton, m_capsLockButton;
    CEdit m_valueField;
    CString m_strValue;
    UINT m_nMaxChars = 0;
    CString m_strTitle;
    CString m_strValueLabel;
    int m_nSizeClass = 0;
    BOOL m_bPassword = FALSE;
    BOOL m_bUpperCase = TRUE;
    // The value opens with the caret after it, nothing selected (it holds
    // the key that opened the pad), instead of wholly selected.
    BOOL m_bCaretAfterText = FALSE;
    CString m_strOkText, m_strCancelText, m_strDeleteText, m_strCapsLockText;

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnBackspaceKey();
    void OnDeleteKey();
    void OnCapsLockKey();
    DECLARE_MESSAGE_MAP()

private:
    std::vector<WORD> m_template;
};
