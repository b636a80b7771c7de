// COleDispatchDriver: packing arguments, Invoke, and turning failures into
// framework exceptions.
#include "platform/platform.h"

#include "platform/com/ClassRegistry.h"
#include "platform/com/OleDispatchDriver.h"

namespace plat {

// Packs arguments into VARIANTs, calls an object through the IDispatch pointer the driver holds,
// and converts the result to the caller's C++ type. InvokeVariants is the centre: it consumes the
// packed arguments, makes the call and passes a successful result to StoreReturn. Failures on that
// path leave as exceptions, whereas the CreateDispatch overloads return FALSE and put the code in
// the optional pError. m_bAutoRelease decides whether the driver gives up a reference when it
// drops its pointer.
void MakeDispArg(VARIANT& out, VARTYPE vt, const VARIANT& value) {
    // VT_VARIANT means "send as it is", so the value is copied with its own type instead of being
    // converted.
    HRESULT hr = vt == VT_VARIANT ? VariantCopy(&out, &value) : VariantChangeType(&out, &value, 0, vt);
    if (FAILED(hr)) AfxThrowOleException(hr == E_OUTOFMEMORY ? hr : E_INVALIDARG);
}

void MakeDispArgByRef(VARIANT& out, VARTYPE vt, void* storage, bool storageFits) {
    if (!storage || !storageFits) AfxThrowOleException(E_INVALIDARG);
    // vt still includes VT_BYREF, so the VARIANT merely points at the caller's storage: the
    // storage must outlive the call, and clearing the VARIANT does not free it.
    out.vt = vt;
    out.byref = storage;
}

}  // namespace plat

COleDispatchDriver::COleDispatchDriver(const COleDispatchDriver& other)
    : m_lpDispatch(other.m_lpDispatch), m_bAutoRelease(TRUE) {
    // The copy owns this reference, which is why it auto-releases even when the source does not.
    if (m_lpDispatch) m_lpDispatch->AddRef();
}

COleDispatchDriver& COleDispatchDriver::operator=(const COleDispatchDriver& other) {
    if (this != &other) {
        // Taken before the old pointer is released: if both drivers hold the same object,
        // releasing first could destroy it.
        if (other.m_lpDispatch) other.m_lpDispatch->AddRef();
        ReleaseDispatch();
        m_lpDispatch = other.m_lpDispatch;
        m_bAutoRelease = TRUE;
    }
    return *this;
}

BOOL COleDispatchDriver::CreateDispatch(REFCLSID clsid, COleException* pError) {
    LPDISPATCH p = nullptr;
    HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IDispatch, reinterpret_cast<void**>(&p));
    // Success with a null pointer also counts as failure, reported as E_NOINTERFACE.
    if (FAILED(hr) || !p) {
        if (pError) pError->m_sc = FAILED(hr) ? hr : E_NOINTERFACE;
        return FALSE;
    }
    // Passes on the reference CoCreateInstance returned, so no AddRef is needed.
    AttachDispatch(p, TRUE);
    return TRUE;
}

BOOL COleDispatchDriver::CreateDispatch(LPCTSTR lpszProgID, COleException* pError) {
    CLSID clsid{};
    HRESULT hr = lpszProgID ? CLSIDFromProgID(lpszProgID, &clsid) : E_INVALIDARG;
    if (FAILED(hr)) {
        if (pError) pError->m_sc = hr;
        return FALSE;
    }
    return CreateDispatch(clsid, pError);
}

// Does not AddRef: with bAutoRelease the driver takes over the caller's reference, otherwise it
// only borrows the pointer.
void COleDispatchDriver::AttachDispatch(LPDISPATCH lpDispatch, BOOL bAutoRelease) {
    ReleaseDispatch();
    m_lpDispatch = lpDispatch;
    m_bAutoRelease = bAutoRelease;
}

// Nothing is released, so a reference the driver owned passes to the caller.
LPDISPATCH COleDispatchDriver::DetachDispatch() {
    LPDISPATCH p = m_lpDispatch;
    m_lpDispatch = nullptr;
    return p;
}

void COleDispatchDriver::ReleaseDispatch() {
    if (m_lpDispatch && m_bAutoRelease) m_lpDispatch->Release();
    m_lpDispatch = nullptr;
}

// Takes over result: on each path its contents are either handed to the caller or cleared. A VT_I2
// of 5 requested as VT_I4 is converted in place and stored as the LONG 5.
static void StoreReturn(VARIANT& result, VARTYPE vtRet, void* pvRet) {
    if (vtRet == VT_VARIANT) {
        *static_cast<VARIANT*>(pvRet) = result;  // hand over
        // Emptied without clearing, since the caller now owns whatever the VARIANT referred to.
        VariantInit(&result);
        return;
    }
    HRESULT hr = VariantChangeType(&result, &result, 0, vtRet);
    if (FAILED(hr)) {
        VariantClear(&result);
        AfxThrowOleException(hr);
    }
    switch (vtRet) {
    case VT_I2: *static_cast<SHORT*>(pvRet) = result.iVal; break;
    case VT_I4: *static_cast<LONG*>(pvRet) = result.lVal; break;
    case VT_R4: *static_cast<FLOAT*>(pvRet) = result.fltVal; break;
    case VT_R8: *static_cast<DOUBLE*>(pvRet) = result.dblVal; break;
    case VT_DATE: *static_cast<DATE*>(pvRet) = result.date; break;
    case VT_CY: *static_cast<CY*>(pvRet) = result.cyVal; break;
    case VT_ERROR: *static_cast<SCODE*>(pvRet) = result.scode; break;
    // VARIANT_TRUE is -1, so it is mapped to TRUE rather than copied.
    case VT_BOOL: *static_cast<BOOL*>(pvRet) = result.boolVal ? TRUE : FALSE; break;
    case VT_I1: *static_cast<CHAR*>(pvRet) = result.cVal; break;
    case VT_UI1: *static_cast<BYTE*>(pvRet) = result.bVal; break;
    case VT_UI2: *static_cast<USHORT*>(pvRet) = result.uiVal; break;
    case VT_UI4: *static_cast<ULONG*>(pvRet) = result.ulVal; break;
    case VT_I8: *static_cast<LONGLONG*>(pvRet) = result.llVal; break;
    case VT_UI8: *static_cast<ULONGLONG*>(pvRet) = result.ullVal; break;
    // The length comes from the BSTR, so embedded NULs survive; a null BSTR has length 0 and gives
    // an empty string.
    case VT_BSTR:
        *static_cast<CString*>(pvRet) =
            CString(result.bstrVal ? result.bstrVal : u"", static_cast<int>(SysStringLen(result.bstrVal)));
        break;
    case VT_DISPATCH:
    case VT_UNKNOWN:
        *static_cast<LPUNKNOWN*>(pvRet) = result.punkVal;  // hand over the reference
        VariantInit(&result);
        return;
    default: VariantClear(&result); AfxThrowOleException(DISP_E_BADVARTYPE);
    }
    VariantClear(&result);
}

void COleDispatchDriver::InvokeVariants(DISPID dwDispID, WORD wFlags, VARTYPE vtRet, void* pvRet,
                                        std::vector<VARIANT>& args) {
    // Clears the arguments on every way out, including the throws below, so it must be set up
    // before the first check.
    struct Clear {
        std::vector<VARIANT>& v;
        ~Clear() {
            for (auto& x : v) VariantClear(&x);
        }
    } clear{args};
    if (!m_lpDispatch) AfxThrowOleException(E_UNEXPECTED);
    if (vtRet != VT_EMPTY && !pvRet) AfxThrowOleException(E_POINTER);

    DISPID putId = DISPID_PROPERTYPUT;
    DISPPARAMS params{args.empty() ? nullptr : args.data(), nullptr, static_cast<UINT>(args.size()), 0};
    // IDispatch expects the new value of a property put as a named argument with
    // DISPID_PROPERTYPUT. Names pair with the front of rgvarg, where the value sits because
    // arguments are stored last first.
    if (wFlags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
        params.rgdispidNamedArgs = &putId;
        params.cNamedArgs = 1;
    }
    VARIANT result;
    VariantInit(&result);
    EXCEPINFO info{};
    UINT argErr = 0;
    HRESULT hr = m_lpDispatch->Invoke(dwDispID, IID_NULL, 0, wFlags, &params, vtRet == VT_EMPTY ? nullptr : &result,
                                      &info, &argErr);
    if (hr == DISP_E_EXCEPTION) {
        // A server may postpone filling in the texts; this must run before any field of info is
        // read.
        if (info.pfnDeferredFillIn) info.pfnDeferredFillIn(&info);
        const CString description(info.bstrDescription ? info.bstrDescription : u"",
                                  static_cast<int>(SysStringLen(info.bstrDescription)));
        auto* e = new COleDispatchException(description.GetString(), info.dwHelpContext, info.wCode);
        e->m_strSource = CString(info.bstrSource ? info.bstrSource : u"");
        e->m_strHelpFile = CString(info.bstrHelpFile ? info.bstrHelpFile : u"");
        // wCode and scode are alternatives, so the SCODE is kept only when wCode is 0.
        e->m_scError = info.wCode ? 0 : info.scode;
        // The exception holds its own copies by now, and the caller of Invoke has to free these
        // strings.
        SysFreeString(info.bstrDescription);
        SysFreeString(info.bstrSource);
        SysFreeString(info.bstrHelpFile);
        VariantClear(&result);
        throw e;
    }
    if (FAILED(hr)) {
        VariantClear(&result);
        AfxThrowOleException(hr);
    }
    if (vtRet != VT_EMPTY) StoreReturn(result, vtRet, pvRet);
}
