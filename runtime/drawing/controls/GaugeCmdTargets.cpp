// The gauge's and the list box's own automation objects. A setter checks its
// range first (Invalid Parameter, nothing changed), does nothing when the
// value is the current one, stores it and has the object lay itself out or
// repaint. On a gauge drawn by the XAML runtime the settings it has no look
// for are ignored before any check.
#include "platform/platform.h"

#include "runtime/drawing/controls/GaugeCmdTargets.h"

#include "platform/com/DispatchMap.h"
#include "runtime/drawing/controls/DrawGauge.h"
#include "runtime/drawing/controls/DrawListBox.h"
#include "runtime/drawing/core/KindAutomation.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/rtdb/DBVarObj.h"

#include <algorithm>

IMPLEMENT_DYNAMIC(CGaugeCmdTarget, CCmdTarget)
IMPLEMENT_DYNAMIC(CListBoxCmdTarget, CCmdTarget)

using namespace drawauto;

namespace {

LONG PixelsPerInch() {
    const int ppi = GetGlobalData().m_nLogPixelsY;
    return ppi > 0 ? ppi : 96;
}

void CheckRange(long v, long low, long high) {
    if (v < low || v > high) InvalidParameter();
}

int ZoneOf(SHORT zone) {
    if (zone < 0 || zone >= CDrawGaugeObj::kZones) InvalidParameter();
    return zone;
}

}  // namespace

// ---- the objects' side ---------------------------------------------------------------------

void CDrawGaugeObj::GetAutomationInfo(CPtrArray& dispatches, CStringArray& interfaceNames,
                                      CStringArray& eventInterfaceNames) {
    CDrawObj::GetAutomationInfo(dispatches, interfaceNames, eventInterfaceNames);
    dispatches.Add(KindDispatch<CGaugeCmdTarget>(this));
    interfaceNames.Add(CString(u"GaugeInterface"));
    eventInterfaceNames.Add(CString(u"_Gauge"));
}

IDispatch* CDrawGaugeObj::GetGaugeInterface() {
    IDispatch* d = KindDispatch<CGaugeCmdTarget>(this);
    if (d) d->AddRef();
    return d;
}

void CDrawGaugeObj::ReleaseKindAutomation() { ReleaseKind(this); }

void CDrawGaugeObj::RebindVariables() {
    AttachVariables();  // drops every mark first
    bool any = false;
    for (CDBVariablePlusBit& link : Links)
        if (link.Variable) {
            link.AcquireInUse(this);
            any = true;
        }
    if (any) EnsurePendingChanges();
}

void CDrawListBox::GetAutomationInfo(CPtrArray& dispatches, CStringArray& interfaceNames,
                                     CStringArray& eventInterfaceNames) {
    CDrawObj::GetAutomationInfo(dispatches, interfaceNames, eventInterfaceNames);
    dispatches.Add(KindDispatch<CListBoxCmdTarget>(this));
    interfaceNames.Add(CString(u"ListBoxInterface"));
    eventInterfaceNames.Add(CString(u"_ListBox"));
}

IDispatch* CDrawListBox::GetListBoxInterface() {
    IDispatch* d = KindDispatch<CListBoxCmdTarget>(this);
    if (d) d->AddRef();
    return d;
}

void CDrawListBox::ReleaseKindAutomation() { ReleaseKind(this); }

// ---- gauge -----------------------------------------------------------------------------------

CGaugeCmdTarget::CGaugeCmdTarget(CDrawGaugeObj* owner) : Owner(owner) { EnableAutomation(); }
CGaugeCmdTarget::~CGaugeCmdTarget() = default;

BOOL CGaugeCmdTarget::IsInvokeAllowed(DISPID) { return Owner && !Orphaned; }

void CGaugeCmdTarget::OnFinalRelease() {
    ForgetOwner(this);
    CCmdTarget::OnFinalRelease();
}

bool CGaugeCmdTarget::Xaml() { return Owner->IsXAMLObject() != FALSE; }
void CGaugeCmdTarget::Layout() {
    Owner->RecalcLayout(TRUE);
    Owner->Invalidate();
}
void CGaugeCmdTarget::Repaint() { Owner->Invalidate(); }
void CGaugeCmdTarget::PushScale() {
    // The XAML gauge builds its visual from the scale settings at its layout.
    if (Xaml()) Owner->RecalcLayout(TRUE);
}

SHORT CGaugeCmdTarget::GetGaugeType() { return Owner->GaugeStyle; }
void CGaugeCmdTarget::SetGaugeType(SHORT v) {
    CheckRange(v, 0, 4);
    if (v == Owner->GaugeStyle) return;
    Owner->SetGaugeStyle(static_cast<BYTE>(v));
    Layout();
}
SHORT CGaugeCmdTarget::GetGeneralGap() { return Owner->Gap; }
void CGaugeCmdTarget::SetGeneralGap(SHORT v) {
    if (Xaml()) return;
    CheckRange(v, 1, 25);
    Owner->Gap = static_cast<BYTE>(v);
    Layout();
}
BOOL CGaugeCmdTarget::GetBarVisible() { return Bool(Owner->ShowBar); }
void CGaugeCmdTarget::SetBarVisible(BOOL v) {
    if ((v != 0) == Owner->ShowBar) return;
    Owner->ShowBar = v != 0;
    Layout();
}
BOOL CGaugeCmdTarget::GetSliderVisible() { return Bool(Owner->ShowSlider); }
void CGaugeCmdTarget::SetSliderVisible(BOOL v) {
    if ((v != 0) == Owner->ShowSlider) return;
    Owner->ShowSlider = v != 0;
    Layout();
}
BOOL CGaugeCmdTarget::GetScaleVisible() { return Bool(Owner->ShowScale); }
void CGaugeCmdTarget::SetScaleVisible(BOOL v) {
    if ((v != 0) == Owner->ShowScale) return;
    Owner->ShowScale = v != 0;
    Owner->RecalcLayout(TRUE);
    PushScale();
    Repaint();
}

namespace {
// A border style of one part: 0 to 7.
void SetBorder(CDrawGaugeObj& g, BYTE& field, SHORT v, bool layout) {
    if (g.IsXAMLObject()) return;
    CheckRange(v, 0, 7);
    if (field == v) return;
    field = static_cast<BYTE>(v);
    if (layout) g.RecalcLayout(TRUE);
    g.Invalidate();
}
}  // namespace

SHORT CGaugeCmdTarget::GetSliderBorder() { return Owner->SliderBorder; }
void CGaugeCmdTarget::SetSliderBorder(SHORT v) { SetBorder(*Owner, Owner->SliderBorder, v, true); }
SHORT CGaugeCmdTarget::GetBarBorder() { return Owner->BarBorder; }
void CGaugeCmdTarget::SetBarBorder(SHORT v) { SetBorder(*Owner, Owner->BarBorder, v, true); }
SHORT CGaugeCmdTarget::GetKnobBorder() { return Owner->KnobBorder; }
void CGaugeCmdTarget::SetKnobBorder(SHORT v) { SetBorder(*Owner, Owner->KnobBorder, v, true); }
SHORT CGaugeCmdTarget::GetNeedleBorder() { return Owner->NeedleBorder; }
void CGaugeCmdTarget::SetNeedleBorder(SHORT v) { SetBorder(*Owner, Owner->NeedleBorder, v, false); }

// A name set while the screen is not running stays as it was: the names are
// resolved only by a running gauge.
void CGaugeCmdTarget::SetLinkName(CString& name, LPCTSTR v) {
    const CString next = Str(v);
    if (next == name || !Owner->Running) return;
    name = next;
    Owner->RebindVariables();
    Layout();
}
BSTR CGaugeCmdTarget::GetGaugeVariable() { return Text(Owner->Variable); }
void CGaugeCmdTarget::SetGaugeVariable(LPCTSTR v) { SetLinkName(Owner->Variable, v); }
BSTR CGaugeCmdTarget::GetGaugeMinVariable() { return Text(Owner->MinVar); }
void CGaugeCmdTarget::SetGaugeMinVariable(LPCTSTR v) { SetLinkName(Owner->MinVar, v); }
BSTR CGaugeCmdTarget::GetGaugeMaxVariable() { return Text(Owner->MaxVar); }
void CGaugeCmdTarget::SetGaugeMaxVariable(LPCTSTR v) { SetLinkName(Owner->MaxVar, v); }

double CGaugeCmdTarget::GetMinValue() { return Owner->EffectiveMin; }
void CGaugeCmdTarget::SetMinValue(double v) {
    if (v == Owner->EffectiveMin && v == Owner->MinValue) return;
    Owner->SetMinValue(v);
    Layout();
}
double CGaugeCmdTarget::GetMaxValue() { return Owner->EffectiveMax; }
void CGaugeCmdTarget::SetMaxValue(double v) {
    if (v == Owner->EffectiveMax && v == Owner->MaxValue) return;
    Owner->SetMaxValue(v);
    Layout();
}

// The XAML runtime takes colours with their alpha byte: opaque.
void CGaugeCmdTarget::SetPartColour(int part, LONG v) {
    const COLORREF c = static_cast<COLORREF>(v);
    if (Owner->Colors[part] == c) return;
    Owner->Colors[part] = Xaml() ? (c | 0xFF000000) : c;
    Repaint();
}
LONG CGaugeCmdTarget::GetKnobColor() { return static_cast<LONG>(Owner->Colors[CDrawGaugeObj::colKnob]); }
void CGaugeCmdTarget::SetKnobColor(LONG v) { SetPartColour(CDrawGaugeObj::colKnob, v); }
LONG CGaugeCmdTarget::GetBarBackColor() { return static_cast<LONG>(Owner->Colors[CDrawGaugeObj::colBarBk]); }
void CGaugeCmdTarget::SetBarBackColor(LONG v) { SetPartColour(CDrawGaugeObj::colBarBk, v); }
LONG CGaugeCmdTarget::GetBarFillColor() { return static_cast<LONG>(Owner->Colors[CDrawGaugeObj::colBarFill]); }
void CGaugeCmdTarget::SetBarFillColor(LONG v) { SetPartColour(CDrawGaugeObj::colBarFill, v); }
LONG CGaugeCmdTarget::GetNeedleColor() { return static_cast<LONG>(Owner->Colors[CDrawGaugeObj::colNeedleBk]); }
void CGaugeCmdTarget::SetNeedleColor(LONG v) { SetPartColour(CDrawGaugeObj::colNeedleBk, v); }

namespace {
// A colour the XAML gauge has no part for.
void SetPlainColour(CDrawGaugeObj& g, int part, LONG v) {
    if (g.IsXAMLObject() || g.Colors[part] == static_cast<COLORREF>(v)) return;
    g.Colors[part] = static_cast<COLORREF>(v);
    g.Invalidate();
}
}  // namespace

LONG CGaugeCmdTarget::GetSliderColor() { return static_cast<LONG>(Owner->Colors[CDrawGaugeObj::colSlider]); }
void CGaugeCmdTarget::SetSliderColor(LONG v) { SetPlainColour(*Owner, CDrawGaugeObj::colSlider, v); }
LONG CGaugeCmdTarget::GetNeedleBorderColor() { return static_cast<LONG>(Owner->Colors[CDrawGaugeObj::colNeedleEdge]); }
void CGaugeCmdTarget::SetNeedleBorderColor(LONG v) { SetPlainColour(*Owner, CDrawGaugeObj::colNeedleEdge, v); }
LONG CGaugeCmdTarget::GetNeedleShadowColor() {
    return static_cast<LONG>(Owner->Colors[CDrawGaugeObj::colNeedleShadow]);
}
void CGaugeCmdTarget::SetNeedleShadowColor(LONG v) { SetPlainColour(*Owner, CDrawGaugeObj::colNeedleShadow, v); }
LONG CGaugeCmdTarget::GetScaleColor() { return static_cast<LONG>(Owner->Colors[CDrawGaugeObj::colScale]); }
void CGaugeCmdTarget::SetScaleColor(LONG v) {
    COLORREF& field = Owner->Colors[CDrawGaugeObj::colScale];
    if (field == static_cast<COLORREF>(v)) return;
    field = static_cast<COLORREF>(v);
    PushScale();
    Repaint();
}

BOOL CGaugeCmdTarget::GetBarBias() { return Bool(Owner->BiasBar); }
void CGaugeCmdTarget::SetBarBias(BOOL v) {
    if (Xaml() || (v != 0) == Owner->BiasBar) return;
    Owner->BiasBar = v != 0;
    Repaint();
}
BOOL CGaugeCmdTarget::GetScaleRightBottom() { return Bool(Owner->ScaleRB); }
void CGaugeCmdTarget::SetScaleRightBottom(BOOL v) {
    if (Xaml() || (v != 0) == Owner->ScaleRB) return;
    Owner->ScaleRB = v != 0;
    Layout();
}

namespace {
// A scale number: checked, stored, and the scale drawn again.
template <class T>
bool StoreScale(T& field, SHORT v, long low, long high) {
    CheckRange(v, low, high);
    if (field == static_cast<T>(v)) return false;
    field = static_cast<T>(v);
    return true;
}
}  // namespace

SHORT CGaugeCmdTarget::GetScaleMajorDiv() { return Owner->MajorDiv; }
void CGaugeCmdTarget::SetScaleMajorDiv(SHORT v) {
    if (!StoreScale(Owner->MajorDiv, v, 2, 25)) return;
    PushScale();
    Repaint();
}
SHORT CGaugeCmdTarget::GetScaleMinorDiv() { return Owner->MinorDiv; }
void CGaugeCmdTarget::SetScaleMinorDiv(SHORT v) {
    if (!StoreScale(Owner->MinorDiv, v, 0, 25)) return;
    PushScale();
    Repaint();
}
SHORT CGaugeCmdTarget::GetLabelEvery() { return Owner->LabelEvery; }
void CGaugeCmdTarget::SetLabelEvery(SHORT v) {
    if (!StoreScale(Owner->LabelEvery, v, 0, 25)) return;
    Owner->RecalcLayout(TRUE);
    PushScale();
    Repaint();
}
SHORT CGaugeCmdTarget::GetStartAngle() { return Owner->StartAngle; }
void CGaugeCmdTarget::SetStartAngle(SHORT v) {
    if (!StoreScale(Owner->StartAngle, v, 0, 360)) return;
    Owner->RecalcLayout(TRUE);
    PushScale();
    Repaint();
}
SHORT CGaugeCmdTarget::GetEndAngle() { return Owner->EndAngle; }
void CGaugeCmdTarget::SetEndAngle(SHORT v) {
    if (!StoreScale(Owner->EndAngle, v, 0, 360)) return;
    Owner->RecalcLayout(TRUE);
    PushScale();
    Repaint();
}

SHORT CGaugeCmdTarget::GetNeedleLength() { return Owner->NeedleLength; }
void CGaugeCmdTarget::SetNeedleLength(SHORT v) {
    if (Xaml() || !StoreScale(Owner->NeedleLength, v, 0, 2)) return;
    Layout();
}
SHORT CGaugeCmdTarget::GetNeedleWidth() { return Owner->NeedleWidth; }
void CGaugeCmdTarget::SetNeedleWidth(SHORT v) {
    if (Xaml() || !StoreScale(Owner->NeedleWidth, v, 0, 2)) return;
    Layout();
}
SHORT CGaugeCmdTarget::GetCenterPos() { return Owner->CenterPos; }
void CGaugeCmdTarget::SetCenterPos(SHORT v) {
    if (Xaml() || !StoreScale(Owner->CenterPos, v, 0, 8)) return;
    Layout();
}
BOOL CGaugeCmdTarget::GetNeedleShadow() { return Bool(Owner->NeedleShadow); }
void CGaugeCmdTarget::SetNeedleShadow(BOOL v) {
    if ((v != 0) == Owner->NeedleShadow) return;
    Owner->NeedleShadow = v != 0;
    Repaint();
}
BOOL CGaugeCmdTarget::GetNeedleVisible() { return Bool(Owner->ShowNeedle); }
void CGaugeCmdTarget::SetNeedleVisible(BOOL v) {
    if ((v != 0) == Owner->ShowNeedle) return;
    Owner->ShowNeedle = v != 0;
    Repaint();
}
BOOL CGaugeCmdTarget::GetTitleVisible() { return Bool(Owner->ShowTitle); }
void CGaugeCmdTarget::SetTitleVisible(BOOL v) {
    if (Xaml() || (v != 0) == Owner->ShowTitle) return;
    Owner->ShowTitle = v != 0;
    Layout();
}
BSTR CGaugeCmdTarget::GetTitle() { return Text(Owner->Text); }
void CGaugeCmdTarget::SetTitle(LPCTSTR v) {
    const CString title = Str(v);
    if (Xaml() || title == Owner->Text) return;
    Owner->Text = title;
    Repaint();
}
BOOL CGaugeCmdTarget::GetInvertScale() { return Bool(Owner->InvertScale); }
void CGaugeCmdTarget::SetInvertScale(BOOL v) {
    if ((v != 0) == Owner->InvertScale) return;
    Owner->InvertScale = v != 0;
    Owner->RecalcLayout(TRUE);
    PushScale();
    Repaint();
}

// Points and the font's logical height: -(points x pixels per inch) / 72,
// truncated toward zero both ways.
SHORT CGaugeCmdTarget::GetFontHeightScale() {
    return static_cast<SHORT>(static_cast<long long>(Owner->ScaleFont.lfHeight) * 72 / -PixelsPerInch());
}
void CGaugeCmdTarget::SetFontHeightScale(SHORT v) {
    Owner->ScaleFont.lfHeight = static_cast<LONG>(-static_cast<long long>(v) * PixelsPerInch() / 72);
    Layout();
}
BSTR CGaugeCmdTarget::GetFontNameScale() { return SysAllocString(Owner->ScaleFont.lfFaceName); }
void CGaugeCmdTarget::SetFontNameScale(LPCTSTR v) {
    const CString name = Str(v);
    const int n = std::min(name.GetLength(), static_cast<int>(LF_FACESIZE) - 1);
    for (int i = 0; i < n; ++i) Owner->ScaleFont.lfFaceName[i] = name[i];
    Owner->ScaleFont.lfFaceName[n] = 0;
    Layout();
}

BSTR CGaugeCmdTarget::GetScaleUnit() { return Text(Owner->Units); }
void CGaugeCmdTarget::SetScaleUnit(LPCTSTR v) {
    const CString units = Str(v);
    if (units == Owner->Units) return;
    Owner->Units = units;
    Layout();
}
BSTR CGaugeCmdTarget::GetScaleFormat() { return Text(Owner->ScaleFormat); }
void CGaugeCmdTarget::SetScaleFormat(LPCTSTR v) {
    const CString format = Str(v);
    if (format == Owner->ScaleFormat) return;
    Owner->SetScaleFormat(format);
    Layout();
}

BSTR CGaugeCmdTarget::GetFormatVariable() { return Text(Owner->FormatVar); }
void CGaugeCmdTarget::SetFormatVariable(LPCTSTR v) {
    const CString name = Str(v);
    if (name == Owner->FormatVar) return;
    Owner->FormatVar = name;
    if (!Owner->Running) return;
    CDBVariablePlusBit& link = Owner->GetLink(CDrawGaugeObj::linkFormat);
    link.ReleaseInUse();
    link.Bit = 255;
    link.Variable = name.IsEmpty() ? nullptr : Owner->GetVariable(name, link.Bit);
    if (link.Variable) {
        link.AcquireInUse(Owner);
        Owner->EnsurePendingChanges();
        VARIANT value;
        VariantInit(&value);
        link.Variable->GetValueOfBit(&value, link.Bit);
        Owner->ApplyFormatVariable(value);
        VariantClear(&value);
    } else {
        Owner->CurrentFormat = Owner->ScaleFormat;
    }
    Owner->OnGaugeValueChanged();
}

BOOL CGaugeCmdTarget::GetEnableWarningZone(SHORT zone) { return Bool(Owner->Zones[ZoneOf(zone)].Shown != 0); }
void CGaugeCmdTarget::SetEnableWarningZone(SHORT zone, BOOL v) {
    GaugeZone& z = Owner->Zones[ZoneOf(zone)];
    if ((z.Shown != 0) == (v != 0)) return;
    z.Shown = v ? 1 : 0;
    Owner->RecalcLayout(TRUE);
    PushScale();
    Repaint();
}
SHORT CGaugeCmdTarget::GetStartWarningZone(SHORT zone) { return Owner->Zones[ZoneOf(zone)].Start; }
void CGaugeCmdTarget::SetStartWarningZone(SHORT zone, SHORT v) {
    GaugeZone& z = Owner->Zones[ZoneOf(zone)];
    if (!StoreScale(z.Start, v, 0, 100)) return;
    Owner->RecalcLayout(TRUE);
    PushScale();
    Repaint();
}
SHORT CGaugeCmdTarget::GetEndWarningZone(SHORT zone) { return Owner->Zones[ZoneOf(zone)].End; }
void CGaugeCmdTarget::SetEndWarningZone(SHORT zone, SHORT v) {
    GaugeZone& z = Owner->Zones[ZoneOf(zone)];
    if (!StoreScale(z.End, v, 0, 100)) return;
    Owner->RecalcLayout(TRUE);
    PushScale();
    Repaint();
}
LONG CGaugeCmdTarget::GetColorWarningZone(SHORT zone) { return static_cast<LONG>(Owner->Zones[ZoneOf(zone)].Color); }
void CGaugeCmdTarget::SetColorWarningZone(SHORT zone, LONG v) {
    GaugeZone& z = Owner->Zones[ZoneOf(zone)];
    if (z.Color == static_cast<COLORREF>(v)) return;
    z.Color = static_cast<COLORREF>(v);
    PushScale();
    Repaint();
}

void CGaugeCmdTarget::SetZoneName(SHORT zone, bool end, LPCTSTR v) {
    CString& name = Owner->ZoneVars[ZoneOf(zone) * 2 + (end ? 1 : 0)];
    SetLinkName(name, v);
}
BSTR CGaugeCmdTarget::GetZoneStartVariable(SHORT zone) { return Text(Owner->ZoneVars[ZoneOf(zone) * 2]); }
void CGaugeCmdTarget::SetZoneStartVariable(SHORT zone, LPCTSTR v) { SetZoneName(zone, false, v); }
BSTR CGaugeCmdTarget::GetZoneEndVariable(SHORT zone) { return Text(Owner->ZoneVars[ZoneOf(zone) * 2 + 1]); }
void CGaugeCmdTarget::SetZoneEndVariable(SHORT zone, LPCTSTR v) { SetZoneName(zone, true, v); }

BOOL CGaugeCmdTarget::LoadExtSettings() { return LoadExtSettingsOf(Owner); }
BOOL CGaugeCmdTarget::SaveExtSettings() { return Bool(Owner->SaveExtSettings() != FALSE); }
BSTR CGaugeCmdTarget::GetExtSettingsFile() { return Text(Owner->ExtFile); }
void CGaugeCmdTarget::SetExtSettingsFile(LPCTSTR v) { Owner->ExtFile = Str(v); }

#define GAUGE_PROP(name, id, get, set, vt) DISP_PROPERTY_EX_ID(CGaugeCmdTarget, name, id, get, set, vt)
#define GAUGE_ZONE(name, id, get, set, vt) DISP_PROPERTY_PARAM_ID(CGaugeCmdTarget, name, id, get, set, vt, VTS_I2)

BEGIN_DISPATCH_MAP(CGaugeCmdTarget, CCmdTarget)
GAUGE_PROP("GaugeType", 1, GetGaugeType, SetGaugeType, VT_I2)
GAUGE_PROP("GeneralGap", 2, GetGeneralGap, SetGeneralGap, VT_I2)
GAUGE_PROP("BarVisible", 3, GetBarVisible, SetBarVisible, VT_BOOL)
GAUGE_PROP("SliderVisible", 4, GetSliderVisible, SetSliderVisible, VT_BOOL)
GAUGE_PROP("ScaleVisible", 5, GetScaleVisible, SetScaleVisible, VT_BOOL)
GAUGE_PROP("SliderBorder", 6, GetSliderBorder, SetSliderBorder, VT_I2)
GAUGE_PROP("BarBorder", 7, GetBarBorder, SetBarBorder, VT_I2)
GAUGE_PROP("KnobBorder", 8, GetKnobBorder, SetKnobBorder, VT_I2)
GAUGE_PROP("GaugeVariable", 9, GetGaugeVariable, SetGaugeVariable, VT_BSTR)
GAUGE_PROP("GaugeMinVariable", 10, GetGaugeMinVariable, SetGaugeMinVariable, VT_BSTR)
GAUGE_PROP("GaugeMaxVariable", 11, GetGaugeMaxVariable, SetGaugeMaxVariable, VT_BSTR)
GAUGE_PROP("MinValue", 12, GetMinValue, SetMinValue, VT_R8)
GAUGE_PROP("MaxValue", 13, GetMaxValue, SetMaxValue, VT_R8)
GAUGE_PROP("KnobColor", 14, GetKnobColor, SetKnobColor, VT_I4)
GAUGE_PROP("BarBackColor", 15, GetBarBackColor, SetBarBackColor, VT_I4)
GAUGE_PROP("BarFillColor", 16, GetBarFillColor, SetBarFillColor, VT_I4)
GAUGE_PROP("BarBias", 17, GetBarBias, SetBarBias, VT_BOOL)
GAUGE_PROP("ScaleRightBottom", 18, GetScaleRightBottom, SetScaleRightBottom, VT_BOOL)
GAUGE_PROP("ScaleMajorDiv", 19, GetScaleMajorDiv, SetScaleMajorDiv, VT_I2)
GAUGE_PROP("ScaleMinorDiv", 20, GetScaleMinorDiv, SetScaleMinorDiv, VT_I2)
GAUGE_PROP("SliderColor", 21, GetSliderColor, SetSliderColor, VT_I4)
GAUGE_PROP("ScaleColor", 22, GetScaleColor, SetScaleColor, VT_I4)
GAUGE_PROP("NeedleColor", 23, GetNeedleColor, SetNeedleColor, VT_I4)
GAUGE_PROP("NeedleLength", 24, GetNeedleLength, SetNeedleLength, VT_I2)
GAUGE_PROP("NeedleShadow", 25, GetNeedleShadow, SetNeedleShadow, VT_BOOL)
GAUGE_PROP("StartAngle", 26, GetStartAngle, SetStartAngle, VT_I2)
GAUGE_PROP("EndAngle", 27, GetEndAngle, SetEndAngle, VT_I2)
GAUGE_PROP("CenterPos", 28, GetCenterPos, SetCenterPos, VT_I2)
GAUGE_PROP("TitleVisible", 29, GetTitleVisible, SetTitleVisible, VT_BOOL)
GAUGE_PROP("Title", 30, GetTitle, SetTitle, VT_BSTR)
GAUGE_PROP("FontHeightScale", 31, GetFontHeightScale, SetFontHeightScale, VT_I2)
GAUGE_PROP("FontNameScale", 32, GetFontNameScale, SetFontNameScale, VT_BSTR)
GAUGE_PROP("LabelEvery", 33, GetLabelEvery, SetLabelEvery, VT_I2)
GAUGE_PROP("ScaleUnit", 34, GetScaleUnit, SetScaleUnit, VT_BSTR)
GAUGE_PROP("ScaleFormat", 35, GetScaleFormat, SetScaleFormat, VT_BSTR)
GAUGE_PROP("NeedleBorder", 36, GetNeedleBorder, SetNeedleBorder, VT_I2)
GAUGE_PROP("NeedleVisible", 37, GetNeedleVisible, SetNeedleVisible, VT_BOOL)
GAUGE_PROP("NeedleWidth", 38, GetNeedleWidth, SetNeedleWidth, VT_I2)
GAUGE_PROP("NeedleBorderColor", 39, GetNeedleBorderColor, SetNeedleBorderColor, VT_I4)
GAUGE_PROP("NeedleShadowColor", 40, GetNeedleShadowColor, SetNeedleShadowColor, VT_I4)
GAUGE_ZONE("EnableWarningZone", 41, GetEnableWarningZone, SetEnableWarningZone, VT_BOOL)
GAUGE_ZONE("StartWarningZone", 42, GetStartWarningZone, SetStartWarningZone, VT_I2)
GAUGE_ZONE("EndWarningZone", 43, GetEndWarningZone, SetEndWarningZone, VT_I2)
GAUGE_ZONE("ColorWarningZone", 44, GetColorWarningZone, SetColorWarningZone, VT_I4)
DISP_FUNCTION_ID(CGaugeCmdTarget, "LoadExtSettings", 45, LoadExtSettings, VT_BOOL, VTS_NONE)
DISP_FUNCTION_ID(CGaugeCmdTarget, "SaveExtSettings", 46, SaveExtSettings, VT_BOOL, VTS_NONE)
GAUGE_PROP("ExtSettingsFile", 47, GetExtSettingsFile, SetExtSettingsFile, VT_BSTR)
GAUGE_PROP("FormatVariable", 48, GetFormatVariable, SetFormatVariable, VT_BSTR)
GAUGE_PROP("InvertScale", 49, GetInvertScale, SetInvertScale, VT_BOOL)
GAUGE_ZONE("GaugeWarningZoneStartVariable", 50, GetZoneStartVariable, SetZoneStartVariable, VT_BSTR)
GAUGE_ZONE("GaugeWarningZoneEndVariable", 51, GetZoneEndVariable, SetZoneEndVariable, VT_BSTR)
END_DISPATCH_MAP()

// ---- list box --------------------------------------------------------------------------------

CListBoxCmdTarget::CListBoxCmdTarget(CDrawListBox* owner) : Owner(owner) { EnableAutomation(); }
CListBoxCmdTarget::~CListBoxCmdTarget() = default;

BOOL CListBoxCmdTarget::IsInvokeAllowed(DISPID) { return Owner && !Orphaned; }

void CListBoxCmdTarget::OnFinalRelease() {
    ForgetOwner(this);
    CCmdTarget::OnFinalRelease();
}

LONG CListBoxCmdTarget::AddString(LPCTSTR item) { return Owner->AddString(Str(item)); }
BOOL CListBoxCmdTarget::RemoveString(LPCTSTR item) { return Bool(Owner->RemoveString(Str(item)) != FALSE); }
// The names and the list text are taken by the next RefillList.
BSTR CListBoxCmdTarget::GetVariable() { return Text(Owner->Variable); }
void CListBoxCmdTarget::SetVariable(LPCTSTR v) { Owner->Variable = Str(v); }
BSTR CListBoxCmdTarget::GetListData() { return Text(Owner->ListData); }
void CListBoxCmdTarget::SetListData(LPCTSTR v) { Owner->ListData = Str(v); }
BSTR CListBoxCmdTarget::GetListVariable() { return Text(Owner->ListVariable); }
void CListBoxCmdTarget::SetListVariable(LPCTSTR v) { Owner->ListVariable = Str(v); }

BOOL CListBoxCmdTarget::RefillList() {
    Owner->RefillList();
    if (Owner->SortItems) Owner->ResortRows();
    Owner->SelectFromVariable();
    return Bool(true);
}
LONG CListBoxCmdTarget::GetCount() { return static_cast<LONG>(Owner->Rows.size()); }
LONG CListBoxCmdTarget::GetSelectedIndex() {
    const int s = Owner->Selected;
    if (s < 0 || s >= static_cast<int>(Owner->Rows.size())) return -1;
    return static_cast<LONG>(Owner->Rows[static_cast<size_t>(s)].data);
}
BSTR CListBoxCmdTarget::GetText(LONG index) {
    for (const CDrawListBox::Row& row : Owner->Rows)
        if (static_cast<LONG>(row.data) == index) return Text(row.text);
    return Text(CString());
}

BOOL CListBoxCmdTarget::LoadExtSettings() { return LoadExtSettingsOf(Owner); }
BOOL CListBoxCmdTarget::SaveExtSettings() { return Bool(Owner->SaveExtSettings() != FALSE); }
BSTR CListBoxCmdTarget::GetExtSettingsFile() { return Text(Owner->ExtFile); }
void CListBoxCmdTarget::SetExtSettingsFile(LPCTSTR v) { Owner->ExtFile = Str(v); }

// A Boolean that reads 1 for true, not -1. A change builds every row again.
VARIANT CListBoxCmdTarget::GetSortItems() {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BOOL;
    v.boolVal = Owner->SortItems ? 1 : 0;
    return v;
}
void CListBoxCmdTarget::SetSortItems(const VARIANT& v) {
    VARIANT flag;
    VariantInit(&flag);
    Owner->SortItems = SUCCEEDED(VariantChangeType(&flag, const_cast<VARIANT*>(&v), 0, VT_BOOL)) && flag.boolVal != 0;
    Owner->LastListText.Empty();
    Owner->Filled = false;
    Owner->RefillList();
}

BEGIN_DISPATCH_MAP(CListBoxCmdTarget, CCmdTarget)
DISP_FUNCTION_ID(CListBoxCmdTarget, "AddString", 1, AddString, VT_I4, VTS_BSTR)
DISP_PROPERTY_EX_ID(CListBoxCmdTarget, "Variable", 2, GetVariable, SetVariable, VT_BSTR)
DISP_FUNCTION_ID(CListBoxCmdTarget, "RemoveString", 3, RemoveString, VT_BOOL, VTS_BSTR)
DISP_PROPERTY_EX_ID(CListBoxCmdTarget, "ListData", 4, GetListData, SetListData, VT_BSTR)
DISP_FUNCTION_ID(CListBoxCmdTarget, "RefillList", 5, RefillList, VT_BOOL, VTS_NONE)
DISP_FUNCTION_ID(CListBoxCmdTarget, "GetCount", 6, GetCount, VT_I4, VTS_NONE)
DISP_FUNCTION_ID(CListBoxCmdTarget, "GetSelectedIndex", 7, GetSelectedIndex, VT_I4, VTS_NONE)
DISP_FUNCTION_ID(CListBoxCmdTarget, "GetText", 8, GetText, VT_BSTR, VTS_I4)
DISP_PROPERTY_EX_ID(CListBoxCmdTarget, "ListVariable", 9, GetListVariable, SetListVariable, VT_BSTR)
DISP_FUNCTION_ID(CListBoxCmdTarget, "LoadExtSettings", 10, LoadExtSettings, VT_BOOL, VTS_NONE)
DISP_FUNCTION_ID(CListBoxCmdTarget, "SaveExtSettings", 11, SaveExtSettings, VT_BOOL, VTS_NONE)
DISP_PROPERTY_EX_ID(CListBoxCmdTarget, "ExtSettingsFile", 12, GetExtSettingsFile, SetExtSettingsFile, VT_BSTR)
DISP_PROPERTY_EX_ID(CListBoxCmdTarget, "SortItems", 13, GetSortItems, SetSortItems, VT_VARIANT)
END_DISPATCH_MAP()
