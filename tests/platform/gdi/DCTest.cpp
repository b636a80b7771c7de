// Device contexts: object selection rules, saved states, origins, clipping
// (application clip on top of a surface DC's system clip), pixel access,
// device capabilities and bad handles.
#include "platform/platform.h"

#include "tests/platform/gdi/GdiTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

using gditest::Canvas;

namespace {

// Each drawing test fills its canvas with white first, so pixels of this value show as # in the
// expected pictures and the rest as dots.
const uint32_t kInk = 0x00000000;  // BLACKNESS

}  // namespace

TEST(DCTest, ObjectSelectionRules) {
    // The count is taken before the inner block, so the comparison after it fails if any object
    // made inside is still alive.
    size_t before = plat::GdiObjectCount();
    {
        HDC a = CreateCompatibleDC(nullptr), b = CreateCompatibleDC(nullptr);
        EXPECT_EQ(GetObjectType(a), static_cast<DWORD>(OBJ_MEMDC));
        HBITMAP bmp = CreateCompatibleBitmap(nullptr, 8, 8);
        BITMAP bm{};
        GetObject(bmp, sizeof bm, &bm);
        EXPECT_EQ(bm.bmBitsPixel, plat::GetScreenFormat().bitsPerPixel) << "a NULL DC means the screen";
        // SelectObject hands back the object it replaces. This initial bitmap has to go back into
        // the DC further down before the second DC can accept bmp.
        HGDIOBJ initial = SelectObject(a, bmp);
        ASSERT_NE(initial, nullptr);
        EXPECT_EQ(GetObjectType(initial), static_cast<DWORD>(OBJ_BITMAP));
        EXPECT_EQ(SelectObject(b, bmp), nullptr) << "one memory DC at a time";
        EXPECT_FALSE(DeleteObject(bmp)) << "selected bitmaps cannot be deleted";
        HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
        HGDIOBJ oldBrush = SelectObject(a, brush);
        EXPECT_EQ(oldBrush, GetStockObject(WHITE_BRUSH));
        EXPECT_FALSE(DeleteObject(brush));
        SelectObject(a, oldBrush);
        EXPECT_TRUE(DeleteObject(brush));
        EXPECT_EQ(SelectObject(a, initial), bmp);
        // The bitmap stays selected here on purpose: the DC is deleted next, and only that frees
        // the bitmap for DeleteObject.
        EXPECT_NE(SelectObject(b, bmp), nullptr);
        DeleteDC(b);
        EXPECT_TRUE(DeleteObject(bmp)) << "deleting the DC releases its bitmap";
        EXPECT_TRUE(DeleteObject(GetStockObject(BLACK_PEN))) << "stock objects ignore DeleteObject";
        DeleteDC(a);
    }
    EXPECT_EQ(plat::GdiObjectCount(), before);
    // Bad handles give errors.
    HDC bad = reinterpret_cast<HDC>(0x5555);
    EXPECT_EQ(SelectObject(bad, GetStockObject(BLACK_PEN)), nullptr);
    EXPECT_FALSE(DeleteDC(bad));
    EXPECT_FALSE(DeleteObject(reinterpret_cast<HGDIOBJ>(0x5555)));
    EXPECT_EQ(GetPixel(bad, 0, 0), CLR_INVALID);
    EXPECT_FALSE(BitBlt(bad, 0, 0, 1, 1, nullptr, 0, 0, BLACKNESS));
    EXPECT_EQ(GetObjectType(nullptr), 0u);
    EXPECT_EQ(CreateDIBSection(nullptr, nullptr, DIB_RGB_COLORS, nullptr, nullptr, 0), nullptr);
}

// Thousands of live handles, deleted in a scattered order while others are
// made: each live handle keeps naming its own object, a deleted one names
// none, and no handle comes back.
TEST(DCTest, HandlesStayTheirsThroughManyMadeAndDeleted) {
    const size_t before = plat::GdiObjectCount();
    // Pairs a handle with the colour its brush was made with; the colour is the identity that
    // check looks up again.
    struct Live {
        HBRUSH h;
        COLORREF c;
    };
    std::vector<Live> live;
    std::vector<HBRUSH> dead;
    // Entries are not removed when a brush is deleted, so insertion fails if a new handle repeats
    // any earlier one, live or dead.
    std::set<HBRUSH> seen;
    int made = 0;
    auto make = [&](int n) {
        for (int i = 0; i < n; ++i, ++made) {
            // The product wraps modulo 2^32. Because the multiplier is odd, the low 24 bits differ
            // for any 2^24 consecutive counts, far more than are made here, so no two brushes
            // share a colour and a handle naming the wrong brush is noticed.
            const COLORREF c = static_cast<COLORREF>(made * 2654435761u) & 0xFFFFFF;
            live.push_back({CreateSolidBrush(c), c});
            EXPECT_TRUE(seen.insert(live.back().h).second) << "handle " << live.back().h << " came back";
        }
    };
    // Deletes the live brushes [from, to) of every step-th.
    auto drop = [&](size_t from, size_t to, size_t step) {
        // Survivors are collected in a second vector and swapped in at the end, which keeps their
        // order and leaves the indices steady during the walk. With from 0 and step 3, indices 0,
        // 3, 6 and so on are deleted.
        std::vector<Live> kept;
        for (size_t i = 0; i < live.size(); ++i) {
            if (i >= from && i < to && (i - from) % step == 0) {
                EXPECT_TRUE(DeleteObject(live[i].h));
                dead.push_back(live[i].h);
            } else {
                kept.push_back(live[i]);
            }
        }
        live.swap(kept);
    };
    // Mismatches are summed into one number, so a broken table gives one failure and not
    // thousands. The object count is compared as well, which catches objects that leaked although
    // their handles no longer answer.
    auto check = [&](const char* when) {
        int wrong = 0;
        for (const Live& l : live) {
            LOGBRUSH lb{};
            // A live handle must return a full LOGBRUSH with its own colour; for a deleted handle,
            // the loop below expects a size of 0.
            wrong += GetObjectW(l.h, sizeof lb, &lb) != sizeof lb || lb.lbColor != l.c;
        }
        for (HBRUSH h : dead) {
            LOGBRUSH lb{};
            wrong += GetObjectW(h, sizeof lb, &lb) != 0;
        }
        EXPECT_EQ(wrong, 0) << when;
        EXPECT_EQ(plat::GdiObjectCount(), before + live.size()) << when;
    };
    make(5000);
    check("made");
    drop(0, live.size(), 3);
    check("every third deleted");
    make(3000);
    check("more made into the holes");
    drop(100, 1100, 1);
    check("a run deleted");
    drop(0, live.size(), 2);
    make(500);
    check("every second deleted, more made");
    // Handles made and deleted by the tens of thousands, one in 37 kept:
    // the kept ones lie farther apart than the table is wide and share slots.
    for (int round = 0; round < 40000; ++round) {
        make(1);
        // Rounds 0, 37, 74 and so on skip the deletion, which leaves 1,082 of the 40,000 brushes
        // in live.
        if (round % 37 == 0) continue;
        EXPECT_TRUE(DeleteObject(live.back().h));
        if (dead.size() < 4000) dead.push_back(live.back().h);
        // make(1) appended the brush at the back, so removing the last element drops exactly the
        // one just deleted.
        live.pop_back();
    }
    check("kept among many made and deleted");
    drop(0, live.size(), 3);
    // The size is read again after the previous call, so this removes the first half of what that
    // call left.
    drop(0, live.size() / 2, 1);
    check("scattered and in a run, deleted among shared slots");
    // Reversing the list makes the last deletions run from the newest brush to the oldest.
    std::reverse(live.begin(), live.end());
    drop(0, live.size(), 1);
    check("all deleted");
}

TEST(DCTest, SaveAndRestoreState) {
    Canvas c(4, 4);
    SetTextColor(c.dc, RGB(1, 1, 1));
    SetViewportOrgEx(c.dc, 1, 1, nullptr);
    // Level 1 holds text colour (1,1,1) and origin (1,1). The changes up to the next SaveDC belong
    // to level 2.
    int one = SaveDC(c.dc);
    EXPECT_EQ(one, 1);
    SetTextColor(c.dc, RGB(2, 2, 2));
    SetViewportOrgEx(c.dc, 2, 2, nullptr);
    IntersectClipRect(c.dc, 0, 0, 1, 1);
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(9, 9, 9));
    SelectObject(c.dc, pen);
    EXPECT_EQ(SaveDC(c.dc), 2);
    SetTextColor(c.dc, RGB(3, 3, 3));
    // A negative argument counts back from the latest save, so -1 restores level 2 and leaves
    // level 1 in place. The positive argument below names a level directly.
    EXPECT_TRUE(RestoreDC(c.dc, -1));
    EXPECT_EQ(GetTextColor(c.dc), RGB(2, 2, 2));
    EXPECT_TRUE(RestoreDC(c.dc, one));
    EXPECT_EQ(GetTextColor(c.dc), RGB(1, 1, 1));
    POINT org;
    GetViewportOrgEx(c.dc, &org);
    EXPECT_EQ(org.x, 1);
    RECT box;
    EXPECT_EQ(GetClipBox(c.dc, &box), SIMPLEREGION);
    // The bitmap is 4 pixels wide and the restored viewport origin is 1, so the right edge in
    // logical units is 4 - 1 = 3.
    EXPECT_EQ(box.right, 3) << "the clip set after the save is gone; the box is logical";
    EXPECT_TRUE(DeleteObject(pen)) << "restoring deselected the pen";
    EXPECT_FALSE(RestoreDC(c.dc, 1)) << "that level was consumed";
}

TEST(DCTest, OriginsAndClipping) {
    Canvas c(6, 4);
    c.Fill(0x00FFFFFF);
    SetViewportOrgEx(c.dc, 2, 0, nullptr);
    SetWindowOrgEx(c.dc, 1, 0, nullptr);  // logical x maps to x + 1
    // Device position is logical minus window origin plus viewport origin: columns 0 and 1 become
    // 0 - 1 + 2 = 1 and 2, while rows 1 and 2 stay as they are.
    EXPECT_TRUE(PatBlt(c.dc, 0, 1, 2, 2, BLACKNESS));
    EXPECT_EQ(c.Picture(kInk), "......\n.##...\n.##...\n......\n");
    POINT p{0, 0};
    LPtoDP(c.dc, &p, 1);
    EXPECT_EQ(p.x, 1);
    SetViewportOrgEx(c.dc, 0, 0, nullptr);
    SetWindowOrgEx(c.dc, 0, 0, nullptr);

    // Clip regions are in device units: select, intersect and exclude.
    c.Fill(0x00FFFFFF);
    HRGN rgn = CreateRectRgn(1, 0, 5, 4);
    EXPECT_EQ(SelectClipRgn(c.dc, rgn), SIMPLEREGION);
    DeleteObject(rgn);  // the DC keeps a copy
    // The hole covers columns 2 and 3 of rows 1 and 2. One rectangle can no longer describe the
    // clip, hence COMPLEXREGION, yet the bounding box below still runs from 1 to 5.
    EXPECT_EQ(ExcludeClipRect(c.dc, 2, 1, 4, 3), COMPLEXREGION);
    EXPECT_TRUE(PatBlt(c.dc, 0, 0, 6, 4, BLACKNESS));
    EXPECT_EQ(c.Picture(kInk), ".####.\n.#..#.\n.#..#.\n.####.\n");
    RECT box;
    EXPECT_EQ(GetClipBox(c.dc, &box), COMPLEXREGION);
    EXPECT_EQ(box.left, 1);
    EXPECT_EQ(box.right, 5);
    EXPECT_EQ(GetPixel(c.dc, 0, 0), CLR_INVALID) << "outside the clip";
    EXPECT_EQ(GetPixel(c.dc, 1, 0), RGB(0, 0, 0));
    // GetClipRgn writes into a region that already exists, so an empty one is made first. It
    // returns 1 when an application clip is set and 0 when there is none.
    HRGN copy = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(GetClipRgn(c.dc, copy), 1);
    EXPECT_FALSE(PtInRegion(copy, 2, 1));
    EXPECT_EQ(SelectClipRgn(c.dc, nullptr), SIMPLEREGION);
    EXPECT_EQ(GetClipRgn(c.dc, copy), 0);
    // An empty rectangle gives a clip that lets nothing through, which differs from having no
    // clip, the state set just above by passing nullptr.
    EXPECT_EQ(IntersectClipRect(c.dc, 3, 3, 3, 3), NULLREGION);
    EXPECT_EQ(GetClipBox(c.dc, &box), NULLREGION);
    DeleteObject(copy);
}

TEST(DCTest, SurfaceDCHasDeviceOriginAndSystemClip) {
    Canvas surface(8, 6);
    surface.Fill(0x00FFFFFF);
    // A window at (2,1) of which only (2,1)-(6,4) of the surface is visible.
    HRGN visible = CreateRectRgn(2, 1, 6, 4);
    // The region is in surface coordinates, and the DC's point (0,0) lies at surface (2,1). That
    // is why the clip box below reads 6 - 2 = 4 wide and 4 - 1 = 3 high.
    HDC dc = plat::CreateSurfaceDC(surface.bmp, 2, 1, visible);
    ASSERT_NE(dc, nullptr);
    DeleteObject(visible);
    EXPECT_EQ(plat::GetSurfaceDCBitmap(dc), surface.bmp);
    // The rectangle overshoots the visible part on every side, so only the system clip can produce
    // the expected picture.
    EXPECT_TRUE(PatBlt(dc, -1, -1, 20, 20, BLACKNESS));
    EXPECT_EQ(surface.Picture(kInk), "........\n..####..\n..####..\n..####..\n........\n........\n");
    RECT box;
    EXPECT_EQ(GetClipBox(dc, &box), SIMPLEREGION);
    EXPECT_EQ(box.left, 0);
    EXPECT_EQ(box.top, 0);
    EXPECT_EQ(box.right, 4);
    EXPECT_EQ(box.bottom, 3);
    // The application clip is intersected with the system clip; the
    // application's viewport origin adds to the device origin.
    surface.Fill(0x00FFFFFF);
    // Relative to the device origin, this clip covers surface columns from 3 and rows 1 and 2. The
    // fill below is five rows tall, but only those two rows may turn black.
    HRGN app = CreateRectRgn(1, 0, 10, 2);
    SelectClipRgn(dc, app);
    DeleteObject(app);
    SetViewportOrgEx(dc, 1, 0, nullptr);
    EXPECT_TRUE(PatBlt(dc, 0, 0, 1, 5, BLACKNESS));  // device column 1 = surface column 3
    EXPECT_EQ(surface.Picture(kInk), "........\n...#....\n...#....\n........\n........\n........\n");
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0, 0, 0));
    // Moving the window moves the origin and replaces the system clip.
    HRGN all = CreateRectRgn(0, 0, 8, 6);
    EXPECT_TRUE(plat::SetSurfaceDCOrigin(dc, 0, 0, all));
    DeleteObject(all);
    SetViewportOrgEx(dc, 0, 0, nullptr);
    SelectClipRgn(dc, nullptr);
    surface.Fill(0x00FFFFFF);
    EXPECT_TRUE(PatBlt(dc, 0, 0, 1, 1, BLACKNESS));
    EXPECT_EQ(surface.Rgb(0, 0), 0u);
    EXPECT_EQ(SelectObject(dc, CreateCompatibleBitmap(nullptr, 1, 1)), nullptr) << "no bitmaps in window DCs";
    EXPECT_TRUE(DeleteDC(dc));
    HDC mem = CreateCompatibleDC(nullptr);
    HBITMAP initial = static_cast<HBITMAP>(GetCurrentObject(mem, OBJ_BITMAP));
    EXPECT_EQ(plat::CreateSurfaceDC(initial, 0, 0, nullptr), nullptr) << "the initial 1x1 bitmap is no surface";
    DeleteDC(mem);
    EXPECT_EQ(plat::CreateSurfaceDC(reinterpret_cast<HBITMAP>(0x99), 0, 0, nullptr), nullptr);
}

TEST(DCTest, DeviceCapsFollowTheScreenFormat) {
    // The screen format is shared by the whole process, so it is kept here and put back at the
    // end; otherwise later tests would run at 16 bits and 640 by 480.
    plat::ScreenFormat keep = plat::GetScreenFormat();
    ASSERT_TRUE(plat::SetScreenFormat(16, 640, 480));
    EXPECT_EQ(GetDeviceCaps(nullptr, BITSPIXEL), 16);
    EXPECT_EQ(GetDeviceCaps(nullptr, HORZRES), 640);
    EXPECT_EQ(GetDeviceCaps(nullptr, VERTRES), 480);
    EXPECT_EQ(GetDeviceCaps(nullptr, LOGPIXELSX), keep.dpi);
    // The width in millimetres is pixels times 25.4 over the dpi, rounded to nearest in integers.
    // At 96 dpi, 162560 / 960 is 169 with remainder 320; twice that is below 960, so the result
    // stays 169.
    EXPECT_EQ(GetDeviceCaps(nullptr, HORZSIZE),
              640 * 254 / (keep.dpi * 10) + ((640 * 254) % (keep.dpi * 10) * 2 >= keep.dpi * 10 ? 1 : 0));
    HBITMAP b = CreateCompatibleBitmap(nullptr, 2, 2);
    BITMAP bm{};
    GetObject(b, sizeof bm, &bm);
    EXPECT_EQ(bm.bmBitsPixel, 16);
    EXPECT_EQ(bm.bmWidthBytes, 4);
    DeleteObject(b);
    EXPECT_FALSE(plat::SetScreenFormat(24, 640, 480));
    EXPECT_FALSE(plat::SetScreenFormat(32, 0, 480));
    ASSERT_TRUE(plat::SetScreenFormat(keep.bitsPerPixel, keep.width, keep.height));
}

TEST(DCTest, DibSectionLayoutAndBits) {
    // Bottom-up sections keep row 0 at the end of the memory.
    Canvas up(3, 2, 32, false);
    SetPixel(up.dc, 0, 0, RGB(1, 2, 3));
    // With three pixels per row, the top row is the second one in memory and starts at index 3.
    // The mask ignores the top byte.
    EXPECT_EQ(static_cast<uint32_t*>(up.bits)[3] & 0xFFFFFF, 0x00010203u);
    DIBSECTION ds{};
    ASSERT_EQ(GetObject(up.bmp, sizeof ds, &ds), static_cast<int>(sizeof ds));
    EXPECT_EQ(ds.dsBm.bmBits, up.bits);
    EXPECT_EQ(ds.dsBmih.biHeight, 2);
    EXPECT_EQ(ds.dsBm.bmWidthBytes, 12);
    // GetDIBits hands out rows in the asked order and format.
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = 3;
    // The negative height asks for the top row first, although the section itself is stored
    // bottom-up.
    bi.bmiHeader.biHeight = -2;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 24;
    // Three pixels of 3 bytes make 9 bytes, and DIB rows are padded to a multiple of four, hence
    // 12. Bytes within a pixel run blue, green, red.
    uint8_t rows[2][12] = {};
    EXPECT_EQ(GetDIBits(up.dc, up.bmp, 0, 2, rows, &bi, DIB_RGB_COLORS), 2);
    EXPECT_EQ(rows[0][0], 3);
    EXPECT_EQ(rows[0][1], 2);
    EXPECT_EQ(rows[0][2], 1);
    // 1-bit sections use their colour table.
    Canvas mono(9, 1, 1);
    EXPECT_EQ(SetPixel(mono.dc, 8, 0, RGB(200, 200, 200)), RGB(255, 255, 255));
    // Pixel 8 is the first pixel of the second byte, and the leftmost pixel sits in the highest
    // bit.
    EXPECT_EQ(static_cast<uint8_t*>(mono.bits)[1], 0x80);
    // Absurd sizes and formats are refused.
    bi.bmiHeader.biWidth = 30000;
    bi.bmiHeader.biHeight = 30000;
    bi.bmiHeader.biBitCount = 32;
    // Starting from a non-null value proves that the failing call itself clears the pointer.
    void* bits = reinterpret_cast<void*>(1);
    EXPECT_EQ(CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
    EXPECT_EQ(bits, nullptr);
    bi.bmiHeader.biWidth = 4;
    bi.bmiHeader.biBitCount = 7;
    EXPECT_EQ(CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
}

TEST(DCTest, PalettesAreKeptAndSelected) {
    HDC dc = CreateCompatibleDC(nullptr);
    // LOGPALETTE declares room for a single entry, so this struct repeats its layout with three
    // and is cast when passed.
    struct {
        WORD version, count;
        PALETTEENTRY e[3];
    } lp{0x300, 3, {{255, 0, 0, 0}, {0, 255, 0, 0}, {0, 0, 255, 0}}};
    HPALETTE pal = CreatePalette(reinterpret_cast<LOGPALETTE*>(&lp));
    ASSERT_NE(pal, nullptr);
    WORD n = 0;
    EXPECT_EQ(GetObject(pal, sizeof n, &n), 2);
    EXPECT_EQ(n, 3);
    HPALETTE old = SelectPalette(dc, pal, FALSE);
    EXPECT_EQ(old, GetStockObject(DEFAULT_PALETTE));
    EXPECT_EQ(RealizePalette(dc), 0u);
    EXPECT_FALSE(DeleteObject(pal)) << "selected";
    EXPECT_EQ(GetNearestPaletteIndex(pal, RGB(10, 240, 3)), 1u);
    PALETTEENTRY e[3];
    // Five entries are asked for from index 1, but only indices 1 and 2 exist, so two come back
    // and e[1] is the blue one.
    EXPECT_EQ(GetPaletteEntries(pal, 1, 5, e), 2u);
    EXPECT_EQ(e[1].peBlue, 255);
    EXPECT_EQ(SelectPalette(dc, old, FALSE), pal);
    EXPECT_TRUE(DeleteObject(pal));
    DeleteDC(dc);
    EXPECT_EQ(CreatePalette(nullptr), nullptr);
    // Nearest colours follow the surface format.
    Canvas c16(1, 1, 16);
    // Five bits of red and blue and six of green remain, so 255 becomes 248, 252 and 248.
    EXPECT_EQ(GetNearestColor(c16.dc, RGB(255, 255, 255)), RGB(248, 252, 248));
}
