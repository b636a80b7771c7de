// The trend object: construction, pens, and the settings with their stored
// forms: one table of rows gives each setting's XML attribute and binary
// place, so the two forms read and write the same settings.
#include "platform/platform.h"

#include "runtime/drawing/trend/DrawTrend.h"
#include "runtime/drawing/trend/TrendFormat.h"
#include "runtime/drawing/trend/TrendThread.h"

#include "platform/gdi/gdi.h"
#include "platform/mfc/Archive.h"
#include "runtime/drawing/core/DrawArchive.h"
#include "runtime/drawing/core/DrawObjXML.h"
#include "runtime/drawing/core/DrawScreen.h"
#include "runtime/drawing/core/SettingsTable.h"
#include "runtime/foundation/FixedHeap.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/rtdb/DBVarObj.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

using namespace drawxml;
using namespace drawarchive;

// Builds and tears down the trend object, keeps its list of pens, and loads and saves its
// settings. The constructors set defaults through InitDefaults, and a load then overwrites them
// from the table in TrendSettings: XML picks rows by element, the binary form by ranges of places.
// Each load ends in FinishSettingsLoad, which limits some values and copies the recording period.
// The pen list is shared with other threads, so AddPen, RemovePen, ClearPens and the loads change
// it under PensLock; the destructor stops the threads first. A pen's link to its variable has to
// be released before the pen goes.
IMPLEMENT_SERIAL(CDrawTrendObj, CDrawObj, 0)

namespace {

// The number 34 is repeated in GetEventPrototypes, so a new event needs both changed. An array
// size larger than the list would leave null pointers at its end.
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
    // A resolution that has not been set falls back to 96 dots per inch.
    const int dpi = GetGlobalData().m_nLogPixelsY > 0 ? GetGlobalData().m_nLogPixelsY : 96;
    // Eight points in pixels; the negative sign asks for character height and not cell height. At
    // 96 dpi this is 768 / 72 = 10 after truncation, at 120 dpi 960 / 72 = 13.
    font.lfHeight = -(8 * dpi) / 72;
    font.lfWeight = 400;
    font.lfPitchAndFamily = 0x22;
    const char16_t face[] = u"Tahoma";
    // The array's end lies past its terminating zero, so the terminator is copied as well.
    std::copy(std::begin(face), std::end(face), font.lfFaceName);
    return font;
}

// LOGFONTW as its 92 raw bytes.
void WriteFont(CArchive& ar, const LOGFONTW& f) {
    // Writing member by member with fixed widths keeps the layout independent of the structure in
    // memory: five 32-bit values, eight bytes and 32 two-byte characters, 20 + 8 + 64 = 92.
    ar << static_cast<int32_t>(f.lfHeight) << static_cast<int32_t>(f.lfWidth) << static_cast<int32_t>(f.lfEscapement)
       << static_cast<int32_t>(f.lfOrientation) << static_cast<int32_t>(f.lfWeight) << f.lfItalic << f.lfUnderline
       << f.lfStrikeOut << f.lfCharSet << f.lfOutPrecision << f.lfClipPrecision << f.lfQuality << f.lfPitchAndFamily;
    for (int i = 0; i < 32; ++i) ar << static_cast<WORD>(f.lfFaceName[i]);
}

void ReadFont(CArchive& ar, LOGFONTW& f) {
    // The extraction needs the same 32-bit type that WriteFont used, so these go through locals
    // before they reach the LONG members.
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
    // A name that fills all 32 places would have no terminator, so the last place is forced to
    // zero.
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

// Shared by both constructors. The button states are set here and not in InitDefaults, so calling
// that method again would leave them alone.
void CDrawTrendObj::Construct() {
    InitDefaults();
    // Every button may be pressed until the run time says otherwise.
    for (BYTE& state : ButtonStates) state = StateEnabled;
}

// The position in this list is the index used by KeptFlags and by the SHOWN rows of the settings
// table: 0 is ShowPagePrevBtn, 14 ShowLegend and 17 ShowTitle. A change of order would make those
// rows write the wrong flags. The index is not checked, so callers must stay within the list.
BYTE* CTrendSettings::ExpandFlag(int index) {
    BYTE* const flags[KeptFlagCount] = {&ShowPagePrevBtn,   &ShowPrevBtn,
                                        &ShowPauseRunBtn,   &ShowNextBtn,
                                        &ShowPageNextBtn,   &ShowExpandBtn,
                                        &ShowZoomBtn,       &ShowMeasureBtn,
                                        &ShowFirstPointBtn, &ShowLastPointBtn,
                                        &ShowNextPointBtn,  &ShowPrevPointBtn,
                                        &ShowTimeFrameBtn,  &ShowCompareTimeFrameBtn,
                                        &ShowLegend,        &ShowPenArea,
                                        &ShowTimeArea,      &ShowTitle};
    return flags[index];
}

CDrawTrendObj::~CDrawTrendObj() {
    // Recording and the threads end before anything is freed. The bitmap, the events and the pens
    // released below could otherwise still be in use, and the loop over the pens takes no lock
    // because it relies on this order.
    ReleaseTrendAutomation();
    StopRecording();
    StopRecordThread();
    StopWorker();
    ReleasePlotBitmap();
    if (MemoryDC) DeleteDC(MemoryDC);
    if (PendingClipRegion) DeleteObject(PendingClipRegion);
    if (SampleNowEvent) CloseHandle(SampleNowEvent);
    if (SamplingWakeEvent) CloseHandle(SamplingWakeEvent);
    // Links are released one by one while their owners still exist; AddPen acquired those of the
    // pens in this object's name.
    for (CDBVariablePlusBit& link : CommandVariableLinks) link.ReleaseInUse();
    for (CTrendObj& p : Pens) p.VariableLink.ReleaseInUse();
    Pens.clear();
}

// Where a table row leaves out its default value in XML, the default given there has to match the
// one set here. For example, recmsec is 250 in both places, so a change on one side needs the same
// change on the other.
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
    ShowBreakLines = ShowLegend = ShowPenArea = ShowTimeArea = 1;
    ShowTitle = AutoXScale = vertical = XYMode = DataAnalysis = ShowMsec = 0;
    ShowDate = 1;
    formatTime.Empty();
    GeneralGap = 5;
    PenAreaSize = 10;
    maxLegendPen = 4;
    ttcol = 0x800000;
    rtc = rpc = rtimecol = rlc = rttc = rxc = ryc = 0xFFFFFFFF;
    page = 0;
    MeasureTextColor = 0;
    TimeFrameBtnColor = 0x00FF00;
    CompareTimeFrameBtnColor = 0xFF0000;
    ShowTimeFrameBtn = ShowCompareTimeFrameBtn = 1;
    ShowPagePrevBtn = ShowPrevBtn = ShowPauseRunBtn = ShowNextBtn = ShowPageNextBtn = ShowExpandBtn = 0;
    // Takes the analysis flag, which must therefore be set before this line; with the value given
    // above it is 0.
    ShowZoomBtn = DataAnalysis;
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
    // The top bit marks the low part as a system colour index and not an RGB value, so the colour
    // follows the desktop's settings once it is resolved.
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
    // These copies come after the single values they are built from. FinishSettingsLoad makes them
    // again after a load, as the values have changed by then.
    RequestedPeriod = Period{rechour, recmin, recsec, recmsec, spu, vhour, vmin, vsec};
    StartedPeriod = Started{rechour, recmin, recsec, recmsec};
    // No pen is selected; 0 would mean the first one.
    CurrentSelectedPen = -1;
    CurrentTopPen = 0;
    Brush.lbStyle = BS_HOLLOW;
}

int CDrawTrendObj::GetObjectInfo(CString& name, CString& typeText, BOOL) {
    typeText = DataAnalysis ? u"Data Analysis" : u"Trend";
    name = Name;
    if (name.IsEmpty()) {
        name = typeText;
        // The number is appended to the type text, so the third object without a name could be
        // "Trend3" or "Data Analysis3".
        name += CString(std::to_string(ObjectNumber).c_str());
    }
    return GetStateImage();
}

BOOL CDrawTrendObj::GetEventPrototypes(CStringList& list, int* count, BOOL withVariables) {
    // The base class goes first, so its events head the list, and its result is what this method
    // returns.
    const BOOL base = CDrawObj::GetEventPrototypes(list, count, withVariables);
    for (const char16_t* prototype : kEventPrototypes) {
        CString text(prototype);
        // An apostrophe opens a comment in Basic, so the suffix leaves the declaration itself
        // unchanged.
        text += u" '#Handles Optional";
        list.AddTail(text);
    }
    // The number is added to what the base class left there. A caller that needs no count passes
    // null.
    if (count) *count += 34;
    return base;
}

// Compares the whole name, and the first match wins when names repeat. The pointer leads into Pens
// itself, so it is good only as long as that pen stays in the list; the method does not take
// PensLock.
CTrendObj* CDrawTrendObj::FindPen(const CString& penName) {
    for (CTrendObj& p : Pens)
        if (p.name == penName) return &p;
    return nullptr;
}

void CDrawTrendObj::AddPen(const CTrendObj& source) {
    // The wait comes before the lock is taken, since a worker that needed PensLock to finish could
    // not end while this thread held it.
    WaitForWorker();
    CTrendObj* added = nullptr;
    {
        std::lock_guard guard(PensLock);
        Pens.push_back(source);
        // The rest of the method works on the copy in the list, so source stays unchanged.
        added = &Pens.back();
    }
    // The copy brings the buffer sizes of its source, so each buffer is fitted to this trend's own
    // sample counts. The values are then cleared, so the new pen does not show those of the
    // source.
    added->ResizeValues(samples);
    // The paused copy of the values is sized only while the display is frozen.
    if (Freezed) added->ResizePausedValues(samples);
    added->ResizePoints(ViewSamples + 1);
    std::fill(added->Values.begin(), added->Values.end(), 0.0);
    // Outside the run time the pen gets preview samples and no variable is looked up.
    if (!GetGlobalData().m_bRunning) {
        FillPreviewSamples(TRUE, TRUE);
    } else if (!added->var.IsEmpty()) {
        BYTE bit = 255;
        CDBVariableObj* variable = GetVariable(added->var, bit);
        if (variable) {
            // The copied pen may already hold a link, so that one is given up before the new
            // variable is set and acquired. RemovePen, ClearPens and the destructor release what
            // is acquired here.
            added->VariableLink.ReleaseInUse();
            added->VariableLink.Variable = variable;
            added->VariableLink.Bit = bit;
            added->VariableLink.AcquireInUse(this);
            added->ReadVariableValue();
            // A variable's colour of -1 leaves the pen's own colour; any other value replaces it.
            // The engineering unit likewise replaces the pen's when it is not empty.
            if (variable->BGC != -1) added->fill.lbColor = static_cast<COLORREF>(variable->BGC);
            if (variable->FGC != -1) added->stroke.lopnColor = static_cast<COLORREF>(variable->FGC);
            if (!variable->EU.IsEmpty()) added->eng = variable->EU;
            // The variable's range sets both the limits and the scale, so the pen starts with its
            // full range shown.
            if (variable->EngineeringData) {
                added->min = added->ScaleMin = variable->EUMin;
                added->max = added->ScaleMax = variable->EUMax;
            }
            // Here the pen has priority: the variable's format is used only when the pen has none.
            if (added->fmt.IsEmpty()) added->fmt = variable->DefaultFormat;
            added->IntegerVariable = variable->Type >= 1 && variable->Type <= 6;
            std::lock_guard guard(PensLock);
            // Each variable is listed once, so two pens on the same variable share one entry.
            if (std::find(PenVariables.begin(), PenVariables.end(), variable) == PenVariables.end())
                PenVariables.push_back(variable);
        }
    }
    ResetScrollPos();
    // The list has changed, so an earlier selection or first visible pen may no longer fit; both
    // go back to their starting values.
    CurrentSelectedPen = -1;
    CurrentTopPen = 0;
}

void CDrawTrendObj::RemovePen(const CTrendObj& which) {
    WaitForWorker();
    {
        std::lock_guard guard(PensLock);
        for (auto it = Pens.begin(); it != Pens.end(); ++it)
            if (it->name == which.name) {
                // The link must be released while the pen still exists, as the erase destroys it.
                it->VariableLink.ReleaseInUse();
                Pens.erase(it);
                // Only the first pen of that name goes. The loop has to end here because the erase
                // ends the iterator's life, and the parameter may refer to the very pen that was
                // erased.
                break;
            }
    }
    CurrentSelectedPen = -1;
    CurrentTopPen = 0;
}

// ---- settings ------------------------------------------------------------

namespace {

using TrendSettingsTable = settings::Table<CDrawTrendObj>;

// The binary form holds the table's rows in three runs: the areas' brushes
// follow the first, the fonts the second.
constexpr int kLastBeforeBrushes = 96;
constexpr int kLastBeforeFonts = 107;
// The runs cover the places 0 to 96, 97 to 107 and 108 to 129. A row with a higher place is
// outside the ranges passed to Store and Load until this number is raised.
constexpr int kLastPlace = 129;

// The area and button flags as they were before the expansion hid them.
BYTE ShownFlag(const CDrawTrendObj& t, int index) {
    // ExpandFlag returns a writable pointer and so is not const; the cast is only used to read.
    // While the trend is expanded the kept copy is returned, so saving in that state still stores
    // the settings the user chose.
    return t.Expanded ? t.KeptFlags[index] : *const_cast<CDrawTrendObj&>(t).ExpandFlag(index);
}

// The settings whose XML form differs from their binary form have a row of
// each: the XML row has no place, the binary row no key.
#define FIELD(member) SHMI_SETTING(CDrawTrendObj, member)
#define BINARY(place, bin, member)                                                                                     \
    { place, nullptr, nullptr, Xml::Unsigned, When::Always, bin, 0, FIELD(member) }
// Written as shown before an expansion, read into the flag.
#define SHOWN(key, index, def, when, member)                                                                           \
    {                                                                                                                  \
        -1, u"style", key, Xml::Flag, when, Bin::U8, def,                                                              \
            [](const CDrawTrendObj& o) { return settings::Value::Of(ShownFlag(o, index)); },                           \
            [](CDrawTrendObj& o, const settings::Value& v) { o.member = v.As<BYTE>(); }                                \
    }
// RealSetting is given the default and SaveAll and so takes part in deciding what the row writes,
// while the binary form always uses a 64-bit real.
#define REAL(place, key, def, member)                                                                                  \
    {                                                                                                                  \
        place, u"grid", key, Xml::TextKept, When::Changed, Bin::F64, def,                                              \
            [](const CDrawTrendObj& o) { return trendfmt::RealSetting(o.member, def, o.SaveAll != 0); },               \
            [](CDrawTrendObj& o, const settings::Value& v) { trendfmt::SetRealSetting(v, o.member); }                  \
    }
// A count the XML reader brings into its range.
#define CLAMPED(element, key, def, lo, hi, member)                                                                     \
    {                                                                                                                  \
        -1, element, key, Xml::Unsigned, When::ChangedOrAll, Bin::U8, def,                                             \
            [](const CDrawTrendObj& o) { return settings::Value::Of(o.member); },                                      \
            [](CDrawTrendObj& o, const settings::Value& v) {                                                           \
                o.member = static_cast<BYTE>(std::clamp<long long>(v.number, lo, hi));                                 \
            }                                                                                                          \
    }

// Built on the first call and shared by all trends, so the accessors get the object as an
// argument. A row gives the binary place, XML element, key, XML form, when to write, binary form,
// default and accessors. Places need not follow the order of the rows: "sci" has 108 between 35
// and 36. They are the only tie between a row and its position in the binary data, so giving an
// existing row another number makes data already stored load into the wrong members.
const TrendSettingsTable& TrendSettings() {
    using settings::Bin;
    using settings::When;
    using settings::Xml;
    constexpr When kAll = When::ChangedOrAll;
    constexpr When kChanged = When::Changed;
    constexpr When kAlways = When::Always;
    static const TrendSettingsTable table{
        BINARY(0, Bin::U8, borders),
        {1, u"borders", u"trendarea", Xml::Flag, kAll, Bin::U8, 1, FIELD(trendarea)},
        {2, u"borders", u"penarea", Xml::Flag, kAll, Bin::U8, 1, FIELD(penarea)},
        {3, u"borders", u"timearea", Xml::Flag, kAll, Bin::U8, 1, FIELD(timearea)},
        {4, u"borders", u"legendarea", Xml::Flag, kAll, Bin::U8, 1, FIELD(legendarea)},
        {5, u"borders", u"taraised", Xml::Flag, kAll, Bin::U8, 0, FIELD(taraised)},
        {6, u"borders", u"paraised", Xml::Flag, kAll, Bin::U8, 0, FIELD(paraised)},
        // The time-area flag shares the trend-area key and is written after it.
        {7, u"borders", u"taraised", Xml::Flag, kAll, Bin::U8, 0, FIELD(timeraised)},
        {8, u"borders", u"laraised", Xml::Flag, kAll, Bin::U8, 0, FIELD(laraised)},

        {9, u"grid", u"X", Xml::Flag, kAll, Bin::U8, 1, FIELD(X)},
        {10, u"grid", u"Y", Xml::Flag, kAll, Bin::U8, 1, FIELD(Y)},
        {11, u"grid", u"mX", Xml::Flag, kAll, Bin::U8, 1, FIELD(mX)},
        {12, u"grid", u"mY", Xml::Flag, kAll, Bin::U8, 1, FIELD(mY)},
        {13, u"grid", u"xnormal", Xml::Flag, kAll, Bin::U8, 0, FIELD(xnormal)},
        {14, u"grid", u"ynormal", Xml::Flag, kAll, Bin::U8, 0, FIELD(ynormal)},
        {15, u"grid", u"xLog", Xml::Flag, kAll, Bin::U8, 0, FIELD(xLog)},
        {16, u"grid", u"yLog", Xml::Flag, kAll, Bin::U8, 0, FIELD(yLog)},
        CLAMPED(u"grid", u"nxmainp", 5, 1, 100, nxmainp),
        BINARY(17, Bin::U8, nxmainp),
        CLAMPED(u"grid", u"nymainp", 5, 1, 100, nymainp),
        BINARY(18, Bin::U8, nymainp),
        CLAMPED(u"grid", u"nxminp", 3, 1, 10, nxminp),
        BINARY(19, Bin::U8, nxminp),
        CLAMPED(u"grid", u"nyminp", 3, 1, 10, nyminp),
        BINARY(20, Bin::U8, nyminp),
        REAL(21, u"xOff", 0.0, xOff),
        REAL(22, u"yOff", 0.0, yOff),
        {23, u"grid", u"sg", Xml::Flag, kAll, Bin::U8, 1, FIELD(sg)},
        {24, u"grid", u"xcol", Xml::Unsigned, kAll, Bin::U32, 0x808080, FIELD(xcol)},
        {25, u"grid", u"ycol", Xml::Unsigned, kAll, Bin::U32, 0x808080, FIELD(ycol)},

        BINARY(26, Bin::U8, TrendRunningType),
        {27, u"style", u"afm", Xml::Unsigned, kAll, Bin::U8, 0, FIELD(afm)},
        {28, u"style", u"sbl", Xml::Flag, kAll, Bin::U8, 1, FIELD(ShowBreakLines)},
        SHOWN(u"legend", 14, 1, kAll, ShowLegend),
        BINARY(29, Bin::U8, ShowLegend),
        SHOWN(u"pen", 15, 1, kAll, ShowPenArea),
        BINARY(30, Bin::U8, ShowPenArea),
        SHOWN(u"time", 16, 1, kAll, ShowTimeArea),
        BINARY(31, Bin::U8, ShowTimeArea),
        SHOWN(u"title", 17, 0, kAll, ShowTitle),
        BINARY(32, Bin::U8, ShowTitle),
        {33, u"style", u"AutoXScale", Xml::Flag, kAll, Bin::U8, 0, FIELD(AutoXScale)},
        {34, u"style", u"vertical", Xml::Flag, kAll, Bin::U8, 0, FIELD(vertical)},
        {35, u"style", u"xy", Xml::Flag, kAll, Bin::U8, 0, FIELD(XYMode)},
        // The analysis flag comes late in the binary form.
        {108, u"style", u"sci", Xml::Flag, kAll, Bin::U8, 0, FIELD(DataAnalysis)},
        {36, u"style", u"msec", Xml::Flag, kAll, Bin::U8, 0, FIELD(ShowMsec)},
        {37, u"style", u"date", Xml::Flag, kAll, Bin::U8, 1, FIELD(ShowDate)},
        {38, u"style", u"formatTime", Xml::Text, kChanged, Bin::Str, 0, FIELD(formatTime)},
        {39, u"style", u"gap", Xml::Unsigned, kAll, Bin::U8, 5, FIELD(GeneralGap)},
        CLAMPED(u"style", u"pensize", 10, 5, 25, PenAreaSize),
        BINARY(40, Bin::U8, PenAreaSize),
        {41, u"style", u"maxLegendPen", Xml::Unsigned, kAll, Bin::U16, 4, FIELD(maxLegendPen)},
        {42, u"style", u"ttcol", Xml::Unsigned, kAll, Bin::U32, 0x800000, FIELD(ttcol)},
        {43, u"style", u"rtc", Xml::Unsigned, kAll, Bin::U32, 0xFFFFFFFF, FIELD(rtc)},
        {44, u"style", u"rpc", Xml::Unsigned, kAll, Bin::U32, 0xFFFFFFFF, FIELD(rpc)},
        {45, u"style", u"rtimecol", Xml::Unsigned, kAll, Bin::U32, 0xFFFFFFFF, FIELD(rtimecol)},
        {46, u"style", u"rlc", Xml::Unsigned, kAll, Bin::U32, 0xFFFFFFFF, FIELD(rlc)},
        {47, u"style", u"rttc", Xml::Unsigned, kAll, Bin::U32, 0xFFFFFFFF, FIELD(rttc)},
        {48, u"style", u"rxc", Xml::Unsigned, kAll, Bin::U32, 0xFFFFFFFF, FIELD(rxc)},
        {49, u"style", u"ryc", Xml::Unsigned, kAll, Bin::U32, 0xFFFFFFFF, FIELD(ryc)},
        {50, u"style", u"page", Xml::Unsigned, kAll, Bin::U32, 0, FIELD(page)},
        {128, u"style", u"MeasureTextColor", Xml::Unsigned, kAll, Bin::U32, 0, FIELD(MeasureTextColor)},
        {51, u"style", u"TimeFrameBtnColor", Xml::Unsigned, kAll, Bin::U32, 0x00FF00, FIELD(TimeFrameBtnColor)},
        {52, u"style", u"CompareTimeFrameBtnColor", Xml::Unsigned, kAll, Bin::U32, 0xFF0000,
         FIELD(CompareTimeFrameBtnColor)},
        SHOWN(u"ShowTimeFrameBtn", 12, 1, kAll, ShowTimeFrameBtn),
        BINARY(53, Bin::U8, ShowTimeFrameBtn),
        SHOWN(u"ShowCompareTimeFrameBtn", 13, 1, kAll, ShowCompareTimeFrameBtn),
        BINARY(54, Bin::U8, ShowCompareTimeFrameBtn),
        SHOWN(u"ShowPagePrevBtn", 0, 0, kAll, ShowPagePrevBtn),
        BINARY(55, Bin::U8, ShowPagePrevBtn),
        SHOWN(u"ShowPrevBtn", 1, 0, kAll, ShowPrevBtn),
        BINARY(56, Bin::U8, ShowPrevBtn),
        SHOWN(u"ShowPauseRunBtn", 2, 0, kAll, ShowPauseRunBtn),
        BINARY(57, Bin::U8, ShowPauseRunBtn),
        SHOWN(u"ShowNextBtn", 3, 0, kAll, ShowNextBtn),
        BINARY(58, Bin::U8, ShowNextBtn),
        SHOWN(u"ShowPageNextBtn", 4, 0, kAll, ShowPageNextBtn),
        BINARY(59, Bin::U8, ShowPageNextBtn),
        SHOWN(u"ShowExpandBtn", 5, 0, kAll, ShowExpandBtn),
        BINARY(60, Bin::U8, ShowExpandBtn),
        SHOWN(u"ShowZoomBtn", 6, 0, kAlways, ShowZoomBtn),
        BINARY(61, Bin::U8, ShowZoomBtn),
        SHOWN(u"ShowMeasureBtn", 7, 1, kAll, ShowMeasureBtn),
        BINARY(62, Bin::U8, ShowMeasureBtn),
        // Read from XML for a data analysis only (its default there follows
        // AutoXScale); the binary form keeps it for every trend.
        {-1, u"style", u"TimeScale", Xml::Unsigned, kAll, Bin::U8, 1,
         [](const CDrawTrendObj& o) { return settings::Value::Of(o.TimeScale); },
         [](CDrawTrendObj& o, const settings::Value& v) {
             // This looks at DataAnalysis while the element is being read, so the "sci" row has to
             // stay ahead of this one.
             if (o.DataAnalysis) o.TimeScale = v.As<BYTE>();
         }},
        BINARY(127, Bin::U8, TimeScale),
        SHOWN(u"ShowFirstPointBtn", 8, 0, kAll, ShowFirstPointBtn),
        BINARY(110, Bin::U8, ShowFirstPointBtn),
        SHOWN(u"ShowLastPointBtn", 9, 0, kAll, ShowLastPointBtn),
        BINARY(111, Bin::U8, ShowLastPointBtn),
        SHOWN(u"ShowNextPointBtn", 10, 0, kAll, ShowNextPointBtn),
        BINARY(112, Bin::U8, ShowNextPointBtn),
        SHOWN(u"ShowPrevPointBtn", 11, 0, kAll, ShowPrevPointBtn),
        BINARY(113, Bin::U8, ShowPrevPointBtn),
        {63, u"style", u"ButtonSize", Xml::Unsigned, kAlways, Bin::U8, 0, FIELD(ButtonSize)},
        {64, u"style", u"ButtonPos", Xml::Unsigned, kAlways, Bin::U8, 0, FIELD(ButtonPos)},
        {65, u"style", u"PagePrevBtnText", Xml::Text, kAlways, Bin::Str, 0, FIELD(ButtonTexts[0])},
        {66, u"style", u"PrevBtnText", Xml::Text, kAlways, Bin::Str, 0, FIELD(ButtonTexts[1])},
        {67, u"style", u"PauseRunBtnText", Xml::Text, kAlways, Bin::Str, 0, FIELD(ButtonTexts[2])},
        {68, u"style", u"NextBtnText", Xml::Text, kAlways, Bin::Str, 0, FIELD(ButtonTexts[3])},
        {69, u"style", u"PageNextBtnText", Xml::Text, kAlways, Bin::Str, 0, FIELD(ButtonTexts[4])},
        {70, u"style", u"ExpandBtnText", Xml::Text, kAlways, Bin::Str, 0, FIELD(ButtonTexts[5])},
        {71, u"style", u"ZoomBtnText", Xml::Text, kAlways, Bin::Str, 0, FIELD(ButtonTexts[6])},
        {72, u"style", u"MeasureBtnText", Xml::Text, kAlways, Bin::Str, 0, FIELD(ButtonTexts[7])},
        {114, u"style", u"FirstPointBtnText", Xml::Text, kAlways, Bin::Str, 0, FIELD(ButtonTexts[8])},
        {115, u"style", u"LastPointBtnText", Xml::Text, kAlways, Bin::Str, 0, FIELD(ButtonTexts[9])},
        {116, u"style", u"NextPointBtnText", Xml::Text, kAlways, Bin::Str, 0, FIELD(ButtonTexts[10])},
        {117, u"style", u"PrevPointBtnText", Xml::Text, kAlways, Bin::Str, 0, FIELD(ButtonTexts[11])},
        {118, u"style", u"NoneBtnText", Xml::Text, kAlways, Bin::Str, 0, FIELD(ButtonTexts[12])},
        {119, u"style", u"AllBtnText", Xml::Text, kAlways, Bin::Str, 0, FIELD(ButtonTexts[13])},
        {120, u"style", u"SecBtnText", Xml::Text, kAlways, Bin::Str, 0, FIELD(ButtonTexts[14])},
        {121, u"style", u"MinBtnText", Xml::Text, kAlways, Bin::Str, 0, FIELD(ButtonTexts[15])},
        {122, u"style", u"HourBtnText", Xml::Text, kAlways, Bin::Str, 0, FIELD(ButtonTexts[16])},
        {123, u"style", u"DayBtnText", Xml::Text, kAlways, Bin::Str, 0, FIELD(ButtonTexts[17])},
        {124, u"style", u"WeekBtnText", Xml::Text, kAlways, Bin::Str, 0, FIELD(ButtonTexts[18])},
        {125, u"style", u"MonthBtnText", Xml::Text, kAlways, Bin::Str, 0, FIELD(ButtonTexts[19])},
        {126, u"style", u"YearBtnText", Xml::Text, kAlways, Bin::Str, 0, FIELD(ButtonTexts[20])},

        {73, u"execution", u"samples", Xml::Unsigned, kAlways, Bin::U32, 0, FIELD(samples)},
        {74, u"execution", u"rechour", Xml::Unsigned, kAll, Bin::U8, 0, FIELD(rechour)},
        {75, u"execution", u"recmin", Xml::Unsigned, kAll, Bin::U8, 0, FIELD(recmin)},
        {76, u"execution", u"recsec", Xml::Unsigned, kAll, Bin::U8, 0, FIELD(recsec)},
        {77, u"execution", u"recmsec", Xml::Unsigned, kAll, Bin::U16, 250, FIELD(recmsec)},
        {78, u"execution", u"spu", Xml::Unsigned, kAll, Bin::U16, 4, FIELD(spu)},
        {79, u"execution", u"vhour", Xml::Unsigned, kAll, Bin::U16, 0, FIELD(vhour)},
        {80, u"execution", u"vmin", Xml::Unsigned, kAll, Bin::U8, 10, FIELD(vmin)},
        {81, u"execution", u"vsec", Xml::Unsigned, kAll, Bin::U8, 0, FIELD(vsec)},
        {82, u"execution", u"NetworkServer", Xml::Text, kChanged, Bin::Str, 0, FIELD(NetworkServer)},
        {83, u"execution", u"BackupServer", Xml::Text, kChanged, Bin::Str, 0, FIELD(BackupServer)},
        {84, u"execution", u"MaxCount", Xml::Unsigned, kAll, Bin::U32, 1000, FIELD(MaxCount)},
        // Written for a data analysis only.
        {-1, u"execution", u"DateFrameQueryType", Xml::TextKept, kChanged, Bin::I32, 0,
         [](const CDrawTrendObj& o) {
             // The text stays empty for an ordinary trend, and an empty text counts as nothing to
             // write. For an analysis a value of 4 becomes "4".
             settings::Value v;
             if (o.DataAnalysis) v.text = D(o.DateFrameQueryType);
             return v;
         },
         [](CDrawTrendObj& o, const settings::Value& v) {
             // The member is signed, so the text is parsed with its sign; text without digits
             // gives 0.
             o.DateFrameQueryType = static_cast<LONG>(std::strtoll(v.text.ToUtf8().c_str(), nullptr, 10));
         }},
        BINARY(109, Bin::I32, DateFrameQueryType),
        {129, u"execution", u"LoadOnSeparateThread", Xml::Flag, kAll, Bin::U8, 0, FIELD(LoadOnSeparateThread)},

        {85, u"variables", u"enable", Xml::Text, kChanged, Bin::Str, 0, FIELD(CommandVariables[0])},
        {86, u"variables", u"startstop", Xml::Text, kChanged, Bin::Str, 0, FIELD(CommandVariables[1])},
        {87, u"variables", u"cursorin", Xml::Text, kChanged, Bin::Str, 0, FIELD(CommandVariables[2])},
        {88, u"variables", u"cursorout", Xml::Text, kChanged, Bin::Str, 0, FIELD(CommandVariables[3])},
        {89, u"variables", u"snext", Xml::Text, kChanged, Bin::Str, 0, FIELD(CommandVariables[4])},
        {90, u"variables", u"sprev", Xml::Text, kChanged, Bin::Str, 0, FIELD(CommandVariables[5])},
        {91, u"variables", u"sstart", Xml::Text, kChanged, Bin::Str, 0, FIELD(CommandVariables[6])},
        {92, u"variables", u"send", Xml::Text, kChanged, Bin::Str, 0, FIELD(CommandVariables[7])},
        {93, u"variables", u"snextp", Xml::Text, kChanged, Bin::Str, 0, FIELD(CommandVariables[8])},
        {94, u"variables", u"sprevp", Xml::Text, kChanged, Bin::Str, 0, FIELD(CommandVariables[9])},
        {95, u"variables", u"addvalue", Xml::Text, kChanged, Bin::Str, 0, FIELD(CommandVariables[10])},
        {96, u"variables", u"reset", Xml::Text, kChanged, Bin::Str, 0, FIELD(CommandVariables[11])},

        BINARY(97, Bin::U8, RecordOnFile),
        {98, u"persistance", u"file", Xml::Text, kChanged, Bin::Str, 0, FIELD(file)},
        {99, u"persistance", u"cache", Xml::Unsigned, kAll, Bin::U32, 100, FIELD(cache)},
        {100, u"persistance", u"filelength", Xml::Unsigned, kAll, Bin::U32, 10, FIELD(filelength)},
        {101, u"persistance", u"numfiles", Xml::Unsigned, kAll, Bin::U32, 10, FIELD(numfiles)},
        {102, u"persistance", u"startnew", Xml::Flag, kAll, Bin::U8, 1, FIELD(startnew)},
        {103, u"persistance", u"sep", Xml::Unsigned, kAll, Bin::U16, 9, FIELD(sep)},
        {104, u"persistance", u"logger", Xml::Text, kChanged, Bin::Str, 0, FIELD(logger)},
        {105, u"persistance", u"query", Xml::Text, kChanged, Bin::Str, 0, FIELD(query)},
        {106, u"persistance", u"filter", Xml::Text, kChanged, Bin::Str, 0, FIELD(filter)},
        {107, u"persistance", u"sort", Xml::Text, kChanged, Bin::Str, 0, FIELD(sort)},
    };
    return table;
}
#undef CLAMPED
#undef REAL
#undef SHOWN
#undef BINARY
#undef FIELD

// The areas' fills, each an element of its own.
struct AreaFill {
    const char16_t* element;
    // A pointer to member lets one loop serve the four brushes when storing and loading in both
    // forms.
    LOGBRUSH CDrawTrendObj::*brush;
};
// The binary form stores the brushes in this order without names, so the order is part of the
// format.
constexpr AreaFill kAreaFills[] = {{u"trendarea", &CDrawTrendObj::TrendBrush},
                                   {u"penarea", &CDrawTrendObj::PenBrush},
                                   {u"timearea", &CDrawTrendObj::TimeBrush},
                                   {u"legendarea", &CDrawTrendObj::LegendBrush}};

}  // namespace

void CDrawTrendObj::ClearPens() {
    {
        std::lock_guard guard(PensLock);
        // Links are released before the clear, which destroys the pens that hold them.
        for (CTrendObj& p : Pens) p.VariableLink.ReleaseInUse();
        Pens.clear();
    }
    // Time stamps and break flags describe the samples of the pens just removed, so they go with
    // them.
    TimeStamps.clear();
    PausedTimeStamps.clear();
    BreakFlags.clear();
}

void CDrawTrendObj::FinishSettingsLoad() {
    // An ordinary trend holds at most 10000 samples, so a stored 50000 becomes 10000, while a data
    // analysis keeps its number. DataAnalysis must have been loaded by now.
    if (!DataAnalysis && samples > 10000) samples = 10000;
    // GDI counts this angle in tenths of a degree, so the time labels turn by 0 to 45 degrees; a
    // stored 900 becomes 450. The orientation is given the same angle, so the characters turn with
    // their line.
    TimeFont.lfEscapement = std::clamp<LONG>(TimeFont.lfEscapement, 0, 450);
    TimeFont.lfOrientation = TimeFont.lfEscapement;
    // Taken again because the defaults copied in InitDefaults have been replaced by the loaded
    // values.
    RequestedPeriod = Period{rechour, recmin, recsec, recmsec, spu, vhour, vmin, vsec};
    StartedPeriod = Started{rechour, recmin, recsec, recmsec};
}

// ---- XML ---------------------------------------------------------------

void CDrawTrendObj::SerializeXML(markup::CMarkupArchive& ar) {
    const BOOL all = SaveAll;
    const TrendSettingsTable& table = TrendSettings();
    if (ar.IsStoring()) {
        ar.AddElem(u"trend");
        WriteRect(ar, LogicalRect);
        ::SerializeXMLStroke(ar, Pen, false);
        ::SerializeXMLFill(ar, Brush, false);

        ar.AddElem(u"pens");
        // Elements added from here on are children of "pens". Each step in needs its step out,
        // otherwise the elements that follow would end up inside a pen.
        ar.IntoElem();
        for (CTrendObj& p : Pens) {
            ar.AddElem(u"pen");
            ar.IntoElem();
            p.SerializeXML(ar, all, Expanded);
            ar.OutOfElem();
        }
        ar.OutOfElem();

        // The value of borders is the element's own text, so it has no XML row in the table, only
        // a binary one. The same goes for TrendRunningType in "style" and RecordOnFile in
        // "persistance".
        ar.AddElem(u"borders", U(borders));
        table.Write(ar, *this, u"borders", all);
        ar.AddElem(u"grid");
        table.Write(ar, *this, u"grid", all);
        ar.AddElem(u"style", U(TrendRunningType));
        table.Write(ar, *this, u"style", all);
        for (const char16_t* element : {u"execution", u"variables"}) {
            ar.AddElem(element);
            table.Write(ar, *this, element, all);
        }
        for (const AreaFill& area : kAreaFills) {
            ar.AddElem(area.element);
            ::SerializeXMLFill(ar, this->*area.brush, false);
        }
        ar.AddElem(u"persistance", RecordOnFile ? u"1" : u"0");
        table.Write(ar, *this, u"persistance", all);
    } else {
        // The elements are looked for in the order in which the storing branch writes them, so a
        // new element should take the same position in both branches.
        if (ar.FindElem(u"trend")) {
            ReadRect(ar, LogicalRect);
            ::SerializeXMLStroke(ar, Pen, false);
            ::SerializeXMLFill(ar, Brush, false);
        }
        // Done even when "pens" is missing, so a load never adds to the pens the object had
        // before.
        ClearPens();
        AllocatedSamples = 0;
        if (ar.FindElem(u"pens")) {
            ar.IntoElem();
            while (ar.FindElem(u"pen")) {
                ar.IntoElem();
                // A new pen for each element, so an attribute missing from one pen cannot be
                // filled with the value of the one before it.
                CTrendObj fresh;
                fresh.SerializeXML(ar, SaveAll, FALSE);
                ar.OutOfElem();
                // The lock is held only while the pen joins the list, not while it is being read,
                // and ends with each pass of the loop.
                std::lock_guard guard(PensLock);
                Pens.push_back(fresh);
            }
            ar.OutOfElem();
        }
        if (ar.FindElem(u"borders")) {
            const CString text = ar.GetData();
            // An element without text leaves the current value alone.
            if (!text.IsEmpty()) borders = static_cast<BYTE>(std::strtoul(text.ToUtf8().c_str(), nullptr, 10));
            table.Read(ar, *this, u"borders");
        }
        if (ar.FindElem(u"grid")) table.Read(ar, *this, u"grid");
        if (ar.FindElem(u"style")) {
            const CString text = ar.GetData();
            if (!text.IsEmpty()) TrendRunningType = static_cast<BYTE>(std::strtoul(text.ToUtf8().c_str(), nullptr, 10));
            table.Read(ar, *this, u"style");
            // An analysis stored without the attribute takes its time scale from AutoXScale,
            // giving 0 when that is set and 1 otherwise. This has to follow the table's read,
            // which supplies both flags.
            if (DataAnalysis && ar.GetAttrib(u"TimeScale").IsEmpty()) TimeScale = AutoXScale ? 0 : 1;
        }
        for (const char16_t* element : {u"execution", u"variables"})
            if (ar.FindElem(element)) table.Read(ar, *this, element);
        for (const AreaFill& area : kAreaFills)
            if (ar.FindElem(area.element)) ::SerializeXMLFill(ar, this->*area.brush, false);
        if (ar.FindElem(u"persistance")) {
            const CString text = ar.GetData();
            if (!text.IsEmpty()) RecordOnFile = ParseBool(text, false) ? 1 : 0;
            table.Read(ar, *this, u"persistance");
            // Read here and not through the table; an absent or empty attribute keeps the present
            // ExtFile.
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
    // The base class also loads its part and may leave ExtFile empty, so the name found above is
    // kept and put back in that case.
    const CString keptExt = ExtFile;
    CDrawObj::SerializeXML(ar);
    if (!ar.IsStoring()) {
        if (ExtFile.IsEmpty()) ExtFile = keptExt;
        // Has to come after the fonts and settings are in, because it limits the angle of TimeFont
        // and the number of samples.
        FinishSettingsLoad();
        AdaptFont = 0;
    }
}

// ---- binary --------------------------------------------------------------

void CDrawTrendObj::Serialize(CArchive& ar) {
    // The base class comes first here, while the XML form leaves it to the end; the order is part
    // of the binary format.
    CDrawObj::Serialize(ar);
    const TrendSettingsTable& table = TrendSettings();
    if (ar.IsStoring()) {
        StoreRect(ar, LogicalRect);
        StoreBrush(ar, Brush);
        StorePen(ar, Pen);
        // The number of pens is written with a fixed 32 bits, since the size type differs between
        // platforms.
        ar << static_cast<uint32_t>(Pens.size());
        for (CTrendObj& p : Pens) p.Serialize(ar);
        // The table is written in three runs with the four brushes and the three fonts between
        // them. The loading half repeats exactly this order, because nothing in the data marks
        // where a run ends.
        table.Store(ar, *this, 0, kLastBeforeBrushes);
        for (const AreaFill& area : kAreaFills) StoreBrush(ar, this->*area.brush);
        table.Store(ar, *this, kLastBeforeBrushes + 1, kLastBeforeFonts);
        for (const LOGFONTW* font : {&ScaleFont, &LegendFont, &TimeFont}) WriteFont(ar, *font);
        table.Store(ar, *this, kLastBeforeFonts + 1, kLastPlace);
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
    ClearPens();
    AllocatedSamples = 0;
    {
        // One pen object serves the whole loop and is copied into the list each time. InitDefaults
        // clears it before every read, so nothing is carried over from the previous pen.
        CTrendObj temporary;
        for (uint32_t i = 0; i < count; ++i) {
            temporary.InitDefaults();
            temporary.Serialize(ar);
            std::lock_guard guard(PensLock);
            Pens.push_back(temporary);
        }
    }
    // The settings follow the pens in the data, so a pen cannot depend on them while it is
    // loading; samples, for example, still has its earlier value then.
    table.Load(ar, *this, 0, kLastBeforeBrushes);
    for (const AreaFill& area : kAreaFills) LoadBrush(ar, this->*area.brush);
    table.Load(ar, *this, kLastBeforeBrushes + 1, kLastBeforeFonts);
    for (LOGFONTW* font : {&ScaleFont, &LegendFont, &TimeFont}) ReadFont(ar, *font);
    table.Load(ar, *this, kLastBeforeFonts + 1, kLastPlace);
    SerializeArrow(ar);
    SerializeExtFill(ar);
    // Runs once all three runs and the fonts are in, so both stored forms end with the same limits
    // and the same copies of the recording period.
    FinishSettingsLoad();
    AdaptFont = 0;
}
