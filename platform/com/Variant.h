// VARIANT and its value types (CY, DECIMAL, VARIANT_BOOL) with the OLE
// layout and type codes, the VARIANT lifetime functions, the conversions of
// OLE Automation (VariantChangeType[Ex], Var<To>From<From>) and VarCmp.
#pragma once

#include "platform/com/OleDate.h"
#include "platform/com/Unknown.h"

struct SAFEARRAY;

typedef SHORT VARIANT_BOOL;
#define VARIANT_TRUE (static_cast<VARIANT_BOOL>(-1))
#define VARIANT_FALSE (static_cast<VARIANT_BOOL>(0))

// Currency: a 64-bit integer in units of 1/10000.
union CY {
    struct {
        ULONG Lo;
        LONG Hi;
    };
    LONGLONG int64;
};
typedef CY* LPCY;

// 96-bit unsigned integer, a power-of-ten scale 0..28 and a sign bit.
struct DECIMAL {
    USHORT wReserved;
    union {
        struct {
            BYTE scale;
            BYTE sign;
        };
        USHORT signscale;
    };
    ULONG Hi32;
    union {
        struct {
            ULONG Lo32;
            ULONG Mid32;
        };
        ULONGLONG Lo64;
    };
};
typedef DECIMAL* LPDECIMAL;
#define DECIMAL_NEG (static_cast<BYTE>(0x80))
#define DECIMAL_MAX_SCALE 28

enum VARENUM {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_CY = 6,
    VT_DATE = 7,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_DECIMAL = 14,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
    VT_VOID = 24,
    VT_HRESULT = 25,
    VT_PTR = 26,
    VT_SAFEARRAY = 27,
    VT_CARRAY = 28,
    VT_USERDEFINED = 29,
    VT_LPSTR = 30,
    VT_LPWSTR = 31,
    VT_RECORD = 36,
    VT_INT_PTR = 37,
    VT_UINT_PTR = 38,
    VT_VECTOR = 0x1000,
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
    VT_RESERVED = 0x8000,
    VT_ILLEGAL = 0xffff,
    VT_ILLEGALMASKED = 0x0fff,
    VT_TYPEMASK = 0x0fff
};

struct tagVARIANT {
    union {
        struct {
            VARTYPE vt;
            WORD wReserved1;
            WORD wReserved2;
            WORD wReserved3;
            union {
                LONGLONG llVal;
                LONG lVal;
                BYTE bVal;
                SHORT iVal;
                FLOAT fltVal;
                DOUBLE dblVal;
                VARIANT_BOOL boolVal;
                SCODE scode;
                CY cyVal;
                DATE date;
                BSTR bstrVal;
                IUnknown* punkVal;
                IDispatch* pdispVal;
                SAFEARRAY* parray;
                BYTE* pbVal;
                SHORT* piVal;
                LONG* plVal;
                LONGLONG* pllVal;
                FLOAT* pfltVal;
                DOUBLE* pdblVal;
                VARIANT_BOOL* pboolVal;
                SCODE* pscode;
                CY* pcyVal;
                DATE* pdate;
                BSTR* pbstrVal;
                IUnknown** ppunkVal;
                IDispatch** ppdispVal;
                SAFEARRAY** pparray;
                tagVARIANT* pvarVal;
                PVOID byref;
                CHAR cVal;
                USHORT uiVal;
                ULONG ulVal;
                ULONGLONG ullVal;
                INT intVal;
                UINT uintVal;
                DECIMAL* pdecVal;
                CHAR* pcVal;
                USHORT* puiVal;
                ULONG* pulVal;
                ULONGLONG* pullVal;
                INT* pintVal;
                UINT* puintVal;
            };
        };
        DECIMAL decVal;
    };
};
typedef VARIANT* LPVARIANT;
typedef VARIANTARG* LPVARIANTARG;

// The enumerator a collection hands out for DISPID_NEWENUM (For Each).
DEFINE_GUID(IID_IEnumVARIANT, 0x00020404, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
struct IEnumVARIANT : IUnknown {
    STDMETHOD(Next)(ULONG celt, VARIANT* rgVar, ULONG* pCeltFetched) PURE;
    STDMETHOD(Skip)(ULONG celt) PURE;
    STDMETHOD(Reset)() PURE;
    STDMETHOD(Clone)(IEnumVARIANT** ppEnum) PURE;

protected:
    ~IEnumVARIANT() = default;
};
static_assert(sizeof(VARIANT) == 8 + 2 * sizeof(void*) || sizeof(VARIANT) == 16, "VARIANT keeps the OLE layout");

#define V_VT(v) ((v)->vt)
#define V_ISBYREF(v) (V_VT(v) & VT_BYREF)
#define V_ISARRAY(v) (V_VT(v) & VT_ARRAY)
#define V_I1(v) ((v)->cVal)
#define V_UI1(v) ((v)->bVal)
#define V_I2(v) ((v)->iVal)
#define V_UI2(v) ((v)->uiVal)
#define V_I4(v) ((v)->lVal)
#define V_UI4(v) ((v)->ulVal)
#define V_I8(v) ((v)->llVal)
#define V_UI8(v) ((v)->ullVal)
#define V_INT(v) ((v)->intVal)
#define V_UINT(v) ((v)->uintVal)
#define V_R4(v) ((v)->fltVal)
#define V_R8(v) ((v)->dblVal)
#define V_CY(v) ((v)->cyVal)
#define V_DATE(v) ((v)->date)
#define V_BSTR(v) ((v)->bstrVal)
#define V_DISPATCH(v) ((v)->pdispVal)
#define V_UNKNOWN(v) ((v)->punkVal)
#define V_ERROR(v) ((v)->scode)
#define V_BOOL(v) ((v)->boolVal)
#define V_DECIMAL(v) ((v)->decVal)
#define V_ARRAY(v) ((v)->parray)
#define V_BYREF(v) ((v)->byref)
#define V_VARIANTREF(v) ((v)->pvarVal)
#define V_BSTRREF(v) ((v)->pbstrVal)

// Flags of VariantChangeType[Ex] and the Var*From* functions.
#define VARIANT_NOVALUEPROP 0x01
#define VARIANT_ALPHABOOL 0x02
#define VARIANT_NOUSEROVERRIDE 0x04
#define VARIANT_CALENDAR_HIJRI 0x08
#define VARIANT_LOCALBOOL 0x10
#define VAR_TIMEVALUEONLY 0x00000001
#define VAR_DATEVALUEONLY 0x00000002
#define LOCALE_NOUSEROVERRIDE_FLAG 0x80000000

// Results of VarCmp.
#define VARCMP_LT 0
#define VARCMP_EQ 1
#define VARCMP_GT 2
#define VARCMP_NULL 3

inline void VariantInit(VARIANTARG* pvarg) {
    if (!pvarg) return;
    pvarg->vt = VT_EMPTY;
    pvarg->wReserved1 = pvarg->wReserved2 = pvarg->wReserved3 = 0;
    pvarg->llVal = 0;
}

namespace plat {
// Types whose value lives wholly inside the VARIANT: nothing to free, and a
// copy is the bytes (VT_DECIMAL included, which fills the whole record).
inline bool HoldsPlainValue(VARTYPE vt) {
    constexpr unsigned kPlain = (1u << VT_EMPTY) | (1u << VT_NULL) | (1u << VT_I2) | (1u << VT_I4) | (1u << VT_R4) |
                                (1u << VT_R8) | (1u << VT_CY) | (1u << VT_DATE) | (1u << VT_ERROR) | (1u << VT_BOOL) |
                                (1u << VT_DECIMAL) | (1u << VT_I1) | (1u << VT_UI1) | (1u << VT_UI2) | (1u << VT_UI4) |
                                (1u << VT_I8) | (1u << VT_UI8) | (1u << VT_INT) | (1u << VT_UINT);
    return vt < 32 && ((kPlain >> vt) & 1u);
}
// The number types: the integers, the floating types, VT_CY, VT_DECIMAL,
// VT_DATE and VT_BOOL (not VT_EMPTY, nor a by-reference or array form).
inline bool IsNumericType(VARTYPE vt) {
    constexpr unsigned kNumeric = (1u << VT_I2) | (1u << VT_I4) | (1u << VT_R4) | (1u << VT_R8) | (1u << VT_CY) |
                                  (1u << VT_DATE) | (1u << VT_BOOL) | (1u << VT_DECIMAL) | (1u << VT_I1) |
                                  (1u << VT_UI1) | (1u << VT_UI2) | (1u << VT_UI4) | (1u << VT_I8) | (1u << VT_UI8) |
                                  (1u << VT_INT) | (1u << VT_UINT);
    return vt < 32 && ((kNumeric >> vt) & 1u);
}
// The forms for values that own something (or are not valid).
HRESULT VariantClearOwned(VARIANTARG* pvarg);
HRESULT VariantCopyOwned(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc);
}  // namespace plat

// Frees what the VARIANT owns (BSTR, interface, array) and leaves VT_EMPTY.
// Plain values, those of every variable write, are handled here inline.
inline HRESULT VariantClear(VARIANTARG* pvarg) {
    if (pvarg && plat::HoldsPlainValue(pvarg->vt)) {
        VariantInit(pvarg);
        return S_OK;
    }
    return plat::VariantClearOwned(pvarg);
}
// Deep copy; pvargDest is cleared first.
inline HRESULT VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc) {
    if (pvargDest && pvargSrc && plat::HoldsPlainValue(pvargSrc->vt) && plat::HoldsPlainValue(pvargDest->vt)) {
        *pvargDest = *pvargSrc;
        return S_OK;
    }
    return plat::VariantCopyOwned(pvargDest, pvargSrc);
}
// As VariantCopy, following a VT_BYREF source to its value.
HRESULT VariantCopyInd(VARIANT* pvarDest, const VARIANTARG* pvargSrc);
// pvargDest may be pvarSrc. On failure pvargDest is left as it was.
HRESULT VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, USHORT wFlags, VARTYPE vt);
HRESULT VariantChangeTypeEx(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, LCID lcid, USHORT wFlags, VARTYPE vt);

// Compares two values the way the language compares them: numbers by value,
// strings by the locale (dwFlags NORM_IGNORECASE ...), a string above any
// number, VT_NULL on either side gives VARCMP_NULL.
HRESULT VarCmp(LPVARIANT pvarLeft, LPVARIANT pvarRight, LCID lcid, ULONG dwFlags);

HRESULT VarR8FromStr(const OLECHAR* strIn, LCID lcid, ULONG dwFlags, DOUBLE* pdblOut);
HRESULT VarR4FromStr(const OLECHAR* strIn, LCID lcid, ULONG dwFlags, FLOAT* pfltOut);
HRESULT VarI2FromStr(const OLECHAR* strIn, LCID lcid, ULONG dwFlags, SHORT* psOut);
HRESULT VarI4FromStr(const OLECHAR* strIn, LCID lcid, ULONG dwFlags, LONG* plOut);
HRESULT VarI8FromStr(const OLECHAR* strIn, LCID lcid, ULONG dwFlags, LONG64* pi64Out);
HRESULT VarUI1FromStr(const OLECHAR* strIn, LCID lcid, ULONG dwFlags, BYTE* pbOut);
HRESULT VarUI2FromStr(const OLECHAR* strIn, LCID lcid, ULONG dwFlags, USHORT* puiOut);
HRESULT VarUI4FromStr(const OLECHAR* strIn, LCID lcid, ULONG dwFlags, ULONG* pulOut);
HRESULT VarCyFromStr(const OLECHAR* strIn, LCID lcid, ULONG dwFlags, CY* pcyOut);
HRESULT VarDecFromStr(const OLECHAR* strIn, LCID lcid, ULONG dwFlags, DECIMAL* pdecOut);
HRESULT VarBoolFromStr(const OLECHAR* strIn, LCID lcid, ULONG dwFlags, VARIANT_BOOL* pboolOut);
// dwFlags VAR_TIMEVALUEONLY / VAR_DATEVALUEONLY drop the other part.
HRESULT VarDateFromStr(const OLECHAR* strIn, LCID lcid, ULONG dwFlags, DATE* pdateOut);

HRESULT VarBstrFromR8(DOUBLE dblIn, LCID lcid, ULONG dwFlags, BSTR* pbstrOut);
HRESULT VarBstrFromR4(FLOAT fltIn, LCID lcid, ULONG dwFlags, BSTR* pbstrOut);
HRESULT VarBstrFromI4(LONG lIn, LCID lcid, ULONG dwFlags, BSTR* pbstrOut);
HRESULT VarBstrFromI8(LONG64 llIn, LCID lcid, ULONG dwFlags, BSTR* pbstrOut);
HRESULT VarBstrFromCy(CY cyIn, LCID lcid, ULONG dwFlags, BSTR* pbstrOut);
HRESULT VarBstrFromDec(const DECIMAL* pdecIn, LCID lcid, ULONG dwFlags, BSTR* pbstrOut);
HRESULT VarBstrFromBool(VARIANT_BOOL boolIn, LCID lcid, ULONG dwFlags, BSTR* pbstrOut);
// The locale's short date, its time format, or both; a whole day shows no
// time and day zero shows no date.
HRESULT VarBstrFromDate(DATE dateIn, LCID lcid, ULONG dwFlags, BSTR* pbstrOut);

HRESULT VarI4FromR8(DOUBLE dblIn, LONG* plOut);
HRESULT VarI2FromR8(DOUBLE dblIn, SHORT* psOut);
HRESULT VarR8FromCy(CY cyIn, DOUBLE* pdblOut);
HRESULT VarCyFromR8(DOUBLE dblIn, CY* pcyOut);
HRESULT VarR8FromDec(const DECIMAL* pdecIn, DOUBLE* pdblOut);
HRESULT VarDecFromR8(DOUBLE dblIn, DECIMAL* pdecOut);
HRESULT VarDecFromI8(LONG64 llIn, DECIMAL* pdecOut);
HRESULT VarDateFromR8(DOUBLE dblIn, DATE* pdateOut);

namespace plat {
// The value of a VARIANT as text, as VT_BSTR conversion gives it; "" when it
// has none. For logs and messages.
std::u16string VariantToText(const VARIANT& v, LCID lcid = 0x0400);
// Decimal text of a DECIMAL with '.', trailing zeros kept as the scale says.
std::string DecimalToText(const DECIMAL& d);
// Exact parse of "[-]digits[.digits]"; false when not representable.
bool DecimalFromText(std::string_view text, DECIMAL& out);
}  // namespace plat
