// Lines of a wrapped text stacked in a rectangle, as the shapes and buttons
// draw a text whose format asks for single lines.
#pragma once

#include "platform/platform.h"

// Line i of n lines of height h stacked in rect, centred vertically (from
// the bottom with DT_BOTTOM); a line that crosses an edge is cut there and
// its format loses the vertical centring (bottom-aligned at the top edge).
RECT StackedLineRect(const RECT& rect, int n, int i, int h, UINT& format);
