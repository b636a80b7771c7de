// CXAMLDrawButton: a push, check or radio button whose face is a shared XAML
// visual per state (normal, pressed, latched); the caption stays GDI text on
// top. Stored under the type name "XAMLDrawButton" with the button's settings.
#pragma once

#include "runtime/drawing/controls/DrawButton.h"
#include "runtime/drawing/core/ReferenceWidth.h"
#include "runtime/drawing/xaml/XAMLObject.h"

#include <memory>

class CXAMLDrawButton : public CDrawButton, public IReferenceWidth {
    DECLARE_SERIAL(CXAMLDrawButton)
public:
    CXAMLDrawButton();
    explicit CXAMLDrawButton(const RECT& rect);
    ~CXAMLDrawButton() override;

    // The button's stored forms; loaded settings build new visuals.
    void SerializeXML(markup::CMarkupArchive& ar) override;
    void Serialize(CArchive& ar) override;
    BOOL RecalcLayout(BOOL value) override;
    void Draw(HDC dc) override;
    void DrawText(HDC dc) override;
    CDrawObj* Clone(IDrawScreen* screen) override;
    CDrawObj* ConvertFromXAML(IDrawScreen* screen) override { return ConvertToClassic(screen); }
    CDrawObj* ConvertToXAML(IDrawScreen*) override { return nullptr; }
    BOOL IsXAMLObject() override { return TRUE; }
    int GetStateImage() override { return 153; }
    void SetAlphaLevel(BYTE level) override;
    void SetBrushColor(COLORREF colour) override;
    void SetGradientColor(COLORREF colour) override;
    void SetGradient(BYTE kind) override;

    void ResetReferenceWidth() override { m_referenceWidth = DrawRectWidth(); }
    // The classic button of this one, or null when its kind has none.
    CDrawObj* ConvertToClassic(IDrawScreen* screen);
    // The template kind of a classic style code (two tables), 0 when not listed.
    static int MapStyleCode(int code);
    static int MapStyleCodeEx(int code);
    // The classic "PushStyleEx2" of a template kind, -1 when it has none.
    static int ClassicStyleOf(int kind, COLORREF gradient);
    // The variant the button shows now: 0 normal, 1 pressed, 2 latched.
    int ShownVariant() const;
    IXAMLObject* Visual(int variant) const { return m_visuals[variant].get(); }
    int ReferenceWidth() const { return m_referenceWidth; }
    void SetReferenceWidth(int w) { m_referenceWidth = w; }

private:
    void BuildVisual(int variant);
    void DropVisuals();
    int DrawRectWidth() const { return std::abs(DrawRect.right - DrawRect.left); }
    template <class F>
    void ForEachVisual(F f) {
        for (auto& v : m_visuals)
            if (v) f(*v);
    }

    std::unique_ptr<IXAMLObject> m_visuals[3];
    bool m_visualsBuilt = false;
    int m_referenceWidth = 0;
};
