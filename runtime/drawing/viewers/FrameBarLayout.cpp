// Title band, button bar and body of the list and data windows, and the
// painting steps they share.
#include "platform/platform.h"

#include "runtime/drawing/viewers/FrameBarLayout.h"

#include "platform/gdi/gdi.h"
#include "runtime/drawing/core/DrawObj.h"
#include "runtime/foundation/GlobalData.h"

#include <algorithm>
#include <cstring>

// Takes the title off the top first, then the bar off one side, and leaves the rest as the body.
// Take an inside of 400 by 200 at the origin, a title of 20, two buttons, divisor 5 and the bar at
// the bottom. The title is 0 to 20, the body 20 to 160 and the bar 160 to 200, with two buttons
// 200 wide.
FrameBarLayout LayoutFrameBar(const RECT& inside, int titleHeight, const std::vector<bool>& laidOut, int divisor,
                              int barPos) {
    FrameBarLayout out;
    out.body = inside;
    if (titleHeight > 0) {
        out.title = inside;
        out.title.bottom = inside.top + titleHeight;
        out.body.top = out.title.bottom;
    }
    // The result has an entry for each button, placed or not, so callers can use the same index
    // for Buttons and ButtonRects.
    out.buttons.assign(laidOut.size(), RECT{});
    const int shown = static_cast<int>(std::count(laidOut.begin(), laidOut.end(), true));
    const bool hasTitle = !IsRectEmpty(&out.title);
    // With no button to place, or a divisor of zero or less, there is no bar, and the body keeps
    // the room below the title.
    if (shown > 0 && divisor > 0) {
        const int width = inside.right - inside.left, height = inside.bottom - inside.top;
        RECT bar = inside;
        switch (barPos) {
        case enum_fba_left:
            // A bar on the left or right runs the full height of the inside, beside the title, so
            // the title has to give up that width too.
            bar.right = inside.left + width / divisor;
            out.body.left = bar.right;
            if (hasTitle) out.title.left = bar.right;
            break;
        case enum_fba_top:
            // A top bar goes under the title, but its depth is a fraction of the whole inside
            // height. With a height of 200, a title of 20 and divisor 5 it runs from 20 to 60.
            bar.top = hasTitle ? out.title.bottom : inside.top;
            bar.bottom = bar.top + height / divisor;
            out.body.top = bar.bottom;
            break;
        case enum_fba_right:
            bar.left = inside.right - width / divisor;
            out.body.right = bar.left;
            if (hasTitle) out.title.right = bar.left;
            break;
        default:
            bar.top = inside.bottom - height / divisor;
            out.body.bottom = bar.top;
            break;
        }
        // On a very low object the title can push a top bar past the lower edge. Cutting it to the
        // inside keeps the buttons within the object.
        IntersectRect(&bar, &bar, &inside);
        const bool stacked = barPos == enum_fba_left || barPos == enum_fba_right;
        // Whole-number division can leave a few pixels over at the end of the bar: three buttons
        // in 100 pixels get 33 each and one pixel stays free.
        const int each = (stacked ? bar.bottom - bar.top : bar.right - bar.left) / shown;
        // Counts the buttons placed so far, while b is the button's own index. A button left out
        // therefore makes no gap in the bar.
        int k = 0;
        for (size_t b = 0; b < laidOut.size(); ++b) {
            if (!laidOut[b]) continue;
            RECT r = bar;
            if (stacked) {
                r.top = bar.top + k * each;
                r.bottom = r.top + each;
            } else {
                r.left = bar.left + k * each;
                r.right = r.left + each;
            }
            out.buttons[b] = r;
            ++k;
        }
    }
    // Title and bar together can take more than there is. The body then becomes empty instead of
    // getting a bottom above its top or a right edge before its left.
    out.body.bottom = std::max(out.body.bottom, out.body.top);
    out.body.right = std::max(out.body.right, out.body.left);
    return out;
}

void InitListFont(LOGFONTW& font) {
    font = LOGFONTW{};
    // Negative, because GDI then takes the value as the character height without the internal
    // leading. At 96 pixels per inch, 8 points give -(768) / 72 = -10 after the fraction is
    // dropped.
    font.lfHeight = -(8 * GetGlobalData().m_nLogPixelsY) / 72;
    font.lfWeight = 400;
    font.lfPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
    const char16_t face[] = u"Tahoma";
    // sizeof counts bytes and includes the closing zero, so the face name is terminated.
    std::memcpy(font.lfFaceName, face, sizeof face);
}

int DigitHeight(HFONT font) {
    HDC dc = CreateCompatibleDC(nullptr);
    // The font is selected into a memory DC of its own, so measuring needs no window. It is taken
    // out again before the DC is deleted, and the caller keeps ownership of it.
    HGDIOBJ old = SelectObject(dc, font ? static_cast<HGDIOBJ>(font) : GetStockObject(SYSTEM_FONT));
    SIZE eight{};
    GetTextExtentPoint32W(dc, u"8", 1, &eight);
    SelectObject(dc, old);
    DeleteDC(dc);
    return eight.cy;
}

// The scaled font is made for this one measurement and belongs to this function, so it is deleted
// here. DigitHeight copes with a null font.
int ScaledDigitHeight(CDrawObj& object) {
    HFONT font = object.CreateScaledFont();
    const int height = DigitHeight(font);
    if (font) DeleteObject(font);
    return height;
}

// A caller that gets false must return without calling EndFramePaint, as no saved level is left to
// restore. After true it has to call EndFramePaint with the same saved value.
bool BeginFramePaint(CDrawObj& object, HDC dc, int& saved) {
    if (!object.IsVisible()) return false;
    RECT bounds = object.GetBoundingRect();
    // One pixel more on each side, for both the visibility test and the clip, leaves room for what
    // is drawn just on the edge.
    InflateRect(&bounds, 1, 1);
    if (!RectVisible(dc, &bounds)) return false;
    // Saved before the event runs, so that what a handler selects or changes in the DC is undone
    // if it took over the painting. The clip is set after the event and does not limit the
    // handler.
    saved = SaveDC(dc);
    if (!object.FirePrePaint(dc)) {
        RestoreDC(dc, saved);
        return false;
    }
    IntersectClipRect(dc, bounds.left, bounds.top, bounds.right, bounds.bottom);
    return true;
}

void FillFrameRect(CDrawObj& object, HDC dc, const LOGPEN& pen, const LOGBRUSH& brush, drawkind::PaintColours colours) {
    // The style and hatch come from the brush, but the colour from the paint colours, which may be
    // swapped for the focus. The pen below is built the same way.
    LOGBRUSH lb{brush.lbStyle, colours.fill, brush.lbHatch};
    HBRUSH fill = CreateBrushIndirect(&lb);
    const int penWidth = object.GetPenWidth();
    // Width 0 has to become PS_NULL, since GDI draws a pen of width 0 as a line one pixel wide.
    HPEN outline = CreatePen(penWidth == 0 ? PS_NULL : static_cast<int>(pen.lopnStyle), penWidth, colours.pen);
    HGDIOBJ ob = SelectObject(dc, fill), op = SelectObject(dc, outline);
    const RECT& r = object.DrawRect;
    Rectangle(dc, r.left, r.top, r.right, r.bottom);
    // Both objects must be out of the DC before they are deleted.
    SelectObject(dc, ob);
    SelectObject(dc, op);
    DeleteObject(fill);
    DeleteObject(outline);
}

// The inversion comes first, so the focus mark and the border edge drawn after it keep their own
// look. The DC is restored last, so the post-paint event still runs under the object's clip.
void EndFramePaint(CDrawObj& object, HDC dc, int border, int saved) {
    if (object.InvCol) InvertRect(dc, &object.DrawRect);
    // Where Tab went shows on a window (or banner) as on any object.
    object.DrawFocusRect(dc);
    if (border >= 1 && border <= 4) object.DrawBorderEdge(dc, border);
    object.FirePostPaint(dc);
    RestoreDC(dc, saved);
}
