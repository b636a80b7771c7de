// Tab control: settings, stored forms, pages, layout, painting and input.
#include "platform/platform.h"

#include "runtime/drawing/controls/DrawTabObj.h"

#include "platform/gdi/gdi.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/Exception.h"
#include "platform/ui/WinUser.h"
#include "runtime/drawing/core/DrawArchive.h"
#include "runtime/drawing/core/DrawObjRegistry.h"
#include "runtime/drawing/core/DrawObjXML.h"
#include "runtime/drawing/core/DrawScreen.h"
#include "runtime/drawing/core/KindSupport.h"
#include "runtime/foundation/GeneralHelpers.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/shell/GlobalDrawing.h"
#include "runtime/shell/drawing/GradientFill.h"
#include "platform/ui/DC.h"

#include <algorithm>
#include <cmath>

using namespace drawxml;
using namespace drawarchive;

IMPLEMENT_SERIAL(CDrawTabObj, CDrawObj, 0)

namespace {
CFixedHeapClass& ObjectHeap() {
    static CFixedHeapClass heap(u"DrawTabWnd", false, 16541);
    return heap;
}
}  // namespace

DRAWKIND_POOLED(CDrawTabObj, ObjectHeap, m_nDrawTabObjhHeap)

namespace {
const char16_t kNoScreens[] = u"No Screens defined. Press Shift + DblClick";
const char16_t kTypeText[] = u"Tab Box";
constexpr COLORREF kMagenta = RGB(255, 0, 255);
}  // namespace

CDrawTabObj::CDrawTabObj() { SetDefaults(); }
CDrawTabObj::CDrawTabObj(const RECT& rect) : CDrawObj(rect) { SetDefaults(); }

void CDrawTabObj::SetDefaults() {
    Pen.lopnColor = 0xC0000012;
    Brush.lbColor = 0xC000000F;
    HasTextStyle = 1;
}

CDrawTabObj::~CDrawTabObj() {
    UnloadScreens();
    ReleaseImages();
}

int CDrawTabObj::GetObjectInfo(CString& name, CString& typeText, BOOL) {
    GetName(name);
    typeText = kTypeText;
    return 115;
}

void CDrawTabObj::GetName(CString& name) { drawkind::NameOrNumbered(*this, name, kTypeText); }

void CDrawTabObj::CopyFrom(const CPropertyBaseUpdater& source) {
    drawkind::CopyFromLike(*this, dynamic_cast<const CDrawTabObj*>(&source));
}

// ---- Stored forms -----------------------------------------------------------------------------

void CDrawTabObj::SerializeXML(markup::CMarkupArchive& ar) {
    const bool argb = ArgbColors != 0;
    if (ar.IsStoring()) {
        ar.AddElem(u"TabObj");
        WriteRect(ar, LogicalRect);
        ::SerializeXMLFill(ar, Brush, argb);
        ::SerializeXMLStroke(ar, Pen, argb);
        ar.WriteIntElem(u"border", Border);
        ar.AddElem(u"style");
        if (Bottom || SaveAll) ar.SetAttrib(u"bottom", Bottom ? u"1" : u"0");
        ar.SetAttrib(u"ImageList", ImageList);
        WriteStringList(ar, u"Screens", Screens);
        SerializeXMLExtFill(ar);
        CDrawObj::SerializeXML(ar);
        return;
    }
    if (ar.FindElem(u"TabObj")) {
        ReadRect(ar, LogicalRect);
        ::SerializeXMLFill(ar, Brush, argb);
        ::SerializeXMLStroke(ar, Pen, argb);
        ValidateBrushStyles();
    }
    if (ar.FindElem(u"border")) Border = static_cast<BYTE>(ParseUnsigned(ar.GetData(), Border));
    if (ar.FindElem(u"style")) {
        const CString bottom = ar.GetAttrib(u"bottom");
        if (!bottom.IsEmpty()) Bottom = bottom == u"1" || bottom.CompareNoCase(u"true") == 0;
        ImageList = ar.GetAttrib(u"ImageList");
    }
    ReadStringList(ar, u"Screens", Screens);
    SerializeXMLExtFill(ar);
    CDrawObj::SerializeXML(ar);
}

void CDrawTabObj::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        StoreRect(ar, LogicalRect);
        StoreBrush(ar, Brush);
        StorePen(ar, Pen);
        ar << Border;
        StoreBool(ar, Bottom);
        ar << ImageList;
        StoreList(ar, Screens);
        SerializeArrow(ar);
        SerializeExtFill(ar);
        CDrawObj::Serialize(ar);
        return;
    }
    LoadRect(ar, LogicalRect);
    LoadBrush(ar, Brush);
    LoadPen(ar, Pen);
    ar >> Border;
    Bottom = LoadBool(ar);
    ar >> ImageList;
    LoadList(ar, Screens);
    SerializeArrow(ar);
    SerializeExtFill(ar);
    CDrawObj::Serialize(ar);
    ValidateBrushStyles();
}

CDrawObj* CDrawTabObj::Clone(IDrawScreen* screen) { return CloneAs<CDrawTabObj>(screen, CloneLayout::Recalc); }

void CDrawTabObj::CopyFrom(const CDrawObj& source, IDrawScreen* screen) {
    CDrawObj::CopyFrom(source, screen);
    const auto* s = dynamic_cast<const CDrawTabObj*>(&source);
    if (!s || s == this) return;
    Border = s->Border;
    Bottom = s->Bottom;
    ImageList = s->ImageList;
    UnloadScreens();
    Screens.RemoveAll();
    for (POSITION pos = s->Screens.GetHeadPosition(); pos;) Screens.AddTail(s->Screens.GetNext(pos));
}

void CDrawTabObj::GetTextStrings(CMapStringToString& map) {
    CDrawObj::GetTextStrings(map);
    if (!ImageList.IsEmpty()) map.SetAt(ImageList, CString());
    for (POSITION pos = Screens.GetHeadPosition(); pos;) {
        const CString& entry = Screens.GetNext(pos);
        if (!entry.IsEmpty()) map.SetAt(entry, CString());
    }
}

void CDrawTabObj::ReplaceTextStrings(const CMapStringToString& map) {
    CDrawObj::ReplaceTextStrings(map);
    ReplaceFromMap(map, ImageList);
    for (POSITION pos = Screens.GetHeadPosition(); pos;) ReplaceFromMap(map, Screens.GetNext(pos));
}

// ---- Pages ------------------------------------------------------------------------------------

CDrawObj* CDrawTabObj::GetPage(int index) const {
    return index >= 0 && index < static_cast<int>(Pages.size()) ? Pages[static_cast<size_t>(index)].object : nullptr;
}
CDrawObj* CDrawTabObj::GetCurrentPage() const { return GetPage(Current); }
RECT CDrawTabObj::GetTabRect(int index) const {
    return index >= 0 && index < static_cast<int>(Pages.size()) ? Pages[static_cast<size_t>(index)].tab : RECT{};
}
bool CDrawTabObj::IsPageStarted(int index) const {
    return index >= 0 && index < static_cast<int>(Pages.size()) && Pages[static_cast<size_t>(index)].started;
}

void CDrawTabObj::GetPageObjects(std::vector<CDrawObj*>& pages) {
    for (const Page& page : Pages)
        if (page.object && page.started) pages.push_back(page.object);
}

void CDrawTabObj::LoadScreens() {
    UnloadScreens();
    PageCount = static_cast<int>(Screens.GetCount());
    if (PageCount == 0) return;
    const bool report = GetObjectKind() == 1;
    Pages.assign(static_cast<size_t>(PageCount), Page{});
    size_t i = 0;
    for (POSITION pos = Screens.GetHeadPosition(); pos; ++i) {
        const CString& entry = Screens.GetNext(pos);
        if (report) continue;
        CDrawObj* page = nullptr;
        try {
            page = CreateDrawObjectByName(u"EmbView", 0);
        } catch (CMemoryException* e) {
            // The embedded views' pool is full (the pool has told the
            // operator): the tab stays, its page shows nothing.
            e->Delete();
            const CString line = u"The page '" + entry + u"' of a tab control could not be made: it is shown empty";
            if (Screen && Screen->IsClientCopy())
                Screen->QueueClientMessage(line);
            else
                GetGlobalData().LogSystemText(line, LOG_COLOUR_ALARM);
            continue;
        }
        if (!page) continue;
        page->SetScreen(Screen);
        if (auto* embedded = dynamic_cast<IEmbeddedScreenObject*>(page)) embedded->SetEmbeddedScreenName(entry);
        page->SetVisible(FALSE);
        Pages[i].object = page;
    }
    RecalcLayout(TRUE);
    Invalidate();
}

void CDrawTabObj::UnloadScreens() {
    std::vector<Page> pages;
    pages.swap(Pages);
    for (Page& page : pages) {
        if (!page.object) continue;
        if (page.started) {
            page.started = false;
            page.object->StopRuntime();
        }
        // No queue or tick list of the screen keeps a deleted page.
        if (Screen) {
            Screen->RemoveRuntimeObject(page.object);
            Screen->UpdateAllViews(DRAW_HINT_FORGET, page.object);
        }
        page.object->DeleteFromScreen(TRUE);
    }
    Current = -1;
    PageCount = 0;
}

void CDrawTabObj::SelectTab(int index, UINT) {
    if (index < 0 || index >= PageCount || index == Current) return;
    Page& page = Pages[static_cast<size_t>(index)];
    CDrawObj* object = page.object;
    const bool checkCovered = GetGlobalData().m_bCheckCoveredOnClick;
    if (object) {
        object->SetPosition(PageRect);
        if (GetGlobalData().m_bRunning && !page.started) {
            page.started = true;
            object->StartRuntime(TRUE);
            if (!checkCovered && Screen) Screen->RegisterViewObject(object, false);
        }
        // The page is as visible as the control and the groups above it (its
        // start made it its own parent).
        object->VisibilityParent = this;
        object->SetVisible(TRUE);
    }
    if (CDrawObj* previous = GetCurrentPage()) previous->SetVisible(FALSE);
    Current = index;
    // The pages' objects are filed with the views in the order they cover
    // one another.
    if (checkCovered && Screen) Screen->RegisterViewObject(nullptr, true);
    Invalidate();
}

void CDrawTabObj::GivePageRect() {
    if (CDrawObj* page = GetCurrentPage()) page->SetPosition(PageRect);
}

// ---- Forwarding to the current page ---------------------------------------------------------

void CDrawTabObj::SetVisible(BOOL show) {
    CDrawObj::SetVisible(show);
    if (CDrawObj* page = GetCurrentPage()) page->SetVisible(show);
}

BOOL CDrawTabObj::SyncChildWindow(BOOL value) {
    if (CDrawObj* page = GetCurrentPage()) page->SyncChildWindow(value);
    return value;
}

void CDrawTabObj::CheckAnimationLinks() {
    CDrawObj::CheckAnimationLinks();
    if (CDrawObj* page = GetCurrentPage()) page->CheckAnimationLinks();
}

void CDrawTabObj::RefreshVisibilityAndStyle() {
    UpdateVisibility(FALSE);
    ApplyStyleSource();
    if (CDrawObj* page = GetCurrentPage()) page->RefreshVisibilityAndStyle();
}

void CDrawTabObj::SetRuntimeActive(BOOL suspend) {
    CDrawObj::SetRuntimeActive(suspend);
    if (!Running) return;
    CDrawObj* page = GetCurrentPage();
    if (page && (page->VisibilitySuspended != 0) != (suspend != FALSE)) {
        page->VisibilitySuspended = suspend ? 1 : 0;
        page->SetRuntimeActive(suspend);
    }
}

BOOL CDrawTabObj::ProcessPendingChanges() {
    BOOL result = CDrawObj::ProcessPendingChanges();
    // Off-screen capture draws without a view's timers: the pages are built
    // and updated here.
    if (Screen && Screen->IsDrawnOffScreen()) {
        if (PageCount != static_cast<int>(Screens.GetCount())) {
            LoadScreens();
            if (PageCount > 0) SelectTab(0);
        }
        if (CDrawObj* page = GetCurrentPage()) result |= page->ProcessPendingChanges();
    }
    return result;
}

void CDrawTabObj::ReleaseScriptSite() {
    CDrawObj::ReleaseScriptSite();
    for (Page& page : Pages)
        if (page.object && page.started) page.object->ReleaseScriptSite();
    UnloadScreens();
}

BOOL CDrawTabObj::OnRemovedFromView(BOOL value) {
    if (Screen)
        for (Page& page : Pages)
            if (page.object) Screen->UpdateAllViews(DRAW_HINT_FORGET, page.object);
    return value;
}

// ---- Layout -----------------------------------------------------------------------------------

void CDrawTabObj::RecalcPosition(CDrawObj* container, BOOL notify) {
    CDrawObj::RecalcPosition(container, notify);
    RecalcLayout(TRUE);
}

void CDrawTabObj::SetPosition(const RECT& rect) {
    if (!EqualRect(&rect, &LogicalRect)) {
        CDrawObj::SetPosition(rect);
        RecalcLayout(TRUE);
    } else if (!IsRectEmpty(&ClipRect)) {
        CDrawObj::SetPosition(rect);
    }
    GivePageRect();
}

void CDrawTabObj::SetLogicalRect(const RECT& rect) {
    if (EqualRect(&rect, &LogicalRect)) return;
    CDrawObj::SetLogicalRect(rect);
    RecalcLayout(TRUE);
    GivePageRect();
}

CString CDrawTabObj::TabLabel(const CString& entry) {
    if (GetObjectKind() == 1 || !Screen) return entry;
    const CString text = Screen->TranslateString(entry);
    return text.IsEmpty() ? entry : text;
}

HFONT CDrawTabObj::MakeLabelFont() {
    const BYTE adapt = AdaptFont;
    AdaptFont = 0;
    HFONT font = CreateScaledFont();
    AdaptFont = adapt;
    return font;
}

BOOL CDrawTabObj::RecalcLayout(BOOL value) {
    PageRect = DrawRect;
    StripRect = DrawRect;
    if (Screens.IsEmpty() || Pages.empty()) return value;
    HDC dc = GetGlobalDrawing().AcquireMemoryDC();
    HFONT font = MakeLabelFont();
    HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;
    const RECT strip = DrawRect;
    int row = 0, x = 0;
    size_t i = 0;
    for (POSITION pos = Screens.GetHeadPosition(); pos && i < Pages.size(); ++i) {
        const CString label = TabLabel(Screens.GetNext(pos));
        SIZE extent{};
        GetTextExtentPoint32W(dc, label.GetString(), label.GetLength(), &extent);
        const int h = extent.cy + 10;
        const int w = extent.cx + 75;
        RECT tab{};
        tab.left = strip.left + x;
        tab.right = tab.left + w;
        tab.top = Bottom ? strip.bottom - h - row : strip.top + row;
        tab.bottom = Bottom ? strip.bottom - row : strip.top + row + h;
        if (i != 0 && tab.right > strip.right) {
            row += h;
            tab.left = strip.left;
            tab.right = tab.left + w;
            OffsetRect(&tab, 0, Bottom ? -h : h);
            x = 0;
        }
        x += w - h + 4;
        Pages[i].tab = tab;
    }
    RECT strips{};
    for (Page& page : Pages) {
        RECT cut{};
        if (!IntersectRect(&cut, &page.tab, &DrawRect)) SetRectEmpty(&cut);
        page.tab = cut;
        if (IsRectEmpty(&strips))
            strips = cut;
        else if (!IsRectEmpty(&cut))
            UnionRect(&strips, &strips, &cut);
    }
    StripRect = strips;
    if (Bottom)
        PageRect.bottom = StripRect.top;
    else
        PageRect.top = StripRect.bottom;
    if (oldFont) SelectObject(dc, oldFont);
    GetGlobalDrawing().ReturnMemoryDC(dc);
    if (font) DeleteObject(font);
    GivePageRect();
    return value;
}

// ---- Painting ---------------------------------------------------------------------------------

void CDrawTabObj::DrawShadow(HDC dc) {
    if (!Shadow || DrawBrush.lbStyle == BS_HOLLOW) return;
    RECT r = PageRect;
    OffsetRect(&r, ShadowOX, ShadowOY);
    HBRUSH brush = CreateSolidBrush(ResolveColor(ShadowColor) & 0x00FFFFFF);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

void CDrawTabObj::DrawTab(HDC dc, const RECT& t, COLORREF fill, BOOL) {
    const int half = (t.bottom - t.top) / 2;
    POINT points[4];
    if (!Bottom) {
        points[0] = {t.left + half, t.top + 1};
        points[1] = {t.left, t.bottom};
        points[2] = {t.right, t.bottom};
        points[3] = {t.right - half, t.top + 1};
    } else {
        points[0] = {t.left, t.top};
        points[1] = {t.left + half, t.bottom - 1};
        points[2] = {t.right - half, t.bottom - 1};
        points[3] = {t.right, t.top};
    }
    HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNHIGHLIGHT));
    HBRUSH brush = CreateSolidBrush(fill);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    Polygon(dc, points, 4);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(pen);
    DeleteObject(brush);
}

void CDrawTabObj::ReleaseImages() {
    if (Images) ImageList_Destroy(Images);
    Images = nullptr;
    ImagesName.Empty();
}

void CDrawTabObj::PrepareImageList() {
    if (Images && ImagesName == ImageList) return;
    ReleaseImages();
    if (ImageList.IsEmpty() || GetObjectKind() == 1 || !Screen) return;
    // The picture comes through the picture cache, which looks in the
    // project's picture folders.
    RCImage::ImageHandle handle;
    const SIZE size = handle.Open(ImageList.Str());
    const RCImage::CachedImage* image = handle.Image();
    if (size.cx <= 0 || !image || !image->Bitmap || !image->Bitmap->Bitmap) return;
    Images = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 0, 1);
    if (!Images) return;
    ImageList_AddMasked(Images, image->Bitmap->Bitmap, kMagenta);
    ImagesName = ImageList;
}

void CDrawTabObj::Draw(HDC dc) {
    RECT bounds = GetBoundingRect();
    InflateRect(&bounds, 1, 1);
    if (!IsVisible() || !RectVisible(dc, &bounds)) return;
    if (PageCount != static_cast<int>(Screens.GetCount())) {
        LoadScreens();
        if (GetGlobalData().m_bRunning && PageCount > 0) SelectTab(0);
    }
    if (!FirePrePaint(dc)) return;
    const int saved = SaveDC(dc);
    drawkind::ApplyClip(*this, dc);
    auto [penColour, fillColour] = drawkind::TakePaintColours(*this);
    if (RelativeDepth == 0) DrawShadow(dc);
    LOGBRUSH lb{DrawBrush.lbStyle, fillColour, DrawBrush.lbHatch};
    HBRUSH brush = CreateBrushIndirect(&lb);
    const UINT penStyle = DrawPen.lopnWidth.x == 0 ? PS_NULL : DrawPen.lopnStyle;
    HPEN pen = CreatePen(static_cast<int>(penStyle), std::max<int>(DrawPen.lopnWidth.x, 1), penColour);
    const bool gradient = ExtFillGrad != 0 && DrawBrush.lbStyle != BS_HOLLOW;
    HGDIOBJ oldBrush = SelectObject(dc, gradient ? GetStockObject(NULL_BRUSH) : brush);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    if (gradient) {
        const COLORREF second = ResolveColor(ExtFillGradColor) & 0x00FFFFFF;
        FillGradientRect(CDC::FromHandle(dc), PageRect, fillColour, ExtFillGrad, second);
    }
    Rectangle(dc, PageRect.left, PageRect.top, PageRect.right, PageRect.bottom);
    SelectObject(dc, GetStockObject(NULL_PEN));
    DrawExtFillImage(dc);
    if (PageCount > 0) {
        const COLORREF shadowFace = GetSysColor(COLOR_BTNSHADOW);
        const COLORREF textColour = Enabled ? penColour : GetSysColor(COLOR_GRAYTEXT);
        HFONT font = MakeLabelFont();
        auto drawOne = [&](int i, const CString& entry) {
            const RECT& tab = Pages[static_cast<size_t>(i)].tab;
            if (IsRectEmpty(&tab) || !RectVisible(dc, &tab)) return;
            CString screenName = entry;
            DrawTab(dc, tab, i == Current ? fillColour : shadowFace, i == Current);
            const CString label = TabLabel(screenName);
            RECT text = tab;
            InflateRect(&text, -4, -4);
            text.left += 37;
            HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;
            const int mode = SetBkMode(dc, TRANSPARENT);
            const COLORREF oldText = SetTextColor(dc, textColour);
            DrawTextString(dc, label, text, TextFormat);
            SetTextColor(dc, oldText);
            SetBkMode(dc, mode);
            if (oldFont) SelectObject(dc, oldFont);
            PrepareImageList();
            if (Images && i < ImageList_GetImageCount(Images))
                ImageList_Draw(Images, i, dc, text.left - 16, text.top, ILD_TRANSPARENT);
        };
        std::vector<CString> entries;
        for (POSITION pos = Screens.GetHeadPosition(); pos;) entries.push_back(Screens.GetNext(pos));
        const int n = std::min<int>(PageCount, static_cast<int>(entries.size()));
        for (int i = 0; i < n; ++i)
            if (i != Current) drawOne(i, entries[static_cast<size_t>(i)]);
        if (Current >= 0 && Current < n) drawOne(Current, entries[static_cast<size_t>(Current)]);
        if (font) DeleteObject(font);
    }
    CDrawObj* page = GetCurrentPage();
    if (GetObjectKind() != 1 && page) {
        page->Draw(dc);
    } else {
        HFONT font = MakeLabelFont();
        HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;
        const int mode = SetBkMode(dc, TRANSPARENT);
        const COLORREF oldText = SetTextColor(dc, penColour);
        DrawTextString(dc, kNoScreens, PageRect, TextFormat);
        SetTextColor(dc, oldText);
        SetBkMode(dc, mode);
        if (oldFont) SelectObject(dc, oldFont);
        if (font) DeleteObject(font);
    }
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(brush);
    DeleteObject(pen);
    if (InvCol) InvertRect(dc, &DrawRect);
    // The border goes round the page area only.
    const RECT whole = DrawRect;
    DrawRect = PageRect;
    DrawBorderEdge(dc, Border);
    DrawRect = whole;
    FirePostPaint(dc);
    DrawFocusRect(dc);
    RestoreDC(dc, saved);
}

// ---- Input ------------------------------------------------------------------------------------

BOOL CDrawTabObj::OnLButtonDown(UINT flags, POINT point) {
    CDrawObj::OnLButtonDown(flags, point);
    if (!Enabled || !HasFocus) return FALSE;
    if (Screen && PointInRect(point, DrawRect) && Screen->IsPointCoveredAbove(this, point)) return FALSE;
    for (Page& page : Pages)
        if (PointInRect(point, page.tab)) {
            page.pressed = page.tracking = true;
            InvalidateRect(&page.tab);
            return TRUE;
        }
    return FALSE;
}

BOOL CDrawTabObj::OnMouseMove(UINT flags, POINT point) {
    CDrawObj::OnMouseMove(flags, point);
    for (Page& page : Pages)
        if (page.tracking) {
            const bool inside = PointInRect(point, page.tab) != FALSE;
            if (inside != page.pressed) {
                page.pressed = inside;
                InvalidateRect(&page.tab);
            }
            return TRUE;
        }
    return FALSE;
}

BOOL CDrawTabObj::OnLButtonUp(UINT flags, POINT point) {
    CDrawObj::OnLButtonUp(flags, point);
    for (size_t i = 0; i < Pages.size(); ++i) {
        Page& page = Pages[i];
        if (!page.tracking) continue;
        const bool pressed = page.pressed;
        page.pressed = page.tracking = false;
        if (pressed) SelectTab(static_cast<int>(i));
        InvalidateRect(&StripRect);
        return TRUE;
    }
    return FALSE;
}

void CDrawTabObj::OnCancelMode() {
    CDrawObj::OnCancelMode();
    for (Page& page : Pages) page.pressed = page.tracking = false;
}

BOOL CDrawTabObj::OnKeyDown(UINT key, UINT repeat, UINT flags) {
    if (!Enabled || !HasFocus) return FALSE;
    if (!(GetKeyState(VK_CONTROL) & 0x8000)) return CDrawObj::OnKeyDown(key, repeat, flags);
    if (key == VK_PRIOR) {
        if (Current > 0) SelectTab(Current - 1);
    } else if (key == VK_NEXT) {
        if (Current + 1 < PageCount) SelectTab(Current + 1);
    } else {
        return FALSE;
    }
    InvalidateRect(&StripRect);
    return TRUE;
}
