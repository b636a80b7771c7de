// CDrawEditObj: the display and edit box, stored under the type name "Edit".
// One class, three faces: a text box (with an optional spin control), the
// spin control alone, and a combo box with a drop-down list. Settings, the
// stored forms, formatting, layout and painting are in DrawDisplay.cpp; the
// operator's input and the write path in DrawDisplayInput.cpp.
#pragma once

#include "platform/com/Variant.h"
#include "runtime/drawing/core/DrawObj.h"

class CDrawListBox;

class CDisplayEditCmdTarget;
class CDrawEditObj;

// The owner of a combo box whose rows it gives itself (the recipe window's
// selection box): told before the list opens, so that it fills the rows,
// and when the operator chose a row or typed a text.
class IComboBoxInterface {
public:
    virtual ~IComboBoxInterface() = default;
    virtual void OnComboDropDown(CDrawEditObj* box) = 0;
    virtual void OnComboSelChange(CDrawEditObj* box) = 0;
};

class CDrawEditObj : public CDrawObj {
    friend class CDisplayEditCmdTarget;

    DECLARE_SERIAL(CDrawEditObj)

public:
    // From the "DrawDisplay" pool when DrawEditBoxObjhHeap sets a limit; derived kinds take
    // the ordinary heap.
    static void* operator new(size_t size);
    static void operator delete(void* object, size_t size);

    CDrawEditObj();
    explicit CDrawEditObj(const RECT& rect);
    ~CDrawEditObj() override;

    // The kind's own automation object (ControlCmdTargets.cpp), beside the generic one.
    void GetAutomationInfo(CPtrArray& dispatches, CStringArray& interfaceNames,
                           CStringArray& eventInterfaceNames) override;
    void ReleaseKindAutomation();
    CDisplayEditCmdTarget* KindAutomationObject = nullptr;
    IDispatch* KindAutomationDispatch = nullptr;

    CString GetTypeText() const;
    int GetObjectInfo(CString& name, CString& typeText, BOOL noMarker) override;
    int GetStateImage() override;
    BOOL GetUsedVariables(CStringList& list) override;
    void SerializeXML(markup::CMarkupArchive& ar) override;
    void Serialize(CArchive& ar) override;
    void GetName(CString& name) override;
    RECT GetHitRect() override;
    void RecalcPosition(CDrawObj* container, BOOL notify) override;
    BOOL BeginEdit(BOOL) override { return Edit; }
    BOOL UsesOwnEntry() override { return PromptPad; }
    BOOL HasShortcut() const { return HasList || ListCommands != nullptr; }
    BOOL AcceptsClicks() const { return Spin || PromptPad || ButtonStyle || ListCommands != nullptr; }
    BOOL WantsKeyboard() override { return HasList || ListCommands != nullptr; }
    BOOL WantsMouseButtons() override { return AcceptsClicks(); }
    RECT GetInsideRect() override;
    BOOL IsPasswordText() override { return EditingPassword; }
    void GetTextStrings(CMapStringToString& map) override;
    void ReplaceTextStrings(const CMapStringToString& map) override;
    void GetVariableNames(CMapStringToString& map) override;
    void ReplaceVariableNames(const CMapStringToString& map) override;
    int GetBorderType() override { return Border; }
    void SetBorderType(int border) override { Border = static_cast<BYTE>(border); }
    // An open drop-down list closes when a group above the box hides it.
    BOOL SyncChildWindow(BOOL value) override;
    void SetVisible(BOOL show) override;
    BOOL UsesLinks(DWORD mask) override;
    void SetPosition(const RECT& rect) override;
    void SetLogicalRect(const RECT& rect) override;
    BOOL StartRuntime(BOOL firstStart) override;
    void StopRuntime() override;
    void SetRuntimeActive(BOOL suspend) override;
    BOOL OnVariableValueChanged(CDBVariableObj* variable) override;
    BOOL RecalcLayout(BOOL value) override;
    void Draw(HDC dc) override;
    void DrawShadow(HDC dc) override;
    CDrawObj* Clone(IDrawScreen* screen) override;
    using CDrawObj::CopyFrom;
    void CopyFrom(const CDrawObj& source, IDrawScreen* screen) override;

    // Input (DrawDisplayInput.cpp).
    BOOL OnLButtonDown(UINT flags, POINT point) override;
    BOOL OnMouseMove(UINT flags, POINT point) override;
    BOOL OnLButtonUp(UINT flags, POINT point) override;
    BOOL OnKeyDown(UINT key, UINT repeat, UINT flags) override;
    void OnCancelMode() override;
    BOOL FireTextChanging() override;
    void FireTextChanged(const CString& text) override;
    // The entry pad; FALSE when none opened.
    BOOL OpenEntryPad();
    // The write path of a text the operator confirmed.
    void WriteText(const CString& text);
    void ShowDropDownList(BOOL show);
    BOOL PtInControl(POINT point) const;
    // The drop-down list, made now when it does not exist (run time only).
    CDrawListBox* CreateDropDownList();

    // The value as display text with the current format.
    CString FormatValue(double value) const;
    // The format a format variable's value selects.
    void ApplyFormatVariable(const VARIANT& value);
    void RefreshDisplayText();
    // One spin step of the pressed button, when its interval has passed.
    void SpinStep(DWORD now);
    static bool IsPadOpen();

    // ---- settings ----
    bool Spin = true;
    bool Edit = true;
    bool PromptPad = false;
    bool ButtonStyle = false;  // "button"
    CString FmtScale = u"x";
    CString FmtVar;
    CString Units;
    BYTE SpinSize = 0;
    int SpinWidth = 0, SpinHeight = 0;
    DWORD TimeToWait = 250;
    bool HorizSpin = false;
    bool ShowDisplay = true;
    bool HasList = false;
    bool ShowControlList = true;
    CString ListData;
    bool SortItems = false;
    bool InvertSelection = false;
    bool EditingPassword = false;
    BYTE Border = 4;
    CString Var, ListVar, VarMin, VarMax;
    double Min = 0, Max = 100;
    double SpinStepValue = 1;  // "SpinStep"
    CString ErrorString;
    BYTE DisplayStatistic = 0;
    CString VariableEditingPassword;

    // ---- run-time state ----
    CDBVariablePlusBit ValueLink, MinLink, MaxLink, PasswordLink, FormatLink;
    VARIANT LastValue;
    double EffectiveMin = 0, EffectiveMax = 100;
    CString CurrentFormat = u"x";
    RECT TextRect{}, RectA{}, RectB{};
    bool APressed = false, ATracking = false, BPressed = false, BTracking = false;
    DWORD LastStepTick = 0;
    DWORD RepeatInterval = 0;
    bool ListRowTakenByEnter = false;
    CDrawListBox* DropDown = nullptr;
    BYTE UpdateGuard = 0;
    // With an owner the chosen text goes to it instead of a variable.
    IComboBoxInterface* ComboOwner = nullptr;

protected:
    void SetDefaults();
    bool IntegerVariable() const;
    bool TextVariable() const;
    void ReadLimitsFromScaling();
    void ApplyLimitLink(CDBVariablePlusBit& link, double& target);
    void ShowValue();
    void ReportError();
    void ReleaseButtons();
};
