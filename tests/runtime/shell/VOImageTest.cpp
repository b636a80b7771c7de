// The image loader: PNG (with and without alpha), BMP and JPEG files and
// bitmap resources load at their size; broken files are refused with a
// line on the System page and leave the loader empty; pictures are drawn at
// their size, stretched, with a transparent colour, or blended.
#include "platform/platform.h"

#include "platform/image/Image.h"
#include "platform/image/Imaging.h"
#include "platform/ui/Resources.h"
#include "platform/ui/ui.h"
#include "platform/win32/Module.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/RuntimeServices.h"
#include "runtime/shell/drawing/VOImage.h"
#include "tests/common/Canvas.h"
#include "tests/common/ScopedDataRoot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

// Loads pictures from files and resources and checks their size, their pixels and the messages a
// refused file causes. The fixture encodes small bitmaps into a data root of its own, then cuts or
// alters some of them to get broken files. An output window that merely collects lines takes the
// loader's reports, and a counted decoder stands in for the system's library, so tests can tell
// which way a file was decoded. Drawing is checked by reading single pixels back from a canvas.
class SystemPage : public IOutputWindow {
public:
    std::vector<CString> lines;
    void AddPageLine(UINT, const CString& text, int) override { lines.push_back(text); }
};

// These are 0x00RRGGBB, as the canvas reads them, whereas a COLORREF has red in the low byte.
// Magenta is the same in both orders.
constexpr uint32_t kRed = 0x00FF0000, kWhite = 0x00FFFFFF, kMagenta = 0x00FF00FF;

// w x h, 32 bits: red with the given alpha, and a magenta first column.
HBITMAP Picture(int w, int h, BYTE alpha) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = w;
    // A negative height makes the rows run from top to bottom, so px[y * w + x] is the pixel as
    // seen on the screen.
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    auto* px = static_cast<uint32_t*>(bits);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) px[y * w + x] = (static_cast<uint32_t>(alpha) << 24) | (x == 0 ? kMagenta : kRed);
    // The bitmap belongs to the caller, who has to delete it. Its colours are not multiplied by
    // the alpha: at 128 a red pixel is 0x80FF0000.
    return bmp;
}

void Write(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A stand-in for the platform's image decompression library: a file that
// begins with "FAKE" and two size bytes becomes a grey bitmap of that size,
// anything else nothing. Registered before main, as the loader looks for
// the library once, at the first image.
int g_decompressions = 0;
HRESULT FakeDecompress(DecompressImageInfo* info) {
    // Counts refused data as well as decoded pictures, since tests count how often the library is
    // asked.
    ++g_decompressions;
    // Six bytes are gathered over as many callbacks as it takes, as one may give fewer than asked
    // for. Zero bytes ends the data, so a shorter file is refused.
    char head[6] = {};
    DWORD got = 0, n;
    while (got < 6 && (n = info->pfnGetData(head + got, 6 - got, info->lParam)) > 0) got += n;
    // The length is given because the four letters are not followed by a terminating null.
    if (got < 6 || std::string(head, 4) != "FAKE") return E_FAIL;
    // The bitmap is made to match the screen. The bytes 9 and 5 give a picture 9 wide and 5 high.
    HDC screen = GetDC(nullptr);
    *info->phBM = CreateCompatibleBitmap(screen, head[4], head[5]);
    ReleaseDC(nullptr, screen);
    return S_OK;
}
// Being the initialiser of a constant at namespace scope is what makes this run before main.
const bool g_fakeRegistered = [] {
    plat::RegisterSystemExport(u"imgdecmp.dll", "DecompressImageIndirect",
                               reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&FakeDecompress)));
    return true;
}();

class VOImage : public ::testing::Test {
protected:
    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        plat::RegisterImagingFactory();  // as the application does at start
        // Points at a member of the fixture, so TearDown has to clear it before the fixture goes.
        GetGlobalData().m_pOutputWnd = &page;
        const std::string d = root.Path() + "/";
        std::string err;
        std::vector<uint8_t> png, pngAlpha, bmp;
        // The same picture twice, differing only in its alpha: 255 is opaque and 128 about half.
        // The second is encoded with its alpha channel, which HasAlpha must report later.
        HBITMAP opaque = Picture(6, 4, 255), half = Picture(6, 4, 128);
        ASSERT_TRUE(plat::EncodePng(opaque, false, &png, &err)) << err;
        ASSERT_TRUE(plat::EncodePng(half, true, &pngAlpha, &err)) << err;
        ASSERT_TRUE(plat::EncodeBmp(opaque, &bmp, &err)) << err;
        DeleteObject(opaque);
        DeleteObject(half);
        Write(d + "opaque.png", png);
        Write(d + "half.png", pngAlpha);
        Write(d + "opaque.bmp", bmp);
        std::filesystem::copy_file(
            std::string(std::getenv("SHMI_TEST_DATA") ? std::getenv("SHMI_TEST_DATA") : "tests/data") +
                "/pictures/halves.jpg",
            d + "halves.jpg");
        // The start of the file is intact, so the damage shows only when the data runs out.
        Write(d + "cut.png", std::vector<uint8_t>(png.begin(), png.begin() + static_cast<long>(png.size() / 2)));
        // Too short for the pixels alone: even at 24 bits, 4 rows of 20 bytes make 80.
        Write(d + "cut.bmp", std::vector<uint8_t>(bmp.begin(), bmp.begin() + 60));
        Write(d + "noise.png", std::vector<uint8_t>(300, 0x5A));
        Write(d + "empty.jpg", {});
        // A header that claims a picture of 100000 x 100000.
        std::vector<uint8_t> huge(bmp);
        // 100000 is 0x000186A0, stored as A0 86 01 00. A BMP file keeps its width at offset 18 and
        // its height at 22, and both get the same bytes.
        for (int i = 0; i < 4; ++i)
            huge[18 + i] = huge[22 + i] = static_cast<uint8_t>(i == 0 ? 0xA0 : i == 1 ? 0x86 : i == 2 ? 0x01 : 0);
        Write(d + "huge.BMP", huge);
        // The contents suit the decoder in all three, so only the extension can keep "fake.BMP"
        // away from it.
        for (const char* name : {"one.pic", "two.pic", "fake.BMP"}) Write(d + name, {'F', 'A', 'K', 'E', 9, 5});
    }
    void TearDown() override {
        GetGlobalData().m_pOutputWnd = nullptr;
        CoUninitialize();
    }
    testutil::ScopedDataRoot root{"voimage"};
    SystemPage page;
};

}  // namespace

TEST_F(VOImage, FilesOfEachFormatLoadAtTheirSize) {
    // The last case differs from the file on disk only in its capitals, so the file must be found
    // whatever the case.
    const struct {
        const char16_t* path;
        int w, h;
        bool alpha;
    } cases[] = {{u"\\opaque.png", 6, 4, false},
                 {u"\\half.png", 6, 4, true},
                 {u"\\opaque.bmp", 6, 4, false},
                 {u"\\halves.jpg", 16, 8, false},
                 {u"\\HALVES.JPG", 16, 8, false}};
    for (const auto& c : cases) {
        CVOImage image;
        ASSERT_TRUE(image.Load(nullptr, c.path)) << "case " << (&c - cases);
        EXPECT_NE(nullptr, image.GetBitmap());
        EXPECT_EQ(c.w, image.GetWidth());
        EXPECT_EQ(c.h, image.GetHeight());
        EXPECT_EQ(c.alpha, image.HasAlpha()) << "case " << (&c - cases);
        // A second load of the same file loads it again, the same.
        ASSERT_TRUE(image.Load(nullptr, c.path));
        EXPECT_EQ(c.w, image.GetWidth());
    }
    // The JPEG's halves keep their colours (within the codec's error).
    CVOImage jpeg;
    ASSERT_TRUE(jpeg.Load(nullptr, u"\\halves.jpg"));
    testgdi::Canvas canvas(16, 8);
    // A size of -1 draws the picture at its own size, and 0xFFFFFFFF means that no colour is
    // transparent.
    jpeg.Draw(canvas.dc, 0, 0, -1, -1, 0xFFFFFFFF);
    // Both points lie well inside their half of the 16 columns, away from the edge where the codec
    // mixes colours. The left half is red and the right one blue.
    const uint32_t left = canvas.Rgb(2, 4), right = canvas.Rgb(13, 4);
    EXPECT_GT((left >> 16) & 0xFF, 200u);
    EXPECT_LT(left & 0xFF, 60u);
    EXPECT_GT(right & 0xFF, 200u);
    EXPECT_LT((right >> 16) & 0xFF, 60u);
    EXPECT_TRUE(page.lines.empty());
}

TEST_F(VOImage, BrokenFilesAreRefusedWithAMessage) {
    // A missing file fails like the others but is the one case that leaves no message.
    const struct {
        const char16_t* path;
        bool reported;
    } cases[] = {{u"\\cut.png", true},   {u"\\cut.bmp", true},  {u"\\noise.png", true},
                 {u"\\empty.jpg", true}, {u"\\huge.BMP", true}, {u"\\missing.png", false}};
    for (const auto& c : cases) {
        page.lines.clear();
        CVOImage image;
        // A good picture is loaded first, to show that a failed load also drops what was there.
        ASSERT_TRUE(image.Load(nullptr, u"\\opaque.png"));
        EXPECT_FALSE(image.Load(nullptr, c.path)) << "case " << (&c - cases);
        EXPECT_EQ(nullptr, image.GetBitmap()) << "the old picture is gone too";
        testgdi::Canvas canvas(4, 4);
        EXPECT_FALSE(image.Draw(canvas.dc, 0, 0, -1, -1, 0xFFFFFFFF));
        EXPECT_FALSE(image.DrawAlpha(canvas.dc, 0, 0));
        ASSERT_EQ(c.reported ? 1u : 0u, page.lines.size()) << "case " << (&c - cases);
        if (c.reported) {
            EXPECT_NE(-1, page.lines[0].Find(CString(u"Cannot load the picture '") + c.path + u"'"))
                << "case " << (&c - cases);
        }
    }
}

TEST_F(VOImage, DrawnAtItsSizeStretchedTransparentOrBlended) {
    CVOImage image;
    ASSERT_TRUE(image.Load(nullptr, u"\\opaque.png"));
    testgdi::Canvas canvas(20, 12);
    auto fresh = [&] { canvas.Fill(kWhite); };
    fresh();
    ASSERT_TRUE(image.Draw(canvas.dc, 2, 1, -1, -1, 0xFFFFFFFF));
    EXPECT_EQ(kMagenta, canvas.Rgb(2, 1));
    // Drawn at (2, 1), a 6 x 4 picture covers columns 2 to 7 and rows 1 to 4, so (7, 4) is its
    // last pixel and the next two checks lie just outside.
    EXPECT_EQ(kRed, canvas.Rgb(7, 4));
    EXPECT_EQ(kWhite, canvas.Rgb(8, 4)) << "own width";
    EXPECT_EQ(kWhite, canvas.Rgb(7, 5)) << "own height";
    fresh();
    // From 6 x 4 to 12 x 8 each pixel doubles, so the magenta column covers columns 0 and 1.
    ASSERT_TRUE(image.Draw(canvas.dc, 0, 0, 12, 8, 0xFFFFFFFF));
    EXPECT_EQ(kMagenta, canvas.Rgb(1, 7)) << "the first column twice as wide";
    EXPECT_EQ(kRed, canvas.Rgb(11, 7));
    EXPECT_EQ(kWhite, canvas.Rgb(12, 7));
    fresh();
    ASSERT_TRUE(image.Draw(canvas.dc, 0, 0, -1, -1, RGB(255, 0, 255)));
    EXPECT_EQ(kWhite, canvas.Rgb(0, 0)) << "magenta is not drawn";
    EXPECT_EQ(kRed, canvas.Rgb(1, 0));
    // Without alpha the picture is drawn opaquely, with it blended.
    fresh();
    ASSERT_TRUE(image.DrawAlpha(canvas.dc, 0, 0));
    EXPECT_EQ(kRed, canvas.Rgb(3, 2));
    CVOImage half;
    ASSERT_TRUE(half.Load(nullptr, u"\\half.png"));
    fresh();
    ASSERT_TRUE(half.DrawAlpha(canvas.dc, 0, 0));
    const uint32_t blended = canvas.Rgb(3, 2);
    EXPECT_EQ(0xFFu, blended >> 16);
    // Red at alpha 128 over white leaves 255 * 127 / 255 = 127 of the white's blue, while red
    // stays at 255 because both have it in full. The tolerance allows for rounding.
    EXPECT_NEAR(127, static_cast<int>(blended & 0xFF), 2);
    EXPECT_EQ(kWhite, canvas.Rgb(6, 2));
}

TEST_F(VOImage, BitmapResources) {
    plat::RegisterBitmapResource(4711, [] { return Picture(5, 3, 255); });
    CVOImage image;
    ASSERT_TRUE(image.LoadFromResource(4711));
    EXPECT_EQ(5, image.GetWidth());
    EXPECT_EQ(3, image.GetHeight());
    // An unregistered number fails, and the picture loaded just before is dropped as with files.
    EXPECT_FALSE(image.LoadFromResource(4712));
    EXPECT_EQ(nullptr, image.GetBitmap());
}

TEST_F(VOImage, DecompressionLibraryLoadsAFileOnce) {
    ASSERT_TRUE(g_fakeRegistered);
    // The counter is shared by all tests in the process, and others may have raised it.
    g_decompressions = 0;
    CVOImage image;
    ASSERT_TRUE(image.Load(nullptr, u"\\one.pic"));
    EXPECT_EQ(9, image.GetWidth());
    EXPECT_EQ(5, image.GetHeight());
    EXPECT_EQ(1, g_decompressions);
    EXPECT_TRUE(image.Load(nullptr, u"\\one.pic"));
    EXPECT_EQ(1, g_decompressions) << "the same file is not decoded again";
    EXPECT_TRUE(image.Load(nullptr, u"\\ONE.pic"));
    EXPECT_EQ(2, g_decompressions) << "the name is compared with its case";
    ASSERT_TRUE(image.Load(nullptr, u"\\two.pic"));
    // The factory decodes this one, so the count stays at 3, but the library's last picture is no
    // longer held. Loading "two.pic" again therefore makes it 4.
    ASSERT_TRUE(image.Load(nullptr, u"\\opaque.png"));
    EXPECT_EQ(6, image.GetWidth()) << "the imaging factory comes first";
    ASSERT_TRUE(image.Load(nullptr, u"\\two.pic"));
    EXPECT_EQ(4, g_decompressions) << "after another picture the file is decoded again";
    // A bitmap file, also named in capitals, never goes to the library.
    EXPECT_FALSE(image.Load(nullptr, u"\\fake.BMP"));
    EXPECT_EQ(4, g_decompressions);
    // What the library cannot decode is refused and reported.
    page.lines.clear();
    EXPECT_FALSE(image.Load(nullptr, u"\\noise.png"));
    // The imaging factory fails first, then the library is asked and fails too. Two failed
    // attempts still give a single message.
    EXPECT_EQ(5, g_decompressions);
    EXPECT_EQ(nullptr, image.GetBitmap());
    EXPECT_EQ(1u, page.lines.size());
}
