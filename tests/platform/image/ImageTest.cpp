// Picture files: hand-made BMP files of every layout, PNG files from another
// encoder, JPEG and GIF files written by their own libraries, round trips of
// our encoders, broken files, the load options and files by project path.
#include "platform/platform.h"

#include "platform/gdi/gdi.h"
#include "platform/image/Image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

#define XMD_H
#include <jpeglib.h>
#include <gif_lib.h>

namespace {

using Bytes = std::vector<uint8_t>;

// Stores the low byte first, as BMP fields need, and drops bits above the lower 16. Put16(v,
// 0x1234) appends 34 then 12.
void Put16(Bytes& v, uint32_t x) {
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
}
// The low half goes first, so the whole value comes out little-endian: 54 is written as 36 00 00
// 00.
void Put32(Bytes& v, uint32_t x) {
    Put16(v, x & 0xFFFF);
    Put16(v, x >> 16);
}

// A BMP file: 40-byte header, then the colour table or masks, then pixels.
Bytes Bmp(int w, int h, int bpp, uint32_t compression, const Bytes& table, const Bytes& pixels) {
    Bytes v{'B', 'M'};
    // Pixels follow the table directly, so their offset is 54 plus the table size: 54 for a plain
    // 24-bit file, 62 with a two-entry table.
    uint32_t off = 14 + 40 + static_cast<uint32_t>(table.size());
    // The order of these writes fixes the byte offsets that the tests patch later: pixel offset at
    // 10, header size at 14, width at 18, height at 22, bit count at 28, compression at 30. Adding
    // or moving a field here shifts those patches onto the wrong values.
    Put32(v, off + static_cast<uint32_t>(pixels.size()));
    Put32(v, 0);
    Put32(v, off);
    Put32(v, 40);
    Put32(v, static_cast<uint32_t>(w));
    Put32(v, static_cast<uint32_t>(h));
    Put16(v, 1);
    Put16(v, static_cast<uint32_t>(bpp));
    Put32(v, compression);
    Put32(v, static_cast<uint32_t>(pixels.size()));
    Put32(v, 0);
    Put32(v, 0);
    // A table entry takes 4 bytes, so an 8-byte table counts as 2 colours. Above 8 bits the table
    // holds channel masks, which are not colours, and the count stays 0.
    Put32(v, bpp <= 8 ? static_cast<uint32_t>(table.size() / 4) : 0);  // colours used
    Put32(v, 0);
    v.insert(v.end(), table.begin(), table.end());
    // Rows are copied as given, so the caller pads them to a multiple of 4 bytes and orders them
    // bottom-up unless it patches the height.
    v.insert(v.end(), pixels.begin(), pixels.end());
    return v;
}

// The 0xAARRGGBB pixels of a decoded 32-bit section, rows top-down.
std::vector<uint32_t> Pixels(HBITMAP bmp) {
    DIBSECTION ds{};
    // GetObject fills a whole DIBSECTION for sections only. For another handle the sizes differ
    // and the result is empty, which makes the caller's comparison fail instead of reading through
    // a bad pointer.
    if (GetObject(bmp, sizeof ds, &ds) != static_cast<int>(sizeof ds)) return {};
    const auto* p = static_cast<const uint32_t*>(ds.dsBm.bmBits);
    // Rows of 32-bit pixels need no padding, so the picture is one run of width x height values.
    // Pixel (x, y) is at y * width + x. A section of another depth must not be passed here.
    return std::vector<uint32_t>(p, p + ds.dsBm.bmWidth * ds.dsBm.bmHeight);
}

// Returns a bitmap that the caller deletes, or null on failure. The defaults let a test ask only
// for the results it checks.
HBITMAP Decode(const Bytes& b, plat::ImageInfo* info = nullptr, std::string* err = nullptr,
               plat::ImageLoadOptions o = {}) {
    return plat::DecodeImage(b.data(), b.size(), o, info, err);
}

}  // namespace

TEST(ImageTest, BmpLayouts) {
    struct Case {
        const char* name;
        Bytes file;
        int w, h;
        std::vector<uint32_t> want;
    };
    // Decoded pixels carry full alpha even though the BMP sources have none, hence the leading FF
    // in the expected colours.
    const uint32_t R = 0xFFFF0000, G = 0xFF00FF00, B = 0xFF0000FF, W = 0xFFFFFFFF, K = 0xFF000000;
    // Two pixels of 3 bytes make 6, so two pad bytes fill the row to 8. Colours are stored blue,
    // green, red, which makes 0, 0, 255 red.
    Bytes bgr = {0,   0, 255, 0,   255, 0,   0, 0,  // bottom row: red, green, pad
                 255, 0, 0,   255, 255, 255, 0, 0};  // top row: blue, white, pad
    Bytes table2 = {0, 0, 0, 0, 255, 255, 255, 0};
    // Masks are little-endian 32-bit values: 00 F8 is 0xF800 for red, E0 07 is 0x07E0 for green
    // and 1F 00 is 0x001F for blue.
    Bytes masks565 = {0x00, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0};
    Bytes topDown = Bmp(2, 2, 24, 0, {}, bgr);
    // A negative height stores the top row first.
    uint32_t neg = static_cast<uint32_t>(-2);
    // The height sits at byte 22, after the 14-byte file header and the size and width fields. The
    // pixel bytes are unchanged, so the same data must now come out as R, G, B, W instead of B, W,
    // R, G.
    std::memcpy(&topDown[22], &neg, 4);
    // Expected pixels are listed top row first. In the 1-bit case 0xA0 is 1010 0000, so the first
    // three bits give white, black, white. In the 16-bit case without masks 0x03E0 fills the five
    // green bits of the 555 layout and widens to 255; read as 565 it would be a half green. In the
    // RLE8 data the pair 4, 1 repeats index 1 four times, 0, 0 ends the row, 0, 3 starts three
    // literal indexes with a pad byte to an even length, and 0, 1 ends the picture.
    const Case cases[] = {
        {"24-bit bottom-up with padding", Bmp(2, 2, 24, 0, {}, bgr), 2, 2, {B, W, R, G}},
        {"24-bit top-down", topDown, 2, 2, {R, G, B, W}},
        {"1-bit with table", Bmp(3, 1, 1, 0, table2, {0xA0, 0, 0, 0}), 3, 1, {W, K, W}},
        {"8-bit with table", Bmp(2, 1, 8, 0, {0, 0, 255, 0, 0, 255, 0, 0}, {1, 0, 0, 0}), 2, 1, {G, R}},
        {"16-bit 565 bit fields", Bmp(2, 1, 16, 3, masks565, {0x00, 0xF8, 0x1F, 0x00}), 2, 1, {R, B}},
        {"16-bit 555 by default", Bmp(1, 1, 16, 0, {}, {0xE0, 0x03, 0, 0}), 1, 1, {G}},
        {"RLE8",
         Bmp(4, 2, 8, 1, {0, 0, 255, 0, 255, 0, 0, 0}, {4, 1, 0, 0, 2, 0, 0, 3, 0, 1, 1, 0, 0, 1}),
         4,
         2,
         // bottom row: 4 x index 1; top row: 2 x index 0, then absolute 0, 1, 1 (cut at the width)
         {R, R, R, B, B, B, B, B}},
    };
    for (const Case& c : cases) {
        plat::ImageInfo info;
        std::string err;
        HBITMAP b = Decode(c.file, &info, &err);
        // Stops the test at the first picture that does not decode, since the checks below need a
        // bitmap.
        ASSERT_NE(b, nullptr) << c.name << ": " << err;
        EXPECT_EQ(info.format, plat::ImageFormat::Bmp);
        EXPECT_EQ(info.width, c.w) << c.name;
        EXPECT_EQ(info.height, c.h) << c.name;
        EXPECT_EQ(Pixels(b), c.want) << c.name;
        DeleteObject(b);
    }
}

TEST(ImageTest, BrokenFilesGiveErrors) {
    // A valid 70-byte file: 54 header bytes and two padded rows of 8. The BMP cases below are this
    // file with one thing spoilt, so a failure points at that one field.
    Bytes good = Bmp(2, 2, 24, 0, {}, Bytes(16, 0));
    // Copies the good file and overwrites 4 bytes at the given offset. The bit count is only 2
    // bytes wide, so patching it at 28 also writes the low half of the compression field, which is
    // 0 before and after.
    auto with = [&](size_t at, uint32_t v) {
        Bytes b = good;
        std::memcpy(&b[at], &v, 4);
        return b;
    };
    Bytes png(8);
    std::memcpy(png.data(), "\x89PNG\r\n\x1a\n", 8);
    // The cuts and values are chosen against the 70-byte file: 40 bytes end inside the headers,
    // one byte less leaves the last row short, a width of 100000 asks for 300000 bytes a row, and
    // the offset 0x7FFFFFFF lies far beyond the end. The PNG, JPEG and GIF entries start with a
    // valid signature, so they get past format detection and fail in the decoder for that format.
    const std::pair<const char*, Bytes> cases[] = {
        {"empty", {}},
        {"unknown", {'x', 'y', 'z', 'w'}},
        {"truncated BMP", Bytes(good.begin(), good.begin() + 40)},
        {"BMP pixels short", Bytes(good.begin(), good.end() - 1)},
        {"BMP huge width", with(18, 100000)},
        {"BMP zero height", with(22, 0)},
        {"BMP bad bit count", with(28, 7)},
        {"BMP offset past end", with(10, 0x7FFFFFFF)},
        {"BMP bad header size", with(14, 20)},
        {"BMP unknown compression", with(30, 9)},
        {"PNG signature only", png},
        {"JPEG start only", {0xFF, 0xD8, 0xFF, 0xE0, 0, 16}},
        {"GIF header only", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}},
        // A failure whose code giflib has no text for.
        {"GIF without a text for its error",
         {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x2f, 0x3e, 0x52, 0x00, 0x46, 0x00, 0x38, 0x2c,
          0x21, 0x39, 0x61, 0x39, 0x13, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0x52}},
    };
    for (const auto& [name, bytes] : cases) {
        std::string err;
        plat::ImageInfo info;
        EXPECT_EQ(Decode(bytes, &info, &err), nullptr) << name;
        EXPECT_FALSE(err.empty()) << name;
        // The width must still be 0 after a failure, also where the header held a good width, as
        // in the file that lacks one pixel byte.
        EXPECT_EQ(info.width, 0) << name;
    }
    // Null data with a nonzero size fails cleanly, and with both result pointers null the error
    // path has nowhere to write.
    EXPECT_EQ(plat::DecodeImage(nullptr, 10, {}, nullptr, nullptr), nullptr);
}

TEST(ImageTest, PngFromAnotherEncoder) {
    // Written by a small independent encoder: 2x2 RGB, and a 2-bit palette with tRNS.
    const Bytes rgb = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44,
                       0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x02, 0x00, 0x00, 0x00, 0xFD,
                       0xD4, 0x9A, 0x73, 0x00, 0x00, 0x00, 0x12, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8,
                       0xCF, 0xC0, 0xC0, 0x00, 0xC2, 0x0C, 0xFF, 0x81, 0x00, 0x00, 0x1F, 0xEE, 0x05, 0xFB, 0x0B,
                       0xD9, 0x68, 0x8B, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
    const Bytes pal = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44,
                       0x52, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x00, 0x00, 0x00, 0x66,
                       0x8E, 0xFC, 0x27, 0x00, 0x00, 0x00, 0x09, 0x50, 0x4C, 0x54, 0x45, 0x00, 0x00, 0x00, 0xFF,
                       0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x3E, 0x59, 0x5E, 0xE0, 0x00, 0x00, 0x00, 0x03, 0x74, 0x52,
                       0x4E, 0x53, 0xFF, 0xFF, 0x00, 0xD7, 0xCA, 0x0D, 0x41, 0x00, 0x00, 0x00, 0x0A, 0x49, 0x44,
                       0x41, 0x54, 0x78, 0x9C, 0x63, 0x90, 0x00, 0x00, 0x00, 0x1A, 0x00, 0x19, 0x2D, 0x88, 0xF4,
                       0x36, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
    plat::ImageInfo info;
    HBITMAP a = Decode(rgb, &info);
    ASSERT_NE(a, nullptr);
    EXPECT_FALSE(info.hasAlpha);
    EXPECT_EQ(Pixels(a), (std::vector<uint32_t>{0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF}));
    // The same info is passed again, so the flag left false by the first picture has to be set by
    // this decode.
    HBITMAP b = Decode(pal, &info);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(info.hasAlpha);
    // Without premultiplying, the transparent pixel keeps its magenta in the colour bytes:
    // 0x00FF00FF, not 0.
    EXPECT_EQ(Pixels(b), (std::vector<uint32_t>{0xFF000000, 0xFFFFFF00, 0x00FF00FF}));
    // Premultiplied and RGB565 forms of the same pictures.
    plat::ImageLoadOptions pre;
    pre.premultiplyAlpha = true;
    HBITMAP c = Decode(pal, nullptr, nullptr, pre);
    // Premultiplying scales each colour by its alpha, and with alpha 0 the magenta becomes plain
    // 0.
    EXPECT_EQ(Pixels(c)[2], 0u);
    plat::ImageLoadOptions o16;
    o16.bitsPerPixel = 16;
    HBITMAP d = Decode(rgb, nullptr, nullptr, o16);
    DIBSECTION ds{};
    // Pixels() reads 32-bit values, so the 16-bit section is examined through its own description
    // instead.
    ASSERT_EQ(GetObject(d, sizeof ds, &ds), static_cast<int>(sizeof ds));
    EXPECT_EQ(ds.dsBm.bmBitsPixel, 16);
    // The first pixel is the top-left one. Its full red fills the upper five bits: 31 << 11 is
    // 0xF800.
    EXPECT_EQ(static_cast<const uint16_t*>(ds.dsBm.bmBits)[0], 0xF800);
    for (HBITMAP h : {a, b, c, d}) DeleteObject(h);
}

TEST(ImageTest, EncodersRoundTrip) {
    // A 32-bit picture with alpha through PNG, and sections of several formats through BMP.
    struct {
        // The header with room for 256 colours behind it, because BITMAPINFO itself declares one
        // entry. It is cast to BITMAPINFO below, so the table must follow the header directly.
        BITMAPINFOHEADER h;
        RGBQUAD colors[256];
    } bi{};
    bi.h.biSize = sizeof(BITMAPINFOHEADER);
    bi.h.biWidth = 5;
    // A negative height puts the top row first in memory, the order in which Pixels() returns the
    // decoded picture.
    bi.h.biHeight = -3;
    bi.h.biPlanes = 1;
    bi.h.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP src = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&bi), DIB_RGB_COLORS, &bits, nullptr, 0);
    auto* px = static_cast<uint32_t*>(bits);
    // Gives each pixel its own colour under the alpha 0x80. The largest product, 14 * 0x0A1B2C =
    // 0x8D7C68, stays within 24 bits and so leaves the alpha alone.
    for (int i = 0; i < 15; ++i) px[i] = 0x80000000u | static_cast<uint32_t>(i * 0x0A1B2C);
    Bytes png;
    std::string err;
    ASSERT_TRUE(plat::EncodePng(src, true, &png, &err)) << err;
    HBITMAP back = Decode(png);
    ASSERT_NE(back, nullptr);
    // Equality is exact because PNG loses nothing and the default options do not premultiply. A
    // premultiplied load would halve the colours of these pixels.
    EXPECT_EQ(Pixels(back), std::vector<uint32_t>(px, px + 15));
    DeleteObject(back);
    ASSERT_TRUE(plat::EncodePng(src, false, &png, &err));
    back = Decode(png);
    // Pixel 7 is 0x8046BE34 in the source and must come back as 0xFF46BE34: the colour is kept and
    // the alpha is replaced.
    EXPECT_EQ(Pixels(back)[7], 0xFF000000u | (px[7] & 0xFFFFFF)) << "without alpha the picture is opaque";
    DeleteObject(back);

    // The header from above is reused, so these sections are 5 x 3 and top-down too.
    // CreateDIBSection overwrites bits in each round, while px still points into src.
    for (int bpp : {1, 8, 16, 24, 32}) {
        bi.h.biBitCount = static_cast<WORD>(bpp);
        // A 16-bit section without masks means 555, so the 565 layout has to be asked for through
        // bit fields.
        bi.h.biCompression = bpp == 16 ? BI_BITFIELDS : BI_RGB;
        DWORD masks[3] = {0xF800, 0x07E0, 0x001F};
        // With bit fields the three masks stand where the colour table would begin.
        if (bpp == 16) std::memcpy(bi.colors, masks, sizeof masks);
        // Entry i has blue i, green 255 - i and red i / 2, so no two entries are equal and a wrong
        // index shows as a wrong colour. The members of RGBQUAD are in the order blue, green, red.
        for (int i = 0; i < 256 && bpp <= 8; ++i) bi.colors[i] = RGBQUAD{BYTE(i), BYTE(255 - i), BYTE(i / 2), 0};
        if (bpp == 1) {
            bi.colors[0] = RGBQUAD{0, 0, 0, 0};
            bi.colors[1] = RGBQUAD{255, 255, 255, 0};
        }
        HBITMAP s = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&bi), DIB_RGB_COLORS, &bits, nullptr, 0);
        ASSERT_NE(s, nullptr) << bpp;
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, s);
        // SetPixel returns the colour that was really stored, which in a palette section is an
        // entry of the table and not the colour asked for. Comparing with these values tests the
        // file and leaves out the loss made by drawing.
        std::vector<COLORREF> want;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) want.push_back(SetPixel(dc, x, y, RGB(x * 60, y * 100, 255 - x * 50)));
        Bytes bmp;
        ASSERT_TRUE(plat::EncodeBmp(s, &bmp, &err)) << err;
        // Byte 28 is the low byte of the bit count, which is enough for values up to 32.
        EXPECT_EQ(bmp[28], bpp) << "the section's own format";
        HBITMAP r = Decode(bmp, nullptr, &err);
        ASSERT_NE(r, nullptr) << bpp << ": " << err;
        std::vector<uint32_t> got = Pixels(r);
        for (int i = 0; i < 15; ++i) {
            COLORREF c = want[static_cast<size_t>(i)];
            uint32_t v = got[static_cast<size_t>(i)] & 0xFFFFFF;
            // Five bits can be widened by shifting or by scaling. The value 31 gives 248 one way
            // and 255 the other, so a difference of 7 is accepted here, while the other depths
            // must match exactly.
            if (bpp == 16) {
                // The reader widens 5 and 6 bits to 8 with rounding.
                EXPECT_NEAR(static_cast<int>((v >> 16) & 0xFF), GetRValue(c), 7) << i;
                EXPECT_NEAR(static_cast<int>(v & 0xFF), GetBValue(c), 7) << i;
            } else {
                // A COLORREF has red in its lowest byte and the decoded pixel has blue there, so
                // the channels are put in the decoder's order first.
                EXPECT_EQ(v, static_cast<uint32_t>((GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c)))
                    << bpp << " " << i;
            }
        }
        DeleteObject(r);
        // A bitmap cannot be deleted while it is selected into a DC, so the old one goes back
        // before the section is deleted.
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(s);
    }
    DeleteObject(src);
}

namespace {

// Asks color for each pixel as 0xRRGGBB and returns the complete file. Sampling it by function
// keeps the test pictures out of the code as data.
Bytes EncodeJpeg(int w, int h, const std::function<uint32_t(int, int)>& color) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    // The error manager has to be in place before jpeg_create_compress, which may already report
    // through it. The standard one ends the process on a fatal error, so this helper has no error
    // return.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    // A null buffer of size 0 tells libjpeg to allocate the output itself and enlarge it as
    // needed.
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = static_cast<JDIMENSION>(w);
    c.image_height = static_cast<JDIMENSION>(h);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    // The defaults depend on the input colour space, so in_color_space is set before this call and
    // the quality after it.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 95, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<uint8_t> row(static_cast<size_t>(w) * 3);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint32_t v = color(x, y);
            row[3 * x] = static_cast<uint8_t>(v >> 16);
            row[3 * x + 1] = static_cast<uint8_t>(v >> 8);
            row[3 * x + 2] = static_cast<uint8_t>(v);
        }
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&c, &p, 1);
    }
    // Writes out the remaining data and sets mem and size to their final values, so the copy below
    // must come after it.
    jpeg_finish_compress(&c);
    Bytes out(mem, mem + size);
    jpeg_destroy_compress(&c);
    // The output buffer belongs to the caller and is not released by jpeg_destroy_compress. It is
    // freed after its bytes have been copied.
    free(mem);
    return out;
}

// The output callback of giflib. It appends to the byte vector given to EGifOpen as user data, and
// returns n because giflib takes a smaller count as a failed write.
int GifWrite(GifFileType* gif, const GifByteType* data, int n) {
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + n);
    return n;
}

}  // namespace

TEST(ImageTest, JpegFromLibjpeg) {
    Bytes jpg = EncodeJpeg(16, 8, [](int x, int) { return x < 8 ? 0xC83214u : 0x1464C8u; });
    plat::ImageInfo info;
    std::string err;
    HBITMAP b = Decode(jpg, &info, &err);
    ASSERT_NE(b, nullptr) << err;
    EXPECT_EQ(info.format, plat::ImageFormat::Jpeg);
    EXPECT_EQ(info.width, 16);
    std::vector<uint32_t> px = Pixels(b);
    // JPEG is lossy, so each colour channel may be off by up to 6. The alpha must be exactly 0xFF.
    auto near = [](uint32_t v, uint32_t want) {
        for (int s : {0, 8, 16})
            if (std::abs(static_cast<int>((v >> s) & 0xFF) - static_cast<int>((want >> s) & 0xFF)) > 6) return false;
        return (v >> 24) == 0xFF;
    };
    // The colour changes at x = 8. The samples at x = 2 and x = 13 keep away from that edge, where
    // compression blends the two halves.
    EXPECT_TRUE(near(px[2 * 16 + 2], 0xC83214u)) << std::hex << px[2 * 16 + 2];
    EXPECT_TRUE(near(px[5 * 16 + 13], 0x1464C8u)) << std::hex << px[5 * 16 + 13];
    // A file cut in the middle is an error, not a half picture.
    Bytes cut(jpg.begin(), jpg.begin() + static_cast<std::ptrdiff_t>(jpg.size() / 2));
    // Headers and tables make up most of so small a file, so half of it ends before the picture
    // data begins. That differs from a cut inside the rows, which the next test covers.
    EXPECT_EQ(Decode(cut, nullptr, &err), nullptr);
    DeleteObject(b);
}

// A file cut inside its picture data decodes with the missing rows grey; a
// caller that takes whole pictures only (a camera's download) is refused it.
TEST(ImageTest, JpegCutInsideItsRowsOnlyWhenWholeIsNotAsked) {
    // The gradient gives the file enough picture data for a cut at two thirds to fall among the
    // rows and not in the tables. Both ramps end at 190, so they fit their bytes.
    const Bytes jpg =
        EncodeJpeg(96, 96, [](int x, int y) { return uint32_t(x * 2) << 16 | uint32_t(y * 2) << 8 | 0x40; });
    const Bytes cut(jpg.begin(), jpg.begin() + static_cast<std::ptrdiff_t>(jpg.size() * 2 / 3));
    plat::ImageLoadOptions whole;
    whole.wholeOnly = true;
    std::string err;
    // All four combinations of file and option: the option must refuse the cut file and leave the
    // whole one alone.
    const struct {
        const Bytes* data;
        bool wholeOnly, decoded;
    } cases[] = {{&jpg, false, true}, {&jpg, true, true}, {&cut, false, true}, {&cut, true, false}};
    for (const auto& c : cases) {
        HBITMAP b = plat::DecodeImage(c.data->data(), c.data->size(), c.wholeOnly ? whole : plat::ImageLoadOptions{},
                                      nullptr, &err);
        EXPECT_EQ(b != nullptr, c.decoded) << (c.data == &cut ? "cut" : "whole") << " wholeOnly " << c.wholeOnly;
        if (!b) EXPECT_NE(err.find("ends before its last row"), std::string::npos) << err;
        if (b) DeleteObject(b);
    }
}

// A picture that no bitmap can hold (9000 x 8000 claimed by a small file, as
// a camera may send) is refused from its header, before its pixels are made.
TEST(ImageTest, APictureTooLargeForABitmapIsRefusedFromItsHeader) {
    Bytes jpg = EncodeJpeg(16, 16, [](int, int) { return 0x808080u; });
    // Looks for the baseline frame header, FF C0, starting after the two-byte start marker. The
    // bound keeps all the bytes that are patched below inside the file.
    size_t sof = 2;
    while (sof + 9 < jpg.size() && !(jpg[sof] == 0xFF && jpg[sof + 1] == 0xC0)) ++sof;
    ASSERT_LT(sof + 9, jpg.size());
    // After the marker come a 2-byte length and a 1-byte precision, so the height is at 5 and 6
    // and the width at 7 and 8, high byte first. 8000 is 1F 40 and 9000 is 23 28.
    jpg[sof + 5] = 8000 >> 8, jpg[sof + 6] = 8000 & 0xFF, jpg[sof + 7] = 9000 >> 8, jpg[sof + 8] = 9000 & 0xFF;
    std::string err;
    EXPECT_EQ(plat::DecodeImage(jpg.data(), jpg.size(), plat::ImageLoadOptions{}, nullptr, &err), nullptr);
    EXPECT_NE(err.find("9000x8000 too large for a bitmap"), std::string::npos) << err;
}

TEST(ImageTest, GifFromGiflib) {
    Bytes out;
    int code = 0;
    // The address of out becomes the user data that GifWrite appends to, so out has to live until
    // the file is closed.
    GifFileType* gif = EGifOpen(&out, GifWrite, &code);
    ASSERT_NE(gif, nullptr);
    GifColorType colors[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 0, 0}};
    ColorMapObject* map = GifMakeMapObject(4, colors);
    // Graphics control extensions belong to GIF89a. The version is part of the file's first bytes
    // and so is chosen before the screen descriptor is written.
    EGifSetGifVersion(gif, true);
    ASSERT_EQ(EGifPutScreenDesc(gif, 4, 2, 2, 0, map), GIF_OK);
    GraphicsControlBlock gcb{};
    gcb.TransparentColor = 3;
    GifByteType ext[4];
    size_t n = EGifGCBToExtension(&gcb, ext);
    // The extension applies to the image after it, so it is written before the image descriptor.
    ASSERT_EQ(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(n), ext), GIF_OK);
    ASSERT_EQ(EGifPutImageDesc(gif, 0, 0, 4, 2, false, nullptr), GIF_OK);
    // Index 3 is black in the colour map and also the transparent index, so those two pixels must
    // decode to 0 and not to 0xFF000000.
    GifPixelType rows[2][4] = {{0, 1, 2, 3}, {3, 2, 1, 0}};
    for (auto& r : rows) ASSERT_EQ(EGifPutLine(gif, r, 4), GIF_OK);
    // Closing writes the end of the file, so out is complete only after this call.
    EGifCloseFile(gif, &code);
    GifFreeMapObject(map);
    plat::ImageInfo info;
    std::string err;
    HBITMAP b = Decode(out, &info, &err);
    ASSERT_NE(b, nullptr) << err;
    EXPECT_EQ(info.format, plat::ImageFormat::Gif);
    EXPECT_TRUE(info.hasAlpha);
    EXPECT_EQ(Pixels(b),
              (std::vector<uint32_t>{0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0, 0, 0xFF0000FF, 0xFF00FF00, 0xFFFF0000}));
    DeleteObject(b);
}

TEST(ImageTest, FilesByProjectPath) {
    // The process id keeps test runs at the same time out of each other's directory.
    std::string root = "/tmp/shmi_image_test_" + std::to_string(getpid());
    std::filesystem::create_directories(root);
    plat::SetDataRoot(root);
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bmp = CreateCompatibleBitmap(nullptr, 3, 2);
    HGDIOBJ old = SelectObject(dc, bmp);
    // Pixel (2, 1) of a picture 3 wide is index 1 * 3 + 2 = 5, the one checked after loading. Its
    // colour 10, 20, 30 reads as 0x0A141E.
    SetPixel(dc, 2, 1, RGB(10, 20, 30));
    SelectObject(dc, old);
    std::string err;
    for (auto [name, fmt] :
         {std::pair{u"\\Pictures.png", plat::ImageFormat::Png}, std::pair{u"\\pic.bmp", plat::ImageFormat::Bmp}}) {
        ASSERT_TRUE(plat::SaveImageFile(bmp, name, fmt, &err)) << err;
        plat::ImageInfo info;
        // Names are found ignoring case, as project paths are.
        std::u16string upper(name);
        plat::MakeUpper(upper);
        HBITMAP back = plat::LoadImageFile(upper, {}, &info, &err);
        ASSERT_NE(back, nullptr) << err;
        EXPECT_EQ(info.format, fmt);
        EXPECT_EQ(Pixels(back)[5] & 0xFFFFFF, 0x000A141Eu);
        DeleteObject(back);
        DeleteFileW(name);
    }
    // The shell's loader takes BMP files only.
    ASSERT_TRUE(plat::SaveImageFile(bmp, u"\\shell.bmp", plat::ImageFormat::Bmp, &err));
    // This file exists and is a good PNG, so the null expected for it below comes from its format
    // and not from a missing file.
    ASSERT_TRUE(plat::SaveImageFile(bmp, u"\\shell.png", plat::ImageFormat::Png, &err));
    HBITMAP shell = SHLoadDIBitmap(u"\\shell.bmp");
    EXPECT_NE(shell, nullptr);
    DeleteObject(shell);
    EXPECT_EQ(SHLoadDIBitmap(u"\\shell.png"), nullptr);
    EXPECT_EQ(SHLoadDIBitmap(nullptr), nullptr);
    EXPECT_EQ(plat::LoadImageFile(u"\\missing.png", {}, nullptr, &err), nullptr);
    // The message must name the file, so that a user can see which picture is missing.
    EXPECT_NE(err.find("missing.png"), std::string::npos);
    DeleteObject(bmp);
    DeleteDC(dc);
    std::filesystem::remove_all(root);
    // The data root is shared by the whole process. It is reset so that later tests do not resolve
    // paths in the directory just removed.
    plat::SetDataRoot("");
}
