// The automation objects of the OPC client.
#include "platform/platform.h"

#include "runtime/drivers/opc/OPCCmdTargets.h"

#include "platform/com/OleException.h"
#include "runtime/drivers/opc/OPCClientDoc.h"
#include "runtime/drivers/opc/OPCEditorDoc.h"
#include "runtime/drivers/opc/OPCThreadMng.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/foundation/markuparchive/XMLParser/SettingsDocument.h"
#include "runtime/rtdb/DBVarObj.h"

#include <mutex>

namespace opc {

namespace {
// Scripts reach the OPC configuration through four automation objects, for the document, a server,
// a group and an item, each created on first request and kept in a slot of the object it stands
// for. Plain properties read or write the owner's fields directly; calls that need the live server
// go through ThreadPin to the OPC client thread and have a fallback answer when it is not running.
// When an owner goes, ReleaseSlot orphans the object, and calls from scripts that still hold it
// are refused. This one mutex guards the slots of all owners.
std::mutex& CreationLock() {
    static std::mutex lock;
    return lock;
}
}  // namespace

// Creation happens under the lock, so two threads asking at once get the same object. The mutex is
// not recursive, so make must not ask for a slot itself. With addRef the caller receives a
// reference of its own to release; without it the pointer is only lent and depends on the
// reference the slot holds.
IDispatch* SlotDispatch(AutomationSlot& slot, const std::function<COPCOwnedCmdTarget*()>& make, BOOL addRef) {
    std::lock_guard guard(CreationLock());
    if (!slot.dispatch) {
        slot.object = make();
        // The creation reference is the owner's.
        slot.dispatch = slot.object->GetIDispatch(FALSE);
    }
    if (addRef) slot.dispatch->AddRef();
    return slot.dispatch;
}

// Empties the slot and gives up the owner's reference. Calling it on an empty slot does nothing. A
// script may hold further references, in which case the object outlives its owner and only the
// Orphaned flag keeps calls away from the Owner pointer.
void ReleaseSlot(AutomationSlot& slot) {
    IDispatch* dispatch;
    {
        std::lock_guard guard(CreationLock());
        dispatch = slot.dispatch;
        // Set before the reference is given up, while the object is certain to exist.
        if (slot.object) slot.object->Orphaned = true;
        slot.object = nullptr;
        slot.dispatch = nullptr;
    }
    // Released after the lock is gone: the last release destroys the object, and anything in that
    // path that came back to a slot would otherwise deadlock.
    if (dispatch) dispatch->Release();
}

}  // namespace opc

namespace {

// The result is a new BSTR that passes to the caller, as automation return values do.
BSTR Text(const CString& text) { return SysAllocString(text.GetString()); }

// Shared by the GetXMLSettings methods of all four objects: the lambda hands the archive to the
// object's own SerializeXML, and the finished document is returned as a BSTR.
template <class T>
BSTR XMLSettings(T& object) {
    return Text(markup::SettingsDocument([&](markup::CMarkupArchive& ar) { object.SerializeXML(ar, TRUE); }));
}

// The OPC client thread, pinned for one call.
class ThreadPin {
public:
    // A missing document is passed on as a null thread pointer. The pin has to be tested before
    // the arrow operator is used, because that casts the pointer without a check; the methods
    // below all do so.
    explicit ThreadPin(COPCEditorDoc* doc) : m_pin(doc ? doc->ThreadManager() : nullptr) {}
    COPCThreadMng* operator->() const { return static_cast<COPCThreadMng*>(m_pin.Get()); }
    explicit operator bool() const { return m_pin.IsPinned() != FALSE; }

private:
    CLockThreadPointer m_pin;
};

// The document is found by climbing from group to server to document, and from an item through its
// group. A missing link anywhere gives null, which ThreadPin accepts.
COPCEditorDoc* DocOf(COPCGroupObject* group) { return group->Owner ? group->Owner->Owner : nullptr; }
COPCEditorDoc* DocOf(COPCItemObject* item) { return item->Owner ? DocOf(item->Owner) : nullptr; }

}  // namespace

COPCOwnedCmdTarget::COPCOwnedCmdTarget(opc::AutomationSlot* slot, const IID& iid, const char16_t* interfaceName)
    : m_slot(slot), m_iid(iid), m_interface(interfaceName) {
    // MFC hands out an IDispatch only for objects that have called this, and SlotDispatch asks for
    // one right after construction.
    EnableAutomation();
}

void COPCOwnedCmdTarget::OnFinalRelease() {
    // The owner holds a reference until it orphans the object, so a final
    // release of an object that is not orphaned only comes from a stray release.
    CCmdTarget::OnFinalRelease();
}

// MFC asks this before it runs a member called through IDispatch and fails the call on FALSE. It
// is the one place where orphaned objects are stopped: the methods themselves use Owner without
// checking. The flag is atomic because the owner may go on another thread than the script's.
BOOL COPCOwnedCmdTarget::IsInvokeAllowed(DISPID) { return !Orphaned.load(); }

// Reports the interface id given to the constructor, so the four classes need no override of their
// own.
BOOL COPCOwnedCmdTarget::GetDispatchIID(IID* pIID) {
    *pIID = m_iid;
    return TRUE;
}

// ---- the client document ----------------------------------------------------------------------

COPCClientCmdTarget::COPCClientCmdTarget(COPCEditorDoc* owner, opc::AutomationSlot* slot)
    : COPCOwnedCmdTarget(slot, IID_IOPCClientCmdTarget, u"IOPCClientCmdTarget"), Owner(owner) {}

// The name is the server alone for a local server, or node, dot and server: node PC1 with server
// Sample.Server.1 is found as "PC1.Sample.Server.1". The first match wins and is returned with a
// reference for the caller; no match gives null.
LPDISPATCH COPCClientCmdTarget::GetOPCDAClientObject(LPCTSTR nodeServer) {
    const CString wanted = nodeServer ? nodeServer : u"";
    for (COPCEditorObject* server : Owner->Servers) {
        const CString key = server->Node.IsEmpty() ? server->Server : server->Node + u"." + server->Server;
        if (key == wanted) return server->GetIDispatch(TRUE);
    }
    return nullptr;
}

// Without wait, TRUE only says that the request was handed to the thread. With wait, it also says
// that the reconnect event was signalled in time.
BOOL COPCClientCmdTarget::ReconnectAll(BOOL wait) {
    ThreadPin thread(Owner);
    if (!thread) return FALSE;
    thread->RequestReconnectAll();
    // The limit is the one for dynamic operations. A setting of -1 becomes 0xFFFFFFFF, which
    // Windows takes as INFINITE.
    if (wait && WaitForSingleObject(thread->ReconnectEvent, DWORD(Owner->TimeoutDynamicOperation)) != WAIT_OBJECT_0)
        return FALSE;
    return TRUE;
}

BSTR COPCClientCmdTarget::GetXMLSettings() { return XMLSettings(*Owner); }
// Any name gives null; the method only keeps its place in the dispatch map.
LPDISPATCH COPCClientCmdTarget::GetOPCAEClientObject(LPCTSTR) { return nullptr; }
LONG COPCClientCmdTarget::GetRefreshRateDynamicOPC() { return LONG(Owner->RefreshRateDynamicOPC); }
// The cast keeps the bits: -1 is stored as 4294967295 and reads back as -1.
void COPCClientCmdTarget::SetRefreshRateDynamicOPC(LONG value) { Owner->RefreshRateDynamicOPC = DWORD(value); }
LONG COPCClientCmdTarget::GetTimeoutDynamicOperation() { return Owner->TimeoutDynamicOperation; }
void COPCClientCmdTarget::SetTimeoutDynamicOperation(LONG value) { Owner->TimeoutDynamicOperation = value; }
LONG COPCClientCmdTarget::GetPoolOPCClientTest() { return LONG(Owner->PoolOPCClientTest); }
// A value below 1 throws before the assignment, so the old pool size stays. The probe thread
// applies the same minimum when it closes surplus connections.
void COPCClientCmdTarget::SetPoolOPCClientTest(LONG value) {
    // E_INVALIDARG's code, with the rule in the text.
    if (value < 1) AfxThrowOleDispatchException(87, u"PoolOPCClientTest must be at least 1");
    Owner->PoolOPCClientTest = DWORD(value);
}
LONG COPCClientCmdTarget::GetTimeoutOPCClientTest() { return Owner->TimeoutOPCClientTest; }
// Read anew for each probe, so a change applies from the next one. It sets both how long a probe
// may take and how long a server that failed is refused.
void COPCClientCmdTarget::SetTimeoutOPCClientTest(LONG value) { Owner->TimeoutOPCClientTest = value; }
LONG COPCClientCmdTarget::ClearDynOPCItemTypeCache() { return Owner->ClearDynamicItemCaches(); }
LONG COPCClientCmdTarget::GetStartupTimeout() { return Owner->StartupWaitTimeout; }
void COPCClientCmdTarget::SetStartupTimeout(LONG value) { Owner->StartupWaitTimeout = value; }

// Differs from DisableDynOPCGroup only in the last argument. FALSE can mean that the thread is not
// running as well as that the request failed.
BOOL COPCClientCmdTarget::EnableDynOPCGroup(LPCTSTR node, LPCTSTR server, LPCTSTR group, BOOL wait) {
    ThreadPin thread(Owner);
    return thread && thread->SetDynamicGroupActive(node, server, group, wait, TRUE) != 0;
}

BOOL COPCClientCmdTarget::DisableDynOPCGroup(LPCTSTR node, LPCTSTR server, LPCTSTR group, BOOL wait) {
    ThreadPin thread(Owner);
    return thread && thread->SetDynamicGroupActive(node, server, group, wait, FALSE) != 0;
}

// Scripts may bind to the numbers, so an existing entry must keep its id. The type lists must
// match the C++ signatures exactly, because MFC builds the argument list from them and the
// compiler does not check it. The base named here is CCmdTarget, so entries put into a map of
// COPCOwnedCmdTarget would not be searched.
BEGIN_DISPATCH_MAP(COPCClientCmdTarget, CCmdTarget)
DISP_FUNCTION_ID(COPCClientCmdTarget, "GetOPCDAClientObject", 1, GetOPCDAClientObject, VT_DISPATCH, VTS_BSTR)
DISP_FUNCTION_ID(COPCClientCmdTarget, "ReconnectAll", 2, ReconnectAll, VT_BOOL, VTS_BOOL)
DISP_FUNCTION_ID(COPCClientCmdTarget, "GetXMLSettings", 3, GetXMLSettings, VT_BSTR, VTS_NONE)
DISP_FUNCTION_ID(COPCClientCmdTarget, "GetOPCAEClientObject", 4, GetOPCAEClientObject, VT_DISPATCH, VTS_BSTR)
DISP_PROPERTY_EX_ID(COPCClientCmdTarget, "RefreshRateDynamicOPC", 5, GetRefreshRateDynamicOPC, SetRefreshRateDynamicOPC,
                    VT_I4)
DISP_PROPERTY_EX_ID(COPCClientCmdTarget, "TimeoutDynamicOperation", 6, GetTimeoutDynamicOperation,
                    SetTimeoutDynamicOperation, VT_I4)
DISP_PROPERTY_EX_ID(COPCClientCmdTarget, "PoolOPCClientTest", 7, GetPoolOPCClientTest, SetPoolOPCClientTest, VT_I4)
DISP_PROPERTY_EX_ID(COPCClientCmdTarget, "TimeoutOPCClientTest", 8, GetTimeoutOPCClientTest, SetTimeoutOPCClientTest,
                    VT_I4)
DISP_FUNCTION_ID(COPCClientCmdTarget, "ClearDynOPCItemTypeCache", 9, ClearDynOPCItemTypeCache, VT_I4, VTS_NONE)
DISP_PROPERTY_EX_ID(COPCClientCmdTarget, "StartupTimeout", 10, GetStartupTimeout, SetStartupTimeout, VT_I4)
DISP_FUNCTION_ID(COPCClientCmdTarget, "EnableDynOPCGroup", 11, EnableDynOPCGroup, VT_BOOL,
                 VTS_BSTR VTS_BSTR VTS_BSTR VTS_BOOL)
DISP_FUNCTION_ID(COPCClientCmdTarget, "DisableDynOPCGroup", 12, DisableDynOPCGroup, VT_BOOL,
                 VTS_BSTR VTS_BSTR VTS_BSTR VTS_BOOL)
END_DISPATCH_MAP()

// ---- a server -------------------------------------------------------------------------------------

COPCClientObjCmdTarget::COPCClientObjCmdTarget(COPCEditorObject* owner, opc::AutomationSlot* slot)
    : COPCOwnedCmdTarget(slot, IID_IOPCClientObjCmdTarget, u"IOPCClientObjCmdTarget"), Owner(owner) {}

// A null name is looked up as an empty one. The group comes back with a reference for the caller,
// or null if there is none of that name.
LPDISPATCH COPCClientObjCmdTarget::GetGroupObject(LPCTSTR name) {
    COPCGroupObject* group = Owner->FindGroup(name ? name : u"");
    return group ? group->GetIDispatch(TRUE) : nullptr;
}
BSTR COPCClientObjCmdTarget::GetNodeName() { return Text(Owner->Node); }
BSTR COPCClientObjCmdTarget::GetServerName() { return Text(Owner->Server); }
// The text is allocated by COM and has to go back through CoTaskMemFree, after it was copied. If
// the conversion fails the caller gets "?" and not an empty string.
BSTR COPCClientObjCmdTarget::GetServerCLSID() {
    LPOLESTR text = nullptr;
    CString out = u"?";
    if (SUCCEEDED(StringFromCLSID(Owner->ClassID, &text)) && text) out = text;
    if (text) CoTaskMemFree(text);
    return Text(out);
}
// Each group has its own connection to the server, so the server counts as connected only when all
// of them are. A server without groups therefore answers TRUE.
BOOL COPCClientObjCmdTarget::IsConnected() {
    for (COPCGroupObject* group : Owner->Groups)
        if (!group->Connection.IsConnected()) return FALSE;
    return TRUE;
}
// Answers FALSE when the thread is not running. The wait flag is passed on to the thread's
// request.
BOOL COPCClientObjCmdTarget::ConnectServer(BOOL wait) {
    ThreadPin thread(Owner->Owner);
    return thread && thread->RequestConnectServer(Owner, wait) != 0;
}
ULONG COPCClientObjCmdTarget::GetReconnectTime() { return Owner->ReconnectTime; }
void COPCClientObjCmdTarget::SetReconnectTime(ULONG value) { Owner->ReconnectTime = value; }
BSTR COPCClientObjCmdTarget::GetXMLSettings() { return XMLSettings(*Owner); }
// Counts the live server objects of the whole process, not something that belongs to this server.
ULONG COPCClientObjCmdTarget::GetNumObjectsInHeap() { return ULONG(COPCEditorObject::LiveCount()); }
// -1 stands for a client thread that is not running. The status call also delivers the vendor
// text, which is dropped here.
LONG COPCClientObjCmdTarget::GetServerStatus() {
    ThreadPin thread(Owner->Owner);
    CString vendor;
    return thread ? thread->GetServerStatus(Owner, vendor) : -1;
}
// Makes the same status call for the sake of its second result and ignores the status. The text is
// empty when the thread is not running.
BSTR COPCClientObjCmdTarget::GetServerVendorInfo() {
    ThreadPin thread(Owner->Owner);
    CString vendor;
    if (thread) thread->GetServerStatus(Owner, vendor);
    return Text(vendor);
}
LPDISPATCH COPCClientObjCmdTarget::GetOPCClientDocObj() {
    return Owner->Owner ? Owner->Owner->GetIDispatch(TRUE) : nullptr;
}
BOOL COPCClientObjCmdTarget::GetReReadDynamicItems() { return Owner->ReReadDynamicItems; }
// Any non-zero value is stored as true, so a script that passes 2 sets the same as one that passes
// 1. The other switches below follow the same rule.
void COPCClientObjCmdTarget::SetReReadDynamicItems(BOOL value) { Owner->ReReadDynamicItems = value != FALSE; }
BOOL COPCClientObjCmdTarget::GetSyncDynamicItemsAtStartup() { return Owner->SyncOPCDynamicItemsAtStartup; }
void COPCClientObjCmdTarget::SetSyncDynamicItemsAtStartup(BOOL value) {
    Owner->SyncOPCDynamicItemsAtStartup = value != FALSE;
}
ULONG COPCClientObjCmdTarget::GetWatchdogTime() { return Owner->WatchdogTime; }
void COPCClientObjCmdTarget::SetWatchdogTime(ULONG value) { Owner->WatchdogTime = value; }

// The ids count from 1 again, since each object has a dispatch interface of its own. Numbers are
// unique only within one map.
BEGIN_DISPATCH_MAP(COPCClientObjCmdTarget, CCmdTarget)
DISP_FUNCTION_ID(COPCClientObjCmdTarget, "GetGroupObject", 1, GetGroupObject, VT_DISPATCH, VTS_BSTR)
DISP_FUNCTION_ID(COPCClientObjCmdTarget, "GetNodeName", 2, GetNodeName, VT_BSTR, VTS_NONE)
DISP_FUNCTION_ID(COPCClientObjCmdTarget, "GetServerName", 3, GetServerName, VT_BSTR, VTS_NONE)
DISP_FUNCTION_ID(COPCClientObjCmdTarget, "GetServerCLSID", 4, GetServerCLSID, VT_BSTR, VTS_NONE)
DISP_FUNCTION_ID(COPCClientObjCmdTarget, "IsConnected", 5, IsConnected, VT_BOOL, VTS_NONE)
DISP_FUNCTION_ID(COPCClientObjCmdTarget, "ConnectServer", 6, ConnectServer, VT_BOOL, VTS_BOOL)
DISP_PROPERTY_EX_ID(COPCClientObjCmdTarget, "ReconnectTime", 7, GetReconnectTime, SetReconnectTime, VT_UI4)
DISP_FUNCTION_ID(COPCClientObjCmdTarget, "GetXMLSettings", 8, GetXMLSettings, VT_BSTR, VTS_NONE)
DISP_FUNCTION_ID(COPCClientObjCmdTarget, "GetNumObjectsInHeap", 9, GetNumObjectsInHeap, VT_UI4, VTS_NONE)
DISP_FUNCTION_ID(COPCClientObjCmdTarget, "GetServerStatus", 10, GetServerStatus, VT_I4, VTS_NONE)
DISP_FUNCTION_ID(COPCClientObjCmdTarget, "GetServerVendorInfo", 11, GetServerVendorInfo, VT_BSTR, VTS_NONE)
DISP_FUNCTION_ID(COPCClientObjCmdTarget, "GetOPCClientDocObj", 12, GetOPCClientDocObj, VT_DISPATCH, VTS_NONE)
DISP_PROPERTY_EX_ID(COPCClientObjCmdTarget, "ReReadDynamicItems", 13, GetReReadDynamicItems, SetReReadDynamicItems,
                    VT_BOOL)
DISP_PROPERTY_EX_ID(COPCClientObjCmdTarget, "SyncDynamicItemsAtStartup", 14, GetSyncDynamicItemsAtStartup,
                    SetSyncDynamicItemsAtStartup, VT_BOOL)
DISP_PROPERTY_EX_ID(COPCClientObjCmdTarget, "WatchdogTime", 15, GetWatchdogTime, SetWatchdogTime, VT_UI4)
END_DISPATCH_MAP()

// ---- a group --------------------------------------------------------------------------------------

COPCClientGroupObjCmdTarget::COPCClientGroupObjCmdTarget(COPCGroupObject* owner, opc::AutomationSlot* slot)
    : COPCOwnedCmdTarget(slot, IID_IOPCClientGroupObjCmdTarget, u"IOPCClientGroupObjCmdTarget"), Owner(owner) {}

// Looks through the configured items first, then through those added at run time, so a configured
// item wins if both have the name. The name is access path and item id joined without a separator:
// path "A" and id "B1" are found as "AB1".
LPDISPATCH COPCClientGroupObjCmdTarget::GetItemObject(LPCTSTR name) {
    const CString wanted = name ? name : u"";
    for (COPCItemObject* item : Owner->Items)
        if (item->AccessPath + item->m_strItemID == wanted) return item->GetIDispatch(TRUE);
    COPCEditorDoc* doc = DocOf(Owner);
    // Run-time items are looked up only in a started document with a running thread; otherwise the
    // answer is null and no lock is taken.
    if (!doc || !doc->IsStarted()) return nullptr;
    ThreadPin thread(doc);
    if (!thread) return nullptr;
    // The run-time items change only on the thread, while a request holds this lock.
    std::lock_guard guard(thread->ItemLock());
    // The reference is taken while the lock is still held, so the item cannot be removed between
    // being found and being returned. The guard is declared after the pin and so is released
    // first, while the thread that owns the lock is still pinned.
    for (COPCItemObject* item : Owner->DynamicItems)
        if (item->AccessPath + item->m_strItemID == wanted) return item->GetIDispatch(TRUE);
    return nullptr;
}
LPDISPATCH COPCClientGroupObjCmdTarget::GetServerObject() {
    return Owner->Owner ? Owner->Owner->GetIDispatch(TRUE) : nullptr;
}
BSTR COPCClientGroupObjCmdTarget::GetName() { return Text(Owner->Name); }
// Prefers the rate in force at the server, which may differ from the one asked for. The configured
// rate is the answer when the thread is not running or the group's state cannot be read. The call
// fills local copies, so the configuration stays as it is.
ULONG COPCClientGroupObjCmdTarget::GetUpdateRate() {
    ThreadPin thread(DocOf(Owner));
    if (!thread) return Owner->UpdateRate;
    BOOL active = FALSE;
    DWORD rate = Owner->UpdateRate;
    return thread->AccessGroupState(Owner, FALSE, active, rate) ? rate : Owner->UpdateRate;
}
// Changes the configuration only. UpdateGroupProperties passes it to the server, and until then
// GetUpdateRate may still return the earlier rate.
void COPCClientGroupObjCmdTarget::SetUpdateRate(ULONG value) { Owner->UpdateRate = value; }
// The dispatch map pairs this with SetNotSupported, so a script that assigns Active gets an error.
BOOL COPCClientGroupObjCmdTarget::GetActive() { return Owner->Active; }
FLOAT COPCClientGroupObjCmdTarget::GetDeadBand() { return Owner->DeadBand; }
void COPCClientGroupObjCmdTarget::SetDeadBand(FLOAT value) { Owner->DeadBand = value; }
LONG COPCClientGroupObjCmdTarget::GetTimeBias() { return Owner->TimeBias; }
void COPCClientGroupObjCmdTarget::SetTimeBias(LONG value) { Owner->TimeBias = value; }
ULONG COPCClientGroupObjCmdTarget::GetLocalID() { return Owner->LocalID; }
void COPCClientGroupObjCmdTarget::SetLocalID(ULONG value) { Owner->LocalID = value; }
BOOL COPCClientGroupObjCmdTarget::GetEnableGroup() { return Owner->Enabled.load(); }
// The flag is stored before the check is queued, so the thread finds the new value when it looks
// at the group. If the thread is not running, the flag alone is changed.
void COPCClientGroupObjCmdTarget::SetEnableGroup(BOOL value) {
    Owner->Enabled = value != FALSE;
    ThreadPin thread(DocOf(Owner));
    if (thread) thread->QueueGroupCheck(Owner);
}
// Sends the configured active state and update rate to the server; TRUE in the call selects
// writing, where GetUpdateRate reads with FALSE. Both are passed as local copies, so whatever the
// call puts into them does not reach the configuration.
BOOL COPCClientGroupObjCmdTarget::UpdateGroupProperties() {
    ThreadPin thread(DocOf(Owner));
    if (!thread) return FALSE;
    BOOL active = Owner->Active;
    DWORD rate = Owner->UpdateRate;
    return thread->AccessGroupState(Owner, TRUE, active, rate) != 0;
}
// Needs the server object and the group on it. This is stricter than the server's IsConnected,
// which looks at the server pointer alone.
BOOL COPCClientGroupObjCmdTarget::IsGroupConnected() {
    return Owner->Connection.Server() != nullptr && Owner->Connection.Group() != nullptr;
}
// Answers TRUE when the thread is not running, where ConnectServer answers FALSE. TRUE is
// therefore no proof of a connection; IsGroupConnected tells that.
BOOL COPCClientGroupObjCmdTarget::ConnectGroup(BOOL wait) {
    ThreadPin thread(DocOf(Owner));
    return thread ? thread->RequestConnectGroup(Owner, wait) != 0 : TRUE;
}
BSTR COPCClientGroupObjCmdTarget::GetXMLSettings() { return XMLSettings(*Owner); }
// As for servers, the count covers the live groups of the whole process.
ULONG COPCClientGroupObjCmdTarget::GetNumObjectsInHeap() { return ULONG(COPCGroupObject::LiveCount()); }
ULONG COPCClientGroupObjCmdTarget::GetNotInUseRefreshRate() { return Owner->NotInUseRefreshRate; }
void COPCClientGroupObjCmdTarget::SetNotInUseRefreshRate(ULONG value) { Owner->NotInUseRefreshRate = value; }
BOOL COPCClientGroupObjCmdTarget::GetNotInUseDisableGroup() { return Owner->NotInUseDisableGroup; }
void COPCClientGroupObjCmdTarget::SetNotInUseDisableGroup(BOOL value) { Owner->NotInUseDisableGroup = value != FALSE; }

// Active keeps a property entry although it cannot be set, so reading it works like reading the
// others.
BEGIN_DISPATCH_MAP(COPCClientGroupObjCmdTarget, CCmdTarget)
DISP_FUNCTION_ID(COPCClientGroupObjCmdTarget, "GetItemObject", 1, GetItemObject, VT_DISPATCH, VTS_BSTR)
DISP_FUNCTION_ID(COPCClientGroupObjCmdTarget, "GetServerObject", 2, GetServerObject, VT_DISPATCH, VTS_NONE)
DISP_FUNCTION_ID(COPCClientGroupObjCmdTarget, "GetName", 3, GetName, VT_BSTR, VTS_NONE)
DISP_PROPERTY_EX_ID(COPCClientGroupObjCmdTarget, "UpdateRate", 4, GetUpdateRate, SetUpdateRate, VT_UI4)
DISP_PROPERTY_EX_ID(COPCClientGroupObjCmdTarget, "Active", 5, GetActive, SetNotSupported, VT_BOOL)
DISP_PROPERTY_EX_ID(COPCClientGroupObjCmdTarget, "DeadBand", 6, GetDeadBand, SetDeadBand, VT_R4)
DISP_PROPERTY_EX_ID(COPCClientGroupObjCmdTarget, "TimeBias", 7, GetTimeBias, SetTimeBias, VT_I4)
DISP_PROPERTY_EX_ID(COPCClientGroupObjCmdTarget, "LocalID", 8, GetLocalID, SetLocalID, VT_UI4)
DISP_PROPERTY_EX_ID(COPCClientGroupObjCmdTarget, "EnableGroup", 9, GetEnableGroup, SetEnableGroup, VT_BOOL)
DISP_FUNCTION_ID(COPCClientGroupObjCmdTarget, "UpdateGroupProperties", 10, UpdateGroupProperties, VT_BOOL, VTS_NONE)
DISP_FUNCTION_ID(COPCClientGroupObjCmdTarget, "IsGroupConnected", 11, IsGroupConnected, VT_BOOL, VTS_NONE)
DISP_FUNCTION_ID(COPCClientGroupObjCmdTarget, "ConnectGroup", 12, ConnectGroup, VT_BOOL, VTS_BOOL)
DISP_FUNCTION_ID(COPCClientGroupObjCmdTarget, "GetXMLSettings", 13, GetXMLSettings, VT_BSTR, VTS_NONE)
DISP_FUNCTION_ID(COPCClientGroupObjCmdTarget, "GetNumObjectsInHeap", 14, GetNumObjectsInHeap, VT_UI4, VTS_NONE)
DISP_PROPERTY_EX_ID(COPCClientGroupObjCmdTarget, "NotInUseRefreshRate", 15, GetNotInUseRefreshRate,
                    SetNotInUseRefreshRate, VT_UI4)
DISP_PROPERTY_EX_ID(COPCClientGroupObjCmdTarget, "NotInUseDisableGroup", 16, GetNotInUseDisableGroup,
                    SetNotInUseDisableGroup, VT_BOOL)
END_DISPATCH_MAP()

// ---- an item --------------------------------------------------------------------------------------

COPCClientItemObjCmdTarget::COPCClientItemObjCmdTarget(COPCItemObject* owner, opc::AutomationSlot* slot)
    : COPCOwnedCmdTarget(slot, IID_IOPCClientItemObjCmdTarget, u"IOPCClientItemObjCmdTarget"), Owner(owner) {}

LPDISPATCH COPCClientItemObjCmdTarget::GetGroupObject() {
    return Owner->Owner ? Owner->Owner->GetIDispatch(TRUE) : nullptr;
}
BSTR COPCClientItemObjCmdTarget::GetItemID() { return Text(Owner->m_strItemID); }
// Null is stored as an empty id. GetItemObject builds its search name from the current path and
// id, so after a change here or in SetItemPath the item is found under the new name only.
void COPCClientItemObjCmdTarget::SetItemID(LPCTSTR value) { Owner->m_strItemID = value ? value : u""; }
BSTR COPCClientItemObjCmdTarget::GetItemPath() { return Text(Owner->AccessPath); }
void COPCClientItemObjCmdTarget::SetItemPath(LPCTSTR value) { Owner->AccessPath = value ? value : u""; }
USHORT COPCClientItemObjCmdTarget::GetvtType() { return Owner->VTType; }
void COPCClientItemObjCmdTarget::SetvtType(USHORT value) { Owner->VTType = value; }
BSTR COPCClientItemObjCmdTarget::GetLinkedVariable() { return Text(Owner->Variable); }
// Changes the variable's name only; BoundVariable, which GetLinkedVariableObject and
// ForceWriteData use, is not touched here.
void COPCClientItemObjCmdTarget::SetLinkedVariable(LPCTSTR value) { Owner->Variable = value ? value : u""; }
BOOL COPCClientItemObjCmdTarget::GetEnableWrite() { return Owner->EnableWrite; }
void COPCClientItemObjCmdTarget::SetEnableWrite(BOOL value) { Owner->EnableWrite = value != FALSE; }
BOOL COPCClientItemObjCmdTarget::GetSyncDataAtStartup() { return Owner->SyncDataStartup; }
void COPCClientItemObjCmdTarget::SetSyncDataAtStartup(BOOL value) { Owner->SyncDataStartup = value != FALSE; }
BSTR COPCClientItemObjCmdTarget::GetXMLSettings() { return XMLSettings(*Owner); }
// The read is left to the client thread, with the flag passed on to choose the source. FALSE also
// covers an item without a document and a thread that is not running.
BOOL COPCClientItemObjCmdTarget::ForceReadData(BOOL fromDevice) {
    ThreadPin thread(DocOf(Owner));
    return thread && thread->ReadItem(Owner, fromDevice) != 0;
}
// Null as long as the item is not bound, even if GetLinkedVariable already returns a name.
LPDISPATCH COPCClientItemObjCmdTarget::GetLinkedVariableObject() {
    return Owner->BoundVariable ? Owner->BoundVariable->GetIDispatch(TRUE) : nullptr;
}
// The lock keeps the server item in place while its quality is read. 0xFFFF means that there is no
// server item; a good value has the OPC quality 0xC0, which is 192.
USHORT COPCClientItemObjCmdTarget::GetItemQuality() {
    std::lock_guard guard(Owner->ServerItemLock);
    return Owner->ServerItem ? Owner->ServerItem->Quality : USHORT(0xFFFF);
}
// Returns the server's time stamp as local time in the automation format, days since 30 December
// 1899 with the time of day as the fraction, so 1.5 is noon on the 31st. The result 0 stands for
// no server item, no stamp yet or a failed conversion.
DATE COPCClientItemObjCmdTarget::GetItemTimeStamp() {
    FILETIME stamp;
    {
        std::lock_guard guard(Owner->ServerItemLock);
        if (!Owner->ServerItem) return 0;
        // Copied so that the lock is held only for the read and not during the conversions below.
        stamp = Owner->ServerItem->TimeStamp;
    }
    // A server that sent no stamp yet.
    if (stamp.dwLowDateTime == 0 && stamp.dwHighDateTime == 0) return 0;
    // A zero stamp has to be sorted out before this point: it is a valid FILETIME, the start of
    // 1601, and would not be recognised as missing by the conversions.
    FILETIME local;
    SYSTEMTIME system;
    DATE date = 0;
    // The second conversion runs only if the first succeeded, so neither structure is used
    // unfilled; otherwise date keeps its 0.
    if (FileTimeToLocalFileTime(&stamp, &local) && FileTimeToSystemTime(&local, &system))
        SystemTimeToVariantTime(&system, &date);
    return date;
}
// Tells whether the item exists on a connection, not whether its value is good; GetItemQuality
// answers that.
BOOL COPCClientItemObjCmdTarget::IsItemConnected() {
    std::lock_guard guard(Owner->ServerItemLock);
    return Owner->ServerItem != nullptr;
}
// Like ConnectGroup it answers TRUE when the thread is not running, so the result has to be
// confirmed with IsItemConnected.
BOOL COPCClientItemObjCmdTarget::ReconnectItem(BOOL wait) {
    ThreadPin thread(DocOf(Owner));
    return thread ? thread->ReconnectItem(Owner, wait) != 0 : TRUE;
}
ULONG COPCClientItemObjCmdTarget::GetNumObjectsInHeap() { return ULONG(COPCItemObject::LiveCount()); }
BOOL COPCClientItemObjCmdTarget::GetSyncWrite() { return Owner->SyncWrite; }
void COPCClientItemObjCmdTarget::SetSyncWrite(BOOL value) { Owner->SyncWrite = value != FALSE; }
BOOL COPCClientItemObjCmdTarget::GetReRead() { return Owner->ReRead; }
void COPCClientItemObjCmdTarget::SetReRead(BOOL value) { Owner->ReRead = value != FALSE; }
// Runs the handler for a changed variable with the bound variable as it stands, so the write takes
// the same path as an ordinary change. TRUE says that the handler was called, not that the server
// accepted the value. An item without a bound variable gives FALSE.
BOOL COPCClientItemObjCmdTarget::ForceWriteData() {
    if (!Owner->BoundVariable) return FALSE;
    Owner->OnVariableChanged(Owner->BoundVariable, nullptr);
    return TRUE;
}
BOOL COPCClientItemObjCmdTarget::GetEnableRead() { return Owner->EnableRead; }
void COPCClientItemObjCmdTarget::SetEnableRead(BOOL value) { Owner->EnableRead = value != FALSE; }

// The ids are in use from 1 to 19 without a gap, so a new member takes 20, wherever its line is
// placed.
BEGIN_DISPATCH_MAP(COPCClientItemObjCmdTarget, CCmdTarget)
DISP_FUNCTION_ID(COPCClientItemObjCmdTarget, "GetGroupObject", 1, GetGroupObject, VT_DISPATCH, VTS_NONE)
DISP_PROPERTY_EX_ID(COPCClientItemObjCmdTarget, "ItemID", 2, GetItemID, SetItemID, VT_BSTR)
DISP_PROPERTY_EX_ID(COPCClientItemObjCmdTarget, "ItemPath", 3, GetItemPath, SetItemPath, VT_BSTR)
DISP_PROPERTY_EX_ID(COPCClientItemObjCmdTarget, "vtType", 4, GetvtType, SetvtType, VT_UI2)
DISP_PROPERTY_EX_ID(COPCClientItemObjCmdTarget, "LinkedVariable", 5, GetLinkedVariable, SetLinkedVariable, VT_BSTR)
DISP_PROPERTY_EX_ID(COPCClientItemObjCmdTarget, "EnableWrite", 6, GetEnableWrite, SetEnableWrite, VT_BOOL)
DISP_PROPERTY_EX_ID(COPCClientItemObjCmdTarget, "SyncDataAtStartup", 7, GetSyncDataAtStartup, SetSyncDataAtStartup,
                    VT_BOOL)
DISP_FUNCTION_ID(COPCClientItemObjCmdTarget, "GetXMLSettings", 8, GetXMLSettings, VT_BSTR, VTS_NONE)
DISP_FUNCTION_ID(COPCClientItemObjCmdTarget, "ForceReadData", 9, ForceReadData, VT_BOOL, VTS_BOOL)
DISP_FUNCTION_ID(COPCClientItemObjCmdTarget, "GetLinkedVariableObject", 10, GetLinkedVariableObject, VT_DISPATCH,
                 VTS_NONE)
DISP_FUNCTION_ID(COPCClientItemObjCmdTarget, "GetItemQuality", 11, GetItemQuality, VT_UI2, VTS_NONE)
DISP_FUNCTION_ID(COPCClientItemObjCmdTarget, "GetItemTimeStamp", 12, GetItemTimeStamp, VT_DATE, VTS_NONE)
DISP_FUNCTION_ID(COPCClientItemObjCmdTarget, "IsItemConnected", 13, IsItemConnected, VT_BOOL, VTS_NONE)
DISP_FUNCTION_ID(COPCClientItemObjCmdTarget, "ReconnectItem", 14, ReconnectItem, VT_BOOL, VTS_BOOL)
DISP_FUNCTION_ID(COPCClientItemObjCmdTarget, "GetNumObjectsInHeap", 15, GetNumObjectsInHeap, VT_UI4, VTS_NONE)
DISP_PROPERTY_EX_ID(COPCClientItemObjCmdTarget, "SyncWrite", 16, GetSyncWrite, SetSyncWrite, VT_BOOL)
DISP_PROPERTY_EX_ID(COPCClientItemObjCmdTarget, "ReRead", 17, GetReRead, SetReRead, VT_BOOL)
DISP_FUNCTION_ID(COPCClientItemObjCmdTarget, "ForceWriteData", 18, ForceWriteData, VT_BOOL, VTS_NONE)
DISP_PROPERTY_EX_ID(COPCClientItemObjCmdTarget, "EnableRead", 19, GetEnableRead, SetEnableRead, VT_BOOL)
END_DISPATCH_MAP()
