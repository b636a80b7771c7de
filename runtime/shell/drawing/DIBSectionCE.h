// CDIBSectionCE: a device-independent copy of a bitmap, with its colour
// table and palette, written to .bmp files (screen captures, report pages).
#pragma once

#include "platform/mfc/Object.h"
#include "platform/ui/GdiObjects.h"

class CDIBSectionCE : public CObject {
public:
    CDIBSectionCE();
    ~CDIBSectionCE() override;
    CDIBSectionCE(const CDIBSectionCE&) = delete;
    CDIBSectionCE& operator=(const CDIBSectionCE&) = delete;

    void Clear();
    // Replaces the image by a DIB-section copy of the bitmap.
    BOOL SetBitmap(HBITMAP bitmap);
    // File header, info header, colour table, 4 bytes of gap, pixels.
    BOOL Save(const char16_t* fileName);
    BOOL MakePaletteFromImage();
    // count 1..256 entries of the default set; anything else means 256.
    static BOOL MakeDefaultPalette(CPalette& palette, int count);
    int FillColorTable(HDC dc, HBITMAP bitmap);
    // The colour table of the DIB section selected in the DC, read pixel
    // by pixel (always from index 0).
    static UINT ReadDIBColorTable(HDC dc, UINT first, UINT count, RGBQUAD* out);
    static UINT ColorTableSizeForDepth(int bitsPerPixel);

    HBITMAP GetSafeHandle() const { return m_bitmap; }
    const BITMAPINFOHEADER& Header() const { return m_info.header; }
    const RGBQUAD* ColorTable() const { return m_info.colours; }
    UINT ColorTableSize() const { return m_colourTableSize; }
    const CPalette& Palette() const { return m_palette; }
    const void* Bits() const { return m_bits; }

private:
    HBITMAP m_bitmap = nullptr;
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colours[256];
    } m_info{};
    void* m_bits = nullptr;
    UINT m_colourUsage = DIB_RGB_COLORS;
    UINT m_colourTableSize = 0;
    CPalette m_palette;
};
