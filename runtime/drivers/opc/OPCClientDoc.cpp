// OPCClientDoc: one OPC DA connection, its callbacks and the DA 1.0 stream
// reader.
#include "platform/platform.h"

#include "runtime/drivers/opc/OPCClientDoc.h"

#include "platform/com/ClassRegistry.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/SafeArray.h"
#include "platform/win32/MessageQueue.h"
#include "runtime/drivers/OPCItemObject.h"
#include "runtime/drivers/opc/OPCStrings.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/StringTable.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <unordered_map>

// ---- Item ------------------------------------------------------------------------------------

Item::Item() { VariantInit(&Value); }
// Frees the string or array that Value may own. The constructor made it VT_EMPTY, so clearing also
// works for an item that never received a value.
Item::~Item() { VariantClear(&Value); }

namespace opc {

// What a server handed over on a thread other than the owner's, kept until
// the owner's thread applies it.
struct CallbackPacket {
    // Decides which members count: the first three kinds fill entries, Shutdown fills reason,
    // Stream fills stream and streamWithTime. There is no default, so whoever creates a packet
    // must set it.
    enum Kind { DataChange, ReadComplete, WriteComplete, Shutdown, Stream } kind;
    std::vector<BYTE> stream;
    // True for the data format with time stamps. False makes ApplyDataStream parse the bytes as a
    // write-complete stream.
    bool streamWithTime = false;
    // 0 for a change the server reports by itself; ApplyTo treats a nonzero number on a DataChange
    // as the answer to a refresh.
    DWORD transaction = 0;
    struct Entry {
        OPCHANDLE handle;
        VARIANT value;
        WORD quality;
        FILETIME stamp;
        HRESULT error;
    };
    std::vector<Entry> entries;
    CString reason;
    // VARIANT has no destructor of its own, so strings and arrays in the entries are released
    // here. This also covers packets that are dropped without being applied.
    ~CallbackPacket() {
        for (auto& e : entries) VariantClear(&e.value);
    }
};

// Shared by the document and its sinks through shared_ptr, so a server thread still finds a live
// inbox after the document has let go of its share. ownerThread and serial are set in Connect
// before a sink exists and are read without the lock; packets and posted need it.
struct CallbackInbox {
    std::mutex lock;
    std::vector<std::unique_ptr<CallbackPacket>> packets;
    DWORD ownerThread = 0;
    WPARAM serial = 0;
    // True while a wake-up message is under way. If three callbacks arrive before the owner
    // drains, the first posts, the other two just append, and a single DrainCallbacks takes all
    // three.
    bool posted = false;
};

namespace {

// Guards the map returned by Docs().
std::mutex g_docsLock;
// Maps serials to living documents. The posted message carries a serial and not a pointer, so one
// that arrives after its document died finds no entry. The map is never deleted, so it is still
// usable by a document destroyed during program exit.
std::unordered_map<WPARAM, OPCClientDoc*>& Docs() {
    static auto* docs = new std::unordered_map<WPARAM, OPCClientDoc*>;
    return *docs;
}
std::atomic<WPARAM> g_nextSerial{1};

// Queues the packet for the owner thread; false when the caller is the
// owner and should apply it at once.
bool Forward(const std::shared_ptr<CallbackInbox>& inbox, std::unique_ptr<CallbackPacket>& packet) {
    // On false the packet is untouched and still belongs to the caller. On true it has been moved
    // from and must not be used again.
    if (!inbox || GetCurrentThreadId() == inbox->ownerThread) return false;
    bool post = false;
    {
        std::lock_guard guard(inbox->lock);
        inbox->packets.push_back(std::move(packet));
        // Decided under the lock but posted after it is released, so the owner thread can start
        // draining without waiting for this one.
        post = !inbox->posted;
        inbox->posted = true;
    }
    // Posting fails when, for example, the owner thread has ended or its message queue is full.
    // posted must go back to false, or no later callback would post again; the queued packets are
    // dropped. The result is still true, because the caller must not apply the packet on this
    // thread.
    if (post && !PostThreadMessageW(inbox->ownerThread, WM_OPC_CALLBACKS, inbox->serial, 0)) {
        std::lock_guard guard(inbox->lock);
        inbox->posted = false;
        inbox->packets.clear();
    }
    return true;
}

// Makes deep copies, since the arrays belong to the server and are valid just for the length of
// its call. Any array may be null: a missing quality becomes bad, a missing stamp zero, a missing
// error S_OK. OnWriteComplete relies on this and passes handles and errors alone.
std::unique_ptr<CallbackPacket> Pack(CallbackPacket::Kind kind, DWORD transaction, DWORD count,
                                     const OPCHANDLE* handles, const VARIANT* values, const WORD* qualities,
                                     const FILETIME* stamps, const HRESULT* errors) {
    auto packet = std::make_unique<CallbackPacket>();
    packet->kind = kind;
    packet->transaction = transaction;
    packet->entries.resize(count);
    for (DWORD i = 0; i < count; ++i) {
        auto& e = packet->entries[i];
        // ApplyTo skips handle 0, so entries without a handle array have no effect.
        e.handle = handles ? handles[i] : 0;
        VariantInit(&e.value);
        // A value that cannot be copied reaches its item as the failure.
        if (values)
            if (const HRESULT hr = VariantCopy(&e.value, &values[i]); FAILED(hr)) {
                VariantClear(&e.value);
                e.value.vt = VT_ERROR;
                e.value.scode = hr;
            }
        e.quality = qualities ? qualities[i] : OPC_QUALITY_BAD;
        e.stamp = stamps ? stamps[i] : FILETIME{};
        e.error = errors ? errors[i] : S_OK;
    }
    return packet;
}

}  // namespace

// What the three sinks share: the one interface each answers, a count that is
// interlocked (a server may call from any thread), and the document they
// report to until it orphans them.
template <class Derived, class Interface, const IID& InterfaceId>
class DocSink : public Interface {
public:
    // The document pointer is not a counted reference. The document has to call Orphan before it
    // goes away, because the server may hold the sink longer than the document lives.
    DocSink(OPCClientDoc* doc, std::shared_ptr<CallbackInbox> inbox) : m_doc(doc), m_inbox(std::move(inbox)) {}

    // Follows the COM rules: the out pointer is null on refusal, and a successful answer carries a
    // reference the caller must release.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != InterfaceId) return E_NOINTERFACE;
        *ppv = static_cast<Interface*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return m_ref.Add(); }
    STDMETHODIMP_(ULONG) Release() override {
        // The count is kept in a local because the object may be gone by the return. Deleting
        // through Derived runs the complete destructor without needing a virtual one in Interface.
        const ULONG n = m_ref.Release();
        if (n == 0) delete static_cast<Derived*>(this);
        return n;
    }
    // From here on the sink accepts calls and finds no document to apply them to. Memory is not
    // affected; the sink lives until its last reference is released.
    void Orphan() { m_doc.store(nullptr); }

protected:
    plat::RefCount m_ref;
    std::atomic<OPCClientDoc*> m_doc;
    // The sink's own share, so Forward can still queue after Uninitialise has reset the document's
    // pointer.
    std::shared_ptr<CallbackInbox> m_inbox;
};

// The data callback of a connection.
class DataCallback final : public DocSink<DataCallback, IOPCDataCallback, IID_IOPCDataCallback> {
public:
    using DocSink::DocSink;

    // The group handle, master quality and master error are ignored; the per-item arrays decide.
    // The data takes the same packed form on either thread, so there is one routine, ApplyTo, that
    // interprets it.
    STDMETHODIMP OnDataChange(DWORD transaction, OPCHANDLE, HRESULT, HRESULT, DWORD count, OPCHANDLE* handles,
                              VARIANT* values, WORD* qualities, FILETIME* stamps, HRESULT* errors) override {
        auto packet = Pack(CallbackPacket::DataChange, transaction, count, handles, values, qualities, stamps, errors);
        if (!Forward(m_inbox, packet)) Apply(*packet);
        return S_OK;
    }
    STDMETHODIMP OnReadComplete(DWORD transaction, OPCHANDLE, HRESULT, HRESULT, DWORD count, OPCHANDLE* handles,
                                VARIANT* values, WORD* qualities, FILETIME* stamps, HRESULT* errors) override {
        auto packet =
            Pack(CallbackPacket::ReadComplete, transaction, count, handles, values, qualities, stamps, errors);
        if (!Forward(m_inbox, packet)) Apply(*packet);
        return S_OK;
    }
    // Carries no values, just a result per handle. ApplyTo reports the failures and passes over
    // the successes.
    STDMETHODIMP OnWriteComplete(DWORD transaction, OPCHANDLE, HRESULT, DWORD count, OPCHANDLE* handles,
                                 HRESULT* errors) override {
        auto packet =
            Pack(CallbackPacket::WriteComplete, transaction, count, handles, nullptr, nullptr, nullptr, errors);
        if (!Forward(m_inbox, packet)) Apply(*packet);
        return S_OK;
    }
    STDMETHODIMP OnCancelComplete(DWORD, OPCHANDLE) override { return S_OK; }

    // Reached when Forward returned false, so with an inbox present it runs on the owner thread,
    // the one that also creates and orphans the sinks.
    void Apply(CallbackPacket& packet) {
        OPCClientDoc* doc = m_doc.load();
        if (doc) ApplyTo(doc, packet);
    }

    // Static, so that DrainCallbacks can apply queued packets without going through a sink.
    // Entries come first and the shutdown last, because a shutdown disconnects and deletes the
    // items that entries refer to.
    static void ApplyTo(OPCClientDoc* doc, CallbackPacket& packet) {
        for (auto& e : packet.entries) {
            if (!e.handle) continue;
            // Looked up by handle at the time of applying. An item may have been deleted while the
            // packet was queued, so a stored pointer could dangle.
            Item* item = doc->FindItem(e.handle);
            if (!item) continue;  // removed meanwhile, or a handle that was never ours
            switch (packet.kind) {
            // With transaction 0 a failed entry is dropped and the item keeps its last value.
            // After Refresh on a 2.0 group, which sends transaction 2, the same entry goes through
            // UpdateItem with the quality it carries.
            case CallbackPacket::DataChange:
                // A refresh delivers the entries that carry an error too.
                if (SUCCEEDED(e.error) || packet.transaction != 0) doc->UpdateItem(item, &e.value, e.quality, &e.stamp);
                break;
            // A failed entry leaves the item's value, quality and stamp as they were.
            case CallbackPacket::ReadComplete:
                if (SUCCEEDED(e.error)) doc->UpdateItem(item, &e.value, e.quality, &e.stamp);
                break;
            case CallbackPacket::WriteComplete:
                if (FAILED(e.error)) {
                    // Link is null for an item added through AddItem, which passes no objects; the
                    // message then has no name to show.
                    if (item->Link)
                        doc->ReportError(FormatText(u"ASync Write for '%s': ", item->Link->GetFullName()), e.error);
                    else
                        doc->ReportError(u"ASync Write: ", e.error);
                }
                break;
            case CallbackPacket::Shutdown:
            case CallbackPacket::Stream: break;
            }
        }
        if (packet.kind == CallbackPacket::Shutdown) doc->OnShutdownRequest(packet.reason);
        if (packet.kind == CallbackPacket::Stream)
            doc->ApplyDataStream(packet.stream.data(), packet.stream.size(), packet.streamWithTime);
    }
};

// Receives the server's request that the client disconnect. On the owner thread the disconnect
// runs inside the server's call; from another thread it waits for DrainCallbacks.
class ShutdownCallback final : public DocSink<ShutdownCallback, IOPCShutdown, IID_IOPCShutdown> {
public:
    using DocSink::DocSink;

    STDMETHODIMP ShutdownRequest(LPCWSTR reason) override {
        auto packet = std::make_unique<CallbackPacket>();
        packet->kind = CallbackPacket::Shutdown;
        packet->reason = reason ? reason : u"";
        if (!Forward(m_inbox, packet))
            if (OPCClientDoc* doc = m_doc.load()) doc->OnShutdownRequest(packet->reason);
        return S_OK;
    }
};

// Windows gives one id per registered name across the session, so client and server agree on it
// without sharing a constant. Registered ids lie in 0xC000 to 0xFFFF, so the cast to the 16-bit
// CLIPFORMAT loses nothing.
CLIPFORMAT DataTimeFormat() {
    static const CLIPFORMAT format = CLIPFORMAT(RegisterClipboardFormat(u"OPCSTMFORMATDATATIME"));
    return format;
}
// The sink compares incoming formats with DataTimeFormat alone, so a stream in any other format is
// parsed as a write-complete one.
CLIPFORMAT WriteCompleteFormat() {
    static const CLIPFORMAT format = CLIPFORMAT(RegisterClipboardFormat(u"OPCSTMFORMATWRITECOMPLETE"));
    return format;
}

// The sink of the 1.0 streams. The stream is copied out of the medium at
// once, bounded by the size of its memory block: the server frees the
// block when the call returns, and nothing in the stream is trusted.
class AdviseSink final : public DocSink<AdviseSink, IAdviseSink, IID_IAdviseSink> {
public:
    using DocSink::DocSink;

    STDMETHODIMP_(void) OnDataChange(FORMATETC* format, STGMEDIUM* medium) override {
        // The method returns void, so a medium of another kind can just be ignored; there is no
        // way to tell the server.
        if (!format || !medium || medium->tymed != TYMED_HGLOBAL || !medium->hGlobal) return;
        auto packet = std::make_unique<CallbackPacket>();
        packet->kind = CallbackPacket::Stream;
        packet->streamWithTime = format->cfFormat == DataTimeFormat();
        // GlobalSize may exceed what the server asked for when it allocated the block. The stream
        // can have unused bytes at its end, and the counts in its header decide how much is read.
        const SIZE_T size = GlobalSize(medium->hGlobal);
        // If the lock fails, stream stays empty and ApplyDataStream refuses it as a short header.
        if (const auto* bytes = static_cast<const BYTE*>(GlobalLock(medium->hGlobal))) {
            packet->stream.assign(bytes, bytes + size);
            GlobalUnlock(medium->hGlobal);
        }
        if (!Forward(m_inbox, packet))
            if (OPCClientDoc* doc = m_doc.load())
                doc->ApplyDataStream(packet->stream.data(), packet->stream.size(), packet->streamWithTime);
    }
    STDMETHODIMP_(void) OnViewChange(DWORD, LONG) override {}
    STDMETHODIMP_(void) OnSave() override {}
    STDMETHODIMP_(void) OnClose() override {}
};

// Takes the serial that Forward posted as the message's WPARAM. The map lock is released before
// draining: the document's constructor and destructor take the same non-recursive mutex, and other
// connections should not wait while values are applied.
void DeliverCallbacks(WPARAM serial) {
    OPCClientDoc* doc = nullptr;
    {
        std::lock_guard guard(g_docsLock);
        auto it = Docs().find(serial);
        if (it != Docs().end()) doc = it->second;
    }
    // Connections live and die on this same thread, so the pointer stays
    // good until this call returns.
    if (doc) doc->DrainCallbacks();
}

}  // namespace opc

// ---- the connection --------------------------------------------------------------------------

OPCClientDoc::OPCClientDoc() : m_serial(opc::g_nextSerial++) {
    opc::RegisterOPCStrings();
    RegisterClipboardFormat(u"OPCSTMFORMATDATA");
    opc::DataTimeFormat();
    opc::WriteCompleteFormat();
    InitializeCriticalSection(&m_lock);
    m_title = u"Unconnected ";
    std::lock_guard guard(opc::g_docsLock);
    // The document can be found from here on, but a drain does nothing until Connect has created
    // the inbox.
    opc::Docs()[m_serial] = this;
}

// Leaves the map first, so a pending message no longer reaches a document that is being torn down.
// The critical section goes last because Uninitialise may run Disconnect, which enters it.
OPCClientDoc::~OPCClientDoc() {
    {
        std::lock_guard guard(opc::g_docsLock);
        opc::Docs().erase(m_serial);
    }
    Uninitialise();
    DeleteItems();
    DeleteCriticalSection(&m_lock);
}

// Runs on the owner thread and applies packets in the order they arrived.
void OPCClientDoc::DrainCallbacks() {
    if (!m_inbox) return;
    std::vector<std::unique_ptr<opc::CallbackPacket>> packets;
    {
        std::lock_guard guard(m_inbox->lock);
        // Taking the packets and clearing posted under one lock leaves no gap: a packet queued
        // after this point posts a new message. Applying happens outside the lock, so server
        // threads can go on queueing.
        packets.swap(m_inbox->packets);
        m_inbox->posted = false;
    }
    for (auto& packet : packets) {
        opc::DataCallback::ApplyTo(this, *packet);
        // Uninitialise resets m_inbox, which serves as the stop signal. Of five packets with a
        // shutdown in third place, the last two are not applied; they are freed with the local
        // vector.
        if (!m_inbox) break;  // a shutdown uninitialised the connection
    }
}

// With node LINE1 and server Sim.DA the result is LINE1\Sim.DA; without a node it is the server
// name alone. Both names are set late in Connect, once the group exists.
CString OPCClientDoc::GetServerDescription() const {
    return m_nodeName.IsEmpty() ? m_serverName : m_nodeName + u"\\" + m_serverName;
}

// Asks the server, because OPC error codes are its own to explain. The text starts with a space so
// that it can follow a prefix. Without a server, as when a first CoCreateInstance fails, it is the
// fixed "Unknown Error."
CString OPCClientDoc::GetErrorText(HRESULT hr) {
    CString text = u" ";
    if (m_server) {
        LPWSTR serverText = nullptr;
        if (SUCCEEDED(m_server->GetErrorString(hr, 0x0800, &serverText)) && serverText) {
            text += serverText;
            // The server allocates the string with the COM task allocator and the caller has to
            // free it.
            CoTaskMemFree(serverText);
        } else {
            text += u"OPC Server failed GetErrorString.";
        }
    } else {
        text += u"Unknown Error.";
    }
    return text;
}

void OPCClientDoc::ReportError(const CString& prefix, HRESULT hr) {
    GetGlobalData().LogOPCClientText(prefix + GetErrorText(hr), 2);
}

// Client handles are the numbers AddItems gave out. Null means the item was removed or the handle
// is unknown.
Item* OPCClientDoc::FindItem(OPCHANDLE clientHandle) const {
    auto it = m_byHandle.find(clientHandle);
    return it == m_byHandle.end() ? nullptr : it->second;
}

// The common path for callbacks and streams: store value, quality and stamp, then pass the item on
// to its variable. A null value or stamp leaves the stored one as it is, and so does passing the
// item's own Value.
void OPCClientDoc::UpdateItem(Item* item, const VARIANT* value, WORD quality, const FILETIME* stamp) {
    if (value && value != &item->Value) {
        // On a failed copy the item holds the error code as its value, so an old value is not
        // shown with the new quality and stamp.
        if (const HRESULT hr = VariantCopy(&item->Value, value); FAILED(hr)) {
            VariantClear(&item->Value);
            item->Value.vt = VT_ERROR;
            item->Value.scode = hr;
        }
    }
    {
        // Quality and stamp are read by automation calls on other threads.
        std::unique_lock<std::mutex> guard;
        // An item without a link has no lock, and the guard stays empty. The block ends before
        // UpdateVariable is called, since std::mutex is not recursive and a second lock on this
        // thread would hang.
        if (item->Link) guard = std::unique_lock(item->Link->ServerItemLock);
        item->Quality = quality;
        if (stamp) item->TimeStamp = *stamp;
    }
    if (item->Link) item->Link->UpdateVariable(item);
}

// After this call the items, the sinks and m_inbox are gone. reason may refer into a packet, which
// survives because DrainCallbacks moved it out of the inbox first.
void OPCClientDoc::OnShutdownRequest(const CString& reason) {
    LastShutdownReason = reason;
    GetGlobalData().LogOPCClientMessage(opc::IDS_OPC_SHUTDOWN, 2, GetServerDescription(), reason);
    Disconnect();
}

void OPCClientDoc::Connect(const CString& node, const CString& server, CLSID classId) {
    // Skipped when the document is already initialised; the existing sinks, inbox and owner thread
    // are then kept.
    if (!m_initialised) {
        m_initialised = true;
        m_groupHandle = 0;
        CurrentItem = nullptr;
        m_transaction = 0;
        // Must come before the sinks, each of which copies the shared pointer. The thread calling
        // Connect becomes the owner: it gets the WM_OPC_CALLBACKS messages and has to run a
        // message loop for them.
        m_inbox = std::make_shared<opc::CallbackInbox>();
        m_inbox->ownerThread = GetCurrentThreadId();
        m_inbox->serial = m_serial;
        m_dataCookie = m_writeCookie = 0;
        m_adviseSink = new opc::AdviseSink(this, m_inbox);
        m_dataCallback = new opc::DataCallback(this, m_inbox);
        m_shutdownCallback = new opc::ShutdownCallback(this, m_inbox);
        m_shutdownCookie = 0;
        m_da2 = false;
    }
    // Creates the object as IUnknown and asks for IOPCServer in a second step. That separates a
    // server that does not start from one that starts but whose interface cannot be reached, which
    // is logged as the missing proxy.
    IUnknown* unknown = nullptr;
    HRESULT hr = CoCreateInstance(
        classId, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER,
        IID_IUnknown, reinterpret_cast<void**>(&unknown));
    if (FAILED(hr) || !unknown) {
        ReportError(FormatResourceString(opc::IDS_OPC_CONNECT_ERROR, server) + u"CoCreateInstance: ", hr);
        if (unknown) unknown->Release();
        Uninitialise();
        return;
    }
    if (m_server) {
        m_server->Release();
        m_server = nullptr;
    }
    hr = unknown->QueryInterface(IID_IOPCServer, reinterpret_cast<void**>(&m_server));
    unknown->Release();
    if (FAILED(hr) || !m_server) {
        m_server = nullptr;
        // Logged, not a message box: this thread has nobody to close one.
        GetGlobalData().LogOPCClientText(LoadStringResource(opc::IDS_OPC_NO_PROXY), 2);
        Uninitialise();
        return;
    }
    m_title = server;
    IConnectionPointContainer* container = nullptr;
    if (SUCCEEDED(m_server->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)))) {
        IConnectionPoint* point = nullptr;
        if (SUCCEEDED(container->FindConnectionPoint(IID_IOPCShutdown, &point))) {
            // Shutdown notices are optional. If the server offers none, the cookie stays 0,
            // Disconnect skips the unadvise, and the connection goes on.
            if (FAILED(point->Advise(m_shutdownCallback, &m_shutdownCookie))) m_shutdownCookie = 0;
            point->Release();
        }
        container->Release();
    }
    const CString groupName = LoadStringResource(opc::IDS_OPC_GROUP_ONE);
    FLOAT deadband = 0.0f;
    DWORD revised = 0;
    IUnknown* group = nullptr;
    // Requests an active group with a 1000 ms update rate and no deadband, so that small changes
    // are reported too. 1324 is the client's handle for the group; the sinks ignore that argument.
    // The server returns its own handle in m_groupHandle, which RemoveGroup needs later, and the
    // revised rate is not used.
    hr = m_server->AddGroup(groupName.GetString(), TRUE, 1000, 1324, nullptr, &deadband, 0, &m_groupHandle, &revised,
                            IID_IOPCGroupStateMgt, &group);
    if (FAILED(hr) || !group) {
        ReportError(opc::FormatText(u"AddGroup (%s) : ", groupName), hr);
        if (group) group->Release();
        Uninitialise();
        return;
    }
    // AddGroup types its result as IUnknown, but the pointer is the interface requested by the
    // IID. The cast must therefore match IID_IOPCGroupStateMgt above.
    m_group = static_cast<IOPCGroupStateMgt*>(static_cast<void*>(group));
    m_serverName = server;
    m_nodeName = node;
    Advise();
}

// Tries the DA 2.0 data callback first and falls back to the 1.0 streams of IDataObject. The
// outcome in m_da2 later selects the interfaces that asynchronous Write, Read, Refresh and
// Disconnect use.
void OPCClientDoc::Advise() {
    IConnectionPointContainer* container = nullptr;
    if (SUCCEEDED(m_group->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)))) {
        IConnectionPoint* point = nullptr;
        if (SUCCEEDED(container->FindConnectionPoint(IID_IOPCDataCallback, &point))) {
            if (SUCCEEDED(point->Advise(m_dataCallback, &m_dataCookie))) m_da2 = true;
            point->Release();
        }
        container->Release();
    }
    if (m_da2) return;
    IAdviseSink* sink = nullptr;
    HRESULT hr =
        m_adviseSink ? m_adviseSink->QueryInterface(IID_IAdviseSink, reinterpret_cast<void**>(&sink)) : E_NOINTERFACE;
    if (FAILED(hr) || !sink) {
        ReportError(u"IAdviseSink : ", FAILED(hr) ? hr : E_NOINTERFACE);
        m_group->Release();
        m_group = nullptr;
        m_server->Release();
        m_server = nullptr;
        return;
    }
    IDataObject* data = nullptr;
    if (FAILED(m_group->QueryInterface(IID_IDataObject, reinterpret_cast<void**>(&data))) || !data) {
        // Logged, not a message box: this thread has nobody to close one.
        // The connection stays and is read and written synchronously.
        GetGlobalData().LogOPCClientText(LoadStringResource(opc::IDS_OPC_NO_DATAOBJECT), 2);
        sink->Release();
        return;
    }
    FORMATETC format{opc::WriteCompleteFormat(), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    // ADVF_PRIMEFIRST asks for a first notification at once. The data stream is requested after
    // the write stream succeeded. The cookies also name the connection in later IOPCAsyncIO calls,
    // and 0 means there is none.
    hr = data->DAdvise(&format, ADVF_PRIMEFIRST, sink, &m_writeCookie);
    if (SUCCEEDED(hr)) {
        format.cfFormat = opc::DataTimeFormat();
        hr = data->DAdvise(&format, ADVF_PRIMEFIRST, sink, &m_dataCookie);
        if (FAILED(hr)) m_dataCookie = 0;
    } else {
        m_writeCookie = 0;
    }
    // Not fatal: the group and the server stay connected. A write cookie obtained before the data
    // advise failed is kept and given back in Disconnect.
    if (FAILED(hr)) ReportError(u"IDataObject::DAdvise : ", hr);
    data->Release();
    sink->Release();
}

// Takes the connection down in reverse order: callbacks, items, group, server, then the local
// items and sinks. The critical section can be entered again by the same thread, and
// RemoveCurrentItem takes it as well.
void OPCClientDoc::Disconnect() {
    EnterCriticalSection(&m_lock);
    if (m_server && m_group) {
        // A cookie of 0 means never advised. It is set to 0 even when the connection point can no
        // longer be reached, so it is not used twice.
        auto unadvise = [](IUnknown* object, REFIID iid, DWORD& cookie) {
            if (!cookie) return;
            IConnectionPointContainer* container = nullptr;
            if (SUCCEEDED(
                    object->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)))) {
                IConnectionPoint* point = nullptr;
                if (SUCCEEDED(container->FindConnectionPoint(iid, &point))) {
                    point->Unadvise(cookie);
                    point->Release();
                }
                container->Release();
            }
            cookie = 0;
        };
        // The shutdown connection belongs to the server object, the data connection to the group.
        unadvise(m_server, IID_IOPCShutdown, m_shutdownCookie);
        if (m_da2) {
            unadvise(m_group, IID_IOPCDataCallback, m_dataCookie);
        } else {
            IDataObject* data = nullptr;
            if (SUCCEEDED(m_group->QueryInterface(IID_IDataObject, reinterpret_cast<void**>(&data))) && data) {
                if (m_dataCookie) data->DUnadvise(m_dataCookie);
                if (m_writeCookie) data->DUnadvise(m_writeCookie);
                data->Release();
            }
            m_dataCookie = m_writeCookie = 0;
        }
        IOPCItemMgt* items = nullptr;
        if (SUCCEEDED(m_group->QueryInterface(IID_IOPCItemMgt, reinterpret_cast<void**>(&items))) && items) {
            if (!m_items.empty()) {
                std::vector<OPCHANDLE> handles;
                for (Item* item : m_items) {
                    handles.push_back(item->ServerHandle);
                    if (item->Link) {
                        // The variable shows that its value is no longer fed.
                        item->Quality = OPC_QUALITY_BAD;
                        item->Link->UpdateVariable(item);
                    }
                }
                HRESULT* errors = nullptr;
                // The per-item results are not looked at, but the array is the caller's to free.
                if (SUCCEEDED(items->RemoveItems(DWORD(handles.size()), handles.data(), &errors)) && errors)
                    CoTaskMemFree(errors);
            }
            items->Release();
        }
        // FALSE means no forced removal: the server can finish with the group once the reference
        // released just below is gone.
        m_server->RemoveGroup(m_groupHandle, FALSE);
    }
    // Outside the condition above, so a connection that got a server but no group is released too.
    if (m_group) {
        m_group->Release();
        m_group = nullptr;
    }
    if (m_server) {
        m_server->Release();
        m_server = nullptr;
    }
    // Must follow RemoveItems, which needs the server handles and the links. CurrentItem points to
    // one of these items and is reset with them.
    DeleteItems();
    CurrentItem = nullptr;
    m_title = u"Unconnected ";
    Uninitialise();
    LeaveCriticalSection(&m_lock);
}

namespace {
// A sink the document lets go: orphaned first, so that a call still in
// progress on a server thread finds no document.
template <class Sink>
void DropSink(Sink*& sink) {
    if (!sink) return;
    // The server may hold references of its own, so Release need not destroy the sink; orphaning
    // covers the time until it does.
    sink->Orphan();
    sink->Release();
    sink = nullptr;
}
}  // namespace

void OPCClientDoc::Uninitialise() {
    if (!m_initialised) return;
    // Cleared first because this method and Disconnect call each other. Started here, Disconnect's
    // inner call returns at once and this one drops the sinks. Started in Disconnect, m_server is
    // already null by now and no second disconnect happens.
    m_initialised = false;
    if (m_server) Disconnect();
    DropSink(m_dataCallback);
    DropSink(m_adviseSink);
    DropSink(m_shutdownCallback);
    // Also tells a running DrainCallbacks to stop. Sinks the server still holds keep their own
    // share of the inbox.
    m_inbox.reset();
}

// Frees the local side and does not tell the server; Disconnect does that beforehand.
void OPCClientDoc::DeleteItems() {
    for (Item* item : m_items) {
        // The object may meanwhile point to another item, and that link must stay.
        if (item->Link && item->Link->ServerItem == item) item->Link->SetServerItem(nullptr);
        delete item;
    }
    m_items.clear();
    m_byHandle.clear();
}

// A batch of one, without a linked object. type goes in as the requested type and comes back as
// the server's canonical one; it is unchanged when null is returned.
Item* OPCClientDoc::AddItem(const CString& itemId, const CString& accessPath, VARTYPE& type) {
    std::vector<CString> ids{itemId}, paths{accessPath};
    std::vector<VARTYPE> types{type};
    std::vector<Item*> out;
    if (!AddItems(ids, paths, types, nullptr, &out) || out.empty() || !out[0]) return nullptr;
    type = types[0];
    return out[0];
}

// paths and types, and objects if given, must be as long as ids. TRUE means the server processed
// the batch, not that it took all items. If it refuses the second of three, out gets item, null,
// item, the refusal is logged and the result is still TRUE.
BOOL OPCClientDoc::AddItems(const std::vector<CString>& ids, const std::vector<CString>& paths,
                            std::vector<VARTYPE>& types, const std::vector<COPCItemObject*>* objects,
                            std::vector<Item*>* out) {
    if (!m_group || ids.empty()) return FALSE;
    IOPCItemMgt* mgt = nullptr;
    if (FAILED(m_group->QueryInterface(IID_IOPCItemMgt, reinterpret_cast<void**>(&mgt))) || !mgt) return FALSE;
    const size_t n = ids.size();
    std::vector<Item*> created(n);
    std::vector<OPCITEMDEF> defs(n);
    for (size_t i = 0; i < n; ++i) {
        // Items are created before the call because the server needs their client handles in the
        // definitions.
        Item* item = new Item;
        item->ItemID = ids[i];
        item->ClientHandle = m_nextHandle++;
        if (objects) item->Link = (*objects)[i];
        created[i] = item;
        defs[i] = {};
        // The definitions point into the callers' strings, which have to stay unchanged until the
        // server's AddItems returns. The struct has non-const fields, hence the casts.
        defs[i].szAccessPath = const_cast<LPWSTR>(paths[i].GetString());
        defs[i].szItemID = const_cast<LPWSTR>(ids[i].GetString());
        defs[i].bActive = TRUE;
        defs[i].hClient = item->ClientHandle;
        // VT_EMPTY asks the server for its native type.
        defs[i].vtRequestedDataType = types[i];
    }
    OPCITEMRESULT* results = nullptr;
    HRESULT* errors = nullptr;
    const HRESULT hr = mgt->AddItems(DWORD(n), defs.data(), &results, &errors);
    mgt->Release();
    // The batch failed as a whole: nothing was registered, so the new items are simply deleted,
    // and the linked objects keep their previous ServerItem.
    if (FAILED(hr) || !results || !errors) {
        ReportError(n == 1 ? opc::FormatText(u"AddItems (%s) : ", ids[0]) : CString(u"AddItems : "),
                    FAILED(hr) ? hr : E_FAIL);
        for (Item* item : created) delete item;
        if (results) CoTaskMemFree(results);
        if (errors) CoTaskMemFree(errors);
        return FALSE;
    }
    for (size_t i = 0; i < n; ++i) {
        Item* item = created[i];
        item->ServerHandle = results[i].hServer;
        types[i] = results[i].vtCanonicalDataType;
        // The blob is a separate allocation for each result, and freeing the results array would
        // not release it.
        if (results[i].pBlob) CoTaskMemFree(results[i].pBlob);
        if (FAILED(errors[i])) {
            ReportError(opc::FormatText(u"AddItems (%s) : ", ids[i]), errors[i]);
            delete item;
            item = nullptr;
        } else {
            // Registered after the server's call. When the owner thread adds items, a first data
            // change from another thread waits in the inbox until the handle is known here.
            m_items.push_back(item);
            m_byHandle[item->ClientHandle] = item;
        }
        // Refused items are passed on as null, which keeps out aligned with ids and clears the
        // ServerItem of the linked object.
        if (out) out->push_back(item);
        if (objects && (*objects)[i]) (*objects)[i]->SetServerItem(item);
    }
    CoTaskMemFree(results);
    CoTaskMemFree(errors);
    return TRUE;
}

// Writes to CurrentItem, which the caller selects beforehand. The value is converted in place, so
// the caller's VARIANT may change: a VT_I4 of 5 for an item that last reported VT_R4 becomes 5.0.
// For an asynchronous write TRUE means the server accepted it; a later failure shows up in the
// log.
BOOL OPCClientDoc::Write(VARIANT* value, BOOL asynchronous) {
    if (!m_group || !CurrentItem || !value) return FALSE;
    // A value that does not convert is still sent as it is; an item that
    // has not reported a value yet gives no type to convert to (converting
    // to VT_EMPTY would send nothing and report success).
    if (CurrentItem->Value.vt != VT_EMPTY) VariantChangeType(value, value, 0, CurrentItem->Value.vt);
    OPCHANDLE handle = CurrentItem->ServerHandle;
    HRESULT* errors = nullptr;
    HRESULT hr;
    CString prefix;
    if (asynchronous && m_da2) {
        IOPCAsyncIO2* io = nullptr;
        if (m_group->QueryInterface(IID_IOPCAsyncIO2, reinterpret_cast<void**>(&io)) != S_OK || !io) return FALSE;
        m_transaction = 2;
        // The fixed transaction number 2 identifies the request; m_transaction receives the
        // server's cancel id. The result arrives through OnWriteComplete.
        hr = io->Write(1, &handle, value, 2, &m_transaction, &errors);
        io->Release();
        prefix.Format(u"ASync Write (%s) : ", CurrentItem->ItemID.GetString());
    } else if (asynchronous) {
        IOPCAsyncIO* io = nullptr;
        if (m_group->QueryInterface(IID_IOPCAsyncIO, reinterpret_cast<void**>(&io)) != S_OK || !io) return FALSE;
        // m_writeCookie names the advise connection that gets the write-complete stream, which
        // ApplyDataStream then reads.
        hr = io->Write(m_writeCookie, 1, &handle, value, &m_transaction, &errors);
        io->Release();
        prefix.Format(u"ASync Write (%s) : ", CurrentItem->ItemID.GetString());
    } else {
        IOPCSyncIO* io = nullptr;
        if (m_group->QueryInterface(IID_IOPCSyncIO, reinterpret_cast<void**>(&io)) != S_OK || !io) return FALSE;
        hr = io->Write(1, &handle, value, &errors);
        io->Release();
        prefix.Format(u"Sync Write (%s) : ", CurrentItem->ItemID.GetString());
    }
    // Two levels of failure: the call itself, then the one item. The server may answer S_FALSE
    // when an item fails, which counts as success for FAILED, so the item's own error has to be
    // checked too.
    BOOL ok = TRUE;
    if (FAILED(hr)) {
        ReportError(prefix, hr);
        ok = FALSE;
    } else if (errors && FAILED(errors[0])) {
        ReportError(prefix, errors[0]);
        ok = FALSE;
    }
    if (errors) CoTaskMemFree(errors);
    return ok;
}

namespace {

// Reads one item and waits for the answer. Value and quality go into the item; the time stamp is
// not taken over and the linked variable is not updated here.
BOOL SyncRead(OPCClientDoc& doc, IOPCGroupStateMgt* group, Item* item, OPCDATASOURCE source) {
    IOPCSyncIO* io = nullptr;
    if (FAILED(group->QueryInterface(IID_IOPCSyncIO, reinterpret_cast<void**>(&io))) || !io) return FALSE;
    OPCHANDLE handle = item->ServerHandle;
    OPCITEMSTATE* states = nullptr;
    HRESULT* errors = nullptr;
    const HRESULT hr = io->Read(source, 1, &handle, &states, &errors);
    io->Release();
    const CString prefix = opc::FormatText(u"Sync Read (%s) : ", item->ItemID);
    BOOL ok = FALSE;
    if (FAILED(hr) || !states || !errors) {
        doc.ReportError(prefix, FAILED(hr) ? hr : E_FAIL);
    } else if (FAILED(errors[0])) {
        doc.ReportError(prefix, errors[0]);
    } else {
        item->Quality = states[0].wQuality;
        VariantCopy(&item->Value, &states[0].vDataValue);
        ok = TRUE;
    }
    // The caller owns both the array and what the value in it points to. The value is cleared
    // first, since CoTaskMemFree would release just the array.
    if (states) {
        VariantClear(&states[0].vDataValue);
        CoTaskMemFree(states);
    }
    if (errors) CoTaskMemFree(errors);
    return ok;
}

}  // namespace

// Has the server fetch the value from the device and not from its cache, so the call can last as
// long as the device takes to answer.
BOOL OPCClientDoc::SyncReadDevice() {
    if (!m_group || !CurrentItem) return FALSE;
    return SyncRead(*this, m_group, CurrentItem, OPC_DS_DEVICE);
}

// TRUE means the value is already in CurrentItem. FALSE also covers the case where the cache read
// failed and an asynchronous read was sent; that value comes later through OnReadComplete or the
// data stream.
BOOL OPCClientDoc::Read() {
    if (!m_group || !CurrentItem) return FALSE;
    if (SyncRead(*this, m_group, CurrentItem, OPC_DS_CACHE)) return TRUE;
    OPCHANDLE handle = CurrentItem->ServerHandle;
    HRESULT* errors = nullptr;
    HRESULT hr;
    if (m_da2) {
        IOPCAsyncIO2* io = nullptr;
        if (FAILED(m_group->QueryInterface(IID_IOPCAsyncIO2, reinterpret_cast<void**>(&io))) || !io) return FALSE;
        m_transaction = 3;
        hr = io->Read(1, &handle, 3, &m_transaction, &errors);
        io->Release();
    } else {
        IOPCAsyncIO* io = nullptr;
        if (FAILED(m_group->QueryInterface(IID_IOPCAsyncIO, reinterpret_cast<void**>(&io))) || !io) return FALSE;
        // The 1.0 call names the data advise connection, so the answer comes as a data stream with
        // time stamps.
        hr = io->Read(m_dataCookie, OPC_DS_CACHE, 1, &handle, &m_transaction, &errors);
        io->Release();
    }
    const CString prefix = opc::FormatText(u"Async Read (%s) : ", CurrentItem->ItemID);
    if (FAILED(hr))
        ReportError(prefix, hr);
    else if (errors && FAILED(errors[0]))
        ReportError(prefix, errors[0]);
    if (errors) CoTaskMemFree(errors);
    return FALSE;
}

// Asks the server to send the current values of the group's active items from the device. They
// arrive like ordinary data changes and not as a result of this call.
void OPCClientDoc::Refresh() {
    if (!m_group) return;
    if (!m_da2) {
        IOPCAsyncIO* io = nullptr;
        if (FAILED(m_group->QueryInterface(IID_IOPCAsyncIO, reinterpret_cast<void**>(&io))) || !io) return;
        const HRESULT hr = io->Refresh(m_dataCookie, OPC_DS_DEVICE, &m_transaction);
        io->Release();
        if (FAILED(hr)) ReportError(u"Refresh : ", hr);
        return;
    }
    IOPCAsyncIO2* io = nullptr;
    if (FAILED(m_group->QueryInterface(IID_IOPCAsyncIO2, reinterpret_cast<void**>(&io))) || !io) return;
    m_transaction = 2;
    // The transaction number 2 comes back in OnDataChange. Being nonzero, it makes ApplyTo pass on
    // entries with an error too.
    const HRESULT hr = io->Refresh2(OPC_DS_DEVICE, 2, &m_transaction);
    io->Release();
    if (FAILED(hr)) ReportError(u"Refresh2 : ", hr);
}

// Does nothing without a group or a selected item. Otherwise the item is deactivated and removed
// at the server and then deleted here, whatever the server answers to the two calls.
void OPCClientDoc::RemoveCurrentItem() {
    EnterCriticalSection(&m_lock);
    IOPCItemMgt* mgt = nullptr;
    if (m_group && CurrentItem && SUCCEEDED(m_group->QueryInterface(IID_IOPCItemMgt, reinterpret_cast<void**>(&mgt))) &&
        mgt) {
        OPCHANDLE handle = CurrentItem->ServerHandle;
        HRESULT* errors = nullptr;
        if (SUCCEEDED(mgt->SetActiveState(1, &handle, FALSE, &errors)) && errors) CoTaskMemFree(errors);
        errors = nullptr;
        if (SUCCEEDED(mgt->RemoveItems(1, &handle, &errors)) && errors) CoTaskMemFree(errors);
        mgt->Release();
        for (auto it = m_items.begin(); it != m_items.end(); ++it)
            if (*it == CurrentItem) {
                m_items.erase(it);
                break;
            }
        // Needs the handle, so it comes before the delete. Queued packets for this handle then
        // find no item and are skipped.
        m_byHandle.erase(CurrentItem->ClientHandle);
        delete CurrentItem;
        CurrentItem = nullptr;
    }
    LeaveCriticalSection(&m_lock);
}

// ---- the DA 1.0 streams ----------------------------------------------------------------------
//
// The records are the 32-bit layouts the servers write: a group header of
// five 32-bit words, item headers of 24 bytes (handle, value offset,
// quality, reserved, FILETIME), and each value a 16-byte VARIANT followed
// by what it points to (a BSTR's length and characters, or a SAFEARRAY of
// 24 bytes and its data). Every offset and length is checked against the
// stream before it is read.

namespace {

// U32 and U16 do not check bounds; a caller has to ask Has first. They copy with memcpy because
// offsets in a stream need not be aligned.
struct StreamReader {
    const BYTE* base;
    size_t size;
    // Written with a subtraction so that it cannot wrap. For size 100, offset 90 and length
    // 0xFFFFFFFF it compares the length with 10 and says no, where offset plus length could
    // overflow a 32-bit size_t.
    bool Has(size_t offset, size_t length) const { return offset <= size && length <= size - offset; }
    DWORD U32(size_t offset) const {
        DWORD v;
        std::memcpy(&v, base + offset, 4);
        return v;
    }
    WORD U16(size_t offset) const {
        WORD v;
        std::memcpy(&v, base + offset, 2);
        return v;
    }
};

// Sizes in the stream, not of the types in this build: in a 64-bit process VARIANT and SAFEARRAY
// are larger, so sizeof would be wrong here.
constexpr size_t kVariantSize = 16, kArrayHeader = 24;

// Size of a value inside the stream. A BSTR counts 4 because its place holds a 32-bit pointer. 0
// marks a type without data or one that is not supported.
size_t ElementSize(VARTYPE vt) {
    switch (vt) {
    case VT_I1:
    case VT_UI1: return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL: return 2;
    case VT_I4:
    case VT_UI4:
    case VT_R4:
    case VT_INT:
    case VT_UINT:
    case VT_ERROR:
    case VT_BSTR: return 4;
    case VT_I8:
    case VT_UI8:
    case VT_R8:
    case VT_CY:
    case VT_DATE: return 8;
    default: return 0;
    }
}

// The value at offset into out. E_INVALIDARG when the stream does not hold
// it, DISP_E_BADVARTYPE for a type no server writes into a stream,
// E_OUTOFMEMORY when it cannot be copied.
constexpr HRESULT kOutside = E_INVALIDARG;

// On S_OK out owns its string or array and the caller must clear it. On failure it is still
// VT_EMPTY, as nothing is assigned before the last check has passed.
HRESULT ReadStreamValue(const StreamReader& s, size_t offset, VARIANT& out) {
    VariantInit(&out);
    if (!s.Has(offset, kVariantSize)) return kOutside;
    const VARTYPE vt = s.U16(offset);
    // The value part of a VARIANT starts 8 bytes in, after the type and three reserved words.
    const size_t data = offset + 8;
    if (vt & VT_ARRAY) {
        const VARTYPE element = VARTYPE(vt & ~VT_ARRAY);
        const size_t header = offset + kVariantSize;
        // The first word is the number of dimensions; arrays with more than one are refused.
        if (!s.Has(header, kArrayHeader) || s.U16(header) != 1) return kOutside;
        // Offsets in the 32-bit SAFEARRAY: element size at 4, element count at 16, lower bound at
        // 20.
        const size_t cb = s.U32(header + 4), count = s.U32(header + 16);
        const LONG lower = LONG(s.U32(header + 20));
        // The size the server claims must match the type. The test for 0 catches an unsupported
        // type with a claimed size of 0, and keeps the division below from dividing by zero.
        if (cb != ElementSize(element) || cb == 0) return DISP_E_BADVARTYPE;
        const size_t table = header + kArrayHeader;
        // Dividing first keeps cb * count from wrapping. With 8-byte elements a count of
        // 0x20000000 would multiply to 0 in 32 bits and pass the second test; in a stream of 200
        // bytes the limit is 25.
        if (count > s.size / cb || !s.Has(table, cb * count)) return kOutside;
        SAFEARRAY* array = SafeArrayCreateVector(element, lower, ULONG(count));
        if (!array) return E_OUTOFMEMORY;
        if (element == VT_BSTR) {
            // Each string: 4-byte byte length, characters, 2-byte terminator.
            size_t at = table + cb * count;
            for (size_t i = 0; i < count; ++i) {
                // Destroying the array also frees the strings already put into it.
                if (!s.Has(at, 4)) return SafeArrayDestroy(array), kOutside;
                const size_t bytes = s.U32(at);
                if (bytes % 2 || !s.Has(at + 4, bytes)) return SafeArrayDestroy(array), kOutside;
                std::u16string text(bytes / 2, u'\0');
                std::memcpy(text.data(), s.base + at + 4, bytes);
                // Indexes start at the array's lower bound: with a lower bound of 1 the first
                // string goes to index 1.
                LONG index = lower + LONG(i);
                BSTR b = SysAllocString(text.c_str());
                // SafeArrayPutElement stores a copy of the string, so the local one is freed right
                // after.
                SafeArrayPutElement(array, &index, b);
                SysFreeString(b);
                // A string of three characters takes 4 + 6 + 2 = 12 bytes.
                at += 4 + bytes + 2;
            }
        } else {
            void* target = nullptr;
            SafeArrayAccessData(array, &target);
            std::memcpy(target, s.base + table, cb * count);
            SafeArrayUnaccessData(array);
        }
        out.vt = vt;
        out.parray = array;
        return S_OK;
    }
    if (vt == VT_BSTR) {
        // The pointer inside the VARIANT is meaningless in this process and is not read; the byte
        // length stands right behind the 16 bytes. An odd length cannot be UTF-16 and is refused.
        const size_t length = offset + kVariantSize;
        if (!s.Has(length, 4)) return kOutside;
        const size_t bytes = s.U32(length);
        if (bytes % 2 || !s.Has(length + 4, bytes)) return kOutside;
        std::u16string text(bytes / 2, u'\0');
        std::memcpy(text.data(), s.base + length + 4, bytes);
        out.vt = VT_BSTR;
        out.bstrVal = SysAllocString(text.c_str());
        return S_OK;
    }
    const size_t size = ElementSize(vt);
    // VT_EMPTY and VT_NULL are valid without data. Other types of size 0, among them those with
    // VT_BYREF, are refused, so no foreign address gets into a VARIANT.
    if (vt != VT_EMPTY && vt != VT_NULL && size == 0) return DISP_E_BADVARTYPE;
    out.vt = vt;
    if (size) std::memcpy(&out.llVal, s.base + data, size);
    return S_OK;
}

}  // namespace

// FALSE means the header was refused and no item was touched. TRUE means the stream was gone
// through, even if it reported failed writes or held unreadable values.
BOOL OPCClientDoc::ApplyDataStream(const BYTE* stream, size_t size, bool withTime) {
    // A null stream gets size 0 and fails the first header check.
    const StreamReader s{stream, stream ? size : 0};
    auto refuse = [&](const char16_t* why) {
        GetGlobalData().LogOPCClientText(CString(u"OPC data stream refused: ") + why, 2);
        return FALSE;
    };
    if (!withTime) {
        // The write-complete stream: count, group, transaction, status, then
        // (handle, error) pairs.
        if (!s.Has(0, 16)) return refuse(u"short header");
        const DWORD count = s.U32(0);
        const HRESULT status = HRESULT(s.U32(12));
        // Has(0, 16) was checked before, so the subtraction cannot wrap. A stream of 40 bytes has
        // room for (40 - 16) / 8 = 3 pairs.
        if (count > (s.size - 16) / 8) return refuse(u"item count beyond the stream");
        // A failed status covers the whole write, so the pairs are not reported one by one.
        if (FAILED(status)) {
            ReportError(u"ASync Write: ", status);
            return TRUE;
        }
        for (DWORD i = 0; i < count; ++i)
            if (const HRESULT error = HRESULT(s.U32(16 + 8 * i + 4)); FAILED(error))
                ReportError(u"ASync Write: ", error);
        return TRUE;
    }
    constexpr size_t groupHeader = 20, itemHeader = 24;
    if (!s.Has(0, groupHeader)) return refuse(u"short header");
    const DWORD count = s.U32(4);
    // For 68 bytes the limit is (68 - 20) / 24 = 2 items. All item headers are thereby known to
    // lie inside the stream, so the loop reads them without further checks.
    if (count > (s.size - groupHeader) / itemHeader) return refuse(u"item count beyond the stream");
    for (DWORD i = 0; i < count; ++i) {
        // The second item, i = 1, has its header at 20 + 24 = 44.
        const size_t at = groupHeader + i * itemHeader;
        const OPCHANDLE handle = s.U32(at);
        // Counted from the start of the stream and not yet checked; ReadStreamValue does that.
        const size_t valueOffset = s.U32(at + 4);
        const WORD quality = s.U16(at + 8);
        FILETIME stamp;
        stamp.dwLowDateTime = s.U32(at + 12);
        stamp.dwHighDateTime = s.U32(at + 16);
        // May be null for an item removed in the meantime. Its value is still read and freed, but
        // not applied.
        Item* item = FindItem(handle);
        VARIANT value;
        const HRESULT read = ReadStreamValue(s, valueOffset, value);
        if (FAILED(read)) {
            // This value only is lost: the item is marked and its variable
            // shows bad quality; the other values of the stream still count.
            VariantClear(&value);
            value.vt = VT_ERROR;
            value.scode = read;
            CString text;
            text.Format(u"OPC data stream: the value of item '%s' is unreadable (0x%08X)",
                        item ? item->ItemID.GetString() : u"?", unsigned(read));
            GetGlobalData().LogOPCClientText(text, 2);
            if (item) UpdateItem(item, &value, OPC_QUALITY_BAD, &stamp);
            continue;
        }
        if (item) UpdateItem(item, &value, quality, &stamp);
        // UpdateItem made its own copy, so the string or array read from the stream is freed here.
        VariantClear(&value);
    }
    return TRUE;
}
