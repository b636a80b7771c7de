// Printer device contexts over the raster and their print jobs: each page
// is drawn into a 32-bit page bitmap, and EndPage puts the page into a PDF
// file through cairo's PDF surface as an image at the printer's resolution
// of the part of the page that holds ink (none for a page of text and
// shapes alone), with the page's text on it as real text (glyphs of the font
// file the raster measured with, at the raster's positions), so that a
// reader of the file can select and search it. Lines and rectangles that
// the drawing offers as shapes (SetDCShapesToDevice) go over the image as
// vector paths, under the text.
#include "platform/platform.h"

#include "platform/gdi/gdi.h"
#include "platform/gdi/SurfaceInk.h"
#include "platform/print/PrinterDC.h"
#include "platform/print/PrintQueues.h"
#include "platform/print/Printers.h"
#include "platform/win32/PathMap.h"
#include "platform/win32/SystemLibrary.h"
#include "platform/win32/Unicode.h"

#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <vector>

#ifndef ERROR_INVALID_PRINTER_NAME
#define ERROR_INVALID_PRINTER_NAME 1801L
#endif

namespace {

// Loaded when the first job starts: cairo brings X11 and pixman, which a run
// that prints nothing never needs.
// clang-format off
#define SHMI_CAIRO_FUNCTIONS(X)                                                                                 \
    X(cairo_pdf_surface_create_for_stream) X(cairo_pdf_surface_set_metadata) X(cairo_pdf_surface_set_size)      \
    X(cairo_surface_status) X(cairo_surface_destroy) X(cairo_surface_flush) X(cairo_surface_mark_dirty)         \
    X(cairo_surface_finish) X(cairo_image_surface_create_for_data) X(cairo_image_surface_get_data)                       \
    X(cairo_image_surface_get_stride) X(cairo_create) X(cairo_destroy) X(cairo_scale) X(cairo_set_source_surface) \
    X(cairo_get_source) X(cairo_pattern_set_filter) X(cairo_paint) X(cairo_show_page) X(cairo_status)          \
    X(cairo_ft_font_face_create_for_ft_face) X(cairo_ft_font_face_set_synthesize) X(cairo_font_face_destroy)   \
    X(cairo_font_face_status) X(cairo_font_face_set_user_data) X(cairo_set_font_face) X(cairo_set_font_size)  \
    X(cairo_get_scaled_font) X(cairo_scaled_font_text_to_glyphs) X(cairo_show_text_glyphs) X(cairo_glyph_free) \
    X(cairo_text_cluster_free) X(cairo_set_source_rgb) X(cairo_save) X(cairo_restore) X(cairo_rectangle)          \
    X(cairo_clip) X(cairo_fill) X(cairo_stroke) X(cairo_move_to) X(cairo_line_to) X(cairo_close_path)            \
    X(cairo_set_line_width) X(cairo_set_line_cap) X(cairo_set_line_join) X(cairo_new_path)
// clang-format on
SHMI_SYSTEM_LIBRARY(CairoApi, Cairo, "libcairo.so.2", SHMI_CAIRO_FUNCTIONS)

using plat::PageGeometry;
using plat::PrinterInfo;

std::atomic<int> g_nextJob{1};

bool IsPortName(std::u16string_view s) {
    if (s.empty() || s.back() != u':') return false;
    return s.find_first_of(u"\\/.") == std::u16string_view::npos;
}

// A document name becomes part of a file name: only letters, digits and a
// few marks are kept, so that no name can reach outside the print folder.
std::u16string FileNamePart(LPCWSTR docName) {
    std::u16string out;
    for (const char16_t* p = docName; p && *p && out.size() < 64; ++p) {
        const char16_t c = *p;
        const bool keep = (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') ||
                          c == u'-' || c == u'_' || c == u' ';
        out.push_back(keep ? c : u'_');
    }
    while (!out.empty() && out.back() == u' ') out.pop_back();
    return out.empty() ? u"Document" : out;
}

// Creates a folder and the folders above it; an existing one is fine.
void MakeFolders(const std::u16string& folder) {
    for (size_t i = 1; i <= folder.size(); ++i) {
        if (i < folder.size() && folder[i] != u'\\' && folder[i] != u'/') continue;
        const std::u16string part = folder.substr(0, i);
        if (part.empty() || part.back() == u':') continue;
        if (GetFileAttributesW(part.c_str()) == INVALID_FILE_ATTRIBUTES) CreateDirectoryW(part.c_str(), nullptr);
    }
}

// The faces of the page text: FreeType faces of their own (the raster's are
// used under its font lock), opened from the same file as the raster's, so
// glyph numbers and shapes are the raster's. A face lives until cairo
// releases its font face.
struct TextFace {
    FT_Face face = nullptr;
    std::shared_ptr<const std::vector<uint8_t>> data;  // the bytes of an added font
};

std::mutex& FaceLock() {
    static std::mutex lock;
    return lock;
}

FT_Library FaceLibrary() {
    static FT_Library library = [] {
        FT_Library l = nullptr;
        return FT_Init_FreeType(&l) == 0 ? l : nullptr;
    }();
    return library;
}

const cairo_user_data_key_t kTextFaceKey{};

void FreeTextFace(void* p) {
    auto* face = static_cast<TextFace*>(p);
    std::lock_guard guard(FaceLock());
    if (face->face) FT_Done_Face(face->face);
    delete face;
}

// A cairo font face of the run's font file, or null when it cannot be
// opened (the run then stays in the raster).
cairo_font_face_t* OpenTextFace(const plat::DeviceTextRun& run) {
    auto* face = new TextFace;
    face->data = run.fontData;
    {
        std::lock_guard guard(FaceLock());
        FT_Library library = FaceLibrary();
        const bool opened =
            library && (run.fontData ? FT_New_Memory_Face(library, run.fontData->data(), FT_Long(run.fontData->size()),
                                                          run.fontIndex, &face->face) == 0
                                     : !run.fontFile.empty() &&
                                           FT_New_Face(library, run.fontFile.c_str(), run.fontIndex, &face->face) == 0);
        if (!opened) {
            face->face = nullptr;
            delete face;
            return nullptr;
        }
    }
    cairo_font_face_t* font = Cairo()->cairo_ft_font_face_create_for_ft_face(face->face, 0);
    if (Cairo()->cairo_font_face_set_user_data(font, &kTextFaceKey, face, &FreeTextFace) != CAIRO_STATUS_SUCCESS) {
        Cairo()->cairo_font_face_destroy(font);
        FreeTextFace(face);
        return nullptr;
    }
    unsigned synthesize = 0;
    if (run.synthBold) synthesize |= CAIRO_FT_SYNTHESIZE_BOLD;
    if (run.synthItalic) synthesize |= CAIRO_FT_SYNTHESIZE_OBLIQUE;
    if (synthesize) Cairo()->cairo_ft_font_face_set_synthesize(font, synthesize);
    return font;
}

// UTF-8 of text characters.
std::string Utf8Of(const std::u32string& text) {
    std::string out;
    for (char32_t c : text) {
        if (c < 0x80) {
            out.push_back(char(c));
        } else if (c < 0x800) {
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
            out.push_back(char(0xE0 | (c >> 12)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (c >> 18)));
            out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

class PrinterDevice final : public plat::DCDevice {
public:
    PrinterDevice(PrinterInfo p, PageGeometry g, std::u16string output, uint8_t* bits)
        : printer(std::move(p)), page(g), defaultOutput(std::move(output)), bits_(bits) {}
    ~PrinterDevice() override { Drop(); }

    bool DeviceCaps(int index, int* v) const override {
        switch (index) {
        case TECHNOLOGY: *v = DT_RASPRINTER; return true;
        case HORZSIZE: *v = page.widthMm; return true;
        case VERTSIZE: *v = page.heightMm; return true;
        case HORZRES:
        case PHYSICALWIDTH: *v = page.width; return true;
        case VERTRES:
        case PHYSICALHEIGHT: *v = page.height; return true;
        case LOGPIXELSX: *v = page.dpiX; return true;
        case LOGPIXELSY: *v = page.dpiY; return true;
        case PHYSICALOFFSETX:
        case PHYSICALOFFSETY: *v = 0; return true;  // a file has no unprintable edge
        case BITSPIXEL:
        case COLORRES: *v = 24; return true;
        case PLANES: *v = 1; return true;
        case NUMCOLORS: *v = -1; return true;
        default: return false;
        }
    }

    // Text of an open page is kept as text; outside a page it goes to the
    // raster like any drawing.
    bool TakeTextRun(const plat::DeviceTextRun& run) override {
        if (!pageOpen_ || !Cairo() || run.advances.size() != run.text.size()) return false;
        cairo_font_face_t* face = FaceOf(run);
        if (!face) return false;
        texts_.push_back({run, face});
        return true;
    }

    // Lines and rectangles of an open page are kept as vector shapes.
    bool TakeShape(const plat::DeviceShape& shape) override {
        if (!pageOpen_ || !Cairo() || shape.points.empty()) return false;
        shapes_.push_back(shape);
        return true;
    }

    bool IsQueue() const { return plat::CompareNoCase(printer.driver, u"cups") == 0; }
    int Start(const DOCINFOW* info);
    int StartPage(HDC dc);
    int EndPage(HDC dc);
    int End(HDC dc);
    int Abort();

    PrinterInfo printer;
    PageGeometry page;
    std::u16string defaultOutput;
    std::u16string outputFile;  // the final name of the current or last job
    std::u16string queueError;  // why the queue refused the last job

private:
    struct PageText {
        plat::DeviceTextRun run;
        cairo_font_face_t* face;  // held by faces_
    };
    using FaceKey = std::tuple<std::string, int, const void*, bool, bool>;

    static cairo_status_t Write(void* closure, const unsigned char* data, unsigned int length);
    cairo_font_face_t* FaceOf(const plat::DeviceTextRun& run);
    void DrawTexts(cairo_t* cr);
    void DrawShapes(cairo_t* cr);
    cairo_surface_t* PaintInk(cairo_t* cr, RECT ink, bool& failed);
    void ReleaseFaces();
    int Fail(DWORD error);
    void Drop();

    uint8_t* bits_;  // the page bitmap's pixels, top-down, 4 bytes each; the DC holds the bitmap
    bool docOpen_ = false;
    bool pageOpen_ = false;
    bool dropping_ = false;
    int job_ = 0;
    HANDLE file_ = INVALID_HANDLE_VALUE;
    std::u16string tempFile_;
    std::u16string title_;
    cairo_surface_t* pdf_ = nullptr;
    DWORD writeError_ = 0;
    RECT written_{0, 0, 0, 0};  // pixels of the last page to clear at the next
    std::vector<PageText> texts_;  // the open page's text
    std::vector<plat::DeviceShape> shapes_;  // the open page's vector shapes, in drawing order
    std::map<FaceKey, cairo_font_face_t*> faces_;  // of the job, null for one that did not open
};

cairo_font_face_t* PrinterDevice::FaceOf(const plat::DeviceTextRun& run) {
    const FaceKey key{run.fontFile, run.fontIndex, run.fontData.get(), run.synthBold, run.synthItalic};
    auto found = faces_.find(key);
    if (found != faces_.end()) return found->second;
    cairo_font_face_t* face = OpenTextFace(run);
    faces_.emplace(key, face);
    return face;
}

void PrinterDevice::ReleaseFaces() {
    texts_.clear();
    shapes_.clear();
    if (Cairo())
        for (auto& [key, face] : faces_)
            if (face) Cairo()->cairo_font_face_destroy(face);
    faces_.clear();
}

// The page's runs over its image, each glyph at the raster's pen position.
void PrinterDevice::DrawTexts(cairo_t* cr) {
    const auto* c = Cairo();
    for (const PageText& t : texts_) {
        const std::string utf8 = Utf8Of(t.run.text);
        c->cairo_set_font_face(cr, t.face);
        c->cairo_set_font_size(cr, t.run.pixelsPerEm);
        c->cairo_set_source_rgb(cr, GetRValue(t.run.color) / 255.0, GetGValue(t.run.color) / 255.0,
                                GetBValue(t.run.color) / 255.0);
        cairo_glyph_t* glyphs = nullptr;
        cairo_text_cluster_t* clusters = nullptr;
        int glyphCount = 0, clusterCount = 0;
        cairo_text_cluster_flags_t flags{};
        if (c->cairo_scaled_font_text_to_glyphs(c->cairo_get_scaled_font(cr), t.run.x, t.run.baseline, utf8.data(),
                                                int(utf8.size()), &glyphs, &glyphCount, &clusters, &clusterCount,
                                                &flags) != CAIRO_STATUS_SUCCESS)
            continue;
        // One glyph per character: the pen advances as the raster's did.
        if (size_t(glyphCount) == t.run.advances.size()) {
            double x = t.run.x;
            for (int i = 0; i < glyphCount; ++i) {
                glyphs[i].x = x;
                glyphs[i].y = t.run.baseline;
                x += t.run.advances[size_t(i)];
            }
        }
        c->cairo_show_text_glyphs(cr, utf8.data(), int(utf8.size()), glyphs, glyphCount, clusters, clusterCount, flags);
        c->cairo_glyph_free(glyphs);
        c->cairo_text_cluster_free(clusters);
    }
    texts_.clear();
}

// The page's shapes over its image and under its text, in drawing order.
// A pixel's centre is half a pixel in: thin lines cover the pixels the
// raster would have set.
void PrinterDevice::DrawShapes(cairo_t* cr) {
    const auto* c = Cairo();
    auto colour = [&](COLORREF v) {
        c->cairo_set_source_rgb(cr, GetRValue(v) / 255.0, GetGValue(v) / 255.0, GetBValue(v) / 255.0);
    };
    for (const plat::DeviceShape& shape : shapes_) {
        c->cairo_save(cr);
        c->cairo_rectangle(cr, shape.clip.left, shape.clip.top, shape.clip.right - shape.clip.left,
                           shape.clip.bottom - shape.clip.top);
        c->cairo_clip(cr);
        c->cairo_new_path(cr);
        if (shape.rectangle && shape.points.size() == 2) {
            const double l = shape.points[0].x, t = shape.points[0].y, r = shape.points[1].x, b = shape.points[1].y;
            if (shape.fill) {
                colour(shape.fillColor);
                c->cairo_rectangle(cr, l, t, r - l, b - t);
                c->cairo_fill(cr);
            }
            if (shape.stroke) {
                const double w = shape.penWidth, half = w / 2.0;
                colour(shape.penColor);
                c->cairo_set_line_width(cr, w);
                c->cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
                c->cairo_rectangle(cr, l + half, t + half, std::max(0.0, r - l - w), std::max(0.0, b - t - w));
                c->cairo_stroke(cr);
            }
        } else if (shape.stroke) {
            colour(shape.penColor);
            c->cairo_set_line_width(cr, shape.penWidth);
            c->cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
            c->cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
            c->cairo_move_to(cr, shape.points[0].x + 0.5, shape.points[0].y + 0.5);
            for (size_t i = 1; i < shape.points.size(); ++i)
                c->cairo_line_to(cr, shape.points[i].x + 0.5, shape.points[i].y + 0.5);
            if (shape.closed) c->cairo_close_path(cr);
            c->cairo_stroke(cr);
        }
        c->cairo_restore(cr);
    }
    shapes_.clear();
}

cairo_status_t PrinterDevice::Write(void* closure, const unsigned char* data, unsigned int length) {
    auto* self = static_cast<PrinterDevice*>(closure);
    if (self->dropping_) return CAIRO_STATUS_SUCCESS;
    while (length > 0) {
        DWORD done = 0;
        if (!WriteFile(self->file_, data, length, &done, nullptr) || done == 0) {
            self->writeError_ = GetLastError() ? GetLastError() : static_cast<DWORD>(ERROR_WRITE_FAULT);
            return CAIRO_STATUS_WRITE_ERROR;
        }
        data += done;
        length -= done;
    }
    return CAIRO_STATUS_SUCCESS;
}

// Ends the job without a file: the surface is finished into nowhere and the
// partial file removed.
void PrinterDevice::Drop() {
    dropping_ = true;
    if (pdf_) Cairo()->cairo_surface_destroy(pdf_);
    pdf_ = nullptr;
    ReleaseFaces();
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
    if (!tempFile_.empty()) DeleteFileW(tempFile_.c_str());
    tempFile_.clear();
    docOpen_ = pageOpen_ = false;
    dropping_ = false;
}

int PrinterDevice::Fail(DWORD error) {
    Drop();
    SetLastError(error);
    return SP_ERROR;
}

int PrinterDevice::Start(const DOCINFOW* info) {
    if (docOpen_) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return SP_ERROR;
    }
    if (!Cairo()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return SP_ERROR;
    }
    // A record may be shorter than ours (older callers): only the fields it
    // covers are read.
    auto covers = [info](size_t offset) {
        return info && info->cbSize >= 0 && static_cast<size_t>(info->cbSize) >= offset + sizeof(LPCWSTR);
    };
    LPCWSTR docName = covers(offsetof(DOCINFOW, lpszDocName)) ? info->lpszDocName : nullptr;
    LPCWSTR output = covers(offsetof(DOCINFOW, lpszOutput)) ? info->lpszOutput : nullptr;
    const int job = g_nextJob.fetch_add(1);

    std::u16string target;
    // A queue's file is only the job's carrier: it goes to the print folder.
    const bool queued = IsQueue();
    if (!queued && output && *output && !IsPortName(output))
        target = output;
    else if (!queued && !defaultOutput.empty())
        target = defaultOutput;
    else {
        std::u16string folder = printer.outputFolder.empty() ? plat::PrintFolder() : printer.outputFolder;
        if (folder.empty()) folder = u".";
        if (folder.back() != u'\\' && folder.back() != u'/') folder += u'\\';
        MakeFolders(folder);
        SYSTEMTIME t;
        GetLocalTime(&t);
        target = folder + FileNamePart(docName) +
                 plat::Format(u"_%04u%02u%02u-%02u%02u%02u_%d.pdf", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                              t.wSecond, job);
    }
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return SP_ERROR;
    }
    std::u16string temp = target + plat::Format(u".tmp%lu-%d", static_cast<unsigned long>(GetCurrentProcessId()), job);
    file_ = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file_ == INVALID_HANDLE_VALUE) return SP_ERROR;  // CreateFileW set the error
    tempFile_ = std::move(temp);
    outputFile = target;
    writeError_ = 0;
    pdf_ = Cairo()->cairo_pdf_surface_create_for_stream(&Write, this, page.width * 72.0 / page.dpiX,
                                                        page.height * 72.0 / page.dpiY);
    if (Cairo()->cairo_surface_status(pdf_) != CAIRO_STATUS_SUCCESS)
        return Fail(writeError_ ? writeError_ : static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    title_ = docName ? std::u16string(docName) : std::u16string();
    queueError.clear();
    const std::string title = plat::ToUtf8(title_);
    if (!title.empty()) Cairo()->cairo_pdf_surface_set_metadata(pdf_, CAIRO_PDF_METADATA_TITLE, title.c_str());
    Cairo()->cairo_pdf_surface_set_metadata(pdf_, CAIRO_PDF_METADATA_CREATOR, "SolvaneHMICE");
    docOpen_ = true;
    job_ = job;
    return job;
}

// The union of two boxes, either of which may be empty.
RECT Union(const RECT& a, const RECT& b) {
    if (a.right <= a.left || a.bottom <= a.top) return b;
    if (b.right <= b.left || b.bottom <= b.top) return a;
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

int PrinterDevice::StartPage(HDC dc) {
    if (!docOpen_ || pageOpen_) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return SP_ERROR;
    }
    // Each page starts as blank paper, whatever the last one held: the
    // pixels drawn since the last page started go back to white, the rest
    // never left it.
    RECT since{0, 0, page.width, page.height};
    plat::TakeSurfaceInk(dc, &since);
    RECT clear = Union(written_, since);
    clear.left = std::clamp<LONG>(clear.left, 0, page.width);
    clear.right = std::clamp<LONG>(clear.right, 0, page.width);
    clear.top = std::clamp<LONG>(clear.top, 0, page.height);
    clear.bottom = std::clamp<LONG>(clear.bottom, 0, page.height);
    const size_t row = static_cast<size_t>(page.width) * 4;
    if (clear.left < clear.right)
        for (LONG y = clear.top; y < clear.bottom; ++y)
            std::memset(bits_ + y * row + static_cast<size_t>(clear.left) * 4, 0xFF,
                        static_cast<size_t>(clear.right - clear.left) * 4);
    written_ = RECT{0, 0, 0, 0};
    texts_.clear();
    shapes_.clear();
    pageOpen_ = true;
    return 1;
}

// The part of the page's raster inside `ink` that is not white paper, as
// one image at its place, or null for none (failed set when it cannot be
// made). Encoding a page's image is most of a page's time, so blank paper
// stays out of it. The image is a view of the raster's own pixels, which
// cairo copies only if it still needs them when the view is destroyed:
// the caller destroys it before the raster is drawn into again.
cairo_surface_t* PrinterDevice::PaintInk(cairo_t* cr, RECT ink, bool& failed) {
    failed = false;
    ink.left = std::clamp<LONG>(ink.left, 0, page.width);
    ink.right = std::clamp<LONG>(ink.right, 0, page.width);
    ink.top = std::clamp<LONG>(ink.top, 0, page.height);
    ink.bottom = std::clamp<LONG>(ink.bottom, 0, page.height);
    const size_t row = static_cast<size_t>(page.width) * 4;
    // Raster pixels are 0xAARRGGBB words, as cairo's RGB24 (which ignores
    // the top byte): white is any word whose low three bytes are set.
    LONG left = ink.right, right = ink.left, top = ink.bottom, bottom = ink.top;
    for (LONG y = ink.top; y < ink.bottom; ++y) {
        const uint32_t* px = reinterpret_cast<const uint32_t*>(bits_ + y * row);
        LONG a = ink.left, b = ink.right;
        while (a < b && (px[a] & 0xFFFFFF) == 0xFFFFFF) ++a;
        if (a == b) continue;
        while ((px[b - 1] & 0xFFFFFF) == 0xFFFFFF) --b;
        left = std::min(left, a);
        right = std::max(right, b);
        top = std::min(top, y);
        bottom = y + 1;
    }
    if (left >= right || top >= bottom) return nullptr;
    cairo_surface_t* image = Cairo()->cairo_image_surface_create_for_data(
        bits_ + top * row + static_cast<size_t>(left) * 4, CAIRO_FORMAT_RGB24, right - left, bottom - top, int(row));
    if (Cairo()->cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
        Cairo()->cairo_surface_destroy(image);
        failed = true;
        return nullptr;
    }
    Cairo()->cairo_set_source_surface(cr, image, left, top);
    // Whole printer pixels: no smoothing between them.
    Cairo()->cairo_pattern_set_filter(Cairo()->cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    Cairo()->cairo_paint(cr);
    return image;
}

int PrinterDevice::EndPage(HDC dc) {
    if (!pageOpen_) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return SP_ERROR;
    }
    pageOpen_ = false;
    RECT ink{0, 0, page.width, page.height};
    plat::TakeSurfaceInk(dc, &ink);
    written_ = ink;

    Cairo()->cairo_pdf_surface_set_size(pdf_, page.width * 72.0 / page.dpiX, page.height * 72.0 / page.dpiY);
    cairo_t* cr = Cairo()->cairo_create(pdf_);
    Cairo()->cairo_scale(cr, 72.0 / page.dpiX, 72.0 / page.dpiY);
    bool failed = false;
    cairo_surface_t* image = PaintInk(cr, ink, failed);
    if (failed) {
        Cairo()->cairo_destroy(cr);
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    }
    DrawShapes(cr);
    DrawTexts(cr);
    Cairo()->cairo_show_page(cr);
    const cairo_status_t status = Cairo()->cairo_status(cr);
    Cairo()->cairo_destroy(cr);
    if (image) Cairo()->cairo_surface_destroy(image);
    if (status != CAIRO_STATUS_SUCCESS || Cairo()->cairo_surface_status(pdf_) != CAIRO_STATUS_SUCCESS)
        return Fail(writeError_ ? writeError_ : static_cast<DWORD>(ERROR_WRITE_FAULT));
    return 1;
}

int PrinterDevice::End(HDC dc) {
    if (!docOpen_) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return SP_ERROR;
    }
    if (pageOpen_ && EndPage(dc) == SP_ERROR) return SP_ERROR;
    Cairo()->cairo_surface_finish(pdf_);
    const cairo_status_t status = Cairo()->cairo_surface_status(pdf_);
    Cairo()->cairo_surface_destroy(pdf_);
    pdf_ = nullptr;
    ReleaseFaces();
    if (status != CAIRO_STATUS_SUCCESS) return Fail(writeError_ ? writeError_ : static_cast<DWORD>(ERROR_WRITE_FAULT));
    if (!FlushFileBuffers(file_)) return Fail(GetLastError());
    CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
    if (IsQueue()) {
        // The server keeps its own copy of a job it accepts.
        const int queued = plat::SubmitPrintFile(printer.name, plat::MapPath(tempFile_), title_, &queueError);
        if (queued <= 0) return Fail(ERROR_INVALID_PRINTER_NAME);
        DeleteFileW(tempFile_.c_str());
        tempFile_.clear();
        docOpen_ = false;
        return job_;
    }
    if (!MoveFileExW(tempFile_.c_str(), outputFile.c_str(), MOVEFILE_REPLACE_EXISTING)) return Fail(GetLastError());
    tempFile_.clear();
    docOpen_ = false;
    return job_;
}

int PrinterDevice::Abort() {
    if (!docOpen_) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return SP_ERROR;
    }
    Drop();
    return 1;
}

std::shared_ptr<PrinterDevice> DeviceOf(HDC dc) {
    auto d = std::dynamic_pointer_cast<PrinterDevice>(plat::GetDCDevice(dc));
    if (!d) SetLastError(ERROR_INVALID_HANDLE);
    return d;
}

}  // namespace

HDC CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR output, const DEVMODEW* devMode) {
    if (driver && *driver && plat::CompareNoCase(driver, u"pdf") != 0 && plat::CompareNoCase(driver, u"cups") != 0) {
        SetLastError(ERROR_INVALID_PRINTER_NAME);
        return nullptr;
    }
    PrinterInfo printer;
    if (device && *device) {
        if (!plat::FindPrinter(device, &printer)) {
            SetLastError(ERROR_INVALID_PRINTER_NAME);
            return nullptr;
        }
    } else {
        printer = plat::DefaultPrinter();
    }
    const PageGeometry page = plat::PageGeometryOf(devMode);

    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = page.width;
    info.bmiHeader.biHeight = -page.height;  // top-down, as the PDF image
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap || !bits) {
        if (bitmap) DeleteObject(bitmap);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    HDC dc = plat::CreateSurfaceDC(bitmap, 0, 0, nullptr);
    // The DC holds the page from here on; the handle is not needed.
    DeleteObject(bitmap);
    if (!dc) return nullptr;
    std::memset(bits, 0xFF, static_cast<size_t>(page.width) * page.height * 4);
    plat::TrackSurfaceInk(dc, TRUE);
    std::u16string file = output && *output && !IsPortName(output) ? std::u16string(output) : std::u16string();
    plat::SetDCDevice(
        dc, std::make_shared<PrinterDevice>(std::move(printer), page, std::move(file), static_cast<uint8_t*>(bits)));
    return dc;
}

int StartDocW(HDC dc, const DOCINFOW* docInfo) {
    auto d = DeviceOf(dc);
    return d ? d->Start(docInfo) : SP_ERROR;
}

int StartPage(HDC dc) {
    auto d = DeviceOf(dc);
    return d ? d->StartPage(dc) : SP_ERROR;
}

int EndPage(HDC dc) {
    auto d = DeviceOf(dc);
    return d ? d->EndPage(dc) : SP_ERROR;
}

int EndDoc(HDC dc) {
    auto d = DeviceOf(dc);
    return d ? d->End(dc) : SP_ERROR;
}

int AbortDoc(HDC dc) {
    auto d = DeviceOf(dc);
    return d ? d->Abort() : SP_ERROR;
}

namespace plat {
std::u16string PrinterDCQueueError(HDC dc) {
    auto d = std::dynamic_pointer_cast<PrinterDevice>(GetDCDevice(dc));
    return d ? d->queueError : std::u16string();
}

std::u16string PrinterDCOutputFile(HDC dc) {
    auto d = std::dynamic_pointer_cast<PrinterDevice>(GetDCDevice(dc));
    return d ? d->outputFile : std::u16string();
}
}  // namespace plat
