// The hour selector's own automation object ("HourSelectorInterface",
// "_HourSelector"): its settings, the day labels and Save and Cancel.
#pragma once

#include "platform/com/CmdTarget.h"

class CDrawHourSelector;

class CHourSelectorCmdTarget : public CCmdTarget {
    DECLARE_DYNAMIC(CHourSelectorCmdTarget)
public:
    explicit CHourSelectorCmdTarget(CDrawHourSelector* owner);
    ~CHourSelectorCmdTarget() override;
    CString GetDispatchInterfaceName() const override { return u"IHourSelectorCmdTarget"; }
    BOOL IsInvokeAllowed(DISPID dispid) override;
    void OnFinalRelease() override;

    CDrawHourSelector* Owner;
    BYTE Orphaned = 0;

    LONG GetColorSelCell();
    void SetColorSelCell(LONG v);
    SHORT GetBorder();
    void SetBorder(SHORT v);
    BSTR GetScheduler();
    // Another scheduler: its plan is shown at once (the edits are dropped).
    void SetScheduler(LPCTSTR v);
    BOOL GetShowSaveBtn();
    void SetShowSaveBtn(BOOL v);
    BOOL GetShowCancelBtn();
    void SetShowCancelBtn(BOOL v);
    BOOL GetShowHolidaysBtn();
    void SetShowHolidaysBtn(BOOL v);
    SHORT GetButtonSize();
    void SetButtonSize(SHORT v);
    SHORT GetButtonPos();
    void SetButtonPos(SHORT v);
    BSTR GetSaveBtnText();
    void SetSaveBtnText(LPCTSTR v);
    BSTR GetCancelBtnText();
    void SetCancelBtnText(LPCTSTR v);
    BSTR GetHolidaysBtnText();
    void SetHolidaysBtnText(LPCTSTR v);
    BSTR GetDaysText(SHORT index);
    void SetDaysText(SHORT index, LPCTSTR v);
    BSTR GetProject();
    void SetProject(LPCTSTR v);
    SHORT GetEditMode();
    void SetEditMode(SHORT v);
    BSTR GetExtSettingsFile();
    void SetExtSettingsFile(LPCTSTR v);
    // TRUE only when the plan reached the scheduler and its file.
    BOOL Save();
    BOOL Cancel();
    BOOL RecalcLayout();
    BOOL LoadExtSettings();
    BOOL SaveExtSettings();

    DECLARE_DISPATCH_MAP()
};
