// Block transfers: every raster operation on known pixels, the monochrome and
// colour conversion rules, stretching and mirroring, overlapping copies,
// RGB565 sections, transparent copies and alpha blending.
#include "platform/platform.h"

#include "tests/platform/gdi/GdiTestUtil.h"
#include "tests/platform/gdi/Golden.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

using gditest::Canvas;

namespace {

// COLORREF of a native 0x00RRGGBB value.
COLORREF Ref(uint32_t v) { return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF); }

struct RopCase {
    const char* name;
    DWORD rop;
    std::function<uint32_t(uint32_t p, uint32_t s, uint32_t d)> expect;
};

}  // namespace

TEST(BlitTest, RasterOperationsCombinePatternSourceAndDestinationBitwise) {
    const uint32_t P = 0x00AA55CC, S = 0x003C0FF0, D = 0x00F0A05A;
    const RopCase cases[] = {
        {"SRCCOPY", SRCCOPY, [](uint32_t, uint32_t s, uint32_t) { return s; }},
        {"SRCAND", SRCAND, [](uint32_t, uint32_t s, uint32_t d) { return s & d; }},
        {"SRCPAINT", SRCPAINT, [](uint32_t, uint32_t s, uint32_t d) { return s | d; }},
        {"SRCINVERT", SRCINVERT, [](uint32_t, uint32_t s, uint32_t d) { return s ^ d; }},
        {"NOTSRCCOPY", NOTSRCCOPY, [](uint32_t, uint32_t s, uint32_t) { return ~s; }},
        {"SRCERASE", SRCERASE, [](uint32_t, uint32_t s, uint32_t d) { return s & ~d; }},
        {"MERGEPAINT", MERGEPAINT, [](uint32_t, uint32_t s, uint32_t d) { return ~s | d; }},
        {"MERGECOPY", MERGECOPY, [](uint32_t p, uint32_t s, uint32_t) { return p & s; }},
        {"PATCOPY", PATCOPY, [](uint32_t p, uint32_t, uint32_t) { return p; }},
        {"PATINVERT", PATINVERT, [](uint32_t p, uint32_t, uint32_t d) { return p ^ d; }},
        {"PATAND", PATAND, [](uint32_t p, uint32_t, uint32_t d) { return p & d; }},
        {"PATPAINT", PATPAINT, [](uint32_t p, uint32_t s, uint32_t d) { return p | ~s | d; }},
        {"DSTINVERT", DSTINVERT, [](uint32_t, uint32_t, uint32_t d) { return ~d; }},
        {"BLACKNESS", BLACKNESS, [](uint32_t, uint32_t, uint32_t) { return 0u; }},
        {"WHITENESS", WHITENESS, [](uint32_t, uint32_t, uint32_t) { return 0xFFFFFFFFu; }},
        {"transparent mask (PSDPxax)", 0x00B8074A,
         [](uint32_t p, uint32_t s, uint32_t d) { return ((p ^ d) & s) ^ p; }},
    };
    Canvas src(4, 4), dst(4, 4);
    src.Fill(S);
    HBRUSH brush = CreateSolidBrush(Ref(P));
    HGDIOBJ oldBrush = SelectObject(dst.dc, brush);
    for (const RopCase& c : cases) {
        dst.Fill(D);
        ASSERT_TRUE(BitBlt(dst.dc, 1, 1, 2, 2, src.dc, 0, 0, c.rop)) << c.name;
        EXPECT_EQ(dst.Rgb(1, 1), c.expect(P, S, D) & 0x00FFFFFF) << c.name;
        EXPECT_EQ(dst.Rgb(2, 2), c.expect(P, S, D) & 0x00FFFFFF) << c.name;
        EXPECT_EQ(dst.Rgb(0, 0), D) << c.name << ": outside the rectangle";
        EXPECT_EQ(dst.Rgb(3, 3), D) << c.name << ": right/bottom edge excluded";
    }
    // PatBlt takes the operations without a source and refuses the others.
    dst.Fill(D);
    EXPECT_TRUE(PatBlt(dst.dc, 0, 0, 4, 4, PATINVERT));
    EXPECT_EQ(dst.Rgb(3, 3), (P ^ D) & 0x00FFFFFF);
    EXPECT_FALSE(PatBlt(dst.dc, 0, 0, 4, 4, SRCCOPY));
    EXPECT_FALSE(BitBlt(dst.dc, 0, 0, 4, 4, nullptr, 0, 0, SRCCOPY));
    SelectObject(dst.dc, oldBrush);
    DeleteObject(brush);
}

// Solid fills of every span width up to a few of the fill's blocks, at odd and
// even starts and on both depths: each pixel of the span takes the colour,
// its neighbours keep theirs. Colours of equal and of different bytes take
// different paths.
TEST(BlitTest, SolidFillsCoverExactlyTheirSpan) {
    const uint32_t D = 0x00123456;
    for (COLORREF colour : {RGB(10, 20, 30), RGB(0, 0, 0)}) {
        for (int bpp : {32, 16}) {
            Canvas c(96, 3, bpp);
            HBRUSH brush = CreateSolidBrush(colour);
            HGDIOBJ old = SelectObject(c.dc, brush);
            for (int x0 : {0, 1, 3}) {
                for (int width = 1; width <= 80; ++width) {
                    if (bpp == 32)
                        c.Fill(D);
                    else
                        std::memset(c.bits, 0x5A, size_t(96 * 3 * 2));
                    ASSERT_TRUE(PatBlt(c.dc, x0, 1, width, 1, PATCOPY));
                    const uint32_t inside = GetPixel(c.dc, x0, 1);
                    EXPECT_EQ(GetRValue(inside) >> 3, GetRValue(colour) >> 3) << bpp << " bpp, " << width;
                    for (int x = 0; x < 96; ++x) {
                        const bool in = x >= x0 && x < x0 + width;
                        const COLORREF at = GetPixel(c.dc, x, 1);
                        if (in)
                            EXPECT_EQ(at, inside) << bpp << " bpp, span " << x0 << "+" << width << ", x " << x;
                        else
                            EXPECT_NE(at, inside) << bpp << " bpp, span " << x0 << "+" << width << ", x " << x;
                        EXPECT_NE(GetPixel(c.dc, x, 0), inside) << "row above";
                        EXPECT_NE(GetPixel(c.dc, x, 2), inside) << "row below";
                    }
                }
            }
            SelectObject(c.dc, old);
            DeleteObject(brush);
        }
    }
}

// Fills of whole rows, short and long enough for the one-run path, on both
// row orders, with and without a clip that leaves part of each row out:
// exactly the rows asked for change, in the right place.
TEST(BlitTest, WholeRowFillsChangeOnlyTheirRows) {
    const uint32_t D = 0x00123456;
    for (bool topDown : {true, false}) {
        for (int h : {6, 200}) {
            for (bool clipped : {false, true}) {
                Canvas c(96, h, 32, topDown);
                c.Fill(D);
                if (clipped) IntersectClipRect(c.dc, 10, 0, 96, h);
                HBRUSH brush = CreateSolidBrush(RGB(10, 20, 30));
                HGDIOBJ old = SelectObject(c.dc, brush);
                const int top = h / 4, bottom = h - h / 3;
                ASSERT_TRUE(PatBlt(c.dc, -5, top, 120, bottom - top, PATCOPY));
                const COLORREF ink = RGB(10, 20, 30);
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < 96; ++x) {
                        const bool in = y >= top && y < bottom && (!clipped || x >= 10);
                        ASSERT_EQ(GetPixel(c.dc, x, y) == ink, in)
                            << (topDown ? "top-down" : "bottom-up") << ", height " << h << ", x " << x << ", y " << y;
                    }
                SelectObject(c.dc, old);
                DeleteObject(brush);
            }
        }
    }
}

TEST(BlitTest, MonochromeAndColourConversions) {
    // Colour to monochrome: the source DC's background colour becomes 1 (white).
    Canvas colour(4, 1);
    colour.At(0, 0) = 0x00FF0000;  // red
    colour.At(1, 0) = 0x0000FF00;
    colour.At(2, 0) = 0x00FF0000;
    colour.At(3, 0) = 0x00FFFFFF;
    SetBkColor(colour.dc, RGB(255, 0, 0));
    HDC monoDC = CreateCompatibleDC(nullptr);
    HBITMAP mono = CreateCompatibleBitmap(monoDC, 4, 1);  // monochrome: the DC still has its initial bitmap
    BITMAP bm{};
    ASSERT_EQ(GetObject(mono, sizeof bm, &bm), static_cast<int>(sizeof bm));
    EXPECT_EQ(bm.bmBitsPixel, 1);
    HGDIOBJ oldMono = SelectObject(monoDC, mono);
    ASSERT_TRUE(BitBlt(monoDC, 0, 0, 4, 1, colour.dc, 0, 0, SRCCOPY));
    const COLORREF white = RGB(255, 255, 255), black = RGB(0, 0, 0);
    EXPECT_EQ(GetPixel(monoDC, 0, 0), white);
    EXPECT_EQ(GetPixel(monoDC, 1, 0), black);
    EXPECT_EQ(GetPixel(monoDC, 2, 0), white);
    EXPECT_EQ(GetPixel(monoDC, 3, 0), black) << "white is not the background colour";

    // Monochrome to colour: 0 bits take the text colour, 1 bits the background colour.
    Canvas out(4, 1);
    SetTextColor(out.dc, RGB(0x11, 0x22, 0x33));
    SetBkColor(out.dc, RGB(0x44, 0x55, 0x66));
    ASSERT_TRUE(BitBlt(out.dc, 0, 0, 4, 1, monoDC, 0, 0, SRCCOPY));
    EXPECT_EQ(out.Rgb(0, 0), 0x00445566u);
    EXPECT_EQ(out.Rgb(1, 0), 0x00112233u);
    // The classic mask pair: AND with the mask, then paint the image.
    out.Fill(0x00808080);
    SetTextColor(out.dc, RGB(0, 0, 0));
    SetBkColor(out.dc, RGB(255, 255, 255));
    ASSERT_TRUE(BitBlt(out.dc, 0, 0, 4, 1, monoDC, 0, 0, SRCAND));
    EXPECT_EQ(out.Rgb(0, 0), 0x00808080u) << "mask 1 keeps the destination";
    EXPECT_EQ(out.Rgb(1, 0), 0u) << "mask 0 clears it";
    SelectObject(monoDC, oldMono);
    DeleteObject(mono);
    DeleteDC(monoDC);
}

TEST(BlitTest, StretchMirrorAndOverlap) {
    Canvas src(2, 2), dst(4, 4);
    src.At(0, 0) = 1;
    src.At(1, 0) = 2;
    src.At(0, 1) = 3;
    src.At(1, 1) = 4;
    ASSERT_TRUE(StretchBlt(dst.dc, 0, 0, 4, 4, src.dc, 0, 0, 2, 2, SRCCOPY));
    const uint32_t grow[4][4] = {{1, 1, 2, 2}, {1, 1, 2, 2}, {3, 3, 4, 4}, {3, 3, 4, 4}};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(dst.Rgb(x, y), grow[y][x]) << x << "," << y;
    // A negative destination width mirrors the image about its vertical axis.
    dst.Fill(0);
    ASSERT_TRUE(StretchBlt(dst.dc, 1, 0, -2, 2, src.dc, 0, 0, 2, 2, SRCCOPY));
    EXPECT_EQ(dst.Rgb(0, 0), 2u);
    EXPECT_EQ(dst.Rgb(1, 0), 1u);
    EXPECT_EQ(dst.Rgb(0, 1), 4u);
    // Shrinking samples the middle of each source block.
    Canvas wide(4, 1), one(2, 1);
    for (int x = 0; x < 4; ++x) wide.At(x, 0) = static_cast<uint32_t>(10 + x);
    ASSERT_TRUE(StretchBlt(one.dc, 0, 0, 2, 1, wide.dc, 0, 0, 4, 1, SRCCOPY));
    EXPECT_EQ(one.Rgb(0, 0), 11u);
    EXPECT_EQ(one.Rgb(1, 0), 13u);
    // Copies within one bitmap read the source before it is overwritten.
    Canvas row(6, 1);
    for (int x = 0; x < 6; ++x) row.At(x, 0) = static_cast<uint32_t>(x + 1);
    ASSERT_TRUE(BitBlt(row.dc, 1, 0, 4, 1, row.dc, 0, 0, SRCCOPY));
    const uint32_t shifted[6] = {1, 1, 2, 3, 4, 6};
    for (int x = 0; x < 6; ++x) EXPECT_EQ(row.Rgb(x, 0), shifted[x]) << x;
    // A source rectangle partly outside the source bitmap leaves those pixels alone.
    dst.Fill(7);
    ASSERT_TRUE(BitBlt(dst.dc, 0, 0, 4, 4, src.dc, 1, 1, SRCCOPY));
    EXPECT_EQ(dst.Rgb(0, 0), 4u);
    EXPECT_EQ(dst.Rgb(1, 0), 7u);
    EXPECT_EQ(dst.Rgb(0, 1), 7u);
}

// A copy between bitmaps goes as one block (one layout, a rectangular clip,
// whole rows) or row by row, and caller memory lies anywhere against the
// surface modulo 4 KB, the distances where the row copy avoids the C
// library's slow case included: each must move exactly a plain copy's pixels.
TEST(BlitTest, CopiesMoveExactlyTheSourcePixels) {
    constexpr int W = 300, H = 12;  // rows of 1,200 bytes: past 64-byte blocks with a tail
    constexpr uint32_t kBefore = 0x00123456;
    auto value = [](int x, int y) { return static_cast<uint32_t>((y * 4099 + x * 7 + 1) & 0xFFFFFF); };
    auto memoryRow = [&](bool topDown, int y) { return topDown ? y : H - 1 - y; };
    struct Case {
        const char* name;
        bool srcTopDown, dstTopDown;
        int xDst, yDst, xSrc, ySrc, h;
        bool holedClip;  // columns [100, 150) left out
    };
    const Case cases[] = {
        {"whole, top-down", true, true, 0, 0, 0, 0, H, false},
        {"rows 3 on to rows 0 on, top-down", true, true, 0, 0, 0, 3, H - 3, false},
        {"rows 0 on to rows 2 on, bottom-up", false, false, 0, 2, 0, 0, H - 2, false},
        {"rows 2 on to rows 1 on, bottom-up", false, false, 0, 1, 0, 2, H - 2, false},
        {"bottom-up, source rows past its end", false, false, 0, 0, 0, 2, H, false},
        {"top-down into bottom-up", true, false, 0, 0, 0, 1, H - 1, false},
        {"whole, a clip with a hole", true, true, 0, 0, 0, 0, H, true},
        {"columns shifted", true, true, 5, 0, 2, 1, H, false},
    };
    for (const Case& k : cases) {
        Canvas src(W, H, 32, k.srcTopDown), dst(W, H, 32, k.dstTopDown);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) src.At(x, memoryRow(k.srcTopDown, y)) = value(x, y);
        dst.Fill(kBefore);
        if (k.holedClip) {
            HRGN clip = CreateRectRgn(0, 0, 100, H), right = CreateRectRgn(150, 0, W, H);
            CombineRgn(clip, clip, right, RGN_OR);
            SelectClipRgn(dst.dc, clip);
            DeleteObject(clip);
            DeleteObject(right);
        }
        ASSERT_TRUE(BitBlt(dst.dc, k.xDst, k.yDst, W, k.h, src.dc, k.xSrc, k.ySrc, SRCCOPY)) << k.name;
        int wrong = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const int sx = x - k.xDst + k.xSrc, sy = y - k.yDst + k.ySrc;
                const bool copied = !(k.holedClip && x >= 100 && x < 150) && x >= k.xDst && sx < W && y >= k.yDst &&
                                    y < k.yDst + k.h && sy < H;
                const uint32_t got = dst.At(x, memoryRow(k.dstTopDown, y)) & 0x00FFFFFFu;
                if (got != (copied ? value(sx, sy) : kBefore) && wrong++ == 0)
                    ADD_FAILURE() << k.name << ": first wrong pixel at " << x << "," << y;
            }
        EXPECT_EQ(wrong, 0) << k.name;
    }

    Canvas dst(W, H);
    std::vector<uint32_t> memory(static_cast<size_t>(W) * H + 1024);
    const BITMAPINFO bi = plat::TopDownBitmapInfo(W, H);
    for (int ahead = 0; ahead <= 64; ahead += 4) {
        // The caller's rows `ahead` bytes before the surface's modulo 4 KB.
        auto* base = reinterpret_cast<uint8_t*>(memory.data());
        const uintptr_t at = reinterpret_cast<uintptr_t>(dst.bits) - static_cast<uintptr_t>(ahead);
        auto* pixels = reinterpret_cast<uint32_t*>(base + ((at - reinterpret_cast<uintptr_t>(base)) & 4095));
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) pixels[y * W + x] = value(x, y);
        for (const int xDst : {0, 1}) {
            dst.Fill(kBefore);
            ASSERT_EQ(SetDIBitsToDevice(dst.dc, xDst, 0, W, H, 0, 0, 0, H, pixels, &bi, DIB_RGB_COLORS), H);
            int wrong = 0;
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) wrong += dst.Rgb(x, y) != (x >= xDst ? value(x - xDst, y) : kBefore);
            EXPECT_EQ(wrong, 0) << ahead << " bytes ahead, to column " << xDst;
        }
    }
}

TEST(BlitTest, Rgb565SectionsQuantiseAndConvert) {
    Canvas c16(3, 1, 16);
    EXPECT_EQ(SetPixel(c16.dc, 0, 0, RGB(255, 255, 255)), RGB(248, 252, 248));
    EXPECT_EQ(SetPixel(c16.dc, 1, 0, RGB(0x12, 0x34, 0x56)), RGB(0x10, 0x34, 0x50));
    const uint16_t* px = static_cast<const uint16_t*>(c16.bits);
    EXPECT_EQ(px[0], 0xFFFF);
    EXPECT_EQ(px[1], (0x12 >> 3) << 11 | (0x34 >> 2) << 5 | (0x56 >> 3));
    Canvas c32(3, 1);
    ASSERT_TRUE(BitBlt(c32.dc, 0, 0, 3, 1, c16.dc, 0, 0, SRCCOPY));
    EXPECT_EQ(c32.Rgb(0, 0), 0x00F8FCF8u);
    EXPECT_EQ(c32.Rgb(1, 0), 0x00103450u);
    // And back: 32-bit colours are cut to 5-6-5 bits.
    c32.At(2, 0) = 0x00FF8040;
    ASSERT_TRUE(BitBlt(c16.dc, 0, 0, 3, 1, c32.dc, 0, 0, SRCCOPY));
    EXPECT_EQ(px[2], (0xFF >> 3) << 11 | (0x80 >> 2) << 5 | (0x40 >> 3));
}

TEST(BlitTest, TransparentImageLeavesOutTheKeyColour) {
    Canvas src(3, 1), dst(3, 1);
    src.At(0, 0) = 0x00FF00FF;  // magenta: the key
    src.At(1, 0) = 0x00123456;
    src.At(2, 0) = 0x00FF00FF;
    dst.Fill(0x00000011);
    ASSERT_TRUE(TransparentImage(dst.dc, 0, 0, 3, 1, src.dc, 0, 0, 3, 1, RGB(255, 0, 255)));
    EXPECT_EQ(dst.Rgb(0, 0), 0x11u);
    EXPECT_EQ(dst.Rgb(1, 0), 0x00123456u);
    EXPECT_EQ(dst.Rgb(2, 0), 0x11u);
    // The source may be the bitmap itself, and may be stretched.
    Canvas big(6, 1);
    big.Fill(0x22);
    ASSERT_TRUE(TransparentImage(big.dc, 0, 0, 6, 1, src.bmp, 0, 0, 3, 1, RGB(255, 0, 255)));
    const uint32_t want[6] = {0x22, 0x22, 0x00123456, 0x00123456, 0x22, 0x22};
    for (int x = 0; x < 6; ++x) EXPECT_EQ(big.Rgb(x, 0), want[x]) << x;
    EXPECT_FALSE(TransparentImage(big.dc, 0, 0, 6, 1, reinterpret_cast<HANDLE>(0x1234), 0, 0, 3, 1, 0));
}

TEST(BlitTest, AlphaBlendWithConstantAndPerPixelAlpha) {
    Canvas src(2, 1), dst(2, 1);
    // Premultiplied: half-transparent white is 0x80808080.
    src.At(0, 0) = 0x80808080;
    src.At(1, 0) = 0x00000000;
    dst.Fill(0xFF0000FF);  // opaque blue
    BLENDFUNCTION perPixel{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    ASSERT_TRUE(AlphaBlend(dst.dc, 0, 0, 2, 1, src.dc, 0, 0, 2, 1, perPixel));
    // blue channel: 0x80 + 0xFF * (255 - 0x80) / 255 = 0x80 + 0x7F
    EXPECT_EQ(dst.Rgb(0, 0), 0x008080FFu);
    EXPECT_EQ(dst.At(0, 0) >> 24, 0xFFu) << "the coverage adds up";
    EXPECT_EQ(dst.At(1, 0), 0xFF0000FFu) << "fully transparent source keeps the destination";
    src.At(1, 0) = 0xFF112233;
    dst.Fill(0x40445566);
    ASSERT_TRUE(AlphaBlend(dst.dc, 1, 0, 1, 1, src.dc, 1, 0, 1, 1, perPixel));
    EXPECT_EQ(dst.At(1, 0), 0xFF112233u) << "an opaque source replaces the destination";
    // Constant alpha alone: a weighted mean.
    src.At(0, 0) = 0x00FF0000;
    dst.Fill(0x000000FF);
    BLENDFUNCTION constant{AC_SRC_OVER, 0, 51, 0};  // 20 %
    ASSERT_TRUE(AlphaBlend(dst.dc, 0, 0, 1, 1, src.dc, 0, 0, 1, 1, constant));
    EXPECT_EQ(dst.Rgb(0, 0), 0x003300CCu);
    EXPECT_EQ(dst.At(0, 0) >> 24, 0x33u) << "the constant's share of coverage";
    // A source rectangle outside the source bitmap is an error, as on the platform.
    EXPECT_FALSE(AlphaBlend(dst.dc, 0, 0, 1, 1, src.dc, 1, 0, 2, 1, constant));
    // The runtime finds it by name in the core system library.
    HMODULE core = LoadLibraryW(u"Coredll.dll");
    ASSERT_NE(core, nullptr);
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(core, "AlphaBlend")), reinterpret_cast<void*>(&AlphaBlend));
    FreeLibrary(core);
}

TEST(BlitTest, DibTransfersFromCallerMemory) {
    // A bottom-up 2x2 DIB: memory row 0 is the bottom row (A B), row 1 the top (C D).
    const uint32_t A = 0x000000AA, B = 0x000000BB, C = 0x000000CC, D = 0x000000DD;
    const uint32_t bits[4] = {A, B, C, D};
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = 2;
    bi.bmiHeader.biHeight = 2;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    Canvas c(4, 4);
    c.Fill(0);
    EXPECT_EQ(StretchDIBits(c.dc, 0, 0, 2, 2, 0, 0, 2, 2, bits, &bi, DIB_RGB_COLORS, SRCCOPY), 2);
    EXPECT_EQ(c.Rgb(0, 0), C);
    EXPECT_EQ(c.Rgb(1, 0), D);
    EXPECT_EQ(c.Rgb(0, 1), A);
    // Source rows of a bottom-up DIB count from its bottom: (0,0) is A.
    EXPECT_EQ(StretchDIBits(c.dc, 3, 3, 1, 1, 0, 0, 1, 1, bits, &bi, DIB_RGB_COLORS, SRCCOPY), 1);
    EXPECT_EQ(c.Rgb(3, 3), A);
    c.Fill(0);
    EXPECT_EQ(SetDIBitsToDevice(c.dc, 1, 1, 2, 2, 0, 0, 0, 2, bits, &bi, DIB_RGB_COLORS), 2);
    EXPECT_EQ(c.Rgb(1, 1), C);
    EXPECT_EQ(c.Rgb(2, 2), B);
    // SetDIBits into a section and GetDIBits back as 16-bit 565.
    EXPECT_EQ(SetDIBits(c.dc, c.bmp, 0, 2, bits, &bi, DIB_RGB_COLORS), 2);
    EXPECT_EQ(c.Rgb(0, 3), A) << "scan 0 is the bottom row of the section";
    struct {
        BITMAPINFOHEADER h;
        DWORD masks[3];
    } b16{};
    b16.h = bi.bmiHeader;
    b16.h.biWidth = 4;
    b16.h.biHeight = -4;
    b16.h.biBitCount = 16;
    b16.h.biCompression = BI_BITFIELDS;
    b16.masks[0] = 0xF800;
    b16.masks[1] = 0x07E0;
    b16.masks[2] = 0x001F;
    uint16_t out[16] = {};
    c.At(2, 0) = 0x00FF0000;
    EXPECT_EQ(GetDIBits(c.dc, c.bmp, 0, 4, out, reinterpret_cast<BITMAPINFO*>(&b16), DIB_RGB_COLORS), 4);
    EXPECT_EQ(out[2], 0xF800);
    EXPECT_EQ(StretchDIBits(c.dc, 0, 0, 1, 1, 0, 0, 1, 1, nullptr, &bi, DIB_RGB_COLORS, SRCCOPY), 0);
}

TEST(BlitTest, MaskBltChoosesOperationsByTheMask) {
    Canvas src(4, 1), dst(4, 1);
    src.Fill(0x00111111);
    dst.Fill(0x00222222);
    const WORD maskRow[1] = {0xA0};  // 1 0 1 0
    HBITMAP mask = CreateBitmap(4, 1, 1, 1, maskRow);
    // Where the mask is 1: copy the source; where 0: keep the destination.
    ASSERT_TRUE(MaskBlt(dst.dc, 0, 0, 4, 1, src.dc, 0, 0, mask, 0, 0, MAKEROP4(SRCCOPY, 0x00AA0029)));
    EXPECT_EQ(dst.Rgb(0, 0), 0x00111111u);
    EXPECT_EQ(dst.Rgb(1, 0), 0x00222222u);
    EXPECT_EQ(dst.Rgb(2, 0), 0x00111111u);
    EXPECT_EQ(dst.Rgb(3, 0), 0x00222222u);
    RECT box;
    EXPECT_EQ(GetClipBox(dst.dc, &box), SIMPLEREGION) << "the DC's clip is back";
    EXPECT_EQ(box.right, 4);
    DeleteObject(mask);
}

// A scene of transfers: a source picture stretched, mirrored, copied with a
// key colour, blended, through a mask and with a pattern.
TEST(BlitGoldenTest, Transfers) {
    Canvas src(8, 8), c(96, 40);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            src.At(x, y) = (x + y) % 5 == 0
                               ? 0x00FF00FF
                               : (static_cast<uint32_t>(x * 32) << 16) | (static_cast<uint32_t>(y * 32) << 8) | 0x60;
    c.Fill(0x00F0F0F0);
    BitBlt(c.dc, 2, 2, 8, 8, src.dc, 0, 0, SRCCOPY);
    StretchBlt(c.dc, 12, 2, 16, 16, src.dc, 0, 0, 8, 8, SRCCOPY);
    StretchBlt(c.dc, 45, 2, -16, 16, src.dc, 0, 0, 8, 8, SRCCOPY);
    StretchBlt(c.dc, 48, 2, 12, 6, src.dc, 0, 0, 8, 8, SRCCOPY);
    TransparentImage(c.dc, 62, 2, 16, 16, src.dc, 0, 0, 8, 8, RGB(255, 0, 255));
    // Half-transparent premultiplied source over a striped background.
    Canvas glass(8, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            glass.At(x, y) = static_cast<uint32_t>(x * 32) << 24 | static_cast<uint32_t>(x * 32) << 8;
    HBRUSH stripes = CreateHatchBrush(HS_VERTICAL, RGB(0, 0, 160));
    RECT band{80, 2, 94, 18};
    FillRect(c.dc, &band, stripes);
    BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    AlphaBlend(c.dc, 80, 2, 14, 16, glass.dc, 0, 0, 8, 8, bf);
    // Pattern operations: PATINVERT with a hatch over the picture, DSTINVERT.
    HGDIOBJ old = SelectObject(c.dc, stripes);
    StretchBlt(c.dc, 2, 20, 24, 16, src.dc, 0, 0, 8, 8, SRCCOPY);
    PatBlt(c.dc, 2, 20, 24, 16, PATINVERT);
    StretchBlt(c.dc, 30, 20, 24, 16, src.dc, 0, 0, 8, 8, NOTSRCCOPY);
    PatBlt(c.dc, 58, 20, 16, 16, DSTINVERT);
    SelectObject(c.dc, old);
    DeleteObject(stripes);
    EXPECT_GOLDEN(c.bmp, "blits");
}
