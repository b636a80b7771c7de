// The base object's geometry, text, picture, colour and mark painting, which
// the kinds' own Draw builds on.
#include "platform/platform.h"

#include "runtime/drawing/core/DrawObj.h"
#include "runtime/drawing/core/StackedLines.h"
#include "runtime/drawing/core/Anchors.h"

#include "platform/gdi/gdi.h"
#include "runtime/drawing/core/DrawScreen.h"
#include "runtime/foundation/GeneralHelpers.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/shell/GlobalDrawing.h"

#include <algorithm>
#include <cstdlib>

namespace {

int Round(double value) { return static_cast<int>(RoundHalfAway(value)); }

RECT Normalised(const RECT& r) {
    return RECT{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
                std::max(r.top, r.bottom)};
}

int Dpi() { return GetGlobalData().m_nLogPixelsY > 0 ? GetGlobalData().m_nLogPixelsY : 96; }

int Points(const LOGFONTW& font) { return (font.lfHeight * 72) / -Dpi(); }

// Owns the font selected for one text paint.
struct SelectedFont {
    SelectedFont(HDC dc, HFONT font)
        : dc(dc), font(font), old(SelectObject(dc, font ? font : GetStockObject(SYSTEM_FONT))) {}
    ~SelectedFont() {
        SelectObject(dc, old);
        if (font) DeleteObject(font);
    }
    HDC dc;
    HFONT font;
    HGDIOBJ old;
};

}  // namespace

// ---- geometry -------------------------------------------------------------------

bool CDrawObj::GetChildScale(double&, double&, POINT&) { return false; }

void CDrawObj::RecalcPosition(CDrawObj* container, BOOL) {
    if (!container && Running && Container != this) container = Container;
    if (container == this) container = nullptr;
    double sx = 1.0, sy = 1.0;
    POINT origin{};
    const bool scaled = container && container->GetChildScale(sx, sy, origin);
    const RECT p = Normalised(LogicalRect);
    auto map = [&](const RECT& in) {
        RECT out;
        out.left = origin.x + Round(in.left * sx);
        out.top = origin.y + Round(in.top * sy);
        out.right = out.left + Round((in.right - in.left) * sx);
        out.bottom = out.top + Round((in.bottom - in.top) * sy);
        return out;
    };
    DrawRect = scaled ? map(p) : p;
    if (!ClipRect.left && !ClipRect.top && !ClipRect.right && !ClipRect.bottom) {
        ClipActive = 0;
        return;
    }
    if (scaled) ClipRect = map(Normalised(ClipRect));
    ClipActive = !EqualRect(&ClipRect, &DrawRect);
}

void CDrawObj::CalcZoomedRect() {
    auto axis = [](LONG a, LONG b, double zoom, LONG& outA, LONG& outB) {
        if (zoom == 0) {
            outA = outB = 0;
            return;
        }
        outA = Round(a * (1.0 / zoom));
        outB = outA + Round((b - a) * (1.0 / zoom));
    };
    axis(LogicalRect.left, LogicalRect.right, ZoomX, ZoomedRect.left, ZoomedRect.right);
    axis(LogicalRect.top, LogicalRect.bottom, ZoomY, ZoomedRect.top, ZoomedRect.bottom);
}

void CDrawObj::SetLogicalRect(const RECT& rect) {
    if (EqualRect(&rect, &LogicalRect)) return;
    if (!Loading) Invalidate();
    LogicalRect = rect;
    RecalcPosition(nullptr, TRUE);
    if (!Loading) Invalidate();
    CalcZoomedRect();
    if (AnchorAsst && !Loading) AnchorAsst->UpdateTiedObjects();
}

RECT CDrawObj::GetBoundingRect() {
    int mx = std::max(GetPenWidth(), 4);
    if (Arrow && mx < ArrowHeight) mx = ArrowHeight;
    int my = mx;
    RECT margins{mx, my, 0, 0};
    margins = AdjustBoundingMargins(margins);
    mx = margins.left;
    my = margins.top;
    if (Shadow) {
        mx = std::max(mx, std::abs(ShadowOX) + 1);
        my = std::max(my, std::abs(ShadowOY) + 1);
    }
    RECT r = DrawRect;
    InflateRect(&r, mx, my);
    return r;
}

POINT CDrawObj::GetHandlePoint(int handle) {
    const RECT& r = DrawRect;
    const LONG centre = r.left + (r.right - r.left) / 2, middle = r.top + (r.bottom - r.top) / 2;
    switch (handle) {
    case 2: return POINT{centre, r.top};
    case 3: return POINT{r.right - 1, r.top};
    case 4: return POINT{r.right - 1, middle};
    case 5: return POINT{r.right - 1, r.bottom - 1};
    case 6: return POINT{centre, r.bottom - 1};
    case 7: return POINT{r.left, r.bottom - 1};
    case 8: return POINT{r.left, middle};
    default: return POINT{r.left, r.top};
    }
}

int CDrawObj::GetHandleCursor(int handle) {
    if (Locked || RelativeDepth != 0 || (!PresSize && IsPublicSymbolInstance())) return 117;
    switch (handle) {
    case 2:
    case 6: return 32645;  // north-south
    case 3:
    case 7: return 32643;  // north-east to south-west
    case 4:
    case 8: return 32644;  // west-east
    default: return 32642;  // north-west to south-east
    }
}

BOOL CDrawObj::IntersectsRect(const RECT& rect) {
    RECT own = Normalised(LogicalRect);
    if (own.right == own.left) InflateRect(&own, 2, 0);
    if (own.bottom == own.top) InflateRect(&own, 0, 2);
    RECT other = Normalised(rect), common{};
    return IntersectRect(&common, &own, &other);
}

RECT CDrawObj::GetExtFillRect() {
    RECT r = DrawRect;
    const double v = ExtFillValue * 0.01;
    const int w = r.right - r.left, h = r.bottom - r.top;
    switch (ExtFill) {
    case 1: r.right = r.left + Round(w * v); break;
    case 2: r.left = r.right - Round(w * v); break;
    case 3: r.top = r.bottom - Round(h * v); break;
    case 4: r.bottom = r.top + Round(h * v); break;
    default: break;
    }
    return r;
}

// ---- text ----------------------------------------------------------------------------

void CDrawObj::SetTextAlign(int code) {
    TextFormat &= ~0x2Fu;
    switch (code) {
    case 0: TextFormat |= 0x25; break;
    case 1: TextFormat |= 0x01; break;
    case 2: TextFormat |= 0x29; break;
    case 3: break;
    case 5: TextFormat |= 0x24; break;
    case 6: TextFormat |= 0x26; break;
    default: TextFormat |= 0x02; break;
    }
    if (!Loading) Invalidate();
}

int CDrawObj::GetTextAlign() const {
    const UINT f = TextFormat;
    if ((f & DT_RIGHT) && !(f & DT_VCENTER)) return 4;
    if ((f & DT_CENTER) && (f & DT_VCENTER)) return 0;
    if (f & DT_BOTTOM) return (f & DT_CENTER) ? 2 : 3;
    if (f & DT_CENTER) return 1;
    if ((f & DT_RIGHT) && (f & DT_VCENTER)) return 6;
    if (f & DT_VCENTER) return 5;
    return 3;
}

void CDrawObj::DeflateTextMargins(RECT& r) const {
    const int code = GetTextAlign();
    if (XOffset) {
        if (code <= 2) {
            r.left += XOffset;
            r.right -= XOffset;
        } else if (code == 3 || code == 5) {
            r.left += XOffset;
        } else {
            r.right -= XOffset;
        }
    }
    if (YOffset) {
        if (code == 1 || code == 3 || code == 4) {
            r.top += YOffset;
        } else if (code == 2) {
            r.bottom -= YOffset;
        } else {
            r.top += YOffset;
            r.bottom -= YOffset;
        }
    }
}

void CDrawObj::ShrinkFont() {
    if (!Font) return;
    const int p = Points(*Font);
    if (p > 0) Font->lfHeight = ((p - 2) * -Dpi()) / 72;
}

void CDrawObj::GetScaledLogFont(LOGFONTW& font) {
    if (ScaledFont) {
        font = *ScaledFont;
        return;
    }
    if (!Font) {
        InitDefaultLogFont(font);
        return;
    }
    font = *Font;
    const double z = std::min(ZoomX, ZoomY);
    font.lfHeight = (-Dpi() * Round(Points(*Font) * z)) / 72;
    font.lfWidth = 0;
}

HFONT CDrawObj::CreateScaledFont() {
    LOGFONTW font{};
    if (Font)
        font = *Font;
    else
        InitDefaultLogFont(font);
    if (!AdaptFont || font.lfEscapement) {
        const double z = std::min(ZoomX, ZoomY);
        font.lfHeight = (-Dpi() * Round(Points(font) * z)) / 72;
        font.lfWidth = 0;
    } else {
        const RECT& r = DrawRect;
        const int points = static_cast<int>((r.bottom - r.top) * 0.6);
        font.lfHeight = (points * -Dpi()) / 72;
        if (!Text.IsEmpty()) font.lfWidth = static_cast<int>((r.right - r.left) / (Text.GetLength() * 1.6));
    }
    if (WantsCharacters()) {
        if (!ScaledFont) ScaledFont = new LOGFONTW;
        *ScaledFont = font;
    }
    return CacheFont(font);
}

// Fonts are created per paint: the cache of created fonts belongs to the
// main thread's drawing services, which screens on their own threads bypass.
HFONT CDrawObj::CacheFont(const LOGFONTW& font) { return CreateFontIndirectW(&font); }

CString CDrawObj::GetTranslatedText(const CString& text) {
    if (text.IsEmpty() || !Screen) return text;
    CString copy = text;
    ReplaceAliases(copy, FALSE);
    IDrawScreen* screen = Parent && Parent->Screen ? Parent->Screen : Screen;
    return screen->TranslateString(copy);
}

RECT StackedLineRect(const RECT& rect, int n, int i, int h, UINT& format) {
    RECT lr = rect;
    if (n <= 1) return lr;
    if (format & DT_BOTTOM) {
        lr.bottom = rect.bottom - (n - 1 - i) * h;
    } else {
        const int half = (rect.bottom - rect.top) >> 1;
        const int k = (n >> 1) - i;
        lr.bottom = (n & 1) ? rect.bottom - half + (h >> 1) - k * h : rect.bottom - half - (k - 1) * h;
    }
    lr.top = lr.bottom - h;
    if (lr.top < rect.top) {
        lr.top = rect.top;
        if (format & DT_VCENTER) format = (format & ~DT_VCENTER) | DT_BOTTOM;
    }
    if (lr.bottom > rect.bottom) {
        lr.bottom = rect.bottom;
        format &= ~DT_VCENTER;
    }
    IntersectRect(&lr, &lr, &rect);
    return lr;
}

void CDrawObj::DrawTextString(HDC dc, const CString& text, RECT r, UINT format) {
    const int relief = Enabled ? f3D : 2;
    if (relief == 1 || relief == 2) {
        InflateRect(&r, -1, -1);
        RECT copy = r;
        OffsetRect(&copy, relief == 1 ? -1 : 1, relief == 1 ? -1 : 1);
        SetTextColor(dc, GetSysColor(COLOR_3DHIGHLIGHT));
        ::DrawTextW(dc, text.GetString(), text.GetLength(), &copy, format);
    }
    // A value of bad quality is greyed like a disabled text, without its relief.
    const bool grey = !Enabled || ShownQualityBad;
    SetTextColor(dc, grey ? GetSysColor(COLOR_GRAYTEXT) : ResolveColor(DrawPen.lopnColor) & 0x00FFFFFF);
    ::DrawTextW(dc, text.GetString(), text.GetLength(), &r, format);
}

void CDrawObj::DrawText(HDC dc) {
    if (Text.IsEmpty()) return;
    RECT r = GetInsideRect();
    DeflateTextMargins(r);
    if (!RectVisible(dc, &r)) return;
    const CString shown = NoTranslate || !Screen ? Text : GetTranslatedText(Text);
    SelectedFont font(dc, CreateScaledFont());
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    const COLORREF oldColour = GetTextColor(dc);
    if (RelativeDepth == 0 && Shadow && DrawBrush.lbStyle == BS_HOLLOW) {
        RECT s = r;
        OffsetRect(&s, ShadowOX, ShadowOY);
        SetTextColor(dc, ResolveColor(ShadowColor) & 0x00FFFFFF);
        ::DrawTextW(dc, shown.GetString(), shown.GetLength(), &s, TextFormat);
    }
    DrawTextString(dc, shown, r, TextFormat);
    SetTextColor(dc, oldColour);
    SetBkMode(dc, oldMode);
}

void CDrawObj::DrawFrameText(HDC dc, const RECT& rect, BOOL pressed) {
    RECT r = rect;
    InflateRect(&r, -2, -2);
    UINT state = DFCS_BUTTONPUSH;
    if (!Enabled) state |= DFCS_INACTIVE;
    if (pressed) state |= DFCS_PUSHED;
    DrawFrameControl(dc, &r, DFC_BUTTON, state);
    if (!pressed && DrawBrush.lbStyle != BS_HOLLOW) {
        RECT face = r;
        InflateRect(&face, -2, -2);
        HBRUSH brush = CreateSolidBrush(ResolveColor(DrawBrush.lbColor) & 0x00FFFFFF);
        FillRect(dc, &face, brush);
        DeleteObject(brush);
    }
    if (Text.IsEmpty()) return;
    const CString shown = NoTranslate || !Screen ? Text : GetTranslatedText(Text);
    SelectedFont font(dc, CreateScaledFont());
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(Enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    if (pressed) OffsetRect(&r, 1, 1);
    ::DrawTextW(dc, shown.GetString(), shown.GetLength(), &r, TextFormat);
    SetBkMode(dc, oldMode);
}

// ---- pictures -------------------------------------------------------------------------

int CDrawObj::GetImageAlign() const {
    const WORD s = ImageStyle;
    if (s & 0x01) return 5;
    if ((s & 0x40) && (s & 0x08)) return 4;
    if ((s & 0x80) && (s & 0x08)) return 6;
    if (s & 0x10) {
        if (s & 0x08) return 2;
        if (s & 0x40) return 1;
        if (s & 0x80) return 3;
    }
    if (s & 0x20) {
        if (s & 0x08) return 8;
        if (s & 0x40) return 7;
        if (s & 0x80) return 9;
    }
    return 0;
}

RECT CDrawObj::CalcImageRect(int w, int h, const RECT& rect) const {
    RECT r = Normalised(rect);
    const int code = GetImageAlign();
    if (code == 0) {
        const int dx = static_cast<int>(XImage * ZoomX), dy = static_cast<int>(YImage * ZoomY);
        InflateRect(&r, -dx, -dy);
        if ((ImageStyle & 0x04) && w > 0 && h > 0) {
            const double q = double(w) / h;
            int nw = r.right - r.left, nh = static_cast<int>((r.right - r.left) / q);
            if (nh > r.bottom - r.top) {
                nw = static_cast<int>((r.bottom - r.top) * q);
                nh = r.bottom - r.top;
            }
            const int ox = ((r.right - r.left) - nw) >> 1, oy = ((r.bottom - r.top) - nh) >> 1;
            r = RECT{r.left + ox, r.top + oy, r.left + ox + nw, r.top + oy + nh};
        }
        return r;
    }
    InflateRect(&r, -XImage, -YImage);
    const int cx = r.left + ((r.right - r.left - w) >> 1), cy = r.top + ((r.bottom - r.top - h) >> 1);
    int x = r.left, y = r.top;
    switch (code) {
    case 5:
        x = cx;
        y = cy;
        break;
    case 4: y = cy; break;
    case 6:
        x = r.right - w;
        y = cy;
        break;
    case 2: x = cx; break;
    case 3: x = r.right - w; break;
    case 8:
        x = cx;
        y = r.bottom - h;
        break;
    case 7: y = r.bottom - h; break;
    case 9:
        x = r.right - w;
        y = r.bottom - h;
        break;
    default: break;  // 1: top left
    }
    return RECT{x, y, x + w, y + h};
}

void CDrawObj::DrawImage(HDC dc, const RECT& rect, const RCImage::ImageHandle& image, const CString& imageName) {
    auto& handle = const_cast<RCImage::ImageHandle&>(image);
    RECT r = Normalised(rect);
    const std::u16string name = imageName.Str();
    if (GetImageAlign() != 0 || (ImageStyle & 0x04)) {
        SIZE size = handle.Open(name);
        r = CalcImageRect(size.cx, size.cy, r);
    } else {
        r = CalcImageRect(0, 0, r);
    }
    // Projects made for the older drawing stretch a picture one pixel past
    // its rectangle each way.
    if (GetImageAlign() == 0 && GetGlobalData().m_bOldStretchImageSize) {
        ++r.right;
        ++r.bottom;
    }
    const COLORREF transparent = (ImageStyle & 0x02) ? TransparentColor : 0xFFFFFFFF;
    handle.Draw(name, dc, r.left, r.top, r.right - r.left, r.bottom - r.top, transparent);
}

void CDrawObj::DrawExtFillImage(HDC dc) {
    if (ImageID.IsEmpty() && ImageKey.IsEmpty()) return;
    if (!ImageKey.IsEmpty()) {
        ImageName = ImageKey;
    } else {
        ImageName = ImageID;
        ReplaceAliases(ImageName, FALSE);
    }
    RECT r;
    GetRect(r);
    DrawImage(dc, r, ImageHandle, ImageName);
}

// ---- colours -------------------------------------------------------------------------------

void CDrawObj::SaveRestoreColors(BOOL save) {
    if (save) {
        if (SPC == 0xFFFFFFFF) SPC = Pen.lopnColor;
        if (SBC == 0xFFFFFFFF) SBC = Brush.lbColor;
        return;
    }
    if (SPC != 0xFFFFFFFF) Pen.lopnColor = SPC;
    if (SBC != 0xFFFFFFFF) Brush.lbColor = SBC;
}

void CDrawObj::SetGrayColors() {
    SaveRestoreColors(TRUE);
    auto grey = [](COLORREF c) {
        const DWORD g = ((c & 0xFF) + ((c >> 8) & 0xFF) + ((c >> 16) & 0xFF)) / 3;
        return static_cast<COLORREF>(g * 0x010101);
    };
    Pen.lopnColor = grey(Pen.lopnColor);
    Brush.lbColor = grey(Brush.lbColor);
}

void CDrawObj::LightenColors(int delta) {
    SaveRestoreColors(TRUE);
    AdjustColorLightness(Pen.lopnColor, delta);
    AdjustColorLightness(Brush.lbColor, delta);
}

void CDrawObj::DarkenColors(int delta) {
    SaveRestoreColors(TRUE);
    AdjustColorSaturation(Pen.lopnColor, delta);
    AdjustColorSaturation(Brush.lbColor, delta);
}

// ---- marks ---------------------------------------------------------------------------------

void CDrawObj::DrawTrackerInvert(HDC dc) {
    if (!Highlighted || !HiliteRect) return;
    const RECT& r = DrawRect;
    const RECT strips[] = {{r.left, r.top, r.left + 1, r.bottom},
                           {r.right - 1, r.top, r.right, r.bottom},
                           {r.left + 1, r.top, r.right - 1, r.top + 1},
                           {r.left + 1, r.bottom - 1, r.right - 1, r.bottom}};
    for (const RECT& s : strips) InvertRect(dc, &s);
}

void CDrawObj::DrawFocusRect(HDC dc) {
    if (!HasFocus || !FocusRect) return;
    RECT r = DrawRect;
    InflateRect(&r, -2, -2);
    if (RelativeDepth == 0) {
        ++r.right;
        ++r.bottom;
    }
    ::DrawFocusRect(dc, &r);
}

void CDrawObj::DrawMarkPattern(HDC dc) {
    if (!Marked || !Selectable) return;
    PatBlt(dc, DrawRect.left, DrawRect.top, DrawRect.right - DrawRect.left, DrawRect.bottom - DrawRect.top, PATINVERT);
}

void CDrawObj::DrawStatusMark(HDC dc) {
    if (!StatusMark) return;
    const POINT p = GetHandlePoint(1);
    PatBlt(dc, p.x - 5, p.y - 5, 7, 7, PATINVERT);
    RECT red{p.x - 3, p.y - 3, p.x + 2, p.y + 2};
    HBRUSH brush = CreateSolidBrush(0x0000FF);
    FillRect(dc, &red, brush);
    DeleteObject(brush);
}

void CDrawObj::AlphaBlendTo(HDC dest, const RECT& rect, HDC source, BYTE alpha) {
    BLENDFUNCTION blend{AC_SRC_OVER, 0, alpha, AC_SRC_ALPHA};
    const int w = rect.right - rect.left, h = rect.bottom - rect.top;
    if (AlphaBlendRoutine routine = GetAlphaBlendRoutine())
        routine(dest, rect.left, rect.top, w, h, source, 0, 0, w, h, blend);
    else
        AlphaBlend(dest, rect.left, rect.top, w, h, source, 0, 0, w, h, blend);
}
