// The button bars' command icons: every number a window asks for is a
// picture of its size (largest first, 32, 24 and 16 pixels), and the sheet
// of all of them on a button face matches its golden picture.
#include "platform/platform.h"

#include "platform/gdi/gdi.h"
#include "platform/ui/Resources.h"
#include "runtime/drawing/controls/ControlPictures.h"
#include "runtime/drawing/viewers/ViewerButtonIcons.h"
#include "tests/common/Canvas.h"
#include "tests/common/Golden.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Each row: a command's three sizes, then its disabled set when it has one.
const std::vector<std::vector<UINT>>& Rows() {
    // The lambda runs once, on the first call; later calls return the same vector, so the test
    // below can index Rows() again and again without building it anew.
    static const std::vector<std::vector<UINT>> rows = [] {
        std::vector<std::vector<UINT>> r = {
            {1597, 1595, 1594},
            {1618, 1620, 1619},
            {1589, 1588, 1587},
            {1593, 1592, 1591},
            {1596, 1599, 1598, 1621, 1623, 1622},
            {1603, 1602, 1601, 1624, 1626, 1625},
            {1606, 1605, 1604},
            {1615, 1614, 1613},
            {1612, 1611, 1610},
            {1609, 1608, 1607},
            {1697, 1699, 1698},
            {1685, 1687, 1686},
            {1636, 1635, 1634, 1633, 1638, 1637},
            {1642, 1641, 1640, 1639, 1644, 1643},
            {1666, 1665, 1664, 1660, 1668, 1667},
            {1630, 1632, 1631, 182, 184, 183},
        };
        // Alarm rows get six numbers, set 0 and then set 1, in the same size order as the fixed
        // rows, so that a number's place in its row still tells its size.
        for (int b = 0; b < viewericons::kAlarmButtons; ++b) {
            std::vector<UINT> row;
            for (int set = 0; set < 2; ++set)
                for (int i = 0; i < 3; ++i) row.push_back(viewericons::AlarmIcon(b, set, i));
            r.push_back(row);
        }
        return r;
    }();
    return rows;
}

}  // namespace

TEST(ButtonIcons, EveryCommandHasItsThreeSizesAndTheSheetMatchesItsGolden) {
    RegisterControlPictures();
    const int columns = 2, cell = 6 * 36 + 8, rowHeight = 36;
    // Adding one before the division rounds up for two columns: 17 commands would take 9 rows, the
    // last half empty. Another column count would need its own rounding term.
    const int rows = int(Rows().size() + 1) / columns;
    testgdi::Canvas canvas(columns * cell, rows * rowHeight);
    RECT all{0, 0, columns * cell, rows * rowHeight};
    HBRUSH face = CreateSolidBrush(0xC0C0C0);
    FillRect(canvas.dc, &all, face);
    DeleteObject(face);
    HDC mem = CreateCompatibleDC(canvas.dc);
    for (size_t r = 0; r < Rows().size(); ++r) {
        // Cells fill from left to right, then downwards: r = 3 gives column 1 and row 1, so left
        // is 224 and top is 36.
        const int left = int(r % columns) * cell, top = int(r / columns) * rowHeight;
        for (size_t i = 0; i < Rows()[r].size(); ++i) {
            const UINT id = Rows()[r][i];
            HBITMAP bmp = LoadBitmapW(nullptr, MAKEINTRESOURCEW(id));
            ASSERT_TRUE(bmp) << id;
            BITMAP bm{};
            GetObject(bmp, sizeof bm, &bm);
            // The size restarts with each set of three: i = 4 is the second picture of the second
            // set, so 24 pixels.
            const int size = (i % 3) == 0 ? 32 : (i % 3) == 1 ? 24 : 16;
            EXPECT_EQ(bm.bmWidth, size) << id;
            EXPECT_EQ(bm.bmHeight, size) << id;
            HGDIOBJ old = SelectObject(mem, bmp);
            // Pixels of the key colour 0xFF00FF are left out, so the grey face shows through
            // there.
            TransparentBlt(canvas.dc, left + 2 + int(i) * 36, top + 2, size, size, mem, 0, 0, size, size, 0xFF00FF);
            // A bitmap can't be deleted while it is selected into a device context, so the old one
            // goes back in first.
            SelectObject(mem, old);
            DeleteObject(bmp);
        }
    }
    DeleteDC(mem);
    EXPECT_EQ(testgolden::CompareGolden(canvas.bmp, "drawing/button_icons"), "");
}
