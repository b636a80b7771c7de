// The element tree: parsing, finding by name, measure and arrange.
#include "platform/platform.h"

#include "platform/xaml/Xaml.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace plat::xaml {

std::shared_ptr<Brush> Brush::Solid(uint32_t argb) {
    auto b = std::make_shared<Brush>();
    b->argb = argb;
    return b;
}

std::shared_ptr<Element> MakeElement(Kind k) { return std::make_shared<Element>(k); }

Element* Element::FindName(std::string_view n) {
    if (name == n) return this;
    for (auto& c : children)
        if (Element* e = c->FindName(n)) return e;
    return nullptr;
}

void Element::Add(std::shared_ptr<Element> child) {
    if (!child || child->parent) return;
    child->parent = this;
    children.push_back(std::move(child));
}

void Element::Remove(Element* child) {
    for (auto it = children.begin(); it != children.end(); ++it)
        if (it->get() == child) {
            child->parent = nullptr;
            children.erase(it);
            return;
        }
}

void Element::ClearChildren() {
    for (auto& c : children) c->parent = nullptr;
    children.clear();
}

namespace {

double Map(const Transform& t, Point& p);

void Apply(const Transform& t, Point& p) {
    switch (t.kind) {
    case Transform::Kind::Scale:
        p.x = t.centerX + (p.x - t.centerX) * t.scaleX;
        p.y = t.centerY + (p.y - t.centerY) * t.scaleY;
        break;
    case Transform::Kind::Rotate: {
        const double a = t.angle * M_PI / 180, c = std::cos(a), s = std::sin(a);
        const double dx = p.x - t.centerX, dy = p.y - t.centerY;
        p.x = t.centerX + dx * c - dy * s;
        p.y = t.centerY + dx * s + dy * c;
        break;
    }
    case Transform::Kind::Translate:
        p.x += t.x;
        p.y += t.y;
        break;
    case Transform::Kind::Group:
        for (auto& c : t.children) Apply(*c, p);
        break;
    }
}

double Map(const Transform& t, Point& p) {
    Apply(t, p);
    return 0;
}

}  // namespace

bool Element::OriginIn(const Element* ancestor, Point& out) const {
    Point p{0, 0};
    for (const Element* e = this; e; e = e->parent) {
        if (e == ancestor) {
            out = p;
            return true;
        }
        if (e->renderTransform) {
            Point o{e->renderTransformOrigin.x * e->box.w, e->renderTransformOrigin.y * e->box.h};
            p.x -= o.x;
            p.y -= o.y;
            Map(*e->renderTransform, p);
            p.x += o.x;
            p.y += o.y;
        }
        p.x += e->box.x;
        p.y += e->box.y;
    }
    return false;
}

// ---- Layout ----------------------------------------------------------------

namespace {

double Or(double v, double fallback) { return std::isnan(v) ? fallback : v; }

// Sizes of a grid's rows or columns for an available length: pixels first,
// then Auto from the children's wish, then stars share what is left.
std::vector<double> Tracks(const std::vector<GridLength>& defs, double avail, const std::vector<double>& autoWish) {
    std::vector<GridLength> d = defs.empty() ? std::vector<GridLength>{GridLength{}} : defs;
    std::vector<double> out(d.size(), 0);
    double used = 0, stars = 0;
    for (size_t i = 0; i < d.size(); ++i) {
        if (d[i].unit == GridLength::Unit::Pixel)
            out[i] = d[i].value;
        else if (d[i].unit == GridLength::Unit::Auto)
            out[i] = i < autoWish.size() ? autoWish[i] : 0;
        else
            stars += std::max(0.0, d[i].value);
        if (d[i].unit != GridLength::Unit::Star) used += out[i];
    }
    const double rest = std::max(0.0, avail - used);
    for (size_t i = 0; i < d.size(); ++i)
        if (d[i].unit == GridLength::Unit::Star) out[i] = stars > 0 ? rest * std::max(0.0, d[i].value) / stars : 0;
    return out;
}

}  // namespace

void Element::MeasureContent(double w, double h, double& cw, double& ch) {
    cw = ch = 0;
    switch (kind) {
    case Kind::TextBlock:
    case Kind::Button:
        if (!text.empty()) MeasureText(*this, text, cw, ch);
        break;
    case Kind::Line:
        cw = std::max(x1, x2) + strokeThickness / 2;
        ch = std::max(y1, y2) + strokeThickness / 2;
        break;
    default: break;
    }
    const double bw = borderThickness.left + borderThickness.right + padding.left + padding.right;
    const double bh = borderThickness.top + borderThickness.bottom + padding.top + padding.bottom;
    for (auto& c : children) {
        if (kind == Kind::Canvas) {
            c->Measure(INFINITY, INFINITY);
            continue;
        }
        c->Measure(std::max(0.0, w - bw), std::max(0.0, h - bh));
        if (kind == Kind::StackPanel) {
            cw = std::max(cw, c->desiredW);
            ch += c->desiredH;
        } else {
            cw = std::max(cw, c->desiredW);
            ch = std::max(ch, c->desiredH);
        }
    }
    cw += bw;
    ch += bh;
}

void Element::Measure(double availW, double availH) {
    if (visibility == Visibility::Collapsed) {
        desiredW = desiredH = 0;
        return;
    }
    const double mw = margin.left + margin.right, mh = margin.top + margin.bottom;
    const double w = Or(width, availW - mw), h = Or(height, availH - mh);
    double cw, ch;
    MeasureContent(w, h, cw, ch);
    desiredW = Or(width, cw) + mw;
    desiredH = Or(height, ch) + mh;
}

void Element::Arrange(const Rect& slot) {
    if (visibility == Visibility::Collapsed) {
        box = {slot.x, slot.y, 0, 0};
        return;
    }
    const double sw = std::max(0.0, slot.w - margin.left - margin.right);
    const double sh = std::max(0.0, slot.h - margin.top - margin.bottom);
    const double dw = desiredW - margin.left - margin.right, dh = desiredH - margin.top - margin.bottom;
    double w = !std::isnan(width) ? width : hAlign == Align::Stretch ? sw : std::min(dw, sw);
    double h = !std::isnan(height) ? height : vAlign == Align::Stretch ? sh : std::min(dh, sh);
    double x = slot.x + margin.left, y = slot.y + margin.top;
    if (hAlign == Align::Center || (hAlign == Align::Stretch && !std::isnan(width)))
        x += (sw - w) / 2;
    else if (hAlign == Align::End)
        x += sw - w;
    if (vAlign == Align::Center || (vAlign == Align::Stretch && !std::isnan(height)))
        y += (sh - h) / 2;
    else if (vAlign == Align::End)
        y += sh - h;
    box = {x, y, w, h};
    ArrangeChildren(w, h);
}

void Element::ArrangeChildren(double w, double h) {
    const double l = borderThickness.left + padding.left, t = borderThickness.top + padding.top;
    const double iw = std::max(0.0, w - l - borderThickness.right - padding.right);
    const double ih = std::max(0.0, h - t - borderThickness.bottom - padding.bottom);
    if (kind == Kind::Canvas) {
        for (auto& c : children) c->Arrange({c->canvasLeft, c->canvasTop, c->desiredW, c->desiredH});
        return;
    }
    if (kind == Kind::StackPanel) {
        double y = t;
        for (auto& c : children) {
            c->Arrange({l, y, iw, c->desiredH});
            y += c->desiredH;
        }
        return;
    }
    if (kind != Kind::Grid) {
        for (auto& c : children) c->Arrange({l, t, iw, ih});
        return;
    }
    const size_t nr = std::max<size_t>(1, rows.size()), nc = std::max<size_t>(1, columns.size());
    std::vector<double> autoR(nr, 0), autoC(nc, 0);
    for (auto& c : children) {
        const size_t r = std::min<size_t>(std::max(0, c->gridRow), nr - 1);
        const size_t col = std::min<size_t>(std::max(0, c->gridColumn), nc - 1);
        autoR[r] = std::max(autoR[r], c->desiredH);
        autoC[col] = std::max(autoC[col], c->desiredW);
    }
    const std::vector<double> rh = Tracks(rows, ih, autoR), cw = Tracks(columns, iw, autoC);
    for (auto& c : children) {
        const size_t r = std::min<size_t>(std::max(0, c->gridRow), nr - 1);
        const size_t col = std::min<size_t>(std::max(0, c->gridColumn), nc - 1);
        const size_t r2 = std::min(nr, r + std::max(1, c->rowSpan)),
                     c2 = std::min(nc, col + std::max(1, c->columnSpan));
        double x = l, y = t, cellW = 0, cellH = 0;
        for (size_t i = 0; i < col; ++i) x += cw[i];
        for (size_t i = 0; i < r; ++i) y += rh[i];
        for (size_t i = col; i < c2; ++i) cellW += cw[i];
        for (size_t i = r; i < r2; ++i) cellH += rh[i];
        c->Arrange({x, y, cellW, cellH});
    }
}

void Element::UpdateLayout(double w, double h) {
    Measure(w, h);
    // The root sits at (0,0) of its surface, sized to it unless it has a size.
    Arrange({0, 0, w, h});
}

// ---- Colours and path data -------------------------------------------------

bool ParseColor(std::string_view s, uint32_t& argb) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    if (!s.empty() && s[0] == '#') {
        s.remove_prefix(1);
        if (s.empty() || s.size() > 8) return false;
        uint32_t v = 0;
        for (char c : s) {
            if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
            v = v * 16 + static_cast<uint32_t>(
                             std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10));
        }
        auto dup = [](uint32_t n) { return n * 17; };
        switch (s.size()) {
        case 3: argb = 0xFF000000u | dup((v >> 8) & 15) << 16 | dup((v >> 4) & 15) << 8 | dup(v & 15); return true;
        case 4:
            argb = dup(v >> 12) << 24 | dup((v >> 8) & 15) << 16 | dup((v >> 4) & 15) << 8 | dup(v & 15);
            return true;
        case 6: argb = 0xFF000000u | v; return true;
        case 8: argb = v; return true;
        default: return false;
        }
    }
    static const std::pair<const char*, uint32_t> named[] = {
        {"transparent", 0x00FFFFFF}, {"black", 0xFF000000},  {"white", 0xFFFFFFFF},  {"red", 0xFFFF0000},
        {"green", 0xFF008000},       {"lime", 0xFF00FF00},   {"blue", 0xFF0000FF},   {"yellow", 0xFFFFFF00},
        {"gray", 0xFF808080},        {"grey", 0xFF808080},   {"silver", 0xFFC0C0C0}, {"darkgray", 0xFFA9A9A9},
        {"lightgray", 0xFFD3D3D3},   {"orange", 0xFFFFA500}, {"navy", 0xFF000080},   {"dimgray", 0xFF696969},
    };
    std::string low(s);
    for (char& c : low) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (auto& [n, v] : named)
        if (low == n) {
            argb = v;
            return true;
        }
    return false;
}

namespace {

struct DataReader {
    std::string_view s;
    size_t i = 0;
    void Skip() {
        while (i < s.size() && (std::isspace(static_cast<unsigned char>(s[i])) || s[i] == ',')) ++i;
    }
    bool AtNumber() {
        Skip();
        return i < s.size() &&
               (std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == '-' || s[i] == '+' || s[i] == '.');
    }
    bool Number(double& v) {
        Skip();
        if (i >= s.size()) return false;
        const std::string tail(s.substr(i, std::min<size_t>(64, s.size() - i)));
        char* end = nullptr;
        v = std::strtod(tail.c_str(), &end);
        if (end == tail.c_str() || !std::isfinite(v)) return false;
        i += static_cast<size_t>(end - tail.c_str());
        return true;
    }
    bool Flag(bool& f) {
        Skip();
        if (i >= s.size() || (s[i] != '0' && s[i] != '1')) return false;
        f = s[i++] == '1';
        return true;
    }
};

// The centre form of an endpoint arc (SVG implementation notes F.6.5/F.6.6).
void AddArc(PathGeometry& g, double x0, double y0, double rx, double ry, double phiDeg, bool large, bool sweep,
            double x, double y) {
    if (x0 == x && y0 == y) return;
    rx = std::fabs(rx);
    ry = std::fabs(ry);
    if (rx == 0 || ry == 0) {
        g.segments.push_back({PathSegment::Op::Line, {x, y}});
        return;
    }
    const double phi = phiDeg * M_PI / 180, c = std::cos(phi), s = std::sin(phi);
    const double dx = (x0 - x) / 2, dy = (y0 - y) / 2;
    const double x1 = c * dx + s * dy, y1 = -s * dx + c * dy;
    const double lambda = x1 * x1 / (rx * rx) + y1 * y1 / (ry * ry);
    if (lambda > 1) {
        rx *= std::sqrt(lambda);
        ry *= std::sqrt(lambda);
    }
    const double num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
    const double den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
    double k = den > 0 ? std::sqrt(std::max(0.0, num / den)) : 0;
    if (large == sweep) k = -k;
    const double cx1 = k * rx * y1 / ry, cy1 = -k * ry * x1 / rx;
    const double cx = c * cx1 - s * cy1 + (x0 + x) / 2, cy = s * cx1 + c * cy1 + (y0 + y) / 2;
    auto angle = [](double ux, double uy, double vx, double vy) {
        return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    };
    const double t1 = angle(1, 0, (x1 - cx1) / rx, (y1 - cy1) / ry);
    double dt = angle((x1 - cx1) / rx, (y1 - cy1) / ry, (-x1 - cx1) / rx, (-y1 - cy1) / ry);
    if (!sweep && dt > 0)
        dt -= 2 * M_PI;
    else if (sweep && dt < 0)
        dt += 2 * M_PI;
    g.segments.push_back({PathSegment::Op::Arc, {cx, cy, rx, ry, phi, t1, dt}});
}

}  // namespace

bool ParsePathData(std::string_view data, PathGeometry& g, std::string* error) {
    DataReader r{data};
    g = PathGeometry{};
    double cx = 0, cy = 0, sx = 0, sy = 0, lcx = 0, lcy = 0;  // current, subpath start, last control
    char cmd = 0, last = 0;
    auto fail = [&](const char* what) {
        if (error) *error = std::string(what) + " at " + std::to_string(r.i) + " of path data";
        return false;
    };
    for (;;) {
        r.Skip();
        if (r.i >= data.size()) break;
        const char ch = data[r.i];
        if (std::isalpha(static_cast<unsigned char>(ch))) {
            cmd = ch;
            ++r.i;
            if (cmd == 'F' || cmd == 'f') {
                bool f;
                if (!r.Flag(f)) return fail("fill rule");
                g.nonZero = f;
                continue;
            }
            if (cmd == 'Z' || cmd == 'z') {
                g.segments.push_back({PathSegment::Op::Close, {}});
                cx = sx;
                cy = sy;
                last = cmd;
                continue;
            }
        } else if (!cmd || cmd == 'Z' || cmd == 'z') {
            return fail("number without a command");
        }
        const bool rel = std::islower(static_cast<unsigned char>(cmd));
        const double ox = rel ? cx : 0, oy = rel ? cy : 0;
        double v[7];
        auto nums = [&](int n) {
            for (int k = 0; k < n; ++k)
                if (!r.Number(v[k])) return false;
            return true;
        };
        switch (std::toupper(cmd)) {
        case 'M':
            if (!nums(2)) return fail("move");
            cx = sx = ox + v[0];
            cy = sy = oy + v[1];
            g.segments.push_back({PathSegment::Op::Move, {cx, cy}});
            cmd = rel ? 'l' : 'L';  // further pairs are lines
            break;
        case 'L':
            if (!nums(2)) return fail("line");
            cx = ox + v[0];
            cy = oy + v[1];
            g.segments.push_back({PathSegment::Op::Line, {cx, cy}});
            break;
        case 'H':
            if (!nums(1)) return fail("horizontal line");
            cx = ox + v[0];
            g.segments.push_back({PathSegment::Op::Line, {cx, cy}});
            break;
        case 'V':
            if (!nums(1)) return fail("vertical line");
            cy = oy + v[0];
            g.segments.push_back({PathSegment::Op::Line, {cx, cy}});
            break;
        case 'C':
            if (!nums(6)) return fail("curve");
            g.segments.push_back(
                {PathSegment::Op::Cubic, {ox + v[0], oy + v[1], ox + v[2], oy + v[3], ox + v[4], oy + v[5]}});
            lcx = ox + v[2];
            lcy = oy + v[3];
            cx = ox + v[4];
            cy = oy + v[5];
            break;
        case 'S': {
            if (!nums(4)) return fail("smooth curve");
            const bool follows = std::toupper(last) == 'C' || std::toupper(last) == 'S';
            const double c1x = follows ? 2 * cx - lcx : cx, c1y = follows ? 2 * cy - lcy : cy;
            g.segments.push_back({PathSegment::Op::Cubic, {c1x, c1y, ox + v[0], oy + v[1], ox + v[2], oy + v[3]}});
            lcx = ox + v[0];
            lcy = oy + v[1];
            cx = ox + v[2];
            cy = oy + v[3];
            break;
        }
        case 'Q': {
            if (!nums(4)) return fail("quadratic curve");
            const double qx = ox + v[0], qy = oy + v[1], ex = ox + v[2], ey = oy + v[3];
            g.segments.push_back({PathSegment::Op::Cubic,
                                  {cx + 2.0 / 3 * (qx - cx), cy + 2.0 / 3 * (qy - cy), ex + 2.0 / 3 * (qx - ex),
                                   ey + 2.0 / 3 * (qy - ey), ex, ey}});
            cx = ex;
            cy = ey;
            break;
        }
        case 'A': {
            bool large, sweep;
            if (!nums(3) || !r.Flag(large) || !r.Flag(sweep) || !r.Number(v[3]) || !r.Number(v[4])) return fail("arc");
            const double ex = ox + v[3], ey = oy + v[4];
            AddArc(g, cx, cy, v[0], v[1], v[2], large, sweep, ex, ey);
            cx = ex;
            cy = ey;
            break;
        }
        default: return fail("unknown command");
        }
        last = cmd;
        if (g.segments.empty() || g.segments.front().op != PathSegment::Op::Move)
            return fail("path not starting with a move");
    }
    return true;
}

// ---- Parsing ---------------------------------------------------------------

namespace {

struct Parser {
    std::string error;

    bool Fail(const std::string& what) {
        if (error.empty()) error = what;
        return false;
    }

    bool Num(const char* v, double& out) {
        char* end = nullptr;
        const double d = std::strtod(v, &end);
        while (end && *end && std::isspace(static_cast<unsigned char>(*end))) ++end;
        if (end == v || (end && *end) || !std::isfinite(d)) return Fail(std::string("not a number: ") + v);
        out = d;
        return true;
    }

    bool Nums(const char* v, std::vector<double>& out) {
        out.clear();
        DataReader r{v};
        double d;
        while (r.AtNumber()) {
            if (!r.Number(d)) return Fail(std::string("not a number list: ") + v);
            out.push_back(d);
        }
        r.Skip();
        if (r.i != r.s.size() || out.empty()) return Fail(std::string("not a number list: ") + v);
        return true;
    }

    bool Thick(const char* v, Thickness& t) {
        std::vector<double> n;
        if (!Nums(v, n)) return false;
        if (n.size() == 1)
            t = {n[0], n[0], n[0], n[0]};
        else if (n.size() == 2)
            t = {n[0], n[1], n[0], n[1]};
        else if (n.size() == 4)
            t = {n[0], n[1], n[2], n[3]};
        else
            return Fail(std::string("not a thickness: ") + v);
        return true;
    }

    bool PointOf(const char* v, Point& p) {
        std::vector<double> n;
        if (!Nums(v, n) || n.size() != 2) return Fail(std::string("not a point: ") + v);
        p = {n[0], n[1]};
        return true;
    }

    bool BrushOf(const char* v, std::shared_ptr<Brush>& b) {
        uint32_t c;
        if (!ParseColor(v, c)) return Fail(std::string("not a colour: ") + v);
        b = Brush::Solid(c);
        return true;
    }

    bool AlignOf(const char* v, bool vertical, Align& a) {
        const std::string s(v);
        if (s == "Stretch")
            a = Align::Stretch;
        else if (s == "Center")
            a = Align::Center;
        else if (s == (vertical ? "Top" : "Left"))
            a = Align::Start;
        else if (s == (vertical ? "Bottom" : "Right"))
            a = Align::End;
        else
            return Fail("not an alignment: " + s);
        return true;
    }

    bool Lengths(const tinyxml2::XMLElement* defs, const char* child, const char* attr, std::vector<GridLength>& out) {
        for (auto* d = defs->FirstChildElement(); d; d = d->NextSiblingElement()) {
            if (std::strcmp(d->Name(), child) != 0) return Fail(std::string("unexpected ") + d->Name());
            GridLength g;
            const char* v = d->Attribute(attr);
            std::string s = v ? v : "*";
            if (s == "Auto")
                g.unit = GridLength::Unit::Auto;
            else if (!s.empty() && s.back() == '*') {
                g.unit = GridLength::Unit::Star;
                s.pop_back();
                g.value = 1;
                if (!s.empty() && !Num(s.c_str(), g.value)) return false;
            } else {
                g.unit = GridLength::Unit::Pixel;
                if (!Num(s.c_str(), g.value)) return false;
            }
            out.push_back(g);
        }
        return true;
    }

    bool GradientOf(const tinyxml2::XMLElement* x, std::shared_ptr<Brush>& out) {
        auto b = std::make_shared<Brush>();
        const std::string n = x->Name();
        if (n == "SolidColorBrush") {
            const char* c = x->Attribute("Color");
            if (!c || !BrushOf(c, out)) return Fail("solid brush without a colour");
            if (const char* o = x->Attribute("Opacity"); o && !Num(o, out->opacity)) return false;
            return true;
        }
        if (n == "LinearGradientBrush")
            b->kind = Brush::Kind::Linear;
        else if (n == "RadialGradientBrush")
            b->kind = Brush::Kind::Radial;
        else
            return Fail("not a brush: " + n);
        for (auto* a = x->FirstAttribute(); a; a = a->Next()) {
            const std::string an = a->Name();
            bool ok = true;
            if (an == "StartPoint")
                ok = PointOf(a->Value(), b->start);
            else if (an == "EndPoint")
                ok = PointOf(a->Value(), b->end);
            else if (an == "GradientOrigin")
                ok = PointOf(a->Value(), b->origin);
            else if (an == "Center")
                ok = PointOf(a->Value(), b->center);
            else if (an == "RadiusX")
                ok = Num(a->Value(), b->radiusX);
            else if (an == "RadiusY")
                ok = Num(a->Value(), b->radiusY);
            else if (an == "Opacity")
                ok = Num(a->Value(), b->opacity);
            else if (an == "MappingMode" || an == "x:Name" || an == "SpreadMethod") {
            } else
                return Fail("unknown brush property " + an);
            if (!ok) return false;
        }
        for (auto* s = x->FirstChildElement(); s; s = s->NextSiblingElement()) {
            const std::string sn = s->Name();
            if (sn.find("GradientStops") != std::string::npos || sn == "GradientStopCollection") {
                for (auto* g = s->FirstChildElement(); g; g = g->NextSiblingElement())
                    if (!Stop(g, *b)) return false;
            } else if (!Stop(s, *b)) {
                return false;
            }
        }
        out = b;
        return true;
    }

    bool Stop(const tinyxml2::XMLElement* g, Brush& b) {
        if (std::strcmp(g->Name(), "GradientStopCollection") == 0) {
            for (auto* s = g->FirstChildElement(); s; s = s->NextSiblingElement())
                if (!Stop(s, b)) return false;
            return true;
        }
        if (std::strcmp(g->Name(), "GradientStop") != 0) return Fail(std::string("not a gradient stop: ") + g->Name());
        GradientStop st;
        const char* c = g->Attribute("Color");
        if (!c || !ParseColor(c, st.argb)) return Fail("gradient stop without a colour");
        if (const char* o = g->Attribute("Offset"); o && !Num(o, st.offset)) return false;
        b.stops.push_back(st);
        return true;
    }

    bool TransformOf(const tinyxml2::XMLElement* x, std::shared_ptr<Transform>& out) {
        auto t = std::make_shared<Transform>();
        const std::string n = x->Name();
        if (n == "TransformGroup") {
            t->kind = Transform::Kind::Group;
            for (auto* c = x->FirstChildElement(); c; c = c->NextSiblingElement()) {
                std::shared_ptr<Transform> ct;
                if (std::strcmp(c->Name(), "TransformGroup.Children") == 0) {
                    for (auto* cc = c->FirstChildElement(); cc; cc = cc->NextSiblingElement()) {
                        if (!TransformOf(cc, ct)) return false;
                        t->children.push_back(ct);
                    }
                    continue;
                }
                if (!TransformOf(c, ct)) return false;
                t->children.push_back(ct);
            }
        } else if (n == "ScaleTransform")
            t->kind = Transform::Kind::Scale;
        else if (n == "RotateTransform")
            t->kind = Transform::Kind::Rotate;
        else if (n == "TranslateTransform")
            t->kind = Transform::Kind::Translate;
        else
            return Fail("not a transform: " + n);
        for (auto* a = x->FirstAttribute(); a; a = a->Next()) {
            const std::string an = a->Name();
            double* slot = an == "ScaleX"    ? &t->scaleX
                           : an == "ScaleY"  ? &t->scaleY
                           : an == "CenterX" ? &t->centerX
                           : an == "CenterY" ? &t->centerY
                           : an == "Angle"   ? &t->angle
                           : an == "X"       ? &t->x
                           : an == "Y"       ? &t->y
                                             : nullptr;
            if (an == "x:Name" || an == "Name")
                t->name = a->Value();
            else if (!slot)
                return Fail("unknown transform property " + an);
            else if (!Num(a->Value(), *slot))
                return false;
        }
        out = t;
        return true;
    }

    bool KindOf(const std::string& n, Kind& k) {
        static const std::pair<const char*, Kind> kinds[] = {
            {"Canvas", Kind::Canvas},    {"Grid", Kind::Grid},
            {"Border", Kind::Border},    {"Rectangle", Kind::Rectangle},
            {"Ellipse", Kind::Ellipse},  {"Line", Kind::Line},
            {"Path", Kind::Path},        {"TextBlock", Kind::TextBlock},
            {"Button", Kind::Button},    {"StackPanel", Kind::StackPanel},
            {"UserControl", Kind::Grid},
        };
        for (auto& [name, kind] : kinds)
            if (n == name) {
                k = kind;
                return true;
            }
        return false;
    }

    bool Attr(Element& e, const std::string& an, const char* v) {
        if (an == "x:Name" || an == "Name")
            e.name = v;
        else if (an == "Width")
            return Num(v, e.width);
        else if (an == "Height")
            return Num(v, e.height);
        else if (an == "Margin")
            return Thick(v, e.margin);
        else if (an == "Padding")
            return Thick(v, e.padding);
        else if (an == "HorizontalAlignment")
            return AlignOf(v, false, e.hAlign);
        else if (an == "VerticalAlignment")
            return AlignOf(v, true, e.vAlign);
        else if (an == "Opacity")
            return Num(v, e.opacity);
        else if (an == "Visibility") {
            if (std::strcmp(v, "Visible") == 0)
                e.visibility = Visibility::Visible;
            else if (std::strcmp(v, "Collapsed") == 0)
                e.visibility = Visibility::Collapsed;
            else
                return Fail(std::string("not a visibility: ") + v);
        } else if (an == "Canvas.Left")
            return Num(v, e.canvasLeft);
        else if (an == "Canvas.Top")
            return Num(v, e.canvasTop);
        else if (an == "Grid.Row" || an == "Grid.Column" || an == "Grid.RowSpan" || an == "Grid.ColumnSpan") {
            double d;
            if (!Num(v, d)) return false;
            int& slot = an == "Grid.Row"       ? e.gridRow
                        : an == "Grid.Column"  ? e.gridColumn
                        : an == "Grid.RowSpan" ? e.rowSpan
                                               : e.columnSpan;
            slot = static_cast<int>(d);
        } else if (an == "RenderTransformOrigin")
            return PointOf(v, e.renderTransformOrigin);
        else if (an == "Background")
            return BrushOf(v, e.background);
        else if (an == "Fill")
            return BrushOf(v, e.fill);
        else if (an == "Stroke")
            return BrushOf(v, e.stroke);
        else if (an == "BorderBrush")
            return BrushOf(v, e.borderBrush);
        else if (an == "Foreground")
            return BrushOf(v, e.foreground);
        else if (an == "StrokeThickness")
            return Num(v, e.strokeThickness);
        else if (an == "BorderThickness")
            return Thick(v, e.borderThickness);
        else if (an == "CornerRadius")
            return Num(v, e.cornerRadius);
        else if (an == "RadiusX")
            return Num(v, e.radiusX);
        else if (an == "RadiusY")
            return Num(v, e.radiusY);
        else if (an == "X1")
            return Num(v, e.x1);
        else if (an == "Y1")
            return Num(v, e.y1);
        else if (an == "X2")
            return Num(v, e.x2);
        else if (an == "Y2")
            return Num(v, e.y2);
        else if (an == "Data") {
            PathGeometry g;
            if (!ParsePathData(v, g, &error)) return false;
            e.data = v;
        } else if (an == "Text" || an == "Content")
            e.text = v;
        else if (an == "FontFamily")
            e.fontFamily = v;
        else if (an == "FontSize")
            return Num(v, e.fontSize);
        else if (an == "FontWeight") {
            static const std::pair<const char*, int> w[] = {
                {"Thin", 100},     {"ExtraLight", 200}, {"Light", 300},     {"Normal", 400}, {"Medium", 500},
                {"SemiBold", 600}, {"Bold", 700},       {"ExtraBold", 800}, {"Black", 900},  {"ExtraBlack", 950}};
            for (auto& [n, val] : w)
                if (std::strcmp(v, n) == 0) {
                    e.fontWeight = val;
                    return true;
                }
            return Fail(std::string("not a font weight: ") + v);
        } else if (an == "FontStyle")
            e.italic = std::strcmp(v, "Italic") == 0 || std::strcmp(v, "Oblique") == 0;
        else if (an == "TextAlignment") {
            if (std::strcmp(v, "Center") == 0)
                e.textAlignment = TextAlign::Center;
            else if (std::strcmp(v, "Left") == 0)
                e.textAlignment = TextAlign::Left;
            else if (std::strcmp(v, "Right") == 0)
                e.textAlignment = TextAlign::Right;
            else
                return Fail(std::string("not a text alignment: ") + v);
        } else if (an.rfind("xmlns", 0) == 0 || an == "x:Class" || an == "Stretch" || an == "TextWrapping" ||
                   an == "mc:Ignorable" || an == "d:DesignWidth" || an == "d:DesignHeight") {
        } else {
            return Fail("unknown property " + an);
        }
        return true;
    }

    std::shared_ptr<Element> ElementOf(const tinyxml2::XMLElement* x) {
        Kind k;
        if (!KindOf(x->Name(), k)) {
            Fail(std::string("unknown element ") + x->Name());
            return nullptr;
        }
        auto e = MakeElement(k);
        if (k == Kind::TextBlock) e->hAlign = e->vAlign = Align::Start;
        for (auto* a = x->FirstAttribute(); a; a = a->Next())
            if (!Attr(*e, a->Name(), a->Value())) return nullptr;
        if (k == Kind::TextBlock || k == Kind::Button)
            if (const char* t = x->GetText()) e->text = t;
        const std::string prefix = std::string(x->Name()) + ".";
        for (auto* c = x->FirstChildElement(); c; c = c->NextSiblingElement()) {
            const std::string cn = c->Name();
            if (cn.rfind(prefix, 0) == 0 || cn.find('.') != std::string::npos) {
                const std::string prop = cn.substr(cn.find('.') + 1);
                const tinyxml2::XMLElement* v = c->FirstChildElement();
                if (prop == "RowDefinitions") {
                    if (!Lengths(c, "RowDefinition", "Height", e->rows)) return nullptr;
                } else if (prop == "ColumnDefinitions") {
                    if (!Lengths(c, "ColumnDefinition", "Width", e->columns)) return nullptr;
                } else if (prop == "RenderTransform") {
                    if (!v || !TransformOf(v, e->renderTransform)) return Fail("bad render transform"), nullptr;
                } else if (prop == "Background" || prop == "Fill" || prop == "Stroke" || prop == "BorderBrush" ||
                           prop == "Foreground") {
                    std::shared_ptr<Brush>& slot = prop == "Background"    ? e->background
                                                   : prop == "Fill"        ? e->fill
                                                   : prop == "Stroke"      ? e->stroke
                                                   : prop == "BorderBrush" ? e->borderBrush
                                                                           : e->foreground;
                    if (!v || !GradientOf(v, slot)) return Fail("bad brush of " + prop), nullptr;
                } else if (prop == "Resources") {
                } else {
                    Fail("unknown property element " + cn);
                    return nullptr;
                }
                continue;
            }
            auto child = ElementOf(c);
            if (!child) return nullptr;
            if (k == Kind::Rectangle || k == Kind::Ellipse || k == Kind::Line || k == Kind::Path ||
                k == Kind::TextBlock) {
                Fail(std::string(x->Name()) + " takes no children");
                return nullptr;
            }
            if ((k == Kind::Border || k == Kind::Button) && !e->children.empty()) {
                Fail(std::string(x->Name()) + " takes one child");
                return nullptr;
            }
            e->Add(child);
        }
        return e;
    }
};

}  // namespace

std::shared_ptr<Element> Parse(std::string_view text, std::string* error) {
    tinyxml2::XMLDocument doc;
    Parser p;
    std::shared_ptr<Element> root;
    if (doc.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS)
        p.Fail(std::string("not well formed: ") + (doc.ErrorStr() ? doc.ErrorStr() : ""));
    else if (!doc.RootElement())
        p.Fail("no root element");
    else
        root = p.ElementOf(doc.RootElement());
    if (!root && error) *error = p.error;
    return root;
}

}  // namespace plat::xaml
