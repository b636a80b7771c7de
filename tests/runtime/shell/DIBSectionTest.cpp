// DIB sections made from bitmaps of each depth: the header, colour table
// and palette they take, the .bmp file they are written as (checked byte by
// byte, and read back by an outside reader when one is installed), the
// default colours, and the refusals.
#include "platform/platform.h"

#include "platform/ui/ui.h"
#include "runtime/shell/drawing/DIBSectionCE.h"
#include "tests/common/ScopedDataRoot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

// A bottom-up DIB section of the depth; paletted ones get a table whose
// entry i is (i * 7, 255 - i, i * 3) and pixels in a pattern of indexes,
// others a colour pattern.
HBITMAP Source(int bpp, int w, int h) {
    // BITMAPINFO declares room for a single colour, so the header is followed here by space for
    // the 256 entries an 8-bit bitmap needs.
    struct {
        BITMAPINFOHEADER h;
        RGBQUAD colours[256];
    } bi{};
    bi.h.biSize = sizeof(BITMAPINFOHEADER);
    bi.h.biWidth = w;
    bi.h.biHeight = h;
    bi.h.biPlanes = 1;
    bi.h.biBitCount = static_cast<WORD>(bpp);
    bi.h.biCompression = BI_RGB;
    // One entry per possible index: 2, 16 or 256 for 1, 4 or 8 bits. Deeper bitmaps hold their
    // colours in the pixels and get none.
    const int colours = bpp <= 8 ? 1 << bpp : 0;
    for (int i = 0; i < colours; ++i)
        bi.colours[i] = RGBQUAD{static_cast<BYTE>(i * 3), static_cast<BYTE>(255 - i), static_cast<BYTE>(i * 7), 0};
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&bi), DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bmp) return nullptr;
    // Rows are padded to whole 32-bit words. A width of 13 at 24 bits is 312 bits, rounded up to
    // 320, which is 40 bytes.
    const int stride = ((w * bpp + 31) & ~31) / 8;
    auto* p = static_cast<BYTE*>(bits);
    // Each byte depends on both its row and its place in the row, so flipped or shifted rows would
    // show up in a comparison. The cast wraps values past 255.
    for (int y = 0; y < h; ++y)
        for (int i = 0; i < stride; ++i) p[y * stride + i] = static_cast<BYTE>(y * 37 + i * 11);
    // The pixel memory belongs to the bitmap; the caller frees both with DeleteObject.
    return bmp;
}

// A file that cannot be opened gives an empty vector, which then fails the callers' size checks.
std::vector<BYTE> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
// Reads n bytes, at most 4, lowest byte first, by starting from the highest: 42 4D becomes 0x4D42.
// The range must lie inside b, so check the file's size before calling.
uint32_t LE(const std::vector<BYTE>& b, size_t at, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | b[at + static_cast<size_t>(i)];
    return v;
}

}  // namespace

TEST(DIBSection, EachDepthIsCopiedAndSaved) {
    testutil::ScopedDataRoot root("dib");
    const struct {
        int bpp;
        UINT tableSize;
        // Where the pixels start: 14 bytes of file header, 40 of bitmap header, 4 per colour and a
        // gap of 4. For 4 bits that is 14 + 40 + 64 + 4 = 122.
        uint32_t offBits;
    } cases[] = {{1, 2, 66}, {4, 16, 122}, {8, 256, 1082}, {24, 0, 58}, {32, 0, 58}};
    // The odd width leaves padding at the end of the rows at every depth but 32 bits, so a wrong
    // stride is noticed.
    constexpr int kW = 13, kH = 5;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bpp);
        HBITMAP src = Source(c.bpp, kW, kH);
        ASSERT_TRUE(src);
        CDIBSectionCE dib;
        ASSERT_TRUE(dib.SetBitmap(src));
        const BITMAPINFOHEADER& h = dib.Header();
        EXPECT_EQ(40u, h.biSize);
        EXPECT_EQ(kW, h.biWidth);
        EXPECT_EQ(kH, h.biHeight);
        EXPECT_EQ(c.bpp, h.biBitCount);
        const DWORD stride = ((kW * c.bpp + 31) & ~31) / 8;
        EXPECT_EQ(stride * kH, h.biSizeImage);
        EXPECT_EQ(c.tableSize, dib.ColorTableSize());
        // The colour table is read back from the source, pixel by pixel.
        for (UINT i = 0; i < c.tableSize; ++i) {
            const RGBQUAD q = dib.ColorTable()[i];
            // The expected values wrap as the bytes did in Source: entry 100 has blue 300 % 256 =
            // 44, green 155 and red 700 % 256 = 188.
            EXPECT_EQ(std::make_tuple(i * 3 % 256, (255 - i) % 256, i * 7 % 256),
                      std::make_tuple(UINT(q.rgbBlue), UINT(q.rgbGreen), UINT(q.rgbRed)))
                << "entry " << i;
        }
        // Same pixels, whatever the depth.
        HDC a = CreateCompatibleDC(nullptr), b = CreateCompatibleDC(nullptr);
        // Each bitmap gets a memory DC of its own, since a bitmap can be selected into just one at
        // a time.
        HGDIOBJ oa = SelectObject(a, src), ob = SelectObject(b, dib.GetSafeHandle());
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) ASSERT_EQ(GetPixel(a, x, y), GetPixel(b, x, y)) << x << "," << y;
        // The old objects go back first, because a bitmap must not be deleted while it is still
        // selected into a DC.
        SelectObject(a, oa);
        SelectObject(b, ob);
        DeleteDC(a);
        DeleteDC(b);

        // The runtime path is rooted in the scoped data folder, so the file turns up under
        // root.Path().
        ASSERT_TRUE(dib.Save(u"\\copy.bmp"));
        const std::vector<BYTE> f = ReadAll(root.Path() + "/copy.bmp");
        // Must come first and be fatal: the reads below index into f without checking its length.
        ASSERT_EQ(c.offBits + h.biSizeImage, f.size());
        // The letters "BM" that open a .bmp file, then the file size, the zero reserved fields and
        // the pixel offset.
        EXPECT_EQ(0x4D42u, LE(f, 0, 2));
        EXPECT_EQ(f.size(), LE(f, 2, 4));
        EXPECT_EQ(0u, LE(f, 6, 4));
        EXPECT_EQ(c.offBits, LE(f, 10, 4));
        EXPECT_EQ(0, std::memcmp(f.data() + 14, &h, 40));
        EXPECT_EQ(0, std::memcmp(f.data() + 54, dib.ColorTable(), 4 * c.tableSize));
        EXPECT_EQ(0u, LE(f, 54 + 4 * c.tableSize, 4)) << "the gap";
        EXPECT_EQ(0, std::memcmp(f.data() + c.offBits, dib.Bits(), h.biSizeImage));
        // SetBitmap does not take over the source; the test still owns it and frees it.
        DeleteObject(src);
    }
}

TEST(DIBSection, PalettesComeFromTheTableOrTheDefaultSet) {
    auto entries = [](const CPalette& p) {
        std::vector<PALETTEENTRY> e(256);
        // GetPaletteEntries returns how many entries it copied, so the resize makes the vector's
        // size the palette's real size.
        const UINT n = GetPaletteEntries(static_cast<HPALETTE>(p.GetSafeHandle()), 0, 256, e.data());
        e.resize(n);
        return e;
    };
    auto rgb = [](const PALETTEENTRY& e) { return RGB(e.peRed, e.peGreen, e.peBlue); };
    {
        HBITMAP src = Source(24, 4, 4);
        CDIBSectionCE dib;
        ASSERT_TRUE(dib.SetBitmap(src));
        const auto e = entries(dib.Palette());
        ASSERT_EQ(256u, e.size());
        // Picked at the edges of each block. From 16 there is a 6 x 6 x 6 cube in steps of 51,
        // with index 16 + r + 6g + 36b, so 22 is one step of green and 231 is white. From 232 a
        // grey ramp climbs in 23 steps of about 11 to reach 255 at the last entry.
        const struct {
            int index;
            COLORREF colour;
        } expected[] = {{0, RGB(0, 0, 0)},        {1, RGB(255, 255, 255)}, {4, RGB(255, 255, 0)},
                        {15, RGB(192, 192, 192)}, {16, RGB(0, 0, 0)},      {17, RGB(51, 0, 0)},
                        {22, RGB(0, 51, 0)},      {52, RGB(0, 0, 51)},     {231, RGB(255, 255, 255)},
                        {232, RGB(0, 0, 0)},      {233, RGB(11, 11, 11)},  {255, RGB(255, 255, 255)}};
        for (const auto& x : expected) EXPECT_EQ(x.colour, rgb(e[static_cast<size_t>(x.index)])) << x.index;
        DeleteObject(src);
    }
    {
        HBITMAP src = Source(8, 4, 4);
        CDIBSectionCE dib;
        ASSERT_TRUE(dib.SetBitmap(src));
        const auto e = entries(dib.Palette());
        ASSERT_EQ(256u, e.size());
        // Entry 10 of the source's own table: red 70, green 245, blue 30. An 8-bit image takes its
        // palette from that table, not from the default set.
        EXPECT_EQ(RGB(70, 245, 30), rgb(e[10]));
        DeleteObject(src);
    }
    // Counts from 1 to 256 are taken as given; zero, negative and larger ones yield the full 256.
    for (const auto& [count, size] : {std::pair{0, 256u}, {300, 256u}, {-1, 256u}, {10, 10u}, {1, 1u}, {256, 256u}}) {
        CPalette p;
        ASSERT_TRUE(CDIBSectionCE::MakeDefaultPalette(p, count)) << count;
        const auto e = entries(p);
        EXPECT_EQ(size, e.size()) << count;
        EXPECT_EQ(RGB(0, 0, 0), rgb(e[0]));
        // Entry 9 exists from ten entries up; reading it in the one-entry palette would run past
        // the vector.
        if (size >= 10) {
            EXPECT_EQ(RGB(0, 128, 0), rgb(e[9]));
        }
    }
}

TEST(DIBSection, RefusalsLeaveItEmpty) {
    testutil::ScopedDataRoot root("dib");
    CDIBSectionCE dib;
    EXPECT_FALSE(dib.SetBitmap(nullptr));
    EXPECT_EQ(nullptr, dib.GetSafeHandle());
    EXPECT_FALSE(dib.Save(u"\\empty.bmp")) << "no image";
    HBITMAP src = Source(24, 3, 3);
    ASSERT_TRUE(dib.SetBitmap(src));
    // The object holds an image by now, so these two refusals come from the path alone.
    EXPECT_FALSE(dib.Save(nullptr));
    EXPECT_FALSE(dib.Save(u"\\no such folder\\x.bmp"));
    // A bitmap that is gone.
    DeleteObject(src);
    // A failed SetBitmap also drops the image held before: handle, colour table and header are all
    // back to empty, not left at the earlier 3 x 3 picture.
    EXPECT_FALSE(dib.SetBitmap(src));
    EXPECT_EQ(nullptr, dib.GetSafeHandle());
    EXPECT_EQ(0u, dib.ColorTableSize());
    EXPECT_EQ(0u, dib.Header().biSize);
}

// cjpeg (libjpeg-turbo-progs) reads BMP files: it must take ours.
TEST(DIBSection, SavedFilesAreReadByAnOutsideReader) {
    if (std::system("command -v cjpeg > /dev/null 2>&1") != 0) GTEST_SKIP() << "cjpeg is not installed";
    testutil::ScopedDataRoot root("dib");
    // One depth with a colour table and one without, as the reader has to find the pixels
    // differently in each.
    for (int bpp : {8, 24}) {
        HBITMAP src = Source(bpp, 21, 9);
        CDIBSectionCE dib;
        ASSERT_TRUE(dib.SetBitmap(src));
        ASSERT_TRUE(dib.Save(u"\\peer.bmp"));
        const std::string cmd = "cjpeg -outfile '" + root.Path() + "/peer.jpg' '" + root.Path() + "/peer.bmp'";
        EXPECT_EQ(0, std::system(cmd.c_str())) << bpp << " bits";
        // Guards against a reader that reports success but writes next to nothing.
        EXPECT_GT(ReadAll(root.Path() + "/peer.jpg").size(), 100u);
        DeleteObject(src);
    }
}
