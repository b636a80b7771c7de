// libFuzzer target for the picture decoders: any bytes as a BMP, PNG, JPEG or
// GIF file, decoded at both surface depths. A broken file must give NULL and
// a message; a decoded one must have the size it reports.
#include "platform/platform.h"

#include "platform/gdi/gdi.h"
#include "platform/image/Image.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (int bits : {32, 16}) {
        plat::ImageLoadOptions options;
        options.bitsPerPixel = bits;
        options.premultiplyAlpha = bits == 32;
        plat::ImageInfo info;
        std::string error;
        HBITMAP bmp = plat::DecodeImage(data, size, options, &info, &error);
        if (!bmp) {
            if (error.empty()) std::abort();
            continue;
        }
        BITMAP bm{};
        if (!GetObjectW(bmp, sizeof bm, &bm) || bm.bmWidth != info.width || std::abs(bm.bmHeight) != info.height)
            std::abort();
        DeleteObject(bmp);
    }
    return 0;
}
