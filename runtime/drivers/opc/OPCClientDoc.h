// OPCClientDoc: the client side of one OPC DA connection (one server
// object, one group on it, the items of that group), and Item, one item of
// that group as the server last reported it. All calls are made on the
// thread that owns the connection; callbacks that a server makes from
// another thread are queued and applied on the owner's thread.
#pragma once

#include "platform/platform.h"
#include "platform/com/OpcDa.h"

#include <map>
#include <memory>
#include <vector>

class COPCItemObject;

class Item : public CObject {
public:
    Item();
    ~Item() override;
    Item(const Item&) = delete;
    Item& operator=(const Item&) = delete;

    CString ItemID;
    VARIANT Value;
    WORD Quality = OPC_QUALITY_GOOD;
    FILETIME TimeStamp{};
    OPCHANDLE ServerHandle = 0;
    // The handle the server knows this item by: an index of the connection,
    // not an address (handles are 32 bits).
    OPCHANDLE ClientHandle = 0;
    COPCItemObject* Link = nullptr;
};

namespace opc {
struct CallbackInbox;
class DataCallback;
class ShutdownCallback;
class AdviseSink;
// The registered numbers of the 1.0 stream formats (data with time stamps,
// write completion).
CLIPFORMAT DataTimeFormat();
CLIPFORMAT WriteCompleteFormat();
// The thread message that tells an owner thread that callbacks wait for
// one of its connections (wParam the connection's serial number).
constexpr UINT WM_OPC_CALLBACKS = 0x8020;  // WM_APP + 32
// On the owner thread: applies what waits for that connection.
void DeliverCallbacks(WPARAM serial);
}  // namespace opc

class OPCClientDoc {
public:
    OPCClientDoc();
    ~OPCClientDoc();
    OPCClientDoc(const OPCClientDoc&) = delete;
    OPCClientDoc& operator=(const OPCClientDoc&) = delete;

    void Connect(const CString& node, const CString& server, CLSID classId);
    void Disconnect();
    void Uninitialise();
    Item* AddItem(const CString& itemId, const CString& accessPath, VARTYPE& type);
    // One call for the batch; objects and out may be null.
    BOOL AddItems(const std::vector<CString>& ids, const std::vector<CString>& paths, std::vector<VARTYPE>& types,
                  const std::vector<COPCItemObject*>* objects, std::vector<Item*>* out);
    BOOL Write(VARIANT* value, BOOL asynchronous);
    BOOL SyncReadDevice();
    BOOL Read();
    void Refresh();
    void RemoveCurrentItem();
    CString GetErrorText(HRESULT hr);
    void ReportError(const CString& prefix, HRESULT hr);
    CString GetServerDescription() const;

    bool IsConnected() const { return m_server != nullptr; }
    IOPCServer* Server() const { return m_server; }
    IOPCGroupStateMgt* Group() const { return m_group; }
    const std::vector<Item*>& Items() const { return m_items; }
    const CString& Title() const { return m_title; }

    // ---- used by the callbacks, on the owner thread
    Item* FindItem(OPCHANDLE clientHandle) const;
    void UpdateItem(Item* item, const VARIANT* value, WORD quality, const FILETIME* stamp);
    void OnShutdownRequest(const CString& reason);
    void DrainCallbacks();
    // A DA 1.0 data or write-complete stream; FALSE (logged) when its
    // headers are short or its item count runs past its end. A value that
    // cannot be read marks its item only (VT_ERROR, bad quality).
    BOOL ApplyDataStream(const BYTE* stream, size_t size, bool withTime);

    Item* CurrentItem = nullptr;
    CString LastShutdownReason;

private:
    void DeleteItems();
    void Advise();

    std::vector<Item*> m_items;
    std::map<OPCHANDLE, Item*> m_byHandle;
    OPCHANDLE m_nextHandle = 1;
    IOPCServer* m_server = nullptr;
    IOPCGroupStateMgt* m_group = nullptr;
    OPCHANDLE m_groupHandle = 0;
    bool m_da2 = false;
    DWORD m_dataCookie = 0, m_writeCookie = 0, m_shutdownCookie = 0;
    DWORD m_transaction = 0;
    bool m_initialised = false;
    CString m_serverName, m_nodeName, m_title;
    CRITICAL_SECTION m_lock;
    opc::DataCallback* m_dataCallback = nullptr;
    opc::ShutdownCallback* m_shutdownCallback = nullptr;
    opc::AdviseSink* m_adviseSink = nullptr;
    std::shared_ptr<opc::CallbackInbox> m_inbox;
    WPARAM m_serial;
};
