// The button control: push buttons, check boxes, radio buttons, group
// boxes and owner-drawn buttons, clicked by mouse or the space bar.
#include "platform/platform.h"

#include "platform/ui/ControlsInternal.h"
#include "platform/ui/WindowTable.h"

namespace plat::ui {
namespace {

// Runs a button from input to notification: mouse and space bar set a pressed look, and a
// completed press goes through Click, which updates the check state and then tells the parent. The
// state is attached at WM_NCCREATE and detached at WM_NCDESTROY, while the kind of button is read
// from the window style each time it is needed. Check changes travel as BM_SETCHECK messages, so
// clicks and program requests obey the same rules. Drawing happens in Paint alone; the other code
// just invalidates the window.
struct ButtonState {
    UINT check = BST_UNCHECKED;
    // It is more than a look: when the mouse button is released, this flag decides whether the
    // press counts as a click.
    bool pushed = false;  // drawn pressed
    bool tracking = false;  // mouse button held on it
    // Set from the first key-down to the key-up, so the auto-repeat of a held space bar is
    // ignored.
    bool spaceDown = false;
};

// The type bits hold one number rather than separate flags, so kinds are compared with == and not
// tested bit by bit.
UINT Kind(HWND h) { return static_cast<UINT>(GetWindowLongW(h, GWL_STYLE) & BS_TYPEMASK); }

bool IsRadio(UINT k) { return k == BS_RADIOBUTTON || k == BS_AUTORADIOBUTTON; }
bool IsCheck(UINT k) { return k == BS_CHECKBOX || k == BS_AUTOCHECKBOX || k == BS_3STATE || k == BS_AUTO3STATE; }

// The buttons of h's group: siblings from the last WS_GROUP before it up
// to the next WS_GROUP.
std::vector<HWND> Group(HWND h) {
    HWND parent = GetParent(h);
    std::vector<HWND> all;
    for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) all.push_back(c);
    auto it = std::find(all.begin(), all.end(), h);
    // A window not found among its parent's children forms a group of its own, so callers get at
    // least h back.
    if (it == all.end()) return {h};
    // The search starts at h itself, so a button with WS_GROUP begins its own group. With siblings
    // A (WS_GROUP), B, C and D (WS_GROUP), the group of C is A, B, C.
    auto first = it;
    while (first != all.begin() && !(GetWindowLongW(*first, GWL_STYLE) & WS_GROUP)) --first;
    // Starting one past h keeps its own WS_GROUP from ending the group at once.
    auto last = it + 1;
    while (last != all.end() && !(GetWindowLongW(*last, GWL_STYLE) & WS_GROUP)) ++last;
    return std::vector<HWND>(first, last);
}

// The kinds without AUTO leave their check state to the parent and just report the click. For
// BS_AUTO3STATE the state runs 0, 1, 2 and back to 0.
void Click(HWND h) {
    ButtonState* s = ControlState<ButtonState>(h);
    const UINT k = Kind(h);
    if (k == BS_AUTOCHECKBOX)
        SendMessageW(h, BM_SETCHECK, s->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED, 0);
    else if (k == BS_AUTO3STATE)
        SendMessageW(h, BM_SETCHECK, (s->check + 1) % 3, 0);
    else if (k == BS_AUTORADIOBUTTON) {
        // Only automatic radio buttons are cleared; check boxes or plain radio buttons in the same
        // group keep their state.
        for (HWND o : Group(h))
            if (o != h && Kind(o) == BS_AUTORADIOBUTTON) SendMessageW(o, BM_SETCHECK, BST_UNCHECKED, 0);
        SendMessageW(h, BM_SETCHECK, BST_CHECKED, 0);
    }
    // The parent is told last, so its handler already reads the new check state. That handler may
    // destroy the button, so s must not be used after this call.
    NotifyParent(h, BN_CLICKED);
}

void SetPushed(HWND h, bool pushed) {
    ButtonState* s = ControlState<ButtonState>(h);
    // The early return spares a repaint for each mouse move that does not cross the button's edge.
    if (s->pushed == pushed) return;
    s->pushed = pushed;
    InvalidateRect(h, nullptr, FALSE);
}

void Paint(HWND h, HDC dc) {
    ButtonState* s = ControlState<ButtonState>(h);
    const DWORD style = static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE));
    const UINT k = style & BS_TYPEMASK;
    const bool enabled = IsWindowEnabled(h);
    RECT r;
    GetClientRect(h, &r);
    HGDIOBJ oldFont = SelectControlFont(h, dc);
    const std::u16string text = WindowText(h);
    if (k == BS_OWNERDRAW) {
        // The parent does the drawing. The structure can live on the stack because SendMessageW
        // returns after the message has been handled.
        DRAWITEMSTRUCT di{ODT_BUTTON,
                          static_cast<UINT>(GetDlgCtrlID(h)),
                          0,
                          ODA_DRAWENTIRE,
                          (s->pushed ? ODS_SELECTED : 0u) | (enabled ? 0u : ODS_DISABLED) |
                              (HasFocus(h) ? ODS_FOCUS : 0u),
                          h,
                          dc,
                          r,
                          0};
        SendMessageW(GetParent(h), WM_DRAWITEM, di.CtlID, reinterpret_cast<LPARAM>(&di));
    } else if (k == BS_GROUPBOX) {
        HBRUSH b = ControlBrush(h, dc, WM_CTLCOLORSTATIC);
        const int th = LabelHeight(dc);
        // The frame starts half a text line down, so its top edge runs level with the middle of
        // the label: a label 16 pixels high puts it 8 pixels below the top.
        RECT frame{r.left, r.top + th / 2, r.right, r.bottom};
        DrawEdge(dc, &frame, EDGE_ETCHED, BF_RECT);
        if (!text.empty()) {
            RECT label{r.left + 8, r.top, r.right - 8, r.top + th};
            RECT measured = label;
            FillRect(dc, &label, b);
            DrawLabel(dc, text, measured, DT_LEFT | DT_SINGLELINE | DT_TOP, enabled);
        }
    } else if (IsCheck(k) || IsRadio(k)) {
        HBRUSH b = ControlBrush(h, dc, WM_CTLCOLORSTATIC);
        FillRect(dc, &r, b);
        const int box = 13;
        const int top = r.top + (r.bottom - r.top - box) / 2;
        RECT br{r.left, top, r.left + box, top + box};
        // BS_CENTER is BS_LEFT and BS_RIGHT together, so testing BS_RIGHT alone would also move
        // the box of a centred button to the right.
        if (style & BS_RIGHT && !(style & BS_LEFT)) br = RECT{r.right - box, top, r.right, top + box};
        UINT state = IsRadio(k)                                                                ? DFCS_BUTTONRADIO
                     : (k == BS_3STATE || k == BS_AUTO3STATE) && s->check == BST_INDETERMINATE ? DFCS_BUTTON3STATE
                                                                                               : DFCS_BUTTONCHECK;
        // The indeterminate state is not BST_UNCHECKED either, so it is drawn with both
        // DFCS_BUTTON3STATE and DFCS_CHECKED.
        if (s->check != BST_UNCHECKED) state |= DFCS_CHECKED;
        if (s->pushed) state |= DFCS_PUSHED;
        if (!enabled) state |= DFCS_INACTIVE;
        DrawFrameControl(dc, &br, DFC_BUTTON, state);
        RECT tr{br.right + 4, r.top, r.right, r.bottom};
        // With the box at the right, the text takes the space to its left; either way a gap of 4
        // pixels remains.
        if (br.left > r.left) tr = RECT{r.left, r.top, br.left - 4, r.bottom};
        DrawLabel(dc, text, tr, DT_LEFT | DT_VCENTER | DT_SINGLELINE, enabled);
        if (HasFocus(h) && !text.empty()) DrawFocusRect(dc, &tr);
    } else {
        // Push buttons: the default one has an extra black frame.
        RECT face = r;
        if (k == BS_DEFPUSHBUTTON) {
            FrameRect(dc, &face, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
            InflateRect(&face, -1, -1);
        }
        DrawFrameControl(dc, &face, DFC_BUTTON,
                         DFCS_BUTTONPUSH | (s->pushed ? DFCS_PUSHED : 0u) | (enabled ? 0u : DFCS_INACTIVE));
        RECT tr = face;
        // The text moves one pixel down and right with the press, while the focus rectangle below
        // is taken from face and stays put.
        if (s->pushed) OffsetRect(&tr, 1, 1);
        SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
        DrawLabel(dc, text, tr, DT_CENTER | DT_VCENTER | DT_SINGLELINE, enabled);
        if (HasFocus(h)) {
            RECT fr = face;
            InflateRect(&fr, -3, -3);
            DrawFocusRect(dc, &fr);
        }
    }
    // The earlier font goes back into the device context before the caller gets it back.
    if (oldFont) SelectObject(dc, oldFont);
}

}  // namespace

LRESULT CALLBACK ButtonProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    ButtonState* s = ControlState<ButtonState>(h);
    // Messages can arrive before the state is attached or after it is detached; they get default
    // handling, so the cases below may use s freely. WM_NCCREATE is let through with s still null.
    if (!s && m != WM_NCCREATE) return DefWindowProcW(h, m, w, l);
    switch (m) {
    case WM_NCCREATE: AttachState<ButtonState>(h); return DefWindowProcW(h, m, w, l);
    case WM_NCDESTROY: DetachState<ButtonState>(h); return 0;
    case WM_PAINT: return PaintControl(h, [&](HDC dc) { Paint(h, dc); });
    case WM_ERASEBKGND: return 1;
    // Dialogs use these codes to move the default-button frame and to treat radio buttons as a
    // group.
    case WM_GETDLGCODE: {
        const UINT k = Kind(h);
        if (k == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
        if (k == BS_PUSHBUTTON || k == BS_OWNERDRAW) return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
        if (IsRadio(k)) return DLGC_BUTTON | DLGC_RADIOBUTTON;
        if (k == BS_GROUPBOX) return DLGC_STATIC;
        return DLGC_BUTTON;
    }
    case WM_LBUTTONDOWN:
    // The second of two quick presses arrives as a double click; treating it as a press makes fast
    // clicking count every time.
    case WM_LBUTTONDBLCLK:
        if (Kind(h) == BS_GROUPBOX) return 0;
        if (!HasFocus(h)) SetFocus(h);
        // Capture brings in the moves and the release even when the pointer has left the button.
        SetCapture(h);
        s->tracking = true;
        SetPushed(h, true);
        return 0;
    case WM_MOUSEMOVE:
        if (s->tracking) {
            RECT r;
            GetClientRect(h, &r);
            // The coordinates are signed: with the mouse captured, a point 5 pixels left of the
            // button arrives as 0xFFFB and must be read as -5. Dragging off lifts the button, and
            // dragging back presses it again.
            SetPushed(h, RectHas(r, POINT{static_cast<SHORT>(LOWORD(l)), static_cast<SHORT>(HIWORD(l))}));
        }
        return 0;
    case WM_LBUTTONUP:
        if (s->tracking) {
            // Tracking ends before ReleaseCapture, which sends WM_CAPTURECHANGED at once; the
            // handler for that would otherwise take this for a cancelled press.
            s->tracking = false;
            // This must be read before SetPushed clears it. The click comes after the capture is
            // released, so a parent that opens a dialog in response does not find the mouse still
            // held.
            const bool inside = s->pushed;
            SetPushed(h, false);
            ReleaseCapture();
            if (inside) Click(h);
        }
        return 0;
    case WM_CAPTURECHANGED:
        // When another window takes the capture, the press is dropped without a click.
        if (s->tracking && reinterpret_cast<HWND>(l) != h) {
            s->tracking = false;
            SetPushed(h, false);
        }
        return 0;
    case WM_KEYDOWN:
        if (w == VK_SPACE && !s->spaceDown) {
            s->spaceDown = true;
            SetPushed(h, true);
        }
        return 0;
    case WM_KEYUP:
        if (w == VK_SPACE && s->spaceDown) {
            s->spaceDown = false;
            SetPushed(h, false);
            Click(h);
        }
        return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        if (m == WM_KILLFOCUS) {
            // Forgetting the space bar here means that a key-up arriving later does not click. A
            // press held by the mouse is left to the capture handling.
            s->spaceDown = false;
            if (s->pushed && !s->tracking) SetPushed(h, false);
        }
        InvalidateRect(h, nullptr, FALSE);
        if (GetWindowLongW(h, GWL_STYLE) & BS_NOTIFY) NotifyParent(h, m == WM_SETFOCUS ? BN_SETFOCUS : BN_KILLFOCUS);
        return 0;
    case WM_ENABLE: InvalidateRect(h, nullptr, FALSE); return 0;
    case WM_SETTEXT: {
        const LRESULT r = DefWindowProcW(h, m, w, l);
        InvalidateRect(h, nullptr, TRUE);
        return r;
    }
    case BM_GETCHECK: return s->check;
    case BM_SETCHECK: {
        const UINT k = Kind(h);
        UINT v = static_cast<UINT>(w);
        // A two-state button has no indeterminate look, so that value is stored as checked.
        if (!(k == BS_3STATE || k == BS_AUTO3STATE) && v == BST_INDETERMINATE) v = BST_CHECKED;
        if (!IsCheck(k) && !IsRadio(k)) return 0;
        if (s->check != v) {
            s->check = v;
            InvalidateRect(h, nullptr, FALSE);
        }
        // A checked radio button is the one its group tabs to.
        if (IsRadio(k)) {
            // Moving WS_TABSTOP with the check makes Tab land on the chosen button of a group;
            // unchecking a button removes its tab stop.
            const LONG st = GetWindowLongW(h, GWL_STYLE);
            SetWindowLongW(h, GWL_STYLE, v ? (st | WS_TABSTOP) : (st & ~WS_TABSTOP));
        }
        return 0;
    }
    case BM_GETSTATE: return s->check | (s->pushed ? BST_PUSHED : 0) | (HasFocus(h) ? BST_FOCUS : 0);
    // This changes the pressed look alone; no click is reported and the check state stays.
    case BM_SETSTATE: SetPushed(h, w != 0); return 0;
    case BM_SETSTYLE: {
        const LONG st = GetWindowLongW(h, GWL_STYLE);
        // Only the low 16 bits, which hold the button styles, are replaced; window styles such as
        // WS_GROUP and WS_VISIBLE lie above them and are kept.
        SetWindowLongW(h, GWL_STYLE, static_cast<LONG>((st & ~0xFFFF) | (w & 0xFFFF)));
        if (l) InvalidateRect(h, nullptr, TRUE);
        return 0;
    }
    case BM_CLICK:
        if (IsWindowEnabled(h)) Click(h);
        return 0;
    default: return DefWindowProcW(h, m, w, l);
    }
}

}  // namespace plat::ui
