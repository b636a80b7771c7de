// The drop-down selection box a data window (recipe window, hour selector)
// places on its screen as a part of itself.
#pragma once

#include "runtime/drawing/controls/DrawDisplay.h"

#include <memory>

// A white box with black text, as the operator knows a selection box; it
// shares its owner's container, visibility, number, text format and zoom.
inline std::unique_ptr<CDrawEditObj> MakeSelectionBox(CDrawObj& owner, IComboBoxInterface* combo, const RECT& rect,
                                                      bool editable) {
    auto box = std::make_unique<CDrawEditObj>(rect);
    box->ComboOwner = combo;
    box->Brush.lbColor = RGB(255, 255, 255);
    box->Pen.lopnColor = RGB(0, 0, 0);
    box->HasList = true;
    box->Edit = editable;
    box->Spin = false;
    box->ShowDisplay = true;
    box->Container = owner.Container;
    box->VisibilityParent = owner.VisibilityParent;
    box->ObjectNumber = owner.ObjectNumber;
    box->AdaptFont = 0;
    box->TextFormat = owner.TextFormat;
    box->ZoomX = owner.ZoomX;
    box->ZoomY = owner.ZoomY;
    return box;
}
