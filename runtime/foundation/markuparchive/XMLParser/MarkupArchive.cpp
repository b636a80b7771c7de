// The XML archive: stored forms of whole files, typed element and attribute
// access, and VARIANTs tagged with their XML Schema type.
#include "platform/platform.h"

#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"

#include "platform/com/Bstr.h"
#include "platform/com/OleDate.h"
#include "platform/com/SafeArray.h"
#include "platform/mfc/File.h"
#include "platform/win32/File.h"
#include "platform/win32/Unicode.h"
#include "runtime/foundation/markuparchive/OXCryptFile.h"
#include "runtime/foundation/markuparchive/XMLParser/ArchiveHost.h"

#include <zlib.h>

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace markup {
namespace {

// Loads and saves whole XML documents and converts typed values to and from their element and
// attribute text. Opening for loading reads the file and tries its bytes as text, deciphered,
// inflated, and inflated then deciphered, until one form parses. Opening for storing just tests
// that the file can be written; Close then builds the bytes and replaces the file. Writers format
// a value and hand the text to the base class, and readers scan the text they find. The message
// sink and the archive key are shared by the whole process under one mutex, and the host is an
// atomic pointer; failures go to the sink first, then to the host.
std::mutex g_settingsLock;
std::function<void(const CString&)> g_sink;
std::array<uint8_t, 96> g_archiveKey = CMarkupArchive::BuiltInArchiveKey();
std::atomic<IArchiveHost*> g_host{nullptr};

// The pointer is loaded once into a local, so a host removed between the test and the call does
// not lead to a call through null.
char16_t DecimalSeparator() {
    IArchiveHost* host = g_host.load();
    return host ? host->DecimalSeparator() : u'.';
}

struct XsdRow {
    VARTYPE vt;
    const char16_t* name;
};

// Used in both directions: XsdName looks up the name by type and ReadVariant the type by name, so
// a changed name makes files already written unreadable for that type. Names are compared exactly,
// prefix included. The VT_ARRAY row covers arrays of different element types, because the element
// type travels inside the data.
constexpr XsdRow kXsdTypeTable[] = {
    {VT_BOOL, u"xsd:boolean"},      {VT_I1, u"xsd:byte"},     {VT_UI1, u"xsd:unsignedByte"},   {VT_I2, u"xsd:short"},
    {VT_UI2, u"xsd:unsignedShort"}, {VT_I4, u"xsd:int"},      {VT_UI4, u"xsd:unsignedInt"},    {VT_I8, u"xsd:long"},
    {VT_UI8, u"xsd:unsignedLong"},  {VT_R4, u"xsd:float"},    {VT_R8, u"xsd:double"},          {VT_CY, u"xsd:decimal"},
    {VT_DATE, u"xsd:dateTime"},     {VT_BSTR, u"xsd:string"}, {VT_ARRAY, u"xsd:base64Binary"},
};

const char16_t* XsdName(VARTYPE vt) {
    for (const auto& row : kXsdTypeTable)
        if (row.vt == vt) return row.name;
    return nullptr;
}

// "%u" / "%d" as the C runtime scans them: blanks, a sign, digits, the value
// taken modulo 2^32. False when no digit follows.
bool ScanInt(const CString& text, uint32_t& out) {
    const std::u16string& s = text.Str();
    size_t i = 0;
    while (i < s.size() && (s[i] == u' ' || (s[i] >= u'\t' && s[i] <= u'\r'))) ++i;
    bool neg = false;
    // Takes one sign at most and steps past it whichever it was; "+-5" then fails at the digit
    // test.
    if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) neg = s[i++] == u'-';
    if (i >= s.size() || s[i] < u'0' || s[i] > u'9') return false;
    uint32_t v = 0;
    // Stops at the first character that is no digit, so "12abc" reads as 12 and "1.9" as 1.
    for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i) v = v * 10u + uint32_t(s[i] - u'0');
    // "-1" gives 4294967295, which a caller with a signed value turns back into -1 by its cast.
    out = neg ? uint32_t(0u - v) : v;
    return true;
}

bool ScanDouble(CString text, double& out) {
    const char16_t sep = DecimalSeparator();
    // With ',' as the host's separator "1,5" becomes "1.5" before strtod sees it. A '.' already in
    // the text stays, so both spellings are read. The text is taken by value because it is changed
    // here.
    if (sep != u'.' && sep != 0) text.Replace(sep, u'.');
    const std::string s = plat::ToLatin1(text.Str());
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    // strtod leaves end at the start when it finds no number, and out then keeps its value. Text
    // behind a number is ignored.
    if (end == s.c_str()) return false;
    out = v;
    return true;
}

// Boolean rule: "true" or "1" exactly; empty leaves the value.
void ScanBool(const CString& text, bool& value) {
    if (text.IsEmpty()) return;
    // Other non-empty texts, "TRUE" and "yes" among them, set the value to false.
    value = text.Str() == u"true" || text.Str() == u"1";
}

CString FormatUnsigned(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%u", v);
    return CString(plat::FromLatin1(buf));
}

// The longest text, "-2147483648", takes 11 characters and a terminator, so 16 bytes are enough.
CString FormatSigned(int32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%d", v);
    return CString(plat::FromLatin1(buf));
}

// Reads a whole number at s[i], advancing i; false without digits.
bool Number(const std::u16string& s, size_t& i, int& out) {
    bool neg = false;
    if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) neg = s[i++] == u'-';
    if (i >= s.size() || s[i] < u'0' || s[i] > u'9') return false;
    long v = 0;
    // The value is held at 1000000 so that a long run of digits cannot overflow it, while i still
    // moves past the whole run.
    for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i) v = std::min<long>(v * 10 + (s[i] - u'0'), 1000000);
    out = int(neg ? -v : v);
    return true;
}

const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string Base64Encode(const uint8_t* p, size_t n) {
    std::string out;
    size_t line = 0;
    for (size_t i = 0; i < n; i += 3) {
        // Bytes missing at the end count as zero here, and their characters become '=' below: the
        // single byte 4D gives "TQ==", the bytes 4D 61 give "TWE=".
        const uint32_t v =
            uint32_t(p[i]) << 16 | (i + 1 < n ? uint32_t(p[i + 1]) << 8 : 0) | (i + 2 < n ? p[i + 2] : 0);
        const char q[4] = {kB64[v >> 18], kB64[(v >> 12) & 63], i + 1 < n ? kB64[(v >> 6) & 63] : '=',
                           i + 2 < n ? kB64[v & 63] : '='};
        for (char c : q) {
            // The break goes in front of the 77th character and not behind the 76th, so a text
            // that ends on a full line gets no break at its end.
            if (line == 76) {
                out += "\r\n";
                line = 0;
            }
            out += c;
            ++line;
        }
    }
    return out;
}

std::string Base64Decode(const std::string& s) {
    std::string out;
    uint32_t acc = 0;
    int bits = 0;
    for (char c : s) {
        // strchr also finds the terminator of kB64, so a zero byte has to be kept away from it.
        const char* at = c ? std::strchr(kB64, c) : nullptr;
        if (!at) continue;  // line breaks, blanks and padding
        acc = acc << 6 | uint32_t(at - kB64);
        bits += 6;
        // bits counts the low bits of acc not yet written and is at most 6 after a pass; higher
        // bits of acc are leftovers that the mask removes. The 2 or 4 bits left over from a padded
        // group are dropped.
        if (bits >= 8) {
            bits -= 8;
            out.push_back(char((acc >> bits) & 0xFF));
        }
    }
    return out;
}

// Tests for the two bytes that start a gzip stream.
bool IsGzip(const std::string& bytes) {
    return bytes.size() >= 2 && uint8_t(bytes[0]) == 0x1F && uint8_t(bytes[1]) == 0x8B;
}

// Inflates a gzip stream; a text that is not gzip passes through unchanged,
// as zlib's file reader does. False on a damaged stream.
bool Gunzip(const std::string& in, std::string& out) {
    if (!IsGzip(in)) {
        out = in;
        return true;
    }
    z_stream z{};
    // 15 is the largest window, and adding 16 makes zlib expect a gzip header instead of its own.
    if (inflateInit2(&z, 15 + 16) != Z_OK) return false;
    out.clear();
    // The cast is needed because next_in may be declared non-const; inflate does not write to its
    // input.
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = uInt(in.size());
    char chunk[4096];
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(chunk);
        z.avail_out = sizeof chunk;
        rc = inflate(&z, Z_NO_FLUSH);
        out.append(chunk, sizeof chunk - z.avail_out);
        // No input is left and the stream has not ended: it was cut short. The return below
        // reports this as a failure, although out already holds the part that was inflated.
        if (rc == Z_BUF_ERROR && z.avail_in == 0) break;
        // The reset keeps next_in and avail_in, so the loop goes on with the next member and
        // appends its text. Bytes behind the end that form no gzip member make the whole call
        // fail.
        if (rc == Z_STREAM_END && z.avail_in > 0)  // concatenated members
            rc = inflateReset(&z);
    }
    inflateEnd(&z);
    return rc == Z_STREAM_END || rc == Z_OK;
}

bool Gzip(const std::string& in, std::string& out) {
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
    // With deflateBound's room a single Z_FINISH call can take the whole input, so there is no
    // output loop, and a result other than Z_STREAM_END is a failure.
    out.resize(deflateBound(&z, uLong(in.size())) + 32);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = uInt(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    const int rc = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return rc == Z_STREAM_END;
}

// Fetches the key anew at each call, so a key set between two loads or saves counts from the next
// one.
COXMDCCryptor ArchiveCryptor() {
    COXMDCCryptor c;
    const auto key = CMarkupArchive::GetArchiveKey();
    c.SetKey(key.data());
    return c;
}

// The largest file of a kind that is read: far beyond any real one, so that
// a damaged or hostile file is refused before it holds the parser for long.
struct KindBound {
    const char16_t* extension;
    ULONGLONG bytes;
};
// Matched against the end of the lower-cased path, so an entry must be written in lower case to
// match at all. The first match wins, and an entry may be a whole file name as well as an
// extension.
constexpr KindBound kKindBounds[] = {
    {u".hmiscr", 8u << 20},  // a screen
    {u".hmibas", 8u << 20},  // a script
    {u".hmiprj", 32u << 20},
    {u".hmirealtimedb", 32u << 20},
    {u".hmirtmembers", 32u << 20},
    {u".hmiopcclient", 32u << 20},
    {u".hminetsvr", 32u << 20},
    {u".hminetclt", 32u << 20},
    {u".hmidlrec", 32u << 20},
    {u".hmialr", 32u << 20},
    {u".hmievt", 32u << 20},
    {u".hmiscl", 32u << 20},
    {u".hmisch", 32u << 20},
    {u".hmiils", 32u << 20},
    {u".scrnav", 32u << 20},
    // The run's own state files: the run-time users with their passwords
    // and descriptions, a retentive variable's file, the last interaction.
    {u".rtusers", 16u << 20},
    {u".uxp", 16u << 20},
    {u".rtdesc", 16u << 20},
    {u".var", 16u << 20},
    {u"lastinteraction.xml", 1u << 20},
    // The program's boot file names one project path.
    {u".boot", 1u << 20},
    // The name of the language last activated.
    {u".actstr", 64u << 10},
};

// "Main.HMISCR_C" is lowered, loses its "_c", ends in ".hmiscr" and so gets 8 MiB.
ULONGLONG MaxBytesOf(const CString& path) {
    std::u16string lower = path.Str();
    for (char16_t& c : lower)
        if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
    // A compiled copy has the bound of the file it was made from.
    if (lower.size() > 2 && lower.compare(lower.size() - 2, 2, u"_c") == 0) lower.resize(lower.size() - 2);
    for (const KindBound& k : kKindBounds) {
        const std::u16string_view ext(k.extension);
        if (lower.size() >= ext.size() && lower.compare(lower.size() - ext.size(), ext.size(), ext) == 0)
            return k.bytes;
    }
    // Other files may have up to 2 GiB less one byte, which also keeps the length within the UINT
    // counts that ReadWholeFile passes to Read.
    return 0x7FFFFFFF;
}

// `refusal` gets the text of a file refused for its size.
bool ReadWholeFile(const CString& path, std::string& bytes, CFileException& error, CString* refusal = nullptr) {
    CFile f;
    // shareDenyWrite stops others from opening the file for writing during the read; if one
    // already has it open that way, the open fails.
    if (!f.Open(path.GetString(), CFile::modeRead | CFile::shareDenyWrite, &error)) return false;
    try {
        const ULONGLONG len = f.GetLength();
        const ULONGLONG bound = MaxBytesOf(path);
        // Tested before the buffer is made, so a huge file does not first cost the memory to hold
        // it.
        if (len > bound) {
            error.m_cause = CFileException::invalidFile;
            if (refusal)
                refusal->Format(
                    u"the file has %llu bytes, more than the %llu a file of its kind may have: it is not read",
                    static_cast<unsigned long long>(len), static_cast<unsigned long long>(bound));
            return false;
        }
        bytes.resize(size_t(len));
        size_t got = 0;
        // A read may give fewer bytes than asked for. The loop goes on until the buffer is full or
        // the file ends, and the resize behind it cuts off the part that was not filled.
        while (got < bytes.size()) {
            const UINT n = f.Read(bytes.data() + got, UINT(bytes.size() - got));
            if (n == 0) break;
            got += n;
        }
        bytes.resize(got);
        f.Close();
    } catch (CFileException* e) {
        // Just the cause is handed on. MFC throws its exceptions as pointers, so the object has to
        // be deleted here, and Abort closes the file without throwing again.
        error.m_cause = e->m_cause;
        e->Delete();
        f.Abort();
        return false;
    }
    return true;
}

}  // namespace

std::array<uint8_t, 96> CMarkupArchive::BuiltInArchiveKey() {
    std::array<uint8_t, 96> key{};
    uint32_t x = 0x584D4Cu;
    for (auto& b : key) {
        // A start value of zero would stay zero through these shifts. Files ciphered with the
        // built-in key depend on this exact sequence, so the shifts and their order must stay as
        // they are.
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = uint8_t(x);
    }
    return key;
}

// An archive that is open for storing picks the key up when it closes, so a key set between Open
// and Close is the one its file gets.
void CMarkupArchive::SetArchiveKey(const uint8_t key[96]) {
    std::lock_guard<std::mutex> lock(g_settingsLock);
    std::memcpy(g_archiveKey.data(), key, 96);
}

std::array<uint8_t, 96> CMarkupArchive::GetArchiveKey() {
    std::lock_guard<std::mutex> lock(g_settingsLock);
    return g_archiveKey;
}

void CMarkupArchive::SetMessageSink(std::function<void(const CString&)> sink) {
    std::lock_guard<std::mutex> lock(g_settingsLock);
    g_sink = std::move(sink);
}

void CMarkupArchive::Notify(const CString& text) const {
    std::function<void(const CString&)> sink;
    {
        std::lock_guard<std::mutex> lock(g_settingsLock);
        // The sink is copied under the lock and called outside it, so a sink that itself sets a
        // sink or a key does not block on the mutex. A sink replaced meanwhile may therefore still
        // get this one message.
        sink = g_sink;
    }
    if (sink) sink(text);
}

// A file failure is shown in a message box while the project is not running,
// and for a failed open of a named file; otherwise (a save while running, or
// no file name) it goes to the System page when there is an output window.
void CMarkupArchive::ReportFileError(bool opening, int cause) const {
    CString title = m_fileName;
    // The message names the file without its folders; a name with no separator is shown whole.
    const size_t sep = title.Str().find_last_of(u"\\/");
    if (sep != std::u16string::npos) title = CString(title.Str().substr(sep + 1));
    CString text;
    switch (cause) {
    case CFileException::fileNotFound:
    case CFileException::badPath:
        text = CString(u"The file name '") + title + u"' is not valid or its folder does not exist.";
        break;
    case CFileException::accessDenied:
    case CFileException::sharingViolation:
        text = CString(u"Access to '") + title + u"' was denied: it is read-only or in use.";
        break;
    case CFileException::diskFull: text = CString(u"Not enough disk space to save '") + title + u"'."; break;
    default:
        text = CString(opening ? u"Failed to open document '" : u"Failed to save document '") + title + u"'.";
        break;
    }
    Notify(text);
    // Open clears this mark, so it speaks for the failures since the last Open.
    m_failureTold = true;
    // The prompt flag is set for a failed open that has a file name; a failed save passes false.
    if (IArchiveHost* host = g_host.load()) host->FileError(text, opening && !m_fileName.IsEmpty());
}

void CMarkupArchive::ReportParseError() const {
    Notify(CString(u"XML Parser Error on file '") + m_fileName + u"' : '" + GetError() + u"'");
    m_failureTold = true;
    if (IArchiveHost* host = g_host.load()) host->ParseError(m_fileName, GetError());
}

// The line is one in this source file, and the host gets this file's name with it, while the sink
// gets the name of the document. Unlike the two reports above, this one leaves m_failureTold as it
// was.
void CMarkupArchive::ReportInternalError(int line) const {
    Notify(CString(u"Internal Error in file '") + m_fileName + u"'");
    if (IArchiveHost* host = g_host.load()) host->InternalError(CString(u"" __FILE__), line);
}

void SetArchiveHost(IArchiveHost* host) { g_host = host; }

IArchiveHost* GetArchiveHost() { return g_host.load(); }

CMarkupArchive::CMarkupArchive(UINT mode) : m_mode(mode), m_encoding(u"ISO-8859-1") {}

// Destroying an archive that is still open for storing saves it. The result of that Close is lost,
// so a caller who needs to know whether the save worked closes it first.
CMarkupArchive::~CMarkupArchive() { Close(); }

bool CMarkupArchive::Open(const char16_t* fileName, bool reportErrors) {
    m_fileName = fileName ? fileName : u"";
    m_open = false;
    m_failureTold = false;
    if (IsStoring()) {
        SetDoc(nullptr);
        // Only check that the file can be created: an existing file is kept
        // until the new content is complete.
        CFile f;
        CFileException error;
        // modeNoTruncate is what keeps the content of an existing file. Where there was none, the
        // test leaves an empty file behind until Close replaces it.
        if (!f.Open(m_fileName.GetString(),
                    CFile::modeCreate | CFile::modeNoTruncate | CFile::modeWrite | CFile::shareExclusive, &error)) {
            if (reportErrors) ReportFileError(false, error.m_cause);
            return false;
        }
        f.Close();
        m_open = true;
        return true;
    }
    std::string bytes;
    CFileException error;
    CString refusal;
    if (!ReadWholeFile(m_fileName, bytes, error, &refusal)) {
        // A file refused for its size is always named: nothing of it was read.
        if (!refusal.IsEmpty()) {
            Notify(CString(u"The file '") + m_fileName + u"' is refused: " + refusal);
            m_failureTold = true;
            if (IArchiveHost* host = GetArchiveHost()) host->ParseError(m_fileName, refusal);
        } else if (reportErrors) {
            ReportFileError(true, error.m_cause);
        }
        return false;
    }
    // A file of fewer than 2 bytes stays closed without a message. For longer ones this general
    // message comes on top of the parse error that LoadText may already have told.
    if (!LoadFromBytes(bytes) && reportErrors && bytes.size() >= 2)
        ReportFileError(true, CFileException::genericException);
    return m_open;
}

bool CMarkupArchive::LoadFromBytes(const std::string& bytes) {
    m_open = false;
    // Done ends the search but does not mean success: for fewer than 2 bytes it comes with m_open
    // false, hence the return of m_open and not of true.
    if (LoadText(bytes) == Load::Done) return m_open;
    const COXMDCCryptor cryptor = ArchiveCryptor();
    // Deciphering bytes that were not ciphered gives noise without the XML declaration, which
    // LoadText turns down before it parses or reports anything. That is why the forms can be tried
    // one after another.
    if (LoadText(DecipherBytes(cryptor, bytes)) == Load::Done) return m_open;
    // Not compressed: the forms above were all there is to try (trying them
    // again would say the same parse error twice).
    std::string inflated;
    if (!IsGzip(bytes) || !Gunzip(bytes, inflated)) return false;
    if (LoadText(inflated) == Load::Done) return m_open;
    // Saving enciphers first and compresses second, so a file with both is inflated first and
    // deciphered second.
    if (LoadText(DecipherBytes(cryptor, inflated)) == Load::Done) return m_open;
    return false;
}

CMarkupArchive::Load CMarkupArchive::LoadText(const std::string& bytes) {
    // Too short for any form: stop the search, the archive stays closed.
    if (bytes.size() < 2) return Load::Done;
    // FF FE is the byte-order mark of little-endian UTF-16, the one BuildStoredBytes writes.
    const bool utf16 = uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xFE;
    std::u16string line;
    if (utf16) {
        // Takes the first line alone and at most 127 characters of it, so a wrong form is turned
        // down without decoding the whole file.
        for (size_t i = 2; i + 1 < bytes.size() && line.size() < 127; i += 2) {
            const char16_t c = char16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8);
            if (c == u'\r' || c == u'\n') break;
            line.push_back(c);
        }
    } else {
        for (size_t i = 0; i < bytes.size() && line.size() < 127; ++i) {
            const char16_t c = char16_t(uint8_t(bytes[i]));
            if (c == u'\r' || c == u'\n') break;
            line.push_back(c);
        }
    }
    // Lowers just this copy of the first line, so the declaration matches in either case while the
    // document keeps its own.
    plat::MakeLower(line);
    const std::u16string_view declaration = u"<?xml version=\"1.0\" encoding=";
    // The file must begin with exactly this text, apart from case. Bytes that are still ciphered
    // or compressed fail here and send the search on to the next form.
    if (line.rfind(declaration, 0) != 0) return Load::NotDone;
    // The encoding the declaration names: the system's own files say
    // ISO-8859-1 or UTF-16; a file saved as UTF-8 is read as such, any
    // other is read as ISO-8859-1 and said so.
    std::u16string named = line.substr(declaration.size());
    if (!named.empty() && (named[0] == u'"' || named[0] == u'\'')) {
        // Takes what stands between the quotes: in "utf-8" with its quotes the closing one is at
        // 6, so 5 characters are kept. Without a closing quote the rest of the line is taken.
        const size_t end = named.find(named[0], 1);
        named = named.substr(1, end == std::u16string::npos ? std::u16string::npos : end - 1);
    }
    std::u16string text;
    // The byte-order mark decides over the declared name, and an odd last byte is dropped.
    if (utf16) {
        text.reserve((bytes.size() - 2) / 2);
        for (size_t i = 2; i + 1 < bytes.size(); i += 2)
            text.push_back(char16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8));
    } else if (named == u"utf-8" && plat::IsValidUtf8(bytes)) {
        // Reached when the name and the bytes agree. A file that declares UTF-8 but does not hold
        // valid UTF-8 takes the branch below, with its notice.
        text = plat::FromUtf8(bytes);
    } else {
        if (named != u"iso-8859-1" && named != u"latin1" && named != u"us-ascii" && named != u"windows-1252") {
            const CString why = u"it declares the encoding '" + CString(named.c_str()) + u"': it is read as ISO-8859-1";
            Notify(CString(u"The file '") + m_fileName + u"': " + why);
            if (IArchiveHost* host = GetArchiveHost()) host->ParseError(m_fileName, why);
        }
        text = plat::FromLatin1(std::string_view(bytes));
    }
    // Ciphered files are padded with zero bytes that are not part of the text.
    const size_t nul = text.find(u'\0');
    if (nul != std::u16string::npos) text.resize(nul);
    m_open = SetDoc(text.c_str());
    if (!m_open) {
        // The declaration was right but the document does not parse. This is told at once, and
        // NotDone still lets the search go on.
        ReportParseError();
        return Load::NotDone;
    }
    return Load::Done;
}

namespace {

// The 8-bit form: a character Latin-1 has no byte for is written as a
// character reference, which the reading decodes; in its place a '?' would
// lose what an operator typed (a comment, a name). A lone surrogate is no
// character and stays a '?'.
std::string Latin1WithReferences(const std::u16string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        if (c < 0x100) {
            out.push_back(char(c));
            continue;
        }
        if (c >= 0xD800 && c < 0xE000) {
            // A pair is a high half, D800 to DBFF, directly followed by a low half, DC00 to DFFF.
            // A low half met on its own fails the first test.
            const bool pair = c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000;
            if (!pair) {
                out.push_back('?');
                continue;
            }
            // The ++i also consumes the low half, so the loop does not meet it again. D83D DE00
            // gives 0x10000 + 0xF400 + 0x200 = 0x1F600, written as "&#128512;".
            c = 0x10000 + ((c - 0xD800) << 10) + (uint32_t(text[++i]) - 0xDC00);
        }
        out += "&#" + std::to_string(c) + ";";
    }
    return out;
}

}  // namespace

std::string CMarkupArchive::BuildStoredBytes() const {
    const bool unicode = (m_mode & ArchiveUnicode) != 0;
    // LoadText looks for this declaration up to "encoding=" letter by letter apart from case, so a
    // change here must be matched there or saved files no longer open.
    const std::u16string text = std::u16string(u"<?xml version=\"1.0\" encoding=\"") +
                                (unicode ? u"UTF-16" : u"ISO-8859-1") + u"\" ?>\r\n" + GetDoc().Str();
    std::string bytes;
    if (unicode) {
        bytes.reserve(2 + 2 * text.size());
        bytes += "\xFF\xFE";
        for (char16_t c : text) {
            bytes.push_back(char(c & 0xFF));
            bytes.push_back(char(c >> 8));
        }
    } else {
        bytes = Latin1WithReferences(text);
    }
    // The order matters for reading: LoadFromBytes inflates before it deciphers.
    if (m_mode & ArchiveEncrypted) bytes = EncipherBytes(ArchiveCryptor(), bytes);
    if (m_mode & ArchiveCompressed) {
        std::string packed;
        // Empty bytes tell Close that the build failed. A good result is not empty, since it holds
        // at least the declaration.
        if (!Gzip(bytes, packed)) return {};
        bytes.swap(packed);
    }
    return bytes;
}

bool CMarkupArchive::Close() {
    // A second Close, or the destructor after an explicit Close, stops here, so the file is not
    // written twice. The false therefore also means that nothing was open.
    if (!m_open) return false;
    m_open = false;
    bool ok = true;
    if (IsStoring()) {
        m_encoding = (m_mode & ArchiveUnicode) ? u"UTF-16" : u"ISO-8859-1";
        const std::string bytes = BuildStoredBytes();
        // The old file is replaced only once the new one is complete on disk.
        ok = !bytes.empty() && plat::WriteFileAtomic(m_fileName.Str(), bytes.data(), bytes.size());
        // Empty bytes mean the build failed and no write was tried, so the last system error would
        // say nothing about it and a general cause is given instead.
        if (!ok)
            ReportFileError(false, bytes.empty() ? int(CFileException::genericException)
                                                 : CFileException::OsErrorToException(LONG(GetLastError())));
    }
    SetDoc(nullptr);
    return ok;
}

bool CMarkupArchive::AddElem(const char16_t* name, const char16_t* data) { return CMarkup::AddElem(name, data); }

bool CMarkupArchive::AddChildElem(const char16_t* name, const char16_t* data) {
    return CMarkup::AddChildElem(name, data);
}

// Without fromStart the search goes on from the current position, so elements read in file order
// need no reset.
bool CMarkupArchive::FindElem(const char16_t* name, bool fromStart) {
    if (fromStart) ResetPos();
    return FindElem(name);
}

bool CMarkupArchive::FindElem(const char16_t* name) { return CMarkup::FindElem(name); }

bool CMarkupArchive::FindChildElem(const char16_t* name) { return CMarkup::FindChildElem(name); }

CString CMarkupArchive::FormatNumber(double value) {
    IArchiveHost* host = g_host.load();
    const char16_t sep = host ? host->DecimalSeparator() : u'.';
    const UINT precision = host ? host->FloatingPointPrecision() : 0;
    // printf's "%.*g" in the C locale, without printf's parsing of the format.
    char buf[64];
    // With no precision set this gives 6 significant digits, as "%g" does: 0.1 stays "0.1" and
    // 1234567 becomes "1.23457e+06". The cap of 40 digits keeps the longest result, with sign and
    // exponent, within buf.
    const auto end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general,
                                   precision ? int(std::min<UINT>(precision, 40)) : 6)
                         .ptr;
    std::u16string text(buf, end);
    if (sep != u'.' && sep != 0)
        for (char16_t& c : text)
            if (c == u'.') c = sep;
    return CString(std::move(text));
}

CString CMarkupArchive::FormatIsoDateTime(DATE value) {
    SYSTEMTIME st{};
    // A date that cannot be split into parts is written as "0000-00-00T00:00:00Z", so the element
    // still gets a text.
    if (!plat::DateToParts(value, st, true)) st = SYSTEMTIME{};
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute,
                  st.wSecond);
    return CString(plat::FromLatin1(buf));
}

bool CMarkupArchive::ParseIsoDateTime(const char16_t* text, DATE& value) {
    const std::u16string s = text ? text : u"";
    // 19 is the length of "2024-01-31T10:00:00"; a shorter text lacks a part.
    if (s.size() < 19) return false;
    size_t i = 0;
    int year, month, day, hour, minute, second;
    if (!Number(s, i, year)) return false;
    // ++i steps past the separator and Number leaves i behind the digits, so the next search
    // starts after the part just read. Characters between the digits and the next separator are
    // skipped.
    i = s.find(u'-', i);
    if (i == std::u16string::npos || !Number(s, ++i, month)) return false;
    i = s.find(u'-', i);
    if (i == std::u16string::npos || !Number(s, ++i, day)) return false;
    // Unlike the other separators, the 'T' must follow the day directly.
    if (i >= s.size() || s[i] != u'T' || !Number(s, ++i, hour)) return false;
    i = s.find(u':', i);
    if (i == std::u16string::npos || !Number(s, ++i, minute)) return false;
    i = s.find(u':', i);
    if (i == std::u16string::npos || !Number(s, ++i, second)) return false;
    // A zone offset is taken off (10:00+02:00 reads 08:00); our own files
    // carry "Z" and read back unchanged.
    int zoneMinutes = 0;
    // The search starts behind the seconds, so the dashes of the date are not taken for a zone
    // sign. A fraction of a second is passed over.
    const size_t sign = s.find_first_of(u"+-", i);
    if (sign != std::u16string::npos) {
        size_t j = sign + 1;
        int zh = 0, zm = 0;
        Number(s, j, zh);
        const size_t colon = s.find(u':', j);
        if (colon != std::u16string::npos) {
            j = colon + 1;
            Number(s, j, zm);
        }
        // "+02:00" gives -120 minutes and "-05:30" gives 330.
        zoneMinutes = (zh * 60 + zm) * (s[sign] == u'-' ? 1 : -1);
    }
    DATE date;
    if (!plat::DateFromParts(year, month, day, hour, minute, second, 0, date)) return false;
    // Minutes become days here, so -120 takes about 0.0833 off. This is the first write to value,
    // and a failed parse leaves the caller's date alone.
    value = date + double(float(zoneMinutes) * (1.0f / 1440.0f));
    return true;
}

bool CMarkupArchive::WriteIntElem(const char16_t* name, UINT value) {
    return AddElem(name, FormatUnsigned(value).GetString());
}

// 0.1f widens to 0.10000000149, which 6 digits round back to "0.1"; a host precision of 9 would
// write "0.100000001".
bool CMarkupArchive::WriteFloatElem(const char16_t* name, float value) {
    return AddElem(name, FormatNumber(double(value)).GetString());
}

bool CMarkupArchive::WriteDoubleElem(const char16_t* name, double value) {
    return AddElem(name, FormatNumber(value).GetString());
}

bool CMarkupArchive::WriteDateTime(const char16_t* name, DATE value) {
    return AddElem(name, FormatIsoDateTime(value).GetString());
}

CMarkupArchive::VariantForm CMarkupArchive::FormatVariant(const VARIANT& value, CString& text,
                                                          const char16_t*& xsdType) {
    const VARTYPE vt = value.vt;
    // Arrays passed by reference, null arrays and those with more than one dimension do not enter
    // here. Their type matches no case of the switch, so they end as Unknown.
    if ((vt & VT_ARRAY) && !(vt & VT_BYREF) && value.parray && SafeArrayGetDim(value.parray) == 1) {
        LONG lo = 0, hi = -1;
        SafeArrayGetLBound(value.parray, 1, &lo);
        SafeArrayGetUBound(value.parray, 1, &hi);
        // An empty array has an upper bound one below its lower bound, which gives 0 elements.
        const size_t size = SafeArrayGetElemsize(value.parray) * size_t(std::max<LONG>(0, hi - lo + 1));
        // The two bytes in front hold the whole type, low byte first, so ReadVariant can rebuild
        // the array: an array of VT_UI1 has type 0x2011 and starts with 11 20.
        std::string buf(2 + size, '\0');
        buf[0] = char(vt & 0xFF);
        buf[1] = char(vt >> 8);
        void* data = nullptr;
        if (FAILED(SafeArrayAccessData(value.parray, &data))) return VariantForm::None;
        if (size) std::memcpy(buf.data() + 2, data, size);
        SafeArrayUnaccessData(value.parray);
        text = CString(plat::FromLatin1(Base64Encode(reinterpret_cast<const uint8_t*>(buf.data()), buf.size())));
        xsdType = u"xsd:base64Binary";
        return VariantForm::Text;
    }
    switch (vt) {
    case VT_BOOL: text = value.boolVal ? u"1" : u"0"; break;
    // The sign is extended to 32 bits and the result written unsigned, so -1 is stored as
    // 4294967295. ReadVariant keeps the low byte and gets -1 back; VT_I2 below works the same way
    // with two bytes.
    case VT_I1: text = FormatUnsigned(uint32_t(int32_t(value.cVal))); break;
    case VT_I2: text = FormatUnsigned(uint32_t(int32_t(value.iVal))); break;
    case VT_UI1: text = FormatUnsigned(value.bVal); break;
    case VT_UI2: text = FormatUnsigned(value.uiVal); break;
    case VT_I4: text = FormatSigned(value.lVal); break;
    case VT_UI4: text = FormatUnsigned(value.ulVal); break;
    case VT_R4: text = FormatNumber(double(value.fltVal)); break;
    case VT_R8: text = FormatNumber(value.dblVal); break;
    case VT_DATE: text = FormatIsoDateTime(value.date); break;
    case VT_BSTR: text = value.bstrVal ? value.bstrVal : u""; break;
    // WriteVariant adds no element for these and returns false without a report. Reading that name
    // later finds nothing and gives an empty value, if no other element has the name.
    case VT_EMPTY:
    case VT_NULL: return VariantForm::None;
    default: return VariantForm::Unknown;
    }
    // Each type that reaches this point has a row in the table, so the name is not null.
    xsdType = XsdName(vt);
    return VariantForm::Text;
}

bool CMarkupArchive::WriteVariant(const char16_t* name, const VARIANT& value) {
    CString text;
    const char16_t* type = nullptr;
    switch (FormatVariant(value, text, type)) {
    case VariantForm::Text: break;
    case VariantForm::None: return false;
    case VariantForm::Unknown: ReportInternalError(__LINE__); return false;
    }
    // AddElem makes the new element the current one, so the type attribute lands on it. The other
    // order would mark the element before it.
    return AddElem(name, text.GetString()) && SetAttrib(u"xsi:type", type);
}

bool CMarkupArchive::ReadString(const char16_t* name, CString& value) {
    m_found = FindElem(name);
    if (m_found) value = GetData();
    return m_found;
}

// The result says whether the element is there, not whether it held a number: for "abc" it is true
// and value stays as it was.
bool CMarkupArchive::ReadIntElem(const char16_t* name, UINT& value) {
    m_found = FindElem(name);
    if (m_found) ScanInt(GetData(), value);
    return m_found;
}

bool CMarkupArchive::ReadLongElem(const char16_t* name, UINT& value) { return ReadIntElem(name, value); }

bool CMarkupArchive::ReadSignedLongElem(const char16_t* name, LONG& value) {
    m_found = FindElem(name);
    uint32_t v;
    if (m_found && ScanInt(GetData(), v)) value = LONG(v);
    return m_found;
}

bool CMarkupArchive::ReadVariant(const char16_t* name, VARIANT& value) {
    // Frees what the old value owned before it is overwritten, so the caller has to pass an
    // initialised VARIANT.
    if (value.vt != VT_EMPTY) VariantClear(&value);
    if (!FindElem(name)) {
        m_found = false;
        return false;
    }
    const CString type = GetAttrib(u"xsi:type");
    const XsdRow* row = nullptr;
    for (const auto& r : kXsdTypeTable)
        if (type.Str() == r.name) {
            row = &r;
            break;
        }
    // An element whose type is missing or not in the table counts as not found, and value stays
    // empty.
    m_found = row != nullptr;
    if (!row) return false;
    const CString text = GetData();
    uint32_t u = 0;
    double d = 0;
    switch (row->vt) {
    case VT_BOOL: {
        bool b = false;
        ScanBool(text, b);
        value.vt = VT_BOOL;
        value.boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
        break;
    }
    case VT_I1:
    case VT_UI1:
        value.vt = row->vt;
        // Set first, so a text without digits reads as 0. The signed and unsigned types share
        // these bytes, so one cast serves both: 255 and 4294967295 both store FF, which is -1 as
        // VT_I1.
        value.bVal = 0;
        if (ScanInt(text, u)) value.bVal = BYTE(u);
        break;
    case VT_I2:
    case VT_UI2:
        value.vt = row->vt;
        value.uiVal = 0;
        if (ScanInt(text, u)) value.uiVal = USHORT(u);
        break;
    case VT_I4:
    case VT_UI4:
        value.vt = row->vt;
        value.ulVal = 0;
        if (ScanInt(text, u)) value.ulVal = u;
        break;
    case VT_R4:
        value.vt = VT_R4;
        value.fltVal = 0;
        if (ScanDouble(text, d)) value.fltVal = float(d);
        break;
    case VT_R8:
        value.vt = VT_R8;
        value.dblVal = 0;
        if (ScanDouble(text, d)) value.dblVal = d;
        break;
    case VT_DATE:
        value.vt = VT_DATE;
        // Stays 0 when the text is not a date, because ParseIsoDateTime writes nothing on failure.
        value.date = 0;
        ParseIsoDateTime(text.GetString(), value.date);
        break;
    case VT_BSTR:
        value.vt = VT_BSTR;
        // The value owns this string, so the caller releases it with VariantClear.
        value.bstrVal = SysAllocStringLen(text.GetString(), UINT(text.GetLength()));
        break;
    case VT_ARRAY: {
        const std::string bytes = Base64Decode(plat::ToLatin1(text.Str()));
        if (bytes.size() < 2) break;  // nothing stored: the value stays empty
        const VARTYPE stored = VARTYPE(uint8_t(bytes[0]) | uint8_t(bytes[1]) << 8);
        const VARTYPE elem = VARTYPE(stored & ~VT_ARRAY);
        // An array without elements is made first, to learn whether the stored element type can be
        // built and how large one element is.
        SAFEARRAY* probe = SafeArrayCreateVector(elem, 0, 0);
        if (!(stored & VT_ARRAY) || !probe) {
            if (probe) SafeArrayDestroy(probe);
            break;  // not an array type we can build: stays empty
        }
        const UINT elemSize = SafeArrayGetElemsize(probe);
        SafeArrayDestroy(probe);
        // Counts whole elements and drops a rest: 10 bytes of 4-byte elements give 2.
        const ULONG count = elemSize ? ULONG((bytes.size() - 2) / elemSize) : 0;
        // The new array starts at index 0, whatever lower bound the saved one had.
        SAFEARRAY* psa = SafeArrayCreateVector(elem, 0, count);
        if (!psa) break;
        // Elements of these types are pointers or hold them, and a pointer read from a file means
        // nothing in this process. Such an array gets its count, but its elements stay as they
        // were created.
        if (count && elem != VT_BSTR && elem != VT_VARIANT && elem != VT_DISPATCH && elem != VT_UNKNOWN) {
            void* data = nullptr;
            if (SUCCEEDED(SafeArrayAccessData(psa, &data))) {
                std::memcpy(data, bytes.data() + 2, size_t(count) * elemSize);
                SafeArrayUnaccessData(psa);
            }
        }
        value.vt = VARTYPE(elem | VT_ARRAY);
        value.parray = psa;
        break;
    }
    default:  // decimal and 64-bit integers are not read
        ReportInternalError(__LINE__);
        m_found = false;
        break;
    }
    return m_found;
}

// This and the three readers below take the text of the current element and do not search, so the
// caller finds the element first.
void CMarkupArchive::ReadBoolElem(bool& value) const { ScanBool(GetData(), value); }

void CMarkupArchive::ReadDateTime(DATE& value) const {
    const CString text = GetData();
    if (!text.IsEmpty()) ParseIsoDateTime(text.GetString(), value);
}

void CMarkupArchive::ReadFloatData(float& value) const {
    double d;
    if (ScanDouble(GetData(), d)) value = float(d);
}

void CMarkupArchive::ReadDoubleData(double& value) const { ScanDouble(GetData(), value); }

bool CMarkupArchive::ScanUnsigned(const CString& text, UINT& value) { return ScanInt(text, value); }

// The markup:: prefix is needed: the plain name would find this member again and call it without
// end. ScanBool below has it for the same reason.
bool CMarkupArchive::ScanDouble(const CString& text, double& value) { return markup::ScanDouble(text, value); }

void CMarkupArchive::ScanBool(const CString& text, bool& value) { markup::ScanBool(text, value); }

void CMarkupArchive::ReadIntAttrib(const char16_t* name, UINT& value) const { ScanInt(Attrib(name), value); }

void CMarkupArchive::ReadDWordAttrib(const char16_t* name, DWORD& value) const { ScanInt(Attrib(name), value); }

void CMarkupArchive::ReadLongAttrib(const char16_t* name, LONG& value) const {
    uint32_t v;
    if (ScanInt(Attrib(name), v)) value = LONG(v);
}

// Keeps the low 16 bits: "-1" gives 65535 and "65537" gives 1.
void CMarkupArchive::ReadWordAttrib(const char16_t* name, WORD& value) const {
    uint32_t v;
    if (ScanInt(Attrib(name), v)) value = WORD(v);
}

void CMarkupArchive::ReadShortAttrib(const char16_t* name, SHORT& value) const {
    uint32_t v;
    // Goes through WORD, so "-1" and "65535" both give -1.
    if (ScanInt(Attrib(name), v)) value = SHORT(WORD(v));
}

void CMarkupArchive::ReadByteAttrib(const char16_t* name, BYTE& value) const {
    uint32_t v;
    if (ScanInt(Attrib(name), v)) value = BYTE(v);
}

void CMarkupArchive::ReadDoubleAttrib(const char16_t* name, double& value) const { ScanDouble(Attrib(name), value); }

void CMarkupArchive::ReadBoolAttrib(const char16_t* name, bool& value) const { ScanBool(Attrib(name), value); }

void CMarkupArchive::ReadTimeAttrib(const char16_t* name, DATE& value) const {
    const CString text = Attrib(name);
    if (!text.IsEmpty()) ParseIsoDateTime(text.GetString(), value);
}

// A span of 1 day, 2 hours, 3 minutes and 4 seconds becomes "1,02:03:04", the form
// ReadTimeSpanAttrib scans; the two must change together.
bool CMarkupArchive::WriteTimeSpanAttrib(const COleDateTimeSpan& span) {
    return SetAttrib(u"TotTimeOn", span.Format(u"%D,%H:%M:%S").GetString());
}

void CMarkupArchive::ReadTimeSpanAttrib(COleDateTimeSpan& span) const {
    int d = 0, h = 0, m = 0, s = 0;
    // The span is replaced when the four numbers were read and otherwise keeps its value.
    // "1,12:00:00" gives 1.5 days.
    if (std::sscanf(plat::ToLatin1(Attrib(u"TotTimeOn").Str()).c_str(), "%d,%d:%d:%d", &d, &h, &m, &s) == 4)
        span = COleDateTimeSpan(d + (h + (m + s / 60.0) / 60.0) / 24.0);
}

bool CMarkupArchive::SetDWordAttrib(const char16_t* name, DWORD value) {
    return SetAttrib(name, FormatUnsigned(value).GetString());
}

bool CMarkupArchive::SetDoubleAttrib(const char16_t* name, double value) {
    return SetAttrib(name, FormatNumber(value).GetString());
}

bool CMarkupArchive::SetDeadBandAttrib(float value) {
    return SetAttrib(u"DeadBand", FormatNumber(double(value)).GetString());
}

// The format ends at whole seconds, so a fraction of a second does not come back through
// ReadTimeAttrib.
bool CMarkupArchive::WriteTimeAttrib(const char16_t* name, DATE value) {
    return SetAttrib(name, FormatIsoDateTime(value).GetString());
}

}  // namespace markup
