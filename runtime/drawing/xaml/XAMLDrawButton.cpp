// The XAML button: style codes mapped to templates, one shared visual per
// state, its layout, paint and stored forms, and the way back to the classic
// button.
#include "platform/platform.h"

#include "runtime/drawing/xaml/XAMLDrawButton.h"

#include "runtime/drawing/core/DrawScreen.h"
#include "runtime/drawing/xaml/XAMLKinds.h"
#include "runtime/drawing/core/KindSupport.h"
#include "runtime/foundation/GeneralHelpers.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"

#include <cstdlib>

// Paints a button as a XAML face with a GDI caption above it. Draw asks ShownVariant for the
// state, builds that state's visual on its first paint, and then lays the state image and the
// caption over it. The settings live in the inherited fields; a setter changes the field first and
// then passes the value to the visuals that exist, while a visual made later reads the fields in
// BuildVisual. Loading drops the visuals, so that the next paint builds them from the new
// settings.
IMPLEMENT_SERIAL(CXAMLDrawButton, CDrawButton, 0)

namespace {

// Classic colour words (system colours included) as opaque colours.
void MakeOpaque(CDrawObj& o, COLORREF& c) {
    (void)o;
    c = static_cast<COLORREF>(XamlOpaque(c));
}

}  // namespace

CXAMLDrawButton::CXAMLDrawButton() : CXAMLDrawButton(RECT{0, 0, 100, 40}) {}

CXAMLDrawButton::CXAMLDrawButton(const RECT& rect) : CDrawButton(rect) {
    // From here on the colour words carry an alpha byte. The base constructor has already filled
    // in its colours, so they are made opaque afterwards.
    ArgbColors = 1;
    MakeOpaque(*this, Brush.lbColor);
    MakeOpaque(*this, Pen.lopnColor);
    MakeOpaque(*this, ExtFillGradColor);
    if (PushStyleEx2 > 254) PushStyleEx2 = 1;
}

CXAMLDrawButton::~CXAMLDrawButton() = default;

// Runs of classic codes either share one kind or keep their order from a new start: 17 to 22
// become 8 to 13, so code 19 gives 8 + (19 - 17) = 10. Kind 0 is also the answer for codes outside
// the table.
int CXAMLDrawButton::MapStyleCode(int c) {
    if (c >= 2 && c <= 5) return 4;
    if (c >= 6 && c <= 9) return 1;
    if (c == 10) return 36;
    if (c == 11) return 3;
    if (c >= 12 && c <= 16) return 2;
    if (c >= 17 && c <= 22) return 8 + (c - 17);
    if (c == 23 || c == 24) return 6 + (c - 23);
    if (c >= 25 && c <= 27) return 20 + (c - 25);
    if (c >= 28 && c <= 31) return 24 + (c - 28);
    if (c == 32) return 23;
    return 0;
}

// The numbering differs from MapStyleCode, so a code must go to the table it belongs to: 45 gives
// 12 here and 0 there. Codes 44 and 46 share kind 11, 45 and 47 share kind 12.
int CXAMLDrawButton::MapStyleCodeEx(int c) {
    if (c == 2) return 36;
    if (c == 3 || c == 4) return 3;
    if (c >= 5 && c <= 12) return 4;
    if (c >= 13 && c <= 20) return 1;
    if (c >= 21 && c <= 40) return 2;
    if (c >= 41 && c <= 43) return 8 + (c - 41);
    if (c == 44 || c == 46) return 11;
    if (c == 45 || c == 47) return 12;
    if (c == 48) return 13;
    if (c == 49 || c == 50) return 6 + (c - 49);
    if (c >= 51 && c <= 53) return 20 + (c - 51);
    if (c >= 54 && c <= 57) return 24 + (c - 54);
    if (c == 58) return 23;
    return 0;
}

int CXAMLDrawButton::ClassicStyleOf(int kind, COLORREF gradient) {
    // The alpha byte is masked off, as an opaque 0xFF00FF00 would otherwise not match RGB(0, 255,
    // 0).
    const COLORREF g = gradient & 0x00FFFFFF;
    const COLORREF colours[4] = {RGB(255, 0, 0), RGB(255, 255, 0), RGB(0, 255, 0), RGB(2, 134, 175)};
    const int byColour[3][4] = {{16, 13, 15, 14}, {8, 5, 7, 6}, {22, 23, 24, 21}};
    const int row = kind == 1 ? 0 : kind == 2 ? 1 : kind == 4 ? 2 : -1;
    // Kinds 1, 2 and 4 have a classic style per colour. Kind 2 with green takes row 1, column 2
    // and gives 7; with an unlisted colour it falls through to the map below and gives 21.
    if (row >= 0)
        for (int i = 0; i < 4; ++i)
            if (g == colours[i]) return byColour[row][i];
    static const std::pair<int, int> map[] = {{0, 0},    {1, 14},   {2, 21},   {3, 4},    {4, 6},    {6, 103},
                                              {7, 104},  {8, 100},  {9, 101},  {10, 102}, {11, 116}, {12, 117},
                                              {13, 113}, {20, 107}, {21, 108}, {22, 115}, {23, 114}, {24, 120},
                                              {25, 110}, {26, 111}, {27, 112}, {36, 2}};
    for (auto& [k, classic] : map)
        if (k == kind) return classic;
    return -1;
}

int CXAMLDrawButton::ShownVariant() const {
    if (MechanicStyle == mechTristateHor || MechanicStyle == mechTristateVer) {
        // In the tristate styles Checked holds a state number and not a flag. Kind 23 has its
        // first two variants swapped, so state 0 shows variant 1 and state 1 shows variant 0.
        const int state = Checked;
        if (PushStyleEx2 == 23) return state == 0 ? 1 : state == 1 ? 0 : 2;
        return state <= 2 ? state : 0;
    }
    // Pressed is tested before latched, so a latched button still shows the press.
    if (Pressed || PressInProgress) return 1;
    if (Checked) return 2;
    return 0;
}

void CXAMLDrawButton::BuildVisual(int v) {
    XAMLObjectState s{};
    s.kind = PushStyleEx2;
    s.variant = v;
    s.width = std::abs(DrawRect.right - DrawRect.left);
    s.height = std::abs(DrawRect.bottom - DrawRect.top);
    s.x = DrawRect.left;
    s.y = DrawRect.top;
    s.alpha = AlphaLevel;
    s.backColour = Brush.lbColor;
    s.foreColour = Pen.lopnColor;
    s.gradientColour = ExtFillGradColor;
    s.gradientStyle = ExtFillGrad;
    // The first visual built fixes the reference width, and later ones reuse it. A button first
    // built 100 wide and then stretched to 200 still passes 100 for its other states.
    if (m_referenceWidth == 0) m_referenceWidth = s.width;
    s.referenceWidth = m_referenceWidth;
    m_visuals[v] = MakeSharedVisual(XamlCanvasOf(Screen));
    m_visuals[v]->Initialize(s);
    m_visualsBuilt = true;
}

void CXAMLDrawButton::DropVisuals() {
    for (auto& v : m_visuals) v.reset();
    m_visualsBuilt = false;
}

void CXAMLDrawButton::SerializeXML(markup::CMarkupArchive& ar) {
    CDrawButton::SerializeXML(ar);
    // The base class must have read the settings before the visuals go. Storing leaves them alone,
    // since nothing has changed.
    if (!ar.IsStoring()) DropVisuals();
}

void CXAMLDrawButton::Serialize(CArchive& ar) {
    CDrawButton::Serialize(ar);
    if (!ar.IsStoring()) DropVisuals();
}

BOOL CXAMLDrawButton::RecalcLayout(BOOL value) {
    const BOOL r = CDrawButton::RecalcLayout(value);
    // DrawRect is read after the base layout has run. The differences are made absolute because a
    // mirrored rectangle has its right edge left of its left edge.
    const int w = std::abs(DrawRect.right - DrawRect.left), h = std::abs(DrawRect.bottom - DrawRect.top);
    ForEachVisual([&](IXAMLObject& v) {
        v.SetPosition(DrawRect.left, DrawRect.top);
        v.SetSize(w, h, 0);
    });
    return r;
}

void CXAMLDrawButton::Draw(HDC dc) {
    if (!IsVisible()) return;
    RECT bounds = GetBoundingRect();
    InflateRect(&bounds, 1, 1);
    if (!RectVisible(dc, &bounds)) return;
    if (!FirePrePaint(dc)) return;
    DrawPen = Pen;
    DrawBrush = Brush;
    const int saved = drawkind::SaveAndClip(*this, dc);
    const int v = ShownVariant();
    // States that were never shown have no visual yet. The layout is run after the build so that
    // the new visual gets its position and size before it paints.
    if (!m_visuals[v]) {
        BuildVisual(v);
        RecalcLayout(TRUE);
    }
    m_visuals[v]->Draw(dc);
    const CString stateImage = GetStateImageName();
    if (!stateImage.IsEmpty()) DrawImage(dc, ImageRect, StateImages[stateImage.Str()], stateImage);
    DrawText(dc);
    if (saved) RestoreDC(dc, saved);
}

void CXAMLDrawButton::DrawText(HDC dc) {
    // The caption is GDI text over the face, in the text colour less its alpha.
    const LOGPEN pen = DrawPen;
    const DWORD argb = ArgbColors;
    DrawPen.lopnColor &= 0x00FFFFFF;
    DrawBrush.lbColor &= 0x00FFFFFF;
    // With the flag off the base class takes the masked words as plain colours. Flag and pen get
    // their earlier values back below, because the caller goes on using them.
    ArgbColors = 0;
    CDrawButton::DrawText(dc);
    ArgbColors = argb;
    DrawPen = pen;
    DrawBrush = Brush;
}

CDrawObj* CXAMLDrawButton::Clone(IDrawScreen* screen) {
    ValidateBrushStyles();
    auto* copy = new CXAMLDrawButton(LogicalRect);
    // The visuals belong to one button and are not handed over; the copy builds its own. It does
    // take the reference width, so its visuals get the same one as the original's.
    copy->m_referenceWidth = m_referenceWidth;
    return FinishClone(copy, screen);
}

void CXAMLDrawButton::SetAlphaLevel(BYTE level) {
    CDrawButton::SetAlphaLevel(level);
    ForEachVisual([&](IXAMLObject& v) { v.SetAlpha(level, 0); });
}

void CXAMLDrawButton::SetBrushColor(COLORREF colour) {
    CDrawButton::SetBrushColor(colour);
    ForEachVisual([&](IXAMLObject& v) { v.SetBackColor(colour, 0); });
}

void CXAMLDrawButton::SetGradientColor(COLORREF colour) {
    CDrawButton::SetGradientColor(colour);
    // The visual takes both colours and the gradient style together, so the fields are read after
    // the base call has stored the new one.
    ForEachVisual([&](IXAMLObject& v) { v.SetGradient(Brush.lbColor, ExtFillGradColor, ExtFillGrad, 0); });
}

void CXAMLDrawButton::SetGradient(BYTE kind) {
    CDrawButton::SetGradient(kind);
    ForEachVisual([&](IXAMLObject& v) { v.SetGradient(Brush.lbColor, ExtFillGradColor, ExtFillGrad, 0); });
}

CDrawObj* CXAMLDrawButton::ConvertToClassic(IDrawScreen* screen) {
    const int classic = ClassicStyleOf(PushStyleEx2, ExtFillGradColor);
    // The kind is checked before anything is allocated, so a kind without a classic counterpart,
    // such as 5, returns null and leaves nothing to free.
    if (classic < 0) return nullptr;
    auto* b = new CDrawButton(LogicalRect);
    b->CopyFrom(*this, screen);
    // CopyFrom brings over the XAML settings, so the corrections have to follow it: the alpha
    // bytes go (0xFF0000FF becomes 0x000000FF) and the template kind gives way to the classic
    // code.
    b->ArgbColors = 0;
    b->Pen.lopnColor &= 0x00FFFFFF;
    b->Brush.lbColor &= 0x00FFFFFF;
    b->ExtFillGradColor &= 0x00FFFFFF;
    b->PushStyleEx2 = static_cast<BYTE>(classic);
    XamlAnimationColours(*b, false);
    return b;
}
