// The automation objects of the OPC client: the client document, a server,
// a group and an item. Each owner makes its object on first request and
// keeps one reference; an owner that goes away while scripts still hold the
// object orphans it, and an orphaned object refuses every call.
#pragma once

#include "platform/platform.h"
#include "platform/com/CmdTarget.h"
#include "platform/com/Guid.h"

#include <atomic>
#include <functional>

class COPCEditorDoc;
class COPCEditorObject;
class COPCGroupObject;
class COPCItemObject;
class COPCOwnedCmdTarget;

namespace opc {

// What an owner keeps of its automation object.
struct AutomationSlot {
    // Both pointers start null, which is the state in which SlotDispatch has to call make. The
    // slot sits inside the owner by value, as m_automation does in COPCEditorDoc, so its address
    // is good for just as long as the owner lives.
    COPCOwnedCmdTarget* object = nullptr;
    IDispatch* dispatch = nullptr;
};

// The slot's object, made by make when there is none (under one
// process-wide lock); with addRef a reference for the caller.
IDispatch* SlotDispatch(AutomationSlot& slot, const std::function<COPCOwnedCmdTarget*()>& make, BOOL addRef);
// The owner goes away: the object is orphaned and the owner's reference released.
void ReleaseSlot(AutomationSlot& slot);

}  // namespace opc

// {5E3B8F24-71C9-4B0A-9D3E-2F6A1C8B4E01} .. 04: the dispatch interfaces.
DEFINE_GUID(IID_IOPCClientCmdTarget, 0x5E3B8F24, 0x71C9, 0x4B0A, 0x9D, 0x3E, 0x2F, 0x6A, 0x1C, 0x8B, 0x4E, 0x01);
DEFINE_GUID(IID_IOPCClientObjCmdTarget, 0x5E3B8F24, 0x71C9, 0x4B0A, 0x9D, 0x3E, 0x2F, 0x6A, 0x1C, 0x8B, 0x4E, 0x02);
DEFINE_GUID(IID_IOPCClientGroupObjCmdTarget, 0x5E3B8F24, 0x71C9, 0x4B0A, 0x9D, 0x3E, 0x2F, 0x6A, 0x1C, 0x8B, 0x4E,
            0x03);
DEFINE_GUID(IID_IOPCClientItemObjCmdTarget, 0x5E3B8F24, 0x71C9, 0x4B0A, 0x9D, 0x3E, 0x2F, 0x6A, 0x1C, 0x8B, 0x4E, 0x04);

// Common base of the four automation classes below. It takes the slot, the interface id and the
// interface name as constructor arguments, so a derived class adds its methods, its dispatch map
// and a typed Owner pointer, and leaves the identity and lifetime overrides to this class.
class COPCOwnedCmdTarget : public CCmdTarget {
public:
    COPCOwnedCmdTarget(opc::AutomationSlot* slot, const IID& iid, const char16_t* interfaceName);
    void OnFinalRelease() override;
    BOOL IsInvokeAllowed(DISPID dispid) override;
    BOOL GetDispatchIID(IID* pIID) override;
    CString GetDispatchInterfaceName() const override { return m_interface; }

    // Atomic, so that one thread can orphan the object while another tests the flag without a
    // lock.
    std::atomic<bool> Orphaned{false};

private:
    // Points into the owner and is not owned here. Once the owner is gone the address is stale, so
    // Orphaned has to be tested before the slot is used.
    opc::AutomationSlot* m_slot;
    // A copy, not the reference passed in, so the object does not depend on the lifetime of the
    // constructor's argument.
    IID m_iid;
    CString m_interface;
};

// Made by COPCEditorDoc::GetIDispatch, which passes itself as owner and the address of its
// m_automation as slot.
class COPCClientCmdTarget : public COPCOwnedCmdTarget {
public:
    COPCClientCmdTarget(COPCEditorDoc* owner, opc::AutomationSlot* slot);

    LPDISPATCH GetOPCDAClientObject(LPCTSTR nodeServer);
    BOOL ReconnectAll(BOOL wait);
    // A BSTR result follows the COM automation convention: the method allocates the string and the
    // caller frees it. This holds for the BSTR getters of the other three classes too.
    BSTR GetXMLSettings();
    LPDISPATCH GetOPCAEClientObject(LPCTSTR nodeServer);
    // The document's RefreshRateDynamicOPC is copied into a dynamic group at the moment
    // AddDynamicTag creates that group.
    LONG GetRefreshRateDynamicOPC();
    void SetRefreshRateDynamicOPC(LONG value);
    LONG GetTimeoutDynamicOperation();
    void SetTimeoutDynamicOperation(LONG value);
    LONG GetPoolOPCClientTest();
    void SetPoolOPCClientTest(LONG value);
    LONG GetTimeoutOPCClientTest();
    void SetTimeoutOPCClientTest(LONG value);
    LONG ClearDynOPCItemTypeCache();
    LONG GetStartupTimeout();
    void SetStartupTimeout(LONG value);
    BOOL EnableDynOPCGroup(LPCTSTR node, LPCTSTR server, LPCTSTR group, BOOL wait);
    BOOL DisableDynOPCGroup(LPCTSTR node, LPCTSTR server, LPCTSTR group, BOOL wait);

    // A plain pointer that does not keep the document alive. It may be followed only while the
    // object is not orphaned; the Owner pointers of the other three classes follow the same rule.
    COPCEditorDoc* Owner;
    // The dispatch map ties names and dispatch ids to the methods above. Its entries state
    // parameter and return types separately from the declarations, so a changed signature needs
    // the matching map entry changed with it.
    DECLARE_DISPATCH_MAP()
};

class COPCClientObjCmdTarget : public COPCOwnedCmdTarget {
public:
    COPCClientObjCmdTarget(COPCEditorObject* owner, opc::AutomationSlot* slot);

    LPDISPATCH GetGroupObject(LPCTSTR name);
    BSTR GetNodeName();
    BSTR GetServerName();
    BSTR GetServerCLSID();
    BOOL IsConnected();
    BOOL ConnectServer(BOOL wait);
    ULONG GetReconnectTime();
    void SetReconnectTime(ULONG value);
    BSTR GetXMLSettings();
    ULONG GetNumObjectsInHeap();
    LONG GetServerStatus();
    BSTR GetServerVendorInfo();
    LPDISPATCH GetOPCClientDocObj();
    BOOL GetReReadDynamicItems();
    void SetReReadDynamicItems(BOOL value);
    BOOL GetSyncDynamicItemsAtStartup();
    void SetSyncDynamicItemsAtStartup(BOOL value);
    ULONG GetWatchdogTime();
    void SetWatchdogTime(ULONG value);

    COPCEditorObject* Owner;
    DECLARE_DISPATCH_MAP()
};

class COPCClientGroupObjCmdTarget : public COPCOwnedCmdTarget {
public:
    COPCClientGroupObjCmdTarget(COPCGroupObject* owner, opc::AutomationSlot* slot);

    LPDISPATCH GetItemObject(LPCTSTR name);
    LPDISPATCH GetServerObject();
    BSTR GetName();
    ULONG GetUpdateRate();
    void SetUpdateRate(ULONG value);
    // Readable only through this interface: there is no SetActive beside it, while GetEnableGroup
    // has its setter.
    BOOL GetActive();
    FLOAT GetDeadBand();
    void SetDeadBand(FLOAT value);
    LONG GetTimeBias();
    void SetTimeBias(LONG value);
    ULONG GetLocalID();
    void SetLocalID(ULONG value);
    BOOL GetEnableGroup();
    void SetEnableGroup(BOOL value);
    BOOL UpdateGroupProperties();
    BOOL IsGroupConnected();
    BOOL ConnectGroup(BOOL wait);
    BSTR GetXMLSettings();
    ULONG GetNumObjectsInHeap();
    ULONG GetNotInUseRefreshRate();
    void SetNotInUseRefreshRate(ULONG value);
    BOOL GetNotInUseDisableGroup();
    void SetNotInUseDisableGroup(BOOL value);

    COPCGroupObject* Owner;
    DECLARE_DISPATCH_MAP()
};

class COPCClientItemObjCmdTarget : public COPCOwnedCmdTarget {
public:
    COPCClientItemObjCmdTarget(COPCItemObject* owner, opc::AutomationSlot* slot);

    LPDISPATCH GetGroupObject();
    BSTR GetItemID();
    void SetItemID(LPCTSTR value);
    BSTR GetItemPath();
    void SetItemPath(LPCTSTR value);
    USHORT GetvtType();
    void SetvtType(USHORT value);
    BSTR GetLinkedVariable();
    void SetLinkedVariable(LPCTSTR value);
    BOOL GetEnableWrite();
    void SetEnableWrite(BOOL value);
    BOOL GetSyncDataAtStartup();
    void SetSyncDataAtStartup(BOOL value);
    BSTR GetXMLSettings();
    BOOL ForceReadData(BOOL fromDevice);
    LPDISPATCH GetLinkedVariableObject();
    USHORT GetItemQuality();
    // DATE is the automation date, a double that counts days, with the time of day in the
    // fraction: .25 is 06:00 and .5 is noon.
    DATE GetItemTimeStamp();
    BOOL IsItemConnected();
    BOOL ReconnectItem(BOOL wait);
    ULONG GetNumObjectsInHeap();
    BOOL GetSyncWrite();
    void SetSyncWrite(BOOL value);
    BOOL GetReRead();
    void SetReRead(BOOL value);
    BOOL ForceWriteData();
    BOOL GetEnableRead();
    void SetEnableRead(BOOL value);

    COPCItemObject* Owner;
    DECLARE_DISPATCH_MAP()
};
