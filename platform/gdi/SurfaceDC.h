// Window DCs for the window manager: a DC that draws into a surface bitmap
// (the desktop or a window's back buffer) with its own device origin and a
// system clip, the visible part of the window. Application clip regions of
// the DC are intersected with the system clip; the viewport and window
// origins the application sets stay independent of the device origin.
#pragma once

#include "platform/gdi/GdiTypes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plat {

// originX/originY: where the DC's (0,0) device point lies on the surface.
// visibleRegion: the system clip in surface coordinates (copied; the caller
// keeps its region); NULL means the whole surface. Any number of surface DCs
// may draw into one surface, and a memory DC may hold it at the same time
// (to read it back). DeleteDC frees the DC; the surface stays.
HDC CreateSurfaceDC(HBITMAP surface, int originX, int originY, HRGN visibleRegion);
// Moves a surface DC's device origin and replaces its system clip (same
// rules as above). FALSE for a DC that is not a surface DC.
BOOL SetSurfaceDCOrigin(HDC dc, int originX, int originY, HRGN visibleRegion);
// The surface a surface DC draws into, or NULL.
HBITMAP GetSurfaceDCBitmap(HDC dc);

// A run of text drawn on a surface DC, as a device that keeps text as text
// (a PDF page) takes it: the glyphs at the raster's own advances, in the
// font file the raster uses, so that both place every character alike.
struct DeviceTextRun {
    int x = 0, baseline = 0;  // surface pixels of the first character's origin
    std::u32string text;
    std::vector<int> advances;  // surface pixels, one per character
    COLORREF color = 0;
    std::string fontFile;  // an installed font file, or empty
    int fontIndex = 0;  // the face in that file
    std::shared_ptr<const std::vector<uint8_t>> fontData;  // an added font's bytes, or null
    int pixelsPerEm = 0;
    bool synthBold = false, synthItalic = false;
};

// A line path or a rectangle drawn on a surface DC with a device: surface
// pixels, solid colours, the DC's clip as one rectangle.
struct DeviceShape {
    // A path: the centres of its pixels; a rectangle: left, top and right,
    // bottom (exclusive) of the pixels GDI paints, its pen inside that box.
    std::vector<POINT> points;
    bool rectangle = false;
    bool closed = false;
    bool fill = false, stroke = false;
    COLORREF fillColor = 0, penColor = 0;
    int penWidth = 1;
    RECT clip{};
};

// The device behind a surface DC that is not the screen (a printer's page).
// It answers GetDeviceCaps for its DC and lives as long as the DC: DeleteDC
// releases it, so it must not call back into the DC from its destructor.
//
// Text runs and shapes are offered in drawing order, each with `raster`:
// the box of the surface's pixels written since the device last took them
// (the surface's ink, SurfaceInk.h). A device that takes the run or shape
// may take that box too (setting it empty), to lay those pixels under it.
class DCDevice {
public:
    virtual ~DCDevice() = default;
    // true with *value set for an index the device answers; false leaves
    // the index to the screen's answer.
    virtual bool DeviceCaps(int index, int* value) const = 0;
    // true when the device keeps the run as text itself: its glyphs are
    // then not drawn into the surface (lines still are), and the device may
    // have moved the run's contents out. Rotated or clipped runs and bitmap
    // faces are never offered. A run it leaves stays as it was.
    virtual bool TakeTextRun(DeviceTextRun&, RECT& /*raster*/) { return false; }
    // true when the device draws the shape itself (as a vector shape): it
    // is then not drawn into the surface. Offered only with solid colours
    // and copy mode: lines, rectangles, solid fills and the cells behind
    // opaque text.
    virtual bool TakeShape(const DeviceShape&, RECT& /*raster*/) { return false; }
};
// FALSE for a DC that is not a surface DC.
BOOL SetDCDevice(HDC dc, std::shared_ptr<DCDevice> device);
// The device of a surface DC, or null (no error is set for other DCs).
std::shared_ptr<DCDevice> GetDCDevice(HDC dc);

}  // namespace plat
