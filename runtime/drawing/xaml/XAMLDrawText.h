// CXAMLDrawText: a rectangle object whose text, colours, border and fill
// level are drawn by one XAML visual. Stored under "XAMLDrawText" with the
// rectangle's settings.
#pragma once

#include "runtime/drawing/core/ReferenceWidth.h"
#include "runtime/drawing/shapes/DrawRect.h"
#include "runtime/drawing/xaml/XAMLObject.h"

#include <memory>

class CXAMLDrawText : public CDrawRect, public IReferenceWidth {
    DECLARE_SERIAL(CXAMLDrawText)
public:
    CXAMLDrawText();
    explicit CXAMLDrawText(const RECT& rect);
    ~CXAMLDrawText() override;
    // Not from the rectangles' pool: the object is larger.
    static void* operator new(size_t size) { return ::operator new(size); }
    static void operator delete(void* p, size_t) { ::operator delete(p); }

    // The rectangle's stored forms; loaded settings build a new visual.
    void SerializeXML(markup::CMarkupArchive& ar) override;
    void Serialize(CArchive& ar) override;
    BOOL RecalcLayout(BOOL value) override;
    void Draw(HDC dc) override;
    void DrawText(HDC dc) override;
    CDrawObj* Clone(IDrawScreen* screen) override;
    CDrawObj* ConvertFromXAML(IDrawScreen* screen) override { return ConvertToClassic(screen); }
    CDrawObj* ConvertToXAML(IDrawScreen*) override { return nullptr; }
    BOOL IsXAMLObject() override { return TRUE; }
    int GetStateImage() override { return 155; }
    int GetObjectInfo(CString& name, CString& typeText, BOOL noMarker) override {
        CDrawRect::GetObjectInfo(name, typeText, noMarker);
        return GetStateImage();
    }
    void SetLogFont(const LOGFONTW& font) override;
    void SetPenColor(COLORREF colour) override;
    void SetAlphaLevel(BYTE level) override;
    void SetBrushColor(COLORREF colour) override;
    void SetGradientColor(COLORREF colour) override;
    void SetGradient(BYTE kind) override;
    void SetBorderThickness(BYTE thickness) override;
    void SetXOffset(WORD offset) override;
    void SetYOffset(WORD offset) override;
    void SetExtFillColor(COLORREF colour) override;
    void SetTextAlign(int code) override;
    void SetTextRotation(int) override {}
    // The filling animation changed the level.
    BOOL OnExtFillChanged(BOOL value) override;

    void SetFillLevel(int level);
    void ResetReferenceWidth() override { m_referenceWidth = std::abs(DrawRect.right - DrawRect.left); }
    CDrawObj* ConvertToClassic(IDrawScreen* screen);
    IXAMLObject* Visual() const { return m_visual.get(); }
    int ReferenceWidth() const { return m_referenceWidth; }

private:
    void BuildVisuals();

    bool m_visualBuilt = false;
    int m_referenceWidth = 0;
    std::unique_ptr<CXAMLObject> m_visual;
};
