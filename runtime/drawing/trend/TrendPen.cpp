// The trend pen: settings, stored forms, value arrays and value formatting.
#include "platform/platform.h"

#include "runtime/drawing/trend/DrawTrend.h"
#include "runtime/drawing/trend/TrendFormat.h"

#include "platform/mfc/Archive.h"
#include "runtime/drawing/core/DrawArchive.h"
#include "runtime/drawing/core/DrawObjXML.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/rtdb/DBVarObj.h"

#include <algorithm>
#include <cstdlib>

using namespace drawxml;

IMPLEMENT_SERIAL(CTrendObj, CObject, 0)

void CTrendStatistics::Add(double value) {
    if (Count == 0) {
        Min = Max = Average = value;
    } else {
        Min = std::min(Min, value);
        Max = std::max(Max, value);
        Average += (value - Average) / double(Count + 1);
    }
    ++Count;
}

CTrendObj::CTrendObj() { InitDefaults(); }

CTrendObj::CTrendObj(const CTrendObj& other) : CObject() {
    InitDefaults();
    *this = other;
}

CTrendObj::~CTrendObj() {
    FreeBuffers();
    NewValues.clear();
}

void CTrendObj::InitDefaults() {
    name.Empty();
    var.Empty();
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
    CurrentValue = double(std::rand() % 100);
    LatestValue = 0.0;
    SampledValue = 0.0;
    DLCol.Empty();
    eng.Empty();
    fmt = u"x";
    ConversionKind = 0;
    rpc = rbc = rpmc = rpac = rpxc = 0xFFFFFFFF;
    ScaleRect = RECT{};
    type = polyline;
    IntegerVariable = false;
}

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
    FreeBuffers();
    std::scoped_lock guard(Lock, other.Lock);
    Values = other.Values;
    PausedValues = other.PausedValues;
    ValueCount = other.ValueCount;
    Points = other.Points;
    PointCount = other.PointCount;
    if (!other.SavedValues.empty() || !other.SavedPoints.empty()) {
        SavedValues = other.SavedValues;
        SavedValues.resize(ValueCount, 0.0);
        SavedPoints = other.SavedPoints;
        SavedPoints.resize(PointCount, POINT{});
    }
    return *this;
}

void CTrendObj::FreeBuffers() {
    std::lock_guard guard(Lock);
    Values.clear();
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

void CTrendObj::ResizeValues(DWORD count) {
    std::lock_guard guard(Lock);
    Values.resize(count, 0.0);
    ValueCount = count;
}

void CTrendObj::ResizePausedValues(DWORD count) {
    std::lock_guard guard(Lock);
    PausedValues.resize(count, 0.0);
    ValueCount = count;
}

void CTrendObj::ResizePoints(DWORD count) {
    std::lock_guard guard(Lock);
    Points.resize(count);
    PointCount = count;
    if (ssv) SavedPoints.resize(count);
}

BOOL CTrendObj::ResetCurveBuffers(BOOL frozen) {
    std::lock_guard guard(Lock);
    SavedValues = frozen ? PausedValues : Values;
    SavedValues.resize(ValueCount, 0.0);
    SavedPoints.assign(PointCount, POINT{});
    return !SavedPoints.empty();
}

double CTrendObj::ValueAt(DWORD index, bool frozen) const {
    const std::vector<double>& v = frozen ? PausedValues : Values;
    return index < v.size() ? v[index] : 0.0;
}

void CTrendObj::ReadVariableValue() {
    CDBVariableObj* variable = VariableLink.Variable;
    if (!variable) return;
    VARIANT value;
    VariantInit(&value);
    double number = 0.0;
    if (variable->GetValueOfBit(&value, VariableLink.Bit)) {
        if (value.vt == VT_BOOL) {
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
    LatestValue = number;
}

void CTrendObj::FormatValue(CString& text, double value) const {
    trendfmt::FormatPenValue(text, fmt, value, ConversionKind, IntegerVariable);
}

// ---- stored forms ------------------------------------------------------

namespace {

void WriteBool(markup::CMarkupArchive& ar, const char16_t* key, BYTE value, BYTE byDefault, BOOL saveAll) {
    if (saveAll || value != byDefault) ar.SetAttrib(key, value ? u"1" : u"0");
}

void ReadFlag(markup::CMarkupArchive& ar, const char16_t* key, BYTE& flag) {
    bool v = flag != 0;
    if (ReadBool(ar, key, v)) flag = v ? 1 : 0;
}

void ReadText(markup::CMarkupArchive& ar, const char16_t* key, CString& text) { text = ar.GetAttrib(key); }

void ReadDouble(markup::CMarkupArchive& ar, const char16_t* key, double& value) { ar.ReadDoubleAttrib(key, value); }

}  // namespace

void CTrendObj::SerializeXML(markup::CMarkupArchive& ar, BOOL saveAll, BOOL expanded) {
    if (ar.IsStoring()) {
        ar.AddElem(u"name", name);
        if (!var.IsEmpty()) ar.SetAttrib(u"var", var);
        if (saveAll || min != -100.0) ar.SetAttrib(u"min", trendfmt::FormatDouble(min));
        if (saveAll || max != 100.0) ar.SetAttrib(u"max", trendfmt::FormatDouble(max));
        // The expanded state hides every scale; the kept flag is saved.
        const BYTE shownScale = expanded ? KeptScale : scale;
        if (saveAll || !shownScale) ar.SetAttrib(u"scale", shownScale ? u"1" : u"0");
        WriteBool(ar, u"rb", rb, 0, saveAll);
        ar.SetAttrib(u"fmt", fmt);
        if (!eng.IsEmpty()) ar.SetAttrib(u"eng", eng);
        WriteBool(ar, u"visible", visible, 1, saveAll);
        WriteBool(ar, u"VisibleLegend", VisibleLegend, 1, saveAll);
        if (saveAll || type != 0) ar.SetAttrib(u"type", U(type));
        WriteBool(ar, u"log", log, 0, saveAll);
        WriteBool(ar, u"ssv", ssv, 0, saveAll);
        WriteBool(ar, u"sps", sps, 0, saveAll);
        WriteBool(ar, u"spl", spl, 0, saveAll);
        WriteBool(ar, u"edit", edit, 1, saveAll);
        WriteBool(ar, u"auto", autoScale, 0, saveAll);
        if (!DLCol.IsEmpty()) ar.SetAttrib(u"DLCol", DLCol);
        const std::pair<const char16_t*, DWORD> kept[] = {
            {u"rpc", rpc}, {u"rbc", rbc}, {u"rpmc", rpmc}, {u"rpac", rpac}, {u"rpxc", rpxc}};
        for (const auto& [key, value] : kept)
            if (saveAll || value != 0xFFFFFFFF) ar.SetAttrib(key, U(value));
        WriteBool(ar, u"PlTS", PlTS, 0, saveAll);
        ::SerializeXMLStroke(ar, stroke, false);
        ::SerializeXMLFill(ar, fill, false);
        ar.AddElem(u"showmin", showmin ? u"1" : u"0");
        ::SerializeXMLStroke(ar, MinLine, false);
        ar.AddElem(u"showmax", showmax ? u"1" : u"0");
        ::SerializeXMLStroke(ar, MaxLine, false);
        ar.AddElem(u"showav", showav ? u"1" : u"0");
        ::SerializeXMLStroke(ar, AverageLine, false);
        return;
    }
    if (ar.FindElem(u"name")) {
        name = ar.GetData();
        ReadText(ar, u"var", var);
        ReadDouble(ar, u"min", min);
        ReadDouble(ar, u"max", max);
        ReadFlag(ar, u"scale", scale);
        ReadFlag(ar, u"rb", rb);
        ReadText(ar, u"fmt", fmt);
        ReadText(ar, u"eng", eng);
        ReadFlag(ar, u"visible", visible);
        ReadFlag(ar, u"VisibleLegend", VisibleLegend);
        Read(ar, u"type", type);
        ReadFlag(ar, u"log", log);
        ReadFlag(ar, u"ssv", ssv);
        ReadFlag(ar, u"sps", sps);
        ReadFlag(ar, u"spl", spl);
        ReadFlag(ar, u"edit", edit);
        ReadFlag(ar, u"auto", autoScale);
        ReadText(ar, u"DLCol", DLCol);
        Read(ar, u"rpc", rpc);
        Read(ar, u"rbc", rbc);
        Read(ar, u"rpmc", rpmc);
        Read(ar, u"rpac", rpac);
        Read(ar, u"rpxc", rpxc);
        ReadFlag(ar, u"PlTS", PlTS);
        ScaleMin = min;
        ScaleMax = max;
        ::SerializeXMLStroke(ar, stroke, false);
        ::SerializeXMLFill(ar, fill, false);
    }
    const std::pair<const char16_t*, std::pair<BYTE*, LOGPEN*>> lines[] = {
        {u"showmin", {&showmin, &MinLine}}, {u"showmax", {&showmax, &MaxLine}}, {u"showav", {&showav, &AverageLine}}};
    for (const auto& [element, target] : lines) {
        if (!ar.FindElem(element)) continue;
        const CString text = ar.GetData();
        if (!text.IsEmpty()) *target.first = (text == u"1" || text.CompareNoCase(u"true") == 0) ? 1 : 0;
        ::SerializeXMLStroke(ar, *target.second, false);
    }
}

void CTrendObj::Serialize(CArchive& ar) {
    if (!GetGlobalData().m_bRunning) return;
    if (ar.IsStoring()) {
        ar << name << var << min << max << scale << rb << fmt << eng << visible << VisibleLegend << type << log << ssv
           << sps << spl << edit << autoScale << DLCol;
        ar << static_cast<uint32_t>(rpc) << static_cast<uint32_t>(rbc) << static_cast<uint32_t>(rpmc)
           << static_cast<uint32_t>(rpac) << static_cast<uint32_t>(rpxc);
        ar << static_cast<uint32_t>(fill.lbStyle) << static_cast<uint32_t>(fill.lbColor)
           << static_cast<uint32_t>(fill.lbHatch);
        drawarchive::StorePen(ar, stroke);
        ar << showmin;
        drawarchive::StorePen(ar, MinLine);
        ar << showmax;
        drawarchive::StorePen(ar, MaxLine);
        ar << showav;
        drawarchive::StorePen(ar, AverageLine);
        ar << PlTS;
        return;
    }
    uint32_t kept[5] = {};
    uint32_t style = 0, colour = 0, hatch = 0;
    ar >> name >> var >> min >> max >> scale >> rb >> fmt >> eng >> visible >> VisibleLegend >> type >> log >> ssv >>
        sps >> spl >> edit >> autoScale >> DLCol;
    for (uint32_t& k : kept) ar >> k;
    rpc = kept[0];
    rbc = kept[1];
    rpmc = kept[2];
    rpac = kept[3];
    rpxc = kept[4];
    ar >> style >> colour >> hatch;
    fill = LOGBRUSH{style, colour, hatch};
    drawarchive::LoadPen(ar, stroke);
    ar >> showmin;
    drawarchive::LoadPen(ar, MinLine);
    ar >> showmax;
    drawarchive::LoadPen(ar, MaxLine);
    ar >> showav;
    drawarchive::LoadPen(ar, AverageLine);
    ar >> PlTS;
    ScaleMin = min;
    ScaleMax = max;
}
