// The trend pen: settings, stored forms (one table for the XML and the binary
// form), value arrays and value formatting.
#include "platform/platform.h"

#include "runtime/drawing/trend/TrendPen.h"
#include "runtime/drawing/trend/TrendFormat.h"

#include "platform/mfc/Archive.h"
#include "runtime/drawing/core/DrawArchive.h"
#include "runtime/drawing/core/DrawObjXML.h"
#include "runtime/drawing/core/SettingsTable.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/rtdb/DBVarObj.h"

#include <algorithm>
#include <cstdlib>

using namespace drawxml;

IMPLEMENT_SERIAL(CTrendObj, CObject, 0)

void CTrendStatistics::Add(double value) {
    // The first value sets all three figures; otherwise the initial zeros would count as values,
    // and a series of 5 and 7 would have the minimum 0.
    if (Count == 0) {
        Min = Max = Average = value;
    } else {
        Min = std::min(Min, value);
        Max = std::max(Max, value);
        // The running mean needs no sum. After 10, the value 20 gives 10 + 10 / 2 = 15, and 30
        // then gives 15 + 15 / 3 = 20. Count is raised only afterwards, hence the + 1.
        Average += (value - Average) / double(Count + 1);
    }
    ++Count;
}

CTrendObj::CTrendObj() { InitDefaults(); }

CTrendObj::CTrendObj(const CTrendObj& other) : CObject() {
    // The defaults come first because the assignment does not cover every member, LoadCount and
    // StatStarted for example.
    InitDefaults();
    *this = other;
}

CTrendObj::~CTrendObj() {
    FreeBuffers();
    // FreeBuffers leaves the samples not yet moved alone, so they are cleared separately.
    NewValues.clear();
}

// These defaults have to agree with those in PenSettings: a setting at its default can be left out
// of the XML form, and a new pen then has to supply the same value. The value arrays are not
// touched here.
void CTrendObj::InitDefaults() {
    name.Empty();
    var.Empty();
    // A COLORREF holds red in its lowest byte, so 0x0000FF is red.
    stroke = LOGPEN{PS_SOLID, {1, 1}, 0x0000FF};
    fill = LOGBRUSH{BS_SOLID, 0x0000FF, 0};
    MinLine = MaxLine = AverageLine = LOGPEN{PS_SOLID, {1, 1}, 0x0000FF};
    LoadCount = 0x7FFFFFFF;
    StatStarted = 0;
    scale = 1;
    rb = log = showmin = showmax = showav = 0;
    visible = 1;
    VisibleLegend = 1;
    ssv = sps = spl = 0;
    edit = 1;
    DialogOpen = autoScale = KeptAuto = 0;
    KeptScale = 1;
    PlTS = 0;
    min = ScaleMin = -100.0;
    max = ScaleMax = 100.0;
    LiveStatistics.Reset();
    PausedStatistics.Reset();
    // A new pen starts with a random whole number from 0 to 99. ReadVariableValue replaces it once
    // a variable is linked.
    CurrentValue = double(std::rand() % 100);
    LatestValue = 0.0;
    SampledValue = 0.0;
    DLCol.Empty();
    eng.Empty();
    fmt = u"x";
    ConversionKind = 0;
    // This value means that no original colour is kept. An ordinary colour cannot equal it, as its
    // top byte is 0.
    rpc = rbc = rpmc = rpac = rpxc = 0xFFFFFFFF;
    ScaleRect = RECT{};
    type = polyline;
    IntegerVariable = false;
}

// Copies settings, statistics and curve arrays. The variable link, the samples still waiting in
// NewValues and the history points with their time positions are not taken over.
CTrendObj& CTrendObj::operator=(const CTrendObj& other) {
    if (this == &other) return *this;
    stroke = other.stroke;
    MinLine = other.MinLine;
    MaxLine = other.MaxLine;
    AverageLine = other.AverageLine;
    fill = other.fill;
    name = other.name;
    var = other.var;
    min = other.min;
    max = other.max;
    ScaleMin = other.ScaleMin;
    ScaleMax = other.ScaleMax;
    CurrentValue = other.CurrentValue;
    LiveStatistics = other.LiveStatistics;
    PausedStatistics = other.PausedStatistics;
    // An atomic cannot be copied directly, so the value is loaded first and then stored.
    LatestValue = other.LatestValue.load();
    SampledValue = other.SampledValue;
    rpc = other.rpc;
    rbc = other.rbc;
    rpmc = other.rpmc;
    rpac = other.rpac;
    rpxc = other.rpxc;
    scale = other.scale;
    rb = other.rb;
    log = other.log;
    showmin = other.showmin;
    showmax = other.showmax;
    showav = other.showav;
    visible = other.visible;
    VisibleLegend = other.VisibleLegend;
    ssv = other.ssv;
    sps = other.sps;
    spl = other.spl;
    edit = other.edit;
    DialogOpen = other.DialogOpen;
    autoScale = other.autoScale;
    KeptAuto = other.KeptAuto;
    PlTS = other.PlTS;
    fmt = other.fmt;
    eng = other.eng;
    DLCol = other.DLCol;
    type = other.type;
    ConversionKind = other.ConversionKind;
    ScaleRect = other.ScaleRect;
    IntegerVariable = other.IntegerVariable;
    // Besides the memory this drops the saved arrays, which stay empty unless the source has some
    // of its own.
    FreeBuffers();
    // Both locks are taken together in a way that avoids deadlock, even if two threads assign the
    // same two pens to each other.
    std::scoped_lock guard(Lock, other.Lock);
    Values = other.Values;
    PausedValues = other.PausedValues;
    ValueCount = other.ValueCount;
    Points = other.Points;
    PointCount = other.PointCount;
    if (!other.SavedValues.empty() || !other.SavedPoints.empty()) {
        SavedValues = other.SavedValues;
        // The saved arrays are brought to the copied counts, so that an index valid for the values
        // or points is valid for them too.
        SavedValues.resize(ValueCount, 0.0);
        SavedPoints = other.SavedPoints;
        SavedPoints.resize(PointCount, POINT{});
    }
    return *this;
}

void CTrendObj::FreeBuffers() {
    std::lock_guard guard(Lock);
    Values.clear();
    // Clearing alone keeps the capacity; this asks for the memory back as well.
    Values.shrink_to_fit();
    PausedValues.clear();
    PausedValues.shrink_to_fit();
    SavedValues.clear();
    SavedPoints.clear();
    Points.clear();
    Points.shrink_to_fit();
    ValueCount = 0;
    PointCount = 0;
}

// Existing values stay and new places hold 0.0. ValueCount is shared with the paused values, so it
// tells the size that was set last, for either array.
void CTrendObj::ResizeValues(DWORD count) {
    std::lock_guard guard(Lock);
    Values.resize(count, 0.0);
    ValueCount = count;
}

// Freezing calls this before it copies the live values, so from then on ValueCount describes the
// frozen set.
void CTrendObj::ResizePausedValues(DWORD count) {
    std::lock_guard guard(Lock);
    PausedValues.resize(count, 0.0);
    ValueCount = count;
}

void CTrendObj::ResizePoints(DWORD count) {
    std::lock_guard guard(Lock);
    Points.resize(count);
    PointCount = count;
    // The saved points follow only while ssv is set; otherwise they keep their size.
    if (ssv) SavedPoints.resize(count);
}

// Takes a copy of the live or frozen values and a zeroed point array of matching size. The result
// is FALSE when the pen has no points.
BOOL CTrendObj::ResetCurveBuffers(BOOL frozen) {
    std::lock_guard guard(Lock);
    SavedValues = frozen ? PausedValues : Values;
    // The chosen array may be shorter or longer than ValueCount; this cuts it or fills it up with
    // 0.0.
    SavedValues.resize(ValueCount, 0.0);
    SavedPoints.assign(PointCount, POINT{});
    return !SavedPoints.empty();
}

double CTrendObj::ValueAt(DWORD index, bool frozen) const {
    const std::vector<double>& v = frozen ? PausedValues : Values;
    // An index past the end gives 0.0 instead of an error. No lock is taken here, so the caller
    // must make sure that no other thread resizes the array meanwhile.
    return index < v.size() ? v[index] : 0.0;
}

void CTrendObj::ReadVariableValue() {
    CDBVariableObj* variable = VariableLink.Variable;
    // Without a linked variable both values stay as they were. With one, a failed read or
    // conversion sets them to 0.0.
    if (!variable) return;
    VARIANT value;
    VariantInit(&value);
    double number = 0.0;
    if (variable->GetValueOfBit(&value, VariableLink.Bit)) {
        if (value.vt == VT_BOOL) {
            // VARIANT_TRUE is -1, and a plain conversion to a double would keep the sign, so a
            // true bit is turned into 1.0 here.
            number = value.boolVal ? 1.0 : 0.0;
        } else {
            VARIANT converted;
            VariantInit(&converted);
            if (SUCCEEDED(VariantChangeType(&converted, &value, 0, VT_R8))) number = converted.dblVal;
            VariantClear(&converted);
        }
    }
    VariantClear(&value);
    CurrentValue = number;
    // The atomic copy is what the sampling thread picks up; CurrentValue is an ordinary double and
    // must not be read across threads.
    LatestValue = number;
}

void CTrendObj::FormatValue(CString& text, double value) const {
    trendfmt::FormatPenValue(text, fmt, value, ConversionKind, IntegerVariable);
}

// ---- stored forms ------------------------------------------------------

namespace {

// A pen on its way to or from a stored form, with how it is written: every
// setting or only those away from their defaults, and whether the trend is
// expanded (which hides the scales and keeps their flags aside).
struct PenForm {
    // A reference, so reading a form writes straight into the pen, which must outlive this object.
    CTrendObj& pen;
    bool all = false;
    bool expanded = false;
};

using PenSettingsTable = settings::Table<PenForm>;

// In the binary form the fill, the stroke and the value lines come between
// the settings up to kLastBeforeFill and the last one.
constexpr int kLastBeforeFill = 22;
// No setting has a place from 23 to 29, so the second pass over the table handles PlTS alone.
constexpr int kLastPlace = 30;

#define FIELD(member) SHMI_SETTING(PenForm, pen.member)
// Real numbers go through helpers in both directions. The getter also gets the default and the
// flag for writing everything, so these must be right in the row itself.
#define REAL(place, key, def, member)                                                                                  \
    {                                                                                                                  \
        place, u"name", key, Xml::TextKept, When::Changed, Bin::F64, def,                                              \
            [](const PenForm& o) { return trendfmt::RealSetting(o.pen.member, def, o.all); },                          \
            [](PenForm& o, const settings::Value& v) { trendfmt::SetRealSetting(v, o.pen.member); }                    \
    }

// The first number of a row is its place in the binary form. Changing places or binary types would
// make stored data unreadable, so a new setting needs a free place and a matching step in
// Serialize.
const PenSettingsTable& PenSettings() {
    using settings::Bin;
    using settings::When;
    using settings::Xml;
    constexpr When kAll = When::ChangedOrAll;
    constexpr When kChanged = When::Changed;
    // The table is built once, on the first call. The scale has two rows: the one at -1 lies
    // outside the binary passes and serves the XML form, while the one at place 4 has no XML key
    // and serves the binary form.
    static const PenSettingsTable table{
        // The name is the element's data.
        {0, nullptr, nullptr, Xml::Text, When::Always, Bin::Str, 0, FIELD(name)},
        {1, u"name", u"var", Xml::Text, kChanged, Bin::Str, 0, FIELD(var)},
        REAL(2, u"min", -100.0, min),
        REAL(3, u"max", 100.0, max),
        // Written as kept while the trend is expanded.
        {-1, u"name", u"scale", Xml::Flag, kAll, Bin::U8, 1,
         [](const PenForm& o) { return settings::Value::Of(o.expanded ? o.pen.KeptScale : o.pen.scale); },
         [](PenForm& o, const settings::Value& v) { o.pen.scale = v.As<BYTE>(); }},
        {4, nullptr, nullptr, Xml::Flag, When::Always, Bin::U8, 0, FIELD(scale)},
        {5, u"name", u"rb", Xml::Flag, kAll, Bin::U8, 0, FIELD(rb)},
        {6, u"name", u"fmt", Xml::Text, When::Always, Bin::Str, 0, FIELD(fmt)},
        {7, u"name", u"eng", Xml::Text, kChanged, Bin::Str, 0, FIELD(eng)},
        {8, u"name", u"visible", Xml::Flag, kAll, Bin::U8, 1, FIELD(visible)},
        {9, u"name", u"VisibleLegend", Xml::Flag, kAll, Bin::U8, 1, FIELD(VisibleLegend)},
        {10, u"name", u"type", Xml::Unsigned, kAll, Bin::U8, 0, FIELD(type)},
        {11, u"name", u"log", Xml::Flag, kAll, Bin::U8, 0, FIELD(log)},
        {12, u"name", u"ssv", Xml::Flag, kAll, Bin::U8, 0, FIELD(ssv)},
        {13, u"name", u"sps", Xml::Flag, kAll, Bin::U8, 0, FIELD(sps)},
        {14, u"name", u"spl", Xml::Flag, kAll, Bin::U8, 0, FIELD(spl)},
        {15, u"name", u"edit", Xml::Flag, kAll, Bin::U8, 1, FIELD(edit)},
        {16, u"name", u"auto", Xml::Flag, kAll, Bin::U8, 0, FIELD(autoScale)},
        {17, u"name", u"DLCol", Xml::Text, kChanged, Bin::Str, 0, FIELD(DLCol)},
        {18, u"name", u"rpc", Xml::Unsigned, kAll, Bin::U32, 0xFFFFFFFF, FIELD(rpc)},
        {19, u"name", u"rbc", Xml::Unsigned, kAll, Bin::U32, 0xFFFFFFFF, FIELD(rbc)},
        {20, u"name", u"rpmc", Xml::Unsigned, kAll, Bin::U32, 0xFFFFFFFF, FIELD(rpmc)},
        {21, u"name", u"rpac", Xml::Unsigned, kAll, Bin::U32, 0xFFFFFFFF, FIELD(rpac)},
        {22, u"name", u"rpxc", Xml::Unsigned, kAll, Bin::U32, 0xFFFFFFFF, FIELD(rpxc)},
        {30, u"name", u"PlTS", Xml::Flag, kAll, Bin::U8, 0, FIELD(PlTS)},
    };
    return table;
}
#undef REAL
#undef FIELD

// The value lines, each an element with its flag as the data.
struct ValueLine {
    const char16_t* element;
    // Pointers to members let one loop handle the flag and the pen of each line in both forms.
    BYTE CTrendObj::*shown;
    LOGPEN CTrendObj::*line;
};
// The order is part of the binary form, where the lines are stored without any key.
constexpr ValueLine kValueLines[] = {{u"showmin", &CTrendObj::showmin, &CTrendObj::MinLine},
                                     {u"showmax", &CTrendObj::showmax, &CTrendObj::MaxLine},
                                     {u"showav", &CTrendObj::showav, &CTrendObj::AverageLine}};

}  // namespace

void CTrendObj::SerializeXML(markup::CMarkupArchive& ar, BOOL saveAll, BOOL expanded) {
    const PenSettingsTable& table = PenSettings();
    PenForm form{*this, saveAll != 0, expanded != 0};
    if (ar.IsStoring()) {
        // The name element has to exist before the table is written, because the other settings
        // are attached to it.
        ar.AddElem(u"name", name);
        table.Write(ar, form, u"name", form.all);
        ::SerializeXMLStroke(ar, stroke, false);
        ::SerializeXMLFill(ar, fill, false);
        for (const ValueLine& line : kValueLines) {
            ar.AddElem(line.element, this->*line.shown ? u"1" : u"0");
            ::SerializeXMLStroke(ar, this->*line.line, false);
        }
        return;
    }
    // If the element is absent, the settings keep their values, but the value lines below are
    // still looked for.
    if (ar.FindElem(u"name")) {
        name = ar.GetData();
        table.Read(ar, form, u"name");
        // The displayed scale is not stored; it starts again from the configured limits after each
        // load.
        ScaleMin = min;
        ScaleMax = max;
        ::SerializeXMLStroke(ar, stroke, false);
        ::SerializeXMLFill(ar, fill, false);
    }
    for (const ValueLine& line : kValueLines) {
        if (!ar.FindElem(line.element)) continue;
        const CString text = ar.GetData();
        // Empty data leaves the flag as it was, and text that cannot be read as a flag counts as
        // false.
        if (!text.IsEmpty()) this->*line.shown = drawarchive::ParseBool(text, false) ? 1 : 0;
        ::SerializeXMLStroke(ar, this->*line.line, false);
    }
}

// The binary form carries no names, so loading must repeat the exact order of storing: settings,
// fill, stroke, value lines, last setting. Fill comes before stroke here, the reverse of the XML
// form.
void CTrendObj::Serialize(CArchive& ar) {
    const PenSettingsTable& table = PenSettings();
    // The form flags stay false here, so the current scale flag is stored, not the one kept aside
    // during expansion.
    PenForm form{*this};
    if (ar.IsStoring()) {
        table.Store(ar, form, 0, kLastBeforeFill);
        drawarchive::StoreBrush(ar, fill);
        drawarchive::StorePen(ar, stroke);
        for (const ValueLine& line : kValueLines) {
            ar << this->*line.shown;
            drawarchive::StorePen(ar, this->*line.line);
        }
        table.Store(ar, form, kLastBeforeFill + 1, kLastPlace);
        return;
    }
    table.Load(ar, form, 0, kLastBeforeFill);
    drawarchive::LoadBrush(ar, fill);
    drawarchive::LoadPen(ar, stroke);
    for (const ValueLine& line : kValueLines) {
        ar >> this->*line.shown;
        drawarchive::LoadPen(ar, this->*line.line);
    }
    // This can only be read after the value lines, since it was stored behind them.
    table.Load(ar, form, kLastBeforeFill + 1, kLastPlace);
    ScaleMin = min;
    ScaleMax = max;
}
