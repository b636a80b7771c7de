// The OPC client as the variable database reaches it: the client
// (runtime/drivers/opc) implements this and registers itself for the
// database whose variables it serves. The database never includes the client.
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/String.h"
#include "platform/com/Guid.h"

#include <shared_mutex>

class CDBVariableDoc;
class CDBVariableObj;

class IOPCClientLink {
public:
    virtual ~IOPCClientLink() = default;

    // ---- database start
    // Forgets the dynamic items of the last run (compiled file, dynamic servers).
    virtual void ResetDynamicTags() = 0;
    // Enters an "[OPC]" project variable as a dynamic item; false when the
    // server's class id cannot be found.
    virtual BOOL AddDynamicTag(const CString& node, const CString& server, const CString& item,
                               CDBVariableObj* variable) = 0;

    // ---- dynamic variables made at run time
    // The item's data type and element count and its server's class id;
    // false when the item cannot be found out.
    virtual BOOL ProbeDynamicItem(const CString& node, const CString& server, const CString& item, CLSID& classId,
                                  VARTYPE& type, WORD& count) = 0;
    virtual BOOL AddDynamicItem(const CString& node, const CString& server, const CString& group, CLSID classId,
                                const CString& item, const CString& variableName) = 0;
    virtual BOOL RemoveDynamicItem(const CString& variableName) = 0;

    // ---- the in-use notifier
    // One variable went into or out of use; names are the names it may be
    // known by (full name, former name, child-project forms; empty skipped).
    virtual void VariableInUse(const CString* names, int count, BOOL inUse) = 0;
    // The end of a batch: the groups touched by it follow their items.
    virtual void InUseBatchDone() = 0;
    // In-use management was switched off: every group is wanted.
    virtual void InUseManagementOff() = 0;
};

// Registers (or with null removes) the client of a database. Removal waits
// for calls in progress, so the client may be deleted right after it.
void RegisterOPCClientLink(CDBVariableDoc* database, IOPCClientLink* client);

// Holds the client of a database for the length of a call.
class COPCClientLinkPin {
public:
    explicit COPCClientLinkPin(CDBVariableDoc* database);
    COPCClientLinkPin(const COPCClientLinkPin&) = delete;
    COPCClientLinkPin& operator=(const COPCClientLinkPin&) = delete;
    explicit operator bool() const { return m_client != nullptr; }
    IOPCClientLink* operator->() const { return m_client; }

private:
    std::shared_lock<std::shared_mutex> m_lock;
    IOPCClientLink* m_client = nullptr;
};
