// The view's input: mouse and keys routed to the objects of their input
// lists (last registered first, the topmost), each behind its access check,
// then to the screen's script events; the keyboard focus and its Tab walk;
// the covered test.
#include "platform/platform.h"

#include "runtime/screens/SynopticView.h"

#include "platform/ui/Menu.h"
#include "platform/ui/WinUser.h"
#include "runtime/drawing/controls/DrawButton.h"
#include "runtime/drawing/core/DrawObj.h"
#include "runtime/drawing/core/DrawObjInput.h"
#include "runtime/drawing/core/DrawObjScript.h"
#include "runtime/drawing/shapes/DrawPoly.h"
#include "runtime/drawing/shapes/DrawRect.h"
#include "runtime/foundation/GeneralHelpers.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/screens/DisplayEdit.h"
#include "runtime/screens/ResourceSynoptic.h"
#include "runtime/screens/ScreenStrings.h"
#include "runtime/screens/SynopticScript.h"

#include <algorithm>
#include <utility>

namespace {

SHORT ButtonCode(UINT flags) {
    if (flags & MK_LBUTTON) return 1;
    if (flags & MK_RBUTTON) return 2;
    if (flags & MK_MBUTTON) return 4;
    return 0;
}

SHORT ShiftCode() {
    SHORT code = 0;
    if (GetKeyState(VK_SHIFT) < 0) code |= 1;
    if (GetKeyState(VK_CONTROL) < 0) code |= 2;
    if (GetKeyState(VK_MENU) < 0) code |= 4;
    return code;
}

POINT PointOf(LPARAM lParam) { return POINT{static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))}; }

bool Ignored(POINT point) { return point.x < 0 && point.y < 0; }

bool ProjectRunning() { return GetGlobalData().m_bRunning; }

bool QueuedBehindABox(UINT message) {
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_MOUSEMOVE:
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR: return true;
    default: return false;
    }
}

// The mouse button of a press code is held now (the device, not the
// messages: a release over a modal box never reaches the view).
bool ButtonHeld(SHORT button) {
    const int vk = button == 2 ? VK_RBUTTON : button == 4 ? VK_MBUTTON : VK_LBUTTON;
    return (GetAsyncKeyState(vk) & 0x8000) != 0;
}

constexpr UINT kZoomIn = 26753, kZoomOut = 26754, kZoomTo = 26755, kRefresh = 26756, kZoomReset = 32771;
constexpr UINT kF1Key = 26892;

// Per axis: the smaller coordinate scaled and rounded, the other that plus
// the extent scaled on its own, so a reversed rectangle stays reversed.
void ScaleAxis(LONG& a, LONG& b, double f, LONG offset) {
    const bool reversed = a > b;
    const LONG low = reversed ? b : a, extent = reversed ? a - b : b - a;
    const LONG l = static_cast<LONG>(RoundHalfAway(low * f)) + offset;
    const LONG h = l + static_cast<LONG>(RoundHalfAway(extent * f));
    a = reversed ? h : l;
    b = reversed ? l : h;
}

RECT Scaled(RECT r, double fx, double fy, int dx, int dy) {
    ScaleAxis(r.left, r.right, fx, dx);
    ScaleAxis(r.top, r.bottom, fy, dy);
    return r;
}

}  // namespace

void CSynopticView::DesignPoint(POINT point, float& x, float& y) const {
    double zx = 1.0, zy = 1.0;
    if (m_pScreen) m_pScreen->GetViewZoom(zx, zy);
    x = static_cast<float>(static_cast<long>(RoundHalfAway(point.x / (zx ? zx : 1.0))));
    y = static_cast<float>(static_cast<long>(RoundHalfAway(point.y / (zy ? zy : 1.0))));
}

bool CSynopticView::Visible(CDrawObj* object) const { return object && object->IsVisibleInChain(); }

bool CSynopticView::Listed(int list, CDrawObj* object) const {
    const std::vector<CDrawObj*>& objects = m_lists[list];
    return std::find(objects.begin(), objects.end(), object) != objects.end();
}

bool CSynopticView::HandleInputMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    CResourceSynoptic* screen = GetSynoptic();
    if (!screen) return false;
    const POINT point = PointOf(lParam);
    const UINT flags = static_cast<UINT>(wParam);
    const bool route = ProjectRunning() && m_bRunning;
    result = 0;
    // A box that a handler of this view opened (a log-on, a pad, a script's
    // message) runs a loop of its own: input for the view that it passes on
    // was queued before the box took over, and is not acted on behind it.
    if (m_bBusy && QueuedBehindABox(message)) {
        if (message == WM_LBUTTONUP) m_bButtonDown = false;
        if (message == WM_KEYUP) m_nCharsSinceKeyUp = 0;
        return true;
    }
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN: {
        BusyScope busy(m_bBusy, &m_nBusyModalDepth, true);
        if (message == WM_LBUTTONDOWN && m_bZoomRectArmed) {
            BeginZoomBand(point);
            return true;
        }
        m_bButtonDown = message == WM_LBUTTONDOWN;
        // The remote user's pad is modal on the client: a new press means it
        // was closed unanswered.
        if (screen->IsClientCopy()) screen->CancelClientPad();
        if (!route) {
            if (message == WM_RBUTTONDOWN && !screen->HitTestObject(point)) ShowContextMenu(point);
            return true;
        }
        if (::GetCapture() == GetSafeHwnd()) ReleaseCapture();
        m_bPressActive = true;
        // The click moves the focus: the topmost input object under it, or
        // the screen itself.
        bool gave = false;
        for (auto it = m_lists[LIST_INPUT].rbegin(); it != m_lists[LIST_INPUT].rend() && !m_bSuspended; ++it) {
            CDrawObj* object = *it;
            if (!Visible(object) || !object->HitTest(point) || IsPointCoveredAbove(object, point)) continue;
            SetFocusObject(object);
            m_bSkipNextChar = false;
            gave = true;
            break;
        }
        if (gave && m_bScreenHasFocus) {
            m_bScreenHasFocus = false;
            screen->FireEvent(SYNEVENT_KILLFOCUS);
        } else if (!gave && !m_bScreenHasFocus) {
            KillFocusObject();
            m_bScreenHasFocus = true;
            screen->FireEvent(SYNEVENT_SETFOCUS);
        }
        // The keys leave an object's own window (a list) for the screen.
        if (!gave && !screen->IsClientCopy() && ::GetFocus() != GetSafeHwnd()) {
            m_pLastFocusObject = nullptr;
            ::SetFocus(GetSafeHwnd());
        }
        RoutePress(message == WM_RBUTTONDOWN ? flags | MK_RBUTTON : flags, point);
        // Where no object lies the right button opens the view's menu; the
        // platform has no gesture recogniser for the left button's.
        if (message == WM_RBUTTONDOWN && !screen->HitTestObject(point)) {
            ShowContextMenu(point);
            return true;
        }
        // A drag that leaves the view (a slider's knob pulled past the
        // screen's edge) still ends here: the release comes to the view
        // wherever the button is let go, or the object would go on dragging
        // under a pointer with no button held. Not when a box the press
        // opened took the release already.
        if (CapturesPress() && ButtonHeld(message == WM_RBUTTONDOWN ? 2 : 1)) SetCapture();
        return true;
    }
    case WM_LBUTTONUP:
    case WM_RBUTTONUP: {
        BusyScope busy(m_bBusy, &m_nBusyModalDepth, true);
        if (message == WM_LBUTTONUP && m_bBanding) {
            EndZoomBand(point);
            return true;
        }
        const bool wasDown = m_bButtonDown;
        if (message == WM_LBUTTONUP) m_bButtonDown = false;
        if (::GetCapture() == GetSafeHwnd()) ReleaseCapture();
        if (!route) return true;
        if (message == WM_LBUTTONUP && m_bGestures && wasDown && GestureStep(flags, point)) return true;
        RouteRelease(message == WM_RBUTTONUP ? flags | MK_RBUTTON : flags, point);
        return true;
    }
    case WM_LBUTTONDBLCLK: {
        BusyScope busy(m_bBusy, &m_nBusyModalDepth, true);
        if (route) RouteDoubleClick(point);
        return true;
    }
    case WM_MOUSEMOVE: {
        BusyScope busy(m_bBusy, &m_nBusyModalDepth, true);
        if (m_bBanding) {
            DragZoomBand(point);
            return true;
        }
        if (!route) return true;
        if (m_bGestures && m_bButtonDown && GestureStep(flags, point)) return true;
        RouteMouseMove(flags, point);
        return true;
    }
    case WM_SYSKEYDOWN: {
        // Alt with an arrow opens a drop-down box; the other Alt keys are
        // the menu's.
        if (wParam != VK_DOWN && wParam != VK_UP) return false;
        BusyScope busy(m_bBusy, &m_nBusyModalDepth, true);
        if (route) RouteKeyDown(flags);
        return true;
    }
    case WM_KEYDOWN: {
        BusyScope busy(m_bBusy, &m_nBusyModalDepth, true);
        if (route) RouteKeyDown(flags);
        if (wParam == VK_TAB) NextFocusObject(GetKeyState(VK_SHIFT) < 0);
        if (wParam == VK_ESCAPE) ResetZoom();
        return true;
    }
    case WM_MOUSEWHEEL: {
        // Outside run time the scroll view scrolls.
        if (!route) return false;
        BusyScope busy(m_bBusy, &m_nBusyModalDepth, true);
        // The wheel comes to the focus window with a point on the screen.
        POINT at = point;
        ::ScreenToClient(GetSafeHwnd(), &at);
        RouteWheel(LOWORD(wParam), static_cast<SHORT>(HIWORD(wParam)), at);
        return true;
    }
    case WM_KEYUP: {
        BusyScope busy(m_bBusy, &m_nBusyModalDepth, true);
        m_nCharsSinceKeyUp = 0;
        if (route) RouteKeyUp(flags);
        return true;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case kZoomIn:
            if (!m_bZoomRectArmed)
                ApplyZoom(screen->m_zoomX + GetGlobalData().m_nGridSizeX / 100.0,
                          screen->m_zoomY + GetGlobalData().m_nGridSizeY / 100.0, 0, 0);
            return true;
        case kZoomOut:
            if (!m_bZoomRectArmed && screen->m_zoomX > 0.1 && screen->m_zoomY > 0.1)
                ApplyZoom(screen->m_zoomX - GetGlobalData().m_nGridSizeX / 100.0,
                          screen->m_zoomY - GetGlobalData().m_nGridSizeY / 100.0, 0, 0);
            return true;
        case kZoomTo: m_bZoomRectArmed = !m_bZoomRectArmed; return true;
        case kZoomReset: ResetZoom(); return true;
        case kF1Key:
            // The application's filter takes F1 before the view sees it (as
            // help); here it goes on to the objects as the key, so that a
            // button with the F1 shortcut answers it.
            if (route && !(m_pEdit && m_pEdit->GetSafeHwnd())) {
                BusyScope busy(m_bBusy, &m_nBusyModalDepth, true);
                RouteKeyDown(VK_F1);
            }
            return true;
        case 0xE107:  // print
        case 0xE108:  // print directly
            PrintScreen();
            return true;
        case kRefresh:
            UpdateDrawingSize();
            InvalidateViewRect(&GetDrawingRect());
            Invalidate(FALSE);
            return true;
        default: return false;
        }
    case WM_CHAR: {
        BusyScope busy(m_bBusy, &m_nBusyModalDepth, true);
        // Character 0 is no key: an object whose own control wants to edit
        // (a grid's cell) asks for the text entry on the focus object; the
        // character that opened the control's edit, if any, in lParam.
        if (wParam == 0) {
            if (route) EditFocusObject(static_cast<UINT>(lParam));
            return true;
        }
        // Only the first character since the last key release is routed.
        // One that is not still is the character of the key that moved the
        // focus (a held key's repeat, or a second press the display took
        // for one and whose first release it dropped): it must not leave
        // the next key's character to be skipped in its place.
        if (++m_nCharsSinceKeyUp == 1 && route)
            RouteChar(flags);
        else
            m_bSkipNextChar = false;
        return true;
    }
    default: return false;
    }
}

// ---- mouse ---------------------------------------------------------------------------------

void CSynopticView::RoutePress(UINT flags, POINT point) {
    if (Ignored(point) || !m_pScreen) return;
    m_ptPress = m_ptLast = point;
    m_dwPressTick = m_dwGestureTick = GetTickCount();
    float x = 0, y = 0;
    DesignPoint(point, x, y);
    const SHORT button = ButtonCode(flags), shift = ShiftCode();
    m_nButtonState = button;
    for (auto it = m_lists[LIST_CLICK].rbegin(); it != m_lists[LIST_CLICK].rend() && !m_bSuspended; ++it)
        if (*it) (*it)->ClickCandidate = Visible(*it) ? 1 : 0;
    // Every object of the list that passes is served, not only the first.
    const std::vector<CDrawObj*> downs = m_lists[LIST_MOUSEDOWN];
    for (auto it = downs.rbegin(); it != downs.rend() && !m_bSuspended; ++it) {
        CDrawObj* object = *it;
        if (!Visible(object)) continue;
        const BOOL granted = object->CheckAccess(object->HitTest(m_ptLast), nullptr);
        // A log-on box that the check opened took the release: no release
        // and no click are to come for this press.
        const bool released = DrawAccessAskedLogOn() && !ButtonHeld(button);
        if (released) m_bPressActive = m_bButtonDown = false;
        if (!granted) continue;
        const bool loggedOn = DrawAccessLoggedOn();
        object->FireMouseDown(button, shift, x, y);
        if (object->WantsMouseButtons()) object->OnLButtonDown(flags, point);
        // The press ends here, once, as if made after the log-on.
        if (released && loggedOn && object->HitTest(m_ptLast) && Listed(LIST_MOUSEDOWN, object)) {
            object->PointerInside = 1;
            object->Pressed = 1;
            if (object->ClickCandidate) object->FireEvent(DRAWEVENT_CLICK);
            if (Listed(LIST_MOUSEDOWN, object)) object->OnLButtonUp(flags, point);
        }
    }
    if (!m_bSuspended) m_pScreen->FireMouseDown(button, shift, x, y);
}

void CSynopticView::RouteWheel(UINT flags, SHORT delta, POINT point) {
    if (Ignored(point) || !m_pScreen) return;
    float x = 0, y = 0;
    DesignPoint(point, x, y);
    const SHORT button = ButtonCode(flags), shift = ShiftCode();
    const std::vector<CDrawObj*> wheels = m_lists[LIST_WHEEL];
    for (auto it = wheels.rbegin(); it != wheels.rend() && !m_bSuspended; ++it) {
        CDrawObj* object = *it;
        if (!Visible(object) || !object->CheckAccess(FALSE, nullptr)) continue;
        object->FireMouseWheel(button, shift, delta, x, y);
        if (object->WantsWheel()) object->OnMouseWheel(button, shift, delta, point);
    }
    if (!m_bSuspended) m_pScreen->FireMouseWheel(button, shift, delta, x, y);
}

void CSynopticView::RouteRelease(UINT flags, POINT point) {
    const bool press = m_bPressActive;
    m_bPressActive = false;
    if (Ignored(point) || !m_pScreen) return;
    if (press) ProcessClick(point);
    float x = 0, y = 0;
    DesignPoint(point, x, y);
    const SHORT shift = ShiftCode();
    (void)flags;
    const std::vector<CDrawObj*> ups = m_lists[LIST_MOUSEUP];
    for (auto it = ups.rbegin(); it != ups.rend() && !m_bSuspended; ++it) {
        CDrawObj* object = *it;
        if (!Visible(object) || !object->CheckAccess(FALSE, nullptr)) continue;
        object->FireMouseUp(static_cast<SHORT>(m_nButtonState), shift, x, y);
        if (object->WantsMouseButtons()) object->OnLButtonUp(flags, point);
    }
    if (!m_bSuspended) m_pScreen->FireMouseUp(static_cast<SHORT>(m_nButtonState), shift, x, y);
}

bool CSynopticView::TakesText(CDrawObj* object) const {
    if (object->WantsCharacters()) return true;
    const std::vector<CDrawObj*>& changed = m_lists[LIST_TEXTCHANGED];
    return std::find(changed.begin(), changed.end(), object) != changed.end();
}

void CSynopticView::ProcessClick(POINT point) {
    if (Ignored(point) || !m_pScreen) return;
    // A click into an object's text edits it there, from the pointer or with
    // the whole text selected.
    const char16_t edit = GetGlobalData().m_bSelectAllTextOnEdit ? kEditSelectAll : kEditAtPointer;
    const std::vector<CDrawObj*> clicks = m_lists[LIST_CLICK];
    for (auto it = clicks.rbegin(); it != clicks.rend() && !m_bSuspended; ++it) {
        CDrawObj* object = *it;
        if (!Visible(object) || !object->HitTest(point) || !object->ClickCandidate) continue;
        if (IsPointCoveredAbove(object, point) || !object->CheckAccess(TRUE, nullptr)) continue;
        // An object took the click: the screen's Click does not fire.
        object->FireEvent(DRAWEVENT_CLICK);
        // Its Click may have taken it off the screen.
        const std::vector<CDrawObj*>& live = m_lists[LIST_CLICK];
        if (std::find(live.begin(), live.end(), object) == live.end()) return;
        if (object->HitTestAt(point) && TakesText(object)) StartInPlaceEdit(edit, object);
        return;
    }
    const std::vector<CDrawObj*> changed = m_lists[LIST_TEXTCHANGED];
    for (auto it = changed.rbegin(); it != changed.rend() && !m_bSuspended; ++it) {
        CDrawObj* object = *it;
        if (!Visible(object) || !object->HitTestAt(point)) continue;
        StartInPlaceEdit(edit, object);
        break;
    }
    if (!m_bSuspended) m_pScreen->FireEvent(SYNEVENT_CLICK);
}

void CSynopticView::RouteDoubleClick(POINT point) {
    if (Ignored(point) || !m_pScreen) return;
    const std::vector<CDrawObj*> doubles = m_lists[LIST_DBLCLICK];
    for (auto it = doubles.rbegin(); it != doubles.rend() && !m_bSuspended; ++it) {
        CDrawObj* object = *it;
        if (!Visible(object) || !object->HitTest(m_ptLast) || IsPointCoveredAbove(object, m_ptLast)) continue;
        if (!object->CheckAccess(TRUE, nullptr)) continue;
        object->FireEvent(DRAWEVENT_DBLCLICK);
        if (object->WantsMouseButtons()) object->OnLButtonDblClk(MK_LBUTTON, point);
        return;
    }
    m_pScreen->FireEvent(SYNEVENT_DBLCLICK);
}

void CSynopticView::RouteMouseMove(UINT flags, POINT point) {
    if (!m_pScreen) return;
    m_ptLast = point;
    float x = 0, y = 0;
    DesignPoint(point, x, y);
    const SHORT button = ButtonCode(flags), shift = ShiftCode();
    m_nButtonState = button;
    const std::vector<CDrawObj*> moves = m_lists[LIST_MOUSEMOVE];
    for (auto it = moves.rbegin(); it != moves.rend() && !m_bSuspended; ++it) {
        CDrawObj* object = *it;
        if (!Visible(object) || !object->CheckAccess(FALSE, nullptr)) continue;
        object->FireMouseMove(button, shift, x, y);
        if (object->WantsMouseButtons()) object->OnMouseMove(flags, point);
    }
    if (!m_bSuspended) m_pScreen->FireMouseMove(button, shift, x, y);
    // The hover object: the topmost enabled input object under the pointer.
    CDrawObj* hover = nullptr;
    for (auto it = m_lists[LIST_INPUT].rbegin(); it != m_lists[LIST_INPUT].rend() && !m_bSuspended; ++it) {
        CDrawObj* object = *it;
        if (Visible(object) && object->HitTest(point) && object->Enabled && !IsPointCoveredAbove(object, point)) {
            hover = object;
            break;
        }
    }
    if (hover == m_pHoverObject) return;
    if (m_pHoverObject) {
        m_pHoverObject->Highlighted = 0;
        m_pHoverObject->Invalidate();
    }
    m_pHoverObject = hover;
    if (hover) {
        hover->Highlighted = 1;
        hover->Invalidate();
    }
}

bool CSynopticView::GestureStep(UINT flags, POINT point) {
    if (!m_pScreen) return false;
    const DWORD now = GetTickCount();
    if (!m_dwGestureTick) m_dwGestureTick = now;
    POINT start = m_ptLast;
    DWORD elapsed = now - m_dwPressTick;
    // While dragging, a step at most every interval, from the last step's point.
    if (m_bButtonDown) {
        if (now - m_dwGestureTick < static_cast<DWORD>(m_pScreen->GetGestureThreshold())) return false;
        start = m_ptPress;
        elapsed = now - m_dwGestureTick;
        m_dwGestureTick = now;
    }
    m_ptPress = point;
    const SHORT button = ButtonCode(flags), shift = ShiftCode();
    m_nButtonState = button;
    const float seconds = static_cast<float>(elapsed * 0.001);
    const std::vector<CDrawObj*> gestures = m_lists[LIST_GESTURE];
    for (auto it = gestures.rbegin(); it != gestures.rend() && !m_bSuspended; ++it) {
        CDrawObj* object = *it;
        if (!Visible(object) || !object->HitTest(m_ptLast) || IsPointCoveredAbove(object, m_ptLast)) continue;
        if (!object->CheckAccess(FALSE, nullptr) || !object->WantsGestures()) continue;
        object->FireGestureEvent(button, shift, start.x, start.y, point.x, point.y, seconds);
        break;
    }
    if (m_bSuspended || (m_pFocusObject && m_pFocusObject->WantsMouseButtons())) return false;
    return m_pScreen->HandleGesture(button, shift, static_cast<SHORT>(start.x), static_cast<SHORT>(start.y),
                                    static_cast<SHORT>(point.x), static_cast<SHORT>(point.y), seconds) != FALSE;
}

// ---- keys ------------------------------------------------------------------------------------

void CSynopticView::RouteKeyDown(UINT key) {
    if (!m_pScreen) return;
    const SHORT shift = ShiftCode();
    const std::vector<CDrawObj*> keys = m_lists[LIST_KEYDOWN];
    m_nRefusedKey = 0;
    for (auto it = keys.rbegin(); it != keys.rend() && !m_bSuspended; ++it) {
        CDrawObj* object = *it;
        if (!Visible(object)) continue;
        if (!object->CheckAccess(FALSE, nullptr)) {
            // The character of this key asks the focus object for a log-on.
            if (object == m_pFocusObject) m_nRefusedKey = key;
            continue;
        }
        object->FireKeyDown(static_cast<SHORT>(key), shift);
        // A button that took the key ran its commands, which may have put
        // another screen in front of this one: the key is spent, and an
        // object further down (a focused window opening its pad) must not
        // act on it behind the new screen.
        if (object->WantsKeyboard() && object->OnKeyDown(key, 1, 0) && dynamic_cast<CDrawButton*>(object)) return;
    }
    if (!m_bSuspended) m_pScreen->FireKeyDown(static_cast<SHORT>(key), shift);
}

void CSynopticView::RouteKeyUp(UINT key) {
    if (!m_pScreen) return;
    const SHORT shift = ShiftCode();
    // A button held through the keyboard is released.
    const std::vector<CDrawObj*> downs = m_lists[LIST_KEYDOWN];
    for (auto it = downs.rbegin(); it != downs.rend() && !m_bSuspended; ++it) {
        CDrawObj* object = *it;
        if (Visible(object) && object->Pressed && object->WantsKeyboard() && object->CheckAccess(FALSE, nullptr))
            object->OnCancelMode();
    }
    const std::vector<CDrawObj*> ups = m_lists[LIST_KEYUP];
    for (auto it = ups.rbegin(); it != ups.rend() && !m_bSuspended; ++it) {
        CDrawObj* object = *it;
        if (Visible(object) && object->CheckAccess(FALSE, nullptr)) object->FireKeyUp(static_cast<SHORT>(key), shift);
    }
    if (!m_bSuspended) m_pScreen->FireKeyUp(static_cast<SHORT>(key), shift);
}

void CSynopticView::RouteChar(UINT character) {
    if (!m_pScreen) return;
    // The character of the key that moved the focus is not routed.
    if (m_bSkipNextChar) {
        m_bSkipNextChar = false;
        return;
    }
    CDrawObj* object = m_pFocusObject;
    if (!object) {
        m_pScreen->FireKeyPress(static_cast<SHORT>(character));
        return;
    }
    const UINT refused = std::exchange(m_nRefusedKey, 0);
    const BOOL granted = object->CheckAccess(TRUE, nullptr);
    // The log-on box took the key's release: the next character is the
    // first since one again.
    if (DrawAccessAskedLogOn()) m_nCharsSinceKeyUp = 0;
    if (!granted) return;
    // After the log-on the key goes to the object as if pressed then.
    if (refused && DrawAccessLoggedOn() && object->WantsKeyboard()) {
        object->FireKeyDown(static_cast<SHORT>(refused), ShiftCode());
        object->OnKeyDown(refused, 1, 0);
        if (object != m_pFocusObject) return;
    }
    if (!object->WantsKeyboard()) object->OnKeyDown(character, 1, 0);
    object->FireKeyPress(static_cast<SHORT>(character));
    // Typing on an object that takes characters edits it, starting with a
    // letter or digit typed, else with its whole text selected.
    if (object != m_pFocusObject || !TakesText(object) || character == VK_ESCAPE) return;
    if (m_pEdit && m_pEdit->GetSafeHwnd()) return;
    // A Ctrl chord (Ctrl+S saving a grid) is a command, not typing.
    if (character < 0x20 && GetKeyState(VK_CONTROL) < 0) return;
    const bool typed = character < 0x10000 && iswalnum(static_cast<char16_t>(character));
    StartInPlaceEdit(typed ? static_cast<char16_t>(character) : kEditSelectAll, object);
}

void CSynopticView::EditFocusObject(UINT character) {
    CDrawObj* object = m_pFocusObject;
    if (!object || !object->CheckAccess(TRUE, nullptr)) return;
    const bool typed = character >= 0x20 && character < kEditSelectAll;
    StartInPlaceEdit(typed ? static_cast<char16_t>(character) : kEditSelectAll, object);
}

// ---- focus -----------------------------------------------------------------------------------

void CSynopticView::SetFocusObject(CDrawObj* object) {
    if (object == m_pFocusObject) return;
    KillFocusObject();
    // The object is the focus object before the view takes the window focus
    // (from an object's own window, a grid): the view's focus handler then
    // picks no first object of its own.
    m_pFocusObject = object;
    if (GetSafeHwnd() && m_pScreen && !m_pScreen->IsClientCopy() && ::GetFocus() != GetSafeHwnd()) {
        m_pLastFocusObject = nullptr;
        ::SetFocus(GetSafeHwnd());
    }
    if (m_pFocusObject != object) return;
    m_bSkipNextChar = true;
    if (!object) return;
    object->Invalidate();
    object->FireSetFocus();
}

void CSynopticView::HandKeysToWindow(CDrawObj* object, HWND window) {
    if (!object || object != m_pFocusObject || !window || !::IsChild(GetSafeHwnd(), window)) return;
    m_hObjectKeysWindow = window;
    ::SetFocus(window);
}

void CSynopticView::FocusFromObjectWindow(CDrawObj* object, HWND window) {
    if (!object) return;
    if (!window || ::GetFocus() != window || !::IsChild(GetSafeHwnd(), window)) {
        SetFocusObject(object);
        return;
    }
    if (object == m_pFocusObject) {
        m_hObjectKeysWindow = window;
        // Its window gave the keys to a box on top and has them back.
        if (!object->HasFocus) {
            object->Invalidate();
            object->FireSetFocus();
        }
        return;
    }
    KillFocusObject();
    m_pLastFocusObject = nullptr;
    m_pFocusObject = object;
    m_hObjectKeysWindow = window;
    m_bSkipNextChar = true;
    object->Invalidate();
    object->FireSetFocus();
}

void CSynopticView::KillFocusObject() {
    m_hObjectKeysWindow = nullptr;
    if (CDrawObj* object = m_pFocusObject) {
        m_pLastFocusObject = object;
        m_pFocusObject = nullptr;
        object->Invalidate();
        object->FireKillFocus();
        return;
    }
    if (m_bScreenHasFocus) {
        m_pLastFocusObject = nullptr;
        m_bScreenHasFocus = false;
        if (m_pScreen) m_pScreen->FireEvent(SYNEVENT_KILLFOCUS);
    }
}

CDrawObj* CSynopticView::FirstFocusWindow() {
    for (CDrawObj* object : m_lists[LIST_INPUT]) {
        if (m_bSuspended) return nullptr;
        if (Visible(object) && object->TabSel && object->Enabled && object->HasChildWindow()) return object;
    }
    return nullptr;
}

void CSynopticView::NextFocusObject(bool backwards) {
    std::vector<CDrawObj*> candidates;
    for (CDrawObj* object : m_lists[LIST_INPUT]) {
        if (m_bSuspended) return;
        if (Visible(object) && object->TabSel) candidates.push_back(object);
    }
    CDrawObj* next = nullptr;
    auto at = std::find(candidates.begin(), candidates.end(), m_pFocusObject);
    if (!m_pFocusObject || at == candidates.end()) {
        if (!candidates.empty()) next = backwards ? candidates.back() : candidates.front();
    } else if (backwards) {
        if (at != candidates.begin()) next = *(at - 1);
    } else if (at + 1 != candidates.end()) {
        next = *(at + 1);
    }
    if (next) {
        SetFocusObject(next);
        return;
    }
    // The window focus first (it may be in the object's own window), so that
    // the view's focus handler does not give the object the focus again.
    m_hObjectKeysWindow = nullptr;
    if (GetSafeHwnd() && !(m_pScreen && m_pScreen->IsClientCopy() && ProjectRunning())) ::SetFocus(GetSafeHwnd());
    KillFocusObject();
}

BOOL CSynopticView::IsPointCoveredAbove(CDrawObj* object, POINT point) {
    if (!GetGlobalData().m_bCheckCoveredOnClick || !object) return FALSE;
    const std::vector<CDrawObj*>& inputs = m_lists[LIST_INPUT];
    for (auto it = inputs.rbegin(); it != inputs.rend() && !m_bSuspended; ++it) {
        CDrawObj* other = *it;
        if (other == object) break;
        if (other && other->VisibilityParent != object && Visible(other) && other->HitTest(point)) return TRUE;
    }
    return FALSE;
}

// ---- the screen's side -------------------------------------------------------------------------

BOOL CResourceSynoptic::IsPointCoveredAbove(CDrawObj* object, POINT point) {
    CSynopticView* view = GetSynopticView();
    return view ? view->IsPointCoveredAbove(object, point) : FALSE;
}

void CResourceSynoptic::StopViewScripts() {
    if (!m_dwViewThreadId) return;
    GetGlobalData().LogSystemMessage(IDS_SCREEN_SCRIPT_STOPPED, 2, GetTypeText());
    if (IDrawScriptHost* host = GetDrawScriptHost()) host->StopRunningScripts(m_dwViewThreadId);
    if (ISynopticScriptHost* host = GetSynopticScriptHost()) host->StopRunningScripts(m_dwViewThreadId);
}

bool CResourceSynoptic::IsPublicSymbolName(const CString& name) {
    if (name.IsEmpty() || SynopticPublicSource.IsEmpty()) return false;
    if (!m_publicHolder) LoadPublicSymbols();
    return FindPublicSymbol(name) != nullptr;
}

void CResourceSynoptic::FocusFirstView() {
    CSynopticView* view = GetSynopticView();
    if (view && view->GetSafeHwnd()) ::SetFocus(view->GetSafeHwnd());
}

// ---- zoom ------------------------------------------------------------------------------------------

void CSynopticView::ApplyZoom(double zx, double zy, int dx, int dy) {
    CResourceSynoptic* screen = GetSynoptic();
    if (!screen || zx < 0 || zy < 0 || (!m_bRunning && !m_bWasRunning)) return;
    const double cx = screen->m_zoomX ? screen->m_zoomX : 1.0, cy = screen->m_zoomY ? screen->m_zoomY : 1.0;
    auto point = [](POINT p, double fx, double fy, int ox, int oy) {
        return POINT{static_cast<LONG>(RoundHalfAway(p.x * fx)) + ox, static_cast<LONG>(RoundHalfAway(p.y * fy)) + oy};
    };
    for (CDrawObj* object : screen->GetObjects()) {
        auto* rect = dynamic_cast<CDrawRect*>(object);
        auto* poly = dynamic_cast<CDrawPoly*>(object);
        if (poly && poly->PolyKind == CDrawPoly::connector) poly = nullptr;
        // The design form, taken once: the rectangles, a rectangle's corner
        // radii and a polyline's points, so that zooms never drift.
        if (!object->DesignRectTaken) {
            object->ZoomedRect = Scaled(object->LogicalRect, 1 / cx, 1 / cy, 0, 0);
            object->DesignStartRect = Scaled(object->StartRect, 1 / cx, 1 / cy, 0, 0);
            object->DesignRectTaken = 1;
            if (rect) m_designRounding[object] = point(rect->Roundness, 1 / cx, 1 / cy, 0, 0);
            if (poly) {
                if (poly->StartPoints.size() != poly->Points.size()) poly->StartPoints = poly->Points;
                auto& design = m_designPoints[object];
                design.first.clear();
                design.second.clear();
                for (const POINT& p : poly->Points) design.first.push_back(point(p, 1 / cx, 1 / cy, 0, 0));
                for (const POINT& p : poly->StartPoints) design.second.push_back(point(p, 1 / cx, 1 / cy, 0, 0));
            }
        }
        object->StartRect = Scaled(object->DesignStartRect, zx, zy, dx, dy);
        const RECT zoomed = Scaled(object->ZoomedRect, zx, zy, dx, dy);
        if (auto r = m_designRounding.find(object); rect && r != m_designRounding.end())
            rect->Roundness = point(r->second, zx, zy, 0, 0);
        auto design = poly ? m_designPoints.find(object) : m_designPoints.end();
        if (design != m_designPoints.end()) {
            if (!EqualRect(&zoomed, &poly->LogicalRect)) poly->Invalidate();
            poly->Points.clear();
            poly->StartPoints.clear();
            for (const POINT& p : design->second.first) poly->Points.push_back(point(p, zx, zy, dx, dy));
            for (const POINT& p : design->second.second) poly->StartPoints.push_back(point(p, zx, zy, dx, dy));
            poly->LogicalRect = zoomed;
            if (CAnchorAsst* anchors = poly->GetAnchorAsst()) anchors->UpdateTiedObjects();
            poly->RecalcBounds(TRUE);
            poly->RecalcPosition(nullptr, TRUE);
        }
        object->ZoomX = zx;
        object->ZoomY = zy;
        if (design == m_designPoints.end()) object->SetPosition(zoomed);
        object->CheckAnimationLinks();
        object->ProcessPendingChanges();
        object->UpdateVisibility(FALSE);
    }
    screen->m_zoomX = zx;
    screen->m_zoomY = zy;
    UpdateDrawingSize();
    InvalidateViewRect(&GetDrawingRect());
    if (GetSafeHwnd()) Invalidate(FALSE);
}

// ---- zoom to a band, the context menu -----------------------------------------------------------

bool CSynopticView::CapturesPress() {
    CResourceSynoptic* screen = GetSynoptic();
    if (!screen || screen->IsClientCopy()) return false;
    // An object's own window takes its own input.
    for (CDrawObj* object : m_lists[LIST_MOUSEDOWN])
        if (Visible(object) && object->HasChildWindow()) return false;
    return true;
}

void CSynopticView::BeginZoomBand(POINT point) {
    m_bBanding = true;
    m_ptBandStart = point;
    m_rcBand = RECT{point.x, point.y, point.x, point.y};
    SetCapture();
}

void CSynopticView::DragZoomBand(POINT point) {
    HDC dc = ::GetDC(GetSafeHwnd());
    if (!dc) return;
    // Drawn twice the frame goes: the old one off, the new one on.
    ::DrawFocusRect(dc, &m_rcBand);
    m_rcBand = RECT{std::min(m_ptBandStart.x, point.x), std::min(m_ptBandStart.y, point.y),
                    std::max(m_ptBandStart.x, point.x), std::max(m_ptBandStart.y, point.y)};
    ::DrawFocusRect(dc, &m_rcBand);
    ::ReleaseDC(GetSafeHwnd(), dc);
}

void CSynopticView::EndZoomBand(POINT point) {
    DragZoomBand(point);
    if (HDC dc = ::GetDC(GetSafeHwnd())) {
        ::DrawFocusRect(dc, &m_rcBand);
        ::ReleaseDC(GetSafeHwnd(), dc);
    }
    m_bBanding = false;
    ReleaseCapture();
    CResourceSynoptic* screen = GetSynoptic();
    const RECT band = m_rcBand;
    RECT client{};
    GetClientRect(&client);
    const int w = band.right - band.left, h = band.bottom - band.top;
    // A click without a drag leaves the zoom armed for another try.
    if (!screen || w <= 0 || h <= 0 || client.right <= 0 || client.bottom <= 0) return;
    const double zx = screen->m_zoomX ? screen->m_zoomX : 1.0, zy = screen->m_zoomY ? screen->m_zoomY : 1.0;
    const double nzx = double(client.right) / w * zx, nzy = double(client.bottom) / h * zy;
    // The band's corner in design units comes to the window's corner.
    ApplyZoom(nzx, nzy, -static_cast<int>(RoundHalfAway(band.left / zx * nzx)),
              -static_cast<int>(RoundHalfAway(band.top / zy * nzy)));
    m_bRectZoomed = true;
    m_bZoomRectArmed = false;
}

void CSynopticView::ShowContextMenu(POINT point) {
    if (!GetSafeHwnd()) return;
    // The view's menu (8265): the zoom commands and refresh.
    HMENU menu = ::CreatePopupMenu();
    if (!menu) return;
    ::AppendMenuW(menu, MF_STRING | (m_bZoomRectArmed ? MF_GRAYED : 0), kZoomIn, u"Zoom &In");
    CResourceSynoptic* screen = GetSynoptic();
    const bool canZoomOut = !m_bZoomRectArmed && screen && screen->m_zoomX > 0.1 && screen->m_zoomY > 0.1;
    ::AppendMenuW(menu, MF_STRING | (canZoomOut ? 0 : MF_GRAYED), kZoomOut, u"Zoom &Out");
    ::AppendMenuW(menu, MF_STRING | (m_bZoomRectArmed ? MF_CHECKED : 0), kZoomTo, u"&Zoom To");
    ::AppendMenuW(menu, MF_STRING, kZoomReset, u"&Reset Zoom");
    ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuW(menu, MF_STRING, kRefresh, u"Re&fresh");
    POINT at = point;
    ::ClientToScreen(GetSafeHwnd(), &at);
    const UINT command = static_cast<UINT>(
        ::TrackPopupMenu(menu, TPM_RETURNCMD | TPM_LEFTALIGN | TPM_TOPALIGN, at.x, at.y, 0, GetSafeHwnd(), nullptr));
    ::DestroyMenu(menu);
    if (command) PostMessage(WM_COMMAND, command, 0);
}

void CSynopticView::ResetZoom() {
    CResourceSynoptic* screen = GetSynoptic();
    CancelInput();
    if (!screen) return;
    if (m_bRectZoomed) ApplyZoom(1, 1, 0, 0);
    if (!ProjectRunning() || !screen->IsFitToWindow()) {
        if (screen->m_zoomX != 1 || screen->m_zoomY != 1) ApplyZoom(1, 1, 0, 0);
    } else {
        FitToWindow();
    }
    m_bRectZoomed = m_bZoomRectArmed = false;
}

void CSynopticView::FitToWindow() {
    CResourceSynoptic* screen = GetSynoptic();
    if (!screen || !ProjectRunning() || !screen->IsFitToWindow() || !GetSafeHwnd()) return;
    RECT client{};
    GetClientRect(&client);
    const double sx = screen->SizeX > 0 ? screen->SizeX : 1, sy = screen->SizeY > 0 ? screen->SizeY : 1;
    ApplyZoom(client.right / sx, client.bottom / sy, 0, 0);
}

void CSynopticView::SaveZoomAndReset() {
    CResourceSynoptic* screen = GetSynoptic();
    m_bZoomSaved = false;
    if (!screen || (screen->m_zoomX == 1 && screen->m_zoomY == 1)) return;
    screen->m_savedZoomX = screen->m_zoomX;
    screen->m_savedZoomY = screen->m_zoomY;
    m_bZoomSaved = true;
    ApplyZoom(1, 1, 0, 0);
}
