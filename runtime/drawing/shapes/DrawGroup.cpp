// The group: its fixed heap, the settings, colours, visibility and run mode
// passed down to the children, its own aliases, the children's geometry in
// the original rectangle, and both stored forms.
#include "platform/platform.h"

#include "runtime/drawing/shapes/DrawGroup.h"

#include "runtime/drawing/shapes/DrawPoly.h"

#include "platform/gdi/gdi.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/Exception.h"
#include "runtime/drawing/core/Anchors.h"
#include "runtime/drawing/core/DrawObjRegistry.h"
#include "runtime/drawing/core/DrawObjXML.h"
#include "runtime/drawing/core/DrawScreen.h"
#include "runtime/drawing/core/KindSupport.h"
#include "runtime/foundation/FixedHeap.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

using namespace drawxml;

IMPLEMENT_SERIAL(CDrawGroup, CDrawObj, 0)

namespace {
CFixedHeapClass& Heap() {
    static CFixedHeapClass heap(u"DrawGrouped", false, 16536);
    return heap;
}
}  // namespace

void* CDrawGroup::operator new(size_t size) {
    return drawkind::AllocateFrom(Heap, size, sizeof(CDrawGroup), GetGlobalData().m_nDrawGrouphHeap);
}

void CDrawGroup::operator delete(void* p, size_t size) { drawkind::ReleaseTo(Heap, p, size, sizeof(CDrawGroup)); }

UINT CDrawGroup::GetLiveCount() { return Heap().LiveCount(); }

CDrawGroup::CDrawGroup() = default;
CDrawGroup::CDrawGroup(const RECT& rect) : CDrawObj(rect), OriginalRect(rect) {
    if (OriginalRect.right == OriginalRect.left) OriginalRect.right = OriginalRect.left + 1;
    if (OriginalRect.bottom == OriginalRect.top) OriginalRect.bottom = OriginalRect.top + 1;
    UpdateMaxPenWidth();
}
CDrawGroup::~CDrawGroup() { DeleteChildren(); }

int CDrawGroup::GetObjectInfo(CString& name, CString& typeText, BOOL) {
    GetName(name);
    typeText = u"Symbol";
    return GetStateImage();
}

int CDrawGroup::GetStateImage() { return 79; }

void CDrawGroup::CopyFrom(const CPropertyBaseUpdater& source) {
    drawkind::CopyFromLike(*this, dynamic_cast<const CDrawGroup*>(&source));
}

void CDrawGroup::DeleteChildren() {
    while (!Children.IsEmpty()) {
        CDrawObj* child = Children.RemoveHead();
        // Nothing on the screen may keep a tie to, or a pointer at, a child
        // that goes: connectors let go of it, its own anchors and ties go,
        // and the views forget it before it is deleted (the base's destructor
        // takes it off the screen's run-time lists).
        child->DetachConnections();
        child->DeleteAnchorsAndTies();
        if (Screen) Screen->UpdateAllViews(DRAW_HINT_FORGET, child);
        child->DeleteFromScreen(FALSE);
    }
    MaxLineWidth = 0;
}

void CDrawGroup::UpdateMaxPenWidth() {
    auto own = [](CDrawObj* o) {
        int w = o->Pen.lopnStyle == PS_NULL ? 0 : o->Pen.lopnWidth.x;
        if (o->Arrow && w < o->ArrowHeight) w = o->ArrowHeight;
        return w;
    };
    int widest = own(this);
    for (POSITION pos = Children.GetHeadPosition(); pos;) {
        CDrawObj* child = Children.GetNext(pos);
        int w;
        if (auto* group = dynamic_cast<CDrawGroup*>(child)) {
            group->UpdateMaxPenWidth();
            w = group->MaxLineWidth + 2;
        } else {
            w = (child->Pen.lopnStyle == PS_NULL ? 0 : child->Pen.lopnWidth.x) + 2;
            if (child->Arrow && w < child->ArrowHeight) w = child->ArrowHeight;
        }
        widest = std::max(widest, w);
    }
    MaxLineWidth = widest;
}

void CDrawGroup::GetName(CString& name) {
    const bool idFirst = GetGlobalData().m_bUseGroupDescription;
    const CString& first = idFirst ? GroupID : Name;
    const CString& second = idFirst ? Name : GroupID;
    if (!first.IsEmpty())
        name = first;
    else if (!second.IsEmpty())
        name = second;
    else
        name.Format(u"Symbol%d", ObjectNumber);
}

void CDrawGroup::AssignObjectNumber(int& counter) {
    CDrawObj::AssignObjectNumber(counter);
    for (POSITION pos = Children.GetHeadPosition(); pos;) Children.GetNext(pos)->AssignObjectNumber(counter);
}

#define FOR_EACH_CHILD(child)                                                                                          \
    for (POSITION childPos = Children.GetHeadPosition(); childPos;)                                                    \
        if (CDrawObj* child = Children.GetNext(childPos))

BOOL CDrawGroup::GetUsedVariables(CStringList& list) {
    BOOL any = CDrawObj::GetUsedVariables(list);
    FOR_EACH_CHILD(child) any = child->GetUsedVariables(list) || any;
    return any;
}

void CDrawGroup::ResetAnchorLinks() {
    CDrawObj::ResetAnchorLinks();
    FOR_EACH_CHILD(child) child->ResetAnchorLinks();
}

void CDrawGroup::DeleteAnchorsAndTies() {
    CDrawObj::DeleteAnchorsAndTies();
    FOR_EACH_CHILD(child) child->DeleteAnchorsAndTies();
}

void CDrawGroup::ShiftToRelative(POINT origin) {
    CDrawObj::ShiftToRelative(origin);
    AttachChildren();
}

void CDrawGroup::ShiftBack(POINT origin) {
    CDrawObj::ShiftBack(origin);
    AttachChildren();
}

void CDrawGroup::SetShadowOffsets(int x, int y) {
    CDrawObj::SetShadowOffsets(x, y);
    FOR_EACH_CHILD(child) child->SetShadowOffsets(x, y);
}

void CDrawGroup::SetShadowOffsetX(int x) {
    CDrawObj::SetShadowOffsetX(x);
    FOR_EACH_CHILD(child) child->SetShadowOffsetX(x);
}

void CDrawGroup::SetShadowOffsetY(int y) {
    CDrawObj::SetShadowOffsetY(y);
    FOR_EACH_CHILD(child) child->SetShadowOffsetY(y);
}

BOOL CDrawGroup::HasAnimations() {
    if (CDrawObj::HasAnimations()) return TRUE;
    FOR_EACH_CHILD(child) if (child->HasAnimations()) return TRUE;
    return FALSE;
}

void CDrawGroup::ShrinkFont() {
    CDrawObj::ShrinkFont();
    FOR_EACH_CHILD(child) child->ShrinkFont();
}

void CDrawGroup::SetPenStyle(UINT style) {
    CDrawObj::SetPenStyle(style);
    FOR_EACH_CHILD(child) child->SetPenStyle(style);
    UpdateMaxPenWidth();
}

void CDrawGroup::SetShadow(BOOL on) {
    CDrawObj::SetShadow(on);
    FOR_EACH_CHILD(child) child->SetShadow(on);
}

// Children are mirrored within the group's original extent, in which their
// positions are kept.
void CDrawGroup::FlipVertical() {
    std::swap(LogicalRect.top, LogicalRect.bottom);
    const LONG h = OriginalRect.bottom - OriginalRect.top;
    FOR_EACH_CHILD(child) {
        child->FlipVertical();
        RECT& r = child->LogicalRect;
        const LONG top = std::min(r.top, r.bottom), bottom = std::max(r.top, r.bottom);
        const LONG dy = (h - bottom) - top;
        if (auto* poly = dynamic_cast<CDrawPoly*>(child)) {
            for (POINT& p : poly->Points) p.y += dy;
            poly->RecalcBounds(FALSE);
        } else {
            r.top = h - bottom;
            r.bottom = h - top;
        }
    }
    std::swap(LogicalRect.top, LogicalRect.bottom);
    RecalcPosition(nullptr, TRUE);
}

void CDrawGroup::FlipHorizontal() {
    const LONG w = OriginalRect.right - OriginalRect.left;
    FOR_EACH_CHILD(child) {
        child->FlipHorizontal();
        RECT& r = child->LogicalRect;
        const LONG left = std::min(r.left, r.right), right = std::max(r.left, r.right);
        const LONG dx = (w - right) - left;
        if (auto* poly = dynamic_cast<CDrawPoly*>(child)) {
            for (POINT& p : poly->Points) p.x += dx;
            poly->RecalcBounds(FALSE);
        } else {
            r.left = w - right;
            r.right = w - left;
        }
    }
    RecalcPosition(nullptr, TRUE);
}

void CDrawGroup::RefreshVisibilityAndStyle() {
    CDrawObj::RefreshVisibilityAndStyle();
    FOR_EACH_CHILD(child) child->RefreshVisibilityAndStyle();
}

void CDrawGroup::SetGrayColors() {
    CDrawObj::SetGrayColors();
    FOR_EACH_CHILD(child) child->SetGrayColors();
}

void CDrawGroup::LightenColors(int percent) {
    CDrawObj::LightenColors(percent);
    FOR_EACH_CHILD(child) child->LightenColors(percent);
}

void CDrawGroup::DarkenColors(int percent) {
    CDrawObj::DarkenColors(percent);
    FOR_EACH_CHILD(child) child->DarkenColors(percent);
}

void CDrawGroup::SaveRestoreColors(BOOL save) {
    CDrawObj::SaveRestoreColors(save);
    FOR_EACH_CHILD(child) child->SaveRestoreColors(save);
}

void CDrawGroup::GetTextStrings(CMapStringToString& map) {
    CDrawObj::GetTextStrings(map);
    if (!GroupID.IsEmpty()) map.SetAt(GroupID, u"");
    FOR_EACH_CHILD(child) child->GetTextStrings(map);
}

void CDrawGroup::ReplaceTextStrings(const CMapStringToString& map) {
    CDrawObj::ReplaceTextStrings(map);
    ReplaceFromMap(map, GroupID);
    FOR_EACH_CHILD(child) child->ReplaceTextStrings(map);
}

void CDrawGroup::GetVariableNames(CMapStringToString& map) {
    CDrawObj::GetVariableNames(map);
    FOR_EACH_CHILD(child) child->GetVariableNames(map);
}

void CDrawGroup::ReplaceVariableNames(const CMapStringToString& map) {
    CDrawObj::ReplaceVariableNames(map);
    FOR_EACH_CHILD(child) child->ReplaceVariableNames(map);
}

void CDrawGroup::RegisterGlobalName() {
    CDrawObj::RegisterGlobalName();
    FOR_EACH_CHILD(child) child->RegisterGlobalName();
}

void CDrawGroup::SetTextRotation(int degrees) {
    CDrawObj::SetTextRotation(degrees);
    FOR_EACH_CHILD(child) child->SetTextRotation(degrees);
}

void CDrawGroup::CheckAnimationLinks() {
    CDrawObj::CheckAnimationLinks();
    FOR_EACH_CHILD(child) child->CheckAnimationLinks();
}

BOOL CDrawGroup::UsesAnyLinks(DWORD mask) {
    if (UsesLinks(mask)) return TRUE;
    FOR_EACH_CHILD(child) if (child->UsesAnyLinks(mask)) return TRUE;
    return FALSE;
}

BOOL CDrawGroup::SyncChildWindow(BOOL value) {
    FOR_EACH_CHILD(child) child->SyncChildWindow(value);
    return value;
}

void CDrawGroup::SetVisible(BOOL show) {
    // Only a change is told: a grid's selection or a list's rows are not
    // rebuilt for a group hidden again.
    const bool was = IsVisible();
    CDrawObj::SetVisible(show);
    if (was != bool(IsVisible())) SyncChildWindow(TRUE);
}

void CDrawGroup::UpdateVisibility(BOOL hideOnly) {
    CDrawObj::UpdateVisibility(hideOnly);
    if (!IsVisible()) return;
    FOR_EACH_CHILD(child) child->UpdateVisibility(hideOnly);
}

void CDrawGroup::SetRuntimeActive(BOOL suspend) {
    CDrawObj::SetRuntimeActive(suspend);
    FOR_EACH_CHILD(child) child->SetRuntimeActive(suspend);
}

// The group's own texts and names (not its children's, which apply their
// own), and the group id.
void CDrawGroup::ApplyAliases() {
    CMapStringToString map;
    CDrawObj::GetTextStrings(map);
    CDrawObj::GetVariableNames(map);
    if (!GroupID.IsEmpty()) map.SetAt(GroupID, u"");
    CMapStringToString changed;
    for (POSITION pos = map.GetStartPosition(); pos;) {
        CString key, unused;
        map.GetNextAssoc(pos, key, unused);
        CString copy = key;
        ReplaceAliases(copy, TRUE);
        if (copy != key) changed.SetAt(key, copy);
    }
    CDrawObj::ReplaceTextStrings(changed);
    CDrawObj::ReplaceVariableNames(changed);
    CString value;
    if (!GroupID.IsEmpty() && changed.Lookup(GroupID, value)) GroupID = value;
    FOR_EACH_CHILD(child) child->ApplyAliases();
}

// The group's pen, back brush or level brush passed on to every child that
// does not animate that colour itself.
BOOL CDrawGroup::PropagatePen(BOOL value) {
    FOR_EACH_CHILD(child) {
        if (child->UsesLinks(0x4) && !dynamic_cast<CDrawGroup*>(child)) continue;
        child->Pen = Pen;
        child->PropagatePen(value);
    }
    UpdateMaxPenWidth();
    return value;
}

BOOL CDrawGroup::PropagateBrush(BOOL value) {
    FOR_EACH_CHILD(child) {
        if (child->UsesLinks(0x2) && !dynamic_cast<CDrawGroup*>(child)) continue;
        child->Brush = Brush;
        child->PropagateBrush(value);
    }
    return value;
}

BOOL CDrawGroup::PropagateExtFillBrush(BOOL value) {
    FOR_EACH_CHILD(child) {
        if (child->UsesLinks(0x100) && !dynamic_cast<CDrawGroup*>(child)) continue;
        child->ExtFillBrush = ExtFillBrush;
        child->PropagateExtFillBrush(value);
    }
    return value;
}

// ---- public symbols

BOOL CDrawGroup::CopyStyleFrom(CDrawObj* symbol, CDrawObj* partner, const CString& pubName, DWORD presOptions,
                               int& counter, BOOL children) {
    auto* partnerGroup = dynamic_cast<CDrawGroup*>(partner);
    if (PubName == pubName) {
        // This group is the refreshed instance.
        if (partnerGroup && partnerGroup != this) {
            GroupID = partnerGroup->GroupID;
            PIn = partnerGroup->PIn;
        }
        if (!CDrawObj::CopyStyleFrom(symbol, partner, pubName, presOptions, counter, children)) return FALSE;
        if (children && partnerGroup && partnerGroup != this) {
            UpdateChildrenByName(*this, *partnerGroup);
            RefreshPublicChildren(*this);
            AttachChildren();
            RecalcPosition(nullptr, TRUE);
        }
        return TRUE;
    }
    // The group holds instances of the symbol.
    if (children && symbol) {
        for (POSITION pos = Children.GetHeadPosition(); pos;) {
            const POSITION at = pos;
            CDrawObj* child = Children.GetNext(pos);
            if (child->PubName != pubName) {
                if (auto* inner = dynamic_cast<CDrawGroup*>(child)) {
                    if (!inner->CopyStyleFrom(symbol, inner, pubName, presOptions, counter, TRUE)) return FALSE;
                    inner->RecalcPosition(this, TRUE);
                }
                continue;
            }
            if (symbol->GetRuntimeClass() != child->GetRuntimeClass()) continue;
            CDrawObj* fresh = nullptr;
            try {
                fresh = symbol->Clone(nullptr);
            } catch (CMemoryException* e) {
                // No room in the kind's pool for the fresh copy: the
                // instance stays as it was.
                e->Delete();
                continue;
            }
            fresh->ID = child->ID;
            int number = child->ObjectNumber - 1;
            fresh->AssignObjectNumber(number);
            fresh->SetScreen(Screen);
            Children.SetAt(at, fresh);
            fresh->PubName = child->PubName;
            fresh->RelativeDepth = child->RelativeDepth;
            fresh->Parent = this;
            fresh->Container = Container == this || !Container ? this : Container;
            fresh->VisibilityParent = this;
            fresh->SetLogicalRect(child->LogicalRect);
            fresh->CopyStyleFrom(symbol, child, pubName, presOptions & ~kPresSize, counter, FALSE);
            auto* freshGroup = dynamic_cast<CDrawGroup*>(fresh);
            auto* oldGroup = dynamic_cast<CDrawGroup*>(child);
            if (freshGroup && oldGroup) {
                freshGroup->AttachChildren();
                UpdateChildrenByName(*freshGroup, *oldGroup);
                RefreshPublicChildren(*freshGroup);
            }
            fresh->RecalcPosition(this, TRUE);
            // The fresh object keeps the unique ID, so connectors tied to the
            // old one stay tied, and their counts move with the anchors; the
            // old one's own ends are untied, then its anchors go before it.
            if (child->AnchorAsst && fresh->AnchorAsst)
                for (CObject* item : child->AnchorAsst->GetAnchorFmt().Items) {
                    const auto* a = static_cast<const CAnchorOb*>(item);
                    if (CAnchorOb* b = fresh->AnchorAsst->GetAnchorFmt().FindAnchor(a->id)) {
                        b->C0 = a->C0;
                        b->C1 = a->C1;
                    }
                }
            if (child->SnapTiesAsst) {
                child->SnapTiesAsst->Untie(0);
                child->SnapTiesAsst->Untie(1);
            }
            child->DeleteAnchorsAndTies();
            if (Screen) Screen->UpdateAllViews(DRAW_HINT_FORGET, child);
            child->DeleteFromScreen(FALSE);
            AttachChildren();
        }
        UpdateMaxPenWidth();
    }
    if (partnerGroup && partnerGroup != this) {
        GroupID = partnerGroup->GroupID;
        PIn = partnerGroup->PIn;
        POSITION mine = Children.GetHeadPosition(), theirs = partnerGroup->Children.GetHeadPosition();
        while (mine && theirs) {
            CDrawObj* child = Children.GetNext(mine);
            CDrawObj* other = partnerGroup->Children.GetNext(theirs);
            if (child->PubName != pubName) continue;
            int fromStart = -1;
            child->CopyStyleFrom(child, other, pubName, presOptions, fromStart, children);
            child->RecalcPosition(this, TRUE);
        }
    }
    return TRUE;
}

void CDrawGroup::UpdateChildrenByName(CDrawGroup& target, CDrawGroup& old) {
    std::vector<CString> names;
    for (POSITION pos = target.Children.GetHeadPosition(); pos;) {
        const CString& name = target.Children.GetNext(pos)->Name;
        if (name.IsEmpty() || std::find(names.begin(), names.end(), name) != names.end()) return;
        names.push_back(name);
    }
    for (POSITION pos = target.Children.GetHeadPosition(); pos;) {
        CDrawObj* child = target.Children.GetNext(pos);
        CDrawObj* match = nullptr;
        for (POSITION o = old.Children.GetHeadPosition(); o && !match;) {
            CDrawObj* candidate = old.Children.GetNext(o);
            if (candidate->Name == child->Name) match = candidate;
        }
        if (!match) continue;
        auto* group = dynamic_cast<CDrawGroup*>(child);
        int fromStart = -1;
        child->CopyStyleFrom(nullptr, match, group ? child->PubName : match->PubName, match->GetPresOptions(),
                             fromStart, group ? FALSE : TRUE);
        if (auto* oldGroup = dynamic_cast<CDrawGroup*>(match); group && oldGroup)
            UpdateChildrenByName(*group, *oldGroup);
    }
}

void CDrawGroup::RefreshPublicChildren(CDrawGroup& group) {
    const auto* container = dynamic_cast<const CDrawGroup*>(group.Container);
    if (!group.PIn && !(group.RelativeDepth > 0 && container && container->PIn)) return;
    for (POSITION pos = group.Children.GetHeadPosition(); pos;) {
        int counter = -1;
        group.Children.GetNext(pos)->UpdateFromPublicSymbol(counter);
    }
}

void CDrawGroup::OnPreLoad() {
    FOR_EACH_CHILD(child) child->OnPreLoad();
    CDrawObj::OnPreLoad();
}

void CDrawGroup::DrawShadow(HDC dc) {
    for (POSITION pos = Children.GetHeadPosition(); pos;) {
        CDrawObj* child = Children.GetNext(pos);
        RECT r = child->GetBoundingRect();
        InflateRect(&r, 1, 1);
        if (child->IsVisible() && RectVisible(dc, &r)) child->DrawShadow(dc);
    }
}

void CDrawGroup::AddChild(CDrawObj* child) {
    Children.AddTail(child);
    child->SetScreen(Screen);
    child->RelativeDepth = 1;
    child->Parent = this;
    child->Container = Container == this ? this : Container;
    child->VisibilityParent = this;
    int w = (child->Pen.lopnStyle == PS_NULL ? 0 : child->Pen.lopnWidth.x) + 2;
    if (auto* group = dynamic_cast<CDrawGroup*>(child)) w = group->MaxLineWidth + 2;
    if (child->Arrow && w < child->ArrowHeight) w = child->ArrowHeight;
    MaxLineWidth = std::max(MaxLineWidth, w);
}

void CDrawGroup::AttachChildren() {
    for (POSITION pos = Children.GetHeadPosition(); pos;) {
        CDrawObj* child = Children.GetNext(pos);
        child->Parent = this;
        child->Container = Container == this || !Container ? this : Container;
        child->VisibilityParent = this;
        if (child->RelativeDepth == 0) child->RelativeDepth = 1;
    }
}

void CDrawGroup::SetScreen(IDrawScreen* screen) {
    CDrawObj::SetScreen(screen);
    for (POSITION pos = Children.GetHeadPosition(); pos;) Children.GetNext(pos)->SetScreen(screen);
}

int CDrawGroup::CountObjects() {
    int count = 1;
    for (POSITION pos = Children.GetHeadPosition(); pos;) count += Children.GetNext(pos)->CountObjects();
    return count;
}

void CDrawGroup::GetScale(double& sx, double& sy) const {
    const int ow = OriginalRect.right - OriginalRect.left, oh = OriginalRect.bottom - OriginalRect.top;
    sx = ow ? double(DrawRect.right - DrawRect.left) / ow : 1.0;
    sy = oh ? double(DrawRect.bottom - DrawRect.top) / oh : 1.0;
}

bool CDrawGroup::GetChildScale(double& sx, double& sy, POINT& origin) {
    GetScale(sx, sy);
    origin = POINT{DrawRect.left - static_cast<LONG>(OriginalRect.left * sx),
                   DrawRect.top - static_cast<LONG>(OriginalRect.top * sy)};
    return true;
}

void CDrawGroup::RecalcPosition(CDrawObj* container, BOOL notify) {
    CDrawObj::RecalcPosition(container, notify);
    std::vector<CDrawObj*> anchored;
    for (POSITION pos = Children.GetHeadPosition(); pos;) {
        CDrawObj* child = Children.GetNext(pos);
        child->RecalcPosition(this, notify);
        if (notify && !Loading && child->GetAnchorAsst()) anchored.push_back(child);
    }
    // Connectors tied to a child follow it once every child has its place.
    for (CDrawObj* child : anchored) child->GetAnchorAsst()->UpdateTiedObjects();
}

RECT CDrawGroup::GetBoundingRect() {
    const int w = std::max(MaxLineWidth, 4);
    RECT r = DrawRect;
    InflateRect(&r, std::abs(ShadowOX) + w, std::abs(ShadowOY) + w);
    return r;
}

void CDrawGroup::Draw(HDC dc) {
    RECT bounds = GetBoundingRect();
    InflateRect(&bounds, 1, 1);
    if (!IsVisible() || !RectVisible(dc, &bounds)) return;
    const int saved = SaveDC(dc);
    const RECT clip = ClipActive && !IsRectEmpty(&ClipRect) ? ClipRect : bounds;
    IntersectClipRect(dc, clip.left, clip.top, clip.right, clip.bottom);
    // Each child's shadow just before the child itself: the group casts
    // none of its own.
    for (POSITION pos = Children.GetHeadPosition(); pos;) {
        CDrawObj* child = Children.GetNext(pos);
        RECT r = child->GetBoundingRect();
        InflateRect(&r, 1, 1);
        if (child->IsVisible() && RectVisible(dc, &r)) child->DrawShadow(dc);
        child->Draw(dc);
    }
    // Shown on a value of bad quality: hatched as a stale level is.
    if (ShownQualityBad) {
        HBRUSH hatch = CreateHatchBrush(HS_BDIAGONAL, GetSysColor(COLOR_GRAYTEXT));
        const int oldMode = SetBkMode(dc, TRANSPARENT);
        FillRect(dc, &DrawRect, hatch);
        SetBkMode(dc, oldMode);
        DeleteObject(hatch);
    }
    DrawExtFillImage(dc);
    DrawStatusMark(dc);
    if (ExtFill) {
        const RECT level = GetExtFillRect();
        if (level.right > level.left && level.bottom > level.top) {
            LOGBRUSH eb{ExtFillBrush.lbStyle, ResolveColor(ExtFillBrush.lbColor) & 0x00FFFFFF, ExtFillBrush.lbHatch};
            HBRUSH brush = CreateBrushIndirect(&eb);
            FillRect(dc, &level, brush);
            DeleteObject(brush);
        }
    }
    this->DrawText(dc);
    if (InvCol) InvertRect(dc, &DrawRect);
    if (Border >= 1 && Border <= 4) DrawBorderEdge(dc, Border);
    RestoreDC(dc, saved);
}

BOOL CDrawGroup::StartRuntime(BOOL firstStart) {
    BOOL links = CDrawObj::StartRuntime(firstStart);
    for (POSITION pos = Children.GetHeadPosition(); pos;) {
        CDrawObj* child = Children.GetNext(pos);
        child->Container = Container == this ? this : Container;
        child->VisibilityParent = this;
        child->RelativeDepth = 1;
        if (child->StartRuntime(firstStart)) links = TRUE;
    }
    return links;
}

void CDrawGroup::StopRuntime() {
    for (POSITION pos = Children.GetHeadPosition(); pos;) Children.GetNext(pos)->StopRuntime();
    CDrawObj::StopRuntime();
}

void CDrawGroup::SerializeXML(markup::CMarkupArchive& ar) {
    if (ar.IsStoring()) {
        ar.AddElem(u"g");
        if (!GroupID.IsEmpty() || SaveAll) ar.SetAttrib(u"id", GroupID);
        WriteRect(ar, LogicalRect);
        ar.SetAttrib(u"ox", D(OriginalRect.left));
        ar.SetAttrib(u"oy", D(OriginalRect.top));
        ar.SetAttrib(u"owidth", D(OriginalRect.right - OriginalRect.left));
        ar.SetAttrib(u"oheight", D(OriginalRect.bottom - OriginalRect.top));
        if (Border || SaveAll) ar.SetAttrib(u"Border", U(Border));
        if (PIn || SaveAll) ar.SetAttrib(u"PIn", PIn ? u"1" : u"0");
        SerializeXMLExtFill(ar);
        ar.AddElem(u"childs");
        ar.IntoElem();
        const int kind = GetObjectKind();
        for (POSITION pos = Children.GetHeadPosition(); pos;) {
            CDrawObj* child = Children.GetNext(pos);
            ar.AddElem(u"child");
            ar.IntoElem();
            ar.AddElem(u"type", GetDrawObjectTypeName(child->GetRuntimeClass(), kind));
            child->SerializeXML(ar);
            ar.OutOfElem();
        }
        ar.OutOfElem();
        CDrawObj::SerializeXML(ar);
        return;
    }
    if (ar.FindElem(u"g")) {
        GroupID = ar.GetAttrib(u"id");
        ReadRect(ar, LogicalRect);
        ReadRect(ar, OriginalRect, u"o");
        Read(ar, u"Border", Border);
        bool in = false;
        if (ReadBool(ar, u"PIn", in)) PIn = in;
        SerializeXMLExtFill(ar);
        ar.ResetMainPos();
        ar.FindElem(u"g");
        DeleteChildren();
        if (ar.FindElem(u"childs")) {
            ar.IntoElem();
            const int kind = GetObjectKind();
            while (ar.FindElem(u"child")) {
                ar.IntoElem();
                CDrawObj* child = nullptr;
                CString type;
                try {
                    if (ar.FindElem(u"type")) {
                        type = ar.GetData();
                        child = CreateDrawObjectByName(type, kind);
                    }
                } catch (CMemoryException* e) {
                    // A kind whose pool is full (the pool has told the
                    // operator): the group keeps its other children, and
                    // the log says which one it goes without.
                    e->Delete();
                    const CString line =
                        u"An object of type '" + type + u"' could not be made: its group is loaded without it";
                    if (Screen && Screen->IsClientCopy())
                        Screen->QueueClientMessage(line);
                    else
                        GetGlobalData().LogSystemText(line, LOG_COLOUR_NORMAL);
                    ar.OutOfElem();
                    continue;
                }
                if (!child) {
                    ar.OutOfElem();
                    break;
                }
                child->SetScreen(Screen);
                child->SerializeXML(ar);
                ar.OutOfElem();
                AddChild(child);
            }
            ar.OutOfElem();
        }
        UpdateMaxPenWidth();
    }
    CDrawObj::SerializeXML(ar);
}

void CDrawGroup::Serialize(CArchive& ar) {
    CDrawObj::Serialize(ar);
    const int kind = GetObjectKind();
    if (ar.IsStoring()) {
        ar << GroupID << LogicalRect.left << LogicalRect.top << LogicalRect.right << LogicalRect.bottom;
        ar << OriginalRect.left << OriginalRect.top << OriginalRect.right << OriginalRect.bottom << Border << PIn;
        SerializeExtFill(ar);
        ar << static_cast<DWORD>(Children.GetCount());
        for (POSITION pos = Children.GetHeadPosition(); pos;) {
            CDrawObj* child = Children.GetNext(pos);
            ar << GetDrawObjectTypeName(child->GetRuntimeClass(), kind);
            child->Serialize(ar);
        }
        return;
    }
    ar >> GroupID >> LogicalRect.left >> LogicalRect.top >> LogicalRect.right >> LogicalRect.bottom;
    ar >> OriginalRect.left >> OriginalRect.top >> OriginalRect.right >> OriginalRect.bottom >> Border >> PIn;
    SerializeExtFill(ar);
    DWORD count = 0;
    ar >> count;
    // Every child takes at least its type name and a base part.
    if (static_cast<ULONGLONG>(count) * 16 > ar.GetRemainingBytes())
        AfxThrowArchiveException(CArchiveException::badIndex, ar.m_strFileName.GetString());
    DeleteChildren();
    for (DWORD i = 0; i < count; ++i) {
        CString type;
        ar >> type;
        CDrawObj* child = CreateDrawObjectByName(type, kind);
        if (!child) AfxThrowArchiveException(CArchiveException::badClass, ar.m_strFileName.GetString());
        child->SetScreen(Screen);
        try {
            child->Serialize(ar);
        } catch (...) {
            delete child;
            throw;
        }
        AddChild(child);
    }
    UpdateMaxPenWidth();
}

CDrawObj* CDrawGroup::Clone(IDrawScreen* screen) { return CloneAs<CDrawGroup>(screen); }

CDrawObj* CDrawGroup::ConvertToXAML(IDrawScreen* screen) { return MakeCounterpart(screen, true); }
CDrawObj* CDrawGroup::ConvertFromXAML(IDrawScreen* screen) { return MakeCounterpart(screen, false); }

CDrawObj* CDrawGroup::MakeCounterpart(IDrawScreen* screen, bool toXaml) {
    auto* group = new CDrawGroup(DrawRect);
    group->CopyFrom(*this, screen);
    group->SetScreen(screen);
    for (POSITION pos = group->Children.GetHeadPosition(); pos;) {
        const POSITION at = pos;
        CDrawObj* child = group->Children.GetNext(pos);
        CDrawObj* counterpart = toXaml ? child->ConvertToXAML(screen) : child->ConvertFromXAML(screen);
        if (!counterpart) continue;
        // The counterpart takes the member's place in the group, chain and
        // depth included, so it lays out as the member did.
        counterpart->SetScreen(screen);
        counterpart->Parent = child->Parent;
        counterpart->Container = child->Container;
        counterpart->VisibilityParent = child->VisibilityParent;
        counterpart->RelativeDepth = child->RelativeDepth;
        group->Children.SetAt(at, counterpart);
        child->DetachConnections();
        child->DeleteAnchorsAndTies();
        child->DeleteFromScreen(FALSE);
    }
    group->UpdateMaxPenWidth();
    return group;
}

void CDrawGroup::CopyFrom(const CDrawObj& source, IDrawScreen* screen) {
    CDrawObj::CopyFrom(source, screen);
    const auto* s = dynamic_cast<const CDrawGroup*>(&source);
    if (!s) return;
    GroupID = s->GroupID;
    OriginalRect = s->OriginalRect;
    Border = s->Border;
    PIn = s->PIn;
    DeleteChildren();
    for (POSITION pos = s->Children.GetHeadPosition(); pos;) {
        CDrawObj* child = nullptr;
        try {
            child = s->Children.GetNext(pos)->Clone(nullptr);
        } catch (CMemoryException* e) {
            // A kind whose pool is full, reported by the pool: the copy
            // keeps the group's other children, as a load does.
            e->Delete();
            continue;
        }
        AddChild(child);
    }
    UpdateMaxPenWidth();
}

CDrawObj* CDrawGroup::FindSubObject(const CString& name) {
    for (POSITION p = Children.GetHeadPosition(); p;) {
        CDrawObj* child = Children.GetNext(p);
        if (child && child->Name == name) return child;
    }
    return nullptr;
}
