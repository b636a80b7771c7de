// CDrawHourSelector: the screen object through which an operator edits the
// week plan of a scheduler as 7 day rows by 24 hour columns of quarter
// masks, or one day's time ranges as rows of a list, with a title band, a
// bar of Save, Cancel, Holidays and Grid Mode buttons and, optionally, a
// scheduler drop-down with Add and Remove. The scheduler may live on
// another station, reached through its network server.
// Stored under the type name "HourSelector" (XML element "HourSelector",
// pool tag "DrawHourSelector"). The schedulers live above this library:
// the application installs the link that reads and writes their plans.
#pragma once

#include "runtime/drawing/controls/DrawDisplay.h"
#include "runtime/drawing/core/DrawObj.h"
#include "runtime/drawing/datawnd/HourWeekPlan.h"
#include "runtime/drawing/viewers/FrameBarLayout.h"
#include "runtime/drawing/viewers/ViewerStation.h"
#include "runtime/shell/gridctrl/GridCtrl.h"

#include <array>
#include <memory>
#include <vector>

class CWdeDoc;
class CDBVariableObj;

// One time range of a day's list; -1 is an unset time.
struct CHourListRange {
    int startHour = -1, startMinute = -1, endHour = -1, endMinute = -1;
    CString variable, value;
    bool IsComplete() const { return startHour >= 0 && startMinute >= 0 && endHour >= 0 && endMinute >= 0; }
};
using HourWeekLists = std::array<std::vector<CHourListRange>, 7>;

// What the hour selector needs of a scheduler of the week-plan kind.
class IHourSchedulerLink {
public:
    virtual ~IHourSchedulerLink() = default;
    // The packed plan (normal or holidays) under the scheduler's lock;
    // false when there is no week-plan scheduler of that name.
    virtual bool ReadPlan(CWdeDoc* project, const CString& name, bool holidays, BYTE* packed, bool& hasHolidays) = 0;
    // Merges the plan into the scheduler's under its lock (cells that are
    // not available keep the scheduler's bits) and writes its plan file;
    // false when the scheduler is gone or the file was not written.
    virtual bool WritePlan(CWdeDoc* project, const CString& name, bool holidays, const CHourWeekPlan& plan) = 0;
    // Whether the active user may write the scheduler's plan.
    virtual bool CanWrite(CWdeDoc* project, const CString& name) = 0;
    // The project whose schedulers the object edits: its own, or the child
    // project of that name (null when there is none).
    virtual CWdeDoc* SchedulerProject(CWdeDoc* project, const CString& child) {
        return child.IsEmpty() ? project : nullptr;
    }
    // One day's ranges (the edited list when there is one, else the stored
    // one) under the scheduler's lock; false without such a scheduler.
    virtual bool ReadDayList(CWdeDoc* project, const CString& name, bool holidays, int day,
                             std::vector<CHourListRange>& ranges) {
        return false;
    }
    // Replaces the day's edited list and lets the scheduler's thread store
    // it and write the plan file.
    virtual bool WriteDayList(CWdeDoc* project, const CString& name, bool holidays, int day,
                              const std::vector<CHourListRange>& ranges) {
        return false;
    }
    // Every day's ranges as ReadDayList gives them, under one hold of the
    // scheduler's lock, so that the week drawn is one state of the lists.
    virtual bool ReadWeekLists(CWdeDoc* project, const CString& name, bool holidays, HourWeekLists& week) {
        for (int d = 0; d < 7; ++d)
            if (!ReadDayList(project, name, holidays, d, week[static_cast<size_t>(d)])) return false;
        return true;
    }
    // Whether the scheduler was made at run time (only those are removed).
    virtual bool IsRuntimeScheduler(CWdeDoc* project, const CString& name) { return false; }
    // "|"-separated names the active user may read, child projects included.
    virtual CString SchedulerNames(CWdeDoc* project) { return CString(); }
    virtual CString VariableNames(CWdeDoc* project) { return CString(); }
    // A week-plan scheduler made at run time for the active user; false
    // when the name is taken.
    virtual bool AddScheduler(CWdeDoc* project, const CString& name, bool holidaysAsSunday) { return false; }
    virtual bool RemoveScheduler(CWdeDoc* project, const CString& name) { return false; }
    // Whether a user is logged on.
    virtual bool HasActiveUser(CWdeDoc* project) { return false; }
    // The texts another station's server sends and takes: the base64 of
    // the packed plan, and the plan items XML of a whole week.
    virtual bool DecodePlanText(const CString& text, BYTE* packed) { return false; }
    virtual CString EncodePlanText(const BYTE* packed) { return CString(); }
    virtual bool DecodePlanItems(const CString& xml, bool holidays, HourWeekLists& week) { return false; }
    virtual CString EncodePlanItems(const HourWeekLists& week, bool holidays) { return CString(); }
};

enum : int {
    HOURBTN_SAVE = 0,
    HOURBTN_CANCEL,
    HOURBTN_HOLIDAYS,
    HOURBTN_GRIDMODE,
    HOURBTN_ADD,
    HOURBTN_REMOVE,
    HOURBTN_COUNT
};

// The script events, after the common ones.
enum : int {
    HOURSEL_EVENT_SAVE = 28,
    HOURSEL_EVENT_CANCEL,
    HOURSEL_EVENT_HOLIDAYS,
    HOURSEL_EVENT_GRIDMODE,
    HOURSEL_EVENT_ADD,
    HOURSEL_EVENT_REMOVE,
    HOURSEL_EVENT_SCHEDULERCHANGED,
};

// The requests to another station's network server.
enum : UINT {
    HOURNET_GET_PLAN = 1034,
    HOURNET_SET_PLAN = 1035,
    HOURNET_SCHEDULERS = 1036,
    HOURNET_VARIABLES = 1037,
    HOURNET_VALUE_CHECK = 1044,
    HOURNET_VARIABLE_INFO = 1045,
};

class CHourSelectorCmdTarget;

class CDrawHourSelector : public CDrawObj,
                          public IGridCtrlInterface,
                          public IComboBoxInterface,
                          public IViewerStationClient {
    DECLARE_SERIAL(CDrawHourSelector)
public:
    void GetAutomationInfo(CPtrArray& dispatches, CStringArray& interfaceNames,
                           CStringArray& eventInterfaceNames) override;
    CHourSelectorCmdTarget* KindAutomationObject = nullptr;
    IDispatch* KindAutomationDispatch = nullptr;
    CDrawHourSelector();
    explicit CDrawHourSelector(const RECT& rect);
    ~CDrawHourSelector() override;
    static void* operator new(size_t size);
    static void operator delete(void* object, size_t size);
    static void SetSchedulerLink(IHourSchedulerLink* link);
    // The local time the markers of the present day, hour and minute
    // follow; tests set a clock of their own (null: the system's).
    using Clock = void (*)(SYSTEMTIME& now);
    static void SetClock(Clock clock);
    static void Now(SYSTEMTIME& now);

    int GetObjectInfo(CString& name, CString& typeText, BOOL noMarker) override;
    int GetStateImage() override { return 122; }
    void GetName(CString& name) override;
    int GetBorderType() override { return border; }
    void SetBorderType(int b) override { border = static_cast<BYTE>(b); }
    // The list grid shows while the selector and every group above it do, its
    // boxes' lists close when they do not; shown again, the plan is reloaded.
    BOOL SyncChildWindow(BOOL value) override;
    void SerializeXML(markup::CMarkupArchive& ar) override;
    void Serialize(CArchive& ar) override;
    using CDrawObj::CopyFrom;
    void CopyFrom(const CDrawObj& source, IDrawScreen* screen) override;
    CDrawObj* Clone(IDrawScreen* screen) override;

    BOOL StartRuntime(BOOL firstStart) override;
    void StopRuntime() override;
    void SetVisible(BOOL show) override;
    void RecalcPosition(CDrawObj* container, BOOL notify) override;
    void SetLogicalRect(const RECT& rect) override;
    BOOL RecalcLayout(BOOL value) override;
    void Draw(HDC dc) override;
    BOOL WantsKeyboard() override { return TRUE; }
    BOOL WantsMouseButtons() override { return TRUE; }
    BOOL HasChildWindow() override { return TRUE; }
    BOOL WantsWheel() override { return TRUE; }
    BOOL OnLButtonDown(UINT flags, POINT point) override;
    BOOL OnMouseMove(UINT flags, POINT point) override;
    BOOL OnLButtonUp(UINT flags, POINT point) override;
    BOOL OnLButtonDblClk(UINT flags, POINT point) override;
    void OnMouseWheel(int button, int shift, int delta, POINT point) override;
    BOOL OnKeyDown(UINT key, UINT repeat, UINT flags) override;
    void FireSetFocus() override;
    void OnCancelMode() override;
    BOOL GetEventPrototypes(CStringList& list, int* count, BOOL withVariables) override;
    BOOL OnVariableValueChanged(CDBVariableObj* variable) override;
    // The screen's slow tick: the markers follow the clock.
    BOOL ProcessPendingChanges() override;
    // Repaints the header and the day labels when the minute marker's
    // place, the present hour or today moved since they were painted.
    void FollowClock();
    void GetTextStrings(CMapStringToString& map) override;
    void ReplaceTextStrings(const CMapStringToString& map) override;
    void GetScaledLogFont(LOGFONTW& font) override;

    // ---- editing list cells (the screen's entry) ----
    // With PromptPad the screen hands the edit to OpenEntryPad.
    BOOL UsesOwnEntry() override { return PromptPad && editmode != 0; }
    BOOL BeginEdit(BOOL value) override;
    // The focused list cell edited through the entry pads, starting with
    // the character typed, or with the cell's text for none.
    BOOL OpenEntryPad(char16_t first = 0);
    CString GetText() override;
    RECT GetInsideRect() override;
    void FireTextChanged(const CString& text) override;
    // The screen's refresh after a language or system-colour change.
    void RefreshVisibilityAndStyle() override;
    void OnLanguageChanged();

    // The plan of the attached scheduler (normal or holidays) into the grid.
    void LoadSchedulerPlan();
    // TRUE when the plan reached the scheduler and its file.
    BOOL Save();
    // The edits dropped: the scheduler's plan again.
    void ReloadFromScheduler();
    void SwitchHolidays();
    bool CanWriteScheduler() const;
    void SwitchGridMode();
    static BYTE RangeQuarters(const std::vector<CHourListRange>& ranges, int hour);
    void AddScheduler();
    void RemoveScheduler();
    // A Boolean script event (OnSave ...): TRUE unless the handler vetoed.
    BOOL FireVetoEvent(int event);

    // ---- list mode ----
    void RefreshListGrid();
    // A script changed the captions or the list's headers, or its row
    // count: shown at once, the operator's list edits kept.
    void ApplyScriptedTexts();
    void ApplyScriptedRowCount();
    void FillList();
    // The list into the scheduler; FALSE when a value is refused.
    BOOL ApplyListToScheduler();
    BOOL ValidateValue(const CString& variable, const CString& value);
    void ShowVariablePicker(BOOL open);
    CGridCtrl* GetListGrid() const { return ListGrid && ListGrid->GetSafeHwnd() ? ListGrid.get() : nullptr; }
    CDrawEditObj* GetSchedulerBox() const { return SchedulerBox.get(); }
    CDrawEditObj* GetVariablePicker() const { return VariablePicker.get(); }
    bool IsListMode() const { return ListMode; }
    const RECT& GetListRect() const { return ListRect; }
    const CString& GetWorkingScheduler() const { return WorkingScheduler; }
    void SetWorkingScheduler(const CString& name);
    bool IsButtonEnabled(int b) const { return Enabled[b]; }
    static CString FormatTime(int hour, int minute);
    static bool ParseTime(const CString& text, int& hour, int& minute);
    // A typed time: "h", "hh", "hmm", "hhmm" or with the separator.
    static bool ParseTypedTime(const CString& text, int& hour, int& minute);
    static char16_t TimeSeparator();

    // ---- IGridCtrlInterface, IComboBoxInterface ----
    int OnGridNotify(GridNotifyInfo* info) override;
    void InvalidateGrid(const RECT* rect) override;
    void OnGridDestroy() override;
    void OnGridSetFocus() override;
    void OnGridKillFocus() override {}
    void OnGridTabOut(bool backwards) override;
    void OnComboDropDown(CDrawEditObj* box) override;
    void OnComboSelChange(CDrawEditObj* box) override;

    // ---- another station's scheduler ----
    void ConnectNetworkServer();
    void DisconnectNetworkServer();
    void CloseServerSession();
    void SendLogOnRequest();
    // A load's part (the bit map, or the ranges) or the plan to store.
    void SendPlanRequest(bool save, bool ranges = false);
    // The load's parts arrived: the plan shown, or set aside unread.
    void ShowLoadedPlan(bool rangesRead);
    void RequestSchedulerList();
    void RequestVariableList();
    void SendValueRequest();
    void OnServerReply(UINT code, UINT param1, UINT result, const CString& text) override;
    void OnServerTimeout(UINT code) override;
    void OnServerError(UINT code, long error) override;
    // A time-out or a transport error: said once while the server stays
    // away; a plan to store stays to be stored, and a load goes to the
    // backup server, or asks again after a pause until the server answers.
    void OnServerFailure(const CString& text);
    // The plan's address on the server: "project|name" or the name.
    CString PlanAddress() const;
    struct HourNetState : ViewerNetSession {
        HourNetState() { failoverRetry = true; }
        DWORD serverBuild = 0;
        bool savePending = false, schedulersPending = false, variablesPending = false;
        bool valueCheckPending = false, variableInfoPending = false;
        // A plan sent (1035) and not answered yet.
        bool saveInFlight = false;
        // A load asks for the bit map, then for the ranges of the same
        // plan: whether the bit map of this load was read.
        bool planBitsRead = false;
        // A load runs, from its log-on to the plan's last part.
        bool planLoading = false;
        CString pendingText;
    };
    HourNetState Net;
    // The plan received from the server (it lives there), and whose bit
    // map each holds (empty: none read).
    BYTE MirrorPlan[2][kHourPlanPackedBytes] = {};
    CString MirrorPlanScheduler[2];
    bool MirrorPlanInView() const {
        return !WorkingScheduler.IsEmpty() && MirrorPlanScheduler[HolidaysMode ? 1 : 0] == WorkingScheduler;
    }
    HourWeekLists MirrorLists;
    // Whose ranges MirrorLists holds (the scheduler and the plan, 1 the
    // holidays'; -1 none yet): a reply of the bit map alone leaves them.
    CString MirrorListsScheduler;
    int MirrorListsPlan = -1;
    // Whether they are the ranges of the plan in view.
    bool MirrorListsInView() const {
        return MirrorListsScheduler == WorkingScheduler && MirrorListsPlan == (HolidaysMode ? 1 : 0);
    }
    static IHourSchedulerLink* GetSchedulerLink();
    // The cell under the point (hour, day; -1 a label or header); false
    // outside the hour area.
    bool HitTestCell(POINT p, int& hour, int& day) const;
    void ToggleCells(int hour, int day, bool quarterMode);
    // The focus clamped to the grid (-1 a whole row or column); the focus
    // last drawn and the new one are repainted.
    void MoveFocusCell();
    // One cell; with hour -1 the day's row, with day -1 the hour's column,
    // with both -1 every cell.
    void InvalidateCells(int hour, int day);
    void InvalidateCell(int hour, int day);
    // The week into the hour grid from the packed plan (12 bytes a day,
    // hour 2k in the low four bits of byte k), repainted. With editmode 2
    // every day shows what its ranges cover as well, and only the current
    // day is the grid's to edit (a day without ranges).
    void SetPlanFromPacked(const BYTE* packed);
    void SetModified(bool modified);
    bool IsModified() const { return Enabled[HOURBTN_SAVE]; }
    bool HasScheduler() const { return Attached; }
    const RECT& GetHourArea() const { return HourArea; }
    const RECT& GetButtonRect(int b) const { return Buttons[b]; }
    POINT CellOrigin(int hour, int day) const { return {X0 + hour * ColPitch, Y0 + day * RowPitch}; }

    // ---- settings ----
    BYTE border = 3;
    CString scheduler, NetworkServer, BackupServer, ErrorString, ValueErrorString, Project;
    bool ShowControl = false;
    BYTE editmode = 0;
    bool PromptPad = false, IconBtn = false;
    bool ShowSaveBtn = true, ShowCancelBtn = true, ShowHolidaysBtn = false;
    bool ShowAddBtn = false, ShowRemoveBtn = false, ShowComboScheduler = false;
    bool ShowColumValue = false, ShowColumVariable = false;
    BYTE ButtonSize = enum_fbz_small, ButtonPos = enum_fba_bottom;
    CString SaveBtnText, CancelBtnText, HolidaysBtnText, GridModeBtnText, AddBtnText, RemoveBtnText;
    CString StartTimeColText, EndTimeColText, ValueColText, VariableColText;
    DWORD MaxRow = 20;
    static constexpr DWORD kMaxListRows = 10000;
    void ClampSettings();
    CString Day[8];
    COLORREF CellColor = 0xC0000002, CellColorHolidays = 0xC0000003;
    LOGFONTW ListFont{};

    CHourWeekPlan Plan;
    int CurrentDay = 0;
    bool HolidaysMode = false;
    int FocusHour = -1, FocusDay = -1;
    // Whether a click or an arrow key put the focus there: until then
    // (-1, -1) is no focus, not the corner, and Space changes nothing.
    bool FocusChosen = false;
    // The focus the last paint drew (FocusChosen false: none).
    int DrawnFocusHour = -1, DrawnFocusDay = -1;
    bool DrawnFocusChosen = false;
    // What the last paint marked (-1 none): today, the present hour and
    // the x of the minute's triangle.
    int MarkedDay = -1, MarkedHour = -1, MarkedX = -1;

protected:
    void SetDefaults();
    void DrawHourArea(HDC dc);
    void DrawCell(HDC dc, const RECT& r, BYTE mask, COLORREF colour);
    // A bar over the day's row for one range of the scheduler, in the cell
    // colour's pattern; an unset end is the end of the day.
    void DrawTimeRange(HDC dc, int day, CHourListRange& range, COLORREF cells, COLORREF back);
    void DrawFocusCell(HDC dc);
    // The ranges of the plan in view, every day (empty without any).
    HourWeekLists WeekRanges();
    void DrawButtons(HDC dc);
    bool IsButtonShown(int b) const;
    CString DayLabel(int row) const;
    CWdeDoc* SchedulerDocument() const;
    void CreateChildControls();
    std::unique_ptr<CDrawEditObj> MakeChildBox(bool editable);
    void UpdateChildren();
    void FitListWindow();
    void RunButton(int b);
    bool ForwardToGrid(UINT message, UINT flags, POINT point);
    void ListHeaders(CGridCtrl& grid);
    void RowNumbers(CGridCtrl& grid);
    void FitRowNumbers(CGridCtrl& grid);
    CString ColumnHeader(const CString& set, const char16_t* fallback) const;
    int ValueColumn() const { return ShowColumValue ? (ShowColumVariable ? 4 : 3) : -1; }
    void SetCellLook(int row, int col, int look);
    void ReportTimeError();
    void ReportValueError(CDBVariableObj* v, double minimum, double maximum, bool limits);
    void ApplyVariableInfo(const CString& reply);
    // The Add and Remove buttons as the attached scheduler allows.
    void UpdateAddRemove(bool add = true);
    void NetworkStart(int mark);
    void SaveUnanswered();
    bool IsClientScreen() const;
    CString FirstName(const CString& list) const;

    std::unique_ptr<CGridCtrl> ListGrid;
    std::unique_ptr<CDrawEditObj> SchedulerBox, VariablePicker;
    RECT ListRect{}, SchedulerRect{};
    CCellID LastCell{-1, -1};
    SCROLLINFO LastHScroll{}, LastVScroll{};
    bool ListMode = false;
    bool ChainShown = true;  // as SyncChildWindow last found it
    // The operator changed the list since it was filled.
    bool ListEdited = false;
    // The hour grid shows the current day's ranges as quarters, which the
    // grid cannot edit (a range ends on any minute).
    bool DayShownFromRanges = false;
    // The day's ranges as the scheduler (or the server's copy) has them.
    std::vector<CHourListRange> DayRanges(int day);
    // What Save stores of the grid: with editmode 2 the current day only.
    CHourWeekPlan PlanToStore() const;
    // A drag over the cells gives each the value the pressed cell took; -1
    // while no drag runs.
    int DragValue = -1;
    // While the list is filled on the way from an edited hour grid: the
    // list takes its ranges from the edited row, not from the scheduler.
    bool ListFromGridEdits = false;
    int DragHour = -1, DragDay = -1;
    bool CanEditCell(int hour, int day) const;
    bool FocusGuard = false;
    bool PadOpen = false;
    // The character that opened the cell's edit, for the pad it goes on to.
    char16_t EntryChar = 0;
    CString WorkingScheduler;

    bool Attached = false;
    bool HasHolidays = false;
    RECT Title{}, HourArea{};
    RECT Buttons[HOURBTN_COUNT] = {};
    bool Armed[HOURBTN_COUNT] = {}, Look[HOURBTN_COUNT] = {};
    bool Enabled[HOURBTN_COUNT] = {};
    int X0 = 0, ColPitch = 1, Y0 = 0, RowPitch = 1;
};

// Enters "HourSelector" into the drawing-object type registry (once).
void RegisterHourSelectorKind();
