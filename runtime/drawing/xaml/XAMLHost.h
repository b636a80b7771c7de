// The one XAML host of the process: the templates, the screens' canvases,
// building a visual's template instance, the appliers that carry each
// setting of a state into the tree, and rendering.
#pragma once

#include "platform/platform.h"

#include "platform/mfc/String.h"
#include "platform/xaml/Xaml.h"
#include "runtime/drawing/xaml/XAMLObjectState.h"

#include <mutex>
#include <string>
#include <vector>

class CXAMLObject;

// Template texts: "<id>.xaml" files of the program's "XAML" folder, plain
// text; a "<id>.xsc" file is a scrambled one (each whole 32-bit
// little-endian word XOR a fixed key, the tail as stored).
class CXAMLResources {
public:
    static constexpr uint32_t kScrambleKey = 0x5A3C96E1u;
    static constexpr int kHostTemplate = 1150;

    // The resource identifier of a kind and variant.
    static int TemplateId(int kind, int variant);
    // Text of a stored resource: descrambled, up to its first zero byte.
    static std::string Descramble(const std::vector<uint8_t>& stored);

    std::string LoadHostTemplate() const { return Load(kHostTemplate); }
    std::string LoadTemplate(int kind, int variant) const { return Load(TemplateId(kind, variant)); }
    // Empty when the resource does not exist.
    std::string Load(int id) const;

    // The folder of the templates; by default "XAML" in the program folder
    // (setting SHMI_XAML_TEMPLATES overrides it).
    void SetFolder(std::string folder);
    std::string Folder() const;

private:
    std::string m_folder;
};

class CXAMLHost {
public:
    static CXAMLHost& Instance();
    // The one lock of the host, its canvases and the shared-instance cache:
    // screens may draw on their own threads.
    static std::recursive_mutex& Lock();

    void Create();
    bool IsCreated() const { return m_layoutRoot != nullptr; }
    CXAMLResources& Resources() { return m_resources; }
    plat::xaml::Element* LayoutRoot() const { return m_layoutRoot.get(); }

    bool BuildVisual(CXAMLObject& visual, const XAMLObjectState& state);
    bool Render(CXAMLObject& visual);

    // Appliers: each finds its named elements below the visual's root and
    // sets them from the visual's state; a missing element is skipped.
    void ApplyBackColor(CXAMLObject& v);
    void ApplyGradient(CXAMLObject& v);
    void ApplyForeColor(CXAMLObject& v);
    void ApplyText(CXAMLObject& v);
    void ApplyFont(CXAMLObject& v);
    void ApplySize(CXAMLObject& v);
    void ApplyBorderWidth(CXAMLObject& v);
    void ApplyBorderColor(CXAMLObject& v);
    void ApplyFillColor(CXAMLObject& v);
    void ApplyFillLevel(CXAMLObject& v);
    void ApplyTextAlign(CXAMLObject& v);
    void ApplyTextMargins(CXAMLObject& v);
    void ApplyAlpha(CXAMLObject& v);

    // 0xAABBGGRR of the program to the runtime's 0xAARRGGBB.
    static uint32_t ToRuntimeColour(uint32_t colour);
    static std::shared_ptr<plat::xaml::Brush> MakeSolidBrush(uint32_t colour);
    // The brush of a gradient style 1 to 11; null for any other style.
    static std::shared_ptr<plat::xaml::Brush> MakeGradientBrush(int style, uint32_t back, uint32_t gradient);
    static int MapFontWeight(int weight);

private:
    CXAMLHost() = default;
    std::shared_ptr<plat::xaml::Element> ParseTemplate(const std::string& text, int id);

    CXAMLResources m_resources;
    std::shared_ptr<plat::xaml::Element> m_host, m_layoutRoot;
    std::vector<int> m_reported;  // template ids whose failure was logged
};

// Value formatting of the numeric field and the gauge labels.
struct XAMLFormatParams {
    int variableType = 0;  // variable type code; 1 to 6 are the integer types
    int formatKind = 0;  // 0 the format as it is, 1 unsigned, 2 signed
    char16_t decimalSeparator = 0;  // 0: the configured one
    char16_t thousandsSeparator = 0;  // 0: the configured one
};
CString FormatXamlValue(const CString& format, double value, const XAMLFormatParams& params);
// The format kind of a numeric field's format text.
int XamlFormatKind(const CString& format);
