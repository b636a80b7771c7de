// One late-bound call by name as a script engine makes it, with its result
// and error; the arguments are given in source order and cleared after.
#pragma once

#include "platform/platform.h"

#include <algorithm>
#include <initializer_list>
#include <vector>

namespace testutil {

// Invoke resolves the name to an id, calls through it and leaves whatever the callee returned in a
// Call, whose destructor frees the result and the error strings. Nothing is cleared beforehand, so
// a Call serves one Invoke.
struct Call {
    HRESULT hr = E_FAIL;
    VARIANT result{};
    EXCEPINFO error{};
    ~Call() {
        VariantClear(&result);
        SysFreeString(error.bstrDescription);
        SysFreeString(error.bstrSource);
        SysFreeString(error.bstrHelpFile);
    }
    double Number() {
        VARIANT copy;
        VariantInit(&copy);
        // A result that does not convert to a number reads as -99999.
        double d = SUCCEEDED(VariantChangeType(&copy, &result, 0, VT_R8)) ? copy.dblVal : -99999;
        VariantClear(&copy);
        return d;
    }
    CString Text() { return result.vt == VT_BSTR ? CString(result.bstrVal) : CString(); }
};

inline void Invoke(Call& call, IDispatch* object, const char16_t* name, WORD flags,
                   std::initializer_list<VARIANT> args) {
    DISPID id = DISPID_UNKNOWN;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    call.hr = object->GetIDsOfNames(GUID_NULL, names, 1, 0, &id);
    // DISPPARAMS takes the last argument first: 1, 2, 3 goes out as 3, 2, 1. These are shallow
    // copies, so clearing them below releases what the caller's list holds, even when the name was
    // not found.
    std::vector<VARIANT> reversed(args.begin(), args.end());
    std::reverse(reversed.begin(), reversed.end());
    if (SUCCEEDED(call.hr)) {
        // A property put must name its new value with this id; the reversal has already brought
        // that value to index 0, where named arguments go.
        DISPID put = DISPID_PROPERTYPUT;
        DISPPARAMS params{reversed.data(), nullptr, UINT(reversed.size()), 0};
        if (flags & DISPATCH_PROPERTYPUT) {
            params.rgdispidNamedArgs = &put;
            params.cNamedArgs = 1;
        }
        UINT argError = 0;
        call.hr = object->Invoke(id, GUID_NULL, 0, flags, &params, &call.result, &call.error, &argError);
    }
    for (VARIANT& v : reversed) VariantClear(&v);
}

}  // namespace testutil
