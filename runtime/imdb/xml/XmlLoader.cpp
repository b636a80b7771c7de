// Loading XML into XML tables: the expat parser on the engine's local pool,
// its callbacks (which find the loading state through the current
// interpreter), the element handlers that write the rows, and the load of
// files (119) and of a text value (228).
#include "platform/platform.h"

#include "runtime/imdb/xml/XmlOperations.h"

#include "runtime/imdb/core/Access.h"
#include "runtime/imdb/core/Connection.h"
#include "runtime/imdb/core/ErrorText.h"
#include "runtime/imdb/core/LocalPool.h"
#include "runtime/imdb/core/Text.h"

#include <expat.h>

#include <bit>
#include <vector>

namespace ImdbXml {

namespace {

Imdb::LocalPool& Pool() { return Imdb::ProcessLocalPool(); }

// LoadFile also relies on this size: a read that returns less is taken as the end of the file.
constexpr int32_t kReadChunk = 1048576;
constexpr int32_t kNameUnits = 255;  // longest element or attribute name
constexpr int32_t kFileUnits = 1023;

void* PoolMalloc(size_t n) { return Imdb::LocalAlloc(Pool(), n); }
void* PoolRealloc(void* p, size_t n) { return Imdb::LocalRealloc(Pool(), p, n); }
void PoolFree(void* p) { Imdb::LocalFree(Pool(), p); }

const XML_Memory_Handling_Suite kSuite = {PoolMalloc, PoolRealloc, PoolFree};

// UTF-8 (as expat delivers) to UTF-16; returns the units written, at most
// `room`; *complete is false when the text did not fit.
int32_t ToUtf16(const char* s, int32_t n, char16_t* out, int32_t room, bool* complete) {
    // The lead byte gives the sequence length, and each further byte adds six bits. For E2 82 AC,
    // E2 gives 2, then 2 * 64 + 2 = 130, then 130 * 64 + 44 = 8364, which is U+20AC and takes one
    // unit.
    int32_t k = 0;
    *complete = true;
    for (int32_t i = 0; i < n;) {
        auto c = static_cast<unsigned char>(s[i]);
        uint32_t cp;
        int32_t len;
        if (c < 0x80) {
            cp = c;
            len = 1;
        } else if ((c >> 5) == 6) {
            cp = c & 0x1F;
            len = 2;
        } else if ((c >> 4) == 14) {
            cp = c & 0x0F;
            len = 3;
        } else {
            cp = c & 0x07;
            len = 4;
        }
        for (int32_t j = 1; j < len && i + j < n; ++j) cp = (cp << 6) | (static_cast<unsigned char>(s[i + j]) & 0x3F);
        i += len;
        int32_t need = cp >= 0x10000 ? 2 : 1;
        // Tested before either half of a pair is written, so a cut never leaves a lone high
        // surrogate.
        if (k + need > room) {
            *complete = false;
            return k;
        }
        if (cp >= 0x10000) {
            // For U+1F600 the rest is F600 hex: its upper bits, 3D, give D83D and its lower ten
            // bits, 200, give DE00.
            cp -= 0x10000;
            out[k++] = char16_t(0xD800 + (cp >> 10));
            out[k++] = char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            out[k++] = char16_t(cp);
        }
    }
    return k;
}

bool IsWrapper(const char16_t* name, int32_t length) {
    // The array's size counts the closing zero, hence the minus one.
    constexpr int32_t n = sizeof(kImdbFragmentWrapper) / sizeof(char16_t) - 1;
    return length == n && std::memcmp(name, kImdbFragmentWrapper, n * sizeof(char16_t)) == 0;
}

// The first error wins, since later ones are often only its results. The stop is final, not a
// pause, and expat may still deliver a callback or two after it, which is why the callbacks test
// loadError first.
void StopWith(ImdbXmlState* s, int32_t error) {
    if (s->loadError == 0) s->loadError = error;
    if (s->parser) XML_StopParser(static_cast<XML_Parser>(s->parser), XML_FALSE);
}

// The loading state of the current interpreter and an element's name as
// UTF-16; false when there is nothing to do (no state, an earlier error,
// the wrapper element, or a name too long, which stops the parse).
bool Element(const XML_Char* name, CImdbInterpreter** in, ImdbXmlState** s, char16_t* n16, int32_t* n) {
    *in = CImdbInterpreter::Current();
    *s = *in ? static_cast<ImdbXmlState*>((*in)->m_xml) : nullptr;
    if (!*s || (*s)->loadError) return false;
    bool complete = true;
    *n = ToUtf16(name, int32_t(std::strlen(name)), n16, kNameUnits, &complete);
    if (!complete) {
        StopWith(*s, 1045);
        return false;
    }
    // Start and end tags pass through the same test, so the wrapper changes neither level nor path
    // and the elements inside it count as top elements.
    return !IsWrapper(n16, *n);
}

void OnStart(void*, const XML_Char* name, const XML_Char** atts) {
    CImdbInterpreter* in = nullptr;
    ImdbXmlState* s = nullptr;
    char16_t n16[kNameUnits + 1];
    int32_t n = 0;
    if (!Element(name, &in, &s, n16, &n)) return;
    bool complete = true;
    // Expat passes names and values in turn and ends the list with a null name: attribute i has
    // its name at 2i and its value at 2i + 1.
    int32_t count = 0;
    while (atts[2 * count]) ++count;
    if (count > kImdbXmlAttributes) return StopWith(s, 1038);
    // Names and values side by side in one block of the pool.
    size_t units = 0;
    // UTF-16 never needs more units than UTF-8 needs bytes: one to three bytes give one unit, four
    // give two. The byte lengths therefore bound the buffer, and the conversions below cannot run
    // out of room. The extra unit per string stays zero and ends it.
    for (int32_t i = 0; i < 2 * count; ++i) units += std::strlen(atts[i]) + 1;
    std::vector<char16_t> buffer(units + 1);
    Attribute list[kImdbXmlAttributes];
    size_t at = 0;
    for (int32_t i = 0; i < count; ++i) {
        size_t ln = std::strlen(atts[2 * i]);
        int32_t nn = ToUtf16(atts[2 * i], int32_t(ln), buffer.data() + at, int32_t(ln), &complete);
        // Measured after conversion, because the limit counts UTF-16 units and not bytes.
        if (nn > kNameUnits) return StopWith(s, 1045);
        list[i].name = buffer.data() + at;
        list[i].nameLength = nn;
        at += size_t(nn) + 1;
        size_t lv = std::strlen(atts[2 * i + 1]);
        int32_t nv = ToUtf16(atts[2 * i + 1], int32_t(lv), buffer.data() + at, int32_t(lv), &complete);
        list[i].value = buffer.data() + at;
        list[i].valueLength = nv;
        at += size_t(nv) + 1;
    }
    // The list points into buffer, which is freed when this handler returns.
    StartXmlElement(*in, n16, n, list, count);
}

void OnEnd(void*, const XML_Char* name) {
    CImdbInterpreter* in = nullptr;
    ImdbXmlState* s = nullptr;
    char16_t n16[kNameUnits + 1];
    int32_t n = 0;
    if (Element(name, &in, &s, n16, &n)) EndXmlElement(*in, n16, n);
}

void OnText(void*, const XML_Char* text, int len) {
    CImdbInterpreter* in = CImdbInterpreter::Current();
    ImdbXmlState* s = in ? static_cast<ImdbXmlState*>(in->m_xml) : nullptr;
    // At level 0 the parse is still outside the selected element, so its text is dropped.
    if (!s || s->loadError || s->level == 0 || !s->text) return;
    int32_t i = 0;
    // White space right after a tag is dropped, later white space is kept: "\n  ab c" becomes "ab
    // c". Expat may deliver one text in several calls, so the flag stays set until a call brings
    // something else.
    if (s->skipWhite) {
        while (i < len && (text[i] == '\r' || text[i] == '\n' || text[i] == '\t' || text[i] == ' ')) ++i;
        if (i == len) return;
        s->skipWhite = false;
    }
    bool complete = true;
    // The buffer holds one unit more than the limit, so the closing zero fits even when the text
    // fills it.
    int32_t room = kImdbXmlTextUnits - s->textLength;
    int32_t n = ToUtf16(text + i, len - i, s->text + s->textLength, room, &complete);
    s->textLength += n;
    s->text[s->textLength] = 0;
    // Text cut silently would store a wrong value: the load fails instead.
    if (!complete) StopWith(s, 1039);
}

// Unlike StopWith, this also marks the interpreter as failed and leaves the parser running. The
// callbacks then do nothing, and the code that feeds the parser finds loadError after the call.
void Fail(CImdbInterpreter& in, ImdbXmlState* s, int32_t error) {
    if (s->loadError == 0) s->loadError = error;
    if (in.m_error == 0) in.m_error = error;
}

// Appends a made row and notes it for undo.
bool Append(CImdbInterpreter& in, ImdbXmlState* s, void* row) {
    if (!row) {
        Fail(in, s, Imdb::kErrOutOfLocalMemory);
        return false;
    }
    int32_t r = Imdb::AppendRow(in.m_connection, s->target, row);
    // A row the table did not take still belongs to this code and must be freed here.
    if (r != 0) {
        Imdb::FreeTakenRow(s->target, row);
        // A PATH too long for its index entry is a path too long.
        Fail(in, s, r == 30 ? 1037 : r);
        return false;
    }
    if (s->recording) NoteAdded(in, s->target, row);
    return true;
}

// Writes the row of the last started element, if it still waits. A row waits because its value is
// the text after the start tag, which is known only when a child starts or the element ends.
void WritePending(CImdbInterpreter& in, ImdbXmlState* s) {
    if (!s->pending) return;
    s->pending = false;
    // Empties the text buffer on every way out from here, failed appends included.
    struct Empty {
        ImdbXmlState* s;
        ~Empty() {
            s->textLength = 0;
            if (s->text) s->text[0] = 0;
        }
    } empty{s};
    ImdbXmlRowDescription d = s->pendingRow;
    d.path = s->pendingPath;
    if (s->textLength > 0) {
        d.value = s->text;
        d.valueLength = s->textLength;
    }
    if (!Append(in, s, NewRow(s->target, d))) return;
    // The element goes first, then its attributes, last one first. Each is taken off the list
    // before Append, which frees it on failure, so DropPendingAttributes cannot free it again.
    while (s->attributeCount > 0) {
        if (!Append(in, s, s->attributes[--s->attributeCount])) return;
    }
}

// Adds a token to the dotted path and reports the units added, which EndXmlElement later cuts off.
// With path "3", token 12 gives "3.12" and 3 added units; on an empty path it would give "12" and
// 2.
bool AddPath(ImdbXmlState* s, int32_t token, int32_t* added) {
    char16_t digits[24];
    int32_t n = Decimal(token, digits);
    int32_t extra = s->pathLength == 0 ? n : n + 1;
    // Checked before anything is written, so a refused token leaves the path as it was.
    if (s->pathLength + extra > kImdbXmlPathUnits) return false;
    if (s->pathLength != 0) s->path[s->pathLength++] = u'.';
    std::memcpy(s->path + s->pathLength, digits, size_t(n) * sizeof(char16_t));
    s->pathLength += n;
    s->path[s->pathLength] = 0;
    *added = extra;
    return true;
}

// The name may have at most kNameUnits units, which the callbacks check before they get here.
bool Intern(CImdbInterpreter& in, ImdbXmlState* s, const char16_t* name, int32_t length, int32_t* token) {
    char16_t n[kNameUnits + 1];
    std::memcpy(n, name, size_t(length) * sizeof(char16_t));
    n[length] = 0;
    *token = int32_t(Imdb::InternToken(in.m_connection, s->target, n));
    // Token 0 means failure. An empty name is reported as a bad name, any other as lack of memory.
    if (*token == 0) {
        Fail(in, s, length > 0 ? Imdb::kErrOutOfLocalMemory : 1045);
        return false;
    }
    return true;
}

}  // namespace

// Opens an element: finds out whether it is wanted, writes the element that waited before it,
// extends the path, makes the attribute rows and leaves its own row pending. Level, path and
// pathDepth move together here and are moved back together in EndXmlElement.
void StartXmlElement(CImdbInterpreter& in, const char16_t* name, int32_t length, const Attribute* attributes,
                     int32_t attributeCount) {
    ImdbXmlState* s = State(in);
    if (!s || s->loadError) return;
    s->skipWhite = true;
    bool selected = s->selection != nullptr;
    // Level 0 occurs only with a selection and means that no selected element is open. Inside one
    // the test is skipped, so a nested element of the same name is an ordinary child.
    if (s->level == 0) {
        if (!selected) return;
        // A selection such as "/a/b" must match the whole path from the root, kept in outside; one
        // that starts with "//" matches a name at any depth.
        if (s->selectionLength < 2 || s->selection[1] != u'/') {
            if (s->outsideLength + 1 + length > kImdbXmlPathUnits) return StopWith(s, 1037);
            s->outside[s->outsideLength] = u'/';
            std::memcpy(s->outside + s->outsideLength + 1, name, size_t(length) * sizeof(char16_t));
            s->outsideLength += 1 + length;
            if (s->outsideLength != s->selectionLength ||
                std::memcmp(s->outside, s->selection, size_t(s->selectionLength) * sizeof(char16_t)) != 0)
                return;
            // The matched name is taken off again, since the end of a selected element comes at
            // level 1 and does not shorten outside. For "/a/b", outside goes from "/a" to "/a/b"
            // and back to "/a", and the end of a empties it.
            s->outsideLength -= 1 + length;
        } else {
            if (length != s->selectionLength - 2 ||
                std::memcmp(name, s->selection + 2, size_t(length) * sizeof(char16_t)) != 0)
                return;
        }
    }
    // Must come before the new path and attributes are set up: the earlier element's row is
    // written with the text gathered so far, and its attribute rows leave the list free for this
    // element.
    WritePending(in, s);
    if (s->loadError) return;
    if (s->pathDepth >= kImdbXmlPathStack) return StopWith(s, 1036);
    int32_t t = 0;
    if (!Intern(in, s, name, length, &t)) return StopWith(s, s->loadError);
    int32_t added = 0;
    if (!AddPath(s, t, &added)) return StopWith(s, 1037);
    // A selected element is met at level 0 and the root of a whole document at level 1; both get
    // row level 1.
    int32_t rowLevel = selected ? s->level + 1 : s->level;
    for (int32_t i = 0; i < attributeCount; ++i) {
        int32_t a = 0;
        if (!Intern(in, s, attributes[i].name, attributes[i].nameLength, &a)) return StopWith(s, s->loadError);
        // An attribute's path is its element's path, then ".@" and its own token: "3.12" with
        // token 7 gives "3.12.@7". It is built in a copy, so the element's path stays unchanged.
        char16_t apath[kImdbXmlPathUnits + 1];
        char16_t digits[24];
        int32_t nd = Decimal(a, digits);
        if (s->pathLength + 2 + nd > kImdbXmlPathUnits) return StopWith(s, 1037);
        std::memcpy(apath, s->path, size_t(s->pathLength) * sizeof(char16_t));
        apath[s->pathLength] = u'.';
        apath[s->pathLength + 1] = u'@';
        std::memcpy(apath + s->pathLength + 2, digits, size_t(nd) * sizeof(char16_t));
        ImdbXmlRowDescription d{
            rowLevel, a, 0, apath, s->pathLength + 2 + nd, attributes[i].value, attributes[i].valueLength, true, 0};
        void* row = NewRow(s->target, d);
        if (!row) return StopWith(s, Imdb::kErrOutOfLocalMemory);
        // Kept until WritePending, so the element's row comes before those of its attributes.
        s->attributes[s->attributeCount++] = row;
    }
    // The position counts elements of the same name under one parent: in <a><b/><c/><b/></a> the
    // second b gets 2 and c gets 1.
    int32_t position = Imdb::IncrementCounter(&in, s->level, uint32_t(t));
    if (position == 0) return StopWith(s, Imdb::kErrOutOfLocalMemory);
    // The path is null here; WritePending points it at pendingPath.
    s->pendingRow = ImdbXmlRowDescription{rowLevel, t, position, nullptr, s->pathLength, nullptr, 0, false, 0};
    std::memcpy(s->pendingPath, s->path, size_t(s->pathLength + 1) * sizeof(char16_t));
    s->pending = true;
    s->pathLengths[s->pathDepth++] = added;
    ++s->level;
}

// Closes an element: writes its row if no child has done so, drops leftover text and takes back
// what StartXmlElement added to path and level.
void EndXmlElement(CImdbInterpreter& in, const char16_t* name, int32_t length) {
    ImdbXmlState* s = State(in);
    if (!s || s->loadError) return;
    s->skipWhite = true;
    if (s->level == 0) {
        // Only a rooted selection keeps outside. When an element around the selection ends, its
        // part of the path goes and the top counters are cleared, so selected elements under the
        // next parent are numbered from 1 again.
        if (s->selection && (s->selectionLength < 2 || s->selection[1] != u'/')) {
            if (s->outsideLength >= length + 1) s->outsideLength -= length + 1;
            ImdbCounterTable& c = in.m_counters[0];
            if (c.counters) std::memset(c.counters, 0, size_t(c.capacity) * sizeof(int32_t));
        }
        return;
    }
    WritePending(in, s);
    s->textLength = 0;
    if (s->text) s->text[0] = 0;
    int32_t cut = s->pathDepth > 0 ? s->pathLengths[--s->pathDepth] : 0;
    s->pathLength = cut <= s->pathLength ? s->pathLength - cut : 0;
    s->path[s->pathLength] = 0;
    // Here level is still that of the closed element's children. Clearing their counters makes
    // positions start at 1 under the next parent; after the decrement the wrong table would be
    // cleared.
    if (s->level < kImdbCounterTables) {
        ImdbCounterTable& c = in.m_counters[s->level];
        if (c.counters) std::memset(c.counters, 0, size_t(c.capacity) * sizeof(int32_t));
    }
    --s->level;
}

namespace {

void FreeCounters(CImdbInterpreter& in) { in.FreeCounterTables(); }

// Level 1 loads a whole document, level 0 waits for a selection. The text buffer and the parser
// are not touched, so the caller sets them up itself.
void ResetLoading(ImdbXmlState* s, ImdbTable* table, int32_t level) {
    s->target = table;
    s->level = level;
    s->selection = nullptr;
    s->selectionLength = 0;
    s->outsideLength = 0;
    s->pathLength = 0;
    s->path[0] = 0;
    s->pathDepth = 0;
    s->textLength = 0;
    s->skipWhite = false;
    s->pending = false;
    s->attributeCount = 0;
    s->loadError = 0;
}

// With no encoding named, expat works it out from the first bytes or the XML declaration, so files
// and the engine's own UTF-16 text share one parser setup. Names and text reach the callbacks as
// UTF-8 either way.
XML_Parser NewParser() {
    XML_Parser p = XML_ParserCreate_MM(nullptr, &kSuite, nullptr);
    if (!p) return nullptr;
    XML_SetElementHandler(p, OnStart, OnEnd);
    XML_SetCharacterDataHandler(p, OnText);
    return p;
}

// The engine's code of a failed parse: a limit met in a callback, or the
// parser's own error.
int32_t ParseError(ImdbXmlState* s, XML_Parser p) {
    // A stop from a callback makes expat report only an aborted parse, so the stored limit error
    // is the useful one.
    if (s->loadError) return s->loadError;
    return Imdb::MapXmlParserError(int32_t(XML_GetErrorCode(p)));
}

// Frees rows made for attributes of an element that was never written.
void DropPendingAttributes(ImdbXmlState* s) {
    while (s->attributeCount > 0) {
        void* row = s->attributes[--s->attributeCount];
        Imdb::FreeTakenRow(s->target, row);
    }
    s->pending = false;
}

}  // namespace

// Sets up a parse that takes its text in pieces. A failure is kept in m_setup, and Feed returns it
// instead of parsing. With resetCounters false, positions go on from the counters already there.
FragmentParse::FragmentParse(CImdbInterpreter& in, ImdbTable* table, bool resetCounters) : m_in(in) {
    m_state = State(in);
    if (!m_state) {
        m_setup = Imdb::kErrOutOfLocalMemory;
        return;
    }
    if (resetCounters) FreeCounters(in);
    ResetLoading(m_state, table, 1);
    m_state->text =
        static_cast<char16_t*>(Imdb::LocalAlloc(Pool(), (size_t(kImdbXmlTextUnits) + 1) * sizeof(char16_t)));
    if (!m_state->text) {
        m_setup = 1003;
        return;
    }
    m_state->text[0] = 0;
    m_state->parser = NewParser();
    if (!m_state->parser) m_setup = 1005;
}

FragmentParse::~FragmentParse() {
    if (!m_state) return;
    if (m_state->parser) XML_ParserFree(static_cast<XML_Parser>(m_state->parser));
    m_state->parser = nullptr;
    // Needs the state's target to be the table the rows were made for, as they are freed through
    // it.
    DropPendingAttributes(m_state);
    Imdb::LocalFree(Pool(), m_state->text);
    m_state->text = nullptr;
}

int32_t FragmentParse::Feed(const char* bytes, int32_t count, bool final) {
    if (m_setup) return m_setup;
    auto p = static_cast<XML_Parser>(m_state->parser);
    // An error from Fail does not stop the parser, so XML_Parse can succeed while loadError is
    // set; both are tested.
    if (XML_Parse(p, bytes, count, final ? XML_TRUE : XML_FALSE) == XML_STATUS_ERROR || m_state->loadError)
        return ParseError(m_state, p);
    return 0;
}

int32_t FragmentParse::Feed(const char16_t* text, int32_t length, bool final) {
    // The parser takes UTF-16 little-endian bytes; the engine's text is in
    // the host order, which is little-endian on every supported host.
    static_assert(std::endian::native == std::endian::little);
    return Feed(reinterpret_cast<const char*>(text), length * 2, final);
}

// XML allows one root only, so "<a/><b/>" would fail by itself. The wrapper's start tag goes in
// once, before the first piece, and Element hides it from the rows. A piece may end inside a tag,
// since expat keeps the rest for the next call.
int32_t FragmentParse::FeedWrapped(const char16_t* text, int32_t length) {
    if (!m_opened) {
        m_opened = true;
        if (int32_t e = Feed(u"<ui4d3ugf878de>", 15, false)) return e;
    }
    return length > 0 ? Feed(text, length, false) : 0;
}

int32_t FragmentParse::Finish() {
    // With no piece fed, the start tag is still missing; content that is empty then parses as an
    // empty wrapper.
    if (!m_opened) {
        m_opened = true;
        if (int32_t e = Feed(u"<ui4d3ugf878de>", 15, false)) return e;
    }
    if (int32_t e = Feed(u"</ui4d3ugf878de>", 16, true)) return e;
    // An element left open by the last piece has no row: the data are bad.
    if (m_state->level > 1 || m_state->pending) return 1040;
    return 0;
}

// Notes the table's last row and both counters. It must be taken before the first append, since
// RollBack treats every later row as new.
TableMark MarkTable(CImdbConnection*, ImdbTable* t) {
    TableMark m;
    m.table = t;
    m.last = Imdb::LastRow(t);
    m.tokens = t->tokenCounter;
    m.nodes = t->counter;
    return m;
}

void RollBack(CImdbConnection* connection, const TableMark& m) {
    ImdbTable* t = m.table;
    if (!t) return;
    // No last row means the table was empty at the mark, so the walk begins at its first row.
    void* row = m.last ? Imdb::NextRow(t, m.last) : Imdb::FirstRow(connection, t);
    while (row) {
        // The next row is fetched first, because the current one may be gone after the delete.
        void* next = Imdb::NextRow(t, row);
        if (Level(row) != 0) Imdb::DeleteRow(connection, t, row);
        row = next;
    }
    // Names are taken back after the rows that use them; rows of level 0 were passed over in the
    // walk.
    DropTokensAbove(connection, t, m.tokens);
    t->counter = m.nodes;
}

// Turns a file name from a statement into a path for the platform, or refuses it with 1041 (too
// long) or 1042 (form not allowed). The result is written only on success.
int32_t DataFilePath(const char16_t* name, int32_t length, std::u16string* path) {
    if (length > kFileUnits) return 1041;
    std::u16string p(name, size_t(length));
    for (char16_t& c : p)
        if (c == u'/') c = u'\\';
    // Tested after slashes are turned, so "//host/x" is refused like its backslash form.
    if (p.size() >= 2 && p[0] == u'\\' && p[1] == u'\\') return 1042;
    // Components: none may climb, and wildcards only in the last one.
    size_t start = p.size() >= 2 && p[1] == u':' ? 2 : 0;
    size_t last = p.rfind(u'\\');
    for (size_t i = start; i <= p.size();) {
        size_t j = p.find(u'\\', i);
        if (j == std::u16string::npos) j = p.size();
        std::u16string_view comp(p.data() + i, j - i);
        if (comp == std::u16string_view(u"..")) return 1042;
        // A component that ends at or before the last backslash is a directory. In "in\*.xml" the
        // last backslash is at 2: "in" ends there and is checked, "*.xml" ends at 8 and may hold
        // wildcards.
        if (last != std::u16string::npos && j <= last && comp.find_first_of(u"*?") != std::u16string_view::npos)
            return 1042;
        i = j + 1;
    }
    // On the device every name is rooted; a relative one is taken from the
    // root, which the platform maps to the data folder.
    if (start == 0 && (p.empty() || p[0] != u'\\')) p.insert(p.begin(), u'\\');
    *path = std::move(p);
    return 0;
}

namespace {

// Loads one file into the state's table; 0 or the error.
int32_t LoadFile(CImdbInterpreter& in, ImdbXmlState* s, const std::u16string& file, char* readBuffer) {
    // Share mode 0: the open fails while another handle to the file is in use, and nobody can
    // change the file during the load.
    HANDLE h = CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 1002;
    XML_Parser p = NewParser();
    if (!p) {
        CloseHandle(h);
        return 1005;
    }
    // Lets StopWith reach the parser from inside a callback.
    s->parser = p;
    int32_t error = 0;
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(h, readBuffer, kReadChunk, &got, nullptr)) break;  // ends the file as if it ended
        // A file of exactly 1048576 bytes fills the first read, which is not final; the second
        // read gets 0 bytes and closes the document.
        bool final = got < DWORD(kReadChunk);
        if (XML_Parse(p, readBuffer, int(got), final ? XML_TRUE : XML_FALSE) == XML_STATUS_ERROR || s->loadError) {
            // The error code is read from the parser, so this has to happen before it is freed
            // below.
            error = ParseError(s, p);
            break;
        }
        if (final) break;
    }
    XML_ParserFree(p);
    s->parser = nullptr;
    CloseHandle(h);
    return error;
}

// Turns the table's maintained flag off for a load and remembers how it was. There is no
// destructor that turns it back, so each way out of a load must call Restore.
struct TokenModeSwitch {
    ImdbTable* table;
    bool was;
    explicit TokenModeSwitch(ImdbTable* t) : table(t), was(t && (t->flags & kTableXmlMaintained)) {
        if (t) t->flags &= ~kTableXmlMaintained;
    }
    void Restore(bool on) {
        if (!table) return;
        if (on)
            table->flags |= kTableXmlMaintained;
        else
            table->flags &= ~kTableXmlMaintained;
    }
};

ImdbTable* TableOperand(const ImdbCell* c) {
    if (!c) return nullptr;
    return static_cast<ImdbTable*>(c->table);
}

// A text operand's text and length (a token or a value cell).
bool TextOperand(const ImdbCell* c, const char16_t** text, int32_t* length) {
    if (!c || !c->text || c->length <= 0) return false;
    *text = c->text;
    *length = c->length;
    return true;
}

}  // namespace

// Takes the table from the top of the stack, then file operands until the stack is empty or an
// operand has no text. The files load as one unit: the first error takes back the rows of all of
// them.
int32_t LoadXmlFiles(CImdbInterpreter& in) {
    ImdbXmlState* s = State(in);
    if (!s) return in.Fail(1003);
    FreeCounters(in);
    ImdbTable* table = TableOperand(in.PopCell());
    if (!IsXml(table)) return in.Fail(1029);
    ResetLoading(s, table, 1);
    s->text = static_cast<char16_t*>(Imdb::LocalAlloc(Pool(), (size_t(kImdbXmlTextUnits) + 1) * sizeof(char16_t)));
    auto* readBuffer = static_cast<char*>(Imdb::LocalAlloc(Pool(), kReadChunk));
    auto release = [&] {
        DropPendingAttributes(s);
        Imdb::LocalFree(Pool(), s->text);
        Imdb::LocalFree(Pool(), readBuffer);
        s->text = nullptr;
    };
    if (!s->text || !readBuffer) {
        release();
        return in.Fail(1003);
    }
    TokenModeSwitch mode(table);
    // Taken once before the first file, so a failure in a later file also removes what the earlier
    // ones added.
    TableMark mark = MarkTable(in.m_connection, table);
    int32_t error = 0;
    while (!error && in.StackDepth() > 0) {
        ImdbCell* argument = in.PopCell();
        const char16_t* text = nullptr;
        int32_t length = 0;
        if (!TextOperand(argument, &text, &length)) break;
        // The first slash splits the operand: "in\*.xml/a/b" loads the files "in\*.xml" and
        // selects "/a/b". Folders in the file part must therefore be written with backslashes.
        int32_t cut = 0;
        while (cut < length && text[cut] != u'/') ++cut;
        std::u16string filePart;
        if ((error = DataFilePath(text, cut, &filePart)) != 0) break;
        if (cut < length) {
            // Points into the operand's text without a copy, so that text must stay in place until
            // the load ends.
            s->selection = text + cut;
            s->selectionLength = length - cut;
            s->level = 0;
        } else {
            s->selection = nullptr;
            s->selectionLength = 0;
            s->level = 1;
        }
        size_t slash = filePart.rfind(u'\\');
        // The search returns bare names, so the folder is put back in front: "\in\*.xml" gives
        // "\in\" and then "\in\a.xml".
        std::u16string directory = slash == std::u16string::npos ? std::u16string() : filePart.substr(0, slash + 1);
        WIN32_FIND_DATAW found{};
        HANDLE search = FindFirstFileW(filePart.c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) {
            error = 1001;
            break;
        }
        do {
            // In a do loop, continue goes to the condition, so the search still moves on to the
            // next entry.
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
            std::u16string name = found.cFileName;
            std::u16string file = directory + name;
            if (file.size() > size_t(kFileUnits)) {
                error = 1041;
                break;
            }
            error = LoadFile(in, s, file, readBuffer);
        } while (!error && FindNextFileW(search, &found));
        FindClose(search);
    }
    // After balanced documents the level is back where the last operand set it: 0 with a
    // selection, 1 without. Anything else means an element was left open.
    if (!error && (s->level > (s->selection ? 0 : 1) || s->pending)) error = 1040;
    if (error) {
        // Comes before RollBack: attribute rows that still wait are not in the table, so the walk
        // there would not find them.
        release();
        RollBack(in.m_connection, mark);
        mode.Restore(mode.was);
        ForgetTokenNames(in, table);
        return in.Fail(error);
    }
    release();
    mode.Restore(mode.was);
    ForgetTokenNames(in, table);
    return 1;
}

// Loads one text value as a whole document, without selection or wrapper, so it needs exactly one
// root element.
int32_t LoadXmlText(CImdbInterpreter& in) {
    ImdbTable* table = TableOperand(in.PopCell());
    ImdbCell* source = in.PopCell();
    if (!IsXml(table)) return in.Fail(1029);
    const char16_t* text = nullptr;
    int32_t length = 0;
    TextOperand(source, &text, &length);
    TokenModeSwitch mode(table);
    TableMark mark = MarkTable(in.m_connection, table);
    int32_t error = 0;
    {
        // The block ends the parse, and with it frees the parser, the text buffer and waiting
        // attribute rows, before any rollback.
        FragmentParse parse(in, table, true);
        error = parse.SetupError();
        // A missing or empty value is fed as a document of length 0, which expat refuses for
        // having no element, so the load fails instead of adding nothing.
        if (!error) error = parse.Feed(text ? text : u"", length, true);
    }
    ForgetTokenNames(in, table);
    mode.Restore(true);
    if (error) {
        RollBack(in.m_connection, mark);
        return in.Fail(error);
    }
    return 1;
}

}  // namespace ImdbXml
