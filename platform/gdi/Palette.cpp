// Logical palettes: creation, entries, selection into DCs, nearest colours.
#include "platform/platform.h"

#include "platform/gdi/DC.h"
#include "platform/gdi/GdiInternal.h"
#include "platform/gdi/Palette.h"

#include <algorithm>
#include <mutex>

namespace plat::gdi {

namespace {

// Failed lookups leave last error 6, so the callers below only choose their own failure value. The
// returned shared pointer keeps the palette alive for the length of the call.
std::shared_ptr<PaletteObj> P(HPALETTE h) {
    auto p = LookupAs<PaletteObj>(h);
    if (!p) SetLastError(6);
    return p;
}

}  // namespace

}  // namespace plat::gdi

using namespace plat::gdi;

HPALETTE CreatePalette(const LOGPALETTE* palette) {
    if (!palette || palette->palNumEntries == 0) {
        SetLastError(87);
        return nullptr;
    }
    auto p = std::make_shared<PaletteObj>();
    // palPalEntry is declared with one element, but palNumEntries entries are read from it, so the
    // caller's block must really hold that many.
    p->entries.assign(palette->palPalEntry, palette->palPalEntry + palette->palNumEntries);
    return static_cast<HPALETTE>(Register(p));
}

HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL) {
    auto d = LookupDC(dc);
    auto p = P(palette);
    if (!d || !p) return nullptr;
    HPALETTE old = static_cast<HPALETTE>(HandleOf(d->s.palette.get()));
    // Counting the new palette up before the old one down means that reselecting the same palette
    // leaves its count unchanged.
    if (p) ++p->selected;
    if (d->s.palette) --d->s.palette->selected;
    d->s.palette = p;
    return old;
}

UINT RealizePalette(HDC dc) { return LookupDC(dc) ? 0 : static_cast<UINT>(GDI_ERROR); }

UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, LPPALETTEENTRY entries) {
    auto p = P(palette);
    if (!p) return 0;
    UINT n = static_cast<UINT>(p->entries.size());
    // Without a buffer the answer is the total number of entries, whatever start and count say.
    if (!entries) return n;
    UINT k = 0;
    // Stops at the end of the palette: with 16 entries, start 14 and count 4 copy two and return
    // 2.
    for (UINT i = start; i < n && k < count; ++i) entries[k++] = p->entries[i];
    return k;
}

UINT SetPaletteEntries(HPALETTE palette, UINT start, UINT count, const PALETTEENTRY* entries) {
    auto p = P(palette);
    if (!p || !entries || p->stock) return 0;
    UINT k = 0;
    for (UINT i = start; i < p->entries.size() && k < count; ++i) p->entries[i] = entries[k++];
    return k;
}

UINT GetNearestPaletteIndex(HPALETTE palette, COLORREF c) {
    auto p = P(palette);
    if (!p || p->entries.empty()) return CLR_INVALID;
    UINT best = 0;
    int bestD = INT32_MAX;
    for (size_t i = 0; i < p->entries.size(); ++i) {
        const PALETTEENTRY& e = p->entries[i];
        int dr = e.peRed - GetRValue(c), dg = e.peGreen - GetGValue(c), db = e.peBlue - GetBValue(c);
        int dd = dr * dr + dg * dg + db * db;
        // The strict comparison keeps the lowest index on a tie. For black, white and a colour of
        // 200, 200, 200 the squared distances are 120000 and 9075, so index 1 wins.
        if (dd < bestD) {
            bestD = dd;
            best = static_cast<UINT>(i);
        }
    }
    return best;
}

COLORREF GetNearestColor(HDC dc, COLORREF color) {
    auto d = LookupDC(dc);
    if (!d) return CLR_INVALID;
    Bitmap& b = *d->s.bitmap;
    return b.ToColor(b.FromColor(color & 0x00FFFFFFu));
}
