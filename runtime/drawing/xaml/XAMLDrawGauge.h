// CXAMLDrawGauge: a gauge whose dial face is an XAML gauge visual; the
// settings, stored forms, variables, value logic and dragging are the plain
// gauge's. Stored under the type name "XAMLDrawGauge".
#pragma once

#include "runtime/drawing/controls/DrawGauge.h"
#include "runtime/drawing/core/ReferenceWidth.h"
#include "runtime/drawing/xaml/XAMLGauge.h"

#include <memory>

class CXAMLDrawGauge : public CDrawGaugeObj, public IReferenceWidth {
    DECLARE_SERIAL(CXAMLDrawGauge)
public:
    CXAMLDrawGauge();
    explicit CXAMLDrawGauge(const RECT& rect);
    ~CXAMLDrawGauge() override;

    BOOL RecalcLayout(BOOL value) override;
    void Draw(HDC dc) override;
    CDrawObj* Clone(IDrawScreen* screen) override;
    CDrawObj* ConvertFromXAML(IDrawScreen* screen) override { return ConvertToClassic(screen); }
    CDrawObj* ConvertToXAML(IDrawScreen*) override { return nullptr; }
    BOOL IsXAMLObject() override { return TRUE; }
    int GetStateImage() override { return 154; }
    void SetAlphaLevel(BYTE level) override;
    void SetBrushColor(COLORREF colour) override;
    void SetGradientColor(COLORREF colour) override;
    void SetGradient(BYTE kind) override;
    // A range variable moves the whole scale: labels and needle.
    void ApplyMinVariable() override;
    void ApplyMaxVariable() override;
    void SetMinValue(double value) override;
    void SetMaxValue(double value) override;
    void SetScaleFormat(const CString& format) override;
    void UpdateIndicatorPosition() override;
    // A new style replaces the visuals by those of its kind.
    void SetGaugeStyle(BYTE style) override;
    // The face is one bitmap: a new value repaints all of it.
    void InvalidateSliderAndBar() override { Invalidate(); }
    // The bar styles drag the thumb of their own visual; a press anywhere
    // on the dial's face turns the needle there.
    BOOL OnLButtonDown(UINT flags, POINT point) override;
    BOOL OnMouseMove(UINT flags, POINT point) override;
    BOOL OnLButtonUp(UINT flags, POINT point) override;
    void WriteSliderValue() override;
    void OnCancelMode() override;

    CDrawObj* ConvertToClassic(IDrawScreen* screen);
    void ResetReferenceWidth() override { m_referenceWidth = std::abs(LogicalRect.right - LogicalRect.left); }
    CXAMLGaugeObject* Visual() const { return m_visual.get(); }
    int ReferenceWidth() const { return m_referenceWidth; }
    // The bar's slider: the thumb (the press area, where the knob is drawn),
    // the track it is held in and the range the value spans.
    const RECT& ThumbRect() const { return m_thumb; }
    const RECT& TrackRect() const { return m_track; }
    const RECT& RangeRect() const { return m_range; }
    CXAMLGaugeObjectLinear* BarVisual() const { return dynamic_cast<CXAMLGaugeObjectLinear*>(m_visual.get()); }
    // Zone colours of a new XAML gauge (fixed: green, yellow, red, then two greys).
    static void InitXamlDefaults(CDrawGaugeObj& g);

private:
    void BuildVisuals();
    void LayoutSlider();
    void PlaceThumb();
    void DrawThumbText(HDC dc);
    void LabelUpdate();
    int LabelVariableType();

    std::unique_ptr<CXAMLGaugeObject> m_visual;
    int m_referenceWidth = 0;
    bool m_built = false;
    bool m_barDragging = false;
    RECT m_thumb{}, m_track{}, m_range{};
    void DragTo(POINT point);
    void PushScale();
    void PushColours();
    void WriteBarValue();
};
