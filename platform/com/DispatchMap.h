// Dispatch maps: the entry table a class declares with the DISP_* macros and
// the templates that call a member with arguments taken from DISPPARAMS.
#pragma once

#include "platform/com/Variant.h"
#include "platform/mfc/String.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

// A forward declaration is enough for the pointers here. The static_casts to the owning class sit
// in templates, so that class must be complete where a map is defined.
class CCmdTarget;

// Parameter type strings: one byte per parameter, its VT code; 0x40 marks a
// by-reference parameter.
#define VTS_I2 "\x02"
// Parameter lists are written by placing these macros side by side: VTS_I4 VTS_BSTR becomes a
// two-byte string. Escapes are translated before adjacent literals are joined, so neighbouring
// codes cannot merge.
#define VTS_I4 "\x03"
#define VTS_R4 "\x04"
#define VTS_R8 "\x05"
#define VTS_CY "\x06"
#define VTS_DATE "\x07"
#define VTS_BSTR "\x08"
#define VTS_DISPATCH "\x09"
#define VTS_SCODE "\x0A"
#define VTS_BOOL "\x0B"
#define VTS_VARIANT "\x0C"
#define VTS_UNKNOWN "\x0D"
#define VTS_I1 "\x10"
#define VTS_UI1 "\x11"
#define VTS_UI2 "\x12"
#define VTS_UI4 "\x13"
#define VTS_I8 "\x14"
#define VTS_UI8 "\x15"
#define VTS_PI2 "\x42"
#define VTS_PI4 "\x43"
#define VTS_PR4 "\x44"
#define VTS_PR8 "\x45"
#define VTS_PCY "\x46"
#define VTS_PDATE "\x47"
#define VTS_PBSTR "\x48"
#define VTS_PDISPATCH "\x49"
#define VTS_PSCODE "\x4A"
#define VTS_PBOOL "\x4B"
#define VTS_PVARIANT "\x4C"
#define VTS_PUNKNOWN "\x4D"
#define VTS_PI1 "\x50"
#define VTS_PUI1 "\x51"
#define VTS_PUI2 "\x52"
#define VTS_PUI4 "\x53"
#define VTS_PI8 "\x54"
#define VTS_PUI8 "\x55"
#define VTS_NONE ""

namespace plat {

// Turns one byte into a VARTYPE. 0x48 has the 0x40 mark, so the low bits 0x08 (VT_BSTR) are
// combined with VT_BYREF, giving 0x4008. VT_BYREF itself is 0x4000 and would not fit in a byte.
constexpr VARTYPE VtsCode(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u & 0x40) ? static_cast<VARTYPE>((u & 0x3F) | VT_BYREF) : static_cast<VARTYPE>(u);
}

// The parameter count, since each parameter is one nonzero byte. A null pointer counts as no
// parameters.
constexpr size_t VtsLength(const char* vts) {
    size_t n = 0;
    while (vts && vts[n]) ++n;
    return n;
}

// What one Invoke call passes down to an entry's handler. The handlers read params without a
// check, so it must point to a valid structure even when there are no arguments.
struct DispCall {
    WORD wFlags;
    DISPPARAMS* params;
    VARIANT* result;  // may be null
    UINT* puArgErr;  // never null
};

struct DispMapEntry;
using DispInvokeFn = HRESULT (*)(CCmdTarget* self, const DispMapEntry& entry, DispCall& call);

enum class DispKind : BYTE { method, property, propertyParam, defValue, end };

#define SHMI_DISP_READONLY 0x1
#define SHMI_DISP_WRITEONLY 0x2

// One row of a map. The macros below fill it by position, so the order of the fields must match
// theirs. Rows of kind defValue and end have a null invoke and must not be called.
struct DispMapEntry {
    const char* name;
    DISPID dispid;  // DISPID_UNKNOWN: its position
    DispKind kind;
    VARTYPE vt;  // result or property type
    const char* params;  // VTS string; index parameters for a property
    DispInvokeFn invoke;
    BYTE flags;
};

// Pairs an entry with a DISPID of its own, since the one inside the entry may be DISPID_UNKNOWN.
struct DispEntryRef {
    const DispMapEntry* entry;
    DISPID dispid;
};

struct DispTable {
    std::vector<DispEntryRef> refs;
};

// Links a class's entries to its base class's map. It is initialised from addresses and constants
// alone, so a base map defined in another source file needs no particular initialisation order.
// The table is mutable because the maps themselves are const.
struct DispMap {
    const DispMap* base;
    const DispMapEntry* entries;
    // The flattened chain, built on first use and kept for the program's life.
    mutable std::atomic<const DispTable*> table{nullptr};
};

const DispTable& GetDispTable(const DispMap& map);

// ---- compile-time check of a VTS string against a member's signature

template <class F>
struct MemberFn;
// Takes a member function pointer type apart into class, result and parameters. The primary
// template has no definition, so a type that fits neither specialisation, for example a noexcept
// member, stops the build.
template <class C, class R, class... A>
struct MemberFn<R (C::*)(A...)> {
    using Class = C;
    using Result = R;
    using Args = std::tuple<A...>;
    static constexpr size_t arity = sizeof...(A);
};
// A const member yields the same parts as a non-const one, so getters may be const.
template <class C, class R, class... A>
struct MemberFn<R (C::*)(A...) const> : MemberFn<R (C::*)(A...)> {};

template <class F>
struct MemberVar;
template <class C, class T>
struct MemberVar<T C::*> {
    using Class = C;
    using Type = T;
};

// Exact type identity, with no conversions considered.
template <class T, class... U>
constexpr bool kOneOf = (std::is_same_v<T, U> || ...);

// Tells whether a C++ type matches a scalar VT exactly. The match must be exact because ArgValue
// and StoreResult copy raw bytes between the value and the VARIANT; a wider or narrower type would
// be misread.
template <class T>
constexpr bool ScalarFits(VARTYPE vt) {
    switch (vt) {
    case VT_I2: return kOneOf<T, SHORT>;
    case VT_I4: return kOneOf<T, LONG>;
    case VT_R4: return kOneOf<T, FLOAT>;
    case VT_R8:
    case VT_DATE: return kOneOf<T, DOUBLE>;
    case VT_CY: return kOneOf<T, CY>;
    case VT_DISPATCH: return kOneOf<T, LPDISPATCH>;
    case VT_UNKNOWN: return kOneOf<T, LPUNKNOWN>;
    case VT_ERROR: return kOneOf<T, SCODE>;
    // The two C++ forms of a boolean are allowed because ArgValue, ArgValueAs and StoreResult
    // convert them instead of copying bytes.
    case VT_BOOL: return kOneOf<T, BOOL, bool>;
    case VT_I1: return kOneOf<T, CHAR>;
    case VT_UI1: return kOneOf<T, BYTE>;
    case VT_UI2: return kOneOf<T, USHORT>;
    case VT_UI4: return kOneOf<T, ULONG>;
    case VT_I8: return kOneOf<T, LONGLONG>;
    case VT_UI8: return kOneOf<T, ULONGLONG>;
    default: return false;
    }
}

// Checks a pointer parameter against the type it points to: VT_I4 by reference needs LONG*. The
// member receives the pointer itself, so the pointed-to type must have the layout of the
// automation type.
template <class T>
constexpr bool ByRefFits(VARTYPE base) {
    switch (base) {
    case VT_BSTR: return kOneOf<T, BSTR*>;
    case VT_VARIANT: return kOneOf<T, VARIANT*>;
    // By reference a boolean is the 16-bit VARIANT_BOOL. A BOOL* would make the member write four
    // bytes into two.
    case VT_BOOL: return kOneOf<T, VARIANT_BOOL*>;
    default:
        if constexpr (std::is_pointer_v<T>) return base != VT_BOOL && ScalarFits<std::remove_pointer_t<T>>(base);
        return false;
    }
}

template <class T>
constexpr bool ParamFits(VARTYPE vt) {
    if (vt & VT_BYREF) return ByRefFits<T>(static_cast<VARTYPE>(vt & ~VT_BYREF));
    if (vt == VT_BSTR) return kOneOf<T, LPCTSTR, BSTR, CString, const CString&>;
    // A VARIANT is passed by const reference or const pointer, never by value, because the slot
    // only points at it.
    if (vt == VT_VARIANT) return kOneOf<T, const VARIANT&, const VARIANT*>;
    using U = std::remove_cvref_t<T>;
    return (std::is_same_v<T, U> || std::is_same_v<T, const U&>)&&ScalarFits<U>(vt);
}

template <class R>
constexpr bool ResultFits(VARTYPE vt) {
    // VT_EMPTY as the result type stands for a member returning void, and void fits nothing else.
    if (vt == VT_EMPTY) return std::is_void_v<R>;
    if (vt == VT_BSTR) return kOneOf<R, BSTR, CString>;
    if (vt == VT_VARIANT) return kOneOf<R, VARIANT>;
    return ScalarFits<R>(vt);
}

// Called only when a check fails: not constexpr, so the map does not build.
inline void vts_string_or_vt_does_not_match_the_member() {}

// Checks each parameter against its byte, starting at first. Callers compare the lengths
// beforehand, so no byte past the end is read. With no parameters the fold is true.
template <class Args, size_t... I>
constexpr bool ArgsFit(const char* vts, size_t first, std::index_sequence<I...>) {
    return (ParamFits<std::tuple_element_t<I, Args>>(VtsCode(vts[first + I])) && ...);
}

// Returns the string unchanged so that the check can sit inside an entry's initialiser. Being
// consteval, it runs while compiling and costs nothing at run time.
template <auto Fn>
consteval const char* CheckDispFunction(VARTYPE vtRet, const char* vts) {
    using T = MemberFn<decltype(Fn)>;
    if (VtsLength(vts) != T::arity || !ResultFits<typename T::Result>(vtRet) ||
        !ArgsFit<typename T::Args>(vts, 0, std::make_index_sequence<T::arity>()))
        vts_string_or_vt_does_not_match_the_member();
    return vts;
}

template <auto Var>
consteval VARTYPE CheckDispVariable(VARTYPE vt) {
    using T = typename MemberVar<decltype(Var)>::Type;
    // Interface pointers are left out: a get would have to hand out a reference.
    const bool ok = vt == VT_BSTR ? std::is_same_v<T, CString> : ResultFits<T>(vt) && !kOneOf<T, LPDISPATCH, LPUNKNOWN>;
    if (!ok || vt == VT_EMPTY) vts_string_or_vt_does_not_match_the_member();
    return vt;
}

template <auto Fn>
constexpr bool IsNotSupportedStub() {
    // Recognises the stubs by type. An inherited member named through a derived class keeps the
    // type of the class that declares it, so &Derived::SetNotSupported is still a CCmdTarget
    // pointer, while a void member declared in Derived is not taken for a stub.
    return std::is_same_v<decltype(Fn), void (CCmdTarget::*)()>;
}

// A property's getter takes the index parameters and returns the value; its
// setter takes them and then the value. SetNotSupported / GetNotSupported
// stand for a missing half.
template <auto Get, auto Set>
consteval const char* CheckDispProperty(VARTYPE vt, const char* vts) {
    // The string lists only the index parameters. With VTS_I4 and VT_BSTR, the getter may be BSTR
    // Get(LONG) and the setter void Set(LONG, LPCTSTR).
    const size_t n = VtsLength(vts);
    bool ok = vt != VT_EMPTY;
    if constexpr (!IsNotSupportedStub<Get>()) {
        using G = MemberFn<decltype(Get)>;
        ok = ok && G::arity == n && ResultFits<typename G::Result>(vt) &&
             ArgsFit<typename G::Args>(vts, 0, std::make_index_sequence<G::arity>());
    }
    if constexpr (!IsNotSupportedStub<Set>()) {
        using S = MemberFn<decltype(Set)>;
        // Needs its own branch: with no parameters, arity - 1 would wrap around and the tuple
        // lookup below would not compile.
        if constexpr (S::arity == 0) {
            ok = false;
        } else {
            ok = ok && S::arity == n + 1 && std::is_void_v<typename S::Result> &&
                 ArgsFit<typename S::Args>(vts, 0, std::make_index_sequence<S::arity - 1>()) &&
                 ParamFits<std::tuple_element_t<S::arity - 1, typename S::Args>>(vt);
        }
    }
    if (!ok) vts_string_or_vt_does_not_match_the_member();
    return vts;
}

template <auto Get, auto Set>
constexpr BYTE DispPropertyFlags() {
    // A missing setter makes the property read-only and a missing getter makes it write-only.
    return static_cast<BYTE>((IsNotSupportedStub<Set>() ? SHMI_DISP_READONLY : 0) |
                             (IsNotSupportedStub<Get>() ? SHMI_DISP_WRITEONLY : 0));
}

// ---- run time: arguments in, result out

// One argument converted to its declared type, alive for the call.
struct ArgSlot {
    // Initialised at once, so the destructor can clear the slot even if LoadArgs fails before
    // reaching it.
    ArgSlot() { VariantInit(&tmp); }
    ~ArgSlot() { VariantClear(&tmp); }
    // A copied slot would hold the same string or interface pointer, and both destructors would
    // release it.
    ArgSlot(const ArgSlot&) = delete;
    ArgSlot& operator=(const ArgSlot&) = delete;
    VARIANT tmp;
    const VARIANT* var = nullptr;  // VTS_VARIANT
    void* byref = nullptr;  // VTS_P*
};

// srcs[i] null = argument not given. Sets *puArgErr to the rgvarg index of
// a failing argument.
HRESULT LoadArgs(ArgSlot* slots, size_t n, VARIANT* const* srcs, const VARTYPE* vts, const UINT* rgIndex,
                 UINT* puArgErr);

// Reads a loaded slot as the parameter type T. The order of the branches matters: const VARIANT*
// is also a pointer and must be taken before the general pointer branch, which reads byref. String
// and interface pointers are excluded from that branch because they live in tmp.
template <class T>
T ArgValue(ArgSlot& s) {
    VARIANT& v = s.tmp;
    if constexpr (std::is_same_v<T, const VARIANT&>) {
        return *s.var;
    } else if constexpr (std::is_same_v<T, const VARIANT*>) {
        return s.var;
    } else if constexpr (std::is_pointer_v<T> && !kOneOf<T, LPCTSTR, BSTR, LPDISPATCH, LPUNKNOWN>) {
        return static_cast<T>(s.byref);
    } else if constexpr (std::is_same_v<T, LPCTSTR>) {
        // A null BSTR is a valid empty string, so a member taking LPCTSTR gets u"" and need not
        // test for null. One taking BSTR gets the null as it is.
        return v.bstrVal ? v.bstrVal : u"";
    } else if constexpr (std::is_same_v<T, BSTR>) {
        // Borrowed: the slot frees the string after the call, so a member that keeps it must copy
        // it.
        return v.bstrVal;
    } else if constexpr (kOneOf<T, CString, const CString&>) {
        return CString(v.bstrVal ? v.bstrVal : u"", static_cast<int>(SysStringLen(v.bstrVal)));
    } else if constexpr (std::is_same_v<T, bool>) {
        return v.boolVal != 0;
    } else {
        using U = std::remove_cvref_t<T>;
        U out;
        static_assert(sizeof(U) <= sizeof(v.llVal) || std::is_same_v<U, CY>);
        // The members of the VARIANT's union start at the same address, so copying sizeof(U) bytes
        // from llVal reads the matching member: four bytes for a LONG, two for a SHORT.
        std::memcpy(&out, &v.llVal, sizeof(U));
        return out;
    }
}

// BOOL and LONG are the same type: which one a value means is the declared VT.
template <class T>
T ArgValueAs(ArgSlot& s, VARTYPE vt) {
    if constexpr (std::is_same_v<T, BOOL> || std::is_same_v<T, const BOOL&>) {
        // Turns VARIANT_TRUE, which is -1, into TRUE. A raw copy would read four bytes where
        // boolVal has only two.
        if (vt == VT_BOOL) return s.tmp.boolVal ? TRUE : FALSE;
    }
    return ArgValue<T>(s);
}

// Frees what a discarded result owns.
void DiscardBstr(BSTR b);
void DiscardUnknown(IUnknown* p);
HRESULT StoreCString(VARIANT* out, const CString& s);

// Moves a member's return value into the result, or frees it when the caller wants none. The old
// content of out is overwritten without being cleared, so it must own nothing on entry.
template <class R>
HRESULT StoreResult(VARIANT* out, VARTYPE vt, R&& r) {
    using U = std::remove_cvref_t<R>;
    if constexpr (std::is_same_v<U, VARIANT>) {
        // A bitwise copy hands over ownership, so r must not be cleared afterwards. Only the
        // branch without a result clears it.
        if (out)
            *out = r;
        else
            VariantClear(&r);
        return S_OK;
    } else if constexpr (std::is_same_v<U, CString>) {
        return out ? StoreCString(out, r) : S_OK;
    } else if constexpr (std::is_same_v<U, BSTR>) {
        if (!out) {
            DiscardBstr(r);
            return S_OK;
        }
        out->vt = VT_BSTR;
        // The caller now owns the string and frees it by clearing the result.
        out->bstrVal = r;
        return S_OK;
    } else if constexpr (kOneOf<U, LPDISPATCH, LPUNKNOWN>) {
        if (!out) {
            DiscardUnknown(r);
            return S_OK;
        }
        // IDispatch and IUnknown pointers share the union's storage; the declared vt tells the
        // caller which one it holds. The reference the member returned passes on without another
        // AddRef.
        out->vt = vt;
        out->punkVal = r;
        return S_OK;
    } else {
        if (!out) return S_OK;
        out->vt = vt;
        if (vt == VT_BOOL) {
            // Automation's true is -1, so any nonzero value is normalised here and not copied.
            out->boolVal = r ? VARIANT_TRUE : VARIANT_FALSE;
        } else {
            // Cleared first so that the bytes beyond a narrow value are defined: a SHORT of 7 sets
            // two bytes and leaves the other six zero.
            out->llVal = 0;
            std::memcpy(&out->llVal, &r, sizeof(U));
        }
        return S_OK;
    }
}

template <auto Fn, size_t... I>
HRESULT CallMember(CCmdTarget* self, VARTYPE vtRet, const VARTYPE* vts, ArgSlot* slots, VARIANT* result,
                   std::index_sequence<I...>) {
    using T = MemberFn<decltype(Fn)>;
    // A downcast without a run-time check. It holds because the entry comes from the map of the
    // object's own class or one of its bases.
    auto* obj = static_cast<typename T::Class*>(self);
    if constexpr (std::is_void_v<typename T::Result>) {
        (obj->*Fn)(ArgValueAs<std::tuple_element_t<I, typename T::Args>>(slots[I], vts[I])...);
        (void)vtRet;
        // A void member leaves the result as the caller set it.
        return S_OK;
    } else {
        return StoreResult(result, vtRet,
                           (obj->*Fn)(ArgValueAs<std::tuple_element_t<I, typename T::Args>>(slots[I], vts[I])...));
    }
}

// Positional arguments are rgvarg[cArgs-1] (first) .. rgvarg[firstPos];
// a put's value is rgvarg[0].
struct ArgLayout {
    UINT nPositional;
    UINT firstPos;
};

// Common path of methods and properties: pairs the caller's arguments with the declared
// parameters, has LoadArgs convert them, then calls the member. For a put, withValue is true and
// the member's last parameter takes the new value.
template <auto Fn>
HRESULT CallWithArgs(CCmdTarget* self, VARTYPE vtRet, const char* vtsIndex, DispCall& c, const ArgLayout& layout,
                     VARTYPE vtValue, bool withValue) {
    using T = MemberFn<decltype(Fn)>;
    constexpr size_t n = T::arity;
    // In a put the last parameter is the value, which the VTS string does not list.
    const size_t nIndex = withValue ? n - 1 : n;
    // Too many arguments are an error here. Too few are not: their srcs stay null, and LoadArgs
    // decides what a missing argument means.
    if (layout.nPositional > nIndex) return DISP_E_BADPARAMCOUNT;
    // At least one element, since C++ has no arrays of size zero. The slots own the converted
    // values and outlive the member call below.
    std::array<ArgSlot, n ? n : 1> slots;
    VARIANT* srcs[n ? n : 1] = {};
    VARTYPE vts[n ? n : 1] = {};
    UINT index[n ? n : 1] = {};
    DISPPARAMS* p = c.params;
    for (size_t i = 0; i < nIndex; ++i) {
        vts[i] = VtsCode(vtsIndex[i]);
        if (i < layout.nPositional) {
            // DISPPARAMS stores arguments last to first. In a put with cArgs 3, index parameter 0
            // is rgvarg[2], parameter 1 is rgvarg[1], and the value is rgvarg[0].
            index[i] = p->cArgs - 1 - static_cast<UINT>(i);
            srcs[i] = &p->rgvarg[index[i]];
        }
    }
    // Decided at compile time because n - 1 would wrap around for a member without parameters.
    if constexpr (n > 0) {
        if (withValue) {
            vts[n - 1] = vtValue;
            srcs[n - 1] = &p->rgvarg[0];
            index[n - 1] = 0;
        }
    }
    HRESULT hr = LoadArgs(slots.data(), n, srcs, vts, index, c.puArgErr);
    // After a failed conversion the member is not called; the slots clear whatever was already
    // converted.
    if (FAILED(hr)) return hr;
    return CallMember<Fn>(self, vtRet, vts, slots.data(), c.result, std::make_index_sequence<n>());
}

ArgLayout LayoutFor(const DispCall& c, bool put);
bool IsPut(const DispCall& c);

template <auto Fn>
struct DispFunction {
    static HRESULT Invoke(CCmdTarget* self, const DispMapEntry& e, DispCall& c) {
        // Either flag is enough, so a method also answers a caller that asks for it as a property
        // get. A pure put finds no member.
        if (!(c.wFlags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET))) return DISP_E_MEMBERNOTFOUND;
        return CallWithArgs<Fn>(self, e.vt, e.params, c, LayoutFor(c, false), VT_EMPTY, false);
    }
};

HRESULT NotSupported(CCmdTarget* self, bool put);

template <auto Get, auto Set>
struct DispProperty {
    static HRESULT Invoke(CCmdTarget* self, const DispMapEntry& e, DispCall& c) {
        const bool put = IsPut(c);
        if (put) {
            // A put carries its value in rgvarg[0], which CallWithArgs reads without a check, so
            // an empty list must be stopped here.
            if (c.params->cArgs == 0) return DISP_E_BADPARAMCOUNT;
            // With if constexpr the stub never reaches CallWithArgs, whose parameter count would
            // not suit it.
            if constexpr (IsNotSupportedStub<Set>())
                return NotSupported(self, true);
            else
                return CallWithArgs<Set>(self, VT_EMPTY, e.params, c, LayoutFor(c, true), e.vt, true);
        }
        if constexpr (IsNotSupportedStub<Get>())
            return NotSupported(self, false);
        else
            return CallWithArgs<Get>(self, e.vt, e.params, c, LayoutFor(c, false), VT_EMPTY, false);
    }
};

HRESULT StoreVariable(VARIANT* out, VARTYPE vt, const CString& s);
HRESULT StoreVariable(VARIANT* out, VARTYPE vt, const VARIANT& v);
HRESULT AssignVariable(CString& dst, ArgSlot& s);
HRESULT AssignVariable(VARIANT& dst, ArgSlot& s);

// Exposes a data member directly. A get copies the member out; a put converts the argument,
// assigns it and then calls Notify if there is one.
template <auto Var, auto Notify>
struct DispVariable {
    static HRESULT Invoke(CCmdTarget* self, const DispMapEntry& e, DispCall& c) {
        using M = MemberVar<decltype(Var)>;
        using T = typename M::Type;
        auto* obj = static_cast<typename M::Class*>(self);
        T& var = obj->*Var;
        if (!IsPut(c)) {
            if (c.params->cArgs != 0) return DISP_E_BADPARAMCOUNT;
            // These two own memory and need a real copy. StoreResult would move a VARIANT bit by
            // bit, leaving the member and the caller owning the same content.
            if constexpr (kOneOf<T, CString, VARIANT>)
                return StoreVariable(c.result, e.vt, var);
            else
                return StoreResult(c.result, e.vt, T(var));
        }
        if (c.params->cArgs != 1) return DISP_E_BADPARAMCOUNT;
        ArgSlot slot;
        VARIANT* src = &c.params->rgvarg[0];
        const UINT index = 0;
        // Converted into the slot first, so a wrong argument type leaves the member unchanged.
        HRESULT hr = LoadArgs(&slot, 1, &src, &e.vt, &index, c.puArgErr);
        if (FAILED(hr)) return hr;
        if constexpr (kOneOf<T, CString, VARIANT>) {
            hr = AssignVariable(var, slot);
            if (FAILED(hr)) return hr;
        } else {
            var = ArgValueAs<T>(slot, e.vt);
        }
        // Notify is nullptr for plain properties. Otherwise it runs after each successful put,
        // even when the new value equals the old one, and can already read the new value.
        if constexpr (!std::is_same_v<decltype(Notify), std::nullptr_t>) {
            using N = MemberFn<decltype(Notify)>;
            (static_cast<typename N::Class*>(self)->*Notify)();
        }
        return S_OK;
    }
};

}  // namespace plat

// ---- the macros

#define DECLARE_DISPATCH_MAP()                                                                                         \
private:                                                                                                               \
    static const plat::DispMapEntry _dispatchEntries[];                                                                \
                                                                                                                       \
public:                                                                                                                \
    static const plat::DispMap dispatchMap;                                                                            \
    const plat::DispMap* GetDispatchMap() const override;                                                              \
                                                                                                                       \
protected:

// Defines the map and opens the entry array, which END_DISPATCH_MAP must close. The base class
// needs an accessible dispatchMap of its own, because its address becomes the link to inherited
// entries.
#define BEGIN_DISPATCH_MAP(theClass, baseClass)                                                                        \
    const plat::DispMap* theClass::GetDispatchMap() const { return &theClass::dispatchMap; }                           \
    const plat::DispMap theClass::dispatchMap{&baseClass::dispatchMap, theClass::_dispatchEntries};                    \
    const plat::DispMapEntry theClass::_dispatchEntries[] = {

// The closing row marks the end of the array, since a DispMap stores a pointer to its entries and
// no count.
#define END_DISPATCH_MAP()                                                                                             \
    { nullptr, DISPID_UNKNOWN, plat::DispKind::end, VT_EMPTY, "", nullptr, 0 }                                         \
    }                                                                                                                  \
    ;

// The rows initialise a static member of the class, so they may name its private and protected
// members. The string passes through CheckDispFunction, and a mismatch with the signature stops
// the build.
#define DISP_FUNCTION_ID(theClass, szExternalName, dispid, pfnMember, vtRetVal, vtsParams)                             \
    {szExternalName,                                                                                                   \
     dispid,                                                                                                           \
     plat::DispKind::method,                                                                                           \
     static_cast<VARTYPE>(vtRetVal),                                                                                   \
     plat::CheckDispFunction<&theClass::pfnMember>(static_cast<VARTYPE>(vtRetVal), vtsParams),                         \
     &plat::DispFunction<&theClass::pfnMember>::Invoke,                                                                \
     0},
#define DISP_FUNCTION(theClass, szExternalName, pfnMember, vtRetVal, vtsParams)                                        \
    DISP_FUNCTION_ID(theClass, szExternalName, DISPID_UNKNOWN, pfnMember, vtRetVal, vtsParams)

// Shared by the variable macros. Notify is a member function pointer or nullptr, and becomes part
// of the handler's type, not a field of the row.
#define SHMI_DISP_VARIABLE(theClass, szExternalName, dispid, memberName, notify, vtPropType)                           \
    {szExternalName,                                                                                                   \
     dispid,                                                                                                           \
     plat::DispKind::property,                                                                                         \
     plat::CheckDispVariable<&theClass::memberName>(static_cast<VARTYPE>(vtPropType)),                                 \
     "",                                                                                                               \
     &plat::DispVariable<&theClass::memberName, notify>::Invoke,                                                       \
     0},
#define DISP_PROPERTY_NOTIFY_ID(theClass, szExternalName, dispid, memberName, pfnAfterSet, vtPropType)                 \
    SHMI_DISP_VARIABLE(theClass, szExternalName, dispid, memberName, &theClass::pfnAfterSet, vtPropType)
#define DISP_PROPERTY_ID(theClass, szExternalName, dispid, memberName, vtPropType)                                     \
    SHMI_DISP_VARIABLE(theClass, szExternalName, dispid, memberName, nullptr, vtPropType)
#define DISP_PROPERTY(theClass, szExternalName, memberName, vtPropType)                                                \
    DISP_PROPERTY_ID(theClass, szExternalName, DISPID_UNKNOWN, memberName, vtPropType)
#define DISP_PROPERTY_NOTIFY(theClass, szExternalName, memberName, pfnAfterSet, vtPropType)                            \
    DISP_PROPERTY_NOTIFY_ID(theClass, szExternalName, DISPID_UNKNOWN, memberName, pfnAfterSet, vtPropType)

// An indexed property gets the kind propertyParam and one without index parameters becomes a plain
// property, so DISP_PROPERTY_EX can reuse this macro. The flags follow from which of the two
// functions is a stub.
#define DISP_PROPERTY_PARAM_ID(theClass, szExternalName, dispid, pfnGet, pfnSet, vtPropType, vtsParams)                \
    {szExternalName,                                                                                                   \
     dispid,                                                                                                           \
     plat::VtsLength(vtsParams) ? plat::DispKind::propertyParam : plat::DispKind::property,                            \
     static_cast<VARTYPE>(vtPropType),                                                                                 \
     plat::CheckDispProperty<&theClass::pfnGet, &theClass::pfnSet>(static_cast<VARTYPE>(vtPropType), vtsParams),       \
     &plat::DispProperty<&theClass::pfnGet, &theClass::pfnSet>::Invoke,                                                \
     plat::DispPropertyFlags<&theClass::pfnGet, &theClass::pfnSet>()},
#define DISP_PROPERTY_PARAM(theClass, szExternalName, pfnGet, pfnSet, vtPropType, vtsParams)                           \
    DISP_PROPERTY_PARAM_ID(theClass, szExternalName, DISPID_UNKNOWN, pfnGet, pfnSet, vtPropType, vtsParams)
#define DISP_PROPERTY_EX_ID(theClass, szExternalName, dispid, pfnGet, pfnSet, vtPropType)                              \
    DISP_PROPERTY_PARAM_ID(theClass, szExternalName, dispid, pfnGet, pfnSet, vtPropType, VTS_NONE)
#define DISP_PROPERTY_EX(theClass, szExternalName, pfnGet, pfnSet, vtPropType)                                         \
    DISP_PROPERTY_PARAM_ID(theClass, szExternalName, DISPID_UNKNOWN, pfnGet, pfnSet, vtPropType, VTS_NONE)

// DISPID_VALUE calls the member named szExternalName.
#define DISP_DEFVALUE(theClass, szExternalName)                                                                        \
    {szExternalName, DISPID_VALUE, plat::DispKind::defValue, VT_EMPTY, "", nullptr, 0},
