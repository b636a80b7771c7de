// The drawing object's anchors and ties: made by its flags, stored after
// its base part, untied before the object goes.
#include "platform/platform.h"

#include "runtime/drawing/core/DrawObj.h"

#include "platform/gdi/gdi.h"
#include "platform/mfc/Archive.h"
#include "runtime/drawing/core/Anchors.h"
#include "runtime/drawing/core/DrawObjScript.h"
#include "runtime/drawing/core/DrawScreen.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"

#include <algorithm>
#include <vector>

namespace {
// The Win32 rectangle tests take swapped edges for an empty rectangle, so {50, 10, 20, 40} becomes
// {20, 10, 50, 40} before it is compared.
RECT Normalised(const RECT& r) {
    return RECT{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
                std::max(r.top, r.bottom)};
}

// The flags lead and the helpers follow: a set flag without a helper creates one, a cleared flag
// deletes it. A helper that already fits its flag is kept with its contents, so repeated calls are
// harmless.
void Sync(CDrawObj& o) {
    if (o.Anchors && !o.AnchorAsst) o.AnchorAsst = new CAnchorAsst(&o);
    if (!o.Anchors && o.AnchorAsst) {
        delete o.AnchorAsst;
        o.AnchorAsst = nullptr;
    }
    if (o.SnapTies && !o.SnapTiesAsst) o.SnapTiesAsst = new CConnectSnapTiesAsst(&o);
    if (!o.SnapTies && o.SnapTiesAsst) {
        delete o.SnapTiesAsst;
        o.SnapTiesAsst = nullptr;
    }
}
}  // namespace

CAnchorFmt* CDrawObj::GetAnchorFormats() { return AnchorAsst ? &AnchorAsst->GetAnchorFmt() : nullptr; }

void CDrawObj::ResetAnchorLinks() {
    if (SnapTiesAsst) SnapTiesAsst->UntieObject(0);
    if (AnchorAsst)
        for (CObject* item : AnchorAsst->GetAnchorFmt().Items) {
            auto* anchor = static_cast<CAnchorOb*>(item);
            // C0 and C1 count the connectors tied by their first and second end, as
            // CopyAnchorsFrom fills them.
            anchor->C0 = anchor->C1 = 0;
        }
}

BOOL CDrawObj::DetachConnections() {
    ReleaseTies(true);
    return TRUE;
}

// Works in both directions: first this object's own two ends are let go, then whatever is tied to
// its anchors.
void CDrawObj::ReleaseTies(bool removeFreedConnectors) {
    if (SnapTiesAsst) {
        SnapTiesAsst->Untie(0);
        SnapTiesAsst->Untie(1);
    }
    // Also without counted ties: a connector may still name the object.
    if (AnchorAsst) AnchorAsst->UntieAllFromOwner(removeFreedConnectors);
}

BOOL CDrawObj::RemoveIfUntied() {
    // Only a running screen loses a connector: while a screen is loaded,
    // torn down or copied, every object is deleted by its owner.
    if (!SnapTiesAsst || Loading || !Running || !Screen) return FALSE;
    int freeEnds = 0;
    for (const CSnapTiesAsst::Tie& tie : SnapTiesAsst->ties)
        if (!tie.object) ++freeEnds;
    // The limit is compared with the number of free ends. At 0 a single free end is enough to go
    // on, at 1 both ends must be free.
    if (freeEnds <= MinTiedEnds) return FALSE;
    // Not from inside one of its own handlers: the script would outlive it.
    IDrawScriptHost* host = GetDrawScriptHost();
    if (ScriptObject && host && host->IsScriptRunning(*this)) return FALSE;
    // Held in a local so that the steps after the removal do not rely on the member. If the screen
    // refuses, the object has not been stopped and stays in use.
    IDrawScreen* screen = Screen;
    Invalidate();
    if (!screen->RemoveDrawObject(this)) return FALSE;
    StopRuntime();
    screen->UpdateAllViews(DRAW_HINT_FORGET, this);
    DeleteFromScreen(TRUE);
    return TRUE;
}

BOOL CDrawObj::RerouteTouchingConnectors() {
    if (!Screen) return FALSE;
    RECT area = Normalised(DrawRect);
    // One unit of margin makes mere contact count: an object ending at 100 now reaches 101 and
    // overlaps a connector that starts at 100.
    InflateRect(&area, 1, 1);
    CPtrList tied;
    Screen->CollectTiedObjects(tied);
    std::vector<CDrawObj*> touching;
    for (POSITION pos = tied.GetHeadPosition(); pos;) {
        auto* object = static_cast<CDrawObj*>(tied.GetNext(pos));
        if (!object->GetSnapTies() || !object->AcceptsRouting()) continue;
        // Only two different non-zero layers keep objects apart; a zero layer on either side
        // matches everything.
        if (Layer && object->Layer && Layer != object->Layer) continue;
        RECT r = Normalised(object->GetDrawRect());
        // A straight horizontal or vertical connector has no height or width and would never
        // intersect. {10, 20, 50, 20} is widened to {9, 19, 51, 21}.
        if (IsRectEmpty(&r)) InflateRect(&r, 1, 1);
        RECT common{};
        if (IntersectRect(&common, &r, &area)) touching.push_back(object);
    }
    BOOL routed = FALSE;
    // Routing waits until the list has been walked, so a connector that moves cannot influence
    // which others are chosen.
    for (CDrawObj* connector : touching)
        if (connector->RouteConnector()) routed = TRUE;
    return routed;
}

void CDrawObj::DeleteAnchorsAndTies() {
    // With this pointer already null, ResetAnchorLinks skips its untying step and only clears the
    // anchor counts. It has to run while AnchorAsst still exists.
    delete SnapTiesAsst;
    SnapTiesAsst = nullptr;
    ResetAnchorLinks();
    delete AnchorAsst;
    AnchorAsst = nullptr;
}

void CDrawObj::SerializeXMLAnchors(markup::CMarkupArchive& ar) {
    if (ar.IsStoring()) {
        if (Anchors && AnchorAsst) AnchorAsst->GetAnchorFmt().SerializeXML(ar);
        if (SnapTies && SnapTiesAsst) SnapTiesAsst->SerializeXML(ar);
        return;
    }
    // The flags must have been loaded by now, as they decide which helpers exist to receive data.
    // The position is reset before each part, so reading one does not depend on where the other
    // stopped.
    Sync(*this);
    if (AnchorAsst) {
        ar.ResetMainPos();
        AnchorAsst->GetAnchorFmt().SerializeXML(ar);
    }
    if (SnapTiesAsst) {
        ar.ResetMainPos();
        SnapTiesAsst->SerializeXML(ar);
    }
}

// Anchors come before ties in both directions. The flags must be read earlier, because on loading
// they alone decide which blocks are taken from the archive.
void CDrawObj::SerializeAnchors(CArchive& ar) {
    if (!ar.IsStoring()) Sync(*this);
    if (AnchorAsst) AnchorAsst->GetAnchorFmt().Serialize(ar);
    if (SnapTiesAsst) SnapTiesAsst->Serialize(ar);
}

void CDrawObj::CopyAnchorsFrom(const CDrawObj& s, IDrawScreen* screen) {
    Anchors = s.Anchors;
    SnapTies = s.SnapTies;
    Sync(*this);
    if (AnchorAsst && s.AnchorAsst) AnchorAsst->GetAnchorFmt().CopyFrom(s.AnchorAsst->GetAnchorFmt());
    if (!SnapTiesAsst || !s.SnapTiesAsst) return;
    SnapTiesAsst->CopyFrom(*s.SnapTiesAsst);
    // A copy onto a screen holds ties of its own there: counted, so that
    // untying it later leaves the other connectors' counts as they were.
    if (!screen) return;
    // End 0 is counted in C0 and end 1 in C1. A tie whose object or anchor is not found on the
    // screen stays as copied, without a count.
    for (int e = 0; e < 2; ++e) {
        const CSnapTiesAsst::Tie& tie = SnapTiesAsst->ties[e];
        if (!tie.object) continue;
        CDrawObj* anchored = screen->FindAnchoredObject(tie.object);
        CAnchorOb* anchor = anchored && anchored->GetAnchorAsst()
                                ? anchored->GetAnchorAsst()->GetAnchorFmt().FindAnchor(tie.anchor)
                                : nullptr;
        if (!anchor) continue;
        BYTE& count = e == 0 ? anchor->C0 : anchor->C1;
        // The count stops at 255, since one more would wrap the byte to 0 and the anchor would
        // look unused.
        if (count < 255) ++count;
    }
}
