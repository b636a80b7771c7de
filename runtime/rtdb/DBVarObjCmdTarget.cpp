// CDBVarObjCmdTarget: the automation object of a variable, and the registry
// that orphans the objects of a variable that is deleted.
#include "platform/platform.h"

#include "runtime/rtdb/DBVarObjCmdTarget.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/DBVarObj.h"
#include "runtime/rtdb/DBVarStat.h"
#include "runtime/rtdb/LocalClock.h"
#include "runtime/rtdb/RecordServices.h"
#include "runtime/rtdb/StructObj.h"
#include "runtime/foundation/GeneralHelpers.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/foundation/markuparchive/XMLParser/SettingsDocument.h"

#include <cmath>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

// Puts an automation face on a database variable for scripts: a call comes in through the dispatch
// map at the end and lands in a method that reads or writes the CDBVariableObj behind Variable.
// InstallAutomationServices hands the database a factory; the constructor it leads to enters the
// new object in a registry keyed by variable. From then on IsInvokeAllowed stands in front of the
// scripts' calls, which is why the methods use Variable without testing it. OrphanObjectsOf closes
// that gate when the variable goes, and OnFinalRelease and the destructor undo the links from the
// other side. The registry has its own mutex, while use counts and statistics are read under
// critical sections of the variable tree's root.
IMPLEMENT_DYNAMIC(CDBVarObjCmdTarget, CCmdTarget)

namespace {

// Every live object by the variable it serves: a variable that is deleted
// orphans them, so a script's later call is refused instead of reaching
// freed memory.
std::mutex g_registryLock;
// A function-local static is built on first use, so the map exists however early in start-up the
// first object is made. The function does no locking itself: callers must hold g_registryLock for
// as long as they use the reference or an iterator from it.
std::unordered_map<CDBVariableObj*, std::unordered_set<CDBVarObjCmdTarget*>>& Registry() {
    static std::unordered_map<CDBVariableObj*, std::unordered_set<CDBVarObjCmdTarget*>> registry;
    return registry;
}

// Makes a fresh BSTR that the receiver of the automation result frees. An empty CString gives a
// zero-length BSTR, not a null one.
BSTR Text(const CString& s) { return SysAllocString(s); }

// Matches the CreateAutomationObject entry of the database services. It gives back two views of
// one object: the dispatch pointer as the result, and the raw target pointer through object.
// OnFinalRelease compares the variable's AutomationObject with this, so that raw pointer has to be
// the CDBVarObjCmdTarget address itself.
IDispatch* MakeAutomationObject(CDBVariableObj* variable, CPropertyBaseUpdater* owner, void*& object) {
    auto* target = new CDBVarObjCmdTarget(variable, owner);
    object = target;
    // The creation reference goes to the caller.
    return target->GetIDispatch(FALSE);
}

}  // namespace

// Does not return: the OLE dispatch exception unwinds to MFC's Invoke, which passes the number and
// the text on to the script as error information. Callers therefore test their argument first and
// store afterwards.
void ThrowInvalidParameter() { AfxThrowOleDispatchException(87, FormatResourceString(2501)); }

// VARIANT_TRUE is -1, with all bits set, and script languages apply Not bit by bit. A stored 1
// would turn into -2 under Not, which still counts as true; here 1 becomes -1, and Not gives 0.
// Only a plain VT_BOOL is changed, other types pass through untouched.
void NormaliseBool(VARIANT& value) {
    if (value.vt == VT_BOOL) value.boolVal = value.boolVal ? VARIANT_TRUE : VARIANT_FALSE;
}

void InstallAutomationServices() {
    const rtdb::DatabaseServices& current = rtdb::GetDatabaseServices();
    // Makes repeated calls harmless, and leaves a factory that is already installed in place.
    if (current.CreateAutomationObject) return;
    // Works on a copy of the whole service table, so that the other entries go back unchanged when
    // the table is set again.
    rtdb::DatabaseServices s = current;
    s.CreateAutomationObject = MakeAutomationObject;
    rtdb::SetDatabaseServices(s);
}

// The object keeps both pointers for its whole life and deletes neither. Owner is the party on
// whose behalf values are written and the variable is kept in use; it may be the variable itself,
// a case KeepInUse treats separately.
CDBVarObjCmdTarget::CDBVarObjCmdTarget(CDBVariableObj* variable, CPropertyBaseUpdater* owner)
    : Variable(variable), Owner(owner) {
    // MFC needs this before GetIDispatch can be called on the object, which MakeAutomationObject
    // does straight after construction.
    EnableAutomation();
    std::lock_guard<std::mutex> guard(g_registryLock);
    // The index operator creates the set for the first object of a variable; further objects for
    // the same variable join that set.
    Registry()[variable].insert(this);
}

// Variable serves only as a key here and is not dereferenced, so an orphaned object can be
// destroyed long after its variable is gone.
CDBVarObjCmdTarget::~CDBVarObjCmdTarget() {
    std::lock_guard<std::mutex> guard(g_registryLock);
    auto it = Registry().find(Variable);
    if (it != Registry().end()) {
        it->second.erase(this);
        // Drops the entry with its last object. Otherwise the map would grow with each variable
        // ever scripted, and keep keys for addresses that the heap may hand out again.
        if (it->second.empty()) Registry().erase(it);
    }
}

// Only sets a flag: scripts still hold references to these objects, so they cannot be deleted
// here. They stay registered until their own destructors run. The call must come while the
// variable still exists, since the flag is what stops later calls from using the pointer. The lock
// keeps a destructor on another thread from changing the set during the loop.
void CDBVarObjCmdTarget::OrphanObjectsOf(CDBVariableObj* variable) {
    std::lock_guard<std::mutex> guard(g_registryLock);
    auto it = Registry().find(variable);
    if (it == Registry().end()) return;
    for (CDBVarObjCmdTarget* target : it->second) target->Orphaned = 1;
}

// MFC calls this when the last reference is released. The variable remembers its automation
// object, so both remembered pointers must be cleared or the variable would go on pointing at a
// deleted object.
void CDBVarObjCmdTarget::OnFinalRelease() {
    // The order of the tests matters: Orphaned has to be checked before Variable is dereferenced.
    // The comparison with this covers a variable that remembers a different object, whose pointers
    // must then stay.
    if (Variable && !Orphaned && Variable->AutomationObject == this) {
        Variable->AutomationObject = nullptr;
        Variable->AutomationDispatch = nullptr;
    }
    // The base class deletes the object, so this has to be the last statement and no member may be
    // touched after it.
    CCmdTarget::OnFinalRelease();
}

// MFC asks this before it carries out an Invoke, and on FALSE the caller gets an error and no
// method runs. The answer is the same for every dispatch id. C++ code that calls the methods
// directly does not pass this gate and must know for itself that the variable is alive.
BOOL CDBVarObjCmdTarget::IsInvokeAllowed(DISPID) { return Variable != nullptr && !Orphaned; }

// TRUE tells MFC that the class has a dispatch interface id of its own; the base class answers
// FALSE.
BOOL CDBVarObjCmdTarget::GetDispatchIID(IID* pIID) {
    *pIID = CLSID_DBVarObjCmdTarget;
    return TRUE;
}

// Reading through the object keeps the variable served by the drivers for
// the script's host.
void CDBVarObjCmdTarget::KeepInUse() {
    // With the variable as its own owner there is no outside user to link.
    if (Owner == Variable) return;
    CDBVariableObj* root = Variable->GetRoot();
    EnterCriticalSection(&root->InUseLock);
    // The count belongs to this variable but the lock to its root, the same pairing as in
    // GetInUse. Only a count of 0 leads to a link: with a count of 3 somebody already keeps the
    // variable in use and nothing is done. The lock is released before LinkUpdaterToVariable is
    // called, so that call does not run inside it.
    const bool unused = Variable->InUseCount == 0;
    LeaveCriticalSection(&root->InUseLock);
    if (unused) LinkUpdaterToVariable(Owner, Variable);
}

// The simple accessors from here on touch the field directly, with no lock and no notification of
// their own. Those that go through a method of the variable or the database do so because more
// than a field is involved.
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

// Unlike the description, this text goes through the database and not straight into the field that
// GetDynamicSettings reads. A variable without a database ignores the call, and the script gets no
// error.
void CDBVarObjCmdTarget::SetDynamicSettings(LPCTSTR text) {
    if (Variable->Database) Variable->Database->SetDynamicSettings(Variable, text);
}

// SettingsDocument supplies the archive and the lambda writes the variable into it; the text that
// results goes to the script as a BSTR.
BSTR CDBVarObjCmdTarget::GetXMLSettings() {
    return Text(
        markup::SettingsDocument([&](markup::CMarkupArchive& ar) { Variable->SerializeXML(ar, FALSE, FALSE); }));
}

// Tells whether the variable is defined, not whether this object is still usable: on an orphaned
// object the call is refused before it gets here.
BOOL CDBVarObjCmdTarget::IsValid() { return Variable->Defined; }

// The variable is linked before it is read, so that even a script that only reads counts as a
// user. The VARIANT returned belongs to the caller, including any string inside it.
VARIANT CDBVarObjCmdTarget::GetValue() {
    KeepInUse();
    VARIANT value;
    VariantInit(&value);
    // A failed read gives the script an empty VARIANT (VT_EMPTY), not an error and not a
    // half-filled value.
    if (!Variable->GetValue(&value, FALSE)) VariantClear(&value);
    NormaliseBool(value);
    return value;
}

// Passes the variable a private copy, because its SetValue takes a pointer to a VARIANT that may
// be modified while the script's argument is const. Owner goes along as the writer.
void CDBVarObjCmdTarget::SetValue(const VARIANT& given) {
    KeepInUse();
    VARIANT value;
    VariantInit(&value);
    HRESULT hr = VariantCopy(&value, &given);
    // Thrown before the variable has been touched, for example when there is no memory to copy a
    // string; the old value stays.
    if (FAILED(hr)) AfxThrowOleException(hr);
    Variable->SetValue(&value, Owner, FALSE);
    VariantClear(&value);
}

BSTR CDBVarObjCmdTarget::GetStructName() { return Text(Variable->StructType); }

// Reports the count over all users, not the link of this object. It can therefore be TRUE although
// this object's Owner never asked for the variable.
BOOL CDBVarObjCmdTarget::GetInUse() {
    CDBVariableObj* root = Variable->GetRoot();
    EnterCriticalSection(&root->InUseLock);
    const BOOL inUse = Variable->InUseCount != 0;
    LeaveCriticalSection(&root->InUseLock);
    return inUse;
}

// The two directions are not mirror images. TRUE goes through KeepInUse and so does nothing when
// the variable already has a user or is its own owner; FALSE always asks the variable to withdraw
// Owner.
void CDBVarObjCmdTarget::SetInUse(BOOL inUse) {
    if (inUse)
        KeepInUse();
    else
        Variable->SetInUse(FALSE, Owner, 0, nullptr, TRUE);
}

// A DATE counts days from 30 December 1899, with the time of day as the fraction: 1.5 is noon on
// 31 December 1899. Only the number is returned, so the valid or null status of the COleDateTime
// is not visible to the script.
DATE CDBVarObjCmdTarget::GetInitialTimeInUse() { return Variable->FirstTimeInUse.m_dt; }
DATE CDBVarObjCmdTarget::GetLastTimeInUse() { return Variable->LastTimeInUse.m_dt; }
DATE CDBVarObjCmdTarget::GetTimeNotInUse() { return Variable->TimeNotInUse.m_dt; }
BOOL CDBVarObjCmdTarget::IsOPCServerEnabled() { return FALSE; }
LONG CDBVarObjCmdTarget::GetAccessLevelReadMask() { return LONG(Variable->AccessLevelRead); }
LONG CDBVarObjCmdTarget::GetAccessLevelWriteMask() { return LONG(Variable->AccessLevelWrite); }
LONG CDBVarObjCmdTarget::GetInUseCount() { return Variable->InUseCount; }

// The index counts from 0. An index out of range, or an empty slot in the list, gives an empty
// string. With the name Pump1 and the type Alarm the result is "Pump1 Alarm".
BSTR CDBVarObjCmdTarget::GetInUseObjectNameAt(LONG index) {
    CString result;
    EnterCriticalSection(&Variable->InUseLock);
    // The range must be tested first, because FindIndex gives a null position beyond the end and
    // GetAt must not be called with one. Test, lookup and the call on the requester all stay under
    // one hold of the lock, so the index is still good when it is used.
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

// A count over all variables of the process, whichever object is asked.
LONG CDBVarObjCmdTarget::GetNumObjectsInHeap() { return CDBVariableObj::GetLiveCount(); }

// TRUE asks for an extra reference, because the automation caller releases the pointer it
// receives. The other methods that return a dispatch pointer follow the same rule, and a null
// pointer reaches the script as an empty object reference.
LPDISPATCH CDBVarObjCmdTarget::GetStructParentObject() {
    return Variable->StructParent ? Variable->StructParent->GetIDispatch(TRUE) : nullptr;
}

BYTE CDBVarObjCmdTarget::GetNetworkClientMode() { return Variable->NetMode; }
void CDBVarObjCmdTarget::SetNetworkClientMode(BYTE mode) {
    // Modes 0, 1 and 2 are accepted. A 3 throws here, before the assignment, so the previous mode
    // stays. A lower bound is not needed since BYTE is unsigned.
    if (mode > 2) ThrowInvalidParameter();
    Variable->NetMode = mode;
}
BYTE CDBVarObjCmdTarget::GetMapRealTimeToDBMode() { return Variable->RTDBMode; }
void CDBVarObjCmdTarget::SetMapRealTimeToDBMode(BYTE mode) {
    if (mode > 2) ThrowInvalidParameter();
    Variable->RTDBMode = mode;
}

// Answers null for a variable without a struct copy, for a null name and for a name that is no
// member, so a script has to test the result before using it.
LPDISPATCH CDBVarObjCmdTarget::GetMemberObjectFromName(LPCTSTR member) {
    if (!Variable->StructCopy || !member) return nullptr;
    CDBVariableObj* m = Variable->StructCopy->FindMember(member);
    return m ? m->GetIDispatch(TRUE) : nullptr;
}

// Turns the index into a name through MemberOrder and then takes the lookup by name, so both ways
// lead to the same member. With 4 members the valid indexes are 0 to 3; others give null.
LPDISPATCH CDBVarObjCmdTarget::GetMemberObjectFromIndex(LONG index) {
    if (!Variable->StructCopy || index < 0 || index >= Variable->StructCopy->MemberOrder.GetCount()) return nullptr;
    CString name = Variable->StructCopy->MemberOrder.GetAt(Variable->StructCopy->MemberOrder.FindIndex(index));
    return GetMemberObjectFromName(name);
}

// Automation passes the quality as a signed 16-bit number while the variable takes a WORD. The
// bits survive both casts: 0xFFFF is -1 to the script, and -1 written back is 0xFFFF again. Values
// up to 32767 look the same on both sides.
SHORT CDBVarObjCmdTarget::GetQuality() { return SHORT(Variable->GetQuality()); }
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
    // Fetches the quality together with the value, so that both can go back as they were. When the
    // value cannot be read nothing is written and the script gets FALSE.
    if (!Variable->GetValue(&value, FALSE, &quality)) return FALSE;
    // The result of the write is the result of the call, so a refused write shows up as FALSE. It
    // is kept in a local because the copy of the value still has to be cleared.
    BOOL ok = Variable->SetValue(&value, Owner, FALSE, &quality, &time);
    VariantClear(&value);
    return ok;
}

BOOL CDBVarObjCmdTarget::SetTimeStamp() { return WriteBackWithTime(COleDateTime::GetCurrentTime()); }

// The SHORT must stay in the signature because the dispatch map declares it (VTS_I2), but its
// value is not used. This matches GetTimeStampMs, which answers 0 whatever was set.
BOOL CDBVarObjCmdTarget::SetTimeStampFromDate(DATE date, SHORT) { return WriteBackWithTime(COleDateTime(date)); }

BOOL CDBVarObjCmdTarget::GetNetworkClientEnable() { return Variable->EnableNetworkClient ? TRUE : FALSE; }
// Flags are stored as 1 or 0, so 1 and -1 from a caller end up the same. The flag setters below
// follow this pattern.
void CDBVarObjCmdTarget::SetNetworkClientEnable(BOOL value) { Variable->EnableNetworkClient = value ? 1 : 0; }
BSTR CDBVarObjCmdTarget::GetNetworkClientServerName() { return Text(Variable->RemoteServer); }
// A null string pointer is stored as an empty string. The file name, bit text and table name
// setters below treat null the same way.
void CDBVarObjCmdTarget::SetNetworkClientServerName(LPCTSTR value) { Variable->RemoteServer = value ? value : u""; }
BOOL CDBVarObjCmdTarget::GetMapRealTimeToDB() { return Variable->EnableMapRealTimeToDB ? TRUE : FALSE; }
void CDBVarObjCmdTarget::SetMapRealTimeToDB(BOOL value) { Variable->EnableMapRealTimeToDB = value ? 1 : 0; }
BOOL CDBVarObjCmdTarget::GetTraceEnable() { return Variable->EnableTrace ? TRUE : FALSE; }
void CDBVarObjCmdTarget::SetTraceEnable(BOOL value) { Variable->EnableTrace = value ? 1 : 0; }
LONG CDBVarObjCmdTarget::GetMapRealTimeToDBRefreshTime() { return LONG(Variable->RTDBRefreshTime); }
void CDBVarObjCmdTarget::SetMapRealTimeToDBRefreshTime(LONG value) {
    // The cast takes its type from the field, so it stays right if the field's type changes. It is
    // a conversion and not a range check: a number that does not fit the field is stored
    // converted.
    Variable->RTDBRefreshTime = decltype(Variable->RTDBRefreshTime)(value);
}
BOOL CDBVarObjCmdTarget::GetEnableScalingFactor() { return Variable->EngineeringData ? TRUE : FALSE; }
// The script's name and the field's name differ here: EnableScalingFactor lives in
// EngineeringData, whereas EnableFactor further down lives in Factor.
void CDBVarObjCmdTarget::SetEnableScalingFactor(BOOL value) { Variable->EngineeringData = value ? 1 : 0; }
BOOL CDBVarObjCmdTarget::GetBlinkProp() { return Variable->Blink ? TRUE : FALSE; }
void CDBVarObjCmdTarget::SetBlinkProp(BOOL value) { Variable->Blink = value ? 1 : 0; }
BSTR CDBVarObjCmdTarget::GetBmpFileProp() { return Text(Variable->BmpFile); }
void CDBVarObjCmdTarget::SetBmpFileProp(LPCTSTR value) { Variable->BmpFile = value ? value : u""; }
BSTR CDBVarObjCmdTarget::GetSndFileProp() { return Text(Variable->GetSndFile()); }
// The sound file is read and written through methods of the variable, unlike the bitmap, video and
// HTML file names, which are plain fields.
void CDBVarObjCmdTarget::SetSndFileProp(LPCTSTR value) { Variable->SetSndFile(value ? value : u""); }
BSTR CDBVarObjCmdTarget::GetAviFileProp() { return Text(Variable->AviFile); }
void CDBVarObjCmdTarget::SetAviFileProp(LPCTSTR value) { Variable->AviFile = value ? value : u""; }
BSTR CDBVarObjCmdTarget::GetHtmlFileProp() { return Text(Variable->HtmlFile); }
void CDBVarObjCmdTarget::SetHtmlFileProp(LPCTSTR value) { Variable->HtmlFile = value ? value : u""; }
BSTR CDBVarObjCmdTarget::GetCloseBitString() { return Text(Variable->CloseStr); }
void CDBVarObjCmdTarget::SetCloseBitString(LPCTSTR value) { Variable->CloseStr = value ? value : u""; }
BSTR CDBVarObjCmdTarget::GetOpenBitString() { return Text(Variable->OpenStr); }
void CDBVarObjCmdTarget::SetOpenBitString(LPCTSTR value) { Variable->OpenStr = value ? value : u""; }
BOOL CDBVarObjCmdTarget::GetTraceEnableFromToTime() { return Variable->TraceFromToTime ? TRUE : FALSE; }
void CDBVarObjCmdTarget::SetTraceEnableFromToTime(BOOL value) { Variable->TraceFromToTime = value ? 1 : 0; }
BOOL CDBVarObjCmdTarget::GetTraceAddMsgLog() { return Variable->TraceAddMsgLog ? TRUE : FALSE; }
void CDBVarObjCmdTarget::SetTraceAddMsgLog(BOOL value) { Variable->TraceAddMsgLog = value ? 1 : 0; }
LONG CDBVarObjCmdTarget::GetTraceMaxAgeDays() { return LONG(Variable->TraceDurationDays); }
// Days, hours and minutes are three separate fields with no carry between them. Setting 90 minutes
// leaves 90 in the minutes field and does not touch the hours.
void CDBVarObjCmdTarget::SetTraceMaxAgeDays(LONG value) {
    Variable->TraceDurationDays = decltype(Variable->TraceDurationDays)(value);
}
LONG CDBVarObjCmdTarget::GetTraceMaxAgeHours() { return LONG(Variable->TraceDurationHours); }
void CDBVarObjCmdTarget::SetTraceMaxAgeHours(LONG value) {
    Variable->TraceDurationHours = decltype(Variable->TraceDurationHours)(value);
}
LONG CDBVarObjCmdTarget::GetTraceMaxAgeMins() { return LONG(Variable->TraceDurationMinutes); }
void CDBVarObjCmdTarget::SetTraceMaxAgeMins(LONG value) {
    Variable->TraceDurationMinutes = decltype(Variable->TraceDurationMinutes)(value);
}
BSTR CDBVarObjCmdTarget::GetTraceTableName() { return Text(Variable->TraceTableName); }
void CDBVarObjCmdTarget::SetTraceTableName(LPCTSTR value) { Variable->TraceTableName = value ? value : u""; }
BOOL CDBVarObjCmdTarget::GetEnableFactor() { return Variable->Factor ? TRUE : FALSE; }
void CDBVarObjCmdTarget::SetEnableFactor(BOOL value) { Variable->Factor = value ? 1 : 0; }
DOUBLE CDBVarObjCmdTarget::GetScaleRawMin() { return Variable->RawMin; }
void CDBVarObjCmdTarget::SetScaleRawMin(DOUBLE value) { Variable->RawMin = value; }
DOUBLE CDBVarObjCmdTarget::GetScaleRawMax() { return Variable->RawMax; }
void CDBVarObjCmdTarget::SetScaleRawMax(DOUBLE value) { Variable->RawMax = value; }
BOOL CDBVarObjCmdTarget::GetInverseScaling() { return Variable->InverseScaling ? TRUE : FALSE; }
void CDBVarObjCmdTarget::SetInverseScaling(BOOL value) { Variable->InverseScaling = value ? 1 : 0; }
BOOL CDBVarObjCmdTarget::GetInverseFactor() { return Variable->InverseF ? TRUE : FALSE; }
void CDBVarObjCmdTarget::SetInverseFactor(BOOL value) { Variable->InverseF = value ? 1 : 0; }
DOUBLE CDBVarObjCmdTarget::GetFactorGain() { return Variable->GainF; }
void CDBVarObjCmdTarget::SetFactorGain(DOUBLE value) { Variable->GainF = value; }
DOUBLE CDBVarObjCmdTarget::GetFactorOffset() { return Variable->OffsetF; }
void CDBVarObjCmdTarget::SetFactorOffset(DOUBLE value) { Variable->OffsetF = value; }
BOOL CDBVarObjCmdTarget::GetMapRealTimeODBCUpdateQuality() { return Variable->RTDBUpdateQuality ? TRUE : FALSE; }
void CDBVarObjCmdTarget::SetMapRealTimeODBCUpdateQuality(BOOL value) { Variable->RTDBUpdateQuality = value ? 1 : 0; }
BOOL CDBVarObjCmdTarget::GetNetworkClientUpdateQuality() { return Variable->NetEnableQuality ? TRUE : FALSE; }
void CDBVarObjCmdTarget::SetNetworkClientUpdateQuality(BOOL value) { Variable->NetEnableQuality = value ? 1 : 0; }
BOOL CDBVarObjCmdTarget::GetEnableNetworkServer() { return Variable->EnableTCPIPServer ? TRUE : FALSE; }
void CDBVarObjCmdTarget::SetEnableNetworkServer(BOOL value) { Variable->EnableTCPIPServer = value ? 1 : 0; }
BOOL CDBVarObjCmdTarget::GetTraceComment() { return Variable->TraceComment ? TRUE : FALSE; }
void CDBVarObjCmdTarget::SetTraceComment(BOOL value) { Variable->TraceComment = value ? 1 : 0; }
BSTR CDBVarObjCmdTarget::GetLastChangeComment() { return Text(Variable->LastChangeComment); }
void CDBVarObjCmdTarget::SetLastChangeComment(LPCTSTR value) { Variable->LastChangeComment = value ? value : u""; }
BSTR CDBVarObjCmdTarget::GetOPCGroupName() { return Text(Variable->OPCGroup); }
void CDBVarObjCmdTarget::SetOPCGroupName(LPCTSTR value) { Variable->OPCGroup = value ? value : u""; }
BOOL CDBVarObjCmdTarget::GetTraceAddDescCol() { return Variable->TraceAddDescCol ? TRUE : FALSE; }
void CDBVarObjCmdTarget::SetTraceAddDescCol(BOOL value) { Variable->TraceAddDescCol = value ? 1 : 0; }
BOOL CDBVarObjCmdTarget::GetTraceAddGroupCol() { return Variable->TraceAddGroupCol ? TRUE : FALSE; }
void CDBVarObjCmdTarget::SetTraceAddGroupCol(BOOL value) { Variable->TraceAddGroupCol = value ? 1 : 0; }
BOOL CDBVarObjCmdTarget::GetInheritQuality() { return Variable->InheritQuality ? TRUE : FALSE; }
void CDBVarObjCmdTarget::SetInheritQuality(BOOL value) { Variable->InheritQuality = value ? 1 : 0; }
// The low dead band is kept in the field without a suffix, DeadBandValue; only the high one has a
// matching name. The setters do not compare the two limits.
DOUBLE CDBVarObjCmdTarget::GetDeadBandValueLow() { return Variable->DeadBandValue; }
void CDBVarObjCmdTarget::SetDeadBandValueLow(DOUBLE value) { Variable->DeadBandValue = value; }
DOUBLE CDBVarObjCmdTarget::GetDeadBandValueHigh() { return Variable->DeadBandValueHigh; }
void CDBVarObjCmdTarget::SetDeadBandValueHigh(DOUBLE value) { Variable->DeadBandValueHigh = value; }

DATE CDBVarObjCmdTarget::GetTraceFromTime() { return Variable->TraceFromTime.m_dt; }
// The whole DATE is kept, day and time of day together: a bare 0.25 means 06:00 on 30 December
// 1899.
void CDBVarObjCmdTarget::SetTraceFromTime(DATE date) { Variable->TraceFromTime = COleDateTime(date); }
DATE CDBVarObjCmdTarget::GetTraceToTime() { return Variable->TraceToTime.m_dt; }
void CDBVarObjCmdTarget::SetTraceToTime(DATE date) { Variable->TraceToTime = COleDateTime(date); }

namespace {
// A variable may have no list at all, and the null pointer counts as an empty one.
LONG ListCount(const CStringList* list) { return list ? LONG(list->GetCount()) : 0; }
BSTR ListName(const CStringList* list, LONG index) {
    // Valid indexes run from 0 to the count less one. Anything else, a missing list included,
    // gives an empty string, so a script that runs one step too far gets no error.
    if (!list || index < 0 || index >= list->GetCount()) return Text(CString());
    return Text(list->GetAt(list->FindIndex(index)));
}
}  // namespace

LONG CDBVarObjCmdTarget::GetDataLoggerListNum() { return ListCount(Variable->DataLoggerList); }
BSTR CDBVarObjCmdTarget::GetDataLoggerName(LONG index) { return ListName(Variable->DataLoggerList, index); }
LONG CDBVarObjCmdTarget::GetAlarmListNum() { return ListCount(Variable->AlarmList); }
BSTR CDBVarObjCmdTarget::GetAlarmListName(LONG index) { return ListName(Variable->AlarmList, index); }
LONG CDBVarObjCmdTarget::GetEventListNum() { return ListCount(Variable->EventList); }
BSTR CDBVarObjCmdTarget::GetEventListName(LONG index) { return ListName(Variable->EventList, index); }
BOOL CDBVarObjCmdTarget::IsOPCServerOnRequest() { return FALSE; }
BOOL CDBVarObjCmdTarget::GetStatisticData() { return Variable->StatisticData ? TRUE : FALSE; }
// The dispatch map needs a setter for the property, and this one makes it read-only: MFC's
// SetNotSupported throws, and the script sees an error. The total time on is closed to writing in
// the same way.
void CDBVarObjCmdTarget::SetStatisticData(BOOL) { SetNotSupported(); }
void CDBVarObjCmdTarget::ResetStatisticData() { Variable->ResetStatistics(); }
// The OPC server members have dispatch ids, so a script that uses them runs without an error:
// switching on answers FALSE, the access rights read as 0 and a written value is dropped.
BOOL CDBVarObjCmdTarget::SetOPCServerEnabled(BOOL) { return FALSE; }
ULONG CDBVarObjCmdTarget::GetOPCServerAccessRights() { return 0; }
void CDBVarObjCmdTarget::SetOPCServerAccessRights(ULONG) {}

namespace {
// One critical section held for a scope.
class CHeld {
public:
    // The destructor leaves the section on every way out of the scope, early returns and
    // exceptions included. SetStatisticValue depends on this, as it can throw while it holds the
    // lock.
    explicit CHeld(CRITICAL_SECTION& cs) : m_cs(cs) { EnterCriticalSection(&m_cs); }
    ~CHeld() { LeaveCriticalSection(&m_cs); }
    // A copy would leave the section a second time in its own destructor, so copying is ruled out.
    CHeld(const CHeld&) = delete;
    CHeld& operator=(const CHeld&) = delete;

private:
    CRITICAL_SECTION& m_cs;
};

// The running alarm or event of that name in one of the variable's maps,
// which their owners fill and empty under the root's in-use lock.
LPDISPATCH RunningObject(CDBVariableObj* variable, CMapStringToPtr* CDBVariableObj::*map, LPCTSTR name) {
    // Held until the function has returned its pointer: the reference is added under the lock, so
    // the owner cannot take the object out of the map between the lookup and the added reference.
    CHeld held(variable->GetRoot()->InUseLock);
    // The pointer to member picks the map, which lets alarms and events share this code. The map
    // is read only after the lock is taken, because its pointer may be null.
    CMapStringToPtr* objects = variable->*map;
    void* found = nullptr;
    // The tests run from left to right, and Lookup is reached only with a map and a name. The name
    // must match exactly, upper and lower case included.
    if (!objects || !name || !objects->Lookup(name, found) || !found) return nullptr;
    // The map holds untyped pointers, so whoever fills it must store a CPropertyBaseUpdater
    // pointer. The address of a derived object with another base first would come out wrong after
    // this cast.
    return static_cast<CPropertyBaseUpdater*>(found)->GetIDispatch(TRUE);
}
}  // namespace

// Walks the same list under the same lock as GetInUseObjectNameAt, so an index means the same user
// in both as long as the list does not change between the calls. The reference is added before the
// lock is released.
LPDISPATCH CDBVarObjCmdTarget::GetInUseObjectAt(LONG index) {
    CHeld held(Variable->InUseLock);
    if (index < 0 || index >= Variable->Requesters.GetCount()) return nullptr;
    CPropertyBaseUpdater* requester = Variable->Requesters.GetAt(Variable->Requesters.FindIndex(index));
    return requester ? requester->GetIDispatch(TRUE) : nullptr;
}

// The stored number is translated on reading but kept as given on writing, so a script may read
// back a different number from the one it set.
LONG CDBVarObjCmdTarget::GetBGColorProp() { return LONG(TranslateColor(COLORREF(Variable->BGC), 0)); }
void CDBVarObjCmdTarget::SetBGColorProp(LONG colour) { Variable->BGC = colour; }
LONG CDBVarObjCmdTarget::GetFGColorProp() { return LONG(TranslateColor(COLORREF(Variable->FGC), 0)); }
void CDBVarObjCmdTarget::SetFGColorProp(LONG colour) { Variable->FGC = colour; }

// The statistics change under the root's value lock on the writing thread.
VARIANT CDBVarObjCmdTarget::GetStatisticValue(VARIANT CStatisticDataValue::*field) {
    VARIANT value;
    VariantInit(&value);
    // A VARIANT is larger than one machine write, so the copy is made under the lock to keep a
    // half-updated value from being read. A string in it is duplicated, and the result stays good
    // after the lock is released.
    CHeld held(Variable->GetRoot()->ValueLock);
    // Without a total record the script gets an empty VARIANT, which is different from a statistic
    // of 0.
    if (CStatisticDataValue* total = Variable->Statistics[STAT_TOTAL]) {
        // After a failed copy the result is set back to empty, so no partly filled VARIANT goes
        // out.
        if (FAILED(VariantCopy(&value, &(total->*field)))) VariantInit(&value);
        NormaliseBool(value);
    }
    return value;
}

// The counterpart of GetStatisticValue. Where there is no total record the value is dropped
// without an error; the record is not created here.
void CDBVarObjCmdTarget::SetStatisticValue(VARIANT CStatisticDataValue::*field, const VARIANT& value) {
    CHeld held(Variable->GetRoot()->ValueLock);
    CStatisticDataValue* total = Variable->Statistics[STAT_TOTAL];
    if (!total) return;
    // VariantCopy first frees what the field held, an old string for example, so no separate clear
    // is needed.
    HRESULT hr = VariantCopy(&(total->*field), &value);
    if (FAILED(hr)) AfxThrowOleException(hr);
}

// Minimum, maximum and average differ only in the member pointer they pass. Each setter replaces
// its one field: writing the average changes neither the limits nor the number of samples.
VARIANT CDBVarObjCmdTarget::GetStatisticDataMinValue() { return GetStatisticValue(&CStatisticDataValue::MinValue); }
void CDBVarObjCmdTarget::SetStatisticDataMinValue(const VARIANT& v) {
    SetStatisticValue(&CStatisticDataValue::MinValue, v);
}
VARIANT CDBVarObjCmdTarget::GetStatisticDataMaxValue() { return GetStatisticValue(&CStatisticDataValue::MaxValue); }
void CDBVarObjCmdTarget::SetStatisticDataMaxValue(const VARIANT& v) {
    SetStatisticValue(&CStatisticDataValue::MaxValue, v);
}
VARIANT CDBVarObjCmdTarget::GetStatisticDataAverage() { return GetStatisticValue(&CStatisticDataValue::AveValue); }
void CDBVarObjCmdTarget::SetStatisticDataAverage(const VARIANT& v) {
    SetStatisticValue(&CStatisticDataValue::AveValue, v);
}

// A result of 0 has two readings: no samples yet, or no statistics kept for the variable.
DOUBLE CDBVarObjCmdTarget::GetStatisticDataNumSamples() {
    CHeld held(Variable->GetRoot()->ValueLock);
    const CStatisticDataValue* total = Variable->Statistics[STAT_TOTAL];
    return total ? total->Updates : 0.0;
}

void CDBVarObjCmdTarget::SetStatisticDataNumSamples(DOUBLE samples) {
    CHeld held(Variable->GetRoot()->ValueLock);
    if (CStatisticDataValue* total = Variable->Statistics[STAT_TOTAL]) total->Updates = samples;
}

// Whole seconds on: the span kept so far plus the time since the variable
// went on, when it is on now.
DOUBLE CDBVarObjCmdTarget::GetStatisticTotalTimeOn() {
    CHeld held(Variable->GetRoot()->ValueLock);
    const CStatisticDataValue* total = Variable->Statistics[STAT_TOTAL];
    if (!total) return 0.0;
    double days = total->TotTimeOn.GetTotalDays();
    // A LastTimeOn of 0 means the variable is not on at present. The difference of two DATE values
    // is a span in days, which fits the kept span. The clock must be the one LastTimeOn was taken
    // from, or the difference would be off.
    if (total->LastTimeOn.m_dt != 0.0) days += rtdb::LocalNow().m_dt - total->LastTimeOn.m_dt;
    const double halfSecond = 0.5 / 86400.0;
    // Rounds to the nearest second by adding half a second and cutting off the fraction: 10.6
    // seconds become 11.1 and then 11, 10.4 become 10.9 and then 10. A plain cut would turn
    // 59.9999 into 59, and day fractions are rarely exact in binary. A clock set back can make the
    // span negative, and the half is then subtracted: -10.6 gives -11.
    return std::trunc((days < 0 ? days - halfSecond : days + halfSecond) * 86400.0);
}

void CDBVarObjCmdTarget::SetStatisticTotalTimeOn(DOUBLE) { SetNotSupported(); }

// Finds only alarms that are in the running map. A name from GetAlarmListName comes from a
// different list, so it may well give null here; events behave the same way.
LPDISPATCH CDBVarObjCmdTarget::GetAlarmObject(LPCTSTR name) {
    return RunningObject(Variable, &CDBVariableObj::RunningAlarms, name);
}
LPDISPATCH CDBVarObjCmdTarget::GetEventObject(LPCTSTR name) {
    return RunningObject(Variable, &CDBVariableObj::RunningEvents, name);
}

// Clients may bind to the numbers, so an id must keep its member; the order of the entries is free
// because the id is written out in each. New members need an unused number, and the highest here
// is 107. The VT and VTS types must match the C++ signatures by hand: MFC casts the method
// pointers, so the compiler does not catch a mismatch, and the call would then go through with a
// wrong argument layout.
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
DISP_PROPERTY_EX_ID(CDBVarObjCmdTarget, "NetworkClientEnable", 31, GetNetworkClientEnable, SetNetworkClientEnable,
                    VT_BOOL)
DISP_PROPERTY_EX_ID(CDBVarObjCmdTarget, "NetworkClientServerName", 32, GetNetworkClientServerName,
                    SetNetworkClientServerName, VT_BSTR)
DISP_PROPERTY_EX_ID(CDBVarObjCmdTarget, "MapRealTimeToDB", 36, GetMapRealTimeToDB, SetMapRealTimeToDB, VT_BOOL)
DISP_PROPERTY_EX_ID(CDBVarObjCmdTarget, "TraceEnable", 38, GetTraceEnable, SetTraceEnable, VT_BOOL)
DISP_PROPERTY_EX_ID(CDBVarObjCmdTarget, "MapRealTimeToDBRefreshTime", 42, GetMapRealTimeToDBRefreshTime,
                    SetMapRealTimeToDBRefreshTime, VT_I4)
DISP_PROPERTY_EX_ID(CDBVarObjCmdTarget, "EnableScalingFactor", 57, GetEnableScalingFactor, SetEnableScalingFactor,
                    VT_BOOL)
DISP_PROPERTY_EX_ID(CDBVarObjCmdTarget, "BlinkProp", 61, GetBlinkProp, SetBlinkProp, VT_BOOL)
DISP_PROPERTY_EX_ID(CDBVarObjCmdTarget, "BmpFileProp", 62, GetBmpFileProp, SetBmpFileProp, VT_BSTR)
DISP_PROPERTY_EX_ID(CDBVarObjCmdTarget, "SndFileProp", 63, GetSndFileProp, SetSndFileProp, VT_BSTR)
DISP_PROPERTY_EX_ID(CDBVarObjCmdTarget, "AviFileProp", 64, GetAviFileProp, SetAviFileProp, VT_BSTR)
DISP_PROPERTY_EX_ID(CDBVarObjCmdTarget, "HtmlFileProp", 65, GetHtmlFileProp, SetHtmlFileProp, VT_BSTR)
DISP_PROPERTY_EX_ID(CDBVarObjCmdTarget, "CloseBitString", 66, GetCloseBitString, SetCloseBitString, VT_BSTR)
DISP_PROPERTY_EX_ID(CDBVarObjCmdTarget, "OpenBitString", 67, GetOpenBitString, SetOpenBitString, VT_BSTR)
DISP_PROPERTY_EX_ID(CDBVarObjCmdTarget, "TraceEnableFromToTime", 68, GetTraceEnableFromToTime, SetTraceEnableFromToTime,
                    VT_BOOL)
DISP_PROPERTY_EX_ID(CDBVarObjCmdTarget, "TraceAddMsgLog", 69, GetTraceAddMsgLog, SetTraceAddMsgLog, VT_BOOL)
DISP_PROPERTY_EX_ID(CDBVarObjCmdTarget, "TraceMaxAgeDays", 70, GetTraceMaxAgeDays, SetTraceMaxAgeDays, VT_I4)
DISP_PROPERTY_EX_ID(CDBVarObjCmdTarget, "TraceMaxAgeHours", 71, GetTraceMaxAgeHours, SetTraceMaxAgeHours, VT_I4)
DISP_PROPERTY_EX_ID(CDBVarObjCmdTarget, "TraceMaxAgeMins", 72, GetTraceMaxAgeMins, SetTraceMaxAgeMins, VT_I4)
DISP_PROPERTY_EX_ID(CDBVarObjCmdTarget, "TraceTableName", 73, GetTraceTableName, SetTraceTableName, VT_BSTR)
DISP_PROPERTY_EX_ID(CDBVarObjCmdTarget, "EnableFactor", 81, GetEnableFactor, SetEnableFactor, VT_BOOL)
DISP_PROPERTY_EX_ID(CDBVarObjCmdTarget, "ScaleRawMin", 82, GetScaleRawMin, SetScaleRawMin, VT_R8)
DISP_PROPERTY_EX_ID(CDBVarObjCmdTarget, "ScaleRawMax", 83, GetScaleRawMax, SetScaleRawMax, VT_R8)
DISP_PROPERTY_EX_ID(CDBVarObjCmdTarget, "InverseScaling", 84, GetInverseScaling, SetInverseScaling, VT_BOOL)
DISP_PROPERTY_EX_ID(CDBVarObjCmdTarget, "InverseFactor", 85, GetInverseFactor, SetInverseFactor, VT_BOOL)
DISP_PROPERTY_EX_ID(CDBVarObjCmdTarget, "FactorGain", 86, GetFactorGain, SetFactorGain, VT_R8)
DISP_PROPERTY_EX_ID(CDBVarObjCmdTarget, "FactorOffset", 87, GetFactorOffset, SetFactorOffset, VT_R8)
DISP_PROPERTY_EX_ID(CDBVarObjCmdTarget, "MapRealTimeODBCUpdateQuality", 88, GetMapRealTimeODBCUpdateQuality,
                    SetMapRealTimeODBCUpdateQuality, VT_BOOL)
DISP_PROPERTY_EX_ID(CDBVarObjCmdTarget, "NetworkClientUpdateQuality", 89, GetNetworkClientUpdateQuality,
                    SetNetworkClientUpdateQuality, VT_BOOL)
DISP_PROPERTY_EX_ID(CDBVarObjCmdTarget, "EnableNetworkServer", 90, GetEnableNetworkServer, SetEnableNetworkServer,
                    VT_BOOL)
DISP_PROPERTY_EX_ID(CDBVarObjCmdTarget, "TraceComment", 92, GetTraceComment, SetTraceComment, VT_BOOL)
DISP_PROPERTY_EX_ID(CDBVarObjCmdTarget, "LastChangeComment", 93, GetLastChangeComment, SetLastChangeComment, VT_BSTR)
DISP_PROPERTY_EX_ID(CDBVarObjCmdTarget, "OPCGroupName", 95, GetOPCGroupName, SetOPCGroupName, VT_BSTR)
DISP_PROPERTY_EX_ID(CDBVarObjCmdTarget, "TraceAddDescCol", 101, GetTraceAddDescCol, SetTraceAddDescCol, VT_BOOL)
DISP_PROPERTY_EX_ID(CDBVarObjCmdTarget, "TraceAddGroupCol", 102, GetTraceAddGroupCol, SetTraceAddGroupCol, VT_BOOL)
DISP_PROPERTY_EX_ID(CDBVarObjCmdTarget, "InheritQuality", 103, GetInheritQuality, SetInheritQuality, VT_BOOL)
DISP_PROPERTY_EX_ID(CDBVarObjCmdTarget, "DeadBandValueLow", 105, GetDeadBandValueLow, SetDeadBandValueLow, VT_R8)
DISP_PROPERTY_EX_ID(CDBVarObjCmdTarget, "DeadBandValueHigh", 106, GetDeadBandValueHigh, SetDeadBandValueHigh, VT_R8)
DISP_PROPERTY_EX_ID(CDBVarObjCmdTarget, "TraceFromTime", 39, GetTraceFromTime, SetTraceFromTime, VT_DATE)
DISP_PROPERTY_EX_ID(CDBVarObjCmdTarget, "TraceToTime", 40, GetTraceToTime, SetTraceToTime, VT_DATE)
DISP_FUNCTION_ID(CDBVarObjCmdTarget, "GetDataLoggerListNum", 43, GetDataLoggerListNum, VT_I4, VTS_NONE)
DISP_FUNCTION_ID(CDBVarObjCmdTarget, "GetDataLoggerName", 44, GetDataLoggerName, VT_BSTR, VTS_I4)
DISP_FUNCTION_ID(CDBVarObjCmdTarget, "GetAlarmListNum", 45, GetAlarmListNum, VT_I4, VTS_NONE)
DISP_FUNCTION_ID(CDBVarObjCmdTarget, "GetAlarmListName", 46, GetAlarmListName, VT_BSTR, VTS_I4)
DISP_FUNCTION_ID(CDBVarObjCmdTarget, "GetEventListNum", 47, GetEventListNum, VT_I4, VTS_NONE)
DISP_FUNCTION_ID(CDBVarObjCmdTarget, "GetEventListName", 48, GetEventListName, VT_BSTR, VTS_I4)
DISP_FUNCTION_ID(CDBVarObjCmdTarget, "IsOPCServerOnRequest", 25, IsOPCServerOnRequest, VT_BOOL, VTS_NONE)
DISP_PROPERTY_EX_ID(CDBVarObjCmdTarget, "StatisticData", 74, GetStatisticData, SetStatisticData, VT_BOOL)
DISP_FUNCTION_ID(CDBVarObjCmdTarget, "ResetStatisticData", 91, ResetStatisticData, VT_EMPTY, VTS_NONE)
DISP_FUNCTION_ID(CDBVarObjCmdTarget, "SetOPCServerEnabled", 100, SetOPCServerEnabled, VT_BOOL, VTS_BOOL)
DISP_PROPERTY_EX_ID(CDBVarObjCmdTarget, "OPCServerAccessRights", 104, GetOPCServerAccessRights,
                    SetOPCServerAccessRights, VT_UI4)
DISP_FUNCTION_ID(CDBVarObjCmdTarget, "GetInUseObjectAt", 27, GetInUseObjectAt, VT_DISPATCH, VTS_I4)
DISP_PROPERTY_EX_ID(CDBVarObjCmdTarget, "BGColorProp", 59, GetBGColorProp, SetBGColorProp, VT_I4)
DISP_PROPERTY_EX_ID(CDBVarObjCmdTarget, "FGColorProp", 60, GetFGColorProp, SetFGColorProp, VT_I4)
DISP_PROPERTY_EX_ID(CDBVarObjCmdTarget, "StatisticDataMinValue", 75, GetStatisticDataMinValue, SetStatisticDataMinValue,
                    VT_VARIANT)
DISP_PROPERTY_EX_ID(CDBVarObjCmdTarget, "StatisticDataMaxValue", 76, GetStatisticDataMaxValue, SetStatisticDataMaxValue,
                    VT_VARIANT)
DISP_PROPERTY_EX_ID(CDBVarObjCmdTarget, "StatisticDataAverage", 77, GetStatisticDataAverage, SetStatisticDataAverage,
                    VT_VARIANT)
DISP_PROPERTY_EX_ID(CDBVarObjCmdTarget, "StatisticDataNumSamples", 78, GetStatisticDataNumSamples,
                    SetStatisticDataNumSamples, VT_R8)
DISP_FUNCTION_ID(CDBVarObjCmdTarget, "GetAlarmObject", 79, GetAlarmObject, VT_DISPATCH, VTS_BSTR)
DISP_FUNCTION_ID(CDBVarObjCmdTarget, "GetEventObject", 80, GetEventObject, VT_DISPATCH, VTS_BSTR)
DISP_PROPERTY_EX_ID(CDBVarObjCmdTarget, "StatisticTotalTimeOn", 97, GetStatisticTotalTimeOn, SetStatisticTotalTimeOn,
                    VT_R8)
END_DISPATCH_MAP()
