// CAutoRouter: lays a connector between two anchors as a chain of
// horizontal and vertical segments on a 10 x 10 pixel grid of the view's
// client area, around the anchored objects of the screen.
#pragma once

#include "platform/win32/Types.h"

#include <cstdint>
#include <list>
#include <mutex>
#include <unordered_map>
#include <vector>

class CDrawObj;

// What a connector's route needs of its ties and its screen's view; the
// anchors and the screens provide it once at start.
class IConnectorRouteSource {
public:
    virtual ~IConnectorRouteSource() = default;
    // The positions and reference codes of the anchors the connector's end
    // and start are tied to; false when a tied object or anchor is gone or
    // the connector has no ties.
    virtual bool GetTiedAnchors(CDrawObj& connector, POINT& endPoint, int& endBase, POINT& startPoint,
                                int& startBase) = 0;
    // The first view of the connector's screen (false without one), its
    // client rectangle and the displayed rectangles of the screen's anchored
    // objects in the screen's order.
    virtual bool GetRoutingArea(CDrawObj& connector, const void*& view, RECT& client, std::vector<RECT>& obstacles) = 0;
};
void SetConnectorRouteSource(IConnectorRouteSource* source);
IConnectorRouteSource* GetConnectorRouteSource();

class CAutoRouter {
public:
    CAutoRouter() = default;
    virtual ~CAutoRouter();
    CAutoRouter(const CAutoRouter&) = delete;
    CAutoRouter& operator=(const CAutoRouter&) = delete;

    // The one router of the process. Screens with threads of their own reach
    // the same instance: a caller holds Lock() across PrepareObstacles and
    // Route, as the route reads the obstacles prepared for its own view.
    static CAutoRouter& Instance();
    std::unique_lock<std::mutex> Lock() { return std::unique_lock<std::mutex>(m_lock); }

    // Brings obstacles and cell cache up to date for the view (any key that
    // tells views apart), its client rectangle and the displayed rectangles
    // of the screen's anchored objects in the screen's order.
    bool PrepareObstacles(const void* view, const RECT& client, const std::vector<RECT>& obstacles);

    // Route from (x2, y2) to (x1, y1); c1 and c2 are the anchors' reference
    // codes (-1 unknown). At least two points.
    std::vector<POINT> Route(int x1, int y1, int c1, int x2, int y2, int c2);

    // Prepare and route under the lock in one call.
    std::vector<POINT> RouteIn(const void* view, const RECT& client, const std::vector<RECT>& obstacles, int x1, int y1,
                               int c1, int x2, int y2, int c2);

    // How often the obstacle list was built (a cache that holds does not).
    int GetRebuildCount() const { return m_rebuilds; }

    // Bits of a grid point: the ways out and the cell below right.
    enum : uint32_t { wayUp = 1, wayRight = 2, wayDown = 4, wayLeft = 8, cellFree = 16 };

    // The cell bits of grid point (x, y); 0 outside the grid.
    uint32_t GetCellInfo(int x, int y);

private:
    struct Node {
        int prevX = -1, prevY = -1;
        int estimate = 0x7FFFFFFF, cost = 0x7FFFFFFF, bends = 0x7FFFFFFF;
    };
    enum Dir { left = 0, right = 1, up = 2, down = 3 };

    uint32_t ComputeCellInfo(int x, int y) const;
    void ComputeExits();
    bool IsLPathFree(POINT p, POINT c, POINT q);
    void Straighten();
    void RemoveCollinear(bool& removed);
    Node& NodeAt(int x, int y);
    void Relax(int cx, int cy, int nx, int ny);
    void Search();

    std::mutex m_lock;
    std::unordered_map<int, uint32_t> m_cells;
    std::vector<RECT> m_obstacles;
    const void* m_view = nullptr;
    RECT m_client{};
    int m_cols = 0, m_rows = 0;
    int m_cellW = 0, m_cellH = 0;
    int m_rebuilds = 0;

    // The current call.
    POINT m_p1{}, m_p2{}, m_e1{}, m_e2{}, m_a{}, m_b{};
    int m_c1 = -1, m_c2 = -1;
    std::vector<POINT> m_result;

    // The current search: a dense box of nodes around both ends, a map
    // beyond it, and the open list.
    RECT m_box{};
    std::vector<Node> m_dense;
    std::unordered_map<int, Node> m_far;
    std::list<POINT> m_open;
};
