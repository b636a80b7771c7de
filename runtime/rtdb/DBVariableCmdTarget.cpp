// CDBVariableCmdTarget: the automation object of a variable database.
#include "platform/platform.h"

#include "runtime/rtdb/DBVariableCmdTarget.h"
#include "runtime/rtdb/DBVarObjCmdTarget.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/DBVarObj.h"
#include "runtime/rtdb/DBConnections.h"
#include "runtime/rtdb/RecordServices.h"
#include "runtime/foundation/SQLDatabase.h"
#include "runtime/foundation/GeneralHelpers.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/foundation/markuparchive/XMLParser/SettingsDocument.h"

// Lets scripts read, write, create and inspect the variables of one database and change its trace
// settings. A call passes IsInvokeAllowed, is routed by the dispatch map at the end and, where it
// concerns a variable, finds it by name and works on it directly. Value reads and writes first
// call KeepInUse, with Owner named as the user and, for writes, as the changer. The database keeps
// a pointer back to its automation object, so whichever goes first has to break the link;
// OnFinalRelease does so from this side.
IMPLEMENT_DYNAMIC(CDBVariableCmdTarget, CCmdTarget)

namespace {
// Makes a new BSTR that the automation caller frees; an empty text gives an empty BSTR, not a null
// one.
BSTR Text(const CString& s) { return SysAllocString(s); }

// A stored column name, or its default while none is stored.
BSTR ColumnName(const CString& stored, UINT defaultId) {
    // Setting a column to an empty text therefore brings its default back at the next read.
    return Text(stored.IsEmpty() ? FormatResourceString(defaultId) : stored);
}
}  // namespace

// A trace column's name: its default while none is stored (a null text is
// stored as an empty one).
#define SHMI_TRACE_COLUMN(Name, Field, DefaultId)                                                                      \
    BSTR CDBVariableCmdTarget::Get##Name() { return ColumnName(Database->TraceSettings.Field, DefaultId); }            \
    void CDBVariableCmdTarget::Set##Name(LPCTSTR text) { Database->TraceSettings.Field = text ? text : u""; }

CDBVariableCmdTarget::CDBVariableCmdTarget(CDBVariableDoc* database, CPropertyBaseUpdater* owner)
    : Database(database), Owner(owner) {
    EnableAutomation();
}

// An orphan's database is already gone: its destructor cleared the pointer
// and set the mark, so scripts still holding this object are refused.
CDBVariableCmdTarget::~CDBVariableCmdTarget() = default;

void CDBVariableCmdTarget::OnFinalRelease() {
    // Only the object the database has on record clears the record, so a second object for the
    // same database leaves it alone. This comes before the base call, after which the object may
    // be deleted.
    if (Database && !Orphaned && Database->Automation == this) {
        Database->Automation = nullptr;
        Database->AutomationDispatch = nullptr;
    }
    CCmdTarget::OnFinalRelease();
}

// Members are all refused or all allowed, whatever the ID. Since dispatched calls pass here, the
// methods below use Database without testing it.
BOOL CDBVariableCmdTarget::IsInvokeAllowed(DISPID) { return Database != nullptr && !Orphaned; }

BOOL CDBVariableCmdTarget::GetDispatchIID(IID* pIID) {
    *pIID = CLSID_DBVariableCmdTarget;
    return TRUE;
}

// On the first instance this is the same search as PlainLookup; on other instances the name goes
// to GetDynamicVariable. Null finds nothing, and callers have to handle a null result.
CDBVariableObj* CDBVariableCmdTarget::Lookup(LPCTSTR name) {
    if (!name) return nullptr;
    return Database->FirstInstance ? Database->FindReference(name, FALSE, TRUE, TRUE)
                                   : Database->GetDynamicVariable(name, 255, TRUE);
}

CDBVariableObj* CDBVariableCmdTarget::PlainLookup(LPCTSTR name) {
    return name ? Database->FindReference(name, FALSE, TRUE, TRUE) : nullptr;
}

// Marks the variable as used by Owner, but only if nobody uses it yet; a variable with a count of
// 1 gets no second link. An Owner that is the variable itself is skipped, so a variable does not
// keep itself in use.
void CDBVariableCmdTarget::KeepInUse(CDBVariableObj* variable) {
    if (Owner == variable) return;
    CDBVariableObj* root = variable->GetRoot();
    EnterCriticalSection(&root->InUseLock);
    const bool unused = variable->InUseCount == 0;
    // The root's lock covers just the reading of the count and is left before linking, so
    // LinkUpdaterToVariable does not run inside it.
    LeaveCriticalSection(&root->InUseLock);
    if (unused) LinkUpdaterToVariable(Owner, variable);
}

// An unknown name and a failed read both give VT_EMPTY rather than an error.
VARIANT CDBVariableCmdTarget::GetVariableValue(LPCTSTR name) {
    VARIANT result;
    VariantInit(&result);
    CDBVariableObj* v = Lookup(name);
    if (!v) return result;
    KeepInUse(v);
    if (!v->GetValue(&result, FALSE)) VariantClear(&result);
    NormaliseBool(result);
    return result;
}

BOOL CDBVariableCmdTarget::SetVariableValue(LPCTSTR name, const VARIANT& given) {
    VARIANT value;
    VariantInit(&value);
    // SetValue takes a pointer to a non-const VARIANT, and given is const, so it gets a copy. The
    // copy is made before the lookup and is cleared whether or not the variable exists.
    HRESULT hr = VariantCopy(&value, &given);
    if (FAILED(hr)) AfxThrowOleException(hr);
    CDBVariableObj* v = Lookup(name);
    BOOL ok = FALSE;
    if (v) {
        KeepInUse(v);
        ok = v->SetValue(&value, Owner, FALSE);
    }
    VariantClear(&value);
    return ok;
}

BOOL CDBVariableCmdTarget::IsFirstDBInstance() { return Database->FirstInstance != 0; }

BOOL CDBVariableCmdTarget::IsValidVariable(LPCTSTR name) {
    CDBVariableObj* v = PlainLookup(name);
    // Being found is not enough; the variable must also be Defined, which CreateNewVar, for one,
    // can leave false.
    return v && v->Defined;
}

LONG CDBVariableCmdTarget::GetNumVariables() { return LONG(Database->Variables.GetCount()); }
LONG CDBVariableCmdTarget::GetNumStructDefinitions() { return LONG(Database->Structures.GetCount()); }

LONG CDBVariableCmdTarget::GetVariableSize(LPCTSTR name) {
    CDBVariableObj* v = PlainLookup(name);
    // -1 means no size. An undefined variable is refused only while the database runs; when it is
    // stopped its size is still worked out.
    if (!v || (Database->DatabaseRunning && !v->Defined)) return -1;
    // For a string that is not shared the size is the length of its present text in characters,
    // without a terminator: "abc" gives 3. A failed read gives 0.
    if (v->Type == enum_VAR_TYPE_STRING && !v->Shared) {
        VARIANT value;
        VariantInit(&value);
        LONG length = 0;
        if (v->GetValue(&value, FALSE) && value.vt == VT_BSTR) length = LONG(SysStringLen(value.bstrVal));
        VariantClear(&value);
        return length;
    }
    return LONG(Database->GetVariableSize(v));
}

BSTR CDBVariableCmdTarget::GetDynamicVariable(LPCTSTR reference) {
    // Takes the dynamic route even on the first instance, where Lookup would not. A null reference
    // gives an empty text.
    CDBVariableObj* v = reference ? Database->GetDynamicVariable(reference, 255, TRUE) : nullptr;
    return Text(v ? v->Name : CString());
}

BOOL CDBVariableCmdTarget::GetVariableInUse(LPCTSTR name) {
    CDBVariableObj* v = PlainLookup(name);
    // An unknown name raises an exception, because FALSE would look like a variable that is not in
    // use.
    if (!v) ThrowInvalidParameter();
    CDBVariableObj* root = v->GetRoot();
    EnterCriticalSection(&root->InUseLock);
    const BOOL inUse = v->InUseCount != 0;
    LeaveCriticalSection(&root->InUseLock);
    return inUse;
}

// Setting goes through KeepInUse, so it adds nothing when the variable is already used or is Owner
// itself; clearing calls SetInUse directly in Owner's name.
void CDBVariableCmdTarget::SetVariableInUse(LPCTSTR name, BOOL inUse) {
    CDBVariableObj* v = PlainLookup(name);
    if (!v) ThrowInvalidParameter();
    if (inUse)
        KeepInUse(v);
    else
        v->SetInUse(FALSE, Owner, 0, nullptr, TRUE);
}

BSTR CDBVariableCmdTarget::GetVariableDescription(LPCTSTR name) {
    CDBVariableObj* v = PlainLookup(name);
    return Text(v ? v->Description : CString());
}

LPDISPATCH CDBVariableCmdTarget::GetVariableObject(LPCTSTR name) {
    CDBVariableObj* v = PlainLookup(name);
    // Owner is passed on, so the new object acts for the same owner as this one.
    return v ? v->CreateAutomationObject(v, Owner) : nullptr;
}

BSTR CDBVariableCmdTarget::GetXMLSettings() {
    return Text(markup::SettingsDocument([&](markup::CMarkupArchive& ar) {
        Database->SerializeXML(ar);
        Database->SerializeStructures(ar);
    }));
}

LONG CDBVariableCmdTarget::GetPurgeDynTagTimer() { return LONG(Database->PurgeDynTagTimer); }
// The LONG of the automation side is stored as a UINT: -1 becomes 4294967295 and reads back as -1.
// The numeric trace settings below are cast in the same way, and no range is checked.
void CDBVariableCmdTarget::SetPurgeDynTagTimer(LONG ms) { Database->PurgeDynTagTimer = UINT(ms); }

LONG CDBVariableCmdTarget::GetNumDynTag() {
    EnterCriticalSection(&Database->DynamicTagsLock);
    LONG n = LONG(Database->DynamicTagsByReference.GetCount());
    LeaveCriticalSection(&Database->DynamicTagsLock);
    return n;
}

BOOL CDBVariableCmdTarget::GetEnableInUseVarMng() { return Database->EnableInUseVarMng != 0; }
void CDBVariableCmdTarget::SetEnableInUseVarMng(BOOL on) {
    // The flag has to be stored first: ApplyInUseVarMng takes no argument and so can learn the new
    // setting only from the database.
    Database->EnableInUseVarMng = on ? 1 : 0;
    Database->ApplyInUseVarMng();
}

BOOL CDBVariableCmdTarget::PurgeDynTag() { return Database->PurgeDynamicTags(); }
BOOL CDBVariableCmdTarget::GetUseSharedDynTag() { return Database->UseSharedDynTag != 0; }
void CDBVariableCmdTarget::SetUseSharedDynTag(BOOL on) { Database->UseSharedDynTag = on ? 1 : 0; }
LONG CDBVariableCmdTarget::GetTraceDBMaxError() { return LONG(Database->TraceSettings.MaxError); }
void CDBVariableCmdTarget::SetTraceDBMaxError(LONG n) { Database->TraceSettings.MaxError = UINT(n); }
// Returns the connection string built for the trace database, not the Dsn text as stored, so a
// value written to this property may read back differently.
BSTR CDBVariableCmdTarget::GetTraceDBDsn() { return GetTraceDBDSNConnectionString(); }
void CDBVariableCmdTarget::SetTraceDBDsn(LPCTSTR text) { Database->TraceSettings.Dsn = text; }
SHMI_TRACE_COLUMN(TraceDBTimeColName, TimeCol, 7200)
SHMI_TRACE_COLUMN(TraceDBValueColName, ValueCol, 7205)
SHMI_TRACE_COLUMN(TraceDBVarNameColName, VarNameCol, 7210)

BOOL CDBVariableCmdTarget::GetVariableAddressInfo(LPCTSTR name, SHORT* type, SHORT* areaType, LONG* address,
                                                  SHORT* subAddress) {
    CDBVariableObj* v = PlainLookup(name);
    // On an unknown name the output variables are left untouched, so a caller must test the result
    // before using them. A null pointer skips that one output.
    if (!v) return FALSE;
    if (type) *type = v->Type;
    // A variable that is not shared reports the fixed area type 3, whatever its AreaType field
    // holds.
    if (areaType) *areaType = v->Shared ? SHORT(v->AreaType) : SHORT(3);
    if (address) *address = LONG(v->Address);
    if (subAddress) *subAddress = SHORT(v->Bit);
    return TRUE;
}

// Does not call KeepInUse, so asking for the quality adds no in-use link from here. An unknown
// name gives 4, which a script cannot tell from a variable whose quality is 4.
SHORT CDBVariableCmdTarget::QualityOf(LPCTSTR name) {
    CDBVariableObj* v = Lookup(name);
    return v ? SHORT(v->GetQuality()) : SHORT(4);
}

BOOL CDBVariableCmdTarget::GetTraceUseIMDB() { return Database->TraceSettings.UseRoDuvariDI != 0; }
// Refuses the write with an automation exception, so the property is read-only for scripts though
// it is mapped with a setter.
void CDBVariableCmdTarget::SetTraceUseIMDB(BOOL) { SetNotSupported(); }

LPDISPATCH CDBVariableCmdTarget::CreateNewVar(LPCTSTR given, LONG type, LPCTSTR structName) {
    // The range is tested on the LONG, before the cast to BYTE below, where 257 would turn into 1
    // and pass.
    if (!given || !*given || type < enum_VAR_TYPE_BIT || type > enum_VAR_TYPE_STRUCT) return nullptr;
    CString name = given;
    WORD count = 0;
    // "Tank:10" asks for ten elements of a variable named Tank.
    if (int colon = name.ReverseFind(u':'); colon >= 0) {
        CString digits = name.Mid(colon + 1);
        ULONG n = 0;
        // The text after the last colon is read up to the first character that is no digit:
        // "Tank:10x" gives 10, "Tank:abc" gives 0.
        for (int i = 0; i < digits.GetLength() && digits[i] >= u'0' && digits[i] <= u'9'; ++i)
            n = n * 10 + (digits[i] - u'0');
        count = WORD(n);
        // With a count of 0 the colon stays part of the name, so "Plant:Tank" asks for a variable
        // of that full name.
        if (count != 0) name = name.Left(colon);
    }
    CDBVariableObj* v = Database->CreateDynamicVariable(CString(), name, BYTE(type), FALSE, count);
    if (!v) return nullptr;
    if (v->Type == enum_VAR_TYPE_STRUCT) {
        v->StructType = structName ? structName : u"";
        v->Defined = Database->CheckAreaAddress(v) != FALSE;
        // Members are created before InitValue, and a failure of either takes Defined back. The
        // object is returned all the same, so a non-null result does not prove that the structure
        // was built.
        if (v->Defined && (!Database->CreateStructMembers(v) || !v->InitValue())) v->Defined = false;
    }
    return v->CreateAutomationObject(v, Owner);
}

SHMI_TRACE_COLUMN(TraceDBLocalTimeColName, LocalTimeCol, 7206)
SHMI_TRACE_COLUMN(TraceDBMSecColName, MSecCol, 7208)
SHMI_TRACE_COLUMN(TraceDBUserColName, UserCol, 7201)
SHMI_TRACE_COLUMN(TraceDBChangerColName, ChangerCol, 7202)
SHMI_TRACE_COLUMN(TraceDBValueBeforeColName, ValueBeforeCol, 7203)
SHMI_TRACE_COLUMN(TraceDBValueAfterColName, ValueAfterCol, 7204)
SHMI_TRACE_COLUMN(TraceDBQualityColName, QualityCol, 7207)
SHMI_TRACE_COLUMN(TraceDBTimeStampColName, TimeStampCol, 7209)
SHMI_TRACE_COLUMN(TraceDBVarGroupNameColName, VarGroupNameCol, 7211)
SHMI_TRACE_COLUMN(TraceDBVarDescNameColName, VarDescriptionCol, 7212)
LONG CDBVariableCmdTarget::GetTraceDBMaxNumberTrans() { return LONG(Database->TraceSettings.MaxNumberTrans); }
void CDBVariableCmdTarget::SetTraceDBMaxNumberTrans(LONG n) { Database->TraceSettings.MaxNumberTrans = UINT(n); }
LONG CDBVariableCmdTarget::GetTraceDBMaxCacheBeforeFlush() { return LONG(Database->TraceSettings.MaxCacheBeforeFlush); }
void CDBVariableCmdTarget::SetTraceDBMaxCacheBeforeFlush(LONG n) {
    Database->TraceSettings.MaxCacheBeforeFlush = UINT(n);
}
LONG CDBVariableCmdTarget::GetTraceDBDefVarCharPrecision() { return LONG(Database->TraceSettings.DefVarCharPrecision); }
void CDBVariableCmdTarget::SetTraceDBDefVarCharPrecision(LONG n) {
    Database->TraceSettings.DefVarCharPrecision = UINT(n);
}
// These OPC server properties, and the administrative alert further down, read as 0 and drop what
// is written. A script that sets them runs on without an error, unlike one that sets TraceUseIMDB.
BOOL CDBVariableCmdTarget::GetEnableNTSecurityOPCServerTag() { return 0; }
void CDBVariableCmdTarget::SetEnableNTSecurityOPCServerTag(BOOL) {}
LONG CDBVariableCmdTarget::GetOPCServerMinImpersonationLevel() { return 0; }
void CDBVariableCmdTarget::SetOPCServerMinImpersonationLevel(LONG) {}
LONG CDBVariableCmdTarget::GetOPCServerShutdownClientsTimeout() { return 0; }
void CDBVariableCmdTarget::SetOPCServerShutdownClientsTimeout(LONG) {}
BOOL CDBVariableCmdTarget::GetOPCServerEnableAEAck() { return 0; }
void CDBVariableCmdTarget::SetOPCServerEnableAEAck(BOOL) {}
BOOL CDBVariableCmdTarget::GetTraceDBSendAdministrativeAlert() { return 0; }
void CDBVariableCmdTarget::SetTraceDBSendAdministrativeAlert(BOOL) {}
BOOL CDBVariableCmdTarget::GetTraceDBRecycleDBConnection() { return Database->TraceSettings.RecycleDBConnection != 0; }
void CDBVariableCmdTarget::SetTraceDBRecycleDBConnection(BOOL on) {
    Database->TraceSettings.RecycleDBConnection = on ? 1 : 0;
}
BSTR CDBVariableCmdTarget::GetTraceDBUser() { return Text(Database->TraceSettings.User); }
void CDBVariableCmdTarget::SetTraceDBUser(LPCTSTR text) { Database->TraceSettings.User = text ? text : u""; }
LPDISPATCH CDBVariableCmdTarget::GetRealTimeDBADOConn() { return nullptr; }

BSTR CDBVariableCmdTarget::GetTraceDBDSNConnectionString() {
    return Text(rtdb::GetTraceDBConnectionString(*Database, FALSE));
}

// A connection of the script's own to the trace database file, opened
// without a password; none when the file does not open.
LPDISPATCH CDBVariableCmdTarget::GetTraceDBADOConn() {
    // The factory is a service that may not be installed; it is tested before the file is opened,
    // so no connection is made for nothing.
    const auto create = rtdb::GetDatabaseServices().CreateScriptConnection;
    const CString file = rtdb::GetTraceDBConnectionString(*Database, FALSE);
    if (!create || file.IsEmpty()) return nullptr;
    // Held by unique_ptr, so a failed open deletes the object on return. On success std::move
    // hands it to the factory, and this method keeps no hold on it.
    auto database = std::make_unique<CSQLDatabase>();
    if (!database->OpenSQLCE(file, CString())) return nullptr;
    return create(std::move(database));
}

// Clients may bind by the numbers, so an ID must stay with its member and a new member needs an
// unused one; the order of the entries is free, as 35 after 52 shows. The VT_ and VTS_ codes
// decide how arguments are passed and must match the C++ signature: the three VTS_PI2 and one
// VTS_PI4 of GetVariableAddressInfo are its SHORT and LONG pointers.
BEGIN_DISPATCH_MAP(CDBVariableCmdTarget, CCmdTarget)
DISP_FUNCTION_ID(CDBVariableCmdTarget, "GetVariableValue", 1, GetVariableValue, VT_VARIANT, VTS_BSTR)
DISP_FUNCTION_ID(CDBVariableCmdTarget, "SetVariableValue", 2, SetVariableValue, VT_BOOL, VTS_BSTR VTS_VARIANT)
DISP_FUNCTION_ID(CDBVariableCmdTarget, "IsFirstDBInstance", 3, IsFirstDBInstance, VT_BOOL, VTS_NONE)
DISP_FUNCTION_ID(CDBVariableCmdTarget, "IsValidVariable", 4, IsValidVariable, VT_BOOL, VTS_BSTR)
DISP_FUNCTION_ID(CDBVariableCmdTarget, "GetNumVariables", 6, GetNumVariables, VT_I4, VTS_NONE)
DISP_FUNCTION_ID(CDBVariableCmdTarget, "GetNumStructDefinitions", 8, GetNumStructDefinitions, VT_I4, VTS_NONE)
DISP_FUNCTION_ID(CDBVariableCmdTarget, "GetVariableSize", 9, GetVariableSize, VT_I4, VTS_BSTR)
DISP_FUNCTION_ID(CDBVariableCmdTarget, "GetDynamicVariable", 10, GetDynamicVariable, VT_BSTR, VTS_BSTR)
DISP_PROPERTY_PARAM_ID(CDBVariableCmdTarget, "VariableInUse", 11, GetVariableInUse, SetVariableInUse, VT_BOOL, VTS_BSTR)
DISP_FUNCTION_ID(CDBVariableCmdTarget, "GetVariableDescription", 12, GetVariableDescription, VT_BSTR, VTS_BSTR)
DISP_FUNCTION_ID(CDBVariableCmdTarget, "GetVariableObject", 13, GetVariableObject, VT_DISPATCH, VTS_BSTR)
DISP_FUNCTION_ID(CDBVariableCmdTarget, "GetXMLSettings", 14, GetXMLSettings, VT_BSTR, VTS_NONE)
DISP_PROPERTY_EX_ID(CDBVariableCmdTarget, "PurgeDynTagTimer", 15, GetPurgeDynTagTimer, SetPurgeDynTagTimer, VT_I4)
DISP_FUNCTION_ID(CDBVariableCmdTarget, "GetNumDynTag", 16, GetNumDynTag, VT_I4, VTS_NONE)
DISP_PROPERTY_EX_ID(CDBVariableCmdTarget, "EnableInUseVarMng", 17, GetEnableInUseVarMng, SetEnableInUseVarMng, VT_BOOL)
DISP_FUNCTION_ID(CDBVariableCmdTarget, "PurgeDynTag", 18, PurgeDynTag, VT_BOOL, VTS_NONE)
DISP_PROPERTY_EX_ID(CDBVariableCmdTarget, "UseSharedDynTag", 26, GetUseSharedDynTag, SetUseSharedDynTag, VT_BOOL)
DISP_PROPERTY_EX_ID(CDBVariableCmdTarget, "TraceDBMaxError", 29, GetTraceDBMaxError, SetTraceDBMaxError, VT_I4)
DISP_PROPERTY_EX_ID(CDBVariableCmdTarget, "TraceDBDsn", 32, GetTraceDBDsn, SetTraceDBDsn, VT_BSTR)
DISP_PROPERTY_EX_ID(CDBVariableCmdTarget, "TraceDBTimeColName", 34, GetTraceDBTimeColName, SetTraceDBTimeColName,
                    VT_BSTR)
DISP_PROPERTY_EX_ID(CDBVariableCmdTarget, "TraceDBValueColName", 41, GetTraceDBValueColName, SetTraceDBValueColName,
                    VT_BSTR)
DISP_FUNCTION_ID(CDBVariableCmdTarget, "GetVariableAddressInfo", 45, GetVariableAddressInfo, VT_BOOL,
                 VTS_BSTR VTS_PI2 VTS_PI2 VTS_PI4 VTS_PI2)
DISP_FUNCTION_ID(CDBVariableCmdTarget, "QualityOf", 48, QualityOf, VT_I2, VTS_BSTR)
DISP_PROPERTY_EX_ID(CDBVariableCmdTarget, "TraceUseIMDB", 49, GetTraceUseIMDB, SetTraceUseIMDB, VT_BOOL)
DISP_FUNCTION_ID(CDBVariableCmdTarget, "CreateNewVar", 50, CreateNewVar, VT_DISPATCH, VTS_BSTR VTS_I4 VTS_BSTR)
DISP_PROPERTY_EX_ID(CDBVariableCmdTarget, "TraceDBVarNameColName", 52, GetTraceDBVarNameColName,
                    SetTraceDBVarNameColName, VT_BSTR)
DISP_PROPERTY_EX_ID(CDBVariableCmdTarget, "TraceDBLocalTimeColName", 35, GetTraceDBLocalTimeColName,
                    SetTraceDBLocalTimeColName, VT_BSTR)
DISP_PROPERTY_EX_ID(CDBVariableCmdTarget, "TraceDBMSecColName", 36, GetTraceDBMSecColName, SetTraceDBMSecColName,
                    VT_BSTR)
DISP_PROPERTY_EX_ID(CDBVariableCmdTarget, "TraceDBUserColName", 37, GetTraceDBUserColName, SetTraceDBUserColName,
                    VT_BSTR)
DISP_PROPERTY_EX_ID(CDBVariableCmdTarget, "TraceDBChangerColName", 38, GetTraceDBChangerColName,
                    SetTraceDBChangerColName, VT_BSTR)
DISP_PROPERTY_EX_ID(CDBVariableCmdTarget, "TraceDBValueBeforeColName", 39, GetTraceDBValueBeforeColName,
                    SetTraceDBValueBeforeColName, VT_BSTR)
DISP_PROPERTY_EX_ID(CDBVariableCmdTarget, "TraceDBValueAfterColName", 40, GetTraceDBValueAfterColName,
                    SetTraceDBValueAfterColName, VT_BSTR)
DISP_PROPERTY_EX_ID(CDBVariableCmdTarget, "TraceDBQualityColName", 42, GetTraceDBQualityColName,
                    SetTraceDBQualityColName, VT_BSTR)
DISP_PROPERTY_EX_ID(CDBVariableCmdTarget, "TraceDBTimeStampColName", 51, GetTraceDBTimeStampColName,
                    SetTraceDBTimeStampColName, VT_BSTR)
DISP_PROPERTY_EX_ID(CDBVariableCmdTarget, "TraceDBVarGroupNameColName", 53, GetTraceDBVarGroupNameColName,
                    SetTraceDBVarGroupNameColName, VT_BSTR)
DISP_PROPERTY_EX_ID(CDBVariableCmdTarget, "TraceDBVarDescNameColName", 54, GetTraceDBVarDescNameColName,
                    SetTraceDBVarDescNameColName, VT_BSTR)
DISP_PROPERTY_EX_ID(CDBVariableCmdTarget, "TraceDBMaxNumberTrans", 30, GetTraceDBMaxNumberTrans,
                    SetTraceDBMaxNumberTrans, VT_I4)
DISP_PROPERTY_EX_ID(CDBVariableCmdTarget, "TraceDBMaxCacheBeforeFlush", 31, GetTraceDBMaxCacheBeforeFlush,
                    SetTraceDBMaxCacheBeforeFlush, VT_I4)
DISP_PROPERTY_EX_ID(CDBVariableCmdTarget, "TraceDBDefVarCharPrecision", 43, GetTraceDBDefVarCharPrecision,
                    SetTraceDBDefVarCharPrecision, VT_I4)
DISP_PROPERTY_EX_ID(CDBVariableCmdTarget, "EnableNTSecurityOPCServerTag", 19, GetEnableNTSecurityOPCServerTag,
                    SetEnableNTSecurityOPCServerTag, VT_BOOL)
DISP_PROPERTY_EX_ID(CDBVariableCmdTarget, "OPCServerMinImpersonationLevel", 22, GetOPCServerMinImpersonationLevel,
                    SetOPCServerMinImpersonationLevel, VT_I4)
DISP_PROPERTY_EX_ID(CDBVariableCmdTarget, "OPCServerShutdownClientsTimeout", 23, GetOPCServerShutdownClientsTimeout,
                    SetOPCServerShutdownClientsTimeout, VT_I4)
DISP_PROPERTY_EX_ID(CDBVariableCmdTarget, "OPCServerEnableAEAck", 25, GetOPCServerEnableAEAck, SetOPCServerEnableAEAck,
                    VT_BOOL)
DISP_PROPERTY_EX_ID(CDBVariableCmdTarget, "TraceDBSendAdministrativeAlert", 28, GetTraceDBSendAdministrativeAlert,
                    SetTraceDBSendAdministrativeAlert, VT_BOOL)
DISP_PROPERTY_EX_ID(CDBVariableCmdTarget, "TraceDBRecycleDBConnection", 27, GetTraceDBRecycleDBConnection,
                    SetTraceDBRecycleDBConnection, VT_BOOL)
DISP_PROPERTY_EX_ID(CDBVariableCmdTarget, "TraceDBUser", 33, GetTraceDBUser, SetTraceDBUser, VT_BSTR)
DISP_FUNCTION_ID(CDBVariableCmdTarget, "GetRealTimeDBADOConn", 47, GetRealTimeDBADOConn, VT_DISPATCH, VTS_NONE)
DISP_FUNCTION_ID(CDBVariableCmdTarget, "GetTraceDBDSNConnectionString", 44, GetTraceDBDSNConnectionString, VT_BSTR,
                 VTS_NONE)
DISP_FUNCTION_ID(CDBVariableCmdTarget, "GetTraceDBADOConn", 46, GetTraceDBADOConn, VT_DISPATCH, VTS_NONE)
END_DISPATCH_MAP()

#undef SHMI_TRACE_COLUMN
