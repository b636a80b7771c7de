// CMarkup over tinyxml2. The tree is parsed without tinyxml2's entity
// processing: text and attribute values stay in their escaped form in the
// tree, are unescaped here when read and escaped here when set, so every
// entity is decoded exactly once (tinyxml2 9 garbles an unknown entity that
// follows a numeric one, and decodes &#0; and out-of-range references into
// invalid bytes). Unknown or invalid references are kept as they stand.
#include "platform/platform.h"

#include "platform/markup/Markup.h"

#include <tinyxml2.h>

#include <cctype>
#include <string>
#include <string_view>

using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;
using tinyxml2::XMLNode;
using tinyxml2::XMLText;

namespace {

// Element names of up to this many ASCII characters are converted on the
// stack: the common case of every search.
constexpr size_t kShortName = 64;

// Holds a UTF-8 copy of a name for as long as a tinyxml2 call needs it. m_p may point into the
// object's own buffer, so the object must outlive each use of Get() and should not be copied.
class Utf8Name {
public:
    explicit Utf8Name(const char16_t* name) {
        if (!name || !*name) return;
        size_t n = 0;
        // Stops at the terminator, at the first non-ASCII character or after 64 characters. A name
        // of exactly 64 still ends on its terminator and stays on the stack, with the 65th byte
        // for the zero; one of 65 takes the long path.
        while (name[n] && name[n] < 0x80 && n < kShortName) {
            m_buf[n] = static_cast<char>(name[n]);
            ++n;
        }
        if (!name[n]) {
            m_buf[n] = 0;
            m_p = m_buf;
        } else {
            m_long = plat::ToUtf8(name);
            m_p = m_long.c_str();
        }
    }
    // Null for "any name".
    const char* Get() const { return m_p; }

private:
    char m_buf[kShortName + 1];
    std::string m_long;
    const char* m_p = nullptr;
};

// XML names: a letter, '_' or ':' (or any non-ASCII character) first, then
// also digits, '-' and '.'. Anything else would make the document unreadable.
bool IsValidName(const char* name) {
    if (!name || !*name) return false;
    for (const char* p = name; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        bool start = c >= 0x80 || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':';
        if (start) continue;
        // Digits, '-' and '.' get this far, and none of them may come first: "a1" passes, "1a"
        // does not.
        if (p == name) return false;
        if (!((c >= '0' && c <= '9') || c == '-' || c == '.')) return false;
    }
    return true;
}

// Older list files name attributes by bare numbers ("0", "1" ...), which XML
// does not allow. Such a document is read by giving those names a prefix that
// no writer uses; lookups and output take the prefix off again.
constexpr std::string_view kNumericPrefix = "_._";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Returns a pointer into the same string, so nothing is allocated and the result lives as long as
// the name in the tree. "_._0" gives "0", while "_._x" is returned whole because no digit follows
// the prefix.
const char* OutsideName(const char* name) {
    std::string_view n(name);
    if (n.size() > kNumericPrefix.size() && n.substr(0, kNumericPrefix.size()) == kNumericPrefix &&
        IsDigit(n[kNumericPrefix.size()]))
        return name + kNumericPrefix.size();
    return name;
}

// The text with every attribute name that begins with a digit prefixed;
// false when there was none (the document is then broken for another reason).
bool PrefixNumericAttributes(const std::string& in, std::string& out) {
    // One pass copies the text and adds only prefixes: <a 0="x"> becomes <a _._0="x">. Comments,
    // CDATA sections, processing instructions and end tags are copied unchanged, since a digit
    // after a space there is no attribute name.
    bool changed = false;
    out.clear();
    out.reserve(in.size() + 64);
    size_t i = 0;
    const size_t n = in.size();
    // Copies up to and including the end mark, or the whole rest when the mark is missing. Either
    // way i moves forward, so the outer loop ends even on broken input.
    auto skipTo = [&](std::string_view end) {
        size_t e = in.find(end, i);
        size_t stop = e == std::string::npos ? n : e + end.size();
        out.append(in, i, stop - i);
        i = stop;
    };
    while (i < n) {
        if (in[i] != '<') {
            out += in[i++];
            continue;
        }
        // The longer openings must be tested before "<!" below, which would end a comment or a
        // CDATA section at its first '>'.
        if (in.compare(i, 4, "<!--") == 0) {
            skipTo("-->");
            continue;
        }
        if (in.compare(i, 9, "<![CDATA[") == 0) {
            skipTo("]]>");
            continue;
        }
        if (in.compare(i, 2, "<?") == 0) {
            skipTo("?>");
            continue;
        }
        if (in.compare(i, 2, "<!") == 0 || in.compare(i, 2, "</") == 0) {
            skipTo(">");
            continue;
        }
        // A start tag: its name, then attributes up to '>' outside quotes.
        out += in[i++];
        while (i < n && in[i] != '>' && in[i] != '/' && !std::isspace(static_cast<unsigned char>(in[i])))
            out += in[i++];
        while (i < n && in[i] != '>') {
            char c = in[i];
            // A quoted value is copied in one piece, so neither a '>' nor a digit after a space
            // inside it is taken for markup.
            if (c == '"' || c == '\'') {
                size_t e = in.find(c, i + 1);
                size_t stop = e == std::string::npos ? n : e + 1;
                out.append(in, i, stop - i);
                i = stop;
                continue;
            }
            // Only a digit directly after white space starts a name; the 1 in a1="x" follows a
            // letter and is left alone.
            bool nameStart = IsDigit(c) && i > 0 && std::isspace(static_cast<unsigned char>(in[i - 1]));
            if (nameStart) {
                out += kNumericPrefix;
                changed = true;
            }
            out += in[i++];
        }
    }
    return changed;
}

// Expects a valid code point, which DecodeReference ensures by refusing surrogates and values
// above 0x10FFFF. U+20AC takes the three-byte branch and becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Decodes the reference body between '&' and ';'; 0 when it is not one.
char32_t DecodeReference(std::string_view ref) {
    if (ref == "lt") return '<';
    if (ref == "gt") return '>';
    if (ref == "amp") return '&';
    if (ref == "quot") return '"';
    if (ref == "apos") return '\'';
    // Zero can serve as the failure value because "#0" is no valid reference either. "#65" and
    // "#x41" both give 'A'; the x must be lower case, the hex digits may be either.
    if (ref.size() < 2 || ref[0] != '#') return 0;
    bool hex = ref[1] == 'x';
    size_t i = hex ? 2 : 1;
    if (i == ref.size()) return 0;
    char32_t cp = 0;
    for (; i < ref.size(); ++i) {
        char c = ref[i];
        unsigned d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return 0;
        cp = cp * (hex ? 16 : 10) + d;
        // Checked after each digit, so cp stays small enough that the next multiplication by 16
        // cannot overflow 32 bits.
        if (cp > 0x10FFFF) return 0;
    }
    // Surrogate halves are not characters and have no valid UTF-8 form.
    if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
    return cp;
}

// Longest reference body worth looking at ("#x10FFFF", "quot").
constexpr size_t kMaxReference = 10;

void AppendUnescaped(std::string& out, std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        size_t amp = s.find('&', i);
        if (amp == std::string_view::npos) {
            out.append(s.substr(i));
            return;
        }
        out.append(s.substr(i, amp - i));
        size_t semi = s.find(';', amp + 1);
        char32_t cp = 0;
        // The limit also keeps a lone '&' from being paired with a semicolon far away in the text.
        if (semi != std::string_view::npos && semi - amp - 1 <= kMaxReference)
            cp = DecodeReference(s.substr(amp + 1, semi - amp - 1));
        if (cp) {
            AppendUtf8(out, cp);
            // Goes on behind the semicolon, so decoded characters are not looked at again:
            // "&amp;lt;" yields "&lt;" and not "<".
            i = semi + 1;
        } else {
            out += '&';
            // Only the '&' is consumed, so a reference inside the rejected stretch is still found.
            // In "&foo&lt;" the first try sees "foo&lt" and fails; the second '&' then decodes to
            // '<'.
            i = amp + 1;
        }
    }
}

enum class Escape { Text, Attrib };

// Text escapes the markup characters and CR (which a parser would turn into
// LF); attribute values also quotes, LF and tab (which a conforming parser
// would turn into spaces).
void AppendEscaped(std::string& out, std::string_view s, Escape kind) {
    for (char c : s) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '\r': out += "&#13;"; break;
        case '"': out += kind == Escape::Attrib ? "&quot;" : "\""; break;
        case '\'': out += kind == Escape::Attrib ? "&apos;" : "'"; break;
        case '\n': out += kind == Escape::Attrib ? "&#10;" : "\n"; break;
        case '\t': out += kind == Escape::Attrib ? "&#9;" : "\t"; break;
        default: out += c;
        }
    }
}

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Text made only of white space is written as character references: the
// parser drops white-space-only text, and the value must read back as set.
std::string EscapeData(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 8);
    // An empty string counts as not all space and comes out empty. A space followed by LF becomes
    // "&#32;&#10;", whereas " a" goes through the ordinary escaping.
    bool allSpace = !s.empty();
    for (char c : s)
        if (!IsXmlSpace(c)) {
            allSpace = false;
            break;
        }
    if (allSpace) {
        for (char c : s) {
            out += "&#";
            out += std::to_string(static_cast<int>(c));
            out += ';';
        }
    } else {
        AppendEscaped(out, s, Escape::Text);
    }
    return out;
}

// Null, which tinyxml2 returns for a missing attribute, and an empty value both give an empty
// string. Text without '&' is converted directly, without the extra buffer.
CString Unescaped(const char* s) {
    if (!s || !*s) return CString();
    std::string_view v(s);
    if (v.find('&') == std::string_view::npos) return CString(plat::FromUtf8(v));
    std::string out;
    out.reserve(v.size());
    AppendUnescaped(out, v);
    return CString(plat::FromUtf8(out));
}

bool HasElementChild(const XMLElement* e) { return e->FirstChildElement() != nullptr; }

// An element that holds other elements has no data here, even if text stands between them.
// Otherwise the text nodes are joined and comments skipped: a<!--x-->b reads as "ab". The joining
// also puts together the sections into which PrintText splits a CDATA value.
CString ElemData(const XMLElement* e) {
    if (!e || HasElementChild(e)) return CString();
    const XMLNode* first = e->FirstChild();
    if (!first) return CString();
    if (!first->NextSibling() && first->ToText()) {
        const XMLText* t = first->ToText();
        // CDATA content is literal: an "&lt;" in it is four characters and must not be decoded.
        return t->CData() ? CString(plat::FromUtf8(t->Value())) : Unescaped(t->Value());
    }
    std::string out;
    for (const XMLNode* n = first; n; n = n->NextSibling()) {
        const XMLText* t = n->ToText();
        if (!t) continue;
        if (t->CData())
            out += t->Value();
        else
            AppendUnescaped(out, t->Value());
    }
    return CString(plat::FromUtf8(out));
}

// Replaces the text of an element that holds no elements.
bool SetElemData(XMLDocument& doc, XMLElement* e, const char16_t* data, int flags) {
    // Refusing an element with element children keeps DeleteChildren from freeing nodes that a
    // position may point to. Comments in the element are removed together with its old text.
    if (!e || HasElementChild(e)) return false;
    e->DeleteChildren();
    // Null or empty data leaves the element without children, and PrintElement then writes it as
    // an empty tag.
    if (!data || !*data) return true;
    std::string utf8 = plat::ToUtf8(data);
    XMLText* t;
    if (flags & CMarkup::MNF_WITHCDATA) {
        // CDATA is stored raw, as ElemData and PrintText expect; escaping it here would make the
        // escapes part of the value.
        t = doc.NewText(utf8.c_str());
        t->SetCData(true);
    } else {
        t = doc.NewText(EscapeData(utf8).c_str());
    }
    e->InsertEndChild(t);
    return true;
}

const char kEol[] = "\r\n";

// Declared ahead because PrintElement and PrintNode call each other, one level of recursion for
// each level of the tree.
void PrintNode(std::string& out, const XMLNode* node);

void PrintText(std::string& out, const XMLText* t) {
    if (!t->CData()) {
        // Ordinary text is kept escaped in the tree and goes out as it is; escaping it again would
        // turn "&lt;" into "&amp;lt;".
        out += t->Value();
        return;
    }
    // "]]>" cannot stand inside a section: close it between "]]" and ">".
    // A CR would be read back as LF: it goes between two sections as a
    // reference.
    std::string_view v(t->Value());
    out += "<![CDATA[";
    for (size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '\r') {
            out += "]]>&#13;<![CDATA[";
            continue;
        }
        // The value a]]>b is written as <![CDATA[a]]]]><![CDATA[>b]]>, which reads back as two
        // sections that ElemData joins.
        if (v[i] == '>' && i >= 2 && v[i - 1] == ']' && v[i - 2] == ']') out += "]]><![CDATA[";
        out += v[i];
    }
    out += "]]>";
}

void PrintElement(std::string& out, const XMLElement* e) {
    out += '<';
    out += e->Name();
    for (const tinyxml2::XMLAttribute* a = e->FirstAttribute(); a; a = a->Next()) {
        out += ' ';
        // The prefix is taken off again, so the output shows the bare number and SetDoc has to
        // take its second attempt to read it back.
        out += OutsideName(a->Name());
        out += "=\"";
        // Values are held escaped; only a quote read from a value in single
        // quotes can still stand bare.
        for (const char* p = a->Value(); *p; ++p) {
            if (*p == '"')
                out += "&quot;";
            else
                out += *p;
        }
        out += '"';
    }
    const XMLNode* first = e->FirstChild();
    if (!first) {
        out += "/>";
        return;
    }
    out += '>';
    bool textOnly = true;
    // Line ends are added only where something other than text is present. In an element with
    // nothing but text they would become part of its data.
    for (const XMLNode* n = first; n && textOnly; n = n->NextSibling()) textOnly = n->ToText() != nullptr;
    if (textOnly) {
        for (const XMLNode* n = first; n; n = n->NextSibling()) PrintText(out, n->ToText());
    } else {
        out += kEol;
        for (const XMLNode* n = first; n; n = n->NextSibling()) {
            PrintNode(out, n);
            out += kEol;
        }
    }
    out += "</";
    out += e->Name();
    out += '>';
}

void PrintNode(std::string& out, const XMLNode* node) {
    if (const XMLElement* e = node->ToElement()) {
        PrintElement(out, e);
    } else if (const XMLText* t = node->ToText()) {
        PrintText(out, t);
    } else if (node->ToDeclaration()) {
        out += "<?";
        out += node->Value();
        out += "?>";
    } else if (node->ToComment()) {
        out += "<!--";
        out += node->Value();
        out += "-->";
    } else if (node->ToUnknown()) {
        out += "<!";
        out += node->Value();
        out += '>';
    }
}

}  // namespace

// The false switches off tinyxml2's entity processing, on which all escaping and unescaping here
// depends.
CMarkup::CMarkup() : m_doc(std::make_unique<XMLDocument>(false, tinyxml2::PRESERVE_WHITESPACE)) {}

// The result of the parse is not reported: after a failure the document is empty and m_error holds
// the message.
CMarkup::CMarkup(const char16_t* doc) : CMarkup() { SetDoc(doc); }

// Defined where tinyxml2.h is included, because deleting the document needs its complete type.
CMarkup::~CMarkup() = default;

// The node whose children FindElem and Add work on. A null m_parent stands for the top level,
// where the document itself is the parent.
XMLNode* CMarkup::Level() const {
    return m_parent ? static_cast<XMLNode*>(m_parent) : static_cast<XMLNode*>(m_doc.get());
}

bool CMarkup::SetDoc(const char16_t* doc) {
    // Clearing frees all nodes, so the three positions must be dropped with it. Null or empty text
    // is no error and leaves an empty document.
    m_doc->Clear();
    ResetPos();
    m_error.Empty();
    if (!doc || !*doc) return true;
    std::string utf8 = plat::ToUtf8(doc);
    if (m_doc->Parse(utf8.data(), utf8.size()) != tinyxml2::XML_SUCCESS) {
        std::string lenient;
        // The second attempt is made only if a numeric name was really prefixed; otherwise the
        // same text would fail again.
        if (PrefixNumericAttributes(utf8, lenient) &&
            m_doc->Parse(lenient.data(), lenient.size()) == tinyxml2::XML_SUCCESS && m_doc->RootElement())
            return true;
        // Parsed once more so that the message describes the caller's text and not the prefixed
        // copy. It is copied before Clear, which also resets the error.
        m_doc->Parse(utf8.data(), utf8.size());
        m_error = CString(plat::FromUtf8(m_doc->ErrorStr()));
        m_doc->Clear();
        return false;
    }
    if (!m_doc->RootElement()) {
        m_error = u"No root element";
        m_doc->Clear();
        return false;
    }
    return true;
}

CString CMarkup::GetDoc() const {
    std::string out;
    for (const XMLNode* n = m_doc->FirstChild(); n; n = n->NextSibling()) {
        PrintNode(out, n);
        out += kEol;
    }
    return CString(plat::FromUtf8(out));
}

// SetDoc requires only that a root exists, and AddElem at the top level can put a second element
// beside it. Either no root or two roots gives false here.
bool CMarkup::IsWellFormed() const {
    const XMLElement* root = m_doc->RootElement();
    return root && !root->NextSiblingElement();
}

void CMarkup::ResetPos() {
    m_parent = nullptr;
    m_pos = nullptr;
    m_child = nullptr;
}

void CMarkup::ResetMainPos() {
    m_pos = nullptr;
    m_child = nullptr;
}

void CMarkup::ResetChildPos() { m_child = nullptr; }

// Searches after the main position, or from the start of the level if there is none, so repeated
// calls visit the matches in turn. A null or empty name matches any element. When nothing is found
// the positions stay as they were.
bool CMarkup::FindElem(const char16_t* name) {
    Utf8Name n(name);
    XMLElement* e = m_pos ? m_pos->NextSiblingElement(n.Get()) : Level()->FirstChildElement(n.Get());
    if (!e) return false;
    m_pos = e;
    m_child = nullptr;
    return true;
}

bool CMarkup::FindChildElem(const char16_t* name) {
    // With no main position, the first element of the level becomes it.
    if (!m_pos && !FindElem()) return false;
    Utf8Name n(name);
    XMLElement* e = m_child ? m_child->NextSiblingElement(n.Get()) : m_pos->FirstChildElement(n.Get());
    if (!e) return false;
    m_child = e;
    return true;
}

bool CMarkup::IntoElem() {
    if (!m_pos) return false;
    m_parent = m_pos;
    // The selected child becomes the main position, so the next FindElem goes on after it. Without
    // one m_pos is null and the search begins at the first child.
    m_pos = m_child;
    m_child = nullptr;
    return true;
}

bool CMarkup::OutOfElem() {
    if (!m_parent) return false;
    // The reverse of IntoElem: the element just left becomes the child position. m_child is
    // therefore always a child of m_pos, which RemoveChildElem relies on.
    m_child = m_pos;
    m_pos = m_parent;
    XMLNode* up = m_parent->Parent();
    // The parent of a root element is the document, for which ToElement gives null, and that is
    // the mark of the top level.
    m_parent = up ? up->ToElement() : nullptr;
    return true;
}

// All adding and inserting ends here. child selects the level below m_pos instead of the current
// one, insert places the element before the position instead of after it. A missing or invalid
// name fails before anything is created.
bool CMarkup::Add(bool child, bool insert, const char16_t* name, const char16_t* data, int flags) {
    if (child && !m_pos) return false;
    Utf8Name n(name);
    if (!IsValidName(n.Get())) return false;
    XMLNode* level = child ? static_cast<XMLNode*>(m_pos) : Level();
    // A reference to the member, so that the assignment to cur below moves the right position to
    // the new element.
    XMLElement*& cur = child ? m_child : m_pos;
    XMLElement* e = m_doc->NewElement(n.Get());
    SetElemData(*m_doc, e, data, flags);
    if (!insert) {
        // The element goes directly after the current one, not to the end of the level. As the
        // position moves along, a series of calls keeps its order.
        if (cur)
            level->InsertAfterChild(cur, e);
        else
            level->InsertEndChild(e);
    } else {
        // Before the current element, or before the first element of the
        // level (after a declaration or comments in front of it).
        XMLNode* before = cur ? static_cast<XMLNode*>(cur) : level->FirstChildElement();
        // The insertion is expressed as "after the previous sibling". With a declaration, then
        // <a/>, and no position, inserting b finds the declaration as prev and puts b between the
        // two. In a level without elements it goes behind whatever is there.
        XMLNode* prev = before ? before->PreviousSibling() : level->LastChild();
        if (prev)
            level->InsertAfterChild(prev, e);
        else
            level->InsertFirstChild(e);
    }
    cur = e;
    // m_pos has moved to the new element, so the old child position no longer belongs to it.
    if (!child) m_child = nullptr;
    return true;
}

bool CMarkup::AddElem(const char16_t* name, const char16_t* data, int flags) {
    return Add(false, false, name, data, flags);
}
bool CMarkup::AddElem(const char16_t* name, int value, int flags) {
    // The temporary string lives until the full expression ends, so its pointer is valid during
    // the whole call to Add. The other number overloads rely on the same.
    return Add(false, false, name, plat::FromUtf8(std::to_string(value)).c_str(), flags);
}
bool CMarkup::InsertElem(const char16_t* name, const char16_t* data, int flags) {
    return Add(false, true, name, data, flags);
}
bool CMarkup::InsertElem(const char16_t* name, int value, int flags) {
    return Add(false, true, name, plat::FromUtf8(std::to_string(value)).c_str(), flags);
}
bool CMarkup::AddChildElem(const char16_t* name, const char16_t* data, int flags) {
    return Add(true, false, name, data, flags);
}
bool CMarkup::AddChildElem(const char16_t* name, int value, int flags) {
    return Add(true, false, name, plat::FromUtf8(std::to_string(value)).c_str(), flags);
}
bool CMarkup::InsertChildElem(const char16_t* name, const char16_t* data, int flags) {
    return Add(true, true, name, data, flags);
}
bool CMarkup::InsertChildElem(const char16_t* name, int value, int flags) {
    return Add(true, true, name, plat::FromUtf8(std::to_string(value)).c_str(), flags);
}

// The position moves to the element before the removed one, so that a
// FindElem loop that removes goes on with the element after it.
bool CMarkup::RemoveElem() {
    if (!m_pos) return false;
    // Must be read before DeleteChild frees the node. When the first element is removed, prev is
    // null and the next FindElem starts again at the beginning of the level, which is now the
    // element that followed.
    XMLElement* prev = m_pos->PreviousSiblingElement();
    Level()->DeleteChild(m_pos);
    m_pos = prev;
    m_child = nullptr;
    return true;
}

bool CMarkup::RemoveChildElem() {
    if (!m_child) return false;
    XMLElement* prev = m_child->PreviousSiblingElement();
    m_pos->DeleteChild(m_child);
    // Works like RemoveElem one level down: FindChildElem goes on with the element after the
    // removed one.
    m_child = prev;
    return true;
}

CString CMarkup::GetTagName() const { return m_pos ? CString(plat::FromUtf8(m_pos->Name())) : CString(); }
CString CMarkup::GetChildTagName() const { return m_child ? CString(plat::FromUtf8(m_child->Name())) : CString(); }
// Empty data can mean no position, an empty element or one that holds elements; the result does
// not tell them apart.
CString CMarkup::GetData() const { return ElemData(m_pos); }
CString CMarkup::GetChildData() const { return ElemData(m_child); }

// An element with a selected child holds an element, so SetElemData refuses it and m_child cannot
// be left pointing to a freed node.
bool CMarkup::SetData(const char16_t* data, int flags) { return SetElemData(*m_doc, m_pos, data, flags); }
bool CMarkup::SetData(int value) { return SetData(plat::FromUtf8(std::to_string(value)).c_str()); }
bool CMarkup::SetChildData(const char16_t* data, int flags) { return SetElemData(*m_doc, m_child, data, flags); }
bool CMarkup::SetChildData(int value) { return SetChildData(plat::FromUtf8(std::to_string(value)).c_str()); }

CString CMarkup::ReadAttrib(const XMLElement* elem, const char16_t* name) {
    Utf8Name n(name);
    if (!elem || !n.Get()) return CString();
    // A name such as "0" is stored in the tree as "_._0", so it must be looked up under that name.
    if (IsDigit(*n.Get())) {
        std::string prefixed(kNumericPrefix);
        prefixed += n.Get();
        return Unescaped(elem->Attribute(prefixed.c_str()));
    }
    return Unescaped(elem->Attribute(n.Get()));
}

CString CMarkup::GetAttrib(const char16_t* name) const { return ReadAttrib(m_pos, name); }

CString CMarkup::GetChildAttrib(const char16_t* name) const { return ReadAttrib(m_child, name); }

// n counts from 0 in document order; a negative or too large n gives an empty string.
CString CMarkup::GetAttribName(int n) const {
    if (!m_pos || n < 0) return CString();
    const tinyxml2::XMLAttribute* a = m_pos->FirstAttribute();
    for (; a && n > 0; --n) a = a->Next();
    return a ? CString(plat::FromUtf8(OutsideName(a->Name()))) : CString();
}

// The name passed to visit points into the tree and is valid only while that attribute exists; the
// value is an unescaped copy.
void CMarkup::ForEachAttrib(const std::function<void(const char* name, const CString& value)>& visit) const {
    if (!m_pos) return;
    for (const tinyxml2::XMLAttribute* a = m_pos->FirstAttribute(); a; a = a->Next())
        visit(OutsideName(a->Name()), Unescaped(a->Value()));
}

bool CMarkup::SetElemAttrib(XMLElement* elem, const char16_t* name, const char16_t* value) {
    Utf8Name n(name);
    // A name that begins with a digit is refused, so numeric attributes can be read but not set.
    if (!elem || !IsValidName(n.Get())) return false;
    std::string v;
    // A null value writes an empty attribute and does not remove it. SetAttribute replaces an
    // existing value of that name and keeps its own copy, so v may go away afterwards.
    if (value) AppendEscaped(v, plat::ToUtf8(value), Escape::Attrib);
    elem->SetAttribute(n.Get(), v.c_str());
    return true;
}

bool CMarkup::SetAttrib(const char16_t* name, const char16_t* value) { return SetElemAttrib(m_pos, name, value); }
bool CMarkup::SetAttrib(const char16_t* name, int value) {
    return SetElemAttrib(m_pos, name, plat::FromUtf8(std::to_string(value)).c_str());
}
// A separate overload keeps large values positive: 0xFFFFFFFF is written as 4294967295, where the
// int version would write -1.
bool CMarkup::SetAttrib(const char16_t* name, unsigned value) {
    return SetElemAttrib(m_pos, name, plat::FromUtf8(std::to_string(value)).c_str());
}
bool CMarkup::SetChildAttrib(const char16_t* name, const char16_t* value) {
    return SetElemAttrib(m_child, name, value);
}
bool CMarkup::SetChildAttrib(const char16_t* name, int value) {
    return SetElemAttrib(m_child, name, plat::FromUtf8(std::to_string(value)).c_str());
}
bool CMarkup::SetChildAttrib(const char16_t* name, unsigned value) {
    return SetElemAttrib(m_child, name, plat::FromUtf8(std::to_string(value)).c_str());
}

CString CMarkup::EscapeText(const char16_t* text, int flags) {
    if (!text) return CString();
    std::string out;
    // With MNF_ESCAPEQUOTES the full attribute set applies, so LF and tab are turned into
    // references as well as quotes. Text of white space alone gets no special treatment, unlike in
    // EscapeData.
    AppendEscaped(out, plat::ToUtf8(text), (flags & MNF_ESCAPEQUOTES) ? Escape::Attrib : Escape::Text);
    return CString(plat::FromUtf8(out));
}

CString CMarkup::UnescapeText(const char16_t* text) {
    if (!text) return CString();
    // Kept in a named string because Unescaped reads through the pointer.
    std::string utf8 = plat::ToUtf8(text);
    return Unescaped(utf8.c_str());
}
