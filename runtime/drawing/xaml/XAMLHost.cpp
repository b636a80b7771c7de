// The XAML host: the templates of the program's XAML folder, the screens'
// canvases, template instances, the setting appliers and rendering.
#include "platform/platform.h"

#include "runtime/drawing/xaml/XAMLHost.h"

#include "platform/win32/PathMap.h"
#include "runtime/drawing/core/MaskFormat.h"
#include "runtime/drawing/xaml/XAMLObject.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

using plat::xaml::Brush;
using plat::xaml::Element;
using plat::xaml::Kind;

// ---- Key order ---------------------------------------------------------------

bool XAMLStateKeyLess::operator()(const XAMLObjectState& a, const XAMLObjectState& b) const {
// clang-format off
#define SHMI_KEY(f)             \
    if (a.f != b.f) return a.f < b.f;
    // The first differing field decides. Fields not listed, such as x, y, the text and the font,
    // never tell two states apart, so the shared-instance map takes states that differ only in
    // those as one key.
    SHMI_KEY(reserved) SHMI_KEY(kind) SHMI_KEY(width) SHMI_KEY(height) SHMI_KEY(variant)
    SHMI_KEY(backColour) SHMI_KEY(foreColour) SHMI_KEY(gradientColour) SHMI_KEY(fillColour) SHMI_KEY(borderColour)
    SHMI_KEY(gradientStyle) SHMI_KEY(alpha) SHMI_KEY(fillLevel) SHMI_KEY(fillDirection) SHMI_KEY(borderWidth)
    SHMI_KEY(textMarginLeft) SHMI_KEY(textMarginTop)
#undef SHMI_KEY
        // clang-format on
        return false;
}

// ---- Templates -------------------------------------------------------------

int CXAMLResources::TemplateId(int kind, int variant) {
    // Pairs of a kind and the id of its plain template; a kind not in the table keeps the base
    // 101.
    static const std::pair<int, int> bases[] = {
        {1, 151},   {2, 201},   {3, 251},   {4, 1201},  {6, 1051},  {7, 1101},  {8, 501},   {9, 551},
        {10, 601},  {11, 351},  {12, 401},  {13, 451},  {14, 1650}, {15, 1300}, {20, 651},  {21, 701},
        {22, 751},  {23, 801},  {24, 851},  {25, 901},  {26, 950},  {27, 1001}, {30, 1750}, {31, 1700},
        {32, 1401}, {33, 1401}, {34, 1760}, {35, 1790}, {36, 1800},
    };
    int base = 101;
    for (auto& [k, b] : bases)
        if (k == kind) base = b;
    // Kind 2 gives 202 for variant 1, 203 for variant 2 and 201 for any other variant.
    return base + (variant == 1 ? 1 : variant == 2 ? 2 : 0);
}

// Works on a copy with two zero bytes appended, which end the text when the stored data holds no
// zero byte of its own.
std::string CXAMLResources::Descramble(const std::vector<uint8_t>& stored) {
    std::vector<uint8_t> b(stored);
    b.push_back(0);
    b.push_back(0);
    // The bound is the stored size, so the appended zeros are never XORed. Of 10 stored bytes, the
    // words at 0 and 4 are decoded and bytes 8 and 9 stay as they are.
    for (size_t i = 0; i + 4 <= stored.size(); i += 4) {
        const uint32_t w =
            (uint32_t(b[i]) | uint32_t(b[i + 1]) << 8 | uint32_t(b[i + 2]) << 16 | uint32_t(b[i + 3]) << 24) ^
            kScrambleKey;
        for (int k = 0; k < 4; ++k) b[i + k] = static_cast<uint8_t>(w >> (8 * k));
    }
    return std::string(reinterpret_cast<const char*>(b.data()));
}

void CXAMLResources::SetFolder(std::string folder) { m_folder = std::move(folder); }

// Worked out anew on each call: a folder given to SetFolder wins, then a non-empty environment
// variable, then the program folder.
std::string CXAMLResources::Folder() const {
    if (!m_folder.empty()) return m_folder;
    if (const char* env = std::getenv("SHMI_XAML_TEMPLATES"); env && *env) return env;
    return plat::ProgramFolder() + "/XAML";
}

// A .xaml file that opens is the answer even when it is empty; the .xsc file is tried only if the
// .xaml cannot be opened.
std::string CXAMLResources::Load(int id) const {
    const std::string base = Folder() + "/" + std::to_string(id);
    if (std::ifstream f(base + ".xaml", std::ios::binary); f) {
        std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        return text.substr(0, text.find('\0'));
    }
    if (std::ifstream f(base + ".xsc", std::ios::binary); f) {
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        return Descramble(bytes);
    }
    return {};
}

// ---- Host ------------------------------------------------------------------

CXAMLHost& CXAMLHost::Instance() {
    static CXAMLHost* host = new CXAMLHost;  // lives to the end of the process
    return *host;
}

std::recursive_mutex& CXAMLHost::Lock() {
    // Recursive because locked methods nest: CXAMLObject::Draw holds it while RenderIfDirty and
    // Render take it again. It is never destroyed, so a visual that goes late in the process can
    // still lock it.
    static auto* lock = new std::recursive_mutex;
    return *lock;
}

std::shared_ptr<Element> CXAMLHost::ParseTemplate(const std::string& text, int id) {
    std::string error = "no such template";
    std::shared_ptr<Element> root = text.empty() ? nullptr : plat::xaml::Parse(text, &error);
    // Each failing id is logged once; later failures return null silently, so many visuals with
    // one bad template do not flood stderr.
    if (!root && std::find(m_reported.begin(), m_reported.end(), id) == m_reported.end()) {
        m_reported.push_back(id);
        std::fprintf(stderr, "XAML template %d in %s cannot be used: %s\n", id, m_resources.Folder().c_str(),
                     error.c_str());
    }
    return root;
}

void CXAMLHost::Create() {
    std::lock_guard g(Lock());
    // Once the host template is parsed, further calls end here, which lets the CXAMLObject
    // constructor and BuildVisual call this without asking first.
    if (m_host) return;
    m_host = ParseTemplate(m_resources.LoadHostTemplate(), CXAMLResources::kHostTemplate);
    Element* lr = m_host ? m_host->FindName("LayoutRoot") : nullptr;
    if (lr && lr->kind == Kind::Canvas) {
        // FindName gives a plain pointer into the tree; shared_from_this turns it into an owning
        // one.
        m_layoutRoot = std::static_pointer_cast<Element>(lr->shared_from_this());
    } else {
        // The visuals render on their own surfaces: a canvas of our own
        // holds the screens' canvases when the host template is unusable.
        if (m_host) std::fprintf(stderr, "XAML host template has no \"LayoutRoot\" canvas\n");
        m_layoutRoot = plat::xaml::MakeElement(Kind::Canvas);
    }
}

// The appliers called here read v.m_state, not the state argument, so the caller must store the
// state in the visual first. False means that the template is unusable and m_root is null; the
// visual then draws its fallback outline.
bool CXAMLHost::BuildVisual(CXAMLObject& v, const XAMLObjectState& state) {
    std::lock_guard g(Lock());
    Create();
    // The first visual of a slot makes the canvas and later ones reuse it. Without a slot the tree
    // belongs to no canvas, yet Render can still draw it from m_root.
    if (v.m_slot && !v.m_slot->canvas) {
        v.m_slot->canvas = plat::xaml::MakeElement(Kind::Canvas);
        m_layoutRoot->Add(v.m_slot->canvas);
    }
    const int id = CXAMLResources::TemplateId(state.kind, state.variant);
    v.m_root = ParseTemplate(m_resources.Load(id), id);
    if (!v.m_root) return false;
    if (v.m_slot) v.m_slot->canvas->Add(v.m_root);
    v.m_root->canvasLeft = state.x;
    v.m_root->canvasTop = state.y;
    ApplyBackColor(v);
    // Must follow the back colour, since both write the same brush.
    ApplyGradient(v);
    ApplyAlpha(v);
    ApplyForeColor(v);
    ApplyText(v);
    ApplyFont(v);
    ApplyBorderWidth(v);
    ApplyBorderColor(v);
    ApplyTextAlign(v);
    ApplyTextMargins(v);
    // The template's own size has to be read before ApplySize overwrites it. An unset size is NaN
    // and becomes 0, which ApplySize takes as a scale of 1.
    v.m_state.naturalWidth = std::isnan(v.m_root->width) ? 0 : static_cast<int>(v.m_root->width);
    v.m_state.naturalHeight = std::isnan(v.m_root->height) ? 0 : static_cast<int>(v.m_root->height);
    v.m_referenceWidth = v.m_state.referenceWidth ? v.m_state.referenceWidth : v.m_state.width;
    // Comes after ApplyFont, which writes the unscaled font size that this call may replace with
    // the scaled one.
    ApplySize(v);
    return true;
}

// Lays out the tree, draws it on the surface and copies the pixels to the DIB. When it returns
// false the DIB is untouched.
bool CXAMLHost::Render(CXAMLObject& v) {
    std::lock_guard g(Lock());
    const int w = v.m_state.width, h = v.m_state.height;
    if (!v.m_root || !v.m_surface || !v.m_bits || w <= 0 || h <= 0) return false;
    v.m_root->UpdateLayout(w, h);
    // A visual with a moving part is rendered in layers, the others whole. The under flag is
    // cleared only after a successful render.
    const plat::xaml::Element* moving = v.MovingPart();
    if (!(moving ? v.m_surface->RenderLayered(*v.m_root, *moving, v.m_dirty.under) : v.m_surface->Render(*v.m_root)))
        return false;
    v.m_dirty.under = false;
    // The DIB is bottom-up.
    const size_t row = static_cast<size_t>(w) * 4;
    // MakeBitmap gives surface and DIB the same size, and a 32-bit DIB row needs no padding. With
    // h = 3, DIB row 0 takes surface row 2. The copy must come before Clear.
    const uint8_t* src = v.m_surface->Pixels();
    auto* dst = static_cast<uint8_t*>(v.m_bits);
    for (int i = 0; i < h; ++i) std::memcpy(dst + row * i, src + row * (h - 1 - i), row);
    v.m_surface->Clear();
    return true;
}

// ---- Brushes and lookups ---------------------------------------------------

uint32_t CXAMLHost::ToRuntimeColour(uint32_t c) {
    // Swaps the red and blue bytes and keeps alpha and green: 0xFF112233 becomes 0xFF332211.
    return (c & 0xFF000000u) | (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
}

// Alpha passes through unchanged, so the colour must arrive with its alpha already set.
std::shared_ptr<Brush> CXAMLHost::MakeSolidBrush(uint32_t colour) { return Brush::Solid(ToRuntimeColour(colour)); }

std::shared_ptr<Brush> CXAMLHost::MakeGradientBrush(int style, uint32_t back, uint32_t gradient) {
    struct Row {
        bool radial;
        double sx, sy, ex, ey;
        bool three;
    };
    // Row 0 belongs to style 1. Points are fractions of the element: style 1 runs left to right,
    // style 4 top to bottom, both from the back colour to the gradient colour.
    static const Row rows[] = {
        {false, 0, 0.5, 1, 0.5, false}, {false, 1, 0.5, 0, 0.5, true}, {false, 1, 0.5, 0, 0.5, false},
        {false, 0.5, 0, 0.5, 1, false}, {false, 0.5, 0, 0.5, 1, true}, {false, 0.5, 1, 0.5, 0, false},
        {true, 0, 0, 0, 0, false},      {false, 0, 1, 1, 1, false},    {false, 1, 0, 0, 1, false},
        {false, 1, 1, 0, 0, false},     {false, 0, 1, 1, 0, false},
    };
    // Keeps the index within 0 to 10; the null makes ApplyGradient fall back to the solid back
    // colour.
    if (style < 1 || style > 11) return nullptr;
    const Row& r = rows[style - 1];
    auto b = std::make_shared<Brush>();
    b->kind = r.radial ? Brush::Kind::Radial : Brush::Kind::Linear;
    b->start = {r.sx, r.sy};
    b->end = {r.ex, r.ey};
    const uint32_t bc = ToRuntimeColour(back), gc = ToRuntimeColour(gradient);
    // Styles 2 and 5 have the back colour in the middle and the gradient colour at both ends.
    if (r.three)
        b->stops = {{0, gc}, {0.5, bc}, {1, gc}};
    else
        b->stops = {{0, bc}, {1, gc}};
    return b;
}

int CXAMLHost::MapFontWeight(int w) {
    // Listed weights pass through; others, for example 0 or 350, become 400.
    switch (w) {
    case 100:
    case 200:
    case 300:
    case 500:
    case 600:
    case 700:
    case 800:
    case 900:
    case 950: return w;
    default: return 400;
    }
}

namespace {

// Null covers a missing tree, a missing name and a wrong kind alike, so callers can set
// kind-specific fields after one test. The pointer does not own the element.
Element* Find(CXAMLObject& v, const char* name, std::initializer_list<Kind> kinds) {
    Element* e = v.Root() ? v.Root()->FindName(name) : nullptr;
    if (!e) return nullptr;
    for (Kind k : kinds)
        if (e->kind == k) return e;
    return nullptr;
}

Element* FindButton(CXAMLObject& v) { return Find(v, "Button", {Kind::Button}); }
Element* FindText(CXAMLObject& v) { return Find(v, "Text", {Kind::TextBlock}); }
Element* FindContainer(CXAMLObject& v) { return Find(v, "Container", {Kind::Border}); }
Element* FindPanel(CXAMLObject& v) { return Find(v, "Grid", {Kind::Grid, Kind::Canvas, Kind::StackPanel}); }
Element* FindShape(CXAMLObject& v) { return Find(v, "Background", {Kind::Rectangle, Kind::Ellipse, Kind::Path}); }

// The element that carries the background: "Button", "Container", "Grid",
// then the shape "Background" (its fill).
bool SetBackground(CXAMLObject& v, std::shared_ptr<Brush> b) {
    // Only the first match is painted: if a template has a Button and a Container, the Container
    // keeps its brush.
    if (Element* e = FindButton(v))
        e->background = b;
    else if (Element* c = FindContainer(v))
        c->background = b;
    else if (Element* p = FindPanel(v))
        p->background = b;
    else if (Element* s = FindShape(v))
        s->fill = b;
    else
        return false;
    return true;
}

// A Button takes the text itself and goes before a "Text" block. Alignment and margins use
// FindText alone, so they do not reach the Button.
Element* TextTarget(CXAMLObject& v) {
    if (Element* b = FindButton(v)) return b;
    return FindText(v);
}

plat::xaml::Transform* FindTransform(plat::xaml::Transform* t, std::string_view name) {
    if (!t) return nullptr;
    if (t->name == name) return t;
    for (auto& c : t->children)
        if (auto* f = FindTransform(c.get(), name)) return f;
    return nullptr;
}

// Depth first: the element's own transform and those nested in it are searched before its child
// elements, and the first match wins.
plat::xaml::Transform* FindTransform(Element* e, std::string_view name) {
    if (!e) return nullptr;
    if (auto* t = FindTransform(e->renderTransform.get(), name)) return t;
    for (auto& c : e->children)
        if (auto* t = FindTransform(c.get(), name)) return t;
    return nullptr;
}

}  // namespace

// ---- Appliers --------------------------------------------------------------

void CXAMLHost::ApplyBackColor(CXAMLObject& v) { SetBackground(v, MakeSolidBrush(v.m_state.backColour)); }

void CXAMLHost::ApplyGradient(CXAMLObject& v) {
    const XAMLObjectState& s = v.m_state;
    if (auto b = MakeGradientBrush(s.gradientStyle, s.backColour, s.gradientColour))
        SetBackground(v, b);
    else
        ApplyBackColor(v);
}

void CXAMLHost::ApplyAlpha(CXAMLObject& v) {
    // Alpha 51 becomes opacity 0.2; 300 is held at 1.
    if (v.Root()) v.Root()->opacity = std::clamp(v.m_state.alpha / 255.0, 0.0, 1.0);
}

void CXAMLHost::ApplyForeColor(CXAMLObject& v) {
    if (Element* e = TextTarget(v)) e->foreground = MakeSolidBrush(v.m_state.foreColour);
}

void CXAMLHost::ApplyText(CXAMLObject& v) {
    if (Element* e = TextTarget(v)) e->text = plat::ToUtf8(std::u16string(v.m_state.text));
}

void CXAMLHost::ApplyFont(CXAMLObject& v) {
    const XAMLObjectState& s = v.m_state;
    Element* e = TextTarget(v);
    if (!e) return;
    // An empty face or a size of 0 keeps the element's present value, while italic and weight are
    // always written.
    if (s.fontFace[0]) e->fontFamily = plat::ToUtf8(std::u16string(s.fontFace));
    if (s.fontSize) e->fontSize = s.fontSize;
    e->italic = s.italic != 0;
    e->fontWeight = MapFontWeight(s.fontWeight);
}

void CXAMLHost::ApplySize(CXAMLObject& v) {
    const XAMLObjectState& s = v.m_state;
    Element* root = v.Root();
    if (!root) return;
    root->width = s.width;
    root->height = s.height;
    if (auto* t = FindTransform(root, "ScaleTransform"); t && t->kind == plat::xaml::Transform::Kind::Scale) {
        // A template 100 wide shown at width 250 gets a scaleX of 2.5; a natural size of 0 gives
        // 1.
        t->scaleX = s.naturalWidth ? double(s.width) / s.naturalWidth : 1;
        t->scaleY = s.naturalHeight ? double(s.height) / s.naturalHeight : 1;
    }
    for (Element* e : {FindContainer(v), FindPanel(v)})
        if (e && e != root) {
            e->width = s.width;
            e->height = s.height;
        }
    // The font follows the width only: reference width 200, width 300 and font size 12 give 18. If
    // both base widths or the font size are 0, the element keeps its font size.
    const int base = s.referenceWidth ? s.referenceWidth : s.naturalWidth;
    const double scaled = base ? double(s.width) / base * s.fontSize : 0;
    if (scaled != 0)
        if (Element* e = TextTarget(v)) e->fontSize = scaled;
}

void CXAMLHost::ApplyBorderWidth(CXAMLObject& v) {
    if (Element* e = Find(v, "Thickness", {Kind::Border})) {
        const double w = v.m_state.borderWidth;
        e->borderThickness = {w, w, w, w};
    }
}

void CXAMLHost::ApplyBorderColor(CXAMLObject& v) {
    if (Element* e = Find(v, "Thickness", {Kind::Border})) e->borderBrush = MakeSolidBrush(v.m_state.borderColour);
}

void CXAMLHost::ApplyFillColor(CXAMLObject& v) {
    if (!FindPanel(v)) return;
    if (Element* e = Find(v, "Fill", {Kind::Border})) e->background = MakeSolidBrush(v.m_state.fillColour);
}

// Splits the grid into two star-sized rows or columns whose weights add up to 100 and puts the
// "Fill" border into the cell with the level's share.
void CXAMLHost::ApplyFillLevel(CXAMLObject& v) {
    Element* grid = Find(v, "Grid", {Kind::Grid});
    Element* fill = Find(v, "Fill", {Kind::Border});
    if (!grid || !fill) return;
    const double L = std::clamp(v.m_state.fillLevel, 0, 100), R = 100 - L;
    using GL = plat::xaml::GridLength;
    auto star = [](double a, double b) { return std::vector<GL>{{GL::Unit::Star, a}, {GL::Unit::Star, b}}; };
    switch (v.m_state.fillDirection) {
    // From the left: level 30 gives columns 30:70 with the fill in column 0. Row 0 has weight 0,
    // so row 1 takes the full height.
    case 1:
        grid->rows = star(0, 100);
        grid->columns = star(L, R);
        fill->gridRow = 1;
        fill->gridColumn = 0;
        break;
    // From the right: level 30 gives columns 70:30 with the fill in column 1.
    case 2:
        grid->rows = star(0, 100);
        grid->columns = star(R, L);
        fill->gridRow = 1;
        fill->gridColumn = 1;
        break;
    // From the bottom: level 30 gives rows 70:30 with the fill in row 1.
    case 3:
        grid->rows = star(R, L);
        grid->columns = star(100, 0);
        fill->gridRow = 1;
        fill->gridColumn = 0;
        break;
    // From the top: level 30 gives rows 30:70 with the fill in row 0.
    case 4:
        grid->rows = star(L, R);
        grid->columns = star(100, 0);
        fill->gridRow = 0;
        fill->gridColumn = 0;
        break;
    default:
        // Other directions give the whole area to the first row and column and do not move the
        // fill.
        grid->rows = star(100, 0);
        grid->columns = star(100, 0);
        break;
    }
}

void CXAMLHost::ApplyTextAlign(CXAMLObject& v) {
    Element* e = FindText(v);
    if (!e) return;
    using plat::xaml::Align;
    using plat::xaml::TextAlign;
    struct Row {
        TextAlign t;
        Align h, v;
    };
    // Indexed by the code: 0 is centred both ways, 3 top left, 6 right and vertically centred. A
    // row sets the alignment of the text in its block and of the block in its parent.
    static const Row rows[] = {
        {TextAlign::Center, Align::Center, Align::Center}, {TextAlign::Center, Align::Center, Align::Start},
        {TextAlign::Center, Align::Center, Align::End},    {TextAlign::Left, Align::Start, Align::Start},
        {TextAlign::Right, Align::End, Align::Start},      {TextAlign::Left, Align::Start, Align::Center},
        {TextAlign::Right, Align::End, Align::Center},
    };
    const int code = v.m_state.textAlign;
    if (code < 0 || code > 6) return;
    e->textAlignment = rows[code].t;
    e->hAlign = rows[code].h;
    e->vAlign = rows[code].v;
}

void CXAMLHost::ApplyTextMargins(CXAMLObject& v) {
    // The right and bottom margins are reset to 0, whatever the template had.
    if (Element* e = FindText(v)) e->margin = {double(v.m_state.textMarginLeft), double(v.m_state.textMarginTop), 0, 0};
}

// ---- Value formatting ------------------------------------------------------

CString FormatXamlValue(const CString& format, double value, const XAMLFormatParams& p) {
    MaskFormatParams mp;
    mp.integerVariable = p.variableType >= 1 && p.variableType <= 6;
    // Clamped before the cast, so an out-of-range kind cannot wrap round in the byte: 256 becomes
    // 2, not 0.
    mp.argKind = static_cast<BYTE>(std::clamp(p.formatKind, 0, 2));
    mp.decimalSeparator = p.decimalSeparator;
    mp.thousandsSeparator = p.thousandsSeparator;
    return FormatMaskValue(value, format, mp);
}

int XamlFormatKind(const CString& format) { return MaskArgKindOf(format); }
