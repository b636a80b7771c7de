// The MD5-based block cipher of ciphered files and the MD5 digest helpers.
#include "platform/platform.h"

#include "runtime/foundation/markuparchive/OXMDCCryptor.h"

#include <cstring>
#include <mutex>

// Computes MD5 and builds a 32-byte block cipher from its compression step. Digest pads its input
// and runs Transform over as many blocks as it needs, while Compress runs Transform once over a
// bare block. The cipher reaches Compress through Round, which mixes a 16-byte half block with a
// 48-byte half of the key; EncipherBlock makes three such rounds and DecipherBlock repeats them
// from the other end. A new cryptor copies the process-wide default key, so a later SetDefaultKey
// affects cryptors made afterwards and not those that exist.
IMPLEMENT_DYNAMIC(COXMDCCryptor, CObject)

namespace md5 {
namespace {

constexpr uint32_t kInit[4] = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};

constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

constexpr int kShift[64] = {7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 5,  9,  14, 20, 5,  9,
                            14, 20, 5,  9,  14, 20, 5,  9,  14, 20, 4,  11, 16, 23, 4,  11, 16, 23, 4,  11, 16, 23,
                            4,  11, 16, 23, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21};

uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Mixes one 64-byte block into the running state. The words are put together byte by byte, low
// byte first, so the result does not depend on the machine's byte order or on the alignment of
// block.
void Transform(uint32_t state[4], const uint8_t block[64]) {
    uint32_t m[16];
    for (int i = 0; i < 16; ++i)
        m[i] = uint32_t(block[4 * i]) | uint32_t(block[4 * i + 1]) << 8 | uint32_t(block[4 * i + 2]) << 16 |
               uint32_t(block[4 * i + 3]) << 24;
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            // Each group of 16 steps visits the 16 words once in its own order: here i = 16, 17,
            // 18 takes words 1, 6, 11.
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        const uint32_t t = d;
        d = c;
        c = b;
        b = b + Rotl(a + f + kSine[i] + m[g], kShift[i]);
        a = t;
    }
    // Adding the old state back keeps the 64 steps from being run backwards from the result.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

std::array<uint8_t, 16> StateBytes(const uint32_t state[4]) {
    std::array<uint8_t, 16> out{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) out[4 * i + j] = uint8_t(state[i] >> (8 * j));
    return out;
}

}  // namespace

std::array<uint8_t, 16> Compress(const uint8_t block[64]) {
    uint32_t state[4] = {kInit[0], kInit[1], kInit[2], kInit[3]};
    Transform(state, block);
    return StateBytes(state);
}

std::array<uint8_t, 16> Digest(const void* data, size_t size) {
    uint32_t state[4] = {kInit[0], kInit[1], kInit[2], kInit[3]};
    const auto* p = static_cast<const uint8_t*>(data);
    size_t left = size;
    for (; left >= 64; left -= 64, p += 64) Transform(state, p);
    uint8_t tail[128] = {};
    // The test keeps the null pointer of an empty input away from memcpy.
    if (left) std::memcpy(tail, p, left);
    tail[left] = 0x80;
    // The 0x80 mark and the 8 length bytes must fit behind the rest: 55 bytes left just fit in one
    // block, 56 need a second.
    const size_t tailLen = left < 56 ? 64 : 128;
    const uint64_t bits = uint64_t(size) * 8;
    for (int i = 0; i < 8; ++i) tail[tailLen - 8 + i] = uint8_t(bits >> (8 * i));
    Transform(state, tail);
    if (tailLen == 128) Transform(state, tail + 64);
    return StateBytes(state);
}

}  // namespace md5

namespace {

// Guards g_defaultKey. Both accessors copy the 96 bytes under it, so a reader cannot get a mixture
// of an old and a new key.
std::mutex g_defaultKeyLock;
std::array<uint8_t, COXMDCCryptor::KeySize> g_defaultKey = COXMDCCryptor::BuiltInDefaultKey();

}  // namespace

std::array<uint8_t, COXMDCCryptor::KeySize> COXMDCCryptor::BuiltInDefaultKey() {
    // Built at run time from a fixed rule rather than stored as a table; files
    // depend on these exact bytes, so the rule never changes.
    std::array<uint8_t, KeySize> key{};
    uint32_t x = 0x5348u;
    for (int i = 0; i < KeySize; ++i) {
        // The unsigned product wraps modulo 2^32, and the rule relies on that.
        x = x * 1103515245u + 12345u;
        key[i] = uint8_t(x >> 16);
    }
    return key;
}

void COXMDCCryptor::SetDefaultKey(const uint8_t key[KeySize]) {
    std::lock_guard<std::mutex> lock(g_defaultKeyLock);
    std::memcpy(g_defaultKey.data(), key, KeySize);
}

std::array<uint8_t, COXMDCCryptor::KeySize> COXMDCCryptor::GetDefaultKey() {
    std::lock_guard<std::mutex> lock(g_defaultKeyLock);
    return g_defaultKey;
}

COXMDCCryptor::COXMDCCryptor() : m_key(GetDefaultKey()) {}

void COXMDCCryptor::SetKey(const uint8_t key[KeySize]) { std::memcpy(m_key.data(), key, KeySize); }

// F(x, k): the compression step over x followed by the 48-byte key half.
void COXMDCCryptor::Round(const uint8_t x[16], const uint8_t* half, uint8_t out[16]) const {
    // 16 + 48 bytes fill the block exactly, so none of it is left unset.
    uint8_t block[64];
    std::memcpy(block, x, 16);
    std::memcpy(block + 16, half, 48);
    const auto h = md5::Compress(block);
    std::memcpy(out, h.data(), 16);
}

void COXMDCCryptor::EncipherBlock(const uint8_t plain[BlockSize], uint8_t stored[BlockSize]) const {
    const uint8_t* k1 = m_key.data();
    const uint8_t* k2 = m_key.data() + 48;
    uint8_t f[16], t1[16], t2[16];
    // With plain halves L and R: t1 = L ^ F(R, k1), t2 = R ^ F(t1, k2), and the stored block is t2
    // followed by t1 ^ F(t2, k1).
    Round(plain + 16, k1, f);
    for (int i = 0; i < 16; ++i) t1[i] = plain[i] ^ f[i];
    Round(t1, k2, f);
    for (int i = 0; i < 16; ++i) t2[i] = plain[16 + i] ^ f[i];
    Round(t2, k1, f);
    // plain is not read again from here on, so plain and stored may be the same buffer.
    for (int i = 0; i < 16; ++i) {
        stored[i] = t2[i];
        stored[16 + i] = t1[i] ^ f[i];
    }
}

void COXMDCCryptor::DecipherBlock(const uint8_t stored[BlockSize], uint8_t plain[BlockSize]) const {
    const uint8_t* k1 = m_key.data();
    const uint8_t* k2 = m_key.data() + 48;
    uint8_t f[16], t1[16], t2[16];
    // The first stored half is the enciphering's t2, so the same F(t2, k1) gives t1 back from the
    // second half; F(t1, k2) then frees R, and F(R, k1) frees L. Here t2 holds R.
    Round(stored, k1, f);
    for (int i = 0; i < 16; ++i) t1[i] = stored[16 + i] ^ f[i];
    Round(t1, k2, f);
    for (int i = 0; i < 16; ++i) t2[i] = stored[i] ^ f[i];
    Round(t2, k1, f);
    for (int i = 0; i < 16; ++i) {
        plain[i] = t1[i] ^ f[i];
        plain[16 + i] = t2[i];
    }
}

void ComputeMD5Hex(const char16_t* text, int length, CString& result) {
    std::string bytes;
    // A null text or a length of zero or less gives the digest of no bytes, not an error.
    const size_t n = (text && length > 0) ? size_t(length) : 0;
    bytes.reserve(n * 2);
    for (size_t i = 0; i < n; ++i) {
        bytes.push_back(char(text[i] & 0xFF));
        bytes.push_back(char(text[i] >> 8));
    }
    const auto digest = md5::Digest(bytes.data(), bytes.size());
    static const char16_t hex[] = u"0123456789abcdef";
    std::u16string out;
    for (uint8_t b : digest) {
        out.push_back(hex[b >> 4]);
        out.push_back(hex[b & 15]);
    }
    result = out;
}
