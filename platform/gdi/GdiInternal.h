// The objects behind GDI handles, shared by the sources of the raster: the
// handle table, band regions, bitmaps with their pixel formats, pens,
// brushes, fonts, device contexts and the span painter that every primitive
// draws through. Not for callers outside platform/gdi and platform/image.
#pragma once

#include "platform/gdi/GdiTypes.h"
#include "platform/gdi/Palette.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

namespace plat {
class DCDevice;
}

namespace plat::gdi {

struct Object {
    virtual ~Object() = default;
    virtual DWORD Type() const = 0;
    bool stock = false;
    // Number of DCs that have the object selected now; such an object cannot
    // be deleted. Stock objects are selected from many threads at once.
    std::atomic<int> selected{0};
    // The object's handle while it is registered (0 after): asked on every
    // select, so it is read here without the table's lock.
    std::atomic<uintptr_t> handle{0};
};

HGDIOBJ Register(std::shared_ptr<Object> obj);
std::shared_ptr<Object> Lookup(HGDIOBJ h);
// The object of a handle as its class, or null. The type code names the
// class (T::Is): no cast through the type information.
template <class T>
std::shared_ptr<T> LookupAs(HGDIOBJ h) {
    std::shared_ptr<Object> o = Lookup(h);
    if (!o || !T::Is(*o)) return nullptr;
    return std::static_pointer_cast<T>(std::move(o));
}
// Removes a handle from the table (the object lives on while a DC holds it).
void Unregister(HGDIOBJ h);
// The handle of a registered object, or NULL.
HGDIOBJ HandleOf(const Object* obj);

// Coordinates beyond this are cut to it; shapes whose box is wider or taller
// than kMaxScan (other than rectangles) draw nothing.
constexpr int kCoordLimit = 1 << 27;
constexpr int kMaxScan = 1 << 16;
inline int ClampCoord(int64_t v) {
    return v < -kCoordLimit ? -kCoordLimit : v > kCoordLimit ? kCoordLimit : static_cast<int>(v);
}
// A box's edges cut to the limit, left above right and top above bottom.
inline void ClampBox(int& l, int& t, int& r, int& b) {
    l = ClampCoord(l);
    t = ClampCoord(t);
    r = ClampCoord(r);
    b = ClampCoord(b);
    if (l > r) std::swap(l, r);
    if (t > b) std::swap(t, b);
}

// ---- Regions: y-x banded rectangles ----------------------------------------
// A band covers rows [top, bottom) and holds sorted, disjoint, non-touching
// x intervals [xs[2i], xs[2i+1]). Bands are sorted, disjoint, and two
// touching bands never hold the same intervals.
struct Band {
    int top, bottom;
    std::vector<int> xs;
};

class Rgn {
public:
    Rgn() = default;
    static Rgn FromRect(int l, int t, int r, int b);
    // From one row of intervals per scanline starting at row y0.
    static Rgn FromRows(int y0, const std::vector<std::vector<int>>& rows);
    static Rgn Combine(const Rgn& a, const Rgn& b, int mode);
    bool Empty() const { return bands.empty(); }
    RECT Box() const;
    int Kind() const;
    void Offset(int dx, int dy);
    bool Contains(int x, int y) const;
    bool Intersects(const RECT& r) const;
    // Whether every pixel of the box (made as FromRect makes it) is in the
    // region; an empty box is.
    bool Covers(int l, int t, int r, int b) const;
    bool operator==(const Rgn& o) const;
    // The intervals of row y, or null.
    const std::vector<int>* Row(int y) const;

    std::vector<Band> bands;

private:
    void Normalize();
};

struct RegionObj : Object {
    DWORD Type() const override { return OBJ_REGION; }
    static bool Is(const Object& o) { return o.Type() == OBJ_REGION; }
    Rgn rgn;
};

// ---- Bitmaps ---------------------------------------------------------------
struct DC;

// The pixels of a bitmap, zeroed when made: calloc'ed, so that a large one
// (the desktop surface) gets the system's zero pages instead of a clearing
// pass over all of its bytes. They start on 64 bytes, and a large bitmap's
// at a place in its 4 KB page that moves on from one bitmap to the next:
// two surfaces from the heap side by side would otherwise lie a few bytes
// apart modulo 4 KB, where the C library's copy of a row (rep movsb) runs
// about fifteen times slower on some processors.
class PixelStorage {
public:
    PixelStorage() = default;
    PixelStorage(const PixelStorage&) = delete;
    PixelStorage& operator=(const PixelStorage&) = delete;
    ~PixelStorage() { Release(); }
    void AssignZeroed(size_t n) { Allocate(n, true); }
    void Assign(const uint8_t* begin, const uint8_t* end);
    uint8_t* data() const { return m_data; }
    size_t size() const { return m_n; }

private:
    void Allocate(size_t n, bool zeroed);
    void Release();
    void* m_block = nullptr;  // what the C library gave
    size_t m_blockSize = 0;
    uint8_t* m_data = nullptr;
    size_t m_n = 0;
};

// Copies n bytes of pixels as memmove does, without the C library's slow
// case of a destination up to 63 bytes past the source modulo 4 KB (which a
// copy between two bitmaps meets whatever their placement when the columns
// differ, and one from caller memory wherever that lies).
void CopyPixels(uint8_t* dst, const uint8_t* src, size_t n);

struct Bitmap : Object {
    DWORD Type() const override { return OBJ_BITMAP; }
    static bool Is(const Object& o) { return o.Type() == OBJ_BITMAP; }
    int width = 0, height = 0, bpp = 0, stride = 0;
    bool dib = false;
    bool topDown = true;
    PixelStorage storage;
    uint8_t* bits = nullptr;
    std::vector<RGBQUAD> palette;  // for 1, 4 and 8 bits
    DWORD masks[3] = {0, 0, 0};  // 16 bits: red, green, blue
    std::atomic<DC*> memoryDC{nullptr};  // the memory DC that has it selected

    // While inkTracked, the box of the pixels written since the ink was last
    // taken, other than those painted white (a printed page leaves its
    // blank paper out of the file): any pixel outside it that was white is
    // still white. Writes
    // through the bits pointer that GetObject hands out are unseen, so
    // handing it out counts as writing everything.
    // The box of every pixel written while tracked, white ones too, since
    // it was last taken.
    bool inkTracked = false;
    RECT ink{0, 0, 0, 0};
    RECT written{0, 0, 0, 0};
    static void Grow(RECT& box, int l, int t, int r, int b) {
        if (box.left >= box.right || box.top >= box.bottom) {
            box = RECT{l, t, r, b};
            return;
        }
        if (l < box.left) box.left = l;
        if (t < box.top) box.top = t;
        if (r > box.right) box.right = r;
        if (b > box.bottom) box.bottom = b;
    }
    void Ink(int l, int t, int r, int b) {
        if (!inkTracked || l >= r || t >= b) return;
        Grow(ink, l, t, r, b);
        Grow(written, l, t, r, b);
    }
    void Written(int l, int t, int r, int b) {
        if (inkTracked && l < r && t < b) Grow(written, l, t, r, b);
    }
    void InkAll() { Ink(0, 0, width, height); }

    uint8_t* Row(int y) { return bits + static_cast<size_t>(topDown ? y : height - 1 - y) * stride; }
    uint32_t Get(int x, int y);
    void Set(int x, int y, uint32_t v);
    // The device value of a colour and back (monochrome DDBs: black 0, white 1).
    uint32_t FromColor(COLORREF c) const;
    COLORREF ToColor(uint32_t v) const;
    uint32_t ValueMask() const { return bpp >= 32 ? 0xFFFFFFFFu : ((1u << bpp) - 1); }
    bool IsMono() const { return bpp == 1; }
};

// Allocates a bitmap; rows padded to 16 bits for DDBs, 32 bits for DIBs.
std::shared_ptr<Bitmap> NewBitmap(int width, int height, int bpp, bool dib);
std::shared_ptr<Bitmap> StockBitmap();

// ---- Pens, brushes, fonts --------------------------------------------------
struct Pen : Object {
    DWORD Type() const override { return OBJ_PEN; }
    static bool Is(const Object& o) { return o.Type() == OBJ_PEN; }
    int style = PS_SOLID;
    int width = 1;
    COLORREF color = 0;
    bool dcPen = false;
};

struct Brush : Object {
    DWORD Type() const override { return OBJ_BRUSH; }
    static bool Is(const Object& o) { return o.Type() == OBJ_BRUSH; }
    int style = BS_SOLID;
    COLORREF color = 0;
    int hatch = 0;
    std::shared_ptr<Bitmap> pattern;  // 8x8 copy for pattern brushes
    bool dcBrush = false;
    int sysColor = -1;  // system colour brushes follow SetSysColors
};

struct Font : Object {
    DWORD Type() const override { return OBJ_FONT; }
    static bool Is(const Object& o) { return o.Type() == OBJ_FONT; }
    LOGFONTW lf{};
    std::shared_ptr<void> realized;  // the face and size, made on first use
    unsigned realizedWith = 0;  // the registered files then (stock fonts follow them)
};

struct PaletteObj : Object {
    DWORD Type() const override { return OBJ_PAL; }
    static bool Is(const Object& o) { return o.Type() == OBJ_PAL; }
    std::vector<PALETTEENTRY> entries;
};

// ---- Device contexts -------------------------------------------------------
struct DCState {
    std::shared_ptr<Pen> pen;
    std::shared_ptr<Brush> brush;
    std::shared_ptr<Font> font;
    std::shared_ptr<Bitmap> bitmap;
    std::shared_ptr<PaletteObj> palette;
    COLORREF textColor = RGB(0, 0, 0);
    COLORREF bkColor = RGB(255, 255, 255);
    COLORREF dcBrushColor = RGB(255, 255, 255);
    COLORREF dcPenColor = RGB(0, 0, 0);
    int bkMode = OPAQUE;
    int rop2 = R2_COPYPEN;
    int polyFill = ALTERNATE;
    int stretchMode = BLACKONWHITE;
    UINT textAlign = TA_LEFT | TA_TOP;
    int charExtra = 0;
    POINT viewportOrg{0, 0};
    POINT windowOrg{0, 0};
    POINT brushOrg{0, 0};
    POINT current{0, 0};
    std::optional<Rgn> clip;  // application clip, device units of the DC
};

struct DC : Object {
    DWORD Type() const override { return surface ? OBJ_DC : OBJ_MEMDC; }
    static bool Is(const Object& o) {
        const DWORD type = o.Type();
        return type == OBJ_DC || type == OBJ_MEMDC;
    }
    DCState s;
    std::vector<DCState> saved;
    bool surface = false;
    POINT deviceOrigin{0, 0};
    std::optional<Rgn> systemClip;  // surface coordinates
    Rgn effective;  // surface coordinates
    bool clipDirty = true;
    // Last member, so it goes before the state that holds the surface.
    std::shared_ptr<plat::DCDevice> device;

    // Logical to surface coordinates, kept within kCoordLimit so that sums of
    // two coordinates never overflow.
    int SX(int x) const { return ClampCoord(int64_t(x) - s.windowOrg.x + s.viewportOrg.x + deviceOrigin.x); }
    int SY(int y) const { return ClampCoord(int64_t(y) - s.windowOrg.y + s.viewportOrg.y + deviceOrigin.y); }
    const Rgn& Clip();
    void InvalidateClip() { clipDirty = true; }
};

std::shared_ptr<DC> LookupDC(HDC dc);
// Selects obj into the state, keeping the selection counts.
void SetSelected(std::shared_ptr<Object>& slot, std::shared_ptr<Object> obj);

// ---- Painting --------------------------------------------------------------
// A brush or pen resolved to device values for one destination.
struct Paint {
    bool solid = true;
    uint32_t value = 0;
    // Filled whole by every patterned paint; a solid one never reads it, so
    // it is not cleared (a paint is made for each shape drawn).
    uint32_t cells[64];
    uint64_t skip = 0;  // cells left untouched (transparent hatch background)
    int orgX = 0, orgY = 0;
    int rop3 = 0xF0;  // the operation on pattern and destination
    bool none = false;

    uint32_t At(int x, int y) const { return solid ? value : cells[(((y - orgY) & 7) << 3) | ((x - orgX) & 7)]; }
    bool Skips(int x, int y) const { return !solid && ((skip >> ((((y - orgY) & 7) << 3) | ((x - orgX) & 7))) & 1); }
};

int Rop2ToRop3(int rop2);
uint32_t ApplyRop3(int code, uint32_t p, uint32_t s, uint32_t d);
Paint SolidPaint(Bitmap& target, COLORREF c, int rop2);
Paint BrushPaint(DC& dc, const Brush& brush, int rop2);
Paint PenPaint(DC& dc, COLORREF c);
// The colour a pen or brush draws with (DC pens and brushes follow the DC).
COLORREF PenColor(const DC& dc, const Pen& pen);

// Paints [x0, x1) of row y (surface coordinates), clipped to the DC.
void PaintSpan(DC& dc, int y, int x0, int x1, const Paint& paint);
// Paints a set of rows of intervals starting at row y0 (surface coordinates).
void PaintRows(DC& dc, int y0, const std::vector<std::vector<int>>& rows, const Paint& paint);
void PaintRgn(DC& dc, const Rgn& rgn, const Paint& paint);
// Paints the rectangle [l, r) x [t, b) (surface coordinates), clipped.
void PaintRect(DC& dc, int l, int t, int r, int b, const Paint& paint);
// Hands a solid fill of [l, r) x [t, b) (surface coordinates) to the DC's
// device as a vector shape; true when it took it (nothing is to be painted).
bool OfferSolidFill(DC& dc, int l, int t, int r, int b, COLORREF color);

// Scanline conversion shared by polygon regions and polygon drawing:
// rows[y - y0] are the x intervals inside the polygons (points in any
// integer space), sampled at integer points so that right and bottom edges
// are left out.
void ScanPolygons(const POINT* pts, const int* counts, int polys, int fillMode, int& y0,
                  std::vector<std::vector<int>>& rows, int yLo = -kCoordLimit, int yHi = kCoordLimit);
// An ellipse filling the box [l, r) x [t, b): rows of the interior.
void ScanEllipse(int l, int t, int r, int b, int& y0, std::vector<std::vector<int>>& rows);
void ScanRoundRect(int l, int t, int r, int b, int ew, int eh, int& y0, std::vector<std::vector<int>>& rows);

}  // namespace plat::gdi
