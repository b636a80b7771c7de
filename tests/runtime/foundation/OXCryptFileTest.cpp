// The MD5 block cipher, MD5 digests of UTF-16 text, and the ciphered file's
// block handling on real files.
#include "platform/platform.h"

#include "runtime/foundation/markuparchive/OXCryptFile.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {

// The process id keeps parallel runs apart and the tag keeps the files of one run apart. The file
// lands in the working directory and each test removes its own.
std::string TempPath(const char* tag) {
    return std::string("shmi_crypt_") + tag + "_" + std::to_string(getpid()) + ".bin";
}

// Binary mode matters here, since ciphered bytes can have any value. A missing file reads as
// empty.
std::string ReadRaw(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteRaw(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

CString Wide(const std::string& s) { return CString(s.c_str()); }

// Capital letters repeated from A to Z. No byte is zero, so padding added by the file can be told
// from data.
std::string Pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = char('A' + i % 26);
    return s;
}

}  // namespace

TEST(MDCCryptor, DecipherInvertsEncipherAndOneBitSpreadsOverTheBlock) {
    COXMDCCryptor c;
    uint8_t plain[32], stored[32], back[32];
    // Gives 32 different bytes, from 1 to 218, so swapped or repeated positions would show up.
    for (int i = 0; i < 32; ++i) plain[i] = uint8_t(i * 7 + 1);
    c.EncipherBlock(plain, stored);
    EXPECT_NE(0, std::memcmp(plain, stored, 32));
    c.DecipherBlock(stored, back);
    EXPECT_EQ(0, std::memcmp(plain, back, 32));

    stored[3] ^= 0x10;  // first stored half feeds every round of deciphering
    uint8_t damaged[32];
    c.DecipherBlock(stored, damaged);
    int same = 0;
    for (int i = 0; i < 32; ++i) same += damaged[i] == back[i];
    // A byte of a scrambled block equals the old one by chance once in 256, so of 32 bytes hardly
    // one should agree. Fewer than 6 leaves ample room while still proving the spread.
    EXPECT_LT(same, 6);
}

TEST(MDCCryptor, KeyChangesTheStoredBytesAndDefaultKeyIsASetting) {
    COXMDCCryptor a;
    auto key = COXMDCCryptor::BuiltInDefaultKey();
    EXPECT_EQ(0, std::memcmp(a.GetKey(), key.data(), 96));
    // Changes one bit in the very last of the 96 key bytes, so the test also shows that the end of
    // the key takes part.
    key[95] ^= 1;
    COXMDCCryptor b;
    b.SetKey(key.data());
    uint8_t plain[32] = {}, sa[32], sb[32];
    a.EncipherBlock(plain, sa);
    b.EncipherBlock(plain, sb);
    EXPECT_NE(0, std::memcmp(sa, sb, 32));

    // Affects cryptors created from now on: c starts with the changed key without a call of
    // SetKey. The setting is process-wide, so the built-in key is put back at the end.
    COXMDCCryptor::SetDefaultKey(key.data());
    COXMDCCryptor c;
    EXPECT_EQ(0, std::memcmp(c.GetKey(), key.data(), 96));
    const auto builtIn = COXMDCCryptor::BuiltInDefaultKey();
    COXMDCCryptor::SetDefaultKey(builtIn.data());
}

TEST(MD5, CompressionStepMatchesTheDigestOfAPaddedBlock) {
    // MD5 of the empty string is one compression of the block 80 00 .. 00.
    uint8_t block[64] = {0x80};
    EXPECT_EQ(md5::Compress(block), md5::Digest("", 0));
}

TEST(MD5, HexOfUtf16TextTable) {
    struct Case {
        std::u16string text;
        const char16_t* hex;
    };
    const Case cases[] = {
        {u"", u"d41d8cd98f00b204e9800998ecf8427e"},
        // "a" as the bytes 61 00, not the single byte 61.
        {u"a", u"4144e195f46de78a3623da7364d04f11"},
    };
    for (const auto& c : cases) {
        // Starts with other text, to show that the result replaces it and is not appended.
        CString out(u"old");
        // The length counts UTF-16 units, not bytes: "a" is passed as 1 and two bytes are
        // digested.
        ComputeMD5Hex(c.text.c_str(), int(c.text.size()), out);
        EXPECT_EQ(out.Str(), std::u16string(c.hex));
    }
}

TEST(MD5, AgreesWithOpenssl) {
    if (std::system("openssl version >/dev/null 2>&1") != 0) GTEST_SKIP() << "openssl not installed";
    // Lengths round the 55/56/64-byte padding edges, and text outside Latin-1.
    const std::u16string texts[] = {std::u16string(27, u'x'), std::u16string(28, u'y'), std::u16string(32, u'z'),
                                    u"Gr\u00fc\u00dfe \u20ac\u4e2d", std::u16string(1000, u'\u0101')};
    int n = 0;
    for (const auto& t : texts) {
        const std::string in = TempPath(("md5in" + std::to_string(n)).c_str());
        // The number goes up here and not in the line above, so both names of a pair carry the
        // same one.
        const std::string out = TempPath(("md5out" + std::to_string(n++)).c_str());
        std::string bytes;
        for (char16_t ch : t) {
            // Low byte first, the order in which ComputeMD5Hex has to digest the text. The lengths
            // 27, 28 and 32 thus become 54, 56 and 64 bytes.
            bytes.push_back(char(ch & 0xFF));
            bytes.push_back(char(ch >> 8));
        }
        WriteRaw(in, bytes);
        ASSERT_EQ(0, std::system(("openssl dgst -md5 -r " + in + " > " + out).c_str()));
        // With -r openssl prints the digest before the file name, so the first 32 characters are
        // the hexadecimal digits.
        const std::string expected = ReadRaw(out).substr(0, 32);
        CString got;
        ComputeMD5Hex(t.c_str(), int(t.size()), got);
        EXPECT_EQ(plat::ToUtf8(got.Str()), expected) << "length " << t.size();
        std::remove(in.c_str());
        std::remove(out.c_str());
    }
}

TEST(CryptFile, TrailingZeroBlockIsDroppedWhenDestroyed) {
    struct Case {
        size_t bytes;
        size_t stored;
    };
    // With 100 bytes the 32 zeros fill the fourth block, and the 4 zeros left over are dropped:
    // 128 remain. With 96 the zeros form a whole block of their own, which is dropped too. With 31
    // one zero completes the first block and the other 31 go.
    for (const Case c : {Case{100, 128}, Case{96, 96}, Case{0, 0}, Case{31, 32}}) {
        const std::string path = TempPath("drop");
        {
            COXCryptFile f;
            ASSERT_TRUE(f.Open(Wide(path), CFile::modeCreate | CFile::modeWrite));
            const std::string data = Pattern(c.bytes);
            f.Write(data.data(), UINT(data.size()));
            const std::string zeros(32, '\0');
            // No Close follows, so the destructor at the end of the scope has to deal with the
            // pending block.
            f.Write(zeros.data(), 32);
        }
        const std::string raw = ReadRaw(path);
        ASSERT_EQ(raw.size(), c.stored) << c.bytes;
        const std::string plain = DecipherBytes(COXMDCCryptor(), raw);
        EXPECT_EQ(plain, Pattern(c.bytes) + std::string(c.stored - c.bytes, '\0'));
        std::remove(path.c_str());
    }
}

TEST(CryptFile, CloseStoresThePaddedLastBlockAndReadReturnsIt) {
    const std::string path = TempPath("close");
    {
        COXCryptFile f;
        ASSERT_TRUE(f.Open(Wide(path), CFile::modeCreate | CFile::modeWrite));
        f.Write(Pattern(100).data(), 100);
        // Unlike the destructor case above, the last block holds data here: the 4 bytes beyond 96
        // are padded with 28 zeros and stored.
        f.Close();
    }
    EXPECT_EQ(ReadRaw(path).size(), 128u);
    COXCryptFile r;
    ASSERT_TRUE(r.Open(Wide(path), CFile::modeRead));
    // The lower-case filler does not occur in the pattern or the padding, so bytes that Read
    // leaves untouched would be noticed.
    std::string back(200, 'q');
    // The real length of 100 is not kept anywhere, so a reader gets the padding as well and must
    // find the end of its data itself.
    ASSERT_EQ(r.Read(back.data(), 200), 128u);
    back.resize(128);
    EXPECT_EQ(back, Pattern(100) + std::string(28, '\0'));
    char one;
    EXPECT_EQ(r.Read(&one, 1), 0u);
    EXPECT_THROW(
        {
            try {
                r.Write("x", 1);
            } catch (CFileException* e) {
                // The handler checks the cause, frees the exception, which is thrown as a pointer,
                // and throws an int instead. If Write did not throw, no int would arrive and the
                // check would fail.
                EXPECT_EQ(e->m_cause, CFileException::accessDenied);
                e->Delete();
                throw 1;
            }
        },
        int);
    r.Close();
    std::remove(path.c_str());
}

TEST(CryptFile, PartialStoredBlockReadsAsAWholeBlock) {
    const std::string path = TempPath("partial");
    // One whole block and a single byte of the next.
    WriteRaw(path, std::string(33, '\x5a'));
    COXCryptFile f;
    ASSERT_TRUE(f.Open(Wide(path), CFile::modeRead));
    char buf[100];
    EXPECT_EQ(f.Read(buf, sizeof buf), 64u);
    // The missing 31 bytes of the second block count as zeros: 5a followed by zeros is deciphered
    // and must match what Read returned from offset 32.
    uint8_t stored[32] = {0x5a}, plain[32];
    COXMDCCryptor().DecipherBlock(stored, plain);
    EXPECT_EQ(0, std::memcmp(buf + 32, plain, 32));
    f.Close();
    std::remove(path.c_str());
}

TEST(CryptFile, SeekRewritesOneByteInsideAStoredBlockAndSetLengthRoundsUp) {
    const std::string path = TempPath("seek");
    {
        COXCryptFile f;
        ASSERT_TRUE(f.Open(Wide(path), CFile::modeCreate | CFile::modeReadWrite));
        f.Write(Pattern(64).data(), 64);
        f.Flush();
        // Offset 40 is the ninth byte of the second block, so the write below must decipher that
        // block, change one byte and encipher it again.
        EXPECT_EQ(f.Seek(40, CFile::begin), 40u);
        f.Write("#", 1);  // merges with the 31 stored bytes around it
        f.Seek(0, CFile::begin);
        // 100 bytes do not fill whole blocks, so the stored length becomes 128.
        f.SetLength(100);
        f.Close();
    }
    EXPECT_EQ(ReadRaw(path).size(), 128u);
    std::string expected = Pattern(64) + std::string(64, '\0');
    expected[40] = '#';
    const std::string plain = DecipherBytes(COXMDCCryptor(), ReadRaw(path));
    EXPECT_EQ(plain.substr(0, 64), expected.substr(0, 64));
    std::remove(path.c_str());
}

TEST(MDCCryptor, StoredBlockFollowsTheFeistelLayout) {
    // Stored = (T2, T1 ^ F(T2, K1)) with T1 = L ^ F(R, K1), T2 = R ^ F(T1, K2),
    // F(x, k) = MD5 compression of x followed by the 48-byte key half.
    uint8_t key[96];
    // The subtraction wraps round below zero and gives 96 different bytes. The two key halves
    // therefore differ, and using the wrong half in a round would be noticed.
    for (int i = 0; i < 96; ++i) key[i] = uint8_t(255 - i * 3);
    COXMDCCryptor c;
    c.SetKey(key);
    // Built from md5::Compress alone, independent of the cryptor. The 16 bytes of x and the 48 of
    // the key half fill one 64-byte MD5 block exactly.
    const auto F = [](const uint8_t* x, const uint8_t* half) {
        uint8_t block[64];
        std::memcpy(block, x, 16);
        std::memcpy(block + 16, half, 48);
        return md5::Compress(block);
    };
    uint8_t plain[32];
    for (int i = 0; i < 32; ++i) plain[i] = uint8_t(i * 11 + 5);
    uint8_t t1[16], t2[16], expected[32];
    // The rounds must run in this order, as each feeds on the one before: the first and third use
    // the first key half, the second uses the half from byte 48.
    auto f = F(plain + 16, key);
    for (int i = 0; i < 16; ++i) t1[i] = plain[i] ^ f[i];
    f = F(t1, key + 48);
    for (int i = 0; i < 16; ++i) t2[i] = plain[16 + i] ^ f[i];
    f = F(t2, key);
    for (int i = 0; i < 16; ++i) {
        expected[i] = t2[i];
        expected[16 + i] = t1[i] ^ f[i];
    }
    uint8_t stored[32];
    c.EncipherBlock(plain, stored);
    EXPECT_EQ(0, std::memcmp(stored, expected, 32));
}

TEST(MDCCryptor, BuiltInKeysNeverChange) {
    // Files on panels depend on these bytes: a change here makes them unreadable.
    const auto hex = [](const std::array<uint8_t, 96>& key) {
        // The keys are compared through their digests, so any changed byte among the 96 shows up
        // as a different text.
        const auto d = md5::Digest(key.data(), key.size());
        std::string s;
        // Two digits and the terminating zero; %02x keeps the leading zero, without which the text
        // would be shorter than 32 characters.
        char buf[3];
        for (uint8_t b : d) {
            std::snprintf(buf, sizeof buf, "%02x", b);
            s += buf;
        }
        return s;
    };
    EXPECT_EQ(hex(COXMDCCryptor::BuiltInDefaultKey()), "f8f1ad633b82c2c23a5fda913b8b279d");
    // The archive has a key of its own, different from the cryptor's default, so both have to be
    // pinned.
    EXPECT_EQ(hex(markup::CMarkupArchive::BuiltInArchiveKey()), "309ed5a0ba36ff3e9791f4c10b433249");
}
