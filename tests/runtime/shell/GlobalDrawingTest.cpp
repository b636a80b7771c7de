// The process-wide drawing services: the system-colour tables behind colour
// words, and the pool of memory DCs that never holds more than eight and
// never loses one.
#include "platform/platform.h"

#include "platform/gdi/gdi.h"
#include "runtime/foundation/GeneralHelpers.h"
#include "runtime/shell/GlobalDrawing.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

TEST(GlobalDrawing, SystemColorTablesResolveColorWords) {
    CGlobalDrawing& gd = GetGlobalDrawing();
    gd.LoadSystemColors();
    EXPECT_EQ(gd.m_clrWindow, GetSysColor(COLOR_WINDOW));
    EXPECT_EQ(gd.m_clrButtonFace, GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(CString(u"WINDOWTEXT SysColor"), gd.SysColorName(0xC0000008));
    EXPECT_EQ(0xC0000008u, gd.SysColorRef(CString(u"WINDOWTEXT SysColor")));
    EXPECT_EQ(0u, gd.SysColorRef(CString(u"windowtext SysColor"))) << "names match exactly";

    const struct {
        COLORREF colour;
        int mode;
        COLORREF expected;
    } cases[] = {
        {0x00123456, 0, 0x00123456},  // a plain colour
        {0xFFFFFFFF, 0, 0xFFFFFFFF},  // no colour
        {0xC0000008, 0, GetSysColor(COLOR_WINDOWTEXT)},
        {0x80000005, 0, GetSysColor(COLOR_WINDOW)},  // bit 30 need not be set
        {0xC0000008, 1, 0x00000008},  // mode 1 clears the high byte
        {0x12ABCDEF, 1, 0x00ABCDEF},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, TranslateColor(c.colour, c.mode)) << std::hex << c.colour << " mode " << c.mode;
    // A number that is not in the list is added with 0.
    EXPECT_EQ(0u, TranslateColor(0xC0000777));
    EXPECT_EQ(0u, gd.SysColorByIndex(0x40000777));
}

TEST(GlobalDrawing, MemoryDCPoolKeepsAtMostEight) {
    CGlobalDrawing& gd = GetGlobalDrawing();
    std::vector<HDC> taken;
    for (int i = 0; i < 10; ++i) taken.push_back(gd.AcquireMemoryDC());
    std::set<HDC> distinct(taken.begin(), taken.end());
    EXPECT_EQ(distinct.size(), 10u);
    for (HDC dc : taken) EXPECT_NE(dc, nullptr);
    for (HDC dc : taken) gd.ReturnMemoryDC(dc);
    // Eight come back from the pool, then new ones are made.
    std::set<HDC> again;
    for (int i = 0; i < 8; ++i) again.insert(gd.AcquireMemoryDC());
    for (HDC dc : again) EXPECT_TRUE(distinct.count(dc)) << "pooled DCs are reused";
    HDC fresh = gd.AcquireMemoryDC();
    EXPECT_NE(fresh, nullptr);
    gd.ReturnMemoryDC(fresh);
    for (HDC dc : again) gd.ReturnMemoryDC(dc);
}

TEST(GlobalDrawing, DefaultFontIsTahomaOfEightPoints) {
    LOGFONTW lf;
    std::memset(&lf, 0x55, sizeof lf);
    const LONG height = InitDefaultLogFont(lf);
    EXPECT_EQ(height, lf.lfHeight);
    EXPECT_EQ(-(96 * 8) / 72, lf.lfHeight);  // the built-in 96 pixels per inch
    EXPECT_EQ(std::u16string(u"Tahoma"), std::u16string(lf.lfFaceName));
    EXPECT_EQ(400, lf.lfWeight);
    EXPECT_EQ(0, lf.lfItalic);
}
