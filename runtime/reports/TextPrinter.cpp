// CTextPrinter: the RTF subset and plain text of text reports, drawn one
// page at a time. A paragraph is collected up to its "\par" and then laid
// out: runs of text are measured in the current font, cut back at blanks to
// the width left on the line, and drawn on the line's base line.
#include "platform/platform.h"

#include "runtime/reports/TextPrinter.h"

#include "platform/gdi/gdi.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// The minus sign counts as part of a word, so "\fi-360" stays one token and keeps its negative
// number.
bool IsWordChar(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-';
}

// A text shorter than the prefix compares unequal, so it needs no length check of its own.
bool StartsWith(const std::u16string& s, const char16_t* prefix) {
    return s.compare(0, std::char_traits<char16_t>::length(prefix), prefix) == 0;
}

// A "%d" read: optional blanks and sign, then digits; false when none.
bool ReadNumber(const std::u16string& s, size_t from, LONG& value) {
    size_t i = from;
    while (i < s.size() && s[i] == u' ') ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) negative = s[i++] == u'-';
    // `value` is written only on success, so a caller that ignores the result keeps what it held
    // before.
    if (i >= s.size() || s[i] < u'0' || s[i] > u'9') return false;
    long long v = 0;
    // The value stops at 0x7FFFFFFF instead of overflowing, however many digits follow. Whatever
    // stands after the digits is ignored.
    for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i)
        v = std::min<long long>(v * 10 + (s[i] - u'0'), 0x7FFFFFFF);
    value = LONG(negative ? -v : v);
    return true;
}

// The font table and the "\f" words both build their map keys here, from the number and not from
// the raw text, so "\f3" and "\f03" find the same font.
std::u16string FontKey(LONG number) {
    std::u16string key = u"\\f";
    for (char c : std::to_string(number)) key.push_back(char16_t(c));
    return key;
}

// The characters of 0x80-0x9F in the Western code page; every other byte
// (and every other character set, which the platform gives no code page)
// is its own character code.
char16_t DecodeByte(unsigned byte, BYTE charset) {
    static const char16_t k1252[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                       0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                       0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                       0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
    // The table is indexed from 0x80, so byte 0x93 reads entry 19. Bytes outside 0x80-0x9F must
    // not reach it.
    if ((charset == ANSI_CHARSET || charset == DEFAULT_CHARSET) && byte >= 0x80 && byte < 0xA0)
        return k1252[byte - 0x80];
    return char16_t(byte);
}

int HexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// The end of the group that "\fonttbl" or "\colortbl" at `at` stands in:
// the position after its closing brace, or npos when it has none.
size_t GroupEnd(const std::u16string& text, size_t at) {
    // The scan starts behind the group's opening brace, so one level is already open. In
    // "{\fonttbl{\f0 Arial;}}x" the depth goes 1, 2, 1, 0 and the result is the position of "x".
    int depth = 1;
    for (size_t i = at; i < text.size(); ++i) {
        if (text[i] == u'\\' && i + 1 < text.size()) {
            ++i;  // an escaped brace does not count
            continue;
        }
        if (text[i] == u'{')
            ++depth;
        else if (text[i] == u'}' && --depth == 0)
            return i + 1;
    }
    return std::u16string::npos;
}

}  // namespace

CTextPrinter::CTextPrinter() = default;

CTextPrinter::~CTextPrinter() {
    // GDI does not delete a font that is still selected, so the context gets its own font back
    // before the printer's fonts are deleted. The device context must therefore still exist at
    // this point.
    if (m_hDC && m_originalFont) SelectObject(m_hDC, m_originalFont);
    for (HFONT font : m_ownFonts) DeleteObject(font);
}

// ---- Tokens

std::u16string CTextPrinter::NextToken(const std::u16string& text, size_t& pos, int& type, bool keepEscapes,
                                       bool decodeHex) const {
    // An empty text token alone does not mean the end, since a stretch of bare line breaks gives
    // one too. Callers also test that `pos` has reached the end of the text.
    type = TOKEN_TEXT;
    if (pos >= text.size()) return {};
    const char16_t c = text[pos];
    if (c == u'{' || c == u'}') {
        type = c == u'{' ? TOKEN_OPEN : TOKEN_CLOSE;
        ++pos;
        return std::u16string(1, c);
    }
    auto isEscape = [&](size_t at) {
        return at + 1 < text.size() && (text[at + 1] == u'\\' || text[at + 1] == u'{' || text[at + 1] == u'}');
    };
    auto isHex = [&](size_t at) { return at + 1 < text.size() && text[at + 1] == u'\''; };
    // A backslash before another backslash, a brace or an apostrophe belongs to text. Any other
    // backslash starts a control word.
    if (c == u'\\' && !isEscape(pos) && !isHex(pos)) {
        type = TOKEN_WORD;
        size_t end = pos + 1;
        while (end < text.size() && IsWordChar(text[end])) ++end;
        // With no word character after the backslash, the token is the backslash and one more
        // character, as in "\*". The minimum covers a backslash that ends the text.
        if (end == pos + 1) end = std::min(text.size(), pos + 2);  // a control symbol
        std::u16string word = text.substr(pos, end - pos);
        // The blank that ends a control word (not a symbol) belongs to it.
        if (IsWordChar(word[1]) && end < text.size() && text[end] == u' ') ++end;
        pos = end;
        return word;
    }
    // Text, with the escapes and hexadecimal characters that stand in it.
    std::u16string out;
    // Hexadecimal characters are decoded in the character set of the font selected right now, so a
    // font change must be applied to the device context before the text after it is read.
    const BYTE charset = [&] {
        TEXTMETRICW tm{};
        return m_hDC && GetTextMetricsW(m_hDC, &tm) ? tm.tmCharSet : BYTE(ANSI_CHARSET);
    }();
    while (pos < text.size()) {
        const char16_t ch = text[pos];
        if (ch == u'{' || ch == u'}') break;
        if (ch == u'\\') {
            if (isEscape(pos)) {
                // Text that goes into the paragraph buffer is read a second time. The backslash
                // has to stay for that, or an escaped brace would come back as a real one.
                if (keepEscapes) out.push_back(u'\\');
                out.push_back(text[pos + 1]);
                pos += 2;
                continue;
            }
            if (isHex(pos)) {
                const int hi = pos + 2 < text.size() ? HexDigit(text[pos + 2]) : -1;
                const int lo = pos + 3 < text.size() ? HexDigit(text[pos + 3]) : -1;
                if (decodeHex && hi >= 0) {
                    // "\'e4" gives 14 * 16 + 4 = 228 and takes four characters. With only one
                    // valid digit, that digit is the value and three characters are taken.
                    const unsigned byte = lo >= 0 ? unsigned(hi * 16 + lo) : unsigned(hi);
                    out.push_back(DecodeByte(byte, charset));
                    pos += lo >= 0 ? 4 : 3;
                } else {
                    // The sequence is copied undecoded, either because the caller wants it kept
                    // for the second reading or because no hexadecimal digit follows. The minimum
                    // keeps the copy inside the text.
                    const size_t n = std::min<size_t>(4, text.size() - pos);
                    out.append(text, pos, n);
                    pos += n;
                }
                continue;
            }
            break;
        }
        // Raw line breaks in the source are not text; only "\par" ends a paragraph.
        if (ch != u'\r' && ch != u'\n') out.push_back(ch);
        ++pos;
    }
    return out;
}

// ---- Fonts

LOGFONTW CTextPrinter::CurrentFont() const {
    // Without a device context the record stays all zero, and callers have to cope with a height
    // of 0.
    LOGFONTW lf{};
    if (m_hDC) GetObjectW(GetCurrentObject(m_hDC, OBJ_FONT), sizeof lf, &lf);
    return lf;
}

// The stored format is what "\plain" and a closing brace build their font from. The character set
// is not part of it.
void CTextPrinter::StoreFormat(const LOGFONTW& lf) {
    Format& f = m_layout.format;
    f.height = lf.lfHeight;
    f.weight = lf.lfWeight;
    f.italic = lf.lfItalic;
    f.underline = lf.lfUnderline;
    f.strikeOut = lf.lfStrikeOut;
    f.face = lf.lfFaceName;
}

LOGFONTW CTextPrinter::FontOfFormat() const {
    // Starting from the selected font keeps the fields that the format does not hold, such as the
    // character set. An empty face name likewise leaves the current face.
    LOGFONTW lf = CurrentFont();
    const Format& f = m_layout.format;
    lf.lfHeight = f.height;
    lf.lfWeight = f.weight;
    lf.lfItalic = f.italic;
    lf.lfUnderline = f.underline;
    lf.lfStrikeOut = f.strikeOut;
    if (!f.face.empty()) {
        const size_t n = std::min<size_t>(f.face.size(), LF_FACESIZE - 1);
        std::copy_n(f.face.begin(), n, lf.lfFaceName);
        lf.lfFaceName[n] = 0;
    }
    return lf;
}

void CTextPrinter::SelectFont(const LOGFONTW& lf, bool storeFormat) {
    if (!m_hDC) return;
    HFONT font = CreateFontIndirectW(&lf);
    // When no font can be created, the old one stays selected and the stored format is unchanged.
    if (!font) return;
    HGDIOBJ replaced = SelectObject(m_hDC, font);
    // The first font replaced is the one the context came with. It is remembered once for the
    // destructor and never enters `m_ownFonts`, so it is not deleted here.
    if (!m_originalFont) m_originalFont = replaced;
    m_ownFonts.push_back(font);
    // Fonts of the printer that no longer are selected go at once, so a
    // long document does not pile them up.
    for (auto it = m_ownFonts.begin(); it != m_ownFonts.end();) {
        if (*it != font && static_cast<HGDIOBJ>(*it) == replaced) {
            DeleteObject(*it);
            it = m_ownFonts.erase(it);
        } else {
            ++it;
        }
    }
    if (storeFormat) StoreFormat(lf);
}

SIZE CTextPrinter::MeasureText(const std::u16string& text) const {
    SIZE px{0, 0};
    if (m_hDC) GetTextExtentPoint32W(m_hDC, text.c_str(), int(text.size()), &px);
    SIZE tw;
    // Layout works in twips, 1440 to the inch: 300 pixels at 600 dpi are 720 twips. A resolution
    // of 0 gives 0 instead of a division by zero.
    tw.cx = m_nLogPixelsX > 0 ? LONG(float(px.cx) * 1440.0f / float(m_nLogPixelsX)) : 0;
    tw.cy = m_nLogPixelsY > 0 ? LONG(float(px.cy) * 1440.0f / float(m_nLogPixelsY)) : 0;
    return tw;
}

void CTextPrinter::DrawRun(LONG x, const std::u16string& text) {
    if (!m_hDC || text.empty()) return;
    const int dx = int(float(x) * float(m_nLogPixelsX) / 1440.0f);
    // The way back from twips to pixels: a `y` of 2880 at 600 dpi is pixel 1200. The product is
    // taken in 64 bits so it cannot overflow.
    const int dy = int(int64_t(m_layout.y) * m_nLogPixelsY / 1440);
    if (!ExtTextOutW(m_hDC, dx, dy, 0, nullptr, text.c_str(), UINT(text.size()), nullptr))
        std::fprintf(stderr, "ExtTextOut error %d\n", int(GetLastError()));
}

CTextPrinter::Layout CTextPrinter::SaveLayout() const {
    Layout saved = m_layout;
    // The selected font lives in the device context and not in the layout, so it is recorded along
    // with it. Otherwise a trial pass would leave its last font selected.
    saved.font = CurrentFont();
    return saved;
}

void CTextPrinter::RestoreLayout(const Layout& saved) {
    m_layout = saved;
    // The stored format has just come back with the layout, so selecting the font must not
    // overwrite it.
    SelectFont(saved.font, false);
}

// ---- Control words

void CTextPrinter::MoveToNextTab(LONG& position) const {
    const LONG left = m_nLeft;
    if (m_layout.tabs.empty()) {
        // Without tab stops the line has twelve equal columns. With a left margin of 1440 and a
        // right one of 10800 the step is 780, and position 2440 moves to 1440 + 2 * 780 = 3000.
        // The lower limit of 1 prevents a division by zero on a very narrow page.
        const unsigned step = unsigned(std::max<LONG>(1, (m_nRight - left) / 12));
        const unsigned from = unsigned(std::max<LONG>(0, position - left));
        position = LONG(left + (from / step + 1) * step);
        return;
    }
    // Stops are relative to the left margin and tried in the order the document gave them. When
    // none lies beyond the position, the position stays.
    for (LONG stop : m_layout.tabs) {
        if (stop + left > position) {
            position = stop + left;
            return;
        }
    }
}

BOOL CTextPrinter::ApplyControlWord(const std::u16string& word, int type, bool checkOnly, bool measuring) {
    Layout& l = m_layout;
    LONG& x = measuring ? l.measureX : l.x;
    if (type == TOKEN_CLOSE) {
        // The font is rebuilt from the stored format. A face chosen by "\f" is not stored, so it
        // ends here unless a word such as "\b" has stored it in the meantime.
        SelectFont(FontOfFormat(), false);
        return TRUE;
    }
    if (type != TOKEN_WORD) return TRUE;
    LONG n = 0;
    if (word == u"\\plain") {
        // Back to the document's default font.
        if (!checkOnly) {
            if (m_bHasDefaultFormat)
                l.format = m_defaultFormat;
            else
                l.format.weight = FW_NORMAL, l.format.italic = l.format.underline = l.format.strikeOut = 0;
            SelectFont(FontOfFormat(), false);
        }
        return TRUE;
    }
    if (StartsWith(word, u"\\fs")) {
        if (!checkOnly) {
            if (!ReadNumber(word, 3, n)) n = m_defaultRecord.lfHeight;
            LOGFONTW lf = CurrentFont();
            // The number counts half points: "\fs24" at 600 dpi gives 600 * 12 / 56 = 128 pixels.
            lf.lfHeight = LONG(int64_t(m_nLogPixelsY) * (n / 2) / 56);
            SelectFont(lf, true);
        }
        return TRUE;
    }
    if (StartsWith(word, u"\\fi")) {
        if (ReadNumber(word, 3, n)) l.firstIndent = n;
        // The pen moves at once, even when the word has no number and the earlier indent stays in
        // force.
        x = m_nLeft + l.firstIndent;
        return TRUE;
    }
    if (StartsWith(word, u"\\li")) {
        if (ReadNumber(word, 3, n)) l.leftIndent = n;
        return TRUE;
    }
    if (StartsWith(word, u"\\ri")) {
        if (ReadNumber(word, 3, n)) l.rightIndent = n;
        return TRUE;
    }
    if (StartsWith(word, u"\\f")) {
        if (!checkOnly) {
            if (!ReadNumber(word, 2, n)) n = m_nDefaultFont;
            const auto face = m_fontNames.find(FontKey(n));
            // A number that the font table did not define leaves the current font as it is.
            if (face != m_fontNames.end()) {
                LOGFONTW lf = CurrentFont();
                const size_t len = std::min<size_t>(face->second.size(), LF_FACESIZE - 1);
                std::copy_n(face->second.begin(), len, lf.lfFaceName);
                lf.lfFaceName[len] = 0;
                const auto charset = m_fontCharsets.find(FontKey(n));
                if (charset != m_fontCharsets.end()) lf.lfCharSet = charset->second;
                SelectFont(lf, false);
            }
        }
        return TRUE;
    }
    if (StartsWith(word, u"\\b")) {
        if (!checkOnly) {
            LOGFONTW lf = CurrentFont();
            // "\b" and "\b1" turn bold on, "\b0" turns it off. The italic word below follows the
            // same rule.
            lf.lfWeight = (word.size() == 2 || (word.size() > 2 && word[2] == u'1')) ? FW_BOLD : FW_NORMAL;
            SelectFont(lf, true);
        }
        return TRUE;
    }
    if (StartsWith(word, u"\\i")) {
        if (!checkOnly) {
            LOGFONTW lf = CurrentFont();
            lf.lfItalic = (word.size() == 2 || (word.size() > 2 && word[2] == u'1')) ? 1 : 0;
            SelectFont(lf, true);
        }
        return TRUE;
    }
    if (word == u"\\tab") {
        // A first line is placed at its indent and not at the pen. Clearing the flag makes the
        // next run start at the tab position.
        l.firstLine = false;
        MoveToNextTab(x);
        return TRUE;
    }
    if (StartsWith(word, u"\\t")) {
        // The number is read from the fourth character, so "\tx720" adds a stop at 720 twips.
        // Words such as "\tqr" have no number there and are accepted without effect.
        if (ReadNumber(word, 3, n)) l.tabs.push_back(n);
        return TRUE;
    }
    if (word == u"\\pard") {
        l.tabs.clear();
        l.firstIndent = l.leftIndent = l.rightIndent = 0;
        if (m_hDC) SetTextAlign(m_hDC, TA_BASELINE);
        l.alignment = 0;
        x = m_nLeft;
        l.firstLine = true;
        return TRUE;
    }
    if (word == u"\\par") {
        // The line is not advanced here. RenderParagraph moves down when it meets the next token,
        // and since the flag stays in the layout, that may be in the next paragraph, with that
        // paragraph's line height.
        l.newLine = l.firstLine = true;
        l.lineFilled = false;
        x = m_nLeft;
        return TRUE;
    }
    if (StartsWith(word, u"\\q")) {
        // The three alignment values are read back in RenderParagraph. Another letter, as in
        // "\qj", keeps the alignment in force.
        const char16_t c = word.size() > 2 ? word[2] : 0;
        if (c == u'c')
            l.alignment = 6;
        else if (c == u'l')
            l.alignment = 0;
        else if (c == u'r')
            l.alignment = 2;
        return TRUE;
    }
    // Colours are accepted but have no effect on the output.
    if (StartsWith(word, u"\\cf") || StartsWith(word, u"\\cb") || StartsWith(word, u"\\pntext")) return TRUE;
    if (StartsWith(word, u"\\ulnone")) {
        if (!checkOnly) {
            LOGFONTW lf = CurrentFont();
            lf.lfUnderline = 0;
            SelectFont(lf, true);
        }
        return TRUE;
    }
    if (StartsWith(word, u"\\ul")) {
        if (!checkOnly) {
            LOGFONTW lf = CurrentFont();
            lf.lfUnderline = !(word.size() > 3 && word[3] == u'0');
            SelectFont(lf, true);
        }
        return TRUE;
    }
    if (StartsWith(word, u"\\strike")) {
        if (!checkOnly) {
            LOGFONTW lf = CurrentFont();
            lf.lfStrikeOut = !(word.size() > 7 && word[7] == u'0');
            SelectFont(lf, true);
        }
        return TRUE;
    }
    if (StartsWith(word, u"\\page")) {
        m_bPageBreak = true;
        return TRUE;
    }
    static const char16_t* const kIgnored[] = {
        u"\\fbidis",   u"\\ansi",  u"\\mac",       u"\\pc",        u"\\pca",       u"\\ansicpg", u"\\fromtext",
        u"\\fromhtml", u"\\adeff", u"\\stshfdbch", u"\\stshfloch", u"\\stshfhich", u"\\stshfbi", u"\\deflangfe",
        u"\\adeflang", u"\\deff",  u"\\deflang",   u"\\lang",      u"\\'"};
    for (const char16_t* ignored : kIgnored)
        if (StartsWith(word, ignored)) return TRUE;
    // Only CheckControlWords looks at this result; the passes that measure and draw carry on past
    // an unknown word.
    return FALSE;
}

// ---- Checking

BOOL CTextPrinter::CheckControlWords(const CString& textIn, CString& badWord) {
    const std::u16string& text = textIn.Str();
    // The font table is passed over whole.
    std::u16string body = text;
    if (size_t at = body.find(u"\\fonttbl"); at != std::u16string::npos) {
        const size_t end = GroupEnd(body, at + 8);
        // The opening brace before the table stays in the text. That makes no difference, since an
        // opening brace outside a skipped group is passed over below.
        body.erase(at, end == std::u16string::npos ? std::u16string::npos : end - at);
    }
    // Checking runs the words through ApplyControlWord, which changes indents, tabs and the pen
    // even in check mode.
    const Layout saved = SaveLayout();
    size_t pos = 0;
    int skipDepth = 0;
    bool textMet = false;
    BOOL ok = TRUE;
    while (ok) {
        int type = TOKEN_TEXT;
        const std::u16string token = NextToken(body, pos, type, true, false);
        if (type == TOKEN_TEXT && token.empty() && pos >= body.size()) break;
        // Inside a skipped group only braces count. The group's own brace was read before the word
        // that started the skip, which is why the depth starts at 1 and the matching brace brings
        // it to 0.
        if (skipDepth > 0) {
            if (type == TOKEN_OPEN)
                ++skipDepth;
            else if (type == TOKEN_CLOSE)
                --skipDepth;
            continue;
        }
        if (type == TOKEN_TEXT) {
            if (!token.empty()) textMet = true;
            continue;
        }
        if (type == TOKEN_WORD &&
            (token == u"\\*" || token == u"\\colortbl" || token == u"\\fonttbl" || token == u"\\stylesheet")) {
            skipDepth = 1;
            continue;
        }
        if (type == TOKEN_OPEN) continue;
        // An unknown word is let through until the first text has been met, so unfamiliar header
        // words do not reject a document. The word is applied in either case.
        if (!ApplyControlWord(token, type, true, false) && textMet) {
            badWord = CString(token);
            ok = FALSE;
        }
        // A new page may open with header words again, so they are tolerated until its first text.
        if (token == u"\\page") textMet = false;
    }
    RestoreLayout(saved);
    // This flag is not part of the saved layout. A "\page" met during the check would otherwise
    // make the next printed page read the font table again.
    m_bPageBreak = false;
    return ok;
}

// ---- RTF pages

void CTextPrinter::ReadFontTable(const std::u16string& text, size_t start, size_t end) {
    size_t pos = start;
    BYTE charset = 0;
    bool open = false;
    LONG number = 0;
    while (pos < end) {
        int type = TOKEN_TEXT;
        const std::u16string token = NextToken(text, pos, type, false, false);
        if (pos > end) break;
        if (type == TOKEN_TEXT && token.empty() && pos >= text.size()) break;
        if (type == TOKEN_WORD) {
            LONG n = 0;
            if (StartsWith(token, u"\\fcharset")) {
                if (ReadNumber(token, 9, n)) charset = BYTE(n);
            } else if (StartsWith(token, u"\\fprq") || token == u"\\fnil" || token == u"\\fswiss" ||
                       token == u"\\froman" || token == u"\\fmodern" || token == u"\\fscript" || token == u"\\fdecor" ||
                       token == u"\\ftech" || token == u"\\fbidi") {
            } else if (StartsWith(token, u"\\f") && ReadNumber(token, 2, n)) {
                open = true;
                number = n;
            }
            continue;
        }
        // Text is taken as a face name only after a "\f" number has opened an entry. The first
        // name closes the entry, so further text in it is ignored.
        if (type != TOKEN_TEXT || !open) continue;
        std::u16string face = token;
        auto strip = [](char16_t c) { return c == u';' || c == u' '; };
        while (!face.empty() && strip(face.front())) face.erase(face.begin());
        while (!face.empty() && strip(face.back())) face.pop_back();
        if (face.empty()) continue;
        m_fontNames[FontKey(number)] = face;
        m_fontCharsets[FontKey(number)] = charset;
        open = false;
        if (!m_bDefaultRecorded) {
            // This has to be recorded before the default font is selected below, while the context
            // still has the font it was given. It is taken once, and tried again at the next entry
            // as long as the height is 0.
            m_defaultRecord = CurrentFont();
            m_bDefaultRecorded = m_defaultRecord.lfHeight != 0;
        }
        if (number == m_nDefaultFont) {
            LOGFONTW lf{};
            // The record's height is read as points; a DC font without a
            // positive cell height stands for the usual 12.
            const LONG points = m_defaultRecord.lfHeight > 0 ? m_defaultRecord.lfHeight : 12;
            lf.lfHeight = LONG(int64_t(points) * m_nLogPixelsY / 56);
            lf.lfWeight = FW_NORMAL;
            lf.lfCharSet = charset;
            const size_t len = std::min<size_t>(face.size(), 31);
            std::copy_n(face.begin(), len, lf.lfFaceName);
            // This font is stored as the current format and then kept as the default one, which
            // "\plain" returns to.
            SelectFont(lf, true);
            m_defaultFormat = m_layout.format;
            m_bHasDefaultFormat = true;
        }
    }
}

int CTextPrinter::PrintRtfPage(const std::u16string& text, bool firstPage) {
    // The flag from the previous page has to be read before it is cleared: the font table is read
    // on the first page and on one that follows a page break.
    const bool readTables = firstPage || m_bPageBreak;
    m_bPageBreak = false;
    m_layout.y = m_nTop;
    m_layout.x = m_nLeft;
    m_layout.newLine = false;
    m_layout.pageDrawn = false;
    if (m_hDC) {
        // The vertical position of an RTF line is its base line, so runs of different sizes stand
        // level.
        SetTextAlign(m_hDC, TA_BASELINE);
        SetBkMode(m_hDC, TRANSPARENT);
    }
    // A document's tables stand before its first paragraph: a page that
    // goes on in the middle of a report must not take those of a later
    // page of it.
    const size_t head = text.find(u"\\par");
    auto find = [&](const char16_t* word) {
        const size_t at = text.find(word);
        return at < head ? at : std::u16string::npos;
    };
    if (size_t at = find(u"\\deff"); at != std::u16string::npos) {
        LONG n = 0;
        // This must come before the font table is read, because ReadFontTable selects the default
        // font when it meets this number.
        m_nDefaultFont = ReadNumber(text, at + 5, n) ? n : 0;
    }
    size_t bodyStart = 0;
    if (size_t at = find(u"\\fonttbl"); at != std::u16string::npos) {
        const size_t end = GroupEnd(text, at + 8);
        const size_t stop = end == std::u16string::npos ? text.size() : end;
        if (readTables) ReadFontTable(text, at + 8, stop);
        // The body starts behind the table even when its fonts are not read, or the face names
        // would print as text. A table without a closing brace reaches to the end of the text.
        bodyStart = std::max(bodyStart, stop);
    }
    if (size_t at = find(u"\\colortbl"); at != std::u16string::npos) {
        const size_t end = GroupEnd(text, at + 9);
        bodyStart = std::max(bodyStart, end == std::u16string::npos ? text.size() : end);
    }

    std::u16string buffer;
    size_t pos = bodyStart, paragraphStart = bodyStart;
    bool drewParagraph = false;
    int skipDepth = 0;
    bool afterWord = false;
    while (true) {
        int type = TOKEN_TEXT;
        const std::u16string token = NextToken(text, pos, type, true, false);
        if (type == TOKEN_TEXT && token.empty() && pos >= text.size()) break;
        if (type == TOKEN_OPEN || type == TOKEN_CLOSE) {
            // The braces of a skipped group still go into the buffer, so they stay balanced there;
            // the words and text between them do not.
            if (skipDepth > 0) skipDepth += type == TOKEN_OPEN ? 1 : -1;
            buffer += token;
            afterWord = false;
            continue;
        }
        if (skipDepth > 0) continue;
        if (type == TOKEN_WORD) {
            if (token == u"\\*") {
                skipDepth = 1;
                continue;
            }
            if (token == u"\\page") {
                // `pos` already stands behind the word, so the next page starts after the break.
                m_bPageBreak = true;
                return int(pos);
            }
            buffer += token;
            afterWord = true;
            if (token != u"\\par") continue;
            // A paragraph that would not fit on a page that already holds
            // text starts the next page whole, so none of its lines is lost.
            if (drewParagraph) {
                const Layout saved = SaveLayout();
                // A trial run without drawing. It moves the pen and changes fonts just as drawing
                // would, so the layout is saved before and restored after. The first paragraph of
                // a page is not tried, since returning its own start would never get past it.
                const size_t fits = RenderParagraph(buffer, false);
                RestoreLayout(saved);
                if (fits < buffer.size()) return int(paragraphStart);
            }
            const size_t used = RenderParagraph(buffer, true);
            const bool full = used < buffer.size();
            drewParagraph = true;
            buffer.clear();
            paragraphStart = pos;
            if (full) return int(pos);
            continue;
        }
        if (!token.empty()) {
            // NextToken removed the blank that ends a control word. It has to go back in, or "\b"
            // and "text" would be read the second time as the single word "\btext".
            if (afterWord) buffer += u' ';
            buffer += token;
            afterWord = false;
        }
    }
    return int(pos);
}

LONG CTextPrinter::MeasureLineHeight(const std::u16string& buffer) {
    const Layout saved = SaveLayout();
    LONG height = 0;
    bool anyText = false;
    size_t pos = 0;
    while (true) {
        int type = TOKEN_TEXT;
        const std::u16string token = NextToken(buffer, pos, type, false, true);
        if (type == TOKEN_TEXT && token.empty() && pos >= buffer.size()) break;
        if (type != TOKEN_TEXT) {
            // The words take effect here, fonts included, so that each run is measured in its own
            // font. The saved layout undoes this afterwards.
            ApplyControlWord(token, type, false, true);
            continue;
        }
        if (token.empty()) continue;
        anyText = true;
        // The tallest run sets the height for all lines of the paragraph, so lines with small text
        // are spaced like those with large text.
        height = std::max(height, MeasureText(token).cy);
    }
    // A paragraph without text still takes up a line, as high as the font in force after its
    // control words.
    if (!anyText) height = MeasureText(u"ABC").cy;
    RestoreLayout(saved);
    return height;
}

size_t CTextPrinter::RenderParagraph(const std::u16string& buffer, bool draw) {
    Layout& l = m_layout;
    // Text stands on its base line, so the first line of a page has to move down by one line
    // height; drawn at the top margin itself it would rise above it.
    if (l.y == m_nTop) l.newLine = true;
    LONG lineHeight = -1;
    size_t pos = 0;
    std::u16string pending;
    bool hasPending = false;
    while (true) {
        const size_t tokenStart = pos;
        int type = TOKEN_TEXT;
        std::u16string token;
        if (hasPending) {
            // The part cut from the last run is placed before anything more is read from the
            // buffer. It is already decoded and must not go through NextToken again.
            token = std::move(pending);
            hasPending = false;
        } else {
            token = NextToken(buffer, pos, type, false, true);
            if (type == TOKEN_TEXT && token.empty() && pos >= buffer.size()) break;
        }
        // A line that text filled to the right edge is ended by its "\par"
        // already: the paragraph's end adds no empty line of its own.
        if (l.lineFilled && type == TOKEN_WORD && token == u"\\par") l.newLine = false;
        if (l.newLine) {
            // Measured once, when the paragraph first needs it, and then used for its further
            // lines.
            if (lineHeight < 0) lineHeight = MeasureLineHeight(buffer);
            l.y += lineHeight;
            l.newLine = false;
        }
        if (type != TOKEN_TEXT) {
            ApplyControlWord(token, type, false, false);
            continue;
        }
        if (l.wrapped) {
            // The rest of a cut run begins with the blank it was cut at, which would indent the
            // new line.
            token = std::u16string(plat::Trim(token));
            l.wrapped = false;
        }
        if (token.empty()) continue;
        const LONG available = m_nRight - std::max(l.x, m_nLeft) - l.rightIndent;
        const LONG lineStart = m_nLeft + l.leftIndent + (l.firstLine ? l.firstIndent : 0);
        auto place = [&](LONG width) -> LONG {
            // With a line start of 1440, 9000 twips available and a run of 3000, centred text
            // starts at 1440 + 4500 - 1500 = 4440 and right-aligned text at 7440.
            if (l.alignment == 6) return lineStart + available / 2 - width / 2;
            if (l.alignment == 2) return lineStart + available - width;
            return l.firstLine ? lineStart : l.x;
        };
        SIZE size = MeasureText(token);
        std::u16string rest;
        while (size.cx >= available) {
            const size_t blank = token.find_last_of(u' ');
            // With no blank left, or only a leading one, the run cannot be shortened further;
            // cutting at position 0 would leave nothing to draw.
            if (blank == std::u16string::npos || blank == 0) break;
            // Words move from the end of the run to the front of `rest`, so their order is kept:
            // "one two three" becomes "one two" and " three", then "one" and " two three".
            rest = token.substr(blank) + rest;
            token.erase(blank);
            size = MeasureText(token);
        }
        const bool cut = !rest.empty();
        if (size.cx >= available && l.x > m_nLeft) {
            // A word wider than the line goes whole on a line of its own.
            l.y += size.cy;
            l.x = m_nLeft + l.leftIndent + (l.firstLine ? l.firstIndent : 0);
        }
        // The place depends on the first-line flag, so it has to be worked out before the flag is
        // cleared below.
        const LONG at = place(size.cx);
        l.firstLine = false;
        // The first line of a page is drawn even when the page is too short
        // for it, so that every page moves on through the text.
        if (l.y + size.cy > m_nBottom && l.pageDrawn) return tokenStart;
        // Only the drawing is left out in a trial run; all positions below advance the same way,
        // so both runs break lines and pages at the same points.
        if (draw) DrawRun(at, token);
        l.pageDrawn = true;
        l.lineFilled = false;
        l.x = at + size.cx;
        if (cut) {
            pending = rest;
            hasPending = true;
            l.wrapped = true;
            // Lines after the first start at the left indent, without the first-line indent.
            l.x = m_nLeft + l.leftIndent;
            l.newLine = true;
        } else if (l.x >= m_nRight) {
            l.x = m_nLeft + l.leftIndent;
            l.newLine = true;
            l.lineFilled = true;
        }
    }
    // The full size tells the caller that the whole paragraph found room; a smaller result is the
    // start of the token that did not.
    return buffer.size();
}

// ---- Plain text

int CTextPrinter::PrintPlainPage(const std::u16string& text) {
    LOGFONTW lf = CurrentFont();
    // The 16 characters are the 15 of the name and its closing zero.
    std::copy_n(u"Times New Roman", 16, lf.lfFaceName);
    lf.lfHeight = LONG(int64_t(m_nLogPixelsY) * 10 / 56);
    lf.lfWeight = FW_NORMAL;
    lf.lfItalic = lf.lfUnderline = lf.lfStrikeOut = 0;
    SelectFont(lf, true);
    if (m_hDC) {
        // Plain text is placed by the top of its line, unlike the RTF pages, so the first line
        // starts right at the top margin.
        SetTextAlign(m_hDC, TA_TOP);
        SetBkMode(m_hDC, TRANSPARENT);
    }
    // Without a device context the measured height is 0. At least 1 keeps the position moving, so
    // the page still fills up.
    const LONG lineHeight = std::max<LONG>(1, MeasureText(u"A").cy);
    m_layout.y = m_nTop;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = pos;
        while (end < text.size() && text[end] != u'\r' && text[end] != u'\n') ++end;
        size_t next = end;
        if (next < text.size()) {
            const char16_t first = text[next++];
            // Two different break characters count as one line end, so "\r\n" is one break while
            // "\n\n" is a line end and an empty line.
            if (next < text.size() && (text[next] == u'\r' || text[next] == u'\n') && text[next] != first) ++next;
        }
        if (end == pos) {
            // An empty line that no longer fits stays for the next page, because `pos` has not
            // moved yet. At the top of the page it is always taken, so each page makes progress.
            if (m_layout.y + lineHeight > m_nBottom && m_layout.y > m_nTop) break;
            m_layout.y += lineHeight;
            pos = next;
            continue;
        }
        if (m_hDC) {
            const int dx = int(float(m_nLeft) * float(m_nLogPixelsX) / 1440.0f);
            const int dy = int(int64_t(m_layout.y) * m_nLogPixelsY / 1440);
            if (!ExtTextOutW(m_hDC, dx, dy, 0, nullptr, text.c_str() + pos, UINT(end - pos), nullptr))
                std::fprintf(stderr, "ExtTextOut error %d\n", int(GetLastError()));
        }
        m_layout.y += lineHeight;
        pos = next;
        // Tested after drawing, so a page holds at least one line even when the area is lower than
        // a line.
        if (m_layout.y + lineHeight > m_nBottom) break;
    }
    return int(pos);
}

int CTextPrinter::PrintPage(const CString& text, BOOL firstPage) {
    // The result is the position in `text` where the next page begins. `firstPage` matters only
    // for RTF, and a mode other than 0 or 1 prints nothing and returns 0.
    if (m_nMode == 1) return PrintRtfPage(text.Str(), firstPage != FALSE);
    if (m_nMode == 0) return PrintPlainPage(text.Str());
    return 0;
}
