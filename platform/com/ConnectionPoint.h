// Outgoing interfaces: IConnectionPointContainer, IConnectionPoint and their
// enumerators, plus plat::ConnectionPoint, a reusable connection point that
// keeps the sinks by cookie and fires events to all of them through
// IDispatch::Invoke.
#pragma once

#include "platform/com/Unknown.h"

#include <atomic>
#include <mutex>
#include <vector>

DEFINE_GUID(IID_IConnectionPointContainer, 0xB196B284, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07);
DEFINE_GUID(IID_IEnumConnectionPoints, 0xB196B285, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07);
DEFINE_GUID(IID_IConnectionPoint, 0xB196B286, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07);
DEFINE_GUID(IID_IEnumConnections, 0xB196B287, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07);

struct IConnectionPoint;
struct IConnectionPointContainer;

struct CONNECTDATA {
    IUnknown* pUnk;
    DWORD dwCookie;
};
typedef CONNECTDATA* LPCONNECTDATA;

struct IEnumConnections : IUnknown {
    STDMETHOD(Next)(ULONG cConnections, LPCONNECTDATA rgcd, ULONG* pcFetched) PURE;
    STDMETHOD(Skip)(ULONG cConnections) PURE;
    STDMETHOD(Reset)() PURE;
    STDMETHOD(Clone)(IEnumConnections** ppEnum) PURE;

protected:
    ~IEnumConnections() = default;
};

struct IEnumConnectionPoints : IUnknown {
    STDMETHOD(Next)(ULONG cConnections, IConnectionPoint** ppCP, ULONG* pcFetched) PURE;
    STDMETHOD(Skip)(ULONG cConnections) PURE;
    STDMETHOD(Reset)() PURE;
    STDMETHOD(Clone)(IEnumConnectionPoints** ppEnum) PURE;

protected:
    ~IEnumConnectionPoints() = default;
};

struct IConnectionPoint : IUnknown {
    STDMETHOD(GetConnectionInterface)(IID* pIID) PURE;
    STDMETHOD(GetConnectionPointContainer)(IConnectionPointContainer** ppCPC) PURE;
    STDMETHOD(Advise)(IUnknown* pUnkSink, DWORD* pdwCookie) PURE;
    STDMETHOD(Unadvise)(DWORD dwCookie) PURE;
    STDMETHOD(EnumConnections)(IEnumConnections** ppEnum) PURE;

protected:
    ~IConnectionPoint() = default;
};

struct IConnectionPointContainer : IUnknown {
    STDMETHOD(EnumConnectionPoints)(IEnumConnectionPoints** ppEnum) PURE;
    STDMETHOD(FindConnectionPoint)(REFIID riid, IConnectionPoint** ppCP) PURE;

protected:
    ~IConnectionPointContainer() = default;
};

namespace plat {

// A connection point living inside its container object: it shares the
// container's reference count. A sink must answer QueryInterface for the
// point's IID (or IDispatch when the IID is a dispinterface).
class ConnectionPoint : public IConnectionPoint {
public:
    ConnectionPoint(IConnectionPointContainer* container, REFIID iid);
    ConnectionPoint(const ConnectionPoint&) = delete;
    ConnectionPoint& operator=(const ConnectionPoint&) = delete;
    virtual ~ConnectionPoint();

    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;
    STDMETHOD(GetConnectionInterface)(IID* pIID) override;
    STDMETHOD(GetConnectionPointContainer)(IConnectionPointContainer** ppCPC) override;
    STDMETHOD(Advise)(IUnknown* pUnkSink, DWORD* pdwCookie) override;
    STDMETHOD(Unadvise)(DWORD dwCookie) override;
    STDMETHOD(EnumConnections)(IEnumConnections** ppEnum) override;

    REFIID Iid() const { return m_iid; }
    size_t SinkCount() const;
    // Calls Invoke(dispid, DISPATCH_METHOD) on every sink. Sinks may advise
    // or unadvise while being called: the call goes to a snapshot. Returns
    // the first failure, after calling all of them.
    HRESULT Fire(DISPID dispid, DISPPARAMS* params);

private:
    struct Sink {
        DWORD cookie;
        IUnknown* unk;  // the interface asked for at Advise (owned)
    };
    IConnectionPointContainer* m_container;
    IID m_iid;
    mutable std::mutex m_lock;
    std::vector<Sink> m_sinks;
    DWORD m_nextCookie = 1;
};

// Answers FindConnectionPoint / EnumConnectionPoints over a fixed set.
HRESULT FindConnectionPointIn(ConnectionPoint* const* points, size_t count, REFIID riid, IConnectionPoint** ppCP);
HRESULT EnumConnectionPointsOf(ConnectionPoint* const* points, size_t count, IEnumConnectionPoints** ppEnum);

// A thread-safe reference count for our COM objects.
class RefCount {
public:
    ULONG Add() { return m_count.fetch_add(1, std::memory_order_relaxed) + 1; }
    // The count after release; the object deletes itself on 0.
    ULONG Release() { return m_count.fetch_sub(1, std::memory_order_acq_rel) - 1; }
    ULONG Value() const { return m_count.load(std::memory_order_relaxed); }

private:
    std::atomic<ULONG> m_count{1};
};

}  // namespace plat
