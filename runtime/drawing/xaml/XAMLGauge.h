// The dial gauge visual: a gauge template completed by code with ticks,
// labels and warning arcs, its needle turned to the value.
#pragma once

#include "runtime/drawing/xaml/XAMLObject.h"

class CXAMLGaugeObject : public CXAMLObject {
public:
    using CXAMLObject::CXAMLObject;

    void Initialize(const XAMLObjectState& state) override;

    void SetValue(double value, bool force);
    void SetNeedleAngle(double radians);
    void ShowSlider(bool on);
    void ShowNeedle(bool on);
    void ShowNeedleShadow(bool on);
    void SetNeedleColor(uint32_t colour);
    void SetKnobColor(uint32_t colour, bool force);
    void SetUnits(std::u16string_view units);
    void SetScale(int startAngle, int endAngle, int majorDivisions, int minorDivisions, int labelStep,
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

private:
    void BuildCircularScale();
    void BuildWarningArcs();
    void WriteLabelTexts();
    void ApplyLabelFonts();
    void TurnNeedle();
    void Show(const char* name, bool on);
};
