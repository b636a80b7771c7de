// Golden pictures of the GDI tests, under tests/data/gdi/.
#pragma once

#include "tests/common/Golden.h"

#define EXPECT_GOLDEN(bmp, name) EXPECT_GOLDEN_PICTURE((bmp), std::string("gdi/") + (name))
