// CTextPrinter: draws the text of a text report onto a device context, one
// page per call: a small subset of RTF (fonts, sizes, bold, italic,
// underline, strike-out, indents, alignment, tabs, paragraphs and page
// breaks) or plain text. Positions are kept in twips and turned into device
// units only when drawn; the printer knows nothing of jobs or reports.
#pragma once

#include "platform/mfc/Object.h"
#include "platform/mfc/String.h"
#include "platform/gdi/GdiTypes.h"

#include <map>
#include <string>
#include <vector>

class CTextPrinter : public CObject {
public:
    CTextPrinter();
    ~CTextPrinter() override;
    CTextPrinter(const CTextPrinter&) = delete;
    CTextPrinter& operator=(const CTextPrinter&) = delete;

    // 1 when every control word is one the printer handles or knowingly
    // ignores; else 0 with the first unsupported word.
    BOOL CheckControlWords(const CString& text, CString& badWord);
    // Draws one page from the start of text and answers how many of its
    // characters the page used. The caller passes the whole text with
    // firstPage set, then the text after each answer, until it is used up.
    int PrintPage(const CString& text, BOOL firstPage);

    HDC m_hDC = nullptr;  // drawn on and measured with; not owned
    LONG m_nLeft = 0, m_nTop = 0, m_nRight = 0, m_nBottom = 0;  // twips
    LONG m_nMode = 0;  // 1 RTF, 0 plain text, anything else draws nothing
    LONG m_nLogPixelsX = 0, m_nLogPixelsY = 0;

    // Token kinds of NextToken.
    enum : int { TOKEN_OPEN = 0, TOKEN_CLOSE = 1, TOKEN_WORD = 2, TOKEN_TEXT = 3 };
    // The tokenizer: one token from pos, which moves past it. keepEscapes
    // leaves "\\", "\{" and "\}" as written; decodeHex turns "\'hh" into its
    // character. An empty text token with pos at the end: the text is used up.
    std::u16string NextToken(const std::u16string& text, size_t& pos, int& type, bool keepEscapes,
                             bool decodeHex) const;

private:
    struct Format {
        LONG height = 0, weight = 0;
        BYTE italic = 0, underline = 0, strikeOut = 0;
        std::u16string face;
    };
    // What laying out a paragraph changes; saved around measuring and
    // trial layouts so that they leave the printer as it was.
    struct Layout {
        Format format;
        LONG firstIndent = 0, leftIndent = 0, rightIndent = 0;
        std::vector<LONG> tabs;
        int alignment = 0;
        LONG x = 0, y = 0, measureX = 0;
        bool firstLine = false, newLine = false, wrapped = false;
        bool pageDrawn = false;  // a run is on the page already
        bool lineFilled = false;  // the last run reached the right edge
        LOGFONTW font{};
    };

    BOOL ApplyControlWord(const std::u16string& word, int type, bool checkOnly, bool measuring);
    // The number of buffer characters drawn; less than its length when the
    // page is full. draw false: a trial that only answers whether it fits.
    size_t RenderParagraph(const std::u16string& buffer, bool draw);
    LONG MeasureLineHeight(const std::u16string& buffer);
    int PrintRtfPage(const std::u16string& text, bool firstPage);
    int PrintPlainPage(const std::u16string& text);
    void ReadFontTable(const std::u16string& text, size_t start, size_t end);
    void MoveToNextTab(LONG& position) const;

    // Fonts: a copy of the current font changed by the caller, selected;
    // the font it replaces is released when the printer made it.
    LOGFONTW CurrentFont() const;
    void SelectFont(const LOGFONTW& font, bool storeFormat);
    void StoreFormat(const LOGFONTW& font);
    LOGFONTW FontOfFormat() const;
    Layout SaveLayout() const;
    void RestoreLayout(const Layout& saved);
    // Twips extent of a text in the current font.
    SIZE MeasureText(const std::u16string& text) const;
    void DrawRun(LONG x, const std::u16string& text);

    LOGFONTW m_defaultRecord{};  // the DC's font before the printer changed it
    bool m_bDefaultRecorded = false;
    Format m_defaultFormat;  // the document's default font, for "\plain"
    bool m_bHasDefaultFormat = false;
    std::map<std::u16string, std::u16string> m_fontNames;  // "\f%d" -> face
    std::map<std::u16string, BYTE> m_fontCharsets;  // "\f%d" -> character set
    int m_nDefaultFont = 0;
    Layout m_layout;
    bool m_bPageBreak = false;
    std::vector<HFONT> m_ownFonts;  // made by the printer, released at the end
    HGDIOBJ m_originalFont = nullptr;
};
