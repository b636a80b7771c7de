// CDrawAlarmWnd: the alarm window. It lists the project's alarm thresholds
// that pass its filter, one row each, and updates them from its screen's
// timer: the alarm side only queues the changed thresholds
// (OnAlarmStateChanged, on the changing thread), one row changes per tick.
// Its buttons and hot keys acknowledge and reset the selected or all
// alarms, switch the alarm sound, open the alarms' help and edit their
// comments. Stored under the type name "AlarmWnd".
#pragma once

#include "runtime/drawing/viewers/ListWindowFrame.h"
#include "runtime/drawing/viewers/ViewerStation.h"

#include <map>
#include <memory>
#include <mutex>
#include <vector>

class CAlarmManager;
class CAlarmThresholdObject;
class CWdeDoc;

class CDrawAlarmWnd : public CListWindowFrame, public IViewerStationClient {
    DECLARE_SERIAL(CDrawAlarmWnd)
public:
    // Field kinds, as the control carries them.
    enum Field {
        fieldText,
        fieldOn,
        fieldAck,
        fieldOff,
        fieldReset,
        fieldDuration,
        fieldSeverity,
        fieldStatus,
        fieldCondition,
        fieldImage,
        fieldTotalTimeOn,
        fieldTotalNumOn,
        fieldTotalNumAck,
        fieldTotalNumReset,
        fieldCount
    };
    // Buttons, in bar order (bit = 1 << button).
    enum Button {
        buttonAckSel,
        buttonAckAll,
        buttonResetSel,
        buttonResetAll,
        buttonSound,
        buttonHelp,
        buttonHistory,
        buttonComment,
        buttonCount
    };
    // The window's own script events, after the common ones.
    enum Event {
        eventInsertOrUpdate = 28,
        eventAckSel,
        eventAckAll,
        eventResetSel,
        eventResetAll,
        eventToggleSound,
        eventGetHistory,
        eventHelp,
        eventCommentSel,
    };
    // The stored order of the per-field settings.
    static const int kFileOrder[fieldCount];

    CDrawAlarmWnd();
    explicit CDrawAlarmWnd(const RECT& rect);
    ~CDrawAlarmWnd() override;
    // Pooled when General/DrawAlarmWndhHeap is not 0 (that many windows at
    // most; one more is refused with the memory exception).
    static void* operator new(size_t size);
    static void operator delete(void* p, size_t size);
    static UINT GetLiveCount();

    // ---- CPropertyBaseUpdater / CDrawObj.
    int GetObjectInfo(CString& name, CString& typeText, BOOL noMarker) override;
    int GetStateImage() override { return 99; }
    void CopyFrom(const CPropertyBaseUpdater& source) override;
    // The alarm side's notice of a changed threshold (any thread).
    void OnAlarmStateChanged(CAlarmThresholdObject* threshold, int status) override;
    CViewerCmdTarget* CreateKindAutomation() override;
    const char16_t* GetKindInterfaceName() const override { return u"AlarmWndInterface"; }
    const char16_t* GetKindEventInterfaceName() const override { return u"_AlarmWnd"; }
    BOOL GetEventPrototypes(CStringList& list, int* count, BOOL withVariables) override;
    void SerializeXML(markup::CMarkupArchive& ar) override;
    void Serialize(CArchive& ar) override;
    void GetName(CString& name) override;
    void GetTextStrings(CMapStringToString& map) override;
    void ReplaceTextStrings(const CMapStringToString& map) override;
    BOOL CopyStyleFrom(CDrawObj* symbol, CDrawObj* keep, const CString& pubName, DWORD keepFlags, int& counter,
                       BOOL children) override;
    void TakeStyleColors(const CListWindowFrame& style, bool back, bool fore) override;
    BOOL StartRuntime(BOOL firstStart) override;
    void StopRuntime() override;
    BOOL OnVariableValueChanged(CDBVariableObj* variable) override;
    CDrawObj* Clone(IDrawScreen* screen) override;
    using CDrawObj::CopyFrom;
    void CopyFrom(const CDrawObj& source, IDrawScreen* screen) override;

    // ---- The frame's hooks.
    CString GetDefaultFieldCaption(int kind) const override;
    CString GetDefaultButtonCaption(int button) const override;
    bool GetButtonIcons(int button, bool enabled, UINT (&ids)[3]) const override;
    UINT GetReportControlId() const override { return 1100; }
    const char16_t* GetSourceFileName() const override { return u"..\\DrawAlarmWnd"; }
    bool IsButtonLaidOut(int button) override;
    void RunButtonAction(int button) override;
    DWORD GetSelectionButtons() const override { return 0x01 | 0x04 | 0x20 | 0x40 | 0x80; }
    bool OnHotKey(UINT key, bool ctrl) override;
    int CompareRows(int item1, int kind, int item2) override;
    LRESULT OnListNotify(NMHDR* notification) override;
    void Refresh() override;
    int GetDefaultFieldWidth(int kind) override;
    bool IsFreeTextField(int kind) override;
    // An alarm that is on and waits for its acknowledge shows bold.
    bool HasBoldRows() const override { return true; }

    // ---- The active-alarm list.
    // Brings the threshold's row up to date; TRUE when a row was inserted.
    virtual BOOL InsertOrUpdateAlarm(CAlarmThresholdObject* threshold);
    // A threshold that was queued is gone meanwhile: its row goes.
    virtual void OnThresholdGone(DWORD handle);
    // A row deleted to be inserted again, and how the operator had it.
    struct RowSelection {
        bool selected = false, focused = false;
    };
    RowSelection DeleteAlarmRow(int item);
    void RestoreSelection(int item, RowSelection kept);
    // The state of the network source shown in place of the alarms.
    virtual void SetStatusText(const CString& text);
    virtual void ClearStatusText();
    BOOL FilterAlarm(CAlarmThresholdObject* threshold, CString& text);
    CString FormatAlarmTime(const SYSTEMTIME& time);
    CString FormatAlarmDuration(const COleDateTimeSpan& span);
    void RunAlarmCommands(CAlarmThresholdObject* threshold);
    int MeasurePreviewHeight(const CString& text);
    // The root row of the threshold, -2 when it has none.
    int FindAlarmRow(DWORD handle);
    // The threshold of a root row; null for a child row or a row of no threshold.
    CAlarmThresholdObject* RowThreshold(int item);
    bool IsNetworkSource() const { return !NetworkServer.IsEmpty(); }

    // ---- Operator commands.
    BOOL AckSelectedAlarms();
    void AckAllAlarms();
    BOOL ResetSelectedAlarms();
    void ResetAllAlarms();
    void ToggleSound();
    BOOL OpenSelectedHelp();
    void CommentSelectedAlarms();
    // The logged events of the one selected alarm as its child rows: each
    // occurrence under the alarm, its acknowledge, off and reset events
    // under the occurrence. 0 when the local historical log cannot be
    // opened, else 1 (also when nothing was selected or nothing came).
    BOOL GetSelHistory();
    void SendHistoryRequest();
    void AddServerHistoryRecord(HREPORTNODE parent, const CString& record);
    // Adds or completes one history row; time is changed to its shown form.
    void AddHistoryRow(HREPORTNODE parent, const CString& msec, CString& time, const CString& event,
                       const CString& duration, const CString& uniqueId, const CString& transactionId);
    // The thresholds of the selected root rows, in selection order.
    std::vector<CAlarmThresholdObject*> SelectedThresholds();
    // Acknowledges from this window are marked as commented (the screen
    // serves a web client).
    bool AcksWithoutPrompt();
    // The project's alarms (a child project's parent's); null without one.
    CAlarmManager* GetAlarmManager();

    // ---- Another station's alarms through its network server
    // (DrawAlarmWndNet.cpp).
    void ConnectNetworkServer();
    virtual void DisconnectNetworkServer();
    void LogOffServer();
    void SendLogOn();
    void SendStartMonitoring();
    void SendFetchAlarms(UINT param1);
    // A new server name from a script: a bound window leaves its server,
    // forgets the server's alarms and empties its list.
    void LeaveNetworkServer();
    // id: the alarm's unique id, -1 all, -2 the end of a series.
    void SendAckAlarm(LONG id, const CString* comment);
    void SendResetAlarm(LONG id);
    void SendSoundMonitoring(bool on);
    void OnServerReply(UINT code, UINT param1, UINT result, const CString& text) override;
    void OnServerTimeout(UINT code) override;
    void OnServerError(UINT code, long error) override;
    void ProcessNextServerRecord();
    // One alarm record of 23 fields into its row (an empty text or status
    // removes the row).
    virtual void ApplyServerRecord(const CString& record);
    CString ServerDuration(const CString& on, const CString& onMs, const CString& off, const CString& offMs,
                           const CString& received);
    // The unique ids of the selected root rows, in selection order.
    std::vector<DWORD> SelectedAlarmIds();
    // What a server row blinks with.
    struct BlinkRecord {
        bool blink = false;
        COLORREF blinkText = 0xFFFFFFFF, blinkBack = 0xFFFFFFFF, text = 0xFFFFFFFF, back = 0xFFFFFFFF;
        WORD status = 0;
    };
    struct NetState : ViewerNetSession {
        NetState() { failoverRetry = true; }
        // The window is served by its screen's timer.
        bool served = false;
        bool monitoring = false, serverSound = false;
        DWORD serverSoundState = 0;
        bool clearOnNextData = true;
        CString received;
        DWORD lastFetch = 0;
        UINT fetchParam = 0xFFFFFFFFu;
        // The acknowledge series.
        CString storedComment;
        bool commentCancelled = false;
        CString pendingAcks;
        std::map<DWORD, CString> helpTexts;
        std::map<DWORD, BlinkRecord> blink;
        // The history of one alarm (request 1012).
        CString historyText;
        bool historyReady = false, historyWaiting = false;
        DWORD historyAlarmId = 0;
    };
    NetState Net;

    // ---- Settings.
    BYTE WindowKind = 0;  // 0 normal, 1 banner
    CString FormatDateTime, FormatDurationText;
    bool IncludeMilliseconds = false;
    COLORREF BackHisCol = 0xC0000005, TextHisCol = 0xC0000008;
    bool OpenPreview = false;
    DWORD BlinkTime = 1000;
    CString NetworkServer, BackupServer;
    DWORD MaxCount = 1000;
    WORD RefreshTime = 1000;
    CString FilterArea, FilterAlarmText;
    WORD FilterType = 15;
    DWORD FilterSeverity = 0;
    BYTE FilterCondition = 0;

    // ---- Run-time state.
    // Thresholds by their handles: one that is gone meanwhile is found no
    // more, and its row goes.
    std::mutex PendingLock;  // guards Pending only
    std::vector<DWORD> Pending;
    std::vector<DWORD> Working;
    bool BlinkOn = true;
    int BlinkRow = 0;
    DWORD LastBlink = 0;
    std::map<int, CString> PendingTexts;  // of the row being inserted
    int InsertingItem = -2;
    CAlarmManager* Manager = nullptr;
    // A comment or a help document: the project's dialogs and shell. Tests
    // replace them.
    struct Hooks {
        // IDOK with the edited comment, IDCANCEL to keep the old one.
        int (*EditComment)(CDrawAlarmWnd& window, const CString& alarmText, CString& comment) = nullptr;
        // The shell's instance value (below 32: failed).
        INT_PTR (*OpenDocument)(const CString& file) = nullptr;
        // The comment a server asks for before it acknowledges an alarm:
        // IDOK with the comment (and whether it serves the rest of the
        // series), IDCANCEL.
        int (*AckComment)(CDrawAlarmWnd& window, const CString& title, const CString& help, const CString& state,
                          const CString& timeOn, const CString& timeOff, CString& comment, bool& useForAll) = nullptr;
    };
    static Hooks& GetHooks();

protected:
    void SetDefaults();
    void CopyAlarmSettingsFrom(const CDrawAlarmWnd& source);
    // The stored forms' runs the banner shares: the "type" text of the
    // window's kind; the "Filter" element as stored; the compiled record's
    // kind and head, and its filter.
    const char16_t* KindText() const { return WindowKind == 1 ? u"banner" : u"normal"; }
    void StoreXMLFilter(markup::CMarkupArchive& ar);
    void SerializeKindHead(CArchive& ar);
    void SerializeFilter(CArchive& ar);
    void RegisterSource();
    void UnregisterSource();
    void BlinkStep();
    void SetRowColours(int item, CAlarmThresholdObject* threshold, bool blinkPhase);
    CString PreviewText(CAlarmThresholdObject* threshold);
    void TogglePreview(int item);
    void PaintPreview(ReportPreviewInfo* info);
    void UpdateSoundButton();
    CString ResolveHelpFile(CAlarmThresholdObject* threshold);
    const CString* AreaFilter() const { return FilterArea.IsEmpty() ? nullptr : &FilterArea; }
    // The network source's parts of Refresh and the refresh cycle.
    void RestartNetworkSource();
    void NetworkRefreshCycle();
    void ServeNetwork();
    void UnserveNetwork();
    void ClearServerRows();
    void SwitchServers();
    void OnServerRefused();
    // A reply the window cannot go on from: unbound, no rows, the status.
    void DropServer(const char16_t* status);
    void OnServerFailure(const CString& text);
    void SendPendingAcks();
    void OnAckReply(UINT code, UINT param1, UINT result, const CString& text);
    void SetServerRowColours(int item, const BlinkRecord& record, bool blinkPhase);
    void OnHistoryReply(UINT result, const CString& text);
    // The row under the alarm's row whose data is the transaction id; 0 none.
    HREPORTNODE FindHistoryRow(HREPORTNODE alarm, DWORD transactionId);
    void WriteHistoryCells(int item, const CString& msec, CString& time, const CString& event, const CString& duration);
    // The history of a local source, from the project's historical log.
    BOOL LoadLocalHistory(HREPORTNODE alarm, DWORD uniqueId);
};

// The build number recorded by the project whose screens are read next
// (0: the current build); older projects lack some buttons.
void SetViewerProjectBuild(DWORD build);

// Registers the viewer kinds with the drawing-object type registry.
void RegisterViewerKinds();

// The alarm manager of a project document, as the application answers it;
// tests install their own.
using AlarmManagerResolver = CAlarmManager* (*)(CWdeDoc* document);
void SetAlarmManagerResolver(AlarmManagerResolver resolver);
