// The framework's exception classes: messages, OS error mapping, reporting.
#include "platform/platform.h"

#include "platform/mfc/Exception.h"

#include <atomic>
#include <cerrno>
#include <cstdio>

IMPLEMENT_DYNAMIC(CException, CObject)
IMPLEMENT_DYNAMIC(CMemoryException, CException)
IMPLEMENT_DYNAMIC(CNotSupportedException, CException)
IMPLEMENT_DYNAMIC(CInvalidArgException, CException)
IMPLEMENT_DYNAMIC(CResourceException, CException)
IMPLEMENT_DYNAMIC(CUserException, CException)
IMPLEMENT_DYNAMIC(CFileException, CException)
IMPLEMENT_DYNAMIC(CArchiveException, CException)

namespace {

std::atomic<plat::ReportErrorHook> g_reportHook{nullptr};

// Set by operator new, taken by the constructor that runs next on this
// thread: that is how an exception knows it lives on the heap.
thread_local bool t_allocatedByNew = false;

// The text of a cause with the file's name for %1; an unknown cause reads as
// the generic one.
template <size_t N>
CString CauseText(const char16_t* const (&texts)[N], int cause, int generic, const CString& fileName) {
    CString text(texts[cause >= 0 && cause < static_cast<int>(N) ? cause : generic]);
    text.Replace(u"%1", fileName.IsEmpty() ? u"an unnamed file" : fileName.GetString());
    return text;
}

BOOL TakeAllocatedFlag() {
    const bool flag = t_allocatedByNew;
    t_allocatedByNew = false;
    return flag ? TRUE : FALSE;
}

}  // namespace

CException::CException(BOOL bAutoDelete) : m_bAutoDelete(bAutoDelete), m_bReadyForDelete(TakeAllocatedFlag()) {}

CException::CException(const CException& other)
    : CObject(other), m_bAutoDelete(other.m_bAutoDelete), m_bReadyForDelete(TakeAllocatedFlag()) {}

CException& CException::operator=(const CException& other) {
    m_bAutoDelete = other.m_bAutoDelete;  // where it lives does not change
    return *this;
}

void* CException::operator new(size_t size) {
    void* p = ::operator new(size);
    t_allocatedByNew = true;
    return p;
}

void CException::operator delete(void* p) noexcept { ::operator delete(p); }

plat::ReportErrorHook plat::SetReportErrorHook(ReportErrorHook hook) { return g_reportHook.exchange(hook); }

void CException::Delete() {
    if (m_bAutoDelete && m_bReadyForDelete) delete this;
}

BOOL CException::GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext) const {
    if (pnHelpContext) *pnHelpContext = 0;
    const CString text = MessageText();
    if (lpszError && nMaxError > 0) {
        const size_t n = std::min<size_t>(static_cast<size_t>(text.GetLength()), nMaxError - 1);
        std::copy_n(text.GetString(), n, lpszError);
        lpszError[n] = 0;
    }
    return text.IsEmpty() ? FALSE : TRUE;
}

int CException::ReportError(UINT nType, UINT /*nMessageID*/) {
    CString text = MessageText();
    if (text.IsEmpty()) text = u"An unsupported operation was attempted.";
    if (plat::ReportErrorHook hook = g_reportHook.load()) return hook(text, nType);
    std::fprintf(stderr, "%s\n", text.ToUtf8().c_str());
    return IDOK;
}

CString CMemoryException::MessageText() const { return u"Out of memory."; }
CString CNotSupportedException::MessageText() const { return u"An unsupported operation was attempted."; }
CString CInvalidArgException::MessageText() const { return u"An invalid argument was encountered."; }
CString CResourceException::MessageText() const { return u"A required resource was unavailable."; }

int CFileException::OsErrorToException(LONG lOsError) {
    switch (lOsError) {
    case ERROR_SUCCESS: return none;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_INVALID_HANDLE:
    case ERROR_NO_MORE_FILES: return fileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY: return badPath;
    case ERROR_TOO_MANY_OPEN_FILES: return tooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return accessDenied;
    case ERROR_DIR_NOT_EMPTY: return removeCurrentDir;
    case ERROR_NEGATIVE_SEEK: return badSeek;
    case ERROR_NOT_READY:
    case ERROR_WRITE_FAULT:
    case ERROR_READ_FAULT:
    case ERROR_GEN_FAILURE: return hardIO;
    case ERROR_SHARING_VIOLATION: return sharingViolation;
    case ERROR_LOCK_VIOLATION: return lockViolation;
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL: return diskFull;
    case ERROR_HANDLE_EOF: return endOfFile;
    case ERROR_FILE_INVALID:
    case ERROR_BAD_FORMAT: return invalidFile;
    default: return genericException;
    }
}

int CFileException::ErrnoToException(int nErrno) {
    switch (nErrno) {
    case 0: return none;
    case ENOENT: return fileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return badPath;
    case EMFILE:
    case ENFILE: return tooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EEXIST:
    case EISDIR: return accessDenied;
    case EBADF: return invalidFile;
    case ENOTEMPTY:
    case EBUSY: return removeCurrentDir;
    case ESPIPE:
    case EINVAL: return badSeek;
    case EIO: return hardIO;
    case ETXTBSY: return sharingViolation;
    case EDEADLK: return lockViolation;
    case ENOSPC:
    case EFBIG:
    case EDQUOT: return diskFull;
    default: return genericException;
    }
}

void CFileException::ThrowOsError(LONG lOsError, LPCTSTR lpszFileName) {
    if (lOsError != 0) AfxThrowFileException(OsErrorToException(lOsError), lOsError, lpszFileName);
}

void CFileException::ThrowErrno(int nErrno, LPCTSTR lpszFileName) {
    if (nErrno != 0) AfxThrowFileException(ErrnoToException(nErrno), plat::Win32ErrorFromErrno(nErrno), lpszFileName);
}

CString CFileException::MessageText() const {
    static const char16_t* const kTexts[] = {
        u"No error occurred.",
        u"An unspecified error occurred while accessing %1.",
        u"%1 was not found.",
        u"%1 contains an incorrect path.",
        u"%1 could not be opened because there are too many open files.",
        u"Access to %1 was denied.",
        u"An incorrect file handle was associated with %1.",
        u"%1 could not be removed because it is the current directory.",
        u"%1 could not be created because the directory is full.",
        u"Seek failed on %1.",
        u"A hardware I/O error was reported while accessing %1.",
        u"A sharing violation occurred while accessing %1.",
        u"A locking violation occurred while accessing %1.",
        u"Disk full while accessing %1.",
        u"An attempt was made to access %1 past its end.",
    };
    return CauseText(kTexts, m_cause, genericException, m_strFileName);
}

CString CArchiveException::MessageText() const {
    static const char16_t* const kTexts[] = {
        u"No error occurred.",
        u"An unexpected error occurred while reading %1.",
        u"An attempt was made to write to the reading %1.",
        u"An unexpected end of file was found while reading %1.",
        u"An attempt was made to read from the writing %1.",
        u"%1 has a bad format.",
        u"%1 contained an unexpected object.",
        u"%1 contains an incorrect schema.",
    };
    return CauseText(kTexts, m_cause, genericException, m_strFileName);
}

void AfxThrowMemoryException() { throw new CMemoryException; }
void AfxThrowNotSupportedException() { throw new CNotSupportedException; }
void AfxThrowInvalidArgException() { throw new CInvalidArgException; }
void AfxThrowResourceException() { throw new CResourceException; }
void AfxThrowUserException() { throw new CUserException; }

void AfxThrowFileException(int cause, LONG lOsError, LPCTSTR lpszFileName) {
    throw new CFileException(cause, lOsError, lpszFileName);
}

void AfxThrowArchiveException(int cause, LPCTSTR lpszArchiveName) {
    throw new CArchiveException(cause, lpszArchiveName);
}
