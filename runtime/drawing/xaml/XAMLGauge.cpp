#include "platform/platform.h"

#include "runtime/drawing/xaml/XAMLGauge.h"

#include "runtime/drawing/xaml/XAMLHost.h"

#include <cmath>
#include <cstdio>

using plat::xaml::Element;
using plat::xaml::Kind;
using plat::xaml::Transform;

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;
constexpr double kRad = 0.017453292519943295;

double HalfAway(double v) { return v >= 0 ? v + 0.5 : v - 0.5; }

Transform* NamedTransform(Transform* t, std::string_view name) {
    if (!t) return nullptr;
    if (t->name == name) return t;
    for (auto& c : t->children)
        if (auto* f = NamedTransform(c.get(), name)) return f;
    return nullptr;
}

Transform* NamedTransform(Element* e, std::string_view name) {
    if (!e) return nullptr;
    if (auto* t = NamedTransform(e->renderTransform.get(), name)) return t;
    for (auto& c : e->children)
        if (auto* t = NamedTransform(c.get(), name)) return t;
    return nullptr;
}

bool HasLabel(const XAMLObjectState& s, int i) { return s.labelStep != 0 && i % s.labelStep == 0; }

// Whether the scale can be divided: two major ticks at least and a range.
bool Divisible(const XAMLObjectState& s) { return s.majorDivisions >= 2 && s.maximum > s.minimum; }

double LabelValue(const XAMLObjectState& s, int i) {
    const double step = (s.maximum - s.minimum) / (s.majorDivisions - 1);
    return s.inverted ? s.maximum - i * step : s.minimum + i * step;
}

} // namespace

double CXAMLGaugeObject::Sweep(int startAngle, int endAngle) {
    double sweep = endAngle - startAngle;
    if (sweep < 0) sweep += 360;
    return sweep;
}

double CXAMLGaugeObject::AngleOf(const XAMLObjectState& s, double value) {
    const double sweep = Sweep(s.startAngle, s.endAngle);
    if (!(s.maximum > s.minimum)) return s.inverted ? s.endAngle : s.startAngle;
    // The needle moves continuously, also over a range below one unit.
    const double f = std::clamp((value - s.minimum) / (s.maximum - s.minimum), 0.0, 1.0);
    return s.inverted ? s.endAngle - f * sweep : s.startAngle + f * sweep;
}

void CXAMLGaugeObject::Initialize(const XAMLObjectState& state) {
    Guard g(CXAMLHost::Lock());
    if (m_initialised) return;
    CXAMLObject::Initialize(state);
    if (!m_root) return;
    BuildCircularScale();
    ShowSlider(m_state.showSlider);
    ApplyLabelFonts();
    TurnNeedle();
    SetNeedleColor(m_state.needleColour);
    ShowNeedle(m_state.showNeedle);
    ShowNeedleShadow(m_state.showNeedleShadow);
    SetKnobColor(m_state.knobColour, true);
    SetUnits(m_state.units);
    WriteLabelTexts();
    // Label sizes against the natural and the reference width.
    if (m_state.width != 0 && m_state.showScale && m_state.scaleFontSize) {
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

void CXAMLGaugeObject::BuildWarningArcs() {
    Element* warnings = m_root->FindName("Warnings");
    if (!warnings) return;
    warnings->ClearChildren();
    const XAMLObjectState& s = m_state;
    const double sweep = Sweep(s.startAngle, s.endAngle);
    for (const XAMLZone& z : s.zones) {
        if (!z.enabled) continue;
        const double a = z.startPercent * sweep * 0.01, b = z.endPercent * sweep * 0.01;
        const double t1 = s.inverted ? s.endAngle - b - 90 : s.startAngle + a - 90;
        const double t2 = s.inverted ? s.endAngle - a - 90 : s.startAngle + b - 90;
        double d = t2 - t1;
        if (d < 0) d += 360;
        const int large = d > 180 ? 1 : 0;
        char data[160];
        std::snprintf(data, sizeof data, "M%f,%f A%f,%f 1 %d 1 %f,%f", std::cos(t1 * kRad) * 100,
                      std::sin(t1 * kRad) * 100, 100.0, 100.0, large, std::cos(t2 * kRad) * 100, std::sin(t2 * kRad) * 100);
        auto path = plat::xaml::MakeElement(Kind::Path);
        path->data = data;
        path->strokeThickness = 12;
        path->canvasLeft = 100;
        path->canvasTop = 100;
        path->stroke = CXAMLHost::MakeSolidBrush(z.colour);
        warnings->Add(path);
    }
}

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
    BuildWarningArcs();
    // A scale of fewer than two divisions or an empty range shows no ticks.
    if (!s.showScale || !Divisible(s)) return;
    const double W = s.naturalWidth, H = s.naturalHeight;
    const double majorLen = W * 0.05, minorLen = H * 0.025, thick = W * 0.008, radius = W * 0.3;
    const double majorStep = Sweep(s.startAngle, s.endAngle) / (s.majorDivisions - 1.0);
    const double minorStep = majorStep / (s.minorDivisions + 1.0);
    double phi = s.startAngle + 90;
    if (phi >= 360) phi -= 360;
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
            t->name = "Label" + std::to_string(i);
            t->text = std::to_string(static_cast<long long>(HalfAway(LabelValue(s, i))));
            t->textAlignment = plat::xaml::TextAlign::Center;
            t->hAlign = t->vAlign = plat::xaml::Align::Center;
            t->foreground = CXAMLHost::MakeSolidBrush(s.scaleColour);
            auto tr = std::make_shared<Transform>();
            tr->kind = Transform::Kind::Translate;
            tr->x = static_cast<float>(-std::cos(phi * kRad) * radius);
            tr->y = static_cast<float>(-std::sin(phi * kRad) * radius);
            t->renderTransform = tr;
            labels->Add(t);
        }
        if (i != s.majorDivisions - 1)
            for (int k = 1; k <= s.minorDivisions; ++k) tick(phi + k * minorStep, minorLen);
        phi += majorStep;
    }
}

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

double CXAMLGaugeObject::NeedleDegrees() const {
    Transform* t = NamedTransform(m_root.get(), "ArrowRotation");
    return t ? t->angle : 0;
}

void CXAMLGaugeObject::TurnNeedle() {
    const double angle = static_cast<float>(AngleOf(m_state, m_state.value));
    for (const char* n : {"ArrowRotation", "ArrowShadowRotation"})
        if (Transform* t = NamedTransform(m_root.get(), n)) t->angle = angle;
}

void CXAMLGaugeObject::SetValue(double value, bool force) {
    Guard g(CXAMLHost::Lock());
    if (value == m_state.value && !force) return;
    m_state.value = value;
    m_dirty = true;
    if (m_root) TurnNeedle();
}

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

void CXAMLGaugeObject::SetNeedleColor(uint32_t colour) {
    Guard g(CXAMLHost::Lock());
    m_state.needleColour = colour;
    m_dirty = true;
    if (Element* e = m_root ? m_root->FindName("ArrowColor") : nullptr) e->fill = CXAMLHost::MakeSolidBrush(colour);
}

void CXAMLGaugeObject::SetKnobColor(uint32_t colour, bool force) {
    Guard g(CXAMLHost::Lock());
    if (colour == m_state.knobColour && !force) return;
    m_state.knobColour = colour;
    m_dirty = true;
    if (Element* e = m_root ? m_root->FindName("KnobBigColor") : nullptr) e->fill = CXAMLHost::MakeSolidBrush(colour);
}

void CXAMLGaugeObject::SetUnits(std::u16string_view units) {
    Guard g(CXAMLHost::Lock());
    SetStateText(m_state.units, units);
    m_dirty = true;
    if (Element* e = m_root ? m_root->FindName("EngUnit") : nullptr) e->text = plat::ToUtf8(std::u16string(m_state.units));
}

void CXAMLGaugeObject::SetScale(int startAngle, int endAngle, int majorDivisions, int minorDivisions, int labelStep,
                                uint32_t scaleColour, bool showScale, bool inverted, double minimum, double maximum,
                                const XAMLZone (&zones)[5], bool force) {
    Guard g(CXAMLHost::Lock());
    XAMLObjectState& s = m_state;
    bool same = s.startAngle == startAngle && s.endAngle == endAngle && s.majorDivisions == majorDivisions &&
                s.minorDivisions == minorDivisions && s.labelStep == labelStep && s.scaleColour == scaleColour &&
                (s.showScale != 0) == showScale && (s.inverted != 0) == inverted && s.minimum == minimum &&
                s.maximum == maximum;
    for (int i = 0; i < 5 && same; ++i)
        same = s.zones[i].startPercent == zones[i].startPercent && s.zones[i].endPercent == zones[i].endPercent &&
               s.zones[i].enabled == zones[i].enabled && s.zones[i].colour == zones[i].colour;
    if (same && !force) return;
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
    // The next font and format settings differ from these and reach the new labels.
    s.scaleFontSize = -1;
    s.numberFormat[0] = 0;
    m_dirty = true;
    if (m_root) {
        BuildCircularScale();
        TurnNeedle();
    }
}

void CXAMLGaugeObject::SetLabelFormat(double minimum, double maximum, std::u16string_view numberFormat,
                                      int variableType, int formatType) {
    Guard g(CXAMLHost::Lock());
    XAMLObjectState& s = m_state;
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
