// The XAML gauge's visuals, their layout and paint, the scale and colours
// pushed into them, and the knob dragging; the rest is the plain gauge's.
#include "platform/platform.h"

#include "runtime/drawing/xaml/XAMLDrawGauge.h"

#include "runtime/drawing/controls/LinkDouble.h"
#include "runtime/drawing/xaml/XAMLKinds.h"
#include "runtime/rtdb/DBVarObj.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

// Shows a gauge as one XAML visual, either a dial or a bar with a thumb, and keeps it in step with
// the inherited gauge fields. RecalcLayout builds the visual if there is none, pushes scale and
// colours into it, and then works out the slider's rectangles and the thumb. Draw pushes the
// colours and labels once more before painting. Mouse input on a bar is handled here through
// m_thumb and m_range, while a dial leans on the plain gauge's dragging. The visual must exist
// before PushScale or PushColours runs, as neither checks for it.
IMPLEMENT_SERIAL(CXAMLDrawGauge, CDrawGaugeObj, 0)

CXAMLDrawGauge::CXAMLDrawGauge() : CXAMLDrawGauge(RECT{0, 0, 200, 200}) {}

CXAMLDrawGauge::CXAMLDrawGauge(const RECT& rect) : CDrawGaugeObj(rect) { InitXamlDefaults(*this); }

CXAMLDrawGauge::~CXAMLDrawGauge() = default;

void CXAMLDrawGauge::InitXamlDefaults(CDrawGaugeObj& g) {
    g.ArgbColors = 1;
    g.Brush.lbColor = static_cast<COLORREF>(XamlOpaque(g.Brush.lbColor));
    for (COLORREF& c : g.Colors) c = static_cast<COLORREF>(XamlOpaque(c));
    // The edges are put in order, so that width and height are not negative from the start.
    if (g.LogicalRect.left > g.LogicalRect.right) std::swap(g.LogicalRect.left, g.LogicalRect.right);
    if (g.LogicalRect.top > g.LogicalRect.bottom) std::swap(g.LogicalRect.top, g.LogicalRect.bottom);
    // The words keep the COLORREF byte order, red in the lowest byte, under an opaque alpha byte.
    // The first three zones are therefore green to 70, yellow to 90 and red to 100; the last two
    // start and end at 0 and so cover nothing.
    const struct {
        COLORREF colour;
        BYTE start, end;
    } zones[CDrawGaugeObj::kZones] = {
        {0xFF00FF00, 0, 70}, {0xFF00FFFF, 70, 90}, {0xFF0000FF, 90, 100}, {0xFF808080, 0, 0}, {0xFFC0C0C0, 0, 0}};
    for (int i = 0; i < CDrawGaugeObj::kZones; ++i) {
        g.Zones[i] = GaugeZone{};
        g.Zones[i].Color = zones[i].colour;
        g.Zones[i].Start = zones[i].start;
        g.Zones[i].End = zones[i].end;
    }
    g.KnobStyle = 15;
}

void CXAMLDrawGauge::BuildVisuals() {
    XAMLObjectState s{};
    // Kinds 30 and 31 are the horizontal and the vertical bar. Any other knob style, such as 8,
    // gets the dial, kind 15.
    s.kind = KnobStyle == 30 || KnobStyle == 31 ? KnobStyle : 15;
    s.width = std::abs(LogicalRect.right - LogicalRect.left);
    s.height = std::abs(LogicalRect.bottom - LogicalRect.top);
    s.x = DrawRect.left;
    s.y = DrawRect.top;
    s.backColour = Brush.lbColor;
    s.gradientColour = ExtFillGradColor;
    s.gradientStyle = ExtFillGrad;
    s.alpha = AlphaLevel;
    s.value = Value;
    s.minimum = MinValue;
    s.maximum = MaxValue;
    s.majorDivisions = MajorDiv;
    s.minorDivisions = MinorDiv;
    s.startAngle = StartAngle;
    s.endAngle = EndAngle;
    s.labelStep = LabelEvery;
    SetStateText(s.scaleFontFace, std::u16string_view(ScaleFont.lfFaceName));
    // A LOGFONT height may be negative, which means character height instead of cell height; the
    // visual gets the size without the sign.
    s.scaleFontSize = std::abs(ScaleFont.lfHeight);
    s.scaleFontWeight = ScaleFont.lfWeight;
    s.scaleFontItalic = ScaleFont.lfItalic ? 1 : 0;
    s.formatType = FormatType;
    s.variableType = LabelVariableType();
    SetStateText(s.numberFormat, CurrentFormat.Str());
    SetStateText(s.units, Units.Str());
    s.scaleColour = Colors[colScale];
    s.needleColour = Colors[colNeedleBk];
    s.knobColour = Colors[colKnob];
    s.barBackColour = Colors[colBarBk];
    s.barFillColour = Colors[colBarFill];
    s.showScale = ShowScale;
    s.inverted = InvertScale;
    s.showNeedle = ShowNeedle;
    s.showNeedleShadow = NeedleShadow;
    s.showSlider = ShowSlider;
    s.showBar = ShowBar;
    for (int i = 0; i < kZones; ++i) s.zones[i] = {Zones[i].Start, Zones[i].End, Zones[i].Shown, Zones[i].Color};
    // The width is taken over once and then kept, so a visual rebuilt after a change of style or
    // size still gets the first one.
    if (m_referenceWidth == 0) m_referenceWidth = s.width;
    s.referenceWidth = m_referenceWidth;
    if (s.kind == 30)
        m_visual = std::make_unique<CXAMLGaugeObjectLinear>(XamlCanvasOf(Screen));
    else if (s.kind == 31)
        m_visual = std::make_unique<CXAMLGaugeObjectVertical>(XamlCanvasOf(Screen));
    else
        m_visual = std::make_unique<CXAMLGaugeObject>(XamlCanvasOf(Screen));
    m_visual->Initialize(s);
    // std::clamp needs its lower bound first, and the limits may be reversed. With a minimum of
    // 100 and a maximum of 0 the value is held between 0 and 100.
    m_visual->SetValue(std::clamp(Value, std::min(EffectiveMin, EffectiveMax), std::max(EffectiveMin, EffectiveMax)),
                       true);
    m_built = true;
}

BOOL CXAMLDrawGauge::RecalcLayout(BOOL value) {
    const BOOL r = CDrawGaugeObj::RecalcLayout(value);
    // The order below matters. The pushes need a visual, LayoutSlider needs the new DrawRect and
    // the face's margins, and PlaceThumb needs the thumb size and the range that LayoutSlider
    // leaves.
    if (!m_built) BuildVisuals();
    PushScale();
    PushColours();
    m_visual->SetPosition(DrawRect.left, DrawRect.top);
    m_visual->SetSize(std::abs(DrawRect.right - DrawRect.left), std::abs(DrawRect.bottom - DrawRect.top), 0);
    LayoutSlider();
    PlaceThumb();
    return r;
}

namespace {
// The whole part after one half added away from zero.
int Half(double v) { return static_cast<int>(std::trunc(v + (v < 0 ? -0.5 : 0.5))); }
// Cuts the fraction off towards zero: 6.6 gives 6 and -6.6 gives -6, where Half gives 7 and -7.
int Whole(double v) { return static_cast<int>(std::trunc(v)); }
}  // namespace

// The bar's slider from the object's rectangle and the "Knob" band's margins
// in the face.
void CXAMLDrawGauge::LayoutSlider() {
    CXAMLGaugeObjectLinear* bar = BarVisual();
    if (!bar) return;
    const RECT d = DrawRect;
    // A mirrored object has its edges swapped, so they are sorted before any distance is measured.
    const int left = std::min(d.left, d.right), right = std::max(d.left, d.right);
    const int top = std::min(d.top, d.bottom), bottom = std::max(d.top, d.bottom);
    double mt = 0, ml = 0, mb = 0, mr = 0;
    bar->GetElementMargins("Knob", mt, ml, mb, mr);
    const bool vertical = GaugeStyle == CDrawGaugeObj::vertical || GaugeStyle == verticalThin;
    if (vertical) {
        const int W = right - left;
        // For a width of 100 with the bar shown, the margin m is 3, the knob width is 37 - 6 = 31
        // and its height 24.8 rounds to 25. The half sizes 15.5 and 12.5 round up to 16 and 13.
        const int m = Whole(W * 0.033);
        const int kw = Whole(Half(ShowBar ? W / 2.7 : W / 2.0) - 2 * m);
        const int kh = Half(kw * 0.8);
        const int hw = Half(kw * 0.5), hh = Half(kh * 0.5);
        const int ko = Half(mb);
        const int y = Whole(bottom - ko - hh);
        // This is the place of the knob's centre across the width. It moves right when the scale
        // is shown and left when the bar is: scale alone gives 0.73, bar alone 0.23, both or
        // neither 0.48.
        const double f = ShowScale ? (ShowBar ? 0.48 : 0.73) : (ShowBar ? 0.23 : 0.48);
        if (ShowSlider) {
            const int x = Whole(W * f + m - hw + left);
            // The thumb starts centred on the lower end of the range; PlaceThumb then moves it to
            // the value and keeps its size.
            m_thumb = RECT{x, y, x + kw, y + kh};
            // The range is the path of the thumb's centre, and the track is longer by half a thumb
            // at both ends. For a vertical bar they have no width, since the position depends on
            // top and bottom alone.
            m_track = RECT{x, Whole(top + ko - hh), x, Whole(bottom - ko + hh)};
            m_range = RECT{x, top + ko, x, bottom - ko};
        } else {
            const int x = Whole(W * 0.7 + m - hw + left);
            m_range = RECT{x, top + ko, x, bottom - ko};
        }
        return;
    }
    const int H = bottom - top;
    const int m = Whole(H * 0.033);
    // The horizontal bar takes its knob from the height in the same way. A height of 60 without
    // the bar gives a margin of 1, a knob height of 30 - 2 = 28 and a width of 22.
    const int kh = Whole(Half(ShowBar ? H / 2.7 : H / 2.0) - 2 * m);
    const int kw = Half(kh * 0.8);
    const int hw = Half(kw * 0.5);
    int ko = Half(ml);
    int x = Whole(left + ko - hw);
    int y = Whole(H * 0.5 + m + top);
    if (ShowSlider) {
        if (ShowScale && !ShowBar) {
            y = Whole(H * 0.5 + m + top);
        } else if (!ShowScale && !ShowBar) {
            // Without scale and bar the knob's band widens towards the ends.
            bar->SetElementMargins("Knob", mt, 1.5 * ml, mb, 1.5 * mr);
            bar->GetElementMargins("Knob", mt, ml, mb, mr);
            ko = Half(ml);
            x = Whole(left + ko - hw);
            y = Whole(H * 0.25 + m + top);
        } else if (!ShowScale) {
            y = Whole(H * 0.1 + top);
        } else {
            y = Whole(H * 0.33 + m + top);
        }
        m_thumb = RECT{x, y, x + kw, y + kh};
        m_track = RECT{x, y, Whole(right - ko + Half((m_thumb.right - m_thumb.left) * 0.5)), y + kh};
    }
    // The range is set without a slider too. The left margin serves for both ends, so the path is
    // symmetrical within the object.
    m_range = RECT{left + ko, y, right - ko, y + kh};
}

// The thumb where the value belongs along the range.
void CXAMLDrawGauge::PlaceThumb() {
    CXAMLGaugeObjectLinear* bar = BarVisual();
    if (!bar || !ShowSlider) return;
    // The order of min and max settles reversed limits: the result is then EffectiveMin. The test
    // below makes the fraction 0 in that case, and also keeps equal limits from dividing by zero.
    const double v = std::max(std::min(Value, EffectiveMax), EffectiveMin);
    const double f = EffectiveMax > EffectiveMin ? (v - EffectiveMin) / (EffectiveMax - EffectiveMin) : 0.0;
    const bool vertical = GaugeStyle == CDrawGaugeObj::vertical || GaugeStyle == verticalThin;
    if (vertical) {
        const int h = m_thumb.bottom - m_thumb.top;
        const int range = m_range.bottom - m_range.top;
        // A vertical scale grows upwards unless inverted. With a range from 20 to 120 and a
        // quarter of the scale, the centre is at 120 - 25 = 95, or at 45 when inverted. A thumb 25
        // high then runs from 83 to 108.
        const int y = Whole(InvertScale ? m_range.top + f * range : m_range.bottom - f * range);
        m_thumb.top = y - h / 2;
        m_thumb.bottom = m_thumb.top + h;
    } else {
        const int w = m_thumb.right - m_thumb.left;
        const int range = m_range.right - m_range.left;
        const int x = Whole(InvertScale ? m_range.right - f * range : m_range.left + f * range);
        m_thumb.left = x - w / 2;
        m_thumb.right = m_thumb.left + w;
    }
    // The visual gets the same rectangle that OnLButtonDown tests, so the thumb is caught where it
    // is shown.
    bar->SetThumbRect(m_thumb);
}

void CXAMLDrawGauge::Draw(HDC dc) {
    if (!IsVisible()) return;
    RECT bounds = GetBoundingRect();
    InflateRect(&bounds, 1, 1);
    if (!RectVisible(dc, &bounds) || !FirePrePaint(dc)) return;
    // A gauge painted before its first layout gets its visual here; the lines below use it without
    // a check.
    if (!m_built) RecalcLayout(TRUE);
    PushColours();
    // The variable bound at start and a format variable reach the labels here.
    LabelUpdate();
    m_visual->Draw(dc);
    if (ShowSlider) DrawThumbText(dc);
    // The focus shows as on the XAML button: a dotted frame inside the face.
    DrawFocusRect(dc);
}

// The bar's thumb carries the value, in the scale's font and colour.
void CXAMLDrawGauge::DrawThumbText(HDC dc) {
    CXAMLGaugeObjectLinear* bar = BarVisual();
    if (!bar) return;
    RECT thumb = bar->ThumbRect();
    if (thumb.right <= thumb.left || thumb.bottom <= thumb.top) return;
    LOGFONTW font = ScaleFont;
    // The smaller zoom is used, so the text does not outgrow the thumb in the tighter direction. A
    // height of -16 at zoom 1.5 becomes -24, the sign being kept.
    const double z = std::min(ZoomX, ZoomY);
    if (z > 0 && z != 1.0) font.lfHeight = static_cast<LONG>(std::lround(font.lfHeight * z));
    // With a width of 0 GDI picks the one that suits the new height; a stored width would distort
    // the zoomed text.
    font.lfWidth = 0;
    HFONT f = CreateFontIndirectW(&font);
    HGDIOBJ old = SelectObject(dc, f);
    const int mode = SetBkMode(dc, TRANSPARENT);
    // GDI expects a colour without alpha, so the top byte is masked off. A disabled gauge shows
    // its value in the system's grey.
    const COLORREF colour = SetTextColor(dc, Enabled ? Colors[colScale] & 0x00FFFFFF : GetSysColor(COLOR_GRAYTEXT));
    const CString text = FormatScaleValue(Value);
    ::DrawTextW(dc, text.GetString(), text.GetLength(), &thumb, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    SetTextColor(dc, colour);
    SetBkMode(dc, mode);
    // The old font goes back into the device context first, because a font must not be deleted
    // while it is selected.
    SelectObject(dc, old);
    DeleteObject(f);
}

void CXAMLDrawGauge::SetGaugeStyle(BYTE style) {
    // Setting the same style again must not reset the show flags that were changed since.
    if (style == GaugeStyle) return;
    GaugeStyle = style;
    // The show flags start again for the new kind; "title" and "scale" stay.
    const bool dialStyle = style == dial;
    const bool horizontalBar = style == horizontal || style == horizontalThin;
    ShowSlider = true;
    ShowNeedle = true;
    NeedleShadow = !horizontalBar;
    ScaleRB = dialStyle;
    InvertScale = false;
    ShowBar = false;
    // BuildVisuals picks the visual's class from this number, so it has to be set before the
    // rebuild below.
    KnobStyle = dialStyle ? 15 : horizontalBar ? 30 : 31;
    // Without a visual there is nothing to replace; the first layout builds the right one.
    if (!m_built) return;
    // A drag under way belongs to the old face and its range, so it ends with them.
    m_barDragging = false;
    m_visual.reset();
    m_built = false;
    BuildVisuals();
}

void CXAMLDrawGauge::UpdateIndicatorPosition() {
    CDrawGaugeObj::UpdateIndicatorPosition();
    // The thumb and the visual's own value are two separate things, and both must follow. The
    // value is clamped as in PlaceThumb, so the two agree when it lies outside the limits.
    PlaceThumb();
    if (m_visual) {
        const double v = std::max(std::min(Value, EffectiveMax), EffectiveMin);
        m_visual->SetValue(v, true);
    }
}

// Labels of an integer variable's gauge read the mask's decimals as a scale
// of the stored number, as the plain gauge's do.
int CXAMLDrawGauge::LabelVariableType() {
    // Type 0 stands for a gauge that has no variable linked.
    CDBVariableObj* v = GetLink(linkValue).Variable;
    return v ? v->Type : 0;
}

void CXAMLDrawGauge::LabelUpdate() {
    // The setters below may run before the first layout. Nothing is lost then, as BuildVisuals
    // reads the same fields.
    if (m_visual) m_visual->SetLabelFormat(MinValue, MaxValue, CurrentFormat.Str(), LabelVariableType(), FormatType);
}

void CXAMLDrawGauge::SetMinValue(double value) {
    CDrawGaugeObj::SetMinValue(value);
    // The labels are refreshed after the base call, since LabelUpdate reads the stored limits and
    // not the argument.
    LabelUpdate();
}
void CXAMLDrawGauge::SetMaxValue(double value) {
    CDrawGaugeObj::SetMaxValue(value);
    LabelUpdate();
}
void CXAMLDrawGauge::SetScaleFormat(const CString& format) {
    CDrawGaugeObj::SetScaleFormat(format);
    LabelUpdate();
}
void CXAMLDrawGauge::SetAlphaLevel(BYTE level) {
    CDrawGaugeObj::SetAlphaLevel(level);
    if (m_visual) m_visual->SetAlpha(level, 0);
}
void CXAMLDrawGauge::SetBrushColor(COLORREF colour) {
    CDrawGaugeObj::SetBrushColor(colour);
    if (m_visual) m_visual->SetBackColor(colour, 0);
}

void CXAMLDrawGauge::SetGradientColor(COLORREF colour) {
    CDrawGaugeObj::SetGradientColor(colour);
    if (m_visual) m_visual->SetGradient(Brush.lbColor, ExtFillGradColor, ExtFillGrad, 0);
}
void CXAMLDrawGauge::SetGradient(BYTE kind) {
    CDrawGaugeObj::SetGradient(kind);
    if (m_visual) m_visual->SetGradient(Brush.lbColor, ExtFillGradColor, ExtFillGrad, 0);
}

// The face's scale is drawn from the configured range, so the variable's
// number becomes that too; the scale is set anew, as labels alone would
// leave the needle of a face without a scale on the old range. A value
// that is no number keeps the range.
void CXAMLDrawGauge::ApplyMinVariable() {
    const double before = EffectiveMin;
    CDrawGaugeObj::ApplyMinVariable();
    // Two cases go on: the variable moved the limit, or the limit stayed while the configured one
    // still differs. With both effective values at 10 and MinValue at 0, MinValue still has to
    // become 10.
    if (EffectiveMin == before && MinValue == before) return;
    // The configured limit is set first, because PushScale compares it with the visual's and would
    // otherwise find nothing to do.
    MinValue = EffectiveMin;
    if (m_visual) PushScale();
    UpdateIndicatorPosition();
}
void CXAMLDrawGauge::ApplyMaxVariable() {
    const double before = EffectiveMax;
    CDrawGaugeObj::ApplyMaxVariable();
    if (EffectiveMax == before && MaxValue == before) return;
    MaxValue = EffectiveMax;
    if (m_visual) PushScale();
    UpdateIndicatorPosition();
}

CDrawObj* CXAMLDrawGauge::Clone(IDrawScreen* screen) {
    ValidateBrushStyles();
    auto* copy = new CXAMLDrawGauge(LogicalRect);
    // BuildVisuals takes the current width only while this field is 0, so the copy keeps the
    // original's reference width.
    copy->m_referenceWidth = m_referenceWidth;
    return FinishClone(copy, screen);
}

CDrawObj* CXAMLDrawGauge::ConvertToClassic(IDrawScreen* screen) {
    auto* g = new CDrawGaugeObj(LogicalRect);
    // CopyFrom carries the XAML values over, so the flag, the knob style and the colours are
    // corrected after it.
    g->CopyFrom(*this, screen);
    g->ArgbColors = 0;
    g->KnobStyle = GaugeStyle == dial ? 8 : 3;
    g->Brush.lbColor &= 0x00FFFFFF;
    g->Pen.lopnColor &= 0x00FFFFFF;
    g->ExtFillGradColor &= 0x00FFFFFF;
    for (COLORREF& c : g->Colors) c &= 0x00FFFFFF;
    for (GaugeZone& z : g->Zones) z.Color &= 0x00FFFFFF;
    // The scale becomes black whatever colour it had on the XAML face.
    g->Colors[colScale] = 0;
    XamlAnimationColours(*g, false);
    return g;
}

BOOL CXAMLDrawGauge::OnLButtonDown(UINT flags, POINT point) {
    CXAMLGaugeObjectLinear* bar = BarVisual();
    if (!bar) {
        if (GaugeStyle != dial || !m_visual) return CDrawGaugeObj::OnLButtonDown(flags, point);
        // The call goes past the plain gauge to CDrawObj, as the press is handled here: with the
        // slider shown, a press anywhere in the rectangle starts a drag and not just one on the
        // needle.
        const BOOL handled = CDrawObj::OnLButtonDown(flags, point);
        if (!ShowSlider || !PointInRect(point, DrawRect)) return handled;
        // One pixel off, so that the first move sees a change and turns the
        // needle to the pressed place at once.
        BeginDrag(POINT{point.x + 1, point.y + 1});
        OnMouseMove(flags, point);
        return TRUE;
    }
    const BOOL handled = CDrawObj::OnLButtonDown(flags, point);
    // On a bar a drag starts on the thumb alone; a press elsewhere leaves the value as it is.
    if (!ShowSlider || !PtInRect(&m_thumb, point)) return handled;
    m_barDragging = true;
    return TRUE;
}

BOOL CXAMLDrawGauge::OnMouseMove(UINT flags, POINT point) {
    if (!BarVisual()) {
        const BOOL handled = CDrawGaugeObj::OnMouseMove(flags, point);
        // Without writing at once the needle follows the finger alone; the
        // value is written at release.
        if (IsDragging() && !UpdateValue && m_visual) m_visual->SetNeedleAngle(NeedleAngle);
        return handled;
    }
    const BOOL handled = CDrawObj::OnMouseMove(flags, point);
    if (!m_barDragging) return handled;
    // DragTo overwrites Value, so the old one is kept for the case that the step is too large.
    const double old = Value;
    DragTo(point);
    if (!UpdateValue) return TRUE;
    double current = 0;
    // The step is measured from what the variable holds now, not from the last thumb position.
    // With limits 0 and 200 and MaxPercent 10 a write may move it by 20: from 50, a drag to 75 is
    // turned back. If the variable cannot be read, the limit is not applied.
    if (MaxPercent && LinkDouble(GetLink(linkValue), current) &&
        std::fabs(Value - current) > (EffectiveMax - EffectiveMin) * MaxPercent * 0.01) {
        // Too far in one write: the thumb goes back, nothing is written.
        Value = old;
        UpdateIndicatorPosition();
        return TRUE;
    }
    WriteBarValue();
    return TRUE;
}

BOOL CXAMLDrawGauge::OnLButtonUp(UINT flags, POINT point) {
    if (!BarVisual()) return CDrawGaugeObj::OnLButtonUp(flags, point);
    const BOOL handled = CDrawObj::OnLButtonUp(flags, point);
    if (!m_barDragging) return handled;
    m_barDragging = false;
    if (UpdateValue) {
        // Back to what the variable holds: a refused write shows as such.
        double v = 0;
        if (LinkDouble(GetLink(linkValue), v)) Value = v;
        OnGaugeValueChanged();
    } else {
        // Nothing has been written during this drag, so the value at the release point is taken
        // and written once.
        DragTo(point);
        WriteBarValue();
    }
    // A refusal is reported after the drag has ended, whether the writes came during the moves or
    // at the release.
    ReportRefusedWrite();
    return TRUE;
}

void CXAMLDrawGauge::OnCancelMode() {
    // The flag is cleared first, so moves that still arrive no longer change the value.
    m_barDragging = false;
    CDrawGaugeObj::OnCancelMode();
    // A drag given up leaves the needle or the thumb at the value.
    UpdateIndicatorPosition();
}

void CXAMLDrawGauge::WriteSliderValue() {
    CDrawGaugeObj::WriteSliderValue();
    // Value is read after the base call and clamped, so the needle stays on the scale even if the
    // number lies beyond it.
    if (m_visual) m_visual->SetValue(std::max(std::min(Value, EffectiveMax), EffectiveMin), true);
}

// The pointer's place along the range, the thumb held inside it.
void CXAMLDrawGauge::DragTo(POINT point) {
    // The callers have checked that the gauge has a bar, so the pointer is used below without a
    // test.
    CXAMLGaugeObjectLinear* bar = BarVisual();
    const bool vertical = GaugeStyle == CDrawGaugeObj::vertical || GaugeStyle == verticalThin;
    const int length = vertical ? m_range.bottom - m_range.top : m_range.right - m_range.left;
    double f = 0;
    // This is the reverse of PlaceThumb. In a vertical range from 20 to 120 a pointer at 95 gives
    // (120 - 95) / 100 = 0.25, which the inverted scale turns into 0.75. The clamp below holds a
    // pointer beyond the ends at the limit.
    if (length > 0) f = vertical ? double(m_range.bottom - point.y) / length : double(point.x - m_range.left) / length;
    f = std::clamp(f, 0.0, 1.0);
    if (InvertScale) f = 1.0 - f;
    Value = EffectiveMax > EffectiveMin ? EffectiveMin + f * (EffectiveMax - EffectiveMin) : EffectiveMin;
    // The thumb is placed from Value, so the new value has to be stored before.
    PlaceThumb();
    bar->SetValue(Value, true);
    Invalidate();
}

void CXAMLDrawGauge::WriteBarValue() {
    CDBVariablePlusBit& l = GetLink(linkValue);
    // A drag whose write was refused writes no more: one refusal is told.
    if (!l.Variable || WriteRefused) return;
    NoteWrite(WriteLinkDouble(*l.Variable, l.Bit, Value, this));
}

// The settings that the automation and the property pages change reach the
// visual at the next layout (scale) or draw (colours).
void CXAMLDrawGauge::PushScale() {
    // The array must have room for kZones entries, as the loops below and the visual's zones run
    // over that count.
    XAMLZone zones[5];
    for (int i = 0; i < kZones; ++i) zones[i] = {Zones[i].Start, Zones[i].End, Zones[i].Shown, Zones[i].Color};
    const XAMLObjectState& s = m_visual->GetState();
    // The visual's own state serves as the record of what was pushed last, so no separate change
    // flag is kept. The flags are compared as true or false, because two different non-zero values
    // mean the same.
    bool same = s.startAngle == StartAngle && s.endAngle == EndAngle && s.majorDivisions == MajorDiv &&
                s.minorDivisions == MinorDiv && s.labelStep == LabelEvery && s.scaleColour == Colors[colScale] &&
                (s.showScale != 0) == (ShowScale != 0) && (s.inverted != 0) == (InvertScale != 0) &&
                s.minimum == MinValue && s.maximum == MaxValue;
    for (int i = 0; i < kZones && same; ++i)
        same = s.zones[i].startPercent == zones[i].startPercent && s.zones[i].endPercent == zones[i].endPercent &&
               s.zones[i].enabled == zones[i].enabled && s.zones[i].colour == zones[i].colour;
    if (same) return;
    m_visual->SetScale(StartAngle, EndAngle, MajorDiv, MinorDiv, LabelEvery, Colors[colScale], ShowScale != 0,
                       InvertScale != 0, MinValue, MaxValue, zones, true);
    m_visual->SetScaleFont(std::u16string_view(ScaleFont.lfFaceName), std::abs(ScaleFont.lfHeight),
                           ScaleFont.lfItalic != 0, ScaleFont.lfWeight, true);
    // SetScale gets the limits but not the number format, so the labels are given theirs again
    // afterwards.
    LabelUpdate();
}

void CXAMLDrawGauge::PushColours() {
    // The state is a reference and not a copy, so the tests compare with what the visual holds at
    // that moment. Needle, units and show flags are sent on a difference; knob and bar colours are
    // sent on each call.
    const XAMLObjectState& s = m_visual->GetState();
    if (s.needleColour != Colors[colNeedleBk]) m_visual->SetNeedleColor(Colors[colNeedleBk]);
    m_visual->SetKnobColor(Colors[colKnob], false);
    m_visual->SetBarBackColor(Colors[colBarBk], false);
    m_visual->SetBarFillColor(Colors[colBarFill], false);
    if ((s.showBar != 0) != (ShowBar != 0)) m_visual->ShowBar(ShowBar != 0, false);
    if ((s.showSlider != 0) != (ShowSlider != 0)) m_visual->ShowSlider(ShowSlider != 0);
    if ((s.showNeedle != 0) != (ShowNeedle != 0)) m_visual->ShowNeedle(ShowNeedle != 0);
    if ((s.showNeedleShadow != 0) != (NeedleShadow != 0)) m_visual->ShowNeedleShadow(NeedleShadow != 0);
    // The views compare the characters and not the addresses, so equal units held in two buffers
    // cause no update.
    if (std::u16string_view(s.units) != std::u16string_view(Units.Str())) m_visual->SetUnits(Units.Str());
}
