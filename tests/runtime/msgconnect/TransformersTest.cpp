// The transformers and the transport's chain: published test vectors, the
// openssl command-line tool as an outside oracle for the cipher, the output
// layouts, round trips and tampered blocks.
#include "platform/platform.h"

#include "runtime/msgconnect/MCTransport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

using namespace MsgConnect;

namespace {

// Checks the cipher, the seals and the compression one by one, then the chain in which a transport
// runs them. Enc and Dec carry vectors over to the transformers' C-style buffers: Block allocates
// the input, which passes to the transformer, and the helpers free only the output. The flag in
// Result tells whether encoding was applied or decoding accepted the block. Most tests encode,
// check the layout, decode, and then change the encoded bytes to see them refused.
std::vector<uint8_t> Hex(const std::string& h) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(uint8_t(std::stoul(h.substr(i, 2), nullptr, 16)));
    return out;
}

// Gives two lower-case digits a byte, so expected strings must be lower case as well; the third
// char of the buffer is for the terminator.
std::string ToHex(const uint8_t* p, size_t n) {
    std::string s;
    char b[3];
    for (size_t i = 0; i < n; ++i) {
        snprintf(b, sizeof b, "%02x", p[i]);
        s += b;
    }
    return s;
}

// Allocates with AllocBuffer because the block is given away to the call that receives it; the
// caller must not free it.
void* Block(const std::vector<uint8_t>& v) {
    void* p = AllocBuffer(int64_t(v.size()));
    if (p) memcpy(p, v.data(), v.size());
    return p;
}

struct Result {
    std::vector<uint8_t> bytes;
    int flag;
};

Result Enc(MCBaseTransformer& t, const std::vector<uint8_t>& in) {
    void* out = nullptr;
    uint32_t n = 0;
    // Starts as a request to apply the transformer; one that leaves the block alone sets it to 0,
    // as the seals do for an empty block.
    int applied = 1;
    t.Encode("host:1", Block(in), uint32_t(in.size()), out, n, applied);
    Result r{std::vector<uint8_t>(static_cast<uint8_t*>(out), static_cast<uint8_t*>(out) + n), applied};
    free(out);
    return r;
}

Result Dec(MCBaseTransformer& t, const std::vector<uint8_t>& in) {
    void* out = nullptr;
    uint32_t n = 0;
    int ok = 1;
    // Passes the transformer's own id, so a refusal comes from the bytes and not from a mismatch
    // of ids.
    t.Decode("host:1", Block(in), uint32_t(in.size()), out, n, t.GetId(), ok);
    // A refused block may leave no output, which becomes an empty vector.
    Result r{out ? std::vector<uint8_t>(static_cast<uint8_t*>(out), static_cast<uint8_t*>(out) + n)
                 : std::vector<uint8_t>(),
             ok};
    free(out);
    return r;
}

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

}  // namespace

TEST(AES, FIPS197Vectors) {
    struct Case {
        const char* key;
        const char* cipher;
    } cases[] = {
        {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
        {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "8ea2b7ca516745bfeafc49904b496089"},
    };
    const std::vector<uint8_t> plain = Hex("00112233445566778899aabbccddeeff");
    for (const Case& c : cases) {
        std::vector<uint8_t> enc, dec;
        const std::vector<uint8_t> key = Hex(c.key);
        // Fills two key schedules, one for each direction; EncryptBlock takes the first and
        // DecryptBlock the second.
        const int rounds = aes::ExpandKey(key.data(), key.size(), enc, dec);
        // The rounds are the key's 32-bit words plus 6: 16 bytes give 10, 24 give 12 and 32 give
        // 14.
        ASSERT_EQ(rounds, int(key.size() / 4 + 6));
        uint8_t out[16], back[16];
        aes::EncryptBlock(enc, rounds, plain.data(), out);
        EXPECT_EQ(ToHex(out, 16), c.cipher) << c.key;
        aes::DecryptBlock(dec, rounds, out, back);
        EXPECT_EQ(ToHex(back, 16), ToHex(plain.data(), 16));
    }
}

TEST(AES, LayoutKeysAndRejectedBlocks) {
    MCAESEncryption aes;
    const std::vector<uint8_t> key = Hex("2b7e151628aed2a6abf7158809cf4f3c");
    aes.SetKey(key.data(), key.size());
    // The output is a word with the total size, a word with the data size, then the data filled up
    // to blocks of 16. So 1 byte gives 8 + 16 = 24, 16 bytes still give 24 without an extra block,
    // and 17 give 8 + 32 = 40.
    struct Case {
        size_t n, total;
    } sizes[] = {{1, 24}, {16, 24}, {17, 40}};
    for (const Case& c : sizes) {
        const std::vector<uint8_t> in(c.n, 0x5A);
        Result r = Enc(aes, in);
        ASSERT_EQ(r.bytes.size(), c.total) << c.n;
        EXPECT_EQ(GetU32(r.bytes.data()), c.total);
        EXPECT_EQ(GetU32(r.bytes.data() + 4), c.n);
        Result back = Dec(aes, r.bytes);
        EXPECT_EQ(back.flag, 1);
        EXPECT_EQ(back.bytes, in);
    }
    // Five bytes encode to 24, which leaves one cipher block for the changes below.
    Result r = Enc(aes, std::vector<uint8_t>(5, 1));
    std::vector<uint8_t> bad = r.bytes;
    PutU32(bad.data(), 40);
    EXPECT_EQ(Dec(aes, bad).flag, 0) << "first word differs from the length";
    bad = r.bytes;
    // One block holds at most 16 data bytes, so 17 cannot be true.
    PutU32(bad.data() + 4, 17);
    EXPECT_EQ(Dec(aes, bad).flag, 0) << "data length beyond the blocks";
    bad = r.bytes;
    PutU32(bad.data() + 4, 0);
    EXPECT_EQ(Dec(aes, bad).flag, 0);
    bad.pop_back();
    EXPECT_EQ(Dec(aes, bad).flag, 0) << "not 8 more than a multiple of 16";

    const uint8_t twenty[20] = {};
    EXPECT_THROW(aes.SetKey(twenty, 20), EMCError);
    // A refused key also drops the key set at the start; the object does not go on with the old
    // one.
    EXPECT_FALSE(aes.HasKey());
    // EXPECT_THROW does not show the error code, so the call is repeated and caught by hand.
    try {
        aes.SetKey(twenty, 20);
    } catch (const EMCError& e) {
        EXPECT_EQ(e.ErrorCode, 14);
    }
}

TEST(AES, MatchesTheOpensslCommandLineTool) {
    if (system("command -v openssl > /dev/null 2>&1") != 0) GTEST_SKIP() << "openssl is not installed";
    const std::string key = "000102030405060708090a0b0c0d0e0f";
    const std::vector<uint8_t> message = Bytes("A station message of forty-one bytes long");
    MCAESEncryption aes;
    const std::vector<uint8_t> k = Hex(key);
    aes.SetKey(k.data(), k.size());
    Result ours = Enc(aes, message);

    // openssl sees the zero-padded blocks, as the transformer enciphers them.
    std::vector<uint8_t> padded = message;
    // Rounds up to whole blocks: 41 bytes become (41 + 15) / 16 * 16 = 48.
    padded.resize((message.size() + 15) / 16 * 16, 0);
    // mkstemp replaces the X's in place, so this has to be a writable array, and the output name
    // is built only after the call.
    char in[] = "/tmp/mcaesinXXXXXX";
    const int fd = mkstemp(in);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, padded.data(), padded.size()), ssize_t(padded.size()));
    close(fd);
    const std::string out = std::string(in) + ".out";
    // ECB fits because the transformer enciphers its blocks independently and without a start
    // vector. The nopad option stops openssl from adding a padding block of its own.
    const std::string cmd = "openssl enc -aes-128-ecb -nopad -K " + key + " -in " + in + " -out " + out;
    ASSERT_EQ(system(cmd.c_str()), 0);
    std::ifstream f(out, std::ios::binary);
    std::vector<uint8_t> theirs((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    unlink(in);
    unlink(out.c_str());
    // The extra 8 bytes are the two size words, which are skipped in the comparison: 48 + 8 = 56.
    ASSERT_EQ(ours.bytes.size(), theirs.size() + 8);
    EXPECT_EQ(std::vector<uint8_t>(ours.bytes.begin() + 8, ours.bytes.end()), theirs);
}

TEST(Seals, ChecksumsAndDigests) {
    const uint8_t abc[] = {'a', 'b', 'c'};
    // Worked out: the low half is 1 + 97 + 98 + 99 = 295 = 0x127, the high half is the sum of the
    // running values 98 + 196 + 295 = 589 = 0x24D.
    EXPECT_EQ(Adler32(abc, 3), 0x024D0127u);
    EXPECT_EQ(SealCRC32(abc, 3), 0xCBA7F2E7u);
    EXPECT_EQ(Adler32(nullptr, 0), 1u);
    // The common CRC-32 of no data is 0, so a stock routine with its usual start value cannot
    // replace this one.
    EXPECT_EQ(SealCRC32(nullptr, 0), 1u);
    struct Case {
        std::string text, digest;
    } md5[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Case& c : md5) {
        uint8_t d[16];
        MD5Digest(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size(), d);
        EXPECT_EQ(ToHex(d, 16), c.digest) << c.text;
    }
}

TEST(Seals, RoundTripsAndTamperedBlocks) {
    MCAdlerSealing adler;
    MCCRC32Sealing crc;
    MCMD5Sealing md5;
    MCBaseSealing* seals[] = {&adler, &crc, &md5};
    const std::vector<uint8_t> data = Bytes("sealed station data");
    for (MCBaseSealing* s : seals) {
        Result sealed = Enc(*s, data);
        // The seal stands in front of the data: 16 bytes for a digest, 4 for a checksum.
        const size_t prefix = s == &md5 ? 16 : 4;
        ASSERT_EQ(sealed.bytes.size(), data.size() + prefix) << s->GetId();
        Result back = Dec(*s, sealed.bytes);
        EXPECT_EQ(back.flag, 1);
        EXPECT_EQ(back.bytes, data);
        std::vector<uint8_t> tampered = sealed.bytes;
        // Flips one bit of the last data byte and leaves the seal as it was.
        tampered.back() ^= 1;
        EXPECT_EQ(Dec(*s, tampered).flag, 0) << s->GetId();
        EXPECT_EQ(Dec(*s, std::vector<uint8_t>(prefix - 1, 0)).flag, 0) << "shorter than its seal";
        EXPECT_EQ(Enc(*s, {}).flag, 0) << "an empty block is not sealed";
    }
    // The seal of no data is 1, stored low byte first. Decoding accepts such a bare seal although
    // encoding never makes one.
    std::vector<uint8_t> one = {1, 0, 0, 0};
    Result empty = Dec(crc, one);
    EXPECT_EQ(empty.flag, 1);
    EXPECT_TRUE(empty.bytes.empty());
}

TEST(ZLib, RoundTripDamageAndOutputCap) {
    MCZLibCompression z;
    // In zlib, -1 selects the default level.
    z.m_compressionLevel = -1;
    std::vector<uint8_t> data;
    for (int i = 0; i < 5000; ++i) data.push_back(uint8_t("variable"[i % 8]));
    Result packed = Enc(z, data);
    ASSERT_EQ(packed.flag, 1);
    EXPECT_LT(packed.bytes.size(), data.size());
    EXPECT_EQ(packed.bytes[0], 0x78) << "an RFC 1950 stream";
    Result back = Dec(z, packed.bytes);
    EXPECT_EQ(back.flag, 1);
    EXPECT_EQ(back.bytes, data);

    // Half a stream ends before its final block, so the inflater runs out of input.
    std::vector<uint8_t> truncated(packed.bytes.begin(), packed.bytes.begin() + long(packed.bytes.size() / 2));
    EXPECT_EQ(Dec(z, truncated).flag, 0);
    std::vector<uint8_t> damaged = packed.bytes;
    // Inverts two neighbouring bytes. Should they still inflate, the checksum at the end of the
    // stream no longer fits.
    damaged[damaged.size() / 2] ^= 0xFF;
    damaged[damaged.size() / 2 + 1] ^= 0xFF;
    EXPECT_EQ(Dec(z, damaged).flag, 0);

    // A small stream that inflates to far more than the cap.
    const std::vector<uint8_t> zeros(4 << 20, 0);
    Result bomb = Enc(z, zeros);
    ASSERT_LT(bomb.bytes.size(), 8192u);
    // 4 MiB of zeros pack into less than 8 KiB; a cap of 1 MiB must refuse them, while one of
    // exactly 4 MiB lets them through.
    z.m_maxOutputSize = 1 << 20;
    EXPECT_EQ(Dec(z, bomb.bytes).flag, 0);
    z.m_maxOutputSize = 4 << 20;
    EXPECT_EQ(Dec(z, bomb.bytes).bytes.size(), zeros.size()) << "exactly at the cap is fine";
}

namespace {

// A transport that only runs the chain.
struct ChainTransport : MCBaseTransport {
    ChainTransport() : MCBaseTransport("CHAIN") {}
    bool Cancel(MCList*, MCMessageEnvelope*) override { return false; }
    bool SendEnvelope(char*, MCMessageEnvelope*) override { return false; }
    // The envelope is handed over for good, so even this stub has to delete it.
    void Reply(MCMessageEnvelope* e) override { delete e; }
    void Housekeeping() override {}
    void FailAllPending() override {}
    int PendingCount() override { return 0; }
};

}  // namespace

TEST(Chain, RoundTripsAndRejectsTamperedFrames) {
    MCZLibCompression zlib;
    MCAESEncryption aes;
    MCCRC32Sealing crc;
    const std::vector<uint8_t> key(16, 0x33);
    aes.SetKey(key.data(), key.size());
    ChainTransport t;
    t.SetCompression(&zlib);
    t.SetEncryption(&aes);
    t.SetSealing(&crc);
    const std::vector<uint8_t> data = Bytes(std::string(300, 'q') + "end");

    // The ids go in as wishes and come back as what was really applied. The receiver needs the
    // values that come back to undo the chain.
    int enc = 1, comp = 1, seal = 3;
    void* out = nullptr;
    uint32_t n = 0;
    t.EncodeOutgoing("peer:1", Block(data), uint32_t(data.size()), out, n, enc, comp, seal);
    EXPECT_EQ(enc, 1);
    EXPECT_EQ(comp, 1);
    EXPECT_EQ(seal, 3);
    std::vector<uint8_t> wire(static_cast<uint8_t*>(out), static_cast<uint8_t*>(out) + n);
    free(out);

    void* back = nullptr;
    uint32_t bn = 0;
    ASSERT_TRUE(t.DecodeIncoming("peer:1", Block(wire), uint32_t(wire.size()), back, bn, enc, comp, seal));
    EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(back), static_cast<uint8_t*>(back) + bn), data);
    free(back);

    std::vector<uint8_t> tampered = wire;
    tampered[20] ^= 0x01;
    EXPECT_FALSE(t.DecodeIncoming("peer:1", Block(tampered), uint32_t(tampered.size()), back, bn, enc, comp, seal));
    // The pointer still held the block freed above; a refused frame resets it to null, so the
    // caller has nothing to free.
    EXPECT_EQ(back, nullptr);
    // The frame itself is intact from here on; only the ids passed with it are wrong.
    EXPECT_FALSE(t.DecodeIncoming("peer:1", Block(wire), uint32_t(wire.size()), back, bn, enc, -1, seal))
        << "a negative compression id";
    EXPECT_FALSE(t.DecodeIncoming("peer:1", Block(wire), uint32_t(wire.size()), back, bn, enc, comp, 2))
        << "a sealing id the transport does not have";
}

TEST(Chain, AppliesOnlyTheTransformersTheTransportHas) {
    MCCRC32Sealing crc;
    ChainTransport t;
    t.SetSealing(&crc);
    int enc = 1, comp = 1, seal = 3;
    void* out = nullptr;
    uint32_t n = 0;
    const std::vector<uint8_t> data = Bytes("abc");
    t.EncodeOutgoing("", Block(data), 3, out, n, enc, comp, seal);
    // Wishes the transport cannot meet come back as 0 instead of failing the send. Only the 4-byte
    // seal is added, so 3 bytes become 7.
    EXPECT_EQ(enc, 0);
    EXPECT_EQ(comp, 0);
    EXPECT_EQ(seal, 3);
    EXPECT_EQ(n, 7u);
    free(out);
    void* back = nullptr;
    uint32_t bn = 0;
    // Receiving is stricter than sending: an id without a matching transformer refuses the frame.
    EXPECT_FALSE(t.DecodeIncoming("", Block(data), 3, back, bn, 1, 0, 0)) << "no encryption transformer";
}
