// Golden pictures of the GDI tests: a bitmap compared pixel for pixel with
// a PNG under tests/data/gdi/. With SHMI_UPDATE_GOLDEN=1 in the environment
// the PNG is written instead (to regenerate pictures on purpose).
#pragma once

#include "platform/platform.h"

#include "platform/gdi/gdi.h"

#include <string>

namespace gditest {

// Returns an empty text when the bitmap matches, else what differs.
std::string CompareGolden(HBITMAP bmp, const std::string& name);

} // namespace gditest

#define EXPECT_GOLDEN(bmp, name)                                     \
    do {                                                             \
        std::string why_ = gditest::CompareGolden((bmp), (name));    \
        EXPECT_TRUE(why_.empty()) << why_;                           \
    } while (0)
