// COleDispatchDriver: calls an automation object through its IDispatch.
// InvokeHelper takes its arguments as a type-checked parameter pack in place
// of C varargs; the VTS string still says what each one is sent as.
#pragma once

#include "platform/com/DispatchMap.h"
#include "platform/com/OleException.h"

#include <vector>

namespace plat {

// Builds the VARIANT sent for one argument: by-reference for a VTS_P* (the
// argument must then be a pointer to the matching storage), else the value
// converted to the declared type. Throws COleException(E_INVALIDARG) when
// the argument cannot be sent as declared.
void MakeDispArg(VARIANT& out, VARTYPE vt, const VARIANT& value);
void MakeDispArgByRef(VARIANT& out, VARTYPE vt, void* storage, bool storageFits);

template <class T>
void PackDispValue(VARIANT& out, VARTYPE vt, T&& arg);

template <class T>
void PackDispArg(VARIANT& out, VARTYPE vt, T&& arg) {
    using U = std::decay_t<T>;
    constexpr bool storage = std::is_pointer_v<U> && !kOneOf<U, LPCTSTR, BSTR, LPDISPATCH, LPUNKNOWN, const char*>;
    if constexpr (storage) {
        MakeDispArgByRef(out, vt, static_cast<void*>(arg), (vt & VT_BYREF) && ByRefFits<U>(vt & ~VT_BYREF));
        return;
    } else {
        if (vt & VT_BYREF)
            MakeDispArgByRef(out, vt, nullptr, false);
        else
            PackDispValue(out, vt, std::forward<T>(arg));
    }
}

template <class T>
void PackDispValue(VARIANT& out, VARTYPE vt, T&& arg) {
    using U = std::decay_t<T>;
    if constexpr (std::is_same_v<U, VARIANT>) {
        MakeDispArg(out, vt, arg);
    } else if constexpr (kOneOf<U, LPDISPATCH, LPUNKNOWN>) {
        VARIANT v;  // borrowed: the copy takes its own reference
        VariantInit(&v);
        v.vt = std::is_same_v<U, LPDISPATCH> ? VT_DISPATCH : VT_UNKNOWN;
        v.punkVal = arg;
        MakeDispArg(out, vt, v);
    } else {
        struct Owned {
            VARIANT v;
            Owned() { VariantInit(&v); }
            ~Owned() { VariantClear(&v); }
        } o;
        VARIANT& v = o.v;
        if constexpr (kOneOf<U, LPCTSTR, BSTR>) {
            v.vt = VT_BSTR;
            const U text = arg;  // an array argument decays here, so the null test is real
            v.bstrVal = AllocBstr(std::u16string_view(text ? text : u""));
        } else if constexpr (std::is_same_v<U, CString>) {
            v.vt = VT_BSTR;
            v.bstrVal = AllocBstr(std::u16string_view(arg.GetString(), arg.GetLength()));
        } else if constexpr (std::is_same_v<U, bool>) {
            v.vt = VT_BOOL;
            v.boolVal = arg ? VARIANT_TRUE : VARIANT_FALSE;
        } else if constexpr (std::is_same_v<U, CY>) {
            v.vt = VT_CY;
            v.cyVal = arg;
        } else if constexpr (std::is_floating_point_v<U>) {
            v.vt = VT_R8;
            v.dblVal = static_cast<double>(arg);
        } else if constexpr (std::is_integral_v<U> || std::is_enum_v<U>) {
            // BOOL is an int: a declared VTS_BOOL takes it as a truth value.
            if (vt == VT_BOOL) {
                v.vt = VT_BOOL;
                v.boolVal = arg ? VARIANT_TRUE : VARIANT_FALSE;
            } else {
                v.vt = VT_I8;
                v.llVal = static_cast<LONGLONG>(arg);
            }
        } else {
            static_assert(!sizeof(U), "argument type cannot be sent through IDispatch");
        }
        MakeDispArg(out, vt, v);
    }
}

}  // namespace plat

class COleDispatchDriver {
public:
    COleDispatchDriver() = default;
    explicit COleDispatchDriver(LPDISPATCH lpDispatch, BOOL bAutoRelease = TRUE)
        : m_lpDispatch(lpDispatch), m_bAutoRelease(bAutoRelease) {}
    // A copy holds its own reference.
    COleDispatchDriver(const COleDispatchDriver& other);
    COleDispatchDriver& operator=(const COleDispatchDriver& other);
    ~COleDispatchDriver() { ReleaseDispatch(); }

    // Through CoCreateInstance; FALSE with *pError's m_sc set on failure.
    BOOL CreateDispatch(REFCLSID clsid, COleException* pError = nullptr);
    BOOL CreateDispatch(LPCTSTR lpszProgID, COleException* pError = nullptr);

    void AttachDispatch(LPDISPATCH lpDispatch, BOOL bAutoRelease = TRUE);
    LPDISPATCH DetachDispatch();
    // Releases the interface when m_bAutoRelease, and forgets it.
    void ReleaseDispatch();

    // vtRet/pvRet as the framework: VT_EMPTY with null for none, else pvRet
    // points to the C++ type of vtRet (SHORT, LONG, FLOAT, DOUBLE for R8 and
    // DATE, CY, CString for BSTR, LPDISPATCH/LPUNKNOWN holding a new
    // reference, SCODE for VT_ERROR, BOOL, VARIANT which is overwritten as it
    // is, BYTE ...). Throws COleDispatchException for DISP_E_EXCEPTION and
    // COleException for every other failure.
    // pbParamInfo: a VTS string as BYTE or char array, or NULL for none.
    template <class ParamInfo, class... Args>
    void InvokeHelper(DISPID dwDispID, WORD wFlags, VARTYPE vtRet, void* pvRet, ParamInfo pbParamInfo, Args&&... args) {
        const char* vts = nullptr;
        if constexpr (std::is_pointer_v<ParamInfo>) {
            static_assert(sizeof(*pbParamInfo) == 1, "parameter info is a VTS byte string");
            vts = reinterpret_cast<const char*>(pbParamInfo);
        } else {
            static_assert(std::is_same_v<ParamInfo, std::nullptr_t> || std::is_integral_v<ParamInfo>,
                          "parameter info is a VTS byte string");
            if constexpr (std::is_integral_v<ParamInfo>) {
                if (pbParamInfo != 0) AfxThrowOleException(E_INVALIDARG);
            }
        }
        if (plat::VtsLength(vts) != sizeof...(Args)) AfxThrowOleException(E_INVALIDARG);
        std::vector<VARIANT> packed(sizeof...(Args));
        for (auto& v : packed) VariantInit(&v);
        try {
            [[maybe_unused]] size_t i = 0;
            // rgvarg holds them last first.
            ((plat::PackDispArg(packed[sizeof...(Args) - 1 - i], plat::VtsCode(vts[i]), std::forward<Args>(args)), ++i),
             ...);
        } catch (...) {
            for (auto& v : packed) VariantClear(&v);
            throw;
        }
        InvokeVariants(dwDispID, wFlags, vtRet, pvRet, packed);
    }

    void GetProperty(DISPID dwDispID, VARTYPE vtProp, void* pvProp) {
        InvokeHelper(dwDispID, DISPATCH_PROPERTYGET, vtProp, pvProp, VTS_NONE);
    }
    template <class T>
    void SetProperty(DISPID dwDispID, VARTYPE vtProp, T&& value) {
        const char vts[2] = {static_cast<char>((vtProp & VT_BYREF) ? ((vtProp & 0x3F) | 0x40) : vtProp), 0};
        InvokeHelper(dwDispID, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, vts, std::forward<T>(value));
    }

    LPDISPATCH m_lpDispatch = nullptr;
    BOOL m_bAutoRelease = TRUE;

private:
    // Takes over args (clears them).
    void InvokeVariants(DISPID dwDispID, WORD wFlags, VARTYPE vtRet, void* pvRet, std::vector<VARIANT>& args);
};
