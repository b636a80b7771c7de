// CDrawRect: the rectangle family (rectangle, rounded rectangle, ellipse,
// line, arc, chord, pie), stored under the type name "base".
#pragma once

#include "runtime/drawing/core/DrawObj.h"

class CDrawRect : public CDrawObj {
    DECLARE_SERIAL(CDrawRect)
public:
    enum Shape : int { rect = 0, rrect = 1, ellipse = 2, line = 3, arc = 4, chord = 5, pie = 6 };

    CDrawRect();
    explicit CDrawRect(const RECT& rect);

    // From the "DrawRect" pool when DrawRecthHeap sets a limit; kinds derived
    // from the rectangle take the ordinary heap.
    static void* operator new(size_t size);
    static void operator delete(void* p, size_t size);
    static UINT GetLiveCount();

    int GetObjectInfo(CString& name, CString& typeText, BOOL noMarker) override;
    int GetStateImage() override;
    void CopyFrom(const CPropertyBaseUpdater& source) override;
    void GetName(CString& name) override;
    RECT GetInsideRect() override;
    void DrawText(HDC dc) override;
    void CalcZoomedRect() override;
    BOOL CopyStyleFrom(CDrawObj* symbol, CDrawObj* partner, const CString& pubName, DWORD presOptions, int& counter,
                       BOOL children) override;
    BOOL HitTest(POINT point) override;

    void SerializeXML(markup::CMarkupArchive& ar) override;
    void Serialize(CArchive& ar) override;
    void RecalcPosition(CDrawObj* container, BOOL notify) override;
    int GetBorderType() override { return Border; }
    void SetBorderType(int border) override { Border = static_cast<BYTE>(border); }
    void Draw(HDC dc) override;
    void DrawShadow(HDC dc) override;
    CDrawObj* Clone(IDrawScreen* screen) override;
    using CDrawObj::CopyFrom;
    void CopyFrom(const CDrawObj& source, IDrawScreen* screen) override;

    virtual void SetBorderThickness(BYTE thickness) { BorderThickness = thickness; }
    virtual void SetBorderColor(COLORREF colour) { BorderColor = colour; }
    virtual BOOL IsLine() { return ShapeKind == line; }
    virtual BOOL IsRectangle() { return ShapeKind == rect; }
    virtual BOOL IsRoundRect() { return ShapeKind == rrect; }
    virtual BOOL IsEllipse() { return ShapeKind == ellipse; }
    virtual BOOL IsArc() { return ShapeKind == arc; }
    virtual BOOL IsChord() { return ShapeKind == chord; }
    virtual BOOL IsPie() { return ShapeKind == pie; }

    // The rectangle painted: DrawRect, made square when KAR is set.
    RECT GetShapeRect() const;

    int ShapeKind = rect;
    POINT Roundness{16, 16};  // "rx", "ry"
    POINT ArcPoints{0, 0};  // "rxa", "rya"
    POINT DrawRoundness{16, 16};  // scaled with the container
    POINT ZoomedRoundness{16, 16};  // divided by the scale factors
    BYTE KAR = 0;  // keep the aspect ratio (square/circle)
    BYTE Border = 0;
    BYTE BorderThickness = 0;
    DWORD BorderColor = 0xFFFFFFFF;

protected:
    void PaintShape(HDC dc, const RECT& r);
    // The type text's string and the list icon of the kind.
    int TypeInfo(CString& typeText);
    // The line's ends on r, in the direction of the logical position.
    void LineEnds(const RECT& r, POINT& a, POINT& b) const;
};
