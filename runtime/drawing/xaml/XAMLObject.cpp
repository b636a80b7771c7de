// The XAML visuals: a template instance rendered to a bitmap when it changed,
// its settings, and the instances that buttons in equal states share.
#include "platform/platform.h"

#include "runtime/drawing/xaml/XAMLObject.h"

#include "runtime/drawing/xaml/XAMLHost.h"

#include <cmath>
#include <algorithm>
#include <map>
#include <optional>

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// A view up to the first zero, without a copy; it is good only as long as the state it points
// into.
std::u16string_view Text(const char16_t* f) { return std::u16string_view(f); }

}  // namespace

// Only makes sure that the host exists; the tree, the memory DC and the bitmap come with
// Initialize.
CXAMLObject::CXAMLObject(XAMLCanvasSlot* slot) : m_slot(slot) {
    Guard g(CXAMLHost::Lock());
    CXAMLHost::Instance().Create();
}

CXAMLObject::~CXAMLObject() {
    Guard g(CXAMLHost::Lock());
    // The slot's canvas holds the tree as well, so it has to be taken out there or it would
    // outlive the visual.
    if (m_root && m_slot && m_slot->canvas) m_slot->canvas->Remove(m_root.get());
    // Needs the memory DC to deselect the bitmap, so the DC is deleted after it.
    ReleaseBitmap();
    if (m_memDC) DeleteDC(m_memDC);
}

void CXAMLObject::Initialize(const XAMLObjectState& state) {
    Guard g(CXAMLHost::Lock());
    // Only the first call counts; later changes go through the setters.
    if (m_initialised) return;
    m_initialised = true;
    // Stored before BuildVisual, because the appliers read m_state and BuildVisual writes the
    // natural size into it.
    m_state = state;
    m_memDC = CreateCompatibleDC(nullptr);
    // A failure needs no handling here: without m_root, RenderIfDirty returns false and Draw falls
    // back to an outline.
    CXAMLHost::Instance().BuildVisual(*this, m_state);
    MakeBitmap();
    m_dirty = true;
}

void CXAMLObject::ReleaseBitmap() {
    if (m_dib) {
        // GDI does not delete a bitmap that is still selected into a DC, so the old one goes back
        // in first.
        SelectObject(m_memDC, m_oldBitmap);
        DeleteObject(m_dib);
    }
    m_dib = nullptr;
    m_bits = nullptr;
    m_oldBitmap = nullptr;
    m_surface.reset();
}

// Makes the DIB and the surface together at the state's size, which Render relies on when it
// copies row by row. The old pair is released first, so a size of zero or less leaves no bitmap
// and Draw shows nothing.
void CXAMLObject::MakeBitmap() {
    ReleaseBitmap();
    const int w = m_state.width, h = m_state.height;
    if (w <= 0 || h <= 0 || !m_memDC) return;
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = h;  // bottom-up
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    bi.bmiHeader.biXPelsPerMeter = bi.bmiHeader.biYPelsPerMeter = 72;
    m_dib = CreateDIBSection(m_memDC, &bi, DIB_RGB_COLORS, &m_bits, nullptr, 0);
    if (!m_dib) {
        m_bits = nullptr;
        return;
    }
    m_oldBitmap = SelectObject(m_memDC, m_dib);
    m_surface = std::make_unique<plat::xaml::Surface>(w, h);
}

// The result tells whether there is a tree and a bitmap to draw, not whether anything was rendered
// now. A clean visual costs no rendering, however often it is drawn.
bool CXAMLObject::RenderIfDirty() {
    Guard g(CXAMLHost::Lock());
    if (!m_root || !m_dib) return false;
    if (m_dirty) {
        CXAMLHost::Instance().Render(*this);
        m_dirty = false;
    }
    return true;
}

void CXAMLObject::DrawFallback(HDC dc) const {
    const int x = m_state.x, y = m_state.y, w = m_state.width, h = m_state.height;
    if (w <= 0 || h <= 0) return;
    // Stock objects need no deleting, but the DC's former pen and brush must go back. The
    // rectangle leaves out its right and bottom edge: x = 10 and w = 50 cover 10 to 59.
    HGDIOBJ pen = SelectObject(dc, GetStockObject(BLACK_PEN));
    HGDIOBJ brush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    Rectangle(dc, x, y, x + w, y + h);
    SelectObject(dc, brush);
    SelectObject(dc, pen);
}

void CXAMLObject::Draw(HDC dc) {
    Guard g(CXAMLHost::Lock());
    if (!RenderIfDirty()) {
        DrawFallback(dc);
        return;
    }
    // Clamped before the cast, since a float outside the byte range has no defined result. The
    // fraction is cut: 127.9 becomes 127.
    const float a = std::clamp(m_state.alpha, 0.0f, 255.0f);
    BLENDFUNCTION bf{AC_SRC_OVER, 0, static_cast<BYTE>(a), AC_SRC_ALPHA};
    // Blends with the pixels' own alpha times the constant one. Source and target have the same
    // size, so nothing is stretched.
    AlphaBlend(dc, m_state.x, m_state.y, m_state.width, m_state.height, m_memDC, 0, 0, m_state.width, m_state.height,
               bf);
}

// Does not set m_dirty: the position is only the target of the blend in Draw, so moving a visual
// needs no new rendering.
void CXAMLObject::SetPosition(int x, int y) {
    Guard g(CXAMLHost::Lock());
    m_state.x = x;
    m_state.y = y;
}

// Must open the setter: it holds the lock to the end of the function, uses the function's force
// argument, and returns early on an unchanged value. With force 2 and an equal value SetAlpha
// still applies, but SetSize returns.
#define SHMI_SETTER_BEGIN(cond)                                                                                        \
    Guard g(CXAMLHost::Lock());                                                                                        \
    if ((cond) && !force) return;                                                                                      \
    m_dirty = true;
// The setters from the gradient on count force only when it is exactly 1.
#define SHMI_SETTER_BEGIN1(cond)                                                                                       \
    Guard g(CXAMLHost::Lock());                                                                                        \
    if ((cond) && force != 1) return;                                                                                  \
    m_dirty = true;

void CXAMLObject::SetAlpha(float alpha, int force) {
    SHMI_SETTER_BEGIN(alpha == m_state.alpha)
    m_state.alpha = alpha;
    CXAMLHost::Instance().ApplyAlpha(*this);
}

void CXAMLObject::SetSize(int width, int height, int force) {
    SHMI_SETTER_BEGIN1(width == m_state.width && height == m_state.height)
    m_state.width = width;
    m_state.height = height;
    // The tree gets the new size first, then bitmap and surface are made again to match; Render
    // takes its dimensions from the same state.
    CXAMLHost::Instance().ApplySize(*this);
    MakeBitmap();
}

void CXAMLObject::SetBackColor(uint32_t colour, int force) {
    SHMI_SETTER_BEGIN(colour == m_state.backColour)
    m_state.backColour = colour;
    // Paints a solid brush even if the state holds a gradient style.
    CXAMLHost::Instance().ApplyBackColor(*this);
}

void CXAMLObject::SetForeColor(uint32_t colour, int force) {
    SHMI_SETTER_BEGIN(colour == m_state.foreColour)
    m_state.foreColour = colour;
    CXAMLHost::Instance().ApplyForeColor(*this);
}

void CXAMLObject::SetText(std::u16string_view text, int force) {
    SHMI_SETTER_BEGIN(text == Text(m_state.text))
    SetStateText(m_state.text, text);
    CXAMLHost::Instance().ApplyText(*this);
}

void CXAMLObject::SetFont(std::u16string_view face, int size, bool italic, int weight, int force) {
    // A size of 0 leaves the stored font alone, yet the old font is still applied again and the
    // visual becomes dirty.
    SHMI_SETTER_BEGIN(face == Text(m_state.fontFace) && size == m_state.fontSize && italic == (m_state.italic != 0) &&
                      weight == m_state.fontWeight)
    if (size != 0) {
        SetStateText(m_state.fontFace, face);
        m_state.fontSize = size;
        m_state.fontWeight = weight;
        m_state.italic = italic ? 1 : 0;
    }
    CXAMLHost::Instance().ApplyFont(*this);
}

void CXAMLObject::SetGradient(uint32_t back, uint32_t gradient, int style, int force) {
    SHMI_SETTER_BEGIN1(back == m_state.backColour && gradient == m_state.gradientColour &&
                       style == m_state.gradientStyle)
    m_state.backColour = back;
    m_state.gradientColour = gradient;
    m_state.gradientStyle = style;
    // A style outside 1 to 11 paints the solid back colour.
    CXAMLHost::Instance().ApplyGradient(*this);
}

void CXAMLObject::SetFillColor(uint32_t colour, int force) {
    SHMI_SETTER_BEGIN1(colour == m_state.fillColour)
    m_state.fillColour = colour;
    CXAMLHost::Instance().ApplyFillColor(*this);
}

void CXAMLObject::SetFillLevel(int level, int direction, int force) {
    SHMI_SETTER_BEGIN1(level == m_state.fillLevel && direction == m_state.fillDirection)
    m_state.fillLevel = level;
    m_state.fillDirection = direction;
    // The state keeps the level as given and the applier clamps it: 100 and 150 look the same but
    // count as different values.
    CXAMLHost::Instance().ApplyFillLevel(*this);
}

void CXAMLObject::SetBorderColor(uint32_t colour, int force) {
    SHMI_SETTER_BEGIN1(colour == m_state.borderColour)
    m_state.borderColour = colour;
    CXAMLHost::Instance().ApplyBorderColor(*this);
}

void CXAMLObject::SetBorderWidth(int width, int force) {
    SHMI_SETTER_BEGIN1(width == m_state.borderWidth)
    m_state.borderWidth = width;
    CXAMLHost::Instance().ApplyBorderWidth(*this);
}

void CXAMLObject::SetTextAlign(int code, int force) {
    SHMI_SETTER_BEGIN1(code == m_state.textAlign)
    m_state.textAlign = code;
    CXAMLHost::Instance().ApplyTextAlign(*this);
}

void CXAMLObject::SetTextMarginLeft(int margin, int force) {
    SHMI_SETTER_BEGIN1(margin == m_state.textMarginLeft)
    m_state.textMarginLeft = margin;
    // Writes both margins from the state, so the top margin is kept.
    CXAMLHost::Instance().ApplyTextMargins(*this);
}

void CXAMLObject::SetTextMarginTop(int margin, int force) {
    SHMI_SETTER_BEGIN1(margin == m_state.textMarginTop)
    m_state.textMarginTop = margin;
    CXAMLHost::Instance().ApplyTextMargins(*this);
}

#undef SHMI_SETTER_BEGIN
#undef SHMI_SETTER_BEGIN1

void CXAMLObject::GetElementMargins(std::string_view name, double& top, double& left, double& bottom,
                                    double& right) const {
    Guard g(CXAMLHost::Lock());
    plat::xaml::Element* e = m_root ? m_root->FindName(name) : nullptr;
    // Without the element the four outputs stay untouched, so the caller has to set them
    // beforehand.
    if (!e) return;
    top = e->margin.top;
    left = e->margin.left;
    bottom = e->margin.bottom;
    right = e->margin.right;
}

void CXAMLObject::SetElementMargins(std::string_view name, double top, double left, double bottom, double right) {
    Guard g(CXAMLHost::Lock());
    plat::xaml::Element* e = m_root ? m_root->FindName(name) : nullptr;
    if (!e) return;
    // Thickness is ordered left, top, right, bottom, unlike the parameters: the arguments 1, 2, 3,
    // 4 are stored as 2, 1, 4, 3. The change goes into the tree only and is not recorded in
    // m_state.
    e->margin = {left, top, right, bottom};
    m_dirty = true;
}

void CXAMLNumericObject::SetSize(int width, int height, int force) {
    // A zero width or height is ignored even when forced, so the visual keeps its last bitmap.
    if (width == 0 || height == 0) return;
    CXAMLObject::SetSize(width, height, force);
}

// ---- Shared instances ------------------------------------------------------

namespace {

// The count is the number of proxies that use the instance. The cache owns the instance until the
// last of them lets go.
struct Entry {
    std::unique_ptr<CXAMLObject> instance;
    unsigned count = 0;
};

using Cache = std::map<XAMLObjectState, Entry, XAMLStateKeyLess>;

Cache& TheCache() {
    static Cache* cache = new Cache;  // outlives every screen
    return *cache;
}

// Stands for one user of a shared visual. It holds a place in the cache and its own position; a
// changed setting moves it to the entry of the new state. A sole user takes its instance along,
// while one of several leaves the instance to the others.
class Proxy : public IXAMLObject {
public:
    explicit Proxy(XAMLCanvasSlot* slot) : m_slot(slot) {}
    ~Proxy() override {
        Guard g(CXAMLHost::Lock());
        Release();  // the instance handed back goes with it
    }

    void Initialize(const XAMLObjectState& state) override {
        Guard g(CXAMLHost::Lock());
        m_x = state.x;
        m_y = state.y;
        Acquire(state);
    }
    void Draw(HDC dc) override {
        // One lock covers both steps below. Other proxies draw the same instance at their own
        // positions, and one of them could otherwise move it between SetPosition and Draw.
        Guard g(CXAMLHost::Lock());
        if (!m_entry) return;
        (*m_entry)->second.instance->SetPosition(m_x, m_y);
        (*m_entry)->second.instance->Draw(dc);
    }
    void SetPosition(int x, int y) override {
        m_x = x;
        m_y = y;
    }
    const XAMLObjectState& GetState() const override {
        static const XAMLObjectState empty{};
        // This is the key of the entry, not the instance's own state, so it lacks the natural size
        // that BuildVisual fills in. Before Initialize it is an empty state.
        return m_entry ? (*m_entry)->first : empty;
    }

    // Common path of the setters. If the value differs, a changed copy of the key is acquired;
    // then the setter is forwarded to the instance. Say two proxies share a red visual and one
    // turns blue: the count falls from 2 to 1, a blue instance is built, and the forwarded call
    // finds it up to date. A sole user's red instance moves to the blue key, and the forwarded
    // call recolours it.
    template <class Change, class Forward>
    void Update(bool differs, Change change, Forward forward) {
        Guard g(CXAMLHost::Lock());
        if (!m_entry) return;
        if (differs) {
            // A real copy is needed, since Acquire may erase the entry that holds the key.
            XAMLObjectState copy = (*m_entry)->first;
            change(copy);
            Acquire(copy);
        }
        // Runs without a difference too, so that force can reach the instance.
        forward(*(*m_entry)->second.instance);
    }

    void SetAlpha(float a, int force) override {
        Update(
            a != Key().alpha, [&](XAMLObjectState& s) { s.alpha = a; }, [&](CXAMLObject& o) { o.SetAlpha(a, force); });
    }
    void SetSize(int w, int h, int force) override {
        Update(
            w != Key().width || h != Key().height,
            [&](XAMLObjectState& s) {
                s.width = w;
                s.height = h;
            },
            [&](CXAMLObject& o) { o.SetSize(w, h, force); });
    }
    void SetBackColor(uint32_t c, int force) override {
        Update(
            c != Key().backColour, [&](XAMLObjectState& s) { s.backColour = c; },
            [&](CXAMLObject& o) { o.SetBackColor(c, force); });
    }
    void SetForeColor(uint32_t c, int force) override {
        Update(
            c != Key().foreColour, [&](XAMLObjectState& s) { s.foreColour = c; },
            [&](CXAMLObject& o) { o.SetForeColor(c, force); });
    }
    void SetText(std::u16string_view t, int force) override {
        Update(
            t != Text(Key().text), [&](XAMLObjectState& s) { SetStateText(s.text, t); },
            [&](CXAMLObject& o) { o.SetText(t, force); });
    }
    void SetFont(std::u16string_view face, int size, bool italic, int weight, int force) override {
        // Refers into the cache entry, which Update may erase. It is therefore read only for the
        // comparison, and the lambdas use the arguments instead.
        const XAMLObjectState& k = Key();
        Update(
            face != Text(k.fontFace) || size != k.fontSize || italic != (k.italic != 0) || weight != k.fontWeight,
            [&](XAMLObjectState& s) {
                SetStateText(s.fontFace, face);
                s.fontSize = size;
                s.italic = italic;
                s.fontWeight = weight;
            },
            [&](CXAMLObject& o) { o.SetFont(face, size, italic, weight, force); });
    }
    void SetGradient(uint32_t b, uint32_t gr, int st, int force) override {
        const XAMLObjectState& k = Key();
        Update(
            b != k.backColour || gr != k.gradientColour || st != k.gradientStyle,
            [&](XAMLObjectState& s) {
                s.backColour = b;
                s.gradientColour = gr;
                s.gradientStyle = st;
            },
            [&](CXAMLObject& o) { o.SetGradient(b, gr, st, force); });
    }
    void SetFillColor(uint32_t c, int force) override {
        Update(
            c != Key().fillColour, [&](XAMLObjectState& s) { s.fillColour = c; },
            [&](CXAMLObject& o) { o.SetFillColor(c, force); });
    }
    void SetFillLevel(int l, int d, int force) override {
        Update(
            l != Key().fillLevel || d != Key().fillDirection,
            [&](XAMLObjectState& s) {
                s.fillLevel = l;
                s.fillDirection = d;
            },
            [&](CXAMLObject& o) { o.SetFillLevel(l, d, force); });
    }
    void SetBorderColor(uint32_t c, int force) override {
        Update(
            c != Key().borderColour, [&](XAMLObjectState& s) { s.borderColour = c; },
            [&](CXAMLObject& o) { o.SetBorderColor(c, force); });
    }
    void SetBorderWidth(int w, int force) override {
        Update(
            w != Key().borderWidth, [&](XAMLObjectState& s) { s.borderWidth = w; },
            [&](CXAMLObject& o) { o.SetBorderWidth(w, force); });
    }
    void SetTextAlign(int c, int force) override {
        Update(
            c != Key().textAlign, [&](XAMLObjectState& s) { s.textAlign = c; },
            [&](CXAMLObject& o) { o.SetTextAlign(c, force); });
    }
    void SetTextMarginLeft(int m, int force) override {
        Update(
            m != Key().textMarginLeft, [&](XAMLObjectState& s) { s.textMarginLeft = m; },
            [&](CXAMLObject& o) { o.SetTextMarginLeft(m, force); });
    }
    void SetTextMarginTop(int m, int force) override {
        Update(
            m != Key().textMarginTop, [&](XAMLObjectState& s) { s.textMarginTop = m; },
            [&](CXAMLObject& o) { o.SetTextMarginTop(m, force); });
    }

    const CXAMLObject* Instance() const { return m_entry ? (*m_entry)->second.instance.get() : nullptr; }

private:
    const XAMLObjectState& Key() const { return GetState(); }

    // Gives up this proxy's place. The last user gets the instance back and the entry disappears;
    // with other users left the result is null.
    std::unique_ptr<CXAMLObject> Release() {
        if (!m_entry) return nullptr;
        Cache::iterator e = *m_entry;
        m_entry.reset();
        if (--e->second.count != 0) return nullptr;
        // Moved out before the erase, which would otherwise destroy the instance with its entry.
        std::unique_ptr<CXAMLObject> out = std::move(e->second.instance);
        TheCache().erase(e);
        return out;
    }

    // The state must not refer to the key of the current entry, because Release may erase that
    // entry before the lookup.
    void Acquire(const XAMLObjectState& state) {
        std::unique_ptr<CXAMLObject> handed = Release();
        Cache& cache = TheCache();
        auto it = cache.find(state);
        if (it == cache.end()) {
            // An instance handed on still shows its old settings; Update forwards the change
            // afterwards. Only when none was handed on is a new one built.
            std::unique_ptr<CXAMLObject> instance = std::move(handed);
            if (!instance) {
                instance = std::make_unique<CXAMLObject>(m_slot);
                instance->Initialize(state);
            }
            it = cache.emplace(state, Entry{std::move(instance), 0}).first;
        }
        ++it->second.count;
        m_entry = it;
        // An instance handed back and not taken goes here.
    }

    // Map iterators stay valid while other entries come and go, so a proxy can keep one until it
    // releases it. Empty means not initialised.
    std::optional<Cache::iterator> m_entry;
    int m_x = 0, m_y = 0;
    // Used only when this proxy builds an instance; one found in the cache keeps the slot it was
    // built with.
    XAMLCanvasSlot* m_slot;
};

}  // namespace

std::unique_ptr<IXAMLObject> MakeSharedVisual(XAMLCanvasSlot* slot) { return std::make_unique<Proxy>(slot); }

unsigned SharedVisualUsers(const XAMLObjectState& state) {
    Guard g(CXAMLHost::Lock());
    // The lookup follows XAMLStateKeyLess, so the position in the state does not matter.
    auto it = TheCache().find(state);
    return it == TheCache().end() ? 0 : it->second.count;
}

const CXAMLObject* SharedVisualInstance(const IXAMLObject& proxy) {
    Guard g(CXAMLHost::Lock());
    auto* p = dynamic_cast<const Proxy*>(&proxy);
    // Null for another implementation of the interface or a proxy not yet initialised. The cache
    // keeps ownership, so a later change of the proxy can end the pointer's life.
    return p ? p->Instance() : nullptr;
}
