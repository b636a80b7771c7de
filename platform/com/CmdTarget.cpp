// CCmdTarget: reference counting, the built-in IDispatch and the dispatch
// map call machinery.
#include "platform/platform.h"

#include "platform/com/CmdTarget.h"
#include "platform/com/DispatchTypeInfo.h"
#include "platform/com/OleException.h"

#include <mutex>

// Turns a class's dispatch map into live automation: a caller's IDispatch call is resolved to a
// map entry, its VARIANT arguments are converted, and the entry's captured member runs on the C++
// object. XDispatch holds no state but a back pointer, so identity, reference count and member
// lookup all belong to the surrounding CCmdTarget. Lookups go through a table flattened from the
// chain of maps on first use and then shared by all objects of the class. C++ exceptions from
// members stop in Invoke, which turns them into HRESULTs and EXCEPINFO.
IMPLEMENT_DYNAMIC(CCmdTarget, CObject)

static const plat::DispMapEntry cmdTargetEntries[] = {
    {nullptr, DISPID_UNKNOWN, plat::DispKind::end, VT_EMPTY, "", nullptr, 0}};
const plat::DispMap CCmdTarget::dispatchMap{nullptr, cmdTargetEntries};

namespace {
std::atomic<LONG> g_oleLocks{0};
}

void AfxOleLockApp() { ++g_oleLocks; }
void AfxOleUnlockApp() { --g_oleLocks; }
LONG AfxOleGetLockCount() { return g_oleLocks.load(); }

namespace plat {

// Builds the flattened table once per map. The first load is the lock-free fast path; its acquire
// pairs with the release store below, so a reader that sees the pointer also sees the filled
// table. One mutex serves all maps.
const DispTable& GetDispTable(const DispMap& map) {
    if (const DispTable* t = map.table.load(std::memory_order_acquire)) return *t;
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    // Second look under the lock: another thread may have built the table while this one waited,
    // and a second build would replace a table whose entries callers already hold.
    if (const DispTable* t = map.table.load(std::memory_order_acquire)) return *t;
    std::vector<const DispMap*> chain;
    for (const DispMap* m = &map; m; m = m->base) chain.push_back(m);
    auto* table = new DispTable;
    DISPID position = 0;
    // The chain was collected derived first, so walking it backwards puts base entries first. With
    // two base entries, the first derived entry has position 3.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        for (const DispMapEntry* e = (*it)->entries; e && e->kind != DispKind::end; ++e) {
            // Counts even when the entry has its own id, so giving one entry an explicit DISPID
            // does not shift the numbers of those after it.
            ++position;
            table->refs.push_back({e, e->dispid == DISPID_UNKNOWN ? position : e->dispid});
        }
    }
    // Lives as long as the map it describes: the program.
    map.table.store(table, std::memory_order_release);
    return *table;
}

// Prepares n argument slots for the types in vts. A null source stands for an argument the caller
// left out. On a conversion failure the matching rgIndex value goes to puArgErr, so the caller
// learns which of its own arguments was wrong; a missing argument sets no index.
HRESULT LoadArgs(ArgSlot* slots, size_t n, VARIANT* const* srcs, const VARTYPE* vts, const UINT* rgIndex,
                 UINT* puArgErr) {
    for (size_t i = 0; i < n; ++i) {
        ArgSlot& s = slots[i];
        VARIANT* src = srcs[i];
        const VARTYPE vt = vts[i];
        if (vt == VT_VARIANT) {
            // Only a VARIANT parameter can be left out: it receives the usual COM marker, VT_ERROR
            // with DISP_E_PARAMNOTFOUND, which the member can test for.
            if (!src) {
                s.tmp.vt = VT_ERROR;
                s.tmp.scode = DISP_E_PARAMNOTFOUND;
                s.var = &s.tmp;
            } else {
                // Unwraps one level of reference to a VARIANT. The slot points at the caller's
                // value and not at a copy, so it is valid only while the call's arguments are.
                s.var = (src->vt == (VT_BYREF | VT_VARIANT) && src->pvarVal) ? src->pvarVal : src;
            }
            continue;
        }
        if (!src) return DISP_E_BADPARAMCOUNT;
        HRESULT hr = S_OK;
        // A by-reference parameter is never converted, because the member must write into the
        // caller's own storage. Accepted are the exact by-reference type, or a referenced VARIANT
        // that already holds the base type; for VT_BYREF|VT_I4 that is a VARIANT holding VT_I4,
        // and the slot then gets the address of its value union.
        if (vt & VT_BYREF) {
            const VARTYPE base = vt & ~VT_BYREF;
            if (src->vt == vt && src->byref)
                s.byref = src->byref;
            else if (base != VT_VARIANT && src->vt == (VT_BYREF | VT_VARIANT) && src->pvarVal &&
                     src->pvarVal->vt == base)
                s.byref = &src->pvarVal->llVal;
            else
                hr = DISP_E_TYPEMISMATCH;
        } else {
            // A by-reference source is first copied into tmp as a plain value and then converted
            // in place; other sources convert straight into tmp. The caller's VARIANT is left
            // unchanged in both cases.
            if (src->vt & VT_BYREF) hr = VariantCopyInd(&s.tmp, src);
            if (SUCCEEDED(hr)) hr = VariantChangeType(&s.tmp, (src->vt & VT_BYREF) ? &s.tmp : src, 0, vt);
            // Folds overflow and other conversion errors into a type mismatch, but lets lack of
            // memory through as itself.
            if (FAILED(hr) && hr != E_OUTOFMEMORY) hr = DISP_E_TYPEMISMATCH;
        }
        if (FAILED(hr)) {
            *puArgErr = rgIndex[i];
            return hr;
        }
    }
    return S_OK;
}

void DiscardBstr(BSTR b) { SysFreeString(b); }
void DiscardUnknown(IUnknown* p) {
    if (p) p->Release();
}

// Overwrites out without clearing it, so out must not own a value yet. The string goes over with
// its length, so embedded zero characters do not end it early. The BSTR then belongs to whoever
// clears out.
HRESULT StoreCString(VARIANT* out, const CString& s) {
    BSTR b = AllocBstr(std::u16string_view(s.GetString(), s.GetLength()));
    if (!b) return E_OUTOFMEMORY;
    out->vt = VT_BSTR;
    out->bstrVal = b;
    return S_OK;
}

// A null out means the caller wants no result, which counts as success.
HRESULT StoreVariable(VARIANT* out, VARTYPE, const CString& s) { return out ? StoreCString(out, s) : S_OK; }

HRESULT StoreVariable(VARIANT* out, VARTYPE, const VARIANT& v) { return out ? VariantCopy(out, &v) : S_OK; }

HRESULT AssignVariable(CString& dst, ArgSlot& s) {
    dst = ArgValue<CString>(s);
    return S_OK;
}

// Reads s.var, which LoadArgs sets only for VT_VARIANT parameters. References are followed, so dst
// ends up with its own value.
HRESULT AssignVariable(VARIANT& dst, ArgSlot& s) { return VariantCopyInd(&dst, s.var); }

bool IsPut(const DispCall& c) { return (c.wFlags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0; }

// Yields the number of positional arguments and the rgvarg index where they begin. DISPPARAMS
// stores arguments last first, with named ones in front, so a put with three arguments gives 2 and
// 1: slot 0 is the new value and the two others are indexes. The test for n keeps an empty put
// from wrapping the unsigned count.
ArgLayout LayoutFor(const DispCall& c, bool put) {
    const UINT n = c.params->cArgs;
    if (put) return {n ? n - 1 : 0, 1};
    return {n - c.params->cNamedArgs, c.params->cNamedArgs};
}

HRESULT NotSupported(CCmdTarget* self, bool put) {
    if (put)
        self->SetNotSupported();
    else
        self->GetNotSupported();
    return DISP_E_MEMBERNOTFOUND;
}

}  // namespace plat

// The back pointer stays right for the object's whole life because CCmdTarget can't be copied.
CCmdTarget::CCmdTarget() { m_xDispatch.m_pThis = this; }

CCmdTarget::~CCmdTarget() = default;

DWORD CCmdTarget::InternalAddRef() { return static_cast<DWORD>(m_dwRef.fetch_add(1, std::memory_order_relaxed) + 1); }

// The acquire-release order makes the writes of other threads that dropped references visible to
// the one that destroys the object. The count is returned from a local, since OnFinalRelease may
// already have deleted this.
DWORD CCmdTarget::InternalRelease() {
    const LONG left = m_dwRef.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) OnFinalRelease();
    return static_cast<DWORD>(left);
}

// The hook goes first, so a class can replace even the built-in IDispatch. Without automation
// enabled, IID_IUnknown too is answered only if the hook does so.
HRESULT CCmdTarget::InternalQueryInterface(REFIID iid, LPVOID* ppvObj) {
    if (!ppvObj) return E_POINTER;
    *ppvObj = nullptr;
    LPUNKNOWN found = GetInterfaceHook(iid);
    if (!found && m_bAutomation) {
        IID dispIID{};
        if (iid == IID_IUnknown || iid == IID_IDispatch || (GetDispatchIID(&dispIID) && iid == dispIID))
            found = &m_xDispatch;
    }
    if (!found) return E_NOINTERFACE;
    // Counted through the pointer being returned, which may be a hook's interface with its own
    // AddRef. The hook itself therefore returns a pointer without adding a reference for the
    // caller.
    found->AddRef();
    *ppvObj = found;
    return S_OK;
}

LPDISPATCH CCmdTarget::GetIDispatch(BOOL bAddRef) {
    if (!m_bAutomation) return nullptr;
    if (bAddRef) InternalAddRef();
    return &m_xDispatch;
}

// Relies on the run-time type, so another implementation's IDispatch, or null, gives null. No
// reference is added to the result.
CCmdTarget* PASCAL CCmdTarget::FromIDispatch(LPDISPATCH lpDispatch) {
    auto* x = dynamic_cast<XDispatch*>(lpDispatch);
    return x ? x->m_pThis : nullptr;
}

// Requires an object made with new; a class with another lifetime has to override this.
void CCmdTarget::OnFinalRelease() { delete this; }

BOOL CCmdTarget::IsInvokeAllowed(DISPID) { return TRUE; }
BOOL CCmdTarget::GetDispatchIID(IID*) { return FALSE; }
UINT CCmdTarget::GetTypeInfoCount() { return 1; }

HRESULT CCmdTarget::GetTypeInfo(LCID, ITypeInfo** ppTypeInfo) { return plat::CreateDispatchTypeInfo(this, ppTypeInfo); }

// CReport becomes IReport, while Report, which has no leading C, becomes IReport as well.
CString CCmdTarget::GetDispatchInterfaceName() const {
    std::string name = GetRuntimeClass()->m_lpszClassName;
    if (!name.empty() && name[0] == 'C') name.erase(0, 1);
    return CString(("I" + name).c_str());
}

LPUNKNOWN CCmdTarget::GetInterfaceHook(REFIID) { return nullptr; }

// The framework's own message (string 61837), as scripts report it.
void CCmdTarget::SetNotSupported() {
    // Thrown by pointer in the MFC manner: the handler that catches it must call Delete, as Invoke
    // does.
    auto* e = new COleDispatchException(u"Unable to write read-only property.", 0, 0);
    e->m_scError = CTL_E_SETNOTSUPPORTED;
    throw e;
}

void CCmdTarget::GetNotSupported() {
    auto* e = new COleDispatchException(u"Property is write-only", 0, 0);
    e->m_scError = CTL_E_GETNOTSUPPORTED;
    throw e;
}

const std::vector<plat::DispEntryRef>& CCmdTarget::DispEntries() const {
    return plat::GetDispTable(*GetDispatchMap()).refs;
}

// The first match in table order wins, so a base entry is found before a derived one with the same
// DISPID.
const plat::DispEntryRef* CCmdTarget::FindDispEntry(DISPID dispid) const {
    for (const auto& r : DispEntries())
        if (r.dispid == dispid) return &r;
    return nullptr;
}

// Folds only A to Z; other characters must match exactly. The final length test rejects a longer
// name that merely starts with the entry's, such as "Title" against "TitleBar".
static bool NameMatches(const char* ascii, std::u16string_view name) {
    size_t i = 0;
    for (; ascii[i]; ++i) {
        if (i >= name.size()) return false;
        char16_t a = static_cast<unsigned char>(ascii[i]);
        char16_t b = name[i];
        if (a >= 'A' && a <= 'Z') a += 'a' - 'A';
        if (b >= 'A' && b <= 'Z') b += 'a' - 'A';
        if (a != b) return false;
    }
    return i == name.size();
}

// Skips DISP_DEFVALUE entries, whose name is that of the member they point to. Invoke depends on
// this to get from such an entry to the real member and not back to itself.
const plat::DispEntryRef* CCmdTarget::FindDispEntry(std::u16string_view name) const {
    for (const auto& r : DispEntries())
        if (r.entry->kind != plat::DispKind::defValue && NameMatches(r.entry->name, name)) return &r;
    return nullptr;
}

// ---- the built-in IDispatch

STDMETHODIMP CCmdTarget::XDispatch::QueryInterface(REFIID riid, void** ppv) {
    return m_pThis->InternalQueryInterface(riid, ppv);
}

STDMETHODIMP_(ULONG) CCmdTarget::XDispatch::AddRef() { return m_pThis->InternalAddRef(); }
STDMETHODIMP_(ULONG) CCmdTarget::XDispatch::Release() { return m_pThis->InternalRelease(); }

STDMETHODIMP CCmdTarget::XDispatch::GetTypeInfoCount(UINT* pctinfo) {
    if (!pctinfo) return E_POINTER;
    *pctinfo = m_pThis->GetTypeInfoCount();
    return S_OK;
}

STDMETHODIMP CCmdTarget::XDispatch::GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) {
    if (!ppTInfo) return E_POINTER;
    *ppTInfo = nullptr;
    if (iTInfo >= m_pThis->GetTypeInfoCount()) return DISP_E_BADINDEX;
    return m_pThis->GetTypeInfo(lcid, ppTInfo);
}

// Only the first name can be a member; the rest would be parameter names. With more than one name
// the call fails, yet rgDispId[0] still holds the member's id and the others DISPID_UNKNOWN.
STDMETHODIMP CCmdTarget::XDispatch::GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID,
                                                  DISPID* rgDispId) {
    if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    if (!rgszNames || !rgDispId || cNames == 0) return E_INVALIDARG;
    for (UINT i = 0; i < cNames; ++i) rgDispId[i] = DISPID_UNKNOWN;
    if (!rgszNames[0]) return DISP_E_UNKNOWNNAME;
    const plat::DispEntryRef* r = m_pThis->FindDispEntry(std::u16string_view(rgszNames[0]));
    if (!r) return DISP_E_UNKNOWNNAME;
    rgDispId[0] = r->dispid;
    // Dispatch maps carry no parameter names.
    return cNames > 1 ? DISP_E_UNKNOWNNAME : S_OK;
}

// Overwrites the caller's structure without freeing old strings; the new description is the
// caller's to free.
static void FillGeneric(EXCEPINFO* p, SCODE sc, const CString& description) {
    if (!p) return;
    *p = EXCEPINFO{};
    p->scode = sc;
    p->bstrDescription = plat::AllocBstr(std::u16string_view(description.GetString(), description.GetLength()));
}

STDMETHODIMP CCmdTarget::XDispatch::Invoke(DISPID dispIdMember, REFIID riid, LCID, WORD wFlags, DISPPARAMS* pDispParams,
                                           VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) {
    if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    if (!pDispParams || (pDispParams->cArgs && !pDispParams->rgvarg) || pDispParams->cNamedArgs > pDispParams->cArgs ||
        (pDispParams->cNamedArgs && !pDispParams->rgdispidNamedArgs))
        return E_INVALIDARG;
    if (!(wFlags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET | DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)))
        return E_INVALIDARG;
    CCmdTarget* self = m_pThis;
    if (!self->IsInvokeAllowed(dispIdMember)) return E_UNEXPECTED;
    const plat::DispEntryRef* ref = self->FindDispEntry(dispIdMember);
    // DISPID_VALUE leads here: the entry only names another member, so that member is looked up
    // and called in its place.
    if (ref && ref->entry->kind == plat::DispKind::defValue)
        ref = self->FindDispEntry(std::u16string_view(CString(ref->entry->name).GetString()));
    if (!ref || !ref->entry->invoke) return DISP_E_MEMBERNOTFOUND;

    const bool put = (wFlags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
    // The one named argument accepted is DISPID_PROPERTYPUT on a put, marking the new value. A put
    // without it also passes.
    if (pDispParams->cNamedArgs &&
        !(put && pDispParams->cNamedArgs == 1 && pDispParams->rgdispidNamedArgs[0] == DISPID_PROPERTYPUT))
        return DISP_E_NONAMEDARGS;
    // Initialised, not cleared: the caller may pass raw memory, and clearing that would free
    // garbage.
    if (pVarResult) VariantInit(pVarResult);
    UINT argErr = 0;
    plat::DispCall call{wFlags, pDispParams, pVarResult, puArgErr ? puArgErr : &argErr};

    // The member may drop the last outside reference; the object stays until it returns.
    self->InternalAddRef();
    HRESULT hr;
    try {
        hr = ref->entry->invoke(self, *ref->entry, call);
    } catch (COleDispatchException* e) {
        plat::FillExcepInfo(*e, pExcepInfo);
        e->Delete();
        hr = DISP_E_EXCEPTION;
    } catch (CMemoryException* e) {
        e->Delete();
        hr = E_OUTOFMEMORY;
    } catch (CException* e) {
        TCHAR text[256] = {};
        CString description = e->GetErrorMessage(text, 256) ? CString(text) : CString(u"Unexpected error");
        FillGeneric(pExcepInfo, COleException::Process(e), description);
        e->Delete();
        hr = DISP_E_EXCEPTION;
    } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
    } catch (...) {
        FillGeneric(pExcepInfo, E_UNEXPECTED, CString(u"Unexpected error"));
        hr = DISP_E_EXCEPTION;
    }
    // Drops a result the member stored before it failed, so a failed call hands out nothing to
    // free.
    if (FAILED(hr) && pVarResult) VariantClear(pVarResult);
    // May destroy the object, so nothing after it touches self.
    self->InternalRelease();
    return hr;
}
