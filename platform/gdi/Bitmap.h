// Bitmaps of the GDI interface: device-dependent (compatible and
// monochrome) bitmaps, DIB sections (1, 4, 8, 16 (RGB565/RGB555), 24 and 32
// bits), the block transfers with their raster operations and the
// platform's monochrome/colour conversions, and pixel access.
#pragma once

#include "platform/gdi/GdiTypes.h"

// 1 plane; 1 bit per pixel gives a monochrome bitmap, 16 (RGB565), 24 or 32 a
// colour one.
// bits (rows top-down, each padded to 16 bits) may be NULL.
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);
HBITMAP CreateBitmapIndirect(const BITMAP* bm);
// A bitmap in the format of the bitmap selected into dc: monochrome while a
// memory DC still holds its initial bitmap, the screen format otherwise.
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
// bits receives the pixel memory; a positive biHeight is bottom-up. 16-bit
// sections are RGB555 with BI_RGB and the given masks with BI_BITFIELDS
// (RGB565 is 0xF800, 0x07E0, 0x001F). section and offset are ignored.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset);
LONG GetBitmapBits(HBITMAP bmp, LONG count, LPVOID bits);
LONG SetBitmapBits(HBITMAP bmp, DWORD count, const void* bits);
// Copies rows of a bitmap to a DIB buffer in the format that info describes
// (bits NULL fills in the header only); returns the rows copied.
int GetDIBits(HDC dc, HBITMAP bmp, UINT start, UINT lines, LPVOID bits, LPBITMAPINFO info, UINT usage);
int SetDIBits(HDC dc, HBITMAP bmp, UINT start, UINT lines, const void* bits, const BITMAPINFO* info, UINT usage);
UINT GetDIBColorTable(HDC dc, UINT start, UINT count, RGBQUAD* colors);
UINT SetDIBColorTable(HDC dc, UINT start, UINT count, const RGBQUAD* colors);
int StretchDIBits(HDC dc, int xDest, int yDest, int wDest, int hDest, int xSrc, int ySrc, int wSrc, int hSrc,
                  const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop);
int SetDIBitsToDevice(HDC dc, int xDest, int yDest, DWORD w, DWORD h, int xSrc, int ySrc, UINT startScan, UINT lines,
                      const void* bits, const BITMAPINFO* info, UINT usage);

BOOL BitBlt(HDC dest, int x, int y, int w, int h, HDC src, int xSrc, int ySrc, DWORD rop);
BOOL StretchBlt(HDC dest, int x, int y, int w, int h, HDC src, int xSrc, int ySrc, int wSrc, int hSrc, DWORD rop);
BOOL PatBlt(HDC dest, int x, int y, int w, int h, DWORD rop);
// mask: a monochrome bitmap; where its bit is 1 the foreground operation
// (low 24 bits of rop4) applies, elsewhere the background one (high byte).
BOOL MaskBlt(HDC dest, int x, int y, int w, int h, HDC src, int xSrc, int ySrc, HBITMAP mask, int xMask, int yMask,
             DWORD rop4);
// Copies the source, leaving out pixels of the transparent colour. The
// source is an HDC or an HBITMAP.
BOOL TransparentImage(HDC dest, int x, int y, int w, int h, HANDLE src, int xSrc, int ySrc, int wSrc, int hSrc,
                      COLORREF transparent);
BOOL TransparentBlt(HDC dest, int x, int y, int w, int h, HDC src, int xSrc, int ySrc, int wSrc, int hSrc,
                    UINT transparent);
// Source over destination with a constant alpha and, with AC_SRC_ALPHA, the
// premultiplied per-pixel alpha of a 32-bit source.
BOOL AlphaBlend(HDC dest, int x, int y, int w, int h, HDC src, int xSrc, int ySrc, int wSrc, int hSrc,
                BLENDFUNCTION blend);
BOOL GradientFill(HDC dc, TRIVERTEX* vertices, ULONG count, PVOID mesh, ULONG meshCount, ULONG mode);

COLORREF GetPixel(HDC dc, int x, int y);
COLORREF SetPixel(HDC dc, int x, int y, COLORREF color);
BOOL SetPixelV(HDC dc, int x, int y, COLORREF color);

namespace plat {
// The header of a top-down DIB of 32 bits (BI_RGB) or another depth.
inline BITMAPINFO TopDownBitmapInfo(int width, int height, WORD bitCount = 32) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = width;
    bi.bmiHeader.biHeight = -height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = bitCount;
    bi.bmiHeader.biCompression = BI_RGB;
    return bi;
}
}  // namespace plat
