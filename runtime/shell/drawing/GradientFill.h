// Gradient fills of screens and screen objects: a rectangle, or the part of
// a rectangle inside a region, painted as solid bands of a colour
// progression between colour A (the fill colour) and colour B (the
// gradient colour). Colour B 0xFFFFFFFF asks for a lighter and a darker
// shade of A. The banding comes from the settings NumberShade and
// BrightnessOffset.
#pragma once

#include "platform/win32/Types.h"
#include "platform/gdi/GdiTypes.h"

class CDC;
class CRgn;

// The style values of the automation enumeration (spelled so).
enum eGradiendTypes : int {
    enum_gdt_none = 0,
    enum_gdt_lefttoright = 1,
    enum_gdt_horzcenter = 2,
    enum_gdt_righttoleft = 3,
    enum_gdt_toptobottom = 4,
    enum_gdt_vertcenter = 5,
    enum_gdt_bottomtotop = 6,
    enum_gdt_center = 7,
    enum_gdt_leftbottom = 8,
    enum_gdt_rightbottom = 9,
    enum_gdt_lefttop = 10,
    enum_gdt_righttop = 11,
    enum_gdt_E_UNKNOWN = -2147220992,
};

// Colour A comes before the style, colour B after it. Paints only inside
// the rectangle; styles outside 1..11 paint nothing.
void FillGradientRect(CDC* dc, RECT rect, COLORREF colourA, int style, COLORREF colourB);
// The pieces are cut to the region; shape kinds 0, 1 and 2 (the outline is
// the region's) and the two last integers change nothing. Without a region
// the bounding rectangle stands for it.
void FillGradientRegion(CDC* dc, CRgn* region, const RECT* bounds, COLORREF colourA, int style, COLORREF colourB,
                        int shapeKind, int reserved1, int reserved2);

void FillLinearGradientRect(CDC* dc, RECT rect, COLORREF colourA, int style, COLORREF colourB);
void FillNestedGradientRect(CDC* dc, RECT rect, COLORREF colourA, int style, COLORREF colourB);
void FillLinearGradientRegion(CDC* dc, CRgn* region, const RECT* bounds, COLORREF colourA, int style, COLORREF colourB,
                              int shapeKind, int reserved1, int reserved2);
void FillNestedGradientRegion(CDC* dc, CRgn* region, const RECT* bounds, COLORREF colourA, int style, COLORREF colourB,
                              int shapeKind, int reserved1, int reserved2);
