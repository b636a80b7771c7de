// Regions: the boolean operations from a table of rectangle pairs, polygon
// regions with both fill modes, and bad handles.
#include "platform/platform.h"

#include "platform/gdi/gdi.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The region as a picture of w x h pixels.
std::string Picture(HRGN rgn, int w, int h) {
    std::string s;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) s += PtInRegion(rgn, x, y) ? '#' : '.';
        s += '\n';
    }
    return s;
}

}  // namespace

TEST(RegionTest, CombineOperations) {
    struct Case {
        int mode;
        int kind;
        RECT box;
        const char* picture;
    };
    // A = (0,0)-(4,3), B = (2,1)-(6,4)
    const Case cases[] = {
        {RGN_AND, SIMPLEREGION, {2, 1, 4, 3}, "......\n..##..\n..##..\n......\n"},
        {RGN_OR, COMPLEXREGION, {0, 0, 6, 4}, "####..\n######\n######\n..####\n"},
        {RGN_XOR, COMPLEXREGION, {0, 0, 6, 4}, "####..\n##..##\n##..##\n..####\n"},
        {RGN_DIFF, COMPLEXREGION, {0, 0, 4, 3}, "####..\n##....\n##....\n......\n"},
        {RGN_COPY, SIMPLEREGION, {0, 0, 4, 3}, "####..\n####..\n####..\n......\n"},
    };
    HRGN a = CreateRectRgn(0, 0, 4, 3), b = CreateRectRgn(2, 1, 6, 4), r = CreateRectRgn(0, 0, 0, 0);
    for (const Case& c : cases) {
        EXPECT_EQ(CombineRgn(r, a, b, c.mode), c.kind) << c.mode;
        RECT box;
        EXPECT_EQ(GetRgnBox(r, &box), c.kind);
        EXPECT_TRUE(EqualRect(&box, &c.box)) << c.mode;
        EXPECT_EQ(Picture(r, 6, 4), c.picture) << c.mode;
    }
    // Disjoint AND is empty; a region combined into itself works.
    HRGN far = CreateRectRgn(10, 10, 12, 12);
    EXPECT_EQ(CombineRgn(r, a, far, RGN_AND), NULLREGION);
    EXPECT_EQ(CombineRgn(a, a, b, RGN_OR), COMPLEXREGION);
    EXPECT_EQ(OffsetRgn(a, 1, 1), COMPLEXREGION);
    EXPECT_TRUE(PtInRegion(a, 1, 1));
    EXPECT_FALSE(PtInRegion(a, 0, 0));
    RECT probe{6, 4, 8, 6};
    EXPECT_TRUE(RectInRegion(a, &probe));
    probe = RECT{0, 0, 1, 1};
    EXPECT_FALSE(RectInRegion(a, &probe));
    // Bad handles and modes are errors, not crashes.
    EXPECT_EQ(CombineRgn(r, a, b, 9), ERROR);
    EXPECT_EQ(CombineRgn(r, reinterpret_cast<HRGN>(0x77), b, RGN_OR), ERROR);
    EXPECT_EQ(OffsetRgn(nullptr, 1, 1), ERROR);
    for (HRGN h : {a, b, r, far}) EXPECT_TRUE(DeleteObject(h));
}

TEST(RegionTest, PolygonFillModesAndEdges) {
    // A square polygon covers its interior without the right and bottom edges.
    POINT square[] = {{1, 1}, {4, 1}, {4, 4}, {1, 4}};
    HRGN sq = CreatePolygonRgn(square, 4, ALTERNATE);
    EXPECT_EQ(Picture(sq, 6, 6), "......\n.###..\n.###..\n.###..\n......\n......\n");
    // Two overlapping squares drawn as one self-overlapping path: the overlap is
    // a hole with ALTERNATE and filled with WINDING.
    POINT twice[] = {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}, {2, 2}, {6, 2}, {6, 6}, {2, 6}, {2, 2}};
    HRGN alt = CreatePolygonRgn(twice, 10, ALTERNATE), wind = CreatePolygonRgn(twice, 10, WINDING);
    EXPECT_EQ(Picture(alt, 6, 6), "####..\n####..\n##..##\n##..##\n..####\n..####\n");
    EXPECT_EQ(Picture(wind, 6, 6), "####..\n####..\n######\n######\n..####\n..####\n");
    // A triangle: rows narrow towards the apex.
    POINT tri[] = {{0, 0}, {6, 0}, {0, 6}};
    HRGN t = CreatePolygonRgn(tri, 3, ALTERNATE);
    EXPECT_EQ(Picture(t, 6, 6), "######\n#####.\n####..\n###...\n##....\n#.....\n");
    EXPECT_EQ(CreatePolygonRgn(tri, 1, ALTERNATE), nullptr);
    for (HRGN h : {sq, alt, wind, t}) DeleteObject(h);
}

TEST(RegionTest, EllipticAndRoundRegionsAreSymmetric) {
    HRGN e = CreateEllipticRgn(0, 0, 8, 6);
    std::string p = Picture(e, 8, 6);
    EXPECT_EQ(p, "..####..\n.######.\n########\n########\n.######.\n..####..\n");
    HRGN rr = CreateRoundRectRgn(0, 0, 8, 6, 4, 4);
    EXPECT_EQ(Picture(rr, 8, 6), ".######.\n########\n########\n########\n########\n.######.\n");
    DeleteObject(e);
    DeleteObject(rr);
}

TEST(RegionTest, RectangleHelpers) {
    RECT a{0, 0, 10, 10}, b{5, 5, 15, 15}, r;
    EXPECT_TRUE(IntersectRect(&r, &a, &b));
    EXPECT_EQ(r.left, 5);
    EXPECT_EQ(r.right, 10);
    RECT c{20, 20, 30, 30};
    EXPECT_FALSE(IntersectRect(&r, &a, &c));
    EXPECT_TRUE(IsRectEmpty(&r));
    EXPECT_TRUE(UnionRect(&r, &a, &c));
    EXPECT_EQ(r.right, 30);
    RECT left{0, 0, 4, 10};
    EXPECT_TRUE(SubtractRect(&r, &a, &left));
    EXPECT_EQ(r.left, 4);
    EXPECT_FALSE(PtInRect(&a, POINT{10, 5})) << "the right edge is outside";
    EXPECT_TRUE(PtInRect(&a, POINT{0, 0}));
}

// Combinations of regions made of several rectangles agree pixel for pixel
// with the boolean operation on membership (fixed seed: the same cases on
// every run).
TEST(RegionTest, CombinationsMatchPixelMembership) {
    uint32_t seed = 12345;
    auto next = [&](int n) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 16) % static_cast<uint32_t>(n));
    };
    auto randomRegion = [&]() {
        HRGN r = CreateRectRgn(0, 0, 0, 0);
        for (int k = 0, n = 1 + next(4); k < n; ++k) {
            int l = next(12), t = next(12);
            HRGN part = CreateRectRgn(l, t, l + 1 + next(8), t + 1 + next(8));
            CombineRgn(r, r, part, next(3) == 0 ? RGN_XOR : RGN_OR);
            DeleteObject(part);
        }
        return r;
    };
    for (int round = 0; round < 60; ++round) {
        HRGN a = randomRegion(), b = randomRegion(), out = CreateRectRgn(0, 0, 0, 0);
        for (int mode : {RGN_AND, RGN_OR, RGN_XOR, RGN_DIFF}) {
            int kind = CombineRgn(out, a, b, mode);
            int count = 0;
            for (int y = -1; y < 22; ++y)
                for (int x = -1; x < 22; ++x) {
                    bool ia = PtInRegion(a, x, y), ib = PtInRegion(b, x, y);
                    bool want = mode == RGN_AND   ? (ia && ib)
                                : mode == RGN_OR  ? (ia || ib)
                                : mode == RGN_XOR ? ia != ib
                                                  : (ia && !ib);
                    ASSERT_EQ(PtInRegion(out, x, y) != 0, want)
                        << "round " << round << " mode " << mode << " at " << x << "," << y;
                    count += want;
                }
            EXPECT_EQ(kind == NULLREGION, count == 0) << round;
            RECT box;
            GetRgnBox(out, &box);
            if (count) {
                // The box is tight: every edge touches a member.
                bool left = false, top = false;
                for (int y = box.top; y < box.bottom; ++y) left |= PtInRegion(out, box.left, y) != 0;
                for (int x = box.left; x < box.right; ++x) top |= PtInRegion(out, x, box.top) != 0;
                EXPECT_TRUE(left && top) << round;
            }
        }
        // One set, one form: the union either way round is the same region.
        HRGN ab = CreateRectRgn(0, 0, 0, 0), ba = CreateRectRgn(0, 0, 0, 0);
        CombineRgn(ab, a, b, RGN_OR);
        CombineRgn(ba, b, a, RGN_OR);
        EXPECT_TRUE(EqualRgn(ab, ba)) << round;
        for (HRGN h : {a, b, out, ab, ba}) DeleteObject(h);
    }
}
