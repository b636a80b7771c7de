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
    // The scheduler shown; before the run its stored name.
    BSTR GetScheduler();
    // Another scheduler: through the scheduler drop-down when there is one
    // (as if the operator had chosen it), else its plan is shown at once
    // and the edits are dropped.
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
    BSTR GetNetworkServerName();
    // Another server: a bound link is left and the plan loaded again.
    void SetNetworkServerName(LPCTSTR v);
    BSTR GetNetworkBackupServerName();
    void SetNetworkBackupServerName(LPCTSTR v);
    BSTR GetErrorString();
    void SetErrorString(LPCTSTR v);
    BSTR GetValueErrorString();
    void SetValueErrorString(LPCTSTR v);
    BSTR GetGridModeBtnText();
    void SetGridModeBtnText(LPCTSTR v);
    BSTR GetAddBtnText();
    void SetAddBtnText(LPCTSTR v);
    BSTR GetRemoveBtnText();
    void SetRemoveBtnText(LPCTSTR v);
    BSTR GetStartTimeColText();
    void SetStartTimeColText(LPCTSTR v);
    BSTR GetEndTimeColText();
    void SetEndTimeColText(LPCTSTR v);
    BSTR GetValueColText();
    void SetValueColText(LPCTSTR v);
    BSTR GetVariableColText();
    void SetVariableColText(LPCTSTR v);
    BOOL GetShowAddBtn();
    void SetShowAddBtn(BOOL v);
    BOOL GetShowRemoveBtn();
    void SetShowRemoveBtn(BOOL v);
    BOOL GetShowComboScheduler();
    void SetShowComboScheduler(BOOL v);
    BOOL GetShowColumValue();
    void SetShowColumValue(BOOL v);
    BOOL GetShowColumVariable();
    void SetShowColumVariable(BOOL v);
    SHORT GetMaxRow();
    // 1 up to the list's row limit, else refused.
    void SetMaxRow(SHORT v);
    BOOL GetPromptPad();
    void SetPromptPad(BOOL v);
    BOOL GetGraphicButtons();
    void SetGraphicButtons(BOOL v);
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
