// CTrendPenSettings: the "Pen Properties" dialog in which the operator edits
// one pen of a running trend. It only holds values: the trend copies a pen
// in, runs it modally and takes the values back after OK
// (CDrawTrendObj::EditPenProperties).
#pragma once

#include "platform/ui/Dialog.h"

#include <vector>

class CTrendPenSettings : public CDialog {
public:
    enum { IDD = 28952 };
    enum : int {
        IDC_PEN_NAME = 318,
        IDC_PEN_VARIABLE = 280,
        IDC_PEN_MIN = 317,
        IDC_PEN_MAX = 226,
        IDC_PEN_MIN_SPIN = 1030,
        IDC_PEN_MAX_SPIN = 1031,
        IDC_PEN_SHOW_SCALE = 382,
        IDC_PEN_LOGARITHMIC = 383,
        IDC_PEN_AUTO_SCALE = 384,
        IDC_PEN_FORMAT = 278,
        IDC_PEN_SCALE_RIGHT = 390,
        IDC_PEN_VISIBLE = 380,
        IDC_PEN_PLOT_TIMESTAMP = 381,
    };
    explicit CTrendPenSettings(CWnd* parent = nullptr);
    ~CTrendPenSettings() override;

    // IDOK, IDCANCEL, or -1 when the template cannot be made.
    INT_PTR DoModal() override;

    int ShowScale = 1;
    int ScaleRightBottom = 0;
    int Visible = 1;
    int AutoScale = 0;
    CString Format = u"x.xx";
    CString Variable;
    double MinValue = -100.0;
    CString Name;
    double MaxValue = 100.0;
    int Logarithmic = 0;
    int PlotTimeStamp = 0;
    BOOL InputPanelWasOn = FALSE;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;

    CSpinButtonCtrl MinSpin, MaxSpin;

private:
    void Refuse(int editId, UINT message);
    std::vector<WORD> m_template;
    bool m_sipOpened = false;
};
