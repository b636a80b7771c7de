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
class CDrawAlarmBanner;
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
    template <int Kind>
    BSTR GetTitle() {
        return ColumnTitle(Kind);
    }
    template <int Kind>
    void SetTitle(LPCTSTR v) {
        SetColumnTitle(Kind, v);
    }
    template <int Kind>
    SHORT GetWidth() {
        return ColumnWidth(Kind);
    }
    template <int Kind>
    void SetWidth(SHORT v) {
        SetColumnWidth(Kind, v);
    }
    // Per button: shown and its caption.
    template <int Button>
    BOOL GetShown() {
        return ButtonShown(Button);
    }
    template <int Button>
    void SetShown(BOOL v) {
        SetButtonShown(Button, v);
    }
    template <int Button>
    BSTR GetCaption() {
        return ButtonCaptionText(Button);
    }
    template <int Button>
    void SetCaption(LPCTSTR v) {
        SetButtonCaptionText(Button, v);
    }
    // The field's display column as the window last mapped it, -1 when
    // hidden; a write hides or moves the column and maps the columns again
    // (the log windows keep their configured position instead).
    template <int Kind>
    SHORT GetPos() {
        return ShownPosition(Kind);
    }
    template <int Kind>
    void SetPos(SHORT v) {
        SetShownPosition(Kind, v);
    }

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
    SHORT ShownPosition(int kind);
    void SetShownPosition(int kind, SHORT position);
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
    // The banner's members (False or 0 on a plain alarm window, which
    // ignores writes).
    CDrawAlarmBanner* Banner() const;
    BOOL GetAutoscroll();
    void SetAutoscroll(BOOL v);
    BOOL GetHasSpin();
    void SetHasSpin(BOOL v);
    BOOL GetHorizontalSpin();
    void SetHorizontalSpin(BOOL v);
    BYTE GetSpinSize();
    void SetSpinSize(BYTE v);
    BOOL GetShowDateTime();
    void SetShowDateTime(BOOL v);
    BOOL GetShowHigherSeverity();
    void SetShowHigherSeverity(BOOL v);
    LONG GetScrollTime();
    void SetScrollTime(LONG v);

    DECLARE_DISPATCH_MAP()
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
    template <int Kind>
    SHORT GetPos() {
        return ConfiguredPosition(Kind);
    }
    template <int Kind>
    void SetPos(SHORT v) {
        MoveShownColumn(Kind, v);
    }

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

// The dispatch entries the historical-log, trace and data-logger objects
// share, each object with its own ids.
#define LOG_PROP(cls, name, id, get, set, vt) DISP_PROPERTY_EX_ID(cls, name, id, get, set, vt)
#define LOG_COLUMN(cls, k, title, tid, pos, pid, width, wid)                                                           \
    LOG_PROP(cls, title, tid, GetTitle<k>, SetTitle<k>, VT_BSTR)                                                       \
    LOG_PROP(cls, pos, pid, GetPos<k>, SetPos<k>, VT_I2)                                                               \
    LOG_PROP(cls, width, wid, GetWidth<k>, SetWidth<k>, VT_I2)
#define LOG_COMMON(cls, network, backup, user, from, to, sort, refresh, filter, print, size, pos, refreshText,         \
                   filterText, printText, load, save, ext, graphic)                                                    \
    DISP_FUNCTION_ID(cls, "EditCopy", 1, EditCopy, VT_BOOL, VTS_NONE)                                                  \
    DISP_FUNCTION_ID(cls, "Refresh", 2, Refresh, VT_BOOL, VTS_NONE)                                                    \
    DISP_FUNCTION_ID(cls, "EditLayout", 3, EditLayout, VT_BOOL, VTS_NONE)                                              \
    LOG_PROP(cls, "Query", 4, GetQuery, SetQuery, VT_BSTR)                                                             \
    LOG_PROP(cls, "MaxCount", 6, GetMaxCount, SetMaxCount, VT_I4)                                                      \
    LOG_PROP(cls, "Project", 7, GetProject, SetProject, VT_BSTR)                                                       \
    LOG_PROP(cls, "AutoLayout", 8, GetAutoLayout, SetAutoLayout, VT_BOOL)                                              \
    DISP_FUNCTION_ID(cls, "RecalcLayout", 9, RecalcLayout, VT_BOOL, VTS_NONE)                                          \
    LOG_PROP(cls, "Clickable", 11, GetClickable, SetClickable, VT_BOOL)                                                \
    LOG_PROP(cls, "IncludeMilliseconds", 23, GetIncludeMilliseconds, SetIncludeMilliseconds, VT_BOOL)                  \
    LOG_PROP(cls, "NetworkServerName", network, GetNetworkServerName, SetNetworkServerName, VT_BSTR)                   \
    LOG_PROP(cls, "NetworkBackupServerName", backup, GetNetworkBackupServerName, SetNetworkBackupServerName, VT_BSTR)  \
    LOG_PROP(cls, "FilterUser", user, GetFilterUser, SetFilterUser, VT_BSTR)                                           \
    LOG_PROP(cls, "FilterFromDate", from, GetFilterFromDate, SetFilterFromDate, VT_DATE)                               \
    LOG_PROP(cls, "FilterToDate", to, GetFilterToDate, SetFilterToDate, VT_DATE)                                       \
    LOG_PROP(cls, "SortBy", sort, GetSortBy, SetSortBy, VT_BSTR)                                                       \
    LOG_PROP(cls, "ShowRefreshBtn", refresh, GetShown<LOGWND_BUTTON_REFRESH>, SetShown<LOGWND_BUTTON_REFRESH>,         \
             VT_BOOL)                                                                                                  \
    LOG_PROP(cls, "ShowFilterBtn", filter, GetShown<LOGWND_BUTTON_FILTER>, SetShown<LOGWND_BUTTON_FILTER>, VT_BOOL)    \
    LOG_PROP(cls, "ShowPrintBtn", print, GetFalse, SetIgnoredBool, VT_BOOL)                                            \
    LOG_PROP(cls, "ButtonSize", size, GetButtonSize, SetButtonSize, VT_I2)                                             \
    LOG_PROP(cls, "ButtonPos", pos, GetButtonPos, SetButtonPos, VT_I2)                                                 \
    LOG_PROP(cls, "RefreshBtnText", refreshText, GetCaption<LOGWND_BUTTON_REFRESH>, SetCaption<LOGWND_BUTTON_REFRESH>, \
             VT_BSTR)                                                                                                  \
    LOG_PROP(cls, "FilterBtnText", filterText, GetCaption<LOGWND_BUTTON_FILTER>, SetCaption<LOGWND_BUTTON_FILTER>,     \
             VT_BSTR)                                                                                                  \
    LOG_PROP(cls, "PrintBtnText", printText, GetEmptyText, SetIgnoredText, VT_BSTR)                                    \
    DISP_FUNCTION_ID(cls, "LoadExtSettings", load, LoadExtSettings, VT_BOOL, VTS_NONE)                                 \
    DISP_FUNCTION_ID(cls, "SaveExtSettings", save, SaveExtSettings, VT_BOOL, VTS_NONE)                                 \
    LOG_PROP(cls, "ExtSettingsFile", ext, GetExtSettingsFile, SetExtSettingsFile, VT_BSTR)                             \
    LOG_PROP(cls, "GraphicButtons", graphic, GetGraphicButtons, SetGraphicButtons, VT_BOOL)
