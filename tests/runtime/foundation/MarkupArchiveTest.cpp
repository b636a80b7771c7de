// The XML archive: every stored form written and read back, files written by
// another tool, typed readers and writers, tagged VARIANTs, damaged files and
// failed saves.
#include "platform/platform.h"

#include "tests/common/RuntimeFakes.h"

#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/markuparchive/OXCryptFile.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"

#include "platform/com/Bstr.h"
#include "platform/com/OleDate.h"
#include "platform/com/SafeArray.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

using markup::CMarkupArchive;

namespace {

namespace fs = std::filesystem;

// Binary mode keeps CR LF pairs and the UTF-16 mark as stored, which the byte-for-byte checks
// need. A file that cannot be opened gives an empty string, not an error.
std::string ReadRaw(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary, so it is flushed and closed at the end of the statement and the bytes
// are on disk before an archive opens the path. Existing content is replaced.
void WriteRaw(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// Goes through UTF-8, so a path with letters outside ASCII would reach the archive intact.
CString Wide(const std::string& s) { return CString(plat::FromUtf8(s)); }

// Both settings are process-wide and steer how numbers are written and parsed. A precision of 0
// stands for the default of six significant digits, as the number tests show. A test may change
// them freely because the fixture puts '.' and 0 back.
void SetNumberFormat(char16_t separator, UINT precision) {
    GetGlobalData().m_chDecimalSep = separator;
    GetGlobalData().m_nFloatingPointPrecision = precision;
}

// Collects what the archive reports, and restores the number settings.
class MarkupArchiveTest : public ::testing::Test {
protected:
    // The folder lies under the working directory and carries the process id and the test name, so
    // tests running side by side do not share files. Leftovers under the same name are removed
    // first.
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_dir = fs::path("shmi_xmlarchive_" + std::to_string(getpid()) + "_" + info->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        // The sink captures this fixture, so it must not outlive it: TearDown takes it out again
        // before m_messages is destroyed.
        CMarkupArchive::SetMessageSink([this](const CString& t) { m_messages.push_back(t); });
        SetNumberFormat(u'.', 0);
    }
    void TearDown() override {
        CMarkupArchive::SetMessageSink(nullptr);
        SetNumberFormat(u'.', 0);
        // With an error code the removal does not throw, so a folder that cannot be deleted does
        // not turn a passed test into a failed one.
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }
    // Builds the name without creating anything. A name with a folder part, such as
    // "no/such/dir.xml", points into a folder that exists only if the test made it.
    std::string Path(const char* name) const { return (m_dir / name).string(); }

    // Writes the sample document in the given stored form.
    bool Save(const std::string& path, UINT mode) {
        // The mode holds just the form flags, such as ArchiveUnicode or ArchiveCompressed, and 0
        // gives the plain 8-bit form. The write flag is added here.
        CMarkupArchive ar(CMarkupArchive::ArchiveWrite | mode);
        if (!ar.Open(Wide(path))) return false;
        ar.AddElem(u"Root");
        // Name and Count must become children of Root, where LoadName looks for them; OutOfElem
        // steps back up before the document is closed.
        ar.IntoElem();
        // The text has two letters that Latin-1 can hold and the markup characters & < >, so a
        // round trip also proves the escaping.
        ar.AddElem(u"Name", u"Gr\u00fc\u00dfe & <co>");
        ar.WriteIntElem(u"Count", 42);
        ar.OutOfElem();
        // The document is built in memory and stored by Close, so this result, and not the calls
        // before it, tells whether the file was written.
        return ar.Close();
    }

    // Reads the sample document back; empty name when it failed.
    static CString LoadName(const std::string& path, UINT* count = nullptr) {
        CMarkupArchive ar(0x04);
        CString name;
        // Passing false turns off the report to the user, so failed loads can be tested through
        // the returned name alone.
        if (!ar.Open(Wide(path), false) || !ar.FindElem(u"Root")) return name;
        ar.IntoElem();
        ar.ReadString(u"Name", name);
        // Starts at 0, so a caller that expects 42 also notices a Count that is absent or not a
        // number. If the open fails or Root is absent, the function returns earlier and *count
        // keeps the caller's value.
        UINT c = 0;
        ar.ReadIntElem(u"Count", c);
        if (count) *count = c;
        return name;
    }

    // Counts messages that contain the part, not its occurrences: each comparison adds 0 or 1, so
    // a message that has the text twice still counts once.
    size_t CountMessages(const char16_t* part) const {
        size_t n = 0;
        for (const auto& m : m_messages) n += m.Str().find(part) != std::u16string::npos;
        return n;
    }

    fs::path m_dir;
    // Filled by the sink in the order of the reports. Tests with several steps clear it in
    // between, so that a count belongs to one step.
    std::vector<CString> m_messages;
};

}  // namespace

TEST_F(MarkupArchiveTest, EveryStoredFormReadsBack) {
    struct Case {
        UINT mode;
        const char* head;  // first stored bytes, or empty
        bool blocks;  // stored length is a multiple of 32
    };
    // The length is given because the bytes contain zeros; without it the string would end after
    // '<'. The 12 bytes are the two of the mark and five characters of two bytes.
    const std::string utf16Head = std::string("\xFF\xFE<\0?\0x\0m\0l\0", 12);
    // A null head selects the UTF-16 start above, and an empty head matches anything, since
    // ciphered bytes have no fixed start to look for. Where both flags are set the file still
    // starts with the gzip mark 1F 8B: the cipher is applied first and the compression lies
    // outside it.
    const Case cases[] = {
        {0, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\r\n", false},
        {CMarkupArchive::ArchiveUnicode, nullptr, false},
        {CMarkupArchive::ArchiveEncrypted, "", true},
        {CMarkupArchive::ArchiveCompressed, "\x1F\x8B", false},
        {CMarkupArchive::ArchiveEncrypted | CMarkupArchive::ArchiveCompressed, "\x1F\x8B", false},
        {CMarkupArchive::ArchiveUnicode | CMarkupArchive::ArchiveEncrypted | CMarkupArchive::ArchiveCompressed,
         "\x1F\x8B", false},
    };
    for (const auto& c : cases) {
        // The same name serves all the forms, so from the second case on the save also has to
        // replace a file of another form.
        const std::string path = Path("form.xml");
        ASSERT_TRUE(Save(path, c.mode)) << c.mode;
        const std::string raw = ReadRaw(path);
        // rfind with position 0 tests for a prefix: it returns 0 if the file starts with the head
        // and npos otherwise, without searching further.
        if (c.head)
            EXPECT_EQ(raw.rfind(c.head, 0), 0u) << c.mode;
        else
            EXPECT_EQ(raw.rfind(utf16Head, 0), 0u) << c.mode;
        // The cipher works on whole blocks of 32 bytes, so a ciphered file that is not compressed
        // has a length divisible by 32. Compression on top of it removes that property, which is
        // why those cases say false.
        if (c.blocks) {
            EXPECT_EQ(raw.size() % 32, 0u);
        }
        UINT count = 0;
        EXPECT_EQ(LoadName(path, &count).Str(), u"Gr\u00fc\u00dfe & <co>") << c.mode;
        EXPECT_EQ(count, 42u);
    }
    // Saving and loading good files must not report anything, in any of the six forms.
    EXPECT_TRUE(m_messages.empty());
}

// The 8-bit form keeps what Latin-1 has no byte for, in text and attribute
// alike, through every form built on it.
TEST_F(MarkupArchiveTest, CharactersBeyondLatin1SurviveThe8BitForms) {
    const std::u16string beyond = u"\u20ac 20 \u2103 \u6e29\u5ea6 \U0001F600 \u00e9";
    for (UINT mode : {0u, UINT(CMarkupArchive::ArchiveEncrypted), UINT(CMarkupArchive::ArchiveCompressed)}) {
        SCOPED_TRACE(mode);
        const std::string path = Path("beyond.xml");
        {
            CMarkupArchive ar(CMarkupArchive::ArchiveWrite | mode);
            ASSERT_TRUE(ar.Open(Wide(path)));
            ar.AddElem(u"Root", beyond.c_str());
            // The attribute goes to the element added last, so Root carries the same text both as
            // its data and as Said.
            ar.SetAttrib(u"Said", beyond.c_str());
            ASSERT_TRUE(ar.Close());
        }
        // U+20AC is 8364 in decimal, so the euro sign is stored as a character reference. The raw
        // bytes can be searched only in the plain form; the other two hide them behind the cipher
        // or the compression.
        if (mode == 0) EXPECT_NE(ReadRaw(path).find("&#8364;"), std::string::npos);
        CMarkupArchive ar(0x04);
        ASSERT_TRUE(ar.Open(Wide(path), false));
        ASSERT_TRUE(ar.FindElem(u"Root"));
        EXPECT_EQ(ar.GetData().Str(), beyond);
        EXPECT_EQ(ar.GetAttrib(u"Said").Str(), beyond);
    }
    EXPECT_TRUE(m_messages.empty());
}

TEST_F(MarkupArchiveTest, UnicodeFileStartsWithMarkAndDeclaration) {
    const std::string path = Path("u.xml");
    ASSERT_TRUE(Save(path, CMarkupArchive::ArchiveUnicode));
    const std::u16string decl = u"<?xml version=\"1.0\" encoding=\"UTF-16\" ?>\r\n";
    std::string expected = "\xFF\xFE";
    for (char16_t ch : decl) {
        // The declaration is pure ASCII, so the low byte is the character itself and the high byte
        // is zero. Low byte first matches the mark FF FE in front.
        expected.push_back(char(ch));
        expected.push_back('\0');
    }
    EXPECT_EQ(ReadRaw(path).substr(0, expected.size()), expected);
}

TEST_F(MarkupArchiveTest, ReadsFilesWrittenByPython) {
    const char* data = std::getenv("SHMI_TEST_DATA");
    // The null check comes first, so the Python probe runs only if the data folder is known. A
    // machine without either skips the test instead of failing it.
    if (!data || std::system("python3 -c 1 >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 or SHMI_TEST_DATA missing";
    // The ciphered input comes from the archive itself and is handed to the script, whose result
    // ciphered.xml.gz is read below. Its Name is therefore the sample text of Save, while the
    // other files hold the shorter name.
    const std::string ciphered = Path("ciphered.xml");
    ASSERT_TRUE(Save(ciphered, CMarkupArchive::ArchiveEncrypted));
    const std::string cmd =
        std::string("python3 ") + data + "/foundation/make_xml_fixtures.py " + m_dir.string() + " " + ciphered;
    // Must stop the test here: without the fixtures all the loads below would fail and hide the
    // cause.
    ASSERT_EQ(std::system(cmd.c_str()), 0);

    const struct {
        const char* file;
        const char16_t* name;
    } cases[] = {
        {"latin1.xml", u"Gr\u00fc\u00dfe"},   {"utf16.xml", u"Gr\u00fc\u00dfe"},
        {"upper.xml", u"Gr\u00fc\u00dfe"},    {"latin1.xml.gz", u"Gr\u00fc\u00dfe"},
        {"utf16.xml.gz", u"Gr\u00fc\u00dfe"}, {"ciphered.xml.gz", u"Gr\u00fc\u00dfe & <co>"},
    };
    for (const auto& c : cases) {
        UINT count = 0;
        EXPECT_EQ(LoadName(Path(c.file), &count).Str(), std::u16string(c.name)) << c.file;
        EXPECT_EQ(count, 42u) << c.file;
    }
    CMarkupArchive ar(0x04);
    ASSERT_TRUE(ar.Open(Wide(Path("utf16.xml"))));
    CString sym;
    ASSERT_TRUE(ar.FindElem(u"Root"));
    ar.IntoElem();
    EXPECT_TRUE(ar.ReadString(u"Sym", sym));
    // Neither character exists in Latin-1, so this passes only if the UTF-16 units are kept whole
    // while reading.
    EXPECT_EQ(sym.Str(), u"\u20ac\u4e2d");
}

TEST_F(MarkupArchiveTest, DamagedFilesFailWithoutTouchingDefaults) {
    const std::string good = Path("good.xml");
    ASSERT_TRUE(Save(good, CMarkupArchive::ArchiveEncrypted | CMarkupArchive::ArchiveCompressed));
    // The packed bytes are taken before the next Save overwrites the same file with the merely
    // ciphered form.
    const std::string packed = ReadRaw(good);
    ASSERT_TRUE(Save(good, CMarkupArchive::ArchiveEncrypted));
    const std::string ciphered = ReadRaw(good);
    const std::string decl = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\r\n";

    const struct {
        const char* what;
        // A std::string and not a C string, since the packed, ciphered and UTF-16 cases contain
        // zero bytes. The last case keeps 5 bytes: the mark, one whole character and half of the
        // next.
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"one byte", "<"},
        {"not xml", "hello, world\r\n"},
        {"utf-8 mark before the declaration", "\xEF\xBB\xBF" + decl + "<Root/>"},
        {"blank before the declaration", " " + decl + "<Root/>"},
        {"truncated gzip", packed.substr(0, packed.size() / 2)},
        {"gzip header only", packed.substr(0, 10)},
        {"truncated cipher", ciphered.substr(0, 40)},
        {"unclosed element", decl + "<Root><Name>x</Name>"},
        {"odd utf-16", std::string("\xFF\xFE<\0?", 5)},
    };
    for (const auto& c : cases) {
        const std::string path = Path("bad.xml");
        // Of the ciphered file 40 bytes are kept, which is one whole block of 32 and 8 bytes of
        // the second.
        WriteRaw(path, c.bytes);
        CMarkupArchive ar(0x04);
        EXPECT_FALSE(ar.Open(Wide(path), false)) << c.what;
        EXPECT_FALSE(ar.IsOpen());
        // The 7 is a value the file does not contain. A reader called on an archive that failed to
        // open must return false and leave it alone, so callers can preset their defaults.
        UINT value = 7;
        EXPECT_FALSE(ar.ReadIntElem(u"Count", value)) << c.what;
        EXPECT_EQ(value, 7u);
    }

    // Another key gives other plain bytes, which fail the declaration check.
    auto key = CMarkupArchive::GetArchiveKey();
    // One flipped bit is enough: the key enters the MD5 rounds, so the deciphered block comes out
    // entirely different and no longer begins with a declaration.
    key[0] ^= 0x80;
    CMarkupArchive::SetArchiveKey(key.data());
    WriteRaw(good, ciphered);
    EXPECT_TRUE(LoadName(good).IsEmpty());
    const auto builtIn = CMarkupArchive::BuiltInArchiveKey();
    // The archive key is shared by the whole process, so it must be put back before the final
    // load, and for the tests that run afterwards.
    CMarkupArchive::SetArchiveKey(builtIn.data());
    EXPECT_FALSE(LoadName(good).IsEmpty());
}

TEST_F(MarkupArchiveTest, ParseErrorsAreLoggedOnceAndOpenFailureReported) {
    const std::string path = Path("broken.xml");
    // </Root> arrives while A is still open, so the file passes the check of its declaration and
    // fails in the parser.
    WriteRaw(path, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\r\n<Root><A></Root>");
    CMarkupArchive ar(0x04);
    EXPECT_FALSE(ar.Open(Wide(path), true));
    // Said once: a file that is not compressed is not read a second time as
    // one, which would say the same error again.
    EXPECT_EQ(CountMessages(u"XML Parser Error on file"), 1u);
    // The general report comes in addition to the parser's own line, and also just once.
    EXPECT_EQ(CountMessages(u"Failed to open"), 1u);
    // A caller that reads without reports learns whether the failure was told.
    EXPECT_FALSE(ar.Open(Wide(path), false));
    // The parser's complaint counts as told even though the caller asked for no report. A missing
    // file, below, stays silent with the same argument, and there FailureTold is false.
    EXPECT_TRUE(ar.FailureTold());

    m_messages.clear();
    CMarkupArchive missing(0x04);
    EXPECT_FALSE(missing.Open(Wide(Path("missing.xml")), false));
    EXPECT_TRUE(m_messages.empty());
    EXPECT_FALSE(missing.FailureTold());
    EXPECT_FALSE(missing.Open(Wide(Path("missing.xml")), true));
    // The message names the file without its folder, and it appears only now that reports are
    // asked for.
    EXPECT_EQ(CountMessages(u"'missing.xml' is not valid or its folder does not exist"), 1u);

    m_messages.clear();
    // A single byte cannot hold a declaration. This failure stays silent even with reports on, so
    // FailureTold must be false although the file exists.
    WriteRaw(path, "x");
    EXPECT_FALSE(ar.Open(Wide(path), true));  // too short: no message at all
    EXPECT_TRUE(m_messages.empty());
    EXPECT_FALSE(ar.FailureTold());
}

// A screen or script far larger than any real one is refused before it is
// parsed, with a line naming it; other kinds keep the general bound.
TEST_F(MarkupArchiveTest, FilesFarLargerThanTheirKindAreRefusedUnread) {
    // 9u << 20 is 9,437,184 characters in one attribute. The document is well formed, so the kinds
    // with the larger bound must open it, and a refusal can only come from the size.
    const std::string body =
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\r\n<Root A=\"" + std::string(9u << 20, 'x') + "\"/>";
    struct Case {
        // The extension alone selects the bound, and upper and lower case are treated alike, which
        // BIG.HMIBAS checks.
        const char* name;
        bool refused;
    } cases[] = {{"big.hmiscr", true}, {"BIG.HMIBAS", true}, {"big.xml", false}, {"big.hmialr", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_messages.clear();
        WriteRaw(Path(c.name), body);
        CMarkupArchive ar(0);
        EXPECT_EQ(ar.Open(Wide(Path(c.name)), false), !c.refused);
        // The refusal is recorded although Open was told not to report, so a caller that reads
        // silently still leaves a trace of it.
        EXPECT_EQ(CountMessages(u"a file of its kind may have: it is not read"), c.refused ? 1u : 0u);
    }
}

// The run's state files and the compiled copies have bounds of their own
// (the file is refused by its size alone, so it is made sparse here).
TEST_F(MarkupArchiveTest, StateFilesAndCompiledCopiesHaveTheirBounds) {
    struct Case {
        const char* name;
        // The refused sizes lie one byte above the bound: (16u << 20) + 1 is 16,777,217. The last
        // two rows are small files of bounded kinds and must not be refused.
        uintmax_t size;
        bool refused;
    } cases[] = {
        {"plant.rtUsers", (16u << 20) + 1, true},
        {"plant.uxp", (16u << 20) + 1, true},
        {"DATA/Level.var", (16u << 20) + 1, true},
        {"LOGS/LastInteraction.xml", (1u << 20) + 1, true},
        {"plant.hmidlrec_c", (32u << 20) + 1, true},
        {"Main.hmiscr_c", (8u << 20) + 1, true},
        {"plant.ActStr", (64u << 10) + 1, true},  // the name of one language
        {"plant.actstr", 1000, false},
        {"plant.rtusers", 100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_messages.clear();
        // Some names have a folder part, such as DATA or LOGS, that the fixture does not create.
        std::filesystem::create_directories(std::filesystem::path(Path(c.name)).parent_path());
        WriteRaw(Path(c.name), "<?xml version=\"1.0\" ?><Root/>");
        // The text written above is 29 bytes long, so all the sizes extend the file, and the added
        // bytes read as zeros.
        std::filesystem::resize_file(Path(c.name), c.size);
        CMarkupArchive ar(0);
        // The result is ignored: the zeros after </Root> are no valid document, so the accepted
        // files need not open either. What counts is whether the size was the reason given.
        ar.Open(Wide(Path(c.name)), false);
        EXPECT_EQ(CountMessages(u"a file of its kind may have: it is not read"), c.refused ? 1u : 0u);
    }
}

TEST_F(MarkupArchiveTest, FailedSaveReportsFailureAndKeepsTheOldFile) {
    CMarkupArchive closed(CMarkupArchive::ArchiveWrite);
    // Without a successful Open there is nothing to store, and Close has to say so instead of
    // reporting success.
    EXPECT_FALSE(closed.Close());

    CMarkupArchive noDir(CMarkupArchive::ArchiveWrite);
    // Opening for writing already checks that the folder exists, so the caller learns of a bad
    // path before it builds the document.
    EXPECT_FALSE(noDir.Open(Wide(Path("no/such/dir.xml"))));
    EXPECT_EQ(CountMessages(u"'dir.xml' is not valid or its folder does not exist"), 1u);

    // The old content stays while the new document is being built.
    const std::string path = Path("keep.xml");
    ASSERT_TRUE(Save(path, 0));
    const std::string before = ReadRaw(path);
    {
        CMarkupArchive ar(CMarkupArchive::ArchiveWrite);
        ASSERT_TRUE(ar.Open(Wide(path)));
        ar.AddElem(u"Other");
        // Open has not emptied the file and AddElem has not touched it. The file changes in Close,
        // so an archive abandoned by a crash before that leaves the old content.
        EXPECT_EQ(ReadRaw(path), before);
        EXPECT_TRUE(ar.Close());
    }
    EXPECT_NE(ReadRaw(path), before);

    // The folder vanishes between open and save: the save says so.
    const fs::path sub = m_dir / "sub";
    fs::create_directories(sub);
    CMarkupArchive gone(CMarkupArchive::ArchiveWrite);
    // The folder exists at this point, so the check made by Open passes and the later failure has
    // to be noticed by Close.
    ASSERT_TRUE(gone.Open(Wide((sub / "x.xml").string())));
    gone.AddElem(u"Root");
    fs::remove_all(sub);
    // Drops the message about dir.xml and whatever else came before, so the count below belongs to
    // this Close.
    m_messages.clear();
    EXPECT_FALSE(gone.Close());
    EXPECT_EQ(CountMessages(u"'x.xml' is not valid or its folder does not exist"), 1u);
    EXPECT_FALSE(gone.Close());  // closed now
}

// A global, because the recorder is a plain function and cannot capture the fixture. Its content
// outlasts a test, so it is cleared before use.
std::vector<CString> g_boxes;
// Answers IDOK at once, so no box waits for a user, and keeps the text for counting.
int RecordArchiveBox(const CString& text, UINT, UINT) {
    g_boxes.push_back(text);
    return IDOK;
}

TEST_F(MarkupArchiveTest, FileFailuresGoToAMessageBoxOrTheSystemPage) {
    testutil::ScopedMessageBox box(RecordArchiveBox);
    g_boxes.clear();
    CGlobalData& gd = GetGlobalData();
    // Not running: the user is asked, for a failed open and a failed save.
    gd.m_bRunning = false;
    CMarkupArchive in(0x04);
    EXPECT_FALSE(in.Open(Wide(Path("missing.xml")), true));
    CMarkupArchive out(CMarkupArchive::ArchiveWrite);
    EXPECT_FALSE(out.Open(Wide(Path("no/dir/a.xml"))));
    // One box for the failed open and one for the failed save.
    EXPECT_EQ(g_boxes.size(), 2u);

    // Running: a failed open of a named file still asks; a failed save does not.
    gd.m_bRunning = true;
    g_boxes.clear();
    // A fresh archive, so nothing remembered from the first failure can influence whether the user
    // is asked again.
    CMarkupArchive in2(0x04);
    EXPECT_FALSE(in2.Open(Wide(Path("missing.xml")), true));
    EXPECT_EQ(g_boxes.size(), 1u);
    const fs::path sub = m_dir / "sub";
    fs::create_directories(sub);
    CMarkupArchive gone(CMarkupArchive::ArchiveWrite);
    ASSERT_TRUE(gone.Open(Wide((sub / "x.xml").string())));
    gone.AddElem(u"Root");
    fs::remove_all(sub);
    EXPECT_FALSE(gone.Close());
    // Still the one box from the failed open above: the list was not cleared in between, so a box
    // from the failed save would make it 2.
    EXPECT_EQ(g_boxes.size(), 1u);
    // The flag is process-wide, so it is put back to not running for the tests that follow.
    gd.m_bRunning = false;
}

TEST_F(MarkupArchiveTest, AttributeReadersTable) {
    CMarkupArchive ar(0x04);
    // The document is parsed from memory. Attribute names are case-sensitive, so t and T are two
    // attributes with different texts.
    ASSERT_TRUE(ar.SetDoc(u"<E big=\"300\" neg=\"-1\" n=\"42\" s=\"-7\" junk=\"x1\" blank=\"\""
                          u" t=\"true\" one=\"1\" T=\"TRUE\" d=\"2,5\" pd=\"0.25\"/>"));
    ASSERT_TRUE(ar.FindElem(u"E"));

    BYTE b = 1;
    ar.ReadByteAttrib(u"big", b);
    EXPECT_EQ(b, 44);  // low 8 bits of 300
    WORD w = 1;
    // The text -1 is cut to the width of the target: 16 one bits are 65535 in a WORD and -1 in a
    // SHORT, and the DWORD below gets 32 one bits.
    ar.ReadWordAttrib(u"neg", w);
    EXPECT_EQ(w, 65535);
    SHORT sh = 1;
    ar.ReadShortAttrib(u"neg", sh);
    EXPECT_EQ(sh, -1);
    LONG l = 0;
    ar.ReadLongAttrib(u"s", l);
    EXPECT_EQ(l, -7);
    UINT u = 0;
    ar.ReadIntAttrib(u"n", u);
    EXPECT_EQ(u, 42u);
    DWORD dw = 0;
    ar.ReadDWordAttrib(u"neg", dw);
    EXPECT_EQ(dw, 0xFFFFFFFFu);

    // Missing, empty or unparsable text keeps the caller's value.
    for (const char16_t* name : {u"missing", u"blank", u"junk"}) {
        // The start values 9, 1.5 and 3.0 occur nowhere in the document, so a reader that writes
        // zero or a partly parsed number is noticed.
        UINT keep = 9;
        ar.ReadIntAttrib(name, keep);
        EXPECT_EQ(keep, 9u) << plat::ToUtf8(name);
        double dk = 1.5;
        ar.ReadDoubleAttrib(name, dk);
        EXPECT_EQ(dk, 1.5);
        DATE tk = 3.0;
        ar.ReadTimeAttrib(name, tk);
        EXPECT_EQ(tk, 3.0);
    }

    // Where a value must be written, start is its opposite; where it must be kept, start equals
    // the expected value. So "TRUE" and "42" turn true into false, since neither is "true" or "1",
    // while an empty or missing attribute changes nothing.
    const struct {
        const char16_t* name;
        bool start;
        bool expected;
    } bools[] = {{u"t", false, true}, {u"one", false, true},  {u"T", true, false},
                 {u"n", true, false}, {u"blank", true, true}, {u"missing", false, false}};
    for (const auto& c : bools) {
        bool v = c.start;
        ar.ReadBoolAttrib(c.name, v);
        EXPECT_EQ(v, c.expected) << plat::ToUtf8(c.name);
    }

    double d = 0;
    ar.ReadDoubleAttrib(u"pd", d);
    EXPECT_EQ(d, 0.25);
    // The decimal separator is looked up at the time of reading, so the same archive now takes
    // "2,5" as 2.5 after having read "0.25" with the point.
    SetNumberFormat(u',', 0);
    ar.ReadDoubleAttrib(u"d", d);
    EXPECT_EQ(d, 2.5);
}

TEST_F(MarkupArchiveTest, NumbersFollowSeparatorAndPrecision) {
    // With precision 0 the value 1.23456789 is rounded to six digits, 1.23457; with 3 digits and a
    // comma 1.23456 becomes 1,23. 1e-7 shows that the exponent keeps at least two digits.
    const struct {
        char16_t sep;
        UINT precision;
        double value;
        const char16_t* text;
    } cases[] = {
        {u'.', 0, 1.23456789, u"1.23457"}, {u',', 3, 1.23456, u"1,23"}, {u',', 0, 0.5, u"0,5"},
        {u'.', 10, 1e-7, u"1e-07"},        {u'.', 0, -2.0, u"-2"},
    };
    for (const auto& c : cases) {
        SetNumberFormat(c.sep, c.precision);
        CMarkupArchive ar(CMarkupArchive::ArchiveWrite);
        // No file is opened: the writers build the document in memory, and GetData and GetAttrib
        // read back the element just written.
        ASSERT_TRUE(ar.WriteDoubleElem(u"D", c.value));
        EXPECT_EQ(ar.GetData().Str(), std::u16string(c.text));
        ASSERT_TRUE(ar.SetDoubleAttrib(u"a", c.value));
        EXPECT_EQ(ar.GetAttrib(u"a").Str(), std::u16string(c.text));
        ASSERT_TRUE(ar.WriteFloatElem(u"F", float(c.value)));
        ar.SetDeadBandAttrib(float(c.value));
        // The dead band lands on element F, the one added last. Its text is checked only for being
        // there, because narrowing to float may change the last digits.
        EXPECT_FALSE(ar.GetAttrib(u"DeadBand").IsEmpty());
    }
    SetNumberFormat(u',', 0);
    CMarkupArchive ar(0x04);
    ASSERT_TRUE(ar.SetDoc(u"<A><D>1,5</D><F>x</F></A>"));
    ASSERT_TRUE(ar.FindElem(u"A"));
    ar.IntoElem();
    ASSERT_TRUE(ar.FindElem(u"D"));
    double d = 0;
    ar.ReadDoubleData(d);
    EXPECT_EQ(d, 1.5);
    ASSERT_TRUE(ar.FindElem(u"F"));
    float f = 4.0f;
    ar.ReadFloatData(f);
    // The element exists but "x" is no number, so the preset 4.0 stays, just as with the attribute
    // readers.
    EXPECT_EQ(f, 4.0f);
}

// Stored numbers are the C runtime's "%.*g", to the character.
TEST_F(MarkupArchiveTest, NumbersAreTheCRuntimesShortestForm) {
    // The list covers signed zeros, the step from exponent to plain form between 1e-5 and 1e-4,
    // numbers with more digits than the default precision, halves, values below the normal range,
    // infinities and NaN of both signs.
    std::vector<double> values = {0.0,
                                  -0.0,
                                  1.0,
                                  -1.5,
                                  0.1,
                                  1e-5,
                                  1e-4,
                                  123456.0,
                                  1234567,
                                  1e15,
                                  1e16,
                                  1e300,
                                  -1e-300,
                                  5e-324,
                                  2.5e-308,
                                  0.5,
                                  1.5,
                                  2.5,
                                  9.9999995,
                                  999999.5,
                                  0.00012345678,
                                  4000000000.0,
                                  std::numeric_limits<double>::max(),
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::quiet_NaN(),
                                  -std::numeric_limits<double>::quiet_NaN()};
    // The fixed seed gives the same numbers on each run, so a mismatch can be repeated.
    std::mt19937_64 random(20261230);
    for (int i = 0; i < 3000; ++i) {
        const uint64_t bits = random();
        double d;
        // Copying random bits into a double reaches the whole range of exponents, including NaN
        // and very small values, which a uniform distribution would hardly hit.
        std::memcpy(&d, &bits, sizeof d);
        values.push_back(d);
        // Adds everyday values as well: multiples of 1/64 from -10000 to just under 21250, which a
        // float holds exactly.
        values.push_back(double(float(random() % 2000000) / 64.0f - 10000.0f));
    }
    for (UINT precision : {0u, 1u, 3u, 6u, 10u, 15u, 17u, 25u, 40u, 60u}) {
        SetNumberFormat(u'.', precision);
        for (double v : values) {
            // 128 bytes are ample: at most 40 digits are asked for, plus sign, point and either
            // leading zeros or an exponent.
            char buf[128];
            // Precision 0 means six digits and anything above 40 is held at 40, so the last entry,
            // 60, must give the same text as 40.
            std::snprintf(buf, sizeof buf, "%.*g", precision ? int(std::min(precision, 40u)) : 6, v);
            // An ASSERT, so that one wrong rule stops the test instead of printing thousands of
            // failures.
            ASSERT_EQ(CMarkupArchive::FormatNumber(v), Wide(buf)) << precision << " " << buf;
        }
    }
}

TEST_F(MarkupArchiveTest, DatesTable) {
    DATE tenOClock;
    ASSERT_TRUE(plat::DateFromParts(2020, 5, 1, 10, 0, 0, 0, tenOClock));
    // A DATE counts days, so an hour is 1/24. 10:00 at +02:00 is 08:00 in UTC, hence minus two
    // hours for a positive offset.
    const double hour = 1.0 / 24;
    const struct {
        const char16_t* text;
        bool parses;
        double expected;
    } cases[] = {
        {u"2020-05-01T10:00:00Z", true, tenOClock},
        {u"2020-05-01T10:00:00+02:00", true, tenOClock - 2 * hour},
        {u"2020-05-01T10:00:00-02:00", true, tenOClock + 2 * hour},
        {u"2020-05-01T10:00:00.750Z", true, tenOClock},
        {u"2020-05-01", false, 0},
        {u"2020-05-01 10:00:00Z", false, 0},
        {u"2020-13-01T10:00:00Z", false, 0},
        {u"2020-02-30T10:00:00Z", false, 0},
        {u"xxxx-xx-xxTxx:xx:xxZ", false, 0},
    };
    for (const auto& c : cases) {
        // A text that does not parse must leave the caller's date as it was, here 12345.
        DATE d = 12345.0;
        EXPECT_EQ(CMarkupArchive::ParseIsoDateTime(c.text, d), c.parses) << plat::ToUtf8(c.text);
        if (c.parses)
            EXPECT_NEAR(d, c.expected, 1e-6) << plat::ToUtf8(c.text);
        else
            EXPECT_EQ(d, 12345.0);
    }
    DATE withMs;
    ASSERT_TRUE(plat::DateFromParts(1999, 12, 31, 23, 59, 58, 400, withMs));
    // The 400 milliseconds are neither written nor allowed to carry into the seconds.
    EXPECT_EQ(CMarkupArchive::FormatIsoDateTime(withMs).Str(), u"1999-12-31T23:59:58Z");

    CMarkupArchive ar(CMarkupArchive::ArchiveWrite);
    ASSERT_TRUE(ar.WriteDateTime(u"When", tenOClock));
    EXPECT_EQ(ar.GetData().Str(), u"2020-05-01T10:00:00Z");
    ar.WriteTimeAttrib(u"at", tenOClock);
    DATE back = 0;
    ar.ReadTimeAttrib(u"at", back);
    EXPECT_NEAR(back, tenOClock, 1e-9);
    // ReadTimeAttrib takes the value from a named attribute, while ReadDateTime takes it from the
    // data of the current element, here When.
    ar.ReadDateTime(back);
    EXPECT_NEAR(back, tenOClock, 1e-9);
}

TEST_F(MarkupArchiveTest, VariantsKeepTheirTypeThroughTheFile) {
    struct Case {
        VARTYPE vt;
        // Fills in the value alone; the caller sets vt first. The lambdas capture nothing, so they
        // convert to a plain function pointer.
        void (*set)(VARIANT&);
        const char16_t* text;
        const char16_t* xsd;
    };
    // Signed types narrower than 32 bits are widened with their sign and written as unsigned: -1
    // in a VT_I2 becomes 4294967295. Reading cuts the number back to 16 bits, which gives -1
    // again.
    const Case cases[] = {
        {VT_I2, [](VARIANT& v) { v.iVal = -1; }, u"4294967295", u"xsd:short"},
        {VT_I1, [](VARIANT& v) { v.cVal = -2; }, u"4294967294", u"xsd:byte"},
        {VT_UI1, [](VARIANT& v) { v.bVal = 200; }, u"200", u"xsd:unsignedByte"},
        {VT_UI2, [](VARIANT& v) { v.uiVal = 65535; }, u"65535", u"xsd:unsignedShort"},
        {VT_I4, [](VARIANT& v) { v.lVal = -123456; }, u"-123456", u"xsd:int"},
        {VT_UI4, [](VARIANT& v) { v.ulVal = 4000000000u; }, u"4000000000", u"xsd:unsignedInt"},
        {VT_BOOL, [](VARIANT& v) { v.boolVal = VARIANT_TRUE; }, u"1", u"xsd:boolean"},
        {VT_R4, [](VARIANT& v) { v.fltVal = 0.5f; }, u"0.5", u"xsd:float"},
        {VT_R8, [](VARIANT& v) { v.dblVal = -1.25; }, u"-1.25", u"xsd:double"},
        {VT_DATE, [](VARIANT& v) { v.date = 43952.5; }, u"2020-05-01T12:00:00Z", u"xsd:dateTime"},
        {VT_BSTR, [](VARIANT& v) { v.bstrVal = SysAllocString(u"a<b & \u20ac"); }, u"a<b & \u20ac", u"xsd:string"},
    };
    // Only the bytes of the value's own width are meaningful.
    const auto Mask = [](VARTYPE vt) {
        // Four-byte types use the full mask and one-byte types the low 8 bits. The rest, VT_I2,
        // VT_UI2 and VT_BOOL, are two bytes wide; what lies above them in the union is not
        // compared.
        return vt == VT_I4 || vt == VT_UI4 ? 0xFFFFFFFFu : vt == VT_I1 || vt == VT_UI1 ? 0xFFu : 0xFFFFu;
    };
    const std::string path = Path("variants.xml");
    {
        CMarkupArchive ar(CMarkupArchive::ArchiveWrite | CMarkupArchive::ArchiveUnicode);
        ASSERT_TRUE(ar.Open(Wide(path)));
        ar.AddElem(u"Values");
        ar.IntoElem();
        // All the elements are called V, so reading has to meet them again in exactly this order.
        for (const auto& c : cases) {
            VARIANT v;
            VariantInit(&v);
            v.vt = c.vt;
            c.set(v);
            EXPECT_TRUE(ar.WriteVariant(u"V", v));
            EXPECT_EQ(ar.GetData().Str(), std::u16string(c.text));
            EXPECT_EQ(ar.GetAttrib(u"xsi:type").Str(), std::u16string(c.xsd));
            // Frees the string allocated for the VT_BSTR case; for the plain values it just resets
            // the type.
            VariantClear(&v);
        }
        VARIANT empty;
        VariantInit(&empty);
        // A type the archive has no form for is refused. Neither this call nor the VT_CY one may
        // leave an element behind, since the reader below expects no further V after the listed
        // cases.
        EXPECT_FALSE(ar.WriteVariant(u"V", empty));
        VARIANT cy;
        VariantInit(&cy);
        cy.vt = VT_CY;
        EXPECT_FALSE(ar.WriteVariant(u"V", cy));
        ar.OutOfElem();
        ASSERT_TRUE(ar.Close());
    }
    CMarkupArchive ar(0x04);
    ASSERT_TRUE(ar.Open(Wide(path)));
    ASSERT_TRUE(ar.FindElem(u"Values"));
    ar.IntoElem();
    for (const auto& c : cases) {
        VARIANT expected, got;
        VariantInit(&expected);
        VariantInit(&got);
        expected.vt = c.vt;
        c.set(expected);
        // Moves on to the next V. It has to be an ASSERT, because after one miss the remaining
        // elements would be compared with the wrong cases.
        ASSERT_TRUE(ar.ReadVariant(u"V", got)) << plat::ToUtf8(c.xsd);
        EXPECT_TRUE(ar.WasFound());
        ASSERT_EQ(got.vt, c.vt);
        if (c.vt == VT_BSTR)
            EXPECT_EQ(std::u16string(got.bstrVal), std::u16string(expected.bstrVal));
        else if (c.vt == VT_R4)
            EXPECT_EQ(got.fltVal, expected.fltVal);
        else if (c.vt == VT_R8 || c.vt == VT_DATE)
            EXPECT_EQ(got.dblVal, expected.dblVal);
        else
            EXPECT_EQ(got.ulVal & Mask(c.vt), expected.ulVal & Mask(c.vt)) << plat::ToUtf8(c.xsd);
        VariantClear(&expected);
        VariantClear(&got);
    }
    VARIANT none;
    VariantInit(&none);
    EXPECT_FALSE(ar.ReadVariant(u"V", none));
    EXPECT_FALSE(ar.WasFound());
    EXPECT_EQ(none.vt, VT_EMPTY);
}

TEST_F(MarkupArchiveTest, ArraysTravelAsBase64AndComeBackFromZero) {
    // The vector runs from index 5 to 44. Its 160 bytes of elements travel with 2 more, and 162
    // bytes give 216 Base64 characters: lines of 76, 76 and 64.
    SAFEARRAY* psa = SafeArrayCreateVector(VT_I4, 5, 40);  // 162 bytes: three Base64 lines
    LONG* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(psa, reinterpret_cast<void**>(&data)), S_OK);
    for (LONG i = 0; i < 40; ++i) data[i] = i * 1000 - 7;
    // Must pair with the access above, since an array that is still locked cannot be destroyed by
    // VariantClear.
    SafeArrayUnaccessData(psa);
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_ARRAY | VT_I4;
    // From here the VARIANT owns the array: VariantClear below frees it, and psa must not be used
    // after that.
    v.parray = psa;

    CMarkupArchive ar(CMarkupArchive::ArchiveWrite);
    ASSERT_TRUE(ar.WriteVariant(u"A", v));
    EXPECT_EQ(ar.GetAttrib(u"xsi:type").Str(), u"xsd:base64Binary");
    const std::u16string text = ar.GetData().Str();
    // The first line break follows 76 characters, and there is none after the last line.
    EXPECT_EQ(text.find(u"\r\n"), 76u);
    EXPECT_NE(text.substr(text.size() - 2), u"\r\n");
    VariantClear(&v);

    // Searches run forward, so the position has to go back to the start before A can be found.
    ar.ResetPos();
    VARIANT back;
    VariantInit(&back);
    ASSERT_TRUE(ar.ReadVariant(u"A", back));
    ASSERT_EQ(back.vt, VT_ARRAY | VT_I4);
    LONG lo = -1, hi = -1;
    SafeArrayGetLBound(back.parray, 1, &lo);
    SafeArrayGetUBound(back.parray, 1, &hi);
    // The lower bound of 5 is not stored: the array comes back as 0 to 39 with the same 40
    // elements in the same order.
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 39);
    ASSERT_EQ(SafeArrayAccessData(back.parray, reinterpret_cast<void**>(&data)), S_OK);
    for (LONG i = 0; i < 40; ++i) EXPECT_EQ(data[i], i * 1000 - 7);
    SafeArrayUnaccessData(back.parray);
    VariantClear(&back);

    // Too little data, or a stored type that is no array: found, but empty.
    CMarkupArchive bad(0x04);
    ASSERT_TRUE(bad.SetDoc(u"<R><A xsi:type=\"xsd:base64Binary\">QQ==</A>"
                           u"<A xsi:type=\"xsd:base64Binary\">AwABAAAA</A>"
                           u"<A xsi:type=\"xsd:long\">5</A></R>"));
    ASSERT_TRUE(bad.FindElem(u"R"));
    bad.IntoElem();
    // Each call moves on to the next A. The return value tells that the element was there, so the
    // caller has to look at vt to learn whether a value came with it.
    EXPECT_TRUE(bad.ReadVariant(u"A", back));
    EXPECT_EQ(back.vt, VT_EMPTY);
    EXPECT_TRUE(bad.ReadVariant(u"A", back));
    EXPECT_EQ(back.vt, VT_EMPTY);
    // An xsi:type that the reader does not know is handled differently from damaged array data:
    // the call returns false and leaves one message, while the two calls before it add none.
    EXPECT_FALSE(bad.ReadVariant(u"A", back));
    EXPECT_EQ(CountMessages(u"Internal Error"), 1u);
}

TEST_F(MarkupArchiveTest, NamedElementReadersSetTheFoundFlag) {
    CMarkupArchive ar(0x04);
    ASSERT_TRUE(ar.SetDoc(u"<R><A>12</A><B>-3</B><C>x</C><D>true</D></R>"));
    ASSERT_TRUE(ar.FindElem(u"R"));
    ar.IntoElem();
    UINT a = 0;
    EXPECT_TRUE(ar.ReadIntElem(u"A", a));
    EXPECT_EQ(a, 12u);
    LONG b = 0;
    EXPECT_TRUE(ar.ReadSignedLongElem(u"B", b));
    EXPECT_EQ(b, -3);
    UINT c = 5;
    // The return value speaks of the element and not of its content, so true can go together with
    // an unchanged default.
    EXPECT_TRUE(ar.ReadLongElem(u"C", c));
    EXPECT_EQ(c, 5u);  // found, but not a number
    // ReadBoolElem takes no name and reads the current element, so D has to be found first.
    ASSERT_TRUE(ar.FindElem(u"D"));
    bool d = false;
    ar.ReadBoolElem(d);
    EXPECT_TRUE(d);
    UINT missing = 8;
    EXPECT_FALSE(ar.ReadIntElem(u"A", missing));  // searching forward only
    EXPECT_FALSE(ar.WasFound());
    EXPECT_EQ(missing, 8u);
    // R encloses the elements read above, so it lies behind the position; with true as the second
    // argument it is still found.
    EXPECT_TRUE(ar.FindElem(u"R", true));
}

TEST_F(MarkupArchiveTest, DestroyingAnArchiveOpenForWritingSavesIt) {
    const std::string path = Path("dtor.xml");
    {
        CMarkupArchive ar(CMarkupArchive::ArchiveWrite | CMarkupArchive::ArchiveCompressed);
        ASSERT_TRUE(ar.Open(Wide(path)));
        EXPECT_TRUE(ar.IsStoring());
        ar.AddElem(u"Root");
        ar.IntoElem();
        ar.AddElem(u"Name", u"kept");
        // Close is deliberately not called: leaving the scope runs the destructor, which has to
        // store the document, compression included, before LoadName reads it.
        ar.OutOfElem();
    }
    EXPECT_EQ(LoadName(path).Str(), u"kept");
    CMarkupArchive reader(0x10);
    // The mode lacks the write flag, so the archive counts as a reader even before anything is
    // opened.
    EXPECT_FALSE(reader.IsStoring());
    EXPECT_FALSE(reader.Close());  // never opened
}
