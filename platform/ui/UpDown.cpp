// The up-down control: two arrow halves stepping a position within a
// range, optionally written into a buddy window as an integer and stepped
// by the buddy's arrow keys.
#include "platform/platform.h"

#include "platform/ui/ControlsInternal.h"
#include "platform/ui/WindowTable.h"

#include <string>

namespace plat::ui {
namespace {

// The buddy keeps its own procedure and its up-down as window properties
// while the up-down watches its arrow keys.
const char16_t kOldProc[] = u"UpDownBuddyProc";
const char16_t kOwner[] = u"UpDownBuddyOwner";

enum class Half { None, Up, Down };

struct UpDownState {
    // The platform's default range runs from 100 down to 0.
    int lower = 100, upper = 0, pos = 0;
    HWND buddy = nullptr;
    Half pressed = Half::None;
};

DWORD StyleOf(HWND h) { return static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE)); }

std::u16string FormatInt(int v, bool thousands) {
    std::u16string digits;
    for (char c : std::to_string(v < 0 ? -static_cast<long long>(v) : static_cast<long long>(v))) digits += char16_t(c);
    if (thousands)
        for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
            digits.insert(static_cast<size_t>(at), 1, u',');
    return v < 0 ? u"-" + digits : digits;
}

// The buddy's text as an integer (group separators allowed); false when it
// is not one.
bool ParseInt(const std::u16string& text, int* out) {
    size_t i = 0;
    while (i < text.size() && text[i] == u' ') ++i;
    bool neg = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) neg = text[i++] == u'-';
    long long v = 0;
    bool any = false;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c == u',') continue;
        if (c == u' ') break;
        if (c < u'0' || c > u'9') return false;
        v = v * 10 + (c - u'0');
        if (v > 0x7fffffffLL) return false;
        any = true;
    }
    for (; i < text.size(); ++i)
        if (text[i] != u' ') return false;
    if (!any) return false;
    *out = static_cast<int>(neg ? -v : v);
    return true;
}

int Low(const UpDownState* s) { return std::min(s->lower, s->upper); }
int High(const UpDownState* s) { return std::max(s->lower, s->upper); }

// The position, read back from an integer buddy first: the operator may
// have typed into it. *ok false when the buddy holds no integer.
int CurrentPos(HWND h, UpDownState* s, bool* ok = nullptr) {
    if (ok) *ok = true;
    if (s->buddy && IsWindow(s->buddy) && (StyleOf(h) & UDS_SETBUDDYINT)) {
        int v;
        if (ParseInt(WindowText(s->buddy), &v))
            s->pos = std::max(Low(s), std::min(v, High(s)));
        else if (ok)
            *ok = false;
    }
    return s->pos;
}

void WriteBuddy(HWND h, UpDownState* s) {
    if (!s->buddy || !IsWindow(s->buddy) || !(StyleOf(h) & UDS_SETBUDDYINT)) return;
    const std::u16string text = FormatInt(s->pos, !(StyleOf(h) & UDS_NOTHOUSANDS));
    SetWindowTextW(s->buddy, text.c_str());
}

int SetPos(HWND h, UpDownState* s, int pos) {
    const int old = s->pos;
    s->pos = std::max(Low(s), std::min(pos, High(s)));
    WriteBuddy(h, s);
    return old;
}

void ScrollParent(HWND h, WORD code, int pos) {
    HWND parent = GetParent(h);
    if (!parent) return;
    const UINT msg = (StyleOf(h) & UDS_HORZ) ? WM_HSCROLL : WM_VSCROLL;
    SendMessageW(parent, msg, MAKEWPARAM(code, static_cast<WORD>(pos)), reinterpret_cast<LPARAM>(h));
}

// One step toward the upper end (up) or the lower end of the range: the
// parent may refuse it, the end stops it unless UDS_WRAP.
void Step(HWND h, UpDownState* s, bool up) {
    if (s->lower == s->upper) return;
    const int cur = CurrentPos(h, s);
    const int dir = s->upper > s->lower ? 1 : -1;
    const int delta = up ? dir : -dir;
    if (HWND parent = GetParent(h)) {
        NMUPDOWN nm{{h, static_cast<UINT_PTR>(GetDlgCtrlID(h)), UDN_DELTAPOS}, cur, delta};
        if (SendMessageW(parent, WM_NOTIFY, static_cast<WPARAM>(nm.hdr.idFrom), reinterpret_cast<LPARAM>(&nm))) return;
    }
    int next = cur + delta;
    if (next > High(s) || next < Low(s)) {
        if (!(StyleOf(h) & UDS_WRAP))
            next = cur;
        else
            next = next > High(s) ? Low(s) : High(s);
    }
    if (next != cur || (s->buddy && WindowText(s->buddy) != FormatInt(cur, !(StyleOf(h) & UDS_NOTHOUSANDS)))) {
        SetPos(h, s, next);
        ScrollParent(h, SB_THUMBPOSITION, s->pos);
    }
}

Half HalfAt(HWND h, POINT p) {
    RECT r;
    GetClientRect(h, &r);
    if (!RectHas(r, p)) return Half::None;
    if (StyleOf(h) & UDS_HORZ) return p.x >= (r.left + r.right) / 2 ? Half::Up : Half::Down;
    return p.y < (r.top + r.bottom) / 2 ? Half::Up : Half::Down;
}

void Paint(HWND h, HDC dc, UpDownState* s) {
    RECT r;
    GetClientRect(h, &r);
    const bool horz = (StyleOf(h) & UDS_HORZ) != 0;
    const UINT inactive = IsWindowEnabled(h) ? 0 : DFCS_INACTIVE;
    RECT up = r, down = r;
    if (horz) {
        down.right = up.left = (r.left + r.right) / 2;
    } else {
        up.bottom = down.top = (r.top + r.bottom) / 2;
    }
    DrawFrameControl(dc, &up, DFC_SCROLL,
                     (horz ? DFCS_SCROLLRIGHT : DFCS_SCROLLUP) | inactive | (s->pressed == Half::Up ? DFCS_PUSHED : 0));
    DrawFrameControl(dc, &down, DFC_SCROLL,
                     (horz ? DFCS_SCROLLLEFT : DFCS_SCROLLDOWN) | inactive |
                         (s->pressed == Half::Down ? DFCS_PUSHED : 0));
}

void Release(HWND h, UpDownState* s) {
    if (s->pressed == Half::None) return;
    s->pressed = Half::None;
    if (GetCapture() == h) ReleaseCapture();
    InvalidateRect(h, nullptr, FALSE);
    ScrollParent(h, SB_ENDSCROLL, s->pos);
}

LRESULT CALLBACK BuddyProc(HWND b, UINT m, WPARAM w, LPARAM l) {
    const WNDPROC old = reinterpret_cast<WNDPROC>(GetPropW(b, kOldProc));
    HWND owner = static_cast<HWND>(GetPropW(b, kOwner));
    if (owner && IsWindow(owner) && (StyleOf(owner) & UDS_ARROWKEYS) && IsWindowEnabled(owner)) {
        const bool horz = (StyleOf(owner) & UDS_HORZ) != 0;
        const UINT upKey = horz ? VK_RIGHT : VK_UP, downKey = horz ? VK_LEFT : VK_DOWN;
        if (m == WM_KEYDOWN && (w == upKey || w == downKey)) {
            if (UpDownState* s = ControlState<UpDownState>(owner)) Step(owner, s, w == upKey);
            return 0;
        }
        if (m == WM_KEYUP && (w == upKey || w == downKey)) {
            if (UpDownState* s = ControlState<UpDownState>(owner)) ScrollParent(owner, SB_ENDSCROLL, s->pos);
            return 0;
        }
        if (m == WM_GETDLGCODE) return (old ? CallWindowProcW(old, b, m, w, l) : 0) | DLGC_WANTARROWS;
    }
    if (m == WM_NCDESTROY) {
        RemovePropW(b, kOldProc);
        RemovePropW(b, kOwner);
        if (old) SetWindowLongPtrW(b, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(old));
    }
    return old ? CallWindowProcW(old, b, m, w, l) : DefWindowProcW(b, m, w, l);
}

void Unhook(HWND h, UpDownState* s) {
    HWND b = s->buddy;
    s->buddy = nullptr;
    if (!b || !IsWindow(b) || GetPropW(b, kOwner) != h) return;
    if (WNDPROC old = reinterpret_cast<WNDPROC>(GetPropW(b, kOldProc)))
        SetWindowLongPtrW(b, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(old));
    RemovePropW(b, kOldProc);
    RemovePropW(b, kOwner);
}

// Takes buddy on, watching its arrow keys, and with UDS_ALIGNRIGHT or
// UDS_ALIGNLEFT moves beside it within its old width.
HWND SetBuddy(HWND h, UpDownState* s, HWND buddy) {
    HWND old = s->buddy;
    Unhook(h, s);
    if (!buddy || !IsWindow(buddy) || buddy == h) return old;
    s->buddy = buddy;
    if (!GetPropW(buddy, kOwner)) {
        SetPropW(buddy, kOldProc, reinterpret_cast<HANDLE>(GetWindowLongPtrW(buddy, GWLP_WNDPROC)));
        SetPropW(buddy, kOwner, h);
        SetWindowLongPtrW(buddy, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&BuddyProc));
    }
    const DWORD style = StyleOf(h);
    HWND parent = GetParent(h);
    if ((style & (UDS_ALIGNRIGHT | UDS_ALIGNLEFT)) && parent && GetParent(buddy) == parent) {
        RECT br, mine;
        GetWindowRect(buddy, &br);
        GetWindowRect(h, &mine);
        MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&br), 2);
        const int width = mine.right - mine.left, height = br.bottom - br.top;
        const int buddyWidth = std::max(0, static_cast<int>(br.right - br.left) - width);
        const int x = (style & UDS_ALIGNRIGHT) ? br.left + buddyWidth : br.left;
        SetWindowPos(h, nullptr, x, br.top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
        SetWindowPos(buddy, nullptr, (style & UDS_ALIGNRIGHT) ? br.left : br.left + width, br.top, buddyWidth, height,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return old;
}

}  // namespace

LRESULT CALLBACK UpDownProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    UpDownState* s = ControlState<UpDownState>(h);
    if (!s && m != WM_NCCREATE) return DefWindowProcW(h, m, w, l);
    switch (m) {
    case WM_NCCREATE: AttachState<UpDownState>(h); return DefWindowProcW(h, m, w, l);
    case WM_CREATE:
        if (StyleOf(h) & UDS_AUTOBUDDY) SetBuddy(h, s, GetWindow(h, GW_HWNDPREV));
        return 0;
    case WM_DESTROY: Unhook(h, s); return 0;
    case WM_NCDESTROY: DetachState<UpDownState>(h); return 0;
    case WM_PAINT: return PaintControl(h, [&](HDC dc) { Paint(h, dc, s); });
    case WM_ERASEBKGND: return 1;
    case WM_ENABLE: InvalidateRect(h, nullptr, FALSE); return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        const Half half = HalfAt(h, POINT{static_cast<SHORT>(LOWORD(l)), static_cast<SHORT>(HIWORD(l))});
        if (half == Half::None || !IsWindowEnabled(h)) return 0;
        s->pressed = half;
        SetCapture(h);
        if (s->buddy && IsWindow(s->buddy)) SetFocus(s->buddy);
        InvalidateRect(h, nullptr, FALSE);
        Step(h, s, half == Half::Up);
        return 0;
    }
    case WM_LBUTTONUP: Release(h, s); return 0;
    case WM_CAPTURECHANGED:
        if (reinterpret_cast<HWND>(l) != h) Release(h, s);
        return 0;
    case UDM_SETRANGE: {
        // Upper end in the low word, lower end in the high word.
        const LRESULT old = MAKELRESULT(static_cast<WORD>(s->upper), static_cast<WORD>(s->lower));
        s->upper = static_cast<short>(LOWORD(l));
        s->lower = static_cast<short>(HIWORD(l));
        s->pos = std::max(Low(s), std::min(s->pos, High(s)));
        return old;
    }
    case UDM_SETRANGE32:
        s->lower = static_cast<int>(w);
        s->upper = static_cast<int>(l);
        s->pos = std::max(Low(s), std::min(s->pos, High(s)));
        return 0;
    case UDM_GETRANGE: return MAKELRESULT(static_cast<WORD>(s->upper), static_cast<WORD>(s->lower));
    case UDM_GETRANGE32:
        if (w) *reinterpret_cast<int*>(w) = s->lower;
        if (l) *reinterpret_cast<int*>(l) = s->upper;
        return 0;
    case UDM_SETPOS: return SetPos(h, s, static_cast<short>(LOWORD(l)));
    case UDM_SETPOS32: return SetPos(h, s, static_cast<int>(l));
    case UDM_GETPOS: {
        // A buddy holding no integer sets the high word.
        bool ok;
        const int pos = CurrentPos(h, s, &ok);
        return MAKELRESULT(static_cast<WORD>(pos), ok ? 0 : 1);
    }
    case UDM_GETPOS32: {
        bool ok;
        const int pos = CurrentPos(h, s, &ok);
        if (l) *reinterpret_cast<BOOL*>(l) = ok ? FALSE : TRUE;
        return pos;
    }
    case UDM_SETBUDDY: return reinterpret_cast<LRESULT>(SetBuddy(h, s, reinterpret_cast<HWND>(w)));
    case UDM_GETBUDDY: return reinterpret_cast<LRESULT>(s->buddy);
    default: return DefWindowProcW(h, m, w, l);
    }
}

}  // namespace plat::ui
