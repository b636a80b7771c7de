// Image lists: strips cut into images, the colour key and mask bitmaps,
// and transparent drawing onto a DC.
#include "tests/platform/ui/UiTestUtil.h"

#include "platform/ui/ImageList.h"

#include <gtest/gtest.h>

namespace {

// A 32-bit top-down DIB of w x h in a memory DC.
struct Canvas {
    Canvas(int w, int h) : w(w) {
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bi.bmiHeader.biWidth = w;
        bi.bmiHeader.biHeight = -h;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        bmp = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        dc = CreateCompatibleDC(nullptr);
        old = SelectObject(dc, bmp);
    }
    ~Canvas() {
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(bmp);
    }
    uint32_t& At(int x, int y) { return static_cast<uint32_t*>(bits)[y * w + x]; }
    uint32_t Rgb(int x, int y) { return At(x, y) & 0xFFFFFFu; }
    int w;
    HBITMAP bmp = nullptr;
    HDC dc = nullptr;
    void* bits = nullptr;
    HGDIOBJ old = nullptr;
};

constexpr uint32_t kRed = 0xFF0000, kBlue = 0x0000FF, kMagenta = 0xFF00FF, kGreen = 0x00FF00;

TEST(ImageList, StripsAreCutAndDrawnThroughTheirMasks) {
    // Two 4x2 images: the first red with a magenta (key) corner, the second
    // blue.
    Canvas strip(8, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 8; ++x) strip.At(x, y) = x < 4 ? kRed : kBlue;
    strip.At(0, 0) = kMagenta;
    SelectObject(strip.dc, strip.old);  // the strip is read, not drawn into

    struct Case {
        UINT flags;
        UINT style;
        int image;
        uint32_t corner, inside;
    };
    const Case cases[] = {
        {ILC_COLOR32 | ILC_MASK, ILD_TRANSPARENT, 0, kGreen, kRed},  // the key colour is transparent
        {ILC_COLOR32 | ILC_MASK, ILD_NORMAL, 1, kBlue, kBlue},
        {ILC_COLOR32, ILD_NORMAL, 0, 0x000000, kRed},  // no mask: the key pixel is black
        {ILC_COLOR32 | ILC_MASK, ILD_MASK, 0, 0xFFFFFF, 0x000000},
    };
    for (const Case& c : cases) {
        HIMAGELIST list = ImageList_Create(4, 2, c.flags, 2, 2);
        ASSERT_TRUE(list);
        EXPECT_EQ(ImageList_AddMasked(list, strip.bmp, RGB(255, 0, 255)), 0);
        EXPECT_EQ(ImageList_GetImageCount(list), 2);
        Canvas dest(6, 4);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x) dest.At(x, y) = kGreen;
        EXPECT_TRUE(ImageList_Draw(list, c.image, dest.dc, 1, 1, c.style));
        EXPECT_EQ(dest.Rgb(1, 1), c.corner) << c.flags << "/" << c.style;
        EXPECT_EQ(dest.Rgb(2, 2), c.inside) << c.flags << "/" << c.style;
        EXPECT_EQ(dest.Rgb(0, 0), kGreen) << "outside the image";
        EXPECT_EQ(dest.Rgb(5, 3), kGreen);
        EXPECT_FALSE(ImageList_Draw(list, 2, dest.dc, 0, 0, ILD_NORMAL)) << "no such image";
        ImageList_Destroy(list);
    }
    CImageList il;
    ASSERT_TRUE(il.Create(4, 2, ILC_COLOR32 | ILC_MASK, 1, 1));
    EXPECT_EQ(il.Add(strip.bmp, RGB(255, 0, 255)), 0);
    EXPECT_EQ(il.Add(strip.bmp, RGB(255, 0, 255)), 2) << "indexes go on";
    EXPECT_TRUE(il.Remove(0));
    EXPECT_EQ(il.GetImageCount(), 3);
    EXPECT_TRUE(il.Remove(-1));
    EXPECT_EQ(il.GetImageCount(), 0);
    EXPECT_EQ(ImageList_Create(0, 16, ILC_MASK, 1, 1), nullptr);
}

}  // namespace
