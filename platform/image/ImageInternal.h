// The decoded form shared by the picture codecs: straight (not
// premultiplied) 0xAARRGGBB pixels, rows top-down.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plat::image {

constexpr int kMaxSide = 16384;
// The largest bitmap the raster makes (platform/gdi): a picture decoded for
// a bitmap that could not hold it is refused before its pixels are made.
constexpr uint64_t kMaxSectionBytes = 256ull << 20;

struct Picture {
    int width = 0;
    int height = 0;
    bool hasAlpha = false;
    // The data ended early: the missing rows are filled in.
    bool truncated = false;
    // Set before decoding: the most pixels taken (0: any up to the side limit).
    uint64_t maxPixels = 0;
    std::vector<uint32_t> pixels;
};

bool DecodeBmp(const uint8_t* data, size_t size, Picture& out, std::string& error);
bool DecodePng(const uint8_t* data, size_t size, Picture& out, std::string& error);
bool DecodeJpeg(const uint8_t* data, size_t size, Picture& out, std::string& error);
bool DecodeGif(const uint8_t* data, size_t size, Picture& out, std::string& error);
// Any of the four formats; format gets 1 BMP, 2 PNG, 3 JPEG, 4 GIF.
bool DecodeAny(const uint8_t* data, size_t size, Picture& out, int& format, std::string& error);
// A whole file by its project path.
bool ReadProjectFile(std::u16string_view path, std::vector<uint8_t>& data, std::string& error);
bool EncodePngRgba(const Picture& pic, bool withAlpha, std::vector<uint8_t>& out, std::string& error);

// Checked sizes: false for empty or oversized pictures.
bool AllocPicture(Picture& pic, int64_t width, int64_t height, std::string& error);

}  // namespace plat::image
