// The pre-rendered glyph strip of a bitmap font and drawing texts from it.
#include "platform/platform.h"

#include "runtime/shell/drawing/Bitmapfont.h"

#include "platform/ui/ui.h"
#include "runtime/shell/GlobalDrawing.h"

// Renders 256 glyphs side by side into a one-bit strip and draws a text by copying one cell per
// character. RenderStrip also records the widths and rectangles that DrawString relies on, so it
// has to succeed before anything is drawn.
CBitmapfont::CBitmapfont(const LOGFONTW& lf) : m_logFont(lf) { m_rendered = RenderStrip(); }

CBitmapfont::~CBitmapfont() = default;

bool CBitmapfont::RenderStrip() {
    CFont font;
    font.CreateFontIndirect(&m_logFont);
    // The old strip goes before the new one is made, so a failed second rendering leaves no strip.
    m_strip.DeleteObject();
    HDC first = CreateCompatibleDC(nullptr);
    HDC second = CreateCompatibleDC(nullptr);
    if (!first || !second || !font.GetSafeHandle()) {
        if (first) DeleteDC(first);
        if (second) DeleteDC(second);
        return false;
    }
    HGDIOBJ oldFont = SelectObject(first, font);
    TEXTMETRICW tm{};
    GetTextMetricsW(first, &tm);
    GetCharABCWidthsW(first, 0, 255, m_abc);
    m_cellWidth = tm.tmMaxCharWidth;
    m_cellHeight = tm.tmHeight;
    bool drawn = false;
    if (m_cellWidth > 0 && m_cellHeight > 0 && m_strip.CreateBitmap(m_cellWidth * 256, m_cellHeight, 1, 1, nullptr)) {
        HGDIOBJ oldBitmap = SelectObject(second, m_strip);
        HGDIOBJ oldFont2 = SelectObject(second, font);
        PatBlt(second, 0, 0, m_cellWidth * 256, m_cellHeight, WHITENESS);
        SetTextColor(second, RGB(0, 0, 0));
        SetBkMode(second, TRANSPARENT);
        for (int n = 0; n < 256; ++n) {
            const char16_t ch = static_cast<char16_t>(n);
            // Shifting by abcA puts the ink at the cell's left edge. With cells 12 wide and abcA
            // 1, character 65 is drawn at 779 and its ink starts at 780.
            ExtTextOutW(second, m_cellWidth * n - m_abc[n].abcA, 0, 0, nullptr, &ch, 1, nullptr);
        }
        SelectObject(second, oldFont2);
        SelectObject(second, oldBitmap);
        drawn = true;
    }
    for (int n = 0; n < 256; ++n) {
        const int b = static_cast<int>(m_abc[n].abcB);
        m_glyphRect[n] = {m_cellWidth * n, 0, m_cellWidth * n + b, m_cellHeight};
        m_advance[n] = b + m_abc[n].abcC;
    }
    // The font must leave the DC before the local CFont deletes it on return.
    SelectObject(first, oldFont);
    DeleteDC(first);
    DeleteDC(second);
    return drawn;
}

BOOL CBitmapfont::DrawString(CDC* dc, const CString& text, POINT point) {
    CGlobalDrawing& gd = GetGlobalDrawing();
    HDC mem = gd.AcquireMemoryDC();
    if (!mem) return FALSE;
    HGDIOBJ old = SelectObject(mem, m_strip);
    int x = point.x;
    for (char16_t ch : text.Str()) {
        if (ch > 255) continue;
        // Adds back the left bearing removed in the strip. With widths A 1, B 7 and C 2, a glyph
        // at x 100 is copied to 101 and the next starts at 110, a full advance of 10.
        const int x0 = x + m_abc[ch].abcA;
        BitBlt(*dc, x0, point.y, m_cellWidth, m_cellHeight, mem, m_glyphRect[ch].left, m_glyphRect[ch].top, SRCCOPY);
        x = x0 + m_advance[ch];
    }
    // A bitmap can be selected into only one DC at a time, so the strip is taken out before the
    // shared DC goes back.
    SelectObject(mem, old);
    gd.ReturnMemoryDC(mem);
    return TRUE;
}
