// The 256-bit block cipher of ciphered files, built from the MD5 compression
// function, and MD5 digests of UTF-16 text.
#pragma once

#include "platform/mfc/Object.h"
#include "platform/mfc/String.h"

#include <array>
#include <cstdint>

namespace md5 {
// One bare MD5 compression step from the standard initial state over a
// 64-byte block, the final addition included; the four state words are
// returned little-endian. No padding, no length.
std::array<uint8_t, 16> Compress(const uint8_t block[64]);
// Full MD5 digest of a byte string.
std::array<uint8_t, 16> Digest(const void* data, size_t size);
}  // namespace md5

class COXMDCCryptor : public CObject {
    DECLARE_DYNAMIC(COXMDCCryptor)
public:
    enum { KeySize = 96, BlockSize = 32 };

    // Installs the default key.
    COXMDCCryptor();
    ~COXMDCCryptor() override = default;

    void SetKey(const uint8_t key[KeySize]);
    const uint8_t* GetKey() const { return m_key.data(); }

    // Stored file blocks are independent: no chaining and no initial vector,
    // so any block can be rewritten alone.
    void EncipherBlock(const uint8_t plain[BlockSize], uint8_t stored[BlockSize]) const;
    void DecipherBlock(const uint8_t stored[BlockSize], uint8_t plain[BlockSize]) const;

    // The key a new cryptor starts with (a setting; see docs/ciphered-files.md).
    static void SetDefaultKey(const uint8_t key[KeySize]);
    static std::array<uint8_t, KeySize> GetDefaultKey();
    // The key built into the program before any setting changes it.
    static std::array<uint8_t, KeySize> BuiltInDefaultKey();

private:
    void Round(const uint8_t x[16], const uint8_t* half, uint8_t out[16]) const;

    std::array<uint8_t, KeySize> m_key;
};

// MD5 of the text's little-endian UTF-16 bytes (2 per character), as 32
// lower-case hexadecimal characters.
void ComputeMD5Hex(const char16_t* text, int length, CString& result);
