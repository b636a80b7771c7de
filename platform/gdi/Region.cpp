// Band regions and their boolean operations, the scan conversion of
// polygons, ellipses and round rectangles into rows of pixel intervals, the
// region functions, and the rectangle helpers.
#include "platform/platform.h"

#include "platform/gdi/GdiInternal.h"
#include "platform/gdi/Region.h"

#include <algorithm>
#include <cmath>

namespace plat::gdi {

namespace {

// Merges sorted (possibly touching or overlapping) intervals.
void MergeIntervals(std::vector<int>& xs) {
    // Pairs that are empty or reversed are dropped here, so callers may pass raw rows. {5,9, 0,3,
    // 3,4} comes out as {0,4, 5,9}.
    std::vector<std::pair<int, int>> iv;
    for (size_t i = 0; i + 1 < xs.size(); i += 2)
        if (xs[i] < xs[i + 1]) iv.emplace_back(xs[i], xs[i + 1]);
    std::sort(iv.begin(), iv.end());
    xs.clear();
    for (auto& [a, b] : iv) {
        // xs.back() is the right end of the last interval kept. Using <= joins intervals that only
        // touch, and the max keeps a long interval from being cut by a shorter one inside it.
        if (!xs.empty() && a <= xs.back()) {
            xs.back() = std::max(xs.back(), b);
        } else {
            xs.push_back(a);
            xs.push_back(b);
        }
    }
}

bool Op(int mode, bool a, bool b) {
    switch (mode) {
    case RGN_AND: return a && b;
    case RGN_OR: return a || b;
    case RGN_XOR: return a != b;
    case RGN_DIFF: return a && !b;
    default: return a;
    }
}

// Sweeps the distinct edges of both rows from left to right. Between two neighbouring edges
// neither row changes, so one test decides the whole piece. A null row counts as empty. XOR of
// {0,10} and {5,15} visits 0, 5 and 10, and gives {0,5, 10,15}.
std::vector<int> CombineRow(const std::vector<int>* a, const std::vector<int>* b, int mode) {
    static const std::vector<int> none;
    const std::vector<int>& A = a ? *a : none;
    const std::vector<int>& B = b ? *b : none;
    std::vector<int> edges(A);
    edges.insert(edges.end(), B.begin(), B.end());
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    std::vector<int> out;
    size_t ia = 0, ib = 0;
    for (size_t i = 0; i + 1 < edges.size(); ++i) {
        // ia and ib count the edges at or left of x. An odd count means x lies inside an interval,
        // which holds only while the edges of each row are sorted and distinct.
        int x = edges[i];
        while (ia < A.size() && A[ia] <= x) ++ia;
        while (ib < B.size() && B[ib] <= x) ++ib;
        if (Op(mode, ia & 1, ib & 1)) {
            // Extends the last interval when the next piece starts where it ended, so OR of {0,10}
            // and {5,15} gives {0,15} and not three pieces. Region comparison relies on this
            // single form.
            if (!out.empty() && out.back() == x)
                out.back() = edges[i + 1];
            else {
                out.push_back(x);
                out.push_back(edges[i + 1]);
            }
        }
    }
    return out;
}

// Bands must arrive from top to bottom. Empty ones are dropped, and one that touches the previous
// band and has the same intervals extends it, so a rectangle built row by row ends as one band.
// Kind and operator== depend on that.
void AppendBand(std::vector<Band>& bands, int top, int bottom, std::vector<int> xs) {
    if (xs.empty() || top >= bottom) return;
    if (!bands.empty() && bands.back().bottom == top && bands.back().xs == xs) {
        bands.back().bottom = bottom;
        return;
    }
    bands.push_back(Band{top, bottom, std::move(xs)});
}

int64_t CeilDiv(int64_t num, int64_t den) {
    // den > 0
    int64_t q = num / den;
    // Division truncates towards zero, which already rounds negative quotients up: -7/2 gives -3.
    // Only a positive quotient with a remainder needs the extra one: 7/2 gives 4.
    if (num % den != 0 && num > 0) ++q;
    return q;
}

}  // namespace

Rgn Rgn::FromRect(int l, int t, int r, int b) {
    Rgn g;
    ClampBox(l, t, r, b);
    // A box with no area gives a region without bands, which is the one form of the empty region.
    if (l < r && t < b) g.bands.push_back(Band{t, b, {l, r}});
    return g;
}

// Row i covers the single line y0 + i. Its intervals may be unsorted or overlap, since they are
// merged first. An empty row leaves a gap between bands.
Rgn Rgn::FromRows(int y0, const std::vector<std::vector<int>>& rows) {
    Rgn g;
    for (size_t i = 0; i < rows.size(); ++i) {
        std::vector<int> xs = rows[i];
        MergeIntervals(xs);
        AppendBand(g.bands, y0 + static_cast<int>(i), y0 + static_cast<int>(i) + 1, std::move(xs));
    }
    return g;
}

// Cuts the plane into strips at every band edge of both regions. Within a strip each region has
// one set of intervals or none, so a single CombineRow settles it, and AppendBand joins strips
// that turn out equal.
Rgn Rgn::Combine(const Rgn& a, const Rgn& b, int mode) {
    if (mode == RGN_COPY) return a;
    std::vector<int> ys;
    for (auto& bd : a.bands) {
        ys.push_back(bd.top);
        ys.push_back(bd.bottom);
    }
    for (auto& bd : b.bands) {
        ys.push_back(bd.top);
        ys.push_back(bd.bottom);
    }
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    Rgn out;
    size_t ia = 0, ib = 0;
    for (size_t i = 0; i + 1 < ys.size(); ++i) {
        // Both indices only move forward, as the bands are sorted and y grows. After skipping the
        // bands that end at or above y, the current band covers the strip exactly when its top is
        // not below y.
        int y = ys[i];
        while (ia < a.bands.size() && a.bands[ia].bottom <= y) ++ia;
        while (ib < b.bands.size() && b.bands[ib].bottom <= y) ++ib;
        const std::vector<int>* ra = (ia < a.bands.size() && a.bands[ia].top <= y) ? &a.bands[ia].xs : nullptr;
        const std::vector<int>* rb = (ib < b.bands.size() && b.bands[ib].top <= y) ? &b.bands[ib].xs : nullptr;
        if (!ra && !rb) continue;
        AppendBand(out.bands, y, ys[i + 1], CombineRow(ra, rb, mode));
    }
    return out;
}

RECT Rgn::Box() const {
    if (bands.empty()) return RECT{0, 0, 0, 0};
    // The first and last band give the vertical extent because bands are sorted. The widest
    // columns may be in any band, so left and right need the loop.
    RECT r{bands.front().xs.front(), bands.front().top, bands.front().xs.back(), bands.back().bottom};
    for (auto& b : bands) {
        r.left = std::min<LONG>(r.left, b.xs.front());
        r.right = std::max<LONG>(r.right, b.xs.back());
    }
    return r;
}

int Rgn::Kind() const {
    if (bands.empty()) return NULLREGION;
    // One band with one interval is a rectangle. This test works only because equal touching bands
    // are merged when regions are built.
    if (bands.size() == 1 && bands[0].xs.size() == 2) return SIMPLEREGION;
    return COMPLEXREGION;
}

void Rgn::Offset(int dx, int dy) {
    for (auto& b : bands) {
        // The sum is taken in 64 bits, so a large offset reaches the clamp without overflowing
        // int.
        b.top = ClampCoord(int64_t(b.top) + dy);
        b.bottom = ClampCoord(int64_t(b.bottom) + dy);
        for (int& x : b.xs) x = ClampCoord(int64_t(x) + dx);
    }
    // Bands pushed onto the limit collapse; drop the empty ones.
    std::vector<Band> kept;
    for (auto& b : bands) {
        std::vector<int> xs;
        for (size_t i = 0; i + 1 < b.xs.size(); i += 2)
            if (b.xs[i] < b.xs[i + 1]) {
                xs.push_back(b.xs[i]);
                xs.push_back(b.xs[i + 1]);
            }
        if (b.top < b.bottom && !xs.empty()) kept.push_back(Band{b.top, b.bottom, std::move(xs)});
    }
    bands = std::move(kept);
}

const std::vector<int>* Rgn::Row(int y) const {
    // Finds the first band whose bottom lies below y; that band holds y unless its top is further
    // down. Bottoms are exclusive: a band from 10 to 20 holds rows 10 to 19. The pointer returned
    // leads into this region and is valid only while its bands stay unchanged.
    auto it = std::upper_bound(bands.begin(), bands.end(), y, [](int v, const Band& b) { return v < b.bottom; });
    if (it == bands.end() || it->top > y) return nullptr;
    return &it->xs;
}

bool Rgn::Contains(int x, int y) const {
    const std::vector<int>* xs = Row(y);
    if (!xs) return false;
    // Counts the edges at or left of x, and odd means inside. In {2,5, 8,9}, x = 5 has two such
    // edges and is outside, while x = 8 has three and is inside.
    auto it = std::upper_bound(xs->begin(), xs->end(), x);
    return ((it - xs->begin()) & 1) != 0;
}

bool Rgn::Covers(int l, int t, int r, int b) const {
    ClampBox(l, t, r, b);
    // A box without area counts as covered.
    if (l >= r || t >= b) return true;
    // Bands are sorted: the box's rows must run through them without a gap,
    // each band holding the box's columns in one of its intervals.
    int y = t;
    // y is the first row of the box not yet shown to be covered. A band starting below it reveals
    // a gap and ends the search.
    for (const Band& band : bands) {
        if (band.bottom <= y) continue;
        if (band.top > y) return false;
        bool inside = false;
        // One interval must hold all the columns. Intervals in a row are merged and so have gaps
        // between them, which means two of them can't cover the box together.
        for (size_t i = 0; i + 1 < band.xs.size() && !inside; i += 2) inside = band.xs[i] <= l && r <= band.xs[i + 1];
        if (!inside) return false;
        y = band.bottom;
        if (y >= b) return true;
    }
    return false;
}

bool Rgn::Intersects(const RECT& r) const {
    if (r.left >= r.right || r.top >= r.bottom) return false;
    return !Combine(*this, FromRect(r.left, r.top, r.right, r.bottom), RGN_AND).Empty();
}

bool Rgn::operator==(const Rgn& o) const {
    if (bands.size() != o.bands.size()) return false;
    for (size_t i = 0; i < bands.size(); ++i)
        if (bands[i].top != o.bands[i].top || bands[i].bottom != o.bands[i].bottom || bands[i].xs != o.bands[i].xs)
            return false;
    return true;
}

void Rgn::Normalize() {}

// Fills one list of x intervals per row, the first row being y0. The points of all polygons follow
// one another in pts, with counts giving the length of each, and every polygon is closed back to
// its first point. Left and top edges belong to the shape, right and bottom edges do not. The
// triangle (0,0), (4,4), (0,4) gives {0,2} in row 2 and nothing in row 0.
void ScanPolygons(const POINT* pts, const int* counts, int polys, int fillMode, int& y0,
                  std::vector<std::vector<int>>& rows, int yLo, int yHi) {
    struct Edge {
        int64_t x0, y0, x1, y1;
        int dir;
    };
    std::vector<Edge> edges;
    int64_t ymin = INT32_MAX, ymax = INT32_MIN;
    const POINT* p = pts;
    for (int k = 0; k < polys; ++k) {
        int n = counts[k];
        for (int i = 0; i < n; ++i) {
            POINT a = p[i], b = p[(i + 1) % n];
            // A horizontal edge crosses no row, and its zero height would later be a divisor.
            if (a.y == b.y) continue;
            // The direction is recorded before the ends are swapped to run downwards, since the
            // winding count needs the way the edge was drawn.
            Edge e{a.x, a.y, b.x, b.y, b.y > a.y ? 1 : -1};
            if (e.y0 > e.y1) {
                std::swap(e.x0, e.x1);
                std::swap(e.y0, e.y1);
            }
            ymin = std::min(ymin, e.y0);
            ymax = std::max(ymax, e.y1);
            edges.push_back(e);
        }
        p += n;
    }
    rows.clear();
    y0 = 0;
    if (edges.empty()) return;
    // Only rows inside the window, and never more than kMaxScan of them.
    ymin = std::max<int64_t>(ymin, yLo);
    ymax = std::min<int64_t>({ymax, static_cast<int64_t>(yHi), ymin + kMaxScan});
    if (ymax <= ymin) return;
    y0 = static_cast<int>(ymin);
    rows.resize(static_cast<size_t>(ymax - ymin));
    std::vector<std::pair<int64_t, int>> cross;
    for (int64_t y = ymin; y < ymax; ++y) {
        cross.clear();
        for (auto& e : edges) {
            // The lower end is excluded, so a vertex shared by an upper and a lower edge is
            // counted once. Counting it twice would turn the fill inside out along that row.
            if (y < e.y0 || y >= e.y1) continue;
            int64_t den = e.y1 - e.y0;
            // The crossing is kept as an exact fraction over den and rounded up to the first pixel
            // at or right of it. On the edge from (0,0) to (3,2), row 1 gives 3/2, so the crossing
            // is 2.
            int64_t num = e.x0 * den + (y - e.y0) * (e.x1 - e.x0);
            cross.emplace_back(CeilDiv(num, den), e.dir);
        }
        std::sort(cross.begin(), cross.end());
        std::vector<int>& out = rows[static_cast<size_t>(y - ymin)];
        int wind = 0;
        for (size_t i = 0; i + 1 < cross.size(); ++i) {
            wind += cross[i].second;
            // Winding fills wherever the sum of directions is not zero, the other mode fills every
            // second gap. For crossings 0, 3, 6 and 10 of two nested squares drawn the same way,
            // winding ends up with {0,10} and the other mode with {0,3, 6,10}.
            bool inside = fillMode == WINDING ? wind != 0 : (i % 2) == 0;
            if (inside && cross[i].first < cross[i + 1].first) {
                out.push_back(static_cast<int>(cross[i].first));
                out.push_back(static_cast<int>(cross[i + 1].first));
            }
        }
        // Winding mode emits neighbouring pieces that touch; they are joined here.
        MergeIntervals(out);
    }
}

namespace {

// Left insets of the rows of the top half of an ellipse in a w x h box,
// pixel centres tested against the ellipse touching the box's edges.
std::vector<int> EllipseInsets(int w, int h) {
    // Rounding up includes the middle row of an odd height.
    std::vector<int> in(static_cast<size_t>((h + 1) / 2));
    double rx = w / 2.0, ry = h / 2.0;
    for (int y = 0; y < static_cast<int>(in.size()); ++y) {
        double dy = (y + 0.5 - ry) / ry;
        double t = 1.0 - dy * dy;
        if (t < 0) t = 0;
        double half = rx * std::sqrt(t);
        // Picks the first pixel whose centre, at left + 0.5, is inside the curve. The tiny term
        // keeps rounding error from losing a centre that lies exactly on it. A 4 x 4 box gives
        // insets 1 and 0.
        int left = static_cast<int>(std::ceil(rx - half - 0.5 - 1e-9));
        if (left < 0) left = 0;
        // Leaves at least the middle pixel, or the middle two for an even width, so no row of the
        // curve is empty.
        if (left > (w - 1) / 2) left = (w - 1) / 2;
        in[static_cast<size_t>(y)] = left;
    }
    return in;
}

}  // namespace

void ScanEllipse(int l, int t, int r, int b, int& y0, std::vector<std::vector<int>>& rows) {
    // An ellipse is a round rectangle whose corner ellipse is as large as the box.
    ScanRoundRect(l, t, r, b, r - l, b - t, y0, rows);
}

void ScanRoundRect(int l, int t, int r, int b, int ew, int eh, int& y0, std::vector<std::vector<int>>& rows) {
    ClampBox(l, t, r, b);
    int w = r - l, h = b - t;
    rows.clear();
    y0 = t;
    // Boxes that are empty or larger than kMaxScan leave rows empty, and the region functions
    // below then make an empty region from them.
    if (w <= 0 || h <= 0 || w > kMaxScan || h > kMaxScan) return;
    ew = std::clamp(ew, 0, w);
    eh = std::clamp(eh, 0, h);
    std::vector<int> in;
    if (ew > 0 && eh > 0) in = EllipseInsets(ew, eh);
    rows.resize(static_cast<size_t>(h));
    // For an odd ellipse height the middle row is left out of both halves and gets inset 0, which
    // is the value it would have anyway. With height 5, rows 0 and 1 and the last two are inset.
    int half = eh / 2;
    for (int y = 0; y < h; ++y) {
        int inset = 0;
        if (!in.empty()) {
            if (y < half)
                inset = in[static_cast<size_t>(y)];
            else if (h - 1 - y < half)
                inset = in[static_cast<size_t>(h - 1 - y)];
        }
        rows[static_cast<size_t>(y)] = {l + inset, r - inset};
    }
}

namespace {

std::shared_ptr<RegionObj> R(HRGN h) {
    auto r = LookupAs<RegionObj>(h);
    if (!r) SetLastError(6 /* ERROR_INVALID_HANDLE */);
    return r;
}

HRGN NewRegion(Rgn g) {
    auto obj = std::make_shared<RegionObj>();
    obj->rgn = std::move(g);
    return static_cast<HRGN>(Register(obj));
}

}  // namespace

}  // namespace plat::gdi

using namespace plat::gdi;

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
    return NewRegion(Rgn::FromRect(left, top, right, bottom));
}

HRGN CreateRectRgnIndirect(const RECT* rect) {
    if (!rect) return nullptr;
    return CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom);
}

HRGN CreatePolygonRgn(const POINT* points, int count, int fillMode) {
    // Two points are accepted: their edges coincide, so the result is a valid handle to an empty
    // region.
    if (!points || count < 2) return nullptr;
    int y0;
    std::vector<std::vector<int>> rows;
    ScanPolygons(points, &count, 1, fillMode, y0, rows);
    return NewRegion(Rgn::FromRows(y0, rows));
}

HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int widthEllipse, int heightEllipse) {
    // Without a corner ellipse the shape is a plain rectangle.
    if (widthEllipse <= 0 || heightEllipse <= 0) return CreateRectRgn(left, top, right, bottom);
    int y0;
    std::vector<std::vector<int>> rows;
    ScanRoundRect(left, top, right, bottom, widthEllipse, heightEllipse, y0, rows);
    return NewRegion(Rgn::FromRows(y0, rows));
}

HRGN CreateEllipticRgn(int left, int top, int right, int bottom) {
    int y0;
    std::vector<std::vector<int>> rows;
    ScanEllipse(left, top, right, bottom, y0, rows);
    return NewRegion(Rgn::FromRows(y0, rows));
}

HRGN CreateEllipticRgnIndirect(const RECT* rect) {
    if (!rect) return nullptr;
    return CreateEllipticRgn(rect->left, rect->top, rect->right, rect->bottom);
}

BOOL SetRectRgn(HRGN rgn, int left, int top, int right, int bottom) {
    auto r = R(rgn);
    if (!r) return FALSE;
    // Replaces the contents behind the handle, which itself stays the same.
    r->rgn = Rgn::FromRect(left, top, right, bottom);
    return TRUE;
}

int CombineRgn(HRGN dest, HRGN src1, HRGN src2, int mode) {
    auto d = R(dest);
    auto a = R(src1);
    // The range test relies on RGN_AND and RGN_COPY being the lowest and highest mode.
    if (!d || !a || mode < RGN_AND || mode > RGN_COPY) return ERROR;
    if (mode == RGN_COPY) {
        d->rgn = a->rgn;
    } else {
        // src2 is looked up only for modes that use it, so a copy ignores whatever is passed
        // there.
        auto b = R(src2);
        if (!b) return ERROR;
        // Combine returns a new region before the assignment, so dest may be the same handle as
        // either source.
        d->rgn = Rgn::Combine(a->rgn, b->rgn, mode);
    }
    return d->rgn.Kind();
}

int OffsetRgn(HRGN rgn, int dx, int dy) {
    auto r = R(rgn);
    if (!r) return ERROR;
    r->rgn.Offset(dx, dy);
    return r->rgn.Kind();
}

int GetRgnBox(HRGN rgn, LPRECT rect) {
    auto r = R(rgn);
    if (!r || !rect) return ERROR;
    *rect = r->rgn.Box();
    return r->rgn.Kind();
}

BOOL PtInRegion(HRGN rgn, int x, int y) {
    auto r = R(rgn);
    return r && r->rgn.Contains(x, y);
}

BOOL RectInRegion(HRGN rgn, const RECT* rect) {
    auto r = R(rgn);
    if (!r || !rect) return FALSE;
    RECT n = *rect;
    // A rectangle given with its sides reversed is put in order first, as Intersects would take it
    // for empty.
    if (n.left > n.right) std::swap(n.left, n.right);
    if (n.top > n.bottom) std::swap(n.top, n.bottom);
    return r->rgn.Intersects(n);
}

BOOL EqualRgn(HRGN a, HRGN b) {
    auto ra = R(a), rb = R(b);
    if (!ra || !rb) return ERROR;
    return ra->rgn == rb->rgn;
}

BOOL SetRect(LPRECT rect, int left, int top, int right, int bottom) {
    if (!rect) return FALSE;
    *rect = RECT{left, top, right, bottom};
    return TRUE;
}

BOOL SetRectEmpty(LPRECT rect) { return SetRect(rect, 0, 0, 0, 0); }

BOOL CopyRect(LPRECT dest, const RECT* src) {
    if (!dest || !src) return FALSE;
    *dest = *src;
    return TRUE;
}

// A null rectangle counts as empty, as does one with reversed sides.
BOOL IsRectEmpty(const RECT* rect) { return !rect || rect->right <= rect->left || rect->bottom <= rect->top; }

BOOL EqualRect(const RECT* a, const RECT* b) {
    return a && b && a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}

BOOL PtInRect(const RECT* rect, POINT pt) {
    // The right and bottom sides are outside, so rectangles that share a side never both hold a
    // point.
    return rect && pt.x >= rect->left && pt.x < rect->right && pt.y >= rect->top && pt.y < rect->bottom;
}

BOOL OffsetRect(LPRECT rect, int dx, int dy) {
    if (!rect) return FALSE;
    rect->left += dx;
    rect->right += dx;
    rect->top += dy;
    rect->bottom += dy;
    return TRUE;
}

BOOL InflateRect(LPRECT rect, int dx, int dy) {
    if (!rect) return FALSE;
    rect->left -= dx;
    rect->right += dx;
    rect->top -= dy;
    rect->bottom += dy;
    return TRUE;
}

BOOL IntersectRect(LPRECT dest, const RECT* a, const RECT* b) {
    if (!dest || !a || !b) return FALSE;
    // The result is built apart from dest, so dest may be one of the inputs. Rectangles that only
    // touch have no common area and give the zero rectangle and FALSE.
    RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
           std::min(a->bottom, b->bottom)};
    if (r.left >= r.right || r.top >= r.bottom) {
        *dest = RECT{0, 0, 0, 0};
        return FALSE;
    }
    *dest = r;
    return TRUE;
}

BOOL UnionRect(LPRECT dest, const RECT* a, const RECT* b) {
    if (!dest || !a || !b) return FALSE;
    // Empty inputs are left out, otherwise a zero rectangle would stretch the union to the origin.
    bool ea = IsRectEmpty(a), eb = IsRectEmpty(b);
    if (ea && eb) {
        *dest = RECT{0, 0, 0, 0};
        return FALSE;
    }
    if (ea) {
        *dest = *b;
        return TRUE;
    }
    if (eb) {
        *dest = *a;
        return TRUE;
    }
    *dest = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
                 std::max(a->bottom, b->bottom)};
    return TRUE;
}

// Cuts b away only where the rest is still a rectangle: the overlap must span the full height or
// width of a and reach one of its sides. {0,0,10,10} less {6,-1,12,11} gives {0,0,6,10}, while a
// hole in the middle changes nothing.
BOOL SubtractRect(LPRECT dest, const RECT* a, const RECT* b) {
    if (!dest || !a || !b) return FALSE;
    RECT r = *a;
    RECT i;
    if (IntersectRect(&i, a, b)) {
        if (i.top == r.top && i.bottom == r.bottom) {
            if (i.left == r.left)
                r.left = i.right;
            else if (i.right == r.right)
                r.right = i.left;
        } else if (i.left == r.left && i.right == r.right) {
            if (i.top == r.top)
                r.top = i.bottom;
            else if (i.bottom == r.bottom)
                r.bottom = i.top;
        }
    }
    *dest = r;
    // If b covers all of a, the cut moves the left side onto the right one, and the result is
    // reported as empty.
    if (IsRectEmpty(&r)) {
        *dest = RECT{0, 0, 0, 0};
        return FALSE;
    }
    return TRUE;
}
