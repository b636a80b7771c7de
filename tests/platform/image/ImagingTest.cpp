// The imaging factory through COM: images from buffers and files, their
// information, drawing with and without alpha, and locked bitmap pixels.
#include "platform/platform.h"

#include "platform/gdi/gdi.h"
#include "platform/image/Image.h"
#include "platform/image/Imaging.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A 3x1 PNG: black, yellow and a fully transparent magenta (palette with tRNS).
const std::vector<uint8_t> kPalettePng = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x00, 0x00, 0x00, 0x66, 0x8E, 0xFC, 0x27, 0x00, 0x00, 0x00,
    0x09, 0x50, 0x4C, 0x54, 0x45, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x3E, 0x59, 0x5E, 0xE0,
    0x00, 0x00, 0x00, 0x03, 0x74, 0x52, 0x4E, 0x53, 0xFF, 0xFF, 0x00, 0xD7, 0xCA, 0x0D, 0x41, 0x00, 0x00, 0x00,
    0x0A, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0x90, 0x00, 0x00, 0x00, 0x1A, 0x00, 0x19, 0x2D, 0x88, 0xF4,
    0x36, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

// Holds one factory per test, created in SetUp and released in TearDown. The test bodies release
// the images and bitmaps they get from it.
class ImagingTest : public ::testing::Test {
protected:
    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        // The class must be registered before CoCreateInstance can find it, and COM must be
        // initialised before both.
        plat::RegisterImagingFactory();
        ASSERT_EQ(CoCreateInstance(CLSID_ImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IImagingFactory,
                                   reinterpret_cast<void**>(&factory)),
                  S_OK);
    }
    void TearDown() override {
        // When the assertion in SetUp fails, TearDown still runs with a null factory. The release
        // has to come before CoUninitialize.
        if (factory) factory->Release();
        CoUninitialize();
    }
    // The caller owns the returned reference and releases it. On failure it may be null, so the
    // tests assert on it before use. The disposal flag leaves the buffer with the test, and as a
    // constant it outlives the image.
    IImage* PaletteImage() {
        IImage* img = nullptr;
        EXPECT_EQ(factory->CreateImageFromBuffer(kPalettePng.data(), static_cast<UINT>(kPalettePng.size()),
                                                 BufferDisposalFlagNone, &img),
                  S_OK);
        return img;
    }
    IImagingFactory* factory = nullptr;
};

// A 32-bit top-down section in a memory DC, filled with one value.
struct Target {
    // Fills the section through its bits, without GDI, so the background does not depend on the
    // drawing under test.
    Target(int w, int h, uint32_t fill) : w(w) {
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bi.bmiHeader.biWidth = w;
        bi.bmiHeader.biHeight = -h;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        bmp = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        dc = CreateCompatibleDC(nullptr);
        old = SelectObject(dc, bmp);
        for (int i = 0; i < w * h; ++i) static_cast<uint32_t*>(bits)[i] = fill;
    }
    // The section is taken out of the DC before both are deleted, as a selected bitmap cannot be
    // deleted.
    ~Target() {
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(bmp);
    }
    // Reads a pixel straight from the section as 0xRRGGBB. The unused high byte is masked off, so
    // the tests do not depend on what drawing leaves there.
    uint32_t At(int x, int y) const { return static_cast<const uint32_t*>(bits)[y * w + x] & 0xFFFFFF; }
    int w;
    HBITMAP bmp;
    HDC dc;
    void* bits = nullptr;
    HGDIOBJ old;
};

}  // namespace

TEST_F(ImagingTest, ImageInfoAndDrawing) {
    IImage* img = PaletteImage();
    ASSERT_NE(img, nullptr);
    ImageInfo info{};
    ASSERT_EQ(img->GetImageInfo(&info), S_OK);
    EXPECT_EQ(info.Width, 3u);
    EXPECT_EQ(info.Height, 1u);
    EXPECT_TRUE(info.PixelFormat & PixelFormatAlpha);
    EXPECT_TRUE(IsEqualGUID(info.RawDataFormat, ImageFormatPNG));
    // Drawn stretched to twice its size; the transparent pixel keeps the background.
    Target t(6, 2, 0x00123456);
    RECT dst{0, 0, 6, 2};
    ASSERT_EQ(img->Draw(t.dc, &dst, nullptr), S_OK);
    EXPECT_EQ(t.At(0, 0), 0u);
    EXPECT_EQ(t.At(3, 1), 0x00FFFF00u);
    EXPECT_EQ(t.At(5, 0), 0x00123456u);
    // Only the whole image can be drawn; passing a source rectangle is answered with E_NOTIMPL.
    EXPECT_EQ(img->Draw(t.dc, &dst, &dst), E_NOTIMPL);
    img->Release();
}

TEST_F(ImagingTest, BitmapsLockTheirPixels) {
    IImage* img = PaletteImage();
    ASSERT_NE(img, nullptr);
    IBitmapImage* bmp = nullptr;
    ASSERT_EQ(factory->CreateBitmapFromImage(img, 3, 1, PixelFormat32bppARGB, InterpolationHintDefault, &bmp), S_OK);
    // The bitmap must stay usable after the image it was made from is released.
    img->Release();
    BitmapData data{};
    // The lock asks for premultiplied pixels although the bitmap was created as plain ARGB, so the
    // values are converted on the way out. The stride is 3 pixels of 4 bytes, 12.
    ASSERT_EQ(bmp->LockBits(nullptr, ImageLockModeRead, PixelFormat32bppPARGB, &data), S_OK);
    EXPECT_EQ(data.Width, 3u);
    EXPECT_EQ(data.Stride, 12);
    const auto* px = static_cast<const uint32_t*>(data.Scan0);
    EXPECT_EQ(px[0], 0xFF000000u);
    EXPECT_EQ(px[1], 0xFFFFFF00u);
    EXPECT_EQ(px[2], 0u) << "premultiplied transparent magenta";
    BitmapData again{};
    // The first lock is still open here. The refused call gets its own structure, so data stays
    // valid for UnlockBits.
    EXPECT_EQ(bmp->LockBits(nullptr, ImageLockModeRead, PixelFormat32bppARGB, &again), E_FAIL) << "one lock at a time";
    ASSERT_EQ(bmp->UnlockBits(&data), S_OK);
    // Writing through a lock changes the bitmap.
    RECT one{1, 0, 2, 1};
    ASSERT_EQ(bmp->LockBits(&one, ImageLockModeWrite, PixelFormat32bppPARGB, &data), S_OK);
    *static_cast<uint32_t*>(data.Scan0) = 0x80400000u;  // half-transparent red, premultiplied
    ASSERT_EQ(bmp->UnlockBits(&data), S_OK);
    ASSERT_EQ(bmp->LockBits(nullptr, ImageLockModeRead, PixelFormat32bppARGB, &data), S_OK);
    // Read without premultiplying, the red is divided by its alpha: 0x40 * 255 / 0x80 is 127.5,
    // which rounds to 0x80.
    EXPECT_EQ(static_cast<const uint32_t*>(data.Scan0)[1], 0x80800000u);
    bmp->UnlockBits(&data);
    RECT outside{0, 0, 4, 1};
    // No lock is open at this point, so the two errors come from the arguments: a rectangle 4 wide
    // on a bitmap 3 wide, and a pixel format that locks do not offer.
    EXPECT_EQ(bmp->LockBits(&outside, ImageLockModeRead, PixelFormat32bppARGB, &data), E_INVALIDARG);
    EXPECT_EQ(bmp->LockBits(nullptr, ImageLockModeRead, PixelFormat16bppRGB565, &data), E_INVALIDARG);
    SIZE sz;
    bmp->GetSize(&sz);
    EXPECT_EQ(sz.cx, 3);
    bmp->Release();
}

TEST_F(ImagingTest, UnreadableFilesFail) {
    // Starts as a non-null value that is not dereferenced, so the null below proves that the
    // failing call cleared it.
    IImage* img = reinterpret_cast<IImage*>(1);
    EXPECT_EQ(factory->CreateImageFromFile(u"\\no such picture.png", &img), E_FAIL);
    EXPECT_EQ(img, nullptr);
    const uint8_t junk[] = {1, 2, 3, 4, 5};
    EXPECT_EQ(factory->CreateImageFromBuffer(junk, sizeof junk, BufferDisposalFlagNone, &img), E_FAIL);
    // A missing buffer is the caller's mistake and gives E_INVALIDARG, while bytes that are no
    // picture give E_FAIL.
    EXPECT_EQ(factory->CreateImageFromBuffer(nullptr, 4, BufferDisposalFlagNone, &img), E_INVALIDARG);
    // The null result pointer decides the answer here, even though the source image is null as
    // well.
    EXPECT_EQ(factory->CreateBitmapFromImage(nullptr, 1, 1, PixelFormat32bppARGB, InterpolationHintDefault, nullptr),
              E_POINTER);
    IBitmapImage* b = nullptr;
    EXPECT_EQ(factory->CreateNewBitmap(0, 5, PixelFormat32bppARGB, &b), E_INVALIDARG);
    EXPECT_EQ(b, nullptr);
}
