// zlib compression, AES encryption (FIPS-197, block by block) and the three
// seals, with the output layouts the station frame carries.
#include "platform/platform.h"

#include "runtime/msgconnect/MCTransformers.h"
#include "runtime/foundation/markuparchive/OXMDCCryptor.h"

#include <zlib.h>

#include <array>
#include <cstdlib>
#include <cstring>

namespace MsgConnect {

namespace {

// A copy of data with a prefix of n bytes left free in front.
void* WithPrefix(const void* data, uint32_t size, uint32_t n) {
    // The sum is taken in 64 bits so that a size near 4 GB does not wrap to a small buffer. The
    // source stays with the caller.
    auto* out = static_cast<uint8_t*>(AllocBuffer(int64_t(size) + n));
    memcpy(out + n, data, size);
    return out;
}

void* CopyOf(const uint8_t* data, uint32_t size) {
    if (size == 0) return nullptr;
    void* out = AllocBuffer(size);
    memcpy(out, data, size);
    return out;
}

}  // namespace

// zlib.

void MCZLibCompression::Encode(const char*, void* data, uint32_t size, void*& outData, uint32_t& outSize,
                               int& applied) {
    // The pattern of the Encode methods here: the output starts as the input, and applied = 0
    // hands that same buffer back untouched. On success the input is freed and a new buffer takes
    // its place. Nothing here sets applied to 1, so the caller must do that beforehand.
    outData = data;
    outSize = size;
    if (!data || size == 0) {
        applied = 0;
        return;
    }
    // compress2 reads capacity as the room available and overwrites it with the bytes produced,
    // which become outSize.
    uLongf capacity = uLongf(size) + size / 100 + 13;
    capacity = std::max<uLongf>(capacity, compressBound(size));
    void* out = AllocBuffer(int64_t(capacity));
    if (compress2(static_cast<Bytef*>(out), &capacity, static_cast<const Bytef*>(data), size, m_compressionLevel) !=
        Z_OK) {
        free(out);
        applied = 0;
        return;
    }
    free(data);
    outData = out;
    outSize = uint32_t(capacity);
}

void MCZLibCompression::Decode(const char*, void* data, uint32_t size, void*& outData, uint32_t& outSize, int,
                               int& success) {
    // Decode follows the same ownership: on failure the input stays in outData and is not freed.
    // Success is only ever cleared, and empty input leaves it as the caller set it.
    outData = data;
    outSize = size;
    if (!data || size == 0) return;
    z_stream z{};
    if (inflateInit2(&z, 15) != Z_OK) {
        success = 0;
        return;
    }
    z.next_in = static_cast<Bytef*>(data);
    z.avail_in = size;
    uint8_t* out = nullptr;
    size_t capacity = 0;
    int r = Z_OK;
    // Grows geometrically (the output is the same as growing by small steps)
    // and stops at the cap.
    while (r == Z_OK) {
        // The buffer goes 256, 512, 1024 and so on, the last step cut to the cap: with a cap of
        // 1000 it is 256, 512, 1000, and needing more is an error. This bounds the memory a small
        // input can claim by expanding.
        if (z.total_out == capacity) {
            if (capacity >= m_maxOutputSize) {
                r = Z_MEM_ERROR;
                break;
            }
            const size_t next = std::min<size_t>(std::max<size_t>(capacity * 2, 256), m_maxOutputSize);
            auto* grown = static_cast<uint8_t*>(AllocBuffer(int64_t(next)));
            if (capacity) memcpy(grown, out, capacity);
            free(out);
            out = grown;
            capacity = next;
        }
        // The buffer may have moved, so the output pointer is set anew each round. inflate keeps
        // its own window and does not need the old address.
        z.next_out = out + z.total_out;
        z.avail_out = uInt(capacity - z.total_out);
        const uLong before = z.total_out;
        const uInt inBefore = z.avail_in;
        r = inflate(&z, Z_SYNC_FLUSH);
        if (r == Z_OK && z.total_out == before && z.avail_in == inBefore) r = Z_DATA_ERROR;  // truncated: no progress
        if (r == Z_BUF_ERROR) r = Z_DATA_ERROR;
    }
    inflateEnd(&z);
    // Only Z_STREAM_END counts as success; zlib reports it after the stream's own check value has
    // matched.
    if (r != Z_STREAM_END) {
        free(out);
        success = 0;
        return;
    }
    outSize = uint32_t(z.total_out);
    // A valid stream of nothing gives null and size 0, with success unchanged.
    if (outSize == 0) {
        free(out);
        out = nullptr;
    }
    free(data);
    outData = out;
}

// Adler-32 and CRC seals.

uint32_t Adler32(const uint8_t* data, size_t n) { return uint32_t(adler32_z(1, data, n)); }

namespace {
const uint32_t* CrcTable() {
    // Built on the first call; the language makes the initialisation of a local static happen once
    // even with several threads.
    static const struct Table {
        uint32_t t[256];
        Table() {
            for (uint32_t i = 0; i < 256; ++i) {
                uint32_t c = i;
                // Each entry is its index after eight shift steps of the reflected polynomial.
                // Index 0x80 shifts down to 1 in seven steps and the eighth turns it into
                // 0xEDB88320.
                for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
                t[i] = c;
            }
        }
    } table;
    return table.t;
}

}  // namespace

uint32_t SealCRC32(const uint8_t* data, size_t n) {
    const uint32_t* table = CrcTable();
    // The register starts at 1 and is not inverted at the end, so the result differs from zlib's
    // crc32. Replacing it with that function would break seals exchanged with the other end. Empty
    // data gives 1.
    uint32_t r = 1;
    for (size_t i = 0; i < n; ++i) r = table[(r ^ data[i]) & 0xFF] ^ (r >> 8);
    return r;
}

void MCPrefixSealing::Encode(const char*, void* data, uint32_t size, void*& outData, uint32_t& outSize, int& applied) {
    outData = data;
    outSize = size;
    if (!data || size == 0) {
        applied = 0;
        return;
    }
    // The seal goes in front and covers only the data behind it: 100 bytes with a 4-byte seal
    // become 104.
    const uint32_t n = SealSize();
    auto* out = static_cast<uint8_t*>(WithPrefix(data, size, n));
    Seal(out + n, size, out);
    free(data);
    outData = out;
    outSize = size + n;
}

void MCPrefixSealing::Decode(const char*, void* data, uint32_t size, void*& outData, uint32_t& outSize, int,
                             int& success) {
    outData = data;
    outSize = size;
    if (!data || size == 0) return;
    const uint32_t n = SealSize();
    if (size < n) {
        success = 0;
        return;
    }
    auto* in = static_cast<uint8_t*>(data);
    // Room for the longest seal here, MD5's 16 bytes; a class with a longer one needs a larger
    // array.
    uint8_t seal[16];
    Seal(in + n, size - n, seal);
    // After the comparison the input is replaced by the bytes behind the seal whatever the result,
    // so success must be read before they are used. Input of exactly n bytes yields null and size
    // 0.
    success = memcmp(seal, in, n) == 0 ? 1 : 0;
    outData = CopyOf(in + n, size - n);
    outSize = size - n;
    free(data);
}

void MCAdlerSealing::Seal(const uint8_t* data, size_t n, uint8_t* seal) const { PutU32(seal, Adler32(data, n)); }
void MCCRC32Sealing::Seal(const uint8_t* data, size_t n, uint8_t* seal) const { PutU32(seal, SealCRC32(data, n)); }

// MD5 (RFC 1321): the foundation's digest, which the ciphered files use too.

void MD5Digest(const uint8_t* data, size_t n, uint8_t digest[16]) {
    const std::array<uint8_t, 16> d = md5::Digest(data, n);
    std::memcpy(digest, d.data(), d.size());
}

void MCMD5Sealing::Seal(const uint8_t* data, size_t n, uint8_t* seal) const { MD5Digest(data, n, seal); }

// AES (FIPS-197).

namespace aes {
namespace {

struct Tables {
    uint8_t sbox[256];
    uint8_t inv[256];
    Tables() {
        // p is multiplied by 3 each turn and q divided by 3, so q stays the inverse of p while p
        // visits all 255 nonzero values and returns to 1. The first turn gives p = 3, q = 0xF6 and
        // sbox[3] = 0x7B.
        uint8_t p = 1, q = 1;
        do {
            p = uint8_t(p ^ (p << 1) ^ ((p & 0x80) ? 0x1B : 0));
            q ^= uint8_t(q << 1);
            q ^= uint8_t(q << 2);
            q ^= uint8_t(q << 4);
            if (q & 0x80) q ^= 0x09;
            auto rot = [](uint8_t x, int s) { return uint8_t((x << s) | (x >> (8 - s))); };
            const uint8_t x = uint8_t(q ^ rot(q, 1) ^ rot(q, 2) ^ rot(q, 3) ^ rot(q, 4));
            sbox[p] = uint8_t(x ^ 0x63);
        } while (p != 1);
        // Zero has no inverse and the loop never reaches it, so its entry is the affine constant
        // alone.
        sbox[0] = 0x63;
        for (int i = 0; i < 256; ++i) inv[sbox[i]] = uint8_t(i);
    }
};
const Tables& T() {
    static const Tables t;
    return t;
}

// Multiplies in the AES field: shift and add with XOR, reducing by 0x1B when the top bit falls
// out. Mul(0x80, 3) is 0x80 ^ 0x1B = 0x9B.
uint8_t Mul(uint8_t a, uint8_t b) {
    uint8_t r = 0;
    while (b) {
        if (b & 1) r ^= a;
        a = uint8_t((a << 1) ^ ((a & 0x80) ? 0x1B : 0));
        b >>= 1;
    }
    return r;
}

void MixColumn(uint8_t* c, bool inverse) {
    // Every output byte needs all four old ones, hence the copies before writing in place. Either
    // set of factors XORs to 1, so a column of four equal bytes stays as it is.
    const uint8_t a0 = c[0], a1 = c[1], a2 = c[2], a3 = c[3];
    if (!inverse) {
        c[0] = uint8_t(Mul(a0, 2) ^ Mul(a1, 3) ^ a2 ^ a3);
        c[1] = uint8_t(a0 ^ Mul(a1, 2) ^ Mul(a2, 3) ^ a3);
        c[2] = uint8_t(a0 ^ a1 ^ Mul(a2, 2) ^ Mul(a3, 3));
        c[3] = uint8_t(Mul(a0, 3) ^ a1 ^ a2 ^ Mul(a3, 2));
    } else {
        c[0] = uint8_t(Mul(a0, 14) ^ Mul(a1, 11) ^ Mul(a2, 13) ^ Mul(a3, 9));
        c[1] = uint8_t(Mul(a0, 9) ^ Mul(a1, 14) ^ Mul(a2, 11) ^ Mul(a3, 13));
        c[2] = uint8_t(Mul(a0, 13) ^ Mul(a1, 9) ^ Mul(a2, 14) ^ Mul(a3, 11));
        c[3] = uint8_t(Mul(a0, 11) ^ Mul(a1, 13) ^ Mul(a2, 9) ^ Mul(a3, 14));
    }
}

void ShiftRows(uint8_t* s, bool inverse) {
    uint8_t t[16];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            // The state is stored column by column, row r of column c at r + 4 * c. In row 1,
            // column 0 takes its byte from column 1, or from column 3 in the inverse.
            const int from = inverse ? (c - r + 4) % 4 : (c + r) % 4;
            t[r + 4 * c] = s[r + 4 * from];
        }
    memcpy(s, t, 16);
}

void AddKey(uint8_t* s, const uint8_t* k) {
    for (int i = 0; i < 16; ++i) s[i] ^= k[i];
}

}  // namespace

int ExpandKey(const uint8_t* key, size_t length, std::vector<uint8_t>& encrypt, std::vector<uint8_t>& decrypt) {
    if (length != 16 && length != 24 && length != 32) return 0;
    // A 16-byte key gives 10 rounds and 44 words, 176 bytes; a 32-byte key gives 14 rounds and 60
    // words, 240 bytes.
    const int nk = int(length / 4), rounds = nk + 6, words = 4 * (rounds + 1);
    const Tables& t = T();
    encrypt.assign(size_t(words) * 4, 0);
    memcpy(encrypt.data(), key, length);
    uint8_t rcon = 1;
    for (int i = nk; i < words; ++i) {
        uint8_t w[4];
        memcpy(w, &encrypt[size_t(i - 1) * 4], 4);
        if (i % nk == 0) {
            // The word is rotated by one byte while it is substituted, so its first byte must be
            // saved before it is overwritten.
            const uint8_t first = w[0];
            w[0] = uint8_t(t.sbox[w[1]] ^ rcon);
            w[1] = t.sbox[w[2]];
            w[2] = t.sbox[w[3]];
            w[3] = t.sbox[first];
            rcon = Mul(rcon, 2);
        } else if (nk > 6 && i % nk == 4) {
            // Only 32-byte keys have this extra substitution, halfway between two rotated words.
            for (auto& b : w) b = t.sbox[b];
        }
        for (int j = 0; j < 4; ++j) encrypt[size_t(i) * 4 + j] = uint8_t(encrypt[size_t(i - nk) * 4 + j] ^ w[j]);
    }
    // The equivalent inverse cipher: round keys in reverse order, the inner
    // ones through InvMixColumns.
    decrypt.assign(encrypt.size(), 0);
    // The first and last keys stay plain because no MixColumns step stands beside them. The inner
    // ones are transformed so that decryption can mix before adding the key; with the plain
    // schedule it would give wrong blocks.
    for (int r = 0; r <= rounds; ++r) {
        uint8_t* d = &decrypt[size_t(r) * 16];
        memcpy(d, &encrypt[size_t(rounds - r) * 16], 16);
        if (r > 0 && r < rounds)
            for (int c = 0; c < 4; ++c) MixColumn(d + 4 * c, true);
    }
    return rounds;
}

namespace {
// The cipher's rounds; the inverse one over the equivalent inverse key
// schedule, so that both run their steps in the same order.
template <bool Inverse>
void RunRounds(const std::vector<uint8_t>& keys, int rounds, const uint8_t in[16], uint8_t out[16]) {
    const Tables& t = T();
    const uint8_t* box = Inverse ? t.inv : t.sbox;
    uint8_t s[16];
    memcpy(s, in, 16);
    AddKey(s, keys.data());
    for (int r = 1; r <= rounds; ++r) {
        for (auto& b : s) b = box[b];
        ShiftRows(s, Inverse);
        // The last round has no MixColumns, in both directions.
        if (r < rounds)
            for (int c = 0; c < 4; ++c) MixColumn(s + 4 * c, Inverse);
        AddKey(s, &keys[size_t(r) * 16]);
    }
    // The work is done in a local state, so in and out may be the same block.
    memcpy(out, s, 16);
}
}  // namespace

void EncryptBlock(const std::vector<uint8_t>& keys, int rounds, const uint8_t in[16], uint8_t out[16]) {
    RunRounds<false>(keys, rounds, in, out);
}

void DecryptBlock(const std::vector<uint8_t>& keys, int rounds, const uint8_t in[16], uint8_t out[16]) {
    RunRounds<true>(keys, rounds, in, out);
}

}  // namespace aes

MCAESEncryption::~MCAESEncryption() { Clear(); }

void MCAESEncryption::Clear() {
    // The schedules are the key in another form: wipe them before release.
    volatile uint8_t* e = m_encrypt.data();
    // Writing through a volatile pointer keeps the compiler from dropping stores to memory about
    // to be released. It must come before clear(), which sets the sizes to 0.
    for (size_t i = 0; i < m_encrypt.size(); ++i) e[i] = 0;
    volatile uint8_t* d = m_decrypt.data();
    for (size_t i = 0; i < m_decrypt.size(); ++i) d[i] = 0;
    m_encrypt.clear();
    m_decrypt.clear();
    m_rounds = 0;
}

void MCAESEncryption::SetKey(const void* key, size_t length) {
    // The old key goes first, so a rejected one leaves no schedule behind, neither old nor new.
    Clear();
    if (!key || (length != 16 && length != 24 && length != 32)) throw EMCError(MCError_InvalidKey);
    m_rounds = aes::ExpandKey(static_cast<const uint8_t*>(key), length, m_encrypt, m_decrypt);
}

void MCAESEncryption::Encode(const char*, void* data, uint32_t size, void*& outData, uint32_t& outSize, int& applied) {
    outData = data;
    outSize = size;
    if (!data || size == 0 || !HasKey() || size > 0x7FFFFFE0u) {
        applied = 0;
        return;
    }
    // 20 bytes are padded to 32 and give 40 in all: the total 40, the true length 20, then two
    // blocks.
    const uint32_t padded = (size + 15) / 16 * 16;
    auto* out = static_cast<uint8_t*>(AllocBuffer(int64_t(padded) + 8));
    PutU32(out, padded + 8);
    PutU32(out + 4, size);
    const auto* in = static_cast<const uint8_t*>(data);
    for (uint32_t at = 0; at < padded; at += 16) {
        // The zeroed block supplies the padding: the second block of 20 bytes holds 4 of data and
        // 12 zeros.
        uint8_t block[16] = {};
        memcpy(block, in + at, std::min<uint32_t>(16, size - at));
        aes::EncryptBlock(m_encrypt, m_rounds, block, out + 8 + at);
    }
    free(data);
    outData = out;
    outSize = padded + 8;
}

void MCAESEncryption::Decode(const char*, void* data, uint32_t size, void*& outData, uint32_t& outSize, int,
                             int& success) {
    outData = data;
    outSize = size;
    if (!data || size == 0) return;
    const auto* in = static_cast<const uint8_t*>(data);
    // The smallest valid input is the 8-byte header and one block, 24 bytes, and every valid size
    // leaves 8 when divided by 16.
    if (!HasKey() || size < 24 || size % 16 != 8 || GetU32(in) != size) {
        success = 0;
        return;
    }
    const uint32_t padded = size - 8, length = GetU32(in + 4);
    // The true length must end within the last block: 17 to 32 for two blocks. A length so large
    // that the addition wraps fails the second test, and 0 fails the first.
    if (!(length + 16 > padded && length <= padded)) {
        success = 0;
        return;
    }
    auto* out = static_cast<uint8_t*>(AllocBuffer(length));
    for (uint32_t at = 0; at < length; at += 16) {
        // Decrypts into a local block because out has room for the true length only: for 20 bytes
        // the second copy takes 4.
        uint8_t block[16];
        aes::DecryptBlock(m_decrypt, m_rounds, in + 8 + at, block);
        memcpy(out + at, block, std::min<uint32_t>(16, length - at));
    }
    free(data);
    outData = out;
    outSize = length;
}

}  // namespace MsgConnect
