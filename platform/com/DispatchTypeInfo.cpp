// ITypeInfo over a dispatch map.
#include "platform/platform.h"

#include "platform/com/CmdTarget.h"
#include "platform/com/DispatchTypeInfo.h"

#include <memory>

namespace {

// Walks a target's dispatch map once, at construction, and keeps the result as a list of function
// descriptions that the lookup methods search by index, DISPID or name. A readable and writable
// property becomes two entries with one DISPID, a getter followed by a setter. The FUNCDESC
// pointers given to callers, and the parameter and pointee data behind them, stay owned by this
// object, so they are valid only while a reference to it is held. Invoke uses none of this and
// forwards to the IDispatch the caller supplies.
struct Func {
    FUNCDESC desc{};
    std::vector<ELEMDESC> params;
    CString name;
};

class DispatchTypeInfo final : public ITypeInfo {
public:
    DispatchTypeInfo(CCmdTarget* target) {
        m_name = target->GetDispatchInterfaceName();
        IID iid{};
        // Without a dispatch IID, m_iid stays zeroed and GetTypeAttr reports it that way.
        if (target->GetDispatchIID(&iid)) m_iid = iid;
        for (const plat::DispEntryRef& r : target->DispEntries()) {
            const plat::DispMapEntry& e = *r.entry;
            switch (e.kind) {
            case plat::DispKind::method: Add(r.dispid, e, INVOKE_FUNC, e.vt, false); break;
            case plat::DispKind::property:
            case plat::DispKind::propertyParam:
                // A VT_I4 property with neither flag yields a getter returning VT_I4 and a setter
                // returning VT_VOID with one extra VT_I4 parameter. A write-only property gets
                // just the setter, a read-only one just the getter.
                if (!(e.flags & SHMI_DISP_WRITEONLY)) Add(r.dispid, e, INVOKE_PROPERTYGET, e.vt, false);
                if (!(e.flags & SHMI_DISP_READONLY)) Add(r.dispid, e, INVOKE_PROPERTYPUT, VT_VOID, true);
                break;
            default: break;
            }
        }
    }

    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
        return plat::QueryInterfaceOf<ITypeInfo>(this, IID_ITypeInfo, riid, ppv);
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++m_ref; }
    STDMETHOD_(ULONG, Release)() override {
        // The count is kept in a local because m_ref no longer exists after delete this.
        const ULONG left = --m_ref;
        if (left == 0) delete this;
        return left;
    }

    STDMETHOD(GetTypeAttr)(TYPEATTR** pp) override {
        if (!pp) return E_POINTER;
        // Allocated separately for each call, so the caller must hand it back through
        // ReleaseTypeAttr, which deletes it.
        auto* a = new TYPEATTR{};
        a->guid = m_iid;
        a->memidConstructor = MEMBERID_NIL;
        a->memidDestructor = MEMBERID_NIL;
        a->typekind = TKIND_DISPATCH;
        // Counts entries, not members: a read-write property adds two.
        a->cFuncs = static_cast<WORD>(m_funcs.size());
        a->cbSizeVft = static_cast<WORD>(7 * sizeof(void*));
        a->cbAlignment = sizeof(void*);
        a->wMajorVerNum = 1;
        *pp = a;
        return S_OK;
    }
    STDMETHOD(GetFuncDesc)(UINT index, FUNCDESC** pp) override {
        if (!pp) return E_POINTER;
        *pp = nullptr;
        // The index is a position in m_funcs, from 0 to cFuncs - 1, and is unrelated to the
        // DISPID.
        if (index >= m_funcs.size()) return TYPE_E_ELEMENTNOTFOUND;
        *pp = &m_funcs[index]->desc;
        return S_OK;
    }
    STDMETHOD(GetVarDesc)(UINT, VARDESC** pp) override {
        if (pp) *pp = nullptr;
        return TYPE_E_ELEMENTNOTFOUND;
    }
    STDMETHOD(GetNames)(MEMBERID memid, BSTR* rgBstrNames, UINT cMaxNames, UINT* pcNames) override {
        if (!rgBstrNames || !pcNames) return E_POINTER;
        *pcNames = 0;
        const Func* f = Find(memid);
        if (!f) return TYPE_E_ELEMENTNOTFOUND;
        // Parameter names are not recorded, so at most the member's own name is returned. With
        // cMaxNames of 0 a known member still gives S_OK and a count of 0.
        if (cMaxNames > 0) {
            rgBstrNames[0] = Bstr(f->name);
            *pcNames = 1;
        }
        return S_OK;
    }
    STDMETHOD(GetIDsOfNames)(LPOLESTR* rgszNames, UINT cNames, MEMBERID* pMemId) override {
        if (!rgszNames || !pMemId || cNames == 0) return E_INVALIDARG;
        // Every slot is preset, so names that are not resolved read as MEMBERID_NIL on the failure
        // paths below.
        for (UINT i = 0; i < cNames; ++i) pMemId[i] = MEMBERID_NIL;
        if (!rgszNames[0]) return DISP_E_UNKNOWNNAME;
        for (const auto& f : m_funcs) {
            // The first match is enough: the getter and setter of a property carry the same name
            // and DISPID.
            if (plat::CompareNoCase(std::u16string_view(f->name.GetString(), f->name.GetLength()),
                                    std::u16string_view(rgszNames[0])) == 0) {
                pMemId[0] = f->desc.memid;
                // Names after the first would be parameter names, which are unknown here. The call
                // then fails as a whole, yet pMemId[0] already holds the member's id.
                return cNames > 1 ? DISP_E_UNKNOWNNAME : S_OK;
            }
        }
        return DISP_E_UNKNOWNNAME;
    }
    // pvInstance is the object's IDispatch.
    STDMETHOD(Invoke)
    (PVOID pvInstance, MEMBERID memid, WORD wFlags, DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
     UINT* puArgErr) override {
        if (!pvInstance) return E_INVALIDARG;
        // The cast from void* adjusts nothing, so pvInstance must be exactly an IDispatch pointer;
        // another interface of the same object would be called through the wrong vtable.
        return static_cast<IDispatch*>(pvInstance)
            ->Invoke(memid, IID_NULL, 0, wFlags, pDispParams, pVarResult, pExcepInfo, puArgErr);
    }
    STDMETHOD(GetDocumentation)
    (MEMBERID memid, BSTR* pBstrName, BSTR* pBstrDocString, DWORD* pdwHelpContext, BSTR* pBstrHelpFile) override {
        CString name;
        // MEMBERID_NIL asks about the interface itself rather than one of its members.
        if (memid == MEMBERID_NIL) {
            name = m_name;
        } else if (const Func* f = Find(memid)) {
            name = f->name;
        } else {
            return TYPE_E_ELEMENTNOTFOUND;
        }
        if (pBstrName) *pBstrName = Bstr(name);
        if (pBstrDocString) *pBstrDocString = nullptr;
        if (pdwHelpContext) *pdwHelpContext = 0;
        if (pBstrHelpFile) *pBstrHelpFile = nullptr;
        return S_OK;
    }
    STDMETHOD_(void, ReleaseTypeAttr)(TYPEATTR* p) override { delete p; }
    // Descriptions point into this object; nothing to free.
    STDMETHOD_(void, ReleaseFuncDesc)(FUNCDESC*) override {}
    STDMETHOD_(void, ReleaseVarDesc)(VARDESC*) override {}

private:
    // Private, so the object can be destroyed only through Release and cannot live on the stack.
    ~DispatchTypeInfo() = default;

    static BSTR Bstr(const CString& s) { return plat::AllocBstr(std::u16string_view(s.GetString(), s.GetLength())); }

    // Returns the first entry with this id, which for a read-write property is the getter. The
    // result is borrowed from m_funcs.
    const Func* Find(MEMBERID memid) const {
        for (const auto& f : m_funcs)
            if (f->desc.memid == memid) return f.get();
        return nullptr;
    }

    void Add(DISPID id, const plat::DispMapEntry& e, INVOKEKIND kind, VARTYPE vtResult, bool withValue) {
        auto f = std::make_unique<Func>();
        f->name = CString(e.name);
        // Each character of the parameter string stands for one parameter type; a null or empty
        // string gives no parameters.
        for (const char* p = e.params; p && *p; ++p) f->params.push_back(Elem(plat::VtsCode(*p)));
        // A setter receives the new value as its last parameter, after any index parameters.
        if (withValue) f->params.push_back(Elem(e.vt));
        FUNCDESC& d = f->desc;
        d.memid = id;
        d.funckind = FUNC_DISPATCH;
        d.invkind = kind;
        d.callconv = CC_STDCALL;
        d.cParams = static_cast<SHORT>(f->params.size());
        // Taken only after the last push_back, since growth would move the array. Moving the
        // unique_ptr into m_funcs later leaves the Func, and so this pointer, in place.
        d.lprgelemdescParam = f->params.empty() ? nullptr : f->params.data();
        d.elemdescFunc.tdesc.vt = vtResult == VT_EMPTY ? static_cast<VARTYPE>(VT_VOID) : vtResult;
        d.oVft = static_cast<SHORT>(m_funcs.size() * sizeof(void*));
        m_funcs.push_back(std::move(f));
    }

    // A by-reference parameter is VT_PTR to its type, as type libraries show it.
    ELEMDESC Elem(VARTYPE vt) {
        ELEMDESC el{};
        el.paramdesc.wParamFlags = PARAMFLAG_FIN;
        // VT_BYREF | VT_I4, for example, becomes VT_PTR with a pointee of VT_I4, marked both in
        // and out.
        if (vt & VT_BYREF) {
            auto pointee = std::make_unique<TYPEDESC>();
            pointee->vt = vt & ~VT_BYREF;
            el.tdesc.vt = VT_PTR;
            el.tdesc.lptdesc = pointee.get();
            el.paramdesc.wParamFlags = PARAMFLAG_FIN | PARAMFLAG_FOUT;
            // Keeps the pointee alive as long as the type info. Growth of this vector moves the
            // unique_ptrs but not the TYPEDESCs that lptdesc points to.
            m_pointees.push_back(std::move(pointee));
        } else {
            el.tdesc.vt = vt;
        }
        return el;
    }

    // Starts at 1: that first reference belongs to the caller of CreateDispatchTypeInfo.
    std::atomic<ULONG> m_ref{1};
    CString m_name;
    IID m_iid{};
    std::vector<std::unique_ptr<Func>> m_funcs;
    std::vector<std::unique_ptr<TYPEDESC>> m_pointees;
};

}  // namespace

namespace plat {

HRESULT CreateDispatchTypeInfo(CCmdTarget* pTarget, ITypeInfo** ppTypeInfo) {
    if (!ppTypeInfo) return E_POINTER;
    *ppTypeInfo = nullptr;
    if (!pTarget) return E_INVALIDARG;
    try {
        *ppTypeInfo = new DispatchTypeInfo(pTarget);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

}  // namespace plat
