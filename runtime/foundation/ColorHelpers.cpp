// Colours: the integer HLS model and colour words resolved to colours.
#include "platform/platform.h"

#include "runtime/foundation/GeneralHelpers.h"
#include "runtime/foundation/RuntimeServices.h"

namespace {
// Converts colours between RGB bytes and an integer HLS model whose three values run to 240, and
// resolves colour words that name system colours. HLSToRGB derives two levels from lightness and
// saturation, then asks HueToRGB for each channel at hues a third of the circle apart.
constexpr int kHlsMax = 240;
constexpr int kRgbMax = 255;
// Greys have no hue; they get 160, which HLSToRGB ignores because their saturation is 0.
constexpr int kUndefinedHue = kHlsMax * 2 / 3;

COLORREF MakeRgb(int r, int g, int b) {
    auto clamp = [](int v) { return static_cast<DWORD>(v < 0 ? 0 : (v > 255 ? 255 : v)); };
    return clamp(r) | (clamp(g) << 8) | (clamp(b) << 16);
}
}  // namespace

void RGBToHLS(BYTE red, BYTE green, BYTE blue, WORD& hue, WORD& lightness, WORD& saturation) {
    int r = red, g = green, b = blue;
    int cMax = std::max({r, g, b}), cMin = std::min({r, g, b});
    int l = ((cMax + cMin) * kHlsMax + kRgbMax) / (2 * kRgbMax);
    int h, s;
    if (cMax == cMin) {
        s = 0;
        h = kUndefinedHue;
    } else {
        // The extremes differ here, so neither divisor can be zero. Half the divisor is added to
        // round.
        if (l <= kHlsMax / 2)
            s = ((cMax - cMin) * kHlsMax + (cMax + cMin) / 2) / (cMax + cMin);
        else
            s = ((cMax - cMin) * kHlsMax + (2 * kRgbMax - cMax - cMin) / 2) / (2 * kRgbMax - cMax - cMin);
        int span = cMax - cMin;
        // Each distance from the maximum is scaled to 0..40, a sixth of the circle.
        int rd = ((cMax - r) * (kHlsMax / 6) + span / 2) / span;
        int gd = ((cMax - g) * (kHlsMax / 6) + span / 2) / span;
        int bd = ((cMax - b) * (kHlsMax / 6) + span / 2) / span;
        if (r == cMax)
            h = bd - gd;
        else if (g == cMax)
            h = kHlsMax / 3 + rd - bd;
        else
            h = 2 * kHlsMax / 3 + gd - rd;
        // Magenta (255, 0, 255) gives 0 - 40 = -40, which wraps to 200.
        if (h < 0) h += kHlsMax;
        if (h >= kHlsMax) h -= kHlsMax;
    }
    hue = static_cast<WORD>(h);
    lightness = static_cast<WORD>(l);
    saturation = static_cast<WORD>(s);
}

int HueToRGB(int first, int second, int hue) {
    // One turn is enough, as the callers shift by only 80.
    if (hue < 0) hue += kHlsMax;
    if (hue > kHlsMax) hue -= kHlsMax;
    if (hue < kHlsMax / 6) return first + ((second - first) * hue + kHlsMax / 12) / (kHlsMax / 6);
    if (hue < kHlsMax / 2) return second;
    if (hue < kHlsMax * 2 / 3)
        return first + ((second - first) * (kHlsMax * 2 / 3 - hue) + kHlsMax / 12) / (kHlsMax / 6);
    return first;
}

COLORREF TranslateColor(COLORREF colour, int mode) {
    if (mode == 1) return colour & 0x00FFFFFFu;
    if ((colour & 0x80000000u) == 0 || colour == 0xFFFFFFFFu) return colour;
    // The top two bits are cleared before the index flag is set; without a colour service the
    // result is black.
    ISystemColors* colors = GetSystemColors();
    return colors ? colors->SysColorByIndex((colour & 0x3FFFFFFFu) | kSysColorIndexFlag) : 0;
}

COLORREF HLSToRGB(WORD hue, WORD lightness, WORD saturation) {
    int h = hue, l = lightness, s = saturation;
    if (s == 0) {
        int grey = l * kRgbMax / kHlsMax;
        return MakeRgb(grey, grey, grey);
    }
    // Pure red (0, 120, 240) gives second 240 and first 0, hence channels 255, 0, 0.
    int second =
        l <= kHlsMax / 2 ? (l * (kHlsMax + s) + kHlsMax / 2) / kHlsMax : l + s - (l * s + kHlsMax / 2) / kHlsMax;
    int first = 2 * l - second;
    auto channel = [&](int hh) { return (HueToRGB(first, second, hh) * kRgbMax + kHlsMax / 2) / kHlsMax; };
    return MakeRgb(channel(h + kHlsMax / 3), channel(h), channel(h - kHlsMax / 3));
}
