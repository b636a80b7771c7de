// CArchive against byte streams written by hand from the framework's format:
// primitives, string prefixes, counts, object and class tags, and damaged
// input.
#include "platform/platform.h"

#include "platform/mfc/Archive.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<BYTE>;

// Runs body on a storing archive and returns the bytes it wrote. Close pushes out what is still
// buffered before the file's memory is read, and the bytes are copied while the file that holds
// them is alive. A small bufSize forces the archive to flush in the middle of a value.
Bytes Store(const std::function<void(CArchive&)>& body, int bufSize = 20480) {
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store, bufSize);
        body(ar);
        ar.Close();
    }
    const BYTE* p = file.GetBuffer();
    return Bytes(p, p + file.GetLength());
}

// Runs body on a loading archive over a private copy of bytes, since the file takes a writable
// pointer. The copy is declared first and so outlives the file and the archive, also when body
// throws.
void Load(const Bytes& bytes, const std::function<void(CArchive&)>& body, int bufSize = 20480) {
    Bytes copy = bytes;
    CMemFile file(copy.data(), static_cast<UINT>(copy.size()));
    CArchive ar(&file, CArchive::load, bufSize);
    body(ar);
}

// Runs body on a load archive and returns the archive cause it threw, or -1.
int LoadCause(const Bytes& bytes, const std::function<void(CArchive&)>& body) {
    try {
        Load(bytes, body);
    } catch (CArchiveException* e) {
        // The cause is copied out first, because the exception must not be touched after Delete.
        // Exceptions of other types pass through and fail the test.
        const int cause = e->m_cause;
        e->Delete();
        return cause;
    }
    return -1;
}

// Spells the expected bytes low byte first by arithmetic, independent of the host's byte order:
// U+20AC gives AC 20.
Bytes Utf16(std::u16string_view s) {
    Bytes out;
    for (char16_t c : s) {
        out.push_back(static_cast<BYTE>(c & 0xFF));
        out.push_back(static_cast<BYTE>(c >> 8));
    }
    return out;
}

// The left part is taken by value, so a shared constant such as kCycle stays unchanged.
Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Serializable test classes. Every live node is tracked so that tests of
// damaged streams can free what a failed load left behind.
std::set<CObject*>& Live() {
    // Built on the first call, so it exists before any node's constructor inserts itself.
    static std::set<CObject*> live;
    return live;
}

// Each destructor erases its object from the set, which would invalidate a held iterator, so the
// loop asks for begin() afresh. Call this only when no tracked object lives on the stack, as
// everything in the set is deleted.
void FreeLive() {
    while (!Live().empty()) delete *Live().begin();
}

class CArcNode : public CObject {
    DECLARE_SERIAL(CArcNode)
public:
    CArcNode() { Live().insert(this); }
    ~CArcNode() override { Live().erase(this); }
    // Both branches must keep the order name, then next, which kCycle also spells out. Storing
    // m_next leads into that node's own Serialize; a node that was already written gives just its
    // index, and this ends the recursion in a cycle.
    void Serialize(CArchive& ar) override {
        if (ar.IsStoring()) {
            ar << m_name;
            ar << static_cast<const CObject*>(m_next);
        } else {
            ar >> m_name;
            ar >> m_next;
        }
    }
    CString m_name;
    // Not owned: the destructor leaves it alone, since in a cycle each node would otherwise delete
    // the other. Loaded nodes are freed through Live().
    CArcNode* m_next = nullptr;
};
// Schema 1 is the 01 00 that follows the new class tag in kCycle.
IMPLEMENT_SERIAL(CArcNode, CObject, 1)

class CArcOther : public CObject {
    // Adds no data of its own. It serves as the class that does not match CArcNode and as a cheap
    // object to use up indices.
    DECLARE_SERIAL(CArcOther)
public:
    CArcOther() { Live().insert(this); }
    ~CArcOther() override { Live().erase(this); }
};
IMPLEMENT_SERIAL(CArcOther, CObject, 1)

// Stores schema 3 but accepts any, remembering what it was given.
class CArcVersioned : public CObject {
    DECLARE_SERIAL(CArcVersioned)
public:
    CArcVersioned() { Live().insert(this); }
    ~CArcVersioned() override { Live().erase(this); }
    void Serialize(CArchive& ar) override {
        // The schema has to be picked up here, during the load of the object: the test below
        // expects -1 from the same call once ReadObject has returned.
        if (ar.IsLoading()) m_loadedSchema = ar.GetObjectSchema();
    }
    UINT m_loadedSchema = 0;
};
// With the flag, a differing schema in the stream is passed on to Serialize; without it, as for
// CArcNode, loading throws badSchema.
IMPLEMENT_SERIAL(CArcVersioned, CObject, VERSIONABLE_SCHEMA | 3)

class ArchiveTest : public ::testing::Test {
protected:
    // Frees the objects that loading created, also when a failed ASSERT left the test early.
    void TearDown() override { FreeLive(); }
};

}  // namespace

TEST_F(ArchiveTest, PrimitivesAreLittleEndianWithTheFrameworkSizes) {
    struct Case {
        const char* name;
        std::function<void(CArchive&)> write;
        Bytes bytes;
    };
    const Case cases[] = {
        {"bool", [](CArchive& ar) { ar << true << false; }, {1, 0}},
        {"char", [](CArchive& ar) { ar << 'A'; }, {0x41}},
        {"BYTE", [](CArchive& ar) { ar << BYTE(0xFE); }, {0xFE}},
        {"short", [](CArchive& ar) { ar << short(-2); }, {0xFE, 0xFF}},
        {"WORD", [](CArchive& ar) { ar << WORD(0x1234); }, {0x34, 0x12}},
        {"char16_t", [](CArchive& ar) { ar << char16_t(0x20AC); }, {0xAC, 0x20}},
        {"int", [](CArchive& ar) { ar << int(-1); }, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"DWORD", [](CArchive& ar) { ar << DWORD(0x12345678); }, {0x78, 0x56, 0x34, 0x12}},
        {"LONGLONG", [](CArchive& ar) { ar << LONGLONG(0x0102030405060708); }, {8, 7, 6, 5, 4, 3, 2, 1}},
        {"float", [](CArchive& ar) { ar << 1.0f; }, {0, 0, 0x80, 0x3F}},
        {"double", [](CArchive& ar) { ar << -2.0; }, {0, 0, 0, 0, 0, 0, 0, 0xC0}},
    };
    for (const Case& c : cases) EXPECT_EQ(Store(c.write), c.bytes) << c.name;

    // The 21 bytes hold the values back to back without padding: 1 + 2 + 2 + 4 + 4 + 8. LONG must
    // take exactly four of them and keep the sign, or the float and double after it would be
    // misread.
    Load(Bytes{1, 0x34, 0x12, 0xAC, 0x20, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0x80, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0xC0},
         [](CArchive& ar) {
             bool b;
             WORD w;
             char16_t ch;
             LONG l;
             float f;
             double d;
             ar >> b >> w >> ch >> l >> f >> d;
             EXPECT_TRUE(b);
             EXPECT_EQ(w, 0x1234);
             EXPECT_EQ(ch, u'\u20ac');
             EXPECT_EQ(l, -1);
             EXPECT_EQ(f, 1.0f);
             EXPECT_EQ(d, -2.0);
         });
}

TEST_F(ArchiveTest, StringLengthPrefixesAtEveryBoundary) {
    struct Case {
        size_t length;
        Bytes prefix;  // after the Unicode marker FF FE FF
    };
    // One byte serves up to 254, then FF and a WORD up to 65533. Length 65534 cannot use the WORD
    // form: FF followed by 0xFFFE is FF FE FF, the Unicode marker itself. WORD 0xFFFF is the
    // escape to a DWORD, so 70000, or 0x11170, becomes FF FF FF 70 11 01 00.
    const Case cases[] = {
        {0, {0x00}},
        {254, {0xFE}},
        {255, {0xFF, 0xFF, 0x00}},
        {65533, {0xFF, 0xFD, 0xFF}},
        {65534, {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}},
        {65535, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}},
        {70000, {0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00}},
    };
    for (const Case& c : cases) {
        std::u16string text(c.length, u'x');
        // A character outside ASCII at the front shows that the text is stored as UTF-16 and not
        // narrowed.
        if (c.length) text[0] = u'\u00e4';
        const Bytes want = Cat(Cat(Bytes{0xFF, 0xFE, 0xFF}, c.prefix), Utf16(text));
        // With a 128-byte buffer even 254 characters, 508 bytes, span several buffer fills, on
        // storing and on loading.
        const Bytes got = Store([&](CArchive& ar) { ar << CString(text); }, 128);
        ASSERT_EQ(got, want) << c.length;
        Load(
            got,
            [&](CArchive& ar) {
                CString back;
                ar >> back;
                EXPECT_EQ(back.Str(), text) << c.length;
            },
            128);
    }
}

TEST_F(ArchiveTest, ReadsNarrowStringsAsLatin1) {
    // Without the marker the characters are single bytes. The strings are a one-byte length 3, a
    // WORD length 2 that is accepted though one byte would do, and length 0. Byte E4 widens to
    // U+00E4.
    Load(Bytes{3, 'a', 'b', 0xE4, 0xFF, 0x02, 0x00, 'h', 'i', 0}, [](CArchive& ar) {
        CString a, b, empty;
        ar >> a >> b >> empty;
        EXPECT_EQ(a.Str(), u"ab\u00e4");
        EXPECT_EQ(b.Str(), u"hi");
        EXPECT_TRUE(empty.IsEmpty());
    });
}

TEST_F(ArchiveTest, CountsUseWordThenDwordThenQword) {
    struct Case {
        DWORD_PTR count;
        Bytes bytes;
    };
    // The highest value of each width is the escape to the next one, so 0xFFFF itself already
    // needs the DWORD form. 0x100000000 writes both escapes, FFFF and FFFFFFFF, and then eight
    // bytes.
    const Case cases[] = {
        {0, {0, 0}},
        {0xFFFE, {0xFE, 0xFF}},
        {0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0}},
        {0x12345678, {0xFF, 0xFF, 0x78, 0x56, 0x34, 0x12}},
        {0x100000000ull, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 1, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Store([&](CArchive& ar) { ar.WriteCount(c.count); }), c.bytes) << c.count;
        Load(c.bytes, [&](CArchive& ar) { EXPECT_EQ(ar.ReadCount(), c.count); });
    }
}

TEST_F(ArchiveTest, TextLinesAreUtf16) {
    const Bytes bytes = Store([](CArchive& ar) {
        ar.WriteString(u"one\r\n");
        ar.WriteString(u"two\n");
        ar.WriteString(u"three");
    });
    // WriteString adds neither a length nor a line end; the stream is just the text.
    EXPECT_EQ(bytes, Utf16(u"one\r\ntwo\nthree"));
    Load(bytes, [](CArchive& ar) {
        CString line;
        // ReadString drops the line end, be it CR LF or LF alone. A last line without one still
        // counts as a line, and only the call after it returns false.
        ASSERT_TRUE(ar.ReadString(line));
        EXPECT_EQ(line.Str(), u"one");
        ASSERT_TRUE(ar.ReadString(line));
        EXPECT_EQ(line.Str(), u"two");
        ASSERT_TRUE(ar.ReadString(line));
        EXPECT_EQ(line.Str(), u"three");
        EXPECT_FALSE(ar.ReadString(line));
    });
}

// A -> B -> A: new class tag, class reference 0x8001, back reference to A.
static const Bytes kCycle = {
    0xFF, 0xFF, 0x01, 0x00, 0x08, 0x00, 'C', 'A', 'r', 'c', 'N', 'o', 'd', 'e',  // class #1
    0xFF, 0xFE, 0xFF, 0x01, 'a',  0x00,  // A (#2) name
    0x01, 0x80,  // B: class #1
    0xFF, 0xFE, 0xFF, 0x01, 'b',  0x00,  // B (#3) name
    0x02, 0x00,  // B.next = #2
};

TEST_F(ArchiveTest, ObjectGraphsUseClassTagsAndBackReferences) {
    {
        CArcNode a, b;
        a.m_name = u"a";
        b.m_name = u"b";
        a.m_next = &b;
        b.m_next = &a;
        // Only a is stored explicitly; b follows through a's Serialize. Classes and objects share
        // one numbering: the class is 1, a is 2 and b is 3.
        EXPECT_EQ(Store([&](CArchive& ar) { ar << static_cast<const CObject*>(&a); }), kCycle);
    }
    Load(kCycle, [](CArchive& ar) {
        CArcNode* a = nullptr;
        ar >> a;
        ASSERT_NE(a, nullptr);
        ASSERT_NE(a->m_next, nullptr);
        EXPECT_EQ(a->m_name.Str(), u"a");
        EXPECT_EQ(a->m_next->m_name.Str(), u"b");
        // B's reference arrives while A is still loading, so this holds only if A gets its index
        // before its Serialize runs.
        EXPECT_EQ(a->m_next->m_next, a);
    });
    // CObject as the expected class accepts any class.
    Load(kCycle, [](CArchive& ar) { EXPECT_NE(ar.ReadObject(RUNTIME_CLASS(CObject)), nullptr); });
    // A null pointer is the WORD tag 0 and takes up no class entry.
    EXPECT_EQ(Store([](CArchive& ar) { ar << static_cast<const CObject*>(nullptr); }), (Bytes{0, 0}));
    // Objects of classes without a schema cannot be written.
    CMemFile file;
    CArchive ar(&file, CArchive::store);
    // A file object is a CObject too, but has no schema. The refusal is a CNotSupportedException,
    // not an archive exception.
    CMemFile notSerializable;
    try {
        ar << static_cast<const CObject*>(&notSerializable);
        ADD_FAILURE();
    } catch (CNotSupportedException* e) {
        e->Delete();
    }
}

TEST_F(ArchiveTest, LoadChecksClassSchemaAndIndex) {
    auto readNode = [](CArchive& ar) { ar.ReadObject(RUNTIME_CLASS(CArcNode)); };
    // A registered class with a correct name length of 9, but not the class that readNode asks
    // for.
    Bytes wrongClass = {0xFF, 0xFF, 0x01, 0x00, 0x09, 0x00, 'C', 'A', 'r', 'c', 'O', 't', 'h', 'e', 'r'};
    Bytes unknown = {0xFF, 0xFF, 0x01, 0x00, 0x07, 0x00, 'C', 'N', 'o', 'b', 'o', 'd', 'y'};
    Bytes badSchema = kCycle;
    // Byte 2 is the low byte of the schema word, right after the FF FF tag.
    badSchema[2] = 2;
    Bytes nameTooLong = {0xFF, 0xFF, 0x01, 0x00, 0x40, 0x00};
    // All 64 announced name bytes are present, so the expected badClass cannot be mistaken for a
    // stream that ends too soon.
    nameTooLong.resize(nameTooLong.size() + 64, 'A');

    EXPECT_EQ(LoadCause(wrongClass, readNode), CArchiveException::badClass);
    EXPECT_EQ(LoadCause(unknown, readNode), CArchiveException::badClass);
    EXPECT_EQ(LoadCause(nameTooLong, readNode), CArchiveException::badClass);
    EXPECT_EQ(LoadCause(badSchema, readNode), CArchiveException::badSchema);
    // Nothing has been loaded yet, so neither object index 5 nor, in the next line, class index 1
    // exists.
    EXPECT_EQ(LoadCause(Bytes{0x05, 0x00}, readNode), CArchiveException::badIndex);
    EXPECT_EQ(LoadCause(Bytes{0x01, 0x80}, readNode), CArchiveException::badIndex);
    // B's next points at index 1, which is the class, not an object.
    Bytes classAsObject = kCycle;
    // The stream ends with the WORD 02 00, B's next; this changes its low byte to 1.
    classAsObject[kCycle.size() - 2] = 0x01;
    EXPECT_EQ(LoadCause(classAsObject, readNode), CArchiveException::badIndex);
}

TEST_F(ArchiveTest, VersionableSchemaAcceptsAnyAndReportsIt) {
    CArcVersioned v;
    const Bytes stored = Store([&](CArchive& ar) { ar << static_cast<const CObject*>(&v); });
    ASSERT_GE(stored.size(), 4u);
    EXPECT_EQ(stored[2], 3);  // the schema word without the flag
    EXPECT_EQ(stored[3], 0);
    Bytes older = stored;
    // Turns the stored schema 3 into 1, as if an earlier schema had written the stream.
    older[2] = 1;
    Load(older, [](CArchive& ar) {
        CObject* p = ar.ReadObject(RUNTIME_CLASS(CArcVersioned));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(static_cast<CArcVersioned*>(p)->m_loadedSchema, 1u);
        EXPECT_EQ(ar.GetObjectSchema(), static_cast<UINT>(-1));
    });
}

TEST_F(ArchiveTest, BigIndicesTakeTheEscapeTag) {
    // The class takes index 1, the objects 2 .. 0x8000: a reference to the
    // last one no longer fits a WORD tag and takes 0x7FFF + DWORD.
    std::vector<CArcOther*> objs;
    // 0x7FFF objects starting at index 2 end at 0x8000, the first index that the tag's high bit,
    // used to mark classes, leaves no room for.
    for (int i = 0; i < 0x7FFF; ++i) objs.push_back(new CArcOther);
    const Bytes stored = Store([&](CArchive& ar) {
        for (CArcOther* o : objs) ar << static_cast<const CObject*>(o);
        ar << static_cast<const CObject*>(objs.back());  // index 0x8000
        ar.WriteClass(RUNTIME_CLASS(CArcOther));  // class index 1
    });
    // Three parts: the escape tag 0x7FFF, the index 0x8000 as a DWORD, and 0x8001 for class 1,
    // which still fits a WORD.
    const Bytes tail = {0xFF, 0x7F, 0x00, 0x80, 0x00, 0x00, 0x01, 0x80};
    ASSERT_GE(stored.size(), tail.size());
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), stored.end() - tail.size()));
    // The stored objects go before loading creates as many again. The pointers in objs dangle from
    // here on.
    FreeLive();
    Load(stored, [](CArchive& ar) {
        CObject* last = nullptr;
        for (int i = 0; i < 0x7FFF; ++i) last = ar.ReadObject(RUNTIME_CLASS(CArcOther));
        // The escaped reference must give back the same object, not a new one. The loaded objects
        // are reachable only through Live(), which TearDown empties.
        EXPECT_EQ(ar.ReadObject(RUNTIME_CLASS(CArcOther)), last);
        EXPECT_EQ(ar.ReadClass(RUNTIME_CLASS(CArcOther)), RUNTIME_CLASS(CArcOther));
    });
}

TEST_F(ArchiveTest, EveryTruncationOfAGoldenStreamThrows) {
    // The tail comes from an archive of its own, which works because it holds no objects and so no
    // indices that would clash with those in kCycle.
    const Bytes golden = Cat(kCycle, Store([](CArchive& ar) { ar << DWORD(7) << CString(u"tail") << 1.5; }));
    // n stays below the full size, so each prefix lacks at least one byte, starting with the empty
    // stream.
    for (size_t n = 0; n < golden.size(); ++n) {
        const Bytes prefix(golden.begin(), golden.begin() + static_cast<std::ptrdiff_t>(n));
        const int cause = LoadCause(prefix, [](CArchive& ar) {
            CArcNode* node = nullptr;
            DWORD dw;
            CString s;
            double d;
            ar >> node >> dw >> s >> d;
        });
        EXPECT_EQ(cause, CArchiveException::endOfFile) << "prefix " << n;
        // A cut stream can leave nodes behind whose pointer never reached the caller, so they are
        // freed after each round.
        FreeLive();
    }
}

TEST_F(ArchiveTest, HugeLengthPrefixFailsWithoutAllocating) {
    // The first entry announces 0x7FFFFFF0 UTF-16 characters with two bytes left. The second goes
    // on to an eight-byte length. The third has no marker and reads as 0x00FFFFFF narrow
    // characters with four bytes left.
    const Bytes cases[] = {
        {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0, 0xFF, 0xFF, 0x7F, 'a', 0},
        {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F},
        {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x40, 'x'},
        {0xFF, 0xFE, 0xFF, 0xFF, 0xFE, 0xFF},  // two markers
    };
    // Any archive cause will do here; -1 would mean that the string was loaded.
    for (const Bytes& c : cases)
        EXPECT_NE(LoadCause(c,
                            [](CArchive& ar) {
                                CString s;
                                ar >> s;
                            }),
                  -1);
}

TEST_F(ArchiveTest, WrongDirectionAndRawReads) {
    EXPECT_EQ(LoadCause(Bytes{1}, [](CArchive& ar) { ar << BYTE(1); }), CArchiveException::readOnly);
    CMemFile file;
    CArchive ar(&file, CArchive::store);
    try {
        BYTE b;
        ar >> b;
        ADD_FAILURE() << "no exception";
    } catch (CArchiveException* e) {
        EXPECT_EQ(e->m_cause, CArchiveException::writeOnly);
        e->Delete();
    }
    // Raw Read returns what is there, across the buffer and the file.
    Bytes data(1000);
    // Steps of 7 modulo 256 give neighbouring 128-byte blocks different contents, so a block
    // skipped or read twice at a buffer edge shows up.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<BYTE>(i * 7);
    Load(
        data,
        [&](CArchive& ar2) {
            BYTE first;
            // Taking one byte first leaves the rest of that fill in the buffer, so the Read below
            // has to join buffered bytes with bytes from the file.
            ar2 >> first;
            Bytes rest(2000);
            // A short Read reports its count, 999 of 2000, and does not throw as >> does; at the
            // end it returns 0.
            EXPECT_EQ(ar2.Read(rest.data(), 2000), 999u);
            EXPECT_TRUE(std::equal(data.begin() + 1, data.end(), rest.begin()));
            EXPECT_EQ(ar2.Read(rest.data(), 10), 0u);
        },
        128);
}

TEST_F(ArchiveTest, FlushOnLoadGivesUnreadBytesBackToTheFile) {
    Bytes data = {1, 2, 3, 4, 5, 6};
    CMemFile file(data.data(), static_cast<UINT>(data.size()));
    CArchive ar(&file, CArchive::load);
    WORD w;
    ar >> w;
    ar.Flush();
    // The archive had read ahead of the WORD it delivered. Flush moves the file back to the first
    // unread byte, and the next >> must start there with 3 and 4, giving 0x0403.
    EXPECT_EQ(file.GetPosition(), 2u);
    ar >> w;
    EXPECT_EQ(w, 0x0403);
}

TEST_F(ArchiveTest, WorksOverARealFile) {
    // The process id keeps test runs that share a directory from using the same file.
    const CString name(("shmi_archive_" + std::to_string(getpid()) + ".bin").c_str());
    const CString big(std::u16string(30000, u'\u00fc'));  // larger than the buffer
    {
        CFile f(name, CFile::modeCreate | CFile::modeWrite);
        // Declared after the file, so it is destroyed first and can still flush into the open
        // file.
        CArchive ar(&f, CArchive::store);
        ar << big << DWORD(42);
    }  // the destructor flushes
    {
        CFile f(name, CFile::modeRead);
        CArchive ar(&f, CArchive::load);
        CString s;
        DWORD dw = 0;
        ar >> s >> dw;
        EXPECT_EQ(s.Str(), big.Str());
        EXPECT_EQ(dw, 42u);
    }
    {
        // Cut inside the string: the length check against the file refuses it.
        CFile f(name, CFile::modeReadWrite);
        // The prefix still announces 30000 characters, 60000 bytes, of which fewer than 1000
        // remain.
        f.SetLength(1000);
        f.SeekToBegin();
        CArchive ar(&f, CArchive::load);
        CString s;
        try {
            ar >> s;
            ADD_FAILURE();
        } catch (CArchiveException* e) {
            EXPECT_EQ(e->m_cause, CArchiveException::endOfFile);
            // The exception also carries the name of the file behind the archive.
            EXPECT_EQ(e->m_strFileName.Str(), name.Str());
            e->Delete();
        }
    }
    // Comes after the last scope, so no CFile holds the file open any more.
    CFile::Remove(name);
}

TEST_F(ArchiveTest, MappedObjectsAreWrittenAsReferences) {
    // Lives on the stack and leaves Live() at the end of the test body, before TearDown deletes
    // what remains there.
    CArcNode owner;
    const Bytes stored = Store([&](CArchive& ar) {
        // Gives owner index 1 without writing anything, so the store that follows yields just the
        // reference 01 00.
        ar.MapObject(&owner);
        ar << static_cast<const CObject*>(&owner);
    });
    EXPECT_EQ(stored, (Bytes{0x01, 0x00}));
    Load(stored, [&](CArchive& ar) {
        // The loading side must map the same objects in the same order before it reads. Index 1
        // then resolves to owner itself and no new object is created.
        ar.MapObject(&owner);
        EXPECT_EQ(ar.ReadObject(RUNTIME_CLASS(CArcNode)), &owner);
    });
    // The same reference expecting another class is refused.
    EXPECT_EQ(LoadCause(stored,
                        [&](CArchive& ar) {
                            ar.MapObject(&owner);
                            ar.ReadObject(RUNTIME_CLASS(CArcOther));
                        }),
              CArchiveException::badClass);
}
