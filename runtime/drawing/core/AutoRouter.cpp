// The connector router: the anchored objects marked on a grid of cells, the
// exits of both ends, and the search for a free chain of horizontal and
// vertical segments between them.
#include "platform/platform.h"

#include "runtime/drawing/core/AutoRouter.h"

#include "platform/gdi/gdi.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

namespace {

// Turns two connector ends and a set of obstacle rectangles into a chain of points that runs from
// the second end back to the first. RouteIn takes the lock, PrepareObstacles keeps or resets the
// cached grid, and Route then works on shared members, so calls must not overlap. ComputeExits
// places a short stub at each end; Route tries the two single corners between the stubs and starts
// the cell search when both are blocked. Straighten then drops bends that are not needed. Cell
// flags are worked out on first use and stay until view, client or obstacles change.
constexpr int kCell = 10;
// Limit in grid steps, 1500 pixels at this cell size, for both the distance between the ends and
// the estimated length of a searched path.
constexpr int kMaxCells = 150;
// Counted in cells, not pixels: how far the densely stored search box reaches beyond the two ends.
constexpr int kMargin = 10;

// Meets reports no overlap for a rectangle with swapped edges, so obstacles are put in order
// before they are tested.
RECT Normalised(RECT r) {
    if (r.left > r.right) std::swap(r.left, r.right);
    if (r.top > r.bottom) std::swap(r.top, r.bottom);
    return r;
}

// Two rectangles meet when their intersection is not empty.
bool Meets(const RECT& a, const RECT& b) {
    // Strict comparison: rectangles that share just an edge (right 100, left 100) do not meet, nor
    // does one of zero width or height.
    return std::max(a.left, b.left) < std::min(a.right, b.right) &&
           std::max(a.top, b.top) < std::min(a.bottom, b.bottom);
}

bool Inside(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

// Rounding bits by the two exit directions (left, right, up, down) and by
// dx * 3 + dy.
const unsigned char kRounding[16][9] = {
    {2, 0, 8, 2, 0, 8, 2, 0, 8},          {6, 4, 12, 6, 4, 12, 6, 4, 12},      {2, 0, 0, 2, 0, 0, 6, 4, 4},
    {10, 10, 8, 10, 10, 8, 14, 14, 12},   {3, 1, 9, 3, 1, 9, 3, 1, 9},         {7, 5, 13, 7, 5, 13, 7, 5, 13},
    {3, 1, 1, 7, 5, 5, 7, 5, 5},          {11, 11, 9, 15, 15, 13, 15, 15, 13}, {1, 1, 9, 0, 0, 8, 0, 0, 8},
    {5, 5, 13, 5, 5, 13, 4, 4, 12},       {1, 1, 1, 0, 0, 0, 4, 4, 4},         {9, 9, 9, 8, 8, 8, 12, 12, 12},
    {3, 11, 11, 2, 10, 10, 2, 10, 10},    {7, 15, 15, 7, 15, 15, 6, 14, 14},   {3, 3, 3, 2, 2, 2, 6, 6, 6},
    {11, 11, 11, 10, 10, 10, 14, 14, 14},
};

}  // namespace

namespace {
// Null until a source is set, so readers must expect null. Only the pointer is atomic; it does not
// keep the source object alive.
std::atomic<IConnectorRouteSource*> g_routeSource{nullptr};
}

void SetConnectorRouteSource(IConnectorRouteSource* source) { g_routeSource = source; }
IConnectorRouteSource* GetConnectorRouteSource() { return g_routeSource; }

CAutoRouter::~CAutoRouter() = default;

// One router serves the whole process, so its grid and working members are shared by every caller.
// The static is built on the first call.
CAutoRouter& CAutoRouter::Instance() {
    static CAutoRouter router;
    return router;
}

bool CAutoRouter::PrepareObstacles(const void* view, const RECT& client, const std::vector<RECT>& obstacles) {
    // The obstacles are compared element by element, so the same rectangles in another order also
    // cause a reset.
    const bool valid = view == m_view && m_cellW == kCell && m_cellH == kCell && EqualRect(&client, &m_client) &&
                       obstacles.size() == m_obstacles.size() &&
                       std::equal(obstacles.begin(), obstacles.end(), m_obstacles.begin(),
                                  [](const RECT& a, const RECT& b) { return EqualRect(&a, &b) != FALSE; });
    if (valid) return true;
    m_obstacles = obstacles;
    m_client = client;
    m_cellW = m_cellH = kCell;
    // The extra one gives the far edge its own grid point: a client 800 pixels wide has columns 0
    // to 80.
    m_cols = (client.right - client.left) / kCell + 1;
    m_rows = (client.bottom - client.top) / kCell + 1;
    // The old flags describe the former obstacles, and their keys depend on the row count, so they
    // cannot outlive a change of either.
    m_cells.clear();
    m_view = view;
    ++m_rebuilds;
    return true;
}

uint32_t CAutoRouter::GetCellInfo(int x, int y) {
    // Zero means no way out and not free, so path checks and search treat everything beyond the
    // grid as blocked.
    if (x < 0 || y < 0 || x >= m_cols || y >= m_rows) return 0;
    // Unique because y is below m_rows; the bounds test above has to come first.
    const int key = x * m_rows + y;
    auto it = m_cells.find(key);
    if (it != m_cells.end()) return it->second;
    const uint32_t bits = ComputeCellInfo(x, y);
    m_cells.emplace(key, bits);
    return bits;
}

uint32_t CAutoRouter::ComputeCellInfo(int x, int y) const {
    const int gx = x * kCell, gy = y * kCell;
    // The flags of a grid point are judged on the 20 by 20 pixel square around it: one cell to
    // each side.
    const RECT s{gx - kCell, gy - kCell, gx + kCell, gy + kCell};
    const RECT& c = m_client;
    uint32_t bits = 31;
    if (!Meets(s, c)) return 0;
    // Close to the client border only the directions that lead out are closed. With a right edge
    // at 805, the point at x = 800 has a square reaching 810 and loses wayRight.
    if (s.left < c.left || s.top < c.top || s.right > c.right || s.bottom > c.bottom) {
        if (s.top < c.top || gy > c.bottom) bits &= ~wayUp;
        if (s.right > c.right || gx < c.left) bits &= ~wayRight;
        if (s.bottom > c.bottom || gy < c.top) bits &= ~wayDown;
        if (s.left < c.left || gx > c.right) bits &= ~wayLeft;
    }
    for (const RECT& raw : m_obstacles) {
        RECT o = Normalised(raw);
        if (!Meets(o, c)) continue;
        // Nearness is tested with the real outline, the flags below with the outline grown by one
        // cell. For an obstacle whose left edge is 100, a point beside it at x = 90 keeps its
        // flags, since its square ends at 100; the point at x = 100 loses them.
        if (!(o.top < s.bottom && o.bottom > s.top && o.left < s.right && o.right > s.left)) continue;
        InflateRect(&o, kCell, kCell);
        if ((bits & cellFree) && Meets(o, RECT{gx, gy, gx + kCell, gy + kCell})) bits &= ~cellFree;
        if ((bits & wayUp) && Meets(o, RECT{s.left, s.top, s.right, gy})) bits &= ~wayUp;
        if ((bits & wayRight) && Meets(o, RECT{gx, s.top, s.right, s.bottom})) bits &= ~wayRight;
        if ((bits & wayLeft) && Meets(o, RECT{s.left, s.top, gx, s.bottom})) bits &= ~wayLeft;
        if ((bits & wayDown) && Meets(o, RECT{s.left, gy, s.right, s.bottom})) bits &= ~wayDown;
    }
    return bits;
}

void CAutoRouter::ComputeExits() {
    const int col1 = m_p1.x / kCell, col2 = m_p2.x / kCell, row1 = m_p1.y / kCell, row2 = m_p2.y / kCell;
    // 0 means the second end lies right of (or below) the first, 1 the same column (or row), 2
    // left (or above). Cells are compared, not pixels.
    const int dx = col2 > col1 ? 0 : col2 == col1 ? 1 : 2;
    const int dy = row2 > row1 ? 0 : row2 == row1 ? 1 : 2;
    auto fixed = [](int code, Dir& d) {
        switch (code) {
        case 1:
        case 2:
        case 5: d = right; return true;
        case 4: d = up; return true;
        case 6: d = down; return true;
        case 0:
        case 3:
        case 7: d = left; return true;
        default: return false;
        }
    };
    Dir d1, d2;
    // Without a fixed direction each end heads for the other, sideways first; up or down is chosen
    // only when both are in the same column.
    if (!fixed(m_c1, d1)) d1 = dx == 0 ? right : dx == 2 ? left : dy == 2 ? up : down;
    if (!fixed(m_c2, d2)) d2 = dx == 2 ? right : dx == 0 ? left : dy == 0 ? up : down;

    // A centre anchor leaves from the edge of the object it sits in.
    auto toEdge = [this](POINT p, Dir d) {
        // The first obstacle in list order that contains the point decides; with none, the point
        // stays where it is.
        for (const RECT& raw : m_obstacles) {
            const RECT o = Normalised(raw);
            if (p.x < o.left || p.x > o.right || p.y < o.top || p.y > o.bottom) continue;
            switch (d) {
            case left: return POINT{o.left, p.y};
            case right: return POINT{o.right, p.y};
            case up: return POINT{p.x, o.top};
            case down: return POINT{p.x, o.bottom};
            }
        }
        return p;
    };
    const POINT r1 = m_c1 == 8 ? toEdge(m_p1, d1) : m_p1;
    const POINT r2 = m_c2 == 8 ? toEdge(m_p2, d2) : m_p2;

    // Bits 1 and 2 round the first end's x and y up, bits 4 and 8 the second end's. The row index
    // relies on the Dir values running left, right, up, down from 0.
    const int bits = kRounding[d1 * 4 + d2][dx * 3 + dy];
    int ax = r1.x / kCell + ((bits & 1) ? 1 : 0), ay = r1.y / kCell + ((bits & 2) ? 1 : 0);
    int bx = r2.x / kCell + ((bits & 4) ? 1 : 0), by = r2.y / kCell + ((bits & 8) ? 1 : 0);
    const bool horizontal1 = d1 == left || d1 == right, horizontal2 = d2 == left || d2 == right;
    // Along the exit axis the stub gets at least a full cell of length. Going right, x = 100 gives
    // column 11 (10 pixels) and x = 101 gives column 12 (19 pixels).
    if (horizontal1)
        ax = (bits & 1) ? (r1.x + 9) / kCell + 1 : (r1.x - kCell) / kCell;
    else
        ay = (bits & 2) ? (r1.y + 9) / kCell + 1 : (r1.y - kCell) / kCell;
    if (horizontal2)
        bx = (bits & 4) ? (r2.x + 9) / kCell + 1 : (r2.x - kCell) / kCell;
    else
        by = (bits & 8) ? (r2.y + 9) / kCell + 1 : (r2.y - kCell) / kCell;

    // The stub end is on the grid along the exit axis but keeps the exact pixel across it, so the
    // stub is straight: (105,123) leaving right ends at (120,123).
    m_e1 = horizontal1 ? POINT{kCell * ax, m_p1.y} : POINT{m_p1.x, kCell * ay};
    m_e2 = horizontal2 ? POINT{kCell * bx, m_p2.y} : POINT{m_p2.x, kCell * by};
    m_a = POINT{ax, ay};
    m_b = POINT{bx, by};
    // A stub end that is already a grid point replaces the rounded cell. For (120,120) the table
    // may have rounded the row to 13; the search has to start at 12.
    if (m_e1.x % kCell == 0 && m_e1.y % kCell == 0) m_a = POINT{m_e1.x / kCell, m_e1.y / kCell};
    if (m_e2.x % kCell == 0 && m_e2.y % kCell == 0) m_b = POINT{m_e2.x / kCell, m_e2.y / kCell};
}

bool CAutoRouter::IsLPathFree(POINT p, POINT c, POINT q) {
    // A leg that runs between grid lines is checked with the cells it crosses, one on a grid line
    // with the way flags of its points.
    const bool offY = c.y % kCell != 0, offX = c.x % kCell != 0;
    // The leg whose end shares the corner's y is the horizontal one; when an
    // end is the corner itself, the other end decides, so that a straight
    // run is checked as the horizontal or vertical leg it is.
    const bool pHorizontal = p.y == c.y && (p.x != c.x || q.y != c.y);
    const POINT h = pHorizontal ? p : q;
    const POINT v = pHorizontal ? q : p;
    const POINT hl = h.x <= c.x ? h : c, hr = h.x <= c.x ? c : h;
    // A leg ending on a grid line does not enter the next cell: x from 120 to 200 checks columns
    // 12 to 19, while an end at 205 adds column 20.
    int last = hr.x / kCell - (hr.x % kCell == 0 ? 1 : 0);
    for (int i = hl.x / kCell; i <= last; ++i)
        if (!(GetCellInfo(i, hl.y / kCell) & (offY ? cellFree : wayRight))) return false;
    const POINT vt = v.y <= c.y ? v : c, vb = v.y <= c.y ? c : v;
    last = vb.y / kCell - (vb.y % kCell == 0 ? 1 : 0);
    for (int j = vt.y / kCell; j <= last; ++j)
        if (!(GetCellInfo(vt.x / kCell, j) & (offX ? cellFree : wayDown))) return false;
    return true;
}

CAutoRouter::Node& CAutoRouter::NodeAt(int x, int y) {
    // Cells near the ends live in a flat array, the rest in a map that creates an entry on first
    // access. Both are valid for the current search only.
    if (x >= m_box.left && x < m_box.right && y >= m_box.top && y < m_box.bottom)
        return m_dense[static_cast<size_t>((x - m_box.left) * (m_box.bottom - m_box.top) + (y - m_box.top))];
    return m_far[x * m_rows + y];
}

void CAutoRouter::Relax(int cx, int cy, int nx, int ny) {
    if (nx < 0 || ny < 0 || nx >= m_cols || ny >= m_rows) return;
    const Node cur = NodeAt(cx, cy);
    if (nx == cur.prevX && ny == cur.prevY) return;
    Node& n = NodeAt(nx, ny);
    // Comparing the x steps is enough to see a turn, because steps go one cell along one axis and
    // the step back was refused above.
    const int bends = cur.bends + (nx - cx != cx - cur.prevX ? 1 : 0);
    const int cost = cur.cost + 1;
    if (!(cost < n.cost || (cost == n.cost && bends < n.bends))) return;
    const int estimate = cost + std::abs(nx - m_b.x) + std::abs(ny - m_b.y);
    if (estimate > kMaxCells) return;
    const bool isB = nx == m_b.x && ny == m_b.y;
    const Node& b = NodeAt(m_b.x, m_b.y);
    // Once the goal has a path, a cell is followed only if it can still be shorter, or equally
    // long with fewer bends.
    if (!(estimate < b.cost || isB || (estimate == b.cost && bends < b.bends))) return;
    n = Node{cx, cy, estimate, cost, bends};
    // Keeps the open list sorted by estimate, the newest first among equals. A cell may be listed
    // twice; visiting it again unchanged improves nothing.
    auto it = std::find_if(m_open.begin(), m_open.end(),
                           [&](const POINT& p) { return NodeAt(p.x, p.y).estimate >= estimate; });
    m_open.insert(it, POINT{nx, ny});
    if (isB) {
        // Open cells that cannot beat the end just reached go.
        while (!m_open.empty()) {
            const POINT last = m_open.back();
            m_open.pop_back();
            if (last.x == m_b.x && last.y == m_b.y) break;
        }
    }
}

void CAutoRouter::Search() {
    RECT box{std::min(m_a.x, m_b.x) - kMargin, std::min(m_a.y, m_b.y) - kMargin, std::max(m_a.x, m_b.x) + kMargin,
             std::max(m_a.y, m_b.y) + kMargin};
    box.left = std::max<LONG>(box.left, 0);
    box.top = std::max<LONG>(box.top, 0);
    // Right and bottom are exclusive, hence the added one. Cells (12,13) and (40,30) on a large
    // grid give columns 2 to 50 and rows 3 to 40, 1862 nodes.
    box.right = std::min<LONG>(box.right, m_cols) + 1;
    box.bottom = std::min<LONG>(box.bottom, m_rows) + 1;
    m_box = box;
    m_dense.assign(static_cast<size_t>((box.right - box.left) * (box.bottom - box.top)), Node{});
    m_far.clear();
    m_open.clear();
    // The goal is written before the start so that the start wins when both share a cell;
    // otherwise cost + 1 would overflow from 0x7FFFFFFF.
    NodeAt(m_b.x, m_b.y) = Node{-1, -1, 0, 0x7FFFFFFF, 8};
    NodeAt(m_a.x, m_a.y) = Node{-1, -1, 0, 0, 0};
    m_open.push_back(m_a);
    while (!m_open.empty()) {
        const POINT c = m_open.front();
        m_open.pop_front();
        const uint32_t bits = GetCellInfo(c.x, c.y);
        if (bits & wayUp) Relax(c.x, c.y, c.x, c.y - 1);
        if (bits & wayRight) Relax(c.x, c.y, c.x + 1, c.y);
        if (bits & wayDown) Relax(c.x, c.y, c.x, c.y + 1);
        if (bits & wayLeft) Relax(c.x, c.y, c.x - 1, c.y);
    }
    const Node& b = NodeAt(m_b.x, m_b.y);
    // The goal was not reached: a single corner joins the stubs, whatever lies in its way.
    if (b.prevX == -1 && b.prevY == -1) {
        m_result.push_back(POINT{m_e2.x, m_e1.y});
    } else {
        // The predecessors lead from goal to start, which is already the order of the result.
        m_result.push_back(POINT{kCell * m_b.x, kCell * m_b.y});
        POINT p{m_b.x, m_b.y};
        // A chain longer than the grid would be a loop of predecessors.
        for (size_t guard = 0; !(p.x == m_a.x && p.y == m_a.y) && guard <= static_cast<size_t>(m_cols) * m_rows;
             ++guard) {
            const Node& n = NodeAt(p.x, p.y);
            if (n.prevX < 0) break;
            p = POINT{n.prevX, n.prevY};
            m_result.push_back(POINT{kCell * p.x, kCell * p.y});
        }
    }
    m_dense.clear();
    m_far.clear();
}

void CAutoRouter::RemoveCollinear(bool& removed) {
    for (size_t i = 1; i + 1 < m_result.size();) {
        const POINT a = m_result[i - 1], p = m_result[i], b = m_result[i + 1];
        // After an erase the index stays, because the next point has moved into its place. The
        // flag is only ever set, so the caller must clear it first.
        if ((p.x == a.x && p.x == b.x) || (p.y == a.y && p.y == b.y)) {
            m_result.erase(m_result.begin() + static_cast<std::ptrdiff_t>(i));
            removed = true;
        } else {
            ++i;
        }
    }
}

void CAutoRouter::Straighten() {
    bool removed = false;
    RemoveCollinear(removed);
    // With a fixed exit direction the two outermost points at that end are not moved, which
    // preserves the exit; a free or centre end holds just its end point.
    const size_t k1 = (m_c1 == -1 || m_c1 == 8) ? 1 : 2;
    const size_t k2 = (m_c2 == -1 || m_c2 == 8) ? 1 : 2;
    for (bool again = true; again;) {
        again = false;
        for (size_t i = k2; i + k1 < m_result.size(); ++i) {
            const POINT prev = m_result[i - 1], cur = m_result[i], next = m_result[i + 1];
            // The opposite corner of the same rectangle: (100,50), (100,80), (140,80) gives
            // (140,50).
            const POINT c = prev.y != cur.y ? POINT{next.x, prev.y} : POINT{prev.x, next.y};
            if (!IsLPathFree(prev, c, next)) continue;
            m_result[i] = c;
            bool any = false;
            RemoveCollinear(any);
            // A flip is kept only if it makes some point redundant. Each kept flip therefore
            // shortens the list, which ends the loop; the scan restarts because the indices have
            // shifted.
            if (any) {
                again = true;
                break;
            }
            m_result[i] = cur;
        }
    }
}

std::vector<POINT> CAutoRouter::Route(int x1, int y1, int c1, int x2, int y2, int c2) {
    m_p1 = POINT{x1, y1};
    m_p2 = POINT{x2, y2};
    m_c1 = c1;
    m_c2 = c2;
    m_result.clear();
    ComputeExits();
    // Inside excludes right and bottom, so one is added to accept points lying exactly on those
    // client edges.
    const RECT w{m_client.left, m_client.top, m_client.right + 1, m_client.bottom + 1};
    if (!Inside(w, m_p1) || !Inside(w, m_p2) || !Inside(w, POINT{kCell * m_a.x, kCell * m_a.y}) ||
        !Inside(w, POINT{kCell * m_b.x, kCell * m_b.y})) {
        std::vector<POINT> out{m_p2, POINT{m_p2.x, m_p1.y}, m_p1};
        return out;
    }
    POINT corner{m_e2.x, m_e1.y};
    bool hasCorner = IsLPathFree(m_e1, corner, m_e2);
    if (!hasCorner) {
        corner = POINT{m_e1.x, m_e2.y};
        hasCorner = IsLPathFree(m_e1, corner, m_e2);
    }
    if (hasCorner) {
        m_result = {m_p2, m_e2, corner, m_e1, m_p1};
    } else if (!(GetCellInfo(m_a.x, m_a.y) & 15) || !(GetCellInfo(m_b.x, m_b.y) & 15) ||
               std::abs(m_b.x - m_a.x) + std::abs(m_b.y - m_a.y) > kMaxCells) {
        m_result = {m_p2, m_e2, POINT{m_e2.x, m_e1.y}, m_e1, m_p1};
    } else {
        m_result = {m_p2, m_e2};
        Search();
        m_result.push_back(m_e1);
        m_result.push_back(m_p1);
    }
    Straighten();
    std::vector<POINT> out;
    out.swap(m_result);
    return out;
}

std::vector<POINT> CAutoRouter::RouteIn(const void* view, const RECT& client, const std::vector<RECT>& obstacles,
                                        int x1, int y1, int c1, int x2, int y2, int c2) {
    // Held across both calls: the grid prepared here must still be the one Route reads, and
    // neither call locks by itself.
    auto guard = Lock();
    PrepareObstacles(view, client, obstacles);
    return Route(x1, y1, c1, x2, y2, c2);
}
