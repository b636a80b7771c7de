// DIB-section copies of bitmaps, their colour tables and palettes, and the
// .bmp file they are saved as.
#include "platform/platform.h"

#include "runtime/shell/drawing/DIBSectionCE.h"

#include "platform/mfc/File.h"
#include "platform/ui/ui.h"

#include <cstring>
#include <vector>

namespace {

// 16 standard colours, a 6 x 6 x 6 cube (red fastest) and 24 greys.
RGBQUAD DefaultColour(int i) {
    // Stored as red, green, blue; the RGBQUAD returned below has blue first.
    static const BYTE standard[16][3] = {{0, 0, 0},     {255, 255, 255}, {255, 0, 0},     {0, 255, 0},
                                         {255, 255, 0}, {0, 0, 255},     {255, 0, 255},   {0, 255, 255},
                                         {128, 0, 0},   {0, 128, 0},     {128, 128, 0},   {0, 0, 128},
                                         {128, 0, 128}, {0, 128, 128},   {128, 128, 128}, {192, 192, 192}};
    BYTE r, g, b;
    if (i < 16) {
        r = standard[i][0];
        g = standard[i][1];
        b = standard[i][2];
    } else if (i < 16 + 216) {
        const int k = i - 16;
        // Each channel has six levels 51 apart. Index 51 gives k = 35, so red and green are at
        // level 5 (255) and blue at 0: yellow.
        r = static_cast<BYTE>((k % 6) * 255 / 5);
        g = static_cast<BYTE>((k / 6 % 6) * 255 / 5);
        b = static_cast<BYTE>((k / 36) * 255 / 5);
    } else {
        // Index 232 is black, 233 is grey 11 and 255 is white.
        r = g = b = static_cast<BYTE>((i - 232) * 255 / 23);
    }
    return RGBQUAD{b, g, r, 0};
}

std::vector<BYTE> LogPalette(UINT n) {
    // LOGPALETTE already holds one entry, hence n - 1 more. The entries start as zero, so those a
    // caller leaves unset are black.
    std::vector<BYTE> buf(sizeof(LOGPALETTE) + sizeof(PALETTEENTRY) * (n ? n - 1 : 0), 0);
    auto* lp = reinterpret_cast<LOGPALETTE*>(buf.data());
    lp->palVersion = 0x300;
    lp->palNumEntries = static_cast<WORD>(n);
    return buf;
}

// Writes the lowest byte first whatever the machine's byte order: 0x4D42 becomes 42 4D, the
// letters BM that open a .bmp file.
void PutLE(std::vector<BYTE>& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<BYTE>(v >> (8 * i)));
}

}  // namespace

CDIBSectionCE::CDIBSectionCE() { Clear(); }

CDIBSectionCE::~CDIBSectionCE() {
    Clear();
    m_palette.DeleteObject();
}

// Returns the object to its empty state. The bits belong to the DIB section, so m_bits is invalid
// as soon as the bitmap is deleted and is reset with it.
void CDIBSectionCE::Clear() {
    if (m_bitmap) DeleteObject(m_bitmap);
    m_bitmap = nullptr;
    m_bits = nullptr;
    m_palette.DeleteObject();
    std::memset(&m_info, 0, sizeof m_info);
    m_colourUsage = DIB_RGB_COLORS;
    m_colourTableSize = 0;
}

// Zero means the pixels hold colours directly and there is no table; other methods test for it.
UINT CDIBSectionCE::ColorTableSizeForDepth(int bits) {
    switch (bits) {
    case 1: return 2;
    case 2: return 4;
    case 4: return 16;
    case 8: return 256;
    default: return 0;
    }
}

BOOL CDIBSectionCE::MakeDefaultPalette(CPalette& palette, int count) {
    // A count outside 1 to 256 gives the full 256 entries.
    const UINT n = (count >= 1 && count <= 256) ? static_cast<UINT>(count) : 256;
    std::vector<BYTE> buf = LogPalette(n);
    auto* lp = reinterpret_cast<LOGPALETTE*>(buf.data());
    for (UINT i = 0; i < n; ++i) {
        const RGBQUAD q = DefaultColour(static_cast<int>(i));
        lp->palPalEntry[i] = {q.rgbRed, q.rgbGreen, q.rgbBlue, 0};
    }
    palette.DeleteObject();
    return palette.CreatePalette(lp);
}

// Finds each table colour by writing its index into the first pixel and reading that pixel back
// through the DC. The bitmap must be selected into dc and is changed during the loop, so nothing
// else may use it meanwhile; the first byte is restored at the end. out needs room for count
// entries.
UINT CDIBSectionCE::ReadDIBColorTable(HDC dc, UINT, UINT count, RGBQUAD* out) {
    DIBSECTION ds{};
    HGDIOBJ bmp = GetCurrentObject(dc, OBJ_BITMAP);
    // GetObject fills a whole DIBSECTION only for DIB sections. An ordinary bitmap yields a
    // smaller size, so the result is 0 and callers use default colours.
    if (!bmp || GetObjectW(bmp, sizeof ds, &ds) != static_cast<int>(sizeof ds) || !ds.dsBm.bmBits) return 0;
    const int depth = ds.dsBm.bmBitsPixel;
    if (depth > 8) return 0;
    UINT n = ds.dsBmih.biClrUsed ? ds.dsBmih.biClrUsed : (1u << (ds.dsBm.bmPlanes * depth));
    n = std::min(n, count);
    auto* first = static_cast<BYTE*>(ds.dsBm.bmBits);
    // The first byte in memory is the bottom row of a bottom-up bitmap, but the top row of a
    // top-down one.
    const int y = ds.dsBmih.biHeight > 0 ? ds.dsBm.bmHeight - 1 : 0;
    const BYTE saved = *first;
    // The leftmost pixel sits in the high bits. At depth 4, shift is 4 and keep is 0x0F, so index
    // 3 gives the byte 0x30 plus the neighbour's old low nibble.
    const int shift = 8 - depth;
    const BYTE keep = static_cast<BYTE>((1u << shift) - 1);
    for (UINT i = 0; i < n; ++i) {
        *first = static_cast<BYTE>((saved & keep) | (i << shift));
        const COLORREF c = GetPixel(dc, 0, y);
        out[i] = RGBQUAD{GetBValue(c), GetGValue(c), GetRValue(c), 0};
    }
    *first = saved;
    return n;
}

// Fills m_info.colours from the bitmap's own table, or with the default colours if none can be
// read, and returns the number of entries set. m_colourTableSize must be set beforehand.
int CDIBSectionCE::FillColorTable(HDC dc, HBITMAP bitmap) {
    if (m_colourTableSize == 0) return 0;
    RGBQUAD read[256] = {};
    UINT got = 0;
    if (HDC mem = CreateCompatibleDC(dc)) {
        HGDIOBJ old = SelectObject(mem, bitmap);
        got = ReadDIBColorTable(mem, 0, m_colourTableSize, read);
        SelectObject(mem, old);
        DeleteDC(mem);
    }
    if (got) {
        std::memcpy(m_info.colours, read, got * sizeof(RGBQUAD));
        return static_cast<int>(got);
    }
    for (UINT i = 0; i < m_colourTableSize; ++i) m_info.colours[i] = DefaultColour(static_cast<int>(i));
    return static_cast<int>(m_colourTableSize);
}

// Builds the palette from the section's own table. Images without a table get the 256 default
// colours, and those whose table cannot be read get as many defaults as the table has entries.
BOOL CDIBSectionCE::MakePaletteFromImage() {
    m_palette.DeleteObject();
    if (!m_bitmap) return FALSE;
    if (m_colourTableSize == 0) return MakeDefaultPalette(m_palette, 256);
    HDC screen = GetDC(nullptr);
    if (!screen) return FALSE;
    RGBQUAD read[256] = {};
    UINT got = 0;
    HDC mem = CreateCompatibleDC(screen);
    if (mem) {
        HGDIOBJ old = SelectObject(mem, m_bitmap);
        if (old) got = ReadDIBColorTable(mem, 0, m_colourTableSize, read);
        SelectObject(mem, old);
        DeleteDC(mem);
    }
    ReleaseDC(nullptr, screen);
    if (!got) return MakeDefaultPalette(m_palette, static_cast<int>(m_colourTableSize));
    // Sized for the whole table; if fewer colours were read, the remaining entries stay black.
    std::vector<BYTE> buf = LogPalette(m_colourTableSize);
    auto* lp = reinterpret_cast<LOGPALETTE*>(buf.data());
    for (UINT i = 0; i < got; ++i) lp->palPalEntry[i] = {read[i].rgbRed, read[i].rgbGreen, read[i].rgbBlue, 0};
    return m_palette.CreatePalette(lp);
}

// Copies the given bitmap into a new DIB section of the same size and depth; the caller keeps its
// own. Clear runs first, so the argument must not be the bitmap this object holds. It must not be
// selected into another DC either, or it cannot be selected here for the copy. After a failure the
// object is empty.
BOOL CDIBSectionCE::SetBitmap(HBITMAP bitmap) {
    Clear();
    BITMAP bm{};
    if (!bitmap || !GetObjectW(bitmap, sizeof bm, &bm)) return FALSE;
    BITMAPINFOHEADER& h = m_info.header;
    h.biSize = sizeof(BITMAPINFOHEADER);
    h.biWidth = bm.bmWidth;
    h.biHeight = std::abs(bm.bmHeight);
    h.biPlanes = 1;
    h.biBitCount = bm.bmBitsPixel;
    h.biCompression = BI_RGB;
    // Rows are padded to 32 bits. A row of 10 pixels at 24 bits is 240 bits, rounded up to 256, or
    // 32 bytes.
    h.biSizeImage = static_cast<DWORD>(((bm.bmWidth * bm.bmBitsPixel + 31) & ~31) / 8 * h.biHeight);
    m_colourTableSize = ColorTableSizeForDepth(bm.bmBitsPixel);
    HDC screen = GetDC(nullptr);
    // The colours must be in m_info before CreateDIBSection, which takes the section's table from
    // there.
    FillColorTable(screen, bitmap);
    m_bitmap =
        CreateDIBSection(screen, reinterpret_cast<const BITMAPINFO*>(&m_info), m_colourUsage, &m_bits, nullptr, 0);
    if (!m_bitmap) {
        ReleaseDC(nullptr, screen);
        Clear();
        return FALSE;
    }
    MakePaletteFromImage();
    HDC src = CreateCompatibleDC(screen), dst = CreateCompatibleDC(screen);
    if (!src || !dst) {
        if (src) DeleteDC(src);
        if (dst) DeleteDC(dst);
        ReleaseDC(nullptr, screen);
        Clear();
        return FALSE;
    }
    const bool palette = m_palette.GetSafeHandle() != nullptr;
    if (palette) {
        for (HDC d : {src, dst}) {
            SelectPalette(d, m_palette, FALSE);
            RealizePalette(d);
        }
    }
    HGDIOBJ os = SelectObject(src, bitmap), od = SelectObject(dst, m_bitmap);
    BitBlt(dst, 0, 0, bm.bmWidth, h.biHeight, src, 0, 0, SRCCOPY);
    SelectObject(src, os);
    SelectObject(dst, od);
    if (palette) {
        // Puts the stock palette back so that m_palette is no longer selected when it is deleted
        // later.
        for (HDC d : {src, dst}) SelectPalette(d, static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), FALSE);
    }
    DeleteDC(src);
    DeleteDC(dst);
    ReleaseDC(nullptr, screen);
    return TRUE;
}

// Assembles the whole file in memory before opening it, so a call without a name or bitmap creates
// no file.
BOOL CDIBSectionCE::Save(const char16_t* fileName) {
    if (!fileName || !m_bitmap) return FALSE;
    const UINT n = m_colourTableSize;
    // 14 bytes of file header, 40 of info header, 4 per colour and 4 extra bytes: 58 for a 24-bit
    // image, 1082 for 256 colours. The extra bytes written below must stay in step with this
    // offset.
    const DWORD offBits = 58 + 4 * n;
    std::vector<BYTE> out;
    out.reserve(offBits + m_info.header.biSizeImage);
    PutLE(out, 0x4D42, 2);
    PutLE(out, m_info.header.biSizeImage + offBits, 4);
    PutLE(out, 0, 2);
    PutLE(out, 0, 2);
    PutLE(out, offBits, 4);
    // The header and n colours, then the 4 bytes that follow them in the
    // table area (zero past the last of 256).
    const auto* raw = reinterpret_cast<const BYTE*>(&m_info);
    const size_t block = 40 + 4 * n;
    out.insert(out.end(), raw, raw + block);
    // With 256 colours there is no further table entry to read in m_info.colours, so zeros are
    // written instead.
    for (int i = 0; i < 4; ++i) out.push_back(n < 256 ? raw[block + static_cast<size_t>(i)] : 0);
    const auto* bits = static_cast<const BYTE*>(m_bits);
    // The bits go out as they lie in memory, already bottom-up and padded as the positive biHeight
    // and biSizeImage in the header say.
    out.insert(out.end(), bits, bits + m_info.header.biSizeImage);
    CFile file;
    if (!file.Open(fileName, CFile::modeCreate | CFile::modeWrite)) return FALSE;
    file.Write(out.data(), static_cast<UINT>(out.size()));
    file.Close();
    return TRUE;
}
