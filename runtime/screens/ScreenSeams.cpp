#include "platform/platform.h"

#include "runtime/drawing/core/DrawObj.h"
#include "runtime/screens/ResourceSynoptic.h"
#include "runtime/screens/synopticview.h"

// ---- the screen's side of anchors and ties -------------------------------------------------

void CResourceSynoptic::CollectAnchoredObjects(CPtrList& objects) {
    std::vector<CDrawObj*> anchored;
    CollectObjects(anchored, false, nullptr);
    for (CDrawObj* object : anchored) objects.AddTail(object);
}

CDrawObj* CResourceSynoptic::FindAnchoredObject(DWORD uniqueId) {
    return FindObjectByUniqueID(static_cast<LONG>(uniqueId));
}

CWnd* CResourceSynoptic::GetViewWindow() {
    CSynopticView* view = GetSynopticView();
    return view && view->GetSafeHwnd() ? view : nullptr;
}
