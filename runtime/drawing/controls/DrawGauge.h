// CDrawGaugeObj: a process value on a scale, as a vertical or horizontal
// linear gauge or a round dial with a needle; with its slider shown the
// operator sets the value by dragging the knob, turning the needle or with
// the keys. Stored under the type name "Gauge".
#pragma once

#include "platform/com/Variant.h"
#include "runtime/drawing/core/DrawObj.h"

#include <cstdint>

// One colour zone of the scale; the layout is the stored one (24 bytes).
struct GaugeZone {
    COLORREF Color = 0;
    BYTE Start = 0;  // percent of the scale from the minimum end
    BYTE End = 0;
    BYTE Shown = 0;
    BYTE Reserved = 0;
    POINT StartPoint{};  // dial points, computed by the layout
    POINT EndPoint{};
};
static_assert(sizeof(GaugeZone) == 24, "the zone record is stored raw");
static_assert(sizeof(LOGFONTW) == 92, "the scale font is stored raw");

class CGaugeCmdTarget;

class CDrawGaugeObj : public CDrawObj {
    DECLARE_SERIAL(CDrawGaugeObj)

public:
    // From the "DrawGauge" pool when DrawGaugeObjhHeap sets a limit; derived kinds take
    // the ordinary heap.
    static void* operator new(size_t size);
    static void operator delete(void* object, size_t size);

    enum Style : BYTE { vertical = 0, horizontal = 1, dial = 2, verticalThin = 3, horizontalThin = 4 };
    // The variable links, in their fixed order.
    enum Link { linkValue = 0, linkMin, linkMax, linkOffset, linkFormat, linkZones, linkCount = linkZones + 10 };
    static constexpr int kZones = 5;

    CDrawGaugeObj();
    explicit CDrawGaugeObj(const RECT& rect);
    ~CDrawGaugeObj() override;

    // The gauge's own automation object ("GaugeInterface",
    // GaugeCmdTargets.cpp), beside the generic one.
    void GetAutomationInfo(CPtrArray& dispatches, CStringArray& interfaceNames,
                           CStringArray& eventInterfaceNames) override;
    IDispatch* GetGaugeInterface() override;
    void ReleaseKindAutomation();
    CGaugeCmdTarget* KindAutomationObject = nullptr;
    IDispatch* KindAutomationDispatch = nullptr;
    // Resolves every variable name again and marks the links in use (a
    // script changed a name while the gauge runs).
    void RebindVariables();

    // ---- overrides, in the base's order ----
    int GetObjectInfo(CString& name, CString& typeText, BOOL noMarker) override;
    int GetStateImage() override;
    // Copies another object of the same kind; any other kind is refused.
    void CopyFrom(const CPropertyBaseUpdater& source) override;
    BOOL GetUsedVariables(CStringList& list) override;
    void SerializeXML(markup::CMarkupArchive& ar) override;
    void GetName(CString& name) override;
    void RecalcPosition(CDrawObj* container, BOOL notify) override;
    BOOL WantsKeyboard() override;
    BOOL WantsMouseButtons() override;
    BOOL OnLButtonDown(UINT flags, POINT point) override;
    BOOL OnMouseMove(UINT flags, POINT point) override;
    BOOL OnLButtonUp(UINT flags, POINT point) override;
    BOOL OnKeyDown(UINT key, UINT repeat, UINT flags) override;
    void OnCancelMode() override;
    RECT GetInsideRect() override;
    void SetGrayColors() override;
    void LightenColors(int percent) override;
    void DarkenColors(int percent) override;
    void SaveRestoreColors(BOOL save) override;
    void GetTextStrings(CMapStringToString& map) override;
    void ReplaceTextStrings(const CMapStringToString& map) override;
    void GetVariableNames(CMapStringToString& map) override;
    void ReplaceVariableNames(const CMapStringToString& map) override;
    int GetBorderType() override { return BorderStyle; }
    void SetBorderType(int border) override { BorderStyle = static_cast<BYTE>(border); }
    BOOL UsesLinks(DWORD mask) override;
    void SetPosition(const RECT& rect) override;
    BOOL StartRuntime(BOOL firstStart) override;
    void StopRuntime() override;
    void SetRuntimeActive(BOOL suspend) override;
    BOOL OnVariableValueChanged(CDBVariableObj* variable) override;
    BOOL RecalcLayout(BOOL value) override;
    void Draw(HDC dc) override;
    void SetLogicalRect(const RECT& rect) override;
    CDrawObj* Clone(IDrawScreen* screen) override;
    using CDrawObj::CopyFrom;
    void CopyFrom(const CDrawObj& source, IDrawScreen* screen) override;
    void Serialize(CArchive& ar) override;

    // ---- the gauge's own operations ----
    virtual void SerializeZoneXML(markup::CMarkupArchive& ar, const char16_t* element, GaugeZone& zone, int index);
    virtual void CalcNeedlePolygon();
    virtual void SetMinValue(double value);
    virtual void SetMaxValue(double value);
    virtual void SetScaleFormat(const CString& format);
    virtual void OnGaugeValueChanged();
    virtual void ApplyMinVariable();
    virtual void ApplyMaxVariable();
    virtual void InvalidateSliderAndBar();
    virtual void WriteSliderValue();
    virtual void UpdateIndicatorPosition();
    // A write of the value that the variable refused during a drag is told
    // to the operator once, at the release; the box is the tests' to set
    // (null: the message box).
    using RefusalBox = void (*)(const CString& text);
    static void SetRefusalBox(RefusalBox box);
    void NoteWrite(bool written) { WriteRefused = WriteRefused || !written; }
    void ReportRefusedWrite();
    bool WriteRefused = false;
    virtual void SetGaugeStyle(BYTE style) { GaugeStyle = style; }

    void Layout() { RecalcLayout(TRUE); }
    void AttachVariables();
    // Labels and knob text of a value in the format in force.
    CString FormatScaleValue(double value);
    // A value of the format variable turned into the format in force.
    void ApplyFormatVariable(const VARIANT& value);
    const CString& GetZoneVariable(int zone, bool end) const { return ZoneVars[ZoneIndex(zone) * 2 + (end ? 1 : 0)]; }
    CDBVariablePlusBit& GetLink(int link) { return Links[link]; }
    bool IsDragging() const { return Dragging; }
    // Starts a drag from a given last pointer position (a face that takes
    // presses outside the knob starts its own).
    void BeginDrag(POINT last) {
        Dragging = true;
        LastPoint = last;
    }

    // ---- settings ----
    BYTE GaugeStyle = dial;
    BYTE Gap = 5;
    bool BiasBar = false;
    BYTE NeedleWidth = 1;
    BYTE NeedleLength = 2;
    BYTE MajorDiv = 5;
    BYTE MinorDiv = 3;
    BYTE LabelEvery = 1;
    CString ScaleFormat = u"x";
    BYTE FormatType = 0;
    CString FormatVar;
    CString Units;
    BYTE BorderStyle = 0;
    BYTE KnobBorder = 6;
    BYTE SliderBorder = 7;
    BYTE BarBorder = 7;
    BYTE NeedleBorder = 1;
    bool ShowSlider = true;
    bool ShowTitle = false;
    bool ShowBar = false;
    bool ShowScale = true;
    bool InvertScale = false;
    bool ScaleRB = false;
    bool ShowNeedle = true;
    bool NeedleShadow = true;
    // The eight part colours, then their kept copies (-1 none).
    enum PartColour {
        colSlider = 0,
        colKnob,
        colBarBk,
        colBarFill,
        colScale,
        colNeedleEdge,
        colNeedleBk,
        colNeedleShadow
    };
    COLORREF Colors[8];
    COLORREF KeptColors[8];
    CString Variable, MinVar, MaxVar, OffsetVar;
    double MinValue = 0.0, MaxValue = 100.0;
    SHORT StartAngle = 225, EndAngle = 135;
    BYTE CenterPos = 4;
    BYTE KnobStyle = 3;
    BYTE MaxPercent = 30;
    bool UpdateValue = true;
    LOGFONTW ScaleFont{};
    GaugeZone Zones[kZones];
    CString ZoneVars[kZones * 2];  // start, end of zone 0, then zone 1 ...

    // ---- run time ----
    double EffectiveMin = 0.0, EffectiveMax = 100.0;
    double Value = 0.0;
    double OffsetValue = 0.0;
    double LastMinValue = 0.0, LastMaxValue = 0.0;
    CString CurrentFormat = u"x";
    double StartRad = 0.0, EndRad = 0.0, Sweep = 0.0;
    double NeedleAngle = 0.0;
    int Radius = 0, RingWidth = 0, NeedleLen = 0, NeedleHalfWidth = 0;
    POINT Center{}, StartPoint{}, EndPoint{};
    POINT NeedlePolygon[4]{};
    RECT KnobRect{}, SliderRect{}, ColumnRect{}, ScaleRect{}, BarRect{}, TitleRect{};

private:
    static int ZoneIndex(int zone) { return zone >= 1 && zone <= 4 ? zone : 0; }
    void SetDefaults();
    void FreeLinks();
    // The variable's value (or bit) as a double; false when it cannot be read.
    bool ReadLink(int link, double& value);
    bool IsLinkBound(int link) const { return Links[link].Variable != nullptr; }
    void WriteValue();
    void ApplyZoneLink(int link, bool limit);
    POINT DialPoint(double angle, int distance) const;
    void LayoutLinear(HDC dc, RECT w, const RECT& w0);
    void LayoutDial(RECT w);
    void DrawBar(HDC dc);
    void DrawScale(HDC dc);
    void DrawZoneStrip(HDC dc, int zone);
    void DrawKnob(HDC dc);
    void DrawKnobText(HDC dc);
    void DrawRoundKnob(HDC dc, const RECT& rect, COLORREF colour);
    void DrawNeedle(HDC dc);
    void DrawPartBorder(HDC dc, const RECT& rect, int style);
    // isValue: the gauge's value, greyed while its quality is not good.
    void DrawLabel(HDC dc, const CString& text, RECT rect, UINT format, bool isValue = false);
    HFONT CreateScaleFont();
    // Whether the scale can be divided: a range and at least two major
    // ticks. Reports it once when not.
    bool ScaleIsDrawable();

    CDBVariablePlusBit Links[linkCount];
    VARIANT ValueBuffer;
    bool Dragging = false;
    POINT LastPoint{};
    bool ScaleFaultReported = false;
};
