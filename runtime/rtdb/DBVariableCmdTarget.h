// CDBVariableCmdTarget: the automation object of one variable database:
// read and write variables by name, query and create variables, hand out
// variable objects, and read or set the trace-database and in-use settings
// (interface IDBVariableCmdTarget).
#pragma once

#include "platform/com/CmdTarget.h"
#include "platform/com/Guid.h"

// Puts a variable database within reach of automation clients through MFC-style dispatch. An
// incoming call first has to pass IsInvokeAllowed, after which the dispatch map picks the member
// function by its DISPID and unpacks the arguments for it. Variables are addressed by name, while
// settings are exposed as Get/Set pairs, so the signatures keep to types that automation can
// carry. The database and the owner are held as plain pointers, which by themselves keep neither
// object alive.
class CDBVariableDoc;
class CDBVariableObj;
class CPropertyBaseUpdater;

// {79B6308D-B99A-41CA-8B1B-B1AFE597A9C9}
DEFINE_GUID(CLSID_DBVariableCmdTarget, 0x79B6308D, 0xB99A, 0x41CA, 0x8B, 0x1B, 0xB1, 0xAF, 0xE5, 0x97, 0xA9, 0xC9);

class CDBVariableCmdTarget : public CCmdTarget {
    // Gives run-time type checks through IsKindOf but no creation from the class record, as the
    // constructor needs its two arguments.
    DECLARE_DYNAMIC(CDBVariableCmdTarget)
public:
    CDBVariableCmdTarget(CDBVariableDoc* database, CPropertyBaseUpdater* owner);
    ~CDBVariableCmdTarget() override;

    // The framework calls this when the last COM reference goes; the base version deletes the
    // object.
    void OnFinalRelease() override;
    // Asked before each dispatched call; FALSE makes Invoke fail without reaching the member.
    BOOL IsInvokeAllowed(DISPID dispid) override;
    BOOL GetDispatchIID(IID* pIID) override;
    CString GetDispatchInterfaceName() const override { return u"IDBVariableCmdTarget"; }

    // Atomic, so threads can read and set it without a lock; that covers this byte alone, not the
    // two pointers below.
    std::atomic<BYTE> Orphaned{0};
    // Has no default initializer, nor has Owner, so every constructor must set both.
    CDBVariableDoc* Database;
    CPropertyBaseUpdater* Owner;

    // ---- Members.
    VARIANT GetVariableValue(LPCTSTR name);
    // MFC dispatch passes a VARIANT argument by address, which a reference parameter matches and a
    // by-value one would not.
    BOOL SetVariableValue(LPCTSTR name, const VARIANT& value);
    BOOL IsFirstDBInstance();
    BOOL IsValidVariable(LPCTSTR name);
    LONG GetNumVariables();
    LONG GetNumStructDefinitions();
    LONG GetVariableSize(LPCTSTR name);
    BSTR GetDynamicVariable(LPCTSTR reference);
    BOOL GetVariableInUse(LPCTSTR name);
    // Automation's VARIANT_TRUE is -1; for a boolean parameter MFC dispatch hands over 1, so BOOL,
    // not VARIANT_BOOL, is the type to keep here.
    void SetVariableInUse(LPCTSTR name, BOOL inUse);
    BSTR GetVariableDescription(LPCTSTR name);
    LPDISPATCH GetVariableObject(LPCTSTR name);
    BSTR GetXMLSettings();
    LONG GetPurgeDynTagTimer();
    void SetPurgeDynTagTimer(LONG ms);
    LONG GetNumDynTag();
    BOOL GetEnableInUseVarMng();
    void SetEnableInUseVarMng(BOOL on);
    BOOL PurgeDynTag();
    BOOL GetUseSharedDynTag();
    void SetUseSharedDynTag(BOOL on);
    LONG GetTraceDBMaxError();
    void SetTraceDBMaxError(LONG n);
    BSTR GetTraceDBDsn();
    void SetTraceDBDsn(LPCTSTR text);
    BSTR GetTraceDBTimeColName();
    void SetTraceDBTimeColName(LPCTSTR text);
    BSTR GetTraceDBValueColName();
    void SetTraceDBValueColName(LPCTSTR text);
    BSTR GetTraceDBVarNameColName();
    void SetTraceDBVarNameColName(LPCTSTR text);
    // The results come back through by-reference arguments, so the pointer widths must agree with
    // the dispatch map entry: 16 bits for SHORT, 32 for LONG.
    BOOL GetVariableAddressInfo(LPCTSTR name, SHORT* type, SHORT* areaType, LONG* address, SHORT* subAddress);
    SHORT QualityOf(LPCTSTR name);
    BOOL GetTraceUseIMDB();
    void SetTraceUseIMDB(BOOL on);
    LPDISPATCH CreateNewVar(LPCTSTR name, LONG type, LPCTSTR structName);
    BSTR GetTraceDBLocalTimeColName();
    void SetTraceDBLocalTimeColName(LPCTSTR text);
    BSTR GetTraceDBMSecColName();
    void SetTraceDBMSecColName(LPCTSTR text);
    BSTR GetTraceDBUserColName();
    void SetTraceDBUserColName(LPCTSTR text);
    BSTR GetTraceDBChangerColName();
    void SetTraceDBChangerColName(LPCTSTR text);
    BSTR GetTraceDBValueBeforeColName();
    void SetTraceDBValueBeforeColName(LPCTSTR text);
    BSTR GetTraceDBValueAfterColName();
    void SetTraceDBValueAfterColName(LPCTSTR text);
    BSTR GetTraceDBQualityColName();
    void SetTraceDBQualityColName(LPCTSTR text);
    BSTR GetTraceDBTimeStampColName();
    void SetTraceDBTimeStampColName(LPCTSTR text);
    BSTR GetTraceDBVarGroupNameColName();
    void SetTraceDBVarGroupNameColName(LPCTSTR text);
    BSTR GetTraceDBVarDescNameColName();
    void SetTraceDBVarDescNameColName(LPCTSTR text);
    LONG GetTraceDBMaxNumberTrans();
    void SetTraceDBMaxNumberTrans(LONG n);
    LONG GetTraceDBMaxCacheBeforeFlush();
    void SetTraceDBMaxCacheBeforeFlush(LONG n);
    LONG GetTraceDBDefVarCharPrecision();
    void SetTraceDBDefVarCharPrecision(LONG n);
    BOOL GetEnableNTSecurityOPCServerTag();
    void SetEnableNTSecurityOPCServerTag(BOOL value);
    LONG GetOPCServerMinImpersonationLevel();
    void SetOPCServerMinImpersonationLevel(LONG value);
    LONG GetOPCServerShutdownClientsTimeout();
    void SetOPCServerShutdownClientsTimeout(LONG value);
    BOOL GetOPCServerEnableAEAck();
    void SetOPCServerEnableAEAck(BOOL value);
    BOOL GetTraceDBSendAdministrativeAlert();
    void SetTraceDBSendAdministrativeAlert(BOOL value);
    BOOL GetTraceDBRecycleDBConnection();
    void SetTraceDBRecycleDBConnection(BOOL on);
    BSTR GetTraceDBUser();
    void SetTraceDBUser(LPCTSTR text);
    LPDISPATCH GetRealTimeDBADOConn();
    BSTR GetTraceDBDSNConnectionString();
    LPDISPATCH GetTraceDBADOConn();

    // Arguments are pushed from the type list in the map, unchecked by the compiler, so a changed
    // signature needs its map entry changed too.
    DECLARE_DISPATCH_MAP()

private:
    CDBVariableObj* Lookup(LPCTSTR name);
    CDBVariableObj* PlainLookup(LPCTSTR name);
    void KeepInUse(CDBVariableObj* variable);
};
