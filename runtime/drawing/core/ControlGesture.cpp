/*
 * Passes one drag step on as a gesture event: a button code, a mask of the modifier keys held now,
 * both points shifted by the control's corner, and the state in thousandths.
 */
#include "platform/platform.h"

#include "runtime/drawing/core/ControlGesture.h"

#include "platform/ui/WinUser.h"
#include "runtime/drawing/core/DrawObj.h"
#include "runtime/shell/reportctrl/ReportCtrl.h"

BOOL FireControlGesture(CDrawObj& object, const RECT& control, const ReportNotifyInfo& step) {
    const UINT keys = step.hitFlags;
    // With several buttons down the left one wins; 0 means none.
    const int button = (keys & MK_LBUTTON) ? 1 : (keys & MK_RBUTTON) ? 2 : (keys & MK_MBUTTON) ? 4 : 0;
    int shift = 0;
    if (::GetKeyState(VK_SHIFT) < 0) shift |= 1;
    if (::GetKeyState(VK_CONTROL) < 0) shift |= 2;
    if (::GetKeyState(VK_MENU) < 0) shift |= 4;
    const int ox = control.left, oy = control.top;
    return object.FireGestureEvent(button, shift, step.x + ox, step.y + oy, step.x2 + ox, step.y2 + oy,
                                   static_cast<float>(step.state) * 0.001f);
}
