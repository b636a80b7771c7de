// CDrawWholeSynObj: another screen of the project shown, live, inside a
// screen.
#include "platform/platform.h"

#include "runtime/screens/DrawWholeSynObj.h"

#include "platform/gdi/gdi.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/Exception.h"
#include "platform/ui/DC.h"
#include "runtime/drawing/shapes/DrawGroup.h"
#include "runtime/drawing/shapes/DrawPoly.h"
#include "runtime/drawing/shapes/DrawRect.h"
#include "runtime/drawing/core/DrawObjRegistry.h"
#include "runtime/drawing/core/DrawObjXML.h"
#include "runtime/drawing/core/ReferenceWidth.h"
#include "runtime/foundation/GeneralHelpers.h"
#include "runtime/drawing/core/KindSupport.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/rtdb/DBVarObj.h"
#include "runtime/screens/ResourceSynoptic.h"
#include "runtime/screens/ScreenProject.h"
#include "runtime/screens/ScreenStrings.h"
#include "runtime/screens/SynopticView.h"

#include <algorithm>
#include <mutex>

IMPLEMENT_SERIAL(CDrawWholeSynObj, CDrawObj, 0)

namespace {
CFixedHeapClass& ObjectHeap() {
    static CFixedHeapClass heap(u"DrawEmbeddedView", false, 16537);
    return heap;
}
}  // namespace

DRAWKIND_POOLED(CDrawWholeSynObj, ObjectHeap, m_nDrawWholeSynObjhHeap)

void RegisterScreenObjectKinds() {
    static std::once_flag once;
    std::call_once(once, [] { RegisterDrawObjectType(u"EmbView", RUNTIME_CLASS(CDrawWholeSynObj)); });
}

namespace {

constexpr const char16_t* kNoScreenText = u"Screen not defined ! ( Please, check Screen size settings )";
constexpr const char16_t* kTypeText = u"Embedded Screen";
constexpr UINT kSynopticVariableAction = 4822;

bool ProjectRuns() { return GetGlobalData().m_bRunning.load(); }

int Round(double v) { return static_cast<int>(RoundHalfAway(v)); }

// A scale factor: 1 for a zero reference, never exactly 0.
double Factor(double extent, double reference) {
    if (reference == 0) return 1.0;
    const double f = extent / reference;
    return f == 0.0 ? 1e-10 : f;
}

RECT UnionOf(const RECT& a, const RECT& b) {
    if (IsRectEmpty(&a)) return b;
    if (IsRectEmpty(&b)) return a;
    RECT u{};
    UnionRect(&u, &a, &b);
    return u;
}

// Objects a shown screen keeps to itself: nested embedded screens and connectors.
bool LeftOut(CDrawObj* object) {
    if (dynamic_cast<CDrawWholeSynObj*>(object)) return true;
    auto* poly = dynamic_cast<CDrawPoly*>(object);
    return poly && poly->PolyKind == CDrawPoly::connector;
}

}  // namespace

CDrawWholeSynObj::CDrawWholeSynObj() = default;

CDrawWholeSynObj::CDrawWholeSynObj(const RECT& rect) : CDrawObj(rect) { TextFormat = (TextFormat & ~0x2Eu) | 0x01u; }

CDrawWholeSynObj::~CDrawWholeSynObj() {
    Unload();
    ScreenLink.ReleaseInUse();
}

CResourceSynoptic* CDrawWholeSynObj::OwningScreen() const { return dynamic_cast<CResourceSynoptic*>(Screen); }

CString CDrawWholeSynObj::GetPendingName() const {
    std::lock_guard<std::mutex> lock(m_pendingLock);
    return PendingName;
}

// ---- Loading ----------------------------------------------------------------------------

void CDrawWholeSynObj::EnsureLoaded() {
    if (EmbedFlags & (Loaded | Loading)) return;
    EmbedFlags |= Loading;
    Unload();
    Reload();
    if (Running) StartRuntime(TRUE);
    WaitStart = 0;
    EmbedFlags = static_cast<BYTE>((EmbedFlags & ~(Loading | FirstPaintDone)) | Loaded);
}

void CDrawWholeSynObj::Unload() {
    if (EmbeddedScreen && !StaticImage) delete EmbeddedScreen;
    EmbeddedScreen = nullptr;
    std::vector<CDrawObj*> children;
    children.swap(Children);
    DesignRounding.clear();
    DesignPoints.clear();
    // No queue or tick list of the owning screen keeps a deleted child.
    CResourceSynoptic* owner = OwningScreen();
    for (CDrawObj* child : children) {
        if (owner) owner->RemoveRuntimeObject(child);
        child->DeleteFromScreen(TRUE);
    }
    WaitStart = 0;
    EmbedFlags &= static_cast<BYTE>(~(Loaded | FirstPaintDone));
}

void CDrawWholeSynObj::Reload() {
    OpenScreenName.Empty();
    StaticImageFile.Empty();
    if (SynopticName.IsEmpty()) return;
    IScreenProject* host = GetScreenProject();
    CResourceSynoptic* source = host ? host->FindScreen(GetProjectDoc(), SynopticName) : nullptr;
    if (source) LoadScreen(source);
}

void CDrawWholeSynObj::LoadScreen(CResourceSynoptic* source) {
    if (!source) return;
    if (StaticImage) {
        EmbeddedScreen = source;
        OpenScreenName = source->GetFilePath();
        source->GetCacheImageFileName(StaticImageFile);
        return;
    }
    if (EmbeddedScreen) {
        delete EmbeddedScreen;
        EmbeddedScreen = nullptr;
    }
    // The source stays loaded while the copy is made.
    const bool acquired = source->AcquireResource(nullptr, FALSE) != FALSE;
    ContentBounds = GetBoundingRect();
    if (source->SizeX > 0 && source->SizeY > 0) {
        Unload();
        const CString name = source->GetAlternativeName().IsEmpty() ? source->GetName() : source->GetAlternativeName();
        auto* copy = new CResourceSynoptic(source->GetProject(), name, source->GetFilePath());
        copy->CopyFrom(*source);
        copy->SetBuiltInMemory(true);
        copy->SetExcludedFromLoadedList(true);
        EmbeddedScreen = copy;
        PlaceBackImage();
        // The instances in the copy are refreshed before they are cloned; a
        // copy without a public source of its own borrows the owner's.
        {
            auto* owner = OwningScreen();
            const CString own = copy->SynopticPublicSource;
            if (own.IsEmpty() && owner) copy->SynopticPublicSource = owner->SynopticPublicSource;
            copy->UpdateFromPublicSymbols();
            copy->ReleasePublicSymbols();
            copy->SynopticPublicSource = own;
        }
        int number = 0;
        for (CDrawObj* object : std::vector<CDrawObj*>(copy->GetObjects())) {
            if (!object || LeftOut(object)) continue;
            CDrawObj* child = nullptr;
            try {
                child = object->Clone(nullptr);
            } catch (CMemoryException* e) {
                // Its kind's pool is full (the pool has told the operator):
                // the embedded screen is shown without it.
                e->Delete();
                copy->ReportMessage(IDS_SCREEN_OBJECT_NOT_MADE, LOG_COLOUR_NORMAL,
                                    GetDrawObjectTypeName(object->GetRuntimeClass(), copy->GetDrawObjectKind()));
                continue;
            }
            if (!child) continue;
            // Placement starts from the rectangle the object was loaded with.
            child->RefRect = IsRectEmpty(&object->RefRect) ? object->GetLogicalRect() : object->RefRect;
            child->SetScreen(Screen);
            child->SetParent(this);
            child->ApplyAliases();
            child->UpdateDesignWidth(TRUE);
            child->InvalidateEnabled = InvalidateEnabled;
            if (auto* rect = dynamic_cast<CDrawRect*>(object))
                DesignRounding[child] = rect->Roundness;
            else if (auto* poly = dynamic_cast<CDrawPoly*>(object))
                DesignPoints[child] = poly->Points;
            child->AssignObjectNumber(number);
            PlaceChild(child);
            // Its fonts hold at the placed size.
            if (auto* scaled = dynamic_cast<IReferenceWidth*>(child)) scaled->ResetReferenceWidth();
            Children.push_back(child);
            ContentBounds = UnionOf(ContentBounds, child->GetBoundingRect());
        }
        // The children are the shown screen's only drawing objects.
        for (CDrawObj* object : std::vector<CDrawObj*>(copy->GetObjects())) {
            copy->RemoveDrawObject(object);
            object->Remove(FALSE, FALSE);
        }
    }
    RecalcPosition(nullptr, TRUE);
    Invalidate();
    if (acquired) source->ReleaseResource();
}

RECT CDrawWholeSynObj::ContentArea() const {
    RECT a = DrawRect;
    if (!IsRectEmpty(&CaptionRect)) a.top = CaptionRect.bottom;
    return a;
}

void CDrawWholeSynObj::PlaceChild(CDrawObj* child) {
    CResourceSynoptic* s = EmbeddedScreen;
    if (!child || !s) return;
    const RECT a = ContentArea();
    const double wz = RoundHalfAway(s->SizeX * s->m_zoomX), hz = RoundHalfAway(s->SizeY * s->m_zoomY);
    const double sx = Factor(a.right - a.left, wz), sy = Factor(a.bottom - a.top, hz);
    const RECT& p = child->RefRect;
    RECT n{};
    n.left = a.left + Round(p.left * sx);
    n.top = a.top + Round(p.top * sy);
    n.right = n.left + Round((p.right - p.left) * sx);
    n.bottom = n.top + Round((p.bottom - p.top) * sy);
    auto rounding = DesignRounding.find(child);
    if (auto* rect = dynamic_cast<CDrawRect*>(child); rect && rounding != DesignRounding.end())
        rect->Roundness = POINT{Round(rounding->second.x * sx), Round(rounding->second.y * sy)};
    auto* poly = dynamic_cast<CDrawPoly*>(child);
    auto points = DesignPoints.find(child);
    if (poly && points != DesignPoints.end() && !EqualRect(&poly->GetLogicalRect(), &n)) {
        poly->Invalidate();
        for (size_t i = 0; i < poly->Points.size() && i < points->second.size(); ++i)
            poly->Points[i] = POINT{a.left + Round(points->second[i].x * sx), a.top + Round(points->second[i].y * sy)};
        poly->LogicalRect = n;
        poly->RecalcBounds(TRUE);
        poly->RecalcPosition(nullptr, TRUE);
    }
    child->ZoomX = Factor(a.right - a.left, s->SizeX);
    child->ZoomY = Factor(a.bottom - a.top, s->SizeY);
    if (!poly) child->SetPosition(n);
    child->CheckAnimationLinks();
}

void CDrawWholeSynObj::RelayoutChildren() {
    if (!EmbeddedScreen) return;
    ContentBounds = GetBoundingRect();
    for (CDrawObj* child : Children) {
        PlaceChild(child);
        ContentBounds = UnionOf(ContentBounds, child->GetBoundingRect());
    }
    PlaceBackImage();
}

void CDrawWholeSynObj::PlaceBackImage() {
    CResourceSynoptic* s = EmbeddedScreen;
    if (!s || s->BackImageFile.IsEmpty()) return;
    const SIZE own = s->GetBackImageSize();
    const RECT a = ContentArea();
    // The screen's design size, not its zoomed one.
    const double sx = Factor(a.right - a.left, s->SizeX), sy = Factor(a.bottom - a.top, s->SizeY);
    const LONG w = s->CXBackImage != -1 ? s->CXBackImage : own.cx;
    const LONG h = s->CYBackImage != -1 ? s->CYBackImage : own.cy;
    BackImageRect.left = a.left + Round(s->XBackImage * sx);
    BackImageRect.top = a.top + Round(s->YBackImage * sy);
    BackImageRect.right = BackImageRect.left + Round(w * sx);
    BackImageRect.bottom = BackImageRect.top + Round(h * sy);
    ContentBounds = UnionOf(ContentBounds, BackImageRect);
}

CDrawObj* CDrawWholeSynObj::FindSubObject(const CString& name) {
    for (CDrawObj* child : Children)
        if (child->Name == name) return child;
    return nullptr;
}

BOOL CDrawWholeSynObj::CopyStyleFrom(CDrawObj* symbol, CDrawObj* keep, const CString& pubName, DWORD keepFlags,
                                     int& counter, BOOL children) {
    if (!CDrawObj::CopyStyleFrom(symbol, keep, pubName, keepFlags, counter, children)) return FALSE;
    if (auto* kept = dynamic_cast<CDrawWholeSynObj*>(keep); kept && kept != this && (keepFlags & kPresVar))
        SynopticVariable = kept->SynopticVariable;
    Invalidate();
    return TRUE;
}

void CDrawWholeSynObj::RecalcCaption() {
    CaptionRect = DrawRect;
    const int pen = Pen.lopnWidth.x;
    InflateRect(&CaptionRect, -pen, -pen);
    if (Text.IsEmpty()) {
        CaptionRect = RECT{};
        return;
    }
    HDC dc = CreateCompatibleDC(nullptr);
    HFONT font = CreateScaledFont();
    HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
    SIZE size{};
    GetTextExtentPoint32W(dc, u"8", 1, &size);
    if (old) SelectObject(dc, old);
    if (font) DeleteObject(font);
    DeleteDC(dc);
    CaptionRect.bottom = CaptionRect.top + size.cy + 2;
}

// ---- The screen variable ----------------------------------------------------------------

void CDrawWholeSynObj::ReadScreenVariable() {
    CDBVariableObj* variable = ScreenLink.Variable;
    if (!variable) return;
    VARIANT value;
    VariantInit(&value);
    variable->GetValue(&value, FALSE);
    CString name;
    if (variable->Type >= enum_VAR_TYPE_SIGNBYTE && variable->Type <= enum_VAR_TYPE_DOUBLE) {
        VARIANT number;
        VariantInit(&number);
        if (SUCCEEDED(VariantChangeType(&number, &value, 0, VT_I4))) {
            const int id = static_cast<int16_t>(number.lVal & 0xFFFF);
            if (IScreenProject* host = GetScreenProject()) name = host->GetScreenNameById(GetProjectDoc(), id);
        }
        VariantClear(&number);
    } else if (variable->Type == enum_VAR_TYPE_STRING) {
        VARIANT text;
        VariantInit(&text);
        if (SUCCEEDED(VariantChangeType(&text, &value, 0, VT_BSTR)) && text.bstrVal) name = CString(text.bstrVal);
        VariantClear(&text);
    }
    VariantClear(&value);
    bool request = false;
    {
        std::lock_guard<std::mutex> lock(m_pendingLock);
        // Going back to the shown screen cancels a pending switch.
        if (!PendingName.IsEmpty() && PendingName != name && SynopticName == name) PendingName.Empty();
        if (!name.IsEmpty() && name != SynopticName) {
            PendingName = name;
            request = true;
        }
    }
    if (request) {
        LiveUpdates = 1;
        if (CResourceSynoptic* owner = OwningScreen()) owner->RegisterTimedObject(this, false);
    }
}

void CDrawWholeSynObj::StopChildren() {
    if (CResourceSynoptic* owner = OwningScreen())
        for (int i = 0; i < owner->GetViewCount(); ++i)
            if (auto* view = dynamic_cast<CSynopticView*>(owner->GetView(i))) {
                for (CDrawObj* child : Children) view->ForgetInputObject(child);
                if (view->GetSafeHwnd()) view->SendMessage(WM_CANCELMODE, 0, 0);
            }
    for (CDrawObj* child : Children) child->StopRuntime();
    OnRemovedFromView(TRUE);
    if (EmbeddedScreen && !StaticImage) EmbeddedScreen->StopRuntime();
}

void CDrawWholeSynObj::StartChildren(BOOL firstStart) {
    CResourceSynoptic* owner = OwningScreen();
    if (EmbeddedScreen && !StaticImage) {
        if (owner) {
            EmbeddedScreen->SetClientCopy(owner->IsClientCopy());
            EmbeddedScreen->SetServingClient(owner->GetServingClient());
        }
        EmbeddedScreen->StartRuntime();
    }
    for (CDrawObj* child : Children) {
        child->SetScreen(Screen);
        child->SetParent(this);
        child->StartRuntime(firstStart);
        if (owner) owner->UnregisterObjectName(child);
        child->VisibilityParent = this;
    }
}

void CDrawWholeSynObj::RegisterChildren() {
    CResourceSynoptic* owner = OwningScreen();
    if (!owner) return;
    for (int i = 0; i < owner->GetViewCount(); ++i)
        if (auto* view = dynamic_cast<CSynopticView*>(owner->GetView(i)))
            for (CDrawObj* child : Children) view->RegisterObject(child, false);
}

bool CDrawWholeSynObj::LoadEmbeddedScreen(const CString& name) {
    IDrawScreen* screen = GetScreen();
    if (!screen) return false;
    {
        std::lock_guard<std::mutex> lock(m_pendingLock);
        PendingName = name;
    }
    LiveUpdates = 1;
    screen->RegisterTimedObject(this, false);
    return true;
}

void CDrawWholeSynObj::SwitchScreen() {
    if (StaticImage) return;
    CString next;
    {
        std::lock_guard<std::mutex> lock(m_pendingLock);
        next = PendingName;
        PendingName.Empty();
    }
    if (next.IsEmpty()) return;
    const bool runs = ProjectRuns();
    if (runs) StopChildren();
    SynopticName = next;
    EmbedFlags &= static_cast<BYTE>(~Loaded);
    Invalidate();
    if (!runs) return;
    const BYTE running = Running;
    Running = 0;
    EnsureLoaded();
    Running = running;
    StartChildren(TRUE);
    RegisterChildren();
    Invalidate();
}

// ---- Run time ---------------------------------------------------------------------------

BOOL CDrawWholeSynObj::StartRuntime(BOOL firstStart) {
    EnsureLoaded();
    const BOOL result = CDrawObj::StartRuntime(firstStart);
    if (!SynopticVariable.IsEmpty()) {
        BYTE bit = 255;
        if (CDBVariableObj* variable = GetVariable(SynopticVariable, bit)) {
            ScreenLink.Variable = variable;
            ScreenLink.Bit = bit;
            EnsurePendingChanges();
            ReadScreenVariable();
        } else {
            ReportVariableNotFound(kSynopticVariableAction, SynopticVariable);
        }
    }
    ScreenLink.AcquireInUse(this);
    LiveUpdates = !GetPendingName().IsEmpty();
    StartChildren(firstStart);
    if (!StaticImage && OwningScreen()) RequestTimer(FALSE);
    return result;
}

void CDrawWholeSynObj::StopRuntime() {
    if (!StaticImage) ReleaseTimer();
    for (CDrawObj* child : Children) child->StopRuntime();
    CDrawObj::StopRuntime();
    ScreenLink.ReleaseInUse();
    if (!StaticImage && EmbeddedScreen) EmbeddedScreen->StopRuntime();
}

void CDrawWholeSynObj::SetRuntimeActive(BOOL suspend) {
    CDrawObj::SetRuntimeActive(suspend);
    if (!Running) return;
    ScreenLink.SetInUseCounted(suspend);
    if (!StaticImage && EmbeddedScreen) {
        if (suspend)
            EmbeddedScreen->StopRuntime();
        else
            EmbeddedScreen->StartRuntime();
    }
    for (CDrawObj* child : Children)
        if ((child->VisibilitySuspended != 0) != (suspend != FALSE)) {
            child->VisibilitySuspended = suspend ? 1 : 0;
            child->SetRuntimeActive(suspend);
        }
}

// The screen variable is read on the screen's own thread, from the queued
// change: a change on another thread only queues this object.
void CDrawWholeSynObj::OnVariableChanged(CDBVariableObj* variable, CPropertyBaseUpdater* changer) {
    CDrawObj::OnVariableChanged(variable, changer);
}

BOOL CDrawWholeSynObj::OnVariableValueChanged(CDBVariableObj* variable) {
    const BOOL result = CDrawObj::OnVariableValueChanged(variable);
    if (variable && variable == ScreenLink.Variable) ReadScreenVariable();
    if (variable == reinterpret_cast<CDBVariableObj*>(-1)) {
        if (!GetPendingName().IsEmpty()) SwitchScreen();
        if (!StaticImage && EmbeddedScreen) EmbeddedScreen->ProcessChangedVariables();
    }
    return result;
}

BOOL CDrawWholeSynObj::ProcessPendingChanges() {
    BOOL result = CDrawObj::ProcessPendingChanges();
    CResourceSynoptic* owner = OwningScreen();
    if (owner && owner->AreTimersBlocked())
        for (CDrawObj* child : Children) result |= child->ProcessPendingChanges();
    return result;
}

void CDrawWholeSynObj::ReleaseScriptSite() {
    CDrawObj::ReleaseScriptSite();
    CResourceSynoptic* owner = OwningScreen();
    if (!StaticImage && owner && !owner->IsBuiltInMemory()) {
        SynopticName.Empty();
        StopChildren();
        Unload();
    }
    WaitStart = 0;
    EmbedFlags &= static_cast<BYTE>(~(Loaded | Loading | FirstPaintDone));
}

// ---- Drawing ----------------------------------------------------------------------------

void CDrawWholeSynObj::Draw(HDC dc) {
    RECT e = GetBoundingRect();
    InflateRect(&e, 1, 1);
    if (!Visible || !RectVisible(dc, &e)) return;
    EnsureLoaded();
    EmbedFlags |= FirstPaintDone;
    const int saved = SaveDC(dc);
    if (ClipActive && !IsRectEmpty(&ClipRect))
        IntersectClipRect(dc, ClipRect.left, ClipRect.top, ClipRect.right, ClipRect.bottom);
    if (RelativeDepth == 0) DrawShadow(dc);
    if (!EmbeddedScreen) {
        HFONT font = CreateScaledFont();
        HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
        const int mode = SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, ResolveColor(Pen.lopnColor) & 0x00FFFFFF);
        RECT r = DrawRect;
        ::DrawTextW(dc, kNoScreenText, -1, &r, TextFormat);
        SetBkMode(dc, mode);
        if (old) SelectObject(dc, old);
        if (font) DeleteObject(font);
    } else if (StaticImage) {
        if (ImageID != StaticImageFile) {
            ImageStyle = 0;
            ImageID = StaticImageFile;
        }
    } else {
        if (EmbedFlags & DrawBk) {
            const int inner = SaveDC(dc);
            const RECT area{DrawRect.left, DrawRect.top, DrawRect.right + 1, DrawRect.bottom + 1};
            IntersectClipRect(dc, area.left, area.top, area.right, area.bottom);
            EmbeddedScreen->FillBackground(CDC::FromHandle(dc), area);
            if (!EmbeddedScreen->BackImageFile.IsEmpty())
                EmbeddedScreen->DrawBackImage(CDC::FromHandle(dc), BackImageRect.left, BackImageRect.top,
                                              BackImageRect.right - BackImageRect.left,
                                              BackImageRect.bottom - BackImageRect.top);
            RestoreDC(dc, inner);
        }
        for (CDrawObj* child : Children) child->Draw(dc);
    }
    DrawExtFillImage(dc);
    DrawStatusMark(dc);
    DrawText(dc);
    if (InvCol) InvertRect(dc, &DrawRect);
    DrawBorderEdge(dc, Border);
    DrawFocusRect(dc);
    RestoreDC(dc, saved);
}

void CDrawWholeSynObj::DrawShadow(HDC dc) {
    if (!Shadow) return;
    HBRUSH brush = CreateSolidBrush(ResolveColor(ShadowColor) & 0x00FFFFFF);
    FillRect(dc, &DrawRect, brush);
    DeleteObject(brush);
}

// ---- Geometry ---------------------------------------------------------------------------

void CDrawWholeSynObj::RecalcPosition(CDrawObj* container, BOOL notify) {
    CDrawObj::RecalcPosition(container == this ? nullptr : container, notify);
    RecalcCaption();
    for (CDrawObj* child : Children)
        child->RecalcPosition(dynamic_cast<CDrawGroup*>(child) ? child : container, notify);
}

void CDrawWholeSynObj::SetPosition(const RECT& rect) {
    if (!EqualRect(&rect, &LogicalRect)) {
        CDrawObj::SetPosition(rect);
        RecalcCaption();
        RelayoutChildren();
    } else if (!IsRectEmpty(&ClipRect)) {
        CDrawObj::SetPosition(rect);
    }
}

void CDrawWholeSynObj::SetLogicalRect(const RECT& rect) {
    if (EmbeddedScreen) LogicalRect = ContentBounds;
    CDrawObj::SetLogicalRect(rect);
    RecalcCaption();
    RelayoutChildren();
}

RECT CDrawWholeSynObj::GetInsideRect() {
    RECT r = CDrawObj::GetInsideRect();
    if (Border >= 1 && Border <= 4) InflateRect(&r, -2, -2);
    RECT out{};
    IntersectRect(&out, &r, &CaptionRect);
    return out;
}

void CDrawWholeSynObj::GetRect(RECT& rect) { rect = ContentArea(); }

BOOL CDrawWholeSynObj::HitTestAt(POINT point) { return PointInRect(point, CaptionRect); }

// ---- Input (static image) ---------------------------------------------------------------

void CDrawWholeSynObj::OpenShownScreen() {
    if (!StaticImage || OpenScreenName.IsEmpty()) return;
    if (IScreenProject* host = GetScreenProject()) {
        CWdeDoc* project = GetParentProjectDocument();
        host->OpenScreen(project ? project : GetProjectDoc(), OpenScreenName, 0, CString());
    }
}

BOOL CDrawWholeSynObj::OnLButtonDown(UINT flags, POINT point) {
    const BOOL result = CDrawObj::OnLButtonDown(flags, point);
    if (PointInRect(point, DrawRect)) OpenShownScreen();
    return result;
}

BOOL CDrawWholeSynObj::OnKeyDown(UINT key, UINT repeat, UINT flags) {
    if (HasFocus && (key == VK_SPACE || key == VK_RETURN)) OpenShownScreen();
    return CDrawObj::OnKeyDown(key, repeat, flags);
}

// ---- The rest of the object -------------------------------------------------------------

int CDrawWholeSynObj::GetObjectInfo(CString& name, CString& typeText, BOOL) {
    GetName(name);
    typeText = kTypeText;
    return 80;
}

void CDrawWholeSynObj::GetName(CString& name) {
    name = Name;
    if (name.IsEmpty()) name.Format(u"%s%d", kTypeText, ObjectNumber);
}

void CDrawWholeSynObj::CopyFrom(const CPropertyBaseUpdater& source) {
    const auto* other = dynamic_cast<const CDrawWholeSynObj*>(&source);
    if (!other) return CDrawObj::CopyFrom(source);
    CopyFrom(*other, Screen);
}

void CDrawWholeSynObj::CopyFrom(const CDrawObj& source, IDrawScreen* screen) {
    CDrawObj::CopyFrom(source, screen);
    if (const auto* other = dynamic_cast<const CDrawWholeSynObj*>(&source)) {
        Border = other->Border;
        SynopticName = other->SynopticName;
        EmbedFlags = static_cast<BYTE>((EmbedFlags & ~DrawBk) | (other->EmbedFlags & DrawBk));
        StaticImage = other->StaticImage;
        SynopticVariable = other->SynopticVariable;
    }
}

CDrawObj* CDrawWholeSynObj::Clone(IDrawScreen* screen) { return CloneAs<CDrawWholeSynObj>(screen); }

void CDrawWholeSynObj::DeleteFromScreen(BOOL detach) {
    if (EmbeddedScreen) {
        LogicalRect = ContentBounds;
        RecalcPosition(nullptr, TRUE);
    }
    Running = 0;
    Invalidate();
    CDrawObj::DeleteFromScreen(detach);
}

BOOL CDrawWholeSynObj::GetUsedVariables(CStringList& list) {
    BOOL result = CDrawObj::GetUsedVariables(list);
    if (!SynopticVariable.IsEmpty() && !list.Find(SynopticVariable)) {
        list.AddTail(SynopticVariable);
        result = TRUE;
    }
    for (CDrawObj* child : Children) result |= child->GetUsedVariables(list);
    return result;
}

BOOL CDrawWholeSynObj::HasAnimations() {
    if (CDrawObj::HasAnimations()) return TRUE;
    return std::any_of(Children.begin(), Children.end(), [](CDrawObj* c) { return c->HasAnimations() != FALSE; });
}

void CDrawWholeSynObj::RefreshVisibilityAndStyle() {
    UpdateVisibility(FALSE);
    ApplyStyleSource();
    for (CDrawObj* child : Children) child->RefreshVisibilityAndStyle();
}

void CDrawWholeSynObj::SetScreen(IDrawScreen* screen) {
    Screen = screen;
    for (CDrawObj* child : Children) child->SetScreen(screen);
}

IDrawScreen* CDrawWholeSynObj::GetInnerScreen() { return EmbeddedScreen; }

void CDrawWholeSynObj::SetParent(CDrawObj* parent) {
    Parent = parent;
    for (CDrawObj* child : Children) child->SetParent(parent);
}

int CDrawWholeSynObj::CountObjects() {
    int n = 1;
    for (CDrawObj* child : Children) n += child->CountObjects();
    return n;
}

void CDrawWholeSynObj::GetTextStrings(CMapStringToString& map) {
    CDrawObj::GetTextStrings(map);
    if (!SynopticName.IsEmpty()) map.SetAt(SynopticName, CString());
}

void CDrawWholeSynObj::GetVariableNames(CMapStringToString& map) {
    CDrawObj::GetVariableNames(map);
    if (!SynopticVariable.IsEmpty()) map.SetAt(SynopticVariable, CString());
}

void CDrawWholeSynObj::ReplaceVariableNames(const CMapStringToString& map) {
    CDrawObj::ReplaceVariableNames(map);
    ReplaceFromMap(map, SynopticVariable);
}

BOOL CDrawWholeSynObj::SyncChildWindow(BOOL value) {
    for (CDrawObj* child : Children) child->SyncChildWindow(value);
    return value;
}

void CDrawWholeSynObj::SetVisible(BOOL show) {
    CDrawObj::SetVisible(show);
    for (CDrawObj* child : Children) {
        child->SetVisible(show);
        if (child->IsVisible()) child->RefreshVisibilityAndStyle();
    }
}

void CDrawWholeSynObj::CheckAnimationLinks() {
    CDrawObj::CheckAnimationLinks();
    for (CDrawObj* child : Children) child->CheckAnimationLinks();
}

BOOL CDrawWholeSynObj::UsesLinks(DWORD mask) {
    if (CDrawObj::UsesLinks(mask)) return TRUE;
    return (mask & 0x1000000) && !SynopticVariable.IsEmpty();
}

void CDrawWholeSynObj::UpdateVisibility(BOOL hideOnly) {
    CDrawObj::UpdateVisibility(hideOnly);
    if (IsVisible())
        for (CDrawObj* child : Children) child->UpdateVisibility(hideOnly);
}

// ---- Persistence ------------------------------------------------------------------------

void CDrawWholeSynObj::SerializeXML(markup::CMarkupArchive& ar) {
    using namespace drawxml;
    const bool argb = ArgbColors != 0;
    if (ar.IsStoring()) {
        ar.AddElem(u"EmbeddedView");
        ar.SetAttrib(u"x", D(LogicalRect.left));
        ar.SetAttrib(u"y", D(LogicalRect.top));
        ar.SetAttrib(u"width", D(LogicalRect.right - LogicalRect.left));
        ar.SetAttrib(u"height", D(LogicalRect.bottom - LogicalRect.top));
        if (Border || SaveAll) ar.SetAttrib(u"Border", U(Border));
        if (!SynopticName.IsEmpty() || SaveAll) ar.SetAttrib(u"Name", SynopticName);
        if (!(EmbedFlags & DrawBk) || SaveAll) ar.SetAttrib(u"DrawBk", (EmbedFlags & DrawBk) ? u"1" : u"0");
        if (StaticImage || SaveAll) ar.SetAttrib(u"StaticImage", StaticImage ? u"1" : u"0");
        if (!SynopticVariable.IsEmpty() || SaveAll) ar.SetAttrib(u"SynopticVariable", SynopticVariable);
        ::SerializeXMLStroke(ar, Pen, argb);
        SerializeXMLExtFill(ar);
        CDrawObj::SerializeXML(ar);
        return;
    }
    if (ar.FindElem(u"EmbeddedView")) {
        ReadRect(ar, LogicalRect);
        Read(ar, u"Border", Border);
        const CString name = ar.GetAttrib(u"Name");
        if (!name.IsEmpty()) SynopticName = name;
        bool flag = false;
        if (ReadBool(ar, u"DrawBk", flag))
            EmbedFlags = static_cast<BYTE>(flag ? (EmbedFlags | DrawBk) : (EmbedFlags & ~DrawBk));
        if (ReadBool(ar, u"StaticImage", flag)) StaticImage = flag ? 1 : 0;
        const CString variable = ar.GetAttrib(u"SynopticVariable");
        if (!variable.IsEmpty()) SynopticVariable = variable;
    }
    ::SerializeXMLStroke(ar, Pen, argb);
    SerializeXMLExtFill(ar);
    CDrawObj::SerializeXML(ar);
}

void CDrawWholeSynObj::Serialize(CArchive& ar) {
    CDrawObj::Serialize(ar);
    if (ar.IsStoring()) {
        ar << LogicalRect.left << LogicalRect.top << LogicalRect.right << LogicalRect.bottom << Border << SynopticName
           << static_cast<BYTE>((EmbedFlags & DrawBk) ? 1 : 0) << static_cast<BYTE>(StaticImage ? 1 : 0)
           << SynopticVariable;
    } else {
        BYTE drawBk = 0, image = 0;
        ar >> LogicalRect.left >> LogicalRect.top >> LogicalRect.right >> LogicalRect.bottom >> Border >>
            SynopticName >> drawBk >> image >> SynopticVariable;
        EmbedFlags = static_cast<BYTE>(drawBk ? (EmbedFlags | DrawBk) : (EmbedFlags & ~DrawBk));
        StaticImage = image ? 1 : 0;
    }
    SerializeArrow(ar);
    SerializeExtFill(ar);
}
