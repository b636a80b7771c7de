// Image lists: each image is kept as its colours (transparent pixels
// black) and a monochrome mask (transparent pixels white), and drawn the
// classic way: the mask ANDed onto the destination, then the colours ORed
// in, so the same calls give the same pixels as on the platform.
#include "platform/platform.h"

#include "platform/ui/ImageList.h"

#include <memory>
#include <mutex>
#include <unordered_map>

namespace {

// Owns its two bitmaps by convention only: there is no destructor, and copies share the handles,
// so a pair taken out of a list must be passed to Free exactly once.
struct Image {
    HBITMAP colour = nullptr;  // 32-bit, transparent pixels 0
    HBITMAP mask = nullptr;  // 1-bit, 1 where transparent
};

struct List {
    int cx = 0, cy = 0;
    // Only the ILC_MASK bit is read, when drawing; a mask is built for each image whatever the
    // flags say.
    UINT flags = 0;
    std::vector<Image> images;
};

struct Lists {
    std::mutex lock;
    // The shared_ptr lets a call that has already looked up its list keep the List object alive
    // while another thread destroys the handle.
    std::unordered_map<HIMAGELIST, std::shared_ptr<List>> table;
    uintptr_t next = 0x40000;
};
// The object is never deleted, so a CImageList destroyed during static destruction can still reach
// the table.
Lists& L() {
    static Lists* l = new Lists;
    return *l;
}

// Returns null for an unknown or destroyed handle. It takes the lock itself and std::mutex is not
// recursive, so callers must look the list up first and lock afterwards.
std::shared_ptr<List> Get(HIMAGELIST h) {
    std::lock_guard<std::mutex> g(L().lock);
    auto it = L().table.find(h);
    return it == L().table.end() ? nullptr : it->second;
}

void Free(Image& i) {
    if (i.colour) DeleteObject(i.colour);
    if (i.mask) DeleteObject(i.mask);
    i = Image{};
}

// The pixels of a bitmap as 32-bit 0x00RRGGBB, top row first.
bool ReadPixels(HBITMAP bmp, int* w, int* h, std::vector<uint32_t>* px) {
    BITMAP bm{};
    if (!bmp || !GetObjectW(bmp, sizeof(bm), &bm) || bm.bmWidth <= 0 || bm.bmHeight <= 0) return false;
    *w = bm.bmWidth;
    *h = bm.bmHeight;
    BITMAPINFO bi = plat::TopDownBitmapInfo(bm.bmWidth, bm.bmHeight);
    px->assign(static_cast<size_t>(bm.bmWidth) * bm.bmHeight, 0);
    HDC dc = CreateCompatibleDC(nullptr);
    const int rows = GetDIBits(dc, bmp, 0, static_cast<UINT>(bm.bmHeight), px->data(), &bi, DIB_RGB_COLORS);
    DeleteDC(dc);
    // Clears the unused top byte, so that pixels compare equal to a plain 0x00RRGGBB key or to
    // white 0xFFFFFF.
    for (auto& p : *px) p &= 0xFFFFFFu;
    return rows == bm.bmHeight;
}

// The pixel memory returned through bits belongs to the bitmap and goes away with it.
HBITMAP MakeColour(int cx, int cy, void** bits) {
    const BITMAPINFO bi = plat::TopDownBitmapInfo(cx, cy);
    return CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, bits, nullptr, 0);
}

// Cuts a strip into images; transparent(x, y) tells the mask.
template <class Transparent>
int AddStrip(HIMAGELIST h, const std::vector<uint32_t>& px, int w, int ht, Transparent transparent) {
    auto list = Get(h);
    // The strip must hold at least one whole image, otherwise the index returned below would name
    // an image that was not added.
    if (!list || ht < list->cy || w < list->cx || list->cx <= 0) return -1;
    std::lock_guard<std::mutex> g(L().lock);
    const int first = static_cast<int>(list->images.size());
    // Columns left over at the right are ignored, as are rows below cy: a strip 40 wide with cx 16
    // gives images at 0 and 16 and drops the last 8 columns.
    for (int x0 = 0; x0 + list->cx <= w; x0 += list->cx) {
        Image img;
        void* bits = nullptr;
        img.colour = MakeColour(list->cx, list->cy, &bits);
        // In bytes: cx 16 gives 31 / 16 * 2 = 2, cx 17 gives 32 / 16 * 2 = 4.
        const int stride = (list->cx + 15) / 16 * 2;  // a mono row is WORD aligned
        std::vector<uint8_t> maskBits(static_cast<size_t>(stride) * list->cy, 0);
        if (!img.colour) return -1;
        auto* out = static_cast<uint32_t*>(bits);
        for (int y = 0; y < list->cy; ++y) {
            for (int x = 0; x < list->cx; ++x) {
                const uint32_t p = px[static_cast<size_t>(y) * w + x0 + x];
                const bool clear = transparent(x0 + x, y, p);
                // Transparent pixels must be 0, or the OR in ImageList_Draw would change the
                // destination there.
                out[y * list->cx + x] = clear ? 0 : p;
                // The leftmost pixel is the highest bit: x = 10 sets 0x80 >> 2 = 0x20 in byte 1 of
                // the row.
                if (clear) maskBits[static_cast<size_t>(y) * stride + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
            }
        }
        img.mask = CreateBitmap(list->cx, list->cy, 1, 1, maskBits.data());
        list->images.push_back(img);
    }
    return first;
}

}  // namespace

HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int, int) {
    if (cx <= 0 || cy <= 0 || cx > 4096 || cy > 4096) return nullptr;
    auto list = std::make_shared<List>();
    list->cx = cx;
    list->cy = cy;
    list->flags = flags;
    std::lock_guard<std::mutex> g(L().lock);
    // Handles are counters, not pointers; the first is 0x40004, and destroying a list does not
    // give its number out again.
    L().next += 4;
    HIMAGELIST h = reinterpret_cast<HIMAGELIST>(L().next);
    L().table[h] = list;
    return h;
}

BOOL ImageList_Destroy(HIMAGELIST h) {
    std::shared_ptr<List> list;
    {
        std::lock_guard<std::mutex> g(L().lock);
        auto it = L().table.find(h);
        if (it == L().table.end()) return FALSE;
        list = it->second;
        L().table.erase(it);
    }
    // The bitmaps must be freed by hand, as dropping the List releases only the vector.
    for (Image& i : list->images) Free(i);
    return TRUE;
}

int ImageList_GetImageCount(HIMAGELIST h) {
    auto list = Get(h);
    if (!list) return 0;
    std::lock_guard<std::mutex> g(L().lock);
    return static_cast<int>(list->images.size());
}

BOOL ImageList_GetIconSize(HIMAGELIST h, int* cx, int* cy) {
    auto list = Get(h);
    if (!list || !cx || !cy) return FALSE;
    *cx = list->cx;
    *cy = list->cy;
    return TRUE;
}

int ImageList_AddMasked(HIMAGELIST h, HBITMAP bmp, COLORREF key) {
    int w, ht;
    std::vector<uint32_t> px;
    if (!ReadPixels(bmp, &w, &ht, &px)) return -1;
    // A COLORREF keeps red in its low byte while the pixels keep it high, so RGB(255, 128, 0),
    // stored as 0x000080FF, becomes 0xFF8000.
    const uint32_t k =
        (static_cast<uint32_t>(GetRValue(key)) << 16) | (static_cast<uint32_t>(GetGValue(key)) << 8) | GetBValue(key);
    return AddStrip(h, px, w, ht, [k](int, int, uint32_t p) { return p == k; });
}

int ImageList_Add(HIMAGELIST h, HBITMAP bmp, HBITMAP mask) {
    int w, ht, mw = 0, mh = 0;
    std::vector<uint32_t> px, mpx;
    if (!ReadPixels(bmp, &w, &ht, &px)) return -1;
    // The mask may be larger than the image, which is why its own width mw is used to step through
    // its rows. Without a mask every pixel is opaque.
    if (mask && (!ReadPixels(mask, &mw, &mh, &mpx) || mw < w || mh < ht)) return -1;
    return AddStrip(h, px, w, ht,
                    [&](int x, int y, uint32_t) { return mask && mpx[static_cast<size_t>(y) * mw + x] == 0xFFFFFFu; });
}

BOOL ImageList_Remove(HIMAGELIST h, int i) {
    auto list = Get(h);
    if (!list) return FALSE;
    std::vector<Image> gone;
    {
        std::lock_guard<std::mutex> g(L().lock);
        if (i == -1) {
            gone.swap(list->images);
        } else {
            if (i < 0 || i >= static_cast<int>(list->images.size())) return FALSE;
            gone.push_back(list->images[static_cast<size_t>(i)]);
            // Later images move down by one, so indexes above i that a caller has kept now name
            // the next image.
            list->images.erase(list->images.begin() + i);
        }
    }
    for (Image& img : gone) Free(img);
    return TRUE;
}

BOOL ImageList_Draw(HIMAGELIST h, int i, HDC dc, int x, int y, UINT style) {
    auto list = Get(h);
    if (!list || !dc) return FALSE;
    Image img;
    {
        std::lock_guard<std::mutex> g(L().lock);
        if (i < 0 || i >= static_cast<int>(list->images.size())) return FALSE;
        img = list->images[static_cast<size_t>(i)];
    }
    HDC mem = CreateCompatibleDC(dc);
    // A mono source takes the destination's text colour for 0 and its
    // background colour for 1: black and white for the mask.
    const COLORREF text = SetTextColor(dc, RGB(0, 0, 0));
    const COLORREF back = SetBkColor(dc, RGB(255, 255, 255));
    // A list with masks draws transparently (its background is "none").
    const bool masked = (list->flags & ILC_MASK) != 0;
    if (style & ILD_MASK) {
        HGDIOBJ old = SelectObject(mem, img.mask);
        BitBlt(dc, x, y, list->cx, list->cy, mem, 0, 0, SRCCOPY);
        SelectObject(mem, old);
    } else if (masked) {
        // Where the mask is white the destination survives the AND, and ORing 0 leaves it alone;
        // where it is black the destination becomes 0 and the OR puts in the image's colour.
        HGDIOBJ old = SelectObject(mem, img.mask);
        BitBlt(dc, x, y, list->cx, list->cy, mem, 0, 0, SRCAND);
        SelectObject(mem, img.colour);
        BitBlt(dc, x, y, list->cx, list->cy, mem, 0, 0, SRCPAINT);
        SelectObject(mem, old);
    } else {
        // Without ILC_MASK the pixels made transparent by AddStrip come out black.
        HGDIOBJ old = SelectObject(mem, img.colour);
        BitBlt(dc, x, y, list->cx, list->cy, mem, 0, 0, SRCCOPY);
        SelectObject(mem, old);
    }
    // The caller's DC gets back the colours changed above for the mono blits.
    SetTextColor(dc, text);
    SetBkColor(dc, back);
    DeleteDC(mem);
    return TRUE;
}

// An attached list is destroyed too; call Detach first to keep it.
CImageList::~CImageList() { DeleteImageList(); }

BOOL CImageList::Create(int cx, int cy, UINT flags, int initial, int grow) {
    if (m_hImageList) return FALSE;
    m_hImageList = ImageList_Create(cx, cy, flags, initial, grow);
    return m_hImageList != nullptr;
}

BOOL CImageList::DeleteImageList() {
    if (!m_hImageList) return FALSE;
    // Detach clears the member before the list is destroyed, so a second call finds null and
    // returns FALSE.
    return ImageList_Destroy(Detach());
}

BOOL CImageList::Attach(HIMAGELIST h) {
    // Refuses to replace a list already held, which would otherwise be left without an owner.
    if (m_hImageList || !h) return FALSE;
    m_hImageList = h;
    return TRUE;
}

HIMAGELIST CImageList::Detach() {
    HIMAGELIST h = m_hImageList;
    m_hImageList = nullptr;
    return h;
}
