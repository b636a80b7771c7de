// The message box on a display: a modal dialog with the box's icon, its
// text word-wrapped to fit the screen and its buttons, laid out in pixels
// when it opens; Enter takes the default button, Escape the cancelling one
// where the box has one.
#include "platform/platform.h"

#include "platform/ui/ControlsInternal.h"
#include "platform/ui/DialogBox.h"
#include "platform/ui/Display.h"

#include <atomic>

namespace plat::ui {

namespace {

std::atomic<plat::MessageBoxHook> g_hook{nullptr};

constexpr int kIconSide = 32, kMargin = 12, kButtonW = 80, kButtonH = 28, kGap = 8;
constexpr WORD kTextId = 0xFFFF;

struct Box {
    std::u16string text;
    UINT type = 0;
    std::vector<std::pair<int, const char16_t*>> buttons;
    int cancel = 0;  // the answer of Escape and the close box, 0: none
};

void ButtonsOf(Box& b) {
    switch (b.type & MB_TYPEMASK) {
    case MB_OKCANCEL:
        b.buttons = {{IDOK, u"OK"}, {IDCANCEL, u"Cancel"}};
        b.cancel = IDCANCEL;
        break;
    case MB_ABORTRETRYIGNORE: b.buttons = {{IDABORT, u"&Abort"}, {IDRETRY, u"&Retry"}, {IDIGNORE, u"&Ignore"}}; break;
    case MB_YESNOCANCEL:
        b.buttons = {{IDYES, u"&Yes"}, {IDNO, u"&No"}, {IDCANCEL, u"Cancel"}};
        b.cancel = IDCANCEL;
        break;
    case MB_YESNO: b.buttons = {{IDYES, u"&Yes"}, {IDNO, u"&No"}}; break;
    case MB_RETRYCANCEL:
        b.buttons = {{IDRETRY, u"&Retry"}, {IDCANCEL, u"Cancel"}};
        b.cancel = IDCANCEL;
        break;
    default:
        b.buttons = {{IDOK, u"OK"}};
        b.cancel = IDOK;
        break;
    }
}

// The icon of the box kind, drawn (there are no icon resources): a red disc
// with a cross, a yellow triangle with "!", a blue disc with "?" or "i".
void PaintIcon(HDC dc, UINT icon, int x, int y) {
    if (!icon) return;
    const bool warning = icon == MB_ICONEXCLAMATION;
    const COLORREF fill = icon == MB_ICONHAND ? RGB(208, 32, 32) : warning ? RGB(240, 200, 0) : RGB(32, 96, 208);
    HBRUSH brush = CreateSolidBrush(fill);
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    HPEN pen = CreatePen(PS_SOLID, 1, warning ? RGB(128, 96, 0) : fill);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    if (warning) {
        const POINT tri[3] = {
            {x + kIconSide / 2, y + 1}, {x + kIconSide - 1, y + kIconSide - 2}, {x, y + kIconSide - 2}};
        Polygon(dc, tri, 3);
    } else {
        Ellipse(dc, x, y, x + kIconSide, y + kIconSide);
    }
    SelectObject(dc, oldPen);
    DeleteObject(pen);
    SelectObject(dc, oldBrush);
    DeleteObject(brush);
    if (icon == MB_ICONHAND) {
        HPEN cross = CreatePen(PS_SOLID, 3, RGB(255, 255, 255));
        oldPen = SelectObject(dc, cross);
        MoveToEx(dc, x + 10, y + 10, nullptr);
        LineTo(dc, x + 22, y + 22);
        MoveToEx(dc, x + 22, y + 10, nullptr);
        LineTo(dc, x + 10, y + 22);
        SelectObject(dc, oldPen);
        DeleteObject(cross);
        return;
    }
    const char16_t* mark = warning ? u"!" : icon == MB_ICONQUESTION ? u"?" : u"i";
    LOGFONTW lf{};
    lf.lfHeight = -20;
    lf.lfWeight = 700;
    const char16_t face[] = u"Tahoma";
    std::copy(std::begin(face), std::end(face), lf.lfFaceName);
    HFONT font = CreateFontIndirectW(&lf);
    HGDIOBJ oldFont = SelectObject(dc, font);
    const int mode = SetBkMode(dc, TRANSPARENT);
    const COLORREF oldText = SetTextColor(dc, warning ? RGB(0, 0, 0) : RGB(255, 255, 255));
    RECT r{x, y + (warning ? 4 : 0), x + kIconSide, y + kIconSide};
    DrawTextW(dc, mark, 1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    SetTextColor(dc, oldText);
    SetBkMode(dc, mode);
    SelectObject(dc, oldFont);
    DeleteObject(font);
}

INT_PTR CALLBACK BoxProc(HWND dlg, UINT m, WPARAM w, LPARAM l) {
    Box* box = reinterpret_cast<Box*>(GetWindowLongPtrW(dlg, DWLP_USER));
    switch (m) {
    case WM_INITDIALOG: {
        box = reinterpret_cast<Box*>(l);
        SetWindowLongPtrW(dlg, DWLP_USER, l);
        HFONT font = reinterpret_cast<HFONT>(SendMessageW(dlg, WM_GETFONT, 0, 0));
        if (!font) font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
        const int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
        const bool icon = (box->type & MB_ICONMASK) != 0;
        const int textLeft = kMargin + (icon ? kIconSide + kMargin : 0);
        const int buttons = static_cast<int>(box->buttons.size());
        const int buttonsW = buttons * kButtonW + (buttons - 1) * kGap;
        // The text is wrapped at most two thirds of the screen wide (but never
        // narrower than the buttons need), and the box kept on the screen.
        RECT frame{0, 0, 100, 100};
        AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongW(dlg, GWL_STYLE)), FALSE,
                           static_cast<DWORD>(GetWindowLongW(dlg, GWL_EXSTYLE)));
        const int frameW = (frame.right - frame.left) - 100, frameH = (frame.bottom - frame.top) - 100;
        const int maxText = std::max(buttonsW, std::min(sw * 2 / 3, sw - frameW - textLeft - kMargin));
        HDC dc = GetDC(dlg);
        HGDIOBJ old = SelectObject(dc, font);
        RECT tr{0, 0, maxText, 0};
        DrawTextW(dc, box->text.c_str(), static_cast<int>(box->text.size()), &tr,
                  DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS);
        SelectObject(dc, old);
        ReleaseDC(dlg, dc);
        const int textH = std::max<int>(tr.bottom, icon ? kIconSide : 0);
        const int clientW = std::max(textLeft + static_cast<int>(tr.right) + kMargin, buttonsW + 2 * kMargin);
        int clientH = kMargin + textH + kMargin + kButtonH + kMargin;
        clientH = std::min(clientH, sh - frameH);
        const int textBottom = clientH - kMargin - kButtonH - kMargin;
        HWND text =
            CreateWindowExW(0, WC_STATIC, box->text.c_str(), WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, textLeft,
                            kMargin + std::max(0, (textBottom - kMargin - static_cast<int>(tr.bottom)) / 2), tr.right,
                            std::min<int>(tr.bottom, textBottom - kMargin), dlg,
                            reinterpret_cast<HMENU>(static_cast<uintptr_t>(kTextId)), nullptr, nullptr);
        SendMessageW(text, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        const int def = std::min(static_cast<int>((box->type & MB_DEFMASK) >> 8), buttons - 1);
        int x = (clientW - buttonsW) / 2;
        HWND focus = nullptr;
        for (int i = 0; i < buttons; ++i, x += kButtonW + kGap) {
            const auto& [id, label] = box->buttons[static_cast<size_t>(i)];
            const DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | (i == def ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
            HWND b = CreateWindowExW(0, WC_BUTTON, label, style, x, clientH - kMargin - kButtonH, kButtonW, kButtonH,
                                     dlg, reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)), nullptr, nullptr);
            SendMessageW(b, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
            if (i == def) focus = b;
        }
        SendMessageW(dlg, DM_SETDEFID, static_cast<WPARAM>(box->buttons[static_cast<size_t>(def)].first), 0);
        // Centred over the screen, whole on it.
        const int width = std::min(clientW + frameW, sw), height = clientH + frameH;
        SetWindowPos(dlg, HWND_TOP, std::max(0, (sw - width) / 2), std::max(0, (sh - height) / 2), width, height,
                     SWP_NOACTIVATE);
        if (focus) SetFocus(focus);
        if (auto hook = g_hook.load()) hook(dlg);
        return FALSE;
    }
    case WM_PAINT: {
        if (!box || !(box->type & MB_ICONMASK)) return FALSE;
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(dlg, &ps);
        PaintIcon(dc, box->type & MB_ICONMASK, kMargin, kMargin);
        EndPaint(dlg, &ps);
        return TRUE;
    }
    case WM_COMMAND: {
        if (!box) return FALSE;
        int id = LOWORD(w);
        // Escape (IDCANCEL) answers with the box's cancelling button, or not at all.
        if (id == IDCANCEL) id = box->cancel;
        for (const auto& button : box->buttons)
            if (button.first == id) {
                EndDialog(dlg, id);
                return TRUE;
            }
        return FALSE;
    }
    case WM_CLOSE:
        if (box && box->cancel) EndDialog(dlg, box->cancel);
        return TRUE;
    default: return FALSE;
    }
}

}  // namespace

int ShowMessageBox(HWND owner, const std::u16string& text, const std::u16string& caption, UINT type) {
    // A box without an owner is modal to the thread's active window (the
    // panel's frame, a pad), as a task-modal one is: a click on the frame
    // would else raise the frame over it, and the box would wait unseen
    // behind the full-screen panel with the handler that raised it inside its
    // loop.
    if (!owner) {
        HWND active = GetActiveWindow();
        if (active && IsWindowVisible(active)) owner = active;
    }
    Box box;
    box.text = text;
    box.type = type;
    ButtonsOf(box);
    const std::vector<WORD> t = plat::BuildDialogTemplate(
        WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, 0, 0, 10, 10, caption, 9, u"Tahoma", {});
    const INT_PTR r = DialogBoxIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATE>(t.data()), owner, &BoxProc,
                                              reinterpret_cast<LPARAM>(&box));
    if (r <= 0) return 0;
    for (const auto& button : box.buttons)
        if (button.first == r) return static_cast<int>(r);
    // A stop ended the loop (its dialog's IDCANCEL): the box answers with a
    // button of its own that declines, so that the question's caller (a
    // script's "If MsgBox(...) = vbNo Then Exit Sub") takes it for no.
    if (box.cancel) return box.cancel;
    return (type & MB_TYPEMASK) == MB_ABORTRETRYIGNORE ? IDABORT : IDNO;
}

}  // namespace plat::ui

namespace plat {
void SetMessageBoxHook(MessageBoxHook hook) { ui::g_hook.store(hook); }
bool MessageBoxesShown() { return ui::g_hook.load() != nullptr || DisplayRunning(); }
}  // namespace plat
