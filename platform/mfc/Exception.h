// The framework's exception family. Exceptions are thrown by pointer
// (throw new CFileException(...)); the catcher calls e->Delete(), which frees
// the object only when it came from new and was not made without
// auto-delete, so Delete() on a stack or static instance is harmless.
#pragma once

#include "platform/mfc/Object.h"
#include "platform/mfc/String.h"

#define IDOK 1
#define MB_OK 0x00000000u
#define MB_ICONEXCLAMATION 0x00000030u

class CException : public CObject {
    DECLARE_DYNAMIC(CException)
public:
    explicit CException(BOOL bAutoDelete = TRUE);
    CException(const CException& other);
    CException& operator=(const CException& other);
    ~CException() override = default;

    static void* operator new(size_t size);
    static void operator delete(void* p) noexcept;

    void Delete();
    // Copies the message (truncated, always terminated) into lpszError;
    // FALSE when the exception has no message.
    virtual BOOL GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext = nullptr) const;
    // Shows the message to the operator: through the hook when one is set,
    // else on stderr. Returns the hook's answer, IDOK without one.
    virtual int ReportError(UINT nType = MB_OK, UINT nMessageID = 0);

    BOOL m_bAutoDelete;

protected:
    BOOL m_bReadyForDelete;  // allocated by our operator new

    // The message text; empty = none.
    virtual CString MessageText() const { return CString(); }
};

class CMemoryException : public CException {
    DECLARE_DYNAMIC(CMemoryException)
public:
    using CException::CException;

protected:
    CString MessageText() const override;
};

class CNotSupportedException : public CException {
    DECLARE_DYNAMIC(CNotSupportedException)
public:
    using CException::CException;

protected:
    CString MessageText() const override;
};

class CInvalidArgException : public CException {
    DECLARE_DYNAMIC(CInvalidArgException)
public:
    using CException::CException;

protected:
    CString MessageText() const override;
};

class CResourceException : public CException {
    DECLARE_DYNAMIC(CResourceException)
public:
    using CException::CException;

protected:
    CString MessageText() const override;
};

// Thrown after the user has already been told; reports nothing.
class CUserException : public CException {
    DECLARE_DYNAMIC(CUserException)
public:
    using CException::CException;
};

class CFileException : public CException {
    DECLARE_DYNAMIC(CFileException)
public:
    enum {
        none,
        genericException,
        fileNotFound,
        badPath,
        tooManyOpenFiles,
        accessDenied,
        invalidFile,
        removeCurrentDir,
        directoryFull,
        badSeek,
        hardIO,
        sharingViolation,
        lockViolation,
        diskFull,
        endOfFile
    };

    explicit CFileException(int cause = none, LONG lOsError = -1, LPCTSTR lpszArchiveName = nullptr)
        : m_cause(cause), m_lOsError(lOsError), m_strFileName(lpszArchiveName) {}

    // Cause code of a Win32 error number / a C library errno.
    static int OsErrorToException(LONG lOsError);
    static int ErrnoToException(int nErrno);
    static void ThrowOsError(LONG lOsError, LPCTSTR lpszFileName = nullptr);
    static void ThrowErrno(int nErrno, LPCTSTR lpszFileName = nullptr);

    int m_cause;
    LONG m_lOsError;
    CString m_strFileName;

protected:
    CString MessageText() const override;
};

class CArchiveException : public CException {
    DECLARE_DYNAMIC(CArchiveException)
public:
    enum { none, genericException, readOnly, endOfFile, writeOnly, badIndex, badClass, badSchema };

    explicit CArchiveException(int cause = none, LPCTSTR lpszArchiveName = nullptr)
        : m_cause(cause), m_strFileName(lpszArchiveName) {}

    int m_cause;
    CString m_strFileName;

protected:
    CString MessageText() const override;
};

[[noreturn]] void AfxThrowMemoryException();
[[noreturn]] void AfxThrowNotSupportedException();
[[noreturn]] void AfxThrowInvalidArgException();
[[noreturn]] void AfxThrowResourceException();
[[noreturn]] void AfxThrowUserException();
[[noreturn]] void AfxThrowFileException(int cause, LONG lOsError = -1, LPCTSTR lpszFileName = nullptr);
[[noreturn]] void AfxThrowArchiveException(int cause, LPCTSTR lpszArchiveName = nullptr);

namespace plat {

// Where ReportError sends its message; the window layer installs a message
// box here. Returns the button pressed (IDOK ...). nullptr = stderr.
using ReportErrorHook = int (*)(const CString& message, UINT nType);
ReportErrorHook SetReportErrorHook(ReportErrorHook hook);

}  // namespace plat
