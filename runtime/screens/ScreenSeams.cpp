// The screens' answers to the drawing core: the routes of connectors and the
// synapse topology over a screen's anchors and ties.
#include "platform/platform.h"

#include "runtime/screens/ScreenSeams.h"

#include "runtime/drawing/core/Anchors.h"
#include "runtime/drawing/core/AutoRouter.h"
#include "runtime/drawing/core/DrawObj.h"
#include "runtime/screens/ResourceSynoptic.h"
#include "runtime/screens/SynapseLogic.h"
#include "runtime/screens/SynopticView.h"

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

void CResourceSynoptic::SetFocusObject(CDrawObj* object) {
    CSynopticView* view = GetSynopticView();
    if (!view) return;
    const bool moved = view->GetFocusObject() != object;
    view->SetFocusObject(object);
    // The object's own window took the focus (a click into it): unlike a
    // Tab, no key moved the focus, so the next character is the operator's.
    if (moved) view->ClearSkipNextChar();
}

void CResourceSynoptic::FocusFromOwnWindow(CDrawObj* object, HWND window) {
    CSynopticView* view = GetSynopticView();
    if (!view) return;
    const bool moved = view->GetFocusObject() != object;
    view->FocusFromObjectWindow(object, window);
    if (moved) view->ClearSkipNextChar();
}

void CResourceSynoptic::HandKeysToWindow(CDrawObj* object, HWND window) {
    if (CSynopticView* view = GetSynopticView()) view->HandKeysToWindow(object, window);
}

void CResourceSynoptic::TabFromFocusObject(bool backwards) {
    CSynopticView* view = GetSynopticView();
    if (!view) return;
    view->NextFocusObject(backwards);
    // The object's window took the Tab's character: the next is the operator's.
    view->ClearSkipNextChar();
}

void CResourceSynoptic::RegisterViewObject(CDrawObj* object, bool all) {
    for (int i = 0; i < GetViewCount(); ++i)
        if (auto* view = dynamic_cast<CSynopticView*>(GetView(i))) {
            if (all)
                view->RebuildObjectLists();
            else if (object)
                view->RegisterObject(object, false);
        }
}

namespace {

CResourceSynoptic* ScreenOf(CDrawObj& object) { return dynamic_cast<CResourceSynoptic*>(object.GetScreen()); }

// The tied anchor's position and reference code; false when the object or
// the anchor is gone.
bool TiedAnchor(CResourceSynoptic& screen, const CSnapTiesAsst::Tie& tie, POINT& point, int& base) {
    CDrawObj* object = tie.object ? screen.FindAnchoredObject(tie.object) : nullptr;
    CAnchorAsst* anchors = object ? object->GetAnchorAsst() : nullptr;
    CAnchorOb* anchor = anchors ? anchors->GetAnchorFmt().FindAnchor(tie.anchor) : nullptr;
    if (!anchor) return false;
    LONG id = tie.anchor;
    anchors->GetAnchorPosition(point, id, nullptr, FALSE);
    if (id == -1) return false;
    base = anchor->Base;
    return true;
}

class CScreenRouteSource : public IConnectorRouteSource {
public:
    bool GetTiedAnchors(CDrawObj& connector, POINT& endPoint, int& endBase, POINT& startPoint,
                        int& startBase) override {
        CResourceSynoptic* screen = ScreenOf(connector);
        CConnectSnapTiesAsst* ties = connector.GetSnapTies();
        if (!screen || !ties || !ties->HasTie()) return false;
        return TiedAnchor(*screen, ties->ties[1], endPoint, endBase) &&
               TiedAnchor(*screen, ties->ties[0], startPoint, startBase);
    }

    bool GetRoutingArea(CDrawObj& connector, const void*& view, RECT& client, std::vector<RECT>& obstacles) override {
        CResourceSynoptic* screen = ScreenOf(connector);
        CSynopticView* first = screen ? screen->GetSynopticView() : nullptr;
        if (!first || !first->GetSafeHwnd()) return false;
        view = first;
        ::GetClientRect(first->GetSafeHwnd(), &client);
        obstacles.clear();
        std::vector<CDrawObj*> anchored;
        screen->CollectObjects(anchored, false, nullptr);
        for (CDrawObj* object : anchored)
            if (object != &connector) obstacles.push_back(object->GetDrawRect());
        return true;
    }
};

class CScreenSynapseTopology : public ISynapseTopology {
public:
    bool GetAnchors(CDrawObj* object, std::vector<SynapseAnchor>& anchors) override {
        CAnchorAsst* assistant = object ? object->GetAnchorAsst() : nullptr;
        if (!assistant) return false;
        anchors.clear();
        CAnchorFmt& fmt = assistant->GetAnchorFmt();
        for (int i = 0; i < fmt.GetCount(); ++i) {
            const CAnchorOb* a = fmt.GetAt(i);
            anchors.push_back(SynapseAnchor{static_cast<int>(a->id), a->name, a->type, a->C0 > 0, a->C1 > 0});
        }
        return true;
    }

    bool GetTies(CDrawObj* connector, LONG& startObject, int& startAnchor, LONG& endObject, int& endAnchor) override {
        CConnectSnapTiesAsst* ties = connector ? connector->GetSnapTies() : nullptr;
        if (!ties) return false;
        startObject = static_cast<LONG>(ties->ties[0].object);
        startAnchor = static_cast<int>(ties->ties[0].anchor);
        endObject = static_cast<LONG>(ties->ties[1].object);
        endAnchor = static_cast<int>(ties->ties[1].anchor);
        return true;
    }
};

}  // namespace

IConnectorRouteSource& GetScreenRouteSource() {
    static CScreenRouteSource source;
    return source;
}

ISynapseTopology& GetScreenSynapseTopology() {
    static CScreenSynapseTopology topology;
    return topology;
}

void InstallScreenSeams() {
    SetConnectorRouteSource(&GetScreenRouteSource());
    SetSynapseTopology(&GetScreenSynapseTopology());
}
