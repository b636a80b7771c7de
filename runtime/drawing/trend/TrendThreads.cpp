// The trend's threads (sampling, recording file, worker), its run time and
// its recording files.
#include "platform/platform.h"

#include "runtime/drawing/trend/DrawTrend.h"
#include "runtime/drawing/trend/TrendFormat.h"
#include "runtime/drawing/trend/TrendThread.h"

#include "platform/gdi/gdi.h"
#include "platform/win32/File.h"
#include "platform/win32/Thread.h"
#include "runtime/drawing/core/DrawScreen.h"
#include "runtime/drawing/core/LingeringThreads.h"
#include "runtime/foundation/GeneralHelpers.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/PathHelpers.h"
#include "runtime/rtdb/DBVarObj.h"

#include <algorithm>
#include <cstdio>
#include <vector>

// ---- thread object -----------------------------------------------------------

BOOL CTrendThread::InitInstance() {
    // The framework calls this on the new thread before Run, so the name goes to the worker and
    // not to the thread that called Start.
    plat::SetThreadName(Name);
    return TRUE;
}

// Takes the place of the framework's message loop: the thread lives exactly as long as the one
// call to Body, so a loop ends its thread simply by returning.
int CTrendThread::Run() {
    Body();
    return 0;
}

// The caller owns the returned object. Auto-delete is off, so the object and its m_hThread outlast
// the loop and can still be waited on; Join or JoinTrendThread must take it back, or it leaks.
CTrendThread* CTrendThread::Start(const char* name, std::function<void()> body) {
    auto* thread = new CTrendThread(name, std::move(body));
    // Suspended first, so that the thread never runs at the priority it
    // would inherit from its creator.
    if (!thread->CreateThread(CREATE_SUSPENDED)) {
        delete thread;
        return nullptr;
    }
    thread->SetThreadPriority(THREAD_PRIORITY_NORMAL);
    thread->ResumeThread();
    return thread;
}

namespace {
// Threads that did not end within their screen's wait.
LingeringThreads<CTrendThread>& Lingering() {
    // One list for the whole process, built at first use. It is shared by the trends of every
    // screen, so a thread left behind by one can be reaped when another joins.
    static LingeringThreads<CTrendThread> threads;
    return threads;
}
}  // namespace

// Each join first clears threads left from earlier joins that have ended by now, so kept objects
// do not pile up while screens open and close.
BOOL CTrendThread::Join(CTrendThread*& thread, DWORD timeoutMs) {
    Reap();
    return Lingering().Join(thread, timeoutMs) ? TRUE : FALSE;
}

void CTrendThread::Reap() { Lingering().Reap(); }

size_t CTrendThread::KeptCount() { return Lingering().Count(); }

namespace trendworker {
namespace {
// Set per thread, so several trends' workers do not see each other's share. On a thread that never
// called SetCurrent both pointers stay null: Blocking then just makes its call, and the gate
// functions do nothing. That lets the same loading code run on the screen's thread when there is
// no worker.
thread_local CTrendWorkerShare* t_share = nullptr;
thread_local std::unique_lock<std::mutex>* t_gate = nullptr;
}  // namespace

CTrendWorkerShare* Current() { return t_share; }

// Keeps plain pointers and owns nothing. The caller must set both back to null while the lock and
// the share still exist, as the worker's start function does before its gate goes out of scope.
void SetCurrent(CTrendWorkerShare* share, std::unique_lock<std::mutex>* gate) {
    t_share = share;
    t_gate = gate;
}

void ReleaseGate() {
    // The ownership test matters because unlocking a unique_lock that does not hold its mutex
    // throws.
    if (t_gate && t_gate->owns_lock()) t_gate->unlock();
}

void RetakeGate() {
    if (!t_gate) return;
    // The gate is taken before the flag is tested. StopWorker sets Abandoned before it takes the
    // gate, so a worker that gets the gate after StopWorker sees the flag and throws. The throw
    // leaves the gate locked, and the unique_lock in the start function releases it while
    // unwinding.
    if (!t_gate->owns_lock()) t_gate->lock();
    CheckAbandoned();
}

void CheckAbandoned() {
    if (t_share && t_share->Abandoned) throw CTrendWorkerAbandoned{};
}
}  // namespace trendworker

namespace {

void (*g_systemSink)(const CString&) = nullptr;

// Manual reset: once set, the event stays set until somebody resets it, so a stop request cannot
// be used up by one wait.
HANDLE ManualEvent() { return CreateEventW(nullptr, TRUE, FALSE, nullptr); }

// Takes the handle by reference and clears it, so closing twice is harmless and the "if (Event)"
// tests elsewhere stay true to the state.
void CloseEvent(HANDLE& h) {
    if (h) CloseHandle(h);
    h = nullptr;
}

// Seconds since 1601 of a local time: the clock-mode schedule compares whole
// date-times, so a period that crosses midnight is still due.
long long Seconds(const SYSTEMTIME& st) {
    // Day count for the Gregorian calendar with years that start in March, which puts the leap day
    // at the very end of a year. 29 February 2024 counts as year 2023, day of year 365, and gives
    // day 739250; 1 March 2024 is day 0 of 2024 and gives 739251. The origin does not matter,
    // since callers compare results or take differences.
    int y = st.wYear, m = st.wMonth;
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + st.wDay - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const long long days = era * 146097 + doe;
    return ((days * 24 + st.wHour) * 60 + st.wMinute) * 60 + st.wSecond;
}

}  // namespace

void CDrawTrendObj::SetSystemMessageSink(void (*sink)(const CString& text)) { g_systemSink = sink; }

void CDrawTrendObj::ReportSystem(const CString& text) {
    // Without a sink the report is dropped. Longer texts are cut to 260 characters before they are
    // handed on.
    if (g_systemSink) g_systemSink(text.Left(260));
}

// ---- sampling ------------------------------------------------------------------

void CDrawTrendObj::InitSamplingPeriod() {
    SampleDue = false;
    StartedPeriod = Started{rechour, recmin, recsec, recmsec};
    // Periods below one minute are timed by the tick counter and keep their milliseconds: 2 s and
    // 500 ms give 2500. Longer ones go by the wall clock in whole seconds: 1 h 30 min gives 5400,
    // and recmsec plays no part. A trend sampled on demand also counts as tick mode, which gives
    // SampleStep its shorter wait.
    if ((rechour == 0 && recmin == 0) || CommandVariableLinks[VarAddValue].Variable) {
        TickPeriodMs = recsec * 1000u + recmsec;
        TickMode = true;
        LastSampleTick = GetTickCount();
    } else {
        TickMode = false;
        GetLocalTime(&LastSampleTime);
        LastSampleTime.wMilliseconds = 0;
        SamplePeriodSeconds = (long long)rechour * 3600 + recmin * 60 + recsec;
    }
    // The screen takes over new samples once per spu sampling periods: a 1 s period with spu 5
    // refreshes every 5000 ms.
    RefreshPeriodMs = ((((DWORD)rechour * 60 + recmin) * 60 + recsec) * 1000 + recmsec) * spu;
    xOff = yOff = 0.0;
    LastRefreshTick = GetTickCount();
}

void CDrawTrendObj::StartRecording() {
    if (DataAnalysis) return;
    // A restart must end the old sampling thread first, because the cache, the file state and the
    // period set up below are what that thread works with.
    StopRecording();
    // In this mode the trend is just held frozen: no file is opened and no sampling thread runs.
    if (TrendRunningType == enum_TR_ONLYFREEZE) {
        Freezed = 1;
        return;
    }
    {
        std::lock_guard guard(RecordCacheLock);
        RecordCache.clear();
        RecordCacheLines = 0;
    }
    RecordFileReady = false;
    OpenRecordFile();
    InitSamplingPeriod();
    StopRequested = false;
    // The events have to exist before the thread starts, since its loop waits on them from the
    // first step. The stop event is made anew for each run; the other two are kept from an earlier
    // run when they exist.
    SamplingStopEvent = ManualEvent();
    if (!SampleNowEvent) SampleNowEvent = ManualEvent();
    if (!SamplingWakeEvent) SamplingWakeEvent = ManualEvent();
    // The script engine lives on the screen's thread: a restart by the
    // worker's recalculation fires nothing.
    const bool events = Running && !OnWorkerThread();
    if (events) FireEvent(EvStartRecording);
    SamplingThread = CTrendThread::Start("shmi-trendsample", [this] { SamplingLoop(); });
    if (!SamplingThread && events) FireEvent(EvFailedCreatingThread);
}

void CDrawTrendObj::StopRecording() {
    if (SamplingThread) {
        if (Running && !OnWorkerThread()) FireEvent(EvStopRecording);
        // The flag goes first, then the events. A parked thread tests the flag after resetting the
        // wake event, so it either sees the flag or is woken by the SetEvent that follows. The
        // loop itself ends only when both the flag and the stop event are set.
        StopRequested = true;
        SetEvent(SamplingStopEvent);
        if (SamplingWakeEvent) SetEvent(SamplingWakeEvent);
        JoinTrendThread(SamplingThread, "sampling");
    }
    CloseEvent(SamplingStopEvent);
}

// The thread must not be null; both callers test that. On return it is null and its loop has
// ended, so the caller may close the events the loop was using.
void CDrawTrendObj::JoinTrendThread(CTrendThread*& thread, const char* what) {
    if (WaitForSingleObject(thread->m_hThread, ThreadStopTimeoutMs) != WAIT_OBJECT_0) {
        // These loops end within seconds by design (a 50 ms wait, a few file
        // retries) and use the trend throughout: leaving one running would
        // free what it uses, so the wait goes on after the report.
        CString text;
        text.Format(u"The trend's %s thread did not stop in time", CString(what).GetString());
        ReportSystem(text);
        WaitForSingleObject(thread->m_hThread, INFINITE);
    }
    delete thread;
    thread = nullptr;
}

// Switching off needs no event, because the loop reads the flag at its next step. The wake event
// may not exist yet when this is called before the first StartRecording.
void CDrawTrendObj::SetSamplingEnabled(bool on) {
    SamplingEnabled = on;
    if (on && SamplingWakeEvent) SetEvent(SamplingWakeEvent);
}

void CDrawTrendObj::SamplingLoop() {
    while (!(StopRequested && WaitForSingleObject(SamplingStopEvent, 0) == WAIT_OBJECT_0)) SampleStep();
}

void CDrawTrendObj::SampleStep() {
    if (!SamplingEnabled) {
        if (StopRequested) return;
        // Parked: the enabling side sets the event after the flag, and the
        // flag is tested again after the reset, so no wake-up is lost.
        ResetEvent(SamplingWakeEvent);
        if (!SamplingEnabled && !StopRequested) WaitForSingleObject(SamplingWakeEvent, INFINITE);
        return;
    }
    const bool onDemand = CommandVariableLinks[VarAddValue].Variable != nullptr;
    SYSTEMTIME now{};
    bool triggered = false;
    // This wait also sets the pace of the loop: 10 ms between checks in tick mode, 50 ms in clock
    // mode. A timeout leads to the period check, a set event to the on-demand branch below.
    if (WaitForSingleObject(SampleNowEvent, TickMode ? 10 : 50) != WAIT_OBJECT_0) {
        if (onDemand) {
        } else if (TickMode) {
            const DWORD tick = GetTickCount();
            // Unsigned subtraction stays right when the tick counter wraps after about 49.7 days:
            // from 0xFFFFFF00 to 0x00000100 gives 512 ms.
            if (tick - LastSampleTick >= TickPeriodMs) {
                GetLocalTime(&now);
                // The next period counts from the moment of this sample and not from the planned
                // one, so a delay moves later samples along and causes no burst to catch up.
                LastSampleTick = tick;
                SampleDue = true;
            }
        } else {
            GetLocalTime(&now);
            // Whole date-times are compared: with a period of 5400 s and the last sample at
            // 23:00:00, the next is due from 00:30:00 of the following day.
            if (Seconds(LastSampleTime) + SamplePeriodSeconds <= Seconds(now)) {
                LastSampleTime = now;
                SampleDue = true;
            }
        }
    } else {
        if (onDemand) {
            CDBVariablePlusBit& link = CommandVariableLinks[VarAddValue];
            // Resets the command variable so that it can be raised again. The write names this
            // trend as the changer, and OnVariableChanged ignores such changes for this variable;
            // otherwise the reset would set SampleNowEvent again and sample without end.
            link.Variable->SetValueOfBit(0.0, link.Bit, this, 0);
        }
        triggered = true;
        SampleDue = false;
        ResetEvent(SampleNowEvent);
        GetLocalTime(&now);
    }
    if ((SampleDue && !onDemand) || (onDemand && triggered)) {
        SampleDue = false;
        TakeSample(now);
    }
}

// Holds PensLock throughout and takes RecordCacheLock and then SamplesLock inside it, one after
// the other. Code that needs several of these locks must keep PensLock outermost, or two threads
// can block each other.
void CDrawTrendObj::TakeSample(const SYSTEMTIME& now) {
    std::lock_guard pens(PensLock);
    // Every pen's value is fixed once here. The recorded line and the live buffer then show the
    // same numbers even if a variable changes in between.
    for (CTrendObj& p : Pens) p.SampledValue = p.LatestValue.load();
    if (RecordFileReady) {
        const CString line = FormatRecordLine(now);
        bool flush = false;
        {
            std::lock_guard guard(RecordCacheLock);
            RecordCache += line.Str();
            ++RecordCacheLines;
            // With cache at 10, the tenth line asks for a flush and RequestRecordFlush starts the
            // count again. The request is made after this block because it takes RecordCacheLock
            // itself.
            flush = RecordCacheLines >= cache;
        }
        if (flush) RequestRecordFlush();
    }
    std::lock_guard guard(SamplesLock);
    // The time stamps and each pen's NewValues grow and shrink together, one entry per sample, so
    // the same index belongs to the same moment in all of them.
    NewTimeStamps.push_back(now);
    for (CTrendObj& p : Pens) p.NewValues.push_back(p.SampledValue);
    // Samples wait here while a refill holds the live buffer; a page never
    // shows more than the newest of them, so the oldest go past the bound.
    if (NewTimeStamps.size() > kMaxWaitingSamples) {
        NewTimeStamps.pop_front();
        for (CTrendObj& p : Pens)
            if (!p.NewValues.empty()) p.NewValues.pop_front();
    }
}

// Where two samples lie more than two periods apart (the sampling was
// parked by a pen of bad quality, or held up), the periods between them get
// filler samples below every pen's scale, the newer sample marked 1 and the
// older 2: the plot draws the band there and no line joins the two sides, as
// after a history load. The flags of the new samples, oldest first.
std::vector<BYTE> CDrawTrendObj::FillLiveGaps() {
    // The caller must hold SamplesLock: the waiting samples are read here and may be replaced by a
    // longer set. The returned flags match NewTimeStamps entry by entry as it stands on return.
    const DWORD capacity = DWORD(TimeStamps.size());
    std::vector<BYTE> flags(NewTimeStamps.size(), 0);
    const bool onDemand = CommandVariableLinks[VarAddValue].Variable != nullptr;
    const long long period = TickMode ? (long long)TickPeriodMs : SamplePeriodSeconds * 1000;
    if (!ShowBreakLines || XYMode || DataAnalysis || onDemand || period <= 0 || capacity == 0) return flags;
    if (LiveBreakFlags.size() != capacity) LiveBreakFlags.assign(capacity, 0);
    const auto ms = [](const SYSTEMTIME& t) { return Seconds(t) * 1000 + t.wMilliseconds; };
    // While the trend is frozen, ValidSamples describes the frozen picture, and the count of the
    // live buffer is kept in SavedValidSamples.
    const DWORD valid = Freezed ? SavedValidSamples : ValidSamples;
    // Index 0 is the newest live sample. A year of 0 marks a slot that was never filled, from
    // which no gap can be measured.
    bool havePrevious = valid > 0 && TimeStamps[0].wYear != 0;
    long long previous = havePrevious ? ms(TimeStamps[0]) : 0;
    std::deque<SYSTEMTIME> times;
    std::vector<std::deque<double>> values(Pens.size());
    std::vector<BYTE> out;
    DWORD filled = 0;
    for (size_t i = 0; i < NewTimeStamps.size(); ++i) {
        const long long now = ms(NewTimeStamps[i]);
        // With a period of 1000 ms, samples at 10:00:00 and 10:00:05 lie 5000 ms apart, more than
        // 2000, so fillers go in at seconds 1 to 4. The flags then read 2 for the older sample, 0
        // four times, and 1 for the newer one. A distance of exactly two periods is not a gap.
        if (havePrevious && now - previous > 2 * period) {
            // The older side: the newest live sample, or the new one before;
            // one that already opens the band of a newer gap keeps doing so.
            BYTE& older = out.empty() ? LiveBreakFlags[0] : out.back();
            if (older != 1) older = 2;
            std::vector<long long> steps;
            // Steps run back from the newer sample, so an uneven rest of the gap ends up beside
            // the older one. Together the fillers of one call stay within the buffer's capacity;
            // in a very long gap the ones nearest the newer sample are kept. The loop below turns
            // them round to oldest first.
            for (long long step = now - period; step > previous && filled + steps.size() < capacity; step -= period)
                steps.push_back(step);
            filled += DWORD(steps.size());
            for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
                SYSTEMTIME t = NewTimeStamps[i];
                COleDateTime stamp(t);
                stamp.m_dt -= double(now - *it) / 86400000.0;
                stamp.GetAsSystemTime(t);
                // The date above is a count of days held as a double, too coarse to rely on for
                // milliseconds, so they are set again from the integer step.
                t.wMilliseconds = WORD(*it % 1000);
                times.push_back(t);
                size_t pen = 0;
                for (CTrendObj& p : Pens) values[pen++].push_back(p.ScaleMin - p.ScaleMax);
                out.push_back(0);
            }
            times.push_back(NewTimeStamps[i]);
            out.push_back(1);
        } else {
            times.push_back(NewTimeStamps[i]);
            out.push_back(0);
        }
        size_t pen = 0;
        for (CTrendObj& p : Pens) {
            std::lock_guard pg(p.Lock);
            // A pen with fewer waiting values gets 0.0 for that sample, which keeps its list as
            // long as the list of times.
            values[pen++].push_back(i < p.NewValues.size() ? p.NewValues[i] : 0.0);
        }
        havePrevious = true;
        previous = now;
    }
    // Without fillers the rebuilt lists hold the same samples as the waiting ones, so the
    // originals stay in place and only the flags are returned.
    if (filled == 0) return out;
    NewTimeStamps.swap(times);
    size_t pen = 0;
    for (CTrendObj& p : Pens) {
        std::lock_guard pg(p.Lock);
        p.NewValues.swap(values[pen++]);
    }
    return out;
}

void CDrawTrendObj::TransferNewSamples() {
    // The worker's refill or import into the live buffer writes its slots
    // and markers unlocked: the new samples wait for it and follow its
    // newest row.
    if (WorkerThread && !Freezed) {
        // Commands 1, 2 and 5 are the ones that write the live buffer. The count of 0 tells
        // ProcessPendingChanges that there is nothing to draw, while the samples stay in
        // NewTimeStamps for a later refresh. A frozen trend skips this test.
        std::lock_guard guard(WorkerLock);
        if (WorkerCommand == 1 || WorkerCommand == 2 || WorkerCommand == 5) {
            NewSampleCount = 0;
            return;
        }
    }
    std::lock_guard guard(SamplesLock);
    // Must come before the count is read, since fillers can make the waiting list longer.
    const std::vector<BYTE> newFlags = FillLiveGaps();
    const DWORD n = DWORD(NewTimeStamps.size());
    NewSampleCount = n;
    if (n == 0) return;
    const DWORD capacity = DWORD(TimeStamps.size());
    // Makes room at the front: with 5 slots and 2 new samples, a b c d e becomes _ _ a b c. The
    // ranges overlap and the data moves to higher indexes, hence move_backward. When n reaches the
    // capacity every slot is overwritten anyway and nothing needs to move.
    if (capacity > 0 && n < capacity) {
        for (CTrendObj& p : Pens) {
            std::lock_guard pg(p.Lock);
            if (p.Values.size() > n) std::move_backward(p.Values.begin(), p.Values.end() - n, p.Values.end());
        }
        if (LiveBreakFlags.size() > n)
            std::move_backward(LiveBreakFlags.begin(), LiveBreakFlags.end() - n, LiveBreakFlags.end());
        std::move_backward(TimeStamps.begin(), TimeStamps.end() - n, TimeStamps.end());
    }
    // Newest first: the last taken sample goes to index 0.
    const DWORD copied = std::min(n, capacity);
    for (DWORD i = 0; i < copied; ++i) TimeStamps[i] = NewTimeStamps[n - 1 - i];
    for (DWORD i = 0; i < copied && i < LiveBreakFlags.size(); ++i)
        LiveBreakFlags[i] = n - 1 - i < newFlags.size() ? newFlags[n - 1 - i] : 0;
    NewTimeStamps.clear();
    DWORD& valid = Freezed ? SavedValidSamples : ValidSamples;
    // At most capacity - 1 samples count as valid: with 500 slots, 498 valid and 3 new ones give
    // 499.
    valid = capacity ? std::min(valid + copied, capacity - 1) : 0;
    for (CTrendObj& p : Pens) {
        std::lock_guard pg(p.Lock);
        const DWORD m = DWORD(p.NewValues.size());
        const DWORD count = std::min<DWORD>(m, DWORD(p.Values.size()));
        for (DWORD i = 0; i < count; ++i) p.Values[i] = p.NewValues[m - 1 - i];
        p.NewValues.clear();
    }
}

void CDrawTrendObj::ShiftGrid(DWORD count) {
    if (!sg || XYMode) return;
    const double spacing = vertical ? YGridStep : XGridStep;
    if (spacing <= 0) return;
    // The grid travels with the curve. Whole grid steps look the same, so just the remainder is
    // added: with a spacing of 50, an offset of 45 and 10 samples of 2 pixels, the offset becomes
    // 65 and wraps to 15. A negative sum wraps the other way, -20 becoming 30.
    const double d = std::fmod(count * PixelsPerSample, spacing);
    double& offset = vertical ? yOff : xOff;
    offset += d;
    if (offset < 0)
        offset = spacing - std::fabs(offset);
    else if (offset > spacing)
        offset -= spacing;
    else if (offset == spacing)
        offset = 0;
}

// ---- recording files -----------------------------------------------------------

CString CDrawTrendObj::GetRecordFolder() { return Screen ? Screen->GetDataPath() : CString(); }

// The name comes from file, else from Text, else it is "Trend". It may still contain a folder:
// "data.v1\line.a.csv" gives "data.v1\line", as the name is cut at its first dot.
CString CDrawTrendObj::GetRecordBaseName() {
    CString base = file;
    if (base.IsEmpty()) base = Text;
    if (base.IsEmpty()) base = u"Trend";
    // Only the file name's extension goes: a "." in a folder name stays.
    int nameStart = std::max(base.ReverseFind(u'\\'), base.ReverseFind(u'/')) + 1;
    const int dot = base.Find(u'.', nameStart);
    if (dot >= 0) base = base.Left(dot);
    return base;
}

// The columns must stay in step with FormatRecordLine: both write a date column only when ShowDate
// is set and formatTime is empty, and both go through the pens in the same order.
CString CDrawTrendObj::FormatRecordHeader() {
    CString line = u"Time";
    const char16_t s = static_cast<char16_t>(sep);
    if (ShowDate && formatTime.IsEmpty()) {
        line += s;
        line += u"Date";
    }
    for (const CTrendObj& p : Pens) {
        line += s;
        line += p.name;
    }
    line += u"\r\n";
    return line;
}

// Writes each pen's SampledValue and not its current value, so TakeSample has to fix those first.
CString CDrawTrendObj::FormatRecordLine(const SYSTEMTIME& t) {
    const char16_t s = static_cast<char16_t>(sep);
    CString line = trendtext::Time(t, formatTime);
    if (ShowMsec && !line.IsEmpty()) line += trendtext::Milliseconds(t.wMilliseconds);
    if (ShowDate && formatTime.IsEmpty()) {
        line += s;
        line += trendtext::Date(t);
    }
    for (const CTrendObj& p : Pens) {
        CString value;
        p.FormatValue(value, p.SampledValue);
        line += s;
        line += value;
    }
    line += u"\r\n";
    return line;
}

namespace {

// The trend's own recording files in the folder: the base name, "_", eight
// digits, "_", six digits and ".CSV"; another trend's "<base>2_..." is not one.
bool IsOwnRecordFile(const CString& fileName, const CString& base) {
    // The fixed tail has 1 + 8 + 1 + 6 + 4 = 20 characters. For the base "Line",
    // "Line_20240131_235959.CSV" has 24 and fits; in the tail, positions 0 and 9 are the
    // underscores and the extension starts at 16.
    if (fileName.GetLength() != base.GetLength() + 20) return false;
    if (fileName.Left(base.GetLength()).CompareNoCase(base) != 0) return false;
    const CString rest = fileName.Mid(base.GetLength());
    for (int i = 0; i < 20; ++i) {
        const char16_t c = rest[i];
        const bool digit = c >= u'0' && c <= u'9';
        if (i == 0 || i == 9) {
            if (c != u'_') return false;
        } else if (i >= 16) {
            if (rest.Mid(16).CompareNoCase(u".CSV") != 0) return false;
            break;
        } else if (!digit) {
            return false;
        }
    }
    return true;
}

// A short write counts as a failure too, so that FlushRecordCache can cut off the part that went
// in.
bool WriteAll(HANDLE h, const void* data, DWORD bytes) {
    DWORD written = 0;
    return WriteFile(h, data, bytes, &written, nullptr) && written == bytes;
}

}  // namespace

void CDrawTrendObj::OpenRecordFile() {
    if (!RecordOnFile || !Screen) return;
    CString base = GetRecordBaseName();
    CString folder = GetRecordFolder();
    CString path = base;
    ResolveProjectPath(folder, path);
    // With startnew each call begins a file named after the current second and prunes old ones.
    // Without it there is one fixed file, and recording goes on at its end if it exists.
    if (startnew) {
        const int slash = std::max(path.ReverseFind(u'\\'), path.ReverseFind(u'/'));
        const CString dir = path.Left(slash + 1);
        const CString name = path.Mid(slash + 1);
        struct Found {
            CString path;
            FILETIME created;
        };
        std::vector<Found> found;
        WIN32_FIND_DATAW data{};
        const CString pattern = path + u"*.CSV";
        HANDLE h = FindFirstFileW(pattern.GetString(), &data);
        if (h != INVALID_HANDLE_VALUE) {
            do {
                const CString entry(data.cFileName);
                // The search pattern also matches files of other trends whose names merely begin
                // the same way; without this test the pruning below would delete them.
                if (IsOwnRecordFile(entry, name)) found.push_back({dir + entry, data.ftCreationTime});
            } while (FindNextFileW(h, &data));
            FindClose(h);
        }
        // Deletes by creation time, oldest first, until numfiles are left: 7 files with numfiles 5
        // lose two. The new file is not there yet and comes on top. An entry leaves the list
        // whether or not its file could be deleted, so the loop always ends.
        while (found.size() > numfiles) {
            auto oldest = found.begin();
            for (auto it = found.begin(); it != found.end(); ++it)
                if (CompareFileTime(&it->created, &oldest->created) < 0) oldest = it;
            ForceRemoveFile(oldest->path);
            found.erase(oldest);
        }
        SYSTEMTIME now{};
        GetLocalTime(&now);
        char suffix[40];
        std::snprintf(suffix, sizeof suffix, "_%04u%02u%02u_%02u%02u%02u", now.wYear, now.wMonth, now.wDay, now.wHour,
                      now.wMinute, now.wSecond);
        path += CString(suffix);
    }
    path += u".CSV";
    {
        // The record thread reads this path under the same lock during a flush. FlushRecordCache
        // has to let go of the lock before it calls this method.
        std::lock_guard guard(RecordFileLock);
        RecordFilePath = path;
    }
    if (GetFileAttributesW(path.GetString()) == INVALID_FILE_ATTRIBUTES) {
        // CREATE_NEW fails if the file has appeared since the test above, so an existing recording
        // is never emptied here.
        HANDLE h = CreateFileW(path.GetString(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            ReportSystem(CString(u"Cannot create the recording file ") + path);
            // TakeSample formats lines only while this flag is set; the trend itself goes on
            // sampling without a file.
            RecordFileReady = false;
            return;
        }
        // The file holds UTF-16 text, and the byte order mark lets readers recognise it. Lines are
        // later appended as raw char16_t data, so the encoding must stay the same throughout.
        const char16_t bom = 0xFEFF;
        const CString header = FormatRecordHeader();
        if (!WriteAll(h, &bom, 2) || !WriteAll(h, header.GetString(), DWORD(header.GetLength() * sizeof(char16_t))))
            ReportSystem(CString(u"Cannot write the recording file ") + path);
        CloseHandle(h);
    }
    RecordFileReady = true;
}

void CDrawTrendObj::FlushRecordCache() {
    std::lock_guard fileGuard(RecordFileLock);
    std::u16string lines;
    {
        std::lock_guard guard(RecordCacheLock);
        // Swapping keeps RecordCacheLock for a moment only. The sampling thread can go on adding
        // lines while this flush waits for the disk.
        lines.swap(RecordCache);
    }
    // Lines of an earlier failed flush go first.
    if (!RecordPending.empty()) lines.insert(0, RecordPending);
    RecordPending.clear();
    if (lines.empty()) return;
    const CString path = RecordFilePath;
    HANDLE h = INVALID_HANDLE_VALUE;
    // Tries for up to 11 times 250 ms, about 2.75 s, for instance while another program has the
    // file open in a way that blocks writing. Stopping the record thread can take that long as
    // well.
    for (int attempt = 0; attempt < 11; ++attempt) {
        h = CreateFileW(path.GetString(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                        nullptr);
        if (h != INVALID_HANDLE_VALUE) break;
        if (GetFileAttributesW(path.GetString()) == INVALID_FILE_ATTRIBUTES) {
            // The file was deleted: make it again with its header.
            h = CreateFileW(path.GetString(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
            if (h != INVALID_HANDLE_VALUE) {
                const char16_t bom = 0xFEFF;
                const CString header = FormatRecordHeader();
                WriteAll(h, &bom, 2);
                WriteAll(h, header.GetString(), DWORD(header.GetLength() * sizeof(char16_t)));
                break;
            }
        }
        Sleep(250);
    }
    // Keeps the lines of a failed flush for the next one. The flags make each report appear once
    // until a flush succeeds, instead of at every attempt.
    auto keep = [&](const CString& what) {
        if (!RecordFailSaid) ReportSystem(what + path);
        RecordFailSaid = true;
        RecordPending.swap(lines);
        if (RecordPending.size() <= RecordPendingLimit) return;
        // Whole lines only, so the file never gets half a line.
        const size_t cut = RecordPending.find(u"\r\n", RecordPending.size() - RecordPendingLimit);
        RecordPending.erase(0, cut == std::u16string::npos ? RecordPending.size() : cut + 2);
        if (!RecordDropSaid)
            ReportSystem(CString(u"The oldest unwritten lines of the recording file are dropped: ") + path);
        RecordDropSaid = true;
    };
    if (h == INVALID_HANDLE_VALUE) {
        keep(u"Cannot open the recording file ");
        return;
    }
    // Remembers where the file ended, which is the point to cut back to if the write fails
    // halfway.
    const DWORD end = SetFilePointer(h, 0, nullptr, FILE_END);
    if (!WriteAll(h, lines.data(), DWORD(lines.size() * sizeof(char16_t)))) {
        // The lines are written again whole at the next flush: a part of
        // them that went in would be there twice.
        if (end != INVALID_SET_FILE_POINTER && SetFilePointer(h, LONG(end), nullptr, FILE_BEGIN) == end)
            SetEndOfFile(h);
        keep(u"Cannot write the recording file ");
    } else {
        RecordFailSaid = RecordDropSaid = false;
    }
    const DWORD size = GetFileSize(h, nullptr);
    CloseHandle(h);
    // The limit is in units of 1024 bytes: filelength 100 starts a new file once this one is
    // larger than 102400 bytes. The check follows the write, so a file can exceed the limit by the
    // last flush.
    if (startnew && size != INVALID_FILE_SIZE && size > filelength * 1024u) {
        // OpenRecordFile takes this lock itself, so it is released for the call. It must be locked
        // again afterwards, because fileGuard unlocks it at the end of the method.
        RecordFileLock.unlock();
        OpenRecordFile();
        RecordFileLock.lock();
    }
}

void CDrawTrendObj::RequestRecordFlush() {
    if (RecordFileReady) {
        bool empty = false;
        {
            std::lock_guard guard(RecordCacheLock);
            empty = RecordCache.empty();
        }
        if (!empty) {
            // The record thread is started by the first flush that has something to write. If it
            // cannot start, its events are closed again and the next request makes a new attempt;
            // the lines stay in the cache until then.
            if (!RecordThread) {
                // Auto-reset: a request made while the thread writes is kept
                // for its next pass instead of being lost.
                RecordFlushEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
                RecordFileStopEvent = ManualEvent();
                RecordThread = CTrendThread::Start("shmi-trendrecord", [this] { RecordLoop(); });
                if (!RecordThread) {
                    CloseEvent(RecordFlushEvent);
                    CloseEvent(RecordFileStopEvent);
                }
            }
            if (RecordThread) SetEvent(RecordFlushEvent);
        }
    }
    std::lock_guard guard(RecordCacheLock);
    // Only the count starts again here; the text leaves the cache in FlushRecordCache. The next
    // request therefore comes after another full set of lines.
    RecordCacheLines = 0;
}

void CDrawTrendObj::RecordLoop() {
    HANDLE events[2] = {RecordFlushEvent, RecordFileStopEvent};
    for (;;) {
        // When both events are set the lower index is reported, so a requested flush is still done
        // before the stop. Any other result, a failed wait included, ends the loop.
        const DWORD r = WaitForMultipleObjects(2, events, FALSE, INFINITE);
        if (r != WAIT_OBJECT_0) break;
        FlushRecordCache();
    }
}

void CDrawTrendObj::StopRecordThread() {
    if (RecordThread) {
        SetEvent(RecordFileStopEvent);
        JoinTrendThread(RecordThread, "recording file");
        CloseEvent(RecordFlushEvent);
        CloseEvent(RecordFileStopEvent);
    }
    // Writes what is left, on the caller's thread. Sampling has to be stopped before this method,
    // as StopRuntime does, since TakeSample could otherwise add lines or start the record thread
    // again.
    if (!RecordFilePath.IsEmpty()) FlushRecordCache();
}

// ---- worker ----------------------------------------------------------------------

void CDrawTrendObj::StartWorker() {
    StopWorker();
    {
        std::lock_guard guard(WorkerLock);
        UIWaiting = RefreshPending = ProgressChanged = FreezeFinishPending = false;
        WorkerCommand = 0;
        ProgressTotal = 0;
        ProgressDone = 0;
    }
    WorkerDoneEvent = ManualEvent();
    WorkerStopEvent = ManualEvent();
    WorkerRecalcEvent = ManualEvent();
    WorkerCommandEvent = ManualEvent();
    // Both the trend and the thread's function hold the share. StopWorker drops the trend's hold,
    // and the share goes with the last of the two.
    auto share = std::make_shared<CTrendWorkerShare>();
    WorkerShare = share;
    WorkerThread = CTrendThread::Start("shmi-trendworker", [this, share] {
        // The share lives as long as this thread, so an abandoned worker
        // unwinds without the trend. The history database needs COM here.
        const bool com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        {
            // The worker holds the gate from its first step and lets go of it just around Blocking
            // calls. Its work on the trend therefore does not overlap with a StopWorker that is
            // abandoning it.
            std::unique_lock gate(share->Gate);
            trendworker::SetCurrent(share.get(), &gate);
            try {
                WorkerLoop();
            } catch (CTrendWorkerAbandoned&) {}
            trendworker::SetCurrent(nullptr, nullptr);
        }
        // Only a successful CoInitializeEx may be balanced, and this comes after the loop has
        // unwound and released the gate.
        if (com) CoUninitialize();
    });
    // Without a worker thread the trend still works: QueueWorkerCommand then runs each command on
    // the caller's thread.
    if (!WorkerThread) {
        WorkerShare.reset();
        ReportSystem(u"Internal Error in file 'drawtrend': the trend's worker thread cannot start");
        CloseEvent(WorkerDoneEvent);
        CloseEvent(WorkerStopEvent);
        CloseEvent(WorkerRecalcEvent);
        CloseEvent(WorkerCommandEvent);
    }
}

void CDrawTrendObj::StopWorker() {
    if (WorkerThread) {
        {
            std::lock_guard guard(WorkerLock);
            UIWaiting = true;
        }
        SetEvent(WorkerStopEvent);
        if (!CTrendThread::Join(WorkerThread, ThreadStopTimeoutMs)) {
            // Marked first: the worker holds the gate only between its
            // blocking calls and gives it up at its next check, so this wait
            // is short; from then on it never touches the trend.
            WorkerShare->Abandoned = true;
            std::lock_guard gate(WorkerShare->Gate);
            // The kept history goes into the share, which the abandoned thread still holds, so a
            // blocked call can finish on a live object after the trend is gone.
            KeepHistoryAlive(WorkerShare->Kept);
            ReportSystem(u"The trend's worker did not stop in time: it is left to end on its own");
        }
        WorkerShare.reset();
        WorkerThreadId = 0;
    }
    CloseEvent(WorkerDoneEvent);
    CloseEvent(WorkerStopEvent);
    CloseEvent(WorkerRecalcEvent);
    CloseEvent(WorkerCommandEvent);
}

// Waits for a command, a recalculation or the stop event, in that order of precedence when several
// are set. The wait goes through Blocking, so an idle worker does not hold the gate.
void CDrawTrendObj::WorkerLoop() {
    WorkerThreadId = GetCurrentThreadId();
    HANDLE events[3] = {WorkerCommandEvent, WorkerRecalcEvent, WorkerStopEvent};
    for (bool run = true; run;) {
        const DWORD r = trendworker::Blocking([&] { return WaitForMultipleObjects(3, events, FALSE, INFINITE); });
        if (r == WAIT_OBJECT_0) {
            BYTE command = 0;
            {
                std::lock_guard guard(WorkerLock);
                command = WorkerCommand;
            }
            RunWorkerCommand(command);
            ResetEvent(WorkerCommandEvent);
        } else if (r == WAIT_OBJECT_0 + 1) {
            ResetEvent(WorkerRecalcEvent);
            ProgressTotal = 0;
            ProgressDone = 0;
            if (!DataAnalysis)
                ApplyPlotExtent(DWORD(std::max(PlotExtent(), 0)));
            else
                AfterUpdate();
            BYTE command = 0;
            {
                std::lock_guard guard(WorkerLock);
                command = WorkerCommand;
            }
            // Command 6 has no case in RunWorkerCommand; it is an addition to a recalculation that
            // asks for the points to be computed as well.
            if (command == 6) CalcPoints();
        } else {
            run = false;
        }
        std::lock_guard guard(WorkerLock);
        WorkerCommand = 0;
        ProgressChanged = false;
        // A screen that is waiting gets the done event and repaints on its own account. Otherwise
        // RefreshPending is left for the next ProcessPendingChanges, which repaints on the
        // screen's thread.
        if (UIWaiting)
            SetEvent(WorkerDoneEvent);
        else
            RefreshPending = true;
    }
}

// Runs on the worker, or on the caller's thread when there is none. Commands 1 and 2 load for the
// current state, and 2 also asks the screen to finish the freeze; 3 and 4 load with the frozen
// flag set; 5 imports text.
void CDrawTrendObj::RunWorkerCommand(BYTE command) {
    switch (command) {
    case 1:
    case 2:
        LoadHistory(Freezed);
        CalcPoints();
        HistoryLoaded = true;
        if (command == 2) {
            std::lock_guard guard(WorkerLock);
            FreezeFinishPending = true;
        }
        break;
    case 3: LoadHistory(TRUE); break;
    case 4:
        LoadHistory(TRUE);
        CalcLayout(TRUE);
        break;
    case 5: {
        CString text;
        UINT from = 0, to = 0;
        {
            // The text and its range are copied under the lock and the long import runs without
            // it, so the screen can still read the worker's state meanwhile.
            std::lock_guard guard(WorkerLock);
            text = ImportText;
            from = ImportFrom;
            to = ImportTo;
            ImportText.Empty();
        }
        ImportCSVText(text, from, to);
        break;
    }
    default: break;
    }
}

void CDrawTrendObj::QueueWorkerCommand(BYTE command) {
    if (!WorkerThread) {
        RunWorkerCommand(command);
        return;
    }
    {
        std::lock_guard guard(WorkerLock);
        // There is one slot, not a queue: a second command replaces one that has not been read
        // yet. The slot is filled before the event is set, so the woken worker finds the command
        // there.
        WorkerCommand = command;
    }
    SetEvent(WorkerCommandEvent);
}

BOOL CDrawTrendObj::WaitForWorker(DWORD timeoutMs) {
    {
        std::lock_guard guard(WorkerLock);
        if (!WorkerThread) return TRUE;
        // Nothing is pending when no command is stored and no recalculation is requested. Testing
        // the event with a zero timeout leaves it set, because it is a manual-reset event.
        if (WorkerCommand == 0 && WaitForSingleObject(WorkerRecalcEvent, 0) != WAIT_OBJECT_0) return TRUE;
        if (!UIWaiting) {
            // Reset under the lock and before UIWaiting is set. The worker sets this event only
            // when it sees UIWaiting, so a signal left from an earlier wait cannot end this one
            // early.
            ResetEvent(WorkerDoneEvent);
            UIWaiting = true;
        }
    }
    // A worker stuck in a long load must not freeze the screen for good.
    const BOOL done = WaitForSingleObject(WorkerDoneEvent, timeoutMs) == WAIT_OBJECT_0;
    std::lock_guard guard(WorkerLock);
    UIWaiting = false;
    if (!done) ReportSystem(u"The trend's worker did not finish in time");
    return done;
}

// ---- run time --------------------------------------------------------------------

namespace {
// The value of a link with its bit selection, as a number.
double LinkValue(CDBVariablePlusBit& link) {
    if (!link.Variable) return 0.0;
    VARIANT v, d;
    VariantInit(&v);
    VariantInit(&d);
    double result = 0.0;
    if (link.Variable->GetValueOfBit(&v, link.Bit) && SUCCEEDED(VariantChangeType(&d, &v, 0, VT_R8))) result = d.dblVal;
    VariantClear(&v);
    VariantClear(&d);
    return result;
}
}  // namespace

bool CDrawTrendObj::IsWriteable(CDBVariablePlusBit& link) { return link.Variable != nullptr; }

void CDrawTrendObj::ClearCommandVariable(int index) {
    CDBVariablePlusBit& link = CommandVariableLinks[index];
    if (link.Variable) link.Variable->SetValueOfBit(0.0, link.Bit, this, 0);
}

void CDrawTrendObj::ResolveVariables() {
    for (int i = 0; i < CommandVariableCount; ++i) {
        CDBVariablePlusBit& link = CommandVariableLinks[i];
        // The old binding gives back its in-use mark before the pointer is replaced; afterwards
        // there would be no way to reach that variable.
        link.ReleaseInUse();
        link.Variable = nullptr;
        link.Bit = 255;
        if (CommandVariables[i].IsEmpty()) continue;
        BYTE bit = 255;
        link.Variable = GetVariable(CommandVariables[i], bit);
        link.Bit = bit;
    }
    for (CTrendObj& p : Pens) {
        p.VariableLink.ReleaseInUse();
        p.VariableLink.Variable = nullptr;
        if (p.var.IsEmpty()) continue;
        BYTE bit = 255;
        CDBVariableObj* v = GetVariable(p.var, bit);
        p.VariableLink.Variable = v;
        p.VariableLink.Bit = bit;
        if (!v) continue;
        // The bound variable's own unit, colours and engineering range replace the pen's settings
        // where they are given, with -1 standing for no colour. Its format is used only when the
        // pen has none.
        if (!v->EU.IsEmpty()) p.eng = v->EU;
        if (v->BGC != -1) p.fill.lbColor = static_cast<COLORREF>(v->BGC);
        if (v->FGC != -1) p.stroke.lopnColor = static_cast<COLORREF>(v->FGC);
        if (p.fmt.IsEmpty()) p.fmt = v->DefaultFormat;
        if (v->EngineeringData) {
            p.min = p.ScaleMin = v->EUMin;
            p.max = p.ScaleMax = v->EUMax;
        }
        p.IntegerVariable = v->Type >= 1 && v->Type <= 6;
    }
}

void CDrawTrendObj::UpdateEnabledFromVariable() {
    CDBVariablePlusBit& link = CommandVariableLinks[VarEnable];
    if (!link.Variable) return;
    VARIANT v;
    VariantInit(&v);
    // Starts as off: a bound enable variable that cannot be read or converted stops the sampling.
    bool on = false;
    if (link.Variable->GetValueOfBit(&v, link.Bit)) {
        VARIANT b;
        VariantInit(&b);
        if (SUCCEEDED(VariantChangeType(&b, &v, 0, VT_BOOL))) on = b.boolVal != 0;
        VariantClear(&b);
    }
    VariantClear(&v);
    SetSamplingEnabled(on);
}

void CDrawTrendObj::UpdateEnabledFromQuality() {
    // A bound enable variable has the last word, and the pens' quality then does not count.
    if (CommandVariableLinks[VarEnable].Variable) return;
    bool enabled = true;
    // With afm 0 one linked pen of bad quality parks the sampling; with afm 1 one good pen keeps
    // it going. Of three pens with one bad, 0 stops and 1 continues. Other values always sample,
    // and so does a trend without pens.
    if (afm == 0) {
        for (CTrendObj& p : Pens)
            if (p.VariableLink.Variable && p.VariableLink.Variable->GetQuality() != QUALITY_GOOD) enabled = false;
    } else if (afm == 1) {
        enabled = Pens.empty();
        for (CTrendObj& p : Pens)
            if (p.VariableLink.Variable && p.VariableLink.Variable->GetQuality() == QUALITY_GOOD) enabled = true;
    }
    SetSamplingEnabled(enabled);
}

// Hides the parts around the plot and brings them back. The settings are overwritten in place, so
// the kept copies are the only record of them; saving while already expanded would lose them,
// which is why the branches depend on Expanded.
void CDrawTrendObj::ToggleExpand() {
    if (!Expanded) {
        Expanded = 1;
        for (int i = 0; i < KeptFlagCount; ++i) {
            KeptFlags[i] = *ExpandFlag(i);
            // The two time-frame rows stay: they choose what the plot shows.
            if (i != 12 && i != 13) *ExpandFlag(i) = 0;
        }
        for (CTrendObj& p : Pens) {
            p.KeptScale = p.scale;
            p.scale = 0;
        }
    } else {
        Expanded = 0;
        for (int i = 0; i < KeptFlagCount; ++i) *ExpandFlag(i) = KeptFlags[i];
        for (CTrendObj& p : Pens) p.scale = p.KeptScale;
    }
    CalcLayout(FALSE);
    Invalidate();
}

void CDrawTrendObj::UpdateTimeFrameButtons() {
    auto choose = [&](int first, LONG kind) {
        // A kind outside 1 to 6 selects the first button, so exactly one of the seven is marked at
        // any time.
        const int chosen = kind >= 1 && kind <= 6 ? int(kind) : 0;
        for (int k = 0; k < 7; ++k) {
            BYTE& state = ButtonStates[first + k];
            state = k == chosen ? BYTE(state | StateSelected) : BYTE(state & ~StateSelected);
        }
    };
    auto repaint = [&](int first) {
        for (int k = 0; k < 7; ++k)
            if (!IsRectEmpty(&ButtonRects[first + k])) InvalidateRect(&ButtonRects[first + k]);
    };
    choose(BtnTimeFrame, DateFrameQueryType);
    repaint(BtnTimeFrame);
    // A compare frame needs a chosen frame.
    const bool available = DateFrameQueryType != 0 && TimeScale != 0;
    for (int k = 0; k < 7; ++k) {
        BYTE& state = ButtonStates[BtnCompareFrame + k];
        state = available ? BYTE(state | StateEnabled) : BYTE(state & ~StateEnabled);
    }
    choose(BtnCompareFrame, CompareFrameKind);
    repaint(BtnCompareFrame);
}

void CDrawTrendObj::ResetButtonStates() {
    for (BYTE& state : ButtonStates) state &= BYTE(~(StateArmed | StatePressed));
    // The paging buttons start disabled; StartRuntime enables them afterwards for a visible data
    // analysis trend.
    for (int i : {BtnPagePrev, BtnPrev, BtnNext, BtnPageNext}) ButtonStates[i] &= BYTE(~StateEnabled);
    for (int i : {BtnPauseRun, BtnExpand, BtnZoom, BtnMeasure, BtnFirstPoint, BtnLastPoint, BtnNextPoint, BtnPrevPoint})
        ButtonStates[i] |= StateEnabled;
    UpdateTimeFrameButtons();
}

BOOL CDrawTrendObj::StartRuntime(BOOL firstStart) {
    // An expanded trend has its flags changed in place, so it is folded back first and starts with
    // its configured settings.
    if (Expanded) ToggleExpand();
    CurrentMultiplier = 1;
    AutoRepeatTick = 0;
    HistoryLoaded = false;
    {
        std::lock_guard guard(WorkerLock);
        WorkerCommand = 0;
        UIWaiting = RefreshPending = ProgressChanged = FreezeFinishPending = false;
    }
    BOOL result = CDrawObj::StartRuntime(firstStart);
    if (!result) {
        EnsurePendingChanges();
        result = TRUE;
    }
    ResolveVariables();
    if (!DataAnalysis) {
        for (CTrendObj& p : Pens) {
            if (p.VariableLink.Variable)
                p.ReadVariableValue();
            else
                p.CurrentValue = 0.0;
            p.KeptScale = p.scale;
        }
        // The enabled state is settled before StartRecording below, so the sampling thread's first
        // step already finds the right one.
        SamplingEnabled = true;
        if (CommandVariableLinks[VarEnable].Variable)
            UpdateEnabledFromVariable();
        else
            UpdateEnabledFromQuality();
        if (!SampleNowEvent) SampleNowEvent = ManualEvent();
        for (CDBVariablePlusBit& link : CommandVariableLinks)
            if (link.Variable) link.AcquireInUse(this);
        std::vector<CDBVariableObj*> distinct;
        for (CTrendObj& p : Pens) {
            if (!p.VariableLink.Variable) continue;
            p.VariableLink.ReleaseInUse();
            p.VariableLink.AcquireInUse(this);
            // Several pens may show the same variable; the list holds it once.
            if (std::find(distinct.begin(), distinct.end(), p.VariableLink.Variable) == distinct.end())
                distinct.push_back(p.VariableLink.Variable);
        }
        {
            // Read by the threads that notify changes.
            std::lock_guard guard(PensLock);
            PenVariables.swap(distinct);
        }
    }
    ResetButtonStates();
    if (!DataAnalysis) StartRecording();
    if (IsVisibleInChain()) {
        if (DataAnalysis)
            for (int i : {BtnPagePrev, BtnPrev, BtnNext, BtnPageNext}) ButtonStates[i] |= StateEnabled;
        WaitForWorker();
        // The data logger is found again at every start: its history is
        // what the trend shows when its screen opens.
        LinkToDataLogger(FALSE);
        if (LoadOnSeparateThread && !WorkerThread) StartWorker();
        // Sampling is already running by now. With a worker, samples taken during the load wait in
        // NewTimeStamps until TransferNewSamples may add them; without one, the load happens right
        // here.
        QueueWorkerCommand(1);
    }
    RequestTimer(FALSE);
    if (Screen) Screen->RegisterTimedObject(this, false);
    return result;
}

// The order matters: change notifications lose their pens first, then the sampling thread ends,
// then the record thread, whose stop writes the last lines, then the worker. Only after that are
// the variables released. SampleNowEvent is closed last because the sampling loop waits on it.
void CDrawTrendObj::StopRuntime() {
    ReleaseTimer();
    {
        std::lock_guard guard(PensLock);
        PenVariables.clear();
    }
    StopRecording();
    StopRecordThread();
    StopWorker();
    CDrawObj::StopRuntime();
    for (CDBVariablePlusBit& link : CommandVariableLinks) link.ReleaseInUse();
    for (CTrendObj& p : Pens) p.VariableLink.ReleaseInUse();
    CloseEvent(SampleNowEvent);
}

void CDrawTrendObj::SetRuntimeActive(BOOL suspend) {
    CDrawObj::SetRuntimeActive(suspend);
    if (!Running) return;
    if (!suspend) {
        if (!DataAnalysis) StartRecording();
        if (LoadOnSeparateThread) StartWorker();
    } else {
        StopRecording();
        StopRecordThread();
        StopWorker();
    }
    // After a suspend there is no worker any more, so this load runs on the calling thread; after
    // a resume it goes to the new worker if there is one.
    QueueWorkerCommand(1);
    for (CDBVariablePlusBit& link : CommandVariableLinks)
        if (link.Variable) link.SetInUseCounted(suspend);
    for (CTrendObj& p : Pens)
        if (p.VariableLink.Variable) p.VariableLink.SetInUseCounted(suspend);
}

void CDrawTrendObj::OnVariableChanged(CDBVariableObj* variable, CPropertyBaseUpdater* changer) {
    {
        std::lock_guard guard(PensLock);
        const bool penVariable = std::find(PenVariables.begin(), PenVariables.end(), variable) != PenVariables.end();
        for (CTrendObj& p : Pens) {
            if (!penVariable) break;
            if (p.VariableLink.Variable != variable) continue;
            // Strings, arrays and structures have no single number to plot, so their changes leave
            // the pen and its statistics alone.
            if (variable->Type == enum_VAR_TYPE_STRING || variable->Type == enum_VAR_TYPE_ARRAY ||
                variable->Type == enum_VAR_TYPE_STRUCT)
                continue;
            p.ReadVariableValue();
            p.LiveStatistics.Add(p.CurrentValue);
            if (logger.IsEmpty()) p.PausedStatistics.Add(p.CurrentValue);
        }
    }
    // The null test keeps a null variable from matching an enable link that is not bound.
    if (variable && variable == CommandVariableLinks[VarEnable].Variable) UpdateEnabledFromVariable();
    // Changes written by this trend are ignored, so SampleStep's reset to 0 does not ask for
    // another sample.
    if (variable && variable == CommandVariableLinks[VarAddValue].Variable && changer != this && SampleNowEvent)
        SetEvent(SampleNowEvent);
    CDrawObj::OnVariableChanged(variable, changer);
}

BOOL CDrawTrendObj::OnVariableValueChanged(CDBVariableObj* variable) {
    const BOOL result = CDrawObj::OnVariableValueChanged(variable);
    // The base class sees every call, but null and the special pointer -1 name no variable and end
    // here. Otherwise null would match each unbound link below.
    if (variable == reinterpret_cast<CDBVariableObj*>(-1) || !variable) return result;
    if (!DataAnalysis && std::find(PenVariables.begin(), PenVariables.end(), variable) != PenVariables.end()) {
        if (ShowPenArea) InvalidatePenArea();
        if (ShowLegend && !Freezed) InvalidateLegendArea();
        UpdateEnabledFromQuality();
    }
    if (CommandVariableLinks[VarStartStop].Variable == variable)
        SetFreezed(LinkValue(CommandVariableLinks[VarStartStop]) != 0.0 ? TRUE : FALSE);
    // A pulse that fires writes 0 first, so a later command bound to the
    // same variable reads 0 and does nothing.
    static const struct {
        int link, mode;
    } pulses[] = {{VarScrollNext, 5}, {VarScrollPrev, 6},     {VarScrollStart, 1},
                  {VarScrollEnd, 0},  {VarScrollNextPage, 3}, {VarScrollPrevPage, 4}};
    for (const auto& c : pulses) {
        CDBVariablePlusBit& link = CommandVariableLinks[c.link];
        if (link.Variable != variable || LinkValue(link) == 0.0) continue;
        ClearCommandVariable(c.link);
        PageScroll(c.mode, 1);
    }
    CDBVariablePlusBit& in = CommandVariableLinks[VarCursorIn];
    if (in.Variable == variable) {
        const double v = LinkValue(in);
        // The range test comes before the conversion, which is undefined for a double that does
        // not fit a DWORD. 12.7 gives position 12; -3, a NaN or a value from 2^32 up gives 0.
        SetCursorPos(v > 0 && v < 4294967296.0 ? DWORD(v) : 0);
    }
    CDBVariablePlusBit& reset = CommandVariableLinks[VarReset];
    if (!DataAnalysis && reset.Variable == variable && LinkValue(reset) != 0.0) {
        ClearCommandVariable(VarReset);
        ResetAllValues();
    }
    return result;
}

void CDrawTrendObj::ResetAllValues() {
    // The worker may be filling the same buffers, so it gets the chance to finish before they are
    // emptied.
    WaitForWorker();
    {
        std::lock_guard guard(SamplesLock);
        // Zeroed time stamps mark empty slots; FillLiveGaps recognises them by the year 0.
        TimeStamps.assign(samples, SYSTEMTIME{});
        BreakFlags.clear();
        LiveBreakFlags.clear();
        for (CTrendObj& p : Pens) {
            std::lock_guard pg(p.Lock);
            p.Values.assign(samples, 0.0);
            p.ValueCount = samples;
        }
        ValidSamples = 0;
    }
    FillPreviewSamples(FALSE, FALSE);
    ResetScrollPos();
    CalcPoints();
    InvalidateTrendArea();
    InvalidateTimeArea();
    for (CTrendObj& p : Pens) {
        if (p.VariableLink.Variable) p.ReadVariableValue();
        p.LiveStatistics.Reset();
        p.PausedStatistics.Reset();
    }
}

void CDrawTrendObj::RepeatHeldPagingButton() {
    // The first held button in this order decides the step of the frame
    // multiplier.
    static const int held[4] = {BtnNext, BtnPrev, BtnPageNext, BtnPagePrev};
    static const int step[4] = {1, -1, 10, -10};
    int which = -1;
    for (int i = 0; i < 4 && which < 0; ++i)
        if (ButtonStates[held[i]] & StateArmed) which = i;
    const DWORD now = GetTickCount();
    if (which < 0) {
        AutoRepeatTick = 0;
        return;
    }
    if (AutoRepeatTick == 0) {
        // The first pass with a button held only starts the clock. 0 means that no button is held,
        // so a tick count that happens to be 0 is stored as 1.
        AutoRepeatTick = now ? now : 1;
        return;
    }
    if (now - AutoRepeatTick < 501) return;
    AutoRepeatTick = now ? now : 1;
    // The multiplier stays within 1 to 100: a page step from 95 gives 100, and from 5 back gives
    // 1.
    const int next = std::clamp(int(CurrentMultiplier) + step[which], 1, 100);
    if (next == CurrentMultiplier) return;
    CurrentMultiplier = BYTE(next);
    for (int i : held)
        if (!IsRectEmpty(&ButtonRects[i])) InvalidateRect(&ButtonRects[i]);
}

BOOL CDrawTrendObj::ProcessPendingChanges() {
    BOOL result = CDrawObj::ProcessPendingChanges();
    bool refresh = false, progress = false, freezeDone = false;
    {
        // The worker's flags are taken and cleared under the lock, and the calls that act on them
        // come after it. FinishFreeze and the repainting thus do not hold up the worker.
        std::lock_guard guard(WorkerLock);
        if (RefreshPending && !UIWaiting) {
            RefreshPending = false;
            refresh = true;
        }
        // Also when the screen waited for the load (no refresh then).
        if (FreezeFinishPending && WorkerCommand == 0) {
            FreezeFinishPending = false;
            freezeDone = true;
        }
        if (ProgressChanged) {
            ProgressChanged = false;
            progress = true;
        }
        // Command 1 stays in the slot until the worker has finished it, so the result is TRUE for
        // as long as a history load is queued or running.
        if (WorkerCommand == 1) result = TRUE;
    }
    if (refresh) {
        // The cached plot is dropped first; a mere repaint could show the old picture again.
        ReleasePlotBitmap();
        Invalidate();
    }
    if (freezeDone) FinishFreeze();
    if (progress && LoadingRect.right > LoadingRect.left && LoadingRect.bottom > LoadingRect.top)
        InvalidateRect(&LoadingRect);
    if (DataAnalysis) RepeatHeldPagingButton();
    if (!DataAnalysis && GetTickCount() - LastRefreshTick > RefreshPeriodMs) {
        LastRefreshTick = GetTickCount();
        TransferNewSamples();
        const DWORD n = NewSampleCount;
        // A frozen trend, or one whose history is not loaded yet, still takes over its samples and
        // reports them through FireUpdateData, but its picture stays as it is. Before the points
        // are computed the worker gets the chance to finish, since it computes them too.
        if (n > 0 && !Freezed && HistoryLoaded) {
            WaitForWorker();
            ShiftGrid(n);
            CalcPoints();
            InvalidateTrendArea();
            InvalidateTimeArea();
        }
        if (n > 0) FireUpdateData(LONG(n));
    }
    return result;
}
