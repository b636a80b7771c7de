// The bitmap font: the strip and its cells follow the font's own widths,
// texts are drawn cell by cell in the DC's colours, characters above 255
// are skipped without a gap.
#include "platform/platform.h"

#include "platform/ui/ui.h"
#include "runtime/shell/drawing/Bitmapfont.h"
#include "tests/common/Canvas.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

LOGFONTW Font(int height) {
    LOGFONTW lf{};
    lf.lfHeight = height;
    lf.lfWeight = FW_NORMAL;
    const char16_t face[] = u"Tahoma";
    std::memcpy(lf.lfFaceName, face, sizeof face);
    return lf;
}

constexpr uint32_t kInk = 0x00C00000, kPaper = 0x0000A000, kUntouched = 0x00FFFFFF;

// The text drawn at (4, 3) in red on green, on a white canvas.
std::string Drawn(CBitmapfont& font, const char16_t* text, testgdi::Canvas& canvas) {
    canvas.Fill(kUntouched);
    CDC dc;
    dc.Attach(canvas.dc);
    SetTextColor(canvas.dc, RGB(0xC0, 0, 0));
    SetBkColor(canvas.dc, RGB(0, 0xA0, 0));
    EXPECT_TRUE(font.DrawString(&dc, CString(text), POINT{4, 3}));
    dc.Detach();
    return canvas.Picture(kInk);
}

}  // namespace

TEST(Bitmapfont, CellsFollowTheFontMetrics) {
    CBitmapfont font(Font(-13));
    ASSERT_TRUE(font.IsRendered());
    HDC dc = CreateCompatibleDC(nullptr);
    const LOGFONTW lf = Font(-13);
    HFONT plain = CreateFontIndirectW(&lf);
    HGDIOBJ old = SelectObject(dc, plain);
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    ABC abc[256];
    ASSERT_TRUE(GetCharABCWidthsW(dc, 0, 255, abc));
    SelectObject(dc, old);
    DeleteObject(plain);
    DeleteDC(dc);
    EXPECT_EQ(tm.tmMaxCharWidth, font.CellWidth());
    EXPECT_EQ(tm.tmHeight, font.CellHeight());
    BITMAP bm{};
    ASSERT_TRUE(GetObjectW(font.Strip().GetSafeHandle(), sizeof bm, &bm));
    EXPECT_EQ(font.CellWidth() * 256, bm.bmWidth);
    EXPECT_EQ(font.CellHeight(), bm.bmHeight);
    EXPECT_EQ(1, bm.bmBitsPixel);
    for (int n : {0, int('A'), int('i'), int('W'), 0xE9, 255}) {
        const RECT& r = font.GlyphRect(n);
        EXPECT_EQ(font.CellWidth() * n, r.left) << n;
        EXPECT_EQ(font.CellWidth() * n + static_cast<int>(abc[n].abcB), r.right) << n;
        EXPECT_EQ(font.CellHeight(), r.bottom) << n;
        EXPECT_EQ(static_cast<int>(abc[n].abcB) + abc[n].abcC, font.Advance(n)) << n;
    }
}

TEST(Bitmapfont, TextsAreCopiedCellByCellInTheDCsColours) {
    CBitmapfont font(Font(-13));
    testgdi::Canvas a(120, 24), b(120, 24);
    const std::string ab = Drawn(font, u"AB", a);
    EXPECT_NE(std::string::npos, ab.find('#')) << "glyph pixels in the text colour";
    // Each cell is painted opaquely: the area of 'A' holds only ink and paper.
    const int x0 = 4 + font.CharWidths('A').abcA;
    for (int y = 3; y < 3 + font.CellHeight(); ++y)
        for (int x = x0; x < x0 + font.Advance('A'); ++x)
            EXPECT_TRUE(a.Rgb(x, y) == kInk || a.Rgb(x, y) == kPaper) << x << "," << y;
    EXPECT_EQ(kUntouched, a.Rgb(3, 3)) << "nothing left of the point";
    EXPECT_EQ(kUntouched, a.Rgb(x0, 2)) << "nothing above the point";
    // Characters above 255 leave no gap.
    EXPECT_EQ(ab, Drawn(font, u"A\u0100\u4E2DB", b));
    const std::string ba = Drawn(font, u"BA", b);
    EXPECT_NE(ab, ba);
    Drawn(font, u"\u0101\u0102", b);
    EXPECT_EQ(std::string::npos, b.Picture(kUntouched).find('.')) << "only skipped characters: nothing drawn";
    // An empty text draws nothing.
    Drawn(font, u"", b);
    EXPECT_EQ(kUntouched, b.Rgb(10, 10));
}
