#include "platform/platform.h"

#include "runtime/drawing/controls/DrawGauge.h"

#include "platform/gdi/gdi.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/Exception.h"
#include "runtime/drawing/core/DrawObjXML.h"
#include "runtime/drawing/core/DrawScreen.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/shell/GlobalDrawing.h"

#include <cstdlib>

using namespace drawxml;

IMPLEMENT_SERIAL(CDrawGaugeObj, CDrawObj, 0)

namespace {

const char16_t* const kColourKeys[8] = {u"slider", u"knob",       u"barbk",    u"barfill",
                                        u"scale",  u"needleedge", u"needlebk", u"needleshadow"};
const char16_t* const kKeptKeys[8] = {u"rslider", u"rknob",       u"rbarbk",      u"rbarfill",
                                      u"rscale",  u"rneedleedge", u"rneedlefill", u"rneedleshadow"};

BYTE ByteOf(const CString& text, BYTE fallback) {
    if (text.IsEmpty()) return fallback;
    unsigned long v = 0;
    for (int i = 0; i < text.GetLength(); ++i) {
        if (text[i] < u'0' || text[i] > u'9') return fallback;
        v = v * 10 + static_cast<unsigned long>(text[i] - u'0');
        if (v > 255) return fallback;
    }
    return static_cast<BYTE>(v);
}

void ReadBoolInto(const markup::CMarkupArchive& ar, const char16_t* name, bool& field) {
    bool v = field;
    if (ReadBool(ar, name, v)) field = v;
}

void ReadTextInto(const markup::CMarkupArchive& ar, const char16_t* name, CString& field) {
    const CString v = ar.GetAttrib(name);
    if (!v.IsEmpty()) field = v;
}

COLORREF Gray(COLORREF c) {
    const DWORD avg = ((c & 0xFF) + ((c >> 8) & 0xFF) + ((c >> 16) & 0xFF)) / 3;
    return (c & 0xFF000000) | avg | (avg << 8) | (avg << 16);
}

}  // namespace

CDrawGaugeObj::CDrawGaugeObj() { SetDefaults(); }
CDrawGaugeObj::CDrawGaugeObj(const RECT& rect) : CDrawObj(rect) { SetDefaults(); }

CDrawGaugeObj::~CDrawGaugeObj() {
    ReleaseKindAutomation();
    VariantClear(&ValueBuffer);
    FreeLinks();
}

void CDrawGaugeObj::SetDefaults() {
    VariantInit(&ValueBuffer);
    Pen.lopnStyle = PS_NULL;
    Brush.lbStyle = BS_HOLLOW;
    HasTextStyle = 1;
    const COLORREF colours[8] = {0xC0000010, 0xC0000005, 0xC0000010, 0xC0000004,
                                 0xC0000012, 0xC0000010, 0xC000000F, 0xC0000010};
    for (int i = 0; i < 8; ++i) {
        Colors[i] = colours[i];
        KeptColors[i] = 0xFFFFFFFF;
    }
    InitDefaultLogFont(ScaleFont);
    Zones[0] = GaugeZone{0x00FF00, 0, 70, 1, 0, {}, {}};
    Zones[1] = GaugeZone{0x00FFFF, 70, 90, 1, 0, {}, {}};
    Zones[2] = GaugeZone{0x0000FF, 90, 100, 1, 0, {}, {}};
    for (int z = 3; z < kZones; ++z) {
        const int r = std::rand() % 255, g = std::rand() % 255, b = std::rand() % 255;
        Zones[z] = GaugeZone{RGB(r, g, b), 0, 0, 0, 0, {}, {}};
    }
}

void CDrawGaugeObj::FreeLinks() {
    for (CDBVariablePlusBit& link : Links) {
        link.ReleaseInUse();
        link.Variable = nullptr;
        link.Bit = 255;
    }
}

void CDrawGaugeObj::GetName(CString& name) {
    if (!Name.IsEmpty()) {
        name = Name;
        return;
    }
    CString type = LoadStringResource(63116);
    if (type.IsEmpty()) type = u"Gauge";
    name.Format(u"%s%d", type.GetString(), ObjectNumber);
}

int CDrawGaugeObj::GetObjectInfo(CString& name, CString& typeText, BOOL) {
    GetName(name);
    typeText = LoadStringResource(63116);
    if (typeText.IsEmpty()) typeText = u"Gauge";
    return GetStateImage();
}

int CDrawGaugeObj::GetStateImage() { return GaugeStyle == dial ? 77 : 78; }

void CDrawGaugeObj::CopyFrom(const CPropertyBaseUpdater& source) {
    const auto* gauge = dynamic_cast<const CDrawGaugeObj*>(&source);
    if (!gauge) AfxThrowNotSupportedException();
    CopyFrom(*gauge, Screen);
}

// ---- XML ------------------------------------------------------------------------------

void CDrawGaugeObj::SerializeZoneXML(markup::CMarkupArchive& ar, const char16_t* element, GaugeZone& zone, int index) {
    CString& startVar = ZoneVars[ZoneIndex(index) * 2];
    CString& endVar = ZoneVars[ZoneIndex(index) * 2 + 1];
    if (ar.IsStoring()) {
        ar.AddElem(element, zone.Shown ? u"1" : u"0");
        ar.SetAttrib(u"color", U(zone.Color));
        ar.SetAttrib(u"start", U(zone.Start));
        ar.SetAttrib(u"end", U(zone.End));
        ar.SetAttrib(u"startVar", startVar);
        ar.SetAttrib(u"endVar", endVar);
        return;
    }
    ar.ResetMainPos();
    if (!ar.FindElem(element)) return;
    const CString shown = ar.GetData();
    if (!shown.IsEmpty()) zone.Shown = (shown == u"1" || shown.CompareNoCase(u"true") == 0) ? 1 : 0;
    Read(ar, u"color", zone.Color);
    Read(ar, u"start", zone.Start);
    Read(ar, u"end", zone.End);
    ReadTextInto(ar, u"startVar", startVar);
    ReadTextInto(ar, u"endVar", endVar);
}

void CDrawGaugeObj::SerializeXML(markup::CMarkupArchive& ar) {
    const bool all = SaveAll != 0;
    auto b = [](bool v) { return v ? u"1" : u"0"; };
    if (ar.IsStoring()) {
        ar.AddElem(u"gauge");
        ar.SetAttrib(u"x", D(LogicalRect.left));
        ar.SetAttrib(u"y", D(LogicalRect.top));
        ar.SetAttrib(u"width", D(LogicalRect.right - LogicalRect.left));
        ar.SetAttrib(u"height", D(LogicalRect.bottom - LogicalRect.top));
        ::SerializeXMLFill(ar, Brush, ArgbColors != 0);
        ::SerializeXMLStroke(ar, Pen, ArgbColors != 0);

        ar.AddElem(u"style", U(GaugeStyle));
        if (Gap != 5 || all) ar.SetAttrib(u"gap", U(Gap));
        if (BiasBar || all) ar.SetAttrib(u"biasbar", b(BiasBar));
        if (NeedleWidth != 1 || all) ar.SetAttrib(u"needlewidth", U(NeedleWidth));
        if (NeedleLength != 2 || all) ar.SetAttrib(u"needlelength", U(NeedleLength));
        if (MajorDiv != 5 || all) ar.SetAttrib(u"majordiv", U(MajorDiv));
        if (MinorDiv != 3 || all) ar.SetAttrib(u"minordiv", U(MinorDiv));
        if (LabelEvery != 1 || all) ar.SetAttrib(u"labelevery", U(LabelEvery));
        ar.SetAttrib(u"fmtscale", ScaleFormat);
        if (FormatType || all) ar.SetAttrib(u"fmttype", U(FormatType));
        if (!FormatVar.IsEmpty() || all) ar.SetAttrib(u"fmtvar", FormatVar);
        if (!Units.IsEmpty() || all) ar.SetAttrib(u"Units", Units);

        ar.AddElem(u"border", U(BorderStyle));
        if (KnobBorder != 6 || all) ar.SetAttrib(u"knob", U(KnobBorder));
        if (SliderBorder != 7 || all) ar.SetAttrib(u"slider", U(SliderBorder));
        if (BarBorder != 7 || all) ar.SetAttrib(u"bar", U(BarBorder));
        if (NeedleBorder != 1 || all) ar.SetAttrib(u"needle", U(NeedleBorder));

        ar.AddElem(u"show");
        if (!ShowSlider || all) ar.SetAttrib(u"slider", b(ShowSlider));
        if (ShowTitle || all) ar.SetAttrib(u"title", b(ShowTitle));
        if (ShowBar || all) ar.SetAttrib(u"bar", b(ShowBar));
        if (!ShowScale || all) ar.SetAttrib(u"scale", b(ShowScale));
        if (InvertScale || all) ar.SetAttrib(u"InvertScale", b(InvertScale));
        if (ScaleRB || all) ar.SetAttrib(u"scalerb", b(ScaleRB));
        if (!ShowNeedle || all) ar.SetAttrib(u"needle", b(ShowNeedle));
        if (!NeedleShadow || all) ar.SetAttrib(u"needleshadow", b(NeedleShadow));

        ar.AddElem(u"colors");
        for (int i = 0; i < 8; ++i) ar.SetAttrib(kColourKeys[i], U(Colors[i]));
        for (int i = 0; i < 8; ++i)
            if (KeptColors[i] != 0xFFFFFFFF) ar.SetAttrib(kKeptKeys[i], U(KeptColors[i]));

        ar.AddElem(u"execution");
        if (!Variable.IsEmpty() || all) ar.SetAttrib(u"var", Variable);
        if (!MinVar.IsEmpty() || all) ar.SetAttrib(u"varmin", MinVar);
        if (!MaxVar.IsEmpty() || all) ar.SetAttrib(u"varmax", MaxVar);
        if (!OffsetVar.IsEmpty() || all) ar.SetAttrib(u"OffsetVar", OffsetVar);
        if (MinValue != 0.0 || all) ar.SetDoubleAttrib(u"min", MinValue);
        if (MaxValue != 100.0 || all) ar.SetDoubleAttrib(u"max", MaxValue);
        if (StartAngle != 225 || all) ar.SetAttrib(u"startangle", D(StartAngle));
        if (EndAngle != 135 || all) ar.SetAttrib(u"endangle", D(EndAngle));
        if (CenterPos != 4 || all) ar.SetAttrib(u"centerpos", U(CenterPos));
        ar.SetAttrib(u"knobstyle", U(KnobStyle));
        if (MaxPercent != 30 || all) ar.SetAttrib(u"maxpercent", U(MaxPercent));
        if (!UpdateValue || all) ar.SetAttrib(u"updatevalue", b(UpdateValue));

        SerializeXMLExtFill(ar);
        CString none;
        SerializeXMLTextElement(*this, ar, none, ScaleFont, u"scalefont");
        for (int z = 0; z < kZones; ++z) {
            CString element;
            element.Format(u"zone%d", z);
            SerializeZoneXML(ar, element.GetString(), Zones[z], z);
        }
        CDrawObj::SerializeXML(ar);
        return;
    }

    ar.ResetMainPos();
    if (ar.FindElem(u"gauge")) {
        ReadRect(ar, LogicalRect);
        const DWORD argb = ArgbColors;
        ::SerializeXMLFill(ar, Brush, argb != 0);
        ::SerializeXMLStroke(ar, Pen, argb != 0);
    }
    ar.ResetMainPos();
    if (ar.FindElem(u"style")) {
        GaugeStyle = ByteOf(ar.GetData(), GaugeStyle);
        Read(ar, u"gap", Gap);
        ReadBoolInto(ar, u"biasbar", BiasBar);
        Read(ar, u"needlewidth", NeedleWidth);
        Read(ar, u"needlelength", NeedleLength);
        Read(ar, u"majordiv", MajorDiv);
        Read(ar, u"minordiv", MinorDiv);
        Read(ar, u"labelevery", LabelEvery);
        ReadTextInto(ar, u"fmtscale", ScaleFormat);
        Read(ar, u"fmttype", FormatType);
        ReadTextInto(ar, u"fmtvar", FormatVar);
        CurrentFormat = ScaleFormat;
        ReadTextInto(ar, u"Units", Units);
    }
    ar.ResetMainPos();
    if (ar.FindElem(u"border")) {
        BorderStyle = ByteOf(ar.GetData(), BorderStyle);
        Read(ar, u"knob", KnobBorder);
        Read(ar, u"slider", SliderBorder);
        Read(ar, u"bar", BarBorder);
        Read(ar, u"needle", NeedleBorder);
    }
    ar.ResetMainPos();
    if (ar.FindElem(u"show")) {
        ReadBoolInto(ar, u"slider", ShowSlider);
        ReadBoolInto(ar, u"title", ShowTitle);
        // A gauge read without a screen (a symbol library) shows its bar
        // unless the file says otherwise.
        if (!Screen) ShowBar = true;
        ReadBoolInto(ar, u"bar", ShowBar);
        ReadBoolInto(ar, u"scale", ShowScale);
        ReadBoolInto(ar, u"InvertScale", InvertScale);
        ReadBoolInto(ar, u"scalerb", ScaleRB);
        ReadBoolInto(ar, u"needle", ShowNeedle);
        ReadBoolInto(ar, u"needleshadow", NeedleShadow);
    }
    ar.ResetMainPos();
    if (ar.FindElem(u"colors")) {
        for (int i = 0; i < 8; ++i) Read(ar, kColourKeys[i], Colors[i]);
        for (int i = 0; i < 8; ++i) Read(ar, kKeptKeys[i], KeptColors[i]);
    }
    ar.ResetMainPos();
    if (ar.FindElem(u"execution")) {
        ReadTextInto(ar, u"var", Variable);
        ReadTextInto(ar, u"varmin", MinVar);
        ReadTextInto(ar, u"varmax", MaxVar);
        ReadTextInto(ar, u"OffsetVar", OffsetVar);
        ar.ReadDoubleAttrib(u"min", MinValue);
        ar.ReadDoubleAttrib(u"max", MaxValue);
        Read(ar, u"startangle", StartAngle);
        Read(ar, u"endangle", EndAngle);
        Read(ar, u"centerpos", CenterPos);
        Read(ar, u"knobstyle", KnobStyle);
        Read(ar, u"maxpercent", MaxPercent);
        ReadBoolInto(ar, u"updatevalue", UpdateValue);
    }
    SerializeXMLExtFill(ar);
    CString none;
    SerializeXMLTextElement(*this, ar, none, ScaleFont, u"scalefont");
    for (int z = 0; z < kZones; ++z) {
        CString element;
        element.Format(u"zone%d", z);
        SerializeZoneXML(ar, element.GetString(), Zones[z], z);
    }
    CDrawObj::SerializeXML(ar);
    EffectiveMin = MinValue;
    EffectiveMax = MaxValue;
}

// ---- binary ----------------------------------------------------------------------------

void CDrawGaugeObj::Serialize(CArchive& ar) {
    CDrawObj::Serialize(ar);
    if (!GetGlobalData().m_bRunning) return;
    if (ar.IsStoring()) {
        ar << static_cast<int32_t>(LogicalRect.left) << static_cast<int32_t>(LogicalRect.top)
           << static_cast<int32_t>(LogicalRect.right) << static_cast<int32_t>(LogicalRect.bottom);
        ar << static_cast<uint32_t>(Brush.lbStyle) << static_cast<uint32_t>(Brush.lbColor)
           << static_cast<uint32_t>(Brush.lbHatch);
        ar << static_cast<uint32_t>(Pen.lopnStyle) << static_cast<int32_t>(Pen.lopnWidth.x)
           << static_cast<int32_t>(Pen.lopnWidth.y) << static_cast<uint32_t>(Pen.lopnColor);
        ar << GaugeStyle << Gap << BiasBar << NeedleWidth << NeedleLength << MajorDiv << MinorDiv << LabelEvery;
        ar << ScaleFormat << FormatType << FormatVar << Units;
        ar << BorderStyle << KnobBorder << SliderBorder << BarBorder << NeedleBorder;
        ar << ShowSlider << ShowTitle << ShowBar << ShowScale << ScaleRB << ShowNeedle << NeedleShadow << InvertScale;
        for (COLORREF c : Colors) ar << static_cast<uint32_t>(c);
        for (COLORREF c : KeptColors) ar << static_cast<uint32_t>(c);
        ar << Variable << MinVar << MaxVar << OffsetVar << MinValue << MaxValue;
        ar << static_cast<short>(StartAngle) << static_cast<short>(EndAngle) << CenterPos << KnobStyle << MaxPercent
           << UpdateValue;
        ar.Write(&ScaleFont, sizeof ScaleFont);
        ar.Write(Zones, sizeof Zones);
        for (const CString& name : ZoneVars) ar << name;
        SerializeArrow(ar);
        SerializeExtFill(ar);
        return;
    }
    int32_t l, t, r, bt;
    ar >> l >> t >> r >> bt;
    LogicalRect = RECT{l, t, r, bt};
    uint32_t style, colour, hatch, penStyle, penColour;
    int32_t wx, wy;
    ar >> style >> colour >> hatch >> penStyle >> wx >> wy >> penColour;
    Brush = LOGBRUSH{style, colour, hatch};
    Pen = LOGPEN{penStyle, {wx, wy}, penColour};
    ar >> GaugeStyle >> Gap >> BiasBar >> NeedleWidth >> NeedleLength >> MajorDiv >> MinorDiv >> LabelEvery;
    ar >> ScaleFormat >> FormatType >> FormatVar >> Units;
    CurrentFormat = ScaleFormat;
    ar >> BorderStyle >> KnobBorder >> SliderBorder >> BarBorder >> NeedleBorder;
    ar >> ShowSlider >> ShowTitle >> ShowBar >> ShowScale >> ScaleRB >> ShowNeedle >> NeedleShadow >> InvertScale;
    for (COLORREF& c : Colors) {
        uint32_t v;
        ar >> v;
        c = v;
    }
    for (COLORREF& c : KeptColors) {
        uint32_t v;
        ar >> v;
        c = v;
    }
    ar >> Variable >> MinVar >> MaxVar >> OffsetVar >> MinValue >> MaxValue;
    short start, end;
    ar >> start >> end >> CenterPos >> KnobStyle >> MaxPercent >> UpdateValue;
    StartAngle = start;
    EndAngle = end;
    if (ar.Read(&ScaleFont, sizeof ScaleFont) != sizeof ScaleFont || ar.Read(Zones, sizeof Zones) != sizeof Zones)
        AfxThrowArchiveException(CArchiveException::endOfFile, ar.m_strFileName.GetString());
    ScaleFont.lfFaceName[LF_FACESIZE - 1] = 0;
    for (CString& name : ZoneVars) ar >> name;
    EffectiveMin = MinValue;
    EffectiveMax = MaxValue;
    SerializeArrow(ar);
    SerializeExtFill(ar);
}

// ---- copies ---------------------------------------------------------------------------

CDrawObj* CDrawGaugeObj::Clone(IDrawScreen* screen) { return CloneAs<CDrawGaugeObj>(screen, CloneLayout::Recalc); }

void CDrawGaugeObj::CopyFrom(const CDrawObj& source, IDrawScreen* screen) {
    CDrawObj::CopyFrom(source, screen);
    const auto* s = dynamic_cast<const CDrawGaugeObj*>(&source);
    if (!s) return;
    BorderStyle = s->BorderStyle;
    StartAngle = s->StartAngle;
    EndAngle = s->EndAngle;
    CenterPos = s->CenterPos;
    KnobStyle = s->KnobStyle;
    MaxPercent = s->MaxPercent;
    ShowSlider = s->ShowSlider;
    ShowTitle = s->ShowTitle;
    ShowBar = s->ShowBar;
    ShowScale = s->ShowScale;
    InvertScale = s->InvertScale;
    ScaleRB = s->ScaleRB;
    ShowNeedle = s->ShowNeedle;
    NeedleShadow = s->NeedleShadow;
    BiasBar = s->BiasBar;
    UpdateValue = s->UpdateValue;
    for (int z = 0; z < kZones; ++z) Zones[z] = s->Zones[z];
    for (int i = 0; i < kZones * 2; ++i) ZoneVars[i] = s->ZoneVars[i];
    KnobBorder = s->KnobBorder;
    SliderBorder = s->SliderBorder;
    BarBorder = s->BarBorder;
    NeedleBorder = s->NeedleBorder;
    NeedleWidth = s->NeedleWidth;
    NeedleLength = s->NeedleLength;
    MajorDiv = s->MajorDiv;
    MinorDiv = s->MinorDiv;
    LabelEvery = s->LabelEvery;
    Units = s->Units;
    ScaleFormat = s->ScaleFormat;
    FormatType = s->FormatType;
    FormatVar = s->FormatVar;
    for (int i = 0; i < 8; ++i) {
        Colors[i] = s->Colors[i];
        KeptColors[i] = s->KeptColors[i];
    }
    Gap = s->Gap;
    GaugeStyle = s->GaugeStyle;
    Variable = s->Variable;
    OffsetVar = s->OffsetVar;
    MinVar = s->MinVar;
    MaxVar = s->MaxVar;
    MinValue = s->MinValue;
    MaxValue = s->MaxValue;
    EffectiveMin = s->EffectiveMin;
    EffectiveMax = s->EffectiveMax;
    CurrentFormat = s->CurrentFormat;
    ScaleFont = s->ScaleFont;
}

// ---- colours and texts -------------------------------------------------------------------

void CDrawGaugeObj::SaveRestoreColors(BOOL save) {
    CDrawObj::SaveRestoreColors(save);
    for (int i = 0; i < 8; ++i) {
        if (save) {
            if (KeptColors[i] == 0xFFFFFFFF) KeptColors[i] = Colors[i];
        } else if (KeptColors[i] != 0xFFFFFFFF) {
            Colors[i] = KeptColors[i];
        }
    }
}

void CDrawGaugeObj::SetGrayColors() {
    CDrawObj::SetGrayColors();
    for (COLORREF& c : Colors) c = Gray(c);
}

void CDrawGaugeObj::LightenColors(int percent) {
    CDrawObj::LightenColors(percent);
    for (COLORREF& c : Colors) AdjustColorLightness(c, percent);
}

void CDrawGaugeObj::DarkenColors(int percent) {
    CDrawObj::DarkenColors(percent);
    for (COLORREF& c : Colors) AdjustColorSaturation(c, percent);
}

void CDrawGaugeObj::GetTextStrings(CMapStringToString& map) {
    CDrawObj::GetTextStrings(map);
    if (!ScaleFormat.IsEmpty()) map.SetAt(ScaleFormat, u"");
    if (!Units.IsEmpty()) map.SetAt(Units, u"");
}

void CDrawGaugeObj::ReplaceTextStrings(const CMapStringToString& map) {
    CDrawObj::ReplaceTextStrings(map);
    CString value;
    if (map.Lookup(ScaleFormat, value) && !value.IsEmpty()) ScaleFormat = value;
    if (map.Lookup(Units, value) && !value.IsEmpty()) Units = value;
}
