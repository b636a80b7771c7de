// The split shared by the list and data windows: a title band on top, a
// bar of operator buttons on one side and the body (list, grid or hour
// area) in the rest of the object.
#pragma once

#include "platform/win32/Types.h"

#include <vector>

class CDrawObj;

struct FrameBarLayout {
    RECT title{}, body{};
    std::vector<RECT> buttons;  // one per button; empty for one without a place
};

// inside: the object's rectangle less its pen. titleHeight: the band's
// height, 0 for no band. laidOut: per button, in bar order, whether it
// takes a place. divisor: the bar is that fraction of the object's width
// (left, right) or height (top, bottom). barPos: 0 left, 1 top, 2 right,
// anything else bottom. The buttons share the bar evenly.
FrameBarLayout LayoutFrameBar(const RECT& inside, int titleHeight, const std::vector<bool>& laidOut, int divisor,
                              int barPos);

// The height of the text "8" in the object's scaled font (the system font
// when it has none).
int ScaledDigitHeight(CDrawObj& object);
