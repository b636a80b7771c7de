// Gradient fills: the automatic colour pair, the colour progression, and
// the band and nested-rectangle styles for rectangles and regions. Each
// piece is one solid fill; nothing is blended.
#include "platform/platform.h"

#include "runtime/shell/drawing/GradientFill.h"

#include "platform/ui/ui.h"
#include "runtime/foundation/GeneralHelpers.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/shell/GlobalDrawing.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr COLORREF kAutoColour = 0xFFFFFFFF;

void ResolvePair(COLORREF& a, COLORREF& b) {
    if (b == kAutoColour) {
        a &= 0x00FFFFFF;
        WORD h, l, s;
        RGBToHLS(GetRValue(a), GetGValue(a), GetBValue(a), h, l, s);
        const int offset = static_cast<int>(GetGlobalData().m_nBrightnessOffset);
        COLORREF lighter = a;
        SetColorLuminance(lighter, static_cast<short>(l + offset));
        SetColorLuminance(a, static_cast<short>(l - offset));
        b = lighter;
    }
    a &= 0x00FFFFFF;
    b &= 0x00FFFFFF;
}

// The colours of the steps from S towards E: `span / band` steps reach E.
class Progression {
public:
    Progression(COLORREF a, COLORREF b, COLORREF s, COLORREF e, double span, double band) : m_s(s) {
        int steps = std::max({std::abs(int(GetRValue(a)) - GetRValue(b)), std::abs(int(GetGValue(a)) - GetGValue(b)),
                              std::abs(int(GetBValue(a)) - GetBValue(b))});
        if (steps < 2) steps = 1;
        m_inc[0] = (double(GetRValue(e)) - GetRValue(s)) / steps;
        m_inc[1] = (double(GetGValue(e)) - GetGValue(s)) / steps;
        m_inc[2] = (double(GetBValue(e)) - GetBValue(s)) / steps;
        m_factor = steps / (span / band);
    }
    COLORREF Step(int i) const {
        const double start[3] = {double(GetRValue(m_s)), double(GetGValue(m_s)), double(GetBValue(m_s))};
        BYTE c[3];
        for (int k = 0; k < 3; ++k) {
            const double v = (i * m_factor) * m_inc[k] + start[k];
            c[k] = v <= 0 ? 0 : v >= 255 ? 255 : static_cast<BYTE>(std::trunc(v));
        }
        return RGB(c[0], c[1], c[2]);
    }

private:
    COLORREF m_s;
    double m_inc[3];
    double m_factor;
};

UINT NumberShade() { return std::max(1u, GetGlobalData().m_nNumberShade); }

// Paints pieces given in offsets from the rectangle's corner: the rectangle
// routine cuts them to the rectangle, the region routine to the region.
class Target {
public:
    Target(CDC* dc, const RECT& r, CRgn* region) : m_dc(dc), m_r(r), m_region(region) {}
    bool IsRegion() const { return m_isRegion; }
    void SetRegionMode() { m_isRegion = true; }
    int W() const { return m_r.right - m_r.left; }
    int H() const { return m_r.bottom - m_r.top; }

    void Piece(int l, int t, int r, int b, COLORREF colour) const {
        if (!m_isRegion) {
            l = std::max(l, 0);
            t = std::max(t, 0);
            r = std::min(r, W());
            b = std::min(b, H());
            if (r <= l || b <= t) return;
            FillSolidRect(m_dc, m_r.left + l, m_r.top + t, r - l, b - t, colour);
            return;
        }
        CRgn piece, cut;
        piece.CreateRectRgn(m_r.left + l, m_r.top + t, m_r.left + r, m_r.top + b);
        cut.CreateRectRgn(0, 0, 0, 0);
        if (m_region && m_region->GetSafeHandle()) {
            cut.CombineRgn(&piece, m_region, RGN_AND);
        } else {
            CRgn bounds;
            bounds.CreateRectRgnIndirect(&m_r);
            cut.CombineRgn(&piece, &bounds, RGN_AND);
        }
        FillRegionSolid(m_dc, &cut, colour);
    }
    // A band across the rectangle: columns [x0, x1) (vertical bands) or
    // rows [x0, x1).
    void Band(bool columns, int x0, int x1, COLORREF colour) const {
        if (columns)
            Piece(x0, 0, x1, H(), colour);
        else
            Piece(0, x0, W(), x1, colour);
    }

private:
    CDC* m_dc;
    RECT m_r;
    CRgn* m_region;
    bool m_isRegion = false;
};

void Linear(const Target& t, COLORREF a, int style, COLORREF b) {
    const bool columns = style >= 1 && style <= 3;
    const int extent = columns ? t.W() : t.H();
    const UINT ns = NumberShade();
    if (style == 1 || style == 4 || style == 3 || style == 6) {
        if (extent <= 0) return;
        int band = static_cast<int>(static_cast<UINT>(extent) / ns);
        if (band == 0) band = 1;
        if (style == 1 || style == 4) {
            const Progression p(a, b, a, b, extent, band);
            int x = extent - band, i = 0;
            for (; x > 0; x -= band, ++i) t.Band(columns, x, x + band, p.Step(i));
            t.Band(columns, 0, x + band, b);
            return;
        }
        if (style == 6 && !t.IsRegion()) {
            const Progression p(a, b, b, a, extent, band);
            int y = extent - band, i = 0;
            for (; y > 0; y -= band, ++i) t.Band(false, y, y + band, p.Step(i));
            t.Band(false, 0, y + band, p.Step(i));
            return;
        }
        const Progression p(a, b, a, b, extent, band);
        int x = 0, i = 0;
        do {
            t.Band(columns, x, x + band, p.Step(i));
            x += band;
            ++i;
        } while (x < extent);
        const int xl = x - band;
        t.Band(columns, xl, t.IsRegion() ? extent + 2 * band - 1 : extent, b);
        return;
    }
    // Styles 2 and 5, mirrored about the centre line.
    if (extent * extent / 4 <= 0) return;
    const int half = extent / 2;
    const UINT halfShade = std::max(1u, ns / 2);
    int band = static_cast<int>(static_cast<UINT>(half) / halfShade);
    if (band == 0) band = 1;
    const Progression p(a, b, b, a, half, band);
    int x = half, n = 0;
    for (; x > 0; x -= band, ++n) t.Band(columns, half + x, half + x + band, p.Step(n));
    const COLORREF centre = (!t.IsRegion() && style == 2) ? p.Step(n) : a;
    t.Band(columns, half, half + x + band, centre);
    x = 0;
    int i = 0;
    do {
        t.Band(columns, x, x + band, p.Step(i));
        x += band;
        ++i;
    } while (x <= half);
    const int xl = x - band;
    if (!t.IsRegion())
        t.Band(columns, half + xl, 2 * half, b);
    else if (style == 2)
        t.Band(columns, xl, half, a);
    else
        t.Band(columns, xl, half + 2 * band, a);
}

void Nested(const Target& t, COLORREF a, int style, COLORREF b) {
    const int W = t.W(), H = t.H();
    if (H <= 0) return;
    if (style == 7) {
        const int smaller = std::min(W, H);
        const int n = smaller <= 3 ? 1 : smaller / 2;
        const Progression p(a, b, b, a, n, 1);
        for (int k = 0; k < n; ++k) t.Piece(k, k, W - k, H - k, p.Step(k));
        return;
    }
    const UINT ns = NumberShade();
    double sx = double(W) / ns, sy = double(H) / ns;
    if (sx <= 1.0) sx = 1.0;
    if (sy <= 1.0) sy = 1.0;
    const int s = static_cast<int>(std::max(sx, sy));
    const int span = t.IsRegion() ? std::max(W, H) : W;
    int count;
    if (t.IsRegion())
        count = (span + s - 1) / s;
    else
        count = W <= s ? 0 : (W - 1) / s;
    const Progression p(a, b, b, a, span, s);
    for (int i = 0; i < count; ++i) {
        const int dx = static_cast<int>(i * sx), dy = static_cast<int>(i * sy);
        int l = 0, tp = 0, r = W, bt = H;
        switch (style) {
        case 8:
            r = W - dx;
            bt = H - dy;
            break;
        case 9:
            l = dx;
            bt = H - dy;
            break;
        case 10:
            l = dx;
            tp = dy;
            break;
        default:
            tp = dy;
            r = W - dx;
            break;
        }
        if (!t.IsRegion() && (r <= l || bt <= tp)) continue;
        t.Piece(std::min(l, r), std::min(tp, bt), std::max(l, r), std::max(tp, bt), p.Step(i));
    }
}

RECT Normalised(RECT r) {
    if (r.right < r.left) std::swap(r.left, r.right);
    if (r.bottom < r.top) std::swap(r.top, r.bottom);
    return r;
}

}  // namespace

void FillLinearGradientRect(CDC* dc, RECT rect, COLORREF a, int style, COLORREF b) {
    if (!dc || style < 1 || style > 6) return;
    ResolvePair(a, b);
    Linear(Target(dc, Normalised(rect), nullptr), a, style, b);
}

void FillNestedGradientRect(CDC* dc, RECT rect, COLORREF a, int style, COLORREF b) {
    if (!dc || style < 7 || style > 11) return;
    ResolvePair(a, b);
    Nested(Target(dc, Normalised(rect), nullptr), a, style, b);
}

void FillLinearGradientRegion(CDC* dc, CRgn* region, const RECT* bounds, COLORREF a, int style, COLORREF b, int, int,
                              int) {
    if (!dc || !bounds || style < 1 || style > 6) return;
    ResolvePair(a, b);
    Target t(dc, Normalised(*bounds), region);
    t.SetRegionMode();
    Linear(t, a, style, b);
}

void FillNestedGradientRegion(CDC* dc, CRgn* region, const RECT* bounds, COLORREF a, int style, COLORREF b,
                              int shapeKind, int, int) {
    if (!dc || !bounds || style < 7 || style > 11 || shapeKind < 0 || shapeKind > 2) return;
    ResolvePair(a, b);
    Target t(dc, Normalised(*bounds), region);
    t.SetRegionMode();
    Nested(t, a, style, b);
}

void FillGradientRect(CDC* dc, RECT rect, COLORREF a, int style, COLORREF b) {
    // The pair is derived before the style is looked at (it has no effect
    // for the styles that paint nothing).
    if (style >= 1 && style <= 6)
        FillLinearGradientRect(dc, rect, a, style, b);
    else if (style >= 7 && style <= 11)
        FillNestedGradientRect(dc, rect, a, style, b);
}

void FillGradientRegion(CDC* dc, CRgn* region, const RECT* bounds, COLORREF a, int style, COLORREF b, int shape, int r1,
                        int r2) {
    if (style >= 1 && style <= 6)
        FillLinearGradientRegion(dc, region, bounds, a, style, b, shape, r1, r2);
    else if (style >= 7 && style <= 11)
        FillNestedGradientRegion(dc, region, bounds, a, style, b, shape, r1, r2);
}
