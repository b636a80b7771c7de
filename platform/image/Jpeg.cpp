// JPEG files through libjpeg-turbo: baseline and progressive, grey and
// colour, decoded straight to BGRX. Library errors unwind through setjmp into
// a message instead of the library's default exit.
#include "platform/platform.h"

#include "platform/image/ImageInternal.h"

#include <csetjmp>
#include <cstdio>

// The library's own INT32 typedef would clash with the platform's.
#define XMD_H
#include <jpeglib.h>
#include <jerror.h>

namespace plat::image {

namespace {

struct ErrorMgr {
    jpeg_error_mgr pub;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    bool ended = false;
};

void ErrorExit(j_common_ptr cinfo) {
    auto* e = reinterpret_cast<ErrorMgr*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, e->message);
    longjmp(e->jump, 1);
}

// Warnings are not shown; the end of the data before the last row is noted.
void Quiet(j_common_ptr cinfo, int level) {
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) reinterpret_cast<ErrorMgr*>(cinfo->err)->ended = true;
}

}  // namespace

bool DecodeJpeg(const uint8_t* data, size_t size, Picture& out, std::string& error) {
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) {
        error = "JPEG: bad signature";
        return false;
    }
    jpeg_decompress_struct cinfo;
    ErrorMgr err;
    err.message[0] = 0;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = ErrorExit;
    err.pub.emit_message = Quiet;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        error = std::string("JPEG: ") + err.message;
        out = Picture{};
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    if (cinfo.image_width > static_cast<unsigned>(kMaxSide) || cinfo.image_height > static_cast<unsigned>(kMaxSide)) {
        jpeg_destroy_decompress(&cinfo);
        error = "JPEG: picture too large";
        return false;
    }
    cinfo.out_color_space = JCS_EXT_BGRX;
    jpeg_start_decompress(&cinfo);
    std::string allocError;
    if (cinfo.output_components != 4 || !AllocPicture(out, cinfo.output_width, cinfo.output_height, allocError)) {
        jpeg_destroy_decompress(&cinfo);
        error = allocError.empty() ? "JPEG: unexpected output layout" : allocError;
        return false;
    }
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = reinterpret_cast<JSAMPROW>(&out.pixels[static_cast<size_t>(cinfo.output_scanline) * out.width]);
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    // The filler byte is 0xFF: opaque.
    out.hasAlpha = false;
    out.truncated = err.ended;
    return true;
}

}  // namespace plat::image
