// Bitmap and icon resources registered by the program, and the icon table.
#include "platform/platform.h"

#include "platform/ui/Resources.h"
#include "platform/ui/GdiObjects.h"

#include <mutex>
#include <unordered_map>

namespace {

// Holds icons in a table under handle values it makes up, each with its own copies of a mask and
// an optional colour bitmap, and finds bitmap and icon resources by number. LoadIconW loads the
// resource's bitmap through LoadBitmapW, cuts out its first image with a masked image list, and
// gets the icon from ImageList_GetIcon, which ends in CreateIconIndirect. One mutex guards all the
// tables. It is held only to look up or change an entry; copying, drawing and deleting bitmaps
// happen outside it.
struct Icon {
    HBITMAP colour = nullptr;
    HBITMAP mask = nullptr;
    int cx = 0, cy = 0;
};

struct IconResource {
    UINT bitmap;
    COLORREF key;
};

struct Tables {
    std::mutex lock;
    std::unordered_map<HICON, Icon> icons;
    std::unordered_map<UINT, plat::BitmapResourceMaker> bitmaps;
    std::unordered_map<UINT, IconResource> iconResources;
    // Grows by 4 for each icon, the first being 0x60004, and does not go back when one is
    // destroyed. An old handle is therefore not found, instead of naming a newer icon.
    uintptr_t next = 0x60000;
};
// Made at first use and never destroyed, so registration and cleanup from static objects elsewhere
// work in whatever order those run.
Tables& T() {
    static Tables* t = new Tables;
    return *t;
}

HBITMAP CopyBitmap(HBITMAP src, int* cx = nullptr, int* cy = nullptr) {
    BITMAP bm{};
    if (!src || !GetObjectW(src, sizeof bm, &bm)) return nullptr;
    // A 1-bit source stays monochrome, which a mask needs for the AND step in DrawIconEx; other
    // depths get the display format.
    HBITMAP copy = bm.bmBitsPixel == 1 ? CreateBitmap(bm.bmWidth, bm.bmHeight, 1, 1, nullptr)
                                       : CreateCompatibleBitmap(nullptr, bm.bmWidth, bm.bmHeight);
    if (!copy) return nullptr;
    HDC a = CreateCompatibleDC(nullptr), b = CreateCompatibleDC(nullptr);
    HGDIOBJ oa = SelectObject(a, src), ob = SelectObject(b, copy);
    BitBlt(b, 0, 0, bm.bmWidth, bm.bmHeight, a, 0, 0, SRCCOPY);
    // Both bitmaps are taken out of the contexts before these are deleted, which leaves the copy
    // free to be selected elsewhere.
    SelectObject(a, oa);
    SelectObject(b, ob);
    DeleteDC(a);
    DeleteDC(b);
    if (cx) *cx = bm.bmWidth;
    if (cy) *cy = bm.bmHeight;
    return copy;
}

bool ResourceNumber(LPCWSTR name, UINT* id) {
    if (!IS_INTRESOURCE(name)) return false;
    *id = static_cast<UINT>(reinterpret_cast<ULONG_PTR>(name));
    return true;
}

}  // namespace

// The icon's size is taken from the mask, so the colour bitmap should cover the same area. The
// hotspot and fIcon are not kept.
HICON CreateIconIndirect(PICONINFO info) {
    if (!info || !info->hbmMask) return nullptr;
    Icon icon;
    icon.mask = CopyBitmap(info->hbmMask, &icon.cx, &icon.cy);
    if (info->hbmColor) icon.colour = CopyBitmap(info->hbmColor);
    // If either copy failed, the other is freed and no entry is made.
    if (!icon.mask || (info->hbmColor && !icon.colour)) {
        if (icon.mask) DeleteObject(icon.mask);
        if (icon.colour) DeleteObject(icon.colour);
        return nullptr;
    }
    std::lock_guard<std::mutex> g(T().lock);
    T().next += 4;
    HICON h = reinterpret_cast<HICON>(T().next);
    T().icons[h] = icon;
    return h;
}

BOOL DestroyIcon(HICON h) {
    Icon icon;
    {
        std::lock_guard<std::mutex> g(T().lock);
        auto it = T().icons.find(h);
        if (it == T().icons.end()) return FALSE;
        icon = it->second;
        // The entry leaves the table under the lock, so of two calls with the same handle only one
        // deletes the bitmaps and the other returns FALSE.
        T().icons.erase(it);
    }
    DeleteObject(icon.mask);
    if (icon.colour) DeleteObject(icon.colour);
    return TRUE;
}

BOOL GetIconInfo(HICON h, PICONINFO info) {
    Icon icon;
    {
        std::lock_guard<std::mutex> g(T().lock);
        auto it = T().icons.find(h);
        if (it == T().icons.end() || !info) return FALSE;
        icon = it->second;
    }
    info->fIcon = TRUE;
    // The hotspot reported is the centre, 16, 16 for an icon of 32 by 32.
    info->xHotspot = static_cast<DWORD>(icon.cx / 2);
    info->yHotspot = static_cast<DWORD>(icon.cy / 2);
    info->hbmMask = CopyBitmap(icon.mask);
    info->hbmColor = icon.colour ? CopyBitmap(icon.colour) : nullptr;
    return TRUE;
}

BOOL DrawIconEx(HDC dc, int x, int y, HICON h, int, int, UINT, HBRUSH, UINT flags) {
    Icon icon;
    {
        std::lock_guard<std::mutex> g(T().lock);
        auto it = T().icons.find(h);
        if (it == T().icons.end() || !dc) return FALSE;
        icon = it->second;
    }
    if (!flags) flags = DI_NORMAL;
    HDC mem = CreateCompatibleDC(dc);
    // Copying a 1-bit bitmap to a colour context paints its 0 bits in the text colour and its 1
    // bits in the background colour. Black and white make the AND clear the icon's shape and keep
    // everything around it; the caller's colours are put back at the end.
    const COLORREF text = SetTextColor(dc, RGB(0, 0, 0));
    const COLORREF back = SetBkColor(dc, RGB(255, 255, 255));
    HGDIOBJ old = SelectObject(mem, icon.mask);
    // With both flags the mask is ANDed and the colours XORed on top. With one flag alone that
    // bitmap is simply copied.
    if (flags & DI_MASK) BitBlt(dc, x, y, icon.cx, icon.cy, mem, 0, 0, (flags & DI_IMAGE) ? SRCAND : SRCCOPY);
    if ((flags & DI_IMAGE) && icon.colour) {
        SelectObject(mem, icon.colour);
        BitBlt(dc, x, y, icon.cx, icon.cy, mem, 0, 0, (flags & DI_MASK) ? SRCINVERT : SRCCOPY);
    }
    SelectObject(mem, old);
    SetTextColor(dc, text);
    SetBkColor(dc, back);
    DeleteDC(mem);
    return TRUE;
}

BOOL DrawIcon(HDC dc, int x, int y, HICON h) { return DrawIconEx(dc, x, y, h, 0, 0, 0, nullptr, DI_NORMAL); }

HICON ImageList_GetIcon(HIMAGELIST list, int i, UINT) {
    int cx = 0, cy = 0;
    if (!ImageList_GetIconSize(list, &cx, &cy) || i < 0 || i >= ImageList_GetImageCount(list)) return nullptr;
    HBITMAP colour = CreateCompatibleBitmap(nullptr, cx, cy);
    HBITMAP mask = CreateBitmap(cx, cy, 1, 1, nullptr);
    HDC mem = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(mem, mask);
    ImageList_Draw(list, i, mem, 0, 0, ILD_MASK);
    SelectObject(mem, colour);
    // Pixels the image leaves untouched must be black, since the later XOR with black keeps the
    // background.
    PatBlt(mem, 0, 0, cx, cy, BLACKNESS);
    ImageList_Draw(list, i, mem, 0, 0, ILD_TRANSPARENT);
    // The bitmaps must be out of this context before CreateIconIndirect selects them into its own.
    SelectObject(mem, old);
    DeleteDC(mem);
    ICONINFO info{TRUE, 0, 0, mask, colour};
    HICON icon = CreateIconIndirect(&info);
    // The icon has its own copies, so these two go whether or not it was made.
    DeleteObject(mask);
    DeleteObject(colour);
    return icon;
}

HBITMAP LoadBitmapW(HINSTANCE, LPCWSTR name) {
    UINT id = 0;
    plat::BitmapResourceMaker maker = nullptr;
    if (ResourceNumber(name, &id)) {
        std::lock_guard<std::mutex> g(T().lock);
        auto it = T().bitmaps.find(id);
        if (it != T().bitmaps.end()) maker = it->second;
    }
    // The maker runs after the lock is released, so it may load or register resources itself
    // without blocking on the mutex.
    HBITMAP bmp = maker ? maker() : nullptr;
    if (!bmp) SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return bmp;
}

HICON LoadIconW(HINSTANCE instance, LPCWSTR name) {
    UINT id = 0;
    IconResource res{};
    {
        std::lock_guard<std::mutex> g(T().lock);
        auto it = ResourceNumber(name, &id) ? T().iconResources.find(id) : T().iconResources.end();
        if (it == T().iconResources.end()) {
            SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
            return nullptr;
        }
        // The entry is copied out and the lock ends with this block, because LoadBitmapW takes the
        // same mutex, which cannot be locked twice by one thread.
        res = it->second;
    }
    HBITMAP bmp = LoadBitmapW(instance, MAKEINTRESOURCEW(res.bitmap));
    BITMAP bm{};
    if (!bmp || !GetObjectW(bmp, sizeof bm, &bm)) {
        if (bmp) DeleteObject(bmp);
        return nullptr;
    }
    // Images are squares as wide as the bitmap is high: a strip of 64 by 16 holds images of 16 by
    // 16, and image 0 becomes the icon.
    HIMAGELIST list = ImageList_Create(bm.bmHeight, bm.bmHeight, ILC_MASK | ILC_COLOR32, 1, 0);
    HICON icon = nullptr;
    if (list && ImageList_AddMasked(list, bmp, res.key) >= 0) icon = ImageList_GetIcon(list, 0, 0);
    if (list) ImageList_Destroy(list);
    DeleteObject(bmp);
    return icon;
}

namespace plat {

// Registering a number again replaces its maker.
void RegisterBitmapResource(UINT id, BitmapResourceMaker maker) {
    std::lock_guard<std::mutex> g(T().lock);
    T().bitmaps[id] = maker;
}

// The bitmap number is not looked up until the icon is loaded, so the two may be registered in
// either order.
void RegisterIconResource(UINT id, UINT bitmapId, COLORREF transparent) {
    std::lock_guard<std::mutex> g(T().lock);
    T().iconResources[id] = {bitmapId, transparent};
}

size_t IconCount() {
    std::lock_guard<std::mutex> g(T().lock);
    return T().icons.size();
}

}  // namespace plat

BOOL CBitmap::LoadBitmap(UINT id) { return Attach(::LoadBitmapW(nullptr, MAKEINTRESOURCEW(id))); }
