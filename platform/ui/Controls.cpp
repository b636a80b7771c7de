// The system window classes, registered once when the window manager
// starts, the helpers the controls share, and the text clipboard.
#include "platform/platform.h"

#include "platform/ui/ControlsInternal.h"
#include "platform/ui/WindowTable.h"

namespace plat::ui {

LRESULT CALLBACK ButtonProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK StaticProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK EditProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ListBoxProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ComboBoxProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ScrollBarProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ProgressProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK UpDownProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK DialogClassProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK HeaderProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK CommandBarProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ComboListProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ListViewProc(HWND, UINT, WPARAM, LPARAM);

void RegisterControl(LPCWSTR name, WNDPROC proc, UINT style) {
    WNDCLASSW wc{};
    wc.style = style;
    wc.lpfnWndProc = proc;
    wc.cbWndExtra = static_cast<int>(sizeof(void*));
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = name;
    RegisterSystemClass(wc);
}

void RegisterControlClasses() {
    RegisterControl(WC_BUTTON, &ButtonProc);
    RegisterControl(WC_STATIC, &StaticProc, 0);
    RegisterControl(WC_EDIT, &EditProc);
    RegisterControl(WC_LISTBOX, &ListBoxProc);
    RegisterControl(WC_COMBOBOX, &ComboBoxProc);
    RegisterControl(WC_SCROLLBAR, &ScrollBarProc);
    RegisterControl(PROGRESS_CLASS, &ProgressProc, 0);
    RegisterControl(UPDOWN_CLASS, &UpDownProc, 0);
    RegisterControl(WC_HEADER, &HeaderProc, 0);
    RegisterControl(u"CommandBar", &CommandBarProc, 0);
    RegisterControl(u"ComboLBox", &ComboListProc, CS_SAVEBITS);
    RegisterControl(u"#32768", &PopupMenuProc, CS_SAVEBITS);
    RegisterControl(WC_LISTVIEW, &ListViewProc);
    WNDCLASSW dlg{};
    dlg.lpfnWndProc = &DialogClassProc;
    dlg.cbWndExtra = DLGWINDOWEXTRA;
    dlg.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_BTNFACE + 1));
    dlg.lpszClassName = WC_DIALOG;
    RegisterSystemClass(dlg);
}

void NotifyParent(HWND ctl, WORD code) {
    HWND parent = GetParent(ctl);
    if (!parent) return;
    SendMessageW(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(ctl), code), reinterpret_cast<LPARAM>(ctl));
}

HBRUSH ControlBrush(HWND ctl, HDC dc, UINT msg) {
    HWND parent = GetParent(ctl);
    LRESULT r = parent ? SendMessageW(parent, msg, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(ctl)) : 0;
    if (!r) r = DefWindowProcW(ctl, msg, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(ctl));
    return reinterpret_cast<HBRUSH>(r);
}

HGDIOBJ SelectControlFont(HWND ctl, HDC dc) {
    HGDIOBJ f = reinterpret_cast<HGDIOBJ>(SendMessageW(ctl, WM_GETFONT, 0, 0));
    if (!f) f = GetStockObject(DEFAULT_GUI_FONT);
    return f ? SelectObject(dc, f) : nullptr;
}

std::u16string WindowText(HWND h) {
    const int n = GetWindowTextLengthW(h);
    std::u16string s(static_cast<size_t>(n) + 1, u'\0');
    GetWindowTextW(h, s.data(), n + 1);
    s.resize(static_cast<size_t>(n));
    return s;
}

bool HasFocus(HWND h) { return GetFocus() == h; }

namespace {
std::mutex g_clipLock;
std::u16string g_clip;
bool g_clipHas = false;
// Local-memory handles the clipboard owns: the one SetClipboardData was
// given and the ones GetClipboardData made, freed when the contents change.
std::vector<HLOCAL> g_clipHandles;
HLOCAL g_clipUnicode = nullptr, g_clipAnsi = nullptr;  // made for GetClipboardData

// Under g_clipLock.
void ReplaceClipLocked(std::u16string text, bool has) {
    for (HLOCAL h : g_clipHandles) LocalFree(h);
    g_clipHandles.clear();
    g_clipUnicode = g_clipAnsi = nullptr;
    g_clip = std::move(text);
    g_clipHas = has;
}
}  // namespace

}  // namespace plat::ui

using namespace plat::ui;

BOOL CheckDlgButton(HWND dlg, int id, UINT check) {
    HWND b = GetDlgItem(dlg, id);
    if (!b) return FALSE;
    SendMessageW(b, BM_SETCHECK, check, 0);
    return TRUE;
}

UINT IsDlgButtonChecked(HWND dlg, int id) {
    HWND b = GetDlgItem(dlg, id);
    return b ? static_cast<UINT>(SendMessageW(b, BM_GETCHECK, 0, 0)) : 0;
}

BOOL CheckRadioButton(HWND dlg, int first, int last, int check) {
    for (int id = first; id <= last; ++id) CheckDlgButton(dlg, id, id == check ? BST_CHECKED : BST_UNCHECKED);
    return TRUE;
}

LRESULT SendDlgItemMessageW(HWND dlg, int id, UINT m, WPARAM w, LPARAM l) {
    HWND c = GetDlgItem(dlg, id);
    return c ? SendMessageW(c, m, w, l) : 0;
}

BOOL OpenClipboard(HWND) { return TRUE; }
BOOL CloseClipboard() { return TRUE; }
BOOL EmptyClipboard() {
    std::lock_guard<std::mutex> g(g_clipLock);
    ReplaceClipLocked({}, false);
    return TRUE;
}

// Text in local memory: UTF-16 for CF_UNICODETEXT, one byte per character
// (Latin-1; others become '?') for CF_TEXT, each up to its NUL or the end of
// the block, so a block without a terminator is not read past.
HANDLE SetClipboardData(UINT format, HANDLE hMem) {
    if ((format != CF_UNICODETEXT && format != CF_TEXT) || !hMem) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const SIZE_T size = LocalSize(hMem);
    const void* p = LocalLock(hMem);
    if (!p) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    std::u16string text;
    if (format == CF_UNICODETEXT) {
        const char16_t* c = static_cast<const char16_t*>(p);
        for (SIZE_T i = 0; i < size / 2 && c[i]; ++i) text += c[i];
    } else {
        const unsigned char* c = static_cast<const unsigned char*>(p);
        for (SIZE_T i = 0; i < size && c[i]; ++i) text += static_cast<char16_t>(c[i]);
    }
    LocalUnlock(hMem);
    std::lock_guard<std::mutex> g(g_clipLock);
    ReplaceClipLocked(std::move(text), true);
    g_clipHandles.push_back(hMem);  // the clipboard owns it now
    return hMem;
}

HANDLE GetClipboardData(UINT format) {
    std::lock_guard<std::mutex> g(g_clipLock);
    if (!g_clipHas || (format != CF_UNICODETEXT && format != CF_TEXT)) return nullptr;
    HLOCAL& made = format == CF_UNICODETEXT ? g_clipUnicode : g_clipAnsi;
    if (made) return made;
    const SIZE_T n = g_clip.size() + 1;
    HLOCAL h = LocalAlloc(LMEM_MOVEABLE | LMEM_ZEROINIT, format == CF_UNICODETEXT ? n * 2 : n);
    if (!h) return nullptr;
    void* p = LocalLock(h);
    if (format == CF_UNICODETEXT) {
        std::copy(g_clip.begin(), g_clip.end(), static_cast<char16_t*>(p));
    } else {
        char* c = static_cast<char*>(p);
        for (size_t i = 0; i < g_clip.size(); ++i) c[i] = g_clip[i] <= 0xFF ? static_cast<char>(g_clip[i]) : '?';
    }
    LocalUnlock(h);
    g_clipHandles.push_back(h);
    made = h;
    return h;
}
BOOL IsClipboardFormatAvailable(UINT format) {
    std::lock_guard<std::mutex> g(g_clipLock);
    return g_clipHas && (format == CF_UNICODETEXT || format == CF_TEXT) ? TRUE : FALSE;
}

namespace plat {
void SetClipboardText(const std::u16string& text) {
    std::lock_guard<std::mutex> g(ui::g_clipLock);
    ui::ReplaceClipLocked(text, true);
}
std::u16string GetClipboardText() {
    std::lock_guard<std::mutex> g(ui::g_clipLock);
    return ui::g_clip;
}
}  // namespace plat
