// PNG files through libpng: any colour type and depth read into 8-bit BGRA,
// written as 8-bit RGB or RGBA. libpng's errors unwind through setjmp into
// a message.
#include "platform/platform.h"

#include "platform/image/ImageInternal.h"

#include <png.h>

#include <cstring>

namespace plat::image {

namespace {

// A cursor over the caller's bytes, which it does not own. pos never exceeds size, because ReadFn
// checks before it advances.
struct Reader {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

void ReadFn(png_structp png, png_bytep out, png_size_t n) {
    auto* r = static_cast<Reader*>(png_get_io_ptr(png));
    // Comparing the bytes left with n, instead of pos + n with size, cannot wrap around. A short
    // file leaves through ErrorFn, which jumps and does not return, so the copy below never reads
    // past the end.
    if (r->size - r->pos < n) png_error(png, "unexpected end of file");
    std::memcpy(out, r->data + r->pos, n);
    r->pos += n;
}

void WriteFn(png_structp png, png_bytep in, png_size_t n) {
    auto* v = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    v->insert(v->end(), in, in + n);
}

void FlushFn(png_structp) {}

void ErrorFn(png_structp png, png_const_charp msg) {
    auto* text = static_cast<std::string*>(png_get_error_ptr(png));
    // The temporary string is destroyed at the end of this statement, before the jump: longjmp
    // would skip its destructor.
    if (text) *text = std::string("PNG: ") + msg;
    png_longjmp(png, 1);
}

void WarnFn(png_structp, png_const_charp) {}

}  // namespace

bool DecodePng(const uint8_t* data, size_t size, Picture& out, std::string& error) {
    if (size < 8 || png_sig_cmp(data, 0, 8) != 0) {
        error = "PNG: bad signature";
        return false;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, ErrorFn, WarnFn);
    if (!png) {
        error = "PNG: out of memory";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    Reader r{data, size, 0};
    // Built before setjmp, like r and allocError, so that an error jump skips no destructor and
    // the return releases them.
    std::vector<png_bytep> rows;
    std::string allocError;
    // Without an info struct the test ends before setjmp. Otherwise each later libpng error comes
    // back here, and the block frees the structs and empties the picture.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        if (error.empty()) error = "PNG: decoding failed";
        out = Picture{};
        return false;
    }
    png_set_read_fn(png, &r, ReadFn);
    // Set before the header is read, so a side above kMaxSide fails in png_read_info, before any
    // pixel memory is allocated.
    png_set_user_limits(png, kMaxSide, kMaxSide);
    png_read_info(png, info);
    png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    int type = png_get_color_type(png, info), depth = png_get_bit_depth(png, info);
    bool alpha = (type & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);
    // These transforms bring each colour type to four 8-bit channels. A 2-bit grey file without
    // tRNS, for example, is expanded to 8 bits, spread to three channels and then given the filler
    // byte.
    if (depth == 16) png_set_strip_16(png);
    if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    // The filler goes only to pixels that have no alpha channel by now, and makes them opaque.
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_bgr(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // Each row pointer below has room for exactly w * 4 bytes, so another layout must stop here.
    if (png_get_rowbytes(png, info) != static_cast<size_t>(w) * 4) png_error(png, "unexpected row layout");
    if (!AllocPicture(out, w, h, allocError)) {
        error = allocError;
        png_error(png, allocError.c_str());
    }
    rows.resize(h);
    for (png_uint_32 y = 0; y < h; ++y) rows[y] = reinterpret_cast<png_bytep>(&out.pixels[static_cast<size_t>(y) * w]);
    // An interlaced file is read in several passes over the picture, so all row pointers must
    // exist at once.
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    // BGRA bytes are 0xAARRGGBB words on a little-endian host.
    out.hasAlpha = alpha;
    return true;
}

bool EncodePngRgba(const Picture& pic, bool withAlpha, std::vector<uint8_t>& out, std::string& error) {
    out.clear();
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, ErrorFn, WarnFn);
    if (!png) {
        error = "PNG: out of memory";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    std::vector<uint8_t> row(static_cast<size_t>(pic.width) * 4);
    // After a failure out may still hold the bytes written so far; only a true result means a
    // complete file.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        if (error.empty()) error = "PNG: encoding failed";
        return false;
    }
    png_set_write_fn(png, &out, WriteFn, FlushFn);
    png_set_IHDR(png, info, static_cast<png_uint_32>(pic.width), static_cast<png_uint_32>(pic.height), 8,
                 withAlpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < pic.height; ++y) {
        size_t k = 0;
        for (int x = 0; x < pic.width; ++x) {
            uint32_t v = pic.pixels[static_cast<size_t>(y) * pic.width + x];
            // The word 0x80112233 becomes the bytes 11 22 33 80, or 11 22 33 without alpha. The
            // buffer has room for four bytes per pixel in both cases.
            row[k++] = static_cast<uint8_t>(v >> 16);
            row[k++] = static_cast<uint8_t>(v >> 8);
            row[k++] = static_cast<uint8_t>(v);
            if (withAlpha) row[k++] = static_cast<uint8_t>(v >> 24);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace plat::image
