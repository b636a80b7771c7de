// CRealTimeODBCThread: the real-time DBMS link. It mirrors the variables that
// map to the database into one table of a SQL Server CE file, one row per
// variable (value text and the five sets of statistics), and reads the
// values of input variables back from their rows.
#pragma once

#include "platform/win32/Types.h"
#include "platform/win32/Sync.h"
#include "platform/mfc/String.h"
#include "runtime/foundation/SafeWinThreadPointer.h"
#include "runtime/foundation/SQLDatabase.h"
#include "runtime/rtdb/DBVarObj.h"
#include "runtime/rtdb/PropertyBaseUpdater.h"

class CDBVariableDoc;

class CRealTimeODBCThread : public CPropertyBaseUpdater, public CSafeWinThreadPointer {
    DECLARE_DYNCREATE(CRealTimeODBCThread)
public:
    CRealTimeODBCThread();
    ~CRealTimeODBCThread() override;

    // ---- Property owner.
    int GetObjectInfo(CString& name, CString& typeText, BOOL noMarker) override;
    int GetStateImage() override { return 104; }
    void OnVariableChanged(CDBVariableObj* variable, CPropertyBaseUpdater* changer) override;
    void Remove(BOOL keepObject, BOOL keepInOwner) override {}
    CWdeDoc* GetProjectDoc() override;

    // ---- Thread.
    BOOL InitInstance() override;
    BOOL OnIdle(LONG count) override;
    int ExitInstance() override;
    // Refused while another thread pins the link and changes wait to be written.
    BOOL PostQuit() override;

    // ---- The units of work of the thread (also driven directly by tests).
    // Names, table check and in-use marks; FALSE when COM cannot start.
    BOOL Initialise();
    void ReleaseVariables();
    // Builds the period and quoted names from the settings and defaults.
    void PrepareNames();
    // Makes sure the table has every column; creates it when missing.
    void CheckTable();
    // Moves the queued changes to the work list and writes one batch.
    void WriteBatch();
    // Reads the next input variable whose refresh time has passed.
    void PollOne();
    void ReadVariable(CDBVariableObj* variable);
    // Throws CSQLException* on a database failure.
    void WriteRow(CDBVariableObj* variable);
    // The column definitions of the table, name first.
    CString CreateStatement() const;
    size_t PendingChanges();

    // ---- Fields.
    CVariablePtrList ReadVariables, WriteVariables, ChangedQueue, WorkList;
    CRITICAL_SECTION QueueLock;
    POSITION PollCursor = nullptr;
    BYTE UseTransactions = 1;
    CSQLDatabase Database;
    BYTE OpenFailed = 0;
    CDBVariableDoc* Document = nullptr;
    UINT MaxNumberTrans = 10;
    UINT TextLength = 255;
    CString DataSource, UserName, Password;
    CString TableName, NameCol, ValueCol, MinValueCol, MaxValueCol, AveValueCol, TotalTimeCol, LastTimeOnCol;
    // Per statistics set (total, day, week, month, year): minimum, maximum,
    // average, total time, last time; [0] are the base names.
    CString PeriodCols[STAT_COUNT][5];
    CString QuotedTable, QuotedName, QuotedValue;
    CString QuotedPeriodCols[STAT_COUNT][5];

private:
    bool Reopen(CDBVariableObj* variable);
    void ReportError(CDBVariableObj* variable, const CString& text);
    // The SELECT of a variable's value by its name, the name its parameter.
    CString RowReadStatement() const;
    CString TextType() const;
    bool m_comStarted = false;
    bool m_marked = false;
};
