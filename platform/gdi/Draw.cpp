// Pens, brushes and the drawing primitives: lines with dash styles and wide
// pens, rectangles, round rectangles, ellipses, arcs, pies and chords,
// polygons with both fill modes, region and rectangle fills, edges, frame
// controls, focus rectangles, and the system colours.
#include "platform/platform.h"

#include "platform/gdi/Bitmap.h"
#include "platform/gdi/DC.h"
#include "platform/gdi/Draw.h"
#include "platform/gdi/GdiInternal.h"
#include "platform/gdi/Region.h"
#include "platform/gdi/SurfaceDC.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <mutex>

namespace plat::gdi {

namespace {

constexpr DWORD kInvalidParameter = 87;
constexpr double kPi = 3.14159265358979323846;

using Rows = std::vector<std::vector<int>>;

Rgn RowsRgn(int y0, const Rows& rows) { return Rgn::FromRows(y0, rows); }

// ---- Lines -----------------------------------------------------------------

// On/off run lengths of the dash styles of one-pixel pens.
const std::vector<int>& DashPattern(int style) {
    // Even entries are inked runs and odd entries are gaps, so dash means 18 pixels on and 6 off.
    // The vectors are static because a Dasher keeps a pointer to one of them beyond this call.
    static const std::vector<int> dash{18, 6}, dot{3, 3}, dashDot{9, 6, 3, 6}, dashDotDot{9, 3, 3, 3, 3, 3}, none;
    switch (style) {
    case PS_DASH: return dash;
    case PS_DOT: return dot;
    case PS_DASHDOT: return dashDot;
    case PS_DASHDOTDOT: return dashDotDot;
    default: return none;
    }
}

// The state of a dashed line across the segments of one call.
struct Dasher {
    const std::vector<int>* pattern = nullptr;
    // Position in the pattern. An even index is an inked run, which is why On() tests the lowest
    // bit and why the patterns have an even number of entries.
    size_t index = 0;
    // Pixels still to go in the current run. MakeLineCtx must seed it with the first run length;
    // starting from 0, the first Step would end the first run after one pixel.
    int left = 0;
    bool On() const { return (index & 1) == 0; }
    // Called once after each pixel, inked or not. With dot {3, 3}, left goes 3, 2, 1 and the third
    // call moves to index 1 with left 3, so three pixels are drawn and the next three are gap. The
    // index wraps to 0 at the end of the pattern.
    void Step() {
        if (!pattern || pattern->empty()) return;
        if (--left <= 0) {
            index = (index + 1) % pattern->size();
            left = (*pattern)[index];
        }
    }
};

// What one StrokePath call needs from the DC, worked out once before the first segment. The Dasher
// in it is carried from segment to segment, so the dash pattern runs on around corners.
struct LineCtx {
    DC* dc;
    Paint ink;
    Paint gap;  // none unless the background is opaque
    Dasher dash;
    int width = 1;
    bool null = false;
};

LineCtx MakeLineCtx(DC& dc) {
    LineCtx c;
    c.dc = &dc;
    const Pen& pen = *dc.s.pen;
    c.null = pen.style == PS_NULL;
    c.width = std::max(1, pen.width);
    c.ink = PenPaint(dc, PenColor(dc, pen));
    c.gap.none = true;
    // Dashes are set up for one-pixel pens alone. Wide lines are painted as one region with the
    // ink and have no walk along the line that could count runs.
    if (c.width == 1 && !DashPattern(pen.style).empty()) {
        c.dash.pattern = &DashPattern(pen.style);
        c.dash.left = (*c.dash.pattern)[0];
        // With an opaque background the gaps are painted in the background colour; otherwise the
        // gap paint stays none.
        if (dc.s.bkMode == OPAQUE) c.gap = PenPaint(dc, dc.s.bkColor);
    }
    return c;
}

// A disk of diameter w centred on the pixel (x, y).
void AddDisk(Rgn& into, int x, int y, int w) {
    int y0;
    Rows rows;
    // The box is half-open. For w = 3 it runs from x - 1 to x + 2, with x in the middle; for an
    // even w = 4 it runs from x - 2 to x + 2, so the extra pixel falls on the left and top.
    int l = x - w / 2, t = y - w / 2;
    ScanEllipse(l, t, l + w, t + w, y0, rows);
    into = Rgn::Combine(into, RowsRgn(y0, rows), RGN_OR);
}

// The area of a wide segment: a band of width w with round ends.
void AddWideSegment(Rgn& into, int x0, int y0, int x1, int y1, int w) {
    double dx = x1 - x0, dy = y1 - y0, len = std::sqrt(dx * dx + dy * dy);
    AddDisk(into, x0, y0, w);
    AddDisk(into, x1, y1, w);
    // A segment of no length is just its disk. Leaving here also keeps the division by len below
    // from dividing by zero.
    if (len == 0) return;
    // The segment's normal scaled to half the width. For a horizontal segment at y = 10 with w = 4
    // this is (0, 2); the band's edges at 12.5 and 8.5 round to 13 and 9, which are four rows
    // apart.
    double nx = -dy / len * w / 2.0, ny = dx / len * w / 2.0;
    // Pixel centres are at +0.5; the band is built around them.
    auto P = [](double x, double y) {
        return POINT{static_cast<LONG>(std::lround(x)), static_cast<LONG>(std::lround(y))};
    };
    double cx0 = x0 + 0.5, cy0 = y0 + 0.5, cx1 = x1 + 0.5, cy1 = y1 + 0.5;
    // The corners go round the band in order, down one side and back along the other. Any other
    // order would make the edges cross, and the scan would give two triangles instead of a band.
    POINT q[4] = {P(cx0 + nx, cy0 + ny), P(cx1 + nx, cy1 + ny), P(cx1 - nx, cy1 - ny), P(cx0 - nx, cy0 - ny)};
    int n = 4, yy;
    Rows rows;
    ScanPolygons(q, &n, 1, ALTERNATE, yy, rows);
    into = Rgn::Combine(into, RowsRgn(yy, rows), RGN_OR);
}

// A one-pixel line in surface coordinates without its last point.
void ThinLine(LineCtx& c, int x0, int y0, int x1, int y1) {
    int dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
    int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int n = std::max(dx, dy);
    int err = (dx > dy ? dx : -dy) / 2;
    int x = x0, y = y0;
    for (int i = 0; i < n; ++i) {
        const Paint& p = (!c.dash.pattern || c.dash.On()) ? c.ink : c.gap;
        PaintSpan(*c.dc, y, x, x + 1, p);
        c.dash.Step();
        // Both tests below must see the error as it was before this step, so it is copied before
        // the first one changes it.
        int e2 = err;
        if (e2 > -dx) {
            err -= dy;
            x += sx;
        }
        if (e2 < dy) {
            err += dx;
            y += sy;
        }
    }
}

// Cuts a segment (surface coordinates) to a box, for segments so long that
// walking them whole would take too long; false when nothing is left.
bool ClipLong(int& x0, int& y0, int& x1, int& y1, const RECT& box) {
    double t0 = 0, t1 = 1, dx = double(x1) - x0, dy = double(y1) - y0;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {double(x0) - box.left, double(box.right) - x0, double(y0) - box.top, double(box.bottom) - y0};
    for (int i = 0; i < 4; ++i) {
        // The segment is parallel to this pair of edges, so there is no crossing to divide for: it
        // is either wholly outside this edge or not limited by it.
        if (p[i] == 0) {
            if (q[i] < 0) return false;
            continue;
        }
        double t = q[i] / p[i];
        // A negative p means the segment crosses this edge going in, which can raise t0; a
        // positive p means it is going out, which can lower t1.
        if (p[i] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
    }
    if (t0 > t1) return false;
    // Both ends are computed from the old x0 and y0 before any argument is written. Storing the
    // first end early would shift the second one.
    int nx0 = static_cast<int>(std::lround(x0 + t0 * dx)), ny0 = static_cast<int>(std::lround(y0 + t0 * dy));
    int nx1 = static_cast<int>(std::lround(x0 + t1 * dx)), ny1 = static_cast<int>(std::lround(y0 + t1 * dy));
    x0 = nx0;
    y0 = ny0;
    x1 = nx1;
    y1 = ny1;
    return true;
}

// ---- Shapes a device draws itself -----------------------------------------

// The clip of a DC whose device may take its shapes: one rectangle, or none.
bool DeviceShapeClip(DC& dc, plat::DeviceShape& shape) {
    if (!dc.device || dc.s.rop2 != R2_COPYPEN) return false;
    const Rgn& clip = dc.Clip();
    if (clip.Kind() != SIMPLEREGION) return false;
    shape.clip = clip.Box();
    return true;
}

// The colour is resolved at drawing time: a DC brush takes the DC's current brush colour, and a
// system brush the current system colour, so later changes to either show up. A colour is returned
// even when solid is set to false, so callers must test the flag before they use it.
COLORREF SolidBrushColor(const DC& dc, const Brush& b, bool& solid) {
    solid = b.style == BS_SOLID && !b.pattern;
    if (b.dcBrush) return dc.s.dcBrushColor;
    return b.sysColor >= 0 ? ::GetSysColor(b.sysColor) : b.color;
}

// A solid line path handed to the device; true when it took it.
bool OfferPath(DC& dc, const POINT* pts, int n, bool close) {
    plat::DeviceShape shape;
    if (!DeviceShapeClip(dc, shape)) return false;
    const Pen& pen = *dc.s.pen;
    // Dashed styles are left to the pixel walk in ThinLine, which knows the runs and the gap
    // colour.
    if (pen.style != PS_SOLID && pen.style != PS_INSIDEFRAME) return false;
    shape.stroke = true;
    shape.closed = close;
    shape.penColor = PenColor(dc, pen) & 0xFFFFFF;
    shape.penWidth = std::max(1, pen.width);
    shape.points.reserve(static_cast<size_t>(n));
    // The device gets surface coordinates, the same units as the clip box, so the viewport and
    // window origins are already applied.
    for (int i = 0; i < n; ++i) shape.points.push_back(POINT{dc.SX(pts[i].x), dc.SY(pts[i].y)});
    return dc.device->TakeShape(shape, dc.s.bitmap->ink);
}

// A rectangle of a solid or no brush and a solid or no pen handed to the
// device; true when it took it. The box is the one ShapeAreas paints: a
// wide solid pen is centred on the edge, no pen leaves the right and bottom
// edge out (but not for FillRect, whose rectangle is exclusive already).
bool OfferRectangle(DC& dc, const RECT& r, const Brush* brush, bool withPen) {
    plat::DeviceShape shape;
    if (!DeviceShapeClip(dc, shape)) return false;
    if (brush && brush->style != BS_NULL) {
        bool solid = false;
        shape.fillColor = SolidBrushColor(dc, *brush, solid) & 0xFFFFFF;
        if (!solid) return false;
        shape.fill = true;
    }
    int grow = 0, shrink = 0;
    if (withPen && dc.s.pen->style != PS_NULL) {
        const Pen& pen = *dc.s.pen;
        if (pen.style != PS_SOLID && pen.style != PS_INSIDEFRAME) return false;
        shape.stroke = true;
        shape.penColor = PenColor(dc, pen) & 0xFFFFFF;
        shape.penWidth = std::max(1, pen.width);
        // Matches the outer box of ShapeAreas. A pen of width 5 has grow 2 and g 2, so the box
        // gains two pixels on each side; a pen of width 4 has grow 2 and g 1. PS_INSIDEFRAME keeps
        // grow at 0 and so stays in the box.
        if (pen.style == PS_SOLID && shape.penWidth > 1) grow = shape.penWidth / 2;
    } else if (withPen) {
        shrink = 1;
    }
    // No brush and no pen. Reporting success spares the caller from building regions that would
    // stay empty.
    if (!shape.fill && !shape.stroke) return true;  // draws nothing
    shape.rectangle = true;
    const int l = dc.SX(std::min(r.left, r.right)) - grow, rr = dc.SX(std::max(r.left, r.right)) - shrink;
    const int t = dc.SY(std::min(r.top, r.bottom)) - grow, b = dc.SY(std::max(r.top, r.bottom)) - shrink;
    const int g = grow ? shape.penWidth - 1 - grow : 0;
    if (rr <= l || b <= t) return true;
    shape.points = {POINT{l, t}, POINT{rr + g, b + g}};
    return dc.device->TakeShape(shape, dc.s.bitmap->ink);
}

// A one-pixel frame of a solid brush handed to the device as a stroked
// rectangle: the same pixels, and a printer's page keeps it a shape.
bool OfferFrame(DC& dc, const RECT& r, const Brush& brush) {
    plat::DeviceShape shape;
    if (!DeviceShapeClip(dc, shape)) return false;
    bool solid = false;
    shape.penColor = SolidBrushColor(dc, brush, solid) & 0xFFFFFF;
    if (!solid) return false;
    shape.stroke = true;
    shape.rectangle = true;
    const int l = dc.SX(r.left), t = dc.SY(r.top), rr = dc.SX(r.right), b = dc.SY(r.bottom);
    if (rr <= l || b <= t) return true;
    shape.points = {POINT{l, t}, POINT{rr, b}};
    return dc.device->TakeShape(shape, dc.s.bitmap->ink);
}

}  // namespace

// Takes surface coordinates, unlike OfferRectangle, so callers must add the DC's origins first. An
// empty box counts as taken once the clip has passed the test. On false the caller has to paint
// the pixels.
bool OfferSolidFill(DC& dc, int left, int top, int right, int bottom, COLORREF color) {
    plat::DeviceShape shape;
    if (!DeviceShapeClip(dc, shape)) return false;
    if (right <= left || bottom <= top) return true;
    shape.rectangle = true;
    shape.fill = true;
    shape.fillColor = color & 0xFFFFFF;
    shape.points = {POINT{left, top}, POINT{right, bottom}};
    return dc.device->TakeShape(shape, dc.s.bitmap->ink);
}

namespace {

// Draws a path of points (logical coordinates); wide pens paint the union
// once so that XOR modes do not cancel at the joins.
void StrokePath(DC& dc, const POINT* pts, int n, bool close) {
    LineCtx c = MakeLineCtx(dc);
    if (c.null || n < 2) return;
    // The device must be asked before the first pixel is painted, because a path that it takes is
    // not drawn again here.
    if (OfferPath(dc, pts, n, close)) return;
    RECT box = dc.Clip().Box();
    // The margin is wider than the pen. Where ClipLong cuts a segment, the new end and its round
    // cap therefore lie outside the visible clip and do not show.
    InflateRect(&box, c.width + 2, c.width + 2);
    Rgn area;
    auto segment = [&](const POINT& a, const POINT& b) {
        int x0 = dc.SX(a.x), y0 = dc.SY(a.y), x1 = dc.SX(b.x), y1 = dc.SY(b.y);
        // Short segments are left whole, so their pixel steps do not change with the clip. Longer
        // ones are cut first, and one that misses the box is dropped.
        if (std::max(std::abs(x1 - x0), std::abs(y1 - y0)) > kMaxScan && !ClipLong(x0, y0, x1, y1, box)) return;
        if (c.width == 1)
            ThinLine(c, x0, y0, x1, y1);
        else
            AddWideSegment(area, x0, y0, x1, y1, c.width);
    };
    for (int i = 0; i + 1 < n; ++i) segment(pts[i], pts[i + 1]);
    if (close) segment(pts[n - 1], pts[0]);
    if (c.width > 1) PaintRgn(dc, area, c.ink);
}

// ---- Closed shapes ---------------------------------------------------------

// The one-pixel boundary of a shape given as one interval per row: pixels
// with a 4-neighbour outside the shape.
Rows Boundary(const Rows& rows) {
    Rows out(rows.size());
    for (size_t y = 0; y < rows.size(); ++y) {
        if (rows[y].size() < 2) continue;
        int L = rows[y][0], R = rows[y][1];
        // A row with no filled neighbour above or below touches the outside along its whole
        // length, so all of it is boundary.
        if (y == 0 || y + 1 == rows.size() || rows[y - 1].size() < 2 || rows[y + 1].size() < 2) {
            out[y] = {L, R};
            continue;
        }
        // il to ir is the part of the row whose four neighbours all lie in the shape: one pixel in
        // from either end and covered by the rows above and below. If nothing is left of it, the
        // whole row is boundary.
        int il = std::max({L + 1, rows[y - 1][0], rows[y + 1][0]});
        int ir = std::min({R - 1, rows[y - 1][1], rows[y + 1][1]});
        if (il >= ir) {
            out[y] = {L, R};
        } else {
            out[y] = {L, il, ir, R};
            if (il == L) out[y].erase(out[y].begin(), out[y].begin() + 2);
        }
    }
    return out;
}

using ScanFn = void (*)(int l, int t, int r, int b, int ew, int eh, int& y0, Rows& rows);

void ScanRR(int l, int t, int r, int b, int ew, int eh, int& y0, Rows& rows) {
    ScanRoundRect(l, t, r, b, ew, eh, y0, rows);
}

// Outline and interior of a convex shape in the logical box, following
// the platform: a one-pixel pen covers the box's edge pixels; wider pens are
// centred on them (inside the box with PS_INSIDEFRAME); without a pen the
// interior is one pixel smaller on the right and bottom.
void ShapeAreas(DC& dc, int l, int t, int r, int b, int ew, int eh, Rgn& outline, Rgn& interior) {
    if (l > r) std::swap(l, r);
    if (t > b) std::swap(t, b);
    l = dc.SX(l);
    r = dc.SX(r);
    t = dc.SY(t);
    b = dc.SY(b);
    const Pen& pen = *dc.s.pen;
    int y0;
    Rows rows;
    outline = Rgn();
    if (pen.style == PS_NULL) {
        if (ew <= 0 || eh <= 0) {
            // Cutting to the clip keeps a huge rectangle from producing rows that nobody sees.
            interior = Rgn::Combine(Rgn::FromRect(l, t, r - 1, b - 1), dc.Clip(), RGN_AND);
            return;
        }
        ScanRR(l, t, r - 1, b - 1, ew, eh, y0, rows);
        interior = RowsRgn(y0, rows);
        return;
    }
    int w = std::max(1, pen.width);
    // Splits the pen around the edge pixel. For a box from 10 to 20 and w = 5, a and g are both 2
    // and the outer box is 8 to 22. The ring then covers 8 to 12 and 17 to 21, centred on the edge
    // pixels 10 and 19. An even width puts its extra pixel on the outer left and top.
    int a = w / 2, g = (w - 1) - a;
    int ol = l - a, ot = t - a, orr = r + g, ob = b + g;
    if (pen.style == PS_INSIDEFRAME || w == 1) {
        ol = l;
        ot = t;
        orr = r;
        ob = b;
    }
    if (ew <= 0 || eh <= 0) {
        // A rectangle is cut to the clip with a margin wider than the pen, so
        // that only invisible edges move and huge rectangles stay cheap.
        RECT box = dc.Clip().Box();
        int m = w + 2;
        ol = std::max<int>(ol, box.left - m);
        ot = std::max<int>(ot, box.top - m);
        orr = std::min<int>(orr, box.right + m);
        ob = std::min<int>(ob, box.bottom + m);
        if (ol >= orr || ot >= ob) {
            interior = Rgn();
            return;
        }
    }
    // With the corner ellipse as large as the box this gives a full ellipse, which is how Ellipse
    // and DrawArc use it.
    ScanRR(ol, ot, orr, ob, ew, eh, y0, rows);
    Rgn outer = RowsRgn(y0, rows);
    // A one-pixel outline is found by looking at neighbours rather than by subtracting a smaller
    // shape, so that it has no holes where a curve is steep.
    if (w == 1) {
        outline = RowsRgn(y0, Boundary(rows));
        interior = Rgn::Combine(outer, outline, RGN_DIFF);
        return;
    }
    Rows in;
    int iy0;
    // The corner ellipse loses the pen width on both sides, just like the box, so the ring keeps
    // about the same thickness round the corners. Corners smaller than the pen become square on
    // the inside.
    ScanRR(ol + w, ot + w, orr - w, ob - w, std::max(0, ew - 2 * w), std::max(0, eh - 2 * w), iy0, in);
    interior = RowsRgn(iy0, in);
    outline = Rgn::Combine(outer, interior, RGN_DIFF);
}

void FillAndStroke(DC& dc, const Rgn& outline, const Rgn& interior) {
    PaintRgn(dc, interior, BrushPaint(dc, *dc.s.brush, dc.s.rop2));
    if (dc.s.pen->style != PS_NULL) PaintRgn(dc, outline, PenPaint(dc, PenColor(dc, *dc.s.pen)));
}

// ---- Arcs ------------------------------------------------------------------

struct Sweep {
    double cx, cy, start, span;
    bool Inside(double x, double y) const {
        double th = std::atan2(-(y - cy), x - cx);
        // Turns the angle into a distance from start in the range 0 to 2 pi. Adding two full turns
        // first matters because fmod keeps the sign of a negative value. With start at 3/4 pi and
        // th at -3/4 pi, the difference of -3/2 pi becomes 1/2 pi.
        double d = std::fmod(th - start + 4 * kPi, 2 * kPi);
        // The small tolerance keeps pixels on the end radial from being lost to rounding.
        return d <= span + 1e-12;
    }
    double Angle(double frac) const { return start + span * frac; }
};

Sweep MakeSweep(DC& dc, int l, int t, int r, int b, int xs, int ys, int xe, int ye) {
    Sweep s;
    // The centre is a continuous coordinate, not a pixel: a box from 10 to 20 has its centre at
    // 15.0, the border between pixels 14 and 15. That is why pixel positions are compared with 0.5
    // added.
    s.cx = (dc.SX(l) + dc.SX(r)) / 2.0;
    s.cy = (dc.SY(t) + dc.SY(b)) / 2.0;
    // The radials run through the centres of the given pixels.
    double a0 = std::atan2(-(dc.SY(ys) + 0.5 - s.cy), dc.SX(xs) + 0.5 - s.cx);
    double a1 = std::atan2(-(dc.SY(ye) + 0.5 - s.cy), dc.SX(xe) + 0.5 - s.cx);
    s.start = a0;
    s.span = std::fmod(a1 - a0 + 4 * kPi, 2 * kPi);
    // Start and end on the same radial mean the whole ellipse, not an empty arc.
    if (s.span < 1e-12) s.span = 2 * kPi;
    return s;
}

// Keeps the pixels of a region whose centres lie in the sweep (or, for a
// chord, on the arc's side of the chord line).
Rgn Filter(const Rgn& in, const std::function<bool(double, double)>& keep) {
    Rows rows;
    if (in.Empty()) return Rgn();
    RECT box = in.Box();
    rows.resize(static_cast<size_t>(box.bottom - box.top));
    for (int y = box.top; y < box.bottom; ++y) {
        const std::vector<int>* xs = in.Row(y);
        if (!xs) continue;
        auto& out = rows[static_cast<size_t>(y - box.top)];
        for (size_t i = 0; i + 1 < xs->size(); i += 2)
            for (int x = (*xs)[i]; x < (*xs)[i + 1]; ++x)
                if (keep(x + 0.5, y + 0.5)) {
                    // Kept pixels that touch are merged into one half-open interval: 3, 4, 5 and 8
                    // give {3, 6, 8, 9}.
                    if (!out.empty() && out.back() == x)
                        out.back() = x + 1;
                    else {
                        out.push_back(x);
                        out.push_back(x + 1);
                    }
                }
    }
    return Rgn::FromRows(box.top, rows);
}

// The pixel where the ray from the centre at angle th meets the ellipse
// through the centres of the box's outermost pixels.
POINT RayEnd(const Sweep& s, double rx, double ry, double th) {
    // Half a pixel comes off each radius so that the end falls in the box. For a box from 10 to
    // 20, the centre is 15 and the radius 4.5, so the ray at angle 0 ends at 19.5 and gives pixel
    // 19. The lower limit of 0.5 avoids dividing by zero.
    rx = std::max(rx - 0.5, 0.5);
    ry = std::max(ry - 0.5, 0.5);
    double c = std::cos(th), sn = std::sin(th);
    double k = 1.0 / std::sqrt((c / rx) * (c / rx) + (sn / ry) * (sn / ry));
    return POINT{static_cast<LONG>(std::floor(s.cx + c * k)), static_cast<LONG>(std::floor(s.cy - sn * k))};
}

enum class ArcKind { Arc, Pie, Chord };

// Builds the outline and interior of the full ellipse with ShapeAreas, then keeps the part in the
// sweep. The fill is painted first, then the curve, then the straight edges, so the pen ends up on
// top of the brush.
BOOL DrawArc(HDC h, int l, int t, int r, int b, int xs, int ys, int xe, int ye, ArcKind kind) {
    auto d = LookupDC(h);
    if (!d) return FALSE;
    ClampBox(l, t, r, b);
    // A box less than two pixels wide or high, or one that is too large to scan, draws nothing and
    // still counts as success.
    if (r - l < 2 || b - t < 2 || r - l > kMaxScan || b - t > kMaxScan) return TRUE;
    Rgn outline, interior;
    ShapeAreas(*d, l, t, r, b, r - l, b - t, outline, interior);
    Sweep s = MakeSweep(*d, l, t, r, b, xs, ys, xe, ye);
    double rx = (r - l) / 2.0, ry = (b - t) / 2.0;
    POINT p0 = RayEnd(s, rx, ry, s.start), p1 = RayEnd(s, rx, ry, s.start + s.span);
    auto inSweep = [&](double x, double y) { return s.Inside(x, y); };
    Rgn arc = Filter(outline, inSweep);
    if (kind == ArcKind::Arc) {
        if (d->s.pen->style != PS_NULL) PaintRgn(*d, arc, PenPaint(*d, PenColor(*d, *d->s.pen)));
        return TRUE;
    }
    Rgn fill;
    if (kind == ArcKind::Pie) {
        fill = Filter(interior, inSweep);
    } else {
        // The chord: the side of the line p0-p1 on which the arc's middle lies.
        double mth = s.Angle(0.5);
        double mx = s.cx + std::cos(mth) * rx, my = s.cy - std::sin(mth) * ry;
        double ex = p1.x + 0.5 - (p0.x + 0.5), ey = p1.y + 0.5 - (p0.y + 0.5);
        // The sign of the cross product tells the side of the chord. With p0 at (0,0), p1 at
        // (10,0) and the arc's middle at (5,-5), side is -50, so pixels with a result of 0 or less
        // are kept.
        double side = ex * (my - (p0.y + 0.5)) - ey * (mx - (p0.x + 0.5));
        auto onArcSide = [&](double x, double y) {
            double v = ex * (y - (p0.y + 0.5)) - ey * (x - (p0.x + 0.5));
            return side >= 0 ? v >= 0 : v <= 0;
        };
        fill = Filter(interior, onArcSide);
    }
    PaintRgn(*d, fill, BrushPaint(*d, *d->s.brush, d->s.rop2));
    if (d->s.pen->style == PS_NULL) return TRUE;
    // The straight edges, in logical coordinates for the stroker.
    int ox = d->SX(0), oy = d->SY(0);
    POINT c{static_cast<LONG>(std::floor(s.cx)) - ox, static_cast<LONG>(std::floor(s.cy)) - oy};
    POINT a{p0.x - ox, p0.y - oy}, e{p1.x - ox, p1.y - oy};
    PaintRgn(*d, arc, PenPaint(*d, PenColor(*d, *d->s.pen)));
    if (kind == ArcKind::Pie) {
        // Both radii form one path through the centre, so a wide pen paints the corner there once
        // and dashes run on through it.
        POINT path[3] = {e, c, a};
        StrokePath(*d, path, 3, false);
    } else {
        POINT path[2] = {e, a};
        StrokePath(*d, path, 2, false);
    }
    return TRUE;
}

// ---- System colours --------------------------------------------------------

const COLORREF kDefaultSysColors[29] = {
    RGB(192, 192, 192), RGB(0, 128, 128),   RGB(0, 0, 128),     RGB(128, 128, 128), RGB(192, 192, 192),
    RGB(255, 255, 255), RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(255, 255, 255),
    RGB(192, 192, 192), RGB(192, 192, 192), RGB(128, 128, 128), RGB(0, 0, 128),     RGB(255, 255, 255),
    RGB(192, 192, 192), RGB(128, 128, 128), RGB(128, 128, 128), RGB(0, 0, 0),       RGB(192, 192, 192),
    RGB(255, 255, 255), RGB(0, 0, 0),       RGB(192, 192, 192), RGB(0, 0, 0),       RGB(255, 255, 225),
    RGB(192, 192, 192), RGB(0, 0, 0),       RGB(16, 132, 208),  RGB(181, 181, 181),
};

// Atomic, so a colour can be read on one thread while SetSysColors stores it on another. A call
// that sets several colours is not seen as one change.
std::atomic<COLORREF> g_sysColors[29];
std::once_flag g_sysOnce;
// Filled once by InitSysColors. Code that reads this array or g_sysColors must first go through
// call_once on g_sysOnce.
std::shared_ptr<Brush> g_sysBrushes[29];

void InitSysColors() {
    for (int i = 0; i < 29; ++i) {
        g_sysColors[i].store(kDefaultSysColors[i]);
        auto b = std::make_shared<Brush>();
        b->stock = true;
        // Ties the brush to the index, not to a fixed colour. Drawing looks the colour up through
        // it, so SetSysColors does not have to touch these brushes; color holds just the default.
        b->sysColor = i;
        b->color = kDefaultSysColors[i];
        g_sysBrushes[i] = b;
        Register(b);
    }
}

int SysIndex(int index) {
    // Callers may pass an index with the flag bit set or without it; both give the same entry.
    // Anything outside 0 to 28 becomes -1.
    index &= ~SYS_COLOR_INDEX_FLAG;
    return (index >= 0 && index < 29) ? index : -1;
}

// A brush argument may be a system colour index plus one.
std::shared_ptr<Brush> BrushArg(HBRUSH h) {
    uintptr_t v = reinterpret_cast<uintptr_t>(h);
    // The value 6 stands for system colour 5. This range is tested before the handle lookup, so a
    // real brush handle must not have a value from 1 to 29.
    if (v >= 1 && v <= 29) {
        std::call_once(g_sysOnce, InitSysColors);
        return g_sysBrushes[v - 1];
    }
    return LookupAs<Brush>(h);
}

// Copies at most 8 by 8 pixels from the top left corner. The brush owns the copy, so the caller
// may draw on or delete the source bitmap afterwards. The palette and masks go along so that the
// copied pixel values keep their colours. Returns null when the bitmap cannot be made.
std::shared_ptr<Bitmap> PatternCopy(const Bitmap& src) {
    int w = std::min(src.width, 8), h = std::min(src.height, 8);
    auto b = NewBitmap(w, h, src.bpp, src.dib);
    if (!b) return nullptr;
    b->palette = src.palette;
    std::memcpy(b->masks, src.masks, sizeof b->masks);
    Bitmap& s = const_cast<Bitmap&>(src);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b->Set(x, y, s.Get(x, y));
    return b;
}

HBRUSH NewBrush(std::shared_ptr<Brush> b) { return static_cast<HBRUSH>(Register(std::move(b))); }

// Fills a logical rectangle with a brush and a ternary operation.
void FillLogical(DC& dc, const RECT& r, const Brush& brush, int rop3) {
    Paint p = BrushPaint(dc, brush, R2_COPYPEN);
    p.rop3 = rop3;
    int l = dc.SX(std::min(r.left, r.right)), rr = dc.SX(std::max(r.left, r.right));
    int t = dc.SY(std::min(r.top, r.bottom)), b = dc.SY(std::max(r.top, r.bottom));
    PaintRect(dc, l, t, rr, b, p);
}

void FillSolid(DC& dc, int l, int t, int r, int b, COLORREF c) {
    // A brush on the stack is enough, since FillLogical takes a reference and needs no handle.
    Brush br;
    br.color = c;
    FillLogical(dc, RECT{l, t, r, b}, br, 0xF0);
}

// One ring of an edge: top-left and bottom-right colours, the bottom-right
// colour owning the top-right and bottom-left corners.
void EdgeRing(DC& dc, const RECT& r, COLORREF tl, COLORREF br, UINT flags) {
    if (r.right <= r.left || r.bottom <= r.top) return;
    if (flags & BF_TOP) FillSolid(dc, r.left, r.top, r.right - 1, r.top + 1, tl);
    if (flags & BF_LEFT) FillSolid(dc, r.left, r.top, r.left + 1, r.bottom - 1, tl);
    if (flags & BF_BOTTOM) FillSolid(dc, r.left, r.bottom - 1, r.right, r.bottom, br);
    if (flags & BF_RIGHT) FillSolid(dc, r.right - 1, r.top, r.right, r.bottom, br);
}

// Moves in just the sides that were drawn, so the next ring or the middle fill reaches right up to
// a side without an edge.
void Shrink(RECT& r, UINT flags) {
    if (flags & BF_LEFT) ++r.left;
    if (flags & BF_TOP) ++r.top;
    if (flags & BF_RIGHT) --r.right;
    if (flags & BF_BOTTOM) --r.bottom;
}

}  // namespace

}  // namespace plat::gdi

using namespace plat::gdi;

// A width of 0 or less becomes 1. PS_DASH with width 3 becomes a solid pen of width 3, while
// PS_INSIDEFRAME keeps its style at any width. MakeLineCtx relies on dashed pens being one pixel
// wide.
HPEN CreatePen(int style, int width, COLORREF color) {
    if ((style & PS_STYLE_MASK) > PS_INSIDEFRAME) {
        SetLastError(kInvalidParameter);
        return nullptr;
    }
    auto p = std::make_shared<Pen>();
    p->style = style & PS_STYLE_MASK;
    // Wider pens are cut to 4096 pixels.
    p->width = std::clamp(width, 1, 4096);
    // Styled lines are one pixel wide; wider pens draw solid.
    if (p->width > 1 && p->style >= PS_DASH && p->style <= PS_DASHDOTDOT) p->style = PS_SOLID;
    p->color = color & 0x00FFFFFFu;
    return static_cast<HPEN>(Register(p));
}

HPEN CreatePenIndirect(const LOGPEN* pen) {
    if (!pen) return nullptr;
    // The width is taken from lopnWidth.x; the y part is not used.
    return CreatePen(static_cast<int>(pen->lopnStyle), pen->lopnWidth.x, pen->lopnColor);
}

HBRUSH CreateSolidBrush(COLORREF color) {
    auto b = std::make_shared<Brush>();
    b->color = color & 0x00FFFFFFu;
    return NewBrush(b);
}

HBRUSH CreateHatchBrush(int hatch, COLORREF color) {
    if (hatch < HS_HORIZONTAL || hatch > HS_DIAGCROSS) {
        SetLastError(kInvalidParameter);
        return nullptr;
    }
    auto b = std::make_shared<Brush>();
    b->style = BS_HATCHED;
    b->hatch = hatch;
    b->color = color & 0x00FFFFFFu;
    return NewBrush(b);
}

HBRUSH CreatePatternBrush(HBITMAP bmp) {
    auto src = LookupAs<Bitmap>(bmp);
    if (!src) {
        SetLastError(6);
        return nullptr;
    }
    auto b = std::make_shared<Brush>();
    b->style = BS_PATTERN;
    b->pattern = PatternCopy(*src);
    if (!b->pattern) return nullptr;
    return NewBrush(b);
}

HBRUSH CreateDIBPatternBrushPt(const void* packedDib, UINT usage) {
    if (!packedDib) return nullptr;
    const auto* info = static_cast<const BITMAPINFO*>(packedDib);
    const BITMAPINFOHEADER& h = info->bmiHeader;
    // A zero biClrUsed stands for a full colour table, so 4 bits per pixel mean 16 entries. Above
    // 8 bits no table is counted.
    size_t colors = h.biBitCount <= 8 ? (h.biClrUsed ? h.biClrUsed : (1u << h.biBitCount)) : 0;
    if (h.biCompression == BI_BITFIELDS) colors = 3;
    size_t entry = usage == DIB_PAL_COLORS ? 2 : 4;
    // In a packed DIB the pixels follow the header and the colour table directly. A 4-bit image
    // with a 40-byte header and 16 RGB entries has its pixels at 40 + 16 * 4 = 104.
    const uint8_t* bits = static_cast<const uint8_t*>(packedDib) + h.biSize + colors * entry;
    void* mem = nullptr;
    HBITMAP tmp = CreateDIBSection(nullptr, info, usage, &mem, nullptr, 0);
    if (!tmp) return nullptr;
    auto bm = LookupAs<Bitmap>(tmp);
    std::memcpy(mem, bits, bm->storage.size());
    auto b = std::make_shared<Brush>();
    b->style = BS_DIBPATTERNPT;
    b->pattern = PatternCopy(*bm);
    // The brush has its own copy of the pixels by now, so the temporary section can go, whether or
    // not that copy succeeded.
    DeleteObject(tmp);
    if (!b->pattern) return nullptr;
    return NewBrush(b);
}

// The meaning of lbHatch depends on the style: a hatch number, a bitmap handle or a pointer to a
// packed DIB. BS_NULL returns the shared stock brush rather than a new object.
HBRUSH CreateBrushIndirect(const LOGBRUSH* brush) {
    if (!brush) return nullptr;
    switch (brush->lbStyle) {
    case BS_SOLID: return CreateSolidBrush(brush->lbColor);
    case BS_NULL: return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    case BS_HATCHED: return CreateHatchBrush(static_cast<int>(brush->lbHatch), brush->lbColor);
    case BS_PATTERN: return CreatePatternBrush(reinterpret_cast<HBITMAP>(brush->lbHatch));
    case BS_DIBPATTERNPT: return CreateDIBPatternBrushPt(reinterpret_cast<const void*>(brush->lbHatch), DIB_RGB_COLORS);
    default: SetLastError(kInvalidParameter); return nullptr;
    }
}

// Repeated calls for the same index return the handle of one shared brush, not a new one for each
// call.
HBRUSH GetSysColorBrush(int index) {
    int i = SysIndex(index);
    if (i < 0) return nullptr;
    std::call_once(g_sysOnce, InitSysColors);
    return static_cast<HBRUSH>(HandleOf(g_sysBrushes[i].get()));
}

DWORD GetSysColor(int index) {
    int i = SysIndex(index);
    // An unknown index gives 0, the same value as black, so a caller cannot tell the two apart
    // from the result.
    if (i < 0) return 0;
    std::call_once(g_sysOnce, InitSysColors);
    return g_sysColors[i].load();
}

BOOL SetSysColors(int count, const int* indexes, const COLORREF* colors) {
    if (count < 0 || (count > 0 && (!indexes || !colors))) return FALSE;
    std::call_once(g_sysOnce, InitSysColors);
    for (int k = 0; k < count; ++k) {
        int i = SysIndex(indexes[k]);
        // An unknown index is skipped while the others are still set, and the call succeeds all
        // the same.
        if (i >= 0) g_sysColors[i].store(colors[k] & 0x00FFFFFFu);
    }
    return TRUE;
}

BOOL MoveToEx(HDC dc, int x, int y, LPPOINT old) {
    auto d = LookupDC(dc);
    if (!d) return FALSE;
    if (old) *old = d->s.current;
    d->s.current = POINT{x, y};
    return TRUE;
}

BOOL GetCurrentPositionEx(HDC dc, LPPOINT out) {
    auto d = LookupDC(dc);
    if (!d || !out) return FALSE;
    *out = d->s.current;
    return TRUE;
}

// The end point is not painted but becomes the current position, so the next LineTo starts on it.
// The position moves even when the pen draws nothing. Dashes start afresh with each call.
BOOL LineTo(HDC dc, int x, int y) {
    auto d = LookupDC(dc);
    if (!d) return FALSE;
    POINT path[2] = {d->s.current, POINT{x, y}};
    StrokePath(*d, path, 2, false);
    d->s.current = POINT{x, y};
    return TRUE;
}

BOOL Polyline(HDC dc, const POINT* points, int count) {
    auto d = LookupDC(dc);
    if (!d || !points || count < 2) return FALSE;
    StrokePath(*d, points, count, false);
    return TRUE;
}

BOOL PolylineTo(HDC dc, const POINT* points, int count) {
    auto d = LookupDC(dc);
    if (!d || !points || count < 1) return FALSE;
    // The current position becomes the first point, so a single given point is enough to draw a
    // line. Polyline, in contrast, neither uses nor moves the current position.
    std::vector<POINT> path{d->s.current};
    path.insert(path.end(), points, points + count);
    StrokePath(*d, path.data(), static_cast<int>(path.size()), false);
    d->s.current = points[count - 1];
    return TRUE;
}

BOOL PolyPolygon(HDC dc, const POINT* points, const INT* counts, int polygons) {
    auto d = LookupDC(dc);
    if (!d || !points || !counts || polygons <= 0) return FALSE;
    std::vector<POINT> dev;
    std::vector<int> ns;
    size_t total = 0;
    for (int k = 0; k < polygons; ++k) {
        // All counts are checked before anything is painted, so a bad one leaves the surface as it
        // was.
        if (counts[k] < 2) return FALSE;
        total += static_cast<size_t>(counts[k]);
        ns.push_back(counts[k]);
    }
    for (size_t i = 0; i < total; ++i) dev.push_back(POINT{d->SX(points[i].x), d->SY(points[i].y)});
    int y0;
    Rows rows;
    RECT box = d->Clip().Box();
    // All polygons are scanned together so that the fill mode sees them as one figure: with
    // ALTERNATE, a polygon inside another leaves a hole. Limiting the scan to the rows of the clip
    // box keeps tall shapes cheap.
    ScanPolygons(dev.data(), ns.data(), polygons, d->s.polyFill, y0, rows, box.top, box.bottom);
    PaintRows(*d, y0, rows, BrushPaint(*d, *d->s.brush, d->s.rop2));
    const POINT* p = points;
    for (int k = 0; k < polygons; ++k) {
        // The outlines come after the fill and use the original logical points, because StrokePath
        // does its own mapping.
        StrokePath(*d, p, counts[k], true);
        p += counts[k];
    }
    return TRUE;
}

BOOL Polygon(HDC dc, const POINT* points, int count) {
    INT n = count;
    return PolyPolygon(dc, points, &n, 1);
}

BOOL Rectangle(HDC dc, int left, int top, int right, int bottom) {
    return RoundRect(dc, left, top, right, bottom, 0, 0);
}

BOOL RoundRect(HDC dc, int left, int top, int right, int bottom, int widthEllipse, int heightEllipse) {
    auto d = LookupDC(dc);
    if (!d) return FALSE;
    // Just the fully square case is offered as a rectangle. Rounded corners go through ShapeAreas,
    // and so does a box the device did not take.
    if (widthEllipse == 0 && heightEllipse == 0 &&
        OfferRectangle(*d, RECT{left, top, right, bottom}, d->s.brush.get(), true))
        return TRUE;
    Rgn outline, interior;
    ShapeAreas(*d, left, top, right, bottom, widthEllipse, heightEllipse, outline, interior);
    FillAndStroke(*d, outline, interior);
    return TRUE;
}

BOOL Ellipse(HDC dc, int left, int top, int right, int bottom) {
    // The corner ellipse is the whole box (kept non-zero so that it is no rectangle).
    int ew = std::max(1, ClampCoord(std::abs(int64_t(right) - left))),
        eh = std::max(1, ClampCoord(std::abs(int64_t(bottom) - top)));
    return RoundRect(dc, left, top, right, bottom, ew, eh);
}

BOOL Arc(HDC dc, int l, int t, int r, int b, int xs, int ys, int xe, int ye) {
    return DrawArc(dc, l, t, r, b, xs, ys, xe, ye, ArcKind::Arc);
}
BOOL Pie(HDC dc, int l, int t, int r, int b, int xs, int ys, int xe, int ye) {
    return DrawArc(dc, l, t, r, b, xs, ys, xe, ye, ArcKind::Pie);
}
BOOL Chord(HDC dc, int l, int t, int r, int b, int xs, int ys, int xe, int ye) {
    return DrawArc(dc, l, t, r, b, xs, ys, xe, ye, ArcKind::Chord);
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
    auto d = LookupDC(dc);
    auto b = BrushArg(brush);
    if (!d || !rect || !b) return FALSE;
    // No pen is involved, so the right and bottom edges stay exclusive and the box is not made
    // smaller.
    if (OfferRectangle(*d, *rect, b.get(), false)) return TRUE;
    FillLogical(*d, *rect, *b, 0xF0);
    return TRUE;
}

int FrameRect(HDC dc, const RECT* rect, HBRUSH brush) {
    auto d = LookupDC(dc);
    auto b = BrushArg(brush);
    if (!d || !rect || !b) return FALSE;
    const RECT& r = *rect;
    if (r.right <= r.left || r.bottom <= r.top) return TRUE;
    if (OfferFrame(*d, r, *b)) return TRUE;
    FillLogical(*d, RECT{r.left, r.top, r.right, r.top + 1}, *b, 0xF0);
    FillLogical(*d, RECT{r.left, r.bottom - 1, r.right, r.bottom}, *b, 0xF0);
    // The side strips leave out the first and last rows, which the strips above have already
    // covered: in a 10 by 10 frame they cover rows 1 to 8.
    FillLogical(*d, RECT{r.left, r.top + 1, r.left + 1, r.bottom - 1}, *b, 0xF0);
    FillLogical(*d, RECT{r.right - 1, r.top + 1, r.right, r.bottom - 1}, *b, 0xF0);
    return TRUE;
}

BOOL InvertRect(HDC dc, const RECT* rect) {
    auto d = LookupDC(dc);
    if (!d || !rect) return FALSE;
    Brush none;
    // The brush is just a placeholder, since inverting depends on the destination alone.
    FillLogical(*d, *rect, none, 0x55);
    return TRUE;
}

namespace {

BOOL RgnOp(HDC dc, HRGN rgn, const Brush* brush, int rop3) {
    auto d = LookupDC(dc);
    auto r = LookupAs<RegionObj>(rgn);
    if (!d || !r) return FALSE;
    Rgn g = r->rgn;  // logical units
    // Moves a copy from logical to surface units; the caller's region object must stay where it
    // is.
    g.Offset(d->SX(0), d->SY(0));
    Brush none;
    Paint p = BrushPaint(*d, brush ? *brush : none, R2_COPYPEN);
    p.rop3 = rop3;
    PaintRgn(*d, g, p);
    return TRUE;
}

}  // namespace

BOOL FillRgn(HDC dc, HRGN rgn, HBRUSH brush) {
    auto b = BrushArg(brush);
    if (!b) return FALSE;
    return RgnOp(dc, rgn, b.get(), 0xF0);
}

BOOL PaintRgn(HDC dc, HRGN rgn) {
    auto d = LookupDC(dc);
    if (!d) return FALSE;
    // Uses the DC's current brush and ROP2 mode, unlike FillRgn, which takes its own brush and a
    // fixed operation. The reference in d keeps the DC and its brush alive while the raw pointer
    // is in use.
    return RgnOp(dc, rgn, d->s.brush.get(), Rop2ToRop3(d->s.rop2));
}

BOOL InvertRgn(HDC dc, HRGN rgn) { return RgnOp(dc, rgn, nullptr, 0x55); }

BOOL FrameRgn(HDC dc, HRGN rgn, HBRUSH brush, int width, int height) {
    auto r = LookupAs<RegionObj>(rgn);
    if (!r || width < 0 || height < 0) return FALSE;
    // The frame is the region less its interior shrunk by width and height.
    Rgn inner = r->rgn;
    // A pixel stays in inner when the region also covers the points width to either side and
    // height above and below. A 10 by 10 region with width 2 and height 1 leaves an inner part of
    // 6 by 8. With both at 0, inner is the whole region and the frame is empty.
    for (auto [dx, dy] : {std::pair{width, 0}, std::pair{-width, 0}, std::pair{0, height}, std::pair{0, -height}}) {
        Rgn moved = r->rgn;
        moved.Offset(dx, dy);
        inner = Rgn::Combine(inner, moved, RGN_AND);
    }
    auto tmp = std::make_shared<RegionObj>();
    tmp->rgn = Rgn::Combine(r->rgn, inner, RGN_DIFF);
    // FillRgn takes a handle, so the frame is registered for this one call and deleted whatever
    // the result.
    HRGN h = static_cast<HRGN>(Register(tmp));
    BOOL ok = FillRgn(dc, h, brush);
    DeleteObject(h);
    return ok;
}

BOOL DrawFocusRect(HDC dc, const RECT* rect) {
    auto d = LookupDC(dc);
    if (!d || !rect) return FALSE;
    const RECT& r = *rect;
    if (r.right <= r.left || r.bottom <= r.top) return TRUE;
    // Every other pixel of the frame inverted, so drawing it twice removes it.
    Paint p;
    p.solid = false;
    // The pattern starts at the rectangle's corner, not at the DC's origin, so the second drawing
    // of the same rectangle hits the same pixels.
    p.orgX = d->SX(r.left);
    p.orgY = d->SY(r.top);
    p.rop3 = 0x5A;
    // A cell i is row i >> 3 and column i & 7. Where their sum is even, the full mask flips all
    // bits of the pixel; the 0 in the other cells leaves it as it is.
    for (int i = 0; i < 64; ++i) p.cells[i] = (((i >> 3) + (i & 7)) & 1) ? 0 : d->s.bitmap->ValueMask();
    auto span = [&](int l, int t, int rr, int b) { PaintRect(*d, d->SX(l), d->SY(t), d->SX(rr), d->SY(b), p); };
    span(r.left, r.top, r.right, r.top + 1);
    // In a rectangle one pixel high this would be the top row again, and inverting it twice would
    // erase it. The side strips skip the corners, and the right side has its own test, for the
    // same reason.
    if (r.bottom - r.top > 1) span(r.left, r.bottom - 1, r.right, r.bottom);
    span(r.left, r.top + 1, r.left + 1, r.bottom - 1);
    if (r.right - r.left > 1) span(r.right - 1, r.top + 1, r.right, r.bottom - 1);
    return TRUE;
}

// Draws from the outside in: the outer ring, the inner ring one pixel further in, then the middle.
// A raised edge around 0 to 20 has rings at 0 and 19 and at 1 and 18, which leaves 2 to 18 for the
// middle.
BOOL DrawEdge(HDC dc, LPRECT rect, UINT edge, UINT flags) {
    auto d = LookupDC(dc);
    if (!d || !rect) return FALSE;
    RECT r = *rect;
    COLORREF light = GetSysColor(COLOR_3DLIGHT), hilight = GetSysColor(COLOR_BTNHIGHLIGHT);
    COLORREF shadow = GetSysColor(COLOR_BTNSHADOW), dark = GetSysColor(COLOR_3DDKSHADOW);
    if (flags & BF_MONO) {
        COLORREF c = GetSysColor(COLOR_WINDOWFRAME);
        if (edge & BDR_OUTER) {
            EdgeRing(*d, r, c, c, flags);
            Shrink(r, flags);
        }
        if (edge & BDR_INNER) {
            EdgeRing(*d, r, c, c, flags);
            Shrink(r, flags);
        }
    } else if (flags & BF_FLAT) {
        if (edge & BDR_OUTER) {
            EdgeRing(*d, r, shadow, shadow, flags);
            Shrink(r, flags);
        }
        if (edge & BDR_INNER) {
            COLORREF face = GetSysColor(COLOR_BTNFACE);
            EdgeRing(*d, r, face, face, flags);
            Shrink(r, flags);
        }
    } else {
        // Soft edges swap the two light colours, and for sunken edges the two dark ones, between
        // the outer and the inner ring.
        bool soft = (flags & BF_SOFT) != 0;
        if (edge & BDR_RAISEDOUTER)
            EdgeRing(*d, r, soft ? hilight : light, dark, flags);
        else if (edge & BDR_SUNKENOUTER)
            EdgeRing(*d, r, soft ? dark : shadow, hilight, flags);
        if (edge & BDR_OUTER) Shrink(r, flags);
        if (edge & BDR_RAISEDINNER)
            EdgeRing(*d, r, soft ? light : hilight, shadow, flags);
        else if (edge & BDR_SUNKENINNER)
            EdgeRing(*d, r, soft ? shadow : dark, light, flags);
        if (edge & BDR_INNER) Shrink(r, flags);
    }
    if (flags & BF_MIDDLE) {
        COLORREF face = (flags & BF_MONO) ? GetSysColor(COLOR_WINDOW) : GetSysColor(COLOR_BTNFACE);
        if (r.right > r.left && r.bottom > r.top) FillSolid(*d, r.left, r.top, r.right, r.bottom, face);
    }
    // Gives the caller the area left inside the edges. Without this flag the caller's rectangle is
    // unchanged.
    if (flags & BF_ADJUST) *rect = r;
    return TRUE;
}

namespace {

// A filled triangle pointing in a direction, centred in the rectangle.
void Arrow(DC& dc, const RECT& r, int dir, COLORREF c) {
    int w = r.right - r.left, h = r.bottom - r.top;
    // The triangle has size rows, each two pixels longer than the one before. In a 16 by 16
    // rectangle size is 5, so an up arrow has rows of 1, 3, 5, 7 and 9 pixels, from row 6 to row
    // 10.
    int size = std::max(1, std::min(w, h) / 3);
    int cx = r.left + w / 2, cy = r.top + h / 2;
    for (int i = 0; i < size; ++i) {
        int len = 2 * i + 1;
        switch (dir) {
        case 0: FillSolid(dc, cx - i, cy - size / 2 + i, cx - i + len, cy - size / 2 + i + 1, c); break;  // up
        case 1: FillSolid(dc, cx - i, cy + size / 2 - i, cx - i + len, cy + size / 2 - i + 1, c); break;  // down
        case 2: FillSolid(dc, cx - size / 2 + i, cy - i, cx - size / 2 + i + 1, cy - i + len, c); break;  // left
        default: FillSolid(dc, cx + size / 2 - i, cy - i, cx + size / 2 - i + 1, cy - i + len, c); break;
        }
    }
}

}  // namespace

BOOL DrawFrameControl(HDC dc, LPRECT rect, UINT type, UINT state) {
    auto d = LookupDC(dc);
    if (!d || !rect) return FALSE;
    // All drawing works on this copy, so the caller's rectangle does not change.
    RECT r = *rect;
    bool pushed = (state & DFCS_PUSHED) != 0, inactive = (state & DFCS_INACTIVE) != 0;
    COLORREF ink = inactive ? GetSysColor(COLOR_GRAYTEXT) : GetSysColor(COLOR_BTNTEXT);
    switch (type) {
    case DFC_BUTTON: {
        UINT kind = state & 0x1F;
        // Push buttons are tested first; what is left is a radio button or else a check box.
        if (kind & DFCS_BUTTONPUSH) {
            UINT flags = BF_RECT | BF_MIDDLE | BF_SOFT | ((state & DFCS_FLAT) ? BF_FLAT : 0);
            return DrawEdge(dc, &r, pushed || (state & DFCS_CHECKED) ? EDGE_SUNKEN : EDGE_RAISED, flags);
        }
        // Check boxes and radio buttons: a 13-pixel box at the left, centred vertically.
        int size = std::min<int>({13, r.right - r.left, r.bottom - r.top});
        // With a rectangle 21 pixels high and a size of 13, the box starts (21 - 13) / 2 = 4
        // pixels from the top.
        RECT box{r.left, r.top + (r.bottom - r.top - size) / 2, r.left + size, 0};
        box.bottom = box.top + size;
        COLORREF face = pushed || inactive ? GetSysColor(COLOR_BTNFACE) : GetSysColor(COLOR_WINDOW);
        if (kind & DFCS_BUTTONRADIO) {
            HBRUSH fb = CreateSolidBrush(face);
            HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
            HGDIOBJ ob = SelectObject(dc, fb), op = SelectObject(dc, pen);
            Ellipse(dc, box.left, box.top, box.right, box.bottom);
            // The old objects go back into the DC before the new ones are deleted, so the DC is
            // not left with a deleted brush or pen.
            SelectObject(dc, ob);
            SelectObject(dc, op);
            DeleteObject(fb);
            DeleteObject(pen);
            if (state & DFCS_CHECKED) {
                HBRUSH dot = CreateSolidBrush(ink);
                HGDIOBJ ob2 = SelectObject(dc, dot), op2 = SelectObject(dc, GetStockObject(NULL_PEN));
                // Without a pen the ellipse loses a pixel on the right and bottom. In a 13-pixel
                // box, 4 to 10 therefore becomes 4 to 9, a dot of five pixels around the middle
                // pixel 6.
                Ellipse(dc, box.left + 4, box.top + 4, box.right - 3, box.bottom - 3);
                SelectObject(dc, ob2);
                SelectObject(dc, op2);
                DeleteObject(dot);
            }
            return TRUE;
        }
        RECT e = box;
        // BF_ADJUST turns e into the area inside the edge, which the fill and the check mark below
        // use. The two sunken rings leave 9 of 13 pixels, so the 7-pixel mark has a margin of one.
        DrawEdge(dc, &e, (state & DFCS_FLAT) ? BDR_SUNKENOUTER : EDGE_SUNKEN,
                 BF_RECT | BF_ADJUST | ((state & DFCS_FLAT) ? BF_FLAT : 0));
        FillSolid(*d, e.left, e.top, e.right, e.bottom, face);
        if (state & DFCS_CHECKED) {
            // A check mark of 7 columns, 3 pixels high, in the middle of the box.
            int x0 = e.left + (e.right - e.left - 7) / 2, y0 = e.top + (e.bottom - e.top - 7) / 2;
            const int drop[7] = {2, 3, 4, 3, 2, 1, 0};
            for (int i = 0; i < 7; ++i) FillSolid(*d, x0 + i, y0 + drop[i] + 1, x0 + i + 1, y0 + drop[i] + 4, ink);
        }
        return TRUE;
    }
    case DFC_SCROLL: {
        UINT part = state & 0x1F;
        DrawEdge(dc, &r, pushed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT | BF_MIDDLE | ((state & DFCS_FLAT) ? BF_FLAT : 0));
        // A part that is not up, left or right is drawn as a down arrow.
        int dir = part == DFCS_SCROLLUP ? 0 : part == DFCS_SCROLLLEFT ? 2 : part == DFCS_SCROLLRIGHT ? 3 : 1;
        RECT a = r;
        // Moves the arrow by one pixel so that it seems to go down with the button. The edge has
        // already been drawn and stays in place.
        if (pushed) OffsetRect(&a, 1, 1);
        Arrow(*d, a, dir, ink);
        return TRUE;
    }
    case DFC_CAPTION: {
        DrawEdge(dc, &r, pushed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT | BF_MIDDLE);
        // The close cross: two diagonals two pixels wide.
        int w = r.right - r.left, h = r.bottom - r.top;
        // The cross takes half of the shorter side. For 16 by 14 pixels n is 7, and it starts 4
        // from the left and 3 from the top.
        int n = std::max(2, std::min(w, h) / 2);
        int x0 = r.left + (w - n) / 2 + (pushed ? 1 : 0), y0 = r.top + (h - n) / 2 + (pushed ? 1 : 0);
        for (int i = 0; i < n; ++i) {
            FillSolid(*d, x0 + i, y0 + i, x0 + i + 2, y0 + i + 1, ink);
            // Mirrors the stroke above: in row i it starts at n - 1 - i, so the two together fill
            // a width of n + 1 pixels.
            FillSolid(*d, x0 + n - 1 - i, y0 + i, x0 + n + 1 - i, y0 + i + 1, ink);
        }
        return TRUE;
    }
    case DFC_MENU: {
        if ((state & 0x1F) == DFCS_MENUCHECK) {
            int x0 = r.left + (r.right - r.left - 7) / 2, y0 = r.top + (r.bottom - r.top - 7) / 2;
            const int drop[7] = {2, 3, 4, 3, 2, 1, 0};
            for (int i = 0; i < 7; ++i) FillSolid(*d, x0 + i, y0 + drop[i] + 1, x0 + i + 1, y0 + drop[i] + 4, ink);
        } else {
            // Any menu part other than the check mark is drawn as an arrow to the right.
            Arrow(*d, r, 3, ink);
        }
        return TRUE;
    }
    default: SetLastError(kInvalidParameter); return FALSE;
    }
}
