// Pieces that many drawing kinds repeat word for word: the default object
// name, the property copy from a like object, the start of a paint (the
// object's clip and its drawing colours) and the fixed heap a kind's objects
// come from. They stay out of the base class so that the kinds that use
// them say so by including this header.
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/String.h"
#include "runtime/foundation/FixedHeap.h"

#include <cstddef>

class CDrawObj;

namespace drawkind {

// The object's Name, or the type text with the object's number when the
// object has none.
void NameOrNumbered(const CDrawObj& object, CString& name, const CString& typeText);

// The property copy of a kind that copies only from its own kind: `like` is
// the source cast to the kind, null when it is another kind, which raises a
// not-supported exception.
void CopyFromLike(CDrawObj& object, const CDrawObj* like);

// The object's clip rectangle, while it has an active one, added to the
// DC's clip.
void ApplyClip(const CDrawObj& object, HDC dc);
// The same behind a SaveDC: the saved state for RestoreDC, 0 when the
// object has no active clip and nothing was saved.
int SaveAndClip(const CDrawObj& object, HDC dc);

// The colours of one paint: DrawPen and DrawBrush taken from Pen and Brush
// and their colours resolved, swapped while the object has the focus and
// asks for that.
struct PaintColours {
    COLORREF pen;
    COLORREF fill;
};
PaintColours TakePaintColours(CDrawObj& object);
// Two colours of the object's resolved as TakePaintColours resolves the pen
// and fill, for a kind that paints from colours of its own.
PaintColours ResolvePaintColours(const CDrawObj& object, COLORREF pen, COLORREF fill);

// The object's flat shadow: `rect` moved by the shadow offsets and filled
// with the shadow colour.
void FillShadow(const CDrawObj& object, HDC dc, RECT rect);

// A kind's operator new and delete over a fixed heap of its own. The heap
// is asked for only when the size is the kind's own (a larger derived kind
// comes from the general allocator), and the limit is taken while none of
// its objects lives, since each goes back to the allocator that gave it.
using HeapOf = CFixedHeapClass& (*)();
void* AllocateFrom(HeapOf heap, size_t size, size_t kindSize, const UINT& limit);
void ReleaseTo(HeapOf heap, void* object, size_t size, size_t kindSize);

// While one lives on the calling thread, the kinds' objects come from the
// general allocator whatever their pools' limits, are not counted in the
// pools, and go back there when deleted: for objects that are no part of the
// plant's screens (the navigation diagram, read while the project opens),
// which must neither take the places the screens are sized for nor be
// refused for want of them.
class OrdinaryHeapScope {
public:
    OrdinaryHeapScope();
    ~OrdinaryHeapScope();
    OrdinaryHeapScope(const OrdinaryHeapScope&) = delete;
    OrdinaryHeapScope& operator=(const OrdinaryHeapScope&) = delete;
};

}  // namespace drawkind

// A pooled kind's operator new and delete over its heap function, its
// object limit the named member of the global data (the expanding file
// includes GlobalData.h).
#define DRAWKIND_POOLED(Kind, heap, limit)                                                                             \
    void* Kind::operator new(size_t size) {                                                                            \
        return drawkind::AllocateFrom(heap, size, sizeof(Kind), GetGlobalData().limit);                                \
    }                                                                                                                  \
    void Kind::operator delete(void* object, size_t size) { drawkind::ReleaseTo(heap, object, size, sizeof(Kind)); }
