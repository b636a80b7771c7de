// Labels of controls, captions and message texts: drawn with the raster's
// DrawText, in the grey text colour when disabled.
#include "platform/platform.h"

#include "platform/ui/ControlsInternal.h"

namespace plat::ui {

void DrawLabel(HDC dc, const std::u16string& text, RECT r, UINT flags, bool enabled) {
    if (text.empty()) return;
    const int mode = SetBkMode(dc, TRANSPARENT);
    COLORREF old = 0;
    if (!enabled) old = SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, flags);
    if (!enabled) SetTextColor(dc, old);
    SetBkMode(dc, mode);
}

int LabelHeight(HDC dc) {
    TEXTMETRICW tm{};
    return GetTextMetricsW(dc, &tm) && tm.tmHeight > 0 ? tm.tmHeight : 13;
}

}  // namespace plat::ui
