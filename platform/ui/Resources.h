// The program's bitmap and icon resources, and icons: a colour bitmap and
// a monochrome mask drawn the classic way (mask ANDed, colours XORed).
// Resources are registered by the program in code under their numbers and
// loaded with MAKEINTRESOURCE, as from the resource file of the original.
#pragma once

#include "platform/ui/ImageList.h"

struct ICONINFO {
    BOOL fIcon;
    DWORD xHotspot;
    DWORD yHotspot;
    HBITMAP hbmMask;
    HBITMAP hbmColor;
};
typedef ICONINFO* PICONINFO;

#define DI_MASK 0x0001
#define DI_IMAGE 0x0002
#define DI_NORMAL 0x0003

// The icon keeps copies of both bitmaps; the caller still owns its own.
HICON CreateIconIndirect(PICONINFO info);
BOOL DestroyIcon(HICON icon);
// Copies of the icon's bitmaps, owned by the caller.
BOOL GetIconInfo(HICON icon, PICONINFO info);
BOOL DrawIcon(HDC dc, int x, int y, HICON icon);
// cx/cy 0: the icon's own size (no stretching is done otherwise either).
BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int cx, int cy, UINT step, HBRUSH flicker, UINT flags);
// An icon made of one image of the list.
HICON ImageList_GetIcon(HIMAGELIST list, int i, UINT flags);

// A new copy of the registered bitmap, owned by the caller; null (with
// ERROR_RESOURCE_NAME_NOT_FOUND) when the number is not registered.
HBITMAP LoadBitmapW(HINSTANCE instance, LPCWSTR name);
inline HBITMAP LoadBitmap(HINSTANCE i, LPCWSTR n) { return LoadBitmapW(i, n); }
// A new icon of the registered icon resource, owned by the caller.
HICON LoadIconW(HINSTANCE instance, LPCWSTR name);
inline HICON LoadIcon(HINSTANCE i, LPCWSTR n) { return LoadIconW(i, n); }

namespace plat {
// Makes a new bitmap of a resource each time it is loaded.
using BitmapResourceMaker = HBITMAP (*)();
void RegisterBitmapResource(UINT id, BitmapResourceMaker maker);
// An icon resource: a bitmap resource cut to one square image whose pixels
// of the key colour are transparent.
void RegisterIconResource(UINT id, UINT bitmapId, COLORREF transparent);
// Live icons, for leak checks.
size_t IconCount();
}  // namespace plat
