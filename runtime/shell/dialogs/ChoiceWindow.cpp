// The choice pop-up: the check list of on/off choices below an object, and
// the carrier that runs its modal loop and keeps the outcome.
#include "platform/platform.h"

#include "runtime/shell/dialogs/ChoiceWindow.h"

#include "platform/ui/ui.h"

#include <algorithm>

namespace {

// A pop-up check list is filled from the choices its carrier button holds, and the carrier's modal
// loop waits until the list closes. ShowChoices links the two, creates the pop-up on first use and
// has it laid out; Return, Escape or a loss of focus leads to Close. Close copies the ticks back,
// records whether they were accepted and ends the loop. Row i of the list stands for choice i
// throughout, so the choices must not change while the list is open.
constexpr UINT kListId = 1001;

const char16_t* PopupClass() {
    static const char16_t* const kClass = u"SolvaneHMIChoices";
    // The static initializer runs once, on the first call, so the class is registered a single
    // time.
    static const bool registered = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = ::DefWindowProcW;
        wc.lpszClassName = kClass;
        wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
        return ::RegisterClassW(&wc) != 0;
    }();
    (void)registered;
    return kClass;
}

// A window counts as its own child here, and a null handle gives false.
bool IsChildOf(HWND parent, HWND h) {
    for (; h; h = ::GetParent(h))
        if (h == parent) return true;
    return false;
}

}  // namespace

// ---- The pop-up ------------------------------------------------------------

void CChoiceWindow::Layout() {
    // Runs from WM_CREATE and again on each showing, so it empties the list and refills it from
    // the current choices.
    if (!m_hWnd || !m_pOwner) return;
    HWND list = m_list.m_hWnd;
    ::SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
    for (int i = 0; i < m_pOwner->GetChoiceCount(); ++i) {
        ChoiceItem& c = m_pOwner->GetChoice(i);
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = i;
        item.pszText = const_cast<LPWSTR>(c.text.GetString());
        ::SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
        ListView_SetCheckState(list, i, c.isTicked);
    }
    RECT w, c;
    ::GetWindowRect(m_hWnd, &w);
    ::GetClientRect(m_hWnd, &c);
    // Half the difference between window and client width is one border: 206 against 200 gives 3.
    const int border = ((w.right - w.left) - (c.right - c.left)) / 2;
    const int n = m_pOwner->GetChoiceCount();
    // Without choices both rectangles stay zero, and the height below comes down to the two
    // borders.
    RECT last{}, label{};
    if (n > 0) {
        ListView_GetItemRect(list, n - 1, &last, LVIR_BOUNDS);
        ListView_GetItemRect(list, 0, &label, LVIR_LABEL);
    }
    int widest = 0;
    HDC dc = ::GetDC(list);
    HFONT font = reinterpret_cast<HFONT>(::SendMessageW(list, WM_GETFONT, 0, 0));
    HGDIOBJ old = font ? ::SelectObject(dc, font) : nullptr;
    for (int i = 0; i < n; ++i) {
        const CString& t = m_pOwner->GetChoice(i).text;
        SIZE s{};
        ::GetTextExtentPoint32W(dc, t.GetString(), t.GetLength(), &s);
        widest = std::max<int>(widest, s.cx);
    }
    if (old) ::SelectObject(dc, old);
    ::ReleaseDC(list, dc);

    RECT owner;
    ::GetWindowRect(m_pOwner->m_hWnd, &owner);
    // The left edge of the label is the room the check box takes. A widest text of 80, borders of
    // 3 and a label at 20 need 106, but an owner 150 wide makes the list 150 wide.
    const int width = std::max<int>(widest + 2 * border + label.left, owner.right - owner.left);
    const int height = last.bottom + 2 * border;
    const int screenW = ::GetSystemMetrics(SM_CXVIRTUALSCREEN), screenH = ::GetSystemMetrics(SM_CYVIRTUALSCREEN);
    int x = owner.left, y = owner.bottom;
    // Opens below the owner, moved up and left until it fits.
    while (y + height > screenH && y > 0) --y;
    while (x + width > screenW && x > 0) --x;
    ::SetWindowPos(m_hWnd, HWND_TOP, x, y, width, height, 0);
    ::GetClientRect(m_hWnd, &c);
    ::MoveWindow(list, 0, 0, c.right, c.bottom, TRUE);
    RECT lc;
    ::GetClientRect(list, &lc);
    ::SendMessageW(list, LVM_SETCOLUMNWIDTH, 0, lc.right);
}

// The ticks are copied back on cancel as well, so the caller must look at m_bAccepted before using
// them.
void CChoiceWindow::Close(BOOL accepted) {
    if (!m_pOwner) return;
    m_pOwner->m_bAccepted = accepted;
    for (int i = 0; i < m_pOwner->GetChoiceCount(); ++i)
        m_pOwner->GetChoice(i).isTicked = ListView_GetCheckState(m_list.m_hWnd, i);
    ::ShowWindow(m_hWnd, SW_HIDE);
    // The code is the same for both outcomes and equals IDCANCEL, so only m_bAccepted tells them
    // apart.
    m_pOwner->EndModalLoop(2);
}

// Leaving the list accepts it. Focus moving to a window inside the pop-up does not count as
// leaving, and the visibility test ignores focus changes after Close has hidden it.
void CChoiceWindow::FocusLost(HWND gaining) {
    if (!::IsWindowVisible(m_hWnd) || (gaining && IsChildOf(m_hWnd, gaining))) return;
    Close(TRUE);
}

// RunModalLoop calls this before dispatching, so Return and Escape are caught while the list
// itself has the focus; TRUE means the key is used up.
BOOL CChoiceWindow::PreTranslateMessage(MSG* msg) {
    if (msg->message == WM_KEYDOWN && (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE)) {
        Close(msg->wParam == VK_RETURN);
        return TRUE;
    }
    return CWnd::PreTranslateMessage(msg);
}

LRESULT CChoiceWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE: {
        const LRESULT r = CWnd::WindowProc(message, wParam, lParam);
        HWND list =
            ::CreateWindowExW(0, WC_LISTVIEW, u"", WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_NOCOLUMNHEADER, 0, 0, 0, 0,
                              m_hWnd, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kListId)), nullptr, nullptr);
        m_list.Attach(list);
        ::SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_CHECKBOXES, LVS_EX_CHECKBOXES);
        LVCOLUMNW column{};
        column.mask = LVCF_FMT | LVCF_TEXT;
        column.fmt = LVCFMT_LEFT;
        column.pszText = const_cast<LPWSTR>(u"");
        ::SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
        Layout();
        return r;
    }
    case WM_SETFOCUS:
        // The list takes the focus over from the pop-up. The WM_KILLFOCUS this causes names the
        // list as the gaining window, and FocusLost ignores it.
        if (m_list.m_hWnd) ::SetFocus(m_list.m_hWnd);
        return 0;
    case WM_KILLFOCUS: FocusLost(reinterpret_cast<HWND>(wParam)); return 0;
    case WM_CHAR:
        if (wParam == VK_RETURN || wParam == VK_ESCAPE) {
            Close(wParam == VK_RETURN);
            return 0;
        }
        break;
    case WM_NOTIFY: {
        const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
        if (hdr && hdr->idFrom == kListId) {
            if (hdr->code == LVN_KEYDOWN) {
                const WORD key = reinterpret_cast<const NMLVKEYDOWN*>(hdr)->wVKey;
                if (key == VK_RETURN || key == VK_ESCAPE) Close(key == VK_RETURN);
            } else if (hdr->code == NM_KILLFOCUS) {
                // This notification does not say who gains the focus, so the current holder is
                // asked for.
                FocusLost(::GetFocus());
            }
            return 0;
        }
        break;
    }
    // Windows destroys the list together with the pop-up, so the wrapper only gives up its handle.
    case WM_DESTROY: m_list.Detach(); break;
    default: break;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}

// ---- The carrier -------------------------------------------------------------

CChoiceWindowBtn::CChoiceWindowBtn() : m_popup(std::make_unique<CChoiceWindow>()) {}

CChoiceWindowBtn::~CChoiceWindowBtn() {
    while (!m_choices.empty()) {
        m_choices.erase(m_choices.begin());
        ApplyEnableRule();
    }
    // The pop-up points back to this object, so it goes before the carrier's own window.
    if (m_popup->m_hWnd) m_popup->DestroyWindow();
    m_popup.reset();
    if (m_hWnd) DestroyWindow();
}

// Does nothing before the window exists, which is why WM_CREATE applies the rule again for choices
// added earlier.
void CChoiceWindowBtn::ApplyEnableRule() {
    if (m_bEnableWithChoices && m_hWnd) ::EnableWindow(m_hWnd, !m_choices.empty());
}

void CChoiceWindowBtn::AddChoice(const CString& text, BOOL isTicked) {
    auto c = std::make_unique<ChoiceItem>();
    c->text = text;
    c->isTicked = isTicked;
    m_choices.push_back(std::move(c));
    ApplyEnableRule();
}

void CChoiceWindowBtn::ShowChoices() {
    // Must be set before the pop-up is created: its WM_CREATE already calls Layout, which returns
    // at once without an owner.
    m_popup->m_pOwner = this;
    if (!m_popup->m_hWnd)
        m_popup->CreateEx(0, PopupClass(), u"", WS_POPUP | WS_DLGFRAME, CRect(10000, 10000, 20000, 20000), this, 0);
    m_bAccepted = FALSE;
    // Layout reads the carrier's rectangle for position and least width, so it has to run before
    // the carrier is shrunk to nothing.
    m_popup->Layout();
    ::MoveWindow(m_hWnd, 0, 0, 0, 0, TRUE);
    ::ShowWindow(m_popup->m_hWnd, SW_SHOW);
    ::SetFocus(m_popup->m_hWnd);
}

int CChoiceWindowBtn::RunModalLoop() {
    // Cleared on entry, so a Close that happened before the loop started does not end it.
    m_loopDone = false;
    // A stop of the program ends the list as cancelled.
    const plat::ModalLoopScope loop;
    MSG msg;
    while (!m_loopDone) {
        if (loop.Ended()) {
            m_bAccepted = FALSE;
            if (m_popup->m_hWnd) ::ShowWindow(m_popup->m_hWnd, SW_HIDE);
            return IDCANCEL;
        }
        const BOOL r = ::GetMessageW(&msg, nullptr, 0, 0);
        if (r <= 0) {
            // WM_QUIT is posted again so that the outer message loop sees it too; an error (-1)
            // just ends this loop.
            if (r == 0) ::PostQuitMessage(static_cast<int>(msg.wParam));
            return -1;
        }
        if (plat::TakeThreadMessage(&msg)) continue;
        // Messages for other windows skip the pop-up's key handling and are dispatched as usual.
        if (msg.hwnd && m_popup->m_hWnd && IsChildOf(m_popup->m_hWnd, msg.hwnd) && m_popup->PreTranslateMessage(&msg))
            continue;
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    return m_loopCode;
}

// Only sets the flag, which the loop tests once the current message has been handled.
void CChoiceWindowBtn::EndModalLoop(int code) {
    m_loopCode = code;
    m_loopDone = true;
}

LRESULT CChoiceWindowBtn::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kShowMessage) {
        ShowChoices();
        return 0;
    }
    if (message == WM_CREATE) {
        const LRESULT r = CButton::WindowProc(message, wParam, lParam);
        ApplyEnableRule();
        return r;
    }
    return CButton::WindowProc(message, wParam, lParam);
}
