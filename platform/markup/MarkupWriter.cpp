// The tree's text without the tree: the same escapes, line ends and
// replacement characters as CMarkup's setters and GetDoc (which pass every
// text through UTF-8 and back).
#include "platform/platform.h"

#include "platform/markup/MarkupWriter.h"

namespace {

const char16_t kEol[] = u"\r\n";

bool IsHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Each code unit of the text up to its end or first zero as the tree gives
// it back: a surrogate without its other half has no UTF-8 form and comes
// back as the replacement character.
template <class Emit>
void ForEachUnit(const char16_t* s, Emit emit) {
    for (; *s; ++s) {
        char16_t c = *s;
        if (IsHigh(c)) {
            if (IsLow(s[1])) {
                emit(c);
                emit(*++s);
                continue;
            }
            c = 0xFFFD;
        } else if (IsLow(c)) {
            c = 0xFFFD;
        }
        emit(c);
    }
}

// The length of a text that goes as it stands, or npos when a character of
// it needs an escape or a replacement.
size_t PlainLength(const char16_t* s, bool attrib) {
    size_t n = 0;
    for (; s[n]; ++n) {
        const char16_t c = s[n];
        if (c == u'<' || c == u'>' || c == u'&' || c == u'\r' || (c >= 0xD800 && c <= 0xDFFF))
            return std::u16string::npos;
        if (attrib && (c == u'"' || c == u'\'' || c == u'\n' || c == u'\t')) return std::u16string::npos;
    }
    return n;
}

bool IsXmlSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

// The markup characters as references; in an attribute also the quotes and
// the white space a parser would turn into spaces.
void AppendEscaped(std::u16string& out, const char16_t* text, bool attrib) {
    const size_t plain = PlainLength(text, attrib);
    if (plain != std::u16string::npos) {
        out.append(text, plain);
        return;
    }
    ForEachUnit(text, [&](char16_t c) {
        const char16_t* reference = nullptr;
        switch (c) {
        case u'<': reference = u"&lt;"; break;
        case u'>': reference = u"&gt;"; break;
        case u'&': reference = u"&amp;"; break;
        case u'\r': reference = u"&#13;"; break;
        case u'"': reference = attrib ? u"&quot;" : nullptr; break;
        case u'\'': reference = attrib ? u"&apos;" : nullptr; break;
        case u'\n': reference = attrib ? u"&#10;" : nullptr; break;
        case u'\t': reference = attrib ? u"&#9;" : nullptr; break;
        default: break;
        }
        if (reference)
            out += reference;
        else
            out += c;
    });
}

// White space alone goes as references: the parser drops such text.
void AppendData(std::u16string& out, const char16_t* data) {
    bool allSpace = true;
    for (const char16_t* p = data; *p; ++p)
        if (!IsXmlSpace(*p)) {
            allSpace = false;
            break;
        }
    if (allSpace) {
        for (const char16_t* p = data; *p; ++p) {
            out += u"&#";
            out += *p == u' ' ? u"32" : *p == u'\t' ? u"9" : *p == u'\n' ? u"10" : u"13";
            out += u';';
        }
        return;
    }
    AppendEscaped(out, data, false);
}

}  // namespace

void CMarkupWriter::EndStartTag() {
    if (m_open.empty() || !m_open.back().tagOpen) return;
    m_out += u'>';
    m_open.back().tagOpen = false;
}

void CMarkupWriter::Open(const char16_t* name) {
    // The parent holds elements: each on a line of its own.
    if (!m_open.empty() && m_open.back().tagOpen) {
        EndStartTag();
        m_out += kEol;
    }
    m_out += u'<';
    m_out += name;
    m_open.push_back({name, true});
}

void CMarkupWriter::Attrib(const char16_t* name, const char16_t* value) {
    m_out += u' ';
    m_out += name;
    m_out += u"=\"";
    if (value) AppendEscaped(m_out, value, true);
    m_out += u'"';
}

void CMarkupWriter::Attrib(const char16_t* name, unsigned value) {
    char16_t digits[10];
    int n = 0;
    do {
        digits[n++] = char16_t(u'0' + value % 10);
        value /= 10;
    } while (value);
    m_out += u' ';
    m_out += name;
    m_out += u"=\"";
    while (n) m_out += digits[--n];
    m_out += u'"';
}

void CMarkupWriter::Text(const char16_t* data) {
    if (!data || !*data) return;
    EndStartTag();
    AppendData(m_out, data);
}

void CMarkupWriter::Close() {
    if (m_open.empty()) return;
    const Level level = m_open.back();
    m_open.pop_back();
    if (level.tagOpen) {
        m_out += u"/>";
    } else {
        m_out += u"</";
        m_out += level.name;
        m_out += u'>';
    }
    m_out += kEol;
}

CString CMarkupWriter::Finish() {
    while (!m_open.empty()) Close();
    return CString(std::move(m_out));
}
