// Logical fonts and their realisation: face names mapped to installed
// families (the platform's faces such as "Tahoma" stand for DejaVu faces),
// matched through fontconfig, taken from registered files or from font files
// added at run time, opened with FreeType at the pixel size the logical
// height asks for (the nearest size of a bitmap face), with the platform's
// metrics and synthetic bold and italic. FreeType is used under one lock:
// faces and glyph caches are shared between threads, and the faces used
// last are kept past their font objects.
#include "platform/platform.h"

#include "platform/gdi/DC.h"
#include "platform/gdi/FontInternal.h"
#include "platform/gdi/FontResource.h"
#include "platform/gdi/Text.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include FT_WINFONTS_H
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <future>
#include <map>
#include <mutex>
#include <tuple>

namespace plat::gdi {

std::mutex& FontLock() {
    static std::mutex* m = new std::mutex;
    return *m;
}

void* FontLibrary() {
    static FT_Library lib = [] {
        FT_Library l = nullptr;
        if (FT_Init_FreeType(&l) != 0) l = nullptr;
        return l;
    }();
    return lib;
}

namespace {

std::mutex& Lock() { return FontLock(); }

FT_Library Library() { return static_cast<FT_Library>(FontLibrary()); }

std::u16string Lower(std::u16string_view s) {
    std::u16string r(s);
    plat::MakeLower(r);
    return r;
}

std::map<std::u16string, std::string>& Registered() {
    static auto* m = new std::map<std::u16string, std::string>;
    return *m;
}

// Counts the changes of the registered files, so that a stock font realised
// under other files matches its face again.
unsigned g_registeredGeneration = 0;
// Counts the changes of every set of faces a logical font may match (the
// registered files and the added ones), for the fonts realised last.
unsigned g_faceSetGeneration = 0;

// The platform's face names and the installed families that stand for them.
std::string Family(const std::u16string& lowerFace, bool fixedPitch) {
    static const std::pair<const char16_t*, const char*> map[] = {
        {u"courier new", "DejaVu Sans Mono"},
        {u"courier", "DejaVu Sans Mono"},
        {u"lucida console", "DejaVu Sans Mono"},
        {u"consolas", "DejaVu Sans Mono"},
        {u"terminal", "DejaVu Sans Mono"},
        {u"fixedsys", "DejaVu Sans Mono"},
        {u"times new roman", "DejaVu Serif"},
        {u"times", "DejaVu Serif"},
        {u"georgia", "DejaVu Serif"},
    };
    for (auto& [name, family] : map)
        if (lowerFace == name) return family;
    if (lowerFace.empty()) return fixedPitch ? "DejaVu Sans Mono" : "DejaVu Sans";
    // Tahoma, Arial, MS Sans Serif, Segoe UI, Verdana, System and unknown
    // faces: a sans-serif face of the same proportions.
    static const char16_t* sans[] = {
        u"tahoma",   u"arial",   u"ms sans serif", u"ms shell dlg",         u"ms shell dlg 2",
        u"segoe ui", u"verdana", u"system",        u"microsoft sans serif", u"helvetica"};
    for (const char16_t* s : sans)
        if (lowerFace == s) return "DejaVu Sans";
    return plat::ToUtf8(lowerFace);
}

struct FileChoice {
    std::string path;  // or the cache key of an added face
    int index = 0;
    std::shared_ptr<const std::vector<uint8_t>> data;  // an added file's bytes
};

// The installed file for a family: fontconfig's answer depends on these
// alone and stays the same for the process (its configuration is read
// once), and each match costs a pass over every rule of the configuration,
// so the answers are kept. Called with the font lock held, or by the
// configuration's own start before any caller can get past it.
bool FontconfigMatch(const std::string& fam, bool fixed, bool bold, bool italic, FileChoice& out) {
    static auto* answers = new std::map<std::tuple<std::string, bool, bool, bool>, std::pair<std::string, int>>;
    const auto query = std::make_tuple(fam, fixed, bold, italic);
    if (auto it = answers->find(query); it != answers->end()) {
        out.path = it->second.first;
        out.index = it->second.second;
        return true;
    }
    FcPattern* pat = FcPatternCreate();
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(fam.c_str()));
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(fixed ? "DejaVu Sans Mono" : "DejaVu Sans"));
    FcPatternAddInteger(pat, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pat, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult res;
    FcPattern* m = FcFontMatch(nullptr, pat, &res);
    FcPatternDestroy(pat);
    if (!m) return false;
    FcChar8* file = nullptr;
    int index = 0;
    bool ok = FcPatternGetString(m, FC_FILE, 0, &file) == FcResultMatch;
    if (ok) {
        out.path = reinterpret_cast<const char*>(file);
        FcPatternGetInteger(m, FC_INDEX, 0, &index);
        out.index = index;
        (*answers)[query] = {out.path, index};
    }
    FcPatternDestroy(m);
    return ok;
}

const std::shared_future<bool>& FontconfigReady(bool ownThread = false);

// fontconfig's start, once, on the thread that asks first or on the one
// PrepareSystemFonts starts; that one also matches the face the windows'
// faces mostly stand for, plain and bold. Its caches are released at exit
// so leak checkers see none: after the start has ended, also when the
// program ends while it runs (a second instance ends at once).
std::shared_future<bool> StartFontconfig(bool ownThread) {
    auto init = [] { return FcInit() == FcTrue; };
    if (!ownThread)
        return std::async(std::launch::deferred,
                          [init] {
                              const bool ok = init();
                              if (ok) std::atexit([] { FcFini(); });
                              return ok;
                          })
            .share();
    auto started = std::async(std::launch::async, [init] {
                       plat::SetThreadName("font-config");
                       if (!init()) return false;
                       FileChoice ignored;
                       for (bool bold : {false, true}) FontconfigMatch("DejaVu Sans", false, bold, false, ignored);
                       return true;
                   }).share();
    std::atexit([] {
        if (FontconfigReady().get()) FcFini();
    });
    return started;
}

std::mutex g_fontconfigLock;
std::shared_future<bool>* g_fontconfig = nullptr;  // kept to the end: a prepared start may outlive main

const std::shared_future<bool>& FontconfigReady(bool ownThread) {
    std::lock_guard<std::mutex> guard(g_fontconfigLock);
    if (!g_fontconfig) g_fontconfig = new std::shared_future<bool>(StartFontconfig(ownThread));
    return *g_fontconfig;
}

bool Match(const LOGFONTW& lf, FileChoice& out) {
    std::u16string face =
        Lower(std::u16string(lf.lfFaceName, std::find(lf.lfFaceName, lf.lfFaceName + LF_FACESIZE, u'\0')));
    auto& reg = Registered();
    if (auto it = reg.find(face); it != reg.end()) {
        out.path = it->second;
        return true;
    }
    // Added files come before the catch-all file, so that tests which stand
    // one file in for every face still see the faces they add by name.
    if (AddedChoice added; MatchAddedFace(face, lf, added)) {
        out.path = std::move(added.key);
        out.index = added.index;
        out.data = std::move(added.data);
        return true;
    }
    if (auto it = reg.find(u""); it != reg.end()) {
        out.path = it->second;
        return true;
    }
    if (!FontconfigReady().get()) return false;
    bool fixed = (lf.lfPitchAndFamily & 3) == FIXED_PITCH || (lf.lfPitchAndFamily & 0xF0) == FF_MODERN;
    std::string fam = Family(face, fixed);
    return FontconfigMatch(fam, fixed, lf.lfWeight >= 600, lf.lfItalic != 0, out);
}

using Key = std::tuple<std::string, int, int, int, int, bool, bool, bool, bool, int>;

std::map<Key, std::weak_ptr<RealFont>>& Cache() {
    static auto* c = new std::map<Key, std::weak_ptr<RealFont>>;
    return *c;
}

// The realised fonts used last, the latest first, kept after their font
// objects are deleted. Reports and screens create and delete the same few
// fonts for every field they draw; opening the face again maps the file,
// runs its hinting set-up and renders every glyph anew. The faces are used
// under the font lock, as every face, so one list serves every thread.
constexpr size_t kKeptFonts = 32;
constexpr int kKeptFontMaxPpem = 256;

std::vector<std::shared_ptr<RealFont>>& Kept() {
    static auto* v = new std::vector<std::shared_ptr<RealFont>>;
    return *v;
}

unsigned long g_facesOpened = 0;

// Under the font lock; the font that falls out is handed back, to be
// destroyed after the lock (its destructor takes it).
void Keep(const std::shared_ptr<RealFont>& f, std::shared_ptr<RealFont>& dropped) {
    auto& kept = Kept();
    if (auto it = std::find(kept.begin(), kept.end(), f); it != kept.end()) {
        std::rotate(kept.begin(), it, it + 1);
        return;
    }
    if (kept.size() == kKeptFonts) {
        dropped = std::move(kept.back());
        kept.pop_back();
    }
    kept.insert(kept.begin(), f);
}

int Round(double v) { return static_cast<int>(std::lround(v)); }

// A bitmap face at the strike nearest to the logical height, with the
// metrics of its font header; bitmap faces neither scale nor rotate, as the
// platform's raster fonts.
void OpenBitmap(const LOGFONTW& lf, FT_Face face, RealFont& f) {
    FT_WinFNT_HeaderRec hdr{};
    bool fnt = FT_Get_WinFNT_Header(face, &hdr) == 0;
    // Bitmap font files map their character codes through a table FreeType
    // does not select by itself (it is no Unicode table).
    if (!face->charmap && face->num_charmaps > 0) FT_Set_Charmap(face, face->charmaps[0]);
    int best = 0;
    if (face->num_fixed_sizes > 1) {
        int64_t h = lf.lfHeight == 0 ? -13 : lf.lfHeight;
        int64_t bestDiff = INT64_MAX;
        for (int i = 0; i < face->num_fixed_sizes; ++i) {
            int64_t cell = face->available_sizes[i].height;
            int64_t d = h > 0 ? std::abs(cell - h) : std::abs(cell + h);
            if (d < bestDiff) {
                bestDiff = d;
                best = i;
            }
        }
    }
    if (face->num_fixed_sizes > 0) FT_Select_Size(face, best);
    const FT_Size_Metrics& m = face->size->metrics;
    if (fnt) {
        f.ascent = hdr.ascent;
        f.descent = std::max(0, hdr.pixel_height - hdr.ascent);
        f.internalLeading = hdr.internal_leading;
        f.externalLeading = hdr.external_leading;
        f.aveWidth = std::max<int>(1, hdr.avg_width);
        f.maxWidth = std::max<int>(1, hdr.max_width);
    } else {
        f.ascent = static_cast<int>((m.ascender + 63) >> 6);
        f.descent = static_cast<int>((-m.descender + 63) >> 6);
        f.aveWidth = std::max(1, static_cast<int>(m.max_advance >> 6) / 2);
        f.maxWidth = std::max(1, static_cast<int>(m.max_advance >> 6));
    }
    f.ppem = std::max(1, f.ascent + f.descent - f.internalLeading);
    f.underlineThick = 1;
    f.underlinePos = 1;
    f.strikePos = std::max(1, (f.ascent - f.internalLeading) / 3);
    f.outline = false;
}

std::shared_ptr<RealFont> Open(const LOGFONTW& lf, const FileChoice& file) {
    FT_Library lib = Library();
    if (!lib) return nullptr;
    FT_Face face = nullptr;
    if (file.data) {
        if (FT_New_Memory_Face(lib, file.data->data(), static_cast<FT_Long>(file.data->size()), file.index, &face) != 0)
            return nullptr;
    } else if (FT_New_Face(lib, file.path.c_str(), file.index, &face) != 0) {
        return nullptr;
    }
    ++g_facesOpened;
    auto f = std::make_shared<RealFont>();
    f->ftFace = face;
    f->data = file.data;
    if (!file.data) f->filePath = file.path;
    f->fileIndex = file.index;
    if (!FT_IS_SCALABLE(face)) {
        OpenBitmap(lf, face, *f);
        f->weight = lf.lfWeight ? lf.lfWeight : FW_NORMAL;
        f->italic = lf.lfItalic != 0;
        f->underline = lf.lfUnderline != 0;
        f->strikeOut = lf.lfStrikeOut != 0;
        f->fixedPitch = FT_IS_FIXED_WIDTH(face);
        f->synthBold = f->weight >= 600 && !(face->style_flags & FT_STYLE_FLAG_BOLD);
        std::string fam = face->family_name ? face->family_name : "";
        // Bitmap font headers hold their face name in the Windows code page.
        f->face = IsValidUtf8(fam) ? FromUtf8(fam) : FromLatin1(fam);
        return f;
    }
    int upem = face->units_per_EM ? face->units_per_EM : 2048;
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    auto* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
    double winAsc = os2 ? os2->usWinAscent : face->ascender;
    double winDesc = os2 ? os2->usWinDescent : -face->descender;
    if (winAsc + winDesc <= 0) {
        winAsc = upem * 0.8;
        winDesc = upem * 0.2;
    }
    // A negative height is the em size; a positive one the cell height.
    int64_t h = lf.lfHeight == 0 ? -13 : lf.lfHeight;
    int ppem = h < 0 ? static_cast<int>(std::min<int64_t>(-h, 2048))
                     : std::max(1, Round(std::min<int64_t>(h, 4096) * upem / (winAsc + winDesc)));
    ppem = std::clamp(ppem, 1, 2048);
    double scale = static_cast<double>(ppem) / upem;
    double avg = os2 && os2->xAvgCharWidth > 0 ? os2->xAvgCharWidth * scale : ppem / 2.0;
    int ppemX = ppem;
    if (lf.lfWidth > 0 && avg > 0) ppemX = std::clamp(Round(ppem * std::min<double>(lf.lfWidth, 4096) / avg), 1, 4096);
    FT_Set_Pixel_Sizes(face, static_cast<FT_UInt>(ppemX), static_cast<FT_UInt>(ppem));
    f->ppem = ppem;
    f->ascent = Round(winAsc * scale);
    f->descent = Round(winDesc * scale);
    f->internalLeading = std::max(0, f->ascent + f->descent - ppem);
    if (hhea) {
        double line = (hhea->Ascender - hhea->Descender + hhea->Line_Gap) * scale;
        f->externalLeading = std::max(0, Round(line) - (f->ascent + f->descent));
    }
    f->aveWidth = std::max(1, Round(avg * ppemX / ppem));
    f->maxWidth = std::max(1, Round((face->bbox.xMax - face->bbox.xMin) * scale * ppemX / ppem));
    f->weight = lf.lfWeight ? lf.lfWeight : FW_NORMAL;
    f->italic = lf.lfItalic != 0;
    f->underline = lf.lfUnderline != 0;
    f->strikeOut = lf.lfStrikeOut != 0;
    f->fixedPitch = FT_IS_FIXED_WIDTH(face);
    f->escapement = lf.lfEscapement % 3600;
    f->synthBold = f->weight >= 600 && !(face->style_flags & FT_STYLE_FLAG_BOLD);
    f->synthItalic = f->italic && !(face->style_flags & FT_STYLE_FLAG_ITALIC);
    f->underlineThick = std::max(1, Round(face->underline_thickness * scale));
    f->underlinePos = std::max(1, Round(-face->underline_position * scale));
    f->strikePos = std::max(1, Round((os2 && os2->yStrikeoutPosition ? os2->yStrikeoutPosition : upem / 4) * scale));
    f->face = FromUtf8(face->family_name ? face->family_name : "");
    if (f->escapement) {
        double a = f->escapement * 3.14159265358979323846 / 1800.0;
        FT_Matrix m;
        m.xx = static_cast<FT_Fixed>(std::lround(std::cos(a) * 65536));
        m.xy = static_cast<FT_Fixed>(std::lround(-std::sin(a) * 65536));
        m.yx = static_cast<FT_Fixed>(std::lround(std::sin(a) * 65536));
        m.yy = static_cast<FT_Fixed>(std::lround(std::cos(a) * 65536));
        FT_Set_Transform(face, &m, nullptr);
    }
    return f;
}

}  // namespace

// A glyph of a bitmap face: its own pixels (grey ones thresholded), one
// column wider with synthetic bold.
void RealFont::LoadBitmapGlyph(void* ftFaceIn, unsigned index, Glyph& gl) {
    FT_Face face = static_cast<FT_Face>(ftFaceIn);
    if (FT_Load_Glyph(face, index, FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) != 0) return;
    FT_GlyphSlot slot = face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_BITMAP) return;
    const FT_Bitmap& bm = slot->bitmap;
    int w = static_cast<int>(bm.width), rows = static_cast<int>(bm.rows);
    if (w > 4096 || rows > 4096) return;
    int extra = synthBold && w > 0 ? 1 : 0;
    gl.left = slot->bitmap_left;
    gl.top = slot->bitmap_top;
    gl.width = w + extra;
    gl.rows = rows;
    gl.pitch = (gl.width + 7) / 8;
    gl.bits.assign(static_cast<size_t>(gl.pitch) * rows, 0);
    for (int y = 0; y < rows; ++y) {
        // A negative pitch means the rows run upwards from the buffer's start.
        const uint8_t* src = bm.buffer + static_cast<ptrdiff_t>(bm.pitch >= 0 ? y : rows - 1 - y) * std::abs(bm.pitch);
        uint8_t* dst = &gl.bits[static_cast<size_t>(y) * gl.pitch];
        for (int x = 0; x < w; ++x) {
            bool on = false;
            switch (bm.pixel_mode) {
            case FT_PIXEL_MODE_MONO: on = (src[x >> 3] >> (7 - (x & 7))) & 1; break;
            case FT_PIXEL_MODE_GRAY: on = src[x] >= 128; break;
            case FT_PIXEL_MODE_BGRA: on = src[x * 4 + 3] >= 128; break;
            default: break;
            }
            if (!on) continue;
            for (int k = 0; k <= extra; ++k) dst[(x + k) >> 3] |= static_cast<uint8_t>(0x80 >> ((x + k) & 7));
        }
    }
    gl.advX = slot->advance.x + extra * 64;
    gl.advY = 0;
    gl.advance = static_cast<int>((slot->advance.x + 32) >> 6) + extra;
}

RealFont::~RealFont() {
    if (ftFace) {
        std::lock_guard<std::mutex> g(Lock());
        FT_Done_Face(static_cast<FT_Face>(ftFace));
    }
}

const Glyph& RealFont::Get(char32_t c) {
    if (c < m_latin.size())
        if (const Glyph* known = m_latin[c].load(std::memory_order_acquire)) return *known;
    std::lock_guard<std::mutex> g(Lock());
    auto it = glyphs.find(c);
    if (it != glyphs.end()) {
        if (c < m_latin.size()) m_latin[c].store(it->second.get(), std::memory_order_release);
        return *it->second;
    }
    auto gl = std::make_unique<Glyph>();
    FT_Face face = static_cast<FT_Face>(ftFace);
    FT_UInt index = FT_Get_Char_Index(face, c);
    if (!outline) {
        LoadBitmapGlyph(face, index, *gl);
    } else if (FT_Load_Glyph(face, index, FT_LOAD_TARGET_MONO | FT_LOAD_NO_BITMAP) == 0) {
        FT_GlyphSlot slot = face->glyph;
        long extra = 0;
        if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
            if (synthItalic) {
                FT_Matrix shear{0x10000, 0x0366A, 0, 0x10000};
                FT_Outline_Transform(&slot->outline, &shear);
            }
            if (synthBold) {
                // One pixel wider, as the platform's simulated bold.
                FT_Outline_EmboldenXY(&slot->outline, 64, 0);
                extra = 64;
            }
        }
        if (FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) == 0) {
            const FT_Bitmap& bm = slot->bitmap;
            gl->left = slot->bitmap_left;
            gl->top = slot->bitmap_top;
            gl->width = static_cast<int>(bm.width);
            gl->rows = static_cast<int>(bm.rows);
            gl->pitch = (gl->width + 7) / 8;
            gl->bits.assign(static_cast<size_t>(gl->pitch) * gl->rows, 0);
            for (int y = 0; y < gl->rows; ++y) {
                const uint8_t* src = bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch;
                std::memcpy(&gl->bits[static_cast<size_t>(y) * gl->pitch], src, static_cast<size_t>(gl->pitch));
            }
        }
        gl->advX = slot->advance.x + extra;
        gl->advY = slot->advance.y;
        gl->advance = static_cast<int>((slot->advance.x + extra + 32) >> 6);
        if (escapement) gl->advance = static_cast<int>((slot->linearHoriAdvance + 0x8000) >> 16) + (extra ? 1 : 0);
    }
    const Glyph& ref = *gl;
    glyphs.emplace(c, std::move(gl));
    if (c < m_latin.size()) m_latin[c].store(&ref, std::memory_order_release);
    return ref;
}

void ForgetKept(const std::vector<uint8_t>* data, std::vector<std::shared_ptr<RealFont>>& out) {
    auto& kept = Kept();
    for (auto it = kept.begin(); it != kept.end();)
        if (!data || it->get()->data.get() == data) {
            out.push_back(std::move(*it));
            it = kept.erase(it);
        } else {
            ++it;
        }
}

unsigned long FacesOpened() {
    std::lock_guard<std::mutex> g(Lock());
    return g_facesOpened;
}

size_t RealizedFaceEntries() {
    std::lock_guard<std::mutex> g(Lock());
    return Cache().size();
}

namespace {

bool SameLogFont(const LOGFONTW& a, const LOGFONTW& b) {
    return a.lfHeight == b.lfHeight && a.lfWidth == b.lfWidth && a.lfEscapement == b.lfEscapement &&
           a.lfOrientation == b.lfOrientation && a.lfWeight == b.lfWeight && a.lfItalic == b.lfItalic &&
           a.lfUnderline == b.lfUnderline && a.lfStrikeOut == b.lfStrikeOut && a.lfCharSet == b.lfCharSet &&
           a.lfOutPrecision == b.lfOutPrecision && a.lfClipPrecision == b.lfClipPrecision &&
           a.lfQuality == b.lfQuality && a.lfPitchAndFamily == b.lfPitchAndFamily &&
           std::u16string_view(a.lfFaceName,
                               std::find(a.lfFaceName, a.lfFaceName + LF_FACESIZE, u'\0') - a.lfFaceName) ==
               std::u16string_view(b.lfFaceName,
                                   std::find(b.lfFaceName, b.lfFaceName + LF_FACESIZE, u'\0') - b.lfFaceName);
}

// The logical fonts realised last and their faces, under the font lock:
// screens and reports make a font object for every field they draw, and
// matching its face by name costs more than drawing the field's text.
struct RecentFont {
    LOGFONTW lf{};
    unsigned generation = 0;
    std::weak_ptr<RealFont> real;
};
constexpr size_t kRecentFonts = 8;
std::array<RecentFont, kRecentFonts> g_recent;
size_t g_nextRecent = 0;

}  // namespace

void FaceSetChanged() { ++g_faceSetGeneration; }

std::shared_ptr<RealFont> Realize(Font& f) {
    // A face given up goes after the lock: its destructor takes the lock.
    std::shared_ptr<void> previous;
    std::shared_ptr<RealFont> dropped;
    std::lock_guard<std::mutex> g(Lock());
    // Stock fonts live as long as the process: one realised while a test's
    // file stood in for every face must not keep that face once it is gone.
    if (f.realized && (!f.stock || f.realizedWith == g_registeredGeneration))
        return std::static_pointer_cast<RealFont>(f.realized);
    previous = std::move(f.realized);
    // The same logical font realised lately, under the same faces, is the
    // same face and size.
    for (const RecentFont& r : g_recent)
        if (r.generation == g_faceSetGeneration && SameLogFont(r.lf, f.lf))
            if (std::shared_ptr<RealFont> real = r.real.lock()) {
                if (real->ppem <= kKeptFontMaxPpem) Keep(real, dropped);
                f.realized = real;
                f.realizedWith = g_registeredGeneration;
                return real;
            }
    FileChoice file;
    std::shared_ptr<RealFont> real;
    if (Match(f.lf, file)) {
        const LOGFONTW& lf = f.lf;
        Key key{file.path,        file.index,          lf.lfHeight,         lf.lfWidth, lf.lfWeight >= 600 ? 700 : 400,
                lf.lfItalic != 0, lf.lfUnderline != 0, lf.lfStrikeOut != 0, false,      lf.lfEscapement};
        auto& cache = Cache();
        if (auto it = cache.find(key); it != cache.end()) real = it->second.lock();
        if (!real) {
            real = Open(lf, file);
            if (real) {
                real->weight = lf.lfWeight ? lf.lfWeight : FW_NORMAL;
                // Opening a face is the slow path: the entries of faces
                // nobody holds any more go with it, so the map stays as large
                // as the fonts in use.
                std::erase_if(cache, [](const auto& entry) { return entry.second.expired(); });
                cache[key] = real;
            }
        }
        // A large size's glyphs are large and seldom drawn again: not kept.
        if (real && real->ppem <= kKeptFontMaxPpem) Keep(real, dropped);
        if (real) {
            g_recent[g_nextRecent] = RecentFont{f.lf, g_faceSetGeneration, real};
            g_nextRecent = (g_nextRecent + 1) % kRecentFonts;
        }
    }
    f.realized = real;
    f.realizedWith = g_registeredGeneration;
    return real;
}

std::u32string Chars(const char16_t* text, size_t n) {
    std::u32string out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        out.push_back(c);
    }
    return out;
}

}  // namespace plat::gdi

using namespace plat::gdi;

namespace plat {

// A registered file may be written anew under the same path (tests do), and
// a kept face reads its file through a mapping: the kept fonts go whenever
// the registered files change.
bool RegisterFontFile(std::u16string_view face, const std::string& hostPath) {
    std::vector<std::shared_ptr<RealFont>> dropped;  // destroyed after the lock
    std::lock_guard<std::mutex> g(Lock());
    FT_Library lib = Library();
    FT_Face probe = nullptr;
    if (!lib || FT_New_Face(lib, hostPath.c_str(), 0, &probe) != 0) return false;
    FT_Done_Face(probe);
    Registered()[Lower(face)] = hostPath;
    ++g_registeredGeneration;
    FaceSetChanged();
    ForgetKept(nullptr, dropped);
    return true;
}

void ClearFontFiles() {
    std::vector<std::shared_ptr<RealFont>> dropped;
    std::lock_guard<std::mutex> g(Lock());
    Registered().clear();
    ++g_registeredGeneration;
    FaceSetChanged();
    ForgetKept(nullptr, dropped);
}

void PrepareSystemFonts() { FontconfigReady(true); }

}  // namespace plat

HFONT CreateFontIndirectW(const LOGFONTW* lf) {
    if (!lf) {
        SetLastError(87);
        return nullptr;
    }
    auto f = std::make_shared<Font>();
    f->lf = *lf;
    f->lf.lfFaceName[LF_FACESIZE - 1] = 0;
    return static_cast<HFONT>(Register(f));
}

HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                  DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                  DWORD pitchAndFamily, LPCWSTR face) {
    LOGFONTW lf{};
    lf.lfHeight = height;
    lf.lfWidth = width;
    lf.lfEscapement = escapement;
    lf.lfOrientation = orientation;
    lf.lfWeight = weight;
    lf.lfItalic = static_cast<BYTE>(italic);
    lf.lfUnderline = static_cast<BYTE>(underline);
    lf.lfStrikeOut = static_cast<BYTE>(strikeOut);
    lf.lfCharSet = static_cast<BYTE>(charSet);
    lf.lfOutPrecision = static_cast<BYTE>(outPrecision);
    lf.lfClipPrecision = static_cast<BYTE>(clipPrecision);
    lf.lfQuality = static_cast<BYTE>(quality);
    lf.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
    if (face)
        for (int i = 0; i < LF_FACESIZE - 1 && face[i]; ++i) lf.lfFaceName[i] = face[i];
    return CreateFontIndirectW(&lf);
}
