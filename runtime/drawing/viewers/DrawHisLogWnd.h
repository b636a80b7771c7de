// CDrawHisLogWnd: the historical-log window, a screen object that pages
// through the alarm, driver and system events of the historical log in a
// report control, with a Refresh and a Filter button. Stored under the type
// name "HisLogWnd".
#pragma once

#include "platform/mfc/OleDateTime.h"
#include "runtime/drawing/viewers/DrawHisLogWndProject.h"
#include "runtime/drawing/viewers/LogWindowBase.h"

#include <vector>

// Table kinds of the EventType setting.
enum : BYTE { HISLOG_SYSTEM = 0, HISLOG_ALARMS = 1, HISLOG_DRIVERS = 2, HISLOG_ALL = 3 };
// Event-number conditions.
enum : BYTE { HISLOG_EVNUM_NONE = 0, HISLOG_EVNUM_EQUAL = 1, HISLOG_EVNUM_GREATER = 2, HISLOG_EVNUM_LESS = 3 };

// Field kinds of the historical-log window (sub-item numbers).
enum HisLogField : int {
    HISLOG_FIELD_TEXT = 0,
    HISLOG_FIELD_TIME,
    HISLOG_FIELD_USER,
    HISLOG_FIELD_EVENT,
    HISLOG_FIELD_DESC,
    HISLOG_FIELD_DURATION,
    HISLOG_FIELD_EVENTNUM,
    HISLOG_FIELD_COMMENT,
    HISLOG_FIELD_COUNT
};

class CDrawHisLogWnd : public CLogWindowBase {
    DECLARE_SERIAL(CDrawHisLogWnd)
public:
    CDrawHisLogWnd();
    explicit CDrawHisLogWnd(const RECT& rect);
    ~CDrawHisLogWnd() override;
    // From the pool tagged "DrawHisLogWnd" (General setting DrawHisLogWndhHeap; 0 the ordinary
    // heap); over its limit the operator is told and a memory exception raised.
    static void* operator new(size_t size);
    static void operator delete(void* object, size_t size);

    // The SELECT of the historical log for the filter values. The names and
    // engine come from the project; the universal-time flag picks the
    // column of the date conditions (else the local-time column). Values
    // enter as quoted literals or numbers; the sort column, which remote
    // clients may send, always as a delimited name.
    static CString BuildHisLogQuery(CWdeDoc* project, BYTE tableKind, const CString& eventFilter,
                                    const CString& userFilter, const CString& eventNumValue, BYTE eventNumCondition,
                                    const COleDateTime& from, const COleDateTime& to, const CString& sortBy,
                                    LONG uniqueId, bool universalTime);
    static CString BuildHisLogQuery(const HisLogSqlNames& names, BYTE tableKind, const CString& eventFilter,
                                    const CString& userFilter, const CString& eventNumValue, BYTE eventNumCondition,
                                    const COleDateTime& from, const COleDateTime& to, const CString& sortBy,
                                    LONG uniqueId, bool universalTime);

    // ---- the property-owner and drawing-object operations ----
    int GetStateImage() override { return 101; }
    UINT GetTypeTextId() const override;
    int GetTimeField() const override { return HISLOG_FIELD_TIME; }
    CViewerCmdTarget* CreateKindAutomation() override;
    const char16_t* GetKindInterfaceName() const override { return u"HisLogWndInterface"; }
    const char16_t* GetKindEventInterfaceName() const override { return u"_HisLogWnd"; }
    void SerializeXML(markup::CMarkupArchive& ar) override;
    void Serialize(CArchive& ar) override;
    using CDrawObj::CopyFrom;
    void CopyFrom(const CDrawObj& source, IDrawScreen* screen) override;
    CDrawObj* Clone(IDrawScreen* screen) override;

    // ---- the frame ----
    CString GetDefaultFieldCaption(int kind) const override;
    UINT GetReportControlId() const override { return 1200; }
    const char16_t* GetSourceFileName() const override { return u"..\\DrawHisLogWnd"; }
    int GetDefaultFieldWidth(int kind) override;
    bool IsFreeTextField(int kind) override;

    // ---- query and loading ----
    bool LoadData() override;
    bool LoadStep() override;
    // One row from the eleven texts of a record; the time text becomes the
    // displayed form.
    void AddLogRow(const CString& msec, CString& time, const CString& user, const CString& event,
                   const CString& eventText, const CString& description, const CString& duration,
                   const CString& eventNum, const CString& comment, const CString& uniqueId,
                   const CString& transactionId);
    // ---- another station's log ----
    UINT GetRowsRequestCode() const override { return VIEWERNET_HISLOG_ROWS; }
    // "%u|%s|%s|%s|%u|%f|%f|%s|%lu": table kind, event and user filters,
    // event-number value and condition, from and to (0: no bound), sort
    // column, unique id.
    CString BuildRowsRequestText() const override;
    // milliseconds, time, user, event, event text, description, duration,
    // event number, comment, unique id, transaction id from one record.
    void AddRecordRow(const CString& record) override;
    void DeleteAllRows() override;
    // The filter and sort dialog; OK drops a custom query and loads anew.
    // A served copy only tells its client that filtering is not available.
    void ShowFilterDialog() override;

    // The SELECT the window runs for its current query state.
    CString GetLoadQuery(CWdeDoc* project) const;
    // The keys of a stored row (unique id, transaction id); false when none.
    bool GetRowKeys(int item, DWORD& uniqueId, DWORD& transactionId) const;

    // ---- settings of this window (the base keeps the shared ones) ----
    CString FormatDuration, FormatDateTime;
    bool FlatGrid = false;
    BYTE EventType = HISLOG_SYSTEM;

    // ---- query state (run time only) ----
    CString FilterEvent, FilterEventTypeCol;
    BYTE FilterEventTypeColCondition = HISLOG_EVNUM_NONE;
    LONG FilterUniqueID = 0;

protected:
    void SetDefaults();
    void EndLoad() override;
    // The row whose keys equal the record's; -1 when none.
    int FindTransactionRow(DWORD uniqueId, DWORD transactionId);
    CString ExpandStringReferences(const CString& text);
    void WriteRowCells(int item, const CString& msec, CString& time, const CString& user, const CString& event,
                       const CString& description, const CString& duration, const CString& eventNum,
                       const CString& comment);

    // The keys of the control's rows, by stored item.
    struct LogRow {
        HREPORTNODE node;
        int item;
        DWORD uniqueId, transactionId;
    };
    std::vector<LogRow> Rows;
    // The records come newest first, but a transaction's row is made at its
    // latest event and only later gets its opening time: the root rows whose
    // time is known so far (the last of them here) stay newest first above
    // the rows still waiting for their opening.
    HREPORTNODE LastTimedRoot = 0;
    bool MakingPlaceholder = false;
    CWdeDoc* LoadProject = nullptr;
};

// Enters "HisLogWnd" and "TraceDBWnd" into the drawing-object type registry
// (once).
void RegisterLogWindowKinds();
