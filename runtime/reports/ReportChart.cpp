// CDrawERTrendObj: the report chart. Its pens come from the rows of a
// statement: one sample per row on the trend's time axis, or one bar per
// pen and row with the row's label under it. Plot lines and bars are
// offered to the page as vector shapes.
#include "platform/platform.h"

#include "runtime/reports/ReportObjects.h"

#include "platform/mfc/Archive.h"
#include "runtime/drawing/trend/TrendHistory.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/logging/Report.h"
#include "runtime/reports/ResourceEmbReport.h"
#include "runtime/rtdb/DBVarObj.h"

#include <algorithm>
#include <cmath>

IMPLEMENT_SERIAL(CDrawERTrendObj, CDrawTrendObj, 0)

namespace {

LONG RoundHalfAway(double v) { return static_cast<LONG>(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5)); }

// The trend's fonts scaled with the object while it lays out or draws: a
// page printed at the printer's resolution gets text of the same size as
// the report's design.
class FontZoom {
public:
    explicit FontZoom(CDrawERTrendObj& chart) : m_chart(chart) {
        m_saved[0] = chart.ScaleFont.lfHeight;
        m_saved[1] = chart.LegendFont.lfHeight;
        m_saved[2] = chart.TimeFont.lfHeight;
        const double zoom = chart.ZoomY > 0 ? chart.ZoomY : 1.0;
        if (zoom == 1.0) return;
        for (LOGFONTW* font : {&chart.ScaleFont, &chart.LegendFont, &chart.TimeFont})
            font->lfHeight = RoundHalfAway(font->lfHeight * zoom);
    }
    ~FontZoom() {
        m_chart.ScaleFont.lfHeight = m_saved[0];
        m_chart.LegendFont.lfHeight = m_saved[1];
        m_chart.TimeFont.lfHeight = m_saved[2];
    }
    FontZoom(const FontZoom&) = delete;
    FontZoom& operator=(const FontZoom&) = delete;

private:
    CDrawERTrendObj& m_chart;
    LONG m_saved[3];
};

// The column a label source or a field reference names: without "[", "]"
// and the "DF:" prefix.
CString ColumnOf(CString reference) {
    reference.Remove(u'[');
    reference.Remove(u']');
    if (reference.Left(3).CompareNoCase(u"DF:") == 0) reference = reference.Mid(3);
    return reference;
}

void LogChart(const CString& text) { GetGlobalData().LogSystemText(text, LOG_COLOUR_ALARM); }

}  // namespace

CDrawERTrendObj::CDrawERTrendObj() { ReportDefaults(); }

CDrawERTrendObj::CDrawERTrendObj(const RECT& rect) : CDrawTrendObj(rect) { ReportDefaults(); }

void CDrawERTrendObj::ReportDefaults() {
    samples = 1000;
    TimeScale = 0;
    DateFrameQueryType = 0;
    BarGraph = 0;
    ShowLabel = 1;
    SideBySide = 1;
    ShowLabelEvery = 0;
    BarWidth = 0;
    PrepareForPrinting();
}

void CDrawERTrendObj::ClearButtonFlags() {
    ShowPagePrevBtn = ShowPrevBtn = ShowPauseRunBtn = ShowNextBtn = ShowPageNextBtn = 0;
    ShowExpandBtn = ShowZoomBtn = ShowMeasureBtn = 0;
    ShowFirstPointBtn = ShowLastPointBtn = ShowNextPointBtn = ShowPrevPointBtn = 0;
    ShowTimeFrameBtn = ShowCompareTimeFrameBtn = 0;
}

void CDrawERTrendObj::PrepareForPrinting() {
    PrepareForReport(*this);
    LoadOnSeparateThread = 0;
    ClearButtonFlags();
    RecordOnFile = 0;
    NetworkServer.Empty();
    BackupServer.Empty();
    // The primary sample set only: no compare period, no pause.
    CompareFrameKind = 0;
    Freezed = 0;
    Expanded = 0;
}

CResourceEmbReport* CDrawERTrendObj::GetReport() const {
    return dynamic_cast<CResourceEmbReport*>(const_cast<CDrawERTrendObj*>(this)->GetScreen());
}

void CDrawERTrendObj::GetName(CString& name) {
    name = Name;
    if (name.IsEmpty()) name.Format(u"Report Trend%ld", static_cast<long>(ObjectNumber));
}

int CDrawERTrendObj::GetObjectInfo(CString& name, CString& typeText, BOOL) {
    GetName(name);
    typeText = u"Report Trend";
    return GetStateImage();
}

// ---- Settings

void CDrawERTrendObj::SerializeXML(markup::CMarkupArchive& ar) {
    if (ar.IsStoring()) {
        PrepareForPrinting();
        CDrawTrendObj::SerializeXML(ar);
        const BOOL all = SaveAll;
        ar.AddElem(u"ERPropGroup");
        if (BarGraph || all) ar.SetAttrib(u"BarGraph", BarGraph ? u"1" : u"0");
        if (!SideBySide || all) ar.SetAttrib(u"SideBySide", SideBySide ? u"1" : u"0");
        if (!ShowLabel || all) ar.SetAttrib(u"ShowLabel", ShowLabel ? u"1" : u"0");
        CString every;
        every.Format(u"%u", unsigned(ShowLabelEvery));
        ar.SetAttrib(u"ShowLabelEvery", every);
        if (!XDataSource.IsEmpty() || all) ar.SetAttrib(u"XDataSource", XDataSource);
        return;
    }
    CDrawTrendObj::SerializeXML(ar);
    PrepareForPrinting();
    ar.ResetMainPos();
    if (!ar.FindElem(u"ERPropGroup")) return;
    auto flag = [&](const char16_t* key, BYTE& value) {
        bool on = value != 0;
        ar.ReadBoolAttrib(key, on);
        value = on ? 1 : 0;
    };
    flag(u"BarGraph", BarGraph);
    flag(u"SideBySide", SideBySide);
    flag(u"ShowLabel", ShowLabel);
    ar.ReadDWordAttrib(u"ShowLabelEvery", ShowLabelEvery);
    const CString source = ar.GetAttrib(u"XDataSource");
    if (!source.IsEmpty()) XDataSource = source;
}

void CDrawERTrendObj::Serialize(CArchive& ar) {
    CDrawTrendObj::Serialize(ar);
    if (ar.IsStoring()) {
        ar << BarGraph << SideBySide << ShowLabel << static_cast<uint32_t>(ShowLabelEvery) << XDataSource;
        return;
    }
    uint32_t every = 0;
    ar >> BarGraph >> SideBySide >> ShowLabel >> every >> XDataSource;
    ShowLabelEvery = every;
    PrepareForPrinting();
}

// ---- Copies

void CDrawERTrendObj::CopyFrom(const CDrawObj& source, IDrawScreen* screen) {
    CDrawTrendObj::CopyFrom(source, screen);
    if (const auto* chart = dynamic_cast<const CDrawERTrendObj*>(&source)) {
        if (chart != this) {
            BarGraph = chart->BarGraph;
            SideBySide = chart->SideBySide;
            ShowLabel = chart->ShowLabel;
            ShowLabelEvery = chart->ShowLabelEvery;
            XDataSource = chart->XDataSource;
        }
    } else {
        samples = 1000;
        TimeScale = 0;
        DateFrameQueryType = 0;
        BarGraph = 0;
        ShowLabel = SideBySide = 1;
        ShowLabelEvery = 0;
        BarWidth = 0;
    }
    PrepareForPrinting();
}

CDrawObj* CDrawERTrendObj::Clone(IDrawScreen* screen) {
    CDrawObj* copy = CloneAs<CDrawERTrendObj>(screen);
    if (auto* chart = dynamic_cast<CDrawERTrendObj*>(copy)) chart->CalcLayout(TRUE);
    return copy;
}

// ---- Run time: the report's rows, read once per start

BOOL CDrawERTrendObj::StartRuntime(BOOL firstStart) {
    HistoryLoaded = false;
    // The drawing object's own start only: the trend's sampling, recording,
    // worker and timer are not for a printed page.
    CDrawObj::StartRuntime(firstStart);
    LinkToReportLogger();
    LoadReportData();
    return TRUE;
}

void CDrawERTrendObj::StopRuntime() {
    CDrawObj::StopRuntime();
    CloseHistoryDatabase();
}

void CDrawERTrendObj::LinkToReportLogger() {
    if (CResourceEmbReport* report = GetReport()) logger = report->DataSource == 0 ? report->DLR : CString();
    if (logger.IsEmpty()) {
        LinkedLogger = nullptr;
        return;
    }
    LinkToDataLogger(Pens.empty());
}

BOOL CDrawERTrendObj::LoadReportData() {
    if (!GetGlobalData().m_bRunning || !Running) return FALSE;
    CString name, type;
    GetObjectInfo(name, type, TRUE);
    const CString labelColumn = ColumnOf(XDataSource);
    if (BarGraph && !labelColumn.IsEmpty() && FindPen(labelColumn, FALSE)) {
        CString text;
        text.Format(u"Not found a valid Labels Data Source for Chart '%s' !", name.GetString());
        LogChart(text);
        return FALSE;
    }
    CResourceEmbReport* report = GetReport();
    CString statement = query;
    std::map<CString, CString> aliases;
    if (report) {
        if (statement.IsEmpty()) statement = report->GetLastStatement();
        if (statement.IsEmpty()) return FALSE;
        if (DataAnalysis) samples *= 10;
        if (report->szMaxRec != 0 && report->szMaxRec < samples) samples = report->szMaxRec;
        aliases = report->GetColumnAliases();
    }
    if (statement.IsEmpty() || samples == 0) return FALSE;
    const DWORD wanted = samples;
    // The arrays for the sample count, before any row is read.
    CalcLayout(TRUE);
    samples = std::max(samples, wanted);
    // A time chart keeps one slot past its rows, which the end of the load
    // clears: a full load keeps its last row.
    const DWORD slots = BarGraph ? samples : samples + 1;
    TimeStamps.assign(slots, SYSTEMTIME{});
    for (CTrendObj& p : Pens) {
        p.ResizeValues(slots);
        std::fill(p.Values.begin(), p.Values.end(), 0.0);
        p.LoadCount = 0;
        p.StatStarted = 0;
        p.LiveStatistics.Reset();
        if (BarGraph) p.ValueCount = 0;
    }
    Labels.clear();
    RowsRead = 0;

    // A connection of the chart's own, opened anew for each load.
    CloseHistoryDatabase();
    CDrawTrendObj::HistoryState& state = trendhistory::State(*this);
    state.ZonesTaken = false;
    if (report) {
        if (!report->OpenSourceConnection(state.Database, state.Imdb)) return FALSE;
    } else {
        OpenHistoryDatabase();
        if (!IsHistoryDatabaseOpen()) return FALSE;
    }

    CString timeColumn = u"LocalCol", msecColumn = u"MSecCol";
    if (LinkedLogger) {
        timeColumn = LinkedLogger->TimeCol.IsEmpty() ? CString(u"TimeCol") : LinkedLogger->TimeCol;
        msecColumn = LinkedLogger->MSecCol.IsEmpty() ? CString(u"MSecCol") : LinkedLogger->MSecCol;
    } else if (report) {
        const CString local = report->GetLocalTimeColumnName();
        if (!local.IsEmpty()) timeColumn = local;
    }
    const char16_t sep = GetGlobalData().m_chDecimalSep.load();
    auto number = [&](CString text) {
        if (sep != u'.') text.Replace(sep, u'.');
        return text;
    };

    UINT read = 0;
    EarliestRecord.m_dt = LatestRecord.m_dt = 0.0;
    CSQLRecordset rs(&state.Database);
    try {
        if (rs.Open(statement)) {
            while (read < samples && rs.MoveNext()) {
                const int columns = rs.GetFieldCount();
                CString label, msText, timeText;
                int timeField = 0;
                std::vector<std::pair<CTrendObj*, int>> values;
                for (int column = 1; column <= columns; ++column) {
                    CString field = rs.GetFieldName(column);
                    if (auto alias = aliases.find(field); alias != aliases.end()) field = alias->second;
                    if (field.CompareNoCase(timeColumn) == 0) {
                        timeField = column;
                        timeText = rs.GetFieldValue(column);
                    } else if (ShowMsec && field.CompareNoCase(msecColumn) == 0) {
                        msText = rs.GetFieldValue(column);
                    }
                    if (BarGraph && !labelColumn.IsEmpty() && field == labelColumn) label = rs.GetFieldValue(column);
                    CTrendObj* p = FindPen(field, FALSE);
                    if (p && p->visible) values.emplace_back(p, column);
                }
                auto store = [&](UINT at) {
                    for (const auto& [p, column] : values) {
                        double value = 0.0;
                        if (trendhistory::FieldNumber(rs, column, value))
                            SetSampleNumber(value, *p, at, FALSE);
                        else
                            SetSampleValue(number(rs.GetFieldValue(column)), *p, at, FALSE);
                        if (BarGraph) p->ValueCount = at + 1;
                    }
                };
                if (!BarGraph) {
                    // A row without a time has no place on the time axis.
                    if (timeText.IsEmpty()) continue;
                    const DATE date = trendhistory::FieldDate(rs, timeField);
                    COleDateTime when;
                    if (date > 0.0)
                        when.m_dt = date;
                    else if (!when.ParseDateTime(timeText.GetString()))
                        when.m_dt = 0.0;
                    if (when.m_dt != 0.0) {
                        if (EarliestRecord.m_dt == 0.0 || when.m_dt < EarliestRecord.m_dt) EarliestRecord = when;
                        if (LatestRecord.m_dt == 0.0 || when.m_dt > LatestRecord.m_dt) LatestRecord = when;
                    }
                    SetSampleDate(when.m_dt, msText, 0.0, 0.0, read, FALSE, FALSE);
                    store(read);
                    ++read;
                    continue;
                }
                if (labelColumn.IsEmpty()) label = timeText;
                if (ShowMsec && !label.IsEmpty() && !msText.IsEmpty()) label += u"." + msText;
                if (label.IsEmpty() && report && !labelColumn.IsEmpty()) {
                    CString variableName;
                    variableName.Format(u"%s%u", labelColumn.GetString(), read);
                    if (CDBVariableObj* variable = report->FindLocalVariable(variableName))
                        label = variable->GetValueText();
                }
                store(read);
                // An empty label adds none: the later ones move one category on.
                if (!label.IsEmpty()) Labels.push_back(label);
                ++read;
            }
        }
    } catch (CSQLException* e) {
        CString text;
        text.Format(u"The query  '%s' execution failed with error '%s'.", statement.GetString(),
                    (e->Message + u"\n\n" + e->Statement).GetString());
        GetGlobalData().LogDBMSText(text, LOG_COLOUR_ALARM);
        CSQLException::Delete(e);
    }

    if (read == 0 && LinkedLogger)
        for (CReportColumn* c : LinkedLogger->Columns)
            if (CTrendObj* p = FindPen(c->Name, FALSE)) p->StatStarted = 1;
    if (BarGraph) {
        samples = std::max<DWORD>(read, 1);
        for (CTrendObj& p : Pens) AutoScalePen(p);
        ValidSamples = read;
        CalcPoints();
    } else {
        FinishHistoryLoad(FALSE, read);
        // Only the rows read are samples, and they span the whole axis
        // however far below the row limit they stay.
        RowsRead = read;
        if (read > 0 && read < samples) CalcLayout(FALSE);
        for (CTrendObj& p : Pens) p.ValueCount = read;
        CalcPoints();
    }
    HistoryLoaded = true;
    if (LinkedLogger && LinkedLogger->InMemory()) CloseHistoryDatabase();
    return TRUE;
}

// ---- Layout

void CDrawERTrendObj::CalcLayout(BOOL now) {
    // No room is ever kept for buttons.
    ClearButtonFlags();
    // The newest time label, centred on the plot's edge, stays off the time
    // area's frame: the line's width and a unit of the label's measure, in
    // the page's scale. Bars' labels are centred on their categories.
    TimeLabelMargin = BarGraph ? 0 : int(std::ceil(2 * std::max(ZoomX, 1.0)));
    {
        FontZoom zoom(*this);
        CDrawTrendObj::CalcLayout(now);
    }
    for (RECT& r : ButtonRects) r = RECT{};
}

void CDrawERTrendObj::CalcTimeScale() {
    // The samples are the rows read, spread over the plot: no time window.
    // The axis has a point at each end, so n samples are n - 1 steps. Before
    // the rows are known the report's row limit stands for them.
    const DWORD rows = RowsRead > 0 && RowsRead < samples ? RowsRead : samples;
    ViewSamples = std::min<DWORD>(rows, 10001);
    ViewSamples = ViewSamples > 2 ? ViewSamples - 1 : 1;
}

void CDrawERTrendObj::CalcPoints() {
    if (!BarGraph) {
        CDrawTrendObj::CalcPoints();
        return;
    }
    ReleasePlotBitmap();
    const RECT& plot = TrendAreaRect;
    const DWORD count = std::max<DWORD>(samples, 1);
    const double step = double(plot.right - plot.left) / count;
    ViewSamples = count;
    const double pens = double(Pens.size());
    BarWidth = std::max(2, static_cast<int>(SideBySide ? step / (pens + 1) : step * 0.5));
    const int height = plot.bottom - plot.top;
    int number = 0;
    for (CTrendObj& pn : Pens) {
        if (pn.log && pn.ScaleMin <= 0) pn.min = pn.ScaleMin = 0.1;
        if (pn.ScaleMax == pn.ScaleMin) continue;
        ++number;
        std::lock_guard guard(pn.Lock);
        if (pn.Points.size() != count) pn.ResizePoints(count);
        const double lo = pn.ScaleMin, hi = pn.ScaleMax;
        LONG y = 0;
        for (DWORD j = 0; j < count; ++j) {
            const DWORD index = j + ScrollPosition;
            if (index < pn.ValueCount && index < pn.Values.size()) {
                const double value = pn.Values[index];
                double f = 0.0;
                if (pn.log) {
                    const double d = std::log10(hi) - std::log10(lo);
                    f = d != 0.0 && value > 0 ? (std::log10(value) - std::log10(lo)) / d : 0.0;
                } else {
                    f = (value - lo) / (hi - lo);
                }
                y = RoundHalfAway(f * height);
            }
            LONG x = static_cast<LONG>(j * step + plot.left);
            x += SideBySide ? BarWidth * number : static_cast<LONG>(step * 0.5);
            pn.Points[j] = POINT{x, plot.bottom - y};
        }
    }
}

// ---- Drawing

void CDrawERTrendObj::Draw(HDC dc) {
    FontZoom zoom(*this);
    CDrawTrendObj::Draw(dc);
}

void CDrawERTrendObj::DrawPen(HDC dc, CTrendObj& pen, BOOL selected, CTrendObj* partner) {
    const bool bars =
        pen.type == CTrendObj::polyrectangle || pen.type == CTrendObj::polyarea || pen.type == CTrendObj::polyareaStep;
    if (!BarGraph || !bars) {
        CDrawTrendObj::DrawPen(dc, pen, selected, partner);
        return;
    }
    // Bars of the chart's own width, from the value 0 (the bottom of a
    // logarithmic scale) up or down to the value.
    std::lock_guard guard(pen.Lock);
    const DWORD count = std::min<DWORD>({pen.PointCount, DWORD(pen.Points.size()), ViewSamples});
    if (count == 0 || pen.ScaleMax == pen.ScaleMin) return;
    const RECT& plot = TrendAreaRect;
    LONG base = plot.bottom;
    if (!pen.log)
        base =
            plot.bottom - RoundHalfAway((0 - pen.ScaleMin) / (pen.ScaleMax - pen.ScaleMin) * (plot.bottom - plot.top));
    base = std::clamp<LONG>(base, plot.top, plot.bottom);
    HPEN line =
        CreatePen(int(pen.stroke.lopnStyle), pen.stroke.lopnWidth.x, ResolveColor(pen.stroke.lopnColor) & 0xFFFFFF);
    HBRUSH fill = CreateSolidBrush(ResolveColor(pen.fill.lbColor) & 0xFFFFFF);
    HGDIOBJ oldPen = SelectObject(dc, line), oldBrush = SelectObject(dc, fill);
    const int half = BarWidth / 2;
    for (DWORD i = 0; i < count; ++i) {
        if (i + ScrollPosition >= pen.ValueCount) break;
        const POINT& p = pen.Points[i];
        RECT bar{p.x - half, std::min<LONG>(base, p.y), p.x - half + BarWidth, std::max<LONG>(base, p.y)};
        RECT part{};
        if (IntersectRect(&part, &bar, &plot)) Rectangle(dc, part.left, part.top, part.right, part.bottom);
    }
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(line);
    DeleteObject(fill);
}

void CDrawERTrendObj::DrawTrendArea(HDC dc) {
    // Straight onto the page (no cached plot), so that a page that keeps
    // lines and bars as shapes gets them; no cursor, marker or measuring line.
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, PaintAreaRect.left, PaintAreaRect.top, PaintAreaRect.right, PaintAreaRect.bottom);
    if (TrendBrush.lbStyle != BS_HOLLOW) {
        LOGBRUSH lb{TrendBrush.lbStyle, ResolveColor(TrendBrush.lbColor) & 0xFFFFFF, TrendBrush.lbHatch};
        HBRUSH brush = CreateBrushIndirect(&lb);
        FillRect(dc, &PaintAreaRect, brush);
        DeleteObject(brush);
    }
    if (!DrawGridAfter) {
        if (X) DrawXGrid(dc);
        if (Y) DrawYGrid(dc);
    }
    DrawPens(dc);
    if (DrawGridAfter) {
        if (X) DrawXGrid(dc);
        if (Y) DrawYGrid(dc);
    }
    // A time trend shades the part of the axis that no row reached.
    if (!BarGraph && !XYMode && ValidSamples < ViewSamples) {
        const LONG extent = static_cast<LONG>((ViewSamples - ValidSamples) * PixelsPerSample);
        RECT r = vertical
                     ? RECT{TrendAreaRect.left, TrendAreaRect.top, TrendAreaRect.right, TrendAreaRect.top + extent}
                     : RECT{TrendAreaRect.left, TrendAreaRect.top, TrendAreaRect.left + extent, TrendAreaRect.bottom};
        HBRUSH brush = CreateSolidBrush(ResolveColor(ycol) & 0xFFFFFF);
        FillRect(dc, &r, brush);
        DeleteObject(brush);
    }
    RestoreDC(dc, saved);
}

void CDrawERTrendObj::DrawTimeArea(HDC dc) {
    if (!BarGraph) {
        CDrawTrendObj::DrawTimeArea(dc);
        return;
    }
    if (!ShowLabel) return;
    const RECT& area = TimeAreaRect;
    {
        LOGBRUSH lb{TimeBrush.lbStyle, ResolveColor(TimeBrush.lbColor) & 0xFFFFFF, TimeBrush.lbHatch};
        HBRUSH brush = TimeBrush.lbStyle == BS_HOLLOW ? nullptr : CreateBrushIndirect(&lb);
        HGDIOBJ old = SelectObject(dc, brush ? static_cast<HGDIOBJ>(brush) : GetStockObject(NULL_BRUSH));
        Rectangle(dc, area.left, area.top, area.right, area.bottom);
        SelectObject(dc, old);
        if (brush) DeleteObject(brush);
    }
    if (Labels.empty()) return;
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, area.left, area.top, area.right, area.bottom);
    HFONT font = CreateFontIndirectW(&TimeFont);
    HGDIOBJ oldFont = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, ResolveColor(ttcol) & 0xFFFFFF);
    const double step = double(TrendAreaRect.right - TrendAreaRect.left) / double(Labels.size());
    const LONG escapement = TimeFont.lfEscapement;
    for (size_t i = 0; i < Labels.size(); ++i) {
        if (ShowLabelEvery != 0 && i % ShowLabelEvery != 0) continue;
        const CString& text = Labels[i];
        const LONG x = static_cast<LONG>(i * step + step * 0.5 + TrendAreaRect.left);
        SIZE extent{};
        GetTextExtentPoint32W(dc, text.GetString(), text.GetLength(), &extent);
        RECT r{x - (extent.cx + 1) / 2, area.top, x + (extent.cx + 1) / 2, area.top + extent.cy};
        UINT format = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
        if (escapement != 0) {
            OffsetRect(&r, 0, RoundHalfAway(extent.cy * escapement * 0.004));
            format |= DT_NOCLIP;
        }
        ::DrawTextW(dc, text.GetString(), text.GetLength(), &r, format);
    }
    SelectObject(dc, oldFont);
    DeleteObject(font);
    RestoreDC(dc, saved);
}
