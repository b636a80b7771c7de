// Realised fonts: a FreeType face at one pixel size with the platform's
// metrics, and its cache of monochrome glyphs; the font lock and the faces
// of font files added at run time. Shared by the text sources.
#pragma once

#include "platform/gdi/GdiInternal.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace plat::gdi {

struct Glyph {
    int left = 0;  // from the pen position to the first column
    int top = 0;  // rows above the baseline
    int width = 0;
    int rows = 0;
    int pitch = 0;
    int advance = 0;  // whole pixels along the baseline
    long advX = 0, advY = 0;  // 26.6 advance vector (rotated text)
    std::vector<uint8_t> bits;  // one bit per pixel, high bit first
    bool Bit(int x, int y) const { return (bits[static_cast<size_t>(y) * pitch + (x >> 3)] >> (7 - (x & 7))) & 1; }
};

class RealFont {
public:
    ~RealFont();
    // The glyph of a character (the missing-glyph shape when the face has none).
    const Glyph& Get(char32_t c);

    std::u16string face;
    int ppem = 0;
    int ascent = 0, descent = 0, internalLeading = 0, externalLeading = 0;
    int aveWidth = 0, maxWidth = 0, weight = FW_NORMAL;
    bool italic = false, underline = false, strikeOut = false, fixedPitch = false;
    int underlinePos = 1, underlineThick = 1, strikePos = 0;  // pixels below (underline) / above (strike) the baseline
    int escapement = 0;  // tenths of a degree
    bool synthBold = false, synthItalic = false;
    bool outline = true;  // false for bitmap (raster) faces

    void* ftFace = nullptr;  // FT_Face
    std::string filePath;  // the installed file of the face; empty for an added one
    int fileIndex = 0;
    // The bytes of an added font file the face reads from; they outlive the
    // file's removal for as long as a font object holds this face.
    std::shared_ptr<const std::vector<uint8_t>> data;
    std::unordered_map<char32_t, std::unique_ptr<Glyph>> glyphs;

private:
    // The glyphs of the first 256 characters once made, read without the
    // font lock: a glyph lives as long as its font, and text is mostly them.
    std::array<std::atomic<const Glyph*>, 256> m_latin{};
    void LoadBitmapGlyph(void* ftFace, unsigned index, Glyph& gl);
};

// The lock under which FreeType, the realised fonts and the font registries
// are used, and the FreeType library (NULL when it cannot start).
std::mutex& FontLock();
void* FontLibrary();  // FT_Library

// A face of a font file added at run time.
struct AddedChoice {
    std::shared_ptr<const std::vector<uint8_t>> data;
    int index = 0;
    std::string key;  // names the face in the realised-font cache
};
// Under the font lock: the added face of a family (lower case) that fits the
// logical font best, false when no added file has that family.
bool MatchAddedFace(const std::u16string& lowerFace, const LOGFONTW& lf, AddedChoice& out);

// The realised font of a logical font, made on first use; the latest ones
// outlive their font objects, so that a font made again finds its face.
std::shared_ptr<RealFont> Realize(Font& f);
// Under the font lock: the faces a logical font may match have changed
// (a file registered, added or removed).
void FaceSetChanged();
// Under the font lock: lets go of the kept realised fonts that read from
// these bytes (every kept font for null) into out, which the caller clears
// after releasing the lock.
void ForgetKept(const std::vector<uint8_t>* data, std::vector<std::shared_ptr<RealFont>>& out);
// The number of font faces opened so far (tests see the kept faces by it).
unsigned long FacesOpened();
// The entries of the map from logical fonts to their realised faces.
size_t RealizedFaceEntries();
// Text characters of UTF-16 text (surrogate pairs joined).
std::u32string Chars(const char16_t* text, size_t n);

}  // namespace plat::gdi
