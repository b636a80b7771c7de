// The automation objects of the button ("ButtonInterface") and of the
// display/edit box ("EditBoxInterface"): what is particular to each kind,
// beside the generic interface every drawing object has. Each is made by
// its object on the first request, and may outlive it while scripts hold
// it; then every call is refused.
#pragma once

#include "platform/com/CmdTarget.h"

// Declares the objects through which scripts reach a button and a display or edit box. Each holds
// a plain pointer to the drawing object it speaks for and a flag for the time when that object is
// gone. A scripted call comes in through the dispatch map, has to pass IsInvokeAllowed and ends in
// one of the typed getters and setters. The button's target can also hand out a further automation
// object for each of its three command lists, kept in pairs of fields that start out null.
class CDrawButton;
class CDrawEditObj;
class CCommandsListCmdTarget;

class CButtonCmdTarget : public CCmdTarget {
    DECLARE_DYNAMIC(CButtonCmdTarget)
public:
    explicit CButtonCmdTarget(CDrawButton* owner);
    ~CButtonCmdTarget() override;

    CString GetDispatchInterfaceName() const override { return u"IButtonCmdTarget"; }
    // The dispatch code of CCmdTarget asks this before it runs a scripted call, which makes it the
    // one gate for the whole dispatch map. C++ code that calls a getter or setter directly does
    // not pass through it.
    BOOL IsInvokeAllowed(DISPID dispid) override;
    // CCmdTarget calls this when the last reference is released, so it decides how the object's
    // life ends.
    void OnFinalRelease() override;

    // Owner does not keep the button alive, so it may be followed only while this flag is 0.
    BYTE Orphaned = 0;
    CDrawButton* Owner;
    // The command lists run on release, on press and while held down.
    IDispatch* ReleaseCommandsDispatch = nullptr;
    // The interface and the object behind it form a pair and have to be set and cleared together;
    // CommandsInterface takes both by reference for that reason.
    CCommandsListCmdTarget* ReleaseCommandsObject = nullptr;
    IDispatch* PressedCommandsDispatch = nullptr;
    CCommandsListCmdTarget* PressedCommandsObject = nullptr;
    IDispatch* WhileDownCommandsDispatch = nullptr;
    CCommandsListCmdTarget* WhileDownCommandsObject = nullptr;

    SHORT GetBorder();
    void SetBorder(SHORT v);
    BYTE GetButtonStyle();
    void SetButtonStyle(BYTE v);
    BYTE GetButtonStyleEx();
    void SetButtonStyleEx(BYTE v);
    BYTE GetButtonStyleEx2();
    void SetButtonStyleEx2(BYTE v);
    BYTE GetRadioCheckBtnSize();
    void SetRadioCheckBtnSize(BYTE v);
    BYTE GetRadioCheckCustomSize();
    void SetRadioCheckCustomSize(BYTE v);
    BYTE GetRadioBtnNumOptions();
    void SetRadioBtnNumOptions(BYTE v);
    SHORT GetCommandType();
    void SetCommandType(SHORT v);
    ULONG GetImpulsiveTime();
    void SetImpulsiveTime(ULONG v);
    // By the COM rule a returned BSTR belongs to the caller, who frees it; the text given to a
    // setter stays the caller's.
    BSTR GetCommandStateVariable();
    void SetCommandStateVariable(LPCTSTR v);
    BOOL GetClickable();
    void SetClickable(BOOL v);
    BOOL GetTriStateCentralZero();
    void SetTriStateCentralZero(BOOL v);
    BOOL GetEnableShortcut();
    void SetEnableShortcut(BOOL v);
    BOOL GetFalse();
    void SetIgnoredBool(BOOL v);
    BYTE GetAsciiKeyShortcut();
    void SetAsciiKeyShortcut(BYTE v);
    BYTE GetVirtualKeyShortcut();
    void SetVirtualKeyShortcut(BYTE v);
    BSTR GetImageBtnReleased();
    void SetImageBtnReleased(LPCTSTR v);
    BSTR GetImageBtnPressed();
    void SetImageBtnPressed(LPCTSTR v);
    BSTR GetImageBtnChecked();
    void SetImageBtnChecked(LPCTSTR v);
    BSTR GetImageBtnDisabled();
    void SetImageBtnDisabled(LPCTSTR v);
    BOOL GetOverlapImageText();
    void SetOverlapImageText(BOOL v);
    BYTE GetRound3DStyle();
    void SetRound3DStyle(BYTE v);
    BOOL GetDisableCommandsOnCheckedState();
    void SetDisableCommandsOnCheckedState(BOOL v);
    BOOL GetExecuteCommandsOnMouseMove();
    void SetExecuteCommandsOnMouseMove(BOOL v);
    LPDISPATCH GetCommandsInterfaceOnRelease();
    LPDISPATCH GetCommandsInterfaceOnPressed();
    LPDISPATCH GetCommandsInterfaceWhileDown();
    BSTR GetShorcutText();

    DECLARE_DISPATCH_MAP()

private:
    bool Push() const;
    bool PushOrHot() const;
    bool CheckOrRadio() const;
    bool NoShortcutKind() const;
    void Relayout();
    void SetImage(int index, LPCTSTR v);
    // Serves the three command list getters: list says which command list is meant, and the two
    // references name the pair of fields that belongs to it.
    LPDISPATCH CommandsInterface(const void* list, IDispatch*& dispatch, CCommandsListCmdTarget*& object);
    void ReleaseCommandInterfaces();
};

class CDisplayEditCmdTarget : public CCmdTarget {
    DECLARE_DYNAMIC(CDisplayEditCmdTarget)
public:
    explicit CDisplayEditCmdTarget(CDrawEditObj* owner);
    ~CDisplayEditCmdTarget() override;

    CString GetDispatchInterfaceName() const override { return u"IDisplayEditCmdTarget"; }
    BOOL IsInvokeAllowed(DISPID dispid) override;
    void OnFinalRelease() override;

    BYTE Orphaned = 0;
    // A bare pointer, as in the button's target: it cannot tell whether the edit box still exists,
    // so Orphaned has to be looked at first.
    CDrawEditObj* Owner;

    BOOL IsCombo();
    LPDISPATCH GetComboListInterface();
    BOOL IsSpin();
    BSTR GetScaleUnit();
    void SetScaleUnit(LPCTSTR v);
    BSTR GetFormatData();
    void SetFormatData(LPCTSTR v);
    BSTR GetVariable();
    void SetVariable(LPCTSTR v);
    BSTR GetVariableMin();
    void SetVariableMin(LPCTSTR v);
    BSTR GetVariableMax();
    void SetVariableMax(LPCTSTR v);
    double GetValMin();
    void SetValMin(double v);
    double GetValMax();
    void SetValMax(double v);
    LONG GetTimeToWaitToIncrease();
    void SetTimeToWaitToIncrease(LONG v);
    BOOL GetHasSpin();
    void SetHasSpin(BOOL v);
    BOOL GetIsSpinHoriz();
    void SetIsSpinHoriz(BOOL v);
    BOOL GetIsEditable();
    void SetIsEditable(BOOL v);
    double GetSpinStep();
    void SetSpinStep(double v);
    void RecalcLayout();
    BOOL GetEditingPassword();
    void SetEditingPassword(BOOL v);
    BSTR GetVariableEditingPassword();
    void SetVariableEditingPassword(LPCTSTR v);
    BOOL GetPromptPad();
    void SetPromptPad(BOOL v);
    BOOL LoadExtSettings();
    BOOL SaveExtSettings();
    BSTR GetExtSettingsFile();
    void SetExtSettingsFile(LPCTSTR v);
    BSTR GetFormatVariable();
    void SetFormatVariable(LPCTSTR v);
    BYTE GetValueToDisplay();
    void SetValueToDisplay(BYTE v);
    BOOL GetInvertSelection();
    void SetInvertSelection(BOOL v);

    DECLARE_DISPATCH_MAP()
};
