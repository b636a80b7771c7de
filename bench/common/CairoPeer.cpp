/*
 * Draws shapes and text with cairo, either onto an image in memory or into a PDF file. On the
 * image each shape becomes a path that is filled and then stroked, so later shapes cover earlier
 * ones. Both classes hold one surface and one context for their whole life, and context state
 * carries over between calls: a clip on the canvas lasts until it is replaced or reset. PDF pages
 * are drawn in document dots through a scale applied afresh for each page.
 */
#include "bench/common/CairoPeer.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <cmath>

namespace benchpeer {
namespace {
// The low byte is red: 0x0000FF becomes (1, 0, 0).
void Source(cairo_t* cr, uint32_t colour) {
    cairo_set_source_rgb(cr, (colour & 0xFF) / 255.0, ((colour >> 8) & 0xFF) / 255.0, ((colour >> 16) & 0xFF) / 255.0);
}

// GDI's outline of a w x h shape lies inside it: the path of a 1-pixel pen
// runs through the centres of the border pixels.
void Path(cairo_t* cr, const Shape& s) {
    // Edges at 0 and 10 give x = 0.5 and w = 9, so the path runs from 0.5 to 9.5 and a 1-pixel
    // stroke covers pixels 0 to 9.
    const double x = s.left + 0.5, y = s.top + 0.5, w = s.right - s.left - 1.0, h = s.bottom - s.top - 1.0;
    switch (s.kind) {
    case Shape::rect: cairo_rectangle(cr, x, y, w, h); break;
    case Shape::roundRect: {
        const double rx = s.roundX / 2.0, ry = s.roundY / 2.0;
        cairo_save(cr);
        cairo_new_sub_path(cr);
        cairo_translate(cr, x, y);
        cairo_scale(cr, rx, ry);
        // Lengths are now in corner radii, so each corner is a unit arc: w = 100 with rx = 8 gives
        // W = 12.5. Both radii must be above zero, being divisors and scale factors.
        const double W = w / rx, H = h / ry;
        cairo_arc(cr, W - 1, 1, 1, -M_PI / 2, 0);
        cairo_arc(cr, W - 1, H - 1, 1, 0, M_PI / 2);
        cairo_arc(cr, 1, H - 1, 1, M_PI / 2, M_PI);
        cairo_arc(cr, 1, 1, 1, M_PI, 3 * M_PI / 2);
        cairo_close_path(cr);
        // The path keeps its shape after the restore, while the later stroke gets an unscaled pen;
        // stroking under the scale would stretch the line width.
        cairo_restore(cr);
        break;
    }
    case Shape::ellipse:
        cairo_save(cr);
        cairo_new_sub_path(cr);
        cairo_translate(cr, x + w / 2, y + h / 2);
        cairo_scale(cr, w / 2, h / 2);
        cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
        cairo_restore(cr);
        break;
    case Shape::line:
        cairo_move_to(cr, x, y);
        cairo_line_to(cr, x + w, y + h);
        break;
    }
}
}  // namespace

struct CairoCanvas::Impl {
    cairo_surface_t* surface;
    cairo_t* cr;
};

CairoCanvas::CairoCanvas(int width, int height, bool antialias) : m(new Impl) {
    m->surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    m->cr = cairo_create(m->surface);
    cairo_set_antialias(m->cr, antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
    cairo_set_line_width(m->cr, 1.0);
}

CairoCanvas::~CairoCanvas() {
    cairo_destroy(m->cr);
    cairo_surface_destroy(m->surface);
    delete m;
}

void CairoCanvas::Clear(uint32_t colour) {
    Source(m->cr, colour);
    // Paint obeys the clip, so while one is set only the area inside it is cleared.
    cairo_paint(m->cr);
}

void CairoCanvas::Draw(const std::vector<Shape>& shapes) {
    cairo_t* cr = m->cr;
    for (const Shape& s : shapes) {
        Path(cr, s);
        if (s.kind != Shape::line) {
            Source(cr, s.fill);
            // Preserve keeps the path for the outline; the stroke then consumes it, leaving an
            // empty path for the next shape.
            cairo_fill_preserve(cr);
        }
        Source(cr, s.pen);
        cairo_stroke(cr);
    }
}

void CairoCanvas::Clip(int left, int top, int right, int bottom) {
    // cairo_clip intersects with the clip in force, so without the reset a second call could only
    // shrink the area.
    cairo_reset_clip(m->cr);
    cairo_rectangle(m->cr, left, top, right - left, bottom - top);
    cairo_clip(m->cr);
}

void CairoCanvas::ResetClip() { cairo_reset_clip(m->cr); }

void CairoCanvas::Polyline(const float* xy, size_t n, uint32_t colour) {
    if (n == 0) return;
    cairo_t* cr = m->cr;
    cairo_move_to(cr, xy[0], xy[1]);
    for (size_t i = 1; i < n; ++i) cairo_line_to(cr, xy[2 * i], xy[2 * i + 1]);
    Source(cr, colour);
    cairo_stroke(cr);
}

void CairoCanvas::Flush() { cairo_surface_flush(m->surface); }

const unsigned char* CairoCanvas::Data() {
    Flush();
    return cairo_image_surface_get_data(m->surface);
}

struct CairoPdf::Impl {
    cairo_surface_t* surface;
    cairo_t* cr;
    double scale;
    int height;
};

CairoPdf::CairoPdf(const std::string& path, double dotsPerInch) : m(new Impl) {
    // A4 in points; the page is drawn in the document's dots.
    m->surface = cairo_pdf_surface_create(path.c_str(), 595.276, 841.89);
    m->cr = cairo_create(m->surface);
    m->scale = 72.0 / dotsPerInch;
    // At 600 dots per inch the scale is 0.12 and the height 7015 dots, rounded down.
    m->height = static_cast<int>(841.89 / m->scale);
    cairo_select_font_face(m->cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
}

CairoPdf::~CairoPdf() {
    cairo_destroy(m->cr);
    // Finishing the surface writes out the rest of the PDF.
    cairo_surface_finish(m->surface);
    cairo_surface_destroy(m->surface);
    delete m;
}

int CairoPdf::PageHeight() const { return m->height; }

void CairoPdf::TextPage(const std::string& line, int x, int step, int fontHeight) {
    cairo_t* cr = m->cr;
    cairo_save(cr);
    cairo_scale(cr, m->scale, m->scale);
    cairo_set_font_size(cr, fontHeight);
    cairo_set_source_rgb(cr, 0, 0, 0);
    // With step 100 and height 7015 the line tops run from 100 to 6900; step must be above zero
    // for the loop to end.
    for (int y = step; y + step < m->height; y += step) {
        cairo_move_to(cr, x, y + fontHeight);
        cairo_show_text(cr, line.c_str());
    }
    cairo_restore(cr);
    cairo_show_page(cr);
}

void CairoPdf::Page(const std::vector<Shape>& boxes, const std::vector<Text>& texts, int fontHeight) {
    cairo_t* cr = m->cr;
    cairo_save(cr);
    cairo_scale(cr, m->scale, m->scale);
    cairo_set_line_width(cr, 1);
    auto colour = [cr](uint32_t c) {
        cairo_set_source_rgb(cr, (c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, ((c >> 16) & 0xFF) / 255.0);
    };
    // A run of boxes of one fill and one pen is one path filled and one
    // stroked, as the report's printer draws them: a report's boxes do not
    // overlap, so the page is the same as box by box.
    for (size_t first = 0; first < boxes.size();) {
        size_t end = first + 1;
        while (end < boxes.size() && boxes[end].fill == boxes[first].fill && boxes[end].pen == boxes[first].pen) ++end;
        for (size_t i = first; i < end; ++i) {
            const Shape& b = boxes[i];
            cairo_rectangle(cr, b.left, b.top, b.right - b.left, b.bottom - b.top);
        }
        colour(boxes[first].fill);
        cairo_fill(cr);
        for (size_t i = first; i < end; ++i) {
            const Shape& b = boxes[i];
            // The fill consumed its path, so the outline is built anew, half a dot inside the box.
            cairo_rectangle(cr, b.left + 0.5, b.top + 0.5, b.right - b.left - 1, b.bottom - b.top - 1);
        }
        colour(boxes[first].pen);
        cairo_stroke(cr);
        first = end;
    }
    cairo_set_font_size(cr, fontHeight);
    cairo_set_source_rgb(cr, 0, 0, 0);
    for (const Text& t : texts) {
        cairo_move_to(cr, t.x, t.y + fontHeight);
        cairo_show_text(cr, t.text.c_str());
    }
    cairo_restore(cr);
    cairo_show_page(cr);
}

}  // namespace benchpeer
