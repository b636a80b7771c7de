// Connector routes on the 10-pixel grid: around obstacles, the fallbacks,
// the obstacle cache and calls from several screen threads.
#include "platform/platform.h"

#include "platform/gdi/gdi.h"
#include "runtime/drawing/core/AutoRouter.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// Flattens a route to text such as "(100,120)(200,120)", so that whole routes compare as one
// string and a failure prints every corner. No points give an empty string.
std::string Text(const std::vector<POINT>& points) {
    std::string s;
    for (const POINT& p : points) s += "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")";
    return s;
}

// The strict comparisons mean that a segment running along an edge of r does not meet it. A
// horizontal or vertical segment has a box of no width or height, but still meets r when it passes
// through the inside.
bool SegmentMeets(POINT a, POINT b, const RECT& r) {
    const LONG l = std::min(a.x, b.x), t = std::min(a.y, b.y), rt = std::max(a.x, b.x), bt = std::max(a.y, b.y);
    return l < r.right && rt > r.left && t < r.bottom && bt > r.top;
}

struct Scene {
    RECT client;
    std::vector<RECT> obstacles;
};

}  // namespace

TEST(AutoRouter, RoutesFromATable) {
    struct Case {
        const char* name;
        Scene scene;
        POINT p1;  // the end anchor
        int c1;
        POINT p2;  // the start anchor
        int c2;
        // The exact route as Text writes it, start anchor first.
        std::string expected;  // empty: only the general checks
        // An empty rectangle switches the distance check off.
        RECT avoid;  // a rectangle the route keeps 10 pixels away from
    };
    const RECT none{0, 0, 0, 0};
    // In the third case the middle obstacle fills the client's full height, 0 to 1000, so no way
    // round exists and the expected fallback crosses it at y=600. In the fourth the end's x=500
    // lies beyond the client's width of 400, and the route is a single corner.
    const Case cases[] = {
        {"facing anchors on one row",
         {{0, 0, 400, 300}, {{50, 100, 100, 140}, {200, 100, 250, 140}}},
         {200, 120},
         7,
         {100, 120},
         5,
         "(100,120)(200,120)",
         none},
        {"an obstacle between",
         {{0, 0, 400, 300}, {{20, 100, 60, 140}, {150, 80, 200, 160}, {300, 100, 340, 140}}},
         {300, 120},
         7,
         {60, 120},
         5,
         "",
         {150, 80, 200, 160}},
        {"too far apart and blocked",
         {{0, 0, 2000, 1000}, {{0, 480, 20, 520}, {900, 0, 1000, 1000}, {1900, 580, 1950, 620}}},
         {1900, 600},
         7,
         {20, 500},
         5,
         "(20,500)(30,500)(30,600)(1900,600)",
         none},
        {"an end outside the view",
         {{0, 0, 400, 300}, {{50, 100, 100, 140}}},
         {500, 40},
         7,
         {100, 120},
         5,
         "(100,120)(100,40)(500,40)",
         none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CAutoRouter router;
        // Route takes only the anchors, so the obstacles have to be prepared first. The router's
        // own address merely serves as the view's identity here.
        router.PrepareObstacles(&router, c.scene.client, c.scene.obstacles);
        // The end anchor is passed first, yet the returned points run from the start to the end.
        const std::vector<POINT> route = router.Route(c.p1.x, c.p1.y, c.c1, c.p2.x, c.p2.y, c.c2);
        ASSERT_GE(route.size(), 2u) << Text(route);
        EXPECT_EQ(route.front().x, c.p2.x);
        EXPECT_EQ(route.front().y, c.p2.y);
        EXPECT_EQ(route.back().x, c.p1.x);
        EXPECT_EQ(route.back().y, c.p1.y);
        for (size_t i = 1; i < route.size(); ++i)
            EXPECT_TRUE(route[i].x == route[i - 1].x || route[i].y == route[i - 1].y) << Text(route);
        if (!c.expected.empty()) {
            EXPECT_EQ(Text(route), c.expected);
        }
        if (!IsRectEmpty(&c.avoid)) {
            RECT near = c.avoid;
            // Grown by 9, the second case's obstacle becomes 141,71 to 209,169: a leg at x=140, 10
            // pixels out, stays clear, and one at x=150 fails.
            InflateRect(&near, 9, 9);
            for (size_t i = 1; i < route.size(); ++i)
                EXPECT_FALSE(SegmentMeets(route[i - 1], route[i], near)) << Text(route);
        }
    }
}

TEST(AutoRouter, CentreAnchorsLeaveFromTheEdge) {
    CAutoRouter router;
    const RECT from{50, 50, 100, 100}, to{250, 200, 300, 250};
    router.PrepareObstacles(&router, RECT{0, 0, 400, 300}, {from, to});
    const std::vector<POINT> route = router.Route(275, 225, 8, 75, 75, 8);
    // Stops the test before route[1] is read from a route without a corner.
    ASSERT_GE(route.size(), 3u) << Text(route);
    EXPECT_EQ(Text({route.front()}), "(75,75)");
    EXPECT_EQ(Text({route.back()}), "(275,225)");
    // The first leg leaves the start object and turns 10 to 19 pixels past
    // its edge.
    const POINT exit = route[1];
    // An unchanged x of 75 means a vertical first leg, otherwise it is horizontal. An exit at
    // (75,40) gives 50-40=10; one still inside, at (75,90), gives -40 and fails below.
    const int beyond =
        exit.x == 75 ? (exit.y > 100 ? exit.y - 100 : 50 - exit.y) : (exit.x > 100 ? exit.x - 100 : 50 - exit.x);
    EXPECT_GE(beyond, 10) << Text(route);
    EXPECT_LE(beyond, 19) << Text(route);
}

TEST(AutoRouter, KeepsItsObstaclesWhileNothingChanged) {
    CAutoRouter router;
    const RECT client{0, 0, 400, 300};
    std::vector<RECT> obstacles{{50, 100, 100, 140}, {200, 100, 250, 140}};
    // Only the addresses of these two matter: they stand for two different views.
    int view = 0, otherView = 0;
    router.PrepareObstacles(&view, client, obstacles);
    const std::vector<POINT> first = router.Route(200, 120, 7, 100, 120, 5);
    router.PrepareObstacles(&view, client, obstacles);
    EXPECT_EQ(router.GetRebuildCount(), 1);
    EXPECT_EQ(Text(router.Route(200, 120, 7, 100, 120, 5)), Text(first));
    // The same vector with changed contents must count as a change. The later calls alter just the
    // view, then just the client's width.
    obstacles[1].left += 10;
    router.PrepareObstacles(&view, client, obstacles);
    EXPECT_EQ(router.GetRebuildCount(), 2);
    router.PrepareObstacles(&otherView, client, obstacles);
    EXPECT_EQ(router.GetRebuildCount(), 3);
    router.PrepareObstacles(&otherView, RECT{0, 0, 500, 300}, obstacles);
    EXPECT_EQ(router.GetRebuildCount(), 4);
}

// Screens on their own threads share the one router: each call gets the
// route of its own screen.
TEST(AutoRouter, ScreenThreadsShareTheRouter) {
    const Scene a{{0, 0, 400, 300}, {{20, 100, 60, 140}, {150, 80, 200, 160}, {300, 100, 340, 140}}};
    const Scene b{{0, 0, 600, 400}, {{50, 50, 100, 100}, {120, 0, 140, 300}, {250, 200, 300, 250}}};
    std::string expectedA, expectedB;
    {
        CAutoRouter serial;
        // A separate router, used by one thread, supplies the routes that the shared one must
        // reproduce.
        expectedA = Text(serial.RouteIn(&a, a.client, a.obstacles, 300, 120, 7, 60, 120, 5));
        expectedB = Text(serial.RouteIn(&b, b.client, b.obstacles, 275, 225, 8, 75, 75, 8));
    }
    CAutoRouter& shared = CAutoRouter::Instance();
    std::vector<std::thread> threads;
    // Each thread counts in its own element, so the counters need no lock.
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                // Neighbouring threads start on different scenes and every thread switches scene
                // on each pass, so the shared router keeps getting changed obstacles.
                const bool useA = (t + i) % 2 == 0;
                const Scene& s = useA ? a : b;
                const std::string got = useA ? Text(shared.RouteIn(&a, s.client, s.obstacles, 300, 120, 7, 60, 120, 5))
                                             : Text(shared.RouteIn(&b, s.client, s.obstacles, 275, 225, 8, 75, 75, 8));
                if (got != (useA ? expectedA : expectedB)) ++wrong[static_cast<size_t>(t)];
            }
        });
    // The threads use this function's locals by reference, so they must end before the counts are
    // read and the locals go away.
    for (std::thread& t : threads) t.join();
    for (int t = 0; t < 4; ++t) EXPECT_EQ(wrong[static_cast<size_t>(t)], 0) << "thread " << t;
}
