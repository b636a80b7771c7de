// Helpers of the GDI tests: the shared canvas of tests/common.
#pragma once

#include "tests/common/Canvas.h"

namespace gditest {
using testgdi::Canvas;
}  // namespace gditest
