// Painting of windows: update areas, WM_PAINT and WM_ERASEBKGND, and the
// DCs through which windows draw into the desktop surface.
#pragma once

#include "platform/ui/WinUser.h"

#define RDW_INVALIDATE 0x0001
#define RDW_INTERNALPAINT 0x0002
#define RDW_ERASE 0x0004
#define RDW_VALIDATE 0x0008
#define RDW_NOINTERNALPAINT 0x0010
#define RDW_NOERASE 0x0020
#define RDW_NOCHILDREN 0x0040
#define RDW_ALLCHILDREN 0x0080
#define RDW_UPDATENOW 0x0100
#define RDW_ERASENOW 0x0200
#define RDW_FRAME 0x0400
#define RDW_NOFRAME 0x0800

struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
};
typedef PAINTSTRUCT* LPPAINTSTRUCT;

// Adds to the window's update area (client coordinates; null: all of it).
// Children are included unless the window has WS_CLIPCHILDREN.
BOOL InvalidateRect(HWND hWnd, const RECT* lpRect, BOOL bErase);
BOOL ValidateRect(HWND hWnd, const RECT* lpRect);
BOOL RedrawWindow(HWND hWnd, const RECT* lprcUpdate, HRGN hrgnUpdate, UINT flags);
// Sends WM_PAINT at once when the update area is not empty.
BOOL UpdateWindow(HWND hWnd);
// The bounding box of the update area; FALSE when it is empty.
BOOL GetUpdateRect(HWND hWnd, LPRECT lpRect, BOOL bErase);

// Starts painting a window: takes its update area (the window is valid
// afterwards), sends WM_NCPAINT when the frame must be drawn and
// WM_ERASEBKGND when the area was invalidated with erasing, and returns a
// DC clipped to the area. EndPaint releases it.
HDC BeginPaint(HWND hWnd, LPPAINTSTRUCT lpPaint);
BOOL EndPaint(HWND hWnd, const PAINTSTRUCT* lpPaint);
// A DC of the client area (GetDC) or of the whole window (GetWindowDC),
// clipped to the visible part; a null window gives the whole screen.
HDC GetDC(HWND hWnd);
HDC GetWindowDC(HWND hWnd);
int ReleaseDC(HWND hWnd, HDC hDC);
