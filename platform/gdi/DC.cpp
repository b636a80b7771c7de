// The GDI handle table and stock objects, device contexts (memory and
// surface DCs) with their attributes, saved states, origins and clipping,
// the object functions, the screen format and the device capabilities.
#include "platform/platform.h"

#include "platform/gdi/Bitmap.h"
#include "platform/gdi/DC.h"
#include "platform/gdi/Draw.h"
#include "platform/gdi/FontInternal.h"
#include "platform/gdi/GdiInternal.h"
#include "platform/gdi/Region.h"
#include "platform/gdi/SurfaceDC.h"
#include "platform/gdi/SurfaceInk.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace plat::gdi {

namespace {

// Open addressing on the handle: handles are handed out in steps of 8, so
// the live ones rarely share a home slot, and a lookup (some twenty for each
// shape a screen paints) is an index and a compare, with no node to chase
// and none to allocate or free.
struct Table {
    struct Slot {
        // A slot with handle 0 ends a probe, so handle and object are set and cleared together
        // under the table's lock.
        uintptr_t handle = 0;  // 0: free (no handle is 0)
        std::shared_ptr<Object> object;
    };
    std::mutex lock;
    std::vector<Slot> slots = std::vector<Slot>(1024);
    size_t count = 0;
    // Stepping by 8 means `h >> 3` goes up by one per handle. In a table of 1024, 0x10000 has home
    // slot 0 and 0x10008 slot 1, and 0x12000 is the first to share slot 0 again. Values are not
    // reused, so a stale handle finds nothing instead of a newer object.
    uintptr_t next = 0x10000;
    size_t stockCount = 0;

    // Works as a modulus only while the slot count is a power of two: it starts at 1024, and Grow
    // doubles it.
    size_t Mask() const { return slots.size() - 1; }
    size_t Home(uintptr_t h) const { return (h >> 3) & Mask(); }
    // The loop ends because Insert keeps at least half the slots free. The pointer is good only
    // until the next Insert or Erase, which may move entries, so callers keep the lock while they
    // use it.
    Slot* Find(uintptr_t h) {
        if (!h) return nullptr;
        for (size_t i = Home(h);; i = (i + 1) & Mask()) {
            if (slots[i].handle == h) return &slots[i];
            if (!slots[i].handle) return nullptr;
        }
    }
    void Insert(uintptr_t h, std::shared_ptr<Object> obj) {
        // Keeps the table at most half full: with 1024 slots the 512th entry still fits (2 * 512 =
        // 1024) and the 513th doubles the table first. This has to come before Home, whose result
        // depends on the table size.
        if (2 * (count + 1) > slots.size()) Grow();
        size_t i = Home(h);
        while (slots[i].handle) i = (i + 1) & Mask();
        slots[i].handle = h;
        slots[i].object = std::move(obj);
        ++count;
    }
    // Later slots of the run move back into the hole, so that no lookup
    // stops at it early: no tombstones pile up.
    std::shared_ptr<Object> Erase(Slot& slot) {
        size_t hole = static_cast<size_t>(&slot - slots.data());
        std::shared_ptr<Object> out = std::move(slot.object);
        slot.handle = 0;
        for (size_t j = (hole + 1) & Mask(); slots[j].handle; j = (j + 1) & Mask()) {
            // An entry may fill the hole when the hole lies between its home and it.
            if (((j - Home(slots[j].handle)) & Mask()) < ((j - hole) & Mask())) continue;
            slots[hole].handle = slots[j].handle;
            slots[hole].object = std::move(slots[j].object);
            slots[j].handle = 0;
            hole = j;
        }
        --count;
        return out;
    }
    void Grow() {
        std::vector<Slot> was(slots.size() * 2);
        was.swap(slots);
        // Insert counts each entry again as it is moved over. It cannot call Grow from here,
        // because the doubled table is at most about a quarter full.
        count = 0;
        for (Slot& s : was)
            if (s.handle) Insert(s.handle, std::move(s.object));
    }
};

Table& T() {
    static Table* t = new Table;  // never destroyed: objects may outlive static destructors
    return *t;
}

constexpr DWORD kInvalidHandle = 6;

}  // namespace

// Takes shared ownership and gives the object a new handle. Registering the same object again adds
// a second table entry, and HandleOf then reports the later handle.
HGDIOBJ Register(std::shared_ptr<Object> obj) {
    Table& t = T();
    std::lock_guard<std::mutex> g(t.lock);
    uintptr_t h = t.next;
    t.next += 8;
    obj->handle.store(h, std::memory_order_release);
    // The flag is read before obj is moved into the table. An object must therefore be marked as
    // stock before it is registered, or GdiObjectCount will count it as an ordinary one.
    if (obj->stock) ++t.stockCount;
    t.Insert(h, std::move(obj));
    return reinterpret_cast<HGDIOBJ>(h);
}

// Returns a counted reference, so the object stays alive for the caller even if another thread
// unregisters the handle right after the lock is released. A null or unknown handle gives null.
std::shared_ptr<Object> Lookup(HGDIOBJ h) {
    Table& t = T();
    std::lock_guard<std::mutex> g(t.lock);
    const Table::Slot* s = t.Find(reinterpret_cast<uintptr_t>(h));
    return s ? s->object : nullptr;
}

void Unregister(HGDIOBJ h) {
    // Declared before the guard and so destroyed after it. If the last reference went while the
    // mutex was held, a destructor that came back to the table would deadlock.
    std::shared_ptr<Object> keep;  // released outside the lock
    Table& t = T();
    std::lock_guard<std::mutex> g(t.lock);
    Table::Slot* s = t.Find(reinterpret_cast<uintptr_t>(h));
    if (!s) return;
    // An object registered twice keeps its later handle.
    uintptr_t mine = s->handle;
    // Clears the object's handle only if it is still the one being removed. For an object
    // registered as 0x10100 and then as 0x10108, removing 0x10100 leaves 0x10108 in place.
    s->object->handle.compare_exchange_strong(mine, 0, std::memory_order_acq_rel);
    keep = t.Erase(*s);
}

// An object whose current handle has been unregistered holds 0, so the result is a null handle
// although the object may still be in use.
HGDIOBJ HandleOf(const Object* obj) {
    return obj ? reinterpret_cast<HGDIOBJ>(obj->handle.load(std::memory_order_acquire)) : nullptr;
}

std::shared_ptr<DC> LookupDC(HDC dc) {
    // The type code names the class: no cast through the type information.
    auto o = Lookup(dc);
    if (o && DC::Is(*o)) return std::static_pointer_cast<DC>(std::move(o));
    SetLastError(kInvalidHandle);
    return nullptr;
}

// Builds the drawable region in surface pixels: the bitmap's area, cut by systemClip and then by
// the application clip. The result is cached, so whoever changes the bitmap, the device origin or
// either region has to call InvalidateClip, or drawing goes on with the old region.
const Rgn& DC::Clip() {
    if (!clipDirty) return effective;
    Bitmap& bm = *s.bitmap;
    effective = Rgn::FromRect(0, 0, bm.width, bm.height);
    if (systemClip) effective = Rgn::Combine(effective, *systemClip, RGN_AND);
    if (s.clip) {
        Rgn c = *s.clip;
        // The application clip is stored relative to the DC, while systemClip is already in
        // surface pixels. With the device origin at x = 100, a clip from 0 to 50 covers surface
        // columns 100 to 150.
        c.Offset(deviceOrigin.x, deviceOrigin.y);
        effective = Rgn::Combine(effective, c, RGN_AND);
    }
    clipDirty = false;
    return effective;
}

namespace {

std::shared_ptr<Object> g_stock[20];
std::shared_ptr<Bitmap> g_stockBitmap;
std::once_flag g_stockOnce;

// Runs once, under call_once. Nothing reached from here may call Stock, which would wait for this
// very call to finish.
void MakeStock() {
    auto brush = [](int style, COLORREF c) {
        auto b = std::make_shared<Brush>();
        b->style = style;
        b->color = c;
        b->stock = true;
        return b;
    };
    auto pen = [](int style, COLORREF c) {
        auto p = std::make_shared<Pen>();
        p->style = style;
        p->color = c;
        p->stock = true;
        return p;
    };
    g_stock[WHITE_BRUSH] = brush(BS_SOLID, RGB(255, 255, 255));
    g_stock[LTGRAY_BRUSH] = brush(BS_SOLID, RGB(192, 192, 192));
    g_stock[GRAY_BRUSH] = brush(BS_SOLID, RGB(128, 128, 128));
    g_stock[DKGRAY_BRUSH] = brush(BS_SOLID, RGB(64, 64, 64));
    g_stock[BLACK_BRUSH] = brush(BS_SOLID, RGB(0, 0, 0));
    g_stock[NULL_BRUSH] = brush(BS_NULL, 0);
    g_stock[WHITE_PEN] = pen(PS_SOLID, RGB(255, 255, 255));
    g_stock[BLACK_PEN] = pen(PS_SOLID, RGB(0, 0, 0));
    g_stock[NULL_PEN] = pen(PS_NULL, 0);
    auto dcBrush = brush(BS_SOLID, RGB(255, 255, 255));
    dcBrush->dcBrush = true;
    g_stock[DC_BRUSH] = dcBrush;
    auto dcPen = pen(PS_SOLID, 0);
    // Makes PenColor read the DC's own dcPenColor, so one shared pen object can have a different
    // colour in each DC.
    dcPen->dcPen = true;
    g_stock[DC_PEN] = dcPen;
    // Every stock font is a description; the face is matched when text is drawn.
    const char16_t* faces[] = {u"Courier New", u"Courier New", u"Tahoma", u"Tahoma",
                               u"Tahoma",      u"Courier New", u"Tahoma"};
    // Matches faces entry by entry: the face at index i belongs to the stock index at i, so the
    // two lists have to be changed together.
    const int ids[] = {OEM_FIXED_FONT,      ANSI_FIXED_FONT,   ANSI_VAR_FONT,   SYSTEM_FONT,
                       DEVICE_DEFAULT_FONT, SYSTEM_FIXED_FONT, DEFAULT_GUI_FONT};
    for (int i = 0; i < 7; ++i) {
        auto f = std::make_shared<Font>();
        f->stock = true;
        f->lf.lfHeight = -13;
        f->lf.lfWeight = ids[i] == SYSTEM_FONT ? FW_BOLD : FW_NORMAL;
        // The first letter decides the pitch, which works because Courier New is the only face in
        // the list that starts with C. Another face with that initial would be marked as fixed
        // pitch.
        f->lf.lfPitchAndFamily = (faces[i][0] == u'C') ? FIXED_PITCH : VARIABLE_PITCH;
        std::u16string_view name(faces[i]);
        std::copy(name.begin(), name.end(), f->lf.lfFaceName);
        g_stock[ids[i]] = f;
    }
    // The default palette: the 20 static colours of a palette device.
    auto pal = std::make_shared<PaletteObj>();
    pal->stock = true;
    const COLORREF statics[20] = {RGB(0, 0, 0),       RGB(128, 0, 0),     RGB(0, 128, 0),     RGB(128, 128, 0),
                                  RGB(0, 0, 128),     RGB(128, 0, 128),   RGB(0, 128, 128),   RGB(192, 192, 192),
                                  RGB(192, 220, 192), RGB(166, 202, 240), RGB(255, 251, 240), RGB(160, 160, 164),
                                  RGB(128, 128, 128), RGB(255, 0, 0),     RGB(0, 255, 0),     RGB(255, 255, 0),
                                  RGB(0, 0, 255),     RGB(255, 0, 255),   RGB(0, 255, 255),   RGB(255, 255, 255)};
    for (COLORREF c : statics) pal->entries.push_back(PALETTEENTRY{GetRValue(c), GetGValue(c), GetBValue(c), 0});
    g_stock[DEFAULT_PALETTE] = pal;
    // Indices that were given no object stay null and are skipped here; GetStockObject returns
    // null for them.
    for (auto& o : g_stock)
        if (o) Register(o);
    // Kept outside g_stock because no stock index leads to it; StockBitmap hands it out as the
    // initial bitmap of each memory DC.
    g_stockBitmap = NewBitmap(1, 1, 1, false);
    g_stockBitmap->stock = true;
    Register(g_stockBitmap);
}

std::shared_ptr<Object> Stock(int i) {
    std::call_once(g_stockOnce, MakeStock);
    return (i >= 0 && i < 20) ? g_stock[i] : nullptr;
}

// Replaces the object in a DC slot and keeps the selected counts right; DeleteObject refuses an
// object whose count is above zero. Either side may be null, as the slot is when a new DC is
// filled.
template <class T>
void Select(std::shared_ptr<T>& slot, std::shared_ptr<T> obj) {
    // The new object is counted before the old one is released, so selecting the object that is
    // already there does not drop its count to zero in between.
    if (obj) ++obj->selected;
    if (slot) --slot->selected;
    slot = std::move(obj);
}

// Surface DCs hold their surface without counting it as selected.
void CountState(DCState& s, int delta, bool withBitmap) {
    // Adds delta to the count of each object in a whole state at once. withBitmap is false for
    // surface DCs, whose bitmap was never counted, so that the additions and subtractions balance.
    for (Object* o :
         {static_cast<Object*>(s.pen.get()), static_cast<Object*>(s.brush.get()), static_cast<Object*>(s.font.get()),
          static_cast<Object*>(s.palette.get()), static_cast<Object*>(withBitmap ? s.bitmap.get() : nullptr)})
        if (o) o->selected += delta;
}

// Leaves the bitmap unset. The caller has to supply one before the DC is used, because Clip
// dereferences it without a check.
void InitState(DCState& s) {
    Select(s.pen, std::static_pointer_cast<Pen>(Stock(BLACK_PEN)));
    Select(s.brush, std::static_pointer_cast<Brush>(Stock(WHITE_BRUSH)));
    Select(s.font, std::static_pointer_cast<Font>(Stock(SYSTEM_FONT)));
    Select(s.palette, std::static_pointer_cast<PaletteObj>(Stock(DEFAULT_PALETTE)));
}

struct Screen {
    std::mutex lock;
    plat::ScreenFormat format;
    bool loaded = false;
};

Screen& Scr() {
    static Screen s;
    return s;
}

// "WIDTHxHEIGHTxBITS" in SHMI_SCREEN_FORMAT and a number in SHMI_SCREEN_DPI.
void LoadScreenSetting(Screen& s) {
    if (s.loaded) return;
    s.loaded = true;
    if (const char* f = std::getenv("SHMI_SCREEN_FORMAT")) {
        int w = 0, h = 0, b = 0;
        // All three numbers have to parse and be in range, or the whole setting is ignored:
        // 800x480x16 is taken, 800x480x24 changes nothing, not even the size.
        if (std::sscanf(f, "%dx%dx%d", &w, &h, &b) == 3 && w > 0 && h > 0 && w <= 16384 && h <= 16384 &&
            (b == 16 || b == 32)) {
            s.format.width = w;
            s.format.height = h;
            s.format.bitsPerPixel = b;
        }
    }
    if (const char* d = std::getenv("SHMI_SCREEN_DPI")) {
        // atoi gives 0 for text that is not a number, which the lower limit of 48 turns away, so
        // the default dpi stays.
        int v = std::atoi(d);
        if (v >= 48 && v <= 600) s.format.dpi = v;
    }
}

// Goes back from surface pixels to logical units. With a device origin of 100, a viewport origin
// of 10 and a window origin of 5, surface x 130 becomes 130 - 100 - 10 + 5 = 25. The sum is done
// in 64 bits so that extreme origins are clamped instead of overflowing.
POINT ToLogicalFromSurface(const DC& d, int x, int y) {
    return POINT{ClampCoord(int64_t(x) - d.deviceOrigin.x - d.s.viewportOrg.x + d.s.windowOrg.x),
                 ClampCoord(int64_t(y) - d.deviceOrigin.y - d.s.viewportOrg.y + d.s.windowOrg.y)};
}

// The whole drawing area in DC device units, the base of clip operations
// when no application clip is set.
Rgn DeviceArea(DC& d) {
    Rgn r = Rgn::FromRect(0, 0, d.s.bitmap->width, d.s.bitmap->height);
    // For a DC whose origin is at (100, 20) on an 800x480 surface, the area runs from (-100, -20)
    // to (700, 460).
    r.Offset(-d.deviceOrigin.x, -d.deviceOrigin.y);
    return r;
}

int ClipKind(DC& d) { return d.Clip().Kind(); }

// Changes the application clip, with rgn in the DC's device units, and returns the kind of the
// resulting effective clip. A null region removes the clip with RGN_COPY and is an error with the
// other modes.
int ApplyClip(DC& d, const Rgn* rgn, int mode) {
    if (mode == RGN_COPY) {
        if (rgn)
            d.s.clip = *rgn;
        else
            d.s.clip.reset();
    } else {
        if (!rgn || mode < RGN_AND || mode > RGN_DIFF) return ERROR;
        // With no clip set, combining starts from the whole surface. RGN_DIFF then leaves
        // everything but the region, where an empty base would leave nothing to draw on.
        Rgn base = d.s.clip ? *d.s.clip : DeviceArea(d);
        d.s.clip = Rgn::Combine(base, *rgn, mode);
    }
    // Has to come before ClipKind, which would otherwise report the kind of the cached old region.
    d.InvalidateClip();
    return ClipKind(d);
}

}  // namespace

std::shared_ptr<Bitmap> StockBitmap() {
    // Called only to make sure MakeStock has run; the index does not matter.
    Stock(0);
    return g_stockBitmap;
}

COLORREF PenColor(const DC& dc, const Pen& pen) { return pen.dcPen ? dc.s.dcPenColor : pen.color; }

}  // namespace plat::gdi

using namespace plat::gdi;

namespace plat {

bool SetScreenFormat(int bitsPerPixel, int width, int height) {
    if ((bitsPerPixel != 16 && bitsPerPixel != 32) || width <= 0 || height <= 0 || width > 16384 || height > 16384)
        return false;
    Screen& s = Scr();
    std::lock_guard<std::mutex> g(s.lock);
    // Keeps a later LoadScreenSetting from putting the environment's values over the ones set
    // here.
    s.loaded = true;
    s.format.bitsPerPixel = bitsPerPixel;
    s.format.width = width;
    s.format.height = height;
    return true;
}

void SetScreenDpi(int dpi) {
    Screen& s = Scr();
    std::lock_guard<std::mutex> g(s.lock);
    // Loads the environment first, so that the dpi set on the next line wins over SHMI_SCREEN_DPI
    // and is not overwritten by the first GetScreenFormat.
    LoadScreenSetting(s);
    if (dpi >= 48 && dpi <= 600) s.format.dpi = dpi;
}

ScreenFormat GetScreenFormat() {
    Screen& s = Scr();
    std::lock_guard<std::mutex> g(s.lock);
    LoadScreenSetting(s);
    return s.format;
}

size_t GdiObjectCount() {
    // Must come before the lock is taken: creating the stock objects calls Register, which locks
    // the same mutex. It also makes the result the same whether or not stock objects were used
    // before.
    Stock(0);
    Table& t = T();
    std::lock_guard<std::mutex> g(t.lock);
    return t.count - t.stockCount;
}

HDC CreateSurfaceDC(HBITMAP surface, int originX, int originY, HRGN visibleRegion) {
    auto bm = LookupAs<Bitmap>(surface);
    if (!bm || bm->stock) {
        SetLastError(kInvalidHandle);
        return nullptr;
    }
    std::optional<Rgn> vis;
    if (visibleRegion) {
        auto r = LookupAs<RegionObj>(visibleRegion);
        if (!r) {
            SetLastError(kInvalidHandle);
            return nullptr;
        }
        // The region is copied, so the caller may change or delete its own afterwards without
        // affecting the DC.
        vis = r->rgn;
    }
    auto d = std::make_shared<DC>();
    d->surface = true;
    InitState(d->s);
    d->s.bitmap = bm;  // held, not counted as selected: the window manager owns the surface
    d->deviceOrigin = POINT{originX, originY};
    d->systemClip = std::move(vis);
    return static_cast<HDC>(Register(d));
}

// Moves an existing surface DC. The region is checked before anything is changed, so a failed call
// leaves the DC as it was. A null region removes the system clip, and the application clip moves
// along with the new origin because Clip applies the offset.
BOOL SetSurfaceDCOrigin(HDC dc, int originX, int originY, HRGN visibleRegion) {
    auto d = LookupDC(dc);
    if (!d || !d->surface) return FALSE;
    std::optional<Rgn> vis;
    if (visibleRegion) {
        auto r = LookupAs<RegionObj>(visibleRegion);
        if (!r) return FALSE;
        vis = r->rgn;
    }
    d->deviceOrigin = POINT{originX, originY};
    d->systemClip = std::move(vis);
    d->InvalidateClip();
    return TRUE;
}

HBITMAP GetSurfaceDCBitmap(HDC dc) {
    auto d = LookupDC(dc);
    if (!d || !d->surface) return nullptr;
    return static_cast<HBITMAP>(HandleOf(d->s.bitmap.get()));
}

BOOL SetDCDevice(HDC dc, std::shared_ptr<DCDevice> device) {
    auto d = LookupDC(dc);
    if (!d || !d->surface) return FALSE;
    d->device = std::move(device);
    return TRUE;
}

BOOL TrackSurfaceInk(HDC dc, BOOL on) {
    auto d = LookupDC(dc);
    if (!d || !d->surface) return FALSE;
    Bitmap& b = *d->s.bitmap;
    b.inkTracked = on != FALSE;
    // Both boxes start empty whether tracking is turned on or off. They belong to the bitmap, so
    // DCs that share a surface also share its tracking.
    b.ink = b.written = RECT{0, 0, 0, 0};
    return TRUE;
}

namespace {

// The box gathered since the last take (the whole surface when none is
// tracked), and a new one begun.
BOOL TakeSurfaceBox(HDC dc, RECT* box, RECT Bitmap::*gathered) {
    auto d = LookupDC(dc);
    if (!d || !d->surface || !box) return FALSE;
    Bitmap& b = *d->s.bitmap;
    *box = b.inkTracked ? b.*gathered : RECT{0, 0, b.width, b.height};
    // Only the chosen box starts again, so taking the written box does not disturb the ink box,
    // and the other way round.
    b.*gathered = RECT{0, 0, 0, 0};
    return TRUE;
}

}  // namespace

BOOL TakeSurfaceWritten(HDC dc, RECT* box) { return TakeSurfaceBox(dc, box, &Bitmap::written); }

BOOL TakeSurfaceInk(HDC dc, RECT* box) { return TakeSurfaceBox(dc, box, &Bitmap::ink); }

// Ends the handle but keeps the bitmap and its pixels alive through the returned pointer, until
// AttachBitmap gives it a new handle or the pointer is dropped. Stock bitmaps are refused.
std::shared_ptr<void> DetachBitmap(HBITMAP bitmap) {
    auto b = LookupAs<Bitmap>(bitmap);
    if (!b || b->stock) return nullptr;
    Unregister(bitmap);
    return b;
}

// The pointer has to come from DetachBitmap, since the cast back from void is unchecked. The new
// handle differs from the one the bitmap had before.
HBITMAP AttachBitmap(const std::shared_ptr<void>& bitmap) {
    if (!bitmap) return nullptr;
    return static_cast<HBITMAP>(Register(std::static_pointer_cast<Bitmap>(bitmap)));
}

std::shared_ptr<DCDevice> GetDCDevice(HDC dc) {
    auto d = LookupAs<DC>(dc);
    return d ? d->device : nullptr;
}

}  // namespace plat

// The reference DC is ignored: each memory DC starts with the default objects and the shared stock
// bitmap.
HDC CreateCompatibleDC(HDC) {
    auto d = std::make_shared<DC>();
    InitState(d->s);
    Select(d->s.bitmap, StockBitmap());
    return static_cast<HDC>(Register(d));
}

BOOL DeleteDC(HDC dc) {
    auto d = LookupDC(dc);
    if (!d) return FALSE;
    // Gives up the claim on the bitmap, so that another memory DC can select it or DeleteObject
    // can remove it.
    if (!d->surface && d->s.bitmap->memoryDC == d.get()) d->s.bitmap->memoryDC = nullptr;
    CountState(d->s, -1, !d->surface);
    d->saved.clear();
    Unregister(dc);
    return TRUE;
}

int SaveDC(HDC dc) {
    auto d = LookupDC(dc);
    if (!d) return 0;
    // Copies the selected objects, origins, colours and clip. The copy keeps its objects alive but
    // does not raise their selected counts. Device origin, system clip and device lie outside the
    // state, so RestoreDC does not bring them back.
    d->saved.push_back(d->s);
    return static_cast<int>(d->saved.size());
}

BOOL RestoreDC(HDC dc, int savedDC) {
    auto d = LookupDC(dc);
    if (!d) return FALSE;
    int n = static_cast<int>(d->saved.size());
    // Negative values count back from the latest save: with three saved states, -1 means level 3
    // and -3 means level 1. Positive values are the levels that SaveDC returned.
    int level = savedDC < 0 ? n + 1 + savedDC : savedDC;
    if (level < 1 || level > n) return FALSE;
    DCState st = d->saved[static_cast<size_t>(level - 1)];
    // Drops the restored level together with the ones saved after it. The state was copied out
    // just before, because this destroys it.
    d->saved.resize(static_cast<size_t>(level - 1));
    // A surface DC keeps its present surface, whatever the saved copy refers to.
    if (d->surface) st.bitmap = d->s.bitmap;
    if (!d->surface && st.bitmap != d->s.bitmap) {
        DC* none = nullptr;
        // The bitmap may have been selected into another DC since the save. The exchange claims it
        // if it is free; if not, none receives the present owner, and the restore fails unless
        // that is this DC.
        if (!st.bitmap->stock && !st.bitmap->memoryDC.compare_exchange_strong(none, d.get()) && none != d.get())
            return FALSE;
        if (d->s.bitmap->memoryDC == d.get()) d->s.bitmap->memoryDC = nullptr;
    }
    // Counts the restored objects before releasing the current ones, so an object found in both
    // states does not reach zero on the way.
    CountState(st, +1, !d->surface);
    CountState(d->s, -1, !d->surface);
    d->s = st;
    d->InvalidateClip();
    return TRUE;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    auto d = LookupDC(dc);
    auto o = Lookup(object);
    if (!d || !o) {
        SetLastError(kInvalidHandle);
        return nullptr;
    }
    switch (o->Type()) {
    case OBJ_PEN: {
        // The old handle is read before Select drops the DC's reference, which may be the last
        // one.
        HGDIOBJ old = HandleOf(d->s.pen.get());
        Select(d->s.pen, std::static_pointer_cast<Pen>(std::move(o)));
        return old;
    }
    case OBJ_BRUSH: {
        HGDIOBJ old = HandleOf(d->s.brush.get());
        Select(d->s.brush, std::static_pointer_cast<Brush>(std::move(o)));
        return old;
    }
    case OBJ_FONT: {
        HGDIOBJ old = HandleOf(d->s.font.get());
        // Realised now, as the platform does: a font selected before its
        // file is removed keeps the file's face. Stock fonts stay lazy.
        if (!o->stock) Realize(static_cast<Font&>(*o));
        Select(d->s.font, std::static_pointer_cast<Font>(std::move(o)));
        return old;
    }
    case OBJ_BITMAP: {
        auto bm = std::static_pointer_cast<Bitmap>(o);
        if (d->surface) return nullptr;
        // Has to come before the claim below, which would fail because memoryDC already names this
        // DC.
        if (bm == d->s.bitmap) return object;
        // A bitmap is selected into one memory DC at a time.
        DC* none = nullptr;
        // The stock bitmap is exempt, since any number of memory DCs may hold it at once.
        if (!bm->stock && !bm->memoryDC.compare_exchange_strong(none, d.get())) return nullptr;
        HGDIOBJ old = HandleOf(d->s.bitmap.get());
        if (d->s.bitmap->memoryDC == d.get()) d->s.bitmap->memoryDC = nullptr;
        Select(d->s.bitmap, bm);
        // The drawable area depends on the size of the bitmap just selected.
        d->InvalidateClip();
        return old;
    }
    case OBJ_REGION: {
        // The region is copied into the DC and not counted as selected, so it can be deleted
        // straight away. The value returned is the kind of the clip, not an earlier handle.
        int kind = ApplyClip(*d, &std::static_pointer_cast<RegionObj>(o)->rgn, RGN_COPY);
        return reinterpret_cast<HGDIOBJ>(static_cast<uintptr_t>(kind));
    }
    default: return nullptr;
    }
}

// Removes the handle; the memory goes with the last reference. Stock objects report success and
// stay. DCs are refused, as DeleteDC has to undo their selections, and so are objects still
// selected.
BOOL DeleteObject(HGDIOBJ object) {
    auto o = Lookup(object);
    if (!o) {
        SetLastError(kInvalidHandle);
        return FALSE;
    }
    if (o->stock) return TRUE;
    if (o->Type() == OBJ_DC || o->Type() == OBJ_MEMDC) return FALSE;
    if (o->selected > 0) return FALSE;
    if (o->Type() == OBJ_BITMAP && static_cast<Bitmap&>(*o).memoryDC) return FALSE;
    Unregister(object);
    return TRUE;
}

HGDIOBJ GetStockObject(int index) {
    auto o = Stock(index);
    return o ? HandleOf(o.get()) : nullptr;
}

HGDIOBJ GetCurrentObject(HDC dc, UINT objectType) {
    auto d = LookupDC(dc);
    if (!d) return nullptr;
    switch (objectType) {
    case OBJ_PEN: return HandleOf(d->s.pen.get());
    case OBJ_BRUSH: return HandleOf(d->s.brush.get());
    case OBJ_FONT: return HandleOf(d->s.font.get());
    case OBJ_BITMAP: return HandleOf(d->s.bitmap.get());
    case OBJ_PAL: return HandleOf(d->s.palette.get());
    default: return nullptr;
    }
}

DWORD GetObjectType(HGDIOBJ object) {
    auto o = Lookup(object);
    if (!o) {
        SetLastError(kInvalidHandle);
        return 0;
    }
    return o->Type();
}

int GetObjectW(HGDIOBJ object, int size, LPVOID out) {
    auto o = Lookup(object);
    if (!o) {
        SetLastError(kInvalidHandle);
        return 0;
    }
    // Without a buffer the result is the size needed; with one, at most size bytes are copied and
    // that number is returned.
    auto give = [&](const void* src, int n) {
        if (!out) return n;
        if (size < n) n = size;
        if (n <= 0) return 0;
        std::memcpy(out, src, static_cast<size_t>(n));
        return n;
    };
    switch (o->Type()) {
    case OBJ_PEN: {
        auto& p = static_cast<Pen&>(*o);
        LOGPEN lp{static_cast<UINT>(p.style), POINT{p.width, 0}, p.color};
        return give(&lp, sizeof lp);
    }
    case OBJ_BRUSH: {
        auto& b = static_cast<Brush&>(*o);
        LOGBRUSH lb{static_cast<UINT>(b.style), b.color, static_cast<ULONG_PTR>(b.hatch)};
        return give(&lb, sizeof lb);
    }
    case OBJ_FONT: return give(&static_cast<Font&>(*o).lf, sizeof(LOGFONTW));
    case OBJ_PAL: {
        // The number of entries, as a WORD.
        WORD n = static_cast<WORD>(static_cast<PaletteObj&>(*o).entries.size());
        return give(&n, sizeof n);
    }
    case OBJ_BITMAP: {
        auto& b = static_cast<Bitmap&>(*o);
        DIBSECTION ds{};
        ds.dsBm.bmType = 0;
        ds.dsBm.bmWidth = b.width;
        ds.dsBm.bmHeight = b.height;
        ds.dsBm.bmWidthBytes = b.stride;
        ds.dsBm.bmPlanes = 1;
        ds.dsBm.bmBitsPixel = static_cast<WORD>(b.bpp);
        ds.dsBm.bmBits = b.dib ? b.bits : nullptr;
        // The caller now has a pointer to the pixels and can write to them without a drawing call,
        // so the whole bitmap is marked.
        if (b.dib) b.InkAll();
        // The longer structure is given only when it fits or when the size is being asked for. A
        // DIB section queried with a buffer of sizeof(BITMAP) bytes gets just the BITMAP part.
        if (b.dib && (size >= static_cast<int>(sizeof(DIBSECTION)) || !out)) {
            ds.dsBmih.biSize = sizeof(BITMAPINFOHEADER);
            ds.dsBmih.biWidth = b.width;
            ds.dsBmih.biHeight = b.topDown ? -b.height : b.height;
            ds.dsBmih.biPlanes = 1;
            ds.dsBmih.biBitCount = static_cast<WORD>(b.bpp);
            // 16-bit sections are reported with bit fields, also when created as BI_RGB; the masks
            // copied below tell RGB555 from RGB565.
            ds.dsBmih.biCompression = b.bpp == 16 ? BI_BITFIELDS : BI_RGB;
            ds.dsBmih.biSizeImage = static_cast<DWORD>(b.stride * b.height);
            ds.dsBmih.biClrUsed = static_cast<DWORD>(b.palette.size());
            std::memcpy(ds.dsBitfields, b.masks, sizeof ds.dsBitfields);
            return give(&ds, sizeof ds);
        }
        return give(&ds.dsBm, sizeof(BITMAP));
    }
    default: return 0;
    }
}

// Generates a setter that returns the previous value and its getter. Both return 0 for a bad DC,
// which for colours is also black. The new value is stored unchecked, so modes with a limited
// range have their own functions below.
#define DC_ATTR(Set, Get, type, field)                                                                                 \
    type Set(HDC dc, type v) {                                                                                         \
        auto d = LookupDC(dc);                                                                                         \
        if (!d) return 0;                                                                                              \
        type old = d->s.field;                                                                                         \
        d->s.field = v;                                                                                                \
        return old;                                                                                                    \
    }                                                                                                                  \
    type Get(HDC dc) {                                                                                                 \
        auto d = LookupDC(dc);                                                                                         \
        return d ? d->s.field : 0;                                                                                     \
    }

DC_ATTR(SetTextColor, GetTextColor, COLORREF, textColor)
DC_ATTR(SetBkColor, GetBkColor, COLORREF, bkColor)
DC_ATTR(SetDCBrushColor, GetDCBrushColor, COLORREF, dcBrushColor)
DC_ATTR(SetDCPenColor, GetDCPenColor, COLORREF, dcPenColor)
DC_ATTR(SetStretchBltMode, GetStretchBltMode, int, stretchMode)
#undef DC_ATTR

int SetBkMode(HDC dc, int mode) {
    auto d = LookupDC(dc);
    // 0 is not a valid mode, so callers can tell a refusal from a previous value.
    if (!d || (mode != OPAQUE && mode != TRANSPARENT)) return 0;
    int old = d->s.bkMode;
    d->s.bkMode = mode;
    return old;
}
int GetBkMode(HDC dc) {
    auto d = LookupDC(dc);
    return d ? d->s.bkMode : 0;
}
int SetROP2(HDC dc, int mode) {
    auto d = LookupDC(dc);
    if (!d || mode < R2_BLACK || mode > R2_WHITE) return 0;
    int old = d->s.rop2;
    d->s.rop2 = mode;
    return old;
}
int GetROP2(HDC dc) {
    auto d = LookupDC(dc);
    return d ? d->s.rop2 : 0;
}
int SetPolyFillMode(HDC dc, int mode) {
    auto d = LookupDC(dc);
    if (!d || (mode != ALTERNATE && mode != WINDING)) return 0;
    int old = d->s.polyFill;
    d->s.polyFill = mode;
    return old;
}
int GetPolyFillMode(HDC dc) {
    auto d = LookupDC(dc);
    return d ? d->s.polyFill : 0;
}

int SetMapMode(HDC dc, int mode) {
    // Only MM_TEXT: one logical unit is one pixel.
    auto d = LookupDC(dc);
    return (d && mode == MM_TEXT) ? MM_TEXT : 0;
}
int GetMapMode(HDC dc) { return LookupDC(dc) ? MM_TEXT : 0; }

namespace {

// Shared by the viewport, window and brush origins; field selects which one. The cached clip stays
// valid, because the application clip is held in device units, which these origins do not shift.
BOOL SetPoint(HDC dc, POINT DCState::*field, int x, int y, LPPOINT old, bool offset) {
    auto d = LookupDC(dc);
    if (!d) return FALSE;
    POINT& p = d->s.*field;
    if (old) *old = p;
    if (offset) {
        p.x = ClampCoord(int64_t(p.x) + x);
        p.y = ClampCoord(int64_t(p.y) + y);
    } else {
        p = POINT{x, y};
    }
    return TRUE;
}

BOOL GetPoint(HDC dc, POINT DCState::*field, LPPOINT out) {
    auto d = LookupDC(dc);
    if (!d || !out) return FALSE;
    *out = d->s.*field;
    return TRUE;
}

}  // namespace

BOOL SetViewportOrgEx(HDC dc, int x, int y, LPPOINT old) {
    return SetPoint(dc, &DCState::viewportOrg, x, y, old, false);
}
BOOL GetViewportOrgEx(HDC dc, LPPOINT out) { return GetPoint(dc, &DCState::viewportOrg, out); }
BOOL OffsetViewportOrgEx(HDC dc, int dx, int dy, LPPOINT old) {
    return SetPoint(dc, &DCState::viewportOrg, dx, dy, old, true);
}
BOOL SetWindowOrgEx(HDC dc, int x, int y, LPPOINT old) { return SetPoint(dc, &DCState::windowOrg, x, y, old, false); }
BOOL GetWindowOrgEx(HDC dc, LPPOINT out) { return GetPoint(dc, &DCState::windowOrg, out); }
BOOL OffsetWindowOrgEx(HDC dc, int dx, int dy, LPPOINT old) {
    return SetPoint(dc, &DCState::windowOrg, dx, dy, old, true);
}
BOOL SetBrushOrgEx(HDC dc, int x, int y, LPPOINT old) { return SetPoint(dc, &DCState::brushOrg, x, y, old, false); }
BOOL GetBrushOrgEx(HDC dc, LPPOINT out) { return GetPoint(dc, &DCState::brushOrg, out); }

// The result is relative to the DC and leaves out the device origin. With a viewport origin of 10
// and a window origin of 5, logical 25 becomes 25 + 10 - 5 = 30, and DPtoLP turns 30 back into 25.
BOOL LPtoDP(HDC dc, LPPOINT points, int count) {
    auto d = LookupDC(dc);
    if (!d || (!points && count > 0)) return FALSE;
    for (int i = 0; i < count; ++i) {
        points[i].x = ClampCoord(int64_t(points[i].x) + d->s.viewportOrg.x - d->s.windowOrg.x);
        points[i].y = ClampCoord(int64_t(points[i].y) + d->s.viewportOrg.y - d->s.windowOrg.y);
    }
    return TRUE;
}

BOOL DPtoLP(HDC dc, LPPOINT points, int count) {
    auto d = LookupDC(dc);
    if (!d || (!points && count > 0)) return FALSE;
    for (int i = 0; i < count; ++i) {
        points[i].x = ClampCoord(int64_t(points[i].x) - d->s.viewportOrg.x + d->s.windowOrg.x);
        points[i].y = ClampCoord(int64_t(points[i].y) - d->s.viewportOrg.y + d->s.windowOrg.y);
    }
    return TRUE;
}

int SelectClipRgn(HDC dc, HRGN rgn) { return ExtSelectClipRgn(dc, rgn, RGN_COPY); }

int ExtSelectClipRgn(HDC dc, HRGN rgn, int mode) {
    auto d = LookupDC(dc);
    if (!d) return ERROR;
    // Only RGN_COPY gives a null region a meaning, which is to remove the application clip. A
    // region passed in is taken in device units, without the conversion IntersectClipRect makes.
    if (!rgn) return mode == RGN_COPY ? ApplyClip(*d, nullptr, RGN_COPY) : ERROR;
    auto r = LookupAs<RegionObj>(rgn);
    if (!r) {
        SetLastError(kInvalidHandle);
        return ERROR;
    }
    Rgn copy = r->rgn;
    return ApplyClip(*d, &copy, mode);
}

int IntersectClipRect(HDC dc, int left, int top, int right, int bottom) {
    auto d = LookupDC(dc);
    if (!d) return ERROR;
    // Turns the logical rectangle into device units, as the clip is stored: with a viewport origin
    // of 10 and a window origin of 0, 0 to 20 becomes 10 to 30.
    int64_t dx = int64_t(d->s.viewportOrg.x) - d->s.windowOrg.x, dy = int64_t(d->s.viewportOrg.y) - d->s.windowOrg.y;
    Rgn r = Rgn::FromRect(ClampCoord(left + dx), ClampCoord(top + dy), ClampCoord(right + dx), ClampCoord(bottom + dy));
    return ApplyClip(*d, &r, RGN_AND);
}

int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom) {
    auto d = LookupDC(dc);
    if (!d) return ERROR;
    int64_t dx = int64_t(d->s.viewportOrg.x) - d->s.windowOrg.x, dy = int64_t(d->s.viewportOrg.y) - d->s.windowOrg.y;
    Rgn r = Rgn::FromRect(ClampCoord(left + dx), ClampCoord(top + dy), ClampCoord(right + dx), ClampCoord(bottom + dy));
    return ApplyClip(*d, &r, RGN_DIFF);
}

int OffsetClipRgn(HDC dc, int dx, int dy) {
    auto d = LookupDC(dc);
    if (!d) return ERROR;
    // Without an application clip there is nothing to move; the system clip stays where it is.
    if (d->s.clip) d->s.clip->Offset(dx, dy);
    d->InvalidateClip();
    return ClipKind(*d);
}

int GetClipRgn(HDC dc, HRGN rgn) {
    auto d = LookupDC(dc);
    auto r = LookupAs<RegionObj>(rgn);
    if (!d || !r) return -1;
    // Reports the application clip alone. 0 means none is set, and rgn is then left unchanged; -1
    // means a bad handle.
    if (!d->s.clip) return 0;
    r->rgn = *d->s.clip;
    return 1;
}

int GetClipBox(HDC dc, LPRECT rect) {
    auto d = LookupDC(dc);
    if (!d || !rect) return ERROR;
    // Uses the effective clip, including the system clip and the surface bounds, and converts its
    // box back to logical units.
    const Rgn& c = d->Clip();
    if (c.Empty()) {
        *rect = RECT{0, 0, 0, 0};
        return NULLREGION;
    }
    RECT b = c.Box();
    POINT lt = ToLogicalFromSurface(*d, b.left, b.top);
    POINT rb = ToLogicalFromSurface(*d, b.right, b.bottom);
    *rect = RECT{lt.x, lt.y, rb.x, rb.y};
    return c.Kind();
}

BOOL PtVisible(HDC dc, int x, int y) {
    auto d = LookupDC(dc);
    return d && d->Clip().Contains(d->SX(x), d->SY(y));
}

BOOL RectVisible(HDC dc, const RECT* rect) {
    auto d = LookupDC(dc);
    if (!d || !rect) return FALSE;
    RECT r{d->SX(rect->left), d->SY(rect->top), d->SX(rect->right), d->SY(rect->bottom)};
    // A rectangle given with its corners reversed is put in order before the test.
    if (r.left > r.right) std::swap(r.left, r.right);
    if (r.top > r.bottom) std::swap(r.top, r.bottom);
    return d->Clip().Intersects(r);
}

int GetDeviceCaps(HDC dc, int index) {
    if (dc) {
        auto d = LookupAs<DC>(dc);
        int value = 0;
        // A device attached to the DC answers first. What it does not handle, like a null or
        // unknown DC, gets the screen's values.
        if (d && d->device && d->device->DeviceCaps(index, &value)) return value;
    }
    plat::ScreenFormat f = plat::GetScreenFormat();
    switch (index) {
    case DRIVERVERSION: return 0x0500;
    case TECHNOLOGY: return DT_RASDISPLAY;
    // Millimetres from pixels at 25.4 mm per inch, scaled by ten to stay in integers and rounded
    // to nearest: 800 pixels at 96 dpi give (203200 + 480) / 960 = 212.
    case HORZSIZE: return (f.width * 254 + f.dpi * 5) / (f.dpi * 10);
    case VERTSIZE: return (f.height * 254 + f.dpi * 5) / (f.dpi * 10);
    case HORZRES:
    case PHYSICALWIDTH: return f.width;
    case VERTRES:
    case PHYSICALHEIGHT: return f.height;
    case BITSPIXEL: return f.bitsPerPixel;
    case PLANES: return 1;
    case NUMBRUSHES:
    case NUMPENS:
    case NUMCOLORS: return -1;
    case NUMFONTS: return 0;
    case RASTERCAPS: return RC_BITBLT | RC_STRETCHBLT | RC_DI_BITMAP;
    case LOGPIXELSX:
    case LOGPIXELSY: return f.dpi;
    case SIZEPALETTE: return 0;
    case COLORRES: return f.bitsPerPixel == 16 ? 16 : 24;
    case PHYSICALOFFSETX:
    case PHYSICALOFFSETY: return 0;
    default: return 0;
    }
}

namespace {
// The system looks AlphaBlend up at run time in the core system library.
// Registered from the file every drawing program links.
const bool kSystemExportsRegistered = [] {
    plat::RegisterSystemExport(u"coredll.dll", "AlphaBlend",
                               reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&AlphaBlend)));
    // The value only gives the constant an initialiser, which makes the registration run during
    // static initialisation.
    return true;
}();
}  // namespace
