// The trend object: pens of sampled values drawn against a value and a time
// axis, sampled on a thread of its own and optionally recorded to CSV files.
// CDrawTrendObj is the screen object ("Trend"); its pens are in TrendPen.h,
// its stored settings in TrendSettings.h.
#pragma once

#include "platform/win32/Types.h"
#include "platform/gdi/GdiTypes.h"
#include "platform/com/Variant.h"
#include "platform/mfc/OleDateTime.h"
#include "platform/mfc/String.h"
#include "platform/win32/Sync.h"
#include "runtime/drawing/core/DrawObj.h"
#include "runtime/drawing/trend/TrendPen.h"
#include "runtime/drawing/trend/TrendSettings.h"

#include <atomic>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

class CArchive;
class CReport;
class CDBVariableObj;
class CTrendThread;
struct CTrendWorkerShare;
class CTrendCmdTarget;
namespace markup {
class CMarkupArchive;
}

// A measurement between two pens of a data-analysis trend: pens by their
// index among the visible pens, points in plot coordinates.
struct CTrendMeasurement {
    LONG firstPen = -1;
    POINT first{};
    LONG secondPen = -1;
    POINT second{};
};

class CDrawTrendObj : public CDrawObj, public CTrendSettings {
    DECLARE_SERIAL(CDrawTrendObj)
public:
    enum {
        BtnPagePrev = 0,
        BtnPrev,
        BtnPauseRun,
        BtnNext,
        BtnPageNext,
        BtnExpand,
        BtnZoom,
        BtnMeasure,
        BtnFirstPoint,
        BtnLastPoint,
        BtnPrevPoint,
        BtnNextPoint,
        BtnZoomLeft,
        BtnZoomRight,
        BtnZoomTop,
        BtnZoomBottom,
        BtnTimeFrame = 16,
        BtnCompareFrame = 23,
        ButtonCount = 30
    };
    // The state bits of a button (time-frame and compare buttons alike).
    enum : BYTE { StateArmed = 0x01, StatePressed = 0x02, StateSelected = 0x04, StateEnabled = 0x08 };

    CDrawTrendObj();
    explicit CDrawTrendObj(const RECT& rect);
    ~CDrawTrendObj() override;

    // Trends come from the pool "DrawTrend" when the setting
    // "DrawTrendObjhHeap" is not 0; past its limit the allocation fails.
    static void* operator new(size_t size);
    static void operator delete(void* object);

    void InitDefaults();

    // ---- overrides of the drawing object --------------------------------
    int GetObjectInfo(CString& name, CString& typeText, BOOL noMarker) override;
    int GetStateImage() override { return DataAnalysis ? 134 : 76; }
    void OnVariableChanged(CDBVariableObj* variable, CPropertyBaseUpdater* changer) override;
    BOOL GetEventPrototypes(CStringList& list, int* count, BOOL withVariables) override;
    void SerializeXML(markup::CMarkupArchive& ar) override;
    void Serialize(CArchive& ar) override;
    void RecalcPosition(CDrawObj* container, BOOL notify) override;
    void SetPosition(const RECT& rect) override;
    void SetLogicalRect(const RECT& rect) override;
    BOOL StartRuntime(BOOL firstStart) override;
    void StopRuntime() override;
    void SetRuntimeActive(BOOL suspend) override;
    BOOL OnVariableValueChanged(CDBVariableObj* variable) override;
    BOOL ProcessPendingChanges() override;
    void Draw(HDC dc) override;
    void Invalidate() override;
    void InvalidateRect(const RECT* rect) override;

    // ---- the trend's own operations --------------------------------------
    virtual void DrawPen(HDC dc, CTrendObj& pen, BOOL selected, CTrendObj* partner);
    virtual void DrawTrendArea(HDC dc);
    virtual void DrawTimeArea(HDC dc);
    virtual void CalcLayout(BOOL now);
    virtual void DrawXGrid(HDC dc);
    virtual void DrawYGrid(HDC dc);
    virtual void CalcTimeScale();
    virtual void CalcPoints();

    // Pens.
    void AddPen(const CTrendObj& pen);
    void RemovePen(const CTrendObj& pen);
    CTrendObj* FindPen(const CString& penName);

    // Sampling window and coordinates.
    void ApplyPlotExtent(DWORD extent);
    void FillPreviewSamples(BOOL fill, BOOL keepTime);
    void ResetScrollPos();
    void CalcTimeAxisPositions();
    void DrawPenLine(HDC dc, const POINT* points, DWORD count, BOOL step, CTrendObj& pen);
    void DrawValueLine(HDC dc, CTrendObj& pen, double value, const LOGPEN& line);
    void DrawPens(HDC dc);

    // Data-analysis drawing.
    void DrawCursorLabel(HDC dc, CTrendObj& pen);
    void DrawCursorTimeLabel(HDC dc);
    void DrawMeasurement(HDC dc, const CTrendMeasurement& measurement);
    void FillPenBand(HDC dc, CTrendObj& pen, CTrendObj& partner);
    void SnapMeasurePoint(POINT& point);
    // The date and milliseconds under the cursor; FALSE when there is none.
    BOOL GetCursorDateTime(COleDateTime& date, WORD& msec);
    void GetTimeFrameButtonTexts(CString& frameUnit, CString& shiftUnit);
    // The pen of an index among the visible pens, or null.
    CTrendObj* GetVisiblePen(LONG index);
    // The pen of a legend index (among the pens the legend lists), or null.
    CTrendObj* GetListedPen(LONG index);

    // Button states and the expanded state.
    void ResetButtonStates();
    void UpdateTimeFrameButtons();
    void ToggleExpand();
    // Steps the frame multiplier while a paging button of a data-analysis
    // trend is held (on the screen timer).
    void RepeatHeldPagingButton();

    // ---- operator's pen dialog and pen selection (TrendPenDialog.cpp, TrendPeriodDialog.cpp)
    // TRUE when the operator confirmed the pen's settings.
    BOOL EditPenProperties(CTrendObj& pen);
    void SelectPen(CTrendObj& pen, LONG legendIndex);
    // Runs a pen settings dialog modally; tests drive their own.
    using PenDialogRunner = INT_PTR (*)(class CTrendPenSettings& dialog);
    static void SetPenDialogRunner(PenDialogRunner runner);
    // The period dialog of a data analysis (the displayed and compare frames).
    BOOL ShowFilterDialog();
    using FilterDialogRunner = INT_PTR (*)(class CDBFilter& dialog);
    static void SetFilterDialogRunner(FilterDialogRunner runner);
    // ---- end of the operator's dialogs

    // Plot cache and invalidation.
    void ReleasePlotBitmap();
    void AddClipRect(const RECT& rect);
    void DrawPensClipped(HDC target);
    void InvalidateTrendArea();
    void InvalidatePenArea();
    void InvalidateTimeArea();
    void InvalidateLegendArea();

    // Threads.
    void StartRecording();
    void StopRecording();
    void InitSamplingPeriod();
    void SampleStep();
    void RequestRecordFlush();
    void StopRecordThread();
    void StartWorker();
    void StopWorker();
    // Waits for the end of the sampling or recording-file thread, reporting
    // a stop that takes longer than ThreadStopTimeoutMs.
    void JoinTrendThread(CTrendThread*& thread, const char* what);
    // FALSE when the worker did not finish its pass within the time-out.
    BOOL WaitForWorker(DWORD timeoutMs = 30000);
    void QueueWorkerCommand(BYTE command);
    void TransferNewSamples();
    // Filler samples for the periods the sampling missed (under SamplesLock).
    std::vector<BYTE> FillLiveGaps();
    void ShiftGrid(DWORD count);
    void SetSamplingEnabled(bool on);
    bool IsRecording() const { return SamplingThread != nullptr; }
    // Sampling without a thread: one sample of every pen at the given time.
    void TakeSample(const SYSTEMTIME& now);

    // Recording files.
    void OpenRecordFile();
    void FlushRecordCache();
    CString FormatRecordLine(const SYSTEMTIME& time);
    CString FormatRecordHeader();
    CString GetRecordBaseName();
    CString GetRecordFolder();

    // Run time.
    void ResolveVariables();
    void UpdateEnabledFromVariable();
    void UpdateEnabledFromQuality();
    void ResetAllValues();

    // ---- automation (TrendCmdTarget.cpp) -----------------------------------
    // The trend's own automation object, made on the first request and kept
    // without a reference of the trend's; addRef adds one for the caller.
    IDispatch* GetTrendDispatch(BOOL addRef);
    void GetAutomationInfo(CPtrArray& dispatches, CStringArray& interfaceNames,
                           CStringArray& eventInterfaceNames) override;
    void ReleaseTrendAutomation();
    CTrendCmdTarget* TrendAutomationObject = nullptr;
    IDispatch* TrendAutomationDispatch = nullptr;

    // ---- copies (TrendCopy.cpp) -------------------------------------------
    void CopyFrom(const CDrawObj& source, IDrawScreen* screen) override;
    CDrawObj* Clone(IDrawScreen* screen) override;

    // ---- external settings file (TrendSettingsFile.cpp) ------------------
    BOOL LoadExtSettings() override;
    BOOL SaveExtSettings() override;

    // ---- colour effects and the inside rectangle (TrendOverrides.cpp) ----
    void SaveRestoreColors(BOOL save) override;
    void SetGrayColors() override;
    void LightenColors(int delta) override;
    void DarkenColors(int delta) override;
    RECT GetInsideRect() override;
    // Fonts, variables and ranges, and colours from another trend, pen by
    // pen name, after the base's restyling.
    BOOL CopyStyleFrom(CDrawObj* symbol, CDrawObj* keep, const CString& pubName, DWORD keepFlags, int& counter,
                       BOOL children) override;
    void ApplyStyleSource() override;
    // After restyling and loads: a data analysis places its points again.
    void AfterUpdate();

    // ---- texts and variable names (TrendTexts.cpp) -----------------------
    void GetTextStrings(CMapStringToString& map) override;
    void ReplaceTextStrings(const CMapStringToString& map) override;
    void GetVariableNames(CMapStringToString& map) override;
    void ReplaceVariableNames(const CMapStringToString& map) override;
    BOOL GetUsedVariables(CStringList& list) override;
    BOOL UsesLinks(DWORD mask) override;

    // ---- history: data-logger link, history loads, CSV import, network --
    // (TrendHistory.cpp, TrendCsvImport.cpp, TrendNetHistory.cpp)
    struct HistoryState;  // connections and the network session
    struct HistoryStateDeleter {
        void operator()(HistoryState* state) const;
    };
    // The data logger of a name in the project of a screen; installed by the
    // application (the project document lives above this library).
    using DataLoggerFinder = CReport* (*)(IDrawScreen* screen, const CString& name);
    static void SetDataLoggerFinder(DataLoggerFinder finder);
    // Lines for the output window's "DBMS Log" page (colour 2 = error).
    static void SetDBMSMessageSink(void (*sink)(const CString& text, int colour));
    BOOL LinkToDataLogger(BOOL updatePens);
    void UpdateDataLoggerLink();
    // The pen of a data-logger column among the pens or the compare pens.
    CTrendObj* FindPen(const CString& column, BOOL comparePens);
    void OpenHistoryDatabase();
    void CloseHistoryDatabase();
    BOOL IsHistoryDatabaseOpen() const;
    // TRUE when a load was attempted (also when it read no row).
    BOOL LoadHistory(BOOL frozen);
    // The time is moved into the time the trend shows (LoadedTimeShift):
    // fromUtc for a universal time, else a time of the station's own.
    void SetSampleTime(const CString& time, const CString& msecText, double gapDays, double periodDays, UINT& index,
                       BOOL frozen, BOOL fromUtc);
    // The same with a date (0: none) in place of its text.
    void SetSampleDate(DATE date, const CString& msecText, double gapDays, double periodDays, UINT& index, BOOL frozen,
                       BOOL fromUtc);
    // The days that move a loaded time into the time the trend shows (the
    // client's on a copy served to a client that told its offset, else the
    // station's): a universal time by that zone's offset, a time of the
    // station's own by the difference. StoredTime goes the other way.
    double LoadedTimeShift(BOOL fromUtc);
    COleDateTime StoredTime(const COleDateTime& shown, BOOL utc);
    void SetSampleValue(const CString& text, CTrendObj& pen, UINT index, BOOL frozen);
    // A value the engine holds as a number (no text on the way).
    void SetSampleNumber(double value, CTrendObj& pen, UINT index, BOOL frozen);
    void CountRecordsToLoad(const CString& source);
    BOOL AutoScalePen(CTrendObj& pen);
    // The SELECT of a plain (not data-analysis) load; empty when no visible
    // pen has a column or the trend's own texts are refused.
    CString BuildHistoryStatement();
    // CSV text of the trend's recording files.
    BOOL ImportLastRecordingFile();
    BOOL ImportCSVText(const CString& text, UINT from, UINT to);
    // A UTF-16 CSV file (byte-order mark) into positions from .. to - 1;
    // through the worker (command 5) when there is one. FALSE when the file
    // cannot be read.
    BOOL ImportFromFile(const CString& fileName, UINT from, UINT to);
    CString ImportText;
    UINT ImportFrom = 0, ImportTo = 0;
    void ParseCSVLine(char16_t* line, UINT index);
    // Network history: request texts and the reply decoder.
    CString BuildDataRequestText(BOOL comparePeriod, const CString& columns, const CString& timeStampColumn);
    CString BuildLogonText(const CString& user, const CString& password);
    void OnServerReply(UINT code, UINT result, const CString& text);
    void OnServerTimeout();
    void OnServerError(long errorCode);
    // The columns of a data request: the fixed ones, then per visible pen
    // its value and the quality, time-stamp and update-count columns its
    // column records (the decoder reads the same fields back).
    CString BuildNetColumnList(BOOL compare);
    BOOL NextReplyRecord(UINT& index, BOOL frozen, BOOL compareSeries, const char16_t* column);
    // FALSE when the record holds no sample (its time does not read).
    BOOL ParseReplyRecord(CString& record, UINT& index, BOOL frozen, BOOL compareSeries, const char16_t* column);
    CString LastHistoryError() const;
    std::unique_ptr<HistoryState, HistoryStateDeleter> History;
    CReport* LinkedLogger = nullptr;  // not owned; resolved again by every link
    CString ConnectionOverride;
    std::list<CTrendObj> ComparePens;
    std::vector<CTrendObj*> InvisiblePens;
    CTrendHistoryPoint CurrentRow;
    DWORD InvalidRows = 0;
    COleDateTime EarliestRecord, LatestRecord;
    // The network session with the history server.
    DWORD LogonId = 0;
    BYTE LoggedOn = 0, RequestPending = 0, RetryAllowed = 1, RetryRequested = 0;
    CString ServerUser, ServerPassword;
    CString ReplyText, LastRequestText;
    int ReplyPos = 0, RecordEnd = 0;
    // The character of the file being imported that separates decimals.
    char16_t ImportDecimalSep = u'.';

protected:
    bool ComparePeriodSet() const;
    // A served copy reads the logger's universal time column, else the
    // local-time column.
    bool HistoryReadsUtc() const;
    CString HistoryTimeColumn() const;
    CString BuildHistoryColumnList(BOOL collectInvisible);
    CString DateRangeCondition(const CString& column, const COleDateTime& from, const COleDateTime& to) const;
    double HistoryPeriodDays() const;
    void PrepareHistoryLoad(BOOL frozen);
    void TakeTimeFrames();
    void ReadHistoryRows(BOOL frozen, UINT& index);
    void ReadTimeStampColumns(BOOL frozen);
    void FinishHistoryLoad(BOOL frozen, UINT index);
    void CountHistoryRow(DWORD step);
    void StoreSampleNumber(double value, CTrendObj& pen, UINT index, BOOL frozen);
    void LoadHistoryFromServer(BOOL frozen, UINT& index);
    void RequestHistoryFromServer(BOOL frozen, UINT& index);
    // One data request answered: TRUE with the reply in ReplyText.
    BOOL RequestServerRows(BOOL comparePeriod, const CString& columns, const CString& timeStampColumn);
    void ReadServerReply(UINT& index, BOOL frozen, BOOL compareSeries, const char16_t* column);
    void OnServerFailure();
    BOOL SendServerRequest(UINT code, UINT param1, const CString& text);
    void LogoutFromServer();

public:
    // ---- run time ---------------------------------------------------------
    struct Period {
        BYTE hour = 0, min = 0, sec = 0;
        WORD msec = 250, spu = 4, vhour = 0;
        BYTE vmin = 10, vsec = 0;
    } RequestedPeriod;
    struct Started {
        BYTE hour = 0, min = 0, sec = 0;
        WORD msec = 250;
    } StartedPeriod;
    std::vector<SYSTEMTIME> TimeStamps;
    std::vector<SYSTEMTIME> PausedTimeStamps;
    // Per sample slot, from the history load: 1 = a gap follows, 2 = first
    // after a gap; the plot marks each gap with a band.
    std::vector<BYTE> BreakFlags;
    // The same for the live samples, moved with them: where sampling stopped
    // (bad quality parks it), the time it missed is filled as the load fills
    // a gap in its table.
    std::vector<BYTE> LiveBreakFlags;
    LONG CurrentSelectedPen = -1;
    LONG CompareFrameKind = 0;
    BYTE CurrentMultiplier = 1;
    // Tick of the last auto-repeat step of a held paging button, 0 = none.
    DWORD AutoRepeatTick = 0;
    COleDateTime dateFromCurrent, dateToCurrent;
    // Measurements of a data-analysis trend: the placed ones (emptied by the
    // layout) and the one the operator is placing.
    std::vector<CTrendMeasurement> Measurements;
    CTrendMeasurement CurrentMeasurement;
    POINT MeasureStart{};
    bool MeasureStartSet = false;
    BYTE ZoomMode = 0, MeasureMode = 0;
    LONG CurrentTopPen = 0;
    CDBVariablePlusBit CommandVariableLinks[CommandVariableCount];
    std::vector<CDBVariableObj*> PenVariables;

    // Layout.
    RECT TrendAreaRect{}, PaintAreaRect{}, PenAreaRect{}, TimeAreaRect{}, LegendAreaRect{}, LegendUpRect{},
        LegendDownRect{}, TitleRect{}, LoadingRect{};
    RECT ButtonRects[ButtonCount]{};
    BYTE ButtonStates[ButtonCount]{};
    double XGridStep = 1.0, YGridStep = 1.0;
    int HalfPlotWidth = 0;
    // Room a time label keeps from each end of the time area. A printed
    // chart needs it: its labels are measured in whole report units but
    // printed at the printer's finer steps, and the area's frame line lies
    // inside its rectangle.
    int TimeLabelMargin = 0;

    // Sampling window.
    DWORD ViewSamples = 0;
    double PixelsPerSample = 1.0;
    double VisibleWindowMs = 0.0;
    double SamplePeriodMs = 1.0;
    DWORD ScrollPosition = 0;
    DWORD ValidSamples = 0;
    DWORD SavedValidSamples = 0;
    DWORD AllocatedSamples = 0;
    BYTE Freezed = 0;
    DWORD CursorPos = 0;
    bool HistoryLoaded = false;

    // Plot cache.
    HDC MemoryDC = nullptr;
    HBITMAP PlotBitmap = nullptr;
    HGDIOBJ PreviousBitmap = nullptr;
    HRGN PendingClipRegion = nullptr;

    // Sampling thread.
    CTrendThread* SamplingThread = nullptr;
    HANDLE SamplingStopEvent = nullptr;
    HANDLE SampleNowEvent = nullptr;
    // Parks the sampling thread while sampling is disabled.
    HANDLE SamplingWakeEvent = nullptr;
    std::atomic<bool> StopRequested{false};
    std::atomic<bool> SamplingEnabled{true};
    bool SampleDue = false;
    bool TickMode = true;
    DWORD TickPeriodMs = 250;
    DWORD LastSampleTick = 0;
    SYSTEMTIME LastSampleTime{};
    LONGLONG SamplePeriodSeconds = 0;
    DWORD RefreshPeriodMs = 1000;
    DWORD LastRefreshTick = 0;
    // Samples taken and not yet on the page: at most this many (16 bytes and
    // 8 a pen each).
    static constexpr size_t kMaxWaitingSamples = 65536;
    std::mutex SamplesLock;  // NewTimeStamps and every pen's NewValues
    std::deque<SYSTEMTIME> NewTimeStamps;
    DWORD NewSampleCount = 0;
    // Guards the pen list against the sampling thread while the UI changes it.
    std::mutex PensLock;

    // Record-file thread.
    CTrendThread* RecordThread = nullptr;
    HANDLE RecordFlushEvent = nullptr;
    HANDLE RecordFileStopEvent = nullptr;
    std::mutex RecordCacheLock;
    std::u16string RecordCache;
    DWORD RecordCacheLines = 0;
    std::atomic<bool> RecordFileReady{false};
    CString RecordFilePath;
    // The lines of a failed flush, written first at the next one; at most
    // RecordPendingLimit code units, the oldest lines dropped beyond it.
    std::u16string RecordPending;
    static constexpr size_t RecordPendingLimit = 512 * 1024;
    // A file that stays unwritable is reported once, not at every flush,
    // until a flush goes through again.
    bool RecordFailSaid = false, RecordDropSaid = false;
    std::mutex RecordFileLock;  // one flush at a time
    // Reports of the recording file (the output window's "System" page).
    static void SetSystemMessageSink(void (*sink)(const CString& text));

    // Worker thread.
    CTrendThread* WorkerThread = nullptr;
    std::mutex WorkerLock;
    BYTE WorkerCommand = 0;
    bool UIWaiting = false;
    bool RefreshPending = false;
    // A pause's load on the worker is done: the screen places the cursor and
    // sets the buttons of the pause (FinishFreeze).
    bool FreezeFinishPending = false;
    bool ProgressChanged = false;
    HANDLE WorkerCommandEvent = nullptr, WorkerRecalcEvent = nullptr, WorkerDoneEvent = nullptr,
           WorkerStopEvent = nullptr;
    // Written by the worker, read by the painting.
    std::atomic<DWORD> ProgressTotal{0}, ProgressDone{0};
    std::atomic<DWORD> WorkerThreadId{0};
    std::shared_ptr<CTrendWorkerShare> WorkerShare;
    // How long stopping a thread waits for it before leaving it to end on
    // its own (tests shorten it).
    DWORD ThreadStopTimeoutMs = 30000;
    // Hands the history database to keeper (a worker left blocked in a query
    // still uses it).
    void KeepHistoryAlive(std::shared_ptr<void>& keeper);

    // ==== interaction: time area, scales, legend, script events, cursor, zoom
    // and pan, paging and freeze, time frames, pointer and keys ==============
    // Input overrides of the drawing object (the view asks the Wants* first).
    BOOL WantsKeyboard() override;
    BOOL WantsMouseButtons() override;
    BOOL WantsWheel() override;
    BOOL OnLButtonDown(UINT flags, POINT point) override;
    BOOL OnMouseMove(UINT flags, POINT point) override;
    BOOL OnLButtonUp(UINT flags, POINT point) override;
    BOOL OnLButtonDblClk(UINT flags, POINT point) override;
    BOOL OnKeyDown(UINT key, UINT repeat, UINT flags) override;
    void OnCancelMode() override;
    void OnMouseWheel(int button, int shift, int delta, POINT point) override;
    void ClearMeasurements();

    // Areas.
    // An area's background in its fill, outlined with the selected pen;
    // nothing for a hollow fill.
    void FillFramedArea(HDC dc, const LOGBRUSH& fill, const RECT& area) const;
    void DrawPenArea(HDC dc);
    // flags bit 0: an X pen of an XY trend.
    void DrawPenScale(HDC dc, CTrendObj& pen, UINT flags);
    void DrawLegend(HDC dc);
    CTrendObj* LegendRowFromPoint(POINT point, LONG& index);
    CTrendObj* LegendCheckBoxFromPoint(POINT point);
    // The offset of a value along an extent of the pen's current range; 0
    // for an empty range.
    static int ValueOffset(const CTrendObj& pen, double value, int extent);

    // Script events of the trend's own (28 and up).
    enum {
        EvUpdateData = 28,
        EvStartRecording,
        EvFailedCreatingThread,
        EvStopRecording,
        EvErrorRecordset,
        EvPageChanged,
        EvPageEnd,
        EvPageStart,
        EvPositionScrolled,
        EvChangingState,
        EvRecordsetQueryStart,
        EvRecordsetMoveNext,
        EvRecordsetQueryEnd,
        EvCursorPosChanged,
        EvExportStart,
        EvExportNext,
        EvExportEnd,
        EvImportStart,
        EvImportNext,
        EvImportEnd,
        EvPagePrev,
        EvPrev,
        EvPauseRun,
        EvNext,
        EvPageNext,
        EvExpand,
        EvZoomAreaChanged,
        EvStartZoom,
        EvResetZoom,
        EvResetPan,
        EvFirstPoint,
        EvLastPoint,
        EvNextPoint,
        EvPrevPoint
    };
    // The load and import events run only where the script engine lives:
    // on the screen's thread, never while a worker does the loading.
    bool LoadEventsAllowed() const { return !LoadOnSeparateThread && !WorkerThread; }
    void FireUpdateData(LONG count);
    void FireErrorRecordset(const CString& text);
    BOOL FireChangingState();
    BOOL FireRecordsetMoveNext(LONG record);
    void FireCursorPosChanged(LONG position);
    BOOL FireExportNext(LONG record);
    BOOL FireImportNext(LONG line);
    void FireZoomAreaChanged();
    BOOL FireStartZoom(LONG from, LONG to);
    BOOL FireResetZoom();
    BOOL FireResetPan();

    // Cursor and queries.
    BOOL SetCursorPos(DWORD position);
    BOOL MoveCursorToMousePos();
    // 7 first, 8 last, 9 next, 10 previous point (data-analysis kind).
    BOOL MoveCursorToPoint(int direction);
    void GetCursorClientPos(SHORT& x, SHORT& y);
    void SetZoomRect(const RECT& rect, BOOL resetDrag);
    BOOL GetZoomAreaDateTimeFrom(COleDateTime& date, WORD& msec);
    BOOL GetZoomAreaDateTimeTo(COleDateTime& date, WORD& msec);
    BOOL GetZoomAreaScaleValues(const CString& penName, double& from, double& to);

    // Zoom and pan.
    BOOL StartZoomMode(int mode, int x, int y, BOOL apply);
    BOOL MoveZoomRect(int x, int y, BOOL start, BOOL resize);
    BOOL ResetZoom();
    BOOL StartPanMode(CTrendObj* pen);
    BOOL ResetPan();
    void DrawZoomArea(HDC dc);

    // Paging, freeze and button states.
    // Modes: 0 newest page, 1 oldest, 2 page N, 3 next, 4 previous, 5 N
    // samples newer, 6 N samples older.
    void PageScroll(int mode, DWORD count);
    void SetFreezed(BOOL freeze);
    // The cursor and the buttons of a pause whose history is in.
    void FinishFreeze();
    // A pause whose history the worker still writes: the pointer and the
    // keys other than the resume are refused, paging asked for meanwhile (a
    // key, a button, a command variable, a script) is kept, a few steps, and
    // done once the history is in (FinishFreeze), rather than read
    // half-written samples; waiting for the worker instead would cut the
    // load short.
    bool PauseLoading();
    std::vector<std::pair<int, DWORD>> PagingWhileLoading;
    void UpdateNavigationButtons();
    void UpdateDateFrameButtons();
    void UpdatePointButtons();
    // Asks for the history of the current view (the worker's load, or a load
    // at once without a worker).
    void RequestHistoryLoad();

    // Time frames.
    void GetCurrentTimeFrame(COleDateTime& from, COleDateTime& to);
    void GetCompareTimeFrame(COleDateTime& from, COleDateTime& to);
    void SetDateFrame(const COleDateTime& from, const COleDateTime& to);
    void PrepareComparePens();
    void CalcTimeFramePoints();
    void CalcTimeFramePenPoints(CTrendObj& pen, int& counter, BOOL compare);
    // The local time the frames are computed from (a test may fix it).
    static void SetFrameClock(COleDateTime (*clock)());
    static COleDateTime FrameNow();
    // The present in the time the trend shows (the client's on a served copy).
    COleDateTime ShownNow() const;

    RECT ZoomRect{}, ZoomDragOrigin{};
    bool Zoomed = false;
    BYTE ZoomRectState = 0;
    POINT PressPoint{};
    bool Pressing = false;
    POINT FirstCorner{};
    bool FirstCornerPending = false;
    // Per applied zoom step: two value fractions, two time-axis factors.
    std::vector<double> ZoomHistory[4];
    COleDateTime SavedFrameFrom, SavedFrameTo;
    bool PanMoved = false;
    bool CursorPagingGuard = false;
    DWORD MouseOffsetRight = 0, MouseOffsetBottom = 0;
    SHORT RememberedMultiplier = 1;
    // The point of the pointer message being handled: while a handler runs,
    // the pointer position is the message's, not where the pointer is now.
    POINT LastPointer{};
    bool LastPointerSet = false;
    bool InPointerHandler = false;
    LONG FramePage = 0, FrameShift = 0;
    COleDateTime dateFrom, dateTo, dateFromCompare, dateToCompare, dateFromCompareCurrent, dateToCompareCurrent,
        LastFrameStart;
    bool FrameAtCursor = false;
    DWORD SmallestPointPos = 0, LargestPointPos = 0;
    // ==== end of the interaction block =======================================

protected:
    void Construct();
    // Drops the pens and the sample times (a load or a copy replaces them).
    void ClearPens();
    // The settings a load derives from the ones it read.
    void FinishSettingsLoad();
    void FreeSampleBuffers();
    bool OnWorkerThread() const;
    void RunWorkerCommand(BYTE command);
    void WorkerLoop();
    void SamplingLoop();
    void RecordLoop();
    int PlotExtent() const;
    // CalcLayout's stages, in the order they take their room from the free area.
    RECT LayoutButtons(const RECT& client);
    int LayoutLegend(RECT& free);
    void LayoutTitle(RECT& free);
    void LayoutTimeArea(RECT& free, SIZE& timeSample, SIZE& dateSample);
    void LayoutPenArea(RECT& free);
    void LayoutValueScales(RECT& free, const RECT& drawRect, bool anyScale, std::vector<bool>& across);
    void AlignToTimeLabels(RECT& free, const std::vector<bool>& across, SIZE timeSample, SIZE dateSample);
    void PlaceTrendArea(const RECT& free, const RECT& drawRect, int legendLine);
    void PaintButton(HDC dc, int index);
    CString ButtonCaption(int index);
    void DrawTimeFrameLine(HDC dc, const POINT* points, DWORD count, BOOL step, CTrendObj& pen);
    void DrawLabelBox(HDC dc, CTrendObj& pen, POINT point, int radius, const CString& text);
    void ReportSystem(const CString& text);
    void ReportDamagedFile(const CString& path);
    // The program log ("System" page), or the client's error queue for a
    // copy served to a network client.
    void LogProgramMessage(const CString& text);
    bool IsWriteable(CDBVariablePlusBit& link);
    void ClearCommandVariable(int index);
    friend class CTrendThread;
    friend class CTrendCmdTarget;
};
