// GUIDs (CLSID, IID): the 16-byte identifier with the platform's field
// layout, comparison, and the registry text form "{XXXXXXXX-XXXX-...}".
#pragma once

#include "platform/com/HResult.h"

#include <cstring>
#include <string>

struct GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
};
static_assert(sizeof(GUID) == 16, "GUID is 16 bytes");

typedef GUID IID;
typedef GUID CLSID;
typedef GUID* LPGUID;
typedef IID* LPIID;
typedef CLSID* LPCLSID;
#define REFGUID const GUID&
#define REFIID const IID&
#define REFCLSID const CLSID&

inline bool IsEqualGUID(REFGUID a, REFGUID b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
inline bool IsEqualIID(REFIID a, REFIID b) { return IsEqualGUID(a, b); }
inline bool IsEqualCLSID(REFCLSID a, REFCLSID b) { return IsEqualGUID(a, b); }
inline bool operator==(REFGUID a, REFGUID b) { return IsEqualGUID(a, b); }
inline bool operator<(REFGUID a, REFGUID b) { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }

// Defines a GUID constant that every translation unit shares.
#define DEFINE_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8)                                                   \
    inline constexpr GUID name = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}

DEFINE_GUID(GUID_NULL, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
#define IID_NULL GUID_NULL
#define CLSID_NULL GUID_NULL

// Writes "{...}" with upper-case hex and a NUL: 39 characters. Returns the
// count including the NUL, or 0 when cchMax is too small.
int StringFromGUID2(REFGUID guid, LPOLESTR lpsz, int cchMax);
// Braced form only; text that does not start with '{' is taken as a ProgID.
// Malformed or unknown -> CO_E_CLASSSTRING.
HRESULT CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid);
// Braced form only; null or empty gives IID_NULL. Malformed -> E_INVALIDARG.
HRESULT IIDFromString(LPCOLESTR lpsz, LPIID lpiid);
// As StringFromGUID2 into memory from CoTaskMemAlloc.
HRESULT StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz);
HRESULT StringFromIID(REFIID rclsid, LPOLESTR* lplpsz);

namespace plat {
// Parses a GUID with or without braces. False for anything malformed.
bool GuidFromString(std::u16string_view text, GUID& out);
std::u16string GuidToString(REFGUID guid);
}  // namespace plat
