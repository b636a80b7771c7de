// The drawing object's anchors and ties: made by its flags, stored after
// its base part, untied before the object goes.
#include "platform/platform.h"

#include "runtime/drawing/core/DrawObj.h"

#include "platform/mfc/Archive.h"
#include "runtime/drawing/core/Anchors.h"
#include "runtime/drawing/core/DrawScreen.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"

namespace {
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
            anchor->C0 = anchor->C1 = 0;
        }
}

BOOL CDrawObj::DetachConnections() {
    if (SnapTiesAsst) {
        SnapTiesAsst->Untie(0);
        SnapTiesAsst->Untie(1);
    }
    // Also without counted ties: a connector may still name the object.
    if (AnchorAsst) AnchorAsst->UntieAllFromOwner();
    return TRUE;
}

void CDrawObj::DeleteAnchorsAndTies() {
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
    for (int e = 0; e < 2; ++e) {
        const CSnapTiesAsst::Tie& tie = SnapTiesAsst->ties[e];
        if (!tie.object) continue;
        CDrawObj* anchored = screen->FindAnchoredObject(tie.object);
        CAnchorOb* anchor = anchored && anchored->GetAnchorAsst()
                                ? anchored->GetAnchorAsst()->GetAnchorFmt().FindAnchor(tie.anchor)
                                : nullptr;
        if (!anchor) continue;
        BYTE& count = e == 0 ? anchor->C0 : anchor->C1;
        if (count < 255) ++count;
    }
}
