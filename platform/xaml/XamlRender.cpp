// Rendering of the element tree with cairo (loaded on first render: it
// brings X11 and pixman, which a run without XAML objects never needs), and
// text through FreeType faces of the files the GDI layer's fonts match.
#include "platform/platform.h"

#include "platform/xaml/Xaml.h"

#include "platform/gdi/FontInternal.h"
#include "platform/gdi/gdi.h"
#include "platform/win32/SystemLibrary.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <cairo-ft.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

namespace plat::xaml {

namespace {

// clang-format off
#define SHMI_XAML_CAIRO(X)                                                                                        \
    X(cairo_image_surface_create_for_data) X(cairo_surface_destroy) X(cairo_surface_flush) X(cairo_create)      \
    X(cairo_destroy) X(cairo_status) X(cairo_save) X(cairo_restore) X(cairo_translate) X(cairo_rotate)          \
    X(cairo_scale) X(cairo_push_group) X(cairo_pop_group_to_source) X(cairo_paint_with_alpha) X(cairo_new_path) \
    X(cairo_new_sub_path) X(cairo_move_to) X(cairo_line_to) X(cairo_curve_to) X(cairo_arc) X(cairo_arc_negative) \
    X(cairo_close_path) X(cairo_rectangle) X(cairo_fill_preserve) X(cairo_fill) X(cairo_stroke)                 \
    X(cairo_set_line_width) X(cairo_set_source_rgba) X(cairo_set_source) X(cairo_pattern_create_linear)        \
    X(cairo_pattern_create_radial) X(cairo_pattern_add_color_stop_rgba) X(cairo_pattern_destroy)               \
    X(cairo_pattern_set_matrix) X(cairo_set_fill_rule) X(cairo_get_current_point) X(cairo_has_current_point)    \
    X(cairo_ft_font_face_create_for_ft_face) X(cairo_ft_font_face_set_synthesize) X(cairo_font_face_destroy)    \
    X(cairo_font_face_set_user_data) X(cairo_set_font_face) X(cairo_set_font_size) X(cairo_text_extents)        \
    X(cairo_font_extents) X(cairo_show_text) X(cairo_get_matrix) X(cairo_set_matrix) X(cairo_set_line_join)
// clang-format on
SHMI_SYSTEM_LIBRARY(CairoApi, Cairo, "libcairo.so.2", SHMI_XAML_CAIRO)

// ---- Faces -----------------------------------------------------------------

struct OwnFace {
    FT_Face face = nullptr;
    std::shared_ptr<const std::vector<uint8_t>> data;
};

std::mutex& FaceLock() {
    static std::mutex lock;
    return lock;
}

FT_Library Library() {
    static FT_Library lib = [] {
        FT_Library l = nullptr;
        return FT_Init_FreeType(&l) == 0 ? l : nullptr;
    }();
    return lib;
}

const cairo_user_data_key_t kFaceKey{};

void FreeFace(void* p) {
    auto* f = static_cast<OwnFace*>(p);
    std::lock_guard g(FaceLock());
    if (f->face) FT_Done_Face(f->face);
    delete f;
}

// The cairo face of a family, weight and slant, kept for the process; null
// when no font file opens. Called under the face lock.
cairo_font_face_t* FaceOf(const std::string& family, int weight, bool italic) {
    static auto* faces = new std::map<std::tuple<std::string, bool, bool>, cairo_font_face_t*>;
    const bool bold = weight >= 600;
    const auto key = std::make_tuple(family, bold, italic);
    if (auto it = faces->find(key); it != faces->end()) return it->second;
    LOGFONTW lf{};
    lf.lfHeight = -16;
    lf.lfWeight = bold ? FW_BOLD : FW_NORMAL;
    lf.lfItalic = italic ? 1 : 0;
    const std::u16string face = plat::FromUtf8(family);
    for (size_t i = 0; i < face.size() && i < 31; ++i) lf.lfFaceName[i] = face[i];
    cairo_font_face_t* out = nullptr;
    HFONT h = CreateFontIndirectW(&lf);
    auto font = plat::gdi::LookupAs<plat::gdi::Font>(h);
    std::shared_ptr<plat::gdi::RealFont> real;
    if (font) {
        FaceLock().unlock();  // the GDI layer takes its own font lock
        real = plat::gdi::Realize(*font);
        FaceLock().lock();
    }
    if (real && Library()) {
        auto* own = new OwnFace;
        own->data = real->data;
        const bool opened = real->data ? FT_New_Memory_Face(Library(), real->data->data(), FT_Long(real->data->size()),
                                                            real->fileIndex, &own->face) == 0
                                       : !real->filePath.empty() && FT_New_Face(Library(), real->filePath.c_str(),
                                                                                real->fileIndex, &own->face) == 0;
        if (opened) {
            out = Cairo()->cairo_ft_font_face_create_for_ft_face(own->face, 0);
            Cairo()->cairo_font_face_set_user_data(out, &kFaceKey, own, &FreeFace);
            unsigned synth = (real->synthBold ? CAIRO_FT_SYNTHESIZE_BOLD : 0) |
                             (real->synthItalic ? CAIRO_FT_SYNTHESIZE_OBLIQUE : 0);
            if (synth) Cairo()->cairo_ft_font_face_set_synthesize(out, synth);
        } else {
            delete own;
        }
    }
    if (h) DeleteObject(h);
    if (!out) std::fprintf(stderr, "xaml: no font file for \"%s\"\n", family.c_str());
    (*faces)[key] = out;
    return out;
}

bool SetFont(cairo_t* cr, const Element& e) {
    cairo_font_face_t* f;
    {
        std::lock_guard g(FaceLock());
        f = FaceOf(e.fontFamily, e.fontWeight, e.italic);
    }
    if (!f) return false;
    Cairo()->cairo_set_font_face(cr, f);
    Cairo()->cairo_set_font_size(cr, e.fontSize > 0 ? e.fontSize : 11);
    return true;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out(1);
    for (char c : text) {
        if (c == '\n')
            out.emplace_back();
        else if (c != '\r')
            out.back().push_back(c);
    }
    return out;
}

// A scratch surface for measuring text outside a render.
cairo_t* Scratch() {
    static cairo_t* cr = [] {
        static uint32_t px = 0;
        cairo_surface_t* s = Cairo()->cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(&px),
                                                                          CAIRO_FORMAT_ARGB32, 1, 1, 4);
        cairo_t* c = Cairo()->cairo_create(s);
        Cairo()->cairo_surface_destroy(s);
        return c;
    }();
    return cr;
}

// ---- Drawing ---------------------------------------------------------------

double Channel(uint32_t argb, int shift) { return ((argb >> shift) & 0xFF) / 255.0; }

// Sets `b` as the source for a box of w x h at the origin; false when the
// brush paints nothing.
bool SetSource(cairo_t* cr, const Brush* b, double w, double h) {
    if (!b) return false;
    const CairoApi& c = *Cairo();
    if (b->kind == Brush::Kind::Solid) {
        const double a = Channel(b->argb, 24) * b->opacity;
        if (a <= 0) return false;
        c.cairo_set_source_rgba(cr, Channel(b->argb, 16), Channel(b->argb, 8), Channel(b->argb, 0), a);
        return true;
    }
    if (b->stops.empty()) return false;
    cairo_pattern_t* p;
    if (b->kind == Brush::Kind::Linear) {
        p = c.cairo_pattern_create_linear(b->start.x * w, b->start.y * h, b->end.x * w, b->end.y * h);
    } else {
        const double rx = b->radiusX > 0 ? b->radiusX : 1e-6, ry = b->radiusY > 0 ? b->radiusY : 1e-6;
        p = c.cairo_pattern_create_radial((b->origin.x - b->center.x) / rx, (b->origin.y - b->center.y) / ry, 0, 0, 0,
                                          1);
        cairo_matrix_t m{
            1 / (rx * std::max(w, 1e-6)), 0, 0, 1 / (ry * std::max(h, 1e-6)), -b->center.x / rx, -b->center.y / ry};
        c.cairo_pattern_set_matrix(p, &m);
    }
    for (const GradientStop& s : b->stops)
        c.cairo_pattern_add_color_stop_rgba(p, s.offset, Channel(s.argb, 16), Channel(s.argb, 8), Channel(s.argb, 0),
                                            Channel(s.argb, 24) * b->opacity);
    c.cairo_set_source(cr, p);
    c.cairo_pattern_destroy(p);
    return true;
}

void RoundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    const CairoApi& c = *Cairo();
    r = std::min({r, w / 2, h / 2});
    if (r <= 0) {
        c.cairo_rectangle(cr, x, y, w, h);
        return;
    }
    c.cairo_new_sub_path(cr);
    c.cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    c.cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    c.cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    c.cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    c.cairo_close_path(cr);
}

void EllipsePath(cairo_t* cr, double cx, double cy, double rx, double ry) {
    const CairoApi& c = *Cairo();
    if (rx <= 0 || ry <= 0) return;
    cairo_matrix_t saved;
    c.cairo_get_matrix(cr, &saved);
    c.cairo_translate(cr, cx, cy);
    c.cairo_scale(cr, rx, ry);
    c.cairo_new_sub_path(cr);
    c.cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
    c.cairo_close_path(cr);
    c.cairo_set_matrix(cr, &saved);
}

void GeometryPath(cairo_t* cr, const PathGeometry& g) {
    const CairoApi& c = *Cairo();
    for (const PathSegment& s : g.segments) {
        switch (s.op) {
        case PathSegment::Op::Move: c.cairo_move_to(cr, s.p[0], s.p[1]); break;
        case PathSegment::Op::Line: c.cairo_line_to(cr, s.p[0], s.p[1]); break;
        case PathSegment::Op::Cubic: c.cairo_curve_to(cr, s.p[0], s.p[1], s.p[2], s.p[3], s.p[4], s.p[5]); break;
        case PathSegment::Op::Close: c.cairo_close_path(cr); break;
        case PathSegment::Op::Arc: {
            cairo_matrix_t saved;
            c.cairo_get_matrix(cr, &saved);
            c.cairo_translate(cr, s.p[0], s.p[1]);
            c.cairo_rotate(cr, s.p[4]);
            c.cairo_scale(cr, s.p[2], s.p[3]);
            if (s.p[6] >= 0)
                c.cairo_arc(cr, 0, 0, 1, s.p[5], s.p[5] + s.p[6]);
            else
                c.cairo_arc_negative(cr, 0, 0, 1, s.p[5], s.p[5] + s.p[6]);
            c.cairo_set_matrix(cr, &saved);
            break;
        }
        }
    }
}

void ApplyTransform(cairo_t* cr, const Transform& t) {
    const CairoApi& c = *Cairo();
    switch (t.kind) {
    case Transform::Kind::Scale:
        c.cairo_translate(cr, t.centerX, t.centerY);
        c.cairo_scale(cr, t.scaleX == 0 ? 1e-9 : t.scaleX, t.scaleY == 0 ? 1e-9 : t.scaleY);
        c.cairo_translate(cr, -t.centerX, -t.centerY);
        break;
    case Transform::Kind::Rotate:
        c.cairo_translate(cr, t.centerX, t.centerY);
        c.cairo_rotate(cr, t.angle * M_PI / 180);
        c.cairo_translate(cr, -t.centerX, -t.centerY);
        break;
    case Transform::Kind::Translate: c.cairo_translate(cr, t.x, t.y); break;
    case Transform::Kind::Group:
        // The first child acts first on a point: it is the last on the matrix.
        for (auto it = t.children.rbegin(); it != t.children.rend(); ++it) ApplyTransform(cr, **it);
        break;
    }
}

void FillStroke(cairo_t* cr, const Element& e, double w, double h) {
    const CairoApi& c = *Cairo();
    const bool stroke = e.stroke && e.strokeThickness > 0;
    if (SetSource(cr, e.fill.get(), w, h)) {
        if (stroke)
            c.cairo_fill_preserve(cr);
        else
            c.cairo_fill(cr);
    }
    if (stroke && SetSource(cr, e.stroke.get(), w, h)) {
        c.cairo_set_line_width(cr, e.strokeThickness);
        c.cairo_stroke(cr);
    }
    c.cairo_new_path(cr);
}

void DrawText(cairo_t* cr, const Element& e, const std::string& text, const Brush* fg, double x0, double y0, double w,
              double h, bool centreVertically) {
    const CairoApi& c = *Cairo();
    if (text.empty() || !SetFont(cr, e)) return;
    Brush black;
    black.argb = 0xFF000000;
    if (!SetSource(cr, fg ? fg : &black, w, h)) return;
    cairo_font_extents_t fe;
    c.cairo_font_extents(cr, &fe);
    const std::vector<std::string> lines = Lines(text);
    double y = y0 + fe.ascent;
    if (centreVertically) y += (h - fe.height * static_cast<double>(lines.size())) / 2;
    for (const std::string& line : lines) {
        cairo_text_extents_t te;
        c.cairo_text_extents(cr, line.c_str(), &te);
        double x = x0;
        if (e.textAlignment == TextAlign::Center || centreVertically)
            x += (w - te.x_advance) / 2;
        else if (e.textAlignment == TextAlign::Right)
            x += w - te.x_advance;
        c.cairo_move_to(cr, x, y);
        c.cairo_show_text(cr, line.c_str());
        y += fe.height;
    }
    c.cairo_new_path(cr);
}

// Which part of the tree a walk draws. A layered surface keeps what lies
// before the first element that moves (in drawing order) as its base: the
// walk before it stops there, the walk after it draws that element and all
// that follows, applying only the ancestors' places on the way.
struct Pass {
    const Element* split = nullptr;  // null: the whole tree
    bool before = false;  // draw up to the split, else from it on
    bool reached = false;
    std::vector<const Element*> ancestors;  // of the split
};

void Draw(cairo_t* cr, const Element& e, Pass& p) {
    if (e.visibility == Visibility::Collapsed || e.opacity <= 0) return;
    if (&e == p.split) p.reached = true;
    if (p.split && p.before && p.reached) return;
    // Walking after the split, an element before it is skipped, but an
    // ancestor of it places its children.
    const bool placesOnly = p.split && !p.before && !p.reached &&
                            std::find(p.ancestors.begin(), p.ancestors.end(), &e) != p.ancestors.end();
    if (p.split && !p.before && !p.reached && !placesOnly) return;
    const CairoApi& c = *Cairo();
    c.cairo_save(cr);
    c.cairo_translate(cr, e.box.x, e.box.y);
    const double w = e.box.w, h = e.box.h;
    if (e.renderTransform) {
        const double ox = e.renderTransformOrigin.x * w, oy = e.renderTransformOrigin.y * h;
        c.cairo_translate(cr, ox, oy);
        ApplyTransform(cr, *e.renderTransform);
        c.cairo_translate(cr, -ox, -oy);
    }
    const bool group = e.opacity < 1 && !placesOnly;
    if (group) c.cairo_push_group(cr);
    switch (placesOnly ? Kind::Canvas : e.kind) {
    case Kind::Canvas:
    case Kind::Grid:
    case Kind::StackPanel:
        if (!placesOnly && SetSource(cr, e.background.get(), w, h)) {
            c.cairo_rectangle(cr, 0, 0, w, h);
            c.cairo_fill(cr);
        }
        break;
    case Kind::Border:
    case Kind::Button: {
        const Thickness& t = e.borderThickness;
        if (SetSource(cr, e.background.get(), w, h)) {
            RoundedRect(cr, 0, 0, w, h, e.cornerRadius);
            c.cairo_fill(cr);
        }
        if (e.borderBrush && (t.left > 0 || t.top > 0 || t.right > 0 || t.bottom > 0) &&
            SetSource(cr, e.borderBrush.get(), w, h)) {
            RoundedRect(cr, 0, 0, w, h, e.cornerRadius);
            RoundedRect(cr, t.left, t.top, std::max(0.0, w - t.left - t.right), std::max(0.0, h - t.top - t.bottom),
                        std::max(0.0, e.cornerRadius - t.left));
            c.cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
            c.cairo_fill(cr);
            c.cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
        }
        if (e.kind == Kind::Button && e.children.empty())
            DrawText(cr, e, e.text, e.foreground.get(), t.left + e.padding.left, t.top + e.padding.top,
                     w - t.left - t.right - e.padding.left - e.padding.right,
                     h - t.top - t.bottom - e.padding.top - e.padding.bottom, true);
        break;
    }
    case Kind::Rectangle: {
        const double s = e.stroke ? e.strokeThickness / 2 : 0;
        if (e.radiusX > 0 && e.radiusY > 0) {
            // Elliptic corners: a unit rounded square scaled to the radii.
            RoundedRect(cr, s, s, std::max(0.0, w - 2 * s), std::max(0.0, h - 2 * s), std::min(e.radiusX, e.radiusY));
        } else {
            c.cairo_rectangle(cr, s, s, std::max(0.0, w - 2 * s), std::max(0.0, h - 2 * s));
        }
        FillStroke(cr, e, w, h);
        break;
    }
    case Kind::Ellipse: {
        const double s = e.stroke ? e.strokeThickness / 2 : 0;
        EllipsePath(cr, w / 2, h / 2, w / 2 - s, h / 2 - s);
        FillStroke(cr, e, w, h);
        break;
    }
    case Kind::Line:
        c.cairo_move_to(cr, e.x1, e.y1);
        c.cairo_line_to(cr, e.x2, e.y2);
        FillStroke(cr, e, w, h);
        break;
    case Kind::Path: {
        PathGeometry g;
        if (ParsePathData(e.data, g)) {
            GeometryPath(cr, g);
            c.cairo_set_fill_rule(cr, g.nonZero ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
            c.cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
            FillStroke(cr, e, w, h);
            c.cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
        }
        break;
    }
    case Kind::TextBlock:
        DrawText(cr, e, e.text, e.foreground.get(), e.padding.left, e.padding.top, w - e.padding.left - e.padding.right,
                 h - e.padding.top - e.padding.bottom, false);
        break;
    }
    for (auto& child : e.children) Draw(cr, *child, p);
    if (group) {
        c.cairo_pop_group_to_source(cr);
        c.cairo_paint_with_alpha(cr, std::min(1.0, e.opacity));
    }
    c.cairo_restore(cr);
}

}  // namespace

bool MeasureText(const Element& font, const std::string& text, double& w, double& h) {
    w = h = 0;
    if (!Cairo()) return false;
    static std::mutex lock;  // the scratch context
    std::lock_guard g(lock);
    cairo_t* cr = Scratch();
    if (!SetFont(cr, font)) return false;
    cairo_font_extents_t fe;
    Cairo()->cairo_font_extents(cr, &fe);
    for (const std::string& line : Lines(text)) {
        cairo_text_extents_t te;
        Cairo()->cairo_text_extents(cr, line.c_str(), &te);
        w = std::max(w, te.x_advance);
        h += fe.height;
    }
    return true;
}

Surface::Surface(int w, int h)
    : m_w(std::max(0, w)), m_h(std::max(0, h)), m_px(static_cast<size_t>(m_w) * m_h * 4, 0) {}

void Surface::Clear() { std::fill(m_px.begin(), m_px.end(), 0); }

namespace {

bool Walk(int w, int h, uint8_t* px, Element& root, Pass& pass) {
    const CairoApi* c = Cairo();
    if (!c) return false;
    cairo_surface_t* s = c->cairo_image_surface_create_for_data(px, CAIRO_FORMAT_ARGB32, w, h, w * 4);
    cairo_t* cr = c->cairo_create(s);
    c->cairo_translate(cr, -root.box.x, -root.box.y);
    Draw(cr, root, pass);
    const bool ok = c->cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    c->cairo_destroy(cr);
    c->cairo_surface_flush(s);
    c->cairo_surface_destroy(s);
    return ok;
}

}  // namespace

bool Surface::Render(Element& root) {
    m_base.clear();
    if (m_w == 0 || m_h == 0) return true;
    Pass all;
    return Walk(m_w, m_h, m_px.data(), root, all);
}

bool Surface::RenderLayered(Element& root, const Element& moving, bool baseChanged) {
    if (m_w == 0 || m_h == 0) return true;
    Pass before, after;
    before.split = after.split = &moving;
    before.before = true;
    for (const Element* a = moving.parent; a; a = a->parent) {
        // A translucent ancestor blends its whole content at once: no split.
        if (a->opacity < 1) return Render(root);
        after.ancestors.push_back(a);
        if (a == &root) break;
    }
    if (after.ancestors.empty() || after.ancestors.back() != &root) return Render(root);
    if (baseChanged || m_base.size() != m_px.size()) {
        m_base.assign(m_px.size(), 0);
        if (!Walk(m_w, m_h, m_base.data(), root, before)) {
            m_base.clear();
            return false;
        }
    }
    std::memcpy(m_px.data(), m_base.data(), m_px.size());
    return Walk(m_w, m_h, m_px.data(), root, after);
}

}  // namespace plat::xaml
