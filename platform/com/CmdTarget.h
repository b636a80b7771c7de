// CCmdTarget: the framework's reference-counted automation object with its
// built-in IDispatch driven by a dispatch map.
//
// Dispatch maps keep the framework's macro spelling. The VTS_* parameter
// strings are byte strings of VT codes as the framework has them (0x40 marks
// by-reference); each entry also captures the member pointer, and a template
// derives the call from the member's real C++ signature. The two are checked
// against each other at compile time, so a map whose VTS string does not fit
// the member does not build.
//
// DISPIDs: an entry without an explicit id gets its position, 1-based, in the
// whole chain of maps, the base class's entries first (every entry takes a
// position, _ID and DISP_DEFVALUE ones too); _ID entries give their own;
// DISP_DEFVALUE makes DISPID_VALUE call a named member.
#pragma once

#include "platform/com/DispatchMap.h"

#include <atomic>

class CCmdTarget : public CObject {
    DECLARE_DYNAMIC(CCmdTarget)
public:
    // Starts with one reference, the creator's.
    CCmdTarget();
    ~CCmdTarget() override;
    CCmdTarget(const CCmdTarget&) = delete;
    CCmdTarget& operator=(const CCmdTarget&) = delete;

    DWORD InternalAddRef();
    // The last release calls OnFinalRelease.
    DWORD InternalRelease();
    HRESULT InternalQueryInterface(REFIID iid, LPVOID* ppvObj);
    DWORD ExternalAddRef() { return InternalAddRef(); }
    DWORD ExternalRelease() { return InternalRelease(); }
    HRESULT ExternalQueryInterface(REFIID iid, LPVOID* ppvObj) { return InternalQueryInterface(iid, ppvObj); }

    void EnableAutomation() { m_bAutomation = true; }
    bool IsAutomationEnabled() const { return m_bAutomation; }
    // Null until EnableAutomation has been called.
    LPDISPATCH GetIDispatch(BOOL bAddRef);
    // The object behind one of our own IDispatch pointers; null for any other.
    static CCmdTarget* PASCAL FromIDispatch(LPDISPATCH lpDispatch);

    virtual void OnFinalRelease();
    // Asked before every member call; when FALSE, Invoke fails with
    // E_UNEXPECTED and the member is not touched.
    virtual BOOL IsInvokeAllowed(DISPID dispid);
    // The IID QueryInterface answers with the dispatch interface besides
    // IID_IDispatch. FALSE = none.
    virtual BOOL GetDispatchIID(IID* pIID);
    // 1: the type information generated from the dispatch map.
    virtual UINT GetTypeInfoCount();
    virtual HRESULT GetTypeInfo(LCID lcid, ITypeInfo** ppTypeInfo);
    // The interface name the type information shows. Default: the run-time
    // class name with the leading C replaced by I.
    virtual CString GetDispatchInterfaceName() const;
    // Asked first by QueryInterface: further interfaces a class answers (say,
    // event interfaces a sink serves through its IDispatch, or an IDispatch
    // of its own in place of the map's); null for an IID it does not know.
    virtual LPUNKNOWN GetInterfaceHook(REFIID iid);

    // The put of a read-only property / get of a write-only one: both raise
    // a COleDispatchException (wCode 0, CTL_E_SETNOTSUPPORTED /
    // CTL_E_GETNOTSUPPORTED).
    void SetNotSupported();
    void GetNotSupported();

    // The dispatch map machinery, public for the type information.
    static const plat::DispMap dispatchMap;
    virtual const plat::DispMap* GetDispatchMap() const { return &dispatchMap; }
    // Finds an entry by DISPID or by name (ASCII case folded).
    const plat::DispEntryRef* FindDispEntry(DISPID dispid) const;
    const plat::DispEntryRef* FindDispEntry(std::u16string_view name) const;
    // The whole chain of maps, base entries first, with their DISPIDs.
    const std::vector<plat::DispEntryRef>& DispEntries() const;

    // The IDispatch inside every automation object.
    class XDispatch final : public IDispatch {
    public:
        STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override;
        STDMETHOD_(ULONG, AddRef)() override;
        STDMETHOD_(ULONG, Release)() override;
        STDMETHOD(GetTypeInfoCount)(UINT* pctinfo) override;
        STDMETHOD(GetTypeInfo)(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
        STDMETHOD(GetIDsOfNames)(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) override;
        STDMETHOD(Invoke)
        (DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams, VARIANT* pVarResult,
         EXCEPINFO* pExcepInfo, UINT* puArgErr) override;
        CCmdTarget* m_pThis = nullptr;
    };

protected:
    std::atomic<LONG> m_dwRef{1};
    XDispatch m_xDispatch;

private:
    std::atomic<bool> m_bAutomation{false};
};
typedef CCmdTarget* LPCMDTARGET;

// Count of objects and locks that keep the application alive for its
// automation clients.
void AfxOleLockApp();
void AfxOleUnlockApp();
LONG AfxOleGetLockCount();
