// CSynopticView: the screen view.
#include "platform/platform.h"

#include "runtime/screens/synopticview.h"

#include "runtime/screens/ResourceSynoptic.h"

IMPLEMENT_DYNCREATE(CSynopticView, CScrollView)

CSynopticView::CSynopticView() = default;
CSynopticView::~CSynopticView() = default;

CResourceSynoptic* CSynopticView::GetSynoptic() const {
    CDocument* doc = GetDocument();
    return doc && doc->IsKindOf(RUNTIME_CLASS(CResourceSynoptic)) ? static_cast<CResourceSynoptic*>(doc) : nullptr;
}

// The screen's objects draw themselves once the drawing core is there; the
// view's background is the window class's.
void CSynopticView::OnDraw(CDC*) {}
