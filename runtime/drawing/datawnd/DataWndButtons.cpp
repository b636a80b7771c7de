// The data windows' button bar: layout, pointer tracking and painting.
#include "platform/platform.h"

#include "runtime/drawing/datawnd/DataWndButtons.h"

#include "platform/gdi/gdi.h"
#include "platform/ui/Resources.h"
#include "runtime/drawing/core/DrawObj.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/shell/GlobalDrawing.h"

#include <algorithm>

RECT CDataWndButtonBar::Layout(const RECT& area, BYTE size, BYTE pos, bool twoRows) {
    Bar = Filler = RECT{};
    int n = 0;
    for (DataWndButton& b : Buttons) {
        b.rect = RECT{};
        if (b.laidOut) ++n;
    }
    if (n == 0) return Bar;
    const int d = size == enum_fbz_medium ? 5 : size == enum_fbz_large ? 3 : 10;
    const int w = area.right - area.left, h = area.bottom - area.top;
    const bool vertical = pos == posLeft || pos == posRight;
    const bool doubled = twoRows && !vertical && n >= 6;
    Bar = area;
    switch (pos) {
    case posLeft: Bar.right = area.left + w / d; break;
    case posRight: Bar.left = area.right - w / d; break;
    case posTop: Bar.bottom = area.top + (doubled ? 2 * (h / d) : h / d); break;
    default: Bar.top = area.bottom - (doubled ? 2 * (h / d) : h / d); break;
    }
    const int bw = Bar.right - Bar.left, bh = Bar.bottom - Bar.top;
    const int perRow = doubled ? (n + 1) / 2 : n;
    const int cellW = vertical ? bw : bw / perRow;
    const int cellH = vertical ? bh / n : doubled ? bh / 2 : bh;
    int i = 0;
    for (DataWndButton& b : Buttons) {
        if (!b.laidOut) continue;
        const int row = vertical ? i : i / perRow, col = vertical ? 0 : i % perRow;
        if (vertical)
            b.rect = RECT{Bar.left, Bar.top + row * cellH, Bar.right, Bar.top + (row + 1) * cellH};
        else
            b.rect = RECT{Bar.left + col * cellW, Bar.top + row * cellH, Bar.left + (col + 1) * cellW,
                          Bar.top + (row + 1) * cellH};
        ++i;
    }
    if (doubled && (n % 2) == 1) {
        const int col = n - perRow;  // the cell after the last button of the second row
        Filler = RECT{Bar.left + col * cellW, Bar.top + cellH, Bar.left + (col + 1) * cellW, Bar.top + 2 * cellH};
    }
    return Bar;
}

int CDataWndButtonBar::ButtonAt(POINT p) const {
    for (size_t i = 0; i < Buttons.size(); ++i)
        if (Buttons[i].laidOut && CDrawObj::PointInRect(p, Buttons[i].rect)) return static_cast<int>(i);
    return -1;
}

bool CDataWndButtonBar::Press(POINT point, std::vector<int>& changed) {
    const int b = ButtonAt(point);
    if (b < 0 || !Buttons[static_cast<size_t>(b)].enabled) return false;
    Buttons[static_cast<size_t>(b)].armed = Buttons[static_cast<size_t>(b)].pressed = true;
    changed.push_back(b);
    return true;
}

void CDataWndButtonBar::Move(POINT point, std::vector<int>& changed) {
    for (size_t i = 0; i < Buttons.size(); ++i) {
        DataWndButton& b = Buttons[i];
        if (!b.armed) continue;
        const bool inside = CDrawObj::PointInRect(point, b.rect) != FALSE;
        if (inside != b.pressed) {
            b.pressed = inside;
            changed.push_back(static_cast<int>(i));
        }
        return;
    }
}

int CDataWndButtonBar::Release(std::vector<int>& changed) {
    int run = -1;
    for (size_t i = 0; i < Buttons.size(); ++i) {
        DataWndButton& b = Buttons[i];
        if (!b.pressed) continue;
        b.pressed = false;
        changed.push_back(static_cast<int>(i));
        if (b.armed) run = static_cast<int>(i);
        break;
    }
    for (DataWndButton& b : Buttons) b.armed = false;
    return run;
}

void CDataWndButtonBar::Cancel() {
    for (DataWndButton& b : Buttons) b.armed = b.pressed = false;
}

CString CDataWndButtonBar::CaptionOf(const DataWndButton& b) const {
    return b.caption.IsEmpty() ? LoadStringResource(b.defaultCaption) : b.caption;
}

namespace {

void DrawFace(HDC dc, const RECT& r, bool pressed, bool enabled, const CString& caption, HFONT font, UINT icon,
              bool middle = false) {
    RECT face = r;
    DrawFrameControl(dc, &face, DFC_BUTTON,
                     DFCS_BUTTONPUSH | (pressed ? DFCS_PUSHED : 0) | (enabled ? 0 : DFCS_INACTIVE));
    RECT box = r;
    InflateRect(&box, -2, -2);
    if (pressed) OffsetRect(&box, 1, 1);
    if (icon) {
        if (HBITMAP bmp = LoadBitmapW(nullptr, MAKEINTRESOURCEW(icon))) {
            BITMAP bm{};
            GetObject(bmp, sizeof bm, &bm);
            HDC mem = CreateCompatibleDC(dc);
            HGDIOBJ old = SelectObject(mem, bmp);
            const int x = (box.left + box.right - bm.bmWidth) / 2, y = (box.top + box.bottom - bm.bmHeight) / 2;
            TransparentBlt(dc, x, y, bm.bmWidth, bm.bmHeight, mem, 0, 0, bm.bmWidth, bm.bmHeight, 0xFF00FF);
            SelectObject(mem, old);
            DeleteDC(mem);
            DeleteObject(bmp);
            return;
        }
    }
    HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
    const int mode = SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    if (middle) {
        // A broken caption has no vertical centring of its own: its lines'
        // height is measured and the box moved down by half the rest.
        RECT lines = box;
        ::DrawTextW(dc, caption.GetString(), caption.GetLength(), &lines,
                    DT_CENTER | DT_WORDBREAK | DT_NOPREFIX | DT_CALCRECT);
        const int rest = (box.bottom - box.top) - (lines.bottom - lines.top);
        if (rest > 0) box.top += rest / 2;
    }
    ::DrawTextW(dc, caption.GetString(), caption.GetLength(), &box,
                DT_CENTER | DT_VCENTER | DT_WORDBREAK | DT_NOPREFIX);
    SetBkMode(dc, mode);
    if (old) SelectObject(dc, old);
}

}  // namespace

void CDataWndButtonBar::Draw(CDrawObj& owner, HDC dc, bool iconButtons, const LOGFONTW* font) const {
    HFONT f = font ? CreateFontIndirectW(font) : nullptr;
    for (const DataWndButton& b : Buttons) {
        if (!b.laidOut || IsRectEmpty(&b.rect) || !RectVisible(dc, &b.rect)) continue;
        UINT icon = 0;
        if (iconButtons && b.icons[0]) {
            const bool disabledSet = !b.enabled && b.disabledIcons[0];
            icon = ChooseFittingBitmapId(b.rect, disabledSet ? 0 : 1, b.icons[0], b.icons[1], b.icons[2],
                                         b.disabledIcons[0], b.disabledIcons[1], b.disabledIcons[2]);
        }
        DrawFace(dc, b.rect, b.pressed, b.enabled && owner.Enabled, owner.GetTranslatedText(CaptionOf(b)), f, icon,
                 MiddleCaptions);
    }
    if (!IsRectEmpty(&Filler) && RectVisible(dc, &Filler)) DrawFace(dc, Filler, false, false, CString(u" "), f, 0);
    if (f) DeleteObject(f);
}
