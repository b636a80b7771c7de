// The basic shape (kind "base"): a rectangle, rounded rectangle, ellipse,
// line, arc, chord or pie with its text, and the paint, hit test and stored
// forms that the other box-like shapes build on.
#include "platform/platform.h"

#include "runtime/drawing/shapes/DrawRect.h"

#include "platform/gdi/gdi.h"
#include "platform/mfc/Archive.h"
#include "platform/ui/DC.h"
#include "platform/ui/GdiObjects.h"
#include "runtime/drawing/core/Anchors.h"
#include "runtime/drawing/core/DrawObjXML.h"
#include "runtime/drawing/core/DrawScreen.h"
#include "runtime/drawing/core/StackedLines.h"
#include "runtime/drawing/core/KindSupport.h"
#include "runtime/foundation/FixedHeap.h"
#include "runtime/foundation/GeneralHelpers.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/shell/GlobalDrawing.h"
#include "runtime/shell/drawing/GradientFill.h"

using namespace drawxml;

// Paints, hit-tests, names, copies and stores one object whose ShapeKind picks among seven kinds.
// The XML and binary forms fill the same members, and RecalcPosition then scales the corner
// roundness by the ratio of DrawRect to LogicalRect. Draw prepares pen, brush and colours, takes
// the rectangle from GetShapeRect and passes it to PaintShape, which paints with whatever is
// selected in the DC. For that reason the shadow, the body and the outline repeated over a level
// can share one routine. LogicalRect may run right to left or bottom to top, and LineEnds relies
// on that to keep a line's direction.
IMPLEMENT_SERIAL(CDrawRect, CDrawObj, 0)

static const char16_t* const kShapeNames[] = {u"rect", u"rrect", u"ellipse", u"line", u"arc", u"chord", u"pie"};

namespace {
CFixedHeapClass& RectHeap() {
    // The heap is built on the first call, so an object created during static initialisation finds
    // it ready.
    static CFixedHeapClass heap(u"DrawRect", false, 16526);
    return heap;
}
}  // namespace

DRAWKIND_POOLED(CDrawRect, RectHeap, m_nDrawRecthHeap)

UINT CDrawRect::GetLiveCount() { return RectHeap().LiveCount(); }

CDrawRect::CDrawRect() = default;
CDrawRect::CDrawRect(const RECT& rect) : CDrawObj(rect) {}

void CDrawRect::SerializeXML(markup::CMarkupArchive& ar) {
    const bool argb = ArgbColors != 0;
    if (ar.IsStoring()) {
        // A kind outside 0 to 6 is stored as "rect", which keeps the index inside the table; a
        // ShapeKind of 9, for instance, picks entry 0.
        ar.AddElem(u"type", kShapeNames[ShapeKind >= 0 && ShapeKind <= pie ? ShapeKind : 0]);
        WriteRect(ar, LogicalRect);
        // Only the kinds 1, 4, 5 and 6 carry the roundness in XML, whereas the binary form stores
        // it for every kind.
        if (ShapeKind == rrect || ShapeKind >= arc) {
            ar.SetAttrib(u"rx", D(Roundness.x));
            ar.SetAttrib(u"ry", D(Roundness.y));
        }
        if (ShapeKind >= arc) {
            ar.SetAttrib(u"rxa", D(ArcPoints.x));
            ar.SetAttrib(u"rya", D(ArcPoints.y));
        }
        ::SerializeXMLFill(ar, Brush, argb);
        ::SerializeXMLStroke(ar, Pen, argb);
        if (Border || SaveAll) ar.SetAttrib(u"Border", U(Border));
        if (BorderThickness || SaveAll) ar.SetAttrib(u"BorderThickness", U(BorderThickness));
        if (BorderColor || SaveAll) ar.SetAttrib(u"BorderColor", U(BorderColor));
        if (KAR || SaveAll) ar.SetAttrib(u"KAR", KAR ? u"1" : u"0");
        SerializeXMLArrow(ar);
        SerializeXMLExtFill(ar);
        // The attributes above belong to the element added last, so the base class, which may add
        // elements of its own, has to follow them.
        CDrawObj::SerializeXML(ar);
        return;
    }
    // Set before the search, so that a missing element or an unknown name gives a rectangle and
    // not the kind the object had before.
    ShapeKind = rect;
    if (ar.FindElem(u"type")) {
        const CString name = ar.GetData();
        // The index of the name is also the enum value, so kShapeNames must keep the order of
        // Shape. Case is ignored: "RRECT" gives 1.
        for (int i = 0; i <= pie; ++i)
            if (name.CompareNoCase(kShapeNames[i]) == 0) {
                ShapeKind = i;
                break;
            }
        // A missing extent keeps the current one.
        ReadRect(ar, LogicalRect);
        // These conditions mirror the storing branch and need ShapeKind to be settled already.
        if (ShapeKind == rrect || ShapeKind >= arc) {
            Read(ar, u"rx", Roundness.x);
            Read(ar, u"ry", Roundness.y);
        }
        if (ShapeKind >= arc) {
            Read(ar, u"rxa", ArcPoints.x);
            Read(ar, u"rya", ArcPoints.y);
        }
        ::SerializeXMLFill(ar, Brush, argb);
        ::SerializeXMLStroke(ar, Pen, argb);
        Read(ar, u"Border", Border);
        Read(ar, u"BorderThickness", BorderThickness);
        Read(ar, u"BorderColor", BorderColor);
        // KAR is a BYTE, so the flag is read into a bool first and copied only when ReadBool
        // reports success.
        bool kar = false;
        if (ReadBool(ar, u"KAR", kar)) KAR = kar;
        SerializeXMLArrow(ar);
        SerializeXMLExtFill(ar);
        ValidateBrushStyles();
    }
    CDrawObj::SerializeXML(ar);
}

void CDrawRect::Serialize(CArchive& ar) {
    CDrawObj::Serialize(ar);
    if (ar.IsStoring()) {
        // The binary form has no names: position and width alone identify a value, so the loading
        // half below must read the same types in the same order.
        ar << static_cast<BYTE>(ShapeKind) << LogicalRect.left << LogicalRect.top << LogicalRect.right
           << LogicalRect.bottom << Roundness.x << Roundness.y << ArcPoints.x << ArcPoints.y;
        ar << static_cast<DWORD>(Brush.lbStyle) << static_cast<DWORD>(Brush.lbColor)
           << static_cast<DWORD>(Brush.lbHatch);
        ar << static_cast<DWORD>(Pen.lopnStyle) << Pen.lopnWidth.x << Pen.lopnWidth.y
           << static_cast<DWORD>(Pen.lopnColor);
        ar << KAR << Border << BorderThickness << BorderColor;
        SerializeArrow(ar);
        SerializeExtFill(ar);
        return;
    }
    BYTE kind = 0;
    // These values are stored as DWORD and come back through locals of that width, because the
    // structure members may be wider; lbHatch is pointer-sized.
    DWORD style = 0, colour = 0, hatch = 0, penStyle = 0, penColour = 0;
    ar >> kind >> LogicalRect.left >> LogicalRect.top >> LogicalRect.right >> LogicalRect.bottom >> Roundness.x >>
        Roundness.y >> ArcPoints.x >> ArcPoints.y;
    ar >> style >> colour >> hatch >> penStyle >> Pen.lopnWidth.x >> Pen.lopnWidth.y >> penColour;
    ar >> KAR >> Border >> BorderThickness >> BorderColor;
    // The byte is unsigned, so only the upper bound needs a test; a stored 7 becomes a rectangle.
    ShapeKind = kind <= pie ? int(kind) : int(rect);
    Brush = LOGBRUSH{style, colour, hatch};
    Pen.lopnStyle = penStyle;
    Pen.lopnColor = penColour;
    SerializeArrow(ar);
    SerializeExtFill(ar);
    ValidateBrushStyles();
}

void CDrawRect::RecalcPosition(CDrawObj* container, BOOL notify) {
    // The ratios below use DrawRect, so the base class has its turn first.
    CDrawObj::RecalcPosition(container, notify);
    double sx = 1.0, sy = 1.0;
    // An object that is its own Container counts as having none, and then both scales stay at 1. A
    // container of zero logical width has the same effect.
    CDrawObj* c = container ? container : (Container != this ? Container : nullptr);
    if (c && c != this && c->LogicalRect.right != c->LogicalRect.left) {
        // LogicalRect may be reversed, hence the absolute width, and a width of 0 divides by 1
        // instead. A logical width of 100 drawn 150 wide gives 1.5, which turns a roundness of 16
        // into 24.
        sx =
            (DrawRect.right - DrawRect.left) /
            double(std::abs(LogicalRect.right - LogicalRect.left) ? std::abs(LogicalRect.right - LogicalRect.left) : 1);
        sy =
            (DrawRect.bottom - DrawRect.top) /
            double(std::abs(LogicalRect.bottom - LogicalRect.top) ? std::abs(LogicalRect.bottom - LogicalRect.top) : 1);
    }
    DrawRoundness.x = static_cast<LONG>(RoundHalfAway(Roundness.x * sx));
    DrawRoundness.y = static_cast<LONG>(RoundHalfAway(Roundness.y * sy));
}

// With KAR set, the shorter side becomes the side of a square centred on the longer one. For
// 0,0,100,41 the height is 41, so left is 50 - 20 = 30 and right is 71.
RECT CDrawRect::GetShapeRect() const {
    RECT r = DrawRect;
    if (!KAR) return r;
    const int w = r.right - r.left, h = r.bottom - r.top;
    if (w > h) {
        r.left = (r.left + r.right) / 2 - (h >> 1);
        r.right = r.left + h;
    } else {
        r.top = (r.top + r.bottom) / 2 - (w >> 1);
        r.bottom = r.top + w;
    }
    return r;
}

void CDrawRect::PaintShape(HDC dc, const RECT& r) {
    switch (ShapeKind) {
    case rect: {
        // A plain rectangle with a thin solid outline is a fill and a frame:
        // the same pixels as Rectangle without the region machinery.
        LOGPEN pen{};
        LOGBRUSH brush{};
        // The choice rests on the objects selected in the DC and not on DrawPen and DrawBrush,
        // because DrawShadow and the gradient path select others. FillRect and FrameRect do not
        // follow the ROP2 mode, so a mode other than R2_COPYPEN goes to Rectangle.
        HGDIOBJ currentPen = GetCurrentObject(dc, OBJ_PEN), currentBrush = GetCurrentObject(dc, OBJ_BRUSH);
        const bool simple = GetObjectW(currentPen, sizeof pen, &pen) &&
                            GetObjectW(currentBrush, sizeof brush, &brush) &&
                            (pen.lopnStyle == PS_NULL || (pen.lopnStyle == PS_SOLID && pen.lopnWidth.x <= 1)) &&
                            (brush.lbStyle == BS_SOLID || brush.lbStyle == BS_HOLLOW) && GetROP2(dc) == R2_COPYPEN;
        if (!simple) {
            Rectangle(dc, r.left, r.top, r.right, r.bottom);
            break;
        }
        RECT inside = r;
        if (pen.lopnStyle != PS_NULL) {
            // The frame takes the outermost ring of pixels: for 0,0,10,10 the fill covers 1,1,9,9.
            InflateRect(&inside, -1, -1);
        } else {
            // Without an outline the fill ends one pixel short, as Rectangle's.
            --inside.right;
            --inside.bottom;
        }
        if (brush.lbStyle == BS_SOLID) FillRect(dc, &inside, static_cast<HBRUSH>(currentBrush));
        if (pen.lopnStyle != PS_NULL) {
            // FrameRect draws with a brush, so the pen's colour is turned into one for this call.
            HBRUSH frame = CreateSolidBrush(pen.lopnColor);
            FrameRect(dc, &r, frame);
            DeleteObject(frame);
        }
        break;
    }
    case rrect: RoundRect(dc, r.left, r.top, r.right, r.bottom, DrawRoundness.x, DrawRoundness.y); break;
    case ellipse: Ellipse(dc, r.left, r.top, r.right, r.bottom); break;
    case line: {
        POINT a{}, b{};
        LineEnds(r, a, b);
        const int x1 = a.x, y1 = a.y, x2 = b.x, y2 = b.y;
        MoveToEx(dc, x1, y1, nullptr);
        LineTo(dc, x2, y2);
        CDC* cdc = CDC::FromHandle(dc);
        // Arrow is a set of bits: 1 makes the call with the second end first, 2 with the first end
        // first, and 3 makes both calls.
        if (Arrow & 1) DrawArrowHead(cdc, x2, y2, x1, y1, ArrowHeight);
        if (Arrow & 2) DrawArrowHead(cdc, x1, y1, x2, y2, ArrowHeight);
        break;
    }
    default: break;  // arc, chord and pie paint nothing of their own
    }
}

void CDrawRect::DrawShadow(HDC dc) {
    // A hollow shape casts no shadow of its own; DrawText shadows the text in that case. A line is
    // exempt from the test because it is drawn with the pen and its brush does not matter.
    if (!Shadow || (DrawBrush.lbStyle == BS_HOLLOW && ShapeKind != line)) return;
    RECT r = GetShapeRect();
    OffsetRect(&r, ShadowOX, ShadowOY);
    const COLORREF colour = TranslateColor(ShadowColor, 1);
    if (ShapeKind == line) {
        // A line is visible only through its pen, so its shadow needs a pen of the same width. The
        // old pen goes back before the deletion, as GDI does not delete an object that is still
        // selected.
        HPEN pen = CreatePen(PS_SOLID, DrawPen.lopnWidth.x, colour);
        HGDIOBJ old = SelectObject(dc, pen);
        PaintShape(dc, r);
        SelectObject(dc, old);
        DeleteObject(pen);
        return;
    }
    HBRUSH brush = CreateSolidBrush(colour);
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    // No outline is drawn, so the shadow is one plain silhouette. The stock pen is not deleted.
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
    PaintShape(dc, r);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(brush);
}

void CDrawRect::Draw(HDC dc) {
    if (!IsVisible()) return;
    const int saved = drawkind::SaveAndClip(*this, dc);
    auto [penColour, fillColour] = drawkind::TakePaintColours(*this);
    const RECT r = GetShapeRect();
    LOGBRUSH lb{DrawBrush.lbStyle, fillColour, DrawBrush.lbHatch};
    HBRUSH brush = CreateBrushIndirect(&lb);
    // GDI draws a pen of width 0 one pixel wide, so a width of 0 is turned into the null style to
    // get no outline.
    const UINT penStyle = DrawPen.lopnWidth.x == 0 ? PS_NULL : DrawPen.lopnStyle;
    HPEN pen = CreatePen(static_cast<int>(penStyle), DrawPen.lopnWidth.x, penColour);
    // The shadow comes before the body so that the body covers it, and before the selections below
    // because it selects objects of its own.
    if (RelativeDepth == 0) DrawShadow(dc);
    const bool gradient = ExtFillGrad >= 1 && ExtFillGrad <= 11;
    // With a gradient the null brush is selected, otherwise PaintShape would cover the gradient
    // with the plain fill.
    HGDIOBJ oldBrush = SelectObject(dc, gradient ? GetStockObject(NULL_BRUSH) : brush);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    CDC* cdc = CDC::FromHandle(dc);
    if (DrawBrush.lbStyle != BS_HOLLOW && gradient) {
        // The outline code, 2 for the round kinds, 1 for the rounded rectangle and 0 for the rest,
        // is passed on for gradient 7 alone.
        const int shape = (ShapeKind == ellipse || ShapeKind >= arc) ? 2 : ShapeKind == rrect ? 1 : 0;
        FillGradientRegion(cdc, nullptr, &r, fillColour, ExtFillGrad, TranslateColor(ExtFillGradColor, 0),
                           ExtFillGrad == 7 ? shape : 0, 0, 0);
    }
    PaintShape(dc, r);
    if (ExtFill) {
        RECT level = GetExtFillRect();
        RECT part{};
        // The level is cut to the painted rectangle; an empty level, or one that lies outside,
        // draws nothing.
        if (level.right > level.left && level.bottom > level.top && IntersectRect(&part, &level, &r)) {
            LOGBRUSH eb{ExtFillBrush.lbStyle, ResolveColor(ExtFillBrush.lbColor) & 0x00FFFFFF, ExtFillBrush.lbHatch};
            // A level of bad quality: the fill's grey, hatched.
            if (ShownQualityBad) {
                // The mean of the three channels is copied into each of them by the
                // multiplication: pure red gives 255 / 3 = 85, or 0x55, and so 0x555555.
                eb.lbColor = ((GetRValue(eb.lbColor) + GetGValue(eb.lbColor) + GetBValue(eb.lbColor)) / 3) * 0x010101u;
                eb.lbStyle = BS_SOLID;
            }
            if (gradient && !ShownQualityBad) {
                FillGradientRegion(cdc, nullptr, &part, eb.lbColor, ExtFillGrad, TranslateColor(ExtFillGradColor, 0), 0,
                                   0, 0);
            } else {
                HBRUSH levelBrush = CreateBrushIndirect(&eb);
                FillRect(dc, &part, levelBrush);
                DeleteObject(levelBrush);
            }
            if (ShownQualityBad) {
                HBRUSH hatch = CreateHatchBrush(HS_BDIAGONAL, GetSysColor(COLOR_GRAYTEXT));
                // A transparent background leaves the grey visible between the hatch lines.
                const int oldMode = SetBkMode(dc, TRANSPARENT);
                FillRect(dc, &part, hatch);
                SetBkMode(dc, oldMode);
                DeleteObject(hatch);
            }
            // The level has painted over the inner part of the outline, so the shape is drawn once
            // more without a fill.
            SelectObject(dc, GetStockObject(NULL_BRUSH));
            PaintShape(dc, r);
        }
    }
    DrawExtFillImage(dc);
    DrawStatusMark(dc);
    this->DrawText(dc);
    // Both created objects must be out of the DC before they are deleted.
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(brush);
    DeleteObject(pen);
    // The inversion follows the text and status mark, so they are inverted too, while the border
    // edge and the anchors drawn after it keep their colours.
    if (InvCol) InvertRect(dc, &r);
    if (Border >= 1 && Border <= 4) DrawBorderEdge(dc, Border);
    if (AnchorAsst && Marked && Selectable) AnchorAsst->Draw(dc);
    if (saved) RestoreDC(dc, saved);
}

CDrawObj* CDrawRect::Clone(IDrawScreen* screen) { return CloneAs<CDrawRect>(screen); }

void CDrawRect::CopyFrom(const CDrawObj& source, IDrawScreen* screen) {
    CDrawObj::CopyFrom(source, screen);
    // A source of another type passes on the base class part alone, and the members below stay as
    // they are.
    if (const auto* s = dynamic_cast<const CDrawRect*>(&source)) {
        ShapeKind = s->ShapeKind;
        Roundness = s->Roundness;
        ArcPoints = s->ArcPoints;
        DrawRoundness = s->DrawRoundness;
        KAR = s->KAR;
        Border = s->Border;
        BorderThickness = s->BorderThickness;
        BorderColor = s->BorderColor;
    }
}

// ---- list texts, names, geometry, hit tests ---------------------------------------

int CDrawRect::TypeInfo(CString& typeText) {
    // An object with text but neither outline nor fill is listed as text, whatever its ShapeKind.
    if (Pen.lopnStyle == PS_NULL && Brush.lbStyle == BS_HOLLOW && !Text.IsEmpty()) {
        typeText = u"Text";
        return 74;
    }
    static const struct {
        const char16_t* text;
        int icon;
    } kKinds[] = {
        {u"Rectangle", 64}, {u"Rounded Rectangle", 66}, {u"Ellipse", 67}, {u"Line", 65}, {u"Arc", 71}, {u"Chord", 72},
        {u"Pie", 73}};
    // A kind outside the table has an empty type text but still shows the rectangle's icon. The
    // table is indexed by ShapeKind and must keep the enum's order.
    if (ShapeKind < rect || ShapeKind > pie) {
        typeText.Empty();
        return 64;
    }
    typeText = kKinds[ShapeKind].text;
    return kKinds[ShapeKind].icon;
}

int CDrawRect::GetObjectInfo(CString& name, CString& typeText, BOOL) {
    GetName(name);
    return TypeInfo(typeText);
}

int CDrawRect::GetStateImage() {
    CString typeText;
    return TypeInfo(typeText);
}

void CDrawRect::GetName(CString& name) {
    if (!Name.IsEmpty()) {
        name = Name;
        return;
    }
    CString typeText;
    TypeInfo(typeText);
    // An unnamed object is called by its type and number, such as "Ellipse12".
    name = typeText + D(ObjectNumber);
}

void CDrawRect::CopyFrom(const CPropertyBaseUpdater& source) {
    drawkind::CopyFromLike(*this, dynamic_cast<const CDrawRect*>(&source));
}

RECT CDrawRect::GetInsideRect() {
    RECT r = CDrawObj::GetInsideRect();
    // The inside shrinks by two pixels on each side for the same border values for which Draw
    // paints an edge, which keeps the text clear of it.
    if (Border >= 1 && Border <= 4) InflateRect(&r, -2, -2);
    return r;
}

void CDrawRect::CalcZoomedRect() {
    CDrawObj::CalcZoomedRect();
    // A zoom factor of 0 gives 0 instead of a division by zero; a roundness of 16 at a factor of 2
    // gives 8.
    ZoomedRoundness.x = ZoomX == 0 ? 0 : static_cast<LONG>(RoundHalfAway(Roundness.x / ZoomX));
    ZoomedRoundness.y = ZoomY == 0 ? 0 : static_cast<LONG>(RoundHalfAway(Roundness.y / ZoomY));
}

BOOL CDrawRect::CopyStyleFrom(CDrawObj* symbol, CDrawObj* partner, const CString& pubName, DWORD presOptions,
                              int& counter, BOOL children) {
    if (!CDrawObj::CopyStyleFrom(symbol, partner, pubName, presOptions, counter, children)) return FALSE;
    Invalidate();
    return TRUE;
}

void CDrawRect::LineEnds(const RECT& r, POINT& a, POINT& b) const {
    // The direction comes from LogicalRect, since r alone does not tell which diagonal is meant.
    // With a logical left of 100, right of 20 and a downward run, a is the top right corner of r
    // and b the bottom left.
    const bool rightward = LogicalRect.right > LogicalRect.left;
    const bool downward = LogicalRect.bottom > LogicalRect.top;
    a = POINT{rightward ? r.left : r.right, downward ? r.top : r.bottom};
    b = POINT{rightward ? r.right : r.left, downward ? r.bottom : r.top};
}

BOOL CDrawRect::HitTest(POINT point) {
    const RECT& r = DrawRect;
    if (ShapeKind == line) {
        POINT a{}, b{};
        LineEnds(r, a, b);
        const int width = GetPenWidth();
        // Thin lines get a tolerance of 2 so that they can still be hit; from a width of 3 the pen
        // width itself is used.
        return IsPointNearSegment(point.x, point.y, a.x, a.y, b.x, b.y, width < 3 ? 2 : width) ? TRUE : FALSE;
    }
    if (ShapeKind == ellipse) {
        const float a = (r.right - r.left) / 2.0f, b = (r.bottom - r.top) / 2.0f;
        // A flat ellipse cannot be hit, and leaving here avoids a division by zero below.
        if (a <= 0 || b <= 0) return FALSE;
        const int dx = point.x - (r.left + r.right) / 2, dy = point.y - (r.top + r.bottom) / 2;
        // The ellipse equation, in float so that the squares do not overflow an int. With half
        // axes of 50 and 25, an offset of 30,10 gives 0.16 + 0.36 = 0.52, a hit.
        return float(dy) * dy / (b * b) + float(dx) * dx / (a * a) <= 1.0f;
    }
    return PointInRect(point, r);
}

// A single-line format is wrapped here: the lines stacked around the
// rectangle's middle (or from its bottom with DT_BOTTOM).
void CDrawRect::DrawText(HDC dc) {
    if (!IsSingleLine()) {
        CDrawObj::DrawText(dc);
        return;
    }
    if (Text.IsEmpty()) return;
    RECT rect = GetInsideRect();
    DeflateTextMargins(rect);
    if (!RectVisible(dc, &rect)) return;
    const CString shown = NoTranslate || !Screen ? Text : GetTranslatedText(Text);
    HFONT font = CreateScaledFont();
    // The stock font stands in when no font could be created; only a font created here is deleted
    // at the end.
    HGDIOBJ oldFont = SelectObject(dc, font ? font : GetStockObject(SYSTEM_FONT));
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    const COLORREF oldColour = GetTextColor(dc);
    // Disabled text uses effect 2 whatever f3D says.
    const int effect = Enabled ? f3D : 2;
    CStringArray lines;
    WrapTextToLines(CDC::FromHandle(dc), shown, rect, lines);
    const int n = static_cast<int>(lines.GetSize());
    for (int i = 0; i < n; ++i) {
        const CString& text = lines[i];
        UINT format = TextFormat;
        SIZE extent{};
        // The line height is needed only for stacking, so a single line goes on with an extent of
        // 0.
        if (n > 1) GetTextExtentPoint32W(dc, text.GetString(), text.GetLength(), &extent);
        RECT lr = StackedLineRect(rect, n, i, extent.cy, format);
        if (RelativeDepth == 0 && Shadow && DrawBrush.lbStyle == BS_HOLLOW) {
            RECT s = lr;
            OffsetRect(&s, ShadowOX, ShadowOY);
            SetTextColor(dc, ResolveColor(ShadowColor) & 0x00FFFFFF);
            ::DrawTextW(dc, text.GetString(), text.GetLength(), &s, format);
        }
        if (effect == 1 || effect == 2) {
            // The highlight copy is drawn first, one pixel up and left for effect 1 or down and
            // right for effect 2, and the text proper then goes over it.
            InflateRect(&lr, -1, -1);
            RECT e = lr;
            OffsetRect(&e, effect == 1 ? -1 : 1, effect == 1 ? -1 : 1);
            SetTextColor(dc, GetSysColor(COLOR_3DHIGHLIGHT));
            ::DrawTextW(dc, text.GetString(), text.GetLength(), &e, format);
        }
        SetTextColor(dc, Enabled ? ResolveColor(DrawPen.lopnColor) & 0x00FFFFFF : GetSysColor(COLOR_GRAYTEXT));
        ::DrawTextW(dc, text.GetString(), text.GetLength(), &lr, format);
    }
    SetTextColor(dc, oldColour);
    SetBkMode(dc, oldMode);
    SelectObject(dc, oldFont);
    if (font) DeleteObject(font);
}
