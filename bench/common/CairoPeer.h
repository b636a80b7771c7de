// cairo drawing the shapes a benchmark draws through the platform's GDI, as
// the peer of the drawing benchmarks: the same rectangles, ellipses and
// polylines on a 32-bit image surface of the same size, without
// antialiasing as GDI draws, and the same text page into a PDF file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace benchpeer {

struct Shape {
    enum Kind { rect, roundRect, ellipse, line } kind = rect;
    int left = 0, top = 0, right = 0, bottom = 0;
    uint32_t fill = 0;  // 0xBBGGRR, as a COLORREF
    uint32_t pen = 0;
    int roundX = 16, roundY = 16;
};

class CairoCanvas {
public:
    CairoCanvas(int width, int height, bool antialias = false);
    ~CairoCanvas();
    CairoCanvas(const CairoCanvas&) = delete;
    CairoCanvas& operator=(const CairoCanvas&) = delete;

    void Clear(uint32_t colour);
    // Each shape filled, then outlined with a 1-pixel pen.
    void Draw(const std::vector<Shape>& shapes);
    // Later drawing stays inside the rectangle, until ResetClip.
    void Clip(int left, int top, int right, int bottom);
    void ResetClip();
    // An open line through n points (x0, y0, x1, y1, ...), 1 pixel wide.
    void Polyline(const float* xy, size_t n, uint32_t colour);
    // Rows drawn so far reach memory.
    void Flush();
    const unsigned char* Data();

private:
    struct Impl;
    Impl* m;
};

// A PDF document of A4 pages whose text lines cairo draws with its own
// font selection, written to `path`.
class CairoPdf {
public:
    CairoPdf(const std::string& path, double dotsPerInch);
    ~CairoPdf();
    CairoPdf(const CairoPdf&) = delete;
    CairoPdf& operator=(const CairoPdf&) = delete;
    // Height of the page in the document's dots.
    int PageHeight() const;
    // One page: `line` at x, then every `step` dots down to the page's end.
    void TextPage(const std::string& line, int x, int step, int fontHeight);
    // A line of text with its top left at x, y (dots).
    struct Text {
        int x = 0, y = 0;
        std::string text;
    };
    // One page: the boxes filled and outlined with a 1-dot pen, then the
    // lines of text over them.
    void Page(const std::vector<Shape>& boxes, const std::vector<Text>& texts, int fontHeight);

private:
    struct Impl;
    Impl* m;
};

}  // namespace benchpeer
