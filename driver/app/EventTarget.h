// CEventTarget: an automation object with one outgoing dispatch interface,
// served through a connection point, for the driver's automation objects.
#pragma once

#include "platform/platform.h"

#include "platform/com/ProvideClassInfo.h"

#include <memory>
#include <string>

// One event of the outgoing interface, by dispatch id.
struct EventTableEntry {
    DISPID dispid;
    const char16_t* name;
};

class CEventTarget : public CCmdTarget {
public:
    CEventTarget();
    ~CEventTarget() override;

    BOOL GetDispatchIID(IID* pIID) override;
    LPUNKNOWN GetInterfaceHook(REFIID iid) override;

    virtual void SetEventIdentifiers() {}
    // The events of the outgoing interface; none in the base.
    virtual const EventTableEntry* GetEventTable(size_t& count) const;
    // A sink connected or disconnected.
    virtual void OnAdvise(bool) {}

    // Invokes the event as a method on every connected sink, in order, with
    // the given arguments (in source order). Dispatch errors 10031 and 10202
    // of a sink are ignored; any other failure is reported with its text;
    // the next sink always follows.
    void FireEvent(DISPID dispid, const std::u16string& argument);

    size_t SinkCount() const { return m_point ? m_point->SinkCount() : 0; }

    // Where a failing sink's text goes; the default writes it to the host
    // log (the driver has no window of its own). Replaceable for tests.
    using ErrorReporter = void (*)(const std::u16string& text);
    static void SetErrorReporter(ErrorReporter reporter);

protected:
    // Makes the connection point for the event interface identifier; the
    // derived class calls it once SetEventIdentifiers has run.
    void CreateConnectionPoint();

    const GUID* m_classInfoId = nullptr;
    const GUID* m_eventInterfaceId = nullptr;

private:
    class XContainer final : public IConnectionPointContainer {
    public:
        STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override;
        STDMETHOD_(ULONG, AddRef)() override;
        STDMETHOD_(ULONG, Release)() override;
        STDMETHOD(EnumConnectionPoints)(IEnumConnectionPoints** ppEnum) override;
        STDMETHOD(FindConnectionPoint)(REFIID riid, IConnectionPoint** ppCP) override;
        CEventTarget* owner = nullptr;
    };
    XContainer m_container;
    class XClassInfo final : public IProvideClassInfo2 {
    public:
        STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override;
        STDMETHOD_(ULONG, AddRef)() override;
        STDMETHOD_(ULONG, Release)() override;
        STDMETHOD(GetClassInfo)(ITypeInfo** ppTI) override;
        STDMETHOD(GetGUID)(DWORD kind, GUID* pGUID) override;
        CEventTarget* owner = nullptr;
    };
    XClassInfo m_classInfo;
    std::unique_ptr<plat::ConnectionPoint> m_point;
};
