// Picture files to and from DIB sections: BMP read and write, PNG read and
// write (libpng), JPEG and GIF read (libjpeg-turbo, giflib). Decoded pictures
// become top-down DIB sections; a broken or unsupported file gives NULL and
// a message, never a partly decoded bitmap.
#pragma once

#include "platform/gdi/GdiTypes.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

enum class ImageFormat { Unknown, Bmp, Png, Jpeg, Gif };

struct ImageLoadOptions {
    // 32 (0xAARRGGBB, alpha 255 where the file has none) or 16 (RGB565).
    int bitsPerPixel = 32;
    // Multiplies colours by alpha, as AlphaBlend with AC_SRC_ALPHA expects.
    bool premultiplyAlpha = false;
    // Refuses a picture whose data ends before its last row (the decoder
    // would fill the rest grey), as a download cut short gives.
    bool wholeOnly = false;
};

struct ImageInfo {
    ImageFormat format = ImageFormat::Unknown;
    int width = 0;
    int height = 0;
    bool hasAlpha = false;  // the file has transparency (PNG alpha, GIF transparent index, 32-bit BMP alpha)
};

// The format from the first bytes of a file.
ImageFormat SniffImageFormat(const uint8_t* data, size_t size);

// Decodes a picture in any of the four formats. Pictures larger than
// 16384 pixels on a side are refused.
HBITMAP DecodeImage(const uint8_t* data, size_t size, const ImageLoadOptions& options, ImageInfo* info,
                    std::string* error);
// Reads a picture file; the path is a Windows path of the project (mapped
// to the host by the platform's path mapping).
HBITMAP LoadImageFile(std::u16string_view path, const ImageLoadOptions& options, ImageInfo* info, std::string* error);

// Encodes any bitmap. PNG: 8-bit RGB, or RGBA from the alpha byte of a
// 32-bit bitmap when withAlpha is set. BMP: the bitmap's own format for
// 1/4/8/16/24/32-bit DIBs (16-bit with its masks), 32 bits for others.
bool EncodePng(HBITMAP bmp, bool withAlpha, std::vector<uint8_t>* out, std::string* error);
bool EncodeBmp(HBITMAP bmp, std::vector<uint8_t>* out, std::string* error);
// Writes a file (through a temporary file renamed over the old one).
bool SaveImageFile(HBITMAP bmp, std::u16string_view path, ImageFormat format, std::string* error);

}  // namespace plat

// The shell's bitmap loader: a ".bmp" file (project path) as a 32-bit DIB
// section, NULL for a missing, broken or non-BMP file.
HBITMAP SHLoadDIBitmap(LPCWSTR fileName);
