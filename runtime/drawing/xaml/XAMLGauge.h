// The dial gauge visual: a gauge template completed by code with ticks,
// labels and warning arcs, its needle turned to the value.
#pragma once

#include "runtime/drawing/xaml/XAMLObject.h"

#include <memory>

class CXAMLGaugeObject : public CXAMLObject {
public:
    using CXAMLObject::CXAMLObject;

    void Initialize(const XAMLObjectState& state) override;

    virtual void SetValue(double value, bool force);
    virtual void SetNeedleAngle(double radians);
    virtual void ShowSlider(bool on);
    void ShowNeedle(bool on);
    void ShowNeedleShadow(bool on);
    void SetNeedleColor(uint32_t colour);
    virtual void SetKnobColor(uint32_t colour, bool force);
    void SetUnits(std::u16string_view units);
    virtual void SetScale(int startAngle, int endAngle, int majorDivisions, int minorDivisions, int labelStep,
                          uint32_t scaleColour, bool showScale, bool inverted, double minimum, double maximum,
                          const XAMLZone (&zones)[5], bool force);
    void SetLabelFormat(double minimum, double maximum, std::u16string_view numberFormat, int variableType,
                        int formatType);
    void SetScaleFont(std::u16string_view face, int size, bool italic, int weight, bool force);

    // The gauge angle of the needle (degrees clockwise from straight up).
    double NeedleDegrees() const;
    // Sweep of the scale in degrees, 0 to 360.
    static double Sweep(int startAngle, int endAngle);
    // The gauge angle of a value on a scale; the start angle when the range is empty.
    static double AngleOf(const XAMLObjectState& s, double value);

    virtual void ShowBar(bool, bool) {}
    virtual void SetBarBackColor(uint32_t, bool) {}
    virtual void SetBarFillColor(uint32_t, bool) {}

protected:
    void BuildCircularScale();
    void BuildWarningArcs();
    void WriteLabelTexts();
    void ApplyLabelFonts();
    void TurnNeedle();
    void Show(const char* name, bool on);
    // The scale's settings taken into the state.
    void TakeScale(int startAngle, int endAngle, int majorDivisions, int minorDivisions, int labelStep,
                   uint32_t scaleColour, bool showScale, bool inverted, double minimum, double maximum,
                   const XAMLZone (&zones)[5]);
    // A colour setting taken (unless unchanged and not forced) and filled
    // into its element of the built visual.
    void SetElementColour(uint32_t& setting, uint32_t colour, bool force, const char* element);
    // A new value shown in the built visual: the dial turns its needle.
    virtual void ShowValue() { TurnNeedle(); }
    const plat::xaml::Element* MovingPart() const override;
};

// The horizontal bar gauge: ticks, labels and zones along x, the bar
// filled from the left, and a knob visual drawn at the thumb position.
class CXAMLGaugeObjectLinear : public CXAMLGaugeObject {
public:
    using CXAMLGaugeObject::CXAMLGaugeObject;

    void Initialize(const XAMLObjectState& state) override;
    void Draw(HDC dc) override;
    void SetSize(int width, int height, int force) override;
    void SetPosition(int x, int y) override;
    void SetNeedleAngle(double radians) override { m_state.needleAngle = radians; }
    void ShowSlider(bool on) override;
    void SetKnobColor(uint32_t colour, bool force) override;
    void SetScale(int startAngle, int endAngle, int majorDivisions, int minorDivisions, int labelStep,
                  uint32_t scaleColour, bool showScale, bool inverted, double minimum, double maximum,
                  const XAMLZone (&zones)[5], bool force) override;
    void ShowBar(bool on, bool force) override;
    void SetBarBackColor(uint32_t colour, bool force) override;
    void SetBarFillColor(uint32_t colour, bool force) override;

    // The knob band in screen coordinates (valid after a draw).
    RECT KnobBand() const { return m_knobBand; }
    // The value at a screen point along the knob band.
    double ValueAt(POINT p) const;
    // Where the thumb is drawn (valid after a draw), unless the owner places
    // it (SetThumbRect, screen coordinates).
    RECT ThumbRect() const;
    void SetThumbRect(const RECT& thumb) {
        m_thumb = thumb;
        m_thumbPlaced = true;
    }
    float LabelFontSize() const { return m_labelFontSize; }
    double FillPercent() const;

protected:
    virtual bool Vertical() const { return false; }
    void BuildBarScale();
    void ResizeBar();
    void ShowValue() override { ResizeBar(); }
    // The bar's fill changes the layout.
    const plat::xaml::Element* MovingPart() const override { return nullptr; }
    double Offset() const;

    std::unique_ptr<CXAMLNumericObject> m_knob;
    RECT m_knobBand{};
    RECT m_thumb{};
    bool m_thumbPlaced = false;
    float m_labelFontSize = 0;
};

// The vertical bar gauge: the same along y, filled from the bottom.
class CXAMLGaugeObjectVertical : public CXAMLGaugeObjectLinear {
public:
    using CXAMLGaugeObjectLinear::CXAMLGaugeObjectLinear;

protected:
    bool Vertical() const override { return true; }
};
