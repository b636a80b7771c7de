// GUID text forms: formatting and the strict and lenient parsers.
#include "platform/platform.h"

#include "platform/com/Guid.h"
#include "platform/com/ClassRegistry.h"

namespace {

// Converts GUIDs to and from text. Both accepted spellings end in ParseBody, with ParseBraced
// first removing the braces, and the formatting functions all build on GuidToString. The two
// FromString API functions turn null or empty text into the null GUID and succeed, but they differ
// on text without a leading brace: CLSIDFromString looks it up as a ProgID, while IIDFromString
// rejects it.
int HexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// Reads `digits` hex digits at text[pos]; false if any is not hex.
bool ReadHex(std::u16string_view text, size_t pos, int digits, uint64_t& out) {
    out = 0;
    for (int i = 0; i < digits; ++i) {
        // The index is not checked here; the caller must know that pos + digits lies within text.
        const int v = HexValue(text[pos + i]);
        if (v < 0) return false;
        // Each digit shifts the earlier ones up by four bits: "1F" gives 1, then 1 * 16 + 15 = 31.
        out = out << 4 | static_cast<uint64_t>(v);
    }
    return true;
}

// The 36-character body "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX".
bool ParseBody(std::u16string_view t, GUID& g) {
    // The length is tested first, which keeps the dash tests and all later reads in range.
    if (t.size() != 36 || t[8] != u'-' || t[13] != u'-' || t[18] != u'-' || t[23] != u'-') return false;
    uint64_t v;
    // Parsed into a local, so a failure halfway leaves the caller's GUID unchanged.
    GUID r{};
    if (!ReadHex(t, 0, 8, v)) return false;
    r.Data1 = static_cast<DWORD>(v);
    if (!ReadHex(t, 9, 4, v)) return false;
    r.Data2 = static_cast<WORD>(v);
    if (!ReadHex(t, 14, 4, v)) return false;
    r.Data3 = static_cast<WORD>(v);
    // Start of each byte's digit pair; the step from 21 to 24 skips the dash at 23.
    static const size_t kBytePos[8] = {19, 21, 24, 26, 28, 30, 32, 34};
    for (int i = 0; i < 8; ++i) {
        if (!ReadHex(t, kBytePos[i], 2, v)) return false;
        r.Data4[i] = static_cast<BYTE>(v);
    }
    g = r;
    return true;
}

bool ParseBraced(std::u16string_view t, GUID& g) {
    // The size test also guards front() and back(), which need non-empty text.
    return t.size() == 38 && t.front() == u'{' && t.back() == u'}' && ParseBody(t.substr(1, 36), g);
}

}  // namespace

namespace plat {

bool GuidFromString(std::u16string_view text, GUID& out) { return ParseBraced(text, out) || ParseBody(text, out); }

std::u16string GuidToString(REFGUID g) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", static_cast<unsigned>(g.Data1),
                  g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                  g.Data4[7]);
    // 32 digits, 4 dashes and 2 braces make 38 characters; the NUL in buf is not copied.
    return std::u16string(buf, buf + 38);
}

}  // namespace plat

int StringFromGUID2(REFGUID guid, LPOLESTR lpsz, int cchMax) {
    // Room for 38 characters plus the NUL is required; a shorter buffer is left untouched.
    if (!lpsz || cchMax < 39) return 0;
    const std::u16string s = plat::GuidToString(guid);
    std::copy(s.begin(), s.end(), lpsz);
    lpsz[38] = 0;
    return 39;
}

HRESULT CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid) {
    if (!pclsid) return E_INVALIDARG;
    if (!lpsz || !*lpsz) {
        *pclsid = GUID_NULL;
        return S_OK;
    }
    const std::u16string_view text(lpsz);
    // Whatever the reason for a failed lookup, the caller sees CO_E_CLASSSTRING.
    if (text.front() != u'{') return FAILED(CLSIDFromProgID(lpsz, pclsid)) ? CO_E_CLASSSTRING : S_OK;
    if (!ParseBraced(text, *pclsid)) return CO_E_CLASSSTRING;
    return S_OK;
}

HRESULT IIDFromString(LPCOLESTR lpsz, LPIID lpiid) {
    if (!lpiid) return E_INVALIDARG;
    if (!lpsz || !*lpsz) {
        *lpiid = IID_NULL;
        return S_OK;
    }
    return ParseBraced(lpsz, *lpiid) ? S_OK : E_INVALIDARG;
}

static HRESULT StringFromGuidAlloc(REFGUID g, LPOLESTR* out) {
    // On success the caller owns the string and frees it with CoTaskMemFree.
    if (!out) return E_INVALIDARG;
    *out = static_cast<LPOLESTR>(CoTaskMemAlloc(39 * sizeof(OLECHAR)));
    if (!*out) return E_OUTOFMEMORY;
    StringFromGUID2(g, *out, 39);
    return S_OK;
}

HRESULT StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz) { return StringFromGuidAlloc(rclsid, lplpsz); }
HRESULT StringFromIID(REFIID riid, LPOLESTR* lplpsz) { return StringFromGuidAlloc(riid, lplpsz); }
