// A memory DC over a DIB section whose pixels a test reads directly, and
// pixel dumps for failure messages.
#pragma once

#include "platform/platform.h"

#include "platform/gdi/gdi.h"

#include <cstdint>
#include <string>

namespace testgdi {

// A w x h DIB section of the given bits (32 or 16 with RGB565 masks, 1 with
// black and white), selected into a fresh memory DC.
class Canvas {
public:
    Canvas(int w, int h, int bpp = 32, bool topDown = true) : m_w(w), m_h(h), m_bpp(bpp) {
        struct {
            BITMAPINFOHEADER h;
            DWORD extra[3];
        } bi{};
        bi.h.biSize = sizeof(BITMAPINFOHEADER);
        bi.h.biWidth = w;
        bi.h.biHeight = topDown ? -h : h;
        bi.h.biPlanes = 1;
        bi.h.biBitCount = static_cast<WORD>(bpp);
        bi.h.biCompression = bpp == 16 ? BI_BITFIELDS : BI_RGB;
        if (bpp == 16) {
            bi.extra[0] = 0xF800;
            bi.extra[1] = 0x07E0;
            bi.extra[2] = 0x001F;
        } else if (bpp == 1) {
            bi.extra[0] = 0x00000000;  // black
            bi.extra[1] = 0x00FFFFFF;  // white
        }
        bmp = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&bi), DIB_RGB_COLORS, &bits, nullptr, 0);
        dc = CreateCompatibleDC(nullptr);
        old = SelectObject(dc, bmp);
    }
    ~Canvas() {
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(bmp);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    // The raw 32-bit value (0xAARRGGBB) at (x, y); 32-bit canvases only.
    uint32_t& At(int x, int y) { return static_cast<uint32_t*>(bits)[y * m_w + x]; }
    // The colour at (x, y) as RGB without alpha, through the raw bits.
    uint32_t Rgb(int x, int y) { return At(x, y) & 0x00FFFFFFu; }
    void Fill(uint32_t v) {
        for (int y = 0; y < m_h; ++y)
            for (int x = 0; x < m_w; ++x) At(x, y) = v;
    }
    // White paper, painted as a screen's background is (a brush through GDI).
    void FillWhite() {
        RECT all{0, 0, m_w, m_h};
        HBRUSH white = CreateSolidBrush(0xFFFFFF);
        FillRect(dc, &all, white);
        DeleteObject(white);
    }
    // One character per pixel: '#' where the pixel equals ink, '.' elsewhere.
    std::string Picture(uint32_t ink) {
        std::string s;
        for (int y = 0; y < m_h; ++y) {
            for (int x = 0; x < m_w; ++x) s += Rgb(x, y) == ink ? '#' : '.';
            s += '\n';
        }
        return s;
    }
    int Width() const { return m_w; }
    int Height() const { return m_h; }

    HDC dc = nullptr;
    HBITMAP bmp = nullptr;
    void* bits = nullptr;

private:
    int m_w, m_h, m_bpp;
    HGDIOBJ old = nullptr;
};

}  // namespace testgdi
