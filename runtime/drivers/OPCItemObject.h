// COPCItemObject: one item of the OPC client. It links one item of an OPC
// DA server to one variable: a property owner that counts as an I/O
// requester of its variable, with the queue of values waiting to be written.
#pragma once

#include "platform/platform.h"
#include "platform/com/Variant.h"
#include "runtime/rtdb/IORequester.h"
#include "runtime/rtdb/PropertyBaseUpdater.h"
#include "runtime/drivers/opc/OPCCmdTargets.h"

#include <atomic>

#include <deque>
#include <mutex>

class CDBVariableObj;
class COPCGroupObject;
class Item;
namespace markup {
class CMarkupArchive;
}

class COPCItemObject : public CPropertyBaseUpdater, public CObject, public CIORequester {
    DECLARE_DYNAMIC(COPCItemObject)
public:
    // From the "OPCItems" pool (its limit the setting OPCItemObjectsHeap; 0
    // is the ordinary heap).
    static void* operator new(size_t size);
    static void operator delete(void* object);

    explicit COPCItemObject(COPCGroupObject* owner = nullptr);
    ~COPCItemObject() override;

    int GetObjectInfo(CString& name, CString& typeText, BOOL noMarker) override;
    int GetStateImage() override;
    void OnVariableChanged(CDBVariableObj* variable, CPropertyBaseUpdater* changer) override;
    void Remove(BOOL keepObject, BOOL keepInOwner) override;
    CWdeDoc* GetProjectDoc() override;
    BOOL GetUsedVariables(CStringList& list) override;
    IDispatch* GetIDispatch(BOOL addRef) override;

    void SerializeXML(markup::CMarkupArchive& ar, BOOL storing);
    void CopySettings(const COPCItemObject& source);

    // Node.Server.Group.AccessPath.ItemID (two dots for an empty access path).
    CString GetFullName() const;
    BOOL BindVariable();
    void UnbindVariable();
    // On the OPC client thread.
    void UpdateVariable(Item* serverItem);
    void WriteNext();
    size_t QueuedValues();

    CString m_strItemID, AccessPath, Variable;
    VARTYPE VTType = VT_EMPTY;
    COPCGroupObject* Owner = nullptr;
    Item* ServerItem = nullptr;
    CDBVariableObj* BoundVariable = nullptr;
    bool Added = false, InUse = false, SyncDataStartup = false, SyncWrite = true, ReRead = false, EnableWrite = true,
         EnableRead = true;
    LONG InUseCount = 0;
    // Guards ServerItem and its quality and stamp against automation reads.
    std::mutex ServerItemLock;
    void SetServerItem(Item* item) {
        std::lock_guard guard(ServerItemLock);
        ServerItem = item;
    }
    opc::AutomationSlot Automation;
    // Live objects of the pool.
    static LONG LiveCount();

private:
    CString ServerText() const;
    std::mutex m_queueLock;
    std::deque<VARIANT> m_queue;
};
