// Device contexts of the GDI interface: memory DCs and their selected
// objects, saved states, the MM_TEXT mapping with viewport and window
// origins, clipping, and the object functions shared by every kind of GDI
// object (SelectObject, DeleteObject, GetObject, stock objects).
#pragma once

#include "platform/gdi/GdiTypes.h"

// A memory DC; with NULL (or a DC that is not a memory DC) it is compatible
// with the screen. It starts with a 1x1 monochrome bitmap selected.
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);
int SaveDC(HDC dc);
// A positive level restores that saved state; a negative one counts back.
BOOL RestoreDC(HDC dc, int savedDC);

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
BOOL DeleteObject(HGDIOBJ object);
HGDIOBJ GetStockObject(int index);
HGDIOBJ GetCurrentObject(HDC dc, UINT objectType);
DWORD GetObjectType(HGDIOBJ object);
int GetObjectW(HGDIOBJ object, int size, LPVOID out);
#define GetObject GetObjectW

COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF GetTextColor(HDC dc);
COLORREF SetBkColor(HDC dc, COLORREF color);
COLORREF GetBkColor(HDC dc);
int SetBkMode(HDC dc, int mode);
int GetBkMode(HDC dc);
int SetROP2(HDC dc, int mode);
int GetROP2(HDC dc);
int SetPolyFillMode(HDC dc, int mode);
int GetPolyFillMode(HDC dc);
int SetStretchBltMode(HDC dc, int mode);
int GetStretchBltMode(HDC dc);
COLORREF SetDCBrushColor(HDC dc, COLORREF color);
COLORREF GetDCBrushColor(HDC dc);
COLORREF SetDCPenColor(HDC dc, COLORREF color);
COLORREF GetDCPenColor(HDC dc);

int SetMapMode(HDC dc, int mode);
int GetMapMode(HDC dc);
BOOL SetViewportOrgEx(HDC dc, int x, int y, LPPOINT old);
BOOL GetViewportOrgEx(HDC dc, LPPOINT out);
BOOL OffsetViewportOrgEx(HDC dc, int dx, int dy, LPPOINT old);
BOOL SetWindowOrgEx(HDC dc, int x, int y, LPPOINT old);
BOOL GetWindowOrgEx(HDC dc, LPPOINT out);
BOOL OffsetWindowOrgEx(HDC dc, int dx, int dy, LPPOINT old);
BOOL SetBrushOrgEx(HDC dc, int x, int y, LPPOINT old);
BOOL GetBrushOrgEx(HDC dc, LPPOINT out);
BOOL LPtoDP(HDC dc, LPPOINT points, int count);
BOOL DPtoLP(HDC dc, LPPOINT points, int count);

// Clipping. Clip regions are in device units of the DC; the result is the
// kind of the new clip region.
int SelectClipRgn(HDC dc, HRGN rgn);
int ExtSelectClipRgn(HDC dc, HRGN rgn, int mode);
int IntersectClipRect(HDC dc, int left, int top, int right, int bottom);
int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom);
int OffsetClipRgn(HDC dc, int dx, int dy);
// 1 and a copy when the DC has an application clip region, 0 when it has none.
int GetClipRgn(HDC dc, HRGN rgn);
int GetClipBox(HDC dc, LPRECT rect);
BOOL PtVisible(HDC dc, int x, int y);
BOOL RectVisible(HDC dc, const RECT* rect);

int GetDeviceCaps(HDC dc, int index);

namespace plat {

// The screen that screen-compatible DCs and GetDeviceCaps describe.
struct ScreenFormat {
    int bitsPerPixel = 32;  // 16 (RGB565) or 32
    int width = 800;
    int height = 480;
    int dpi = 96;
};
// Sets the screen format; bits other than 16 and 32 are refused.
bool SetScreenFormat(int bitsPerPixel, int width, int height);
void SetScreenDpi(int dpi);
ScreenFormat GetScreenFormat();
// Number of live GDI objects (DCs included, stock objects excluded), for
// leak checks in tests.
size_t GdiObjectCount();

}  // namespace plat
