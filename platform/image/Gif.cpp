// GIF files through giflib: the first image of the file placed on its
// logical screen, with the transparent index of its graphics control block
// as alpha 0; the rest of the screen is transparent.
#include "platform/platform.h"

#include "platform/image/ImageInternal.h"

#include <gif_lib.h>

#include <cstring>

namespace plat::image {

namespace {

// A read position over the caller's bytes. ReadFn keeps pos at or below size, so size - pos cannot
// wrap. giflib holds a pointer to it as UserData, so it must outlive the open file.
struct Reader {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

int ReadFn(GifFileType* gif, GifByteType* out, int n) {
    auto* r = static_cast<Reader*>(gif->UserData);
    // At the end of the data the count returned is smaller than the one asked for, which giflib
    // takes as a read error.
    size_t k = std::min(static_cast<size_t>(n < 0 ? 0 : n), r->size - r->pos);
    std::memcpy(out, r->data + r->pos, k);
    r->pos += k;
    return static_cast<int>(k);
}

}  // namespace

// giflib has no text for some codes (0 among them) and answers null then.
static std::string GifError(int code) {
    const char* text = GifErrorString(code);
    return text ? std::string("GIF: ") + text : "GIF: error " + std::to_string(code);
}

bool DecodeGif(const uint8_t* data, size_t size, Picture& out, std::string& error) {
    if (size < 6 || std::memcmp(data, "GIF", 3) != 0) {
        error = "GIF: bad signature";
        return false;
    }
    Reader r{data, size, 0};
    int code = 0;
    GifFileType* gif = DGifOpen(&r, ReadFn, &code);
    if (!gif) {
        error = GifError(code);
        return false;
    }
    // Common way out once the file is open: closes it, stores the message and empties the picture,
    // so no half-filled pixels reach the caller. It returns false so that callers can return its
    // result.
    auto fail = [&](const std::string& msg) {
        int e = 0;
        DGifCloseFile(gif, &e);
        error = msg;
        out = Picture{};
        return false;
    };
    if (gif->SWidth <= 0 || gif->SHeight <= 0 || gif->SWidth > kMaxSide || gif->SHeight > kMaxSide)
        return fail("GIF: bad screen size");
    // This reads the whole file, so damage in a later image fails the decoding although only the
    // first image is used.
    if (DGifSlurp(gif) != GIF_OK) return fail(GifError(gif->Error));
    if (gif->ImageCount < 1) return fail("GIF: no image");
    const SavedImage& img = gif->SavedImages[0];
    const GifImageDesc& desc = img.ImageDesc;
    // The image's own colour map takes precedence over the one of the screen.
    const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    if (!map) return fail("GIF: no colour map");
    GraphicsControlBlock gcb{};
    // Set beforehand for files without a graphics control block. The value is negative, so no
    // pixel index equals it.
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    DGifSavedExtensionToGCB(gif, 0, &gcb);
    std::string allocError;
    if (!AllocPicture(out, gif->SWidth, gif->SHeight, allocError)) return fail(allocError);
    bool anyClear = false;
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            // Screen to image coordinates: with Left 10, screen column 12 is image column 2.
            // Columns 0 to 9 turn negative and stay clear.
            int ix = x - desc.Left, iy = y - desc.Top;
            uint32_t v = 0;  // outside the image: transparent black
            if (ix >= 0 && iy >= 0 && ix < desc.Width && iy < desc.Height) {
                int k = img.RasterBits[static_cast<size_t>(iy) * desc.Width + ix];
                // An index beyond the colour map is treated as transparent, which keeps the lookup
                // below in range.
                if (k == gcb.TransparentColor || k >= map->ColorCount) {
                    v = 0;
                } else {
                    const GifColorType& c = map->Colors[k];
                    v = 0xFF000000u | (c.Red << 16) | (c.Green << 8) | c.Blue;
                }
            }
            // Screen area that the image does not cover counts too, so a small image on a larger
            // screen has alpha even without a transparent index.
            if (!(v >> 24)) anyClear = true;
            out.pixels[static_cast<size_t>(y) * out.width + x] = v;
        }
    out.hasAlpha = anyClear;
    int e = 0;
    DGifCloseFile(gif, &e);
    return true;
}

}  // namespace plat::image
