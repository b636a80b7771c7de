// The span painter: raster operations on device values, pens and brushes
// resolved to device values for one destination (solid colours, hatches and
// 8x8 patterns aligned to the brush origin), and clipped span filling.
#include "platform/platform.h"

#include "platform/gdi/Draw.h"
#include "platform/gdi/GdiInternal.h"

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace plat::gdi {

// A ternary raster operation on device values. The code's bit
// (p << 2 | s << 1 | d) is the result for those input bits.
uint32_t ApplyRop3(int code, uint32_t p, uint32_t s, uint32_t d) {
    switch (code & 0xFF) {
    case 0x00: return 0;
    case 0xFF: return 0xFFFFFFFFu;
    case 0xCC: return s;
    case 0xF0: return p;
    case 0xAA: return d;
    case 0x55: return ~d;
    case 0x33: return ~s;
    case 0x0F: return ~p;
    case 0x88: return s & d;
    case 0xEE: return s | d;
    case 0x66: return s ^ d;
    case 0x44: return s & ~d;
    case 0x11: return ~(s | d);
    case 0xBB: return ~s | d;
    case 0x5A: return p ^ d;
    case 0xA0: return p & d;
    case 0xFA: return p | d;
    case 0xC0: return p & s;
    case 0xFB: return p | ~s | d;
    case 0xB8: return ((p ^ d) & s) ^ p;
    case 0xE2: return ((p ^ d) & s) ^ d;
    case 0x96: return p ^ s ^ d;
    default: break;
    }
    uint32_t r = 0;
    for (int i = 0; i < 8; ++i) {
        if (!((code >> i) & 1)) continue;
        r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
    }
    return r;
}

// A binary operation (R2_*) as the ternary code that ignores the source.
int Rop2ToRop3(int rop2) {
    int t = (rop2 - 1) & 0xF;  // bit (p << 1 | d)
    int code = 0;
    for (int i = 0; i < 8; ++i) {
        int p = (i >> 2) & 1, d = i & 1;
        if ((t >> ((p << 1) | d)) & 1) code |= 1 << i;
    }
    return code;
}

Paint SolidPaint(Bitmap& target, COLORREF c, int rop2) {
    Paint p;
    p.value = target.FromColor(c);
    p.rop3 = Rop2ToRop3(rop2);
    return p;
}

Paint PenPaint(DC& dc, COLORREF c) { return SolidPaint(*dc.s.bitmap, c, dc.s.rop2); }

namespace {

// Rows of the hatch patterns, top row first, bit 7 the leftmost pixel.
const uint8_t kHatch[6][8] = {
    {0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00},  // horizontal
    {0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08},  // vertical
    {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01},  // \ diagonal
    {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},  // / diagonal
    {0x08, 0x08, 0x08, 0xFF, 0x08, 0x08, 0x08, 0x08},  // cross
    {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81},  // diagonal cross
};

}  // namespace

Paint BrushPaint(DC& dc, const Brush& brush, int rop2) {
    Bitmap& target = *dc.s.bitmap;
    Paint p;
    p.rop3 = Rop2ToRop3(rop2);
    p.orgX = dc.s.brushOrg.x + dc.deviceOrigin.x;
    p.orgY = dc.s.brushOrg.y + dc.deviceOrigin.y;
    switch (brush.style) {
    case BS_SOLID:
        p.value = target.FromColor(brush.dcBrush         ? dc.s.dcBrushColor
                                   : brush.sysColor >= 0 ? GetSysColor(brush.sysColor)
                                                         : brush.color);
        break;
    case BS_HATCHED: {
        p.solid = false;
        uint32_t fg = target.FromColor(brush.color), bg = target.FromColor(dc.s.bkColor);
        const uint8_t* rows = kHatch[std::clamp(brush.hatch, 0, 5)];
        for (int i = 0; i < 64; ++i) {
            bool on = (rows[i >> 3] >> (7 - (i & 7))) & 1;
            p.cells[i] = on ? fg : bg;
            if (!on && dc.s.bkMode == TRANSPARENT) p.skip |= uint64_t(1) << i;
        }
        break;
    }
    case BS_PATTERN:
    case BS_DIBPATTERN:
    case BS_DIBPATTERNPT: {
        p.solid = false;
        Bitmap& pat = *brush.pattern;
        bool monoDDB = pat.IsMono() && pat.palette.empty();
        uint32_t fg = target.FromColor(dc.s.textColor), bg = target.FromColor(dc.s.bkColor);
        for (int i = 0; i < 64; ++i) {
            int x = i & 7, y = i >> 3;
            uint32_t v = pat.Get(x % pat.width, y % pat.height);
            if (monoDDB)
                p.cells[i] = target.IsMono() && target.palette.empty() ? v : (v ? bg : fg);
            else
                p.cells[i] = target.FromColor(pat.ToColor(v));
        }
        break;
    }
    default: p.none = true; break;
    }
    return p;
}

namespace {

template <class T>
void FillLong(T* px, size_t n, T value) {
    // A value of equal bytes is memset's; any other is written 64 bytes a
    // step in aligned 16-byte stores, which beat memset itself on a row of a
    // panel's width (the element loop is not vectorised at -O2).
    if (static_cast<T>((value & 0xFFu) * 0x01010101u) == value) {
        std::memset(px, static_cast<int>(value & 0xFF), n * sizeof(T));
        return;
    }
    size_t i = 0;
#if defined(__x86_64__)
    // A long run (whole rows of a surface, see PaintRect) is the string
    // store's: it reaches memset's own rate, which stores of any width do not.
    if constexpr (sizeof(T) == 4)
        if (n * sizeof(T) >= 16384) {
            void* to = px;
            size_t count = n;
            asm volatile("rep stosl" : "+D"(to), "+c"(count) : "a"(uint32_t(value)) : "memory");
            return;
        }
#endif
#if defined(__SSE2__)
    constexpr size_t perStore = 16 / sizeof(T);
    if (n >= 4 * perStore) {
        uint32_t word = value;
        if constexpr (sizeof(T) == 2) word = uint32_t(value) | (uint32_t(value) << 16);
        if constexpr (sizeof(T) == 1) word = uint32_t(value) * 0x01010101u;
        const __m128i pattern = _mm_set1_epi32(static_cast<int>(word));
        for (; i < n && (reinterpret_cast<uintptr_t>(px + i) & 15) != 0; ++i) px[i] = value;
        for (; i + 4 * perStore <= n; i += 4 * perStore) {
            __m128i* to = reinterpret_cast<__m128i*>(px + i);
            _mm_store_si128(to, pattern);
            _mm_store_si128(to + 1, pattern);
            _mm_store_si128(to + 2, pattern);
            _mm_store_si128(to + 3, pattern);
        }
        for (; i + perStore <= n; i += perStore) _mm_store_si128(reinterpret_cast<__m128i*>(px + i), pattern);
    }
#else
    constexpr size_t perBlock = 32 / sizeof(T);
    if (n >= 2 * perBlock) {
        T block[perBlock];
        for (size_t k = 0; k < perBlock; ++k) block[k] = value;
        for (; i + perBlock <= n; i += perBlock) std::memcpy(px + i, block, sizeof block);
    }
#endif
    for (; i < n; ++i) px[i] = value;
}

// Short runs (a frame's sides, small shapes) are plain stores: a call of
// memset or the setup of the aligned stores would cost more than their
// pixels.
template <class T>
inline void FillRun(uint8_t* row, int a, int b, uint32_t v) {
    T* px = reinterpret_cast<T*>(row) + a;
    const T value = static_cast<T>(v);
    if (b - a <= 8) {
        for (int i = 0; i < b - a; ++i) px[i] = value;
        return;
    }
    FillLong<T>(px, static_cast<size_t>(b - a), value);
}

// White paper painted white (a text cell's background) is no ink.
bool MakesInk(const Bitmap& bm, const Paint& paint) {
    return bm.inkTracked &&
           !(bm.bpp == 32 && paint.solid && paint.rop3 == 0xF0 && (paint.value & 0xFFFFFF) == 0xFFFFFF);
}

void PaintRun(Bitmap& bm, int y, int a, int b, const Paint& paint) {
    if (MakesInk(bm, paint))
        bm.Ink(a, y, b, y + 1);
    else
        bm.Written(a, y, b, y + 1);
    if (paint.solid && paint.rop3 == 0xF0) {
        if (bm.bpp == 32) return FillRun<uint32_t>(bm.Row(y), a, b, paint.value);
        if (bm.bpp == 16) return FillRun<uint16_t>(bm.Row(y), a, b, paint.value);
        if (bm.bpp == 8) return FillRun<uint8_t>(bm.Row(y), a, b, paint.value);
    }
    if (bm.bpp == 32 && !paint.solid && !paint.skip && paint.rop3 == 0xF0) {
        uint32_t* px = reinterpret_cast<uint32_t*>(bm.Row(y));
        const uint32_t* cells = &paint.cells[((y - paint.orgY) & 7) << 3];
        for (int x = a; x < b; ++x) px[x] = cells[(x - paint.orgX) & 7];
        return;
    }
    uint32_t mask = bm.ValueMask();
    for (int x = a; x < b; ++x) {
        if (paint.Skips(x, y)) continue;
        uint32_t d = bm.Get(x, y);
        bm.Set(x, y, ApplyRop3(paint.rop3, paint.At(x, y), 0, d) & mask);
    }
}

}  // namespace

void PaintSpan(DC& dc, int y, int x0, int x1, const Paint& paint) {
    if (paint.none || x0 >= x1) return;
    const std::vector<int>* xs = dc.Clip().Row(y);
    if (!xs) return;
    Bitmap& bm = *dc.s.bitmap;
    for (size_t i = 0; i + 1 < xs->size(); i += 2) {
        int a = std::max(x0, (*xs)[i]), b = std::min(x1, (*xs)[i + 1]);
        if (a < b) PaintRun(bm, y, a, b, paint);
    }
}

void PaintRect(DC& dc, int l, int t, int r, int b, const Paint& paint) {
    const Rgn& clip = dc.Clip();
    RECT box = clip.Box();
    t = std::max<int>(t, box.top);
    b = std::min<int>(b, box.bottom);
    // Whole rows of a rectangular clip lie one after the other in memory: a
    // solid copy fills them as one run.
    Bitmap& bm = *dc.s.bitmap;
    if (t < b && t >= 0 && b <= bm.height && !paint.none && paint.solid && paint.rop3 == 0xF0 && bm.bpp == 32 &&
        clip.bands.size() == 1 && clip.bands[0].xs.size() == 2 && l <= 0 && r >= bm.width && box.left <= 0 &&
        box.right >= bm.width && bm.stride == bm.width * 4) {
        const int first = bm.topDown ? t : bm.height - b;
        if (bm.inkTracked && (paint.value & 0xFFFFFF) != 0xFFFFFF)
            bm.Ink(0, t, bm.width, b);
        else
            bm.Written(0, t, bm.width, b);
        return FillRun<uint32_t>(bm.bits + static_cast<size_t>(first) * bm.stride, 0, bm.width * (b - t), paint.value);
    }
    if (paint.none || l >= r) return;
    // Each band of the clip once, not found again for every row; a solid
    // copy into 32 bits marks its ink once for the block it fills.
    const bool solid32 = paint.solid && paint.rop3 == 0xF0 && bm.bpp == 32;
    for (const auto& band : clip.bands) {
        if (band.top >= b) break;
        const int y0 = std::max<int>(t, band.top), y1 = std::min<int>(b, band.bottom);
        if (y0 >= y1) continue;
        if (solid32) {
            for (size_t i = 0; i + 1 < band.xs.size(); i += 2) {
                const int a = std::max(l, band.xs[i]), e = std::min(r, band.xs[i + 1]);
                if (a >= e) continue;
                if (MakesInk(bm, paint))
                    bm.Ink(a, y0, e, y1);
                else
                    bm.Written(a, y0, e, y1);
                for (int y = y0; y < y1; ++y) FillRun<uint32_t>(bm.Row(y), a, e, paint.value);
            }
            continue;
        }
        for (int y = y0; y < y1; ++y)
            for (size_t i = 0; i + 1 < band.xs.size(); i += 2) {
                const int a = std::max(l, band.xs[i]), e = std::min(r, band.xs[i + 1]);
                if (a < e) PaintRun(bm, y, a, e, paint);
            }
    }
}

void PaintRows(DC& dc, int y0, const std::vector<std::vector<int>>& rows, const Paint& paint) {
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t i = 0; i + 1 < rows[r].size(); i += 2)
            PaintSpan(dc, y0 + static_cast<int>(r), rows[r][i], rows[r][i + 1], paint);
}

void PaintRgn(DC& dc, const Rgn& area, const Paint& paint) {
    if (paint.none) return;
    // Only the visible part is walked, however large the region.
    Rgn rgn = Rgn::Combine(area, dc.Clip(), RGN_AND);
    // The combined region lies inside the clip already.
    Bitmap& bm = *dc.s.bitmap;
    for (auto& b : rgn.bands)
        for (int y = b.top; y < b.bottom; ++y)
            for (size_t i = 0; i + 1 < b.xs.size(); i += 2) PaintRun(bm, y, b.xs[i], b.xs[i + 1], paint);
}

}  // namespace plat::gdi
