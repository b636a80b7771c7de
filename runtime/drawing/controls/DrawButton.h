// CDrawButton: push buttons, check boxes, radio groups, group boxes and hot
// regions; stored under the type name "Button". Settings and both stored
// forms live in DrawButton.cpp, layout and painting in DrawButtonPaint.cpp,
// presses, keys, switch mechanics and the pulse timer in DrawButtonInput.cpp.
#pragma once

#include "runtime/drawing/core/DrawObj.h"

#include <map>
#include <string>
#include <vector>

class CCommandInterpreter;

class CButtonCmdTarget;

class CDrawButton : public CDrawObj {
    friend class CButtonCmdTarget;

    DECLARE_SERIAL(CDrawButton)

public:
    // From the "DrawButton" pool when DrawButtonhHeap sets a limit; derived kinds take
    // the ordinary heap.
    static void* operator new(size_t size);
    static void operator delete(void* object, size_t size);

    enum Kind : int { push = 0, check = 1, radio = 2, groupbox = 3, hotregion = 4 };
    enum MechanicStyleKind : int {
        mechCommand = 0,
        mechOnOff = 1,
        mechImpulsive = 2,
        mechTristateHor = 3,
        mechTristateVer = 4
    };
    enum ImageIndex : int { imageDown = 0, imageUp = 1, imageChecked = 2, imageDisable = 3 };

    CDrawButton();
    explicit CDrawButton(const RECT& rect);
    ~CDrawButton() override;

    // The kind's own automation object (ControlCmdTargets.cpp), beside the generic one.
    void GetAutomationInfo(CPtrArray& dispatches, CStringArray& interfaceNames,
                           CStringArray& eventInterfaceNames) override;
    void ReleaseKindAutomation();
    CButtonCmdTarget* KindAutomationObject = nullptr;
    IDispatch* KindAutomationDispatch = nullptr;

    // ---- settings, names and stored forms (DrawButton.cpp) ----
    int GetObjectInfo(CString& name, CString& typeText, BOOL noMarker) override;
    int GetStateImage() override;
    BOOL ReplaceCommandList(const CStringList* current, const CStringList& newList) override;
    BOOL GetUsedVariables(CStringList& list) override;
    void SerializeXML(markup::CMarkupArchive& ar) override;
    void Serialize(CArchive& ar) override;
    void GetName(CString& name) override;
    void GetTextStrings(CMapStringToString& map) override;
    void ReplaceTextStrings(const CMapStringToString& map) override;
    void GetVariableNames(CMapStringToString& map) override;
    void ReplaceVariableNames(const CMapStringToString& map) override;
    int GetBorderType() override { return Border; }
    void SetBorderType(int border) override { Border = static_cast<BYTE>(border); }
    BOOL UsesLinks(DWORD mask) override;
    BOOL CopyStyleFrom(CDrawObj* symbol, CDrawObj* partner, const CString& pubName, DWORD presOptions, int& counter,
                       BOOL children) override;
    CDrawObj* Clone(IDrawScreen* screen) override;
    using CDrawObj::CopyFrom;
    void CopyFrom(const CDrawObj& source, IDrawScreen* screen) override;
    CString GetTypeText() const;

    // ---- layout and painting (DrawButtonPaint.cpp) ----
    void RecalcPosition(CDrawObj* container, BOOL notify) override;
    BOOL RecalcLayout(BOOL value) override;
    void Draw(HDC dc) override;
    void DrawShadow(HDC dc) override;
    void DrawText(HDC dc) override;
    RECT GetInsideRect() override;
    BOOL HitTest(POINT point) override;
    void SetPosition(const RECT& rect) override;
    void SetLogicalRect(const RECT& rect) override;
    CString GetStateImageName() const;
    CString GetCaption();
    // The style picture number for the current state; 0 without one.
    int GetStylePictureNumber() const;

    // ---- run time and input (DrawButtonInput.cpp) ----
    BOOL WantsKeyboard() override { return HasShortcut(); }
    BOOL WantsMouseButtons() override { return AcceptsClicks(); }
    BOOL HasShortcut() const { return Clickable && EnableShortcut && ButtonKind != groupbox; }
    BOOL AcceptsClicks() const { return Clickable && ButtonKind != groupbox; }
    BOOL OnLButtonDown(UINT flags, POINT point) override;
    BOOL OnMouseMove(UINT flags, POINT point) override;
    BOOL OnLButtonUp(UINT flags, POINT point) override;
    BOOL OnKeyDown(UINT key, UINT repeat, UINT flags) override;
    void OnCancelMode() override;
    BOOL StartRuntime(BOOL firstStart) override;
    void StopRuntime() override;
    void SetRuntimeActive(BOOL suspend) override;
    BOOL OnVariableValueChanged(CDBVariableObj* variable) override;
    virtual void UpdateFromCheckVariable();

    // The four tables that keep the three style numbers consistent; 0 for a
    // number not listed.
    static BYTE PushStyleToPushStyleEx(BYTE style);
    static BYTE PushStyleExToPushStyle(BYTE style);
    static BYTE PushStyleExToPushStyleEx2(BYTE style);
    static BYTE PushStyleEx2ToPushStyleEx(BYTE style);
    // The base picture number of a PushStyleEx2 look; 0 without pictures.
    static int StylePictureBase(BYTE style);

    // ---- settings ----
    int ButtonKind = push;
    CString Images[4];  // ImageDown, ImageUp, ImageChecked, ImageDisable
    bool BtnImageOverlap = false;
    BYTE Border = 0;
    bool Mechanic = false;
    CString CheckVariable;
    int MechanicStyle = -1;
    bool CentralZero = false;
    BYTE PushStyle = 0;
    BYTE PushStyleEx = 255;
    BYTE PushStyleEx2 = 255;
    BYTE RoundLevel = 2;  // "3DRoundLevel"
    bool Clickable = true;
    BYTE NumOptBtn = 5;
    BYTE RadioCheckSize = 0;
    DWORD CustomRadioCheckSize = 0;
    bool Impulsive = false;
    DWORD ImpulsiveTime = 0;
    bool CommandsOnMouseDown = false;
    bool CommandsOnMouseMove = false;
    bool DisableCommandsOnCheckedState = false;
    CStringList Commands, CommandsWhileDown, CommandsOnDown;
    BYTE KeyCode = 0;
    BYTE VirtualKey = 0;
    bool EnableShortcut = false;

    // ---- run-time state ----
    CDBVariablePlusBit CheckLink;
    bool PressInProgress = false;
    int PressedOption = 0;  // radio group: the option under the pointer, NumOptBtn for none
    int PressOption = 0;
    BYTE Checked = 0;
    int Position = 0;
    int StartPosition = 0;
    int PressedZone = 0;
    bool Moved = false;
    bool PressLocked = false;
    bool Armed = true;
    UINT_PTR TimerId = 0;
    std::vector<CCommandInterpreter*> BuiltCommands[3];  // release, repeat, press lists as stored

    // ---- layout ----
    RECT InnerRect{};
    RECT ImageRect{};
    RECT FaceRect{};
    int RowHeight = 0;
    CString LastImageName;
    std::map<std::u16string, RCImage::ImageHandle> StateImages;  // each named image opened once

    // Process-wide timer map, for the callback.
    static void CALLBACK ButtonTimerProc(HWND, UINT, UINT_PTR id, DWORD);

protected:
    bool IsTristate() const { return MechanicStyle == mechTristateHor || MechanicStyle == mechTristateVer; }
    bool CommandsBlocked() const { return DisableCommandsOnCheckedState && Checked; }
    void SetDefaults();
    void MakeStylesConsistent();
    void BuildButtonCommands();
    void DeleteButtonCommands();
    void RunList(int which);
    void RunPressList();
    void RunReleaseList();
    void RunRepeatList();
    void StartTimer();
    void StopTimer();
    void FireTimerNow();
    void SetPulse(bool on);
    void ApplyMechanic();
    void WriteCheckBit(double value);
    int ZoneAt(POINT point) const;
    int ZonePosition(int zone) const;
    int OptionAt(POINT point) const;
    void Repaint();
    // The pressed look dropped when the press ends: a radio button's pressed
    // option, another kind's pressed state; repainted where it changes.
    void DropPressedLook();
};
