// Ciphered files: a file that shows its user the plain byte stream while it
// stores 32-byte blocks, each converted on its own (COXConvertedFile), and
// the ciphered file that converts them with the MD5 block cipher.
#pragma once

#include "platform/mfc/File.h"
#include "runtime/foundation/markuparchive/OXMDCCryptor.h"

#include <cstdint>

class COXConvertedFile : public CFile {
    DECLARE_DYNAMIC(COXConvertedFile)
public:
    COXConvertedFile();
    ~COXConvertedFile() override;

    BOOL Open(LPCTSTR lpszFileName, UINT nOpenFlags, CFileException* pError = nullptr) override;
    UINT Read(void* lpBuf, UINT nCount) override;
    void Write(const void* lpBuf, UINT nCount) override;
    ULONGLONG Seek(LONGLONG lOff, UINT nFrom) override;
    ULONGLONG GetLength() const override;
    void SetLength(ULONGLONG dwNewLen) override;
    ULONGLONG GetPosition() const override;
    void Flush() override;
    void Close() override;
    void Abort() override;
    bool IsOpen() const { return m_hFile != hFileNull; }

protected:
    enum { kBlock = 32 };
    virtual void ConvertAfterRead(const uint8_t stored[kBlock], uint8_t plain[kBlock]) = 0;
    virtual void ConvertBeforeWrite(const uint8_t plain[kBlock], uint8_t stored[kBlock]) = 0;

private:
    bool LoadBlock();
    void StoreBlock();
    void NextBlock();

    bool m_convert = true;
    UINT m_blockSize = kBlock;
    uint8_t m_stored[kBlock] = {};
    uint8_t m_plain[kBlock] = {};
    bool m_written[kBlock] = {};
    UINT m_offset = 0;
    ULONGLONG m_blockStart = 0;
    bool m_loaded = false;
    bool m_readable = false;
    bool m_writable = false;
    bool m_canReadBack = false;
};

class COXCryptFile : public COXConvertedFile {
    DECLARE_DYNAMIC(COXCryptFile)
public:
    COXCryptFile() = default;
    // The user installs its key after Open and before the first read or write.
    COXMDCCryptor m_cryptor;

protected:
    void ConvertAfterRead(const uint8_t stored[kBlock], uint8_t plain[kBlock]) override;
    void ConvertBeforeWrite(const uint8_t plain[kBlock], uint8_t stored[kBlock]) override;
};

// Whole-buffer forms of the stored format, for users that hold a file in
// memory: the plain bytes padded with zeros to a multiple of 32, enciphered
// block by block; and the reverse, a partial last block read as zero-padded.
std::string EncipherBytes(const COXMDCCryptor& cryptor, std::string_view plain);
std::string DecipherBytes(const COXMDCCryptor& cryptor, std::string_view stored);
