#include "platform/platform.h"

#include "runtime/drawing/shapes/DrawPoly.h"

#include "platform/gdi/gdi.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/Exception.h"
#include "runtime/drawing/core/DrawObjXML.h"
#include "runtime/drawing/core/DrawScreen.h"
#include "runtime/foundation/GeneralHelpers.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"

#include <algorithm>

using namespace drawxml;

IMPLEMENT_SERIAL(CDrawPoly, CDrawObj, 0)

static const char16_t* const kPolyNames[] = {u"polygon", u"polyline", u"polybezier", u"pipe", u"connector"};

CDrawPoly::CDrawPoly() = default;
CDrawPoly::CDrawPoly(const RECT& rect) : CDrawObj(rect) {}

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

BOOL CDrawPoly::InsertPoint(int index, POINT point) {
    if (index < 0 || index > static_cast<int>(Points.size())) return FALSE;
    Points.insert(Points.begin() + index, point);
    RecalcBounds(TRUE);
    RecalcPosition(nullptr, TRUE);
    return TRUE;
}

BOOL CDrawPoly::DeletePoint(int index) {
    if (index < 0 || index >= static_cast<int>(Points.size())) return FALSE;
    Points.erase(Points.begin() + index);
    RecalcBounds(TRUE);
    RecalcPosition(nullptr, TRUE);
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
    if (!GetGlobalData().m_bRunning) return;
    if (ar.IsStoring()) {
        ar << static_cast<BYTE>(PolyKind) << ChFigure;
        ar << static_cast<DWORD>(Brush.lbStyle) << static_cast<DWORD>(Brush.lbColor) << static_cast<DWORD>(Brush.lbHatch);
        ar << static_cast<DWORD>(Pen.lopnStyle) << Pen.lopnWidth.x << Pen.lopnWidth.y << static_cast<DWORD>(Pen.lopnColor);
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

void CDrawPoly::DrawShadow(HDC dc) {
    if (!Shadow || DrawPoints.empty()) return;
    std::vector<POINT> moved(DrawPoints);
    for (POINT& p : moved) {
        p.x += ShadowOX;
        p.y += ShadowOY;
    }
    const COLORREF colour = TranslateColor(ShadowColor, 1);
    HBRUSH brush = CreateSolidBrush(colour);
    HPEN pen = CreatePen(PS_SOLID, std::max<int>(1, DrawPen.lopnWidth.x), colour);
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    if (PolyKind == polygon && DrawBrush.lbStyle != BS_HOLLOW)
        Polygon(dc, moved.data(), static_cast<int>(moved.size()));
    else
        Polyline(dc, moved.data(), static_cast<int>(moved.size()));
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(pen);
    DeleteObject(brush);
}

void CDrawPoly::Draw(HDC dc) {
    if (!IsVisible() || DrawPoints.size() < 2) return;
    DrawPen = Pen;
    DrawBrush = Brush;
    LOGBRUSH lb{DrawBrush.lbStyle, ResolveColor(DrawBrush.lbColor) & 0x00FFFFFF, DrawBrush.lbHatch};
    HBRUSH brush = CreateBrushIndirect(&lb);
    const UINT penStyle = DrawPen.lopnWidth.x == 0 ? PS_NULL : DrawPen.lopnStyle;
    HPEN pen = CreatePen(static_cast<int>(penStyle), DrawPen.lopnWidth.x, ResolveColor(DrawPen.lopnColor) & 0x00FFFFFF);
    if (RelativeDepth == 0) DrawShadow(dc);
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    const int n = static_cast<int>(DrawPoints.size());
    if (PolyKind == polygon)
        Polygon(dc, DrawPoints.data(), n);
    else
        Polyline(dc, DrawPoints.data(), n);
    this->DrawText(dc);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(brush);
    DeleteObject(pen);
}

CDrawObj* CDrawPoly::Clone(IDrawScreen* screen) {
    ValidateBrushStyles();
    return FinishClone(new CDrawPoly(LogicalRect), screen);
}

void CDrawPoly::CopyFrom(const CDrawObj& source, IDrawScreen* screen) {
    CDrawObj::CopyFrom(source, screen);
    if (const auto* s = dynamic_cast<const CDrawPoly*>(&source)) {
        PolyKind = s->PolyKind;
        ChFigure = s->ChFigure;
        Points = s->Points;
        DrawPoints = s->DrawPoints;
        PointsRect = s->PointsRect;
    }
}
