// BSTR: length-prefixed UTF-16 strings of OLE Automation. A 32-bit byte count
// sits before the characters and a NUL after them; a null BSTR reads as "".
#pragma once

#include "platform/win32/Types.h"

#include <string>
#include <string_view>

typedef OLECHAR* BSTR;
typedef BSTR* LPBSTR;

BSTR SysAllocString(const OLECHAR* psz);
// psz may be null: the characters are then left unset, the NUL is written.
BSTR SysAllocStringLen(const OLECHAR* strIn, UINT ui);
// A byte count, odd ones too; psz null leaves the bytes unset.
BSTR SysAllocStringByteLen(LPCSTR psz, UINT len);
// Replace *pbstr by a copy of psz; the old string is freed. FALSE on failure.
INT SysReAllocString(BSTR* pbstr, const OLECHAR* psz);
INT SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, UINT len);
void SysFreeString(BSTR bstrString);
UINT SysStringLen(BSTR pbstr);
UINT SysStringByteLen(BSTR bstr);

namespace plat {
BSTR AllocBstr(std::u16string_view text);
// The characters of a BSTR, embedded NULs included; "" for null.
inline std::u16string_view BstrView(BSTR b) {
    return b ? std::u16string_view(b, SysStringLen(b)) : std::u16string_view();
}
}  // namespace plat
