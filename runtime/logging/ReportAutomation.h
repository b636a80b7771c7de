// The script objects of data loggers and recipes: CDLRCmdTarget for a
// definition, CDLRColumnCmdTarget for one of its columns, and the database
// connection GetADOConn hands out (CDLRConnectionCmdTarget with its record
// sets), which runs statements through the SQL layer like the loggers do.
// Each owner keeps its object from the first request; when the owner goes
// while scripts hold the object, the object is orphaned and refuses every
// call until the last script reference lets it go.
#pragma once

#include "platform/com/CmdTarget.h"
#include "platform/com/Guid.h"

#include <memory>
#include <mutex>

class CReport;
class CReportColumn;
class CSQLDatabase;
class CSQLRecordset;

// {B5724931-4869-4E45-9558-91A42402FD81}
DEFINE_GUID(IID_IDLRCmdTarget, 0xB5724931, 0x4869, 0x4E45, 0x95, 0x58, 0x91, 0xA4, 0x24, 0x02, 0xFD, 0x81);
// {176B3B2B-C48E-47DC-A142-9563C44BC2D4}
DEFINE_GUID(IID_IDLRColumnCmdTarget, 0x176B3B2B, 0xC48E, 0x47DC, 0xA1, 0x42, 0x95, 0x63, 0xC4, 0x4B, 0xC2, 0xD4);

// Script face of one CReport. Properties come in Get/Set pairs, most of them generated by the two
// macros below, and the last members are plain calls. The object is not the definition itself: it
// holds a bare pointer to it and can live longer, because scripts count references on this object
// and not on the report.
class CDLRCmdTarget : public CCmdTarget {
public:
    explicit CDLRCmdTarget(CReport* owner);
    // As in MFC, this hook is asked with the member's id before the call is carried out.
    BOOL IsInvokeAllowed(DISPID dispid) override;
    // The definition and column objects supply an IID of their own besides the name; the
    // connection and record set objects further down override the name alone.
    BOOL GetDispatchIID(IID* pIID) override;
    CString GetDispatchInterfaceName() const override { return u"IDLRCmdTarget"; }
    // The definition goes: no member reaches it from now on.
    void Orphan();

// Declares both accessors of a value property: SHMI_DLR_PROP(LONG, MaxError) becomes LONG
// GetMaxError() and void SetMaxError(LONG value). A new property therefore needs both bodies in
// the implementation.
#define SHMI_DLR_PROP(Type, Name)                                                                                      \
    Type Get##Name();                                                                                                  \
    void Set##Name(Type value);
// Text differs by direction: it goes out as a BSTR, which by COM rules the receiver frees, and
// comes in as an LPCTSTR that the setter only borrows.
#define SHMI_DLR_TEXT(Name)                                                                                            \
    BSTR Get##Name();                                                                                                  \
    void Set##Name(LPCTSTR value);
    SHMI_DLR_TEXT(Name)
    SHMI_DLR_TEXT(CRWReportFile)
    SHMI_DLR_TEXT(TableName)
    SHMI_DLR_PROP(BOOL, Enabled)
    SHMI_DLR_PROP(BOOL, IsRecipe)
    SHMI_DLR_PROP(BOOL, EnableTimeFromTo)
    SHMI_DLR_PROP(BOOL, RecordOnTime)
    SHMI_DLR_PROP(BOOL, RecordOnVariable)
    SHMI_DLR_PROP(BOOL, RecordOnChange)
    SHMI_DLR_PROP(BOOL, RecycleDBConnection)
    SHMI_DLR_PROP(BOOL, RecordOnlyWhenQualityGood)
    SHMI_DLR_PROP(BOOL, SendAdministrativeAlert)
    SHMI_DLR_PROP(LONG, MaxError)
    SHMI_DLR_PROP(LONG, MaxNumberTrans)
    SHMI_DLR_PROP(LONG, MaxCacheBeforeFlush)
    SHMI_DLR_TEXT(DSN)
    SHMI_DLR_TEXT(UserName)
    SHMI_DLR_PROP(LONG, VarCharsMax)
    SHMI_DLR_PROP(LONG, DurationDays)
    SHMI_DLR_PROP(LONG, DurationHours)
    SHMI_DLR_PROP(LONG, DurationMinutes)
    SHMI_DLR_PROP(BYTE, TimeRecHour)
    SHMI_DLR_PROP(BYTE, TimeRecMin)
    SHMI_DLR_PROP(BYTE, TimeRecSec)
    SHMI_DLR_PROP(SHORT, TimeRecMsec)
    SHMI_DLR_TEXT(RecVariable)
    SHMI_DLR_TEXT(PrintVariable)
    SHMI_DLR_TEXT(ResetVariable)
    SHMI_DLR_TEXT(EnableTimeVariable)
    SHMI_DLR_TEXT(ExecuteVariable)
    SHMI_DLR_TEXT(MoveFirstVariable)
    SHMI_DLR_TEXT(MoveLastVariable)
    SHMI_DLR_TEXT(MovePrevVariable)
    SHMI_DLR_TEXT(MoveNextVariable)
    SHMI_DLR_TEXT(StatusVariable)
    SHMI_DLR_TEXT(ActivateVariable)
    SHMI_DLR_TEXT(Filter)
    SHMI_DLR_TEXT(Sort)
    SHMI_DLR_TEXT(Query)
    SHMI_DLR_PROP(DATE, EnableTimeFrom)
    SHMI_DLR_PROP(DATE, EnableTimeTo)
    SHMI_DLR_TEXT(TimeColName)
    SHMI_DLR_TEXT(LocalTimeColName)
    SHMI_DLR_TEXT(MSecColName)
    SHMI_DLR_TEXT(ReasonColName)
    SHMI_DLR_TEXT(UserColName)
    SHMI_DLR_TEXT(InsertVariable)
    SHMI_DLR_TEXT(DeleteVariable)
    SHMI_DLR_TEXT(QueryVariable)
    SHMI_DLR_TEXT(RecipeIndexName)
    SHMI_DLR_TEXT(FilterVariable)
    SHMI_DLR_TEXT(SortVariable)
    SHMI_DLR_PROP(BOOL, RecordOnChangeEnableDeadBand)
    SHMI_DLR_PROP(BOOL, RecordOnChangeDeadBandPercent)
    SHMI_DLR_PROP(double, RecordOnChangeDeadBand)
    SHMI_DLR_PROP(BOOL, UseIMDB)
    SHMI_DLR_TEXT(ReadVariable)
#undef SHMI_DLR_PROP
#undef SHMI_DLR_TEXT
    BSTR GetDNSConnectionString();
    // A DATE is a double counting days from 30 December 1899, with the time of day as the
    // fraction: 2.25 is 1 January 1900, 06:00.
    DATE GetNextTickTime();
    DATE GetNextTickLocalTime();
    LPDISPATCH GetColumn(LPCTSTR name);
    BSTR GetColumnNameList();
    LPDISPATCH GetADOConn();

    DECLARE_DISPATCH_MAP()

private:
    // Being nested, it can reach the private lock and owner pointer below.
    class Use;
    // Recursive, so a thread that already holds it may lock it again, for instance when one member
    // calls another; with a plain std::mutex that would be undefined behaviour.
    std::recursive_mutex m_useLock;
    // Not owned. It must not be followed once Orphan() has run, since the report may then be gone.
    CReport* m_owner;
};

// The counterpart for a single column, built on the same pattern: bare owner pointer, recursive
// lock and Orphan(). Its accessors are written out instead of generated.
class CDLRColumnCmdTarget : public CCmdTarget {
public:
    explicit CDLRColumnCmdTarget(CReportColumn* owner);
    BOOL IsInvokeAllowed(DISPID dispid) override;
    BOOL GetDispatchIID(IID* pIID) override;
    CString GetDispatchInterfaceName() const override { return u"IDLRColumnCmdTarget"; }
    void Orphan();

    BSTR GetName();
    void SetName(LPCTSTR value);
    BSTR GetVariable();
    void SetVariable(LPCTSTR value);
    BSTR GetRecipeTempVariable();
    void SetRecipeTempVariable(LPCTSTR value);
    BYTE GetRecordType();
    void SetRecordType(BYTE value);
    BOOL GetAddQualityColumn();
    void SetAddQualityColumn(BOOL value);
    BOOL GetAddNumUpdatesCol();
    void SetAddNumUpdatesCol(BOOL value);
    BSTR GetQualityColumnName();
    void SetQualityColumnName(LPCTSTR value);
    BSTR GetNumUpdatesColumnName();
    void SetNumUpdatesColumnName(LPCTSTR value);
    // The statistics travel as VARIANTs. A returned one may carry allocated data, so its receiver
    // has to finish with VariantClear.
    VARIANT GetStatisticMinValue();
    void SetStatisticMinValue(const VARIANT& value);
    VARIANT GetStatisticMaxValue();
    void SetStatisticMaxValue(const VARIANT& value);
    VARIANT GetStatisticAverageValue();
    void SetStatisticAverageValue(const VARIANT& value);
    double GetStatisticNumUpdates();
    void SetStatisticNumUpdates(double value);
    BOOL GetRecipeIndex();
    void SetRecipeIndex(BOOL value);

    DECLARE_DISPATCH_MAP()

private:
    class Use;
    // Here a statistic is picked by number, and its value has the same VARIANT type as the
    // minimum, maximum and average accessors above.
    VARIANT Statistic(int which);
    void SetStatistic(int which, const VARIANT& value);
    std::recursive_mutex m_useLock;
    CReportColumn* m_owner;
};

// A connection of a script to a definition's database file. Statements go
// through the SQL layer; a failure is answered with FALSE (or no record
// set) and its text in LastError.
class CDLRConnectionCmdTarget : public CCmdTarget {
public:
    // Takes the database over: the caller's unique_ptr is empty afterwards, and ownership can then
    // be shared with record sets through m_database.
    explicit CDLRConnectionCmdTarget(std::unique_ptr<CSQLDatabase> database);
    ~CDLRConnectionCmdTarget() override;
    CString GetDispatchInterfaceName() const override { return u"IDLRConnection"; }

    LONG GetState();
    BSTR GetLastError();
    BOOL Execute(LPCTSTR statement);
    LPDISPATCH OpenRecordset(LPCTSTR select);
    BOOL BeginTrans();
    BOOL CommitTrans();
    BOOL RollbackTrans();
    void Close();
    // These setters are made per type, not per property: the LONG one matches what GetState()
    // returns, the text one matches GetLastError().
    void SetNotSupportedLong(LONG);
    void SetNotSupportedText(LPCTSTR);

    DECLARE_DISPATCH_MAP()

private:
    std::recursive_mutex m_lock;
    // Shared because a record set keeps its own reference, so the database object can outlive this
    // connection object.
    std::shared_ptr<CSQLDatabase> m_database;
    CString m_lastError;
};

// The rows of one SELECT of a script connection.
class CDLRRecordsetCmdTarget : public CCmdTarget {
public:
    // Shares the database but is the sole owner of the rows, so a script may drop the connection
    // object and still read on.
    CDLRRecordsetCmdTarget(std::shared_ptr<CSQLDatabase> database, std::unique_ptr<CSQLRecordset> rows);
    // Declared here and defined where CSQLRecordset is complete; a unique_ptr cannot delete a type
    // that is only forward declared.
    ~CDLRRecordsetCmdTarget() override;
    CString GetDispatchInterfaceName() const override { return u"IDLRRecordset"; }

    BOOL GetEOF();
    BOOL MoveNext();
    LONG GetFieldCount();
    BSTR GetFieldName(LONG index);
    BSTR GetFieldValue(LONG index);
    // Matches the type of GetEOF(), as the LONG version matches GetFieldCount().
    void SetNotSupportedBool(BOOL);
    void SetNotSupportedLong(LONG);

    DECLARE_DISPATCH_MAP()

private:
    // Keep this above m_rows. Members are destroyed in reverse order, so the rows go first, while
    // the database they were read from still exists.
    std::shared_ptr<CSQLDatabase> m_database;
    std::unique_ptr<CSQLRecordset> m_rows;
    bool m_eof = false;
};
