// The base interfaces of COM and OLE Automation: IUnknown, IClassFactory,
// IDispatch with DISPPARAMS and EXCEPINFO, and the part of ITypeInfo a
// script engine needs to enumerate an object's members. Layouts are the
// platform's, so dispatch maps and callers can fill them field by field.
#pragma once

#include "platform/com/Bstr.h"
#include "platform/com/Guid.h"

// Defines the binary contract through which objects, their callers and script engines meet. A
// caller gets an object from IClassFactory or another interface, moves between interfaces with
// QueryInterface, and balances each reference with Release. For late-bound use it turns a name
// into a DISPID with GetIDsOfNames, packs the arguments into DISPPARAMS and calls Invoke, which
// reports failures in EXCEPINFO. ITypeInfo describes the same members for enumeration. VARIANT is
// only forward-declared, which suffices because it appears here just behind pointers.
struct tagVARIANT;
typedef tagVARIANT VARIANT;
typedef tagVARIANT VARIANTARG;
typedef USHORT VARTYPE;
typedef LONG DISPID;
typedef DISPID MEMBERID;

// Only the name goes through the macro, so the parameter list follows in its own parentheses and
// may contain commas.
#define STDMETHOD(method) virtual HRESULT STDMETHODCALLTYPE method
#define STDMETHOD_(type, method) virtual type STDMETHODCALLTYPE method
#define STDMETHODIMP HRESULT STDMETHODCALLTYPE
#define STDMETHODIMP_(type) type STDMETHODCALLTYPE
// C++ linkage: the parameter types are part of the exported name, so both sides must declare the
// function alike.
#define STDAPI extern "C++" HRESULT
#define PURE = 0

DEFINE_GUID(IID_IUnknown, 0x00000000, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IClassFactory, 0x00000001, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IDispatch, 0x00020400, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_ITypeInfo, 0x00020401, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);

// These three methods fill the first slots of every interface's vtable, so their order is fixed.
struct IUnknown {
    // On success the returned pointer carries its own reference, which the caller must release.
    STDMETHOD(QueryInterface)(REFIID riid, void** ppvObject) PURE;
    STDMETHOD_(ULONG, AddRef)() PURE;
    STDMETHOD_(ULONG, Release)() PURE;

protected:
    // Non-virtual, since a virtual destructor would add vtable slots and shift the methods of
    // derived interfaces. Protected, so that nobody deletes through the interface.
    ~IUnknown() = default;
};
typedef IUnknown* LPUNKNOWN;

struct IClassFactory : IUnknown {
    // pUnkOuter is the controlling object when the new one is aggregated, and null otherwise.
    STDMETHOD(CreateInstance)(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) PURE;
    STDMETHOD(LockServer)(BOOL fLock) PURE;

protected:
    ~IClassFactory() = default;
};

// DISPIDs with a fixed meaning.
#define DISPID_UNKNOWN (-1)
#define DISPID_VALUE 0
#define DISPID_PROPERTYPUT (-3)
#define DISPID_NEWENUM (-4)
#define DISPID_EVALUATE (-5)
#define DISPID_CONSTRUCTOR (-6)
#define DISPID_DESTRUCTOR (-7)
#define DISPID_COLLECT (-8)

// wFlags of IDispatch::Invoke.
#define DISPATCH_METHOD 0x1
// These are bits and may be combined: a caller that cannot tell a method from a property passes
// 0x1 | 0x2 = 3. Test them with &.
#define DISPATCH_PROPERTYGET 0x2
#define DISPATCH_PROPERTYPUT 0x4
#define DISPATCH_PROPERTYPUTREF 0x8

// Arguments in reverse order: rgvarg[0] is the last one. The named ones
// come first in rgvarg, their DISPIDs in rgdispidNamedArgs (a property put
// names its value DISPID_PROPERTYPUT).
struct DISPPARAMS {
    // For f(a, b, c) slot 0 holds c and slot 2 holds a, so argument i, counted from 0 on the left,
    // is rgvarg[cArgs - 1 - i].
    VARIANTARG* rgvarg;
    // Has cNamedArgs entries. A simple property put has cArgs 1, cNamedArgs 1 and the single entry
    // -3.
    DISPID* rgdispidNamedArgs;
    UINT cArgs;
    // Included in cArgs, so the positional arguments number cArgs - cNamedArgs.
    UINT cNamedArgs;
};

// Error details of a failed Invoke. The error is in either wCode or scode, with the other 0, and
// whoever receives the record frees its three strings.
struct EXCEPINFO {
    WORD wCode;
    WORD wReserved;
    BSTR bstrSource;
    BSTR bstrDescription;
    BSTR bstrHelpFile;
    DWORD dwHelpContext;
    PVOID pvReserved;
    // When set, the receiver calls it to complete the record before reading the strings.
    HRESULT(STDMETHODCALLTYPE* pfnDeferredFillIn)(EXCEPINFO*);
    SCODE scode;
};
typedef EXCEPINFO* LPEXCEPINFO;

struct ITypeInfo;

struct IDispatch : IUnknown {
    STDMETHOD(GetTypeInfoCount)(UINT* pctinfo) PURE;
    STDMETHOD(GetTypeInfo)(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) PURE;
    // The first name is the member, any further ones its parameters.
    STDMETHOD(GetIDsOfNames)(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) PURE;
    // puArgErr receives an index into rgvarg, so it counts from the last argument.
    STDMETHOD(Invoke)
    (DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams, VARIANT* pVarResult,
     EXCEPINFO* pExcepInfo, UINT* puArgErr) PURE;

protected:
    ~IDispatch() = default;
};
typedef IDispatch* LPDISPATCH;

// Type information, as far as member enumeration goes.
enum TYPEKIND {
    TKIND_ENUM,
    TKIND_RECORD,
    TKIND_MODULE,
    TKIND_INTERFACE,
    TKIND_DISPATCH,
    TKIND_COCLASS,
    TKIND_ALIAS,
    TKIND_UNION,
    TKIND_MAX
};

enum INVOKEKIND {
    // Same values as the Invoke flags, so a FUNCDESC's invkind can be tested directly against
    // wFlags.
    INVOKE_FUNC = DISPATCH_METHOD,
    INVOKE_PROPERTYGET = DISPATCH_PROPERTYGET,
    INVOKE_PROPERTYPUT = DISPATCH_PROPERTYPUT,
    INVOKE_PROPERTYPUTREF = DISPATCH_PROPERTYPUTREF
};

enum FUNCKIND { FUNC_VIRTUAL, FUNC_PUREVIRTUAL, FUNC_NONVIRTUAL, FUNC_STATIC, FUNC_DISPATCH };
enum VARKIND { VAR_PERINSTANCE, VAR_STATIC, VAR_CONST, VAR_DISPATCH };
enum CALLCONV {
    CC_FASTCALL,
    CC_CDECL,
    CC_MSCPASCAL,
    // An alias that takes no number of its own: both names are 2, and CC_MACPASCAL continues with
    // 3.
    CC_PASCAL = CC_MSCPASCAL,
    CC_MACPASCAL,
    CC_STDCALL,
    CC_FPFASTCALL,
    CC_SYSCALL,
    CC_MPWCDECL,
    CC_MPWPASCAL,
    CC_MAX
};

#define PARAMFLAG_NONE 0x00
#define PARAMFLAG_FIN 0x01
#define PARAMFLAG_FOUT 0x02
#define PARAMFLAG_FLCID 0x04
#define PARAMFLAG_FRETVAL 0x08
#define PARAMFLAG_FOPT 0x10
#define PARAMFLAG_FHASDEFAULT 0x20

struct TYPEDESC {
    // vt decides which member is valid; for simple types neither is.
    union {
        TYPEDESC* lptdesc;  // VT_PTR, VT_SAFEARRAY
        DWORD hreftype;  // VT_USERDEFINED
    };
    VARTYPE vt;
};

struct PARAMDESC {
    void* pparamdescex;
    USHORT wParamFlags;
};

struct ELEMDESC {
    TYPEDESC tdesc;
    PARAMDESC paramdesc;
};

struct TYPEATTR {
    GUID guid;
    LCID lcid;
    DWORD dwReserved;
    MEMBERID memidConstructor;
    MEMBERID memidDestructor;
    LPOLESTR lpstrSchema;
    ULONG cbSizeInstance;
    TYPEKIND typekind;
    // Bounds the index for GetFuncDesc, as cVars does for GetVarDesc: valid values run from 0 to
    // the count minus 1.
    WORD cFuncs;
    WORD cVars;
    WORD cImplTypes;
    WORD cbSizeVft;
    WORD cbAlignment;
    WORD wTypeFlags;
    WORD wMajorVerNum;
    WORD wMinorVerNum;
    TYPEDESC tdescAlias;
};

struct FUNCDESC {
    MEMBERID memid;
    SCODE* lprgscode;
    ELEMDESC* lprgelemdescParam;
    FUNCKIND funckind;
    INVOKEKIND invkind;
    CALLCONV callconv;
    // Length of lprgelemdescParam; the return type is kept apart in elemdescFunc.
    SHORT cParams;
    SHORT cParamsOpt;
    SHORT oVft;
    SHORT cScodes;
    ELEMDESC elemdescFunc;
    WORD wFuncFlags;
};

struct VARDESC {
    MEMBERID memidMember;
    LPOLESTR lpstrSchema;
    // varkind selects the member: lpvarValue for VAR_CONST, oInst for VAR_PERINSTANCE.
    union {
        ULONG oInst;
        VARIANT* lpvarValue;
    };
    ELEMDESC elemdescVar;
    WORD wVarFlags;
    VARKIND varkind;
};

// Each structure obtained from a Get call stays the type info's property and goes back through the
// matching Release method, not through a general free.
struct ITypeInfo : IUnknown {
    STDMETHOD(GetTypeAttr)(TYPEATTR** ppTypeAttr) PURE;
    STDMETHOD(GetFuncDesc)(UINT index, FUNCDESC** ppFuncDesc) PURE;
    STDMETHOD(GetVarDesc)(UINT index, VARDESC** ppVarDesc) PURE;
    // Member name first, then its parameter names.
    STDMETHOD(GetNames)(MEMBERID memid, BSTR* rgBstrNames, UINT cMaxNames, UINT* pcNames) PURE;
    STDMETHOD(GetIDsOfNames)(LPOLESTR* rgszNames, UINT cNames, MEMBERID* pMemId) PURE;
    STDMETHOD(Invoke)
    (PVOID pvInstance, MEMBERID memid, WORD wFlags, DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
     UINT* puArgErr) PURE;
    STDMETHOD(GetDocumentation)
    (MEMBERID memid, BSTR* pBstrName, BSTR* pBstrDocString, DWORD* pdwHelpContext, BSTR* pBstrHelpFile) PURE;
    STDMETHOD_(void, ReleaseTypeAttr)(TYPEATTR* pTypeAttr) PURE;
    STDMETHOD_(void, ReleaseFuncDesc)(FUNCDESC* pFuncDesc) PURE;
    STDMETHOD_(void, ReleaseVarDesc)(VARDESC* pVarDesc) PURE;

protected:
    ~ITypeInfo() = default;
};

namespace plat {

// QueryInterface of an object that answers IUnknown and one interface, iid.
template <class Interface>
HRESULT QueryInterfaceOf(Interface* self, REFIID iid, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    // Compares by value, so iid must be the identifier of Interface itself: self is handed out
    // unconverted for both matches.
    if (riid == IID_IUnknown || riid == iid) {
        *ppv = self;
        self->AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    // The output was nulled first, so a caller that ignores the result does not use a stale
    // pointer.
    return E_NOINTERFACE;
}

}  // namespace plat
