// Bitmaps and DIB sections with their pixel formats, the block transfers
// (BitBlt, StretchBlt, PatBlt, MaskBlt, TransparentImage, AlphaBlend,
// GradientFill) with the raster operations and the monochrome/colour rules,
// DIB bits in and out, and pixel access.
#include "platform/platform.h"

#include "platform/gdi/Bitmap.h"
#include "platform/gdi/DC.h"
#include "platform/gdi/GdiInternal.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace plat::gdi {

namespace {

constexpr DWORD kInvalidParameter = 87;
constexpr DWORD kNotEnoughMemory = 8;
// Larger bitmaps are refused rather than risking an allocation failure.
constexpr uint64_t kMaxBitmapBytes = 256ull << 20;

// Position of the lowest set bit, which is how far a channel value must move to reach its mask:
// 0x07E0 gives 5. A zero mask gives 0 rather than looping forever.
int Shift(DWORD mask) {
    int s = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++s;
    }
    return s;
}

// Counts the set bits, read by the colour conversions as the width of a channel: 0x07E0 gives 6.
// Together with Shift this describes a mask fully only when its bits are contiguous.
int Bits(DWORD mask) {
    int n = 0;
    for (; mask; mask >>= 1) n += mask & 1;
    return n;
}

// From this size on a bitmap's pixels are placed within their page; smaller
// ones only start on 64 bytes (the 4 KB of slack would outweigh them).
constexpr size_t kPlacedFrom = 64 << 10;
// Both must stay powers of two: Allocate and CopyPixels use kPage - 1 and ~(kLine - 1) as bit
// masks.
constexpr size_t kPage = 4096, kLine = 64;

// The place in its page of the next large bitmap's pixels: steps of 25
// lines keep the bitmaps made one after another at least 3 lines apart
// modulo 4 KB over the next dozen.
size_t NextPlace() {
    // Only a distinct ticket for each call matters, so relaxed order is enough. Since 25 and 64
    // share no factor, all 64 lines of the page are visited before one repeats: 0, 1600, 3200,
    // then 75 % 64 = 11 lines, or 704 bytes.
    static std::atomic<unsigned> next{0};
    return (next.fetch_add(1, std::memory_order_relaxed) * 25u % (kPage / kLine)) * kLine;
}

}  // namespace

// The old block is freed before the new one is requested, so a bad_alloc leaves the storage empty
// and not with its former pixels. With n == 0 there is still a block of slack, so data() is
// non-null.
void PixelStorage::Allocate(size_t n, bool zeroed) {
    Release();
    const bool placed = n >= kPlacedFrom;
    const size_t slack = placed ? kPage : kLine;
    void* block = zeroed ? std::calloc(n + slack, 1) : std::malloc(n + slack);
    if (!block) throw std::bad_alloc();
    const uintptr_t at = reinterpret_cast<uintptr_t>(block);
    // A placed block moves forward to the next address whose offset in its page equals
    // NextPlace(), at most 4095 bytes on: offset 16 with place 1600 adds 1584. Other blocks round
    // up to a multiple of 64, at most 63 bytes on. Either move fits in the slack, leaving n usable
    // bytes behind it.
    const uintptr_t data = placed ? at + ((NextPlace() - at) & (kPage - 1)) : (at + kLine - 1) & ~(kLine - 1);
    m_block = block;
    m_blockSize = n + slack;
    m_data = reinterpret_cast<uint8_t*>(data);
    m_n = n;
#if defined(__SANITIZE_ADDRESS__)
    // The slack on either side is no pixel of the bitmap.
    ASAN_POISON_MEMORY_REGION(block, data - at);
    ASAN_POISON_MEMORY_REGION(m_data + n, m_blockSize - (data - at) - n);
#endif
}

// The range must not lie in this storage itself, because Allocate releases the old block before
// the copy. Zeroing is skipped as all n bytes are overwritten at once.
void PixelStorage::Assign(const uint8_t* begin, const uint8_t* end) {
    const size_t n = static_cast<size_t>(end - begin);
    Allocate(n, false);
    if (n) std::memcpy(m_data, begin, n);
}

void PixelStorage::Release() {
    // Makes a second Release, or one on storage that was not yet allocated, do nothing.
    if (!m_block) return;
#if defined(__SANITIZE_ADDRESS__)
    // The slack was marked unreadable in Allocate; the whole block has to be opened again before
    // it goes back to the allocator, which is why m_blockSize is kept beside m_n.
    ASAN_UNPOISON_MEMORY_REGION(m_block, m_blockSize);
#endif
    std::free(m_block);
    m_block = nullptr;
    m_data = nullptr;
    m_n = 0;
}

// Picks between memmove and a hand-written loop. The loop serves long, disjoint rows whose
// destination lies 1 to 63 bytes past the source modulo 4 KB, where loads can appear to depend on
// stores just made because the low address bits match. A distance of 4128 bytes gives ahead = 32
// and takes the loop.
void CopyPixels(uint8_t* dst, const uint8_t* src, size_t n) {
    const uintptr_t d = reinterpret_cast<uintptr_t>(dst), s = reinterpret_cast<uintptr_t>(src);
    const uintptr_t ahead = (d - s) & (kPage - 1);
    // The loop copies forwards with plain memcpy, so ranges that overlap must go to memmove.
    const bool apart = d >= s + n || s >= d + n;
    // Short rows the library copies with vector moves, which keep their pace.
    if (ahead == 0 || ahead >= kLine || n < 512 || !apart) {
        std::memmove(dst, src, n);
        return;
    }
    typedef uint8_t Vec __attribute__((vector_size(16)));
    size_t i = 0;
    // All 64 bytes are loaded before any is stored, so the loads of a step don't wait on the
    // stores of the same step. The 16-byte memcpy calls ask for no alignment of either pointer.
    for (; i + 64 <= n; i += 64) {
        Vec a, b, c, e;
        std::memcpy(&a, src + i, 16);
        std::memcpy(&b, src + i + 16, 16);
        std::memcpy(&c, src + i + 32, 16);
        std::memcpy(&e, src + i + 48, 16);
        std::memcpy(dst + i, &a, 16);
        std::memcpy(dst + i + 16, &b, 16);
        std::memcpy(dst + i + 32, &c, 16);
        std::memcpy(dst + i + 48, &e, 16);
    }
    // The last 1 to 63 bytes, when n is no multiple of 64.
    if (i < n) std::memcpy(dst + i, src + i, n - i);
}

// Makes a zero-filled bitmap that owns its pixels. It returns null for an empty size or one beyond
// the cap and sets no error itself; the creating functions do that.
std::shared_ptr<Bitmap> NewBitmap(int width, int height, int bpp, bool dib) {
    if (width <= 0 || height <= 0) return nullptr;
    uint64_t rowBits = static_cast<uint64_t>(width) * static_cast<uint64_t>(bpp);
    // DIB rows are padded to 4 bytes, device-dependent rows to 2. Three pixels at 24 bits are 72
    // bits: 12 bytes as a DIB, 10 otherwise. The product is taken in 64 bits, and the cap below
    // also makes the later cast of stride to int fit.
    uint64_t stride = dib ? ((rowBits + 31) / 32) * 4 : ((rowBits + 15) / 16) * 2;
    if (stride * static_cast<uint64_t>(height) > kMaxBitmapBytes) return nullptr;
    auto b = std::make_shared<Bitmap>();
    b->width = width;
    b->height = height;
    b->bpp = bpp;
    b->dib = dib;
    b->stride = static_cast<int>(stride);
    b->storage.AssignZeroed(static_cast<size_t>(stride * static_cast<uint64_t>(height)));
    b->bits = b->storage.data();
    // 5-6-5 is the default layout for 16 bits; BitmapFromFormat replaces it with the masks of the
    // header.
    if (bpp == 16) {
        b->masks[0] = 0xF800;
        b->masks[1] = 0x07E0;
        b->masks[2] = 0x001F;
    }
    return b;
}

// Returns the raw stored value, a palette index or packed channels, not a COLORREF; ToColor
// translates it. Coordinates are not checked here, so callers clip first.
uint32_t Bitmap::Get(int x, int y) {
    uint8_t* r = Row(y);
    switch (bpp) {
    // The leftmost pixel is the highest bit: x = 10 reads byte 1, bit 5. In 4-bit rows the even
    // pixel is likewise the high half of its byte.
    case 1: return (r[x >> 3] >> (7 - (x & 7))) & 1;
    case 4: return (x & 1) ? (r[x >> 1] & 0x0F) : (r[x >> 1] >> 4);
    case 8: return r[x];
    case 16: return static_cast<uint32_t>(r[2 * x] | (r[2 * x + 1] << 8));
    case 24: return static_cast<uint32_t>(r[3 * x] | (r[3 * x + 1] << 8) | (r[3 * x + 2] << 16));
    // 32 bits, with the top byte included; code that compares colours has to mask it off. The
    // memcpy avoids reading the byte array through a pointer of another type.
    default: {
        uint32_t v;
        std::memcpy(&v, r + 4 * x, 4);
        return v;
    }
    }
}

// The counterpart of Get, taking a raw value in the bitmap's own format. It doesn't report the
// change: code that draws on a bitmap calls Ink or InkAll itself.
void Bitmap::Set(int x, int y, uint32_t v) {
    uint8_t* r = Row(y);
    switch (bpp) {
    case 1: {
        // Only the pixel's own bit may change, as its byte holds seven neighbours: x = 10 gives
        // the mask 0x20 in byte 1.
        uint8_t m = static_cast<uint8_t>(0x80 >> (x & 7));
        r[x >> 3] = static_cast<uint8_t>(v & 1 ? r[x >> 3] | m : r[x >> 3] & ~m);
        break;
    }
    case 4:
        if (x & 1)
            r[x >> 1] = static_cast<uint8_t>((r[x >> 1] & 0xF0) | (v & 0x0F));
        else
            r[x >> 1] = static_cast<uint8_t>((r[x >> 1] & 0x0F) | ((v & 0x0F) << 4));
        break;
    case 8: r[x] = static_cast<uint8_t>(v); break;
    case 16:
        r[2 * x] = static_cast<uint8_t>(v);
        r[2 * x + 1] = static_cast<uint8_t>(v >> 8);
        break;
    case 24:
        r[3 * x] = static_cast<uint8_t>(v);
        r[3 * x + 1] = static_cast<uint8_t>(v >> 8);
        r[3 * x + 2] = static_cast<uint8_t>(v >> 16);
        break;
    default: std::memcpy(r + 4 * x, &v, 4); break;
    }
}

// Gives the raw value that stands for a colour in this bitmap: the nearest palette index, the
// 16-bit channels packed by the masks, or 0x00RRGGBB. COLORREF keeps red in its low byte, so red
// and blue change places on the way.
uint32_t Bitmap::FromColor(COLORREF c) const {
    int r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
    if (bpp <= 8) {
        // The channel sum runs to 765 and is split at its middle: grey 128 sums to 384 and becomes
        // 1, grey 127 sums to 381 and becomes 0.
        if (palette.empty()) return (r + g + b) >= 383 ? 1 : 0;  // monochrome DDB: nearest of black and white
        uint32_t best = 0;
        int bestD = INT32_MAX;
        for (size_t i = 0; i < palette.size(); ++i) {
            int dr = palette[i].rgbRed - r, dg = palette[i].rgbGreen - g, db = palette[i].rgbBlue - b;
            // Squared distance, at most 3 * 255 * 255 = 195075, so int is wide enough. The strict
            // comparison below keeps the lowest index among equal entries.
            int dd = dr * dr + dg * dg + db * db;
            if (dd < bestD) {
                bestD = dd;
                best = static_cast<uint32_t>(i);
                if (dd == 0) break;
            }
        }
        return best;
    }
    if (bpp == 16) {
        // Keeps the top n bits of the channel and moves them under the mask. Green 200 with
        // 0x07E0: n = 6, 200 >> 2 = 50, 50 << 5 = 0x0640. A mask of more than 8 bits would make
        // the shift count negative, which is why ReadFormat refuses such formats.
        auto put = [](int v, DWORD mask) {
            int n = Bits(mask);
            return (static_cast<uint32_t>(v >> (8 - n)) << Shift(mask)) & mask;
        };
        return put(r, masks[0]) | put(g, masks[1]) | put(b, masks[2]);
    }
    // The top byte comes out as zero, which lets AlphaBlend OR its alpha into the result.
    return static_cast<uint32_t>((r << 16) | (g << 8) | b);
}

// Inverse of FromColor, exact for palette and 24 or 32-bit values. For 16 bits the dropped low
// bits don't return: green 203 is stored as 50 and read back as 200.
COLORREF Bitmap::ToColor(uint32_t v) const {
    if (bpp <= 8) {
        if (palette.empty()) return v ? RGB(255, 255, 255) : RGB(0, 0, 0);
        // A colour table can be shorter than the depth allows, when biClrUsed says so, and pixels
        // may then hold indexes past its end; those read as black.
        if (v >= palette.size()) return RGB(0, 0, 0);
        const RGBQUAD& q = palette[v];
        return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
    }
    if (bpp == 16) {
        // The low bits stay zero, as the platform returns for 16-bit surfaces.
        auto get = [v](DWORD mask) {
            int n = Bits(mask);
            return static_cast<int>(((v & mask) >> Shift(mask)) << (8 - n));
        };
        return RGB(get(masks[0]), get(masks[1]), get(masks[2]));
    }
    return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
}

namespace {

// Looks up a bitmap handle and sets the last error when there is none, so callers only test for
// null.
std::shared_ptr<Bitmap> B(HBITMAP h) {
    auto b = LookupAs<Bitmap>(h);
    if (!b) SetLastError(6);
    return b;
}

// The format a DIB header describes; false for formats we do not draw.
struct DibFormat {
    int width = 0, height = 0, bpp = 0;
    bool topDown = false;
    std::vector<RGBQUAD> palette;
    // Zero unless the format has 16 bits or the header brings its own masks.
    DWORD masks[3] = {0, 0, 0};
    size_t stride = 0;
};

// Validates the header and gathers all that the drawing code needs, so later steps don't touch
// BITMAPINFO again. The caller's memory must extend past the header to the masks or colour table.
// On false, f may be partly filled and must not be used.
bool ReadFormat(const BITMAPINFO* info, UINT usage, DibFormat& f) {
    if (!info) return false;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    // INT32_MIN is refused because its negation below would overflow.
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN ||
        h.biWidth > 32768)
        return false;
    int bpp = h.biBitCount;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return false;
    f.width = h.biWidth;
    // The sign of biHeight only tells the row order: -100 means 100 rows stored from the top down.
    f.height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    if (f.height > 32768) return false;
    f.topDown = h.biHeight < 0;
    f.bpp = bpp;
    f.stride = ((static_cast<size_t>(f.width) * bpp + 31) / 32) * 4;
    // Masks or colours start after biSize bytes, not after sizeof(BITMAPINFOHEADER), so longer
    // headers are stepped over.
    const uint8_t* after = reinterpret_cast<const uint8_t*>(info) + h.biSize;
    if (h.biCompression == BI_BITFIELDS) {
        if (bpp != 16 && bpp != 32) return false;
        std::memcpy(f.masks, after, sizeof f.masks);
    } else if (h.biCompression == BI_RGB) {
        // Uncompressed 16-bit DIBs are 5-5-5 by definition, unlike the 5-6-5 that NewBitmap
        // assumes, so the masks have to be stated here.
        if (bpp == 16) {
            f.masks[0] = 0x7C00;
            f.masks[1] = 0x03E0;
            f.masks[2] = 0x001F;
        }
    } else {
        return false;
    }
    // Each 16-bit channel needs 1 to 8 bits, as the conversions shift by 8 minus the channel
    // width.
    if (bpp == 16 && (!f.masks[0] || !f.masks[1] || !f.masks[2] || Bits(f.masks[0]) > 8 || Bits(f.masks[1]) > 8 ||
                      Bits(f.masks[2]) > 8))
        return false;
    if (bpp <= 8) {
        // Zero in biClrUsed stands for the full table; larger counts are cut to it. At 8 bits, 0
        // gives 256 entries, 16 gives 16 and 1000 gives 256.
        size_t n = h.biClrUsed ? std::min<size_t>(h.biClrUsed, size_t(1) << bpp) : size_t(1) << bpp;
        f.palette.resize(n);
        if (usage == DIB_RGB_COLORS) {
            std::memcpy(f.palette.data(), after, n * sizeof(RGBQUAD));
        } else {
            // With any usage other than DIB_RGB_COLORS the table is not read as colours; a grey
            // ramp takes its place. With 16 entries, index 5 becomes 5 * 255 / 15 = 85. The test
            // for n > 1 avoids a division by zero.
            for (size_t i = 0; i < n; ++i) {
                BYTE v = static_cast<BYTE>(n > 1 ? i * 255 / (n - 1) : 0);
                f.palette[i] = RGBQUAD{v, v, v, 0};
            }
        }
    }
    return true;
}

// Makes a DIB that owns its pixels, with the row order, palette and masks of the header. Null
// means that NewBitmap refused the size.
std::shared_ptr<Bitmap> BitmapFromFormat(const DibFormat& f) {
    auto b = NewBitmap(f.width, f.height, f.bpp, true);
    if (!b) return nullptr;
    b->topDown = f.topDown;
    b->palette = f.palette;
    if (f.bpp == 16) std::memcpy(b->masks, f.masks, sizeof b->masks);
    return b;
}

// A bitmap viewing caller memory in the format f (for StretchDIBits).
std::shared_ptr<Bitmap> WrapBits(const DibFormat& f, const void* bits) {
    // The storage member stays empty and bits points straight at the caller's memory, which must
    // outlive the view. The const is cast away because the member is writable; only CopyRows, when
    // copying to memory, writes through it.
    auto b = std::make_shared<Bitmap>();
    b->width = f.width;
    b->height = f.height;
    b->bpp = f.bpp;
    b->dib = true;
    b->topDown = f.topDown;
    b->stride = static_cast<int>(f.stride);
    b->bits = const_cast<uint8_t*>(static_cast<const uint8_t*>(bits));
    b->palette = f.palette;
    std::memcpy(b->masks, f.masks, sizeof b->masks);
    return b;
}

// ---- Transfers -------------------------------------------------------------

// How a source value becomes a destination value.
struct Convert {
    // General goes through COLORREF and works between any two formats; the other modes are
    // shortcuts or the special monochrome rules that MakeConvert selects.
    enum Mode { Same, MonoToColor, ColorToMono, Rgb565To32, Rgb32To565, General } mode = General;
    uint32_t fore = 0, back = 0;  // mono to colour: values for bit 0 and bit 1
    uint32_t srcBack = 0;  // colour to mono: the source value that becomes 1
    Bitmap* src = nullptr;
    Bitmap* dst = nullptr;

    uint32_t operator()(uint32_t v) const {
        switch (mode) {
        case Same: return v;
        case MonoToColor: return v ? back : fore;
        // The alpha byte of 32-bit pixels is no part of their colour.
        case ColorToMono: return (src->bpp == 32 ? ((v ^ srcBack) & 0xFFFFFFu) == 0 : v == srcBack) ? 1 : 0;
        // Moves each channel to the top of its byte and leaves the low bits zero, the same result
        // as ToColor with 5-6-5 masks: 0xFFFF becomes 0xF8FCF8. The line below is the reverse and
        // cuts the low bits off.
        case Rgb565To32: return ((v & 0xF800) << 8) | ((v & 0x07E0) << 5) | ((v & 0x001F) << 3);
        case Rgb32To565: return ((v >> 8) & 0xF800) | ((v >> 5) & 0x07E0) | ((v >> 3) & 0x001F);
        default: return dst->FromColor(src->ToColor(v));
        }
    }
};

// True when raw values mean the same colour in both bitmaps and can be copied untranslated.
// Palettes are compared by blue, green and red alone; the reserved fourth byte is no part of the
// colour.
bool SameFormat(const Bitmap& a, const Bitmap& b) {
    if (a.bpp != b.bpp) return false;
    if (a.bpp == 16) return std::memcmp(a.masks, b.masks, sizeof a.masks) == 0;
    if (a.bpp <= 8) {
        if (a.palette.size() != b.palette.size()) return false;
        for (size_t i = 0; i < a.palette.size(); ++i)
            if (std::memcmp(&a.palette[i], &b.palette[i], 3) != 0) return false;
    }
    return true;
}

// Monochrome DDB sources take the destination's text colour for 0 bits and
// its background colour for 1 bits; colour sources going to a monochrome
// DDB give 1 where they equal the source DC's background colour.
Convert MakeConvert(Bitmap& src, COLORREF srcBk, Bitmap& dst, const DC& dstDC) {
    Convert c;
    c.src = &src;
    c.dst = &dst;
    // The empty palette tells a monochrome device bitmap from a 1-bit DIB, which has its own two
    // colours and is converted like any colour bitmap.
    bool srcMonoDDB = src.IsMono() && src.palette.empty();
    bool dstMonoDDB = dst.IsMono() && dst.palette.empty();
    // This test has to come first: between two monochrome device bitmaps the bits are copied as
    // they are, without regard to text and background colours.
    if (SameFormat(src, dst)) {
        c.mode = Convert::Same;
    } else if (srcMonoDDB) {
        c.mode = Convert::MonoToColor;
        // Both colours are turned into destination values once, so each pixel costs only a choice
        // between two numbers.
        c.fore = dst.FromColor(dstDC.s.textColor);
        c.back = dst.FromColor(dstDC.s.bkColor);
    } else if (dstMonoDDB) {
        c.mode = Convert::ColorToMono;
        // The background colour is put into the source's format, since the comparison is made on
        // raw source values.
        c.srcBack = src.FromColor(srcBk);
    } else {
        // The shortcuts hold only for exact 5-6-5 masks. A 5-5-5 bitmap stays with General, which
        // reads the masks.
        auto is565 = [](const Bitmap& b) {
            return b.bpp == 16 && b.masks[0] == 0xF800 && b.masks[1] == 0x07E0 && b.masks[2] == 0x001F;
        };
        if (is565(src) && dst.bpp == 32) c.mode = Convert::Rgb565To32;
        if (src.bpp == 32 && is565(dst)) c.mode = Convert::Rgb32To565;
    }
    return c;
}

// The code is a truth table indexed by pattern (4), source (2) and destination (1). The source
// matters if entries that differ only in its bit differ: 0xCC ^ 0x33 = 0xFF, masked 0x33, so yes;
// 0xF0 ^ 0x3C = 0xCC, masked 0, so no.
bool UsesSource(int code) { return (((code >> 2) ^ code) & 0x33) != 0; }
// The same test for entries 4 apart: 0xF0 depends on the pattern, 0xCC does not.
bool UsesPattern(int code) { return (((code >> 4) ^ code) & 0x0F) != 0; }

// A source of pixels: a bitmap and the offset from logical coordinates.
struct Source {
    // The shared pointer keeps the bitmap alive for the length of the transfer.
    std::shared_ptr<Bitmap> bm;
    int dx = 0, dy = 0;  // surface = logical + d
    COLORREF bk = RGB(255, 255, 255);
};

// Accepts a DC or a bare bitmap handle. A bare bitmap has no origin or background colour, so the
// zero offset and white of Source stay. On false no error is set here; callers choose one.
bool SourceOf(HANDLE h, Source& s) {
    if (auto d = LookupAs<DC>(static_cast<HGDIOBJ>(h))) {
        s.bm = d->s.bitmap;
        s.dx = d->SX(0);
        s.dy = d->SY(0);
        s.bk = d->s.bkColor;
        return true;
    }
    if (auto b = LookupAs<Bitmap>(static_cast<HGDIOBJ>(h))) {
        s.bm = b;
        return true;
    }
    return false;
}

// Rows and columns of a stretch: the source index for each destination
// index, sampling the middle of each source step.
// Only the indexes [from, to) are made: the visible part of the destination.
std::vector<int> StretchMap(int dn, int sn, int s0, bool flip, int from, int to) {
    // from and to are offsets within the destination rectangle, and entry 0 belongs to from.
    // Entries may point outside the source bitmap; Blit leaves those out.
    std::vector<int> m(static_cast<size_t>(std::max(0, to - from)));
    if (dn == sn) {
        // One to one, as most copies are: the middle of step i is i itself,
        // with no division per index.
        for (int i = from; i < to; ++i)
            m[static_cast<size_t>(i - from)] = ClampCoord(int64_t(s0) + (flip ? sn - 1 - i : i));
        return m;
    }
    for (int i = from; i < to; ++i) {
        // The middle of step i scaled by sn / dn, in whole numbers. Shrinking 4 to 2 takes columns
        // 1 and 3; stretching 2 to 4 takes 0, 0, 1, 1. With flip the first case becomes 2 and 0.
        int64_t k = ((2 * static_cast<int64_t>(i) + 1) * sn) / (2 * static_cast<int64_t>(dn));
        if (flip) k = sn - 1 - k;
        m[static_cast<size_t>(i - from)] = ClampCoord(s0 + k);
    }
    return m;
}

enum class BlitKind { Rop, Transparent, Alpha };

struct BlitArgs {
    // kind decides which other field counts: rop for Rop, transparent for Transparent, blend for
    // Alpha.
    BlitKind kind = BlitKind::Rop;
    DWORD rop = SRCCOPY;
    COLORREF transparent = 0;
    BLENDFUNCTION blend{};
};

// Product of two 0..255 values scaled back to 0..255 with rounding. A factor of 255 returns the
// other value exactly, and 0 gives 0; the shortcuts in AlphaRow32 rely on both.
inline int Mul255(int a, int b) { return (a * b + 127) / 255; }

// One row of AlphaBlend between 32-bit bitmaps: the channels read and
// written in place, with the arithmetic of the general path below.
void AlphaRow32(uint32_t* drow, const uint8_t* srow, const std::vector<int>& colMap, int xStart, int x0, int x1,
                const BLENDFUNCTION& blend) {
    // drow is indexed by surface column, colMap by the distance from xStart. The caller has
    // already trimmed x0 and x1 so that each column read lies within the source row.
    const int sca = blend.SourceConstantAlpha;
    const bool perPixel = (blend.AlphaFormat & AC_SRC_ALPHA) != 0;
    for (int px = x0; px < x1; ++px) {
        uint32_t raw;
        std::memcpy(&raw, srow + 4 * static_cast<size_t>(colMap[static_cast<size_t>(px - xStart)]), 4);
        // A face is mostly clear or opaque: those pixels give the
        // destination or the source unchanged by the arithmetic below.
        if (perPixel && sca == 255) {
            // The whole value must be zero, not just its alpha: colours are premultiplied, and a
            // pixel with alpha 0 but some colour still adds that colour to the destination.
            if (raw == 0) continue;
            if ((raw >> 24) == 0xFF) {
                drow[px] = raw;
                continue;
            }
        }
        const uint32_t dv = drow[px];
        int sr = (raw >> 16) & 0xFF, sg = (raw >> 8) & 0xFF, sbl = raw & 0xFF;
        const int dr = (dv >> 16) & 0xFF, dg = (dv >> 8) & 0xFF, db = dv & 0xFF, da = static_cast<int>(dv >> 24);
        int r, g, bl, al;
        if (perPixel) {
            // The constant alpha scales the source's alpha and its premultiplied colours alike;
            // the destination keeps the rest. Red 100 with alpha 128 over red 200, constant 255:
            // 100 + 200 * 127 / 255 gives 200. The cap at 255 catches colours larger than their
            // alpha.
            const int sa = Mul255(static_cast<int>(raw >> 24), sca);
            sr = Mul255(sr, sca);
            sg = Mul255(sg, sca);
            sbl = Mul255(sbl, sca);
            r = std::min(255, sr + Mul255(dr, 255 - sa));
            g = std::min(255, sg + Mul255(dg, 255 - sa));
            bl = std::min(255, sbl + Mul255(db, 255 - sa));
            al = std::min(255, sa + Mul255(da, 255 - sa));
        } else {
            // Without per-pixel alpha the source counts as opaque, and the constant alone weighs
            // both sides. At 128 an opaque destination stays opaque: 128 + 127 = 255.
            r = std::min(255, Mul255(sr, sca) + Mul255(dr, 255 - sca));
            g = std::min(255, Mul255(sg, sca) + Mul255(dg, 255 - sca));
            bl = std::min(255, Mul255(sbl, sca) + Mul255(db, 255 - sca));
            al = std::min(255, Mul255(255, sca) + Mul255(da, 255 - sca));
        }
        drow[px] = (static_cast<uint32_t>(al) << 24) | (static_cast<uint32_t>(r) << 16) |
                   (static_cast<uint32_t>(g) << 8) | static_cast<uint32_t>(bl);
    }
}

// The common body of every transfer. Destination coordinates are logical;
// a negative destination or source extent mirrors the image.
BOOL Blit(HDC dest, int x, int y, int w, int h, Source* src, int xs, int ys, int ws, int hs, const BlitArgs& a) {
    // Runs in stages: normalise both rectangles, cut the destination to the clip box, map its
    // visible columns and rows to source indexes, then take the quickest path that fits. The
    // shortcuts must give the same pixels as the general loop at the end.
    auto d = LookupDC(dest);
    if (!d) return FALSE;
    // The third byte of the raster operation is its truth table; nothing else of the value is
    // used.
    int code = static_cast<int>((a.rop >> 16) & 0xFF);
    bool needSrc = a.kind != BlitKind::Rop || UsesSource(code);
    if (needSrc && (!src || !src->bm)) {
        SetLastError(kInvalidParameter);
        return FALSE;
    }
    if (w == 0 || h == 0) return TRUE;
    // Clamped before any arithmetic, because sums such as start + extent below are plain int.
    x = ClampCoord(x);
    y = ClampCoord(y);
    w = ClampCoord(w);
    h = ClampCoord(h);
    xs = ClampCoord(xs);
    ys = ClampCoord(ys);
    ws = ClampCoord(ws);
    hs = ClampCoord(hs);
    // A negative extent on either side mirrors; the rectangle then runs from
    // x + w + 1 up to x.
    int sx0 = x, sy0 = y;
    bool flipX = false, flipY = false;
    // x = 10 with extent -3 becomes start 8 with extent 3, so columns 8, 9 and 10 are covered. The
    // flag is toggled, not set: mirroring both source and destination cancels out.
    auto unmirror = [](int& start, int& extent, bool& flip) {
        if (extent >= 0) return;
        start += extent + 1;
        extent = -extent;
        flip = !flip;
    };
    unmirror(sx0, w, flipX);
    unmirror(sy0, h, flipY);
    if (needSrc && (ws == 0 || hs == 0)) return TRUE;
    unmirror(xs, ws, flipX);
    unmirror(ys, hs, flipY);
    // Source rectangle start in surface coordinates (for mirrored extents the far edge).
    std::vector<int> colMap, rowMap;
    Bitmap& dst = *d->s.bitmap;
    Bitmap* sb = needSrc ? src->bm.get() : nullptr;
    std::shared_ptr<Bitmap> tmp;
    int X = d->SX(sx0), Y = d->SY(sy0);
    const Rgn& clip = d->Clip();
    RECT box = clip.Box();
    // Only the part within the clip's bounding box is mapped and drawn, so a huge stretch costs no
    // more than what is visible. The exact clip shape is applied row by row later.
    int xStart = std::max<int>(X, box.left), xEnd = std::min<int>(X + w, box.right);
    int yStart = std::max<int>(Y, box.top), yEnd = std::min<int>(Y + h, box.bottom);
    if (xStart >= xEnd || yStart >= yEnd) return TRUE;
    // Reported here once for all the paths below, including those that return early.
    dst.Ink(xStart, yStart, xEnd, yEnd);
    if (needSrc) {
        // From here on source positions are in surface coordinates, ready to index the bitmap.
        int bx = ClampCoord(int64_t(xs) + src->dx), by = ClampCoord(int64_t(ys) + src->dy);
        colMap = StretchMap(w, ws, bx, flipX, xStart - X, xEnd - X);
        rowMap = StretchMap(h, hs, by, flipY, yStart - Y, yEnd - Y);
        if (a.kind == BlitKind::Alpha) {
            // Alpha blending demands that the whole source rectangle lie inside the bitmap, even
            // the clipped part; the other kinds just leave out pixels with no source.
            if (bx < 0 || by < 0 || bx + ws > sb->width || by + hs > sb->height) {
                SetLastError(kInvalidParameter);
                return FALSE;
            }
        }
        // Overlapping copies within one bitmap read from a snapshot.
        if (sb == &dst) {
            // Moving an image down by one row would otherwise read rows already overwritten. The
            // snapshot takes row order, palette and masks too, since conversions read them. sb
            // must be switched before MakeConvert, which stores a pointer to it, and tmp has to
            // live until the loops end.
            tmp = std::make_shared<Bitmap>();
            tmp->width = sb->width;
            tmp->height = sb->height;
            tmp->bpp = sb->bpp;
            tmp->stride = sb->stride;
            tmp->topDown = sb->topDown;
            tmp->palette = sb->palette;
            std::memcpy(tmp->masks, sb->masks, sizeof tmp->masks);
            tmp->storage.Assign(sb->bits, sb->bits + static_cast<size_t>(sb->stride) * sb->height);
            tmp->bits = tmp->storage.data();
            sb = tmp.get();
        }
    }
    Paint pat;
    // The brush is prepared only if the operation reads it.
    if (a.kind == BlitKind::Rop && UsesPattern(code)) pat = BrushPaint(*d, *d->s.brush, R2_COPYPEN);
    if (pat.none) pat = Paint{};  // a null brush reads as black
    Convert conv;
    if (sb) conv = MakeConvert(*sb, src->bk, dst, *d);
    // The key colour in the source's own format, to be compared with raw pixels before any
    // conversion.
    uint32_t transparentValue = sb ? sb->FromColor(a.transparent) : 0;
    // An operation that inverts sets bits beyond the pixel's depth: inverting 0 gives 0xFFFFFFFF
    // even for one bit. The mask trims the result to a valid value.
    uint32_t mask = dst.ValueMask();
    // Rows can be copied as bytes if pixels fill whole bytes, need no conversion and run in
    // consecutive source columns. Rows may still be stretched or mirrored vertically, as each one
    // is looked up by itself.
    bool fastCopy =
        a.kind == BlitKind::Rop && code == 0xCC && conv.mode == Convert::Same && dst.bpp >= 8 && ws == w && !flipX;
    // A solid pattern copy is a filled rectangle: whole rows go as one run.
    if (a.kind == BlitKind::Rop && !sb && pat.solid && code == 0xF0) {
        PaintRect(*d, xStart, yStart, xEnd, yEnd, pat);
        return TRUE;
    }
    // Whole rows between two bitmaps of one layout, inside a rectangular
    // clip, lie end to end in both: they go as one block (the full copy of
    // a back buffer).
    const size_t rowBytes = static_cast<size_t>(dst.width) * static_cast<size_t>(dst.bpp / 8);
    // rowBytes equal to the stride means no padding between rows, and one band with one pair of
    // edges means a rectangular clip. Checking the first and last entries of rowMap is enough,
    // because the rows are consecutive here.
    if (fastCopy && hs == h && !flipY && clip.bands.size() == 1 && clip.bands[0].xs.size() == 2 && xStart == 0 &&
        xEnd == dst.width && rowBytes == static_cast<size_t>(dst.stride) && sb->stride == dst.stride &&
        sb->width == dst.width && sb->topDown == dst.topDown && colMap.front() == 0 && rowMap.front() >= 0 &&
        rowMap.back() < sb->height) {
        // The copy starts at the lowest address, which for a bottom-up bitmap is the bottom row of
        // the range.
        uint8_t* to = dst.Row(dst.topDown ? yStart : yEnd - 1);
        const uint8_t* from = sb->Row(dst.topDown ? rowMap.front() : rowMap.back());
        CopyPixels(to, from, rowBytes * static_cast<size_t>(yEnd - yStart));
        return TRUE;
    }
    for (int py = yStart; py < yEnd; ++py) {
        // The visible parts of this row as pairs of edges, the right one exclusive: {5, 7, 8, 9}
        // covers columns 5, 6 and 8. Null means that nothing of the row is visible.
        const std::vector<int>* xs2 = clip.Row(py);
        if (!xs2) continue;
        int sy = sb ? rowMap[static_cast<size_t>(py - yStart)] : 0;
        // Rows with no source leave the destination untouched rather than painting it black.
        if (sb && (sy < 0 || sy >= sb->height)) continue;
        for (size_t k = 0; k + 1 < xs2->size(); k += 2) {
            int x0 = std::max(xStart, (*xs2)[k]), x1 = std::min(xEnd, (*xs2)[k + 1]);
            if (sb) {
                // Leave out columns whose source lies outside the source bitmap.
                while (x0 < x1 && (colMap[static_cast<size_t>(x0 - xStart)] < 0 ||
                                   colMap[static_cast<size_t>(x0 - xStart)] >= sb->width))
                    ++x0;
                while (x1 > x0 && (colMap[static_cast<size_t>(x1 - 1 - xStart)] < 0 ||
                                   colMap[static_cast<size_t>(x1 - 1 - xStart)] >= sb->width))
                    --x1;
            }
            if (x0 >= x1) continue;
            if (fastCopy) {
                int bytes = dst.bpp / 8;
                int sx = colMap[static_cast<size_t>(x0 - xStart)];
                CopyPixels(dst.Row(py) + static_cast<size_t>(x0) * bytes, sb->Row(sy) + static_cast<size_t>(sx) * bytes,
                           static_cast<size_t>(x1 - x0) * bytes);
                continue;
            }
            // Applies any raster operation, stretched or mirrored, when the destination has 32
            // bits. Monochrome and masked 16-bit sources other than 5-6-5 go on to the general
            // loop. No value mask is needed because the result fills the whole pixel.
            if (a.kind == BlitKind::Rop && dst.bpp == 32 && (!sb || sb->bpp == 32 || sb->bpp == 16) &&
                (!sb || conv.mode == Convert::Same || conv.mode == Convert::Rgb565To32)) {
                // Whole rows of 32-bit values without the per-pixel format switch.
                uint32_t* drow = reinterpret_cast<uint32_t*>(dst.Row(py));
                const uint8_t* srow = sb ? sb->Row(sy) : nullptr;
                for (int px = x0; px < x1; ++px) {
                    uint32_t sv = 0;
                    if (sb) {
                        int sx = colMap[static_cast<size_t>(px - xStart)];
                        if (sb->bpp == 32) {
                            std::memcpy(&sv, srow + 4 * static_cast<size_t>(sx), 4);
                        } else {
                            uint16_t h16;
                            std::memcpy(&h16, srow + 2 * static_cast<size_t>(sx), 2);
                            sv = conv(h16);
                        }
                    }
                    drow[px] = ApplyRop3(code, pat.At(px, py), sv, drow[px]);
                }
                continue;
            }
            if (a.kind == BlitKind::Alpha && dst.bpp == 32 && sb->bpp == 32) {
                AlphaRow32(reinterpret_cast<uint32_t*>(dst.Row(py)), sb->Row(sy), colMap, xStart, x0, x1, a.blend);
                continue;
            }
            for (int px = x0; px < x1; ++px) {
                uint32_t dv = dst.Get(px, py);
                if (a.kind == BlitKind::Rop) {
                    // The source is converted first, so the raster operation combines values that
                    // are all in the destination's format.
                    uint32_t sv = sb ? conv(sb->Get(colMap[static_cast<size_t>(px - xStart)], sy)) : 0;
                    dst.Set(px, py, ApplyRop3(code, pat.At(px, py), sv, dv) & mask);
                } else if (a.kind == BlitKind::Transparent) {
                    uint32_t raw = sb->Get(colMap[static_cast<size_t>(px - xStart)], sy);
                    // The top byte is left out of the comparison, so a 32-bit pixel matches the
                    // key whatever its alpha. A match skips the write and the destination shows
                    // through.
                    if ((raw & sb->ValueMask() & 0x00FFFFFFu) == (transparentValue & 0x00FFFFFFu)) continue;
                    dst.Set(px, py, conv(raw) & mask);
                } else {
                    uint32_t raw = sb->Get(colMap[static_cast<size_t>(px - xStart)], sy);
                    COLORREF sc = sb->ToColor(raw), dc = dst.ToColor(dv);
                    int sca = a.blend.SourceConstantAlpha;
                    int sr = GetRValue(sc), sg = GetGValue(sc), sbl = GetBValue(sc);
                    int dr = GetRValue(dc), dg = GetGValue(dc), db = GetBValue(dc);
                    // Only 32-bit destinations store alpha; for the others it counts as 0 and the
                    // result's alpha is dropped below.
                    int da = dst.bpp == 32 ? static_cast<int>(dv >> 24) : 0;
                    int r, g, bl, al;
                    // Per-pixel alpha needs a 32-bit source. Any other source is blended by the
                    // constant alone, even with AC_SRC_ALPHA set.
                    if ((a.blend.AlphaFormat & AC_SRC_ALPHA) && sb->bpp == 32) {
                        int sa = static_cast<int>(raw >> 24);
                        sr = Mul255(sr, sca);
                        sg = Mul255(sg, sca);
                        sbl = Mul255(sbl, sca);
                        sa = Mul255(sa, sca);
                        r = std::min(255, sr + Mul255(dr, 255 - sa));
                        g = std::min(255, sg + Mul255(dg, 255 - sa));
                        bl = std::min(255, sbl + Mul255(db, 255 - sa));
                        al = std::min(255, sa + Mul255(da, 255 - sa));
                    } else {
                        r = Mul255(sr, sca) + Mul255(dr, 255 - sca);
                        g = Mul255(sg, sca) + Mul255(dg, 255 - sca);
                        bl = Mul255(sbl, sca) + Mul255(db, 255 - sca);
                        al = Mul255(255, sca) + Mul255(da, 255 - sca);
                        r = std::min(255, r);
                        g = std::min(255, g);
                        bl = std::min(255, bl);
                        al = std::min(255, al);
                    }
                    uint32_t v = dst.FromColor(RGB(r, g, bl));
                    if (dst.bpp == 32) v |= static_cast<uint32_t>(al) << 24;
                    dst.Set(px, py, v);
                }
            }
        }
    }
    return TRUE;
}

// Converts DIB scans [start, start + lines) between a bitmap and caller
// memory in format f; the memory holds the scans in their stored order.
void CopyRows(Bitmap& bm, const DibFormat& f, uint8_t* mem, int start, int lines, bool toMemory) {
    // Only a copy into the bitmap changes it; reading its scans must not report it as drawn on.
    if (!toMemory) bm.InkAll();
    auto view = WrapBits(f, mem);
    // The memory holds just the requested scans, so the view is that high, not as high as the DIB
    // in the header.
    view->height = lines;
    bool same = SameFormat(bm, *view);
    // Only the columns that both have are copied; further ones on the wider side stay as they
    // were.
    int w = std::min(bm.width, f.width);
    for (int i = 0; i < lines; ++i) {
        int scan = start + i;
        // Scan 0 of a bottom-up DIB is the bottom row.
        int y = f.topDown ? scan : bm.height - 1 - scan;
        if (y < 0 || y >= bm.height) continue;
        int memY = f.topDown ? i : lines - 1 - i;
        for (int x = 0; x < w; ++x) {
            if (toMemory) {
                uint32_t v = bm.Get(x, y);
                view->Set(x, memY, same ? v : view->FromColor(bm.ToColor(v)));
            } else {
                uint32_t v = view->Get(x, memY);
                bm.Set(x, y, same ? v : bm.FromColor(view->ToColor(v)));
            }
        }
    }
}

}  // namespace

}  // namespace plat::gdi

using namespace plat::gdi;

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
    // One plane of 1, 16, 24 or 32 bits; 4 and 8 bits are refused here and are available as DIB
    // sections.
    if (planes != 1 || (bitsPerPixel != 1 && bitsPerPixel != 16 && bitsPerPixel != 24 && bitsPerPixel != 32)) {
        SetLastError(kInvalidParameter);
        return nullptr;
    }
    // An empty size is no error: it yields the shared stock bitmap and not a new one.
    if (width == 0 || height == 0) return static_cast<HBITMAP>(HandleOf(StockBitmap().get()));
    auto b = NewBitmap(std::abs(width), std::abs(height), static_cast<int>(bitsPerPixel), false);
    if (!b) {
        SetLastError(kNotEnoughMemory);
        return nullptr;
    }
    // The caller's data must fill the whole bitmap, with each row padded to 2 bytes, the layout
    // NewBitmap gives when dib is false.
    if (bits) std::memcpy(b->bits, bits, b->storage.size());
    return static_cast<HBITMAP>(Register(b));
}

HBITMAP CreateBitmapIndirect(const BITMAP* bm) {
    if (!bm) return nullptr;
    // bmWidthBytes is not consulted, so the rows at bmBits must have the 2-byte padding that
    // CreateBitmap expects.
    return CreateBitmap(bm->bmWidth, bm->bmHeight, bm->bmPlanes, bm->bmBitsPixel, bm->bmBits);
}

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
    auto d = LookupDC(dc);
    int bpp = plat::GetScreenFormat().bitsPerPixel;
    // A DC without a surface that holds a monochrome device bitmap gives a monochrome one.
    // Otherwise the depth follows the selected bitmap, with 24 raised to 32; with a lower depth,
    // or no DC, the screen's depth applies.
    if (d && !d->surface && d->s.bitmap->IsMono() && d->s.bitmap->palette.empty())
        bpp = 1;
    else if (d && d->s.bitmap->bpp >= 16)
        bpp = d->s.bitmap->bpp == 16 ? 16 : 32;
    return CreateBitmap(width, height, 1, static_cast<UINT>(bpp), nullptr);
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, HANDLE, DWORD) {
    // Cleared first, so a failure leaves no stale pointer with the caller.
    if (bits) *bits = nullptr;
    DibFormat f;
    if (!ReadFormat(info, usage, f)) {
        SetLastError(kInvalidParameter);
        return nullptr;
    }
    auto b = BitmapFromFormat(f);
    if (!b) {
        SetLastError(kNotEnoughMemory);
        return nullptr;
    }
    // The caller gets the bitmap's own pixels, not a copy; the pointer is good only as long as the
    // bitmap exists.
    if (bits) *bits = b->bits;
    return static_cast<HBITMAP>(Register(b));
}

LONG GetBitmapBits(HBITMAP bmp, LONG count, LPVOID bits) {
    auto b = B(bmp);
    if (!b || !bits || count <= 0) return 0;
    // Rows top-down, each padded to 16 bits.
    size_t stride = ((static_cast<size_t>(b->width) * b->bpp + 15) / 16) * 2;
    // Never more than the bitmap holds. A smaller count may end in the middle of a row, which the
    // loop handles by shortening the last piece.
    size_t total = std::min(static_cast<size_t>(count), stride * b->height);
    uint8_t* out = static_cast<uint8_t*>(bits);
    for (size_t off = 0, y = 0; off < total; off += stride, ++y) {
        size_t n = std::min(stride, total - off);
        // A DIB's rows can be longer than the 2-byte padded ones given out, 12 bytes against 10
        // for three 24-bit pixels, so the smaller length decides.
        std::memcpy(out + off, b->Row(static_cast<int>(y)), std::min(n, static_cast<size_t>(b->stride)));
    }
    return static_cast<LONG>(total);
}

LONG SetBitmapBits(HBITMAP bmp, DWORD count, const void* bits) {
    auto b = B(bmp);
    if (!b || !bits) return 0;
    // The input has the layout GetBitmapBits produces, whatever the bitmap's real stride, so the
    // two can be used as a pair.
    size_t stride = ((static_cast<size_t>(b->width) * b->bpp + 15) / 16) * 2;
    size_t total = std::min(static_cast<size_t>(count), stride * b->height);
    const uint8_t* in = static_cast<const uint8_t*>(bits);
    b->InkAll();
    for (size_t off = 0, y = 0; off < total; off += stride, ++y) {
        // The smallest of the packed row, the bytes left and the bitmap's row, so neither buffer
        // is overrun.
        size_t n = std::min({stride, total - off, static_cast<size_t>(b->stride)});
        std::memcpy(b->Row(static_cast<int>(y)), in + off, n);
    }
    return static_cast<LONG>(total);
}

int GetDIBits(HDC, HBITMAP bmp, UINT start, UINT lines, LPVOID bits, LPBITMAPINFO info, UINT usage) {
    auto b = B(bmp);
    if (!b || !info) return 0;
    BITMAPINFOHEADER& h = info->bmiHeader;
    if (h.biSize < sizeof(BITMAPINFOHEADER)) return 0;
    // Null bits with a zero depth ask for the bitmap's own format: the header is filled in and no
    // pixels are copied.
    if (!bits && h.biBitCount == 0) {
        h.biWidth = b->width;
        h.biHeight = b->height;
        h.biPlanes = 1;
        h.biBitCount = static_cast<WORD>(b->bpp);
        h.biCompression = b->bpp == 16 ? BI_BITFIELDS : BI_RGB;
        h.biSizeImage = static_cast<DWORD>(((b->width * b->bpp + 31) / 32) * 4 * b->height);
        h.biClrUsed = 0;
        // The three masks go right behind the header, so for a 16-bit bitmap the caller must have
        // room for them there.
        if (b->bpp == 16) std::memcpy(reinterpret_cast<uint8_t*>(info) + h.biSize, b->masks, sizeof b->masks);
        return b->height;
    }
    // The width is forced to the bitmap's own, so each scan is copied column for column without
    // scaling.
    if (h.biWidth != b->width) h.biWidth = b->width;
    // The table has to be written before ReadFormat, which reads it back as the palette that
    // CopyRows matches colours against.
    if (h.biBitCount <= 8 && usage == DIB_RGB_COLORS) {
        // Colour tables: the bitmap's own, or black and white for monochrome DDBs.
        size_t n = size_t(1) << h.biBitCount;
        RGBQUAD* table = info->bmiColors;
        for (size_t i = 0; i < n; ++i) {
            if (i < b->palette.size())
                table[i] = b->palette[i];
            else if (b->palette.empty() && h.biBitCount == 1)
                table[i] = i ? RGBQUAD{255, 255, 255, 0} : RGBQUAD{0, 0, 0, 0};
            else
                table[i] = RGBQUAD{0, 0, 0, 0};
        }
        if (h.biClrUsed > n) h.biClrUsed = 0;
    }
    DibFormat f;
    if (!ReadFormat(info, usage, f)) return 0;
    // With a format given but no buffer, the call only completes the header and colour table.
    if (!bits) return b->height;
    int n =
        static_cast<int>(std::min<UINT>(lines, static_cast<UINT>(std::max(0, b->height - static_cast<int>(start)))));
    CopyRows(*b, f, static_cast<uint8_t*>(bits), static_cast<int>(start), n, true);
    return n;
}

int SetDIBits(HDC, HBITMAP bmp, UINT start, UINT lines, const void* bits, const BITMAPINFO* info, UINT usage) {
    auto b = B(bmp);
    DibFormat f;
    if (!b || !bits || !ReadFormat(info, usage, f)) return 0;
    int n =
        static_cast<int>(std::min<UINT>(lines, static_cast<UINT>(std::max(0, b->height - static_cast<int>(start)))));
    // The cast is sound because CopyRows only reads the memory when toMemory is false.
    CopyRows(*b, f, const_cast<uint8_t*>(static_cast<const uint8_t*>(bits)), static_cast<int>(start), n, false);
    return n;
}

UINT GetDIBColorTable(HDC dc, UINT start, UINT count, RGBQUAD* colors) {
    auto d = LookupDC(dc);
    if (!d || !colors) return 0;
    auto& pal = d->s.bitmap->palette;
    UINT n = 0;
    // Copies what exists from start on, so the count returned may be below the one asked for; a
    // bitmap without a palette gives 0.
    for (UINT i = start; i < pal.size() && n < count; ++i) colors[n++] = pal[i];
    return n;
}

UINT SetDIBColorTable(HDC dc, UINT start, UINT count, const RGBQUAD* colors) {
    auto d = LookupDC(dc);
    // Only DIBs have a colour table that may be changed.
    if (!d || !colors || !d->s.bitmap->dib) return 0;
    auto& pal = d->s.bitmap->palette;
    UINT n = 0;
    // Entries are replaced but none are added. Pixels keep their indexes, so what is already drawn
    // takes on the new colours.
    for (UINT i = start; i < pal.size() && n < count; ++i) pal[i] = colors[n++];
    return n;
}

int StretchDIBits(HDC dc, int xDest, int yDest, int wDest, int hDest, int xSrc, int ySrc, int wSrc, int hSrc,
                  const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop) {
    DibFormat f;
    if (!bits || !ReadFormat(info, usage, f)) return 0;
    Source s;
    // The caller's pixels are read in place, without a copy, and Blit treats them like any source
    // bitmap.
    s.bm = WrapBits(f, bits);
    // Source coordinates of a bottom-up DIB count from its bottom-left corner.
    if (!f.topDown) ySrc = f.height - ySrc - hSrc;
    BlitArgs a;
    a.rop = rop;
    // The result is the destination height on success, 0 on failure.
    return Blit(dc, xDest, yDest, wDest, hDest, &s, xSrc, ySrc, wSrc, hSrc, a) ? hDest : 0;
}

int SetDIBitsToDevice(HDC dc, int xDest, int yDest, DWORD w, DWORD h, int xSrc, int ySrc, UINT startScan, UINT lines,
                      const void* bits, const BITMAPINFO* info, UINT usage) {
    DibFormat f;
    // Only calls that start at scan 0 are handled; a DIB sent in later bands returns 0.
    if (!bits || !ReadFormat(info, usage, f) || startScan != 0) return 0;
    // The view is cut to the scans supplied, so rows beyond the caller's buffer are not read. This
    // must come before ySrc is turned round, which counts from that height.
    f.height = std::min(f.height, static_cast<int>(lines));
    Source s;
    s.bm = WrapBits(f, bits);
    if (!f.topDown) ySrc = f.height - ySrc - static_cast<int>(h);
    BlitArgs a;
    return Blit(dc, xDest, yDest, static_cast<int>(w), static_cast<int>(h), &s, xSrc, ySrc, static_cast<int>(w),
                static_cast<int>(h), a)
               ? static_cast<int>(lines)
               : 0;
}

BOOL BitBlt(HDC dest, int x, int y, int w, int h, HDC src, int xSrc, int ySrc, DWORD rop) {
    // Equal extents make the copy one to one. A negative w or h reaches both source and
    // destination, so the two mirrorings cancel.
    return StretchBlt(dest, x, y, w, h, src, xSrc, ySrc, w, h, rop);
}

BOOL StretchBlt(HDC dest, int x, int y, int w, int h, HDC src, int xSrc, int ySrc, int wSrc, int hSrc, DWORD rop) {
    Source s;
    // A null source DC is allowed, as operations that use only pattern and destination need none;
    // Blit refuses it if the operation does read a source. A handle that is not null but unknown
    // fails here.
    bool have = src && SourceOf(src, s);
    if (src && !have) {
        SetLastError(6);
        return FALSE;
    }
    BlitArgs a;
    a.rop = rop;
    return Blit(dest, x, y, w, h, have ? &s : nullptr, xSrc, ySrc, wSrc, hSrc, a);
}

BOOL PatBlt(HDC dest, int x, int y, int w, int h, DWORD rop) {
    int code = static_cast<int>((rop >> 16) & 0xFF);
    // There is no source to read, so operations that depend on one are refused: 0xF0 passes, 0xCC
    // does not.
    if (UsesSource(code)) {
        SetLastError(kInvalidParameter);
        return FALSE;
    }
    BlitArgs a;
    a.rop = rop;
    return Blit(dest, x, y, w, h, nullptr, 0, 0, w, h, a);
}

BOOL MaskBlt(HDC dest, int x, int y, int w, int h, HDC src, int xSrc, int ySrc, HBITMAP mask, int xMask, int yMask,
             DWORD rop4) {
    // Without a mask each pixel counts as foreground, and the background operation in the top byte
    // is dropped.
    if (!mask) return BitBlt(dest, x, y, w, h, src, xSrc, ySrc, rop4 & 0x00FFFFFFu);
    auto m = B(mask);
    auto d = LookupDC(dest);
    if (!m || !d || !m->IsMono() || w <= 0 || h <= 0 || w > kMaxScan || h > kMaxScan) return FALSE;
    // Two passes clipped to the mask's 1 bits and 0 bits.
    std::vector<std::vector<int>> fore(static_cast<size_t>(std::max(h, 0))), back(fore.size());
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            int mx = xMask + i, my = yMask + j;
            // Places outside the mask bitmap count as 0 bits and so get the background operation.
            bool on = mx >= 0 && my >= 0 && mx < m->width && my < m->height && m->Get(mx, my);
            auto& row = on ? fore[static_cast<size_t>(j)] : back[static_cast<size_t>(j)];
            // Clip regions in the DC's state are relative to its device origin, so the origin is
            // taken off the surface column.
            int X = d->SX(x + i) - d->deviceOrigin.x;
            // Neighbouring columns extend the last run instead of starting one. Bits 1, 1, 0, 1
            // from column 5 on give {5, 7, 8, 9} in fore and {7, 8} in back.
            if (!row.empty() && row.back() == X)
                row.back() = X + 1;
            else {
                row.push_back(X);
                row.push_back(X + 1);
            }
        }
    // The top byte moves down to where Blit looks for the operation: 0xAACC0020 gives 0x00AA0000,
    // which leaves the destination alone under 0 bits.
    DWORD backRop = ((rop4 >> 8) & 0x00FF0000u) | 0x0000u;
    DCState keep = d->s;
    int y0 = d->SY(y) - d->deviceOrigin.y;
    BOOL ok = TRUE;
    for (int pass = 0; pass < 2; ++pass) {
        Rgn part = Rgn::FromRows(y0, pass == 0 ? fore : back);
        Rgn base = keep.clip ? *keep.clip : part;
        // The mask can only narrow the clip the caller had set. InvalidateClip must follow each
        // change of s.clip, here and after the loop, so that Clip() takes up the new region.
        d->s.clip = keep.clip ? Rgn::Combine(base, part, RGN_AND) : part;
        d->InvalidateClip();
        // The second pass runs even if the first fails, and one failure makes the whole result
        // FALSE.
        ok &= BitBlt(dest, x, y, w, h, src, xSrc, ySrc, pass == 0 ? (rop4 & 0x00FFFFFFu) : backRop);
    }
    // The caller's clip is put back whether or not the passes succeeded.
    d->s.clip = keep.clip;
    d->InvalidateClip();
    return ok;
}

BOOL TransparentImage(HDC dest, int x, int y, int w, int h, HANDLE src, int xSrc, int ySrc, int wSrc, int hSrc,
                      COLORREF transparent) {
    Source s;
    // The source may be a DC or a bitmap handle, as SourceOf takes both.
    if (!src || !SourceOf(src, s)) {
        SetLastError(6);
        return FALSE;
    }
    BlitArgs a;
    a.kind = BlitKind::Transparent;
    a.transparent = transparent & 0x00FFFFFFu;
    return Blit(dest, x, y, w, h, &s, xSrc, ySrc, wSrc, hSrc, a);
}

BOOL TransparentBlt(HDC dest, int x, int y, int w, int h, HDC src, int xSrc, int ySrc, int wSrc, int hSrc,
                    UINT transparent) {
    return TransparentImage(dest, x, y, w, h, src, xSrc, ySrc, wSrc, hSrc, transparent);
}

BOOL AlphaBlend(HDC dest, int x, int y, int w, int h, HDC src, int xSrc, int ySrc, int wSrc, int hSrc,
                BLENDFUNCTION blend) {
    Source s;
    // Negative extents are refused here, so a blend does not mirror, unlike the other transfers
    // that share Blit.
    if (!src || !SourceOf(src, s) || blend.BlendOp != AC_SRC_OVER || w < 0 || h < 0 || wSrc < 0 || hSrc < 0) {
        SetLastError(kInvalidParameter);
        return FALSE;
    }
    BlitArgs a;
    a.kind = BlitKind::Alpha;
    a.blend = blend;
    return Blit(dest, x, y, w, h, &s, xSrc, ySrc, wSrc, hSrc, a);
}

BOOL GradientFill(HDC dc, TRIVERTEX* vertices, ULONG count, PVOID mesh, ULONG meshCount, ULONG mode) {
    auto d = LookupDC(dc);
    // Only the two rectangle modes are drawn; triangle meshes return FALSE.
    if (!d || !vertices || !mesh || (mode != GRADIENT_FILL_RECT_H && mode != GRADIENT_FILL_RECT_V)) return FALSE;
    auto* rects = static_cast<GRADIENT_RECT*>(mesh);
    bool horz = mode == GRADIENT_FILL_RECT_H;
    for (ULONG i = 0; i < meshCount; ++i) {
        // The indexes come from the caller's mesh and must lie within the vertex array before they
        // are used.
        if (rects[i].UpperLeft >= count || rects[i].LowerRight >= count) return FALSE;
        const TRIVERTEX& c0 = vertices[rects[i].UpperLeft];
        const TRIVERTEX& c1 = vertices[rects[i].LowerRight];
        // Surface coordinates; the colours run from the first vertex to the second.
        int l = d->SX(c0.x), t = d->SY(c0.y), r = d->SX(c1.x), b = d->SY(c1.y);
        // The vertices may name any two opposite corners; the edges are put in order, and the
        // swaps are remembered so that each colour stays at its own corner.
        bool swapX = l > r, swapY = t > b;
        if (swapX) std::swap(l, r);
        if (swapY) std::swap(t, b);
        int n = horz ? r - l : b - t;
        if (n <= 0) continue;
        const TRIVERTEX& from = (horz ? swapX : swapY) ? c1 : c0;
        const TRIVERTEX& to = (horz ? swapX : swapY) ? c0 : c1;
        RECT box = d->Clip().Box();
        // Steps outside the clip box are skipped, but k still counts from the true edge, so
        // clipping doesn't shift the colours.
        int k0 = std::max(0, horz ? static_cast<int>(box.left) - l : static_cast<int>(box.top) - t);
        int k1 = std::min(n, horz ? static_cast<int>(box.right) - l : static_cast<int>(box.bottom) - t);
        for (int k = k0; k < k1; ++k) {
            // Channels have 16 bits and are cut to 8 at the end. From 0 to 0xFF00 over 4 steps
            // gives 0, 63, 127, 191; the end colour itself is not reached, as k stays below n. The
            // product needs 64 bits.
            auto lerp = [&](int u, int v) { return static_cast<int>((u + static_cast<int64_t>(v - u) * k / n) >> 8); };
            COLORREF c = RGB(lerp(from.Red, to.Red), lerp(from.Green, to.Green), lerp(from.Blue, to.Blue));
            Paint p = SolidPaint(*d->s.bitmap, c, R2_COPYPEN);
            if (horz)
                PaintRect(*d, l + k, t, l + k + 1, b, p);
            else
                PaintSpan(*d, t + k, l, r, p);
        }
    }
    return TRUE;
}

COLORREF GetPixel(HDC dc, int x, int y) {
    auto d = LookupDC(dc);
    if (!d) return CLR_INVALID;
    int sx = d->SX(x), sy = d->SY(y);
    // Get checks no bounds, so the clip test has to come before the read.
    if (!d->Clip().Contains(sx, sy)) return CLR_INVALID;
    Bitmap& b = *d->s.bitmap;
    return b.ToColor(b.Get(sx, sy));
}

COLORREF SetPixel(HDC dc, int x, int y, COLORREF color) {
    auto d = LookupDC(dc);
    if (!d) return CLR_INVALID;
    int sx = d->SX(x), sy = d->SY(y);
    if (!d->Clip().Contains(sx, sy)) return CLR_INVALID;
    Bitmap& b = *d->s.bitmap;
    // The top byte is dropped, leaving a plain RGB value to convert.
    uint32_t v = b.FromColor(color & 0x00FFFFFFu);
    b.Set(sx, sy, v);
    b.Ink(sx, sy, sx + 1, sy + 1);
    // Returns the colour as stored, which may differ from the one asked for: white on a 5-6-5
    // bitmap comes back as RGB(248, 252, 248).
    return b.ToColor(v);
}

// CLR_INVALID can't be mistaken for a colour, because ToColor leaves the top byte zero.
BOOL SetPixelV(HDC dc, int x, int y, COLORREF color) { return SetPixel(dc, x, y, color) != CLR_INVALID; }
