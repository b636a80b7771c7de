// VARIANT lifetime: clearing and deep copies of the values that own something
// (the plain ones are handled inline in Variant.h).
#include "platform/platform.h"

#include "platform/com/SafeArray.h"
#include "platform/com/Variant.h"

#include <cstring>

namespace {

// Types a VARIANT may hold by value.
bool IsValidType(VARTYPE vt) {
    // The flag bits and the base type are judged apart, so VT_ARRAY | VT_I4 passes through its
    // base VT_I4, while a vector or reserved bit rejects the type whatever its base.
    const VARTYPE base = vt & VT_TYPEMASK;
    if (vt & VT_VECTOR || vt & VT_RESERVED) return false;
    switch (base) {
    case VT_EMPTY:
    case VT_NULL: return !(vt & (VT_ARRAY | VT_BYREF));
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_ERROR:
    case VT_UNKNOWN: return true;
    // A VARIANT cannot hold another one directly, only an array of them or a reference to one.
    case VT_VARIANT: return (vt & (VT_ARRAY | VT_BYREF)) != 0;
    default: return plat::IsNumericType(base);
    }
}

}  // namespace

HRESULT plat::VariantClearOwned(VARIANTARG* pvarg) {
    if (!pvarg) return E_INVALIDARG;
    const VARTYPE vt = pvarg->vt;
    // A reference borrows its target, so nothing is freed and only the VARIANT itself is reset.
    if (!(vt & VT_BYREF)) {
        if (vt & VT_ARRAY) {
            if (pvarg->parray) {
                const HRESULT hr = SafeArrayDestroy(pvarg->parray);
                // Returning before VariantInit keeps the array in place when it could not be
                // destroyed.
                if (FAILED(hr)) return hr;
            }
        } else if (vt == VT_BSTR) {
            SysFreeString(pvarg->bstrVal);
        } else if (vt == VT_DISPATCH || vt == VT_UNKNOWN) {
            // punkVal and pdispVal share one slot and IDispatch derives from IUnknown, so this
            // Release serves both types.
            if (pvarg->punkVal) pvarg->punkVal->Release();
        } else if (!IsValidType(vt)) {
            return DISP_E_BADVARTYPE;
        }
    }
    VariantInit(pvarg);
    return S_OK;
}

HRESULT plat::VariantCopyOwned(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc) {
    if (!pvargDest || !pvargSrc) return E_INVALIDARG;
    if (pvargDest == pvargSrc) return S_OK;
    const VARTYPE vt = pvargSrc->vt;
    if (!(vt & VT_BYREF) && !IsValidType(vt)) return DISP_E_BADVARTYPE;
    // Copy into a temporary first: the source may live inside the destination
    // (an element of the array the destination holds).
    VARIANT copy;
    // The bytes already are the whole copy for references and VT_ERROR; the branches below replace
    // or count just the pointers that are owned.
    std::memcpy(static_cast<void*>(&copy), pvargSrc, sizeof(VARIANT));
    if (!(vt & VT_BYREF)) {
        if (vt & VT_ARRAY) {
            copy.parray = nullptr;
            const HRESULT hr = SafeArrayCopy(pvargSrc->parray, &copy.parray);
            if (FAILED(hr)) return hr;
        } else if (vt == VT_BSTR) {
            if (pvargSrc->bstrVal) {
                // Copying by byte length keeps embedded nulls and an odd trailing byte. A null
                // BSTR stays null.
                copy.bstrVal = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(pvargSrc->bstrVal),
                                                     SysStringByteLen(pvargSrc->bstrVal));
                if (!copy.bstrVal) return E_OUTOFMEMORY;
            }
        } else if (vt == VT_DISPATCH || vt == VT_UNKNOWN) {
            // Objects are shared, not cloned: the copy takes its own reference.
            if (copy.punkVal) copy.punkVal->AddRef();
        }
    }
    // The destination is cleared only once the copy exists, so a failure above leaves it as it
    // was.
    const HRESULT hr = VariantClear(pvargDest);
    if (FAILED(hr)) {
        VariantClear(&copy);
        return hr;
    }
    // Ownership moves with the bytes, so the temporary must not be cleared afterwards.
    std::memcpy(static_cast<void*>(pvargDest), &copy, sizeof(VARIANT));
    return S_OK;
}

HRESULT VariantCopyInd(VARIANT* pvarDest, const VARIANTARG* pvargSrc) {
    if (!pvarDest || !pvargSrc) return E_INVALIDARG;
    if (!(pvargSrc->vt & VT_BYREF)) return VariantCopy(pvarDest, pvargSrc);
    if (!pvargSrc->byref) return E_INVALIDARG;
    const VARTYPE vt = pvargSrc->vt & ~VT_BYREF;
    VARIANT value;
    VariantInit(&value);
    if (vt == VT_VARIANT) {
        const VARIANT* inner = pvargSrc->pvarVal;
        // One level only: a reference to a reference is not a value.
        if (inner->vt == (VT_VARIANT | VT_BYREF)) return E_INVALIDARG;
        // The inner VARIANT may itself refer to a plain type such as VT_I4 | VT_BYREF; the
        // recursion follows that second step.
        const HRESULT hr = VariantCopyInd(&value, inner);
        if (FAILED(hr)) return hr;
    } else {
        if (!IsValidType(vt) || vt == VT_EMPTY || vt == VT_NULL) return DISP_E_BADVARTYPE;
        // This one only borrows what the reference points to and must never be cleared; the
        // VariantCopy below makes the owned value.
        VARIANT shallow;
        VariantInit(&shallow);
        shallow.vt = vt;
        if (vt & VT_ARRAY)
            shallow.parray = *pvargSrc->pparray;
        else if (vt == VT_DECIMAL)
            shallow.decVal = *pvargSrc->pdecVal, shallow.vt = VT_DECIMAL;
        else
            switch (vt) {
            // Values are moved by width, not by meaning: a VT_R4 travels as the four bytes of
            // lVal.
            case VT_I1:
            case VT_UI1: shallow.bVal = *pvargSrc->pbVal; break;
            case VT_I2:
            case VT_UI2:
            case VT_BOOL: shallow.iVal = *pvargSrc->piVal; break;
            case VT_I4:
            case VT_UI4:
            case VT_R4:
            case VT_INT:
            case VT_UINT:
            case VT_ERROR: shallow.lVal = *pvargSrc->plVal; break;
            case VT_I8:
            case VT_UI8:
            case VT_R8:
            case VT_CY:
            case VT_DATE: shallow.llVal = *pvargSrc->pllVal; break;
            case VT_BSTR: shallow.bstrVal = *pvargSrc->pbstrVal; break;
            case VT_DISPATCH:
            case VT_UNKNOWN: shallow.punkVal = *pvargSrc->ppunkVal; break;
            default: return DISP_E_BADVARTYPE;
            }
        const HRESULT hr = VariantCopy(&value, &shallow);
        if (FAILED(hr)) return hr;
    }
    // Clearing comes last because the source may point into what the destination holds.
    const HRESULT hr = VariantClear(pvarDest);
    if (FAILED(hr)) {
        VariantClear(&value);
        return hr;
    }
    std::memcpy(static_cast<void*>(pvarDest), &value, sizeof(VARIANT));
    return S_OK;
}
