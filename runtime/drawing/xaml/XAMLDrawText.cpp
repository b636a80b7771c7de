// The XAML text object: its visual, the rectangle's settings carried into it,
// and both stored forms.
#include "platform/platform.h"

#include "runtime/drawing/xaml/XAMLDrawText.h"

#include "runtime/drawing/xaml/XAMLKinds.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"

#include <cstdlib>

// Draws a rectangle object's text, font, colours, border and fill level through one XAML visual.
// BuildVisuals hands over all settings at once, at the first layout and again after a load. In
// between, the setters update the rectangle's members and then pass the change on if the visual
// exists; before that, the members alone are enough. Draw refreshes the text just before painting
// the visual.
IMPLEMENT_SERIAL(CXAMLDrawText, CDrawRect, 0)

CXAMLDrawText::CXAMLDrawText() : CXAMLDrawText(RECT{0, 0, 100, 30}) {}

CXAMLDrawText::CXAMLDrawText(const RECT& rect) : CDrawRect(rect) {
    ArgbColors = 1;
    // Colours are held with an alpha byte on top here, 0xFF000000 being opaque black;
    // ConvertToClassic takes that byte off again.
    BorderColor = 0xFF000000;
    Brush.lbColor = static_cast<COLORREF>(XamlOpaque(Brush.lbColor));
    Pen.lopnColor = static_cast<COLORREF>(XamlOpaque(Pen.lopnColor));
    ExtFillGradColor = static_cast<COLORREF>(XamlOpaque(ExtFillGradColor));
    ExtFillBrush.lbColor = static_cast<COLORREF>(XamlOpaque(ExtFillBrush.lbColor));
}

CXAMLDrawText::~CXAMLDrawText() = default;

void CXAMLDrawText::BuildVisuals() {
    XAMLObjectState s{};
    s.reserved = -1;
    s.kind = 14;
    s.variant = -1;
    s.width = std::abs(DrawRect.right - DrawRect.left);
    s.height = std::abs(DrawRect.bottom - DrawRect.top);
    s.x = DrawRect.left;
    s.y = DrawRect.top;
    s.alpha = AlphaLevel;
    // Translation needs a screen; without one, or with NoTranslate set, the stored text is shown.
    // DrawText makes the same choice.
    SetStateText(s.text, (NoTranslate || !Screen ? Text : GetTranslatedText(Text)).Str());
    s.foreColour = Pen.lopnColor;
    s.backColour = Brush.lbColor;
    s.gradientColour = ExtFillGradColor;
    s.gradientStyle = ExtFillGrad;
    s.fillColour = ExtFillBrush.lbColor;
    s.fillLevel = static_cast<int16_t>(ExtFillValue);
    s.fillDirection = static_cast<uint8_t>(ExtFill);
    s.borderWidth = BorderThickness;
    s.borderColour = BorderColor;
    s.textAlign = GetTextAlign();
    s.textMarginLeft = XOffset;
    s.textMarginTop = YOffset;
    // The width of the first build becomes the reference; 0 means not yet taken. Later builds
    // reuse it, so a resized object still reports its original width.
    if (m_referenceWidth == 0) m_referenceWidth = s.width;
    s.referenceWidth = m_referenceWidth;
    if (Font) {
        SetStateText(s.fontFace, std::u16string_view(Font->lfFaceName));
        // A negative lfHeight means character height and a positive one cell height; the sign is
        // dropped, so -16 gives 16.
        s.fontSize = std::abs(Font->lfHeight);
        s.italic = Font->lfItalic ? 1 : 0;
        s.fontWeight = Font->lfWeight;
    } else {
        SetStateText(s.fontFace, u"Tahoma");
        s.fontSize = 11;
        s.fontWeight = 400;
    }
    m_visual = std::make_unique<CXAMLObject>(XamlCanvasOf(Screen));
    m_visual->Initialize(s);
    // The fill level reaches the tree only through its setter.
    m_visual->SetFillColor(s.fillColour, 1);
    m_visual->SetFillLevel(s.fillLevel, s.fillDirection, 1);
    m_visualBuilt = true;
}

// Loading just drops the visual. The next RecalcLayout, or Draw if it comes first, builds one from
// the loaded settings; storing leaves the visual alone.
void CXAMLDrawText::SerializeXML(markup::CMarkupArchive& ar) {
    CDrawRect::SerializeXML(ar);
    if (ar.IsStoring()) return;
    m_visual.reset();
    m_visualBuilt = false;
}

void CXAMLDrawText::Serialize(CArchive& ar) {
    CDrawRect::Serialize(ar);
    if (ar.IsStoring()) return;
    m_visual.reset();
    m_visualBuilt = false;
}

BOOL CXAMLDrawText::RecalcLayout(BOOL value) {
    const BOOL r = CDrawRect::RecalcLayout(value);
    // Building comes before the two calls below, which use the visual without a null check.
    if (!m_visualBuilt) BuildVisuals();
    m_visual->SetPosition(DrawRect.left, DrawRect.top);
    m_visual->SetSize(std::abs(DrawRect.right - DrawRect.left), std::abs(DrawRect.bottom - DrawRect.top), 0);
    return r;
}

void CXAMLDrawText::Draw(HDC dc) {
    if (!IsVisible()) return;
    RECT bounds = GetBoundingRect();
    InflateRect(&bounds, 1, 1);
    if (!RectVisible(dc, &bounds) || !FirePrePaint(dc)) return;
    if (!m_visualBuilt) RecalcLayout(TRUE);
    // Must precede the visual's Draw, or a changed text would appear one paint late.
    DrawText(dc);
    m_visual->Draw(dc);
}

// Paints nothing itself, hence the unused device context: it puts the current text into the
// visual.
void CXAMLDrawText::DrawText(HDC) {
    if (m_visual) m_visual->SetText((NoTranslate || !Screen ? Text : GetTranslatedText(Text)).Str(), 0);
}

CDrawObj* CXAMLDrawText::Clone(IDrawScreen* screen) {
    ValidateBrushStyles();
    auto* copy = new CXAMLDrawText(LogicalRect);
    // Without this the copy would take its own width at its first build as the reference.
    copy->m_referenceWidth = m_referenceWidth;
    return FinishClone(copy, screen);
}

void CXAMLDrawText::SetLogFont(const LOGFONTW& f) {
    CDrawRect::SetLogFont(f);
    if (m_visual)
        m_visual->SetFont(std::u16string_view(f.lfFaceName), std::abs(f.lfHeight), f.lfItalic != 0, f.lfWeight, 0);
}
void CXAMLDrawText::SetPenColor(COLORREF c) {
    CDrawRect::SetPenColor(c);
    if (m_visual) m_visual->SetForeColor(c, 0);
}
void CXAMLDrawText::SetAlphaLevel(BYTE level) {
    CDrawRect::SetAlphaLevel(level);
    if (m_visual) m_visual->SetAlpha(level, 0);
}
void CXAMLDrawText::SetBrushColor(COLORREF c) {
    CDrawRect::SetBrushColor(c);
    // The brush colour is one end of the gradient, so colour pair and kind are passed together,
    // read after the base setter has stored them.
    if (m_visual) m_visual->SetGradient(Brush.lbColor, ExtFillGradColor, ExtFillGrad, 0);
}
void CXAMLDrawText::SetGradientColor(COLORREF c) {
    CDrawRect::SetGradientColor(c);
    if (m_visual) m_visual->SetGradient(Brush.lbColor, ExtFillGradColor, ExtFillGrad, 0);
}
void CXAMLDrawText::SetGradient(BYTE kind) {
    CDrawRect::SetGradient(kind);
    if (m_visual) m_visual->SetGradient(Brush.lbColor, ExtFillGradColor, ExtFillGrad, 0);
}
void CXAMLDrawText::SetBorderThickness(BYTE t) {
    CDrawRect::SetBorderThickness(t);
    if (m_visual) m_visual->SetBorderWidth(t, 0);
}
void CXAMLDrawText::SetXOffset(WORD offset) {
    CDrawRect::SetXOffset(offset);
    if (m_visual) m_visual->SetTextMarginLeft(XOffset, 0);
}
void CXAMLDrawText::SetYOffset(WORD offset) {
    CDrawRect::SetYOffset(offset);
    if (m_visual) m_visual->SetTextMarginTop(YOffset, 0);
}
void CXAMLDrawText::SetExtFillColor(COLORREF c) {
    CDrawRect::SetExtFillColor(c);
    if (m_visual) m_visual->SetFillColor(c, 0);
}
void CXAMLDrawText::SetFillLevel(int level) {
    ExtFillValue = static_cast<SHORT>(level);
    if (m_visual) m_visual->SetFillLevel(level, ExtFill, 0);
}
BOOL CXAMLDrawText::OnExtFillChanged(BOOL value) {
    const BOOL r = CDrawRect::OnExtFillChanged(value);
    // Takes the level the animation left in ExtFillValue, together with its direction.
    if (m_visual) m_visual->SetFillLevel(ExtFillValue, ExtFill, 0);
    return r;
}

void CXAMLDrawText::SetTextAlign(int code) {
    CDrawRect::SetTextAlign(code);
    // Passes on what the rectangle made of the code, not the code itself.
    if (m_visual) m_visual->SetTextAlign(GetTextAlign(), 0);
}

// Returns a new plain rectangle, which the caller has to take over, and leaves this object as it
// is. The masks drop the alpha byte copied along: 0xFF102030 becomes 0x00102030. They must follow
// CopyFrom, which brings in the colours.
CDrawObj* CXAMLDrawText::ConvertToClassic(IDrawScreen* screen) {
    auto* r = new CDrawRect(LogicalRect);
    r->CopyFrom(*this, screen);
    r->ArgbColors = 0;
    r->Pen.lopnColor &= 0x00FFFFFF;
    r->Brush.lbColor &= 0x00FFFFFF;
    r->ExtFillGradColor &= 0x00FFFFFF;
    r->ShapeKind = CDrawRect::rect;
    XamlAnimationColours(*r, false);
    return r;
}
