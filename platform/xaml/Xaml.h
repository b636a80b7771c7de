// A small XAML runtime: the element subset that the screen objects' templates
// use, parsed from text into a tree, laid out and rendered anti-aliased into
// 32-bit premultiplied surfaces (the byte order of a 32-bit DIB: blue, green,
// red, alpha). Elements are found by name and changed through their fields;
// a change takes effect at the next layout and render.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace plat::xaml {

struct Point {
    double x = 0, y = 0;
};
struct Thickness {
    double left = 0, top = 0, right = 0, bottom = 0;
};

// Alignments in the runtime's numbering: left/top 0, centre 1, right/bottom 2, stretch 3.
enum class Align : int { Start = 0, Center = 1, End = 2, Stretch = 3 };
enum class TextAlign : int { Center = 0, Left = 1, Right = 2 };
enum class Visibility : int { Visible = 0, Collapsed = 1 };

struct GradientStop {
    double offset = 0;
    uint32_t argb = 0;
};

struct Brush {
    enum class Kind { Solid, Linear, Radial } kind = Kind::Solid;
    uint32_t argb = 0;  // solid colour, 0xAARRGGBB
    // Gradient points relative to the painted element's box, (0,0) top left.
    Point start{0, 0}, end{1, 1};
    Point origin{0.5, 0.5}, center{0.5, 0.5};
    double radiusX = 0.5, radiusY = 0.5;
    std::vector<GradientStop> stops;
    double opacity = 1;

    static std::shared_ptr<Brush> Solid(uint32_t argb);
};

struct Transform {
    enum class Kind { Scale, Rotate, Translate, Group } kind = Kind::Group;
    std::string name;
    double scaleX = 1, scaleY = 1, centerX = 0, centerY = 0;
    double angle = 0;  // degrees, clockwise on screen
    double x = 0, y = 0;
    std::vector<std::shared_ptr<Transform>> children;  // Group
};

// A row or column size: pixels, Auto, or a star share.
struct GridLength {
    enum class Unit { Pixel, Auto, Star } unit = Unit::Star;
    double value = 1;
};

enum class Kind { Canvas, Grid, Border, Rectangle, Ellipse, Line, Path, TextBlock, Button, StackPanel };

struct Rect {
    double x = 0, y = 0, w = 0, h = 0;
};

class Element : public std::enable_shared_from_this<Element> {
public:
    explicit Element(Kind k) : kind(k) {}

    Kind kind;
    std::string name;

    // Unset width or height is NaN (the element takes its content's size or stretches).
    double width = std::numeric_limits<double>::quiet_NaN();
    double height = std::numeric_limits<double>::quiet_NaN();
    Thickness margin, padding;
    Align hAlign = Align::Stretch, vAlign = Align::Stretch;
    double opacity = 1;
    Visibility visibility = Visibility::Visible;
    double canvasLeft = 0, canvasTop = 0;
    int gridRow = 0, gridColumn = 0, rowSpan = 1, columnSpan = 1;
    Point renderTransformOrigin{0, 0};
    std::shared_ptr<Transform> renderTransform;

    // Panels, Border and Button: background; shapes: fill and stroke.
    std::shared_ptr<Brush> background, fill, stroke, borderBrush, foreground;
    double strokeThickness = 1;
    Thickness borderThickness;
    double cornerRadius = 0;
    double radiusX = 0, radiusY = 0;  // Rectangle corners
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // Line
    std::string data;  // Path geometry
    std::vector<GridLength> rows, columns;  // Grid

    // TextBlock, and the Button's text content.
    std::string text;
    std::string fontFamily = "Tahoma";
    double fontSize = 11;
    int fontWeight = 400;
    bool italic = false;
    TextAlign textAlignment = TextAlign::Left;

    Element* parent = nullptr;
    std::vector<std::shared_ptr<Element>> children;

    // Layout results: the size wanted by the last measure, and the box in the
    // parent's coordinates given by the last arrange.
    double desiredW = 0, desiredH = 0;
    Rect box;

    Element* FindName(std::string_view n);
    void Add(std::shared_ptr<Element> child);
    void Remove(Element* child);
    void ClearChildren();
    // The point (0,0) of this element in the coordinates of `ancestor`
    // (null when it is not one).
    bool OriginIn(const Element* ancestor, Point& out) const;

    void Measure(double availW, double availH);
    void Arrange(const Rect& slot);
    void UpdateLayout(double w, double h);

private:
    void ArrangeChildren(double w, double h);
    void MeasureContent(double w, double h, double& cw, double& ch);
};

std::shared_ptr<Element> MakeElement(Kind k);

// Parses XAML text; null with `error` set when it is not well formed or
// holds an element or value outside the subset.
std::shared_ptr<Element> Parse(std::string_view text, std::string* error = nullptr);

// Colour texts: "#RGB", "#ARGB", "#RRGGBB", "#AARRGGBB" and the named colours
// the templates use; false for anything else.
bool ParseColor(std::string_view text, uint32_t& argb);

// One geometry command of a Path's Data, in absolute coordinates.
struct PathSegment {
    enum class Op { Move, Line, Cubic, Arc, Close } op;
    double p[7] = {};  // Move/Line: x y; Cubic: x1 y1 x2 y2 x y; Arc: cx cy rx ry phi(rad) t1 dt
};
struct PathGeometry {
    std::vector<PathSegment> segments;
    bool nonZero = false;  // F1
};
bool ParsePathData(std::string_view data, PathGeometry& out, std::string* error = nullptr);

// A render surface: premultiplied 32-bit pixels, top row first, stride = 4 x width.
class Surface {
public:
    Surface(int w, int h);
    int Width() const { return m_w; }
    int Height() const { return m_h; }
    uint8_t* Pixels() { return m_px.data(); }
    const uint8_t* Pixels() const { return m_px.data(); }
    void Clear();
    // Draws `root` (laid out already) with its box's origin at (0,0) of the surface.
    bool Render(Element& root);
    // The same picture, with what is drawn before `moving` (an element of
    // root's tree, in drawing order) kept from the last call unless
    // `baseChanged`: a dial whose needle alone turns draws only the needle
    // and what lies over it.
    bool RenderLayered(Element& root, const Element& moving, bool baseChanged);

private:
    int m_w, m_h;
    std::vector<uint8_t> m_px;
    std::vector<uint8_t> m_base;  // what lies under the moving element, of the last layered render
};

// Width and height of one line of text in a font, in pixels.
bool MeasureText(const Element& font, const std::string& text, double& w, double& h);

}  // namespace plat::xaml
