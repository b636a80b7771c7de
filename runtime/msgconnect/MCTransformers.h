// The transformers a transport runs over every block: zlib compression, AES
// encryption, and Adler-32, MD5 and CRC-32 seals in front of the data. Each
// kind counts its ids on its own; 0 means not applied.
#pragma once

#include "runtime/msgconnect/MCUtils.h"

#include <cstdint>
#include <vector>

namespace MsgConnect {

class MCBaseTransformer : public MCObject {
public:
    virtual int GetId() = 0;
    // applied is preset to 1 by the caller. Applied: out is a new AllocBuffer
    // block and the input is freed. Not applied: out is the input.
    virtual void Encode(const char* context, void* data, uint32_t size, void*& outData, uint32_t& outSize,
                        int& applied) = 0;
    // success is preset to 1. An empty input passes through unchanged.
    virtual void Decode(const char* context, void* data, uint32_t size, void*& outData, uint32_t& outSize, int id,
                        int& success) = 0;
};

class MCBaseCompression : public MCBaseTransformer {};
class MCCBaseEncryption : public MCBaseTransformer {};
class MCBaseSealing : public MCBaseTransformer {};

class MCZLibCompression : public MCBaseCompression {
public:
    int GetId() override { return 1; }
    void Encode(const char* context, void* data, uint32_t size, void*& outData, uint32_t& outSize,
                int& applied) override;
    void Decode(const char* context, void* data, uint32_t size, void*& outData, uint32_t& outSize, int id,
                int& success) override;
    int m_compressionLevel = 0;
    // A stream that inflates beyond this fails: a small frame must not make
    // the receiver allocate without bound.
    uint32_t m_maxOutputSize = 64u << 20;
};

class MCAESEncryption : public MCCBaseEncryption {
public:
    MCAESEncryption() = default;
    ~MCAESEncryption() override;
    int GetId() override { return 1; }
    // 16, 24 or 32 bytes; any other length throws EMCError 14 and leaves no
    // default key. Only the expanded schedules are kept.
    void SetKey(const void* key, size_t length);
    bool HasKey() const { return !m_encrypt.empty(); }
    void Encode(const char* context, void* data, uint32_t size, void*& outData, uint32_t& outSize,
                int& applied) override;
    void Decode(const char* context, void* data, uint32_t size, void*& outData, uint32_t& outSize, int id,
                int& success) override;

private:
    void Clear();
    std::vector<uint8_t> m_encrypt;  // round keys, 16 bytes per round
    std::vector<uint8_t> m_decrypt;  // for the equivalent inverse cipher
    int m_rounds = 0;
};

// A seal of SealSize() bytes in front of the data, checked and taken off on
// the way in.
class MCPrefixSealing : public MCBaseSealing {
public:
    void Encode(const char* context, void* data, uint32_t size, void*& outData, uint32_t& outSize,
                int& applied) override;
    void Decode(const char* context, void* data, uint32_t size, void*& outData, uint32_t& outSize, int id,
                int& success) override;

protected:
    // At most 16.
    virtual uint32_t SealSize() const = 0;
    virtual void Seal(const uint8_t* data, size_t n, uint8_t* seal) const = 0;
};

class MCAdlerSealing : public MCPrefixSealing {
public:
    int GetId() override { return 1; }

protected:
    uint32_t SealSize() const override { return 4; }
    void Seal(const uint8_t* data, size_t n, uint8_t* seal) const override;
};

class MCMD5Sealing : public MCPrefixSealing {
public:
    int GetId() override { return 2; }

protected:
    uint32_t SealSize() const override { return 16; }
    void Seal(const uint8_t* data, size_t n, uint8_t* seal) const override;
};

class MCCRC32Sealing : public MCPrefixSealing {
public:
    int GetId() override { return 3; }

protected:
    uint32_t SealSize() const override { return 4; }
    void Seal(const uint8_t* data, size_t n, uint8_t* seal) const override;
};

// The published algorithms, exposed for the tests.
uint32_t Adler32(const uint8_t* data, size_t n);
// The register starts at 1 and is not complemented at the end.
uint32_t SealCRC32(const uint8_t* data, size_t n);
void MD5Digest(const uint8_t* data, size_t n, uint8_t digest[16]);
namespace aes {
// Expands a 16, 24 or 32-byte key; the number of rounds, 0 for a bad length.
int ExpandKey(const uint8_t* key, size_t length, std::vector<uint8_t>& encrypt, std::vector<uint8_t>& decrypt);
void EncryptBlock(const std::vector<uint8_t>& keys, int rounds, const uint8_t in[16], uint8_t out[16]);
void DecryptBlock(const std::vector<uint8_t>& keys, int rounds, const uint8_t in[16], uint8_t out[16]);
}  // namespace aes

}  // namespace MsgConnect
