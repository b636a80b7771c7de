// The button bar of the data windows (recipe window, grid box, hour
// selector): which buttons are laid out and where, their pressed, armed and
// enabled states, the press tracking of the pointer and the painting with
// captions or icons. A window keeps one bar and tells it its buttons; the
// bar knows nothing of what the buttons do.
#pragma once

#include "platform/gdi/GdiTypes.h"
#include "platform/mfc/String.h"
#include "runtime/drawing/viewers/FrameBarLayout.h"

#include <vector>

class CDrawObj;

struct DataWndButton {
    bool show = true;
    CString caption;  // the setting; empty: the default caption
    UINT defaultCaption = 0;  // string id of the default caption
    // Icon bitmaps, largest first (0: none); the disabled set may be empty.
    UINT icons[3] = {0, 0, 0};
    UINT disabledIcons[3] = {0, 0, 0};
    bool laidOut = false;  // shown and counted in this layout
    bool enabled = true;
    bool pressed = false;  // drawn pushed
    bool armed = false;  // the press started here and is tracked
    RECT rect{};
};

class CDataWndButtonBar {
public:
    // The bar's names of its positions (eFrameBtnAlign).
    enum { posLeft = enum_fba_left, posTop = enum_fba_top, posRight = enum_fba_right, posBottom = enum_fba_bottom };
    std::vector<DataWndButton> Buttons;
    RECT Bar{}, Filler{};
    // Captions in the middle of their buttons' height (tall buttons of a
    // bar of a fifth or a third); else from the top.
    bool MiddleCaptions = false;

    // Lays the laid-out buttons into the area: a bar of a tenth, a fifth or
    // a third (size an eFrameBtnSize) of the area at pos. With twoRows a top or
    // bottom bar of six or more buttons is doubled in height and holds two
    // rows (the first the larger half); an odd count leaves a filler cell
    // after the last button. Returns the bar (empty without buttons).
    RECT Layout(const RECT& area, BYTE size, BYTE pos, bool twoRows);
    // The first laid-out button at the point; -1 none.
    int ButtonAt(POINT point) const;
    // Pointer tracking: a press on an enabled button arms it (true); a move
    // makes an armed button follow whether the pointer is on it; a release
    // gives the button whose command runs (-1 none) and disarms all.
    // changed gets the buttons whose look changed.
    bool Press(POINT point, std::vector<int>& changed);
    void Move(POINT point, std::vector<int>& changed);
    int Release(std::vector<int>& changed);
    void Cancel();
    // Paints the laid-out buttons that the clip area reaches, and the filler:
    // the face, the icon (iconButtons) or the caption translated for the
    // object's screen.
    void Draw(CDrawObj& owner, HDC dc, bool iconButtons, const LOGFONTW* font) const;
    CString CaptionOf(const DataWndButton& button) const;
};
