// The trend object: construction, settings and their stored forms, pens.
#include "platform/platform.h"

#include "runtime/drawing/trend/DrawTrend.h"
#include "runtime/drawing/trend/TrendFormat.h"
#include "runtime/drawing/trend/TrendThread.h"

#include "platform/gdi/gdi.h"
#include "platform/mfc/Archive.h"
#include "runtime/drawing/core/DrawArchive.h"
#include "runtime/drawing/core/DrawObjXML.h"
#include "runtime/drawing/core/DrawScreen.h"
#include "runtime/foundation/FixedHeap.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/rtdb/DBVarObj.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

using namespace drawxml;
using namespace drawarchive;

IMPLEMENT_SERIAL(CDrawTrendObj, CDrawObj, 0)

namespace {

const char16_t* const kButtonTextKeys[21] = {
    u"PagePrevBtnText",  u"PrevBtnText",      u"PauseRunBtnText", u"NextBtnText",       u"PageNextBtnText",
    u"ExpandBtnText",    u"ZoomBtnText",      u"MeasureBtnText",  u"FirstPointBtnText", u"LastPointBtnText",
    u"NextPointBtnText", u"PrevPointBtnText", u"NoneBtnText",     u"AllBtnText",        u"SecBtnText",
    u"MinBtnText",       u"HourBtnText",      u"DayBtnText",      u"WeekBtnText",       u"MonthBtnText",
    u"YearBtnText"};

const char16_t* const kVariableKeys[CDrawTrendObj::CommandVariableCount] = {
    u"enable", u"startstop", u"cursorin", u"cursorout", u"snext",    u"sprev",
    u"sstart", u"send",      u"snextp",   u"sprevp",    u"addvalue", u"reset"};

const char16_t* const kEventPrototypes[34] = {
    u"Sub OnUpdateData(NumSamples As Long)",
    u"Sub OnStartRecording()",
    u"Sub OnFailedCreatingThread()",
    u"Sub OnStopRecording()",
    u"Sub OnErrorRecordset(RecordsetError As String)",
    u"Sub OnPageChanged()",
    u"Sub OnPageEnd()",
    u"Sub OnPageStart()",
    u"Sub OnPositionScrolled()",
    u"Sub OnChangingState(bRet As Boolean)",
    u"Sub OnRecordsetQueryStart()",
    u"Sub OnRecordsetMoveNext(NumRecord As Long, bRet As Boolean)",
    u"Sub OnRecordsetQueryEnd()",
    u"Sub OnCursorPosChanged(nPos As Long)",
    u"Sub OnExportStart()",
    u"Sub OnExportNext(NumRecord As Long, bRet As Boolean)",
    u"Sub OnExportEnd()",
    u"Sub OnImportStart()",
    u"Sub OnImportNext(NumRecord As Long, bRet As Boolean)",
    u"Sub OnImportEnd()",
    u"Sub OnPagePrev(bRet As Boolean)",
    u"Sub OnPrev(bRet As Boolean)",
    u"Sub OnPauseRun(bRet As Boolean)",
    u"Sub OnNext(bRet As Boolean)",
    u"Sub OnPageNext(bRet As Boolean)",
    u"Sub OnExpand(bRet As Boolean)",
    u"Sub OnZoomAreaChanged(X As Integer, Y As Integer, nWidth As Integer, nHeight As Integer)",
    u"Sub OnStartZoom(FromRecord As Long, ToRecord As Long, bRet As Boolean)",
    u"Sub OnResetZoom(bRet As Boolean)",
    u"Sub OnResetPan(bRet As Boolean)",
    u"Sub OnFirstPoint(bRet As Boolean)",
    u"Sub OnLastPoint(bRet As Boolean)",
    u"Sub OnNextPoint(bRet As Boolean)",
    u"Sub OnPrevPoint(bRet As Boolean)"};

LOGFONTW DefaultFont() {
    LOGFONTW font{};
    const int dpi = GetGlobalData().m_nLogPixelsY > 0 ? GetGlobalData().m_nLogPixelsY : 96;
    font.lfHeight = -(8 * dpi) / 72;
    font.lfWeight = 400;
    font.lfPitchAndFamily = 0x22;
    const char16_t face[] = u"Tahoma";
    std::copy(std::begin(face), std::end(face), font.lfFaceName);
    return font;
}

void WriteBool(markup::CMarkupArchive& ar, const char16_t* key, BYTE value, BYTE byDefault, BOOL saveAll,
               BYTE written = 0xFF) {
    if (saveAll || value != byDefault) ar.SetAttrib(key, (written == 0xFF ? value : written) ? u"1" : u"0");
}

template <class T>
void WriteNumber(markup::CMarkupArchive& ar, const char16_t* key, T value, T byDefault, BOOL saveAll) {
    if (saveAll || value != byDefault) ar.SetAttrib(key, U(static_cast<DWORD>(value)));
}

void WriteText(markup::CMarkupArchive& ar, const char16_t* key, const CString& text) {
    if (!text.IsEmpty()) ar.SetAttrib(key, text);
}

void ReadFlag(markup::CMarkupArchive& ar, const char16_t* key, BYTE& flag) {
    bool v = flag != 0;
    if (ReadBool(ar, key, v)) flag = v ? 1 : 0;
}

// LOGFONTW as its 92 raw bytes.
void WriteFont(CArchive& ar, const LOGFONTW& f) {
    ar << static_cast<int32_t>(f.lfHeight) << static_cast<int32_t>(f.lfWidth) << static_cast<int32_t>(f.lfEscapement)
       << static_cast<int32_t>(f.lfOrientation) << static_cast<int32_t>(f.lfWeight) << f.lfItalic << f.lfUnderline
       << f.lfStrikeOut << f.lfCharSet << f.lfOutPrecision << f.lfClipPrecision << f.lfQuality << f.lfPitchAndFamily;
    for (int i = 0; i < 32; ++i) ar << static_cast<WORD>(f.lfFaceName[i]);
}

void ReadFont(CArchive& ar, LOGFONTW& f) {
    int32_t h = 0, w = 0, e = 0, o = 0, weight = 0;
    ar >> h >> w >> e >> o >> weight >> f.lfItalic >> f.lfUnderline >> f.lfStrikeOut >> f.lfCharSet >>
        f.lfOutPrecision >> f.lfClipPrecision >> f.lfQuality >> f.lfPitchAndFamily;
    f.lfHeight = h;
    f.lfWidth = w;
    f.lfEscapement = e;
    f.lfOrientation = o;
    f.lfWeight = weight;
    for (int i = 0; i < 32; ++i) {
        WORD c = 0;
        ar >> c;
        f.lfFaceName[i] = static_cast<char16_t>(c);
    }
    f.lfFaceName[31] = 0;
}

}  // namespace

namespace {
CFixedHeapClass& TrendHeap() {
    static CFixedHeapClass heap(u"DrawTrend", false, 16538);
    return heap;
}
}  // namespace

void* CDrawTrendObj::operator new(size_t size) {
    CFixedHeapClass& heap = TrendHeap();
    // Taken while no trend lives, so each goes back to the allocator that
    // gave it.
    if (heap.LiveCount() == 0) heap.SetLimit(GetGlobalData().m_nDrawTrendObjhHeap);
    return heap.Allocate(size);
}

void CDrawTrendObj::operator delete(void* object) {
    if (object) TrendHeap().Release(object);
}

CDrawTrendObj::CDrawTrendObj() { Construct(); }

CDrawTrendObj::CDrawTrendObj(const RECT& rect) : CDrawObj(rect) { Construct(); }

void CDrawTrendObj::Construct() {
    InitDefaults();
    // Every button may be pressed until the run time says otherwise.
    for (BYTE& state : ButtonStates) state = StateEnabled;
}

BYTE* CDrawTrendObj::ExpandFlag(int index) {
    BYTE* const flags[KeptFlagCount] = {&ShowPagePrevBtn,
                                        &ShowPrevBtn,
                                        &ShowPauseRunBtn,
                                        &ShowNextBtn,
                                        &ShowPageNextBtn,
                                        &ShowExpandBtn,
                                        &ShowZoomBtn,
                                        &ShowMeasureBtn,
                                        &ShowFirstPointBtn,
                                        &ShowLastPointBtn,
                                        &ShowNextPointBtn,
                                        &ShowPrevPointBtn,
                                        &ShowTimeFrameBtn,
                                        &ShowCompareTimeFrameBtn,
                                        &legend,
                                        &pen,
                                        &time,
                                        &title};
    return flags[index];
}

CDrawTrendObj::~CDrawTrendObj() {
    ReleaseTrendAutomation();
    StopRecording();
    StopRecordThread();
    StopWorker();
    ReleasePlotBitmap();
    if (MemoryDC) DeleteDC(MemoryDC);
    if (PendingClipRegion) DeleteObject(PendingClipRegion);
    if (SampleNowEvent) CloseHandle(SampleNowEvent);
    if (SamplingWakeEvent) CloseHandle(SamplingWakeEvent);
    for (CDBVariablePlusBit& link : CommandVariableLinks) link.ReleaseInUse();
    for (CTrendObj& p : Pens) p.VariableLink.ReleaseInUse();
    Pens.clear();
}

void CDrawTrendObj::InitDefaults() {
    borders = 4;
    trendarea = penarea = timearea = legendarea = 1;
    taraised = paraised = timeraised = laraised = 0;
    X = Y = mX = mY = 1;
    xnormal = ynormal = xLog = yLog = 0;
    nxmainp = nymainp = 5;
    nxminp = nyminp = 3;
    xOff = yOff = 0.0;
    sg = 1;
    xcol = ycol = 0x808080;
    DrawGridAfter = 0;
    TrendRunningType = enum_TR_RUNFREEZABLE;
    afm = 0;
    sbl = legend = pen = time = 1;
    title = AutoXScale = vertical = xy = sci = msec = 0;
    date = 1;
    formatTime.Empty();
    gap = 5;
    pensize = 10;
    maxLegendPen = 4;
    ttcol = 0x800000;
    rtc = rpc = rtimecol = rlc = rttc = rxc = ryc = 0xFFFFFFFF;
    page = 0;
    MeasureTextColor = 0;
    TimeFrameBtnColor = 0x00FF00;
    CompareTimeFrameBtnColor = 0xFF0000;
    ShowTimeFrameBtn = ShowCompareTimeFrameBtn = 1;
    ShowPagePrevBtn = ShowPrevBtn = ShowPauseRunBtn = ShowNextBtn = ShowPageNextBtn = ShowExpandBtn = 0;
    ShowZoomBtn = sci;
    ShowMeasureBtn = 1;
    TimeScale = 1;
    ShowFirstPointBtn = ShowLastPointBtn = ShowNextPointBtn = ShowPrevPointBtn = 0;
    ButtonSize = enum_trdz_small;
    ButtonPos = enum_trda_bottom;
    for (CString& t : ButtonTexts) t.Empty();
    samples = 3600;
    rechour = recmin = recsec = 0;
    recmsec = 250;
    spu = 4;
    vhour = 0;
    vmin = 10;
    vsec = 0;
    NetworkServer.Empty();
    BackupServer.Empty();
    MaxCount = 1000;
    DateFrameQueryType = 4;
    LoadOnSeparateThread = 0;
    for (CString& v : CommandVariables) v.Empty();
    TrendBrush = LOGBRUSH{BS_HOLLOW, 0x000000, 0};
    PenBrush = LOGBRUSH{BS_HOLLOW, 0x000000, 0};
    TimeBrush = LOGBRUSH{BS_HOLLOW, 0x80000000 | COLOR_BTNFACE, 0};
    LegendBrush = LOGBRUSH{BS_HOLLOW, 0x80000000 | COLOR_BTNFACE, 0};
    RecordOnFile = 0;
    file.Empty();
    cache = 100;
    filelength = 10;
    numfiles = 10;
    startnew = 1;
    sep = 9;
    logger.Empty();
    query.Empty();
    filter.Empty();
    sort.Empty();
    ScaleFont = LegendFont = TimeFont = DefaultFont();
    Expanded = 0;
    for (BYTE& kept : KeptFlags) kept = 0;
    RequestedPeriod = Period{rechour, recmin, recsec, recmsec, spu, vhour, vmin, vsec};
    StartedPeriod = Started{rechour, recmin, recsec, recmsec};
    CurrentSelectedPen = -1;
    CurrentTopPen = 0;
    Brush.lbStyle = BS_HOLLOW;
}

int CDrawTrendObj::GetObjectInfo(CString& name, CString& typeText, BOOL) {
    typeText = sci ? u"Data Analysis" : u"Trend";
    name = Name;
    if (name.IsEmpty()) {
        name = typeText;
        name += CString(std::to_string(ObjectNumber).c_str());
    }
    return GetStateImage();
}

BOOL CDrawTrendObj::GetEventPrototypes(CStringList& list, int* count, BOOL withVariables) {
    const BOOL base = CDrawObj::GetEventPrototypes(list, count, withVariables);
    for (const char16_t* prototype : kEventPrototypes) {
        CString text(prototype);
        text += u" '#Handles Optional";
        list.AddTail(text);
    }
    if (count) *count += 34;
    return base;
}

CTrendObj* CDrawTrendObj::FindPen(const CString& penName) {
    for (CTrendObj& p : Pens)
        if (p.name == penName) return &p;
    return nullptr;
}

void CDrawTrendObj::AddPen(const CTrendObj& source) {
    WaitForWorker();
    CTrendObj* added = nullptr;
    {
        std::lock_guard guard(PensLock);
        Pens.push_back(source);
        added = &Pens.back();
    }
    added->ResizeValues(samples);
    if (Freezed) added->ResizePausedValues(samples);
    added->ResizePoints(ViewSamples + 1);
    std::fill(added->Values.begin(), added->Values.end(), 0.0);
    if (!GetGlobalData().m_bRunning) {
        FillPreviewSamples(TRUE, TRUE);
    } else if (!added->var.IsEmpty()) {
        BYTE bit = 255;
        CDBVariableObj* variable = GetVariable(added->var, bit);
        if (variable) {
            added->VariableLink.ReleaseInUse();
            added->VariableLink.Variable = variable;
            added->VariableLink.Bit = bit;
            added->VariableLink.AcquireInUse(this);
            added->ReadVariableValue();
            if (variable->BGC != -1) added->fill.lbColor = static_cast<COLORREF>(variable->BGC);
            if (variable->FGC != -1) added->stroke.lopnColor = static_cast<COLORREF>(variable->FGC);
            if (!variable->EU.IsEmpty()) added->eng = variable->EU;
            if (variable->EngineeringData) {
                added->min = added->ScaleMin = variable->EUMin;
                added->max = added->ScaleMax = variable->EUMax;
            }
            if (added->fmt.IsEmpty()) added->fmt = variable->DefaultFormat;
            added->IntegerVariable = variable->Type >= 1 && variable->Type <= 6;
            std::lock_guard guard(PensLock);
            if (std::find(PenVariables.begin(), PenVariables.end(), variable) == PenVariables.end())
                PenVariables.push_back(variable);
        }
    }
    ResetScrollPos();
    CurrentSelectedPen = -1;
    CurrentTopPen = 0;
}

void CDrawTrendObj::RemovePen(const CTrendObj& which) {
    WaitForWorker();
    {
        std::lock_guard guard(PensLock);
        for (auto it = Pens.begin(); it != Pens.end(); ++it)
            if (it->name == which.name) {
                it->VariableLink.ReleaseInUse();
                Pens.erase(it);
                break;
            }
    }
    CurrentSelectedPen = -1;
    CurrentTopPen = 0;
}

// ---- XML ---------------------------------------------------------------

void CDrawTrendObj::SerializeXML(markup::CMarkupArchive& ar) {
    const BOOL all = SaveAll;
    if (ar.IsStoring()) {
        // While expanded the hidden flags are saved as they were before; the
        // test against the default looks at that value too, or a flag that
        // the expansion cleared (a shown title) would be lost.
        auto shown = [&](int index) { return Expanded ? KeptFlags[index] : *ExpandFlag(index); };
        ar.AddElem(u"trend");
        ar.SetAttrib(u"x", D(LogicalRect.left));
        ar.SetAttrib(u"y", D(LogicalRect.top));
        ar.SetAttrib(u"width", D(LogicalRect.right - LogicalRect.left));
        ar.SetAttrib(u"height", D(LogicalRect.bottom - LogicalRect.top));
        ::SerializeXMLStroke(ar, Pen, false);
        ::SerializeXMLFill(ar, Brush, false);

        ar.AddElem(u"pens");
        ar.IntoElem();
        for (CTrendObj& p : Pens) {
            ar.AddElem(u"pen");
            ar.IntoElem();
            p.SerializeXML(ar, all, Expanded);
            ar.OutOfElem();
        }
        ar.OutOfElem();

        ar.AddElem(u"borders", U(borders));
        WriteBool(ar, u"trendarea", trendarea, 1, all);
        WriteBool(ar, u"penarea", penarea, 1, all);
        WriteBool(ar, u"timearea", timearea, 1, all);
        WriteBool(ar, u"legendarea", legendarea, 1, all);
        WriteBool(ar, u"taraised", taraised, 0, all);
        WriteBool(ar, u"paraised", paraised, 0, all);
        // The time-area flag shares the trend-area key and is written after it.
        WriteBool(ar, u"taraised", timeraised, 0, all);
        WriteBool(ar, u"laraised", laraised, 0, all);

        ar.AddElem(u"grid");
        WriteBool(ar, u"X", X, 1, all);
        WriteBool(ar, u"Y", Y, 1, all);
        WriteBool(ar, u"mX", mX, 1, all);
        WriteBool(ar, u"mY", mY, 1, all);
        WriteBool(ar, u"xnormal", xnormal, 0, all);
        WriteBool(ar, u"ynormal", ynormal, 0, all);
        WriteBool(ar, u"xLog", xLog, 0, all);
        WriteBool(ar, u"yLog", yLog, 0, all);
        WriteNumber<BYTE>(ar, u"nxmainp", nxmainp, 5, all);
        WriteNumber<BYTE>(ar, u"nymainp", nymainp, 5, all);
        WriteNumber<BYTE>(ar, u"nxminp", nxminp, 3, all);
        WriteNumber<BYTE>(ar, u"nyminp", nyminp, 3, all);
        if (all || xOff != 0.0) ar.SetAttrib(u"xOff", trendfmt::FormatDouble(xOff));
        if (all || yOff != 0.0) ar.SetAttrib(u"yOff", trendfmt::FormatDouble(yOff));
        WriteBool(ar, u"sg", sg, 1, all);
        WriteNumber<DWORD>(ar, u"xcol", xcol, 0x808080, all);
        WriteNumber<DWORD>(ar, u"ycol", ycol, 0x808080, all);

        ar.AddElem(u"style", U(TrendRunningType));
        WriteNumber<BYTE>(ar, u"afm", afm, 0, all);
        WriteBool(ar, u"sbl", sbl, 1, all);
        WriteBool(ar, u"legend", shown(14), 1, all);
        WriteBool(ar, u"pen", shown(15), 1, all);
        WriteBool(ar, u"time", shown(16), 1, all);
        WriteBool(ar, u"title", shown(17), 0, all);
        WriteBool(ar, u"AutoXScale", AutoXScale, 0, all);
        WriteBool(ar, u"vertical", vertical, 0, all);
        WriteBool(ar, u"xy", xy, 0, all);
        WriteBool(ar, u"sci", sci, 0, all);
        WriteBool(ar, u"msec", msec, 0, all);
        WriteBool(ar, u"date", date, 1, all);
        WriteText(ar, u"formatTime", formatTime);
        WriteNumber<BYTE>(ar, u"gap", gap, 5, all);
        WriteNumber<BYTE>(ar, u"pensize", pensize, 10, all);
        WriteNumber<WORD>(ar, u"maxLegendPen", maxLegendPen, 4, all);
        WriteNumber<DWORD>(ar, u"ttcol", ttcol, 0x800000, all);
        const std::pair<const char16_t*, DWORD> kept[] = {{u"rtc", rtc}, {u"rpc", rpc},   {u"rtimecol", rtimecol},
                                                          {u"rlc", rlc}, {u"rttc", rttc}, {u"rxc", rxc},
                                                          {u"ryc", ryc}};
        for (const auto& [key, value] : kept) WriteNumber<DWORD>(ar, key, value, 0xFFFFFFFF, all);
        WriteNumber<DWORD>(ar, u"page", page, 0, all);
        WriteNumber<DWORD>(ar, u"MeasureTextColor", MeasureTextColor, 0, all);
        WriteNumber<DWORD>(ar, u"TimeFrameBtnColor", TimeFrameBtnColor, 0x00FF00, all);
        WriteNumber<DWORD>(ar, u"CompareTimeFrameBtnColor", CompareTimeFrameBtnColor, 0xFF0000, all);
        WriteBool(ar, u"ShowTimeFrameBtn", shown(12), 1, all);
        WriteBool(ar, u"ShowCompareTimeFrameBtn", shown(13), 1, all);
        WriteBool(ar, u"ShowPagePrevBtn", shown(0), 0, all);
        WriteBool(ar, u"ShowPrevBtn", shown(1), 0, all);
        WriteBool(ar, u"ShowPauseRunBtn", shown(2), 0, all);
        WriteBool(ar, u"ShowNextBtn", shown(3), 0, all);
        WriteBool(ar, u"ShowPageNextBtn", shown(4), 0, all);
        WriteBool(ar, u"ShowExpandBtn", shown(5), 0, all);
        ar.SetAttrib(u"ShowZoomBtn", shown(6) ? u"1" : u"0");
        WriteBool(ar, u"ShowMeasureBtn", shown(7), 1, all);
        WriteNumber<BYTE>(ar, u"TimeScale", TimeScale, 1, all);
        WriteBool(ar, u"ShowFirstPointBtn", shown(8), 0, all);
        WriteBool(ar, u"ShowLastPointBtn", shown(9), 0, all);
        WriteBool(ar, u"ShowNextPointBtn", shown(10), 0, all);
        WriteBool(ar, u"ShowPrevPointBtn", shown(11), 0, all);
        ar.SetAttrib(u"ButtonSize", U(ButtonSize));
        ar.SetAttrib(u"ButtonPos", U(ButtonPos));
        for (int i = 0; i < 21; ++i) ar.SetAttrib(kButtonTextKeys[i], ButtonTexts[i]);

        ar.AddElem(u"execution");
        ar.SetAttrib(u"samples", U(samples));
        WriteNumber<BYTE>(ar, u"rechour", rechour, 0, all);
        WriteNumber<BYTE>(ar, u"recmin", recmin, 0, all);
        WriteNumber<BYTE>(ar, u"recsec", recsec, 0, all);
        WriteNumber<WORD>(ar, u"recmsec", recmsec, 250, all);
        WriteNumber<WORD>(ar, u"spu", spu, 4, all);
        WriteNumber<WORD>(ar, u"vhour", vhour, 0, all);
        WriteNumber<BYTE>(ar, u"vmin", vmin, 10, all);
        WriteNumber<BYTE>(ar, u"vsec", vsec, 0, all);
        WriteText(ar, u"NetworkServer", NetworkServer);
        WriteText(ar, u"BackupServer", BackupServer);
        WriteNumber<DWORD>(ar, u"MaxCount", MaxCount, 1000, all);
        if (sci) ar.SetAttrib(u"DateFrameQueryType", D(DateFrameQueryType));
        WriteBool(ar, u"LoadOnSeparateThread", LoadOnSeparateThread, 0, all);

        ar.AddElem(u"variables");
        for (int i = 0; i < CommandVariableCount; ++i) WriteText(ar, kVariableKeys[i], CommandVariables[i]);

        const std::pair<const char16_t*, LOGBRUSH*> areas[] = {{u"trendarea", &TrendBrush},
                                                               {u"penarea", &PenBrush},
                                                               {u"timearea", &TimeBrush},
                                                               {u"legendarea", &LegendBrush}};
        for (const auto& [element, brush] : areas) {
            ar.AddElem(element);
            ::SerializeXMLFill(ar, *brush, false);
        }

        ar.AddElem(u"persistance", RecordOnFile ? u"1" : u"0");
        WriteText(ar, u"file", file);
        WriteNumber<DWORD>(ar, u"cache", cache, 100, all);
        WriteNumber<DWORD>(ar, u"filelength", filelength, 10, all);
        WriteNumber<DWORD>(ar, u"numfiles", numfiles, 10, all);
        WriteBool(ar, u"startnew", startnew, 1, all);
        WriteNumber<WORD>(ar, u"sep", sep, 9, all);
        WriteText(ar, u"logger", logger);
        WriteText(ar, u"query", query);
        WriteText(ar, u"filter", filter);
        WriteText(ar, u"sort", sort);
    } else {
        if (ar.FindElem(u"trend")) {
            ReadRect(ar, LogicalRect);
            ::SerializeXMLStroke(ar, Pen, false);
            ::SerializeXMLFill(ar, Brush, false);
        }
        {
            std::lock_guard guard(PensLock);
            for (CTrendObj& p : Pens) p.VariableLink.ReleaseInUse();
            Pens.clear();
        }
        TimeStamps.clear();
        PausedTimeStamps.clear();
        BreakFlags.clear();
        AllocatedSamples = 0;
        if (ar.FindElem(u"pens")) {
            ar.IntoElem();
            while (ar.FindElem(u"pen")) {
                ar.IntoElem();
                CTrendObj fresh;
                fresh.SerializeXML(ar, SaveAll, FALSE);
                ar.OutOfElem();
                std::lock_guard guard(PensLock);
                Pens.push_back(fresh);
            }
            ar.OutOfElem();
        }
        if (ar.FindElem(u"borders")) {
            const CString text = ar.GetData();
            if (!text.IsEmpty()) borders = static_cast<BYTE>(std::strtoul(text.ToUtf8().c_str(), nullptr, 10));
            ReadFlag(ar, u"trendarea", trendarea);
            ReadFlag(ar, u"penarea", penarea);
            ReadFlag(ar, u"timearea", timearea);
            ReadFlag(ar, u"legendarea", legendarea);
            ReadFlag(ar, u"taraised", taraised);
            ReadFlag(ar, u"paraised", paraised);
            ReadFlag(ar, u"taraised", timeraised);
            ReadFlag(ar, u"laraised", laraised);
        }
        if (ar.FindElem(u"grid")) {
            ReadFlag(ar, u"X", X);
            ReadFlag(ar, u"Y", Y);
            ReadFlag(ar, u"mX", mX);
            ReadFlag(ar, u"mY", mY);
            ReadFlag(ar, u"xnormal", xnormal);
            ReadFlag(ar, u"ynormal", ynormal);
            ReadFlag(ar, u"xLog", xLog);
            ReadFlag(ar, u"yLog", yLog);
            long long v = 0;
            if (ReadInt(ar, u"nxmainp", v)) nxmainp = static_cast<BYTE>(std::clamp<long long>(v, 1, 100));
            if (ReadInt(ar, u"nymainp", v)) nymainp = static_cast<BYTE>(std::clamp<long long>(v, 1, 100));
            if (ReadInt(ar, u"nxminp", v)) nxminp = static_cast<BYTE>(std::clamp<long long>(v, 1, 10));
            if (ReadInt(ar, u"nyminp", v)) nyminp = static_cast<BYTE>(std::clamp<long long>(v, 1, 10));
            ar.ReadDoubleAttrib(u"xOff", xOff);
            ar.ReadDoubleAttrib(u"yOff", yOff);
            ReadFlag(ar, u"sg", sg);
            Read(ar, u"xcol", xcol);
            Read(ar, u"ycol", ycol);
        }
        if (ar.FindElem(u"style")) {
            const CString text = ar.GetData();
            if (!text.IsEmpty()) TrendRunningType = static_cast<BYTE>(std::strtoul(text.ToUtf8().c_str(), nullptr, 10));
            Read(ar, u"afm", afm);
            ReadFlag(ar, u"sbl", sbl);
            ReadFlag(ar, u"legend", legend);
            ReadFlag(ar, u"pen", pen);
            ReadFlag(ar, u"time", time);
            ReadFlag(ar, u"title", title);
            ReadFlag(ar, u"AutoXScale", AutoXScale);
            ReadFlag(ar, u"vertical", vertical);
            ReadFlag(ar, u"xy", xy);
            ReadFlag(ar, u"sci", sci);
            ReadFlag(ar, u"msec", msec);
            ReadFlag(ar, u"date", date);
            formatTime = ar.GetAttrib(u"formatTime");
            Read(ar, u"gap", gap);
            long long v = 0;
            if (ReadInt(ar, u"pensize", v)) pensize = static_cast<BYTE>(std::clamp<long long>(v, 5, 25));
            Read(ar, u"maxLegendPen", maxLegendPen);
            Read(ar, u"ttcol", ttcol);
            Read(ar, u"rtc", rtc);
            Read(ar, u"rpc", rpc);
            Read(ar, u"rtimecol", rtimecol);
            Read(ar, u"rlc", rlc);
            Read(ar, u"rttc", rttc);
            Read(ar, u"rxc", rxc);
            Read(ar, u"ryc", ryc);
            Read(ar, u"page", page);
            Read(ar, u"MeasureTextColor", MeasureTextColor);
            Read(ar, u"TimeFrameBtnColor", TimeFrameBtnColor);
            Read(ar, u"CompareTimeFrameBtnColor", CompareTimeFrameBtnColor);
            ReadFlag(ar, u"ShowTimeFrameBtn", ShowTimeFrameBtn);
            ReadFlag(ar, u"ShowCompareTimeFrameBtn", ShowCompareTimeFrameBtn);
            ReadFlag(ar, u"ShowPagePrevBtn", ShowPagePrevBtn);
            ReadFlag(ar, u"ShowPrevBtn", ShowPrevBtn);
            ReadFlag(ar, u"ShowPauseRunBtn", ShowPauseRunBtn);
            ReadFlag(ar, u"ShowNextBtn", ShowNextBtn);
            ReadFlag(ar, u"ShowPageNextBtn", ShowPageNextBtn);
            ReadFlag(ar, u"ShowExpandBtn", ShowExpandBtn);
            ReadFlag(ar, u"ShowZoomBtn", ShowZoomBtn);
            ReadFlag(ar, u"ShowMeasureBtn", ShowMeasureBtn);
            if (sci) {
                TimeScale = AutoXScale ? 0 : 1;
                Read(ar, u"TimeScale", TimeScale);
            }
            ReadFlag(ar, u"ShowFirstPointBtn", ShowFirstPointBtn);
            ReadFlag(ar, u"ShowLastPointBtn", ShowLastPointBtn);
            ReadFlag(ar, u"ShowNextPointBtn", ShowNextPointBtn);
            ReadFlag(ar, u"ShowPrevPointBtn", ShowPrevPointBtn);
            Read(ar, u"ButtonSize", ButtonSize);
            Read(ar, u"ButtonPos", ButtonPos);
            for (int i = 0; i < 21; ++i) ButtonTexts[i] = ar.GetAttrib(kButtonTextKeys[i]);
        }
        if (ar.FindElem(u"execution")) {
            Read(ar, u"samples", samples);
            Read(ar, u"rechour", rechour);
            Read(ar, u"recmin", recmin);
            Read(ar, u"recsec", recsec);
            Read(ar, u"recmsec", recmsec);
            Read(ar, u"spu", spu);
            Read(ar, u"vhour", vhour);
            Read(ar, u"vmin", vmin);
            Read(ar, u"vsec", vsec);
            NetworkServer = ar.GetAttrib(u"NetworkServer");
            BackupServer = ar.GetAttrib(u"BackupServer");
            Read(ar, u"MaxCount", MaxCount);
            Read(ar, u"DateFrameQueryType", DateFrameQueryType);
            ReadFlag(ar, u"LoadOnSeparateThread", LoadOnSeparateThread);
        }
        if (ar.FindElem(u"variables"))
            for (int i = 0; i < CommandVariableCount; ++i) CommandVariables[i] = ar.GetAttrib(kVariableKeys[i]);
        const std::pair<const char16_t*, LOGBRUSH*> areas[] = {{u"trendarea", &TrendBrush},
                                                               {u"penarea", &PenBrush},
                                                               {u"timearea", &TimeBrush},
                                                               {u"legendarea", &LegendBrush}};
        for (const auto& [element, brush] : areas)
            if (ar.FindElem(element)) ::SerializeXMLFill(ar, *brush, false);
        if (ar.FindElem(u"persistance")) {
            const CString text = ar.GetData();
            if (!text.IsEmpty()) RecordOnFile = (text == u"1" || text.CompareNoCase(u"true") == 0) ? 1 : 0;
            file = ar.GetAttrib(u"file");
            Read(ar, u"cache", cache);
            Read(ar, u"filelength", filelength);
            Read(ar, u"numfiles", numfiles);
            ReadFlag(ar, u"startnew", startnew);
            Read(ar, u"sep", sep);
            logger = ar.GetAttrib(u"logger");
            query = ar.GetAttrib(u"query");
            filter = ar.GetAttrib(u"filter");
            sort = ar.GetAttrib(u"sort");
            const CString ext = ar.GetAttrib(u"extres");
            if (!ext.IsEmpty()) ExtFile = ext;
        }
    }
    // The fonts; the text element reader also sets the base's alignment and
    // offsets, which belong to the object's own text.
    const UINT format = TextFormat;
    const WORD xo = XOffset, yo = YOffset;
    CString none;
    ::SerializeXMLTextElement(*this, ar, none, ScaleFont, u"scalefont");
    ::SerializeXMLTextElement(*this, ar, none, LegendFont, u"legendfont");
    ::SerializeXMLTextElement(*this, ar, none, TimeFont, u"timefont");
    TextFormat = format;
    XOffset = xo;
    YOffset = yo;
    const CString keptExt = ExtFile;
    CDrawObj::SerializeXML(ar);
    if (!ar.IsStoring()) {
        if (ExtFile.IsEmpty()) ExtFile = keptExt;
        if (!sci && samples > 10000) samples = 10000;
        TimeFont.lfEscapement = std::clamp<LONG>(TimeFont.lfEscapement, 0, 450);
        TimeFont.lfOrientation = TimeFont.lfEscapement;
        RequestedPeriod = Period{rechour, recmin, recsec, recmsec, spu, vhour, vmin, vsec};
        StartedPeriod = Started{rechour, recmin, recsec, recmsec};
        AdaptFont = 0;
    }
}

// ---- binary --------------------------------------------------------------

void CDrawTrendObj::Serialize(CArchive& ar) {
    CDrawObj::Serialize(ar);
    if (!GetGlobalData().m_bRunning) {
        AdaptFont = 0;
        return;
    }
    if (ar.IsStoring()) {
        StoreRect(ar, LogicalRect);
        StoreBrush(ar, Brush);
        StorePen(ar, Pen);
        ar << static_cast<uint32_t>(Pens.size());
        for (CTrendObj& p : Pens) p.Serialize(ar);
        ar << borders << trendarea << penarea << timearea << legendarea << taraised << paraised << timeraised
           << laraised;
        ar << X << Y << mX << mY << xnormal << ynormal << xLog << yLog;
        ar << nxmainp << nymainp << nxminp << nyminp << xOff << yOff << sg;
        ar << static_cast<uint32_t>(xcol) << static_cast<uint32_t>(ycol);
        ar << TrendRunningType << afm;
        ar << sbl << legend << pen << time << title << AutoXScale << vertical << xy << msec << date;
        ar << formatTime << gap << pensize << maxLegendPen;
        for (DWORD c : {DWORD(ttcol), rtc, rpc, rtimecol, rlc, rttc, rxc, ryc}) ar << static_cast<uint32_t>(c);
        ar << static_cast<uint32_t>(page) << static_cast<uint32_t>(TimeFrameBtnColor)
           << static_cast<uint32_t>(CompareTimeFrameBtnColor);
        ar << ShowTimeFrameBtn << ShowCompareTimeFrameBtn;
        ar << ShowPagePrevBtn << ShowPrevBtn << ShowPauseRunBtn << ShowNextBtn << ShowPageNextBtn << ShowExpandBtn
           << ShowZoomBtn << ShowMeasureBtn;
        ar << ButtonSize << ButtonPos;
        for (int i = 0; i < 8; ++i) ar << ButtonTexts[i];
        ar << static_cast<uint32_t>(samples) << rechour << recmin << recsec << recmsec << spu << vhour << vmin << vsec;
        ar << NetworkServer << BackupServer << static_cast<uint32_t>(MaxCount);
        for (const CString& v : CommandVariables) ar << v;
        StoreBrush(ar, TrendBrush);
        StoreBrush(ar, PenBrush);
        StoreBrush(ar, TimeBrush);
        StoreBrush(ar, LegendBrush);
        ar << RecordOnFile << file << static_cast<uint32_t>(cache) << static_cast<uint32_t>(filelength)
           << static_cast<uint32_t>(numfiles) << startnew << sep;
        ar << logger << query << filter << sort;
        WriteFont(ar, ScaleFont);
        WriteFont(ar, LegendFont);
        WriteFont(ar, TimeFont);
        ar << sci << static_cast<int32_t>(DateFrameQueryType);
        ar << ShowFirstPointBtn << ShowLastPointBtn << ShowNextPointBtn << ShowPrevPointBtn;
        for (int i = 8; i < 21; ++i) ar << ButtonTexts[i];
        ar << TimeScale << static_cast<uint32_t>(MeasureTextColor) << LoadOnSeparateThread;
        SerializeArrow(ar);
        SerializeExtFill(ar);
        AdaptFont = 0;
        return;
    }
    LoadRect(ar, LogicalRect);
    LoadBrush(ar, Brush);
    LoadPen(ar, Pen);
    uint32_t count = 0;
    ar >> count;
    {
        std::lock_guard guard(PensLock);
        for (CTrendObj& p : Pens) p.VariableLink.ReleaseInUse();
        Pens.clear();
    }
    TimeStamps.clear();
    PausedTimeStamps.clear();
    BreakFlags.clear();
    AllocatedSamples = 0;
    {
        CTrendObj temporary;
        for (uint32_t i = 0; i < count; ++i) {
            temporary.InitDefaults();
            temporary.Serialize(ar);
            std::lock_guard guard(PensLock);
            Pens.push_back(temporary);
        }
    }
    ar >> borders >> trendarea >> penarea >> timearea >> legendarea >> taraised >> paraised >> timeraised >> laraised;
    ar >> X >> Y >> mX >> mY >> xnormal >> ynormal >> xLog >> yLog;
    ar >> nxmainp >> nymainp >> nxminp >> nyminp >> xOff >> yOff >> sg;
    uint32_t c1 = 0, c2 = 0;
    ar >> c1 >> c2;
    xcol = c1;
    ycol = c2;
    ar >> TrendRunningType >> afm;
    ar >> sbl >> legend >> pen >> time >> title >> AutoXScale >> vertical >> xy >> msec >> date;
    ar >> formatTime >> gap >> pensize >> maxLegendPen;
    uint32_t colours[8] = {};
    for (uint32_t& c : colours) ar >> c;
    ttcol = colours[0];
    rtc = colours[1];
    rpc = colours[2];
    rtimecol = colours[3];
    rlc = colours[4];
    rttc = colours[5];
    rxc = colours[6];
    ryc = colours[7];
    uint32_t pg = 0, tf = 0, cf = 0;
    ar >> pg >> tf >> cf;
    page = pg;
    TimeFrameBtnColor = tf;
    CompareTimeFrameBtnColor = cf;
    ar >> ShowTimeFrameBtn >> ShowCompareTimeFrameBtn;
    ar >> ShowPagePrevBtn >> ShowPrevBtn >> ShowPauseRunBtn >> ShowNextBtn >> ShowPageNextBtn >> ShowExpandBtn >>
        ShowZoomBtn >> ShowMeasureBtn;
    ar >> ButtonSize >> ButtonPos;
    for (int i = 0; i < 8; ++i) ar >> ButtonTexts[i];
    uint32_t s = 0;
    ar >> s >> rechour >> recmin >> recsec >> recmsec >> spu >> vhour >> vmin >> vsec;
    samples = s;
    uint32_t mc = 0;
    ar >> NetworkServer >> BackupServer >> mc;
    MaxCount = mc;
    for (CString& v : CommandVariables) ar >> v;
    LoadBrush(ar, TrendBrush);
    LoadBrush(ar, PenBrush);
    LoadBrush(ar, TimeBrush);
    LoadBrush(ar, LegendBrush);
    uint32_t ca = 0, fl = 0, nf = 0;
    ar >> RecordOnFile >> file >> ca >> fl >> nf >> startnew >> sep;
    cache = ca;
    filelength = fl;
    numfiles = nf;
    ar >> logger >> query >> filter >> sort;
    ReadFont(ar, ScaleFont);
    ReadFont(ar, LegendFont);
    ReadFont(ar, TimeFont);
    int32_t dfq = 0;
    ar >> sci >> dfq;
    DateFrameQueryType = dfq;
    ar >> ShowFirstPointBtn >> ShowLastPointBtn >> ShowNextPointBtn >> ShowPrevPointBtn;
    for (int i = 8; i < 21; ++i) ar >> ButtonTexts[i];
    uint32_t mtc = 0;
    ar >> TimeScale >> mtc >> LoadOnSeparateThread;
    MeasureTextColor = mtc;
    SerializeArrow(ar);
    SerializeExtFill(ar);
    if (!sci && samples > 10000) samples = 10000;
    TimeFont.lfEscapement = std::clamp<LONG>(TimeFont.lfEscapement, 0, 450);
    TimeFont.lfOrientation = TimeFont.lfEscapement;
    RequestedPeriod = Period{rechour, recmin, recsec, recmsec, spu, vhour, vmin, vsec};
    StartedPeriod = Started{rechour, recmin, recsec, recmsec};
    AdaptFont = 0;
}
