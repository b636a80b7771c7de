// Automation exceptions: COleException carries an SCODE, COleDispatchException
// the fields a dispatch call hands back in EXCEPINFO. Thrown by pointer, like
// every framework exception.
#pragma once

#include "platform/com/HResult.h"
#include "platform/mfc/Exception.h"

// Raised by a read-only property's put (CCmdTarget::SetNotSupported) and a
// write-only property's get.
#define CTL_E_SETNOTSUPPORTED SHMI_HR(0x800A017F)
#define CTL_E_GETNOTSUPPORTED SHMI_HR(0x800A018A)

class COleException : public CException {
    DECLARE_DYNAMIC(COleException)
public:
    explicit COleException(SCODE sc = E_UNEXPECTED) : m_sc(sc) {}

    // The SCODE an exception stands for: m_sc of a COleException,
    // E_OUTOFMEMORY for a memory exception, E_NOTIMPL for not-supported,
    // E_UNEXPECTED for anything else.
    static SCODE Process(const CException* pAnyException);

    SCODE m_sc;

protected:
    CString MessageText() const override;
};

class COleDispatchException : public CException {
    DECLARE_DYNAMIC(COleDispatchException)
public:
    COleDispatchException(LPCTSTR lpszDescription, UINT nHelpID, WORD wCode)
        : m_wCode(wCode), m_strDescription(lpszDescription), m_dwHelpContext(nHelpID) {}

    // A wCode of 0 means the error is m_scError.
    WORD m_wCode;
    CString m_strDescription;
    DWORD m_dwHelpContext;
    CString m_strHelpFile;
    CString m_strSource;
    SCODE m_scError = 0;

protected:
    CString MessageText() const override { return m_strDescription; }
};

[[noreturn]] void AfxThrowOleException(SCODE sc);
[[noreturn]] void AfxThrowOleDispatchException(WORD wCode, LPCTSTR lpszDescription, UINT nHelpID = 0);

namespace plat {
// As the framework's dispatch code reports it: description, source, help;
// scode is the exception's SCODE when wCode is 0. Strings are new BSTRs.
void FillExcepInfo(const COleDispatchException& e, EXCEPINFO* pExcepInfo);
}  // namespace plat
