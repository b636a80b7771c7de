// The gauge's geometry and painting: title, scale with ticks, labels, units
// and zones, the bar, the slider track and knob, the dial's needle.
#include "platform/platform.h"

#include "runtime/drawing/controls/DrawGauge.h"

#include "platform/gdi/gdi.h"
#include "platform/ui/DC.h"
#include "runtime/drawing/controls/ControlPictures.h"
#include "runtime/drawing/core/DrawScreen.h"
#include "runtime/drawing/core/MaskFormat.h"
#include "runtime/foundation/GeneralHelpers.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/rtdb/DBVarObj.h"
#include "runtime/shell/GlobalDrawing.h"
#include "runtime/shell/drawing/GradientFill.h"

#include <algorithm>
#include <cmath>

namespace {

// StartAngle and EndAngle are in degrees; LayoutDial multiplies them by this, and the rest of the
// dial code works in radians.
constexpr double kDegree = 0.017453292519943295;
constexpr double kTwoPi = 6.283185307179586;

int Round(double v) { return static_cast<int>(RoundHalfAway(v)); }
int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }
// A rectangle turned inside out also counts as empty. That matters because the layout shrinks
// rectangles by margins that may exceed their size.
bool Empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }
RECT Square(POINT c, int half) { return RECT{c.x - half, c.y - half, c.x + half, c.y + half}; }

// Rectangles that don't overlap leave r all zero, so a part pushed wholly outside its limits reads
// as absent in later Empty tests.
void Intersect(RECT& r, const RECT& with) {
    RECT out{};
    if (!IntersectRect(&out, &r, &with)) out = RECT{};
    r = out;
}

// Owns the font handed to it for the length of a scope. The destructor puts the previous font back
// first, because a font must not be deleted while a DC still has it selected.
struct DcFont {
    DcFont(HDC d, HFONT f) : dc(d), font(f), old(SelectObject(d, f)) {}
    ~DcFont() {
        SelectObject(dc, old);
        DeleteObject(font);
    }
    HDC dc;
    HFONT font;
    HGDIOBJ old;
};

// Measures with whatever font the DC holds at that moment, so a DcFont must be in place before the
// call.
SIZE Extent(HDC dc, const CString& text) {
    SIZE s{};
    GetTextExtentPoint32(dc, text.GetString(), text.GetLength(), &s);
    return s;
}

// A plain range test: it relies on the integer types lying next to each other in the enum, from
// SIGNBYTE to DWORD.
bool IsIntegerType(BYTE type) { return type >= enum_VAR_TYPE_SIGNBYTE && type <= enum_VAR_TYPE_DWORD; }

}  // namespace

// ---- values as text ----------------------------------------------------------------------

CString CDrawGaugeObj::FormatScaleValue(double value) {
    MaskFormatParams params;
    // FormatType is worked out from CurrentFormat in RecalcLayout, so a changed format needs a new
    // layout before values are formatted with it.
    params.argKind = FormatType;
    CDBVariableObj* v = Links[linkValue].Variable;
    // With no variable linked, the value is formatted as a non-integer.
    params.integerVariable = v && IsIntegerType(v->Type);
    return FormatMaskValue(value, CurrentFormat, params);
}

HFONT CDrawGaugeObj::CreateScaleFont() {
    LOGFONTW font = ScaleFont;
    // The smaller zoom factor decides, so the text does not outgrow the tighter direction: zooms
    // of 2 and 1.5 turn a height of -12 into -18. A zoom of zero or less leaves the height alone.
    const double z = std::min(ZoomX, ZoomY);
    if (z > 0 && z != 1.0) font.lfHeight = Round(font.lfHeight * z);
    // A zero width lets GDI choose the character width that suits the new height. The caller owns
    // the returned font; here it goes straight to a DcFont.
    font.lfWidth = 0;
    return CreateFontIndirectW(&font);
}

POINT CDrawGaugeObj::DialPoint(double angle, int distance) const {
    // Angle 0 points up and angles grow clockwise; y is subtracted because screen rows count
    // downwards. With Center at (100,100) and distance 50, a quarter turn gives (150,100).
    return POINT{Center.x + Round(distance * std::sin(angle)), Center.y - Round(distance * std::cos(angle))};
}

bool CDrawGaugeObj::ScaleIsDrawable() {
    // DrawScale divides by MajorDiv - 1, so one division is not enough. The finite test also turns
    // away NaN limits and a difference that overflows.
    if (MajorDiv >= 2 && EffectiveMax != EffectiveMin && std::isfinite(EffectiveMax - EffectiveMin)) return true;
    // Painting asks this question on each repaint, so the flag keeps one faulty scale from filling
    // the log with the same message.
    if (!ScaleFaultReported) {
        ScaleFaultReported = true;
        CString name;
        GetName(name);
        CString text = u"Gauge '";
        text += name;
        text += u"': the scale needs a range and at least two major divisions; no scale is drawn";
        if (Screen && Screen->IsClientCopy())
            Screen->QueueClientErrorMessage(text);
        else
            GetGlobalData().LogSystemText(text, LOG_COLOUR_ALARM);
    }
    return false;
}

// ---- layout --------------------------------------------------------------------------------

BOOL CDrawGaugeObj::RecalcLayout(BOOL value) {
    HDC dc = GetGlobalDrawing().AcquireMemoryDC();
    // Every part starts out empty, so one that the layout below does not place stays empty instead
    // of keeping its rectangle from the previous layout.
    KnobRect = SliderRect = ColumnRect = ScaleRect = BarRect = TitleRect = RECT{};
    const int pen = Pen.lopnStyle == PS_NULL ? 0 : Pen.lopnWidth.x;
    RECT w = DrawRect;
    // DrawRect may run right to left or bottom to top; the width and height arithmetic below needs
    // ordered edges.
    if (w.left > w.right) std::swap(w.left, w.right);
    if (w.top > w.bottom) std::swap(w.top, w.bottom);
    InflateRect(&w, -(Gap + pen), -(Gap + pen));
    // w shrinks as parts claim their room, while w0 keeps the whole inner area for the final
    // clipping and for finding space for the units.
    const RECT w0 = w;
    {
        // The inner block ends the title font's life before the scale font is selected, and both
        // are gone before the memory DC is returned.
        DcFont title(dc, CreateScaledFont());
        if (ShowTitle && !Text.IsEmpty()) {
            TitleRect = w;
            const SIZE e = Extent(dc, GetTranslatedText(Text));
            switch (GetTextAlign()) {
            case 2:
                // The title strip is the text height plus a gap above and below, and w ends one
                // more gap away. With a 16 pixel text and Gap 2 the strip is 20 high and w loses
                // 22.
                TitleRect.top = w.bottom - (e.cy + 2 * Gap);
                TitleRect.bottom = w.bottom;
                w.bottom = TitleRect.top - Gap;
                break;
            case 5:
            case 6:
                // A title at the side is centred vertically, and the gauge gives up width instead
                // of height. The clamps below stop w from turning inside out when the title is
                // wider than the object.
                TitleRect.top = w.top + ((w.bottom - w.top) >> 1) - (e.cy >> 1);
                TitleRect.bottom = TitleRect.top + e.cy;
                if (GetTextAlign() == 5)
                    w.left = std::min<LONG>(w.left + e.cx + 2 * Gap, w.right);
                else
                    w.right = std::max<LONG>(w.right - (e.cx + 2 * Gap), w.left);
                break;
            default:
                TitleRect.bottom = w.top + e.cy + 2 * Gap;
                w.top = TitleRect.bottom + Gap;
                break;
            }
        }
    }
    {
        DcFont scale(dc, CreateScaleFont());
        // This has to come before the layout, which measures labels through FormatScaleValue and
        // so reads FormatType.
        FormatType = MaskArgKindOf(CurrentFormat);
        if (GaugeStyle == dial)
            LayoutDial(w);
        else
            LayoutLinear(dc, w, w0);
    }
    GetGlobalDrawing().ReturnMemoryDC(dc);
    return value;
}

void CDrawGaugeObj::LayoutLinear(HDC dc, RECT w, const RECT& w0) {
    const bool vert = GaugeStyle == vertical || GaugeStyle == verticalThin;
    const bool horz = GaugeStyle == horizontal || GaugeStyle == horizontalThin;
    int lw = 0, lh = 0;
    if (ShowScale) {
        if (LabelEvery) {
            // The room for labels comes from the two end values alone; the labels between them are
            // not measured.
            const SIZE a = Extent(dc, FormatScaleValue(EffectiveMin)), b = Extent(dc, FormatScaleValue(EffectiveMax));
            lw = std::max(a.cx, b.cx);
            lh = std::max(a.cy, b.cy);
        }
        ScaleRect = w;
        if (vert || horz) {
            if (vert) {
                // Labels are centred on their ticks, so the first and last stick out by half their
                // height. The scale is shortened at both ends to keep them inside.
                InflateRect(&w, 0, -(1 + (lh >> 1)));
                // The units' line under the scale needs its room inside the
                // object (with a slider the knob's track gives it below).
                if (!ShowSlider && !Units.IsEmpty()) w.bottom -= Extent(dc, GetTranslatedText(Units)).cy;
            } else {
                // The same allowance along the horizontal scale, where the end labels overhang by
                // half their width.
                InflateRect(&w, -(1 + (lw >> 1)), 0);
            }
            if ((vert && Height(w) < 1) || (horz && Width(w) < 1)) {
                w = ScaleRect = RECT{};
            } else {
                int avail = vert ? Width(w) : Height(w);
                // With a slider, the scale may claim at most half of the cross size, so that the
                // track keeps the rest.
                if (ShowSlider) avail >>= 1;
                if (!ShowSlider && !ShowBar) {
                    ScaleRect = w;
                } else {
                    // Room for the widest label (or the tallest, when horizontal) plus eight gaps,
                    // which cover the ticks and the spacing. A 30 pixel label with Gap 2 needs 46.
                    const int need = (vert ? lw : lh) + 8 * Gap;
                    if (avail <= need) {
                        // Too narrow for a scale beside the other parts, so w keeps its full size.
                        // With a slider in the vertical or horizontal style, the end of this
                        // method places the scale on the track instead.
                        ScaleRect = RECT{};
                    } else if (vert) {
                        // ScaleRB puts the scale on the right, or at the bottom when horizontal;
                        // otherwise it goes left or on top. w then gives up the same strip.
                        ScaleRect = ScaleRB ? RECT{w.right - need, w.top, w.right, w.bottom}
                                            : RECT{w.left, w.top, w.left + need, w.bottom};
                        if (ScaleRB)
                            w.right -= need;
                        else
                            w.left += need;
                    } else {
                        ScaleRect = ScaleRB ? RECT{w.left, w.bottom - need, w.right, w.bottom}
                                            : RECT{w.left, w.top, w.right, w.top + need};
                        if (ScaleRB)
                            w.bottom -= need;
                        else
                            w.top += need;
                    }
                }
            }
        }
    }
    if (!vert && !horz) return;

    // Column (the knob's track) and bar.
    if (ShowBar && ShowSlider) {
        if (vert) {
            // Both halves are measured from the outer edges, so an odd pixel ends up in the gap
            // between them. A width of 41 with Gap 3 gives two strips of 19 and 3 pixels between.
            const int h = (Width(w) - Gap) >> 1;
            const LONG a = w.left + h, b = w.right - h;
            // The knob's track takes the side next to the scale and the bar the far side.
            ColumnRect = ScaleRB ? RECT{b, w.top, w.right, w.bottom} : RECT{w.left, w.top, a, w.bottom};
            BarRect = ScaleRB ? RECT{w.left, w.top, a, w.bottom} : RECT{b, w.top, w.right, w.bottom};
        } else {
            const int h = (Height(w) - Gap) >> 1;
            const LONG a = w.top + h, b = w.bottom - h;
            ColumnRect = ScaleRB ? RECT{w.left, b, w.right, w.bottom} : RECT{w.left, w.top, w.right, a};
            BarRect = ScaleRB ? RECT{w.left, w.top, w.right, a} : RECT{w.left, b, w.right, w.bottom};
        }
    } else if (ShowBar) {
        BarRect = w;
    } else {
        // BarRect is set even when no bar is shown, because UpdateIndicatorPosition uses it as the
        // knob's range of travel.
        ColumnRect = BarRect = w;
    }

    if (ShowSlider) {
        const bool thin = GaugeStyle == verticalThin || GaugeStyle == horizontalThin;
        if (vert) {
            // The track is a third of the column's width, or an eighth in the thin style: a 48
            // pixel column gets a track of 16 or 6.
            const int cw = Width(ColumnRect), t = cw / (thin ? 8 : 3);
            SliderRect = ColumnRect;
            SliderRect.left = ColumnRect.left + (cw >> 1) - (t >> 1);
            SliderRect.right = SliderRect.left + t;
            // The knob is as wide as the column and two thirds of that in height, so 48 gives 32.
            // It starts at the bottom; UpdateIndicatorPosition moves it later and keeps this size.
            KnobRect = RECT{ColumnRect.left, ColumnRect.bottom - (2 * cw) / 3, ColumnRect.right, ColumnRect.bottom};
            const int k = Height(KnobRect) >> 1;
            // The knob is centred on its value, so the bar and scale lose half a knob at each end.
            // At either limit the knob then still fits inside ColumnRect, which stays full length.
            InflateRect(&BarRect, 0, -k);
            InflateRect(&ScaleRect, 0, -k);
            if (thin) InflateRect(&SliderRect, 0, -k);
            if (ShowScale && !Units.IsEmpty()) {
                // Lifts the lower end one pixel at a time until a line of text fits under the
                // scale. All parts move together so that scale, bar and knob stay aligned; the
                // loop also ends when the scale has no height left.
                while (!Empty(ScaleRect) && ScaleRect.bottom + lh > w0.bottom) {
                    --ScaleRect.bottom;
                    --BarRect.bottom;
                    --KnobRect.top;
                    // Both knob edges move, so the knob is shifted and not squeezed.
                    --KnobRect.bottom;
                    --SliderRect.bottom;
                    --ColumnRect.bottom;
                }
            }
        } else {
            const int ch = Height(ColumnRect), t = ch / (thin ? 8 : 3);
            SliderRect = ColumnRect;
            SliderRect.top = ColumnRect.top + (ch >> 1) - (t >> 1);
            SliderRect.bottom = SliderRect.top + t;
            KnobRect = RECT{ColumnRect.left, ColumnRect.top, ColumnRect.left + (2 * ch) / 3, ColumnRect.bottom};
            const int k = Width(KnobRect) >> 1;
            InflateRect(&BarRect, -k, 0);
            InflateRect(&ScaleRect, -k, 0);
            if (thin) InflateRect(&SliderRect, -k, 0);
            if (ShowScale && !Units.IsEmpty()) {
                const SIZE u = Extent(dc, GetTranslatedText(Units));
                // An average character width taken from the units' text; two of these serve as the
                // margin beside it.
                const int c = u.cx / std::max(1, Units.GetLength());
                // The horizontal counterpart shortens the right end. The knob is left out because
                // it waits at the left end here.
                while (!Empty(ScaleRect) && ScaleRect.right + u.cx + 2 * c > w0.right) {
                    --ScaleRect.right;
                    --BarRect.right;
                    --SliderRect.right;
                    --ColumnRect.right;
                }
            }
        }
        if (ShowScale && Empty(ScaleRect) && (GaugeStyle == vertical || GaugeStyle == horizontal)) {
            // No room beside the track: the scale sits on it.
            ScaleRect = SliderRect;
            // An empty SliderRect is also a signal: Draw then paints no track over the scale, and
            // DrawScale and DrawZoneStrip switch to larger ticks and strips.
            SliderRect = RECT{};
            if (vert)
                InflateRect(&ScaleRect, 0, -(Height(KnobRect) >> 1));
            else
                InflateRect(&ScaleRect, -(Width(KnobRect) >> 1), 0);
        }
    }
    // Limits each part to the inner area; one that falls wholly outside becomes empty.
    for (RECT* r : {&KnobRect, &SliderRect, &ColumnRect, &ScaleRect, &BarRect, &TitleRect}) Intersect(*r, w0);
    // Comes last because it reads the final BarRect and ColumnRect and the knob's size.
    UpdateIndicatorPosition();
}

void CDrawGaugeObj::LayoutDial(RECT w) {
    // Holds the available area for now, as the centre is placed from its edges; further down it
    // becomes the square around the dial.
    SliderRect = w;
    const int s = std::min(Width(w), Height(w));
    int d = s - 3 * Gap;
    // With ScaleRB set, DrawScale puts the labels outside the ring, so the dial shrinks to leave
    // them room.
    if (ScaleRB) d -= 5 * Gap;
    RingWidth = std::min(d / 10, 3 * Gap);
    // q sizes the central disc and e the hub. For d = 180 these are 30 and 10, and the hub square
    // is 20 wide.
    const int q = d / 6, e = q / 3;
    StartRad = StartAngle * kDegree;
    EndRad = EndAngle * kDegree;
    // An end angle smaller than the start means the arc passes through the top: from 225 to 135
    // degrees it sweeps 360 - 225 + 135 = 270. Equal angles give a sweep of zero.
    Sweep = StartRad <= EndRad ? EndRad - StartRad : kTwoPi - StartRad + EndRad;
    NeedleAngle = StartRad;
    const int o = Gap + e;
    const LONG l = SliderRect.left, t = SliderRect.top, r = SliderRect.right, b = SliderRect.bottom;
    // For a centre on the top or bottom edge: the arc reaches half the width to each side but may
    // use the full height, so the smaller of the two limits the radius.
    auto halfWidth = [&] { return (r - l) / 2 < b - t ? (r - l) / 2 : b - t; };
    auto halfHeight = [&] { return r - l < (b - t) / 2 ? r - l : (b - t) / 2; };
    // The positions run row by row from top left (0) through the middle (4) to bottom right (8).
    // Other values keep the Center and Radius of the previous layout.
    switch (CenterPos) {
    case 0:
        Center = POINT{l + o, t + o};
        Radius = d;
        break;
    case 1:
        Center = POINT{(l + r) / 2, t + o};
        Radius = halfWidth();
        break;
    case 2:
        Center = POINT{r - o, t + o};
        Radius = d;
        break;
    case 3:
        Center = POINT{l + o, (t + b) / 2};
        Radius = halfHeight();
        break;
    case 4:
        Center = POINT{(l + r) / 2, (t + b) / 2};
        Radius = d >> 1;
        break;
    case 5:
        Center = POINT{r - o, (t + b) / 2};
        Radius = halfHeight();
        break;
    case 6:
        Center = POINT{l + o, b - o};
        Radius = d;
        break;
    case 7:
        Center = POINT{(l + r) / 2, b - o};
        Radius = halfWidth();
        break;
    case 8:
        Center = POINT{r - o, b - o};
        Radius = d;
        break;
    default: break;
    }
    // In a very small object the gaps can exceed the available size and make the radius negative.
    if (Radius < 0) Radius = 0;
    // The square covers the full circle even when the centre sits in a corner, so it can reach far
    // outside the object. Draw clips the dial to the inner area for this reason.
    SliderRect = ScaleRect = Square(Center, Radius);
    KnobRect = Square(Center, ShowNeedle ? q : 2 * q);
    ColumnRect = Square(Center, e);
    BarRect = SliderRect;
    InflateRect(&BarRect, -RingWidth, -RingWidth);
    StartPoint = DialPoint(StartRad, Radius);
    EndPoint = DialPoint(EndRad, Radius);
    for (GaugeZone& z : Zones) {
        if (!z.Shown) continue;
        // Zone limits are percentages of the sweep. With a start of 225 degrees and a sweep of
        // 270, an end of 50 lies at 225 + 135 = 360, straight up.
        double a = z.End * Sweep * 0.01 + StartRad;
        // Negating the angle mirrors the point left to right about the vertical axis through
        // Center.
        z.EndPoint = DialPoint(InvertScale ? -a : a, Radius);
        a = z.Start * Sweep * 0.01 + StartRad;
        z.StartPoint = DialPoint(InvertScale ? -a : a, Radius);
    }
    NeedleLen = NeedleLength == 0 ? Radius >> 1 : NeedleLength == 1 ? Round(Radius * 0.75) : Radius;
    NeedleHalfWidth = NeedleWidth == 0 ? 2 : NeedleWidth == 1 ? 4 : 8;
    // Keeps the base of the needle from growing out of proportion to a small hub.
    NeedleHalfWidth = std::min<int>(NeedleHalfWidth, Width(ColumnRect));
    UpdateIndicatorPosition();
}

void CDrawGaugeObj::UpdateIndicatorPosition() {
    // A value beyond the range parks the indicator at the nearer end.
    const double v = std::max(std::min(Value, EffectiveMax), EffectiveMin);
    // The fraction of the range, from 0 to 1. An empty or reversed range gives 0, which also
    // avoids dividing by zero.
    const double f = EffectiveMax > EffectiveMin ? (v - EffectiveMin) / (EffectiveMax - EffectiveMin) : 0.0;
    if (GaugeStyle == dial) {
        // A full turn minus the normal angle is the same direction as its negative, so an inverted
        // needle is mirrored just as LayoutDial mirrors the zone points.
        NeedleAngle = InvertScale ? (kTwoPi - StartRad) - Sweep * f : StartRad + Sweep * f;
        CalcNeedlePolygon();
        return;
    }
    if (!ShowSlider) return;
    if (GaugeStyle == vertical || GaugeStyle == verticalThin) {
        const int h = Height(KnobRect) >> 1;
        // p is the row for the knob's centre. In a bar from 100 to 300 a fraction of 0.25 gives
        // 250, or 150 when the scale is inverted.
        const LONG p = InvertScale ? BarRect.top + static_cast<LONG>(Height(BarRect) * f)
                                   : BarRect.bottom - static_cast<LONG>(Height(BarRect) * f);
        KnobRect.top = p - h;
        KnobRect.bottom = p + h;
        Intersect(KnobRect, ColumnRect);
    } else if (GaugeStyle == horizontal || GaugeStyle == horizontalThin) {
        const int h = Width(KnobRect) >> 1;
        const LONG p = InvertScale ? BarRect.right - static_cast<LONG>(Width(BarRect) * f)
                                   : BarRect.left + static_cast<LONG>(Width(BarRect) * f);
        KnobRect.left = p - h;
        KnobRect.right = p + h;
        Intersect(KnobRect, ColumnRect);
    }
}

void CDrawGaugeObj::CalcNeedlePolygon() {
    const double s = std::sin(NeedleAngle), c = std::cos(NeedleAngle);
    const POINT tip{Center.x + Round(NeedleLen * s), Center.y - Round(NeedleLen * c)};
    const POINT p1{Center.x - Round(NeedleHalfWidth * c), Center.y - Round(NeedleHalfWidth * s)};
    // p1 lies at a right angle to the needle, and p2 is p1 reflected through Center, so rounding
    // cannot make the base lopsided. Pointing up from (100,100) with length 60 and half width 4,
    // the corners are (100,40), (96,100) and (104,100).
    const POINT p2{2 * Center.x - p1.x, 2 * Center.y - p1.y};
    NeedlePolygon[0] = tip;
    NeedlePolygon[1] = p1;
    NeedlePolygon[2] = p2;
    NeedlePolygon[3] = tip;
}

void CDrawGaugeObj::InvalidateSliderAndBar() {
    // Outside run mode the whole object is repainted; at run time a new value touches just the
    // track and bar areas, which keeps the repaint small.
    if (!Running) {
        Invalidate();
        return;
    }
    if (!Empty(ColumnRect)) InvalidateRect(&ColumnRect);
    if (!Empty(BarRect)) InvalidateRect(&BarRect);
}

RECT CDrawGaugeObj::GetInsideRect() {
    RECT r = CDrawObj::GetInsideRect();
    if (BorderStyle >= 1 && BorderStyle <= 4) InflateRect(&r, -2, -2);
    // Limits the area to the title's strip. Without a title TitleRect is all zero, and so is the
    // result.
    Intersect(r, TitleRect);
    return r;
}

// ---- painting ------------------------------------------------------------------------------

void CDrawGaugeObj::DrawPartBorder(HDC dc, const RECT& rect, int style) {
    static const UINT edges[] = {EDGE_BUMP, EDGE_ETCHED, EDGE_RAISED, EDGE_SUNKEN};
    // DrawEdge wants a rectangle it may write to, so the caller's constant one is copied.
    RECT r = rect;
    // Styles 1 to 3 draw a frame and 4 to 7 pick an entry of the edge table, 4 being the first;
    // any other style draws nothing.
    if (style >= 1 && style <= 3)
        DrawRectFrame(CDC::FromHandle(dc), r, TranslateColor(0xC0000006, 0), style);
    else if (style >= 4 && style <= 7)
        ::DrawEdge(dc, &r, edges[style - 4], BF_RECT);
}

void CDrawGaugeObj::DrawLabel(HDC dc, const CString& text, RECT rect, UINT format, bool isValue) {
    // Bad quality greys the measured value alone. The labels of the scale stay true whatever the
    // value's quality, so they keep their colour unless the object is disabled.
    const bool grey = !Enabled || (isValue && ShownQualityBad);
    SetTextColor(dc, grey ? GetGlobalDrawing().m_clrGrayText : TranslateColor(Colors[colScale], 0) & 0xFFFFFF);
    ::DrawText(dc, text.GetString(), text.GetLength(), &rect, format);
}

void CDrawGaugeObj::DrawBar(HDC dc) {
    HBRUSH back = CreateSolidBrush(TranslateColor(Colors[colBarBk], 0) & 0xFFFFFF);
    FillRect(dc, &BarRect, back);
    DeleteObject(back);
    if (ShownQualityBad) {
        // The whole bar hatched: a value at the bottom of the range, with no
        // fill to grey, would otherwise look known.
        HBRUSH hatch = CreateHatchBrush(HS_BDIAGONAL, GetGlobalDrawing().m_clrGrayText);
        // Transparent mode lets the background show between the hatch lines; otherwise they would
        // be filled with the DC's background colour.
        const int oldMode = SetBkMode(dc, TRANSPARENT);
        FillRect(dc, &BarRect, hatch);
        SetBkMode(dc, oldMode);
        DeleteObject(hatch);
    }
    const bool vert = GaugeStyle == vertical || GaugeStyle == verticalThin;
    const int len = vert ? Height(BarRect) : Width(BarRect);
    const double range = EffectiveMax - EffectiveMin;
    // Turns a value into pixels from the low end of the bar, clamped to the range: in a 200 pixel
    // bar for 0 to 50, the value 12.5 gives 50.
    auto level = [&](double v) {
        v = std::max(std::min(v, EffectiveMax), EffectiveMin);
        return range > 0 ? static_cast<int>(len * (v - EffectiveMin) / range) : 0;
    };
    const int lv = level(Value + OffsetValue);
    const int lo = IsLinkBound(linkOffset) ? level(OffsetValue) : 0;
    const int half = len >> 1;
    const LONG l = BarRect.left, t = BarRect.top, r = BarRect.right, b = BarRect.bottom;
    RECT f;
    // The plain bar runs from the offset up to value plus offset. With a range of 0 to 100 over
    // 100 pixels, a bound offset of 10 and a value of 20 fill pixels 10 to 30.
    if (!BiasBar)
        f = vert ? RECT{l, b - lv, r, b - lo} : RECT{l + lo, t, l + lv, b};
    else if (!vert)
        f = lv <= half ? RECT{l + lo + lv, t, l + half + lo, b} : RECT{l + half + lo, t, l + lo + lv, b};
    else
        f = lv <= half ? RECT{l, t + half - lo, r, b - lv - lo} : RECT{l, b - lo - lv, r, b - half - lo};
    // A level equal to its base gives a rectangle without area, and nothing is filled.
    if (f.right > f.left && f.bottom > f.top) {
        Intersect(f, BarRect);
        COLORREF colour = TranslateColor(Colors[colBarFill], 0) & 0xFFFFFF;
        HBRUSH fill = nullptr;
        if (ShownQualityBad) {
            // A value of bad quality: the fill's grey, hatched.
            const COLORREF g = (GetRValue(colour) + GetGValue(colour) + GetBValue(colour)) / 3;
            // Copies the average into all three colour bytes: 0x80 becomes 0x808080.
            colour = g * 0x010101;
            HBRUSH solid = CreateSolidBrush(colour);
            FillRect(dc, &f, solid);
            DeleteObject(solid);
            fill = CreateHatchBrush(HS_BDIAGONAL, GetGlobalDrawing().m_clrGrayText);
            const int oldMode = SetBkMode(dc, TRANSPARENT);
            FillRect(dc, &f, fill);
            SetBkMode(dc, oldMode);
        } else {
            fill = CreateSolidBrush(colour);
            FillRect(dc, &f, fill);
        }
        DeleteObject(fill);
    }
    // The border goes on after the fills, which cover the whole of BarRect and would hide it.
    DrawPartBorder(dc, BarRect, BarBorder);
}

void CDrawGaugeObj::DrawZoneStrip(HDC dc, int zone) {
    const GaugeZone& z = Zones[zone];
    if (!z.Shown || GaugeStyle == dial) return;
    RECT s = ScaleRect;
    // SliderRect is empty when there is no slider or when the scale sits on the track. DrawScale
    // makes the same test for its ticks, so the strip stays as wide as the major ticks are long.
    const bool onTrack = Empty(SliderRect);
    if (GaugeStyle == vertical || GaugeStyle == verticalThin) {
        const int w = onTrack ? std::max(6 * Gap, 2) : 3 * Gap;
        // The strip lies against the edge that carries the ticks, which is the one facing the bar
        // and track.
        if (ScaleRB)
            s.right = s.left + w;
        else
            s.left = s.right - w;
        const int h = Height(ScaleRect);
        // Percentages become pixels along the scale: 60 to 80 on a height of 200 gives 120 and
        // 160, measured up from the bottom, or down from the top when inverted.
        const int pe = static_cast<int>(z.End * h * 0.01), ps = static_cast<int>(z.Start * h * 0.01);
        if (InvertScale) {
            // The far edge is set first because it is measured from s.top, which the next line
            // overwrites. The three other branches keep a similar order.
            s.bottom = s.top + pe;
            s.top = s.top + ps;
        } else {
            s.top = s.bottom - pe;
            s.bottom = s.bottom - ps;
        }
    } else {
        const int w = onTrack ? Height(ScaleRect) / 2 : 3 * Gap;
        if (ScaleRB)
            s.bottom = s.top + w;
        else
            s.top = s.bottom - w;
        const int width = Width(ScaleRect);
        const int pe = static_cast<int>(z.End * width * 0.01), ps = static_cast<int>(z.Start * width * 0.01);
        if (InvertScale) {
            s.left = s.right - pe;
            s.right = s.right - ps;
        } else {
            s.right = s.left + pe;
            s.left = s.left + ps;
        }
    }
    Intersect(s, ScaleRect);
    if (Empty(s)) return;
    HBRUSH brush = CreateSolidBrush(TranslateColor(z.Color, 0) & 0xFFFFFF);
    FillRect(dc, &s, brush);
    DeleteObject(brush);
}

void CDrawGaugeObj::DrawScale(HDC dc) {
    // Has to come first: past this point the number of intervals is at least one and can be
    // divided by.
    if (!ScaleIsDrawable()) return;
    const COLORREF colour = TranslateColor(Colors[colScale], 0) & 0xFFFFFF;
    HPEN pen = CreatePen(PS_SOLID, 1, colour);
    if (!pen) return;
    // The saved state brings back the clip region, text colour and background mode that are
    // changed below.
    const int saved = SaveDC(dc);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    DcFont font(dc, CreateScaleFont());
    SetBkMode(dc, TRANSPARENT);
    const int ch = Extent(dc, u"8").cy, lh = ch + 1;
    // MajorDiv counts the ticks, not the spaces between them. Six ticks over 0 to 100 make five
    // intervals of 20.
    const int divs = MajorDiv - 1;
    const double step = (EffectiveMax - EffectiveMin) / divs;
    auto labelAt = [&](int i) {
        // Inverting the scale changes the labels and not the tick positions: in that example tick
        // 1 reads 80 instead of 20.
        return FormatScaleValue(InvertScale ? EffectiveMax - i * step : EffectiveMin + i * step);
    };
    // The zero test guards the remainder; LabelEvery = 0 means no labels.
    auto due = [&](int i) { return LabelEvery != 0 && i % LabelEvery == 0; };
    auto line = [dc](int x1, int y1, int x2, int y2) {
        MoveToEx(dc, x1, y1, nullptr);
        LineTo(dc, x2, y2);
    };
    const int pw = Pen.lopnStyle == PS_NULL ? 0 : Pen.lopnWidth.x;
    if (GaugeStyle == vertical || GaugeStyle == verticalThin) {
        RECT clip = ScaleRect;
        // The clip reaches beyond the scale so that the half labels at both ends, and the units
        // below, are not cut off.
        InflateRect(&clip, 0, (lh >> 1) + (Units.IsEmpty() ? 0 : 2 * ch));
        Intersect(clip, DrawRect);
        IntersectClipRect(dc, clip.left, clip.top, clip.right, clip.bottom);
        const double major = double(Height(ScaleRect)) / divs;
        // MinorDiv ticks split an interval into one more part than their number: 3 ticks in 40
        // pixels stand 10 apart. The fallback of 1.0 is never used, as the loop over minor ticks
        // does not run then.
        const double minor = MinorDiv ? major / (MinorDiv + 1) : 1.0;
        int tM = 3 * Gap, tn = Gap >> 1;
        if (Empty(SliderRect)) {
            tM = std::max(6 * Gap, 2);
            tn = std::max(3 * Gap, 1);
        }
        // Zones are painted first so that ticks and labels stay visible on top of them.
        for (int z = 0; z < kZones; ++z) DrawZoneStrip(dc, z);
        for (int i = 0; i <= divs; ++i) {
            // Each position is computed from the tick's index, so rounding does not add up along
            // the scale. The clamp at zero keeps a negative number away from the unsigned
            // conversion.
            const int y = static_cast<int>(static_cast<unsigned>(std::max(0.0, ScaleRect.bottom - i * major)));
            const int x0 = ScaleRB ? ScaleRect.left : ScaleRect.right - tM;
            line(x0, y, x0 + tM, y);
            if (due(i)) {
                const RECT r = ScaleRB ? RECT{ScaleRect.left + tM + 1, y - (lh >> 1), ScaleRect.right, y + (lh >> 1)}
                                       : RECT{ScaleRect.left, y - (lh >> 1), ScaleRect.right - tM - 1, y + (lh >> 1)};
                DrawLabel(dc, labelAt(i), r, (ScaleRB ? DT_LEFT : DT_RIGHT) | DT_VCENTER | DT_SINGLELINE | DT_NOCLIP);
            }
            // The last major tick closes the scale; minor ticks after it would lie outside.
            if (i == divs) break;
            for (int j = 0; j < MinorDiv; ++j) {
                const int yy = j == 0 ? static_cast<int>(y - minor - 1) : static_cast<int>(y - (j + 1) * minor);
                const int xs = ScaleRB ? ScaleRect.left : ScaleRect.right - tn;
                line(xs, yy, xs + tn, yy);
            }
        }
        if (!Units.IsEmpty()) {
            // Starts half a label below the scale, clear of the label at the lowest tick.
            const int top = ScaleRect.bottom + (lh >> 1);
            DrawLabel(dc, GetTranslatedText(Units), RECT{ScaleRect.left, top, ScaleRect.right, top + ch},
                      DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOCLIP);
        }
    } else if (GaugeStyle == horizontal || GaugeStyle == horizontalThin) {
        // Wider than the scale itself, as the end labels overhang on both sides and the units
        // stand to its right.
        RECT clip{DrawRect.left + Gap + pw, ScaleRect.top, DrawRect.right - Gap - pw, ScaleRect.bottom};
        Intersect(clip, DrawRect);
        IntersectClipRect(dc, clip.left, clip.top, clip.right, clip.bottom);
        const double major = double(Width(ScaleRect)) / divs;
        const double minor = MinorDiv ? major / (MinorDiv + 1) : 1.0;
        int tM = 3 * Gap, tn = Gap >> 1;
        if (Empty(SliderRect)) {
            tM = Height(ScaleRect) / 2;
            tn = Height(ScaleRect) / 4;
        }
        // The distance from the object's edge to the first tick becomes half the width of each
        // label's rectangle, which keeps the label centred under or over its tick.
        const int d = ScaleRect.left - DrawRect.left;
        for (int z = 0; z < kZones; ++z) DrawZoneStrip(dc, z);
        for (int i = 0; i <= divs; ++i) {
            const int x = static_cast<int>(static_cast<unsigned>(std::max(0.0, ScaleRect.left + i * major)));
            const int y0 = ScaleRB ? ScaleRect.top : ScaleRect.bottom - tM;
            line(x, y0, x, y0 + tM);
            if (due(i)) {
                const RECT r = ScaleRB ? RECT{x - d, ScaleRect.top + tM + 1, x + d, ScaleRect.top + tM + 1 + ch}
                                       : RECT{x - d, ScaleRect.bottom - tM - 1 - ch, x + d, ScaleRect.bottom - tM - 1};
                DrawLabel(dc, labelAt(i), r, DT_CENTER | DT_SINGLELINE | DT_NOCLIP);
            }
            if (i == divs) break;
            for (int j = 0; j < MinorDiv; ++j) {
                const int xx = j == 0 ? static_cast<int>(x + minor + 1) : static_cast<int>(x + (j + 1) * minor);
                const int ys = ScaleRB ? ScaleRect.top : ScaleRect.bottom - tn;
                line(xx, ys, xx, ys + tn);
            }
        }
        if (!Units.IsEmpty())
            DrawLabel(dc, GetTranslatedText(Units),
                      RECT{ScaleRect.right, ScaleRect.top, DrawRect.right - Gap - pw, ScaleRect.bottom},
                      DT_RIGHT | DT_NOCLIP);
    } else if (GaugeStyle == dial) {
        if (!Units.IsEmpty())
            DrawLabel(dc, GetTranslatedText(Units),
                      RECT{ScaleRect.left, ScaleRect.top, ScaleRect.right, ScaleRect.top + Height(ScaleRect) / 2},
                      DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOCLIP);
        const double angleStep = Sweep / divs;
        const double minorStep = angleStep / (MinorDiv + 1);
        const SIZE a = Extent(dc, FormatScaleValue(EffectiveMin)), b = Extent(dc, FormatScaleValue(EffectiveMax));
        // How far a label may reach from its centre: half the greater width or the full height,
        // whichever is larger. Labels of 40 by 16 give 20, so with radius 100 and ring 6 an inner
        // label is centred at 74.
        const int m = std::max<int>(std::max(a.cx, b.cx) >> 1, std::max(a.cy, b.cy));
        for (int i = 0; i <= divs; ++i) {
            const double angle = StartRad + i * angleStep;
            const POINT p = DialPoint(angle, Radius), q = DialPoint(angle, Radius - RingWidth);
            line(p.x, p.y, q.x, q.y);
            // If the labels would reach the centre of the dial they are left out and the ticks are
            // drawn alone.
            if (due(i) && m < Radius) {
                const POINT c = DialPoint(angle, ScaleRB ? Radius + RingWidth : Radius - m - RingWidth);
                // The rectangle is far wider than a label, so centring the text in it places its
                // middle on c whatever its length.
                DrawLabel(dc, labelAt(i), RECT{c.x - 1000, c.y - (lh >> 1), c.x + 1000, c.y + (lh >> 1)},
                          DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOCLIP);
            }
            if (i == divs) break;
            for (int k = 1; k <= MinorDiv; ++k) {
                const double am = angle + k * minorStep;
                const POINT p1 = DialPoint(am, Radius), p2 = DialPoint(am, Radius - (RingWidth >> 1));
                line(p1.x, p1.y, p2.x, p2.y);
            }
        }
    }
    // The pen must leave the DC before it is deleted. The font object outlives RestoreDC: its
    // destructor selects the old font again and then deletes its own.
    SelectObject(dc, oldPen);
    DeleteObject(pen);
    RestoreDC(dc, saved);
}

void CDrawGaugeObj::DrawRoundKnob(HDC dc, const RECT& rect, COLORREF colour) {
    if (KnobStyle != 0) {
        RECT grown = rect;
        InflateRect(&grown, 2, 2);
        // If the picture cannot be drawn, the code goes on to the plain circle below.
        if (gaugeknob::Draw(dc, KnobStyle + 10009, grown)) return;
    }
    // The colour 0xFFFFFFFF means no fill, so just the outline is drawn. The test needs the full
    // value, before the mask removes the top byte.
    if (colour != 0xFFFFFFFF) {
        HBRUSH brush = CreateSolidBrush(colour & 0xFFFFFF);
        HGDIOBJ oldBrush = SelectObject(dc, brush);
        HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
        Ellipse(dc, rect.left, rect.top, rect.right, rect.bottom);
        SelectObject(dc, oldPen);
        SelectObject(dc, oldBrush);
        DeleteObject(brush);
    }
    HPEN pen = CreatePen(PS_SOLID, 1, TranslateColor(0xC0000010, 0) & 0xFFFFFF);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    Ellipse(dc, rect.left, rect.top, rect.right, rect.bottom);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(pen);
}

void CDrawGaugeObj::DrawKnob(HDC dc) {
    if (GaugeStyle == dial) {
        DrawRoundKnob(dc, KnobRect, TranslateColor(Colors[colKnob], 0));
        return;
    }
    const bool vert = GaugeStyle == vertical || GaugeStyle == verticalThin;
    RECT picture = KnobRect;
    InflateRect(&picture, -2, -2);
    // The pictures differ by direction. A style outside 1 to 5, or a picture that fails to draw,
    // falls through to the flat knob with a groove.
    if (KnobStyle >= 1 && KnobStyle <= 5 && gaugeknob::Draw(dc, KnobStyle + (vert ? 1013 : 1009), picture)) {
        DrawKnobText(dc);
        return;
    }
    HBRUSH brush = CreateSolidBrush(TranslateColor(Colors[colKnob], 0) & 0xFFFFFF);
    FillRect(dc, &KnobRect, brush);
    DeleteObject(brush);
    DrawPartBorder(dc, KnobRect, KnobBorder);
    POINT groove[2];
    if (vert) {
        // The groove stays 3 pixels clear of the knob's sides, but on a knob of 6 pixels or less
        // it takes the full width, as the insets would use it up.
        const int inset = Width(KnobRect) > 6 ? 3 : 0;
        const LONG y = KnobRect.top + ((Height(KnobRect) - 1) >> 1);
        groove[0] = POINT{KnobRect.left + inset, y};
        groove[1] = POINT{KnobRect.right - inset, y};
    } else {
        const int inset = Height(KnobRect) > 6 ? 3 : 0;
        const LONG x = KnobRect.left + ((Width(KnobRect) - 1) >> 1);
        groove[0] = POINT{x, KnobRect.top + inset};
        groove[1] = POINT{x, KnobRect.bottom - inset};
    }
    DrawEtchedPolyline(CDC::FromHandle(dc), groove, 2);
    DrawKnobText(dc);
}

void CDrawGaugeObj::DrawKnobText(HDC dc) {
    DcFont font(dc, CreateScaleFont());
    SetBkMode(dc, TRANSPARENT);
    // The text shows the value as it is, while the knob's position is clamped: 120 on a range of 0
    // to 100 reads 120 with the knob at the end.
    DrawLabel(dc, FormatScaleValue(Value), KnobRect, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOCLIP, true);
}

void CDrawGaugeObj::DrawNeedle(HDC dc) {
    if (GaugeStyle != dial) return;
    const int saved = ShowNeedle ? 0 : SaveDC(dc);
    HBRUSH brush = CreateSolidBrush(TranslateColor(Colors[colNeedleBk], 0) & 0xFFFFFF);
    const COLORREF edge = TranslateColor(Colors[colNeedleEdge], 0) & 0xFFFFFF;
    // The stock pen belongs to the system, so the clean-up below deletes the pen only when a
    // border style created one.
    HPEN pen = NeedleBorder == 0 ? static_cast<HPEN>(GetStockObject(NULL_PEN))
                                 : CreatePen(PS_SOLID,
                                             NeedleBorder == 2   ? 2
                                             : NeedleBorder == 3 ? 3
                                                                 : 1,
                                             edge);
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    Polygon(dc, NeedlePolygon, 4);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    if (NeedleBorder != 0) DeleteObject(pen);
    DeleteObject(brush);
    if (ShowNeedle)
        DrawRoundKnob(dc, ColumnRect, edge);
    else
        RestoreDC(dc, saved);
}

void CDrawGaugeObj::Draw(HDC dc) {
    RECT bounds = GetBoundingRect();
    InflateRect(&bounds, 1, 1);
    if (!IsVisible() || !RectVisible(dc, &bounds)) return;
    // Zero stands for nothing saved; the end of the method restores the DC only for a real state
    // number.
    const int outer = ClipActive && !IsRectEmpty(&ClipRect) ? SaveDC(dc) : 0;
    if (outer) IntersectClipRect(dc, ClipRect.left, ClipRect.top, ClipRect.right, ClipRect.bottom);
    COLORREF fillColour = ResolveColor(Brush.lbColor) & 0xFFFFFF;
    COLORREF penColour = ResolveColor(Pen.lopnColor) & 0xFFFFFF;
    if (SwapColor && HasFocus) std::swap(fillColour, penColour);
    LOGBRUSH lb{Brush.lbStyle, fillColour, Brush.lbHatch};
    HBRUSH brush = CreateBrushIndirect(&lb);
    // GDI draws a pen of width 0 one pixel wide, so a zero width has to be turned into a null pen
    // to get no outline.
    HPEN pen = CreatePen(Pen.lopnWidth.x == 0 ? PS_NULL : static_cast<int>(Pen.lopnStyle), Pen.lopnWidth.x, penColour);
    if (RelativeDepth == 0) DrawShadow(dc);
    const bool gradient = ExtFillGrad >= 1 && ExtFillGrad <= 11;
    if (gradient)
        FillGradientRect(CDC::FromHandle(dc), DrawRect, fillColour, ExtFillGrad, TranslateColor(ExtFillGradColor, 0));
    // The gradient is already on the screen, so a hollow brush lets Rectangle add the outline
    // without painting over it.
    HGDIOBJ oldBrush = SelectObject(dc, gradient ? GetStockObject(NULL_BRUSH) : brush);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    Rectangle(dc, DrawRect.left, DrawRect.top, DrawRect.right, DrawRect.bottom);
    SelectObject(dc, GetStockObject(NULL_PEN));
    DrawExtFillImage(dc);
    DrawStatusMark(dc);

    // A second saved state limits the dial's clipping to the parts; the inversion and border after
    // it work without that clip.
    const int inner = SaveDC(dc);
    if (GaugeStyle == dial) {
        RECT clip = DrawRect;
        const int d = Gap + (Pen.lopnStyle == PS_NULL ? 0 : Pen.lopnWidth.x);
        InflateRect(&clip, -d, -d);
        IntersectClipRect(dc, clip.left, clip.top, clip.right, clip.bottom);
    }
    const bool linear = GaugeStyle == vertical || GaugeStyle == horizontal || GaugeStyle == verticalThin ||
                        GaugeStyle == horizontalThin;
    // On linear gauges the bar and scale come before the track and knob, so the knob ends up on
    // top.
    if (ShowBar && linear && RectVisible(dc, &BarRect)) DrawBar(dc);
    if (ShowScale && linear && RectVisible(dc, &ScaleRect)) DrawScale(dc);
    if (ShowSlider) {
        // When the scale was moved onto the track SliderRect is empty, and skipping the fill keeps
        // the scale just drawn from being covered.
        if (GaugeStyle != dial && RectVisible(dc, &SliderRect) && !Empty(SliderRect)) {
            HBRUSH track = CreateSolidBrush(TranslateColor(Colors[colSlider], 0) & 0xFFFFFF);
            FillRect(dc, &SliderRect, track);
            DeleteObject(track);
            DrawPartBorder(dc, SliderRect, SliderBorder);
        }
        if (RectVisible(dc, &KnobRect) && !Empty(KnobRect)) DrawKnob(dc);
    }
    // On a dial the knob is the central disc, so the scale follows it here and the needle comes
    // last, over both.
    if (ShowScale && !linear && RectVisible(dc, &ScaleRect)) DrawScale(dc);
    if (ShowTitle && RectVisible(dc, &TitleRect)) this->DrawText(dc);
    if (RectVisible(dc, &SliderRect)) DrawNeedle(dc);
    RestoreDC(dc, inner);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    // Inverts the finished picture, but comes before the border so that the border keeps its own
    // colours.
    if (InvCol) InvertRect(dc, &DrawRect);
    if (BorderStyle >= 1 && BorderStyle <= 4) DrawBorderEdge(dc, BorderStyle);
    if (outer) RestoreDC(dc, outer);
    // Both objects were taken out of the DC above, so they can be deleted. The brush exists even
    // when a gradient was painted in its place.
    DeleteObject(brush);
    DeleteObject(pen);
}
