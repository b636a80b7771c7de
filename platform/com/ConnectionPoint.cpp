// The reusable connection point and the snapshot enumerators it hands out.
#include "platform/platform.h"

#include "platform/com/ConnectionPoint.h"

namespace {

// Keeps the list of event sinks for one outgoing interface, calls them when an event fires, and
// lists sinks and connection points through one enumerator template. Advise stores the reference
// it gets from the sink's QueryInterface, and Unadvise or the destructor gives it back. The sink
// list is guarded by m_lock, but Fire and Unadvise call into sinks only after letting go of it.
// UnknownOf lets the template count references on both of its item types.
IUnknown* UnknownOf(const CONNECTDATA& c) { return c.pUnk; }
IUnknown* UnknownOf(IConnectionPoint* p) { return p; }

// Enumerators own AddRef'ed copies of what they list, taken when made: the
// constructor adopts one reference on each item.
template <class Interface, const IID& kIid, class Item>
class SnapshotEnumerator final : public Interface {
public:
    explicit SnapshotEnumerator(std::vector<Item> items) : m_items(std::move(items)) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        return plat::QueryInterfaceOf<Interface>(this, kIid, riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return m_ref.Add(); }
    STDMETHODIMP_(ULONG) Release() override {
        // The count is kept in a local because the member is gone once the object deletes itself.
        const ULONG n = m_ref.Release();
        if (n == 0) delete this;
        return n;
    }
    // Every item handed out carries a reference the caller must release. With three items and the
    // position at 2, asking for two returns one, sets fetched to 1 and gives S_FALSE. Only a
    // request for at most one item may omit fetched.
    STDMETHODIMP Next(ULONG count, Item* out, ULONG* fetched) override {
        if (!out || (count > 1 && !fetched)) return E_POINTER;
        ULONG n = 0;
        for (; n < count && m_pos < m_items.size(); ++n, ++m_pos) {
            out[n] = m_items[m_pos];
            UnknownOf(out[n])->AddRef();
        }
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG count) override {
        m_pos = std::min(m_items.size(), m_pos + count);
        return m_pos < m_items.size() ? S_OK : S_FALSE;
    }
    STDMETHODIMP Reset() override {
        m_pos = 0;
        return S_OK;
    }
    STDMETHODIMP Clone(Interface** ppEnum) override {
        if (!ppEnum) return E_POINTER;
        // The constructor adopts references without adding them, so the clone's share is taken
        // beforehand. The clone continues from the same position but then moves on its own.
        for (const Item& item : m_items) UnknownOf(item)->AddRef();
        auto* e = new SnapshotEnumerator(m_items);
        e->m_pos = m_pos;
        *ppEnum = e;
        return S_OK;
    }

private:
    // Private, so that the object can end only through Release.
    ~SnapshotEnumerator() {
        for (const Item& item : m_items) UnknownOf(item)->Release();
    }
    plat::RefCount m_ref;
    std::vector<Item> m_items;
    size_t m_pos = 0;
};

using ConnectionEnumerator = SnapshotEnumerator<IEnumConnections, IID_IEnumConnections, CONNECTDATA>;
using EnumPoints = SnapshotEnumerator<IEnumConnectionPoints, IID_IEnumConnectionPoints, IConnectionPoint*>;

}  // namespace

namespace plat {

// The container is held without a reference. As the point's own count is the container's, a
// reference here would keep the container alive for ever.
ConnectionPoint::ConnectionPoint(IConnectionPointContainer* container, REFIID iid)
    : m_container(container), m_iid(iid) {}

// Releases sinks that never called Unadvise.
ConnectionPoint::~ConnectionPoint() {
    for (const Sink& s : m_sinks) s.unk->Release();
}

STDMETHODIMP ConnectionPoint::QueryInterface(REFIID riid, void** ppv) {
    return QueryInterfaceOf<IConnectionPoint>(this, IID_IConnectionPoint, riid, ppv);
}

// The point has no count of its own: a client that holds it holds the container, and the point
// must live as long as the container does.
STDMETHODIMP_(ULONG) ConnectionPoint::AddRef() { return m_container->AddRef(); }
STDMETHODIMP_(ULONG) ConnectionPoint::Release() { return m_container->Release(); }

STDMETHODIMP ConnectionPoint::GetConnectionInterface(IID* pIID) {
    if (!pIID) return E_POINTER;
    *pIID = m_iid;
    return S_OK;
}

STDMETHODIMP ConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** ppCPC) {
    if (!ppCPC) return E_POINTER;
    m_container->AddRef();
    *ppCPC = m_container;
    return S_OK;
}

STDMETHODIMP ConnectionPoint::Advise(IUnknown* pUnkSink, DWORD* pdwCookie) {
    if (!pUnkSink || !pdwCookie) return E_POINTER;
    *pdwCookie = 0;
    void* sink = nullptr;
    // Sinks that don't know the event interface itself are accepted if they offer IDispatch, which
    // is what Fire calls through. The sink's code runs before the lock is taken.
    if (FAILED(pUnkSink->QueryInterface(m_iid, &sink)) && FAILED(pUnkSink->QueryInterface(IID_IDispatch, &sink)))
        return CONNECT_E_CANNOTCONNECT;
    std::lock_guard lock(m_lock);
    // Cookies are never reused, so a stale cookie cannot drop another sink.
    const DWORD cookie = m_nextCookie++;
    // Takes over the reference from QueryInterface, so there is no AddRef here.
    m_sinks.push_back({cookie, static_cast<IUnknown*>(sink)});
    *pdwCookie = cookie;
    return S_OK;
}

STDMETHODIMP ConnectionPoint::Unadvise(DWORD dwCookie) {
    IUnknown* released = nullptr;
    {
        std::lock_guard lock(m_lock);
        for (auto it = m_sinks.begin(); it != m_sinks.end(); ++it)
            if (it->cookie == dwCookie) {
                // The list's reference moves to the local variable and is released further down.
                released = it->unk;
                m_sinks.erase(it);
                break;
            }
    }
    if (!released) return CONNECT_E_NOCONNECTION;
    // Outside the lock: the sink's destructor may call back.
    released->Release();
    return S_OK;
}

STDMETHODIMP ConnectionPoint::EnumConnections(IEnumConnections** ppEnum) {
    if (!ppEnum) return E_POINTER;
    std::vector<CONNECTDATA> items;
    {
        std::lock_guard lock(m_lock);
        for (const Sink& s : m_sinks) {
            // One reference per item for the enumerator to adopt, taken under the lock so that no
            // Unadvise can release the sink in between.
            s.unk->AddRef();
            items.push_back({s.unk, s.cookie});
        }
    }
    *ppEnum = new ConnectionEnumerator(std::move(items));
    return S_OK;
}

size_t ConnectionPoint::SinkCount() const {
    std::lock_guard lock(m_lock);
    return m_sinks.size();
}

// Calls all sinks connected at this moment, in the order of their connection. A failing sink
// doesn't stop the others; the first failure is what the caller gets.
HRESULT ConnectionPoint::Fire(DISPID dispid, DISPPARAMS* params) {
    // The references keep sinks alive while the lock is open, so a handler may call Advise or
    // Unadvise without deadlock. A sink removed during the round still gets this event, and one
    // added gets only later ones.
    std::vector<IUnknown*> snapshot;
    {
        std::lock_guard lock(m_lock);
        for (const Sink& s : m_sinks) {
            s.unk->AddRef();
            snapshot.push_back(s.unk);
        }
    }
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    HRESULT result = S_OK;
    for (IUnknown* unk : snapshot) {
        IDispatch* disp = nullptr;
        // Asked for anew per event, since the stored pointer may be the event interface and not
        // IDispatch.
        HRESULT hr = unk->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&disp));
        if (SUCCEEDED(hr)) {
            hr = disp->Invoke(dispid, IID_NULL, 0x0400, DISPATCH_METHOD, params ? params : &none, nullptr, nullptr,
                              nullptr);
            disp->Release();
        }
        if (FAILED(hr) && SUCCEEDED(result)) result = hr;
        // Balances the snapshot's reference and can be the last one if the sink disconnected
        // meanwhile.
        unk->Release();
    }
    return result;
}

// Returns the first point whose interface matches, with a reference that counts on its container.
HRESULT FindConnectionPointIn(ConnectionPoint* const* points, size_t count, REFIID riid, IConnectionPoint** ppCP) {
    if (!ppCP) return E_POINTER;
    *ppCP = nullptr;
    for (size_t i = 0; i < count; ++i)
        if (points[i]->Iid() == riid) {
            points[i]->AddRef();
            *ppCP = points[i];
            return S_OK;
        }
    return CONNECT_E_NOCONNECTION;
}

HRESULT EnumConnectionPointsOf(ConnectionPoint* const* points, size_t count, IEnumConnectionPoints** ppEnum) {
    if (!ppEnum) return E_POINTER;
    // These references are adopted by the enumerator, and through them it keeps the container
    // alive until it is released.
    for (size_t i = 0; i < count; ++i) points[i]->AddRef();
    *ppEnum = new EnumPoints(std::vector<IConnectionPoint*>(points, points + count));
    return S_OK;
}

}  // namespace plat
