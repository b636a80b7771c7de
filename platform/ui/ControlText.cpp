// Labels of controls, captions and message texts: drawn with the raster's
// DrawText, in the grey text colour when disabled. And the line of text
// that the edit control and a combo box's text part share: its extents,
// its scroll, the position under the mouse and its painting with the
// selection and the caret.
#include "platform/platform.h"

#include "platform/ui/ControlsInternal.h"

#include <climits>

namespace plat::ui {

void DrawLabel(HDC dc, const std::u16string& text, RECT r, UINT flags, bool enabled) {
    if (text.empty()) return;
    const int mode = SetBkMode(dc, TRANSPARENT);
    COLORREF old = 0;
    if (!enabled) old = SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, flags);
    if (!enabled) SetTextColor(dc, old);
    SetBkMode(dc, mode);
}

int LabelHeight(HDC dc) {
    TEXTMETRICW tm{};
    return GetTextMetricsW(dc, &tm) && tm.tmHeight > 0 ? tm.tmHeight : 13;
}

int ControlLabelHeight(HWND ctl) {
    HDC dc = GetDC(ctl);
    HGDIOBJ old = SelectControlFont(ctl, dc);
    const int height = LabelHeight(dc);
    if (old) SelectObject(dc, old);
    ReleaseDC(ctl, dc);
    return height;
}

int TextExtent(HDC dc, const std::u16string& t, size_t from, size_t to) {
    if (to <= from) return 0;
    SIZE sz{0, 0};
    GetTextExtentPoint32W(dc, t.c_str() + from, static_cast<int>(to - from), &sz);
    return sz.cx;
}

int ScrollToCaret(int scroll, int caretX, int width, int room) {
    if (caretX - scroll > room) scroll = caretX - room;
    if (caretX < scroll) scroll = caretX;
    if (width - scroll < room) scroll = std::max(0, width - room);
    return scroll;
}

size_t NearestPosition(HDC dc, const std::u16string& t, size_t from, size_t to, int left, int x) {
    size_t best = from;
    int bestDistance = INT_MAX;
    for (size_t i = from; i <= to; ++i) {
        const int d = std::abs(left + TextExtent(dc, t, from, i) - x);
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

void PaintTextLine(HDC dc, const std::u16string& t, size_t start, size_t len, int x, int top, int lh, size_t a,
                   size_t b, size_t caret, bool enabled) {
    const int mode = SetBkMode(dc, TRANSPARENT);
    const COLORREF text = GetTextColor(dc);
    if (!enabled) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    TextOutW(dc, x, top, t.c_str() + start, static_cast<int>(len));
    const size_t end = start + len;
    const size_t sa = std::max(a, start), sb = std::min(b, end);
    if (sa < sb) {
        const int sx = x + TextExtent(dc, t, start, sa), ex = x + TextExtent(dc, t, start, sb);
        RECT sel{sx, top, ex, top + lh};
        FillRect(dc, &sel, GetSysColorBrush(COLOR_HIGHLIGHT));
        SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
        TextOutW(dc, sx, top, t.c_str() + sa, static_cast<int>(sb - sa));
    }
    SetTextColor(dc, text);
    if (caret != std::u16string::npos && caret >= start && caret <= end) {
        const int cx = x + TextExtent(dc, t, start, caret);
        RECT bar{cx, top, cx + 1, top + lh};
        HBRUSH brush = CreateSolidBrush(text);
        FillRect(dc, &bar, brush);
        DeleteObject(brush);
    }
    SetBkMode(dc, mode);
}

}  // namespace plat::ui
