// The edit control: one line or several, password masking, upper or
// lower case, digits only, read-only, a text limit, one level of undo, and
// cut, copy and paste through the clipboard. With the focus it shows its
// selection in the highlight colours, or else the caret as a steady
// one-pixel bar (no blinking, so pictures are the same on every run); a
// single line scrolls sideways and several lines scroll up and down to keep
// the caret in view. The mouse places the caret, Shift+click and dragging
// select, a double click selects a word.
#include "platform/platform.h"

#include "platform/ui/ControlsInternal.h"
#include "platform/ui/WindowTable.h"

namespace plat::ui {
namespace {

struct EditState {
    size_t selStart = 0, selEnd = 0;  // selEnd is the caret
    size_t limit = 0x7FFFFFFE;
    bool modified = false;
    char16_t password = 0;
    std::u16string undo;
    bool canUndo = false;
    int scroll = 0;  // pixels of a single line scrolled out at the left
    int topLine = 0;  // first line shown (several lines)
    bool followCaret = true;  // the next paint brings the caret into view
    bool dragging = false;
};

// The caret or the selection moved: it is shown at the next paint.
void Moved(HWND h, EditState* s) {
    s->followCaret = true;
    InvalidateRect(h, nullptr, FALSE);
}

DWORD Style(HWND h) { return static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE)); }

// The raw text of the control, without asking it (no WM_GETTEXT round).
std::u16string Text(HWND h) { return WindowText(h); }

void Store(HWND h, const std::u16string& t) { DefWindowProcW(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(t.c_str())); }

// The length of the control's text, without a copy of it.
size_t TextLength(HWND h) { return static_cast<size_t>(std::max(0, GetWindowTextLengthW(h))); }

// Appends to the stored text in place: a log that grows line by line is not
// copied whole for every line.
bool AppendInPlace(HWND h, const std::u16string& with) {
    std::lock_guard<std::mutex> g(Lock());
    Window* w = Find(h);
    if (!w) return false;
    w->text += with;
    w->ncPaint = true;
    return true;
}

// Replaces the selection with `with` as typed by the user: case and digit
// rules, the limit, undo, and the notifications. Without `keepUndo` an
// append at the end (the program adding to a log) touches only the new part.
bool Replace(HWND h, EditState* s, std::u16string with, bool user, bool keepUndo = true) {
    const DWORD style = Style(h);
    if (user && (style & ES_READONLY)) return false;
    if (!keepUndo && !(style & (ES_UPPERCASE | ES_LOWERCASE)) && (style & ES_MULTILINE)) {
        const size_t length = TextLength(h);
        if (s->selStart == length && s->selEnd == length && length < s->limit && with.size() <= s->limit - length &&
            !with.empty() && AppendInPlace(h, with)) {
            s->undo.clear();
            s->canUndo = false;
            s->selStart = s->selEnd = length + with.size();
            s->modified = true;
            s->followCaret = true;
            InvalidateRect(h, nullptr, TRUE);
            NotifyParent(h, EN_UPDATE);
            NotifyParent(h, EN_CHANGE);
            return true;
        }
    }
    std::u16string t = Text(h);
    const size_t a = std::min({s->selStart, s->selEnd, t.size()});
    const size_t b = std::min(std::max(s->selStart, s->selEnd), t.size());
    if (style & ES_UPPERCASE) plat::MakeUpper(with);
    if (style & ES_LOWERCASE) plat::MakeLower(with);
    if (!(style & ES_MULTILINE)) {
        // One line: a pasted line break ends what is taken.
        const size_t nl = with.find_first_of(u"\r\n");
        if (nl != std::u16string::npos) with.resize(nl);
    }
    const size_t room = s->limit > t.size() - (b - a) ? s->limit - (t.size() - (b - a)) : 0;
    bool cut = false;
    if (with.size() > room) {
        with.resize(room);
        cut = true;
    }
    if (with.empty() && a == b) {
        if (cut) NotifyParent(h, EN_MAXTEXT);
        return false;
    }
    s->undo = t;
    s->canUndo = true;
    t.replace(a, b - a, with);
    Store(h, t);
    s->selStart = s->selEnd = a + with.size();
    s->modified = true;
    s->followCaret = true;
    InvalidateRect(h, nullptr, TRUE);
    NotifyParent(h, EN_UPDATE);
    NotifyParent(h, EN_CHANGE);
    if (cut) NotifyParent(h, EN_MAXTEXT);
    return true;
}

std::vector<std::pair<size_t, size_t>> Lines(const std::u16string& t) {
    std::vector<std::pair<size_t, size_t>> lines;  // start, length
    size_t start = 0;
    for (size_t i = 0; i <= t.size(); ++i) {
        if (i == t.size() || t[i] == u'\n') {
            size_t end = i;
            if (end > start && t[end - 1] == u'\r') --end;
            lines.emplace_back(start, end - start);
            start = i + 1;
        }
    }
    return lines;
}

// The lines as shown: a multi-line edit without ES_AUTOHSCROLL wraps what
// does not fit its client area, after the last space that fits (the space
// itself belongs to no line), or inside a word longer than the width.
std::vector<std::pair<size_t, size_t>> Lines(HWND h, const std::u16string& t) {
    std::vector<std::pair<size_t, size_t>> lines = Lines(t);
    const DWORD style = Style(h);
    if (!(style & ES_MULTILINE) || (style & ES_AUTOHSCROLL)) return lines;
    RECT r;
    GetClientRect(h, &r);
    const int room = r.right - r.left - 2;  // the paint insets the text by one on each side
    if (room <= 0) return lines;
    HDC dc = GetDC(h);
    if (!dc) return lines;
    HGDIOBJ old = SelectControlFont(h, dc);
    std::vector<std::pair<size_t, size_t>> shown;
    for (auto [start, len] : lines) {
        const size_t end = start + len;
        for (;;) {
            if (TextExtent(dc, t, start, end) <= room) {
                shown.emplace_back(start, end - start);
                break;
            }
            // The longest start that fits, one character at least.
            size_t lo = 1, hi = end - start;
            while (lo < hi) {
                const size_t mid = (lo + hi + 1) / 2;
                if (TextExtent(dc, t, start, start + mid) <= room)
                    lo = mid;
                else
                    hi = mid - 1;
            }
            const size_t fit = start + lo;
            size_t space = fit;
            while (space > start && t[space] != u' ') --space;
            if (space > start) {
                shown.emplace_back(start, space - start);
                start = space + 1;
                if (start >= end) break;
            } else {
                shown.emplace_back(start, fit - start);
                start = fit;
            }
        }
    }
    if (old) SelectObject(dc, old);
    ReleaseDC(h, dc);
    return shown;
}

// The line that holds the character position.
int LineOf(const std::vector<std::pair<size_t, size_t>>& lines, size_t pos) {
    int line = 0;
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].first <= pos) line = static_cast<int>(i);
    return line;
}

void Paint(HWND h, HDC dc, EditState* s) {
    const DWORD style = Style(h);
    const bool enabled = IsWindowEnabled(h) != FALSE;
    RECT r;
    GetClientRect(h, &r);
    HBRUSH b = ControlBrush(h, dc, (style & ES_READONLY) || !enabled ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT);
    FillRect(dc, &r, b);
    HGDIOBJ oldFont = SelectControlFont(h, dc);
    std::u16string t = Text(h);
    if (s->password && !(style & ES_MULTILINE)) t.assign(t.size(), s->password);
    InflateRect(&r, -1, -1);
    const bool focused = HasFocus(h);
    const size_t a = std::min({s->selStart, s->selEnd, t.size()});
    const size_t bsel = std::min(std::max(s->selStart, s->selEnd), t.size());
    const bool showSel = (focused || (style & ES_NOHIDESEL)) && a < bsel;
    const size_t selA = showSel ? a : 0, selB = showSel ? bsel : 0;
    const size_t caret = focused && a == bsel ? std::min(s->selEnd, t.size()) : std::u16string::npos;
    const int lh = LabelHeight(dc);
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, r.left, r.top, r.right, r.bottom);
    auto lineX = [&](int width) {
        if (style & ES_CENTER) return r.left + (r.right - r.left - width) / 2;
        if (style & ES_RIGHT) return r.right - width - 1;
        return r.left;
    };
    if (style & ES_MULTILINE) {
        const auto lines = Lines(h, t);
        const int shown = std::max(1, (r.bottom - r.top) / std::max(1, lh));
        const int last = static_cast<int>(lines.size()) - 1;
        if (s->followCaret) {
            const int caretLine = LineOf(lines, s->selEnd);
            if (caretLine < s->topLine) s->topLine = caretLine;
            if (caretLine >= s->topLine + shown) s->topLine = caretLine - shown + 1;
        }
        s->topLine = std::clamp(s->topLine, 0, std::max(0, last));
        int top = r.top;
        for (size_t i = static_cast<size_t>(s->topLine); i < lines.size() && top < r.bottom; ++i) {
            const auto& [start, len] = lines[i];
            PaintTextLine(dc, t, start, len, lineX(TextExtent(dc, t, start, start + len)), top, lh, selA, selB, caret,
                          enabled);
            top += lh;
        }
    } else {
        const int width = TextExtent(dc, t, 0, t.size());
        const int room = r.right - r.left - 1;
        int x = lineX(width);
        if (!(style & (ES_CENTER | ES_RIGHT))) {
            // Keep the caret (the moving end of the selection) in view.
            s->scroll = ScrollToCaret(s->scroll, TextExtent(dc, t, 0, std::min(s->selEnd, t.size())), width, room);
            x -= s->scroll;
        }
        PaintTextLine(dc, t, 0, t.size(), x, r.top + (r.bottom - r.top - lh) / 2, lh, selA, selB, caret, enabled);
    }
    RestoreDC(dc, saved);
    if (oldFont) SelectObject(dc, oldFont);
    s->followCaret = false;
}

// The character position nearest to a point of the client area.
size_t PositionAt(HWND h, EditState* s, int x, int y) {
    const std::u16string t = Text(h);
    const DWORD style = Style(h);
    HDC dc = GetDC(h);
    HGDIOBJ old = SelectControlFont(h, dc);
    const std::u16string shown = s->password && !(style & ES_MULTILINE) ? std::u16string(t.size(), s->password) : t;
    size_t from = 0, to = shown.size();
    int left = 1 - s->scroll;
    if (style & ES_MULTILINE) {
        const auto lines = Lines(h, shown);
        const int lh = std::max(1, LabelHeight(dc));
        const int line = std::clamp(s->topLine + (y - 1) / lh, 0, static_cast<int>(lines.size()) - 1);
        from = lines[static_cast<size_t>(line)].first;
        to = from + lines[static_cast<size_t>(line)].second;
        left = 1;
    }
    const size_t best = NearestPosition(dc, shown, from, to, left, x);
    if (old) SelectObject(dc, old);
    ReleaseDC(h, dc);
    return best;
}

// Letters and digits (Latin-1 and beyond counted as letters) and '_'.
bool IsWordChar(char16_t c) {
    return c == u'_' || (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') ||
           (c >= 0xC0 && c != 0xD7 && c != 0xF7);
}

void Copy(HWND h, EditState* s) {
    if (s->password) return;  // a password never leaves the control
    const std::u16string t = Text(h);
    const size_t a = std::min(s->selStart, s->selEnd), b = std::min(std::max(s->selStart, s->selEnd), t.size());
    if (a >= b) return;
    plat::SetClipboardText(t.substr(a, b - a));
}

// Ctrl+X and WM_CUT: a password stays where it is.
void Cut(HWND h, EditState* s) {
    Copy(h, s);
    if (!s->password) Replace(h, s, u"", true);
}

POINT PointOf(LPARAM l) { return {static_cast<SHORT>(LOWORD(l)), static_cast<SHORT>(HIWORD(l))}; }

size_t PositionAt(HWND h, EditState* s, LPARAM l) {
    const POINT p = PointOf(l);
    return PositionAt(h, s, p.x, p.y);
}

LRESULT OnCreate(HWND h, WPARAM w, LPARAM l) {
    EditState* s = AttachState<EditState>(h);
    if (Style(h) & ES_PASSWORD) s->password = u'*';
    return DefWindowProcW(h, WM_NCCREATE, w, l);
}

LRESULT OnGetDlgCode(HWND h) {
    LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
    if ((Style(h) & ES_MULTILINE) && (Style(h) & ES_WANTRETURN)) code |= DLGC_WANTALLKEYS;
    return code;
}

LRESULT OnSetText(HWND h, EditState* s, LPARAM l) {
    std::u16string t = l ? reinterpret_cast<LPCWSTR>(l) : u"";
    if (t.size() > s->limit) t.resize(s->limit);
    Store(h, t);
    s->selStart = s->selEnd = 0;
    s->topLine = 0;
    s->scroll = 0;
    s->modified = false;
    s->canUndo = false;
    InvalidateRect(h, nullptr, TRUE);
    NotifyParent(h, EN_UPDATE);
    NotifyParent(h, EN_CHANGE);
    return TRUE;
}

LRESULT OnChar(HWND h, EditState* s, WPARAM w) {
    const char16_t c = static_cast<char16_t>(w);
    const DWORD style = Style(h);
    switch (c) {
    case 3: Copy(h, s); return 0;  // Ctrl+C
    case 22: Replace(h, s, plat::GetClipboardText(), true); return 0;  // Ctrl+V
    case 24: Cut(h, s); return 0;  // Ctrl+X
    case 1:
        s->selStart = 0;
        s->selEnd = Text(h).size();
        Moved(h, s);
        return 0;
    case 8:  // backspace
        if (s->selStart == s->selEnd && s->selEnd > 0) {
            const std::u16string t = Text(h);
            s->selStart = s->selEnd - 1;
            if (s->selStart > 0 && t[s->selStart] == u'\n' && t[s->selStart - 1] == u'\r') --s->selStart;
        }
        Replace(h, s, u"", true);
        return 0;
    case u'\r':
        if (style & ES_MULTILINE) Replace(h, s, u"\r\n", true);
        return 0;
    case 26:  // Ctrl+Z
        SendMessageW(h, EM_UNDO, 0, 0);
        return 0;
    default:
        if (c < 0x20 && c != u'\t') return 0;
        if (c == u'\t' && !(style & ES_MULTILINE)) return 0;
        if ((style & ES_NUMBER) && (c < u'0' || c > u'9')) {
            MessageBeep(MB_OK);
            return 0;
        }
        Replace(h, s, std::u16string(1, c), true);
        return 0;
    }
}

LRESULT OnKeyDown(HWND h, EditState* s, WPARAM w) {
    const size_t len = Text(h).size();
    const bool shift = GetKeyState(VK_SHIFT) < 0;
    size_t caret = s->selEnd;
    switch (w) {
    case VK_LEFT: caret = caret ? caret - 1 : 0; break;
    case VK_RIGHT: caret = std::min(caret + 1, len); break;
    case VK_HOME:
    case VK_END: {
        if (!(Style(h) & ES_MULTILINE)) {
            caret = w == VK_HOME ? 0 : len;
            break;
        }
        const auto lines = Lines(h, Text(h));
        const auto& line = lines[static_cast<size_t>(LineOf(lines, caret))];
        caret = w == VK_HOME ? line.first : line.first + line.second;
        break;
    }
    case VK_UP:
    case VK_DOWN: {
        if (!(Style(h) & ES_MULTILINE)) return 0;
        // The same column of the line above or below, or its end.
        const auto lines = Lines(h, Text(h));
        const int line = LineOf(lines, caret);
        const int to = w == VK_UP ? line - 1 : line + 1;
        if (to < 0 || to >= static_cast<int>(lines.size())) return 0;
        const size_t column = caret - lines[static_cast<size_t>(line)].first;
        caret = lines[static_cast<size_t>(to)].first + std::min(column, lines[static_cast<size_t>(to)].second);
        break;
    }
    case VK_DELETE:
        if (s->selStart == s->selEnd) s->selEnd = std::min(s->selEnd + 1, len);
        if (shift) Copy(h, s);
        Replace(h, s, u"", true);
        return 0;
    case VK_ESCAPE: {
        // A box that keeps every key (multi-line, Enter for new lines) in a
        // dialog lets Escape close the dialog, as the dialog's own keys would.
        HWND parent = GetParent(h);
        char16_t cls[16] = {};
        const DWORD keepsAll = ES_MULTILINE | ES_WANTRETURN;
        if ((Style(h) & keepsAll) == keepsAll && parent && GetClassNameW(parent, cls, 16) &&
            std::u16string_view(cls) == std::u16string_view(WC_DIALOG))
            PostMessageW(parent, WM_CLOSE, 0, 0);
        return 0;
    }
    default: return 0;
    }
    s->selEnd = caret;
    if (!shift) s->selStart = caret;
    Moved(h, s);
    return 0;
}

LRESULT OnLButtonDown(HWND h, EditState* s, WPARAM w, LPARAM l) {
    if (!HasFocus(h)) SetFocus(h);
    const size_t at = PositionAt(h, s, l);
    s->selEnd = at;
    if (!(w & MK_SHIFT)) s->selStart = at;
    s->dragging = true;
    SetCapture(h);
    Moved(h, s);
    return 0;
}

LRESULT OnMouseMove(HWND h, EditState* s, WPARAM w, LPARAM l) {
    if (s->dragging && (w & MK_LBUTTON)) {
        const size_t at = PositionAt(h, s, l);
        if (at != s->selEnd) {
            s->selEnd = at;
            Moved(h, s);
        }
    }
    return 0;
}

// WM_LBUTTONUP and WM_CAPTURECHANGED: the drag ends.
LRESULT OnDragEnd(HWND h, EditState* s, UINT m) {
    if (s->dragging) {
        s->dragging = false;
        if (m == WM_LBUTTONUP && GetCapture() == h) ReleaseCapture();
    }
    return 0;
}

// The word under the pointer (a password is one word).
LRESULT OnDoubleClick(HWND h, EditState* s, LPARAM l) {
    const std::u16string t = Text(h);
    const size_t at = PositionAt(h, s, l);
    size_t a = at, b = at;
    if (s->password) {
        a = 0;
        b = t.size();
    } else {
        while (a > 0 && IsWordChar(t[a - 1])) --a;
        while (b < t.size() && IsWordChar(t[b])) ++b;
    }
    s->selStart = a;
    s->selEnd = b;
    Moved(h, s);
    return 0;
}

LRESULT OnFocus(HWND h, UINT m) {
    InvalidateRect(h, nullptr, FALSE);
    NotifyParent(h, m == WM_SETFOCUS ? EN_SETFOCUS : EN_KILLFOCUS);
    return 0;
}

LRESULT OnUndo(HWND h, EditState* s) {
    if (!s->canUndo) return FALSE;
    const std::u16string now = Text(h);
    Store(h, s->undo);
    s->undo = now;
    s->selStart = s->selEnd = Text(h).size();
    InvalidateRect(h, nullptr, TRUE);
    NotifyParent(h, EN_CHANGE);
    return TRUE;
}

LRESULT OnGetSel(EditState* s, WPARAM w, LPARAM l) {
    const DWORD a = static_cast<DWORD>(std::min(s->selStart, s->selEnd));
    const DWORD b = static_cast<DWORD>(std::max(s->selStart, s->selEnd));
    if (w) *reinterpret_cast<DWORD*>(w) = a;
    if (l) *reinterpret_cast<DWORD*>(l) = b;
    return MAKELRESULT(std::min<DWORD>(a, 0xFFFF), std::min<DWORD>(b, 0xFFFF));
}

LRESULT OnSetSel(HWND h, EditState* s, WPARAM w, LPARAM l) {
    const size_t len = TextLength(h);
    const intptr_t a = static_cast<intptr_t>(static_cast<int>(w)), b = static_cast<intptr_t>(static_cast<int>(l));
    if (a == -1) {
        s->selStart = s->selEnd;  // -1 start: no selection
    } else {
        s->selStart = std::min(static_cast<size_t>(a < 0 ? 0 : a), len);
        s->selEnd = b < 0 ? len : std::min(static_cast<size_t>(b), len);
    }
    Moved(h, s);
    return 0;
}

LRESULT OnReplaceSel(HWND h, EditState* s, WPARAM w, LPARAM l) {
    Replace(h, s, l ? reinterpret_cast<LPCWSTR>(l) : u"", false, w != 0);
    if (!w) s->canUndo = false;
    return 0;
}

LRESULT OnSetPasswordChar(HWND h, EditState* s, WPARAM w) {
    s->password = static_cast<char16_t>(w);
    InvalidateRect(h, nullptr, TRUE);
    return 0;
}

LRESULT OnSetReadOnly(HWND h, WPARAM w) {
    const LONG st = GetWindowLongW(h, GWL_STYLE);
    SetWindowLongW(h, GWL_STYLE, w ? (st | ES_READONLY) : (st & ~ES_READONLY));
    InvalidateRect(h, nullptr, TRUE);
    return TRUE;
}

LRESULT OnLineScroll(HWND h, EditState* s, LPARAM l) {
    if (!(Style(h) & ES_MULTILINE)) return FALSE;
    const int last = static_cast<int>(Lines(h, Text(h)).size()) - 1;
    s->topLine = std::clamp(s->topLine + static_cast<int>(l), 0, std::max(0, last));
    InvalidateRect(h, nullptr, FALSE);
    return TRUE;
}

// The line a line message names by its character position: -1 is the caret's.
size_t LineAt(const std::vector<std::pair<size_t, size_t>>& lines, EditState* s, WPARAM w) {
    const size_t at = static_cast<int>(w) == -1 ? s->selEnd : static_cast<size_t>(w);
    return static_cast<size_t>(LineOf(lines, at));
}

LRESULT OnLineIndex(HWND h, EditState* s, WPARAM w) {
    const auto lines = Lines(h, Text(h));
    const size_t line = static_cast<int>(w) == -1 ? LineAt(lines, s, w) : static_cast<size_t>(w);
    return line < lines.size() ? static_cast<LRESULT>(lines[line].first) : -1;
}

LRESULT OnLineFromChar(HWND h, EditState* s, WPARAM w) { return static_cast<LRESULT>(LineAt(Lines(h, Text(h)), s, w)); }

LRESULT OnLineLength(HWND h, EditState* s, WPARAM w) {
    const auto lines = Lines(h, Text(h));
    return static_cast<LRESULT>(lines[LineAt(lines, s, w)].second);
}

// The buffer's first WORD holds its size; the line is not terminated.
LRESULT OnGetLine(HWND h, WPARAM w, LPARAM l) {
    const std::u16string t = Text(h);
    const auto lines = Lines(h, t);
    auto* buf = reinterpret_cast<char16_t*>(l);
    if (!buf || w >= lines.size()) return 0;
    const size_t max = *reinterpret_cast<const WORD*>(buf);
    const size_t n = std::min(max, lines[w].second);
    std::copy_n(t.data() + lines[w].first, n, buf);
    return static_cast<LRESULT>(n);
}

}  // namespace

LRESULT CALLBACK EditProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_NCCREATE) return OnCreate(h, w, l);
    EditState* s = ControlState<EditState>(h);
    if (!s) return DefWindowProcW(h, m, w, l);
    switch (m) {
    case WM_NCDESTROY: DetachState<EditState>(h); return 0;
    case WM_PAINT: return PaintControl(h, [&](HDC dc) { Paint(h, dc, s); });
    case WM_ERASEBKGND: return 1;
    case WM_GETDLGCODE: return OnGetDlgCode(h);
    case WM_SETTEXT: return OnSetText(h, s, l);
    case WM_CHAR: return OnChar(h, s, w);
    case WM_KEYDOWN: return OnKeyDown(h, s, w);
    case WM_LBUTTONDOWN: return OnLButtonDown(h, s, w, l);
    case WM_MOUSEMOVE: return OnMouseMove(h, s, w, l);
    case WM_LBUTTONUP:
    case WM_CAPTURECHANGED: return OnDragEnd(h, s, m);
    case WM_LBUTTONDBLCLK: return OnDoubleClick(h, s, l);
    case EM_SCROLLCARET: Moved(h, s); return TRUE;
    case WM_SETFOCUS:
    case WM_KILLFOCUS: return OnFocus(h, m);
    case WM_ENABLE: InvalidateRect(h, nullptr, TRUE); return 0;
    case WM_COPY: Copy(h, s); return 0;
    case WM_CUT: Cut(h, s); return 0;
    case WM_PASTE: Replace(h, s, plat::GetClipboardText(), true); return 0;
    case WM_CLEAR: Replace(h, s, u"", true); return 0;
    case WM_UNDO:
    case EM_UNDO: return OnUndo(h, s);
    case EM_CANUNDO: return s->canUndo;
    case EM_EMPTYUNDOBUFFER: s->canUndo = false; return 0;
    case EM_GETSEL: return OnGetSel(s, w, l);
    case EM_SETSEL: return OnSetSel(h, s, w, l);
    case EM_REPLACESEL: return OnReplaceSel(h, s, w, l);
    case EM_LIMITTEXT: s->limit = w ? static_cast<size_t>(w) : 0x7FFFFFFE; return 0;
    case EM_GETLIMITTEXT: return static_cast<LRESULT>(s->limit);
    case EM_GETMODIFY: return s->modified;
    case EM_SETMODIFY: s->modified = w != 0; return 0;
    case EM_SETPASSWORDCHAR: return OnSetPasswordChar(h, s, w);
    case EM_GETPASSWORDCHAR: return s->password;
    case EM_SETREADONLY: return OnSetReadOnly(h, w);
    case EM_GETLINECOUNT: return static_cast<LRESULT>(Lines(h, Text(h)).size());
    case EM_GETFIRSTVISIBLELINE: return (Style(h) & ES_MULTILINE) ? s->topLine : 0;
    case EM_LINESCROLL: return OnLineScroll(h, s, l);
    case EM_LINEINDEX: return OnLineIndex(h, s, w);
    case EM_LINEFROMCHAR: return OnLineFromChar(h, s, w);
    case EM_LINELENGTH: return OnLineLength(h, s, w);
    case EM_GETLINE: return OnGetLine(h, w, l);
    default: return DefWindowProcW(h, m, w, l);
    }
}

}  // namespace plat::ui
