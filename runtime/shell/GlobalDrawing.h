// CGlobalDrawing: the process-wide drawing services: the system-colour
// tables through which colour words are resolved, the cached system colours
// and the pool of memory device contexts that off-screen drawing borrows;
// and the drawing routines every screen object uses (bitmaps, scaling,
// lines and arrows, edges and frames, colour arithmetic, wrapped text).
#pragma once

#include "runtime/foundation/RuntimeServices.h"
#include "platform/gdi/GdiTypes.h"
#include "platform/mfc/Collections.h"
#include "platform/mfc/String.h"

class CDC;
class CRgn;

#include <atomic>
#include <mutex>
#include <unordered_map>

// A colour word with bit 31 set (and not 0xFFFFFFFF) refers to a system
// colour; references are written 0xC0000000 plus the number.
constexpr DWORD kSysColorRefBase = 0xC0000000u;

class CGlobalDrawing : public ISystemColors {
public:
    CGlobalDrawing() = default;
    virtual ~CGlobalDrawing();
    CGlobalDrawing(const CGlobalDrawing&) = delete;
    CGlobalDrawing& operator=(const CGlobalDrawing&) = delete;

    // Fills the tables and the cached colours from the platform's system
    // colours; once at start-up, before the main frame exists.
    void LoadSystemColors();

    // A memory DC from the pool of eight, or a new screen-compatible one.
    HDC AcquireMemoryDC();
    // Back to the pool; deleted when the pool is full.
    void ReturnMemoryDC(HDC dc);

    // The colour of a flagged index (0x40000000 | number); a missing key is
    // added with the value 0, which is returned.
    COLORREF SysColorByIndex(DWORD flaggedIndex) override;
    // The name the drawing objects' XML uses for a reference, and back.
    CString SysColorName(DWORD reference) const;
    DWORD SysColorRef(const CString& name) const;

    COLORREF m_clrWindow = 0;
    COLORREF m_clrWindowFrame = 0;
    COLORREF m_clrButtonHighlight = 0;
    COLORREF m_clrGrayText = 0;
    COLORREF m_clrButtonShadow = 0;
    COLORREF m_clrButtonFace = 0;
    COLORREF m_clrButtonShadow2 = 0;
    BOOL m_bIsMonochrome = FALSE;

private:
    mutable std::mutex m_lock;  // guards the three tables
    std::unordered_map<DWORD, COLORREF> m_sysColorByIndex;
    std::unordered_map<DWORD, CString> m_sysColorNameByRef;
    std::unordered_map<std::u16string, DWORD> m_sysColorRefByName;
    std::atomic<HDC> m_memoryDCPool[8] = {};
};

CGlobalDrawing& GetGlobalDrawing();

// The default font of drawing objects: "Tahoma", 8 points at the screen's
// vertical resolution; returns the height written.
LONG InitDefaultLogFont(LOGFONTW& lf);

// The platform's alpha blending as the application found it at start-up
// (null: blended in software).
using AlphaBlendRoutine = BOOL (*)(HDC, int, int, int, int, HDC, int, int, int, int, BLENDFUNCTION);
void SetAlphaBlendRoutine(AlphaBlendRoutine routine);
AlphaBlendRoutine GetAlphaBlendRoutine();

// ---- Bitmaps. Each takes pooled memory DCs and gives them back.
BOOL DrawBitmap(HDC dc, int x, int y, HBITMAP bitmap);
// A 32-bit bitmap with premultiplied alpha; the two sizes are not used.
BOOL DrawBitmapAlpha(HDC dc, int x, int y, int unusedWidth, int unusedHeight, HBITMAP bitmap);
// Pixels of the transparent colour leave the destination alone;
// 0xFFFFFFFF matches no pixel.
void DrawTransparentBitmap(HDC dc, HBITMAP bitmap, int x, int y, COLORREF transparent);
void DrawTransparentBitmapStretched(HDC dc, HBITMAP bitmap, int x, int y, short cx, short cy, COLORREF transparent);
// Scales 32-bit pixels (rows without gaps), each byte a channel: bilinear
// when growing both ways, else a box average. A nonzero *cancel stops
// after the current row (box average only). Not for two threads at once.
void ResampleBitmapBits(const DWORD* src, int sw, int sh, DWORD* dst, int dw, int dh, const BYTE* cancel);
// The first of three bitmap resources (largest first) that fits the
// rectangle less 3 pixels on each side, else the third.
UINT ChooseFittingBitmapId(RECT rect, BYTE firstSet, UINT a1, UINT a2, UINT a3, UINT b1, UINT b2, UINT b3);

// ---- Lines and shapes.
bool IsPointNearSegment(int px, int py, int ax, int ay, int bx, int by, int tolerance);
// Tip, two wings 30 degrees off the shaft, tip again and the wings'
// midpoint. headLength -1: a fifth of the line. With null a new array of
// five is returned, which the caller frees with delete[].
POINT* CalcArrowHeadPoints(int x1, int y1, int x2, int y2, int headLength, POINT* points);
void DrawArrowHead(CDC* dc, int x1, int y1, int x2, int y2, int headLength);
// Half the pixels of the rectangle (inclusive) in the highlight colour.
BOOL DrawHighlightPattern(HDC dc, const RECT* rect);
void DrawEdgeRect(CDC* dc, const RECT& rect, BOOL raised);
void DrawRectFrame(CDC* dc, const RECT& rect, COLORREF colour, int penWidth);
void DrawEtchedPolyline(CDC* dc, const POINT* points, int count);
void FillSolidRect(CDC* dc, int x, int y, int cx, int cy, COLORREF colour);
void FillRegionSolid(CDC* dc, CRgn* region, COLORREF colour);

// ---- Colour arithmetic in HLS space (0..240); plain colours, stored
// back into the argument and returned.
COLORREF SetColorLuminance(COLORREF& colour, int luminance);
COLORREF AdjustColorSaturation(COLORREF& colour, int delta);
COLORREF AdjustColorLightness(COLORREF& colour, int delta);
// A lighter colour, or a darker one for light colours; resolves a
// system-colour reference first.
COLORREF GetHighlightColor(COLORREF colourWord);

// ---- Text. The lines of a text broken at blanks and CR LF to the
// rectangle's width in the DC's font; a word too wide stays whole.
void WrapTextToLines(CDC* dc, const CString& text, const RECT& rect, CStringArray& lines);
