// The script objects of data loggers, recipes, their columns and the
// database connection handed to scripts.
#include "platform/platform.h"

#include "runtime/logging/ReportAutomation.h"

#include "platform/com/OleException.h"
#include "runtime/foundation/SQLDatabase.h"
#include "runtime/foundation/SQLRecordset.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/logging/LoggingSql.h"
#include "runtime/logging/LoggingStrings.h"
#include "runtime/logging/Report.h"
#include "runtime/rtdb/DBVarObjCmdTarget.h"
#include "runtime/rtdb/DBVarStat.h"

namespace {

// Gives scripts COM dispatch objects for definitions, their columns, a database connection and its
// record sets. A definition or column makes its object on first request, keeps one reference to it
// and cuts the tie in ReleaseAutomationObject, because a script may hold the object for longer
// than the owner lives. Members that reach the owner do so through a Use object, which locks the
// script object and shows whether the owner is still there. GetADOConn opens a database of its own
// for the script, and record sets opened on it share that database. The dispatch maps tie script
// names and numbers to the methods.
BSTR Text(const CString& text) { return SysAllocString(text.GetString()); }
// A null string from a script is taken as empty text, so setting a property to nothing clears the
// field.
CString Arg(LPCTSTR text) { return text ? CString(text) : CString(); }

// Creation and orphaning of the objects of every owner.
std::mutex& AutomationLock() {
    // A local static is built on the first call, and the language makes that safe between threads.
    // The one lock serves all definitions and columns, so it is held only while the Automation
    // pointer is read, made or swapped.
    static std::mutex lock;
    return lock;
}

// The default is only returned, never stored: the field stays empty, and a later change of the
// string table shows through.
CString Defaulted(const CString& value, UINT id) { return value.IsEmpty() ? LoadStringResource(id) : value; }

}  // namespace

// ---- The owners' side

IDispatch* CReport::GetAutomationObject(BOOL addRef) {
    // Two threads asking at once would otherwise each create an object, and one of them would be
    // lost.
    std::lock_guard guard(AutomationLock());
    // The creation reference is the definition's.
    if (!Automation) Automation = new CDLRCmdTarget(this);
    // Still under the lock: with addRef set, the caller's reference is added before
    // ReleaseAutomationObject can take the pointer away and drop the definition's reference.
    return Automation->GetIDispatch(addRef);
}

IDispatch* CReportColumn::GetAutomationObject(BOOL addRef) {
    std::lock_guard guard(AutomationLock());
    // As with the definition, the creation reference belongs to the column until
    // ReleaseAutomationObject gives it up.
    if (!Automation) Automation = new CDLRColumnCmdTarget(this);
    return Automation->GetIDispatch(addRef);
}

// Only the swap happens under AutomationLock. Orphan waits for the object's m_useLock, and a
// script call in GetColumn holds that lock while it asks for AutomationLock; holding both here in
// the opposite order could leave the two threads waiting for each other.
void CReport::ReleaseAutomationObject() {
    CDLRCmdTarget* target = nullptr;
    {
        std::lock_guard guard(AutomationLock());
        // The member is null from here on, so a second call finds nothing to release, and a later
        // request would make a new object.
        std::swap(target, Automation);
    }
    if (!target) return;
    // Must come before the release: if a script still holds a reference the object lives on, and
    // it may no longer point to this definition.
    target->Orphan();
    // Gives up the creation reference. The object is destroyed now if no script holds it,
    // otherwise when the last script lets go.
    target->ExternalRelease();
}

// Same steps as for the definition: swap under the lock, then orphan and release outside it.
void CReportColumn::ReleaseAutomationObject() {
    CDLRColumnCmdTarget* target = nullptr;
    {
        std::lock_guard guard(AutomationLock());
        std::swap(target, Automation);
    }
    if (!target) return;
    target->Orphan();
    target->ExternalRelease();
}

// ---- Definition

// Holds the definition for one member call; an orphaning waits for the calls
// in progress, and a call after it sees no definition.
class CDLRCmdTarget::Use {
public:
    // Members are initialised in the order they are declared, so m_guard takes the lock before m_r
    // reads the owner. Swapping the two declarations would let Orphan slip in between.
    explicit Use(CDLRCmdTarget* t) : m_guard(t->m_useLock), m_r(t->m_owner) {}
    CReport* operator->() const { return m_r; }
    // Has to be tested before the arrow is used; the pointer is null once the object is orphaned.
    explicit operator bool() const { return m_r != nullptr; }
    CReport* get() const { return m_r; }

private:
    // Held until the Use object leaves scope, which covers the whole member call. The mutex is
    // recursive, so a nested call on the same thread does not block itself.
    std::lock_guard<std::recursive_mutex> m_guard;
    CReport* m_r;
};

// CCmdTarget hands out no IDispatch until EnableAutomation has been called, so it belongs in the
// constructor.
CDLRCmdTarget::CDLRCmdTarget(CReport* owner) : m_owner(owner) { EnableAutomation(); }

// Asked before a member is invoked. The lock is released on return, so the owner can still go away
// before the member runs; that is why the members test their Use object again.
BOOL CDLRCmdTarget::IsInvokeAllowed(DISPID) {
    std::lock_guard guard(m_useLock);
    return m_owner != nullptr;
}

BOOL CDLRCmdTarget::GetDispatchIID(IID* pIID) {
    *pIID = IID_IDLRCmdTarget;
    return TRUE;
}

// Waits until calls on other threads have left their Use scope. After it returns, no member can
// reach the definition through this object.
void CDLRCmdTarget::Orphan() {
    std::lock_guard guard(m_useLock);
    m_owner = nullptr;
}

// Makes the getter and setter of one switch. Any nonzero value stores true, so a -1 from a script
// does not end up in the field as a number. On an orphaned object the getter gives FALSE and the
// setter does nothing.
#define SHMI_BOOL(Prop, Field)                                                                                         \
    BOOL CDLRCmdTarget::Get##Prop() {                                                                                  \
        Use r(this);                                                                                                   \
        return r && r->Field ? TRUE : FALSE;                                                                           \
    }                                                                                                                  \
    void CDLRCmdTarget::Set##Prop(BOOL value) {                                                                        \
        Use r(this);                                                                                                   \
        if (r) r->Field = value != FALSE;                                                                              \
    }
// Script name first, field second; they differ in places, as in RecordOnlyWhenQualityGood for
// RecordOnQualityGood. A setter changes the live field and does not call OnDefinitionsChanged.
SHMI_BOOL(Enabled, Enabled)
SHMI_BOOL(IsRecipe, IsRecipe)
SHMI_BOOL(EnableTimeFromTo, EnableTimeFromTo)
SHMI_BOOL(RecordOnTime, RecordOnTime)
SHMI_BOOL(RecordOnVariable, RecordOnVariable)
SHMI_BOOL(RecordOnChange, RecordOnChange)
SHMI_BOOL(RecycleDBConnection, RecycleDBConnection)
SHMI_BOOL(RecordOnlyWhenQualityGood, RecordOnQualityGood)
SHMI_BOOL(RecordOnChangeEnableDeadBand, EnableDeadBand)
SHMI_BOOL(RecordOnChangeDeadBandPercent, DeadBandPercent)
#undef SHMI_BOOL

#define SHMI_NUMBER(Type, Prop, Field, Stored)                                                                         \
    Type CDLRCmdTarget::Get##Prop() {                                                                                  \
        Use r(this);                                                                                                   \
        return r ? Type(r->Field) : Type(0);                                                                           \
    }                                                                                                                  \
    void CDLRCmdTarget::Set##Prop(Type value) {                                                                        \
        Use r(this);                                                                                                   \
        if (r) r->Field = Stored(value);                                                                               \
    }
SHMI_NUMBER(LONG, MaxError, MaxError, UINT)
SHMI_NUMBER(LONG, MaxNumberTrans, MaxNumberTrans, UINT)
SHMI_NUMBER(LONG, MaxCacheBeforeFlush, MaxCacheBeforeFlush, UINT)
SHMI_NUMBER(LONG, VarCharsMax, VarCharsMax, LONG)
SHMI_NUMBER(LONG, DurationDays, DurationDays, LONG)
SHMI_NUMBER(LONG, DurationHours, DurationHours, LONG)
SHMI_NUMBER(LONG, DurationMinutes, DurationMinutes, LONG)
SHMI_NUMBER(BYTE, TimeRecHour, TimeRecHour, BYTE)
SHMI_NUMBER(BYTE, TimeRecMin, TimeRecMin, BYTE)
SHMI_NUMBER(BYTE, TimeRecSec, TimeRecSec, BYTE)
SHMI_NUMBER(SHORT, TimeRecMsec, TimeRecMsec, WORD)
SHMI_NUMBER(double, RecordOnChangeDeadBand, DeadBand, double)
#undef SHMI_NUMBER

#define SHMI_TEXT(Prop, Field)                                                                                         \
    BSTR CDLRCmdTarget::Get##Prop() {                                                                                  \
        Use r(this);                                                                                                   \
        return Text(r ? r->Field : CString());                                                                         \
    }                                                                                                                  \
    void CDLRCmdTarget::Set##Prop(LPCTSTR value) {                                                                     \
        Use r(this);                                                                                                   \
        if (r) r->Field = Arg(value);                                                                                  \
    }
SHMI_TEXT(Name, Name)
SHMI_TEXT(UserName, User)
SHMI_TEXT(Filter, Filter)
SHMI_TEXT(Sort, Sort)
SHMI_TEXT(Query, Query)
SHMI_TEXT(RecVariable, VariableNames[REPORT_VAR_RECORD])
SHMI_TEXT(ResetVariable, VariableNames[REPORT_VAR_RESET])
SHMI_TEXT(EnableTimeVariable, VariableNames[REPORT_VAR_ENABLETIME])
SHMI_TEXT(ExecuteVariable, VariableNames[REPORT_VAR_EXECUTE])
SHMI_TEXT(MoveFirstVariable, VariableNames[REPORT_VAR_MOVEFIRST])
SHMI_TEXT(MoveLastVariable, VariableNames[REPORT_VAR_MOVELAST])
SHMI_TEXT(MovePrevVariable, VariableNames[REPORT_VAR_MOVEPREV])
SHMI_TEXT(MoveNextVariable, VariableNames[REPORT_VAR_MOVENEXT])
SHMI_TEXT(StatusVariable, VariableNames[REPORT_VAR_STATUS])
SHMI_TEXT(ActivateVariable, VariableNames[REPORT_VAR_ACTIVATE])
SHMI_TEXT(InsertVariable, VariableNames[REPORT_VAR_INSERT])
SHMI_TEXT(DeleteVariable, VariableNames[REPORT_VAR_DELETE])
SHMI_TEXT(QueryVariable, VariableNames[REPORT_VAR_QUERY])
SHMI_TEXT(FilterVariable, VariableNames[REPORT_VAR_FILTER])
SHMI_TEXT(SortVariable, VariableNames[REPORT_VAR_SORT])
SHMI_TEXT(ReadVariable, VariableNames[REPORT_VAR_READ])
#undef SHMI_TEXT

// Columns named by working names: the string-table default while empty.
#define SHMI_COLNAME(Prop, Field, Id)                                                                                  \
    BSTR CDLRCmdTarget::Get##Prop() {                                                                                  \
        Use r(this);                                                                                                   \
        return Text(r ? Defaulted(r->Field, Id) : CString());                                                          \
    }                                                                                                                  \
    void CDLRCmdTarget::Set##Prop(LPCTSTR value) {                                                                     \
        Use r(this);                                                                                                   \
        if (r) r->Field = Arg(value);                                                                                  \
    }
SHMI_COLNAME(TimeColName, QuotedTimeCol, IDS_DL_DEFAULT_TIMECOL)
SHMI_COLNAME(LocalTimeColName, QuotedLocalTimeCol, IDS_DL_DEFAULT_LOCALCOL)
SHMI_COLNAME(MSecColName, QuotedMSecCol, IDS_DL_DEFAULT_MSECCOL)
SHMI_COLNAME(ReasonColName, QuotedReasonCol, IDS_DL_DEFAULT_REASONCOL)
SHMI_COLNAME(UserColName, UserColName, IDS_DL_DEFAULT_USERCOL)
#undef SHMI_COLNAME

BSTR CDLRCmdTarget::GetTableName() {
    Use r(this);
    // Goes through the definition's method and not the field: with an empty TableName and the name
    // "Log1" the script reads "Log1".
    return Text(r ? r->GetTableName() : CString());
}
void CDLRCmdTarget::SetTableName(LPCTSTR value) {
    Use r(this);
    // Storing empty text brings back the fallback to the definition's name.
    if (r) r->TableName = Arg(value);
}

// Reads the connection string the definition builds, while SetDSN stores the plain DSN field, so a
// script need not read back the text it wrote.
BSTR CDLRCmdTarget::GetDSN() {
    Use r(this);
    return Text(r ? r->GetConnectionString() : CString());
}
void CDLRCmdTarget::SetDSN(LPCTSTR value) {
    Use r(this);
    if (r) r->DSN = Arg(value);
}
// A method with the same result as the DSN property; GetDSN does the locking.
BSTR CDLRCmdTarget::GetDNSConnectionString() { return GetDSN(); }

// This and the five members below have no setting behind them. Reads give empty text or FALSE and
// writes are accepted without effect, so a script that uses them runs on instead of stopping with
// an error.
BSTR CDLRCmdTarget::GetCRWReportFile() { return Text(CString()); }
void CDLRCmdTarget::SetCRWReportFile(LPCTSTR) {}
BSTR CDLRCmdTarget::GetPrintVariable() { return Text(CString()); }
void CDLRCmdTarget::SetPrintVariable(LPCTSTR) {}
BOOL CDLRCmdTarget::GetSendAdministrativeAlert() { return FALSE; }
void CDLRCmdTarget::SetSendAdministrativeAlert(BOOL) {}

BOOL CDLRCmdTarget::GetUseIMDB() {
    Use r(this);
    return r && r->UseRoDuvariDI ? TRUE : FALSE;
}
// The switch can be read but not changed by a script: SetNotSupported raises an error in the
// script, unlike the silent setters above.
void CDLRCmdTarget::SetUseIMDB(BOOL) { SetNotSupported(); }

DATE CDLRCmdTarget::GetEnableTimeFrom() {
    Use r(this);
    // A DATE counts days, with the time as the fraction: 0.25 is six in the morning. An orphaned
    // object gives 0.
    return r ? r->EnableTimeFrom.m_dt : 0;
}
void CDLRCmdTarget::SetEnableTimeFrom(DATE value) {
    Use r(this);
    if (!r) return;
    r->EnableTimeFrom.m_dt = value;
    // Writing m_dt directly leaves the status alone, so it is set by hand; otherwise a value that
    // was invalid before would still count as invalid.
    r->EnableTimeFrom.SetStatus(COleDateTime::valid);
}
DATE CDLRCmdTarget::GetEnableTimeTo() {
    Use r(this);
    return r ? r->EnableTimeTo.m_dt : 0;
}
void CDLRCmdTarget::SetEnableTimeTo(DATE value) {
    Use r(this);
    if (!r) return;
    // Stored as given, with no comparison against EnableTimeFrom.
    r->EnableTimeTo.m_dt = value;
    r->EnableTimeTo.SetStatus(COleDateTime::valid);
}

BSTR CDLRCmdTarget::GetRecipeIndexName() {
    Use r(this);
    // Reads the name from the column pointer, so it is empty while RecipeIndexColumn is null. The
    // setter below writes the RecipeIndexColName text and leaves the pointer alone, so the two
    // work on different fields.
    return Text(r && r->RecipeIndexColumn ? r->RecipeIndexColumn->Name : CString());
}
void CDLRCmdTarget::SetRecipeIndexName(LPCTSTR value) {
    Use r(this);
    if (r) r->RecipeIndexColName = Arg(value);
}

DATE CDLRCmdTarget::GetNextTickTime() {
    Use r(this);
    if (!r) return 0;
    const SYSTEMTIME t = r->NextRecordTime;
    // NextRecordTime starts zeroed, and a year of 0 means that no time has been set; the script
    // then gets 0.
    if (!t.wYear) return 0;
    COleDateTime d(t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
    // The constructor above takes whole seconds, so the milliseconds are added as a part of a day:
    // 500 ms is 500 / 86400000, about 0.0000058. In a negative DATE the time fraction counts away
    // from zero, -1.25 being six in the morning of day -1, hence the sign.
    return d.m_dt + (d.m_dt >= 0 ? 1 : -1) * t.wMilliseconds / 86400000.0;
}
// The schedule's clock already runs in local time, so both methods return the same value.
DATE CDLRCmdTarget::GetNextTickLocalTime() { return GetNextTickTime(); }

LPDISPATCH CDLRCmdTarget::GetColumn(LPCTSTR name) {
    Use r(this);
    // A null name gives no object, just as an unknown name does.
    if (!r || !name) return nullptr;
    const CString wanted(name);
    // The first column with the name wins. TRUE adds a reference that the script has to release.
    // This takes AutomationLock while m_useLock is held, which is the order
    // ReleaseAutomationObject has to respect.
    for (CReportColumn* c : r->Columns)
        if (c->Name == wanted) return c->GetAutomationObject(TRUE);
    return nullptr;
}

BSTR CDLRCmdTarget::GetColumnNameList() {
    Use r(this);
    return Text(r ? r->ColumnNameList : CString());
}

LPDISPATCH CDLRCmdTarget::GetADOConn() {
    Use r(this);
    // An in-memory table has no database file to connect to, so the script gets no object.
    if (!r || r->InMemory()) return nullptr;
    const CString file = r->GetConnectionString();
    if (file.IsEmpty()) return nullptr;
    // A separate connection, not the definition's own Database member, so a script that closes it
    // does not close the one the logger works with. The unique_ptr frees it when the open fails.
    auto database = std::make_unique<CSQLDatabase>();
    if (!database->OpenSQLCE(file, CString())) return nullptr;
    // Ownership of the open database moves into the script object, which closes it when it is
    // destroyed.
    auto* connection = new CDLRConnectionCmdTarget(std::move(database));
    // The creation reference goes to the script.
    return connection->GetIDispatch(FALSE);
}

// Names and numbers are the interface scripts rely on, and a script may have bound to a number, so
// existing ids must not be reassigned; 53, 55 and 56 are not in use. The VT type has to match the
// C++ type of the getter and setter, as VT_I4 does LONG and VT_UI1 does BYTE, because the map
// calls them by that type.
BEGIN_DISPATCH_MAP(CDLRCmdTarget, CCmdTarget)
#define SHMI_P(Name, Id, Type) DISP_PROPERTY_EX_ID(CDLRCmdTarget, #Name, Id, Get##Name, Set##Name, Type)
SHMI_P(Name, 1, VT_BSTR)
SHMI_P(CRWReportFile, 2, VT_BSTR)
SHMI_P(TableName, 3, VT_BSTR)
SHMI_P(Enabled, 4, VT_BOOL)
SHMI_P(IsRecipe, 5, VT_BOOL)
SHMI_P(EnableTimeFromTo, 6, VT_BOOL)
SHMI_P(RecordOnTime, 7, VT_BOOL)
SHMI_P(RecordOnVariable, 8, VT_BOOL)
SHMI_P(RecordOnChange, 9, VT_BOOL)
SHMI_P(RecycleDBConnection, 10, VT_BOOL)
SHMI_P(RecordOnlyWhenQualityGood, 11, VT_BOOL)
SHMI_P(SendAdministrativeAlert, 12, VT_BOOL)
SHMI_P(MaxError, 13, VT_I4)
SHMI_P(MaxNumberTrans, 14, VT_I4)
SHMI_P(MaxCacheBeforeFlush, 15, VT_I4)
SHMI_P(DSN, 16, VT_BSTR)
SHMI_P(UserName, 17, VT_BSTR)
SHMI_P(VarCharsMax, 18, VT_I4)
SHMI_P(DurationDays, 19, VT_I4)
SHMI_P(DurationHours, 20, VT_I4)
SHMI_P(DurationMinutes, 21, VT_I4)
SHMI_P(TimeRecHour, 22, VT_UI1)
SHMI_P(TimeRecMin, 23, VT_UI1)
SHMI_P(TimeRecSec, 24, VT_UI1)
SHMI_P(TimeRecMsec, 25, VT_I2)
SHMI_P(RecVariable, 26, VT_BSTR)
SHMI_P(PrintVariable, 27, VT_BSTR)
SHMI_P(ResetVariable, 28, VT_BSTR)
SHMI_P(EnableTimeVariable, 29, VT_BSTR)
SHMI_P(ExecuteVariable, 30, VT_BSTR)
SHMI_P(MoveFirstVariable, 31, VT_BSTR)
SHMI_P(MoveLastVariable, 32, VT_BSTR)
SHMI_P(MovePrevVariable, 33, VT_BSTR)
SHMI_P(MoveNextVariable, 34, VT_BSTR)
SHMI_P(StatusVariable, 35, VT_BSTR)
SHMI_P(ActivateVariable, 36, VT_BSTR)
SHMI_P(Filter, 37, VT_BSTR)
SHMI_P(Sort, 38, VT_BSTR)
SHMI_P(Query, 39, VT_BSTR)
SHMI_P(EnableTimeFrom, 40, VT_DATE)
SHMI_P(EnableTimeTo, 41, VT_DATE)
SHMI_P(TimeColName, 42, VT_BSTR)
SHMI_P(LocalTimeColName, 43, VT_BSTR)
SHMI_P(MSecColName, 44, VT_BSTR)
SHMI_P(ReasonColName, 45, VT_BSTR)
SHMI_P(UserColName, 46, VT_BSTR)
DISP_FUNCTION_ID(CDLRCmdTarget, "GetDNSConnectionString", 47, GetDNSConnectionString, VT_BSTR, VTS_NONE)
DISP_FUNCTION_ID(CDLRCmdTarget, "GetNextTickTime", 48, GetNextTickTime, VT_DATE, VTS_NONE)
DISP_FUNCTION_ID(CDLRCmdTarget, "GetNextTickLocalTime", 49, GetNextTickLocalTime, VT_DATE, VTS_NONE)
DISP_FUNCTION_ID(CDLRCmdTarget, "GetColumn", 50, GetColumn, VT_DISPATCH, VTS_BSTR)
DISP_FUNCTION_ID(CDLRCmdTarget, "GetColumnNameList", 51, GetColumnNameList, VT_BSTR, VTS_NONE)
SHMI_P(InsertVariable, 52, VT_BSTR)
SHMI_P(DeleteVariable, 54, VT_BSTR)
SHMI_P(QueryVariable, 57, VT_BSTR)
SHMI_P(RecipeIndexName, 58, VT_BSTR)
SHMI_P(FilterVariable, 59, VT_BSTR)
SHMI_P(SortVariable, 60, VT_BSTR)
DISP_FUNCTION_ID(CDLRCmdTarget, "GetADOConn", 61, GetADOConn, VT_DISPATCH, VTS_NONE)
SHMI_P(RecordOnChangeEnableDeadBand, 62, VT_BOOL)
SHMI_P(RecordOnChangeDeadBandPercent, 63, VT_BOOL)
SHMI_P(RecordOnChangeDeadBand, 64, VT_R8)
SHMI_P(UseIMDB, 65, VT_BOOL)
SHMI_P(ReadVariable, 66, VT_BSTR)
#undef SHMI_P
END_DISPATCH_MAP()

// ---- Column

class CDLRColumnCmdTarget::Use {
public:
    // Each column object has a lock of its own, so a call on one column does not hold up calls on
    // another or on the definition's object.
    explicit Use(CDLRColumnCmdTarget* t) : m_guard(t->m_useLock), m_c(t->m_owner) {}
    CReportColumn* operator->() const { return m_c; }
    explicit operator bool() const { return m_c != nullptr; }

private:
    // Declared before m_c for the same reason as in the definition's Use: lock first, then read
    // the owner.
    std::lock_guard<std::recursive_mutex> m_guard;
    CReportColumn* m_c;
};

CDLRColumnCmdTarget::CDLRColumnCmdTarget(CReportColumn* owner) : m_owner(owner) { EnableAutomation(); }

// Only a first check, as for the definition; the members that follow test the owner again under
// the lock.
BOOL CDLRColumnCmdTarget::IsInvokeAllowed(DISPID) {
    std::lock_guard guard(m_useLock);
    return m_owner != nullptr;
}

BOOL CDLRColumnCmdTarget::GetDispatchIID(IID* pIID) {
    *pIID = IID_IDLRColumnCmdTarget;
    return TRUE;
}

// After this, reads give empty text, FALSE, zero or an empty variant, and writes to the column's
// fields are dropped.
void CDLRColumnCmdTarget::Orphan() {
    std::lock_guard guard(m_useLock);
    m_owner = nullptr;
}

// The column's version of the text property macro. The getter allocates a new string for each
// call, which the caller has to free; the setter turns null into empty text.
#define SHMI_TEXT(Prop, Field)                                                                                         \
    BSTR CDLRColumnCmdTarget::Get##Prop() {                                                                            \
        Use c(this);                                                                                                   \
        return Text(c ? c->Field : CString());                                                                         \
    }                                                                                                                  \
    void CDLRColumnCmdTarget::Set##Prop(LPCTSTR value) {                                                               \
        Use c(this);                                                                                                   \
        if (c) c->Field = Arg(value);                                                                                  \
    }
// Name can be changed while running; GetColumn on the definition compares against the live field
// and from then on finds the column only under its new name.
SHMI_TEXT(Name, Name)
SHMI_TEXT(Variable, Variable)
SHMI_TEXT(RecipeTempVariable, TempVar)
SHMI_TEXT(QualityColumnName, QualityColName)
SHMI_TEXT(NumUpdatesColumnName, NumUpdatesColName)
#undef SHMI_TEXT
#define SHMI_BOOL(Prop, Field)                                                                                         \
    BOOL CDLRColumnCmdTarget::Get##Prop() {                                                                            \
        Use c(this);                                                                                                   \
        return c && c->Field ? TRUE : FALSE;                                                                           \
    }                                                                                                                  \
    void CDLRColumnCmdTarget::Set##Prop(BOOL value) {                                                                  \
        Use c(this);                                                                                                   \
        if (c) c->Field = value != FALSE;                                                                              \
    }
SHMI_BOOL(AddQualityColumn, AddQualityCol)
SHMI_BOOL(AddNumUpdatesCol, AddNumUpdatesCol)
SHMI_BOOL(RecipeIndex, RecipeIndex)
#undef SHMI_BOOL

BYTE CDLRColumnCmdTarget::GetRecordType() {
    Use c(this);
    return c ? c->Type : 0;
}
void CDLRColumnCmdTarget::SetRecordType(BYTE value) {
    // Refuses values above the last record type before the lock is taken and before Type is
    // touched. BYTE has no negative values, so there is no lower limit to test.
    if (value > enum_RECORD_AVERAGE) ThrowInvalidParameter();
    Use c(this);
    if (c) c->Type = value;
}

// Shared getter of the three statistics: 0 picks the minimum, 1 the maximum and any other number
// the average.
VARIANT CDLRColumnCmdTarget::Statistic(int which) {
    VARIANT out;
    // VariantCopy clears its target first, so the target must be a valid variant. It also makes
    // the early return below hand out an empty variant, which is how a script sees a column
    // without statistics.
    VariantInit(&out);
    Use c(this);
    if (!c || !c->Statistics) return out;
    const CStatisticDataValue& s = *c->Statistics;
    const VARIANT& v = which == 0 ? s.MinValue : which == 1 ? s.MaxValue : s.AveValue;
    // A deep copy: a string value gets its own memory, so the script can free its result without
    // harming the stored statistic.
    VariantCopy(&out, &v);
    // Brings any nonzero value to VARIANT_TRUE, which is -1. A stored 1 would mislead scripts
    // whose Not works on bits, since Not 1 is -2 and still counts as true.
    if (V_VT(&out) == VT_BOOL) V_BOOL(&out) = V_BOOL(&out) ? VARIANT_TRUE : VARIANT_FALSE;
    return out;
}

void CDLRColumnCmdTarget::SetStatistic(int which, const VARIANT& value) {
    Use c(this);
    // Without statistics there is nowhere to store the value, and the write is dropped without an
    // error.
    if (!c || !c->Statistics) return;
    CStatisticDataValue& s = *c->Statistics;
    VARIANT& v = which == 0 ? s.MinValue : which == 1 ? s.MaxValue : s.AveValue;
    // VariantCopy releases what the statistic held before, so an old string value is not leaked.
    VariantCopy(&v, &value);
}

// The numbers 0, 1 and 2 here and below must agree with the choice made in Statistic and
// SetStatistic.
VARIANT CDLRColumnCmdTarget::GetStatisticMinValue() { return Statistic(0); }
void CDLRColumnCmdTarget::SetStatisticMinValue(const VARIANT& value) { SetStatistic(0, value); }
VARIANT CDLRColumnCmdTarget::GetStatisticMaxValue() { return Statistic(1); }
void CDLRColumnCmdTarget::SetStatisticMaxValue(const VARIANT& value) { SetStatistic(1, value); }
VARIANT CDLRColumnCmdTarget::GetStatisticAverageValue() { return Statistic(2); }
void CDLRColumnCmdTarget::SetStatisticAverageValue(const VARIANT& value) { SetStatistic(2, value); }

double CDLRColumnCmdTarget::GetStatisticNumUpdates() {
    Use c(this);
    // A column without statistics also gives 0, so a script cannot tell it from one that has had
    // no updates.
    return c && c->Statistics ? c->Statistics->Updates : 0.0;
}
void CDLRColumnCmdTarget::SetStatisticNumUpdates(double value) {
    Use c(this);
    if (c && c->Statistics) c->Statistics->Updates = value;
}

// Numbering starts again at 1 because this is an interface of its own, apart from the
// definition's. The rule about fixed ids and matching types holds here as well.
BEGIN_DISPATCH_MAP(CDLRColumnCmdTarget, CCmdTarget)
#define SHMI_P(Name, Id, Type) DISP_PROPERTY_EX_ID(CDLRColumnCmdTarget, #Name, Id, Get##Name, Set##Name, Type)
SHMI_P(Name, 1, VT_BSTR)
SHMI_P(Variable, 2, VT_BSTR)
SHMI_P(RecipeTempVariable, 3, VT_BSTR)
SHMI_P(RecordType, 4, VT_UI1)
SHMI_P(AddQualityColumn, 5, VT_BOOL)
SHMI_P(AddNumUpdatesCol, 6, VT_BOOL)
SHMI_P(QualityColumnName, 7, VT_BSTR)
SHMI_P(NumUpdatesColumnName, 8, VT_BSTR)
SHMI_P(StatisticMinValue, 9, VT_VARIANT)
SHMI_P(StatisticMaxValue, 10, VT_VARIANT)
SHMI_P(StatisticAverageValue, 11, VT_VARIANT)
SHMI_P(StatisticNumUpdates, 12, VT_R8)
SHMI_P(RecipeIndex, 13, VT_BOOL)
#undef SHMI_P
END_DISPATCH_MAP()

// ---- Connection

CDLRConnectionCmdTarget::CDLRConnectionCmdTarget(std::unique_ptr<CSQLDatabase> database)
    : m_database(std::move(database)) {
    // The database arrives with a single owner and is held as a shared one from here on, so that
    // record sets can keep it alive.
    EnableAutomation();
}

// Closes the database even if record sets still share it. They keep the object alive but find
// IsOpen false, and then behave as if they were at the end.
CDLRConnectionCmdTarget::~CDLRConnectionCmdTarget() { Close(); }

LONG CDLRConnectionCmdTarget::GetState() {
    std::lock_guard guard(m_lock);
    // 1 for open, 0 for closed or for no database at all.
    return m_database && m_database->IsOpen ? 1 : 0;
}

// The text belongs to the latest Execute, OpenRecordset or transaction call, as each of them
// empties it first.
BSTR CDLRConnectionCmdTarget::GetLastError() {
    std::lock_guard guard(m_lock);
    return Text(m_lastError);
}

BOOL CDLRConnectionCmdTarget::Execute(LPCTSTR statement) {
    std::lock_guard guard(m_lock);
    m_lastError.Empty();
    // A closed connection or a null statement gives FALSE with LastError left empty, which sets it
    // apart from a statement the database refused with a text.
    if (!m_database || !m_database->IsOpen || !statement) return FALSE;
    return ExecLogged(*m_database, CString(statement), &m_lastError) ? TRUE : FALSE;
}

LPDISPATCH CDLRConnectionCmdTarget::OpenRecordset(LPCTSTR select) {
    std::lock_guard guard(m_lock);
    m_lastError.Empty();
    if (!m_database || !m_database->IsOpen || !select) return nullptr;
    // Held by a unique_ptr so that the early return after a failed open frees the record set.
    auto rows = std::make_unique<CSQLRecordset>(m_database.get());
    try {
        rows->Open(CString(select));
    } catch (CSQLException* e) {
        // The text is taken before the next line frees the exception, which is thrown as a pointer
        // and has to be deleted by whoever catches it.
        m_lastError = SqlErrorText(e);
        CSQLException::Delete(e);
        return nullptr;
    }
    // The record set gets its own share of the database, so it stays usable in memory when the
    // script drops the connection object first. Its creation reference goes to the script.
    auto* set = new CDLRRecordsetCmdTarget(m_database, std::move(rows));
    return set->GetIDispatch(FALSE);
}

// Makes one transaction method. Name serves both as the method made here and as the database
// method it calls, so the two must be spelled alike. A closed database gives FALSE with no text;
// an exception gives FALSE with its text in LastError.
#define SHMI_TRANS(Name)                                                                                               \
    BOOL CDLRConnectionCmdTarget::Name() {                                                                             \
        std::lock_guard guard(m_lock);                                                                                 \
        m_lastError.Empty();                                                                                           \
        if (!m_database || !m_database->IsOpen) return FALSE;                                                          \
        try {                                                                                                          \
            return m_database->Name();                                                                                 \
        } catch (CSQLException * e) {                                                                                  \
            m_lastError = SqlErrorText(e);                                                                             \
            CSQLException::Delete(e);                                                                                  \
            return FALSE;                                                                                              \
        }                                                                                                              \
    }
// Nothing here keeps track of an open transaction, so the order of begin, commit and rollback is
// up to the script.
SHMI_TRANS(BeginTrans)
SHMI_TRANS(CommitTrans)
SHMI_TRANS(RollbackTrans)
#undef SHMI_TRANS

void CDLRConnectionCmdTarget::Close() {
    // Closes the database but keeps the pointer, so State goes on answering and record sets can
    // see the change through IsOpen. The destructor comes through here too, even after a script
    // has closed the connection.
    std::lock_guard guard(m_lock);
    if (m_database) m_database->Close();
}

// The property macro wants a setter even for a read-only property. The parameter type has to match
// that of the property, hence one for LONG and one for text.
void CDLRConnectionCmdTarget::SetNotSupportedLong(LONG) { SetNotSupported(); }
void CDLRConnectionCmdTarget::SetNotSupportedText(LPCTSTR) { SetNotSupported(); }

BEGIN_DISPATCH_MAP(CDLRConnectionCmdTarget, CCmdTarget)
DISP_PROPERTY_EX_ID(CDLRConnectionCmdTarget, "State", 1, GetState, SetNotSupportedLong, VT_I4)
DISP_PROPERTY_EX_ID(CDLRConnectionCmdTarget, "LastError", 2, GetLastError, SetNotSupportedText, VT_BSTR)
DISP_FUNCTION_ID(CDLRConnectionCmdTarget, "Execute", 3, Execute, VT_BOOL, VTS_BSTR)
DISP_FUNCTION_ID(CDLRConnectionCmdTarget, "OpenRecordset", 4, OpenRecordset, VT_DISPATCH, VTS_BSTR)
DISP_FUNCTION_ID(CDLRConnectionCmdTarget, "BeginTrans", 5, BeginTrans, VT_BOOL, VTS_NONE)
DISP_FUNCTION_ID(CDLRConnectionCmdTarget, "CommitTrans", 6, CommitTrans, VT_BOOL, VTS_NONE)
DISP_FUNCTION_ID(CDLRConnectionCmdTarget, "RollbackTrans", 7, RollbackTrans, VT_BOOL, VTS_NONE)
DISP_FUNCTION_ID(CDLRConnectionCmdTarget, "Close", 8, Close, VT_EMPTY, VTS_NONE)
END_DISPATCH_MAP()

// ---- Record set

CDLRRecordsetCmdTarget::CDLRRecordsetCmdTarget(std::shared_ptr<CSQLDatabase> database,
                                               std::unique_ptr<CSQLRecordset> rows)
    : m_database(std::move(database)), m_rows(std::move(rows)) {
    EnableAutomation();
    // Moves to the first row at once, so a script can loop until EOF, read the fields and then
    // call MoveNext. With two rows it starts on the first, MoveNext reaches the second, and the
    // next call returns FALSE. An empty result has EOF set from the start.
    MoveNext();
}

// The rows work on the database, so they are freed before the share in it is given up, whatever
// order the members are declared in.
CDLRRecordsetCmdTarget::~CDLRRecordsetCmdTarget() { m_rows.reset(); }

// Reports the state of the last move: after the connection is closed, it turns TRUE only with the
// next MoveNext.
BOOL CDLRRecordsetCmdTarget::GetEOF() { return m_eof ? TRUE : FALSE; }

BOOL CDLRRecordsetCmdTarget::MoveNext() {
    // The end is final: once EOF is set, later calls return FALSE without asking the rows again. A
    // closed connection counts as the end as well.
    if (m_eof || !m_database->IsOpen) {
        m_eof = true;
        return FALSE;
    }
    try {
        m_eof = !m_rows->MoveNext();
    } catch (CSQLException* e) {
        CSQLException::Delete(e);
        // An error while fetching ends the set like a last row would, so a script's loop stops
        // instead of repeating the failing fetch.
        m_eof = true;
    }
    return m_eof ? FALSE : TRUE;
}

// Needs no current row, so it also answers for an empty result; only a closed database gives 0.
LONG CDLRRecordsetCmdTarget::GetFieldCount() { return m_database->IsOpen ? m_rows->GetFieldCount() : 0; }

BSTR CDLRRecordsetCmdTarget::GetFieldName(LONG index) {
    // Fields count from 1: with three fields 1 to 3 are valid, while 0 and 4 give empty text. The
    // range test also makes the cast to int below lose nothing.
    if (!m_database->IsOpen || index < 1 || index > m_rows->GetFieldCount()) return Text(CString());
    return Text(m_rows->GetFieldName(int(index)));
}

BSTR CDLRRecordsetCmdTarget::GetFieldValue(LONG index) {
    // Unlike the name, a value needs a current row, so the end of the set gives empty text too.
    if (m_eof || !m_database->IsOpen || index < 1 || index > m_rows->GetFieldCount()) return Text(CString());
    try {
        return Text(m_rows->GetFieldValue(int(index)));
    } catch (CSQLException* e) {
        // A value that cannot be read becomes empty text, the same as an empty field, and the set
        // stays on its row.
        CSQLException::Delete(e);
        return Text(CString());
    }
}

// Setters for the read-only EOF and FieldCount properties, each with the parameter type its
// property has in the map.
void CDLRRecordsetCmdTarget::SetNotSupportedBool(BOOL) { SetNotSupported(); }
void CDLRRecordsetCmdTarget::SetNotSupportedLong(LONG) { SetNotSupported(); }

BEGIN_DISPATCH_MAP(CDLRRecordsetCmdTarget, CCmdTarget)
DISP_PROPERTY_EX_ID(CDLRRecordsetCmdTarget, "EOF", 1, GetEOF, SetNotSupportedBool, VT_BOOL)
DISP_FUNCTION_ID(CDLRRecordsetCmdTarget, "MoveNext", 2, MoveNext, VT_BOOL, VTS_NONE)
DISP_PROPERTY_EX_ID(CDLRRecordsetCmdTarget, "FieldCount", 3, GetFieldCount, SetNotSupportedLong, VT_I4)
DISP_FUNCTION_ID(CDLRRecordsetCmdTarget, "FieldName", 4, GetFieldName, VT_BSTR, VTS_I4)
DISP_FUNCTION_ID(CDLRRecordsetCmdTarget, "FieldValue", 5, GetFieldValue, VT_BSTR, VTS_I4)
END_DISPATCH_MAP()
