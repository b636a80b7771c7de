// CVariableCmdTarget: a late-bound automation object whose properties are
// variables: a script names a variable as if it were a property and reads
// or assigns its value. One serves a whole database, one a structure's
// members or an array's elements; in collect mode it only records the names
// a script uses.
#pragma once

#include "platform/com/CmdTarget.h"
#include "platform/com/Guid.h"
#include "platform/mfc/Collections.h"
#include "runtime/rtdb/PropertyBaseUpdater.h"

#include <mutex>
#include <vector>

class CDBVariableDoc;
class CDBVariableObj;
class IScriptVariableScope;

// {A4F5C4DB-F119-46E1-B64E-87613F6DDFBE}
DEFINE_GUID(IID_VariableCmdTarget, 0xA4F5C4DB, 0xF119, 0x46E1, 0xB6, 0x4E, 0x87, 0x61, 0x3F, 0x6D, 0xDF, 0xBE);

class CVariableCmdTarget : public CCmdTarget, public CPropertyBaseUpdater {
    DECLARE_DYNAMIC(CVariableCmdTarget)
public:
    explicit CVariableCmdTarget(CDBVariableDoc* database);
    ~CVariableCmdTarget() override;

    BOOL IsInvokeAllowed(DISPID dispid) override;
    BOOL GetDispatchIID(IID* pIID) override;
    LPUNKNOWN GetInterfaceHook(REFIID iid) override;

    int GetObjectInfo(CString& name, CString& typeText, BOOL noMarker) override;
    int GetStateImage() override { return -1; }
    IDispatch* GetIDispatch(BOOL) override { return nullptr; }
    void Remove(BOOL keepObject, BOOL keepInOwner) override;
    CWdeDoc* GetProjectDoc() override;

    // The late-bound interface scripts call.
    IDispatch* GetLateBound() { return &m_xMyDispatch; }

    BYTE CollectNames = 0;
    CStringList* CollectedNames = nullptr;
    CPropertyBaseUpdater* Context;
    CDBVariableObj* Variable = nullptr;
    std::atomic<BYTE> Orphaned{0};
    CDBVariableDoc* Database;

    HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, DISPID* ids);
    HRESULT Invoke(DISPID id, REFIID riid, WORD flags, DISPPARAMS* params, VARIANT* result);

    class XMyDispatch final : public IDispatch {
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
        CVariableCmdTarget* m_pThis = nullptr;
    };

private:
    // Identifiers are 32 bits: a variable is named by its slot in this
    // table (1-based), not by its address.
    DISPID IdOf(CDBVariableObj* variable);
    CDBVariableObj* VariableOf(DISPID id);
    CDBVariableObj* Resolve(const CString& name, bool plain);
    // The name, its "_" as ":" forms and its element form in the host's
    // scope; recorded takes the form that was found.
    CDBVariableObj* ResolveInScope(IScriptVariableScope& scope, const CString& name, CString& recorded);
    void Record(const CString& text);

    XMyDispatch m_xMyDispatch;
    std::mutex m_idLock;
    std::vector<CDBVariableObj*> m_ids;
};
