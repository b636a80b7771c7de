// The dial and bar gauge visuals: ticks, labels and warning arcs built into
// the template, and the needle or the bar moved to the value.
#include "platform/platform.h"

#include "runtime/drawing/xaml/XAMLGauge.h"

#include "runtime/drawing/xaml/XAMLHost.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

using plat::xaml::Element;
using plat::xaml::Kind;
using plat::xaml::Transform;

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;
// Turns a gauge's settings into elements of an XAML template, for a dial with a turning needle and
// for bars lying or upright. Initialize loads the template, builds ticks, labels and warning
// zones, then applies the remaining settings. The setters store into m_state, mark the picture
// dirty and change the tree if there is one. Elements are found by name, and one the template
// lacks is passed over. The setters hold the host's recursive lock, so they can call one another.
// Labels are recreated with each new scale, so fonts and texts have to be applied after it.
constexpr double kRad = 0.017453292519943295;

// Half of a rounding: callers cut the fraction afterwards. 2.5 becomes 3.0 and then 3, 2.4 becomes
// 2.9 and then 2, and -2.5 becomes -3.0 and then -3.
double HalfAway(double v) { return v >= 0 ? v + 0.5 : v - 0.5; }

// Searches a transform and its nested children depth first, as the rotation may sit inside a
// group.
Transform* NamedTransform(Transform* t, std::string_view name) {
    if (!t) return nullptr;
    if (t->name == name) return t;
    for (auto& c : t->children)
        if (auto* f = NamedTransform(c.get(), name)) return f;
    return nullptr;
}

// Tests an element's own transform before its children. A null element gives null, so callers may
// pass the root of a visual that has no tree.
Transform* NamedTransform(Element* e, std::string_view name) {
    if (!e) return nullptr;
    if (auto* t = NamedTransform(e->renderTransform.get(), name)) return t;
    for (auto& c : e->children)
        if (auto* t = NamedTransform(c.get(), name)) return t;
    return nullptr;
}

// The first element, in drawing order, that the needle's turn moves.
const Element* FirstTurning(const Element* e) {
    if (!e) return nullptr;
    // Both names are tried on one element before its children, so the result is the element that
    // carries the rotation, not a parent of it.
    for (const char* n : {"ArrowShadowRotation", "ArrowRotation"})
        if (NamedTransform(e->renderTransform.get(), n)) return e;
    for (auto& c : e->children)
        if (const Element* f = FirstTurning(c.get())) return f;
    return nullptr;
}

// A step of 0 means no labels and also keeps the remainder from dividing by zero. Step 2 labels
// the major ticks 0, 2, 4 and so on.
bool HasLabel(const XAMLObjectState& s, int i) { return s.labelStep != 0 && i % s.labelStep == 0; }

// Whether the scale can be divided: two major ticks at least and a range.
bool Divisible(const XAMLObjectState& s) { return s.majorDivisions >= 2 && s.maximum > s.minimum; }

// Value at major tick i; the caller must have checked Divisible, as one tick alone would divide by
// zero. From 0 to 100 with 5 ticks the step is 25, so tick 1 is 25, or 75 when inverted.
double LabelValue(const XAMLObjectState& s, int i) {
    const double step = (s.maximum - s.minimum) / (s.majorDivisions - 1);
    return s.inverted ? s.maximum - i * step : s.minimum + i * step;
}

}  // namespace

// Clockwise degrees from start to end: 225 to 135 is -90 and becomes 270. Equal angles give 0, not
// a full turn.
double CXAMLGaugeObject::Sweep(int startAngle, int endAngle) {
    double sweep = endAngle - startAngle;
    if (sweep < 0) sweep += 360;
    return sweep;
}

// Angle for a value, which may exceed 360. From 0 to 100 with angles 225 to 135, the value 50.7 is
// cut to 50 and gives 225 + 50 * 270 / 100 = 360, straight up. An inverted scale counts back from
// the end angle.
double CXAMLGaugeObject::AngleOf(const XAMLObjectState& s, double value) {
    const double sweep = Sweep(s.startAngle, s.endAngle);
    // Written as a negation so that NaN limits are caught as well. It also protects the division
    // and the clamp below, which needs ordered limits.
    if (!(s.maximum > s.minimum)) return s.inverted ? s.endAngle : s.startAngle;
    // The needle moves in whole value units from the minimum; a value out of
    // the range stands at its end.
    const double range = s.maximum - s.minimum;
    // Clamping would let NaN through, so it is placed at the minimum.
    const double inRange = std::isnan(value) ? s.minimum : std::clamp(value, s.minimum, s.maximum);
    const double offset = std::trunc(inRange - s.minimum);
    return s.inverted ? s.endAngle - offset * sweep / range : s.startAngle + offset * sweep / range;
}

void CXAMLGaugeObject::Initialize(const XAMLObjectState& state) {
    Guard g(CXAMLHost::Lock());
    // A second call changes nothing.
    if (m_initialised) return;
    CXAMLObject::Initialize(state);
    if (!m_root) return;
    // The scale comes first: fonts, texts and sizes below look up the labels it creates.
    BuildCircularScale();
    ShowSlider(m_state.showSlider);
    ApplyLabelFonts();
    TurnNeedle();
    SetNeedleColor(m_state.needleColour);
    ShowNeedle(m_state.showNeedle);
    ShowNeedleShadow(m_state.showNeedleShadow);
    SetKnobColor(m_state.knobColour, true);
    SetUnits(m_state.units);
    // Replaces the whole numbers BuildCircularScale wrote by texts in the configured number
    // format.
    WriteLabelTexts();
    // Label sizes against the natural and the reference width.
    if (m_state.width != 0 && m_state.showScale && m_state.scaleFontSize) {
        // The size is first converted to the template's natural width, then enlarged by the growth
        // since the reference width. Natural 200, width 100, reference 50 and font 12 give s1 = 24
        // and s2 = 48; with no reference width the base is 200 and s2 is 12 again. A result of 0
        // keeps the size ApplyLabelFonts set.
        const int base = m_state.referenceWidth ? m_state.referenceWidth : m_state.naturalWidth;
        const double s1 = std::trunc(HalfAway(double(m_state.naturalWidth) / m_state.width * m_state.scaleFontSize));
        const double s2 = base ? std::trunc(HalfAway(double(m_state.width) / base * s1)) : 0;
        if (s2 != 0) {
            for (int i = 0; i < m_state.majorDivisions; ++i)
                if (HasLabel(m_state, i))
                    if (Element* e = m_root->FindName("Label" + std::to_string(i))) e->fontSize = s2;
            if (Element* e = m_root->FindName("EngUnit")) e->fontSize = s2;
        }
    }
    m_dirty = true;
}

void CXAMLGaugeObject::Show(const char* name, bool on) {
    if (Element* e = m_root ? m_root->FindName(name) : nullptr)
        e->visibility = on ? plat::xaml::Visibility::Visible : plat::xaml::Visibility::Collapsed;
}

// Draws each enabled zone as an arc of radius 100 around the point (100, 100). The old arcs are
// removed first, as this runs again for every new scale.
void CXAMLGaugeObject::BuildWarningArcs() {
    Element* warnings = m_root->FindName("Warnings");
    if (!warnings) return;
    warnings->ClearChildren();
    const XAMLObjectState& s = m_state;
    const double sweep = Sweep(s.startAngle, s.endAngle);
    for (const XAMLZone& z : s.zones) {
        if (!z.enabled) continue;
        // Zone limits are percentages of the sweep, here made into degrees from the scale's start.
        const double a = z.startPercent * sweep * 0.01, b = z.endPercent * sweep * 0.01;
        // Gauge angle 0 points up while cosine and sine start at the right, hence the -90. With
        // start 225, sweep 270 and a zone from 80 to 100 percent, a is 216 and b 270, so the arc
        // runs from 351 to 405. Inverted, both are counted back from the end angle and change
        // places, so the arc is still drawn clockwise.
        const double t1 = s.inverted ? s.endAngle - b - 90 : s.startAngle + a - 90;
        const double t2 = s.inverted ? s.endAngle - a - 90 : s.startAngle + b - 90;
        double d = t2 - t1;
        if (d < 0) d += 360;
        // Two points on a circle leave two arcs to choose from; without this flag a zone over 180
        // degrees would be drawn along the shorter one.
        const int large = d > 180 ? 1 : 0;
        char data[160];
        std::snprintf(data, sizeof data, "M%f,%f A%f,%f 1 %d 1 %f,%f", std::cos(t1 * kRad) * 100,
                      std::sin(t1 * kRad) * 100, 100.0, 100.0, large, std::cos(t2 * kRad) * 100,
                      std::sin(t2 * kRad) * 100);
        auto path = plat::xaml::MakeElement(Kind::Path);
        path->data = data;
        path->strokeThickness = 12;
        // The path's points lie around the origin; this moves them to the dial's centre.
        path->canvasLeft = 100;
        path->canvasTop = 100;
        path->stroke = CXAMLHost::MakeSolidBrush(z.colour);
        warnings->Add(path);
    }
}

// Rebuilds ticks, labels, unit and warning arcs from m_state. A template without "TickLayout" is
// left entirely untouched.
void CXAMLGaugeObject::BuildCircularScale() {
    Element* ticks = m_root->FindName("TickLayout");
    if (!ticks) return;
    Element* labels = m_root->FindName("LabelLayout");
    ticks->ClearChildren();
    if (labels) labels->ClearChildren();
    const XAMLObjectState& s = m_state;
    if (Element* unit = m_root->FindName("EngUnit")) {
        unit->foreground = CXAMLHost::MakeSolidBrush(s.scaleColour);
        unit->text = plat::ToUtf8(std::u16string(s.units));
        unit->visibility = s.showScale ? plat::xaml::Visibility::Visible : plat::xaml::Visibility::Collapsed;
    }
    // Stands before the return below, so warning zones show even when the scale is hidden.
    BuildWarningArcs();
    // A scale of fewer than two divisions or an empty range shows no ticks.
    if (!s.showScale || !Divisible(s)) return;
    const double W = s.naturalWidth, H = s.naturalHeight;
    // Measured in the template's natural size, not the size on screen. For 200 x 200 a major tick
    // is 10 long, a minor one 5, both 1.6 thick, and labels sit 60 from the centre.
    const double majorLen = W * 0.05, minorLen = H * 0.025, thick = W * 0.008, radius = W * 0.3;
    // The major ticks include both ends, so there is one interval fewer. A sweep of 270 with 10
    // major ticks gives 30 degrees each; 2 minor ticks between them stand 10 degrees apart.
    const double majorStep = Sweep(s.startAngle, s.endAngle) / (s.majorDivisions - 1.0);
    const double minorStep = majorStep / (s.minorDivisions + 1.0);
    // A tick is drawn at the left edge and then turned, so its rotation 0 points left. Gauge angle
    // 0 points up, 90 degrees further clockwise.
    double phi = s.startAngle + 90;
    if (phi >= 360) phi -= 360;
    // Every tick sits in a canvas of its own that turns about its middle, which spares computing
    // end points.
    auto tick = [&](double angle, double len) {
        auto c = plat::xaml::MakeElement(Kind::Canvas);
        c->renderTransformOrigin = {0.5, 0.5};
        auto rot = std::make_shared<Transform>();
        rot->kind = Transform::Kind::Rotate;
        rot->angle = angle;
        c->renderTransform = rot;
        auto r = plat::xaml::MakeElement(Kind::Rectangle);
        r->width = static_cast<float>(len);
        r->height = static_cast<float>(thick);
        r->hAlign = r->vAlign = plat::xaml::Align::Start;
        r->canvasLeft = 0;
        r->canvasTop = 98.5;
        r->fill = CXAMLHost::MakeSolidBrush(s.scaleColour);
        c->Add(r);
        ticks->Add(c);
    };
    for (int i = 0; i < s.majorDivisions; ++i) {
        tick(phi, majorLen);
        if (labels && HasLabel(s, i)) {
            auto t = plat::xaml::MakeElement(Kind::TextBlock);
            // The number is the major tick's index, not a running count: with step 2 there are
            // Label0, Label2 and so on, and lookups must expect gaps. The font and text methods
            // rely on this name.
            t->name = "Label" + std::to_string(i);
            t->text = std::to_string(static_cast<long long>(HalfAway(LabelValue(s, i))));
            t->textAlignment = plat::xaml::TextAlign::Center;
            t->hAlign = t->vAlign = plat::xaml::Align::Center;
            t->foreground = CXAMLHost::MakeSolidBrush(s.scaleColour);
            auto tr = std::make_shared<Transform>();
            tr->kind = Transform::Kind::Translate;
            // phi counts from the left, hence the minus signs: at phi 90 the offset is (0,
            // -radius), straight up.
            tr->x = static_cast<float>(-std::cos(phi * kRad) * radius);
            tr->y = static_cast<float>(-std::sin(phi * kRad) * radius);
            t->renderTransform = tr;
            labels->Add(t);
        }
        // Minor ticks follow each major one except the last, or they would run past the scale's
        // end.
        if (i != s.majorDivisions - 1)
            for (int k = 1; k <= s.minorDivisions; ++k) tick(phi + k * minorStep, minorLen);
        // May pass 360, which does no harm to a rotation or to cosine and sine.
        phi += majorStep;
    }
}

// Rewrites the texts of the labels in place, so a new number format needs no new scale. LabelValue
// takes care of an inverted one.
void CXAMLGaugeObject::WriteLabelTexts() {
    const XAMLObjectState& s = m_state;
    if (!m_root || !Divisible(s)) return;
    XAMLFormatParams p;
    p.variableType = s.variableType;
    p.formatKind = s.formatType;
    for (int i = 0; i < s.majorDivisions; ++i) {
        Element* e = m_root->FindName("Label" + std::to_string(i));
        if (!e) continue;
        const CString text = FormatXamlValue(CString(std::u16string(s.numberFormat)), LabelValue(s, i), p);
        e->text = plat::ToUtf8(text.Str());
    }
}

// An empty face or a size of 0 keeps what the element has; slant and weight are set regardless.
// Unit and value texts share the labels' font.
void CXAMLGaugeObject::ApplyLabelFonts() {
    const XAMLObjectState& s = m_state;
    if (!m_root || !s.showScale) return;
    auto apply = [&](Element* e) {
        if (!e) return;
        if (s.scaleFontFace[0]) e->fontFamily = plat::ToUtf8(std::u16string(s.scaleFontFace));
        if (s.scaleFontSize) e->fontSize = s.scaleFontSize;
        e->italic = s.scaleFontItalic != 0;
        e->fontWeight = CXAMLHost::MapFontWeight(s.scaleFontWeight);
    };
    for (int i = 0; i < s.majorDivisions; ++i)
        if (HasLabel(s, i)) apply(m_root->FindName("Label" + std::to_string(i)));
    apply(m_root->FindName("EngUnit"));
    apply(m_root->FindName("Value"));
}

// Read from the tree, so it is the angle really shown, including one set by SetNeedleAngle; 0 when
// the template has no needle.
double CXAMLGaugeObject::NeedleDegrees() const {
    Transform* t = NamedTransform(m_root.get(), "ArrowRotation");
    return t ? t->angle : 0;
}

// Arrow and shadow are separate elements and must turn together.
void CXAMLGaugeObject::TurnNeedle() {
    const double angle = static_cast<float>(AngleOf(m_state, m_state.value));
    for (const char* n : {"ArrowRotation", "ArrowShadowRotation"})
        if (Transform* t = NamedTransform(m_root.get(), n)) t->angle = angle;
}

void CXAMLGaugeObject::SetValue(double value, bool force) {
    Guard g(CXAMLHost::Lock());
    // An unchanged value stops here and causes no redraw. NaN differs from itself, so it passes
    // each time.
    if (value == m_state.value && !force) return;
    m_state.value = value;
    // A dial's needle turns alone: what lies under it is kept.
    if (MovingPart())
        m_dirty.render = true;
    else
        m_dirty = true;
    if (m_root) ShowValue();
}

// Null for a template without a needle, in which case SetValue marks the whole picture dirty.
const Element* CXAMLGaugeObject::MovingPart() const { return FirstTurning(m_root.get()); }

// Sets the needle directly, past AngleOf and its limits: pi / 2 becomes 90 degrees. The value is
// not changed, so the next TurnNeedle overrides this angle.
void CXAMLGaugeObject::SetNeedleAngle(double radians) {
    Guard g(CXAMLHost::Lock());
    m_state.needleAngle = radians;
    m_dirty = true;
    for (const char* n : {"ArrowRotation", "ArrowShadowRotation"})
        if (Transform* t = NamedTransform(m_root.get(), n)) t->angle = radians * 57.29577951308232;
}

void CXAMLGaugeObject::ShowSlider(bool on) {
    Guard g(CXAMLHost::Lock());
    m_state.showSlider = on;
    m_dirty = true;
    // The dial has two knobs of which one shows: the big one with the slider, the small one
    // without.
    Show("KnobBig", on);
    Show("Knob", !on);
}

void CXAMLGaugeObject::ShowNeedle(bool on) {
    Guard g(CXAMLHost::Lock());
    m_state.showNeedle = on;
    m_dirty = true;
    Show("Arrow", on);
}

void CXAMLGaugeObject::ShowNeedleShadow(bool on) {
    Guard g(CXAMLHost::Lock());
    m_state.showNeedleShadow = on;
    m_dirty = true;
    Show("ArrowShadow", on);
}

// Copies settings and nothing else. The caller must hold the lock, mark the picture dirty and
// rebuild the scale.
void CXAMLGaugeObject::TakeScale(int startAngle, int endAngle, int majorDivisions, int minorDivisions, int labelStep,
                                 uint32_t scaleColour, bool showScale, bool inverted, double minimum, double maximum,
                                 const XAMLZone (&zones)[5]) {
    XAMLObjectState& s = m_state;
    s.startAngle = startAngle;
    s.endAngle = endAngle;
    s.majorDivisions = majorDivisions;
    s.minorDivisions = minorDivisions;
    s.labelStep = labelStep;
    s.scaleColour = scaleColour;
    s.showScale = showScale;
    s.inverted = inverted;
    s.minimum = minimum;
    s.maximum = maximum;
    for (int i = 0; i < 5; ++i) s.zones[i] = zones[i];
}

// The first argument refers to the field in m_state that keeps the colour. A colour set before the
// tree exists is just stored; Initialize then passes that same field with force, since the
// comparison alone would find nothing to do.
void CXAMLGaugeObject::SetElementColour(uint32_t& setting, uint32_t colour, bool force, const char* element) {
    Guard g(CXAMLHost::Lock());
    if (colour == setting && !force) return;
    setting = colour;
    m_dirty = true;
    if (Element* e = m_root ? m_root->FindName(element) : nullptr) e->fill = CXAMLHost::MakeSolidBrush(colour);
}

void CXAMLGaugeObject::SetNeedleColor(uint32_t colour) {
    SetElementColour(m_state.needleColour, colour, true, "ArrowColor");
}

void CXAMLGaugeObject::SetKnobColor(uint32_t colour, bool force) {
    SetElementColour(m_state.knobColour, colour, force, "KnobBigColor");
}

void CXAMLGaugeObject::SetUnits(std::u16string_view units) {
    Guard g(CXAMLHost::Lock());
    SetStateText(m_state.units, units);
    m_dirty = true;
    // The element gets the text as stored in the state, so the two can't differ.
    if (Element* e = m_root ? m_root->FindName("EngUnit") : nullptr)
        e->text = plat::ToUtf8(std::u16string(m_state.units));
}

void CXAMLGaugeObject::SetScale(int startAngle, int endAngle, int majorDivisions, int minorDivisions, int labelStep,
                                uint32_t scaleColour, bool showScale, bool inverted, double minimum, double maximum,
                                const XAMLZone (&zones)[5], bool force) {
    Guard g(CXAMLHost::Lock());
    XAMLObjectState& s = m_state;
    // A rebuild recreates every tick and label, so identical settings are caught first. The flags
    // are compared as truth values because the state does not keep them as bool.
    bool same = s.startAngle == startAngle && s.endAngle == endAngle && s.majorDivisions == majorDivisions &&
                s.minorDivisions == minorDivisions && s.labelStep == labelStep && s.scaleColour == scaleColour &&
                (s.showScale != 0) == showScale && (s.inverted != 0) == inverted && s.minimum == minimum &&
                s.maximum == maximum;
    for (int i = 0; i < 5 && same; ++i)
        same = s.zones[i].startPercent == zones[i].startPercent && s.zones[i].endPercent == zones[i].endPercent &&
               s.zones[i].enabled == zones[i].enabled && s.zones[i].colour == zones[i].colour;
    if (same && !force) return;
    TakeScale(startAngle, endAngle, majorDivisions, minorDivisions, labelStep, scaleColour, showScale, inverted,
              minimum, maximum, zones);
    // The next font and format settings differ from these and reach the new labels.
    s.scaleFontSize = -1;
    s.numberFormat[0] = 0;
    m_dirty = true;
    // The new labels hold plain whole numbers without the configured font, so SetLabelFormat and
    // SetScaleFont have to follow this call. The needle is turned again because the same value has
    // another angle under new limits.
    if (m_root) {
        BuildCircularScale();
        TurnNeedle();
    }
}

void CXAMLGaugeObject::SetLabelFormat(double minimum, double maximum, std::u16string_view numberFormat,
                                      int variableType, int formatType) {
    Guard g(CXAMLHost::Lock());
    XAMLObjectState& s = m_state;
    // With the scale hidden there are no labels, and the new settings are not stored either.
    if (!s.showScale) return;
    if (s.minimum == minimum && s.maximum == maximum && numberFormat == std::u16string_view(s.numberFormat) &&
        s.variableType == variableType)
        return;
    s.minimum = minimum;
    s.maximum = maximum;
    SetStateText(s.numberFormat, numberFormat);
    s.variableType = variableType;
    s.formatType = formatType;
    m_dirty = true;
    WriteLabelTexts();
}

void CXAMLGaugeObject::SetScaleFont(std::u16string_view face, int size, bool italic, int weight, bool force) {
    Guard g(CXAMLHost::Lock());
    XAMLObjectState& s = m_state;
    if (!s.showScale) return;
    // After SetScale the stored size is -1, so the same font counts as new and reaches the fresh
    // labels.
    if (!force && face == std::u16string_view(s.scaleFontFace) && size == s.scaleFontSize &&
        italic == (s.scaleFontItalic != 0) && weight == s.scaleFontWeight)
        return;
    SetStateText(s.scaleFontFace, face);
    s.scaleFontSize = size;
    s.scaleFontItalic = italic;
    s.scaleFontWeight = weight;
    m_dirty = true;
    ApplyLabelFonts();
}

// ---- Bar gauges

namespace {

using plat::xaml::Align;
using plat::xaml::GridLength;
using plat::xaml::Visibility;

// Star lengths share the space in proportion: 25 beside 75 takes a quarter, and 0 takes none.
GridLength Star(double v) { return GridLength{GridLength::Unit::Star, v}; }

void SetVisible(Element* e, bool on) {
    if (e) e->visibility = on ? Visibility::Visible : Visibility::Collapsed;
}

// One geometry for both bars: positions run along the axis (x from the
// left, or y from the bottom), widths across it. "Control" stacks its bands
// across the axis; "Warnings" and "Bar" divide their cells along it.
struct BarAxis {
    // The sole setting; every method below chooses its side by it, so the bar code needs no second
    // version.
    bool vertical;

    double Length(const XAMLObjectState& s) const { return vertical ? s.height : s.width; }
    double Across(const XAMLObjectState& s) const { return vertical ? s.width : s.height; }
    // The margin that puts an element `along` from the axis' start and
    // `acrossEnd` from the far side across it.
    plat::xaml::Thickness Place(double along, double acrossEnd = 0) const {
        // The order is left, top, right, bottom. Place(30, 25) is 30 from the bottom and 25 from
        // the right when upright, 30 from the left and 25 from the bottom when lying.
        return vertical ? plat::xaml::Thickness{0, 0, acrossEnd, along} : plat::xaml::Thickness{along, 0, 0, acrossEnd};
    }
    // Inset by `along` at both ends of the axis and `across` on both sides.
    plat::xaml::Thickness Inset(double along, double across) const {
        return vertical ? plat::xaml::Thickness{across, along, across, along}
                        : plat::xaml::Thickness{along, across, along, across};
    }
    void Size(Element& e, double along, double across) const {
        e.width = vertical ? across : along;
        e.height = vertical ? along : across;
    }
    // The alignment that makes positions count from the axis' start.
    Align Start() const { return vertical ? Align::End : Align::Start; }
    void CentreAlong(Element& t) const {
        if (vertical) {
            t.vAlign = Align::Center;
            t.hAlign = Align::End;
        } else {
            t.textAlignment = plat::xaml::TextAlign::Center;
            t.hAlign = Align::Center;
        }
    }
    // Bands of "Control" by index: 0 holds zones and scale, 1 the slider, 2 the bar. For an
    // upright gauge they are columns, for a lying one rows; Cells is the other way round.
    std::vector<GridLength>& Bands(Element& control) const { return vertical ? control.columns : control.rows; }
    std::vector<GridLength>& Cells(Element& e) const { return vertical ? e.rows : e.columns; }
    // "Bar"'s filled cell: the first from the left, the second (lower) row.
    size_t FilledCell() const { return vertical ? 1 : 0; }
    // An index the template does not have is ignored.
    static void SetBand(std::vector<GridLength>& bands, size_t i, double star) {
        if (i < bands.size()) bands[i] = Star(star);
    }
    // A screen rectangle's lengths along and across the axis.
    int AlongLength(const RECT& r) const { return vertical ? r.bottom - r.top : r.right - r.left; }
    int AcrossLength(const RECT& r) const { return vertical ? r.right - r.left : r.bottom - r.top; }
    // The fraction f of the way along r, as a screen coordinate.
    int At(const RECT& r, double f) const {
        // Screen y grows downwards, so upright bars count back from the bottom. For a length of
        // 200 starting at 0, f = 0.25 gives x = 50 lying and y = 150 upright.
        const int d = static_cast<int>(std::lround(AlongLength(r) * f));
        return vertical ? r.bottom - d : r.left + d;
    }
    // The reverse of At. Points beyond the rectangle give less than 0 or more than 1, which the
    // caller must limit; an empty rectangle gives 0 instead of a division by zero.
    double FractionOf(const RECT& r, POINT p) const {
        const int len = AlongLength(r);
        if (len <= 0) return 0;
        return vertical ? double(r.bottom - p.y) / len : double(p.x - r.left) / len;
    }
};

// Digits before the decimal point, without the sign: 0 has 1, 100 has 3, -1250.5 has 4.
int WholeDigits(double v) {
    long long w = std::llabs(static_cast<long long>(v));
    int n = 1;
    while (w >= 10) {
        w /= 10;
        ++n;
    }
    return n;
}

}  // namespace

// Starts from the common base, not from the dial's Initialize, as a bar has no needle or arcs.
// Labels must exist before their fonts are set, and ShowBar comes before ResizeBar, which does
// nothing for a hidden bar. The setters are forced because m_state already holds the values they
// are given.
void CXAMLGaugeObjectLinear::Initialize(const XAMLObjectState& state) {
    Guard g(CXAMLHost::Lock());
    if (m_initialised) return;
    CXAMLObject::Initialize(state);
    if (!m_root) return;
    BuildBarScale();
    ApplyLabelFonts();
    ShowSlider(m_state.showSlider);
    SetBarBackColor(m_state.barBackColour, true);
    SetBarFillColor(m_state.barFillColour, true);
    SetKnobColor(m_state.knobColour, true);
    ShowBar(m_state.showBar, true);
    ResizeBar();
    m_dirty = true;
}

// Length left free at each end of the axis. Upright and 100 wide: m is 3, t is 50, e is 18, so the
// result is 33. Lying and 100 high, with a maximum of 100 and font size 12 (16 after the factor),
// it is (3 + 2) * 16 * 0.125 + 18 = 28.
double CXAMLGaugeObjectLinear::Offset() const {
    const XAMLObjectState& s = m_state;
    // Before the first label scaling the labels have the scale font size.
    const double size = m_labelFontSize != 0 ? m_labelFontSize : std::max(0, s.scaleFontSize);
    const double fontPixels = size * 1.3333333333333333;
    const double S = BarAxis{Vertical()}.Across(s);
    const double m = std::trunc(S / 3 * 0.1);
    const double t = std::trunc(HalfAway(S * 0.5));
    const double e = std::trunc(HalfAway(std::trunc(t - 2 * m) * 0.8 * 0.5));
    if (Vertical()) return e + 15;
    return (WholeDigits(s.maximum) + 2) * fontPixels * 0.125 + e;
}

// Rebuilds zones, ticks and labels from m_state; needs a tree, so callers check m_root first.
void CXAMLGaugeObjectLinear::BuildBarScale() {
    const XAMLObjectState& s = m_state;
    const BarAxis axis{Vertical()};
    const double off = Offset();
    Element* warnings = m_root->FindName("Warnings");
    Element* bar = m_root->FindName("Bar");
    Element* knob = m_root->FindName("Knob");
    Element* control = m_root->FindName("Control");
    // Zones, bar and knob get the same inset along the axis that the ticks start from; otherwise
    // the bar's end would not meet its tick.
    for (Element* e : {warnings, bar})
        if (e) e->margin = axis.Inset(off, 4);
    if (knob) knob->margin = axis.Inset(off, 0);
    Element* ticks = m_root->FindName("TickLayout");
    if (!ticks) return;
    ticks->ClearChildren();
    bool anyZone = false;
    for (const XAMLZone& z : s.zones) anyZone = anyZone || z.enabled;
    // With neither a zone nor a scale the band shrinks to 0 and leaves its space to slider and
    // bar.
    const bool warningsShown = anyZone || s.showScale;
    SetVisible(warnings, warningsShown);
    if (control) axis.SetBand(axis.Bands(*control), 0, warningsShown ? 50 : 0);
    // The template's own cells are emptied, as the zones are drawn as rectangles among the ticks
    // below.
    if (warnings)
        for (auto& b : axis.Cells(*warnings)) b = Star(0);
    const double L = axis.Length(s) - 2 * off;
    // A rectangle `along` long and `across` wide, `at` along the axis.
    auto rect = [&](double along, double across, double at, uint32_t colour) {
        auto r = plat::xaml::MakeElement(Kind::Rectangle);
        axis.Size(*r, along, across);
        r->hAlign = axis.Start();
        // Bottom alignment serves both directions: an upright bar counts its margin from there, a
        // lying one sets its marks on the band's lower edge.
        r->vAlign = Align::End;
        r->margin = axis.Place(at);
        r->fill = CXAMLHost::MakeSolidBrush(colour);
        ticks->Add(r);
    };
    // Zones are added before the ticks so that the ticks are painted over them.
    for (const XAMLZone& z : s.zones) {
        if (!z.enabled) continue;
        // An end above 100 percent is cut and a reversed zone gets length 0. With L = 200 and off
        // = 30, a zone from 80 to 120 is 40 long and starts at 190.
        const double e = std::min<double>(z.endPercent, 100);
        double length = std::max(0.0, L * (e - z.startPercent) * 0.01);
        double pos = L * z.startPercent * 0.01 + off;
        if (axis.vertical) {  // whole pixels from the bottom
            length = std::trunc(HalfAway(length));
            pos = std::trunc(HalfAway(pos));
        }
        rect(length, 20, pos, z.colour);
    }
    // A scale of fewer than two divisions or an empty range shows no ticks.
    if (!s.showScale || !Divisible(s)) return;
    const int minor = std::max(0, s.minorDivisions);
    // All ticks, major and minor: 5 major with 1 minor between them make 4 * 1 + 5 = 9. Divisible
    // guarantees at least two, so the step's division is valid; for L = 200 it is 25.
    const int n = (s.majorDivisions - 1) * minor + s.majorDivisions;
    const double step = L / (n - 1);
    double p = off;
    // Every (minor + 1)th tick is a major one and drawn twice as wide across the axis.
    for (int k = 0; k < n; ++k, p += step) rect(2, k % (minor + 1) == 0 ? 20 : 10, p, s.scaleColour);
    XAMLFormatParams fp;
    fp.variableType = s.variableType;
    fp.formatKind = s.formatType;
    // Distance between major ticks; with the numbers above 200 / 4 = 50, two steps of 25, so
    // labels and ticks coincide.
    const double D = L / (s.majorDivisions - 1);
    // The label cell's length along the axis.
    const int q =
        axis.vertical ? (s.width ? s.height * 50 / s.width : 0) : (s.naturalWidth ? s.width * 150 / s.naturalWidth : 0);
    for (int i = 0; i < s.majorDivisions; ++i) {
        if (!HasLabel(s, i)) continue;
        auto grid = plat::xaml::MakeElement(Kind::Grid);
        auto t = plat::xaml::MakeElement(Kind::TextBlock);
        t->name = "Label" + std::to_string(i);
        t->text = plat::ToUtf8(FormatXamlValue(CString(std::u16string(s.numberFormat)), LabelValue(s, i), fp).Str());
        t->foreground = CXAMLHost::MakeSolidBrush(s.scaleColour);
        axis.CentreAlong(*t);
        grid->hAlign = grid->vAlign = axis.Start();
        (axis.vertical ? grid->height : grid->width) = q;
        // For off = 30, D = 50 and a cell of 50, label 1 starts at 30 + 50 - 25 = 55 and its
        // middle lies at 80, on the tick.
        grid->margin = axis.Place(off + i * D - q / 2, 25);  // centred on its major tick
        grid->Add(t);
        ticks->Add(grid);
    }
}

// Share of the range from 0 to 100: for 0 to 200 the value 50 gives 25. Values outside stop at the
// ends, and an empty range gives 0.
double CXAMLGaugeObjectLinear::FillPercent() const {
    const XAMLObjectState& s = m_state;
    if (!(s.maximum > s.minimum)) return 0;
    const double v = std::clamp(s.value, s.minimum, s.maximum);
    return (v - s.minimum) / (s.maximum - s.minimum) * 100;
}

void CXAMLGaugeObjectLinear::ResizeBar() {
    if (!m_state.showBar) return;
    Element* bar = m_root->FindName("Bar");
    if (!bar) return;
    const BarAxis axis{Vertical()};
    const double p = FillPercent();
    // The filled and the empty cell share the bar as star lengths, 25 to 75 for 25 percent, so the
    // layout resizes the fill with the gauge.
    axis.SetBand(axis.Cells(*bar), axis.FilledCell(), p);
    axis.SetBand(axis.Cells(*bar), 1 - axis.FilledCell(), 100 - p);
}

void CXAMLGaugeObjectLinear::ShowSlider(bool on) {
    Guard g(CXAMLHost::Lock());
    m_state.showSlider = on;
    m_dirty = true;
    if (!m_root) return;
    const BarAxis axis{Vertical()};
    // A band of 0 gives the slider's space to the others; hiding the knob alone would leave a gap.
    if (Element* control = m_root->FindName("Control")) axis.SetBand(axis.Bands(*control), 1, on ? 50 : 0);
    SetVisible(m_root->FindName("Knob"), on);
}

void CXAMLGaugeObjectLinear::SetKnobColor(uint32_t colour, bool force) {
    Guard g(CXAMLHost::Lock());
    if (colour == m_state.knobColour && !force) return;
    m_state.knobColour = colour;
    if (Element* e = m_root ? m_root->FindName("KnobBigColor") : nullptr) {
        e->fill = CXAMLHost::MakeSolidBrush(colour);
        m_dirty = true;
    }
}

void CXAMLGaugeObjectLinear::ShowBar(bool on, bool force) {
    Guard g(CXAMLHost::Lock());
    if ((m_state.showBar != 0) == on && !force) return;
    // Stored before the tree is looked at, so a call made earlier still takes effect in
    // Initialize.
    m_state.showBar = on;
    m_dirty = true;
    Element* control = m_root ? m_root->FindName("Control") : nullptr;
    Element* bar = m_root ? m_root->FindName("Bar") : nullptr;
    if (!control || !bar) return;
    const BarAxis axis{Vertical()};
    axis.SetBand(axis.Bands(*control), 2, on ? 50 : 0);
    SetVisible(bar, on);
}

void CXAMLGaugeObjectLinear::SetBarBackColor(uint32_t colour, bool force) {
    SetElementColour(m_state.barBackColour, colour, force, "BarBackColor");
}

void CXAMLGaugeObjectLinear::SetBarFillColor(uint32_t colour, bool force) {
    SetElementColour(m_state.barFillColour, colour, force, "BarFillColor");
}

// Unlike the dial's, this makes no comparison and rebuilds at each call. The labels get their
// number format while being built, so the fonts alone are applied afterwards.
void CXAMLGaugeObjectLinear::SetScale(int startAngle, int endAngle, int majorDivisions, int minorDivisions,
                                      int labelStep, uint32_t scaleColour, bool showScale, bool inverted,
                                      double minimum, double maximum, const XAMLZone (&zones)[5], bool force) {
    Guard g(CXAMLHost::Lock());
    TakeScale(startAngle, endAngle, majorDivisions, minorDivisions, labelStep, scaleColour, showScale, inverted,
              minimum, maximum, zones);
    (void)force;
    m_dirty = true;
    if (m_root) {
        BuildBarScale();
        ApplyLabelFonts();
        ResizeBar();
    }
}

// A new size is applied at once; the labels are scaled at the next call
// with the same size, as the layout calls this at every pass.
void CXAMLGaugeObjectLinear::SetSize(int width, int height, int force) {
    Guard g(CXAMLHost::Lock());
    if (width != m_state.width || height != m_state.height || force) {
        m_state.width = width;
        m_state.height = height;
        CXAMLHost::Instance().ApplySize(*this);
    } else if (width != 0 || height != 0) {
        // For a width of 150, a reference of 100 and font 12 the labels get trunc(18.5) = 18.
        // Without a reference width the template's natural one is used.
        const int base = m_state.referenceWidth ? m_state.referenceWidth : m_state.naturalWidth;
        m_labelFontSize =
            base ? static_cast<float>(std::trunc(HalfAway(double(width) / base * m_state.scaleFontSize))) : 0;
        if (m_root) {
            m_root->width = width;
            m_root->height = height;
            // Must follow the new font size, because Offset reads it for a lying bar. The labels
            // are created anew here, so their size is set afterwards.
            BuildBarScale();
            ResizeBar();
            if (m_labelFontSize != 0)
                for (int i = 0; i < m_state.majorDivisions; ++i)
                    if (Element* e = m_root->FindName("Label" + std::to_string(i))) e->fontSize = m_labelFontSize;
        }
    }
    MakeBitmap();
    m_dirty = true;
}

void CXAMLGaugeObjectLinear::SetPosition(int x, int y) { CXAMLObject::SetPosition(x, y); }

void CXAMLGaugeObjectLinear::Draw(HDC dc) {
    Guard g(CXAMLHost::Lock());
    CXAMLObject::Draw(dc);
    Element* knob = m_root ? m_root->FindName("Knob") : nullptr;
    // Emptied at every draw, so a hidden slider leaves no old band behind for ThumbRect and
    // ValueAt.
    m_knobBand = RECT{};
    if (!knob || !m_state.showSlider || knob->visibility != Visibility::Visible) return;
    plat::xaml::Point o;
    if (!knob->OriginIn(m_root.get(), o)) return;
    // The knob's place in the tree moved to screen coordinates. It comes from the layout just
    // drawn, so thumb and dragging need a Draw before them.
    m_knobBand = RECT{m_state.x + static_cast<int>(o.x), m_state.y + static_cast<int>(o.y),
                      m_state.x + static_cast<int>(o.x + knob->box.w), m_state.y + static_cast<int>(o.y + knob->box.h)};
    const RECT t = ThumbRect();
    if (t.right <= t.left || t.bottom <= t.top) return;
    if (!m_knob) {
        // The knob is rendered once for its size and then only moved.
        XAMLObjectState k = m_state;
        k.variant = 1;
        k.backColour = m_state.knobColour;  // a bar's knob colour is its knob's back colour
        k.width = t.right - t.left;
        k.height = t.bottom - t.top;
        m_knob = std::make_unique<CXAMLNumericObject>(m_slot);
        m_knob->Initialize(k);
    }
    m_knob->SetSize(t.right - t.left, t.bottom - t.top, 0);
    m_knob->SetPosition(t.left, t.top);
    m_knob->Draw(dc);
}

RECT CXAMLGaugeObjectLinear::ThumbRect() const {
    // A thumb placed from outside takes precedence over the one computed from the value.
    if (m_thumbPlaced) return m_thumb;
    const RECT& b = m_knobBand;
    const BarAxis axis{Vertical()};
    // The thumb fills the band across and is two thirds of that along it.
    const int along = axis.AcrossLength(b) * 2 / 3;
    // Centres the thumb on the value. A lying band of 300 x 60 starting at x = 0 gives a thumb 40
    // long; at 25 percent it starts at 75 - 20 = 55 and ends at 95.
    const int start = axis.At(b, FillPercent() / 100) - along / 2;
    return axis.vertical ? RECT{b.left, start, b.right, start + along} : RECT{start, b.top, start + along, b.bottom};
}

// The value under a point, from the band of the last Draw. With a range of 0 to 200 and a lying
// band 300 long, 75 pixels from its left edge give 50. A drag beyond an end stays at that limit,
// and an empty band gives the minimum.
double CXAMLGaugeObjectLinear::ValueAt(POINT p) const {
    const double f = std::clamp(BarAxis{Vertical()}.FractionOf(m_knobBand, p), 0.0, 1.0);
    return m_state.minimum + f * (m_state.maximum - m_state.minimum);
}
