// The picture services: format sniffing, decoding into DIB sections (with
// optional premultiplied alpha or RGB565), encoding bitmaps as PNG or BMP,
// and reading and writing picture files by their project paths.
#include "platform/platform.h"

#include "platform/gdi/gdi.h"
#include "platform/image/Image.h"
#include "platform/image/ImageInternal.h"

#include <cstring>

namespace plat::image {

// The decoders shown here size their pixels through this method, so its limits apply before memory
// is taken. The sides are checked first, which bounds the product at 16384 * 16384 and rules out
// overflow. The pixels start at 0, transparent black, and a refused size leaves pic unchanged.
bool AllocPicture(Picture& pic, int64_t width, int64_t height, std::string& error) {
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) {
        error = "picture size " + std::to_string(width) + "x" + std::to_string(height) + " out of range";
        return false;
    }
    // DecodeImage sets this limit from the section size: at 4 bytes a pixel it is 67108864, so
    // 8192x8192 passes and 16384x4097 does not.
    if (pic.maxPixels && static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > pic.maxPixels) {
        error = "picture size " + std::to_string(width) + "x" + std::to_string(height) + " too large for a bitmap";
        return false;
    }
    pic.width = static_cast<int>(width);
    pic.height = static_cast<int>(height);
    pic.pixels.assign(static_cast<size_t>(width * height), 0);
    return true;
}

namespace {

// Makes a top-down section (hence the negative height) and hands back its pixel memory in bits.
// That memory belongs to the bitmap and goes away with DeleteObject.
HBITMAP NewSection(int w, int h, int bpp, void** bits) {
    // The masks must follow the header directly, where BITMAPINFO has its colour table, because
    // CreateDIBSection reads them there for BI_BITFIELDS.
    struct {
        BITMAPINFOHEADER h;
        DWORD masks[3];
    } bi{};
    bi.h.biSize = sizeof(BITMAPINFOHEADER);
    bi.h.biWidth = w;
    bi.h.biHeight = -h;
    bi.h.biPlanes = 1;
    bi.h.biBitCount = static_cast<WORD>(bpp);
    // 16 bits without masks would mean 5-5-5, so RGB565 has to be spelled out. For 32 bits the
    // masks are ignored.
    bi.h.biCompression = bpp == 16 ? BI_BITFIELDS : BI_RGB;
    bi.masks[0] = 0xF800;
    bi.masks[1] = 0x07E0;
    bi.masks[2] = 0x001F;
    return CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&bi), DIB_RGB_COLORS, bits, nullptr, 0);
}

// Copies the decoded pixels into a new section that the caller owns. A bitsPerPixel other than 16
// is taken as 32. The 16-bit form has no room for alpha, and premultiplyAlpha has no effect on it.
HBITMAP ToSection(const Picture& pic, const ImageLoadOptions& o, std::string& error) {
    void* bits = nullptr;
    int bpp = o.bitsPerPixel == 16 ? 16 : 32;
    HBITMAP bmp = NewSection(pic.width, pic.height, bpp, &bits);
    if (!bmp) {
        error = "not enough memory for the picture";
        return nullptr;
    }
    if (bpp == 32) {
        auto* out = static_cast<uint32_t*>(bits);
        // 32-bit rows have no padding, so the section can be filled as one flat array in the same
        // order.
        for (size_t i = 0; i < pic.pixels.size(); ++i) {
            uint32_t v = pic.pixels[i];
            if (o.premultiplyAlpha) {
                uint32_t a = v >> 24;
                // Scales with rounding: colour 200 at alpha 128 gives (25600 + 127) / 255 = 100.
                auto m = [a](uint32_t c) { return (c * a + 127) / 255; };
                v = (a << 24) | (m((v >> 16) & 0xFF) << 16) | (m((v >> 8) & 0xFF) << 8) | m(v & 0xFF);
            }
            out[i] = v;
        }
    } else {
        auto* out = static_cast<uint16_t*>(bits);
        for (int y = 0; y < pic.height; ++y) {
            // 16-bit rows are padded to 4 bytes, so 3 pixels take 8 bytes and each row start has
            // to be computed.
            uint16_t* row = reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(out) +
                                                        static_cast<size_t>(y) * ((pic.width * 2 + 3) & ~3));
            for (int x = 0; x < pic.width; ++x) {
                uint32_t v = pic.pixels[static_cast<size_t>(y) * pic.width + x];
                // Keeps the top 5, 6 and 5 bits of red, green and blue: 0xFFFF8040 gives 31, 32
                // and 8, packed as 0xFC08.
                row[x] =
                    static_cast<uint16_t>((((v >> 19) & 0x1F) << 11) | (((v >> 10) & 0x3F) << 5) | ((v >> 3) & 0x1F));
            }
        }
    }
    return bmp;
}

// Any bitmap as straight 0xAARRGGBB pixels (alpha as stored for 32-bit ones).
bool FromBitmap(HBITMAP bmp, Picture& pic, std::string& error) {
    BITMAP bm{};
    if (!GetObject(bmp, sizeof bm, &bm)) {
        error = "not a bitmap";
        return false;
    }
    if (!AllocPicture(pic, bm.bmWidth, bm.bmHeight, error)) return false;
    BITMAPINFO bi = plat::TopDownBitmapInfo(bm.bmWidth, bm.bmHeight);
    // The result is the number of rows copied, so anything but the full height is a failure.
    if (GetDIBits(nullptr, bmp, 0, static_cast<UINT>(bm.bmHeight), pic.pixels.data(), &bi, DIB_RGB_COLORS) !=
        bm.bmHeight) {
        error = "cannot read the bitmap's pixels";
        return false;
    }
    // Formats without an alpha byte leave nothing meaningful in the top byte, so it is set to
    // opaque. 32-bit bitmaps keep what they have.
    if (bm.bmBitsPixel != 32)
        for (auto& v : pic.pixels) v |= 0xFF000000u;
    return true;
}

// Low byte first, as BMP files need on any host: 0x1234 is stored as 34 12.
void Put16(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
    Put16(v, x & 0xFFFF);
    Put16(v, x >> 16);
}

}  // namespace

bool ReadProjectFile(std::u16string_view path, std::vector<uint8_t>& data, std::string& error) {
    // A view need not end in a null character, which CreateFileW needs, so the path is copied.
    std::u16string p(path);
    HANDLE f = CreateFileW(p.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) {
        error = "cannot open " + ToUtf8(path);
        return false;
    }
    DWORD high = 0, low = GetFileSize(f, &high);
    // The limit is 256 MiB. A failed GetFileSize returns 0xFFFFFFFF as the low part, so it is
    // turned away here as well.
    if (high || low > (256u << 20)) {
        CloseHandle(f);
        error = ToUtf8(path) + " is too large";
        return false;
    }
    data.resize(low);
    DWORD got = 0;
    // An empty file counts as read and gives empty data; DecodeAny then refuses it as an unknown
    // format.
    BOOL ok = low == 0 || ReadFile(f, data.data(), low, &got, nullptr);
    CloseHandle(f);
    if (!ok || got != low) {
        error = "cannot read " + ToUtf8(path);
        return false;
    }
    return true;
}

// The format number is the position in the ImageFormat enum. DecodeImage casts it back and
// ImageObject switches on the bare numbers, so reordering the enum would break both. It is set
// before decoding and is therefore valid on failure too.
bool DecodeAny(const uint8_t* data, size_t size, Picture& pic, int& format, std::string& err) {
    plat::ImageFormat f = plat::SniffImageFormat(data, size);
    format = static_cast<int>(f);
    switch (f) {
    case plat::ImageFormat::Bmp: return DecodeBmp(data, size, pic, err);
    case plat::ImageFormat::Png: return DecodePng(data, size, pic, err);
    case plat::ImageFormat::Jpeg: return DecodeJpeg(data, size, pic, err);
    case plat::ImageFormat::Gif: return DecodeGif(data, size, pic, err);
    default: err = "unknown picture format"; return false;
    }
}

}  // namespace plat::image

namespace plat {

using namespace plat::image;

// Goes by content, not by file name. Each length test comes before its comparison so that short
// data is not read past its end. The two-byte BMP mark is the weakest and is tried last.
ImageFormat SniffImageFormat(const uint8_t* d, size_t n) {
    if (!d) return ImageFormat::Unknown;
    if (n >= 8 && std::memcmp(d, "\x89PNG\r\n\x1a\n", 8) == 0) return ImageFormat::Png;
    if (n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) return ImageFormat::Jpeg;
    if (n >= 6 && (std::memcmp(d, "GIF87a", 6) == 0 || std::memcmp(d, "GIF89a", 6) == 0)) return ImageFormat::Gif;
    if (n >= 2 && d[0] == 'B' && d[1] == 'M') return ImageFormat::Bmp;
    return ImageFormat::Unknown;
}

HBITMAP DecodeImage(const uint8_t* data, size_t size, const ImageLoadOptions& options, ImageInfo* info,
                    std::string* error) {
    std::string err;
    Picture pic;
    // Set before decoding so that a picture too big for its section is refused before its pixels
    // are allocated. 16-bit sections allow twice as many pixels.
    pic.maxPixels = kMaxSectionBytes / (options.bitsPerPixel == 16 ? 2 : 4);
    int code = 0;
    bool ok = DecodeAny(data, size, pic, code, err);
    // A picture with filled-in rows is otherwise accepted. The BMP and GIF decoders do not set
    // this flag; they fail on short data.
    if (ok && pic.truncated && options.wholeOnly) {
        ok = false;
        err = "the picture's data ends before its last row";
    }
    ImageFormat f = static_cast<ImageFormat>(code);
    HBITMAP bmp = ok ? ToSection(pic, options, err) : nullptr;
    // The info is reset on failure as well, so callers do not see values from an earlier call.
    if (info) {
        *info = ImageInfo{};
        if (bmp) *info = ImageInfo{f, pic.width, pic.height, pic.hasAlpha};
    }
    if (error) *error = bmp ? std::string() : err;
    return bmp;
}

HBITMAP LoadImageFile(std::u16string_view path, const ImageLoadOptions& options, ImageInfo* info, std::string* error) {
    std::vector<uint8_t> data;
    std::string err;
    if (!ReadProjectFile(path, data, err)) {
        if (error) *error = err;
        if (info) *info = ImageInfo{};
        return nullptr;
    }
    // The message always goes to the local string first, so that the path can be put in front of
    // it.
    HBITMAP b = DecodeImage(data.data(), data.size(), options, info, &err);
    if (error) *error = b ? std::string() : ToUtf8(path) + ": " + err;
    return b;
}

bool EncodePng(HBITMAP bmp, bool withAlpha, std::vector<uint8_t>* out, std::string* error) {
    std::string err;
    Picture pic;
    std::vector<uint8_t> bytes;
    // The second step runs only if the first succeeded, so err holds the message of the one that
    // failed. On failure the caller's buffer is left as it was.
    bool ok = FromBitmap(bmp, pic, err) && EncodePngRgba(pic, withAlpha, bytes, err);
    if (ok && out) *out = std::move(bytes);
    if (error) *error = ok ? std::string() : err;
    return ok;
}

bool EncodeBmp(HBITMAP bmp, std::vector<uint8_t>* out, std::string* error) {
    DIBSECTION ds{};
    // GetObject fills the whole DIBSECTION only for DIB sections; for other bitmaps it returns the
    // size of the BITMAP part alone. That difference decides whether the bitmap's own depth or 32
    // bits is written.
    int got = GetObject(bmp, sizeof ds, &ds);
    if (!got) {
        if (error) *error = "not a bitmap";
        return false;
    }
    bool dib = got == static_cast<int>(sizeof ds);
    int bpp = dib ? ds.dsBmih.biBitCount : 32;
    int w = ds.dsBm.bmWidth, h = ds.dsBm.bmHeight;
    // Header and colour table as GetDIBits reports them for the bitmap's format.
    std::vector<uint8_t> infoBuf(sizeof(BITMAPINFOHEADER) + 256 * 4, 0);
    // The buffer has room for 256 colours behind the header, the largest table GetDIBits can write
    // there.
    auto* bi = reinterpret_cast<BITMAPINFO*>(infoBuf.data());
    bi->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi->bmiHeader.biWidth = w;
    bi->bmiHeader.biHeight = h;  // bottom-up, as files store them
    bi->bmiHeader.biPlanes = 1;
    bi->bmiHeader.biBitCount = static_cast<WORD>(bpp);
    bi->bmiHeader.biCompression = bpp == 16 ? BI_BITFIELDS : BI_RGB;
    // The section's own three masks go behind the header, from where they are later copied into
    // the file.
    if (bpp == 16) std::memcpy(infoBuf.data() + sizeof(BITMAPINFOHEADER), ds.dsBitfields, 12);
    size_t stride = ((static_cast<size_t>(w) * bpp + 31) / 32) * 4;
    std::vector<uint8_t> pixels(stride * h);
    if (GetDIBits(nullptr, bmp, 0, static_cast<UINT>(h), pixels.data(), bi, DIB_RGB_COLORS) != h) {
        if (error) *error = "cannot read the bitmap's pixels";
        return false;
    }
    // The three 16-bit masks take the place of three 4-byte table entries. The pixels thus start
    // at 14 + 40 + 12 = 66 for 16 bits and at 14 + 40 + 1024 = 1078 for 8 bits.
    size_t colors = bpp <= 8 ? (size_t(1) << bpp) : (bpp == 16 ? 3 : 0);
    size_t offBits = 14 + 40 + colors * 4;
    std::vector<uint8_t> v;
    v.reserve(offBits + pixels.size());
    v.push_back('B');
    v.push_back('M');
    Put32(v, static_cast<uint32_t>(offBits + pixels.size()));
    Put32(v, 0);
    Put32(v, static_cast<uint32_t>(offBits));
    Put32(v, 40);
    Put32(v, static_cast<uint32_t>(w));
    Put32(v, static_cast<uint32_t>(h));
    Put16(v, 1);
    Put16(v, static_cast<uint32_t>(bpp));
    Put32(v, bpp == 16 ? BI_BITFIELDS : BI_RGB);
    Put32(v, static_cast<uint32_t>(pixels.size()));
    Put32(v, 3780);  // 96 DPI in pixels per metre
    Put32(v, 3780);
    // A colour count of 0 stands for the full table, which is what is written below and how
    // DecodeBmp reads it.
    Put32(v, 0);
    Put32(v, 0);
    v.insert(v.end(), infoBuf.begin() + sizeof(BITMAPINFOHEADER),
             infoBuf.begin() + static_cast<std::ptrdiff_t>(sizeof(BITMAPINFOHEADER) + colors * 4));
    v.insert(v.end(), pixels.begin(), pixels.end());
    if (out) *out = std::move(v);
    if (error) error->clear();
    return true;
}

bool SaveImageFile(HBITMAP bmp, std::u16string_view path, ImageFormat format, std::string* error) {
    std::vector<uint8_t> bytes;
    std::string err;
    // PNG files are saved without alpha here; a caller that needs it has to use EncodePng itself.
    bool ok = format == ImageFormat::Png   ? EncodePng(bmp, false, &bytes, &err)
              : format == ImageFormat::Bmp ? EncodeBmp(bmp, &bytes, &err)
                                           : (err = "only PNG and BMP can be written", false);
    if (ok) {
        // The temporary file lies next to the target, so the move stays within one folder and the
        // old file remains until the new one is complete.
        std::u16string target(path), temp = target + u".tmp";
        HANDLE f = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD put = 0;
        // A short write counts as failure. The data is flushed before the move so that the target
        // name does not come to stand for unwritten contents.
        ok = f != INVALID_HANDLE_VALUE && WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) &&
             put == bytes.size() && FlushFileBuffers(f);
        // The handle was opened without sharing, so it must be closed before the file can be moved
        // or deleted.
        if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
        ok = ok && MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING);
        if (!ok) {
            DeleteFileW(temp.c_str());
            err = "cannot write " + ToUtf8(path);
        }
    }
    if (error) *error = ok ? std::string() : err;
    return ok;
}

}  // namespace plat

HBITMAP SHLoadDIBitmap(LPCWSTR fileName) {
    if (!fileName) return nullptr;
    plat::ImageInfo info;
    HBITMAP b = plat::LoadImageFile(fileName, plat::ImageLoadOptions{}, &info, nullptr);
    // The decoder accepts all four formats, so the check is made on the detected one: a PNG named
    // ".bmp" is refused and its bitmap freed.
    if (b && info.format != plat::ImageFormat::Bmp) {
        DeleteObject(b);
        SetLastError(13 /* ERROR_INVALID_DATA */);
        return nullptr;
    }
    return b;
}
