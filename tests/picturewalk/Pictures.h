// Captures of an X screen as 0xRRGGBB pixels, and PNG files of them: what
// the picture walk compares and what the operator's driver keeps.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <png.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace picturewalk {

// Pixels lie row by row from the top left, so rgb must hold exactly width * height entries:
// Capture and ReadPng fill it that way, and WritePng sizes its byte buffer by it.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint32_t> rgb;  // 0xRRGGBB
    // Unchecked: x must be below width and y below height, so an empty picture has no pixel to ask
    // for. At width 100, At(5, 2) reads rgb[205].
    uint32_t At(int x, int y) const { return rgb[size_t(y) * size_t(width) + size_t(x)]; }
};

// The root window's top left width x height; empty when it cannot be read.
inline Picture Capture(Display* d, int width, int height) {
    Picture p;
    XImage* image = XGetImage(d, DefaultRootWindow(d), 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!image) return p;
    // Set only once the grab has succeeded, so a failed one stays 0 x 0.
    p.width = width;
    p.height = height;
    p.rgb.resize(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            p.rgb[size_t(y) * size_t(width) + size_t(x)] = XGetPixel(image, x, y) & 0xFFFFFFu;
    XDestroyImage(image);
    return p;
}

inline bool WritePng(const Picture& p, const std::filesystem::path& file) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(p.width);
    image.height = png_uint_32(p.height);
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> bytes;
    // Red, green, blue, as PNG_FORMAT_RGB expects: 0x0078D7 becomes 00, 78, D7.
    for (uint32_t c : p.rgb) {
        bytes.push_back(uint8_t(c >> 16));
        bytes.push_back(uint8_t(c >> 8));
        bytes.push_back(uint8_t(c));
    }
    return png_image_write_to_file(&image, file.c_str(), 0, bytes.data(), 0, nullptr) != 0;
}

inline std::optional<Picture> ReadPng(const std::filesystem::path& file) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, file.c_str())) return std::nullopt;
    // Must come between the two read calls: the first fills in the file's own format, and this one
    // makes libpng convert to three bytes a pixel, which PNG_IMAGE_SIZE then counts.
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> bytes(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr)) return std::nullopt;
    Picture p;
    p.width = int(image.width);
    p.height = int(image.height);
    for (size_t i = 0; i + 2 < bytes.size(); i += 3)
        p.rgb.push_back(uint32_t(bytes[i]) << 16 | uint32_t(bytes[i + 1]) << 8 | bytes[i + 2]);
    return p;
}

}  // namespace picturewalk
