// The command icons of the windows' button bars, drawn by code: one glyph
// per command in three sizes, each entered as a bitmap resource under the
// number its window asks for. Magenta shows through; a disabled set is the
// same glyph in greys.
#include "platform/platform.h"

#include "runtime/drawing/controls/ControlPictures.h"

#include "platform/gdi/gdi.h"
#include "platform/ui/Resources.h"
#include "runtime/drawing/viewers/ViewerButtonIcons.h"

#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

namespace {

// Builds a table of entries, each a resource number, a glyph, a pixel size and a grey flag, and
// registers one bitmap-making function per entry. RegisterButtonIcons expands a fixed range of
// indices at compile time, and the function made for an index looks its entry up again in the
// shared table. When it runs, MakeIcon sets up a Pen on the picture's device context and Paint
// draws the glyph through it. Coordinates stay in 32-unit space and colours stay full until Pen
// scales and greys them, so the glyph code knows nothing of size or state.
constexpr COLORREF kMagenta = 0xFF00FF;

enum class Glyph {
    Refresh,
    Filter,
    Activate,
    Read,
    Save,
    Cross,
    Copy,
    Paste,
    Import,
    Export,
    Update,
    SelectAll,
    Plus,
    Minus,
    Holidays,
    GridMode,
    Check,
    CheckAll,
    Reset,
    ResetAll,
    Sound,
    Help,
    History,
    Comment,
};

// A glyph is drawn on a 32-unit square scaled to the picture's size.
class Pen {
public:
    // Dividing by 32.0 keeps the scale fractional: 1.0, 0.75 and 0.5 for pictures of 32, 24 and 16
    // pixels.
    Pen(HDC dc, int size, bool grey) : m_dc(dc), m_k(size / 32.0), m_grey(grey) {}

    // Rounds to the nearest pixel with halves away from zero, so unit 3 lands on pixel 2 in a
    // 16-pixel picture (3 * 0.5 = 1.5).
    int P(double v) const { return static_cast<int>(std::lround(v * m_k)); }
    COLORREF C(COLORREF c) const {
        if (!m_grey) return c;
        // Weighted brightness from 0 to 255; the weights add up to 100, so white gives exactly
        // 255.
        const int y = (GetRValue(c) * 30 + GetGValue(c) * 59 + GetBValue(c) * 11) / 100;
        // Maps the brightness to 96..192. For kGreen (48, 160, 48) it is 114, and 96 + 114 * 96 /
        // 255 gives 138.
        const int g = 96 + y * 96 / 255;  // a narrow band of greys, readable on a button face
        return RGB(g, g, g);
    }
    // Keeps thin strokes at one pixel or more: 1.5 units become 2 pixels at size 32 and 1 pixel at
    // size 16.
    int W(double units) const { return std::max(1, P(units)); }

    void Line(COLORREF c, double width, std::initializer_list<std::pair<double, double>> points) {
        std::vector<POINT> pts;
        for (auto [x, y] : points) pts.push_back(POINT{P(x), P(y)});
        HPEN pen = CreatePen(PS_SOLID, W(width), C(c));
        HGDIOBJ old = SelectObject(m_dc, pen);
        Polyline(m_dc, pts.data(), static_cast<int>(pts.size()));
        // The old pen goes back first, because GDI cannot properly delete an object that is still
        // selected into a device context.
        SelectObject(m_dc, old);
        DeleteObject(pen);
    }
    void Polygon(COLORREF fill, COLORREF edge, std::initializer_list<std::pair<double, double>> points) {
        std::vector<POINT> pts;
        for (auto [x, y] : points) pts.push_back(POINT{P(x), P(y)});
        // The :: picks the GDI function; without it the name would find this class's own Polygon.
        // Ellipse below needs it for the same reason.
        Shape(fill, edge, [&] { ::Polygon(m_dc, pts.data(), static_cast<int>(pts.size())); });
    }
    void Rect(COLORREF fill, COLORREF edge, double l, double t, double r, double b) {
        Shape(fill, edge, [&] { Rectangle(m_dc, P(l), P(t), P(r), P(b)); });
    }
    void Ellipse(COLORREF fill, COLORREF edge, double l, double t, double r, double b) {
        Shape(fill, edge, [&] { ::Ellipse(m_dc, P(l), P(t), P(r), P(b)); });
    }
    // An open arc of the circle around (cx, cy), from angle a0 to a1 in
    // degrees (0 at the right, counter-clockwise), with an arrow head at a1.
    void ArcArrow(COLORREF c, double cx, double cy, double radius, double a0, double a1, double width) {
        // The arc is approximated by 24 straight pieces, so 25 points. An end angle above 360 is
        // fine: the Refresh glyph goes from 120 to 400, a sweep of 280 degrees that ends at 40.
        std::vector<POINT> pts;
        const int steps = 24;
        for (int i = 0; i <= steps; ++i) {
            const double a = (a0 + (a1 - a0) * i / steps) * 3.14159265358979 / 180.0;
            // The sine is subtracted because y grows downwards on the device while the angles run
            // counter-clockwise.
            pts.push_back(POINT{P(cx + radius * std::cos(a)), P(cy - radius * std::sin(a))});
        }
        HPEN pen = CreatePen(PS_SOLID, W(width), C(c));
        HGDIOBJ old = SelectObject(m_dc, pen);
        Polyline(m_dc, pts.data(), static_cast<int>(pts.size()));
        SelectObject(m_dc, old);
        DeleteObject(pen);
        // The head points along the direction of travel.
        const double a = a1 * 3.14159265358979 / 180.0, dir = a1 > a0 ? 1.0 : -1.0;
        const double ex = cx + radius * std::cos(a), ey = cy - radius * std::sin(a);
        // This is the derivative of the point on the arc, turned round by dir for a clockwise
        // sweep. For the Reset glyph, ending at 180 degrees, it is (0, 1), so the head points
        // straight down on the left side.
        const double tx = -std::sin(a) * dir, ty = -std::cos(a) * dir;  // tangent
        const double nx = std::cos(a), ny = -std::sin(a);  // outward normal
        const double h = width * 2.2;
        Polygon(c, c, {{ex + tx * h, ey + ty * h}, {ex + nx * h - tx * 0.3, ey + ny * h}, {ex - nx * h, ey - ny * h}});
    }

private:
    // Shared by the filled shapes: selects a brush and an edge pen 1.5 units wide, runs the
    // caller's drawing, then restores the old objects before deleting its own. The callback must
    // leave the selected brush and pen as they are.
    template <class Draw>
    void Shape(COLORREF fill, COLORREF edge, Draw&& draw) {
        HBRUSH brush = CreateSolidBrush(C(fill));
        HPEN pen = CreatePen(PS_SOLID, W(1.5), C(edge));
        HGDIOBJ oldBrush = SelectObject(m_dc, brush), oldPen = SelectObject(m_dc, pen);
        draw();
        SelectObject(m_dc, oldBrush);
        SelectObject(m_dc, oldPen);
        DeleteObject(brush);
        DeleteObject(pen);
    }

    HDC m_dc;
    double m_k;
    bool m_grey;
};

// COLORREF holds blue in the high byte and red in the low one, so these literals read backwards
// from web colours: 0x2020D0 is red 208, green 32, blue 32.
constexpr COLORREF kGreen = 0x30A030, kDarkGreen = 0x106010, kBlue = 0xC06020, kDarkBlue = 0x703010, kRed = 0x2020D0,
                   kDarkRed = 0x101080, kYellow = 0x30C8F0, kDarkYellow = 0x107090, kPaper = 0xFFFFFF, kInk = 0x303030,
                   kGreyInk = 0x707070;

// A sheet with its top right corner cut off by 5 units, then the fold drawn over the cut. The
// sheet must be wider and taller than 5 units to keep its shape.
void Page(Pen& p, double l, double t, double r, double b) {
    p.Polygon(kPaper, kInk, {{l, t}, {r - 5, t}, {r, t + 5}, {r, b}, {l, b}});
    p.Line(kInk, 1.5, {{r - 5, t}, {r - 5, t + 5}, {r, t + 5}});
}

void Folder(Pen& p) { p.Polygon(kYellow, kDarkYellow, {{3, 10}, {12, 10}, {15, 13}, {29, 13}, {29, 27}, {3, 27}}); }

// An arrow from (x0, y0) to (x1, y1) with a filled head.
void Arrow(Pen& p, COLORREF c, double x0, double y0, double x1, double y1, double width) {
    // The two ends must differ, since the direction is divided by the length.
    const double dx = x1 - x0, dy = y1 - y0, len = std::sqrt(dx * dx + dy * dy);
    const double ux = dx / len, uy = dy / len, h = width * 2.4;
    // The shaft stops at the base of the head so that its thick end does not show beyond the tip.
    // From (16, 2) to (16, 22) at width 4, h is 9.6: the shaft ends at y 12.4 and the head's
    // corners are at x 6.4 and 25.6.
    p.Line(c, width, {{x0, y0}, {x1 - ux * h, y1 - uy * h}});
    p.Polygon(c, c,
              {{x1, y1}, {x1 - ux * h - uy * h, y1 - uy * h + ux * h}, {x1 - ux * h + uy * h, y1 - uy * h - ux * h}});
}

// Two rows at the bottom of the square, shared by the glyphs that act on all entries; those draw
// their main mark smaller and higher to leave room.
void AllRows(Pen& p) {
    p.Line(kInk, 2.5, {{4, 25}, {28, 25}});
    p.Line(kInk, 2.5, {{4, 29.5}, {28, 29.5}});
}

// x and y are the top left of the mark's box and s its side. With 5, 7, 22 the stroke runs from
// (5, 18) down to (12.7, 25.7) and up to (27, 7).
void CheckMark(Pen& p, double x, double y, double s) {
    p.Line(kGreen, 4, {{x, y + s * 0.5}, {x + s * 0.35, y + s * 0.85}, {x + s, y}});
}

// Shapes are painted back to front, so the order of calls within a case decides what covers what.
// A glyph without a case would draw nothing and leave the plain background.
void Paint(Pen& p, Glyph g) {
    switch (g) {
    case Glyph::Refresh: p.ArcArrow(kGreen, 16, 16, 10, 120, 400, 3.5); break;
    case Glyph::Filter: p.Polygon(kBlue, kDarkBlue, {{3, 5}, {29, 5}, {19, 16}, {19, 27}, {13, 23}, {13, 16}}); break;
    case Glyph::Activate:
        p.Ellipse(kGreen, kDarkGreen, 3, 3, 29, 29);
        p.Polygon(kPaper, kPaper, {{12, 9}, {23, 16}, {12, 23}});
        break;
    case Glyph::Read:
        p.Rect(kPaper, kInk, 4, 18, 28, 28);
        Arrow(p, kBlue, 16, 2, 16, 22, 4);
        break;
    case Glyph::Save:
        p.Rect(kBlue, kDarkBlue, 3, 3, 29, 29);
        p.Rect(kPaper, kPaper, 8, 4, 24, 13);
        p.Rect(0xD0D0D0, kDarkBlue, 9, 18, 23, 28);
        p.Rect(kDarkBlue, kDarkBlue, 19, 5, 22, 11);
        break;
    case Glyph::Cross:
        p.Line(kRed, 5, {{7, 7}, {25, 25}});
        p.Line(kRed, 5, {{25, 7}, {7, 25}});
        break;
    case Glyph::Copy:
        Page(p, 4, 3, 20, 22);
        // Drawn second so that the front page hides part of the one behind it.
        Page(p, 12, 10, 28, 29);
        break;
    case Glyph::Paste:
        p.Rect(kYellow, kDarkYellow, 4, 5, 24, 29);
        p.Rect(kGreyInk, kInk, 9, 2, 19, 7);
        Page(p, 13, 12, 28, 29);
        break;
    case Glyph::Import:
        Folder(p);
        Arrow(p, kGreen, 16, 1, 16, 23, 4);
        break;
    case Glyph::Export:
        Folder(p);
        // The same line as Import's arrow with the ends swapped, so the direction and the colour
        // tell the two folders apart.
        Arrow(p, kRed, 16, 23, 16, 1, 4);
        break;
    case Glyph::Update:
        p.Rect(kPaper, kInk, 4, 4, 28, 13);
        Arrow(p, kBlue, 16, 30, 16, 11, 4);
        break;
    case Glyph::SelectAll:
        p.Rect(0xF0D8B0, kBlue, 4, 4, 28, 28);
        p.Line(kBlue, 2, {{8, 11}, {24, 11}});
        p.Line(kBlue, 2, {{8, 16}, {24, 16}});
        p.Line(kBlue, 2, {{8, 21}, {24, 21}});
        break;
    case Glyph::Plus:
        p.Rect(kGreen, kGreen, 13, 4, 19, 28);
        p.Rect(kGreen, kGreen, 4, 13, 28, 19);
        break;
    case Glyph::Minus: p.Rect(kRed, kRed, 4, 13, 28, 19); break;
    case Glyph::Holidays:
        p.Rect(kPaper, kInk, 3, 6, 29, 29);
        p.Rect(kRed, kDarkRed, 3, 6, 29, 12);
        p.Line(kInk, 2, {{9, 3}, {9, 9}});
        p.Line(kInk, 2, {{23, 3}, {23, 9}});
        p.Ellipse(kYellow, kDarkYellow, 11, 15, 21, 25);
        break;
    case Glyph::GridMode:
        p.Rect(kPaper, kInk, 3, 3, 29, 29);
        // The frame spans 3 to 29, so lines at about 11.7 and 20.3 cut it into three equal columns
        // and rows.
        for (double v : {11.7, 20.3}) {
            p.Line(kInk, 2, {{v, 3}, {v, 29}});
            p.Line(kInk, 2, {{3, v}, {29, v}});
        }
        break;
    case Glyph::Check: CheckMark(p, 5, 7, 22); break;
    case Glyph::CheckAll:  // the check over a list: every row
        CheckMark(p, 7, 2, 19);
        AllRows(p);
        break;
    case Glyph::Reset: p.ArcArrow(kBlue, 17, 21, 10, 0, 180, 3.5); break;
    case Glyph::ResetAll:
        p.ArcArrow(kBlue, 17, 15, 8, 0, 180, 3);
        AllRows(p);
        break;
    case Glyph::Sound:
        p.Polygon(kInk, kInk, {{3, 12}, {9, 12}, {17, 5}, {17, 27}, {9, 20}, {3, 20}});
        p.Line(kBlue, 2.5, {{21, 11}, {23, 16}, {21, 21}});
        p.Line(kBlue, 2.5, {{25, 7}, {28, 16}, {25, 25}});
        break;
    case Glyph::Help:
        p.Ellipse(kBlue, kDarkBlue, 2, 2, 30, 30);
        p.Line(kPaper, 3.5, {{11, 12}, {12, 8}, {16, 7}, {20, 8}, {21, 12}, {16, 16}, {16, 20}});
        p.Rect(kPaper, kPaper, 14, 23, 18, 27);
        break;
    case Glyph::History:
        p.Ellipse(kPaper, kInk, 3, 3, 29, 29);
        p.Line(kInk, 3, {{16, 8}, {16, 16}, {22, 20}});
        break;
    case Glyph::Comment:
        p.Polygon(kYellow, kDarkYellow, {{3, 4}, {29, 4}, {29, 21}, {14, 21}, {7, 28}, {8, 21}, {3, 21}});
        p.Line(kInk, 2, {{8, 10}, {24, 10}});
        p.Line(kInk, 2, {{8, 15}, {20, 15}});
        break;
    }
}

// One bitmap resource: its number, and what MakeIcon needs to draw it.
struct IconEntry {
    UINT id;
    Glyph glyph;
    int size;
    bool grey;
};

// The alarm window's buttons in bar order: the three that are always
// enabled have no disabled set.
constexpr Glyph kAlarmGlyphs[viewericons::kAlarmButtons] = {Glyph::Check,    Glyph::CheckAll, Glyph::Reset,
                                                            Glyph::ResetAll, Glyph::Sound,    Glyph::Help,
                                                            Glyph::History,  Glyph::Comment};

// The table is built on the first call and stays unchanged afterwards, so an index means the same
// entry at registration and when the picture is made.
const std::vector<IconEntry>& Icons() {
    static const std::vector<IconEntry> icons = [] {
        std::vector<IconEntry> list;
        auto add = [&](std::initializer_list<UINT> ids, Glyph glyph, bool grey = false) {
            int i = 0;
            // The position in the list sets the size, not the number: {1618, 1620, 1619} makes
            // 1618 the 32-pixel picture, 1620 the 24-pixel one and 1619 the 16-pixel one.
            for (UINT id : ids) list.push_back(IconEntry{id, glyph, i == 0 ? 32 : i == 1 ? 24 : 16, grey}), ++i;
        };
        add({1597, 1595, 1594}, Glyph::Refresh);
        add({1618, 1620, 1619}, Glyph::Filter);
        add({1589, 1588, 1587}, Glyph::Activate);
        add({1593, 1592, 1591}, Glyph::Read);
        add({1596, 1599, 1598}, Glyph::Save);
        add({1621, 1623, 1622}, Glyph::Save, true);
        add({1603, 1602, 1601}, Glyph::Cross);
        add({1624, 1626, 1625}, Glyph::Cross, true);
        add({1606, 1605, 1604}, Glyph::Copy);
        add({1615, 1614, 1613}, Glyph::Paste);
        add({1612, 1611, 1610}, Glyph::Import);
        add({1609, 1608, 1607}, Glyph::Export);
        add({1697, 1699, 1698}, Glyph::Update);
        add({1685, 1687, 1686}, Glyph::SelectAll);
        add({1636, 1635, 1634}, Glyph::Plus);
        add({1633, 1638, 1637}, Glyph::Plus, true);
        add({1642, 1641, 1640}, Glyph::Minus);
        add({1639, 1644, 1643}, Glyph::Minus, true);
        add({1666, 1665, 1664}, Glyph::Holidays);
        add({1660, 1668, 1667}, Glyph::Holidays, true);
        add({1630, 1632, 1631}, Glyph::GridMode);
        add({182, 184, 183}, Glyph::GridMode, true);
        // Set 0 is the coloured one and set 1 the grey one; the last argument of AlarmIcon follows
        // the size order that add expects.
        for (int b = 0; b < viewericons::kAlarmButtons; ++b) {
            for (int set = 0; set < 2; ++set)
                add({viewericons::AlarmIcon(b, set, 0), viewericons::AlarmIcon(b, set, 1),
                     viewericons::AlarmIcon(b, set, 2)},
                    kAlarmGlyphs[b], set == 1);
        }
        return list;
    }();
    return icons;
}

HBITMAP MakeIcon(const IconEntry& e) {
    return PaintedPicture(e.size, e.size, kMagenta, [&](HDC dc) {
        Pen pen(dc, e.size, e.grey);
        Paint(pen, e.glyph);
    });
}

// Upper bound on the table, needed because the indices are template arguments. The fixed calls
// above add 66 entries and each alarm button adds six, so eight buttons make 114. Entries past the
// bound would be left unregistered without any message, so raise it when the table outgrows it.
constexpr size_t kMaxIcons = 160;

// Turns a table index into a function without parameters, so its address alone is enough to make
// one particular picture. An index past the table gives null.
template <size_t I>
HBITMAP MakeIconAt() {
    return I < Icons().size() ? MakeIcon(Icons()[I]) : nullptr;
}

template <size_t... I>
void RegisterAll(std::index_sequence<I...>) {
    // The size is known only at run time, so the expansion covers all indices up to the bound and
    // skips those beyond the table. The comma fold registers in table order.
    const size_t n = Icons().size();
    ((I < n ? plat::RegisterBitmapResource(Icons()[I].id, &MakeIconAt<I>) : void()), ...);
}

}  // namespace

void RegisterButtonIcons() { RegisterAll(std::make_index_sequence<kMaxIcons>{}); }
