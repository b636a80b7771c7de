// CDrawTraceDBWnd: the trace window, a screen object that pages through the
// recorded changes of traced variables (who, what, before, after, quality)
// in a flat report control, with a Refresh and a Filter button. Stored under
// the type name "TraceDBWnd".
#pragma once

#include "platform/mfc/OleDateTime.h"
#include "runtime/drawing/viewers/DrawHisLogWndProject.h"
#include "runtime/rtdb/DBVariablePlusBit.h"
#include "runtime/drawing/viewers/LogWindowBase.h"

// Field kinds of the trace window (sub-item numbers).
enum TraceField : int {
    TRACE_FIELD_TIME = 0,
    TRACE_FIELD_USER,
    TRACE_FIELD_ACTION,
    TRACE_FIELD_BEFORE,
    TRACE_FIELD_AFTER,
    TRACE_FIELD_VALUE,
    TRACE_FIELD_QUALITY,
    TRACE_FIELD_TIMESTAMP,
    TRACE_FIELD_VARNAME,
    TRACE_FIELD_VARGROUP,
    TRACE_FIELD_VARDESC,
    TRACE_FIELD_COUNT
};

class CDrawTraceDBWnd : public CLogWindowBase {
    DECLARE_SERIAL(CDrawTraceDBWnd)
public:
    CDrawTraceDBWnd();
    explicit CDrawTraceDBWnd(const RECT& rect);
    ~CDrawTraceDBWnd() override;
    // From the pool tagged "DrawTraceWnd" (General setting DrawTraceDBWndhHeap; 0 the ordinary
    // heap); over its limit the operator is told and a memory exception raised.
    static void* operator new(size_t size);
    static void operator delete(void* object, size_t size);

    // The SELECT of one trace table for the filter texts and dates. Table
    // name and sort column, which remote clients may send, are delimited;
    // the date conditions use the time-stamp column, else the universal-time
    // column, else the local-time column.
    static CString BuildTraceQuery(CWdeDoc* project, const CString& table, const CString& user, const CString& group,
                                   const CString& name, const CString& description, const COleDateTime& from,
                                   const COleDateTime& to, const CString& sortBy, bool onTimeColumn, bool onTimeStamp);
    static CString BuildTraceQuery(const TraceSqlNames& names, const CString& table, const CString& user,
                                   const CString& group, const CString& name, const CString& description,
                                   const COleDateTime& from, const COleDateTime& to, const CString& sortBy,
                                   bool onTimeColumn, bool onTimeStamp);

    int GetStateImage() override { return 102; }
    UINT GetTypeTextId() const override;
    int GetTimeField() const override { return TRACE_FIELD_TIME; }
    CViewerCmdTarget* CreateKindAutomation() override;
    const char16_t* GetKindInterfaceName() const override { return u"TraceDBWndInterface"; }
    const char16_t* GetKindEventInterfaceName() const override { return u"_TraceDBWnd"; }
    void SerializeXML(markup::CMarkupArchive& ar) override;
    void Serialize(CArchive& ar) override;
    BOOL GetUsedVariables(CStringList& list) override;
    void GetVariableNames(CMapStringToString& map) override;
    void ReplaceVariableNames(const CMapStringToString& map) override;
    using CDrawObj::CopyFrom;
    void CopyFrom(const CDrawObj& source, IDrawScreen* screen) override;
    CDrawObj* Clone(IDrawScreen* screen) override;
    // A stop also ends a running load and closes the database.
    void StopRuntime() override;

    // ---- the frame ----
    CString GetDefaultFieldCaption(int kind) const override;
    UINT GetReportControlId() const override { return 1300; }
    const char16_t* GetSourceFileName() const override { return u"..\\DrawTraceDBWnd"; }
    int GetDefaultFieldWidth(int kind) override;
    bool IsFreeTextField(int kind) override;
    // The trace rows are a flat list.
    void OnControlCreated() override;

    bool LoadData() override;
    bool LoadStep() override;
    // One line: time, milliseconds, user, action, before, after, value,
    // quality, time stamp, variable name, group, description.
    void AddTraceRow(CString time, const CString& msec, const CString& user, const CString& action,
                     const CString& before, const CString& after, const CString& value, const CString& quality,
                     const CString& timeStamp, const CString& varName, const CString& group,
                     const CString& description);
    // ---- another station's trace ----
    UINT GetRowsRequestCode() const override { return VIEWERNET_TRACE_ROWS; }
    // Variable, user, from, to, sort column; from server build 1100 on also
    // the group, name and description filters and the time-stamp flag.
    CString BuildRowsRequestText() const override;
    void AddRecordRow(const CString& record) override;
    // The filter and sort dialog over the trace columns (and the names and
    // groups of a shared table); OK drops a custom query and loads anew.
    void ShowFilterDialog() override;

    // The trace table the window reads: the variable's trace table, else the
    // Variable text with ":" replaced by "_".
    CString GetTableName() const;
    CString GetLoadQuery(CWdeDoc* project) const;
    // Takes the window's variable from Variable afresh.
    void ResolveVariable();
    CDBVariableObj* GetResolvedVariable() const { return Link.Variable; }

    // ---- settings of this window (the base keeps the shared ones) ----
    CString Variable;

    // ---- query state (run time only) ----
    CString FilterVarGroup, FilterVarName, FilterVarDesc;
    bool FilterUseTimeStamp = false;

protected:
    void SetDefaults();
    void EndLoad() override;

    CDBVariablePlusBit Link;
};
