// Golden pictures: a bitmap compared pixel for pixel (RGB) with a PNG under
// tests/data/<folder>/. With SHMI_UPDATE_GOLDEN=1 in the environment the PNG
// is written instead (to regenerate pictures on purpose). The test program
// links the platform's image library.
#pragma once

#include "platform/platform.h"

#include "platform/gdi/gdi.h"
#include "platform/image/Image.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace testgolden {

// CompareGolden brings the bitmap and the decoded PNG into the same 32-bit layout through Pixels,
// then compares sizes and colours up to the first difference. The outcome travels as text, which
// EXPECT_GOLDEN_PICTURE turns into a test failure unless it is empty. Pictures are looked up under
// SHMI_TEST_DATA or, when that is unset, under tests/data in the current directory.
inline std::string DataDir() {
    const char* d = std::getenv("SHMI_TEST_DATA");
    return std::string(d ? d : "tests/data") + "/";
}

inline bool Pixels(HBITMAP bmp, int& w, int& h, std::vector<uint32_t>& px) {
    BITMAP bm{};
    if (!GetObject(bmp, sizeof bm, &bm)) return false;
    w = bm.bmWidth;
    h = bm.bmHeight;
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = w;
    // A negative height asks for the top row first, so index y * w + x counts from the top left
    // corner and a reported y can be found in the picture.
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    px.assign(static_cast<size_t>(w) * h, 0);
    // Succeeds only when every row was copied.
    return GetDIBits(nullptr, bmp, 0, static_cast<UINT>(h), px.data(), &bi, DIB_RGB_COLORS) == h;
}

// name: "<folder>/<picture>" without ".png". Empty when the bitmap
// matches, else what differs.
inline std::string CompareGolden(HBITMAP bmp, const std::string& name) {
    const std::string path = DataDir() + name + ".png";
    const char* update = std::getenv("SHMI_UPDATE_GOLDEN");
    // Only the exact value 1 switches to writing. Nothing is compared then, and the file is opened
    // after encoding has succeeded, so a failed encode leaves the old picture intact.
    if (update && std::string(update) == "1") {
        std::vector<uint8_t> png;
        std::string err;
        if (!plat::EncodePng(bmp, false, &png, &err)) return "cannot encode: " + err;
        std::ofstream f(path, std::ios::binary);
        f.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
        return f ? std::string() : "cannot write " + path;
    }
    std::ifstream f(path, std::ios::binary);
    if (!f) return "missing golden " + path + " (run with SHMI_UPDATE_GOLDEN=1 to create it)";
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::string err;
    HBITMAP golden = plat::DecodeImage(bytes.data(), bytes.size(), plat::ImageLoadOptions{}, nullptr, &err);
    if (!golden) return "cannot decode " + path + ": " + err;
    int w1, h1, w2, h2;
    std::vector<uint32_t> a, b;
    const bool ok = Pixels(bmp, w1, h1, a) && Pixels(golden, w2, h2, b);
    // Both pictures are copied by now, so the decoded one is released before any of the returns
    // below. The caller keeps ownership of bmp.
    DeleteObject(golden);
    // Must come before the size check: when the first read fails, the second is skipped and w2 and
    // h2 hold no value.
    if (!ok) return "cannot read pixels";
    if (w1 != w2 || h1 != h2)
        return name + ": size " + std::to_string(w1) + "x" + std::to_string(h1) + ", golden " + std::to_string(w2) +
               "x" + std::to_string(h2);
    for (int y = 0; y < h1; ++y)
        for (int x = 0; x < w1; ++x) {
            // The mask drops the top byte, so 0xFF102030 and 0x00102030 count as equal.
            const uint32_t p = a[static_cast<size_t>(y) * w1 + x] & 0xFFFFFF;
            const uint32_t q = b[static_cast<size_t>(y) * w1 + x] & 0xFFFFFF;
            if (p != q) {
                char buf[160];
                std::snprintf(buf, sizeof buf, "%s: pixel (%d,%d) is %06X, golden %06X", name.c_str(), x, y, p, q);
                return buf;
            }
        }
    return std::string();
}

}  // namespace testgolden

// The do-while makes the macro a single statement, usable in an if without braces. The test goes
// on after a mismatch.
#define EXPECT_GOLDEN_PICTURE(bmp, name)                                                                               \
    do {                                                                                                               \
        std::string goldenWhy = testgolden::CompareGolden((bmp), (name));                                              \
        EXPECT_TRUE(goldenWhy.empty()) << goldenWhy;                                                                   \
    } while (0)
