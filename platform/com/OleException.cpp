// Automation exceptions and the throw helpers.
#include "platform/platform.h"

#include "platform/com/OleException.h"

// Carries errors between C++ exceptions and the codes Automation callers read. The throw helpers
// put the exception on the heap and throw its address. On the catching side, Process reduces an
// exception to one SCODE, while plat::FillExcepInfo spreads a dispatch exception over an
// EXCEPINFO.
IMPLEMENT_DYNAMIC(COleException, CException)
IMPLEMENT_DYNAMIC(COleDispatchException, CException)

SCODE COleException::Process(const CException* pAnyException) {
    if (!pAnyException) return E_UNEXPECTED;
    if (auto* ole = dynamic_cast<const COleException*>(pAnyException)) return ole->m_sc;
    if (dynamic_cast<const CMemoryException*>(pAnyException)) return E_OUTOFMEMORY;
    if (dynamic_cast<const CNotSupportedException*>(pAnyException)) return E_NOTIMPL;
    // COleDispatchException derives straight from CException, so it ends here too, whatever its
    // m_wCode or m_scError hold.
    return E_UNEXPECTED;
}

CString COleException::MessageText() const {
    static const char hex[] = "0123456789ABCDEF";
    std::u16string text = u"OLE error 0x";
    // Eight digits, highest nibble first: 0x80004001 yields 8 at shift 28 and 1 at shift 0.
    for (int shift = 28; shift >= 0; shift -= 4)
        text += static_cast<char16_t>(hex[(static_cast<ULONG>(m_sc) >> shift) & 0xF]);
    return CString(text.c_str());
}

void AfxThrowOleException(SCODE sc) { throw new COleException(sc); }

void AfxThrowOleDispatchException(WORD wCode, LPCTSTR lpszDescription, UINT nHelpID) {
    throw new COleDispatchException(lpszDescription, nHelpID, wCode);
}

namespace plat {

// An empty string becomes a null BSTR, so no allocation has to be freed for it.
static BSTR BstrOrNull(const CString& s) {
    return s.GetLength() ? AllocBstr(std::u16string_view(s.GetString(), s.GetLength())) : nullptr;
}

void FillExcepInfo(const COleDispatchException& e, EXCEPINFO* p) {
    // The record is overwritten without freeing strings it already holds; the caller owns the new
    // ones.
    if (!p) return;
    *p = EXCEPINFO{};
    p->wCode = e.m_wCode;
    // Only one of the two codes is set: wCode 5 gives scode 0, wCode 0 gives m_scError.
    p->scode = e.m_wCode ? 0 : e.m_scError;
    p->bstrDescription = BstrOrNull(e.m_strDescription);
    p->bstrSource = BstrOrNull(e.m_strSource);
    p->bstrHelpFile = BstrOrNull(e.m_strHelpFile);
    p->dwHelpContext = e.m_dwHelpContext;
}

}  // namespace plat
