// Copies and clones of a trend: every setting, the pens in order and the
// buffered samples travel; the copy is laid out at once.
#include "platform/platform.h"

#include "runtime/drawing/trend/DrawTrend.h"

#include "runtime/drawing/core/DrawScreen.h"

#include <algorithm>
#include <new>

// Makes one trend a copy of another, either over an existing object with CopyFrom or as a new
// object with Clone, which constructs a trend and runs CopyFrom on it. CopyFrom goes through the
// base part, the plain settings, the pens, the time stamps and the layout in that order. The order
// matters because the sample count and the freeze flag, copied with the settings, decide the size
// of the stamp buffers later. Clone hands its copy to the screen only once it is complete.
void CDrawTrendObj::CopyFrom(const CDrawObj& source, IDrawScreen* screen) {
    CDrawObj::CopyFrom(source, screen);
    const auto* s = dynamic_cast<const CDrawTrendObj*>(&source);
    // For a source that is not a trend, s is null: the base part has been copied and the trend's
    // own fields stay as they were. Copying onto itself must also stop here, since ClearPens below
    // would empty the very list the loop reads.
    if (!s || s == this) return;
    // This object's worker has to finish before the settings and buffers it may be using are
    // replaced.
    WaitForWorker();
    rtc = s->rtc, rpc = s->rpc, rtimecol = s->rtimecol, rlc = s->rlc, rttc = s->rttc, rxc = s->rxc, ryc = s->ryc;
    borders = s->borders;
    trendarea = s->trendarea, penarea = s->penarea, timearea = s->timearea, legendarea = s->legendarea;
    taraised = s->taraised, paraised = s->paraised, timeraised = s->timeraised, laraised = s->laraised;
    X = s->X, mX = s->mX, Y = s->Y, mY = s->mY, xnormal = s->xnormal, ynormal = s->ynormal, yLog = s->yLog;
    xLog = s->xLog, ShowLegend = s->ShowLegend, ShowPenArea = s->ShowPenArea, ShowTimeArea = s->ShowTimeArea,
    sg = s->sg, vertical = s->vertical, XYMode = s->XYMode, DataAnalysis = s->DataAnalysis;
    DateFrameQueryType = s->DateFrameQueryType;
    CompareFrameKind = s->CompareFrameKind;
    CurrentMultiplier = s->CurrentMultiplier;
    ShowMsec = s->ShowMsec, ShowDate = s->ShowDate, formatTime = s->formatTime, ShowTitle = s->ShowTitle,
    ShowBreakLines = s->ShowBreakLines;
    AutoXScale = s->AutoXScale;
    GeneralGap = s->GeneralGap, PenAreaSize = s->PenAreaSize, maxLegendPen = s->maxLegendPen;
    nxmainp = s->nxmainp, nxminp = s->nxminp, nymainp = s->nymainp, nyminp = s->nyminp;
    TrendBrush = s->TrendBrush, PenBrush = s->PenBrush, TimeBrush = s->TimeBrush, LegendBrush = s->LegendBrush;
    ttcol = s->ttcol, xcol = s->xcol, ycol = s->ycol;
    MeasureTextColor = s->MeasureTextColor, TimeFrameBtnColor = s->TimeFrameBtnColor;
    CompareTimeFrameBtnColor = s->CompareTimeFrameBtnColor;
    ShowTimeFrameBtn = s->ShowTimeFrameBtn, ShowCompareTimeFrameBtn = s->ShowCompareTimeFrameBtn;
    xOff = s->xOff, yOff = s->yOff;
    samples = s->samples;
    ViewSamples = s->ViewSamples, AllocatedSamples = s->AllocatedSamples, ValidSamples = s->ValidSamples;
    SavedValidSamples = s->SavedValidSamples;
    // std::copy overwrites existing elements and never grows the target, so both sides must have
    // the same length.
    std::copy(std::begin(s->CommandVariables), std::end(s->CommandVariables), std::begin(CommandVariables));
    rechour = s->rechour, recmin = s->recmin, recsec = s->recsec, recmsec = s->recmsec;
    spu = s->spu, vhour = s->vhour, vmin = s->vmin, vsec = s->vsec;
    RequestedPeriod = s->RequestedPeriod;
    ScaleFont = s->ScaleFont, LegendFont = s->LegendFont, TimeFont = s->TimeFont;
    Freezed = s->Freezed;
    cache = s->cache, file = s->file, filelength = s->filelength, numfiles = s->numfiles, startnew = s->startnew;
    RecordOnFile = s->RecordOnFile, sep = s->sep;
    TrendRunningType = s->TrendRunningType, afm = s->afm;
    logger = s->logger, query = s->query, filter = s->filter, sort = s->sort;
    NetworkServer = s->NetworkServer, BackupServer = s->BackupServer, MaxCount = s->MaxCount;
    ShowPagePrevBtn = s->ShowPagePrevBtn, ShowPrevBtn = s->ShowPrevBtn, ShowPauseRunBtn = s->ShowPauseRunBtn;
    ShowNextBtn = s->ShowNextBtn, ShowPageNextBtn = s->ShowPageNextBtn, ShowExpandBtn = s->ShowExpandBtn;
    ShowZoomBtn = s->ShowZoomBtn, ShowMeasureBtn = s->ShowMeasureBtn, ShowFirstPointBtn = s->ShowFirstPointBtn;
    ShowLastPointBtn = s->ShowLastPointBtn, ShowNextPointBtn = s->ShowNextPointBtn;
    ShowPrevPointBtn = s->ShowPrevPointBtn;
    TimeScale = s->TimeScale, ButtonSize = s->ButtonSize, ButtonPos = s->ButtonPos;
    std::copy(std::begin(s->ButtonTexts), std::end(s->ButtonTexts), std::begin(ButtonTexts));
    LoadOnSeparateThread = s->LoadOnSeparateThread;
    Expanded = s->Expanded;
    std::copy(std::begin(s->KeptFlags), std::end(s->KeptFlags), std::begin(KeptFlags));

    // Pens: the target's go, then a copy of each source pen in order.
    ClearPens();
    for (const CTrendObj& p : s->Pens) {
        AddPen(p);
        // Relies on AddPen having appended the new pen at the end of Pens. The sample buffers and
        // statistics are then assigned to it explicitly.
        CTrendObj& added = Pens.back();
        // The pen is already in the list at this point, so its buffers are filled under its lock,
        // which is released at the end of each pass.
        std::lock_guard guard(added.Lock);
        added.Values = p.Values;
        added.PausedValues = p.PausedValues;
        added.ValueCount = p.ValueCount;
        added.HistoryPoints = p.HistoryPoints;
        added.LiveStatistics = p.LiveStatistics;
        added.PausedStatistics = p.PausedStatistics;
    }
    // Sizes the buffer by the sample count just copied and zeroes it, so positions the source
    // cannot fill hold an empty stamp and not an old one.
    TimeStamps.assign(samples, SYSTEMTIME{});
    if (Freezed) PausedTimeStamps.assign(samples, SYSTEMTIME{});
    // The smaller size bounds the copy, so neither buffer is overrun: with 100 samples here and 80
    // stamps in the source, the first 80 are copied and the last 20 stay zero.
    std::copy_n(s->TimeStamps.begin(), std::min(TimeStamps.size(), s->TimeStamps.size()), TimeStamps.begin());
    std::copy_n(s->PausedTimeStamps.begin(), std::min(PausedTimeStamps.size(), s->PausedTimeStamps.size()),
                PausedTimeStamps.begin());
    CalcLayout(FALSE);
}

// The brush styles are validated on this object first, so the copy takes the brushes as they stand
// after that check.
CDrawObj* CDrawTrendObj::Clone(IDrawScreen* screen) {
    ValidateBrushStyles();
    auto* copy = new CDrawTrendObj(LogicalRect);
    try {
        copy->CopyFrom(*this, screen);
        copy->CalcLayout(FALSE);
    } catch (...) {
        // A failure while copying discards the half-built trend and passes the exception on, so
        // the caller gets no pointer and the screen has not yet been told of the copy.
        DiscardCopy(copy);
        throw;
    }
    // Without a screen the copy is not registered anywhere here, and the returned pointer is the
    // caller's only hold on it.
    if (screen) screen->AddDrawObject(copy);
    return copy;
}
