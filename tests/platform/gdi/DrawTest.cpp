// Drawing primitives: pixel pictures worked out by hand for lines, dash
// styles, wide pens, rectangles, polygons, ellipses, pies, brushes, edges and
// focus rectangles, then golden pictures of whole scenes of each family.
#include "platform/platform.h"

#include "tests/platform/gdi/GdiTestUtil.h"
#include "tests/platform/gdi/Golden.h"

#include <gtest/gtest.h>

#include <functional>

using gditest::Canvas;

namespace {

// Canvas pixels read back as 0x00RRGGBB, while RGB() builds 0x00BBGGRR. These three values are the
// same in both orders, so they serve for filling and comparing alike; a colour such as red does
// not.
const uint32_t kWhite = 0x00FFFFFF, kBlack = 0, kGrey = 0x00808080;

// Selects a pen and brush for the lifetime of the object.
class Tools {
public:
    // Takes over the pen and brush passed in. A null handle selects the stock null object instead,
    // so that part of a shape is not drawn, and the member stays null so the stock object is never
    // passed to DeleteObject.
    Tools(HDC dc, HPEN pen, HBRUSH brush) : m_dc(dc), m_pen(pen), m_brush(brush) {
        m_oldPen = SelectObject(dc, pen ? static_cast<HGDIOBJ>(pen) : GetStockObject(NULL_PEN));
        m_oldBrush = SelectObject(dc, brush ? static_cast<HGDIOBJ>(brush) : GetStockObject(NULL_BRUSH));
    }
    // The old objects go back first because GDI does not delete a pen or brush properly while a DC
    // still has it selected. The DC must still exist here, so a Tools object is declared after its
    // Canvas and destroyed before it.
    ~Tools() {
        SelectObject(m_dc, m_oldPen);
        SelectObject(m_dc, m_oldBrush);
        if (m_pen) DeleteObject(m_pen);
        if (m_brush) DeleteObject(m_brush);
    }

private:
    HDC m_dc;
    HPEN m_pen;
    HBRUSH m_brush;
    HGDIOBJ m_oldPen, m_oldBrush;
};

}  // namespace

TEST(DrawTest, LinesLeaveOutTheirLastPoint) {
    Canvas c(6, 4);
    c.Fill(kWhite);
    Tools t(c.dc, CreatePen(PS_SOLID, 1, RGB(0, 0, 0)), nullptr);
    MoveToEx(c.dc, 0, 0, nullptr);
    // Inks columns 0 to 3; the end point, column 4, stays white.
    LineTo(c.dc, 4, 0);
    MoveToEx(c.dc, 0, 1, nullptr);
    // From (0,1) the line falls 2 rows over 3 columns: column 1 is at 1.67 and column 2 at 2.33,
    // both rounding to row 2. Column 3 would be in row 3 but is the end point, so that row stays
    // empty.
    LineTo(c.dc, 3, 3);  // shallow diagonal: steps of x
    POINT cur;
    GetCurrentPositionEx(c.dc, &cur);
    // The position moves to the end point although that pixel is not drawn, which lets a following
    // LineTo start there without a gap or a double pixel.
    EXPECT_EQ(cur.x, 3);
    EXPECT_EQ(c.Picture(kBlack), "####..\n#.....\n.##...\n......\n");
    // XOR lines drawn twice leave nothing, also through the joins of a polyline.
    c.Fill(kWhite);
    // XOR with white flips each colour bit: white becomes black on the first pass and white again
    // on the second.
    SetROP2(c.dc, R2_XORPEN);
    HPEN white = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
    HGDIOBJ old = SelectObject(c.dc, white);
    POINT path[] = {{0, 0}, {5, 0}, {5, 3}, {0, 3}};
    Polyline(c.dc, path, 4);
    // The joins (5,0) and (5,3) are black, so each was drawn exactly once; a second hit would have
    // turned them white again. Only the last point of the whole path, (0,3), is left out.
    EXPECT_EQ(c.Picture(kBlack), "######\n.....#\n.....#\n.#####\n");
    Polyline(c.dc, path, 4);
    EXPECT_EQ(c.Picture(kBlack), "......\n......\n......\n......\n");
    // The black pen owned by the Tools object goes back into the DC before the white one is
    // deleted.
    SelectObject(c.dc, old);
    DeleteObject(white);
}

TEST(DrawTest, DashStylesAndWidePens) {
    Canvas c(12, 5);
    c.Fill(kWhite);
    SetBkColor(c.dc, RGB(255, 0, 0));
    {
        Tools t(c.dc, CreatePen(PS_DOT, 1, RGB(0, 0, 0)), nullptr);
        MoveToEx(c.dc, 0, 0, nullptr);
        LineTo(c.dc, 12, 0);
        SetBkMode(c.dc, TRANSPARENT);
        MoveToEx(c.dc, 0, 1, nullptr);
        LineTo(c.dc, 12, 1);
        // Tools restores only the pen and brush, so the background mode has to be put back by
        // hand.
        SetBkMode(c.dc, OPAQUE);
    }
    // Two rows of 12 pixels, each with its newline, make 26 characters. The dot pen gives 3 pixels
    // on and 3 off.
    EXPECT_EQ(c.Picture(kBlack).substr(0, 26), "###...###...\n###...###...\n");
    // The background was set with RGB(255, 0, 0); red sits in the high byte of the value read
    // back.
    EXPECT_EQ(c.Rgb(3, 0), 0x00FF0000u) << "opaque gaps take the background colour";
    EXPECT_EQ(c.Rgb(3, 1), kWhite) << "transparent gaps are left alone";
    // A 3-pixel pen: a band centred on the line with round (here square) ends.
    c.Fill(kWhite);
    {
        Tools t(c.dc, CreatePen(PS_SOLID, 3, RGB(0, 0, 0)), nullptr);
        MoveToEx(c.dc, 2, 2, nullptr);
        LineTo(c.dc, 8, 2);
    }
    // The pen reaches one pixel around the line, so columns 2 to 8 grow to 1 to 9 and row 2 to
    // rows 1 to 3. Unlike a one-pixel line, the end point is covered.
    EXPECT_EQ(c.Picture(kBlack), "............\n.#########..\n.#########..\n.#########..\n............\n");
}

TEST(DrawTest, RectanglesPolygonsAndEllipses) {
    Canvas c(8, 6);
    c.Fill(kWhite);
    {
        Tools t(c.dc, CreatePen(PS_SOLID, 1, RGB(0, 0, 0)), CreateSolidBrush(RGB(128, 128, 128)));
        // Right and bottom are exclusive: the outline runs over columns 1 to 4 and rows 1 to 3,
        // leaving only (2,2) and (3,2) for the brush.
        Rectangle(c.dc, 1, 1, 5, 4);
    }
    EXPECT_EQ(c.Picture(kBlack), "........\n.####...\n.#..#...\n.####...\n........\n........\n");
    EXPECT_EQ(c.Rgb(2, 2), kGrey);
    // Without a pen the fill is one pixel smaller on the right and bottom.
    c.Fill(kWhite);
    {
        Tools t(c.dc, nullptr, CreateSolidBrush(RGB(128, 128, 128)));
        Rectangle(c.dc, 1, 1, 5, 4);
    }
    EXPECT_EQ(c.Picture(kGrey), "........\n.###....\n.###....\n........\n........\n........\n");
    // A polygon's outline covers its right and bottom edges too.
    c.Fill(kWhite);
    {
        Tools t(c.dc, CreatePen(PS_SOLID, 1, RGB(0, 0, 0)), CreateSolidBrush(RGB(128, 128, 128)));
        POINT sq[] = {{1, 1}, {4, 1}, {4, 4}, {1, 4}};
        // Polygon closes the figure itself, from (1,4) back to (1,1), so the left edge appears
        // without repeating the first point.
        Polygon(c.dc, sq, 4);
    }
    EXPECT_EQ(c.Picture(kBlack), "........\n.####...\n.#..#...\n.#..#...\n.####...\n........\n");
    EXPECT_EQ(c.Picture(kGrey), "........\n........\n..##....\n..##....\n........\n........\n");
    // An ellipse's one-pixel outline and its interior.
    c.Fill(kWhite);
    {
        Tools t(c.dc, CreatePen(PS_SOLID, 1, RGB(0, 0, 0)), CreateSolidBrush(RGB(128, 128, 128)));
        // The outline touches all four sides of the 8x6 box. The two pictures below must fit
        // together with no white gap between outline and fill and no pixel in both.
        Ellipse(c.dc, 0, 0, 8, 6);
    }
    EXPECT_EQ(c.Picture(kBlack), "..####..\n.#....#.\n#......#\n#......#\n.#....#.\n..####..\n");
    EXPECT_EQ(c.Picture(kGrey), "........\n..####..\n.######.\n.######.\n..####..\n........\n");
    // R2_NOT inverts whatever is below, pen and brush alike.
    c.Fill(kWhite);
    SetROP2(c.dc, R2_NOT);
    // Under R2_NOT the colours of the pen and brush do not matter. The solid 3x3 square also shows
    // that outline and fill do not overlap, since a pixel inverted twice would be white again.
    Rectangle(c.dc, 0, 0, 3, 3);
    SetROP2(c.dc, R2_COPYPEN);
    EXPECT_EQ(c.Picture(kBlack), "###.....\n###.....\n###.....\n........\n........\n........\n");
}

TEST(DrawTest, PiesTakeTheirSweepCounterClockwise) {
    Canvas c(11, 11);
    c.Fill(kWhite);
    {
        Tools t(c.dc, CreatePen(PS_SOLID, 1, RGB(0, 0, 0)), CreateSolidBrush(RGB(128, 128, 128)));
        // From the radial to the right round to the radial upwards: the upper right quarter.
        Pie(c.dc, 0, 0, 11, 11, 10, 5, 5, 0);
    }
    // One sample in each quarter around the centre (5,5). A clockwise sweep would leave this one
    // white and fill the other three.
    EXPECT_EQ(c.Rgb(7, 3), kGrey);
    EXPECT_EQ(c.Rgb(3, 3), kWhite);
    EXPECT_EQ(c.Rgb(3, 7), kWhite);
    EXPECT_EQ(c.Rgb(7, 7), kWhite);
    EXPECT_EQ(c.Rgb(5, 0), kBlack) << "the arc reaches the top";
    EXPECT_EQ(c.Rgb(10, 5), kBlack) << "and the right";
    EXPECT_EQ(c.Rgb(5, 3), kBlack) << "the radial to the top";
}

TEST(DrawTest, BrushesAndSystemColours) {
    Canvas c(8, 8);
    c.Fill(kWhite);
    RECT all{0, 0, 8, 8};
    HBRUSH cross = CreateHatchBrush(HS_CROSS, RGB(0, 0, 0));
    SetBkColor(c.dc, RGB(128, 128, 128));
    FillRect(c.dc, &all, cross);
    // The hatch tile is 8x8 with its lines in column 4 and row 3. Moving the origin by (1,1)
    // further down puts them in column 5 and row 4.
    EXPECT_EQ(c.Picture(kBlack), "....#...\n....#...\n....#...\n########\n....#...\n....#...\n....#...\n....#...\n");
    EXPECT_EQ(c.Rgb(0, 0), kGrey) << "opaque hatch background";
    // The brush origin shifts the pattern; transparent mode keeps the background.
    c.Fill(kWhite);
    SetBkMode(c.dc, TRANSPARENT);
    SetBrushOrgEx(c.dc, 1, 1, nullptr);
    FillRect(c.dc, &all, cross);
    EXPECT_EQ(c.Picture(kBlack), ".....#..\n.....#..\n.....#..\n.....#..\n########\n.....#..\n.....#..\n.....#..\n");
    EXPECT_EQ(c.Rgb(5, 0), kBlack);
    EXPECT_EQ(c.Rgb(0, 4), kBlack);
    EXPECT_EQ(c.Rgb(0, 0), kWhite);
    SetBkMode(c.dc, OPAQUE);
    SetBrushOrgEx(c.dc, 0, 0, nullptr);
    // FillRect takes the brush as an argument, so it was never selected and can be deleted
    // directly.
    DeleteObject(cross);
    // An 8x8 monochrome pattern: 0 bits in the text colour, 1 bits in the background colour.
    const WORD rows[8] = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};
    // Rows of a monochrome bitmap are padded to 16 bits, hence one WORD for 8 pixels. The low byte
    // comes first in memory and its top bit is the leftmost pixel: 0xAA starts with a 1 (green at
    // (0,0)), 0x55 with a 0 (blue at (0,1)).
    HBITMAP patBits = CreateBitmap(8, 8, 1, 1, rows);
    HBRUSH pattern = CreatePatternBrush(patBits);
    SetTextColor(c.dc, RGB(0, 0, 255));
    SetBkColor(c.dc, RGB(0, 255, 0));
    FillRect(c.dc, &all, pattern);
    EXPECT_EQ(c.Rgb(0, 0), 0x0000FF00u);
    EXPECT_EQ(c.Rgb(1, 0), 0x000000FFu);
    EXPECT_EQ(c.Rgb(0, 1), 0x000000FFu);
    DeleteObject(pattern);
    DeleteObject(patBits);
    // A system colour index plus one names that colour's brush.
    FillRect(c.dc, &all, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
    EXPECT_EQ(c.Rgb(3, 3), 0x00C0C0C0u);
    EXPECT_EQ(GetSysColor(COLOR_BTNFACE | SYS_COLOR_INDEX_FLAG), RGB(192, 192, 192));
    int idx = COLOR_BTNFACE;
    // The old colour is read before the change because system colours are not tied to this canvas;
    // other tests here expect the grey button face.
    COLORREF green = RGB(0, 200, 0), keep = GetSysColor(COLOR_BTNFACE);
    SetSysColors(1, &idx, &green);
    FillRect(c.dc, &all, GetSysColorBrush(COLOR_BTNFACE));
    EXPECT_EQ(c.Rgb(3, 3), 0x0000C800u) << "system colour brushes follow SetSysColors";
    // The checks above are EXPECT, not ASSERT, so this line is reached even when one of them
    // fails.
    SetSysColors(1, &idx, &keep);
}

TEST(DrawTest, EdgesFocusAndInversion) {
    Canvas c(6, 6);
    c.Fill(kWhite);
    RECT r{0, 0, 6, 6};
    ASSERT_TRUE(DrawEdge(c.dc, &r, EDGE_RAISED, BF_RECT | BF_ADJUST));
    // A raised edge is two one-pixel rings, and BF_ADJUST shrinks the rectangle by both: left goes
    // from 0 to 2, bottom from 6 to 4.
    EXPECT_EQ(r.left, 2);
    EXPECT_EQ(r.bottom, 4);
    EXPECT_EQ(c.Rgb(0, 0), 0x00C0C0C0u) << "outer top-left: light";
    EXPECT_EQ(c.Rgb(5, 0), kBlack) << "the top-right corner takes the dark shadow";
    EXPECT_EQ(c.Rgb(0, 5), kBlack);
    EXPECT_EQ(c.Rgb(1, 1), kWhite) << "inner top-left: highlight";
    EXPECT_EQ(c.Rgb(4, 4), kGrey) << "inner bottom-right: shadow";
    EXPECT_EQ(c.Rgb(2, 2), kWhite) << "no middle without BF_MIDDLE";
    // A focus rectangle inverts every other pixel of its frame; twice removes it.
    c.Fill(kWhite);
    RECT f{0, 0, 6, 4};
    DrawFocusRect(c.dc, &f);
    // The inverted pixels are those where x + y is even: (5,1) adds up to 6 and flips, (0,1) adds
    // up to 1 and does not. The pattern thus runs on around the corners.
    EXPECT_EQ(c.Picture(kBlack), "#.#.#.\n.....#\n#.....\n.#.#.#\n......\n......\n");
    DrawFocusRect(c.dc, &f);
    EXPECT_EQ(c.Picture(kBlack), "......\n......\n......\n......\n......\n......\n");
    RECT inv{1, 1, 3, 2};
    InvertRect(c.dc, &inv);
    EXPECT_EQ(c.Picture(kBlack), "......\n.##...\n......\n......\n......\n......\n");
}

TEST(DrawTest, ClippedShapesStayInsideTheClip) {
    Canvas c(8, 8);
    c.Fill(kWhite);
    IntersectClipRect(c.dc, 2, 2, 6, 6);
    Tools t(c.dc, CreatePen(PS_SOLID, 3, RGB(0, 0, 0)), CreateSolidBrush(RGB(0, 0, 0)));
    // The ellipse reaches well past the canvas on each side, so its fill covers the whole clip.
    // The diagonal line then starts and ends outside the clip, where nothing may show.
    Ellipse(c.dc, -10, -10, 20, 20);
    MoveToEx(c.dc, 0, 0, nullptr);
    LineTo(c.dc, 8, 8);
    EXPECT_EQ(c.Picture(kBlack), "........\n........\n..####..\n..####..\n..####..\n..####..\n........\n........\n");
}

// ---- Golden scenes -----------------------------------------------------------

TEST(DrawGoldenTest, Lines) {
    Canvas c(64, 48);
    c.Fill(kWhite);
    const int styles[] = {PS_SOLID, PS_DASH, PS_DOT, PS_DASHDOT, PS_DASHDOTDOT};
    for (int i = 0; i < 5; ++i) {
        // A new Tools object per pass selects the next style and deletes its pen before the
        // following pass.
        Tools t(c.dc, CreatePen(styles[i], 1, RGB(0, 0, 160)), nullptr);
        MoveToEx(c.dc, 2, 2 + 3 * i, nullptr);
        LineTo(c.dc, 62, 2 + 3 * i);
    }
    // A fan of one-pixel lines in every octant from one centre.
    {
        Tools t(c.dc, CreatePen(PS_SOLID, 1, RGB(200, 0, 0)), nullptr);
        const POINT ends[] = {{30, 20}, {40, 18}, {44, 30}, {40, 44}, {30, 46}, {20, 42}, {16, 32}, {20, 20}};
        for (const POINT& e : ends) {
            // LineTo leaves the position at the end of the ray, so each ray has to go back to the
            // centre.
            MoveToEx(c.dc, 30, 32, nullptr);
            LineTo(c.dc, e.x, e.y);
        }
    }
    {
        Tools t(c.dc, CreatePen(PS_SOLID, 4, RGB(0, 128, 0)), nullptr);
        POINT zig[] = {{48, 22}, {60, 30}, {50, 38}, {60, 44}};
        Polyline(c.dc, zig, 4);
    }
    EXPECT_GOLDEN(c.bmp, "lines");
}

namespace {

// Draws the same picture on whatever canvas it gets, which is what lets two surface formats be
// compared. The coordinates are laid out for 96x64.
void ShapesScene(Canvas& c) {
    RECT all{0, 0, c.Width(), c.Height()};
    FillRect(c.dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    {
        Tools t(c.dc, CreatePen(PS_SOLID, 1, RGB(0, 0, 0)), CreateSolidBrush(RGB(255, 200, 0)));
        Rectangle(c.dc, 2, 2, 22, 18);
        RoundRect(c.dc, 26, 2, 48, 18, 8, 8);
        Ellipse(c.dc, 52, 2, 72, 18);
        Ellipse(c.dc, 76, 2, 93, 29);
    }
    {
        // A 3-pixel PS_SOLID pen is centred on the outline and so spills over the box, while the
        // PS_INSIDEFRAME pen further down stays within it.
        Tools t(c.dc, CreatePen(PS_SOLID, 3, RGB(0, 0, 200)), CreateHatchBrush(HS_DIAGCROSS, RGB(0, 150, 0)));
        Rectangle(c.dc, 4, 24, 22, 40);
        Ellipse(c.dc, 28, 22, 50, 42);
        RoundRect(c.dc, 54, 32, 74, 46, 10, 6);
    }
    {
        Tools t(c.dc, CreatePen(PS_INSIDEFRAME, 3, RGB(200, 0, 0)), CreateHatchBrush(HS_BDIAGONAL, RGB(0, 0, 0)));
        Rectangle(c.dc, 4, 44, 22, 62);
    }
    {
        Tools t(c.dc, CreatePen(PS_SOLID, 1, RGB(0, 0, 0)), CreateSolidBrush(RGB(120, 180, 255)));
        Pie(c.dc, 26, 44, 44, 62, 44, 53, 35, 44);
        // Counter-clockwise from the lower left to the right leads through the bottom, so the
        // chord cuts off the lower part. The arc below runs over the top instead and has no fill.
        Chord(c.dc, 46, 48, 64, 62, 46, 60, 64, 52);
        Arc(c.dc, 66, 48, 92, 62, 92, 48, 66, 48);
        POINT star[] = {{80, 30}, {86, 46}, {72, 36}, {88, 36}, {74, 46}};
        // The star crosses itself; WINDING fills its middle, which the alternate mode would leave
        // empty.
        SetPolyFillMode(c.dc, WINDING);
        Polygon(c.dc, star, 5);
    }
}

}  // namespace

TEST(DrawGoldenTest, Shapes) {
    Canvas c(96, 64);
    ShapesScene(c);
    EXPECT_GOLDEN(c.bmp, "shapes");
}

// An RGB565 surface draws the same pixels, each cut to 5-6-5 bits.
TEST(DrawGoldenTest, ShapesOnRgb565) {
    // The third argument makes c16 a 16-bit surface. Its pixels are copied to a 32-bit canvas so
    // that both sides compare in the same format.
    Canvas c32(96, 64), c16(96, 64, 16), back(96, 64);
    ShapesScene(c32);
    ShapesScene(c16);
    ASSERT_TRUE(BitBlt(back.dc, 0, 0, 96, 64, c16.dc, 0, 0, SRCCOPY));
    // The mask keeps the top 5, 6 and 5 bits, so white is expected back as 0xF8FCF8: the lost low
    // bits stay zero. ASSERT stops at the first wrong pixel instead of reporting up to 6144.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 96; ++x) ASSERT_EQ(back.Rgb(x, y), c32.Rgb(x, y) & 0x00F8FCF8u) << x << "," << y;
}

TEST(DrawGoldenTest, EdgesAndFrameControls) {
    Canvas c(96, 40);
    RECT all{0, 0, 96, 40};
    FillRect(c.dc, &all, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
    const UINT edges[] = {EDGE_RAISED, EDGE_SUNKEN, EDGE_ETCHED, EDGE_BUMP};
    for (int i = 0; i < 4; ++i) {
        RECT r{2 + 23 * i, 2, 22 + 23 * i, 16};
        DrawEdge(c.dc, &r, edges[i], BF_RECT | BF_MIDDLE);
    }
    struct Ctl {
        UINT type, state;
    } ctls[] = {{DFC_BUTTON, DFCS_BUTTONPUSH},
                {DFC_BUTTON, DFCS_BUTTONPUSH | DFCS_PUSHED},
                {DFC_BUTTON, DFCS_BUTTONCHECK | DFCS_CHECKED},
                {DFC_BUTTON, DFCS_BUTTONRADIO | DFCS_CHECKED},
                {DFC_SCROLL, DFCS_SCROLLDOWN},
                {DFC_SCROLL, DFCS_SCROLLLEFT},
                {DFC_CAPTION, DFCS_CAPTIONCLOSE}};
    for (int i = 0; i < 7; ++i) {
        // The cells are 13 wide and 13 apart, so neighbours touch without overlapping; the last
        // one ends at column 93.
        RECT r{2 + 13 * i, 20, 15 + 13 * i, 33};
        DrawFrameControl(c.dc, &r, ctls[i].type, ctls[i].state);
    }
    RECT focus{2, 35, 94, 39};
    DrawFocusRect(c.dc, &focus);
    EXPECT_GOLDEN(c.bmp, "edges");
}

TEST(DrawTest, ExtremeCoordinatesAreCutNotFatal) {
    Canvas c(16, 12);
    // The distance from kMin to kMax is 4294967295, too large for an int, so widths and slopes
    // computed in 32 bits would overflow in the cases below.
    const int kMin = INT32_MIN, kMax = INT32_MAX;
    struct Case {
        const char* name;
        std::function<void(HDC)> draw;
        // With -1 the pixels are not counted; the call only has to return.
        int inked;  // pixels expected in black, -1 for "any"
    } cases[] = {
        {"PatBlt of the whole plane", [&](HDC dc) { PatBlt(dc, kMin, kMin, kMax, kMax, BLACKNESS); }, -1},
        {"huge rectangle", [&](HDC dc) { Rectangle(dc, kMin + 1, kMin + 1, kMax, kMax); }, 16 * 12},
        {"huge ellipse draws nothing", [&](HDC dc) { Ellipse(dc, kMin, kMin, kMax, kMax); }, 0},
        {"line across the plane",
         [&](HDC dc) {
             MoveToEx(dc, kMin, 5, nullptr);
             LineTo(dc, kMax, 5);
         },
         16},
        {"wide line across the plane",
         [&](HDC dc) {
             HPEN p = CreatePen(PS_SOLID, kMax, RGB(0, 0, 0));
             HGDIOBJ o = SelectObject(dc, p);
             MoveToEx(dc, kMin, kMin, nullptr);
             LineTo(dc, kMax, kMax);
             SelectObject(dc, o);
             DeleteObject(p);
         },
         -1},
        {"huge polygon",
         [&](HDC dc) {
             POINT t[] = {{kMin, kMin}, {kMax, kMin}, {0, kMax}};
             Polygon(dc, t, 3);
         },
         -1},
        {"huge region fill",
         [&](HDC dc) {
             HRGN r = CreateRectRgn(kMin, kMin, kMax, kMax);
             // Moves the region's far edges past the int range, then shifts it back the other way
             // before the fill.
             OffsetRgn(r, kMax, kMax);
             OffsetRgn(r, kMin, kMin);
             FillRgn(dc, r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
             DeleteObject(r);
         },
         -1},
        {"stretch from a huge source",
         [&](HDC dc) {
             Canvas src(2, 2);
             src.Fill(0);
             StretchBlt(dc, kMin, kMin, kMax, kMax, src.dc, kMin, kMin, kMax, kMax, SRCCOPY);
         },
         -1},
        {"far origin",
         [&](HDC dc) {
             SetViewportOrgEx(dc, kMax, kMax, nullptr);
             PatBlt(dc, 0, 0, 4, 4, BLACKNESS);
             // The cases share one DC, so each one undoes its own changes to it.
             SetViewportOrgEx(dc, 0, 0, nullptr);
         },
         0},
        {"gradient over the plane",
         [&](HDC dc) {
             // Both corners are black, so the gradient is black throughout and the full 192 pixels
             // can be counted.
             TRIVERTEX v[2] = {{kMin, kMin, 0, 0, 0, 0}, {kMax, kMax, 0, 0, 0, 0}};
             GRADIENT_RECT g{0, 1};
             GradientFill(dc, v, 2, &g, 1, GRADIENT_FILL_RECT_H);
         },
         16 * 12},
        {"text far away and a huge font",
         [&](HDC dc) {
             HFONT f = CreateFontW(kMin, kMax, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, u"Tahoma");
             HGDIOBJ o = SelectObject(dc, f);
             TextOutW(dc, kMax, kMax, u"x", 1);
             RECT r{kMin, kMin, kMax, kMax};
             // DT_CALCRECT only measures, and the TextOutW above starts beyond the canvas, so no
             // ink is expected.
             DrawTextW(dc, u"y", 1, &r, DT_CALCRECT);
             SelectObject(dc, o);
             DeleteObject(f);
         },
         0},
    };
    // Filled shapes use the selected brush; black makes them countable on the white canvas.
    SelectObject(c.dc, GetStockObject(BLACK_BRUSH));
    for (const Case& k : cases) {
        c.Fill(kWhite);
        k.draw(c.dc);
        if (k.inked < 0) continue;
        int n = 0;
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 16; ++x) n += c.Rgb(x, y) == kBlack;
        EXPECT_EQ(n, k.inked) << k.name;
    }
    SelectObject(c.dc, GetStockObject(WHITE_BRUSH));
}

TEST(DrawTest, RegionAndFramePainting) {
    Canvas c(8, 6);
    c.Fill(kWhite);
    HRGN r = CreateRectRgn(1, 1, 7, 5);
    HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    // The 2 is the thickness of the upright sides and the 1 that of the level ones, hence two
    // columns left and right but one row above and below.
    ASSERT_TRUE(FrameRgn(c.dc, r, black, 2, 1));
    EXPECT_EQ(c.Picture(kBlack), "........\n.######.\n.##..##.\n.##..##.\n.######.\n........\n");
    // Inverting the whole region clears the frame and blackens the hollow 2x2 middle.
    ASSERT_TRUE(InvertRgn(c.dc, r));
    EXPECT_EQ(c.Picture(kBlack), "........\n........\n...##...\n...##...\n........\n........\n");
    // Regions are in logical units: the window origin moves them.
    c.Fill(kWhite);
    SetWindowOrgEx(c.dc, 1, 1, nullptr);
    SelectObject(c.dc, black);
    // PaintRgn uses the selected brush. With the window origin at (1,1), logical columns 1 to 6
    // land on device columns 0 to 5, and rows 1 to 4 on rows 0 to 3.
    ASSERT_TRUE(PaintRgn(c.dc, r));
    SetWindowOrgEx(c.dc, 0, 0, nullptr);
    SelectObject(c.dc, GetStockObject(WHITE_BRUSH));
    EXPECT_EQ(c.Picture(kBlack), "######..\n######..\n######..\n######..\n........\n........\n");
    c.Fill(kWhite);
    RECT fr{0, 0, 3, 3};
    ASSERT_TRUE(FrameRect(c.dc, &fr, black));
    EXPECT_EQ(c.Picture(kBlack), "###.....\n#.#.....\n###.....\n........\n........\n........\n");
    // A value that is not a region handle has to be refused with FALSE.
    EXPECT_FALSE(FillRgn(c.dc, reinterpret_cast<HRGN>(0x31), black));
    DeleteObject(r);
    // A packed DIB pattern brush keeps the DIB's own colours.
    struct {
        // A packed DIB has its pixels straight after the header; at 32 bits uncompressed no colour
        // table comes between. The zeroed struct leaves biCompression at BI_RGB.
        BITMAPINFOHEADER h;
        uint32_t px[64];
    } dib{};
    dib.h.biSize = sizeof(BITMAPINFOHEADER);
    dib.h.biWidth = 8;
    // A negative height stores the top row first.
    dib.h.biHeight = -8;
    dib.h.biPlanes = 1;
    dib.h.biBitCount = 32;
    // Rows have an even length, so odd indexes are always odd columns: blue and red stripes,
    // whatever the text and background colours are.
    for (int i = 0; i < 64; ++i) dib.px[i] = (i & 1) ? 0x00FF0000 : 0x000000FF;
    HBRUSH pat = CreateDIBPatternBrushPt(&dib, DIB_RGB_COLORS);
    ASSERT_NE(pat, nullptr);
    RECT all{0, 0, 8, 6};
    FillRect(c.dc, &all, pat);
    EXPECT_EQ(c.Rgb(0, 0), 0x000000FFu);
    EXPECT_EQ(c.Rgb(1, 0), 0x00FF0000u);
    DeleteObject(pat);
}
