// The automation objects of the list windows: the alarm window
// ("AlarmWndInterface"), the historical-log window ("HisLogWndInterface")
// and the trace window ("TraceDBWndInterface"). Each keeps nothing but the
// link to its window; most members read or write one setting, which the
// window takes at its next load, layout or repaint. A window makes its
// object on the first request; a script may hold it longer than the window
// lives, and then every call is refused.
#pragma once

#include "platform/com/CmdTarget.h"
#include "platform/com/DispatchMap.h"

class CListWindowFrame;
class CLogWindowBase;
class CDrawAlarmWnd;
class CDrawHisLogWnd;
class CDrawTraceDBWnd;

// What the three share: the owner link, the column and button settings of
// the frame and the members that act on the frame.
class CViewerCmdTarget : public CCmdTarget {
public:
    explicit CViewerCmdTarget(CListWindowFrame* owner);
    ~CViewerCmdTarget() override;

    BOOL IsInvokeAllowed(DISPID dispid) override;
    void OnFinalRelease() override;

    CListWindowFrame* Owner;
    BYTE Orphaned = 0;

    BOOL EditCopy();
    // Rebuilds the columns from the settings and lays the window out; the
    // list goes to its place in the view.
    BOOL RecalcLayout();
    BOOL GetClickable();
    void SetClickable(BOOL v);
    BOOL GetAutoLayout();
    void SetAutoLayout(BOOL v);
    SHORT GetButtonSize();
    void SetButtonSize(SHORT v);
    SHORT GetButtonPos();
    void SetButtonPos(SHORT v);
    BOOL GetGraphicButtons();
    void SetGraphicButtons(BOOL v);
    BOOL LoadExtSettings();
    BOOL SaveExtSettings();
    BSTR GetExtSettingsFile();
    void SetExtSettingsFile(LPCTSTR v);
    // Members a window of this platform has nothing for.
    BOOL GetFalse() { return 0; }
    void SetIgnoredBool(BOOL) {}
    BSTR GetEmptyText();
    void SetIgnoredText(LPCTSTR) {}
    LONG GetZero() { return 0; }
    void SetIgnoredLong(LONG) {}

    // Per field kind: its header text and configured width (stored only).
    template <int Kind> BSTR GetTitle() { return ColumnTitle(Kind); }
    template <int Kind> void SetTitle(LPCTSTR v) { SetColumnTitle(Kind, v); }
    template <int Kind> SHORT GetWidth() { return ColumnWidth(Kind); }
    template <int Kind> void SetWidth(SHORT v) { SetColumnWidth(Kind, v); }
    // Per button: shown and its caption.
    template <int Button> BOOL GetShown() { return ButtonShown(Button); }
    template <int Button> void SetShown(BOOL v) { SetButtonShown(Button, v); }
    template <int Button> BSTR GetCaption() { return ButtonCaptionText(Button); }
    template <int Button> void SetCaption(LPCTSTR v) { SetButtonCaptionText(Button, v); }

protected:
    BSTR ColumnTitle(int kind);
    void SetColumnTitle(int kind, LPCTSTR v);
    SHORT ColumnWidth(int kind);
    void SetColumnWidth(int kind, SHORT v);
    BOOL ButtonShown(int button);
    void SetButtonShown(int button, BOOL v);
    BSTR ButtonCaptionText(int button);
    void SetButtonCaptionText(int button, LPCTSTR v);
    // Takes the kind's column out of the list when shown and, for a
    // position of 0 or more, puts it back there.
    void MoveColumn(int kind, SHORT position);
};

class CAlarmWndCmdTarget : public CViewerCmdTarget {
    DECLARE_DYNAMIC(CAlarmWndCmdTarget)
public:
    explicit CAlarmWndCmdTarget(CDrawAlarmWnd* owner);
    CString GetDispatchInterfaceName() const override { return u"IAlarmWndCmdTarget"; }
    CDrawAlarmWnd& Window() const;

    LONG SelectAll();
    BOOL Refresh();
    BOOL EditLayout();
    BOOL AckSelectedAlarms();
    BOOL ResetSelectedAlarms();
    LONG GetBlinkTime();
    void SetBlinkTime(LONG v);
    BSTR GetAreaFilter();
    void SetAreaFilter(LPCTSTR v);
    BSTR GetAlarmFilter();
    void SetAlarmFilter(LPCTSTR v);
    SHORT GetAlarmFilterMask();
    void SetAlarmFilterMask(SHORT v);
    BSTR GetFormatDateTime();
    void SetFormatDateTime(LPCTSTR v);
    BSTR GetFormatDuration();
    void SetFormatDuration(LPCTSTR v);
    BOOL GetIncludeMilliseconds();
    void SetIncludeMilliseconds(BOOL v);
    LPDISPATCH GetSelectedAlarm();
    LONG GetNumTotalAlarms();
    BSTR GetNetworkServer();
    void SetNetworkServer(LPCTSTR v);
    BSTR GetNetworkBackupServerName();
    void SetNetworkBackupServerName(LPCTSTR v);
    LONG GetRefreshTimePoll();
    void SetRefreshTimePoll(LONG v);
    LONG GetAlarmFilterSeverity();
    void SetAlarmFilterSeverity(LONG v);
    SHORT GetAlarmFilterSeverityCondition();
    void SetAlarmFilterSeverityCondition(SHORT v);
    BOOL GetSelHistory();
    LONG GetHisLogBackColor();
    void SetHisLogBackColor(LONG v);
    LONG GetHisLogTextColor();
    void SetHisLogTextColor(LONG v);
    BYTE GetSpinSize() { return 0; }
    void SetSpinSize(BYTE) {}

    // The display column of the field, -1 when it is not shown.
    template <int Kind> SHORT GetPos() { return ShownPosition(Kind); }
    template <int Kind> void SetPos(SHORT v) { SetShownPosition(Kind, v); }

    DECLARE_DISPATCH_MAP()

private:
    SHORT ShownPosition(int kind);
    void SetShownPosition(int kind, SHORT position);
};

// What the historical-log and trace objects share.
class CLogWndCmdTarget : public CViewerCmdTarget {
public:
    explicit CLogWndCmdTarget(CLogWindowBase* owner);
    CLogWindowBase& LogWindow() const;

    BOOL Refresh();
    BOOL EditLayout();
    BSTR GetQuery();
    void SetQuery(LPCTSTR v);
    LONG GetMaxCount();
    void SetMaxCount(LONG v);
    BSTR GetProject();
    void SetProject(LPCTSTR v);
    BOOL GetIncludeMilliseconds();
    void SetIncludeMilliseconds(BOOL v);
    BSTR GetNetworkServerName();
    void SetNetworkServerName(LPCTSTR v);
    BSTR GetNetworkBackupServerName();
    void SetNetworkBackupServerName(LPCTSTR v);
    BSTR GetFilterUser();
    void SetFilterUser(LPCTSTR v);
    DATE GetFilterFromDate();
    void SetFilterFromDate(DATE v);
    DATE GetFilterToDate();
    void SetFilterToDate(DATE v);
    BSTR GetSortBy();
    void SetSortBy(LPCTSTR v);

    // The configured position; a write moves the shown column only.
    template <int Kind> SHORT GetPos() { return ConfiguredPosition(Kind); }
    template <int Kind> void SetPos(SHORT v) { MoveShownColumn(Kind, v); }

private:
    SHORT ConfiguredPosition(int kind);
    void MoveShownColumn(int kind, SHORT position);
};

class CHisLogWndCmdTarget : public CLogWndCmdTarget {
    DECLARE_DYNAMIC(CHisLogWndCmdTarget)
public:
    explicit CHisLogWndCmdTarget(CDrawHisLogWnd* owner);
    CString GetDispatchInterfaceName() const override { return u"IHisLogWndCmdTarget"; }
    CDrawHisLogWnd& Window() const;

    SHORT GetEventType();
    void SetEventType(SHORT v);
    BSTR GetFilterEvent();
    void SetFilterEvent(LPCTSTR v);
    BSTR GetFilterEventTypeCol();
    void SetFilterEventTypeCol(LPCTSTR v);
    SHORT GetFilterEventTypeColCondition();
    void SetFilterEventTypeColCondition(SHORT v);
    LONG GetFilterUniqueID();
    void SetFilterUniqueID(LONG v);
    BSTR GetFormatDuration();
    void SetFormatDuration(LPCTSTR v);
    BSTR GetFormatDateTime();
    void SetFormatDateTime(LPCTSTR v);
    BOOL GetShowFlatGrid();
    void SetShowFlatGrid(BOOL v);

    DECLARE_DISPATCH_MAP()
};

class CTraceDBWndCmdTarget : public CLogWndCmdTarget {
    DECLARE_DYNAMIC(CTraceDBWndCmdTarget)
public:
    explicit CTraceDBWndCmdTarget(CDrawTraceDBWnd* owner);
    CString GetDispatchInterfaceName() const override { return u"ITraceDBWndCmdTarget"; }
    CDrawTraceDBWnd& Window() const;

    BSTR GetVariable();
    void SetVariable(LPCTSTR v);

    DECLARE_DISPATCH_MAP()
};
