// The pieces the drawing kinds share (see KindSupport.h).
#include "platform/platform.h"

#include "runtime/drawing/core/KindSupport.h"

#include "platform/gdi/gdi.h"
#include "platform/mfc/Exception.h"
#include "runtime/drawing/core/DrawObj.h"
#include "runtime/foundation/GeneralHelpers.h"

#include <atomic>
#include <mutex>
#include <new>
#include <unordered_set>
#include <utility>

void drawkind::NameOrNumbered(const CDrawObj& object, CString& name, const CString& typeText) {
    name = object.Name;
    // With the type text "Button" and ObjectNumber 7, an unnamed object reads "Button7"; nothing
    // goes between the two parts.
    if (name.IsEmpty()) name = typeText + CString(plat::Format(u"%d", object.ObjectNumber));
}

void drawkind::CopyFromLike(CDrawObj& object, const CDrawObj* like) {
    if (!like) AfxThrowNotSupportedException();
    object.CopyFrom(*like, object.Screen);
}

void drawkind::ApplyClip(const CDrawObj& object, HDC dc) {
    const RECT& clip = object.ClipRect;
    // An empty rectangle counts as no clip here; intersecting with it would hide all the drawing.
    if (object.ClipActive && !IsRectEmpty(&clip)) IntersectClipRect(dc, clip.left, clip.top, clip.right, clip.bottom);
}

int drawkind::SaveAndClip(const CDrawObj& object, HDC dc) {
    // This is the same test ApplyClip makes, so a DC that gets no clip is not saved either and the
    // caller has nothing to restore.
    if (!object.ClipActive || IsRectEmpty(&object.ClipRect)) return 0;
    const int saved = SaveDC(dc);
    ApplyClip(object, dc);
    return saved;
}

drawkind::PaintColours drawkind::TakePaintColours(CDrawObj& object) {
    // DrawPen and DrawBrush keep the colours as stored in Pen and Brush; the resolved, possibly
    // swapped ones are only in the returned pair.
    object.DrawPen = object.Pen;
    object.DrawBrush = object.Brush;
    return ResolvePaintColours(object, object.DrawPen.lopnColor, object.DrawBrush.lbColor);
}

drawkind::PaintColours drawkind::ResolvePaintColours(const CDrawObj& object, COLORREF pen, COLORREF fill) {
    // The mask keeps the 24 RGB bits and drops the high byte of the COLORREF.
    PaintColours colours{object.ResolveColor(pen) & 0x00FFFFFF, object.ResolveColor(fill) & 0x00FFFFFF};
    if (object.SwapColor && object.HasFocus) std::swap(colours.pen, colours.fill);
    return colours;
}

void drawkind::FillShadow(const CDrawObj& object, HDC dc, RECT rect) {
    OffsetRect(&rect, object.ShadowOX, object.ShadowOY);
    HBRUSH brush = CreateSolidBrush(TranslateColor(object.ShadowColor, 1));
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

namespace {

// A count rather than a flag, so scopes can nest. It steers allocation only; deletion goes by the
// recorded set, so it may happen after the scope or on another thread.
thread_local int t_ordinaryScopes = 0;

// The objects made inside an OrdinaryHeapScope, wherever they are deleted.
struct OrdinaryObjects {
    std::mutex lock;
    std::unordered_set<void*> objects;
    std::atomic<size_t> count{0};
};
OrdinaryObjects& Ordinary() {
    static OrdinaryObjects* ordinary = new OrdinaryObjects;  // objects may go after the static objects
    return *ordinary;
}

bool TakeOrdinary(void* object) {
    OrdinaryObjects& o = Ordinary();
    // Skips the lock while no such object exists. An object's own entry is counted before
    // AllocateFrom returns it, so its deletion cannot miss it here.
    if (o.count.load() == 0) return false;
    std::lock_guard guard(o.lock);
    if (o.objects.erase(object) == 0) return false;
    --o.count;
    return true;
}

}  // namespace

drawkind::OrdinaryHeapScope::OrdinaryHeapScope() { ++t_ordinaryScopes; }
drawkind::OrdinaryHeapScope::~OrdinaryHeapScope() { --t_ordinaryScopes; }

void* drawkind::AllocateFrom(HeapOf heap, size_t size, size_t kindSize, const UINT& limit) {
    if (size != kindSize) return ::operator new(size);
    if (t_ordinaryScopes > 0) {
        void* object = ::operator new(size);
        OrdinaryObjects& o = Ordinary();
        try {
            std::lock_guard guard(o.lock);
            o.objects.insert(object);
        } catch (...) {
            ::operator delete(object);
            throw;
        }
        ++o.count;
        return object;
    }
    CFixedHeapClass& h = heap();
    // A changed limit waits until the heap is empty: with three objects alive, the old one stays
    // in force.
    if (h.LiveCount() == 0) h.SetLimit(limit);
    return h.Allocate(size);
}

void drawkind::ReleaseTo(HeapOf heap, void* object, size_t size, size_t kindSize) {
    if (!object) return;
    // Mirrors the choices in AllocateFrom: objects of another size were never recorded, so the
    // size is tested first.
    if (size != kindSize || TakeOrdinary(object))
        ::operator delete(object);
    else
        heap().Release(object);
}
