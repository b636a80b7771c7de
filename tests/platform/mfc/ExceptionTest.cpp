// The exception family: deletion rules, messages, OS error mapping, reporting.
#include "platform/platform.h"

#include "platform/mfc/Exception.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

// ReportHook is a plain function with no context argument, so the message reaches the test through
// this global.
CString g_reported;
int ReportHook(const CString& message, UINT) {
    g_reported = message;
    // Differs from IDOK, so a caller can tell the hook's answer from the one given without a hook.
    return 7;
}

}  // namespace

TEST(Exception, ThrowHelpersThrowTheirClassByPointer) {
    struct Case {
        // Lambdas without captures convert to this pointer type, which lets helpers with different
        // parameters share one table.
        void (*thrower)();
        CRuntimeClass* cls;
    };
    const Case cases[] = {
        {[] { AfxThrowMemoryException(); }, RUNTIME_CLASS(CMemoryException)},
        {[] { AfxThrowNotSupportedException(); }, RUNTIME_CLASS(CNotSupportedException)},
        {[] { AfxThrowInvalidArgException(); }, RUNTIME_CLASS(CInvalidArgException)},
        {[] { AfxThrowResourceException(); }, RUNTIME_CLASS(CResourceException)},
        {[] { AfxThrowUserException(); }, RUNTIME_CLASS(CUserException)},
        {[] { AfxThrowFileException(CFileException::diskFull, 112, u"x"); }, RUNTIME_CLASS(CFileException)},
        {[] { AfxThrowArchiveException(CArchiveException::badSchema); }, RUNTIME_CLASS(CArchiveException)},
    };
    for (const Case& c : cases) {
        try {
            c.thrower();
            // Reached when a helper returns instead of throwing.
            ADD_FAILURE() << c.cls->m_lpszClassName;
        } catch (CException* e) {
            EXPECT_TRUE(e->IsKindOf(c.cls)) << c.cls->m_lpszClassName;
            EXPECT_TRUE(e->IsKindOf(RUNTIME_CLASS(CException)));
            // The handler owns the exception it caught by pointer and releases it with Delete,
            // which respects the object's auto-delete setting; a plain delete would not.
            e->Delete();
        }
    }
}

TEST(Exception, DeleteFreesOnlyHeapObjectsWithAutoDelete) {
    // Neither may free a stack object (ASan would report it).
    CFileException onStack(CFileException::none);
    onStack.Delete();
    CFileException copied;
    // Assigning from a temporary has to bring over the cause without making Delete treat this
    // stack object as one to free.
    copied = CFileException(CFileException::diskFull);
    copied.Delete();
    EXPECT_EQ(copied.m_cause, CFileException::diskFull);

    CException* kept = new CMemoryException(FALSE);
    kept->Delete();  // auto-delete off: still ours to free
    delete kept;
    CException* freed = new CArchiveException(CArchiveException::badClass);
    freed->Delete();  // LeakSanitizer reports it if this did not free
}

TEST(Exception, FileCausesFromOsErrorsAndErrno) {
    struct Case {
        LONG os;
        // A value of -1 marks a row with no errno counterpart, as for ERROR_HANDLE_EOF; the loop
        // then checks the OS error alone.
        int errnoValue;
        int cause;
    };
    // The last row uses a code unknown to both mappings, which must fall back to genericException
    // and not to none.
    const Case cases[] = {
        {ERROR_FILE_NOT_FOUND, ENOENT, CFileException::fileNotFound},
        {ERROR_PATH_NOT_FOUND, ENOTDIR, CFileException::badPath},
        {ERROR_TOO_MANY_OPEN_FILES, EMFILE, CFileException::tooManyOpenFiles},
        {ERROR_ACCESS_DENIED, EACCES, CFileException::accessDenied},
        {ERROR_SHARING_VIOLATION, ETXTBSY, CFileException::sharingViolation},
        {ERROR_LOCK_VIOLATION, EDEADLK, CFileException::lockViolation},
        {ERROR_DISK_FULL, ENOSPC, CFileException::diskFull},
        {ERROR_HANDLE_EOF, -1, CFileException::endOfFile},
        {ERROR_NEGATIVE_SEEK, ESPIPE, CFileException::badSeek},
        {ERROR_SUCCESS, 0, CFileException::none},
        {99999, 99999, CFileException::genericException},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CFileException::OsErrorToException(c.os), c.cause) << c.os;
        if (c.errnoValue >= 0) {
            EXPECT_EQ(CFileException::ErrnoToException(c.errnoValue), c.cause) << c.errnoValue;
        }
    }
    try {
        CFileException::ThrowOsError(ERROR_ACCESS_DENIED, u"a.txt");
        ADD_FAILURE();
    } catch (CFileException* e) {
        EXPECT_EQ(e->m_cause, CFileException::accessDenied);
        // The exception keeps the raw OS error beside the mapped cause, so the detail lost in
        // mapping is still available.
        EXPECT_EQ(e->m_lOsError, ERROR_ACCESS_DENIED);
        EXPECT_EQ(e->m_strFileName.Str(), u"a.txt");
        e->Delete();
    }
    CFileException::ThrowOsError(0);  // no error, no throw
}

TEST(Exception, GetErrorMessageTruncatesAndTerminates) {
    CFileException e(CFileException::fileNotFound, ERROR_FILE_NOT_FOUND, u"plant.ini");
    TCHAR buf[64];
    UINT help = 99;
    ASSERT_TRUE(e.GetErrorMessage(buf, 64, &help));
    // The starting value 99 shows that the call writes the help context itself, here 0.
    EXPECT_EQ(help, 0u);
    EXPECT_NE(std::u16string(buf).find(u"plant.ini"), std::u16string::npos);
    TCHAR small[5];
    // Five elements hold four characters and the terminator. A cut text still counts as success,
    // so the return value does not reveal truncation.
    ASSERT_TRUE(e.GetErrorMessage(small, 5));
    EXPECT_EQ(plat::StrLen(small), 4u);
    // This class carries no text of its own and reports that by returning FALSE.
    EXPECT_FALSE(CUserException().GetErrorMessage(buf, 64));
    CFileException odd(1234);  // a cause out of range still gives a text
    EXPECT_TRUE(odd.GetErrorMessage(buf, 64));
}

TEST(Exception, ReportErrorGoesThroughTheHook) {
    // The setter returns the hook it replaces. It is put back below, and because the checks in
    // between are EXPECTs, which do not leave the test, a failed check cannot skip that step.
    plat::ReportErrorHook old = plat::SetReportErrorHook(&ReportHook);
    CArchiveException e(CArchiveException::endOfFile, u"screen.sc_c");
    // With a hook set, ReportError passes it the message and returns its result unchanged.
    EXPECT_EQ(e.ReportError(), 7);
    EXPECT_NE(g_reported.Str().find(u"screen.sc_c"), std::u16string::npos);
    plat::SetReportErrorHook(old);
    // With the earlier hook back in place the result is IDOK again, not 7.
    EXPECT_EQ(CMemoryException().ReportError(), IDOK);
}
