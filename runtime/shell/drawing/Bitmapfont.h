// CBitmapfont: the first 256 characters of a font pre-rendered into one
// monochrome strip, so short texts are drawn by copying glyph cells. Each
// cell is copied opaquely: glyph pixels take the DC's text colour, the rest
// its background colour.
#pragma once

#include "platform/ui/GdiObjects.h"
#include "platform/ui/Rect.h"

class CDC;

class CBitmapfont : public CFont {
public:
    explicit CBitmapfont(const LOGFONTW& lf);
    ~CBitmapfont() override;

    // Renders the strip again from the stored description; false when a
    // font, DC or the strip could not be made.
    bool RenderStrip();
    // Characters of codes 0 to 255 from the point (their cells' top left);
    // others are skipped without a gap. Zero when no memory DC was free.
    BOOL DrawString(CDC* dc, const CString& text, POINT point);

    // Whether the strip was drawn at construction.
    bool IsRendered() const { return m_rendered; }
    int CellWidth() const { return m_cellWidth; }
    int CellHeight() const { return m_cellHeight; }
    const CBitmap& Strip() const { return m_strip; }
    const ABC& CharWidths(int code) const { return m_abc[code & 0xFF]; }
    const RECT& GlyphRect(int code) const { return m_glyphRect[code & 0xFF]; }
    int Advance(int code) const { return m_advance[code & 0xFF]; }

private:
    CBitmap m_strip;
    DWORD m_reserved[2] = {0, 0};
    LOGFONTW m_logFont;
    ABC m_abc[256] = {};
    RECT m_glyphRect[256] = {};
    int m_advance[256] = {};
    int m_cellWidth = 0;
    int m_cellHeight = 0;
    bool m_rendered = false;
};
