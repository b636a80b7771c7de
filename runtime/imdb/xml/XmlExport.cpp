// XML export: the rows of an XML table written back as nested XML, to a
// UTF-16 file with declaration, root element, line ends and tabs (120), or
// compact into a text result (229). Nesting is rebuilt from LEVEL alone.
#include "platform/platform.h"

#include "runtime/imdb/xml/XmlOperations.h"

#include "runtime/imdb/core/Access.h"
#include "runtime/imdb/core/ErrorText.h"
#include "runtime/imdb/core/LocalPool.h"

#include <string>
#include <vector>

namespace ImdbXml {

namespace {

Imdb::LocalPool& Pool() { return Imdb::ProcessLocalPool(); }

// Markup characters are escaped in both modes. Line ends and tabs become character references only
// in a file, because an XML reader would otherwise turn a raw CR LF into one LF, and a raw tab or
// line end inside an attribute value into a space. Null means that the character is written as it
// stands.
const char16_t* Entity(char16_t c, bool file) {
    switch (c) {
    case u'"': return u"&quot;";
    case u'&': return u"&amp;";
    case u'\'': return u"&apos;";
    case u'<': return u"&lt;";
    case u'>': return u"&gt;";
    case u'\r': return file ? u"&#13;" : nullptr;
    case u'\n': return file ? u"&#10;" : nullptr;
    case u'\t': return file ? u"&#9;" : nullptr;
    default: return nullptr;
    }
}

// Output of the walk: a file (written in blocks) or the growing text buffer.
class Output {
public:
    Output(bool file, HANDLE h) : m_file(file), m_handle(h) {}
    // The handle stays with the caller and the destructor does not flush, so file output needs an
    // explicit Flush before the handle is closed.
    ~Output() {
        if (!m_file) Imdb::LocalFree(Pool(), m_text);
    }
    // Text mode needs this to succeed before the first Put. Capacity counts code units, not bytes,
    // with 8 kept in reserve: 8176 usable bytes give 4080.
    bool Start() {
        if (m_file) return true;
        m_text = static_cast<char16_t*>(Imdb::LocalAlloc(Pool(), 8176));
        m_capacity = m_text ? int32_t(Imdb::LocalUsableSize(m_text) / 2) - 8 : 0;
        return m_text != nullptr;
    }
    bool Put(const char16_t* s, int32_t n) {
        // Once a growth has failed, m_ok stays false and later text is dropped here. That is why
        // the walk can ignore the results of its many Put calls and leave one check of Ok to the
        // end.
        if (!m_ok || n <= 0) return m_ok;
        if (m_file) {
            m_block.append(s, size_t(n));
            if (m_block.size() >= 32768) Flush();
            return true;
        }
        // The extra unit is for the terminating zero, which m_length does not count. Adding twice
        // the old capacity keeps reallocations few: at capacity 4080 and length 4000, 100 more
        // units need 4101, so the new capacity is 4101 + 8160 = 12261.
        if (m_length + n + 1 > m_capacity) {
            int32_t capacity = m_length + n + 1 + 2 * m_capacity;
            void* grown = Imdb::LocalRealloc(Pool(), m_text, size_t(capacity) * sizeof(char16_t));
            if (!grown) return m_ok = false;
            m_text = static_cast<char16_t*>(grown);
            m_capacity = capacity;
        }
        std::memcpy(m_text + m_length, s, size_t(n) * sizeof(char16_t));
        m_length += n;
        m_text[m_length] = 0;
        return true;
    }
    bool Put(const char16_t* s) { return Put(s, int32_t(std::char_traits<char16_t>::length(s))); }
    // Stretches without special characters go out in one piece: for a&b the calls write a, then
    // the entity, then b.
    bool PutEscaped(const char16_t* s, int32_t n) {
        int32_t from = 0;
        for (int32_t i = 0; i < n; ++i) {
            if (const char16_t* e = Entity(s[i], m_file)) {
                Put(s + from, i - from);
                Put(e);
                from = i + 1;
            }
        }
        return Put(s + from, n - from);
    }
    bool Tabs(int32_t n) {
        for (int32_t i = 0; i < n; ++i) Put(u"\t", 1);
        return m_ok;
    }
    bool LineEnd() { return m_file ? Put(u"\r\n", 2) : m_ok; }
    void Flush() {
        if (!m_file || m_block.empty()) return;
        // Write errors are not reported: the export goes on as far as it can.
        DWORD written = 0;
        WriteFile(m_handle, m_block.data(), DWORD(m_block.size() * 2), &written, nullptr);
        m_block.clear();
    }
    bool Ok() const { return m_ok; }
    // Ownership of the buffer passes to the caller. Clearing m_text keeps the destructor from
    // freeing it as well.
    char16_t* Take(int32_t* length) {
        char16_t* t = m_text;
        *length = m_length;
        m_text = nullptr;
        return t;
    }

private:
    bool m_file;
    HANDLE m_handle;
    std::u16string m_block;
    char16_t* m_text = nullptr;
    int32_t m_capacity = 0;
    int32_t m_length = 0;
    bool m_ok = true;
};

// The start tag of the newest element stays open, without its closing bracket, until the next row
// shows whether an attribute, a child or something else follows. Until then pending holds that
// element's text and depth its level. The shared state's openElements holds the name tokens whose
// end tags are still due. Both exports fill this struct by position, so a change in the order of
// fields must be made there too.
struct Walk {
    CImdbInterpreter& in;
    ImdbXmlState* s;
    ImdbTable* t;
    Output& out;
    const char16_t* const* names;
    const int32_t* lengths;
    uint32_t nameCount;
    int32_t depth = 0;
    const char16_t* pending = nullptr;
    int32_t pendingLength = 0;
    bool file;

    void Name(int32_t token) {
        // Tokens count from 1 and the name array from 0. A token outside the range writes nothing.
        if (token >= 1 && uint32_t(token) <= nameCount) out.Put(names[token - 1], lengths[token - 1]);
    }
    void CloseStartTag() {
        out.Put(u">", 1);
        if (pending) out.PutEscaped(pending, pendingLength);
        // The text belongs to this one start tag, so it is cleared before another element is
        // handled.
        pending = nullptr;
    }
    void EndTag(int32_t token) {
        // Pop gives 0 when the stack is empty, and then there is no tag to write.
        if (token == 0) return;
        out.Put(u"</", 2);
        Name(token);
        out.Put(u">", 1);
        out.LineEnd();
    }
    int32_t Pop() { return s->openCount > 0 ? s->openElements[--s->openCount] : 0; }
    bool Open(void* row, int32_t level, bool indent = true) {
        // A full stack refuses the element before anything is written for it, and Row turns that
        // into error 1036.
        if (s->openCount >= kImdbXmlPathStack) return false;
        s->openElements[s->openCount++] = Token(row);
        pending = ValueOf(t, row, &pendingLength);
        // Top-level elements start at the margin and level 3 gets two tabs.
        if (file && indent) out.Tabs(level - 1);
        out.Put(u"<", 1);
        Name(Token(row));
        return true;
    }
    void Attribute(void* row) {
        out.Put(u" ", 1);
        Name(Token(row));
        out.Put(u"=\"", 2);
        int32_t n = 0;
        if (const char16_t* v = ValueOf(t, row, &n)) out.PutEscaped(v, n);
        out.Put(u"\"", 1);
    }
    // 0 or the error.
    int32_t Row(void* row) {
        int32_t level = Level(row);
        if (level == depth && IsAttribute(row)) {
            Attribute(row);
            return 0;
        }
        bool afterText = false;
        if (level == depth) {
            // A row of the same level ends the element before it, which had no children.
            CloseStartTag();
            EndTag(Pop());
        } else if (level > depth) {
            // Tabs after an element's own text would become part of that
            // text when the file is read again: the child follows it directly.
            afterText = pending != nullptr;
            if (pending)
                CloseStartTag();
            else if (depth > 0) {
                // At depth 0 no element is open yet, so the first row has no start tag to finish.
                out.Put(u">", 1);
                out.LineEnd();
            }
            depth = level;
        } else {
            CloseStartTag();
            // Closes the open elements down to and including the one at the new row's level. From
            // depth 3 to level 2 it ends the level 3 element, writes one tab, ends the level 2
            // element and stops at depth 1; Open then starts the new sibling.
            for (;;) {
                EndTag(Pop());
                --depth;
                if (depth < level) break;
                if (file && depth >= 2) out.Tabs(depth - 1);
            }
            depth = level;
        }
        return Open(row, level, !afterText) ? 0 : 1036;
    }
    void End() {
        // This assumes that at least one element was opened, which holds because both exports
        // return early when Prepare finds no node row.
        CloseStartTag();
        while (s->openCount > 0) {
            EndTag(Pop());
            // The tabs belong to the next end tag: with two elements left the inner one gets one
            // tab, and the last one gets none.
            if (file && s->openCount >= 2) out.Tabs(s->openCount - 1);
        }
    }
};

// The table operand of an export: a cell whose table field holds it.
ImdbTable* TableOf(const ImdbCell* c) { return c ? static_cast<ImdbTable*>(c->table) : nullptr; }

// Checks and names shared by both exports; the first node row, or null
// with *error set (0 when the table holds token rows only).
void* Prepare(CImdbInterpreter& in, ImdbTable* t, int32_t* error, const char16_t* const** names,
              const int32_t** lengths, uint32_t* count) {
    *error = 0;
    void* first = t ? Imdb::FirstRow(in.m_connection, t) : nullptr;
    if (!first) {
        *error = 1028;
        return nullptr;
    }
    if (!IsXml(t)) {
        *error = 1029;
        return nullptr;
    }
    *names = TokenNames(in, t, count, lengths);
    if (!*names) {
        *error = in.m_error ? in.m_error : 7;
        // An error already set by the interpreter is passed on; 7 stands in only when there is
        // none.
        return nullptr;
    }
    void* row = first;
    while (row && Level(row) == 0) row = Imdb::NextRow(t, row);
    return row;
}

// The rows in table order, except that the attributes of an element (kept
// in the reverse of their order in the start tag) are written in document
// order, so that a saved document keeps its attribute order.
int32_t RunWalk(Walk& w, void* row) {
    // The state outlives a single walk, and a walk that stopped with an error leaves its entries
    // on the stack.
    w.s->openCount = 0;
    std::vector<void*> attributes;
    while (row) {
        if (Level(row) == 0) {
            row = Imdb::NextRow(w.t, row);
            continue;
        }
        if (IsAttribute(row) && Level(row) == w.depth) {
            attributes.clear();
            // Attribute rows have the level of their own element, so the run ends at the first row
            // that is no attribute or has another level. Rows stored as c, b, a come out as a, b,
            // c.
            while (row && IsAttribute(row) && Level(row) == w.depth) {
                attributes.push_back(row);
                row = Imdb::NextRow(w.t, row);
            }
            for (auto it = attributes.rbegin(); it != attributes.rend(); ++it) w.Attribute(*it);
            continue;
        }
        // An error leaves without End, so the elements still open get no end tags.
        if (int32_t e = w.Row(row)) return e;
        row = Imdb::NextRow(w.t, row);
    }
    w.End();
    return 0;
}

}  // namespace

int32_t ExportXmlTable(CImdbInterpreter& in) {
    // The file name lies on top of the stack and the table below it.
    ImdbCell* fileOperand = in.PopCell();
    ImdbTable* t = TableOf(in.PopCell());
    ImdbXmlState* s = State(in);
    if (!s) return in.Fail(Imdb::kErrOutOfLocalMemory);
    const char16_t* name = fileOperand ? fileOperand->text : nullptr;
    int32_t nameLength = name ? fileOperand->length : 0;
    std::u16string path;
    if (!name || nameLength <= 0) return in.Fail(53);
    if (int32_t e = DataFilePath(name, nameLength, &path)) return in.Fail(e);
    const char16_t* const* names = nullptr;
    const int32_t* lengths = nullptr;
    uint32_t count = 0;
    int32_t error = 0;
    void* row = Prepare(in, t, &error, &names, &lengths, &count);
    if (error) return in.Fail(error);
    // The name and table checks come first because CREATE_ALWAYS empties an existing file. An
    // operand that fails them leaves the old file untouched.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return in.Fail(55);
    if (!row) {
        CloseHandle(h);
        return 1;
    }
    Output out(true, h);
    const unsigned char bom[2] = {0xFF, 0xFE};
    DWORD written = 0;
    // The byte order mark for little-endian UTF-16 goes straight to the handle. It still comes
    // first, since Output has written nothing yet.
    WriteFile(h, bom, 2, &written, nullptr);
    out.Put(u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<root>\r\n");
    Walk w{in, s, t, out, names, lengths, count, 0, nullptr, 0, true};
    error = RunWalk(w, row);
    if (!error) out.Put(u"</root>\r\n");
    // After a walk error the root end tag is missing, but what was gathered is still written out
    // before the handle closes.
    out.Flush();
    CloseHandle(h);
    if (error) return in.Fail(error);
    in.m_rowsAffected = int64_t(Imdb::RowCount(t));
    return 1;
}

int32_t ExportXmlTableToText(CImdbInterpreter& in) {
    ImdbTable* t = TableOf(in.PopCell());
    ImdbXmlState* s = State(in);
    if (!s) return in.Fail(Imdb::kErrOutOfLocalMemory);
    const char16_t* const* names = nullptr;
    const int32_t* lengths = nullptr;
    uint32_t count = 0;
    int32_t error = 0;
    void* row = Prepare(in, t, &error, &names, &lengths, &count);
    if (error) return in.Fail(error);
    if (!row) return 1;
    Output out(false, nullptr);
    if (!out.Start()) return in.Fail(Imdb::kErrOutOfLocalMemory);
    Walk w{in, s, t, out, names, lengths, count, 0, nullptr, 0, false};
    error = RunWalk(w, row);
    // The walk reports only its own errors; a buffer that could not grow shows up here.
    if (!error && !out.Ok()) error = 813;
    if (error) return in.Fail(error);
    // The former result is given up only now, so a failed export leaves it in place, while the
    // destructor of Output frees the unfinished buffer.
    Imdb::LocalFree(Pool(), s->textResult);
    s->textResult = out.Take(&s->textResultLength);
    return 1;
}

// The text still belongs to the state: the pointer is good only until the next successful text
// export frees it. Without a state the result is null with length 0.
const char16_t* TextResult(CImdbInterpreter& in, int32_t* length) {
    auto* s = static_cast<ImdbXmlState*>(in.m_xml);
    *length = s ? s->textResultLength : 0;
    return s ? s->textResult : nullptr;
}

}  // namespace ImdbXml
