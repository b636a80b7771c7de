// Where a walk finds the Planning screen's objects, as an operator's eye
// does: each object's rectangle from the screen file, the grid box's and the
// list's ruling and the hour grid's cells from the picture. Nothing here
// holds for one layout only, and nothing depends on the width of a column
// that follows its values (the grid box's Time is wider at two-digit hours).
#pragma once

#include "tests/picturewalk/Pictures.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace picturewalk {

struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    Rect Inset(int by) const { return {left + by, top + by, right - by, bottom - by}; }
};

// The rectangle of the object named `name` in a screen file, in window
// pixels for a screen drawn unscaled from the window's row `top`; empty
// when the file has no such object.
inline std::optional<Rect> ObjectRect(const std::filesystem::path& screen, const std::string& name, int top) {
    std::ifstream in(screen, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t named = text.find("<Name>" + name + "</Name>");
    if (named == std::string::npos) return std::nullopt;
    const size_t child = text.rfind("<child>", named);
    if (child == std::string::npos) return std::nullopt;
    const std::string object = text.substr(child, named - child);
    const auto attribute = [&](const char* key) -> std::optional<int> {
        const size_t at = object.find(std::string(" ") + key + "=\"");
        if (at == std::string::npos) return std::nullopt;
        return std::atoi(object.c_str() + at + std::char_traits<char>::length(key) + 3);
    };
    const auto x = attribute("x"), y = attribute("y"), w = attribute("width"), h = attribute("height");
    if (!x || !y || !w || !h) return std::nullopt;
    return Rect{*x, top + *y, *x + *w, top + *y + *h};
}

// The lines of a table ruled in one colour inside `area`: the y of each
// horizontal line and the x of each vertical one, a line being a run of at
// least `minRun` pixels of the colour (text is never that long). A focus
// frame is ruled too: find the ruling before anything is focused.
struct Ruling {
    std::vector<int> rows, columns;
};

inline Ruling FindRuling(const Picture& p, const Rect& area, uint32_t colour, int minRun) {
    Ruling r;
    const int left = std::max(0, area.left), right = std::min(p.width, area.right);
    const int top = std::max(0, area.top), bottom = std::min(p.height, area.bottom);
    for (int y = top; y < bottom; ++y) {
        int run = 0, longest = 0;
        for (int x = left; x < right; ++x) longest = std::max(longest, run = p.At(x, y) == colour ? run + 1 : 0);
        if (longest >= minRun && (r.rows.empty() || r.rows.back() != y - 1)) r.rows.push_back(y);
    }
    for (int x = left; x < right; ++x) {
        int run = 0, longest = 0;
        for (int y = top; y < bottom; ++y) longest = std::max(longest, run = p.At(x, y) == colour ? run + 1 : 0);
        if (longest >= minRun && (r.columns.empty() || r.columns.back() != x - 1)) r.columns.push_back(x);
    }
    return r;
}

// The longest run of `colour` down the column x inside `area`: its first
// and last y ({0, -1} without any).
inline std::pair<int, int> VerticalRun(const Picture& p, int x, const Rect& area, uint32_t colour) {
    std::pair<int, int> longest{0, -1};
    if (x < 0 || x >= p.width) return longest;
    int start = -1;
    for (int y = std::max(0, area.top); y <= std::min(p.height, area.bottom); ++y) {
        const bool in = y < std::min(p.height, area.bottom) && p.At(x, y) == colour;
        if (in && start < 0) start = y;
        if (!in && start >= 0) {
            if (y - 1 - start > longest.second - longest.first) longest = {start, y - 1};
            start = -1;
        }
    }
    return longest;
}

// The grid box's grid: its heading's bottom line first, then one line under
// each listed row; the row numbers' right edge first among the columns,
// then each column's right edge.
struct GridBoxGrid {
    Ruling lines;
    int Rows() const { return std::max(0, int(lines.rows.size()) - 1); }
    int RowPitch() const { return lines.rows.size() < 2 ? 0 : lines.rows[1] - lines.rows[0]; }
    // A pixel row inside row r (from 1), and its top line.
    int RowY(int row) const { return lines.rows[0] + RowPitch() * (row - 1) + RowPitch() / 2; }
    int RowTop(int row) const { return lines.rows[0] + RowPitch() * (row - 1); }
    // Column c (0 the first field) from its left line to its right one.
    int ColumnLeft(int c) const { return lines.columns[size_t(c)]; }
    int ColumnRight(int c) const { return lines.columns[size_t(c) + 1]; }
    int ColumnX(int c) const { return (ColumnLeft(c) + ColumnRight(c)) / 2; }
    int Columns() const { return std::max(0, int(lines.columns.size()) - 1); }
};

// A row's line runs from the first column line to the last; a focused
// cell's frame, in the same colour, spans one cell only and is left out.
inline GridBoxGrid FindGridBoxGrid(const Picture& p, const Rect& box) {
    constexpr uint32_t kLine = 0x000080;
    GridBoxGrid g{FindRuling(p, box.Inset(2), kLine, 30)};
    if (g.lines.columns.size() < 2) return {};
    std::vector<int> rows;
    for (int y : g.lines.rows) {
        bool across = true;
        for (int x = g.lines.columns.front(); across && x <= g.lines.columns.back(); ++x) across = p.At(x, y) == kLine;
        if (across) rows.push_back(y);
    }
    g.lines.rows = rows;
    return g;
}

// The hour selector's hour grid: each cell edged dark (0x808080) at its
// right and bottom, light (0xFFFFFF) beyond; the six lines between the
// days and the 23 between the hours, found where a dark pixel has a light
// one after it.
struct HourGrid {
    std::vector<int> days, hours;
    bool Found() const { return days.size() == 6 && hours.size() == 23; }
    int RowPitch() const { return days[1] - days[0]; }
    int ColPitch() const { return hours[1] - hours[0]; }
    // The cells' left edge and top; a pixel inside hour h of day d (Monday
    // 0), clear of the quarter lines.
    int Left() const { return hours[0] - ColPitch() + 1; }
    int Top() const { return days[0] - RowPitch() + 1; }
    int Bottom() const { return days[5] + RowPitch(); }
    int CellX(int hour) const { return Left() + 2 + ColPitch() * hour; }
    int CellY(int day) const { return days[0] - RowPitch() / 2 + RowPitch() * day; }
};

inline HourGrid FindHourGrid(const Picture& p, const Rect& selector) {
    constexpr uint32_t kDark = 0x808080, kLight = 0xFFFFFF;
    const Rect in = selector.Inset(2);
    if (in.left < 0 || in.top < 0 || in.right >= p.width || in.bottom >= p.height) return {};
    HourGrid g;
    for (int y = in.top; y < in.bottom; ++y) {
        int edges = 0;
        for (int x = in.left; x < in.right; ++x) edges += p.At(x, y) == kDark && p.At(x, y + 1) == kLight;
        if (edges > in.Width() / 3) g.days.push_back(y);
    }
    if (g.days.size() != 6) return {};
    const int y = g.CellY(0);
    for (int x = in.left; x < in.right; ++x)
        if (p.At(x, y) == kDark && p.At(x + 1, y) == kLight) g.hours.push_back(x);
    // The day labels lie left of the cells: the cells' edges are the last.
    if (g.hours.size() > 23) g.hours.erase(g.hours.begin(), g.hours.end() - 23);
    if (!g.Found()) return {};
    return g;
}

}  // namespace picturewalk
