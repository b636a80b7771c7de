// The drawing routines every screen object uses: colour arithmetic in HLS
// space, arrow heads and hit tests of lines, wrapped text, the choice of a
// fitting bitmap and the resampling of pixels.
#include "platform/platform.h"

#include "platform/ui/ui.h"
#include "runtime/foundation/GeneralHelpers.h"
#include "runtime/shell/GlobalDrawing.h"
#include "tests/common/Canvas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Lightness runs from 0 to 240 here, not to 255.
WORD Lightness(COLORREF c) {
    WORD h, l, s;
    RGBToHLS(GetRValue(c), GetGValue(c), GetBValue(c), h, l, s);
    return l;
}

}  // namespace

TEST(DrawingRoutines, HighlightColourIsLighterOrDarker) {
    // The shift is 50. 100 rises to 150, and 195 would reach 245 but stops at 240, while 210 is
    // light enough to be darkened to 160 instead.
    const struct {
        WORD lightness;
        WORD expected;
    } cases[] = {{210, 160}, {195, 240}, {100, 150}};
    for (const auto& c : cases) {
        const COLORREF in = HLSToRGB(40, c.lightness, 180);
        // Going through whole RGB values and back can round the lightness by one.
        EXPECT_NEAR(c.expected, Lightness(GetHighlightColor(in)), 1) << "lightness " << c.lightness;
    }
}

TEST(DrawingRoutines, LightnessIsClampedAndStoredBack) {
    COLORREF c = HLSToRGB(40, 30, 180);
    // 30 - 100 would be negative and ends at 0; further down, 200 + 100 ends at 240. The colour is
    // passed by reference, so c itself changes.
    const COLORREF r = AdjustColorLightness(c, -100);
    EXPECT_EQ(r, c) << "the result is stored back";
    EXPECT_EQ(0, Lightness(c));
    c = HLSToRGB(40, 200, 180);
    AdjustColorLightness(c, 100);
    EXPECT_EQ(240, Lightness(c));
    c = HLSToRGB(40, 100, 180);
    SetColorLuminance(c, 300);
    EXPECT_EQ(240, Lightness(c));
}

// Point 0 is the tip, repeated as point 3, points 1 and 2 are the wings, and point 4 lies midway
// between them.
TEST(DrawingRoutines, ArrowHeadWingsAndEmptyLines) {
    POINT p[5];
    // A size of -1 asks for a head in proportion to the line: 100 / 5 = 20.
    CalcArrowHeadPoints(0, 0, 100, 0, -1, p);
    EXPECT_EQ(100, p[0].x);
    EXPECT_EQ(p[0].x, p[3].x);
    for (int k : {1, 2}) {
        const double d = std::hypot(p[k].x - 100.0, static_cast<double>(p[k].y));
        EXPECT_NEAR(20.0, d, 1.0) << "wing " << k << " is a fifth of the line from the tip";
    }
    EXPECT_EQ(p[1].y, -p[2].y) << "the wings are symmetric";
    EXPECT_EQ((p[1].x + p[2].x) / 2, p[4].x);
    // Without a buffer the function allocates the points, and the caller must release them with
    // delete[]. A size of 10 on a line ending at y = 50 puts the wing at about 40.
    POINT* made = CalcArrowHeadPoints(0, 0, 0, 50, 10, nullptr);
    EXPECT_NEAR(40, made[1].y, 1);
    delete[] made;

    testgdi::Canvas canvas(20, 20);
    canvas.Fill(0x00FFFFFF);
    CDC dc;
    dc.Attach(canvas.dc);
    // A line of no length has no direction to point in, so the canvas must stay white.
    DrawArrowHead(&dc, 5, 5, 5, 5, 4);
    // The canvas owns the DC; left attached, it would be deleted by the CDC's destructor.
    dc.Detach();
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) ASSERT_EQ(0x00FFFFFFu, canvas.Rgb(x, y)) << "equal points draw nothing";
}

// The nearest point is kept within the segment. For (104, 0) it is the end (100, 0), 4 away and
// within 5; for (110, 0) the distance is 10, although the point lies on the line's extension.
TEST(DrawingRoutines, PointNearSegmentMeasuresToTheClampedFoot) {
    const struct {
        int px, py;
        bool near;
    } cases[] = {
        {50, 3, true},  // beside the middle
        {50, 6, false},  // too far beside it
        {104, 0, true},  // just past the end, within the tolerance
        {110, 0, false},  // on the line's extension but beyond the end
        {-10, 0, false},  // before the start
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.near, IsPointNearSegment(c.px, c.py, 0, 0, 100, 0, 5)) << c.px << "," << c.py;
    EXPECT_TRUE(IsPointNearSegment(3, 120, 0, 100, 0, 200, 4)) << "a vertical segment";
    EXPECT_FALSE(IsPointNearSegment(0, 90, 0, 100, 0, 200, 4));
}

TEST(DrawingRoutines, WrappedTextKeepsWideWordsWholeAndBreaksAtCrLf) {
    testgdi::Canvas canvas(10, 10);
    CDC dc;
    dc.Attach(canvas.dc);
    const int word = dc.GetTextExtent(CString(u"wordy")).cx;
    // One and a half words wide, measured with the font in use: one "wordy" fits on a line and two
    // never do.
    const RECT narrow{0, 0, word + word / 2, 40};
    CStringArray lines;

    // A word wider than the rectangle is neither split nor preceded by an empty line.
    WrapTextToLines(&dc, CString(u"extraordinarily"), narrow, lines);
    ASSERT_EQ(1, lines.GetSize());
    EXPECT_EQ(CString(u"extraordinarily"), lines[0]);

    // The array still holds the line from the call before; a count of 3 shows that it is replaced,
    // not added to.
    WrapTextToLines(&dc, CString(u"extraordinarily wordy wordy"), narrow, lines);
    ASSERT_EQ(3, lines.GetSize());
    EXPECT_EQ(CString(u"extraordinarily"), lines[0]);
    EXPECT_EQ(CString(u"wordy"), lines[1]);
    EXPECT_EQ(CString(u"wordy"), lines[2]);

    // Both letters would fit easily into 500, so the break comes from the CR LF, and neither
    // character is left in the lines.
    WrapTextToLines(&dc, CString(u"a\r\nb"), RECT{0, 0, 500, 40}, lines);
    ASSERT_EQ(2, lines.GetSize());
    EXPECT_EQ(CString(u"a"), lines[0]);
    EXPECT_EQ(CString(u"b"), lines[1]);
    dc.Detach();
}

// The flag chooses between the two sets of three ids, 1 to 3 or 4 to 6, and a 6 x 6 rectangle gets
// the last of its set.
TEST(DrawingRoutines, SmallRectangleChoosesTheThirdBitmap) {
    EXPECT_EQ(3u, ChooseFittingBitmapId(RECT{0, 0, 6, 6}, TRUE, 1, 2, 3, 4, 5, 6));
    EXPECT_EQ(6u, ChooseFittingBitmapId(RECT{0, 0, 6, 6}, FALSE, 1, 2, 3, 4, 5, 6));
}

TEST(DrawingRoutines, ResamplingToTheSameSizeCopiesThePixels) {
    std::vector<DWORD> src(7 * 5), dst(7 * 5, 0);
    // Starting from i + 1 keeps the first pixel from being black like the cleared target, and the
    // mask clears the unused top byte.
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<DWORD>(0x01020304u * (i + 1)) & 0x00FFFFFFu;
    ResampleBitmapBits(src.data(), 7, 5, dst.data(), 7, 5, nullptr);
    EXPECT_EQ(src, dst);

    // Growing a single-pixel source repeats it.
    const DWORD one = 0x00804020;
    std::vector<DWORD> grown(4 * 3, 0);
    ResampleBitmapBits(&one, 1, 1, grown.data(), 4, 3, nullptr);
    // The top byte is masked off, so this checks the colour alone.
    for (DWORD p : grown) EXPECT_EQ(one, p & 0x00FFFFFFu);

    // Halving averages the boxes.
    const DWORD four[4] = {0x00000000, 0x00000000, 0x00FFFFFF, 0x00FFFFFF};
    DWORD half = 0;
    ResampleBitmapBits(four, 2, 2, &half, 1, 1, nullptr);
    // Two black and two white pixels average to 255 / 2 = 127.5, so rounding either way is
    // accepted.
    EXPECT_NEAR(0x7F, static_cast<int>(half & 0xFF), 1);
}
