// CDrawDLRWnd: the data-logger window, a screen object that lists the rows
// of one data logger's table, newest first, in the report control of the
// list-window frame: the record's time, user and reason, then one column per
// logger column with its quality, time-stamp and update-count columns. The
// rows come from the logger's own database (SQL Server CE file or the
// in-memory database) or from another station's network server. Stored
// under the type name "DLRWnd"; the recipe window will grow from it.
#pragma once

#include "runtime/drawing/viewers/LogWindowBase.h"
#include "runtime/rtdb/DBVariablePlusBit.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class CReport;
class CWdeDoc;

// The fixed fields (sub-items 0 to 2); the logger's columns follow.
enum DLRField : int { DLR_FIELD_TIME = 0, DLR_FIELD_USER, DLR_FIELD_REASON, DLR_FIELD_COUNT };

// The rows request of another station's data logger.
enum : UINT { VIEWERNET_DLR_ROWS = 1013 };

// Column caption -> header position or unzoomed width, in stored order.
class CDLRColumnMap {
public:
    bool Lookup(const CString& key, int& value) const;
    void Set(const CString& key, int value);
    void Clear() { Entries.clear(); }
    bool IsEmpty() const { return Entries.empty(); }
    std::vector<std::pair<CString, int>> Entries;
};

class CDrawDLRWnd : public CLogWindowBase {
    DECLARE_SERIAL(CDrawDLRWnd)
public:
    CDrawDLRWnd();
    explicit CDrawDLRWnd(const RECT& rect);
    ~CDrawDLRWnd() override;
    // From the pool tagged "DrawDataLoggerWnd" (General setting
    // DrawDLWndhHeap; 0 the ordinary heap).
    static void* operator new(size_t size);
    static void operator delete(void* object, size_t size);

    // The data logger of a name in a project (data loggers first, then
    // recipes); the project document lives above this library, so the
    // application installs the lookup. Without one no logger is found.
    using DataLoggerLookup = CReport* (*)(CWdeDoc* project, const CString& name);
    static void SetDataLoggerLookup(DataLoggerLookup lookup);
    // Through the installed lookup; null without one.
    static CReport* LookupDataLogger(CWdeDoc* project, const CString& name);

    // The SELECT of the logger's whole rows for the filter, newest first.
    // The user is a quoted literal; a sort column is taken only when it is
    // one of the table's columns (delimited), else the time column sorts;
    // the dates compare the universal-time column when onTimeColumn, else
    // the local-time column. The logger's quoted names must be prepared.
    static CString BuildQuery(const CReport& logger, const CString& user, const COleDateTime& from,
                              const COleDateTime& to, const CString& sortBy, bool onTimeColumn);
    // The column names of the logger's table that a sort may name, as the
    // filter dialog offers them.
    static std::vector<CString> SortableColumns(const CReport& logger);

    int GetStateImage() override { return 100; }
    UINT GetTypeTextId() const override;
    CViewerCmdTarget* CreateKindAutomation() override;
    const char16_t* GetKindInterfaceName() const override { return u"DLRWndInterface"; }
    const char16_t* GetKindEventInterfaceName() const override { return u"_DLRWnd"; }
    void SerializeXML(markup::CMarkupArchive& ar) override;
    void Serialize(CArchive& ar) override;
    void GetTextStrings(CMapStringToString& map) override;
    void ReplaceTextStrings(const CMapStringToString& map) override;
    using CDrawObj::CopyFrom;
    void CopyFrom(const CDrawObj& source, IDrawScreen* screen) override;
    CDrawObj* Clone(IDrawScreen* screen) override;
    void StopRuntime() override;

    // ---- the frame ----
    CString GetDefaultFieldCaption(int kind) const override;
    UINT GetReportControlId() const override { return 1400; }
    const char16_t* GetSourceFileName() const override { return u"DrawDLRwnd"; }
    void OnControlCreated() override;
    // The logger's columns: defined again when DLR names another logger,
    // placed by MapPos (or in their natural order) and sized by MapWidth.
    void ApplyKindColumns() override;

    // ---- rows ----
    // Refresh: starts reading the logger's rows (one per service of the
    // screen's timer); false when hidden, busy, or the logger or its
    // database cannot be had.
    bool LoadData() override;
    bool LoadStep() override;
    // ---- another station's logger ----
    UINT GetRowsRequestCode() const override { return VIEWERNET_DLR_ROWS; }
    // Logger, user, from, to (DATE numbers) and sort column.
    CString BuildRowsRequestText() const override;
    void AddRecordRow(const CString& record) override;
    // A server that stopped answering: the window shows the failure and
    // reads again by itself after a pause, and so on while the server stays
    // away (the failure logged once), so the rows come back without Refresh.
    void OnServerTimeout(UINT code) override;
    void OnServerError(UINT code, long error) override;
    // A data request the server refuses: a session it does not know (it
    // started again, or dropped the session) or a request it left
    // unhandled (its services still starting) may go away, and the window
    // logs on again and asks after the same pause as for a time-out; any
    // other refusal (a request it does not serve, a banned station) stays
    // until Refresh. Either is said once on the Network Client page until
    // rows come again.
    void OnServerReply(UINT code, UINT param1, UINT result, const CString& text) override;
    static bool IsPassingRefusal(UINT result) { return result == 0 || result == 2; }
    // The filter and sort dialog over the logger's columns; OK drops a
    // custom query and reads anew. A served copy only tells its client.
    void ShowFilterDialog() override;

    // The project that holds the logger: the screen's, or its child project
    // named by Project.
    CWdeDoc* GetLoggerProject();
    CReport* FindLogger();
    // Names another logger: the one found is forgotten and the next column
    // build shows the new logger's columns in their natural order.
    void SetDataLogger(const CString& name);
    CReport* GetFoundLogger() const { return Logger; }

    // ---- settings of this window (the base keeps the shared ones) ----
    CString DLR;
    CDLRColumnMap MapPos, MapWidth;
    // Clear: the logger's columns in their natural order, MapPos ignored.
    bool UseMapPositions = true;

protected:
    void SetDefaults();
    void EndLoad() override;
    // The pause before the window reads its server again starts, unless a
    // restart on the backup server runs already.
    void ScheduleRebind();
    // While a rebind waits: false until its pause is over, then the window
    // reads again, the failure shown until the server answers; true when
    // that read started (else the next pause begins).
    bool RebindStep();
    // The caption of every logger column and its extra columns, in sub-item
    // order from 3 on.
    std::vector<CString> LoggerColumnCaptions() const;
    // The variable of each logger column, resolved once per refresh.
    void BindColumnVariables(CReport& logger);
    // A value as the column's variable formats it.
    CString FormatColumnValue(const CString& column, const CString& value) const;
    // Appends one row: time, user, reason (when the logger has one) and the
    // cells of the logger columns from sub-item 3 on.
    void AddRow(const CString& time, const CString& user, const CString& reason, const std::vector<CString>& cells);

    CReport* Logger = nullptr;  // the data logger found (not owned)
    std::unique_ptr<CReport> LoggerCopy;  // whose columns drive columns and rows
    CString ColumnsBuiltFor;
    bool HasReason = true;
    bool RefusalSaid = false;
    std::map<std::u16string, std::unique_ptr<CDBVariablePlusBit>> ColumnVariables;
};

namespace dlrwnd {
// The column maps in the screen files: items of caption and value in the
// XML, a count and (caption, value) pairs in the compiled record.
void SerializeXMLColumnMap(markup::CMarkupArchive& ar, const char16_t* element, CDLRColumnMap& map);
void SerializeColumnMap(CArchive& ar, CDLRColumnMap& map);
}  // namespace dlrwnd

// Enters the data windows' kinds into the type registry (once).
void RegisterDataWindowKinds();
