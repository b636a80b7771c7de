// Printer device contexts over the raster and their print jobs: each page
// is drawn into a 32-bit page bitmap, and EndPage puts the page into a PDF
// file through cairo's PDF surface. Text goes as real text (glyphs of the
// font file the raster measured with, at the raster's positions), so that a
// reader of the file can select and search it; solid lines, rectangles and
// fills go as vector paths; only what needs pixels (bitmaps, patterns,
// other raster operations, clipped text) stays in the raster, which goes
// as images at the printer's resolution of the parts that hold ink (none
// for a page of text and shapes alone).
//
// The page is a list of layers in drawing order: a text run or shape is
// one, and the raster drawn since the last layer becomes an image layer
// under it. So that a later image does not cover a shape with raster drawn
// before it, the raster under a shape goes back to blank paper (0xFFFFFFFF,
// which the raster never writes: it writes 0x00RRGGBB), and an image laid
// over other layers is transparent where its raster is blank paper.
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
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <numeric>
#include <optional>
#include <thread>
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
    X(cairo_font_face_status) X(cairo_font_face_set_user_data) X(cairo_font_face_reference)                   \
    X(cairo_set_font_face) X(cairo_set_font_size)                                                               \
    X(cairo_get_scaled_font) X(cairo_scaled_font_text_to_glyphs) X(cairo_show_text_glyphs) X(cairo_glyph_free) \
    X(cairo_text_cluster_free) X(cairo_set_source_rgb) X(cairo_save) X(cairo_restore) X(cairo_rectangle)          \
    X(cairo_clip) X(cairo_fill) X(cairo_stroke) X(cairo_move_to) X(cairo_line_to) X(cairo_close_path)            \
    X(cairo_set_line_width) X(cairo_set_line_cap) X(cairo_set_line_join) X(cairo_new_path)      \
    X(cairo_matrix_init) X(cairo_set_font_matrix) X(cairo_scaled_font_reference) X(cairo_scaled_font_destroy)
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

// The file a face was opened from, so that another file put at its path is
// told from it.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    bool operator==(const FileIdentity& o) const {
        return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
               modified.tv_nsec == o.modified.tv_nsec;
    }
};

std::optional<FileIdentity> IdentityOf(const std::string& file) {
    struct stat st;
    if (file.empty() || stat(file.c_str(), &st) != 0) return std::nullopt;
    return FileIdentity{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

// A face of a run's font: its file, the face in it, an added font's bytes,
// the synthesized bold and italic.
using FaceKey = std::tuple<std::string, int, const void*, bool, bool>;

FaceKey FaceKeyOf(const plat::DeviceTextRun& run) {
    return FaceKey{run.fontFile, run.fontIndex, run.fontData.get(), run.synthBold, run.synthItalic};
}

// The text faces outlive their jobs: a face made for each job mapped its
// font file again, read its tables and made its scaled fonts and glyphs
// anew. The faces used last are kept; a face whose path now names another
// file, or whose added font nobody but the face holds any more (it was
// removed), is opened anew or let go.
class KeptTextFaces {
public:
    static KeptTextFaces& Get() {
        static auto* kept = new KeptTextFaces;  // never destroyed: jobs may outlive static destructors
        return *kept;
    }

    // A reference of the caller's to the run's face, null when it cannot be
    // opened.
    cairo_font_face_t* Take(const plat::DeviceTextRun& run) {
        const FaceKey key = FaceKeyOf(run);
        const std::optional<FileIdentity> file = run.fontData ? std::nullopt : IdentityOf(run.fontFile);
        std::vector<cairo_font_face_t*> dropped;  // destroyed outside the lock
        cairo_font_face_t* face = nullptr;
        {
            std::lock_guard g(m_lock);
            auto gone = [&](const Entry& e) {
                return (e.fromAdded && e.added.use_count() <= 1) || (e.key == key && e.file != file);
            };
            for (const Entry& e : m_entries)
                if (gone(e)) dropped.push_back(e.face);
            m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(), gone), m_entries.end());
            auto found = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.key == key; });
            if (found != m_entries.end()) {
                face = Cairo()->cairo_font_face_reference(found->face);
                std::rotate(found, found + 1, m_entries.end());
            }
        }
        for (cairo_font_face_t* old : dropped) Cairo()->cairo_font_face_destroy(old);
        if (face) return face;
        face = OpenTextFace(run);
        if (!face) return nullptr;
        dropped.clear();
        {
            std::lock_guard g(m_lock);
            m_entries.push_back(
                Entry{key, file, run.fontData != nullptr, run.fontData, Cairo()->cairo_font_face_reference(face)});
            for (; m_entries.size() > kKept; m_entries.erase(m_entries.begin()))
                dropped.push_back(m_entries.front().face);
        }
        for (cairo_font_face_t* old : dropped) Cairo()->cairo_font_face_destroy(old);
        return face;
    }

private:
    static constexpr size_t kKept = 16;

    struct Entry {
        FaceKey key;
        std::optional<FileIdentity> file;  // of an installed font's file
        // An added font's bytes, which the face holds: when it is their
        // last holder, the font was removed.
        bool fromAdded;
        std::weak_ptr<const std::vector<uint8_t>> added;
        cairo_font_face_t* face;  // the entry's reference
    };
    std::mutex m_lock;
    std::vector<Entry> m_entries;  // the most recently used last
};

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

// The union of two boxes, either of which may be empty.
RECT Union(const RECT& a, const RECT& b) {
    if (a.right <= a.left || a.bottom <= a.top) return b;
    if (b.right <= b.left || b.bottom <= b.top) return a;
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

// Whether two boxes share a pixel.
bool Overlap(const RECT& a, const RECT& b) {
    return std::max(a.left, b.left) < std::min(a.right, b.right) &&
           std::max(a.top, b.top) < std::min(a.bottom, b.bottom);
}

// The page of the last job, kept for the next job of its size. A page is
// 35 MB at 300 dots per inch, and its first white (the kernel's zeroing of
// fresh memory and the faults, before white goes over it all) costs a short
// report as much as composing it. Nobody's page for kKeptFor goes back to
// the system.
class SparePage {
public:
    struct Page {
        std::shared_ptr<void> bitmap;  // out of the handle table (DetachBitmap)
        uint8_t* bits = nullptr;
        LONG width = 0, height = 0;
    };

    static SparePage& Get() {
        static auto* spare = new SparePage;  // never destroyed: devices may outlive static destructors
        return *spare;
    }

    std::optional<Page> Take(LONG width, LONG height) {
        std::optional<Page> other;  // of another size: freed outside the lock
        std::lock_guard<std::mutex> g(m_lock);
        if (!m_page) return std::nullopt;
        if (m_page->width == width && m_page->height == height) return std::exchange(m_page, std::nullopt);
        other = std::exchange(m_page, std::nullopt);
        return std::nullopt;
    }

    void Give(Page page) {
        std::optional<Page> older;
        std::lock_guard<std::mutex> g(m_lock);
        older = std::exchange(m_page, std::move(page));
        m_until = std::chrono::steady_clock::now() + kKeptFor;
        if (!m_reaper.joinable()) m_reaper = std::thread([this] { Reap(); });
        m_wake.notify_one();
    }

private:
    static constexpr std::chrono::seconds kKeptFor{10};

    void Reap() {
        std::unique_lock<std::mutex> g(m_lock);
        for (;;) {
            if (!m_page) {
                m_wake.wait(g);
                continue;
            }
            if (m_wake.wait_until(g, m_until) == std::cv_status::timeout &&
                std::chrono::steady_clock::now() >= m_until) {
                std::optional<Page> old = std::exchange(m_page, std::nullopt);
                g.unlock();
                old.reset();
                g.lock();
            }
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::optional<Page> m_page;
    std::chrono::steady_clock::time_point m_until;
    std::thread m_reaper;
};

class PrinterDevice final : public plat::DCDevice {
public:
    PrinterDevice(PrinterInfo p, PageGeometry g, std::u16string output, std::shared_ptr<void> bitmap, uint8_t* bits)
        : printer(std::move(p)), page(g), defaultOutput(std::move(output)), m_bitmap(std::move(bitmap)), m_bits(bits) {}
    ~PrinterDevice() override {
        Drop();
        if (m_bitmap) SparePage::Get().Give({std::move(m_bitmap), m_bits, page.width, page.height});
    }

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
    bool TakeTextRun(plat::DeviceTextRun& run, RECT& raster) override {
        if (!m_pageOpen || !Cairo() || run.advances.size() != run.text.size()) return false;
        cairo_font_face_t* face = FaceOf(run);
        if (!face) return false;
        if (!LayRaster(raster)) return false;
        LONG width = 0;
        for (int a : run.advances) width += a;
        // The glyphs' box, generously: accents and descenders included.
        const LONG em = run.pixelsPerEm;
        const RECT box{run.x - em / 2, run.baseline - em - em / 2, run.x + width + em / 2, run.baseline + em / 2 + 1};
        Blank(box);
        Touch(box);
        m_layers.push_back({Layer::text, m_texts.size()});
        m_texts.push_back({std::move(run), face, box});
        return true;
    }

    // Lines, rectangles and fills of an open page are kept as vector shapes.
    bool TakeShape(const plat::DeviceShape& shape, RECT& raster) override {
        if (!m_pageOpen || !Cairo() || shape.points.empty()) return false;
        const RECT box = ShapeBox(shape);
        if (box.left >= box.right || box.top >= box.bottom) return true;  // all clipped away
        // White where nothing was drawn yet is the paper itself (the cell
        // of a line of text, the inside of a white box).
        const bool paper = shape.rectangle && shape.fill && shape.fillColor == 0xFFFFFF &&
                           !Overlap(box, Union(m_laid, raster)) && !Touches(box);
        if (paper && !shape.stroke) return true;
        if (!LayRaster(raster)) return false;
        Blank(box);
        Touch(box);
        m_layers.push_back({Layer::shape, m_shapes.size()});
        m_shapes.push_back(shape);
        if (paper) m_shapes.back().fill = false;
        return true;
    }

    void Touch(const RECT& box) {
        m_touched = Union(m_touched, box);
        constexpr size_t kTouchedKept = 1024;
        if (m_touchedBoxes.size() < kTouchedKept)
            m_touchedBoxes.push_back(box);
        else
            m_touchedAll = false;
    }
    // Whether a box meets a text or shape of the open page.
    bool Touches(const RECT& box) const {
        if (!Overlap(box, m_touched)) return false;
        if (!m_touchedAll) return true;
        for (const RECT& other : m_touchedBoxes)
            if (Overlap(box, other)) return true;
        return false;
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
        cairo_font_face_t* face;  // held by m_faces
        RECT box;  // what its glyphs may cover
    };
    // What the last text set on the page's context, so that text of the
    // same font, size and colour sets nothing; and the texts that follow one
    // another in one font, width and colour, drawn as one (each drawing is
    // an operation the file's writer goes through twice).
    struct TextState {
        cairo_font_face_t* face = nullptr;
        int pixelsPerEm = 0, widthStep = 0;
        COLORREF color = CLR_INVALID;
        bool sourceSet = false;
        // The font's natural glyphs at each size, from the context.
        std::map<std::pair<cairo_font_face_t*, int>, cairo_scaled_font_t*> natural;
        struct {
            cairo_font_face_t* face = nullptr;
            int pixelsPerEm = 0, widthStep = 256;
            COLORREF color = 0;
            cairo_text_cluster_flags_t flags{};
            std::string utf8;
            std::vector<cairo_glyph_t> glyphs;
            std::vector<cairo_text_cluster_t> clusters;
        } waiting;
    };
    // Raster pixels of the page, premultiplied ARGB (blank paper
    // transparent), at their place.
    struct PageImage {
        LONG left = 0, top = 0, width = 0, height = 0;
        std::vector<uint32_t> pixels;
    };
    struct Layer {
        enum Kind { text, shape, image } kind;
        size_t index;  // in m_texts, m_shapes or m_images
    };
    static cairo_status_t Write(void* closure, const unsigned char* data, unsigned int length);
    cairo_font_face_t* FaceOf(const plat::DeviceTextRun& run);
    void DrawRun(cairo_t* cr, const PageText& t, TextState& state);
    void DrawTexts(cairo_t* cr, TextState& state);
    void ReleaseTexts(TextState& state);
    RECT LayerBox(const Layer& layer) const;
    std::vector<Layer> DrawingOrder() const;
    // Rectangle frames of one pen waiting to be stroked as one path.
    struct Frames {
        COLORREF color = CLR_INVALID;
        int width = 0;
        size_t count = 0;
    };
    void DrawShape(cairo_t* cr, const plat::DeviceShape& shape, Frames& frames);
    void StrokeFrames(cairo_t* cr, Frames& frames);
    RECT InkOf(RECT box, bool overLayers) const;
    bool LayRaster(RECT& raster);
    void Blank(RECT box);
    RECT ShapeBox(const plat::DeviceShape& shape) const;
    RECT PageBox(RECT box) const;
    cairo_surface_t* PaintInk(cairo_t* cr, RECT ink, bool& failed);
    void ClearPage();
    void ReleaseFaces();
    int Fail(DWORD error);
    void Drop();

    std::shared_ptr<void> m_bitmap;  // the page's bitmap, which the DC draws into, for the next job
    uint8_t* m_bits;  // its pixels, top-down, 4 bytes each
    bool m_docOpen = false;
    bool m_pageOpen = false;
    bool m_dropping = false;
    int m_job = 0;
    HANDLE m_file = INVALID_HANDLE_VALUE;
    std::u16string m_tempFile;
    std::u16string m_title;
    cairo_surface_t* m_pdf = nullptr;
    DWORD m_writeError = 0;
    // The file's bytes not yet written: the writer hands over pieces of a
    // few bytes, each a system call of its own without this.
    std::vector<unsigned char> m_unwritten;
    bool WriteOut();
    RECT m_written{0, 0, 0, 0};  // pixels of the last page to clear at the next
    RECT m_laid{0, 0, 0, 0};  // the open page's raster laid as images so far
    RECT m_touched{0, 0, 0, 0};  // the open page's text and shapes so far
    // Their boxes, while there are not too many: the second column of a
    // table lies inside the union of the first and its heading.
    std::vector<RECT> m_touchedBoxes;
    bool m_touchedAll = true;  // every box is in m_touchedBoxes
    std::vector<Layer> m_layers;  // the open page's, in drawing order
    std::vector<PageText> m_texts;
    std::vector<plat::DeviceShape> m_shapes;
    std::vector<PageImage> m_images;
    std::map<FaceKey, cairo_font_face_t*> m_faces;  // of the job, null for one that did not open
};

cairo_font_face_t* PrinterDevice::FaceOf(const plat::DeviceTextRun& run) {
    const FaceKey key = FaceKeyOf(run);
    auto found = m_faces.find(key);
    if (found != m_faces.end()) return found->second;
    cairo_font_face_t* face = KeptTextFaces::Get().Take(run);
    m_faces.emplace(key, face);
    return face;
}

void PrinterDevice::ClearPage() {
    m_layers.clear();
    m_texts.clear();
    m_shapes.clear();
    m_images.clear();
    m_laid = m_touched = RECT{0, 0, 0, 0};
    m_touchedBoxes.clear();
    m_touchedAll = true;
}

void PrinterDevice::ReleaseFaces() {
    ClearPage();
    if (Cairo())
        for (auto& [key, face] : m_faces)
            if (face) Cairo()->cairo_font_face_destroy(face);
    m_faces.clear();
}

// A run of the page. Its glyphs go where the raster put them, but a PDF
// text line is cheapest as glyphs at the font's own advances: each glyph
// away from there costs the file a number (and the writer its formatting).
// So the run's font is widened or narrowed to the raster's width (by steps
// of 1/256, a few fonts per document), glyphs go at the advances of that
// font, and a glyph more than a pixel away from the raster's place goes to
// that place, the following ones on from it.
void PrinterDevice::DrawRun(cairo_t* cr, const PageText& t, TextState& state) {
    const auto* c = Cairo();
    const std::string utf8 = Utf8Of(t.run.text);
    const int size = t.run.pixelsPerEm;
    cairo_scaled_font_t*& natural = state.natural[{t.face, size}];
    if (!natural) {
        c->cairo_set_font_face(cr, t.face);
        c->cairo_set_font_size(cr, size);
        state.face = t.face;
        state.pixelsPerEm = size;
        state.widthStep = 256;
        natural = c->cairo_scaled_font_reference(c->cairo_get_scaled_font(cr));
    }
    cairo_glyph_t* glyphs = nullptr;
    cairo_text_cluster_t* clusters = nullptr;
    int glyphCount = 0, clusterCount = 0;
    cairo_text_cluster_flags_t flags{};
    if (c->cairo_scaled_font_text_to_glyphs(natural, t.run.x, t.run.baseline, utf8.data(), int(utf8.size()), &glyphs,
                                            &glyphCount, &clusters, &clusterCount, &flags) != CAIRO_STATUS_SUCCESS)
        return;
    // One glyph per character: the pen advances as the raster's did. The
    // font's advances scale with its width, so the widened font's glyphs
    // are the natural ones stretched from the run's start.
    int step = 256;
    const size_t n = t.run.advances.size();
    if (size_t(glyphCount) == n) {
        double k = 1.0;
        if (n >= 2 && glyphs[n - 1].x > t.run.x) {
            const double wanted = std::accumulate(t.run.advances.begin(), t.run.advances.end() - 1, 0.0);
            const int widened = int(std::lround(256.0 * wanted / (glyphs[n - 1].x - t.run.x)));
            if (widened != 256 && widened >= 230 && widened <= 282) {
                step = widened;
                k = step / 256.0;
            }
        }
        double raster = t.run.x, shift = 0;
        for (size_t i = 0; i < n; ++i) {
            double at = t.run.x + k * (glyphs[i].x - t.run.x) + shift;
            if (std::abs(at - raster) > 1.0) {
                shift += raster - at;
                at = raster;
            }
            glyphs[i].x = at;
            glyphs[i].y = t.run.baseline;
            raster += t.run.advances[i];
        }
    }
    auto& w = state.waiting;
    if (!w.glyphs.empty() && (w.face != t.face || w.pixelsPerEm != size || w.widthStep != step ||
                              w.color != t.run.color || flags || w.flags))
        DrawTexts(cr, state);
    w.face = t.face;
    w.pixelsPerEm = size;
    w.widthStep = step;
    w.color = t.run.color;
    w.flags = flags;
    w.utf8 += utf8;
    w.glyphs.insert(w.glyphs.end(), glyphs, glyphs + glyphCount);
    w.clusters.insert(w.clusters.end(), clusters, clusters + clusterCount);
    c->cairo_glyph_free(glyphs);
    c->cairo_text_cluster_free(clusters);
}

// The texts waiting in one font, width and colour, as one drawing.
void PrinterDevice::DrawTexts(cairo_t* cr, TextState& state) {
    auto& w = state.waiting;
    if (w.glyphs.empty()) return;
    const auto* c = Cairo();
    if (state.face != w.face || state.pixelsPerEm != w.pixelsPerEm || state.widthStep != w.widthStep) {
        c->cairo_set_font_face(cr, w.face);
        cairo_matrix_t font;
        c->cairo_matrix_init(&font, w.pixelsPerEm * w.widthStep / 256.0, 0, 0, w.pixelsPerEm, 0, 0);
        c->cairo_set_font_matrix(cr, &font);
        state.face = w.face;
        state.pixelsPerEm = w.pixelsPerEm;
        state.widthStep = w.widthStep;
    }
    if (!state.sourceSet || state.color != w.color) {
        c->cairo_set_source_rgb(cr, GetRValue(w.color) / 255.0, GetGValue(w.color) / 255.0, GetBValue(w.color) / 255.0);
        state.color = w.color;
        state.sourceSet = true;
    }
    // Backward clusters (right-to-left text) are drawn alone, with their flags.
    c->cairo_show_text_glyphs(cr, w.utf8.data(), int(w.utf8.size()), w.glyphs.data(), int(w.glyphs.size()),
                              w.clusters.data(), int(w.clusters.size()), w.flags);
    w.utf8.clear();
    w.glyphs.clear();
    w.clusters.clear();
}

void PrinterDevice::ReleaseTexts(TextState& state) {
    for (auto& [key, font] : state.natural)
        if (font) Cairo()->cairo_scaled_font_destroy(font);
    state.natural.clear();
}

// The pixels a layer may cover.
RECT PrinterDevice::LayerBox(const Layer& layer) const {
    switch (layer.kind) {
    case Layer::text: return m_texts[layer.index].box;
    case Layer::shape: return ShapeBox(m_shapes[layer.index]);
    case Layer::image: {
        const PageImage& p = m_images[layer.index];
        return RECT{p.left, p.top, p.left + p.width, p.top + p.height};
    }
    }
    return RECT{0, 0, 0, 0};
}

// The page's layers in the order they go into the file: as drawn, but each
// text as late as nothing drawn after it covers it. Texts then follow one
// another, which the file keeps as one text object, a run of one font and
// colour as a line of its own, instead of a text object between every two
// shapes of a table.
std::vector<PrinterDevice::Layer> PrinterDevice::DrawingOrder() const {
    std::vector<Layer> order;
    order.reserve(m_layers.size());
    std::vector<std::pair<Layer, RECT>> waiting;
    for (const Layer& layer : m_layers) {
        if (layer.kind == Layer::text) {
            waiting.push_back({layer, m_texts[layer.index].box});
            continue;
        }
        const RECT box = LayerBox(layer);
        // A waiting text under this layer goes first, and with it every text
        // drawn before it, so that texts keep their order among themselves.
        size_t first = 0;
        for (size_t i = waiting.size(); i-- > 0;)
            if (Overlap(waiting[i].second, box)) {
                first = i + 1;
                break;
            }
        for (size_t i = 0; i < first; ++i) order.push_back(waiting[i].first);
        waiting.erase(waiting.begin(), waiting.begin() + std::ptrdiff_t(first));
        order.push_back(layer);
    }
    for (const auto& [layer, box] : waiting) order.push_back(layer);
    return order;
}

// The pixels a shape may cover, within its clip.
RECT PrinterDevice::ShapeBox(const plat::DeviceShape& shape) const {
    RECT box{shape.points[0].x, shape.points[0].y, shape.points[0].x, shape.points[0].y};
    for (const POINT& p : shape.points) {
        box.left = std::min(box.left, p.x);
        box.top = std::min(box.top, p.y);
        box.right = std::max(box.right, p.x);
        box.bottom = std::max(box.bottom, p.y);
    }
    if (!shape.rectangle) {
        const LONG reach = shape.penWidth / 2 + 1;
        box = RECT{box.left - reach, box.top - reach, box.right + reach + 1, box.bottom + reach + 1};
    }
    return RECT{std::max(box.left, shape.clip.left), std::max(box.top, shape.clip.top),
                std::min(box.right, shape.clip.right), std::min(box.bottom, shape.clip.bottom)};
}

// A shape of the page. A pixel's centre is half a pixel in: thin lines
// cover the pixels the raster would have set. A rectangle's pen lies
// inside its box, as GDI paints it.
void PrinterDevice::StrokeFrames(cairo_t* cr, Frames& frames) {
    if (frames.count) Cairo()->cairo_stroke(cr);
    frames.count = 0;
}

void PrinterDevice::DrawShape(cairo_t* cr, const plat::DeviceShape& shape, Frames& frames) {
    const auto* c = Cairo();
    auto colour = [&](COLORREF v) {
        c->cairo_set_source_rgb(cr, GetRValue(v) / 255.0, GetGValue(v) / 255.0, GetBValue(v) / 255.0);
    };
    // Most shapes lie inside their clip: those need none in the file. A
    // fill is cut to its clip here (readers may round a clip outwards).
    const RECT box = ShapeBox(shape);
    const bool cut = shape.rectangle ? box.left != shape.points[0].x || box.top != shape.points[0].y ||
                                           box.right != shape.points[1].x || box.bottom != shape.points[1].y
                                     : box.left == shape.clip.left || box.top == shape.clip.top ||
                                           box.right == shape.clip.right || box.bottom == shape.clip.bottom;
    if (box.left >= box.right || box.top >= box.bottom) return;
    if (shape.rectangle && shape.points.size() == 2 && !cut && shape.stroke && !shape.fill) {
        const double l = shape.points[0].x, t = shape.points[0].y, r = shape.points[1].x, b = shape.points[1].y;
        const double w = shape.penWidth;
        if (!(2 * w >= r - l || 2 * w >= b - t)) {
            if (frames.count && (frames.color != shape.penColor || frames.width != shape.penWidth))
                StrokeFrames(cr, frames);
            if (!frames.count) {
                colour(shape.penColor);
                c->cairo_set_line_width(cr, w);
                c->cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
                c->cairo_new_path(cr);
                frames.color = shape.penColor;
                frames.width = shape.penWidth;
            }
            const double half = w / 2.0;
            c->cairo_rectangle(cr, l + half, t + half, r - l - w, b - t - w);
            ++frames.count;
            return;
        }
    }
    StrokeFrames(cr, frames);
    if (cut && (shape.stroke || !shape.rectangle)) {
        c->cairo_save(cr);
        c->cairo_rectangle(cr, shape.clip.left, shape.clip.top, shape.clip.right - shape.clip.left,
                           shape.clip.bottom - shape.clip.top);
        c->cairo_clip(cr);
    }
    c->cairo_new_path(cr);
    if (shape.rectangle && shape.points.size() == 2) {
        const double l = shape.points[0].x, t = shape.points[0].y, r = shape.points[1].x, b = shape.points[1].y;
        const double w = shape.penWidth;
        // A pen as wide as the box is all there is of it.
        const bool solid = shape.stroke && (2 * w >= r - l || 2 * w >= b - t);
        if (shape.fill || solid) {
            colour(solid ? shape.penColor : shape.fillColor);
            c->cairo_rectangle(cr, box.left, box.top, box.right - box.left, box.bottom - box.top);
            c->cairo_fill(cr);
        }
        if (shape.stroke && !solid) {
            colour(shape.penColor);
            {
                const double half = w / 2.0;
                c->cairo_set_line_width(cr, w);
                c->cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
                c->cairo_rectangle(cr, l + half, t + half, r - l - w, b - t - w);
                c->cairo_stroke(cr);
            }
        }
    } else if (shape.stroke) {
        colour(shape.penColor);
        c->cairo_set_line_width(cr, shape.penWidth);
        c->cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        const size_t n = shape.points.size();
        std::vector<std::pair<double, double>> at(n);
        for (size_t i = 0; i < n; ++i) at[i] = {shape.points[i].x + 0.5, shape.points[i].y + 0.5};
        // The raster ends a wide line round; a thin one covers the pixels
        // from its first point up to its last, which it leaves out: its
        // ends go half a pixel back along their segments.
        const bool thin = shape.penWidth == 1 && !shape.closed && n >= 2;
        c->cairo_set_line_cap(cr, thin ? CAIRO_LINE_CAP_BUTT : CAIRO_LINE_CAP_ROUND);
        if (shape.penWidth == 1) c->cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
        auto back = [&](std::pair<double, double>& end, const POINT& from, const POINT& to) {
            const double dx = to.x - from.x, dy = to.y - from.y, length = std::sqrt(dx * dx + dy * dy);
            if (length <= 0) return;
            end.first -= 0.5 * dx / length;
            end.second -= 0.5 * dy / length;
        };
        if (thin) {
            back(at[0], shape.points[0], shape.points[1]);
            back(at[n - 1], shape.points[n - 2], shape.points[n - 1]);
        }
        c->cairo_move_to(cr, at[0].first, at[0].second);
        for (size_t i = 1; i < n; ++i) c->cairo_line_to(cr, at[i].first, at[i].second);
        if (shape.closed) c->cairo_close_path(cr);
        c->cairo_stroke(cr);
    }
    if (cut && (shape.stroke || !shape.rectangle)) c->cairo_restore(cr);
}

cairo_status_t PrinterDevice::Write(void* closure, const unsigned char* data, unsigned int length) {
    constexpr size_t kWrittenAt = 64 * 1024;
    auto* self = static_cast<PrinterDevice*>(closure);
    if (self->m_dropping) return CAIRO_STATUS_SUCCESS;
    if (self->m_writeError) return CAIRO_STATUS_WRITE_ERROR;
    self->m_unwritten.insert(self->m_unwritten.end(), data, data + length);
    if (self->m_unwritten.size() >= kWrittenAt && !self->WriteOut()) return CAIRO_STATUS_WRITE_ERROR;
    return CAIRO_STATUS_SUCCESS;
}

// Writes the bytes kept back; false with m_writeError set when the file
// takes them not all.
bool PrinterDevice::WriteOut() {
    const unsigned char* data = m_unwritten.data();
    size_t length = m_unwritten.size();
    while (length > 0) {
        DWORD done = 0;
        if (!WriteFile(m_file, data, static_cast<DWORD>(length), &done, nullptr) || done == 0) {
            m_writeError = GetLastError() ? GetLastError() : static_cast<DWORD>(ERROR_WRITE_FAULT);
            m_unwritten.clear();
            return false;
        }
        data += done;
        length -= done;
    }
    m_unwritten.clear();
    return true;
}

// Ends the job without a file: the surface is finished into nowhere and the
// partial file removed.
void PrinterDevice::Drop() {
    m_dropping = true;
    if (m_pdf) Cairo()->cairo_surface_destroy(m_pdf);
    m_pdf = nullptr;
    ReleaseFaces();
    if (m_file != INVALID_HANDLE_VALUE) CloseHandle(m_file);
    m_file = INVALID_HANDLE_VALUE;
    m_unwritten.clear();
    if (!m_tempFile.empty()) DeleteFileW(m_tempFile.c_str());
    m_tempFile.clear();
    m_docOpen = m_pageOpen = false;
    m_dropping = false;
}

int PrinterDevice::Fail(DWORD error) {
    Drop();
    SetLastError(error);
    return SP_ERROR;
}

int PrinterDevice::Start(const DOCINFOW* info) {
    if (m_docOpen) {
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
    m_file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (m_file == INVALID_HANDLE_VALUE) return SP_ERROR;  // CreateFileW set the error
    m_tempFile = std::move(temp);
    outputFile = target;
    m_writeError = 0;
    m_unwritten.clear();
    m_pdf = Cairo()->cairo_pdf_surface_create_for_stream(&Write, this, page.width * 72.0 / page.dpiX,
                                                         page.height * 72.0 / page.dpiY);
    if (Cairo()->cairo_surface_status(m_pdf) != CAIRO_STATUS_SUCCESS)
        return Fail(m_writeError ? m_writeError : static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    m_title = docName ? std::u16string(docName) : std::u16string();
    queueError.clear();
    const std::string title = plat::ToUtf8(m_title);
    if (!title.empty()) Cairo()->cairo_pdf_surface_set_metadata(m_pdf, CAIRO_PDF_METADATA_TITLE, title.c_str());
    Cairo()->cairo_pdf_surface_set_metadata(m_pdf, CAIRO_PDF_METADATA_CREATOR, "SolvaneHMICE");
    m_docOpen = true;
    m_job = job;
    return job;
}

int PrinterDevice::StartPage(HDC dc) {
    if (!m_docOpen || m_pageOpen) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return SP_ERROR;
    }
    // Each page starts as blank paper, whatever the last one held: the
    // pixels drawn since the last page started go back to white, the rest
    // never left it.
    RECT since{0, 0, page.width, page.height};
    plat::TakeSurfaceInk(dc, &since);
    const RECT clear = PageBox(Union(m_written, since));
    const size_t row = static_cast<size_t>(page.width) * 4;
    if (clear.left < clear.right)
        for (LONG y = clear.top; y < clear.bottom; ++y)
            std::memset(m_bits + y * row + static_cast<size_t>(clear.left) * 4, 0xFF,
                        static_cast<size_t>(clear.right - clear.left) * 4);
    m_written = RECT{0, 0, 0, 0};
    ClearPage();
    m_pageOpen = true;
    return 1;
}

// A box cut to the page.
RECT PrinterDevice::PageBox(RECT box) const {
    box.left = std::clamp<LONG>(box.left, 0, page.width);
    box.right = std::clamp<LONG>(box.right, 0, page.width);
    box.top = std::clamp<LONG>(box.top, 0, page.height);
    box.bottom = std::clamp<LONG>(box.bottom, 0, page.height);
    return box;
}

// The part of `box` whose raster is not blank (empty for none). Over other
// layers only blank paper is blank; on its own page white is too.
RECT PrinterDevice::InkOf(RECT box, bool overLayers) const {
    box = PageBox(box);
    const size_t row = static_cast<size_t>(page.width) * 4;
    // Raster pixels are 0xAARRGGBB words, as cairo's RGB24 (which ignores
    // the top byte): white is any word whose low three bytes are set.
    const uint32_t mask = overLayers ? 0xFFFFFFFFu : 0xFFFFFFu;
    LONG left = box.right, right = box.left, top = box.bottom, bottom = box.top;
    for (LONG y = box.top; y < box.bottom; ++y) {
        const uint32_t* px = reinterpret_cast<const uint32_t*>(m_bits + y * row);
        LONG a = box.left, b = box.right;
        while (a < b && (px[a] & mask) == mask) ++a;
        if (a == b) continue;
        while ((px[b - 1] & mask) == mask) --b;
        left = std::min(left, a);
        right = std::max(right, b);
        top = std::min(top, y);
        bottom = y + 1;
    }
    if (left >= right || top >= bottom) return RECT{0, 0, 0, 0};
    return RECT{left, top, right, bottom};
}

// The raster drawn since the last layer, as an image layer of its own
// (none when nothing of it is ink); false when it cannot be had.
bool PrinterDevice::LayRaster(RECT& raster) {
    const RECT ink = InkOf(raster, !m_layers.empty());
    if (ink.left >= ink.right) {
        raster = RECT{0, 0, 0, 0};
        return true;
    }
    PageImage image;
    image.left = ink.left;
    image.top = ink.top;
    image.width = ink.right - ink.left;
    image.height = ink.bottom - ink.top;
    try {
        image.pixels.resize(static_cast<size_t>(image.width) * image.height);
    } catch (const std::bad_alloc&) {
        return false;
    }
    const size_t row = static_cast<size_t>(page.width) * 4;
    // Over no other layer, blank paper is white paper: the image is opaque.
    const uint32_t blank = Overlap(ink, Union(m_touched, m_laid)) ? 0 : 0xFFFFFFFFu;
    uint32_t* out = image.pixels.data();
    for (LONG y = ink.top; y < ink.bottom; ++y) {
        const uint32_t* px = reinterpret_cast<const uint32_t*>(m_bits + y * row) + ink.left;
        for (LONG x = 0; x < image.width; ++x) *out++ = px[x] == 0xFFFFFFFFu ? blank : (px[x] | 0xFF000000u);
    }
    m_layers.push_back({Layer::image, m_images.size()});
    m_images.push_back(std::move(image));
    m_laid = Union(m_laid, ink);
    raster = RECT{0, 0, 0, 0};
    return true;
}

// The raster under a new layer goes back to blank paper, so that no later
// image lays it over the layer (only raster already laid can be there).
void PrinterDevice::Blank(RECT box) {
    box = PageBox(box);
    box = RECT{std::max(box.left, m_laid.left), std::max(box.top, m_laid.top), std::min(box.right, m_laid.right),
               std::min(box.bottom, m_laid.bottom)};
    if (box.left >= box.right || box.top >= box.bottom) return;
    const size_t row = static_cast<size_t>(page.width) * 4;
    for (LONG y = box.top; y < box.bottom; ++y)
        std::memset(m_bits + y * row + static_cast<size_t>(box.left) * 4, 0xFF,
                    static_cast<size_t>(box.right - box.left) * 4);
}

// The part of the page's raster inside `ink` that is not white paper, as
// one image at its place, or null for none (failed set when it cannot be
// made): the page's only image, when no other layer lies under it.
// Encoding a page's image is most of a page's time, so blank paper stays
// out of it. The image is a view of the raster's own pixels, which cairo
// copies only if it still needs them when the view is destroyed: the
// caller destroys it before the raster is drawn into again.
cairo_surface_t* PrinterDevice::PaintInk(cairo_t* cr, RECT ink, bool& failed) {
    failed = false;
    ink = InkOf(ink, false);
    if (ink.left >= ink.right) return nullptr;
    const size_t row = static_cast<size_t>(page.width) * 4;
    cairo_surface_t* image = Cairo()->cairo_image_surface_create_for_data(
        m_bits + ink.top * row + static_cast<size_t>(ink.left) * 4, CAIRO_FORMAT_RGB24, ink.right - ink.left,
        ink.bottom - ink.top, int(row));
    if (Cairo()->cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
        Cairo()->cairo_surface_destroy(image);
        failed = true;
        return nullptr;
    }
    Cairo()->cairo_set_source_surface(cr, image, ink.left, ink.top);
    // Whole printer pixels: no smoothing between them.
    Cairo()->cairo_pattern_set_filter(Cairo()->cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    Cairo()->cairo_paint(cr);
    return image;
}

int PrinterDevice::EndPage(HDC dc) {
    if (!m_pageOpen) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return SP_ERROR;
    }
    m_pageOpen = false;
    RECT ink{0, 0, page.width, page.height};
    plat::TakeSurfaceInk(dc, &ink);
    m_written = Union(m_laid, ink);
    // The rest of the raster: over the other layers as one more, or, where
    // it meets none of them, straight from the raster under them all.
    const bool alone = m_layers.empty() || !Overlap(InkOf(ink, true), Union(m_touched, m_laid));
    if (!alone && !LayRaster(ink)) {
        ClearPage();
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    }

    const auto* c = Cairo();
    c->cairo_pdf_surface_set_size(m_pdf, page.width * 72.0 / page.dpiX, page.height * 72.0 / page.dpiY);
    cairo_t* cr = c->cairo_create(m_pdf);
    c->cairo_scale(cr, 72.0 / page.dpiX, 72.0 / page.dpiY);
    bool failed = false;
    cairo_surface_t* view = alone ? PaintInk(cr, ink, failed) : nullptr;
    std::vector<cairo_surface_t*> images;
    TextState text;
    Frames frames;
    for (const Layer& layer : DrawingOrder()) {
        if (failed) break;
        if (layer.kind != Layer::shape) StrokeFrames(cr, frames);
        if (layer.kind != Layer::text) DrawTexts(cr, text);
        switch (layer.kind) {
        case Layer::text: DrawRun(cr, m_texts[layer.index], text); break;
        case Layer::shape:
            DrawShape(cr, m_shapes[layer.index], frames);
            text.sourceSet = false;
            break;
        case Layer::image: {
            PageImage& p = m_images[layer.index];
            cairo_surface_t* image =
                c->cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(p.pixels.data()),
                                                       CAIRO_FORMAT_ARGB32, p.width, p.height, int(p.width * 4));
            images.push_back(image);
            if (c->cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
                failed = true;
                break;
            }
            c->cairo_set_source_surface(cr, image, p.left, p.top);
            c->cairo_pattern_set_filter(c->cairo_get_source(cr), CAIRO_FILTER_NEAREST);
            c->cairo_paint(cr);
            text.sourceSet = false;
            break;
        }
        }
    }
    StrokeFrames(cr, frames);
    DrawTexts(cr, text);
    ReleaseTexts(text);
    if (failed) {
        c->cairo_destroy(cr);
        for (cairo_surface_t* image : images) c->cairo_surface_destroy(image);
        if (view) c->cairo_surface_destroy(view);
        ClearPage();
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    }
    c->cairo_show_page(cr);
    const cairo_status_t status = c->cairo_status(cr);
    c->cairo_destroy(cr);
    for (cairo_surface_t* image : images) c->cairo_surface_destroy(image);
    if (view) c->cairo_surface_destroy(view);
    ClearPage();
    if (status != CAIRO_STATUS_SUCCESS || c->cairo_surface_status(m_pdf) != CAIRO_STATUS_SUCCESS)
        return Fail(m_writeError ? m_writeError : static_cast<DWORD>(ERROR_WRITE_FAULT));
    return 1;
}

int PrinterDevice::End(HDC dc) {
    if (!m_docOpen) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return SP_ERROR;
    }
    if (m_pageOpen && EndPage(dc) == SP_ERROR) return SP_ERROR;
    Cairo()->cairo_surface_finish(m_pdf);
    const cairo_status_t status = Cairo()->cairo_surface_status(m_pdf);
    Cairo()->cairo_surface_destroy(m_pdf);
    m_pdf = nullptr;
    ReleaseFaces();
    if (status != CAIRO_STATUS_SUCCESS || !WriteOut())
        return Fail(m_writeError ? m_writeError : static_cast<DWORD>(ERROR_WRITE_FAULT));
    if (!FlushFileBuffers(m_file)) return Fail(GetLastError());
    CloseHandle(m_file);
    m_file = INVALID_HANDLE_VALUE;
    if (IsQueue()) {
        // The server keeps its own copy of a job it accepts.
        const int queued = plat::SubmitPrintFile(printer.name, plat::MapPath(m_tempFile), m_title, &queueError);
        if (queued <= 0) return Fail(ERROR_INVALID_PRINTER_NAME);
        DeleteFileW(m_tempFile.c_str());
        m_tempFile.clear();
        m_docOpen = false;
        return m_job;
    }
    if (!MoveFileExW(m_tempFile.c_str(), outputFile.c_str(), MOVEFILE_REPLACE_EXISTING)) return Fail(GetLastError());
    m_tempFile.clear();
    m_docOpen = false;
    return m_job;
}

int PrinterDevice::Abort() {
    if (!m_docOpen) {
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

    const size_t row = static_cast<size_t>(page.width) * 4;
    std::optional<SparePage::Page> spare = SparePage::Get().Take(page.width, page.height);
    HBITMAP bitmap = nullptr;
    void* bits = nullptr;
    if (spare) {
        bitmap = plat::AttachBitmap(spare->bitmap);
        bits = spare->bits;
    } else {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = page.width;
        info.bmiHeader.biHeight = -page.height;  // top-down, as the PDF image
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    }
    if (!bitmap || !bits) {
        if (bitmap) DeleteObject(bitmap);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    HDC dc = plat::CreateSurfaceDC(bitmap, 0, 0, nullptr);
    // The DC holds the page from here on; the device keeps it for the next
    // job, out of the handle table.
    std::shared_ptr<void> held = plat::DetachBitmap(bitmap);
    if (!dc) return nullptr;
    const size_t bytes = row * page.height;
    if (!spare) {
        // A new page is written whole right here: in huge pages it faults
        // in, and is unmapped at the end, 500 times less often. Only a hint;
        // the kernel may ignore it.
        if (const auto pageSize = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE)); pageSize > 0) {
            const uintptr_t from = (reinterpret_cast<uintptr_t>(bits) + pageSize - 1) & ~(pageSize - 1);
            const uintptr_t to = (reinterpret_cast<uintptr_t>(bits) + bytes) & ~(pageSize - 1);
            constexpr uintptr_t kHugePage = 2 << 20;  // below it there is nothing to gain
            if (to > from && to - from >= kHugePage) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
        }
    }
    if (spare) {
        // Blank paper again where the last job wrote, white too: the paper
        // is not the white GDI paints.
        RECT written{0, 0, page.width, page.height};
        plat::TakeSurfaceWritten(dc, &written);
        const RECT clear{std::clamp<LONG>(written.left, 0, page.width), std::clamp<LONG>(written.top, 0, page.height),
                         std::clamp<LONG>(written.right, 0, page.width),
                         std::clamp<LONG>(written.bottom, 0, page.height)};
        for (LONG y = clear.top; y < clear.bottom && clear.left < clear.right; ++y)
            std::memset(static_cast<uint8_t*>(bits) + static_cast<size_t>(y) * row +
                            static_cast<size_t>(clear.left) * 4,
                        0xFF, static_cast<size_t>(clear.right - clear.left) * 4);
    } else {
        std::memset(bits, 0xFF, bytes);
    }
    plat::TrackSurfaceInk(dc, TRUE);
    std::u16string file = output && *output && !IsPortName(output) ? std::u16string(output) : std::u16string();
    plat::SetDCDevice(dc, std::make_shared<PrinterDevice>(std::move(printer), page, std::move(file), std::move(held),
                                                          static_cast<uint8_t*>(bits)));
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
