// CNumericEntry: the on-screen number pad. It shows and checks the value
// through the variable's display mask: an integer variable whose mask has
// decimals is shown divided by ten to the power of those decimals and
// stored multiplied back, so integers of tenths or hundredths are typed as
// decimal numbers. Optional low and high limits are shown and enforced.
#pragma once

#include "platform/ui/Dialog.h"

#include <vector>

class CNumericEntry : public CDialog {
public:
    enum { IDD = 1002 };
    explicit CNumericEntry(CWnd* owner);
    ~CNumericEntry() override;

    INT_PTR DoModal() override;
    // The value's text by the mask and the variable type; group: with the
    // thousands separators of a mask that has a "," group part.
    void FormatValue(double value, CString& text, BOOL group) const;

    CButton m_okButton, m_cancelButton, m_clearButton;
    CStatic m_highValueStatic, m_highLabelStatic, m_lowValueStatic, m_lowLabelStatic;
    CEdit m_valueField;
    double m_dValue = 0;
    int m_nSizeClass = 0;
    double m_dMinValue = 0;
    double m_dMaxValue = 100;
    BOOL m_bHasRange = FALSE;
    CString m_strTitle;
    CString m_strLowLabel;
    CString m_strHighLabel;
    CString m_strFormat = u"%.*g";
    BYTE m_nVariableType = 8;
    CString m_strOkText, m_strCancelText, m_strClearText;
    // The key that opened the pad: the field opens with it in place of the
    // value, the caret after it. 0: the value, wholly selected.
    char16_t m_chTyped = 0;

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnClearKey();
    void OnSignKey();
    DECLARE_MESSAGE_MAP()

private:
    // The decimals of a mask ("x" after its first "."); 0 for other formats.
    int MaskDecimals() const;
    bool IsIntegerType() const { return m_nVariableType >= 1 && m_nVariableType <= 6; }
    std::vector<WORD> m_template;
};
