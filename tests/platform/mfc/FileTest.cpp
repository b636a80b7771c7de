// CFile on real files and CMemFile in memory.
#include "platform/platform.h"

#include "platform/mfc/File.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

namespace {

// The process id keeps parallel runs apart, and the tag keeps the files of one run apart.
CString TempName(const char* tag) {
    // Relative names resolve against the working folder (the test's build folder).
    std::string path = std::string("shmi_file_") + tag + "_" + std::to_string(getpid()) + ".bin";
    return CString(path.c_str());
}

}  // namespace

TEST(File, WriteSeekReadAndLength) {
    const CString name = TempName("rw");
    {
        CFile f(name, CFile::modeCreate | CFile::modeReadWrite | CFile::shareExclusive);
        f.Write("hello world", 11);
        EXPECT_EQ(f.GetLength(), 11u);
        f.Seek(6, CFile::begin);
        // Zeroed because Read adds no terminator and EXPECT_STREQ below needs one.
        char buf[16] = {};
        // Asking for 16 bytes with 5 left gives a short count, not an error; at the end of the
        // file the count is 0.
        EXPECT_EQ(f.Read(buf, sizeof buf), 5u);
        EXPECT_STREQ(buf, "world");
        EXPECT_EQ(f.Read(buf, sizeof buf), 0u);
        // Cuts the file to "hello", the 5 bytes that the status check and the second open rely on.
        f.SetLength(5);
        EXPECT_EQ(f.GetLength(), 5u);
        EXPECT_EQ(f.SeekToEnd(), 5u);
        f.Close();
    }
    CFileStatus st;
    ASSERT_TRUE(CFile::GetStatus(name, st));
    EXPECT_EQ(st.m_size, 5u);
    {
        // modeNoTruncate keeps the content.
        CFile f(name, CFile::modeCreate | CFile::modeNoTruncate | CFile::modeWrite);
        EXPECT_EQ(f.GetLength(), 5u);
        EXPECT_EQ(f.GetFileName().Str(), name.Str());
        // The title is the name without its extension, that is, the part before the last dot.
        EXPECT_EQ(f.GetFileTitle().Str(), name.Left(name.ReverseFind(u'.')).Str());
    }
    // The second CFile has gone out of scope and closed by now, so the file is renamed and removed
    // with no handle of this test open.
    const CString renamed = TempName("renamed");
    CFile::Rename(name, renamed);
    EXPECT_FALSE(CFile::GetStatus(name, st));
    CFile::Remove(renamed);
    EXPECT_FALSE(CFile::GetStatus(renamed, st));
}

TEST(File, OpenFailureFillsTheExceptionAndTheConstructorThrows) {
    const CString missing = TempName("missing");
    CFile f;
    CFileException e;
    // Open reports failure through its return value and fills the exception it is given; the
    // constructor has no return value and throws instead. Here e is a local, so it needs no
    // Delete.
    EXPECT_FALSE(f.Open(missing, CFile::modeRead, &e));
    EXPECT_EQ(e.m_cause, CFileException::fileNotFound);
    EXPECT_EQ(e.m_strFileName.Str(), missing.Str());
    try {
        CFile g(missing, CFile::modeRead);
        ADD_FAILURE();
    } catch (CFileException* ex) {
        EXPECT_EQ(ex->m_cause, CFileException::fileNotFound);
        ex->Delete();
    }
    try {
        CFile::Remove(missing);
        ADD_FAILURE();
    } catch (CFileException* ex) {
        EXPECT_EQ(ex->m_cause, CFileException::fileNotFound);
        ex->Delete();
    }
}

TEST(MemFile, GrowsAndZeroFillsGaps) {
    CMemFile m(16);
    m.Write("abc", 3);
    // Seeking past the end is allowed and by itself adds nothing. The write at offset 10 extends
    // the length to 11 and leaves zeros in bytes 3 to 9.
    m.Seek(10, CFile::begin);
    m.Write("z", 1);
    EXPECT_EQ(m.GetLength(), 11u);
    const BYTE* p = m.GetBuffer();
    EXPECT_EQ(p[0], 'a');
    EXPECT_EQ(p[5], 0);
    EXPECT_EQ(p[10], 'z');
    std::string big(5000, 'q');
    m.Write(big.data(), static_cast<UINT>(big.size()));
    EXPECT_EQ(m.GetLength(), 5011u);
    m.SeekToBegin();
    char buf[3];
    EXPECT_EQ(m.Read(buf, 3), 3u);
    EXPECT_EQ(std::string(buf, 3), "abc");
    // The position was 3 after the read, so shortening to 2 has to pull it back to the new end.
    m.SetLength(2);
    EXPECT_EQ(m.GetPosition(), 2u);
    EXPECT_EQ(m.Read(buf, 3), 0u);
    try {
        // From position 2 this would land at -3, before the start.
        m.Seek(-5, CFile::current);
        ADD_FAILURE();
    } catch (CFileException* e) {
        EXPECT_EQ(e->m_cause, CFileException::badSeek);
        e->Delete();
    }
}

TEST(MemFile, AttachedBuffers) {
    BYTE fixed[4] = {1, 2, 3, 4};
    CMemFile m(fixed, 4);
    EXPECT_EQ(m.GetLength(), 4u);
    // At the end of the 4 bytes, so that even one more byte needs room the buffer lacks.
    m.Seek(0, CFile::end);
    try {
        m.Write("x", 1);  // a fixed buffer does not grow
        ADD_FAILURE();
    } catch (CMemoryException* e) {
        e->Delete();
    }
    BYTE* back = m.Detach();
    EXPECT_EQ(back, fixed);
    EXPECT_EQ(m.GetLength(), 0u);

    // A growable attached buffer is copied out, never realloc'd.
    m.Attach(fixed, 4, 8);
    // Writing starts at 0 and needs 8 bytes where 4 exist, so the data moves to new storage first.
    m.Write("abcdefgh", 8);
    EXPECT_EQ(fixed[0], 1);  // left alone once the data outgrew it
    BYTE* grown = m.Detach();
    ASSERT_NE(grown, fixed);
    EXPECT_EQ(grown[7], 'h');
    // Detach hands the grown block to the caller, who frees it with free, not delete.
    std::free(grown);
}
