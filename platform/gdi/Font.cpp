// Logical fonts and their realisation: face names mapped to installed
// families (the platform's faces such as "Tahoma" stand for DejaVu faces),
// matched through fontconfig or taken from registered files, opened with
// FreeType at the pixel size the logical height asks for, with the
// platform's metrics and synthetic bold and italic. FreeType is used under
// one lock: faces and glyph caches are shared between threads.
#include "platform/platform.h"

#include "platform/gdi/DC.h"
#include "platform/gdi/FontInternal.h"
#include "platform/gdi/Text.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>

namespace plat::gdi {

namespace {

std::mutex& Lock() {
    static std::mutex* m = new std::mutex;
    return *m;
}

FT_Library Library() {
    static FT_Library lib = [] {
        FT_Library l = nullptr;
        if (FT_Init_FreeType(&l) != 0) l = nullptr;
        return l;
    }();
    return lib;
}

std::u16string Lower(std::u16string_view s) {
    std::u16string r(s);
    plat::MakeLower(r);
    return r;
}

std::map<std::u16string, std::string>& Registered() {
    static auto* m = new std::map<std::u16string, std::string>;
    return *m;
}

// The platform's face names and the installed families that stand for them.
std::string Family(const std::u16string& lowerFace, bool fixedPitch) {
    static const std::pair<const char16_t*, const char*> map[] = {
        {u"courier new", "DejaVu Sans Mono"}, {u"courier", "DejaVu Sans Mono"},
        {u"lucida console", "DejaVu Sans Mono"}, {u"consolas", "DejaVu Sans Mono"},
        {u"terminal", "DejaVu Sans Mono"},    {u"fixedsys", "DejaVu Sans Mono"},
        {u"times new roman", "DejaVu Serif"}, {u"times", "DejaVu Serif"},
        {u"georgia", "DejaVu Serif"},
    };
    for (auto& [name, family] : map)
        if (lowerFace == name) return family;
    if (lowerFace.empty()) return fixedPitch ? "DejaVu Sans Mono" : "DejaVu Sans";
    // Tahoma, Arial, MS Sans Serif, Segoe UI, Verdana, System and unknown
    // faces: a sans-serif face of the same proportions.
    static const char16_t* sans[] = {u"tahoma", u"arial", u"ms sans serif", u"ms shell dlg", u"ms shell dlg 2",
                                     u"segoe ui", u"verdana", u"system", u"microsoft sans serif", u"helvetica"};
    for (const char16_t* s : sans)
        if (lowerFace == s) return "DejaVu Sans";
    return plat::ToUtf8(lowerFace);
}

struct FileChoice {
    std::string path;
    int index = 0;
};

bool Match(const LOGFONTW& lf, FileChoice& out) {
    std::u16string face = Lower(std::u16string(lf.lfFaceName, std::find(lf.lfFaceName, lf.lfFaceName + LF_FACESIZE, u'\0')));
    auto& reg = Registered();
    if (auto it = reg.find(face); it != reg.end()) {
        out.path = it->second;
        return true;
    }
    if (auto it = reg.find(u""); it != reg.end()) {
        out.path = it->second;
        return true;
    }
    // fontconfig's caches are released at exit so leak checkers see none.
    static bool fcReady = [] {
        bool ok = FcInit() == FcTrue;
        if (ok) std::atexit([] { FcFini(); });
        return ok;
    }();
    if (!fcReady) return false;
    bool fixed = (lf.lfPitchAndFamily & 3) == FIXED_PITCH || (lf.lfPitchAndFamily & 0xF0) == FF_MODERN;
    FcPattern* pat = FcPatternCreate();
    std::string fam = Family(face, fixed);
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(fam.c_str()));
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(fixed ? "DejaVu Sans Mono" : "DejaVu Sans"));
    FcPatternAddInteger(pat, FC_WEIGHT, lf.lfWeight >= 600 ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pat, FC_SLANT, lf.lfItalic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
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
    }
    FcPatternDestroy(m);
    return ok;
}

using Key = std::tuple<std::string, int, int, int, int, bool, bool, bool, bool, int>;

std::map<Key, std::weak_ptr<RealFont>>& Cache() {
    static auto* c = new std::map<Key, std::weak_ptr<RealFont>>;
    return *c;
}

int Round(double v) { return static_cast<int>(std::lround(v)); }

std::shared_ptr<RealFont> Open(const LOGFONTW& lf, const FileChoice& file) {
    FT_Library lib = Library();
    if (!lib) return nullptr;
    FT_Face face = nullptr;
    if (FT_New_Face(lib, file.path.c_str(), file.index, &face) != 0) return nullptr;
    auto f = std::make_shared<RealFont>();
    f->ftFace = face;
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

} // namespace

RealFont::~RealFont() {
    if (ftFace) {
        std::lock_guard<std::mutex> g(Lock());
        FT_Done_Face(static_cast<FT_Face>(ftFace));
    }
}

const Glyph& RealFont::Get(char32_t c) {
    std::lock_guard<std::mutex> g(Lock());
    auto it = glyphs.find(c);
    if (it != glyphs.end()) return *it->second;
    auto gl = std::make_unique<Glyph>();
    FT_Face face = static_cast<FT_Face>(ftFace);
    FT_UInt index = FT_Get_Char_Index(face, c);
    if (FT_Load_Glyph(face, index, FT_LOAD_TARGET_MONO | FT_LOAD_NO_BITMAP) == 0) {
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
    return ref;
}

std::shared_ptr<RealFont> Realize(Font& f) {
    std::lock_guard<std::mutex> g(Lock());
    if (f.realized) return std::static_pointer_cast<RealFont>(f.realized);
    FileChoice file;
    std::shared_ptr<RealFont> real;
    if (Match(f.lf, file)) {
        const LOGFONTW& lf = f.lf;
        Key key{file.path, file.index, lf.lfHeight, lf.lfWidth, lf.lfWeight >= 600 ? 700 : 400, lf.lfItalic != 0,
                lf.lfUnderline != 0, lf.lfStrikeOut != 0, false, lf.lfEscapement};
        auto& cache = Cache();
        if (auto it = cache.find(key); it != cache.end()) real = it->second.lock();
        if (!real) {
            real = Open(lf, file);
            if (real) {
                real->weight = lf.lfWeight ? lf.lfWeight : FW_NORMAL;
                cache[key] = real;
            }
        }
    }
    f.realized = real;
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

} // namespace plat::gdi

using namespace plat::gdi;

namespace plat {

bool RegisterFontFile(std::u16string_view face, const std::string& hostPath) {
    std::lock_guard<std::mutex> g(Lock());
    FT_Library lib = Library();
    FT_Face probe = nullptr;
    if (!lib || FT_New_Face(lib, hostPath.c_str(), 0, &probe) != 0) return false;
    FT_Done_Face(probe);
    Registered()[Lower(face)] = hostPath;
    return true;
}

void ClearFontFiles() {
    std::lock_guard<std::mutex> g(Lock());
    Registered().clear();
}

} // namespace plat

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
