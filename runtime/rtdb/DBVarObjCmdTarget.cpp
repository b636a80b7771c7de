// CDBVarObjCmdTarget: the automation object of a variable, and the registry
// that orphans the objects of a variable that is deleted.
#include "platform/platform.h"

#include "runtime/rtdb/DBVarObjCmdTarget.h"
#include "runtime/rtdb/Dbvardoc.h"
#include "runtime/rtdb/Dbvarobj.h"
#include "runtime/rtdb/RecordServices.h"
#include "runtime/rtdb/StructObj.h"
#include "runtime/foundation/GeneralHelpers.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"

#include <mutex>
#include <unordered_map>
#include <unordered_set>

IMPLEMENT_DYNAMIC(CDBVarObjCmdTarget, CCmdTarget)

namespace {

// Every live object by the variable it serves: a variable that is deleted
// orphans them, so a script's later call is refused instead of reaching
// freed memory.
std::mutex g_registryLock;
std::unordered_map<CDBVariableObj*, std::unordered_set<CDBVarObjCmdTarget*>>& Registry() {
    static std::unordered_map<CDBVariableObj*, std::unordered_set<CDBVarObjCmdTarget*>> registry;
    return registry;
}

BSTR Text(const CString& s) { return SysAllocString(s); }

IDispatch* MakeAutomationObject(CDBVariableObj* variable, CPropertyBaseUpdater* owner, void*& object) {
    auto* target = new CDBVarObjCmdTarget(variable, owner);
    object = target;
    // The creation reference goes to the caller.
    return target->GetIDispatch(FALSE);
}

} // namespace

void ThrowInvalidParameter() { AfxThrowOleDispatchException(87, FormatResourceString(2501)); }

void NormaliseBool(VARIANT& value) {
    if (value.vt == VT_BOOL) value.boolVal = value.boolVal ? VARIANT_TRUE : VARIANT_FALSE;
}

void InstallAutomationServices() {
    const rtdb::DatabaseServices& current = rtdb::GetDatabaseServices();
    if (current.CreateAutomationObject) return;
    rtdb::DatabaseServices s = current;
    s.CreateAutomationObject = MakeAutomationObject;
    rtdb::SetDatabaseServices(s);
}

CDBVarObjCmdTarget::CDBVarObjCmdTarget(CDBVariableObj* variable, CPropertyBaseUpdater* owner)
    : Variable(variable), Owner(owner) {
    EnableAutomation();
    std::lock_guard<std::mutex> guard(g_registryLock);
    Registry()[variable].insert(this);
}

CDBVarObjCmdTarget::~CDBVarObjCmdTarget() {
    std::lock_guard<std::mutex> guard(g_registryLock);
    auto it = Registry().find(Variable);
    if (it != Registry().end()) {
        it->second.erase(this);
        if (it->second.empty()) Registry().erase(it);
    }
}

void CDBVarObjCmdTarget::OrphanObjectsOf(CDBVariableObj* variable) {
    std::lock_guard<std::mutex> guard(g_registryLock);
    auto it = Registry().find(variable);
    if (it == Registry().end()) return;
    for (CDBVarObjCmdTarget* target : it->second) target->Orphaned = 1;
}

void CDBVarObjCmdTarget::OnFinalRelease() {
    if (Variable && !Orphaned && Variable->AutomationObject == this) {
        Variable->AutomationObject = nullptr;
        Variable->AutomationDispatch = nullptr;
    }
    CCmdTarget::OnFinalRelease();
}

BOOL CDBVarObjCmdTarget::IsInvokeAllowed(DISPID) { return Variable != nullptr && !Orphaned; }

BOOL CDBVarObjCmdTarget::GetDispatchIID(IID* pIID) {
    *pIID = CLSID_DBVarObjCmdTarget;
    return TRUE;
}

// Reading through the object keeps the variable served by the drivers for
// the script's host.
void CDBVarObjCmdTarget::KeepInUse() {
    if (Owner == Variable) return;
    CDBVariableObj* root = Variable->GetRoot();
    EnterCriticalSection(&root->InUseLock);
    const bool unused = Variable->InUseCount == 0;
    LeaveCriticalSection(&root->InUseLock);
    if (unused) LinkUpdaterToVariable(Owner, Variable);
}

BSTR CDBVarObjCmdTarget::GetName() { return Text(Variable->Name); }
BYTE CDBVarObjCmdTarget::GetType() { return Variable->Type; }
LONG CDBVarObjCmdTarget::GetAddress() { return LONG(Variable->Address); }
USHORT CDBVarObjCmdTarget::GetBitNumber() { return Variable->Bit; }
BSTR CDBVarObjCmdTarget::GetDescription() { return Text(Variable->Description); }
void CDBVarObjCmdTarget::SetDescription(LPCTSTR text) { Variable->Description = text; }
BYTE CDBVarObjCmdTarget::GetAreaType() { return Variable->AreaType; }
BOOL CDBVarObjCmdTarget::IsShared() { return Variable->Shared; }
DOUBLE CDBVarObjCmdTarget::GetScaleMin() { return Variable->EUMin; }
void CDBVarObjCmdTarget::SetScaleMin(DOUBLE value) { Variable->EUMin = value; }
DOUBLE CDBVarObjCmdTarget::GetScaleMax() { return Variable->EUMax; }
void CDBVarObjCmdTarget::SetScaleMax(DOUBLE value) { Variable->EUMax = value; }
BSTR CDBVarObjCmdTarget::GetDynamicSettings() { return Text(Variable->DynamicSettings); }

void CDBVarObjCmdTarget::SetDynamicSettings(LPCTSTR text) {
    if (Variable->Database) Variable->Database->SetDynamicSettings(Variable, text);
}

BSTR CDBVarObjCmdTarget::GetXMLSettings() {
    markup::CMarkupArchive ar(0x11);
    ar.AddElem(u"XMLSettings");
    ar.IntoElem();
    Variable->SerializeXML(ar, FALSE, FALSE);
    ar.OutOfElem();
    return Text(ar.GetDoc());
}

BOOL CDBVarObjCmdTarget::IsValid() { return Variable->Defined; }

VARIANT CDBVarObjCmdTarget::GetValue() {
    KeepInUse();
    VARIANT value;
    VariantInit(&value);
    if (!Variable->GetValue(&value, FALSE)) VariantClear(&value);
    NormaliseBool(value);
    return value;
}

void CDBVarObjCmdTarget::SetValue(const VARIANT& given) {
    KeepInUse();
    VARIANT value;
    VariantInit(&value);
    HRESULT hr = VariantCopy(&value, &given);
    if (FAILED(hr)) AfxThrowOleException(hr);
    Variable->SetValue(&value, Owner, FALSE);
    VariantClear(&value);
}

BSTR CDBVarObjCmdTarget::GetStructName() { return Text(Variable->StructType); }

BOOL CDBVarObjCmdTarget::GetInUse() {
    CDBVariableObj* root = Variable->GetRoot();
    EnterCriticalSection(&root->InUseLock);
    const BOOL inUse = Variable->InUseCount != 0;
    LeaveCriticalSection(&root->InUseLock);
    return inUse;
}

void CDBVarObjCmdTarget::SetInUse(BOOL inUse) {
    if (inUse)
        KeepInUse();
    else
        Variable->SetInUse(FALSE, Owner, 0, nullptr, TRUE);
}

DATE CDBVarObjCmdTarget::GetInitialTimeInUse() { return Variable->FirstTimeInUse.m_dt; }
DATE CDBVarObjCmdTarget::GetLastTimeInUse() { return Variable->LastTimeInUse.m_dt; }
DATE CDBVarObjCmdTarget::GetTimeNotInUse() { return Variable->TimeNotInUse.m_dt; }
BOOL CDBVarObjCmdTarget::IsOPCServerEnabled() { return FALSE; }
LONG CDBVarObjCmdTarget::GetAccessLevelReadMask() { return LONG(Variable->AccessLevelRead); }
LONG CDBVarObjCmdTarget::GetAccessLevelWriteMask() { return LONG(Variable->AccessLevelWrite); }
LONG CDBVarObjCmdTarget::GetInUseCount() { return Variable->InUseCount; }

BSTR CDBVarObjCmdTarget::GetInUseObjectNameAt(LONG index) {
    CString result;
    EnterCriticalSection(&Variable->InUseLock);
    if (index >= 0 && index < Variable->Requesters.GetCount()) {
        if (CPropertyBaseUpdater* requester = Variable->Requesters.GetAt(Variable->Requesters.FindIndex(index))) {
            CString name, type;
            requester->GetObjectInfo(name, type, TRUE);
            result = name + u" " + type;
        }
    }
    LeaveCriticalSection(&Variable->InUseLock);
    return Text(result);
}

LONG CDBVarObjCmdTarget::GetNumObjectsInHeap() { return CDBVariableObj::GetLiveCount(); }

LPDISPATCH CDBVarObjCmdTarget::GetStructParentObject() {
    return Variable->StructParent ? Variable->StructParent->GetIDispatch(TRUE) : nullptr;
}

BYTE CDBVarObjCmdTarget::GetNetworkClientMode() { return Variable->NetMode; }
void CDBVarObjCmdTarget::SetNetworkClientMode(BYTE mode) {
    if (mode > 2) ThrowInvalidParameter();
    Variable->NetMode = mode;
}
BYTE CDBVarObjCmdTarget::GetMapRealTimeToDBMode() { return Variable->RTDBMode; }
void CDBVarObjCmdTarget::SetMapRealTimeToDBMode(BYTE mode) {
    if (mode > 2) ThrowInvalidParameter();
    Variable->RTDBMode = mode;
}

LPDISPATCH CDBVarObjCmdTarget::GetMemberObjectFromName(LPCTSTR member) {
    if (!Variable->StructCopy || !member) return nullptr;
    CDBVariableObj* m = Variable->StructCopy->FindMember(member);
    return m ? m->GetIDispatch(TRUE) : nullptr;
}

LPDISPATCH CDBVarObjCmdTarget::GetMemberObjectFromIndex(LONG index) {
    if (!Variable->StructCopy || index < 0 || index >= Variable->StructCopy->MemberOrder.GetCount()) return nullptr;
    CString name = Variable->StructCopy->MemberOrder.GetAt(Variable->StructCopy->MemberOrder.FindIndex(index));
    return GetMemberObjectFromName(name);
}

SHORT CDBVarObjCmdTarget::GetQuality() { return SHORT(Variable->Quality); }
void CDBVarObjCmdTarget::SetQuality(SHORT quality) { Variable->SetQuality(WORD(quality), Owner, nullptr, nullptr); }
BSTR CDBVarObjCmdTarget::GetEngineeringUnit() { return Text(Variable->EU); }
void CDBVarObjCmdTarget::SetEngineeringUnit(LPCTSTR text) { Variable->EU = text; }
BSTR CDBVarObjCmdTarget::GetGroup() { return Text(Variable->Group); }
void CDBVarObjCmdTarget::SetGroup(LPCTSTR text) { Variable->Group = text; }
DATE CDBVarObjCmdTarget::GetTimeStamp() { return Variable->TimeStamp.m_dt; }
USHORT CDBVarObjCmdTarget::GetTimeStampMs() { return 0; }

// The same value written back with a new time stamp, through the whole
// write path (access check and notification).
BOOL CDBVarObjCmdTarget::WriteBackWithTime(const COleDateTime& time) {
    VARIANT value;
    VariantInit(&value);
    WORD quality = 0;
    if (!Variable->GetValue(&value, FALSE, &quality)) return FALSE;
    BOOL ok = Variable->SetValue(&value, Owner, FALSE, &quality, &time);
    VariantClear(&value);
    return ok;
}

BOOL CDBVarObjCmdTarget::SetTimeStamp() { return WriteBackWithTime(COleDateTime::GetCurrentTime()); }

BOOL CDBVarObjCmdTarget::SetTimeStampFromDate(DATE date, SHORT) { return WriteBackWithTime(COleDateTime(date)); }

BEGIN_DISPATCH_MAP(CDBVarObjCmdTarget, CCmdTarget)
DISP_FUNCTION_ID(CDBVarObjCmdTarget, "GetName", 1, GetName, VT_BSTR, VTS_NONE)
DISP_FUNCTION_ID(CDBVarObjCmdTarget, "GetType", 2, GetType, VT_UI1, VTS_NONE)
DISP_FUNCTION_ID(CDBVarObjCmdTarget, "GetAddress", 3, GetAddress, VT_I4, VTS_NONE)
DISP_FUNCTION_ID(CDBVarObjCmdTarget, "GetBitNumber", 4, GetBitNumber, VT_UI2, VTS_NONE)
DISP_PROPERTY_EX_ID(CDBVarObjCmdTarget, "Description", 6, GetDescription, SetDescription, VT_BSTR)
DISP_FUNCTION_ID(CDBVarObjCmdTarget, "GetAreaType", 7, GetAreaType, VT_UI1, VTS_NONE)
DISP_FUNCTION_ID(CDBVarObjCmdTarget, "IsShared", 8, IsShared, VT_BOOL, VTS_NONE)
DISP_PROPERTY_EX_ID(CDBVarObjCmdTarget, "ScaleMin", 9, GetScaleMin, SetScaleMin, VT_R8)
DISP_PROPERTY_EX_ID(CDBVarObjCmdTarget, "ScaleMax", 10, GetScaleMax, SetScaleMax, VT_R8)
DISP_PROPERTY_EX_ID(CDBVarObjCmdTarget, "DynamicSettings", 11, GetDynamicSettings, SetDynamicSettings, VT_BSTR)
DISP_FUNCTION_ID(CDBVarObjCmdTarget, "GetXMLSettings", 12, GetXMLSettings, VT_BSTR, VTS_NONE)
DISP_FUNCTION_ID(CDBVarObjCmdTarget, "IsValid", 13, IsValid, VT_BOOL, VTS_NONE)
DISP_PROPERTY_EX_ID(CDBVarObjCmdTarget, "Value", 14, GetValue, SetValue, VT_VARIANT)
DISP_FUNCTION_ID(CDBVarObjCmdTarget, "GetStructName", 15, GetStructName, VT_BSTR, VTS_NONE)
DISP_PROPERTY_EX_ID(CDBVarObjCmdTarget, "InUse", 17, GetInUse, SetInUse, VT_BOOL)
DISP_FUNCTION_ID(CDBVarObjCmdTarget, "GetInitialTimeInUse", 18, GetInitialTimeInUse, VT_DATE, VTS_NONE)
DISP_FUNCTION_ID(CDBVarObjCmdTarget, "GetLastTimeInUse", 19, GetLastTimeInUse, VT_DATE, VTS_NONE)
DISP_FUNCTION_ID(CDBVarObjCmdTarget, "GetTimeNotInUse", 20, GetTimeNotInUse, VT_DATE, VTS_NONE)
DISP_FUNCTION_ID(CDBVarObjCmdTarget, "IsOPCServerEnabled", 21, IsOPCServerEnabled, VT_BOOL, VTS_NONE)
DISP_FUNCTION_ID(CDBVarObjCmdTarget, "GetAccessLevelReadMask", 23, GetAccessLevelReadMask, VT_I4, VTS_NONE)
DISP_FUNCTION_ID(CDBVarObjCmdTarget, "GetAccessLevelWriteMask", 24, GetAccessLevelWriteMask, VT_I4, VTS_NONE)
DISP_FUNCTION_ID(CDBVarObjCmdTarget, "GetInUseCount", 26, GetInUseCount, VT_I4, VTS_NONE)
DISP_FUNCTION_ID(CDBVarObjCmdTarget, "GetInUseObjectNameAt", 28, GetInUseObjectNameAt, VT_BSTR, VTS_I4)
DISP_FUNCTION_ID(CDBVarObjCmdTarget, "GetNumObjectsInHeap", 29, GetNumObjectsInHeap, VT_I4, VTS_NONE)
DISP_FUNCTION_ID(CDBVarObjCmdTarget, "GetStructParentObject", 30, GetStructParentObject, VT_DISPATCH, VTS_NONE)
DISP_PROPERTY_EX_ID(CDBVarObjCmdTarget, "NetworkClientMode", 33, GetNetworkClientMode, SetNetworkClientMode, VT_UI1)
DISP_PROPERTY_EX_ID(CDBVarObjCmdTarget, "MapRealTimeToDBMode", 37, GetMapRealTimeToDBMode, SetMapRealTimeToDBMode,
                    VT_UI1)
DISP_FUNCTION_ID(CDBVarObjCmdTarget, "GetMemberObjectFromName", 54, GetMemberObjectFromName, VT_DISPATCH, VTS_BSTR)
DISP_FUNCTION_ID(CDBVarObjCmdTarget, "GetMemberObjectFromIndex", 55, GetMemberObjectFromIndex, VT_DISPATCH, VTS_I4)
DISP_PROPERTY_EX_ID(CDBVarObjCmdTarget, "Quality", 56, GetQuality, SetQuality, VT_I2)
DISP_PROPERTY_EX_ID(CDBVarObjCmdTarget, "EngineeringUnit", 58, GetEngineeringUnit, SetEngineeringUnit, VT_BSTR)
DISP_PROPERTY_EX_ID(CDBVarObjCmdTarget, "Group", 94, GetGroup, SetGroup, VT_BSTR)
DISP_FUNCTION_ID(CDBVarObjCmdTarget, "GetTimeStamp", 96, GetTimeStamp, VT_DATE, VTS_NONE)
DISP_FUNCTION_ID(CDBVarObjCmdTarget, "SetTimeStamp", 98, SetTimeStamp, VT_BOOL, VTS_NONE)
DISP_FUNCTION_ID(CDBVarObjCmdTarget, "GetTimeStampMs", 99, GetTimeStampMs, VT_UI2, VTS_NONE)
DISP_FUNCTION_ID(CDBVarObjCmdTarget, "SetTimeStampFromDate", 107, SetTimeStampFromDate, VT_BOOL, VTS_DATE VTS_I2)
END_DISPATCH_MAP()
