// CVOImage: one picture, from a bitmap resource or an image file, held as a
// device-dependent bitmap and drawn opaquely, with a transparent colour,
// stretched or blended. Files go to the imaging factory first, then to the
// image decompression library (other than .bmp files) when the platform has
// it, then to the shell's bitmap loader.
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/String.h"

// The record the image decompression library ("imgdecmp.dll", entry
// "DecompressImageIndirect") takes. None ships with this platform; one
// built alongside uses this layout (pointer-sized fields).
struct DecompressImageInfo {
    DWORD dwSize;
    BYTE* pbBuffer;
    DWORD dwBufferMax;
    DWORD dwBufferCurrent;
    HBITMAP* phBM;
    void** ppImageRender;
    int iBitDepth;
    LPARAM lParam;
    HDC hdc;
    int iScale;
    int iMaxWidth;
    int iMaxHeight;
    DWORD (*pfnGetData)(LPSTR buffer, DWORD wanted, LPARAM lParam);
    void (*pfnImageProgress)(void* render, BOOL complete, LPARAM lParam);
    COLORREF crTransparentOverride;
};

class CVOImage {
public:
    CVOImage();
    virtual ~CVOImage();
    CVOImage(const CVOImage&) = delete;
    CVOImage& operator=(const CVOImage&) = delete;

    bool LoadFromResource(WORD id);
    // dc may be null. Loading the file the decompression library loaded last
    // is not repeated.
    bool Load(HDC dc, const CString& path);
    // cx -1: the bitmap's own size; otherwise stretched to cx x cy.
    bool Draw(HDC dc, int x, int y, int cx, int cy, COLORREF transparent);
    bool DrawAlpha(HDC dc, int x, int y);

    HBITMAP GetBitmap() const { return m_bitmap; }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    bool HasAlpha() const { return m_hasAlpha; }
    // Handed to the decompression library; deleted with the object.
    void SetPaletteDC(HDC dc) { m_paletteDC = dc; }

private:
    void DeleteBitmap();
    bool LoadWithFactory(HDC dc, const CString& path);
    bool LoadWithDecompressor(HDC dc, const CString& path);

    CString m_fileName;
    DWORD m_reserved[2] = {0, 0};
    int m_height = 0;
    int m_width = 0;
    HDC m_paletteDC = nullptr;
    HBITMAP m_bitmap = nullptr;
    bool m_hasAlpha = false;
    DWORD m_reserved2 = 0;
    int m_maxHeight = 10000;
    int m_maxWidth = 10000;
    int m_scale = 100;
};
