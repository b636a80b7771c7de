// The complete settings of one XAML visual, copied by value; also the key
// under which equal button faces share one rendered instance.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

struct XAMLZone {
    uint8_t startPercent = 0;
    uint8_t endPercent = 0;
    uint8_t enabled = 0;
    uint32_t colour = 0;
};

struct XAMLObjectState {
    int32_t reserved = 0;  // 0 button and numeric visuals, -1 the text visual
    int32_t kind = 0;  // template kind
    int32_t variant = 0;  // 0, 1, 2; -1 the base template
    int32_t naturalWidth = 0, naturalHeight = 0;
    char16_t text[2048] = {};
    uint32_t backColour = 0, foreColour = 0, gradientColour = 0, fillColour = 0, borderColour = 0;
    int32_t gradientStyle = 0;
    int32_t width = 0, height = 0, x = 0, y = 0;
    float alpha = 0;
    int32_t spare1 = 0, spare2 = 0;
    int32_t fillLevel = 0, fillDirection = 0;
    int32_t borderWidth = 0;
    int32_t textAlign = 0;
    int32_t textMarginLeft = 0, textMarginTop = 0;
    int32_t referenceWidth = 0;
    char16_t fontFace[1024] = {};
    int32_t fontSize = 0, fontWeight = 0;
    uint8_t italic = 0;

    // Gauge fields.
    double needleAngle = 0, value = 0, minimum = 0, maximum = 0;
    int32_t majorDivisions = 0, minorDivisions = 0, startAngle = 0, endAngle = 0;
    char16_t scaleFontFace[1024] = {};
    int32_t scaleFontSize = 0, scaleFontWeight = 0;
    uint8_t scaleFontItalic = 0;
    int32_t labelStep = 0, variableType = 0, formatType = 0;
    char16_t numberFormat[1024] = {};
    char16_t units[1024] = {};
    uint32_t scaleColour = 0, needleColour = 0, knobColour = 0, barBackColour = 0, barFillColour = 0;
    uint8_t showScale = 0, inverted = 0, showNeedle = 0, showNeedleShadow = 0, showSlider = 0, showBar = 0;
    XAMLZone zones[5];
};

// Copies `s` into a fixed text field, cut to the field (the last unit stays 0).
template <size_t N>
void SetStateText(char16_t (&field)[N], std::u16string_view s) {
    const size_t n = s.size() < N - 1 ? s.size() : N - 1;
    std::memcpy(field, s.data(), n * sizeof(char16_t));
    field[n] = 0;
}

// The key order of the shared-instance cache: the settings that change a
// button face's pixels. Texts, fonts, position, spares, text alignment, the
// reference width and the gauge fields do not take part.
struct XAMLStateKeyLess {
    bool operator()(const XAMLObjectState& a, const XAMLObjectState& b) const;
};
