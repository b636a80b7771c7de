// Gradient fills: where the bands fall, which colours the edges and corners
// take, what the two routines paint differently, and that nothing is painted
// outside the target or for the styles that mean no gradient.
#include "platform/platform.h"

#include "platform/ui/ui.h"
#include "runtime/foundation/GeneralHelpers.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/shell/GlobalDrawing.h"
#include "runtime/shell/drawing/GradientFill.h"
#include "tests/common/Canvas.h"
#include "tests/common/Golden.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);

// The target rectangle sits 10 pixels inside the canvas.
constexpr int kInset = 10;
constexpr uint32_t kUnpainted = 0x00123456;

// A canvas filled with a colour no fill below uses, drawn on through a CDC.
class Sheet {
public:
    Sheet(int w, int h) : m_canvas(w, h) {
        m_canvas.Fill(kUnpainted);
        m_dc.Attach(m_canvas.dc);
    }
    ~Sheet() { m_dc.Detach(); }
    CDC* Dc() { return &m_dc; }
    HBITMAP Bitmap() const { return m_canvas.bmp; }
    // As a COLORREF.
    COLORREF Pixel(int x, int y) {
        const uint32_t v = m_canvas.Rgb(x, y);
        return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
    }
    // Whether no pixel outside the rectangle was painted.
    bool OnlyInside(const RECT& r) {
        for (int y = 0; y < m_canvas.Height(); ++y)
            for (int x = 0; x < m_canvas.Width(); ++x)
                if ((x < r.left || x >= r.right || y < r.top || y >= r.bottom) && m_canvas.Rgb(x, y) != kUnpainted)
                    return false;
        return true;
    }
    bool Untouched() { return OnlyInside(RECT{0, 0, 0, 0}); }

private:
    testgdi::Canvas m_canvas;
    CDC m_dc;
};

class GradientFill : public ::testing::Test {
protected:
    void SetUp() override {
        GetGlobalData().m_nNumberShade = 16;
        GetGlobalData().m_nBrightnessOffset = 50;
    }
    void Rect(int w, int h, int style, COLORREF a = kRed, COLORREF b = kBlue) {
        canvas = std::make_unique<Sheet>(w + 2 * kInset, h + 2 * kInset);
        FillGradientRect(canvas->Dc(), RECT{kInset, kInset, kInset + w, kInset + h}, a, style, b);
    }
    void Region(int w, int h, int style, COLORREF a = kRed, COLORREF b = kBlue) {
        canvas = std::make_unique<Sheet>(w + 2 * kInset, h + 2 * kInset);
        const RECT r{kInset, kInset, kInset + w, kInset + h};
        CRgn rgn;
        rgn.CreateRectRgnIndirect(&r);
        FillGradientRegion(canvas->Dc(), &rgn, &r, a, style, b, 0, 0, 0);
    }
    // A pixel of the target, in offsets from its corner.
    COLORREF At(int x, int y) { return canvas->Pixel(kInset + x, kInset + y); }
    std::unique_ptr<Sheet> canvas;
};

}  // namespace

TEST_F(GradientFill, LeftToRightBandsAlignToTheRightEdge) {
    Rect(64, 48, 1);
    EXPECT_EQ(kRed, At(63, 0)) << "step 0 is exactly A";
    EXPECT_EQ(kRed, At(60, 47));
    EXPECT_EQ(RGB(239, 0, 15), At(59, 20)) << "step 1";
    EXPECT_EQ(kBlue, At(0, 0));
    EXPECT_EQ(kBlue, At(3, 47));
    EXPECT_NE(kBlue, At(4, 0)) << "the last band starts at 4";
    // Width 70: the leftover [0, 2) is B, the bands start at 2.
    Rect(70, 10, 1);
    EXPECT_EQ(kBlue, At(1, 5));
    EXPECT_EQ(kRed, At(66, 5));
    EXPECT_EQ(kRed, At(69, 5));
    EXPECT_NE(At(1, 5), At(2, 5));
}

TEST_F(GradientFill, RightToLeftEndsInColourBAtTheFarEdge) {
    Rect(70, 10, 3);
    EXPECT_EQ(kRed, At(0, 0));
    EXPECT_EQ(kBlue, At(68, 0));
    EXPECT_EQ(kBlue, At(69, 9));
    EXPECT_TRUE(canvas->OnlyInside(RECT{kInset, kInset, kInset + 70, kInset + 10}));
}

TEST_F(GradientFill, HorizontalCentreMirrorsAboutTheCentreLine) {
    Rect(64, 8, 2);
    EXPECT_EQ(kBlue, At(0, 0));
    EXPECT_EQ(kBlue, At(3, 7));
    EXPECT_EQ(kRed, At(32, 0)) << "the near half's last band covers the centre in A";
    // [60, 64) is step 1 of the progression from B to A, the same as [4, 8).
    EXPECT_EQ(At(4, 0), At(60, 0));
    EXPECT_NE(kBlue, At(60, 0));
    EXPECT_TRUE(canvas->OnlyInside(RECT{kInset, kInset, kInset + 64, kInset + 8}));
}

TEST_F(GradientFill, BottomToTopDiffersBetweenTheRoutines) {
    // The rectangle routine aligns the bands to the bottom (exactly B there),
    // the region routine to the top (exactly A there).
    Rect(10, 70, 6);
    EXPECT_EQ(kBlue, At(5, 69));
    EXPECT_NE(kRed, At(5, 0));
    Region(10, 70, 6);
    EXPECT_EQ(kRed, At(5, 0));
    EXPECT_EQ(kBlue, At(5, 69));
}

TEST_F(GradientFill, CentreStylePaintsOnePixelRings) {
    Rect(64, 48, 7);
    EXPECT_EQ(kBlue, At(0, 0));
    EXPECT_EQ(kBlue, At(63, 47));
    // Ring 23, the last: (23, 23)-(41, 25), step 23 of 24 from B to A.
    EXPECT_EQ(RGB(244, 0, 10), At(23, 23));
    EXPECT_EQ(RGB(244, 0, 10), At(40, 24));
    EXPECT_NE(At(22, 22), At(23, 23));
}

TEST_F(GradientFill, CornerStylesNestTowardsTheSharedCorner) {
    // Style 8, 64 x 48: s = 4; the rectangle routine paints 15 rectangles,
    // the last (0, 0)-(8, 6); the region routine one more, (0, 0)-(4, 3).
    Rect(64, 48, 8);
    EXPECT_EQ(kBlue, At(63, 47));
    const COLORREF rectCorner = At(0, 0);
    EXPECT_EQ(rectCorner, At(7, 5));
    EXPECT_NE(rectCorner, At(8, 5));
    Region(64, 48, 8);
    EXPECT_EQ(kBlue, At(63, 47));
    EXPECT_NE(rectCorner, At(0, 0));
    EXPECT_EQ(rectCorner, At(7, 5));

    // Which corner keeps B for each style.
    const struct {
        int style;
        int bx, by;  // the corner in B
        int ax, ay;  // the shared corner
    } corners[] = {{8, 63, 47, 0, 0}, {9, 0, 47, 63, 0}, {10, 0, 0, 63, 47}, {11, 63, 0, 0, 47}};
    for (const auto& c : corners) {
        Rect(64, 48, c.style);
        EXPECT_EQ(kBlue, At(c.bx, c.by)) << "style " << c.style;
        EXPECT_NE(kBlue, At(c.ax, c.ay)) << "style " << c.style;
        EXPECT_TRUE(canvas->OnlyInside(RECT{kInset, kInset, kInset + 64, kInset + 48})) << "style " << c.style;
    }
    // Not wider than one step (3 pixels here): nothing.
    Rect(3, 48, 8);
    EXPECT_TRUE(canvas->Untouched());
}

TEST_F(GradientFill, AutomaticPairIsALighterAndADarkerShade) {
    const COLORREF a = HLSToRGB(80, 120, 200);
    COLORREF lighter = a, darker = a;
    SetColorLuminance(lighter, 170);
    SetColorLuminance(darker, 70);
    Rect(64, 8, 1, a, 0xFFFFFFFF);
    EXPECT_EQ(lighter, At(0, 0));
    EXPECT_EQ(darker, At(63, 0));

    const COLORREF bright = HLSToRGB(80, 230, 200);
    COLORREF top = bright;
    SetColorLuminance(top, 240);
    Rect(64, 8, 1, bright, 0xFFFFFFFF);
    EXPECT_EQ(top, At(0, 0)) << "the lightness is clamped to 240";
}

TEST_F(GradientFill, EqualColoursPaintOneColour) {
    for (int style = 1; style <= 11; ++style) {
        Rect(50, 30, style, RGB(10, 200, 30), RGB(10, 200, 30));
        for (int y = 0; y < 30; y += 7)
            for (int x = 0; x < 50; x += 7) ASSERT_EQ(RGB(10, 200, 30), At(x, y)) << "style " << style;
    }
}

TEST_F(GradientFill, NothingForNoGradientOrAnEmptyExtent) {
    const struct {
        int w, h, style;
    } cases[] = {
        {40, 30, 0}, {40, 30, 12}, {40, 30, -1}, {40, 30, enum_gdt_E_UNKNOWN},
        {0, 30, 1},  {0, 30, 2},   {0, 30, 3},   {1, 30, 2},
        {40, 1, 5},  {40, 0, 4},   {40, 0, 6},   {40, 0, 7},
        {40, 0, 11},
    };
    for (const auto& c : cases) {
        Rect(c.w, c.h, c.style);
        EXPECT_TRUE(canvas->Untouched()) << c.w << "x" << c.h << " style " << c.style << " (rectangle)";
        Region(c.w, c.h, c.style);
        EXPECT_TRUE(canvas->Untouched()) << c.w << "x" << c.h << " style " << c.style << " (region)";
    }
}

TEST_F(GradientFill, RectangleRoutineStaysInsideAndRegionRoutineInsideTheRegion) {
    for (int style = 1; style <= 11; ++style) {
        Rect(71, 45, style);
        EXPECT_TRUE(canvas->OnlyInside(RECT{kInset, kInset, kInset + 71, kInset + 45})) << "style " << style;
        // The region is the left half of the rectangle: the pieces past it are cut.
        canvas = std::make_unique<Sheet>(91, 65);
        const RECT r{kInset, kInset, kInset + 71, kInset + 45};
        CRgn half;
        half.CreateRectRgn(kInset, kInset, kInset + 35, kInset + 45);
        FillGradientRegion(canvas->Dc(), &half, &r, kRed, style, kBlue, 1, 7, 9);
        EXPECT_TRUE(canvas->OnlyInside(RECT{kInset, kInset, kInset + 35, kInset + 45})) << "style " << style;
    }
}

TEST_F(GradientFill, StylesMatchGoldenPicture) {
    // Styles 0 to 11 in a grid of three rows, each in both routines.
    Sheet sheet(4 * 140, 3 * 50);
    for (int style = 0; style <= 11; ++style) {
        const int x = (style % 4) * 140, y = (style / 4) * 50;
        RECT r{x + 2, y + 2, x + 68, y + 48};
        FillGradientRect(sheet.Dc(), r, RGB(200, 40, 0), style, style % 2 ? 0xFFFFFFFF : RGB(0, 90, 220));
        RECT e{x + 72, y + 2, x + 138, y + 48};
        CRgn ellipse;
        ellipse.CreateEllipticRgn(e.left, e.top, e.right, e.bottom);
        FillGradientRegion(sheet.Dc(), &ellipse, &e, RGB(200, 40, 0), style, style % 2 ? 0xFFFFFFFF : RGB(0, 90, 220),
                           2, 0, 0);
    }
    EXPECT_GOLDEN_PICTURE(sheet.Bitmap(), "shell/gradient-styles");
}
