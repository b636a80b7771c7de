// Text: metrics of the bundled test font, extents and ABC widths, the text
// alignment of TextOut, opaque and clipped output, the DrawText formats,
// face matching through fontconfig, and a golden picture of text.
#include "platform/platform.h"

#include "tests/platform/gdi/GdiTestUtil.h"
#include "tests/platform/gdi/Golden.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

using gditest::Canvas;

namespace {

// Without SHMI_TEST_DATA the path is relative, so the tests then depend on the working directory.
std::string FontPath() {
    const char* d = std::getenv("SHMI_TEST_DATA");
    return std::string(d ? d : "tests/data") + "/fonts/DejaVuSans.ttf";
}

// A negative height asks for an em height, a positive one for a cell height. The escapement serves
// as orientation too and counts tenths of a degree, so 900 is a quarter turn. Turning antialiasing
// off keeps each pixel either text or background colour, which the exact colour checks below rely
// on. The caller owns the font and has to delete it.
HFONT MakeFont(int height, int weight = FW_NORMAL, bool italic = false, bool underline = false, int escapement = 0,
               const char16_t* face = u"Tahoma") {
    return CreateFontW(height, 0, escapement, escapement, weight, italic, underline, FALSE, ANSI_CHARSET, 0, 0,
                       NONANTIALIASED_QUALITY, 0, face);
}

// The bounding box of pixels that differ from the background.
RECT Ink(Canvas& c, uint32_t background) {
    // Starts inside out so that the first differing pixel sets all four sides. A single pixel at
    // (3, 4) gives {3, 4, 4, 5}, right and bottom being exclusive; a blank canvas leaves right and
    // bottom at -1.
    RECT r{c.Width(), c.Height(), -1, -1};
    for (int y = 0; y < c.Height(); ++y)
        for (int x = 0; x < c.Width(); ++x)
            if (c.Rgb(x, y) != background) {
                r.left = std::min<LONG>(r.left, x);
                r.top = std::min<LONG>(r.top, y);
                r.right = std::max<LONG>(r.right, x + 1);
                r.bottom = std::max<LONG>(r.bottom, y + 1);
            }
    return r;
}

// A fatal failure in SetUp makes gtest skip the test body, so nothing is measured with another
// font by accident. TearDown drops the registration, which would otherwise carry over into the
// next test of the process.
class TextTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(plat::RegisterFontFile(u"", FontPath())) << FontPath(); }
    void TearDown() override { plat::ClearFontFiles(); }
};

// Measures with whatever font is selected into dc at the moment, so callers select first. The
// API's result is not checked here; sz starts at zero for that reason.
SIZE Extent(HDC dc, const char16_t* s) {
    SIZE sz{};
    GetTextExtentPoint32W(dc, s, static_cast<int>(std::u16string_view(s).size()), &sz);
    return sz;
}

// Canvas pixels read as 0x00RRGGBB while a COLORREF is 0x00BBGGRR: RGB(0, 0, 255) comes back from
// the canvas as 0x000000FF.
const uint32_t kWhite = 0x00FFFFFF;

}  // namespace

TEST_F(TextTest, MetricsFollowTheLogicalHeight) {
    // DejaVu Sans: 2048 units per em, Windows ascent 1901, descent 483.
    struct Case {
        // Ascent and descent are scaled and rounded separately, and the cell is their sum. For
        // -13: 13 * 1901 / 2048 = 12.07 gives 12, 13 * 483 / 2048 = 3.07 gives 3, the cell is 15,
        // and the internal leading is the cell less the em, 15 - 13 = 2.
        int height, ascent, descent, cell, internal;
    } cases[] = {
        {-13, 12, 3, 15, 2},  // em height 13
        {16, 13, 3, 16, 2},  // cell height 16: em round(16 * 2048 / 2384) = 14
        {-26, 24, 6, 30, 4},
    };
    Canvas c(4, 4);
    for (const Case& k : cases) {
        HFONT f = MakeFont(k.height);
        HGDIOBJ old = SelectObject(c.dc, f);
        TEXTMETRICW tm{};
        ASSERT_TRUE(GetTextMetricsW(c.dc, &tm));
        EXPECT_EQ(tm.tmAscent, k.ascent) << k.height;
        EXPECT_EQ(tm.tmDescent, k.descent) << k.height;
        EXPECT_EQ(tm.tmHeight, k.cell) << k.height;
        EXPECT_EQ(tm.tmInternalLeading, k.internal) << k.height;
        EXPECT_EQ(tm.tmWeight, FW_NORMAL);
        // The low bit of tmPitchAndFamily reads backwards from its name TMPF_FIXED_PITCH: set
        // means variable pitch.
        EXPECT_EQ(tm.tmPitchAndFamily & 1, 1) << "variable pitch";
        EXPECT_GT(tm.tmAveCharWidth, 0);
        // The font has to leave the DC before it is deleted; GDI does not allow deleting an object
        // that is still selected.
        SelectObject(c.dc, old);
        DeleteObject(f);
    }
}

TEST_F(TextTest, ExtentsAndWidthsAgree) {
    Canvas c(4, 4);
    HFONT f = MakeFont(-13);
    SelectObject(c.dc, f);
    SIZE ab = Extent(c.dc, u"ab"), a = Extent(c.dc, u"a"), b = Extent(c.dc, u"b"), none = Extent(c.dc, u"");
    // Holds only while widths are plain sums of advances, with no kerning between the pair.
    EXPECT_EQ(ab.cx, a.cx + b.cx);
    EXPECT_EQ(ab.cy, 15);
    EXPECT_EQ(none.cx, 0);
    // An empty string still has the height of a line, 12 + 3 = 15.
    EXPECT_EQ(none.cy, 15);
    EXPECT_GT(Extent(c.dc, u"W").cx, Extent(c.dc, u"i").cx);
    ABC abc[3];
    INT widths[3];
    ASSERT_TRUE(GetCharABCWidthsW(c.dc, 'a', 'c', abc));
    ASSERT_TRUE(GetCharWidth32W(c.dc, 'a', 'c', widths));
    // abcB is unsigned; without the cast the sum would become unsigned too, although abcA and abcC
    // may be negative.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(abc[i].abcA + static_cast<int>(abc[i].abcB) + abc[i].abcC, widths[i]) << i;
    EXPECT_EQ(widths[0], a.cx);
    int fit = -1, dx[3];
    SIZE all;
    SIZE abc3 = Extent(c.dc, u"abc");
    // dx receives running totals, not single advances, so dx[1] is the extent of "ab". The fit is
    // the number of leading characters whose total stays within the limit; the exact width still
    // admits all three.
    ASSERT_TRUE(GetTextExtentExPointW(c.dc, u"abc", 3, abc3.cx, &fit, dx, &all));
    EXPECT_EQ(fit, 3);
    EXPECT_EQ(dx[1], ab.cx);
    // One pixel less drops the "c". The array of totals is optional.
    ASSERT_TRUE(GetTextExtentExPointW(c.dc, u"abc", 3, abc3.cx - 1, &fit, nullptr, &all));
    EXPECT_EQ(fit, 2);
    // The character extra widens every character.
    SetTextCharacterExtra(c.dc, 2);
    // Two extra pixels for each of two characters make 4; the last character gets its share as
    // well.
    EXPECT_EQ(Extent(c.dc, u"ab").cx, ab.cx + 4);
    // Reset first, or the bold widths below would include the extra.
    SetTextCharacterExtra(c.dc, 0);
    // Synthetic bold is one pixel wider per character.
    HFONT bold = MakeFont(-13, FW_BOLD);
    SelectObject(c.dc, bold);
    EXPECT_EQ(Extent(c.dc, u"ab").cx, ab.cx + 2);
    // The stock font takes the place of the bold one so that neither created font is selected when
    // it is deleted.
    SelectObject(c.dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(f);
    DeleteObject(bold);
    EXPECT_FALSE(GetTextExtentPoint32W(c.dc, u"a", -1, &all));
}

TEST_F(TextTest, TextAlignmentPlacesTheRun) {
    Canvas c(80, 40);
    HFONT f = MakeFont(-13);
    SelectObject(c.dc, f);
    SetBkMode(c.dc, TRANSPARENT);
    SIZE sz = Extent(c.dc, u"Hxg");
    TEXTMETRICW tm;
    GetTextMetricsW(c.dc, &tm);
    // The font has ascent 12 and height 15, so for the reference y of 20 the cell top lies at 20
    // for TA_TOP, at 8 for TA_BASELINE and at 5 for TA_BOTTOM.
    struct Case {
        UINT align;
        int x0, y0;  // where the cell's top-left must lie for a reference point (40, 20)
    } cases[] = {
        {TA_LEFT | TA_TOP, 40, 20},
        {TA_RIGHT | TA_TOP, 40 - sz.cx, 20},
        {TA_CENTER | TA_TOP, 40 - sz.cx / 2, 20},
        {TA_LEFT | TA_BASELINE, 40, 20 - tm.tmAscent},
        {TA_LEFT | TA_BOTTOM, 40, 20 - tm.tmHeight},
    };
    for (const Case& k : cases) {
        c.Fill(kWhite);
        SetTextAlign(c.dc, k.align);
        ASSERT_TRUE(TextOutW(c.dc, 40, 20, u"Hxg", 3));
        RECT ink = Ink(c, kWhite);
        // Ink is only bounded by the cell, not equal to it, because glyphs leave blank columns and
        // rows around themselves.
        EXPECT_GE(ink.left, k.x0) << k.align;
        EXPECT_LE(ink.right, k.x0 + sz.cx) << k.align;
        EXPECT_GE(ink.top, k.y0) << k.align;
        EXPECT_LE(ink.bottom, k.y0 + tm.tmHeight) << k.align;
        // 'H' stands on the baseline; 'g' descends below it.
        EXPECT_EQ(ink.bottom - 1 > k.y0 + tm.tmAscent - 1, true) << k.align;
        // With ascent 12 the ink has to start at row 5 of the cell or higher, so the capital rises
        // at least 7 rows above the baseline. A run shifted down inside its cell would fail here.
        EXPECT_LT(ink.top, k.y0 + tm.tmAscent - 6) << k.align;
    }
    // TA_UPDATECP starts at the current position and moves it on.
    SetTextAlign(c.dc, TA_UPDATECP);
    MoveToEx(c.dc, 3, 4, nullptr);
    // The point (70, 30) is ignored in this mode; the run starts at (3, 4), and only x advances,
    // by the run's extent.
    TextOutW(c.dc, 70, 30, u"Hxg", 3);
    POINT cur;
    GetCurrentPositionEx(c.dc, &cur);
    EXPECT_EQ(cur.x, 3 + sz.cx);
    EXPECT_EQ(cur.y, 4);
    SelectObject(c.dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(f);
}

TEST_F(TextTest, OpaqueCellsAndClippedRectangles) {
    Canvas c(60, 30);
    c.Fill(kWhite);
    HFONT f = MakeFont(-13);
    SelectObject(c.dc, f);
    SetBkColor(c.dc, RGB(0, 0, 255));
    SetTextColor(c.dc, RGB(255, 0, 0));
    SIZE sz = Extent(c.dc, u"Ag");
    // No background mode has been set yet, so this counts on the DC starting out OPAQUE, the GDI
    // default.
    TextOutW(c.dc, 5, 5, u"Ag", 2);
    // The whole cell takes the background colour or the text colour.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 60; ++x) {
            bool inCell = x >= 5 && x < 5 + sz.cx && y >= 5 && y < 5 + sz.cy;
            uint32_t v = c.Rgb(x, y);
            if (inCell)
                EXPECT_TRUE(v == 0x000000FFu || v == 0x00FF0000u) << x << "," << y;
            else
                EXPECT_EQ(v, kWhite) << x << "," << y;
        }
    // ETO_OPAQUE fills its rectangle whatever the mode; ETO_CLIPPED cuts the glyphs.
    c.Fill(kWhite);
    SetBkMode(c.dc, TRANSPARENT);
    RECT r{0, 0, 12, 10};
    // Each side of the ink box proves one flag. The text starts at (2, 2), so ink at (0, 0) can
    // only come from the opaque fill; the four wide letters run past column 12 and below row 10,
    // so only clipping stops the ink there.
    ExtTextOutW(c.dc, 2, 2, ETO_OPAQUE | ETO_CLIPPED, &r, u"WWWW", 4, nullptr);
    RECT ink = Ink(c, kWhite);
    EXPECT_EQ(ink.left, 0);
    EXPECT_EQ(ink.top, 0);
    EXPECT_EQ(ink.right, 12);
    EXPECT_EQ(ink.bottom, 10);
    EXPECT_EQ(c.Rgb(0, 0), 0x000000FFu);
    // Fixed advances from dx.
    c.Fill(kWhite);
    // The second "i" starts 20 pixels after the first, far beyond its natural advance, so the ink
    // spans 20 plus the width of the stroke.
    INT dx[2] = {20, 20};
    ExtTextOutW(c.dc, 0, 0, 0, nullptr, u"ii", 2, dx);
    RECT two = Ink(c, kWhite);
    EXPECT_GE(two.right - two.left, 20);
    SelectObject(c.dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(f);
}

TEST_F(TextTest, DrawTextFormats) {
    Canvas c(120, 60);
    HFONT f = MakeFont(-13);
    SelectObject(c.dc, f);
    TEXTMETRICW tm;
    GetTextMetricsW(c.dc, &tm);
    const int H = tm.tmHeight;
    // DT_CALCRECT measures without drawing and writes the size back into r. As r.top is 0, the
    // returned height must equal r.bottom. The default width of 1000 leaves the short strings
    // unwrapped, so the cases that test wrapping pass their own.
    auto calc = [&](const char16_t* s, UINT fmt, int width = 1000) {
        RECT r{0, 0, width, 0};
        int h = DrawTextW(c.dc, s, -1, &r, fmt | DT_CALCRECT);
        EXPECT_EQ(h, r.bottom) << plat::ToUtf8(s);
        return r;
    };
    EXPECT_EQ(calc(u"Hello", DT_SINGLELINE).right, Extent(c.dc, u"Hello").cx);
    EXPECT_EQ(calc(u"Hello", DT_SINGLELINE).bottom, H);
    // "\r\n" counts as one break, not two, which makes three lines.
    EXPECT_EQ(calc(u"a\nb\r\nc", 0).bottom, 3 * H);
    EXPECT_EQ(calc(u"a\nb", DT_SINGLELINE).bottom, H) << "no line breaks on a single line";
    EXPECT_EQ(calc(u"aaa bbb", DT_WORDBREAK, Extent(c.dc, u"aaa b").cx).bottom, 2 * H);
    EXPECT_EQ(calc(u"aaa bbb", DT_WORDBREAK, Extent(c.dc, u"aaa bbb").cx).bottom, H);
    // Together with the case before, this pins the limit: a line exactly as wide as the rectangle
    // fits, one pixel less wraps.
    EXPECT_EQ(calc(u"aaa bbb", DT_WORDBREAK, Extent(c.dc, u"aaa bbb").cx - 1).bottom, 2 * H);
    // A word wider than the line stays whole on a line of its own.
    RECT longWord = calc(u"abcdefgh ij", DT_WORDBREAK, Extent(c.dc, u"abc").cx);
    EXPECT_EQ(longWord.bottom, 2 * H);
    EXPECT_EQ(longWord.right, Extent(c.dc, u"abcdefgh").cx);
    // "three four" is wider than "one two", so the words fall into three lines: "one two",
    // "three", "four".
    EXPECT_EQ(calc(u"one two three four", DT_WORDBREAK, Extent(c.dc, u"one two").cx).bottom, 3 * H);
    EXPECT_EQ(calc(u"&File", 0).right, Extent(c.dc, u"File").cx) << "the prefix is not drawn";
    EXPECT_EQ(calc(u"a&&b", 0).right, Extent(c.dc, u"a&b").cx);
    EXPECT_EQ(calc(u"&File", DT_NOPREFIX).right, Extent(c.dc, u"&File").cx);
    // Tab stops lie 8 average character widths apart. The "a" ends before the first stop, so "b"
    // starts exactly there.
    EXPECT_EQ(calc(u"a\tb", DT_EXPANDTABS).right, 8 * tm.tmAveCharWidth + Extent(c.dc, u"b").cx);
    // Centred on one line: the run's cell is centred in the rectangle.
    SetBkMode(c.dc, OPAQUE);
    SetBkColor(c.dc, RGB(0, 0, 0));
    SetTextColor(c.dc, RGB(0, 0, 0));
    c.Fill(kWhite);
    RECT box{10, 10, 110, 50};
    int h = DrawTextW(c.dc, u"Mid", -1, &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    SIZE mid = Extent(c.dc, u"Mid");
    RECT cell = Ink(c, kWhite);
    EXPECT_EQ(cell.left, 10 + (100 - mid.cx) / 2);
    EXPECT_EQ(cell.top, 10 + (40 - H) / 2);
    EXPECT_EQ(cell.bottom - cell.top, H);
    EXPECT_EQ(h, (40 - H) / 2 + H) << "the offset to the bottom of the text";
    c.Fill(kWhite);
    DrawTextW(c.dc, u"Mid", -1, &box, DT_RIGHT | DT_BOTTOM | DT_SINGLELINE);
    cell = Ink(c, kWhite);
    EXPECT_EQ(cell.right, 110);
    EXPECT_EQ(cell.bottom, 50);
    // The end ellipsis keeps the text inside; without it, the text is clipped.
    c.Fill(kWhite);
    RECT narrow{0, 0, 30, 20};
    DrawTextW(c.dc, u"A long label", -1, &narrow, DT_SINGLELINE | DT_END_ELLIPSIS);
    cell = Ink(c, kWhite);
    EXPECT_LE(cell.right, 30);
    // Works out the expected text independently of DrawText, dropping characters from the end
    // until the rest plus the dots fits in 30 pixels.
    std::u16string kept = u"A long label";
    while (!kept.empty() && Extent(c.dc, (kept + u"...").c_str()).cx > 30) kept.pop_back();
    // The full label has 12 characters; fewer proves that the width really forces a cut.
    EXPECT_LT(kept.size(), 12u);
    EXPECT_EQ(cell.right - cell.left, Extent(c.dc, (kept + u"...").c_str()).cx)
        << "the longest start that fits with the dots";
    c.Fill(kWhite);
    DrawTextW(c.dc, u"A long label", -1, &narrow, DT_SINGLELINE);
    EXPECT_EQ(Ink(c, kWhite).right, 30);
    c.Fill(kWhite);
    DrawTextW(c.dc, u"A long label", -1, &narrow, DT_SINGLELINE | DT_NOCLIP);
    // The canvas must stay wider than the label, or its own edge would cut the ink and hide the
    // full extent.
    EXPECT_EQ(Ink(c, kWhite).right, Extent(c.dc, u"A long label").cx);
    // Bad arguments.
    EXPECT_EQ(DrawTextW(c.dc, u"x", 1, nullptr, 0), 0);
    EXPECT_EQ(DrawTextW(reinterpret_cast<HDC>(0x42), u"x", 1, &box, 0), 0);
    SelectObject(c.dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(f);
}

TEST_F(TextTest, FaceNamesMatchInstalledFamilies) {
    // Without a registered file, fontconfig stands a DejaVu face in for
    // "Tahoma": the metrics equal those of the bundled copy.
    Canvas c(4, 4);
    HFONT bundled = MakeFont(-20);
    SelectObject(c.dc, bundled);
    TEXTMETRICW a, b;
    GetTextMetricsW(c.dc, &a);
    SIZE wa = Extent(c.dc, u"Tahoma stands in");
    // The bundled font has to be measured before this, and the second font created after it, so
    // that the second one is matched without the registered file.
    plat::ClearFontFiles();
    HFONT matched = MakeFont(-20);
    SelectObject(c.dc, matched);
    ASSERT_TRUE(GetTextMetricsW(c.dc, &b)) << "fonts-dejavu-core must be installed";
    EXPECT_EQ(a.tmHeight, b.tmHeight);
    EXPECT_EQ(a.tmAscent, b.tmAscent);
    EXPECT_EQ(Extent(c.dc, u"Tahoma stands in").cx, wa.cx);
    WCHAR face[LF_FACESIZE];
    // The count leaves out the terminator, and the name is the one asked for, not that of the face
    // standing in.
    EXPECT_EQ(GetTextFaceW(c.dc, LF_FACESIZE, face), 6);
    EXPECT_EQ(std::u16string(face), u"Tahoma");
    // A fixed-pitch face maps to the monospaced family.
    HFONT mono = MakeFont(-20, FW_NORMAL, false, false, 0, u"Courier New");
    SelectObject(c.dc, mono);
    EXPECT_EQ(Extent(c.dc, u"iii").cx, Extent(c.dc, u"WWW").cx);
    SelectObject(c.dc, GetStockObject(SYSTEM_FONT));
    for (HFONT f : {bundled, matched, mono}) DeleteObject(f);
    EXPECT_FALSE(plat::RegisterFontFile(u"x", "/nonexistent/font.ttf"));
}

TEST_F(TextTest, GoldenText) {
    Canvas c(180, 100);
    c.Fill(kWhite);
    SetBkMode(c.dc, TRANSPARENT);
    struct Line {
        HFONT font;
        const char16_t* text;
        COLORREF color;
    } lines[] = {
        {MakeFont(-13), u"Tahoma 13: AaBbQq 0123", RGB(0, 0, 0)},
        {MakeFont(-13, FW_BOLD), u"Bold: Alarm 42 %", RGB(160, 0, 0)},
        {MakeFont(-13, FW_NORMAL, true), u"Italic: Setpoint", RGB(0, 0, 160)},
        {MakeFont(16, FW_NORMAL, false, true), u"Underlined cell 16", RGB(0, 110, 0)},
    };
    // Lines start at 2, 18, 34 and 50. The last has a 16 pixel cell and ends at 66, just above the
    // box at 68.
    int y = 2;
    for (auto& l : lines) {
        HGDIOBJ old = SelectObject(c.dc, l.font);
        SetTextColor(c.dc, l.color);
        TextOutW(c.dc, 2, y, l.text, static_cast<int>(std::u16string_view(l.text).size()));
        y += 16;
        SelectObject(c.dc, old);
        DeleteObject(l.font);
    }
    HFONT small = MakeFont(-11);
    SelectObject(c.dc, small);
    SetTextColor(c.dc, RGB(255, 255, 255));
    SetBkMode(c.dc, OPAQUE);
    // The same colour as the brush, so the opaque text cells merge into the filled box.
    SetBkColor(c.dc, RGB(0, 90, 160));
    RECT box{2, 68, 110, 98};
    HBRUSH fill = CreateSolidBrush(RGB(0, 90, 160));
    FillRect(c.dc, &box, fill);
    DeleteObject(fill);
    DrawTextW(c.dc, u"&Start the pump\nand wait", -1, &box, DT_CENTER | DT_WORDBREAK);
    HFONT up = MakeFont(-12, FW_NORMAL, false, false, 900);
    SelectObject(c.dc, up);
    SetTextColor(c.dc, RGB(0, 0, 0));
    SetBkMode(c.dc, TRANSPARENT);
    // A quarter turn counterclockwise makes the run climb from its reference point, hence the
    // start near the bottom of the 100 pixel canvas.
    TextOutW(c.dc, 160, 95, u"Rotated 90", 10);
    SelectObject(c.dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(small);
    DeleteObject(up);
    EXPECT_GOLDEN(c.bmp, "text");
}

// Threads that draw at once share stock objects, the handle table and the
// glyph caches; each must get the picture a lone thread gets.
TEST_F(TextTest, ThreadsDrawingAtOnceGetTheSamePixels) {
    // Each call has its own canvas, font and output vector, so threads meet only in what the GDI
    // layer itself shares. Pixels are collected here and compared after the joins.
    auto scene = [](std::vector<uint32_t>& out) {
        Canvas c(90, 30);
        c.Fill(kWhite);
        HFONT f = MakeFont(-13, FW_BOLD);
        HGDIOBJ old = SelectObject(c.dc, f);
        // Stock objects are never deleted by their users, so the pen and brush may stay selected;
        // only the created font is put back.
        SelectObject(c.dc, GetStockObject(BLACK_PEN));
        SelectObject(c.dc, GetStockObject(LTGRAY_BRUSH));
        // The repeats keep the threads drawing at the same time for longer. Every offset stays on
        // the canvas: the right edge reaches at most 79 and the bottom 26.
        for (int i = 0; i < 20; ++i) {
            Rectangle(c.dc, i, i % 7, 60 + i, 20 + i % 7);
            RECT r{0, 0, 90, 30};
            DrawTextW(c.dc, u"Valve 7 open", -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        }
        SelectObject(c.dc, old);
        DeleteObject(f);
        out.clear();
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 90; ++x) out.push_back(c.Rgb(x, y));
    };
    std::vector<uint32_t> alone;
    scene(alone);
    std::vector<uint32_t> results[4];
    std::thread workers[4];
    // t is captured by value because the loop goes on changing it while the thread runs. Each
    // thread writes its own element of results, so no lock is needed.
    for (int t = 0; t < 4; ++t) workers[t] = std::thread([&, t] { scene(results[t]); });
    for (auto& w : workers) w.join();
    for (auto& r : results) EXPECT_EQ(r, alone);
}

// Text drawn into a monochrome strip and copied to colour takes the text and
// background colours of the destination: the same pixels as opaque text.
TEST_F(TextTest, MonochromeStripCopiesAsOpaqueText) {
    Canvas direct(40, 20), viaStrip(40, 20);
    HFONT f = MakeFont(-13);
    SelectObject(direct.dc, f);
    SIZE sz = Extent(direct.dc, u"Ab");
    HDC mem = CreateCompatibleDC(nullptr);
    HBITMAP strip = CreateBitmap(sz.cx, sz.cy, 1, 1, nullptr);
    HGDIOBJ oldBmp = SelectObject(mem, strip);
    HGDIOBJ oldFont = SelectObject(mem, f);
    // Sets every bit to 1, the value that a copy to colour turns into the destination's background
    // colour. The black text drawn next clears bits to 0, which become its text colour.
    PatBlt(mem, 0, 0, sz.cx, sz.cy, WHITENESS);
    SetBkMode(mem, TRANSPARENT);
    SetTextColor(mem, RGB(0, 0, 0));
    TextOutW(mem, 0, 0, u"Ab", 2);
    // Both canvases get the same colours, since BitBlt takes them from the destination DC and not
    // from mem, whose own text colour is black.
    for (Canvas* c : {&direct, &viaStrip}) {
        c->Fill(kWhite);
        SetTextColor(c->dc, RGB(200, 0, 0));
        SetBkColor(c->dc, RGB(0, 0, 90));
    }
    SetBkMode(direct.dc, OPAQUE);
    TextOutW(direct.dc, 3, 2, u"Ab", 2);
    BitBlt(viaStrip.dc, 3, 2, sz.cx, sz.cy, mem, 0, 0, SRCCOPY);
    // The text colour RGB(200, 0, 0) reads back as 0x00C80000 and the background RGB(0, 0, 90) as
    // 0x0000005A; comparing both covers glyphs and cell.
    EXPECT_EQ(viaStrip.Picture(0x00C80000), direct.Picture(0x00C80000));
    EXPECT_EQ(viaStrip.Picture(0x0000005A), direct.Picture(0x0000005A));
    // Guards against two blank pictures passing as equal.
    EXPECT_NE(direct.Picture(0x00C80000).find('#'), std::string::npos);
    // The font is selected into two DCs, so it has to leave mem here and direct.dc below before it
    // is deleted; the strip likewise leaves mem first.
    SelectObject(mem, oldFont);
    SelectObject(mem, oldBmp);
    DeleteObject(strip);
    DeleteDC(mem);
    SelectObject(direct.dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(f);
}
