// Labels of controls, captions and message texts: drawn with the text
// functions of the raster, in the grey text colour when disabled.
#include "platform/platform.h"

#include "platform/ui/ControlsInternal.h"

namespace plat::ui {
namespace {

// The text functions arrive with the fonts; until a build has them labels
// are laid out but not drawn. Found by argument lookup on HDC.
template <class DC>
concept HasText = requires(DC dc, const char16_t* s, RECT* r, SIZE* sz) {
    DrawTextW(dc, s, 0, r, 0u);
    GetTextExtentPoint32W(dc, s, 0, sz);
};

template <class DC>
void Draw(DC dc, const std::u16string& text, RECT* r, UINT flags) {
    if constexpr (HasText<DC>) DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), r, flags);
}

template <class DC>
int Height(DC dc) {
    if constexpr (HasText<DC>) {
        SIZE s{0, 0};
        GetTextExtentPoint32W(dc, u"Xg", 2, &s);
        return s.cy;
    } else {
        return 13;
    }
}

} // namespace

void DrawLabel(HDC dc, const std::u16string& text, RECT r, UINT flags, bool enabled) {
    if (text.empty()) return;
    const int mode = SetBkMode(dc, TRANSPARENT);
    COLORREF old = 0;
    if (!enabled) old = SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    Draw(dc, text, &r, flags);
    if (!enabled) SetTextColor(dc, old);
    SetBkMode(dc, mode);
}

int LabelHeight(HDC dc) { return Height(dc); }

} // namespace plat::ui
