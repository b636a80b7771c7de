// The point-list shapes: points and connector ends (ties and routing),
// scaling and flips, the hit test, the figure, pipe and arrow paint, and
// both stored forms.
#include "platform/platform.h"

#include "runtime/drawing/shapes/DrawPoly.h"

#include "platform/gdi/gdi.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/Exception.h"
#include "platform/ui/DC.h"
#include "runtime/drawing/core/AutoRouter.h"
#include "runtime/drawing/core/DrawObjXML.h"
#include "runtime/drawing/core/DrawScreen.h"
#include "runtime/drawing/core/KindSupport.h"
#include "runtime/foundation/GeneralHelpers.h"
#include "runtime/foundation/FixedHeap.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/shell/GlobalDrawing.h"
#include "runtime/shell/drawing/GradientFill.h"

#include <algorithm>

using namespace drawxml;

IMPLEMENT_SERIAL(CDrawPoly, CDrawObj, 0)

namespace {
CFixedHeapClass& Heap() {
    static CFixedHeapClass heap(u"DrawPoly", false, 16533);
    return heap;
}
}  // namespace

DRAWKIND_POOLED(CDrawPoly, Heap, m_nDrawPolyhHeap)

UINT CDrawPoly::GetLiveCount() { return Heap().LiveCount(); }

static const char16_t* const kPolyNames[] = {u"polygon", u"polyline", u"polybezier", u"pipe", u"connector"};

CDrawPoly::CDrawPoly() = default;
CDrawPoly::CDrawPoly(const RECT& rect) : CDrawObj(rect) {}

int CDrawPoly::GetObjectInfo(CString& name, CString& typeText, BOOL) {
    GetName(name);
    typeText = u"Polygon";
    return GetStateImage();
}

int CDrawPoly::GetStateImage() {
    switch (PolyKind) {
    case polyline: return 69;
    case polybezier: return 70;
    case connector: return 75;
    default: return 68;
    }
}

void CDrawPoly::CopyFrom(const CPropertyBaseUpdater& source) {
    drawkind::CopyFromLike(*this, dynamic_cast<const CDrawPoly*>(&source));
}

void CDrawPoly::RecalcBounds(BOOL notify) {
    if (Points.empty()) return;
    RECT r{Points[0].x, Points[0].y, Points[0].x, Points[0].y};
    for (const POINT& p : Points) {
        r.left = std::min(r.left, p.x);
        r.top = std::min(r.top, p.y);
        r.right = std::max(r.right, p.x);
        r.bottom = std::max(r.bottom, p.y);
    }
    const bool changed = !EqualRect(&r, &LogicalRect);
    LogicalRect = r;
    PointsRect = r;
    if (changed && notify && !Loading) Invalidate();
}

bool CDrawPoly::GetConnectorEnds(POINT& start, POINT& end) {
    if (Points.size() < 2) return false;
    start = Points.front();
    end = Points.back();
    return true;
}

void CDrawPoly::FollowTies() {
    if (AnchorAsst && !Loading) AnchorAsst->UpdateTiedObjects();
}

void CDrawPoly::SetConnectorEnds(const POINT& start, const POINT& end) {
    if (Points.size() < 2) return;
    Points.front() = start;
    Points.back() = end;
    RecalcBounds(FALSE);
}

BOOL CDrawPoly::InsertPoint(int index, POINT point) {
    if (index < 0 || index > static_cast<int>(Points.size())) return FALSE;
    Points.insert(Points.begin() + index, point);
    RecalcBounds(TRUE);
    RecalcPosition(nullptr, TRUE);
    FollowTies();
    return TRUE;
}

POINT CDrawPoly::GetPolyPointOnScreen(int index) {
    return static_cast<size_t>(index) < DrawPoints.size() ? DrawPoints[static_cast<size_t>(index)] : POINT{};
}

void CDrawPoly::SetPolyPoint(int index, const POINT& point) {
    Points[static_cast<size_t>(index)] = point;
    RecalcBounds(FALSE);
}

// A point cannot be appended after the last one.
BOOL CDrawPoly::InsertPolyPoint(int index, const POINT& point) {
    if (index < 0 || index >= static_cast<int>(Points.size())) return FALSE;
    return InsertPoint(index, point);
}

BOOL CDrawPoly::DeletePoint(int index) {
    if (index < 0 || index >= static_cast<int>(Points.size())) return FALSE;
    Points.erase(Points.begin() + index);
    RecalcBounds(TRUE);
    RecalcPosition(nullptr, TRUE);
    FollowTies();
    return TRUE;
}

void CDrawPoly::SerializeXML(markup::CMarkupArchive& ar) {
    if (ar.IsStoring()) {
        ar.AddElem(u"type", kPolyNames[PolyKind >= 0 && PolyKind <= connector ? PolyKind : 1]);
        if (ChFigure || SaveAll) ar.SetAttrib(u"chFigure", ChFigure ? u"1" : u"0");
        ::SerializeXMLFill(ar, Brush, false);
        ::SerializeXMLStroke(ar, Pen, false);
        SerializeXMLArrow(ar);
        WritePointsAttrib(ar, Points.data(), static_cast<int>(Points.size()));
        SerializeXMLExtFill(ar);
        CDrawObj::SerializeXML(ar);
        return;
    }
    PolyKind = polyline;
    if (ar.FindElem(u"type")) {
        const CString name = ar.GetData();
        for (int i = 0; i <= connector; ++i)
            if (name.CompareNoCase(kPolyNames[i]) == 0) {
                PolyKind = i;
                break;
            }
        bool figure = false;
        if (ReadBool(ar, u"chFigure", figure)) ChFigure = figure;
        const DWORD argb = ArgbColors;
        ArgbColors = 0;
        ::SerializeXMLFill(ar, Brush, false);
        ::SerializeXMLStroke(ar, Pen, false);
        SerializeXMLArrow(ar);
        const int count = ReadPointsAttrib(ar, nullptr, 0);
        Points.assign(static_cast<size_t>(std::max(count, 0)), POINT{0, 0});
        if (count > 0) ReadPointsAttrib(ar, Points.data(), count);
        SerializeXMLExtFill(ar);
        ArgbColors = argb;
        ValidateBrushStyles();
        RecalcBounds(FALSE);
        if (Points.empty()) DrawPoints.clear();
    }
    CDrawObj::SerializeXML(ar);
}

void CDrawPoly::Serialize(CArchive& ar) {
    CDrawObj::Serialize(ar);
    if (ar.IsStoring()) {
        ar << static_cast<BYTE>(PolyKind) << ChFigure;
        ar << static_cast<DWORD>(Brush.lbStyle) << static_cast<DWORD>(Brush.lbColor)
           << static_cast<DWORD>(Brush.lbHatch);
        ar << static_cast<DWORD>(Pen.lopnStyle) << Pen.lopnWidth.x << Pen.lopnWidth.y
           << static_cast<DWORD>(Pen.lopnColor);
        ar << static_cast<DWORD>(Points.size());
        for (const POINT& p : Points) ar << p.x << p.y;
        SerializeArrow(ar);
        SerializeExtFill(ar);
        return;
    }
    BYTE kind = 0;
    DWORD style = 0, colour = 0, hatch = 0, penStyle = 0, penColour = 0, count = 0;
    ar >> kind >> ChFigure >> style >> colour >> hatch >> penStyle >> Pen.lopnWidth.x >> Pen.lopnWidth.y >> penColour;
    ar >> count;
    // Eight bytes a point: a count the stream cannot hold is damage.
    if (static_cast<ULONGLONG>(count) * 8 > ar.GetRemainingBytes())
        AfxThrowArchiveException(CArchiveException::badIndex, ar.m_strFileName.GetString());
    PolyKind = kind <= connector ? int(kind) : int(polyline);
    Brush = LOGBRUSH{style, colour, hatch};
    Pen.lopnStyle = penStyle;
    Pen.lopnColor = penColour;
    Points.assign(count, POINT{0, 0});
    for (POINT& p : Points) ar >> p.x >> p.y;
    SerializeArrow(ar);
    SerializeExtFill(ar);
    ValidateBrushStyles();
    RecalcBounds(FALSE);
}

void CDrawPoly::RecalcPosition(CDrawObj* container, BOOL notify) {
    CDrawObj::RecalcPosition(container, notify);
    // The points follow the position they were laid out in, scaled to the
    // drawing rectangle.
    const double w = PointsRect.right - PointsRect.left, h = PointsRect.bottom - PointsRect.top;
    const double sx = w ? (DrawRect.right - DrawRect.left) / w : 1.0;
    const double sy = h ? (DrawRect.bottom - DrawRect.top) / h : 1.0;
    DrawPoints.resize(Points.size());
    for (size_t i = 0; i < Points.size(); ++i) {
        DrawPoints[i].x = DrawRect.left + static_cast<LONG>(RoundHalfAway((Points[i].x - PointsRect.left) * sx));
        DrawPoints[i].y = DrawRect.top + static_cast<LONG>(RoundHalfAway((Points[i].y - PointsRect.top) * sy));
    }
}

void CDrawPoly::ScalePoints(CPointArray& out, const CPointArray& in, const RECT& from, const RECT& to) {
    const LONG fw = from.right - from.left, fh = from.bottom - from.top;
    double sx = fw ? double(to.right - to.left) / fw : 1.0;
    double sy = fh ? double(to.bottom - to.top) / fh : 1.0;
    if (sx == 0) sx = 1e-10;
    if (sy == 0) sy = 1e-10;
    const LONG fcx = (from.left + from.right) / 2, fcy = (from.top + from.bottom) / 2;
    const LONG tcx = (to.left + to.right) / 2, tcy = (to.top + to.bottom) / 2;
    out.resize(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        out[i].x = tcx + static_cast<LONG>(RoundHalfAway((in[i].x - fcx) * sx));
        out[i].y = tcy + static_cast<LONG>(RoundHalfAway((in[i].y - fcy) * sy));
    }
}

void CDrawPoly::SetPosition(const RECT& rect) {
    if (PolyKind == connector) return;
    if (EqualRect(&rect, &LogicalRect) && IsRectEmpty(&ClipRect)) return;
    CDrawObj* container = Container ? Container : this;
    if (Screen) Screen->UpdateAllViews(DRAW_HINT_OBJECT, container);
    LogicalRect = rect;
    if (!StartPoints.empty() && StartPoints.size() == Points.size()) {
        ScalePoints(Points, StartPoints, StartRect, rect);
        PointsRect = rect;
    }
    RecalcPosition(nullptr, TRUE);
    if (Screen) Screen->UpdateAllViews(DRAW_HINT_OBJECT, container);
    FollowTies();
    CalcZoomedRect();
}

void CDrawPoly::SetLogicalRect(const RECT& rect) {
    if (EqualRect(&rect, &LogicalRect)) return;
    if (!Loading) Invalidate();
    ScalePoints(Points, CPointArray(Points), LogicalRect, rect);
    LogicalRect = rect;
    PointsRect = rect;
    RecalcPosition(nullptr, TRUE);
    if (!Loading) Invalidate();
    FollowTies();
    CalcZoomedRect();
}

BOOL CDrawPoly::StartRuntime(BOOL firstStart) {
    if (firstStart && PolyKind != connector) StartPoints = Points;
    return CDrawObj::StartRuntime(firstStart);
}

void CDrawPoly::FlipVertical() {
    const LONG sum = LogicalRect.top + LogicalRect.bottom;
    for (POINT& p : Points) p.y = sum - p.y;
    RecalcPosition(nullptr, TRUE);
    FollowTies();
}

void CDrawPoly::FlipHorizontal() {
    const LONG sum = LogicalRect.left + LogicalRect.right;
    for (POINT& p : Points) p.x = sum - p.x;
    RecalcPosition(nullptr, TRUE);
    FollowTies();
}

void CDrawPoly::ShiftToRelative(POINT origin) {
    CDrawObj::ShiftToRelative(origin);
    for (POINT& p : Points) {
        p.x -= origin.x;
        p.y -= origin.y;
    }
    OffsetRect(&PointsRect, -origin.x, -origin.y);
}

void CDrawPoly::ShiftBack(POINT origin) {
    CDrawObj::ShiftBack(origin);
    for (POINT& p : Points) {
        p.x += origin.x;
        p.y += origin.y;
    }
    OffsetRect(&PointsRect, origin.x, origin.y);
}

void CDrawPoly::GetName(CString& name) { drawkind::NameOrNumbered(*this, name, u"Polygon"); }

BOOL CDrawPoly::RouteConnector() {
    if (PolyKind != connector || Loading || !Screen) return FALSE;
    IConnectorRouteSource* source = GetConnectorRouteSource();
    if (!source) return FALSE;
    const void* view = nullptr;
    RECT client{};
    std::vector<RECT> obstacles;
    if (!source->GetRoutingArea(*this, view, client, obstacles)) return FALSE;
    POINT end{}, start{};
    int endBase = -1, startBase = -1;
    // An end whose object has gone keeps the connector as it is.
    if (!source->GetTiedAnchors(*this, end, endBase, start, startBase) || endBase == -1 || startBase == -1)
        return FALSE;
    return TakeRoute(
        CAutoRouter::Instance().RouteIn(view, client, obstacles, end.x, end.y, endBase, start.x, start.y, startBase));
}

BOOL CDrawPoly::TakeRoute(std::vector<POINT> route) {
    if (route.empty()) {
        // No way between its anchors: a connector that lost its ties goes,
        // one that holds them keeps its points.
        RemoveIfUntied();  // may delete this object
        return TRUE;
    }
    Points = std::move(route);
    StartPoints.clear();
    RecalcBounds(TRUE);
    RecalcPosition(nullptr, TRUE);
    Invalidate();
    return TRUE;
}

BOOL CDrawPoly::HitTest(POINT point) {
    const int n = static_cast<int>(DrawPoints.size());
    switch (PolyKind) {
    case polyline:
    case connector: {
        const int tolerance = DrawPen.lopnWidth.x < 2 ? 2 : DrawPen.lopnWidth.x;
        for (int i = 1; i < n; ++i)
            if (IsPointNearSegment(point.x, point.y, DrawPoints[i - 1].x, DrawPoints[i - 1].y, DrawPoints[i].x,
                                   DrawPoints[i].y, tolerance))
                return TRUE;
        return FALSE;
    }
    case polygon: {
        // Even-odd rule.
        bool inside = false;
        for (int i = 0, j = n - 1; i < n; j = i++) {
            const POINT& pi = DrawPoints[i];
            const POINT& pj = DrawPoints[j];
            if ((pi.y <= point.y && point.y < pj.y) || (pj.y <= point.y && point.y < pi.y)) {
                const LONG x = pi.x + ((point.y - pi.y) * (pj.x - pi.x)) / (pj.y - pi.y);
                if (point.x < x) inside = !inside;
            }
        }
        return inside ? TRUE : FALSE;
    }
    default: return PointInRect(point, DrawRect);
    }
}

void CDrawPoly::DrawShadow(HDC dc) {
    if (!Shadow || DrawPoints.empty()) return;
    if (PolyKind == pipe || PolyKind == polybezier) return;
    if (PolyKind == polygon && Brush.lbStyle == BS_HOLLOW) return;
    CPointArray moved(DrawPoints);
    for (POINT& p : moved) {
        p.x += ShadowOX;
        p.y += ShadowOY;
    }
    const COLORREF colour = TranslateColor(ShadowColor, 1);
    HBRUSH brush = CreateSolidBrush(colour);
    HPEN pen = PolyKind == polygon ? static_cast<HPEN>(GetStockObject(NULL_PEN))
                                   : CreatePen(PS_SOLID, std::max<int>(1, Pen.lopnWidth.x), colour);
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    if (PolyKind == polygon)
        Polygon(dc, moved.data(), static_cast<int>(moved.size()));
    else
        Polyline(dc, moved.data(), static_cast<int>(moved.size()));
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    if (PolyKind != polygon) DeleteObject(pen);
    DeleteObject(brush);
}

void CDrawPoly::PaintArrows(HDC dc) {
    const int n = static_cast<int>(DrawPoints.size());
    if (n < 2) return;
    CDC* cdc = CDC::FromHandle(dc);
    if (Arrow & 1) DrawArrowHead(cdc, DrawPoints[1].x, DrawPoints[1].y, DrawPoints[0].x, DrawPoints[0].y, ArrowHeight);
    if (Arrow & 2)
        DrawArrowHead(cdc, DrawPoints[n - 2].x, DrawPoints[n - 2].y, DrawPoints[n - 1].x, DrawPoints[n - 1].y,
                      ArrowHeight);
}

void CDrawPoly::PaintFigure(HDC dc) {
    const int n = static_cast<int>(DrawPoints.size());
    if (PolyKind == polygon) {
        Polygon(dc, DrawPoints.data(), n);
    } else if (PolyKind == polyline || PolyKind == connector) {
        Polyline(dc, DrawPoints.data(), n);
        PaintArrows(dc);
    }
}

// A tube: polylines from wide to narrow, shading from the line colour at
// the outside to the fill colour at the core.
void CDrawPoly::PaintPipe(HDC dc) {
    double factor = std::min(ZoomX, ZoomY);
    if (factor == 0) factor = 1.0;
    const double w0 = Pen.lopnWidth.x * factor;
    if (w0 <= 0) return;
    const COLORREF line = ResolveColor(DrawPen.lopnColor) & 0x00FFFFFF;
    const COLORREF fill = ResolveColor(DrawBrush.lbColor) & 0x00FFFFFF;
    const int lr = GetRValue(line), lg = GetGValue(line), lb = GetBValue(line);
    const int dr = GetRValue(fill) - lr, dg = GetGValue(fill) - lg, db = GetBValue(fill) - lb;
    auto channel = [w0](int base, int d, int i) { return static_cast<int>(std::clamp(base + i * d / w0, 0.0, 255.0)); };
    HGDIOBJ old = nullptr;
    HPEN previous = nullptr;
    for (int i = 0; w0 - i > 0; ++i) {
        const COLORREF c = RGB(channel(lr, dr, i), channel(lg, dg, i), channel(lb, db, i));
        HPEN pen = CreatePen(static_cast<int>(Pen.lopnStyle), static_cast<int>(w0 - i), c);
        HGDIOBJ was = SelectObject(dc, pen);
        if (!old) old = was;
        if (previous) DeleteObject(previous);
        previous = pen;
        Polyline(dc, DrawPoints.data(), static_cast<int>(DrawPoints.size()));
    }
    if (old) SelectObject(dc, old);
    if (previous) DeleteObject(previous);
}

void CDrawPoly::Draw(HDC dc) {
    if (!IsVisible() || DrawPoints.empty()) return;
    const int saved = drawkind::SaveAndClip(*this, dc);
    const auto [penColour, fillColour] = drawkind::TakePaintColours(*this);
    // The shadow and the figure's pieces draw from the swapped pens.
    if (SwapColor && HasFocus) {
        DrawPen.lopnColor = penColour;
        DrawBrush.lbColor = fillColour;
    }
    if (RelativeDepth == 0) DrawShadow(dc);
    const bool gradient = ExtFillGrad >= 1 && ExtFillGrad <= 11;
    const bool filled = DrawBrush.lbStyle != BS_HOLLOW;
    LOGBRUSH lb{DrawBrush.lbStyle, fillColour, DrawBrush.lbHatch};
    HBRUSH brush = CreateBrushIndirect(&lb);
    const UINT penStyle = DrawPen.lopnWidth.x == 0 ? PS_NULL : DrawPen.lopnStyle;
    HPEN pen = CreatePen(static_cast<int>(penStyle), DrawPen.lopnWidth.x, penColour);
    HGDIOBJ oldBrush = SelectObject(dc, filled && !gradient ? brush : GetStockObject(NULL_BRUSH));
    HGDIOBJ oldPen = SelectObject(dc, pen);
    CDC* cdc = CDC::FromHandle(dc);
    if (filled && gradient)
        FillGradientRegion(cdc, nullptr, &DrawRect, fillColour, ExtFillGrad, TranslateColor(ExtFillGradColor, 0), 0, 0,
                           0);
    if (PolyKind == pipe)
        PaintPipe(dc);
    else
        PaintFigure(dc);
    if (ExtFill && PolyKind != pipe && PolyKind != polybezier) {
        RECT level = GetExtFillRect();
        if (level.right > level.left && level.bottom > level.top) {
            const COLORREF levelColour = ResolveColor(ExtFillBrush.lbColor) & 0x00FFFFFF;
            if (gradient) {
                FillGradientRegion(cdc, nullptr, &level, levelColour, ExtFillGrad, TranslateColor(ExtFillGradColor, 0),
                                   0, 0, 0);
            } else {
                LOGBRUSH eb{ExtFillBrush.lbStyle, levelColour, ExtFillBrush.lbHatch};
                HBRUSH levelBrush = CreateBrushIndirect(&eb);
                FillRect(dc, &level, levelBrush);
                DeleteObject(levelBrush);
            }
            SelectObject(dc, GetStockObject(NULL_BRUSH));
            PaintFigure(dc);
        }
    }
    DrawExtFillImage(dc);
    DrawStatusMark(dc);
    this->DrawText(dc);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(brush);
    DeleteObject(pen);
    if (InvCol) InvertRect(dc, &DrawRect);
    if (saved) RestoreDC(dc, saved);
}

CDrawObj* CDrawPoly::Clone(IDrawScreen* screen) { return CloneAs<CDrawPoly>(screen); }

void CDrawPoly::CopyFrom(const CDrawObj& source, IDrawScreen* screen) {
    CDrawObj::CopyFrom(source, screen);
    if (const auto* s = dynamic_cast<const CDrawPoly*>(&source)) {
        PolyKind = s->PolyKind;
        ChFigure = s->ChFigure;
        Points = s->Points;
        DrawPoints = s->DrawPoints;
        StartPoints.clear();
        PointsRect = s->PointsRect;
    }
}
