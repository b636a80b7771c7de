// XAML visuals: the interface every visual offers, the visual that owns a
// template instance, its numeric-field variant, and the shared visual of
// the buttons (equal states draw one rendered instance).
#pragma once

#include "platform/platform.h"

#include "platform/gdi/gdi.h"
#include "platform/xaml/Xaml.h"
#include "runtime/drawing/xaml/XAMLObjectState.h"

#include <memory>
#include <string_view>

// A screen's place for its XAML canvas: null until the first visual of
// the screen is built. Screens keep theirs for the run.
struct XAMLCanvasSlot {
    std::shared_ptr<plat::xaml::Element> canvas;
};

class IXAMLObject {
public:
    virtual ~IXAMLObject() = default;
    virtual void Initialize(const XAMLObjectState& state) = 0;
    virtual void Draw(HDC dc) = 0;
    virtual void SetPosition(int x, int y) = 0;
    virtual void SetAlpha(float alpha, int force) = 0;
    virtual void SetSize(int width, int height, int force) = 0;
    virtual void SetBackColor(uint32_t colour, int force) = 0;
    virtual void SetForeColor(uint32_t colour, int force) = 0;
    virtual void SetText(std::u16string_view text, int force) = 0;
    virtual void SetFont(std::u16string_view face, int size, bool italic, int weight, int force) = 0;
    virtual void SetSpare(int, int, int) {}
    virtual void SetGradient(uint32_t back, uint32_t gradient, int style, int force) = 0;
    virtual void SetFillColor(uint32_t colour, int force) = 0;
    virtual void SetFillLevel(int level, int direction, int force) = 0;
    virtual void SetBorderColor(uint32_t colour, int force) = 0;
    virtual void SetBorderWidth(int width, int force) = 0;
    virtual void SetTextAlign(int code, int force) = 0;
    virtual void SetTextMarginLeft(int margin, int force) = 0;
    virtual void SetTextMarginTop(int margin, int force) = 0;
    virtual const XAMLObjectState& GetState() const = 0;
};

class CXAMLObject : public IXAMLObject {
public:
    explicit CXAMLObject(XAMLCanvasSlot* slot);
    ~CXAMLObject() override;
    CXAMLObject(const CXAMLObject&) = delete;
    CXAMLObject& operator=(const CXAMLObject&) = delete;

    void Initialize(const XAMLObjectState& state) override;
    void Draw(HDC dc) override;
    void SetPosition(int x, int y) override;
    void SetAlpha(float alpha, int force) override;
    void SetSize(int width, int height, int force) override;
    void SetBackColor(uint32_t colour, int force) override;
    void SetForeColor(uint32_t colour, int force) override;
    void SetText(std::u16string_view text, int force) override;
    void SetFont(std::u16string_view face, int size, bool italic, int weight, int force) override;
    void SetGradient(uint32_t back, uint32_t gradient, int style, int force) override;
    void SetFillColor(uint32_t colour, int force) override;
    void SetFillLevel(int level, int direction, int force) override;
    void SetBorderColor(uint32_t colour, int force) override;
    void SetBorderWidth(int width, int force) override;
    void SetTextAlign(int code, int force) override;
    void SetTextMarginLeft(int margin, int force) override;
    void SetTextMarginTop(int margin, int force) override;
    const XAMLObjectState& GetState() const override { return m_state; }

    // The margin of a named element: top, left, bottom, right; the outputs
    // stay as they were when the element is missing.
    void GetElementMargins(std::string_view name, double& top, double& left, double& bottom, double& right) const;
    void SetElementMargins(std::string_view name, double top, double left, double bottom, double right);

    bool IsDirty() const { return m_dirty.render; }
    bool IsBuilt() const { return m_root != nullptr; }
    plat::xaml::Element* Root() const { return m_root.get(); }
    HDC MemoryDC() const { return m_memDC; }
    // The rendered pixels (premultiplied, bottom row first), or null.
    const uint8_t* Bits() const { return static_cast<const uint8_t*>(m_bits); }
    // Renders the visual when dirty; false when it has nothing to show.
    bool RenderIfDirty();

protected:
    friend class CXAMLHost;
    void MakeBitmap();
    void ReleaseBitmap();
    // The frame drawn in place of a visual whose template is unusable.
    void DrawFallback(HDC dc) const;

    bool m_initialised = false;
    XAMLCanvasSlot* m_slot;
    std::unique_ptr<plat::xaml::Surface> m_surface;
    std::shared_ptr<plat::xaml::Element> m_root;
    HBITMAP m_dib = nullptr;
    HGDIOBJ m_oldBitmap = nullptr;
    HDC m_memDC = nullptr;
    void* m_bits = nullptr;
    XAMLObjectState m_state;
    int m_referenceWidth = 0;
    float m_gaugeLabelSize = 0;
    // A render is due; `under` too, unless only the part that moves with the
    // value changed (setting it true marks both).
    struct Dirty {
        bool render = true, under = true;
        Dirty& operator=(bool v) {
            render = v;
            under = under || v;
            return *this;
        }
        explicit operator bool() const { return render; }
    };
    Dirty m_dirty;
    // The element that alone moves with the value, the first of them in
    // drawing order; null when a value changes more than that.
    virtual const plat::xaml::Element* MovingPart() const { return nullptr; }
};

class CXAMLNumericObject : public CXAMLObject {
public:
    using CXAMLObject::CXAMLObject;
    // A width or height of 0 changes nothing.
    void SetSize(int width, int height, int force) override;
    void SetTransparency(double) {}
};

// A button face: shares one instance with every other proxy of the same
// state and moves to another when its own state changes.
std::unique_ptr<IXAMLObject> MakeSharedVisual(XAMLCanvasSlot* slot);

// Inspection of the shared-instance cache (the number of proxies on the
// entry of `state`, 0 when there is none; and the instance).
unsigned SharedVisualUsers(const XAMLObjectState& state);
const CXAMLObject* SharedVisualInstance(const IXAMLObject& proxy);
