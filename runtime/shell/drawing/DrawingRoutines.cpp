// The drawing routines of the global drawing services: bitmaps drawn
// opaquely, blended or with a transparent colour, the 32-bit scaler, the
// choice of a fitting button bitmap, lines, arrows, edges and frames, the
// highlight pattern, colour arithmetic in HLS space and wrapped text.
#include "platform/platform.h"

#include "runtime/shell/GlobalDrawing.h"

#include "platform/ui/ui.h"
#include "runtime/foundation/GeneralHelpers.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <vector>

namespace {

std::atomic<AlphaBlendRoutine> g_alphaBlend{nullptr};

struct PooledDC {
    PooledDC() = default;
    HDC dc = GetGlobalDrawing().AcquireMemoryDC();
    ~PooledDC() {
        if (dc) GetGlobalDrawing().ReturnMemoryDC(dc);
    }
    PooledDC(const PooledDC&) = delete;
    PooledDC& operator=(const PooledDC&) = delete;
};

SIZE BitmapSize(HBITMAP bmp) {
    BITMAP bm{};
    if (!bmp || !GetObjectW(bmp, sizeof bm, &bm)) return {0, 0};
    return {bm.bmWidth, std::abs(bm.bmHeight)};
}

HBITMAP Make32BitSection(int w, int h, void** bits) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    return CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, bits, nullptr, 0);
}

// The nine raster steps of a transparent draw with S holding the image.
void TransparentSteps(HDC dc, HDC s, int w, int h, int x, int y, COLORREF transparent) {
    PooledDC m, i, b, k;
    if (!m.dc || !i.dc || !b.dc || !k.dc) return;
    HBITMAP mb = CreateBitmap(w, h, 1, 1, nullptr);
    HBITMAP ib = CreateBitmap(w, h, 1, 1, nullptr);
    HBITMAP bb = CreateCompatibleBitmap(dc, w, h);
    HBITMAP kb = CreateCompatibleBitmap(dc, w, h);
    if (mb && ib && bb && kb) {
        HGDIOBJ om = SelectObject(m.dc, mb), oi = SelectObject(i.dc, ib), ob = SelectObject(b.dc, bb),
                ok = SelectObject(k.dc, kb);
        // Mono sources paint 0 bits in the text colour, 1 bits in the
        // background colour of the destination DC.
        for (HDC d : {s, b.dc}) {
            SetTextColor(d, RGB(0, 0, 0));
            SetBkColor(d, RGB(255, 255, 255));
        }
        BitBlt(k.dc, 0, 0, w, h, s, 0, 0, SRCCOPY);
        if (transparent == 0xFFFFFFFF) {
            PatBlt(m.dc, 0, 0, w, h, BLACKNESS);  // no pixel is transparent
        } else {
            const COLORREF back = SetBkColor(s, transparent);
            BitBlt(m.dc, 0, 0, w, h, s, 0, 0, SRCCOPY);
            SetBkColor(s, back);
        }
        BitBlt(i.dc, 0, 0, w, h, m.dc, 0, 0, NOTSRCCOPY);
        BitBlt(b.dc, 0, 0, w, h, dc, x, y, SRCCOPY);
        BitBlt(b.dc, 0, 0, w, h, m.dc, 0, 0, SRCAND);
        BitBlt(s, 0, 0, w, h, i.dc, 0, 0, SRCAND);
        BitBlt(b.dc, 0, 0, w, h, s, 0, 0, SRCPAINT);
        BitBlt(dc, x, y, w, h, b.dc, 0, 0, SRCCOPY);
        BitBlt(s, 0, 0, w, h, k.dc, 0, 0, SRCCOPY);
        SelectObject(m.dc, om);
        SelectObject(i.dc, oi);
        SelectObject(b.dc, ob);
        SelectObject(k.dc, ok);
    }
    for (HBITMAP bmp : {mb, ib, bb, kb})
        if (bmp) DeleteObject(bmp);
}

// Scratch positions of the scaler, kept between calls; one set per thread
// so that two painting threads cannot share them.
thread_local std::vector<int> t_columns;
thread_local std::vector<std::pair<int, int>> t_spans;

template <class V>
void Grow(V& v, size_t want) {
    if (v.size() < want) v.resize(2 * want);
}

}  // namespace

void SetAlphaBlendRoutine(AlphaBlendRoutine routine) { g_alphaBlend.store(routine); }
AlphaBlendRoutine GetAlphaBlendRoutine() { return g_alphaBlend.load(); }

BOOL DrawBitmap(HDC dc, int x, int y, HBITMAP bitmap) {
    if (!dc || !bitmap) return FALSE;
    const SIZE sz = BitmapSize(bitmap);
    PooledDC mem;
    if (!mem.dc) return FALSE;
    HGDIOBJ old = SelectObject(mem.dc, bitmap);
    const BOOL ok = BitBlt(dc, x, y, sz.cx, sz.cy, mem.dc, 0, 0, SRCCOPY);
    SelectObject(mem.dc, old);
    return ok;
}

BOOL DrawBitmapAlpha(HDC dc, int x, int y, int, int, HBITMAP bitmap) {
    if (!dc || !bitmap) return FALSE;
    const SIZE sz = BitmapSize(bitmap);
    if (AlphaBlendRoutine blend = g_alphaBlend.load()) {
        PooledDC mem;
        if (!mem.dc) return FALSE;
        HGDIOBJ old = SelectObject(mem.dc, bitmap);
        const BOOL ok =
            blend(dc, x, y, sz.cx, sz.cy, mem.dc, 0, 0, sz.cx, sz.cy, BLENDFUNCTION{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA});
        SelectObject(mem.dc, old);
        return ok;
    }
    void* aBits = nullptr;
    void* bBits = nullptr;
    HBITMAP a = Make32BitSection(sz.cx, sz.cy, &aBits);
    HBITMAP b = a ? Make32BitSection(sz.cx, sz.cy, &bBits) : nullptr;
    if (!a || !b) {
        if (a) DeleteObject(a);
        return FALSE;
    }
    {
        PooledDC src, da, db;
        HGDIOBJ os = SelectObject(src.dc, bitmap), oa = SelectObject(da.dc, a), ob = SelectObject(db.dc, b);
        StretchBlt(da.dc, 0, 0, sz.cx, sz.cy, src.dc, 0, 0, sz.cx, sz.cy, SRCCOPY);
        BitBlt(db.dc, 0, 0, sz.cx, sz.cy, dc, x, y, SRCCOPY);
        SelectObject(src.dc, os);
        SelectObject(da.dc, oa);
        SelectObject(db.dc, ob);
    }
    auto* pa = static_cast<BYTE*>(aBits);
    auto* pb = static_cast<BYTE*>(bBits);
    const size_t n = static_cast<size_t>(sz.cx) * static_cast<size_t>(sz.cy);
    for (size_t i = 0; i < n; ++i, pa += 4, pb += 4) {
        const BYTE alpha = pa[3];
        const double k = 1.0 - alpha * (1.0 / 255);
        for (int c = 0; c < 3; ++c) pb[c] = static_cast<BYTE>(std::min(255.0, std::trunc(pb[c] * k + pa[c])));
        pb[3] = alpha;
    }
    DrawBitmap(dc, x, y, b);
    DeleteObject(a);
    DeleteObject(b);
    return TRUE;
}

void DrawTransparentBitmap(HDC dc, HBITMAP bitmap, int x, int y, COLORREF transparent) {
    if (!dc || !bitmap) return;
    const SIZE sz = BitmapSize(bitmap);
    PooledDC s;
    if (!s.dc) return;
    HGDIOBJ old = SelectObject(s.dc, bitmap);
    TransparentSteps(dc, s.dc, sz.cx, sz.cy, x, y, transparent);
    SelectObject(s.dc, old);
}

void DrawTransparentBitmapStretched(HDC dc, HBITMAP bitmap, int x, int y, short cx, short cy, COLORREF transparent) {
    if (!dc || !bitmap || cx <= 0 || cy <= 0) return;
    const SIZE sz = BitmapSize(bitmap);
    HBITMAP stretched = CreateCompatibleBitmap(dc, cx, cy);
    if (!stretched) return;
    {
        PooledDC src, s;
        HGDIOBJ os = SelectObject(src.dc, bitmap), oc = SelectObject(s.dc, stretched);
        StretchBlt(s.dc, 0, 0, cx, cy, src.dc, 0, 0, sz.cx, sz.cy, SRCCOPY);
        SelectObject(src.dc, os);
        TransparentSteps(dc, s.dc, cx, cy, x, y, transparent);
        SelectObject(s.dc, oc);
    }
    DeleteObject(stretched);
}

void ResampleBitmapBits(const DWORD* src, int sw, int sh, DWORD* dst, int dw, int dh, const BYTE* cancel) {
    if (!src || !dst || sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
    const float f = (static_cast<float>(sh) / dh + 1) * (static_cast<float>(sw) / dw + 1) / 256;
    const int shift = f > 1 ? std::min(15, static_cast<int>(std::ceil(std::log2(f)))) : 0;
    const float stepX = static_cast<float>(sw) * 256 / dw;
    const float stepY = static_cast<float>(sh) * 256 / dh;
    auto channel = [](DWORD p, int c) { return (p >> (8 * c)) & 0xFF; };

    if (sw < dw && sh < dh) {
        Grow(t_columns, static_cast<size_t>(dw));
        // A source one pixel wide or high repeats its only column or row.
        const int maxX = std::max(0, sw * 256 - 257), maxY = std::max(0, sh * 256 - 257);
        for (int x = 0; x < dw; ++x) t_columns[static_cast<size_t>(x)] = std::min(static_cast<int>(x * stepX), maxX);
        for (int y = 0; y < dh; ++y) {
            const int py = std::min(static_cast<int>(y * stepY), maxY);
            const int row = py >> 8, fy = py & 255, row2 = std::min(row + 1, sh - 1);
            for (int x = 0; x < dw; ++x) {
                const int px = t_columns[static_cast<size_t>(x)];
                const int col = px >> 8, fx = px & 255, col2 = std::min(col + 1, sw - 1);
                const DWORD p[4] = {src[row * sw + col], src[row * sw + col2], src[row2 * sw + col],
                                    src[row2 * sw + col2]};
                const uint32_t wgt[4] = {static_cast<uint32_t>((256 - fy) * (256 - fx)) >> shift,
                                         static_cast<uint32_t>((256 - fy) * fx) >> shift,
                                         static_cast<uint32_t>(fy * (256 - fx)) >> shift,
                                         static_cast<uint32_t>(fy * fx) >> shift};
                const uint32_t total = wgt[0] + wgt[1] + wgt[2] + wgt[3];
                DWORD out = 0;
                for (int c = 0; c < 4; ++c) {
                    uint32_t sum = 0;
                    for (int k = 0; k < 4; ++k) sum += channel(p[k], c) * wgt[k];
                    out |= (total ? sum / total : channel(p[0], c)) << (8 * c);
                }
                dst[y * dw + x] = out;
            }
        }
        return;
    }

    Grow(t_spans, static_cast<size_t>(dw));
    for (int x = 0; x < dw; ++x) {
        const int start = static_cast<int>(x * stepX);
        int end = sw < dw ? start + 256 : static_cast<int>((x + 1) * stepX);
        end = std::min(end, sw * 256 - 1);
        t_spans[static_cast<size_t>(x)] = {start, end};
    }
    auto weight = [](int lo, int hi, int i) -> uint32_t {
        if ((lo >> 8) == (hi >> 8)) return 256;
        if (i == (lo >> 8)) return static_cast<uint32_t>(256 - (lo & 255));
        if (i == (hi >> 8)) return static_cast<uint32_t>(hi & 255);
        return 256;
    };
    for (int y = 0; y < dh; ++y) {
        const int top = static_cast<int>(y * stepY);
        int bottom = sh < dh ? top + 256 : static_cast<int>((y + 1) * stepY);
        bottom = std::min(bottom, sh * 256 - 1);
        for (int x = 0; x < dw; ++x) {
            const auto [start, end] = t_spans[static_cast<size_t>(x)];
            uint64_t sums[4] = {0, 0, 0, 0};
            uint64_t total = 0;
            for (int r = top >> 8; r <= (bottom >> 8) && r < sh; ++r) {
                const uint32_t rw = weight(top, bottom, r);
                for (int c = start >> 8; c <= (end >> 8) && c < sw; ++c) {
                    const uint32_t w = (rw * weight(start, end, c)) >> shift;
                    const DWORD p = src[r * sw + c];
                    for (int ch = 0; ch < 4; ++ch) sums[ch] += channel(p, ch) * w;
                    total += w;
                }
            }
            DWORD out = 0;
            const DWORD nearest = src[std::min(top >> 8, sh - 1) * sw + std::min(start >> 8, sw - 1)];
            for (int ch = 0; ch < 4; ++ch)
                out |= static_cast<DWORD>(total ? sums[ch] / total : channel(nearest, ch)) << (8 * ch);
            dst[y * dw + x] = out;
        }
        if (cancel && *cancel) return;
    }
}

UINT ChooseFittingBitmapId(RECT rect, BYTE firstSet, UINT a1, UINT a2, UINT a3, UINT b1, UINT b2, UINT b3) {
    CRect r(rect);
    r.NormalizeRect();
    r.DeflateRect(3, 3);
    const UINT ids[3] = {firstSet ? a1 : b1, firstSet ? a2 : b2, firstSet ? a3 : b3};
    for (int i = 0; i < 2; ++i) {
        HBITMAP bmp = LoadBitmapW(nullptr, MAKEINTRESOURCEW(ids[i]));
        if (!bmp) continue;
        const SIZE sz = BitmapSize(bmp);
        DeleteObject(bmp);
        if (sz.cx < r.Width() && sz.cy < r.Height()) return ids[i];
    }
    return ids[2];
}

bool IsPointNearSegment(int px, int py, int ax, int ay, int bx, int by, int tolerance) {
    const double dx = static_cast<double>(bx) - ax, dy = static_cast<double>(by) - ay;
    double fx, fy;
    if (std::fabs(dx) < FLT_MIN) {
        fx = ax;
        fy = py;
    } else if (std::fabs(dy) < FLT_MIN) {
        fx = px;
        fy = ay;
    } else {
        const double m = dy / dx, k = ay - m * ax;
        fx = ((py - k) * m + px) / (m * m + 1);
        fy = m * fx + k;
    }
    fx = std::clamp(fx, static_cast<double>(std::min(ax, bx)), static_cast<double>(std::max(ax, bx)));
    fy = std::clamp(fy, static_cast<double>(std::min(ay, by)), static_cast<double>(std::max(ay, by)));
    return tolerance >= static_cast<int>(std::trunc(std::hypot(fx - px, fy - py)));
}

POINT* CalcArrowHeadPoints(int x1, int y1, int x2, int y2, int headLength, POINT* points) {
    if (!points) points = new POINT[5];
    const double len = std::hypot(static_cast<double>(x2) - x1, static_cast<double>(y2) - y1);
    const double t = headLength == -1 ? 0.2 : (len > 0 ? headLength / len : 0);
    const double vx = t * (x2 - x1), vy = t * (y2 - y1);
    const double a = (vx == 0 && vy == 0) ? 0 : std::atan2(vy, vx);
    const double r = std::hypot(vx, vy);
    points[0] = {x2, y2};
    points[1] = {static_cast<LONG>(std::trunc(std::cos(a - 2.618) * r + x2)),
                 static_cast<LONG>(std::trunc(std::sin(a - 2.618) * r + y2))};
    points[2] = {static_cast<LONG>(std::trunc(std::cos(a + 2.618) * r + x2)),
                 static_cast<LONG>(std::trunc(std::sin(a + 2.618) * r + y2))};
    points[3] = {x2, y2};
    points[4] = {(points[1].x + points[2].x) / 2, (points[1].y + points[2].y) / 2};
    return points;
}

void DrawArrowHead(CDC* dc, int x1, int y1, int x2, int y2, int headLength) {
    if (!dc || (x1 == x2 && y1 == y2)) return;
    POINT pts[5];
    CalcArrowHeadPoints(x1, y1, x2, y2, headLength, pts);
    dc->MoveTo(pts[4].x, pts[4].y);
    Polygon(*dc, pts, 4);
}

BOOL DrawHighlightPattern(HDC dc, const RECT* rect) {
    if (!dc || !rect) return FALSE;
    const int w = rect->right - rect->left + 1, h = rect->bottom - rect->top + 1;
    static const WORD rows[8] = {0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA};
    HBITMAP pattern = CreateBitmap(8, 8, 1, 1, rows);
    HBRUSH brush = pattern ? CreatePatternBrush(pattern) : nullptr;
    HBITMAP copy = CreateCompatibleBitmap(dc, w, h);
    PooledDC t;
    if (!pattern || !brush || !copy || !t.dc) {
        for (HGDIOBJ o : {static_cast<HGDIOBJ>(pattern), static_cast<HGDIOBJ>(brush), static_cast<HGDIOBJ>(copy)})
            if (o) DeleteObject(o);
        return FALSE;
    }
    HGDIOBJ ob = SelectObject(t.dc, copy), obr = SelectObject(t.dc, brush);
    SetTextColor(t.dc, RGB(0, 0, 0));
    SetBkColor(t.dc, RGB(255, 255, 255));
    PatBlt(t.dc, 0, 0, w, h, PATCOPY);
    BitBlt(t.dc, 0, 0, w, h, dc, rect->left, rect->top, SRCAND);
    SelectObject(t.dc, obr);
    const COLORREF text = SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHT));
    const COLORREF back = SetBkColor(dc, RGB(0, 0, 0));
    const int mode = SetBkMode(dc, OPAQUE);
    HGDIOBJ old = SelectObject(dc, brush);
    PatBlt(dc, rect->left, rect->top, w, h, PATCOPY);
    BitBlt(dc, rect->left, rect->top, w, h, t.dc, 0, 0, SRCPAINT);
    SelectObject(dc, old);
    SetTextColor(dc, text);
    SetBkColor(dc, back);
    SetBkMode(dc, mode);
    SelectObject(t.dc, ob);
    DeleteObject(copy);
    DeleteObject(brush);
    DeleteObject(pattern);
    return TRUE;
}

namespace {

COLORREF WithHls(COLORREF& colour, int hueSatLight, int value, bool delta) {
    WORD h, l, s;
    RGBToHLS(GetRValue(colour), GetGValue(colour), GetBValue(colour), h, l, s);
    int v = hueSatLight == 1 ? s : l;
    v = std::clamp(delta ? v + value : value, 0, 240);
    if (hueSatLight == 1)
        s = static_cast<WORD>(v);
    else
        l = static_cast<WORD>(v);
    colour = HLSToRGB(h, l, s);
    return colour;
}

}  // namespace

COLORREF SetColorLuminance(COLORREF& colour, int luminance) { return WithHls(colour, 2, luminance, false); }
COLORREF AdjustColorSaturation(COLORREF& colour, int delta) { return WithHls(colour, 1, delta, true); }
COLORREF AdjustColorLightness(COLORREF& colour, int delta) { return WithHls(colour, 2, delta, true); }

COLORREF GetHighlightColor(COLORREF colourWord) {
    COLORREF c = TranslateColor(colourWord, 0);
    WORD h, l, s;
    RGBToHLS(GetRValue(c), GetGValue(c), GetBValue(c), h, l, s);
    const int light = l + 50 >= 255 ? l - 50 : std::min(l + 50, 240);
    return HLSToRGB(h, static_cast<WORD>(light), s);
}

void DrawEdgeRect(CDC* dc, const RECT& r, BOOL raised) {
    CPen light(PS_SOLID, 1, GetSysColor(COLOR_BTNHIGHLIGHT)), dark(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
    CPen& first = raised ? light : dark;
    CPen& second = raised ? dark : light;
    HGDIOBJ old = dc->SelectObject(first);
    dc->MoveTo(r.left - 1, r.bottom);
    dc->LineTo(r.left - 1, r.top - 1);
    dc->LineTo(r.right, r.top - 1);
    dc->SelectObject(second);
    dc->LineTo(r.right, r.bottom);
    dc->LineTo(r.left - 1, r.bottom);
    dc->SelectObject(old);
}

void DrawRectFrame(CDC* dc, const RECT& r, COLORREF colour, int penWidth) {
    CPen pen(PS_SOLID, penWidth, colour);
    HGDIOBJ old = dc->SelectObject(pen);
    dc->MoveTo(r.left, r.bottom);
    dc->LineTo(r.left, r.top);
    dc->LineTo(r.right, r.top);
    dc->LineTo(r.right, r.bottom);
    dc->LineTo(r.left, r.bottom);
    dc->SelectObject(old);
}

void DrawEtchedPolyline(CDC* dc, const POINT* pts, int n) {
    if (!dc || !pts || n < 1) return;
    CPen light(PS_SOLID, 1, GetSysColor(COLOR_BTNHIGHLIGHT)), dark(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
    HGDIOBJ old = dc->SelectObject(light);
    dc->MoveTo(pts[0].x + 1, pts[0].y + 1);
    for (int i = 1; i < n; ++i) dc->LineTo(pts[i].x + 1, pts[i].y + 1);
    dc->SelectObject(dark);
    dc->MoveTo(pts[0].x, pts[0].y);
    for (int i = 1; i < n; ++i) dc->LineTo(pts[i].x, pts[i].y);
    dc->SelectObject(old);
}

void FillSolidRect(CDC* dc, int x, int y, int cx, int cy, COLORREF colour) {
    CBrush brush(colour);
    HGDIOBJ old = dc->SelectObject(brush);
    PatBlt(*dc, x, y, cx, cy, PATCOPY);
    dc->SelectObject(old);
}

void FillRegionSolid(CDC* dc, CRgn* region, COLORREF colour) {
    CBrush brush(colour);
    FillRgn(*dc, region ? static_cast<HRGN>(*region) : nullptr, brush);
}

void WrapTextToLines(CDC* dc, const CString& text, const RECT& rect, CStringArray& lines) {
    lines.RemoveAll();
    if (text.IsEmpty()) return;
    const int width = rect.right - rect.left;
    auto fits = [&](const CString& s) { return dc->GetTextExtent(s).cx <= width; };
    auto trimmed = [](CString s) { return s.Trim(); };
    if (fits(text) && text.Find(u"\r\n") < 0) {
        lines.Add(text);
        return;
    }
    CString rest = text;
    bool more = true;
    while (more) {
        CString candidate;
        const int crlf = rest.Find(u"\r\n");
        if (crlf >= 0) {
            candidate = rest.Left(crlf);
            rest = rest.Mid(crlf + 2);
        } else {
            candidate = rest;
            rest.Empty();
        }
        CString carried;
        bool done = false;
        while (!fits(candidate)) {
            const int blank = candidate.ReverseFind(u' ');
            if (blank <= 0) {
                lines.Add(trimmed(candidate));  // too wide, kept whole
                if (carried.IsEmpty()) {
                    done = true;
                    break;
                }
                candidate = trimmed(carried);
                carried.Empty();
                continue;
            }
            carried = candidate.Mid(blank) + carried;
            candidate = candidate.Left(blank);
            if (fits(candidate)) {
                lines.Add(trimmed(candidate));
                candidate = trimmed(carried);
                carried.Empty();
            }
        }
        if (!done) lines.Add(candidate);
        more = rest.Find(u"\r\n") >= 0 || !rest.IsEmpty();
    }
}
