// Small owners for COM values: CComPtr (an interface pointer that releases
// itself), CComBSTR (a BSTR) and CComVariant (a VARIANT that clears itself).
#pragma once

#include "platform/com/Variant.h"

#include <memory>
#include <utility>

// Ties COM reference counts, BSTR allocations and VARIANT contents to C++ scope, so that early
// returns and exceptions release them. Copying takes a further reference or duplicates the value,
// moving empties the source, and Attach and Detach pass ownership without changing a count. Taking
// the address of a CComPtr or CComBSTR first drops its content, which suits out parameters that
// overwrite the pointer.
template <class T>
class CComPtr {
public:
    CComPtr() = default;
    // Adds its own reference, so the caller still has to release the one it holds; use Attach to
    // hand that one over.
    CComPtr(T* p) : p(p) {
        if (p) p->AddRef();
    }
    CComPtr(const CComPtr& o) : CComPtr(o.p) {}
    CComPtr(CComPtr&& o) noexcept : p(std::exchange(o.p, nullptr)) {}
    ~CComPtr() { Release(); }
    CComPtr& operator=(T* q) {
        // AddRef comes before Release: when q is the pointer already held, releasing first could
        // destroy the object.
        if (q) q->AddRef();
        Release();
        p = q;
        return *this;
    }
    CComPtr& operator=(const CComPtr& o) { return *this = o.p; }
    CComPtr& operator=(CComPtr&& o) noexcept {
        // Needs std::addressof, as the overloaded & would release the pointer and return the
        // address of p.
        if (this != std::addressof(o)) {
            Release();
            p = std::exchange(o.p, nullptr);
        }
        return *this;
    }

    void Release() {
        // The member is nulled before the call, so code run by the object's destructor finds this
        // pointer empty and can't release twice.
        if (T* q = std::exchange(p, nullptr)) q->Release();
    }
    // Takes over a reference the caller already owns.
    void Attach(T* q) {
        Release();
        p = q;
    }
    T* Detach() { return std::exchange(p, nullptr); }
    T** operator&() {
        Release();
        return &p;
    }
    T* operator->() const { return p; }
    operator T*() const { return p; }
    explicit operator bool() const { return p != nullptr; }
    // Nothing checks that iid belongs to Q; the caller must pass a matching pair. An empty pointer
    // gives E_POINTER.
    template <class Q>
    HRESULT QueryInterface(REFIID iid, Q** pp) const {
        return p ? p->QueryInterface(iid, reinterpret_cast<void**>(pp)) : E_POINTER;
    }

    T* p = nullptr;
};

class CComBSTR {
public:
    CComBSTR() = default;
    CComBSTR(const OLECHAR* s) : m_str(SysAllocString(s)) {}
    CComBSTR(std::u16string_view s) : m_str(plat::AllocBstr(s)) {}
    CComBSTR(const CComBSTR& o) : m_str(plat::AllocBstr(plat::BstrView(o.m_str))) {}
    CComBSTR(CComBSTR&& o) noexcept : m_str(std::exchange(o.m_str, nullptr)) {}
    ~CComBSTR() { SysFreeString(m_str); }
    CComBSTR& operator=(const CComBSTR& o) {
        if (this != std::addressof(o)) {
            // Copied before the old string is freed, so the source may be a view into memory that
            // depends on it.
            BSTR copy = plat::AllocBstr(plat::BstrView(o.m_str));
            SysFreeString(m_str);
            m_str = copy;
        }
        return *this;
    }
    CComBSTR& operator=(CComBSTR&& o) noexcept {
        if (this != std::addressof(o)) {
            SysFreeString(m_str);
            m_str = std::exchange(o.m_str, nullptr);
        }
        return *this;
    }
    unsigned Length() const { return SysStringLen(m_str); }
    operator BSTR() const { return m_str; }
    BSTR* operator&() {
        SysFreeString(std::exchange(m_str, nullptr));
        return &m_str;
    }
    void Attach(BSTR s) {
        SysFreeString(m_str);
        m_str = s;
    }
    BSTR Detach() { return std::exchange(m_str, nullptr); }
    // The caller owns the result and frees it with SysFreeString. A null string stays null.
    BSTR Copy() const { return m_str ? plat::AllocBstr(plat::BstrView(m_str)) : nullptr; }
    std::u16string_view View() const { return plat::BstrView(m_str); }

    BSTR m_str = nullptr;
};

// Adds no data to VARIANT, so a pointer to it can go wherever a VARIANT* is expected.
class CComVariant : public VARIANT {
public:
    CComVariant() { VariantInit(this); }
    CComVariant(const VARIANT& v) {
        // VariantCopy clears its destination first, so the fresh memory must be a valid empty
        // VARIANT by then.
        VariantInit(this);
        VariantCopy(this, &v);
    }
    CComVariant(const CComVariant& v) : CComVariant(static_cast<const VARIANT&>(v)) {}
    CComVariant(LONG v) {
        VariantInit(this);
        vt = VT_I4;
        lVal = v;
    }
    CComVariant(double v) {
        VariantInit(this);
        vt = VT_R8;
        dblVal = v;
    }
    CComVariant(bool v) {
        VariantInit(this);
        vt = VT_BOOL;
        boolVal = v ? VARIANT_TRUE : VARIANT_FALSE;
    }
    // Without this overload a string pointer would convert to bool and be stored as VT_BOOL.
    CComVariant(const OLECHAR* s) {
        VariantInit(this);
        vt = VT_BSTR;
        // Null becomes an empty string, so a reader of this VT_BSTR needs no separate case for it.
        bstrVal = SysAllocString(s ? s : u"");
    }
    CComVariant(IDispatch* p) {
        VariantInit(this);
        vt = VT_DISPATCH;
        pdispVal = p;
        if (p) p->AddRef();
    }
    ~CComVariant() { VariantClear(this); }
    CComVariant& operator=(const CComVariant& v) {
        VariantCopy(this, &v);
        return *this;
    }
    CComVariant& operator=(const VARIANT& v) {
        VariantCopy(this, &v);
        return *this;
    }
    HRESULT Clear() { return VariantClear(this); }
    HRESULT Copy(const VARIANT* src) { return VariantCopy(this, src); }
    // Without src the value is converted in place.
    HRESULT ChangeType(VARTYPE type, const VARIANT* src = nullptr) {
        return VariantChangeType(this, src ? src : this, 0, type);
    }
    // Hands the value over to dest (which must be cleared); this is left empty.
    HRESULT Detach(VARIANT* dest) {
        if (!dest) return E_POINTER;
        *dest = *this;
        // Init and not Clear: dest now holds the same BSTR or interface pointer, and clearing
        // would free it under dest.
        VariantInit(this);
        return S_OK;
    }
};
