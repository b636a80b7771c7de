// The automation objects of the gauge ("GaugeInterface") and of the list box
// ("ListBoxInterface"): what scripts drive of each kind beside the generic
// interface of every drawing object. Each keeps nothing but the link to its
// object; it is made by the object on the first request and may outlive it
// while scripts hold it, and then refuses every call.
#pragma once

#include "platform/com/CmdTarget.h"

// Lets scripts drive a gauge or a list box through COM automation. A call comes in by DISPID,
// passes IsInvokeAllowed and is routed by the dispatch map to one of the Get, Set or action
// methods, which works on the drawing object behind Owner. Values travel in automation types
// (SHORT, LONG, BOOL, BSTR, double, VARIANT), and the warning zone properties take a zone number
// as well. Owner and Orphaned are the shared state of a target: whether the drawing object still
// exists has to be settled before Owner is followed.
class CDrawGaugeObj;
class CDrawListBox;

class CGaugeCmdTarget : public CCmdTarget {
    DECLARE_DYNAMIC(CGaugeCmdTarget)
public:
    explicit CGaugeCmdTarget(CDrawGaugeObj* owner);
    ~CGaugeCmdTarget() override;

    CString GetDispatchInterfaceName() const override { return u"IGaugeCmdTarget"; }
    // MFC calls this before it dispatches an Invoke and answers E_UNEXPECTED when it returns
    // FALSE, so one test here covers all entries of the dispatch map. C++ code that calls a method
    // directly does not pass through it.
    BOOL IsInvokeAllowed(DISPID dispid) override;
    // MFC calls this when the last outside reference is released. The base version deletes the
    // object, so the override decides how the target's life ends.
    void OnFinalRelease() override;

    // A raw pointer, which does not keep the gauge alive. Unlike Orphaned it has no initialiser
    // here, so the constructor has to set it.
    CDrawGaugeObj* Owner;
    BYTE Orphaned = 0;

    SHORT GetGaugeType();
    void SetGaugeType(SHORT v);
    SHORT GetGeneralGap();
    void SetGeneralGap(SHORT v);
    BOOL GetBarVisible();
    void SetBarVisible(BOOL v);
    BOOL GetSliderVisible();
    void SetSliderVisible(BOOL v);
    BOOL GetScaleVisible();
    void SetScaleVisible(BOOL v);
    SHORT GetSliderBorder();
    void SetSliderBorder(SHORT v);
    SHORT GetBarBorder();
    void SetBarBorder(SHORT v);
    SHORT GetKnobBorder();
    void SetKnobBorder(SHORT v);
    // By COM convention a returned BSTR belongs to the caller, who frees it with SysFreeString. A
    // getter therefore has to hand out a fresh string, not a pointer into the text the gauge
    // keeps.
    BSTR GetGaugeVariable();
    void SetGaugeVariable(LPCTSTR v);
    BSTR GetGaugeMinVariable();
    void SetGaugeMinVariable(LPCTSTR v);
    BSTR GetGaugeMaxVariable();
    void SetGaugeMaxVariable(LPCTSTR v);
    double GetMinValue();
    void SetMinValue(double v);
    double GetMaxValue();
    void SetMaxValue(double v);
    // Colours cross the interface as signed LONG, so a value with its top bit set reads as
    // negative in a script: 0xFFFFFFFF arrives as -1.
    LONG GetKnobColor();
    void SetKnobColor(LONG v);
    LONG GetBarBackColor();
    void SetBarBackColor(LONG v);
    LONG GetBarFillColor();
    void SetBarFillColor(LONG v);
    BOOL GetBarBias();
    void SetBarBias(BOOL v);
    BOOL GetScaleRightBottom();
    void SetScaleRightBottom(BOOL v);
    SHORT GetScaleMajorDiv();
    void SetScaleMajorDiv(SHORT v);
    SHORT GetScaleMinorDiv();
    void SetScaleMinorDiv(SHORT v);
    LONG GetSliderColor();
    void SetSliderColor(LONG v);
    LONG GetScaleColor();
    void SetScaleColor(LONG v);
    LONG GetNeedleColor();
    void SetNeedleColor(LONG v);
    SHORT GetNeedleLength();
    void SetNeedleLength(SHORT v);
    BOOL GetNeedleShadow();
    void SetNeedleShadow(BOOL v);
    SHORT GetStartAngle();
    void SetStartAngle(SHORT v);
    SHORT GetEndAngle();
    void SetEndAngle(SHORT v);
    SHORT GetCenterPos();
    void SetCenterPos(SHORT v);
    BOOL GetTitleVisible();
    void SetTitleVisible(BOOL v);
    BSTR GetTitle();
    void SetTitle(LPCTSTR v);
    SHORT GetFontHeightScale();
    void SetFontHeightScale(SHORT v);
    BSTR GetFontNameScale();
    void SetFontNameScale(LPCTSTR v);
    SHORT GetLabelEvery();
    void SetLabelEvery(SHORT v);
    BSTR GetScaleUnit();
    void SetScaleUnit(LPCTSTR v);
    BSTR GetScaleFormat();
    void SetScaleFormat(LPCTSTR v);
    SHORT GetNeedleBorder();
    void SetNeedleBorder(SHORT v);
    BOOL GetNeedleVisible();
    void SetNeedleVisible(BOOL v);
    SHORT GetNeedleWidth();
    void SetNeedleWidth(SHORT v);
    LONG GetNeedleBorderColor();
    void SetNeedleBorderColor(LONG v);
    LONG GetNeedleShadowColor();
    void SetNeedleShadowColor(LONG v);
    // A property with a parameter: the getter takes the zone, the setter the zone and then the new
    // value. Both must keep the same leading parameter to serve as one property in the dispatch
    // map.
    BOOL GetEnableWarningZone(SHORT zone);
    void SetEnableWarningZone(SHORT zone, BOOL v);
    SHORT GetStartWarningZone(SHORT zone);
    void SetStartWarningZone(SHORT zone, SHORT v);
    SHORT GetEndWarningZone(SHORT zone);
    void SetEndWarningZone(SHORT zone, SHORT v);
    LONG GetColorWarningZone(SHORT zone);
    void SetColorWarningZone(SHORT zone, LONG v);
    BOOL LoadExtSettings();
    BOOL SaveExtSettings();
    BSTR GetExtSettingsFile();
    void SetExtSettingsFile(LPCTSTR v);
    BSTR GetFormatVariable();
    void SetFormatVariable(LPCTSTR v);
    BOOL GetInvertScale();
    void SetInvertScale(BOOL v);
    BSTR GetZoneStartVariable(SHORT zone);
    void SetZoneStartVariable(SHORT zone, LPCTSTR v);
    BSTR GetZoneEndVariable(SHORT zone);
    void SetZoneEndVariable(SHORT zone, LPCTSTR v);

    DECLARE_DISPATCH_MAP()

private:
    bool Xaml();
    void Layout();
    void Repaint();
    // A gauge drawn by the XAML runtime takes the new scale into its visual.
    void PushScale();
    void SetPartColour(int part, LONG v);
    // The names of the value, minimum and maximum variables.
    void SetLinkName(CString& name, LPCTSTR v);
    void SetZoneName(SHORT zone, bool end, LPCTSTR v);
};

class CListBoxCmdTarget : public CCmdTarget {
    DECLARE_DYNAMIC(CListBoxCmdTarget)
public:
    explicit CListBoxCmdTarget(CDrawListBox* owner);
    ~CListBoxCmdTarget() override;

    CString GetDispatchInterfaceName() const override { return u"IListBoxCmdTarget"; }
    BOOL IsInvokeAllowed(DISPID dispid) override;
    void OnFinalRelease() override;

    BYTE Orphaned = 0;
    CDrawListBox* Owner;

    LONG AddString(LPCTSTR item);
    BSTR GetVariable();
    void SetVariable(LPCTSTR v);
    BOOL RemoveString(LPCTSTR item);
    BSTR GetListData();
    void SetListData(LPCTSTR v);
    BOOL RefillList();
    LONG GetCount();
    LONG GetSelectedIndex();
    BSTR GetText(LONG index);
    BSTR GetListVariable();
    void SetListVariable(LPCTSTR v);
    BOOL LoadExtSettings();
    BOOL SaveExtSettings();
    BSTR GetExtSettingsFile();
    void SetExtSettingsFile(LPCTSTR v);
    // The returned VARIANT passes to the caller, who releases its contents with VariantClear. The
    // setter gets a const reference, so a conversion to another type needs a copy of its own.
    VARIANT GetSortItems();
    void SetSortItems(const VARIANT& v);

    DECLARE_DISPATCH_MAP()
};
