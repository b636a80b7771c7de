// BSTR allocation. The block holds 4 bytes of padding, the 32-bit byte
// length, the characters and a NUL, so the characters are 8-byte aligned.
#include "platform/platform.h"

#include "platform/com/Bstr.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kHeader = 8;

char* BlockOf(BSTR b) { return reinterpret_cast<char*>(b) - kHeader; }

// A block for `bytes` bytes of text; the text is copied when src is given.
BSTR AllocBytes(const void* src, size_t bytes) {
    if (bytes > 0xFFFFFFF0u) return nullptr;
    char* block = static_cast<char*>(std::malloc(kHeader + bytes + sizeof(OLECHAR) + 1));
    if (!block) return nullptr;
    const uint32_t len = static_cast<uint32_t>(bytes);
    std::memset(block, 0, 4);
    std::memcpy(block + 4, &len, 4);
    char* text = block + kHeader;
    if (src) std::memcpy(text, src, bytes);
    // Two NUL bytes after an odd byte count too, so the string always ends
    // with a whole NUL character.
    text[bytes] = 0;
    text[bytes + 1] = 0;
    text[bytes + 2] = 0;
    return reinterpret_cast<BSTR>(text);
}

}  // namespace

BSTR SysAllocString(const OLECHAR* psz) {
    if (!psz) return nullptr;
    return AllocBytes(psz, plat::StrLen(psz) * sizeof(OLECHAR));
}

BSTR SysAllocStringLen(const OLECHAR* strIn, UINT ui) {
    return AllocBytes(strIn, static_cast<size_t>(ui) * sizeof(OLECHAR));
}

BSTR SysAllocStringByteLen(LPCSTR psz, UINT len) { return AllocBytes(psz, len); }

INT SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, UINT len) {
    if (!pbstr) return FALSE;
    // psz may point into *pbstr: copy before freeing.
    BSTR fresh = SysAllocStringLen(psz, len);
    if (!fresh) return FALSE;
    SysFreeString(*pbstr);
    *pbstr = fresh;
    return TRUE;
}

INT SysReAllocString(BSTR* pbstr, const OLECHAR* psz) {
    return SysReAllocStringLen(pbstr, psz, static_cast<UINT>(plat::StrLen(psz)));
}

void SysFreeString(BSTR bstrString) {
    if (bstrString) std::free(BlockOf(bstrString));
}

UINT SysStringByteLen(BSTR bstr) {
    if (!bstr) return 0;
    uint32_t len;
    std::memcpy(&len, BlockOf(bstr) + 4, 4);
    return len;
}

UINT SysStringLen(BSTR pbstr) { return SysStringByteLen(pbstr) / sizeof(OLECHAR); }

namespace plat {
BSTR AllocBstr(std::u16string_view text) { return SysAllocStringLen(text.data(), static_cast<UINT>(text.size())); }
}  // namespace plat
