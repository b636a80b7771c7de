// The split shared by the list and data windows: a title band on top, a
// bar of operator buttons on one side and the body (list, grid or hour
// area) in the rest of the object; and the painting steps they share
// around their own parts.
#pragma once

#include "platform/gdi/GdiTypes.h"
#include "platform/win32/Types.h"
#include "runtime/drawing/core/KindSupport.h"

#include <vector>

class CDrawObj;

// The button bar's depth and the edge it lies along, in the list and data
// windows; the values are the stored and scripted ones.
enum eFrameBtnSize : BYTE { enum_fbz_small = 0, enum_fbz_medium = 1, enum_fbz_large = 2 };
enum eFrameBtnAlign : BYTE { enum_fba_left = 0, enum_fba_top = 1, enum_fba_right = 2, enum_fba_bottom = 3 };

struct FrameBarLayout {
    RECT title{}, body{};
    std::vector<RECT> buttons;  // one per button; empty for one without a place
};

// inside: the object's rectangle less its pen. titleHeight: the band's
// height, 0 for no band. laidOut: per button, in bar order, whether it
// takes a place. divisor: the bar is that fraction of the object's width
// (left, right) or height (top, bottom). barPos: an eFrameBtnAlign,
// anything else bottom. The buttons share the bar evenly.
FrameBarLayout LayoutFrameBar(const RECT& inside, int titleHeight, const std::vector<bool>& laidOut, int divisor,
                              int barPos);

// The default font of the lists and grids: 8-point "Tahoma", weight 400,
// variable pitch, Swiss.
void InitListFont(LOGFONTW& font);

// The height of the text "8" in the font (the system font for none), and
// in the object's scaled font.
int DigitHeight(HFONT font);
int ScaledDigitHeight(CDrawObj& object);

// The start of the painting: false when the object is hidden, off the clip
// area or its pre-paint event took the painting over (the DC as it was).
// Else the DC is saved (saved gets its level) and clipped to the object.
bool BeginFramePaint(CDrawObj& object, HDC dc, int& saved);
// The object's rectangle in the pen's style and the brush's kind and hatch,
// in the paint's colours (drawkind's, swapped for the focus).
void FillFrameRect(CDrawObj& object, HDC dc, const LOGPEN& pen, const LOGBRUSH& brush, drawkind::PaintColours colours);
// The end: the inverted look, the border edge (kinds 1 to 4), the
// post-paint event and the DC back to its saved level.
void EndFramePaint(CDrawObj& object, HDC dc, int border, int saved);
