// The block-converting file and the ciphered file over it.
#include "platform/platform.h"

#include "runtime/foundation/markuparchive/OXCryptFile.h"

#include <cstring>

IMPLEMENT_DYNAMIC(COXConvertedFile, CFile)
IMPLEMENT_DYNAMIC(COXCryptFile, COXConvertedFile)

COXConvertedFile::COXConvertedFile() = default;

// A block written but not yet stored is lost here on purpose: the archive
// writes 32 trailing zero bytes and destroys the object, so the block holding
// only that padding never reaches the file.
COXConvertedFile::~COXConvertedFile() = default;

BOOL COXConvertedFile::Open(LPCTSTR lpszFileName, UINT nOpenFlags, CFileException* pError) {
    m_readable = true;
    m_writable = (nOpenFlags & (modeWrite | modeReadWrite)) != 0;
    m_canReadBack = (nOpenFlags & modeWrite) == 0;
    m_offset = 0;
    m_blockStart = 0;
    m_loaded = false;
    std::memset(m_plain, 0, sizeof m_plain);
    std::memset(m_stored, 0, sizeof m_stored);
    std::memset(m_written, 0, sizeof m_written);
    return CFile::Open(lpszFileName, nOpenFlags, pError);
}

void COXConvertedFile::NextBlock() {
    m_blockStart += m_blockSize;
    m_offset = 0;
    std::memset(m_plain, 0, sizeof m_plain);
    std::memset(m_stored, 0, sizeof m_stored);
    std::memset(m_written, 0, sizeof m_written);
    m_loaded = false;
}

bool COXConvertedFile::LoadBlock() {
    StoreBlock();
    if (m_offset == m_blockSize) NextBlock();
    CFile::Seek(LONGLONG(m_blockStart), begin);
    std::memset(m_stored, 0, sizeof m_stored);
    const UINT got = CFile::Read(m_stored, m_blockSize);
    if (m_convert)
        ConvertAfterRead(m_stored, m_plain);
    else
        std::memcpy(m_plain, m_stored, sizeof m_plain);
    m_loaded = got > 0;
    return m_loaded;
}

void COXConvertedFile::StoreBlock() {
    bool any = false;
    bool all = true;
    for (bool w : m_written) {
        any = any || w;
        all = all && w;
    }
    if (!any) return;
    if (!m_loaded && !all && m_canReadBack) {
        // Merge the bytes the user did not write from the stored block. A
        // write-only file cannot be read back; its unwritten bytes are zeros.
        CFile::Seek(LONGLONG(m_blockStart), begin);
        uint8_t stored[kBlock] = {};
        uint8_t plain[kBlock];
        const UINT got = CFile::Read(stored, m_blockSize);
        if (m_convert)
            ConvertAfterRead(stored, plain);
        else
            std::memcpy(plain, stored, sizeof plain);
        for (UINT i = 0; i < got && i < m_blockSize; ++i)
            if (!m_written[i]) m_plain[i] = plain[i];
    }
    std::memset(m_written, 1, sizeof m_written);
    CFile::Seek(LONGLONG(m_blockStart), begin);
    if (m_convert)
        ConvertBeforeWrite(m_plain, m_stored);
    else
        std::memcpy(m_stored, m_plain, sizeof m_stored);
    CFile::Write(m_stored, m_blockSize);
    std::memset(m_written, 0, sizeof m_written);
    m_loaded = true;
}

UINT COXConvertedFile::Read(void* lpBuf, UINT nCount) {
    if (nCount == 0) return 0;
    if (!m_readable) AfxThrowFileException(CFileException::accessDenied, -1, m_strFileName.GetString());
    auto* out = static_cast<uint8_t*>(lpBuf);
    UINT done = 0;
    if (!m_loaded && !LoadBlock()) return 0;
    while (done < nCount) {
        const UINT n = std::min(nCount - done, m_blockSize - m_offset);
        std::memcpy(out + done, m_plain + m_offset, n);
        m_offset += n;
        done += n;
        if (done < nCount && !LoadBlock()) break;
    }
    return done;
}

void COXConvertedFile::Write(const void* lpBuf, UINT nCount) {
    if (nCount == 0) return;
    if (!m_writable) AfxThrowFileException(CFileException::accessDenied, -1, m_strFileName.GetString());
    const auto* in = static_cast<const uint8_t*>(lpBuf);
    UINT done = 0;
    while (done < nCount) {
        if (m_offset == m_blockSize) {
            StoreBlock();
            NextBlock();
        }
        const UINT n = std::min(nCount - done, m_blockSize - m_offset);
        std::memcpy(m_plain + m_offset, in + done, n);
        std::memset(m_written + m_offset, 1, n);
        m_offset += n;
        done += n;
    }
}

ULONGLONG COXConvertedFile::Seek(LONGLONG lOff, UINT nFrom) {
    LONGLONG pos;
    switch (nFrom) {
    case begin: pos = lOff; break;
    case current: pos = LONGLONG(GetPosition()) + lOff; break;
    case end: pos = LONGLONG(CFile::GetLength()) + lOff; break;
    default: pos = 0; break;
    }
    if (pos < 0) AfxThrowFileException(CFileException::badSeek, -1, m_strFileName.GetString());
    const ULONGLONG start = ULONGLONG(pos) / m_blockSize * m_blockSize;
    if (start != m_blockStart) {
        Flush();
        m_loaded = false;
        std::memset(m_written, 0, sizeof m_written);
    }
    m_blockStart = start;
    m_offset = UINT(ULONGLONG(pos) - start);
    CFile::Seek(LONGLONG(start), begin);
    return ULONGLONG(pos);
}

ULONGLONG COXConvertedFile::GetLength() const { return CFile::GetLength(); }

void COXConvertedFile::SetLength(ULONGLONG dwNewLen) {
    CFile::SetLength((dwNewLen + m_blockSize - 1) / m_blockSize * m_blockSize);
}

ULONGLONG COXConvertedFile::GetPosition() const { return m_blockStart + m_offset; }

void COXConvertedFile::Flush() {
    if (m_writable) {
        StoreBlock();
        CFile::Flush();
    }
    m_loaded = false;
}

void COXConvertedFile::Close() {
    Flush();
    CFile::Close();
    m_readable = m_writable = false;
    m_offset = 0;
    m_blockStart = 0;
}

void COXConvertedFile::Abort() {
    CFile::Abort();
    m_offset = 0;
    m_blockStart = 0;
    m_loaded = m_readable = m_writable = false;
}

void COXCryptFile::ConvertAfterRead(const uint8_t stored[kBlock], uint8_t plain[kBlock]) {
    m_cryptor.DecipherBlock(stored, plain);
}

void COXCryptFile::ConvertBeforeWrite(const uint8_t plain[kBlock], uint8_t stored[kBlock]) {
    m_cryptor.EncipherBlock(plain, stored);
}

std::string EncipherBytes(const COXMDCCryptor& cryptor, std::string_view plain) {
    std::string out((plain.size() + 31) / 32 * 32, '\0');
    for (size_t at = 0; at < plain.size(); at += 32) {
        uint8_t block[32] = {};
        std::memcpy(block, plain.data() + at, std::min<size_t>(32, plain.size() - at));
        cryptor.EncipherBlock(block, reinterpret_cast<uint8_t*>(out.data() + at));
    }
    return out;
}

std::string DecipherBytes(const COXMDCCryptor& cryptor, std::string_view stored) {
    std::string out((stored.size() + 31) / 32 * 32, '\0');
    for (size_t at = 0; at < stored.size(); at += 32) {
        uint8_t block[32] = {};
        std::memcpy(block, stored.data() + at, std::min<size_t>(32, stored.size() - at));
        cryptor.DecipherBlock(block, reinterpret_cast<uint8_t*>(out.data() + at));
    }
    return out;
}
