// The stand-in OPC DA server. One process-wide item space under one lock;
// server and group objects are COM objects of their own. Callbacks are made
// outside the lock, on the thread that caused them (a control call, or the
// client's own read, write or refresh).
#include "platform/platform.h"

#include "tools/opcserver/OpcStandIn.h"

#include "platform/com/ClassRegistry.h"
#include "platform/com/ComPtr.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/SafeArray.h"

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

namespace opcstandin {
namespace {

// Keeps one process-wide set of named items and serves them through COM servers and groups, by
// connection points or, in an older mode, by data streams to advise sinks. Clients get a Server
// from the class factory and Groups from that, whose items refer to the shared ones by id. A
// client write or a control call changes an item under the space lock, collects entries for each
// active group that shows it, takes a reference on that group, and fires the callbacks once the
// lock is dropped. While the space is down, new servers, new groups and reads fail until Restart.
struct ItemData {
    VARIANT value;
    WORD quality = OPC_QUALITY_GOOD;
    FILETIME stamp{};
    std::vector<VARIANT> writes;
};

class Group;
class Server;

CLIPFORMAT DataTimeFormat() {
    static const CLIPFORMAT format = CLIPFORMAT(RegisterClipboardFormat(u"OPCSTMFORMATDATATIME"));
    return format;
}
CLIPFORMAT WriteCompleteFormat() {
    static const CLIPFORMAT format = CLIPFORMAT(RegisterClipboardFormat(u"OPCSTMFORMATWRITECOMPLETE"));
    return format;
}

// State shared by all servers and groups. The two sets hold plain pointers without a reference;
// Group::Release and ~Server take them out under the lock. The mutex has to be recursive because
// ~Server holds it while it releases its groups, and Group::Release locks it again.
struct Space {
    std::recursive_mutex lock;
    std::map<std::u16string, ItemData> items;
    std::set<Group*> groups;
    std::set<Server*> servers;
    bool down = false;
    DWORD maxRate = 0;
    int refreshes = 0;
    int createdServers = 0;
    // Atomic because AddItems reads it before it takes the lock, so that its sleep does not keep
    // the lock from others.
    std::atomic<DWORD> addDelay{0};
    // Copied into a group when it is made, so a change affects only later groups.
    bool da10 = false;
    bool da10DataObject = true;
    int da10Writes = 0;
};

Space& TheSpace() {
    static Space* space = new Space;  // outlives late releases at exit
    return *space;
}

FILETIME Now() {
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    return ft;
}

// The copy belongs to the caller, who frees it with CoTaskMemFree, as COM asks for strings handed
// out. The extra element holds the terminating zero.
LPWSTR TaskText(const std::u16string& text) {
    auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(char16_t)));
    std::memcpy(out, text.c_str(), (text.size() + 1) * sizeof(char16_t));
    return out;
}

// Overwrites v without clearing it, so v must not own anything at that time. The new array runs
// from index 0 and its elements are zero.
void ArrayOf(VARIANT& v, VARTYPE vt, ULONG n) {
    VariantInit(&v);
    v.vt = VARTYPE(VT_ARRAY | vt);
    v.parray = SafeArrayCreateVector(vt, 0, n);
}

// Frees the values and write records of all items, then builds the standard set. The caller must
// hold the space lock. The type given to each item here is the one later writes are converted to.
void FillDefaults(Space& s) {
    for (auto& [id, item] : s.items) {
        VariantClear(&item.value);
        for (auto& w : item.writes) VariantClear(&w);
    }
    s.items.clear();
    // Takes over v as it stands: a string or array in it now belongs to the map. That is why v is
    // refilled below without VariantClear, which would free the stored value.
    auto add = [&](const char16_t* id, VARIANT v) {
        ItemData d;
        d.value = v;
        d.stamp = Now();
        s.items.emplace(id, std::move(d));
    };
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BOOL, v.boolVal = VARIANT_FALSE, add(u"Bool", v);
    v.vt = VT_I1, v.cVal = 0, add(u"Int1", v);
    v.vt = VT_UI1, v.bVal = 0, add(u"UInt1", v);
    v.vt = VT_I2, v.iVal = 0, add(u"Int2", v);
    v.vt = VT_UI2, v.uiVal = 0, add(u"UInt2", v);
    v.vt = VT_I4, v.lVal = 0, add(u"Int4", v);
    v.vt = VT_UI4, v.ulVal = 0, add(u"UInt4", v);
    v.vt = VT_I8, v.llVal = 0, add(u"Int8", v);
    v.vt = VT_UI8, v.ullVal = 0, add(u"UInt8", v);
    v.vt = VT_R4, v.fltVal = 0, add(u"Real4", v);
    v.vt = VT_R8, v.dblVal = 0, add(u"Real8", v);
    v.vt = VT_CY, v.cyVal.int64 = 0, add(u"Money", v);
    v.vt = VT_DATE, v.date = 0, add(u"Date", v);
    v.vt = VT_BSTR, v.bstrVal = SysAllocString(u""), add(u"Text", v);
    ArrayOf(v, VT_BOOL, 4), add(u"BoolArray", v);
    ArrayOf(v, VT_UI1, 4), add(u"ByteArray", v);
    ArrayOf(v, VT_I4, 4), add(u"Int4Array", v);
}

// One item value on its way to a client. value is a copy made for this entry, but plain copies of
// the struct share its string or array, so just one holder may clear it.
struct Entry {
    OPCHANDLE client;
    VARIANT value;
    WORD quality;
    FILETIME stamp;
};

// One client group. It holds the item references, the sinks and the settings, while the values
// stay in the space. The space lock guards the item references, m_adviseLock the stream sinks. The
// group lives until its last reference goes, so a client may keep it beyond its server.
class Group final : public IOPCGroupStateMgt,
                    public IOPCItemMgt,
                    public IOPCSyncIO,
                    public IOPCAsyncIO2,
                    public IOPCAsyncIO,
                    public IDataObject,
                    public IConnectionPointContainer {
public:
    Group(Server* server, std::u16string name, BOOL active, DWORD rate, OPCHANDLE clientGroup, OPCHANDLE handle)
        : m_server(server), m_name(std::move(name)), m_active(active), m_rate(rate), m_clientGroup(clientGroup),
          m_handle(handle), m_da10(TheSpace().da10), m_dataObject(TheSpace().da10DataObject),
          m_dataPoint(this, IID_IOPCDataCallback) {}
    ~Group() {
        // Sinks that were not unadvised still hold the reference taken in DAdvise.
        for (auto& [cookie, advise] : m_advises) advise.sink->Release();
    }
    bool Da10() const { return m_da10; }
    int AdviseCount() {
        std::lock_guard guard(m_adviseLock);
        return int(m_advises.size());
    }

    OPCHANDLE Handle() const { return m_handle; }
    const std::u16string& Name() const { return m_name; }
    DWORD Rate() const { return m_rate; }
    BOOL Active() const { return m_active; }
    void Detach() { m_server = nullptr; }

    // Under the space lock: the entries of this group that show the item.
    void Collect(const std::u16string& itemId, const ItemData& data, std::vector<Entry>& out) {
        // An item added twice to the group has two handles and gives two entries, each with its
        // own client handle and its own requested type.
        for (auto& [handle, item] : m_items)
            if (item.id == itemId && item.active) out.push_back(MakeEntry(item, data));
    }

    // Outside the space lock.
    void FireDataChange(DWORD transaction, std::vector<Entry>& entries, DWORD connection = 0) {
        // Takes over the entries: their values are cleared on both paths below, so callers must
        // not use or clear them afterwards. With no entries nothing is sent.
        if (entries.empty()) return;
        if (m_da10) {
            SendStream(DataStream(transaction, entries), DataTimeFormat(), connection);
            for (auto& e : entries) VariantClear(&e.value);
            return;
        }
        std::vector<OPCHANDLE> handles;
        std::vector<VARIANT> values;
        std::vector<WORD> qualities;
        std::vector<FILETIME> stamps;
        std::vector<HRESULT> errors;
        for (auto& e : entries) {
            handles.push_back(e.client);
            // A shallow copy: string and array pointers are shared with the entry. The values must
            // therefore live until the last sink has returned, and they are freed once, through
            // entries.
            values.push_back(e.value);
            qualities.push_back(e.quality);
            stamps.push_back(e.stamp);
            errors.push_back(S_OK);
        }
        ForEachSink([&](IOPCDataCallback* sink) {
            sink->OnDataChange(transaction, m_clientGroup, S_OK, S_OK, DWORD(entries.size()), handles.data(),
                               values.data(), qualities.data(), stamps.data(), errors.data());
        });
        for (auto& e : entries) VariantClear(&e.value);
    }

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        // The mode decides the asynchronous interface: a group offers IOPCAsyncIO2 or IOPCAsyncIO,
        // not both. IUnknown is answered with the same base each time, since COM compares that
        // pointer to tell objects apart.
        if (riid == IID_IUnknown || riid == IID_IOPCGroupStateMgt)
            *ppv = static_cast<IOPCGroupStateMgt*>(this);
        else if (riid == IID_IOPCItemMgt)
            *ppv = static_cast<IOPCItemMgt*>(this);
        else if (riid == IID_IOPCSyncIO)
            *ppv = static_cast<IOPCSyncIO*>(this);
        else if (riid == IID_IOPCAsyncIO2 && !m_da10)
            *ppv = static_cast<IOPCAsyncIO2*>(this);
        else if (riid == IID_IOPCAsyncIO && m_da10)
            *ppv = static_cast<IOPCAsyncIO*>(this);
        else if (riid == IID_IDataObject && m_da10 && m_dataObject)
            *ppv = static_cast<IDataObject*>(this);
        else if (riid == IID_IConnectionPointContainer)
            *ppv = static_cast<IConnectionPointContainer*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return m_ref.Add(); }
    STDMETHODIMP_(ULONG) Release() override;

    // IOPCGroupStateMgt
    STDMETHODIMP GetState(DWORD* pUpdateRate, BOOL* pActive, LPWSTR* ppName, LONG* pTimeBias, FLOAT* pDeadband,
                          DWORD* pLCID, OPCHANDLE* phClientGroup, OPCHANDLE* phServerGroup) override {
        std::lock_guard guard(TheSpace().lock);
        if (TheSpace().down) return E_FAIL;
        if (pUpdateRate) *pUpdateRate = m_rate;
        if (pActive) *pActive = m_active;
        if (ppName) *ppName = TaskText(m_name);
        if (pTimeBias) *pTimeBias = m_timeBias;
        if (pDeadband) *pDeadband = m_deadband;
        if (pLCID) *pLCID = m_lcid;
        if (phClientGroup) *phClientGroup = m_clientGroup;
        if (phServerGroup) *phServerGroup = m_handle;
        return S_OK;
    }
    STDMETHODIMP SetState(DWORD* pRequested, DWORD* pRevised, BOOL* pActive, LONG* pTimeBias, FLOAT* pDeadband,
                          DWORD* pLCID, OPCHANDLE* phClientGroup) override {
        std::lock_guard guard(TheSpace().lock);
        if (TheSpace().down) return E_FAIL;
        HRESULT hr = S_OK;
        // Null leaves a setting alone. The requested rate is read before the revised one is
        // stored, so AddGroup may pass one variable for both.
        if (pRequested) {
            m_rate = *pRequested;
            // With a limit of 1000, a request for 2000 gives 1000 and OPC_S_UNSUPPORTEDRATE, while
            // a request for 500 stays 500 with S_OK.
            if (TheSpace().maxRate && m_rate > TheSpace().maxRate) {
                m_rate = TheSpace().maxRate;
                hr = OPC_S_UNSUPPORTEDRATE;
            }
        }
        if (pRevised) *pRevised = m_rate;
        if (pActive) m_active = *pActive;
        if (pTimeBias) m_timeBias = *pTimeBias;
        if (pDeadband) m_deadband = *pDeadband;
        if (pLCID) m_lcid = *pLCID;
        if (phClientGroup) m_clientGroup = *phClientGroup;
        return hr;
    }
    STDMETHODIMP SetName(LPCWSTR szName) override {
        if (!szName) return E_INVALIDARG;
        std::lock_guard guard(TheSpace().lock);
        m_name = szName;
        return S_OK;
    }

    // IOPCItemMgt
    STDMETHODIMP AddItems(DWORD count, OPCITEMDEF* defs, OPCITEMRESULT** ppResults, HRESULT** ppErrors) override {
        if (!defs || !ppResults || !ppErrors) return E_INVALIDARG;
        if (const DWORD delay = TheSpace().addDelay.load()) Sleep(delay);
        std::lock_guard guard(TheSpace().lock);
        if (TheSpace().down) return E_FAIL;
        // One element is reserved even for a count of 0, so the client gets blocks it can free.
        // Both arrays pass to the caller.
        auto* results = static_cast<OPCITEMRESULT*>(CoTaskMemAlloc(sizeof(OPCITEMRESULT) * (count ? count : 1)));
        auto* errors = static_cast<HRESULT*>(CoTaskMemAlloc(sizeof(HRESULT) * (count ? count : 1)));
        HRESULT hr = S_OK;
        for (DWORD i = 0; i < count; ++i) {
            results[i] = {};
            const std::u16string id = defs[i].szItemID ? defs[i].szItemID : u"";
            auto it = TheSpace().items.find(id);
            if (it == TheSpace().items.end()) {
                errors[i] = OPC_E_UNKNOWNITEMID;
                hr = S_FALSE;
                continue;
            }
            const VARTYPE canonical = it->second.value.vt;
            const VARTYPE requested = defs[i].vtRequestedDataType;
            // The test converts the value held at this moment, so the answer can change over time:
            // a Text item holding "12" can be requested as VT_I4, one holding "abc" cannot.
            if (requested != VT_EMPTY && requested != canonical) {
                VARIANT probe;
                VariantInit(&probe);
                const bool fits = SUCCEEDED(VariantChangeType(&probe, &it->second.value, 0, requested));
                VariantClear(&probe);
                if (!fits) {
                    errors[i] = OPC_E_BADTYPE;
                    hr = S_FALSE;
                    continue;
                }
            }
            // Handles count up from 1 within this group and are not given again after RemoveItems,
            // so an old handle does not hit a newer item.
            const OPCHANDLE handle = m_nextHandle++;
            m_items[handle] = {id, defs[i].hClient, requested, defs[i].bActive != FALSE};
            results[i].hServer = handle;
            results[i].vtCanonicalDataType = canonical;
            results[i].dwAccessRights = 3;
            errors[i] = S_OK;
        }
        *ppResults = results;
        *ppErrors = errors;
        return hr;
    }
    STDMETHODIMP RemoveItems(DWORD count, OPCHANDLE* handles, HRESULT** ppErrors) override {
        if (!handles || !ppErrors) return E_INVALIDARG;
        std::lock_guard guard(TheSpace().lock);
        auto* errors = static_cast<HRESULT*>(CoTaskMemAlloc(sizeof(HRESULT) * (count ? count : 1)));
        HRESULT hr = S_OK;
        for (DWORD i = 0; i < count; ++i) {
            // erase returns the number removed, so a handle named twice in one call succeeds the
            // first time and gets OPC_E_INVALIDHANDLE the second.
            errors[i] = m_items.erase(handles[i]) ? S_OK : OPC_E_INVALIDHANDLE;
            if (FAILED(errors[i])) hr = S_FALSE;
        }
        *ppErrors = errors;
        return hr;
    }
    STDMETHODIMP SetActiveState(DWORD count, OPCHANDLE* handles, BOOL active, HRESULT** ppErrors) override {
        if (!handles || !ppErrors) return E_INVALIDARG;
        std::lock_guard guard(TheSpace().lock);
        auto* errors = static_cast<HRESULT*>(CoTaskMemAlloc(sizeof(HRESULT) * (count ? count : 1)));
        for (DWORD i = 0; i < count; ++i) {
            auto it = m_items.find(handles[i]);
            errors[i] = it == m_items.end() ? OPC_E_INVALIDHANDLE : S_OK;
            if (it != m_items.end()) it->second.active = active != FALSE;
        }
        *ppErrors = errors;
        return S_OK;
    }

    // IOPCSyncIO
    STDMETHODIMP Read(OPCDATASOURCE, DWORD count, OPCHANDLE* handles, OPCITEMSTATE** ppValues,
                      HRESULT** ppErrors) override {
        if (!handles || !ppValues || !ppErrors) return E_INVALIDARG;
        std::lock_guard guard(TheSpace().lock);
        if (TheSpace().down) return E_FAIL;
        auto* states = static_cast<OPCITEMSTATE*>(CoTaskMemAlloc(sizeof(OPCITEMSTATE) * (count ? count : 1)));
        auto* errors = static_cast<HRESULT*>(CoTaskMemAlloc(sizeof(HRESULT) * (count ? count : 1)));
        HRESULT hr = S_OK;
        for (DWORD i = 0; i < count; ++i) {
            // Set up before the handle check, so that an unknown handle still leaves an empty
            // VARIANT the client can clear.
            std::memset(&states[i], 0, sizeof(OPCITEMSTATE));
            VariantInit(&states[i].vDataValue);
            auto it = m_items.find(handles[i]);
            if (it == m_items.end()) {
                errors[i] = OPC_E_INVALIDHANDLE;
                hr = S_FALSE;
                continue;
            }
            // The value changes hands without a second copy: e is not cleared here, and the client
            // frees what states receives.
            const Entry e = MakeEntry(it->second, TheSpace().items[it->second.id]);
            states[i].hClient = e.client;
            states[i].vDataValue = e.value;
            states[i].wQuality = e.quality;
            states[i].ftTimeStamp = e.stamp;
            errors[i] = S_OK;
        }
        *ppValues = states;
        *ppErrors = errors;
        return hr;
    }
    STDMETHODIMP Write(DWORD count, OPCHANDLE* handles, VARIANT* values, HRESULT** ppErrors) override {
        if (!handles || !values || !ppErrors) return E_INVALIDARG;
        auto* errors = static_cast<HRESULT*>(CoTaskMemAlloc(sizeof(HRESULT) * (count ? count : 1)));
        HRESULT hr = S_OK;
        for (DWORD i = 0; i < count; ++i) {
            // WriteOne locks for itself and fires callbacks after unlocking. Holding the lock here
            // would carry it into the client's sinks, because the mutex is recursive.
            errors[i] = WriteOne(handles[i], values[i]);
            if (FAILED(errors[i])) hr = S_FALSE;
        }
        *ppErrors = errors;
        return hr;
    }

    // IOPCAsyncIO2
    STDMETHODIMP Read(DWORD count, OPCHANDLE* handles, DWORD transaction, DWORD* pCancel, HRESULT** ppErrors) override {
        if (!handles || !pCancel || !ppErrors) return E_INVALIDARG;
        if (m_dataPoint.SinkCount() == 0) return CONNECT_E_NOCONNECTION;
        std::vector<Entry> entries;
        auto* errors = static_cast<HRESULT*>(CoTaskMemAlloc(sizeof(HRESULT) * (count ? count : 1)));
        {
            std::lock_guard guard(TheSpace().lock);
            if (TheSpace().down) {
                CoTaskMemFree(errors);
                return E_FAIL;
            }
            for (DWORD i = 0; i < count; ++i) {
                auto it = m_items.find(handles[i]);
                errors[i] = it == m_items.end() ? OPC_E_INVALIDHANDLE : S_OK;
                if (it != m_items.end()) entries.push_back(MakeEntry(it->second, TheSpace().items[it->second.id]));
            }
        }
        *pCancel = ++m_cancel;
        *ppErrors = errors;
        std::vector<OPCHANDLE> hs;
        std::vector<VARIANT> vs;
        std::vector<WORD> qs;
        std::vector<FILETIME> ts;
        std::vector<HRESULT> es;
        for (auto& e : entries)
            hs.push_back(e.client), vs.push_back(e.value), qs.push_back(e.quality), ts.push_back(e.stamp),
                es.push_back(S_OK);
        // The sinks run before this call returns, on the client's own thread. The cancel number
        // and the errors must be stored before this point, as a sink may already look at them.
        ForEachSink([&](IOPCDataCallback* sink) {
            sink->OnReadComplete(transaction, m_clientGroup, S_OK, S_OK, DWORD(entries.size()), hs.data(), vs.data(),
                                 qs.data(), ts.data(), es.data());
        });
        for (auto& e : entries) VariantClear(&e.value);
        return S_OK;
    }
    STDMETHODIMP Write(DWORD count, OPCHANDLE* handles, VARIANT* values, DWORD transaction, DWORD* pCancel,
                       HRESULT** ppErrors) override {
        if (!handles || !values || !pCancel || !ppErrors) return E_INVALIDARG;
        if (m_dataPoint.SinkCount() == 0) return CONNECT_E_NOCONNECTION;
        auto* errors = static_cast<HRESULT*>(CoTaskMemAlloc(sizeof(HRESULT) * (count ? count : 1)));
        std::vector<OPCHANDLE> clients;
        std::vector<HRESULT> results;
        for (DWORD i = 0; i < count; ++i) {
            errors[i] = S_OK;
            // The true result goes to OnWriteComplete, while errors reports S_OK for each item.
            // WriteOne must run before the lock below is taken; it fires the data changes, so
            // these reach the client ahead of the completion.
            results.push_back(WriteOne(handles[i], values[i]));
            std::lock_guard guard(TheSpace().lock);
            auto it = m_items.find(handles[i]);
            clients.push_back(it == m_items.end() ? 0 : it->second.client);
        }
        *pCancel = ++m_cancel;
        *ppErrors = errors;
        ForEachSink([&](IOPCDataCallback* sink) {
            sink->OnWriteComplete(transaction, m_clientGroup, S_OK, count, clients.data(), results.data());
        });
        return S_OK;
    }
    STDMETHODIMP Refresh2(OPCDATASOURCE, DWORD transaction, DWORD* pCancel) override {
        if (!pCancel) return E_INVALIDARG;
        std::vector<Entry> entries;
        {
            std::lock_guard guard(TheSpace().lock);
            // An inactive group refuses, and inactive items are left out. With no active item the
            // call still succeeds, but FireDataChange sends nothing.
            if (TheSpace().down || !m_active) return E_FAIL;
            ++TheSpace().refreshes;
            for (auto& [handle, item] : m_items)
                if (item.active) entries.push_back(MakeEntry(item, TheSpace().items[item.id]));
        }
        *pCancel = ++m_cancel;
        FireDataChange(transaction, entries);
        return S_OK;
    }

    // IConnectionPointContainer
    STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints** ppEnum) override {
        plat::ConnectionPoint* points[] = {&m_dataPoint};
        return plat::EnumConnectionPointsOf(points, 1, ppEnum);
    }
    STDMETHODIMP FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) override {
        // In the older mode changes travel through DAdvise, so no connection point is found
        // although the container interface itself is offered.
        if (m_da10) {
            if (ppCP) *ppCP = nullptr;
            return CONNECT_E_NOCONNECTION;
        }
        plat::ConnectionPoint* points[] = {&m_dataPoint};
        return plat::FindConnectionPointIn(points, 1, riid, ppCP);
    }

    // IOPCAsyncIO: results go back as streams through the named connection.
    STDMETHODIMP Read(DWORD connection, OPCDATASOURCE, DWORD count, OPCHANDLE* handles, DWORD* pTransaction,
                      HRESULT** ppErrors) override {
        if (!handles || !pTransaction || !ppErrors || count == 0) return E_INVALIDARG;
        // Cookies start at 1, so connection 0 fails here and does not reach SendStream, where it
        // would mean every sink of the format.
        if (!HasAdvise(connection, DataTimeFormat())) return CONNECT_E_NOCONNECTION;
        auto* errors = static_cast<HRESULT*>(CoTaskMemAlloc(sizeof(HRESULT) * count));
        std::vector<Entry> entries;
        {
            std::lock_guard guard(TheSpace().lock);
            if (TheSpace().down) {
                CoTaskMemFree(errors);
                return E_FAIL;
            }
            for (DWORD i = 0; i < count; ++i) {
                auto it = m_items.find(handles[i]);
                errors[i] = it == m_items.end() ? OPC_E_INVALIDHANDLE : S_OK;
                if (it != m_items.end()) entries.push_back(MakeEntry(it->second, TheSpace().items[it->second.id]));
            }
        }
        *pTransaction = ++m_cancel;
        *ppErrors = errors;
        FireDataChange(*pTransaction, entries, connection);
        return S_OK;
    }
    STDMETHODIMP Write(DWORD connection, DWORD count, OPCHANDLE* handles, VARIANT* values, DWORD* pTransaction,
                       HRESULT** ppErrors) override {
        if (!handles || !values || !pTransaction || !ppErrors || count == 0) return E_INVALIDARG;
        if (!HasAdvise(connection, WriteCompleteFormat())) return CONNECT_E_NOCONNECTION;
        {
            std::lock_guard guard(TheSpace().lock);
            // Counts calls, not items, and does so even if the items then fail.
            ++TheSpace().da10Writes;
        }
        auto* errors = static_cast<HRESULT*>(CoTaskMemAlloc(sizeof(HRESULT) * count));
        std::vector<std::pair<OPCHANDLE, HRESULT>> results;
        for (DWORD i = 0; i < count; ++i) {
            errors[i] = S_OK;
            const HRESULT hr = WriteOne(handles[i], values[i]);
            std::lock_guard guard(TheSpace().lock);
            auto it = m_items.find(handles[i]);
            results.emplace_back(it == m_items.end() ? 0 : it->second.client, hr);
        }
        *pTransaction = ++m_cancel;
        *ppErrors = errors;
        // The stream has a 16-byte header and 8 bytes per item for client handle and result. Two
        // items make 32 bytes, with the second record at 24.
        std::vector<BYTE> stream(16 + 8 * results.size());
        const DWORD header[4] = {DWORD(results.size()), m_clientGroup, *pTransaction, DWORD(S_OK)};
        std::memcpy(stream.data(), header, 16);
        for (size_t i = 0; i < results.size(); ++i) {
            const DWORD record[2] = {results[i].first, DWORD(results[i].second)};
            std::memcpy(&stream[16 + 8 * i], record, 8);
        }
        SendStream(stream, WriteCompleteFormat(), connection);
        return S_OK;
    }
    STDMETHODIMP Refresh(DWORD connection, OPCDATASOURCE, DWORD* pTransaction) override {
        if (!pTransaction) return E_INVALIDARG;
        if (!HasAdvise(connection, DataTimeFormat())) return CONNECT_E_NOCONNECTION;
        std::vector<Entry> entries;
        {
            std::lock_guard guard(TheSpace().lock);
            if (TheSpace().down || !m_active) return E_FAIL;
            ++TheSpace().refreshes;
            for (auto& [handle, item] : m_items)
                if (item.active) entries.push_back(MakeEntry(item, TheSpace().items[item.id]));
        }
        *pTransaction = ++m_cancel;
        FireDataChange(*pTransaction, entries, connection);
        return S_OK;
    }
    // The asynchronous calls have delivered their results by the time they return, so there is
    // nothing left to cancel.
    STDMETHODIMP Cancel(DWORD) override { return E_FAIL; }

    // IDataObject
    STDMETHODIMP GetData(FORMATETC*, STGMEDIUM*) override { return DV_E_FORMATETC; }
    STDMETHODIMP DAdvise(FORMATETC* format, DWORD, IAdviseSink* sink, DWORD* pConnection) override {
        if (!format || !sink || !pConnection) return E_INVALIDARG;
        *pConnection = 0;
        if (format->cfFormat != DataTimeFormat() && format->cfFormat != WriteCompleteFormat()) return DV_E_FORMATETC;
        if (format->tymed != TYMED_HGLOBAL) return DV_E_TYMED;
        // The map keeps this reference until DUnadvise or the destructor gives it back.
        sink->AddRef();
        std::lock_guard guard(m_adviseLock);
        *pConnection = ++m_nextCookie;
        m_advises[*pConnection] = {format->cfFormat, sink};
        return S_OK;
    }
    STDMETHODIMP DUnadvise(DWORD connection) override {
        IAdviseSink* sink = nullptr;
        {
            std::lock_guard guard(m_adviseLock);
            auto it = m_advises.find(connection);
            if (it == m_advises.end()) return OLE_E_NOCONNECTION;
            sink = it->second.sink;
            m_advises.erase(it);
        }
        // Released after the lock is dropped: the last Release runs client code, which may call
        // back into this group, and m_adviseLock is not recursive.
        sink->Release();
        return S_OK;
    }

    // Hands the bytes as they stand to every sink of that format (connection
    // 0) or to the one connection, in a block of exactly their size.
    void SendStream(const std::vector<BYTE>& bytes, CLIPFORMAT format, DWORD connection = 0) {
        // The sinks are collected with a reference each and called without the lock, so a sink may
        // unadvise itself during the callback.
        std::vector<IAdviseSink*> sinks;
        {
            std::lock_guard guard(m_adviseLock);
            for (auto& [cookie, advise] : m_advises)
                if (advise.format == format && (connection == 0 || cookie == connection)) {
                    advise.sink->AddRef();
                    sinks.push_back(advise.sink);
                }
        }
        for (IAdviseSink* sink : sinks) {
            // Each sink gets a block of its own, which ReleaseStgMedium frees after the call
            // because the medium names no other owner.
            HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
            if (void* at = block ? GlobalLock(block) : nullptr) {
                if (!bytes.empty()) std::memcpy(at, bytes.data(), bytes.size());
                GlobalUnlock(block);
                FORMATETC f{format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
                STGMEDIUM medium{TYMED_HGLOBAL, block, nullptr};
                sink->OnDataChange(&f, &medium);
                ReleaseStgMedium(&medium);
            } else if (block) {
                GlobalFree(block);
            }
            sink->Release();
        }
    }

private:
    struct Advise {
        CLIPFORMAT format;
        IAdviseSink* sink;
    };

    bool HasAdvise(DWORD connection, CLIPFORMAT format) {
        std::lock_guard guard(m_adviseLock);
        auto it = m_advises.find(connection);
        return it != m_advises.end() && it->second.format == format;
    }

    // The data stream: group header, item headers, then each value as a
    // VARIANT followed by its string or its one-dimensional array.
    std::vector<BYTE> DataStream(DWORD transaction, const std::vector<Entry>& entries) const {
        // Room for the headers comes first: 20 bytes for the group and 24 per item. Values are
        // appended behind them, so with two items the first value starts at 68. Bytes not set
        // below stay zero.
        std::vector<BYTE> out(20 + 24 * entries.size());
        auto put = [&out](size_t at, const void* what, size_t n) {
            // Growing may move the buffer, so the code below works with offsets instead of
            // pointers.
            if (out.size() < at + n) out.resize(at + n);
            std::memcpy(&out[at], what, n);
        };
        auto put32 = [&put](size_t at, DWORD v) { put(at, &v, 4); };
        put32(4, DWORD(entries.size()));
        put32(8, m_clientGroup);
        put32(12, transaction);
        for (size_t i = 0; i < entries.size(); ++i) {
            const Entry& e = entries[i];
            const size_t header = 20 + 24 * i, value = out.size();
            put32(header, e.client);
            put32(header + 4, DWORD(value));
            put(header + 8, &e.quality, 2);
            put(header + 12, &e.stamp, 8);
            put(value, &e.value.vt, 2);
            // The value image takes 16 bytes on any platform, the size of a 32-bit VARIANT.
            // sizeof(VARIANT) would not do here, as it is 24 in a 64-bit build.
            out.resize(value + 16);
            if (e.value.vt == VT_BSTR) {
                const DWORD bytes = e.value.bstrVal ? SysStringByteLen(e.value.bstrVal) : 0;
                // The text follows as a byte count, the characters and two zero bytes. For "AB"
                // the whole value takes 16 + 4 + 4 + 2 = 26 bytes.
                put32(value + 16, bytes);
                if (bytes) put(value + 20, e.value.bstrVal, bytes);
                out.resize(value + 20 + bytes + 2);
            } else if ((e.value.vt & VT_ARRAY) && e.value.parray) {
                SAFEARRAY* array = e.value.parray;
                const DWORD cb = array->cbElements, count = array->rgsabound[0].cElements;
                const WORD dims = 1;
                // The fields stand at the offsets of a 32-bit SAFEARRAY with one bound, and the
                // elements start at 40. Int4Array with its four elements takes 40 + 16 = 56 bytes.
                put(value + 16, &dims, 2);
                put32(value + 20, cb);
                put32(value + 32, count);
                put32(value + 36, DWORD(array->rgsabound[0].lLbound));
                void* data = nullptr;
                if (SUCCEEDED(SafeArrayAccessData(array, &data))) {
                    out.resize(value + 40 + size_t(cb) * count);
                    if (count) std::memcpy(&out[value + 40], data, size_t(cb) * count);
                    SafeArrayUnaccessData(array);
                }
            } else {
                // Scalars fill at most the 8 bytes of the union, so copying all 8 covers them
                // without a case per type.
                std::memcpy(&out[value + 8], &e.value.llVal, 8);
            }
        }
        put32(0, DWORD(out.size()));
        return out;
    }

    // A group's view of a shared item. It names the item by id instead of pointing at it, so it
    // survives the rebuilding of the items in Reset. VT_EMPTY in requested asks for the item's own
    // type.
    struct ItemRef {
        std::u16string id;
        OPCHANDLE client;
        VARTYPE requested;
        bool active;
    };

    // Makes a separate copy in the requested type: an Int4 item at 12 asked for as VT_BSTR gives
    // "12". If the conversion fails, the value goes out in the item's own type. Either way the
    // copy has to be cleared or handed on.
    static Entry MakeEntry(const ItemRef& item, const ItemData& data) {
        Entry e{item.client, {}, data.quality, data.stamp};
        VariantInit(&e.value);
        if (item.requested == VT_EMPTY || item.requested == data.value.vt ||
            FAILED(VariantChangeType(&e.value, &data.value, 0, item.requested)))
            VariantCopy(&e.value, &data.value);
        return e;
    }

    HRESULT WriteOne(OPCHANDLE handle, const VARIANT& value);

    template <class F>
    void ForEachSink(F f) {
        IEnumConnections* en = nullptr;
        if (FAILED(m_dataPoint.EnumConnections(&en))) return;
        CONNECTDATA cd;
        ULONG fetched = 0;
        while (en->Next(1, &cd, &fetched) == S_OK && fetched == 1) {
            f(static_cast<IOPCDataCallback*>(cd.pUnk));
            cd.pUnk->Release();
        }
        en->Release();
    }

    plat::RefCount m_ref;
    Server* m_server;
    std::u16string m_name;
    BOOL m_active;
    DWORD m_rate;
    LONG m_timeBias = 0;
    FLOAT m_deadband = 0;
    DWORD m_lcid = 0;
    OPCHANDLE m_clientGroup;
    OPCHANDLE m_handle;
    OPCHANDLE m_nextHandle = 1;
    // Source of the cancel and transaction numbers of both asynchronous interfaces; the first one
    // given is 1.
    DWORD m_cancel = 0;
    std::map<OPCHANDLE, ItemRef> m_items;
    // Fixed at construction so that QueryInterface gives the same answers for the whole life of
    // the object, as COM demands.
    const bool m_da10;
    const bool m_dataObject;
    std::mutex m_adviseLock;
    std::map<DWORD, Advise> m_advises;
    DWORD m_nextCookie = 0;
    plat::ConnectionPoint m_dataPoint;
};

// One client's connection to the space. It owns a reference to each group it made and enters
// itself in the space, where Shutdown finds it.
class Server final : public IOPCServer, public IConnectionPointContainer {
public:
    Server() : m_shutdownPoint(this, IID_IOPCShutdown) {
        std::lock_guard guard(TheSpace().lock);
        TheSpace().servers.insert(this);
        ++TheSpace().createdServers;
    }
    ~Server() {
        std::lock_guard guard(TheSpace().lock);
        TheSpace().servers.erase(this);
        // Gives back the references kept since AddGroup. A group that its client still holds goes
        // on living without a server.
        for (auto& [h, g] : m_groups) {
            g->Detach();
            g->Release();
        }
    }

    // To be called without the space lock, since the sinks are client code that may wait for
    // another thread which needs it.
    void NotifyShutdown(const std::u16string& reason) {
        IEnumConnections* en = nullptr;
        if (FAILED(m_shutdownPoint.EnumConnections(&en))) return;
        CONNECTDATA cd;
        ULONG fetched = 0;
        while (en->Next(1, &cd, &fetched) == S_OK && fetched == 1) {
            static_cast<IOPCShutdown*>(cd.pUnk)->ShutdownRequest(reason.c_str());
            cd.pUnk->Release();
        }
        en->Release();
    }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid == IID_IUnknown || riid == IID_IOPCServer)
            *ppv = static_cast<IOPCServer*>(this);
        else if (riid == IID_IConnectionPointContainer)
            *ppv = static_cast<IConnectionPointContainer*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return m_ref.Add(); }
    STDMETHODIMP_(ULONG) Release() override {
        const ULONG n = m_ref.Release();
        if (n == 0) delete this;
        return n;
    }

    // Creates the group with one reference, which m_groups keeps; the interface asked for adds the
    // client's. A null name becomes the empty one.
    STDMETHODIMP AddGroup(LPCWSTR szName, BOOL bActive, DWORD rate, OPCHANDLE hClientGroup, LONG* pTimeBias,
                          FLOAT* pDeadband, DWORD dwLCID, OPCHANDLE* phServerGroup, DWORD* pRevised, REFIID riid,
                          LPUNKNOWN* ppUnk) override {
        if (!phServerGroup || !pRevised || !ppUnk) return E_INVALIDARG;
        Group* group = nullptr;
        {
            std::lock_guard guard(TheSpace().lock);
            if (TheSpace().down) return E_FAIL;
            group = new Group(this, szName ? szName : u"", bActive, rate, hClientGroup, m_nextGroup++);
            TheSpace().groups.insert(group);
            m_groups[group->Handle()] = group;  // the server's own reference
        }
        DWORD revised = rate;
        // Passing the rate through SetState applies the limit: revised goes in as the request and
        // comes back as what the group really uses.
        group->SetState(&revised, &revised, nullptr, pTimeBias, pDeadband, &dwLCID, nullptr);
        *phServerGroup = group->Handle();
        *pRevised = revised;
        return group->QueryInterface(riid, reinterpret_cast<void**>(ppUnk));
    }
    STDMETHODIMP GetErrorString(HRESULT hr, LCID, LPWSTR* ppString) override {
        if (!ppString) return E_INVALIDARG;
        const char16_t* text = hr == OPC_E_UNKNOWNITEMID   ? u"The item is not in the server's item space."
                               : hr == OPC_E_BADTYPE       ? u"The item cannot be read as the requested type."
                               : hr == OPC_E_INVALIDHANDLE ? u"The item handle is not valid."
                                                           : nullptr;
        if (!text) return E_INVALIDARG;
        *ppString = TaskText(text);
        return S_OK;
    }
    STDMETHODIMP GetStatus(OPCSERVERSTATUS** ppStatus) override {
        if (!ppStatus) return E_INVALIDARG;
        std::lock_guard guard(TheSpace().lock);
        if (TheSpace().down) return E_FAIL;
        // The client has two blocks to free, the structure and the vendor text in it.
        auto* status = static_cast<OPCSERVERSTATUS*>(CoTaskMemAlloc(sizeof(OPCSERVERSTATUS)));
        std::memset(status, 0, sizeof(*status));
        status->ftStartTime = status->ftCurrentTime = status->ftLastUpdateTime = Now();
        status->dwServerState = OPC_STATUS_RUNNING;
        status->dwGroupCount = DWORD(m_groups.size());
        status->wMajorVersion = 2;
        status->szVendorInfo = TaskText(u"Solvane OPC stand-in");
        *ppStatus = status;
        return S_OK;
    }
    STDMETHODIMP RemoveGroup(OPCHANDLE hServerGroup, BOOL) override {
        Group* group = nullptr;
        {
            std::lock_guard guard(TheSpace().lock);
            auto it = m_groups.find(hServerGroup);
            if (it == m_groups.end()) return E_INVALIDARG;
            group = it->second;
            m_groups.erase(it);
            group->Detach();
        }
        // Drops the server's reference after unlocking, since the last one destroys the group and
        // releases its sinks. If the client still holds the group, it stays in the space and goes
        // on receiving changes.
        group->Release();
        return S_OK;
    }

    STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints** ppEnum) override {
        plat::ConnectionPoint* points[] = {&m_shutdownPoint};
        return plat::EnumConnectionPointsOf(points, 1, ppEnum);
    }
    STDMETHODIMP FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) override {
        plat::ConnectionPoint* points[] = {&m_shutdownPoint};
        return plat::FindConnectionPointIn(points, 1, riid, ppCP);
    }

private:
    plat::RefCount m_ref;
    std::map<OPCHANDLE, Group*> m_groups;
    OPCHANDLE m_nextGroup = 1;
    plat::ConnectionPoint m_shutdownPoint;
};

// The count drops under the space lock, so a firing control call that
// takes a reference under the same lock never revives a dying group.
ULONG Group::Release() {
    ULONG n;
    {
        std::lock_guard guard(TheSpace().lock);
        n = m_ref.Release();
        if (n == 0) TheSpace().groups.erase(this);
    }
    // The group has left the space by now, so the control calls can no longer find it while it is
    // deleted.
    if (n == 0) delete this;
    return n;
}

// Stores one client write and tells the active groups that show the item, the writing group
// included. The lock covers the change and the collecting; each group found gets a reference that
// keeps it alive until its callback is done. On failure the item is unchanged.
HRESULT Group::WriteOne(OPCHANDLE handle, const VARIANT& value) {
    std::vector<std::pair<Group*, std::vector<Entry>>> fire;
    {
        std::lock_guard guard(TheSpace().lock);
        if (TheSpace().down) return E_FAIL;
        auto it = m_items.find(handle);
        if (it == m_items.end()) return OPC_E_INVALIDHANDLE;
        ItemData& data = TheSpace().items[it->second.id];
        VARIANT converted;
        VariantInit(&converted);
        // The item keeps its type: text "12" written to Int4 is stored as the number 12, and text
        // "abc" is refused.
        if (FAILED(VariantChangeType(&converted, &value, 0, data.value.vt))) return OPC_E_BADTYPE;
        VariantClear(&data.value);
        data.value = converted;
        data.stamp = Now();
        VARIANT record;
        VariantInit(&record);
        // The log keeps the value as the client sent it, before the conversion, so the type that
        // was sent stays visible.
        VariantCopy(&record, &value);
        data.writes.push_back(record);
        for (Group* g : TheSpace().groups) {
            if (!g->Active()) continue;
            std::vector<Entry> entries;
            g->Collect(it->second.id, data, entries);
            if (entries.empty()) continue;
            g->AddRef();
            fire.emplace_back(g, std::move(entries));
        }
    }
    for (auto& [g, entries] : fire) {
        g->FireDataChange(0, entries);
        g->Release();
    }
    return S_OK;
}

// Sets an item from the control side in the same two steps as WriteOne: change and collect under
// the lock, fire after it. It adds nothing to the write log, and it fires even when value and
// quality are the same as before.
void Publish(const std::u16string& itemId, const VARIANT* value, WORD quality) {
    std::vector<std::pair<Group*, std::vector<Entry>>> fire;
    {
        std::lock_guard guard(TheSpace().lock);
        // An id not known yet creates its item, which is empty until a value is given.
        ItemData& data = TheSpace().items[itemId];
        // A null or empty value changes only the quality and the time stamp.
        if (value && value->vt != VT_EMPTY) {
            VariantClear(&data.value);
            VariantCopy(&data.value, value);
        }
        data.quality = quality;
        data.stamp = Now();
        for (Group* g : TheSpace().groups) {
            if (!g->Active()) continue;
            std::vector<Entry> entries;
            g->Collect(itemId, data, entries);
            if (entries.empty()) continue;
            g->AddRef();
            fire.emplace_back(g, std::move(entries));
        }
    }
    for (auto& [g, entries] : fire) {
        g->FireDataChange(0, entries);
        g->Release();
    }
}

}  // namespace

// May be called again: the items are filled once per process, and only the class registrations are
// repeated.
void Register() {
    static std::once_flag once;
    std::call_once(once, [] {
        std::lock_guard guard(TheSpace().lock);
        FillDefaults(TheSpace());
    });
    auto factory = [](REFIID riid, void** ppv) -> HRESULT {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        {
            std::lock_guard guard(TheSpace().lock);
            if (TheSpace().down) return E_FAIL;
        }
        auto* server = new Server;
        const HRESULT hr = server->QueryInterface(riid, ppv);
        // Gives back the creating reference. After a good query the client's own remains; after a
        // failed one this deletes the server.
        server->Release();
        return hr;
    };
    plat::RegisterComClass(CLSID_OpcStandIn, kProgId, factory);
    plat::RegisterComClass(CLSID_OpcStandIn2, kProgId2, factory);
}

int CreatedServers() {
    std::lock_guard guard(TheSpace().lock);
    return TheSpace().createdServers;
}

void SetAddItemsDelay(DWORD ms) { TheSpace().addDelay = ms; }

// Puts items, counters and modes back to the start. Servers and groups stay alive, and a group
// keeps its own mode and the rate it was given.
void Reset() {
    std::lock_guard guard(TheSpace().lock);
    FillDefaults(TheSpace());
    TheSpace().down = false;
    TheSpace().maxRate = 0;
    TheSpace().refreshes = 0;
    TheSpace().createdServers = 0;
    TheSpace().addDelay = 0;
    TheSpace().da10 = false;
    TheSpace().da10DataObject = true;
    TheSpace().da10Writes = 0;
}

int Da10Writes() {
    std::lock_guard guard(TheSpace().lock);
    return TheSpace().da10Writes;
}

void SetDa10Mode(bool on, bool dataObject) {
    std::lock_guard guard(TheSpace().lock);
    TheSpace().da10 = on;
    TheSpace().da10DataObject = dataObject;
}

// Counts the stream connections made by DAdvise, not the connection point sinks. The references
// taken in the first pass keep the groups alive while they are asked outside the space lock.
int AdviseCount() {
    std::vector<Group*> groups;
    {
        std::lock_guard guard(TheSpace().lock);
        for (Group* g : TheSpace().groups) g->AddRef(), groups.push_back(g);
    }
    int n = 0;
    for (Group* g : groups) n += g->AdviseCount(), g->Release();
    return n;
}

// Sends any bytes, well formed or not, to the groups of the older mode. withTime picks one of the
// two formats and so the sinks that get them.
void SendRawStream(const std::vector<BYTE>& bytes, bool withTime) {
    std::vector<Group*> groups;
    {
        std::lock_guard guard(TheSpace().lock);
        for (Group* g : TheSpace().groups)
            if (g->Da10()) g->AddRef(), groups.push_back(g);
    }
    for (Group* g : groups) {
        g->SendStream(bytes, withTime ? DataTimeFormat() : WriteCompleteFormat());
        g->Release();
    }
}

void SetItem(const std::u16string& itemId, const VARIANT& value, WORD quality) { Publish(itemId, &value, quality); }

void SetQuality(const std::u16string& itemId, WORD quality) { Publish(itemId, nullptr, quality); }

// Gives a copy that the caller must clear. An unknown id gives VT_EMPTY and, unlike Publish,
// creates nothing.
VARIANT GetItem(const std::u16string& itemId) {
    VARIANT out;
    VariantInit(&out);
    std::lock_guard guard(TheSpace().lock);
    auto it = TheSpace().items.find(itemId);
    if (it != TheSpace().items.end()) VariantCopy(&out, &it->second.value);
    return out;
}

int WriteCount(const std::u16string& itemId) {
    std::lock_guard guard(TheSpace().lock);
    auto it = TheSpace().items.find(itemId);
    return it == TheSpace().items.end() ? 0 : int(it->second.writes.size());
}

// Oldest first, as the clients sent them. Each copy belongs to the caller and stays good after
// Reset has freed the log.
std::vector<VARIANT> Writes(const std::u16string& itemId) {
    std::vector<VARIANT> out;
    std::lock_guard guard(TheSpace().lock);
    auto it = TheSpace().items.find(itemId);
    if (it == TheSpace().items.end()) return out;
    for (const VARIANT& w : it->second.writes) {
        VARIANT copy;
        VariantInit(&copy);
        VariantCopy(&copy, &w);
        out.push_back(copy);
    }
    return out;
}

// down is set before any sink is told, so a client that calls GetStatus from within
// ShutdownRequest already gets E_FAIL. The sinks run without the lock. Items and groups are kept.
void Shutdown(const std::u16string& reason) {
    std::vector<Server*> servers;
    {
        std::lock_guard guard(TheSpace().lock);
        TheSpace().down = true;
        for (Server* s : TheSpace().servers) {
            s->AddRef();
            servers.push_back(s);
        }
    }
    for (Server* s : servers) {
        s->NotifyShutdown(reason);
        s->Release();
    }
}

// Existing servers and groups work again at once with their old items, as Shutdown removed
// nothing.
void Restart() {
    std::lock_guard guard(TheSpace().lock);
    TheSpace().down = false;
}

bool IsDown() {
    std::lock_guard guard(TheSpace().lock);
    return TheSpace().down;
}

// Looks through the groups of all servers. Should two share a name, the order of the set, which
// goes by address, decides.
bool GroupState(const std::u16string& groupName, DWORD* updateRate, BOOL* active) {
    std::lock_guard guard(TheSpace().lock);
    for (Group* g : TheSpace().groups)
        if (g->Name() == groupName) {
            if (updateRate) *updateRate = g->Rate();
            if (active) *active = g->Active();
            return true;
        }
    return false;
}

// A group the server removed still counts while a client holds a reference.
int LiveGroups() {
    std::lock_guard guard(TheSpace().lock);
    return int(TheSpace().groups.size());
}

// Groups keep the rate they have; the limit acts at their next SetState that asks for a rate.
void SetMaxUpdateRate(DWORD rate) {
    std::lock_guard guard(TheSpace().lock);
    TheSpace().maxRate = rate;
}

int RefreshCount() {
    std::lock_guard guard(TheSpace().lock);
    return TheSpace().refreshes;
}

}  // namespace opcstandin
