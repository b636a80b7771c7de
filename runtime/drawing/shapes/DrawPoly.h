// CDrawPoly: objects drawn through a list of points (polygon, polyline,
// polybezier, pipe, connector), stored under the type name "poly".
#pragma once

#include "runtime/drawing/core/Anchors.h"
#include "runtime/drawing/core/DrawKindHooks.h"
#include "runtime/drawing/core/DrawObj.h"
#include "runtime/drawing/shapes/PointArray.h"

#include <vector>

class CDrawPoly : public CDrawObj, public IConnectorEnds, public IPolyPoints {
    DECLARE_SERIAL(CDrawPoly)
public:
    enum Kind : int { polygon = 0, polyline = 1, polybezier = 2, pipe = 3, connector = 4 };

    CDrawPoly();
    explicit CDrawPoly(const RECT& rect);

    // From the "DrawPoly" pool when DrawPolyhHeap sets a limit; derived kinds take the
    // ordinary heap.
    static void* operator new(size_t size);
    static void operator delete(void* p, size_t size);
    static UINT GetLiveCount();

    int GetObjectInfo(CString& name, CString& typeText, BOOL noMarker) override;
    int GetStateImage() override;
    // Copies another object of the same kind; any other kind is refused.
    void CopyFrom(const CPropertyBaseUpdater& source) override;
    void SerializeXML(markup::CMarkupArchive& ar) override;
    void Serialize(CArchive& ar) override;
    void RecalcPosition(CDrawObj* container, BOOL notify) override;
    void Draw(HDC dc) override;
    void DrawShadow(HDC dc) override;
    BOOL HitTest(POINT point) override;
    BOOL RouteConnector() override;
    // Takes a route of the router as the connector's points (TRUE); an empty
    // one may delete the connector (RemoveIfUntied).
    BOOL TakeRoute(std::vector<POINT> route);
    void SetPosition(const RECT& rect) override;
    void SetLogicalRect(const RECT& rect) override;
    BOOL StartRuntime(BOOL firstStart) override;
    void FlipVertical() override;
    void FlipHorizontal() override;
    void ShiftToRelative(POINT origin) override;
    void ShiftBack(POINT origin) override;
    void GetName(CString& name) override;
    CDrawObj* Clone(IDrawScreen* screen) override;
    using CDrawObj::CopyFrom;
    void CopyFrom(const CDrawObj& source, IDrawScreen* screen) override;

    // The bounding rectangle of the points becomes the position.
    void RecalcBounds(BOOL notify);
    BOOL InsertPoint(int index, POINT point);
    BOOL DeletePoint(int index);
    // The first and last point, which ties move with their anchored objects.
    bool GetConnectorEnds(POINT& start, POINT& end) override;
    void SetConnectorEnds(const POINT& start, const POINT& end) override;

    // The points as scripts reach them.
    int GetPolyPointCount() override { return static_cast<int>(Points.size()); }
    POINT GetPolyPoint(int index) override { return Points[static_cast<size_t>(index)]; }
    POINT GetPolyPointOnScreen(int index) override;
    void SetPolyPoint(int index, const POINT& point) override;
    BOOL InsertPolyPoint(int index, const POINT& point) override;
    BOOL RemovePolyPoint(int index) override { return DeletePoint(index); }

    int PolyKind = polyline;
    BYTE ChFigure = 0;
    CPointArray Points;  // logical
    CPointArray DrawPoints;  // view coordinates
    // The points when the run started: every run-time move and resize
    // scales these, so repeated moves do not gather rounding errors.
    CPointArray StartPoints;

private:
    RECT PointsRect{};  // the position the points were laid out in
    // The points scaled from one rectangle into another about the centres.
    static void ScalePoints(CPointArray& out, const CPointArray& in, const RECT& from, const RECT& to);
    // Connectors tied to the polyline's own anchors follow its new points.
    void FollowTies();
    void PaintFigure(HDC dc);
    void PaintArrows(HDC dc);
    void PaintPipe(HDC dc);
};
