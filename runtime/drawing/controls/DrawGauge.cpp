// The gauge's settings table, defaults, names, text and colour lists and both
// stored forms; its painting is in DrawGaugeDraw.cpp and its input and
// variables in DrawGaugeInput.cpp.
#include "platform/platform.h"

#include "runtime/drawing/controls/DrawGauge.h"

#include "platform/gdi/gdi.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/Exception.h"
#include "runtime/drawing/core/DrawArchive.h"
#include "runtime/drawing/core/DrawObjXML.h"
#include "runtime/drawing/core/DrawScreen.h"
#include "runtime/drawing/core/SettingsTable.h"
#include "runtime/drawing/core/KindSupport.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/shell/GlobalDrawing.h"

#include <cstdlib>

using namespace drawxml;

// Keeps a gauge's settings and moves them between the object, the XML form, the binary form and
// other gauges. One table ties most members to their XML names and their places in the binary
// stream, so both stored forms walk the same rows; the rectangle, brush, pen, scale font and zones
// are handled beside it. Constructors run SetDefaults first, and a load then overwrites what it
// finds. Each load also refreshes the run-time copies CurrentFormat, EffectiveMin and
// EffectiveMax. A new setting needs its table row, a matching default and a line in CopyFrom.
IMPLEMENT_SERIAL(CDrawGaugeObj, CDrawObj, 0)

namespace {
// The heap is a local static, so it is built at the first call and does not depend on the start-up
// order of other globals. Every later call returns the same heap.
CFixedHeapClass& ObjectHeap() {
    static CFixedHeapClass heap(u"DrawGauge", false, 16539);
    return heap;
}
}  // namespace

DRAWKIND_POOLED(CDrawGaugeObj, ObjectHeap, m_nDrawGaugeObjhHeap)

namespace {

// Parses plain decimal digits only; empty text, a sign, a blank or any other character gives the
// fallback. The range is tested after each digit, so long input cannot overflow: "256" passes 2
// and 25, reaches 256 and returns the fallback, while "255" is accepted.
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

// An empty attribute counts as absent, so the field keeps the value it had before the read.
void ReadTextInto(const markup::CMarkupArchive& ar, const char16_t* name, CString& field) {
    const CString v = ar.GetAttrib(name);
    if (!v.IsEmpty()) field = v;
}

// Replaces the three colour bytes by their integer average and leaves the top byte as it was.
// 0x000000FF gives 255 / 3 = 85, so the result is 0x00555555.
COLORREF Gray(COLORREF c) {
    const DWORD avg = ((c & 0xFF) + ((c >> 8) & 0xFF) + ((c >> 16) & 0xFF)) / 3;
    return (c & 0xFF000000) | avg | (avg << 8) | (avg << 16);
}

// The settings after the frame, in the binary form from place 0 to kLastPlace.
constexpr int kLastPlace = 52;

using GaugeSettingsTable = settings::Table<CDrawGaugeObj>;

#define FIELD(member) SHMI_SETTING(CDrawGaugeObj, member)
// Each row gives the binary place, the XML element and attribute, the XML type and write
// condition, the binary type, the default and the member. Rows need not stand in place order:
// InvertScale has place 24 but follows place 20. The places define the stored binary layout, so
// renumbering one makes existing data load into the wrong members. The null attributes of
// GaugeStyle and BorderStyle mark values held as the element's own text, which SerializeXML
// handles itself.
const GaugeSettingsTable& GaugeSettings() {
    using settings::Bin;
    using settings::When;
    using settings::Xml;
    // Rows with this condition are left out of the XML at their default unless everything is
    // saved. Their defaults must therefore equal the member initialisers in the class: Gap is 5 in
    // both, so a gauge stored without "gap" still comes back with 5.
    constexpr When kAll = When::ChangedOrAll;
    static const settings::Table<CDrawGaugeObj> table{
        {0, u"style", nullptr, Xml::Unsigned, When::Always, Bin::U8, 0, FIELD(GaugeStyle)},
        {1, u"style", u"gap", Xml::Unsigned, kAll, Bin::U8, 5, FIELD(Gap)},
        {2, u"style", u"biasbar", Xml::Flag, kAll, Bin::Flag, 0, FIELD(BiasBar)},
        {3, u"style", u"needlewidth", Xml::Unsigned, kAll, Bin::U8, 1, FIELD(NeedleWidth)},
        {4, u"style", u"needlelength", Xml::Unsigned, kAll, Bin::U8, 2, FIELD(NeedleLength)},
        {5, u"style", u"majordiv", Xml::Unsigned, kAll, Bin::U8, 5, FIELD(MajorDiv)},
        {6, u"style", u"minordiv", Xml::Unsigned, kAll, Bin::U8, 3, FIELD(MinorDiv)},
        {7, u"style", u"labelevery", Xml::Unsigned, kAll, Bin::U8, 1, FIELD(LabelEvery)},
        {8, u"style", u"fmtscale", Xml::TextKept, When::Always, Bin::Str, 0, FIELD(ScaleFormat)},
        {9, u"style", u"fmttype", Xml::Unsigned, kAll, Bin::U8, 0, FIELD(FormatType)},
        {10, u"style", u"fmtvar", Xml::TextKept, kAll, Bin::Str, 0, FIELD(FormatVar)},
        {11, u"style", u"Units", Xml::TextKept, kAll, Bin::Str, 0, FIELD(Units)},
        {12, u"border", nullptr, Xml::Unsigned, When::Always, Bin::U8, 0, FIELD(BorderStyle)},
        {13, u"border", u"knob", Xml::Unsigned, kAll, Bin::U8, 6, FIELD(KnobBorder)},
        {14, u"border", u"slider", Xml::Unsigned, kAll, Bin::U8, 7, FIELD(SliderBorder)},
        {15, u"border", u"bar", Xml::Unsigned, kAll, Bin::U8, 7, FIELD(BarBorder)},
        {16, u"border", u"needle", Xml::Unsigned, kAll, Bin::U8, 1, FIELD(NeedleBorder)},
        {17, u"show", u"slider", Xml::Flag, kAll, Bin::Flag, 1, FIELD(ShowSlider)},
        {18, u"show", u"title", Xml::Flag, kAll, Bin::Flag, 0, FIELD(ShowTitle)},
        {19, u"show", u"bar", Xml::Flag, kAll, Bin::Flag, 0, FIELD(ShowBar)},
        {20, u"show", u"scale", Xml::Flag, kAll, Bin::Flag, 1, FIELD(ShowScale)},
        {24, u"show", u"InvertScale", Xml::Flag, kAll, Bin::Flag, 0, FIELD(InvertScale)},
        {21, u"show", u"scalerb", Xml::Flag, kAll, Bin::Flag, 0, FIELD(ScaleRB)},
        {22, u"show", u"needle", Xml::Flag, kAll, Bin::Flag, 1, FIELD(ShowNeedle)},
        {23, u"show", u"needleshadow", Xml::Flag, kAll, Bin::Flag, 1, FIELD(NeedleShadow)},
        {25, u"colors", u"slider", Xml::Unsigned, When::Always, Bin::U32, 0, FIELD(Colors[0])},
        {26, u"colors", u"knob", Xml::Unsigned, When::Always, Bin::U32, 0, FIELD(Colors[1])},
        {27, u"colors", u"barbk", Xml::Unsigned, When::Always, Bin::U32, 0, FIELD(Colors[2])},
        {28, u"colors", u"barfill", Xml::Unsigned, When::Always, Bin::U32, 0, FIELD(Colors[3])},
        {29, u"colors", u"scale", Xml::Unsigned, When::Always, Bin::U32, 0, FIELD(Colors[4])},
        {30, u"colors", u"needleedge", Xml::Unsigned, When::Always, Bin::U32, 0, FIELD(Colors[5])},
        {31, u"colors", u"needlebk", Xml::Unsigned, When::Always, Bin::U32, 0, FIELD(Colors[6])},
        {32, u"colors", u"needleshadow", Xml::Unsigned, When::Always, Bin::U32, 0, FIELD(Colors[7])},
        // The colours kept while greyed; "none kept" is left out.
        {33, u"colors", u"rslider", Xml::Unsigned, When::Changed, Bin::U32, 0xFFFFFFFF, FIELD(KeptColors[0])},
        {34, u"colors", u"rknob", Xml::Unsigned, When::Changed, Bin::U32, 0xFFFFFFFF, FIELD(KeptColors[1])},
        {35, u"colors", u"rbarbk", Xml::Unsigned, When::Changed, Bin::U32, 0xFFFFFFFF, FIELD(KeptColors[2])},
        {36, u"colors", u"rbarfill", Xml::Unsigned, When::Changed, Bin::U32, 0xFFFFFFFF, FIELD(KeptColors[3])},
        {37, u"colors", u"rscale", Xml::Unsigned, When::Changed, Bin::U32, 0xFFFFFFFF, FIELD(KeptColors[4])},
        {38, u"colors", u"rneedleedge", Xml::Unsigned, When::Changed, Bin::U32, 0xFFFFFFFF, FIELD(KeptColors[5])},
        {39, u"colors", u"rneedlefill", Xml::Unsigned, When::Changed, Bin::U32, 0xFFFFFFFF, FIELD(KeptColors[6])},
        {40, u"colors", u"rneedleshadow", Xml::Unsigned, When::Changed, Bin::U32, 0xFFFFFFFF, FIELD(KeptColors[7])},
        {41, u"execution", u"var", Xml::TextKept, kAll, Bin::Str, 0, FIELD(Variable)},
        {42, u"execution", u"varmin", Xml::TextKept, kAll, Bin::Str, 0, FIELD(MinVar)},
        {43, u"execution", u"varmax", Xml::TextKept, kAll, Bin::Str, 0, FIELD(MaxVar)},
        {44, u"execution", u"OffsetVar", Xml::TextKept, kAll, Bin::Str, 0, FIELD(OffsetVar)},
        {45, u"execution", u"min", Xml::Real, kAll, Bin::F64, 0.0, FIELD(MinValue)},
        {46, u"execution", u"max", Xml::Real, kAll, Bin::F64, 100.0, FIELD(MaxValue)},
        {47, u"execution", u"startangle", Xml::Signed, kAll, Bin::I16, 225, FIELD(StartAngle)},
        {48, u"execution", u"endangle", Xml::Signed, kAll, Bin::I16, 135, FIELD(EndAngle)},
        {49, u"execution", u"centerpos", Xml::Unsigned, kAll, Bin::U8, 4, FIELD(CenterPos)},
        {50, u"execution", u"knobstyle", Xml::Unsigned, When::Always, Bin::U8, 3, FIELD(KnobStyle)},
        {51, u"execution", u"maxpercent", Xml::Unsigned, kAll, Bin::U8, 30, FIELD(MaxPercent)},
        {52, u"execution", u"updatevalue", Xml::Flag, kAll, Bin::Flag, 1, FIELD(UpdateValue)},
    };
    return table;
}
#undef FIELD

}  // namespace

CDrawGaugeObj::CDrawGaugeObj() { SetDefaults(); }
CDrawGaugeObj::CDrawGaugeObj(const RECT& rect) : CDrawObj(rect) { SetDefaults(); }

// VariantClear frees whatever the buffer still owns, such as a string, and relies on the
// VariantInit in SetDefaults.
CDrawGaugeObj::~CDrawGaugeObj() {
    ReleaseKindAutomation();
    VariantClear(&ValueBuffer);
    FreeLinks();
}

// Runs from both constructors and sets what the member initialisers leave open. Colors and
// KeptColors have no initialisers, so without this they would hold random memory.
void CDrawGaugeObj::SetDefaults() {
    // VariantInit does not free old content, so SetDefaults is for construction only; on a used
    // buffer it would leak what the buffer owns.
    VariantInit(&ValueBuffer);
    Pen.lopnStyle = PS_NULL;
    Brush.lbStyle = BS_HOLLOW;
    HasTextStyle = 1;
    const COLORREF colours[8] = {0xC0000010, 0xC0000005, 0xC0000010, 0xC0000004,
                                 0xC0000012, 0xC0000010, 0xC000000F, 0xC0000010};
    for (int i = 0; i < 8; ++i) {
        Colors[i] = colours[i];
        // 0xFFFFFFFF means that no colour is kept; SaveRestoreColors tests for it, and the table
        // leaves it out of the XML.
        KeptColors[i] = 0xFFFFFFFF;
    }
    InitDefaultLogFont(ScaleFont);
    // COLORREF holds red in its lowest byte, so these three are green for 0 to 70 percent, yellow
    // for 70 to 90 and red for 90 to 100, all shown.
    Zones[0] = GaugeZone{0x00FF00, 0, 70, 1, 0, {}, {}};
    Zones[1] = GaugeZone{0x00FFFF, 70, 90, 1, 0, {}, {}};
    Zones[2] = GaugeZone{0x0000FF, 90, 100, 1, 0, {}, {}};
    // The remaining zones, 3 and 4, start hidden with an empty range. Each colour component is
    // random from 0 to 254, so these colours differ from one gauge to the next.
    for (int z = 3; z < kZones; ++z) {
        const int r = std::rand() % 255, g = std::rand() % 255, b = std::rand() % 255;
        Zones[z] = GaugeZone{RGB(r, g, b), 0, 0, 0, 0, {}, {}};
    }
}

// The release comes first, while the link still points to its variable. Afterwards the null
// pointer makes IsLinkBound report the link as unbound.
void CDrawGaugeObj::FreeLinks() {
    for (CDBVariablePlusBit& link : Links) {
        link.ReleaseInUse();
        link.Variable = nullptr;
        link.Bit = 255;
    }
}

// A name given by the user wins. Otherwise the name is the type text followed by the object
// number, for example "Gauge7" for object 7 when the string resource is empty.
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
    // The cast gives null when the source is not a gauge, and CopyFromLike receives that null.
    drawkind::CopyFromLike(*this, dynamic_cast<const CDrawGaugeObj*>(&source));
}

// ---- XML ------------------------------------------------------------------------------

void CDrawGaugeObj::SerializeZoneXML(markup::CMarkupArchive& ar, const char16_t* element, GaugeZone& zone, int index) {
    // These are references, so a read writes straight into ZoneVars. Zone 3 uses entries 6 and 7;
    // ZoneIndex turns an index outside 1 to 4 into 0, which keeps the access inside the ten
    // entries.
    CString& startVar = ZoneVars[ZoneIndex(index) * 2];
    CString& endVar = ZoneVars[ZoneIndex(index) * 2 + 1];
    if (ar.IsStoring()) {
        // The element's text carries the shown flag and the attributes carry the rest. The dial
        // points are not written, as the layout computes them.
        ar.AddElem(element, zone.Shown ? u"1" : u"0");
        ar.SetAttrib(u"color", U(zone.Color));
        ar.SetAttrib(u"start", U(zone.Start));
        ar.SetAttrib(u"end", U(zone.End));
        ar.SetAttrib(u"startVar", startVar);
        ar.SetAttrib(u"endVar", endVar);
        return;
    }
    // The search restarts at the first element, so the zones may stand in any order. A missing
    // element leaves the zone unchanged, which keeps the defaults on a new gauge.
    ar.ResetMainPos();
    if (!ar.FindElem(element)) return;
    const CString shown = ar.GetData();
    // "1" and "true" in any letter case show the zone, any other text hides it, and empty text
    // keeps the current state.
    if (!shown.IsEmpty()) zone.Shown = (shown == u"1" || shown.CompareNoCase(u"true") == 0) ? 1 : 0;
    Read(ar, u"color", zone.Color);
    Read(ar, u"start", zone.Start);
    Read(ar, u"end", zone.End);
    ReadTextInto(ar, u"startVar", startVar);
    ReadTextInto(ar, u"endVar", endVar);
}

// Writing adds each element before the table writes its attributes, because attributes go to the
// current element. Reading goes back to the start before each search, so element order does not
// matter and an absent element leaves its members alone.
void CDrawGaugeObj::SerializeXML(markup::CMarkupArchive& ar) {
    const bool all = SaveAll != 0;
    const bool storing = ar.IsStoring() != FALSE;
    if (storing) {
        ar.AddElem(u"gauge");
        WriteRect(ar, LogicalRect);
        ::SerializeXMLFill(ar, Brush, ArgbColors != 0);
        ::SerializeXMLStroke(ar, Pen, ArgbColors != 0);

        const GaugeSettingsTable& table = GaugeSettings();
        // The style number is the element's text; the table adds the other style settings as
        // attributes.
        ar.AddElem(u"style", U(GaugeStyle));
        table.Write(ar, *this, u"style", all);
        ar.AddElem(u"border", U(BorderStyle));
        table.Write(ar, *this, u"border", all);
        for (const char16_t* element : {u"show", u"colors", u"execution"}) {
            ar.AddElem(element);
            table.Write(ar, *this, element, all);
        }
    } else {
        ar.ResetMainPos();
        if (ar.FindElem(u"gauge")) {
            ReadRect(ar, LogicalRect);
            const DWORD argb = ArgbColors;
            ::SerializeXMLFill(ar, Brush, argb != 0);
            ::SerializeXMLStroke(ar, Pen, argb != 0);
        }
        const GaugeSettingsTable& table = GaugeSettings();
        ar.ResetMainPos();
        if (ar.FindElem(u"style")) {
            // Text that is not a number from 0 to 255 leaves the present style in place.
            GaugeStyle = ByteOf(ar.GetData(), GaugeStyle);
            table.Read(ar, *this, u"style");
            // CurrentFormat is the format in force at run time and is not stored, so it has to
            // follow the format just read.
            CurrentFormat = ScaleFormat;
        }
        ar.ResetMainPos();
        if (ar.FindElem(u"border")) {
            BorderStyle = ByteOf(ar.GetData(), BorderStyle);
            table.Read(ar, *this, u"border");
        }
        ar.ResetMainPos();
        if (ar.FindElem(u"show")) {
            // A gauge read without a screen (a symbol library) shows its bar
            // unless the file says otherwise.
            if (!Screen) ShowBar = true;
            table.Read(ar, *this, u"show");
        }
        for (const char16_t* element : {u"colors", u"execution"}) {
            ar.ResetMainPos();
            if (ar.FindElem(element)) table.Read(ar, *this, element);
        }
    }
    // Read and written alike.
    SerializeXMLExtFill(ar);
    // The text element helper expects a text as well as a font; the gauge has only the font to
    // store here, so it passes an empty string.
    CString none;
    SerializeXMLTextElement(*this, ar, none, ScaleFont, u"scalefont");
    // The elements are named "zone0" to "zone4", and the same loop serves both directions.
    for (int z = 0; z < kZones; ++z) {
        CString element;
        element.Format(u"zone%d", z);
        SerializeZoneXML(ar, element.GetString(), Zones[z], z);
    }
    CDrawObj::SerializeXML(ar);
    // The effective limits are not stored. After a read they start from the fixed limits; a write
    // must not touch them.
    if (!storing) {
        EffectiveMin = MinValue;
        EffectiveMax = MaxValue;
    }
}

// ---- binary ----------------------------------------------------------------------------

void CDrawGaugeObj::Serialize(CArchive& ar) {
    CDrawObj::Serialize(ar);
    if (ar.IsStoring()) {
        drawarchive::StoreRect(ar, LogicalRect);
        drawarchive::StoreBrush(ar, Brush);
        drawarchive::StorePen(ar, Pen);
        GaugeSettings().Store(ar, *this, 0, kLastPlace);
        drawarchive::StoreFont(ar, ScaleFont);
        // Writes the array as raw memory, 5 zones of 24 bytes or 120 bytes, including the reserved
        // byte and the dial points. Changing GaugeZone or kZones changes the stored format.
        ar.Write(Zones, sizeof Zones);
        for (const CString& name : ZoneVars) ar << name;
        SerializeArrow(ar);
        SerializeExtFill(ar);
        return;
    }
    drawarchive::LoadRect(ar, LogicalRect);
    drawarchive::LoadBrush(ar, Brush);
    drawarchive::LoadPen(ar, Pen);
    GaugeSettings().Load(ar, *this, 0, kLastPlace);
    CurrentFormat = ScaleFormat;
    drawarchive::LoadFont(ar, ScaleFont);
    // Read returns the number of bytes it got. Fewer than 120 means the data ended early, and the
    // exception stops the load before half-filled zones are used.
    if (ar.Read(Zones, sizeof Zones) != sizeof Zones)
        AfxThrowArchiveException(CArchiveException::endOfFile, ar.m_strFileName.GetString());
    for (CString& name : ZoneVars) ar >> name;
    EffectiveMin = MinValue;
    EffectiveMax = MaxValue;
    SerializeArrow(ar);
    SerializeExtFill(ar);
}

// ---- copies ---------------------------------------------------------------------------

CDrawObj* CDrawGaugeObj::Clone(IDrawScreen* screen) { return CloneAs<CDrawGaugeObj>(screen, CloneLayout::Recalc); }

// Copies the settings and the limits and format in force. The variable links, current value, drag
// state and computed geometry are not copied, so the target has to bind its variables and lay
// itself out for itself.
void CDrawGaugeObj::CopyFrom(const CDrawObj& source, IDrawScreen* screen) {
    CDrawObj::CopyFrom(source, screen);
    const auto* s = dynamic_cast<const CDrawGaugeObj*>(&source);
    // A source of another kind still passes on what the base class copied; the gauge's own members
    // stay as they are.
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
    // Taken as they stand in the source rather than reset from MinValue and MaxValue as after a
    // load.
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
            // Only an empty slot is filled, so a second save while the gauge is greyed does not
            // replace the kept originals with grey.
            if (KeptColors[i] == 0xFFFFFFFF) KeptColors[i] = Colors[i];
        } else if (KeptColors[i] != 0xFFFFFFFF) {
            Colors[i] = KeptColors[i];
        }
    }
}

void CDrawGaugeObj::SetGrayColors() {
    CDrawObj::SetGrayColors();
    // Only Colors changes. KeptColors is left alone, so colours saved beforehand can still be
    // restored.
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

// The texts are the keys and the values stay empty. Equal texts share one entry, so a unit that
// matches the scale format appears once.
void CDrawGaugeObj::GetTextStrings(CMapStringToString& map) {
    CDrawObj::GetTextStrings(map);
    if (!ScaleFormat.IsEmpty()) map.SetAt(ScaleFormat, u"");
    if (!Units.IsEmpty()) map.SetAt(Units, u"");
}

// Looks up each present text as a key. A text that is missing from the map, or mapped to an empty
// string, stays unchanged, so a map straight from GetTextStrings alters neither text here.
void CDrawGaugeObj::ReplaceTextStrings(const CMapStringToString& map) {
    CDrawObj::ReplaceTextStrings(map);
    CString value;
    if (map.Lookup(ScaleFormat, value) && !value.IsEmpty()) ScaleFormat = value;
    if (map.Lookup(Units, value) && !value.IsEmpty()) Units = value;
}
